// An inventory window with its bag bar and open bags over fake bag and item
// tables that change under them, fed the item client's bag and bar
// broadcasts (attached, compacted, swapped, detached, resized, put, removed,
// offered, withdrawn, changed) with random bag indexes, items and places
// within the item client's bounds (and null records), clicks and hovers from
// the bar, keys, class messages, drops on bag places and the trash, and
// content passes. Nothing may crash or assert.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "Ui/SkillsItems/Items/InvBars.h"
#include "Ui/SkillsItems/Items/InvSlot.h"
#include "Ui/SkillsItems/Items/InvWindow.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

// Id 0 means no item, and AnyItem also draws 13, an id that has no entry.
constexpr u32 kItems = 12;      // ids 1..12
constexpr u32 kBagSlots = 16;   // the item client's bag indexes
constexpr u32 kMaxPlaces = 45;
// One row of the item table that the slot, bag and art fakes all read, so the three agree about an
// item at any moment.
struct Item {
    u32 held, type, flags, quantity, inUse, classValue, equipSlot, kit;
};
// Row 0 is never filled and stays zero; It() falls back on it for ids out of range.
Item g_items[kItems + 1] = {};
// The contents of a bag and the item that is the bag itself are kept apart, so a step can change
// one and leave the other, for example a bag without an item that still has contents.
std::vector<u32> g_bags[kBagSlots];
u32 g_bagIds[kBagSlots] = {};
u32 g_pinned = 0, g_pref = 0;
FrHandle g_host = 0;

const Item& It(u32 id) { return g_items[id <= kItems ? id : 0]; }
// Id 0 and ids past the table are not held, whatever the rows say.
bool Held(u32 id) { return id && id <= kItems && g_items[id].held; }

