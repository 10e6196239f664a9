// Sound categories and reverb.
#include "Sound/SndCategory.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Str.h"
#include "Sound/SndMain.h"
#include "Sound/SndVoice.h"

namespace {

// One word of a reverb record: its place, kind, default, range and file key.
struct Word {
    const char16_t* key;  // null: no key (voice records)
    // Which value of a key with several: ReflectionsPan and ReverbPan each fill three words with
    // indexes 0 to 2.
    u32 keyIndex;
    bool isInt;
    // Stored as float for integer words too; the integers used here are small enough to be exact.
    float def, lo, hi;
};

// A row's index is the word's place in SndListenerEnv, so rows must keep the order of that
// record's fields. Defaults, Clamp, the file reader and the reverb mix all go by this table.
const Word kListenerWords[SND_LISTENER_ENV_WORDS] = {
    {u"RoomEffect", 0, true, -1000, -10000, 0},
    {u"RoomEffectHF", 0, true, -100, -10000, 0},
    {u"RoomEffectLF", 0, true, 0, -10000, 0},
    {u"RoomRolloffFactor", 0, false, 0.0f, 0.0f, 10.0f},
    {u"DecayTime", 0, false, 1.49f, 0.1f, 20.1f},
    {u"DecayHFRatio", 0, false, 0.83f, 0.1f, 2.0f},
    {u"DecayLFRatio", 0, false, 1.0f, 0.1f, 2.0f},
    {u"Reflections", 0, true, -2602, -10000, 1000},
    {u"ReflectionsDelay", 0, false, 0.007f, 0.0f, 0.3f},
    {u"ReflectionsPan", 0, false, 0.0f, -1.0f, 1.0f},
    {u"ReflectionsPan", 1, false, 0.0f, -1.0f, 1.0f},
    {u"ReflectionsPan", 2, false, 0.0f, -1.0f, 1.0f},
    {u"EchoTime", 0, false, 0.25f, 0.075f, 0.25f},
    {u"EchoDepth", 0, false, 0.0f, 0.0f, 1.0f},
    {u"ModulationTime", 0, false, 0.25f, 0.04f, 4.0f},
    {u"ModulationDepth", 0, false, 0.0f, 0.0f, 1.0f},
    {u"Reverb", 0, true, 200, -10000, 2000},
    {u"ReverbDelay", 0, false, 0.011f, 0.0f, 1.0f},
    {u"ReverbPan", 0, false, 1.0f, -1.0f, 1.0f},
    {u"ReverbPan", 1, false, 0.0f, -1.0f, 1.0f},
    {u"ReverbPan", 2, false, 0.0f, -1.0f, 1.0f},
    {u"EnvironmentDiffusion", 0, false, 0.0f, 0.0f, 1.0f},
    {u"AirAbsorptionHF", 0, false, -5.0f, -100.0f, 0.0f},
};

// Laid out like SndVoiceEnv, word for word. There are no keys because these values are not read
// from a file.
const Word kVoiceWords[12] = {
    {nullptr, 0, true, 0, -10000, 1000},      // direct
    {nullptr, 0, true, 0, -10000, 0},         // direct HF
    {nullptr, 0, true, 0, -10000, 1000},      // room
    {nullptr, 0, true, 0, -10000, 0},         // room HF
    {nullptr, 0, false, 0.0f, 0.0f, 10.0f},   // room rolloff
    {nullptr, 0, true, 0, -10000, 0},         // obstruction
    {nullptr, 0, false, 1.5f, 0.0f, 10.0f},   // not read by the devices
    {nullptr, 0, false, 0.25f, 0.0f, 1.0f},   // obstruction LF ratio
    {nullptr, 0, true, 0, -10000, 0},         // occlusion
    {nullptr, 0, false, 0.25f, 0.0f, 1.0f},   // occlusion LF ratio
    {nullptr, 0, true, 0, -10000, 0},         // exclusion
    {nullptr, 0, false, 1.0f, 0.0f, 1.0f},    // exclusion LF ratio
};

// Reads a word by its index: word 16, the Reverb row, lies at byte 64. Copying the bytes avoids
// reading the record through a pointer of the wrong type.
i32 GetInt(const void* record, u32 word) {
    i32 v;
    std::memcpy(&v, static_cast<const u8*>(record) + word * 4, 4);
    return v;
}
float GetFloat(const void* record, u32 word) {
    float v;
    std::memcpy(&v, static_cast<const u8*>(record) + word * 4, 4);
    return v;
}
void SetInt(void* record, u32 word, i32 v) {
    std::memcpy(static_cast<u8*>(record) + word * 4, &v, 4);
}
void SetFloat(void* record, u32 word, float v) {
    std::memcpy(static_cast<u8*>(record) + word * 4, &v, 4);
}

void Defaults(void* record, const Word* words, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        if (words[i].isInt)
            SetInt(record, i, i32(words[i].def));
        else
            SetFloat(record, i, words[i].def);
    }
}

