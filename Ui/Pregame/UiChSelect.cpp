/*
 * Runs the character selection screen: it lists the account's characters and empty slots, tracks
 * the selected name and turns clicks into requests or notifications to the parent. Rebuild is the
 * centre, building, sorting and sending the list to the selector before restoring the selection.
 * Deleting and switching are asynchronous: the screen is disabled, a wait box goes up, and the
 * posted completion counts only while that box exists. Notifications can destroy the screen, so
 * many steps check its handle before going on. Outside services are reached through a replaceable
 * table of operations, and a small sort control passes its choices up.
 */
#include "Ui/Pregame/UiChSelect.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrSystem.h"
#include "Net/Login/GcReq.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Pregame/UiArt.h"
#include "Ui/Pregame/UiChParts.h"
#include "Ui/Pregame/UiChSummary.h"

namespace {

const UiChSelectOps* s_ops = nullptr;
// The frame of the most recently attached screen, handed out by UiCharSelectScreen.
FrHandle s_screen = 0;
const UiChSelectOps& N() {
    // Looked up on each use, so a table set later takes effect at once; a null pointer falls back
    // to the default table.
    return s_ops ? *s_ops : *UiChSelectDefaultOps();
}

constexpr const char16_t* kForm = u"UiCharSelect";
constexpr float kFade = 0.25f;
constexpr float kPanelFade = 0.5f;
constexpr u32 kNameChars = 20;

// Notifications raised to the parent.
enum : u32 {
    kEditAccount = 6,
    kAdd = 7,
    kNewSlot = 8,
    kRebuilt = 9,
    kDeleted = 10,
    kLogout = 11,
    kRenamed = 13,
    kPlay = 14,
    kSelected = 15,
};
enum : u32 {
    // The screen subscribes to the first and the last of these and answers them through kMessages.
    // The middle one is only sent out, when Play starts a switch to another character.
    kAccountChanged = 0x10000006,
    kSwitching = 0x10000050,
    kPromotionQuery = 0x1000017D,
};
constexpr u32 kRequestDelete = 12;
constexpr u32 kRequestSwitch = 17;
// The value of a character's flags that makes Play open the required rename dialog instead of
// showing an error.
constexpr u32 kRenameRequired = 107;

struct Button {
    u32 id, style, text;
};
// Play and create each exist twice, for a selected character and for none. RefreshButtons draws
// one of each pair according to whether a name is selected.
const Button kButtons[] = {
    {UI_CHSEL_PLAY, 0x188000, 451},     {UI_CHSEL_CREATE, 0x88000, 447},      {UI_CHSEL_PLAY_NO_CHAR, 0x88000, 451},
    {UI_CHSEL_CREATE_NO_CHAR, 0x188000, 447}, {UI_CHSEL_DELETE, 0x88002, 448}, {UI_CHSEL_LOGOUT, 0x88800, 450},
    {UI_CHSEL_EDIT_ACCOUNT, 0x88000, 449},   {UI_CHSEL_RENAME, 0x88002, 87533},
};
struct StatusRow {
    u32 text, value;
};
// The row index and the value differ: row 1 stands for value 3 and row 3 for value 0. m_statusRow
// stores the row, and RaisePlay translates it.
constexpr StatusRow kStatusRows[] = {{72003, 1}, {72000, 3}, {72001, 2}, {72002, 0}};
// Here the index is the sort mode itself: 0 is the saved order, 1 by name and 2 by type, then
// name.
constexpr u32 kSortRows[] = {33901, 33903, 34767};

const char16_t* FormName(u32 id) {
    switch (id) {
    case UI_CHSEL_TITLE: return u"Title";
    case UI_CHSEL_LOGOUT: return u"Logout";
    case UI_CHSEL_PLAY: return u"Play";
    case UI_CHSEL_PLAY_NO_CHAR: return u"PlayNoChar";
    case UI_CHSEL_PURCHASE: return u"Purchase";
    case UI_CHSEL_CREATE: return u"CharCreate";
    case UI_CHSEL_CREATE_NO_CHAR: return u"CharCreateNoChar";
    case UI_CHSEL_DELETE: return u"CharDelete";
    case UI_CHSEL_EDIT_ACCOUNT: return u"EditAcct";
    case UI_CHSEL_INFO: return u"Info";
    case UI_CHSEL_RENAME: return u"CharRename";
    case UI_CHSEL_STATUS: return u"StatusOverride";
    case UI_CHSEL_SELECTOR: return u"Selector";
    case UI_CHSEL_SLOT_COUNT: return u"SlotCount";
    case UI_CHSEL_SORT: return u"Sort";
    // Ids without a form entry, such as the wait boxes, get no name.
    default: return nullptr;
    }
}

// The record is a copy, so a list being worked on does not change with the login layer. The order
// is -1 until ApplySavedOrder assigns a position.
struct Entry {
    i32 order;
    GcCharacter record;
};

bool Named(const GcCharacter& c) {
    // An empty name is what marks an empty slot throughout the list code.
    return c.name[0] != 0;
}

i32 CompareNames(const char16_t* a, const char16_t* b) {
    // Compares unit values, so case matters and capitals come first: "Zed" sorts before "amy"
    // because 90 is less than 97. At most 20 units are read.
    for (u32 i = 0; i < kNameChars; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
        if (!a[i])
            break;
    }
    return 0;
}

// Type-then-name rank: type flag set, clear, summary unusable, empty slot.
u32 TypeRank(const GcCharacter& c) {
    if (!Named(c))
        return 3;
    UiChSummary s;
    UiChSummaryInit(&s);
    u32 converted = 0;
    // A summary that decodes only by being converted ranks with those that do not decode at all,
    // after both type groups.
    if (!UiChSummaryDecode(&s, c.dataSize, c.data, &converted) || converted)
        return 2;
    return s.typeFlag ? 0 : 1;
}

void SetOrderBytes(const std::vector<Entry>& list) {
    const u32 count = u32(list.size());
    // Leaves at least two zero bytes after the entries and keeps the size even: 4 entries take 6
    // bytes and 5 take 8. The reader stops at the first zero.
    std::vector<u8> bytes(count + 2 + (count & 1), 0);
    // Byte k is the position of the k-th entry in name order, stored plus one because zero ends
    // the data. Orders 1, 0, 2 become the bytes 2, 1, 3. Writing stops at the first empty slot.
    for (u32 k = 0; k < count && Named(list[k].record); ++k)
        bytes[k] = u8(list[k].order + 1);
    N().orderSet(bytes.data(), u32(bytes.size()));
}

// Returns whether the saved order had to be repaired.
bool ApplySavedOrder(std::vector<Entry>& list) {
    // One byte more than is ever requested, and all zero, so the data is terminated even when the
    // saved order fills the request.
    u8 saved[256] = {};
    const u32 got = std::min<u32>(N().orderGet(saved, sizeof saved - 1), sizeof saved - 1);
    const u32 length = u32(strnlen(reinterpret_cast<const char*>(saved), got));
    const u32 count = u32(list.size());
    std::vector<bool> used(count, false);
    bool inconsistent = false;
    for (u32 k = 0; k < std::min(length, count); ++k) {
        const u32 i = u32(saved[k]) - 1;
        // A position beyond the list or already taken is refused and marks the data for repair;
        // the entry is then placed below. With saved bytes 1, 1 the second entry is refused.
        // Merely having fewer bytes than entries is no inconsistency, since new characters cause
        // that.
        if (i < count && !used[i]) {
            list[k].order = i32(i);
            used[i] = true;
        } else {
            inconsistent = true;
        }
    }
    // Entries still without a position take the lowest free ones in list order. With 4 slots and
    // saved bytes 2, 1, the first two get positions 1 and 0, the third gets 2 and the fourth gets
    // 3.
    u32 next = 0;
    for (Entry& e : list) {
        if (e.order >= 0)
            continue;
        while (next < count && used[next])
            ++next;
        e.order = i32(next);
        if (next < count)
            used[next] = true;
    }
    return inconsistent;
}

class Select : public UiCtlBase {
public:

