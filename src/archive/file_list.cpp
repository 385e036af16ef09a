/*
 * Converts an archive's index records to the host's list and prints such entries as table rows.
 * Header and rows share the widths 58, 10 and 9, so a change to one needs the same change in the
 * other.
 */
#include "archive/file_list.h"

#include <iomanip>

#include "archive/internal/file_index.h"
#include "archive/internal/to_file_list_entry.h"

namespace KX {

FileList getArchiveFileList(const std::string& archivePath) {
    FileList list;
    {
        // Asks for sorted records, whose order the loop keeps; the block frees them before the
        // list is returned.
        const std::vector<Internal::FileEntry> records = Internal::readFileIndex(archivePath, true);
        list.reserve(records.size());
        for (const Internal::FileEntry& record : records) {
            list.push_back(Internal::ToFileListEntry(record));
        }
    }
    return list;
}

std::ostream& printFileListHeader(std::ostream& out) {
    // The caller's stream may have any fill character; the header is padded with blanks.
    out << std::setfill(' ') << std::left << std::setw(58) << "Filename"
        << "|" << std::right << std::setw(10) << "Filesize"
        << " |" << std::setw(9) << "Packed"
        << "\n";
    // The middle rule is 11 wide: 10 for the size and one for the blank after it.
    out << std::setfill('-') << std::setw(58) << ""
        << "|" << std::setw(11) << ""
        << "|" << std::setw(9) << ""
        << "\n"
        << std::setfill(' ');
    return out;
}

// A width is a minimum: a name over 58 characters is printed whole and pushes its row's other
// columns right.
std::ostream& operator<<(std::ostream& out, const FileListEntry& entry) {
    return out << std::setfill(' ') << std::left << std::setw(58) << entry.fileName << "|"
               << std::right << std::setw(10) << entry.originalSize << " |" << std::setw(9)
               << entry.archivedSize << "\n";
}

}  // namespace KX
