// The game view's developer commands and the frustum check.
#include "Ui/Game/GmViewDev.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Chat/CommCli.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Model/MdlUpdate.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Dialogs/DlgDevSound.h"
#include "Ui/Dialogs/DlgDevText.h"
#include "Ui/Game/GmAnim.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmViewEvents6.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmWalk.h"

namespace {

constexpr u32 kLocationList = 1;
constexpr u32 kPresetLast = GM_SCREEN_PRESETS - 1;
// The codes GmViewDevRegisterKeys binds as hotkeys and Handled looks up. An entry does something
// only if Act has a case for it, so a new key needs both.
constexpr u32 kDevKeys[] = {65, 68, 69, 70, 75, 76, 79, 80, 82, 83, 84, 86, 90,
                            33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 26, 27};
// Runs parallel to kFeedbackWords: the event at index 2 goes with " used ". Feedback finds the
// words by subtracting GM_DEV_EVENT_CANCELED from the code, so the five codes must be consecutive
// and in this order.
constexpr u32 kFeedbackEvents[] = {GM_DEV_EVENT_CANCELED, GM_DEV_EVENT_EXECUTED, GM_DEV_EVENT_USED,
                                   GM_DEV_EVENT_INTERRUPTED, GM_DEV_EVENT_WARMING};
constexpr const char16_t* kFeedbackWords[] = {u" canceled ", u" executed ", u" used ", u" was interrupted while using ",
                                             u" is warming up "};
constexpr u8 kDiagColour[4] = {0, 0, 255, 96};
constexpr TextId kUnknownAgentText = 3;
constexpr TextId kLiteralText = 8;

// Developer state of the program run.
struct Run {
    // -1 means no preset is on; otherwise the index of the one last applied, up to kPresetLast.
    i32 preset = -1;
    // Index into the location list. The list can be shorter by the next key press, so StepLocation
    // clamps this before use.
    u32 location = 0;
    // Toggled between 0 and 1, and sent on as a change of +1 or -1, so two presses cancel out.
    u32 modelSwitch = 0;
    u32 clothSwitch = 0;
};
Run s_run;

bool MapReady() {
    return MapIsLoaded();
}

// Whether a projection can be built: all coordinates finite, eye and target different on at least
// one axis, and a positive, finite field of view. A NaN field of view fails the comparison with
// zero.
bool CameraKnown(const GmViewCameraState* c) {
    bool apart = false;
    for (u32 k = 0; k < 3; ++k) {
        if (!std::isfinite(c->eye[k]) || !std::isfinite(c->at[k]))
            return false;
        apart = apart || c->eye[k] != c->at[k];
    }
    return apart && c->fieldOfView > 0.0f && std::isfinite(c->fieldOfView);
}

// No camera yet: the origin, so that a ray has no length.
void ViewUnproject(const GmViewCameraState* c, float x, float y, u32 far, float out[3]) {
    static constexpr float kUp[3] = {0.0f, 0.0f, -1.0f};
    if (!CameraKnown(c)) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    // The camera is loaded on pushed copies of both transforms, and the pops below put back what
    // was there. Each push needs its pop, otherwise later users of these stacks would get this
    // camera.
    GrTransPush(GR_TRANS_PROJECTION);
    GrTransPush(GR_TRANS_CAMERA);
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransPerspective(GR_TRANS_PROJECTION, c->fieldOfView, GM_DEV_FRUSTUM_FAR);
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransLookAt(GR_TRANS_CAMERA, c->eye, c->at, kUp);
    GrTransUnproject(far != 0, x, y, out);
    GrTransPop(GR_TRANS_CAMERA, 1);
    GrTransPop(GR_TRANS_PROJECTION, 1);
}

// The entries are matched to the struct's members by position alone. Several share a signature, so
// swapping two of those would still compile and bind the wrong action.
const GmViewDevNeighbours s_defaults = {
    [] { return MapReady() ? MapGetMissionPointCount(kLocationList) : 0u; },
    GmWalkDevToLocation,
    GmWalkDevToMouse,
    [] {
        if (MapReady())
            MapCycleProps();
    },
    [] {
        if (MapReady())
            MapToggleTerrainDebug();
    },
    [] {
        if (MapReady())
            MapToggleWalkGrid();
    },
    [] {
        if (MapReady())
            MapTogglePathDebug();
    },
    // The map has no diagnostic colour yet: the key only logs.
    [](const u8* b) { LogPrintfA(1, "GmView: map diagnostic colour %u %u %u %u", b[0], b[1], b[2], b[3]); },
    [] {
        if (MapReady())
            MapToggleVisDebugViews();
    },
    MapToggleOcclusionPlanes,
    [](const float origin[3], const float direction[3], float reach, u32* prop) {
        // The reach arrives by value and the pick gets the address of this local copy, so anything
        // written there is not seen by the caller.
        return MapReady() && MapPickProp(origin, direction, &reach, prop) ? 1u : 0u;
    },
    MapPropModelFileName,
    // The model layer's developer switches are not built yet: the count and
    // the second switch log only.
    [](i32 delta) { LogPrintfA(1, "GmView: model switch count %+d", delta); },
    ModelSuspendImpostors,
    [] { LogPrintfA(1, "GmView: second model switch"); },
    // The cloth models' developer switch is not built yet.
    [](u32 on) { LogPrintfA(1, "GmView: cloth switch %u", on); },
    // The agent world's tracking step is not built yet.
    [] { LogPrintfA(1, "GmView: agent tracking step"); },
    [] { AvSaveLog(u"AvError.log"); },
    [](u32 agent) { return agent && AgentIsActive(agent) ? 1u : 0u; },
    [](u32 agent) { return ChCliGetContext() ? ChCliGetAgentName(agent) : nullptr; },
    [] { return u32(AvGetTarget()); },
    [] { return GmCamGetRequest(CAM_REQ_FREE) != 0 ? 1u : 0u; },
    [](u32 on) { GmCamSetRequest(CAM_REQ_FREE, on ? 1 : 0); },
    GmViewScreenEffect,
    PrGetFlag,
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    [](const char16_t* line) { CommCliSendText(line, 0); },
    [](u32 channel, const TextWord* coded) { GmViewEvents6NeighboursInUse()->postChat(channel, coded); },
    ViewUnproject,
};
// Never null: GmViewDevSetNeighbours turns null into the defaults, which lets N() dereference it
// unchecked.
const GmViewDevNeighbours* s_n = &s_defaults;

const GmViewDevNeighbours& N() {
    return *s_n;
}

u32 Developer() {
    return GmViewKeyNeighboursInUse()->developerFlag();
}

// Returns a reference into the view's state, so assignments through it change the live flags at
// once.
u32& Flags() {
    return GmViewGetState()->flags;
}

// Widens a command into a zeroed buffer of 32. At most 31 characters are copied, so the terminator
// always remains and a longer line is cut. Going through u8 keeps a byte above 127 from being
// sign-extended.
void SendAscii(const char* line) {
    char16_t wide[32] = {};
    for (u32 k = 0; k + 1 < std::size(wide) && line[k]; ++k)
        wide[k] = char16_t(u8(line[k]));
    N().send(wide);
}

const TextWord* Literal(const char16_t* text) {
    return TextEncodeIdArgs(kLiteralText, {TextArgStr(TEXT_ARG_STR_FIRST, text)});
}

// Moves one place through the list and wraps at both ends; only the sign of the step counts. With
// 5 locations, forward from 4 gives 0 and back from 0 gives 4.
void StepLocation(i32 step) {
    const u32 count = N().locationCount();
    if (count == 0)
        return;
    // A cursor left over from a longer list is pulled to the last entry first: at 7 with 3
    // locations it becomes 2, and a step back then walks to 1.
    if (s_run.location >= count)
        s_run.location = count - 1;
    if (step < 0)
        s_run.location = s_run.location == 0 ? count - 1 : s_run.location - 1;
    else
        s_run.location = s_run.location + 1 >= count ? 0 : s_run.location + 1;
    N().walkToLocation(s_run.location);
}

// Cycles through off, 0, 1 and so on to kPresetLast, then off again. Off is sent as preset 0 at
// strength 0, while the others are sent at strength 1.
void NextPreset() {
    ++s_run.preset;
    if (s_run.preset > i32(kPresetLast)) {
        s_run.preset = -1;
        N().screenPreset(0, 0.0f);
        return;
    }
    N().screenPreset(u32(s_run.preset), 1.0f);
}

// The subscriptions and the flag change together. The flag is tested again when an event arrives,
// so both have to agree for a line to appear.
void ToggleFeedback(FrHandle view) {
    const bool on = !(Flags() & GM_VIEW_SKILL_FEEDBACK);
    for (u32 code : kFeedbackEvents) {
        if (on)
            FrFrameSubscribe(view, code);
        else
            FrFrameUnsubscribe(view, code);
    }
    Flags() = on ? (Flags() | GM_VIEW_SKILL_FEEDBACK) : (Flags() & ~GM_VIEW_SKILL_FEEDBACK);
}

// Called once when key 68 goes down and once when it comes up. Both calls invert the preference,
// so the second restores the first value if nothing else changed it in between.
void QuickToggle(FrHandle view, bool engage) {
    LogPrintfA(0, engage ? "Engaging quick-toggle of concise skill descriptions."
                         : "Disengaging quick-toggle of concise skill descriptions.");
    N().setPrefFlag(GM_DEV_CONCISE_PREF, N().prefFlag(GM_DEV_CONCISE_PREF) ? 0u : 1u);
    Flags() = engage ? (Flags() | GM_VIEW_QUICK_TOGGLE) : (Flags() & ~GM_VIEW_QUICK_TOGGLE);
    // Key 68 is bound either with the press flags or with the release flags, and the state just
    // left decides which binding is removed. Removing the wrong one would leave a stale hotkey
    // behind.
    FrFrameRemoveHotkey(view, 68, engage ? GM_DEV_HOTKEY_FLAGS : GM_DEV_HOTKEY_RELEASE_FLAGS);
    FrFrameAddHotkey(view, 68, engage ? GM_DEV_HOTKEY_RELEASE_FLAGS : GM_DEV_HOTKEY_FLAGS);
}

// Casts a ray from the pointer's near point to its far point and logs the file of the prop it
// meets.
void PropReport() {
    const GmViewState* s = GmViewGetState();
    float near[3], far[3];
    N().unproject(&s->camera, s->pointer[0], s->pointer[1], 0, near);
    N().unproject(&s->camera, s->pointer[0], s->pointer[1], 1, far);
    float d[3] = {far[0] - near[0], far[1] - near[1], far[2] - near[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    u32 prop = 0;
    // With no usable camera, the default unproject gives the origin for both points, so the length
    // is 0 and the division is skipped. Otherwise the direction is scaled to length 1: (0, 3, 4)
    // becomes (0, 0.6, 0.8).
    if (length > 0.0f && std::isfinite(length)) {
        for (float& v : d)
            v /= length;
        if (!N().pickProp(near, d, GM_DEV_PROP_REACH, &prop)) {
            LogPrintfA(0, "No prop intersection found");
            return;
        }
    } else {
        LogPrintfA(0, "No prop intersection found");
        return;
    }
    const char16_t* name = N().propFileName(prop);
    if (!name)
        name = u"";
    // A name that converts to a nonzero file id is logged as that id in hexadecimal; any other
    // name is logged as text.
    if (const u32 id = FileNameToId(name)) {
        LogPrintfA(0, "Intersection with prop file 0x%x found", id);
        return;
    }
    LogPrintfW(0, u"Intersection with prop file \"%s\" found", name);
}

// Opens one dialog of each id: if the child already exists, nothing happens. The sound dialog gets
// the common dialog procedure pushed on top, while the text dialog is placed by the view's form.
void DevDialog(FrHandle view, u32 id) {
    if (FrFrameGetChild(view, id))
        return;
    if (id == GM_DEV_SOUND_DIALOG) {
        const FrHandle dialog = FrFrameCreate(view, 0x20, id, DlgDevSoundProc, 0, nullptr);
        // The handle is checked before the second procedure is pushed, since creation may not have
        // left a valid frame.
        if (FrFrameIsValid(dialog))
            FrFramePushProc(dialog, UiCtlDlgProc, UI_DLG_CLOSE | UI_DLG_TITLE);
        return;
    }
    FrFrameCreate(view, 0, id, DlgDevTextProc, 0, u"DevText");
    if (FrFrameIsValid(view))
        FrFrameApplyForm(view, u"GmView-Dialog");
}

// Carries out one key code. GmViewDevKeyDown has already checked the modifier and the code, so the
// default case is only a fallback.
void Act(FrHandle view, u32 code) {
    switch (code) {
    case 26: StepLocation(-1); return;
    case 27: StepLocation(1); return;
    case 33: N().mapRenderSwitch(); return;
    case 34:
        s_run.modelSwitch ^= 1;
        N().modelSwitchCount(s_run.modelSwitch ? 1 : -1);
        N().impostorsSuspend(s_run.modelSwitch);
        return;
    case 35: N().modelSecondSwitch(); return;
    case 36:
    case 37: DevDialog(view, code == 36 ? GM_DEV_SOUND_DIALOG : GM_DEV_TEXT_DIALOG); return;
    case 38: NextPreset(); return;
    case 39: N().mapPrefStep(); return;
    case 40:
        s_run.clothSwitch ^= 1;
        N().clothSwitch(s_run.clothSwitch);
        return;
    case 41: SendAscii("/.write"); return;
    case 42: PropReport(); return;
    case 65: N().saveAgentLog(); return;
    case 68:
        // Further key-downs while the toggle is engaged are ignored; without this test each one
        // would flip the preference again.
        if (!(Flags() & GM_VIEW_QUICK_TOGGLE))
            QuickToggle(view, true);
        return;
    case 69: return;
    case 70:
        // The camera mode is changed first, and the hotkeys are registered again afterwards.
        N().setFreeCamera(N().freeCamera() ? 0u : 1u);
        GmViewReregisterHotkeys(view);
        return;
    case 75: N().mapOverlaySwitch(); return;
    case 76: ToggleFeedback(view); return;
    case 79: N().mapDiagStep(); return;
    case 80: N().mapDiagColour(kDiagColour); return;
    case 83: N().agentTrackStep(); return;
    case 84: N().walkToMouse(GmViewGetState()->pointer); return;
    case 86:
        N().mapDetailFlip();
        N().mapOcclusionPlane();
        return;
    case 90: SendAscii("/.hotkey 1 4"); return;
    default: return;
    }
}

// Code 82 is in kDevKeys and so gets its hotkey, but it is reported here as not handled, so
// GmViewDevKeyDown returns 0 for it. Code 69 counts as handled although Act does nothing for it.
bool Handled(u32 code) {
    if (code == 82)
        return false;
    for (u32 k : kDevKeys)
        if (k == code)
            return true;
    return false;
}

void ToggleExamine() {
    if (!Developer())
        return;
    // The flag is flipped before the message is chosen, so the chat line names the new state.
    Flags() ^= GM_VIEW_EXAMINE;
    N().postChat(GM_DEV_EXAMINE_CHANNEL,
                 Literal((Flags() & GM_VIEW_EXAMINE) ? u"Examine mode enabled." : u"Examine mode disabled."));
}

// Builds a chat line from the agent's name, the words for the event and the skill's name. The
// payload must hold at least two words: agent, then skill. An inactive or nameless agent gets the
// stock text instead.
void Feedback(u32 code, const u32* payload) {
    const u32 agent = payload[0], skill = payload[1];
    const TextWord* name = N().agentActive(agent) ? N().agentName(agent) : nullptr;
    if (!name)
        name = TextEncodeId(kUnknownAgentText);
    const TextWord* line =
        TextAppendIdArgs(name, kLiteralText, {TextArgStr(TEXT_ARG_STR_FIRST, kFeedbackWords[code - GM_DEV_EVENT_CANCELED])});
    // The skill comes from the server: one past the table names nothing.
    if (skill < CONST_SKILL_COUNT)
        line = TextAppendId(line, ConstSkillGet(skill)->name);
    else
        LogPrintfA(2, "GmView: skill feedback for unknown skill %u", skill);
    // The event lives on this stack frame and is broadcast by address, so a receiver must not keep
    // the pointer after the call.
    const GmChatLineEvent event{GM_DEV_FEEDBACK_CHANNEL, line};
    FrMsgBroadcast(GM_EVENT_CHAT_LINE, FrParam(&event), 0);
}

// The monitor shares its child id with the match introduction, so only one of them can exist at a
// time. If neither does, the monitor is created here.
void AnimMonitor(FrHandle view, FrParam wparam, FrParam lparam) {
    FrHandle monitor = FrFrameGetChild(view, GM_VIEW_MATCH_INTRO);
    if (monitor)
        return;  // it (or the match introduction) has the event by its own subscription
    monitor = FrFrameCreate(view, 0, GM_VIEW_MATCH_INTRO, GmAnimMonitorProc, 0, u"AnimMonitor");
    if (!FrFrameIsValid(view))
        return;
    FrFrameApplyForm(view, u"GmView");
    // A monitor created just now was not there when the event went out, so the event is handed to
    // it directly.
    if (FrFrameIsValid(monitor))
        FrFrameSend(monitor, GM_DEV_EVENT_ANIM, wparam, lparam);
}

// The test is written as a negated range check so that NaN, which fails every comparison, counts
// as outside. Values exactly at the limit are inside.
bool Outside(const float p[3]) {
    for (u32 k = 0; k < 3; ++k)
        if (!(p[k] >= -GM_DEV_FRUSTUM_LIMIT && p[k] <= GM_DEV_FRUSTUM_LIMIT))
            return true;
    return false;
}

}  // namespace

const GmViewDevNeighbours* GmViewDevDefaultNeighbours() {
    return &s_defaults;
}

// Only the pointer is kept, so the table must outlive its use here.
void GmViewDevSetNeighbours(const GmViewDevNeighbours* n) {
    s_n = n ? n : &s_defaults;
}

const GmViewDevNeighbours* GmViewDevNeighboursInUse() {
    return s_n;
}

// Resets the cursors and switches of this module only. The neighbours are not told, and the view's
// flags and the installed table stay as they are.
void GmViewDevResetRun() {
    s_run = Run{};
}

i32 GmViewDevPresetCursor() {
    return s_run.preset;
}

u32 GmViewDevLocationCursor() {
    return s_run.location;
}

void GmViewDevRegisterKeys(FrHandle view) {
    for (u32 code : kDevKeys)
        FrFrameAddHotkey(view, code, GM_DEV_HOTKEY_FLAGS);
}

// Returns 1 when the key was consumed. The modifier must equal GM_DEV_MODIFIER exactly.
u32 GmViewDevKeyDown(FrHandle view, u32 code, u32 modifier) {
    if (modifier != GM_DEV_MODIFIER || !Handled(code))
        return 0;
    Act(view, code);
    return 1;
}

// Only key 68 has a release action, and only while its toggle is engaged, so a stray key-up
// changes nothing.
void GmViewDevKeyUp(FrHandle view, u32 code) {
    if (code == 68 && (Flags() & GM_VIEW_QUICK_TOGGLE))
        QuickToggle(view, false);
}

void GmViewDevExamine() {
    if (!Developer())
        return;
    const u32 target = N().target();
    if (!target)
        return;
    // Wide enough for any agent id.
    char line[24];
    // The longest result is "/.examine 4294967295": 20 characters and the terminator, which fits
    // both this buffer and the one in SendAscii.
    std::snprintf(line, sizeof line, "/.examine %u", target);
    SendAscii(line);
}

// Subscribes to the three events that are wanted from the start. The five skill events are added
// and removed by ToggleFeedback.
void GmViewDevBegin(FrHandle view) {
    for (u32 code : {GM_DEV_EVENT_EXAMINE, GM_DEV_EVENT_TOGGLE_EXAMINE, GM_DEV_EVENT_ANIM})
        FrFrameSubscribe(view, code);
}

// Returns 1 for an event that belongs here, even if a null payload or a cleared flag means nothing
// is done, and 0 to let the caller go on.
u32 GmViewDevMessage(const FrMessage* msg, FrParam wparam, FrParam lparam, u32* result) {
    *result = 0;
    switch (msg->id) {
    case GM_DEV_EVENT_EXAMINE: GmViewDevExamine(); return 1;
    case GM_DEV_EVENT_TOGGLE_EXAMINE: ToggleExamine(); return 1;
    case GM_DEV_EVENT_ANIM:
        if (wparam)
            AnimMonitor(msg->frame, wparam, lparam);
        return 1;
    case GM_DEV_EVENT_CANCELED:
    case GM_DEV_EVENT_EXECUTED:
    case GM_DEV_EVENT_USED:
    case GM_DEV_EVENT_INTERRUPTED:
    case GM_DEV_EVENT_WARMING:
        if (wparam && (Flags() & GM_VIEW_SKILL_FEEDBACK))
            Feedback(msg->id, reinterpret_cast<const u32*>(wparam));
        return 1;
    default: return 0;
    }
}

// Gives the camera's perspective to the view frame and logs the whole frustum if a corner is not
// finite or lies beyond the limit.
void GmViewCheckFrustum(const GmViewCameraState* c) {
    // Values not known yet are infinite: nothing to check.
    for (u32 k = 0; k < 3; ++k)
        if (!std::isfinite(c->eye[k]) || !std::isfinite(c->at[k]))
            return;
    if (c->eye[0] == c->at[0] && c->eye[1] == c->at[1] && c->eye[2] == c->at[2])
        return;
    // Positions have passed the checks above, so only the field of view can fail here. The message
    // is logged once, as the check may run again and again.
    if (!CameraKnown(c)) {
        LOG_ONCE(2, "Invalid frustum: field of view %f", double(c->fieldOfView));
        return;
    }
    if (const FrHandle view = GmViewGetState()->frame; view && FrFrameIsValid(view))
        FrFrameSetPerspective(view, c->fieldOfView, GM_DEV_FRUSTUM_FAR);
    float corners[8][3];
    bool bad = false;
    for (u32 k = 0; k < 8; ++k) {
        // The bits of k choose the corner: bit 0 is x, bit 1 is y and bit 2 is the far plane. For
        // k = 5 that is x = 1, y = -1, far.
        const float x = (k & 1) ? 1.0f : -1.0f, y = (k & 2) ? 1.0f : -1.0f;
        N().unproject(c, x, y, (k & 4) ? 1u : 0u, corners[k]);
        // Every corner is unprojected even after a bad one is found, because the report below
        // prints all eight.
        bad = bad || Outside(corners[k]);
    }
    if (!bad)
        return;
    LogPrintfA(2, "Invalid frustum:");
    LogPrintfA(2, "Fov = %f", double(c->fieldOfView));
    LogPrintfA(2, "Position = %f, %f, %f", double(c->eye[0]), double(c->eye[1]), double(c->eye[2]));
    LogPrintfA(2, "Target = %f, %f, %f", double(c->at[0]), double(c->at[1]), double(c->at[2]));
    LogPrintfA(2, "Fov = %f", double(c->fieldOfView));
    for (u32 k = 0; k < 8; ++k)
        LogPrintfA(2, "Point %u: %f, %f, %f", k, double(corners[k][0]), double(corners[k][1]), double(corners[k][2]));
}
