// The tournament window: the frame with its two pages, the page switch and
// the refresh of the shown round; the list page, its tournament list, the
// list's entries and the detail pane.
#include "Ui/PartyAgents/Competitive/AtnMain.h"

#include <algorithm>

#include "App/PrApi.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Char/ChCliPlayer.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/PartyAgents/Competitive/AtnContext.h"
#include "Ui/PartyAgents/Competitive/AtnView.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace {

// Seconds from 1970-01-01 to 2001-01-01: the mission client keeps start
// times on the first epoch.
constexpr u32 kUnixTo2001 = 978307200;
constexpr u32 kPageFill = 0x60;
constexpr u32 kLineFlags = 0x130;
constexpr float kButtonWidth = 120;
constexpr u32 kHeaderFont = 8, kMarkerFont = 2;
constexpr u32 kModePreference = 0;

// ---------------------------------------------------------------- neighbours

const AtnNeighbours kDefaults = {
    MsCliGetTournamentCount,
    MsCliNextTournament,
    MsCliGetTournament,
    MsCliGetListValue,
    [](u32 tournament, u32 round) { MsCliRefreshMatch(tournament, round); },
    [](u32 agent) { return AgentIsActive(AgentId(agent)); },
    [](u32 agent) { return ChCliGetAgentName(AgentId(agent)); },
    [] { return PrGetValue(kModePreference); },
    AtnViewPartiesProc,
    MsCliGetMatchRecord,
    MsCliGetMatchParty,
    [](u32 mode) { PrSetValue(kModePreference, mode); },
    PrGetFlag,
    [](u32 preference, u32 value) { PrSetFlag(preference, value); },
};
// The table AtnN() hands out. It is never null, since AtnSetNeighbours puts the defaults back when
// given null.
const AtnNeighbours* g_n = &kDefaults;

// The attach message's wparam points to a word holding the value given at creation, so it takes
// one more dereference to reach it. No pointer gives 0.
FrParam CreationParam(FrParam wparam) {
    return wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
}

// Treats an invalid or closing child as absent and accepts a frame of 0, so the helpers below need
// a single test before they touch a child.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && FrFrameIsValid(c) && !FrFrameIsClosing(c) ? c : 0;
}

// A message to an absent child is dropped silently. The receiver's handler may close windows,
// including the sender's own, which is why callers test their frame again before going on.
void SendTo(FrHandle frame, u32 id, u32 msg, FrParam wparam = 0, FrParam lparam = 0) {
    if (const FrHandle c = Child(frame, id))
        FrFrameSend(c, msg, wparam, lparam);
}

void Show(FrHandle frame, u32 id, bool shown) {
    if (const FrHandle c = Child(frame, id))
        FrFrameShow(c, shown ? 1 : 0);
}

bool Shown(FrHandle frame, u32 id) {
    const FrHandle c = Child(frame, id);
    return c && FrFrameIsShown(c);
}

// Copies the mission client's fields into the caller's record, so nothing keeps a pointer into its
// table. Id 0 means "no tournament" and is not looked up. On failure the result is null and *out
// is left as it was.
const AtnRecord* Lookup(u32 id, AtnRecord* out) {
    const MsCliTournFields* f = id ? AtnN().getTournament(id) : nullptr;
    if (!f)
        return nullptr;
    *out = AtnRecordFrom(*f);
    return out;
}

// 978393600 becomes 86400, one day into 2001. Times at or before the new epoch give 0 instead of
// wrapping round to a huge unsigned value.
u32 To2001(u32 unixSeconds) {
    return unixSeconds > kUnixTo2001 ? unixSeconds - kUnixTo2001 : 0;
}

const TextWord* Clock(u32 seconds) {
    return ConstTimeFormatClock(TimeSecondsToFileTime(seconds));
}
const TextWord* Date(u32 seconds, bool longForm) {
    return ConstTimeFormatDate(TimeSecondsToFileTime(seconds), longForm);
}

// Shared by the list entries and the detail pane's header, so both show a tournament as the same
// name (argument 10) and short start date (argument 11).
const TextWord* HeaderText(const AtnRecord& r) {
    return TextEncodeIdArgs(ATN_TEXT_ENTRY,
                            {TextArgCoded(10, TextEncodeId(r.nameText)), TextArgCoded(11, Date(r.startTime, false))});
}

// The list inside a scroll view child.
FrHandle ViewList(FrHandle frame, u32 id) {
    const FrHandle view = Child(frame, id);
    return view ? CtlViewGetContent(view) : 0;
}

// Pushed on top of each detail line's own procedure to replace its margins. The class messages are
// answered here and go no further, the margins query is answered with the fixed rectangle, and the
// rest is passed on to the procedure below.
u32 MarginsAnswer(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_MARGINS:
        if (lparam) {
            *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 2, 0, 2};
            return 0;
        }
        break;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- window

class Window : public UiCtlBase {
public:
    // Both pages must exist before ShowTournament runs at the end, because it shows, hides and
    // messages them. The frame is tested after each creation since a child's own attach code can
    // close the window.
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        FrFrameCreate(frame, 0, ATN_MAIN_LIST, AtnListPageProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, 0, ATN_MAIN_VIEW, AtnN().viewPageProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // The creation record is optional. Its first word is an agent id, and the window takes
        // that agent's name as title only while the agent is active; otherwise the general title
        // is used.
        const auto* record = reinterpret_cast<const u32*>(CreationParam(wparam));
        const u32 agent = record ? record[0] : 0;
        if (agent && AtnN().agentIsActive(agent))
            FrFrameSetTitle(frame, AtnN().agentName(agent));
        else
            FrFrameSetTitle(frame, TextEncodeId(ATN_TEXT_TITLE));
        // Subscribing comes before the broadcast, so the window already hears the events that
        // other windows may raise in reply to its opening.
        for (u32 e : {u32(ATN_EVENT_TABLE), u32(ATN_EVENT_DATA), u32(ATN_EVENT_ROUND), u32(ATN_EVENT_QUERY)})
            FrFrameSubscribe(frame, e);
        const u32 open[1] = {1};
        FrMsgBroadcast(ATN_EVENT_OPEN, FrParam(open), 0);
        if (FrFrameIsValid(frame))
            ShowTournament(0, 0);
    }

