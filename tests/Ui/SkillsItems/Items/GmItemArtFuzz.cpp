// Live item icons of any style and live item tooltips of every kind, fed
// item changes and icon changes for the items a fake holds (or none),
// quantity overrides, styles, keys, items of every kind and preferred sizes
// in their ranges, files that arrive or not, timer ticks and content passes.
// Nothing may crash or assert.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "Ui/SkillsItems/Items/GmTipItem.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

// Item ids run from 1 to 6, so g_quantity has one more element and is indexed by the id itself;
// element 0 belongs to the "no item" id that some steps use.
constexpr u32 kItems = 6;  // ids 1..6
u32 g_quantity[kItems + 1] = {};
// Bit n answers for file 5000 + n, which is the file the fake gives item n. With the value 0x04
// only the file of item 2 is held.
u32 g_held = 0;  // bit per item: its file is in the archive
FrHandle g_parent = 0;

// Procedure of both the root frame and the full-screen parent. Attach and detach are answered here
// with 0, and other messages go on to the default procedure.
u32 ArtParent(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(m, w, l);
}

// The title ids run from 900 to 906. Odd items get a description and even ones a null pointer, so
// the tooltips meet both forms.
void Texts(u32 item, const TextWord** title, const TextWord** description) {
    *title = TextEncodeId(900 + item % 7);
    *description = item % 2 ? TextEncodeId(1) : nullptr;
}

// The functions are matched to the fields of GmItemArtOps by position, so their order must follow
// that struct. The answers are varied by item id to reach different branches: item 2 gives
// inventory 20, which gives agent 55, which gives 1; item 1 gives inventory 21, which has no
// agent; item 3 has no inventory. Item 4 gets file 0, item 5 gets the flag 0x4, and files outside
// 5001 to 5006 count as held.
const GmItemArtOps kFake = {
    [](u32 item, u32, u32, u32, const TextWord** t, const TextWord** d) { Texts(item, t, d); },
    [](u32 index, u32, const TextWord** t, const TextWord** d) { Texts(index, t, d); },
    [](u32 index, u32, const TextWord** t, const TextWord** d) { Texts(index, t, d); },
    [](u32 item, u32) { return TextEncodeId(900 + item % 7); },
    [](u32 item) { return item <= kItems ? g_quantity[item] : 0u; },
    [](u32 item) { return item % 3 ? 20 + item % 2 : 0u; },
    [](u32 inventory) { return inventory == 20 ? 55u : 0u; },
    [](u32 agent) { return agent == 55 ? 1u : 0u; },
    [](u32) { return 255u; },
    [](u32 k, TextId* name, u32* flags) {
        *name = 900 + k % 7;
        *flags = k & 1;
    },
    [](u32, u32, u32) { return FrGr().buildColorTexture(0xFF808080, 0); },
    [](u32, u32 id, u32* file, u32* flags) {
        *file = id <= kItems && id % 4 ? 5000 + id : 0;
        *flags = id % 5 == 0 ? 0x4 : 0;
    },
    [](u32 file) { return file; },
    [](u32 file) -> u32 { return file > 5000 && file <= 5000 + kItems ? (g_held >> (file - 5000)) & 1 : 1; },
};

