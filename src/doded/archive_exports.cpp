// Exports that work on an archive as a whole.
#include "KX_DOded.h"
#include "archive/archive_guid.h"
#include "doded/failure.h"
#include "doded/state.h"

using namespace Doded;

extern "C" KX_API const char* KX_CALL KXGetArchiveGUID(const char* archivePath) {
    return guarded<const char*>(nullptr, [&] {
        const std::string text = KX::getArchiveGUID(textArgument(archivePath));
        // Assignment either succeeds whole or leaves the previous text untouched; with the
        // buffer already large enough it also keeps the pointer a host holds valid.
        archiveGUIDText = text;
        return archiveGUIDText.c_str();
    });
}
