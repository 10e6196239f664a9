/*
 * Base view of an agent: it follows the agent's position and direction, places the model on the
 * ground, and announces labels and overhead texts by broadcast. Update drives a frame: heading,
 * then position and ground height, then the model, the near-focus flag and the ring. Label events
 * come from OnFlagsChanged, which SetFlag calls, while some internal bits are written straight
 * into m_flags and stay silent. Altitude grows downward, so a top is the position minus a height
 * and straight up is (0, 0, -1).
 */
#include "Engine/AgentView/AvAgent.h"

#include <cmath>
#include <limits>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvMath.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Text/ConstTables.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kOneDegree = 0.017453292f;
constexpr float kTurnGain = 6.3661976f;
constexpr float kMinTurnRate = 5.0f;
// The square of 1500 units.
constexpr float kFocusRangeSq = 2250000.0f;
constexpr float kFadeStart = 4750.0f;
constexpr float kFadeEnd = 5000.0f;
constexpr u32 kFileTilt = 0x8;
constexpr u32 kLabelReasons = 0x598;

// Corrects by one turn at most, which is enough for the difference of two angles that each lie
// within half a turn of zero.
float Wrap(float a) {
    if (a > kPi)
        a -= kTwoPi;
    else if (a < -kPi)
        a += kTwoPi;
    return a;
}

// Suspension beats everything, then one of the kLabelReasons bits is enough; otherwise the label
// needs the filter bit and nearness to the focus, and must not be blocked.
u32 LabelShown(u32 f) {
    if (f & AV_FLAG_SUSPENDED)
        return 0;
    if (f & kLabelReasons)
        return 1;
    return !(f & AV_FLAG_LABEL_BLOCKED) && (f & AV_FLAG_LABEL_FILTER2) && (f & AV_FLAG_NEAR_FOCUS);
}

u32 LabelByProximity(u32 f) {
    return !(f & (AV_FLAG_SUSPENDED | kLabelReasons)) && LabelShown(f);
}

// The four combinations give -6, -5, -4 and -3, so comparing styles notices a change of either
// flag.
i32 LabelStyle(u32 f) {
    return ((f & AV_FLAG_HOVERED) ? -4 : -6) + ((f & AV_FLAG_TARGETED) ? 1 : 0);
}

// The records passed here live on the caller's stack, so the address holds only until the caller
// returns.
void Broadcast(u32 id, const void* record) {
    AvWorld().broadcast(id, reinterpret_cast<uintptr_t>(record), 0);
}

}  // namespace

// Agent 0 makes an empty view and asks the world for nothing, which Probe relies on. The infinite
// altitude key matches no real position, so the first GroundAltitude has to query.
AvAgent::AvAgent(AgentId agent, u32 kind) : m_agent(agent), m_kind(kind) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    m_partition.owner[0] = m_partition.owner[1] = 0xFFFFFFFFu;
    m_altitudeKey = {inf, inf, 0xFFFFFFFFu, nullptr};
    if (!agent)
        return;
    AgentPos p;
    AvWorld().agentGetPosition(agent, &p);
    float v[2];
    AvWorld().agentGetVelocity(agent, v);
    float d[2];
    AvWorld().agentGetDirection(agent, d);
    // A zero direction has no heading, so the x axis stands in; UpdateHeading does the same.
    if (d[0] == 0.0f && d[1] == 0.0f) {
        d[0] = 1.0f;
        d[1] = 0.0f;
    }
    m_position[0] = p.x;
    m_position[1] = p.y;
    m_position[2] = 0;
    m_plane = p.plane;
    m_velocity[0] = v[0];
    m_velocity[1] = v[1];
    m_velocity[2] = 0;
    m_heading = std::atan2(d[1], d[0]);
    m_direction[0] = d[0];
    m_direction[1] = d[1];
    m_forward[0] = d[0];
    m_forward[1] = d[1];
    m_forward[2] = 0;
    // Written without SetFlag, so OnFlagsChanged does not run during construction.
    if (AvManagerGetState()->suspended)
        m_flags |= AV_FLAG_SUSPENDED;
}

