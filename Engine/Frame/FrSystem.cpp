// The frame system's start-up and shut-down, its event handlers, the
// smoothed step of each tick, the steps of one drawn frame, and the capture
// of every drawn frame of a replayed run.
#include <cstdio>
#include <cstring>

#include "App/AppOptions.h"
#include "App/Evt.h"
#include "Base/os/OsPath.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"

#include <algorithm>
#include "Engine/Frame/FrText.h"
#include "Engine/Image/ImgFile.h"

namespace {

// Drives the frame system from events. The tick handler turns elapsed milliseconds into a raw and
// a smoothed step in the shared state, and the render handler uses them to update, draw and
// present one frame. Display size events decide whether there is a screen; without one, rendering
// stops early and adds up the time instead. FrSystemInit resets the state, registers the handlers
// and creates the root frame, and FrSystemShutdown undoes this. Input events are checked for size
// where needed and passed on to the key and mouse code.
struct System {
    bool initialised = false;
    // False while the width or height is zero; FrOnRender then stops after the timers.
    bool screenValid = false;
    // Set by a display size event and used up by the next drawn frame.
    bool clearPending = false;
    float raw = 0, smoothed = 0;
    // In seconds: the running mean of the ticks, and the time taken in but not yet handed out.
    float mean = 0.03f, carried = 0;
    float paused = 0;  // time that passed while the screen had no size
    u32 imeLanguage = 0;
    bool uiHidden = false;  // hidden once at start-up
    // Also the switch for capturing: FrOnRender saves frames while this is not null.
    ImgLevelTable* captureArgb = nullptr;
    ImgLevelTable* captureRgb = nullptr;
    u32 captureCount = 0;
};
System s_sys;

float Smooth(float x) {
    if (x >= 0.25f) {
        // Long pauses pass whole, with what smoothing held back so far.
        float result = x + s_sys.carried;
        s_sys.carried = 0;
        return result;
    }
    // Reached only by steps under a quarter second, so a long pause does not distort the mean.
    s_sys.mean = s_sys.mean + (x - s_sys.mean) * 0.125f;
    float result = s_sys.carried * 0.125f + s_sys.mean;
    s_sys.carried = s_sys.carried + (x - result);
    return result;
}

void CaptureCreate(HGrDevice device) {
    FR_API_CHECK(s_sys.captureArgb == nullptr && s_sys.captureRgb == nullptr);
    const FrGraphicsOps& gr = FrGr();
    gr.deviceSetSetting(device, 1, 10, FR_CAPTURE_WIDTH);
    gr.deviceSetSetting(device, 1, 11, FR_CAPTURE_HEIGHT);
    gr.deviceSelectBank(device, 1);
    ImgConvRegisterAll();
    const ImgSize size{FR_CAPTURE_WIDTH, FR_CAPTURE_HEIGHT};
    s_sys.captureArgb = GrImageAlloc(IMG_FMT_ARGB8888, size, 1, nullptr);
    s_sys.captureRgb = GrImageAlloc(IMG_FMT_RGB888, size, 1, nullptr);
}

// Leaves both pointers null, so a second call does nothing and CaptureCreate's check can pass
// again.
void CaptureFree() {
    if (s_sys.captureArgb)
        GrImageFree(s_sys.captureArgb);
    if (s_sys.captureRgb)
        GrImageFree(s_sys.captureRgb);
    s_sys.captureArgb = s_sys.captureRgb = nullptr;
}

void CaptureFrame(HGrDevice device) {
    // Counts a frame even if its capture fails, so file numbers keep matching the drawn frames.
    u32 n = s_sys.captureCount++;
    char name[32];
    std::snprintf(name, sizeof name, "Capture/%08u.bmp", n);
    // The longest name, with a ten-digit number, takes 23 characters including the terminator.
    // Widening one by one is enough because the name is plain ASCII.
    char16_t path[32];
    for (u32 i = 0;; ++i) {
        path[i] = char16_t(name[i]);
        if (!name[i])
            break;
    }
    const ImgSize size{FR_CAPTURE_WIDTH, FR_CAPTURE_HEIGHT};
    auto* pixels = reinterpret_cast<u32*>(s_sys.captureArgb[0]);
    // A frame that cannot be read back leaves no file rather than a wrong one.
    if (!FrGr().deviceCapture(device, size.width, size.height, pixels)) {
        LogPrintfA(2, "Frame: capture %s failed, frame not read back", name);
        return;
    }
    GrImageBlt(s_sys.captureRgb, nullptr, IMG_FMT_RGB888, s_sys.captureArgb, nullptr,
               IMG_FMT_ARGB8888, size, 1, 0);
    if (!GrImageSaveFile(path, s_sys.captureRgb, nullptr, IMG_FMT_RGB888, size, 1))
        LogPrintfA(2, "Frame: capture %s could not be written", name);
}

// Index counts 4-byte words. Copying avoids any demand on the payload's alignment; the caller must
// have checked the size.
u32 Word(const void* payload, u32 index) {
    u32 w;
    std::memcpy(&w, static_cast<const u8*>(payload) + index * 4, 4);
    return w;
}

// ---------------------------------------------------------------- handlers

void FrOnTick(EvtCallRecord* call, const void* payload) {
    FR_API_CHECK(call->size == 4);
    // The payload is in milliseconds: 16 becomes 0.016 seconds.
    s_sys.raw = float(Word(payload, 0)) * 0.001f;
    s_sys.smoothed = Smooth(s_sys.raw);
    if (s_sys.smoothed > 0.0f) {
        FrHandleReleaseDeferred();
        // Handlers receive a pointer to this local record, so it is valid only during the
        // broadcast.
        FrTickRecord record{s_sys.smoothed, s_sys.raw};
        FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&record), 0);
    }
}