    // Pairs with the broadcast in OnAttach: the same event carries 1 on opening and 0 on closing.
    void OnDetach() override {
        const u32 closed[1] = {0};
        FrMsgBroadcast(ATN_EVENT_OPEN, FrParam(closed), 0);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        for (u32 id : {u32(ATN_MAIN_LIST), u32(ATN_MAIN_VIEW)}) {
            // Both pages cover the whole client area, as only one is shown at a time. The
            // rectangle is built anew for each page because placing works on it through a pointer.
            FrRect r{0, 0, s->clientWidth, s->clientHeight};
            if (const FrHandle c = Child(Frame(), id))
                MarginsPlace(c, kPageFill, &r, nullptr);
        }
    }

    // The timer drives the periodic request for the shown round. RoundRefresh starts it again, so
    // the cycle continues for as long as the window stays open.
    void OnTimer(FrParam wparam) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (t && t->id == ATN_MAIN_TIMER)
            RoundRefresh();
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        if (n->senderId == ATN_MAIN_VIEW) {
            switch (n->code) {
            case ATN_VIEW_NOTE_BACK: ShowTournament(0, 0); break;
            case ATN_VIEW_NOTE_CLOSE: FrFrameClose(frame); break;
            // The view page only reports the round picked; the window stores it, then sends
            // tournament, round and mode back to the page.
            case ATN_VIEW_NOTE_ROUND: ShowTournament(m_tournament, u32(n->first)); break;
            case ATN_VIEW_NOTE_MODE:
                // The mode change is echoed to the view page, which may close the window while
                // handling it, hence the test before the redraw.
                SendTo(frame, ATN_MAIN_VIEW, ATN_VIEW_MSG_MODE, n->first);
                if (FrFrameIsValid(frame))
                    Refresh();
                break;
            default: break;
            }
        } else if (n->senderId == ATN_MAIN_LIST) {
            if (n->code == ATN_LIST_NOTE_CLOSE)
                FrFrameClose(frame);
            else if (n->code == ATN_LIST_NOTE_VIEW)
                ShowTournament(u32(n->first), 0);
        }
    }

    // Lets other code open the window on one tournament. The wparam points to the id, and round 0
    // leaves the choice of round to ChooseRound.
    u32 OnShowTournament(FrParam wparam) {
        const auto* t = reinterpret_cast<const u32*>(wparam);
        if (!t) {
            LogPrintfA(2, "AtnMain: tournament to show missing");
            return 0;
        }
        const FrHandle frame = Frame();
        ShowTournament(*t, 0);
        // ShowTournament can end on the list page, either for id 0 or because the tournament is
        // not in the table. The back button is then left alone.
        if (!FrFrameIsValid(frame) || m_page != ATN_PAGE_VIEW)
            return 0;
        // Nothing sets this back to false. From here on RoundRefresh closes the window when its
        // tournament vanishes, instead of falling back to the list.
        m_backDisabled = true;
        SendTo(frame, ATN_MAIN_VIEW, ATN_VIEW_MSG_BACK, 0);
        return 0;
    }

    // The table event changes only the marks of the tournaments in the list, so the view page has
    // no use for it.
    void OnTable(FrParam) {
        if (m_page == ATN_PAGE_LIST)
            SendTo(Frame(), ATN_MAIN_LIST, ATN_LIST_MSG_MARK);
    }

    // Updates just the page on show. The other page needs nothing now, since SwitchPage updates or
    // rebuilds a page when it is brought up.
    void OnData(FrParam) {
        const FrHandle frame = Frame();
        if (m_page == ATN_PAGE_VIEW) {
            SendTo(frame, ATN_MAIN_VIEW, ATN_VIEW_MSG_UPDATE);
        } else if (m_page == ATN_PAGE_LIST) {
            SendTo(frame, ATN_MAIN_LIST, ATN_LIST_MSG_REBUILD);
            if (FrFrameIsValid(frame))
                SendTo(frame, ATN_MAIN_LIST, ATN_LIST_MSG_MARK);
        }
        if (FrFrameIsValid(frame))
            Refresh();
    }

    void OnRound(FrParam wparam) {
        const auto* w = reinterpret_cast<const u32*>(wparam);
        // The event carries a tournament and a round. Results for another round, such as a late
        // answer after the user moved on, cause no redraw.
        if (w && m_page == ATN_PAGE_VIEW && w[0] == m_tournament && w[1] == m_round)
            Refresh();
    }

    // Another window asks whether this one is open by passing a word for the answer. With no
    // window subscribed nobody writes the 1, so the asker has to clear the word first.
    u32 OnQuery(FrParam lparam) {
        auto* out = reinterpret_cast<u32*>(lparam);
        if (!out) {
            LogPrintfA(2, "AtnMain: open query without an answer word");
            return 0;
        }
        *out = 1;
        return 0;
    }

    // Answers 1 besides filling the state, so AtnMainGetState can tell a real answer from a frame
    // that does not handle the message.
    u32 OnState(FrParam lparam) {
        auto* out = reinterpret_cast<AtnMainState*>(lparam);
        *out = AtnMainState{m_page, m_tournament, m_round};
        return 1;
    }

    // Known only to this class and AtnMainGetState. The value must stay different from the other
    // messages in the table below.
    static constexpr u32 kStateQuery = 0x7FFFF000;
    static constexpr UiCtlMsgEntry<Window> kMessages[] = {
        UiCtlAnswer(ATN_MAIN_MSG_SHOW, &Window::OnShowTournament),
        UiCtlObserve(ATN_EVENT_TABLE, &Window::OnTable),
        UiCtlObserve(ATN_EVENT_DATA, &Window::OnData),
        UiCtlObserve(ATN_EVENT_ROUND, &Window::OnRound),
        UiCtlAnswer(ATN_EVENT_QUERY, &Window::OnQuery, UI_CTL_LPARAM),
        UiCtlAnswer(kStateQuery, &Window::OnState, UI_CTL_LPARAM),
    };

