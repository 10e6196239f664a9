/*
 * Drives the output layer through its mix step: splitting long requests into rounds, the counters,
 * queued network changes, and recording, which advances when a mix is run. It also covers back-end
 * init and capability queries, channel pools, and the software output's samples. Mixing tests go
 * through Rig, and RecordRig adds a capture ring and a target sound to it. Channel and sample
 * tests use ChannelRig, which has no factory or network. Both rigs compare the engine's memory
 * counter in their destructors, so whatever a test creates must be released before its rig goes
 * out of scope. Back-end entries are plain function pointers that cannot capture, so they report
 * through globals that have to be reset between cases.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Sound/Engine/src/SndLibChannelPool.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"

namespace SndLibOutputTest {
namespace {

// Frames per DSP buffer. A request of n * kBlock frames is therefore expected to take n reads of
// the head.
constexpr uint32_t kBlock = 64;

// The rigs take this reading before they create anything and again after teardown; a difference
// means that something leaked.
uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// A network head that gives at most one DSP buffer per read: a ramp counted
// on across reads, written in place or into its own block.
class RampHead : public SndLibDsp {
public:
    SndLibResult Read(float* in, float** out, uint32_t* length, int channels, int* outChannels,
                      uint32_t) override {
        ++reads;
        // Stored before the length is clamped, so the list shows how many frames the mix step
        // still wanted at the start of each round.
        asked.push_back(*length);
        // The head sets this flag on each read and the mix step's end of pass must clear it.
        // Finding it still set here means the previous round was not closed.
        if (m_flags & kSndLibDspComputed)
            ++missedEndOfPass;
        m_flags |= kSndLibDspComputed;
        // Once false it stays false, so one bad round is still visible after a mix of several
        // rounds.
        sawMixing = sawMixing && m_system->m_mixing && m_system->m_scratchIndex == 0;
        uint32_t n = *length < m_system->m_dspBufferLength ? *length : m_system->m_dspBufferLength;
        if (giveNothing)
            n = 0;
        // Returning a block other than the one passed in forces the mix step to fetch the samples
        // from there; in place, they already sit where it wants them.
        float* dest = elsewhere ? own.data() : in;
        // The ramp counts samples, not frames: in stereo, frame f carries 2f and 2f + 1, so a
        // lost, repeated or swapped sample shows in the output.
        for (uint32_t i = 0; i < n * uint32_t(channels); ++i)
            dest[i] = float(next++);
        *out = dest;
        *outChannels = channels;
        *length = n;
        return kSndLibOk;
    }

    // The counters and switches are public so that tests can set the behaviour before a mix and
    // read the record afterwards.
    int reads = 0;
    int missedEndOfPass = 0;
    bool sawMixing = true;
    bool elsewhere = false;
    bool giveNothing = false;
    int next = 0;
    std::vector<uint32_t> asked;
    // Room for one full buffer of up to eight channels; Read never writes more than the DSP buffer
    // length in frames.
    std::vector<float> own = std::vector<float>(kBlock * 8);
};

// Counts afterMix calls. Rig's constructor zeroes it, so a test sees only the calls made since its
// latest rig was built.
int g_afterMix = 0;

// A system set up as initialisation does, in float stereo, with a ramp
// head and an output made by the factory.
struct Rig {
    // Must stay the first member: members are initialised in declaration order, and the factory
    // below is created in its own initialiser, which has to fall after this reading.
    uint32_t before = InUse();
    SndLibSystem system;
    RampHead head;
    SndLibPluginFactory* factory = SndLibPluginFactory::Create();
    SndLibOutput* output = nullptr;

    // The description is taken by value so that a test can supply its own entry points; name and
    // afterMix are overwritten here in any case.
    explicit Rig(SndLibOutputDescription d = {}) {
        system.m_softwareFormat = kSndLibFormatFloat;
        system.m_dspBufferLength = kBlock;
        system.m_softwareChannels = 4;
        EXPECT_EQ(SndLibSystemNetworkInit(&system), kSndLibOk);
        // The ramp head is not initialised from a description, so its system and its active flag
        // are set by hand.
        head.m_system = &system;
        head.m_flags |= kSndLibDspActive;
        system.m_dspHead = &head;
        factory->SetSystem(&system);
        d.name = "test";
        d.afterMix = [](SndLibOutputState*) {
            ++g_afterMix;
            return kSndLibOk;
        };
        g_afterMix = 0;
        EXPECT_EQ(factory->CreateOutput(&d, &output), kSndLibOk);
    }
    // Tears down the users before what they use: output, factory and head go while the system
    // still stands, then the network closes, and only then is the counter compared. The head is a
    // member, hence Release(false), which must not free its memory.
    ~Rig() {
        output->Release();
        factory->Release();
        head.Release(false);
        SndLibSystemNetworkClose(&system);
        EXPECT_EQ(InUse(), before);
    }
    // Calls through the pointer stored in the output's state, so the test enters the mix step by
    // the same route as a back end holding that state.
    SndLibResult Mix(void* buffer, uint32_t frames) { return output->m_state.mix(&output->m_state, buffer, frames); }
};

// Asks for three buffers, 192 frames, from a head that gives 64 at a time. The mix step must ask
// again for the remainder, 192, then 128, then 64, and place each part right behind the last one,
// whether the head wrote in place or into its own block.
TEST(SndLibOutputMix, LongRequestsTakeOneRoundPerBuffer) {
    for (bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere);
        Rig rig;
        rig.head.elsewhere = elsewhere;
        // Holds 384 stereo samples plus two extra ones; the -1 in the extras shows a write past
        // the requested length.
        std::vector<float> buffer(3 * kBlock * 2 + 2, -1.0f);
        ASSERT_EQ(rig.Mix(buffer.data(), 3 * kBlock), kSndLibOk);
        EXPECT_EQ(rig.head.reads, 3);
        EXPECT_EQ(rig.head.asked, (std::vector<uint32_t>{3 * kBlock, 2 * kBlock, kBlock}));
        // Each round ended with an end of pass, the last one too.
        EXPECT_EQ(rig.head.missedEndOfPass, 0);
        // The head cannot notice a missing end of pass after its final read, so the flag is
        // checked once more from outside.
        EXPECT_FALSE(rig.head.m_flags & kSndLibDspComputed);
        EXPECT_TRUE(rig.head.sawMixing);
        EXPECT_FALSE(rig.system.m_mixing);
        for (uint32_t i = 0; i < 3 * kBlock * 2; ++i)
            ASSERT_EQ(buffer[i], float(i)) << i;
        EXPECT_EQ(buffer[3 * kBlock * 2], -1.0f);
        // afterMix runs once for the whole request, not once per round.
        EXPECT_EQ(g_afterMix, 1);
    }
}

// A null buffer, a zero length and a missing head must all be turned down before any side effect:
// no read, no afterMix call and no movement of either counter.
TEST(SndLibOutputMix, BadRequestsMixNothing) {
    Rig rig;
    float buffer[kBlock * 2] = {};
    // The mixed time is a global that earlier tests have already advanced, so it can only be
    // compared with a reading taken here.
    const uint64_t time = g_sndLibMixedTime.load();
    EXPECT_EQ(rig.Mix(nullptr, kBlock), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.Mix(buffer, 0), kSndLibErrInvalidParam);
    rig.system.m_dspHead = nullptr;
    EXPECT_EQ(rig.Mix(buffer, kBlock), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.head.reads, 0);
    EXPECT_EQ(g_afterMix, 0);
    EXPECT_EQ(rig.system.m_mixedFrames, 0u);
    EXPECT_EQ(g_sndLibMixedTime.load(), time);
}

// A head that returns zero frames makes no progress on the request, so the loop has to stop after
// that one read instead of asking again without end. The call still succeeds, and the frame
// counter does not move.
TEST(SndLibOutputMix, HeadGivingNothingEndsTheStep) {
    Rig rig;
    rig.head.giveNothing = true;
    float buffer[kBlock * 2] = {};
    EXPECT_EQ(rig.Mix(buffer, kBlock), kSndLibOk);
    EXPECT_EQ(rig.head.reads, 1);
    EXPECT_EQ(rig.system.m_mixedFrames, 0u);
}

// The two counters advance by different rules. The frame counter grows by the frames requested,
// while the global time grows by the duration of one DSP buffer per mix call, however long the
// request was. The second case shows it: 133 frames take three rounds, yet the time grows by 2 ms,
// the length of 64 frames at 32000 Hz.
TEST(SndLibOutputMix, CountersGrowByFramesAndBufferTime) {
    struct Case {
        uint32_t frames;
        int32_t rate;
        uint64_t time;  // 32.32 ms
    };
    // The time is kBlock * 1000 / rate in 32.32 fixed point. For 48000 Hz, 64000 / 48000 is 1 with
    // remainder 16000; the remainder is shifted up and divided to give the fraction, rounded down.
    const Case cases[] = {
        {kBlock, 48000, (uint64_t(1) << 32) + (uint64_t(16000) << 32) / 48000},  // 64 / 48000 s
        {2 * kBlock + 5, 32000, uint64_t(2) << 32},                                 // 64 / 32000 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Rig rig;
        rig.system.m_softwareRate = c.rate;
        std::vector<float> buffer(c.frames * 2);
        const uint64_t time = g_sndLibMixedTime.load();
        ASSERT_EQ(rig.Mix(buffer.data(), c.frames), kSndLibOk);
        EXPECT_EQ(rig.system.m_mixedFrames, c.frames);
        EXPECT_EQ(g_sndLibMixedTime.load() - time, c.time);
        // A second identical step must add the same amounts again. The rounding happens per step,
        // so the total is exactly twice the rounded time.
        ASSERT_EQ(rig.Mix(buffer.data(), c.frames), kSndLibOk);
        EXPECT_EQ(rig.system.m_mixedFrames, 2u * c.frames);
        EXPECT_EQ(g_sndLibMixedTime.load() - time, 2 * c.time);
    }
}

// AddInput only queues the connection, so the input count is still 0 after it returns. The next
// mix step applies the queue, and the count becomes 1.
TEST(SndLibOutputMix, QueuedCommandsApplyFirst) {
    Rig rig;
    SndLibDspFilter input;
    input.m_system = &rig.system;
    SndLibDspDescription d = {};
    std::strcpy(d.name, "input");
    ASSERT_EQ(input.InitFromDescription(&d), kSndLibOk);
    ASSERT_EQ(rig.head.AddInput(&input, nullptr), kSndLibOk);
    EXPECT_EQ(rig.head.m_inputCount, 0);
    float buffer[kBlock * 2] = {};
    ASSERT_EQ(rig.Mix(buffer, kBlock), kSndLibOk);
    EXPECT_EQ(rig.head.m_inputCount, 1);
    // The unit is a local, so it is released without being freed, and while the rig's system and
    // head still exist.
    input.Release(false);
}

// Ignores its input, so the unit acts as a source. 0.25 is exact in binary floating point, which
// lets the test compare for equality.
SndLibResult ConstantRead(SndLibDspState*, float*, float* out, uint32_t length, int, int channels) {
    for (uint32_t i = 0; i < length * uint32_t(channels); ++i)
        out[i] = 0.25f;
    return kSndLibOk;
}

// Runs the mix step on real units instead of the ramp head. The head has no read callback and must
// pass its input on unchanged, so a constant source has to arrive as exactly 0.25 in both
// channels, over several rounds and several calls.
TEST(SndLibOutputMix, ThroughANetworkOfUnits) {
    Rig rig;
    SndLibDspFilter head, source;
    SndLibDspDescription d = {};
    std::strcpy(d.name, "head");
    head.m_system = source.m_system = &rig.system;
    ASSERT_EQ(head.InitFromDescription(&d), kSndLibOk);
    // The same description is reused: the head was initialised before read was filled in, so only
    // the source gets the callback.
    std::strcpy(d.name, "source");
    d.read = ConstantRead;
    ASSERT_EQ(source.InitFromDescription(&d), kSndLibOk);
    head.m_flags |= kSndLibDspActive;
    source.m_flags |= kSndLibDspActive;
    ASSERT_EQ(head.SetDepth(0), kSndLibOk);
    ASSERT_EQ(head.AddInput(&source, nullptr), kSndLibOk);
    // Takes the place of the rig's ramp head for this test; the ramp head is still released by the
    // rig.
    rig.system.m_dspHead = &head;
    std::vector<float> buffer(2 * kBlock * 2 + 2, -1.0f);
    uint32_t used = 0;
    for (int pass = 0; pass < 3; ++pass) {
        // The first step applies the queued connection, which takes memory.
        if (pass == 1)
            used = InUse();
        ASSERT_EQ(rig.Mix(buffer.data(), 2 * kBlock), kSndLibOk);
        for (uint32_t i = 0; i < 2 * kBlock * 2; ++i)
            ASSERT_EQ(buffer[i], 0.25f) << pass << " " << i;
        EXPECT_EQ(buffer[2 * kBlock * 2], -1.0f);
        // The end of pass has to reach down to the inputs as well, not just clear the head's flag.
        EXPECT_FALSE(source.m_flags & kSndLibDspComputed);
    }
    // The mix step allocates nothing.
    EXPECT_EQ(InUse(), used);
    source.Release(false);
    head.Release(false);
}

// What a back end's entry points saw.
struct Calls {
    int plainInit = 0, extendedInit = 0;
    int full = 0, extended = 0, plain = 0;
};
// Call counts for the back-end entries, shared by the init, capability and recording tests. Reset
// it before each case.
Calls g_calls;

// If a back end offers both init entries, just the extended one is called. Its mode argument works
// both ways: it arrives holding the system's speaker mode, 2, and the 6 written there ends up in
// the system. The plain entry leaves the mode at 2, and with neither entry the call reports that
// it is unsupported.
TEST(SndLibOutputInit, ExtendedInitWinsAndSetsTheSpeakerMode) {
    struct Case {
        bool plain, extended;
        SndLibResult result;
        int plainCalls, extendedCalls;
        uint32_t speakerMode;
    };
    const Case cases[] = {
        {true, true, kSndLibOk, 0, 1, 6},
        {true, false, kSndLibOk, 1, 0, 2},
        {false, true, kSndLibOk, 0, 1, 6},
        {false, false, kSndLibErrUnsupported, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plain << c.extended);
        SndLibOutputDescription d = {};
        // An entry left null stands for one the back end does not offer.
        if (c.plain)
            d.init = [](SndLibOutputState*, int32_t, uint32_t, int32_t*, int32_t, uint32_t*, uint32_t, int32_t,
                        void*) {
                ++g_calls.plainInit;
                return kSndLibOk;
            };
        if (c.extended)
            d.initEx = [](SndLibOutputState*, int32_t, uint32_t, int32_t*, int32_t, uint32_t*, uint32_t* mode,
                          uint32_t, int32_t, void*, void*) {
                ++g_calls.extendedInit;
                EXPECT_EQ(*mode, 2u);  // the system's
                *mode = 6;
                return kSndLibOk;
            };
        g_calls = {};
        Rig rig(d);
        int32_t rate = 48000;
        uint32_t format = kSndLibFormatPcm16;
        EXPECT_EQ(SndLibOutputInit(rig.output, 0, 0, &rate, 2, &format, kBlock, 4, nullptr), c.result);
        EXPECT_EQ(g_calls.plainInit, c.plainCalls);
        EXPECT_EQ(g_calls.extendedInit, c.extendedCalls);
        EXPECT_EQ(rig.system.m_speakerMode, c.speakerMode);
    }
}

// The full query runs first when there is one. After it comes the extended query or, if that is
// absent, the plain one, but not both. A back end with none of the three still gets kSndLibOk,
// with a hardware total of 0 and the default mode.
TEST(SndLibOutputInit, CapabilitiesFullFirstThenExtendedOrPlain) {
    struct Case {
        bool full, extended, plain;
        int fullCalls, extendedCalls, plainCalls;
        int32_t hardwareTotal;
    };
    const Case cases[] = {
        {true, true, true, 1, 1, 0, 32},
        {true, false, true, 1, 0, 1, 32},
        {false, false, true, 0, 0, 1, 0},
        {false, false, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.full << c.extended << c.plain);
        SndLibOutputDescription d = {};
        if (c.full)
            d.getDriverCapsFull = [](SndLibOutputState*, int32_t, uint32_t* caps, int32_t*, int32_t*, uint32_t* mode,
                                     int32_t* h2, int32_t* h3, int32_t* total) {
                ++g_calls.full;
                *caps = 1;
                *mode = 5;
                *h2 = 8;
                *h3 = 24;
                *total = 32;
                return kSndLibOk;
            };
        if (c.extended)
            d.getDriverCapsEx = [](SndLibOutputState*, int32_t, uint32_t* caps, int32_t*, int32_t*, uint32_t*) {
                ++g_calls.extended;
                *caps |= 2;
                return kSndLibOk;
            };
        if (c.plain)
            d.getDriverCaps = [](SndLibOutputState*, int32_t, uint32_t* caps) {
                ++g_calls.plain;
                *caps |= 4;
                return kSndLibOk;
            };
        g_calls = {};
        Rig rig(d);
        uint32_t caps = 0, mode = 0;
        int32_t minRate = 0, maxRate = 0;
        EXPECT_EQ(SndLibOutputGetDriverCaps(rig.output, 0, &caps, &minRate, &maxRate, &mode), kSndLibOk);
        EXPECT_EQ(g_calls.full, c.fullCalls);
        EXPECT_EQ(g_calls.extended, c.extendedCalls);
        EXPECT_EQ(g_calls.plain, c.plainCalls);
        // The total of hardware voices is kept on the output and is not among the values returned
        // to the caller.
        EXPECT_EQ(rig.output->m_hardwareTotal, c.hardwareTotal);
        EXPECT_EQ(mode, c.full ? 5u : 2u);  // stereo unless reported
    }
}

// A channel kind that remembers how the pool bound it.
struct BoundChannel : SndLibPoolChannel {
    // Stores the arguments so that CheckChannels can compare them with the index, system, output
    // and parent unit it expects.
    SndLibResult PoolInit(int32_t i, SndLibSystem* s, SndLibOutput* o, SndLibDsp* parent) override {
        index = i;
        system = s;
        output = o;
        parentUnit = parent;
        return kSndLibOk;
    }
    // Reports idle at all times, so a refused request in CheckChannels comes from the channels
    // having been handed out, not from them playing.
    SndLibResult IsPlaying(bool* playing) override {
        *playing = false;
        return kSndLibOk;
    }
    // Must not delete the object: it was built by placement new inside memory that the pool owns.
    SndLibResult Release() override {
        ++released;
        return kSndLibOk;
    }
    int32_t index = -1;
    SndLibSystem* system = nullptr;
    SndLibOutput* output = nullptr;
    SndLibDsp* parentUnit = nullptr;
    int released = 0;
};
// Gives the pool the size of one channel and a way to construct it in place. CheckChannels relies
// on that size as the stride when it indexes the array as BoundChannel.
const SndLibChannelKind kBound = {sizeof(BoundChannel),
                                  [](void* m) -> SndLibPoolChannel* { return new (m) BoundChannel(); }};

// Software or emulated output on the rig's system.
template <class T>
struct ChannelRig {
    uint32_t before = InUse();
    SndLibSystem system;
    SndLibDspFilter master;
    T* output = nullptr;
    ChannelRig() {
        // Pool channels are expected to get the master group's head as their parent unit, so it
        // has to be set before InitChannels runs.
        system.m_masterGroupHead = &master;
        // The two create functions take different output pointer types. With if constexpr the
        // branch that does not fit T is never instantiated, where an ordinary if would not
        // compile.
        if constexpr (std::is_same_v<T, SndLibOutputSoftware>)
            EXPECT_EQ(SndLibOutputCreateSoftware(&system, &output), kSndLibOk);
        else
            EXPECT_EQ(SndLibOutputCreateEmulated(&system, &output), kSndLibOk);
    }
    ~ChannelRig() {
        output->Release();
        EXPECT_EQ(InUse(), before);
    }
};

// Replaces the output's channel kind before InitChannels, so that the pool is filled with
// recording channels, then checks how they were bound and in what order they are handed out.
template <class T>
void CheckChannels() {
    ChannelRig<T> rig;
    rig.output->m_channelKind = &kBound;
    ASSERT_EQ(rig.output->InitChannels(4), kSndLibOk);
    ASSERT_NE(rig.output->m_pool2d, nullptr);
    EXPECT_EQ(rig.output->m_pool2d, rig.output->m_pool3d);
    auto* channels = static_cast<BoundChannel*>(rig.output->m_channelArray);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(channels[i].index, i);
        EXPECT_EQ(channels[i].system, &rig.system);
        EXPECT_EQ(channels[i].output, rig.output);
        EXPECT_EQ(channels[i].parentUnit, &rig.master);
    }
    // 2D and 3D requests draw on the one pool.
    SndLibPoolChannel* got[4] = {};
    int32_t count = 0;
    EXPECT_EQ(rig.output->GetChannels(0, got, 3, &count, false), kSndLibOk);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(rig.output->GetChannels(kSndLibMode3d, got, 1, &count, false), kSndLibOk);
    // The 2D request took channels 0 to 2, so the 3D request gets the last one. After that both
    // kinds are refused, which shows that they share the pool.
    EXPECT_EQ(got[0], &channels[3]);
    EXPECT_EQ(rig.output->GetChannels(kSndLibMode3d, got, 1, &count, false), kSndLibErrChannelAlloc);
    EXPECT_EQ(rig.output->GetChannels(0, got, 1, &count, false), kSndLibErrChannelAlloc);
    // The pool is empty by now, yet the null array gives the parameter error: arguments are
    // checked before the search for a channel.
    EXPECT_EQ(rig.output->GetChannels(0, nullptr, 1, &count, false), kSndLibErrInvalidParam);
}

TEST(SndLibOutputChannels, SoftwareAndEmulatedShareOnePool) {
    CheckChannels<SndLibOutputSoftware>();
    CheckChannels<SndLibOutputEmulated>();
}

// Covers the ways InitChannels can end without a usable pool. Zero channels is a success that
// creates none, while a missing system or a missing plug-in factory gives the uninitialised error.
TEST(SndLibOutputChannels, InitChannelsEdges) {
    ChannelRig<SndLibOutputSoftware> rig;
    SndLibPoolChannel* got[1] = {};
    int32_t count = 0;
    // No pool yet.
    EXPECT_EQ(rig.output->GetChannels(0, got, 1, &count, false), kSndLibErrChannelAlloc);
    EXPECT_EQ(rig.output->InitChannels(0), kSndLibOk);
    EXPECT_EQ(rig.output->m_pool2d, nullptr);
    rig.output->m_system = nullptr;
    EXPECT_EQ(rig.output->InitChannels(4), kSndLibErrUninitialised);
    rig.output->m_system = &rig.system;
    // Software voices build their units: a system without its plug-in
    // factory has none to give.
    EXPECT_EQ(rig.output->InitChannels(2), kSndLibErrUninitialised);
}

TEST(SndLibOutputSoftware, DescriptionAndSampleChannels) {
    ChannelRig<SndLibOutputSoftware> rig;
    const SndLibOutputDescription& d = rig.output->m_description;
    EXPECT_STREQ(d.name, "SndLib Software Output");
    EXPECT_EQ(d.version, 0x10100u);
    EXPECT_EQ(d.type, kSndLibOutputSoftware);
    ASSERT_NE(d.getSampleMaxChannels, nullptr);
    EXPECT_EQ(d.getSampleMaxChannels(&rig.output->m_state, 0, kSndLibFormatPcm16), 16);
    EXPECT_EQ(d.init, nullptr);
}

// The margin is four frames in bytes: 16-bit stereo has 4 bytes per frame, so 16, and 24-bit with
// three channels has 9, so 36. A save area of the same size goes into the sample's built-in
// storage if it is small enough, as for the 4-byte case, and elsewhere for the larger ones.
TEST(SndLibOutputSoftware, CreateSampleLaysOutMarginsAndAlignment) {
    struct Case {
        uint32_t format;
        int32_t channels;
        uint32_t frames;
        uint32_t margin;
        bool saveInside;
    };
    const Case cases[] = {
        {kSndLibFormatPcm16, 2, 100, 16, false},
        {kSndLibFormatPcm8, 1, 33, 4, true},
        {kSndLibFormatPcm24, 3, 7, 36, false},
        {kSndLibFormatFloat, 6, 1000, 96, false},
    };
    ChannelRig<SndLibOutputSoftware> rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SndLibSampleDescription desc = {c.format, c.channels, c.frames};
        SndLibSoftwareSample* sample = nullptr;
        ASSERT_EQ(rig.output->CreateSample(0, &desc, &sample), kSndLibOk);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(sample->m_data) % 16, 0u);
        // Aligning the data to 16 bytes may move it further into the block, so the leading margin
        // is a minimum, not an exact distance.
        EXPECT_GE(sample->m_data, static_cast<uint8_t*>(sample->m_allocation) + c.margin);
        EXPECT_EQ(sample->m_format, c.format);
        EXPECT_EQ(sample->m_channels, c.channels);
        EXPECT_EQ(sample->m_saveBytes, c.margin);
        EXPECT_EQ(sample->m_saveArea == sample->m_storage, c.saveInside);
        // An interpolating kernel reads a margin before and after the data:
        // all inside the block (the address sanitizer checks the reads).
        const uint32_t bytes = sample->m_lengthBytes;
        uint32_t sum = 0;
        // The index has to be signed: it starts below zero, and an unsigned one would wrap and
        // skip the loop altogether.
        for (int64_t i = -int64_t(c.margin); i < int64_t(bytes + c.margin); ++i)
            sum += sample->m_data[i];
        // The bytes are unsigned and too few to overflow the sum, so zero means that the data and
        // both margins start out cleared.
        EXPECT_EQ(sum, 0u);
        sample->Release(true);
    }
}

// Formats 6, 10 and 11 are refused and leave the caller's pointer null. kSndLibFormatNone is
// accepted and yields a sample.
TEST(SndLibOutputSoftware, CreateSampleRefusals) {
    ChannelRig<SndLibOutputSoftware> rig;
    struct Case {
        uint32_t format;
        SndLibResult result;
    };
    const Case cases[] = {{11, kSndLibErrFormat}, {6, kSndLibErrFormat}, {10, kSndLibErrFormat},
                          {kSndLibFormatNone, kSndLibOk}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SndLibSampleDescription desc = {c.format, 2, 100};
        SndLibSoftwareSample* sample = nullptr;
        EXPECT_EQ(rig.output->CreateSample(0, &desc, &sample), c.result);
        EXPECT_EQ(sample != nullptr, c.result == kSndLibOk);
        if (sample)
            sample->Release(true);
    }
    SndLibSampleDescription desc = {kSndLibFormatPcm16, 2, 100};
    EXPECT_EQ(rig.output->CreateSample(0, &desc, nullptr), kSndLibErrInvalidParam);
}

TEST(SndLibOutputSoftware, UserMemoryAllocatesNoData) {
    ChannelRig<SndLibOutputSoftware> rig;
    SndLibSampleDescription desc = {kSndLibFormatPcm16, 1, 1 << 20};
    // Made by hand before the reading below, so that the counter comparison covers what
    // CreateSample itself allocates and not the sample object.
    SndLibSoftwareSample* sample = SndLibNew<SndLibSoftwareSample>(__FILE__, __LINE__);
    SndLibSoftwareSample* given = sample;
    sample->m_system = &rig.system;
    const uint32_t before = InUse();
    ASSERT_EQ(rig.output->CreateSample(kSndLibModeUserMemory, &desc, &sample), kSndLibOk);
    EXPECT_EQ(sample, given);  // not made again
    EXPECT_EQ(InUse(), before);  // the 8-byte save area lives inside
    EXPECT_EQ(sample->m_data, nullptr);
    EXPECT_EQ(sample->m_allocation, nullptr);
    // 2^20 mono frames of 2 bytes: the length is recorded in full although no data block stands
    // behind it.
    EXPECT_EQ(sample->m_lengthBytes, 2u << 20);
    sample->Release(true);
}

// A recording back end over a ring the test fills, and a record sound.
struct RecordRing {
    // The position is in frames, while the lock callback below works on this vector in bytes.
    std::vector<uint8_t> bytes;
    uint32_t position = 0;
};
// Read by the back-end callbacks. A test fills the bytes and then moves the position to pretend
// that the device has captured up to that frame.
RecordRing g_ring;

struct VectorSound : SndLibRecordSound {
    std::vector<uint8_t> bytes;
    // Always returns a single piece, so the recording code must itself split a write at the end of
    // the sound; the check on the range catches one that runs over.
    SndLibResult Lock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2) override {
        EXPECT_LE(uint64_t(offset) + length, bytes.size());
        *p1 = bytes.data() + offset;
        *l1 = length;
        *p2 = nullptr;
        *l2 = 0;
        return kSndLibOk;
    }
    SndLibResult Unlock(void*, void*, uint32_t, uint32_t) override { return kSndLibOk; }
};

SndLibOutputDescription RecordingBackEnd() {
    SndLibOutputDescription d = {};
    d.recordGetPosition = [](SndLibOutputState*, uint32_t* samples) {
        *samples = g_ring.position;
        return kSndLibOk;
    };
    // Splits the range where it crosses the ring's end. In a 200-byte ring, offset 190 with length
    // 64 gives 10 bytes at the end and 54 from the start. The size is read on each call because
    // tests may resize the ring.
    d.recordLock = [](SndLibOutputState*, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1,
                      uint32_t* l2) {
        const uint32_t size = uint32_t(g_ring.bytes.size());
        offset %= size;
        *p1 = g_ring.bytes.data() + offset;
        *l1 = offset + length > size ? size - offset : length;
        *p2 = offset + length > size ? g_ring.bytes.data() : nullptr;
        *l2 = length - *l1;
        return kSndLibOk;
    };
    d.recordUnlock = [](SndLibOutputState*, void*, void*, uint32_t, uint32_t) { return kSndLibOk; };
    // Counts the stop in g_calls.plain, which the init and capability tests use for other calls;
    // reset g_calls before relying on it.
    d.recordStop = [](SndLibOutputState* state) {
        ++g_calls.plain;
        (void)state;
        return kSndLibOk;
    };
    return d;
}

struct RecordRig : Rig {
    VectorSound sound;
    static constexpr uint32_t kRing = 100;
    // Puts the output straight into the recording state instead of starting a device. Ring and
    // sound are both mono at 8000 Hz, so no resampler is needed by default, and the sound is
    // float, so the other formats are converted on the way.
    explicit RecordRig(uint32_t format, uint32_t soundFrames = 1000) : Rig(RecordingBackEnd()) {
        uint32_t bits = 0;
        SndLibFormatBits(format, &bits);
        // kRing counts frames; with one channel, 16-bit data needs 100 * 16 / 8 = 200 bytes.
        g_ring.bytes.assign(kRing * bits / 8, 0);
        g_ring.position = 0;
        sound.m_format = kSndLibFormatFloat;
        sound.m_channels = 1;
        sound.m_frequency = 8000.0f;
        sound.m_lengthFrames = soundFrames;
        sound.bytes.assign(soundFrames * 4, 0);
        output->m_recording = true;
        output->m_recordSound = &sound;
        output->m_recordRate = 8000;
        output->m_recordFormat = format;
        output->m_recordChannels = 1;
        output->m_recordBufferLength = kRing;
        // Comes last because it prepares for the rates, formats and lengths set above. A test that
        // changes those afterwards has to call it again.
        EXPECT_EQ(output->RecordPrepare(32), kSndLibOk);
    }
    ~RecordRig() { g_ring = {}; }
    // Copies the bytes out, since a float may not be read through a pointer into a byte vector's
    // storage.
    float SoundAt(uint32_t frame) const {
        float v;
        std::memcpy(&v, sound.bytes.data() + frame * 4, 4);
        return v;
    }
    // One mix step makes the output fetch whatever the ring has ready. The mixed audio itself is
    // thrown away.
    void MixOnce() {
        float buffer[kBlock * 2];
        ASSERT_EQ(Mix(buffer, kBlock), kSndLibOk);
    }
};

// The distance is record position minus read position, plus one ring length if negative. From 30
// to 10 that is -20 + 100 = 80. From 150 to 10 it is still -40 after the correction and counts as
// nothing, as does a position beyond the ring. The sound starts empty, so its write position
// equals the frames taken.
TEST(SndLibOutputRecord, DistanceOnTheRing) {
    struct Case {
        uint32_t readPosition, recordPosition, frames;
    };
    const Case cases[] = {
        {10, 30, 20},
        {30, 10, RecordRig::kRing - 20},  // wrapped
        {30, 30, 0},
        {RecordRig::kRing + 50, 10, 0},  // moved back by more than the ring
        {0, RecordRig::kRing + 5, 0},    // beyond the ring
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.readPosition << " -> " << c.recordPosition);
        RecordRig rig(kSndLibFormatPcm16);
        rig.output->m_recordReadPosition = c.readPosition;
        g_ring.position = c.recordPosition;
        rig.MixOnce();
        EXPECT_EQ(rig.output->m_recordWritePosition, c.frames);
    }
}

TEST(SndLibOutputRecord, EightBitDataIsUnsigned) {
    RecordRig rig(kSndLibFormatPcm8);
    const uint8_t data[] = {128, 192, 64, 0, 255};
    std::memcpy(g_ring.bytes.data(), data, sizeof data);
    g_ring.position = sizeof data;
    rig.MixOnce();
    ASSERT_EQ(rig.output->m_recordWritePosition, 5u);
    // 8-bit samples are centred on 128: (value - 128) / 128 turns 192 into 0.5 and 0 into -1, and
    // 255 stops just short of 1.
    const float want[] = {0.0f, 0.5f, -0.5f, -1.0f, 127.0f / 128.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rig.SoundAt(uint32_t(i)), want[i]) << i;
    EXPECT_EQ(rig.output->m_recordReadPosition, 5u);
}

// Samples are scaled by 32768 and clamped: 0.5 becomes 16384, 1.0 would be 32768 and is held at
// 32767, and -3.0 is held at -32768.
TEST(SndLibOutputRecord, FloatIntoASixteenBitSoundUsesTheFullRange) {
    RecordRig rig(kSndLibFormatFloat);
    rig.sound.m_format = kSndLibFormatPcm16;
    const float data[] = {-1.0f, 1.0f, 0.5f, -0.25f, -3.0f};
    std::memcpy(g_ring.bytes.data(), data, sizeof data);
    // Five frames, not the 20 bytes they occupy.
    g_ring.position = 5;
    rig.MixOnce();
    ASSERT_EQ(rig.output->m_recordWritePosition, 5u);
    const int16_t want[] = {-32768, 32767, 16384, -8192, -32768};
    for (int i = 0; i < 5; ++i) {
        int16_t got;
        std::memcpy(&got, rig.sound.bytes.data() + 2 * i, 2);
        EXPECT_EQ(got, want[i]) << i;
    }
}

TEST(SndLibOutputRecord, SixteenBitAcrossTheRingEnd) {
    RecordRig rig(kSndLibFormatPcm16);
    rig.output->m_recordReadPosition = 95;
    // Each frame of the ring gets its own value, so a frame taken from the wrong side of the wrap
    // cannot pass unnoticed.
    for (uint32_t f = 0; f < RecordRig::kRing; ++f) {
        const int16_t v = int16_t(int(f) * 100 - 5000);
        std::memcpy(g_ring.bytes.data() + f * 2, &v, 2);
    }
    g_ring.position = 45;  // 5 frames to the end, 45 after the wrap, in chunks of 32
    rig.MixOnce();
    ASSERT_EQ(rig.output->m_recordWritePosition, 50u);
    for (uint32_t i = 0; i < 50; ++i) {
        const uint32_t f = (95 + i) % RecordRig::kRing;
        EXPECT_EQ(rig.SoundAt(i), float(int(f) * 100 - 5000) / 32768.0f) << i;
    }
}

// Forty frames wait for a sound that holds thirty. Without looping, recording fills the sound,
// stops and calls the back end's stop once. With looping, the remaining ten go to the start, which
// leaves the write position at 10.
TEST(SndLibOutputRecord, SoundEndStopsOrLoops) {
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        RecordRig rig(kSndLibFormatPcm16, 30);
        rig.output->m_recordLoop = loop;
        g_calls = {};
        g_ring.position = 40;
        rig.MixOnce();
        EXPECT_EQ(rig.output->m_recording, loop);
        EXPECT_EQ(g_calls.plain, loop ? 0 : 1);
        EXPECT_EQ(rig.output->m_recordWritePosition, loop ? 10u : 30u);
    }
}

TEST(SndLibOutputRecord, AnotherRateGoesThroughTheResampler) {
    // 22050 Hz into a 44100 Hz sound: speed exactly 0.5, linear.
    RecordRig rig(kSndLibFormatPcm16, 20 * kBlock);
    const uint32_t ring = 8 * kBlock;
    // The ring from the constructor is too small here: 512 frames are needed to hold more than
    // four blocks at once. 997 is larger than that, so the ramp does not repeat within the ring.
    g_ring.bytes.assign(ring * 2, 0);
    for (uint32_t f = 0; f < ring; ++f) {
        const int16_t v = int16_t(int(f % 997) * 60 - 30000);
        std::memcpy(g_ring.bytes.data() + f * 2, &v, 2);
    }
    rig.output->m_recordBufferLength = ring;
    rig.output->m_recordRate = 22050;
    rig.sound.m_frequency = 44100.0f;
    // The constructor prepared for equal rates; this second call sees 22050 against 44100 and sets
    // up the resampler.
    ASSERT_EQ(rig.output->RecordPrepare(100), kSndLibOk);
    ASSERT_TRUE(rig.output->m_recordResample);
    ASSERT_NE(rig.output->m_recordResampler, nullptr);
    EXPECT_EQ(rig.output->m_recordResamplerBlock, kBlock);

    g_ring.position = 2 * kBlock + 5;  // fewer than three blocks wait: nothing
    rig.MixOnce();
    EXPECT_EQ(rig.output->m_recordWritePosition, 0u);
    g_ring.position = 4 * kBlock + 5;  // three whole blocks are read
    rig.MixOnce();
    // At speed 0.5 each input frame yields two output frames, so 192 frames in make 384 out.
    ASSERT_EQ(rig.output->m_recordWritePosition, 6 * kBlock);
    auto source = [](uint32_t f) { return float(int(f % 997) * 60 - 30000) / 32768.0f; };
    // Even outputs are source frames and odd ones the midpoint of two neighbours: j = 5 averages
    // frames 2 and 3. The last, j = 383, averages 191 and 192. Equality is exact because 16-bit
    // values over 32768 and their halves fit a float.
    for (uint32_t j = 0; j < 6 * kBlock; ++j) {
        const float t = (j & 1) ? 0.5f : 0.0f;
        const float want = source(j / 2) * (1.0f - t) + source(j / 2 + 1) * t;
        ASSERT_EQ(rig.SoundAt(j), want) << j;
    }
}

}  // namespace
}  // namespace SndLibOutputTest
