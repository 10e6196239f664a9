// The pre-game scene's neighbours as linked: the model system, lights, the
// device, sound and the character models are real; map post-processing and
// the environment are stand-ins that draw the lists as they are.
#include <cmath>
#include <cstring>

#include "Archive/Fc.h"
#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvSeam.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlUpdate.h"
#include "Net/Login/Gc.h"
#include "Sound/SndDevice.h"
#include "Sound/SndMain.h"
#include "Text/CharData.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiChModel.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiChSummary.h"
#include "Ui/Pregame/UiGame.h"
#include "Ui/Pregame/UiLoading.h"
#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiPlayType.h"
#include "Ui/Pregame/UiPregame.h"

namespace {

// Models gathered for the current scene. Updates fill a list, the light-zone, view and render
// entries read it, and a table entry empties it. Lists 0 and 1 are drawn by the render entry; list
// 2 is scratch space for the sky.
TArray<HGrModel> s_lists[3];
const float kUp[3] = {0, 0, -1};
constexpr u32 kSceneColour = 0xFF231511;
constexpr u32 kClearDepth = 2;  // the device's clear flags: 1 colour, 2 depth

// Packs with full alpha: {0x23, 0x15, 0x11} becomes 0xFF231511.
u32 Colour(const u8 rgb[3]) {
    return 0xFF000000u | (u32(rgb[0]) << 16) | (u32(rgb[1]) << 8) | rgb[2];
}

HGrDevice Device() {
    return FrGr().deviceDefault();
}

// Indexes of 3 and above fall back to list 2 instead of reading past the array. Whatever lands
// there is dropped the next time the sky is drawn.
TArray<HGrModel>& List(u32 list) {
    return s_lists[list < 3 ? list : 2];
}

void Render(TArray<HGrModel>& list) {
    if (list.Count())
        GrDeviceRenderModels(Device(), list.Count(), list.Ptr(), 0);
}

void ViewAt(const float eye[3], const float target[3]) {
    GrTransIdentity(1);
    GrTransLookAt(1, eye, target, kUp);
}

}  // namespace

// The frame keeps its perspective, and the scene draws through it: the
// interface's own projection is flat.
void UiPregameScenePerspective(FrHandle frame, float fieldOfView, float farValue) {
    // The frame gets its perspective even when the checks below return early; only the projection
    // transform is then left as it was.
    FrFrameSetPerspective(frame, fieldOfView, farValue);
    FrRect v{};
    FrFrameGetVisibleRect(&v, frame);
    const float width = v.right - v.left, height = v.top - v.bottom;
    // The negated comparisons also reject NaN, and a positive height keeps the division below
    // valid.
    if (!(width > 0 && height > 0) || !(fieldOfView > 0 && farValue > 0))
        return;
    // The field of view spans the diagonal, as the frame's own perspective.
    const float k = width / height;
    // t is half the height of the far plane, and k * t half its width. For 90 degrees, far 100 and
    // a 4:3 rectangle, t is 60 and the half width 80, so the half diagonal is the expected 100.
    const float t = std::tan(fieldOfView / 2) * farValue / std::sqrt(k * k + 1);
    const float rect[4] = {-k * t, -t, k * t, t};
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransFrustum(GR_TRANS_PROJECTION, rect, farValue);
}

namespace {

// Handler for children without a procedure of their own: attach and detach are swallowed, and the
// rest gets the default handling.
u32 PlainChildProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

void Listener(const float eye[3], const float forward[3]) {
    const SndVec3 at{eye[0], eye[1], eye[2]}, ahead{forward[0], forward[1], forward[2]};
    SndSetListener(&at, &ahead);
}

// Tests for a file by opening it and closing the handle at once. Without a default archive the
// answer is 0 and no open is tried.
u32 FileHas(u32 id) {
    if (!ArchiveHasDefault())
        return 0;
    u32 error = 0;
    HFile file = FileOpenById(id, 0, &error);
    if (!file)
        return 0;
    HandleClose(file);
    return 1;
}

void PlayFile(u32 id, u32 flags) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(id, name);
    SndPlay(name, flags);
}

u32 SummaryParse(const UiPregameCharRecord* record, UiPregameSummary* out) {
    UiChSummary s;
    UiChSummaryInit(&s);
    // On a failed decode the caller's summary is not touched.
    if (!UiChSummaryDecode(&s, record->summarySize, record->summary, nullptr))
        return 0;
    *out = UiPregameSummary{};
    out->appearance = s.appearance;
    out->profession = UiChSummaryPrimaryProfession(&s);
    out->flag = s.itemFlag;
    // Derived from the packed appearance, not stored separately in the decoded summary.
    out->value4 = CharDataUnpack(4, s.appearance);
    for (const UiChSummaryItem& item : s.items) {
        // Items beyond the fixed array's capacity are dropped silently; the summary still counts
        // as parsed.
        if (out->itemCount >= UI_PREGAME_ITEMS)
            break;
        out->items[out->itemCount++] = UiPregameItem{item.item, 0, {item.dye, item.flag}};
    }
    return 1;
}

