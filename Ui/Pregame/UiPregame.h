#pragma once
// The pre-game scene (child 5 of the controller): the 3D scene behind the
// login frame, the character selection and the new-character dialog, with
// the player's characters at the scene's attach point, music and the orbit
// camera.
#include "Base/rtl/Handle.h"
#include "Engine/Frame/Fr.h"
#include "Ui/Pregame/UiPregameCamera.h"

u32 UiPregameFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Children of the scene.
enum : u32 {
    UI_PREGAME_CHILD_LOGIN = 0,
    UI_PREGAME_CHILD_SELECT = 1,
    UI_PREGAME_CHILD_PLAY_TYPE = 2,
    UI_PREGAME_CHILD_DNSTAT = 3,
    UI_PREGAME_CHILDREN = 4,
};

// Class messages of the scene beyond those the controller sends.
enum : u32 {
    UI_PREGAME_NEW_FRAMING = 66,   // lparam float*
    UI_PREGAME_NEW_HEIGHTS = 67,   // lparam float[2]
    UI_PREGAME_APPEARANCE = 68,    // wparam: appearance record, passed to the character model
    UI_PREGAME_MODEL_WORDS = 69,   // wparam, lparam: two words for the new character's model
    UI_PREGAME_HIGHLIGHT = 70,     // wparam: non-null highlights the new character
    UI_PREGAME_NEW_SLOT = 71,      // lparam i32*
    UI_PREGAME_CAMERA_MODE = 75,   // wparam: mode 0..3
};

// Notifications the children raise.
enum : u32 {
    UI_SELECT_EDIT_ACCOUNT = 6,
    UI_SELECT_ADD = 7,          // first: const GcCharacter*, second: character model or null
    UI_SELECT_NEW_SLOT = 8,     // first: slot
    UI_SELECT_CLEAR = 9,
    UI_SELECT_REMOVE = 10,      // first: const char16_t* name
    UI_SELECT_TO_LOGIN = 11,
    UI_SELECT_STORE = 12,
    UI_SELECT_RENAME = 13,      // first: const char16_t* old name, second: new name
    UI_SELECT_PLAY = 14,
    UI_SELECT_BY_NAME = 15,     // first: const char16_t* name
    UI_SELECT_CODE_16 = 16,
    UI_LOGIN_DONE = 6,
    UI_LOGIN_CREATE_ACCOUNT = 7,
    UI_LOGIN_FORGOT = 8,
    UI_PLAY_TYPE_CANCEL = 6,
    UI_PLAY_TYPE_CREATE = 7,
};
// Class messages of the character selection the scene sends.
enum : u32 { UI_SELECT_MSG_INDEX = 64, UI_SELECT_MSG_BY_NAME = 66, UI_SELECT_MSG_REFRESH = 67 };

constexpr u32 UI_PREGAME_NAME_CHARS = 20;
constexpr u32 UI_PREGAME_MUSIC_FILE = 134812;
constexpr u32 UI_PREGAME_CENTRE_KEY = 36543;
constexpr u32 UI_PREGAME_STAND_KEY = 39456;

// A character of the account as the selection hands it over.
struct UiPregameCharRecord {
    char16_t name[UI_PREGAME_NAME_CHARS];
    const u8* summary;
    u32 summarySize;
};

// One item of a character summary.
struct UiPregameItem {
    u32 item;
    u32 kind;  // composite kind
    u32 values[2];
};
constexpr u32 UI_PREGAME_ITEMS = 16;
struct UiPregameSummary {
    u32 appearance;
    u32 profession;
    u32 flag;      // items of composite kind 17 and 19 are shown only with it
    u32 value4;    // character-data value of kind 4; no appearance above 2
    u32 itemCount;
    UiPregameItem items[UI_PREGAME_ITEMS];
    u32 fileCount;
    u32 files[UI_PREGAME_ITEMS * 2];  // archive files the items need
};

class CUiChModel;
using HUiChModel = CUiChModel*;
using HModel = HandleRecord*;
using HGrModel = HandleRecord*;
using HGrLight = HandleRecord*;
using HGrLightZone = HandleRecord*;