    void OnDetach() override {
        // Cleared only if it still names this frame, so a newer screen that has registered itself
        // is not lost when an older one goes away.
        if (s_screen == Frame())
            s_screen = 0;
    }

    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        s_screen = f;
        Make(UI_CHSEL_TITLE, 0x9000, TextParam(452));
        // The children must exist before Rebuild, which refreshes the buttons and fills the
        // selector.
        for (const Button& b : kButtons)
            Make(b.id, b.style, TextParam(b.text));
        m_renamesLeft = N().serviceCount(UI_CHSEL_SERVICE_RENAMES) != N().renamesUsed();
        if (!m_renamesLeft)
            Hide(UI_CHSEL_RENAME);
        if (const FrHandle status = Make(UI_CHSEL_STATUS, 0, 0)) {
            for (const StatusRow& row : kStatusRows) {
                const CtlDropListItem item{TextEncodeId(row.text), row.value};
                FrFrameSend(status, CTL_DROP_MSG_ADD, reinterpret_cast<FrParam>(&item), 0);
            }
            FrFrameSend(status, CTL_DROP_MSG_SELECT, 0, 0);
        }
        m_statusRow = 0;
        const i32 region = N().homeRegion();
        // Other regions, including a negative one, make no promotion request.
        if (region >= 0 && region <= 3)
            N().promotionRequest();
        if (const FrHandle selector = Make(UI_CHSEL_SELECTOR, 0, 0))
            FrFrameSetLayer(selector, -1);
        if (const FrHandle sort = Make(UI_CHSEL_SORT, 0x300, 0))
            FrFrameSetLayer(sort, 2);
        Make(UI_CHSEL_SLOT_COUNT, 0x1000, 0);
        // With no name kept, Rebuild falls back to the login layer's current character for the
        // first selection.
        m_name[0] = 0;
        Rebuild(u32(N().sortGet()));
        FrFrameFade(f, 0, 0.0f, 1.0f, kFade);
        // An account without characters goes straight to creation. The parent may replace the
        // screen in response, hence the check that follows.
        if (m_count == 0)
            CreateClicked();
        if (!FrFrameIsValid(f))
            return;
        // Applied once the children are there, since the form places them by the names given in
        // Make.
        FrFrameApplyForm(f, kForm);
        FrFrameSubscribe(f, kAccountChanged);
        FrFrameSubscribe(f, kPromotionQuery);
        FrFrameSubscribe(f, FR_MSG_APP_EVENT);
    }

