#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Reliability {

struct Entry {
    std::string name;
    std::string bytes;
};

// What an archive holds as a host sees it: the GUID text and the entries with their bytes.
struct Version {
    std::string guid;
    std::vector<Entry> entries;
};

struct Add {
    std::string name;
    std::string source;  // a file name in the fixture's source directory
    bool compress;
};

struct ExtractToFile {
    std::string entry;
    std::string target;  // a file name in the layout's target directory
};

// One transaction to be driven and checked, with what it asks for in data form so that the
// old and the new version follow from it.
struct Scenario {
    std::string name;
    bool rewrite = false;
    bool keepOldVersion = false;
    bool backups = false;  // <archive>.0 and <archive>.1 exist before the run
    std::vector<Add> adds;
    std::vector<std::string> deletes;
    std::vector<std::pair<std::string, std::string>> renames;
    std::string newGuid;
    std::vector<ExtractToFile> extracts;
    bool extractAll = false;  // every entry below <targets>/all, with directory levels

    bool modifies() const;
    // Writes a new file beside the archive, as opposed to updating it in place.
    bool rewrites() const;
    // An update in place that adds writes its data over the old index: a persistent write
    // or seek fault after that, or a kill, may cost the archive (a limit of the format).
    bool inPlaceAdd() const { return modifies() && !rewrites() && !adds.empty(); }
};

// Directories of one test, all below root, the directory whose calls the shim watches.
struct Layout {
    std::string root;
    std::string sources;     // added files, made once
    std::string archiveDir;  // the archive, its backups and temporary files
    std::string targets;     // extraction targets
    std::string scratch;     // fault-free reads made by the checks
    std::string archive() const { return archiveDir + "/pack.kx"; }
    std::string backup(int n) const { return archive() + "." + std::to_string(n); }

    static Layout below(const std::string& root);
};

// The archive every run starts from, made once through the exports, and what a run leads to.
struct Fixture {
    Layout layout;
    Version oldVersion;
    std::string pristine;            // the archive's bytes
    std::string backupBytes[2];      // <archive>.0 and <archive>.1 when a scenario has them
    std::vector<Entry> sourceFiles;  // by file name

    // Makes the sources and the pristine archive below layout.root; fails the test if the
    // library cannot make them.
    explicit Fixture(const Layout& layout);

    // Puts the archive (and the scenario's backups) in place and empties the targets.
    void reset(const Scenario& scenario) const;
    Version newVersion(const Scenario& scenario,
                       const std::vector<std::string>& failedAdds = {}) const;
    // Extraction targets as full paths with the bytes they must hold, with their entry names.
    struct Target {
        std::string entry;
        std::string path;
        std::string bytes;
    };
    std::vector<Target> targets(const Scenario& scenario) const;
    const std::string& sourceBytes(const std::string& fileName) const;

  private:
    void makePristine();
};

const std::vector<Scenario>& scenarios();
const Scenario& scenarioNamed(const std::string& name);

// File helpers that bypass the library.
void writeFile(const std::string& path, const std::string& bytes);
bool readFile(const std::string& path, std::string* bytes);
bool fileExists(const std::string& path);
// Makes the directory or empties it.
void freshDirectory(const std::string& path);

}  // namespace Reliability
