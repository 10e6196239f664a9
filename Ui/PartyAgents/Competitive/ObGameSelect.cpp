/*
 * Runs the window in which a player picks a running game to observe. List answers arrive as an
 * event that makes the window compare the game records with the listed rows, remove and add the
 * differences, then refresh the auto-observe candidates and the default selection. Clicking the
 * observe button, activating a row or the expiry of the auto-observe child all end in the same
 * request. The selected id and a pending flag are shared by these paths and decide whether the
 * observe button shows. A repeating timer keeps asking for a fresh list while the window lives.
 */
#include "Ui/PartyAgents/Competitive/ObGameSelect.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/PartyAgents/Competitive/ObAuto.h"
#include "Ui/PartyAgents/Competitive/ObContext.h"
#include "Ui/PartyAgents/Competitive/ObGameList.h"

namespace {

constexpr u32 kIntroText = 831, kEmptyText = 832, kCloseText = 40, kObserveText = 827;
constexpr u32 kLine = 0x130, kButton = 0x89, kFill = 0x60;
// The dialog skin's title bar reaches this far below the client's top edge.
constexpr float kTitleReach = 20.0f;

// Returns 0 for a null or invalid frame and for a child that is absent, invalid or closing, so
// callers need only test the result before using it.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = frame && FrFrameIsValid(frame) ? FrFrameGetChild(frame, id) : 0;
    return c && FrFrameIsValid(c) && !FrFrameIsClosing(c) ? c : 0;
}

// Sorting comes first because std::unique drops only adjacent duplicates: {7, 3, 7} becomes {3, 7,
// 7}, then {3, 7}. The binary search in Synchronise also relies on this order.
void SortUnique(TArray<u32>& a) {
    std::sort(a.begin(), a.end());
    a.Truncate(u32(std::unique(a.begin(), a.end()) - a.begin()));
}

class Window : public UiCtlBase {
public:
    // After each child is created the window itself is checked again, and setup stops if it has
    // gone, so the subscriptions and the timer are only set on a live frame.
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        if (!Make(OB_SELECT_INTRO, 0x100, CtlTextProc, FrParam(TextEncodeId(kIntroText))))
            return;
        const CtlViewContent empty{0, CtlTextProc, FrParam(TextEncodeId(kEmptyText))};
        const FrHandle view = FrFrameCreate(frame, 0x8000, OB_SELECT_EMPTY, UiCtlViewProc, FrParam(&empty), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (view && FrFrameIsValid(view))
            FrFramePushProc(view, UiCtlBackgroundProc, 0);
        if (!FrFrameIsValid(frame) || !Make(OB_SELECT_AUTO, 0x100, ObAutoObserveProc, 0))
            return;
        const FrHandle list = FrFrameCreate(frame, 0, OB_SELECT_LIST, ObGameListProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // The list starts hidden, leaving the empty text in view until Synchronise finds a game.
        if (list && FrFrameIsValid(list))
            FrFrameShow(list, 0);
        if (!Make(OB_SELECT_CLOSE, 0x8100, UiCtlBtnProc, FrParam(TextEncodeId(kCloseText))) ||
            !Make(OB_SELECT_OBSERVE, 0x8100, UiCtlBtnProc, FrParam(TextEncodeId(kObserveText))))
            return;
        FrFrameSubscribe(frame, OB_EVENT_OBSERVE_ENDED);
        FrFrameSubscribe(frame, OB_EVENT_GAMES);
        m_selected = 0;
        ObserveButton();
        FrFrameSetTimer(frame, OB_SELECT_TIMER, OB_SELECT_QUERY_SECONDS);
        // Asks at once instead of waiting for the first timer tick. The subscriptions are already
        // in place, so an event raised during this call would find its handler.
        ObGameN().requestList();
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        switch (n->senderId) {
        case OB_SELECT_LIST:
            if (n->code == OB_LIST_NOTE_TOGGLED) {
                Collapsed();
            } else if (n->code == OB_LIST_NOTE_ACTIVATE) {
                // Activating a row clicks the observe button, so both routes share one handler. A
                // hidden button means nothing is selected or a request is pending, and the
                // activation is then ignored.
                if (const FrHandle b = Child(frame, OB_SELECT_OBSERVE); b && FrFrameIsShown(b))
                    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            } else if (n->code == OB_LIST_NOTE_SELECTED) {
                m_selected = u32(n->first);
                ObserveButton();
            }
            break;
        case OB_SELECT_CLOSE:
            if (n->code == CTL_BTN_CLICKED)
                FrFrameClose(frame);
            break;
        case OB_SELECT_OBSERVE:
            if (n->code == CTL_BTN_CLICKED)
                Observe();
            break;
        case OB_SELECT_AUTO:
            if (n->code == OB_AUTO_NOTE_EXPIRED)
                Pick();
            break;
        default: break;
        }
    }

    void OnTimer(FrParam wparam) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (!t || t->id != OB_SELECT_TIMER)
            return;
        // The timer is set again on every tick, which keeps the queries going.
        FrFrameSetTimer(Frame(), OB_SELECT_TIMER, OB_SELECT_QUERY_SECONDS);
        ObGameN().requestList();
    }

