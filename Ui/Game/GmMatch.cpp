// The match introduction: one panel per team on a circle around the view's
// centre, best ranks first; each fades in after its delay, stays ten
// seconds and fades out, and the overlay goes with its last panel.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Pregame/UiApi.h"

namespace {

// Introduces the teams of a match with an overlay and one panel for each team found. The overlay
// sorts the teams by rank, creates a panel with the team key as its frame id and a start delay as
// its parameter, and places the panels on a circle. A panel looks its team up again by that id,
// builds its texts and doll, and then runs on two timers, one for fading in and one for fading
// out. The overlay listens for destroyed panels to know when to close. Team data come through
// GmMissionN().
constexpr u32 kAllButtons = ~0u;
constexpr u32 kPanelStyle = 0x100, kNameStyle = 0x100, kKindStyle = 0x20100, kRankStyle = 0x100, kDollStyle = 0x3D00;
constexpr u32 kNameFont = 8, kKindFont = 7, kRankFont = 0;
constexpr float kDelay = 2.0f, kDelayStep = 0.2f;
constexpr float kFadeIn = 1.0f, kShown = 10.0f, kFadeOut = 0.5f;
constexpr float kPanelWidth = 300, kDoll = 96, kTextLeft = 100, kTextGap = 4;
constexpr i32 kDollTurn = -129;
constexpr u32 kDollColour = 66, kDollEmblem = 73, kDollColourNumber = 74;
constexpr u32 kRankText = 531, kLadderRankText = 61746, kLadderMap = 16;
constexpr u32 kRankNumber = 4, kNoRank = 537, kNoRating = 1000;
constexpr u32 kNoName = 3;

// More teams get a wider circle so that the panels have room: 100 for up to two, 200 for up to
// four, 240 beyond.
float Radius(size_t teams) {
    return teams <= 2 ? 100.0f : teams <= 4 ? 200.0f : 240.0f;
}

// ---------------------------------------------------------------- overlay

class Match : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, kAllButtons);
        const auto* given = reinterpret_cast<const TArray<u32>*>(*reinterpret_cast<const FrParam*>(wparam));
        TArray<u32> listed;
        // Without a given list the known team keys are used. The local array is declared outside
        // this block because the loop below reads it through the pointer.
        if (!given) {
            GmMissionN().teamKeys(&listed);
            given = &listed;
        }
        // Team keys come from the server: one without a team has no panel.
        std::vector<std::pair<u32, u32>> teams;
        for (u32 key : *given) {
            u32 team = 0;
            if (!GmMissionN().findTeam(key, &team)) {
                LogPrintfA(2, "GmMatch: team key %u has no team; no panel", key);
                continue;
            }
            const u32 rank = GmMissionN().teamRank(team);
            // Rank 0 means unranked and is replaced by the largest value, so that such teams sort
            // behind the ranked ones.
            teams.emplace_back(rank ? rank : 0xFFFFFFFFu, key);
        }
        // Leaving here also keeps the team count below from being a zero divisor.
        if (teams.empty()) {
            LogPrintfA(2, "GmMatch: no teams to introduce");
            return;
        }
        // The stable sort keeps teams of equal rank, and the unranked ones, in the order of their
        // keys in the list.
        std::stable_sort(teams.begin(), teams.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        m_step = 2.0f * std::numbers::pi_v<float> / float(teams.size());
        m_radius = Radius(teams.size());
        for (size_t i = 0; i < teams.size(); ++i) {
            // Two teams appear together after 2 seconds; with four the delays are 2.0, 2.2, 2.4
            // and 2.6, best rank first.
            const float delay = teams.size() > 2 ? kDelay + kDelayStep * float(i) : kDelay;
            // The delay is passed as the address of a loop variable, so the panel must read it
            // while it is being created and keep no pointer to it.
            FrFrameCreate(frame, kPanelStyle, teams[i].second, GmMatchTeamProc, FrParam(&delay), nullptr);
            if (!FrFrameIsValid(frame))
                return;
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float W = r->clientWidth, H = r->clientHeight;
        float angle = 0;
        for (FrHandle c = FrFrameGetRelative(frame, 1, 0); c; c = FrFrameGetRelative(frame, 5, c)) {
            FrSize s{};
            FrFrameMeasure(&s, c, FrSize{W, H});
            // Angle 0 is straight up and the angle grows clockwise, with y growing upwards. In a
            // view of 800 by 600 with two teams, the panel centres are at (400, 400) and (400,
            // 200). Half the panel's size is then taken off to get its corner.
            const float x = W / 2 + m_radius * std::sin(angle), y = H / 2 + m_radius * std::cos(angle);
            FrFrameSetRect(c, FrPoint{x - s.width / 2, y - s.height / 2}, s);
            angle += m_step;
        }
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        // Both lookups giving the same child means that no second panel remains; two empty results
        // count as well. The fade of zero length then closes the overlay.
        if (n->code == FR_NOTIFY_DESTROYED && FrFrameGetRelative(frame, 1, 0) == FrFrameGetRelative(frame, 3, 0))
            FrFrameFade(frame, 1, 0.0f, 0.0f, 0.0f);
    }

private:
    float m_step = 0, m_radius = 0;
};

