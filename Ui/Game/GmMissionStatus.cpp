// The mission status panel: up to three status lines (party, tournament,
// mission clock) over the score box, each line a description, a time and
// up to three buttons.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmMeasuredProc.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/PartyAgents/Competitive/ScoreBox.h"

namespace {

// ---------------------------------------------------------------- neighbours

const GmMissionNeighbours s_defaults = {
    [] { return PyCliGetContext() ? PyCliStateBit6() : 0u; },
    [] { return PyCliGetContext() ? (PyCliGetStateFlags() >> 7) & 1 : 0u; },
    [] { return PyCliGetContext() ? PyCliHasServerState() : 0u; },
    [](u32* player) -> u32 {
        // Takes the first entry of the party, if there is one. The player is written in either
        // case, and the return value tells a missing entry apart from a player numbered 0.
        const PyCliPlayerEntry* e = PyCliGetContext() ? PyCliGetPartyPlayer(0, 0) : nullptr;
        *player = e ? e->player : 0;
        return e ? 1 : 0;
    },
    [](u32 player) { return ChCliGetContext() ? ChCliGetPlayerName(player) : nullptr; },
    PyCliCancelEntry,
    [](u32* ms) -> u32 {
        // Without a context the clock reads 0 ms and the call reports failure.
        if (!MsCliGetContext()) {
            *ms = 0;
            return 0;
        }
        return MsCliGetClock(ms);
    },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetMapType() : 0u; },
    ScoreBoxTrayProc,
    [](TArray<u32>* out) {
        if (MsCliGetContext())
            MsCliListTeamKeys(out);
    },
    [](u32 key, u32* team) -> u32 {
        // The team is written only on success, so callers have to look at the result before they
        // use it.
        if (!MsCliGetContext() || !MsCliIsTeamKey(key))
            return 0;
        *team = MsCliFindTeam(key, 0);
        return 1;
    },
    MsCliGetTeamName,
    MsCliGetTeamKind,
    MsCliGetTeamRank,
    MsCliGetTeamRating,
    MsCliGetTeamValue,
    MsCliGetTeamGuildEmblem,
    ConstTeamColor,
};
// Holds a table at all times, as GmMissionSetNeighbours replaces null with the defaults. The table
// is borrowed, not copied.
const GmMissionNeighbours* s_n = &s_defaults;

const GmMissionNeighbours& N() {
    return *s_n;
}

constexpr u32 kAllButtons = ~0u;
constexpr u32 kLineStyle = 0x300, kButtonStyle = 0x8300, kTimeStyle = 0x20300, kTextStyle = 0x1300;
constexpr u32 kFont = 8, kTextFormat = 8;
constexpr u32 kTint = 0x40FF0000;
constexpr u32 kPlace = 0x112, kCutTop = 0x10;
constexpr float kLineGap = 4, kPanelGap = 10, kSideGap = 5;
constexpr float kTextMaxWidth = 300, kButtonWidth = 100;
constexpr float kTickSeconds = 0.25f, kBlinkSeconds = 0.5f, kBlinkFrom = 30;
// Indexed by button id in Button, so the three button ids have to stay within 0 to 2 and in step
// with this order.
constexpr u32 kCaption[3] = {1210, 24, 63139};
constexpr u32 kClicked = 6;
constexpr u32 kNoName = 3;

// Server texts: an empty or unreadable one counts as none.
const TextWord* Readable(const void* text, const char* what) {
    // Null and empty stay silent; only a malformed text is logged, with `what` naming its source.
    // The result points into the caller's text.
    const auto* coded = static_cast<const TextWord*>(text);
    if (!coded || !coded[0])
        return nullptr;
    if (TextIsValidCoded(coded))
        return coded;
    LogPrintfA(2, "GmMissionStatus: malformed %s text left out", what);
    return nullptr;
}

u32 Rounded(double seconds) {
    // Negative times count as 0 and halves round up: 29.5 gives 30, 29.4 gives 29. Tick and
    // ShowTime both use it, so the test for a change agrees with what is displayed.
    return u32(std::llround(std::max(seconds, 0.0)));
}

