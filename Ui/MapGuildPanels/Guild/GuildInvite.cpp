// The invitation lists and their entries.
#include "Ui/MapGuildPanels/Guild/GuildInvite.h"

#include <vector>

#include "Base/os/OsTime.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Guild/GuCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/MapGuildPanels/Guild/GuildOps.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace guildinvite {

constexpr u32 kHeaderStyle = 0x28000, kButtonStyle = 0x8000, kListStyle = 0x6000;
constexpr u32 kLineStyle = 0x20000, kTimeStyle = 0x22000;
constexpr u32 kSmallFont = 2, kGuildFlags = 16;
constexpr i32 kHighlightLayer = -1;
constexpr float kEntryHeight = 54.0f;  // three lines
// An entry's notifications: a press asks for the selection, a double click accepts.
constexpr u32 kEntryPressed = 7, kEntryDoubleClick = 8;
constexpr TextId kHeaders[GUILD_INVITE_KINDS] = {517, 530, 27727};
constexpr TextId kAcceptGuest = 518, kAccept = 528, kDecline = 529;
constexpr TextId kGuildLine = 510, kInviterLine = 522, kHoursLeft = 519, kMinutesLeft = 520;
constexpr u32 kLifetimeMinutes = 480, kMsPerMinute = 60000;
// Indexed by kind. The guest column is a filler: Accept broadcasts a travel event for guests and
// Decline returns early, so neither zero reaches GuildRequestBegin.
constexpr u32 kAcceptType[GUILD_INVITE_KINDS] = {4, 0, 5}, kDeclineType[GUILD_INVITE_KINDS] = {7, 0, 8};
constexpr u32 kEvents[] = {GUCLI_EVENT_RANK, GUCLI_EVENT_INVITE_ADDED, GUCLI_EVENT_INVITE_REMOVED,
                           GUCLI_EVENT_RESULT};

const u32* Words(FrParam w) { return reinterpret_cast<const u32*>(w); }

void SetColour(FrHandle text, u32 colour) {
    if (text)
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
}

// Every entry of a list, collected first: what runs for one may change the list.
std::vector<FrHandle> Entries(FrHandle list) {
    std::vector<FrHandle> out;
    if (!list)
        return out;
    FrHandle item = 0;
    u32 id = 0;
    // The walk steps by item id, not by handle: each call takes the last id and overwrites it with
    // the next one, and a next left at 0 ends the loop.
    CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
    while (item) {
        out.push_back(item);
        FrHandle next = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &next, &id);
        item = next;
    }
    return out;
}

