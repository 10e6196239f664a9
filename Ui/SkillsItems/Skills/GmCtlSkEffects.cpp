/*
 * Runs the small frames laid over a skill icon, from still pictures to timed sweeps and bursts,
 * with one frame procedure for each kind. Art shared by a class is loaded when the class registers
 * and closed when it unregisters, while per-frame state hangs on the frame instance from attach to
 * detach. Class messages from 64 up change that state, and paint requests draw from it. Moving
 * kinds subscribe to ticks or updates. Where state can be asked for from outside, a map by frame
 * handle finds the object, and detach must take it out before freeing it.
 */
#include "Ui/SkillsItems/Skills/GmCtlSkEffects.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrGraphics.h"
#include "Base/os/File.h"
#include "Base/rtl/Rand.h"
#include "Ui/Controls/GmClock.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Engine/Controls/CtlProgress.h"
#include "Ui/StoreVendorTemplates/Templates/CtlValue.h"

namespace {

struct Clock {
    FrHandle frame = 0;
    GmClock clock{};
    bool ticking = false;
};
// Finds a live sweep for GmCtlSkClockState. The map does not own the clocks: attach adds an entry
// and detach removes it.
std::map<FrHandle, Clock*> s_clocks;

Clock* ClockOf(const FrMessage* msg) {
    ASSERT_MSG(msg->instance && *msg->instance, "recharge sweep used before attach");
    return static_cast<Clock*>(*msg->instance);
}

// Acting only on a change keeps subscribe and unsubscribe paired, however often SetClock restarts
// a running sweep.
void Tick(Clock* c, bool on) {
    if (on == c->ticking)
        return;
    c->ticking = on;
    if (on)
        FrFrameSubscribe(c->frame, FR_MSG_TICK);
    else
        FrFrameUnsubscribe(c->frame, FR_MSG_TICK);
}

// Turns time left into time passed: 3 left of 10 puts the sweep at 7 of 10. Equal values are
// tested first, so two infinities give 0 without being subtracted. A remaining above the total
// would give a negative position and is held at 0.
void SetClock(Clock* c, const GmCtlSkTimes* pair) {
    ASSERT_MSG(pair, "recharge sweep without its times");
    GmCtlSkTimes t = *pair;
    if (GmCtlSkSanitiseTimes(&t))
        LogPrintfA(2, "GmCtlSkImage: recharge times %g of %g taken as %g of %g", double(pair->remaining),
                   double(pair->total), double(t.remaining), double(t.total));
    const float position = t.remaining == t.total ? 0.0f : std::fmax(0.0f, t.total - t.remaining);
    GmClockSet(&c->clock, position, t.total);
    Tick(c, true);
}

// A true result from GmClockAdvance means the sweep is still running. At its end the ticks are
// stopped first and the parent is told last, because the parent may destroy the frame, and the
// clock with it, while handling the notice.
void OnTick(Clock* c, float step) {
    if (!c->ticking || GmClockAdvance(&c->clock, step))
        return;
    Tick(c, false);
    FrFrameNotifyParent(c->frame, FR_NOTIFY_CLASS_FIRST, 0, 0);
}

void Paint(Clock* c, const FrPaintRecord* p) {
    if (!(p->dirty & 1))
        return;
    // The sweep is built over the frame's own rectangle: the frame system
    // places content models by their transform.
    c->clock.x0 = 0;
    c->clock.y0 = 0;
    c->clock.x1 = p->width;
    c->clock.y1 = p->height;
    // A step of 0 moves no time. It comes after the rectangle is set and before the model is read,
    // so that the model can follow the frame's present size.
    GmClockAdvance(&c->clock, 0);
    const HandleRecord* m = c->clock.model;
    FrContentAddModels(c->frame, 1, &m, 0, 0);
}

// --- Key label -----------------------------------------------------------

constexpr u32 kKeyCell = 24, kKeySheet = 128, kKeyImages = 22;
constexpr float kKeySide = 24;

struct KeyArt {
    HFrameImageList list = nullptr;
};
KeyArt s_keyArt;

struct Key {
    FrHandle frame;
    u32 code;
};

Key* KeyOf(const FrMessage* msg) {
    ASSERT_MSG(msg->instance && *msg->instance, "key label used before attach");
    return static_cast<Key*>(*msg->instance);
}

// dirty holds one bit for each layer, and bit 0 is the layer drawn here. A code without a picture
// gives -1 and leaves the label blank.
void KeyPaint(const Key* k, const FrPaintRecord* p) {
    const i32 image = GmCtlSkKeyImage(k->code);
    if (!(p->dirty & 1) || image < 0 || !s_keyArt.list)
        return;
    FrFrameAddImage(k->frame, FrRect{0, 0, p->width, p->height}, s_keyArt.list, u32(image), 0, nullptr);
}

// --- Still pictures --------------------------------------------------------

struct StillArt {
    // child is the frame id that selects the row, and image is the cell to draw out of the images
    // in the list. Two rows name the same file with different cells, 3 and 1, and still get a list
    // each.
    u32 child, file, cell, sheet, images, format, blend, stage, image;
};
constexpr StillArt kStills[] = {
    {GM_SKIMG_CORNER_A, 157942, 32, 64, 4, 0, 7, 410, 3},
    {GM_SKIMG_MARK_C, 265557, 56, 64, 1, 2, 7, 384, 0},
    {GM_SKIMG_HOVER, 144753, 64, 64, 1, 21, 14, 0x100180, 0},
    {GM_SKIMG_CORNER_B, 157942, 32, 64, 4, 0, 7, 410, 1},
    {GM_SKIMG_READY, 143776, 64, 64, 1, 21, 14, 0x100180, 0},
    {GM_SKIMG_DROP, 265562, 56, 64, 1, 2, 7, 410, 0},
};
HFrameImageList s_stills[std::size(kStills)] = {};
// Records that the class art was made, apart from the handles themselves: a list that is null is
// closed without complaint and skipped when painting.
bool s_stillsLive = false;

// --- Loading placeholder ---------------------------------------------------

constexpr u32 kLoadingArt = 257172;
constexpr float kLoadingPoll = 1.0f, kLoadingFade = 1.5f;
HFrameImageList s_loadingArt = nullptr;

}  // namespace