void FrOnRender(EvtCallRecord* call, const void*) {
    // Uses the step of the latest tick; before the first one it is zero and nothing is rendered.
    if (!(s_sys.smoothed > 0.0f))
        return;
    HGrDevice device = call->device;
    FR_API_CHECK(device != nullptr);
    FrRenderRecord record{s_sys.smoothed, s_sys.raw, device};
    FrMsgBroadcastInternal(FR_MSG_RENDER, reinterpret_cast<FrParam>(&record), 0);
    // Timers follow the raw step and run even while there is no screen.
    FrTimerTickAll(s_sys.raw);
    if (!s_sys.screenValid) {
        s_sys.paused += s_sys.smoothed;
        return;
    }
    float step = s_sys.smoothed;
    // The first frame after a time without a screen takes the summed time as its step; a sum of 90
    // seconds is cut to 60 below.
    if (s_sys.paused != 0.0f) {
        step = s_sys.paused;
        s_sys.paused = 0;
    }
    FR_API_CHECK(step >= 0.0f);
    if (step >= 60.0f)
        step = 60.0f;
    const FrGraphicsOps& gr = FrGr();
    FrRectRelayoutPass();
    FrMouseRefresh();
    gr.deviceValidate(device);
    FrMsgBroadcastInternal(FR_MSG_UPDATE, reinterpret_cast<FrParam>(&step), 0);
    FrContentTick(step);
    if (!FrCursorDrawnModel())
        FrCursorRender();  // the hardware cursor
    // Cleared ahead of FrCacheDraw, once for a display change.
    if (s_sys.clearPending) {
        gr.deviceClear(device, 2, 0);
        s_sys.clearPending = false;
    }
    FrCacheDraw(reinterpret_cast<FrParam>(&step));
    // A cursor drawn as a model comes after the frames so that it lies over them; the other kind
    // was handled before the drawing.
    if (FrCursorDrawnModel())
        FrCursorRender();
    // Taken after the cursor and before the present, so the file shows the finished frame.
    if (s_sys.captureArgb)
        CaptureFrame(device);
    FrMsgBroadcastInternal(FR_MSG_FRAME_END, 0, 0);
    gr.devicePresent(device);
}

