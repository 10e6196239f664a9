#pragma once
// Animation sets of character model files: the sequence of an animation
// type in a weapon class, found through the class's fallbacks and the key
// aliases and cached per {type, class}; sets are shared by file name and
// kept a while after their last user. Also the pending ghosts: one-shot
// effect models that wait for their file before they appear.
#include <string>

#include "Base/rtl/List.h"
#include "Engine/AgentView/AvSeam.h"

class AvCharView;

constexpr u32 AV_ANIM_TYPES = 63;
constexpr u32 AV_ANIM_NONE = 63;
constexpr u32 AV_WEAPON_CLASSES = 12;
constexpr u32 AV_ANIM_CACHE = AV_ANIM_TYPES * AV_WEAPON_CLASSES;
constexpr u16 AV_ANIM_NOT_FOUND = 255;
constexpr u32 AV_ANIM_MAX_GROUPS = 65535;

// One row of the animation type table.
struct AvAnimType {
    u32 key;
    u32 alternate;  // 0xFFFFFFFF: none
    u32 priority;
    u32 setBits;
    u32 extraBits;
    u32 keeps;      // does not clear state bit 0x20
    u32 playFlags;
    u32 ownClass;   // the first key only in the character's own class
};
const AvAnimType& AvAnimTypeGet(u32 type);  // type < 63

// key(base, class) over the 23-letter alphabet.
u32 AvAnimKey(u32 base, u32 weaponClass);
u32 AvAnimClassLetter(u32 weaponClass);  // the letter's code, class < 12
const u8* AvAnimPreference(u32 weaponClass);  // eight classes

struct AvAnimGroup {
    u32 key;
    u32 first;
    u32 count;
};
static_assert(sizeof(AvAnimGroup) == 12);

struct AvCharAnim {
    u32 refs = 0;
    std::u16string file;
    u16 cache[AV_ANIM_CACHE] = {};  // 0 not computed, 255 not found, else group
    TArray<AvAnimGroup> groups;      // by key
    TArray<u32> variations;
    TArray<u32> attachPoints;  // ascending
    u32 idle = 0;              // on the idle list
    u32 releasedAt = 0;        // milliseconds
};

// What the sets and the playback ask of the model system and the systems
// that come later (shadows, footprints, the explored-area grid).
struct AvCharAnimOps {
    // Sequence keys in the model's order (sorted by key).
    void (*sequenceKeys)(HModel model, TArray<u32>* keys);
    void (*attachKeys)(HModel model, TArray<u32>* keys);
    void (*fileName)(HModel model, u32 count, char16_t* out);
    u32 (*nowMs)();
    i32 (*homeRegion)();
    void (*overlayStart)(HModel model, u32 key, float weight, u32 flags);
    void (*overlayStop)(HModel model, u32 key);
    void (*overlaySetWeight)(HModel model, u32 key, float weight);
    // A shadow of the agent's model; 0 when none can be made.
    u32 (*shadowCreate)(AgentId agent, u32 focus);
    // 1 when the shadow advanced the model itself.
    u32 (*shadowUpdate)(AgentId agent, float seconds);
    void (*shadowRelease)(AgentId agent);
    void (*shadowFadeOut)(AgentId agent, float seconds);
    // `ground` is the view's ground position, `position` the foot's.
    void (*footprint)(const AvGroundPos& ground, const float position[3], const float direction[2],
                      float scale, u32 kind);
    void (*exploredPoint)(float x, float y);
    // The step sound of the step-key table (row = ground type / 4) and the
    // armour sound of the material bits of two slots.
    void (*footstepSound)(HModel model, u32 foot, u32 profession, u32 row, const float position[3],
                          u32 focused);
    void (*armourSound)(AvCharView* view, const float position[3]);
    // The emote sound starts (key) or stops (0xFFFFFFFF).
    void (*emoteSound)(AvCharView* view, u32 key);
    // Voices: a new sound handle or null; whether it still plays; its level.
    HandleRecord* (*voicePlay)(const char16_t* name, u32 flags, const float position[3]);
    u32 (*soundActive)(HandleRecord* sound);
    float (*soundLevel)(HandleRecord* sound);
    void (*soundStop)(HandleRecord* sound);
};
// Null puts the defaults back.
void AvCharAnimInstall(const AvCharAnimOps* ops);
const AvCharAnimOps& AvCharAnimOpsGet();

// The set of the model's file; the caller owns one reference.
AvCharAnim* AvCharAnimGet(HModel model, u32 collectVariations);
void AvCharAnimRelease(AvCharAnim* set);
// At shut-down: every set must be idle.
void AvCharAnimReleaseAll();
u32 AvCharAnimCount();

// 1 with a sequence (a random variant of its group); 0 with key
// 0xFFFFFFFF and index 0.
u32 AvCharAnimLookup(AvCharAnim* set, u32 weaponClass, u32 type, u32* key, u32* index);
u32 AvCharAnimFindBase(const AvCharAnim* set, u32 weaponClass, u32 base, u32* index);
u32 AvCharAnimRandomVariation(const AvCharAnim* set);
u32 AvCharAnimHasAttachPoint(const AvCharAnim* set, u32 key);
// The group of the key, or -1.
i32 AvCharAnimFindGroup(const AvCharAnim* set, u32 key);

