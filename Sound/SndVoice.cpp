// Voices: the priority queue of at most 256, the end check, envelopes and
// 3D loops.
#include "Sound/SndVoice.h"

#include <algorithm>
#include <cstddef>

#include "Sound/SndMain.h"
#include "Sound/SndScript.h"
#include "Sound/SndThread.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Each offset tells a container where its link sits inside a voice. A voice carries one link per
// container, so it can be in the queue, the end check and the envelope list at the same time.
constexpr i32 kQueueOffset = i32(offsetof(CSoundImp, queueLink));
constexpr i32 kEndCheckOffset = i32(offsetof(CSoundImp, endCheckLink));
constexpr i32 kEnvelopeOffset = i32(offsetof(CSoundImp, envelopeLink));
constexpr i32 kLoopOffset = i32(offsetof(CSoundImp, loopLink));
constexpr i32 kScriptOffset = i32(offsetof(CSoundImp, scriptLink));
constexpr i32 kReverbOffset = i32(offsetof(CSoundImp, reverbLink));
#pragma GCC diagnostic pop

// Shared by all functions here. A voice enters the queue when created. Park and StartScript take
// it out again, so a walk over the queue misses parked and script voices.
struct VoiceState {
    TNodePool voicePool;
    TNodePool handlePool;
    TPriQ<CSoundImp, SndVoiceQLink> queue{kQueueOffset};
    TListDecl<CSoundImp, kEndCheckOffset> endCheck;
    TListDecl<CSoundImp, kEnvelopeOffset> envelopes;
    TListDecl<CSoundImp, kLoopOffset> loops;
    TPriQ<CSoundImp> scripts{kScriptOffset};
    TListDecl<CSoundImp, kReverbOffset> reverb;
    // Voices that have both SND_FLAG_STREAMED and a device sound. StepStream adds to it and the
    // destructor subtracts under the same two conditions, which have to stay matched.
    u32 streamed = 0;
};

const SndScriptOps* s_scriptOps = &g_sndScriptOps;
// 3D voices get their reverb send from the categories; others keep theirs.
void DefaultEnvProc(CSoundImp* v, SndVoiceEnv* env) {
    if (v->request.flags & SND_FLAG_3D)
        SndVoiceEnvironmentCompute(&v->request.position,
                                   v->category ? v->category->GetEffects() : -10000, env,
                                   v->occlusionState);
}
SndVoiceEnvProc s_envProc = DefaultEnvProc;

// Built on the first call, so a caller does not depend on the order in which static objects are
// set up.
VoiceState& S() {
    static VoiceState state;
    return state;
}

SndDevice* Dev() {
    return SndGetDevice();
}

u32 Now() {
    return SndGetTimeMs();
}

