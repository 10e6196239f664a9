// Edit boxes of random styles and capacities driven by random characters,
// keys, clipboard texts, selections, mouse presses and input-method records
// (out-of-range indexes included): the text stays terminated, caret and
// anchor inside it, and its length within the capacity outside compositions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/os/OsClipboard.h"
#include "Engine/Controls/CtlEditObj.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace {

// Deals out the fuzz input. Past its end a byte reads as 0, so an operation cut short still runs,
// with zeros for the rest.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    u32 Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    u32 Word() { return Byte() | Byte() << 8; }
};

FrMsgProc g_plain = [](const FrMessage* m, FrParam w, FrParam l) {
    return FrFrameDefProc(m, w, l);
};

// Looks for the edit's entry by its procedure instead of relying on a position in the chain; null
// when there is none, which Check treats as a failure.
CtlEdit* Obj(FrHandle box) {
    for (const FrProcEntry& e : FrHandleToRecord(box)->chain.entries)
        if (e.proc == CtlEditProc) return static_cast<CtlEdit*>(e.instance);
    return nullptr;
}

void Send(FrHandle box, u32 id, const void* w) {
    FrMsgSendTop(FrHandleToRecord(box), id, reinterpret_cast<FrParam>(w), 0);
}

// The order of the tests matters: the object must exist and the array hold at least one element
// before the terminator is read. Count includes the terminator, so that takes up capacity too. An
// abort is what makes the fuzzer report and keep the input.
void Check(FrHandle box) {
    const CtlEdit* e = Obj(box);
    if (!e || e->text.Count() < 1 || e->text[e->Length()] != 0 || e->caret > e->Length() ||
        e->anchor > e->Length() || (!e->composing && e->text.Count() > e->capacity)) {
        if (e)
            std::fprintf(stderr, "edit: count %u caret %u anchor %u capacity %u composing %u\n",
                         e->text.Count(), e->caret, e->anchor, e->capacity, e->composing);
        std::abort();
    }
}

constexpr u32 kKeys[] = {5,  9,  18, 19, 20, 22, 23, 24, 26,  27,
                         28, 29, 30, 31, 65, 67, 86, 88, 105, 48};

}  // namespace

