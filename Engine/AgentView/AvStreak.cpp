/*
 * Keeps a list of streaks, each a strip of quads that follows two attach points of a model.
 * AvStreakCreate samples the first edge, builds the tinted texture and graphics model and links
 * the streak. Each AvStreakRender then runs Update on every listed streak, which fades the old
 * quads, adds those now due and uploads the vertices; finished streaks are unlinked and released,
 * the others handed to the caller's list. Quads live in slots of six vertices that are reused once
 * faded, so slot order says nothing about age.
 */
#include "Engine/AgentView/AvStreak.h"

#include <cmath>
#include <cstddef>

#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Text/ConstTables.h"

namespace {

constexpr u32 kHandleKey = 0;  // the handle carries no access key
constexpr u32 kTextureFlags = 64;
constexpr float kHueStep = 0.06283186f;

struct Streak : RefObject {
    float elapsed = 0;
    const ConstStreakRecord* row = nullptr;
    u8 alpha = 0;
    float rate = 0;
    HandleRecord* geometry = nullptr;
    float decay = 0;
    float fade = 0;
    HandleRecord* graphics = nullptr;
    // The curve runs through the edges prev, cur and the new sample; Update shifts them only after
    // all quads of a frame are built.
    AvPoint3 prev[2] = {};
    AvPoint3 cur[2] = {};
    // Slot of the newest quad, whose far edge the next one continues, or -1 when there is none to
    // join.
    i32 last = -1;
    // The bounds start inverted so the first point sets them; they only grow, even when quads
    // fade.
    float max[3] = {-INFINITY, -INFINITY, -INFINITY};
    float min[3] = {INFINITY, INFINITY, INFINITY};
    u32 slots = 0;
    u32 made = 0;
    HModel model = nullptr;
    ListLink link;
    TArray<AvStreakVertex> vertices;

    ~Streak() override {
        HandleCloseSafe(model);
        HandleCloseSafe(graphics);
        HandleCloseSafe(geometry);
        --s_live;
    }
    static inline u32 s_live = 0;