// ---------------------------------------------------------------- line

class Line : public UiCtlBase {
public:
    // A line starts empty. Its skin, time, text and buttons all come with the first
    // GM_STATUS_MSG_SET.
    void OnAttach(FrParam) override {
        FrFrameSetMouseMask(Frame(), 0, kAllButtons);
        FrFrameSubscribe(Frame(), GM_STATUS_TOURN_OPEN);
    }

    u32 OnSet(FrParam wparam) {
        const auto* r = reinterpret_cast<const GmMissionStatusLineRecord*>(wparam);
        if (!r)
            return 0;
        // Kept in a local so that the checks below need no member once the frame may be gone.
        const FrHandle frame = Frame();
        m_id = r->id;
        // Stored before the steps below, which all read the flags. This also drops
        // GM_LINE_BLINKING from an earlier record unless the new one carries it; the forced tick
        // in Timer works it out again.
        m_flags = r->flags;
        Skin();
        Timer(*r);
        if (!FrFrameIsValid(frame))
            return 0;
        Description(r->description);
        // Comes after Timer, which may have just set the blinking flag that decides whether button
        // 0 flashes.
        Buttons();
        if (FrFrameIsValid(frame))
            FrFrameUpdateLayout(frame);
        return 0;
    }

    void OnTimer(FrParam wparam) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        // Timer 0 is the line's clock; Tick sets it again each time.
        if (t->id == 0)
            Tick(false, t->elapsed);
    }

    void OnTournamentWindow(FrParam wparam) {
        // The parameter is the address of the open flag, and null counts as closed. Button 2 stays
        // disabled while the tournament window is open; a line without that button ignores the
        // event.
        const u32 open = wparam ? *reinterpret_cast<const u32*>(wparam) : 0;
        if (const FrHandle b = FrFrameGetChild(Frame(), GM_LINE_BUTTON_2))
            FrFrameEnable(b, open == 0);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code != kClicked)
            return;
        // The broadcasts pass an address. A local copy stays good even if a receiver replaces or
        // removes this line meanwhile.
        const u32 id = m_id;
        switch (n->senderId) {
        case GM_LINE_BUTTON_0:
            FrMsgBroadcast(GM_STATUS_PARTY_BUTTON, FrParam(&id), 0);
            break;
        case GM_LINE_BUTTON_1:
            // Disabled before the call, so a second click cannot cancel twice. The next Buttons
            // pass creates a fresh one.
            FrFrameEnable(n->sender, 0);
            N().cancelEntry();
            break;
        case GM_LINE_BUTTON_2:
            FrMsgBroadcast(GM_STATUS_TOURN_BUTTON, FrParam(&id), 0);
            break;
        default:
            break;
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        // Placing and measuring share Arrange, so that both walk the same children in the same
        // order.
        Arrange(&rect, nullptr);
    }

    void Measure(const FrMeasureRecord* m) {
        FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{};
        Arrange(&rect, &size);
        *m->wanted = size;
    }

    static constexpr UiCtlMsgEntry<Line> kMessages[] = {
        UiCtlAnswer(GM_STATUS_MSG_SET, &Line::OnSet),
        UiCtlObserve(GM_STATUS_TOURN_OPEN, &Line::OnTournamentWindow),
    };