// Forces each word into its table range. A decay time of 30 becomes 20.1, and a NaN there becomes
// the lower bound, 0.1.
void Clamp(void* record, const Word* words, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        if (words[i].isInt)
            SetInt(record, i, std::clamp(GetInt(record, i), i32(words[i].lo), i32(words[i].hi)));
        else  // fmax/fmin also turn a NaN into the bound
            SetFloat(record, i, std::fmin(std::fmax(GetFloat(record, i), words[i].lo), words[i].hi));
    }
}

// The record starts uninitialized and is filled word by word, so the table must cover the whole of
// it; SndReverbUpdate later compares records byte by byte.
SndListenerEnv MakeDefaultPreset() {
    SndListenerEnv e;
    Defaults(&e, kListenerWords, SND_LISTENER_ENV_WORDS);
    return e;
}

// from and to are linear volumes between 0 and 1, while attenuationMb is the current result on the
// device scale. It keeps its value after the fade ends, and the next fade starts from it.
struct Fade {
    float from = 1.0f, to = 1.0f;
    u32 startMs = 0, endMs = 0;
    i32 attenuationMb = 0;
    bool active = false;
};

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

u32 NoMap() {
    return 0;
}
u32 NoTrace(const SndVec3*, const SndVec3*, u32, float*) {
    return 0;
}
// Stands in when no map functions are set, so callers can use the map pointer without a null test.
const SndMapOps kNoMap = {NoMap, NoTrace};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr u32 kHashOffset = u32(offsetof(SndCategoryEntry, hashNode));
#pragma GCC diagnostic pop

// Holds the category entries by id, the reverb presets in load order, the environment last chosen
// for the listener, and the environment fade. SndCategoryStep refreshes the limits, SndReverbStep
// the fade and the line test count, and SndReverbUpdate the listener environment.
struct CategoryState {
    THash<SndCategoryEntry> entries{kHashOffset, 16};
    // Until a file was asked for, entries get the no-file values too.
    bool noFile = true;
    // True when a section of the last category file asked for solo; entries without their own solo
    // flag then get a limit of 0.
    bool solo = false;
    TArray<SndListenerEnv> presets;
    SndListenerEnv defaultPreset = MakeDefaultPreset();
    SndListenerEnv current = MakeDefaultPreset();
    Fade fade;
    u32 lineTests = 0;
    const SndMapOps* map = &kNoMap;
    // The hash links entries that were allocated one by one, so each is taken out and then
    // deleted.
    ~CategoryState() {
        while (SndCategoryEntry* e = entries.Head()) {
            entries.Remove(e);
            delete e;
        }
    }
};

CategoryState& S() {
    static CategoryState state;
    return state;
}

// The id serves as its own hash value.
SndCategoryEntry* Lookup(u32 id) {
    return S().entries.Find(id, [id](const SndCategoryEntry* e) { return e->id == id; });
}

// The no-file values put the limit midway between minimum 4 and maximum 12. Once a file has been
// read, a new entry keeps the defaults of its class instead.
SndCategoryEntry* Make(u32 id) {
    auto* e = new SndCategoryEntry;
    e->id = id;
    if (S().noFile) {
        e->minSounds = 4;
        e->limit = 8;
        e->maxSounds = 12;
    }
    S().entries.Add(e, id);
    return e;
}

SndCategoryEntry* FindOrMake(u32 id) {
    SndCategoryEntry* e = Lookup(id);
    return e ? e : Make(id);
}

