// Inventory slots over a fake item client whose items change under them,
// fed presses, moves and releases that start and end drags, targeted-use
// drags, drop queries and drops of every kind with any payload, the item
// changed and item removed broadcasts with random records (null ones too)
// while drags run, hover timers, class messages, and a parent that may
// destroy a slot on any notification. Nothing may crash or assert.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "Ui/SkillsItems/Items/InvSlot.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

// The array has one entry more than this. Entry 0 stays zero and answers for ids out of range.
constexpr u32 kItems = 6;  // ids 1..6
// What the fake client answers about one item. RandomItem can rewrite it between two steps, so a
// slot cannot count on getting the same answer twice.
struct Item {
    u32 held, type, flags, value16, equippable, mask, equipSlot, inUse, classValue, target, kit, dyeable, fits;
};
Item g_items[kItems + 1] = {};
FrHandle g_parent = 0;
// Zero turns this off. Otherwise it is a code from 6 to 12, drawn once per input.
u32 g_destroyOn = 0;  // a notification code on which the parent destroys its child

const Item& It(u32 id) { return g_items[id <= kItems ? id : 0]; }

// Serves both the root and the parent of the slots. Destroying the sender inside its own
// notification means the slot's procedure returns to a frame that is already gone, and it must not
// touch its state after that.
u32 Parent(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    if (m->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (g_destroyOn && n->code == g_destroyOn)
            FrFrameDestroy(n->sender);
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}

// Filled by position, in the field order of InvSlotOps. The functions that answer 1 or do nothing
// leave g_items alone, so a drop never changes an item here; the steps of the fuzz loop do.
const InvSlotOps kFake = {
    [](u32 item) { return item && item <= kItems ? g_items[item].held : 0u; },
    [](u32 item) { return It(item).type; },
    [](u32 item) { return It(item).flags; },
    [](u32 item) { return It(item).value16; },
    [](u32 item) { return It(item).equippable; },
    [](u32 item) { return It(item).mask; },
    [](u32 item) { return It(item).equipSlot; },
    [](u32 item, u32* inUse, u32* classValue) {
        *inUse = It(item).inUse;
        *classValue = It(item).classValue;
    },
    [](u32, u32 upgrade) { return It(upgrade).fits; },
    [](u32 item) { return It(item).target; },
    [](u32 item) { return It(item).kit; },
    [](u32 type) { return type % 10; },
    [](u32 item) { return It(item).dyeable; },
    [](u32 item) { return item % 3; },
    [] { return 1u; },
    [](u32, u32, const u32*) { return 1u; },
    [](u32, u32) { return 1u; },
    [](u32, u32, u32) { return 1u; },
    [](u32) {},
    [](u32 item) { return item % 5; },
};

// Gives one of seven titles, 900 to 906, and a null description, so callers also meet an item
// without one.
void Texts(u32 item, const TextWord** title, const TextWord** description) {
    *title = TextEncodeId(900 + item % 7);
    *description = nullptr;
}

// Some answers depend on the id, so different items take different paths: item 3 gets 0 where item
// 4 gets 20, and a zero id gets file 0 instead of 5000.
const GmItemArtOps kArtFake = {
    [](u32 item, u32, u32, u32, const TextWord** t, const TextWord** d) { Texts(item, t, d); },
    [](u32 index, u32, const TextWord** t, const TextWord** d) { Texts(index, t, d); },
    [](u32 index, u32, const TextWord** t, const TextWord** d) { Texts(index, t, d); },
    [](u32 item, u32) { return TextEncodeId(900 + item % 7); },
    [](u32 item) { return item % 4; },
    [](u32 item) { return item % 3 ? 20u : 0u; },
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

// Runs once per process. The text system, both ops tables and the font are in place before the
// first frame is created, and the root comes before the parent of the slots.
void Start() {
    frtest::InstallRecorder();
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // No string files: the texts stay waiting for theirs.
    static FakeFileLayer files;
    // The file layer is passed by address and the file names as pointers, so both objects are
    // static and outlive this function.
    FileSetLayer(&files);
    static const std::u16string none = u"/no-such-strings-file";
    std::vector<const char16_t*> names(40, none.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    TextSetLanguage(0);
    InvSlotInstall(&kFake);
    GmItemArtInstall(&kArtFake);
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    FrFrameRecordCreate(nullptr, 0, 0, Parent, 0, nullptr);
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, Parent, 0, nullptr);
    // The parent covers the whole screen, the same 1280 by 1024 that Ev divides by, so slot
    // positions and mouse positions share one scale.
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    // Registered after the statics above were built, so it runs before their destructors. Frames
    // go first, then the deferred handles, and the message system last.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Draws values with a bias toward chosen ones: type 3 is forced for a quarter of the bytes, 1513
// for about a third, and 16 and 46 for half. About one item in six is not held. A forced value
// uses one byte and a free one two, so a changed byte can shift how the rest of the input is read.
void RandomItem(FuzzReader& r, Item* it) {
    it->held = r.Byte() % 6 != 0;
    it->type = r.Byte() % 4 == 0 ? 3 : r.Byte() % 40;
    it->flags = r.Word();
    it->value16 = r.Byte() % 3 == 0 ? 1513 : r.Byte();
    it->equippable = r.Byte() & 1;
    it->mask = r.Word() & 0x1FF;
    it->equipSlot = r.Byte() % 10;
    it->inUse = r.Byte() % 2 ? 16 : r.Byte() % 17;
    it->classValue = r.Byte() % 3;
    it->target = r.Byte() % 2 ? 46 : r.Byte() % 47;
    it->kit = r.Byte() % 9;
    it->dyeable = r.Byte() & 1;
    it->fits = r.Byte() & 1;
}

// Turns pixels into fractions of the screen, so x = 640 becomes 0.5. The held mask is the state
// after the event: a press sets its bit before calling this and a release clears it.
FrMouseEvent Ev(u32 button, u32 flags, float x, float y, u32 held) {
    return FrMouseEvent{button, flags, x / 1280.0f, y / 1024.0f, held, 0};
}

}  // namespace

// Starting inputs for the fuzzer: two runs of a single byte, and one that adds groups headed by
// the numbers 0 to 13, the range of the step switch.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string(200, '\x01'));
    seeds->push_back(std::string(300, '\x07'));
    std::string s(120, '\x03');
    for (u32 op = 0; op < 14; ++op)
        s += std::string(1, char(op)) + "\x01\x02\x20\x00\xff\x09\x31\x05";
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The frame system stays up from one input to the next; items and slots are made anew.
    // Whatever an input leaves running would leak into the next, hence the cleanup at the end.
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    for (u32 i = 1; i <= kItems; ++i)
        RandomItem(r, &g_items[i]);
    // One input in four has a parent that destroys. For example, a second byte of 9 gives 6 + 9 %
    // 7 = 8.
    g_destroyOn = r.Byte() % 4 == 0 ? 6 + r.Byte() % 7 : 0u;
    // Four inventory slots, then two element slots.
    constexpr u32 kSlots = 6, kItemSlots = 4;
    FrHandle slots[kSlots];
    for (u32 i = 0; i < kSlots; ++i) {
        if (i >= kItemSlots) {
            slots[i] = FrFrameCreate(g_parent, 0, 10 + i, InvElementSlotProc, r.Byte() % INV_ELEMENT_PICTURES, nullptr);
            // Widths run from 0 to 89 at a spacing of 60, so an element slot may be empty or
            // overlap its neighbour.
            FrFrameSetRect(slots[i], {60.0f * i, 0}, {float(r.Byte() % 90), 16});
            FrFrameSend(slots[i], INV_ELEMENT_MSG_ITEM, r.Byte() % 8, 0);
            continue;
        }
        slots[i] = FrFrameCreate(g_parent, 0, 10 + i, InvSlotProc, 0, nullptr);
        FrFrameSetRect(slots[i], {60.0f * i, 0}, {52, 64});
        FrFrameSend(slots[i], INV_SLOT_MSG_STATE, r.Word(), 0);
        // Ids run from 0 to 7, which includes no item and one id the client does not know.
        FrFrameSend(slots[i], INV_SLOT_MSG_ITEM, r.Byte() % 8, 0);
    }
    u32 held = 0;
    // Stops when the bytes run out, or after 300 steps so that a long input stays bounded.
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        // Handles are kept after a slot dies, so steps that address a slot directly check live
        // first. Mouse events go by position and need no check.
        const FrHandle slot = slots[r.Byte() % kSlots];
        const bool live = FrFrameIsValid(slot) != 0;
        // x reaches 255, which covers the inventory slots, the gaps between them and the start of
        // the first element slot.
        const float x = float(r.Byte()), y = float(r.Byte() % 80);
        switch (r.Byte() % 14) {
        case 0: {
            // Rectangles are brought up to date before the press, so the event is matched against
            // the current layout.
            FrRectRelayoutPass();
            const u32 button = r.Byte() % 3;
            held |= 1u << button;
            FrMouseEvent e = Ev(button, r.Byte() & 1, x, y, held);
            FrOnMouseDown(&e);
            break;
        }
        case 1: {
            FrRectRelayoutPass();
            FrMouseEvent e = Ev(5, 0, x, y, held);
            FrOnMouseMove(&e);
            break;
        }
        case 2: {
            // The button may not be down at all, so slots also get releases without a press.
            const u32 button = r.Byte() % 3;
            held &= ~(1u << button);
            FrMouseEvent e = Ev(button, 0, x, y, held);
            FrOnMouseUp(&e);
            break;
        }
        case 3: {
            const u32 item = r.Byte() % (kItems + 2);
            FrMsgBroadcast(UI_ICON_ITEM_CHANGED, item, 0);
            break;
        }
        case 4: {
            const u32 record[4] = {r.Word(), r.Byte() % 2 ? r.Byte() % (kItems + 2) : r.Word(), r.Word(), r.Word()};
            // In about a third of these the item really goes before the broadcast; otherwise the
            // message names an item that may still be held. Wild ids land on entry 0, whose held
            // is already 0.
            if (r.Byte() % 3 == 0)
                g_items[record[1] <= kItems ? record[1] : 0].held = 0;
            FrMsgBroadcast(0x100000EE, r.Byte() % 8 ? FrParam(record) : 0, 0);
            break;
        }
        case 5:
            // A targeted-use drag is started just when none is running, and on inventory slots
            // alone.
            if (live && !FrGetDragSource() && FrFrameHasProc(slot, InvSlotProc)) {
                const InvSlotUseDrag use{11 + r.Byte() % 5u, nullptr};
                FrFrameSend(slot, INV_SLOT_MSG_USE_DRAG, FrParam(&use), 0);
            }
            break;
        case 6:
            if (live && FrFrameHasProc(slot, InvSlotProc)) {
                u32 item = r.Byte() % (kItems + 2);
                i32 answer = 0;
                FrDragMsg d{};
                d.parameter = r.Byte() % 17;
                d.payload = r.Byte() % 8 ? &item : nullptr;
                d.result = reinterpret_cast<intptr_t>(&answer);
                d.modifiers = r.Byte();
                FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
                // The query may have made the parent destroy the slot, so it is checked again
                // before the drop.
                if (r.Byte() % 2 && FrFrameIsValid(slot)) {
                    // For about a third of the drops the answer is replaced by a number from 0 to
                    // 13, so the drop cannot rely on the slot having given that answer itself.
                    answer = r.Byte() % 3 ? answer : i32(r.Byte() % 14);
                    FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DROP, FrParam(&d), 0);
                }
            }
            break;
        case 7:
            if (live && FrFrameHasProc(slot, InvSlotProc))
                FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DRAG_OVER, r.Byte() & 1, 0);
            break;
        case 8:
            FrTimerTickAll(0.25f * float(r.Byte() % 4));
            break;
        case 9:
            if (live && FrFrameHasProc(slot, InvElementSlotProc)) {
                // Picks one of three consecutive message ids. The material is kept below
                // INV_ELEMENT_PICTURES, as it is at creation, while the other two take a raw byte.
                const u32 id = INV_ELEMENT_MSG_MATERIAL + r.Byte() % 3;
                FrFrameSend(slot, id, id == INV_ELEMENT_MSG_MATERIAL ? r.Byte() % INV_ELEMENT_PICTURES : r.Byte(), 0);
            } else if (live) {
                static const u32 kMsgs[] = {INV_SLOT_MSG_KIND, INV_SLOT_MSG_ACCEPT, INV_SLOT_MSG_STATE,
                                            INV_SLOT_MSG_KEY, INV_SLOT_MSG_ITEM, INV_SLOT_MSG_UNAVAILABLE};
                const u32 id = kMsgs[r.Byte() % 6];
                FrFrameSend(slot, id, id == INV_SLOT_MSG_KIND ? r.Byte() % 20 : r.Word(), 0);
            }
            break;
        case 10:
            // Changes an item without telling the slots, which go on showing the old one until a
            // later message makes them look again.
            RandomItem(r, &g_items[1 + r.Byte() % kItems]);
            break;
        case 11:
            // One in four, so that the slots are not used up early in the input. The slot may be
            // the source of a running drag.
            if (live && r.Byte() % 4 == 0)
                FrFrameDestroy(slot);
            break;
        case 12:
            if (FrGetDragSource())
                FrCancelDrag();
            break;
        default:
            // Kind 13 is the one that arrives here: layout and content are brought up to date
            // between the other steps.
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    // The drag ends while its slots still exist, and before the buttons are released, so those
    // releases cannot drop anything.
    if (FrGetDragSource())
        FrCancelDrag();
    for (u32 button = 0; button < 3; ++button)
        if (held & (1u << button)) {
            // Buttons go up one at a time with a shrinking mask: 5 becomes 4, then 0.
            held &= ~(1u << button);
            FrMouseEvent e = Ev(button, 0, 0, 0, held);
            FrOnMouseUp(&e);
        }
    // Some of these handles may already be dead, destroyed by a step or by the parent.
    for (FrHandle f : slots)
        FrFrameDestroy(f);
    FrContentTick(0);
    return 0;
}
