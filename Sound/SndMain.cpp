// The sound system's front end: device choice, start and stop, the frame
// clock, listener, categories, options and HSound handles.
#include "Sound/SndMain.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "Base/os/ExeTimer.h"
#include "Base/os/OsSystemInfo.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Sound/DsDev.h"
#include "Sound/MuteDev.h"
#include "Sound/SndCache.h"
#include "Sound/SndCategory.h"
#include "Sound/SndMusic.h"
#include "Sound/SndScript.h"
#include "Sound/SndThread.h"
#include "Sound/SndVoice.h"
#include "Sound/VeskDev.h"

namespace {

// Indexed by quality. The last two columns decide when a new listener pose is taken: row 0 wants a
// move of more than 36 units (1296 squared) or a turn of more than 14 degrees, row 4 only 12 units
// or 10 degrees.
const SndQualityPreset kPresets[5] = {
    {6, 80, 200, 100, 4, 1296.0f, 0.970296f},
    {8, 60, 150, 50, 6, 900.0f, 0.97437f},
    {10, 40, 100, 0, 8, 576.0f, 0.978148f},
    {12, 30, 50, 0, 10, 324.0f, 0.981627f},
    {14, 20, 25, 0, 12, 144.0f, 0.984808f},
};
// Also indexed by quality; hardware mode 1 uses the first entry at every quality.
const u32 kVoiceBudget[5] = {28, 36, 44, 60, 92};

// A longer frame counts as this much, so a stall does not turn into one huge step.
constexpr u32 kMaxStepMs = 200;
constexpr u32 kHardware2dNeeded = 28;
constexpr float kDefaultVolume = 0.8f;

// A fade runs in linear volume, while its result is kept in millibels. attenuationMb stays in
// force after the fade has ended and is added to the category's own volume.
struct CategoryFade {
    float fromVolume = 1.0f;
    float toVolume = 1.0f;
    u32 startMs = 0;
    u32 endMs = 0;
    i32 attenuationMb = 0;
    bool active = false;
};

// The entries are matched to the fields of SndHooks by position, so a new hook must go in at the
// same place in both. The small lambdas dereference the handle's voice without a test; the
// functions that call them check it first.
const SndHooks kDefaultHooks = {
    ExeTimeGetMs,
    VeskDeviceGet,
    DsDeviceGet,
    SndScriptSeed,
    SndCacheSetBudget,
    SndCacheStepWaiting,
    SndCacheTrim,
    SndCacheDeleteAll,
    SndCacheDeviceChange,
    SndCacheBytes,
    SndDecodeThreadStart,
    SndDecodeThreadStop,
    SndDecodeReap,
    SndDecodeLoadTaskCount,
    SndCacheMakeVoice,
    SndVoiceEndCheck,
    SndVoiceScriptStep,
    SndVoiceUpdate3d,
    SndVoiceEnvelopeStep,
    SndVoiceRecomputeVolume,
    SndVoiceDeleteAll,
    SndVoiceDeleteForRestart,
    SndVoiceEndCheckEmpty,
    SndVoiceStop,
    SndVoiceFadeOutAll,
    SndVoiceStat,
    [](CSoundHandle* h, const SndVec3* p) { return h->voice->SetPosition(p); },
    [](CSoundHandle* h, float volume) { h->voice->SetUserVolume(volume); },
    [](CSoundHandle* h) { return h->voice->GetLevel(); },
    SndVoiceSetScriptVar,
    [](CSoundHandle* h) { h->voice->DetachHandle(); },
    SndVoiceHandleGone,
    SndMusicUpdate,
    SndMusicDeleteAll,
    [](u32) { SndMusicStopAll(); },
    SndMusicDeleteAll,
    [] { SndMusicCategoryChanged(SND_CAT_MUSIC); },
    SndReverbUpdate,
    SndReverbStep,
    SndVoiceUpdateEnvironments,
    SndCategoryStep,
    SndEaxOff,
    SndCategoryFreeAll,
};

// The state behind all functions here. hooks and device always point at something, the defaults or
// the device that never plays, so calls through them need no null check.
struct FrontEnd {
    const SndHooks* hooks = &kDefaultHooks;
    u32 deviceChoice = SND_DEVICE_AUTO;
    SndDevice* device = SndNoDevice();
    u32 hardwareMode = 2;
    // 0 is hardware 3D with enough 2D channels, 1 is hardware 3D with too few, 2 is no hardware
    // 3D.
    u32 quality = 2;
    SndQualityPreset preset = kPresets[2];
    u32 voiceBudget = 32;
    u32 frameMs = 0;
    u32 lastFrameMs = 0;
    bool updatedOnce = false;
    u32 stepMs = 0;
    SndVec3 listenerPos{0, 0, 0};
    SndVec3 listenerFwd{0, 1, 0};
    // Touched means SndSetListener was called, even if the pose was too close to be taken; due
    // means a push is wanted. Devices other than the engine need both before SndUpdate pushes.
    bool listenerTouched = false;
    bool listenerDue = false;
    u32 lastListenerPushMs = 0;
    float audibleDistSq = 0;
    // In millibels; 2000 * log10(0.8) is about -193.8, so this matches kDefaultVolume.
    i32 categoryMb[SND_CATEGORIES] = {-193, -193, -193, -193, -193};
    CategoryFade fades[SND_CATEGORIES];
    bool fadeStepped = false;
    u32 lastFadeStepMs = 0;
    u32 hardware3d = 0;
    u32 eax = 0;
    u32 globalFocus = 0;
    u32 forceStereo = 0;
    u32 active = 1;
    void* window = nullptr;
    float headroom = 1.0f;
};

FrontEnd g;

const SndHooks& H() {
    return *g.hooks;
}

// Reads the channel count from the current device, so the answer is only meaningful once that
// device is initialized. Without hardware 3D, EAX is switched off as well.
void RecomputeHardwareMode() {
    if (g.hardware3d) {
        g.hardwareMode = g.device->Hw2dChannels() >= kHardware2dNeeded ? 0 : 1;
    } else {
        g.hardwareMode = 2;
        SndSetEax(0);
    }
}

// Depends on both the hardware mode and the quality, so it must run after either changes. In mode
// 0 the smaller number wins: at quality 2 a device with 32 3D channels gives 32 instead of 44.
void RecomputeVoiceBudget() {
    switch (g.hardwareMode) {
    case 0: {
        u32 hw = g.device->Hw3dChannels();
        g.voiceBudget = hw < kVoiceBudget[g.quality] ? hw : kVoiceBudget[g.quality];
        break;
    }
    case 1:
        g.voiceBudget = kVoiceBudget[0];
        break;
    default:
        g.voiceBudget = kVoiceBudget[g.quality];
        break;
    }
}

void StartFade(u32 category, u32 fadeMs, float volume) {
    CategoryFade& f = g.fades[category];
    f.startMs = g.frameMs;
    f.endMs = g.frameMs + fadeMs;
    // Starts from where the category stands now, not from the old target, so a fade that
    // interrupts another does not jump.
    f.fromVolume = SndMbToVolume(f.attenuationMb);
    f.toVolume = volume;
    f.active = true;
}

// Music is told separately, in addition to the voices of its category.
void CategoryVolumeChanged(u32 category) {
    H().voiceRecomputeVolume(category);
    if (category == SND_CAT_MUSIC)
        H().musicVolumeChanged();
}

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void StepFades() {
    // One clock throttles the fades of all categories; fadeStepped lets the very first step
    // through whatever the clock says.
    if (g.fadeStepped && g.frameMs - g.lastFadeStepMs < g.preset.fadeStepMs)
        return;
    g.fadeStepped = true;
    g.lastFadeStepMs = g.frameMs;
    for (u32 c = 0; c < SND_CATEGORIES; ++c) {
        CategoryFade& f = g.fades[c];
        if (!f.active)
            continue;
        // Signed differences: the clock may wrap.
        if (i32(g.frameMs - f.endMs) <= 0 && i32(f.startMs - f.endMs) < 0) {
            // Halfway example: from 1.0 to 0.5 over 1000 ms, 250 ms in, t is 0.25 and the volume
            // 0.875. A fade of zero length fails the test above and goes straight to its target.
            u32 span = f.endMs - f.startMs;
            float t = float(g.frameMs - f.startMs) / float(span > 1 ? span : 1);
            f.attenuationMb = SndVolumeToMb(Clamp01(f.fromVolume + t * (f.toVolume - f.fromVolume)));
        } else {
            // Sets the exact target, since the last step inside the fade will usually have fallen
            // short of it.
            f.attenuationMb = SndVolumeToMb(f.toVolume);
            f.active = false;
        }
        // Also runs for the step that ends the fade, so the final value reaches the voices.
        CategoryVolumeChanged(c);
    }
}

// Moves headroom toward the free share of the voice budget. Differences up to 0.1 are ignored, it
// recovers by 0.03 per second and drops by at most 0.5 per second. With 33 of 44 voices busy the
// target is 0.25, and from 1.0 a 16 ms step takes off 0.008.
void StepHeadroom() {
    u32 busy = H().voiceStat(0);
    // An empty budget counts as fully used.
    float share = g.voiceBudget ? float(busy) / float(g.voiceBudget) : 1.0f;
    float target = 1.0f - std::fmin(1.0f, std::fmax(0.0f, share));
    float step = SndGetStepSeconds();
    if (target > g.headroom + 0.1f)
        g.headroom += step * std::fmin(target - g.headroom, 0.03f);
    else if (target < g.headroom - 0.1f)
        g.headroom -= step * std::fmin(g.headroom - target, 0.5f);
    g.headroom = Clamp01(g.headroom);
}

// Passes settings to the device, so it must follow a successful Init. SndSetListener may keep a
// pose already close to the origin, but it still marks the listener touched, which together with
// the due mark forces a push on the next update.
void ResetListener() {
    SndSet3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
    const SndVec3 origin{0, 0, 0}, north{0, 1, 0};
    SndSetListener(&origin, &north);
    g.listenerDue = true;
}

// The key is the one SndSoundCreate registers handles with, which is what makes the downcast
// valid.
CSoundHandle* Lookup(HSound sound) {
    RefObject* object = HandleLookup(sound, SND_HSOUND_KEY);
    ASSERT_MSG(object != nullptr, "null HSound");
    return static_cast<CSoundHandle*>(object);
}

// The log is read only after a crash; a player without sound is told on the
// terminal why. Called before the shut-down forgets the device.
void SayNoSound(bool deviceFailed) {
    std::string why;
    if (!deviceFailed)
        why = "the decode thread did not start";
    else if (g.device == VeskDeviceGet())
        why = "the sound engine did not start";
    else if (g.device == DsDeviceGet() && DsDeviceFailure()[0])
        why = std::string("DirectSound did not start: ") + DsDeviceFailure();
    else
        why = std::string(g.device->DeviceName()) + " did not start";
    std::fprintf(stderr, "tolvanir: sound is off: %s.\n", why.c_str());
}

}  // namespace

