#pragma once
// Formatting of call arguments for the graphics device's log.
#include <cstdio>
#include <string>

#include "Platform/PlatGfx9Device.h"

namespace platgfx {

inline std::string Str(uint32_t v) { return std::to_string(v); }
inline std::string Str(int32_t v) { return std::to_string(v); }
inline std::string Str(float v) {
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
inline std::string Ptr(const void* p) { return p ? "ptr" : "null"; }

template <class... T>
inline std::string Args(const T&... v) {
    std::string s;
    ((s += (s.empty() ? "" : ", ") + v), ...);
    return s;
}


}  // namespace platgfx