private:
    // The one way in to either page. The view page learns its tournament first, then its round and
    // mode, and is shown last. Id 0 means the list page and leaves m_tournament and m_round at
    // their last values, so other code must test m_page before relying on them.
    void ShowTournament(u32 t, u32 r) {
        const FrHandle frame = Frame();
        if (!t) {
            SwitchPage(ATN_PAGE_LIST);
            return;
        }
        m_tournament = t;
        SendTo(frame, ATN_MAIN_VIEW, ATN_VIEW_MSG_TOURNAMENT, t);
        if (!FrFrameIsValid(frame))
            return;
        ChooseRound(r);
        if (FrFrameIsValid(frame))
            SwitchPage(ATN_PAGE_VIEW);
    }

    void ChooseRound(u32 r) {
        const FrHandle frame = Frame();
        const u32 t = m_tournament;
        // Round 0 asks for a choice: the remembered round if it lies in 1 to count - 1, else the
        // player's own round, else 1. With a count of 5, a remembered 4 is kept, while a
        // remembered 5 falls through to the own round. A tournament that is not found counts 0
        // rounds, so nothing remembered is accepted. A non-zero round from the caller is taken
        // without this check.
        if (!r) {
            AtnRecord record{};
            const u32 count = Lookup(t, &record) ? record.roundCount : 0;
            r = AtnContextGetRound(t);
            if (!r || r >= count) {
                r = AtnN().ownRound(t);
                if (!r)
                    r = 1;
            }
        }
        // Remembered so that opening the tournament again with round 0 comes back here. For an id
        // beyond the context's bound nothing is kept, and the own round is looked up each time.
        AtnContextSetRound(t, r);
        m_round = r;
        SendTo(frame, ATN_MAIN_VIEW, ATN_VIEW_MSG_ROUND, r);
        if (FrFrameIsValid(frame))
            SendTo(frame, ATN_MAIN_VIEW, ATN_VIEW_MSG_MODE, AtnN().viewMode());
    }

    void SwitchPage(u32 p) {
        const FrHandle frame = Frame();
        // Set before anything else runs, because RoundRefresh and the handlers that showing a page
        // may trigger decide by m_page.
        m_page = p;
        Show(frame, ATN_MAIN_VIEW, p == ATN_PAGE_VIEW);
        Show(frame, ATN_MAIN_LIST, p == ATN_PAGE_LIST);
        RoundRefresh();
        // RoundRefresh may have closed the window, or called SwitchPage again to fall back to the
        // list. In the second case the inner call has done all the work, and going on would
        // message the wrong page. The nesting stops there, as the list page skips the lookup.
        if (!FrFrameIsValid(frame) || m_page != p)
            return;
        if (p == ATN_PAGE_VIEW) {
            SendTo(frame, ATN_MAIN_VIEW, ATN_VIEW_MSG_UPDATE);
        } else {
            // Rebuild comes before mark: marks are sent to list entries, and the rebuild is what
            // creates the entries for new tournaments.
            SendTo(frame, ATN_MAIN_LIST, ATN_LIST_MSG_REBUILD);
            if (FrFrameIsValid(frame))
                SendTo(frame, ATN_MAIN_LIST, ATN_LIST_MSG_MARK);
        }
        if (FrFrameIsValid(frame))
            Refresh();
    }

    // Redraws from the data at hand without asking the server, unlike RoundRefresh. It also
    // restarts the countdown, so the next request comes a full interval after the latest refresh.
    void Refresh() {
        const FrHandle frame = Frame();
        if (m_page == ATN_PAGE_VIEW)
            SendTo(frame, ATN_MAIN_VIEW, ATN_VIEW_MSG_REDRAW);
        if (!FrFrameIsValid(frame))
            return;
        // The running timer is stopped first, so that one countdown at most is pending under this
        // id.
        FrFrameKillTimer(frame, ATN_MAIN_TIMER);
        FrFrameSetTimer(frame, ATN_MAIN_TIMER, ATN_REFRESH_SECONDS);
    }

    // Asks for the shown round again and restarts the timer. On the list page there is no round to
    // request and only the timer is restarted.
    void RoundRefresh() {
        const FrHandle frame = Frame();
        if (m_page == ATN_PAGE_VIEW) {
            // The server replaced the table under the shown tournament: back
            // to the list, or away when the window was opened on it alone.
            if (!AtnN().getTournament(m_tournament)) {
                LogPrintfA(2, "AtnMain: tournament %u is gone", m_tournament);
                // No timer is started on this path: either the window closes, or SwitchPage comes
                // back through here for the list page and starts it.
                if (m_backDisabled)
                    FrFrameClose(frame);
                else
                    SwitchPage(ATN_PAGE_LIST);
                return;
            }
            AtnN().requestRound(m_tournament, m_round);
            // The request runs outside code, which may have closed the window before the timer is
            // touched.
            if (!FrFrameIsValid(frame))
                return;
        }
        FrFrameKillTimer(frame, ATN_MAIN_TIMER);
        FrFrameSetTimer(frame, ATN_MAIN_TIMER, ATN_REFRESH_SECONDS);
    }

    u32 m_round = 0;
    // Holds the last tournament viewed even while the list is shown; 0 until the first one.
    u32 m_tournament = 0;
    u32 m_page = ATN_PAGE_NONE;
    bool m_backDisabled = false;
};

// ---------------------------------------------------------------- list page