// Left squared to save the root; compare it with squared limits such as moveThresholdSq.
float DistSq(const SndVec3& a, const SndVec3& b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool InQueue(const CSoundImp* v) {
    return v->queueLink.queue != nullptr;
}

// True while the voice waits in the script queue. SndVoiceScriptStep takes the voice out before
// running its script, so this is false during the run although v->script is set.
bool IsScript(const CSoundImp* v) {
    return v->scriptLink.queue != nullptr;
}

// Silences a voice without deleting it and takes its place out of the queue. A streamed voice
// keeps its device sound: Unpark looks for it, and the destructor needs it to undo the stream
// count.
void Park(CSoundImp* v) {
    if (IsScript(v) || v->parked)
        return;
    v->parked = true;
    if (InQueue(v))
        S().queue.Remove(v);
    if (v->deviceSound && !(v->request.flags & SND_FLAG_STREAMED)) {
        Dev()->Release(v->deviceSound);
        v->deviceSound = nullptr;
    }
}

// Puts a parked voice back in the queue and gives it a sound again. Returns nonzero when a sound
// is playing or was just started, and 0 for a script voice, a voice that was not parked or one
// that got no sound.
u32 Unpark(CSoundImp* v) {
    if (IsScript(v) || !v->parked)
        return 0;
    v->parked = false;
    S().queue.Insert(v);
    if (v->deviceSound)
        return Dev()->IsPlaying(v->deviceSound);
    v->deviceSound = v->entry ? v->entry->TakeDeviceSound() : nullptr;
    if (!v->deviceSound)
        return 0;
    // Category volume changes reach queued voices only, so a parked voice may hold an old level.
    // It is brought up to date before Play receives the request; the environment below is
    // refreshed for the same reason.
    v->OnCategoryVolume(SND_ALL_CATEGORIES);
    s_envProc(v, &v->env);
    SndMarkListenerDue();
    Dev()->Play(&v->request, v->entry->Format(), v->deviceSound);
    return 1;
}

// The value of an envelope at its elapsed time; the cursor moves forward.
template <class Get>
auto EnvelopeValue(SndEnvelope& env, Get get) {
    // Needs at least one point, which callers check, and an elapsed time not before the cursor's
    // point, since the subtraction below is unsigned.
    u32 n = env.points.Count();
    // The cursor never goes back, so elapsed time may only grow. Of two points with the same time
    // the later wins, which makes a jump in the curve.
    while (env.cursor + 1 < n && env.points[env.cursor + 1].timeMs <= env.elapsedMs)
        ++env.cursor;
    const SndEnvelopePoint& a = env.points[env.cursor];
    // Past the last point its value is held.
    if (env.cursor + 1 >= n)
        return get(a);
    const SndEnvelopePoint& b = env.points[env.cursor + 1];
    u32 span = b.timeMs - a.timeMs;
    u32 into = env.elapsedMs - a.timeMs;
    // Linear between the two points: from 0 at 0 ms to -2000 at 1000 ms, an elapsed 250 gives 0 +
    // (-2000 * 250) / 1000 = -500. The span test guards the division.
    return decltype(get(a))(get(a) + (get(b) - get(a)) * decltype(get(a))(into) /
                                         decltype(get(a))(span ? span : 1));
}

i32 VolumeAt(SndEnvelope& env) {
    // Worked out in 64 bits, because the difference is multiplied by milliseconds: -10000 over
    // 300000 ms is already beyond 32 bits.
    return EnvelopeValue(env, [](const SndEnvelopePoint& p) { return i64(p.mb); });
}

float FloatAt(SndEnvelope& env) {
    return EnvelopeValue(env, [](const SndEnvelopePoint& p) { return p.val; });
}

// Reads the cursor, so the value must have been fetched for the current time first. A one-point
// envelope is done after its first step.
bool EnvelopeDone(const SndEnvelope& env) {
    return env.cursor + 1 >= env.points.Count();
}

}  // namespace

// Larger means more important. The loop flag outranks the category: a looping effect is 6, music
// 4, a boosted effect 2 and a plain effect 1.
u32 SndPriorityClass(u32 flags) {
    if (flags & SND_FLAG_LOOP)
        return 6;
    switch (flags & SND_FLAG_CATEGORY_MASK) {
    case SND_CAT_DIALOG:
        return 5;
    case SND_CAT_MUSIC:
        return 4;
    case SND_CAT_INTERFACE:
        return 3;
    default:
        break;
    }
    // Reached only when the category is none of the three above, so the boost never changes
    // dialog, music or interface sounds.
    if (flags & SND_FLAG_BOOST)
        return 2;
    return (flags & SND_FLAG_CATEGORY_MASK) == SND_CAT_EFFECT ? 1 : 0;
}

void* CSoundImp::operator new(size_t size) {
    return PoolAlloc(&S().voicePool, u32(size), "CSoundImp");
}

void CSoundImp::operator delete(void* block) {
    PoolFree(&S().voicePool, block);
}

void* CSoundHandle::operator new(size_t size) {
    return PoolAlloc(&S().handlePool, u32(size), "CSoundHandle");
}

void CSoundHandle::operator delete(void* block) {
    PoolFree(&S().handlePool, block);
}

