#pragma once
// The log lines of a test as 8-bit strings (the model code logs ASCII).
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

namespace mdltest {

inline std::vector<std::string>& LogLines8() {
    static std::vector<std::string> lines;
    return lines;
}
inline void ListenLog8(u32, const char16_t* text) {
    std::string s;
    for (const char16_t* p = text; *p; ++p)
        s += char(*p);
    LogLines8().push_back(s);
}

}  // namespace mdltest
