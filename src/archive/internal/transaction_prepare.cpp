// Initializing a transaction: read the archive, apply deletes and renames to the index in
// memory, drop requests that do not fit, decide how the archive is written, open the
// streams and build the operation queue.
#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/exception.h"
#include "archive/internal/archive_header.h"
#include "archive/internal/file_index.h"
#include "archive/internal/no_case_less.h"
#include "archive/internal/transaction_impl.h"
#include "archive/messages.h"
#include "io/file_source.h"
#include "platform/platform.h"

namespace KX {

namespace {

const char* const tempNameAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int tempNameLength = 8;
// Each candidate is created exclusively; a directory where every attempt finds its name
// taken (or cannot be asked) must not keep the host waiting for ever.
constexpr int maxTempNameAttempts = 10000;

// Fixed default seed: every process draws the same sequence of names, and the transactions
// of one process continue one sequence. Exclusive creation makes collisions harmless.
std::string drawTempName() {
    static std::mt19937 tempNameGenerator;
    std::uniform_int_distribution<int> index(0, 35);
    std::string name;
    for (int i = 0; i < tempNameLength; ++i)
        name.push_back(tempNameAlphabet[index(tempNameGenerator)]);
    return name;
}

bool nameFits(const std::string& name) {
    return name.size() <= Internal::maxShortStringLength;
}

}  // namespace

void Transaction::Impl::prepare() {
    progress = 0;
    progressMax = 0;
    modified = false;
    const Internal::ArchiveHeader header = Internal::readArchiveHeader(archivePath);
    guid = header.guid;
    storedHeaderLength = header.streamLength;
    std::int64_t indexOffset = 0;
    entries = Internal::readFileIndex(archivePath, true, &indexOffset);
    applyDeleteRequests();
    applyRenameRequests();
    checkAddRequests();
    checkGUIDChange();
    if (!addRequests.empty()) modified = true;
    // In place, everything new is written from the old index on, and a new header over the
    // old one: an index that starts inside the header (only a damaged or hostile file has
    // one there) would cost the archive its header or its index. A rewrite writes a new file.
    if (modified && indexOffset < header.streamLength) rewrite = true;
    if (inPlace()) dropAddsOfTheArchiveItself();
    openStreams();
    if (inPlace()) keepOldIndex(indexOffset, header.streamLength);

    addExtractOperations();
    if (modified) {
        addFileHeaderOperation();
        addCopyOperations();
        addAddOperations();
        addFileIndexOperation();
    }
}

std::vector<Internal::FileEntry>::iterator Transaction::Impl::findEntry(
    Internal::OperationType type, const std::string& name) {
    const auto found = Internal::findName(entries, name);
    if (found == entries.end()) errors.push_back({type, name, Messages::missingEntry});
    return found;
}

void Transaction::Impl::applyDeleteRequests() {
    for (const std::string& name : deleteRequests) {
        const auto found = findEntry(Internal::Delete, name);
        if (found == entries.end()) continue;
        entries.erase(found);
        rewrite = true;
        modified = true;
    }
    deleteRequests.clear();
}

void Transaction::Impl::applyRenameRequests() {
    for (const RenameRequest& request : renameRequests) {
        const auto found = findEntry(Internal::Rename, request.oldName);
        if (found == entries.end()) continue;
        if (!nameFits(request.newName)) {
            errors.push_back({Internal::Rename, request.oldName, Messages::entryNameTooLong});
            continue;
        }
        // Keep entries sorted for every later lookup.
        Internal::FileEntry entry = std::move(*found);
        entries.erase(found);
        entry.name = request.newName;
        const auto place =
            std::upper_bound(entries.begin(), entries.end(), entry, Internal::NoCaseLess());
        entries.insert(place, std::move(entry));
        modified = true;
    }
    renameRequests.clear();
}

void Transaction::Impl::checkAddRequests() {
    std::set<std::string, Internal::NoCaseLess> kept;
    std::vector<AddRequest> remaining;
    remaining.reserve(addRequests.size());
    for (AddRequest& request : addRequests) {
        if (!nameFits(request.name)) {
            errors.push_back({Internal::Add, request.name, Messages::entryNameTooLong});
        } else if (Internal::containsName(entries, request.name) || kept.count(request.name) != 0) {
            errors.push_back({Internal::Add, request.name, Messages::entryExists});
        } else {
            kept.insert(request.name);
            remaining.push_back(std::move(request));
        }
    }
    addRequests = std::move(remaining);
}

void Transaction::Impl::checkGUIDChange() {
    if (newGuid.empty() || newGuid == guid) return;
    modified = true;
    // In place, a header may only be written over the old one when it is not longer than the
    // stream that lies in the file, which another encoder may have made shorter than ours.
    if (!rewrite && Internal::makeArchiveHeader(newGuid).size() > storedHeaderLength) {
        rewrite = true;
    }
}

void Transaction::Impl::keepOldIndex(std::int64_t indexOffset, std::uint32_t headerLength) {
    try {
        oldIndex.keep(archiveStream, indexOffset, headerLength,
                      !newGuid.empty() && newGuid != guid);
    } catch (const std::ios_base::failure&) {
        throw InvalidArchive(archivePath, Messages::archiveNotOpened);
    }
}

void Transaction::Impl::dropAddsOfTheArchiveItself() {
    // In place the add would read the file it is writing over. A rewrite only reads it.
    const std::string archive = Platform::hostPath(archivePath);
    std::vector<AddRequest> remaining;
    for (AddRequest& request : addRequests) {
        const auto* file = dynamic_cast<const IO::FileSource*>(request.source.get());
        if (file != nullptr && Platform::sameFile(archive, file->fileName())) {
            errors.push_back({Internal::Add, request.name, Messages::archiveAddedInPlace});
        } else {
            remaining.push_back(std::move(request));
        }
    }
    addRequests = std::move(remaining);
}

void Transaction::Impl::openStreams() {
    const std::ios_base::openmode mode =
        (modified && !rewrite) ? std::ios_base::in | std::ios_base::out | std::ios_base::binary
                               : std::ios_base::in | std::ios_base::binary;
    // Unbuffered: every write reaches the file or fails in the call that makes it, so that a
    // failed operation leaves no bytes behind that a later flush would put somewhere.
    // Operations move whole blocks; only a copy of many tiny entries pays a call for each.
    archiveStream.rdbuf()->pubsetbuf(nullptr, 0);
    archiveStream.open(archivePath, mode);
    if (!archiveStream.is_open()) throw InvalidArchive(archivePath, Messages::archiveNotOpened);
    archiveStream.exceptions(std::ios_base::badbit | std::ios_base::failbit);
    if (!(modified && rewrite)) return;

    makeTempPath();
    outputStream.rdbuf()->pubsetbuf(nullptr, 0);
    outputStream.open(tempPath, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
    if (!outputStream.is_open()) throw InvalidArchive(archivePath, Messages::archiveNotOpened);
    outputStream.exceptions(std::ios_base::badbit | std::ios_base::failbit);
}

void Transaction::Impl::makeTempPath() {
    // Beside the file the swap replaces, as its path is written: resolving ".." of a path
    // through a link would lead elsewhere, perhaps onto another file system, where the swap
    // cannot rename.
    commitPath = Platform::followLinks(Platform::hostPath(archivePath));
    const std::string directory = Platform::directoryOf(commitPath);
    for (int attempt = 0; attempt < maxTempNameAttempts; ++attempt) {
        const std::string candidate = Platform::appendLevel(directory, drawTempName());
        bool created = false;
        try {
            // Never through a name that exists, a planted link included.
            created = Platform::createExclusive(candidate);
        } catch (const std::filesystem::filesystem_error&) {
            throw InvalidArchive(archivePath, Messages::archiveNotOpened);
        }
        if (created) {
            tempPath = Platform::nativeForm(candidate);
            return;
        }
    }
    throw InvalidArchive(archivePath, Messages::archiveNotOpened);
}

}  // namespace KX
