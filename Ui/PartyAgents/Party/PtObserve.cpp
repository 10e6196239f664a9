// The observe panel and its team switch.
#include "Ui/PartyAgents/Party/PtObserve.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/PartyAgents/Party/PtObserveButton.h"
#include "Ui/PartyAgents/Party/PtRoster.h"
#include "Ui/PartyAgents/Party/PtUtil.h"

namespace ptobserve {

// Runs a row of team buttons and, under it, a scroll view with the selected team's roster. The
// switch makes its buttons from the team table when it attaches and holds the selected key; the
// panel creates the switch first, then asks it for that key to build the view. A checked button is
// reported from the switch to the panel, which replaces the view and passes the key on to its own
// parent. A team record takes the other way: the panel hands it to the switch, then rebuilds from
// whatever selection results. Sends and creations may destroy frames, so handles are tested again
// afterwards.
constexpr u32 kSwitchStyle = 0x300, kObserveViewStyle = 0x8300, kContentStyle = 0x300;
constexpr u32 kTipAnchor = 8, kTipAlign = 1;
constexpr u32 kPlaceSwitch = 276, kPlaceView = 96, kMeasureView = 304;
constexpr float kViewGap = 8;

// Answers the size of the whole table, not the number written: with 70 keys and max 64, 64 are
// stored and 70 is answered. A caller has to clamp the answer before it reads out, as
// ObserveSwitch::OnAttach does.
u32 TableKeys(u32* out, u32 max) {
    // Only a team map keeps a team table; the server may announce an observed
    // match of another instance type.
    if (!MsCliGetContext() || MsCliGetInstanceType() != 1)
        return 0;
    TArray<u32> keys;
    MsCliListTeamKeys(&keys);
    for (u32 i = 0; i < keys.Count() && i < max; ++i)
        out[i] = keys[i];
    return keys.Count();
}

const PtObserveNeighbours kObserveDefaults = {TableKeys, MsCliIsTeamKey, PtTeamName, PtObserveButtonProc,
                                              PtRosterProc};
// Only the pointer is kept, so a table given to PtObserveSetNeighbours must stay alive as long as
// it is set. The frames look it up at each use, so a change also reaches frames that already
// exist.
const PtObserveNeighbours* g_observe = &kObserveDefaults;
const PtObserveNeighbours& ON() {
    return *g_observe;
}

void SetTip(FrHandle button, const TextWord* text) {
    if (!text)
        return;
    // The size is in bytes and counts one word past the coded length, for the terminator.
    FrFrameSetTip(button, 0, UiTipProc, text, (TextCodedLen(text) + 1) * sizeof(TextWord));
    FrFrameSetTipPlacement(button, kTipAnchor, kTipAlign, FrPoint{0, 0});
}

class ObserveSwitch : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        m_selected = 0;
        // The server's team table is small; more keys than this are not shown.
        u32 keys[64] = {};
        const u32 count = std::min<u32>(ON().teamKeys(keys, 64), 64);
        for (u32 i = 0; i < count && FrFrameIsValid(frame); ++i) {
            const u32 key = keys[i];
            // Keys come from the server: key 0, one without a team, a repeat
            // or one that would wrap onto the menu button's id is left out.
            if (!key || !ON().teamKnown(key) || key == 0xFFFFFFFFu || FrFrameGetChild(frame, key + 1)) {
                LogPrintfA(2, "PtObserveSwitch: team key %u left out", key);
                continue;
            }
            // The id is key + 1 because id 0 belongs to the menu button; OnChildNotify subtracts
            // the 1 again. Key 7 gets id 8, and 0xFFFFFFFF would wrap to 0.
            const FrHandle b = FrFrameCreate(frame, PT_OBSERVE_BUTTON_STYLE, key + 1, ON().buttonProc, 0, nullptr);
            if (!FrFrameIsValid(frame) || !b || !FrFrameIsValid(b))
                continue;
            FrFrameSend(b, PT_OBSERVE_BUTTON_MSG_TEAM, key, 0);
            if (!FrFrameIsValid(frame) || !FrFrameIsValid(b))
                continue;
            SetTip(b, ON().teamName(key));
            // The first key that got a working button becomes the selection. If none did,
            // m_selected stays 0 and the panel builds no roster.
            if (!m_selected)
                Select(key);
        }
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle menu = FrFrameCreate(frame, PT_OBSERVE_MENU_STYLE, PT_OBSERVE_MENU, ON().buttonProc, 0, nullptr);
        if (FrFrameIsValid(frame) && menu && FrFrameIsValid(menu))
            SetTip(menu, TextEncodeId(PT_OBSERVE_MENU_TIP));
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId == PT_OBSERVE_MENU) {
            if (n->code != CTL_BTN_CLICKED)
                return;
            FrPoint at{0, 0};
            FrSize size{0, 0};
            FrFrameGetGeometry(n->sender, &at, &size, nullptr, nullptr);
            // Geometry gives the bottom-left corner with y growing upward, so the top is y plus
            // the height: a 24 by 24 button at (32, 0) yields left 32, top 24, right 56, bottom 0.
            // The request is a member because the parent receives its address; the next click
            // overwrites it.
            m_menu = PtObserveMenuRequest{at.x, at.y + size.height, at.x + size.width, at.y, m_selected};
            FrFrameNotifyParent(Frame(), PT_OBSERVE_NOTE_MENU, FrParam(&m_menu), 0);
        } else if (n->code == CTL_BTN_CHECKED) {
            const u32 key = n->senderId - 1;
            // The selection moves before the parent hears of it, so a parent that asks the switch
            // for its selection during the notification gets the new key.
            Select(key);
            if (FrFrameIsValid(Frame()))
                FrFrameNotifyParent(Frame(), PT_OBSERVE_NOTE_TEAM, key, 0);
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const u32 teams = Buttons(nullptr);
        TArray<FrHandle> buttons;
        // One slot more than there are teams, since Buttons writes the menu button after the last
        // team. Its handle is 0 if that button was not created, hence the test before
        // FrFrameSetRect.
        buttons.SetCount(teams + 1);
        Buttons(buttons.Ptr());
        TArray<FrPoint> at;
        at.SetCount(teams + 1);
        PtObserveSwitchPlace(teams, s->clientWidth, s->clientHeight, at.Ptr());
        for (u32 i = 0; i <= teams; ++i)
            if (buttons[i])
                FrFrameSetRect(buttons[i], at[i], FrSize{PT_OBSERVE_BUTTON, PT_OBSERVE_BUTTON});
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = PtObserveSwitchMeasure(Buttons(nullptr), m->offeredWidth);
    }

    u32 OnGetSelected(FrParam wparam) {
        if (wparam)
            *reinterpret_cast<u32*>(wparam) = m_selected;
        return 1;
    }
    u32 OnTeam(FrParam wparam) {
        const auto* record = reinterpret_cast<const u32*>(wparam);
        // The record's key comes from the server: 0 or a key the table does
        // not know keeps the current team.
        if (record && record[4] && (FrFrameGetChild(Frame(), record[4] + 1) || ON().teamKnown(record[4])))
            Select(record[4]);
        else
            LogPrintfA(2, "PtObserveSwitch: team record without a known key kept the selection");
        return 1;
    }

    static constexpr UiCtlMsgEntry<ObserveSwitch> kMessages[] = {
        UiCtlAnswer(PT_OBSERVE_MSG_HEIGHT, &ObserveSwitch::OnGetSelected, UI_CTL_WPARAM),
        UiCtlAnswer(PT_OBSERVE_MSG_TEAM, &ObserveSwitch::OnTeam, UI_CTL_WPARAM),
    };