class ListPage : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameCreate(frame, 0x8100, ATN_LIST_CLOSE, UiCtlBtnProc, FrParam(TextEncodeId(ATN_TEXT_LIST_CLOSE)),
                      nullptr);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, 0x8100, ATN_LIST_VIEW_BUTTON, UiCtlBtnProc, FrParam(TextEncodeId(ATN_TEXT_LIST_VIEW)),
                      nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // Nothing is selected yet, so there is nothing to view. The button appears once the list
        // reports a selection.
        Show(frame, ATN_LIST_VIEW_BUTTON, false);
        FrFrameCreate(frame, 0x100, ATN_LIST_TEXT, UiCtlTextProc, FrParam(TextEncodeId(ATN_TEXT_LIST_INTRO)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, 0, ATN_LIST_TOURNAMENTS, AtnTournamentListProc, 0, nullptr);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        switch (n->senderId) {
        case ATN_LIST_CLOSE:
            if (n->code == CTL_BTN_CLICKED)
                FrFrameNotifyParent(frame, ATN_LIST_NOTE_CLOSE, 0, 0);
            break;
        case ATN_LIST_VIEW_BUTTON:
            // The selection is checked here as well, since passing 0 up would ask the window for
            // its list page.
            if (n->code == CTL_BTN_CLICKED && m_selected)
                FrFrameNotifyParent(frame, ATN_LIST_NOTE_VIEW, m_selected, 0);
            break;
        case ATN_LIST_TOURNAMENTS:
            if (n->code == ATN_TLIST_NOTE_ACTIVATE) {
                // A double-click on an entry is handed to the view button as a click instead of
                // notifying the window from here. With the button hidden, meaning no selection, it
                // does nothing.
                if (Shown(frame, ATN_LIST_VIEW_BUTTON))
                    SendTo(frame, ATN_LIST_VIEW_BUTTON, CTL_BTN_MSG_CLICK);
            } else if (n->code == ATN_TLIST_NOTE_SELECTED) {
                m_selected = u32(n->first);
                Show(frame, ATN_LIST_VIEW_BUTTON, m_selected != 0);
                // OnResized gives room to visible buttons only, so showing or hiding one calls for
                // a new layout.
                FrFrameQueueLayout(frame);
            }
            break;
        default: break;
        }
    }

    // One rectangle runs through all the placements, so their order is the layout: the intro text,
    // a gap of one font height, the buttons, a second gap, and the list in what remains.
    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float g = FrFrameGetFontHeight(frame);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle t = Child(frame, ATN_LIST_TEXT))
            MarginsPlace(t, kLineFlags, &r, nullptr);
        MarginsInsetRect(MARGINS_BOTTOM, &r, g);
        for (const auto& [id, flags] : {std::pair{u32(ATN_LIST_CLOSE), 0x89u}, {u32(ATN_LIST_VIEW_BUTTON), 0x109u}}) {
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kButtonWidth, 0, 0, 0, 0, 0};
            // A hidden view button is skipped and takes no space; the close button's flags place
            // it independently of that.
            if (Shown(frame, id))
                MarginsPlace(Child(frame, id), flags, &r, &spec);
        }
        MarginsInsetRect(MARGINS_TOP, &r, g);
        if (const FrHandle list = Child(frame, ATN_LIST_TOURNAMENTS))
            MarginsPlace(list, kPageFill, &r, nullptr);
    }

    // Both messages are only handed one level down to the tournament list, under the same ids, so
    // the window never has to know that inner frame.
    u32 OnRebuild(FrParam) {
        SendTo(Frame(), ATN_LIST_TOURNAMENTS, ATN_LIST_MSG_REBUILD);
        return 0;
    }
    u32 OnMark(FrParam) {
        SendTo(Frame(), ATN_LIST_TOURNAMENTS, ATN_LIST_MSG_MARK);
        return 0;
    }

    static constexpr UiCtlMsgEntry<ListPage> kMessages[] = {
        UiCtlAnswer(ATN_LIST_MSG_REBUILD, &ListPage::OnRebuild),
        UiCtlAnswer(ATN_LIST_MSG_MARK, &ListPage::OnMark),
    };

private:
    // Copy of the list's latest selection report, 0 for none. It decides whether the view button
    // is shown and which tournament it opens.
    u32 m_selected = 0;
};

// ---------------------------------------------------------------- tournament list

u32 CompareItems(FrHandle a, FrHandle b) {
    // The items' frame ids are the tournament ids. A tournament no longer in the table keeps a
    // zeroed record with just its id, so its start time of 0 sorts it before those with a later
    // start, and two such items still have a fixed order.
    AtnRecord x{}, y{};
    if (!Lookup(FrFrameGetId(a), &x))
        x.id = FrFrameGetId(a);
    if (!Lookup(FrFrameGetId(b), &y))
        y.id = FrFrameGetId(b);
    return AtnCompareRecords(x, y);
}

// Holds the scrolling list beside the detail pane for its selected tournament. Data comes down as
// the rebuild and mark messages; selections and double-clicks come up from the entries through the
// frame list, and go on to the list page as notifications.
class TournamentList : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameCreate(frame, 0x300, ATN_TLIST_DETAIL, AtnTournamentDetailProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        const CtlViewContent content{0x6000, CtlFrameListSelectProc, 0};
        const FrHandle view = FrFrameCreate(frame, 0x8000, ATN_TLIST_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (view && FrFrameIsValid(view))
            FrFramePushProc(view, UiCtlBackgroundProc, 0);
        // Set while the list is still empty, so that items are ordered by it from the first one
        // on.
        if (const FrHandle list = ViewList(frame, ATN_TLIST_VIEW))
            CtlFrameListSetComparator(list, CompareItems);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId != ATN_TLIST_VIEW)
            return;
        // Entries do not reach this class directly: the frame list wraps an entry's note in a
        // record of its own and passes a pointer to it in `first`. Only the activation is used
        // here, because selection comes separately as the list's selected and deselected codes.
        if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (note->code == ATN_ENTRY_NOTE_ACTIVATE)
                FrFrameNotifyParent(Frame(), ATN_TLIST_NOTE_ACTIVATE, 0, 0);
        } else if (n->code == CTL_FRAMELIST_DESELECTED) {
            Select(0);
        } else if (n->code == CTL_FRAMELIST_SELECTED) {
            Select(u32(n->first));
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float g = FrFrameGetFontHeight(frame);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle detail = Child(frame, ATN_TLIST_DETAIL)) {
            FrSize wanted{};
            FrFrameMeasure(&wanted, detail, FrSize{s->clientWidth, s->clientHeight});
            // The pane is shown only if it needs at most half the height. At a height of 400, a
            // pane wanting 180 is shown, while one wanting 220 is hidden and leaves the list the
            // whole area. Detail::Refresh queues a layout here because new texts can change the
            // outcome.
            const bool fits = (r.top - r.bottom) / 2 >= wanted.height;
            FrFrameShow(detail, fits ? 1 : 0);
            if (fits) {
                MarginsSizeSpec spec{MARGINS_HEIGHT_FIXED, 0, wanted.height, 0, 0, 0, 0};
                MarginsPlace(detail, 0x121, &r, &spec);
                MarginsInsetRect(MARGINS_TOP, &r, g);
            }
        }
        if (const FrHandle view = Child(frame, ATN_TLIST_VIEW))
            MarginsPlace(view, kPageFill, &r, nullptr);
    }

    u32 OnRebuild(FrParam) {
        Rebuild();
        return 0;
    }

    u32 OnMark(FrParam) {
        const FrHandle list = ViewList(Frame(), ATN_TLIST_VIEW);
        if (!list)
            return 0;
        TArray<u32> ids;
        // The ids are gathered before any message goes out, since a handler could change the list
        // during a walk. Each item is then looked up again by id, and one that has gone is
        // skipped.
        Items(list, &ids);
        for (u32 id : ids) {
            const FrHandle item = CtlFrameListGetItem(list, id);
            // An own round other than 0 is what earns a tournament its marker. Sending 0 matters
            // too, as it removes an older marker.
            if (item)
                FrFrameSend(item, ATN_ENTRY_MSG_MARK, AtnN().ownRound(id) ? 1 : 0, 0);
            if (!FrFrameIsValid(list))
                return 0;
        }
        return 0;
    }

    static constexpr UiCtlMsgEntry<TournamentList> kMessages[] = {
        UiCtlAnswer(ATN_LIST_MSG_REBUILD, &TournamentList::OnRebuild),
        UiCtlAnswer(ATN_LIST_MSG_MARK, &TournamentList::OnMark),
    };

