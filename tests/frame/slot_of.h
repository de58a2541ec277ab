// Reads the virtual-table slot out of a pointer to a virtual member function, as laid out by the
// Itanium C++ ABI (x86-64) and its Arm variant (aarch64), where the "virtual" flag moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelta::test {

template <class PointerToMember>
long vtableSlot(PointerToMember pmf) {
    struct Representation {
        uintptr_t ptr;
        ptrdiff_t adj;
    } r;
    static_assert(sizeof(pmf) == sizeof(r), "pointer to member function is two words");
    std::memcpy(&r, &pmf, sizeof(r));
#if defined(__aarch64__) || defined(__arm__)
    if ((r.adj & 1) == 0) return -1;  // not virtual
    return static_cast<long>(r.ptr / sizeof(void*));
#else
    if ((r.ptr & 1) == 0) return -1;  // not virtual
    return static_cast<long>((r.ptr - 1) / sizeof(void*));
#endif
}

// Calls the function in slot `slot` of obj's virtual table, the way the engine does.
template <class R, class... Args>
R callSlot(void* obj, long slot, Args... args) {
    using Fn = R (*)(void*, Args...);
    void** vtable = *static_cast<void***>(obj);
    return reinterpret_cast<Fn>(vtable[slot])(obj, args...);
}

}  // namespace pelta::test