// One row of an invitation list. It copies what it needs out of the guild client's record while
// attaching and keeps no pointer to it, since the record can go before the row does. The id of a
// request begun on the row is not a member here: the list stores it in the frame's user data,
// where GuildInvitationRequest reads it.
class Invitation : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        // The creation value comes by address: w points to an FrParam that holds the record
        // pointer. A null at either level ends in the assertion.
        const auto* r = reinterpret_cast<const GuCliInvite*>(w ? *reinterpret_cast<const FrParam*>(w) : 0);
        ASSERT_MSG(r, "GuildInvitation: no invitation");
        m_index = r->slot;
        m_guest = r->kind == GUILD_INVITE_GUEST;
        m_elapsed = r->valueF;
        m_arrival = r->time;
        const FrHandle f = Frame();
        const TextWord* guild = TextEncodeIdArgs(kGuildLine, {TextArgStr(TEXT_ARG_STR_FIRST, r->guildName),
                                                             TextArgStr(TEXT_ARG_STR_FIRST + 1, r->tag)});
        if (const FrHandle t = Text(kLineStyle, GUILD_INVITE_GUILD, guild, u"TxtGuild")) {
            FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kGuildFlags, 0);
            SetColour(t, GUILD_INVITE_COLOUR);
        }
        // Creating a child can run code that destroys this frame, so f is tested after each such
        // step before the object or its children are used again.
        if (!FrFrameIsValid(f))
            return;
        // The date is itself a coded text, nested as the second argument of the inviter line;
        // hence the coded argument at FIRST + 1 beside the plain string at FIRST.
        const TextWord* date = ConstTimeFormatDate(OsPackedTimeToFileTime(r->valueE), false);
        const TextWord* inviter = TextEncodeIdArgs(kInviterLine, {TextArgStr(TEXT_ARG_STR_FIRST, r->name),
                                                                  TextArgCoded(TEXT_ARG_CODED_FIRST + 1, date)});
        if (const FrHandle t = Text(kLineStyle, GUILD_INVITE_INVITER, inviter, u"TxtInviter"))
            FrFrameSetFont(t, kSmallFont);
        if (!FrFrameIsValid(f))
            return;
        // Guest rows alone count down. m_left keeps what the line shows now, so that OnTimer can
        // tell whether the text has to change.
        if (m_guest) {
            m_left = Left();
            if (const FrHandle t = Text(kTimeStyle, GUILD_INVITE_TIME, GuildTimeLeftText(m_left), u"TxtTime"))
                FrFrameSetFont(t, kSmallFont);
            if (!FrFrameIsValid(f))
                return;
            FrFrameSetTimer(f, GUILD_INVITE_TIMER, GUILD_INVITE_TIMER_SECONDS);
        }
        if (const FrHandle s = FrFrameCreate(f, 0, GUILD_INVITE_SELECT, GmCtlSelectionProc, 0, u"Select");
            s && FrFrameIsValid(s))
            FrFrameSetLayer(s, kHighlightLayer);
        if (FrFrameIsValid(f))
            FrFrameApplyForm(f, u"GuildInvitation");
    }

    // Runs every 30 seconds but rewrites the line only when the rounded value differs: from 420
    // down to 361 minutes left it stays at 7 hours, and at 360 it becomes 6. At zero the row shows
    // 0 minutes and stays until the list removes it.
    void OnTimer(FrParam w) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(w);
        if (!t || t->id != GUILD_INVITE_TIMER || !m_guest)
            return;
        const GuildTimeLeft left = Left();
        if (!(left == m_left)) {
            m_left = left;
            if (const FrHandle text = FrFrameGetChild(Frame(), GUILD_INVITE_TIME))
                CtlTextSetText(text, GuildTimeLeftText(left));
        }
        // The timer is armed anew after each tick; without this the countdown would stop after the
        // first one.
        if (FrFrameIsValid(Frame()))
            FrFrameSetTimer(Frame(), GUILD_INVITE_TIMER, GUILD_INVITE_TIMER_SECONDS);
    }

    void OnMouseDown(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0)
            return;
        const FrHandle f = Frame();
        // A double click sends both notifications, the press first, so the row can be selected
        // before the list acts on the accept. The press may destroy the row, hence the check
        // before the second one.
        FrFrameNotifyParent(f, kEntryPressed, 0, 0);
        if (m->doubleClick && FrFrameIsValid(f))
            FrFrameNotifyParent(f, kEntryDoubleClick, 0, 0);
    }

    void OnHover(FrParam w) override {
        if (const FrHandle s = FrFrameGetChild(Frame(), GUILD_INVITE_SELECT))
            FrFrameSend(s, GM_SELECTION_MSG_HOVERED, w ? 1 : 0, 0);
    }

    void OnMeasure(FrParam w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(w); m && m->wanted)
            *m->wanted = {m->offeredWidth, kEntryHeight};
    }

    // Serves both list messages through the two wrappers below: recolours the guild line, then
    // passes the same state to the highlight child.
    u32 Selected(FrParam on) {
        SetColour(FrFrameGetChild(Frame(), GUILD_INVITE_GUILD), on ? GUILD_INVITE_COLOUR_SELECTED : GUILD_INVITE_COLOUR);
        if (FrFrameIsValid(Frame()))
            if (const FrHandle s = FrFrameGetChild(Frame(), GUILD_INVITE_SELECT))
                FrFrameSend(s, GM_SELECTION_MSG_SELECTED, on, 0);
        return 0;
    }
    u32 Deselected(FrParam) { return Selected(0); }
    u32 SelectedOn(FrParam) { return Selected(1); }

    static constexpr UiCtlMsgEntry<Invitation> kMessages[] = {
        UiCtlAnswer(CTL_FRAMELIST_ITEM_DESELECTED, &Invitation::Deselected),
        UiCtlAnswer(CTL_FRAMELIST_ITEM_SELECTED, &Invitation::SelectedOn),
    };

