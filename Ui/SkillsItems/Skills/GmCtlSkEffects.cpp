#include "Ui/SkillsItems/Skills/GmCtlSkEffects.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <map>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrGraphics.h"
#include "Base/os/File.h"
#include "Ui/Controls/GmClock.h"

namespace {

struct Clock {
    FrHandle frame = 0;
    GmClock clock{};
    bool ticking = false;
};
std::map<FrHandle, Clock*> s_clocks;

Clock* ClockOf(const FrMessage* msg) {
    ASSERT_MSG(msg->instance && *msg->instance, "recharge sweep used before attach");
    return static_cast<Clock*>(*msg->instance);
}

void Tick(Clock* c, bool on) {
    if (on == c->ticking)
        return;
    c->ticking = on;
    if (on)
        FrFrameSubscribe(c->frame, FR_MSG_TICK);
    else
        FrFrameUnsubscribe(c->frame, FR_MSG_TICK);
}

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

void KeyPaint(const Key* k, const FrPaintRecord* p) {
    const i32 image = GmCtlSkKeyImage(k->code);
    if (!(p->dirty & 1) || image < 0 || !s_keyArt.list)
        return;
    FrFrameAddImage(k->frame, FrRect{0, 0, p->width, p->height}, s_keyArt.list, u32(image), 0, nullptr);
}

// --- Still pictures --------------------------------------------------------

struct StillArt {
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
bool s_stillsLive = false;

// --- Loading placeholder ---------------------------------------------------

constexpr u32 kLoadingArt = 257172;
constexpr float kLoadingPoll = 1.0f, kLoadingFade = 1.5f;
HFrameImageList s_loadingArt = nullptr;

}  // namespace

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
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = FrSize{std::fmin(m->offeredWidth, kKeySide), std::fmin(m->offeredHeight, kKeySide)};
        return 0;
    }
    case 64: {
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

bool GmCtlSkClockState(FrHandle frame, float* position, float* total, bool* ticking) {
    const auto it = s_clocks.find(frame);
    if (it == s_clocks.end())
        return false;
    *position = it->second->clock.value;
    *total = it->second->clock.maximum;
    *ticking = it->second->ticking;
    return true;
}
