#pragma once
// Cinematic scripts and the cinematic object a script is parsed into. A
// script is one flag byte (non-zero: every command carries a key byte) and
// then commands back to back, each laid out by the table entry of its code.
// What the commands do when a scene plays, and the camera, fill the tracks
// declared here.
#include <cstdint>
#include <deque>
#include <list>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

constexpr u32 CI_COMMAND_CODES = 95;  // codes 0-94

// One field of a layout: where the value goes and how it is read.
struct CiField {
    u8 ordinal = 0;
    u8 field = 0;     // 0-23; 24 ends the layout
    u8 encoding = 0;  // 0 byte, 1 u16, 2 and 4 u32, 3 zero-terminated UTF-16
};
constexpr u8 CI_FIELD_END = 24;
constexpr u8 CI_FIELD_KEY = 23;

// The layout of a code (ended by CI_FIELD_END), or null.
const CiField* CiCommandGet(u32 code);

struct CiCommandRecord {
    u32 code;
    u32 key;
    u32 scene;
    float time;  // seconds from the start of the scene
    u32 operand[4];  // as words: floats for the converted fields
};
static_assert(sizeof(CiCommandRecord) == 32);

struct CiScene {
    u32 first;
    u32 count;
};

struct CiCharacterToken {
    u32 token;
    u32 agent;
    u32 name;  // pool position
};
struct CiPositionToken {
    u32 token;
    float x, y, z;
};

// Keys and events of the playing cinematic.
struct CiOrbitKey {
    float time;
    u32 code;  // 23 or 24
    u32 flags;
    float distance, yaw, pitch;
    u32 word;
};
struct CiFovKey {
    float time;
    u32 code;  // 25 or 26
    u32 flags;
    float fov;
    u32 second;
};
struct CiFocusKey {
    float time;
    u32 code;  // 29 to 33
    u32 flags;
    u32 operand[3];
    float point[3];
};
struct CiEvent {
    float time;
    u32 code;
    u32 key;
    u32 operand[3];
};

// Key flags.
enum : u32 {
    CI_KEY_EASE_CUBE = 0x01,
    CI_KEY_DOWN = 0x02,
    CI_KEY_UP = 0x04,
    CI_KEY_EASE_ROOT = 0x08,
    CI_KEY_HOLD = 0x10,
    CI_KEY_INTERPOLATE = 0x20,
    CI_KEY_FOLLOW = 0x40,
    CI_KEY_RESOLVED = 0x80,
};

enum : u32 {
    CI_FLAG_CAMERA_CAPTURED = 0x1,
    CI_FLAG_FOCUS_MOVING = 0x2,
    CI_FLAG_VOLUMES_CHANGED = 0x4,
    CI_FLAG_PLAYING = 0x8,
    CI_FLAG_ENDING = 0x10,
};

constexpr u32 CI_SOUND_CATEGORIES = 5;
// Scripts come from the server: a scene played again and again, or keyed
// groups that repeat each other, must not grow the tracks without end.
constexpr u32 CI_TRACK_MAX = 1u << 18;      // entries of one track
constexpr u32 CI_REPEAT_BUDGET = 1u << 14;  // events repeats may add to one cinematic
constexpr u32 CI_LAST_LINE_CALLBACK = 0x9f04894d;
constexpr u32 CI_SOUND_VARIABLE = 0x302fd00d;
constexpr u32 CI_EVENT_LAST_LINE = 0x10000076;

struct CiCinematic {
    float heightOffset = 0;
    float orbit[3] = {};
    u32 orbitWord = 0;
    float capturedOrbit[3] = {};
    u32 capturedOrbitWord = 0;
    float fov = 0;
    float capturedFov = 1.3089969f;
    float focus[3] = {};
    float capturedFocus[3] = {};
    TArray<CiScene> scenes;
    TArray<u32> characterTokenIds;
    TArray<CiCommandRecord> commands;
    // Each track's current key is its head; passed keys are freed.
    std::deque<CiOrbitKey> orbitTrack;
    std::deque<CiFovKey> fovTrack;
    std::list<CiEvent> eventTrack;
    std::deque<CiFocusKey> focusTrack;
    bool zeroDistanceLogged = false;
    bool trackFullLogged = false;
    u32 repeatBudget = CI_REPEAT_BUDGET;
    bool repeatIndexBuilt = false;
    std::vector<u32> repeatIndex[256];  // by key: the commands a repeat copies
    bool cameraValid = false;
    float lastCamera[3] = {};  // the last defined camera position
    u32 flags = 0;
    TArray<u32> soundAgents;
    TArray<HandleRecord*> sounds;
    float savedVolumes[CI_SOUND_CATEGORIES] = {};
    TArray<u16> strings;
    float time = 0;
    std::unordered_map<u32, CiCharacterToken> characters;
    std::unordered_map<u32, CiPositionToken> positions;

    CiCinematic();
};

