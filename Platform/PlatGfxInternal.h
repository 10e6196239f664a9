/*
 * Turns call arguments into log data in two ways. The Str overloads give text at once, while Args
 * and AddArgs pass each value to PutArg, which picks a kind from the static type and packs the
 * value into 32-bit words. Kinds and words fill separate arrays in step, so a reader must walk
 * both in order.
 */
#pragma once
// Formatting of call arguments for the graphics device's log.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "Platform/PlatGfx9Device.h"

namespace platgfx {

inline std::string Str(uint32_t v) { return std::to_string(v); }
inline std::string Str(int32_t v) { return std::to_string(v); }
inline std::string Str(float v) {
    // %g keeps six significant digits, so even "-1.17549e-38" fits easily.
    char t[32];
    std::snprintf(t, sizeof t, "%g", double(v));
    return t;
}
inline std::string Str(const PlatGfxObject* o) { return o ? "#" + std::to_string(o->Id()) : "null"; }
inline std::string Str(const PlatGfxRect* r) {
    if (!r)
        return "null";
    return "{" + Str(r->left) + ", " + Str(r->top) + ", " + Str(r->right) + ", " + Str(r->bottom) + "}";
}
// Argument forms for the call log beside plain numbers and objects.
// Constructors, not aggregates: older compilers lack parenthesised aggregate init.
struct Hex {
    explicit Hex(uint32_t value) : v(value) {}
    uint32_t v;
};
struct Ptr {
    explicit Ptr(const void* pointer) : p(pointer) {}
    const void* p;
};
struct NullArg {};

template <class T>
void PutArg(PlatGfxLogArgs& a, const T& v) {
    using K = PlatGfxLogArgs;
    // Checks both limits before writing, so a failed call leaves no partial entry. A rectangle
    // takes one kind and four words, a null one kind and no words.
    auto put = [&](K::Kind kind, std::initializer_list<uint32_t> words) {
        // More than the fixed room is a call written wrong, not a run-time state.
        if (a.count >= K::kMaxArgs || a.words + words.size() > K::kMaxWords)
            std::abort();
        a.kinds[a.count++] = kind;
        for (uint32_t w : words)
            a.w[a.words++] = w;
    };
    if constexpr (std::is_same_v<T, Hex>) {
        put(K::Hex, {v.v});
    } else if constexpr (std::is_same_v<T, Ptr>) {
        // Only whether the pointer is null is recorded; the address is dropped.
        put(v.p ? K::Ptr : K::Null, {});
    } else if constexpr (std::is_same_v<T, NullArg>) {
        put(K::Null, {});
    } else if constexpr (std::is_same_v<T, float>) {
        uint32_t bits;
        // Copies the bit pattern, so 1.0f is stored as 0x3F800000 without rounding.
        std::memcpy(&bits, &v, 4);
        put(K::Float, {bits});
    } else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4) {
        // The kind preserves signedness: int32_t -1 becomes the word 0xFFFFFFFF marked Int.
        put(std::is_signed_v<T> && !std::is_same_v<T, bool> ? K::Int : K::Dec, {uint32_t(v)});
    } else if constexpr (std::is_pointer_v<T> &&
                         std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, PlatGfxRect>) {
        if (v)
            put(K::Rect, {uint32_t(v->left), uint32_t(v->top), uint32_t(v->right), uint32_t(v->bottom)});
        else
            put(K::Null, {});
    } else if constexpr (std::is_pointer_v<T> &&
                         std::is_base_of_v<PlatGfxObject, std::remove_cv_t<std::remove_pointer_t<T>>>) {
        // Stores the id, not the pointer, so the entry doesn't depend on the object's lifetime.
        if (v)
            put(K::Object, {static_cast<const PlatGfxObject*>(v)->Id()});
        else
            put(K::Null, {});
    } else {
        // The condition depends on T, so it fires only for an unsupported type, such as a 64-bit
        // integer or an enum.
        static_assert(sizeof(T) == 0, "no log form for this argument");
    }
}

// Args(width, height, Hex(usage), surface, Ptr(data)): the log's words.
template <class... T>
inline PlatGfxLogArgs Args(const T&... v) {
    PlatGfxLogArgs a;
    (PutArg(a, v), ...);
    return a;
}

// Appends after what the entry already holds, in argument order; the limits cover the total.
template <class... T>
inline void AddArgs(PlatGfxLogArgs& a, const T&... v) {
    (PutArg(a, v), ...);
}

}  // namespace platgfx
