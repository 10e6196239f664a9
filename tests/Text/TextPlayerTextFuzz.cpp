// Random UTF-16 through the name, e-mail and chat checks with random buffer
// sizes (each output exactly that size, so a write past it is caught), and
// through the chat filter.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Text/TextChatFilter.h"
#include "Text/TextNameCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const u32 bufSize = 1 + data[0] % 40;
    const u32 pick = data[1];
    const u32 level = data[2] % 5;
    std::vector<char16_t> text((size - 3) / 2 + 1);
    for (size_t k = 0; k + 1 < text.size(); ++k) {
        char16_t c;
        std::memcpy(&c, data + 3 + 2 * k, 2);
        text[k] = c;
    }
    text.back() = 0;
    std::vector<char16_t> out(bufSize);
    u32 result, left;
    const u32 script = pick % 5;
    GmNameCheckName(out.data(), text.data(), bufSize, script, &result, &left);
    GmNameCheckLongName(out.data(), text.data(), bufSize, script, &result, &left);
    GmNameCheckTag(out.data(), text.data(), bufSize, script, &result, &left);
    GmEmailCheck(out.data(), text.data(), bufSize, (pick >> 3) & 6);
    GmChatTextCheck(out.data(), text.data(), bufSize, pick % 9, pick & 0x80, &result);
    std::vector<char16_t> line(text);
    GmNameNormalize(line.data());
    line = text;
    ConstFilterChatApply(line.data(), level);
    return 0;
}
