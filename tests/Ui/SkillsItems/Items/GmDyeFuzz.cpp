// The dye window opened with random records over fake item tables that
// change under it: random items dropped on the slots and the preview with
// random drag kinds (and no payload), presses on the slots, the item removal
// broadcast (0x100000EE) with random payloads (and null ones), the slots'
// and the preview's class messages, Apply, Cancel and content passes.
// Nothing may crash or assert.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/SkillsItems/Items/GmDye.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

constexpr u32 kItems = 12;  // ids 1..12
// One row of the fake item client. The window never sees this struct, only the answers the kDye
// and kArt callbacks read from it, so a changed row shows up at the next callback.
struct Item {
    u32 held, type, flags, colours, quantity, dyeable;
};
// Entry 0 is never written and stays all zero; it stands for "no item".
Item g_items[kItems + 1] = {};
u32 g_flags = 0;
FrHandle g_host = 0;

// Ids past the table fall back to the zero entry, so id 13 reads as type 0, quantity 0 instead of
// indexing outside the array.
const Item& It(u32 id) { return g_items[id <= kItems ? id : 0]; }
// It() still answers for a row that is not held, so the window can meet an id with a type and
// colours that the client says is gone.
bool Held(u32 id) { return id && id <= kItems && g_items[id].held; }

// Serves both the root record and g_host. The three messages answered here do not reach the
// default procedure.
u32 Host(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH || m->id == FR_MSG_CHILD_NOTIFY)
        return 0;
    return FrFrameDefProc(m, w, l);
}

void Texts(u32 item, const TextWord** title, const TextWord** description) {
    *title = TextEncodeId(900 + item % 7);
    *description = nullptr;
}

// The initialisers are positional: their order has to follow the members of GmItemArtOps. Quantity
// comes from the live table, while names cycle through seven text ids, so item 9 gets 900 + 9 % 7
// = 902.
const GmItemArtOps kArt = {
    [](u32 item, u32, u32, u32, const TextWord** t, const TextWord** d) { Texts(item, t, d); },
    [](u32 index, u32, const TextWord** t, const TextWord** d) { Texts(index, t, d); },
    [](u32 index, u32, const TextWord** t, const TextWord** d) { Texts(index, t, d); },
    [](u32 item, u32) { return TextEncodeId(900 + item % 7); },
    [](u32 item) { return It(item).quantity; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 255u; },
    [](u32 k, TextId* name, u32* flags) {
        *name = 900 + k % 7;
        *flags = 0;
    },
    [](u32, u32, u32) { return FrGr().buildColorTexture(0xFF808080, 0); },
    [](u32, u32 id, u32* file, u32* flags) {
        *file = id ? 5000 : 0;
        *flags = 0;
    },
    [](u32 file) { return file; },
    [](u32) { return 1u; },
};

// Positional as well. The equip slot is type % 12, so answers 9 to 11 lie beyond the nine worn
// slots 0 to 8; a type 10 item gives 10. Equipped items are slot + 1, which makes the doll wear
// ids from the same random table that the drops use. Colour 15 gives 0xFFFFFFFF, the largest
// product that leaves the alpha byte alone.
const GmDyeOps kDye = {
    [](u32 item) { return Held(item) ? 1u : 0u; },
    [](u32 item) { return It(item).type; },
    [](u32 item) { return It(item).flags; },
    [](u32 item) { return It(item).colours; },
    [](u32 item) { return It(item).quantity; },
    [](u32 type) { return type % 12; },
    [](u32 item) { return Held(item) ? It(item).dyeable : 0u; },
    [] { return 0x1234u; },
    [] { return g_flags; },
    [](u32 slot) { return slot + 1; },
    [](u32, u32, const u32*) {},
    [](u32) {},
    [](u32 colour) -> TextId { return 500 + colour; },
    [](u32 colour) { return 0xFF000000u | colour * 0x111111u; },
};

struct Thing : RefObject {};
HandleRecord* NewHandle(const char* type) { return HandleCreate(new Thing, type, 0, nullptr, nullptr); }
// The doll gets fresh handles with an empty object behind them: the model through the out
// parameter, the player as the return value.
const GmDollModelOps kModel = {
    [](u32, u32, u32, HModel* model) -> HCompositePlayer {
        *model = NewHandle("HModel");
        return NewHandle("HCompositePlayer");
    },
    [](HCompositePlayer, u32) { return true; },
    [](HCompositePlayer, u32, u32, u32, u32) {},
    [](HCompositePlayer, u32, u32, u32) {},
    [](HandleRecord*) -> HModel { return NewHandle("HModel"); },
    [](HCompositePlayer, HModel, const u32*, const u32*, u32, u32) {},
    [](u32) { return true; },
    [](HModel) { return false; },
    [](HModel, TArray<HandleRecord*>*, float, u32) {},
    [](HModel) { return -72.0f; },
    [](HModel, u32, TArray<Vec3>*, TArray<Vec3>*) {},
    [](HModel) { return 1.0f; },
    [](HModel, float) {},
    [](HModel, u32) {},
    [] { return false; },
};

