// The message-of-the-day profile of the archive, as any bytes, read with
// the flag tokens under any viewer, date and week; and the tokens alone:
// nothing may crash, assert or read past the text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiNotice.h"
#include "tests/FuzzReader.h"

namespace {

using Reader = FuzzReader;

UiLoginOps g_ops;

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const char16_t profile[] =
        u"\uFEFF[A]\r\nexact = LangEnglish LocEurope\r\nheader = \"One, two\"\r\ntext = <b>x</b>\r\n"
        u"[ChatFilter]\r\nexact = Nope\r\n[B]\r\npartial = \"LangFrench\" langgerman\r\n[C]\r\nexact = Bad\r\n";
    std::string s(12, '\0');
    s[0] = 2;
    s.append(reinterpret_cast<const char*>(profile), sizeof profile - 2);
    seeds->push_back(s);
    seeds->push_back(std::string("\x01\x00\x00\x00\x10\xff\xff\xff\x7f\x00\x00\x80", 12) + "LangJPN \"LocCHS\"\tx");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        g_ops = *UiLoginDefaultOps();
        g_ops.log = [](u32, const char*) {};
        UiSetLoginOps(&g_ops);
        return true;
    }();
    (void)once;
    Reader r{data, size};
    const u32 language = r.Byte() % 20;
    const i32 territory = i32(r.Byte() % 12) - 2;
    const i64 unix = i64(i32(r.Word())) * 8;
    const u32 minutes = r.Word();
    const u32 mode = r.Byte() % 3;
    r.Byte();
    std::u16string text(r.n / 2, 0);
    std::memcpy(text.data(), r.p, text.size() * 2);
    if (mode == 0) {
        u32 bits = 0;
        ActMotdParseFlags(text.c_str(), &bits);
        return 0;
    }
    // The profile reader needs its mark; without one it is no profile.
    if (mode == 2 && (text.empty() || text[0] != 0xFEFF))
        text.insert(text.begin(), char16_t(0xFEFF));
    std::vector<ActMotdEntry> entries;
    ActMotdCollect(text.data(), u32(text.size()), ActMotdViewerMask(language, territory), unix, minutes, &entries);
    return 0;
}