    // Carves the client area from the top for the two text lines, then from the bottom for the
    // buttons; the list and the empty text share what is left.
    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float line = FrFrameGetFontHeight(frame);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        // The intro starts below the title bar, not under it.
        if (FrFrameHasProc(frame, UiCtlDlgProc))
            MarginsInsetRect(MARGINS_TOP, &r, kTitleReach);
        for (u32 id : {u32(OB_SELECT_INTRO), u32(OB_SELECT_AUTO)}) {
            if (const FrHandle c = Child(frame, id))
                MarginsPlace(c, kLine, &r, nullptr);
            // The line is taken off even when the child is missing, so the rest of the layout does
            // not move.
            MarginsInsetRect(MARGINS_TOP, &r, line);
        }
        // Buttons are placed in a copy, so r stays whole until the tallest one is known. Heights
        // of 24 and 28 take 28 off the bottom; with no button shown nothing is taken.
        FrRect row = r;
        float height = 0;
        for (u32 id : {u32(OB_SELECT_CLOSE), u32(OB_SELECT_OBSERVE)}) {
            const FrHandle b = Child(frame, id);
            if (!b || !FrFrameIsShown(b))
                continue;
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, OB_SELECT_BUTTON_WIDTH, 0, 0, 0, 0, 0};
            MarginsPlace(b, kButton, &row, &spec);
            height = std::max(height, spec.resultHeight);
        }
        MarginsInsetRect(MARGINS_BOTTOM, &r, height);
        for (u32 id : {u32(OB_SELECT_LIST), u32(OB_SELECT_EMPTY)}) {
            FrRect area = r;
            if (const FrHandle c = Child(frame, id))
                MarginsPlace(c, kFill, &area, nullptr);
        }
    }

    void OnGames(FrParam) { Synchronise(); }
    void OnObserveEnded(FrParam) {
        m_pending = false;
        ObserveButton();
    }

    // The nonzero return tells ObSelectWindowGetState that the window answered.
    u32 OnState(FrParam lparam) {
        *reinterpret_cast<ObSelectWindowState*>(lparam) = {m_pending ? 1u : 0u, m_selected};
        return 1;
    }

    static constexpr u32 kStateQuery = 0x7FFFF002;
    static constexpr UiCtlMsgEntry<Window> kMessages[] = {
        UiCtlObserve(OB_EVENT_GAMES, &Window::OnGames),
        UiCtlObserve(OB_EVENT_OBSERVE_ENDED, &Window::OnObserveEnded),
        UiCtlAnswer(kStateQuery, &Window::OnState, UI_CTL_LPARAM),
    };

