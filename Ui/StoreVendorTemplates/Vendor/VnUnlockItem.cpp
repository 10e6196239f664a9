// The item unlock page, its category buttons, profession groups and entries.
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockItem.h"

#include <algorithm>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliText.h"
#include "Client/Item/ItCliApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Game/GmApi.h"
#include "Ui/SkillsItems/Items/GmTipItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

namespace vnunlockitem {

// kNoText is the answer categoryText gives for a category with no label under a mask;
// VnUnlockItemCategoryTip tests for it. kTip wraps one label and kTipBoth joins two wrapped ones.
constexpr TextId kUnlock = 1072, kCancel = 967, kHelp = 1073, kTag = 1076, kGroupNone = 61766, kTip = 54505,
                 kTipBoth = 54506, kNoText = 100267;
// A list request carries kKind in its top byte and the category in the low 24 bits. kRewardCounter
// is the progress counter whose change makes the page recheck whether the selected item can be
// paid for.
constexpr u32 kKind = VN_SERVICE_UNLOCK_ITEM, kRequestShift = 24, kRewardCounter = 11, kRelayoutEvent = 0x10000001;
constexpr u32 kTipFlags = 95, kMaskA = 0x10000, kMaskB = 0x100000;
// Indexed by button child id minus VN_UITEM_CATEGORY_FIRST, so this is also the left to right
// order of the buttons. A value added here also needs a case in VnUnlockItemCell, whose default
// asserts, and a tip text.
constexpr u32 kCategories[VN_UITEM_CATEGORIES] = {0, 27, 2, 15, 5, 26, 32, 35, 36, 12, 22, 40};
// The detail entry takes kDetailGap + kDetailHeight = 112 of the page's height when Layout finds
// room for it.
constexpr float kGap = 4, kButtonWidth = 100, kCostGap = 5, kDetailGap = 8, kDetailHeight = 104;
constexpr u32 kNameWhite = 0xFFF0F0F0u;

// The lookups test that the item exists first and fall back to a neutral value: cost 0, type
// 0xFFFFFFFF, category 46, no profession. Cost 0 is what this page treats as unlocked, so an
// unknown item shows as unlocked and never brings up the unlock button. The initializers are
// positional and must keep the order of the struct's members.
const VnUnlockItemOps kReal = {
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemModifier(item, 614) : 0u; },
    [](u32 item) {
        const ItCliItemData* d = ItCliItemExists(item) ? ItCliGetItem(item) : nullptr;
        return d ? u32(d->itemType) : 0xFFFFFFFFu;
    },
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemModifier(item, 603) : 46u; },
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemProfession(item) : u32(VN_UITEM_NO_PROFESSION); },
    [] { return ChCliGetPrimaryProfession(u32(ChCliGetPlayerAgentId())); },
    GmItemTypeLabel,
    ChCliRequest63,
};
// Never null: VnUnlockItemSetOps puts kReal back when given null, so callers use it without a
// test.
const VnUnlockItemOps* s_ops = &kReal;

// Visibility and enabling go together, so a hidden button is also disabled; ClickUnlock tests
// both. Showing a frame can run handlers that destroy it, hence the second validity test. Null is
// accepted, so callers pass the result of a child lookup directly.
void Reveal(FrHandle f, bool on) {
    if (!f || !FrFrameIsValid(f))
        return;
    FrFrameShow(f, on);
    if (FrFrameIsValid(f))
        FrFrameEnable(f, on);
}

// Measures with the given width and a height of 0. A missing child measures 0 by 0, which lets the
// layout code add up sizes without a special case.
FrSize Natural(FrHandle c, float width = 0) {
    FrSize out{0, 0};
    if (c)
        FrFrameMeasure(&out, c, FrSize{width, 0});
    return out;
}

// Negative sizes become 0. Layout can produce one for the list when the page is too short for the
// parts above and below it.
void Place(FrHandle c, float x, float y, float w, float h) {
    if (c)
        FrFrameSetRect(c, FrPoint{x, y}, FrSize{std::max(w, 0.0f), std::max(h, 0.0f)});
}

// ---------------------------------------------------------------- category button

struct CategoryArt {
    // One set of images shared by the category buttons, counted by refs: loaded for the first
    // button and closed with the last.
    HFrameImageList sheet = nullptr, checked = nullptr, hover = nullptr;
    u32 refs = 0;
};
CategoryArt s_art;

// The file id becomes a name in a local buffer, then an image list of count cells, 32 by 32 each,
// is cut from a w by h image.
HFrameImageList Load(u32 file, u32 w, u32 h, u32 count) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return FrImageListCreateFromFile(3, 1, 0, 32, 32, w, h, name, count);
}
// The old count decides: the first caller sees 0 and loads, later callers only raise it. It must
// be paired with one ArtRelease per button.
void ArtAcquire() {
    if (s_art.refs++)
        return;
    // 256 by 128 holds 8 cells of 32 to a row. The 24 cells are a normal and a pressed picture for
    // each of the twelve categories, so the highest index used is 22 + 1 = 23.
    s_art.sheet = Load(VN_UITEM_CATEGORY_SHEET, 256, 128, 24);
    s_art.checked = Load(VN_UITEM_CATEGORY_CHECKED, 32, 32, 1);
    s_art.hover = Load(VN_UITEM_CATEGORY_HOVER, 32, 32, 1);
}
void ArtRelease() {
    // Leaves early when nothing is held, which keeps the count from wrapping below 0, or when
    // other buttons still use the images. With twelve buttons, the twelfth release closes them.
    if (!s_art.refs || --s_art.refs)
        return;
    HandleCloseSafe(s_art.sheet);
    HandleCloseSafe(s_art.checked);
    HandleCloseSafe(s_art.hover);
    // Clears the closed handles, so painting skips them and the next ArtAcquire loads again from a
    // count of 0.
    s_art = CategoryArt{};
}

