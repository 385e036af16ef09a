// Exports that work on an archive as a whole: its GUID, creation and file lists.
#include <cstdint>
#include <string>

#include "KX_DOded.h"
#include "archive/archive_guid.h"
#include "archive/create_archive.h"
#include "archive/file_list.h"
#include "doded/failure.h"
#include "doded/handle_table.h"
#include "doded/messages.h"
#include "doded/state.h"

using namespace Doded;

namespace {

// The stored list under handle, or null; the queries never fail loudly.
const KX::FileList* storedList(Handle handle) noexcept {
    const auto found = fileLists.find(handle);
    return found == fileLists.end() ? nullptr : &found->second;
}

const KX::FileListEntry* storedEntry(Handle handle, std::uint32_t index) noexcept {
    const KX::FileList* list = storedList(handle);
    return (list != nullptr && index < list->size()) ? &(*list)[index] : nullptr;
}

}  // namespace

extern "C" KX_API const char* KX_CALL KXGetArchiveGUID(const char* archivePath) {
    return guarded<const char*>(nullptr, [&] {
        const std::string text = KX::getArchiveGUID(textArgument(archivePath));
        // Assignment either succeeds whole or leaves the previous text untouched; with the
        // buffer already large enough it also keeps the pointer a host holds valid.
        archiveGuidText = text;
        return archiveGuidText.c_str();
    });
}

extern "C" KX_API int32_t KX_CALL KXCreateArchive(const char* archivePath) {
    return guarded<int32_t>(0, [&] {
        KX::createArchive(textArgument(archivePath));
        return 1;
    });
}

extern "C" KX_API uint32_t KX_CALL KXGetArchiveFileList(const char* archivePath) {
    return guarded<uint32_t>(0, [&] {
        return fileUnderNewHandle(fileLists, KX::getArchiveFileList(textArgument(archivePath)),
                                  Messages::tooManyFileLists);
    });
}

extern "C" KX_API uint32_t KX_CALL KXDeleteArchiveFileList(uint32_t fileList) {
    return static_cast<uint32_t>(fileLists.erase(fileList));
}

extern "C" KX_API uint32_t KX_CALL KXFileListGetNumberOfEntries(uint32_t fileList) {
    const KX::FileList* list = storedList(fileList);
    return list == nullptr ? 0 : static_cast<uint32_t>(list->size());
}

extern "C" KX_API const char* KX_CALL KXFileListGetFileName(uint32_t fileList, uint32_t index) {
    const KX::FileListEntry* entry = storedEntry(fileList, index);
    return entry == nullptr ? nullptr : entry->fileName.c_str();
}

extern "C" KX_API uint32_t KX_CALL KXFileListGetOriginalSize(uint32_t fileList, uint32_t index) {
    const KX::FileListEntry* entry = storedEntry(fileList, index);
    return entry == nullptr ? 0 : entry->originalSize;
}

extern "C" KX_API uint32_t KX_CALL KXFileListGetArchivedSize(uint32_t fileList, uint32_t index) {
    const KX::FileListEntry* entry = storedEntry(fileList, index);
    return entry == nullptr ? 0 : entry->archivedSize;
}
