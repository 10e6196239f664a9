/*
 * Takes observer, morale and score messages through the handlers that ChCliObserverApplyOps
 * installs, keeps their state in the character context and announces changes as broadcasts.
 * Setting a focus runs ObserverRefresh, which ranks the teams, broadcasts the order and arms the
 * timer; OnTimer then runs it again for as long as the focus has a position. Score words pile up
 * in scoreData over one or more messages until a reset or append message consumes them, so the
 * words must arrive first. The morale and weight tables stay sorted by their key because the
 * lookups are binary searches.
 */
#include "Client/Char/ChCliObserver.h"

#include <algorithm>
#include <bit>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliSeam.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgWorld.h"

namespace {

constexpr u32 kWeightChunk = 32;
constexpr u32 kSeriesChunk = 16;
constexpr u32 kSampleChunk = 21;
// An agent that is not a player needs at least one of these flags to add weight to its team.
constexpr u32 kCountedFlags = CH_AGENT_COUNTED | CH_AGENT_NPC_FLAG_20 | CH_AGENT_LISTED_NPC;
// Squared distances, so WeightOf needs no square root: 1250 x 1250 = 1562500.
constexpr float kNear2 = 1562500.0f;  // 1250 units
constexpr float kMid2 = 4000000.0f;   // 2000 units

TArray<ChCliMorale>& Morale() {
    return ChCliContextGet()->morale;
}

ChCliObserver& Observer() {
    return ChCliContextGet()->observer;
}

ChCliScore& Score() {
    return ChCliContextGet()->score;
}

bool HasAgentWorld() {
    return PropGetSlot(AG_PROP_SLOT) != nullptr;
}

// Binary search, so the table must be in team order. *at receives the first row whose team is not
// below the one sought, which is also where a missing team has to be inserted.
ObserverTeamWeight* FindWeight(TArray<ObserverTeamWeight>& t, u32 team, u32* at) {
    u32 lo = 0, hi = t.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (t[mid].team < team)
            lo = mid + 1;
        else
            hi = mid;
    }
    *at = lo;
    return lo < t.Count() && t[lo].team == team ? &t[lo] : nullptr;
}

// The agent goes first, but only while it is active. The focus setters clear the other field, so
// an agent focus that has gone inactive finds no marker either and gives no point.
bool FocusPoint(const ChCliObserver& o, float out[2]) {
    if (o.focusAgent && HasAgentWorld() && AgentIsActive(o.focusAgent)) {
        AgentGetPosition2d(o.focusAgent, out);
        return true;
    }
    if (!o.focusMarker)
        return false;
    if (!ChCliSeam().markerPosition(o.focusMarker, out)) {
        LogPrintfA(2, "ChCliObserver: focus marker %u is not in the marker table", o.focusMarker);
        return false;
    }
    return true;
}

// The focused and the selected agent count 100 each, as much as a hundred near agents. The others
// count by distance: dx 900 and dy 1200 give 2250000, past kNear2 but within kMid2, so 0.5.
float WeightOf(AgentId agent, AgentId focus, AgentId selected, const float point[2]) {
    if (agent == focus || (selected && agent == selected))
        return 100.0f;
    float p[2];
    AgentGetPosition2d(agent, p);
    const float dx = p[0] - point[0], dy = p[1] - point[1];
    const float d2 = dx * dx + dy * dy;
    return d2 <= kNear2 ? 1.0f : d2 <= kMid2 ? 0.5f : 0.25f;
}

// Brings the timer queue in line with bit 0 of timerFlags: queued for refreshDue when set, taken
// out when clear. Call it after changing either field.
void Schedule(ChCliObserver* o) {
    if (!HasAgentWorld())
        return;
    if (o->timerFlags & 1)
        AgTimerSetDue(o, o->refreshDue);
    else
        AgTimerDequeue(o);
}

