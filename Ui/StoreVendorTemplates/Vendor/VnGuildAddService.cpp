// The guild hall services page and its service entry.
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAddService.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstWorld.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuild.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

namespace {

// Lists the guild hall services an NPC offers, shows the selected one in a larger detail entry and
// sends its purchase. Attaching reads the offered and owned masks, builds the children and fills
// the list; selection notices then refresh the button and the detail. A purchase sets m_pending,
// which keeps the button disabled until the matching done or failed event clears it. List rows and
// the detail share one entry proc, told apart by a style bit, and both draw name, icon and price
// from the service id.
constexpr TextId kVnGsNoText = 100267, kVnGsTitle = 985, kVnGsBuy = 982, kVnGsLeave = 967, kVnGsOwned = 981,
                 kVnGsTipOwned = 984, kVnGsTipShort = 983;
constexpr u32 kVnGsTitleStyle = 0x100, kVnGsButtonStyle = 0x8100, kVnGsViewStyle = 0x8000, kVnGsListStyle = 0x6000,
              kVnGsDetailStyle = 0x500;
constexpr u32 kVnGsNameStyle = 0x8000, kVnGsNameFlags = 64, kVnGsOwnedStyle = 0x28100, kVnGsGoldStyle = 0x8100;
constexpr u32 kVnGsNameFont = 7, kVnGsOwnedFont = 4;
constexpr u32 kVnGsPlain = 0xFFF0F0F0u, kVnGsSelected = 0xFFFFEAB8u;
constexpr float kVnGsDetailIcon = 64, kVnGsListIcon = 24, kVnGsIconMarginX = 4, kVnGsIconMarginY = 10,
                kVnGsListMargin = 2, kVnGsGap = 4;

// The index is the service id, and row 0 also serves ids past the end. The last icons do not
// follow the id order: service 12 uses image 13, service 13 image 11 and service 14 image 12.
constexpr VnGuildServiceRow kVnGsRows[15] = {
    {kVnGsNoText, kVnGsNoText, VN_GSERVICE_NO_ICON},
    {986, 987, 0},     {988, 989, 1},     {990, 991, 2},     {992, 993, 3},     {994, 995, 4},
    {996, 997, 5},     {998, 999, 6},     {1000, 1001, 7},   {1002, 1003, 8},   {1004, 1005, 9},
    {1006, 1007, 10},  {79112, 79113, 13}, {79114, 79115, 11}, {79116, 79117, 12},
};

// Ids above VN_GSERVICE_LAST cost 0 and never reach the price table.
u32 VnGsPrice(u32 service) { return service <= VN_GSERVICE_LAST ? ConstGuildServicePrice(service) : 0; }

// ---------------------------------------------------------------- entry

HFrameImageList s_vnGsIcons = nullptr;

// State of one entry frame, allocated on attach and deleted on detach.
struct VnGsEntry {
    bool owned = false;
};

bool VnGsDetail(FrHandle f) { return FrFrameTestStyle(f, VN_GENTRY_DETAIL) != 0; }

// A missing child is passed over, because the two forms differ: only the detail has a description
// and only a list row has a selection frame.
void VnGsShowChild(FrHandle f, u32 id, bool on) {
    if (const FrHandle c = FrFrameGetChild(f, id))
        FrFrameShow(c, on);
}

// The entry is tested again after each child, since creating a child or sending to it can run code
// that destroys the entry. The children start without a service; VnGsEntryShow fills them in.
void VnGsEntryBuild(FrHandle f) {
    const bool detail = VnGsDetail(f);
    const CtlImageRef icon{s_vnGsIcons, -1};
    if (const FrHandle i = FrFrameCreate(f, 0, VN_GENTRY_ICON, CtlImageListProc, reinterpret_cast<FrParam>(&icon), nullptr))
        FrFrameShow(i, 0);
    if (!FrFrameIsValid(f))
        return;
    if (const FrHandle name = FrFrameCreate(f, kVnGsNameStyle, VN_GENTRY_NAME, CtlTextProc, 0, nullptr)) {
        FrFrameSend(name, CTL_TEXT_MSG_SET_FLAGS, kVnGsNameFlags, 0);
        if (detail && FrFrameIsValid(name))
            FrFrameSetFont(name, kVnGsNameFont);
        // The name's user data records which service the entry shows. Starting at
        // VN_GSERVICE_NONE, it makes the first real service count as a change, while showing none
        // on a fresh entry does nothing.
        if (FrFrameIsValid(name))
            FrFrameSetUserData(name, VN_GSERVICE_NONE);
        if (FrFrameIsValid(name)) {
            u32 colour = kVnGsPlain;
            FrFrameSend(name, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
        }
    }
    if (!FrFrameIsValid(f))
        return;
    if (const FrHandle mark = FrFrameCreate(f, kVnGsOwnedStyle, VN_GENTRY_OWNED, CtlTextProc,
                                            reinterpret_cast<FrParam>(TextEncodeId(kVnGsOwned)), nullptr)) {
        FrFrameSetFont(mark, kVnGsOwnedFont);
        if (FrFrameIsValid(mark))
            FrFrameShow(mark, 0);
    }
    if (!FrFrameIsValid(f))
        return;
    if (const FrHandle gold = FrFrameCreate(f, kVnGsGoldStyle, VN_GENTRY_GOLD, GmGoldProc, 0, nullptr))
        FrFrameSetMouseMask(gold, 0, ~0u);
    if (!FrFrameIsValid(f))
        return;
    if (detail) {
        // The text sits inside a view, so VnGsEntryShow has to reach it through CtlViewGetContent
        // and not as a direct child.
        const CtlViewContent content{0, CtlTextMlProc, 0};
        FrFrameCreate(f, 0, VN_GENTRY_DESCRIPTION, UiCtlViewProc, reinterpret_cast<FrParam>(&content), nullptr);
    } else if (const FrHandle sel = FrFrameCreate(f, 0, VN_GENTRY_SELECTION, GmCtlSelectionProc, 0, nullptr)) {
        FrFrameMoveSibling(sel, 2, 0);  // behind its siblings
    }
}

// The mark and the price exclude each other: an owned service shows the mark, any other its price.
// VnGsEntryLayout skips the hidden one, so the name gets the room it leaves.
void VnGsEntryOwned(FrHandle f, VnGsEntry* e, bool owned) {
    e->owned = owned;
    VnGsShowChild(f, VN_GENTRY_OWNED, owned);
    if (FrFrameIsValid(f))
        VnGsShowChild(f, VN_GENTRY_GOLD, !owned);
}

void VnGsEntryShow(FrHandle f, u32 service) {
    const FrHandle name = FrFrameGetChild(f, VN_GENTRY_NAME);
    // A repeated service is skipped here, so a changed owned state has to be sent separately with
    // VN_GENTRY_SET_OWNED.
    if (!name || FrFrameGetUserData(name) == service)
        return;
    FrFrameSetUserData(name, service);
    const VnGuildServiceRow row = VnGuildServiceRowOf(service);
    FrFrameSend(name, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<FrParam>(TextEncodeId(row.name)), 0);
    if (!FrFrameIsValid(f))
        return;
    if (const FrHandle icon = FrFrameGetChild(f, VN_GENTRY_ICON)) {
        // A row without an icon both clears the image index to -1 and hides the child, so the
        // previous service's picture does not linger.
        const bool has = row.icon != VN_GSERVICE_NO_ICON;
        FrFrameSend(icon, CTL_IMAGELIST_MSG_SET_INDEX, has ? FrParam(row.icon) : FrParam(-1), 0);
        if (FrFrameIsValid(icon))
            FrFrameShow(icon, has);
    }
    if (!FrFrameIsValid(f))
        return;
    // The price is set for an owned service too, though its gold child is hidden, so it is right
    // whenever the child is shown again.
    if (const FrHandle gold = FrFrameGetChild(f, VN_GENTRY_GOLD))
        FrFrameSend(gold, GM_GOLD_MSG_SET_AMOUNT, VnGsPrice(service), 0);
    if (!FrFrameIsValid(f))
        return;
    if (const FrHandle view = FrFrameGetChild(f, VN_GENTRY_DESCRIPTION))
        if (const FrHandle text = CtlViewGetContent(view))
            FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(TextEncodeId(row.description)), 0);
    // A new name, price or description can change the sizes VnGsEntryLayout works with.
    if (FrFrameIsValid(f))
        FrFrameUpdateLayout(f);
}

void VnGsEntrySelect(FrHandle f, bool selected) {
    if (const FrHandle name = FrFrameGetChild(f, VN_GENTRY_NAME)) {
        u32 colour = selected ? kVnGsSelected : kVnGsPlain;
        FrFrameSend(name, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
    }
    if (!FrFrameIsValid(f))
        return;
    if (const FrHandle sel = FrFrameGetChild(f, VN_GENTRY_SELECTION))
        FrFrameSend(sel, GM_SELECTION_MSG_HOVERED, selected ? 1 : 0, 0);
}

FrSize VnGsMeasure(FrHandle f, FrHandle id, float width) {
    FrSize out{0, 0};
    if (const FrHandle c = FrFrameGetChild(f, u32(id)))
        FrFrameMeasure(&out, c, FrSize{width, 0});
    return out;
}

// Sizes are clamped at 0, because the subtractions in the layout go negative when the entry is
// narrower or lower than its fixed parts.
void VnGsPut(FrHandle f, u32 id, float x, float y, float w, float h) {
    if (const FrHandle c = FrFrameGetChild(f, id))
        FrFrameSetRect(c, FrPoint{x, y}, FrSize{std::max(w, 0.0f), std::max(h, 0.0f)});
}

// Icon at the left, the name two lines high beside it with the mark and
// the price at the right; in detail mode the description below the name.
// Returns the height the entry wants at that width. y grows upwards.
float VnGsEntryLayout(FrHandle f, float width, float height, bool place) {
    // One routine serves both measuring and placing, so the two cannot drift apart. With place
    // false nothing moves and the height argument has no effect on the result.
    const bool detail = VnGsDetail(f);
    const float line = FrFrameGetFontHeight(f);
    const float icon = detail ? kVnGsDetailIcon : kVnGsListIcon;
    const float mx = detail ? kVnGsIconMarginX : 0, my = detail ? kVnGsIconMarginY : 0;
    // Two lines of the name's own font, which in the detail is not the entry's font.
    const float nameHeight = 2 * (FrFrameGetChild(f, VN_GENTRY_NAME) ? FrFrameGetFontHeight(FrFrameGetChild(f, VN_GENTRY_NAME)) : line);
    // The text column starts at 4 + 64 + 4 = 72 in the detail and at 0 + 24 + 4 = 28 in a list
    // row.
    const float left = mx + icon + kVnGsGap;
    float right = width;
    // Shown children are packed from the right edge inwards: in a width of 300 a price 60 wide
    // goes to x 240, and the name may then run up to 236.
    for (const u32 id : {u32(VN_GENTRY_GOLD), u32(VN_GENTRY_OWNED)}) {
        const FrHandle c = FrFrameGetChild(f, id);
        if (!c || !FrFrameIsShown(c))
            continue;
        const FrSize s = VnGsMeasure(f, id, 0);
        right -= s.width;
        // Centres the child on the name block. With height 84, margin 10, name height 40 and a
        // price 20 high, y is 84 - 10 - 30 = 44; the price spans 44 to 64 and the name 34 to 74,
        // both centred on 54.
        if (place)
            VnGsPut(f, id, right, height - my - (nameHeight + s.height) / 2, s.width, s.height);
        right -= kVnGsGap;
    }
    // The taller of icon and name decides. A list row with a name height of 28 wants 28, since its
    // icon needs only 24; a detail wants at least 64 + 20 = 84.
    float wanted = std::max(icon + 2 * my, nameHeight + 2 * my);
    float descHeight = 0;
    if (detail) {
        // Measured at the width it will be given, since the wrapped height depends on it. A
        // description 60 high under a name of 40 wants 10 + 40 + 4 + 60 + 10 = 124.
        const FrSize d = VnGsMeasure(f, VN_GENTRY_DESCRIPTION, width - left);
        descHeight = d.height;
        wanted = std::max(wanted, my + nameHeight + kVnGsGap + descHeight + my);
    }
    if (place) {
        VnGsPut(f, VN_GENTRY_SELECTION, 0, 0, width, height);
        VnGsPut(f, VN_GENTRY_ICON, mx, height - my - icon, icon, icon);
        VnGsPut(f, VN_GENTRY_NAME, left, height - my - nameHeight, right - left, nameHeight);
        // The description takes what is left under the name; at the wanted height of 124 that is
        // 124 - 20 - 40 - 4 = 60, just its measured height.
        if (detail)
            VnGsPut(f, VN_GENTRY_DESCRIPTION, left, my, width - left, height - 2 * my - nameHeight - kVnGsGap);
    }
    return wanted;
}

// ---------------------------------------------------------------- page

class VnGuildAddService : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        VnServiceTakeOffer(w, VN_SERVICE_GUILD_SERVICE);
        // The offer is handed over zeroed to the largest record's size: the
        // masks follow the header.
        u32 words[6] = {};
        // The attach parameter points at the creation parameter, which is itself the offer's
        // address, hence the two steps. Words 0 to 3 are the header, word 4 is the mask of offered
        // services and word 5 the mask of owned ones.
        std::memcpy(words, reinterpret_cast<const void*>(*reinterpret_cast<const FrParam*>(w)), sizeof words);
        const u32 offered = words[4];
        m_owned = words[5];
        if (!Build())
            return;
        const FrHandle f = Frame();
        // Bit s stands for service s: an offered mask of 0x6 lists services 1 and 2. The page is
        // tested on each turn because adding an item can run code that destroys it.
        for (u32 s = 0; s < 32 && FrFrameIsValid(f); ++s) {
            if (!(offered >> s & 1))
                continue;
            // The mask is the server's: only services the game tables price
            // can be listed.
            if (s > VN_GSERVICE_LAST) {
                LogPrintfA(2, "VnGuildAddService: offered service %u has no price; left out", s);
                continue;
            }
            const FrHandle list = List();
            if (!list)
                break;
            // Service id and owned flag, in the order the entry proc reads them on attach.
            const u32 param[2] = {s, m_owned >> s & 1};
            // The service id doubles as the list item's id, so a selection or an item lookup needs
            // no translation.
            const CtlFrameListItem item{0, s, VnGuildServiceEntryProc, reinterpret_cast<FrParam>(param)};
            CtlFrameListAddItem(list, &item);
        }
        if (!FrFrameIsValid(f))
            return;
        // With nothing selected, no selection notice sets up the page, so the button and the
        // detail get their empty state here.
        if (!Selected(nullptr)) {
            UpdateBuy();
            if (FrFrameIsValid(f))
                UpdateDetail(VN_GSERVICE_NONE);
        }
        // Subscribed last, so the handlers find the button and the list in place.
        for (const u32 e : {u32(VN_EVENT_FAILED), u32(VN_EVENT_DONE), u32(ITCLI_EVENT_GOLD)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, e);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        if (n->senderId == VN_GSERVICE_LEAVE && n->code == CTL_BTN_CLICKED) {
            VnServiceExit(Frame());
        } else if (n->senderId == VN_GSERVICE_BUY && n->code == CTL_BTN_CLICKED) {
            Buy();
        } else if (n->senderId == VN_GSERVICE_LIST) {
            if (n->code == CTL_FRAMELIST_SELECTED) {
                UpdateBuy();
                if (FrFrameIsValid(Frame()))
                    UpdateDetail(u32(n->first));
            } else if (n->code == CTL_FRAMELIST_DESELECTED) {
                // Only the button reacts to a deselection; the detail goes on showing the last
                // service.
                UpdateBuy();
            } else if (n->code == CTL_FRAMELIST_ITEM_NOTE) {
                const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
                const FrHandle buy = Child(VN_GSERVICE_BUY);
                // Code 8 is an entry's double click and acts as a click on the button. It is
                // passed on only while the button is enabled and shown, since Buy treats a
                // purchase that is not allowed as fatal.
                if (note && note->code == 8 && buy && FrFrameIsEnabled(buy) && FrFrameIsShown(buy))
                    FrFrameSend(buy, CTL_BTN_MSG_CLICK, 0, 0);
            }
        }
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (s)
            Layout(s->clientWidth, s->clientHeight);
    }

    // A changed purse can enable or disable the button and alters the missing sum in its tooltip.
    void OnGold(FrParam) { UpdateBuy(); }
    void OnDone(FrParam r) {
        // Answers are dropped when this page waits for none or when they belong to another kind of
        // service.
        if (m_pending == VN_GSERVICE_NONE || !VnServiceAnswerIsFor(r, VN_SERVICE_GUILD_SERVICE))
            return;
        // Both values are held in locals: the service is still needed after m_pending is cleared,
        // and the handle lets the page's existence be tested without touching members.
        const u32 service = m_pending;
        const FrHandle f = Frame();
        if (const FrHandle list = List())
            if (const FrHandle entry = CtlFrameListGetItem(list, service))
                FrFrameSend(entry, VN_GENTRY_SET_OWNED, 1, 0);
        if (!FrFrameIsValid(f))
            return;
        const TextWord* line = TextEncodeIdArgs(
            VN_GSERVICE_BOUGHT_TEXT, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(VnGuildServiceRowOf(service).name))});
        VnGuildUse().postText(VN_GUILD_CHAT_CHANNEL, line);
        if (!FrFrameIsValid(f))
            return;
        // The owned bit is set and the pending mark cleared before the refreshes below, which read
        // both. Buying service 3 adds 0x8 to the mask.
        m_owned |= 1u << service;
        m_pending = VN_GSERVICE_NONE;
        u32 selected = VN_GSERVICE_NONE;
        // The player may have selected another service while waiting; then the detail shows that
        // one and needs no change.
        if (Selected(&selected) && selected == service)
            UpdateDetail(service);
        if (FrFrameIsValid(f))
            UpdateBuy();
    }
    void OnFailed(FrParam r) {
        if (m_pending == VN_GSERVICE_NONE || !VnServiceAnswerIsFor(r, VN_SERVICE_GUILD_SERVICE))
            return;
        VnFailedRecord rec;
        // The record is copied out first, so its code is still at hand after UpdateBuy has run.
        std::memcpy(&rec, reinterpret_cast<const void*>(r), sizeof rec);
        // Cleared before UpdateBuy, which would otherwise leave the button disabled and prevent
        // another try.
        m_pending = VN_GSERVICE_NONE;
        const FrHandle f = Frame();
        UpdateBuy();
        if (FrFrameIsValid(f))
            VnServiceShowError(f, VN_GSERVICE_ERROR, VN_SERVICE_GUILD_SERVICE, rec.code);
    }
    // The pointer handed out leads into m_tip and holds only until the next SetTip.
    u32 OnGetTip(FrParam out) {
        if (out)
            *reinterpret_cast<const TextWord**>(out) = m_tip.empty() ? nullptr : m_tip.data();
        return 0;
    }
    // Two answers in one: the result is the pending service, or VN_GSERVICE_NONE, and the owned
    // mask goes to the address given, if there is one.
    u32 OnGetState(FrParam owned) {
        if (owned)
            *reinterpret_cast<u32*>(owned) = m_owned;
        return m_pending;
    }

    static constexpr UiCtlMsgEntry<VnGuildAddService> kMessages[] = {
        UiCtlObserve(ITCLI_EVENT_GOLD, &VnGuildAddService::OnGold),
        UiCtlObserve(VN_EVENT_DONE, &VnGuildAddService::OnDone),
        UiCtlObserve(VN_EVENT_FAILED, &VnGuildAddService::OnFailed),
        UiCtlAnswer(VN_GSERVICE_GET_STATE, &VnGuildAddService::OnGetState, UI_CTL_LPARAM),
        UiCtlAnswer(VN_GSERVICE_GET_TIP, &VnGuildAddService::OnGetTip, UI_CTL_LPARAM),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    FrHandle List() const {
        const FrHandle view = Child(VN_GSERVICE_LIST);
        return view ? CtlViewGetContent(view) : 0;
    }
    // Without a list or a selection the answer is false and the id is set to VN_GSERVICE_NONE; a
    // caller that only wants the yes or no may pass null.
    bool Selected(u32* service) const {
        const FrHandle list = List();
        u32 id = VN_GSERVICE_NONE;
        const bool has = list && CtlFrameListGetSelection(list, &id);
        if (service)
            *service = has ? id : VN_GSERVICE_NONE;
        return has;
    }
    // The bound comes first because shifting a 32-bit value by 32 or more is undefined; such ids
    // count as not owned.
    bool Owned(u32 service) const { return service < 32 && (m_owned >> service & 1); }

    // False means the page was destroyed while its children were being made, and the caller must
    // then leave it alone.
    bool Build() {
        const FrHandle f = Frame();
        FrFrameCreate(f, kVnGsTitleStyle, VN_GSERVICE_TITLE, CtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kVnGsTitle)),
                      nullptr);
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle buy = FrFrameCreate(f, kVnGsButtonStyle, VN_GSERVICE_BUY, UiCtlBtnProc,
                                               reinterpret_cast<FrParam>(TextEncodeId(kVnGsBuy)), nullptr))
            FrFrameSetTipPlacement(buy, 8, 1, FrPoint{0, 0});
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, kVnGsButtonStyle, VN_GSERVICE_LEAVE, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kVnGsLeave)),
                      nullptr);
        if (!FrFrameIsValid(f))
            return false;
        const CtlViewContent content{kVnGsListStyle, CtlFrameListSelectProc, 0};
        if (const FrHandle view =
                FrFrameCreate(f, kVnGsViewStyle, VN_GSERVICE_LIST, UiCtlViewProc, reinterpret_cast<FrParam>(&content), nullptr))
            FrFramePushProc(view, UiCtlBackgroundProc, 0);
        if (!FrFrameIsValid(f))
            return false;
        // Created without a parameter, so the detail starts with no service and in the not-owned
        // form.
        FrFrameCreate(f, kVnGsDetailStyle, VN_GSERVICE_DETAIL, VnGuildServiceEntryProc, 0, nullptr);
        return FrFrameIsValid(f) != 0;
    }

    void UpdateDetail(u32 service) {
        const FrHandle detail = Child(VN_GSERVICE_DETAIL);
        if (!detail)
            return;
        // Show does nothing when the service is already displayed, so the owned state follows as
        // its own message. That is how a service just bought changes from price to mark while it
        // stays selected.
        FrFrameSend(detail, VN_GENTRY_SHOW, service, 0);
        if (FrFrameIsValid(detail))
            FrFrameSend(detail, VN_GENTRY_SET_OWNED, Owned(service) ? 1 : 0, 0);
        // The new description can change the detail's height and with it whether Layout shows the
        // detail at all.
        if (FrFrameIsValid(Frame()))
            FrFrameQueueLayout(Frame());
    }

    void SetTip(FrHandle buy, const TextWord* tip) {
        m_tip.clear();
        if (!tip) {
            FrFrameClearTip(buy);
            return;
        }
        // The copy includes the terminating word, hence the + 1; OnGetTip answers from this copy.
        m_tip.assign(tip, tip + TextCodedLen(tip) + 1);
        FrFrameSetTip(buy, 0, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
    }

    // The button stays in place, disabled with a tooltip that says why.
    void UpdateBuy() {
        const FrHandle buy = Child(VN_GSERVICE_BUY);
        if (!buy)
            return;
        u32 service = VN_GSERVICE_NONE;
        const bool selected = Selected(&service);
        const TextWord* tip = nullptr;
        bool on = false;
        // With a purchase pending, no selection or an id above the last service, the button is
        // disabled without a tooltip.
        if (m_pending == VN_GSERVICE_NONE && selected && service <= VN_GSERVICE_LAST) {
            const TextWord* name = TextEncodeId(VnGuildServiceRowOf(service).name);
            const u32 gold = VnGuildUse().gold(), price = VnGsPrice(service);
            // Ownership is tested before gold, so an owned service is never reported as too
            // expensive. The subtraction cannot wrap because gold is below price in that branch:
            // 40 gold against a price of 100 reports 60 missing.
            if (Owned(service))
                tip = TextEncodeIdArgs(kVnGsTipOwned, {TextArgCoded(TEXT_ARG_CODED_FIRST, name)});
            else if (gold < price)
                tip = TextEncodeIdArgs(kVnGsTipShort, {TextArgCoded(TEXT_ARG_CODED_FIRST, name),
                                                        TextArgCoded(TEXT_ARG_CODED_FIRST + 1,
                                                                     ItCliFormatMoney(price - gold, true))});
            else
                on = true;
        }
        FrFrameEnable(buy, on);
        if (FrFrameIsValid(buy))
            SetTip(buy, tip);
    }

    void Buy() {
        u32 service = VN_GSERVICE_NONE;
        const bool selected = Selected(&service);
        // The same conditions under which UpdateBuy enables the button, checked again before
        // anything is sent.
        if (m_pending != VN_GSERVICE_NONE || !selected || service > VN_GSERVICE_LAST || Owned(service) ||
            VnGuildUse().gold() < VnGsPrice(service))
            AssertFatal("buyable", "VnGuildAddService", __LINE__);
        // Set before the request goes out, so the button is already disabled and an answer
        // arriving during the call is recognised.
        m_pending = service;
        UpdateBuy();
        VnGuildUse().buyService(service, VnGsPrice(service));
    }

    FrSize Natural(u32 id, float width) const {
        FrSize out{0, 0};
        if (const FrHandle c = Child(id))
            FrFrameMeasure(&out, c, FrSize{width, 0});
        return out;
    }
    void Place(u32 id, float x, float y, float w, float h) const {
        if (const FrHandle c = Child(id))
            FrFrameSetRect(c, FrPoint{x, y}, FrSize{std::max(w, 0.0f), std::max(h, 0.0f)});
    }

    // The title on top, the buttons along the bottom at the right, the
    // detail above them when it takes at most half of what remains, the
    // list in the rest. y grows upwards.
    void Layout(float width, float height) {
        const FrSize title = Natural(VN_GSERVICE_TITLE, width);
        const float top = height - title.height;
        Place(VN_GSERVICE_TITLE, 0, top, width, title.height);
        float band = 0, right = width;
        // The first loop finds the height both buttons share, and the second places them from the
        // right edge inwards: Leave outermost, Buy directly to its left.
        for (const u32 id : {u32(VN_GSERVICE_LEAVE), u32(VN_GSERVICE_BUY)}) {
            const FrSize b = Natural(id, VN_GSERVICE_BUTTON_WIDTH);
            band = std::max(band, b.height);
        }
        for (const u32 id : {u32(VN_GSERVICE_LEAVE), u32(VN_GSERVICE_BUY)}) {
            right -= VN_GSERVICE_BUTTON_WIDTH;
            Place(id, right, 0, VN_GSERVICE_BUTTON_WIDTH, band);
        }
        float bottom = band + kVnGsGap;
        const float remaining = top - bottom;
        if (const FrHandle detail = Child(VN_GSERVICE_DETAIL)) {
            const FrSize d = Natural(VN_GSERVICE_DETAIL, width);
            // With a height of 400, a title of 30 and buttons of 26, top is 370, bottom 30 and 340
            // remain, so a detail up to 170 high is shown. One of 124 moves the list's lower edge
            // to 30 + 124 + 4 = 158 and leaves it 212; a taller detail is hidden and the list gets
            // all 340.
            const bool fits = d.height <= remaining / 2;
            FrFrameShow(detail, fits);
            if (fits && FrFrameIsValid(detail)) {
                Place(VN_GSERVICE_DETAIL, 0, bottom, width, d.height);
                bottom += d.height + kVnGsGap;
            }
        }
        Place(VN_GSERVICE_LIST, 0, bottom, width, top - bottom);
    }

    u32 m_owned = 0, m_pending = VN_GSERVICE_NONE;
    std::vector<TextWord> m_tip;
};

}  // namespace