// A voice still attached has to learn that its handle is gone, or it would be left pointing at
// freed memory.
CSoundHandle::~CSoundHandle() {
    if (voice)
        H().handleGone(this);
}

// Keeps the pointer, not a copy, so the table must outlive its use. Null restores the defaults.
void SndSetHooks(const SndHooks* hooks) {
    g.hooks = hooks ? hooks : &kDefaultHooks;
}

const SndHooks* SndDefaultHooks() {
    return &kDefaultHooks;
}

void SndInitialize(u32 seed) {
    // Read first, because StartFade below takes its times from the frame clock.
    g.frameMs = H().nowMs();
    SndVarSet(SND_VAR_RESET_AT_START, 0);
    // Zero asks for a random seed; another value makes the script seed repeatable.
    if (seed == 0)
        seed = RandU32();
    H().scriptSeed(seed);
    MemStatus mem;
    MemGetStatus(&mem);
    H().cacheSetBudget(mem.totalPhysMb);
    // Zero-length fades: each category goes to full fade volume at the first StepFades.
    for (u32 c = 0; c < SND_CATEGORIES; ++c)
        StartFade(c, 0, 1.0f);
    switch (g.deviceChoice) {
    case SND_DEVICE_AUTO:
        // Uses the hardware mode set before this call; it is recomputed further down, when the
        // device can report its channels.
        g.device = g.hardwareMode == 2 ? H().engineDevice() : H().directSoundDevice();
        break;
    case SND_DEVICE_ENGINE:
        g.device = H().engineDevice();
        break;
    case SND_DEVICE_DSOUND:
        g.device = H().directSoundDevice();
        break;
    case SND_DEVICE_MUTE:
        g.device = MuteDeviceGet();
        break;
    default:
        g.device = SndNoDevice();
        // With this choice nothing else is started, neither the decode thread nor the listener.
        return;
    }
    // Must come before Init, which is why SndSetForceStereo restarts the device.
    g.device->SetForceStereo(g.forceStereo);
    if (!g.device->Init()) {
        LogPrintfA(2, "Sound failed to init");
        SayNoSound(true);
        SndShutdown();
        return;
    }
    if (!H().decodeStart()) {
        LogPrintfA(2, "Sound decode thread failed to init");
        SayNoSound(false);
        SndShutdown();
        return;
    }
    // The order matters: the mode needs an initialized device, and the budget needs the mode.
    RecomputeHardwareMode();
    RecomputeVoiceBudget();
    ResetListener();
    OsSetSoundDeviceInfo(g.device->DeviceName(), g.device->VendorName(), g.device->Hw2dChannels(),
                         g.device->Hw3dChannels(), g.device->EaxLevel());
    SndVarSet(SND_VAR_MUSIC_STATE, 0);
    SndVarSet(SND_VAR_MUSIC_STATE2, 0);
    SndVarSet(SND_VAR_MUSIC_CONTEXT, 0);
}

