// Character animation playback: what plays, how fast, and what follows.
#include <cmath>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvCharCombat.h"
#include "Engine/AgentView/AvCharModel.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvPresent.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/AvShadow.h"

namespace {

constexpr u32 N = 0xFFFFFFFFu;

// Movement types by row and direction sector (0 forward, 4 backward).
constexpr u8 kMovement[5][8] = {
    {29, 29, 29, 20, 18, 19, 29, 29}, {30, 30, 26, 20, 18, 19, 25, 30},
    {24, 28, 26, 20, 18, 19, 25, 27}, {21, 23, 26, 20, 18, 19, 25, 22},
    {17, 17, 17, 20, 18, 19, 17, 17},
};
// Compared with the squared speed, so choosing a row needs no root.
constexpr float kRunSquared = 99225.0f;   // 315 units/s
constexpr float kWalkSquared = 22500.0f;  // 150 units/s
// Cosines of 22.5 and 67.5 degrees, the borders between direction sectors 45 degrees wide.
constexpr float kCos22 = 0.92388f;
constexpr float kCos67 = 0.382683f;

// Indexed by pose 1 to 5; entry 0 is a filler that AvCharStartPose never reads.
constexpr u32 kPoseKeys[6] = {0, 0xb0c99972, 0xd5aa4667, 0x592f606e, 0x3597dd74, 0x34eebc0b};
constexpr u32 kWaterStillKey = 0xc45a93e0;
constexpr u32 kWaterMoveKey = 0x58ef8db8;
constexpr u32 kFootKeys[2] = {154313745, 1595537138};
constexpr u32 kEventDeathFaded = 0x1000008a;
constexpr u32 kTagFoot[2] = {2, 6};
constexpr u32 kRecordFidgets = 0x200;
constexpr u32 kRecordCombatIdle = 0x8000;
constexpr u32 kStateIdleA = 0x2000;
constexpr u32 kStateIdleB = 0x4000;

// No animation counts as 0, the lowest priority, so it never blocks another type.
u32 Priority(u32 type) {
    return type < AV_ANIM_TYPES ? AvAnimTypeGet(type).priority : 0;
}

// The record starts zeroed, so a character for which nothing is filled in has no flags.
u32 RecordFlags(AvCharView* v) {
    AvCharRecordInfo info = {};
    AvCharOpsGet().characterRecord(v->m_character, &info);
    return info.flags;
}

// Only triggers nothing waits on go: parked actions keep theirs.
void CancelIdle(AvCharView* v, u32 kind) {
    for (IAgentView::CTrigger* t : v->m_triggers)
        if (t->kind == kind && !t->fired && t->parked.IsEmpty())
            v->CancelTrigger(t);
}

// Decides whose footsteps get triggers at all: in instance type 1 the characters flagged as
// allies, elsewhere just the one flagged as own.
u32 FootstepsWanted(AvCharView* v) {
    if (AvMapGetInstanceType() == 1)
        return (v->m_viewFlags & AV_CHAR_ALLY) != 0;
    return (v->m_viewFlags & AV_CHAR_OWN) != 0;
}

// Carries out what AvCharPlaySequence noted in the view. AvCharAnimate calls it once a frame, so
// of several requests made between two frames only the last one reaches the model.
void StartSequence(AvCharView* v) {
    const u32 playFlags =
        v->m_animType < AV_ANIM_TYPES ? AvAnimTypeGet(v->m_animType).playFlags : 0;
    if ((v->m_viewFlags & AV_CHAR_SEQ_PLAY) && v->m_seqIndex >= 0 && v->m_model)
        AvModelExt().playSequenceIndex(v->m_model, u32(v->m_seqIndex),
                                       playFlags | ((v->m_flags & AV_FLAG_ANIMATED) ? 0 : 0x2));
    // Play flag 0x4 marks a type that runs once. The loop bit set here is what later lets
    // AvCharPlaySequence leave a running loop alone.
    if (v->m_viewFlags & AV_CHAR_SEQ_START) {
        if (playFlags & 0x4)
            v->m_animState &= ~AV_ANIM_LOOPS;
        else
            v->m_animState |= AV_ANIM_LOOPS;
        // Triggers of the previous sequence go first; an old end trigger would otherwise fire in
        // the middle of the new one.
        CancelIdle(v, AV_CTRIG_ANIM_END);
        CancelIdle(v, AV_CTRIG_FOOTSTEP);
        if (FootstepsWanted(v) && v->m_seqIndex >= 0 && v->m_model) {
            for (u32 foot = 0; foot < 2; ++foot) {
                float at = 0;
                // Event times are in sequence time, so the speed shortens the wait: an event at
                // 0.5 s played at speed 2 fires after 0.25 s.
                if (AvModelExt().sequenceEventTime(v->m_model, u32(v->m_seqIndex), kTagFoot[foot],
                                                   &at))
                    v->CreateTrigger(AV_CTRIG_FOOTSTEP, at / v->m_animSpeed, foot);
            }
        }
        // The type travels with the trigger and comes back as the argument of
        // AvCharAnimationEnded, even if another type is playing by then.
        v->CreateTrigger(AV_CTRIG_ANIM_END, v->m_seqLength / v->m_animSpeed, v->m_animType);
    }
    v->m_viewFlags &= ~(AV_CHAR_SEQ_PLAY | AV_CHAR_SEQ_START);
}

AgentPos GroundPos(AvCharView* v) {
    return {v->m_position[0], v->m_position[1], v->m_plane, nullptr};
}

// m_shadow records whether this view holds a shadow, so repeated calls release it once.
void ReleaseShadow(AvCharView* v) {
    if (v->m_shadow) {
        AvCharAnimOpsGet().shadowRelease(v->m_agent);
        v->m_shadow = 0;
    }
}

}  // namespace

