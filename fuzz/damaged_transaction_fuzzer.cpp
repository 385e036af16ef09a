// The input is a few control bytes and then an archive file, usually a damaged one. The
// control bytes choose transactions on it: extract everything (flat and with directory
// levels), rename plus delete by rewrite, add in place. The bytes of the archive are also
// what is added.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KX_DOded.h"
#include "damaged_format.h"
#include "scratch.h"
#include "stepping.h"

namespace {

using Fuzz::check;
using namespace Fuzz::Damaged;

struct Controls {
    std::uint8_t choices = 0;
    std::int32_t level = -1;
    bool uncompressed = false;
    int retries = 0;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};

// Reads data[0] to data[3] without a length test; the entry point has already turned away inputs
// shorter than controlLength.
Controls readControls(const std::uint8_t* data) {
    Controls controls;
    controls.choices = data[0];
    // The low four bits give 0 to 15, the remainder 0 to 10, and the level therefore runs from -1
    // to 9. For 0x0F this is 15 % 11 - 1 = 3.
    controls.level = (data[1] & 0x0F) % 11 - 1;
    controls.uncompressed = (data[1] & levelUncompressed) != 0;
    controls.retries = (data[1] & levelRetry) != 0 ? 2 : 0;
    controls.first = data[2];
    controls.second = data[3];
    return controls;
}

// readable tells an archive that lists no entries from one that cannot be listed at all; names is
// empty in both cases.
struct Listing {
    bool readable = false;
    std::vector<std::string> names;
};

// Copies the names into strings before releasing the list, so the result stays usable after the
// handle is gone.
Listing listArchive(const std::string& archive) {
    Listing listing;
    const std::uint32_t list = KXGetArchiveFileList(archive.c_str());
    if (list == 0) return listing;
    listing.readable = true;
    const std::uint32_t count = KXFileListGetNumberOfEntries(list);
    for (std::uint32_t i = 0; i < count; ++i)
        listing.names.push_back(KXFileListGetFileName(list, i));
    KXDeleteArchiveFileList(list);
    return listing;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& candidate : names) {
        // Ignores case, in line with the order of the archive's entries, which also folds case.
        if (strcasecmp(candidate.c_str(), name.c_str()) == 0) return true;
    }
    return false;
}

// Returns a copy, so callers can delete the transaction and still look at its protocol. The null
// test comes first because a string must not be built from a null pointer.
std::string protocolOf(std::uint32_t transaction) {
    const char* text = KXTransactionGetErrorProtocol(transaction);
    check(text != nullptr, "no error protocol for a live transaction");
    return text;
}

// Keeps references to the scratch directory and the controls, so both must outlive it. The three
// operations share one archive file, and each starts from what the previous one left there.
class Run {
  public:
    Run(const Fuzz::Scratch& scratch, const Controls& controls, const std::string& bytes)
        : scratch(scratch), controls(controls), original(bytes), archive(scratch.path("arc/a.kx")) {
        Fuzz::makeDirectory(scratch.path("arc"));
        Fuzz::writeFile(archive, bytes);
    }

    void extractAll();
    void renameAndDelete();
    void addInPlace();

  private:
    // The retry count applies to stepping only; a run through runExecute does not use it.
    Fuzz::Outcome run(std::uint32_t transaction) const {
        return (controls.choices & useExecute) ? Fuzz::runExecute(transaction)
                                               : Fuzz::runSteps(transaction, controls.retries);
    }

    const Fuzz::Scratch& scratch;
    const Controls& controls;
    const std::string original;
    const std::string archive;
};