// Places the limit between minSounds and maxSounds by the current headroom: 4 and 12 with headroom
// 0.5 give 8. Muted entries, and those silenced by another's solo, get 0.
void RecomputeLimit(SndCategoryEntry* e) {
    if ((S().solo && !e->solo) || e->mute) {
        e->limit = 0;
        return;
    }
    float span = float(e->maxSounds) - float(e->minSounds);
    float v = MathRoundF(float(e->minSounds) + SndGetHeadroom() * span);
    // The upper bound is the largest float below 2^32, so the value still fits the 32-bit limit.
    i64 next = i64(std::clamp(v, 0.0f, 4294967040.0f));
    // A change of one is ignored so that rounding does not make the limit flicker: from 8, a
    // result of 9 is dropped and 10 is taken.
    if (std::llabs(next - i64(e->limit)) > 1)
        e->limit = u32(next);
}

// Opens a profile file; null with the message logged when it cannot be read.
HProfile ReadProfile(const char16_t* name, const char* message) {
    HFile file = FileOpen(name, FILE_READ, nullptr);
    u32 size = 0;
    const char16_t* text = file ? FileLockText(file, &size) : nullptr;
    if (!text) {
        if (u32 id = FileNameToId(name))
            LogPrintfA(2, "%s %#08x", message, id);
        else
            LogPrintfA(2, "%s %S", message, name);
        if (file)
            HandleClose(file);
        return nullptr;
    }
    // The text is only needed for parsing, so the file is closed before the profile goes back to
    // the caller, who must close it. The size is in bytes and is divided to give characters.
    HProfile profile = ProfileCreate();
    ProfileParse(profile, text, size / u32(sizeof(char16_t)));
    FileUnlock(file, text);
    HandleClose(file);
    return profile;
}

// The limit is recomputed by float rounding every step: counts far beyond
// any voice budget are clamped so that it stays in range.
u32 ReadSounds(HProfile profile, const char16_t* section, const char16_t* key, u32 def) {
    const u32 v = ProfileGetUInt(profile, section, key, def, 0);
    if (v <= SND_CATEGORY_SOUNDS_MAX)
        return v;
    LogPrintfA(2, "Sound: Category '%S' %S %u clamped to %u", section, key, v,
               SND_CATEGORY_SOUNDS_MAX);
    return SND_CATEGORY_SOUNDS_MAX;
}

// Works out the attenuation for the current time and ends the fade when its time is up. A fade
// from 1 to 0 over 1000 ms stands at volume 0.75 after 250 ms.
void StepFade() {
    Fade& f = S().fade;
    if (!f.active)
        return;
    u32 now = SndGetTimeMs();
    // Signed differences keep the order right when the millisecond clock wraps: now 10 and end
    // 0xFFFFFFF0 differ by 26, so the fade is over. The second test sends a fade of no length to
    // the final value and so avoids a division by zero.
    if (i32(now - f.endMs) < 0 && i32(f.startMs - f.endMs) < 0) {
        float t = float(now - f.startMs) / float(f.endMs - f.startMs);
        f.attenuationMb = SndVolumeToMb(Clamp01(f.from + Clamp01(t) * (f.to - f.from)));
    } else {
        f.attenuationMb = SndVolumeToMb(f.to);
        f.active = false;
    }
}

}  // namespace

void SndCategoryEntry::RemovePlaying() {
    ASSERT_MSG(playing > 0, "voice count of a category below zero");
    --playing;
}

// Copies the values but not the hash node, so neither entry's place in the table changes.
void SndCategoryEntry::CopyValues(const SndCategoryEntry& o) {
    id = o.id;
    volumeMb = o.volumeMb;
    effectsMb = o.effectsMb;
    playing = o.playing;
    maxSounds = o.maxSounds;
    limit = o.limit;
    minSounds = o.minSounds;
    soundType = o.soundType;
    mode3d = o.mode3d;
    solo = o.solo;
    mute = o.mute;
    std::memcpy(name, o.name, sizeof name);
}