// What the cinematic object calls outside itself; the defaults do nothing
// (altitude 0) until the program installs the map, sound, agent-view and
// post-processing sides.
struct CiScriptNeighbours {
    float (*terrainAltitude)(float x, float y);
    void (*soundCallbackRegister)(void (*proc)(uintptr_t), u32 id, uintptr_t data);
    void (*soundCallbackUnregister)(u32 id);
    void (*soundVarSet)(u32 id, i32 value);
    void (*soundStop)(HandleRecord* sound, u32 fadeMs);  // and closes the handle
    void (*soundFadeCategory)(u32 category, u32 fadeMs, float volume);
    float (*soundGetVolume)(u32 category);
    void (*soundSetVolume)(u32 category, float volume);
    void (*viewReleaseSound)(u32 agent);
    void (*viewResetParameter)(u32 agent, u32 a, float b);
    void (*postProcFadeOut)(float seconds);
    void (*broadcast)(u32 code, const void* payload);
    // Playing scenes: sounds, the agent view's characters, screen effects,
    // the environment, the map and the text of dialogue lines.
    HandleRecord* (*soundPlay)(u32 fileId, u32 flags, const float* position);  // null position: not placed
    void (*soundSetSoundVolume)(HandleRecord* sound, float volume);
    bool (*agentIsLive)(u32 agent);
    void (*agentPosition)(u32 agent, float out[3]);
    float (*agentHeight)(u32 agent);
    void (*charAnimate)(u32 agent, u32 animation, u32 loop, u32 offset);
    void (*charStopLoop)(u32 agent);
    void (*charFadeOpacity)(u32 agent, float opacity, u32 ms);
    void (*charShowHeldItems)(u32 agent, u32 show);
    void (*charAttachSound)(u32 agent, HandleRecord* sound);
    void (*sequenceStart)(u32 agent, u32 sequence, u32 flag);
    void (*sequenceStop)(u32 agent, u32 sequence);
    void (*sequenceSetValue)(u32 agent, u32 sequence, float value);
    void (*postProcFadeIn)(float seconds);
    void (*postProcSetBloom)(float amount);
    void (*postProcSetMotionBlur)(float amount, float scale);
    void (*postProcSetTint)(const u8 bgr[3], float amount, float saturation);
    void (*envFade)(u32 from, u32 to, float seconds);
    void (*terrainAnimation)(u32 on);
    u32 (*mapId)();
};
const CiScriptNeighbours* CiScriptDefaultNeighbours();
void CiScriptSetNeighbours(const CiScriptNeighbours* neighbours);  // null: the defaults
const CiScriptNeighbours& CiScriptNeighboursInUse();

// Scripts are outside data: a truncated or malformed one, or one naming a
// code without a layout, logs "Invalid cinematic script received" and keeps
// what parsed before.
CiCinematic* CiCinematicCreate(u32 size, const u8* bytes);
void CiCinematicDestroy(CiCinematic* cinematic);

// A character token registered by the server; the name joins the pool.
void CiCinematicAddCharacter(CiCinematic* cinematic, u32 token, u32 agent, const char16_t* name);
// The playing flag, the sound volumes and the starting field of view.
void CiCinematicBegin(CiCinematic* cinematic);
// The ending flag; every pending key and event dropped; the captured camera.
void CiCinematicStop(CiCinematic* cinematic);
// The saved category volumes, when the cinematic changed them.
void CiCinematicRestoreVolumes(CiCinematic* cinematic);
// Scene playback: the scene's commands become keys and events on the
// tracks; advancing moves the camera tracks and runs every due event.
void CiCinematicPlayScene(CiCinematic* cinematic, u32 scene);
void CiCinematicAdvance(CiCinematic* cinematic, float seconds);
void CiCinematicRunEvent(CiCinematic* cinematic, const CiEvent& event);
HandleRecord* CiPlaySound(CiCinematic* cinematic, u32 kind, u32 fileId, u32 volume, u32 characterToken,
                          u32 positionToken);
// Payloads of the cinematic's game events.
constexpr u32 CI_EVENT_FADE_IN = 0x1000007b;    // CiFadeEvent
constexpr u32 CI_EVENT_FADE_OUT = 0x1000007c;   // CiScreenEvent
constexpr u32 CI_EVENT_SHAKE = 0x10000070;      // CiPairEvent
constexpr u32 CI_EVENT_LETTERBOX = 0x10000071;  // CiTripleEvent
constexpr u32 CI_EVENT_LINE = 0x10000076;       // CiLineEvent
constexpr u32 CI_EVENT_TITLE = 0x10000077;      // CiTitleEvent
struct CiFadeEvent {
    float seconds;
};
struct CiScreenEvent {
    float seconds;
    u32 colour;  // 0xAARRGGBB
    u32 mode;
};
struct CiPairEvent {
    float amount, seconds;
};
struct CiTripleEvent {
    float value, fraction, seconds;
};
struct CiLineEvent {
    const u16* text;
    u32 ms;
};
struct CiTitleEvent {
    const u16* a;
    const u16* b;
    u32 value;
};

// The last line of dialogue, shared by all cinematics (empty: none).
const TArray<u16>& CiLastLine();
void CiLastLineClear();

// The camera: the game view's camera captured as an orbit (broadcast
// 0x1000006e), the three track steps and the output.
constexpr u32 CI_EVENT_CAPTURE = 0x1000006e;
struct CiCaptureRecord {
    float* eye;
    float* focus;
    float* fov;
};
void CiCameraCapture(CiCinematic* cinematic);
void CiCameraStepOrbit(CiCinematic* cinematic);
void CiCameraStepFov(CiCinematic* cinematic);
void CiCameraStepFocus(CiCinematic* cinematic);
// Key flags of a scene's key from its mode byte.
u32 CiKeyFlags(u32 code, u32 mode);
void CiCinematicGetCamera(CiCinematic* cinematic, float position[3], float focus[3], float* fov, u32* flags);