private:
    FrHandle Text(u32 style, u32 id, const TextWord* text, const char16_t* name) {
        const FrHandle t = FrFrameCreate(Frame(), style, id, CtlTextProc, FrParam(text), name);
        // Returns 0 also when the child vanished during its creation, so callers can test the
        // handle once before styling it.
        if (!t || !FrFrameIsValid(t))
            return 0;
        FrFrameSetMouseMask(t, 0, ~0u);  // clicks reach the entry
        return t;
    }
    // nowMs must run on the clock that stamped m_arrival, because the two are subtracted.
    GuildTimeLeft Left() const { return GuildInviteTimeLeft(m_elapsed, m_arrival, GuildOpsInUse().nowMs()); }

    // Mixed units: m_elapsed is in minutes, already used up when the invitation arrived, while
    // m_arrival is a millisecond clock value.
    u32 m_index = 0, m_elapsed = 0, m_arrival = 0;
    bool m_guest = false;
    GuildTimeLeft m_left{};
};

// The list of one invitation kind with its two buttons. Items are keyed by the guild client's
// slot, which links events, rows and records. A running request is noted on its row, which blocks
// both buttons for that row; a running accept is also noted in m_pendingAccept, which blocks
// further accepts in the whole list.
class InvitationList : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        // A missing creation value means kind 0, the alliance list.
        const FrParam kind = w ? *reinterpret_cast<const FrParam*>(w) : 0;
        ASSERT_MSG(kind < GUILD_INVITE_KINDS, "GuildInvitationList: kind");
        m_kind = u32(kind);
        const FrHandle f = Frame();
        FrFrameCreate(f, kHeaderStyle, GUILD_INVLIST_HEADER, UiCtlLabelProc, FrParam(TextEncodeId(kHeaders[m_kind])),
                      u"TxtHeader");
        if (!FrFrameIsValid(f))
            return;
        FrFrameCreate(f, kButtonStyle, GUILD_INVLIST_ACCEPT, UiCtlBtnProc,
                      FrParam(TextEncodeId(m_kind == GUILD_INVITE_GUEST ? kAcceptGuest : kAccept)), u"BtnAccept");
        if (!FrFrameIsValid(f))
            return;
        FrFrameCreate(f, kButtonStyle, GUILD_INVLIST_DECLINE, UiCtlBtnProc, FrParam(TextEncodeId(kDecline)),
                      u"BtnDecline");
        if (!FrFrameIsValid(f))
            return;
        const CtlViewContent content{kListStyle, CtlFrameListSelectProc, 0};
        if (const FrHandle v = FrFrameCreate(f, 0, GUILD_INVLIST_LIST, UiCtlViewProc, FrParam(&content), u"ListInvites");
            v && FrFrameIsValid(v))
            FrFramePushProc(v, UiCtlBackgroundProc, 0);
        if (!FrFrameIsValid(f))
            return;
        // Subscribed before the fill, so a change raised while the rows are being made still
        // reaches this list.
        for (const u32 e : kEvents)
            FrFrameSubscribe(f, e);
        const GuildOps& o = GuildOpsInUse();
        u32 position = 0;
        // nextInvite walks invitations of every kind and keeps its place in position, so the kind
        // is filtered here.
        while (const GuCliInvite* r = o.nextInvite(&position)) {
            if (r->kind == m_kind)
                Add(r);
            if (!FrFrameIsValid(f))
                return;
        }
        // Needed even for an empty list: it also applies the first layout form.
        UpdateButtons();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        switch (n->senderId) {
        case GUILD_INVLIST_LIST:
            // Both halves of a selection change refresh the buttons, so they also react when a row
            // is deselected and none follows.
            if (n->code == CTL_FRAMELIST_DESELECTED || n->code == CTL_FRAMELIST_SELECTED) {
                UpdateButtons();
            } else if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
                const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
                if (note->code == kEntryDoubleClick)  // clicks Accept
                    Accept();
            }
            break;
        case GUILD_INVLIST_ACCEPT:
            if (n->code == 6)
                Accept();
            break;
        case GUILD_INVLIST_DECLINE:
            if (n->code == 6)
                Decline();
            break;
        default:
            break;
        }
    }

    // The alliance buttons depend on the player's own rank; the event's data is not needed because
    // the rank is asked for again.
    void Rank(FrParam) { UpdateButtons(); }
    void Added(FrParam w) {
        const auto* r = reinterpret_cast<const GuCliInvite*>(w);
        if (!r)
            return;
        // The guild client reuses freed indexes, and drops some invitations
        // without a word: what the list shows at this index is stale.
        if (CtlFrameListGetItem(List(), r->slot))
            Remove(r->slot);
        // The kind is tested only after the removal: when an alliance invitation takes over slot
        // 3, a guest list showing the old slot 3 must drop it although it adds nothing.
        if (FrFrameIsValid(Frame()) && r->kind == m_kind)
            Add(r);
    }
    void Removed(FrParam w) {
        // The event names a slot, not a kind; Remove ignores a slot this list does not show.
        if (const u32* p = Words(w))
            Remove(p[0]);
    }
    void Result(FrParam w) {
        const u32* p = Words(w);
        if (!p || p[1] == 0 || p[0] == 0)
            return;  // successes: the guild client's later events tell
        // A failed request frees its row for another try. If request 12 fails, m_pendingAccept
        // goes from 12 to 0 and the row whose user data is 12 is set back to 0. Id 0 was turned
        // away above because it marks rows without a request and would match all of them.
        const u32 id = p[0];
        if (m_pendingAccept == id)
            m_pendingAccept = 0;
        const FrHandle list = List();
        u32 selected = 0;
        // The flag tells "nothing selected" from "slot 0 selected", as selected is 0 in both
        // cases.
        const bool has = list && CtlFrameListGetSelection(list, &selected);
        bool update = false;
        for (const FrHandle e : Entries(list)) {
            if (FrFrameGetUserData(e) != id)
                continue;
            FrFrameSetUserData(e, 0);
            update = update || (has && FrFrameGetId(e) == selected);
        }
        if (update)
            UpdateButtons();
    }

    static constexpr UiCtlMsgEntry<InvitationList> kMessages[] = {
        UiCtlObserve(GUCLI_EVENT_RANK, &InvitationList::Rank),
        UiCtlObserve(GUCLI_EVENT_INVITE_ADDED, &InvitationList::Added),
        UiCtlObserve(GUCLI_EVENT_INVITE_REMOVED, &InvitationList::Removed),
        UiCtlObserve(GUCLI_EVENT_RESULT, &InvitationList::Result),
    };

