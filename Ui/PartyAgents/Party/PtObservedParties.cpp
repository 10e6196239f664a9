// The observed-parties display and its parties panel.
#include "Ui/PartyAgents/Party/PtObservedParties.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliObserver.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/PartyAgents/Party/PtRoster.h"

namespace {

// Shows the rosters of the observed parties side by side, using two frames. The outer one waits
// for PT_PARTIES_SHOW, creates the panel once and keeps it in the corner of its own area that
// matches its place in the parent. The panel asks for the party list, receives it as
// CH_OBSERVER_EVENT, keeps the accepted keys in m_keys and gives each column one roster child.
// Measuring and layout both take their column count from PtPartiesColumns, so they agree for the
// same width.
constexpr u32 kPanelStyle = 0x300, kBackgroundFlags = 36;
constexpr u32 kUnused = 1;  // a roster's user value while it is not shown
constexpr u32 kShownQuery = 0x7FFFF010;
// Relations of FrFrameGetRelative: the first child, the one after another.
constexpr u32 kFirstChild = 1, kNextChild = 5;

const PtPartiesNeighbours kPartiesDefaults = {
    MsCliIsTeamKey,
    ObserverRefresh,
    PtRosterProc,
};
// The pointer is kept, not a copy, so a replacement table must outlive its use here.
const PtPartiesNeighbours* g_parties = &kPartiesDefaults;

// A frame counts as inside itself, and a zero handle is inside nothing.
bool Within(FrHandle frame, FrHandle ancestor) {
    for (FrHandle f = frame; f; f = FrFrameGetParent(f))
        if (f == ancestor)
            return true;
    return false;
}

class PartiesPanel : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        m_keys.SetChunk(64);
        // The panel stays hidden until OnParties accepts at least one key.
        FrFrameShow(frame, 0);
        FrFrameSubscribe(frame, FR_MSG_HOVER_CHANGED);
        FrFrameSubscribe(frame, CH_OBSERVER_EVENT);
        // The request follows the subscriptions, so a list sent during this call already reaches
        // OnParties.
        g_parties->publish();
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        Layout(s->clientWidth, s->clientHeight);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        // Three keys want 840; with 400 offered the width is 400, PtPartiesColumns gives 2, and
        // each roster is measured at 200. Without keys the width and the column count are 0, so
        // the division below is not reached.
        const float width = std::min(PT_PARTIES_MEASURE_COLUMN * float(m_keys.Count()), m->offeredWidth);
        const u32 n = PtPartiesColumns(m_keys.Count(), width);
        float height = 0;
        for (u32 i = 0; i < n; ++i) {
            const FrHandle c = FrFrameGetChild(Frame(), m_keys[i] + PT_PARTIES_ROSTER_BASE);
            // Only rosters that Layout has created and shown add height, so the result is 0 before
            // the first layout.
            if (!c || !FrFrameIsShown(c))
                continue;
            FrSize size{0, 0};
            FrFrameMeasure(&size, c, FrSize{width / float(n), 0});
            height = std::max(height, size.height);
        }
        *m->wanted = FrSize{width, height};
    }

    void OnHoverChanged(FrParam wparam) {
        const auto* c = reinterpret_cast<const FrHoverChange*>(wparam);
        m_over = c && Within(c->hover, Frame());
    }

    void OnParties(FrParam wparam) {
        // A list that arrives while the pointer is inside the panel is dropped, not kept for
        // later, so the columns hold still under the pointer.
        if (m_over)
            return;
        const auto* r = reinterpret_cast<const ObserverRanking*>(wparam);
        if (!r || (r->count && !r->teams)) {
            LogPrintfA(2, "PtObservedParties: a party list without its keys");
            return;
        }
        TArray<u32> keys;
        // Child ids are the key plus PT_PARTIES_ROSTER_BASE, so the largest usable key is
        // 0xFEFFFFFF; 0xFF000000 would wrap to id 0. Zero keys and keys the mission client does
        // not know are left out without a log line.
        for (u32 i = 0; i < r->count; ++i)
            if (r->teams[i] && g_parties->teamKnown(r->teams[i]) &&
                r->teams[i] <= 0xFFFFFFFFu - PT_PARTIES_ROSTER_BASE)
                keys.Push(r->teams[i]);
        const FrHandle frame = Frame();
        if (keys.Count())
            FrFrameShow(frame, 1);
        // The comparison is by position: the same parties in another order count as a change and
        // move the columns.
        bool same = keys.Count() == m_keys.Count();
        for (u32 i = 0; same && i < keys.Count(); ++i)
            same = keys[i] == m_keys[i];
        if (same)
            return;
        m_keys.SetCount(keys.Count());
        for (u32 i = 0; i < keys.Count(); ++i)
            m_keys[i] = keys[i];
        FrSize size{0, 0};
        FrFrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
        Layout(size.width, size.height);
    }

    u32 OnShown(FrParam wparam) {
        // The sender's array is filled in place through the pointer. Returning 1 makes
        // PtPartiesShown read the array, even an empty one.
        auto* q = reinterpret_cast<TArray<u32>*>(wparam);
        q->SetCount(m_keys.Count());
        for (u32 i = 0; i < m_keys.Count(); ++i)
            (*q)[i] = m_keys[i];
        return 1;
    }

    static constexpr UiCtlMsgEntry<PartiesPanel> kMessages[] = {
        UiCtlObserve(FR_MSG_HOVER_CHANGED, &PartiesPanel::OnHoverChanged),
        UiCtlObserve(CH_OBSERVER_EVENT, &PartiesPanel::OnParties),
        UiCtlAnswer(kShownQuery, &PartiesPanel::OnShown),
    };