    void OnEnable(FrParam) override { RefreshButtons(); }
    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & 1)
            UiArtAddTitleStrip(Frame(), p->width, p->height, nullptr);
    }
    void OnShow(FrParam wparam) override {
        // The selector is shown and hidden explicitly along with the screen.
        if (const FrHandle selector = Child(UI_CHSEL_SELECTOR))
            FrFrameShow(selector, wparam ? 1 : 0);
    }

    void OnPostedEvent(FrParam wparam) override {
        const auto* e = reinterpret_cast<const FrAppEventRecord*>(wparam);
        // The first four bytes of a payload are its result. A missing or shorter payload reads as
        // 0.
        const u32 result = e->size >= 4 && e->extra ? Word0(e->extra) : 0;
        switch (e->code) {
        case GC_EVENT_ACCOUNT_FLAGS:
        case 20:
            RefreshAccount();
            break;
        case GC_EVENT_DELETE_CHARACTER:
            DeleteDone(result, e);
            break;
        case GC_EVENT_SELECT_CHARACTER:
            SwitchDone(result, e);
            break;
        case GC_EVENT_CREATE_CHARACTER:
            Rebuild(m_sortMode);
            break;
        case GC_EVENT_REQUEST_25:
            // This event needs a second word after the result, so anything under 8 bytes is
            // dropped.
            if (e->size >= 8 && e->extra)
                Promotion(result, Word0(static_cast<const u8*>(e->extra) + 4));
            break;
        default:
            break;
        }
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code == CTL_BTN_CLICKED && n->senderId != UI_CHSEL_TITLE)
            N().playClick();
        const u32 code = n->code;
        switch (n->senderId) {
        case 3:
        case 4:
            PanelFade(n->senderId, code, u32(n->first));
            break;
        case UI_CHSEL_LOGOUT:
            if (code == 6)
                Notify(kLogout);
            break;
        case UI_CHSEL_PLAY:
        case UI_CHSEL_PLAY_NO_CHAR:
            if (code == 6)
                Play();
            break;
        case UI_CHSEL_PURCHASE:
            if (code == 6)
                N().openUrl(48);
            break;
        case UI_CHSEL_CREATE:
        case UI_CHSEL_CREATE_NO_CHAR:
            if (code == 6)
                CreateClicked();
            break;
        case UI_CHSEL_DELETE:
            if (code == 6)
                OpenDialog(UI_CHSEL_DELETE_DIALOG, m_name);
            break;
        case UI_CHSEL_EDIT_ACCOUNT:
            if (code == 6)
                Notify(kEditAccount);
            break;
        case UI_CHSEL_RENAME:
            if (code == 6)
                OpenDialog(UI_CHSEL_RENAME_DIALOG, m_name);
            break;
        case UI_CHSEL_DELETE_DIALOG:
        case UI_CHSEL_RENAME_DIALOG:
        case UI_CHSEL_RENAME_REQUIRED:
            FromDialog(n);
            break;
        case UI_CHSEL_STATUS:
            if (code == CTL_DROP_SELECTED && u32(n->first) < std::size(kStatusRows))
                m_statusRow = u32(n->first);
            break;
        case UI_CHSEL_SELECTOR:
            if (code == 7 && n->first) {
                const auto* pick = reinterpret_cast<const UiChSelectorPick*>(n->first);
                // A pick without a name is an empty slot: it clears the selection, and activating
                // it starts creation instead of play. The slot is stored after the selection so
                // that the picked one wins.
                SelectName(pick->name, true);
                m_slot = pick->slot < 0 ? 0 : pick->slot;
                if (pick->activated)
                    ClickLater(pick->name ? UI_CHSEL_PLAY : UI_CHSEL_CREATE);
            }
            break;
        case UI_CHSEL_SORT:
            if (code == 6 && u32(n->first) < std::size(kSortRows)) {
                // The choice is saved before the list is rebuilt with it; the index is both the
                // stored value and the mode.
                N().sortSet(i32(n->first));
                Rebuild(u32(n->first));
            }
            break;
        case UI_CHSEL_WAIT_DELETE:
        case UI_CHSEL_WAIT_SWITCH:
            // Only asks for the cancellation. The wait box stays until the completion arrives, and
            // DeleteDone or SwitchDone then closes it without an error.
            if (code == 7)
                N().cancelRequests(n->senderId == UI_CHSEL_WAIT_DELETE ? kRequestDelete : kRequestSwitch);
            break;
        default:
            break;
        }
    }

