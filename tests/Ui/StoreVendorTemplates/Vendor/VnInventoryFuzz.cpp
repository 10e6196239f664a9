// A live vendor inventory pane fed item and bag events of any inventory,
// bag index, item and flag, button clicks and entry clicks: nothing may
// crash or assert, and after each step the selection is none or an enabled
// entry of a shown group.
#include <string>
#include <vector>

#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"

namespace {

using loginfuzz::Reader;

const UiLoginOps kVnInvLoginQuiet = loginfuzz::QuietOps();
constexpr u32 kVnInvInventory = 5;

// Items 1-31: type item % 7 (6 never listed), disabled while their bit of
// the mask is set; bags hold what the events put there last.
u32 s_disabled = 0;
// The container item of each bag, 0 when there is none. The bag events in the main loop keep it in
// step with what the pane is told.
u32 s_bagItem[5] = {};
u32 s_flags[128] = {};
u32 s_selected = 0;
// Kept apart from s_selected, which is 0 when nothing is selected and means nothing while this is
// false.
bool s_hasSelection = false;

// Answers are computed from the item number, so they stay the same through a run. Equipment slots
// 0-8 hold items 1-9, and those items also sit in a bag: item 7 is in slot 6 and in bag 2. One
// item can thus be in two groups at once.
const VnInventoryOps kVnInvFuzzOps = {
    [] { return kVnInvInventory; },
    [](u32 bag) { return bag < 5 ? s_bagItem[bag] : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        // The remainder by 5 spreads the items: bag 1 gets 1, 6, 11, 16, 21, 26 and 31. Any bag
        // index of 5 or more gets none.
        for (u32 i = 1; i < 32; ++i)
            if (i % 5 == bag)
                ids->Push(i);
    },
    [](u32 slot) { return slot < 9 ? slot + 1 : 0u; },
    [](u32 item) { return item && item < 32 ? item % 7 : 0xFFFFFFFFu; },
    [](u32 item) { return TextEncodeId(TextId(2000 + item)); },
    [](u32 index) { return index < 128 ? s_flags[index] : 0u; },
    [](u32 index, u32 value) {
        // Indexes past the table are ignored here and read back as 0 above, so no preference index
        // can reach outside the array.
        if (index < 128)
            s_flags[index] = value;
    },
};
const VnItemOps kVnInvFuzzItems = {
    [](u32 item) { return item && item < 32 ? 1u : 0u; },
    [](u32 item) { return item & 1; },
    [](u32) { return 0u; },
    [](u32 item) { return item % 10; },
    [](u32) { return 0u; },
    [](u32, u32, u32, const TextWord** name, const TextWord** detail) {
        *name = TextEncodeId(10);
        *detail = TextEncodeId(11);
    },
    [](FrHandle, u32) {},
    VnItemIconStandInProc,
};

// The item is compared with 32 before the shift, because shifting a 32-bit value by 32 or more is
// undefined.
u32 VnInvFuzzFilter(u32 item, FrParam) { return item < 32 && (s_disabled >> item & 1) ? 1u : 0u; }

// The owner: keeps what the pane last said of its selection.
u32 VnInvOwnerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n && n->code == VN_INVENTORY_SELECTION) {
            // A null first parameter means that nothing is selected. Otherwise it points to the
            // item number, which is copied here and now, since the pointer is only good for the
            // notification.
            s_hasSelection = n->first != 0;
            s_selected = n->first ? *reinterpret_cast<const u32*>(n->first) : 0;
        }
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// With a selection held, one group has to have its list shown, its button checked and the item's
// entry shown. One such group is enough, because an item can be both equipped and in a bag. The
// filter is not asked: the main loop may flip it without telling the pane.
bool VnInvSelectionSound(FrHandle pane) {
    if (!s_hasSelection)
        return true;
    const FrHandle view = FrFrameGetChild(pane, VN_INVENTORY_LIST);
    const FrHandle outer = view ? CtlViewGetContent(view) : 0;
    const FrHandle bags = FrFrameGetChild(pane, VN_INVENTORY_BAGS);
    // A selection with no list or no bag buttons to hold it counts as a failure.
    if (!outer || !bags)
        return false;
    for (const u32 slot : VN_SLOT_ORDER) {
        const u32 id = VnInventoryListId(slot, 7);
        const FrHandle list = CtlFrameListGetItem(outer, id);
        if (list && CtlFrameListIsItemShown(outer, id) && FrFrameSend(bags, VN_BAGS_IS_CHECKED, slot, 0) &&
            CtlFrameListGetItem(list, s_selected) && CtlFrameListIsItemShown(list, s_selected))
            return true;
    }
    return false;
}

