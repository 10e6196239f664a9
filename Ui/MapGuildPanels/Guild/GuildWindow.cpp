// The guild window, its navigation page, the incoming-invitations and
// status pages.
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"

#include "Base/rtl/Assert.h"
#include "Client/Guild/GuCli.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/MapGuildPanels/Guild/GuildAlliance.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildInvite.h"
#include "Ui/MapGuildPanels/Guild/GuildMotd.h"
#include "Ui/MapGuildPanels/Guild/GuildRoster.h"
#include "Ui/MapGuildPanels/Guild/GuildOps.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "Ui/Pregame/UiApi.h"

namespace {

constexpr u32 kContentStyle = 0x80;
constexpr u32 kTitleStyle = 0x21000, kTravelStyle = 0x8000;
constexpr u32 kCreateTitleStyle = 0x20000;
constexpr u32 kTravelProcFlag = 1;
constexpr i32 kTravelLayer = 1;
constexpr u32 kCreateTitleFont = 8;
constexpr u32 kCreateTitleColour = 0xFFFFEAB8;
constexpr TextId kGuildTitle = 510, kTravelText = 511, kLeaveText = 512, kStatusText = 31242;
constexpr TextId kNumberText = 4, kNoneText = 537, kCreateTitle = 526, kCreateText = 527;
// Indexed by page number, in the same order as the procs array in GuildNav::OnAttach; change both
// together.
constexpr TextId kPageTitles[GUILD_PAGES] = {535, 536, 534, 533};
constexpr u32 kFactionList = 3, kFactions = 4;
constexpr u32 kInviteGuests = 1, kInviteMembers = 2;
// Child ids on the incoming page. They don't follow the order of creation: BuildIncoming makes
// child 3 first.
constexpr u32 kInviteListId = 3, kCreateTitleId = 0, kCreateTextId = 1, kMemberListId = 2;
constexpr u32 kMotdId = 0, kHistoryId = 1;

// Each event listed here is subscribed in OnAttach and needs a matching entry in
// GuildWindow::kMessages to be handled.
constexpr u32 kWindowEvents[] = {GUCLI_EVENT_JOINED, GUCLI_EVENT_LEFT, GUCLI_EVENT_CONNECTED, GUCLI_EVENT_RESULT};
// Pairs with GuildNav::kMessages in the same way: an event has to be in both to reach a handler.
constexpr u32 kNavEvents[] = {GUCLI_EVENT_ALLIANCE_ADDED, GUCLI_EVENT_ALLIANCE_REMOVED, GUCLI_EVENT_GUILD_FULL,
                              GUCLI_EVENT_GUILD,          GUCLI_EVENT_VALUE_Q,          GUCLI_EVENT_VALUES_ST,
                              GUCLI_EVENT_VALUE_N,        GUCLI_EVENT_VALUE_P,          GUCLI_EVENT_STATUS,
                              GUCLI_EVENT_309};

const GuildPageProcs kStandIns = {
    GuildRosterProc, GuildAllianceProc, GuildInvitationListProc, GuildMotdProc, GuildHistoryProc,
};
// Never null, since GuildSetPageProcs puts the defaults back when given null. Only the pointer is
// kept, so a table handed in must stay alive while it is in use.
const GuildPageProcs* s_pages = &kStandIns;

const u32* Words(FrParam w) { return reinterpret_cast<const u32*>(w); }

const char16_t* OrEmpty(const char16_t* text) { return text ? text : u""; }

// The own guild's record may not have arrived yet when the join does.
const TextWord* TitleText() {
    const GuildOps& o = GuildOpsInUse();
    return TextEncodeIdArgs(kGuildTitle, {TextArgStr(TEXT_ARG_STR_FIRST, OrEmpty(o.name(0))),
                                          TextArgStr(TEXT_ARG_STR_FIRST + 1, OrEmpty(o.tag(0)))});
}

// The outer window, with a single content child. It shows the navigation page when the player has
// a guild and the incoming invitations otherwise, and builds that child anew whenever the player
// joins, leaves or connects.
class GuildWindow : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        // Made before Build, so that the list already exists when the content pages are created.
        GuildTransactionListCreate();
        m_ownsList = true;
        for (const u32 e : kWindowEvents)
            FrFrameSubscribe(Frame(), e);
        Build();
    }
    void OnDetach() override {
        // The flag ties the destroy to a create by this window; a detach without a preceding
        // attach leaves the list alone.
        if (m_ownsList)
            GuildTransactionListDestroy();
        m_ownsList = false;
    }

    void Rebuild(FrParam) { Build(); }
    // The payload is two words, the request id and the result code; a null payload is ignored.
    void Result(FrParam w) {
        if (const u32* p = Words(w))
            GuildRequestComplete(p[0], p[1]);
    }

    static constexpr UiCtlMsgEntry<GuildWindow> kMessages[] = {
        UiCtlObserve(GUCLI_EVENT_JOINED, &GuildWindow::Rebuild),
        UiCtlObserve(GUCLI_EVENT_LEFT, &GuildWindow::Rebuild),
        UiCtlObserve(GUCLI_EVENT_CONNECTED, &GuildWindow::Rebuild),
        UiCtlObserve(GUCLI_EVENT_RESULT, &GuildWindow::Result),
    };