private:
    FrHandle List() const {
        // The child is a view; the rows live in the content frame inside it, which is what the
        // CtlFrameList calls need.
        const FrHandle v = FrFrameGetChild(Frame(), GUILD_INVLIST_LIST);
        return v ? CtlViewGetContent(v) : 0;
    }
    FrHandle Selection() const {
        const FrHandle list = List();
        u32 id = 0;
        return list && CtlFrameListGetSelection(list, &id) ? CtlFrameListGetItem(list, id) : 0;
    }
    void Add(const GuCliInvite* r) {
        if (const FrHandle list = List()) {
            // The slot becomes the item id, by which Remove and Held find the row later. The
            // record pointer is handed over as the row's creation value.
            const CtlFrameListItem item{0, r->slot, GuildInvitationProc, FrParam(r)};
            CtlFrameListAddItem(list, &item);
        }
    }
    void Remove(u32 index) {
        // A slot that is not listed is ignored, so callers may pass one without checking.
        if (const FrHandle list = List(); list && CtlFrameListGetItem(list, index))
            FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, index, 0);
    }

    bool AcceptAllowed() const {
        // Joining an alliance is up to the top rank, a guest visit needs travel to be allowed
        // here, and a membership invitation can be accepted at any time.
        switch (m_kind) {
        case GUILD_INVITE_ALLIANCE: return GuildOpsInUse().ownRank() == GUCLI_TOP_RANK;
        case GUILD_INVITE_GUEST: return GuildTravelAllowed();
        default: return true;
        }
    }
    bool DeclineAllowed() const {
        // Guest invitations cannot be declined; they are left to run out or be removed.
        return m_kind == GUILD_INVITE_MEMBER || (m_kind == GUILD_INVITE_ALLIANCE && GuildOpsInUse().ownRank() == GUCLI_TOP_RANK);
    }

    void UpdateButtons() {
        const FrHandle f = Frame();
        const bool accept = AcceptAllowed(), decline = DeclineAllowed();
        const FrHandle entry = Selection();
        // Free means a row is selected and no request runs on it. While an accept runs on slot 2,
        // selecting slot 5 still offers Decline, but Accept waits for m_pendingAccept.
        const bool free = entry && GuildInvitationRequest(entry) == 0;
        // Our FrFrameEnable shows and FrFrameShow enables.
        if (const FrHandle b = FrFrameGetChild(f, GUILD_INVLIST_ACCEPT)) {
            FrFrameEnable(b, accept && free && m_pendingAccept == 0);
            FrFrameShow(b, accept);
        }
        if (const FrHandle b = FrFrameGetChild(f, GUILD_INVLIST_DECLINE)) {
            FrFrameEnable(b, decline && free);
            FrFrameShow(b, decline);
        }
        if (FrFrameIsValid(f))
            FrFrameApplyForm(f, decline   ? u"GuildInvitationList-AcceptDecline"
                                : accept ? u"GuildInvitationList-Accept"
                                         : u"GuildInvitationList");
    }

    // The selected entry's invitation, when the guild client still holds one
    // of this list's kind at its index; a stale entry goes away.
    const GuCliInvite* Held(FrHandle entry) {
        const u32 index = FrFrameGetId(entry);
        // The kind is compared as well because slots are reused: the slot may by now hold an
        // invitation of another kind. On null the row has been removed and the buttons updated, so
        // callers simply stop.
        const GuCliInvite* r = GuildOpsInUse().invite(index);
        if (r && r->kind == m_kind)
            return r;
        LogPrintfA(2, "GuildInvitationList: invitation %u of kind %u is no longer held", index, m_kind);
        Remove(index);
        if (FrFrameIsValid(Frame()))
            UpdateButtons();
        return nullptr;
    }

    void Accept() {
        // One accept at a time for the whole list; this also stops a double click, which does not
        // pass through the button.
        if (m_pendingAccept)
            return;
        const FrHandle entry = Selection();
        if (!entry)
            return;
        const GuCliInvite* r = Held(entry);
        if (!r)
            return;
        const FrHandle f = Frame();
        if (m_kind == GUILD_INVITE_GUEST) {
            // The guild id is copied to the stack first, as handlers of the broadcast may make the
            // guild client drop the record. The copy lives only for the broadcast. No request id
            // comes back, so nothing is marked as pending.
            u8 id[16];
            for (u32 i = 0; i < 16; ++i)
                id[i] = r->guildId[i];
            FrMsgBroadcast(GUILD_EVENT_TRAVEL_HALL, FrParam(id), 0);
            if (FrFrameIsValid(f))
                UpdateButtons();
            return;
        }
        char16_t name[GUCLI_GUILD_NAME_CHARS];
        Copy(name, r->guildName);
        // Name and slot are taken from the record before the request begins; r is not used after
        // that.
        const u32 index = r->slot;
        const u32 id = GuildRequestBegin(kAcceptType[m_kind], GuildArgIndex(index), name);
        if (!FrFrameIsValid(f))
            return;
        // Set only after the frame check, since this member belongs to the frame's object, and
        // before UpdateButtons, which reads it.
        m_pendingAccept = id;
        if (FrFrameIsValid(entry))
            FrFrameSetUserData(entry, id);
        UpdateButtons();
    }

    void Decline() {
        const FrHandle entry = Selection();
        // Declines leave m_pendingAccept alone, so several rows can have one running at the same
        // time; each is tracked by its row's user data.
        if (!entry || m_kind == GUILD_INVITE_GUEST)
            return;
        const GuCliInvite* r = Held(entry);
        if (!r)
            return;
        char16_t name[GUCLI_GUILD_NAME_CHARS];
        Copy(name, r->guildName);
        const FrHandle f = Frame();
        const u32 id = GuildRequestBegin(kDeclineType[m_kind], GuildArgIndex(r->slot), name);
        if (!FrFrameIsValid(f))
            return;
        if (FrFrameIsValid(entry))
            FrFrameSetUserData(entry, id);
        UpdateButtons();
    }

    // The record may be gone once the request has run.
    static void Copy(char16_t (&out)[GUCLI_GUILD_NAME_CHARS], const char16_t* in) {
        u32 i = 0;
        // Leaves room for the terminator: longer names are cut to GUCLI_GUILD_NAME_CHARS - 1
        // characters, and a null source gives an empty string.
        for (; in && i + 1 < GUCLI_GUILD_NAME_CHARS && in[i]; ++i)
            out[i] = in[i];
        out[i] = 0;
    }

    // m_pendingAccept is the request id of the running accept, 0 for none.
    u32 m_kind = 0, m_pendingAccept = 0;
};

}  // namespace guildinvite