// The owner must have taken the view out of the cycling list before this; the kind link and
// partition tags are undone here. A label still showing gets its hide event, as no later flag
// change can send one.
AvAgent::~AvAgent() {
    ASSERT_MSG(!m_cycleLink.IsLinked(), "view destroyed while in the cycling list");
    HandleCloseSafe(m_model);
    m_model = nullptr;
    RemoveRing();
    if (LabelShown(m_flags))
        AvWorld().broadcast(AV_EVENT_LABEL_HIDE, m_agent, 0);
    ListLinkUnlink(&m_kindLink);
    m_partition.tags.UnlinkAll();
}

void AvAgent::GetHighlight(u32, AvHighlight* out) {
    out->colour = 0;
    out->ringStyle = 2;
}

// With no text in the first record, OnFlagsChanged sends no show or change event.
void AvAgent::GetLabels(AvLabelRecord* first, AvLabelRecord* second) {
    *first = {};
    if (second)
        *second = {};
}

void AvAgent::Update(float seconds) {
    const u32 turned = UpdateHeading(seconds);
    float normal[3];
    // UpdatePosition fills the normal even when it returns 0, so a view that only turned can still
    // be placed.
    const u32 moved = UpdatePosition(normal);
    if ((turned || moved) && m_model)
        PlaceModel(normal);
    const float* focus = AvManagerGetState()->focus;
    const float dx = m_position[0] - focus[0];
    const float dy = m_position[1] - focus[1];
    const float dz = m_position[2] - focus[2];
    const u32 nearFocus = dx * dx + dy * dy + dz * dz < kFocusRangeSq;
    if (nearFocus != ((m_flags & AV_FLAG_NEAR_FOCUS) != 0))
        SetFlag(AV_FLAG_NEAR_FOCUS, nearFocus);
    if (m_ring) {
        const AgentPos at = {m_position[0], m_position[1], m_plane, nullptr};
        AvWorld().overlaySetPosition(m_ring, &at, m_direction);
    }
}

void AvAgent::OnRemove() {}

// Meets the ray with an upright cylinder of the second bound's radius and height. In plan this is
// a quadratic: a ray from x = -10 along +x at radius 2 gives A = 1, B = -20, C = 96, D = 16, and
// so t = 8 and 12. If both crossings lie above the top, or both below the feet, it misses. *best
// changes only on a hit.
u32 AvAgent::HitTest(const float o[3], const float r[3], float* best) {
    if (m_opacity == 0)
        return 0;
    const float radius = m_bounds[1].radius;
    const float ox = o[0] - m_position[0];
    const float oy = o[1] - m_position[1];
    const float A = r[0] * r[0] + r[1] * r[1];
    const float B = 2.0f * (r[0] * ox + r[1] * oy);
    const float C = ox * ox + oy * oy - radius * radius;
    const float D = B * B - 4.0f * A * C;
    // A is zero for a vertical ray and would divide by zero below.
    if (A == 0.0f || D < 0.0f)
        return 0;
    const float root = std::sqrt(D);
    const float t1 = (-B - root) / (2.0f * A);
    const float t2 = (-B + root) / (2.0f * A);
    if (t1 > *best && t2 > *best)
        return 0;
    const float h1 = o[2] + t1 * r[2];
    const float h2 = o[2] + t2 * r[2];
    const float top = m_position[2] - m_bounds[1].height;
    const float bottom = m_position[2];
    if ((h1 <= top && h2 <= top) || (h1 >= bottom && h2 >= bottom))
        return 0;
    *best = std::fmin(t1, t2);
    return 1;
}

u32 AvAgent::PassesFilter(u32 mask, u32* out) {
    *out = 0;
    return mask & m_kind;
}

void AvAgent::OnEvent(IAgentView::CTrigger*) {}

void AvAgent::SetFlag(u32 mask, u32 on) {
    const u32 old = m_flags;
    const u32 now = on ? (old | mask) : (old & ~mask);
    if (now == old)
        return;
    m_flags = now;
    OnFlagsChanged(old, now, 0);
}

