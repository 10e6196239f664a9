#pragma once
// The parts of the character selection screen: the character selector,
// the information panel of the selected character, the delete, rename and
// paid-rename dialogs, and the store promotion panel.
#include "Engine/Frame/Fr.h"
#include "Net/Login/Gc.h"
#include "Text/TextCoded.h"

struct ConstMissionRecord;
struct HandleRecord;
using HGrTexture = HandleRecord*;

// Character selector (child 21): the messages of UiChSelect.h.
u32 UiChSelectorProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 UI_CHSELECTOR_POOL = 8;  // portrait render targets
// Archive file of the region picture behind a character's portrait.
u32 UiChSelectorBackground(const GcCharacter* record);
// The card control and the device calls the portraits need; tests record.
struct UiChSelectorOps {
    FrMsgProc cardList;
    u32 (*deviceSetting)(u32 setting);
    HGrTexture (*targetCreate)(u32 size);               // square, without alpha
    void (*setTarget)(HGrTexture texture, u32 flags);  // null: the back buffer
    u32 (*flushScene)();                                // 0 on failure
    void (*viewChanged)(const float eye[3], const float direction[3]);
};
const UiChSelectorOps* UiChSelectorDefaultOps();
void UiChSelectorSetOps(const UiChSelectorOps* ops);  // null: the defaults
const UiChSelectorOps& UiChSelectorOpsInUse();

// Information panel (child 14); creation parameter: the name.
u32 UiChInfoProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    UI_CHINFO_CAMPAIGN = 64,   // lparam: i32* (out)
    UI_CHINFO_TYPE = 65,       // lparam: i32* (out)
    UI_CHINFO_PRIMARY = 66,    // lparam: i32* (out)
    UI_CHINFO_SECONDARY = 67,  // lparam: i32* (out)
    UI_CHINFO_VALID = 68,      // lparam: i32* (out)
    // 69 shows another character (UI_CHINFO_SET_NAME).
};
enum UiChInfoChild : u32 {
    UI_CHINFO_LINE_CAMPAIGN = 0,
    UI_CHINFO_LINE_LEVEL = 1,
    UI_CHINFO_LINE_LOCATION = 2,
    UI_CHINFO_LINE_NAME = 3,
    UI_CHINFO_LINE_PROFESSIONS = 4,
    UI_CHINFO_LINE_INVALID = 5,
    UI_CHINFO_LINE_TYPE = 6,
};
// The professions line: text 3 without a profession, one name, or text 767
// with both (abbreviations when `abbreviated`).
const TextWord* UiChProfessionsText(u32 primary, u32 secondary, bool abbreviated);

// Dialogs, created as children of the screen with style 48; creation
// parameter: the character's name. Code 6 reports the name (delete) or a
// UiChRenamePair (rename done), code 7 a cancel.
u32 UiChDeleteProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiChRenameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiChPaidRenameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum UiChDeleteChild : u32 {
    UI_CHDEL_TEXT = 0,
    UI_CHDEL_EDIT = 1,
    UI_CHDEL_DELETE = 2,
    UI_CHDEL_CANCEL = 3,
};
enum UiChRenameChild : u32 {
    UI_CHREN_CANCEL = 0,
    UI_CHREN_RENAME = 1,
    UI_CHREN_WAIT = 2,
    UI_CHREN_ERROR = 3,
    UI_CHREN_ENTRY = 4,  // free rename: the new name
    UI_CHREN_TEXT = 5,
    // Paid rename: 4 is the old name typed again, 5 the new name.
    UI_CHREN_PAID_OLD = 4,
    UI_CHREN_PAID_ENTRY = 5,
    UI_CHREN_PAID_TEXT = 6,
    UI_CHREN_PAID_LEFT_IMAGE = 9,
    UI_CHREN_PAID_LEFT_TEXT = 10,
    UI_CHREN_PAID_MATCH_IMAGE = 11,
    UI_CHREN_PAID_MATCH_TEXT = 12,
    UI_CHREN_PAID_CONFIRM = 13,
};
constexpr u32 UI_CHREN_SERVICE_RENAMES = 89;
// Paid renames left: bought minus used, never below 0.
u32 UiChRenamesLeft();

// Promotion panel (child 9); class message 64 hands it the promotion flags.
u32 UiChPromoProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 UI_CHPROMO_MSG_FLAGS = 64;
enum UiChPromoChild : u32 {
    UI_CHPROMO_BUTTON = 0,
    UI_CHPROMO_HEADLINE = 1,
    UI_CHPROMO_BODY = 2,
};
// The texts a set of flags gives: the ids for the headline and the body
// (0: unchanged), whether a row matched.
struct UiChPromoTexts {
    u32 headline, body;
};
bool UiChPromoTextsFor(u32 flags, UiChPromoTexts* out);
// The picture: archive file and the texel region of its texture.
struct UiChPromoPicture {
    u32 file;
    u32 x, y, width, height;
    u32 textureSize;
};
void UiChPromoPictureFor(u32 flags, UiChPromoPicture* out);
// Measured size by flags.
FrSize UiChPromoMeasure(u32 flags);

// What the parts use of other systems; the defaults call the login layer,
// the game tables and the controls.
struct UiChPartsOps {
    u32 (*characterFind)(const char16_t* name, GcCharacter* out);
    void (*rename)(const char16_t* oldName, const char16_t* newName);      // completion event 37
    void (*renamePaid)(const char16_t* oldName, const char16_t* newName);  // completion event 203
    void (*cancelRequests)(u32 kind);  // the wait box's button: pending renames end with result 1
    u32 (*serviceCount)(u32 service);
    // Paid renames used: the login reply's count, one more per paid rename.
    u32 (*renamesUsed)();
    void (*renamesUsedAdd)();
    const ConstMissionRecord* (*missionGet)(u32 map);  // null for an unknown map
    void (*errorForEvent)(FrHandle parent, u32 childId, u32 event, const void* payload, u32 size);
    FrMsgProc nameEntry;  // the name creator
    FrMsgProc waitBox;    // the network wait box
};
const UiChPartsOps* UiChPartsDefaultOps();
void UiChPartsSetOps(const UiChPartsOps* ops);  // null: the defaults
const UiChPartsOps& UiChPartsOpsCurrent();