private:
    // Appends the ids in list order. The walk asks for the item after a given id, not after a
    // frame.
    static void Items(FrHandle list, TArray<u32>* ids) {
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            ids->Push(id);
            const u32 at = id;
            // Cleared before the call so that the walk ends when the list has no further item to
            // report. The id is saved in `at` because the call also writes to `id`.
            item = 0;
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, at, &item, &id);
        }
    }

    // Brings the list in line with the mission client's table by differences: drop entries that
    // have gone, add new ones, then update and re-sort the rest. Entries that stay keep their
    // frames, so a data event does not disturb the selection. Removing, adding and messaging run
    // window code, hence the repeated tests of both frames.
    void Rebuild() {
        const FrHandle frame = Frame();
        const FrHandle list = ViewList(frame, ATN_TLIST_VIEW);
        if (!list)
            return;
        const u32 n = AtnN().tournamentCount();
        if (!n) {
            FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
            return;
        }
        // Must be read before entries are added; it decides below whether a first selection is
        // made.
        const bool wasEmpty = CtlFrameListIsEmpty(list) != 0;
        // The records are the mission client's; copy them before any window
        // code runs.
        TArray<MsCliTournFields> records;
        u32 cursor = 0;
        for (u32 i = 0; i < n; ++i) {
            const MsCliTournFields* f = AtnN().nextTournament(&cursor);
            // The count and the walk are separate calls, so the walk also stops early if it runs
            // out of tournaments before n.
            if (!f)
                break;
            // Id 0 stands for "no tournament" in the selection and page code, so such a record
            // could not be selected or viewed.
            if (!f->id) {
                LogPrintfA(2, "AtnList: tournament without an id skipped");
                continue;
            }
            records.Push(*f);
        }
        // Sorted by id for the binary search in `known`. What the user sees is ordered by
        // CompareItems instead.
        std::sort(records.Ptr(), records.Ptr() + records.Count(),
                  [](const MsCliTournFields& a, const MsCliTournFields& b) { return a.id < b.id; });
        const auto known = [&](u32 id) {
            return std::binary_search(records.Ptr(), records.Ptr() + records.Count(), id,
                                      [](const auto& a, const auto& b) {
                                          // The search calls the comparison both ways round, id
                                          // against record and record against id. The branch picks
                                          // the member access by the type of the first argument.
                                          if constexpr (std::is_same_v<std::decay_t<decltype(a)>, u32>)
                                              return a < b.id;
                                          else
                                              return a.id < b;
                                      });
        };
        TArray<u32> ids;
        // Works on a snapshot of the ids, because removing items while walking the list would
        // break the step to the next one.
        Items(list, &ids);
        for (u32 id : ids) {
            if (!known(id))
                FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, id, 0);
            if (!FrFrameIsValid(frame) || !FrFrameIsValid(list))
                return;
        }
        for (const MsCliTournFields& f : records) {
            FrHandle item = CtlFrameListGetItem(list, f.id);
            if (!item) {
                const CtlFrameListItem entry{0, f.id, AtnTournamentEntryProc, 0};
                // The new entry has no text yet; the record message below supplies it.
                item = CtlFrameListAddItem(list, &entry);
            }
            if (!FrFrameIsValid(frame) || !FrFrameIsValid(list))
                return;
            if (item && FrFrameIsValid(item)) {
                // The pointer is to the local copy and is good only during the send, so the entry
                // must take what it needs at once.
                FrFrameSend(item, ATN_ENTRY_MSG_RECORD, FrParam(&f), 0);
                if (FrFrameIsValid(list))
                    CtlFrameListResortItem(list, f.id);
            }
            if (!FrFrameIsValid(frame) || !FrFrameIsValid(list))
                return;
        }
        // Only the first filling selects an entry by itself. On later rebuilds this would override
        // the user's choice, or the choice to have none.
        if (wasEmpty) {
            FrHandle first = 0;
            u32 firstId = 0;
            CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &first, &firstId);
            if (first)
                CtlFrameListSelect(list, firstId);
            if (!FrFrameIsValid(frame))
                return;
        }
        // The selected tournament's data may have changed although its id did not. The pane looks
        // its record up again by the id it holds.
        SendTo(frame, ATN_TLIST_DETAIL, ATN_DETAIL_MSG_REFRESH);
    }

    void Select(u32 id) {
        const FrHandle frame = Frame();
        // An id that has left the table is reported as no selection, which hides the list page's
        // view button.
        if (id && !AtnN().getTournament(id))
            id = 0;
        m_selected = id;
        if (id) {
            // Two messages are needed, in this order: the first only stores the id, the second
            // builds the texts from it. With id 0 neither is sent, so the pane keeps the last
            // tournament's texts.
            SendTo(frame, ATN_TLIST_DETAIL, ATN_DETAIL_MSG_SET, id);
            if (FrFrameIsValid(frame))
                SendTo(frame, ATN_TLIST_DETAIL, ATN_DETAIL_MSG_REFRESH);
            if (!FrFrameIsValid(frame))
                return;
        }
        FrFrameNotifyParent(frame, ATN_TLIST_NOTE_SELECTED, id, 0);
    }

    u32 m_selected = 0;
};

// ---------------------------------------------------------------- entry

