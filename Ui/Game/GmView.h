#pragma once
// The game view: the root frame while a character is in a map. Its state is
// module state (one view per process): flags, the HUD children's hide
// reasons, the camera of the last render, the two model lists and the
// pointer's record. HUD children whose owners are not built yet are plain
// frames with their ids, names and styles.
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum : u32 {
    GM_VIEW_POINTER_MOVED = 0x1,
    GM_VIEW_WINDOW_HOVER = 0x2,
    GM_VIEW_SKILL_FEEDBACK = 0x4,
    GM_VIEW_EXAMINE = 0x8,
    GM_VIEW_INTRO_OFFERED = 0x10,
    GM_VIEW_LABEL_WAITS = 0x20,
    GM_VIEW_LABEL_HELD = 0x40,
    GM_VIEW_PREF21_OFF = 0x80,
    GM_VIEW_POINTER_OVER = 0x100,
    GM_VIEW_SKILL_DRAG = 0x200,
    GM_VIEW_GROUND_NO_WALK = 0x400,
    GM_VIEW_AGENTS_IN_MAP_PASS = 0x800,
    GM_VIEW_SIGHT_HIT = 0x1000,
    GM_VIEW_ENTRY_HOLD = 0x40000,
    GM_VIEW_WORLD_MAP_OPEN = 0x80000,
};

enum : u32 {
    GM_HIDE_UNAVAILABLE = 0,
    GM_HIDE_CINEMATIC = 1,
    GM_HIDE_WORLD_MAP = 2,
    GM_HIDE_LAYOUT = 3,
};

constexpr u32 GM_VIEW_HUD_IDS = 133;
constexpr u32 GM_VIEW_OBSERVER_POPUP = 133;
constexpr u32 GM_VIEW_PARTY_WINDOW = 88;
constexpr u32 GM_VIEW_SCORE_SUMMARY = 99;
constexpr u32 GM_VIEW_WORLD_MAP = 132;
constexpr u32 GM_VIEW_ERROR_LINE = 4;
constexpr u32 GM_VIEW_PLACEMENT_FIRST_FREE = 134;
constexpr u32 GM_VIEW_MATCH_INTRO = 0;
constexpr u32 GM_VIEW_MOUSE_MASK = 47;
constexpr u32 GM_VIEW_GUILD_CHANNEL = 10;

// Messages the HUD children take at creation.
constexpr u32 GM_HUD_MSG_AGENT = 64;
constexpr u32 GM_HUD_MSG_SKILLBAR_AGENT = 65;
constexpr u32 GM_HUD_MSG_LOCATION = 64;

// Agent-bound children: base + agent; the agent must stay below the base.
constexpr u32 GM_VIEW_FLOAT_BASE = 0x01000000;
constexpr u32 GM_VIEW_BUBBLE_BASE = 0x02000000;
constexpr u32 GM_VIEW_PLATE_BASE = 0x03000000;
constexpr u32 GM_VIEW_MARKER_BASE = 0x04000000;
// 0 when the value would reach into the next family (logged).
u32 GmViewAgentChildId(u32 base, u32 value);

enum : u32 {
    GM_CURSOR_NONE = 0,
    GM_CURSOR_CHARACTER = 219,
    GM_CURSOR_GADGET = 512,
    GM_CURSOR_ITEM = 1024,
};
constexpr u32 GM_CURSOR_FILE_FOE = 9077;
constexpr u32 GM_CURSOR_FILE_OTHER = 9075;
constexpr u32 GM_VIEW_DESTROYED = 0x1000009a;
constexpr u32 GM_VIEW_LEAVE_SOUND = 265626;

struct GmViewCameraState {
    float eye[3];
    float at[3];
    float fieldOfView;
};

struct GmViewState {
    u32 flags;
    u8 hideMask[GM_VIEW_HUD_IDS];
    GmViewCameraState camera;
    std::vector<u32> agentModels;
    std::vector<u32> sightModels;
    float pointer[2];
    u32 pointerKind;
    float clickCounter;
    u32 saleTime;
    u32 dialogAgent;
    u32 popupCount;
    float width, height;
    u32 updateCount;
    u32 observing;
    u32 sightResult;
    u32 lastRandom;
    FrHandle frame;
};

// The map the view opens on, read once at creation.
struct GmViewMapInfo {
    u32 mapId;
    u32 instanceType;
    i32 district;
    i32 regionServer, regionDistrict;
    u32 field[15];  // the compiled record's words at byte offsets 0, 4, .. 56
    u32 teams;
};