private:
    // The team buttons in child order, then the menu button; answers the team count.
    u32 Buttons(FrHandle* out) const {
        // Callers run this twice, with null to learn the count and then with an array of count +
        // 1. No child may be added between the two calls, or the array is too short.
        u32 n = 0;
        for (FrHandle c = FrFrameGetRelative(Frame(), 1, 0); c; c = FrFrameGetRelative(Frame(), 5, c))
            if (FrFrameGetId(c) != PT_OBSERVE_MENU) {
                if (out)
                    out[n] = c;
                ++n;
            }
        if (out)
            out[n] = FrFrameGetChild(Frame(), PT_OBSERVE_MENU);
        return n;
    }

    // Unchecks the old button, stores the key, then checks the new button. Choosing the current
    // key again does nothing, which also stops a repeated call for the same key from sending
    // messages.
    void Select(u32 key) {
        if (key == m_selected)
            return;
        const FrHandle frame = Frame();
        if (const FrHandle old = m_selected ? FrFrameGetChild(frame, m_selected + 1) : 0) {
            FrFrameSend(old, CTL_BTN_MSG_SET_CHECKED, 0, 0);
            if (FrFrameIsValid(old))
                FrFrameSetLayer(old, 0);
        }
        // Stored before the new button is told, so code that runs within that send already sees
        // the new selection.
        m_selected = key;
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle now = FrFrameGetChild(frame, key + 1)) {
            FrFrameSend(now, CTL_BTN_MSG_SET_CHECKED, 1, 0);
            // A checked button is painted 4 units past its frame on each side while the gap to the
            // next is 1, so it reaches 3 units into its neighbour. The layer therefore has to
            // follow the selection.
            if (FrFrameIsValid(now))
                FrFrameSetLayer(now, 1);
        }
    }

    u32 m_selected = 0;
    PtObserveMenuRequest m_menu{};
};

