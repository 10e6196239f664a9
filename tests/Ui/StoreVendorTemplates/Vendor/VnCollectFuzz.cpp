// A live collector page or customiser page fed random offers, bag events
// (items entering twice, leaving, changing size), answers, clicks and
// selections in any order: nothing may crash or assert; the collected list
// stays sorted without repeats; a collection hands over exactly the count
// asked, never more of a stack than it holds; one request at a time.
#include <algorithm>
#include <string>
#include <vector>

#include "Client/Char/ChCliText.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCollect.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCustomize.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"

namespace {

using loginfuzz::Reader;

const UiLoginOps kVnCollectLoginQuiet = loginfuzz::QuietOps();

// Items 1-15: their stacks, keys and item flags change with the input.
constexpr u32 kItems = 16;
// Slot 0 is filled from the input like the rest, but Known() turns id 0 away, so the tables below
// do not read it.
u32 s_units[kItems] = {}, s_key[kItems] = {}, s_flags[kItems] = {};
// s_asked is taken from the wanted stack once, when the offer is built. A later step may resize
// that stack; the request is still compared with the count at opening.
u32 s_gold = 0, s_asked = 0, s_price = 0;
// s_pending lasts from a request to the answer for the page's own kind. s_twice and s_bad are set
// inside the merchant callback, stay set for the rest of the input and are checked after the step.
bool s_collect = false, s_pending = false, s_twice = false, s_bad = false;

// The steps pick ids 0-19, so 0 and 16-19 reach the page as items without a record.
bool Known(u32 item) { return item && item < kItems; }

const VnInventoryOps kInventory = {
    [] { return 5u; },
    [](u32 bag) { return bag == 0 ? 90u : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        // The ids are listed whatever their stacks hold, so a stack of zero is still in the bag.
        if (bag == 0)
            for (u32 i = 1; i < kItems; ++i)
                ids->Push(i);
    },
    [](u32) { return 0u; },
    [](u32 item) { return Known(item) ? 0u : 0xFFFFFFFFu; },
    [](u32) { return TextEncodeId(12); },
    [](u32) { return 1u; },
    [](u32, u32) {},
};
const VnItemOps kItemOps = {
    [](u32 item) { return Known(item) ? 1u : 0u; },
    [](u32) { return 1u; },
    [](u32) { return 0u; },
    [](u32) { return 9u; },
    [](u32 item) { return Known(item) ? s_flags[item] & 0xFF : 0u; },
    [](u32, u32, u32, const TextWord** name, const TextWord** detail) {
        *name = TextEncodeId(10);
        *detail = TextEncodeId(11);
    },
    [](FrHandle, u32) {},
    VnItemIconStandInProc,
};
const VnMerchantOps kMerchant = {
    [](u32) { return 0u; },
    [](u32 item) { return Known(item) ? s_flags[item] : 0u; },
    [](u32 item) { return Known(item) ? s_units[item] : 0u; },
    [] { return s_gold; },
    [](u32 kind, u32 goldGiven, u32 count, const u32* items, const u32* counts, u32, u32 taken, const u32* rewards,
       const u32*) {
        // Read before s_pending is set: a request that finds an earlier one unanswered marks
        // s_twice, the first one does not.
        s_twice |= s_pending;
        s_pending = true;
        if (s_collect) {
            // Exactly the count asked, each stack at most what it holds, once.
            u64 sum = 0;
            for (u32 i = 0; i < count; ++i) {
                // The order of the tests matters: a null counts or an unknown id ends the chain
                // before counts[i] or s_units is indexed.
                s_bad |= !counts || !Known(items[i]) || counts[i] == 0 || counts[i] > s_units[items[i]];
                // A stack named twice could pass the limit above with each share, such as 4 and 4
                // out of a stack of 5, so every id must occur once.
                s_bad |= std::count(items, items + count, items[i]) != 1;
                sum += counts ? counts[i] : 0;
            }
            // rewards[0] comes last because it may be read only once taken has proved to be 1.
            s_bad |= kind != VN_SERVICE_COLLECT || goldGiven != 0 || sum != s_asked || taken != 1 || !rewards[0];
        } else {
            s_bad |= kind != VN_SERVICE_CUSTOMIZE || goldGiven != s_price || count != 1 || taken != 0;
        }
    },
    [](u32) {},
};
// Unknown ids and multiples of three have a null name here, so the page also meets a wanted item
// without a text.
const VnCollectOps kCollectOps = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        for (u32 i = 1; i < kItems && *count < capacity; ++i)
            ids[(*count)++] = i;
    },
    [](u32 item) { return Known(item) ? s_flags[item] : 0u; },
    [](u32 item, u32 flagged, u32* key) {
        *key = 0;
        // An item answers for one of the two flagged states, the one its bit 0x40 names. Asked for
        // the other it gives 0 and leaves the key at 0.
        if (!Known(item) || ((s_flags[item] & 0x40) != 0) != (flagged != 0))
            return 0u;
        *key = s_key[item];
        return 1u;
    },
    [](u32 item) { return Known(item) && item % 3 ? TextEncodeId(12) : nullptr; },
};
// The question, kept quiet: the fuzzer answers it itself.
u32 MarpConfirmStandIn(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return FrFrameDefProc(msg, wparam, lparam);
}
// Bits 8, 9 and 7 of s_flags drive these three answers independently, so combinations such as
// customised and customisable at once do occur.
const VnCustomizeOps kCustomizeOps = {
    [](u32 item) { return Known(item) ? (s_flags[item] >> 8) & 1 : 0u; },
    [](u32 item) { return Known(item) ? (s_flags[item] >> 9) & 1 : 0u; },
    [](u32 item) { return Known(item) ? s_flags[item] & 0x80 : 0u; },
    MarpConfirmStandIn,
};

