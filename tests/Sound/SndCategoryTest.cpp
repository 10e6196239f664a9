/*
 * Checks sound categories, the EAX preset blend and the occlusion line tests against a recording
 * device, a fake map and a clock that the tests move by hand. The fixture installs the hooks,
 * starts the sound system and takes it down afterwards, because much of the tested state is
 * process-wide. A typical test writes an ini file, loads it, then creates voices or steps the
 * system. It then reads the category entries, the log lines caught by Listen or the environments
 * caught by g_rec. The id test needs none of that and compares the id packing with the output of a
 * Python tool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Sound/SndTestIo.h"
#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Sound/SndCategory.h"
#include "Sound/SndMain.h"
#include "Sound/SndThread.h"
#include "Sound/SndVoice.h"
#include "tests/Sound/SndAmbientOps.h"
#include "tests/Sound/SndDecodeTestUtil.h"
#include "tools/sound/SndProfileBuild.h"
#include "tests/TestPython.h"

namespace {

// Milliseconds handed out by the nowMs hook. The fixture does not set it back, so time keeps
// rising from one test to the next within a process.
u32 g_clock = 700000;
RecDevice g_rec;
std::vector<std::u16string> g_log;

// Only lines of level 2 are kept, so LogCount cannot see messages of other levels.
void Listen(u32 level, const char16_t* text) {
    if (level == 2)
        g_log.push_back(text);
}

// With position 0, rfind can match only at the start of a line, so the same words further in do
// not count.
u32 LogCount(const std::u16string& start) {
    u32 n = 0;
    for (const std::u16string& line : g_log)
        n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

// Widens byte by byte without decoding UTF-8, so it is right only for ASCII names and paths.
std::u16string U16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A cache entry whose sounds are duplicates of one device sound.
class Entry final : public SndCacheEntry {
public:
    // 44100 mono samples of 2 bytes make 88200 bytes a second, so the base sound lasts one second.
    // The device must already exist, which is why the tests make their entry after SetUp.
    Entry() {
        format = PlatWaveFormat{1, 1, 44100, 88200, 2, 16, 0};
        base = SndGetDevice()->CreateSound(0, &format, 88200, nullptr);
    }
    // Needs the device still running, so TearDown drops the entry before SndShutdown.
    ~Entry() { SndGetDevice()->Release(base); }
    SndDevSound* TakeDeviceSound() override { return SndGetDevice()->DuplicateSound(base); }
    const PlatWaveFormat* Format() override { return &format; }
    void AddVoice(CSoundImp*) override {}
    void RemoveVoice(CSoundImp*) override {}
    float FilterLevel() override { return 0; }
    void AdvanceFilter(u32) override {}
    PlatWaveFormat format;
    SndDevSound* base;
};

// The answers of the map callbacks. They are read at each call, so a test can change them between
// two computations; traces counts the line tests asked for.
struct FakeMap {
    u32 loaded = 1;
    u32 hit = 1;
    float fraction = 0.5f;
    u32 traces = 0;
};
FakeMap g_map;
const SndMapOps kFakeMap = {
    [] { return g_map.loaded; },
    [](const SndVec3*, const SndVec3*, u32 kinds, float* fraction) {
        EXPECT_EQ(kinds, 0x1Cu);
        ++g_map.traces;
        *fraction = g_map.fraction;
        return g_map.hit;
    },
};

struct SndCategoryFixture : ::testing::Test {
    SndHooks hooks = *SndDefaultHooks();
    std::string dir;
    std::unique_ptr<Entry> held;  // outlives the voices made of it

    void SetUp() override {
        SndTestIoInit();
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tl-sndcat-XXXXXX";
        // mkdtemp writes the unique name over the X characters in place, so dir holds the real
        // directory afterwards.
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        g_log.clear();
        LogAddListener(Listen);
        g_rec.Reset();
        g_map = FakeMap{};
        hooks.nowMs = [] { return g_clock; };
        hooks.directSoundDevice = [] { return static_cast<SndDevice*>(&g_rec); };
        // The hooks and the device choice go in before SndInitialize so that it comes up on the
        // test clock and g_rec. The assertion below stops the test if another device was picked.
        SndSetHooks(&hooks);
        SndDecodeSetManual(true);
        SndSetDeviceChoice(SND_DEVICE_DSOUND);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), &g_rec);
        Update(0);
    }
    // The order matters: voices go before the entry they were made of, and the entry before the
    // device that releases its sound. The settings after the shutdown are process-wide and would
    // otherwise leak into the next test.
    void TearDown() override {
        SndVoiceDeleteAll();
        held.reset();
        SndVoiceSetScriptOps(nullptr);
        SndSetMapOps(nullptr);
        SndShutdown();
        SndLoadCategoryFile(nullptr);
        SndSetHeadroom(1.0f);
        SndSetQuality(2);
        SndSetDeviceChoice(SND_DEVICE_AUTO);
        SndSetHooks(nullptr);
        SndDecodeSetManual(false);
        LogRemoveListener(Listen);
        std::filesystem::remove_all(dir);
    }
    // A second call destroys the previous entry, so voices made of that one must be gone by then.
    Entry& NewEntry() {
        held = std::make_unique<Entry>();
        return *held;
    }
    void Update(u32 ms) {
        // The clock moves first, so that the update already sees the new time.
        g_clock += ms;
        SndUpdate();
    }
    std::u16string Write(const char* name, const std::vector<SndProfileSection>& sections) {
        std::string path = dir + "/" + name;
        // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(SndProfileWrite(path, sections));
        return U16(path);
    }
};

TEST(SndCategoryIds, MatchThePackerOfTheRule) {
    const char* names[] = {"amb", "Amb", "mb", "kvz", "abcdefg", "w", "x1y", "zzzzzzz",
                           "music", "Music", "default", "ab", "uvwxyz"};
    std::string cmd = TestPython() + " " + std::string(TL_TEST_SOURCE_DIR) + "/tools/sound/snd_category_id.py";
    for (const char* n : names)
        cmd += std::string(" ") + n;
    std::string out;
    // If the tool cannot be started, out stays empty and the comparison loop below runs zero
    // times.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    std::istringstream lines(out);
    std::string name, hex;
    u32 seen = 0;
    while (lines >> name >> hex) {
        EXPECT_EQ(SndCategoryId(U16(name).c_str()), u32(std::stoul(hex, nullptr, 16))) << name;
        ++seen;
    }
    // Without this count a tool that printed nothing, or too few lines, would let the test pass.
    EXPECT_EQ(seen, std::size(names));
    // The default id is the one of "default"; a capital packs nothing, so
    // "Amb" is the id of "mb" and not that of "amb".
    EXPECT_EQ(SndCategoryId(u"default"), SndCategoryGetDefaultId());
    EXPECT_EQ(SndCategoryId(u"Amb"), SndCategoryId(u"mb"));
    EXPECT_NE(SndCategoryId(u"Amb"), SndCategoryId(u"amb"));
}

TEST_F(SndCategoryFixture, CategoryFileValuesAndLimits) {
    // Starts from an empty set, so the entries found below come from this file and not from an
    // earlier load.
    SndCategoryFreeAll();
    std::u16string path = Write("cat.ini", {
        {u"ambient", {{u"MinSounds", u"2"}, {u"MaxSounds", u"10"}, {u"Volume", u"-300"},
                      {u"Effects", u"-500"}, {u"SoundType", u"1"}, {u"3DMode", u"2"}}},
        {u"plain", {{u"Comment", u"x"}}},
        {u"toolongname", {{u"MaxSounds", u"3"}}},
    });
    SndSetHeadroom(1.0f);
    SndLoadCategoryFile(path.c_str());
    EXPECT_EQ(LogCount(u"Sound: Category name 'toolongname' is longer than seven characters"), 1u);
    EXPECT_EQ(SndCategorySolo(), 0u);

    SndCategoryEntry* amb = SndCategoryFind(SndCategoryId(u"ambient"));
    EXPECT_EQ(amb->id, SndCategoryId(u"ambient"));
    EXPECT_EQ(amb->GetVolume(), -300);
    EXPECT_EQ(amb->GetEffects(), -500);
    EXPECT_EQ(amb->GetSoundType(), 1u);
    EXPECT_EQ(amb->Get3dMode(), 2u);
    EXPECT_STREQ(amb->GetName(), "ambient");
    // The file was loaded at headroom 1, where the limit is MaxSounds.
    EXPECT_EQ(amb->GetLimit(), 10u);
    // The limit breathes with the headroom, moving only by more than one.
    const struct {
        // The moved values lie on the line from MinSounds to MaxSounds: 2 + 8 * 0.5 = 6 and 2 + 8
        // * 0.75 = 8. Headroom 0.55 would give 6.4 and 0.6 would give 6.8, too close to the
        // current 6 and 8 to move it. Each row starts from the limit the row before left, so their
        // order matters.
        float headroom;
        u32 limit;
    } steps[] = {{0.5f, 6}, {0.55f, 6}, {0.75f, 8}, {0.6f, 8}, {0.0f, 2}};
    for (const auto& s : steps) {
        SndSetHeadroom(s.headroom);
        SndCategoryStep();
        EXPECT_EQ(amb->GetLimit(), s.limit) << s.headroom;
    }

    SndCategoryEntry* plain = SndCategoryFind(SndCategoryId(u"plain"));
    EXPECT_NE(plain, amb);
    // The section has no key that sets a value, so these are the defaults of a section in a file.
    // They differ from the values used when no file is loaded, where MaxSounds is 12 and Effects
    // is 0.
    EXPECT_EQ(plain->GetVolume(), 0);
    EXPECT_EQ(plain->GetEffects(), -10000);
    EXPECT_EQ(plain->maxSounds, 8u);
    EXPECT_EQ(plain->minSounds, 4u);
    EXPECT_EQ(plain->Get3dMode(), 0u);

    // Unknown ids and the skipped long name share the default entry, made
    // with nothing allowed once a file is loaded.
    SndCategoryEntry* def = SndCategoryFind(0x12345678);
    EXPECT_EQ(def->id, SndCategoryGetDefaultId());
    // These are the first seven letters of the long name, so finding the default entry shows that
    // the name was dropped and not cut to length.
    EXPECT_EQ(SndCategoryFind(SndCategoryId(u"toolong")), def);
    EXPECT_EQ(def->GetLimit(), 0u);
    EXPECT_EQ(def->maxSounds, 0u);
}

TEST_F(SndCategoryFixture, HugeCountsAreClampedWhenRead) {
    // Counts from the file beyond any voice budget: the limit still follows
    // the headroom, from load through every step.
    SndCategoryFreeAll();
    std::u16string path = Write("huge.ini", {
        {u"big", {{u"MinSounds", u"2"}, {u"MaxSounds", u"2097152"}}},
        {u"huge", {{u"MinSounds", u"4294967295"}, {u"MaxSounds", u"4294967295"}}},
        {u"upside", {{u"MinSounds", u"3000000"}, {u"MaxSounds", u"1"}}},
    });
    SndSetHeadroom(1.0f);
    SndLoadCategoryFile(path.c_str());
    const u32 cap = SND_CATEGORY_SOUNDS_MAX;
    const struct {
        const char16_t* name;
        // The limits expected at headroom 1 and headroom 0. For "upside" the minimum is above the
        // maximum and the two are not swapped: full headroom gives 1 and none gives the cap.
        u32 atFull, atNone;
    } cases[] = {{u"big", cap, 2}, {u"huge", cap, cap}, {u"upside", 1, cap}};
    for (const auto& c : cases) {
        SndCategoryEntry* e = SndCategoryFind(SndCategoryId(c.name));
        EXPECT_LE(e->maxSounds, cap);
        EXPECT_LE(e->minSounds, cap);
        SndSetHeadroom(1.0f);
        SndCategoryStep();
        // Narrows the first three characters for the failure message; the shortest name, "big",
        // has just three.
        EXPECT_EQ(e->GetLimit(), c.atFull) << std::string(c.name, c.name + 3);
        SndSetHeadroom(0.0f);
        SndCategoryStep();
        EXPECT_EQ(e->GetLimit(), c.atNone) << std::string(c.name, c.name + 3);
    }
    EXPECT_EQ(LogCount(u"Sound: Category 'big' MaxSounds"), 1u);
    EXPECT_EQ(LogCount(u"Sound: Category 'upside' MinSounds"), 1u);
}

// Voices take their entry by id: its volume, sound type and, for 3D voices,
// its reverb send.
TEST_F(SndCategoryFixture, VoicesReadTheirEntry) {
    SndCategoryFreeAll();
    std::u16string path = Write("cat.ini", {
        {u"ambient", {{u"Volume", u"-300"}, {u"Effects", u"-500"}, {u"SoundType", u"2"},
                      {u"MinSounds", u"5"}, {u"MaxSounds", u"5"}}},
    });
    SndLoadCategoryFile(path.c_str());
    SndSetEax(1);
    Entry& entry = NewEntry();
    struct Case {
        u32 flags;
        // Effects reaches the environment of the 3D voice only; the flat voice keeps 0.
        i32 room;
    } const cases[] = {{SND_FLAG_3D, -500}, {0, 0}};
    for (const Case& c : cases) {
        SndPlayRequest r;
        r.flags = c.flags | SND_FLAG_CATEGORY_ENTRY;
        r.categoryEntry = SndCategoryId(u"ambient");
        r.position = {10, 0, 0};
        CSoundImp* v = SndVoiceCreate(nullptr, &entry, &r);
        EXPECT_EQ(v->category, SndCategoryFind(SndCategoryId(u"ambient")));
        // The request names no category of its own; SoundType 2 of the entry puts the interface
        // category into its flags.
        EXPECT_EQ(v->request.flags & SND_FLAG_CATEGORY_MASK, u32(SND_CAT_INTERFACE));
        EXPECT_EQ(v->env.room, c.room);
        EXPECT_EQ(v->env.roomHf, c.room);
        // Both values are in millibels, so the entry's volume is added to the attenuation of the
        // category.
        EXPECT_EQ(v->GetVolume(), SndGetCategoryAttenuation(SND_CAT_INTERFACE) - 300);
        delete v;
    }
}

TEST_F(SndCategoryFixture, SoloAndMuteSilenceTheOthers) {
    SndCategoryFreeAll();
    // Equal minimum and maximum pin each limit whatever the headroom, so a 0 below can come only
    // from solo or mute. "ambient" has neither key and is silenced because "music" is solo.
    std::u16string path = Write("solo.ini", {
        {u"ambient", {{u"MinSounds", u"3"}, {u"MaxSounds", u"3"}}},
        {u"music", {{u"MinSounds", u"5"}, {u"MaxSounds", u"5"}, {u"Solo", u"1"}}},
        {u"steps", {{u"MinSounds", u"4"}, {u"MaxSounds", u"4"}, {u"Mute", u"1"}}},
    });
    SndLoadCategoryFile(path.c_str());
    SndCategoryStep();
    EXPECT_EQ(SndCategorySolo(), 1u);
    EXPECT_EQ(SndCategoryFind(SndCategoryId(u"ambient"))->GetLimit(), 0u);
    EXPECT_EQ(SndCategoryFind(SndCategoryId(u"music"))->GetLimit(), 5u);
    EXPECT_EQ(SndCategoryFind(SndCategoryId(u"steps"))->GetLimit(), 0u);
}

TEST_F(SndCategoryFixture, WithoutAFileEveryCategoryPlaysEight) {
    SndCategoryFreeAll();
    const std::u16string missing = U16(dir + "/none.ini");
    const char16_t* names[] = {u"", missing.c_str()};
    for (const char16_t* name : names) {
        SndLoadCategoryFile(name);
        SndCategoryEntry* e = SndCategoryFind(SndCategoryId(u"ambient"));
        // The limit starts halfway between the two counts, 4 + (12 - 4) / 2 = 8. No step runs
        // after a load in this test, so it is still 8 when the voices start below.
        EXPECT_EQ(e->GetLimit(), 8u);
        EXPECT_EQ(e->minSounds, 4u);
        EXPECT_EQ(e->maxSounds, 12u);
        EXPECT_EQ(e->GetEffects(), 0);
        SndCategoryFreeAll();
    }
    EXPECT_EQ(LogCount(u"Sound: Failed to load category init file " + missing), 1u);

    // Eight voices of a category play at once, the ninth is refused.
    SndCategoryFreeAll();
    SndLoadCategoryFile(nullptr);
    Entry& entry = NewEntry();
    u32 started = 0;
    for (int i = 0; i < 9; ++i) {
        SndPlayRequest r;
        r.flags = SND_CAT_EFFECT | SND_FLAG_CATEGORY_ENTRY;
        r.categoryEntry = SndCategoryId(u"steps");
        CSoundImp* v = SndVoiceCreate(nullptr, &entry, &r);
        // Start returns zero once the limit is reached. The refused voice is deleted here, while
        // the started ones stay until SndVoiceDeleteAll.
        if (v->Start())
            ++started;
        else
            delete v;
    }
    EXPECT_EQ(started, 8u);
    EXPECT_EQ(SndCategoryFind(SndCategoryId(u"steps"))->GetPlaying(), 8u);
    SndVoiceDeleteAll();
}

TEST_F(SndCategoryFixture, EaxPresetsBlendAndTurnOff) {
    std::u16string path = Write("eax.ini", {
        {u"hall", {{u"RoomEffect", u"-500"}, {u"DecayTime", u"2.0"},
                   {u"ReflectionsPan", u"0.5, -0.25, 1"}}},
        {u"cave", {{u"RoomEffect", u"-200"}, {u"DecayTime", u"3.0"}, {u"Reverb", u"5000"}}},
        {u"pit", {{u"RoomEffect", u"0"}}},
    });
    EXPECT_EQ(SndLoadEaxFile(path.c_str()), 1u);
    // Presets are numbered in the order of their sections: hall is 0, cave is 1 and pit is 2. The
    // script codes below use these numbers.
    ASSERT_EQ(SndEaxPresetCount(), 3u);
    const SndListenerEnv* hall = SndEaxPreset(0);
    EXPECT_EQ(hall->room, -500);
    EXPECT_FLOAT_EQ(hall->decayTime, 2.0f);
    EXPECT_FLOAT_EQ(hall->reflectionsPan[0], 0.5f);
    EXPECT_FLOAT_EQ(hall->reflectionsPan[1], -0.25f);
    EXPECT_FLOAT_EQ(hall->reflectionsPan[2], 1.0f);
    EXPECT_EQ(hall->roomHf, -100);  // defaults for absent keys
    EXPECT_FLOAT_EQ(hall->reverbPan[0], 1.0f);
    EXPECT_FLOAT_EQ(hall->airAbsorptionHf, -5.0f);

    SndVoiceSetScriptOps(&kSndAmbientOps);
    Entry& entry = NewEntry();
    // StartScript gets the address of a code, not its value. That is how the later writes to
    // codes[0] change the environment of a voice that is already running.
    i32 codes[2] = {0, 1};
    i32 mb[2] = {0, SndVolumeToMb(0.5f)};
    for (int i = 0; i < 2; ++i) {
        SndPlayRequest r;
        CSoundImp* v = SndVoiceCreate(nullptr, &entry, &r);
        v->request.userVolumeMb = mb[i];
        v->StartScript(&codes[i]);
    }
    SndSetEax(1);
    // Clears the records after EAX is switched on, so that only what SndReverbUpdate sends is
    // counted.
    g_rec.Reset();
    Update(10);
    ASSERT_EQ(SndVoiceReverbCount(), 2u);
    SndReverbUpdate();
    ASSERT_EQ(g_rec.environments.size(), 1u);
    // Converted back from whole millibels, because rounding leaves a weight slightly off 0.5.
    const float w = SndMbToVolume(mb[1]);
    // A copy, since later sends grow the vector and could leave a reference dangling.
    const SndListenerEnv sent = g_rec.environments[0];
    // Each voice adds its preset's distance from the default, times its volume. With a weight near
    // 0.5 that is -1000 + 500 + 400, about -100. The second share is cut to an integer by itself
    // before it is added.
    EXPECT_EQ(sent.room, -1000 + (-500 + 1000) + i32((-200 + 1000) * w));
    EXPECT_FLOAT_EQ(sent.decayTime, 1.49f + (2.0f - 1.49f) + (3.0f - 1.49f) * w);
    EXPECT_EQ(sent.reverb, 2000);  // clamped
    EXPECT_EQ(std::memcmp(SndListenerEnvironment(), &sent, sizeof sent), 0);
    SndReverbUpdate();  // unchanged: nothing sent
    EXPECT_EQ(g_rec.environments.size(), 1u);

    // A louder room clamps to 0.
    codes[0] = 2;
    SndReverbUpdate();
    ASSERT_EQ(g_rec.environments.size(), 2u);
    // The pit adds 1000 and the cave about 400 to -1000, which would be about 400 without the
    // clamp.
    EXPECT_EQ(g_rec.environments[1].room, 0);

    // With EAX off the blend is kept but not sent.
    codes[0] = 0;
    SndSetEax(0);
    // Switching EAX off sends the silent environment at once, without waiting for SndReverbUpdate.
    ASSERT_EQ(g_rec.environments.size(), 3u);
    const SndListenerEnv off = g_rec.environments[2];
    EXPECT_EQ(off.room, -10000);
    EXPECT_EQ(off.roomHf, 0);
    EXPECT_EQ(off.roomLf, 0);
    EXPECT_FLOAT_EQ(off.decayTime, 1.49f);
    EXPECT_EQ(off.reflections, -2602);
    SndReverbUpdate();
    EXPECT_EQ(g_rec.environments.size(), 3u);
    // Code 0 is back in place, so the kept blend has the room of the first one again.
    EXPECT_EQ(SndListenerEnvironment()->room, sent.room);
}

TEST_F(SndCategoryFixture, AScriptEnvironmentBeyondThePresetsIsLeftOutOnce) {
    std::u16string path = Write("eax.ini", {{u"hall", {{u"RoomEffect", u"-500"}}}});
    ASSERT_EQ(SndLoadEaxFile(path.c_str()), 1u);
    SndVoiceSetScriptOps(&kSndAmbientOps);
    Entry& entry = NewEntry();
    // The file holds one preset, so only code 0 is valid; 99 lies beyond the end and -1 before the
    // start.
    i32 codes[3] = {99, -1, 0};
    for (i32& code : codes) {
        SndPlayRequest r;
        SndVoiceCreate(nullptr, &entry, &r)->StartScript(&code);
    }
    SndSetEax(1);
    g_rec.Reset();
    Update(10);
    SndReverbUpdate();
    // The second update meets the same bad codes and must not log them again. The blend has not
    // changed either, so it sends no second environment.
    SndReverbUpdate();
    EXPECT_EQ(LogCount(u"Sound: Script environment 99 is not a preset"), 1u);
    EXPECT_EQ(LogCount(u"Sound: Script environment -1 is not a preset"), 1u);
    ASSERT_EQ(g_rec.environments.size(), 1u);
    EXPECT_EQ(g_rec.environments[0].room, -500);  // only the good voice blends
}

TEST_F(SndCategoryFixture, OcclusionFollowsTheRationedLineTest) {
    SndSetMapOps(&kFakeMap);
    SndSetEax(1);
    SndSetQuality(3);
    // Opens a new frame for the line test budget.
    SndReverbStep();
    const SndVec3 far{1000, 0, 0};  // beyond 240 units of the point 120 above the listener
    SndVoiceEnv env;
    SndVoiceEnvDefault(&env);
    // The first value is the time of the next check and the second the target level. A time of 0
    // marks a voice that has not been checked yet.
    float state[2] = {0.0f, 1.0f};
    SndVoiceEnvironmentCompute(&far, -500, &env, state);
    EXPECT_EQ(g_map.traces, 1u);
    EXPECT_EQ(env.room, -500);
    EXPECT_EQ(env.roomHf, -500);
    // The squared distance is 1000000 + 14400 = 1014400, which makes the target about 0.4 - 0.2 *
    // 0.0282 = 0.394.
    const float distSq = 1000.0f * 1000.0f + 120.0f * 120.0f;
    const float target = 0.4f - 0.2f * (distSq * 2.7822294e-08f);
    EXPECT_FLOAT_EQ(state[1], target);
    EXPECT_EQ(env.occlusion, SndVolumeToMb(target));  // the first check jumps
    const float nowS = SndGetTimeSeconds();
    // The next check falls somewhere from 1.5 to 2 seconds ahead, so the test accepts a range; the
    // small slack covers float rounding.
    EXPECT_GE(state[0], nowS + 1.5f - 1e-3f);
    EXPECT_LE(state[0], nowS + 2.0f);
    EXPECT_FLOAT_EQ(env.unread, 1.5f);
    EXPECT_FLOAT_EQ(env.exclusionLfRatio, 1.0f);

    // Before the next check time the target stays, whatever the map says.
    g_map.hit = 0;
    Update(100);
    SndVoiceEnvironmentCompute(&far, -500, &env, state);
    EXPECT_EQ(g_map.traces, 1u);
    EXPECT_FLOAT_EQ(state[1], target);

    // Past it the clear line raises the level by at most half the step.
    for (int i = 0; i < 10; ++i)
        Update(200);
    // The ten updates add 2000 ms to the 100 ms before, which is past the latest possible check
    // time of 2 seconds.
    const i32 before = env.occlusion;
    SndVoiceEnvironmentCompute(&far, -500, &env, state);
    EXPECT_EQ(g_map.traces, 2u);
    EXPECT_FLOAT_EQ(state[1], 1.0f);
    // The target jumps to 1 but the level follows slowly. With a step of 0.2 seconds it may rise
    // by 0.1, from about 0.394 to about 0.494.
    const float most = SndGetStepSeconds() * 0.5f;
    EXPECT_EQ(env.occlusion, SndVolumeToMb(SndMbToVolume(before) + most));

    // The environment fade caps the occlusion.
    SndEnvironmentFade(0.1f, 0);
    SndVoiceEnvironmentCompute(&far, -500, &env, state);
    // A level of 0.1 is -20 dB, or -2000 millibels, which is below the level reached above and so
    // wins.
    EXPECT_EQ(env.occlusion, -2000);
    // Levels come from scripts, archive data: kept within 0..1.
    SndEnvironmentFade(-0.5f, 0);
    EXPECT_EQ(SndEnvironmentFadeMb(), -10000);
    SndEnvironmentFade(1.5f, 0);
    EXPECT_EQ(SndEnvironmentFadeMb(), 0);
}

TEST_F(SndCategoryFixture, LineTestsOnlyWhenAllowedAndThreePerFrame) {
    SndSetMapOps(&kFakeMap);
    const SndVec3 far{1000, 0, 0}, near{100, 0, 0};
    // A line test needs quality 3 or more, EAX on, a loaded map and enough distance. The near
    // point is sqrt(100 * 100 + 120 * 120), about 156 units from the raised listening point and so
    // within 240; the far one is about 1007 away.
    struct Case {
        u32 quality, eax, loaded;
        SndVec3 at;
        u32 traces;
    } const cases[] = {
        {3, 1, 1, far, 1}, {4, 1, 1, far, 1}, {2, 1, 1, far, 0},
        {3, 0, 1, far, 0}, {3, 1, 0, far, 0}, {3, 1, 1, near, 0},
    };
    for (const Case& c : cases) {
        SndSetQuality(i32(c.quality));
        SndSetEax(c.eax);
        g_map.loaded = c.loaded;
        g_map.traces = 0;
        SndReverbStep();
        SndVoiceEnv env;
        SndVoiceEnvDefault(&env);
        // Fresh state makes every case a first check, so neither the check time nor the frame
        // budget can hold a test back.
        float state[2] = {0.0f, 1.0f};
        SndVoiceEnvironmentCompute(&c.at, -700, &env, state);
        EXPECT_EQ(g_map.traces, c.traces) << c.quality << c.eax << c.loaded << c.at.x;
        EXPECT_EQ(env.room, c.eax ? -700 : -10000);
        EXPECT_EQ(state[0] != 0.0f, c.traces == 1);  // the next check only moves with a test
    }

    // First checks always test; later ones at most three per frame.
    SndSetQuality(3);
    SndSetEax(1);
    g_map.loaded = 1;
    g_map.traces = 0;
    SndReverbStep();
    // The states are kept for both halves: the first checks here give each voice the check time
    // that the later frames depend on.
    SndVoiceEnv env[5];
    float state[5][2];
    for (int i = 0; i < 5; ++i) {
        SndVoiceEnvDefault(&env[i]);
        state[i][0] = 0.0f;
        state[i][1] = 1.0f;
        SndVoiceEnvironmentCompute(&far, 0, &env[i], state[i]);
    }
    EXPECT_EQ(g_map.traces, 5u);
    for (int i = 0; i < 11; ++i)
        Update(200);
    // The eleven updates add 2200 ms, so all five voices are due again, and this step opens a
    // frame with a full budget.
    SndReverbStep();
    g_map.traces = 0;
    for (int i = 0; i < 5; ++i)
        SndVoiceEnvironmentCompute(&far, 0, &env[i], state[i]);
    EXPECT_EQ(g_map.traces, 3u);
    SndReverbStep();
    for (int i = 0; i < 5; ++i)
        SndVoiceEnvironmentCompute(&far, 0, &env[i], state[i]);
    // The count was not reset, so this frame added two tests. The three voices tested before have
    // new check times and leave the budget to the two that were put off.
    EXPECT_EQ(g_map.traces, 5u);
}

}  // namespace
