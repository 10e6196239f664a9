// Text from outside (command lines, profiles, typed text) through the string
// routines with tight buffers: nothing may be written past n.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const char16_t* texts[] = {u"a \"b c\" d", u"  0x1F -12 3.5e2 \"\"", u"\x20AC\xD83D\xDE00 x\xD800"};
    for (const char16_t* t : texts)
        seeds->emplace_back(reinterpret_cast<const char*>(t), 2 * StrLenW(t));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // Ranges from 0 to 11, so the case of a buffer without any room is tried as well.
    u32 n = data[0] % 12;  // buffer size in characters
    std::u16string text((size - 1) / 2, u' ');
    std::memcpy(text.data(), data + 1, 2 * text.size());
    // A zero unit would end the text early and leave the rest of the input unused, so it becomes a
    // space.
    for (char16_t& c : text) {
        if (c == 0)
            c = u' ';
    }
    const char16_t* s = text.c_str();

    // Allocated with exactly n units, so that a write past n leaves the allocation, where a memory
    // checker can notice it. For n = 0 one unit remains.
    auto out = std::make_unique<char16_t[]>(n ? n : 1);
    const char16_t* cursor = s;
    for (int i = 0; i < 64 && StrTokenW(&cursor, out.get(), n, u" \""); ++i) {
    }
    StrCopyW(out.get(), s, n);
    StrPrintfW(out.get(), n, u"%s|%5.2s|%S", s, s, "ab");
    if (n)
        StrAppendW(out.get(), s, n);

    auto bytes = std::make_unique<char[]>(n ? n : 1);
    StrWideToUtf8(bytes.get(), s, n);
    // Keeps the low byte of each unit: 0x3042 becomes 'B', and 0x0100 becomes a zero that ends the
    // 8-bit text early.
    std::string narrow(text.begin(), text.end());
    StrCopyA(bytes.get(), narrow.c_str(), n);
    StrPrintfA(bytes.get(), n, "%s%S%d", narrow.c_str(), s, 7);

    const char16_t* end;
    StrToIntAutoW(s, &end);
    // The base varies with the input from 2 to 13.
    StrToIntW(s, &end, 2 + n);
    StrToFloatW(s, &end);
    StrToIntA(narrow.c_str(), nullptr);
    StrHashIW(s);
    StrHashA(narrow.c_str());
    StrFindIW(s, u"ab");
    return 0;
}