private:
    void Build() {
        const FrHandle frame = Frame();
        // The old content goes first because its replacement uses the same child id.
        if (const FrHandle old = FrFrameGetChild(frame, GUILD_WINDOW_CONTENT))
            FrFrameDestroy(old);
        const GuildOps& o = GuildOpsInUse();
        // The frame is tested after the destroy and before it serves as a parent again. If the
        // guild data isn't ready, the window stays empty until one of the rebuild events calls
        // Build again.
        if (!FrFrameIsValid(frame) || !o.ready())
            return;
        FrFrameCreate(frame, kContentStyle, GUILD_WINDOW_CONTENT, o.ownIndex() ? GuildNavProc : GuildIncomingProc, 0,
                      nullptr);
    }

    bool m_ownsList = false;
};

// The page for a player with a guild: title, travel button, status line and the tabbed pages.
// Guild events update the first three in place, without rebuilding the tabs.
class GuildNav : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameCreate(frame, kTitleStyle, GUILD_NAV_TITLE, UiCtlLabelProc, FrParam(TitleText()), u"TxtGuild");
        // The caption follows the same GuildIsInHall test that decides in OnChildNotify what a
        // click does.
        if (const FrHandle b = FrFrameCreate(frame, kTravelStyle, GUILD_NAV_TRAVEL, UiCtlBtnProc,
                                             FrParam(TextEncodeId(GuildIsInHall() ? kLeaveText : kTravelText)),
                                             u"BtnTravel");
            b && FrFrameIsValid(b)) {
            FrFrameSetProcFlags(b, UiCtlBtnProc, kTravelProcFlag, 0);
            FrFrameSetLayer(b, kTravelLayer);
        }
        if (const FrHandle s = FrFrameCreate(frame, 0, GUILD_NAV_STATUS, CtlTextMlProc, 0, u"TxtStatus"))
            FrFrameSetMouseMask(s, 0, ~0u);
        const FrHandle pages = FrFrameCreate(frame, 0, GUILD_NAV_PAGES, UiCtlPageProc, 0, u"Pages");
        // Creating children may bring the page down, so the frame is checked before it is used
        // further; the same pattern recurs after later calls.
        if (!FrFrameIsValid(frame))
            return;
        // The position is the page number: 0 roster, 1 status, 2 incoming invitations, 3 alliance.
        // It is also the value kept in the guild context, so reordering would change which page a
        // stored number opens.
        const FrMsgProc procs[GUILD_PAGES] = {s_pages->roster, GuildStatusProc, GuildIncomingProc, s_pages->alliance};
        // The page control is tested again on each pass, since adding a page sends it a message
        // and it may not survive that.
        for (u32 p = 0; p < GUILD_PAGES && pages && FrFrameIsValid(pages); ++p) {
            const CtlPageRecord r{TextEncodeId(kPageTitles[p]), 0, i32(p), procs[p], 0};
            FrFrameSend(pages, CTL_PAGE_MSG_ADD, FrParam(&r), 0);
        }
        // Restores the page last stored by OnChildNotify, so the chosen tab outlives a rebuild of
        // the window's content.
        if (pages && FrFrameIsValid(pages))
            FrFrameSend(pages, CTL_PAGE_MSG_SELECT, GuildContextGet()->page, 0);
        if (!FrFrameIsValid(frame))
            return;
        // Subscribing waits until the children exist, because the handlers look them up and fill
        // them.
        for (const u32 e : kNavEvents)
            FrFrameSubscribe(frame, e);
        FrFrameApplyForm(frame, u"GuildNav");
        // The status text was created empty and the travel button's visibility not yet decided;
        // this first refresh settles both.
        if (FrFrameIsValid(frame))
            Refresh(0);
    }

    // Only notifications with code 6 count here. From the tabs they carry the new page number in
    // first; from the travel button they mean a click.
    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code != 6)
            return;
        if (n->senderId == GUILD_NAV_PAGES) {
            GuildContextGet()->page = u32(n->first);
        } else if (n->senderId == GUILD_NAV_TRAVEL) {
            // Inside the hall the click asks to leave; elsewhere it asks to travel, passing the
            // own guild's id. Afterwards the button is disabled, and nothing in this class enables
            // it again.
            if (GuildIsInHall())
                FrMsgBroadcast(GUILD_EVENT_LEAVE_HALL, 0, 0);
            else
                FrMsgBroadcast(GUILD_EVENT_TRAVEL_HALL, FrParam(GuildOpsInUse().ownId()), 0);
            // Broadcast handlers may have taken the page down.
            if (FrFrameIsValid(Frame()))
                if (const FrHandle b = FrFrameGetChild(Frame(), GUILD_NAV_TRAVEL))
                    FrFrameEnable(b, 0);
        }
    }

    void StatusLine(FrParam) { SetStatus(); }
    // The first word is the index of the guild whose status changed. Other guilds' changes are
    // skipped, as the travel button depends only on the own guild.
    void Status(FrParam w) {
        const u32* p = Words(w);
        if (p && p[0] == GuildOpsInUse().ownIndex())
            Travel();
    }
    // Handles GUCLI_EVENT_309 and the end of OnAttach. The frame is checked between the three
    // updates because each one can send messages to children.
    void Refresh(FrParam) {
        Travel();
        if (!FrFrameIsValid(Frame()))
            return;
        if (const FrHandle t = FrFrameGetChild(Frame(), GUILD_NAV_TITLE))
            CtlTextSetText(t, TitleText());
        if (FrFrameIsValid(Frame()))
            SetStatus();
    }

    static constexpr UiCtlMsgEntry<GuildNav> kMessages[] = {
        UiCtlObserve(GUCLI_EVENT_ALLIANCE_ADDED, &GuildNav::StatusLine),
        UiCtlObserve(GUCLI_EVENT_ALLIANCE_REMOVED, &GuildNav::StatusLine),
        UiCtlObserve(GUCLI_EVENT_GUILD_FULL, &GuildNav::StatusLine),
        UiCtlObserve(GUCLI_EVENT_GUILD, &GuildNav::StatusLine),
        UiCtlObserve(GUCLI_EVENT_VALUE_Q, &GuildNav::StatusLine),
        UiCtlObserve(GUCLI_EVENT_VALUES_ST, &GuildNav::StatusLine),
        UiCtlObserve(GUCLI_EVENT_VALUE_N, &GuildNav::StatusLine),
        UiCtlObserve(GUCLI_EVENT_VALUE_P, &GuildNav::StatusLine),
        UiCtlObserve(GUCLI_EVENT_STATUS, &GuildNav::Status),
        UiCtlObserve(GUCLI_EVENT_309, &GuildNav::Refresh),
    };

