// A host that loads the library, runs an in-place add part of the way and unloads the
// library without deleting the transaction; loaded again, the library must find the old or
// the new version at the archive's path.
//   reliability_unload <library> <work directory>
#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>

namespace {

// The exports of one load of the library. The addresses hold only until that handle is closed and
// the library unmapped, so each load fills an Api of its own. The function pointers have no value
// until load() has set them.
struct Api {
    void* library = nullptr;
    int32_t (*createArchive)(const char*);
    uint32_t (*createTransaction)(const char*, int32_t, unsigned char, unsigned char);
    uint32_t (*deleteTransaction)(uint32_t);
    int32_t (*addFile)(uint32_t, const char*, const char*);
    int32_t (*addFileUncompressed)(uint32_t, const char*, const char*);
    int32_t (*extractToFile)(uint32_t, const char*, const char*);
    int32_t (*initialize)(uint32_t);
    int32_t (*step)(uint32_t);
    int32_t (*finished)(uint32_t);
    int32_t (*execute)(uint32_t);
    const char* (*errorProtocol)(uint32_t);
    uint32_t (*fileList)(const char*);
    uint32_t (*deleteFileList)(uint32_t);
    uint32_t (*entries)(uint32_t);
    const char* (*fileName)(uint32_t, uint32_t);
    uint32_t (*originalSize)(uint32_t, uint32_t);
    const char* (*guid)(const char*);
    const char* (*lastError)();
};

template <typename Function>
bool find(void* library, const char* name, Function*& function) {
    // Function is deduced from the member passed in, so the cast takes the signature declared in
    // Api. Nothing checks that signature against the library: a changed export must be changed
    // there too.
    function = reinterpret_cast<Function*>(dlsym(library, name));
    return function != nullptr;
}

bool load(Api& api, const std::string& path) {
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not in the middle of a run.
    api.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (api.library == nullptr) return false;
    void* l = api.library;
    // Stops at the first name that is not found and leaves the later pointers unset, so the Api
    // may be used only after a result of true.
    return find(l, "KXCreateArchive", api.createArchive) &&
           find(l, "KXCreateTransaction", api.createTransaction) &&
           find(l, "KXDeleteTransaction", api.deleteTransaction) &&
           find(l, "KXTransactionAddFile", api.addFile) &&
           find(l, "KXTransactionAddFileUncompressed", api.addFileUncompressed) &&
           find(l, "KXTransactionExtractToFile", api.extractToFile) &&
           find(l, "KXTransactionInitialize", api.initialize) &&
           find(l, "KXTransactionStep", api.step) &&
           find(l, "KXTransactionFinished", api.finished) &&
           find(l, "KXTransactionExecute", api.execute) &&
           find(l, "KXTransactionGetErrorProtocol", api.errorProtocol) &&
           find(l, "KXGetArchiveFileList", api.fileList) &&
           find(l, "KXDeleteArchiveFileList", api.deleteFileList) &&
           find(l, "KXFileListGetNumberOfEntries", api.entries) &&
           find(l, "KXFileListGetFileName", api.fileName) &&
           find(l, "KXFileListGetOriginalSize", api.originalSize) &&
           find(l, "KXGetArchiveGUID", api.guid) && find(l, "KXGetLastError", api.lastError);
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, which matches none of the sources
    // made here, as none of them is empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anyone reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Half noise, so that the entries take a few steps and deflate a little.
std::string makeBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // An odd draw takes a second draw as noise; an even one takes a letter, running from a to
        // z with the position. A fixed seed gives the same bytes each time.
        bytes[i] = static_cast<char>(generator() % 2 ? generator() & 0xFF : 'a' + i % 26);
    }
    return bytes;
}

using Contents = std::map<std::string, std::string>;
struct Version {
    std::string guid;
    Contents entries;
};

// What the archive holds, or an empty GUID with the reason in why.
Version readArchive(const Api& api, const std::string& path, const std::string& scratch,
                    std::string* why) {
    Version version;
    // Takes the names from the file list, extracts all entries in one transaction and asks for the
    // GUID last. The version is filled only once all of this has worked.
    const uint32_t list = api.fileList(path.c_str());
    if (list == 0) {
        *why = std::string("no file list (") + api.lastError() + ")";
        return version;
    }
    std::map<std::string, std::string> targets;
    const uint32_t t = api.createTransaction(path.c_str(), -1, 0, 0);
    for (uint32_t i = 0; i < api.entries(list); ++i) {
        // Targets are numbered rather than named after their entries, so no directories have to be
        // made for names such as data\beta.bin.
        const std::string target = scratch + "/" + std::to_string(i);
        // The map key is a copy of the name, which is still needed after the list is deleted.
        targets[api.fileName(list, i)] = target;
        api.extractToFile(t, api.fileName(list, i), target.c_str());
    }
    api.deleteFileList(list);
    // The protocol is read before the transaction is deleted, and only if the execute call
    // returned 1. Any text in it makes the whole read fail, even if some entries came out.
    const bool ran = api.execute(t) == 1 && std::string(api.errorProtocol(t)).empty();
    api.deleteTransaction(t);
    const char* guid = api.guid(path.c_str());
    if (!ran || guid == nullptr) {
        *why = std::string("entries cannot be extracted (") + api.lastError() + ")";
        return version;
    }
    version.guid = guid;
    for (const auto& target : targets) version.entries[target.first] = readFile(target.second);
    return version;
}

