// Exports that work on an archive as a whole.
#include "KX_DOded.h"
#include "archive/archive_guid.h"
#include "doded/failure.h"
#include "doded/state.h"

using namespace Doded;

extern "C" KX_API const char* KX_CALL KXGetArchiveGUID(const char* archivePath) {
    return guarded<const char*>(nullptr, [&] {
        std::string text = KX::getArchiveGUID(textArgument(archivePath));
        // swap cannot fail, so a failure above leaves the previous text in place.
        archiveGUIDText.swap(text);
        return archiveGUIDText.c_str();
    });
}