private:
    enum : u32 { kNoSkin = 0xFFFFFFFF, kMarginsSkin = 0, kTipSkin = 1 };

    void Skin() {
        const FrHandle frame = Frame();
        const u32 want = (m_flags & GM_LINE_FRAMED) ? kTipSkin : kMarginsSkin;
        // The skin is a procedure pushed on the frame, so it is exchanged only when the kind
        // changes; pushing on every set would pile up copies. The old one is popped first by the
        // index its push returned, and kNoSkin means there is none yet.
        if (m_skin != want) {
            if (m_skin != kNoSkin)
                FrFramePopProc(frame, m_skinIndex);
            m_skinIndex = FrFramePushProc(frame, want == kTipSkin ? UiCtlTipProc : GmMissionStatusLineMarginsProc, 0);
            m_skin = want;
        }
        // Only the tip skin is sent the tint, and only after it has been pushed.
        if (want == kTipSkin && (m_flags & GM_LINE_TINTED))
            FrFrameSend(frame, UI_TIP_MSG_SET_COLOUR, kTint, 0);
        FrFrameQueueLayout(frame);
    }

    void Timer(const GmMissionStatusLineRecord& r) {
        const FrHandle frame = Frame();
        // Stops the clock of an earlier record, so that a line which now shows no time does not go
        // on ticking.
        FrFrameKillTimer(frame, 0);
        // A mode above GM_LINE_MISSION_CLOCK counts as no time, so that constant has to remain the
        // highest mode.
        m_mode = r.timerMode <= GM_LINE_MISSION_CLOCK ? r.timerMode : GM_LINE_NO_TIME;
        // A countdown needs a start, and only a countdown has one; our
        // callers keep to both, a slip shows no time.
        if ((m_mode == GM_LINE_COUNTDOWN) != (r.start != 0)) {
            // Both slips end here: a countdown with start 0, and a start of 90 with any other
            // mode.
            LogPrintfA(2, "GmMissionStatus: start %u with timer mode %u; no time shown", r.start, r.timerMode);
            m_mode = GM_LINE_NO_TIME;
        }
        if (m_mode == GM_LINE_NO_TIME) {
            // The child is removed, not just emptied, so that Arrange gives it no room.
            if (const FrHandle t = FrFrameGetChild(frame, GM_LINE_TIME))
                FrFrameDestroy(t);
            return;
        }
        // In seconds. The mission clock's 0 is only a placeholder, which the forced tick below
        // replaces with the real reading.
        m_time = m_mode == GM_LINE_COUNTDOWN ? double(r.start) : 0.0;
        if (!FrFrameGetChild(frame, GM_LINE_TIME)) {
            const FrHandle t = FrFrameCreate(frame, kTimeStyle, GM_LINE_TIME, CtlTextProc, 0, nullptr);
            if (!FrFrameIsValid(frame))
                return;
            if (FrFrameIsValid(t)) {
                FrFrameSetFont(t, kFont);
                FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kTextFormat, 0);
            }
        }
        // Forced because no time has passed yet: a countdown from 90 is still 90, which Tick would
        // not see as a change, and the text would stay unset. The call also starts the timer.
        Tick(true, 0);
    }

    void Tick(bool force, float elapsed) {
        const FrHandle frame = Frame();
        double time = m_time;
        switch (m_mode) {
        // Stops at 0 and stays there; the line is removed by an event, not by its own clock.
        case GM_LINE_COUNTDOWN: time = std::max(time - double(elapsed), 0.0); break;
        case GM_LINE_COUNT_UP: time += double(elapsed); break;
        // Read anew on every tick, not added up, so it cannot drift from the client's clock. A
        // failed reading shows 0.
        case GM_LINE_MISSION_CLOCK: {
            u32 ms = 0;
            if (!N().clockMs(&ms))
                ms = 0;
            time = double(ms) * 0.001;
            break;
        }
        default: break;
        }
        // Ticks come four times a second, but the text changes only with the rounded second: from
        // 29.6 to 29.35 the display goes from 30 to 29, and from 29.35 to 29.1 nothing is redrawn.
        const bool changed = Rounded(time) != Rounded(m_time);
        // Stored first, because ShowTime reads m_time.
        m_time = time;
        if (changed || force)
            ShowTime();
        // Each tick arms the next one. ShowTime may have rebuilt the buttons, so the frame is
        // checked first.
        if (FrFrameIsValid(frame))
            FrFrameSetTimer(frame, 0, kTickSeconds);
    }

    void ShowTime() {
        const FrHandle frame = Frame();
        const u32 seconds = Rounded(m_time);
        if ((m_flags & GM_LINE_BUTTON0) && m_mode == GM_LINE_COUNTDOWN) {
            const bool blink = double(seconds) <= kBlinkFrom;
            // The flag is flipped only when it disagrees with the time, so the buttons are rebuilt
            // once at the threshold: at 31 nothing happens, at 30 the flag goes on and the buttons
            // are remade, at 29 both agree again.
            if (blink != ((m_flags & GM_LINE_BLINKING) != 0)) {
                m_flags ^= GM_LINE_BLINKING;
                // Flashing is switched on while button 0 is being created, hence the rebuild.
                Buttons();
                if (!FrFrameIsValid(frame))
                    return;
                FrFrameQueueLayout(frame);
            }
        }
        if (const FrHandle t = FrFrameGetChild(frame, GM_LINE_TIME))
            CtlTextSetText(t, ConstTimeFormatHms(seconds));
    }

    void Description(const TextWord* text) {
        const FrHandle frame = Frame();
        FrHandle t = FrFrameGetChild(frame, GM_LINE_TEXT);
        // No text means no child, so Arrange leaves neither room nor a gap for it.
        if (!text || !text[0]) {
            if (t)
                FrFrameDestroy(t);
            return;
        }
        // An existing text child is kept and only gets the new words; font and format are set
        // once, at creation.
        if (!t) {
            t = FrFrameCreate(frame, kTextStyle, GM_LINE_TEXT, CtlTextProc, 0, nullptr);
            if (!FrFrameIsValid(frame) || !FrFrameIsValid(t))
                return;
            FrFrameSetFont(t, kFont);
            FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kTextFormat, 0);
        }
        CtlTextSetText(t, text);
    }

    FrHandle Button(u32 id) {
        const FrHandle b =
            FrFrameCreate(Frame(), kButtonStyle, id, UiCtlBtnProc, FrParam(TextEncodeId(kCaption[id])), nullptr);
        // Turns a failed creation into 0, so callers can test the handle alone.
        return FrFrameIsValid(b) ? b : 0;
    }

    void Buttons() {
        const FrHandle frame = Frame();
        // All three go before any is made, so the buttons always follow the current flags and none
        // is left over from earlier ones.
        for (u32 id : {GM_LINE_BUTTON_0, GM_LINE_BUTTON_1, GM_LINE_BUTTON_2})
            if (const FrHandle b = FrFrameGetChild(frame, id))
                FrFrameDestroy(b);
        if (m_flags & GM_LINE_BUTTON2) {
            const FrHandle b = Button(GM_LINE_BUTTON_2);
            u32 open = 0;
            // Whoever owns the tournament window answers by writing to `open`; with no answer it
            // stays 0 and the button stays enabled. The broadcast runs other code, so both the
            // frame and the button are checked afterwards.
            FrMsgBroadcast(GM_STATUS_TOURN_QUERY, 0, FrParam(&open));
            if (!FrFrameIsValid(frame))
                return;
            if (b && FrFrameIsValid(b))
                FrFrameEnable(b, open == 0);
        }
        if (m_flags & GM_LINE_BUTTON0) {
            const FrHandle b = Button(GM_LINE_BUTTON_0);
            if (b && (m_flags & GM_LINE_BLINKING)) {
                // Passed by address of a local, so it is valid only during the send.
                const float period = kBlinkSeconds;
                FrFrameSend(b, CTL_BTN_MSG_FLASH, FrParam(&period), 0);
            }
        }
        if (m_flags & GM_LINE_BUTTON1)
            Button(GM_LINE_BUTTON_1);
    }

    // Placement, or with `size` the measure of the same arrangement.
    void Arrange(FrRect* rect, FrSize* size) {
        // Works from the top down on one shrinking rectangle: description, time, then the buttons.
        // `put` handles one child and `cut` the gap after it; each picks the placing or the
        // summing call by whether `size` is given.
        const FrHandle frame = Frame();
        auto put = [&](FrHandle f, MarginsSizeSpec* spec) {
            if (size)
                MarginsMeasure(f, kPlace, rect, size, spec);
            else
                MarginsPlace(f, kPlace, rect, spec);
        };
        auto cut = [&] {
            if (size)
                MarginsInsetRectSum(kCutTop, rect, kLineGap, size);
            else
                MarginsInsetRect(kCutTop, rect, kLineGap);
        };
        if (const FrHandle text = FrFrameGetChild(frame, GM_LINE_TEXT)) {
            FrSize preferred{};
            FrFrameMeasure(&preferred, text, FrSize{0, 0});
            // The width is the text's own, up to the limit: a preferred 180 stays 180, a preferred
            // 420 becomes 300.
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED, std::min(preferred.width, kTextMaxWidth), 0, 0, 0, 0, 0};
            put(text, &spec);
            cut();
        }
        if (const FrHandle time = FrFrameGetChild(frame, GM_LINE_TIME)) {
            MarginsSizeSpec spec{};
            put(time, size ? nullptr : &spec);
            if (!size)
                cut();
        }
        for (u32 id : {GM_LINE_BUTTON_2, GM_LINE_BUTTON_0, GM_LINE_BUTTON_1}) {
            const FrHandle b = FrFrameGetChild(frame, id);
            // A disabled button 0 takes no room, while the other two keep their place even when
            // disabled.
            if (!b || (id == GM_LINE_BUTTON_0 && !FrFrameIsEnabled(b)))
                continue;
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kButtonWidth, 0, 0, 0, 0, 0};
            put(b, &spec);
        }
    }

    // Comes from the record and goes back out with the button broadcasts, so receivers know which
    // entry was clicked.
    u32 m_id = 0;
    u32 m_flags = 0;
    u32 m_mode = GM_LINE_MISSION_CLOCK;
    // Seconds with their fraction; rounding happens only for display, so quarter-second steps are
    // not lost.
    double m_time = 0;
    u32 m_skin = kNoSkin;
    // Has a meaning only while m_skin is not kNoSkin.
    u32 m_skinIndex = 0;
};