private:
    // Shows the button only when the current map permits travel and the own guild's status has
    // reached GUILD_TRAVEL_STATUS; otherwise it is hidden, not just disabled.
    void Travel() {
        const GuildOps& o = GuildOpsInUse();
        if (const FrHandle b = FrFrameGetChild(Frame(), GUILD_NAV_TRAVEL))
            FrFrameShow(b, GuildTravelAllowed() && o.status(0) >= GUILD_TRAVEL_STATUS ? 1 : 0);
    }
    void SetStatus() {
        const GuildOps& o = GuildOpsInUse();
        // Index 0 asks for the own guild, as in TitleText. The last two values start at 0 and are
        // passed by address to allianceFaction.
        GuildStatusValues v{o.counterA(0), o.counterB(0), o.standing(0), o.homeRegion(0), 0, 0};
        o.allianceFaction(&v.allianceFaction, &v.alliancePoints);
        if (const FrHandle s = FrFrameGetChild(Frame(), GUILD_NAV_STATUS))
            FrFrameSend(s, CTLTEXTML_MSG_SET_TEXT, FrParam(GuildStatusLine(v)), 0);
    }
};

// Serves both places where the incoming page appears. With a guild it holds only the guest
// invitations; without one it adds the text on creating a guild and the list of member
// invitations. Each variant has its own form, applied last, once its children exist.
void BuildIncoming(FrHandle frame) {
    const GuildPageProcs& pages = *s_pages;
    FrFrameCreate(frame, 0, kInviteListId, pages.inviteList, kInviteGuests, u"InviteGuest");
    if (!FrFrameIsValid(frame))
        return;
    if (GuildOpsInUse().ownIndex()) {
        FrFrameApplyForm(frame, u"GuildInviteIncoming-Guilded");
        return;
    }
    if (const FrHandle t = FrFrameCreate(frame, kCreateTitleStyle, kCreateTitleId, CtlTextProc,
                                         FrParam(TextEncodeId(kCreateTitle)), u"TxtCreateTitle");
        t && FrFrameIsValid(t)) {
        FrFrameSetFont(t, kCreateTitleFont);
        // The message takes the colour by address, so it needs a variable rather than the
        // constant.
        u32 colour = kCreateTitleColour;
        FrFrameSend(t, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    }
    if (!FrFrameIsValid(frame))
        return;
    FrFrameCreate(frame, 0, kCreateTextId, CtlTextProc, FrParam(TextEncodeId(kCreateText)), u"TxtCreate");
    if (!FrFrameIsValid(frame))
        return;
    FrFrameCreate(frame, 0, kMemberListId, pages.inviteList, kInviteMembers, u"InviteMember");
    if (FrFrameIsValid(frame))
        FrFrameApplyForm(frame, u"GuildInviteIncoming-Unguilded");
}

// Builds the message and history children from the page table in use and pushes a background
// procedure onto each, so the page procedures themselves need not provide one.
void BuildStatus(FrHandle frame) {
    const GuildPageProcs& pages = *s_pages;
    if (const FrHandle m = FrFrameCreate(frame, 0, kMotdId, pages.motd, 0, u"MOTD"); m && FrFrameIsValid(m))
        FrFramePushProc(m, UiCtlBackgroundProc, 0);
    if (!FrFrameIsValid(frame))
        return;
    if (const FrHandle h = FrFrameCreate(frame, 0, kHistoryId, pages.history, 0, u"History"); h && FrFrameIsValid(h))
        FrFramePushProc(h, UiCtlBackgroundProc, 0);
    if (FrFrameIsValid(frame))
        FrFrameApplyForm(frame, u"GuildStatus");
}

}  // namespace

