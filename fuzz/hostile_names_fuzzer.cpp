// The input is a small program (hostile_format.h) of adds, renames, deletes and
// extractions under hostile names and targets: "..", leading and mixed separators, control
// bytes, reserved words, very long and empty names. Whatever the names, an extraction writes
// only below its target, the archive stays readable, and what comes out is what went in.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KX_DOded.h"
#include "hostile_format.h"
#include "scratch.h"
#include "stepping.h"

namespace {

using Fuzz::check;
using namespace Fuzz::Hostile;

// Repeated tokens can make a text far longer than its input: 255 bytes that each stand for the
// 255-character token would give 65025 characters. The cut keeps this in bounds.
constexpr std::size_t maxTextLength = 600;
constexpr int maxRecords = 48;
constexpr int maxCommits = 8;

// Turns any input into values without an error case: past the end, byte() yields 0, so a record
// that is cut short is completed with zeros and empty texts.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data(data), left(size) {}

    bool empty() const { return left == 0; }

    std::uint8_t byte() {
        if (left == 0) return 0;
        --left;
        return *data++;
    }

    std::string raw() {
        std::string bytes;
        // Stops at the announced length or at the end of the input, whichever comes first: a
        // length of 5 with two bytes left gives two bytes.
        for (std::uint8_t n = byte(); n != 0 && left != 0; --n) bytes.push_back(byte());
        return bytes;
    }

    // Cut at the first NUL: that is where the library's text ends.
    std::string text() {
        std::string result;
        // The bytes are taken as unsigned, so those from 0xE0 up compare as large values even
        // where char is signed. 0xE0 gives tokens[0] and 0xFF gives tokens[31], the last one.
        for (std::uint8_t c : raw()) {
            if (c >= tokenBase) {
                result += tokens[c - tokenBase];
            } else {
                result.push_back(static_cast<char>(c));
            }
        }
        // Without a NUL, find returns npos, the largest value, and the minimum falls back to the
        // length limit.
        result = result.substr(0, std::min(result.find('\0'), maxTextLength));
        return result;
    }

  private:
    const std::uint8_t* data;
    std::size_t left;
};