// The model file of an effect, with the home region's variant.
u32 AvCharEffectFile(u32 effect);

enum : u32 {  // pending ghost modes
    AV_PGHOST_ATTACH = 0x1,
    AV_PGHOST_SCALE = 0x2,
    AV_PGHOST_FOLLOW = 0x4,
    AV_PGHOST_POINT = 0x8,
};

namespace IAgentView {

struct PendingGhost {
    AvCharView* owner = nullptr;
    float value = 0;  // duration or scale
    u32 fileId = 0;
    std::u16string name;  // empty while waiting
    ListLink link;
    u32 mode = 0;
    u32 key = 0;
    u32 extra = 0;
    u32 ghostFlags = 0;
    u32 createFlags = 0;
    float point[3] = {};
    AgentId follow = 0;
};

}  // namespace IAgentView

IAgentView::PendingGhost* AvPendingGhostAlloc(AvCharView* owner);
// Creates it now when its file is ready, else keeps it waiting.
void AvPendingGhostSubmit(IAgentView::PendingGhost* ghost, const char16_t* file);
void AvCharRequestGhost(AvCharView* view, const char16_t* file, AgentId follow);
void AvCharRequestGhostKeyed(AvCharView* view, const char16_t* file, AgentId agent, u32 key,
                             float duration, u32 flags);
void AvCharRequestGhostById(AvCharView* view, u32 fileId, AgentId follow);
// Once a frame: creates the waiting ghosts whose files are ready.
void AvCharPreloadGhosts();
// The view goes: its pending ghosts and those following its agent too.
void AvCharDropGhosts(AvCharView* view);
u32 AvCharPendingGhostCount();

// Playback.
constexpr float AV_ANIM_UNLIMITED = -1.0f;  // a duration: natural speed, no end
constexpr u32 AV_CHAR_SEQ_PLAY = 0x100000;   // view flags: start the sequence
constexpr u32 AV_CHAR_SEQ_START = 0x200000;  // and schedule its triggers
constexpr u32 AV_ANIM_LOOPS = 0x4;           // animation state bits
constexpr u32 AV_ANIM_MOVING = 0x8;
constexpr u32 AV_ANIM_ATTACKING = 0x20;
constexpr float AV_ANIM_SPEED_LIMIT = 50.0f;
constexpr float AV_ANIM_ADVANCE_LIMIT = 10000.0f;
constexpr float AV_SHADOW_DISTANCE = 1500.0f;
constexpr u32 AV_LIP_SEQUENCE = 866041874;

void AvCharPlayAnimation(AvCharView* view, u32 type, u32 key, i32 index, float duration);
void AvCharPlaySequence(AvCharView* view, u32 key, i32 index, float duration);
// Looks the type up and plays it.
void AvCharPlayType(AvCharView* view, u32 type, float duration);
// The sequence index of the type, -1 when none.
i32 AvCharLookupAnimation(AvCharView* view, u32 type, u32* key);
u32 AvCharMovementType(AvCharView* view);  // 63 when not moving nor turning
u32 AvCharRestingAnimation(AvCharView* view);
u32 AvCharIdleType(AvCharView* view);
u32 AvCharCombatIdle();
// 768 while something above it plays, -1 without the sequence, else its index.
i32 AvCharViewPlayScripted(AvCharView* view, u32 key, u32 variant, u32 looped);
void AvCharViewEndScripted(AvCharView* view);
void AvCharViewOverlayStart(AvCharView* view, u32 key, u32 looped);
void AvCharViewOverlayStop(AvCharView* view, u32 key);
void AvCharViewOverlaySetWeight(AvCharView* view, u32 key, float weight);
void AvCharViewPlayVoice(AvCharView* view, const char16_t* name, u32 flags);
// Takes the caller's handle (null stops the lip sound).
void AvCharViewSetLipSound(AvCharView* view, HandleRecord* sound);
void AvCharViewStopLipSound(AvCharView* view);

// The steps the view's update, triggers and Animate run.
void AvCharMovementStep(AvCharView* view);
void AvCharMouthStep(AvCharView* view);
void AvCharAnimationEnded(AvCharView* view, u32 type);
void AvCharFidget(AvCharView* view);
void AvCharScheduleFidget(AvCharView* view);
float AvCharFidgetDelay(AvCharView* view);
void AvCharFootstep(AvCharView* view, u32 foot);
u32 AvCharFootstepGround(AvCharView* view);
void AvCharStartPose(AvCharView* view, u32 pose);
void AvCharEndPose(AvCharView* view);
u32 AvCharAnimate(AvCharView* view, u32 skip, float elapsed, TArray<HGrModel>* list);
// Takes the model's animation set as the view's base set.
void AvCharSetBaseSet(AvCharView* view, AvCharAnim* set);
// Animation sets, shadow, voices and pending ghosts of a view that goes.
void AvCharReleasePlayback(AvCharView* view);

struct AvCharPlayCall;
// The presentation steps this code plays (the default of AvCharOps::play).
void AvCharPresent(AvCharView* view, AvCharPlayCall* call);
