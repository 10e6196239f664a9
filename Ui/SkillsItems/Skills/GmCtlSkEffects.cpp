#include "Ui/SkillsItems/Skills/GmCtlSkEffects.h"

#include <cmath>
#include <cstring>
#include <map>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrGraphics.h"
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

}  // namespace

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