std::string folded(std::string text) {
    // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
    // above 0x7F can have as plain char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string genericForm(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// False when relative climbs above the directory it is taken from: the harness keeps the
// host's own targets inside the run directory.
bool staysBelow(const std::string& relative) {
    // Counts the levels entered so far. "a/../b" goes 1, 0, 1 and passes; "a/../../b" goes 1, 0,
    // -1 and is turned down, even though it would enter a directory again afterwards.
    int depth = 0;
    std::size_t start = 0;
    while (start <= relative.size()) {
        // Splits at '/' only, so texts in which a backslash also separates levels must go through
        // genericForm first.
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string level = relative.substr(start, end - start);
        if (level == "..") {
            if (--depth < 0) return false;
        } else if (!level.empty() && level != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

// Runs the records against one archive. Requests gather in the transaction current until a Commit
// runs it, and after each run the changes on disk are compared with the places its requests were
// allowed to write to.
class Program {
  public:
    Program(const Fuzz::Scratch& scratch, Reader& in)
        : scratch(scratch),
          in(in),
          archive(scratch.path("arc/a.kx")),
          out(scratch.path("out")),
          treeRoot(scratch.path("src/tree")) {
        for (const char* level : {"arc", "out", "src", "src/tree", "check"}) {
            Fuzz::makeDirectory(scratch.path(level));
        }
        check(KXCreateArchive(archive.c_str()) == 1, "cannot create an archive");
        // An empty target directory is the working directory.
        check(::chdir(out.c_str()) == 0, "cannot enter " + out);
        // The sources stand at the front of the input, so they must be read here, before run()
        // takes the first record.
        readSources();
    }

    void run();

  private:
    void readSources();
    std::string name();
    std::uint32_t transaction();
    bool target(std::string& text, bool directory);
    // The target directory of an extraction into a directory: the current one (the output
    // directory) when the flags ask for an empty text, else as target() makes it.
    bool targetDirectory(std::string& text, std::uint8_t flags);
    void commit(std::uint8_t options);
    void checkContents();

    const Fuzz::Scratch& scratch;
    Reader& in;
    const std::string archive;
    const std::string out;
    const std::string treeRoot;
    std::vector<std::string> sources;
    // Each content that may legitimately come out of the archive. Files in the tree are copies of
    // sources, so they need no entries of their own.
    std::set<std::string> contents;
    std::vector<std::string> names;

    // 0 while no transaction is open; before and allowed belong to the open one and are reset when
    // the next is opened.
    std::uint32_t current = 0;
    // Options of the open or next transaction. A Commit supplies them for the transaction after
    // it, so the first one runs with 0.
    std::uint8_t options = 0;
    int commits = 0;
    Fuzz::Snapshot before;
    std::vector<std::string> allowed;
};

void Program::readSources() {
    std::vector<std::pair<std::string, std::uint8_t>> treeFiles;
    for (int n = in.byte() % (treeFileLimit + 1); n > 0; --n) {
        // Read in a statement of its own, because the path precedes the content byte in the input
        // and the order in which call arguments are evaluated is unspecified.
        const std::string path = in.text();
        treeFiles.emplace_back(path, in.byte());
    }
    for (std::size_t i = 0; i < sourceCount; ++i) {
        const std::string content = in.raw();
        sources.push_back(scratch.path("src/s" + std::to_string(i)));
        Fuzz::writeFile(sources.back(), content);
        contents.insert(content);
    }
    // The tree holds what the path allows on POSIX: a level is any bytes but '/'.
    for (const auto& [path, content] : treeFiles) {
        std::vector<std::string> levels;
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            // Cut to 200 bytes to stay under the 255 bytes that file systems commonly allow for
            // one name.
            const std::string level = path.substr(start, std::min<std::size_t>(end - start, 200));
            // Dropping "." and ".." keeps the file below treeRoot: "x/../y" becomes the levels x
            // and y.
            if (!level.empty() && level != "." && level != "..") levels.push_back(level);
            start = end + 1;
        }
        if (levels.empty()) continue;
        std::string place = treeRoot;
        bool blocked = false;
        // Visits all levels but the last and creates those that are absent. After a file "a", the
        // path "a/b" is blocked, since its first level is not a directory.
        for (std::size_t i = 0; i + 1 < levels.size() && !blocked; ++i) {
            place += "/" + levels[i];
            if (!Fuzz::exists(place)) Fuzz::makeDirectory(place);
            blocked = !std::filesystem::is_directory(place);
        }
        place += "/" + levels.back();
        // Of two files with the same path, the first keeps its content.
        if (blocked || Fuzz::exists(place)) continue;
        Fuzz::writeFile(place, Fuzz::readFile(sources[content % sourceCount]));
    }
}

std::string Program::name() {
    const std::uint8_t selector = in.byte();
    // While no name has been used, a text is read whatever the selector says, so the remainder
    // below does not divide by zero. With three names, selector 7 picks names[1].
    if (selector >= literalName || names.empty()) {
        const std::string text = in.text();
        names.push_back(text);
        return text;
    }
    return names[selector % names.size()];
}

// Opens a transaction at the first request after a Commit and returns the same one until the next.
// The snapshot comes before the creation, so files touched by creating it are checked as well.
std::uint32_t Program::transaction() {
    if (current != 0) return current;
    before = Fuzz::snapshot(scratch.directory());
    allowed = {scratch.path("arc")};
    // The high half of the options gives 0 to 15, mapped to -1 to 9: 0x50 gives 5 - 1 = 4, and
    // 0xF0 gives 15 % 11 - 1 = 3.
    const std::int32_t level = (options >> 4) % 11 - 1;
    current = KXCreateTransaction(archive.c_str(), level, options & optionRewrite,
                                  options & optionKeepOld);
    check(current != 0, "no transaction");
    return current;
}

// Turns the text of a target below out into the path handed over, and allows writes under
// it; false when the text would leave out by the host's own choice.
bool Program::target(std::string& text, bool directory) {
    // Directory texts may use either separator; a file's path is taken as it stands.
    if (!staysBelow(directory ? genericForm(text) : text)) return false;
    // Joined behind out, so a text with a leading '/' does not become an absolute path.
    text = out + "/" + text;
    allowed.push_back(Fuzz::lexicallyNormal(directory ? genericForm(text) : text));
    return true;
}

bool Program::targetDirectory(std::string& text, std::uint8_t flags) {
    if (!(flags & emptyTarget)) return target(text, true);
    text.clear();
    allowed.push_back(out);
    return true;
}

void Program::commit(std::uint8_t nextOptions) {
    if (current != 0) {
        // Tests the options the transaction was opened with; nextOptions replaces them only after
        // the run. The outcome is not examined, since hostile requests may fail, but the limit on
        // changed files applies either way.
        if (options & optionExecute) {
            Fuzz::runExecute(current);
        } else {
            Fuzz::runSteps(current);
        }
        check(KXTransactionGetErrorProtocol(current) != nullptr, "no error protocol");
        KXDeleteTransaction(current);
        current = 0;
        Fuzz::checkChangesOnlyUnder(before, scratch.directory(), allowed, "a transaction");
    }
    options = nextOptions;
}

void Program::run() {
    for (int records = 0; records < maxRecords && !in.empty(); ++records) {
        switch (in.byte() % opcodeCount) {
            case Add: {
                const std::string archived = name();
                const std::string& source = sources[in.byte() % sourceCount];
                if (in.byte() & 1) {
                    KXTransactionAddFileUncompressed(transaction(), archived.c_str(),
                                                     source.c_str());
                } else {
                    KXTransactionAddFile(transaction(), archived.c_str(), source.c_str());
                }
                break;
            }
            case AddDirectory: {
                const std::string prefix = in.text();
                KXTransactionAddDirectory(transaction(), treeRoot.c_str(), in.byte() & 1,
                                          prefix.c_str());
                break;
            }
            case Rename: {
                const std::string from = name();
                const std::string to = in.text();
                // Added to the pool whether or not the rename is accepted, so later records can
                // refer to the new name in both cases.
                names.push_back(to);
                KXTransactionRename(transaction(), from.c_str(), to.c_str());
                break;
            }
            case Delete:
                KXTransactionDelete(transaction(), name().c_str());
                break;
            case ExtractAll: {
                std::string where = in.text();
                const std::uint8_t flags = in.byte();
                // Must come before targetDirectory: opening a transaction resets allowed, which
                // would discard the target just added to it.
                const std::uint32_t t = transaction();
                if (!targetDirectory(where, flags)) break;
                const std::uint32_t list = KXGetArchiveFileList(archive.c_str());
                check(list != 0, "the archive cannot be listed");
                KXTransactionExtractAll(t, list, where.c_str(), flags & keepDirectories);
                KXDeleteArchiveFileList(list);
                break;
            }
            case ExtractToDir: {
                const std::string archived = name();
                std::string where = in.text();
                const std::uint8_t flags = in.byte();
                const std::uint32_t t = transaction();
                if (!targetDirectory(where, flags)) break;
                KXTransactionExtractToDir(t, archived.c_str(), where.c_str(),
                                          flags & keepDirectories);
                break;
            }
            case ExtractToFile: {
                const std::string archived = name();
                std::string where = in.text();
                // Opened before target() for the same reason as in ExtractAll.
                const std::uint32_t t = transaction();
                if (target(where, false)) {
                    KXTransactionExtractToFile(t, archived.c_str(), where.c_str());
                }
                break;
            }
            case SetGuid:
                KXTransactionSetGUID(transaction(), in.text().c_str());
                break;
            case Commit:
                // The ninth Commit ends the loop, though its own transaction is still run by the
                // next line.
                if (commits++ == maxCommits) records = maxRecords;
                commit(in.byte());
                break;
        }
    }
    // Runs a transaction that the records left open and does nothing if there is none, so the
    // check below sees the final archive.
    commit(0);
    checkContents();
}

// Every entry, whatever its name, extracts to the bytes of one of the sources and to the
// size its list announces.
void Program::checkContents() {
    const std::uint32_t list = KXGetArchiveFileList(archive.c_str());
    check(list != 0, "the archive cannot be listed after its transactions");
    const std::uint32_t count = KXFileListGetNumberOfEntries(list);
    const std::uint32_t t = KXCreateTransaction(archive.c_str(), -1, 0, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Numbered targets keep the entry names out of the paths on disk, so even a name such as
        // ".." has to extract here without a problem.
        const std::string target = scratch.path("check/" + std::to_string(i));
        check(KXTransactionExtractToFile(t, KXFileListGetFileName(list, i), target.c_str()) == 1,
              "cannot extract an entry to a plain target");
    }
    check(Fuzz::runSteps(t) == Fuzz::Outcome::Finished, "extracting every entry failed");
    const std::string protocol = KXTransactionGetErrorProtocol(t);
    check(protocol.empty(), "extracting every entry: " + protocol);
    KXDeleteTransaction(t);
    // A rename may give two entries one name; an extraction by that name takes one of them.
    std::map<std::string, int> uses;
    for (std::uint32_t i = 0; i < count; ++i) ++uses[folded(KXFileListGetFileName(list, i))];
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string bytes = Fuzz::readFile(scratch.path("check/" + std::to_string(i)));
        const std::string entry = KXFileListGetFileName(list, i);
        check(contents.count(bytes) != 0, "entry " + entry + " came back changed");
        const std::uint32_t announced = KXFileListGetOriginalSize(list, i);
        // Entries that share a folded name may each receive the other's bytes, so the size is
        // compared only for names used once. The content must match a source in every case.
        check(uses[folded(entry)] > 1 || bytes.size() == announced,
              "entry " + entry + " came back with " + std::to_string(bytes.size()) +
                  " bytes, its list gives " + std::to_string(announced));
    }
    // Released only now, because the names and sizes above are read from the list after the
    // extraction.
    KXDeleteArchiveFileList(list);
}

}  // namespace

// An empty input is valid too: it gives no tree files, four empty sources and no records, and the
// check then runs on a newly created archive.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::Scratch scratch;
    Reader in(data, size);
    Program program(scratch, in);
    program.run();
    return 0;
}