// Packs the first seven characters into a number, the first one least significant. A lower-case
// letter multiplies by 23 and adds its digit; another character multiplies by 1 and adds 0. "ab"
// gives 1 * 23 + 0 = 23, hence 0x30000017. Different names can share an id: "Ab" and "b" both give
// 0x30000001.
u32 SndCategoryId(const char16_t* name) {
    ASSERT(name != nullptr);
    u32 digit[7] = {}, radix[7] = {};
    bool ended = false;
    for (u32 i = 0; i < 7; ++i) {
        // Once the terminator is seen, the remaining places count as empty and the name is not
        // read past its end.
        char16_t c = ended ? 0 : name[i];
        if (c == 0)
            ended = true;
        radix[i] = 1;
        if (c >= u'a' && c <= u'z') {
            static const u8 kDigits[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                           12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};
            digit[i] = kDigits[c - u'a'];
            radix[i] = 23;
        }
    }
    u32 id = digit[6];
    for (i32 i = 5; i >= 0; --i)
        id = id * radix[i] + digit[i];
    // Seven base 23 digits stay below 3404825447, so the sum still fits in 32 bits.
    return id + 0x30000000u;
}

u32 SndCategoryGetDefaultId() {
    return SND_CATEGORY_DEFAULT_ID;
}

// Updates or creates an entry for each section. Entries the file does not name keep their values,
// and without a readable file new entries go back to the no-file values.
void SndLoadCategoryFile(const char16_t* name) {
    CategoryState& s = S();
    s.noFile = false;
    s.solo = false;
    if (!name || !*name) {
        s.noFile = true;
        return;
    }
    HProfile profile = ReadProfile(name, "Sound: Failed to load category init file");
    if (!profile) {
        s.noFile = true;
        return;
    }
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        // The id covers seven characters only, so a longer name would land on the entry of its own
        // beginning.
        if (StrLenW(section) >= 8) {
            LogPrintfA(2, "Sound: Category name '%S' is longer than seven characters", section);
            continue;
        }
        SndCategoryEntry* e = FindOrMake(SndCategoryId(section));
        e->volumeMb = ProfileGetInt(profile, section, u"Volume", 0, 0);
        e->effectsMb = ProfileGetInt(profile, section, u"Effects", -10000, 0);
        e->maxSounds = ReadSounds(profile, section, u"MaxSounds", 8);
        e->minSounds = ReadSounds(profile, section, u"MinSounds", 4);
        e->soundType = ProfileGetUInt(profile, section, u"SoundType", 0, 0);
        e->mode3d = ProfileGetUInt(profile, section, u"3DMode", 0, 0);
        e->solo = ProfileGetUInt(profile, section, u"Solo", 0, 0);
        e->mute = ProfileGetUInt(profile, section, u"Mute", 0, 0);
        // RecomputeLimit keeps a limit that is within one of its result, so it is given a defined
        // starting point here.
        e->limit = e->maxSounds;
        // Clearing first also removes what is left of a longer earlier name. Characters outside
        // ASCII are stored as question marks.
        std::memset(e->name, 0, sizeof e->name);
        for (u32 i = 0; i < 7 && section[i]; ++i)
            e->name[i] = section[i] < 0x80 ? char(section[i]) : '?';
        // Sections read before the solo one have their limits already; the next SndCategoryStep
        // sets them to 0.
        if (e->solo)
            s.solo = true;
        RecomputeLimit(e);
    }
    ProfileClose(sections);
    ProfileClose(profile);
}

// Adds the file's sections behind the presets already loaded, so after a file of three the next
// file begins at index 3. Returns 1 if at least one was added. The environment fade is reset to
// full volume even when no file is given.
u32 SndLoadEaxFile(const char16_t* name) {
    SndEnvironmentFade(1.0f, 0);
    if (!name || !*name)
        return 0;
    HProfile profile = ReadProfile(name, "Sound: Failed to load eax init file");
    if (!profile)
        return 0;
    CategoryState& s = S();
    u32 before = s.presets.Count();
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        SndListenerEnv preset;
        // Values are taken as written, without a range check; SndReverbUpdate clamps the finished
        // mix.
        for (u32 i = 0; i < SND_LISTENER_ENV_WORDS; ++i) {
            const Word& w = kListenerWords[i];
            if (w.isInt)
                SetInt(&preset, i, ProfileGetInt(profile, section, w.key, i32(w.def), w.keyIndex));
            else
                SetFloat(&preset, i, ProfileGetFloat(profile, section, w.key, w.def, w.keyIndex));
        }
        s.presets.Push(preset);
    }
    ProfileClose(sections);
    ProfileClose(profile);
    return s.presets.Count() > before ? 1 : 0;
}