// Each sample is three words, so two teams with 4 samples need exactly 24. The product is taken in
// 64 bits because the sample count comes from the message and could wrap a 32-bit one.
bool CheckWords(u64 teams, u64 samples, u32 wordCount, const char* what, u32 value) {
    if (u64(wordCount) == 3 * teams * samples)
        return true;
    LogPrintfA(2, "ChCliScore: %s %u with %u words for %u teams; dropped", what, value, wordCount, u32(teams));
    return false;
}

// The series are indexed by team number, so growing to team 5 also creates empty series for the
// missing teams below it; ScoreNextTeam skips those.
TArray<ScoreSample>* GrowSeries(ChCliScore& s, u32 team) {
    if (team >= s.series.Count()) {
        const u32 old = s.series.Count();
        s.series.SetCount(team + 1);
        for (u32 i = old; i < s.series.Count(); ++i)
            s.series[i].SetChunk(kSampleChunk);
    }
    return s.series.Elem(team);
}

}  // namespace

ChCliObserver::ChCliObserver() {
    weights.SetChunk(kWeightChunk);
}

ChCliObserver::~ChCliObserver() {
    // The queue refers to this object and must not keep it once it is gone.
    AgTimerDequeue(this);
}

void ChCliObserver::OnTimer() {
    const u32 t = AgWorldGetTime();
    if ((timerFlags & 1) && refreshDue == t) {
        // Cleared before the refresh, which sets it again only when it reaches its end. A refresh
        // without a focus point thus leaves it clear, and Schedule below ends the cycle.
        timerFlags &= ~1u;
        ObserverRefresh();
    }
    Schedule(this);
}

void MoraleSet(u32 agent, u32 value) {
    TArray<ChCliMorale>& t = Morale();
    // The stride of 2 is the size of ChCliMorale in words, with the agent as the first word.
    const u32 at = t.Count() ? ChCliLowerBound(&t.Ptr()->agent, 2, t.Count(), agent) : 0;
    if (at >= t.Count() || t[at].agent != agent) {
        t.Add();
        // Opens the gap at the sorted place. The count already includes the new row, so one less
        // than the rest is moved.
        t.Move(at + 1, at, t.Count() - 1 - at);
    }
    t[at] = {agent, value};
    const u32 payload[2] = {agent, value};
    ChCliSeam().broadcast(CH_MORALE_EVENT, reinterpret_cast<uintptr_t>(payload));
}

u32 MoraleGet(u32 agent) {
    // A stored 0 and a missing agent look the same to the caller.
    const TArray<ChCliMorale>& t = Morale();
    const u32 at = t.Count() ? ChCliLowerBound(&t.Ptr()->agent, 2, t.Count(), agent) : 0;
    return at < t.Count() && t[at].agent == agent ? t[at].value : 0;
}

void MoraleClear() {
    Morale().Free();
}

void ObserverFocusAgent(u32 agent) {
    ChCliObserver& o = Observer();
    // At most one of the two focus fields is nonzero, and both are set before the refresh, which
    // reads them.
    o.focusAgent = agent;
    o.focusMarker = 0;
    ChCliSeam().setFocusAgent(agent);
    ObserverRefresh();
}

void ObserverFocusMarker(u32 marker) {
    ChCliObserver& o = Observer();
    o.focusAgent = 0;
    o.focusMarker = marker;
    ChCliSeam().setFocusMarker(marker);
    ObserverRefresh();
}

void ObserverReset() {
    ChCliObserver& o = Observer();
    o.weights.Free();
    // The queue is left alone here: an entry that still fires finds bit 0 clear, and OnTimer takes
    // it out.
    o.timerFlags = 0;
    o.refreshDue = 0;
    o.focusAgent = 0;
    o.focusMarker = 0;
}

