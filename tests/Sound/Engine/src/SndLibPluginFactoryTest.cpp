/*
 * Checks how the plug-in factory stores descriptions of DSP units, codecs and outputs, and how it
 * builds objects from them. Registration tests look at handles, copies, argument errors and the
 * built-in set; creation tests look at which class is built, which fields are filled in and what a
 * failure leaves behind. Each test works on a Rig whose destructor compares the engine's memory
 * counter, so created objects have to be given back first. Units and outputs go back through
 * Release, while codecs are destroyed and freed by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibCodec.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace SndLibPluginFactoryTest {
namespace {

uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// Starts from a zeroed description, so the callbacks are null, and the copy, limited to one byte
// less than the array, keeps its terminator.
SndLibDspDescription Dsp(const char* name, int category = kSndLibDspEffect) {
    SndLibDspDescription d = {};
    std::strncpy(d.name, name, sizeof d.name - 1);
    d.version = 0x10100;
    d.category = category;
    return d;
}

// A factory on a system with the network's fields, released at the end; the
// engine's memory counter must come back to where it was.
struct Rig {
    // Declared first so that it is read before the constructor allocates the network and the
    // factory.
    uint32_t before = InUse();
    SndLibSystem system;
    SndLibPluginFactory* factory = nullptr;

    Rig() {
        system.m_dspBufferLength = 64;
        system.m_softwareChannels = 4;
        EXPECT_EQ(SndLibSystemNetworkInit(&system), kSndLibOk);
        factory = SndLibPluginFactory::Create();
        // Units, codecs and outputs made later are expected to carry this system in m_system.
        factory->SetSystem(&system);
    }
    ~Rig() {
        if (factory)
            factory->Release();
        SndLibSystemNetworkClose(&system);
        EXPECT_EQ(InUse(), before);
    }
    // Gives an empty string when the lookup fails, so the caller's comparison fails cleanly
    // instead of reading through a null pointer.
    std::string DspName(int32_t index) {
        SndLibDspDescription* d = nullptr;
        EXPECT_EQ(factory->GetDsp(index, &d), kSndLibOk);
        return d ? d->name : "";
    }
};

// A handle is the current position in the list of its kind, not a lasting identifier. After
// position 0 is unregistered, "second" moves from 1 to 0, so a handle kept from before would now
// miss it or name another plug-in.
TEST(SndLibPluginFactory, HandlesArePositionsAndMoveDownOnUnregister) {
    Rig rig;
    int32_t kind = -1, handle = -1;
    SndLibDspDescription a = Dsp("first"), b = Dsp("second");
    ASSERT_EQ(rig.factory->RegisterDsp(&a, &kind, &handle), kSndLibOk);
    EXPECT_EQ(kind, kSndLibPluginDsp);
    EXPECT_EQ(handle, 0);
    ASSERT_EQ(rig.factory->RegisterDsp(&b, &kind, &handle), kSndLibOk);
    EXPECT_EQ(handle, 1);
    // The record is a private copy.
    std::strcpy(a.name, "changed");
    EXPECT_EQ(rig.DspName(0), "first");

    ASSERT_EQ(rig.factory->Unregister(kSndLibPluginDsp, 0), kSndLibOk);
    int32_t count = -1;
    EXPECT_EQ(rig.factory->GetDspCount(&count), kSndLibOk);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(rig.DspName(0), "second");
    SndLibDspDescription* d = nullptr;
    // Position 1 was valid before the removal and is now past the end. A bad position gives the
    // plug-in error, whereas an unknown kind, as in the last check, gives the parameter error.
    EXPECT_EQ(rig.factory->GetDsp(1, &d), kSndLibErrPlugin);
    EXPECT_EQ(rig.factory->Unregister(kSndLibPluginDsp, 1), kSndLibErrPlugin);
    EXPECT_EQ(rig.factory->Unregister(3, 0), kSndLibErrInvalidParam);
}

TEST(SndLibPluginFactory, KindsAndNullArguments) {
    Rig rig;
    SndLibCodecDescription codec = {};
    codec.name = "codec";
    SndLibOutputDescription output = {};
    output.name = "output";
    int32_t kind = -1, handle = -1;
    EXPECT_EQ(rig.factory->RegisterCodec(&codec, &kind, &handle), kSndLibOk);
    EXPECT_EQ(kind, kSndLibPluginCodec);
    EXPECT_EQ(rig.factory->RegisterOutput(&output, &kind, &handle), kSndLibOk);
    EXPECT_EQ(kind, kSndLibPluginOutput);
    // Positions are counted per kind: the codec registered before does not push the first output
    // to 1.
    EXPECT_EQ(handle, 0);
    // Out arguments are optional.
    EXPECT_EQ(rig.factory->RegisterOutput(&output, nullptr, nullptr), kSndLibOk);

    EXPECT_EQ(rig.factory->RegisterCodec(nullptr, &kind, &handle), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.factory->RegisterDsp(nullptr, &kind, &handle), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.factory->RegisterOutput(nullptr, &kind, &handle), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.factory->GetCodecCount(nullptr), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.factory->GetOutput(0, nullptr), kSndLibErrInvalidParam);
    SndLibOutputDescription* got = nullptr;
    EXPECT_EQ(rig.factory->GetOutput(-1, &got), kSndLibErrPlugin);
    // Registering the same description twice makes two entries, so position 1 exists as well.
    EXPECT_EQ(rig.factory->GetOutput(1, &got), kSndLibOk);
    EXPECT_STREQ(got->name, "output");
}

TEST(SndLibPluginFactory, PluginPathOf255CharactersFits) {
    Rig rig;
    const std::string fits(255, 'p'), tooLong(256, 'p');
    EXPECT_EQ(rig.factory->SetPluginPath(fits.c_str()), kSndLibOk);
    EXPECT_EQ(rig.factory->PluginPath(), fits);
    // The 256th character is refused, not cut off, and the path set before stays in force.
    EXPECT_EQ(rig.factory->SetPluginPath(tooLong.c_str()), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.factory->PluginPath(), fits);
    EXPECT_EQ(rig.factory->SetPluginPath(nullptr), kSndLibErrInvalidParam);
}

// The order matters because handles are positions: a built-in added or moved changes the handles
// of those behind it, and the WAV codec's handle is returned to the caller.
TEST(SndLibPluginFactory, BuiltinsRegisterInTheirFixedOrder) {
    Rig rig;
    int32_t wav = 0;
    ASSERT_EQ(rig.factory->RegisterBuiltins(&wav), kSndLibOk);
    // The WAV codec is the second codec, after the tag reader.
    EXPECT_EQ(wav, 1);
    const struct {
        const char* name;
        int32_t kind;
        uint32_t units;
        bool inPlace;
    } codecs[] = {{"SndLib Tag Reader Codec", 1000, 2, false},
                  {"SndLib Wav Codec", 20, 2 | 8, true},
                  {"SndLib Raw Codec", 16, 2 | 8, true},
                  {"SndLib User Reader Codec", 19, 2, false}};
    int32_t codecCount = 0;
    ASSERT_EQ(rig.factory->GetCodecCount(&codecCount), kSndLibOk);
    ASSERT_EQ(codecCount, 4);
    for (int32_t i = 0; i < codecCount; ++i) {
        SndLibCodecDescription* d = nullptr;
        ASSERT_EQ(rig.factory->GetCodec(i, &d), kSndLibOk);
        EXPECT_STREQ(d->name, codecs[i].name);
        EXPECT_EQ(d->kind, codecs[i].kind) << i;
        EXPECT_EQ(d->timeUnits, codecs[i].units) << i;
        EXPECT_EQ(d->version, 0x10100u) << i;
        EXPECT_EQ(d->useInPlace != nullptr, codecs[i].inPlace) << i;
    }
    struct Case {
        const char* name;
        int32_t type;
        int32_t polling;
    };
    const std::vector<Case> cases = {
        {"SndLib DirectSound Output", kSndLibOutputDirectSound, 1},
        {"SndLib WinMM Output", kSndLibOutputWinMm, 1},
        {"SndLib WASAPI Output", kSndLibOutputWasapi, 0},
        {"SndLib ASIO Output", kSndLibOutputAsio, 0},
        {"SndLib OpenAL Output", kSndLibOutputOpenAl, 1},
        {"SndLib WavWriter Output - Non real-time", kSndLibOutputWavWriter, 0},
        {"SndLib NoSound Output", kSndLibOutputNoSound, 1},
        {"SndLib NoSound Output - Non real-time", kSndLibOutputNoSoundNrt, 0},
    };
    int32_t count = 0;
    EXPECT_EQ(rig.factory->GetOutputCount(&count), kSndLibOk);
    ASSERT_EQ(count, int32_t(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        SndLibOutputDescription* d = nullptr;
        ASSERT_EQ(rig.factory->GetOutput(int32_t(i), &d), kSndLibOk);
        EXPECT_STREQ(d->name, cases[i].name);
        EXPECT_EQ(d->type, cases[i].type);
        EXPECT_EQ(d->polling, cases[i].polling);
        EXPECT_EQ(d->version, 0x10100u);
    }
    SndLibOutputDescription* d = nullptr;
    // One position past the last entry fails and leaves the out pointer untouched at null.
    EXPECT_EQ(rig.factory->GetOutput(count, &d), kSndLibErrPlugin);
    EXPECT_EQ(d, nullptr);
}

// Returns an error that differs from the factory's own checks below, so a test can tell that the
// callback's result was passed on.
SndLibResult FailingCreate(SndLibDspState*) {
    return kSndLibErrFileBad;
}

int g_created = 0;
SndLibResult CountingCreate(SndLibDspState* state) {
    ++g_created;
    // The state must already point to its unit when create runs, since a callback may use it.
    EXPECT_NE(state->unit, nullptr);
    return kSndLibOk;
}

// Categories 1 to 3 exist but cannot be built from a description and give the format error; values
// out of range, 9 and -1, give the parameter error.
TEST(SndLibPluginFactory, CreateDspByCategory) {
    Rig rig;
    struct Case {
        int32_t category;
        SndLibResult result;
    };
    const Case cases[] = {
        {1, kSndLibErrFormat}, {2, kSndLibErrFormat}, {3, kSndLibErrFormat}, {9, kSndLibErrInvalidParam},
        {-1, kSndLibErrInvalidParam}, {kSndLibDspEffect, kSndLibOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        SndLibDspDescription d = Dsp("unit", c.category);
        // Has to start as null: a non-null pointer asks the factory to build into that unit, as
        // CreateDspIntoAGivenUnit does.
        SndLibDsp* unit = nullptr;
        EXPECT_EQ(rig.factory->CreateDsp(&d, &unit), c.result);
        EXPECT_EQ(unit != nullptr, c.result == kSndLibOk);
        if (unit) {
            EXPECT_EQ(unit->m_system, &rig.system);
            EXPECT_STREQ(unit->m_description.name, "unit");
            unit->Release(true);
        }
    }
    SndLibDsp* unit = nullptr;
    EXPECT_EQ(rig.factory->CreateDsp(nullptr, &unit), kSndLibErrInvalidParam);
    SndLibDspDescription d = Dsp("x");
    EXPECT_EQ(rig.factory->CreateDsp(&d, nullptr), kSndLibErrInvalidParam);
}

// Fails at two stages, in the check of the description and in the create callback. Both must hand
// on the error, leave the pointer null and free the unit already allocated.
TEST(SndLibPluginFactory, CreateDspErrorsFreeTheUnit) {
    Rig rig;
    const uint32_t before = InUse();
    // The description's check fails: too many channels for an effect.
    SndLibDspDescription wide = Dsp("wide");
    wide.channels = 64;
    SndLibDsp* unit = nullptr;
    EXPECT_EQ(rig.factory->CreateDsp(&wide, &unit), kSndLibErrTooManyChannels);
    EXPECT_EQ(unit, nullptr);
    SndLibDspDescription failing = Dsp("failing");
    failing.create = FailingCreate;
    EXPECT_EQ(rig.factory->CreateDsp(&failing, &unit), kSndLibErrFileBad);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(InUse(), before);
}

// A native instance is recognised in two ways: as VST by the magic number in its first word, or as
// Winamp by the unit's name starting with upper-case WINAMP. A VST unit is also linked into the
// system's list, and releasing it must unlink it.
TEST(SndLibPluginFactory, CreateDspKeepsNativeInstances) {
    Rig rig;
    uint32_t vst[4] = {kSndLibVstMagic, 0, 0, 0};
    uint32_t other[4] = {0x12345678, 0, 0, 0};
    struct Case {
        const char* name;
        void* instance;
        bool vst;
        bool winamp;
    };
    const Case cases[] = {
        {"plug", vst, true, false},
        {"WINAMP dsp", other, false, true},
        {"winamp dsp", other, false, false},  // the prefix is exact
        {"plug", nullptr, false, false},
    };
    g_created = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SndLibDspDescription d = Dsp(c.name);
        d.create = CountingCreate;
        d.nativeInstance = c.instance;
        SndLibDsp* unit = nullptr;
        ASSERT_EQ(rig.factory->CreateDsp(&d, &unit), kSndLibOk);
        EXPECT_EQ(unit->m_vstInstance, c.vst ? c.instance : nullptr);
        EXPECT_EQ(unit->m_winampModule, c.winamp ? c.instance : nullptr);
        EXPECT_EQ(rig.system.m_vstUnits.Empty(), !c.vst);
        if (c.vst) {
            EXPECT_EQ(rig.system.m_vstUnits.next->owner, unit);
        }
        unit->Release(true);
        EXPECT_TRUE(rig.system.m_vstUnits.Empty());
    }
    // The callback runs once for each of the four cases, with or without a native instance.
    EXPECT_EQ(g_created, 4);
}

TEST(SndLibPluginFactory, CreateDspIntoAGivenUnit) {
    Rig rig;
    SndLibDspFilter embedded;
    SndLibDsp* unit = &embedded;
    SndLibDspDescription d = Dsp("embedded");
    ASSERT_EQ(rig.factory->CreateDsp(&d, &unit), kSndLibOk);
    EXPECT_EQ(unit, &embedded);
    EXPECT_STREQ(embedded.m_description.name, "embedded");
    // A failing create leaves the caller's memory alone.
    d.create = FailingCreate;
    // The pointer still names the embedded unit, a local object, so the error path must not free
    // it as it would a unit it had allocated.
    EXPECT_EQ(rig.factory->CreateDsp(&d, &unit), kSndLibErrFileBad);
    embedded.Release(false);
}

TEST(SndLibPluginFactory, CreateCodecInstallsTheDefaultWaveFormat) {
    Rig rig;
    SndLibCodecDescription d = {};
    d.name = "codec";
    // Asks for an object larger than the codec class, as a codec with private data would.
    d.objectSize = 4096;
    SndLibCodec* codec = nullptr;
    ASSERT_EQ(rig.factory->CreateCodec(&d, &codec), kSndLibOk);
    EXPECT_EQ(codec->m_system, &rig.system);
    ASSERT_EQ(codec->m_description.getWaveFormat, &SndLibCodecDefaultGetWaveFormat);

    SndLibWaveFormat formats[2] = {};
    formats[0].frequency = 44100;
    formats[1].frequency = 22050;
    SndLibWaveFormat out = {};
    SndLibCodecState* state = &codec->m_state;
    // With no table of formats the default entry reports an internal error instead of reading
    // through null.
    EXPECT_EQ(codec->m_description.getWaveFormat(state, 0, &out), kSndLibErrInternal);  // no table
    state->waveFormats = formats;
    struct Case {
        int32_t subsounds;
        int32_t index;
        SndLibResult result;
        int32_t frequency;
    };
    // With 0 subsounds the sound itself is the one entry, so index 0 is valid and 1 is not. With
    // 2, indices 0 and 1 are valid and 2 is refused.
    const Case cases[] = {
        {0, 0, kSndLibOk, 44100}, {0, 1, kSndLibErrInvalidParam, 0}, {0, -1, kSndLibErrInvalidParam, 0},
        {2, 1, kSndLibOk, 22050}, {2, 2, kSndLibErrInvalidParam, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.subsounds << " " << c.index);
        state->subsounds = c.subsounds;
        // Cleared before each call, so a refused index that still wrote a format would show as a
        // non-zero frequency.
        out.frequency = 0;
        EXPECT_EQ(codec->m_description.getWaveFormat(state, c.index, &out), c.result);
        EXPECT_EQ(out.frequency, c.frequency);
    }
    codec->~SndLibCodec();
    SndLibMemFree(codec, __FILE__, __LINE__);

    // A codec's own entry is kept.
    d.getWaveFormat = [](SndLibCodecState*, int32_t, SndLibWaveFormat*) { return kSndLibErrUnsupported; };
    ASSERT_EQ(rig.factory->CreateCodec(&d, &codec), kSndLibOk);
    // The test's own entry returns an error that the default did not give above, which shows that
    // it was not replaced.
    EXPECT_EQ(codec->m_description.getWaveFormat(&codec->m_state, 0, &out), kSndLibErrUnsupported);
    codec->~SndLibCodec();
    SndLibMemFree(codec, __FILE__, __LINE__);
    EXPECT_EQ(rig.factory->CreateCodec(nullptr, &codec), kSndLibErrInvalidParam);
}

// The polling field decides the class: non-zero builds the polled output, zero the plain one.
TEST(SndLibPluginFactory, CreateOutputByPolling) {
    Rig rig;
    for (int32_t polling : {0, 1}) {
        SCOPED_TRACE(polling);
        SndLibOutputDescription d = {};
        d.name = "test output";
        d.polling = polling;
        // The size covers the chosen class plus 64 bytes of back-end fields, which Extra reaches
        // below.
        d.objectSize = SndLibOutputObjectSize(polling != 0, 64);
        // Given a non-null value so that the check below can show the link is cleared in the
        // output's own description.
        d.factoryLink[0] = &d;
        SndLibOutput* o = nullptr;
        ASSERT_EQ(rig.factory->CreateOutput(&d, &o), kSndLibOk);
        EXPECT_EQ(dynamic_cast<SndLibOutputPolled*>(o) != nullptr, polling != 0);
        EXPECT_EQ(o->m_system, &rig.system);
        EXPECT_EQ(o->m_state.output, o);
        EXPECT_EQ(o->m_state.mix, &SndLibOutputMix);
        EXPECT_STREQ(o->m_description.name, "test output");
        EXPECT_EQ(o->m_description.factoryLink[0], nullptr);
        // The back end's fields lie inside the allocation and start zeroed.
        auto* extra = o->Extra<uint8_t>();
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(extra[i], 0);
        // Writes the whole area before the release, so that a block allocated too short would be
        // overrun here, where a memory checker can report it.
        std::memset(extra, 0xA5, 64);
        o->Release();
    }
    SndLibOutput* o = nullptr;
    EXPECT_EQ(rig.factory->CreateOutput(nullptr, &o), kSndLibErrInvalidParam);
}

}  // namespace
}  // namespace SndLibPluginFactoryTest