// The caller has already decided that the type may play; no priority is compared here. The
// sequence starts on the next AvCharAnimate.
void AvCharPlayAnimation(AvCharView* v, u32 type, u32 key, i32 index, float duration) {
    ASSERT_MSG(type < AV_ANIM_TYPES, "animation type out of range");
    const AvAnimType& t = AvAnimTypeGet(type);
    const u32 old = v->m_animState;
    u32 state = old;
    // Must run while m_animType is still the old type: its setBits go, while its extraBits stay.
    // So type 41 leaves AV_ANIM_ATTACKING behind, the combat idles 3 and 7 keep it, and walking
    // type 17 clears it and sets AV_ANIM_MOVING.
    if (v->m_animType < AV_ANIM_TYPES)
        state &= ~AvAnimTypeGet(v->m_animType).setBits;
    if (!t.keeps)
        state &= ~AV_ANIM_ATTACKING;
    state |= t.setBits | t.extraBits;
    v->m_animState = state;
    // The sound is told only when the emote bit changes, so going from one emote type to another
    // does not start it again.
    if (v->m_player && ((old ^ state) & AV_ANIM_EMOTE))
        AvCharAnimOpsGet().emoteSound(v, (state & AV_ANIM_EMOTE) ? key : N);
    v->m_animType = type;
    AvCharPlaySequence(v, key, index, duration);
}

void AvCharPlaySequence(AvCharView* v, u32 key, i32 index, float duration) {
    v->m_viewFlags |= AV_CHAR_SEQ_START;
    // A looping sequence asked for again runs on without a jump, and just its end trigger is
    // renewed. Anything else is started from the beginning.
    if (index != v->m_seqIndex || !(v->m_animState & AV_ANIM_LOOPS))
        v->m_viewFlags |= AV_CHAR_SEQ_PLAY;
    // These values also serve an index of -1 or a view without a model: the animation then lasts
    // one second, its end trigger fires, and the follow-up of its type still runs.
    float length = 1.0f, speed = 1.0f;
    if (index >= 0 && v->m_model && u32(index) < AvModelExt().sequenceCount(v->m_model)) {
        length = AvModelExt().sequenceLength(v->m_model, u32(index));
        // Fits the sequence into the wanted time: 2 s of animation in 0.5 s plays at speed 4. A
        // duration of 0 gives infinity, which the check below turns into 1.
        if (duration != AV_ANIM_UNLIMITED)
            speed = length / duration;
    }
    // A speed that is no positive number would stop or reverse the clock of
    // the model: treated like one too fast.
    if (!(speed > 0.0f && speed <= AV_ANIM_SPEED_LIMIT)) {
        // The negated test lets NaN through to here as well.
        LogPrintfA(2, "Animation scale limit exceeded (agent %u, scale %g)", v->m_agent,
                   double(speed));
        speed = 1.0f;
    }
    // The length sets the time of the end trigger, so zero, negative, infinite and NaN lengths
    // become one second.
    if (!(length > 0.0f) || !std::isfinite(length))
        length = 1.0f;
    v->m_seqKey = key;
    v->m_seqIndex = index;
    v->m_seqLength = length;
    v->m_animSpeed = speed;
}