void ObserverRefresh() {
    ChCliContext* c = ChCliContextGet();
    ChCliObserver& o = c->observer;
    o.weights.Truncate(0);
    if (!HasAgentWorld())
        return;
    for (const ChCliPlayerRecord& p : c->players) {
        if (!p.agent || !AgentIsActive(p.agent))
            continue;
        // Only teams with an active player get a row. Agents of other teams find none below and
        // add nothing.
        const u32 team = AgentGetCreateWord(p.agent);
        u32 at = 0;
        if (team && !FindWeight(o.weights, team, &at)) {
            o.weights.Add();
            o.weights.Move(at + 1, at, o.weights.Count() - 1 - at);
            o.weights[at] = {0.0f, team};
        }
    }
    float point[2];
    if (!FocusPoint(o, point))
        return;
    const AgentId selected = ChCliSeam().selectedAgent();
    for (const ChCliAgentLink* l : c->characterAgents) {
        const ChCliAgent* a = l->agent;
        const bool player = (a->characterId & CH_CLI_ID_KIND_MASK) == CH_CLI_ID_PLAYER;
        if ((!player && !(a->agentFlags & kCountedFlags)) || !AgentIsActive(a->agent))
            continue;
        u32 at = 0;
        if (ObserverTeamWeight* w = FindWeight(o.weights, AgentGetCreateWord(a->agent), &at))
            w->weight += WeightOf(a->agent, o.focusAgent, selected, point);
    }
    // The rows are in team order here, so a stable sort keeps teams of equal weight in that order
    // instead of swapping them from one refresh to the next.
    std::stable_sort(o.weights.begin(), o.weights.end(),
                     [](const ObserverTeamWeight& a, const ObserverTeamWeight& b) { return a.weight > b.weight; });
    // The event points to this copy, so neither the sort below nor a refresh started by a listener
    // changes the order being announced.
    TArray<u32> teams(o.weights.Count());
    for (u32 i = 0; i < o.weights.Count(); ++i)
        teams[i] = o.weights[i].team;
    // FindWeight and the readers between refreshes rely on team order.
    std::sort(o.weights.begin(), o.weights.end(),
              [](const ObserverTeamWeight& a, const ObserverTeamWeight& b) { return a.team < b.team; });
    const ObserverRanking ranking = {teams.Count(), teams.Ptr()};
    ChCliSeam().broadcast(CH_OBSERVER_EVENT, reinterpret_cast<uintptr_t>(&ranking));
    // The listeners may have moved the focus, which refreshed already.
    ChCliObserver& after = ChCliContextGet()->observer;
    after.timerFlags |= 1;
    const u32 due = AgWorldGetTime() + CH_OBSERVER_REFRESH_MS;
    // A sum that wraps to exactly 0 becomes 1, so an armed refresh never carries the 0 that stands
    // in a reset refreshDue.
    after.refreshDue = due ? due : 1;
    Schedule(&after);
}

void ScoreReset(u32 sampleCount, u32 teamMask, u32 wordCount, const u32* words) {
    if (!CheckWords(std::popcount(teamMask), sampleCount, wordCount, "reset to", sampleCount))
        return;
    ASSERT(wordCount == 0 || words);
    ChCliScore& s = Score();
    s.series.Free();
    s.series.SetChunk(kSeriesChunk);
    // The words run by rising team number, then by sample, then by value. With mask 0b101 and two
    // samples, words 0-5 go to team 0 and words 6-11 to team 2.
    u32 next = 0;
    for (u32 team = 0; team < CH_SCORE_TEAMS; ++team) {
        if (!(teamMask >> team & 1))
            continue;
        TArray<ScoreSample>* series = GrowSeries(s, team);
        series->SetCount(sampleCount);
        for (ScoreSample& sample : *series)
            for (u32& v : sample.values)
                v = words[next++];
    }
    s.sampleCount = sampleCount;
}