// ---------------------------------------------------------------- panel

class Panel : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, kAllButtons);
        // The score box is created once and stays; later it is only enabled or disabled. Its
        // procedure comes from the neighbours, so a different table has to be set before the panel
        // is created.
        FrFrameCreate(frame, kLineStyle, GM_STATUS_SCORE, N().scoreBox, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        for (u32 e : {GM_STATUS_EVENT_WAITING, GM_STATUS_EVENT_COUNTDOWN, GM_STATUS_EVENT_PARTY_STATE,
                      GM_STATUS_EVENT_TOURNAMENT, GM_STATUS_EVENT_CLOCK_GONE, GM_STATUS_EVENT_CLOCK})
            FrFrameSubscribe(frame, e);
    }

    u32 OnShowLine(FrParam show) {
        PartyLine(show != 0);
        return 0;
    }
    // The parameter is the address of the flag; null counts as not waiting.
    void OnWaiting(FrParam wparam) { PartyLine(wparam && *reinterpret_cast<const u32*>(wparam) != 0); }
    void OnCountdown(FrParam wparam) {
        const auto* e = reinterpret_cast<const PyCliNoticeEvent*>(wparam);
        const TextWord* text = e ? Readable(e->text, "countdown") : nullptr;
        if (!text) {
            RemoveLine(GM_STATUS_PARTY_LINE);
            return;
        }
        // Start and mode have to agree, or Timer refuses the record: a value of 60 counts down
        // from 60, a value of 0 shows the text with no time.
        SetLine(GM_STATUS_PARTY_LINE, text, e->value, e->value ? GM_LINE_COUNTDOWN : GM_LINE_NO_TIME,
                e->flag ? u32(GM_LINE_BUTTON1) : 0u, 0);
    }
    void OnPartyState(FrParam wparam) {
        // Only a state of 0 is acted on.
        if (!wparam || *reinterpret_cast<const u32*>(wparam) != 0)
            return;
        // Whatever the party line showed goes first; the waiting line then returns only if the
        // party still has its flag. RemoveLine can cost the frame, so that is checked before
        // PartyLine runs.
        RemoveLine(GM_STATUS_PARTY_LINE);
        if (FrFrameIsValid(Frame()) && N().partyFlag6())
            PartyLine(true);
    }
    void OnTournament(FrParam wparam) {
        const auto* e = reinterpret_cast<const GmStatusTournamentEvent*>(wparam);
        const TextWord* text = e ? Readable(e->text, "tournament") : nullptr;
        if (!text) {
            RemoveLine(GM_STATUS_TOURN_LINE);
            return;
        }
        // The event's bits do not follow the button numbers: 0x1 gives the tint and button 0, 0x2
        // button 1, 0x4 button 2. A value of 5 thus makes a tinted line with buttons 0 and 2.
        u32 flags = 0;
        if (e->flags & 0x2)
            flags |= GM_LINE_BUTTON1;
        if (e->flags & 0x4)
            flags |= GM_LINE_BUTTON2;
        if (e->flags & 0x1)
            flags |= GM_LINE_TINTED | GM_LINE_BUTTON0;
        SetLine(GM_STATUS_TOURN_LINE, text, e->seconds, e->seconds ? GM_LINE_COUNTDOWN : GM_LINE_NO_TIME, flags, e->id);
    }
    void OnClockGone(FrParam) { RemoveLine(GM_STATUS_CLOCK_LINE); }
    void OnClock(FrParam wparam) {
        const auto* e = reinterpret_cast<const MsCliClockEvent*>(wparam);
        if (!e)
            return;
        const FrHandle frame = Frame();
        // The clock line is made anew for each event, so nothing of an earlier one remains.
        RemoveLine(GM_STATUS_CLOCK_LINE);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle line = FrFrameCreate(frame, kLineStyle, GM_STATUS_CLOCK_LINE, GmMissionStatusLineProc, 0, nullptr);
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(line))
            return;
        FrFrameUpdateLayout(frame);
        // Framed only on request here, whereas SetLine frames its lines regardless; an unframed
        // line gets the plain margins skin.
        u32 flags = e->flag0 ? u32(GM_LINE_FRAMED) : 0u;
        const GmMissionNeighbours& n = N();
        // Button 1, which cancels the entry, appears only when all four conditions hold.
        if (n.instanceType() == 0 && n.mapField12() != 4 && n.partyStateOn() && n.partyFlag7())
            flags |= GM_LINE_BUTTON1;
        // Lives on the stack and borrows the event's text, so the line has to take what it needs
        // during the send, as Line::OnSet does.
        const GmMissionStatusLineRecord r{0, flags, Readable(e->text, "clock"),
                                          e->flag1 ? GM_LINE_NO_TIME : GM_LINE_MISSION_CLOCK, 0};
        FrFrameSend(line, GM_STATUS_MSG_SET, FrParam(&r), 0);
        if (FrFrameIsValid(frame))
            UpdateScore();
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float W = r->clientWidth, H = r->clientHeight;
        const FrHandle score = FrFrameGetChild(frame, GM_STATUS_SCORE);
        FrSize box{};
        if (score)
            FrFrameMeasure(&box, score, FrSize{W, H});
        const std::vector<FrHandle> lines = Lines();
        float taken = 0;
        if (Wide(box, lines)) {
            const float c = W * 0.5f;
            const bool two = lines.size() == 2;
            const bool partyLine = FrFrameGetChild(frame, GM_STATUS_PARTY_LINE) != 0;
            for (FrHandle line : lines) {
                FrSize s{};
                FrFrameMeasure(&s, line, FrSize{W, H});
                const float leftOf = c - s.width - kSideGap, rightOf = c + kSideGap;
                float x = c - s.width / 2;
                // The party line keeps the left and the clock the right; the tournament line takes
                // the side the other one leaves free.
                if (two) {
                    switch (FrFrameGetId(line)) {
                    case GM_STATUS_PARTY_LINE: x = leftOf; break;
                    case GM_STATUS_CLOCK_LINE: x = rightOf; break;
                    default: x = partyLine ? rightOf : leftOf; break;
                    }
                }
                FrFrameSetRect(line, FrPoint{x, H - s.height}, s);
                // Side by side, only the tallest line counts towards the height used above the
                // score box.
                taken = std::max(taken, s.height + kPanelGap);
            }
        } else {
            FrRect rect{0, 0, W, H};
            for (FrHandle line : lines) {
                // Each line takes its share off the top of the rectangle, so the next one lands
                // below it, after the gap.
                MarginsPlace(line, kPlace, &rect, nullptr);
                MarginsInsetRect(kCutTop, &rect, kPanelGap);
                // The height is read back after placing, because the placement decides it. Lines
                // of 40 and 30 make `taken` 90, gaps included.
                FrSize s{};
                FrFrameGetGeometry(line, nullptr, &s, nullptr, nullptr);
                taken += s.height + kPanelGap;
            }
        }
        // Below the lines and centred, with y counted from the bottom: H 300, 90 taken and a box
        // 60 high give y 150. A disabled box is left where it is.
        if (score && FrFrameIsEnabled(score))
            FrFrameSetRect(score, FrPoint{(W - box.width) * 0.5f, H - taken - box.height}, box);
    }

    void Measure(const FrMeasureRecord* m) {
        const FrHandle score = FrFrameGetChild(Frame(), GM_STATUS_SCORE);
        FrSize box{};
        if (score)
            FrFrameMeasure(&box, score, FrSize{0, 0});
        const std::vector<FrHandle> lines = Lines();
        const bool wide = Wide(box, lines);
        FrSize sum{};
        bool first = true;
        for (FrHandle line : lines) {
            FrSize s{};
            FrFrameMeasure(&s, line, FrSize{0, 0});
            // Gaps count only between lines here, and the one above the score box is added with
            // the box. Lines of 40 and 30 give 80, and a box of 60 brings it to 150, the same
            // height OnResized uses up.
            const float gap = first ? 0 : kPanelGap;
            first = false;
            // Side by side the widths add up and the tallest line sets the height; stacked it is
            // the other way round.
            if (wide) {
                sum.width += gap + s.width;
                sum.height = std::max(sum.height, s.height);
            } else {
                sum.width = std::max(sum.width, s.width);
                sum.height += gap + s.height;
            }
        }
        if (score && FrFrameIsEnabled(score))
            sum.height += box.height + kPanelGap;
        *m->wanted = FrSize{std::max(sum.width, m->offeredWidth), std::max(sum.height, m->offeredHeight)};
    }

    static constexpr UiCtlMsgEntry<Panel> kMessages[] = {
        UiCtlAnswer(GM_STATUS_MSG_SET, &Panel::OnShowLine),
        UiCtlObserve(GM_STATUS_EVENT_WAITING, &Panel::OnWaiting),
        UiCtlObserve(GM_STATUS_EVENT_COUNTDOWN, &Panel::OnCountdown),
        UiCtlObserve(GM_STATUS_EVENT_PARTY_STATE, &Panel::OnPartyState),
        UiCtlObserve(GM_STATUS_EVENT_TOURNAMENT, &Panel::OnTournament),
        UiCtlObserve(GM_STATUS_EVENT_CLOCK_GONE, &Panel::OnClockGone),
        UiCtlObserve(GM_STATUS_EVENT_CLOCK, &Panel::OnClock),
    };

