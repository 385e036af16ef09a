#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What every harness shares: a fresh directory per input, the check that nothing outside
// it was written, and small file helpers.
namespace Fuzz {

// Reports a broken expectation and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const std::string& what);

inline void check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

// What a write would change about one name: its kind, and for files their size, time and
// identity. A directory's own times change whenever a name in it comes or goes, so they
// are left out.
struct NodeState {
    std::uint32_t kind = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::uint64_t inode = 0;
    bool operator==(const NodeState& other) const;
};

// Every name below a directory (not following links), by its path.
using Snapshot = std::map<std::string, NodeState>;
Snapshot snapshot(const std::string& directory, const std::string& skipped = std::string());

// The paths that are new, changed or gone from before to after.
std::vector<std::string> changedPaths(const Snapshot& before, const Snapshot& after);

// Fails when a path changed below root that is none of allowed, lies below none of them and
// is not a new directory on the way to one.
void checkChangesOnlyUnder(const Snapshot& before, const std::string& root,
                           const std::vector<std::string>& allowed, const std::string& what);

// A fresh directory for one input. It is created deep below a private root, next to a
// sentinel tree: a write that climbs out of it, by as many ".." levels as an archived name
// can hold, lands inside the root and is found when the input ends. The process works
// inside the directory while the input runs, so that a relative or empty path stays in it.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& directory() const { return runDirectory; }
    std::string path(const std::string& relative) const { return runDirectory + "/" + relative; }

  private:
    std::string runDirectory;
    int previousDirectory = -1;
};

void writeFile(const std::string& path, const std::string& bytes);
// The file's bytes; fails the run when it cannot be read.
std::string readFile(const std::string& path);
bool exists(const std::string& path);
void makeDirectory(const std::string& path);

// The path with "." and empty levels dropped and ".." applied, '/' between levels; the
// result stays absolute when path is.
std::string lexicallyNormal(const std::string& path);

}  // namespace Fuzz