// Serves many event ids, so the id goes along for FrOnKeyEvent to tell them apart.
void FrOnCharOrKey(EvtCallRecord* call, const void* payload) {
    FrOnKeyEvent(call->id, payload, call->size);
}

void FrOnPointerLock(EvtCallRecord* call, const void* payload) {
    FR_API_CHECK(call->size == 4);
    FrShowCursor(Word(payload, 0));
}

void FrOnImeState(EvtCallRecord* call, const void* payload) {
    FR_API_CHECK(call->size == 12);
    const u32 w0 = Word(payload, 0), w2 = Word(payload, 2);
    if (w2 == 3 && w0 == 0) {
        const FrGraphicsOps& gr = FrGr();
        // Written only while the setting is 0, so repeated events do not set it again.
        if (gr.deviceGetBankSetting(nullptr, 0, 2) == 0) {
            gr.deviceSetSetting(nullptr, 0, 2, 1);
            gr.deviceSetSetting(nullptr, 0, 5, 0);
        }
    }
    // The old value is saved first because the broadcast below reports both. A repeat of the same
    // value still reaches FrOnKeyEvent but is not broadcast.
    const u32 previous = s_sys.imeLanguage;
    s_sys.imeLanguage = w2;
    FrOnKeyEvent(14, payload, call->size);
    if (previous != w2) {
        FrImeLanguageRecord record{previous, w2};
        FrMsgBroadcastInternal(FR_MSG_IME_LANGUAGE, reinterpret_cast<FrParam>(&record), 0);
    }
}

// The exact size is checked before the cast, as the event is read in place.
const FrMouseEvent* Mouse(EvtCallRecord* call, const void* payload) {
    FR_API_CHECK(call->size == sizeof(FrMouseEvent));
    return static_cast<const FrMouseEvent*>(payload);
}
void FrOnMouseDownEvent(EvtCallRecord* call, const void* payload) {
    FrOnMouseDown(Mouse(call, payload));
}
void FrOnMouseLeaveEvent(EvtCallRecord*, const void*) {
    FrOnMouseLeave();
}
void FrOnMouseMoveEvent(EvtCallRecord* call, const void* payload) {
    FrOnMouseMove(Mouse(call, payload));
}
void FrOnMouseDeltaEvent(EvtCallRecord* call, const void* payload) {
    FrOnMouseDelta(Mouse(call, payload));
}
void FrOnMouseUpEvent(EvtCallRecord* call, const void* payload) {
    FrOnMouseUp(Mouse(call, payload));
}
void FrOnMouseWheelEvent(EvtCallRecord* call, const void* payload) {
    FrOnMouseWheel(Mouse(call, payload));
}

void FrOnAppEvent(EvtCallRecord* call, const void* payload) {
    // The head is three words, and this check keeps the subtraction below from wrapping. An event
    // of 20 bytes that claims 100 behind the head is passed on with 8.
    FR_API_CHECK(call->size >= 12);
    const u8* bytes = static_cast<const u8*>(payload);
    // Handlers read `size` bytes behind the head: never more than the event holds.
    const u32 size = std::min(Word(payload, 2), call->size - 12);
    FrAppEventRecord record{Word(payload, 0), Word(payload, 1), size, bytes + 12};
    FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&record), 0);
}

void FrOnDisplaySize(EvtCallRecord* call, const void* payload) {
    FR_API_CHECK(call->size == 8);
    const u32 width = Word(payload, 0), height = Word(payload, 1);
    const bool valid = width != 0 && height != 0;
    // Only the loss of a valid screen restarts the sum; further zero sizes leave it running.
    if (s_sys.screenValid && !valid)
        s_sys.paused = 0;
    s_sys.screenValid = valid;
    if (!valid)
        return;
    // The new units must be in place before the layout is reset. A zero size returned above, so
    // the last units stay.
    FrScreenSetSize(width, height);
    FrRectResetLayout(FrRootRecord());
    FrCursorOnDisplayChange();
    s_sys.clearPending = true;
}