// The new voice is already in the queue but silent until Start. The category entry is settled
// before the environment is computed, and the category bits before the priority key, because each
// later step reads the earlier result.
CSoundImp* SndVoiceCreate(CSoundHandle* handle, SndCacheEntry* entry,
                          const SndPlayRequest* request) {
    ASSERT(entry != nullptr && request != nullptr);
    auto* v = new CSoundImp;
    v->request = *request;
    v->entry = entry;
    if (handle) {
        ASSERT(handle->voice == nullptr);
        handle->voice = v;
        v->handle = handle;
    }
    entry->AddVoice(v);
    SndVoiceEnvDefault(&v->env);
    SndPlayRequest& r = v->request;
    if (!(r.flags & SND_FLAG_CATEGORY_ENTRY)) {
        v->category = SndCategoryDefaultEntry();
        r.flags |= SND_FLAG_CATEGORY_ENTRY;
    } else {
        v->category = SndCategoryFind(r.categoryEntry);
    }
    // GetVolume adds this field without looking at the flag, so a value that came without the flag
    // has to be cleared here.
    if (!(r.flags & SND_FLAG_VOLUME_OFFSET))
        r.volumeOffsetMb = 0;
    // Puts the starting values into the request, so that the sound begins on its curves instead of
    // jumping there at the first envelope step.
    if (r.flags & SND_FLAG_ENVELOPES) {
        S().envelopes.InsertTail(v);
        if ((r.flags & SND_FLAG_FREQUENCY_ENV) && r.frequencyEnv.points.Count())
            r.frequencyRatio = FloatAt(r.frequencyEnv);
        if ((r.flags & SND_FLAG_PAN_ENV) && r.panEnv.points.Count())
            r.pan = FloatAt(r.panEnv);
        if ((r.flags & SND_FLAG_VOLUME_ENV) && r.volumeEnv.points.Count())
            r.volumeOffsetMb = r.volumeEnv.points[0].mb;
    }
    // A request that names no category takes that of its entry. Both the priority class and the
    // attenuation in GetVolume depend on these bits.
    if ((r.flags & SND_FLAG_CATEGORY_MASK) == 0)
        r.flags |= v->category->GetSoundType() & SND_FLAG_CATEGORY_MASK;
    s_envProc(v, &v->env);
    // The complement reverses the order: class 0 becomes 0xFFFFFFFF and class 6 becomes
    // 0xFFFFFFF9. Start treats the top of the queue as the voice to give up.
    v->queueLink.key = ~SndPriorityClass(r.flags);
    S().queue.Insert(v);
    return v;
}

// Undoes whatever the voice reached, at any stage of its life, so callers may delete it whether it
// is waiting, parked, playing or running a script.
CSoundImp::~CSoundImp() {
    DetachHandle();
    // The stream's bytes are dropped while streamTask is still open; CloseStream further down ends
    // the task.
    if ((request.flags & SND_FLAG_STREAMED) && deviceSound) {
        entry->DropStreamBytes(streamTask);
        ASSERT(S().streamed > 0);
        --S().streamed;
    }
    if (entry)
        entry->RemoveVoice(this);
    if (deviceSound)
        Dev()->Release(deviceSound);
    // Set by Start together with AddPlaying. Voices that were refused, and 3D loops, lack the flag
    // and must not lower the count.
    if (request.flags & SND_FLAG_COUNTED) {
        ASSERT_MSG(category && category->GetPlaying() > 0, "voice count of a category below zero");
        category->RemovePlaying();
    }
    if (script)
        s_scriptOps->close(script);
    if (IsScript(this))
        S().scripts.Remove(this);
    if (streamTask && entry)
        entry->CloseStream(&streamTask);
    if (InQueue(this))
        S().queue.Remove(this);
    // The list links unlink themselves.
}

// Clears both directions, so a handle that outlives its voice finds null and stopping it does
// nothing.
void CSoundImp::DetachHandle() {
    if (handle) {
        handle->voice = nullptr;
        handle = nullptr;
    }
}

u32 CSoundImp::SetPosition(const SndVec3* position) {
    ASSERT(position != nullptr);
    if (!(request.flags & SND_FLAG_MOVABLE))
        return 1;
    // Compared with the last accepted position, so small steps add up. With a squared threshold of
    // 1, steps of 0.4 give 0.16, 0.64 and then 1.44, and the third one is taken.
    if (DistSq(*position, request.position) < SndGetPreset()->moveThresholdSq)
        return 1;
    request.position = *position;
    SndMarkListenerDue();
    if (deviceSound)
        Dev()->Set3dPosition(deviceSound, position);
    if (script)
        s_scriptOps->setPosition(script, position);
    return 1;
}

// Takes a linear volume from 0 to 1; 0.5 becomes -602 millibels. The script receives the linear
// value, not the millibels.
void CSoundImp::SetUserVolume(float volume) {
    request.userVolumeMb = SndVolumeToMb(volume);
    RecomputeVolume();
    if (script)
        s_scriptOps->setVolume(script, volume);
}

