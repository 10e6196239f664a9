#pragma once
// The card pages of character creation (chapter, profession, sex) and its
// name page. Each gets the creation context as its creation parameter and
// asks the window for the next state with notification 6 when a card is
// confirmed.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Frame/Fr.h"
#include "Ui/Pregame/UiCrContext.h"

using HGrTexture = HandleRecord*;
using HGrModel = HandleRecord*;

u32 CrChapterProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CrProfessionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CrSexProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Class message 64 {capacity, buffer} copies the entered name.
u32 CrNameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum : u32 {
    CR_CHAPTER_CARDS = 3,
    CR_PAGE_CHILD_CARDS = 0,
    CR_PROFESSION_CHILD_DESCRIPTION = 1,
    CR_PROFESSION_CHILD_NAME = 2,
    CR_NAME_CHILD_LABEL = 0,
    CR_NAME_CHILD_ENTRY = 1,
};
constexpr u32 CR_NAME_SOUND = 175334;
constexpr u32 CR_NAME_LABEL_TEXT = 359;

struct CrChapterRow {
    u32 art, name;
};
const CrChapterRow& CrChapterInfo(u32 chapter);  // 1..3

struct CrProfessionRow {
    u32 art, label, description, name;
};
const CrProfessionRow& CrProfessionInfo(u32 profession);  // 1..10
// Whether the profession page shows the separate name label.
u32 CrProfessionNameShown(u32 language);

struct CrSexRow {
    u32 art, label;
};
const CrSexRow& CrSexInfo(u32 sex);  // 0..1
constexpr u32 CR_SEX_TARGET_WIDTH = 256, CR_SEX_TARGET_HEIGHT = 512;
constexpr u32 CR_SEX_HEAD_KEY = 36543;
constexpr u32 CR_SEX_RENDER_BIT = 0x10000;  // of device setting 18

// What the pages call outside the frames; tests put recorders in, null
// restores the defaults.
struct UiCrPagesOps {
    void (*playSound)(u32 fileId);
    u32 (*deviceSetting)(u32 setting);
    u32 (*resetCount)();
    HGrTexture (*targetCreate)(u32 width, u32 height);
    void (*setTarget)(HGrTexture texture);  // null: the back buffer
    u32 (*flushScene)();                    // 0 when the device failed
    void (*viewChanged)(const float eye[3], const float direction[3]);
    u32 (*random)();
};
const UiCrPagesOps* UiCrPagesDefaultOps();
void UiCrPagesSetOps(const UiCrPagesOps* ops);
const UiCrPagesOps& UiCrPagesOpsInUse();

// The sex page's camera for a head point: eye, target and the frustum's
// half-width and half-height at depth 1000.
struct CrSexCamera {
    float eye[3], target[3];
    float halfWidth, halfHeight;
};
CrSexCamera CrSexCameraFor(const float head[3]);
