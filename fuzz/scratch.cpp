/*
 * Gives each input an empty working directory deep inside a guarded tree and aborts the process
 * when something outside it has changed. The first Scratch builds the tree through root(), which
 * holds its names open and records their state. Each Scratch then creates and enters the run
 * directory, and its destructor leaves it, removes it and compares the tree with that record.
 * Instances share one run path, so only one may live at a time. The snapshot functions do a finer
 * check by path, for callers that allow changes in certain places.
 */
#include "scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace Fuzz {

namespace {

// An archived name has at most 255 bytes, so at most 85 levels of "../": one more level of
// nesting than that keeps every such climb inside the root.
constexpr int nestingDepth = 90;

// What a write into a directory or file changes: a directory's times move when a name in it
// comes, goes or is renamed, a file's when its bytes change.
struct HeldState {
    std::uint32_t mode = 0;
    std::int64_t size = 0;
    std::uint64_t links = 0;
    std::int64_t modified = 0;
    // The inode change time also moves on a chmod or when someone sets the modification time back,
    // which modified alone would miss.
    std::int64_t changed = 0;
    bool operator==(const HeldState& other) const {
        return mode == other.mode && size == other.size && links == other.links &&
               modified == other.modified && changed == other.changed;
    }
};

HeldState heldState(int descriptor) {
    struct stat status;
    check(::fstat(descriptor, &status) == 0, "cannot query a held scratch name");
    HeldState state;
    state.mode = status.st_mode;
    state.size = status.st_size;
    state.links = status.st_nlink;
    // Nanoseconds in one number, so that two writes within a second still differ. The cast comes
    // first to keep the product in 64 bits where time_t is narrower.
    state.modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    state.changed =
        static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return state;
}

// The root and everything in it but the run directory, held open: one fstat per name
// checks the tree after every input, where walking it would cost more than most inputs.
struct Root {
    std::string path;
    std::string runDirectory;
    // names, descriptors and baseline share one index: entry i of each is about the same name.
    std::vector<std::string> names;
    std::vector<int> descriptors;
    std::vector<HeldState> baseline;
    // The descriptor of the deepest directory, which holds the run directory; it is also the last
    // one in descriptors.
    int runParent = -1;

    void hold(const std::string& name) {
        // O_PATH gives a descriptor that fstat accepts without opening the contents, and
        // O_NOFOLLOW holds a link itself. The descriptor stays with the same inode: when a held
        // file is deleted, fstat still answers, with fewer links.
        const int descriptor = ::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        check(descriptor >= 0, "cannot hold " + name);
        names.push_back(name);
        descriptors.push_back(descriptor);
    }

    // Call this only once the run directory is gone, since its parent must be empty again.
    void checkUntouched() const {
        for (std::size_t i = 0; i < descriptors.size(); ++i) {
            HeldState state = heldState(descriptors[i]);
            if (descriptors[i] == runParent) {
                // The run directory comes and goes in it; that it is gone again is asked below.
                state.modified = baseline[i].modified;
                state.changed = baseline[i].changed;
            }
            check(state == baseline[i], "written outside the run directory: " + names[i]);
        }
        std::error_code error;
        // With the times of this directory left out above, the listing is what reveals a stray
        // file in it. A failed listing counts as a failure too.
        check(std::filesystem::is_empty(names.back(), error) && !error,
              "written outside the run directory: " + names.back());
    }
};

void removeRoot();

Root& root() {
    // Built once, on first use, and not deleted, so that removeRoot can still use it at exit.
    static Root* instance = [] {
        const char* base = std::getenv("KX_FUZZ_TMP");
        // A variable that is set but empty counts as unset, here and for TMPDIR.
        if (base == nullptr || *base == '\0') base = std::getenv("TMPDIR");
        if (base == nullptr || *base == '\0') base = "/tmp";
        std::string pattern = std::string(base) + "/kx_fuzz.XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
        if (::mkdtemp(&pattern[0]) == nullptr) fail("cannot create the scratch root in " + pattern);
        auto* made = new Root;
        made->path = pattern;
        makeDirectory(made->path + "/sentinel");
        writeFile(made->path + "/sentinel/file", "sentinel");
        makeDirectory(made->path + "/sentinel/level");
        writeFile(made->path + "/sentinel/level/file", "sentinel");
        // The empty string stands for the root itself.
        for (const char* name :
             {"", "/sentinel", "/sentinel/file", "/sentinel/level", "/sentinel/level/file"}) {
            made->hold(made->path + name);
        }
        std::string nested = made->path;
        for (int i = 0; i < nestingDepth; ++i) {
            nested += "/d";
            makeDirectory(nested);
            made->hold(nested);
        }
        made->runParent = made->descriptors.back();
        made->runDirectory = nested + "/run";
        // Read only after the whole tree stands: creating a name moves the times of its directory,
        // so an earlier reading of a parent would already be stale.
        for (int descriptor : made->descriptors) made->baseline.push_back(heldState(descriptor));
        // abort does not run exit handlers, so after a failed check the tree stays on disk.
        std::atexit(removeRoot);
        return made;
    }();
    return *instance;
}

void removeRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(root().path, ignored);
}

std::string describe(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += "\n  " + path;
    return text;
}

}  // namespace