// Takes things down in order of use: voices and music first, then the decode thread, the cache
// they drew on, and the device last. SndInitialize also calls this when a start fails halfway.
void SndShutdown() {
    SndVarCallbackReset();
    H().voiceDeleteAll();
    H().musicStop();
    g.device->Reset3dFailure();
    H().decodeStop();
    H().cacheDeleteAll();
    ASSERT_MSG(H().cacheBytes() == 0, "sound cache still holds data");
    ASSERT_MSG(H().voiceEndCheckEmpty(), "voices left in the end check");
    g.device->Shutdown();
    H().categoryFree();
    // From here SndIsOff answers true, and later device calls reach the inert device.
    g.device = SndNoDevice();
}

// Restarts the device while scripts, seed, fades and volumes stay. Voices and music are lost. The
// hardware mode is not recomputed here, so callers must do that first, as it picks the device.
void SndReinitialize() {
    H().voiceDeleteForRestart();
    H().musicStop();
    g.device->Reset3dFailure();
    H().decodeStop();
    // Script entries survive with their bytes; the cache checks that only
    // they are left.
    H().cacheDeviceChange();
    g.device->Shutdown();
    g.device = (g.deviceChoice == SND_DEVICE_DSOUND || g.hardwareMode != 2)
                   ? H().directSoundDevice()
                   : H().engineDevice();
    g.device->SetForceStereo(g.forceStereo);
    if (!g.device->Init()) {
        LogPrintfA(2, "Sound failed to re-initialize");
        SayNoSound(true);
        SndShutdown();
        return;
    }
    if (!H().decodeStart()) {
        LogPrintfA(2, "Sound decode thread failed to re-initialize");
        SayNoSound(false);
        SndShutdown();
        return;
    }
    RecomputeVoiceBudget();
    ResetListener();
}