// ---------------------------------------------------------------- team panel

class Team : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, kAllButtons);
        // The panel is invisible from the start, so its parts can be built at once and wait for
        // timer 0.
        FrFrameSetAlpha(frame, 0.0f);
        const auto* delay = reinterpret_cast<const float*>(*reinterpret_cast<const FrParam*>(wparam));
        const GmMissionNeighbours& n = GmMissionN();
        u32 team = 0;
        // The overlay has checked the key already, but the panel needs the team itself and does
        // not rely on that earlier result.
        if (!delay || !n.findTeam(FrFrameGetId(frame), &team)) {
            LogPrintfA(2, "GmMatch: panel %u without a delay or a team; closed", FrFrameGetId(frame));
            FrFrameFade(frame, 1, 0.0f, 0.0f, 0.0f);
            return;
        }
        const TextWord* name = n.teamName(team);
        if (!name || !TextIsValidCoded(name))
            name = TextEncodeId(kNoName);
        // Each call returns false when the panel has gone, and the chain then stops before the
        // next text is made. A text that could not be created does not stop it.
        if (!Text(GM_MATCH_NAME, kNameStyle, kNameFont, name) ||
            !Text(GM_MATCH_KIND, kKindStyle, kKindFont, TextEncodeId(UiRegionNameTextId(i32(n.teamKind(team))))) ||
            !Text(GM_MATCH_RANK, kRankStyle, kRankFont, RankText(team)))
            return;
        const FrHandle doll = FrFrameCreate(frame, kDollStyle, GM_MATCH_DOLL, GmDollProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // The doll is optional: without it the panel still shows its texts and runs its timers.
        if (FrFrameIsValid(doll)) {
            FrFramePushProc(doll, UiCtlBackgroundProc, 1);
            FrFrameSetMouseMask(doll, 0, kAllButtons);
            FrFrameSetRect(doll, FrPoint{0, 0}, FrSize{kDoll, kDoll});
            Dress(doll, team);
        }
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSubscribe(frame, FR_MSG_TICK);
        // Started last, once the children are in place, so the fade-in finds a complete panel.
        FrFrameSetTimer(frame, 0, *delay);
    }

    // Each timer is killed in its own case, so its step runs once. The ten seconds count from the
    // start of the fade-in: with a delay of 2 the panel is fully visible at 3, starts to fade out
    // at 12 and is gone at 12.5.
    void OnTimer(FrParam wparam) override {
        const FrHandle frame = Frame();
        switch (reinterpret_cast<const FrTimerMessage*>(wparam)->id) {
        case 0:
            FrFrameKillTimer(frame, 0);
            FrFrameFade(frame, 0, 0.0f, 1.0f, kFadeIn);
            FrFrameSetTimer(frame, 1, kShown);
            break;
        case 1:
            FrFrameKillTimer(frame, 1);
            FrFrameFade(frame, 1, 1.0f, 0.0f, kFadeOut);
            break;
        default:
            break;
        }
    }

    // The emblem is a model: it takes the panel's opacity on every frame.
    void OnTick(FrParam) override {
        const FrHandle frame = Frame();
        if (const FrHandle doll = FrFrameGetChild(frame, GM_MATCH_DOLL)) {
            const float alpha = FrFrameGetAlpha(frame);
            FrFrameSend(doll, GM_DOLL_OPACITY, FrParam(&alpha), 0);
        }
    }

    // Upwards from the doll's bottom: the name, then the kind and the rank,
    // each on the one before.
    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        // Texts get the width right of the doll: 300 - 100 leaves 200 in a panel of the measured
        // size.
        const FrSize room{r->clientWidth - kTextLeft, 0};
        float y = 0;
        for (u32 id : {GM_MATCH_NAME, GM_MATCH_KIND, GM_MATCH_RANK}) {
            const FrHandle t = FrFrameGetChild(frame, id);
            if (!t)
                continue;
            FrSize s{};
            FrFrameMeasure(&s, t, room);
            // A long name is cut to two lines so that it does not push the others up. At a font
            // height of 16, a name of 48 gets 32 and the kind starts at 36. A missing text takes
            // no space and adds no gap.
            if (id == GM_MATCH_NAME)
                s.height = std::min(s.height, 2 * FrFrameGetFontHeight(t));
            FrFrameSetRect(t, FrPoint{kTextLeft, y}, s);
            y += s.height + kTextGap;
        }
    }