struct CategoryButton {
    // Stays 0 until VN_UITEM_CATEGORY_SET arrives, and 0 is itself a real category.
    u32 category = 0;
};
// Null when the frame has no object, as after detach, so callers test the result.
CategoryButton* CategoryOf(const FrMessage* msg) {
    return msg->instance ? static_cast<CategoryButton*>(*msg->instance) : nullptr;
}

// ---------------------------------------------------------------- entry

class UnlockEntry : public VnItemObject {
public:
    // Runs after the base has chosen its flags and clears bit 0 for an item that costs nothing,
    // that is, one already unlocked.
    void AdjustNameFlags(u32* flags) override {
        VnItemObject::AdjustNameFlags(flags);
        if (item && !s_ops->cost(item))
            *flags &= ~1u;
    }
    // The form is applied before the base refresh, so the base fills in children already styled
    // for the item's state. Unlocked or not, and detail or row, give four forms; a partial refresh
    // keeps the current one. Applying a form or refreshing can end the frame, so validity is
    // tested after each step.
    void Refresh(bool whole) override {
        const bool unlocked = item && !s_ops->cost(item);
        if (whole && FrFrameIsValid(frame)) {
            const bool detail = FrFrameTestStyle(frame, VN_ITEM_DETAIL) != 0;
            FrFrameApplyForm(frame, unlocked ? (detail ? u"VnUnlockItem-Item-Unlocked-Detail" : u"VnUnlockItem-Item-Unlocked")
                                             : (detail ? u"VnUnlockItem-Item-Detail" : u"VnUnlockItem-Item"));
        }
        if (!FrFrameIsValid(frame))
            return;
        VnItemObject::Refresh(whole);
        if (!FrFrameIsValid(frame))
            return;
        // During the base attach the tag child does not exist yet; Reveal ignores the null, and
        // VnUnlockItemEntryProc refreshes again once it has created the tag.
        Reveal(FrFrameGetChild(frame, VN_UITEM_ENTRY_TAG), item && unlocked);
        // Sent after the base refresh, so white is the last colour the name receives.
        if (const FrHandle name = FrFrameGetChild(frame, VN_ITEM_NAME); name && FrFrameIsValid(frame))
            FrFrameSend(name, CTLTEXTML_MSG_TEXT_COLOUR, kNameWhite, 0);
    }
    void SetTooltip() override {
        const GmTipItemBlock b{item, kTipFlags};
        if (item)
            FrFrameSetTip(frame, 0, GmTipItemProc, &b, sizeof b);
    }
};

// ---------------------------------------------------------------- group

struct GroupObject {
    // The profession the group stands for, or VN_UITEM_NO_PROFESSION for a plain group without a
    // header. 0 is a value of its own: a group with a header titled kGroupNone.
    u32 parameter = VN_UITEM_NO_PROFESSION;
};
GroupObject* GroupOf(const FrMessage* msg) {
    return msg->instance ? static_cast<GroupObject*>(*msg->instance) : nullptr;
}

FrHandle GroupList(FrHandle group) { return FrFrameGetChild(group, VN_UGROUP_LIST); }

// The item number doubles as the row's id in the list. That is why 0 is refused and a second add
// of the same item does nothing.
void GroupAdd(FrHandle group, u32 item) {
    const FrHandle list = GroupList(group);
    if (!list || !item || CtlFrameListGetItem(list, item))
        return;
    // The row reads its item from a one-word record, the same shape the page sends to the detail
    // entry with VN_ITEM_SET.
    const u32 record[1] = {item};
    const CtlFrameListItem entry{0, item, VnUnlockItemEntryProc, reinterpret_cast<FrParam>(record)};
    CtlFrameListAddItem(list, &entry);
}

// Returns 0 for no list or no selection. This cannot be confused with an item, since GroupAdd
// refuses 0.
u32 GroupSelection(FrHandle group) {
    const FrHandle list = GroupList(group);
    u32 id = 0;
    return list && CtlFrameListGetSelection(list, &id) ? id : 0;
}