// Runs one frame. The clock and the step are set first because fades, headroom and the time
// getters read them; the device is updated last, after this frame's changes have been passed on.
void SndUpdate() {
    u32 now = H().nowMs();
    // Makes the first step zero instead of the whole time since the clock began.
    if (!g.updatedOnce) {
        g.updatedOnce = true;
        g.lastFrameMs = now;
    }
    g.frameMs = now;
    // Unsigned, so the difference stays right when the clock wraps.
    u32 step = g.frameMs - g.lastFrameMs;
    g.stepMs = step > kMaxStepMs ? kMaxStepMs : step;

    H().decodeReap();
    H().voiceEndCheck();
    H().cacheStepWaiting();
    H().voiceScriptStep();

    u32 sincePush = g.frameMs - g.lastListenerPushMs;
    // At quality 0 and 1 in software the interval is strict: a due mark set early, for example by
    // SndMarkListenerDue, is dropped until listenerSoftwareMs has passed. In the other cases an
    // early mark stands.
    if (g.hardwareMode == 2) {
        if (sincePush >= g.preset.listenerSoftwareMs)
            g.listenerDue = true;
        else if (g.quality <= 1)
            g.listenerDue = false;
    } else if (sincePush >= g.preset.listenerHardwareMs) {
        g.listenerDue = true;
    }
    // The engine gets the listener every frame. For other devices a due mark waits here until
    // SndSetListener is called again.
    if (g.device == H().engineDevice() || (g.listenerDue && g.listenerTouched)) {
        g.device->UpdateListener(&g.listenerPos, &g.listenerFwd);
        H().reverbZone();
        H().voiceUpdate3d();
        g.listenerDue = false;
        g.listenerTouched = false;
        g.lastListenerPushMs = g.frameMs;
    }

    H().voiceEnvelopeStep();
    H().reverbFadeStep();
    H().voiceEnvironments();
    H().musicUpdate();
    StepFades();
    H().cacheTrim();
    // Runs before the category step, so the playing limits follow this frame's headroom.
    StepHeadroom();
    H().categoryStep();

    g.device->Update();
    // Asked after Update, so a failure during this frame turns sound off at once; later frames
    // then run against the inert device.
    if (g.device->HasFailed()) {
        LogPrintfA(2, "A serious sound error occurred, turning off sound.");
        SndShutdown();
    }
    g.lastFrameMs = g.frameMs;
}