    void Grow(const AvPoint3& p) {
        ASSERT_MSG(p.x != INFINITY, "streak point at infinity");
        const float v[3] = {p.x, p.y, p.z};
        for (u32 i = 0; i < 3; ++i) {
            min[i] = std::fmin(min[i], v[i]);
            max[i] = std::fmax(max[i], v[i]);
        }
    }
};

// The streak is polymorphic; its link still sits at a fixed offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
using StreakList = TListDecl<Streak, i32(offsetof(Streak, link))>;
#pragma GCC diagnostic pop
StreakList s_list;
// Scratch of Update, shared by all streaks and rebuilt for each, so its slots mean nothing outside
// one call.
TArray<u32> s_free;

u8 Round8(float x) {
    return u8(std::floor(x + 0.5f));
}

// The sampled edge, or false when a point is missing or vanished.
bool Sample(HModel model, AvPoint3 out[2]) {
    return AvGetAttachPoints(model, AV_STREAK_KEY, 2, out) && out[1].x != INFINITY;
}

AvPoint3 Blend(float wP, const AvPoint3& P, float wC, const AvPoint3& C, float wN,
               const AvPoint3& N) {
    return {wP * P.x + wC * C.x + wN * N.x, wP * P.y + wC * C.y + wN * N.y,
            wP * P.z + wC * C.z + wN * N.z};
}

void SetVertex(AvStreakVertex* v, const AvPoint3& p, u8 alpha, float u, float tv) {
    v->x = p.x;
    v->y = p.y;
    v->z = p.z;
    v->colour[3] = alpha;
    v->u = u;
    v->v = tv;
}

// Builds the quad that ends at fraction d of the way from the cur edge to next. The next quad
// reads its far edge back from vertices 4 and 5, so the vertex order below must stay.
void BuildSegment(Streak* s, u32 slot, float d, const AvPoint3 next[2]) {
    AvPoint3 a, b;
    if (d == 1.0f) {
        a = next[0];
        b = next[1];
    } else {
        // The weights add up to 1 and give cur at d = 0 and next at d = 1. At d = 0.5 they are
        // -0.09375, 0.6875 and 0.40625 for prev, cur and next.
        const float d2 = d * d, d3 = d2 * d;
        const float wN = 0.5f * d + 0.75f * d2 - 0.25f * d3;
        const float wC = 1.0f - 1.5f * d2 + 0.5f * d3;
        const float wP = 0.75f * d2 - 0.25f * d3 - 0.5f * d;
        a = Blend(wP, s->prev[0], wC, s->cur[0], wN, next[0]);
        b = Blend(wP, s->prev[1], wC, s->cur[1], wN, next[1]);
    }
    AvPoint3 oldA = s->cur[0], oldB = s->cur[1];
    u8 alphaA = s->alpha, alphaB = s->alpha;
    // Starting from the stored edge, with its faded alpha, joins the quads without a gap or a jump
    // in brightness.
    if (s->last >= 0) {
        const AvStreakVertex* l = &s->vertices[u32(s->last) * 6];
        oldA = {l[4].x, l[4].y, l[4].z};
        oldB = {l[5].x, l[5].y, l[5].z};
        alphaA = l[4].colour[3];
        alphaB = l[5].colour[3];
    }
    u8 newA = s->alpha, newB = s->alpha;
    // Alpha climbs from the old edge to full over the frame's quads: old 100, full 200 and d = 0.5
    // give 150.
    if (d != 1.0f) {
        newA = Round8(d * float(int(s->alpha) - int(alphaA)) + float(alphaA));
        newB = Round8(d * float(int(s->alpha) - int(alphaB)) + float(alphaB));
    }
    // The texture moves on by 0.1 per quad made, not per slot, so reuse of slots does not break
    // the pattern.
    const float u0 = 0.1f * float(s->made);
    const float u1 = u0 + 0.1f;
    AvStreakVertex* v = &s->vertices[slot * 6];
    SetVertex(&v[0], oldB, alphaB, u0, 0.0f);
    SetVertex(&v[1], oldA, alphaA, u0, 1.0f);
    SetVertex(&v[2], a, newA, u1, 1.0f);
    SetVertex(&v[3], oldB, alphaB, u0, 0.0f);
    SetVertex(&v[4], a, newA, u1, 1.0f);
    SetVertex(&v[5], b, newB, u1, 0.0f);
    s->Grow(a);
    s->Grow(b);
}

// True when the streak has finished.
bool Update(Streak* s, float e) {
    bool done = true;
    bool locked = false;
    s_free.Truncate(0);
    if (s->slots) {
        locked = true;
        const float x = std::floor(e * s->decay + 0.5f);
        // Alpha to take off this frame, limited to 0..255: a decay of 510 per second over 0.02
        // seconds rounds to 10.
        const i32 dec = x >= 255.0f ? 255 : (x > 0.0f ? i32(x) : 0);
        for (u32 slot = 0; slot < s->slots; ++slot) {
            AvStreakVertex* v = &s->vertices[slot * 6];
            // Vertices 3 and 4 repeat 0 and 2, so they are copied below rather than faded on their
            // own.
            for (const u32 k : {0u, 1u, 2u, 5u}) {
                const i32 a = i32(v[k].colour[3]) - dec;
                v[k].colour[3] = u8(a < 0 ? 0 : (a > 255 ? 255 : a));
            }
            v[3].colour[3] = v[0].colour[3];
            v[4].colour[3] = v[2].colour[3];
            // A quad is gone when its far edge is gone. Its slot becomes free, and last must let
            // go of it, or the next quad would join on to a slot that may be overwritten.
            if (v[2].colour[3] || v[5].colour[3]) {
                done = false;
            } else {
                s_free.Push(slot);
                if (s->last == i32(slot))
                    s->last = -1;
            }
        }
    }
    // A streak that has made nothing yet has no visible quad either, but it has not finished.
    if (s->made == 0)
        done = false;
    s->elapsed += e;
    ASSERT(s->elapsed >= 0.0f);
    ASSERT(s->rate >= 0.0f);
    // Quads due by now, capped at the row's number: 20 segments over 0.5 seconds are 40 a second,
    // so 0.11 seconds call for 4.
    const u32 target = u32(std::floor(std::fmin(s->rate * s->elapsed, float(s->row->segments))));
    if (s->made < target) {
        AvPoint3 next[2];
        // A point the model no longer gives ends the streak like a vanished one.
        if (!Sample(s->model, next))
            return true;
        if (s->made == 0) {
            s->Grow(next[0]);
            s->Grow(next[1]);
        }
        const u32 n = target - s->made;
        for (u32 k = 1; k <= n; ++k) {
            const float d = float(k) / float(n);
            u32 slot;
            // Faded slots go first, so the vertex array grows only when none is left.
            if (s_free.Count()) {
                slot = s_free.Last();
                s_free.SetCount(s_free.Count() - 1);
            } else {
                slot = s->slots++;
                s->vertices.SetCount(s->slots * 6);
                for (u32 i = 0; i < 6; ++i)
                    s->vertices[slot * 6 + i] = {};
            }
            BuildSegment(s, slot, d, next);
            s->last = i32(slot);
            ++s->made;
        }
        s->prev[0] = s->cur[0];
        s->prev[1] = s->cur[1];
        s->cur[0] = next[0];
        s->cur[1] = next[1];
        locked = true;
        // Segments made now are still to fade, however long the frame was.
        done = false;
    }
    if (locked)
        AvStreakGfx().upload(s->geometry, s->vertices.Ptr(), s->slots * 6, s->min, s->max);
    return done;
}

void CloseHandle(HandleRecord*) {}

}  // namespace