private:
    // The result says whether the window survived, not whether the child was made; a missing child
    // is tolerated because later lookups go through Child.
    bool Make(u32 id, u32 style, FrMsgProc proc, FrParam param) {
        FrFrameCreate(Frame(), style, id, proc, param, nullptr);
        return FrFrameIsValid(Frame()) != 0;
    }

    FrHandle List() const { return Child(Frame(), OB_SELECT_LIST); }

    // Without a list, out is left as it was, so callers passing a new array see no ids.
    void ListIds(u32 kind, TArray<u32>* out) const {
        if (const FrHandle list = List())
            FrFrameSend(list, OB_LIST_MSG_IDS, kind, FrParam(out));
    }

    // The button shows only with a game selected and no request pending. Layout is queued because
    // a hidden button takes no room in OnResized.
    void ObserveButton() {
        if (const FrHandle b = Child(Frame(), OB_SELECT_OBSERVE)) {
            FrFrameShow(b, !m_pending && m_selected ? 1 : 0);
            FrFrameQueueLayout(Frame());
        }
    }

    void Collapsed() {
        TArray<u32> ids;
        ListIds(OB_IDS_COLLAPSED, &ids);
        ObSelectSetCollapsed(ids.Ptr(), ids.Count());
    }

    // With rows {3, 5, 8} and records {5, 8, 9}, game 3 is removed, 9 is added, and the rows of 5
    // and 8 are left alone.
    void Synchronise() {
        const FrHandle frame = Frame();
        TArray<u32> listed;
        ListIds(OB_IDS_ALL, &listed);
        SortUnique(listed);
        // The records are the mission client's: their ids, sorted, before any
        // window code runs.
        const ObGameNeighbours& n = ObGameN();
        TArray<ObGame> games;
        const u32 count = n.count();
        for (u32 i = 0; i < count; ++i) {
            const MsCliMatchFields* f = n.at(i);
            const u32 id = n.idAt(i);
            // Id 0 stands for no game throughout, so such a record cannot be listed.
            if (!f || !id) {
                LogPrintfA(2, "ObserveSelect: game record %u missing", i);
                continue;
            }
            games.Push(ObGame{id, f});
        }
        std::sort(games.begin(), games.end(), [](const ObGame& a, const ObGame& b) { return a.id < b.id; });
        const auto known = [&](u32 id) {
            // The comparison reads only the id, so a probe without fields is enough.
            return std::binary_search(games.begin(), games.end(), ObGame{id, nullptr},
                                      [](const ObGame& a, const ObGame& b) { return a.id < b.id; });
        };
        for (u32 id : listed) {
            if (known(id))
                continue;
            // The list is looked up again for each message, since handling the previous one may
            // have closed it; the window is checked afterwards for the same reason.
            if (const FrHandle list = List())
                FrFrameSend(list, OB_LIST_MSG_REMOVE, id, 0);
            if (!FrFrameIsValid(frame))
                return;
        }
        for (const ObGame& g : games) {
            if (std::binary_search(listed.begin(), listed.end(), g.id))
                continue;
            if (const FrHandle list = List())
                FrFrameSend(list, OB_LIST_MSG_ADD, FrParam(&g), 0);
            if (!FrFrameIsValid(frame))
                return;
        }
        // Both id sets are read only after the rows have changed, so they describe the new list.
        Collapsed();
        TArray<u32> open;
        ListIds(OB_IDS_OPEN, &open);
        ObSelectReconcile(open.Ptr(), open.Count(), n.random);
        // An existing selection is kept. Otherwise the list's first game is taken, and 0 remains
        // if there is none.
        if (!m_selected) {
            u32 first = 0;
            if (const FrHandle list = List())
                FrFrameSend(list, OB_LIST_MSG_FIRST, 0, FrParam(&first));
            if (!FrFrameIsValid(frame))
                return;
            m_selected = first;
        }
        const bool any = games.Count() > 0;
        if (const FrHandle list = List())
            FrFrameShow(list, any ? 1 : 0);
        if (const FrHandle empty = Child(frame, OB_SELECT_EMPTY))
            FrFrameShow(empty, any ? 0 : 1);
        ObserveButton();
    }

    void Observe() {
        if (!m_selected)
            return;
        if (!ObGameN().find(m_selected)) {
            LogPrintfA(2, "ObserveSelect: game %u is gone", m_selected);
            return;
        }
        // Set before the request goes out, so an end event raised inside observe() clears the flag
        // instead of being overwritten by it.
        m_pending = true;
        ObserveButton();
        ObGameN().observe(m_selected);
    }

    // The picked id must still have a record. If not, or if there was no candidate, the
    // auto-observe child is restarted for another try.
    void Pick() {
        const u32 id = ObSelectPick(ObGameN().random);
        if (id && ObGameN().find(id)) {
            m_selected = id;
            Observe();
            return;
        }
        if (const FrHandle a = Child(Frame(), OB_SELECT_AUTO))
            FrFrameSend(a, OB_AUTO_MSG_RESTART, 0, 0);
    }

    // True from a request until OB_EVENT_OBSERVE_ENDED; hides the observe button meanwhile.
    bool m_pending = false;
    u32 m_selected = 0;
};

}  // namespace

// The output is reset first, so a false result leaves default values in it.
bool ObSelectWindowGetState(FrHandle window, ObSelectWindowState* out) {
    *out = ObSelectWindowState{};
    return window && FrFrameIsValid(window) && FrFrameSend(window, Window::kStateQuery, 0, FrParam(out)) != 0;
}

u32 ObserveSelectProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Window>(msg, wparam, lparam);
}
