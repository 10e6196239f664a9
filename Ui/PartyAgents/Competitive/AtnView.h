#pragma once
// The tournament window's view page: the chosen tournament's title and
// details, its rounds, the view-mode menu, and the parties of the shown
// round in collapsible categories, opponents side by side when paired.
#include <vector>

#include "Base/rtl/Types.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/PartyAgents/Competitive/AtnMain.h"

// View page: children and texts.
enum : u32 {
    ATN_VIEW_DETAIL = 0,
    ATN_VIEW_BACK = 1,
    ATN_VIEW_CLOSE = 2,
    ATN_VIEW_TITLE = 3,
    ATN_VIEW_ROUNDS = 4,
    ATN_VIEW_MODES = 5,
    ATN_VIEW_PARTIES = 6,
    ATN_TEXT_BACK = 27,
    ATN_TEXT_CLOSE = 40,
    ATN_TEXT_ROUND_BEFORE = 63454,
    ATN_TEXT_ROUND = 63059,
    ATN_TEXT_ROUND_OWN = 63060,
    ATN_TEXT_MODE_PAIRED = 64051,
    ATN_TEXT_MODE_PAIRED_TIP = 64052,
    ATN_TEXT_MODE_LISTED = 64053,
    ATN_TEXT_MODE_LISTED_TIP = 64054,
    ATN_TEXT_TITLE_WAITING = 59860,
    ATN_TEXT_TITLE_SIGNUP = 59858,
    ATN_TEXT_TITLE_PHASE = 73505,
};

// Party view modes (value preference 0).
enum : u32 {
    ATN_MODE_PAIRED = 0,
    ATN_MODE_LISTED = 1,
};

// Tournament status: 0 before the start (phase 1), 1 without parties,
// 3 with the party limit reached, 2 otherwise; 4 while nothing is known.
enum : u32 {
    ATN_STATUS_BEFORE = 0,
    ATN_STATUS_EMPTY = 1,
    ATN_STATUS_OPEN = 2,
    ATN_STATUS_FULL = 3,
    ATN_STATUS_NONE = 4,
};
u32 AtnTournamentStatus(const AtnRecord& r);
// A round's line in the drop list: 63454 before the start, else 63059, or
// 63060 for the player's own round.
const TextWord* AtnRoundText(u32 status, u32 round, u32 own);

// The enumerated values of value preference 0, for the preference system.
struct AtnPrefPair {
    u32 value, code;
};
const AtnPrefPair* AtnPartyModePrefValues(u32* count);

// A party record as the view reads it: name, tag (empty when its first
// character is 0), the opponent's index (-1 none), two blocks of six
// statistics, rank (0 none), group flag (0 group 2), number (0 none), state.
struct AtnParty {
    char16_t name[MSCLI_PARTY_NAME_UNITS];  // terminated
    char16_t tag[MSCLI_PARTY_TAG_UNITS];
    i32 opponent;
    u32 s[6], t[6];
    u32 rank, group, number, state;
};
AtnParty AtnPartyFrom(const MsCliMatchParty& p);

// Categories of the list: 0 without header, 1 group 1, 2 every party.
enum : u32 {
    ATN_CATEGORY_ALL_PLAIN = 0,
    ATN_CATEGORY_GROUP = 1,
    ATN_CATEGORY_ALL = 2,
    ATN_CATEGORY_NONE = 3,
};
// Bands: 0 and 1 one pair, 2 and 3 the next, 4 a single party.
constexpr u32 ATN_BAND_SINGLE = 4;
constexpr u32 ATN_STATE_OUT = 5;

// What the filling needs of each party, and the rows it makes in order.
struct AtnFillParty {
    i32 opponent;
    u32 state;
    u32 group;
};
struct AtnFillRow {
    u32 category, index, band;
    bool operator==(const AtnFillRow&) const = default;
};
void AtnPartyFill(u32 status, u32 mode, const std::vector<AtnFillParty>& parties, std::vector<AtnFillRow>* out);