void fail(const std::string& what) {
    std::fprintf(stderr, "==kx-fuzz== check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

bool NodeState::operator==(const NodeState& other) const {
    return kind == other.kind && size == other.size && modified == other.modified &&
           inode == other.inode;
}

// The keys begin with directory as it was passed, so two snapshots compare only when both use the
// same spelling.
Snapshot snapshot(const std::string& directory, const std::string& skipped) {
    Snapshot result;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(directory, error);
    check(!error, "cannot list " + directory + ": " + error.message());
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        check(!error, "cannot list below " + directory + ": " + error.message());
        const std::string path = it->path().string();
        if (!skipped.empty() && path == skipped) {
            // Keeps the next increment from descending, so the skipped directory is left out with
            // what lies below it.
            it.disable_recursion_pending();
            continue;
        }
        struct stat status;
        check(::lstat(path.c_str(), &status) == 0, "cannot query " + path);
        NodeState state;
        state.kind = status.st_mode & S_IFMT;
        // A directory keeps zeros here, so only a change of its kind makes it differ.
        if (!S_ISDIR(status.st_mode)) {
            state.size = status.st_size;
            state.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                             status.st_mtim.tv_nsec;
            state.inode = status.st_ino;
        }
        result.emplace(path, state);
    }
    // A failed increment can leave the iterator at the end, which stops the loop before its own
    // check. Without this one a cut-off listing would pass as complete.
    check(!error, "cannot list below " + directory + ": " + error.message());
    return result;
}

// The first pass finds new and changed paths, the second those that are gone, so no path is listed
// twice. From {a, b} to {b changed, c} the result is b, c, a.
std::vector<std::string> changedPaths(const Snapshot& before, const Snapshot& after) {
    std::vector<std::string> changed;
    for (const auto& [path, state] : after) {
        const auto found = before.find(path);
        if (found == before.end() || !(found->second == state)) changed.push_back(path);
    }
    for (const auto& entry : before) {
        if (after.count(entry.first) == 0) changed.push_back(entry.first);
    }
    return changed;
}

void checkChangesOnlyUnder(const Snapshot& before, const std::string& root,
                           const std::vector<std::string>& allowed, const std::string& what) {
    // The slash test keeps "/r/ab" from counting as below "/r/a"; the size test comes first so
    // that the index is in range.
    const auto below = [](const std::string& path, const std::string& place) {
        return path.size() > place.size() && path.compare(0, place.size(), place) == 0 &&
               path[place.size()] == '/';
    };
    // Nothing is skipped here, so before must be a full snapshot of the same root, or names it
    // skipped would appear as new.
    const Snapshot after = snapshot(root);
    std::vector<std::string> outside;
    for (const std::string& path : changedPaths(before, after)) {
        const auto found = after.find(path);
        // False for a path that is gone. With "/r/a/b" allowed, a new directory "/r/a" passes, but
        // a file of that name or its removal does not.
        const bool directory = found != after.end() && found->second.kind == S_IFDIR;
        bool inside = false;
        for (const std::string& place : allowed) {
            // A place may be created with the directories that lead to it.
            if (path == place || below(path, place) || (directory && below(place, path))) {
                inside = true;
                break;
            }
        }
        if (!inside) outside.push_back(path);
    }
    if (outside.empty()) return;
    std::string places;
    for (const std::string& place : allowed) places += "\n  " + place;
    fail(what + " changed paths outside" + places + "\nnamely:" + describe(outside));
}

Scratch::Scratch() : runDirectory(root().runDirectory) {
    if (exists(runDirectory)) {
        std::error_code ignored;
        std::filesystem::remove_all(runDirectory, ignored);
    }
    makeDirectory(runDirectory);
    // Held as a descriptor, so the way back works even if that directory is renamed meanwhile.
    previousDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(previousDirectory >= 0, "cannot hold the working directory");
    check(::chdir(runDirectory.c_str()) == 0, "cannot enter " + runDirectory);
}

Scratch::~Scratch() {
    // Leaves before the removal, so that the process does not stand in a deleted directory.
    check(::fchdir(previousDirectory) == 0, "cannot return to the working directory");
    ::close(previousDirectory);
    std::error_code error;
    std::filesystem::remove_all(runDirectory, error);
    check(!error, "cannot remove " + runDirectory + ": " + error.message());
    // Comes last because it expects the run directory to be gone.
    root().checkUntouched();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios_base::binary | std::ios_base::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check behind it also sees a late write error; a failed
    // open shows there too.
    file.close();
    check(static_cast<bool>(file), "cannot write " + path);
}

// An empty file gives an empty string: inserting nothing only sets the fail bit of bytes, which
// does not affect str().
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios_base::binary);
    check(file.is_open(), "cannot open " + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// lstat looks at the name itself, so a dangling link exists as well.
bool exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// A name that is already there is accepted, so a caller that needs an empty directory removes the
// old one first, as Scratch does.
void makeDirectory(const std::string& path) {
    check(::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST,
          "cannot create " + path + ": " + std::strerror(errno));
}

std::string lexicallyNormal(const std::string& path) {
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> levels;
    std::size_t start = 0;
    // Runs once more when start equals the size, after a trailing slash or for an empty path; the
    // empty level found then is dropped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string level = path.substr(start, end - start);
        if (level == "..") {
            // ".." takes back a real level, is kept when a relative path has none left, and is
            // dropped at the absolute root: "a/../../b" becomes "../b" and "/a/../../b" becomes
            // "/b". Links are not followed, as only the text is used.
            if (!levels.empty() && levels.back() != "..") {
                levels.pop_back();
            } else if (!absolute) {
                levels.push_back(level);
            }
        } else if (!level.empty() && level != ".") {
            levels.push_back(level);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i != 0) result += '/';
        result += levels[i];
    }
    // A relative path that cancels out, such as "a/..", gives "." rather than an empty string.
    return result.empty() ? "." : result;
}

}  // namespace Fuzz