// The lengths are spelled out because the strings contain zero bytes, at which a plain C string
// would end.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // style byte, capacity byte, then operations.
    seeds->push_back(
        std::string("\x00\x05\x00\x61\x00\x00\x62\x00\x01\x12\x00\x02\x08\x03\x02\x01", 16));
    seeds->push_back(
        std::string("\x04\x00\x05\x01\x04\x06\x05\x03\x03\x30\x00\x31\x00\x32\x00\x08", 16));
    seeds->push_back(std::string(
        "\x02\x08\x06\x01\x01\x0A\x0B\x0C\x00\x61\x00\x0A\x00\x62\x00\x01\x1A\x04\x01", 19));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static's initialiser runs once per process, so the recorder, the font and the root frame
    // are shared by all inputs, while each input creates and destroys its own box.
    static bool once = [] {
        frtest::InstallRecorder();
        FrScreenSetSize(400, 300);
        const char16_t* faces[] = {u"Body"};
        const FrFontRange ranges[] = {{0, 0xFFFF}};
        FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
        FrFrameRecordCreate(nullptr, 0, 0, g_plain, 0, nullptr);
        return true;
    }();
    (void)once;
    Reader r{data, size};
    static const u32 kStyles[] = {
        0,        0x800,    0x3000,   0x1000,  0x2000,  0x40800,           0x200000,
        0x200800, 0x400000, 0x100000, 0x20000, 0x30000, 0x20000 | 0x80000, 0x4000,
        0x800000};
    // One byte sets both the style, modulo the 15 entries, and the size, by its two low bits. 2
    // and 17 both pick 0x3000, but 2 gives a box of 200 x 50 and 17 one of 60 x 20.
    const u32 pick = r.Byte();
    u32 style = kStyles[pick % (sizeof kStyles / sizeof kStyles[0])];
    if (!(style & 0x400000)) style |= 0x8000;
    // Between 1 and 40, so the capacity is not zero: byte 39 gives 40, byte 40 gives 1.
    const u32 capacity = (r.Byte() % 40) + 1;
    const FrHandle box = FrFrameCreate(0, style, 0, CtlEditProc, 0, nullptr);
    FrFrameSetRect(box, {0, 0}, {pick & 1 ? 60.0f : 200.0f, pick & 2 ? 50.0f : 20.0f});
    Send(box, CTL_EDIT_MSG_SET_CAPACITY, reinterpret_cast<void*>(uintptr_t(capacity)));
    Check(box);
    while (r.More()) {
        const u32 op = r.Byte() % 12;
        // Printed before the operation runs, so the last line ahead of an abort names the one that
        // broke a rule.
        if (std::getenv("EDIT_FUZZ_TRACE")) std::fprintf(stderr, "op %u\n", op);
        switch (op) {
        case 0: {
            FrKeyEvent e{r.Word(), 0, 0};
            Send(box, FR_MSG_CHARACTER, &e);
            break;
        }
        case 1: {
            FrKeyEvent e{kKeys[r.Byte() % (sizeof kKeys / sizeof kKeys[0])], 0, r.Byte() & 7};
            Send(box, FR_MSG_KEY_DOWN, &e);
            break;
        }
        case 2: {
            // Only fills the clipboard; a later key has to paste it. It is passed as a C string,
            // so a zero unit among the random ones ends it early.
            std::u16string clip;
            for (u32 n = r.Byte() % 12; n; --n) clip += char16_t(r.Word());
            OsClipboardSetText(clip.c_str());
            break;
        }
        case 3: {
            // Check has passed before any operation starts, so the object exists and count is at
            // least 1, which keeps the modulo valid.
            const u32 count = Obj(box)->text.Count();
            CtlEditSetSelection(box, r.Byte() % count, r.Byte() % count);
            break;
        }
        case 4: {
            std::u16string t;
            for (u32 n = r.Byte() % 50; n; --n)
                t += char16_t(r.Byte() < 200 ? u'a' + r.Byte() % 26 : r.Word());
            // A clause's third value is either below 8 or within 255 of the largest u32, where
            // adding to it would wrap round.
            std::vector<CtlEditClause> clauses(r.Byte() % 5);
            for (CtlEditClause& c : clauses)
                c = CtlEditClause{r.Byte() % 60, r.Byte() % 60,
                                  r.Byte() % 2 ? r.Byte() % 8 : ~0u - r.Byte()};
            FrImeStringMsg m{};
            for (u32 i = 0; i < 5; ++i) m.header[i] = i < 3 ? r.Byte() % 60 : r.Byte() & 1;
            m.text = t.c_str();
            // May be one more than the characters, which takes in the terminator that c_str
            // provides and so stays inside the string.
            m.length = u32(t.size()) + (r.Byte() & 1);
            m.second = clauses.empty() ? nullptr : clauses.data();
            m.secondWord = u32(clauses.size());
            Send(box, 23, &m);
            break;
        }
        case 5: {
            const u32 w[2] = {r.Byte(), r.Byte() % 5};
            Send(box, 19, w);
            break;
        }
        case 6: {
            // Up to 59 characters against a capacity of at most 40, so setting the text must be
            // able to cut it.
            std::u16string t;
            for (u32 n = r.Byte() % 60; n; --n)
                t += char16_t(r.Byte() % 3 ? u'a' + r.Byte() % 26 : r.Byte() % 40);
            CtlEditSetText(box, t.c_str());
            break;
        }
        case 7: {
            // Positions reach 255 by 59 while the box is at most 200 x 50, so some events fall
            // outside it.
            FrMouseMsg m{r.Byte() % 2, r.Byte() & 1, float(r.Byte()), float(r.Byte() % 60), 1, 1,
                         r.Byte() & 4};
            Send(box, r.Byte() & 1 ? FR_MSG_MOUSE_MOVE : FR_MSG_MOUSE_DOWN, &m);
            break;
        }
        case 8:
            FrRectRelayoutPass();
            FrContentTick(0.05f);
            break;
        case 9:
            FrFrameSetFocus(r.Byte() & 1 ? box : 0);
            break;
        case 10:
            // The new capacity may be smaller than the text already there, and the Check after
            // this operation expects the text to fit unless a composition is running.
            Send(box, CTL_EDIT_MSG_SET_CAPACITY,
                 reinterpret_cast<void*>(uintptr_t(r.Byte() % 40 + 1)));
            break;
        case 11: {
            const u32 w[3] = {r.Byte() % 60, r.Byte() % 60, r.Byte() % 60};
            Send(box, 22, w);
            break;
        }
        }
        Check(box);
    }
    FrRectRelayoutPass();
    FrContentTick(0.05f);
    Check(box);
    FrFrameDestroy(box);
    FrContentTick(0);
    return 0;
}
