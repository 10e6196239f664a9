#pragma once
// The graphics page of the options window and the advanced graphics dialog.
// Every choice goes at once to the device or the detail settings and to the
// preferences; only a new display mode waits for the player to confirm it.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

u32 DlgOptGrProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 DlgGraphicsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Children of the page.
enum : u32 {
    DLG_OPTGR_CONFIRM = 0,
    DLG_OPTGR_ADVANCED = 2,
    DLG_OPTGR_RESOLUTION = 5,
    DLG_OPTGR_REFRESH = 7,
    DLG_OPTGR_MULTISAMPLE = 9,
    DLG_OPTGR_QUALITY = 13,
    DLG_OPTGR_SCALE = 15,
};
// Children of the advanced dialog.
enum : u32 {
    DLG_GR_TERRAIN = 2,
    DLG_GR_REFLECT = 4,
    DLG_GR_TEXTURE = 6,
    DLG_GR_SHADOW = 8,
    DLG_GR_SHADER = 10,
    DLG_GR_GAMMA = 12,
    DLG_GR_FORCE_FILTER = 13,
    DLG_GR_POST_PROCESS = 14,
    DLG_GR_VSYNC = 15,
    DLG_GR_PLAYER_RES = 16,
    DLG_GR_INTERFACE = 17,
    DLG_GR_AUTO_DETECT = 18,
};
// Class message of the advanced dialog: read every control back.
constexpr u32 DLG_GR_MSG_RELOAD = 64;
constexpr u32 DLG_GR_GAMMA_ONE = 166;  // slider position of gamma 1.0

// One row of the page's mode table: bank 0 full screen, 2 windowed.
struct DlgOptGrMode {
    u32 bank, width, height, firstRate, rateCount;
};
static_assert(sizeof(DlgOptGrMode) == 20);
// The page's tables, for the page frame.
u32 DlgOptGrModeCount(FrHandle page);
DlgOptGrMode DlgOptGrModeAt(FrHandle page, u32 row);
u32 DlgOptGrRate(FrHandle page, u32 index);

// Gamma as the device keeps it (16.16) from a slider position and back.
u32 DlgGrGammaFromPosition(i32 position);
i32 DlgGrPositionFromGamma(u32 setting);
// The nearest terrain detail the slider and the lists know (1 to 3).
u32 DlgGrTerrainLevel(u32 detail);

// Services of other subsystems: map details and post-processing, agent
// shadow detail, the native alert and quitting. Every entry is set; null
// restores the stand-ins (details kept here, the archive's alert, EvtQuit).
struct DlgGrServices {
    u32 (*mapGetDetail)(u32 kind);  // 1 environment, 2 terrain
    void (*mapSetDetail)(u32 kind, u32 value);
    void (*mapReapplyTerrain)();
    void (*postProcEnable)();
    void (*postProcDisable)();
    u32 (*postProcIsEnabled)();
    u32 (*shadowGetDetail)();
    void (*shadowSetDetail)(u32 level);
    void (*alertShow)(const char* text, u32 flags);
    void (*quit)();
};
void DlgGrSetServices(const DlgGrServices* services);
const DlgGrServices& DlgGrGetServices();