class Observe : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameCreate(frame, kSwitchStyle, PT_OBSERVE_SWITCH, PtObserveSwitchProc, 0, nullptr);
        // The switch has to exist first, since Rebuild reads the team to show from it.
        if (FrFrameIsValid(frame))
            Rebuild();
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        if (n->senderId == PT_OBSERVE_SWITCH) {
            if (n->code == PT_OBSERVE_NOTE_TEAM)
                Build(u32(n->first));
            else if (n->code == PT_OBSERVE_NOTE_MENU)
                FrFrameNotifyParent(frame, PT_OBSERVE_NOTE_MENU, n->first, 0);
        } else if (n->senderId == PT_OBSERVE_VIEW && n->code == CTL_VIEW_CONTENT_SIZE) {
            // The view's answer to message 65 decides: zero ends the matter here, anything else is
            // passed on as a content change.
            if (FrFrameSend(n->sender, 65, 0, 0) && FrFrameIsValid(frame))
                FrFrameNotifyParent(frame, PT_OBSERVE_NOTE_CONTENT, 0, 0);
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        // One rectangle goes through all steps by pointer: the switch, then the gap, then the
        // view. The order must match OnMeasure, or the measured size would not fit the layout.
        FrRect rect{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle sw = FrFrameGetChild(Frame(), PT_OBSERVE_SWITCH))
            MarginsPlace(sw, kPlaceSwitch, &rect, nullptr);
        MarginsInsetRect(MARGINS_TOP, &rect, kViewGap);
        if (const FrHandle view = FrFrameGetChild(Frame(), PT_OBSERVE_VIEW))
            MarginsPlace(view, kPlaceView, &rect, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        // The height is practically unlimited, so only the offered width constrains the parts,
        // while size is carried through the same three steps.
        FrRect rect{0, 0, m->offeredWidth, 1e6f};
        FrSize size{0, 0};
        if (const FrHandle sw = FrFrameGetChild(Frame(), PT_OBSERVE_SWITCH))
            MarginsMeasure(sw, kPlaceSwitch, &rect, &size, nullptr);
        MarginsInsetRectSum(MARGINS_TOP, &rect, kViewGap, &size);
        if (const FrHandle view = FrFrameGetChild(Frame(), PT_OBSERVE_VIEW))
            MarginsMeasure(view, kMeasureView, &rect, &size, nullptr);
        *m->wanted = size;
    }

    u32 OnHeight(FrParam lparam) {
        auto* out = reinterpret_cast<float*>(lparam);
        // Without a view, as before any team is selected, the height reported is 0.
        FrSize size{0, 0};
        if (const FrHandle view = FrFrameGetChild(Frame(), PT_OBSERVE_VIEW))
            FrFrameMeasure(&size, view, FrSize{0, 0});
        if (out)
            *out = size.height;
        return 1;
    }
    u32 OnTeam(FrParam wparam) {
        const FrHandle sw = FrFrameGetChild(Frame(), PT_OBSERVE_SWITCH);
        if (!sw)
            return 1;
        FrFrameSend(sw, PT_OBSERVE_MSG_TEAM, wparam, 0);
        // Runs even if the record left the selection alone, so each team record replaces the view
        // of the selected team with a fresh one.
        if (FrFrameIsValid(Frame()))
            Rebuild();
        return 1;
    }

    static constexpr UiCtlMsgEntry<Observe> kMessages[] = {
        UiCtlAnswer(PT_OBSERVE_MSG_HEIGHT, &Observe::OnHeight, UI_CTL_LPARAM),
        UiCtlAnswer(PT_OBSERVE_MSG_TEAM, &Observe::OnTeam, UI_CTL_WPARAM),
    };

private:
    void Rebuild() {
        // Stays 0 when the switch is gone or has no selection, and Build then leaves things as
        // they are.
        u32 key = 0;
        if (const FrHandle sw = FrFrameGetChild(Frame(), PT_OBSERVE_SWITCH))
            FrFrameSend(sw, PT_OBSERVE_MSG_HEIGHT, FrParam(&key), 0);
        if (FrFrameIsValid(Frame()))
            Build(key);
    }

    // A party window opened before the server's team table has no team to
    // show yet: it waits for the team record.
    void Build(u32 key) {
        const FrHandle frame = Frame();
        if (!key) {
            LogPrintfA(2, "PtObserve: no team selected, no roster yet");
            return;
        }
        // The old view goes first because the new one takes the same child id, by which the other
        // methods find it. Key 0 returned above, so an existing view survives it.
        if (const FrHandle old = FrFrameGetChild(frame, PT_OBSERVE_VIEW))
            FrFrameDestroy(old);
        if (!FrFrameIsValid(frame))
            return;
        // A local whose address is the creation parameter: it is valid only until Build returns.
        const CtlViewContent content{kContentStyle, ON().rosterProc, FrParam(key)};
        FrFrameCreate(frame, kObserveViewStyle, PT_OBSERVE_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        if (FrFrameIsValid(frame))
            FrFrameNotifyParent(frame, PT_OBSERVE_NOTE_TEAM, key, 0);
    }
};

}  // namespace ptobserve


