#pragma once
// The map-loading screen (the map's name, a background picture, the
// download progress and the game server's address) and the small
// connection-status icon "DnStat" (a dot by ping, a download-activity image
// and a tooltip of frame rate, ping, address and outstanding bytes).
#include "Engine/Frame/Fr.h"

// Creation parameter of the loading screen.
struct LdLoadingParams {
    u32 map;      // index of the compiled map table
    u32 capture;  // non-zero: a picture of the map already loaded as background
    u32 hold;     // the remaining count stays hidden
};
static_assert(sizeof(LdLoadingParams) == 12);

u32 LdFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 LdStatusIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
void LdSetDownloadWatch(u32 allowed);

// Children of the loading screen.
enum : u32 {
    LD_CHILD_ART = 0,
    LD_CHILD_SERVER_IP = 1,
    LD_CHILD_BAR = 2,
    LD_CHILD_MISSION = 3,
    LD_CHILD_STATUS = 4,
    LD_CHILD_REMAINING = 5,
    LD_CHILD_BACKGROUND = 6,
    LD_CHILD_DECORATION = 8,
};
// Class message of the loading screen: the map is ready, fade out.
constexpr u32 LD_MSG_FINISH = 64;
// The one map whose loading screen never shows a picture of itself.
constexpr u32 LD_MAP_NO_CAPTURE = 855;
constexpr u32 LD_UPDATE_MS = 200;
constexpr u32 LD_DEVICE_SETTING = 3, LD_DEVICE_SETTING_VALUE = 25;
constexpr u32 LD_ART_STRIP = 205453;
constexpr u32 LD_ICON_ART = 277147, LD_ICON_DOWNLOAD_ART = 8976;
// Region pictures of the fallback background by the map's loading-art region.
constexpr u32 LD_REGION_PICTURES[27] = {134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522,
                                        164516, 164520, 164518, 205497, 205495, 205491, 205493, 205499, 283969,
                                        283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352};
u32 LdRegionPicture(u32 region);

// Texts.
enum : u32 {
    LD_TEXT_EMPTY = 1,
    LD_TEXT_LINE_BREAK = 2,
    LD_TEXT_WRAP = 8,
    LD_TEXT_CONNECTING = 680,
    LD_TEXT_KILOBYTES = 681,
    LD_TEXT_MEGABYTES = 682,
    LD_TEXT_DECOMPRESSING = 683,
    LD_TEXT_DONE = 684,
    LD_TEXT_FAILED = 685,
    LD_TEXT_REMAINING = 686,
    LD_TEXT_TIP_KILOBYTES = 47336,
    LD_TEXT_TIP_MEGABYTES = 47337,
    LD_TEXT_TIP_ADDRESS = 47338,
    LD_TEXT_TIP_PING = 47339,
    LD_TEXT_TIP_FRAME_RATE = 47357,
};

// Figures of the download layer's progress.
struct LdProgress {
    u32 signature;  // changes whenever a shown figure changes
    u32 percent;
    u32 stage;  // 0, 2, 3, 4 or 5
    u32 bytes;
    u32 rate;  // bytes a second
    i32 remaining;  // -1 when not shown
};

// Icon levels: the dot's image, 3 for none.
enum : u32 { LD_LEVEL_GOOD = 0, LD_LEVEL_MEDIUM = 1, LD_LEVEL_BAD = 2, LD_LEVEL_NONE = 3 };
u32 LdPingLevel(u32 latest, u32 average);

// What the two classes read of other subsystems. Tests put fakes in; null
// restores the defaults.
struct LdNeighbours {
    void (*progressBegin)(u32 hold, u32 second);
    void (*progressEnd)();
    void (*progressGet)(LdProgress* out);
    u32 (*pendingBytes)();   // of the background download
    u32 (*isDownloading)();  // a background download runs
    void (*dropQueuedRequests)();
    void (*dropFileRequests)();
    void (*pingStats)(u32* latest, u32* average);
    // The game server's address as text; 0 while it is not known.
    u32 (*serverAddress)(char16_t* out, u32 capacity);
    u32 (*nowMs)();
    u32 (*frameRate)();
    // Loading-art region (word 2) and name text (word 29) of a map's
    // record; 0 without a record.
    u32 (*mapRecord)(u32 map, u32* region, u32* name);
    u32 (*mapLoaded)();
    void (*mapCamera)(float eye[3], float target[3]);  // the map's default camera
    void (*agentViewBegin)();
    void (*agentViewEnd)();
    void (*mapDraw)();  // from the camera set on the transform stacks
};
const LdNeighbours* LdDefaultNeighbours();
void LdSetNeighbours(const LdNeighbours* neighbours);
const LdNeighbours* LdNeighboursInUse();

// Test access: the live loading screen's frame (0 without one) and the
// icon's figures.
FrHandle LdLoadingFrame();
struct LdIconState {
    u32 averagePing, bytes, latestPing, shown, level;
    float sinceChange;
};
u32 LdIconGetState(FrHandle icon, LdIconState* out);
u32 LdDownloadWatchRunning();
