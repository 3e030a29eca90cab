#pragma once
// Included ahead of every file by the wasm preset: the C++ library emscripten
// brings has no std::bit_cast yet, while its compiler has the built-in the
// standard's own is made of. Where the library has one, this adds nothing.

#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
