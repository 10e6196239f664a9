/*
 * Tests the sound cache from play call to eviction, with a recording device, in-memory files and a
 * clock the tests move by hand. Frame advances the clock, runs the front end's update and then one
 * pass of the decode thread, so loading takes place only while a test steps frames. The tests
 * follow an entry through SndCacheQuery and the voices through their handles. Hooks, clock, file
 * layer, options and the default category are process-wide; SetUp replaces them before
 * SndInitialize and TearDown puts them back after SndShutdown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Sound/SndCache.h"
#include "Sound/SndMain.h"
#include "Sound/SndScript.h"
#include "Sound/SndThread.h"
#include "Sound/SndVoice.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Sound/SndDecodeTestUtil.h"

namespace {

// Shared by the hooks and the decode thread as their only time source. It is not reset between
// tests and only moves forward.
u32 g_clock = 2000000;
RecDevice g_rec;
std::vector<std::u16string> g_logs;

u32 Clock() {
    return g_clock;
}

// Only level 2 lines are kept, so a test can compare the whole list without minding other log
// output.
void OnLog(u32 level, const char16_t* text) {
    if (level == 2)
        g_logs.push_back(text);
}

// Lets a test hold back a file's data: while ready is false the file is there, but its volume
// reports that it can't be read yet.
class ReadyLayer final : public FakeFileLayer {
public:
    bool ready = true;
    bool DiskIsReady(FileDiskVolume*) override { return ready; }
};

int g_scriptsClosed = 0;

// The sound system on the recording device with the decode thread stepped
// by the test, over in-memory files.
struct SndCacheFixture : ::testing::Test {
    SndHooks hooks = *SndDefaultHooks();
    ReadyLayer layer;
    SndCategoryEntry savedCategory = *SndCategoryDefaultEntry();

    void SetUp() override {
        g_rec.Reset();
        g_logs.clear();
        g_scriptsClosed = 0;
        FileSetLayer(&layer);
        hooks.nowMs = Clock;
        // Both device hooks give the recorder, and the explicit device choice below makes the
        // start-up pick it instead of the mute device; the ASSERT on SndGetDevice confirms that.
        hooks.directSoundDevice = []() -> SndDevice* { return &g_rec; };
        hooks.engineDevice = hooks.directSoundDevice;
        SndSetHooks(&hooks);
        // Manual mode and the fake clock are set before SndInitialize, so no decode work runs on
        // its own or by real time.
        SndDecodeSetManual(true);
        SndDecodeSetClock(Clock);
        // Lambdas without captures turn into plain function pointers, so the closes can only be
        // counted in a global. The table is static and outlives each fixture.
        static const SndScriptCodeOps scripts = {
            // The real loader, counting the closes.
            [](const char16_t* name, const void* data, u32 size) -> void* {
                return g_sndScriptCodeOps.load(name, data, size);
            },
            [](void* code) {
                ++g_scriptsClosed;
                g_sndScriptCodeOps.close(code);
            },
        };
        SndCacheSetScriptCodeOps(&scripts);
        // Raised so that the category's limit doesn't refuse the voices these tests start;
        // TearDown restores the saved entry.
        SndCategoryDefaultEntry()->limit = 100;
        SndSetDeviceChoice(SND_DEVICE_DSOUND);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), &g_rec);
        LogAddListener(OnLog);
        Frame(0);
    }
    void TearDown() override {
        LogRemoveListener(OnLog);
        // Shutdown comes while hooks, device and file layer are still in place, since releasing
        // entries may need them. The two counts then show that neither entries nor mute sounds are
        // left over.
        SndShutdown();
        EXPECT_EQ(SndCacheEntryCount(), 0u);
        EXPECT_EQ(MuteDeviceSoundCount(), 0u);
        SndSetDeviceChoice(SND_DEVICE_AUTO);
        SndSetHooks(nullptr);
        SndDecodeSetManual(false);
        SndDecodeSetClock(nullptr);
        SndCacheSetScriptCodeOps(nullptr);
        SndResetOptions();
        *SndCategoryDefaultEntry() = savedCategory;
        FileSetLayer(nullptr);
    }
    void Put(const std::string& path, const std::vector<u8>& bytes) {
        layer.disk[path] = std::string(bytes.begin(), bytes.end());
    }
    // One frame: the front end's update (the listener touched, so that mute
    // sounds advance), then one pass of the decode thread.
    void Frame(u32 ms) {
        // The clock moves first, so the update and the decode pass of one frame see the same time.
        g_clock += ms;
        SndVec3 at = SndGetListenerPosition(), fwd = SndGetListenerForward();
        SndSetListener(&at, &fwd);
        SndUpdate();
        SndDecodeRunPass();
    }
    void Frames(int n, u32 ms = 20) {
        for (int i = 0; i < n; ++i)
            Frame(ms);
    }
    // A failed query is recorded as a test failure, and the zeroed info is returned so that the
    // caller can go on. Flag 0x400 asks for the entry used by 3D sounds.
    static SndCacheInfo Info(const char16_t* name, u32 flags = 0) {
        SndCacheInfo info{};
        EXPECT_TRUE(SndCacheQuery(name, flags, &info));
        return info;
    }
    // Frames until the entry holds its device sound.
    void Loaded(const char16_t* name, u32 flags = 0) {
        // Gives up after 200 frames, 4 seconds of fake time. A failed ASSERT leaves only this
        // helper, not the calling test.
        for (int i = 0; i < 200 && !Info(name, flags).hasSound; ++i)
            Frame(20);
        ASSERT_TRUE(Info(name, flags).hasSound);
    }
    // Frames until the handle's voice has ended.
    void Ended(HSound h) {
        // Steps of 200 ms, up to 100 seconds of fake time, let a voice play to its end in few
        // frames.
        for (int i = 0; i < 500 && SndSoundIsActive(h); ++i)
            Frame(200);
        ASSERT_FALSE(SndSoundIsActive(h));
    }
};

TEST(SndCacheBudgetTest, BudgetFromPhysicalMemory) {
    // The values come in pairs around each threshold: 271 MB still gets 16 MB and 272 gets 32, 399
    // still gets 32 and 400 gets 64. Unknown memory, given as 0, falls into the lowest step.
    struct {
        u32 mb, bytes;
    } const cases[] = {{0, 16777216}, {256, 16777216}, {271, 16777216}, {272, 32u << 20},
                       {399, 32u << 20}, {400, 64u << 20}, {24000, 64u << 20}};
    for (const auto& c : cases) {
        SndCacheSetBudget(c.mb);
        EXPECT_EQ(SndCacheBudget(), c.bytes) << c.mb;
    }
}

TEST_F(SndCacheFixture, OneEntryPerNameAndBufferKind) {
    Put("/snd/a.mp3", Mp3LoadFixture("cbr128_js.mp3"));
    const SndVec3 at{0, 0, 0};
    HSound flat = SndPlay(u"/snd/a.mp3", 1);
    HSound spatial = SndPlay3d(u"/snd/a.mp3", 1, &at, 1.0f);
    HSound again = SndPlay(u"/SND/A.MP3", 1);  // the first entry, by name ignoring case
    EXPECT_EQ(SndCacheEntryCount(), 2u);
    EXPECT_EQ(Info(u"/snd/a.mp3").voices, 2u);
    EXPECT_EQ(Info(u"/snd/a.mp3", 0x400).voices, 1u);
    Loaded(u"/snd/a.mp3");
    Loaded(u"/snd/a.mp3", 0x400);
    EXPECT_TRUE(SndSoundIsActive(flat));
    EXPECT_TRUE(SndSoundIsActive(again));
    EXPECT_TRUE(SndSoundIsActive(spatial));
    // Three voices but two entries: the PCM is counted once per entry, so the two flat voices add
    // nothing for sharing one.
    EXPECT_EQ(SndCacheBytes(), 2 * DecoderOutput(Mp3LoadFixture("cbr128_js.mp3")).size());
    for (HSound h : {flat, spatial, again})
        HandleClose(h);
}

TEST_F(SndCacheFixture, SameOnceMakesNoSecondVoice) {
    Put("/snd/a.mp3", Mp3LoadFixture("cbr128_js.mp3"));
    HSound first = SndPlay(u"/snd/a.mp3", 0x20 | 1);  // no voice yet: plays
    Loaded(u"/snd/a.mp3");
    ASSERT_TRUE(SndSoundIsActive(first));
    // With 0x20 a sound that already has a voice yields a handle that is valid but inactive. The
    // caller must still close it.
    HSound second = SndPlay(u"/snd/a.mp3", 0x20 | 1);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(SndSoundIsActive(second));
    EXPECT_EQ(Info(u"/snd/a.mp3").voices, 1u);
    HSound plain = SndPlay(u"/snd/a.mp3", 1);
    EXPECT_TRUE(SndSoundIsActive(plain));
    for (HSound h : {first, second, plain})
        HandleClose(h);
}

TEST_F(SndCacheFixture, AMissingFileLogsOnceAndNeverPlays) {
    HArchive archive = ArchiveOpen(u"/data/archive.dat", FILE_READ, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    char16_t pseudo[FILE_NAME_CHARS];
    // The number is padded to six digits in the log, 0xabcde becoming 0x0abcde, while an ordinary
    // name is logged as it was given.
    FileIdToName(0xabcde, pseudo);
    struct {
        std::u16string name;
        std::u16string logged;
    } const cases[] = {
        {u"/snd/none.mp3", u"Sound '/snd/none.mp3' not found"},
        {pseudo, u"Sound '0x0abcde' not found"},
    };
    for (const auto& c : cases) {
        g_logs.clear();
        std::vector<HSound> handles;
        for (int i = 0; i < 3; ++i) {
            handles.push_back(SndPlay(c.name.c_str(), 1));
            Frames(3);
        }
        // The entry stays in the cache marked as missing. Later plays find that mark, so they
        // neither look for the file again nor log a second line.
        EXPECT_EQ(g_logs, std::vector<std::u16string>{c.logged});
        for (HSound h : handles) {
            EXPECT_FALSE(SndSoundIsActive(h));
            HandleClose(h);
        }
        SndCacheInfo info = Info(c.name.c_str());
        EXPECT_FALSE(info.exists);
        EXPECT_FALSE(info.pending);
    }
    EXPECT_EQ(SndCacheEntryCount(), 2u);
    EXPECT_TRUE(g_rec.created.empty());
    // The archive stops being the default before its handle is closed, so no lookup can reach a
    // closed archive.
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
}

TEST_F(SndCacheFixture, LoadPermission) {
    const std::vector<u8> mp3 = Mp3LoadFixture("cbr128_js.mp3");
    for (const char* n : {"/snd/i.mp3", "/snd/loop.mp3", "/snd/e0.mp3", "/snd/e1.mp3",
                          "/snd/e2.mp3", "/snd/e3.mp3", "/snd/e4.mp3", "/snd/e5.mp3",
                          "/snd/e6.mp3"})
        Put(n, mp3);
    // A muted category's quiet sounds wait; loops load all the same.
    SndSetVolume(SND_CAT_INTERFACE, 0.0f);
    HSound quiet = SndPlay(u"/snd/i.mp3", SND_CAT_INTERFACE);
    HSound loop = SndPlay(u"/snd/loop.mp3", SND_CAT_INTERFACE | 0x10);
    // Stat 4 counts running decodes. Two sounds were played, but only the loop's has begun: a loop
    // must be ready when the volume comes back, while a short quiet sound can wait.
    EXPECT_EQ(SndGetStat(4), 1u);
    Frames(5);
    SndCacheInfo info = Info(u"/snd/i.mp3");
    EXPECT_TRUE(info.pending);
    EXPECT_FALSE(info.hasSound);
    Loaded(u"/snd/loop.mp3");
    EXPECT_FALSE(Info(u"/snd/i.mp3").hasSound);
    SndSetVolume(SND_CAT_INTERFACE, 1.0f);
    Loaded(u"/snd/i.mp3");
    // The voice is played out first, so that it takes no part in the load-limit check that
    // follows.
    Ended(quiet);

    // At most the preset's load limit of decodes at once (quality 0: 6).
    SndSetQuality(0);
    std::vector<HSound> effects;
    // Seven names against a limit of six: e0 to e5 take the places and e6 must wait.
    for (char16_t d = u'0'; d <= u'6'; ++d) {
        std::u16string name = u"/snd/e";
        name += d;
        name += u".mp3";
        effects.push_back(SndPlay(name.c_str(), SND_CAT_EFFECT));
    }
    EXPECT_EQ(SndGetStat(4), 6u);
    EXPECT_FALSE(Info(u"/snd/e6.mp3").hasSound);
    // Entries load without voices too (and the front end's headroom, shared
    // with other tests, stays untouched).
    SndStopAll(0);
    Loaded(u"/snd/e6.mp3");
    for (HSound h : effects)
        HandleClose(h);
    HandleClose(quiet);
    HandleClose(loop);
}

TEST_F(SndCacheFixture, WaitsForTheFileData) {
    Put("/snd/a.mp3", Mp3LoadFixture("cbr128_js.mp3"));
    layer.ready = false;
    HSound h = SndPlay(u"/snd/a.mp3", 1);
    Frames(5);
    EXPECT_EQ(SndGetStat(4), 0u);
    // A load that can't start leaves the entry pending, not missing. The voice waits with it and
    // is still active once the data arrives.
    EXPECT_TRUE(Info(u"/snd/a.mp3").pending);
    layer.ready = true;
    Loaded(u"/snd/a.mp3");
    EXPECT_TRUE(SndSoundIsActive(h));
    HandleClose(h);
}

TEST_F(SndCacheFixture, IdleEntriesGoOldestFirstNeverWithVoices) {
    const std::vector<u8> mp3 = Mp3LoadFixture("cbr128_js.mp3");
    const u32 each = u32(DecoderOutput(mp3).size());
    for (const char* n : {"/snd/a.mp3", "/snd/b.mp3", "/snd/c.mp3"})
        Put(n, mp3);
    HSound a = SndPlay(u"/snd/a.mp3", 1);
    Loaded(u"/snd/a.mp3");
    // Each sound ends before the next one starts, so a.mp3 has been idle longest and has to go
    // first. The looping c.mp3 keeps its voice throughout.
    Ended(a);
    HSound b = SndPlay(u"/snd/b.mp3", 1);
    Loaded(u"/snd/b.mp3");
    Ended(b);
    HSound c = SndPlay(u"/snd/c.mp3", 1 | 0x10);
    Loaded(u"/snd/c.mp3");
    EXPECT_TRUE(Info(u"/snd/a.mp3").idle);
    EXPECT_FALSE(Info(u"/snd/c.mp3").idle);
    ASSERT_EQ(SndCacheBytes(), 3 * each);

    // One byte under the total is enough to force one eviction. Dropping a.mp3 leaves 2 * each,
    // which fits, so b.mp3 must survive this round.
    SndCacheSetBudgetBytes(3 * each - 1);
    Frame(20);
    SndCacheInfo info;
    EXPECT_FALSE(SndCacheQuery(u"/snd/a.mp3", 0, &info));
    EXPECT_TRUE(SndCacheQuery(u"/snd/b.mp3", 0, &info));
    EXPECT_EQ(SndCacheBytes(), 2 * each);

    // With a budget of 1 byte every idle entry goes. An entry with a voice stays even though the
    // cache is then over budget; the budget is a goal, not a hard limit.
    SndCacheSetBudgetBytes(1);
    Frame(20);
    EXPECT_FALSE(SndCacheQuery(u"/snd/b.mp3", 0, &info));
    EXPECT_TRUE(SndCacheQuery(u"/snd/c.mp3", 0, &info));  // it has its voice
    EXPECT_TRUE(SndSoundIsActive(c));
    HandleClose(c);  // a loop ends with its handle
    Frame(20);
    EXPECT_EQ(SndCacheEntryCount(), 0u);
    EXPECT_EQ(SndCacheBytes(), 0u);
    HandleClose(a);
    HandleClose(b);
}

// Outside data that decodes to nothing: no device sound of 0 bytes, the
// entry is missing and its voices never start.
TEST_F(SndCacheFixture, NothingDecodedMarksTheEntryMissing) {
    // 3000 bytes of 0x33 hold no 0xFF and so no frame sync. The second file does contain valid
    // frames, yet still leaves no samples to play.
    Put("/snd/junk.mp3", std::vector<u8>(3000, 0x33));
    Put("/snd/trim.mp3", WithAmp(0x80000000u, 0x80000000u, Mp3LoadFixture("cbr128_js.mp3")));
    for (const char16_t* name : {u"/snd/junk.mp3", u"/snd/trim.mp3"}) {
        HSound h = SndPlay(name, 1);
        Frames(20);
        SndCacheInfo info = Info(name);
        EXPECT_FALSE(info.exists);
        EXPECT_FALSE(info.hasSound);
        EXPECT_FALSE(SndSoundIsActive(h));
        HandleClose(h);
    }
    EXPECT_TRUE(g_rec.created.empty());
    EXPECT_EQ(SndCacheBytes(), 0u);
}

TEST_F(SndCacheFixture, LargeFilesStreamPerVoice) {
    Put("/snd/big.mp3", Mp3OfSize(300 * 1024));
    HSound h = SndPlay(u"/snd/big.mp3", 1);
    EXPECT_EQ(Info(u"/snd/big.mp3").flags & 0x40000000, 0x40000000u);
    // The entry itself holds no device sound. Stat 1 counts streams, and one appears for the voice
    // after some frames.
    for (int i = 0; i < 20 && !SndGetStat(1); ++i)
        Frame(20);
    EXPECT_EQ(SndGetStat(1), 1u);
    EXPECT_TRUE(SndSoundIsActive(h));
    // A stream is charged for its buffer, not for the whole sound: 152 decoded frames of 4608
    // bytes are 700416 bytes, just under 4 seconds of 44100 Hz stereo. Stopping the voice gives
    // them back at once.
    EXPECT_EQ(SndCacheBytes(), 4608u * 152);
    EXPECT_EQ(Info(u"/snd/big.mp3").format.samplesPerSec, 44100u);
    SndStop(h, 0);
    EXPECT_EQ(SndGetStat(1), 0u);
    EXPECT_EQ(SndCacheBytes(), 0u);
    HandleClose(h);
}

TEST_F(SndCacheFixture, ARefusedDuplicateDropsTheCachedSound) {
    const std::vector<u8> mp3 = Mp3LoadFixture("cbr128_js.mp3");
    Put("/snd/a.mp3", mp3);
    HSound first = SndPlay(u"/snd/a.mp3", 1);
    Loaded(u"/snd/a.mp3");
    g_rec.refuseDuplicate = true;
    HSound second = SndPlay(u"/snd/a.mp3", 1);
    // The second voice needs a duplicate of the cached device sound. When the device refuses, the
    // cache drops its sound and its byte count, while the first voice plays on. The entry itself
    // remains and loads again later.
    EXPECT_FALSE(SndSoundIsActive(second));
    EXPECT_FALSE(Info(u"/snd/a.mp3").hasSound);
    EXPECT_EQ(SndCacheBytes(), 0u);
    EXPECT_TRUE(SndSoundIsActive(first));
    g_rec.refuseDuplicate = false;
    Loaded(u"/snd/a.mp3");  // reloaded
    EXPECT_EQ(SndCacheBytes(), DecoderOutput(mp3).size());
    HandleClose(first);
    HandleClose(second);
}

TEST_F(SndCacheFixture, ScriptEntriesSurviveADeviceChange) {
    const std::vector<u8> script = {'f', 'f', 'l', 't', 8, 1, 0, 0, 0, 0, 0, 0, 0};
    Put("/snd/s.bin", script);
    Put("/snd/a.mp3", Mp3LoadFixture("cbr128_js.mp3"));
    HSound s = SndPlay(u"/snd/s.bin", 1);
    HSound a = SndPlay(u"/snd/a.mp3", 1);
    Loaded(u"/snd/a.mp3");
    EXPECT_TRUE(Info(u"/snd/s.bin").hasScript);
    EXPECT_EQ(Info(u"/snd/s.bin").bytes, script.size());
    // Decoded sounds belong to the device and go with it, but a script is only data and stays
    // loaded. The byte count falls to the script's 13 bytes.
    SndSetForceStereo(1);  // restarts the device
    EXPECT_FALSE(SndIsOff());
    SndCacheInfo info;
    EXPECT_FALSE(SndCacheQuery(u"/snd/a.mp3", 0, &info));
    EXPECT_TRUE(SndCacheQuery(u"/snd/s.bin", 0, &info));
    EXPECT_EQ(SndCacheBytes(), script.size());
    EXPECT_EQ(g_scriptsClosed, 0);
    HandleClose(s);
    HandleClose(a);
    // Only a real shutdown closes the script. TearDown shuts down again, so the call must stand
    // being repeated.
    SndShutdown();
    EXPECT_EQ(g_scriptsClosed, 1);
}

TEST_F(SndCacheFixture, StoppedSoundsFadeOnTheDecodeThread) {
    Put("/snd/a.mp3", Mp3LoadFixture("cbr128_js.mp3"));
    struct {
        bool all;
        u32 fadeMs;
        size_t passes;  // until the fade task ends
    } const cases[] = {{false, 200, 5}, {true, 0, 1}, {true, 100, 3}};
    // The first pass sees no time gone by and each later one 50 ms more, so a 200 ms fade takes
    // passes at 0, 50, 100, 150 and 200: five. A fade of 0 still needs one pass to silence the
    // sound.
    for (const auto& c : cases) {
        HSound h = SndPlay(u"/snd/a.mp3", 1);
        Loaded(u"/snd/a.mp3");
        ASSERT_TRUE(SndSoundIsActive(h));
        g_rec.volumes.clear();
        if (c.all)
            SndStopAll(c.fadeMs);
        else
            SndStop(h, c.fadeMs);
        // The handle is inactive at once, while the device sound lives on in the fade task. Only
        // decode passes run below, so the fade doesn't depend on the front end's update.
        EXPECT_FALSE(SndSoundIsActive(h));
        EXPECT_EQ(SndDecodeActiveCount(), 1u);
        size_t passes = 0;
        while (SndDecodeActiveCount() && passes < 100) {
            SndDecodeRunPass();
            ++passes;
            g_clock += 50;
        }
        EXPECT_EQ(passes, c.passes);
        ASSERT_FALSE(g_rec.volumes.empty());
        // Volumes are in hundredths of a decibel, so -10000 is -100 dB, the silent end of
        // DirectSound's scale. The list was cleared before the stop, so this value comes from the
        // fade.
        EXPECT_EQ(g_rec.volumes.back().mb, -10000);
        HandleClose(h);
    }
}

}  // namespace