i32 AvCharLookupAnimation(AvCharView* v, u32 type, u32* key) {
    u32 index = 0;
    *key = N;
    // A transformed character uses the transform set first; a type missing there still comes from
    // the base set.
    if (v->m_transformSet &&
        AvCharAnimLookup(v->m_transformSet, v->m_weaponClass, type, key, &index))
        return i32(index);
    if (v->m_baseSet && AvCharAnimLookup(v->m_baseSet, v->m_weaponClass, type, key, &index))
        return i32(index);
    *key = N;
    return -1;
}

// A type without a sequence is played too: index -1 starts nothing on the model, but the type, its
// state bits and its end trigger take effect.
void AvCharPlayType(AvCharView* v, u32 type, float duration) {
    u32 key;
    const i32 index = AvCharLookupAnimation(v, type, &key);
    AvCharPlayAnimation(v, type, key, index, duration);
}

// Type 7 comes up in 5 of 8 cases and type 3 in the rest; both keep AV_ANIM_ATTACKING.
u32 AvCharCombatIdle() {
    return RandU32() % 8 < 5 ? 7 : 3;
}

// The tests run in order of precedence: death first, and with both idle state bits set kStateIdleB
// wins. The result can differ between calls, since the combat idles are drawn at random.
u32 AvCharIdleType(AvCharView* v) {
    const u32 state = v->m_copy.stateFlags;
    if (state & AV_CHAR_DEAD)
        return 61;
    if (state & kStateIdleB)
        return 0;
    if (state & kStateIdleA)
        return 1;
    if (v->m_viewFlags & AV_CHAR_COMBAT)
        return AvCharCombatIdle();
    // Outside combat such a character still takes a combat idle one time in four.
    if ((RecordFlags(v) & kRecordCombatIdle) && RandU32() % 4 == 0)
        return AvCharCombatIdle();
    return 2;
}

u32 AvCharMovementType(AvCharView* v) {
    const float vx = v->m_velocity[0], vy = v->m_velocity[1];
    const float speed2 = vx * vx + vy * vy;
    // Written so that a NaN speed counts as standing. The turn flags matter only without
    // horizontal speed.
    if (!(speed2 > 0.0f)) {
        if (v->m_flags & AV_FLAG_TURN_POSITIVE)
            return 31;
        if (v->m_flags & AV_FLAG_TURN_NEGATIVE)
            return 32;
        return AV_ANIM_NONE;
    }
    const float len = std::sqrt(speed2);
    const float ux = vx / len, uy = vy / len;
    const float fx = v->m_direction[0], fy = v->m_direction[1];
    const float dot = fx * ux + fy * uy;
    u32 sector;
    if (dot > kCos22) {
        sector = 0;
    } else if (dot < -kCos22) {
        sector = 4;
    } else {
        // The sign of the cross product picks the side. Facing (1, 0) and moving (0, 1) gives dot
        // 0, step 1 and cross 1, so sector 6; at 200 units/s outside combat that is row 2 and type
        // 25.
        const u32 step = dot > kCos67 ? 0 : dot > -kCos67 ? 1 : 2;
        sector = fx * uy - fy * ux >= 0.0f ? 7 - step : 1 + step;
    }
    u32 row;
    // State bit 0x8 overrides speed. The run row is for players alone: another character at 400
    // units/s stays in the walk rows.
    if (v->m_copy.stateFlags & 0x8)
        row = 0;
    else if (v->m_player && speed2 >= kRunSquared)
        row = 1;
    else if (speed2 >= kWalkSquared)
        row = (v->m_viewFlags & AV_CHAR_COMBAT) ? 3 : 2;
    else
        row = 4;
    return kMovement[row][sector];
}