// Runs once per process, before the first input. The fonts, language, item functions and parent
// frame it sets up then serve the later inputs too, so an input must leave none of its own frames
// behind.
void Start() {
    frtest::InstallRecorder();
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // No string files: the texts stay waiting for theirs.
    static FakeFileLayer files;
    // The layer is installed by address, so it is static and still exists after Start returns.
    FileSetLayer(&files);
    static const std::u16string none = u"/no-such-strings-file";
    // Forty language file names point at the one static string, which names no file.
    std::vector<const char16_t*> names(40, none.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    TextSetLanguage(0);
    GmItemArtInstall(&kFake);
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    FrFrameRecordCreate(nullptr, 0, 0, ArtParent, 0, nullptr);
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ArtParent, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    // The frames made here outlive single inputs, so they are torn down at process exit. The root
    // is looked up again because it may be gone by then, and the deferred handles are released
    // after the destroy that can add to them.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Gives an id from 1 to 6: byte 13 leaves 1 after the division and becomes item 2. It cannot give
// 0, so places that want "no item" choose the 0 themselves.
u32 HeldItem(FuzzReader& r) {
    return 1 + r.Byte() % kItems;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string(96, '\x01'));
    seeds->push_back(std::string(160, '\x05'));
    std::string s(24, '\x03');
    for (u32 op = 0; op < 10; ++op)
        s += std::string(1, char(op)) + "\x01\x02\x20\x00\xff\x09\x31";
    seeds->push_back(s);
}

// One input is one whole life of four icons and seven tooltips: they are created from the first
// bytes, driven by steps read from the rest, and destroyed at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // The quantities and held bits are read anew for each input, so what the previous input left
    // in them cannot change the result and a failing input can be replayed alone.
    for (u32 i = 1; i <= kItems; ++i)
        g_quantity[i] = r.Byte();
    g_held = r.Byte();
    constexpr u32 kIcons = 4;
    FrHandle icons[kIcons];
    for (u32 i = 0; i < kIcons; ++i) {
        // The values in the braces are evaluated from left to right, so the same bytes give the
        // same parameters with any compiler. One byte value in four picks item 0, and the kind
        // stays within 0 to 2.
        const GmCtlItemImageParams p{r.Word(), r.Byte(), r.Byte() % 4 ? HeldItem(r) : 0u, r.Byte() % 3};
        // One byte value in eight creates the icon with no parameter block at all.
        icons[i] = FrFrameCreate(g_parent, 0, 10 + i, GmCtlItemImageProc, r.Byte() % 8 ? FrParam(&p) : 0, nullptr);
        FrFrameSetRect(icons[i], {60.0f * i, 0}, {float(r.Byte() % 80), float(r.Byte() % 80)});
    }
    // These four blocks are passed to the tooltips by address. They are declared at function level
    // so that they outlast the tooltips, which are destroyed before the return.
    const GmTipItemBlock single{HeldItem(r), GM_TIP_ITEM_FLAGS};
    const GmTipItemQuantityBlock quantity{HeldItem(r), r.Byte(), GM_TIP_ITEM_FLAGS};
    const GmTipItemPairBlock pair{HeldItem(r), HeldItem(r), GM_TIP_ITEM_FLAGS};
    const GmTipItemBundleBlock bundle{HeldItem(r), 1 + r.Byte() % 20, GM_TIP_ITEM_FLAGS};
    // Three procedures share the single-item block, while the material tooltip takes a plain
    // number from 0 to 40 in place of a pointer.
    const struct {
        FrMsgProc proc;
        FrParam param;
    } kinds[] = {{GmTipItemProc, FrParam(&single)},        {GmTipItemPvpProc, FrParam(&single)},
                 {GmTipItemUpgradeProc, FrParam(&single)}, {GmTipItemQuantityProc, FrParam(&quantity)},
                 {GmTipItemPairProc, FrParam(&pair)},      {GmTipItemBundleProc, FrParam(&bundle)},
                 {GmTipItemMaterialProc, FrParam(r.Byte() % 41)}};
    std::vector<FrHandle> tips;
    for (const auto& k : kinds) {
        // The tooltips take child ids from 30 and the icons from 10 to 13, so the two groups do
        // not clash under their common parent.
        const FrHandle t = FrFrameCreate(g_parent, (r.Byte() & 1) ? GM_TIP_ITEM_OWNER_STYLE : 0, 30 + u32(tips.size()),
                                         k.proc, k.param, nullptr);
        FrFrameSetRect(t, {400, 40.0f * tips.size()}, {float(r.Byte() * 4), float(r.Byte())});
        tips.push_back(t);
    }
    // The steps end when the bytes run out or after 200, which bounds the time a long input can
    // take.
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        const FrHandle icon = icons[r.Byte() % kIcons];
        switch (r.Byte() % 10) {
        case 0: {
            const u32 item = r.Byte() % 8 ? HeldItem(r) : 0u;
            // The quantity is changed before the broadcast, so a receiver that asks for it during
            // the message gets the new value. Item 0 writes the spare element 0.
            g_quantity[item <= kItems ? item : 0] = r.Byte();
            FrMsgBroadcast(GM_TIP_ITEM_CHANGED, r.Byte() % 8 ? FrParam(&item) : 0, 0);
            break;
        }
        case 1:
            FrMsgBroadcast(UI_ICON_ITEM_CHANGED, HeldItem(r), 0);
            break;
        case 2: {
            // One byte value in four sends ~0u; the others stay within 0 and the maximum, which
            // the + 1 makes reachable.
            const u32 v = r.Byte() % 4 ? r.Byte() % (GM_ITEM_IMAGE_MAX_OVERRIDE + 1) : ~0u;
            FrFrameSend(icon, GM_ITEM_IMAGE_MSG_OVERRIDE, v, 0);
            break;
        }
        case 3:
            FrFrameSend(icon, GM_ITEM_IMAGE_MSG_STYLE, r.Word(), 0);
            break;
        case 4:
            FrFrameSend(icon, GM_ITEM_IMAGE_MSG_KEY, r.Byte() % 2 ? r.Byte() : r.Word(), 0);
            break;
        case 5: {
            const GmCtlItemImageItem it{r.Byte(), r.Byte() % 6 ? HeldItem(r) : 0u, r.Byte() % 3};
            FrFrameSend(icon, GM_ITEM_IMAGE_MSG_SET_ITEM, FrParam(&it), 0);
            break;
        }
        case 6: {
            const FrSize s{float(r.Byte()), float(r.Byte())};
            FrFrameSend(icon, GM_ITEM_IMAGE_MSG_SIZE, FrParam(&s), 0);
            break;
        }
        case 7: {
            u32 out = 0;
            // The message after GM_ITEM_IMAGE_MSG_ITEM_ID is reached by adding 1, so the two ids
            // must stay neighbours. Half of the sends give no place for the answer.
            FrFrameSend(icon, GM_ITEM_IMAGE_MSG_ITEM_ID + r.Byte() % 2, 0, r.Byte() % 2 ? FrParam(&out) : 0);
            break;
        }
        case 8:
            // The held bits change before the tick, so a poll that runs in it can already find a
            // file that has just arrived. The tick covers 0 to 3 poll intervals.
            g_held = r.Byte();
            FrTimerTickAll(GM_ITEM_IMAGE_WAIT_POLL * float(r.Byte() % 4));
            break;
        // The operation is taken modulo 10, so this is operation 9: new rectangles, then a measure
        // with a preferred size up to 1275 by 510, then the layout pass and the content pass over
        // the changed frames.
        default: {
            const FrHandle t = tips[r.Byte() % tips.size()];
            FrFrameSetRect(t, {400, 0}, {float(r.Byte() * 4), float(r.Byte())});
            FrFrameSetRect(icon, {0, 0}, {float(r.Byte() % 90), float(r.Byte() % 90)});
            FrSize wanted{};
            FrFrameMeasure(&wanted, t, FrSize{float(r.Byte() * 5), float(r.Byte() * 2)});
            FrRectRelayoutPass();
            FrContentTick(float(r.Byte() % 4) * 0.25f);
            break;
        }
        }
    }
    for (FrHandle f : icons)
        FrFrameDestroy(f);
    for (FrHandle f : tips)
        FrFrameDestroy(f);
    // This last content pass runs with the icons and tooltips gone, so work still queued for one
    // of them fails within the input that caused it.
    FrContentTick(0);
    return 0;
}