private:
    // Works by marking: each child gets the kUnused bit, the rosters of the first n keys lose it,
    // missing rosters are created, and visibility then follows the bit. Rosters of dropped parties
    // are hidden, not destroyed, so they come back under the same child id.
    void Layout(float width, float height) {
        const FrHandle frame = Frame();
        const u32 n = PtPartiesColumns(m_keys.Count(), width);
        // Every roster is unused but those of the first n keys.
        for (FrHandle c = FrFrameGetRelative(frame, kFirstChild, 0); c;
             c = FrFrameGetRelative(frame, kNextChild, c))
            FrFrameSetUserData(c, FrFrameGetUserData(c) | kUnused);
        for (u32 i = 0; i < n; ++i)
            if (const FrHandle c = FrFrameGetChild(frame, m_keys[i] + PT_PARTIES_ROSTER_BASE))
                FrFrameSetUserData(c, FrFrameGetUserData(c) & ~kUnused);
        bool changed = false;
        for (u32 i = 0; i < n; ++i) {
            if (FrFrameGetChild(frame, m_keys[i] + PT_PARTIES_ROSTER_BASE))
                continue;
            // PT_PARTIES_ROSTER_STYLE includes PT_ROSTER_NAME_LINE but not PT_ROSTER_REQUEST_MODE,
            // so PtRosterProc lists members and adds a name line. The key becomes the roster's
            // party.
            FrFrameCreate(frame, PT_PARTIES_ROSTER_STYLE, m_keys[i] + PT_PARTIES_ROSTER_BASE, g_parties->rosterProc,
                          m_keys[i], nullptr);
            // Creating a child runs its handlers, which may destroy this frame; m_keys must not be
            // read after that.
            if (!FrFrameIsValid(frame))
                return;
            changed = true;
        }
        for (FrHandle c = FrFrameGetRelative(frame, kFirstChild, 0); c;
             c = FrFrameGetRelative(frame, kNextChild, c)) {
            const u32 shown = FrFrameGetUserData(c) & kUnused ? 0 : 1;
            // Acting only on a difference leaves changed false when the same rosters stay up, and
            // then no further layout is asked for below.
            if ((FrFrameIsShown(c) != 0) != (shown != 0)) {
                FrFrameShow(c, shown);
                changed = true;
            }
            if (!FrFrameIsValid(frame))
                return;
        }
        // This also keeps n above zero for the division below.
        if (!n)
            return;
        // Columns left to right in the keys' order, at the top.
        FrRect rect{0, 0, width, height};
        for (u32 i = 0; i < n; ++i) {
            const FrHandle c = FrFrameGetChild(frame, m_keys[i] + PT_PARTIES_ROSTER_BASE);
            if (!c)
                continue;
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED, width / float(n), 0, 0, 0, 0, 0};
            MarginsPlace(c, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &rect, &spec);
            MarginsInsetRect(MARGINS_LEFT, &rect, PT_PARTIES_GAP);
        }
        if (changed)
            FrFrameUpdateLayout(frame);
    }

    TArray<u32> m_keys;
    bool m_over = false;
};