class Entry : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        const FrHandle h = FrFrameCreate(frame, 0, ATN_ENTRY_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // The highlight covers the text's area, so it is put on a lower layer to stay behind the
        // text.
        if (h && FrFrameIsValid(h))
            FrFrameSetLayer(h, -1);
        const FrHandle t = FrFrameCreate(frame, 0x8300, ATN_ENTRY_TEXT, UiCtlTextProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (t && FrFrameIsValid(t))
            FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, 64, 0);
        // A new entry starts unselected, which also gives the text its normal colour.
        if (FrFrameIsValid(frame))
            SetSelected(0);
    }

    void OnMouseDown(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // Reacts to presses of button 0 only, not to its release.
        if (!m || m->button != 0 || !m->held)
            return;
        // Bit 0 of doubleClick tells the second press of a double-click. The entry does not select
        // itself: it asks the frame list, which answers with the selected or deselected message.
        FrFrameNotifyParent(Frame(), (m->doubleClick & 1) ? ATN_ENTRY_NOTE_ACTIVATE : ATN_ENTRY_NOTE_SELECT, 0, 0);
    }

    void OnHover(FrParam) override {
        // Reads the hover state from the frame, so the same line serves the pointer's arrival and
        // its departure.
        SendTo(Frame(), ATN_ENTRY_HIGHLIGHT, GM_SELECTION_MSG_HOVERED, FrFrameIsHovered(Frame()) ? 1 : 0);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        // Insets add up: the highlight lies 2 inside the top and bottom edges, the text and marker
        // 4 inside them and 4 in from the sides.
        MarginsInsetRect(MARGINS_TOP | MARGINS_BOTTOM, &r, 2);
        if (const FrHandle h = Child(frame, ATN_ENTRY_HIGHLIGHT))
            MarginsPlace(h, kPageFill, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP | MARGINS_BOTTOM, &r, 2);
        MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &r, 4);
        // The marker is placed first and the text gets the remaining width. An entry without one
        // gives the text the full width.
        if (const FrHandle marker = Child(frame, ATN_ENTRY_MARKER)) {
            MarginsPlace(marker, 0xC8, &r, nullptr);
            MarginsInsetRect(MARGINS_RIGHT, &r, 2);
        }
        if (const FrHandle t = Child(frame, ATN_ENTRY_TEXT))
            MarginsPlace(t, kPageFill, &r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // Takes the full width offered and a fixed height, so the length of a name does not change
        // the height of an entry.
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, ATN_ENTRY_HEIGHT};
    }

    u32 OnDeselect(FrParam) {
        SetSelected(0);
        return 0;
    }
    u32 OnSelect(FrParam) {
        SetSelected(1);
        return 0;
    }

    // Turns the record into the entry's text during the call and keeps no pointer to it. The same
    // message serves new entries and later updates.
    u32 OnRecord(FrParam wparam) {
        const auto* f = reinterpret_cast<const MsCliTournFields*>(wparam);
        if (!f)
            return 0;
        const AtnRecord r = AtnRecordFrom(*f);
        m_tournament = r.id;
        if (const FrHandle t = Child(Frame(), ATN_ENTRY_TEXT))
            CtlTextSetText(t, HeaderText(r));
        return 0;
    }

    // The marker child exists exactly while the entry is marked, so its presence is the state.
    // Repeating a mark or an unmark changes nothing, and a change queues a layout because the
    // text's width depends on it.
    u32 OnMark(FrParam wparam) {
        const FrHandle frame = Frame();
        const FrHandle marker = Child(frame, ATN_ENTRY_MARKER);
        if (wparam && !marker) {
            const FrHandle m =
                FrFrameCreate(frame, 0x8300, ATN_ENTRY_MARKER, UiCtlTextProc, FrParam(TextEncodeId(ATN_TEXT_MARKER)), nullptr);
            if (m && FrFrameIsValid(m))
                FrFrameSetFont(m, kMarkerFont);
            if (FrFrameIsValid(frame))
                FrFrameQueueLayout(frame);
        } else if (!wparam && marker) {
            FrFrameDestroy(marker);
            if (FrFrameIsValid(frame))
                FrFrameQueueLayout(frame);
        }
        return 0;
    }

    static constexpr UiCtlMsgEntry<Entry> kMessages[] = {
        UiCtlAnswer(CTL_FRAMELIST_ITEM_DESELECTED, &Entry::OnDeselect),
        UiCtlAnswer(CTL_FRAMELIST_ITEM_SELECTED, &Entry::OnSelect),
        UiCtlAnswer(ATN_ENTRY_MSG_RECORD, &Entry::OnRecord),
        UiCtlAnswer(ATN_ENTRY_MSG_MARK, &Entry::OnMark),
    };

private:
    // Shows the state in two places, the text colour and the highlight frame. The colour is passed
    // by address from a local, so the text control has to read it during the send.
    void SetSelected(u32 selected) {
        const FrHandle frame = Frame();
        if (const FrHandle t = Child(frame, ATN_ENTRY_TEXT)) {
            u32 colour = selected ? ATN_ENTRY_COLOUR_SELECTED : ATN_ENTRY_COLOUR;
            FrFrameSend(t, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
        }
        if (FrFrameIsValid(frame))
            SendTo(frame, ATN_ENTRY_HIGHLIGHT, GM_SELECTION_MSG_SELECTED, selected);
    }

    u32 m_tournament = 0;
};

// ---------------------------------------------------------------- detail pane

class Detail : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        for (u32 id = 0; id < ATN_DETAIL_CHILDREN; ++id) {
            // Child ids double as indexes into the texts AtnDetailBuild fills in. The header is a
            // plain text control and the others are multi-line ones, which is why Refresh sets
            // their texts in two ways.
            const bool header = id == ATN_DETAIL_HEADER;
            const FrHandle c = FrFrameCreate(frame, 0x300, id, header ? UiCtlTextProc : CtlTextMlProc, 0, nullptr);
            if (!FrFrameIsValid(frame))
                return;
            // A line that could not be created is left out and the remaining ones are still made;
            // the helpers treat a missing child as absent.
            if (!c || !FrFrameIsValid(c))
                continue;
            FrFramePushProc(c, MarginsAnswer, 0);
            if (header && FrFrameIsValid(c))
                FrFrameSetFont(c, kHeaderFont);
        }
    }

    // Placing and measuring both go through Lay, so the height the pane asks for agrees with the
    // one its lines use.
    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        Lay(&r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{};
        Lay(&r, &size);
        *m->wanted = size;
    }

    u32 OnRefresh(FrParam) {
        Refresh();
        return 0;
    }
    // Stores the id without touching the texts; the sender follows up with the refresh message.
    u32 OnSet(FrParam id) {
        m_tournament = u32(id);
        return 0;
    }

    static constexpr UiCtlMsgEntry<Detail> kMessages[] = {
        UiCtlAnswer(ATN_DETAIL_MSG_REFRESH, &Detail::OnRefresh),
        UiCtlAnswer(ATN_DETAIL_MSG_SET, &Detail::OnSet),
    };