void* CSoundImp::GetScriptContext() {
    return script;
}

SndDevSound* CSoundImp::GetDeviceSound() {
    return deviceSound;
}

// Silent while the program is inactive, unless global focus is set. Otherwise the parts are added
// in millibels, so -300, -200, -602 and -100 give -1202. The clamp stops a positive offset from
// lifting the sum above 0.
i32 CSoundImp::GetVolume() {
    if (!SndIsActive() && !SndGetGlobalFocus())
        return -10000;
    u32 cat = request.flags & SND_FLAG_CATEGORY_MASK;
    i64 mb = i64(SndGetCategoryAttenuation(cat < SND_CATEGORIES ? cat : 0)) +
             request.volumeOffsetMb + request.userVolumeMb;
    if ((request.flags & SND_FLAG_CATEGORY_ENTRY) && category)
        mb += category->GetVolume();
    return i32(std::clamp<i64>(mb, -10000, 0));
}

u32 CSoundImp::IsParked() {
    return parked ? 1 : 0;
}

// Call repeatedly until it returns 1, then call Start. The first call opens the stream and later
// ones poll it. A result of 1 means the wait is over, not that there is a sound.
u32 CSoundImp::StepStream() {
    if (!streamTask) {
        ASSERT_MSG(!(request.flags & SND_FLAG_STREAMED), "voice already streamed");
        streamTask = entry->StartStream();
        request.flags |= SND_FLAG_STREAMED;
        return 0;
    }
    SndDevSound* sound = nullptr;
    if (!entry->PollStream(&streamTask, &sound))
        return 0;
    deviceSound = sound;
    if (!sound) {
        // Counted only with a sound, as deletion uncounts only with one;
        // Start then refuses the voice.
        entry->MarkMissing();
        return 1;
    }
    // Paired with DropStreamBytes in the destructor, as the counter below is with its decrement.
    entry->AddStreamBytes(streamTask);
    ++S().streamed;
    return 1;
}

// Also stores distanceSq, which SndVoiceUpdate3d sorts by. The limit is squared, so the scale is
// squared too: a scale of 2 makes the limit four times as large and doubles the distance. A scale
// of 0 is ignored.
bool CSoundImp::WithinHearing() {
    float limit = SndGetAudibleDistanceSq();
    if ((request.flags & SND_FLAG_OWN_SCALE) && request.distanceScale != 0.0f)
        limit *= request.distanceScale * request.distanceScale;
    distanceSq = DistSq(SndGetListenerPosition(), request.position);
    return distanceSq < limit;
}

// Returns 1 when the voice plays or is parked as a 3D loop, 0 when it is refused. A refused voice
// is not deleted here.
u32 CSoundImp::Start() {
    ASSERT_MSG(category != nullptr, "voice without a category entry");
    startMs = lastEnvelopeMs = lastFilterMs = Now();
    u32& flags = request.flags;
    // Sounds with more than one channel are not placed in 3D. The flags are cleared in the request
    // itself, so later SetPosition calls are ignored as well.
    if ((flags & (SND_FLAG_3D | SND_FLAG_MOVABLE)) && entry->Format()->channels > 1)
        flags &= ~(SND_FLAG_3D | SND_FLAG_MOVABLE);
    bool is3d = (flags & SND_FLAG_3D) != 0;
    // A 3D loop does not start here. It waits parked until SndVoiceUpdate3d finds it near enough,
    // and it skips the cap and the category count below.
    if (is3d && (flags & SND_FLAG_LOOP)) {
        S().loops.InsertTail(this);
        Park(this);
        return 1;
    }
    if (is3d && !(flags & SND_FLAG_STREAMED) && !WithinHearing())
        return 0;
    // The voice waits in the queue itself; the cap counts the others.
    if (S().queue.Count() - (InQueue(this) ? 1 : 0) >= SND_MAX_VOICES) {
        // The top yields only to a strictly higher class: dialog (5) replaces an effect (1), but a
        // second effect is refused. If this voice is itself the top, the classes are equal, so it
        // cannot delete itself.
        CSoundImp* top = S().queue.Top();
        if (SndPriorityClass(top->request.flags) >= SndPriorityClass(flags))
            return 0;
        delete top;
    }
    if (category->GetPlaying() >= category->GetLimit())
        return 0;
    if ((flags & SND_FLAG_STREAMED) && !deviceSound)
        return 0;  // the stream brought no sound
    if (!(flags & SND_FLAG_STREAMED)) {
        ASSERT(deviceSound == nullptr);
        deviceSound = entry->TakeDeviceSound();
        if (!deviceSound)
            return 0;
    }
    // Comes after the last refusal, because from here on the destructor will take the voice off
    // the category's count.
    flags |= SND_FLAG_COUNTED;
    category->AddPlaying();
    // Loops stay out of the end check, as they do not end by themselves.
    if (!(flags & SND_FLAG_LOOP))
        S().endCheck.InsertTail(this);
    RecomputeVolume();
    if (is3d) {
        s_envProc(this, &env);
        SndMarkListenerDue();
    }
    Dev()->Play(&request, entry->Format(), deviceSound);
    return 1;
}