void Start() {
    frtest::InstallRecorder();
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Static because the file system keeps using the layer after Start returns.
    static FakeFileLayer files;
    FileSetLayer(&files);
    // Static so that the forty pointers in names do not dangle once Start returns.
    static const std::u16string none = u"/no-such-strings-file";
    std::vector<const char16_t*> names(40, none.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    TextSetLanguage(0);
    GmDyeInstall(&kDye);
    GmDollSetModelOps(&kModel);
    GmItemArtInstall(&kArt);
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    FrFrameRecordCreate(nullptr, 0, 0, Host, 0, nullptr);
    g_host = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, Host, 0, nullptr);
    FrFrameSetRect(g_host, {0, 0}, {1280, 1024});
    // Runs at process exit, since the frame system is shared by all inputs. The frames go first,
    // then the handles whose release was deferred, then messaging.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Yields 0 to 13: no item, the twelve real ids, and one id past the table.
u32 AnyItem(FuzzReader& r) { return r.Byte() % (kItems + 2); }

// The number of bytes used varies, because the second read for type and for colours depends on the
// first. Adding or reordering reads changes what stored inputs mean.
void RandomItem(FuzzReader& r, Item* it) {
    it->held = r.Byte() % 6 != 0;
    it->type = r.Byte() % 3 ? 10 : r.Byte() % 40;
    // The shift binds tighter than the or, so the extra byte can only set bit 29 (0x20000000), the
    // flag that makes an item's own colours count for the warning.
    it->flags = r.Word() | (r.Byte() & 1u) << 29;
    // Colours of up to eight nibbles, ids 14 and 15 among them.
    it->colours = r.Byte() % 3 ? r.Byte() % 14 : r.Word();
    it->quantity = r.Byte() % 4;
    it->dyeable = r.Byte() & 1;
}

}  // namespace

// With constant bytes a step repeats itself: 1 picks child 1 and case 1, 5 picks child 5 and case
// 5.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string(300, '\x01'));
    seeds->push_back(std::string(400, '\x05'));
    std::string s(120, '\x02');
    for (u32 op = 0; op < 10; ++op)
        s += std::string(1, char(op)) + "\x01\x02\x03\x00\x04\x09\x31\x05";
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // Filled before the window is created, so creation already reads this input's items.
    for (u32 i = 1; i <= kItems; ++i)
        RandomItem(r, &g_items[i]);
    g_flags = r.Byte();
    const GmDyeParam param{AnyItem(r), AnyItem(r)};
    const FrHandle w = FrFrameCreate(g_host, 0, 2, GmDyeProc, FrParam(&param), nullptr);
    if (w && FrFrameIsValid(w))
        FrFrameSetRect(w, {100, 100}, {400, 600});
    // Validity is tested again before each step because Apply and Cancel destroy the window.
    for (u32 steps = 0; r.More() && steps < 300 && w && FrFrameIsValid(w); ++steps) {
        const u32 child = r.Byte() % 8;
        const FrHandle target = FrFrameGetChild(w, child);
        switch (r.Byte() % 10) {
        case 0:
        case 1: {
            if (!target)
                break;
            u32 item = AnyItem(r);
            i32 answer = 0;
            FrDragMsg d{};
            d.parameter = r.Byte() % 8;
            // One payload in eight is null; otherwise it points at the local item, which outlives
            // both sends.
            d.payload = r.Byte() % 8 ? &item : nullptr;
            d.result = reinterpret_cast<intptr_t>(&answer);
            FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
            // An accepted query is followed by the drop, and so is one refused query in four. The
            // target is checked again since the query may have destroyed it.
            if ((answer || r.Byte() % 4 == 0) && FrFrameIsValid(target))
                FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP, FrParam(&d), 0);
            break;
        }
        case 2: {
            // The item id is the second word. The table row stays as it is, so a removed item can
            // still be reported as held.
            u32 words[2] = {r.Byte(), AnyItem(r)};
            FrMsgBroadcast(GM_DYE_EVENT_REMOVED, r.Byte() % 10 ? FrParam(words) : 0, 0);
            break;
        }
        case 3:
            // Presses on the slots (the preview's own turn the camera).
            if (target && child >= GM_DYE_SLOT_FIRST && child < GM_DYE_PREVIEW) {
                const FrMouseMsg press{r.Byte() % 3, 0, 10, 10, 1, 1, 0};
                FrMsgSendTop(FrHandleToRecord(target), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
            }
            break;
        case 4:
            if (target)
                FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DRAG_OVER, r.Byte() & 1, 0);
            break;
        case 5:
            if (target && child >= GM_DYE_SLOT_FIRST && child <= GM_DYE_PREVIEW)
                FrFrameSend(target, child == GM_DYE_PREVIEW ? GM_DYE_PREVIEW_MSG_MIX : GM_DYE_SLOT_MSG_EMPTY,
                            r.Half(), 0);  // the window's mixes keep four nibbles
            break;
        case 6:
            // Apply is pressed only while it is offered.
            if (target && child <= GM_DYE_CANCEL && FrFrameIsShown(target) && r.Byte() % 4 == 0)
                FrFrameSend(target, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        case 7:
            // The row changes without a message to the window. The index stays within 1 to 12,
            // keeping entry 0 zero.
            RandomItem(r, &g_items[1 + r.Byte() % kItems]);
            break;
        case 8:
            if (FrGetDragSource())
                FrCancelDrag();
            break;
        default:
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    // A press on a slot can leave a drag running when the input ends; it is cancelled while its
    // source still exists, so it cannot reach the next input.
    if (FrGetDragSource())
        FrCancelDrag();
    if (w && FrFrameIsValid(w))
        FrFrameDestroy(w);
    FrContentTick(0);
    return 0;
}