// Compares the label state that the old and new flags lead to, not the bits, so a bit without
// effect on the label sends nothing. With `force` the event goes out even if nothing changed; a
// label that turns hidden sends just the hide event.
void AvAgent::OnFlagsChanged(u32 oldFlags, u32 newFlags, u32 force) {
    const u32 wasShown = LabelShown(oldFlags);
    const u32 shown = LabelShown(newFlags);
    if (wasShown && !shown) {
        AvWorld().broadcast(AV_EVENT_LABEL_HIDE, m_agent, 0);
        return;
    }
    const i32 style = LabelStyle(newFlags);
    const u32 proximity = LabelByProximity(newFlags);
    if (!force && style == LabelStyle(oldFlags) && shown == wasShown &&
        proximity == LabelByProximity(oldFlags))
        return;
    const u32 hovered = (newFlags & AV_FLAG_HOVERED) != 0;
    AvLabelRecord first = {};
    AvLabelRecord second = {};
    GetLabels(&first, hovered ? &second : nullptr);
    if (!first.text)
        return;
    const u32 targeted = (newFlags & AV_FLAG_TARGETED) != 0;
    // A label shown merely for nearness is marked visible only if its record asks for that or the
    // agent is targeted.
    const u32 show = first.alwaysShow || !proximity || targeted;
    const AvLabelEvent record = {
        m_agent,
        show,
        show,
        first.text,
        style,
        proximity && !targeted ? first.proximityColour : first.colour,
        first.extra,
        hovered ? 0x100u : 0u,
        second.text,
        second.colour,
        second.extra,
    };
    Broadcast(shown != wasShown ? AV_EVENT_LABEL_SHOW : AV_EVENT_LABEL_CHANGE, &record);
}

// Turns the shown heading toward the agent's and returns 1 while there was something to turn. The
// turn flags are set directly, so they cause no label event.
u32 AvAgent::UpdateHeading(float seconds) {
    float d[2];
    AvWorld().agentGetDirection(m_agent, d);
    if (d[0] == 0.0f && d[1] == 0.0f) {
        d[0] = 1.0f;
        d[1] = 0.0f;
    }
    if (d[0] == m_direction[0] && d[1] == m_direction[1]) {
        m_flags &= ~(AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_NEGATIVE);
        return 0;
    }
    const float target = std::atan2(d[1], d[0]);
    const float delta = Wrap(target - m_heading);
    // Within one degree the agent's own direction is copied. Cosine and sine of the heading might
    // never equal it exactly, and the test above would then never end the turn.
    if (-kOneDegree < delta && delta < kOneDegree) {
        m_direction[0] = d[0];
        m_direction[1] = d[1];
        m_heading = target;
    } else {
        float step;
        if (delta > 0.0f) {
            // The rate is proportional to the angle left but at least 5 radians a second: 1.0
            // radian turns at about 6.4, 0.5 would give 3.2 and is raised to 5. Limiting the step
            // to delta prevents overshoot.
            const float rate = std::fmax(delta * kTurnGain, kMinTurnRate);
            step = std::fmin(rate * seconds, delta);
        } else {
            const float rate = std::fmin(delta * kTurnGain, -kMinTurnRate);
            step = std::fmax(rate * seconds, delta);
        }
        m_heading = Wrap(m_heading + step);
        m_direction[0] = std::cos(m_heading);
        m_direction[1] = std::sin(m_heading);
    }
    m_flags |= delta > 0.0f ? AV_FLAG_TURN_POSITIVE : AV_FLAG_TURN_NEGATIVE;
    return 1;
}

// Returns 0 only for an agent that has not moved, has no velocity left and stands on plane 0. On
// other planes the height is looked up each frame, so a failed query gets its retry.
u32 AvAgent::UpdatePosition(float normal[3]) {
    AgentPos p;
    AvWorld().agentGetPosition(m_agent, &p);
    if (p.x == m_position[0] && p.y == m_position[1]) {
        if (m_velocity[0] == 0.0f && m_velocity[1] == 0.0f && m_velocity[2] == 0.0f &&
            p.plane == 0) {
            normal[0] = m_groundNormal[0];
            normal[1] = m_groundNormal[1];
            normal[2] = m_groundNormal[2];
            return 0;
        }
        m_velocity[0] = m_velocity[1] = m_velocity[2] = 0.0f;
    } else {
        float v[2];
        AvWorld().agentGetVelocity(m_agent, v);
        // Averaging with the old value smooths jumps: from rest, a steady 100 shows as 50, 75,
        // 87.5.
        m_velocity[0] = (v[0] + m_velocity[0]) * 0.5f;
        m_velocity[1] = (v[1] + m_velocity[1]) * 0.5f;
    }
    m_plane = p.plane;
    m_position[0] = p.x;
    m_position[1] = p.y;
    m_position[2] = GroundAltitude(p, normal);
    return 1;
}