class PartiesHud : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        FrFrameSetMouseMask(Frame(), 0, ~0u);
        FrFrameSubscribe(Frame(), PT_PARTIES_SHOW);
    }

    void OnPlaced(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPlaceRecord*>(wparam);
        if (!p)
            return;
        // Centres are compared: in a parent 1000 wide, a frame at x 100 with width 200 has its
        // centre at 200, below 500, so the panel goes to x 0. At x 700 the centre is 800 and the
        // panel goes to the far edge, as it does when the centres are equal.
        const bool h = p->parentWidth / 2 > p->x + p->width / 2;
        const bool v = p->parentHeight / 2 > p->y + p->height / 2;
        if (h == m_left && v == m_low)
            return;
        m_left = h;
        m_low = v;
        FrFrameQueueLayout(Frame());
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle panel = FrFrameGetChild(Frame(), PT_PARTIES_PANEL);
        if (!panel)
            return;
        FrSize size{0, 0};
        // The panel's OnMeasure answers with the size its columns need, and the panel gets that
        // size instead of filling the frame.
        FrFrameMeasure(&size, panel, FrSize{s->clientWidth, s->clientHeight});
        const float x = m_left ? 0 : s->clientWidth - size.width;
        const float y = m_low ? 0 : s->clientHeight - size.height;
        FrFrameSetRect(panel, FrPoint{x, y}, size);
    }

    void OnShow(FrParam) {
        const FrHandle frame = Frame();
        // A repeated PT_PARTIES_SHOW finds the panel and changes nothing.
        if (FrFrameGetChild(frame, PT_PARTIES_PANEL))
            return;
        const FrHandle panel = FrFrameCreate(frame, kPanelStyle, PT_PARTIES_PANEL, PtPartiesPanelProc, 0, nullptr);
        if (panel && FrFrameIsValid(panel))
            FrFramePushProc(panel, UiCtlBackgroundProc, kBackgroundFlags);
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    static constexpr UiCtlMsgEntry<PartiesHud> kMessages[] = {
        UiCtlObserve(PT_PARTIES_SHOW, &PartiesHud::OnShow),
    };

private:
    bool m_left = false, m_low = false;
};

}  // namespace

const PtPartiesNeighbours* PtPartiesDefaultNeighbours() {
    return &kPartiesDefaults;
}

void PtPartiesSetNeighbours(const PtPartiesNeighbours* n) {
    g_parties = n ? n : &kPartiesDefaults;
}

u32 PtPartiesColumns(u32 keys, float width) {
    // The negated test also turns a NaN width into 0 columns.
    if (!(width > 0))
        return 0;
    const float columns = std::ceil(width / PT_PARTIES_COLUMN);
    // Width 500 gives ceil(2.27) = 3 columns: five keys are cut to 3, two keys stay 2. Comparing
    // as float before converting keeps a huge width from overflowing u32.
    return columns < float(keys) ? u32(columns) : keys;
}

u32 PtObservedPartiesHudProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<PartiesHud>(msg, wparam, lparam);
}

u32 PtPartiesPanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<PartiesPanel>(msg, wparam, lparam);
}

// The return value is the full count and may exceed max, while at most max keys are written, so a
// caller must clamp it before reading the buffer. A missing or destroyed panel gives 0.
u32 PtPartiesShown(FrHandle panel, u32* keys, u32 max) {
    TArray<u32> q;
    if (!panel || !FrFrameIsValid(panel) || !FrFrameSend(panel, kShownQuery, FrParam(&q), 0))
        return 0;
    for (u32 i = 0; i < q.Count() && i < max; ++i)
        keys[i] = q[i];
    return q.Count();
}