private:
    // With a size the lines are only measured and added up; with null they are placed. A change to
    // the order or the gaps therefore applies to both.
    void Lay(FrRect* r, FrSize* size) {
        const FrHandle frame = Frame();
        const float g = FrFrameGetFontHeight(frame);
        const auto place = [&](u32 id) {
            // Hidden lines take no room, so the pane shrinks with the number of texts the
            // tournament has.
            if (!Shown(frame, id))
                return;
            if (size)
                MarginsMeasure(Child(frame, id), kLineFlags, r, size, nullptr);
            else
                MarginsPlace(Child(frame, id), kLineFlags, r, nullptr);
        };
        place(ATN_DETAIL_HEADER);
        // The gap of one font height belongs to the schedule line and goes when that line is
        // hidden. While measuring, it also has to be added to the size.
        if (Shown(frame, ATN_DETAIL_SCHEDULE)) {
            place(ATN_DETAIL_SCHEDULE);
            if (size)
                MarginsInsetRectSum(MARGINS_BOTTOM, r, g, size);
            else
                MarginsInsetRect(MARGINS_BOTTOM, r, g);
        }
        for (u32 id : {u32(ATN_DETAIL_PHASE), u32(ATN_DETAIL_KIND), u32(ATN_DETAIL_VALUE_C), u32(ATN_DETAIL_VALUE_E)})
            place(id);
    }

    void Refresh() {
        const FrHandle frame = Frame();
        if (!m_tournament)
            return;
        AtnRecord record{};
        // Starts out with no texts. If the tournament is no longer found they stay null, and the
        // loop below hides all the lines.
        AtnDetailTexts texts{};
        // The list drops a vanished selection without telling the pane.
        if (Lookup(m_tournament, &record))
            AtnDetailBuild(record, &texts);
        for (u32 id = 0; id < ATN_DETAIL_CHILDREN; ++id) {
            const FrHandle c = Child(frame, id);
            if (!c)
                continue;
            // A line without a text is hidden with its old text still in it. The text is set
            // before the line is shown, so stale words do not appear.
            if (texts.line[id]) {
                if (id == ATN_DETAIL_HEADER)
                    CtlTextSetText(c, texts.line[id]);
                else
                    FrFrameSend(c, CTLTEXTML_MSG_SET_TEXT, FrParam(texts.line[id]), 0);
            }
            if (!FrFrameIsValid(frame))
                return;
            Show(frame, id, texts.line[id] != nullptr);
        }
        FrFrameQueueLayout(frame);
        // The parent is laid out as well: it sizes the pane by measuring it, and may show or hide
        // it now that the set of visible lines has changed.
        if (const FrHandle parent = FrFrameGetParent(frame))
            FrFrameQueueLayout(parent);
    }

    u32 m_tournament = 0;
};

// Schedule words by month, 0 the "other" row.
constexpr AtnScheduleWords kMonths[13] = {
    {10666, {10666, 10666, 10666}, 10666},  //
    {41160, {39732, 10696, 10690}, 10666},  // January
    {39738, {22084, 22072, 22078}, 10696},  //
    {10660, {10666, 41564, 39732}, 10690},  //
    {10702, {41564, 22078, 22084}, 39738},  //
    {39738, {22078, 22072, 10690}, 10666},  //
    {22066, {22084, 10690, 22078}, 39732},  //
    {10660, {22078, 39732, 41564}, 39738},  //
    {10702, {10690, 22072, 10666}, 41160},  //
    {41564, {10696, 41160, 22066}, 39732},  //
    {22072, {39732, 22084, 10702}, 41564},  //
    {41160, {22078, 10678, 22072}, 22084},  //
    {10660, {10696, 10690, 10666}, 39732},  // December
};

}  // namespace

// ---------------------------------------------------------------- records and texts

AtnRecord AtnRecordFrom(const MsCliTournFields& f) {
    AtnRecord r{};
    r.id = f.id;
    r.kind = f.kind;
    r.nameText = f.words[0];
    r.scheduleText = f.words[1];
    // Of the times, only this one is moved to the 2001 epoch; the two below are copied unchanged.
    r.startTime = To2001(f.words[2]);
    r.scheduleTime = f.words[3];
    r.phase1Time = f.words[4];
    r.partyLimit = f.bytes[2];
    r.phaseKind = f.bytes[3];
    r.partyCount = f.bytes[4];
    r.valueA = f.shorts[0];
    r.valueB = f.shorts[1];
    r.valueC = f.value1;
    r.valueE = f.value4;
    r.indexE = f.value3;
    r.roundCount = f.value2;
    r.phase = f.stage;
    return r;
}

const AtnNeighbours* AtnDefaultNeighbours() {
    return &kDefaults;
}

void AtnSetNeighbours(const AtnNeighbours* n) {
    // Only the pointer is kept, so the caller's table must outlive its use here.
    g_n = n ? n : &kDefaults;
}

const AtnNeighbours& AtnN() {
    return *g_n;
}

// Answers 1 if a belongs after b: later start first compared, then higher id. Equal records give 0
// both ways, as a sort needs.
u32 AtnCompareRecords(const AtnRecord& a, const AtnRecord& b) {
    if (a.startTime != b.startTime)
        return a.startTime > b.startTime ? 1 : 0;
    return a.id > b.id ? 1 : 0;
}

