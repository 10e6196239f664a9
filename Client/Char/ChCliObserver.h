#pragma once
// Morale values per agent; observer mode, which every 5 seconds ranks the
// teams by how much of their activity lies near the agent or map marker the
// camera follows; and the score history of a competitive map, one series
// of three-value samples per team.
//
// Server data: score words that do not match the team mask and sample
// count, or a sample index other than the count, are logged and dropped
// without touching the series.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Agent/AgTimer.h"

struct ChCliMsgOps;

constexpr u32 CH_MORALE_EVENT = 0x10000047;         // {agent, value}
constexpr u32 CH_OBSERVER_EVENT = 0x1000010b;       // ObserverRanking*
constexpr u32 CH_SCORE_EVENT_RESET = 0x10000157;    // no payload
constexpr u32 CH_SCORE_EVENT_APPENDED = 0x10000158; // {sample count}
constexpr u32 CH_OBSERVER_REFRESH_MS = 5000;
constexpr u32 CH_SCORE_TEAMS = 32;
// Score words collected from 192 until 194 or 195: room for a reset of
// every team with 1024 samples; words beyond are dropped.
constexpr u32 CH_SCORE_WORDS_MAX = 3 * CH_SCORE_TEAMS * 1024;

struct ChCliMorale {
    u32 agent;
    u32 value;  // signed as sent
};

struct ObserverTeamWeight {
    float weight;
    u32 team;  // the agents' creation word
};

struct ObserverRanking {
    u32 count;
    const u32* teams;  // best first
};

class ChCliObserver final : public AgTimerEntry {
public:
    ChCliObserver();
    ~ChCliObserver() override;
    void OnTimer() override;

    TArray<ObserverTeamWeight> weights;  // by team word between refreshes
    u32 timerFlags = 0;                  // bit 0: a refresh is scheduled
    u32 refreshDue = 0;
    u32 focusAgent = 0;
    u32 focusMarker = 0;
};

struct ScoreSample {
    u32 values[3];
};

struct ChCliScore {
    TArray<TArray<ScoreSample>> series;  // by team number
    u32 sampleCount = 0;
};

// Morale (157).
void MoraleSet(u32 agent, u32 value);
u32 MoraleGet(u32 agent);  // 0 for an agent never reported
void MoraleClear();

// Observer (173, 174). The handlers of the messages also select the agent
// (173 with its flag) or clear the selection (174).
void ObserverFocusAgent(u32 agent);
void ObserverFocusMarker(u32 marker);
void ObserverReset();
void ObserverRefresh();

// Scores (194, 195), with the words collected from 192.
void ScoreReset(u32 sampleCount, u32 teamMask, u32 wordCount, const u32* words);
void ScoreAppend(u32 sampleIndex, u32 teamMask, u32 wordCount, const u32* words);
// The next team at or after *cursor with samples, the cursor moved past
// it; at the end 0 with the cursor left where it was.
u32 ScoreNextTeam(u32* cursor);
// Appends the column (0-2) of every sample of the team.
void ScoreGetColumn(u32 team, u32 column, TArray<u32>* out);
u32 ScoreGetSampleCount();

// Puts the operations of messages 157, 173, 174, 192, 194 and 195 into a
// handler table.
void ChCliObserverApplyOps(ChCliMsgOps* ops);