VnGuildServiceRow VnGuildServiceRowOf(u32 service) {
    return service < std::size(kVnGsRows) ? kVnGsRows[service] : kVnGsRows[0];
}

u32 VnGuildAddServiceProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnGuildAddService>(msg, wparam, lparam);
}

u32 VnGuildServiceEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    auto* e = msg->instance ? static_cast<VnGsEntry*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return 0;
    // The icon sheet is loaded once for the class and shared by every entry, then closed when the
    // class is unregistered.
    case FR_MSG_CLASS_REGISTER: {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(VN_GSERVICE_ICON_SHEET, name);
        s_vnGsIcons = FrImageListCreateFromFile(3, 1, 0, 64, 64, 256, 256, name, 16);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_vnGsIcons);
        s_vnGsIcons = nullptr;
        return 0;
    case FR_MSG_ATTACH: {
        // The state is stored in the frame before the children are built, so messages arriving
        // meanwhile find it. If the frame is destroyed during the build, detaching deletes the
        // state, so e may be used only after the validity tests below.
        e = new VnGsEntry;
        *msg->instance = e;
        VnGsEntryBuild(f);
        // Two steps again: wparam points at the creation parameter, which is the address of the
        // two words, or 0 for the detail.
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        if (param && FrFrameIsValid(f)) {
            u32 p[2];
            std::memcpy(p, reinterpret_cast<const void*>(param), sizeof p);
            VnGsEntryShow(f, p[0]);
            if (FrFrameIsValid(f))
                VnGsEntryOwned(f, e, p[1] != 0);
        } else if (FrFrameIsValid(f)) {
            VnGsEntryOwned(f, e, false);
        }
        return 0;
    }
    case FR_MSG_DETACH:
        // The frame's slot is cleared before the delete, so no later message can pick up the freed
        // state.
        if (e) {
            *msg->instance = nullptr;
            delete e;
        }
        return 0;
    case FR_MSG_MARGINS:
        if (lparam) {
            const float m = VnGsDetail(f) ? 0 : kVnGsListMargin;
            *reinterpret_cast<FrRect*>(lparam) = FrRect{0, m, 0, m};
        }
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m && m->button == 0) {
            // The parent gets 7 for a single press and 8 for a double one; the page acts on 8 by
            // clicking its button. Other mouse buttons go to the default proc.
            FrFrameNotifyParent(f, m->doubleClick ? 8 : 7, 0, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_HOVER:
        if (const FrHandle sel = FrFrameGetChild(f, VN_GENTRY_SELECTION))
            FrFrameSend(sel, GM_SELECTION_MSG_SELECTED, wparam, 0);
        break;
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // The entry accepts the offered width and asks only for a height of its own.
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, VnGsEntryLayout(f, m->offeredWidth, 0, false)};
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (s)
            VnGsEntryLayout(f, s->clientWidth, s->clientHeight, true);
        break;
    }
    case VN_GENTRY_UNSELECT:
    case VN_GENTRY_SELECT:
        VnGsEntrySelect(f, msg->id == VN_GENTRY_SELECT);
        return 0;
    case VN_GENTRY_SET_OWNED:
        if (e)
            VnGsEntryOwned(f, e, wparam != 0);
        return 0;
    case VN_GENTRY_SHOW:
        VnGsEntryShow(f, u32(wparam));
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