// Only stored; it takes effect at the next start or restart.
void SndSetDeviceChoice(u32 choice) {
    ASSERT(choice <= SND_DEVICE_NONE);
    g.deviceChoice = choice;
}

SndDevice* SndGetDevice() {
    return g.device;
}

// True before the start, after a shut-down or failure, and with no device chosen. The mute device
// does not count as off, so sounds still get voices on it.
bool SndIsOff() {
    return g.device == SndNoDevice();
}

void SndSetWindow(void* window) {
    g.window = window;
}

void* SndGetWindow() {
    return g.window;
}

// Volumes are recomputed for all voices and for music, so that they can take the new state into
// account.
void SndSetActive(u32 active) {
    g.active = active;
    H().voiceRecomputeVolume(SND_ALL_CATEGORIES);
    H().musicVolumeChanged();
}

u32 SndIsActive() {
    return g.active;
}

// Changes the flags of the caller's request. While sound is off a handle is still created and
// returned, so callers need no special case; only SND_FLAG_NO_HANDLE gives null.
HSound SndSoundCreate(const char16_t* name, SndPlayRequest* request) {
    ASSERT(name != nullptr);
    ASSERT(request != nullptr);
    ASSERT_MSG((request->flags & (SND_FLAG_NO_HANDLE | SND_FLAG_LOOP)) !=
                   (SND_FLAG_NO_HANDLE | SND_FLAG_LOOP),
               "a looping sound needs its handle");
    HSound result = nullptr;
    CSoundHandle* handle = nullptr;
    if (request->flags & SND_FLAG_NO_HANDLE) {
        request->flags |= SND_FLAG_HANDLELESS;
    } else {
        handle = new CSoundHandle;
        result = HandleCreate(handle, "HSound", SND_HSOUND_KEY, nullptr, nullptr);
    }
    if (!SndIsOff()) {
        // A scale of zero counts as none given.
        if ((request->flags & SND_FLAG_OWN_SCALE) && request->distanceScale == 0.0f)
            request->flags &= ~SND_FLAG_OWN_SCALE;
        // Panning and 3D placement exclude each other, and panning wins.
        if ((request->flags & (SND_FLAG_3D | SND_FLAG_PAN)) == (SND_FLAG_3D | SND_FLAG_PAN))
            request->flags &= ~SND_FLAG_3D;
        H().voiceMake(handle, name, request);
    }
    return result;
}

HSound SndPlay(const char16_t* name, u32 flags) {
    ASSERT_MSG((flags & 0xF0001F80) == 0, "flags not allowed for a 2D sound");
    SndPlayRequest request;
    request.flags = flags;
    return SndSoundCreate(name, &request);
}

// Sets the 3D and own-scale flags itself. With a distanceScale of 0 the latter is removed again in
// SndSoundCreate.
HSound SndPlay3d(const char16_t* name, u32 flags, const SndVec3* position, float distanceScale) {
    ASSERT_MSG((flags & 0xF0000380) == 0, "flags not allowed for a 3D sound");
    ASSERT(position != nullptr);
    SndPlayRequest request;
    request.flags = flags | SND_FLAG_3D | SND_FLAG_OWN_SCALE;
    request.position = *position;
    request.distanceScale = distanceScale;
    return SndSoundCreate(name, &request);
}

CSoundHandle* SndSoundLookup(HSound sound) {
    return Lookup(sound);
}

