// Combat, hit and state animation of the character views.
#include "Engine/AgentView/AvCharCombat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvCharModel.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvSeq.h"
#include "Text/ConstTables.h"

namespace {

// Marks an event time as absent. Infinity stays infinite when AttackTiming scales or shifts it, so
// a final isfinite test is enough to skip the trigger.
constexpr float kUnlimited = std::numeric_limits<float>::infinity();
constexpr u32 kTagHit = 1;
constexpr u32 kTagRelease = 19;
constexpr u32 kTagStrike = 21;
constexpr u32 kEffectNone = 2077;
constexpr u32 kEmoteKey = 0x43394f1d;
constexpr u32 kEmoteFallbackKey = 0x31939cbb;
constexpr u32 kHandPoint = 0xaff10225;
constexpr u32 kHandPointFallback = 1595533979;
constexpr u32 kSkillEndFile = 22223;
constexpr u32 kEventLoss = 0x1000000b;
constexpr u32 kEventHidden = 0x1000001f;
constexpr u32 kEventResurrected = 0x1000008b;
// Bits 16 to 30 of the state flags. They include the seven-bit field at bit 24 that AvCharAttack
// reads to choose its streak.
constexpr u32 kStanceBits = 0x7fff0000u;
constexpr u32 kDown = 0x10;  // animation state: knocked down

// Entries 1 and 2 serve AvCharReactionSequence and entries 3 to 7 serve the SequenceEffect hook.
// Entry 0 is zero, which ShowOneShot ignores.
constexpr u32 kTableA[8] = {0, 352171, 352174, 143808, 143811, 151825, 157995, 345363};
constexpr u32 kTableB[13] = {0,      344776, 344787, 344798, 344801, 344804, 344807,
                             344810, 344813, 344816, 344819, 344822, 344825};
constexpr u32 kImpactFiles[3] = {9172, 284021, 80843};

// Clears the output before checking the id, so a caller that gets 0 back still holds a zeroed
// record.
u32 DefaultSkill(u32 id, AvSkillInfo* out) {
    *out = {};
    if (id >= CONST_SKILL_COUNT)
        return 0;
    const ConstSkillRecord* r = ConstSkillGet(id);
    out->type = r->type;
    out->flags = r->flags;
    out->streak = r->class3;
    out->activation = r->activation;
    out->animation[0] = r->animationA;
    out->animation[1] = r->animationB;
    out->effect = r->effects[0];
    // effects[0] is shown when the skill starts; the following five are only loaded ahead of use.
    for (u32 i = 0; i < 5; ++i)
        out->preload[i] = r->effects[i + 1];
    return 1;
}

const AvCharCombatOps kCombatDefaults = {
    DefaultSkill,
    [](AvCharView*, u32, const u32*, const float*) {},
};
// Never null: AvCharCombatInstall puts the defaults back when it is given null, so callers use it
// without a check.
const AvCharCombatOps* s_combatOps = &kCombatDefaults;

// Passes up to four words to the sound hook. Missing words are zero, extra ones are dropped, and
// the position defaults to that of the character.
void Sound(AvCharView* v, u32 what, std::initializer_list<u32> words, const float* at = nullptr) {
    u32 w[4] = {};
    u32 i = 0;
    for (u32 x : words)
        if (i < 4)
            w[i++] = x;
    s_combatOps->sound(v, what, w, at ? at : v->m_position);
}

// Copies the bits instead of converting the value, because triggers and play calls carry floats
// inside u32 words. AsWord is the inverse.
float AsFloat(u32 w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

u32 AsWord(float f) {
    u32 w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// A type outside the table gets priority 0, so it does not block a knock-down or an explicit
// sequence.
u32 Priority(u32 type) {
    return type < AV_ANIM_TYPES ? AvAnimTypeGet(type).priority : 0;
}

u32 Transformed(AvCharView* v) {
    return v->m_look && v->m_look->transform ? 1 : 0;
}

// The transform set hides the base set while it exists. A sequence index is only meaningful for
// the set it came from, which is why delayed plays also remember the transform state.
AvCharAnim* SetOf(AvCharView* v) {
    return v->m_transformSet ? v->m_transformSet : v->m_baseSet;
}

// Returns 0 without touching time when the index is negative or there is no model, so callers must
// test the result or preset their own default.
u32 EventTime(AvCharView* v, i32 index, u32 tag, float* time) {
    return index >= 0 && v->m_model && AvModelExt().sequenceEventTime(v->m_model, u32(index), tag, time);
}

// The result is always positive and finite, with one second standing in for a missing or unusable
// length. Callers can therefore divide by it and scale it.
float Length(AvCharView* v, i32 index) {
    if (!v->m_model)
        return 1.0f;
    const float l = AvSeqLength(v->m_model, index);
    return l > 0.0f && std::isfinite(l) ? l : 1.0f;
}

u32 Visible(AvCharView* v) {
    return v->m_opacity != 0;
}

// The streak trails the character's model: the composite's hand items are
// parts of it.
HModel StreakModel(AvCharView* v) {
    // Returns a duplicated handle or null; the caller has to close it, as RunStreak does.
    return v->m_model ? HandleDup(v->m_model) : nullptr;
}

void RunStreak(AvCharView* v, u32 kind, float seconds) {
    // Kind 0 means no streak. The negated comparison also rejects a NaN duration, which a plain
    // seconds <= 0 test would let through.
    if (!kind || kind >= AV_STREAK_KINDS || !Visible(v) || !(seconds > 0.0f))
        return;
    if (HModel m = StreakModel(v)) {
        AvWorld().streakStart(m, kind, seconds);
        HandleClose(m);
    }
}

void ShowOneShot(AvCharView* v, u32 file) {
    if (file)
        AvCharRequestGhostById(v, file, v->m_agent);
}

void ShowEffectId(AvCharView* v, u32 effect) {
    // Valid effect ids run from 1 to 2076; 0 and kEffectNone upwards show nothing.
    if (effect >= 1 && effect < kEffectNone)
        ShowOneShot(v, AvCharEffectFile(effect));
}

void ShowAtPoint(AvCharView* v, u32 file, const float point[3], u32 focused) {
    char16_t name[FILE_NAME_CHARS];
    // The name is resolved before the pending ghost is allocated, so a failed lookup leaves no
    // unsubmitted request behind.
    if (!AvFileIdToName(file, name))
        return;
    IAgentView::PendingGhost* p = AvPendingGhostAlloc(v);
    p->mode = AV_PGHOST_POINT;
    for (u32 i = 0; i < 3; ++i)
        p->point[i] = point[i];
    if (focused)
        p->createFlags = 0x8;
    AvPendingGhostSubmit(p, name);
}

void Preload(const AvSkillInfo& s) {
    for (u32 e : s.preload) {
        if (e == 0 || e >= kEffectNone)
            continue;
        char16_t name[FILE_NAME_CHARS];
        if (const u32 file = AvCharEffectFile(e); file && AvFileIdToName(file, name))
            AvModel().preload(name);
    }
}

u32 RecordFlags(AvCharView* v) {
    return AvCharRecordFlagsOf(v->m_character);
}

// Effects shown for every skill that starts (types 21 and 25).
void SkillEffects(AvCharView* v, const AvSkillInfo& s) {
    Preload(s);
    // For type 27 the extra effect depends on the activation time: 1587 below 1.5 seconds, 1588
    // from 1.5 seconds on. Characters that are not players need one of the record flags in 0x30.
    if (s.type == 27 && (v->m_player || (RecordFlags(v) & 0x30)))
        ShowEffectId(v, s.activation < 1.5f ? 1587 : 1588);
    ShowEffectId(v, s.effect);
}

u32 Skill(AvCharView* v, u32 id, AvSkillInfo* out) {
    if (s_combatOps->skill(id, out))
        return 1;
    LogPrintfA(2, "AvChar: agent %u uses unknown skill %u", v->m_agent, id);
    return 0;
}

// The first explicit base key the set has: its sequence.
u32 ExplicitSequence(AvCharView* v, const AvSkillInfo& s, u32* key, i32* index) {
    AvCharAnim* set = SetOf(v);
    if (!set)
        return 0;
    // Tries the two base keys in order and skips zero keys. On failure key and index stay
    // unwritten, so callers must fill them through AvCharLookupAnimation.
    for (u32 base : s.animation) {
        u32 i;
        if (base && AvCharAnimFindBase(set, v->m_weaponClass, base, &i)) {
            *index = i32(i);
            *key = base;
            return 1;
        }
    }
    return 0;
}

u32 ProjectileWord(u32 type, u32 transformed, u32 streak, i32 index) {
    // Packs type into bits 24 to 31, the transform state into bit 23, the streak into bits 16 to
    // 22 and the index into the low 16. Type 45, not transformed, streak 1, index 7 gives
    // 0x2d010007. FollowThrough unpacks it.
    return ((type * 256 + transformed * 128 + (streak & 0x7f)) << 16) | (u32(index) & 0xffff);
}

// Variant n of the key's group (0: random); -1 without the group.
i32 PickVariant(AvCharView* v, u32 key, u32 variant) {
    AvCharAnim* set = SetOf(v);
    if (!set)
        return -1;
    const i32 g = AvCharAnimFindGroup(set, key);
    if (g < 0)
        return -1;
    const AvAnimGroup& group = set->groups[u32(g)];
    // An empty group must leave here, because the count is the divisor of the modulo below.
    if (group.count == 0)
        return -1;
    // Explicit variants count from 1 and wrap around: variant 5 in a group of 3 gives (5 - 1) % 3
    // = 1, the second sequence.
    const u32 n = variant == 0 ? RandU32() % group.count : (variant - 1) % group.count;
    return i32(group.first + n);
}

// Plays a random variant of the key under the given type. Without a matching group it returns 0
// and leaves the current animation running.
u32 PlayKeyAs(AvCharView* v, u32 type, u32 key) {
    const i32 index = PickVariant(v, key, 0);
    if (index < 0)
        return 0;
    AvCharPlayAnimation(v, type, key, index, AV_ANIM_UNLIMITED);
    return 1;
}

void PlayResting(AvCharView* v) {
    AvCharPlayType(v, AvCharRestingAnimation(v), AV_ANIM_UNLIMITED);
}

u32 ReactionKey(u32 profession, u32 variant) {
    // Professions outside 1 to 10 share one key, so entry 0 of both tables is never read.
    if (profession < 1 || profession > 10)
        return 0x3730e023;
    static constexpr u32 kVariant[11] = {0,          0x3730e013, 0x3730e013, 0x4ef90442,
                                         0x352ab742, 0x4fa342d5, 0x51a96bb6, 0x3730e015,
                                         0x3730e015, 0xd18c4b39, 0xd559e6f2};
    static constexpr u32 kPlain[11] = {0,          0x3730e023, 0x3730e013, 0x51a96ba6,
                                       0x3730e013, 0x352ab742, 0x3730e013, 0x352ab742,
                                       0x3730e015, 0xd18c4b3a, 0xd559e6f2};
    return variant ? kVariant[profession] : kPlain[profession];
}

AgentId OwnAgent() {
    return AvCharClient().playerAgent(AvScene().playerNumber());
}

}  // namespace

void AvCharCombatInstall(const AvCharCombatOps* ops) {
    // Only the pointer is kept, so the table has to outlive its use here. Null restores the
    // defaults.
    s_combatOps = ops ? ops : &kCombatDefaults;
}

const AvCharCombatOps& AvCharCombatOpsGet() {
    return *s_combatOps;
}

// Attacks.

void AttackTiming(AvCharView* v, u32 type, u32 key, i32 index, u32 special, float duration,
                  u32 streak, u32 projectile, float* outLength, float* outHit,
                  u32* outProjectile) {
    // Hit time assumed when the sequence has no hit event. It is above zero because the hit time
    // is the divisor when the sequence is stretched.
    float h = 0.001f;
    float t = 0.0f;
    if (EventTime(v, index, kTagHit, &t))
        h = t;
    const u32 mainType = v->m_look ? v->m_look->mainType : AV_ITEM_TYPE_NONE;
    float r = kUnlimited;
    // Only these two item types overwrite the caller's projectile value; for others the value the
    // caller put there stands. Type 5 also looks for a release event.
    if (mainType == 5 || mainType == 28) {
        *outProjectile = projectile;
        if (mainType == 5 && EventTime(v, index, kTagRelease, &t))
            r = t;
    }
    // The hit falls at t6, which is 50 percent of the duration, or 40 percent for a special
    // attack. The swing comes 0.1 seconds earlier and the melee trigger 0.05 earlier. A normal
    // attack of 2 seconds gives 0.9, 0.95 and 1.0.
    const float m = (special ? 0.4f : 0.5f) * duration - 0.1f;
    const float t8 = m + 0.05f;
    const float t6 = m + 0.1f;
    float s = kUnlimited;
    if (EventTime(v, index, kTagStrike, &t))
        s = t;
    else if (special)
        s = 0.3f * duration + t6;
    float length;
    // The sequence's own hit event is at most 0.05 seconds early, or is late, so the sequence
    // starts now and is scaled to put the event on t6. With t6 = 0.8 and an event at 1.0, f is 0.8
    // and a 2 second sequence plays in 1.6. The other event times scale with it.
    if (t6 <= h + 0.05f) {
        const float f = t6 / h;
        length = Length(v, index) * f;
        r *= f;
        s *= f;
        AvCharPlayAnimation(v, type, key, index, length);
        RunStreak(v, streak, t6);
    } else {
        // The hit event would come too early, so type 35 fills the gap and the sequence starts
        // later at its own speed. With t6 = 1.0 and an event at 0.4 the start is delayed by 0.6
        // seconds, and the other events shift by the same amount.
        const float d = t6 - h;
        r += d;
        s += d;
        AvCharPlayType(v, 35, AV_ANIM_UNLIMITED);
        // Carries everything FollowThrough needs to start the sequence: the key as one word, and
        // type, transform state, streak and index packed in the other.
        v->CreateTrigger(AV_CTRIG_FOLLOW, d, key, ProjectileWord(type, Transformed(v), streak, index));
        length = duration;
    }
    v->CreateTrigger(AV_CTRIG_SWING, m);
    v->CreateTrigger(AV_CTRIG_MELEE, t8);
    v->CreateTrigger(AV_CTRIG_HIT, t6);
    // An infinite time means the sequence has no such event, so no trigger is made.
    if (std::isfinite(r))
        v->CreateTrigger(AV_CTRIG_LINK0, r);
    if (std::isfinite(s)) {
        // The second swing leads the strike by 0.05 seconds, clamped so that an early strike does
        // not ask for a negative delay.
        v->CreateTrigger(AV_CTRIG_SWING, std::max(s - 0.05f, 0.0f));
        v->CreateTrigger(AV_CTRIG_STRIKE, s);
    }
    *outLength = length;
    *outHit = t6;
}

static void FollowThrough(AvCharView* v, u32 key, u32 word) {
    const u32 high = word >> 16;
    const u32 type = high >> 8;
    const u32 transformed = (high >> 7) & 1;
    const u32 streak = high & 0x7f;
    // The cast through i16 restores the sign, so a packed index of -1 comes back as -1 and not as
    // 65535. Without a key the index is not used at all.
    const i32 index = key == 0 ? -1 : i32(i16(word & 0xffff));
    if (type >= AV_ANIM_TYPES)
        return;
    // The stored index is reused only if the transform state is the same as when it was packed.
    // Otherwise the type is looked up afresh in the current set.
    if (transformed == Transformed(v))
        AvCharPlayAnimation(v, type, key, index, AV_ANIM_UNLIMITED);
    else
        AvCharPlayType(v, type, AV_ANIM_UNLIMITED);
    // The streak lasts for the time left until the pending hit trigger. If that trigger is gone
    // there is no streak, and RunStreak drops a remainder that is not positive.
    if (streak && Visible(v))
        if (IAgentView::CTrigger* hit = v->FindTrigger(AV_CTRIG_HIT))
            RunStreak(v, streak, float(double(hit->Due()) - AvTriggerClock()));
}

void AvCharAttack(AvCharView* v, u32 argument2, u32 argument3, u32 special) {
    // Both factors must be positive and their product finite. The negated comparisons catch NaN
    // too. On failure nothing is played and no triggers are created.
    if (!(v->m_attackDuration > 0.0f) || !(v->m_attackFactor > 0.0f) ||
        !std::isfinite(v->m_attackDuration * v->m_attackFactor)) {
        LogPrintfA(2, "AvChar: attack of agent %u without a duration (%g x %g)", v->m_agent,
                   double(v->m_attackDuration), double(v->m_attackFactor));
        return;
    }
    // Order matters: special wins over argument3, and type 44 is used only for a plain attack that
    // begins while an attack state is still active.
    const u32 type = special ? 42 : argument3 ? 43 : (v->m_animState & AV_ANIM_ATTACKING) ? 44 : 41;
    // A special attack lasts 25 percent longer, but its hit is at 40 percent instead of 50, so
    // both land at the same moment. With a base of 1.5 seconds that is 0.4 * 1.875 = 0.75 and 0.5
    // * 1.5 = 0.75.
    const float duration = v->m_attackDuration * v->m_attackFactor * (special ? 1.25f : 1.0f);
    u32 projectile = 2, streak = 1;
    const u32 mainType = v->m_look ? v->m_look->mainType : AV_ITEM_TYPE_NONE;
    if (((v->m_copy.stateFlags >> 24) & 0x7f) == 2) {
        switch (mainType) {
        // Also replaces argument2, because AttackTiming leaves the caller's value alone for this
        // item type and that value ends up in m_projectileEffect.
        case 36: projectile = 10; streak = 10; argument2 = 10; break;
        case 27: streak = 10; break;
        case 35: streak = 9; break;
        case 15: streak = 11; break;
        default: break;
        }
    }
    u32 key;
    const i32 index = AvCharLookupAnimation(v, type, &key);
    float length, hit;
    u32 out = argument2;
    AttackTiming(v, type, key, index, special, duration, streak, projectile, &length, &hit, &out);
    // Kept until AvCharLaunchProjectile, which uses it as the streak kind of the projectile. Only
    // the low eight bits survive.
    v->m_projectileEffect = u8(out);
}

// Returns the hit time in times[0] and the skill's activation time in times[1], both zero for an
// unknown skill. Only type 14 skills play an attack here; others show their effects and report the
// activation time for both.
void AvCharAttackSkill(AvCharView* v, AgentId target, u32 skill, u32 argument2, u32 special,
                       float times[2]) {
    AvSkillInfo s;
    if (!Skill(v, skill, &s)) {
        times[0] = times[1] = 0.0f;
        return;
    }
    SkillEffects(v, s);
    float hitTime = s.activation;
    if (s.type == 14) {
        ShowEffectId(v, 620);
        u32 key;
        i32 index;
        // The skill's own sequence is preferred and the ordinary attack sequence is the fallback.
        // Either way it is played as type 45, which lets SkillEnded recognise it.
        if (!ExplicitSequence(v, s, &key, &index))
            index = AvCharLookupAnimation(v, special ? 42 : 41, &key);
        // An activation time above zero replaces the weapon's attack duration; the attack factor
        // and the special bonus apply to both.
        const float base = s.activation > 0.0f ? s.activation : v->m_attackDuration;
        const float duration = base * v->m_attackFactor * (special ? 1.25f : 1.0f);
        if (duration > 0.0f && std::isfinite(duration)) {
            float length;
            u32 out = argument2;
            AttackTiming(v, 45, key, index, special, duration, s.streak, 2, &length, &hitTime,
                         &out);
            v->m_projectileEffect = u8(out);
            if (AvCharView* t = AvCharViewOf(target); t && target)
                t->EnterCombat();
        } else {
            LogPrintfA(2, "AvChar: attack skill %u of agent %u without a duration", skill,
                       v->m_agent);
        }
    }
    times[0] = hitTime;
    times[1] = s.activation;
}

// times[0] is input as well as output: a positive value overrides the skill's activation time. The
// time finally used is written back to both entries.
void AvCharSkillActivation(AvCharView* v, AgentId target, u32 skill, float times[2]) {
    AvSkillInfo s;
    if (!Skill(v, skill, &s)) {
        times[0] = times[1] = 0.0f;
        return;
    }
    SkillEffects(v, s);
    float r = times[0] > 0.0f ? times[0] : s.activation;
    // Negative, NaN and infinite times become 0, which then takes the instant path below.
    if (!(r >= 0.0f) || !std::isfinite(r))
        r = 0.0f;
    times[0] = times[1] = r;
    // Under 0.1 seconds there is no room for an animation, so only the hit trigger is created.
    if (r < 0.1f) {
        v->CreateTrigger(AV_CTRIG_HIT, r);
        return;
    }
    const u32 other = target != 0 && target != v->m_agent;
    u32 prepare, cast;
    if (s.flags & 0x100) {
        prepare = s.type == 22 ? 38 : 39;
        cast = s.type == 22 ? 46 : 47;
    } else {
        prepare = other ? 37 : 36;
        // The cast type follows the length of the cast: over 1.5 seconds, over 0.667 seconds, or
        // shorter. A one second cast on oneself uses type 50, on another agent type 51.
        cast = r > 1.5f ? (other ? 49 : 48) : r > 0.667f ? (other ? 51 : 50) : 52;
    }
    u32 key;
    i32 index;
    if (!ExplicitSequence(v, s, &key, &index))
        index = AvCharLookupAnimation(v, cast, &key);
    float t = 0.0f;
    if (!EventTime(v, index, kTagHit, &t))
        t = 0.0f;
    // A long cast holds the prepare pose and starts the cast sequence so that its hit event lands
    // on r: with r = 2.0 and an event at 0.5 it starts after 1.5 seconds. Without a hit event t is
    // 0 and the sequence starts at r itself.
    if (r - t > 0.1f) {
        AvCharPlayType(v, prepare, AV_ANIM_UNLIMITED);
        // The word holds the transform state in bit 24, the cast type in bits 16 to 23 and the
        // index in the low 16 bits. CastPrepared reads the same layout, so both must change
        // together.
        v->CreateTrigger(AV_CTRIG_CAST, r - t, key,
                         ((Transformed(v) * 256 + cast) << 16) | (u32(index) & 0xffff));
    } else {
        // Scales the sequence so that its hit event falls on r. With r = 1.0, an event at 1.25 and
        // a length of 2.0 it plays in 1.6 seconds.
        AvCharPlayAnimation(v, cast, key, index, t > 0.0f ? Length(v, index) * r / t : r);
    }
    v->CreateTrigger(AV_CTRIG_HIT, r);
}

static void CastPrepared(AvCharView* v, u32 key, u32 word) {
    const u32 cast = (word >> 16) & 0xff;
    const u32 transformed = (word >> 24) & 1;
    if (cast >= AV_ANIM_TYPES)
        return;
    // As in FollowThrough, the stored index is used only while the transform state still matches;
    // otherwise the cast type is looked up again.
    if (transformed == Transformed(v))
        AvCharPlayAnimation(v, cast, key, i32(i16(word & 0xffff)), AV_ANIM_UNLIMITED);
    else
        AvCharPlayType(v, cast, AV_ANIM_UNLIMITED);
}

void AvCharLaunchProjectile(AvCharView* v, u32 projectile, float seconds, u32 effect,
                            const float target[3]) {
    // Starts from the character's position, which the attach point lookup below is then given to
    // refine.
    AvPoint3 start = {v->m_position[0], v->m_position[1], v->m_position[2]};
    AvCharAnim* set = SetOf(v);
    v->GetAttachPoint(set && AvCharAnimHasAttachPoint(set, kHandPoint) ? kHandPoint
                                                                      : kHandPointFallback,
                      &start);
    const AvGroundPos here = {start.x, start.y, v->m_plane, nullptr};
    const float ground = AvWorld().altitudeAt(&here, 5.0f);
    // A hand at -5 over ground at -10 is below the surface, so the projectile starts at -11, one
    // unit above it.
    if (ground < start.z)  // z grows downward: the ground lies above the hand
        start.z = ground - 1.0f;
    // Comes before the file lookup, so the attack link goes away even when no projectile can be
    // launched.
    RemoveLink(v, AV_LINK_ATTACK, 0);
    char16_t name[FILE_NAME_CHARS] = {};
    u32 file = 0;
    AvItemRecord item = {};
    // With item type 36 and effect 143 the projectile is the model of the held item itself. If its
    // record cannot be read, the effect's file is used.
    if (v->m_look && v->m_look->mainType == 36 && effect == 143 &&
        AvClient().itemRecord(v->m_look->mainItem, &item))
        file = item.modelFile;
    else
        file = AvCharEffectFile(effect);
    if (!file || !AvFileIdToName(file, name))
        return;
    const AvGroundPos at = {target[0], target[1], v->m_plane, nullptr};
    // Aims 24 units above the ground at the target; subtracting raises the point because z grows
    // downward.
    const float to[3] = {target[0], target[1], AvWorld().altitudeAt(&at, 0.0f) - 24.0f};
    const float from[3] = {start.x, start.y, start.z};
    AvProjectile* p = AvProjLaunch(name, from, to, seconds, 0);
    if (p && v->m_projectileEffect && v->m_projectileEffect < AV_STREAK_KINDS)
        AvProjSetStreak(p, v->m_projectileEffect);
    if (v->m_weaponClass == 4 && seconds > 0.25f)
        Sound(v, AV_CSND_FLIGHT, {AsWord(seconds)}, from);
    (void)projectile;  // the queue parks the impact on it
}

// Sequences.

void AvCharExplicitSequence(AvCharView* v, u32 key, u32 flags, u32 index) {
    if (Priority(v->m_animType) > 32)
        return;
    const u32 type = (flags & 0x10) ? 13 : 12;
    // Asking again for the sequence key already recorded must not restart it when flag 0x8 is set.
    if ((flags & 0x10) && (flags & 0x8) && key == v->m_seqKey)
        return;
    if ((flags & 0x10) && !(flags & 0x8))
        v->m_viewFlags |= AV_CHAR_SEQ_PLAY;
    // An emote object from an earlier sequence is removed before a new one starts, unless flag 0x8
    // asks to keep it.
    if (!(flags & 0x8) && (v->m_viewFlags & AV_CHAR_EMOTE_OBJECT)) {
        AvCharRemoveEmoteObject(v->m_agent);
        v->m_viewFlags &= ~AV_CHAR_EMOTE_OBJECT;
    }
    if (key == kEmoteKey) {
        const u32 p = AvCharRecordProfession(v);
        u32 done = 0;
        // The emote key needs an added object or prop: professions 7 and 8 take the object under
        // flag 0x2, 9 and 10 the prop under flag 0x4. If neither can be added, the fallback key is
        // played.
        if ((flags & 0x2) && (p == 7 || p == 8))
            done = AvCharAddEmoteObject(v);
        if (!done && (flags & 0x4) && (p == 9 || p == 10))
            done = AvCharAddEmoteProp(v);
        if (!done)
            key = kEmoteFallbackKey;
    } else if (flags & 0x1) {
        AvCharAddEmoteLink(v);
    }
    const i32 i = PickVariant(v, key, index);
    // A key that the current set lacks sends the character to its resting animation.
    if (i >= 0)
        AvCharPlayAnimation(v, type, key, i, AV_ANIM_UNLIMITED);
    else
        PlayResting(v);
}

void AvCharReactionSequence(AvCharView* v, u32 count) {
    // Starts zeroed, so if the lookup fills nothing in, ReactionKey sees profession 0 and returns
    // its general key.
    AvCharRecordInfo info = {};
    AvCharOpsGet().characterRecord(v->m_character, &info);
    PlayKeyAs(v, 12, ReactionKey(info.profession, info.entry6 == 1));
    if (count == 1)
        ShowOneShot(v, kTableA[1]);
    else if (count >= 2)
        ShowOneShot(v, kTableA[2]);
}

// Hits.

u32 AvCharMaterialBits(u32 f) {
    u32 bits = 0;
    // Position in the table is the output bit. Entry 3 is zero because that bit, 0x8, is the
    // result when nothing matches. For example 0x810 matches entries 1 and 5 and gives 0x22.
    static constexpr u32 kFlags[10] = {0x1, 0x800, 0x400, 0, 0x2000, 0x10, 0x8, 0x80, 0x100, 0x4000};
    for (u32 b = 0; b < 10; ++b)
        if (kFlags[b] && (f & kFlags[b]))
            bits |= 1u << b;
    return bits ? bits : 0x8;
}

void HitReaction(AvCharView* attacker, AgentId victimId, u32 flags, u32 soundOverride) {
    AvCharView* victim = AvCharViewOf(victimId);
    // The hit may arrive after the victim's view has gone, in which case there is nothing to show.
    if (!victim || victimId == 0)
        return;
    const u32 attackerFocused = (attacker->m_viewFlags & AV_CHAR_FOCUSED) != 0;
    const u32 victimFocused = (victim->m_viewFlags & AV_CHAR_FOCUSED) != 0;
    const u32 wc = attacker->m_weaponClass;
    const float offset = attackerFocused && (wc == 4 || wc == 7 || wc == 8) ? 2000.0f : 0.0f;
    if (!(flags & AV_HIT_SILENT)) {
        u32 soundClass = attacker->m_look ? attacker->m_look->soundClass : 0;
        if (flags & AV_HIT_SOUND_OVERRIDE) {
            u32 c, s;
            AvCharWeaponClassOf(22, AV_ITEM_TYPE_NONE, 0, soundOverride, &c, &s);
            soundClass = s;
        }
        const u32 roll = RandU32() % 8;
        // Picks the body slot that was struck, out of eight rolls: slot 2 takes three, slot 3
        // takes two, and slots 4, 5 and 6 one each.
        const u32 slot = roll < 3 ? 2 : roll < 5 ? 3 : roll == 5 ? 4 : roll == 6 ? 5 : 6;
        u32 raw = 0;
        // Only a player with a composite model has flags per slot; for others the whole model
        // gives the material.
        if (victim->m_player && victim->m_look && victim->m_look->composite)
            raw = AvCharModelOpsGet().slotFlags(victim->m_look->composite, slot);
        else if (victim->m_model)
            raw = AvCharModelOpsGet().modelFlags(victim->m_model);
        // Reads the bar after AvCharHitEffect has applied the damage through ShowDamage, so that
        // order decides whether a hit counts as killing.
        const u32 killing = AvCharBarLevel(victim->m_copy.bars[1]) == 0.0f;
        Sound(attacker, AV_CSND_IMPACT,
              {soundClass, AvCharMaterialBits(raw), AsWord(offset),
               (flags & 0x1) | killing << 1 | (attackerFocused | victimFocused) << 2},
              victim->m_position);
    }
    float dx = attacker->m_position[0] - victim->m_position[0];
    float dy = attacker->m_position[1] - victim->m_position[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    // Both agents on the same spot would give a division by zero, so the direction falls back to
    // the x axis.
    if (len > 0.0f && std::isfinite(len)) {
        dx /= len;
        dy /= len;
    } else {
        dx = 1.0f;
        dy = 0.0f;
    }
    const AvBound& b = victim->SelectionBound();
    // The impact is placed half a radius towards the attacker and 45 percent of the height up. A
    // radius of 20 and a height of 80 give 10 units across and 36 up.
    const float point[3] = {victim->m_position[0] + dx * b.radius * 0.5f,
                            victim->m_position[1] + dy * b.radius * 0.5f,
                            victim->m_position[2] - 0.45f * b.height};
    ShowAtPoint(victim, kImpactFiles[(flags & 0x1) ? 2 : 0], point,
                attackerFocused | victimFocused);
    // This flag ends the reaction after sound and impact effect, without a flinch.
    if (flags & 0x10000)
        return;
    // A victim that is down or dead keeps its pose; the flinch would disturb it.
    if ((victim->m_animState & kDown) || (victim->m_copy.stateFlags & AV_CHAR_DEAD))
        return;
    u32 key;
    const i32 index =
        AvCharLookupAnimation(victim, (victim->m_copy.stateFlags & 0x4000) ? 54 : 53, &key);
    if (index < 0 || !victim->m_model)
        return;
    const bool critical = flags & 0x1;
    const float fade = critical ? 0.1f : 0.05f;
    const float hold = critical ? 0.3f : 0.2f;
    // Plays the flinch straight on the model, so m_animType is not changed here. The whole range
    // lasts 0.1 + 0.3 + 0.1 = 0.5 seconds for a critical hit and 0.05 + 0.2 + 0.05 = 0.3
    // otherwise.
    AvCharModelOpsGet().playRange(victim->m_model, u32(index), fade + hold + fade, fade,
                                  fade + hold, critical ? 0.8f : 0.5f);
}

void ShowDamage(AvCharView* v, AgentId source, float amount, float applied, u32 skill, u32 flags) {
    const u32 observing = AvScene().isObserving();
    const AgentId own = OwnAgent();
    // The test of own keeps a missing own agent, id 0, from matching a hit without a source.
    const u32 shown = (v->m_viewFlags & AV_CHAR_OWN) || (own && source == own) ||
                      ((v->m_viewFlags & AV_CHAR_FOCUSED) && observing);
    if (shown) {
        // amount is a fraction of the maximum: -0.1 with a maximum of 480 gives -48.
        const i32 n = i32(std::lround(double(v->m_copy.bars[1].maximum) * double(amount)));
        const u32 colour = (flags & 0x2) ? 0xff00ffffu
                           : (observing || v->m_allegiance != 3) ? 0xffff8080u
                                                                 : 0xffffff00u;
        if (colour == 0xffff8080u || observing) {
            if (!(n > 0 || (n >= 0 && (flags & 0x2)))) {
                // A loss is negative, so the event carries it with the sign turned. The array
                // lives on the stack and is valid only during the broadcast.
                const u32 loss[2] = {u32(-n), skill};
                AvWorld().broadcast(kEventLoss, reinterpret_cast<uintptr_t>(loss), 0);
            }
        }
        if (Visible(v)) {
            if (skill)
                v->PostOverheadSkill(skill, u32(n), colour, 0);
            else
                v->PostOverheadNumber(u32(n), colour, 0);
        } else if (colour == 0xffff8080u && !observing) {
            const u32 hidden[2] = {colour, 1};
            AvWorld().broadcast(kEventHidden, reinterpret_cast<uintptr_t>(hidden), 0);
        }
    }
    // The bar changes whether or not a number was shown. The dead are skipped because
    // StateFlagsChanged has set their bars to zero, and a value that is not finite would spoil the
    // bar.
    if (!(v->m_copy.stateFlags & AV_CHAR_DEAD) && std::isfinite(applied))
        AvCharBarChange(&v->m_copy.bars[1], applied);
}

void AvCharHitEffect(AvCharView* v, AgentId source, float amount, float applied, u32 skill,
                     u32 flags, u32 soundOverride) {
    // The damage has to be applied before HitReaction below, which reads the health bar to tell a
    // killing hit.
    if (!(flags & 0x2))
        ShowDamage(v, source, amount, applied, skill, flags & 0x1);
    if (AvIsActive() && v->m_model) {
        AvScene().modelAddEffect(v->m_model, 8);
        // The flag records that the flash effect is on the model, so that death can remove it
        // before the 0.15 second trigger does.
        v->m_viewFlags |= AV_CHAR_HIT_FLASH;
        v->CreateTrigger(AV_CTRIG_FLASH_END, 0.15f);
    }
    // The threshold is twice the lost fraction, so losing 0.2 gives 0.4, and heavier hits cry out
    // more often. The sound grows with the loss: 2 below a quarter, 3 from a quarter, 4 from a
    // half.
    if (amount < 0.0f && RandFloat() < -2.0f * amount)
        Sound(v, AV_CSND_PAIN, {amount > -0.25f ? 2u : amount > -0.5f ? 3u : 4u});
    AvCharView* attacker = AvCharViewOf(source);
    if (attacker && source) {
        const u32 a = (attacker->m_viewFlags & AV_CHAR_ALLY) != 0;
        const u32 b = (v->m_viewFlags & AV_CHAR_ALLY) != 0;
        // Only a hit between an ally and a character that is not one asks for the music cue.
        if (a != b)
            Sound(v, AV_CSND_MUSIC, {});
        // Prevents a second reaction when the hit was already shown.
        if (!(flags & AV_HIT_REACTED))
            HitReaction(attacker, v->m_agent, flags, soundOverride);
    }
}

void KnockDown(AvCharView* v, float duration) {
    if (Priority(v->m_animType) > 513)
        return;
    // NaN, negative and infinite durations become 0, so the scaling and the trigger below get
    // usable numbers.
    if (!(duration >= 0.0f) || !std::isfinite(duration))
        duration = 0.0f;
    u32 fallKey, upKey;
    const i32 fall = AvCharLookupAnimation(v, 56, &fallKey);
    const i32 up = AvCharLookupAnimation(v, 58, &upKey);
    if (fall < 0 || up < 0) {
        AvCharPlayType(v, 58, duration);
        return;
    }
    float d = Length(v, fall), g = Length(v, up);
    // If falling and rising do not fit, both shrink by the same factor. For 2 seconds with lengths
    // 1.5 and 2.5, f is 0.5, the fall takes 0.75, rising takes 1.25 and starts at 0.75.
    if (d + g > duration) {
        const float f = duration / (d + g);
        d *= f;
        g *= f;
    }
    // A character already falling or lying keeps its animation. Its old get-up trigger is
    // cancelled so that it stays down for the new duration.
    if (v->m_animType == 56 || v->m_animType == 57)
        v->CancelIdleTrigger(AV_CTRIG_GET_UP);
    else
        AvCharPlayAnimation(v, 56, fallKey, fall, d);
    // The rising time travels as float bits in the trigger word and reaches GetUp as g; rising
    // ends when the duration does.
    v->CreateTrigger(AV_CTRIG_GET_UP, duration - g, AsWord(g));
}

static void GetUp(AvCharView* v, float g) {
    // The trigger can fire after something else has ended the knock-down, and then it must not
    // interrupt the new animation.
    if (!(v->m_animState & kDown) && v->m_animType != 56 && v->m_animType != 57)
        return;
    if (Priority(v->m_animType) > 513)
        return;
    u32 key;
    const i32 up = AvCharLookupAnimation(v, 58, &key);
    // A rising time of zero or a missing sequence goes straight to the idle animation.
    if (up >= 0 && g > 0.0f)
        AvCharPlayAnimation(v, 58, key, up, g);
    else
        AvCharPlayType(v, AvCharIdleType(v), AV_ANIM_UNLIMITED);
}

// State flags.

void StateFlagsChanged(AvCharView* v, u32 old, u32 flags) {
    // Only bits that differ cause any action. Several blocks can run in one call, and death or
    // resurrection is handled before poses and stances.
    const u32 changed = old ^ flags;
    if ((changed & 0x4) && v->m_model) {
        if (flags & 0x4)
            AvScene().modelAddEffect(v->m_model, 3);
        else
            AvScene().modelRemoveEffect(v->m_model, 3);
    }
    if (changed & AV_CHAR_DEAD) {
        if (flags & AV_CHAR_DEAD) {
            // The rates are cleared with the values, so a dead character's bars are left with no
            // change over time.
            for (IAgentView::CharBar& b : v->m_copy.bars)
                b.value = b.valueRate = 0.0f;
            if (v->m_allegiance != 1 && AvGetSelectedAgent() == v->m_agent)
                AvSelectAgent(0);
            RemoveLinksExcept(v, 0, AV_LINK_AURA);
            // The model effect and its flag are cleared together, so the flag keeps telling the
            // truth about the model.
            if (v->m_viewFlags & AV_CHAR_HIT_FLASH) {
                if (v->m_model)
                    AvScene().modelRemoveEffect(v->m_model, 8);
                v->m_viewFlags &= ~AV_CHAR_HIT_FLASH;
            }
            // Held items of characters that are not players are taken off at death; the
            // resurrection branch puts them back from the client's current record.
            if (!v->m_player) {
                Unequip(v, 0);
                Unequip(v, 1);
            }
            AvCharDropCarried(v->m_agent);
            v->m_animState &= ~AV_ANIM_BLOCKED;
            v->m_viewFlags |= AV_CHAR_DEATH_PENDING;
        } else {
            // Death left the bar at zero, so another value is unexpected. It is logged and the
            // resurrection goes on.
            if (AvCharBarLevel(v->m_copy.bars[1]) != 0.0f)
                LogPrintfA(2, "Health non-zero on resurrect (agent %u)", v->m_agent);
            if (!v->m_player) {
                Equip(v, 0, AvCharClient().heldItem(v->m_agent, 0));
                Equip(v, 1, AvCharClient().heldItem(v->m_agent, 1));
            }
            const u32 mapType = AvCharModelOpsGet().mapType();
            if (v->m_player && (mapType == 3 || mapType == 19))
                AddLink(v, AV_LINK_MAP_DECOR, 0, 14930, 0.0f, AV_LINK_NO_PRELOAD);
            // Clear the death flags before the filters are reevaluated below, so that they see a
            // living character.
            v->m_viewFlags &= ~(AV_CHAR_VIEW_DEAD | AV_CHAR_DEATH_PENDING);
            v->SetGroundAlign(0);
            AvReevaluateFilters(v);
            AvCharPlay(v, AvCharHook::NameColour, {v->m_allegiance});
            AvCharAnimOpsGet().shadowFadeOut(v->m_agent, 0.0f);
            AvCharPlayType(v, 34, AV_ANIM_UNLIMITED);
            if (v->m_viewFlags & AV_CHAR_FOCUSED)
                AvWorld().broadcast(kEventResurrected, v->m_agent, 0);
            v->OnFlagsChanged(v->m_flags, v->m_flags, 1);
            AvSelectRefresh(v->m_agent);
        }
        // Runs after both branches, since each may have changed the held items.
        RefreshWeaponDisplay(v);
    }
    if (changed & 0x1000) {
        if (flags & 0x1000)
            AvCharStartPose(v, v->m_copy.pose);
        else
            AvCharEndPose(v);
    }
    if (changed & 0x2000)
        AvCharPlayType(v, (flags & 0x2000) ? 10 : 11, AV_ANIM_UNLIMITED);
    if (changed & 0x4000)
        AvCharPlayType(v, (flags & 0x4000) ? 8 : 9, AV_ANIM_UNLIMITED);
    if (changed & kStanceBits) {
        // The stance bits need both refreshes, and bit 0x8000 only the sheathed one. The else
        // keeps that one from running twice.
        RefreshWeaponDisplay(v);
        ApplySheathedDisplay(v);
    } else if (changed & 0x8000) {
        ApplySheathedDisplay(v);
    }
    if (changed & 0x200) {
        if (flags & 0x200)
            AddLink(v, AV_LINK_STATE_200, 0, 195371, 0.0f, AV_LINK_UNIQUE | AV_LINK_NO_PRELOAD);
        else
            RemoveLink(v, AV_LINK_STATE_200, 0);
    }
}

// Maps each hook to its handler and returns 1, or 0 for a hook not handled here. The meaning of
// the words depends on the hook, and durations, amounts and coordinates arrive as float bits.
u32 AvCharCombatPresent(AvCharView* v, AvCharPlayCall* call) {
    const u32* w = call->words;
    switch (call->hook) {
    case AvCharHook::Attack:
        AvCharAttack(v, w[1], w[2], w[3]);
        return 1;
    case AvCharHook::AttackSkill:
        // The word order differs from the parameter order: the skill is word 2 and argument2 is
        // word 1.
        AvCharAttackSkill(v, w[0], w[2], w[1], w[3], call->times);
        return 1;
    case AvCharHook::Skill:
        AvCharSkillActivation(v, w[0], w[1], call->times);
        return 1;
    case AvCharHook::FollowThrough:
        FollowThrough(v, w[0], w[1]);
        return 1;
    case AvCharHook::CastPrepared:
        CastPrepared(v, w[0], w[1]);
        return 1;
    case AvCharHook::LaunchProjectile: {
        const float target[3] = {AsFloat(w[3]), AsFloat(w[4]), AsFloat(w[5])};
        AvCharLaunchProjectile(v, w[0], AsFloat(w[1]), w[2], target);
        return 1;
    }
    case AvCharHook::HitReaction:
        // Without word 1 the flags become 0x10000, which gives sound and impact but no flinch.
        HitReaction(v, w[0], w[1] ? w[2] : 0x10000, 0);
        return 1;
    case AvCharHook::Hit:
        AvCharHitEffect(v, w[0], AsFloat(w[1]), AsFloat(w[2]), w[3], w[4], w[5]);
        return 1;
    case AvCharHook::KnockDown:
        KnockDown(v, AsFloat(w[0]));
        return 1;
    case AvCharHook::GetUp:
        GetUp(v, AsFloat(w[0]));
        return 1;
    case AvCharHook::StateChange:
        StateFlagsChanged(v, w[0], w[1]);
        return 1;
    case AvCharHook::Sequence:
        AvCharExplicitSequence(v, w[0], w[1], w[2]);
        return 1;
    case AvCharHook::Reaction:
        AvCharReactionSequence(v, w[1]);
        return 1;
    case AvCharHook::SequenceEffect: {
        PlayKeyAs(v, 12, w[0]);
        // Each step of three selects the next effect, limited to entries 3 to 7: 9 gives (9 - 3) /
        // 3 = 2, entry 5. The signed arithmetic lets values below 3 clamp to the first one.
        const i32 q = (i32(w[1]) - 3) / 3;
        ShowOneShot(v, kTableA[3 + u32(std::min(std::max(q, 0), 4))]);
        return 1;
    }
    case AvCharHook::SequenceEffect2:
        PlayKeyAs(v, 12, w[0]);
        // Zero shows no effect; values above 12 use the last entry.
        if (w[1])
            ShowOneShot(v, kTableB[std::min(std::max(w[1], 1u), 12u)]);
        return 1;
    case AvCharHook::Swing:
        Sound(v, AV_CSND_SWING, {v->m_look ? v->m_look->soundClass : 0u});
        return 1;
    case AvCharHook::AttackEnded:
        // Returns to rest only for attack types 41 to 44 or the lead-in type 35, so other
        // animations keep playing.
        if (w[0] == 35 || (w[0] >= 41 && w[0] <= 44))
            PlayResting(v);
        return 1;
    case AvCharHook::SkillEnded:
        // Also accepts type 45, the type under which AvCharAttackSkill plays its attack.
        if (w[0] == 45 || w[0] == 35 || (w[0] >= 41 && w[0] <= 44))
            PlayResting(v);
        ShowOneShot(v, kSkillEndFile);
        return 1;
    case AvCharHook::CastEnded:
        // Goes to rest only if the character is still casting; the closing effect and the
        // interrupt sound come in either case.
        if (v->m_animState & AV_ANIM_CASTING)
            PlayResting(v);
        ShowOneShot(v, kSkillEndFile);
        Sound(v, AV_CSND_INTERRUPT, {});
        return 1;
    case AvCharHook::Death:
        // Word 0 names the death animation, and an out of range value falls back to type 62.
        AvCharPlayType(v, w[0] < AV_ANIM_TYPES ? w[0] : 62, AV_ANIM_UNLIMITED);
        return 1;
    default:
        return 0;
    }
}