// Input bytes pick an event by index, modulo the length, so reordering or extending the list
// changes what saved inputs do.
constexpr u32 kVnInvEvents[] = {ITCLI_EVENT_ITEM_PUT,     ITCLI_EVENT_ITEM_REMOVED, ITCLI_EVENT_EQUIPPED,
                                ITCLI_EVENT_UNEQUIPPED,   ITCLI_EVENT_ITEM_CHANGED, ITCLI_EVENT_BAG_ATTACHED,
                                ITCLI_EVENT_BAG_DETACHED};

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // An item put in bag 1, bag 3 attached, a click on bag 0's button, an
    // item disabled, the selection's entry clicked.
    std::string s;
    // The length is given explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    s += std::string("\x00\x00\x00\x0b\x01", 5);
    s += std::string("\x00\x05\x00\x03\x03", 5);
    s += std::string("\x01\x01", 2);
    s += std::string("\x02\x0b", 2);
    s += std::string("\x03\x01\x0b", 3);
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fakes are installed once for the process, while the frames are built anew for each
    // input.
    static bool once = [] {
        loginfuzz::Start(&kVnInvLoginQuiet);
        VnInventorySetOps(&kVnInvFuzzOps);
        VnItemSetOps(&kVnInvFuzzItems);
        return true;
    }();
    (void)once;
    Reader r{data, size};
    // All state is reset so that an input gives the same result whichever inputs ran before it.
    // This comes before the pane is created, since its fill already reports a selection and asks
    // for bags. Bag 3 starts without a container, the others with 40, 41, 42 and 44.
    s_disabled = 0;
    for (u32& f : s_flags)
        f = 0;
    s_hasSelection = false;
    s_selected = 0;
    for (u32 b = 0; b < 5; ++b)
        s_bagItem[b] = b == 3 ? 0 : 40 + b;
    const FrHandle owner = FrFrameCreate(0, 0, 72, VnInvOwnerProc, 0, nullptr);
    if (!owner)
        return 0;
    const VnPlayerInventoryParam param{r.Byte() & VN_BAGS_EQUIPMENT_CHECKED, VnInvFuzzFilter, 0, nullptr};
    const FrHandle pane = FrFrameCreate(owner, 0, 0, VnPlayerInventoryProc, reinterpret_cast<FrParam>(&param), nullptr);
    // The step limit bounds the time spent on long inputs, and the validity check ends the run if
    // a step destroyed the pane.
    for (u32 steps = 0; pane && r.More() && steps < 64 && FrFrameIsValid(pane); ++steps) {
        switch (r.Byte() % 4) {
        case 0: {
            // Any inventory (mostly this one), bag index 0-255, item 0-31.
            const u32 id = kVnInvEvents[r.Byte() % std::size(kVnInvEvents)];
            // An odd byte picks the pane's own inventory; an even one is followed by another byte
            // giving any inventory, so the two forms use different amounts of input.
            const u32 inventory = r.Byte() & 1 ? kVnInvInventory : r.Byte();
            const u32 item = r.Byte() % 32;
            const u32 slot = r.Byte();
            u32 record[4] = {inventory, item, slot, 0};
            // This event carries the item in the first word, where the others carry the inventory.
            if (id == ITCLI_EVENT_ITEM_CHANGED)
                record[0] = item;
            if (id == ITCLI_EVENT_BAG_ATTACHED || id == ITCLI_EVENT_BAG_DETACHED) {
                // Odd bytes are used as they are, reaching far out of range up to 255; even ones
                // fold to 0, 2 or 4. So 8 becomes bag 2, 3 stays bag 3 and 9 stays 9.
                record[1] = slot % 2 ? slot : slot % 6;
                // The fake is updated before the event is sent, because the buttons may look the
                // container up while handling it. Events of other inventories or bags must not
                // change it.
                if (inventory == kVnInvInventory && record[1] < 5)
                    s_bagItem[record[1]] = id == ITCLI_EVENT_BAG_ATTACHED ? 40 + record[1] : 0;
            }
            // Bag events go to the button strip, item events to the pane itself.
            const FrHandle to = id == ITCLI_EVENT_BAG_ATTACHED || id == ITCLI_EVENT_BAG_DETACHED
                                    ? FrFrameGetChild(pane, VN_INVENTORY_BAGS)
                                    : pane;
            if (to)
                FrMsgSendTop(FrHandleToRecord(to), id, reinterpret_cast<FrParam>(record), 0);
            break;
        }
        case 1: {
            const u32 slot = VN_SLOT_ORDER[r.Byte() % VN_SLOT_COUNT];
            const FrHandle bags = FrFrameGetChild(pane, VN_INVENTORY_BAGS);
            if (const FrHandle b = bags ? FrFrameGetChild(bags, slot) : 0)
                FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        }
        case 2:
            // The filter's answer changes; the pane hears of it or not.
            s_disabled ^= 1u << (r.Byte() % 32);
            break;
        default: {
            // A click or double click on an entry of a slot's list.
            const u32 slot = VN_SLOT_ORDER[r.Byte() % VN_SLOT_COUNT];
            const u32 item = r.Byte() % 32;
            const u32 code = 7 + r.Byte() % 2;
            const FrHandle view = FrFrameGetChild(pane, VN_INVENTORY_LIST);
            const FrHandle outer = view ? CtlViewGetContent(view) : 0;
            const FrHandle list = outer ? CtlFrameListGetItem(outer, VnInventoryListId(slot, 7)) : 0;
            // Many item numbers are not in the chosen list; those steps do nothing.
            if (const FrHandle entry = list ? CtlFrameListGetItem(list, item) : 0)
                FrFrameNotifyParent(entry, code, 0, 0);
            break;
        }
        }
        if (FrFrameIsValid(pane))
            FuzzCheck(VnInvSelectionSound(pane));
    }
    // Closes the frames of this input, so that they do not pile up over the runs.
    loginfuzz::Close(owner);
    return 0;
}