u32 GuildInvitationListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    using namespace guildinvite;
    return UiCtlInstanceProc<InvitationList>(msg, wparam, lparam);
}

u32 GuildInvitationProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    using namespace guildinvite;
    return UiCtlInstanceProc<Invitation>(msg, wparam, lparam);
}

FrHandle GuildInvitationListEntries(FrHandle listFrame) {
    using namespace guildinvite;
    // Does from outside what List() does inside the class, for callers that hold just the frame
    // handle.
    const FrHandle v = listFrame ? FrFrameGetChild(listFrame, GUILD_INVLIST_LIST) : 0;
    return v ? CtlViewGetContent(v) : 0;
}

// Adds the minutes already used at arrival to the whole minutes since then. With 100 used and
// 1,230,000 ms passed, 20 minutes are added, 120 of 480 are gone and 360 are left: 6 hours.
GuildTimeLeft GuildInviteTimeLeft(u32 elapsedAtArrival, u32 arrivalMs, u32 nowMs) {
    using namespace guildinvite;
    // The millisecond clock wraps; the difference does not mind.
    const u64 elapsed = u64(elapsedAtArrival) + (nowMs - arrivalMs) / kMsPerMinute;
    // Also keeps the unsigned subtraction below from wrapping once the lifetime is over.
    if (elapsed >= kLifetimeMinutes)
        return {0, 0};
    const u32 left = kLifetimeMinutes - u32(elapsed);
    // Adding 59 rounds up: 361 minutes give 420 / 60 = 7 hours, 60 give 1 hour, and 59 are
    // returned as minutes. One of the two fields is therefore always 0.
    return left >= 60 ? GuildTimeLeft{(left + 59) / 60, 0} : GuildTimeLeft{0, left};
}

const TextWord* GuildTimeLeftText(GuildTimeLeft left) {
    using namespace guildinvite;
    // Zero hours selects the minutes text, so an expired invitation reads as 0 minutes.
    return left.hours ? TextEncodeIdArgs(kHoursLeft, {TextArgNum(TEXT_ARG_NUM_FIRST, left.hours)})
                      : TextEncodeIdArgs(kMinutesLeft, {TextArgNum(TEXT_ARG_NUM_FIRST, left.minutes)});
}