struct GmViewHero {
    u32 agent;
    u32 hero;
};

// What the view reaches outside itself. The defaults are inert: the
// program installs the real ones.
struct GmViewNeighbours {
    void (*mapInfo)(GmViewMapInfo* out);
    u32 (*observing)();
    u32 (*perfSwitch)();
    u32 (*ownAgent)();
    u32 (*prefFlag)(u32 index);
    u32 (*now)();
    u32 (*bag6Flags)();
    u32 (*startSlotShown)(u32 slot);
    void (*chatMapBegin)();
    void (*chatMapEnd)();
    void (*atInitialize)();
    void (*atShutdown)();
    void (*iconBegin)();
    void (*iconEnd)();
    void (*camReset)();
    void (*skillListsRefresh)();  // the open skill-list groups follow the attributes
    void (*walkEnd)();
    void (*playSound)(u32 file, u32 flags);
    // per frame
    void (*walkTick)(float seconds);
    void (*agentFrame)(float seconds);
    void (*missionStep)(u32 value);
    void (*pumpServices)(float seconds);
    void (*cameraUpdate)(GmViewCameraState* camera);
    void (*frustumCheck)(const GmViewCameraState* camera);
    void (*viewPoint)(const float eye[3], const float at[3]);
    void (*overheadStep)(float seconds);
    u32 (*random)();
    void (*modelClock)(u32 time, const GmViewCameraState* camera);
    void (*agentPass)(std::vector<u32>* agentModels);
    u32 (*mapPass)(const std::vector<u32>* agentModels, std::vector<u32>* sightModels, u32* result);
    void (*flush)();
    void (*postDraw)(const std::vector<u32>* agents, const std::vector<u32>* sight, u32 hit, u32 result);
    u32 (*cinematicRuns)();
    u32 (*pick)(const float pointer[2], u32 filter, u32* kind, u32* foe);
    u32 (*mouseButtonDown)(u32 button);
    void (*setHovered)(u32 agent);
    void (*setCursor)(u32 file);  // 0 removes the view's cursor
    u32 (*settingsBank)();
    // creation
    void (*partyMarkers)(u32 agentFilter);  // the live agents' party markers
    u32 (*guildCounter)(u32 counter);
    void (*chatLine)(const TextWord* coded, u32 channel);
    void (*showMapTitle)();
    u32 (*heroes)(GmViewHero* out, u32 max);  // how many there are
    void (*heroNotices)(const GmViewHero* hero);  // attributes, skill bar, items
    void (*helpGuide)(u32 mapId, u32 instanceType);
    void (*personTick)(float seconds);  // the person list's records age
};

const GmViewNeighbours* GmViewDefaultNeighbours();
void GmViewSetNeighbours(const GmViewNeighbours* n);  // null: the defaults
const GmViewNeighbours* GmViewNeighboursInUse();
// The procedure of the HUD children whose owners are not built yet, so that
// tests see what they are told; null: the plain one.
void GmViewSetPlainHudProc(FrMsgProc proc);
// Owners living above the game view install the procedure of their HUD child
// here (null gives the child back to the view's own choice).
constexpr u32 GM_HUD_OBSERVE_AUTO = 85;
constexpr u32 GM_HUD_OBSERVED_PARTIES = 87;
void GmViewSetHudProc(u32 id, FrMsgProc proc);
FrMsgProc GmViewHudProc(u32 id);  // installed or the view's own; creation parameter 0

u32 GmViewFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

GmViewState* GmViewGetState();
void GmViewSetChildShown(FrHandle view, u32 childId, u32 shown, u32 reason);
u32 GmViewIsChildShown(u32 childId);
u32 GmViewIsChildAllowed(u32 childId, u32 reason);
void GmViewSetRangeShown(FrHandle view, u32 range, u32 shown);  // range = reason 1 or 2
void GmViewGetSize(float* width, float* height);

struct GmViewHudLayout {
    u32 count;
    const u32* childIds;
    const u32* alwaysShown;
    const u32* placements;
};
const GmViewHudLayout* GmViewGetHudLayout(u32 observing);

struct GmViewHudChild {
    u32 id;
    const char16_t* name;
    u32 style;
    i32 layer;  // kGmNoLayer: left alone
    u32 title;
};
constexpr i32 kGmNoLayer = 0x7fffffff;
// The HUD children creation makes for the map and mode, in creation order.
u32 GmViewHudPlan(const GmViewMapInfo* map, u32 observing, u32 perf, u32 bit0, GmViewHudChild* out, u32 max);