HStreak AvStreakCreate(u32 kind, HModel model, float duration, u32 flags) {
    ASSERT_MSG(kind < CONST_STREAK_COUNT, "streak kind above 11");
    ASSERT_MSG(duration < 60.0f, "streak of 60 seconds or more");
    AvPoint3 points[2];
    // The width check also protects the division that gives decay, as width serves as the fade
    // time: full alpha is used up after that many seconds.
    const ConstStreakRecord* row = ConstStreakGet(kind);
    // The empty row would never make a segment, so never finish.
    if (!row->segments || !(row->width > 0.0f))
        return nullptr;
    if (!model || !(duration > 0.0f) || !Sample(model, points))
        return nullptr;
    auto* s = new Streak();
    ++Streak::s_live;
    s->row = row;
    const u32 colour = s->row->colour;
    s->alpha = u8(colour >> 24);
    s->rate = float(s->row->segments) / duration;
    s->fade = s->row->width;
    s->decay = float(s->alpha) / s->fade;
    s->prev[0] = s->cur[0] = points[0];
    s->prev[1] = s->cur[1] = points[1];
    s->model = HandleDup(model);

    HandleRecord* texture = nullptr;
    if (s->row->texture) {
        texture = AvStreakGfx().textureOpen(s->row->texture, kTextureFlags);
    } else {
        const u8 grey[4] = {64, 64, 192, 255};
        texture = AvStreakGfx().colourTexture(grey, kTextureFlags);
    }
    if (texture) {
        // The low three bytes are signed hue, saturation and value shifts. One hue step is a
        // hundredth of a turn, so adding 100 to a negative byte is a full turn: 200, which is -56
        // signed, becomes 44.
        u32 hue = colour & 0xFF;
        if (hue >= 128)
            hue += 100;
        const float h = float(i8(u8(hue)));
        const float sat = float(i8(u8(colour >> 8)));
        const float val = float(i8(u8(colour >> 16)));
        const ColorAdjust adjust = {0.0f, 1.0f, h * kHueStep, 1.0f + sat / 100.0f,
                                    1.0f + val / 100.0f};
        AvModelExt().textureAdjust(texture, adjust);
    }
    s->graphics = AvStreakGfx().createModel(texture, &s->geometry);
    HandleCloseSafe(texture);

    // This reference belongs to the list; whoever unlinks the streak releases it.
    s->AddRef();
    s_list.InsertTail(s);
    // Null here does not mean failure: the streak is listed and runs until Update ends it.
    if (flags & AV_STREAK_NO_HANDLE)
        return nullptr;
    return HandleCreate(s, "HStreak", kHandleKey, CloseHandle, nullptr);
}

u32 AvStreakRender(TArray<HGrModel>* list, float seconds) {
    // The list may already hold models of others, so only the part added here gets its view set.
    const u32 before = list->Count();
    for (Streak* s : s_list) {
        if (Update(s, seconds)) {
            s_list.Unlink(s);
            s->Release();
        } else if (s->graphics) {
            list->Push(s->graphics);
        }
    }
    const u32 added = list->Count() - before;
    if (added)
        AvScene().modelsSetView(added, list->Ptr() + before);
    return added != 0;
}

void AvStreakShutdown() {
    while (Streak* s = s_list.Head()) {
        s_list.Unlink(s);
        s->Release();
    }
    s_free.Free();
}

u32 AvStreakCount() {
    u32 n = 0;
    for (Streak* s : s_list) {
        (void)s;
        ++n;
    }
    return n;
}

// The vertices pointer leads into the streak's own array, which a later render may resize or free.
// An index past the end gives zeros and null.
AvStreakState AvStreakGetState(u32 index) {
    for (Streak* s : s_list)
        if (index-- == 0)
            return {s->slots, s->made, s->last, s->vertices.Ptr()};
    return {};
}

u32 AvStreakLiveObjects() {
    return Streak::s_live;
}