bool same(const Version& a, const Version& b) {
    // The maps are sorted by name, so the order of the entries in the archive does not matter.
    return a.guid == b.guid && a.entries == b.entries;
}

}  // namespace

// Makes a pristine archive, counts the steps of a complete add, then repeats the add once for each
// possible unload point and checks what is left. Returns 2 for wrong arguments or a failed setup,
// 1 if an archive was lost, otherwise 0.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: reliability_unload <library> <work directory>\n";
        return 2;
    }
    const std::string libraryPath = argv[1];
    const std::string work = argv[2];
    // Deletes everything below the given directory, so it must be one that belongs to this program
    // alone.
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work + "/scratch");
    const std::string archive = work + "/pack.kx";
    const std::string pristine = work + "/pristine.kx";
    // The keys are file names in the work directory; the entry names in the archive differ for
    // beta.bin and epsilon.txt.
    const Contents sources = {{"alpha.txt", makeBytes(6000, 1)},
                              {"beta.bin", makeBytes(300000, 2)},
                              {"delta.bin", makeBytes(200000, 3)},
                              {"epsilon.txt", makeBytes(3000, 4)}};
    for (const auto& source : sources) writeFile(work + "/" + source.first, source.second);

    Api api;
    if (!load(api, libraryPath)) {
        std::cerr << "cannot load " << libraryPath << ": " << dlerror() << "\n";
        return 2;
    }
    api.createArchive(pristine.c_str());
    uint32_t t = api.createTransaction(pristine.c_str(), -1, 0, 0);
    api.addFile(t, "alpha.txt", (work + "/alpha.txt").c_str());
    api.addFile(t, "data\\beta.bin", (work + "/beta.bin").c_str());
    if (api.execute(t) != 1) {
        std::cerr << "cannot make the archive: " << api.lastError() << "\n";
        return 2;
    }
    api.deleteTransaction(t);
    std::string why;
    // Read back through the library, so that it holds the GUID the archive really has. The new
    // version shares that GUID and differs by the two added entries.
    const Version oldVersion = readArchive(api, pristine, work + "/scratch", &why);
    Version newVersion = oldVersion;
    newVersion.entries["delta.bin"] = sources.at("delta.bin");
    newVersion.entries["docs\\epsilon.txt"] = sources.at("epsilon.txt");
    const std::string pristineBytes = readFile(pristine);

    // Restores the pristine bytes and returns a transaction that is initialized but not yet
    // stepped. The Api is a parameter because each round loads the library anew.
    const auto startAdd = [&](const Api& host) {
        writeFile(archive, pristineBytes);
        const uint32_t add = host.createTransaction(archive.c_str(), -1, 0, 0);
        host.addFile(add, "delta.bin", (work + "/delta.bin").c_str());
        host.addFileUncompressed(add, "docs\\epsilon.txt", (work + "/epsilon.txt").c_str());
        host.initialize(add);
        return add;
    };
    // This complete run gives the number of steps, which bounds the loop below.
    long steps = 0;
    t = startAdd(api);
    while (api.finished(t) == 0 && api.step(t) >= 0) ++steps;
    api.deleteTransaction(t);
    // The first handle must be closed before the rounds begin: while it was open, no dlclose in
    // them could unload the library.
    dlclose(api.library);

    long lost = 0;
    long unloaded = 0;
    // k = 0 unloads right after initialization and k = steps after the last step, so 40 steps make
    // 41 rounds.
    for (long k = 0; k <= steps; ++k) {
        Api host;
        load(host, libraryPath);
        t = startAdd(host);
        for (long i = 0; i < k && host.finished(t) == 0; ++i) host.step(t);
        // The transaction is still open at this point, which is the case under test.
        dlclose(host.library);
        // RTLD_NOLOAD loads nothing and returns a handle only if the library is still mapped,
        // which shows whether the dlclose above really unloaded it.
        void* still = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still == nullptr) {
            ++unloaded;
        } else {
            // The probe itself took a reference; if kept, it would hold the library in memory for
            // all later rounds.
            dlclose(still);
        }

        Api checker;
        load(checker, libraryPath);
        why.clear();
        const Version found = readArchive(checker, archive, work + "/scratch", &why);
        dlclose(checker.library);
        // Either version passes at every k. A failed read leaves the version unfilled, so it
        // matches neither and counts as lost.
        if (!same(found, oldVersion) && !same(found, newVersion)) {
            ++lost;
            std::cout << "FAIL unload_add_in_place unloaded after " << k << " of " << steps
                      << " steps: archive "
                      << (why.empty() ? "holds neither version" : "unreadable: " + why) << "\n";
        }
    }
    std::cout << "[reliability] unload_add_in_place: runs " << steps + 1 << ", archives lost "
              << lost << ", library unloaded by dlclose in " << unloaded << " runs" << std::endl;
    return lost == 0 ? 0 : 1;
}