// Fills rows from the top left and steps down when the next button would pass the right edge. With
// 3 teams in 60 by 49, the limit for x is 36: the teams land at (0, 25), (25, 25) and, as 50
// exceeds 36, (0, 0); the menu follows at (32, 0). A position is written before the next is
// tested, so even a very narrow switch gets one button per row.
void PtObserveSwitchPlace(u32 teams, float width, float height, FrPoint* out) {
    float x = 0, y = height - PT_OBSERVE_BUTTON;
    for (u32 i = 0; i <= teams; ++i) {
        out[i] = FrPoint{x, y};
        if (i == teams)
            break;
        x += PT_OBSERVE_BUTTON + (i + 1 == teams ? PT_OBSERVE_MENU_GAP : PT_OBSERVE_GAP);
        if (x > width - PT_OBSERVE_BUTTON) {
            x = 0;
            y -= PT_OBSERVE_ROW;
        }
    }
}

FrSize PtObserveSwitchMeasure(u32 teams, float width) {
    float s = 0, widest = 0;
    u32 rows = 1;
    for (u32 i = 0; i <= teams; ++i) {
        s += PT_OBSERVE_BUTTON + (i == teams ? PT_OBSERVE_MENU_GAP : PT_OBSERVE_GAP);
        widest = std::max(widest, s + PT_OBSERVE_BUTTON);
        if (i < teams && s > width - PT_OBSERVE_BUTTON) {
            ++rows;
            s = 0;
        }
    }
    // Rows are 25 apart but a button is 24 high, so the last row needs no spacing: one row gives
    // 24, two give 49.
    return FrSize{widest, PT_OBSERVE_ROW * float(rows) - 1};
}

const PtObserveNeighbours* PtObserveDefaultNeighbours() {
    return &ptobserve::kObserveDefaults;
}
const PtObserveNeighbours& PtObserveN() {
    return *ptobserve::g_observe;
}
void PtObserveSetNeighbours(const PtObserveNeighbours* n) {
    ptobserve::g_observe = n ? n : &ptobserve::kObserveDefaults;
}

u32 PtObserveProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<ptobserve::Observe>(msg, wparam, lparam);
}
u32 PtObserveSwitchProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<ptobserve::ObserveSwitch>(msg, wparam, lparam);
}
