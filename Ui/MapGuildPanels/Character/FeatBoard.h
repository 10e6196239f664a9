#pragma once
// The feat board: the best results of one feat on three pages, asked of the
// mission client for the page on display and again every 30 seconds. Each
// row shows a rank (a medal for the first three), a score and a name; its
// tooltip the rank, page, score, map and the members.
#include "Client/Mission/MsCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 FEAT_EVENT_OFFER = 0x10000042;  // {agent, feat}
constexpr u32 FEAT_EVENT_DATA = 0x10000084;   // {feat, page}
constexpr u32 FEAT_COUNT = 13;                // feats 0-12; 13 none
constexpr u32 FEAT_PAGES = 3;
constexpr u32 FEAT_REFRESH_TIMER = 0;
constexpr float FEAT_REFRESH_SECONDS = 30;
constexpr u32 FEAT_MEDAL_SHEET = 193161, FEAT_RANK_SHEET = 193163;
constexpr u32 FEAT_TEXT_RANK = 27505, FEAT_TEXT_RANK_LINE = 34034, FEAT_TEXT_NONE = 100267;
constexpr u32 FEAT_MAX_MEMBERS = MSCLI_FEAT_STRINGS;
constexpr u32 FEAT_ROW_BAND = 0x20FFFFFFu;  // even ranks

// Children of the board, of a page, of a row and of the tooltip.
enum : u32 { FEAT_BOARD_DESC = 0, FEAT_BOARD_PAGES = 1 };
enum : u32 { FEAT_PAGE_HEADER = 0, FEAT_PAGE_LIST = 1 };
enum : u32 { FEAT_ROW_RANK = 0, FEAT_ROW_SCORE = 1, FEAT_ROW_NAME = 2, FEAT_ROW_MEDAL = 3 };
enum : u32 {
    FEAT_TIP_PICTURE = 0,
    FEAT_TIP_RANK = 1,
    FEAT_TIP_MAP = 2,
    FEAT_TIP_MEMBER_FIRST = 3,   // 3..10
    FEAT_TIP_BULLET_FIRST = 11,  // before member 2 on
};
// Class messages of a page.
constexpr u32 FEAT_PAGE_MSG_ADD = 64;    // wparam: const MsCliFeatDetail*
constexpr u32 FEAT_PAGE_MSG_CLEAR = 65;

// The tooltip block of a row.
struct FeatTipBlock {
    u32 feat, page, index;
};
static_assert(sizeof(FeatTipBlock) == 12);

// What the board reads and asks for; the defaults are the mission,
// character and agent clients (a context without their slot reads as none).
struct FeatReaders {
    void (*request)(u32 feat, u32 page);  // 144, or the cached list's broadcast
    const MsCliFeatDetail* (*entry)(u32 feat, u32 page, u32 index);  // null: none
    u32 (*agentActive)(u32 agent);
    const TextWord* (*agentName)(u32 agent);  // null: none
    u32 (*mapId)();                           // 877: no map
};
const FeatReaders* FeatDefaultReaders();
void FeatSetReaders(const FeatReaders* r);  // null: the defaults
const FeatReaders* FeatReadersInUse();

// The window of the game view's row "FeatBoard"; 0x10000042 sets the feat.
u32 FeatBoardProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the page value.
u32 FeatPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: const MsCliFeatDetail*, required.
u32 FeatEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The rows' tooltip; its block is a FeatTipBlock.
u32 FeatDetailProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Page titles (tabs) and headers: 100267 for any other page.
u32 FeatPageTitle(u32 page);
u32 FeatPageHeader(u32 page);
// Font of a row's texts by rank.
u32 FeatRowFont(u32 rank);

// The member names' places in the tooltip: bottom-left corners of the
// names and of the bullets before names 2 on, and which bullets show.
struct FeatMemberPlace {
    FrPoint name;
    FrPoint bullet;
    bool bulletShown;
};
// Names flow left to right from (left, bottom) and wrap upward once a name
// would pass right - 9.
void FeatPlaceMembers(const FrSize* sizes, u32 count, float left, float right, float bottom,
                      FeatMemberPlace* out, float* top);