// Does nothing when the handle has no voice; the setters below behave the same way.
void SndStop(HSound sound, u32 fadeMs) {
    CSoundHandle* h = Lookup(sound);
    if (h->voice)
        H().voiceStop(h, fadeMs);
}

void SndStopAll(u32 fadeMs) {
    H().voiceFadeOutAll(fadeMs);
    H().musicStopAll(fadeMs);
    H().voiceDeleteAll();
    H().musicDeleteAll();
}

u32 SndSoundIsActive(HSound sound) {
    return Lookup(sound)->voice ? 1 : 0;
}

// Answers 0 without a voice, otherwise whatever the voice reports.
u32 SndSoundSetPosition(HSound sound, const SndVec3* position) {
    CSoundHandle* h = Lookup(sound);
    return h->voice ? H().voiceSetPosition(h, position) : 0;
}

void SndSoundSetVolume(HSound sound, float volume) {
    ASSERT(volume >= 0.0f && volume <= 1.0f);
    CSoundHandle* h = Lookup(sound);
    if (h->voice)
        H().voiceSetVolume(h, volume);
}

float SndSoundGetLevel(HSound sound) {
    CSoundHandle* h = Lookup(sound);
    return h->voice ? H().voiceGetLevel(h) : 0.0f;
}

void SndSoundSetScriptVar(HSound sound, u32 id, i32 value) {
    CSoundHandle* h = Lookup(sound);
    if (h->voice)
        H().voiceSetScriptVar(h, id, value);
}

void SndSoundDetach(HSound sound) {
    CSoundHandle* h = Lookup(sound);
    if (h->voice)
        H().voiceDetach(h);
}

// Compared after conversion to millibels, so a change too small to alter the stored value does not
// recompute the voices.
void SndSetVolume(u32 category, float volume) {
    ASSERT(category < SND_CATEGORIES);
    i32 mb = SndVolumeToMb(Clamp01(volume));
    if (mb == g.categoryMb[category])
        return;
    g.categoryMb[category] = mb;
    CategoryVolumeChanged(category);
}

// Converted back from whole millibels, so it can differ slightly from the value that was set.
float SndGetVolume(u32 category) {
    ASSERT(category < SND_CATEGORIES);
    return Clamp01(SndMbToVolume(g.categoryMb[category]));
}

void SndFadeCategory(u32 category, u32 fadeMs, float volume) {
    ASSERT(category < SND_CATEGORIES);
    ASSERT(volume >= 0.0f && volume <= 1.0f);
    StartFade(category, fadeMs, volume);
}

// Adding millibels multiplies the volumes: a fade at 0.5 (about -602) and a volume of 0.8 (-193)
// give -795, about 0.4.
i32 SndGetCategoryAttenuation(u32 category) {
    ASSERT(category < SND_CATEGORIES);
    return g.fades[category].attenuationMb + g.categoryMb[category];
}

void SndSetListener(const SndVec3* position, const SndVec3* forward) {
    ASSERT(position && forward);
    // Set before the thresholds are tested, so even a listener that stands still gets its periodic
    // push.
    g.listenerTouched = true;
    float dx = position->x - g.listenerPos.x, dy = position->y - g.listenerPos.y,
          dz = position->z - g.listenerPos.z;
    // Measured from the last pose taken, so slow drift adds up until it passes. At quality 2 a
    // move of 25 units gives 625, above the 576 needed.
    bool accept = dx * dx + dy * dy + dz * dz > g.preset.moveThresholdSq;
    if (!accept) {
        // Gives the cosine of the turn only for vectors of unit length.
        float dot = g.listenerFwd.x * forward->x + g.listenerFwd.y * forward->y +
                    g.listenerFwd.z * forward->z;
        accept = std::fabs(dot) < g.preset.turnThresholdCos;
    }
    // Position and direction are replaced together, whichever of them passed its threshold.
    if (accept) {
        g.listenerPos = *position;
        g.listenerFwd = *forward;
    }
}

SndVec3 SndGetListenerPosition() {
    return g.listenerPos;
}

SndVec3 SndGetListenerForward() {
    return g.listenerFwd;
}

void SndSet3dSettings(float rolloff, float minFactor, float maxFactor, float defaultScale) {
    ASSERT(rolloff >= 0.0f);
    ASSERT(rolloff <= 10.0f);
    g.listenerDue = true;
    // With the settings of ResetListener this is 100 * 1080 = 108000 units. Kept squared, so
    // distances can be compared without a square root.
    float audible = maxFactor * defaultScale;
    g.audibleDistSq = audible * audible;
    g.device->Set3dSettings(rolloff, minFactor, maxFactor, defaultScale);
}