u32 AtnMonthOf(u32 seconds) {
    // UTC calendar from 2001-01-01.
    u32 days = seconds / 86400;
    u32 year = 2001;
    // Takes off whole years until the rest falls within one. 100000000 seconds are 1157 days; less
    // 365 for each of 2001 to 2003 leaves 62, which lies in 2004, a leap year.
    for (;;) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const u32 length = leap ? 366 : 365;
        if (days < length)
            break;
        days -= length;
        ++year;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const u32 lengths[12] = {31, leap ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    u32 month = 0;
    // Takes off whole months in the same way: 62 less 31 and 29 leaves 2 with month at 2, and the
    // result is 3 for March. The bound of 11 keeps the index inside the table, so the answer is
    // always 1 to 12.
    while (month < 11 && days >= lengths[month])
        days -= lengths[month++];
    return month + 1;
}

AtnScheduleWords AtnScheduleMonth(u32 month) {
    // A month outside 1 to 12 gets row 0 instead of reading past the table.
    return kMonths[month >= 1 && month <= 12 ? month : 0];
}

const TextWord* AtnScheduleText(const AtnRecord& r) {
    const TextWord *a = nullptr, *q = nullptr, *p = nullptr;
    // Kind 0 has three fixed phrases. The other kinds pick theirs by the month of the schedule
    // time, with the row's three q words first joined into one text. Either way they fill
    // arguments 10, 11 and 12 of the tournament's own schedule text.
    if (r.kind == 0) {
        a = TextEncodeId(76871);
        q = TextEncodeId(76873);
        p = TextEncodeId(76875);
    } else {
        const AtnScheduleWords w = AtnScheduleMonth(AtnMonthOf(r.scheduleTime));
        a = TextEncodeId(w.a);
        q = TextEncodeIdArgs(88057, {TextArgCoded(10, TextEncodeId(w.q[0])), TextArgCoded(11, TextEncodeId(w.q[1])),
                                     TextArgCoded(12, TextEncodeId(w.q[2]))});
        p = TextEncodeId(w.p);
    }
    return TextEncodeIdArgs(r.scheduleText, {TextArgCoded(10, a), TextArgCoded(11, q), TextArgCoded(12, p)});
}

const TextWord* AtnPhaseKindText(const AtnRecord& r) {
    static constexpr TextId kKinds[5] = {73504, 73499, 73500, 73501, 73497};
    // Kinds 0 to 4 index the table, so 2 gives 73500; a higher value from the server gets 73496
    // instead of reading past the end.
    const TextId id = r.phaseKind < 5 ? kKinds[r.phaseKind] : 73496;
    return TextEncodeIdArgs(id, {TextArgNum(1, r.partyLimit), TextArgNum(2, r.partyCount)});
}

void AtnDetailBuild(const AtnRecord& r, AtnDetailTexts* out) {
    *out = AtnDetailTexts{};
    // A line left null is hidden by the pane, so each condition here also decides whether its line
    // appears. A value of 0 shows nothing.
    if (r.valueC)
        out->line[ATN_DETAIL_VALUE_C] = TextEncodeIdArgs(63452, {TextArgNum(1, r.valueC)});
    // Indexes above 31 are logged and their line left out, so the text lookup sees only 0 to 31.
    if (r.indexE <= 31)
        out->line[ATN_DETAIL_VALUE_E] = TextEncodeIdArgs(
            69946, {TextArgNum(1, r.valueE), TextArgCoded(10, TextEncodeId(ConstTournamentText(r.indexE)))});
    else
        LogPrintfA(2, "AtnDetail: tournament %u: index %u has no text", r.id, r.indexE);
    if (r.scheduleText != ATN_NO_SCHEDULE)
        out->line[ATN_DETAIL_SCHEDULE] = AtnScheduleText(r);
    out->line[ATN_DETAIL_HEADER] = HeaderText(r);
    if (r.kind == 0 || r.kind == 1)
        out->line[ATN_DETAIL_KIND] = TextEncodeIdArgs(r.kind == 0 ? 59856 : 61748,
                                                      {TextArgNum(1, r.valueA), TextArgNum(2, r.valueB)});
    else
        LogPrintfA(2, "AtnDetail: tournament %u: kind %u unknown", r.id, r.kind);
    const TextWord* s = nullptr;
    // Picks the inner sentence; the wrapper text 62465 is put around it at the end. Phase 0 gives
    // the start's time and date plus the schedule's time, phase 1 uses its own time, and phases 2
    // to 4 embed the phase kind text.
    switch (r.phase) {
    case 0:
        s = TextEncodeIdArgs(59861, {TextArgCoded(10, Clock(r.startTime)), TextArgCoded(11, Date(r.startTime, true)),
                                     TextArgCoded(12, Clock(r.scheduleTime))});
        break;
    case 1:
        s = TextEncodeIdArgs(59862,
                             {TextArgCoded(10, Clock(r.phase1Time)), TextArgCoded(11, Date(r.phase1Time, true))});
        break;
    case 2:
    case 3: s = TextEncodeIdArgs(73510, {TextArgCoded(10, AtnPhaseKindText(r))}); break;
    case 4: s = TextEncodeIdArgs(73511, {TextArgCoded(10, AtnPhaseKindText(r))}); break;
    case 5: s = TextEncodeId(59879); break;
    default: LogPrintfA(2, "AtnDetail: tournament %u: phase %u unknown", r.id, r.phase); break;
    }
    // An unknown phase has been logged and leaves the line out, while the other lines are still
    // shown.
    if (s)
        out->line[ATN_DETAIL_PHASE] = TextEncodeIdArgs(62465, {TextArgCoded(10, s)});
}

// ---------------------------------------------------------------- procedures

bool AtnMainGetState(FrHandle window, AtnMainState* out) {
    *out = AtnMainState{};
    // The state is reset first, so the caller reads defaults when this returns false. That happens
    // for a missing or invalid window, and for a frame that answers the query with 0.
    return window && FrFrameIsValid(window) && FrFrameSend(window, Window::kStateQuery, 0, FrParam(out)) != 0;
}

u32 AtnMainProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Window>(msg, wparam, lparam);
}

u32 AtnListPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<ListPage>(msg, wparam, lparam);
}

u32 AtnTournamentListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<TournamentList>(msg, wparam, lparam);
}

u32 AtnTournamentEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Rebuild names this as the procedure of each item it adds, which is how a list item becomes
    // an Entry.
    return UiCtlInstanceProc<Entry>(msg, wparam, lparam);
}

u32 AtnTournamentDetailProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Detail>(msg, wparam, lparam);
}