// A timed voice goes by the clock alone, even if its device sound has stopped. The unsigned
// difference survives a wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. Parked and script voices count as
// active although they may have no sound.
u32 CSoundImp::IsActive() {
    if (request.flags & SND_FLAG_TIMED)
        return Now() - startMs < request.playTimeMs ? 1 : 0;
    if (parked || IsScript(this))
        return 1;
    return deviceSound && Dev()->IsPlaying(deviceSound) ? 1 : 0;
}

// The key is the current time, so the script is due at the next SndVoiceScriptStep. Leaving the
// queue frees the voice's place under the cap.
void CSoundImp::StartScript(void* code) {
    script = s_scriptOps->create(code, &request.position, request.distanceScale, request.flags);
    scriptLink.key = Now();
    lastScriptMs = Now();
    S().scripts.Insert(this);
    if (InQueue(this))
        S().queue.Remove(this);
}

void CSoundImp::OnCategoryVolume(u32 cat) {
    if (cat == SND_ALL_CATEGORIES || (request.flags & SND_FLAG_CATEGORY_MASK) == cat)
        RecomputeVolume();
}

i32 CSoundImp::GetUserVolume() {
    return request.userVolumeMb;
}

float CSoundImp::GetLevel() {
    if (script)
        return s_scriptOps->level(script);
    return entry ? entry->FilterLevel() : 0.0f;
}

void CSoundImp::RestartScript() {}

// The level is stored even without a device sound; Play later gets it with the request. An
// unchanged level costs no device call.
void CSoundImp::RecomputeVolume() {
    i32 mb = GetVolume();
    if (mb == request.volumeMb)
        return;
    request.volumeMb = mb;
    if (deviceSound)
        Dev()->SetVolume(deviceSound, mb);
}

// Deletes ended voices from the head until it meets an active one, moves that to the tail and
// stops. With A active, B ended and C active, the first call moves A back and the second deletes B
// and moves C. This keeps a call short, but an ended voice may wait a few calls.
void SndVoiceEndCheck() {
    VoiceState& s = S();
    while (CSoundImp* v = s.endCheck.Head()) {
        if (v->IsActive()) {
            s.endCheck.Unlink(v);
            s.endCheck.InsertTail(v);
            return;
        }
        delete v;
    }
}

