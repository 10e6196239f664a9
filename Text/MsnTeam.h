#pragma once
// The team table of a match (by index and by owner key, with optional score
// records), the score entries that may run a timer, and the test for maps
// whose chat goes by team.
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Text/TextCoded.h"

// Indices come from server messages; no match comes near these.
constexpr u32 MSN_TEAM_MAX_INDEX = 1024;
constexpr u32 MSN_SCORE_MAX_INDEX = 1024;

// Buffer sizes in UTF-16 units, terminator included.
constexpr u32 MSN_TEAM_NAME_CHARS = 20;
constexpr u32 MSN_SCORE_A_CHARS = 20;
constexpr u32 MSN_SCORE_B_BYTES = 28;
constexpr u32 MSN_SCORE_B_TEXT_CHARS = 32;
constexpr u32 MSN_SCORE_B_TAG_CHARS = 5;

enum : u32 {
    MSN_TEAM_HAS_SCORE_A = 0x1,
    MSN_TEAM_HAS_SCORE_B = 0x2,
};

struct MsnTeamScoreA {
    u32 value1, value2;
    char16_t text[MSN_SCORE_A_CHARS];
};

struct MsnTeamScoreB {
    u32 value1, value2;
    u8 data[MSN_SCORE_B_BYTES];
    char16_t text[MSN_SCORE_B_TEXT_CHARS];
    char16_t tag[MSN_SCORE_B_TAG_CHARS];
};

struct MsnTeamEntry {
    u32 key;
    u32 index;
    u32 flags;
    u32 ref1, ref2;
    char16_t name[MSN_TEAM_NAME_CHARS];
    MsnTeamScoreA* scoreA;
    MsnTeamScoreB* scoreB;
    HashNode node;
};

struct MsnTeam {
    TArray<MsnTeamEntry*> byIndex;
    THash<MsnTeamEntry> byKey;
    u32 count;
};

constexpr u32 MSN_TEAM_DEFAULT_REF2 = 7;

void MsnTeamInit(MsnTeam* table);
void MsnTeamDestroy(MsnTeam* table);
void MsnTeamClear(MsnTeam* table);
// Null (logged) for an index beyond MSN_TEAM_MAX_INDEX; the slot must be empty.
MsnTeamEntry* MsnTeamAdd(MsnTeam* table, u32 index, u32 key, u32 flags, u32 ref1, u32 ref2,
                         const char16_t* name);
MsnTeamEntry* MsnTeamGet(const MsnTeam* table, u32 index);
MsnTeamEntry* MsnTeamFind(const MsnTeam* table, u32 key, u32 skip);
void MsnTeamSetScoreA(MsnTeam* table, u32 index, u32 value1, u32 value2, const char16_t* text);
void MsnTeamSetScoreB(MsnTeam* table, u32 index, u32 value1, u32 value2, const u8* data,
                      const char16_t* text, const char16_t* tag);

// `region` is the current server region of the login layer.
int MsnTeamTest(i32 region, u32 instanceType, u32 mapType, u32 mapFlags);

// A tournament's kind as text: chosen by `kind`, with the two numbers as
// number arguments 1 and 2 (per-thread buffer).
const TextWord* MissionTourKindText(u32 kind, u32 number1, u32 number2);

enum : u32 {
    MSN_SCORE_TIMED = 0x2,
    MSN_SCORE_RUNNING = 0x8,
};

struct MsnScoreEntry {
    u32 flags;
    u32 limit;  // milliseconds, 0 = none
    char16_t* text1;
    u32 value;
    char16_t* text2;
    u32 values[3];
    u32 time;  // start time while running, else the elapsed time
};

using MsnScoreArray = TArray<MsnScoreEntry*>;

// Copies the entry and its texts; false (logged) for an index beyond
// MSN_SCORE_MAX_INDEX.
bool MsnScoreSet(MsnScoreArray* array, u32 index, const MsnScoreEntry& entry);
void MsnScoreRemove(MsnScoreArray* array, u32 index);
void MsnScoreFreeAll(MsnScoreArray* array);
u32 MsnScoreRemaining(const MsnScoreArray* array, u32 index);
void MsnScoreResume(MsnScoreArray* array, u32 index, u32* elapsed);
void MsnScorePause(MsnScoreArray* array, u32 index, u32 elapsed);