void SndMarkListenerDue() {
    g.listenerDue = true;
}

float SndGetAudibleDistanceSq() {
    return g.audibleDistSq;
}

// Out-of-range values are clamped to 0..4. The budget follows at once, without restarting the
// device.
void SndSetQuality(i32 quality) {
    if (quality == i32(g.quality))
        return;
    g.quality = quality <= 0 ? 0 : (quality >= 4 ? 4 : u32(quality));
    g.preset = kPresets[g.quality];
    RecomputeVoiceBudget();
}

u32 SndGetQuality() {
    return g.quality;
}

// Points at the live copy, whose contents change with the next SndSetQuality.
const SndQualityPreset* SndGetPreset() {
    return &g.preset;
}

// The mode is recomputed before the restart because SndReinitialize picks the device from it.
// Setting the same value again does not restart, and while sound is off the setting is only
// recorded.
void SndSetHardware3d(u32 flag) {
    u32 old = g.hardware3d;
    g.hardware3d = flag;
    RecomputeHardwareMode();
    if (!SndIsOff() && old != flag)
        SndReinitialize();
}

u32 SndGetHardware3d() {
    return g.hardware3d;
}

// Switching on only records the flag; switching off also runs the EAX hook, even if it was off
// already.
void SndSetEax(u32 flag) {
    g.eax = flag;
    if (!flag)
        H().eaxOff();
}

u32 SndGetEax() {
    return g.eax;
}

void SndSetGlobalFocus(u32 flag) {
    g.globalFocus = flag;
}

u32 SndGetGlobalFocus() {
    return g.globalFocus;
}

void SndSetForceStereo(u32 flag) {
    u32 old = g.forceStereo;
    g.forceStereo = flag;
    RecomputeHardwareMode();
    if (!SndIsOff() && old != flag)
        SndReinitialize();
}

u32 SndGetForceStereo() {
    return g.forceStereo;
}

u32 SndIsHardware3dAvailable() {
    return g.device->Hw3dChannels() > 15 ? 1 : 0;
}

u32 SndIsEaxAvailable() {
    return g.device->EaxLevel() != 0 ? 1 : 0;
}

// Goes through the setters, so with sound running it can restart the device, once for hardware 3D
// and once for forced stereo.
void SndResetOptions() {
    SndSetGlobalFocus(0);
    SndSetHardware3d(0);
    SndSetEax(0);
    SndSetQuality(2);
    SndSetForceStereo(0);
    for (u32 c = 0; c < SND_CATEGORIES; ++c)
        SndSetVolume(c, kDefaultVolume);
}

// Holds only until the mode is next recomputed, and leaves the voice budget as it was.
void SndSetHardwareMode(u32 mode) {
    ASSERT(mode <= 2);
    g.hardwareMode = mode;
}

u32 SndGetHardwareMode() {
    return g.hardwareMode;
}

u32 SndGetVoiceBudget() {
    return g.voiceBudget;
}

// The time of the current frame, not of the call: it stands still between updates.
u32 SndGetTimeMs() {
    return g.frameMs;
}

// A float holds whole milliseconds exactly up to 16777216, about 4.7 hours; beyond that the result
// gets coarser.
float SndGetTimeSeconds() {
    return float(g.frameMs) * 0.001f;
}

u32 SndGetStepMs() {
    return g.stepMs;
}

float SndGetStepSeconds() {
    return float(g.stepMs) * 0.001f;
}

// Lasts until the next SndUpdate, which sets the step from the clock again.
void SndSetStepMs(u32 ms) {
    g.stepMs = ms;
}

// StepHeadroom goes on from this value in the next frame.
void SndSetHeadroom(float headroom) {
    g.headroom = Clamp01(headroom);
}

float SndGetHeadroom() {
    return g.headroom;
}

// Kind 0 is the count StepHeadroom takes as busy voices; an unknown kind gives 0.
u32 SndGetStat(u32 kind) {
    switch (kind) {
    case 0:
    case 1:
    case 2:
        return H().voiceStat(kind);
    case 3:
        return H().cacheBytes();
    case 4:
        return H().decodeLoadTasks();
    default:
        return 0;
    }
}