private:
    static u32 Word0(const void* p) {
        u32 v;
        // Copied bytewise because a payload pointer need not be aligned for a u32.
        std::memcpy(&v, p, 4);
        return v;
    }
    static FrParam TextParam(u32 id) { return reinterpret_cast<FrParam>(TextEncodeId(id)); }

    FrHandle Child(u32 id) const {
        const FrHandle c = FrFrameGetChild(Frame(), id);
        // A child that is already closing counts as absent, so a new dialog can be opened and a
        // completion is not matched to a wait box on its way out.
        return c && !FrFrameIsClosing(c) ? c : 0;
    }
    FrHandle Make(u32 id, u32 style, FrParam param) {
        return FrFrameCreate(Frame(), style, id, N().childProc(id), param, FormName(id));
    }
    void Hide(u32 id) {
        if (const FrHandle c = Child(id)) {
            // Made transparent and disabled, not destroyed, so the button can come back if
            // RefreshAccount finds renames available.
            FrFrameEnable(c, 0);
            FrFrameSetAlpha(c, 0.0f);
        }
    }
    void Notify(u32 code, FrParam first = 0, FrParam second = 0) {
        FrFrameNotifyParent(Frame(), code, first, second);
    }
    void Send(u32 child, u32 msg, FrParam w = 0, FrParam l = 0) {
        if (const FrHandle c = Child(child))
            FrFrameSend(c, msg, w, l);
    }
    const char16_t* NameOrNull() const { return m_name[0] ? m_name : nullptr; }

    // The working list: listed characters by name, then empty slots.
    std::vector<Entry> BuildList() {
        std::vector<Entry> list;
        list.reserve(40);
        GcCharacter c;
        // Ends at the first index the login layer refuses. Characters with a nonzero state are
        // left out and do not count towards m_count.
        for (u32 i = 0; N().characterGet(i, &c); ++i) {
            if (c.state)
                continue;
            c.name[kNameChars - 1] = 0;
            list.push_back({-1, c});
        }
        m_count = u32(list.size());
        // Must run before the padding below, because it also sets m_slots.
        UpdateSlotCount();
        std::sort(list.begin(), list.end(),
                  [](const Entry& a, const Entry& b) { return CompareNames(a.record.name, b.record.name) < 0; });
        // Padding follows the sort, as empty names would otherwise come first. With 5 slots and 3
        // characters two empty entries are added; with as many characters as slots, or more, none
        // are.
        while (list.size() < m_slots)
            list.push_back({-1, GcCharacter{}});
        return list;
    }

    void SortList(std::vector<Entry>& list, u32 mode) {
        if (mode == 2) {
            std::vector<std::pair<u32, Entry>> ranked;
            // Ranks are worked out once per entry so that a summary is not decoded again for each
            // comparison.
            for (const Entry& e : list)
                ranked.push_back({TypeRank(e.record), e});
            std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
                if (a.first != b.first)
                    return a.first < b.first;
                return CompareNames(a.second.record.name, b.second.record.name) < 0;
            });
            for (size_t i = 0; i < list.size(); ++i)
                list[i] = ranked[i].second;
        } else if (mode == 0) {
            // Bytes go out in name order, so a repaired order must be saved before the sort moves
            // the entries. Mode 1 needs no work here, since BuildList already sorted by name.
            if (ApplySavedOrder(list))
                SetOrderBytes(list);
            std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
        }
    }

    void UpdateSlotCount() {
        // Two slots come with every account and the service adds to them: a service count of 3
        // makes 5.
        m_slots = 2 + N().serviceCount(UI_CHSEL_SERVICE_SLOTS);
        if (const FrHandle line = Child(UI_CHSEL_SLOT_COUNT)) {
            const TextWord* text =
                TextEncodeIdArgs(41843, {TextArgNum(1, m_slots), TextArgNum(2, m_count)});
            FrFrameSend(line, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
        }
    }

    void Rebuild(u32 mode) {
        const FrHandle f = Frame();
        // Anything above 2 becomes sorting by name. A negative saved mode lands here too, because
        // the cast to unsigned makes it very large.
        m_sortMode = mode > 2 ? 1 : mode;
        std::vector<Entry> list = BuildList();
        SortList(list, m_sortMode);
        Notify(kRebuilt);
        // The parent may destroy the screen while handling a notification. The handle was copied
        // to a local first, so this test does not depend on the object still being there.
        if (!FrFrameIsValid(f))
            return;
        Send(UI_CHSEL_SELECTOR, UI_CHSELECTOR_CLEAR);
        for (const Entry& e : list) {
            if (!Named(e.record)) {
                AddEmptySlot();
            } else {
                // The parent and the selector are given the same model for the card, and the
                // creation reference is released only after both have had it. The record pointer
                // is into the local list, so it ends with this call.
                CUiChModel* model = N().modelCreate();
                Notify(kAdd, reinterpret_cast<FrParam>(&e.record), reinterpret_cast<FrParam>(model));
                const UiChSelectorCard card{&e.record, model};
                Send(UI_CHSEL_SELECTOR, UI_CHSELECTOR_ADD, reinterpret_cast<FrParam>(&card));
                N().modelRelease(model);
            }
            if (!FrFrameIsValid(f))
                return;
        }
        // The selection survives a rebuild. SelectName gets a local copy because it writes m_name,
        // and source and target would otherwise overlap.
        char16_t name[kNameChars] = {};
        if (m_name[0]) {
            StrCopyW(name, m_name, kNameChars);
        } else {
            GcCharacter current;
            if (N().characterFind(nullptr, &current) && current.state == 0)
                StrCopyW(name, current.name, kNameChars);
        }
        SelectName(name[0] ? name : nullptr, true);
        if (!FrFrameIsValid(f))
            return;
        m_slot = AskSelectorSlot(0);
    }

    void AddEmptySlot() {
        Notify(kAdd, 0, 0);
        const UiChSelectorCard card{nullptr, nullptr};
        Send(UI_CHSEL_SELECTOR, UI_CHSELECTOR_ADD, reinterpret_cast<FrParam>(&card));
    }

    i32 AskSelectorSlot(i32 fallback) {
        // Stays -1 if there is no selector or it has no answer, and the fallback is then used.
        i32 slot = -1;
        Send(UI_CHSEL_SELECTOR, UI_CHSELECTOR_INDEX, 0, reinterpret_cast<FrParam>(&slot));
        return slot < 0 ? fallback : slot;
    }

    void ShowInfo(const char16_t* name) {
        if (const FrHandle info = Child(UI_CHSEL_INFO)) {
            FrFrameSend(info, UI_CHINFO_SET_NAME, reinterpret_cast<FrParam>(name), 0);
            // An existing panel fades in from its present opacity, so changing the selection in
            // the middle of a fade causes no jump.
            if (FrFrameIsValid(info))
                FrFrameFade(info, 0, FrFrameGetAlpha(info), 1.0f, kFade);
            return;
        }
        const FrHandle info = Make(UI_CHSEL_INFO, 0, reinterpret_cast<FrParam>(name));
        if (!info)
            return;
        FrFrameApplyForm(Frame(), kForm);
        FrFramePushProc(info, UiCharInfoBackingProc, 0);
        FrFrameSetLayer(info, 1);
        FrFrameFade(info, 0, 0.0f, 1.0f, kFade);
    }
    void FadeInfoOut() {
        if (const FrHandle info = Child(UI_CHSEL_INFO))
            FrFrameFade(info, 0, 1.0f, 0.0f, kFade);
    }

    void SelectName(const char16_t* name, bool notify) {
        const FrHandle f = Frame();
        // A null name means no selection and is stored as an empty string. The panel, buttons,
        // parent and selector are then brought into line, in that order.
        StrCopyW(m_name, name ? name : u"", kNameChars);
        if (m_name[0])
            ShowInfo(m_name);
        else
            FadeInfoOut();
        if (!FrFrameIsValid(f))
            return;
        RefreshButtons();
        // Callers pass false when the parent itself asked for the selection, or when another
        // notification follows, so the parent is not told twice.
        if (notify)
            Notify(kSelected, reinterpret_cast<FrParam>(NameOrNull()));
        if (!FrFrameIsValid(f))
            return;
        Send(UI_CHSEL_SELECTOR, UI_CHSELECTOR_SELECT, reinterpret_cast<FrParam>(NameOrNull()));
    }

    // While a dialog or a wait box is up the screen stays drawn behind it and
    // only takes no input; a button drawn at all may still be out of input.
    void SetState(u32 id, u32 usable, u32 drawn) {
        if (const FrHandle c = Child(id)) {
            FrFrameShow(c, drawn);
            FrFrameEnable(c, usable);
        }
    }
    void RefreshButtons() {
        const u32 shown = FrFrameIsEnabled(Frame());
        const u32 named = m_name[0] != 0;
        const u32 room = m_count < m_slots;
        // Both play buttons need a selected name to take input, so the one drawn without a
        // selection is there but inert. Both create buttons need a free slot.
        SetState(UI_CHSEL_PLAY, shown && named, named);
        SetState(UI_CHSEL_PLAY_NO_CHAR, shown && named, !named);
        SetState(UI_CHSEL_CREATE, shown && room, named);
        SetState(UI_CHSEL_CREATE_NO_CHAR, shown && room, !named);
        SetState(UI_CHSEL_DELETE, shown && m_count && named, 1);
        // Without renames left the button stays transparent and out of input.
        SetState(UI_CHSEL_RENAME, shown && m_count && named && m_renamesLeft, 1);
        SetState(UI_CHSEL_EDIT_ACCOUNT, shown, 1);
        SetState(UI_CHSEL_LOGOUT, shown, 1);
        if (const FrHandle status = Child(UI_CHSEL_STATUS))
            FrFrameEnable(status, shown && named);
    }

    void CreateClicked() {
        // The selector knows which slot is chosen now; the last known slot is the fallback.
        m_slot = AskSelectorSlot(m_slot);
        Notify(kNewSlot, FrParam(m_slot));
        m_name[0] = 0;
    }

    // The selector's activation clicks a button once its own notification is done.
    void ClickLater(u32 id) {
        if (id == UI_CHSEL_PLAY)
            Play();
        else
            CreateClicked();
    }

    void OpenDialog(u32 id, const char16_t* name) {
        // A dialog that is already up is left alone, so repeated clicks do not stack a second one.
        if (Child(id))
            return;
        if (const FrHandle d = FrFrameCreate(Frame(), 48, id, N().childProc(id), reinterpret_cast<FrParam>(name), nullptr))
            if (FrFrameIsValid(d))
                FrFramePushProc(d, UiCtlDlgProc, 0);
    }

    void Promotion(u32 result, u32 flags) {
        // Stored even when the result is a failure or the panel is already up, because
        // OnPromotionQuery reports it. The panel itself is created once per screen.
        m_promotion = flags;
        if (result != 0 || m_promotionShown)
            return;
        const FrHandle panel = Make(UI_CHSEL_PURCHASE, 0, 0);
        if (!panel || !FrFrameIsValid(panel))
            return;
        m_promotionShown = 1;
        FrFrameApplyForm(Frame(), kForm);
        if (FrFrameIsValid(panel))
            FrFrameSend(panel, UI_CHPROMO_MSG_FLAGS, flags, 0);
    }

    void RefreshRenamesLeft() {
        m_renamesLeft = N().serviceCount(UI_CHSEL_SERVICE_RENAMES) != N().renamesUsed();
        if (const FrHandle rename = Child(UI_CHSEL_RENAME))
            FrFrameSetAlpha(rename, m_renamesLeft ? 1.0f : 0.0f);
        RefreshButtons();
    }

    void FromDialog(const FrNotifyRecord* n) {
        const FrHandle f = Frame();
        // The dialog's lifetime drives the screen's input: off when it is created, on again when
        // it is destroyed, whichever way it ended.
        if (n->code == FR_NOTIFY_CREATED) {
            FrFrameEnable(f, 0);
            RefreshButtons();
        } else if (n->code == FR_NOTIFY_DESTROYED) {
            FrFrameEnable(f, 1);
            RefreshButtons();
        } else if (n->code == 6 && n->first) {
            if (n->senderId == UI_CHSEL_DELETE_DIALOG)
                StartDelete(reinterpret_cast<const char16_t*>(n->first));
            else
                ApplyRename(*reinterpret_cast<const UiChRenamePair*>(n->first));
            // A paid rename may have used the last one.
            if (n->senderId == UI_CHSEL_RENAME_DIALOG && FrFrameIsValid(f))
                RefreshRenamesLeft();
        }
    }

    void Play() {
        ASSERT_MSG(m_name[0], "play without a selected character");
        GcCharacter c;
        const u32 found = N().characterFind(m_name, &c);
        ASSERT_MSG(found, "play for a character the login layer does not know");
        // Nonzero flags block playing. One value has a remedy the player can apply, a rename; the
        // others are shown as errors.
        if (c.flags) {
            if (c.flags == kRenameRequired)
                OpenDialog(UI_CHSEL_RENAME_REQUIRED, m_name);
            else
                N().errorForCode(Frame(), UI_CHSEL_ERROR, c.flags);
            return;
        }
        GcCharacter current;
        // The character the login layer already has current can start at once. Any other must
        // first be selected on the server, and SwitchDone raises the play notification when that
        // succeeds.
        if (N().characterFind(nullptr, &current) && CompareNames(current.name, m_name) == 0) {
            RaisePlay(c);
            return;
        }
        FrFrameEnable(Frame(), 0);
        Make(UI_CHSEL_WAIT_SWITCH, 0, 0);
        N().broadcast(kSwitching, 0, 0);
        N().characterSelect(m_name);
    }

    void RaisePlay(const GcCharacter& c) {
        ASSERT_MSG(m_statusRow < std::size(kStatusRows), "starting status out of range");
        // The record is a local, valid only while the parent handles the notification.
        UiChPlayRecord r{};
        std::memcpy(r.key, c.id, sizeof r.key);
        StrCopyW(r.name, c.name, kNameChars);
        // The size is the server's: a blob never holds more than 64 bytes.
        r.summarySize = c.dataSize <= sizeof r.summary ? c.dataSize : 0;
        std::memcpy(r.summary, c.data, r.summarySize);
        // Translates the chosen row into its status value, so row 0 gives 1 and row 2 gives 2.
        r.status = kStatusRows[m_statusRow].value;
        Notify(kPlay, reinterpret_cast<FrParam>(&r));
    }

    void CloseWait(u32 id) {
        if (const FrHandle wait = Child(id))
            FrFrameDestroy(wait);
        FrFrameEnable(Frame(), 1);
        RefreshButtons();
    }

    void ShowEventError(u32 event, const FrAppEventRecord* e) {
        N().errorForEvent(Frame(), UI_CHSEL_ERROR, event, e->extra, e->size);
    }

    void SwitchDone(u32 result, const FrAppEventRecord* e) {
        // The wait box is the proof that this screen asked for the switch; a completion without
        // one belongs to someone else.
        if (!Child(UI_CHSEL_WAIT_SWITCH))
            return;  // not ours
        CloseWait(UI_CHSEL_WAIT_SWITCH);
        if (result == 0) {
            GcCharacter c;
            // Looked up again because the list may have changed while waiting. If the character is
            // gone, nothing is started.
            if (m_name[0] && N().characterFind(m_name, &c))
                RaisePlay(c);
        } else if (result != GC_RESULT_CANCELLED) {
            ShowEventError(GC_EVENT_SELECT_CHARACTER, e);
        }
    }

    void StartDelete(const char16_t* name) {
        // The dialog's name is gone by the time the completion arrives, so Remove works from this
        // copy.
        StrCopyW(m_deleting, name, kNameChars);
        FrFrameEnable(Frame(), 0);
        Make(UI_CHSEL_WAIT_DELETE, 0, 0);
        N().characterDelete(m_deleting);
    }

    void DeleteDone(u32 result, const FrAppEventRecord* e) {
        if (!Child(UI_CHSEL_WAIT_DELETE))
            return;
        CloseWait(UI_CHSEL_WAIT_DELETE);
        if (result == 0)
            Remove();
        else if (result != GC_RESULT_CANCELLED)
            ShowEventError(GC_EVENT_DELETE_CHARACTER, e);
    }

    void Remove() {
        const FrHandle f = Frame();
        char16_t name[kNameChars];
        StrCopyW(name, m_deleting, kNameChars);
        Notify(kDeleted, reinterpret_cast<FrParam>(name));
        if (!FrFrameIsValid(f))
            return;
        Send(UI_CHSEL_SELECTOR, UI_CHSELECTOR_DROP, reinterpret_cast<FrParam>(name));
        m_name[0] = 0;
        RefreshButtons();
        FadeInfoOut();
        // Saved first, since BuildList overwrites m_count with whatever the login layer lists now.
        const u32 count = m_count;
        std::vector<Entry> list = BuildList();
        ApplySavedOrder(list);
        // Does nothing if the login layer has already dropped the character. Empty slots have no
        // name and so are kept.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const Entry& e) { return CompareNames(e.record.name, name) == 0; }),
                   list.end());
        SetOrderBytes(list);
        // The login layer may have dropped the name already: count from before.
        ASSERT_MSG(count > 0, "deleting with no character listed");
        m_count = count - 1;
        // After the last character the screen clears the selection quietly and points the parent
        // at slot 0. Rebuild then counts the characters afresh in either case.
        if (m_count == 0) {
            SelectName(nullptr, false);
            Notify(kNewSlot, 0);
            if (!FrFrameIsValid(f))
                return;
        }
        Rebuild(m_sortMode);
    }

    void ApplyRename(const UiChRenamePair& pair) {
        FadeInfoOut();
        ShowInfo(pair.newName);
        // The new name becomes the selection before the parent is told. The list is not rebuilt,
        // so this code does not re-sort the cards until the next Rebuild.
        StrCopyW(m_name, pair.newName, kNameChars);
        UiChRenamePair copy = pair;
        Notify(kRenamed, reinterpret_cast<FrParam>(copy.oldName), reinterpret_cast<FrParam>(copy.newName));
        Send(UI_CHSEL_SELECTOR, UI_CHSELECTOR_RENAME, reinterpret_cast<FrParam>(&copy));
    }

    void RefreshAccount() {
        const FrHandle f = Frame();
        if (const FrHandle title = Child(UI_CHSEL_TITLE))
            FrFrameDestroy(title);
        Make(UI_CHSEL_TITLE, 0x9000, TextParam(452));
        FrFrameApplyForm(f, kForm);
        const u32 slots = 2 + N().serviceCount(UI_CHSEL_SERVICE_SLOTS);
        // Runs from the old slot count to the new one, so it must come before UpdateSlotCount
        // overwrites m_slots: going from 5 to 7 adds two empty cards. A lower count removes none.
        for (u32 i = m_slots; i < slots; ++i) {
            AddEmptySlot();
            if (!FrFrameIsValid(f))
                return;
        }
        m_renamesLeft = N().serviceCount(UI_CHSEL_SERVICE_RENAMES) != N().renamesUsed();
        if (const FrHandle rename = Child(UI_CHSEL_RENAME))
            FrFrameSetAlpha(rename, m_renamesLeft ? 1.0f : 0.0f);
        UpdateSlotCount();
        RefreshButtons();
    }

    void PanelFade(u32 sender, u32 code, u32 value) {
        const FrHandle three = Child(3), four = Child(4);
        if (sender == 3 && code == 6) {
            if (three)
                FrFrameFade(three, 0, 1.0f, 0.0f, kPanelFade);
            if (four)
                FrFrameFade(four, 2, 0.0f, 1.0f, kPanelFade);
        } else if (sender == 3 && code == 7) {
            m_panelCounter = value;
            // The counter decides which way panel 3 fades when panel 4 reports back. If it starts
            // at 2, the first nonzero report leaves 1 and panel 3 fades in; the second leaves 0
            // and it fades out.
            if (value > 0 && three)
                FrFrameFade(three, 0, 0.0f, 1.0f, kPanelFade);
        } else if (sender == 4 && code == 8) {
            // The counter is tested before it is lowered, so it cannot wrap below zero.
            if (value && m_panelCounter)
                --m_panelCounter;
            if (three)
                FrFrameFade(three, 0, m_panelCounter ? 0.0f : 1.0f, m_panelCounter ? 1.0f : 0.0f, kPanelFade);
            if (four)
                FrFrameFade(four, 0, 1.0f, 0.0f, kPanelFade);
        }
    }

    u32 OnAskSlot(FrParam out) {
        *reinterpret_cast<i32*>(out) = m_slot;
        return 0;
    }
    u32 OnPlayName(FrParam name) {
        // The caller supplied the name, so it is not notified of the selection. A null or empty
        // name would trip the assertion in Play.
        SelectName(reinterpret_cast<const char16_t*>(name), false);
        if (FrFrameIsValid(Frame()))
            Play();
        return 0;
    }
    u32 OnSelectName(FrParam name) {
        SelectName(reinterpret_cast<const char16_t*>(name), false);
        return 0;
    }
    u32 OnAccountChanged(FrParam) {
        RefreshAccount();
        return 0;
    }
    u32 OnPromotionQuery(FrParam out) {
        if (out) {
            // Three words are written, with the flags in the middle one, so the caller's buffer
            // must hold 12 bytes.
            const u32 record[3] = {0, m_promotion, 0};
            std::memcpy(reinterpret_cast<void*>(out), record, sizeof record);
        }
        return 0;
    }

    // Listed characters only, empty slots excluded. It is compared with m_slots to decide whether
    // another can be created.
    u32 m_count = 0;
    u32 m_panelCounter = 0;
    u32 m_promotion = 0;
    u32 m_promotionShown = 0;
    char16_t m_name[kNameChars] = {};
    char16_t m_deleting[kNameChars] = {};
    i32 m_slot = 0;
    u32 m_slots = 2;
    // Kept so that a created or deleted character can be followed by a rebuild in the same order.
    u32 m_sortMode = 1;
    u32 m_statusRow = 0;
    // A flag, not a number: it says whether the bought and used counts differ.
    u32 m_renamesLeft = 1;