void SndVoiceEnvelopeStep() {
    const u32 now = Now();
    const u32 every = SndGetPreset()->fadeStepMs;
    for (CSoundImp* v : S().envelopes) {
        SndPlayRequest& r = v->request;
        if (!(r.flags & SND_FLAG_ENVELOPES)) {
            S().envelopes.Unlink(v);
            continue;
        }
        // lastEnvelopeMs stands still while there is no device sound, so the first step after
        // Unpark covers the parked time too.
        if (!v->deviceSound || now - v->lastEnvelopeMs < every)
            continue;
        // The real time passed, not the nominal step: if 130 ms went by with a step of 50, the
        // envelope advances 130.
        u32 step = now - v->lastEnvelopeMs;
        v->lastEnvelopeMs = now;
        if ((r.flags & SND_FLAG_VOLUME_ENV) && r.volumeEnv.points.Count()) {
            r.volumeEnv.elapsedMs += step;
            i32 mb = VolumeAt(r.volumeEnv);
            if (mb != r.volumeOffsetMb) {
                r.volumeOffsetMb = mb;
                v->OnCategoryVolume(SND_ALL_CATEGORIES);
            }
            // The last value stays in the request; clearing the flag only ends the updates.
            if (EnvelopeDone(r.volumeEnv))
                r.flags &= ~SND_FLAG_VOLUME_ENV;
        }
        if ((r.flags & SND_FLAG_FREQUENCY_ENV) && r.frequencyEnv.points.Count()) {
            r.frequencyEnv.elapsedMs += step;
            float ratio = FloatAt(r.frequencyEnv);
            if (ratio != r.frequencyRatio) {
                r.frequencyRatio = ratio;
                // The ratio scales the sound's own rate: 1.5 at 22050 samples per second gives
                // 33075.
                Dev()->SetFrequency(v->deviceSound,
                                    u32(ratio * float(v->entry->Format()->samplesPerSec)));
            }
            if (EnvelopeDone(r.frequencyEnv))
                r.flags &= ~SND_FLAG_FREQUENCY_ENV;
        }
        if ((r.flags & SND_FLAG_PAN_ENV) && r.panEnv.points.Count()) {
            r.panEnv.elapsedMs += step;
            float pan = FloatAt(r.panEnv);
            if (pan != r.pan) {
                r.pan = pan;
                Dev()->SetPan(v->deviceSound, pan);
            }
            if (EnvelopeDone(r.panEnv))
                r.flags &= ~SND_FLAG_PAN_ENV;
        }
        if ((r.flags & SND_FLAG_FILTERED) && v->IsActive()) {
            u32 since = now - v->lastFilterMs;
            v->entry->AdvanceFilter(since ? since : 1);
            v->lastFilterMs = now;
        }
        if (!(r.flags & SND_FLAG_ENVELOPES))
            S().envelopes.Unlink(v);
    }
}

// Lets the nearest loops of each category entry sound, up to the entry's limit, and parks the
// others. 3D loops are not part of GetPlaying, so the limit is applied here separately.
void SndVoiceUpdate3d() {
    struct Heard {
        CSoundImp* voice;
        u32 entryId;
        float distSq;
    };
    TArray<Heard> heard;
    for (CSoundImp* v : S().loops) {
        if (v->WithinHearingPublic())
            heard.Push(Heard{v, v->request.categoryEntry, v->distanceSq});
        else
            Park(v);
    }
    // Groups the loops by entry, nearest first. Being stable, the sort keeps list order at equal
    // distances, so such voices do not swap places from call to call.
    std::stable_sort(heard.begin(), heard.end(), [](const Heard& a, const Heard& b) {
        if (a.entryId != b.entryId)
            return a.entryId < b.entryId;
        return a.distSq < b.distSq;
    });
    u32 run = 0;
    for (u32 i = 0; i < heard.Count(); ++i) {
        if (i > 0 && heard[i].entryId != heard[i - 1].entryId)
            run = 0;
        CSoundImp* v = heard[i].voice;
        // With a limit of 2 and squared distances 4, 9 and 25, the first two sound and the third
        // is parked. Both calls do nothing to a voice already in the wanted state.
        if (run < v->category->GetLimit())
            Unpark(v);
        else
            Park(v);
        ++run;
    }
}

void SndVoiceRecomputeVolume(u32 category) {
    VoiceState& s = S();
    for (u32 i = 0; i < s.queue.Count(); ++i)
        s.queue.At(i)->OnCategoryVolume(category);
}

void SndVoiceSetScriptOps(const SndScriptOps* ops) {
    s_scriptOps = ops ? ops : &g_sndScriptOps;
}

void SndVoiceScriptStep() {
    VoiceState& s = S();
    const u32 now = Now();
    while (CSoundImp* v = s.scripts.Top()) {
        // The signed difference keeps the order across a clock wrap: key 5 with now at 0xFFFFFFFB
        // is 10 ms ahead and still waits.
        if (i32(v->scriptLink.key - now) > 0)
            break;
        // Taken out before the run, since its key changes afterwards and the destructor must not
        // remove it a second time.
        s.scripts.Remove(v);
        u32 environmentSet = 0;
        u32 delay = s_scriptOps->run(v->script, &environmentSet);
        v->lastScriptMs = now;
        if (environmentSet && !v->reverbLink.IsLinked())
            s.reverb.InsertTail(v);
        // A delay of 0 means the script has finished, and its voice goes with it.
        if (delay == 0) {
            delete v;
            continue;
        }
        // Counted from the time read at the start of the call, so a rescheduled script lies ahead
        // of it and the loop can end.
        v->scriptLink.key = now + delay;
        s.scripts.Insert(v);
    }
}