// Answers from the last successful query while position and plane are the same. A failed query
// keeps the old height and normal and sets a flag, which forces a new query on planes other than
// 0. `normal` may be null.
float AvAgent::GroundAltitude(const AgentPos& p, float normal[3]) {
    const bool sameKey =
        p.x == m_altitudeKey.x && p.y == m_altitudeKey.y && p.plane == m_altitudeKey.plane;
    if (!sameKey || (p.plane != 0 && (m_flags & AV_FLAG_ALTITUDE_FAILED))) {
        float altitude = 0;
        float n[3] = {0.0f, 0.0f, -1.0f};
        if (AvWorld().queryAltitude(&p, m_bounds[1].radius * 0.25f, &altitude, n)) {
            m_altitudeKey = p;
            // One unit less is one unit above the ground.
            m_groundAltitude = altitude - 1.0f;
            m_groundNormal[0] = n[0];
            m_groundNormal[1] = n[1];
            m_groundNormal[2] = n[2];
            m_flags &= ~AV_FLAG_ALTITUDE_FAILED;
        } else {
            m_flags |= AV_FLAG_ALTITUDE_FAILED;
        }
    }
    if (normal) {
        normal[0] = m_groundNormal[0];
        normal[1] = m_groundNormal[1];
        normal[2] = m_groundNormal[2];
    }
    return m_groundAltitude;
}

// Sets m_forward and m_up. Without tilt or alignment the model stands upright; with alignment, up
// is the ground normal itself.
void AvAgent::ComputeOrientation(const float n[3]) {
    float* f = m_forward;
    float* u = m_up;
    f[0] = m_direction[0];
    f[1] = m_direction[1];
    f[2] = 0.0f;
    u[0] = 0.0f;
    u[1] = 0.0f;
    u[2] = -1.0f;
    const u32 tilt = m_model && (AvModel().getFileFlags(m_model) & kFileTilt);
    if (!tilt && !(m_flags & AV_FLAG_GROUND_ALIGN))
        return;
    if (m_flags & AV_FLAG_GROUND_ALIGN) {
        u[0] = n[0];
        u[1] = n[1];
        u[2] = n[2];
    } else {
        // Tilts along the heading only. Facing +x on the normal (0.6, 0, -0.8), k is 0.6 and up
        // becomes the normal; with (0, 0.6, -0.8), k is 0 and up stays vertical, so a side slope
        // does not roll the model.
        const float k = (f[0] * n[0] + f[1] * n[1] + f[2] * n[2]) / (f[0] * f[0] + f[1] * f[1]);
        u[0] = f[0] * k;
        u[1] = f[1] * k;
        u[2] = -std::sqrt(1.0f - (u[0] * u[0] + u[1] * u[1]));
    }
    // Forward is rebuilt at a right angle to up: in the first case above it becomes (0.8, 0, 0.6),
    // which points downhill.
    const float nf[3] = {-f[0] * u[2], -f[1] * u[2], f[0] * u[0] + f[1] * u[1]};
    f[0] = nf[0];
    f[1] = nf[1];
    f[2] = nf[2];
    AvNormalize3(f);
}