// Death is tested before movement, so a body that still has velocity gets type 61.
u32 AvCharRestingAnimation(AvCharView* v) {
    if (v->m_copy.stateFlags & AV_CHAR_DEAD)
        return 61;
    const u32 m = AvCharMovementType(v);
    return m == AV_ANIM_NONE ? AvCharIdleType(v) : m;
}

void AvCharMovementStep(AvCharView* v) {
    // The movement type alone: the dead type 61 here would cut the death
    // animation 62 short (same priority); priorities keep a dead body from
    // walking.
    const u32 m = AvCharMovementType(v);
    const u32 wet = (v->m_viewFlags & AV_CHAR_IN_WATER) != 0;
    if (m == AV_ANIM_NONE) {
        // The bit is set by the movement and turning types 17 to 32, so the idle is chosen once on
        // stopping and not at each step.
        if (v->m_animState & AV_ANIM_MOVING) {
            // Restarts the fidget delay, which thus counts from the moment the player stopped.
            if (v->m_player)
                AvCharScheduleFidget(v);
            AvCharPlayType(v, AvCharIdleType(v), AV_ANIM_UNLIMITED);
        }
        if (wet)
            if (AvGhost* g = AvGhostFind(v->m_agent))
                AvGhostPlaySequence(g, kWaterStillKey);
        return;
    }
    // Movement types share priority 64, so they replace one another and the idles, while an attack
    // at 288 runs to its end. The type already playing is not restarted.
    if (m != v->m_animType && Priority(m) >= Priority(v->m_animType)) {
        AvCharPlayType(v, m, AV_ANIM_UNLIMITED);
        if (wet)
            if (AvGhost* g = AvGhostFind(v->m_agent))
                AvGhostPlaySequence(g, kWaterMoveKey);
    }
    // Reached only while moving or turning, since the standing case returned above.
    if ((v->m_viewFlags & AV_CHAR_OWN) && !AvIsSpectating())
        AvCharAnimOpsGet().exploredPoint(v->m_position[0], v->m_position[1]);
}

// Called with the type whose end trigger fired; the choice made here sets a new end trigger, which
// keeps idles and movement going.
void AvCharAnimationEnded(AvCharView* v, u32 type) {
    switch (type) {
    case 0:
    case 1:
    case 2:
        AvCharPlayType(v, type, AV_ANIM_UNLIMITED);
        break;
    case 3:
        AvCharPlayType(v,
                       (v->m_viewFlags & AV_CHAR_COMBAT) ? AvCharCombatIdle() : AvCharIdleType(v),
                       AV_ANIM_UNLIMITED);
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        // Types 4 to 7 lead back to the idles 0 to 3, so type 6 is followed by type 2.
        AvCharPlayType(v, type - 4, AV_ANIM_UNLIMITED);
        break;
    case 12:
    case 59:
        AvCharPlayType(v, AvCharIdleType(v), AV_ANIM_UNLIMITED);
        break;
    case 13:
    case 60:
        // The same sequence is repeated with its key and index, without a new lookup.
        AvCharPlayAnimation(v, type, v->m_seqKey, v->m_seqIndex, AV_ANIM_UNLIMITED);
        break;
    case 17: case 18: case 19: case 20:
    case 24: case 25: case 26: case 27: case 28: case 29: case 30:
        // Renews the sequence and its triggers, footsteps included, and leaves type and state bits
        // as they are.
        AvCharPlaySequence(v, v->m_seqKey, v->m_seqIndex, AV_ANIM_UNLIMITED);
        break;
    case 35: case 36: case 37: case 38: case 39: case 40:
        // Returns to whatever is playing now, which need not be the type that ended.
        if (v->m_animType < AV_ANIM_TYPES)
            AvCharPlayType(v, v->m_animType, AV_ANIM_UNLIMITED);
        break;
    case 41: case 42: case 43: case 44: case 45: case 46:
    case 47: case 48: case 49: case 50: case 51: case 52:
        // EnterCombat comes first, so the resting choice reads the view's flags as that call
        // leaves them.
        v->EnterCombat();
        AvCharPlayType(v, AvCharRestingAnimation(v), AV_ANIM_UNLIMITED);
        break;
    case 8: case 9: case 10: case 11: case 14: case 15: case 16: case 33: case 34: case 55:
        AvCharPlayType(v, AvCharRestingAnimation(v), AV_ANIM_UNLIMITED);
        break;
    case 56: {
        // The ended type itself (513) does not count as playing above 512.
        u32 key;
        if ((v->m_animType == type || Priority(v->m_animType) <= 512) &&
            AvCharLookupAnimation(v, 57, &key) >= 0)
            AvCharPlayType(v, 57, AV_ANIM_UNLIMITED);
        break;
    }
    case 57:
        AvCharPlayType(v, 57, AV_ANIM_UNLIMITED);
        break;
    case 58:
        AvCharPlayType(v, AvCharIdleType(v), AV_ANIM_UNLIMITED);
        break;
    case 62:
        // Unlinking each action before releasing it moves the head on, which ends the loop.
        while (IAgentView::ActionChar* a = v->m_actions.Head()) {
            ListLinkUnlink(&a->links[0]);
            v->ReleaseAction(a);
        }
        if (v->m_viewFlags & AV_CHAR_FOCUSED)
            AvWorld().broadcast(kEventDeathFaded, v->m_agent, 0);
        AvCharAnimOpsGet().shadowFadeOut(v->m_agent, 5.0f);
        break;
    // The dead type 61 falls here: nothing follows it, so the body keeps its pose.
    default:
        break;
    }
}