private:
    // The result tells whether the panel still exists, not whether the text was made. The panel is
    // tested again at the end because setting font and text also comes between.
    bool Text(u32 id, u32 style, u32 font, const TextWord* text) {
        const FrHandle frame = Frame();
        const FrHandle t = FrFrameCreate(frame, style, id, CtlTextProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return false;
        if (FrFrameIsValid(t)) {
            FrFrameSetFont(t, font);
            CtlTextSetText(t, text);
        }
        return FrFrameIsValid(frame);
    }

    static const TextWord* RankText(u32 team) {
        const GmMissionNeighbours& n = GmMissionN();
        const u32 rank = n.teamRank(team), rating = n.teamRating(team);
        std::vector<TextWord> place;
        const TextWord* p = rank ? TextEncodeIdArgs(kRankNumber, {TextArgNum(1, rank)}) : TextEncodeId(kNoRank);
        // The encoded place is copied with its terminator, hence the + 1, so the outer encoding
        // does not depend on how long the first result stays valid.
        place.assign(p, p + TextCodedLen(p) + 1);
        // An unrated team is shown with rating 1000, and an unranked one with a text in place of
        // the number.
        return TextEncodeIdArgs(n.mapField12() == kLadderMap ? kLadderRankText : kRankText,
                                {TextArgCoded(10, place.data()), TextArgNum(1, rating ? rating : kNoRating)});
    }

    static void Dress(FrHandle doll, u32 team) {
        const GmMissionNeighbours& n = GmMissionN();
        FrFrameSend(doll, GM_DOLL_HIDDEN_PARTS, FrParam(kDollTurn), 0);
        // Colour number 0 is no colour: the table has no entry for it.
        const u32 number = n.teamValue(team);
        if (number)
            FrFrameSend(doll, kDollColour, n.teamColour(number), 1);
        else
            LogPrintfA(1, "GmMatch: team %u has no colour", team);
        FrFrameSend(doll, kDollEmblem, FrParam(n.teamEmblem(team)), 0);
        if (number)
            FrFrameSend(doll, kDollColourNumber, number, 0);
        FrFrameSend(doll, GM_DOLL_PRESET, 1, 1);
        const float clear = 0.0f;
        // Until the first tick passes on the panel's opacity, the doll must be hidden by itself,
        // or it would show while the panel is still invisible.
        FrFrameSend(doll, GM_DOLL_OPACITY, FrParam(&clear), 0);
    }
};

}  // namespace

u32 GmMatchProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    default:
        return UiCtlInstanceProc<Match>(msg, wparam, lparam);
    }
}

u32 GmMatchTeamProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        // The panel is built over the tooltip class, while the overlay names no base.
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlTipProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_MEASURE:
        // The size is fixed and the message goes no further, so long texts cannot enlarge a panel;
        // the overlay gets this size when it measures its children.
        if (wparam)
            *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{kPanelWidth, kDoll};
        return 0;
    default:
        return UiCtlInstanceProc<Team>(msg, wparam, lparam);
    }
}