// A replacement: the new item takes the old one's place and selection.
void GroupReplace(FrHandle group, u32 oldItem, u32 newItem) {
    const FrHandle list = GroupList(group);
    if (!list || !oldItem || !CtlFrameListGetItem(list, oldItem))
        return;
    // The neighbours and the selection must be read before the removal, because afterwards the old
    // item has no position to ask about. Example: in 5, 7, 9 replacing 7 with 8 notes previous = 5
    // and next = 9, removes 7, adds 8 and moves it after 5, giving 5, 8, 9.
    u32 previous = 0, next = 0;
    CtlFrameListGetRelative(list, CTL_FRAMELIST_BEFORE, oldItem, nullptr, &previous);
    CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, oldItem, nullptr, &next);
    const bool selected = GroupSelection(group) == oldItem;
    FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, oldItem, 0);
    // A new item of 0 makes this a plain removal. If the new item is already listed it keeps its
    // own place, and the selection is not carried over to it.
    if (!FrFrameIsValid(group) || !newItem || CtlFrameListGetItem(list, newItem))
        return;
    GroupAdd(group, newItem);
    if (!FrFrameIsValid(group) || !CtlFrameListGetItem(list, newItem))
        return;
    // The neighbours are looked up again because the removal and the add can change the list. With
    // neither left, the new item goes to the front.
    if (previous && CtlFrameListGetItem(list, previous))
        CtlFrameListMoveItem(list, newItem, CTL_FRAMELIST_AFTER, previous);
    else if (next && CtlFrameListGetItem(list, next))
        CtlFrameListMoveItem(list, newItem, CTL_FRAMELIST_BEFORE, next);
    else
        CtlFrameListMoveItem(list, newItem, CTL_FRAMELIST_FIRST, 0);
    if (selected && FrFrameIsValid(group))
        CtlFrameListSelect(list, newItem);
}

// Heights run upwards from the bottom edge. With h = 200 and a header of 20, the header sits at y
// = 180 and the list fills 0 to 180. A group without a header gives the list the full height.
void GroupLayout(FrHandle f, float w, float h) {
    const FrHandle header = FrFrameGetChild(f, VN_UGROUP_HEADER);
    float top = h;
    if (header) {
        // At least a line: without its form the header measures nothing.
        const float hh = std::max(Natural(header, w).height, FrFrameGetFontHeight(header));
        Place(header, 0, top - hh, w, hh);
        top -= hh;
    }
    Place(GroupList(f), 0, 0, w, top);
}

// ---------------------------------------------------------------- the page

class VnUnlockItem : public UiCtlBase {
public:
    // The offer is taken first, then the children are built, and events are subscribed to last, so
    // no answer reaches a page that is still missing its list or cost display. Build returning
    // false means the page was destroyed on the way and must not be touched.
    void OnAttach(FrParam w) override {
        VnServiceTakeOffer(w, kKind);
        const FrHandle f = Frame();
        if (!Build())
            return;
        Refresh();
        for (const u32 e : {kRelayoutEvent, PROGRESS_EVENT_COUNTER, u32(VN_EVENT_FAILED), u32(VN_EVENT_ITEMS),
                            u32(VN_EVENT_DONE), u32(VN_EVENT_REPLACED)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, e);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // Codes below FR_NOTIFY_CLASS_FIRST are not from a control's own class and are ignored.
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        if (n->senderId >= VN_UITEM_CATEGORY_FIRST && n->senderId <= VN_UITEM_CATEGORY_LAST) {
            // Only the button becoming checked counts; the one that loses its check would
            // otherwise start a second request. The category is asked of the button itself, which
            // holds what Build sent it.
            if (n->code == CTL_BTN_CHECKED)
                if (const FrHandle b = Child(n->senderId))
                    Category(FrFrameSend(b, VN_UITEM_CATEGORY_GET, 0, 0));
            return;
        }
        switch (n->senderId) {
        case VN_UITEM_LIST:
            // The list wraps what a group tells its parent: n->first points to a note, and the
            // note's own first holds the item for VN_UGROUP_SELECTED.
            if (n->code == CTL_FRAMELIST_ITEM_NOTE)
                if (const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first)) {
                    if (note->code == VN_UGROUP_SELECTED)
                        Select(u32(note->first));
                    else if (note->code == VN_UGROUP_CLEARED)
                        Clear();
                    else if (note->code == VN_UGROUP_DOUBLE)
                        ClickUnlock();
                }
            break;
        case VN_UITEM_BUTTON:
            if (n->code == CTL_BTN_CLICKED)
                Unlock();
            break;
        case VN_UITEM_CANCEL:
            if (n->code == CTL_BTN_CLICKED)
                VnServiceExit(Frame());
            break;
        default:
            break;
        }
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        // A page with no width or height is not laid out, so m_detailRoom keeps its last value.
        if (s && s->clientWidth > 0 && s->clientHeight > 0)
            Layout(s->clientWidth, s->clientHeight);
    }

