/*
 * Drives the OpenAL sound output through its description's entry points and checks both the
 * returned values and the calls the output makes. The rig puts a fake library under the output;
 * the fake logs calls and lets a test set how many buffers were played or which state a source is
 * in. Tests install the fake before the system is created and uninstall it after the system is
 * released. The tone tests go through the system's public calls instead, comparing what was heard
 * with a rendered reference or, in a build that names sox, measuring a recorded file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Platform/PlatThread.h"
#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibReverbProperties.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/src/SndLibChannelPool.h"
#include "Sound/Engine/win32/SndLibOpenAlChannel.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"
#include "Sound/Engine/win32/SndLibOutputOpenAl.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"
#include "Sound/Engine/win32/SndLibTimerMix.h"
#include "tests/Sound/Engine/win32/SndLibHeardKit.h"
#include "tools/sound/OpenAlFake.h"

namespace openaltest {

// A system whose output is the OpenAL output over the fake library.
struct Rig {
    SndLibSystem* s = nullptr;
    SndLibOutput* o = nullptr;
    // What the rig asks for, not what it ends up with: Init passes the addresses of both values
    // and the output overwrites them, from 48000 float to 44100 in 16 bits.
    int32_t rate = 48000;
    uint32_t format = kSndLibFormatFloat;

    // A constructor can't use the ASSERT macros, which return from the function, so a failure here
    // is recorded and the test carries on.
    explicit Rig(const openalfake::Config& config = {}) {
        openalfake::Install(config);
        SndLibAlTestResetProcessValues();
        s = SndLibSystem::Create();
        EXPECT_EQ(s->SetOutput(kSndLibOutputOpenAl), kSndLibOk);
        o = s->m_output;
    }
    // Asks for blocks of 256 frames and a ring of four, the numbers behind the positions and byte
    // counts expected below. It calls the output's init directly rather than the system's.
    SndLibResult Init(int32_t channels = 2) {
        return SndLibOutputInit(o, 0, 0, &rate, channels, &format, 256, 4, nullptr);
    }
    // Close runs whether or not Init was called, succeeded, or was already followed by a close in
    // the test, so close has to accept all of these. The open count is read while the fake is
    // still installed and catches a device left open by any test that uses the rig.
    ~Rig() {
        o->m_description.close(St());
        s->m_outputInitialised = false;
        s->Release();
        EXPECT_EQ(openalfake::OpenCount(), 0);
        openalfake::Uninstall();
    }
    SndLibOutputState* St() { return &o->m_state; }
    const SndLibOutputDescription& D() { return o->m_description; }
    SndLibAlState* F() { return SndLibAlStateOf(o); }
    // Needs a successful Init, since it looks up the id in the source table. The id is the key
    // into the fake's sources, while mixSource is only an index into the output's own table.
    uint32_t MixId() { return F()->sources[F()->mixSource].id; }
    // Asks for the count first and then for each index below it, the way a program fills a device
    // menu. Names longer than 63 characters would not fit the buffer.
    std::vector<std::string> Drivers() {
        std::vector<std::string> out;
        int32_t count = 0;
        EXPECT_EQ(D().getDriverCount(St(), &count), kSndLibOk);
        for (int32_t i = 0; i < count; ++i) {
            char name[64];
            EXPECT_EQ(D().getDriverName(St(), i, name, sizeof name), kSndLibOk);
            out.push_back(name);
        }
        return out;
    }
};

TEST(SndLibOpenAlOutput, DriverListKeepsVersionOnePointOneDevicesOnceEach) {
    struct Case {
        std::vector<std::string> names;
        std::map<std::string, openalfake::Device> devices;
        std::vector<std::string> want;
        // The default lets the rows that don't need this list leave it out.
        std::vector<std::string> unopenable = {};
    };
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i)
        many.push_back("Dev " + std::to_string(i));
    std::vector<std::string> first32(many.begin(), many.begin() + 32);
    // Old reports version 1.0 and is dropped, while New has no device entry and is kept. A and B
    // both open as Same, which is listed once. Gone can't be opened and is skipped without ending
    // the scan. Forty names stop at the first 32, and no names give an empty list rather than an
    // error.
    const std::vector<Case> cases = {
        {{"Old", "New"}, {{"Old", {"Old", 1, 0}}}, {"New"}},
        {{"A", "B"}, {{"A", {"Same", 1, 1}}, {"B", {"Same", 1, 1}}}, {"Same"}},
        {{"Gone", "Here"}, {{"Here", {"Here", 2, 1}}}, {"Here"}, {"Gone"}},
        {many, {}, first32},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        openalfake::Config config;
        config.names = c.names;
        config.devices = c.devices;
        config.unopenable = c.unopenable;
        Rig rig(config);
        EXPECT_EQ(rig.Drivers(), c.want) << (c.names.empty() ? "" : c.names[0]);
        EXPECT_EQ(openalfake::OpenCount(), 0);
        // Room for three characters and the terminator, so Same must come back as Sam: a long name
        // is cut, still terminated, and reported as success. The index equal to the count is the
        // first one refused.
        char name[4];
        EXPECT_EQ(rig.D().getDriverName(rig.St(), int32_t(c.want.size()), name, sizeof name),
                  kSndLibErrInvalidParam);
        if (!c.want.empty()) {
            ASSERT_EQ(rig.D().getDriverName(rig.St(), 0, name, sizeof name), kSndLibOk);
            EXPECT_EQ(std::string(name), c.want[0].substr(0, 3));
        }
    }
}

TEST(SndLibOpenAlOutput, AnyMissingEntryPointFailsWithSixty) {
    // Three different names, so the check doesn't hang on one particular entry point. Asking for
    // the driver count must fail just as Init does, because it needs the library too.
    for (const char* missing : {"alEnable", "alSourcePlayv", "alSpeedOfSound"}) {
        openalfake::Config config;
        config.missing = {missing};
        Rig rig(config);
        int32_t count = -1;
        EXPECT_EQ(rig.D().getDriverCount(rig.St(), &count), kSndLibErrOutputInit) << missing;
        EXPECT_EQ(rig.Init(), kSndLibErrOutputInit) << missing;
    }
    // The program's road: the output type, then the system's init.
    openalfake::Config config;
    // Here no entry point is marked missing; it is the empty device list that makes the init fail,
    // with the same result code.
    config.names = {};
    openalfake::Install(config);
    SndLibSystem* s = nullptr;
    ASSERT_EQ(SndLibSystemCreate(&s), kSndLibOk);
    ASSERT_EQ(SndLibSystemSetOutput(s, kSndLibOutputOpenAl), kSndLibOk);
    EXPECT_EQ(SndLibSystemInit(s, 32, 0, nullptr), kSndLibErrOutputInit);
    // A system whose init failed still has to be released, and before the fake goes away.
    SndLibSystemRelease(s);
    openalfake::Uninstall();
}

TEST(SndLibOpenAlOutput, CapabilitiesByNameAndReverbExtension) {
    struct Case {
        std::string device;
        std::vector<std::string> extensions;
        int32_t speakerConfig;
        uint32_t caps;
        int32_t sources;
        uint32_t speakerMode;
    };
    // The device name decides between 0x11 and 0x12, and the extension adds one higher bit: 0x100
    // for EAX2.0, 0x200 for 3.0, 0x400 for 4.0, 0x800 for 5.0. With two extensions only the higher
    // version counts, so EAX3.0 with EAX2.0 gives 0x211 and not 0x311. The source count follows
    // the version as well: 8, 32, 64, 64, 128.
    const std::vector<Case> cases = {
        {"Card", {}, 0, 0x11, 8, 9},
        {"Generic Software", {}, 0, 0x12, 8, 9},
        {"MMSYSTEM", {"EAX2.0"}, 0, 0x112, 32, 9},
        {"Card", {"EAX3.0", "EAX2.0"}, 0, 0x211, 64, 9},
        {"Card", {"EAX4.0"}, 0, 0x411, 64, 9},
        {"Card", {"EAX5.0", "EAX4.0"}, 3, 0x811, 128, 5},
        {"Card", {"EAX5.0"}, 4, 0x811, 128, 0},
        {"Card", {"EAX5.0"}, 9, 0x811, 128, 9},
    };
    for (const Case& c : cases) {
        openalfake::Config config;
        config.names = {c.device};
        config.extensions = c.extensions;
        config.eaxSpeakerConfig = c.speakerConfig;
        Rig rig(config);
        // The mode starts at 9, so a 9 in the table's last column stands for a mode left
        // unwritten. Only the EAX5.0 rows with speaker configuration 3 or 4 expect another value.
        uint32_t caps = 0, mode = 9;
        int32_t lo = 0, hi = 0, h2 = 0, h3 = 0, total = 0;
        ASSERT_EQ(rig.D().getDriverCapsFull(rig.St(), 0, &caps, &lo, &hi, &mode, &h2, &h3, &total), kSndLibOk);
        SCOPED_TRACE(c.device + " " + (c.extensions.empty() ? "" : c.extensions[0]));
        EXPECT_EQ(caps, c.caps);
        EXPECT_EQ(lo, 44100);
        EXPECT_EQ(hi, 44100);
        EXPECT_EQ(h2, c.sources);
        EXPECT_EQ(h3, c.sources);
        EXPECT_EQ(total, c.sources);
        EXPECT_EQ(mode, c.speakerMode);
        EXPECT_EQ(openalfake::OpenCount(), 0);
    }
}

TEST(SndLibOpenAlOutput, InitMixesAt44100In16BitAndOffersTheOtherSources) {
    Rig rig;
    ASSERT_EQ(rig.Init(), kSndLibOk);
    EXPECT_EQ(rig.rate, 44100);
    EXPECT_EQ(rig.format, kSndLibFormatPcm16);
    EXPECT_EQ(rig.F()->eaxVersion, kSndLibAlEaxNone);
    EXPECT_EQ(rig.F()->sourceCount, 8);
    // Two of the eight sources are kept back for the mix, so hardware channels get indices 0 to 5
    // and the mix starts at index 6.
    EXPECT_EQ(rig.F()->hardwareCount, 6);
    EXPECT_EQ(rig.F()->mixSource, 6);
    // Two channels of two bytes for 256 frames, 1024 bytes in all.
    EXPECT_EQ(rig.F()->blockBytes, 2u * 2u * 256u);
    EXPECT_EQ(rig.F()->mixBufferFormat, kPlatAlFormatStereo16);
    const auto speed = openalfake::CallsOf("alSpeedOfSound");
    ASSERT_EQ(speed.size(), 1u);
    // The value at a distance factor of 1; the listener test sees it scale with the factor.
    EXPECT_EQ(speed[0].f[0], 340.0f);
    // Every source's four buffers hold one mono block each.
    const auto data = openalfake::CallsOf("alBufferData");
    // Eight sources with four buffers each. A mono block is 256 frames of two bytes, hence the 512
    // below.
    ASSERT_EQ(data.size(), 32u);
    for (const auto& c : data) {
        EXPECT_EQ(c.param, kPlatAlFormatMono16);
        EXPECT_EQ(c.i, (std::vector<int32_t>{512, 44100}));
    }
    void* handle = nullptr;
    EXPECT_EQ(rig.D().getHandle(rig.St(), &handle), kSndLibOk);
    EXPECT_NE(handle, nullptr);
    // The rig's destructor closes the output a second time, so this also checks that closing twice
    // does no harm.
    EXPECT_EQ(rig.D().close(rig.St()), kSndLibOk);
    // Declared after the rig, so the lock is let go before the rig's destructor calls into the
    // output and the fake again.
    std::lock_guard<std::mutex> hold(openalfake::Lock());
    EXPECT_TRUE(openalfake::Sources().empty());
}

TEST(SndLibOpenAlOutput, InitFailuresAndSourceCountsByExtension) {
    struct Case {
        std::vector<std::string> extensions;
        bool eaxEntries;
        int32_t sourceLimit;
        int32_t channels;
        SndLibResult want;
        int32_t version;
        int32_t sources;
    };
    // These are the sources Init really makes, which can be fewer than the capabilities report: 30
    // against 32 for EAX2.0 and 60 against 64 for 3.0 and 4.0. A limit of 5 leaves three for
    // hardware channels once the mix has its two; a limit of 1 can't even serve the mix, so Init
    // fails.
    const std::vector<Case> cases = {
        {{"EAX5.0"}, true, 256, 2, kSndLibOk, kSndLibAlEax5, 128},
        {{"EAX4.0"}, true, 256, 2, kSndLibOk, kSndLibAlEax4, 60},
        {{"EAX3.0"}, true, 256, 2, kSndLibOk, kSndLibAlEax3, 60},
        {{"EAX2.0"}, true, 256, 2, kSndLibOk, kSndLibAlEax2, 30},
        // Without the property calls the version goes, the count stays.
        {{"EAX4.0"}, false, 256, 2, kSndLibOk, kSndLibAlEaxNone, 60},
        {{}, true, 5, 2, kSndLibOk, kSndLibAlEaxNone, 5},
        {{}, true, 1, 2, kSndLibErrOutputInit, 0, 0},
        {{}, true, 256, 9, kSndLibErrOutputInit, 0, 0},
        // An unsupported mix layout fails after the sources were made.
        {{}, true, 256, 3, kSndLibErrOutputDriverCall, 0, 0},
    };
    for (const Case& c : cases) {
        openalfake::Config config;
        config.extensions = c.extensions;
        config.eaxEntries = c.eaxEntries;
        config.sourceLimit = c.sourceLimit;
        Rig rig(config);
        SCOPED_TRACE(std::to_string(c.sourceLimit) + " " + std::to_string(c.channels) + " " +
                     (c.extensions.empty() ? "" : c.extensions[0]));
        ASSERT_EQ(rig.Init(c.channels), c.want);
        if (c.want != kSndLibOk) {
            // A failed Init must close the device itself; this is read before the rig's own close
            // could hide a leak.
            EXPECT_EQ(openalfake::OpenCount(), 0);
            EXPECT_FALSE(rig.F()->initialised);
            if (c.channels == 3) {
                // One call per source: all eight were made before the layout was refused, so this
                // row covers the cleanup of a half-finished Init.
                EXPECT_EQ(openalfake::CallsOf("alGenSources").size(), 8u);
            }
            continue;
        }
        EXPECT_EQ(rig.F()->eaxVersion, c.version);
        EXPECT_EQ(rig.F()->sourceCount, c.sources);
        EXPECT_EQ(rig.F()->hardwareCount, c.sources - 2);
        // During Init only EAX5.0 sends a property. Its eight bytes are the two little-endian
        // words 6 and 2.
        const auto eax = openalfake::CallsOf("EAXSet");
        EXPECT_EQ(eax.size(), c.version == kSndLibAlEax5 ? 1u : 0u);
        if (!eax.empty()) {
            EXPECT_EQ(eax[0].id, 8u);
            EXPECT_EQ(eax[0].bytes, (std::vector<uint8_t>{6, 0, 0, 0, 2, 0, 0, 0}));
        }
    }
}

// Start queues the ring on the mix source; the timer is stopped at once so
// the test plays the device's part.
struct Started : Rig {
    Started() {
        EXPECT_EQ(Init(), kSndLibOk);
        EXPECT_EQ(D().start(St()), kSndLibOk);
        SndLibTimerMixStop(St());
    }
};

TEST(SndLibOpenAlOutput, StartQueuesTheRingAndPositionFollowsPlayedBuffers) {
    Started rig;
    const uint32_t mix = rig.MixId();
    {
        // The guard sits in its own block so that the fake's lock is free again before the output
        // makes its next library calls.
        std::lock_guard<std::mutex> hold(openalfake::Lock());
        EXPECT_EQ(openalfake::Sources()[mix].queue.size(), 4u);
        EXPECT_EQ(openalfake::Sources()[mix].state, kPlatAlPlaying);
    }
    // Both sources kept for the mix are marked taken, while source 0 stays free for a hardware
    // channel.
    for (int32_t i = rig.F()->mixSource; i < rig.F()->sourceCount; ++i)
        EXPECT_TRUE(rig.F()->sources[i].inUse);
    EXPECT_FALSE(rig.F()->sources[0].inUse);
    uint32_t position = 99;
    EXPECT_EQ(rig.D().getPosition(rig.St(), &position), kSndLibOk);
    EXPECT_EQ(position, 0u);
    openalfake::SetProcessed(mix, 3);
    EXPECT_EQ(rig.D().getPosition(rig.St(), &position), kSndLibOk);
    // Three played blocks of 256 frames, counted from a read position of 0.
    EXPECT_EQ(position, 768u);

    // One block written at the ring's start goes back on the queue's end.
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    const uint32_t block = rig.F()->blockBytes;
    // Offset and length are in bytes. The ring is 4096 bytes and this range runs from 1024 to
    // 2048, so it doesn't wrap and the second pointer and length come back empty.
    ASSERT_EQ(rig.D().lock(rig.St(), block, block, &p1, &p2, &l1, &l2), kSndLibOk);
    EXPECT_EQ(p1, rig.F()->ring + block);
    EXPECT_EQ(l1, block);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
    // 512 samples, both channels of one block. None is zero, since 300 is not a multiple of 7, so
    // a silent block can't pass for the pattern.
    std::vector<int16_t> pattern(block / 2);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = int16_t(i * 7 - 300);
    std::memcpy(p1, pattern.data(), block);
    // The device's part again: the source has stopped by itself, and unlock has to notice that
    // after queueing.
    openalfake::SetState(mix, 0x1014);
    ASSERT_EQ(rig.D().unlock(rig.St(), p1, p2, l1, l2), kSndLibOk);
    // The read position moves on by the one block that was taken off the queue and refilled.
    EXPECT_EQ(rig.F()->mixRead, 256u);
    {
        std::lock_guard<std::mutex> hold(openalfake::Lock());
        const auto& src = openalfake::Sources()[mix];
        EXPECT_EQ(src.queue.size(), 4u);
        // One of the three played buffers was taken off, refilled and queued again, so the queue
        // still holds four and two played ones remain.
        EXPECT_EQ(src.processed, 2);
        EXPECT_EQ(std::vector<int16_t>(src.heard.end() - long(pattern.size()), src.heard.end()), pattern);
        EXPECT_EQ(src.state, kPlatAlPlaying);  // a stopped source plays again
    }
    EXPECT_EQ(rig.D().getPosition(rig.St(), &position), kSndLibOk);
    // Unchanged by the refill: the read position gained 256 frames and the played count lost one
    // block, 256 + 2 * 256 = 768. Without that balance the position would jump at each unlock.
    EXPECT_EQ(position, 768u);

    // Starved: every block played; the source is restarted.
    openalfake::SetProcessed(mix, 4);
    const size_t plays = openalfake::CallsOf("alSourcePlay").size();
    EXPECT_EQ(rig.D().getPosition(rig.St(), &position), kSndLibOk);
    // 256 + 4 * 256 = 1280, which wraps at the ring's 1024 frames to 256.
    EXPECT_EQ(position, 256u);
    EXPECT_EQ(openalfake::CallsOf("alSourcePlay").size(), plays + 1);

    ASSERT_EQ(rig.D().stop(rig.St()), kSndLibOk);
    EXPECT_FALSE(rig.F()->sources[rig.F()->mixSource].inUse);
    std::lock_guard<std::mutex> hold(openalfake::Lock());
    EXPECT_TRUE(openalfake::Sources()[mix].queue.empty());
}

TEST(SndLibOpenAlOutput, ListenerUpdateNegatesZAndSetsRolloffOnEverySource) {
    Rig rig;
    ASSERT_EQ(rig.Init(), kSndLibOk);
    // Three different values, none of them 1, so a mixed-up or ignored factor shows in the checks
    // below.
    rig.s->m_distanceFactor = 2.0f;
    rig.s->m_rolloffScale = 0.5f;
    rig.s->m_dopplerScale = 1.5f;
    rig.s->m_listeners[0].position = {1.0f, 2.0f, 3.0f};
    rig.s->m_listeners[0].moved = true;
    ASSERT_EQ(rig.D().update(rig.St()), kSndLibOk);
    const auto listener = openalfake::CallsOf("alListenerfv");
    // Position is sent first and orientation last, and the indices below depend on that order.
    ASSERT_EQ(listener.size(), 3u);
    EXPECT_EQ(listener[0].f, (std::vector<float>{1.0f, 2.0f, -3.0f}));
    EXPECT_EQ(listener[2].param, kPlatAlOrientation);
    // The forward vector comes first and then the up vector. Forward is +Z in the engine and -Z in
    // OpenAL, so its sign flips just as the position's does.
    EXPECT_EQ(listener[2].f, (std::vector<float>{0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f}));
    size_t rolloff = 0;
    for (const auto& c : openalfake::CallsOf("alSourcef"))
        if (c.param == kPlatAlRolloffFactor && c.f[0] == 0.5f)
            ++rolloff;
    // Eight is every source, the two kept for the mix included. Matching on the value 0.5 leaves
    // out calls that set another rolloff.
    EXPECT_EQ(rolloff, 8u);
    // 340 times the distance factor of 2.
    EXPECT_EQ(openalfake::CallsOf("alSpeedOfSound").back().f[0], 680.0f);
    EXPECT_EQ(openalfake::CallsOf("alDopplerFactor").back().f[0], 1.5f);
    // Nothing new: nothing sent.
    rig.s->m_listeners[0].moved = false;
    ASSERT_EQ(rig.D().update(rig.St()), kSndLibOk);
    // The fake's log only grows here, so a total still at three means that the second update sent
    // no listener values.
    EXPECT_EQ(openalfake::CallsOf("alListenerfv").size(), 3u);
}

TEST(SndLibOpenAlOutput, SamplesKeepASaveAreaOfFourFramesInsideWhenSmall) {
    // No Init is called: samples can be created on an output that has not been opened.
    Rig rig;
    struct Case {
        uint32_t format;
        int32_t channels;
        uint32_t mode;
        SndLibResult want;
        uint32_t save;
        bool inside;
        uint32_t bytes;
    };
    // Four frames of 16-bit stereo take 16 bytes, of 8-bit mono 4 and of 16-bit mono 8. The 4 and
    // 8 byte areas lie in the sample object itself, the 16 byte one outside it. The last column is
    // 100 frames in bytes, and format 11 is refused without making a sample.
    const std::vector<Case> cases = {
        {kSndLibFormatPcm16, 2, 0, kSndLibOk, 16, false, 400},
        {kSndLibFormatPcm8, 1, 0, kSndLibOk, 4, true, 100},
        {kSndLibFormatPcm16, 1, kSndLibModeUserMemory, kSndLibOk, 8, true, 200},
        {11, 1, 0, kSndLibErrFormat, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.channels));
        const SndLibSampleDescription desc{c.format, c.channels, 100};
        void* made = nullptr;
        ASSERT_EQ(rig.D().createSample(rig.St(), c.mode, &desc, &made), c.want);
        if (c.want != kSndLibOk) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        auto* sample = static_cast<SndLibSoftwareSample*>(made);
        EXPECT_EQ(sample->m_saveBytes, c.save);
        EXPECT_EQ(sample->m_saveArea == sample->m_storage, c.inside);
        EXPECT_EQ(sample->m_lengthBytes, c.bytes);
        if (c.mode & kSndLibModeUserMemory) {
            // The caller supplies this memory, so the sample must not hold an allocation of its
            // own.
            EXPECT_EQ(sample->m_allocation, nullptr);
        } else {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(sample->m_data) % 16, 0u);
            // Aligning the data must not eat into the room in front of it, which has to be at
            // least as large as the save area.
            EXPECT_GE(sample->m_data, static_cast<uint8_t*>(sample->m_allocation) + c.save);
            // The whole sample and its padding lie in the block.
            void *p1 = nullptr, *p2 = nullptr;
            uint32_t l1 = 0, l2 = 0;
            ASSERT_EQ(sample->DeviceLock(0, c.bytes, &p1, &p2, &l1, &l2), kSndLibOk);
            std::memset(p1, 0x5A, l1);
            // An offset equal to the length is already outside the sample, even for a few bytes.
            EXPECT_EQ(sample->DeviceLock(c.bytes, 4, &p1, &p2, &l1, &l2), kSndLibErrInvalidParam);
        }
        sample->Release(true);
    }
}

// The words' bytes in memory order, to compare with the raw bytes the fake recorded.
std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

TEST(SndLibOpenAlOutput, ReverbRecordsByExtensionVersion) {
    SndLibReverbProperties p = kSndLibReverbOff;
    p.instance = 2;
    p.environment = -1;
    p.flags = 0x1234;
    // The properties are read as plain 32-bit words so that records can be built by index. The
    // structure must fit in these 31 words, or the copy below overruns them.
    uint32_t w[31];
    std::memcpy(w, &p, sizeof p);
    // A zero, the 26 words from index 2 to 27, then the flags cut to their low byte, 0x1234
    // becoming 0x34: 28 words in all.
    std::vector<uint32_t> full = {0};
    full.insert(full.end(), w + 2, w + 28);
    full.push_back(0x34);
    // The shorter record for EAX2.0: 14 words picked from the same properties in another order,
    // with a fixed zero in tenth place and the same cut flags.
    const std::vector<uint32_t> small = {w[4], w[5], w[27], w[7], w[8], w[10], w[11],
                                         w[15], w[16], 0, w[2], w[3], w[24], 0x34};
    struct Case {
        const char* extension;
        uint32_t dryProperty;
        std::vector<uint8_t> record;
        std::vector<uint32_t> slotProperties;  // the first use of a slot
    };
    const std::vector<Case> cases = {
        {"EAX5.0", 7, Words(full), {65540, 65537}},
        {"EAX4.0", 7, Words(full), {65540, 65537}},
        {"EAX3.0", 7, Words(full), {}},
        {"EAX2.0", 4, Words(small), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        openalfake::Config config;
        config.extensions = {c.extension};
        Rig rig(config);
        ASSERT_EQ(rig.Init(), kSndLibOk);
        // Init sends a property of its own under EAX5.0, so what was logged before has to be
        // skipped. The count covers EAXSet alone, which is enough as long as Init makes no EAXGet
        // call.
        const size_t before = openalfake::CallsOf("EAXSet").size();
        ASSERT_EQ(rig.D().setReverbProperties(rig.St(), &p), kSndLibOk);
        std::vector<openalfake::Call> calls;
        {
            std::lock_guard<std::mutex> hold(openalfake::Lock());
            // Walks the whole log instead of asking by name, because the order between the set and
            // get calls matters below.
            for (const auto& call : openalfake::Calls())
                if (call.fn == "EAXSet" || call.fn == "EAXGet")
                    calls.push_back(call);
        }
        calls.erase(calls.begin(), calls.begin() + long(before));
        // Two calls for the mix sources, the slot check where there is one, and the record itself:
        // five calls for EAX5.0 and 4.0, three for 3.0 and 2.0.
        ASSERT_EQ(calls.size(), 2 + c.slotProperties.size() + 1);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(calls[k].id, c.dryProperty);
            // The setting goes to both sources kept for the mix, in index order.
            EXPECT_EQ(calls[k].eaxSource, rig.F()->sources[rig.F()->mixSource + k].id);
            EXPECT_EQ(calls[k].bytes, Words({uint32_t(-10000)}));
        }
        for (size_t k = 0; k < c.slotProperties.size(); ++k)
            EXPECT_EQ(calls[2 + k].id, c.slotProperties[k]);
        EXPECT_EQ(calls.back().id, 1u);
        EXPECT_EQ(calls.back().bytes, c.record);
        // The mix stays dry and the slot stays checked: one call the next time.
        ASSERT_EQ(rig.D().setReverbProperties(rig.St(), &p), kSndLibOk);
        EXPECT_EQ(openalfake::CallsOf("EAXSet").size() + openalfake::CallsOf("EAXGet").size(),
                  before + calls.size() + 1);
    }
    // Without the extension nothing is sent.
    Rig rig;
    ASSERT_EQ(rig.Init(), kSndLibOk);
    EXPECT_EQ(rig.D().setReverbProperties(rig.St(), &p), kSndLibOk);
    EXPECT_TRUE(openalfake::CallsOf("EAXSet").empty());
}

// A 1 kHz tone through the system, the timer mixing and the fake's mix
// source arrives whole, as the WAV writer renders it.
TEST(SndLibOpenAlOutput, ToneReachesTheMixSourceWithoutGaps) {
    constexpr uint32_t kToneFrames = 22050;  // 500 ms
    constexpr uint32_t kBlock = 1024;
    // 34 blocks of 1024 stereo frames, 69632 samples or about 790 ms. That outlasts the 500 ms
    // tone, so the silence after it is checked too.
    constexpr size_t kWanted = size_t(30 + 4) * kBlock * 2;
    const std::vector<int16_t> tone = heardkit::Tone1k(kToneFrames, 44100.0);
    SndLibCreateSoundInfo info{};
    info.size = kSndLibCreateSoundInfoSize;
    info.length = kToneFrames * 2;
    info.channels = 1;
    info.frequency = 44100;
    info.format = kSndLibFormatPcm16;
    constexpr uint32_t kMode = 0x1849;

    openalfake::Config config;
    config.autoProcess = 1;  // one block played per look at the source
    openalfake::Install(config);
    SndLibSystem* s = nullptr;
    ASSERT_EQ(SndLibSystemCreate(&s), kSndLibOk);
    // The block size and the output type are both set before the system's init, which opens the
    // output with them.
    ASSERT_EQ(SndLibSystemSetDspBufferSize(s, kBlock, 4), kSndLibOk);
    ASSERT_EQ(SndLibSystemSetOutput(s, kSndLibOutputOpenAl), kSndLibOk);
    ASSERT_EQ(SndLibSystemInit(s, 32, 0, nullptr), kSndLibOk);
    EXPECT_EQ(s->m_softwareRate, 44100);
    SndLibSound* sound = nullptr;
    // A copy, because the call takes a pointer it may write through and the untouched values are
    // needed again for the reference rendering.
    SndLibCreateSoundInfo i = info;
    ASSERT_EQ(SndLibSystemCreateSound(s, reinterpret_cast<const char*>(tone.data()), kMode, &i, &sound), kSndLibOk);
    SndLibChannelHandle ch = 0;
    ASSERT_EQ(SndLibSystemPlaySound(s, -1, sound, false, &ch), kSndLibOk);
    SndLibAlState* f = SndLibAlStateOf(s->m_output);
    const uint32_t mixId = f->sources[f->mixSource].id;
    std::vector<int16_t> heard;
    // The loop normally ends when enough was heard; the limit turns a stalled mix into a failed
    // check instead of a hang.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (heard.size() < kWanted && std::chrono::steady_clock::now() < limit) {
        ASSERT_EQ(SndLibSystemUpdate(s), kSndLibOk);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The timer's mixing goes on meanwhile, so the samples are copied out under the fake's
        // lock.
        std::lock_guard<std::mutex> hold(openalfake::Lock());
        heard = openalfake::Sources()[mixId].heard;
    }
    SndLibSoundRelease(sound);
    SndLibSystemRelease(s);
    openalfake::Uninstall();
    // Checked only after everything is released and the fake uninstalled, so that a short
    // recording doesn't leave the fake behind for the next test.
    ASSERT_GE(heard.size(), kWanted);
    heard.resize(kWanted);
    std::vector<int16_t> rendered;
    heardkit::RenderWithWavWriter(tone, info, kMode, kBlock, 44100, 30, &rendered);
    heardkit::ExpectToneThenSilence(heard, rendered, kToneFrames);
}

#ifdef TL_TEST_SOX
// sox's text (its report goes to the error stream) and its exit code.
std::string Sox(const std::vector<std::string>& args, int* code) {
    std::vector<std::string> argv = {TL_TEST_SOX};
    argv.insert(argv.end(), args.begin(), args.end());
    int error = 0;
    PlatChild* child = PlatChildStart(argv, &error);
    EXPECT_NE(child, nullptr) << error;
    std::string text;
    *code = -1;
    // The code is still -1 here, so a caller that expects 0 fails instead of reading the empty
    // text as a result.
    if (!child)
        return text;
    char buf[4096];
    // The error stream is read to its end before the output stream, so its text comes first in the
    // result.
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_ERROR, buf, sizeof buf, 60000)) > 0;)
        text.append(buf, size_t(n));
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0;)
        text.append(buf, size_t(n));
    PlatChildWait(child, 60000, &code[0]);
    PlatChildClose(child);
    return text;
}

// The real library, its wave writer as the device: the engine's mix of a
// 500 ms 1 kHz tone and a hardware channel playing a 500 ms 3 kHz tone beside
// it are both in the writer's file, each for 500 ms at its own pitch.
TEST(SndLibOpenAlOutput, HeardThroughTheSystemLibrarysWaveWriter) {
    const auto dir = std::filesystem::temp_directory_path();
    // The thread id in the file names keeps test runs going on at the same time from writing over
    // each other.
    const std::string id = std::to_string(PlatThreadCurrentId());
    const std::string path = (dir / ("openal-heard-" + id + ".wav")).string();
    const char* before = std::getenv("TL_AUDIO");
    // Copied at once, because the setenv call below may invalidate the pointer that getenv
    // returned.
    const std::string saved = before ? before : "";
    setenv("TL_AUDIO", ("wav:" + path).c_str(), 1);
    constexpr uint32_t kToneFrames = 22050;
    const std::vector<int16_t> tone = heardkit::Tone1k(kToneFrames, 44100.0);
    SndLibCreateSoundInfo info{};
    info.size = kSndLibCreateSoundInfoSize;
    info.length = kToneFrames * 2;
    info.channels = 1;
    info.frequency = 44100;
    info.format = kSndLibFormatPcm16;
    SndLibSystem* s = nullptr;
    ASSERT_EQ(SndLibSystemCreate(&s), kSndLibOk);
    // A deep queue (8 blocks, 370 ms): a loaded machine that delays the
    // mixing would starve the source, and a restarted source plays its old
    // blocks again.
    ASSERT_EQ(SndLibSystemSetDspBufferSize(s, 2048, 8), kSndLibOk);
    ASSERT_EQ(SndLibSystemSetOutput(s, kSndLibOutputOpenAl), kSndLibOk);
    const SndLibResult init = SndLibSystemInit(s, 32, 0, nullptr);
    // Put back before the init result is checked, so a failed init doesn't leave the variable set
    // for later tests.
    if (before)
        setenv("TL_AUDIO", saved.c_str(), 1);
    else
        unsetenv("TL_AUDIO");
    ASSERT_EQ(init, kSndLibOk);
    SndLibSound* sound = nullptr;
    SndLibCreateSoundInfo i = info;
    ASSERT_EQ(SndLibSystemCreateSound(s, reinterpret_cast<const char*>(tone.data()), 0x1849, &i, &sound),
              kSndLibOk);
    // The second tone as a sample of the output, for a hardware channel.
    SndLibOutput* o = s->m_output;
    SndLibSampleDescription d{kSndLibFormatPcm16, 1, kToneFrames};
    void* made = nullptr;
    ASSERT_EQ(o->m_description.createSample(&o->m_state, 0, &d, &made), kSndLibOk);
    auto* high = static_cast<SndLibSoftwareSample*>(made);
    auto* pcm = reinterpret_cast<int16_t*>(high->m_data);
    // 3 kHz at a peak of 12000, far enough from the 1 kHz tone for a band filter to separate them,
    // and well within 16 bits.
    for (uint32_t k = 0; k < kToneFrames; ++k)
        pcm[k] = int16_t(std::lrint(12000.0 * std::sin(2 * M_PI * 3000.0 * k / 44100.0)));
    // The sample was made directly on the output rather than through a sound, so the test fills in
    // its length and pitch by hand.
    high->m_length = kToneFrames;
    high->m_defaultFrequency = 44100.0f;
    ASSERT_NE(o->m_pool3d, nullptr);
    SndLibPoolChannel* entry = nullptr;
    ASSERT_EQ(o->m_pool3d->GetChannel(0, &entry), kSndLibOk);
    auto* hardware = static_cast<SndLibOpenAlChannel*>(entry);
    SndLibChannelHandle ch = 0;
    std::error_code ec;
    // The writer runs from the device's opening: on a loaded machine it may
    // hold a second of silence before the tone starts, so the wait counts
    // from the play call.
    const uintmax_t atPlay = std::filesystem::file_size(path, ec);
    ASSERT_EQ(SndLibSystemPlaySound(s, -1, sound, false, &ch), kSndLibOk);
    {
        // Out of the mixing thread's way while the channel is set up.
        SndLibLockGuard hold(s->m_networkLock);
        // Sound and mode are set first, then the channel is set up, and only then started.
        hardware->m_sound = high;
        hardware->m_mode = 0;
        ASSERT_EQ(hardware->SetupSound(high), kSndLibOk);
        ASSERT_EQ(hardware->Start(), kSndLibOk);
    }
    // Until the writer holds 1.2 s more at its widest (stereo float), or a minute.
    const uintmax_t wanted = (ec ? 44 : atPlay) + uintmax_t(44100 * 12 / 10) * 8;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit && std::filesystem::file_size(path, ec) < wanted) {
        ASSERT_EQ(SndLibSystemUpdate(s), kSndLibOk);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The channel stops before its sample is released, because it plays from that sample.
    ASSERT_EQ(hardware->Stop(), kSndLibOk);
    high->Release(true);
    SndLibSoundRelease(sound);
    SndLibSystemRelease(s);
    ASSERT_GE(std::filesystem::file_size(path, ec), wanted);
    // Each tone alone through a band filter, then its span: the silence
    // before and after cut at 1 % (runs of 5 samples, shorter than half a
    // period).
    struct Band {
        const char* filter;
        double frequency;
    };
    for (const Band& band : {Band{"700-1300", 1000.0}, Band{"2600-3400", 3000.0}}) {
        SCOPED_TRACE(band.filter);
        const std::string trimmed = (dir / ("openal-trimmed-" + id + ".wav")).string();
        int code = -1;
        // The silence effect as used here trims only the front, so the sound is reversed to trim
        // its end the same way and then turned back. Only the first channel is measured.
        Sox({path, trimmed, "remix", "1", "sinc", band.filter, "silence", "1", "5s", "1%", "reverse", "silence", "1",
             "5s", "1%", "reverse"},
            &code);
        ASSERT_EQ(code, 0);
        const std::string duration = Sox({"--i", "-D", trimmed}, &code);
        ASSERT_EQ(code, 0) << duration;
        // The filter's own ringing widens the span a little.
        EXPECT_NEAR(std::atof(duration.c_str()), 0.5, 0.02) << duration;
        const std::string stat = Sox({trimmed, "-n", "stat"}, &code);
        ASSERT_EQ(code, 0) << stat;
        const size_t at = stat.find("Rough   frequency:");
        ASSERT_NE(at, std::string::npos) << stat;
        // The label is 18 characters long, so the number is read from just behind it. The
        // tolerance is 20 Hz for the low tone and 60 Hz for the high one.
        EXPECT_NEAR(std::atof(stat.c_str() + at + 18), band.frequency, band.frequency * 0.02) << stat;
        std::filesystem::remove(trimmed);
    }
    std::filesystem::remove(path);
}
#endif

}  // namespace openaltest
