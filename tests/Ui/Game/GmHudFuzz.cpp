// The HUD's queued notices fed random payloads through their frame queues:
// notification texts, blurb lines, hints and unlock notices with random
// ids, kinds, image files, durations and texts (empty, malformed, long),
// between random ticks, stops, measures and resizes. Nothing may crash or
// assert, and when the queues go no item stays active.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlMissionImage.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmHud.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    u32 Byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
};

void Check(bool ok) {
    if (!ok)
        std::abort();
}

using Words = std::vector<TextWord>;
std::deque<Words> g_texts;  // alive for the whole input
std::deque<GmHintRecord> g_hints;
std::deque<GmUnlockItem> g_items;
std::deque<GmUnlockWords> g_words;
std::deque<GmUnlockParam> g_params;
u32 g_slots[8];

const TextWord* Text(Reader& r) {
    Words w;
    switch (r.Byte() % 5) {
    case 0:
        return nullptr;
    case 1:
        w = {0};
        break;
    case 2: {  // raw words, most of them no coded string at all
        const u32 n = r.Byte() % 12;
        for (u32 k = 0; k < n; ++k)
            w.push_back(TextWord(r.Word()));
        w.push_back(0);
        break;
    }
    default: {  // a literal, now and then a long one
        std::u16string s(r.Byte() % 2 ? r.Byte() % 8 : 200 + r.Byte() * 2, u'x');
        const TextWord* coded = TextEncodeIdArgs(20, {TextArgStr(7, s.c_str())});
        w.assign(coded, coded + TextCodedLen(coded) + 1);
        break;
    }
    }
    g_texts.push_back(std::move(w));
    return g_texts.back().data();
}

const GmHudNeighbours* Scripted() {
    static GmHudNeighbours n;
    n = *GmHudDefaultNeighbours();
    n.nextBlurbLine = [](u32*, const char16_t**, u32*) { return 0u; };
    n.playUiSound = [](u32 file) { Check(file == GM_BLURB_SOUND); };
    n.skillbarSkill = [](u32 slot) {
        Check(slot < 8);
        return g_slots[slot];
    };
    n.imageMaterial = [](u32 file) -> HGrMaterial {
        return file & 1 ? FrGr().buildColorMaterial(0xFF0000FFu, 0) : nullptr;
    };
    n.itemMaterial = n.imageMaterial;
    n.postChat = [](u32 channel, const TextWord* coded) { Check(channel == 10 && coded && TextIsValidCoded(coded)); };
    n.skillTypeText = [](u32) { return TextEncodeId(7); };
    return &n;
}

FakeFileLayer g_files;
FrHandle g_parent;

void Start() {
    frtest::InstallRecorder();
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FileSetLayer(&g_files);
    ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
    TextRegisterSlot();
    RandRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Texts are looked for, never found.
    static const std::vector<std::u16string> files(100, u"no-such-strings-file");
    std::vector<const char16_t*> names;
    for (const std::u16string& f : files)
        names.push_back(f.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    GmHudSetNeighbours(Scripted());
    UiMissionImageSetRequester([](u32, const u32*, u32) {});
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

FrHandle Add(FrHandle queue, FrMsgProc proc, const void* param, u32 id) {
    const UiPlacementChild c{0, id, proc, FrParam(param)};
    return FrFrameSend(queue, UI_QUEUE_MSG_ADD, FrParam(&c), 0);
}

// A random valid child of the queues, 0 when there is none.
FrHandle AnyItem(const FrHandle* queues, Reader& r) {
    const FrHandle q = queues[r.Byte() % 4];
    FrHandle c = FrFrameGetRelative(q, 1, 0);
    for (u32 k = r.Byte() % 4; c && k; --k)
        c = FrFrameGetRelative(q, 5, c);
    return c;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    for (u32 op = 0; op < 10; ++op)
        s += std::string(1, char(op)) + std::string("\x03\x01\x05\x09\x02\x08\x07\x06\x04\x03\x02\x01", 12);
    seeds->push_back(s);
    seeds->push_back(std::string(64, '\x03'));
    seeds->push_back(std::string(64, '\x02'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    Reader r{data, size};
    for (u32& s : g_slots)
        s = r.Byte() & 1 ? r.Word() % 4000 : 0;
    FrHandle queues[4];
    for (u32 k = 0; k < 4; ++k)
        queues[k] = FrFrameCreate(g_parent, 0, 93 + k, UiFrameQueueProc, k == 1 ? 2 : k == 3 ? 1 : 0, nullptr);
    Add(queues[0], GmBlurbProc, nullptr, 0);
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        switch (r.Byte() % 10) {
        case 0:
            Add(queues[2], GmNotifyTextProc, Text(r), 0);
            break;
        case 1: {
            const TextWord* t = Text(r);
            const struct {
                const char16_t* text;
                u32 flags;
            } e{reinterpret_cast<const char16_t*>(t), r.Byte()};
            FrMsgBroadcast(GM_BLURB_EVENT_LINE, FrParam(&e), 0);
            break;
        }
        case 2: {
            const u32 id = r.Byte();
            g_hints.push_back({id, Text(r), r.Byte() & 1 ? r.Word() : 0, r.Byte() & 1 ? r.Word() % 20000 : 0,
                               r.Byte() % 20});
            Add(queues[1], GmHintProc, r.Byte() % 16 ? &g_hints.back() : nullptr, id);
            break;
        }
        case 3: {
            const u32 kind = r.Byte() % 6;
            const void* payload = nullptr;
            if (kind == GM_UNLOCK_ITEM) {
                g_items.push_back({r.Word(), Text(r), Text(r), r.Word()});
                payload = &g_items.back();
            } else {
                const u32 id = r.Byte() & 1 ? r.Word() : r.Word() % 4000;
                g_words.push_back({id, r.Word(), r.Word(), r.Word()});
                payload = &g_words.back();
            }
            g_params.push_back({kind, r.Byte() % 16 ? payload : nullptr});
            Add(queues[3], GmUnlockBlurbProc, &g_params.back(), r.Byte());
            break;
        }
        case 4:
            FrMsgBroadcast(GM_BLURB_EVENT_CLEARED, 0, 0);
            break;
        case 5: {
            const float step = float(r.Byte() % 64) * 0.25f;
            FrTimerTickAll(step);
            FrContentTick(step);
            const FrTickRecord tick{step, step};
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&tick), 0);
            break;
        }
        case 6:
            if (const FrHandle c = AnyItem(queues, r))
                FrFrameSend(FrFrameGetParent(c), UI_QUEUE_MSG_CLOSE, FrFrameGetId(c), 0);
            break;
        case 7:
            if (const FrHandle c = AnyItem(queues, r)) {
                FrSize size{};
                FrFrameMeasure(&size, c, FrSize{float(r.Byte() * 4), float(r.Byte() * 4)});
                FrFrameSetRect(c, {float(r.Byte() * 4), float(r.Byte() * 4)}, size);
                FrRectRelayoutPass();
            }
            break;
        case 8:
            if (const FrHandle c = AnyItem(queues, r))
                GmHintHide(c, r.Byte() & 1);
            break;
        default:
            FrFrameSend(queues[1 + r.Byte() % 3], UI_QUEUE_MSG_CLEAR, 0, 0);
            break;
        }
    }
    for (FrHandle q : queues)
        FrFrameDestroy(q);
    FrContentTick(0);
    FrContentTick(0);
    Check(UiFrameQueueActive() == 0);
    g_texts.clear();
    g_hints.clear();
    g_items.clear();
    g_words.clear();
    g_params.clear();
    TextBuffersRecycle();
    return 0;
}