    // The answer replaces the whole list rather than adding to it. Only the event's header is
    // copied; values still points at the sender's array, so it is read to the end within this
    // call.
    void OnItems(FrParam record) {
        if (!VnServiceAnswerIsFor(record, kKind))
            return;
        ListEvent e;
        std::memcpy(&e, reinterpret_cast<const void*>(record), sizeof e);
        Empty();
        const FrHandle f = Frame();
        // Adding a row creates frames, which can end the page, so the loop tests validity before
        // each item. A null array leaves the list empty.
        for (u32 i = 0; e.values && i < e.count && FrFrameIsValid(f); ++i)
            Add(e.values[i]);
        if (FrFrameIsValid(f))
            Refresh();
    }
    void OnDone(FrParam record) {
        // An answer counts only while this page waits for one, so it cannot play the sound for a
        // trade it did not start. m_pending is cleared before Refresh, which treats a pending page
        // as having no selection.
        if (!m_pending || !VnServiceAnswerIsFor(record, kKind))
            return;
        m_pending = false;
        Refresh();
        VnMerchantUse().sound(VN_UITEM_SOUND);
    }
    void OnFailed(FrParam record) {
        if (!m_pending || !VnServiceAnswerIsFor(record, kKind))
            return;
        m_pending = false;
        Refresh();
        u32 r[2] = {};
        // The second word of the record is the error passed on to be shown; the button comes back
        // first, so the player can try again.
        std::memcpy(r, reinterpret_cast<const void*>(record), sizeof r);
        if (FrFrameIsValid(Frame()))
            VnServiceShowError(Frame(), VN_UITEM_ERROR, kKind, r[1]);
    }
    // Each group that holds the old item replaces it.
    void OnReplaced(FrParam record) {
        if (!VnServiceAnswerIsFor(record, kKind))
            return;
        VnReplacedRecord r;
        std::memcpy(&r, reinterpret_cast<const void*>(record), sizeof r);
        // Groups have ids 0 to 10, the range VnUnlockItemGroup returns. Ids with no group are
        // skipped, and GroupReplace does nothing in a group that lacks the old item.
        for (u32 g = 0; g <= 10 && FrFrameIsValid(Frame()); ++g) {
            const FrHandle list = List();
            if (const FrHandle group = list ? CtlFrameListGetItem(list, g) : 0)
                GroupReplace(group, r.oldItem, r.newItem);
        }
    }
    void OnCounter(FrParam index) {
        // A change in reward points can make the selected item payable or not, so the button is
        // evaluated again.
        if (u32(index) == kRewardCounter)
            Refresh();
    }
    void OnRelayout(FrParam) { FrFrameQueueLayout(Frame()); }
    u32 OnPending(FrParam) { return m_pending ? 1 : 0; }