// Does not return null: an unknown id gets the default entry, which is made if needed. No entry is
// made for the unknown id itself.
SndCategoryEntry* SndCategoryFind(u32 id) {
    if (SndCategoryEntry* e = Lookup(id))
        return e;
    return FindOrMake(SND_CATEGORY_DEFAULT_ID);
}

SndCategoryEntry* SndCategoryDefaultEntry() {
    return FindOrMake(SND_CATEGORY_DEFAULT_ID);
}

void SndCategoryStep() {
    for (SndCategoryEntry* e : S().entries)
        RecomputeLimit(e);
}

// Pointers from SndCategoryFind are invalid after this. With no presets left, SndReverbUpdate
// returns early until a file is loaded.
void SndCategoryFreeAll() {
    CategoryState& s = S();
    while (SndCategoryEntry* e = s.entries.Head()) {
        s.entries.Remove(e);
        delete e;
    }
    s.presets.SetCount(0);
    s.current = s.defaultPreset;
}

u32 SndCategorySolo() {
    return S().solo ? 1 : 0;
}

u32 SndEaxPresetCount() {
    return S().presets.Count();
}

// Returns null past the end. The pointer leads into the preset array, so do not keep it across a
// load, which may move the array.
const SndListenerEnv* SndEaxPreset(u32 index) {
    return index < S().presets.Count() ? &S().presets[index] : nullptr;
}

const SndListenerEnv* SndEaxDefaultPreset() {
    return &S().defaultPreset;
}

const SndListenerEnv* SndListenerEnvironment() {
    return &S().current;
}

// Sets the room level to the lowest value its range allows. As this becomes the current
// environment, a later SndReverbUpdate compares its mix with it and sends again if they differ.
void SndEaxOff() {
    CategoryState& s = S();
    s.current = s.defaultPreset;
    s.current.room = -10000;
    s.current.roomHf = 0;
    s.current.roomLf = 0;
    SndGetDevice()->SetEnvironment(&s.current);
}

// Starts from the default preset and adds, for up to four reverb voices, the preset's difference
// from the default times the voice's volume. With Reverb 200 by default and 1000 in the preset,
// weight 0.5 gives 600, and a second such voice brings it to 1000.
void SndReverbUpdate() {
    CategoryState& s = S();
    if (s.presets.Count() == 0)
        return;
    SndListenerEnv result = s.defaultPreset;
    u32 taken = 0;
    for (CSoundImp* v = SndVoiceReverbHead(); v && taken < 4; v = SndVoiceReverbNext(v)) {
        i32 value = SndVoiceEnvironmentValue(v);
        if (value < 0 || u32(value) >= s.presets.Count()) {
            // Scripts are archive data: a bad value leaves the voice out.
            if (!v->environmentLogged) {
                v->environmentLogged = true;
                LogPrintfA(2, "Sound: Script environment %d is not a preset", value);
            }
            continue;
        }
        // Counted only after the value check, so a voice with a bad value does not use up one of
        // the four places.
        ++taken;
        const SndListenerEnv& p = s.presets[u32(value)];
        float weight = SndMbToVolume(v->GetUserVolume());
        for (u32 i = 0; i < SND_LISTENER_ENV_WORDS; ++i) {
            if (kListenerWords[i].isInt) {
                float d = float(i64(GetInt(&p, i)) - GetInt(&s.defaultPreset, i)) * weight;
                // Bounds the float before it is converted; the sum is then made in 64 bits and cut
                // back to 32.
                d = std::clamp(d, -2.0e9f, 2.0e9f);
                i64 sum = i64(GetInt(&result, i)) + i64(d);
                SetInt(&result, i, i32(std::clamp<i64>(sum, INT32_MIN, INT32_MAX)));
            } else {
                SetFloat(&result, i,
                         GetFloat(&result, i) +
                             (GetFloat(&p, i) - GetFloat(&s.defaultPreset, i)) * weight);
            }
        }
    }
    // Differences add up, so several loud voices can push a word out of its range.
    Clamp(&result, kListenerWords, SND_LISTENER_ENV_WORDS);
    // An unchanged mix ends here and spares the device a call.
    if (std::memcmp(&result, &s.current, sizeof result) == 0)
        return;
    // Stored even when EAX is off, so SndListenerEnvironment still reports the mix.
    s.current = result;
    if (SndGetEax())
        SndGetDevice()->SetEnvironment(&s.current);
}

