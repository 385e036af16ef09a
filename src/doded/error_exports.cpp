// The last-error text.
#include "KX_DOded.h"
#include "doded/state.h"

// A later failure may invalidate this pointer; success leaves the text.
extern "C" KX_API const char* KX_CALL KXGetLastError(void) {
    return Doded::lastError.c_str();
}
