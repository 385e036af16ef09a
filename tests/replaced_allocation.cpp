// Every form of global new and delete of a test program, on malloc and free, so that memory
// always goes back the way it came (under ASan too). A program that links this file defines
//   void* testAllocate(std::size_t size) noexcept;   // nullptr: refused

#include <cstdlib>
#include <new>

void* testAllocate(std::size_t size) noexcept;

void* operator new(std::size_t size) {
    if (void* memory = testAllocate(size)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* memory = testAllocate(size)) return memory;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return testAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return testAllocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