// Script voices survive a restart and only let go of their children. Loops need their own pass
// because parked ones are not in the queue. Both passes rely on the destructor unlinking the
// voice.
void SndVoiceDeleteForRestart() {
    VoiceState& s = S();
    for (u32 i = 0; i < s.scripts.Count(); ++i)
        s_scriptOps->releaseChildren(s.scripts.At(i)->script);
    while (CSoundImp* v = s.loops.Head())
        delete v;
    while (s.queue.Count())
        delete s.queue.Top();
}

void SndVoiceStop(CSoundHandle* handle, u32 fadeMs) {
    CSoundImp* v = handle->voice;
    if (!v)
        return;
    if (v->script)
        s_scriptOps->stopSounds(v->script, fadeMs);
    // Handed over before the delete, which releases the voice's device sound. The fade starts from
    // the level last set.
    if (fadeMs && v->deviceSound)
        SndDecodeFade(v->deviceSound, fadeMs, v->request.volumeMb);
    delete v;
}

void SndVoiceSetScriptVar(CSoundHandle* handle, u32 id, i32 value) {
    CSoundImp* v = handle->voice;
    if (v && v->script)
        s_scriptOps->setVar(v->script, id, value);
}

void SndVoiceSetEnvProc(SndVoiceEnvProc proc) {
    s_envProc = proc ? proc : DefaultEnvProc;
}

// Also covers voices that are not 3D; the default procedure leaves their environment as it is.
void SndVoiceUpdateEnvironments() {
    VoiceState& s = S();
    for (u32 i = 0; i < s.queue.Count(); ++i) {
        CSoundImp* v = s.queue.At(i);
        s_envProc(v, &v->env);
        if (v->deviceSound)
            Dev()->SetVoiceEnvironment(v->deviceSound, &v->env);
    }
}

CSoundImp* SndVoiceReverbHead() {
    return S().reverb.Head();
}

CSoundImp* SndVoiceReverbNext(CSoundImp* voice) {
    return S().reverb.Next(voice);
}

// The one script operation that may be null in the table; the others are called without a test.
i32 SndVoiceEnvironmentValue(CSoundImp* voice) {
    return voice->script && s_scriptOps->environment ? s_scriptOps->environment(voice->script) : 0;
}

u32 SndVoiceReverbCount() {
    u32 n = 0;
    for (CSoundImp* v : S().reverb) {
        (void)v;
        ++n;
    }
    return n;
}

// Unlike the restart, this deletes script voices too. Three passes are needed because neither
// scripts nor parked loops are in the queue.
void SndVoiceDeleteAll() {
    VoiceState& s = S();
    while (s.scripts.Count())
        delete s.scripts.Top();
    while (CSoundImp* v = s.loops.Head())
        delete v;
    while (s.queue.Count())
        delete s.queue.Top();
}

u32 SndVoiceEndCheckEmpty() {
    return S().endCheck.IsEmpty() ? 1 : 0;
}

// Kind 0 is the queue without its streamed voices, kind 1 the streamed ones, kind 2 the scripts. A
// stream still waiting for its device sound counts under kind 0.
u32 SndVoiceStat(u32 kind) {
    switch (kind) {
    case 0:
        return S().queue.Count() - S().streamed;
    case 1:
        return S().streamed;
    case 2:
        return S().scripts.Count();
    default:
        return 0;
    }
}

// Starts the fades and deletes nothing; the voices stay in the queue.
void SndVoiceFadeOutAll(u32 fadeMs) {
    VoiceState& s = S();
    for (u32 i = 0; i < s.queue.Count(); ++i) {
        CSoundImp* v = s.queue.At(i);
        if (!v->parked && v->deviceSound)
            SndDecodeFade(v->deviceSound, fadeMs, v->request.volumeMb);
    }
}

void SndVoiceHandleGone(CSoundHandle* handle) {
    CSoundImp* v = handle->voice;
    if (!v)
        return;
    v->DetachHandle();
    // With no handle left, nobody could stop a loop or a script, so they go now. Other voices play
    // on and are removed by the end check.
    if ((v->request.flags & SND_FLAG_LOOP) || v->script || IsScript(v))
        delete v;
}

u32 SndVoiceQueueCount() {
    return S().queue.Count();
}