    static constexpr UiCtlMsgEntry<VnUnlockItem> kMessages[] = {
        UiCtlObserve(VN_EVENT_ITEMS, &VnUnlockItem::OnItems),
        UiCtlObserve(VN_EVENT_DONE, &VnUnlockItem::OnDone),
        UiCtlObserve(VN_EVENT_FAILED, &VnUnlockItem::OnFailed),
        UiCtlObserve(VN_EVENT_REPLACED, &VnUnlockItem::OnReplaced),
        UiCtlObserve(PROGRESS_EVENT_COUNTER, &VnUnlockItem::OnCounter),
        UiCtlObserve(kRelayoutEvent, &VnUnlockItem::OnRelayout),
        UiCtlAnswer(VN_UITEM_GET_PENDING, &VnUnlockItem::OnPending),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    // VN_UITEM_LIST is the scrolling view; the list that holds the groups is the view's content.
    // Messages meant for the list must go to this handle.
    FrHandle List() const {
        const FrHandle view = Child(VN_UITEM_LIST);
        return view ? CtlViewGetContent(view) : 0;
    }

    // Creates the children and returns false as soon as one creation has ended the page. The
    // unlock button, the detail entry and the cost start hidden, because nothing is selected yet.
    bool Build() {
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x8100, VN_UITEM_BUTTON, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kUnlock)),
                      u"BtnUnlock");
        if (!FrFrameIsValid(f))
            return false;
        Reveal(Child(VN_UITEM_BUTTON), false);
        FrFrameCreate(f, 0x8100, VN_UITEM_CANCEL, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kCancel)),
                      u"BtnCancel");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x500, VN_UITEM_DETAIL, VnUnlockItemEntryProc, 0, u"Detail");
        if (!FrFrameIsValid(f))
            return false;
        Reveal(Child(VN_UITEM_DETAIL), false);
        // The view creates this selectable list as its content, and List finds it again through
        // CtlViewGetContent.
        const CtlViewContent content{0x6000, CtlFrameListSelectProc, 0};
        if (const FrHandle view = FrFrameCreate(f, 0x8100, VN_UITEM_LIST, UiCtlViewProc,
                                                reinterpret_cast<FrParam>(&content), u"ListItems"))
            if (FrFrameIsValid(view))
                FrFramePushProc(view, UiCtlBackgroundProc, 0);
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x900, VN_UITEM_BALANCE, VnRewardPointsProc, 0, u"Balance");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x500, VN_UITEM_COST, VnRewardPointsProc, 0, u"Cost");
        if (!FrFrameIsValid(f))
            return false;
        Reveal(Child(VN_UITEM_COST), false);
        if (const FrHandle help = FrFrameCreate(f, 0x100, VN_UITEM_HELP, CtlTextMlProc, 0, u"TxtHelp"))
            if (FrFrameIsValid(help))
                FrFrameSend(help, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(TextEncodeId(kHelp)), 0);
        for (u32 id = VN_UITEM_CATEGORY_FIRST; id <= VN_UITEM_CATEGORY_LAST && FrFrameIsValid(f); ++id) {
            const FrHandle b = FrFrameCreate(f, id == VN_UITEM_CATEGORY_LAST ? 0x30000 : 0x10000, id,
                                             VnUnlockCategoryProc, 0, nullptr);
            // The category must be set before the button can be checked usefully: it picks the
            // picture and the tip, and it is what OnChildNotify reads back.
            if (b && FrFrameIsValid(b))
                FrFrameSend(b, VN_UITEM_CATEGORY_SET, VnUnlockItemCategory(id), 0);
        }
        if (!FrFrameIsValid(f))
            return false;
        // Category 0's button starts checked, without asking for its list.
        if (const FrHandle first = Child(VN_UITEM_CATEGORY_FIRST)) {
            // Setting the check sends CTL_BTN_CHECKED back through OnChildNotify during the call.
            // The flag makes Category return then, and must be cleared right after so that real
            // clicks still send requests.
            m_quiet = true;
            FrFrameSend(first, CTL_BTN_MSG_SET_CHECKED, 1, 0);
            m_quiet = false;
        }
        return FrFrameIsValid(f) != 0;
    }

    // The old list goes at once, so no item of the former category can be chosen while the answer
    // is awaited. For category 27 the request is kKind << 24 | 27; OnItems later fills the list.
    void Category(u32 category) {
        if (m_quiet)
            return;
        Empty();
        if (FrFrameIsValid(Frame()))
            s_ops->request(kKind << kRequestShift | (category & 0xFFFFFF));
    }

    // Clearing the list does not reset the cost and detail by itself, so Clear follows to drop the
    // item they show.
    void Empty() {
        if (const FrHandle list = List())
            FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        if (FrFrameIsValid(Frame()))
            Clear();
    }

    // Sorts one item into its group and creates the group when its first item arrives, so empty
    // groups are not listed. An item of 0 is skipped.
    void Add(u32 item) {
        if (!item)
            return;
        u32 parameter = VN_UITEM_NO_PROFESSION;
        const u32 profession = s_ops->profession(item);
        const u32 id = VnUnlockItemGroup(s_ops->category(item), profession, &parameter);
        // Only a log entry: an item of profession 12, say, is still added, in group 0 and without
        // a profession.
        if (profession > 10 && profession != VN_UITEM_NO_PROFESSION && !s_ops->category(item))
            LogPrintfA(2, "VnUnlockItem: item %u of profession %u listed without one", item, profession);
        const FrHandle list = List();
        if (!list)
            return;
        FrHandle group = CtlFrameListGetItem(list, id);
        if (!group) {
            // The id places the group in the list, while the parameter decides its header. Both
            // are needed because id 0 serves profession 0 and the group without a profession
            // alike.
            const CtlFrameListItem entry{0x300, id, VnUnlockGroupProc, FrParam(parameter)};
            group = CtlFrameListAddItem(list, &entry);
        }
        if (group && FrFrameIsValid(group))
            FrFrameSend(group, VN_UGROUP_ADD, item, 0);
    }

    // The selection has two levels: the outer list knows the group, and the group knows the item.
    // 0 means none at either level.
    u32 Selection() const {
        const FrHandle list = List();
        u32 id = 0;
        if (!list || !CtlFrameListGetSelection(list, &id))
            return 0;
        const FrHandle group = CtlFrameListGetItem(list, id);
        return group ? FrFrameSend(group, VN_UGROUP_SELECTION, 0, 0) : 0;
    }

    // The unlock button shows only when no trade is pending, an item is selected, it costs
    // something and the cost display reports that the points suffice. The display answers from the
    // cost it was last sent, so Select must send that before calling this.
    void Refresh() {
        const u32 item = m_pending ? 0 : Selection();
        bool show = false;
        if (item && s_ops->cost(item))
            if (const FrHandle cost = Child(VN_UITEM_COST))
                show = FrFrameSend(cost, VN_REWARD_CAN_PAY, 0, 0) != 0;
        Reveal(Child(VN_UITEM_BUTTON), show);
    }

    // Returns the cost and detail to their empty state and hides them, then Refresh hides the
    // button if the selection is gone.
    void Clear() {
        if (const FrHandle cost = Child(VN_UITEM_COST)) {
            FrFrameSend(cost, VN_REWARD_SET_KIND, VN_REWARD_NO_COST, 0);
            Reveal(cost, false);
        }
        if (const FrHandle detail = Child(VN_UITEM_DETAIL); detail && FrFrameIsValid(Frame())) {
            FrFrameSend(detail, VN_ITEM_FORGET, 0, 0);
            Reveal(detail, false);
        }
        if (FrFrameIsValid(Frame()))
            Refresh();
    }

    // An item with cost 0 is already unlocked: its cost display is hidden and Refresh keeps the
    // button away, but the detail is still shown.
    void Select(u32 item) {
        const FrHandle f = Frame();
        const u32 cost = s_ops->cost(item);
        if (const FrHandle c = Child(VN_UITEM_COST)) {
            FrFrameSend(c, VN_REWARD_SET_KIND,
                        cost ? VnUnlockItemCostKind(s_ops->itemType(item), s_ops->category(item), cost)
                             : VN_REWARD_NO_COST,
                        0);
            if (FrFrameIsValid(c))
                FrFrameSend(c, VN_REWARD_SET_COST, cost, 0);
            Reveal(c, cost != 0);
        }
        if (const FrHandle detail = Child(VN_UITEM_DETAIL); detail && FrFrameIsValid(f)) {
            const u32 record[1] = {item};
            FrFrameSend(detail, VN_ITEM_SET, reinterpret_cast<FrParam>(record), 0);
            // Shown according to the room found by the last layout. From now on Layout may change
            // the detail's visibility too, and the layout queued below does so for the current
            // size.
            m_detailChosen = true;
            Reveal(detail, m_detailRoom);
        }
        if (!FrFrameIsValid(f))
            return;
        FrFrameQueueLayout(f);
        Refresh();
    }

    // A double click goes through the button instead of calling Unlock directly, so it does
    // nothing when Refresh has hidden the button. This keeps the two asserts in Unlock from being
    // reached without an item or during a trade.
    void ClickUnlock() {
        const FrHandle b = Child(VN_UITEM_BUTTON);
        if (b && FrFrameIsShown(b) && FrFrameIsEnabled(b))
            FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
    }

    // Precondition: no trade pending and an item selected, which Refresh ensures by hiding the
    // button otherwise. Sends one item with a quantity of one; m_pending then keeps the button
    // hidden until OnDone or OnFailed.
    void Unlock() {
        if (m_pending)
            AssertFatal("!pending", "VnUnlockItem", __LINE__);
        const u32 item = Selection();
        if (!item)
            AssertFatal("item", "VnUnlockItem", __LINE__);
        const u32 one = 1;
        VnMerchantUse().trade(kKind, 0, 0, nullptr, nullptr, 0, 1, &item, &one);
        m_pending = true;
        Refresh();
    }

    // Places help, balance and categories downwards from the top edge, then buttons, cost and
    // detail upwards from the bottom edge at y = 0. The list gets what remains between top and
    // bottom.
    void Layout(float width, float height) {
        const float line = FrFrameGetFontHeight(Frame());
        const FrSize help = Natural(Child(VN_UITEM_HELP), width);
        float top = height - help.height;
        Place(Child(VN_UITEM_HELP), 0, top, width, help.height);
        top -= line / 2;
        const FrSize balance = Natural(Child(VN_UITEM_BALANCE), width);
        top -= balance.height;
        Place(Child(VN_UITEM_BALANCE), 0, top, width, balance.height);
        top -= kGap;
        float x = 0, tallest = 0;
        for (u32 id = VN_UITEM_CATEGORY_FIRST; id <= VN_UITEM_CATEGORY_LAST; ++id) {
            const FrSize b = Natural(Child(id));
            // Buttons share their upper edge, so one of a different height hangs lower; the
            // tallest decides where the area below begins.
            Place(Child(id), x, top - b.height, b.width, b.height);
            x += b.width + kGap;
            tallest = std::max(tallest, b.height);
        }
        top -= tallest + kGap;
        float right = width, buttons = 0;
        // Cancel comes first and so takes the right edge. With width 400 and both buttons narrower
        // than 100, Cancel starts at x = 300 and Unlock at 200. The hidden Unlock button keeps its
        // place, so nothing shifts when it appears.
        for (const u32 id : {u32(VN_UITEM_CANCEL), u32(VN_UITEM_BUTTON)}) {
            const FrSize b = Natural(Child(id));
            const float w = std::max(b.width, kButtonWidth);
            right -= w;
            Place(Child(id), right, 0, w, b.height);
            buttons = std::max(buttons, b.height);
        }
        const FrSize cost = Natural(Child(VN_UITEM_COST), width);
        const float costBottom = buttons + kCostGap;
        Place(Child(VN_UITEM_COST), 0, costBottom, width, cost.height);
        float bottom = costBottom + cost.height;
        // The detail fits only if the list keeps at least VN_UITEM_LIST_MIN beside it. With top =
        // 400 and bottom = 50 the list would keep 400 - (50 + 8 + 104) = 238.
        m_detailRoom = top - (bottom + kDetailGap + kDetailHeight) >= VN_UITEM_LIST_MIN;
        const FrHandle detail = Child(VN_UITEM_DETAIL);
        if (detail && m_detailChosen)
            Reveal(detail, m_detailRoom && Selection() != 0);
        // The space is reserved even while nothing is selected, so the list does not change size
        // when an item is chosen. Without room the list takes this area as well.
        if (m_detailRoom) {
            Place(detail, 0, bottom + kDetailGap, width, kDetailHeight);
            bottom += kDetailGap + kDetailHeight;
        }
        Place(Child(VN_UITEM_LIST), 0, bottom, width, top - bottom);
    }

    // True from Unlock until the matching done or failed event; Refresh then treats the selection
    // as empty.
    bool m_pending = false;
    bool m_quiet = false;
    // Starts true so that an item selected before the first layout shows its detail.
    bool m_detailRoom = true;
    // Set by the first Select and never cleared. Before that, Layout leaves the detail hidden as
    // Build left it.
    bool m_detailChosen = false;
};

}  // namespace vnunlockitem

