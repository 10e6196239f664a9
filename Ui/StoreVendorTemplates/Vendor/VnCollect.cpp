// The collector page.
#include "Ui/StoreVendorTemplates/Vendor/VnCollect.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliText.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"

namespace vncollect {

// Runs an exchange in which the player hands over stacks of one wanted item for one chosen reward.
// Attach copies the offer, finds the wanted item's amount and name key, builds the children and
// gathers matching stacks. Item events keep that set current, and Evaluate turns it into the
// missing line and the enough flag. The accept button needs a reward in the detail, enough items
// and no pending request. Accept evaluates again, picks stacks from the smallest up and sends the
// trade; the answer clears the pending flag. With no wanted item, only the reward choice matters.
constexpr TextId kNumber = 4, kMissing = 969, kAccept = 970, kAcceptOnly = 971, kExit = 967;
constexpr u32 kWantedFlag = 0x40;
// Bag indexes 0 to 4 count as carried; put and removed events with a higher index are ignored.
constexpr u32 kBagSlots = 5;
constexpr float kCountWidth = 48, kIconWidth = 39, kIconHeight = 48, kGap = 4, kButtonWidth = 100,
                kDetailHeight = 104;

// The real calls behind the page's item queries. They are set by position, so their order must
// match the fields of VnCollectOps.
const VnCollectOps kReal = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        // Without a context or an inventory the count stays 0, and Gather sees an empty list.
        if (ItCliGetContext() && ItCliHasInventory())
            ItCliGetInventoryItems(ItCliGetInventoryId(), capacity, ids, count);
    },
    [](u32 item) {
        const ItCliItemData* d = ItCliItemExists(item) ? ItCliGetItem(item) : nullptr;
        return d ? d->itemFlags : 0u;
    },
    [](u32 item, u32 flagged, u32* key) {
        return flagged ? ItCliGetNameKeyFlagged(item, key) : ItCliGetNameKey(item, key);
    },
    [](u32 item) -> const TextWord* {
        // Only an item with the named flag gives a name; Evaluate has a substitute for null.
        const ItemClient::CItem* it = ItCliItemFind(item);
        return it && (it->flags & ITCLI_NAMED) ? ItCliGetItemName(item, VN_ITEM_NAME_FLAGS, 1) : nullptr;
    },
};
// Never null: VnCollectSetOps puts kReal back when it is given null.
const VnCollectOps* s_ops = &kReal;

// Sets visibility and enabling together, so a hidden child is disabled as well. A null handle is
// accepted.
void Reveal(FrHandle f, bool on) {
    if (!f || !FrFrameIsValid(f))
        return;
    FrFrameShow(f, on);
    if (FrFrameIsValid(f))
        FrFrameEnable(f, on);
}

// The size the child wants when offered this width. A missing child measures 0 by 0, so Layout can
// use the result untested.
FrSize Natural(FrHandle c, float width = 0) {
    FrSize out{0, 0};
    if (c)
        FrFrameMeasure(&out, c, FrSize{width, 0});
    return out;
}

// Negative sizes become 0, because Layout's subtractions can pass below zero in a small frame: at
// width 80 with the description starting at 95, the width is -15 and is placed as 0.
void Place(FrHandle c, float x, float y, float w, float h) {
    if (c)
        FrFrameSetRect(c, FrPoint{x, y}, FrSize{std::max(w, 0.0f), std::max(h, 0.0f)});
}

// Reads one 32-bit word of an event record, counted from 0, or gives 0 for a null record. The
// caller must know that the record reaches that far.
u32 Word(FrParam record, u32 index) {
    u32 v = 0;
    if (record)
        std::memcpy(&v, reinterpret_cast<const u32*>(record) + index, sizeof v);
    return v;
}