u32 OwnerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) { return FrFrameDefProc(msg, wparam, lparam); }

// A click counts only on a button that exists, is shown and is enabled, as for a player. Without
// this a hidden accept button could send a request the page had ruled out.
void Click(FrHandle page, u32 id) {
    const FrHandle b = FrFrameGetChild(page, id);
    if (b && FrFrameIsShown(b) && FrFrameIsEnabled(b))
        FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
}

// The record goes as a bare pointer to the caller's local words, so it is good for the length of
// this call.
void Send(FrHandle page, u32 id, const void* record) {
    FrMsgSendTop(FrHandleToRecord(page), id, reinterpret_cast<FrParam>(record), 0);
}

}  // namespace

// The seeds spell out the bytes in the order LLVMFuzzerTestOneInput reads them. Adding, dropping
// or moving a read there shifts every later byte, so both must change together.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // The page kind, gold 10000, price 50, then items 0-15: 3 each, key 1
    // for 1-5 (with item flag 0x2000000 by id), customisable for 2-3.
    auto head = [](char kind) {
        std::string s = {kind, 100, 1};
        // The third byte is shifted left by two when read: 0x80 becomes 0x200, the bit
        // kCustomizeOps tests for customisable.
        for (u32 i = 0; i < kItems; ++i)
            s += {char(3), char(i >= 1 && i <= 5 ? 1 : 2), char(i == 2 || i == 3 ? 0x80 : 0)};
        return s;
    };
    // A collector wanting item 1 (3 asked) for rewards 16 or 17: item 2
    // entering twice, 4 leaving, accept, success; then shrinking stacks and
    // accept again.
    std::string collect = head(0) + std::string("\x01\x02\x10\x11\x01", 5);
    // The lengths are given because the bytes include zeros, where a plain C string would end. A
    // step is an op byte, an item byte and then as many bytes as that op reads, so the length has
    // to be recounted after an edit.
    collect += std::string("\x00\x02\x00\x00\x02\x01\x01\x04\x00\x05\x01\x03\x01\x00\x01", 15);
    collect += std::string("\x02\x02\x00\x01\x01\x02\x03\x00\x01\x01\x02\x05\x00\x01\x05\x01", 16);
    seeds->push_back(collect);
    // A customiser: choose item 2, customise, failure; choose 3, customise.
    std::string customize = head(1) + std::string("\x00\x00", 2);
    // The customiser's head is one byte shorter than the collector's: the byte that decides on a
    // description is read for a collector only.
    customize += std::string("\x06\x02\x00\x05\x01\x03\x01\x05\x00\x06\x03\x00\x05\x01", 14);
    seeds->push_back(customize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs for the first input only. The tables stay installed, and later inputs change their
    // answers through the s_ variables.
    static bool once = [] {
        loginfuzz::Start(&kVnCollectLoginQuiet);
        VnInventorySetOps(&kInventory);
        VnItemSetOps(&kItemOps);
        VnMerchantSetOps(&kMerchant);
        VnCollectSetOps(&kCollectOps);
        VnCustomizeSetOps(&kCustomizeOps);
        return true;
    }();
    (void)once;
    Reader r{data, size};
    // These outlive an input, so a request left unanswered by the last one would otherwise count
    // against this one.
    s_pending = s_twice = s_bad = false;
    s_collect = (r.Byte() & 1) == 0;
    s_gold = r.Byte() * 100u;
    s_price = r.Byte() * 50u;
    for (u32 i = 0; i < kItems; ++i) {
        s_units[i] = r.Byte() % 8;
        s_key[i] = r.Byte() % 3;
        // Bits 4-7 of the byte land on bits 6-9: 0x10 gives 0x40 and 0x40 gives 0x100. Odd ids get
        // the customise flag as well.
        s_flags[i] = ((r.Byte() << 2) & 0x3C0) | (i & 1 ? VN_CUSTOMIZE_ITEM_FLAG : 0);
    }
    const u32 wanted = r.Byte() % kItems;  // 0: nothing wanted
    s_asked = Known(wanted) ? s_units[wanted] : 0;
    u32 rewards[6];
    // At most 6, the size of rewards. The ids drawn below include 0 and 16-19, which have no
    // record.
    const u32 rewardCount = r.Byte() % 7;
    for (u32 i = 0; i < rewardCount; ++i)
        rewards[i] = r.Byte() % 20;
    // A collector's record begins with the same four-word header that makes up a customiser's
    // offer, so both pages are given the address of offer.h.
    DialogueAnyEvent offer{};
    if (s_collect)
        offer.text = DialogueTextEvent{{VN_SERVICE_COLLECT, 40, 0, 1}, 1.0f, rewardCount, rewards,
                                       r.Byte() & 1 ? reinterpret_cast<const char16_t*>(TextEncodeId(13)) : nullptr,
                                       wanted, 0};
    else
        offer.h = {VN_SERVICE_CUSTOMIZE, 40, s_price, 1};
    const FrHandle owner = FrFrameCreate(0, 0, 72, OwnerProc, 0, nullptr);
    if (!owner)
        return 0;
    const FrHandle page = FrFrameCreate(owner, 0, 0, s_collect ? VnCollectProc : VnCustomizeProc,
                                        reinterpret_cast<FrParam>(&offer.h), nullptr);
    // A step may close the page, hence the validity test on each round. The cap of 64 bounds the
    // time a long input takes.
    for (u32 steps = 0; page && r.More() && steps < 64 && FrFrameIsValid(page); ++steps) {
        const u32 op = r.Byte() % 9;
        const u32 item = r.Byte() % 20;
        switch (op) {
        case 0:
        case 1: {
            // An item enters or leaves a bag slot, 0-6; it may already be listed.
            const u32 rec[4] = {5, item, r.Byte() % 7, 0};
            Send(page, op == 0 ? ITCLI_EVENT_ITEM_PUT : ITCLI_EVENT_ITEM_REMOVED, rec);
            break;
        }
        case 2: {
            // Its record changes without anyone telling the page first.
            if (Known(item)) {
                s_units[item] = r.Byte() % 8;
                s_key[item] = r.Byte() % 3;
            }
            // Without the bit the page keeps working from what it knew before the stack changed.
            if (r.Byte() & 1) {
                const u32 rec[1] = {item};
                Send(page, ITCLI_EVENT_ITEM_CHANGED, rec);
            }
            break;
        }
        case 3: {
            // An odd item answers the page's own kind, 2 or 4. An even one draws a kind from 0-16,
            // mostly another service's answer, and takes one more byte.
            const u32 rec[2] = {item & 1 ? (s_collect ? 2u : 4u) : r.Byte() % 17, r.Byte() % 21};
            const bool done = r.Byte() & 1;
            Send(page, done ? VN_EVENT_DONE : VN_EVENT_FAILED, rec);
            // Cleared after the send, so a request made while the answer is being handled still
            // counts as a second one.
            if (rec[0] == (s_collect ? 2u : 4u))
                s_pending = false;
            break;
        }
        case 4:
            // This event carries the item itself as its parameter, not a pointer to a record, so
            // Send() does not fit.
            FrMsgSendTop(FrHandleToRecord(page), ITCLI_EVENT_ITEM_LOOK, item, 0);
            break;
        case 5: {
            const u32 ids[] = {s_collect ? u32(VN_COLLECT_ACCEPT) : u32(VN_CUSTOMIZE_BUTTON),
                               s_collect ? u32(VN_COLLECT_EXIT) : u32(VN_CUSTOMIZE_EXIT)};
            // Items 0, 8 and 16 press exit, the other seventeen the accept or customise button.
            Click(page, ids[item % 8 == 0 ? 1 : 0]);
            break;
        }
        case 6:
            if (s_collect) {
                const FrHandle view = FrFrameGetChild(page, VN_COLLECT_LIST);
                const FrHandle list = view ? CtlViewGetContent(view) : 0;
                if (list && item == 0)
                    CtlFrameListClearSelection(list);
                else if (list && CtlFrameListGetItem(list, item))
                    FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, item, 0);
            } else {
                const FrHandle pane = FrFrameGetChild(page, VN_CUSTOMIZE_INVENTORY);
                const FrHandle view = pane ? FrFrameGetChild(pane, VN_INVENTORY_LIST) : 0;
                const FrHandle outer = view ? CtlViewGetContent(view) : 0;
                const FrHandle list = outer ? CtlFrameListGetItem(outer, VnInventoryListId(0, 7)) : 0;
                // The extra byte is read only if the row exists, so the length of this step
                // depends on the page's state.
                if (const FrHandle e = list ? CtlFrameListGetItem(list, item) : 0)
                    FrFrameNotifyParent(e, r.Byte() & 1 ? 8 : 7, 0, 0);
            }
            break;
        case 7: {
            s_gold = r.Byte() * 100u;
            // The event carries the amount the merchant table now returns, so both sources agree.
            const u32 rec[2] = {5, s_gold};
            Send(page, ITCLI_EVENT_GOLD, rec);
            break;
        }
        default:
            // The confirmation answers, for the chosen item or another.
            if (const FrHandle box = s_collect ? 0 : FrFrameGetChild(page, VN_CUSTOMIZE_CONFIRM))
                FrFrameNotifyParent(box, 6 + (r.Byte() & 1), item, 0);
            break;
        }
        // The state below cannot be asked of a page the step has closed.
        if (!FrFrameIsValid(page))
            break;
        FuzzCheck(!s_twice);
        FuzzCheck(!s_bad);
        if (s_collect) {
            VnCollectState st{};
            FrFrameSend(page, VN_COLLECT_GET_STATE, 0, reinterpret_cast<FrParam>(&st));
            // Strictly rising ids prove order and absence of repeats at once: 2, 2 fails just as
            // 3, 2 does. Lists of none or one pass.
            for (u32 i = 1; i < st.collectedCount; ++i)
                FuzzCheck(st.collected[i - 1] < st.collected[i]);
        }
    }
    loginfuzz::Close(owner);
    return 0;
}