using namespace vnunlockitem;

u32 VnUnlockItemCategory(u32 childId) {
    if (childId < VN_UITEM_CATEGORY_FIRST || childId > VN_UITEM_CATEGORY_LAST)
        AssertFatal("childId", "VnUnlockItem", __LINE__);
    return kCategories[childId - VN_UITEM_CATEGORY_FIRST];
}

// Gives the even cell of the normal picture; painting adds 1 while the button is pressed. Category
// 12 uses 20, or 21 when pressed. The sheet's order differs from the button order: 40 is the last
// button but has cell 18.
u32 VnUnlockItemCell(u32 category) {
    switch (category) {
    case 0: return 0;
    case 27: return 2;
    case 2: return 4;
    case 15: return 6;
    case 5: return 8;
    case 26: return 10;
    case 32: return 12;
    case 35: return 14;
    case 36: return 16;
    case 40: return 18;
    case 12: return 20;
    case 22: return 22;
    default: AssertFatal("category", "VnUnlockItem", __LINE__);
    }
    return 0;
}

// Only an upgrade with a cost gets a kind: 0 for category 0, and 1 for the listed categories and
// for 35 to 41. Category 38 therefore gives 1 though no button offers it, while 46 is logged and
// gives VN_REWARD_NO_COST.
u32 VnUnlockItemCostKind(u32 itemType, u32 category, u32 cost) {
    if (itemType != VN_UITEM_UPGRADE_TYPE || !cost)
        return VN_REWARD_NO_COST;
    if (category == 0)
        return 0;
    switch (category) {
    case 2: case 5: case 12: case 15: case 22: case 24: case 26: case 27: case 32:
        return 1;
    default:
        if (category >= 35 && category <= 41)
            return 1;
        // The category is the server's modifier: one outside the list has no cost display.
        LogPrintfA(2, "VnUnlockItem: upgrade category %u has no cost kind", category);
        return VN_REWARD_NO_COST;
    }
}

