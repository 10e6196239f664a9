/*
 * Plays a short animation on an image by reading three key tracks at one common time. Attach
 * copies the creation record into a GmEffectFloater that belongs to the frame. Each tick moves the
 * time on, recomputes opacity, position and size and asks for a repaint; the paint request draws
 * from those stored values. The tick that reaches the end stops the ticks and tells the parent.
 * Detach releases the image, the tracks and the record.
 */
#include "Ui/Game/GmEffectFloater.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrGraphics.h"

namespace {

constexpr u32 kOpacityChunk = 21, kPositionChunk = 16, kSizeChunk = 21;
constexpr u32 kLayer = 5;

// Index of the first key later than `time`, the count when none.
template <class Key>
u32 FirstLater(const TArray<Key>& keys, float time) {
    // Binary search: keys below lo are not later than time, keys from hi on are. With times 0,
    // 0.05 and 0.15, a time of 0.05 gives 2, since an equal key counts as reached.
    u32 lo = 0, hi = keys.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (keys[mid].time > time)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

template <class Key>
float Fraction(const Key& a, const Key& b, float time) {
    // FirstLater puts time at or after a and before b, so the divisor is above zero even when
    // other keys share a time.
    return (time - a.time) / (b.time - a.time);
}

// Interval times become times from the start; the first interval is dropped.
template <class Key>
void CopyTrack(TArray<Key>* out, const Key* keys, u32 count, u32 chunk, float* end) {
    ASSERT_MSG(keys && count, "floater track without keys");
    out->SetChunk(chunk);
    out->SetCount(count);
    float t = 0;
    for (u32 i = 0; i < count; ++i) {
        // Intervals 0, 0.05 and 0.10 become times 0, 0.05 and 0.15. The first key lands at 0
        // whatever its interval says, so a time of 0 or more has a key at or before it.
        if (i)
            t += keys[i].time;
        (*out)[i] = keys[i];
        (*out)[i].time = t;
    }
    (*out)[0].kind = GM_FLOATER_HOLD;
    *end = std::max(*end, t);
}

void Values(GmEffectFloater* f) {
    f->opacity = GmEffectFloaterValueAt(f->opacityKeys, f->time);
    GmEffectFloaterValueAt2(f->positionKeys, f->time, f->position);
    f->size = GmEffectFloaterSizeAt(f->sizeKeys, f->time);
}

void Draw(const GmEffectFloater* f, const FrPaintRecord* p) {
    if (!(p->dirty & (1u << kLayer)) || !f->image)
        return;
    const float w = f->size * f->scale[0], h = f->size * f->scale[1];
    // Written as negated tests so that a NaN size is turned away too.
    if (!(w > 0) || !(h > 0))
        return;
    const FrRect r{f->position[0] - w / 2, f->position[1] - h / 2, f->position[0] + w / 2, f->position[1] + h / 2};
    HGrModel model = nullptr;
    FrFrameAddQuad(f->frame, r, f->image, FrUv{f->texRect[2], f->texRect[3]}, FrUv{f->texRect[0], f->texRect[1]},
                   kLayer, &model);
    if (model) {
        // The clamp keeps the alpha within 0 to 255; an opacity of 0.5 gives 127.5, rounded to
        // 128.
        const float a = std::clamp(f->opacity, 0.0f, 1.0f);
        FrGr().modelSetAlpha(model, u32(std::lround(a * 255)));
    }
}

GmEffectFloater* Of(const FrMessage* msg) {
    return msg->instance ? static_cast<GmEffectFloater*>(*msg->instance) : nullptr;
}

}  // namespace

float GmEffectFloaterInterp(u32 kind, float from, float to, float f) {
    // HOLD takes the default and keeps the old value until the target key's time. Half way from 8
    // to 48, LINEAR gives 28, EASE_IN 8 + 0.125 * 40 = 13 and EASE_OUT about 39.7.
    switch (kind) {
    case GM_FLOATER_LINEAR: return from + f * (to - from);
    case GM_FLOATER_EASE_IN: return from + f * f * f * (to - from);
    case GM_FLOATER_EASE_OUT: return from + std::cbrt(f) * (to - from);
    default: return from;
    }
}

void GmEffectFloaterInterp2(u32 kind, const float from[2], const float to[2], float f, float out[2]) {
    out[0] = GmEffectFloaterInterp(kind, from[0], to[0], f);
    out[1] = GmEffectFloaterInterp(kind, from[1], to[1], f);
}

float GmEffectFloaterValueAt(const TArray<GmEffectFloaterKey>& keys, float time) {
    ASSERT(keys.Count());
    const u32 b = FirstLater(keys, time);
    if (b == keys.Count())
        return keys[b - 1].value;
    ASSERT(b > 0);
    const GmEffectFloaterKey &from = keys[b - 1], &to = keys[b];
    return GmEffectFloaterInterp(to.kind, from.value, to.value, Fraction(from, to, time));
}

void GmEffectFloaterValueAt2(const TArray<GmEffectFloaterKey2>& keys, float time, float out[2]) {
    ASSERT(keys.Count());
    const u32 b = FirstLater(keys, time);
    if (b == keys.Count()) {
        out[0] = keys[b - 1].value[0];
        out[1] = keys[b - 1].value[1];
        return;
    }
    ASSERT(b > 0);
    const GmEffectFloaterKey2 &from = keys[b - 1], &to = keys[b];
    GmEffectFloaterInterp2(to.kind, from.value, to.value, Fraction(from, to, time), out);
}

float GmEffectFloaterSizeAt(const TArray<GmEffectFloaterKey>& keys, float time) {
    return GmEffectFloaterValueAt(keys, time);
}

void GmEffectFloaterSetup(GmEffectFloater* f, const GmEffectFloaterCreate* c) {
    ASSERT_MSG(f && c, "floater without its creation record");
    FrFrameSubscribe(f->frame, FR_MSG_TICK);
    // With a reference of its own the floater outlasts the creator's handle;
    // GmEffectFloaterDestroy gives it back.
    f->image = c->image ? HandleDup(c->image) : nullptr;
    std::copy_n(c->texRect, 4, f->texRect);
    std::copy_n(c->scale, 2, f->scale);
    f->time = 0;
    // CopyTrack can only raise endTime, so it starts at 0 and the three calls leave the latest end
    // in it.
    f->endTime = 0;
    CopyTrack(&f->opacityKeys, c->opacity, c->opacityCount, kOpacityChunk, &f->endTime);
    CopyTrack(&f->positionKeys, c->position, c->positionCount, kPositionChunk, &f->endTime);
    CopyTrack(&f->sizeKeys, c->size, c->sizeCount, kSizeChunk, &f->endTime);
    Values(f);
}

void GmEffectFloaterTick(GmEffectFloater* f, const float* tick) {
    ASSERT(f && tick);
    // A tick that is not a finite step forward moves nothing.
    if (std::isfinite(tick[0]) && tick[0] > 0)
        f->time += tick[0];
    // Time is cut back to the end before Values runs, so a tick that overshoots still shows the
    // last keys' values.
    const bool finished = f->time >= f->endTime;
    if (finished)
        f->time = f->endTime;
    Values(f);
    FrFrameInvalidateContent(f->frame);
    if (finished) {
        // Unsubscribing first keeps the notice to a single one. The notice comes last, as the
        // parent may destroy the floater in answer and f would be gone.
        FrFrameUnsubscribe(f->frame, FR_MSG_TICK);
        FrFrameNotifyParent(f->frame, GM_FLOATER_FINISHED, 0, 0);
    }
}

void GmEffectFloaterDestroy(GmEffectFloater* f) {
    HandleCloseSafe(f->image);
    f->image = nullptr;
    f->sizeKeys.Free();
    f->positionKeys.Free();
    f->opacityKeys.Free();
}

u32 GmEffectFloaterPixelsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second floater record");
        // Placement new on MEMALLOC memory, which is why detach calls the destructor and MemFree
        // in place of delete.
        auto* f = new (MEMALLOC(sizeof(GmEffectFloater), MEM_FLAG_ZERO)) GmEffectFloater();
        f->frame = msg->frame;
        *msg->instance = f;
        GmEffectFloaterSetup(f, wparam ? reinterpret_cast<const GmEffectFloaterCreate*>(
                                             *reinterpret_cast<const FrParam*>(wparam))
                                       : nullptr);
        return 0;
    }
    case FR_MSG_DETACH:
        if (GmEffectFloater* f = Of(msg)) {
            GmEffectFloaterDestroy(f);
            *msg->instance = nullptr;
            f->~GmEffectFloater();
            MemFree(f);
        }
        return 0;
    case FR_MSG_TICK:
        if (GmEffectFloater* f = Of(msg)) {
            GmEffectFloaterTick(f, reinterpret_cast<const float*>(wparam));
            return 0;
        }
        break;
    case GM_FLOATER_MSG_RECORD:
        if (wparam)
            *reinterpret_cast<const GmEffectFloater**>(wparam) = Of(msg);
        return 0;
    case FR_MSG_PAINT_REQUEST:
        if (const GmEffectFloater* f = Of(msg); f && wparam)
            Draw(f, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// The frame has to be a floater's, since id 64 depends on the receiver: a damage row would take it
// as GM_DMG_ROW_RESET. The record is lent and ends with the frame's detach.
const GmEffectFloater* GmEffectFloaterOf(FrHandle frame) {
    const GmEffectFloater* f = nullptr;
    if (frame && FrFrameIsValid(frame))
        FrFrameSend(frame, GM_FLOATER_MSG_RECORD, FrParam(&f), 0);
    return f;
}
