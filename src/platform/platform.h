#pragma once

// The only code that knows the operating system. Texts are 8-bit and pass unchanged.
namespace Platform {}