void AvAgent::PlaceModel(const float normal[3]) {
    ComputeOrientation(normal);
    const float* f = m_forward;
    const float* u = m_up;
    float side[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    AvNormalize3(side);
    // These are the second and third components of side, forward and up, not the axes themselves.
    // On level ground with a unit heading they come out equal to f and u.
    const float forward[3] = {side[1], f[1], u[1]};
    const float up[3] = {side[2], f[2], u[2]};
    AvModel().setPositionAndUp(m_model, m_position, forward, up);
}

// The view holds its own duplicate of the handle and closes it itself. Null just drops the model
// and leaves the bounds as they were.
void AvAgent::SetModel(HModel model) {
    HandleCloseSafe(m_model);
    m_model = model ? HandleDup(model) : nullptr;
    if (!m_model)
        return;
    // The bounds come before the altitude, since GroundAltitude uses the second radius in its
    // query.
    for (u32 i = 0; i < 3; ++i) {
        float b[3];
        AvModel().getBounds(m_model, i, b);
        m_bounds[i] = {b[0] * m_scale, (b[1] - b[2]) * m_scale};
    }
    const AgentPos at = {m_position[0], m_position[1], m_plane, nullptr};
    float normal[3];
    m_position[2] = GroundAltitude(at, normal);
    PlaceModel(normal);
    if (m_opacity != 255)
        AvModel().setOpacity(m_model, m_opacity);
}

void AvAgent::ReleaseModel() {
    ASSERT(m_model);
    HandleClose(m_model);
    m_model = nullptr;
}

void AvAgent::SetScale(float scale, u32 apply) {
    // Zero means unscaled; it also must not be stored, because the next call divides by m_scale.
    if (scale == 0.0f)
        scale = 1.0f;
    // The bounds already include the old scale, so going from 2 to 3 multiplies them by 1.5.
    const float factor = scale / m_scale;
    for (AvBound& b : m_bounds) {
        b.radius *= factor;
        b.height *= factor;
    }
    m_scale = scale;
    if (apply && m_model)
        AvModel().setScale(m_model, scale);
}

void AvAgent::SetGroundAlign(u32 on) {
    const u32 old = m_flags;
    SetFlag(AV_FLAG_GROUND_ALIGN, on);
    // SetFlag did nothing, so the orientation still holds.
    if (old == m_flags)
        return;
    const AgentPos at = {m_position[0], m_position[1], m_plane, nullptr};
    float normal[3];
    m_position[2] = GroundAltitude(at, normal);
    if (m_model)
        PlaceModel(normal);
    else
        ComputeOrientation(normal);
}

void AvAgent::SetCinematicOpacity(u32 on) {
    SetFlag(AV_FLAG_CINEMATIC_KEEP, on);
}

// Full base opacity up to 4750 units from the eye, then a straight fall to 0 at 5000. The model is
// told only when the value changes.
void AvAgent::UpdateFade() {
    const float d = AvDistanceFromEye(m_position);
    if (d > kFadeEnd) {
        if (m_opacity != 0) {
            if (m_model)
                AvModel().setOpacity(m_model, 0);
            m_opacity = 0;
        }
        return;
    }
    u32 b = m_baseOpacity;
    if (AvManagerGetState()->cinematic && !(m_flags & AV_FLAG_CINEMATIC_KEEP))
        b = 255;
    u32 opacity = b;
    if (d > kFadeStart) {
        // 0.004 is one over the 250 units of the fade: at 4875 with a base of 200, f is 100 and so
        // is the opacity. The test below keeps the unsigned difference from wrapping.
        const u32 f = MathRoundToUInt((d - kFadeStart) * float(b) * 0.004f);
        opacity = f < b ? b - f : 0;
    }
    if (opacity != m_opacity) {
        m_opacity = u8(opacity);
        if (m_model)
            AvModel().setOpacity(m_model, opacity);
    }
}

void AvAgent::GetAttachPoint(u32 key, AvPoint3* out) {
    if ((m_flags & AV_FLAG_ANIMATED) && m_model && AvGetAttachPoint(m_model, key, out))
        return;
    *out = {m_position[0], m_position[1], m_position[2] - m_bounds[1].height * 0.5f};
}

// Also stores the vertical part. UpdatePosition tests it, so a value other than zero makes the
// next update look up the ground again even for a standing agent.
void AvAgent::GetVelocity(float out[3]) {
    const AvPoint3 ground = AvGroundPoint({m_position[0], m_position[1], m_plane, nullptr});
    m_velocity[2] = (m_position[2] - ground.z) * 10.0f;
    out[0] = m_velocity[0];
    out[1] = m_velocity[1];
    out[2] = m_velocity[2];
}

// A looser test than HitTest: the tolerance grows with distance, so t = 1000 and widen = 0.01 add
// 10 units to the radius and at both ends of the height.
u32 AvAgent::IsNearRay(const float o[3], const float r[3], float maxT, float widen) {
    if (m_opacity == 0)
        return 0;
    // A vertical ray (a camera looking straight down) is no candidate.
    const float d = -(r[0] * r[0] + r[1] * r[1]);
    if (d == 0.0f)
        return 0;
    const float ox = o[0] - m_position[0];
    const float oy = o[1] - m_position[1];
    // d is negative, which turns the sign round: an origin 10 units behind the agent with a unit
    // ray toward it gives -10 / -1 = 10.
    const float t = (ox * r[0] + oy * r[1]) / d;
    if (t > maxT)
        return 0;
    const float g = t * widen;
    if (!(m_bounds[1].radius + g >= std::fabs((r[0] * oy - ox * r[1]) / d)))
        return 0;
    const float h = t * r[2] + o[2];
    return m_position[2] - m_bounds[1].height - g <= h && h <= m_position[2] + g;
}

u32 AvAgent::HitTestModel(HGrModel model, const float o[3], const float r[3], float* distance) {
    if (m_opacity == 0 || !(m_flags & AV_FLAG_ANIMATED))
        return 0;
    return AvModel().intersectRay(model, o, r, 0.01f, distance);
}

void AvAgent::RemoveRing() {
    HandleCloseSafe(m_ring);
    m_ring = nullptr;
}

// Tests the base opacity, not the faded one, and uses the distance at which UpdateFade reaches
// zero.
bool AvAgent::MayPostOverhead() const {
    return !AvManagerGetState()->suspended && AvDistanceFromEye(m_position) <= kFadeEnd &&
           m_baseOpacity >= 2;
}

void AvAgent::PostOverheadText(u32 style, const TextWord* text, const u32* colour, u32 size,
                               u32 extra) {
    ASSERT(text);
    if (!MayPostOverhead())
        return;
    const AvOverheadText record = {m_agent, style, text, *colour, size, extra};
    Broadcast(AV_EVENT_OVERHEAD_TEXT, &record);
}

void AvAgent::PostOverheadNumber(u32 a, u32 b, u32 c) {
    if (!MayPostOverhead())
        return;
    // a and b change places here: b is the ninth member and a the tenth, as in PostOverheadSkill,
    // which sends the same event.
    const AvOverheadNumber record = {m_agent, c, nullptr, 0, 0, 0, 0, 0, b, a, 0};
    Broadcast(AV_EVENT_OVERHEAD_NUMBER, &record);
}

void AvAgent::PostOverheadSkill(u32 skill, u32 a, u32 b, u32 c) {
    if (!MayPostOverhead())
        return;
    // Checked before the table is read; an unknown number is logged and nothing is shown.
    if (skill >= CONST_SKILL_COUNT) {
        LogPrintfA(2, "AvAgent: no skill %u to show over agent %u", skill, m_agent);
        return;
    }
    const u32 mode = AvManagerGetState()->overheadMode ? 2 : 1;
    const AvOverheadNumber record = {
        m_agent, c, TextEncodeId(ConstSkillGet(skill)->name), skill, 7, 0, skill, mode, b, a, 0};
    Broadcast(AV_EVENT_OVERHEAD_NUMBER, &record);
}

void AvAgent::PostOverheadEvent(u32 a, u32 b, u32 c, u32 d) {
    if (!MayPostOverhead())
        return;
    const AvOverheadEvent record = {m_agent, a, b, c, d, 0, 0, 0, 0};
    Broadcast(AV_EVENT_OVERHEAD_EVENT, &record);
}

namespace {

// A view of no agent, measured once for the field offsets.
struct Probe : AvAgent {
    Probe() : AvAgent(0, 0) {}
    // Overridden so that a Probe can be created at all; it does nothing.
    u32 Animate(u32, float, TArray<HGrModel>*) override { return 0; }
};

template <class Field>
i32 OffsetOf(Field AvAgent::*field) {
    // A real object is measured, because offsetof is not guaranteed for a class with virtual
    // methods. The result counts from the AvAgent base.
    Probe probe;
    AvAgent* base = &probe;
    return i32(reinterpret_cast<u8*>(&(base->*field)) - reinterpret_cast<u8*>(base));
}

}  // namespace

i32 AvAgentKindLinkOffset() {
    // Measured on the first call and kept; the two functions below work the same way.
    static const i32 offset = OffsetOf(&AvAgent::m_kindLink);
    return offset;
}

i32 AvAgentCycleLinkOffset() {
    static const i32 offset = OffsetOf(&AvAgent::m_cycleLink);
    return offset;
}

i32 AvAgentPartitionOffset() {
    static const i32 offset = OffsetOf(&AvAgent::m_partition);
    return offset;
}