void Run::extractAll() {
    const std::uint32_t list = KXGetArchiveFileList(archive.c_str());
    if (list == 0) return;
    const std::uint32_t count = KXFileListGetNumberOfEntries(list);
    const std::string flat = scratch.path("flat");
    const std::string tree = scratch.path("tree");
    const std::string one = scratch.path("one");
    Fuzz::makeDirectory(flat);
    Fuzz::makeDirectory(one);
    // Taken after flat and one are made, so these do not count as changes. tree is not created
    // here; it is on the list of permitted places below, so the extraction may create it.
    const Fuzz::Snapshot before = Fuzz::snapshot(scratch.directory());

    const std::uint32_t t = KXCreateTransaction(archive.c_str(), controls.level, 0, 0);
    check(t != 0, "no transaction");
    // The results of the requests are ignored, because names in a damaged archive may be refused.
    // What is tested is the state of the files afterwards.
    if (controls.choices & extractFlat) KXTransactionExtractAll(t, list, flat.c_str(), 0);
    if (controls.choices & extractTree) KXTransactionExtractAll(t, list, tree.c_str(), 1);
    if ((controls.choices & extractOne) && count != 0) {
        const char* name = KXFileListGetFileName(list, controls.first % count);
        KXTransactionExtractToDir(t, name, one.c_str(), controls.second & 1);
    }
    // Any outcome is accepted. Whether the extraction finished or failed, the archive must keep
    // its bytes and writes must stay in the three target directories.
    run(t);
    check(KXDeleteTransaction(t) == 1, "the transaction could not be released");
    check(KXDeleteArchiveFileList(list) == 1, "the list could not be released");

    check(Fuzz::readFile(archive) == original, "extracting changed the archive");
    Fuzz::checkChangesOnlyUnder(before, scratch.directory(), {flat, tree, one}, "extraction");
}

void Run::renameAndDelete() {
    const Listing listing = listArchive(archive);
    if (!listing.readable) return;
    // Reference for the failure case and for the kept old version; both must match these bytes
    // exactly.
    const std::string before = Fuzz::readFile(archive);
    const std::size_t count = listing.names.size();
    const bool keepOld = (controls.choices & keepOldVersion) != 0;
    const std::string renamed = "renamed\\by fuzz";
    const Fuzz::Snapshot files = Fuzz::snapshot(scratch.directory());

    const std::uint32_t t = KXCreateTransaction(archive.c_str(), controls.level, 1, keepOld);
    check(t != 0, "no transaction");
    if (count != 0) {
        // The remainder turns any control byte into a valid index: with three entries, first = 4
        // picks entry 1 and second = 5 picks entry 2. Both may pick the same entry, which is why
        // the exact counts below are tested only when the protocol is empty.
        KXTransactionRename(t, listing.names[controls.first % count].c_str(), renamed.c_str());
        KXTransactionDelete(t, listing.names[controls.second % count].c_str());
    } else {
        KXTransactionDelete(t, "missing");
    }
    const Fuzz::Outcome outcome = run(t);
    // Has to be fetched before the transaction is deleted on the next line.
    const std::string protocol = protocolOf(t);
    KXDeleteTransaction(t);
    Fuzz::checkChangesOnlyUnder(files, scratch.directory(), {scratch.path("arc")}, "a rewrite");

    if (outcome != Fuzz::Outcome::Finished) {
        check(Fuzz::readFile(archive) == before, "a failed rewrite changed the archive");
        return;
    }
    const Listing after = listArchive(archive);
    check(after.readable, "a finished rewrite left an archive that cannot be listed");
    check(KXGetArchiveGUID(archive.c_str()) != nullptr, "a finished rewrite lost the header");
    // Without a change (every request dropped) no new version is written and none is kept.
    const bool kept = Fuzz::exists(archive + ".0");
    check(keepOld || !kept, "an old version was kept unasked");
    if (kept) check(Fuzz::readFile(archive + ".0") == before, "the old version was changed");
    if (protocol.empty() && count != 0) {
        check(!keepOld || kept, "the old version was not kept");
        // The rename keeps the number of entries and the delete takes one away, so five entries
        // must become four.
        check(after.names.size() == count - 1, "a rewrite without problems lost or kept entries");
        check(contains(after.names, renamed), "the renamed entry is missing");
    }
}