void ScoreAppend(u32 sampleIndex, u32 teamMask, u32 wordCount, const u32* words) {
    ChCliScore& s = Score();
    if (sampleIndex != s.sampleCount) {
        LogPrintfA(2, "ChCliScore: sample %u appended to %u samples; dropped", sampleIndex, s.sampleCount);
        return;
    }
    if (!CheckWords(std::popcount(teamMask), 1, wordCount, "sample", sampleIndex))
        return;
    ASSERT(wordCount == 0 || words);
    s.series.SetChunk(kSeriesChunk);
    u32 next = 0;
    for (u32 team = 0; team < CH_SCORE_TEAMS; ++team) {
        if (!(teamMask >> team & 1))
            continue;
        TArray<ScoreSample>* series = GrowSeries(s, team);
        // A team that was absent from earlier samples gets zeros for them, so an index means the
        // same moment in every series. A team first seen at index 3 gets zeros at 0-2 and its
        // words at 3.
        for (u32 i = series->Count(); i <= sampleIndex; ++i)
            *series->Add() = {};
        for (u32& v : (*series)[sampleIndex].values)
            v = words[next++];
    }
    ++s.sampleCount;
}

u32 ScoreNextTeam(u32* cursor) {
    ASSERT(cursor);
    const ChCliScore& s = Score();
    // Team 0 and the end both return 0; the caller tells them apart by whether the cursor moved.
    // Start with a cursor of 0.
    for (u32 team = *cursor; team < s.series.Count(); ++team) {
        if (s.series[team].Count()) {
            *cursor = team + 1;
            return team;
        }
    }
    return 0;
}

void ScoreGetColumn(u32 team, u32 column, TArray<u32>* out) {
    ASSERT(out && column < 3);
    const ChCliScore& s = Score();
    // An unknown team appends nothing, and what *out already holds stays.
    if (team >= s.series.Count())
        return;
    for (const ScoreSample& sample : s.series[team])
        out->Push(sample.values[column]);
}

u32 ScoreGetSampleCount() {
    return Score().sampleCount;
}

namespace {

void OnFocusAgent(u32 agent, u32 flag) {
    ObserverFocusAgent(agent);
    if (flag)
        ChCliSeam().selectAgent(agent);
}

void OnFocusMarker(u32 marker, u32) {
    ObserverFocusMarker(marker);
    ChCliSeam().selectAgent(0);
}

void OnScoreWords(u32 count, const u32* words) {
    TArray<u32>& data = ChCliContextGet()->scoreData;
    // The sum is 64-bit so that a huge count cannot wrap below the limit. A message that would
    // pass it is dropped whole, not cut.
    if (u64(data.Count()) + count > CH_SCORE_WORDS_MAX) {
        LogPrintfA(2, "ChCliScore: score words beyond %u dropped", CH_SCORE_WORDS_MAX);
        return;
    }
    for (u32 i = 0; i < count; ++i)
        data.Push(words[i]);
}

void OnScoreReset(u32 sampleCount, u32 teamMask) {
    TArray<u32>& data = ChCliContextGet()->scoreData;
    ScoreReset(sampleCount, teamMask, data.Count(), data.Ptr());
    ChCliSeam().broadcast(CH_SCORE_EVENT_RESET, 0);
    // Emptied whether or not ScoreReset accepted the words, so a refused batch cannot mix with the
    // next one.
    ChCliContextGet()->scoreData.Free();
}

void OnScoreAppend(u32 sampleIndex, u32 teamMask) {
    TArray<u32>& data = ChCliContextGet()->scoreData;
    ScoreAppend(sampleIndex, teamMask, data.Count(), data.Ptr());
    const u32 count = ScoreGetSampleCount();
    ChCliSeam().broadcast(CH_SCORE_EVENT_APPENDED, reinterpret_cast<uintptr_t>(&count));
    ChCliContextGet()->scoreData.Truncate(0);
}

}  // namespace

void ChCliObserverApplyOps(ChCliMsgOps* ops) {
    ASSERT(ops);
    ops->moraleSet = MoraleSet;
    ops->observerFocusAgent = OnFocusAgent;
    ops->observerFocusMarker = OnFocusMarker;
    ops->scoreWords = OnScoreWords;
    ops->scoreReset = OnScoreReset;
    ops->scoreAppend = OnScoreAppend;
}