float AvCharFidgetDelay(AvCharView* v) {
    // The top 24 random bits fit a float exactly, so the result cannot round up to 1.
    const float r = float(RandU32() >> 8) * (1.0f / 16777216.0f);  // [0, 1)
    // Seconds: 5 to 20 for players, 60 to 400 for characters whose record allows idle variations,
    // 5 to 15 for the others.
    if (v->m_player)
        return 5.0f + 15.0f * r;
    if (RecordFlags(v) & kRecordFidgets)
        return 60.0f + 340.0f * r;
    return 5.0f + 10.0f * r;
}

// Cancelling first keeps a single fidget trigger per view. During a cinematic none is made, so the
// chain stops until this is called again.
void AvCharScheduleFidget(AvCharView* v) {
    if (IAgentView::CTrigger* t = v->FindTrigger(AV_CTRIG_FIDGET))
        v->CancelTrigger(t);
    if (!AvIsCinematic() && v->m_agent)
        v->CreateTrigger(AV_CTRIG_FIDGET, AvCharFidgetDelay(v));
}

// Fidgets only interrupt the plain idles 0, 1 and 2. In any other animation nothing plays, but the
// next fidget is still scheduled.
void AvCharFidget(AvCharView* v) {
    if (!AvIsCinematic()) {
        switch (v->m_animType) {
        case 1:
            AvCharPlayType(v, 5, AV_ANIM_UNLIMITED);
            break;
        case 0:
            AvCharPlayType(v, 4, AV_ANIM_UNLIMITED);
            break;
        case 2: {
            const u32 key = v->m_baseSet && (RecordFlags(v) & kRecordFidgets)
                                ? AvCharAnimRandomVariation(v->m_baseSet)
                                : N;
            // The key came from the base set, yet the model must have the sequence as well; a miss
            // is logged and the ordinary fidget 6 plays.
            const i32 index = key != N && v->m_model ? AvSeqPick(v->m_model, key, 1) : -1;
            if (key != N && index < 0)
                LogPrintfA(2, "AvChar: idle variation 0x%08x missing from the model", key);
            if (index >= 0) {
                // Set directly because the key is already chosen and a lookup of the type would
                // replace it. AvCharPlayAnimation is bypassed, so the set bits of type 12 are not
                // added.
                v->m_animType = 12;
                AvCharPlaySequence(v, key, index, AV_ANIM_UNLIMITED);
            } else {
                AvCharPlayType(v, 6, AV_ANIM_UNLIMITED);
            }
            break;
        }
        default:
            break;
        }
    }
    AvCharScheduleFidget(v);
}

// Water overrides the ground below, except on map 677. The results are multiples of 4 here, as the
// caller divides by 4 to get a sound row.
u32 AvCharFootstepGround(AvCharView* v) {
    if ((v->m_viewFlags & AV_CHAR_IN_WATER) && AvWorld().missionMapId() != 677)
        return (v->m_viewFlags & AV_CHAR_DEEP_WATER) ? 36 : 32;
    const AgentPos at = GroundPos(v);
    return AvWorld().groundType(&at);
}