const TextWord* VnUnlockItemCategoryTip(u32 category) {
    auto one = [](TextId t) { return TextEncodeIdArgs(kTip, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(t))}); };
    // Categories 40 and 12 have fixed texts and do not ask categoryText; 12 joins two of them. The
    // others look up a label under each mask.
    if (category == 40)
        return one(39906);
    if (category == 12)
        return TextAppendIdArgs(one(39659), kTip, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(39661))});
    TextId a = s_ops->categoryText(category, kMaskA), b = s_ops->categoryText(category, kMaskB);
    // Category 0 shows its two labels in the opposite order, the one from kMaskB first.
    if (category == 0)
        std::swap(a, b);
    const bool hasA = a != kNoText, hasB = b != kNoText;
    if (hasA && hasB)
        return TextEncodeIdArgs(kTipBoth, {TextArgCoded(TEXT_ARG_CODED_FIRST, one(a)),
                                           TextArgCoded(TEXT_ARG_CODED_FIRST + 1, one(b))});
    // With a single label the plain kTip form is enough. A category with neither label is a fatal
    // error, so one added to kCategories needs a text.
    if (hasA || hasB)
        return one(hasA ? a : b);
    AssertFatal("category text", "VnUnlockItem", __LINE__);
    return nullptr;
}

// Only category 0 is split by profession. Category 0 with profession 3 gives group 3 and parameter
// 3; category 27 with profession 3 gives group 0 and no profession. Category 0 with profession 0
// also gives group 0, but parameter 0, which brings a header. parameter may be null.
u32 VnUnlockItemGroup(u32 category, u32 profession, u32* parameter) {
    u32 p = profession;
    if (category != 0 || (p > 10 && p != VN_UITEM_NO_PROFESSION))
        p = VN_UITEM_NO_PROFESSION;
    if (parameter)
        *parameter = p;
    return p <= 10 ? p : 0;
}

