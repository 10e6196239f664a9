#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Sound/SndCache.h"
#include "Sound/SndMain.h"
#include "Sound/SndMusic.h"
#include "Sound/SndScript.h"
#include "Sound/SndThread.h"
#include "Sound/SndVoice.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Sound/SndDecodeTestUtil.h"
#include "tools/sound/SndScriptAsm.h"

namespace {

u32 g_clock = 5000000;
RecDevice g_rec;

class ReadyLayer final : public FakeFileLayer {
public:
    bool DiskIsReady(FileDiskVolume*) override { return true; }
};

// The sound system on the recording device over in-memory files, with the
// decode thread stepped by the test and 10 ms frames.
struct SndScriptDeviceFixture : ::testing::Test {
    SndHooks hooks = *SndDefaultHooks();
    ReadyLayer layer;
    SndCategoryEntry savedCategory = *SndCategoryDefaultEntry();

    void SetUp() override {
        g_rec.Reset();
        FileSetLayer(&layer);
        hooks.nowMs = [] { return g_clock; };
        hooks.directSoundDevice = []() -> SndDevice* { return &g_rec; };
        hooks.engineDevice = hooks.directSoundDevice;
        SndSetHooks(&hooks);
        SndDecodeSetManual(true);
        SndDecodeSetClock([] { return g_clock; });
        SndCategoryDefaultEntry()->limit = 100;
        SndSetDeviceChoice(SND_DEVICE_DSOUND);
        SndInitialize(1);
        Frame(0);
    }
    void TearDown() override {
        SndShutdown();
        EXPECT_EQ(SndCacheEntryCount(), 0u);
        EXPECT_EQ(MuteDeviceSoundCount(), 0u);
        SndSetDeviceChoice(SND_DEVICE_AUTO);
        SndSetHooks(nullptr);
        SndDecodeSetManual(false);
        SndDecodeSetClock(nullptr);
        SndResetOptions();
        *SndCategoryDefaultEntry() = savedCategory;
        FileSetLayer(nullptr);
    }
    void Put(const std::string& path, const std::vector<u8>& bytes) {
        layer.disk[path] = std::string(bytes.begin(), bytes.end());
    }
    void Frame(u32 ms) {
        g_clock += ms;
        SndVec3 at = SndGetListenerPosition(), fwd = SndGetListenerForward();
        SndSetListener(&at, &fwd);
        SndUpdate();
        SndDecodeRunPass();
    }
    // Frames until the device has been asked to play n sounds.
    void UntilPlays(size_t n) {
        for (int i = 0; i < 300 && g_rec.plays.size() < n; ++i)
            Frame(10);
        ASSERT_EQ(g_rec.plays.size(), n);
    }
    // Loads the sound into the cache so that later plays start at once.
    void Preload(const char16_t* name) {
        HSound h = SndPlay(name, 1);
        UntilPlays(1);
        SndStop(h, 0);
        HandleClose(h);
        g_rec.plays.clear();
    }
};

const char* const kThreePlays =
    "push 0; play; push 200; wait;"
    "push 50; vol; push 0; play; push 300; wait;"
    "push 0; push -1000; venv; push 400; push 0; venv; push 0; play; end";

TEST_F(SndScriptDeviceFixture, PlaysAtTheComputedTimes) {
    Put("/snd/fx/a.mp3", Mp3LoadFixture("cbr128_js.mp3"));
    Put("/snd/fx/s.scr", sndasm::ScriptFile(kThreePlays, {u"a.mp3"}));
    Preload(u"/snd/fx/a.mp3");
    const SndVec3 at{4, 5, 6};
    HSound script = SndPlay3d(u"/snd/fx/s.scr", 1, &at, 1.0f);
    UntilPlays(1);
    const u32 t0 = g_rec.plays[0].atMs;
    UntilPlays(3);
    struct {
        u32 atMs;
        i32 volumeDeltaMb;  // from the first
        u32 flags;          // the bits the script set
    } const expected[] = {
        {0, 0, 0},
        {200, -602, SND_FLAG_VOLUME_OFFSET},
        {500, -1000, SND_FLAG_VOLUME_OFFSET | SND_FLAG_VOLUME_ENV},
    };
    for (size_t i = 0; i < 3; ++i) {
        const RecDevice::PlayCall& p = g_rec.plays[i];
        EXPECT_EQ(p.atMs - t0, expected[i].atMs) << i;
        EXPECT_EQ(p.volumeMb - g_rec.plays[0].volumeMb, expected[i].volumeDeltaMb) << i;
        EXPECT_EQ(p.flags & (SND_FLAG_VOLUME_OFFSET | SND_FLAG_VOLUME_ENV), expected[i].flags) << i;
        EXPECT_EQ(p.flags & SND_FLAG_CATEGORY_MASK, u32(SND_CAT_EFFECT)) << i;
        EXPECT_EQ(p.position.x, 4.0f) << i;
        EXPECT_EQ(p.position.z, 6.0f) << i;
    }
    // The script has ended but waits for its children.
    EXPECT_TRUE(SndSoundIsActive(script));
    EXPECT_EQ(SndGetStat(0), 3u);
    const size_t volumes = g_rec.volumes.size();
    SndSoundSetVolume(script, 0.5f);  // reaches every child
    EXPECT_EQ(g_rec.volumes.size() - volumes, 3u);
    SndStop(script, 300);
    EXPECT_FALSE(SndSoundIsActive(script));
    EXPECT_EQ(SndGetStat(0), 0u);  // the children went with it
    EXPECT_EQ(SndGetStat(2), 0u);
    HandleClose(script);
}

TEST_F(SndScriptDeviceFixture, DeviceRestartRunsItAgain) {
    Put("/snd/fx/a.mp3", Mp3LoadFixture("cbr128_js.mp3"));
    Put("/snd/fx/s.scr", sndasm::ScriptFile(kThreePlays, {u"a.mp3"}));
    Preload(u"/snd/fx/a.mp3");
    HSound script = SndPlay(u"/snd/fx/s.scr", 1);
    UntilPlays(2);
    SndSetForceStereo(1);  // restarts the device
    EXPECT_FALSE(SndIsOff());
    EXPECT_EQ(SndGetStat(2), 1u);  // the script stays
    EXPECT_EQ(SndGetStat(0), 0u);  // its sounds do not
    UntilPlays(3);
    // From the start: the first play's request, not the third's.
    EXPECT_EQ(g_rec.plays[2].flags & SND_FLAG_VOLUME_OFFSET, 0u);
    UntilPlays(5);  // the first waited for the reload; the others keep time
    EXPECT_EQ(g_rec.plays[4].atMs - g_rec.plays[3].atMs, 300u);
    SndStop(script, 0);
    HandleClose(script);
}

TEST_F(SndScriptDeviceFixture, MusicAnd3dMode) {
    Put("/snd/fx/a.mp3", Mp3LoadFixture("cbr128_js.mp3"));
    Put("/snd/fx/m.scr", sndasm::ScriptFile(
                             "push 7; push 8; push 9; push 0; music; push 20; wait;"
                             "mactive; store 1; waitkids; end",
                             {u"a.mp3"}));
    HSound music = SndPlay(u"/snd/fx/m.scr", 1);
    for (int i = 0; i < 20; ++i)
        Frame(10);
    EXPECT_EQ(SndMusicQueueCount(), 1u);
    EXPECT_EQ(SndMusicAddOnContext()[3], 9u);  // the first pop first
    EXPECT_EQ(SndMusicAddOnContext()[5], 7u);
    EXPECT_TRUE(SndSoundIsActive(music));  // waiting while the music plays
    SndStop(music, 0);
    HandleClose(music);

    // The entry's 3D mode joins the first play only; a music category plays
    // as music.
    SndCategoryDefaultEntry()->mode3d = 1;
    Put("/snd/fx/b.mp3", Mp3LoadFixture("mono64.mp3"));  // a stereo one plays flat
    Put("/snd/fx/p.scr", sndasm::ScriptFile("push 0; play; push 0; play; push 4; cat; push 0; play",
                                            {u"b.mp3"}));
    Preload(u"/snd/fx/b.mp3");
    SndCategoryDefaultEntry()->soundType = SND_CAT_MUSIC;
    const SndVec3 at{1, 1, 1};
    HSound plays = SndPlay3d(u"/snd/fx/p.scr", 1, &at, 2.0f);
    UntilPlays(2);
    // The 3D one loads its own buffer kind, so the order of the two may turn.
    EXPECT_EQ((g_rec.plays[0].flags | g_rec.plays[1].flags) & SND_FLAG_3D, SND_FLAG_3D);
    EXPECT_EQ((g_rec.plays[0].flags & g_rec.plays[1].flags) & SND_FLAG_3D, 0u);
    for (int i = 0; i < 5; ++i)
        Frame(10);
    EXPECT_EQ(g_rec.plays.size(), 2u);
    EXPECT_GE(SndMusicQueueCount(), 1u);
    SndStop(plays, 0);
    HandleClose(plays);
}

}  // namespace