const GuildPageProcs* GuildPageDefaultProcs() { return &kStandIns; }
// Affects pages built from now on; those already open keep the procedures they were created with.
void GuildSetPageProcs(const GuildPageProcs* procs) { s_pages = procs ? procs : &kStandIns; }
const GuildPageProcs& GuildPageProcsInUse() { return *s_pages; }

// Stores the value that wparam points to at attach as the frame's user data, cut to 32 bits, or 0
// when wparam is null. Every message is then passed on, attach included.
u32 GuildPageStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH)
        FrFrameSetUserData(msg->frame, wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : 0u);
    return CtlPassOn(msg, wparam, lparam);
}

u32 GuildWindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<GuildWindow>(msg, wparam, lparam);
}

u32 GuildNavProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<GuildNav>(msg, wparam, lparam);
}

// This page keeps no state, so it has no instance class: attach creates the children, and all
// messages go on to the next procedure.
u32 GuildIncomingProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH)
        BuildIncoming(msg->frame);
    return CtlPassOn(msg, wparam, lparam);
}

u32 GuildStatusProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH)
        BuildStatus(msg->frame);
    return CtlPassOn(msg, wparam, lparam);
}

// Both conditions are needed: the map has the guild hall type and flag2 of the own guild is clear.
bool GuildIsInHall() {
    const GuildOps& o = GuildOpsInUse();
    return o.mapType() == GUILD_HALL_MAP_TYPE && !o.flag2(0);
}

// An observer is judged by the last map's world instead of the current one. A value of 1 forbids
// travel, and any other allows it.
bool GuildTravelAllowed() {
    const GuildOps& o = GuildOpsInUse();
    return (o.observing() ? o.lastMapWorld() : o.mapWorld()) != 1;
}

// The bound keeps the lookup within the list: faction 3 is looked up, while 4 and above give text
// 537.
TextId GuildFactionText(u32 faction) {
    // The server's number: only 0 to 3 name a faction.
    return faction < kFactions ? ConstCharTextList(kFactionList, faction) : kNoneText;
}

// The argument numbers belong to the status text, so their order is fixed and differs from that of
// the values. A standing of 0 is shown as text 537 instead of a number; a standing of 12 is
// encoded as the number 12.
const TextWord* GuildStatusLine(const GuildStatusValues& v) {
    const TextWord* standing =
        v.standing ? TextEncodeIdArgs(kNumberText, {TextArgNum(TEXT_ARG_NUM_FIRST, v.standing)}) : TextEncodeId(kNoneText);
    return TextEncodeIdArgs(kStatusText, {TextArgNum(TEXT_ARG_NUM_FIRST, v.counterA),
                                          TextArgNum(TEXT_ARG_NUM_FIRST + 1, v.alliancePoints),
                                          TextArgNum(TEXT_ARG_NUM_FIRST + 2, v.counterB),
                                          TextArgCoded(TEXT_ARG_CODED_FIRST,
                                                       TextEncodeId(UiRegionNameTextId(i32(v.homeRegion)))),
                                          TextArgCoded(TEXT_ARG_CODED_FIRST + 1, standing),
                                          TextArgCoded(TEXT_ARG_CODED_FIRST + 2,
                                                       TextEncodeId(GuildFactionText(v.allianceFaction)))});
}