// Serves both the root frame and the host frame. It answers the window's question about the pin by
// writing g_pinned through the pointer in the notification, and swallows the window's other
// notifications.
u32 Host(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    if (m->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (n->code == INV_WINDOW_ASK_PIN && n->first)
            *reinterpret_cast<u32*>(n->first) = g_pinned;
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}

// Spreads the items over seven text ids, 900 to 906, and gives none a description.
void Texts(u32 item, const TextWord** title, const TextWord** description) {
    *title = TextEncodeId(900 + item % 7);
    *description = nullptr;
}

// Matched to GmItemArtOps by position. Pictures are a plain coloured texture from the recorder, so
// no art file is needed.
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

// Starts from the default table, so an entry not replaced here keeps its default; BagOps starts
// from zero instead, where an entry left out is null.
InvSlotOps SlotOps() {
    InvSlotOps o = InvSlotDefaults();
    o.itemExists = [](u32 item) { return Held(item) ? 1u : 0u; };
    o.itemType = [](u32 item) { return It(item).type; };
    o.itemFlags = [](u32 item) { return It(item).flags; };
    o.itemValue16 = [](u32) { return 0u; };
    // Several answers are cut from the same random flags word, so one draw sets them together: a
    // word of 3 makes an item equippable and protected but not marked.
    o.itemEquippable = [](u32 item) { return It(item).flags & 1; };
    o.itemSlotMask = [](u32 item) { return It(item).flags & 0x1FF; };
    o.itemEquipSlot = [](u32 item) { return It(item).equipSlot; };
    o.bagValues = [](u32 item, u32* inUse, u32* classValue) {
        *inUse = It(item).inUse;
        *classValue = It(item).classValue;
    };
    o.upgradeFits = [](u32, u32) { return 1u; };
    o.upgradeTargetType = [](u32) { return 46u; };
    o.kitKind = [](u32 item) { return It(item).kit; };
    o.typeSlot = [](u32 type) { return type % 10; };
    o.dyeable = [](u32) { return 1u; };
    o.ownerInventory = [](u32) { return 1u; };
    o.playerSex = [] { return 0u; };
    o.useItemsOn = [](u32, u32, const u32*) { return 1u; };
    o.useKitOn = [](u32, u32) { return 1u; };
    o.salvage = [](u32, u32, u32) { return 1u; };
    o.playSound = [](u32) {};
    o.itemQuantity = [](u32 item) { return It(item).quantity; };
    return o;
}

InvBagOps BagOps() {
    InvBagOps o{};
    o.bagItems = [](u32 bag, TArray<u32>* ids) -> u32 {
        // The list is emptied first, so an index past the table gives a count of 0 and no
        // leftovers from the caller's array.
        ids->SetCount(0);
        if (bag < kBagSlots)
            for (u32 id : g_bags[bag])
                ids->Push(id);
        return ids->Count();
    };
    o.bagItemId = [](u32 bag) { return bag < kBagSlots ? g_bagIds[bag] : 0u; };
    o.itemExists = [](u32 item) { return Held(item) ? 1u : 0u; };
    o.itemType = [](u32 item) { return It(item).type; };
    o.itemFlags = [](u32 item) { return It(item).flags; };
    o.itemProtected = [](u32 item) { return It(item).flags & 2; };
    o.itemMark = [](u32 item) { return It(item).flags & 4; };
    o.itemQuantity = [](u32 item) { return It(item).quantity; };
    o.itemEquippable = [](u32 item) { return It(item).flags & 1; };
    o.dyeAdjust = [](u32 item, float out[5]) -> u32 {
        for (int i = 0; i < 5; ++i)
            out[i] = 1.0f;
        return item & 1;
    };
    o.kitKind = [](u32 item) { return It(item).kit; };
    // Whether an item is offered hangs on its id alone, odd ids being offered, so the offered and
    // withdrawn broadcasts do not change this answer.
    o.offered = [](u32 item) { return item & 1; };
    o.itemName = [](u32 item) { return TextEncodeId(900 + item % 7); };
    o.playerAgent = [] { return 5u; };
    // This and the other actions report success but leave the tables as they are. The bags change
    // only through the steps of the fuzz loop, so the window must cope with a request that is
    // never followed by its effect.
    o.confirmUse = [](u32) { return 1u; };
    o.equipBag = [](u32) { return 1u; };
    o.placePage = [](u32, u32, u32, u32) { return 1u; };
    o.useItem = [](u32) { return 1u; };
    o.playSound = [](u32) {};
    o.bagValues = [](u32 item, u32* inUse, u32* classValue) {
        *inUse = It(item).inUse;
        *classValue = It(item).classValue;
    };
    o.itemEquipSlot = [](u32 item) { return It(item).equipSlot; };
    o.storeBagItem = [](u32, u32, u32) { return 1u; };
    o.moveBag = [](u32, u32) { return 1u; };
    o.equipBagAt = [](u32, u32) { return 1u; };
    o.unequipToBag = [](u32, u32) {};
    o.destroyItem = [](u32) { return 1u; };
    return o;
}

// A single value stands for any preference index, so whatever the window writes last is what it
// reads next.
const InvWindowOps kWindow = {
    [](u32) { return g_pref; },
    [](u32, u32 value) { g_pref = value; },
    [] { return 5u; },
    [](u32) -> const TextWord* { return nullptr; },
};

// Sets up once what all inputs share: recorder, texts, fake tables, screen, a font and the frames
// above the window. The tables go in before any window exists that could call them.
void Start() {
    frtest::InstallRecorder();
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // No string files: the texts stay waiting for theirs.
    static FakeFileLayer files;
    FileSetLayer(&files);
    static const std::u16string none = u"/no-such-strings-file";
    std::vector<const char16_t*> names(40, none.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    TextSetLanguage(0);
    // The tables are installed by address and must outlive this function, hence static.
    static const InvSlotOps slot = SlotOps();
    static const InvBagOps bag = BagOps();
    InvSlotInstall(&slot);
    InvBagInstall(&bag);
    InvWindowInstall(&kWindow);
    GmItemArtInstall(&kArt);
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    // The root comes first, since the host frame is created beneath it and each input's window
    // beneath the host.
    FrFrameRecordCreate(nullptr, 0, 0, Host, 0, nullptr);
    g_host = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, Host, 0, nullptr);
    FrFrameSetRect(g_host, {0, 0}, {1280, 1024});
    // Runs once at process end: the frames go first, then the handles whose release was put off,
    // and the message system last.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Draws 0 to 13: no item, one of the twelve, or one id past the table.
u32 AnyItem(FuzzReader& r) { return r.Byte() % (kItems + 2); }

// The draws lean towards the cases that matter to bags. Type 3 comes up in a third of them and
// again by chance, and an odd byte sets inUse to 16 outright. The number of bytes used differs
// from item to item, so one changed byte can shift all that follows.
void RandomItem(FuzzReader& r, Item* it) {
    it->held = r.Byte() % 6 != 0;
    it->type = r.Byte() % 3 == 0 ? 3 : r.Byte() % 45;
    it->flags = r.Word();
    it->quantity = r.Byte();
    it->inUse = r.Byte() % 2 ? 16 : r.Byte() % 17;
    it->classValue = r.Byte() % 3 ? 0 : r.Byte() % 4;
    it->equipSlot = r.Byte() % 10;
    it->kit = r.Byte() % 9;
}

// Gives a bag 0 to 45 places, about two thirds of them empty. Nothing keeps an id from turning up
// in several places or bags, or from naming an item that is not held.
void RandomBag(FuzzReader& r, u32 bag) {
    g_bags[bag].assign(r.Byte() % (kMaxPlaces + 1), 0);
    for (u32& id : g_bags[bag])
        id = r.Byte() % 3 ? 0 : AnyItem(r);
    g_bagIds[bag] = r.Byte() % 4 ? AnyItem(r) : 0;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // With one repeated byte each draw is the same while the input lasts: 1 picks step 1, the
    // compacted broadcast, again and again.
    seeds->push_back(std::string(300, '\x01'));
    // A repeated 5 picks step 5 with an odd byte after it, so item 5 is put in bag 5 at place 5
    // each time.
    seeds->push_back(std::string(400, '\x05'));
    std::string s(200, '\x02');
    for (u32 op = 0; op < 16; ++op)
        s += std::string(1, char(op)) + "\x01\x02\x03\x00\x04\x09\x31\x05";
    seeds->push_back(s);
}

// Runs one input: fills the tables, opens a window, plays the steps and destroys it. The frame
// system stays up between inputs, while tables, pin and preference are drawn anew, so an input
// does not depend on the tables of the one before.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // Items and bags are filled before the window is created, because it may read them while
    // opening.
    for (u32 i = 1; i <= kItems; ++i)
        RandomItem(r, &g_items[i]);
    for (u32 b = 0; b < kBagSlots; ++b)
        RandomBag(r, b);
    g_pinned = r.Byte() & 1;
    g_pref = r.Byte() % 7;
    const FrHandle window = FrFrameCreate(g_host, 0, 2, InvWindowProc, 0, nullptr);
    if (FrFrameIsValid(window))
        FrFrameSetRect(window, {100, 50}, {260, 900});
    // Ends when the input is used up, after 300 steps to bound the time, or when a step has closed
    // the window.
    for (u32 steps = 0; r.More() && steps < 300 && FrFrameIsValid(window); ++steps) {
        // Draws 0 to 17, two past the last bag. The record carries the index as drawn, so each
        // write to the tables below checks it first.
        const u32 bag = r.Byte() % (kBagSlots + 2);
        u32 record[4] = {1, bag, AnyItem(r), r.Byte() % (kMaxPlaces + 3)};
        // A byte divisible by 10 sends the broadcast with a null record.
        const FrParam payload = r.Byte() % 10 ? FrParam(record) : 0;
        switch (r.Byte() % 16) {
        case 0:
            // The table changes before the broadcast, so a window that looks the bag up while
            // handling it finds the new item.
            record[2] = AnyItem(r);
            if (bag < kBagSlots)
                g_bagIds[bag] = record[2];
            FrMsgBroadcast(ITCLI_EVENT_BAG_ATTACHED, payload, 0);
            break;
        case 1: FrMsgBroadcast(ITCLI_EVENT_BAG_COMPACTED, payload, 0); break;
        case 2:
            // Here the third field is the other bag, not an item. The tables are not swapped, so
            // the window is told of a change it cannot find there.
            record[2] = r.Byte() % (kBagSlots + 2);
            FrMsgBroadcast(ITCLI_EVENT_BAG_SLOTS_SWAPPED, payload, 0);
            break;
        case 3:
            // Only the bag's item goes; its contents stay in g_bags.
            if (bag < kBagSlots)
                g_bagIds[bag] = 0;
            FrMsgBroadcast(ITCLI_EVENT_BAG_DETACHED, payload, 0);
            break;
        case 4:
            if (bag < kBagSlots)
                RandomBag(r, bag);
            FrMsgBroadcast(ITCLI_EVENT_BAG_RESIZED, payload, 0);
            break;
        case 5: {
            // These two events carry the item before the bag, unlike the shared record. The bag
            // itself is not changed, so the event may contradict what the table says.
            const u32 put[4] = {1, AnyItem(r), bag, r.Byte() % (kMaxPlaces + 3)};
            const u32 id = r.Byte() & 1 ? u32(ITCLI_EVENT_ITEM_PUT) : u32(ITCLI_EVENT_ITEM_REMOVED);
            FrMsgBroadcast(id, r.Byte() % 10 ? FrParam(put) : 0, 0);
            break;
        }
        case 6: {
            const u32 item = AnyItem(r);
            const u32 ids[3] = {INV_EVENT_OFFERED, INV_EVENT_WITHDRAWN, ITCLI_EVENT_ITEM_CHANGED};
            const u32 id = ids[r.Byte() % 3];
            FrMsgBroadcast(id, r.Byte() % 10 ? FrParam(&item) : 0, 0);
            break;
        }
        case 7:
            // The bar may be absent, and then the step does nothing.
            if (const FrHandle bars = FrFrameGetChild(window, INV_WINDOW_BARS))
                FrFrameNotifyParent(bars, r.Byte() & 1 ? INV_BARS_CLICK : INV_BARS_HOVER, r.Byte() % 6, 0);
            break;
        case 8: {
            const FrKeyEvent e{INV_WINDOW_ACTION_FIRST + r.Byte() % 5, 0, 0};
            FrMsgSendTop(FrHandleToRecord(window), FR_MSG_KEY_DOWN, FrParam(&e), 0);
            break;
        }
        case 9:
            FrFrameSend(window, INV_WINDOW_MSG_PIN + r.Byte() % 4, r.Byte() % 20, 0);
            break;
        case 10: {
            // A drop on a bag place, the trash or a place of the open bag.
            const FrHandle bars = FrFrameGetChild(window, INV_WINDOW_BARS);
            const u32 open = InvWindowOpenBag(window);
            FrHandle target = 0;
            // An odd byte aims at a child of the bar, an even one at a place of the open bag. The
            // place is drawn up to 44 whatever the bag's size, so a target may not exist.
            if (r.Byte() & 1)
                target = bars ? FrFrameGetChild(bars, r.Byte() % 6) : 0;
            else if (open < INV_BARS_PLACES)
                target = InvBagSlot(FrFrameGetChild(window, open), r.Byte() % kMaxPlaces);
            // Leaves the switch, not the loop: without a target the step is over and the next one
            // follows.
            if (!target)
                break;
            u32 item = AnyItem(r);
            i32 answer = 0;
            FrDragMsg d{};
            d.parameter = 1 + r.Byte() % 15;
            const u32 page[2] = {item, r.Byte()};
            // Kind 1 carries a pair of item and a second number, while the other kinds point at a
            // single item id.
            d.payload = d.parameter == 1 ? static_cast<const void*>(page) : &item;
            d.result = reinterpret_cast<intptr_t>(&answer);
            d.modifiers = r.Byte();
            FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
            // The answer to the progress message is needed for a drop, and the target is checked
            // again because handling that message may have destroyed it.
            if (answer && FrFrameIsValid(target))
                FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP, FrParam(&d), 0);
            break;
        }
        case 11:
            // The item changes without a broadcast, so the window may still show the old one when
            // the next step reaches it.
            RandomItem(r, &g_items[1 + r.Byte() % kItems]);
            break;
        case 12: {
            // Answers to the trash's question.
            const FrHandle bars = FrFrameGetChild(window, INV_WINDOW_BARS);
            const FrHandle trash = bars ? FrFrameGetChild(bars, INV_BARS_TRASH) : 0;
            if (const FrHandle box = trash ? FrFrameGetChild(trash, INV_TRASH_BOX) : 0)
                FrFrameNotifyParent(box, 6 + r.Byte() % 6, 0, 0);
            break;
        }
        case 13:
            if (FrGetDragSource())
                FrCancelDrag();
            break;
        case 14:
            // The window is not told; it learns the new value when it next asks Host.
            g_pinned = r.Byte() & 1;
            break;
        default:
            // Layout runs before the content pass, so content is built for the new rectangles.
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    // A drag left over by the steps is ended while its source can still exist, so it does not
    // carry into the next input.
    if (FrGetDragSource())
        FrCancelDrag();
    FrFrameDestroy(window);
    // A last content pass with the window gone, so work still waiting is done within this input.
    FrContentTick(0);
    return 0;
}
