/*
 * Builds the test data for the archive runs and works out what each run must lead to. The table in
 * scenarios() holds the transactions as plain data. The Fixture constructor writes the source
 * files, has the library pack those with an entry name and keeps the archive's bytes, so that
 * reset() can restore the same start state. newVersion() and targets() then derive the expected
 * results from the same scenario data without calling the library. Building a Fixture empties the
 * whole root directory.
 */
#include "scenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "KX_DOded.h"

namespace Reliability {

namespace {

// The pristine archive's GUID deflates worse than the one the GUID scenario sets, so that
// the new header is not longer and the change stays in place.
const char* const oldGuid = "9c3e71a2-5bd4-40f8-a3e9c1b27d5460fa";
// Inside the members of Scenario the name newGuid means the field, not this constant; scenarios()
// uses the constant.
const char* const newGuid = "11111111-1111-1111-1111111111111111";

// Bytes of which about one in mix is random: text deflates well, noise hardly at all.
std::string makeBytes(std::size_t size, unsigned seed, unsigned mix) {
    // The standard fixes the output of mt19937 for a given seed, so the same arguments give the
    // same bytes in each process.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // A mix of 1 makes every byte noise, as any number % 1 is 0; 40 leaves about 39 of 40
        // bytes as text. The text is 16 characters long, so i % 16 never picks its terminating
        // null. mix must not be 0.
        bytes[i] = static_cast<char>(generator() % mix == 0 ? generator() & 0xFF
                                                            : "kx archive text "[i % 16]);
    }
    return bytes;
}

struct SourceFile {
    const char* file;
    const char* entry;  // its name in the pristine archive, or null for a file to add
    std::size_t size;
    unsigned mix;
};

// The four rows with an entry name make up the pristine archive, among them an empty file and one
// with a directory in its name. The two null rows exist only on disk, for the adds.
const SourceFile sourceTable[] = {
    {"alpha.txt", "alpha.txt", 6000, 40}, {"beta.bin", "data\\beta.bin", 300000, 2},
    {"gamma.cfg", "gamma.cfg", 2048, 9},  {"empty.dat", "empty.dat", 0, 1},
    {"delta.bin", nullptr, 120000, 3},    {"epsilon.txt", nullptr, 3000, 50},
};

}  // namespace

// Extractions do not count, and neither does the rewrite flag alone: without a change to make, the
// scenario is read-only.
bool Scenario::modifies() const {
    return !adds.empty() || !deletes.empty() || !renames.empty() || !newGuid.empty();
}

bool Scenario::rewrites() const {
    // A delete forces a rewrite even with both flags off, as in delete_rewrite.
    return modifies() && (rewrite || keepOldVersion || !deletes.empty());
}

Layout Layout::below(const std::string& root) {
    Layout layout;
    layout.root = root;
    layout.sources = root + "/src";
    layout.archiveDir = root + "/arc";
    layout.targets = root + "/out";
    layout.scratch = root + "/scratch";
    return layout;
}

const std::vector<Scenario>& scenarios() {
    // Built once on first use and never changed, so references and pointers into the table stay
    // valid until the program ends.
    static const std::vector<Scenario> table = [] {
        std::vector<Scenario> list;
        const std::vector<Add> adds = {{"delta.bin", "delta.bin", true},
                                       {"docs\\epsilon.txt", "epsilon.txt", false}};
        Scenario s;
        s.name = "add_in_place";
        s.adds = adds;
        list.push_back(s);

        s = Scenario();
        s.name = "rename_in_place";
        s.renames = {{"data\\beta.bin", "data\\beta.moved"}, {"gamma.cfg", "Gamma.txt"}};
        list.push_back(s);

        s = Scenario();
        s.name = "guid_in_place";
        s.newGuid = newGuid;
        list.push_back(s);

        s = Scenario();
        s.name = "delete_rewrite";
        s.deletes = {"gamma.cfg"};
        s.backups = true;
        list.push_back(s);

        // s is not reset here: this scenario keeps the deletes and backups of delete_rewrite and
        // adds only the kept old version.
        s.name = "delete_rewrite_keep";
        s.keepOldVersion = true;
        list.push_back(s);

        s = Scenario();
        s.name = "add_rewrite";
        s.rewrite = true;
        s.adds = adds;
        list.push_back(s);

        s = Scenario();
        s.name = "extract";
        // beta.bin is extracted twice, by name and through extractAll. The second copy goes below
        // <targets>/all, so the two do not collide.
        s.extracts = {{"alpha.txt", "alpha.out"}, {"data\\beta.bin", "beta.out"}};
        s.extractAll = true;
        list.push_back(s);
        return list;
    }();
    return table;
}

const Scenario& scenarioNamed(const std::string& name) {
    for (const Scenario& scenario : scenarios()) {
        if (scenario.name == name) return scenario;
    }
    throw std::invalid_argument("no scenario " + name);
}

Fixture::Fixture(const Layout& layout) : layout(layout) {
    freshDirectory(layout.root);
    freshDirectory(layout.sources);
    oldVersion.guid = oldGuid;
    for (const SourceFile& file : sourceTable) {
        // The size doubles as the seed, so files of different sizes also get different random
        // streams.
        const std::string bytes = makeBytes(file.size, static_cast<unsigned>(file.size), file.mix);
        writeFile(layout.sources + "/" + file.file, bytes);
        sourceFiles.push_back({file.file, bytes});
        if (file.entry != nullptr) oldVersion.entries.push_back({file.entry, bytes});
    }

    // Needs the source files written above. A failed ASSERT inside returns only from
    // makePristine(), not from this constructor, so the caller must check HasFatalFailure() before
    // using the fixture.
    makePristine();
    backupBytes[0] = pristine;  // an older version of the same archive
    backupBytes[1] = makeBytes(5000, 77, 2);
}