// Party list: children, messages.
enum : u32 {
    ATN_PLIST_VIEW = 0,
    ATN_PLIST_EMPTY = 1,
    ATN_PLIST_MSG_REFRESH = 64,
    ATN_PLIST_MSG_SET = 65,  // wparam: const u32* {tournament, round}
    ATN_PLIST_MSG_MODE = 66,
    ATN_TEXT_NO_DATA_BEFORE = 61758,
    ATN_TEXT_NO_DATA = 61759,
};

// Category: children, messages, texts.
enum : u32 {
    ATN_CAT_HEADER = 0,
    ATN_CAT_ENTRIES = 1,
    ATN_CAT_MSG_ADD = 64,    // wparam: const AtnEntryRecord*
    ATN_CAT_MSG_ADD2 = 65,   // the same
    ATN_CAT_MSG_CLEAR = 66,
    ATN_CAT_MSG_SETUP = 67,  // wparam: const u32* {category, status}
    ATN_TEXT_CAT_GROUP = 73507,
    ATN_TEXT_CAT_ALL = 73508,
    ATN_TEXT_CAT_ALL_OPEN = 73509,
};
// The flag preferences holding the collapsed state of categories 1 and 2.
constexpr u32 ATN_PREF_COLLAPSED_GROUP = 0, ATN_PREF_COLLAPSED_ALL = 1;

// Entry: the record it is sent, children, texts and colours.
struct AtnEntryRecord {
    u32 category, status, band;
    AtnParty party;
};
enum : u32 {
    ATN_ROW_NAME = 0,
    ATN_ROW_NUMBER = 1,
    ATN_ROW_SCORE = 2,
    ATN_ROW_POINTS = 3,
    ATN_ROW_STATE = 4,
    ATN_ROW_MSG_SET = 64,  // wparam: const AtnEntryRecord*
    ATN_TEXT_NAME_TAG = 2654,
    ATN_TEXT_NAME = 8,
    ATN_TEXT_RANK = 61757,
    ATN_TEXT_UNRANKED = 64873,
    ATN_TEXT_NUMBER = 4,
    ATN_TEXT_NO_NUMBER = 63455,
    ATN_TEXT_SCORE = 59857,
    ATN_TEXT_POINTS = 59855,
    ATN_TEXT_STATE_OTHER = 100267,
};
constexpr u32 ATN_ROW_COLOUR = 0xFFF0F0F0, ATN_ROW_COLOUR_GREY = 0xFFA0A0A0;
constexpr float ATN_ROW_HEIGHT = 32;
constexpr u32 ATN_ROW_BAND_FILE = 294240;
// The state's text: 61760 and on for states 0-11, 100267 beyond.
u32 AtnStateText(u32 state);
// A row's texts as its columns show them (null: the column is disabled).
struct AtnRowTexts {
    const TextWord* column[5];
    u32 colour;
};
void AtnRowBuild(const AtnEntryRecord& r, AtnRowTexts* out);

// Column header: children and texts.
enum : u32 {
    ATN_HEAD_DIVIDER = 0,
    ATN_HEAD_NUMBER = 1,
    ATN_HEAD_NAME = 2,
    ATN_HEAD_SCORE = 3,
    ATN_HEAD_POINTS = 4,
    ATN_HEAD_STATE = 5,
    ATN_HEAD_MSG_KIND = 64,
    ATN_TEXT_HEAD_NAME_KIND1 = 59849,
    ATN_TEXT_HEAD_NAME = 59850,
};

// Mode icons: the three sheets and what each painted part shows.
constexpr u32 ATN_MODE_FILE_A = 293024, ATN_MODE_FILE_B = 293022, ATN_MODE_FILE_C = 152636;
struct AtnModeCell {
    u32 sheet;  // 0 A, 1 B, 2 C; 3 nothing
    u32 image;
};
AtnModeCell AtnModeIconCell(u32 part, u32 state);

u32 AtnViewPartiesProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AtnPartyListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AtnPartyCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AtnPartyEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AtnPartyHeaderProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AtnModeIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// For tests: the view page's round count, round, status and tournament.
struct AtnViewState {
    u32 roundCount, round, status, tournament;
    bool backEnabled;
};
bool AtnViewGetState(FrHandle view, AtnViewState* out);
// For tests: the band of a party row.
bool AtnPartyEntryGetBand(FrHandle entry, u32* band);