private:
    // Lines 1, 3 and 2 in this order, those present.
    std::vector<FrHandle> Lines() const {
        std::vector<FrHandle> out;
        // The order is the stacking order from the top, and OnResized and Measure both rely on it.
        for (u32 id : {GM_STATUS_PARTY_LINE, GM_STATUS_CLOCK_LINE, GM_STATUS_TOURN_LINE})
            if (const FrHandle line = FrFrameGetChild(Frame(), id))
                out.push_back(line);
        return out;
    }
    // Side by side under a wide score box; all three lines always stack.
    static bool Wide(FrSize box, const std::vector<FrHandle>& lines) {
        // Without a score box both sides are 0, which is not wide, so the lines stack.
        return box.width > box.height && lines.size() < 3;
    }

    void UpdateScore() {
        const FrHandle frame = Frame();
        // The party and tournament lines push the score box out; the clock line alone leaves it
        // enabled. Has to run after a line comes or goes.
        if (const FrHandle score = FrFrameGetChild(frame, GM_STATUS_SCORE))
            FrFrameEnable(score, !FrFrameGetChild(frame, GM_STATUS_PARTY_LINE) &&
                                     !FrFrameGetChild(frame, GM_STATUS_TOURN_LINE));
    }

    // Also fine when the line does not exist: the score box and the layout are brought up to date
    // regardless.
    void RemoveLine(u32 k) {
        const FrHandle frame = Frame();
        if (const FrHandle line = FrFrameGetChild(frame, k))
            FrFrameDestroy(line);
        if (!FrFrameIsValid(frame))
            return;
        UpdateScore();
        FrFrameUpdateLayout(frame);
    }

    void SetLine(u32 k, const TextWord* description, u32 start, u32 mode, u32 flags, u32 id) {
        const FrHandle frame = Frame();
        // The text may live in a buffer the next encoding reuses.
        std::vector<TextWord> copy;
        // The length excludes the terminator, hence the one added. A null description leaves the
        // copy empty, and the record then carries null.
        if (description)
            copy.assign(description, description + TextCodedLen(description) + 1);
        // An existing line is replaced, not updated, so neither its clock nor its button states
        // carry over.
        RemoveLine(k);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle line = FrFrameCreate(frame, kLineStyle, k, GmMissionStatusLineProc, 0, nullptr);
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(line))
            return;
        // The record points into `copy`, which lives until this method returns; the line uses it
        // within the send.
        const GmMissionStatusLineRecord r{start, flags | GM_LINE_FRAMED, copy.empty() ? nullptr : copy.data(), mode, id};
        FrFrameSend(line, GM_STATUS_MSG_SET, FrParam(&r), 0);
        if (!FrFrameIsValid(frame))
            return;
        UpdateScore();
        FrFrameUpdateLayout(frame);
    }

    void PartyLine(bool show) {
        const GmMissionNeighbours& n = N();
        // While this flag is set the party line is neither shown nor removed from here; the
        // countdown and party state events still manage it.
        if (n.partyFlag7())
            return;
        u32 player = 0;
        // The player is looked up only when the line is to be shown. A party without a first
        // player is logged and treated as a request to hide.
        if (show && !n.firstPartyPlayer(&player)) {
            LogPrintfA(2, "GmMissionStatus: the own party has no first player; no party line");
            show = false;
        }
        if (!show) {
            RemoveLine(GM_STATUS_PARTY_LINE);
            return;
        }
        const TextWord* name = n.playerName(player);
        std::vector<TextWord> kept;
        const TextWord* source = Readable(name, "player name");
        if (!source)
            source = TextEncodeId(kNoName);
        // Copied because the encoding below takes the name as an argument and may reuse the buffer
        // it lies in. An unreadable name has been replaced by the stock text by now, so there is
        // something to copy in either case.
        kept.assign(source, source + TextCodedLen(source) + 1);
        SetLine(GM_STATUS_PARTY_LINE, TextEncodeIdArgs(GM_STATUS_PARTY_TEXT, {TextArgCoded(10, kept.data())}), 0,
                GM_LINE_NO_TIME, 0, 0);
    }
};

}  // namespace

const GmMissionNeighbours* GmMissionDefaultNeighbours() {
    return &s_defaults;
}
void GmMissionSetNeighbours(const GmMissionNeighbours* n) {
    // Null restores the defaults.
    s_n = n ? n : &s_defaults;
}
const GmMissionNeighbours& GmMissionN() {
    return *s_n;
}

u32 GmMissionStatusProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return GmMeasuredProc<Panel>(msg, wparam, lparam);
}

u32 GmMissionStatusLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Line::Measure runs after the controller has handled the message, so the size from Arrange is
    // the one that stands.
    return GmMeasuredProc<Line>(msg, wparam, lparam);
}

u32 GmMissionStatusLineMarginsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The skin of an unframed line: it answers only for the margins and passes everything else on,
    // so it can be pushed and popped without touching the line's own behaviour.
    if (msg->id == FR_MSG_MARGINS) {
        if (lparam)
            *reinterpret_cast<FrRect*>(lparam) = FrRect{7, 9, 7, 9};
        return 0;
    }
    return CtlPassOn(msg, wparam, lparam);
}