// Meant to run once per frame: clearing the count opens the next three line tests.
void SndReverbStep() {
    StepFade();
    S().lineTests = 0;
}

// Begins at the attenuation in force now, so a fade started in the middle of another does not
// jump. A time of 0 takes effect before the call returns.
void SndEnvironmentFade(float level, u32 fadeMs) {
    Fade& f = S().fade;
    u32 now = SndGetTimeMs();
    f.from = Clamp01(SndMbToVolume(f.attenuationMb));
    f.to = Clamp01(level);
    f.startMs = now;
    f.endMs = now + fadeMs;
    f.active = true;
    if (fadeMs == 0)
        StepFade();
}

i32 SndEnvironmentFadeMb() {
    return S().fade.attenuationMb;
}

// The caller keeps occlusion between calls: [0] is the time after which the next line test is due,
// with 0 for not tested yet, and [1] is the level aimed at. env->occlusion is read as the previous
// level and written as the new one, so it must survive between calls too.
void SndVoiceEnvironmentCompute(const SndVec3* position, i32 effectsMb, SndVoiceEnv* env,
                                float occlusion[2]) {
    CategoryState& s = S();
    const bool eax = SndGetEax() != 0;
    env->room = env->roomHf = eax ? effectsMb : -10000;
    float level = Clamp01(SndMbToVolume(env->occlusion));
    const float now = SndGetTimeSeconds();
    const bool first = occlusion[0] == 0.0f;
    if (now > occlusion[0]) {
        float target = 1.0f;
        SndVec3 from = SndGetListenerPosition();
        from.z -= 120.0f;
        float dx = position->x - from.x, dy = position->y - from.y, dz = position->z - from.z;
        float distSq = dx * dx + dy * dy + dz * dz;
        u32 quality = SndGetQuality();
        // 57600 is 240 squared, so nearer sounds are not tested and aim at full level. At most
        // three tests run per frame, except that a voice not yet tested may go over that number.
        if (s.map->isLoaded() && eax && distSq > 57600.0f && quality >= 3 && quality <= 4 &&
            (s.lineTests < 3 || first)) {
            float fraction = 1.0f;
            // A hit in the last quarter of the segment, near the sound itself, does not count as
            // occlusion.
            bool occluded = s.map->traceSegment(&from, position, 0x1C, &fraction) && fraction < 0.75f;
            // The next test comes 1.5 to about 2 seconds later; the random part spreads out voices
            // that started together.
            occlusion[0] = now + float(1500 + RandRange(0, 500)) * 0.001f;
            ++s.lineTests;
            if (occluded) {
                // Farther occluded sounds aim lower: 0.4 close by, about 0.35 at 3000 units, and
                // 0.2 from roughly 5995 units on.
                float p = distSq * 2.7822294e-08f;
                target = p > 0.0f ? 0.4f - 0.2f * std::fmin(p, 1.0f) : 0.4f;
            }
        }
        occlusion[1] = target;
    }
    const float target = occlusion[1];
    // A voice not tested before takes the target at once, since there is no earlier level to glide
    // from.
    if (first) {
        level = target;
    } else {
        // The level moves by at most half the volume range per second: a 0.02 s step allows 0.01,
        // so going from 1 to 0.4 takes 1.2 seconds.
        float most = SndGetStepSeconds() * 0.5f;
        level += std::clamp(target - level, -most, most);
    }
    // Both values are attenuations, so the smaller is the quieter one, and the environment fade
    // caps voices that are not occluded.
    env->occlusion = std::min(SndVolumeToMb(Clamp01(level)), s.fade.attenuationMb);
    Clamp(env, kVoiceWords, 12);
}

void SndVoiceEnvDefault(SndVoiceEnv* env) {
    Defaults(env, kVoiceWords, 12);
}

u32 SndLineTestsThisFrame() {
    return S().lineTests;
}

void SndSetMapOps(const SndMapOps* ops) {
    S().map = ops ? ops : &kNoMap;
}
