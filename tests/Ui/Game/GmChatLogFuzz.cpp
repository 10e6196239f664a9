// The chat line's paragraph strip and rewrite over random decoded texts
// (other players' words come from the server): random channels, filter
// modes and template kinds. Nothing may crash or assert, the result stays
// terminated, and every link names a template kind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Ui/Game/GmChatLog.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    u32 Byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
};

void Check(bool ok) {
    if (!ok)
        std::abort();
}

u32 g_kinds = 0;

const GmChatLogNeighbours* Fakes() {
    static GmChatLogNeighbours n = *GmChatLogDefaultNeighbours();
    n.templateKind = [](const char16_t* code) {
        u32 h = 0;
        for (; *code; ++code)
            h = h * 31 + *code;
        return (h ^ g_kinds) % 3;
    };
    n.filter = [](char16_t* text, u32 mode) {
        for (; mode && *text; ++text)
            if (*text == u'x')
                *text = u'-';
    };
    n.filterMode = [] { return g_kinds % 4; };
    return &n;
}

void Label(u32 kind, TArray<char16_t>* out, void*) {
    Check(kind <= 1);
    out->SetCount(kind + 2);
    for (u32 i = 0; i <= kind; ++i)
        (*out)[i] = u'L';
    (*out)[kind + 1] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GmChatLogSetNeighbours(Fakes());
    Reader r{data, size};
    const u32 channel = r.Byte() % 16;
    g_kinds = r.Byte();
    // Units from a small alphabet that makes references and tags likely,
    // or any unit.
    static const char16_t kAlphabet[] = u"[;]<p>quote=0123456789a/ x\xD83D\xDE00";
    TArray<char16_t> text;
    while (r.n) {
        const u32 b = r.Byte();
        if (b < 200) {
            text.Push(kAlphabet[b % (sizeof kAlphabet / sizeof kAlphabet[0] - 1)]);
        } else if (b < 230) {
            for (char16_t c : u"<quote>")
                if (c)
                    text.Push(c);
        } else {
            text.Push(char16_t(r.Byte() | r.Byte() << 8));
        }
    }
    if (r.Byte() & 1 || text.Count() == 0)
        text.Push(0);
    std::vector<GmChatLink> links;
    GmChatLineStripParagraphs(&text, channel, &links);
    GmChatLineRewrite(&text, channel, &links, Label, nullptr);
    Check(text.Count() == 0 || text[text.Count() - 1] == 0 || links.empty());
    for (const GmChatLink& l : links)
        Check(l.kind <= 1 && l.id >= 2);
    GmChatLogSetNeighbours(nullptr);
    return 0;
}