void AvCharFootstep(AvCharView* v, u32 foot) {
    u32 g = AvCharFootstepGround(v);
    const u32 focused = (v->m_viewFlags & AV_CHAR_FOCUSED) != 0;
    // The effect is chosen from the ground type as reported, before an unknown 0 is replaced
    // further down, so unknown ground gets no effect.
    if (focused) {
        u32 file = 0;
        switch (g) {
        case 4: file = 9167; break;
        case 44: file = 51367; break;
        case 24: file = 74041; break;
        case 48: file = 153614; break;
        default: break;
        }
        char16_t name[FILE_NAME_CHARS];
        if (file && AvFileIdToName(file, name)) {
            IAgentView::PendingGhost* p = AvPendingGhostAlloc(v);
            p->mode = AV_PGHOST_POINT;
            // Leads the position by 0.06 s of movement: at 300 units/s the effect appears 18 units
            // ahead.
            for (u32 i = 0; i < 3; ++i)
                p->point[i] = v->m_position[i] + 0.06f * v->m_velocity[i];
            AvPendingGhostSubmit(p, name);
        }
    }
    // Unknown ground counts as 12 on a raised plane and as 4 on plane 0.
    if (g == 0)
        g = v->m_plane ? 12 : 4;
    const AvCharAnimOps& ops = AvCharAnimOpsGet();
    ops.footstepSound(v->m_model, foot, v->m_copy.primary, g / 4, v->m_position, focused);
    ops.armourSound(v, v->m_position);
    AvPoint3 at = {v->m_position[0], v->m_position[1], v->m_position[2]};
    // Without an attach point the print goes to the view's own position, whatever the failed call
    // left in the variable.
    if (!(v->m_model && (v->m_flags & AV_FLAG_ANIMATED) &&
          AvGetAttachPoint(v->m_model, kFootKeys[foot & 1], &at)))
        at = {v->m_position[0], v->m_position[1], v->m_position[2]};
    // Kinds 0 and 1 are the two feet of the body variant, 2 and 3 those of other bodies.
    const u32 kind = (v->m_viewFlags & AV_CHAR_BODY_VARIANT) ? foot : (foot ? 3 : 2);
    const float point[3] = {at.x, at.y, at.z};
    ops.footprint(GroundPos(v), point, v->m_direction, v->m_scale, kind);
}

void AvCharStartPose(AvCharView* v, u32 pose) {
    v->m_viewFlags |= AV_CHAR_SPECIAL_POSE;
    // A pose outside 1 to 5, a missing model or a missing sequence falls back to the ordinary
    // sequence of type 16.
    if (pose >= 1 && pose <= 5 && v->m_model) {
        const i32 index = AvSeqPick(v->m_model, kPoseKeys[pose], 1);
        if (index >= 0) {
            AvCharPlayAnimation(v, 16, kPoseKeys[pose], index, AV_ANIM_UNLIMITED);
            return;
        }
    }
    AvCharPlayType(v, 16, AV_ANIM_UNLIMITED);
}

// Does nothing while the pose flag is set, so the caller has to clear it beforehand. The end of
// type 16 then leads to the resting animation.
void AvCharEndPose(AvCharView* v) {
    if (!(v->m_viewFlags & AV_CHAR_SPECIAL_POSE))
        AvCharPlayType(v, 16, AV_ANIM_UNLIMITED);
}

i32 AvCharViewPlayScripted(AvCharView* v, u32 key, u32 variant, u32 looped) {
    // Only the types 61 and 62 lie above 768, so a new script replaces a running one but not a
    // death.
    if (Priority(v->m_animType) > 768)
        return 768;
    const i32 index = v->m_model ? AvSeqPick(v->m_model, key, variant) : -1;
    if (index < 0)
        return -1;
    // Type 60 repeats itself in AvCharAnimationEnded until AvCharViewEndScripted; type 59 plays
    // once and leads to an idle, so it needs no call to end it.
    AvCharPlayAnimation(v, looped ? 60 : 59, key, index, AV_ANIM_UNLIMITED);
    return index;
}

