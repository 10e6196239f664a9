/*
 * Builds small networks of DSP units and checks the blocks, flags, depths, counts and errors that
 * come out of them. Test units act through a Probe that their callbacks find by the description's
 * user value, so a test can read back how often a unit ran. Net holds the system and the units.
 * AddInput and DisconnectFrom queue commands, which Net::Pass applies before it reads the head
 * under both locks, while the calls ending in Applied change the network at once and return a
 * refusal directly. Constant sources keep the expected blocks down to simple sums, products and
 * pan levels.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace SndLibDspTest {
namespace {

// Frames in one pass. Net gives the system this as its DSP buffer length, so a request for 192
// frames comes back as 64.
constexpr uint32_t kBlock = 64;

// Asks for the current figure alone; equal values before and after a run of passes show that
// nothing more stayed allocated.
uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// What a test unit's callbacks read and count, reached through the
// description's user value.
struct Probe {
    float value = 0.0f;  // constant source: this value; effect: gain
    // Counted per callback call, not per output served, which is how a test tells that a unit
    // feeding two others ran once in a pass.
    int reads = 0;
    int resets = 0;
    // Holds what the set callback last received, so it shows the value after the unit has clamped
    // it.
    float parameter = 0.0f;
};

// The pointer comes from the unit's own copy of the description. A unit described with a null
// probe has nothing here, so the callbacks that use it must not run on such a unit.
Probe* ProbeOf(SndLibDspState* state) {
    return static_cast<Probe*>(state->unit->m_description.userValue);
}

SndLibResult ConstantRead(SndLibDspState* state, float*, float* out, uint32_t length, int, int channels) {
    Probe* p = ProbeOf(state);
    ++p->reads;
    // Samples are interleaved and length counts frames: 64 frames of 2 channels fill 128 floats.
    for (uint32_t i = 0; i < length * uint32_t(channels); ++i)
        out[i] = p->value;
    return kSndLibOk;
}

// One index walks both blocks, so input and output must have the same channel count. Units using
// this are described with 0 channels, and the check shows that they are then given as many out as
// in.
SndLibResult GainRead(SndLibDspState* state, float* in, float* out, uint32_t length, int inChannels, int channels) {
    Probe* p = ProbeOf(state);
    ++p->reads;
    EXPECT_EQ(inChannels, channels);
    for (uint32_t i = 0; i < length * uint32_t(channels); ++i)
        out[i] = in[i] * p->value;
    return kSndLibOk;
}

// Description puts this into each unit it describes, so a reset shows in the count whether it came
// from Reset or from Insert.
SndLibResult CountReset(SndLibDspState* state) {
    ++ProbeOf(state)->resets;
    return kSndLibOk;
}

// The index is ignored and both parameters share one field, so a test has to look at it after each
// set.
SndLibResult StoreParameter(SndLibDspState* state, int, float value) {
    ProbeOf(state)->parameter = value;
    return kSndLibOk;
}

SndLibResult TellParameter(SndLibDspState* state, int, float* value, char* text) {
    *value = ProbeOf(state)->parameter;
    // 27 characters and the zero, deliberately longer than the 16 bytes that GetParameter may hand
    // on, so text must have room for 28.
    std::strcpy(text, "0123456789abcdefghijklmnopq");
    return kSndLibOk;
}

// The first two numbers are the range SetParameter clamps to and GetParameterInfo reports. The
// null text in the second entry tests that a missing description comes back as an empty string.
SndLibDspParameterDesc g_parameters[2] = {
    {-1.0f, 1.0f, 0.0f, "gain", "dB", "level of the output"},
    {0.0f, 10.0f, 5.0f, "time", "ms", nullptr},
};

// With a null read callback the unit only mixes its inputs. The probe is kept as a bare pointer,
// so it has to live as long as callbacks may run.
SndLibDspDescription Description(const char* name, SndLibDspReadCallback read, int channels, Probe* probe,
                                 int category = kSndLibDspEffect) {
    SndLibDspDescription d = {};
    // Copies at most one byte less than the field holds; the zeroed struct supplies the terminator
    // even for a name that is too long.
    std::strncpy(d.name, name, sizeof d.name - 1);
    d.version = 0x10100;
    d.channels = channels;
    d.read = read;
    d.reset = CountReset;
    d.userValue = probe;
    d.category = category;
    return d;
}

// A system with the network's fields set up as initialisation does, a head
// unit at depth 0 and helpers to make units and run passes.
struct Net {
    // Declared before the other members and so destroyed after them; the units point to it and are
    // released in the destructor's body while it still stands.
    SndLibSystem system;
    SndLibDspFilter* head = nullptr;
    // Every unit made by Unit, the head first. The destructor releases them from here, so a test
    // must not release one itself.
    std::vector<SndLibDsp*> units;
    std::vector<float> out;
    // The code with the two pointers the callback was given. For a refused connection they are the
    // unit that was to receive the input and then the unit that was to be it.
    std::vector<std::pair<SndLibResult, std::pair<void*, void*>>> errors;
    // The error callback is a lambda without captures, so it finds its Net through this pointer.
    // Only one Net may therefore exist at a time.
    static Net* s_current;

    Net() {
        system.m_dspBufferLength = kBlock;
        system.m_softwareChannels = 8;
        EXPECT_EQ(SndLibSystemNetworkInit(&system), kSndLibOk);
        system.m_errorCallback = [](SndLibSystem*, SndLibResult code, void* a, void* b) {
            s_current->errors.push_back({code, {a, b}});
        };
        s_current = this;
        head = Unit(Description("head", nullptr, 0, nullptr));
        // Depths count from here: a direct input of the head has depth 1 and its input depth 2. A
        // unit not joined to the head's network can stand at -1.
        head->SetDepth(0);
        // Room for 16 channels of one block. The fill of -1 is a value no test expects, so samples
        // left unwritten cannot pass for silence.
        out.assign(kBlock * 16, -1.0f);
    }
    // Units go before the network they belong to is closed, and the pointer used by the error
    // callback is cleared last, so an error reported during teardown still finds this Net.
    ~Net() {
        for (SndLibDsp* u : units)
            u->Release(true);
        SndLibSystemNetworkClose(&system);
        s_current = nullptr;
    }
    SndLibDspFilter* Unit(const SndLibDspDescription& d) {
        auto* u = SndLibNew<SndLibDspFilter>(__FILE__, __LINE__);
        u->m_system = &system;
        EXPECT_EQ(u->InitFromDescription(&d), kSndLibOk);
        // InitFromDescription clears the active flag, so it has to be set afterwards; without it
        // the pass would skip the unit.
        u->m_flags |= kSndLibDspActive;
        units.push_back(u);
        return u;
    }
    // The connection is handed back while the command is still queued, so its volume can be set
    // before the first pass. Success here does not mean it will stand: a cycle is refused only
    // when the command runs.
    SndLibDspConnection* Connect(SndLibDsp* to, SndLibDsp* from) {
        SndLibDspConnection* c = nullptr;
        EXPECT_EQ(to->AddInput(from, &c), kSndLibOk);
        return c;
    }
    // One pass as the output's mix step runs it.
    const float* Pass(uint32_t* length = nullptr, int* channels = nullptr, uint32_t want = kBlock) {
        // Applying the queue first lets the pass see the network as the test last asked for it.
        // The block returned lies in the network's own buffers, so compare it before the next pass
        // overwrites it.
        SndLibSystemRunDspCommands(&system, true);
        SndLibLockGuard dsp(system.m_dspLock);
        SndLibLockGuard network(system.m_networkLock);
        float* result = nullptr;
        // Goes in as the wanted number of frames and comes out as the number delivered.
        uint32_t n = want;
        int ch = 0;
        EXPECT_EQ(head->ReadEntry(out.data(), &result, &n, 2, &ch, 2), kSndLibOk);
        // Closes the pass while both locks are still held. A finished request made without the
        // immediate argument takes effect only from here on.
        head->EndOfPass();
        if (length)
            *length = n;
        if (channels)
            *channels = ch;
        return result;
    }
};
Net* Net::s_current = nullptr;

// Runs the channel rules per category: an effect may have 2 channels but not 3 on this system, a
// codec needs at least one, a resampler must say 0, and a sound card may go up to 9. Categories 1
// and 8 are refused outright.
TEST(SndLibDsp, DescriptionIsCheckedAndCopied) {
    SndLibSystem system;
    struct Case {
        int category, channels;
        SndLibResult expected;
    } cases[] = {
        {kSndLibDspEffect, 2, kSndLibOk},        {kSndLibDspEffect, 3, kSndLibErrTooManyChannels},
        {kSndLibDspEffect, -1, kSndLibErrInvalidParam}, {1, 0, kSndLibErrInvalidParam},
        {kSndLibDspCodec, 0, kSndLibErrInvalidParam},   {kSndLibDspCodec, 8, kSndLibOk},
        {kSndLibDspSoundCard, 9, kSndLibOk},     {kSndLibDspWavetable, 0, kSndLibOk},
        {kSndLibDspResampler, 1, kSndLibErrInvalidParam}, {kSndLibDspResampler, 0, kSndLibOk},
        {8, 0, kSndLibErrInvalidParam},
    };
    for (const Case& c : cases) {
        SndLibDspFilter unit;
        unit.m_system = &system;
        // Flags and speaker mask start out dirty, so the checks below show what initialisation
        // resets: only the bypass flag survives and the mask becomes 0xFFFF.
        unit.m_flags = kSndLibDspActive | kSndLibDspInserted | kSndLibDspBypass;
        unit.m_state.speakerMask = 3;
        SndLibDspDescription d = Description("SndLib Test", nullptr, c.channels, nullptr, c.category);
        d.type = 77;
        EXPECT_EQ(unit.InitFromDescription(&d), c.expected) << c.category << " " << c.channels;
        if (c.expected == kSndLibOk) {
            EXPECT_EQ(unit.m_flags, uint32_t(kSndLibDspBypass));
            EXPECT_EQ(unit.m_state.speakerMask, 0xFFFF);
            int32_t type = 0;
            EXPECT_EQ(unit.GetType(&type), kSndLibOk);
            EXPECT_EQ(type, 77);
            char name[32];
            uint32_t version = 0;
            EXPECT_EQ(unit.GetInfo(name, &version, nullptr, nullptr, nullptr), kSndLibOk);
            EXPECT_STREQ(name, "SndLib Test");
            EXPECT_EQ(version, 0x10100u);
        }
    }
    SndLibDspFilter unit;
    unit.m_system = &system;
    EXPECT_EQ(unit.InitFromDescription(nullptr), kSndLibErrInvalidParam);
}

TEST(SndLibDsp, ParametersDefaultsAndMissingCallbacks) {
    Net net;
    Probe probe;
    SndLibDspDescription d = Description("params", GainRead, 0, &probe);
    d.parameterCount = 2;
    d.parameters = g_parameters;
    d.setParameter = StoreParameter;
    d.getParameter = TellParameter;
    SndLibDsp* unit = net.Unit(d);

    // The range of parameter 0 is -1 to 1, so 3 arrives at the callback as 1. Parameter 1 starts
    // at 0, so -2 arrives as 0.
    EXPECT_EQ(unit->SetParameter(0, 3.0f), kSndLibOk);
    EXPECT_EQ(probe.parameter, 1.0f);
    EXPECT_EQ(unit->SetParameter(1, -2.0f), kSndLibOk);
    EXPECT_EQ(probe.parameter, 0.0f);
    // With two parameters the valid indices are 0 and 1; the count itself is already out of range.
    EXPECT_EQ(unit->SetParameter(2, 0.0f), kSndLibErrInvalidParam);
    EXPECT_EQ(unit->SetParameter(-1, 0.0f), kSndLibErrInvalidParam);
    float value = 0.0f;
    char text[40];
    // The fill makes every byte defined, since the text is compared by its first 16 bytes and not
    // up to a terminator.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(unit->GetParameter(1, &value, text, 40), kSndLibOk);
    EXPECT_EQ(std::string(text, 16), "0123456789abcdef");  // never more than 16
    EXPECT_EQ(unit->GetParameter(2, &value, text, 40), kSndLibErrInvalidParam);
    char name[16], label[16], description[8];
    float lo = 0, hi = 0;
    EXPECT_EQ(unit->GetParameterInfo(0, name, label, description, 8, &lo, &hi), kSndLibOk);
    EXPECT_STREQ(name, "gain");
    EXPECT_STREQ(label, "dB");
    // The text is cut to the size given: 8 bytes hold 7 characters and the zero.
    EXPECT_STREQ(description, "level o");
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 1.0f);
    EXPECT_EQ(unit->GetParameterInfo(1, name, label, description, 8, &lo, &hi), kSndLibOk);
    EXPECT_STREQ(description, "");
    EXPECT_EQ(unit->GetParameterInfo(2, name, label, description, 8, &lo, &hi), kSndLibErrInvalidParam);
    int count = 0;
    EXPECT_EQ(unit->GetParameterCount(&count), kSndLibOk);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(unit->GetParameterCount(nullptr), kSndLibErrInvalidParam);

    EXPECT_EQ(unit->Reset(), kSndLibOk);
    EXPECT_EQ(probe.resets, 1);
    // The head has no callbacks at all.
    EXPECT_EQ(net.head->SetParameter(0, 0.0f), kSndLibErrUnsupported);
    EXPECT_EQ(net.head->GetParameter(0, &value, text, 4), kSndLibErrUnsupported);
    EXPECT_EQ(net.head->ShowConfigDialog(nullptr, true), kSndLibErrUnsupported);
    SndLibDspFilter bare;
    EXPECT_EQ(bare.Reset(), kSndLibErrUnsupported);
    float* block = nullptr;
    uint32_t n = 1;
    int ch = 0;
    // The base class has no way to compute a block and reports an internal error; reading is the
    // filter's work.
    SndLibDsp base;
    EXPECT_EQ(base.ReadEntry(nullptr, &block, &n, 2, &ch, 2), kSndLibErrInternal);

    // The first value is kept, the others are clamped: 1.5 to 1, -3 to -1 and 300 to 256. The
    // second call below reaches the opposite ends, 0, 1 and 0.
    EXPECT_EQ(unit->SetDefaults(22050.0f, 1.5f, -3.0f, 300), kSndLibOk);
    float f, v, p;
    int pr;
    EXPECT_EQ(unit->GetDefaults(&f, &v, &p, &pr), kSndLibOk);
    EXPECT_EQ(f, 22050.0f);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(p, -1.0f);
    EXPECT_EQ(pr, 256);
    unit->SetDefaults(0.0f, -1.0f, 2.0f, -5);
    // A null pointer just leaves that value out; the others are still filled in.
    EXPECT_EQ(unit->GetDefaults(nullptr, &v, &p, &pr), kSndLibOk);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(p, 1.0f);
    EXPECT_EQ(pr, 0);
    void* data = nullptr;
    unit->SetUserData(&probe);
    EXPECT_EQ(unit->GetUserData(&data), kSndLibOk);
    EXPECT_EQ(data, &probe);
    EXPECT_EQ(unit->GetUserData(nullptr), kSndLibErrInvalidParam);
    EXPECT_EQ(unit->GetSystem(nullptr), kSndLibErrInvalidParam);
}

// Comparison is exact, so callers use values such as 0.25 and 0.5 whose sums have no rounding
// error. A failed ASSERT leaves only this helper, and the calling test goes on.
void ExpectBlock(const float* block, uint32_t frames, int channels, float value) {
    ASSERT_NE(block, nullptr);
    for (uint32_t i = 0; i < frames * uint32_t(channels); ++i)
        ASSERT_EQ(block[i], value) << i;
}

TEST(SndLibDspRead, SingleInputPassesThroughAndSeveralAreMixed) {
    Net net;
    Probe a{0.25f}, b{0.5f};
    SndLibDsp* sa = net.Unit(Description("a", ConstantRead, 2, &a));
    net.Connect(net.head, sa);
    int ch = 0;
    uint32_t n = 0;
    const float* block = net.Pass(&n, &ch);
    // Passed through: the head hands on the source's own block.
    EXPECT_TRUE(block == net.system.m_scratch[0] || block == net.system.m_scratch[1]);
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(n, kBlock);
    ExpectBlock(block, kBlock, 2, 0.25f);
    EXPECT_EQ(net.head->m_flags & kSndLibDspNoSignal, 0u);

    // A second input ends the passing through: the head now has to add 0.25 and 0.5, and does so
    // in its own work buffer.
    SndLibDsp* sb = net.Unit(Description("b", ConstantRead, 2, &b));
    net.Connect(net.head, sb);
    block = net.Pass(&n, &ch);
    EXPECT_EQ(block, net.head->m_workBuffer);
    ExpectBlock(block, kBlock, 2, 0.75f);
    // Asked for more than the DSP buffer: at most its length.
    block = net.Pass(&n, &ch, kBlock * 3);
    EXPECT_EQ(n, kBlock);
    ExpectBlock(block, kBlock, 2, 0.75f);
    // Three passes, three reads: the request for three times the block did not make the source run
    // again.
    EXPECT_EQ(a.reads, 3);
}

TEST(SndLibDspRead, SkippedAndSilentInputsContributeNothing) {
    Net net;
    Probe a{0.25f}, b{0.5f};
    SndLibDsp* sa = net.Unit(Description("a", ConstantRead, 2, &a));
    SndLibDsp* sb = net.Unit(Description("b", ConstantRead, 2, &b));
    SndLibDsp* empty = net.Unit(Description("empty", nullptr, 0, nullptr));
    net.Connect(net.head, empty);
    net.Connect(net.head, sa);
    net.Connect(net.head, sb);
    ExpectBlock(net.Pass(), kBlock, 2, 0.75f);
    // The empty unit is cleared and keeps reporting no signal.
    EXPECT_NE(empty->m_flags & kSndLibDspNoSignal, 0u);

    // An inactive unit is skipped though still connected, leaving 0.5 from the other source.
    sa->m_flags &= ~uint32_t(kSndLibDspActive);
    ExpectBlock(net.Pass(), kBlock, 2, 0.5f);
    sa->m_flags |= kSndLibDspActive;
    // A finished request waits for the end of the pass.
    sb->SetFinished(true, false);
    ExpectBlock(net.Pass(), kBlock, 2, 0.75f);
    // The flag is set once the pass has ended, so that pass still gave 0.75 and the next one gives
    // 0.25.
    EXPECT_NE(sb->m_flags & kSndLibDspFinished, 0u);
    ExpectBlock(net.Pass(), kBlock, 2, 0.25f);
    // Taking the flag back works at once, as does setting it with the second argument true: the
    // very next pass already has this source in and the other one out, which gives 0.5.
    sb->SetFinished(false, false);
    sa->SetFinished(true, true);
    ExpectBlock(net.Pass(), kBlock, 2, 0.5f);
    sa->SetFinished(false, false);
    // A queued disconnection skips the unit before it has run.
    {
        // Net::Pass would run the queued disconnection first, so the head is read by hand here to
        // catch the state between queueing and running.
        SndLibLockGuard network(net.system.m_networkLock);
        EXPECT_EQ(net.head->DisconnectFrom(sb), kSndLibOk);
        EXPECT_NE(sb->m_flags & kSndLibDspDisconnectPending, 0u);
        float* block = nullptr;
        uint32_t n = kBlock;
        int ch = 0;
        EXPECT_EQ(net.head->ReadEntry(net.out.data(), &block, &n, 2, &ch, 2), kSndLibOk);
        ExpectBlock(block, kBlock, 2, 0.25f);
        net.head->EndOfPass();
    }
    ExpectBlock(net.Pass(), kBlock, 2, 0.25f);
    // Running the command removes the connection and clears the pending flag, so the unit can be
    // connected again.
    EXPECT_EQ(sb->m_flags & kSndLibDspDisconnectPending, 0u);
    EXPECT_EQ(sb->m_outputCount, 0);
    // Nothing active at all: silence, flagged as such.
    sa->m_flags &= ~uint32_t(kSndLibDspActive);
    ExpectBlock(net.Pass(), kBlock, 2, 0.0f);
    EXPECT_NE(net.head->m_flags & kSndLibDspNoSignal, 0u);
}

// The source's 1 is doubled by the effect and reaches the head by two ways, left and right, so the
// sum is 4. The read counts show that the second way took the block already computed.
TEST(SndLibDspRead, UnitWithTwoOutputsIsComputedOnceAndServesItsProcessedBlock) {
    Net net;
    Probe source{1.0f}, gain{2.0f};
    SndLibDsp* src = net.Unit(Description("src", ConstantRead, 2, &source));
    SndLibDsp* fx = net.Unit(Description("gain", GainRead, 0, &gain));
    SndLibDsp* left = net.Unit(Description("left", nullptr, 0, nullptr));
    SndLibDsp* right = net.Unit(Description("right", nullptr, 0, nullptr));
    net.Connect(fx, src);
    net.Connect(left, fx);
    net.Connect(right, fx);
    net.Connect(net.head, left);
    net.Connect(net.head, right);
    ExpectBlock(net.Pass(), kBlock, 2, 4.0f);
    EXPECT_EQ(gain.reads, 1);
    EXPECT_EQ(source.reads, 1);
    // A unit with several outputs needs a buffer of its own, because its block must last until the
    // last output has read it; with one output it works in the system's buffer for its depth.
    EXPECT_NE(fx->m_ownBuffer, nullptr);
    EXPECT_EQ(fx->m_depth, 2);
    EXPECT_EQ(src->m_depth, 3);
    // Bypassed, the effect still mixes its input.
    fx->m_flags |= kSndLibDspBypass;
    // Without the gain each way carries 1, which makes 2. The effect's count stays at 1 while its
    // source is read again.
    ExpectBlock(net.Pass(), kBlock, 2, 2.0f);
    EXPECT_EQ(gain.reads, 1);
    EXPECT_EQ(source.reads, 2);
    // One output left: the own buffer goes.
    EXPECT_EQ(right->DisconnectFrom(fx), kSndLibOk);
    ExpectBlock(net.Pass(), kBlock, 2, 1.0f);
    EXPECT_EQ(fx->m_ownBuffer, nullptr);
    EXPECT_EQ(fx->m_workBuffer, net.system.m_depth[2]);
}

TEST(SndLibDspRead, MixedInputsRampAndHistoryRecords) {
    Net net;
    Probe a{1.0f}, b{1.0f};
    SndLibDsp* sa = net.Unit(Description("a", ConstantRead, 1, &a));
    SndLibDsp* sb = net.Unit(Description("b", ConstantRead, 2, &b));
    SndLibDspConnection* ca = net.Connect(net.head, sa);
    SndLibDspConnection* cb = net.Connect(net.head, sb);
    cb->SetVolume(0.5f);
    ASSERT_EQ(net.head->StartHistory(100), kSndLibOk);
    const float* block = net.Pass();
    // Levels set up on first use; the ramps land within the first block.
    EXPECT_TRUE(ca->m_levelsSetUp);
    EXPECT_TRUE(cb->m_levelsSetUp);
    block = net.Pass();
    // Mono at pan 0 on stereo: sqrt(0.5) each side.
    for (int side = 0; side < 2; ++side)
        EXPECT_EQ(block[side], std::sqrt(0.5f) + 0.5f);
    float* history = nullptr;
    uint32_t position = 0, length = 0;
    net.head->GetHistory(&history, &position, &length);
    EXPECT_EQ(length, 100u);
    // The history is a ring of 100 frames and position is where the next one goes: two passes
    // write 128 frames, which leaves it at 28.
    EXPECT_EQ(position, (2 * kBlock) % 100);
    // The newest frame lies just before the position: frame 27 of the ring, at index 54 in stereo,
    // equals frame 63 of the block, at index 126.
    EXPECT_EQ(history[2 * (position - 1)], block[2 * (kBlock - 1)]);
    net.head->FreeHistory();
}

// Each connection is harmless by itself when it is queued, so both calls succeed. Only when the
// commands run in order does the second one close the ring, and then it is dropped while the first
// stays.
TEST(SndLibDspNetwork, CycleQueuedInTwoCommandsIsRefusedThroughTheCallback) {
    Net net;
    SndLibDsp* a = net.Unit(Description("a", nullptr, 0, nullptr));
    SndLibDsp* b = net.Unit(Description("b", nullptr, 0, nullptr));
    net.Connect(net.head, a);
    SndLibDspConnection* first = net.Connect(a, b);
    SndLibDspConnection* second = net.Connect(b, a);  // returns 0: refusal comes later
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(SndLibSystemRunDspCommands(&net.system, true), kSndLibOk);
    ASSERT_EQ(net.errors.size(), 1u);
    EXPECT_EQ(net.errors[0].first, 3);
    EXPECT_EQ(net.errors[0].second.first, b);
    EXPECT_EQ(net.errors[0].second.second, a);
    SndLibDsp* unit = nullptr;
    SndLibDspConnection* c = nullptr;
    EXPECT_EQ(a->GetInput(0, &unit, &c, true), kSndLibOk);
    EXPECT_EQ(unit, b);
    EXPECT_EQ(c, first);
    EXPECT_EQ(b->m_inputCount, 0);
    // The refused connection went back to the pool.
    EXPECT_EQ(second->m_input, nullptr);
    // A unit counts as upstream of itself. Otherwise the question runs one way: the head has b
    // upstream, b does not have the head.
    EXPECT_EQ(a->IsUpstream(a), true);
    EXPECT_EQ(net.head->IsUpstream(b), true);
    EXPECT_EQ(b->IsUpstream(net.head), false);
    // A sound card is never an input; a unit is no input of itself.
    SndLibDsp* card = net.Unit(Description("card", nullptr, 2, nullptr, kSndLibDspSoundCard));
    EXPECT_EQ(a->AddInput(card, &c), kSndLibErrDspConnection);
    EXPECT_EQ(a->AddInputApplied(a, nullptr, true, true, &c), kSndLibErrDspConnection);
}

TEST(SndLibDspNetwork, QueriesDisconnectRemoveAndInsert) {
    Net net;
    Probe p{1.0f};
    SndLibDsp* src = net.Unit(Description("src", ConstantRead, 2, &p));
    SndLibDsp* mid = net.Unit(Description("mid", nullptr, 0, nullptr));
    SndLibDsp* other = net.Unit(Description("other", nullptr, 0, nullptr));
    SndLibDsp* unit = nullptr;
    int count = -1;
    EXPECT_EQ(net.head->GetInput(0, &unit, nullptr, true), kSndLibErrInternal);
    EXPECT_EQ(net.head->GetInputCount(nullptr, true), kSndLibErrInvalidParam);
    net.Connect(net.head, mid);
    net.Connect(mid, src);
    // The two connections are still only queued; a query with true as its last argument counts
    // them without a pass having run.
    EXPECT_EQ(net.head->GetInputCount(&count, true), kSndLibOk);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(net.head->GetInput(1, &unit, nullptr, true), kSndLibErrInvalidParam);
    EXPECT_EQ(mid->GetOutput(0, &unit, nullptr, true), kSndLibOk);
    EXPECT_EQ(unit, net.head);
    EXPECT_EQ(mid->GetOutputCount(&count, false), kSndLibOk);
    EXPECT_EQ(count, 1);

    // Asking to part units that are not connected is an error and must leave the real input alone.
    EXPECT_EQ(mid->DisconnectFromApplied(other, nullptr, true), kSndLibErrDspConnect);
    EXPECT_EQ(mid->m_inputCount, 1);

    // Remove splices: src feeds the head directly.
    mid->m_flags |= kSndLibDspInserted;
    EXPECT_EQ(mid->Remove(), kSndLibOk);
    EXPECT_EQ(mid->m_inputCount + mid->m_outputCount, 0);
    EXPECT_EQ(mid->m_flags & (kSndLibDspInserted | kSndLibDspActive), 0u);
    EXPECT_EQ(net.head->GetInput(0, &unit, nullptr, true), kSndLibOk);
    EXPECT_EQ(unit, src);
    EXPECT_EQ(src->m_depth, 1);
    ExpectBlock(net.Pass(), kBlock, 2, 1.0f);

    // Insert puts it back between them and activates and resets it.
    Probe gain{3.0f};
    SndLibDsp* fx = net.Unit(Description("fx", GainRead, 0, &gain));
    // Net::Unit made it active; clearing that here shows that Insert sets the flag itself.
    fx->m_flags &= ~uint32_t(kSndLibDspActive);
    EXPECT_EQ(net.head->Insert(fx, 0, nullptr), kSndLibOk);
    // The source's 1 times the gain of 3: the new unit really sits between the two.
    ExpectBlock(net.Pass(), kBlock, 2, 3.0f);
    EXPECT_EQ(gain.resets, 1);
    EXPECT_NE(fx->m_flags & kSndLibDspInserted, 0u);
    EXPECT_EQ(fx->GetInput(0, &unit, nullptr, true), kSndLibOk);
    EXPECT_EQ(unit, src);
    EXPECT_EQ(src->m_depth, 2);

    // Disconnect everything from both sides.
    EXPECT_EQ(fx->DisconnectAll(true, true), kSndLibOk);
    // The disconnection is only queued, so the unit is marked pending and the query after this is
    // what applies it.
    EXPECT_NE(fx->m_flags & kSndLibDspDisconnectPending, 0u);
    EXPECT_EQ(net.head->GetInputCount(&count, true), kSndLibOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(fx->m_inputCount + fx->m_outputCount + src->m_outputCount, 0);
}

// The head has depth 0, so the deepest unit allowed stands at 127. The chain is built with
// immediate connections so that each depth can be checked as it is made.
TEST(SndLibDspNetwork, ChainsDeeperThan128LevelsAreRefused) {
    Net net;
    std::vector<SndLibDsp*> chain{net.head};
    for (int depth = 1; depth < kSndLibMaxDepth; ++depth) {
        chain.push_back(net.Unit(Description("link", nullptr, 0, nullptr)));
        ASSERT_EQ(chain[depth - 1]->AddInputApplied(chain[depth], nullptr, true, true, nullptr), kSndLibOk);
        ASSERT_EQ(chain[depth]->m_depth, depth);
    }
    SndLibDsp* extra = net.Unit(Description("too deep", nullptr, 0, nullptr));
    EXPECT_EQ(chain.back()->AddInputApplied(extra, nullptr, true, true, nullptr), kSndLibErrDspConnection);
    // A refusal of an immediate connection is both returned and reported to the callback.
    ASSERT_EQ(net.errors.size(), 1u);
    EXPECT_EQ(net.errors[0].first, kSndLibErrDspConnection);
    EXPECT_EQ(extra->m_outputCount, 0);
    EXPECT_EQ(extra->m_depth, -1);
    // A detached chain of three hung at depth 125 would reach 128.
    SndLibDsp* top = net.Unit(Description("top", nullptr, 0, nullptr));
    SndLibDsp* below = net.Unit(Description("below", nullptr, 0, nullptr));
    ASSERT_EQ(top->AddInputApplied(below, nullptr, true, true, nullptr), kSndLibOk);
    ASSERT_EQ(below->AddInputApplied(extra, nullptr, true, true, nullptr), kSndLibOk);
    // The limit has to hold for the deepest unit of what is attached: under depth 125 the three
    // would stand at 126, 127 and 128. Under 124 they end at 127 and are accepted.
    EXPECT_EQ(chain[125]->AddInputApplied(top, nullptr, true, true, nullptr), kSndLibErrDspConnection);
    EXPECT_EQ(chain[124]->AddInputApplied(top, nullptr, true, true, nullptr), kSndLibOk);
    EXPECT_EQ(extra->m_depth, 127);
    ExpectBlock(net.Pass(), kBlock, 2, 0.0f);
}

TEST(SndLibDspNetwork, PassesAllocateNothing) {
    Net net;
    Probe a{0.5f}, b{0.25f}, g{2.0f};
    SndLibDsp* sa = net.Unit(Description("a", ConstantRead, 1, &a));
    SndLibDsp* sb = net.Unit(Description("b", ConstantRead, 2, &b));
    SndLibDsp* fx = net.Unit(Description("fx", GainRead, 0, &g));
    net.Connect(fx, sa);
    net.Connect(fx, sb);
    net.Connect(net.head, fx);
    net.Connect(net.head, sb);
    // One pass first, so that the queued connections and whatever is set up on first use are
    // already in the figure. The network has a mono source, a mix and a unit with two outputs.
    net.Pass();
    const uint32_t before = InUse();
    for (int i = 0; i < 1000; ++i)
        net.Pass();
    EXPECT_EQ(InUse(), before);
}

TEST(SndLibDspNetwork, OneThreadQueuesWhileAnotherMixes) {
    Net net;
    // The units keep pointers to these elements, so the vector must not grow. With 0.125 per
    // source any sum times 8 is a whole number, and a half-applied level would show.
    std::vector<Probe> probes(6, Probe{0.125f});
    std::vector<SndLibDsp*> sources;
    for (Probe& p : probes)
        sources.push_back(net.Unit(Description("src", ConstantRead, 2, &p)));
    SndLibDsp* group = net.Unit(Description("group", nullptr, 0, nullptr));
    net.Connect(net.head, group);
    std::atomic<bool> done{false};
    // A failed ASSERT in here returns from the lambda and ends the mixing; the loop below does not
    // wait for it and still reaches the join.
    std::thread mixer([&] {
        while (!done) {
            const float* block = net.Pass();
            ASSERT_NE(block, nullptr);
            // Only whole sums of connected sources appear.
            for (uint32_t i = 0; i < kBlock * 2; ++i)
                ASSERT_EQ(block[i] * 8.0f, float(int(block[i] * 8.0f)));
        }
    });
    for (int round = 0; round < 300; ++round) {
        SndLibDsp* s = sources[size_t(round) % sources.size()];
        if (round % 3 == 2)
            group->DisconnectFrom(s);
        else
            group->AddInput(s, nullptr);
        // Every 50th round drops all inputs of the group but keeps its output, so the head goes on
        // hearing it.
        if (round % 50 == 49)
            group->DisconnectAll(true, false);
    }
    done = true;
    mixer.join();
    // Commands queued after the mixer's last pass are applied here, before the inputs are counted.
    SndLibSystemRunDspCommands(&net.system, true);
    int count = 0;
    EXPECT_EQ(group->GetInputCount(&count, true), kSndLibOk);
    EXPECT_GE(count, 0);
}

}  // namespace
}  // namespace SndLibDspTest
