// Compiled, never run: every pointer type of the header is exactly the type of its export's
// address, so a host that loads the library at run time calls each export as it is defined.
#include <type_traits>

#include "abi_host.h"

#define KX_SAME_TYPE(name)                                         \
    static_assert(std::is_same<decltype(&name), name##_fn>::value, \
                  #name "_fn is not the type of " #name);
KX_ALL_EXPORTS(KX_SAME_TYPE)