// What the scene uses of other systems. Every entry is set: the defaults
// call what exists and stand in for the rest; tests put recorders in.
struct UiPregameOps {
    // Scene models by archive file id, placed at the origin.
    HModel (*modelCreate)(u32 fileId, u32 flags);
    void (*modelClose)(HModel model);
    void (*modelUpdate)(HModel model, u32 list, float seconds);  // appends to list 0..2
    void (*modelPlace)(HModel model, const float position[3], const float forward[3]);
    void (*modelSetScale)(HModel model, float scale);
    // The first attach point with the key; 0 when there is none.
    u32 (*modelAttachPoint)(HModel model, u32 key, float position[3], float direction[3]);
    void (*modelSetEnvironment)(HModel model, void* environment);
    void (*modelTimeStep)(float seconds);
    void (*compositeStep)(float seconds);
    void (*modelSetWind)(const float wind[3]);
    void (*modelSetSceneFlag)(u32 on);
    void (*modelViewChanged)(const float eye[3], const float direction[3]);
    // The scene's camera lives between these; the interface's own is kept.
    void (*viewBegin)();
    void (*viewEnd)();
    void (*cameraViewAt)(const float eye[3], const float target[3]);
    // Lights: kind 0 main light; lights of a zone.
    HGrLight (*lightCreate)(u32 kind, const u8 rgb[3], float intensity);
    HGrLightZone (*lightZoneCreate)(u32 id);
    HGrLight (*lightCreateInZone)(HGrLightZone zone, const u8 rgb[3], float intensity);
    void (*lightSetColor)(HGrLight light, const u8 rgb[3], float intensity);
    void (*lightSetColor2)(HGrLight light, const u8 rgb[3], float intensity);
    void (*lightSetDirection)(HGrLight light, const float direction[3]);
    void (*close)(HandleRecord* handle);
    // The scene lists (0 scene, 1 second pass, 2 spare).
    void (*listsAttachZone)(u32 list, HGrLightZone zone);
    void (*listsSetView)(u32 list);
    void (*listEmpty)(u32 list);
    void (*skyDraw)(HModel sky, const float eye[3], const float target[3]);
    // Map post-processing and environment.
    void (*postReset)();
    void (*postSet)(float mode, float value);
    void (*postDraw)(u32 colour);
    void (*environmentStep)(float seconds);
    void* (*environmentGet)(u32 index);
    // Device.
    void (*deviceFlush)();
    u32 (*deviceSetting)(u32 setting);
    void (*setFog)(u32 colour, float start, float end);
    void (*setHaze)(float start, float end);
    void (*perspective)(FrHandle frame, float fieldOfView, float farValue);
    // Sound and files.
    void (*soundStopAll)(u32 fadeMs);
    void (*soundPlayFile)(u32 fileId, u32 flags);
    void (*soundListener)(const float eye[3], const float forward[3]);
    void (*fileRequest)(u32 fileId, u32 flags);
    u32 (*fileHas)(u32 fileId);
    // Character models: created with one reference, released to zero.
    HUiChModel (*charCreateNew)();
    void (*charAddRef)(HUiChModel model);
    void (*charRelease)(HUiChModel model);
    void (*charPlace)(HUiChModel model, const float position[3], const float facing[3]);
    void (*charApplyAppearance)(HUiChModel model, const UiPregameSummary* summary);
    void (*charSetAppearance)(HUiChModel model, FrParam appearance);
    void (*charWords)(HUiChModel model, FrParam first, FrParam second);
    float (*charScale)(HUiChModel model);
    // 0 when the model gives no framing.
    u32 (*charFraming)(HUiChModel model, UiCameraFraming* out);
    // The stand's attach point of the model; 0 when there is none.
    u32 (*charAttachPoint)(HUiChModel model, u32 key, float position[3], float direction[3]);
    void (*charAddComposite)(HUiChModel model, u32 item, u32 first, u32 second);
    void (*charAddProfessionItem)(HUiChModel model, u32 item);
    void (*charAddModels)(HUiChModel model, u32 list);
    void (*charStep)(HUiChModel model, float seconds);
    // The summary of a record; 0 when it does not parse.
    u32 (*summaryParse)(const UiPregameCharRecord* record, UiPregameSummary* out);
    u32 (*compositeKnows)(u32 item);
    u32 (*itemMatchesProfession)(u32 item, u32 profession);  // the match for kind 17
    // Frames and input.
    FrMsgProc (*childProc)(u32 childId);
    u32 (*screenMode)();
    u32 (*pointerLock)(u32 mode);
    void (*addHotkey)(FrHandle frame, u32 key, u32 flags);
    void (*removeHotkeys)(FrHandle frame);
    void (*subscribe)(FrHandle frame, u32 id);
    void (*broadcast)(u32 id, FrParam wparam, FrParam lparam);
    void (*logout)();
    void (*log)(u32 level, const char* text);
};
const UiPregameOps* UiPregameDefaultOps();
// The frame's perspective loaded into the projection (the scene drawn in 3D).
void UiPregameScenePerspective(FrHandle frame, float fieldOfView, float farValue);
void UiSetPregameOps(const UiPregameOps* ops);  // null: the defaults
const UiPregameOps& UiPregameOpsInUse();

// The scene's state for tests: the selected character (-1 none), the
// new-character slot, the entries' names (empty without a model) and the
// camera.
struct UiPregameScene;
i32 UiPregameSelected();
i32 UiPregameNewSlot();
u32 UiPregameEntryCount();
const char16_t* UiPregameEntryName(u32 index);
u32 UiPregameEntryHasModel(u32 index);
u32 UiPregamePendingLoads();
const UiPregameCamera* UiPregameCameraState();