public:
    // Maps incoming messages to their handlers. The two entries marked UI_CTL_LPARAM are those
    // whose handler writes its answer through the parameter.
    static constexpr UiCtlMsgEntry<Select> kMessages[] = {
        UiCtlAnswer(UI_CHSEL_MSG_SLOT, &Select::OnAskSlot, UI_CTL_LPARAM),
        UiCtlAnswer(UI_CHSEL_MSG_PLAY_NAME, &Select::OnPlayName),
        UiCtlAnswer(UI_CHSEL_MSG_SELECT_NAME, &Select::OnSelectName),
        UiCtlAnswer(kAccountChanged, &Select::OnAccountChanged),
        UiCtlAnswer(kPromotionQuery, &Select::OnPromotionQuery, UI_CTL_LPARAM),
    };
};

// The sort control: its drop list and label; the list's choices go up.
class Sort : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        const FrHandle list = FrFrameCreate(f, 0x300, 0, CtlDropListProc, 0, nullptr);
        if (list) {
            for (u32 i = 0; i < std::size(kSortRows); ++i) {
                const CtlDropListItem item{TextEncodeId(kSortRows[i]), i};
                FrFrameSend(list, CTL_DROP_MSG_ADD, reinterpret_cast<FrParam>(&item), 0);
            }
            const i32 mode = N().sortGet();
            // A saved mode outside 0 to 2 shows as row 1, the same fallback that Rebuild uses, so
            // the list and the screen agree.
            FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(mode >= 0 && mode <= 2 ? mode : 1), 0);
        }
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0x2300, 1, N().childProc(UI_CHSEL_SLOT_COUNT),
                          reinterpret_cast<FrParam>(TextEncodeId(36213)), nullptr);
    }
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Codes up to 5 stay inside this control; higher ones are passed on unchanged, so the
        // parent sees them as coming from the sort control itself.
        if (n->senderId == 0 && n->code > 5)
            FrFrameNotifyParent(Frame(), n->code, n->first, n->second);
    }
    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle label = FrFrameGetChild(Frame(), 1), list = FrFrameGetChild(Frame(), 0);
        // Label on the left, list on the right, with 4 units between them: at a width of 200 the
        // label takes 96 and the list starts at 100.
        const float half = r->clientWidth * 0.5f;
        if (label)
            FrFrameSetRect(label, FrPoint{0, 0}, FrSize{half - 4, r->clientHeight});
        if (list && FrFrameIsValid(list))
            FrFrameSetRect(list, FrPoint{half, 0}, FrSize{half, r->clientHeight});
    }
};

}  // namespace

u32 UiCharSelectProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Select>(msg, wparam, lparam);
}

u32 UiCharSortProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Sort>(msg, wparam, lparam);
}

FrHandle UiCharSelectScreen() {
    // The handle is tested as well, so a screen that has been destroyed is reported as 0.
    return s_screen && FrFrameIsValid(s_screen) ? s_screen : 0;
}

void UiChSelectSetOps(const UiChSelectOps* ops) {
    // Only the pointer is kept, so the table must outlive its use here. Null goes back to the
    // default operations.
    s_ops = ops;
}