void AvCharViewEndScripted(AvCharView* v) {
    if (v->m_animType == 60)
        AvCharPlayType(v, AvCharRestingAnimation(v), AV_ANIM_UNLIMITED);
}

void AvCharViewOverlayStart(AvCharView* v, u32 key, u32 looped) {
    if (v->m_model)
        AvCharAnimOpsGet().overlayStart(v->m_model, key, 1.0f, looped ? 12 : 4);
}

void AvCharViewOverlayStop(AvCharView* v, u32 key) {
    if (v->m_model)
        AvCharAnimOpsGet().overlayStop(v->m_model, key);
}

void AvCharViewOverlaySetWeight(AvCharView* v, u32 key, float weight) {
    if (v->m_model)
        AvCharAnimOpsGet().overlaySetWeight(v->m_model, key, weight);
}

// One voice at a time: while the old one sounds, the new one is dropped, not queued.
void AvCharViewPlayVoice(AvCharView* v, const char16_t* name, u32 flags) {
    const AvCharAnimOps& ops = AvCharAnimOpsGet();
    if (v->m_voice) {
        if (ops.soundActive(v->m_voice))
            return;
        HandleClose(v->m_voice);
        v->m_voice = nullptr;
    }
    flags &= ~0x40u;
    if (v->m_player)
        flags |= 0x2000;
    v->m_voice = ops.voicePlay(name, flags, v->m_position);
    // The lip sound gets its own duplicate, because both handles are closed separately.
    if (v->m_voice && (flags & 0x10000))
        AvCharViewSetLipSound(v, HandleDup(v->m_voice));
}

void AvCharViewStopLipSound(AvCharView* v) {
    if (!v->m_lipSound)
        return;
    AvCharAnimOpsGet().soundStop(v->m_lipSound);
    HandleClose(v->m_lipSound);
    v->m_lipSound = nullptr;
    AvCharViewOverlayStop(v, AV_LIP_SEQUENCE);
}

void AvCharViewSetLipSound(AvCharView* v, HandleRecord* sound) {
    // Stopping first closes the previous handle, which would be lost once overwritten.
    AvCharViewStopLipSound(v);
    v->m_lipSound = sound;
    if (sound)
        AvCharViewOverlayStart(v, AV_LIP_SEQUENCE, 0);
}

void AvCharMouthStep(AvCharView* v) {
    if (!v->m_lipSound)
        return;
    const AvCharAnimOps& ops = AvCharAnimOpsGet();
    // A sound that ended by itself needs no stop, just its handle closed and the mouth overlay
    // removed.
    if (!ops.soundActive(v->m_lipSound)) {
        HandleClose(v->m_lipSound);
        v->m_lipSound = nullptr;
        AvCharViewOverlayStop(v, AV_LIP_SEQUENCE);
        return;
    }
    // The loudness drives how far the overlay shows, limited to full weight; a level of 0.4 gives
    // weight 0.4.
    AvCharViewOverlaySetWeight(v, AV_LIP_SEQUENCE, std::fmin(1.0f, ops.soundLevel(v->m_lipSound)));
}