struct HandlerRow {
    u32 id;
    EvtHandler handler;
};
// Registration order matters where several handlers share an event.
const HandlerRow kHandlers[] = {
    {1, FrOnTick},          {2, FrOnRender},          {3, FrOnCharOrKey},
    {5, FrOnPointerLock},   {11, FrOnCharOrKey},      {10, FrOnCharOrKey},
    {12, FrOnCharOrKey},    {13, FrOnCharOrKey},      {14, FrOnImeState},
    {15, FrOnCharOrKey},    {16, FrOnCharOrKey},      {17, FrOnCharOrKey},
    {18, FrOnCharOrKey},    {20, FrOnCharOrKey},      {21, FrOnCharOrKey},
    {24, FrOnMouseDownEvent}, {25, FrOnMouseLeaveEvent}, {26, FrOnMouseMoveEvent},
    {23, FrOnMouseDeltaEvent}, {27, FrOnMouseUpEvent}, {28, FrOnMouseWheelEvent},
    {30, FrOnAppEvent},     {32, FrOnDisplaySize},
};
// Start-up and shut-down walk the same table, so a row added or dropped must be matched here.
static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == 23);

}  // namespace

void FrSystemInit(HGrDevice device) {
    FR_API_CHECK(!s_sys.initialised && device != nullptr);
    // Brings back the defaults, so a start after a shut-down inherits no steps or pause time.
    s_sys = System{};
    if (EvtIsPlayback()) {
        FrShowCursor(0);
        TArray<PathFindEntry> found;
        PathFindFiles(&found, u"Capture", PATH_FIND_FOLDERS);
        // The folder's existence turns capturing on, and only during playback.
        if (found.Count())
            CaptureCreate(device);
    }
    EvtSetRenderDevice(device);
    for (const HandlerRow& row : kHandlers)
        EvtRegisterHandler(row.id, row.handler, 0);
    u32 width = 0, height = 0;
    EvtGetScreenSize(&width, &height);
    if (width && height) {
        FrScreenSetSize(width, height);
        s_sys.screenValid = true;
    } else {
        // Gives the root frame usable units; screenValid stays false until a display size event
        // brings a real size.
        FrScreenSetSize(1024, 768);
    }
    FrFrameRecord* root = FrFrameRecordCreate(nullptr, 0, 0, nullptr, 0, nullptr);
    FrFrameChangeState(root, FR_STATE_CREATED, 0, 0);
    // The interface layer starts hidden once for a run without interface.
    if (ParamGetFlag(PARAM_NOUI)) {
        FrShowUi(0);
        // Remembered so that FrSystemShutdown shows the interface again only if it was hidden
        // here.
        s_sys.uiHidden = true;
    }
    s_sys.initialised = true;
}

void FrSystemShutdown() {
    // Makes a second call, or one without a start, do nothing.
    if (!s_sys.initialised)
        return;
    // The frames go while the handlers are still registered and before the caches are flushed.
    if (FrFrameRecord* root = FrRootRecordOrNull())
        FrFrameRecordDestroy(root);
    CaptureFree();
    FrModelFlushCache();
    FrFontCacheFlush();
    // Later events of the context find no handler of a system that is gone.
    for (const HandlerRow& row : kHandlers)
        EvtUnregisterHandler(row.id, row.handler);
    if (s_sys.uiHidden)
        FrShowUi(1);
    s_sys.initialised = false;
}

// Returns a copy, so later ticks do not change what the caller holds.
FrSystemSteps FrSystemGetSteps() {
    return FrSystemSteps{s_sys.raw, s_sys.smoothed, s_sys.mean, s_sys.carried, s_sys.paused};
}