class VnCollect : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        VnServiceTakeOffer(w, VN_SERVICE_COLLECT);
        // The character client hands the offer over zeroed to the largest
        // dialogue record, so every field reads defined.
        DialogueTextEvent offer{};
        std::memcpy(&offer, reinterpret_cast<const void*>(*reinterpret_cast<const FrParam*>(w)), sizeof offer);
        if (offer.values)
            for (u32 i = 0; i < offer.count; ++i)
                // The list is the server's: a reward named twice is listed once.
                if (offer.values[i] && std::find(m_rewards.begin(), m_rewards.end(), offer.values[i]) == m_rewards.end())
                    m_rewards.push_back(offer.values[i]);
        m_wanted = offer.first;
        if (m_wanted) {
            // The amount asked for is the quantity the client holds for the wanted item's own id.
            m_asked = VnMerchantUse().quantity(m_wanted);
            // Must be settled before the key is read, since Flagged chooses the kind of lookup.
            // Matches uses the same kind, which makes its keys comparable with m_key.
            if (s_ops->itemFlags(m_wanted) & kWantedFlag)
                m_flags |= VN_COLLECT_FLAGGED;
            if (!s_ops->nameKey(m_wanted, Flagged(), &m_key))
                LogPrintfA(2, "VnCollect: wanted item %u has no definition", m_wanted);
        }
        const FrHandle f = Frame();
        // Item events matter only when something is wanted; otherwise the collected set stays
        // empty and the page listens for the answers alone.
        std::vector<u32> events = {VN_EVENT_FAILED, VN_EVENT_DONE};
        if (m_wanted)
            events.insert(events.end(), {u32(ITCLI_EVENT_ITEM_PUT), u32(ITCLI_EVENT_ITEM_REMOVED),
                                         u32(ITCLI_EVENT_ITEM_CHANGED), u32(ITCLI_EVENT_ITEM_LOOK)});
        for (const u32 e : events)
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, e);
        if (!FrFrameIsValid(f) || !Build(reinterpret_cast<const TextWord*>(offer.text)))
            return;
        // Comes after Build because it ends in Evaluate, which updates the missing line and the
        // accept button.
        Gather();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        switch (n->senderId) {
        case VN_COLLECT_ACCEPT:
            if (n->code == CTL_BTN_CLICKED)
                Accept();
            break;
        case VN_COLLECT_EXIT:
            if (n->code == CTL_BTN_CLICKED)
                VnServiceExit(Frame());
            break;
        case VN_COLLECT_LIST:
            ListNotify(n);
            break;
        default:
            break;
        }
    }

    // Takes the whole size on offer; Layout then divides it among the children.
    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, m->offeredHeight};
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (s && s->clientWidth > 0 && s->clientHeight > 0)
            Layout(s->clientWidth, s->clientHeight);
    }

    void OnFailed(FrParam record) {
        if (!(m_flags & VN_COLLECT_PENDING) || !VnServiceAnswerIsFor(record, VN_SERVICE_COLLECT))
            return;
        // Cleared before the refresh, which keeps the button hidden while this flag is set.
        m_flags &= ~u32(VN_COLLECT_PENDING);
        RefreshAccept();
        if (FrFrameIsValid(Frame()))
            VnServiceShowError(Frame(), VN_COLLECT_ERROR, VN_SERVICE_COLLECT, Word(record, 1));
    }
    void OnDone(FrParam record) {
        if (!(m_flags & VN_COLLECT_PENDING) || !VnServiceAnswerIsFor(record, VN_SERVICE_COLLECT))
            return;
        m_flags &= ~u32(VN_COLLECT_PENDING);
        RefreshAccept();
        VnMerchantUse().sound(VN_COLLECT_SOUND);
    }
    // {inventory, item, bag index, slot}
    void OnPut(FrParam record) {
        const u32 item = Word(record, 1);
        // Word reads a null record as zeros, and bag index 0 is valid, so the record needs its own
        // test.
        if (!record || Word(record, 2) >= kBagSlots || !Matches(item))
            return;
        // Gives either the item itself or the place where inserting it keeps the set sorted.
        const auto at = std::lower_bound(m_collected.begin(), m_collected.end(), item);
        if (at != m_collected.end() && *at == item) {
            // The server may announce an item twice: it stays listed once.
            LogPrintfA(2, "VnCollect: item %u entered a bag while collected", item);
            Evaluate();
            return;
        }
        m_collected.insert(at, item);
        // Once the amount is covered, another stack changes neither the missing line nor the
        // button. It is still kept in the set for Accept to draw on.
        if (!(m_flags & VN_COLLECT_ENOUGH))
            Evaluate();
    }
    void OnRemoved(FrParam record) {
        const u32 item = Word(record, 1);
        if (!record || Word(record, 2) >= kBagSlots)
            return;
        // An item that left keeps no place, whatever the client reads of it now.
        const auto at = std::lower_bound(m_collected.begin(), m_collected.end(), item);
        if (at == m_collected.end() || *at != item)
            return;
        m_collected.erase(at);
        // Runs even if the amount was covered before, since the loss may bring the missing line
        // back and hide the button.
        Evaluate();
    }
    void OnChanged(FrParam record) {
        const u32 item = Word(record, 0);
        // The set itself stays as it is; a collected stack may hold a different quantity now, so
        // the sum is taken again.
        if (record && std::binary_search(m_collected.begin(), m_collected.end(), item))
            Evaluate();
    }
    // The icon cache sends the item id itself.
    void OnLook(FrParam item) {
        if (m_wanted && u32(item) == m_wanted)
            if (const FrHandle icon = Child(VN_COLLECT_ICON))
                FrFrameInvalidateContent(icon);
    }
    u32 OnGetState(FrParam out) {
        auto* s = reinterpret_cast<VnCollectState*>(out);
        if (!s)
            return 0;
        *s = VnCollectState{m_flags, m_asked, m_key, m_wanted, {}, 0};
        // Ids beyond the room of the record are dropped, and collectedCount counts only those
        // written.
        for (const u32 id : m_collected)
            if (s->collectedCount < VN_COLLECT_INVENTORY_ROOM)
                s->collected[s->collectedCount++] = id;
        return 1;
    }

    static constexpr UiCtlMsgEntry<VnCollect> kMessages[] = {
        UiCtlObserve(VN_EVENT_FAILED, &VnCollect::OnFailed),
        UiCtlObserve(VN_EVENT_DONE, &VnCollect::OnDone),
        UiCtlObserve(ITCLI_EVENT_ITEM_PUT, &VnCollect::OnPut),
        UiCtlObserve(ITCLI_EVENT_ITEM_REMOVED, &VnCollect::OnRemoved),
        UiCtlObserve(ITCLI_EVENT_ITEM_CHANGED, &VnCollect::OnChanged),
        UiCtlObserve(ITCLI_EVENT_ITEM_LOOK, &VnCollect::OnLook),
        UiCtlAnswer(VN_COLLECT_GET_STATE, &VnCollect::OnGetState, UI_CTL_LPARAM),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    // The rewards are rows of the view's content frame, not of the view.
    FrHandle List() const {
        const FrHandle view = Child(VN_COLLECT_LIST);
        return view ? CtlViewGetContent(view) : 0;
    }
    u32 Flagged() const { return m_flags & VN_COLLECT_FLAGGED ? 1 : 0; }

    // Items are of the same kind when their name keys are equal, so stacks with different ids can
    // all count. Id 0, a failed lookup or a page that wants nothing gives no match.
    bool Matches(u32 item) const {
        if (!m_wanted || !item)
            return false;
        u32 key = 0;
        return s_ops->nameKey(item, Flagged(), &key) && key == m_key;
    }

    // Icon, count and missing line exist only when something is wanted; the other methods cope
    // because they test the child lookup. False means that the page frame or the list is gone.
    bool Build(const TextWord* description) {
        const FrHandle f = Frame();
        if (m_wanted) {
            const u32 iconParam[4] = {2, 0, m_wanted, 0};
            FrFrameCreate(f, 0x100, VN_COLLECT_ICON, VnItemOpsInUse()->icon, reinterpret_cast<FrParam>(iconParam),
                          u"ImgItem");
            if (!FrFrameIsValid(f))
                return false;
            const TextWord* count = TextEncodeIdArgs(kNumber, {TextArgNum(TEXT_ARG_NUM_FIRST, m_asked)});
            if (const FrHandle c =
                    FrFrameCreate(f, 0xA100, VN_COLLECT_COUNT, UiCtlTextProc, reinterpret_cast<FrParam>(count), u"TxtCount"))
                if (FrFrameIsValid(c))
                    FrFrameSetFont(c, 9);
            if (!FrFrameIsValid(f))
                return false;
            if (const FrHandle m = FrFrameCreate(f, 0x6100, VN_COLLECT_MISSING, UiCtlTextProc, 0, u"TxtMissing"))
                if (FrFrameIsValid(m))
                    FrFrameSetFont(m, 2);
            if (!FrFrameIsValid(f))
                return false;
        }
        if (const FrHandle d = FrFrameCreate(f, 0x100, VN_COLLECT_DESCRIPTION, CtlTextMlProc, 0, u"TxtDesc"))
            if (description && FrFrameIsValid(d))
                FrFrameSend(d, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(description), 0);
        if (!FrFrameIsValid(f))
            return false;
        // Created and hidden at once; RefreshAccept shows it when its conditions hold.
        Reveal(FrFrameCreate(f, 0x8100, VN_COLLECT_ACCEPT, UiCtlBtnProc,
                             reinterpret_cast<FrParam>(TextEncodeId(m_wanted ? kAccept : kAcceptOnly)), u"BtnAccept"),
               false);
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x8100, VN_COLLECT_EXIT, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kExit)), u"BtnExit");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0xD00, VN_COLLECT_DETAIL, VnItemProc, 0, u"Detail");
        if (!FrFrameIsValid(f))
            return false;
        const CtlViewContent content{0x6100, CtlFrameListSelectProc, 0};
        if (const FrHandle view = FrFrameCreate(f, 0x8100, VN_COLLECT_LIST, UiCtlViewProc,
                                                reinterpret_cast<FrParam>(&content), u"ListRewards"))
            if (FrFrameIsValid(view))
                FrFramePushProc(view, UiCtlBackgroundProc, 0);
        for (const u32 reward : m_rewards) {
            // Looked up on every round because adding a row may end the page.
            const FrHandle list = FrFrameIsValid(f) ? List() : 0;
            if (!list)
                return false;
            const u32 record[1] = {reward};
            // The reward id is also the row's key, which a selection reports back for the detail.
            const CtlFrameListItem entry{0x800, reward, VnItemProc, reinterpret_cast<FrParam>(record)};
            CtlFrameListAddItem(list, &entry);
        }
        return FrFrameIsValid(f) != 0;
    }

    void Gather() {
        m_collected.clear();
        if (m_wanted) {
            u32 ids[VN_COLLECT_INVENTORY_ROOM] = {};
            u32 count = 0;
            s_ops->listInventory(VN_COLLECT_INVENTORY_ROOM, ids, &count);
            // The count is held to the array size too, so a larger one cannot lead the loop past
            // ids.
            for (u32 i = 0; i < count && i < VN_COLLECT_INVENTORY_ROOM; ++i)
                if (Matches(ids[i]))
                    m_collected.push_back(ids[i]);
            // Sorting must come first, because unique removes only equal neighbours. The order
            // also serves the binary searches in OnPut, OnRemoved and OnChanged.
            std::sort(m_collected.begin(), m_collected.end());
            m_collected.erase(std::unique(m_collected.begin(), m_collected.end()), m_collected.end());
        }
        Evaluate();
    }

    // Asks for the quantities afresh on each call. The sum has 64 bits, so several large stacks
    // cannot wrap round to a small number.
    u64 Held() const {
        u64 sum = 0;
        for (const u32 id : m_collected)
            sum += VnMerchantUse().quantity(id);
        return sum;
    }

    void Evaluate() {
        const u64 held = Held();
        // With 25 asked and 18 held, 7 are missing; with 25 or more held, none. The difference is
        // at most m_asked, so the cast loses nothing. When nothing is wanted both are 0, which
        // sets the enough flag.
        const u32 missing = held >= m_asked ? 0 : u32(m_asked - held);
        if (missing)
            m_flags &= ~u32(VN_COLLECT_ENOUGH);
        else
            m_flags |= VN_COLLECT_ENOUGH;
        if (const FrHandle line = Child(VN_COLLECT_MISSING)) {
            // Noted before the line changes, to tell below whether it appeared or went.
            const bool was = FrFrameIsShown(line) != 0;
            if (missing) {
                const TextWord* name = s_ops->name(m_wanted);
                // A wanted item without a name is shown with text 3 in its place.
                const TextWord* text = TextEncodeIdArgs(
                    kMissing, {TextArgNum(TEXT_ARG_NUM_FIRST, missing),
                               TextArgCoded(TEXT_ARG_CODED_FIRST, name ? name : TextEncodeId(3))});
                FrFrameSend(line, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
            }
            Reveal(line, missing != 0);
            // Layout gives the line room only while it is shown, so a new layout is needed when it
            // comes or goes, but not when only the number changes.
            if (was != (missing != 0) && FrFrameIsValid(Frame()))
                FrFrameQueueLayout(Frame());
        }
        RefreshAccept();
    }

    // The detail holds the chosen reward and the page keeps no copy, so the two cannot disagree.
    // The answer is 0 when nothing is chosen.
    u32 Reward() const {
        u32 reward = 0;
        if (const FrHandle detail = Child(VN_COLLECT_DETAIL))
            FrFrameSend(detail, VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&reward), 0);
        return reward;
    }

    // One request at a time: the button waits for the answer.
    void RefreshAccept() {
        if (!FrFrameIsValid(Frame()))
            return;
        // The reward is asked of the detail at this moment, so callers must update the detail
        // first.
        Reveal(Child(VN_COLLECT_ACCEPT),
               Reward() && (m_flags & VN_COLLECT_ENOUGH) && !(m_flags & VN_COLLECT_PENDING));
    }

    void ListNotify(const FrNotifyRecord* n) {
        const FrHandle detail = Child(VN_COLLECT_DETAIL);
        switch (n->code) {
        case CTL_FRAMELIST_DESELECTED:
            // The detail forgets its item before the refresh, which then finds no reward and hides
            // the button.
            if (detail)
                FrFrameSend(detail, VN_ITEM_FORGET, 0, 0);
            RefreshAccept();
            break;
        case CTL_FRAMELIST_SELECTED:
            if (detail) {
                // The key of the selected row is the reward id, passed on as a one-word item
                // record.
                const u32 record[1] = {u32(n->first)};
                FrFrameSend(detail, VN_ITEM_SET, reinterpret_cast<FrParam>(record), 0);
            }
            RefreshAccept();
            break;
        case CTL_FRAMELIST_ITEM_NOTE: {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (note && note->code == 8) {
                const FrHandle button = Child(VN_COLLECT_ACCEPT);
                // Clicks only a button that is shown and enabled, so this path obeys the same
                // conditions as RefreshAccept.
                if (button && FrFrameIsShown(button) && FrFrameIsEnabled(button))
                    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
            }
            break;
        }
        default:
            break;
        }
    }

    void Accept() {
        const u32 reward = Reward();
        if (!reward)
            AssertFatal("reward", "VnCollect", __LINE__);
        // Tested here as well as in RefreshAccept, so a second call cannot send another request
        // before the answer.
        if (m_flags & VN_COLLECT_PENDING)
            return;
        std::vector<u32> stacks, counts;
        if (m_wanted) {
            // Quantities follow server messages: what covered the count at the
            // last evaluation may not now.
            Evaluate();
            // Nothing has been sent at this point, and Evaluate has already updated the missing
            // line and the button.
            if (!(m_flags & VN_COLLECT_ENOUGH) || m_collected.empty()) {
                LogPrintfA(2, "VnCollect: the collected stacks no longer cover %u", m_asked);
                return;
            }
            // A copy is sorted by quantity, because m_collected must stay in id order. The stable
            // sort leaves equal stacks in id order, so the same inventory gives the same choice.
            std::vector<u32> order = m_collected;
            std::stable_sort(order.begin(), order.end(), [](u32 a, u32 b) {
                return VnMerchantUse().quantity(a) < VnMerchantUse().quantity(b);
            });
            // Small stacks go first: with 10 asked and stacks of 2, 5 and 9, the takes are 2, 5
            // and 3.
            u32 needed = m_asked;
            for (const u32 id : order) {
                if (!needed)
                    break;
                const u32 take = std::min(VnMerchantUse().quantity(id), needed);
                // A stack that reads as empty is left out, so each count sent is at least 1.
                if (!take)
                    continue;
                stacks.push_back(id);
                counts.push_back(take);
                needed -= take;
            }
            // Too many small stacks end the attempt before anything is sent. The pending flag
            // stays clear, so the player can try again.
            if (stacks.size() > VN_COLLECT_MAX_STACKS) {
                LogPrintfA(2, "VnCollect: %u stacks are more than one hand-over takes", u32(stacks.size()));
                VnServiceShowError(Frame(), VN_COLLECT_ERROR, VN_SERVICE_COLLECT, 0);
                return;
            }
        }
        const u32 one = 1;
        // No gold goes either way. When nothing is wanted both vectors are empty and the trade
        // asks for the reward alone, one piece of it.
        VnMerchantUse().trade(VN_SERVICE_COLLECT, 0, u32(stacks.size()), stacks.data(), counts.data(), 0, 1, &reward,
                              &one);
        // Set before the refresh, which then hides the button until OnDone or OnFailed clears the
        // flag.
        m_flags |= VN_COLLECT_PENDING;
        RefreshAccept();
    }

    // Heights count upwards from the bottom edge. The head is placed down from the top, the
    // buttons and the optional parts up from 0, and the list takes what is left between.
    void Layout(float width, float height) {
        // The top: count and icon with the description beside them.
        float left = 0, top = height;
        if (m_wanted) {
            Place(Child(VN_COLLECT_COUNT), 0, height - kIconHeight, kCountWidth, kIconHeight);
            Place(Child(VN_COLLECT_ICON), kCountWidth + kGap, height - kIconHeight, kIconWidth, kIconHeight);
            // Comes to 48 + 4 + 39 + 4 = 95 when something is wanted; otherwise the description
            // starts at 0.
            left = kCountWidth + kGap + kIconWidth + kGap;
        }
        // Measured at the width it will really get, since the height of wrapped text depends on
        // it.
        const FrSize desc = Natural(Child(VN_COLLECT_DESCRIPTION), std::max(width - left, 0.0f));
        // With an icon the head is at least as high as the icon, so a short description does not
        // let the list run into it.
        const float head = std::max(desc.height, m_wanted ? kIconHeight : 0.0f);
        Place(Child(VN_COLLECT_DESCRIPTION), left, height - head, width - left, head);
        top = height - head - kGap;
        // The bottom: Exit at the right, accept before it.
        float buttons = 0, right = width;
        // Exit comes first because right moves leftwards. At width 400 with both buttons 100 wide,
        // Exit starts at 300 and accept at 196. Accept keeps its place while hidden.
        for (const u32 id : {u32(VN_COLLECT_EXIT), u32(VN_COLLECT_ACCEPT)}) {
            const FrSize b = Natural(Child(id));
            const float w = std::max(b.width, kButtonWidth);
            right -= w;
            Place(Child(id), right, 0, w, b.height);
            right -= kGap;
            buttons = std::max(buttons, b.height);
        }
        float bottom = buttons + kGap;
        // A hidden line takes no room, which is why Evaluate queues a layout when it appears or
        // goes.
        if (const FrHandle line = Child(VN_COLLECT_MISSING); line && FrFrameIsShown(line)) {
            const FrSize l = Natural(line, width);
            Place(line, 0, bottom, width, l.height);
            bottom += l.height + kGap;
        }
        const FrHandle detail = Child(VN_COLLECT_DETAIL);
        // The detail is shown only if the list keeps its least height beside it. With top at 300
        // and bottom at 40, the detail and its gap take 108 and leave 152 for the list.
        const bool room = top - (bottom + kDetailHeight + kGap) >= VN_COLLECT_LIST_MIN;
        // Only visibility and enabling change here; the detail is not told to forget its item.
        Reveal(detail, room);
        if (room) {
            Place(detail, 0, bottom, width, kDetailHeight);
            bottom += kDetailHeight + kGap;
        }
        // In a very low frame the remaining height can be negative, and Place then makes it 0.
        Place(Child(VN_COLLECT_LIST), 0, bottom, width, top - bottom);
    }

    // The flagged bit is decided once at attach; the enough bit follows Evaluate, and the pending
    // bit follows Accept and its answer.
    u32 m_flags = 0;
    u32 m_asked = 0;
    // The wanted item's name key, comparable only with keys read through the same kind of lookup.
    u32 m_key = 0;
    // 0 when the page asks for nothing in return.
    u32 m_wanted = 0;
    // In the order of the offer, without zeros or repeats.
    std::vector<u32> m_rewards;
    // Ids of the matching stacks, kept sorted and free of repeats; the event handlers search it on
    // that condition.
    std::vector<u32> m_collected;
};

u32 PageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnCollect>(msg, wparam, lparam);
}

}  // namespace vncollect

u32 VnCollectProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return vncollect::PageProc(msg, wparam, lparam);
}
// Keeps the pointer and copies nothing, so the caller's ops must live as long as they are in use.
// Null brings back the real calls.
void VnCollectSetOps(const VnCollectOps* ops) { vncollect::s_ops = ops ? ops : &vncollect::kReal; }