// Returns 1 when the character's models were added to the list, and 0 when it has no model or is
// skipped.
u32 AvCharAnimate(AvCharView* v, u32 skip, float elapsed, TArray<HGrModel>* list) {
    v->UpdateFade();
    // A speed of 0 counts as natural speed, so the model's clock does not stand still.
    const float speed = v->m_animSpeed != 0.0f ? v->m_animSpeed : 1.0f;
    float advance = elapsed * speed;
    // One long frame at a high speed passes the limit: the model takes what
    // lies below it.
    if (!(advance >= 0.0f && advance < AV_ANIM_ADVANCE_LIMIT)) {
        LogPrintfA(2, "scale=%g elapsed=%g", double(speed), double(elapsed));
        advance =
            advance >= AV_ANIM_ADVANCE_LIMIT ? std::nextafter(AV_ANIM_ADVANCE_LIMIT, 0.0f) : 0.0f;
    }
    // Comes before the model test, so a view without a model still gets its end triggers and its
    // follow-up animations.
    if (v->m_viewFlags & (AV_CHAR_SEQ_PLAY | AV_CHAR_SEQ_START))
        StartSequence(v);
    if (!v->m_model) {
        ReleaseShadow(v);
        return 0;
    }
    if (skip) {
        ReleaseShadow(v);
        // A skipped character still advances, so it is in step when shown again; the models
        // gathered for drawing are not wanted, and their handles are closed here.
        TArray<HGrModel> none;
        AvModel().update(v->m_model, &none, advance, 0);
        for (HGrModel m : none)
            HandleCloseSafe(m);
        return 0;
    }
    const AvCharAnimOps& ops = AvCharAnimOpsGet();
    const u32 wanted = AvShadowGetMode() != 0 &&
                       AvDistanceFromEye(v->m_position) < AV_SHADOW_DISTANCE &&
                       !(v->m_copy.stateFlags & 0x1000);
    // Stored as 0 or 1: narrowing the u32 result itself to u8 would turn a value like 256 into 0.
    if (wanted && !v->m_shadow)
        v->m_shadow = u8(ops.shadowCreate(v->m_agent, AvGetFocusAgent() == v->m_agent) != 0);
    else if (!wanted)
        ReleaseShadow(v);
    // When the shadow has already advanced the model, the update passes 0 so that time does not
    // run twice in one frame.
    if (v->m_shadow && ops.shadowUpdate(v->m_agent, advance))
        AvModel().update(v->m_model, list, 0.0f, 0);
    else
        AvModel().update(v->m_model, list, advance, 0);
    // Runs on the first drawn frame. Until then StartSequence adds play flag 0x2, and footprints
    // use the view's position instead of the foot's.
    if (!(v->m_flags & AV_FLAG_ANIMATED)) {
        v->m_flags |= AV_FLAG_ANIMATED;
        AvCharPlay(v, AvCharHook::TeamColour);
    }
    AvBarDraw(v, list);
    return 1;
}

// Takes over the caller's reference and gives back the one held before; null just drops the old
// set.
void AvCharSetBaseSet(AvCharView* v, AvCharAnim* set) {
    AvCharAnimRelease(v->m_baseSet);
    v->m_baseSet = set;
}

// Pointers are cleared as they are released, so a second call finds nothing left. The voice handle
// is only closed, while the lip sound is stopped as well.
void AvCharReleasePlayback(AvCharView* v) {
    ReleaseShadow(v);
    AvCharViewStopLipSound(v);
    if (v->m_voice) {
        HandleClose(v->m_voice);
        v->m_voice = nullptr;
    }
    AvCharAnimRelease(v->m_transformSet);
    v->m_transformSet = nullptr;
    AvCharAnimRelease(v->m_baseSet);
    v->m_baseSet = nullptr;
    AvCharDropGhosts(v);
}

void AvCharPresent(AvCharView* v, AvCharPlayCall* call) {
    if (v->m_agent == 0)
        return;
    // The model and combat steps get the call first, and a nonzero result means that they have
    // dealt with it.
    if (AvCharModelPresent(v, call) || AvCharCombatPresent(v, call))
        return;
    const u32* w = call->words;
    switch (call->hook) {
    case AvCharHook::Construct:
        AvCharScheduleFidget(v);
        break;
    case AvCharHook::RestIdle:
    case AvCharHook::CombatIdle:
        // A word that is no animation type, such as AV_ANIM_NONE, becomes the plain idle 2, since
        // AvCharPlayAnimation asserts on the range.
        AvCharPlayType(v, w[0] < AV_ANIM_TYPES ? w[0] : 2, AV_ANIM_UNLIMITED);
        break;
    case AvCharHook::AnimationFinished:
        AvCharAnimationEnded(v, w[0]);
        break;
    case AvCharHook::Fidget:
        AvCharFidget(v);
        break;
    case AvCharHook::Footstep:
        AvCharFootstep(v, w[0]);
        break;
    case AvCharHook::Movement:
        AvCharMovementStep(v);
        break;
    case AvCharHook::Mouth:
        AvCharMouthStep(v);
        break;
    case AvCharHook::SpecialPose:
        AvCharStartPose(v, w[0]);
        break;
    case AvCharHook::NameColour:
        if (v->m_overheadBar)
            AvBarSetColour(v->m_overheadBar, AvCharNameColour(v, 0));
        break;
    case AvCharHook::TeamColour:
        AvCharRefreshTeamColour(v);
        break;
    default:
        break;
    }
}