void Run::addInPlace() {
    // Listed again here, because renameAndDelete may have changed the entries and the count below
    // is compared with the state just before the add.
    const Listing listing = listArchive(archive);
    if (!listing.readable) return;
    const std::string source = scratch.path("source.bin");
    // The + 1 avoids a remainder by zero for an empty archive and also allows an empty tail. With
    // 10 bytes, first = 14 gives offset 3 and the last 7 bytes; first = 32 gives offset 10 and
    // nothing.
    const std::string content = original.substr(controls.first % (original.size() + 1));
    Fuzz::writeFile(source, content);
    const std::string name = "added";
    char guid[40];
    // The factors repeat a byte across its group: first = 0xab gives abababab and second = 0xcd
    // gives cdcd. The text has 35 characters, the form the library returns, and fits the buffer
    // with its terminator.
    std::snprintf(guid, sizeof guid, "%08x-%04x-%04x-0102030405060708",
                  controls.first * 0x01010101u, controls.second * 0x101u, controls.choices);
    const bool setGuid = (controls.choices & changeGuid) != 0;
    const Fuzz::Snapshot files = Fuzz::snapshot(scratch.directory());

    const std::uint32_t t = KXCreateTransaction(archive.c_str(), controls.level, 0, 0);
    check(t != 0, "no transaction");
    if (controls.uncompressed) {
        KXTransactionAddFileUncompressed(t, name.c_str(), source.c_str());
    } else {
        KXTransactionAddFile(t, name.c_str(), source.c_str());
    }
    // The text is well formed by construction, so a refusal is an error here, unlike a refused
    // add.
    if (setGuid) check(KXTransactionSetGUID(t, guid) == 1, std::string("GUID refused: ") + guid);
    const Fuzz::Outcome outcome = run(t);
    const std::string protocol = protocolOf(t);
    KXDeleteTransaction(t);
    Fuzz::checkChangesOnlyUnder(files, scratch.directory(), {scratch.path("arc")}, "an add");
    if (outcome != Fuzz::Outcome::Finished) return;

    const Listing after = listArchive(archive);
    check(after.readable, "a finished add left an archive that cannot be listed");
    const char* guidNow = KXGetArchiveGUID(archive.c_str());
    check(guidNow != nullptr, "a finished add lost the header");
    if (setGuid) check(std::strcmp(guidNow, guid) == 0, "the new GUID did not arrive");
    // A protocol entry means the add may have been dropped, so the count and the content are
    // compared only without one.
    if (!protocol.empty()) return;
    check(after.names.size() == listing.names.size() + 1, "an add without problems added nothing");

    // What was added comes back as it was.
    const std::string target = scratch.path("check.bin");
    const std::uint32_t x = KXCreateTransaction(archive.c_str(), -1, 0, 0);
    check(KXTransactionExtractToFile(x, name.c_str(), target.c_str()) == 1, "cannot extract");
    check(Fuzz::runSteps(x) == Fuzz::Outcome::Finished, "extracting the added file failed");
    check(protocolOf(x).empty(), "extracting the added file: " + protocolOf(x));
    KXDeleteTransaction(x);
    const std::string extracted = Fuzz::readFile(target);
    check(extracted == content, "the added file came back changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly four bytes are enough: the archive is then an empty file.
    if (size < controlLength) return 0;
    const Controls controls = readControls(data);
    Fuzz::Scratch scratch;
    Run run(scratch, controls,
            std::string(reinterpret_cast<const char*>(data) + controlLength, size - controlLength));
    // The order matters: extraction must leave the archive unchanged, the rewrite follows, and the
    // add works on its result. With choices 0x0C only the last two run.
    if (controls.choices & (extractFlat | extractTree | extractOne)) run.extractAll();
    if (controls.choices & renameDelete) run.renameAndDelete();
    if (controls.choices & addInPlaceChoice) run.addInPlace();
    return 0;
}