// A separate void method because ASSERT macros return from the function they stand in, which a
// constructor does not allow.
void Fixture::makePristine() {
    const std::string directory = layout.root + "/pristine";
    freshDirectory(directory);
    const std::string path = directory + "/pack.kx";
    ASSERT_EQ(KXCreateArchive(path.c_str()), 1) << KXGetLastError();
    const uint32_t t = KXCreateTransaction(path.c_str(), -1, 0, 0);
    ASSERT_NE(t, 0u) << KXGetLastError();
    for (const SourceFile& file : sourceTable) {
        if (file.entry == nullptr) continue;
        const std::string source = layout.sources + "/" + file.file;
        ASSERT_EQ(KXTransactionAddFile(t, file.entry, source.c_str()), 1) << KXGetLastError();
    }
    ASSERT_EQ(KXTransactionSetGUID(t, oldGuid), 1) << KXGetLastError();
    ASSERT_EQ(KXTransactionExecute(t), 1) << KXGetLastError();
    // A result of 1 from the execute call is not taken as enough: the error protocol must be empty
    // too. It is asked for while the transaction still exists.
    ASSERT_STREQ(KXTransactionGetErrorProtocol(t), "");
    KXDeleteTransaction(t);
    ASSERT_TRUE(readFile(path, &pristine));
}

void Fixture::reset(const Scenario& scenario) const {
    // Emptying the directory also removes backups and temporary files of an earlier run, which
    // would otherwise be counted against the next one.
    freshDirectory(layout.archiveDir);
    writeFile(layout.archive(), pristine);
    if (scenario.backups) {
        writeFile(layout.backup(0), backupBytes[0]);
        writeFile(layout.backup(1), backupBytes[1]);
    }
    freshDirectory(layout.targets);
    if (scenario.extractAll) freshDirectory(layout.targets + "/all");
    freshDirectory(layout.scratch);
}

const std::string& Fixture::sourceBytes(const std::string& fileName) const {
    for (const Entry& file : sourceFiles) {
        if (file.name == fileName) return file.bytes;
    }
    throw std::invalid_argument("no source " + fileName);
}

Version Fixture::newVersion(const Scenario& scenario,
                            const std::vector<std::string>& failedAdds) const {
    // Starts from the old version and applies deletes, renames and adds in that order. For
    // rename_in_place only the names change, data\beta.bin to data\beta.moved and gamma.cfg to
    // Gamma.txt; bytes and positions stay.
    Version version = oldVersion;
    if (!scenario.newGuid.empty()) version.guid = scenario.newGuid;
    for (const std::string& name : scenario.deletes) {
        auto& entries = version.entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const Entry& e) { return e.name == name; }),
                      entries.end());
    }
    for (const auto& rename : scenario.renames) {
        for (Entry& entry : version.entries) {
            if (entry.name == rename.first) entry.name = rename.second;
        }
    }
    for (const Add& add : scenario.adds) {
        // failedAdds holds entry names, not source file names: docs\epsilon.txt rather than
        // epsilon.txt.
        if (std::find(failedAdds.begin(), failedAdds.end(), add.name) != failedAdds.end()) continue;
        version.entries.push_back({add.name, sourceBytes(add.source)});
    }
    return version;
}

std::vector<Fixture::Target> Fixture::targets(const Scenario& scenario) const {
    std::vector<Target> list;
    // The explicit return type hands out a reference into oldVersion; without it the lambda would
    // return a copy.
    const auto bytesOf = [&](const std::string& name) -> const std::string& {
        for (const Entry& entry : oldVersion.entries) {
            if (entry.name == name) return entry.bytes;
        }
        throw std::invalid_argument("no entry " + name);
    };
    for (const ExtractToFile& extract : scenario.extracts) {
        list.push_back(
            {extract.entry, layout.targets + "/" + extract.target, bytesOf(extract.entry)});
    }
    if (scenario.extractAll) {
        for (const Entry& entry : oldVersion.entries) {
            // Entry names use backslashes as directory separators, so data\beta.bin is expected at
            // <targets>/all/data/beta.bin.
            std::string relative = entry.name;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            list.push_back({entry.name, layout.targets + "/all/" + relative, entry.bytes});
        }
    }
    return list;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check flushes the buffer, so a write that fails only at that point is
    // noticed as well.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool readFile(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    // A missing file returns false and leaves *bytes as it was; an empty file returns true with no
    // bytes.
    if (!in.is_open()) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool fileExists(const std::string& path) {
    std::error_code error;
    // Links are not followed, so a dangling link counts as existing, and so does a path whose
    // status cannot be determined.
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

// Empties rather than removes, so that a mount point stays.
void freshDirectory(const std::string& path) {
    std::filesystem::create_directories(path);
    for (const auto& item : std::filesystem::directory_iterator(path)) {
        std::filesystem::remove_all(item.path());
    }
}

}  // namespace Reliability
