/*
 * Drives the music queue, the decode pass and the add-on bridge without real audio, real time or a
 * running thread. The fixture swaps in a recording device, a hand-moved clock, in-memory files and
 * a temporary registry folder; the tests then step frames and check what the device, the log and
 * the stub library recorded. The registry path and the stub are prepared before Start, since its
 * first decode pass loads the bridge. The bridge tests skip Start and call the bridge directly.
 * Clock, device and log are globals shared by all tests here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Platform/PlatLibrary.h"
#include "Platform/PlatRegistry.h"
#include "Sound/Composer.h"
#include "Sound/SndCategory.h"
#include "Sound/SndMain.h"
#include "Sound/SndMusic.h"
#include "Sound/SndThread.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/Sound/SndDecodeTestUtil.h"
#include "tests/Sound/SndTestIo.h"
#include "tools/sound/SndProfileBuild.h"

namespace {

// Milliseconds, read by both the sound hooks and the decode code, so the two cannot disagree.
// SetUp does not reset it, so tests measure differences and never absolute times.
u32 g_clock = 3000000;
RecDevice g_rec;
std::vector<std::u16string> g_logs;

u32 Clock() {
    return g_clock;
}

// Keeps only level 2 messages, so a test can compare the whole list and notice an extra or
// repeated one.
void OnLog(u32 level, const char16_t* text) {
    if (level == 2)
        g_logs.push_back(text);
}

// The library's own record of what it was told (tools/sound/AddOnStub.cpp).
#pragma pack(push, 1)
struct StubWaveFormat {
    // Packed, these seven fields take 18 bytes.
    uint16_t formatTag, channels;
    uint32_t samplesPerSec, avgBytesPerSec;
    uint16_t blockAlign, bitsPerSample, extraSize;
};
#pragma pack(pop)
// Shared with the library through a raw pointer, so field order and padding must match its own
// definition. This struct lies outside the packed region: format starts at offset 8 and ends at
// 26, so two padding bytes put formatResult at 28.
struct AddOnStubScript {
    uint32_t initResult, startResult;
    StubWaveFormat format;
    uint32_t formatResult, dataBytes, chunk, overAnswer, volume;
    uint32_t inits, destroys, starts, stops, logs;
    uint32_t context[6];
    uint32_t delivered;
};

// Has to come out absolute, because the bridge refuses a relative folder (see BridgeStates).
const std::string kAddOnDir = std::string(TL_TEST_BUILD_DIR) + "/tools/sound/addon";
const std::string kPartialDir = std::string(TL_TEST_BUILD_DIR) + "/tools/sound/addon_partial";
const std::u16string kKey = u"Software\\AddOnMusic";

// The byte expected at each offset of the stub's data. The second term keeps the pattern from
// repeating every 256 bytes: offset 0 gives 0, while offset 256 gives 1792 + 1, which is 1 as a
// byte. A block written at the wrong place therefore shows up.
u8 Pattern(u32 at) {
    return u8(at * 7 + at / 251);
}

const SndAddOnOps kComposerOps = {
    ComposerLoad, ComposerUnload, ComposerGetStreamFormat, ComposerReadStream, ComposerStopStream,
};

// Music on the recording device, the decode thread stepped by the test, files
// in memory, the registry in a folder of the test's own.
struct SndMusicFixture : ::testing::Test {
    // A copy, so replacing two hooks in SetUp leaves the default table as it was.
    SndHooks hooks = *SndDefaultHooks();
    FakeFileLayer layer;
    OsTempDir registry;
    PlatLibrary* stub = nullptr;
    AddOnStubScript* script = nullptr;

    // Installs the substitutes but leaves the sound system off, so that a test can first set the
    // registry path, the stub's script or a category file.
    void SetUp() override {
        g_rec.Reset();
        g_logs.clear();
        PlatRegSetFolder(registry.Path().c_str());
        FileSetLayer(&layer);
        hooks.nowMs = Clock;
        hooks.directSoundDevice = []() -> SndDevice* { return &g_rec; };
        SndSetHooks(&hooks);
        SndDecodeSetManual(true);
        SndDecodeSetClock(Clock);
        SndDecodeSetAddOnOps(&kComposerOps);
        LogAddListener(OnLog);
        for (const char* n : {"/music/m1.mp3", "/music/m2.mp3", "/music/m3.mp3"})
            layer.disk[n] = Mp3String();
    }
    void TearDown() override {
        LogRemoveListener(OnLog);
        // Runs while the hooks, file layer and stub are still in place, since closing streams may
        // call into them. The two counts after it show that nothing was left behind.
        SndShutdown();
        EXPECT_EQ(SndMusicQueueCount(), 0u);
        EXPECT_EQ(MuteDeviceSoundCount(), 0u);
        SndSetDeviceChoice(SND_DEVICE_AUTO);
        SndSetHooks(nullptr);
        SndDecodeSetManual(false);
        SndDecodeSetClock(nullptr);
        SndDecodeSetAddOnOps(nullptr);
        FileSetLayer(nullptr);
        PlatRegSetFolder(nullptr);
        // Null in tests without UseStub, and in BridgeStates, which unloads the stub itself and
        // clears the pointer so that it is not released twice here.
        PlatLibraryUnload(stub);
    }
    static std::string Mp3String() {
        std::vector<u8> mp3 = Mp3LoadFixture("cbr128_js.mp3");
        return std::string(mp3.begin(), mp3.end());
    }
    // An ASSERT in this or another helper returns from the helper only; the calling test goes on.
    void Start() {
        SndSetDeviceChoice(SND_DEVICE_DSOUND);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), &g_rec);
        // A frame with no time passing gives the decode code its first pass, which manual mode
        // would otherwise never run.
        Frame(0);
    }
    // The stub library, loaded by the test too, so that its script can be set
    // before the bridge loads it.
    void UseStub(const std::string& dir, PlatRegRoot root = PlatRegRoot::Machine) {
        stub = PlatLibraryLoad((dir + "/am_Korvanthe.so").c_str(), nullptr);
        ASSERT_NE(stub, nullptr);
        auto get = reinterpret_cast<AddOnStubScript* (*)()>(PlatLibrarySymbol(stub, "AddOnStubGetScript"));
        ASSERT_NE(get, nullptr);
        script = get();
        *script = AddOnStubScript{};
        script->initResult = 1;
        script->startResult = 1;
        // 44100 samples of 4 bytes make 176400 bytes a second, so the 100000 bytes set below last
        // about 0.57 seconds.
        script->format = {1, 2, 44100, 176400, 4, 16, 0};
        script->formatResult = 1;
        script->dataBytes = 100000;
        // The negative volume travels as its 32-bit pattern: -700 becomes 0xFFFFFD44.
        script->volume = u32(-700);
        SetMusicPath(root, dir);
    }
    static void SetMusicPath(PlatRegRoot root, const std::string& dir) {
        ASSERT_TRUE(PlatRegCreateKey(root, kKey));
        ASSERT_TRUE(PlatRegWriteString(root, kKey, u"MusicPath", OsUtf8ToWide(dir)));
    }
    // The clock moves first, so the update and the decode pass see the same time. The pass comes
    // last and can serve what the update has just asked for; its own results are seen by the next
    // frame's update.
    void Frame(u32 ms) {
        g_clock += ms;
        SndVec3 at = SndGetListenerPosition(), fwd = SndGetListenerForward();
        SndSetListener(&at, &fwd);
        SndUpdate();
        SndDecodeRunPass();
    }
    // Frames until the head reaches the state (or the queue is empty).
    void Until(i32 state, u32 ms = 50) {
        // Gives up after 1000 frames, 50 simulated seconds at the default step, or as soon as the
        // queue empties, so a wrong state fails the test instead of hanging it.
        for (int i = 0; i < 1000 && SndMusicHeadState() != state && SndMusicQueueCount(); ++i)
            Frame(ms);
        ASSERT_EQ(SndMusicHeadState(), state);
    }
    // Stream buffers made so far.
    static u32 Streams() {
        // A stream buffer is told apart by having a size but no data supplied at creation; each
        // match adds 1.
        u32 n = 0;
        for (const RecDevice::Created& c : g_rec.created)
            n += c.bytes && c.data.empty();
        return n;
    }
    static HMusic Music(const char16_t* name, u32 flags = 0) {
        SndPlayRequest r;
        r.flags = SND_CAT_MUSIC | flags;
        return SndMusicCreate(name, &r);
    }
};

TEST_F(SndMusicFixture, ANewerMusicReplacesTheHeadWithAFade) {
    Start();
    HMusic m1 = Music(u"/music/m1.mp3", SND_MUSIC_NO_ADDON);
    Until(2);
    // Remembered now, because g_rec.stream will point to the newer stream once that one is made.
    SndDevSound* first = g_rec.stream;
    HMusic m2 = Music(u"/music/m2.mp3", SND_MUSIC_NO_ADDON);
    HMusic m3 = Music(u"/music/m3.mp3", SND_MUSIC_NO_ADDON);
    EXPECT_EQ(SndMusicHeadState(), 3);  // stopping
    EXPECT_EQ(SndMusicQueueCount(), 3u);
    Until(2);
    EXPECT_EQ(SndMusicQueueCount(), 1u);
    EXPECT_EQ(Streams(), 2u);  // the second never opened
    EXPECT_FALSE(SndMusicIsActive(m1));
    EXPECT_FALSE(SndMusicIsActive(m2));  // dropped
    EXPECT_TRUE(SndMusicIsActive(m3));
    // The old stream has left the queue but still fades beside the new one; 25 frames of 50 ms
    // allow it 1250 ms.
    for (int i = 0; i < 25; ++i)
        Frame(50);  // the first one's fade runs out
    bool faded = false;
    for (const RecDevice::Volume& v : g_rec.volumes)
        faded = faded || (v.sound == first && v.mb == -10000);
    EXPECT_TRUE(faded);
    for (HMusic h : {m1, m2, m3})
        HandleClose(h);
}

// The music category's volume from the category file joins the stream's.
TEST_F(SndMusicFixture, TheMusicCategoryVolumeApplies) {
    SndTestIoInit();
    std::vector<unsigned char> cat = SndProfileBuild({{u"music", {{u"Volume", u"-500"}}}});
    layer.disk["/cat/cat.ini"] = std::string(cat.begin(), cat.end());
    SndLoadCategoryFile(u"/cat/cat.ini");
    ASSERT_EQ(SndCategoryFind(SndCategoryId(u"music"))->GetVolume(), -500);
    Start();
    HMusic m = Music(u"/music/m1.mp3", SND_MUSIC_NO_ADDON);
    Until(2);
    g_rec.volumes.clear();
    // Full volume adds no attenuation of its own, so what reaches the device is the category
    // attenuation less 500.
    SndMusicSetVolume(m, 1.0f);
    ASSERT_FALSE(g_rec.volumes.empty());
    EXPECT_EQ(g_rec.volumes.back().mb, SndGetCategoryAttenuation(SND_CAT_MUSIC) - 500);
    HandleClose(m);
    // Sound stops before the category file is dropped. TearDown calls SndShutdown again, so a
    // second call has to be harmless.
    SndShutdown();
    SndLoadCategoryFile(nullptr);
}

TEST_F(SndMusicFixture, AKeptHeadIsNotInterrupted) {
    Start();
    HMusic m1 = Music(u"/music/m1.mp3", SND_MUSIC_NO_ADDON | SND_MUSIC_KEEP);
    Until(2);
    HMusic m2 = Music(u"/music/m2.mp3", SND_MUSIC_NO_ADDON);
    Frame(50);
    EXPECT_EQ(SndMusicHeadState(), 2);
    EXPECT_EQ(SndMusicQueueCount(), 2u);
    // The first plays to its end; then the second.
    for (int i = 0; i < 400 && Streams() < 2; ++i)
        Frame(100);
    EXPECT_EQ(Streams(), 2u);
    Until(2);
    EXPECT_EQ(SndMusicQueueCount(), 1u);
    EXPECT_TRUE(SndMusicIsActive(m2));
    HandleClose(m1);
    HandleClose(m2);
}

// A request for 5000 ms is cut to 3500 ms, and the fade must really take that long.
TEST_F(SndMusicFixture, FadeOutIsCapped) {
    Start();
    HMusic m = Music(u"/music/m1.mp3", SND_MUSIC_NO_ADDON);
    Until(2);
    SndMusicFadeOut(5000);
    EXPECT_EQ(SndMusicHeadFadeMs(), 3500u);
    EXPECT_EQ(SndMusicHeadState(), 3);
    g_rec.volumes.clear();
    u32 start = g_clock;
    // Only decode passes run here, with no SndUpdate, so the fade has to finish without the main
    // loop. The 10000 ms limit stops a fade that never ends.
    while (SndDecodeActiveCount() && g_clock - start < 10000) {
        SndDecodeRunPass();
        g_clock += 50;
    }
    // The clock moves after each pass, so the last pass ran 50 ms earlier: the loop leaves at
    // 3550, and the pass that ended the fade was at 3500.
    EXPECT_EQ(g_clock - start - 50, 3500u);  // the fade's last step
    ASSERT_FALSE(g_rec.volumes.empty());
    EXPECT_EQ(g_rec.volumes.back().mb, -10000);
    HandleClose(m);
}

TEST_F(SndMusicFixture, MissingMusicIsLoggedAndDropped) {
    HArchive archive = ArchiveOpen(u"/data/archive.dat", FILE_READ, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    Start();
    char16_t pseudo[FILE_NAME_CHARS];
    FileIdToName(0xabcde, pseudo);
    struct {
        std::u16string name;
        std::u16string logged;
    } const cases[] = {
        {pseudo, u"Music '0x0abcde' failed to open (2)"},
        {u"/music/none.mp3", u"Music '/music/none.mp3' failed to open (2)"},
    };
    // Comparing the whole list proves one message per failed open, even though a second frame
    // follows. A numbered file is logged by its id padded to six hex digits.
    for (const auto& c : cases) {
        g_logs.clear();
        HMusic m = Music(c.name.c_str(), SND_MUSIC_NO_ADDON);
        Frame(50);
        Frame(50);
        EXPECT_EQ(g_logs, std::vector<std::u16string>{c.logged});
        EXPECT_FALSE(SndMusicIsActive(m));
        EXPECT_EQ(SndMusicQueueCount(), 0u);
        HandleClose(m);
    }
    // The default is cleared before the archive is closed, so no lookup is left with a closed
    // handle.
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
}

TEST_F(SndMusicFixture, AOnePointEnvelopeSetsItsValueOnce) {
    Start();
    SndPlayRequest r;
    r.flags = SND_CAT_MUSIC | SND_MUSIC_NO_ADDON | 0x80000;
    SndEnvelopePoint p;
    p.mb = -3000;
    p.timeMs = 0;
    r.volumeEnv.points.Push(p);
    HMusic m = SndMusicCreate(u"/music/m1.mp3", &r);
    Until(2);
    for (int i = 0; i < 10; ++i)
        Frame(50);
    const i32 want = SndGetCategoryAttenuation(SND_CAT_MUSIC) - 3000;
    int set = 0;
    // Counts settings of exactly this value on the current stream over the whole run. The ten
    // extra frames would reveal an envelope that sets it again on each pass.
    for (const RecDevice::Volume& v : g_rec.volumes)
        set += v.sound == g_rec.stream && v.mb == want;
    EXPECT_EQ(set, 1);
    HandleClose(m);
}

TEST_F(SndMusicFixture, ContextWordsMirrorTheVariables) {
    Start();
    SndMusicSetState(5, 6);
    SndMusicSetContext(9);
    SndMusicSetScriptWords(10, 11, 12);
    EXPECT_EQ(SndMusicGetState(), 5);
    EXPECT_EQ(SndMusicGetState2(), 6);
    EXPECT_EQ(SndVarGet(SND_VAR_MUSIC_CONTEXT), 9);
    // Writing the variable directly replaces the 5 from SndMusicSetState, so the second word below
    // is 7. The second state, 6, is not among the six words.
    SndVarSet(SND_VAR_MUSIC_STATE, 7);
    const u32* words = SndMusicAddOnContext();
    EXPECT_EQ(std::vector<u32>(words, words + 6), (std::vector<u32>{1, 7, 9, 10, 11, 12}));
    // Sound off: a handle without a stream, harmless.
    SndShutdown();
    HMusic m = Music(u"/music/m1.mp3");
    EXPECT_FALSE(SndMusicIsActive(m));
    SndMusicSetVolume(m, 0.5f);
    HandleClose(m);
}

TEST_F(SndMusicFixture, WithoutTheLibraryMusicComesFromItsFile) {
    OsTempDir empty;
    SetMusicPath(PlatRegRoot::Machine, empty.Path());
    Start();
    EXPECT_EQ(ComposerGetState(), u32(COMPOSER_CONFIGURED));
    // Without SND_MUSIC_NO_ADDON the add-on is allowed, so this takes the fallback path and not
    // the forced one.
    HMusic m = Music(u"/music/m1.mp3");
    Until(2);
    EXPECT_EQ(Streams(), 1u);
    ASSERT_GE(g_rec.written.size(), 4608u);
    const std::vector<u8> decoded = DecoderOutput(Mp3LoadFixture("cbr128_js.mp3"));
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + 4608, g_rec.written.begin()));
    HandleClose(m);
}

TEST_F(SndMusicFixture, BridgeStates) {
    // No value: nothing loaded, music from files.
    EXPECT_EQ(ComposerLoad(), 0u);
    EXPECT_EQ(ComposerGetState(), u32(COMPOSER_NONE));
    // A folder without the library, with one that lacks an export, or not
    // absolute (no search path is ever used).
    OsTempDir empty;
    for (const std::string& dir : {empty.Path(), kPartialDir, std::string("tools/sound/addon")}) {
        SetMusicPath(PlatRegRoot::User, dir);
        EXPECT_EQ(ComposerLoad(), 0u);
        EXPECT_EQ(ComposerGetState(), u32(COMPOSER_CONFIGURED));
        // Unloading after a failed load leaves the state at configured; after a successful load,
        // as in the loop below, it goes back to none.
        ComposerUnload();
        EXPECT_EQ(ComposerGetState(), u32(COMPOSER_CONFIGURED));
    }
    // The machine root first, then the user root; a failed initialisation.
    for (PlatRegRoot root : {PlatRegRoot::User, PlatRegRoot::Machine}) {
        UseStub(kAddOnDir, root);
        script->initResult = 0;
        EXPECT_EQ(ComposerLoad(), 0u);
        EXPECT_EQ(ComposerGetState(), u32(COMPOSER_CONFIGURED));
        // A failed initialisation is still followed by one destroy. The count starts at zero in
        // both rounds because UseStub clears the record.
        EXPECT_EQ(script->destroys, 1u);
        script->initResult = 1;
        EXPECT_EQ(ComposerLoad(), 1u);
        EXPECT_EQ(ComposerGetState(), u32(COMPOSER_READY));
        ComposerUnload();
        EXPECT_EQ(ComposerGetState(), u32(COMPOSER_NONE));
        PlatLibraryUnload(stub);
        stub = nullptr;
    }
}

TEST_F(SndMusicFixture, BridgeStreams) {
    UseStub(kAddOnDir);
    ASSERT_EQ(ComposerLoad(), 1u);
    const u32 context[6] = {1, 2, 3, 4, 5, 6};
    u32 first = ComposerStartStream(context);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(ComposerGetState(), u32(COMPOSER_STREAMING));
    EXPECT_EQ(std::vector<u32>(script->context, script->context + 6),
              std::vector<u32>(context, context + 6));
    // Starting again makes the first handle stale. Calls with it return 0, and stopping it must
    // not reach the library, or it would end the second stream.
    u32 second = ComposerStartStream(context);
    ASSERT_NE(second, first);
    std::vector<u8> buf(300, 0xEE);
    PlatWaveFormat f{};
    EXPECT_EQ(ComposerReadStream(first, buf.data(), 100), 0u);  // stale
    EXPECT_EQ(ComposerGetStreamFormat(first, &f), 0u);
    EXPECT_EQ(ComposerGetStreamVolume(first), 0u);
    ComposerStopStream(first);
    EXPECT_EQ(script->stops, 0u);
    // A library that answers more than it was asked for is counted at most
    // what was asked.
    script->overAnswer = 5000;
    // With 30 bytes delivered but 5000 more claimed, the bridge counts the request of 100 as
    // filled and stops asking. The 0xEE at index 100 shows that nothing went past the request.
    script->chunk = 30;
    EXPECT_EQ(ComposerReadStream(second, buf.data(), 100), 100u);
    EXPECT_EQ(script->delivered, 30u);  // the first answer already covered it
    EXPECT_EQ(buf[100], 0xEE);
    script->overAnswer = 0;
    // With honest answers the bridge must keep asking, for example 30 + 30 + 30 + 10, which takes
    // the delivered total from 30 to 130.
    EXPECT_EQ(ComposerReadStream(second, buf.data(), 100), 100u);
    EXPECT_EQ(script->delivered, 130u);
    EXPECT_EQ(ComposerGetStreamFormat(second, &f), 1u);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(ComposerGetStreamVolume(second), u32(-700));
    ComposerStopStream(second);
    EXPECT_EQ(script->stops, 1u);
    EXPECT_EQ(ComposerGetState(), u32(COMPOSER_READY));
    ComposerUnload();
    // Still readable after the bridge has unloaded, because the test holds its own load of the
    // library.
    EXPECT_EQ(script->destroys, 1u);
}

TEST_F(SndMusicFixture, AddOnMusicReachesTheStreamBuffer) {
    UseStub(kAddOnDir);
    Start();  // the decode thread loads the bridge
    ASSERT_EQ(ComposerGetState(), u32(COMPOSER_READY));
    SndMusicSetState(3, 0);
    SndMusicSetContext(4);
    SndMusicSetScriptWords(7, 8, 9);
    HMusic m = Music(u"/music/m1.mp3");
    Until(2);
    EXPECT_EQ(ComposerGetState(), u32(COMPOSER_STREAMING));
    EXPECT_EQ(std::vector<u32>(script->context, script->context + 6),
              (std::vector<u32>{1, 3, 4, 7, 8, 9}));
    const std::vector<u8>& w = g_rec.written;
    ASSERT_GE(w.size(), 705600u);  // 4 seconds
    for (u32 i = 0; i < script->dataBytes; ++i)
        ASSERT_EQ(w[i], Pattern(i)) << i;
    // The stub has 100000 bytes but at least 705600 were written; everything past the data has to
    // be silence.
    EXPECT_TRUE(std::all_of(w.begin() + script->dataBytes, w.end(), [](u8 b) { return b == 0; }));
    const i32 want = SndGetCategoryAttenuation(SND_CAT_MUSIC) - 700;
    ASSERT_FALSE(g_rec.volumes.empty());
    EXPECT_EQ(g_rec.volumes.front().mb, want);  // the provider's volume
    // The provider's data has ended: the stream plays out, then stops.
    for (int i = 0; i < 200 && SndMusicQueueCount(); ++i)
        Frame(100);
    EXPECT_EQ(SndMusicQueueCount(), 0u);
    EXPECT_EQ(script->stops, 1u);
    EXPECT_EQ(ComposerGetState(), u32(COMPOSER_READY));
    HandleClose(m);
}

TEST_F(SndMusicFixture, AnUnusableProviderFormatEndsTheMusic) {
    UseStub(kAddOnDir);
    Start();
    struct {
        StubWaveFormat format;
    } const cases[] = {
        {{1, 2, 96000, 384000, 4, 16, 0}},
        {{1, 2, 44100, 176400, 0, 16, 0}},
        {{1, 2, 44100, 176400, 4, 24, 0}},
    };
    for (const auto& c : cases) {
        script->format = c.format;
        g_logs.clear();
        // Drops what Start created, so the list shows only what this case makes.
        g_rec.created.clear();
        HMusic m = Music(u"/music/m1.mp3");
        for (int i = 0; i < 5 && SndMusicQueueCount(); ++i)
            Frame(50);
        EXPECT_EQ(SndMusicQueueCount(), 0u);
        // No buffer at all means that the refused music does not fall back to its file, although
        // that file exists.
        EXPECT_TRUE(g_rec.created.empty());
        EXPECT_EQ(g_logs, std::vector<std::u16string>{u"Add-on music format refused"});
        HandleClose(m);
    }
}

}  // namespace