// Covers an icon until its file arrives. A timer asks fileArrived and is set again after a no;
// after a yes it is left off, and the frame fades from 1 to 0 and is destroyed by the fade.
u32 GmCtlSkImageEffectLoadingProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: {
        ASSERT_MSG(!s_loadingArt, "loading placeholder art made twice");
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kLoadingArt, name);
        s_loadingArt = FrImageListCreateFromFile(19, 7, 410, 56, 56, 64, 64, name, 1);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        ASSERT_MSG(s_loadingArt, "loading placeholder art freed when missing");
        HandleClose(s_loadingArt);
        s_loadingArt = nullptr;
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "loading placeholder attached twice");
        // Here the creation parameter holds the file id itself, not a further pointer. An id of 0
        // is refused, since there would be nothing to wait for.
        const u32 file = wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : 0;
        ASSERT_MSG(file, "loading placeholder without its file");
        auto* o = new CtlObjFrameZero;
        CtlObjInitFrameZero(o, msg->frame);
        o->word = file;
        *msg->instance = o;
        FrFrameSetMouseMask(msg->frame, 0, ~0u);
        FrFrameSetTimer(msg->frame, 0, kLoadingPoll);
        return 0;
    }
    case FR_MSG_DETACH:
        delete static_cast<CtlObjFrameZero*>(*msg->instance);
        *msg->instance = nullptr;
        return 0;
    case FR_MSG_TIMER: {
        const auto* o = static_cast<const CtlObjFrameZero*>(*msg->instance);
        ASSERT_MSG(o, "loading placeholder used before attach");
        if (GmCtlSkImageNeighboursInUse()->fileArrived(o->word))
            FrFrameFade(msg->frame, FR_FADE_DESTROY, 1, 0, kLoadingFade);
        else
            FrFrameSetTimer(msg->frame, 0, kLoadingPoll);
        return 0;
    }
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if ((p->dirty & 1) && s_loadingArt)
            FrFrameAddImage(msg->frame, FrRect{0, 0, p->width, p->height}, s_loadingArt, 0, 0, nullptr);
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

// One class serves the fixed pictures. The frame's id is looked up in kStills at paint time, so no
// per-frame object is needed, and an id outside the table paints nothing.
u32 GmCtlSkImageEffectStaticProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        ASSERT_MSG(!s_stillsLive, "icon picture art made twice");
        for (size_t i = 0; i < std::size(kStills); ++i) {
            const StillArt& a = kStills[i];
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(a.file, name);
            s_stills[i] =
                FrImageListCreateFromFile(a.format, a.blend, a.stage, a.cell, a.cell, a.sheet, a.sheet, name, a.images);
        }
        s_stillsLive = true;
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        ASSERT_MSG(s_stillsLive, "icon picture art freed when missing");
        for (HFrameImageList& l : s_stills) {
            HandleCloseSafe(l);
            l = nullptr;
        }
        s_stillsLive = false;
        return 0;
    case FR_MSG_ATTACH:
        FrFrameSetMouseMask(msg->frame, 0, ~0u);
        FrContentInvalidate(msg->frame, 0, 0);
        return 0;
    case FR_MSG_DETACH:
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        const u32 id = FrFrameGetId(msg->frame);
        for (size_t i = 0; i < std::size(kStills); ++i)
            if (kStills[i].child == id && (p->dirty & 1) && s_stills[i])
                FrFrameAddImage(msg->frame, FrRect{0, 0, p->width, p->height}, s_stills[i], kStills[i].image, 0,
                                nullptr);
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

// Gives the cell in the key sheet, or -1 for none. 49-57 and 96-104 share cells 0-8, so 50 and 97
// both give 1; 48 and 95 share cell 9. 32-43 take cells 10-21, so 43 gives 21, the last of the 22
// images.
i32 GmCtlSkKeyImage(u32 code) {
    if (code >= 49 && code <= 57)
        return i32(code - 49);
    if (code >= 96 && code <= 104)
        return i32(code - 96);
    if (code == 48 || code == 95)
        return 9;
    if (code >= 32 && code <= 43)
        return i32(code - 32 + 10);
    return -1;
}

u32 GmCtlSkImageEffectKeyProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: {
        ASSERT_MSG(!s_keyArt.list, "key label art made twice");
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(GM_SKIMG_KEY_ART, name);
        s_keyArt.list =
            FrImageListCreateFromFile(17, 7, 10, kKeyCell, kKeyCell, kKeySheet, kKeySheet, name, kKeyImages);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        ASSERT_MSG(s_keyArt.list, "key label art freed when missing");
        HandleClose(s_keyArt.list);
        s_keyArt.list = nullptr;
        return 0;
    case FR_MSG_ATTACH:
        ASSERT_MSG(!*msg->instance, "key label attached twice");
        *msg->instance = new Key{msg->frame, GM_SKIMG_NO_KEY};
        FrFrameSetMouseMask(msg->frame, 0, ~0u);
        return 0;
    case FR_MSG_DETACH:
        delete KeyOf(msg);
        *msg->instance = nullptr;
        return 0;
    case FR_MSG_PAINT_REQUEST:
        KeyPaint(KeyOf(msg), reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE: {
        // Asks for 24 by 24 but for no more than is offered: an offer of 16 by 40 is answered with
        // 16 by 24.
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = FrSize{std::fmin(m->offeredWidth, kKeySide), std::fmin(m->offeredHeight, kKeySide)};
        return 0;
    }
    case 64: {
        // GM_SKIMG_NO_KEY is both the largest code accepted and the one a new label starts with.
        // The full wparam is checked before it is narrowed to 32 bits.
        ASSERT_MSG(wparam <= GM_SKIMG_NO_KEY, "key label: key code out of range");
        Key* k = KeyOf(msg);
        if (k->code != u32(wparam)) {
            k->code = u32(wparam);
            FrContentInvalidate(k->frame, 0, 0);
        }
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

// Makes a pair usable by the sweep and the bar, and returns true if it had to alter anything.
// remaining is settled first because it may replace an infinite total. {NaN, 8} becomes {0, 8},
// {3, infinity} becomes {3, 3} and {5, -2} becomes {5, 0}. An infinite remaining is kept, so
// callers must handle it.
bool GmCtlSkSanitiseTimes(GmCtlSkTimes* t) {
    const GmCtlSkTimes in = *t;
    if (std::isnan(t->remaining) || t->remaining < 0)
        t->remaining = 0;
    if (std::isnan(t->total))
        t->total = 0;
    if (std::isfinite(t->remaining) && std::isinf(t->total))
        t->total = t->remaining;
    // A negative total would put the sweep past its end.
    if (t->total < 0)
        t->total = 0;
    return std::memcmp(&in, t, sizeof in) != 0;
}

// Rises from 0 to 1 over the first tenth, holds 1, and falls back over the last tenth: 0.05 and
// 0.95 both give about 0.5. Inputs outside 0 to 1 give negative results, which is why
// GmCtlSkCapturePoseAt clamps both the input and the result.
float GmFxRampInOut(float x) {
    if (x <= 0.1f)
        return 10 * x;
    if (x <= 0.9f)
        return 1;
    return 1 - 10 * (x - 0.9f);
}

void CtlObjInitFrameZero(CtlObjFrameZero* object, FrHandle frame) {
    ASSERT(object);
    *object = CtlObjFrameZero{frame, 0};
}

// Message 64 takes a pointer to a GmCtlSkTimes and starts the sweep. Ticks are subscribed to there
// and not at attach, so a sweep that was given no times receives none.
u32 GmCtlSkImageEffectClockProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "recharge sweep attached twice");
        auto* c = new Clock;
        c->frame = msg->frame;
        GmClockInit(&c->clock, 0);
        *msg->instance = c;
        s_clocks[c->frame] = c;
        FrFrameSetMouseMask(c->frame, 0, ~0u);
        return 0;
    }
    case FR_MSG_DETACH: {
        Clock* c = ClockOf(msg);
        *msg->instance = nullptr;
        // The key is read from the object, so the entry has to go before the delete; afterwards
        // GmCtlSkClockState can no longer reach the clock.
        s_clocks.erase(c->frame);
        GmClockFree(&c->clock);
        delete c;
        return 0;
    }
    case FR_MSG_PAINT_REQUEST:
        Paint(ClockOf(msg), reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case FR_MSG_TICK:
        OnTick(ClockOf(msg), wparam ? reinterpret_cast<const FrTickRecord*>(wparam)->step : 0.0f);
        return 0;
    case 64:
        SetClock(ClockOf(msg), reinterpret_cast<const GmCtlSkTimes*>(wparam));
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

// For a frame without a live sweep this returns false and leaves the three outputs unwritten.
bool GmCtlSkClockState(FrHandle frame, float* position, float* total, bool* ticking) {
    const auto it = s_clocks.find(frame);
    if (it == s_clocks.end())
        return false;
    *position = it->second->clock.value;
    *total = it->second->clock.maximum;
    *ticking = it->second->ticking;
    return true;
}

// --- Animated and drawn overlays ---------------------------------------------

namespace {

constexpr float kCellSeconds = 0.0625f;
// Has to stay a power of two, because Animate wraps by masking with kCells - 1: cell 15 is
// followed by 0. The attach code masks its random start cell with a literal 15, which must match.
constexpr u32 kCells = 16;

HFrameImageList ListFromFile(u32 file, u32 format, u32 blend, u32 stage, u32 cellW, u32 cellH, u32 sheetW,
                             u32 sheetH, u32 count) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return FrImageListCreateFromFile(format, blend, stage, cellW, cellH, sheetW, sheetH, name, count);
}

// T must be the type that the same procedure attached; the instance is an untyped pointer, so only
// its presence can be checked.
template <class T>
T* ObjOf(const FrMessage* msg, const char* what) {
    if (!msg->instance || !*msg->instance)
        AssertFatal(what, "GmCtlSkEffects", __LINE__);
    return static_cast<T*>(*msg->instance);
}

// From here on the frame instance holds the object, and the detach branch of the same procedure
// has to delete it.
template <class T>
void Attach(const FrMessage* msg, T* o, const char* what) {
    if (*msg->instance)
        AssertFatal(what, "GmCtlSkEffects", __LINE__);
    *msg->instance = o;
    FrFrameSetMouseMask(msg->frame, 0, ~0u);
}

// Stores or closes one shared list. The argument made is evaluated before the check inside runs,
// so callers pass null when a list already exists; otherwise a second registration would load a
// list that nothing holds.
void ClassArt(HFrameImageList* list, bool make, HFrameImageList made, const char* what) {
    if (make) {
        if (*list)
            AssertFatal(what, "GmCtlSkEffects", __LINE__);
        *list = made;
    } else {
        if (!*list)
            AssertFatal(what, "GmCtlSkEffects", __LINE__);
        HandleClose(*list);
        *list = nullptr;
    }
}

// A missing record, and a step that is negative, infinite or NaN, count as 0, so accumulators and
// timers cannot run backwards.
float TickStep(FrParam wparam) {
    const float s = wparam ? reinterpret_cast<const FrTickRecord*>(wparam)->step : 0.0f;
    return std::isfinite(s) && s > 0 ? s : 0.0f;
}

// One cell every 1/16 s; true when the cell moved on.
bool Animate(u32* cell, float* accumulator, float dt) {
    *accumulator += dt;
    // The accumulator restarts at 0 and does not carry the excess: steps of 0.025 reach 0.075 on
    // the third tick, move one cell and drop the 0.0125 left over. A long step also moves just one
    // cell.
    if (*accumulator < kCellSeconds)
        return false;
    *cell = (*cell + 1) & (kCells - 1);
    *accumulator = 0;
    return true;
}

// --- Charge fill -------------------------------------------------------------

HFrameImageList s_chargeArt = nullptr;

struct Charge {
    FrHandle frame;
    GmCtlSkChargeState s;
};
std::map<FrHandle, Charge*> s_charges;

// One step drives two things: the cell animation, and the drain timer that makes the fill blink
// and then vanish. They share a dirty flag, so a tick that changes both asks for one redraw.
void ChargeTick(Charge* c, float dt) {
    bool dirty = Animate(&c->s.cell, &c->s.accumulator, dt);
    GmCtlSkChargeState& s = c->s;
    if (s.timer > 0) {
        s.timer -= dt;
        // Running out hides the fill whatever the blink phase was. The timer is then 0 or below,
        // so this block rests and the fill stays hidden until message 65 sets a new time.
        if (s.timer <= 0) {
            s.blinkOff = 1;
            dirty = true;
        } else if (s.timer <= s.nextBlink) {
            s.blinkOff = !s.blinkOff;
            // The gap to the next toggle is an eighth of the time left, held between 1/16 and 1/3
            // second, so the blinking quickens. With 4 seconds left the next toggle is due at
            // about 3.67, with 1 second left at 0.875.
            const float step = std::fmin(std::fmax(s.timer / 8, 1.0f / 16), 0.3333333f);
            s.nextBlink = std::fmax(0.0f, s.timer - step);
            dirty = true;
        }
    }
    if (dirty)
        FrContentInvalidate(c->frame, 4, 1);
}

void ChargePaint(const Charge* c, const FrPaintRecord* p) {
    if (!(p->dirty & 1) || !s_chargeArt)
        return;
    FrSize uvSize{0, 0};
    FrPoint uvOrigin{0, 0};
    HGrMaterial m = FrImageListGetImage(s_chargeArt, c->s.cell, &uvSize, &uvOrigin);
    if (!m)
        return;
    // While blinked off the height is 0: the lower quad is skipped and the stretched row covers
    // the whole frame. At height 64 and fraction 0.25 the fill is 16 high, and the upper quad runs
    // from 16 to 64.
    const float h = c->s.blinkOff ? 0.0f : p->height * c->s.fraction;
    // The cell's top row sits at the fill's upper edge; above it, that row
    // is stretched to the top.
    if (h > 0)
        FrFrameAddQuad(c->frame, FrRect{0, 0, p->width, h}, m, FrUv{uvSize.width, uvSize.height * c->s.fraction},
                       FrUv{uvOrigin.x, uvOrigin.y}, 0, nullptr);
    if (h < p->height)
        FrFrameAddQuad(c->frame, FrRect{0, h, p->width, p->height}, m, FrUv{uvSize.width, 0},
                       FrUv{uvOrigin.x, uvOrigin.y}, 0, nullptr);
    // The image list handed out a handle that has to be closed here, after both quads have been
    // added with it.
    HandleClose(m);
}

// --- Duration bar ------------------------------------------------------------

struct Duration {
    FrHandle frame;
    // Kept so that GmCtlSkDurationColour can answer; the bar is told the colour separately through
    // its message 75.
    u32 colour;
};
std::map<FrHandle, Duration*> s_durations;

// The bar takes 85% of the width, centred, with the height it asks for itself. Its offset from the
// bottom is rounded down to a whole pixel: at height 64 and pixel size 1, 2.56 becomes 2. A pixel
// size of 0 cannot be divided by and gives offset 0.
void DurationPlace(FrHandle frame, float w, float h) {
    const FrHandle bar = FrFrameGetChild(frame, 0);
    if (!bar)
        return;
    const float width = 0.85f * w;
    FrSize wanted{width, 0};
    FrFrameMeasure(&wanted, bar, FrSize{width, h});
    const float pixel = FrGetPixelSize();
    const float y = pixel > 0 ? std::floor(0.04f * h / pixel) * pixel : 0.0f;
    FrFrameSetRect(bar, FrPoint{(w - width) / 2, y}, FrSize{width, wanted.height});
}

void DurationSet(FrHandle frame, const GmCtlSkTimes* pair) {
    ASSERT_MSG(pair, "duration bar without its times");
    const FrHandle bar = FrFrameGetChild(frame, 0);
    if (!bar)
        return;
    GmCtlSkTimes t = *pair;
    if (GmCtlSkSanitiseTimes(&t))
        LogPrintfA(2, "GmCtlSkImage: duration times %g of %g taken as %g of %g", double(pair->remaining),
                   double(pair->total), double(t.remaining), double(t.total));
    // The shown position has to be read before the new value replaces it. Only a value above it
    // sends the flash, so a bar that is merely corrected downwards stays quiet.
    u32 current = 0;
    FrFrameSend(bar, CTL_PROGRESS_MSG_GET_POS, 0, FrParam(&current));
    u32 value = 0;
    float rate = 0;
    GmCtlSkDurationFor(t, &value, &rate);
    if (value > current)
        FrFrameSend(bar, UI_PROGRESS_MSG_74, 0, 0);
    CtlSetValue(bar, i32(value));
    // A negative rate lets the control drain the bar by itself between calls, which is why this
    // overlay subscribes to no ticks.
    FrFrameSend(bar, CTL_PROGRESS_MSG_SET_SPEED, FrParam(&rate), 0);
}

// --- Veil, spinner -------------------------------------------------------------

HFrameImageList s_veilArt = nullptr;
HFrameImageList s_spinnerArt = nullptr;

struct Spinner {
    FrHandle frame;
    u32 cell;
    float accumulator;
};
std::map<FrHandle, Spinner*> s_spinners;

// --- Requirement badges --------------------------------------------------------

struct BadgeArt {
    HFrameImageList unmet = nullptr, type = nullptr, condition = nullptr, weapon = nullptr;
};
BadgeArt s_badgeArt;
bool s_badgeArtLive = false;

struct Badges {
    FrHandle frame;
    GmCtlSkBadgeState s;
};
std::map<FrHandle, Badges*> s_badges;

// The unmet picture lies on layer 0 and the badges on GM_SKIMG_LAYER. Each layer is tested by its
// own dirty bit, so a request for one does not add content to the other.
void BadgesPaint(const Badges* b, const FrPaintRecord* p) {
    const GmCtlSkBadges& l = b->s.look;
    if ((p->dirty & 1) && l.unmet && s_badgeArt.unmet)
        FrFrameAddImage(b->frame, FrRect{0, 0, p->width, p->height}, s_badgeArt.unmet, 0, 0, nullptr);
    if (!(p->dirty & (1u << GM_SKIMG_LAYER)))
        return;
    ASSERT_MSG(l.type <= 6 && l.weapon <= 9, "requirement badge out of range");
    if (const i32 t = GmCtlSkTypeBadgeImage(l.type); t >= 0 && s_badgeArt.type)
        FrFrameAddImage(b->frame, GmCtlSkTypeBadgeRect(p->client), s_badgeArt.type, u32(t), GM_SKIMG_LAYER, nullptr);
    // The weapon and condition badges share the left side. A weapon from 0 to 8 therefore hides
    // the condition badge, even if the weapon art is missing; 9 means no weapon and lets the
    // condition show.
    if (l.weapon < 9) {
        if (s_badgeArt.weapon)
            FrFrameAddImage(b->frame, GmCtlSkWeaponBadgeRect(p->client), s_badgeArt.weapon,
                            u32(GmCtlSkWeaponBadgeImage(l.weapon)), GM_SKIMG_LAYER, nullptr);
    } else if (const i32 c = GmCtlSkConditionBadgeImage(l.condition); c >= 0 && s_badgeArt.condition) {
        FrFrameAddImage(b->frame, GmCtlSkConditionBadgeRect(p->client), s_badgeArt.condition, u32(c),
                        GM_SKIMG_LAYER, nullptr);
    }
}

// --- Capture burst -------------------------------------------------------------

constexpr u32 kCaptureArt = 85012;
constexpr u32 kCaptureLayer = 4;

// Texture and material belong to the single burst and not to the class, so detach closes them. If
// the texture cannot be opened both stay null, and the burst runs out its time without drawing.
struct Capture {
    FrHandle frame;
    HGrTexture texture;
    HGrMaterial material;
    float elapsed;
};
std::map<FrHandle, Capture*> s_captures;

// Texture rectangles {u0, v0, u1, v1} of the three parts.
constexpr float kCaptureUv[3][4] = {
    {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
    {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
    {0.390625f, 0.375f, 1.0f + 0.015625f, 1.0f},
};

// The parts are placed on the frame's centre by their own vertices: the
// frame system moves content models by the frame's place alone.
HGrModel CaptureModel(const Capture* c, float w, float h) {
    const GmCtlSkCapturePose pose = GmCtlSkCapturePoseAt(c->elapsed, w, h);
    const FrGraphicsOps& gr = FrGr();
    HGrGeoset parts[3] = {};
    HGrMaterial materials[3] = {c->material, c->material, c->material};
    // Two triangles over the corners in the order of kCorner, sharing the edge between corners 1
    // and 2.
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    static const float kCorner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (u32 i = 0; i < 3; ++i) {
        const float* uv = kCaptureUv[i];
        // The corners lie at plus and minus 1, so the scale is half the side of the quad: a scale
        // of 32 gives a part 64 wide.
        const float s = pose.scale[i], cs = std::cos(pose.angle[i]), sn = std::sin(pose.angle[i]);
        // Each vertex is x, y, z, u, v. Lower corners take the larger v, because y grows upward
        // while v runs down the picture.
        float v[4][5];
        for (u32 k = 0; k < 4; ++k) {
            const float x = kCorner[k][0], y = kCorner[k][1];
            // A turn about (0, 0, -1) is clockwise in a frame whose y grows upward.
            v[k][0] = w / 2 + s * (x * cs + y * sn);
            v[k][1] = h / 2 + s * (-x * sn + y * cs);
            v[k][2] = 0;
            v[k][3] = x < 0 ? uv[0] : uv[2];
            v[k][4] = y < 0 ? uv[3] : uv[1];
        }
        parts[i] = gr.geosetCreate(4, 0x101, &v[0][0], 6, kIndices, 0);
    }
    HGrModel m = parts[0] && parts[1] && parts[2] ? gr.modelCreate(3, parts, materials) : nullptr;
    // The local geoset handles are closed whether or not the model was made, including when only
    // some of the parts exist. The material stays open, as it belongs to the Capture.
    for (HGrGeoset g : parts)
        HandleCloseSafe(g);
    if (!m)
        return nullptr;
    gr.modelSetLayer(m, 6);
    // Alpha goes into the four channels alike, so the colour fades along with the opacity; an
    // alpha of 0.5 gives 127 in each.
    const u8 a = u8(std::floor(255 * pose.alpha));
    const u8 colour[4] = {a, a, a, a};
    gr.modelSetColor(m, colour);
    return m;
}

}  // namespace

// Message 64 sets how full the charge is and message 65 how many seconds remain until it vanishes.
// Both take a pointer to a float, since a float cannot simply be passed as an FrParam value.
u32 GmCtlSkImageEffectChargeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        ClassArt(&s_chargeArt, true, s_chargeArt ? nullptr : ListFromFile(143772, 15, 13, 394, 64, 64, 256, 256, 16),
                 "charge fill art made twice");
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        ClassArt(&s_chargeArt, false, nullptr, "charge fill art freed when missing");
        return 0;
    case FR_MSG_ATTACH: {
        // Starts full, at a random cell and a random point within that cell's time, so
        // neighbouring fills need not move in step.
        auto* c = new Charge{msg->frame, {1.0f, RandU32() & 15, RandFloatRange(0, kCellSeconds),
                                          std::numeric_limits<float>::infinity(), 0, 0}};
        // Brings a value at the upper end of the range back to 0. The second test is written as a
        // negation so that NaN is caught too.
        if (c->s.accumulator >= kCellSeconds || !(c->s.accumulator >= 0))
            c->s.accumulator = 0;
        Attach(msg, c, "charge fill attached twice");
        s_charges[c->frame] = c;
        FrFrameSubscribe(c->frame, FR_MSG_TICK);
        return 0;
    }
    case FR_MSG_DETACH: {
        Charge* c = ObjOf<Charge>(msg, "charge fill used before attach");
        s_charges.erase(c->frame);
        delete c;
        *msg->instance = nullptr;
        return 0;
    }
    case FR_MSG_TICK:
        ChargeTick(ObjOf<Charge>(msg, "charge fill used before attach"), TickStep(wparam));
        return 0;
    case FR_MSG_PAINT_REQUEST:
        ChargePaint(ObjOf<Charge>(msg, "charge fill used before attach"),
                    reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case 64: {
        Charge* c = ObjOf<Charge>(msg, "charge fill used before attach");
        ASSERT_MSG(wparam, "charge fill without its fraction");
        const float in = *reinterpret_cast<const float*>(wparam);
        // NaN counts as empty, -0.5 becomes 0 and 1.5 becomes 1, so ChargePaint can split the
        // frame at this fraction without leaving it.
        const float f = std::isnan(in) ? 0.0f : std::fmin(std::fmax(in, 0.0f), 1.0f);
        if (f != c->s.fraction) {
            c->s.fraction = f;
            FrContentInvalidate(c->frame, 4, 1);
        }
        return 0;
    }
    case 65: {
        Charge* c = ObjOf<Charge>(msg, "charge fill used before attach");
        ASSERT_MSG(wparam, "charge fill without its seconds");
        float seconds = *reinterpret_cast<const float*>(wparam);
        if (std::isnan(seconds)) {
            LogPrintfA(2, "GmCtlSkImage: charge drain seconds NaN taken as 0");
            seconds = 0;
        }
        // A new time also undoes the hidden state left by an earlier drain. With 10 seconds the
        // first toggle waits until 4 are left; with 3 it comes on the next tick. 0 leaves the fill
        // steady, and an infinite time never runs down. The redraw is left to the next cell change
        // or blink.
        c->s.timer = std::fmax(0.0f, seconds);
        c->s.nextBlink = std::fmin(c->s.timer, 4.0f);
        c->s.blinkOff = 0;
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

bool GmCtlSkChargeStateOf(FrHandle frame, GmCtlSkChargeState* out) {
    const auto it = s_charges.find(frame);
    if (it == s_charges.end())
        return false;
    *out = it->second->s;
    return true;
}

// Converts times into bar units and a speed. 5 left of 20 gives a quarter of the maximum and a
// speed of minus a twentieth of it, which empties the bar in 5. An infinite remaining gives a full
// bar that stands still, and a total of 0 an empty one, which also avoids dividing by zero.
void GmCtlSkDurationFor(const GmCtlSkTimes& pair, u32* value, float* rate) {
    GmCtlSkTimes t = pair;
    GmCtlSkSanitiseTimes(&t);
    constexpr float kMax = float(GM_SKDUR_MAXIMUM);
    if (std::isinf(t.remaining)) {
        *value = GM_SKDUR_MAXIMUM;
        *rate = 0;
    } else if (t.total == 0 || std::isinf(t.total)) {
        *value = 0;
        *rate = 0;
    } else {
        // A remaining beyond the total fills the bar; it never overflows.
        const double v = std::floor(double(t.remaining) / double(t.total) * kMax);
        *value = v >= kMax ? GM_SKDUR_MAXIMUM : v <= 0 ? 0 : u32(v);
        *rate = -kMax / t.total;
    }
}

// Wraps a progress control that is its child 0: message 64 passes on a colour, message 65 a
// pointer to the times. Resize and detach still go on to the default procedure after the work
// here.
u32 GmCtlSkImageEffectDurationProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        auto* d = new Duration{msg->frame, 0xFFFFFFFF};
        Attach(msg, d, "duration bar attached twice");
        s_durations[d->frame] = d;
        // The thin skin: its 75 is the fill colour and 74 its flash; the
        // pulse skin would take them for pulse modes and draw no art.
        const FrHandle bar = FrFrameCreate(msg->frame, 0x100, 0, UiCtlProgressThinProc, 0, nullptr);
        ASSERT_MSG(bar, "duration bar cannot be made");
        FrFrameSetMouseMask(bar, 0, ~0u);
        // The range is set before any position, because DurationSet sends values on the scale of
        // GM_SKDUR_MAXIMUM.
        FrFrameSend(bar, CTL_PROGRESS_MSG_SET_MAX, GM_SKDUR_MAXIMUM, 0);
        CtlSetValue(bar, 0);
        return 0;
    }
    case FR_MSG_RESIZED: {
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            DurationPlace(msg->frame, r->clientWidth, r->clientHeight);
        return FrFrameDefProc(msg, wparam, lparam);
    }
    case FR_MSG_DETACH: {
        Duration* d = ObjOf<Duration>(msg, "duration bar used before attach");
        // The frame is the map key and is read from the object, so this has to come before the
        // delete.
        s_durations.erase(d->frame);
        delete d;
        *msg->instance = nullptr;
        return FrFrameDefProc(msg, wparam, lparam);
    }
    case 64: {
        const u32 argb = u32(wparam);
        ObjOf<Duration>(msg, "duration bar used before attach")->colour = argb;
        if (const FrHandle bar = FrFrameGetChild(msg->frame, 0))
            FrFrameSend(bar, UI_PROGRESS_MSG_75, FrParam(argb), 0);
        return 0;
    }
    case 65:
        DurationSet(msg->frame, reinterpret_cast<const GmCtlSkTimes*>(wparam));
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

bool GmCtlSkDurationColour(FrHandle frame, u32* argb) {
    const auto it = s_durations.find(frame);
    if (it == s_durations.end())
        return false;
    *argb = it->second->colour;
    return true;
}

// Lays one still picture over the frame. It keeps no state, so attach makes no object and detach
// needs no branch of its own.
u32 GmCtlSkImageEffectVeilProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        ClassArt(&s_veilArt, true, s_veilArt ? nullptr : ListFromFile(122685, 15, 7, 410, 56, 56, 64, 64, 1),
                 "veil art made twice");
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        ClassArt(&s_veilArt, false, nullptr, "veil art freed when missing");
        return 0;
    case FR_MSG_ATTACH:
        FrFrameSetMouseMask(msg->frame, 0, ~0u);
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!(p->dirty & 1) || !s_veilArt)
            return 0;
        // Stays null if no model was added, in which case there is nothing to tint. Alpha 128 of
        // 255 draws the veil at about half strength.
        HGrModel m = nullptr;
        FrFrameAddImage(msg->frame, FrRect{0, 0, p->width, p->height}, s_veilArt, 0, 0, &m);
        if (m) {
            const u8 colour[4] = {255, 255, 255, 128};
            FrGr().modelSetColor(m, colour);
        }
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

// Loops a picture of 16 cells. A redraw is asked for only when Animate has moved to another cell,
// so at most 16 times a second, however fast the ticks come.
u32 GmCtlSkImageEffectSpinnerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        ClassArt(&s_spinnerArt, true,
                 s_spinnerArt ? nullptr : ListFromFile(143774, 21, 14, 0x100180, 64, 64, 256, 256, 16),
                 "spinner art made twice");
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        ClassArt(&s_spinnerArt, false, nullptr, "spinner art freed when missing");
        return 0;
    case FR_MSG_ATTACH: {
        auto* s = new Spinner{msg->frame, RandU32() & 15, RandFloatRange(0, kCellSeconds)};
        if (s->accumulator >= kCellSeconds || !(s->accumulator >= 0))
            s->accumulator = 0;
        Attach(msg, s, "spinner attached twice");
        s_spinners[s->frame] = s;
        FrFrameSubscribe(s->frame, FR_MSG_TICK);
        return 0;
    }
    case FR_MSG_DETACH: {
        Spinner* s = ObjOf<Spinner>(msg, "spinner used before attach");
        s_spinners.erase(s->frame);
        delete s;
        *msg->instance = nullptr;
        return 0;
    }
    case FR_MSG_TICK: {
        Spinner* s = ObjOf<Spinner>(msg, "spinner used before attach");
        if (Animate(&s->cell, &s->accumulator, TickStep(wparam)))
            FrContentInvalidate(s->frame, 4, 1);
        return 0;
    }
    case FR_MSG_PAINT_REQUEST: {
        const Spinner* s = ObjOf<Spinner>(msg, "spinner used before attach");
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if ((p->dirty & 1) && s_spinnerArt)
            FrFrameAddImage(s->frame, FrRect{0, 0, p->width, p->height}, s_spinnerArt, s->cell, 0, nullptr);
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

bool GmCtlSkSpinnerCell(FrHandle frame, u32* cell) {
    const auto it = s_spinners.find(frame);
    if (it == s_spinners.end())
        return false;
    *cell = it->second->cell;
    return true;
}

// Type 0 uses cell 3, type 1 cell 0, and so on through the table. 6 is a valid type that stands
// for no badge and gives -1; anything above it is a caller's error.
i32 GmCtlSkTypeBadgeImage(u32 t) {
    static constexpr i32 kImages[7] = {3, 0, 1, 2, 4, 5, -1};
    ASSERT_MSG(t <= 6, "type badge out of range");
    return kImages[t];
}

// Unlike the type and the weapon, a condition out of range is no error: 5 and above simply give
// -1, no badge.
i32 GmCtlSkConditionBadgeImage(u32 c) {
    static constexpr i32 kImages[5] = {3, 0, 1, 2, 4};
    return c < 5 ? kImages[c] : -1;
}

// 9 passes the check and means no badge, so the table needs only the nine entries 0 to 8.
i32 GmCtlSkWeaponBadgeImage(u32 w) {
    static constexpr i32 kImages[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
    ASSERT_MSG(w <= 9, "weapon badge out of range");
    return w < 9 ? kImages[w] : -1;
}

// Takes 4/7 of each side in the top right corner. On a client of 56 by 56 from the origin that is
// 24 to 56 both ways, 32 by 32, exactly one cell of the type art.
FrRect GmCtlSkTypeBadgeRect(const FrRect& r) {
    const float w = r.right - r.left, h = r.top - r.bottom;
    return FrRect{r.right - 4.0f / 7 * w, r.top - 4.0f / 7 * h, r.right, r.top};
}

// The same 32 by 32 size on a 56 by 56 client, but at the top left: x from 0 to 32 and y from 24
// to 56.
FrRect GmCtlSkConditionBadgeRect(const FrRect& r) {
    const float w = r.right - r.left, h = r.top - r.bottom;
    return FrRect{0, r.top - 4.0f / 7 * h, 4.0f / 7 * w, r.top};
}

// Is taller than the client and hangs out below it. On 56 by 56 the badge is 21 by 64, one cell of
// the weapon art, with its lower edge at -8.
FrRect GmCtlSkWeaponBadgeRect(const FrRect& r) {
    const float w = r.right - r.left, h = r.top - r.bottom;
    return FrRect{0, r.top - 8.0f / 7 * h, 3.0f / 8 * w, r.top};
}

// Message 64 answers with the unmet word, and message 65 replaces the whole look. Both are counted
// in the state that GmCtlSkBadgeStateOf copies out.
u32 GmCtlSkImageEffectBadgesProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        ASSERT_MSG(!s_badgeArtLive, "badge art made twice");
        s_badgeArt.unmet = ListFromFile(158162, 0, 7, 410, 56, 56, 64, 64, 1);
        s_badgeArt.type = ListFromFile(164476, 0, 7, 410, 32, 32, 128, 64, 6);
        s_badgeArt.condition = ListFromFile(164477, 0, 7, 410, 32, 32, 128, 64, 6);
        s_badgeArt.weapon = ListFromFile(158160, 19, 7, 410, 21, 64, 128, 128, 9);
        s_badgeArtLive = true;
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        ASSERT_MSG(s_badgeArtLive, "badge art freed when missing");
        for (HFrameImageList* l : {&s_badgeArt.unmet, &s_badgeArt.type, &s_badgeArt.condition, &s_badgeArt.weapon}) {
            HandleCloseSafe(*l);
            *l = nullptr;
        }
        s_badgeArtLive = false;
        return 0;
    case FR_MSG_ATTACH: {
        // Type 6, condition 6, weapon 9 and unmet 0 draw nothing, so a new frame stays bare until
        // message 65 gives it a look.
        auto* b = new Badges{msg->frame, {{6, 6, 9, 0}, 0, 0}};
        Attach(msg, b, "requirement badges attached twice");
        s_badges[b->frame] = b;
        return 0;
    }
    case FR_MSG_DETACH: {
        Badges* b = ObjOf<Badges>(msg, "requirement badges used before attach");
        s_badges.erase(b->frame);
        delete b;
        *msg->instance = nullptr;
        return 0;
    }
    case FR_MSG_PAINT_REQUEST:
        BadgesPaint(ObjOf<Badges>(msg, "requirement badges used before attach"),
                    reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case 64: {
        Badges* b = ObjOf<Badges>(msg, "requirement badges used before attach");
        ASSERT_MSG(lparam, "requirement query without an out word");
        ++b->s.queries;
        *reinterpret_cast<u32*>(lparam) = b->s.look.unmet;
        return 0;
    }
    case 65: {
        Badges* b = ObjOf<Badges>(msg, "requirement badges used before attach");
        ASSERT_MSG(wparam, "requirement badges without their look");
        GmCtlSkBadges look;
        std::memcpy(&look, reinterpret_cast<const void*>(wparam), sizeof look);
        ASSERT_MSG(look.weapon <= 9 && look.type <= 6, "requirement badge out of range");
        // Counts calls and not changes, so an update with the same look is included.
        ++b->s.updates;
        const bool changed = std::memcmp(&look, &b->s.look, sizeof look) != 0;
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = changed ? 1 : 0;
        if (changed) {
            b->s.look = look;
            // Both layers are marked, because the look decides the unmet picture on layer 0 as
            // well as the badges.
            FrContentInvalidate(b->frame, 4, 1u | (1u << GM_SKIMG_LAYER));
        }
        return changed ? 1 : 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

bool GmCtlSkBadgeStateOf(FrHandle frame, GmCtlSkBadgeState* out) {
    const auto it = s_badges.find(frame);
    if (it == s_badges.end())
        return false;
    *out = it->second->s;
    return true;
}

// Computes the burst from elapsed time alone, so a repaint at the same time gives the same
// picture. On a 64 by 64 frame the first two scales shrink from 51.2 to 38.4 and the third from
// 76.8 to 38.4, so the parts end at one size. Their turns end at 180, -108 and 90 degrees.
GmCtlSkCapturePose GmCtlSkCapturePoseAt(float elapsed, float width, float height) {
    // Progress from 0 to 1. Negative time counts as the start, and time past GM_SKCAPTURE_SECONDS
    // holds the final pose.
    const float p = std::fmin(std::fmax(elapsed, 0.0f) / GM_SKCAPTURE_SECONDS, 1.0f);
    const float a = std::fmin(std::fmax(GmFxRampInOut(p), 0.0f), 1.0f);
    const float size = (width + height) / 2;
    constexpr float kPi = 3.14159265358979f;
    GmCtlSkCapturePose pose{};
    pose.alpha = a;
    pose.scale[0] = pose.scale[1] = size * (1 - p / 4) * 0.8f;
    pose.scale[2] = size * 0.75f * (2 - p) * 0.8f;
    pose.angle[0] = p * kPi;
    pose.angle[1] = p * (-0.6f * kPi);
    pose.angle[2] = p * kPi / 2;
    return pose;
}

// Plays once and ends itself: updates add to the elapsed time, and paint builds a new model from
// it. Unlike the other moving overlays it listens to FR_MSG_UPDATE, whose wparam is read as a
// pointer to the step.
u32 GmCtlSkCaptureProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        auto* c = new Capture{msg->frame, nullptr, nullptr, 0};
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kCaptureArt, name);
        c->texture = FrGr().textureOpenFile(name, 0);
        const u32 op = 4, stage = 410;
        if (c->texture)
            c->material = FrGr().materialCreate(1, &c->texture, &op, &stage, nullptr, nullptr, 0x3E0, 0);
        Attach(msg, c, "capture burst attached twice");
        s_captures[c->frame] = c;
        FrFrameSubscribe(c->frame, FR_MSG_UPDATE);
        return 0;
    }
    case FR_MSG_DETACH: {
        Capture* c = ObjOf<Capture>(msg, "capture burst used before attach");
        s_captures.erase(c->frame);
        HandleCloseSafe(c->material);
        HandleCloseSafe(c->texture);
        delete c;
        *msg->instance = nullptr;
        return 0;
    }
    case FR_MSG_UPDATE: {
        Capture* c = ObjOf<Capture>(msg, "capture burst used before attach");
        const float* dt = reinterpret_cast<const float*>(wparam);
        if (dt && std::isfinite(*dt) && *dt > 0)
            c->elapsed += *dt;
        // Destroying the frame leads to detach, which frees c, so the branch returns without
        // touching it again.
        if (c->elapsed > GM_SKCAPTURE_SECONDS) {
            FrFrameDestroy(c->frame);
            return 0;
        }
        FrContentInvalidate(c->frame, 4, 1u << kCaptureLayer);
        return 0;
    }
    case FR_MSG_PAINT_REQUEST: {
        const Capture* c = ObjOf<Capture>(msg, "capture burst used before attach");
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!(p->dirty & (1u << kCaptureLayer)) || !c->material)
            return 0;
        if (HGrModel m = CaptureModel(c, p->width, p->height)) {
            const HandleRecord* models[1] = {m};
            FrContentAddModels(c->frame, 1, models, kCaptureLayer, 1);
        }
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

bool GmCtlSkCaptureElapsed(FrHandle frame, float* elapsed) {
    const auto it = s_captures.find(frame);
    if (it == s_captures.end())
        return false;
    *elapsed = it->second->elapsed;
    return true;
}