// The initialisers are positional, so their order must match the members of UiPregameOps. Several
// neighbours share a signature, for example the two light colour setters, and swapping those would
// compile without complaint.
const UiPregameOps s_defaults = {
    [](u32 fileId, u32 flags) -> HModel {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(fileId, name);
        // Models are created at the origin; their place comes later through the position entry.
        const float origin[3] = {0, 0, 0};
        return AvModel().create(name, origin, flags);
    },
    [](HModel model) { HandleClose(model); },
    [](HModel model, u32 list, float seconds) {
        if (model)
            AvModel().update(model, &List(list), seconds, 0);
    },
    [](HModel model, const float* position, const float* forward) {
        if (model)
            AvModel().setPositionAndUp(model, position, forward, kUp);
    },
    [](HModel model, float scale) {
        // Zero, negative, NaN and huge scales are ignored, and the model keeps the scale it had.
        if (model && scale > 0.0f && scale < 10000.0f)
            AvModel().setScale(model, scale);
    },
    [](HModel model, u32 key, float* position, float* direction) -> u32 {
        if (!model)
            return 0;
        TArray<AvPoint3> points, directions;
        AvModel().getAttachPoints(model, key, &points, &directions);
        // Returns before writing, so position and direction keep the caller's values when the
        // model has no such point.
        if (!points.Count())
            return 0;
        // Only the first point is reported, even if the key matches several.
        std::memcpy(position, &points[0], 3 * sizeof(float));
        // A point may come without a direction. The call still succeeds and the caller's direction
        // stays, so it should hold a sensible default beforehand.
        if (directions.Count())
            std::memcpy(direction, &directions[0], 3 * sizeof(float));
        return 1;
    },
    [](HModel, void*) {},  // no environment objects yet
    [](float seconds) { ModelAdvanceClock(seconds); },
    [](float) {},  // no composites yet
    ModelSetWind,
    [](u32) {},
    ModelViewChanged,
    [] {
        GrTransPush(0);
        GrTransPush(1);
    },
    [] {
        // Popped in the reverse order of the pushes above.
        GrTransPop(1, 1);
        GrTransPop(0, 1);
    },
    ViewAt,
    [](u32 kind, const u8* rgb, float intensity) { return GrLightCreate(kind, Colour(rgb), intensity); },
    [](u32) { return GrLightZoneCreate(0); },
    [](HGrLightZone zone, const u8* rgb, float intensity) {
        return GrLightCreateInZone(zone, 0, Colour(rgb), intensity);
    },
    [](HGrLight light, const u8* rgb, float intensity) { GrLightSetColor(light, Colour(rgb), intensity); },
    [](HGrLight light, const u8* rgb, float intensity) { GrLightSetColor2(light, Colour(rgb), intensity); },
    [](HGrLight light, const float* direction) { GrLightSetDirection(light, direction, 1); },
    [](HandleRecord* handle) { HandleClose(handle); },
    [](u32 list, HGrLightZone zone) {
        // An empty list has nothing to light, so the call is skipped.
        if (List(list).Count())
            GrModelsSetLightZone(List(list).Count(), List(list).Ptr(), zone);
    },
    [](u32 list) {
        if (List(list).Count())
            GrModelsSetView(List(list).Count(), List(list).Ptr());
    },
    [](u32 list) { List(list).SetCount(0); },
    [](HModel sky, const float* eye, const float* target) {
        if (!sky)
            return;
        // The sky keeps its distance: the camera sits over the origin.
        const float at[3] = {0, 0, eye[2]};
        // Subtracting the eye from x and y while keeping both z values leaves the viewing
        // direction unchanged. Eye (10, 100, -35) and target (10, 0, -35) become (0, 0, -35) and
        // (0, -100, -35).
        const float to[3] = {target[0] - eye[0], target[1] - eye[1], target[2]};
        ViewAt(at, to);
        TArray<HGrModel>& spare = List(2);
        // Emptied before use and again after drawing, so that no other model is drawn with the sky
        // and no sky model stays listed.
        spare.SetCount(0);
        // Zero seconds: this update is made to collect the sky's models, not to advance time.
        AvModel().update(sky, &spare, 0.0f, 0);
        if (spare.Count())
            GrModelsSetView(spare.Count(), spare.Ptr());
        Render(spare);
        spare.SetCount(0);
        // Puts the real view back, since what is drawn next expects the camera at its own place.
        ViewAt(eye, target);
    },
    [] {},
    [](float, float) {},
    // The interface draws at middle depth over whatever the scene left: the
    // scene's depth goes with its picture, or the screens after it (the
    // loading screen's background) stay hidden where it came near.
    [](u32) {
        // List 2 is absent here because the sky entry has already drawn and emptied it.
        Render(List(0));
        Render(List(1));
        GrDeviceClear(Device(), kClearDepth, nullptr);
    },
    [](float) {},
    [](u32) -> void* { return nullptr; },
    [] {
        GrDeviceFlushScene(Device());
        // Without map post-processing nothing fills what no model covers:
        // the scene's own colour does.
        const u32 colour = kSceneColour;
        // 3 combines the colour and depth flags, so each scene starts with a plain background and
        // fresh depth.
        GrDeviceClear(Device(), 3, &colour);
    },
    [](u32 setting) { return GrDeviceGetSetting(Device(), setting); },
    [](u32 colour, float start, float end) { GrDeviceSetFog(Device(), &colour, start, end); },
    [](float start, float end) { GrDeviceSetHaze(Device(), start, end); },
    UiPregameScenePerspective,
    SndStopAll,
    PlayFile,
    Listener,
    [](u32 fileId, u32 flags) { FcRequestFiles(&fileId, 1, flags); },
    FileHas,
    []() -> HUiChModel { return UiChModelCreate(); },
    UiChModelAddRef,
    UiChModelRelease,
    UiChModelSetPosition,
    [](HUiChModel m, const UiPregameSummary* summary) { UiChModelSetAppearance(m, summary->appearance); },
    [](HUiChModel m, FrParam appearance) { UiChModelSetAppearance(m, u32(appearance)); },
    [](HUiChModel m, FrParam item, FrParam slot) {
        // The slot is compared at its full width, before the cast to u32 could cut a large value
        // down to a valid one. Without a composite and main model the request is dropped.
        if (m->composite && m->main && slot < UI_CH_MODEL_SLOTS)
            UiChModelSetEquipment(m, u32(item), u32(slot));
    },
    UiChModelGetScale,
    [](HUiChModel m, UiCameraFraming* out) -> u32 {
        // A reference of 0 means that the model has no extent yet. The output is written even
        // then, so the caller has to go by the return value.
        float raw = 0;
        UiChModelGetExtent(m, out->heights, &raw);
        out->reference = raw;
        return raw != 0;
    },
    [](HUiChModel m, u32 key, float* position, float* direction) -> u32 {
        TArray<float> points, directions;
        UiChModelGetAttachPoints(m, key, &points, &directions);
        // The arrays are flat, three floats to a point, so fewer than three means no point at all.
        if (points.Count() < 3)
            return 0;
        std::memcpy(position, points.Ptr(), 3 * sizeof(float));
        if (directions.Count() >= 3)
            std::memcpy(direction, directions.Ptr(), 3 * sizeof(float));
        return 1;
    },
    [](HUiChModel m, u32 item, u32 dye, u32 flag) {
        if (m->composite) {
            // Only the first of the four dye places is used; the rest stay 0.
            const UiChDye d{{dye, 0, 0, 0}};
            UiChModelSetItem(m, item, &d, flag);
        }
    },
    [](HUiChModel, u32) {},  // profession items come with the item tables
    [](HUiChModel m, u32 list) { UiChModelGetModels(m, &List(list)); },
    [](HUiChModel m, float seconds) { UiChModelUpdate(m, seconds, nullptr); },
    SummaryParse,
    [](u32) -> u32 { return 0; },
    [](u32, u32) -> u32 { return 0; },
    [](u32 id) -> FrMsgProc {
        // Chooses the procedure for a child frame by its id. An id not listed here gets
        // PlainChildProc, so a new kind of child needs its own test.
        if (id == UI_PREGAME_CHILD_SELECT)
            return UiCharSelectProc;
        if (id == UI_PREGAME_CHILD_PLAY_TYPE)
            return CharCreatePvpPvmProc;
        if (id == UI_PREGAME_CHILD_DNSTAT)
            return LdStatusIconProc;
        return id == UI_PREGAME_CHILD_LOGIN ? ActFrLoginProc : PlainChildProc;
    },
    UiGetScreenMode,
    FrPointerLock,
    [](FrHandle frame, u32 key, u32 flags) { FrFrameAddHotkey(frame, key, flags); },
    FrFrameClearHotkeys,
    FrFrameSubscribe,
    FrMsgBroadcast,
    GcLogOut,
    [](u32 level, const char* text) { LogPrintfA(level, "%s", text); },
};

}  // namespace

// Hands out the one shared, constant table; the caller must not free it.
const UiPregameOps* UiPregameDefaultOps() {
    return &s_defaults;
}