u32 VnUnlockCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        // The button derives from the profession button: messages not handled here go on to that
        // class, while painting is replaced entirely.
        q->base = VnProfessionButtonProc;
        q->baseParam = 0;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // The base attaches first, and can end the frame. In that case there is no object and no
        // image reference, and detach then has nothing to undo.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(f))
            return r;
        *msg->instance = new CategoryButton;
        ArtAcquire();
        FrFrameSetTipPlacement(f, 8, 1, FrPoint{0, 0});
        return r;
    }
    case FR_MSG_DETACH:
        // The images are released only if an object existed, which pairs each ArtRelease with the
        // ArtAcquire made at attach. The message still goes on to the base.
        if (CategoryButton* b = CategoryOf(msg)) {
            *msg->instance = nullptr;
            delete b;
            ArtRelease();
        }
        break;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        const CategoryButton* b = CategoryOf(msg);
        if (!b || !p)
            return 0;
        const FrRect r{0, 0, p->width, p->height};
        // Dirty bits 1, 2 and 4 stand for layers 0, 1 and 2: picture, check mark and hover. Each
        // layer is added only when its bit is set and its image is loaded.
        if ((p->dirty & 1u) && s_art.sheet)
            FrFrameAddImage(f, r, s_art.sheet, VnUnlockItemCell(b->category) + (CtlBtnIsPressed(f) ? 1 : 0), 0,
                            nullptr);
        if ((p->dirty & 2u) && s_art.checked && CtlBtnIsChecked(f))
            FrFrameAddImage(f, r, s_art.checked, 0, 1, nullptr);
        if ((p->dirty & 4u) && s_art.hover && FrFrameIsHovered(f))
            FrFrameAddImage(f, r, s_art.hover, 0, 2, nullptr);
        return 0;
    }
    case VN_UITEM_CATEGORY_GET:
        return CategoryOf(msg) ? CategoryOf(msg)->category : 0;
    case VN_UITEM_CATEGORY_SET: {
        CategoryButton* b = CategoryOf(msg);
        if (!b)
            return 0;
        if (u32(wparam) > 45)
            AssertFatal("category", "VnUnlockItem", __LINE__);
        // Called for its assert alone: a number up to 45 can still lack a cell, and this catches
        // it here instead of at the first paint.
        VnUnlockItemCell(u32(wparam));
        b->category = u32(wparam);
        const TextWord* tip = VnUnlockItemCategoryTip(b->category);
        // The size counts the terminating word, hence the + 1.
        FrFrameSetTip(f, 0, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
        FrFrameInvalidateContent(f);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 VnUnlockGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    GroupObject* o = GroupOf(msg);
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        o = new GroupObject;
        *msg->instance = o;
        // wparam points to the creation parameter rather than holding it; without one the group
        // has no profession.
        o->parameter = wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : VN_UITEM_NO_PROFESSION;
        bool open = true;
        if (o->parameter != VN_UITEM_NO_PROFESSION) {
            // A group with a header starts open only for profession 0 or the player's own primary
            // profession. Groups without a header stay open, since nothing could open them later.
            open = o->parameter == 0 || o->parameter == s_ops->ownProfession();
            const FrHandle header = FrFrameCreate(f, 0x300, VN_UGROUP_HEADER, UiCtlGroupHeaderProc, 0, nullptr);
            if (header && FrFrameIsValid(header)) {
                const TextId title = o->parameter == 0 ? kGroupNone : ConstProfessionName(o->parameter);
                FrFrameSend(header, UI_GROUP_MSG_SET_TITLE, reinterpret_cast<FrParam>(TextEncodeId(title)), 0);
                if (FrFrameIsValid(header))
                    FrFrameSend(header, UI_GROUP_MSG_SET_OPEN, open ? 1 : 0, 0);
            }
        }
        if (!FrFrameIsValid(f))
            return 0;
        const FrHandle list = FrFrameCreate(f, 0x300, VN_UGROUP_LIST, CtlFrameListSelectProc, 0, nullptr);
        if (list && FrFrameIsValid(list))
            Reveal(list, open);
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, VN_EVENT_REPLACED);
        return 0;
    }
    case FR_MSG_DETACH:
        delete o;
        *msg->instance = nullptr;
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            break;
        if (n->senderId == VN_UGROUP_HEADER && n->code == UI_GROUP_TOGGLED) {
            // A closed group hides its list, which the measuring below then leaves out, so the new
            // layout shrinks the group to its header.
            Reveal(GroupList(f), n->first != 0);
            if (FrFrameIsValid(f))
                FrFrameQueueLayout(f);
            return 0;
        }
        if (n->senderId != VN_UGROUP_LIST)
            return 0;
        if (n->code == CTL_FRAMELIST_ITEM_NOTE) {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            // Passed up as VN_UGROUP_DOUBLE, which the page turns into a click on the unlock
            // button.
            if (note && note->code == 8)
                FrFrameNotifyParent(f, VN_UGROUP_DOUBLE, note->id, 0);
        } else if (n->code == CTL_FRAMELIST_DESELECTED) {
            FrFrameNotifyParent(f, VN_UGROUP_CLEARED, 0, 0);
        } else if (n->code == CTL_FRAMELIST_SELECTED) {
            const u32 item = u32(n->first);
            // ASK goes up before SELECTED. By the time the page's Select runs, the outer list
            // needs this group as its selection, because Refresh reads the item through it. The
            // parent can end the group while handling the first notice, hence the test between
            // them.
            FrFrameNotifyParent(f, VN_UGROUP_ASK, 0, 0);
            if (FrFrameIsValid(f))
                FrFrameNotifyParent(f, VN_UGROUP_SELECTED, item, 0);
        }
        return 0;
    }
    case VN_UGROUP_CLEAR_SELECTION:
        if (const FrHandle list = GroupList(f))
            CtlFrameListClearSelection(list);
        return 0;
    case VN_UGROUP_ADD:
        GroupAdd(f, u32(wparam));
        return 0;
    case VN_UGROUP_SELECTION:
        return GroupSelection(f);
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            break;
        const FrHandle header = FrFrameGetChild(f, VN_UGROUP_HEADER), list = GroupList(f);
        // Uses the same minimum of one line as GroupLayout; the two must agree, or the header
        // would take space from the list. A header of 20 with a shown list of 90 asks for 110, and
        // with a hidden list for 20.
        float h = header ? std::max(Natural(header, m->offeredWidth).height, FrFrameGetFontHeight(header)) : 0;
        if (list && FrFrameIsShown(list))
            h += Natural(list, m->offeredWidth).height;
        *m->wanted = FrSize{m->offeredWidth, h};
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (s)
            GroupLayout(f, s->clientWidth, s->clientHeight);
        break;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Serves both the list rows and the page's detail entry, which is created without an item. At
// attach the base makes the object first, then the tag is added hidden.
u32 VnUnlockItemEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH) {
        const u32 r = VnItemProcOf<UnlockEntry>(msg, wparam, lparam);
        const FrHandle f = msg->frame;
        if (!FrFrameIsValid(f))
            return r;
        if (const FrHandle tag = FrFrameCreate(f, 0x22000, VN_UITEM_ENTRY_TAG, UiCtlTextProc,
                                               reinterpret_cast<FrParam>(TextEncodeId(kTag)), u"TxtTag"))
            Reveal(tag, false);
        // The refresh made during the base attach could not reach the tag, so an entry that
        // already has an item is refreshed once more to show or hide it.
        if (auto* o = msg->instance ? static_cast<VnItemObject*>(*msg->instance) : nullptr; o && o->item && FrFrameIsValid(f))
            o->Refresh(true);
        return r;
    }
    return VnItemProcOf<UnlockEntry>(msg, wparam, lparam);
}

u32 VnUnlockItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<vnunlockitem::VnUnlockItem>(msg, wparam, lparam);
}

// Keeps the pointer and not a copy, so the caller's table must stay alive until another call
// replaces it.
void VnUnlockItemSetOps(const VnUnlockItemOps* ops) { s_ops = ops ? ops : &kReal; }
