#pragma once
// Cinematic scripts and the cinematic object a script is parsed into. A
// script is one flag byte (non-zero: every command carries a key byte) and
// then commands back to back, each laid out by the table entry of its code.
// What the commands do when a scene plays, and the camera, fill the tracks
// declared here.
#include <cstdint>
#include <unordered_map>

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
    float time, distance, yaw, pitch;
    u32 word;
};
struct CiFovKey {
    float time, fov;
};
struct CiFocusKey {
    float time, x, y, z;
};
struct CiEvent {
    float time;
    u32 command;
};

enum : u32 {
    CI_FLAG_CAMERA_CAPTURED = 0x1,
    CI_FLAG_FOCUS_MOVING = 0x2,
    CI_FLAG_VOLUMES_CHANGED = 0x4,
    CI_FLAG_PLAYING = 0x8,
    CI_FLAG_ENDING = 0x10,
};

constexpr u32 CI_SOUND_CATEGORIES = 5;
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
    const CiOrbitKey* orbitKey = nullptr;
    const CiFovKey* fovKey = nullptr;
    const CiFocusKey* focusKey = nullptr;
    TArray<CiOrbitKey> orbitTrack;
    TArray<CiFovKey> fovTrack;
    TArray<CiEvent> eventTrack;
    TArray<CiFocusKey> focusTrack;
    u32 flags = 0;
    TArray<u32> soundAgents;
    TArray<HandleRecord*> sounds;
    float savedVolumes[CI_SOUND_CATEGORIES] = {};
    TArray<u16> strings;
    float time = 0;
    std::unordered_map<u32, CiCharacterToken> characters;
    std::unordered_map<u32, CiPositionToken> positions;
    TArray<char16_t> lastLine;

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
// Scene playback and the clock; the events of the commands are later work.
void CiCinematicPlayScene(CiCinematic* cinematic, u32 scene);
void CiCinematicAdvance(CiCinematic* cinematic, float seconds);
