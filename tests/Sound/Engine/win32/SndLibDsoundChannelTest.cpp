/*
 * Runs the DirectSound output and its voices against the platform layer's test device. A rig
 * builds a system and initialises its output; a test then creates a sample, binds a pooled voice
 * to it and to a channel, and reads back what the device received: volume, pan, position, raw
 * bytes, property writes or mixed audio. Reverb records are compared as hex text with those a
 * script packs. Device state is shared by the process, so the rig resets it at both ends, and a
 * test stops its voice before it releases the sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/PlatAudio.h"
#include "Platform/PlatDsound.h"
#include "Platform/PlatExec.h"
#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibChannelPool.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOutputDsound.h"
#include "tests/ScopedEnv.h"

using testenv::ScopedEnv;

namespace dschtest {

// The device output initialised by hand, with hardware voices and the
// reverb property sets when asked.
struct Rig {
    // Being a member, it is set before the constructor body creates the system, and restored only
    // after the destructor body has released it.
    ScopedEnv sink{"TL_AUDIO", "stepped"};
    SndLibSystem* s = nullptr;
    SndLibOutput* o = nullptr;
    // A constructor can't return a result, so the outcome is kept here and a test asserts it
    // before using the output.
    SndLibResult init = -1;

    explicit Rig(uint32_t hardware = 0, bool reverb = false) {
        // The reset comes first, so that property writes recorded under an earlier rig are not
        // counted again under this one.
        PlatDsTestReset();
        PlatDsTestSetHardware(hardware, reverb);
        s = SndLibSystem::Create();
        EXPECT_EQ(s->SetOutput(kSndLibOutputDirectSound), kSndLibOk);
        s->m_softwareRate = 44100;
        o = s->m_output;
        int32_t rate = 44100;
        uint32_t format = kSndLibFormatPcm16;
        init = SndLibOutputInit(o, 0, 0, &rate, 2, &format, 1024, 4, nullptr);
    }
    ~Rig() {
        s->m_outputInitialised = false;
        s->Release();
        PlatDsTestReset();
    }
    SndLibOutputState* St() { return &o->m_state; }
    SndLibDsState* F() { return SndLibDsStateOf(o); }
    // Goes through the output's own callback, as the engine would. The caller owns the sample and
    // gives it back with Release(true) while the rig is still alive.
    SndLibDirectSoundSample* Sample(uint32_t mode, uint32_t format, int32_t channels, uint32_t frames) {
        SndLibSampleDescription d{format, channels, frames};
        void* made = nullptr;
        EXPECT_EQ(o->m_description.createSample(St(), mode, &d, &made), kSndLibOk);
        return static_cast<SndLibDirectSoundSample*>(made);
    }
    // The voice belongs to the output's pool and is not to be deleted; a test clears its owner and
    // sound when done.
    SndLibDirectSoundChannel* Voice(bool is3d, int32_t index = 0) {
        SndLibPoolChannel* c = nullptr;
        EXPECT_EQ((is3d ? o->m_pool3d : o->m_pool2d)->GetChannel(index, &c), kSndLibOk);
        return static_cast<SndLibDirectSoundChannel*>(c);
    }
    // The voice plays `sample` for `owner`.
    void Bind(SndLibDirectSoundChannel* v, SndLibDirectSoundSample* sample, SndLibChannel* owner) {
        // Owner, sound and mode are in place before SetupSound runs. A failed ASSERT here ends
        // only this helper, not the test.
        v->m_owner = owner;
        v->m_sound = sample;
        v->m_mode = sample->m_mode;
        ASSERT_EQ(v->SetupSound(sample), kSndLibOk);
    }
};

// Fills the record as a row of 4-byte slots, integer or float as the table says, with a different
// value in each: slot 1 holds 101 and slot 2 holds 2.5. A field packed in the wrong place or with
// the wrong type then shows in the bytes. The table has to follow the structure's layout, so a
// change to one needs the same change in the other.
SndLibReverbProperties FilledReverb() {
    SndLibReverbProperties p{};
    auto* slot = reinterpret_cast<uint8_t*>(&p);
    const std::vector<bool> isInt = {true, true, false, false, true, true, true, false, false, false, true,
                                     false, false, false, false, true, false, false, false, false, false, false,
                                     false, false, false, false, false, false, false, false, true};
    for (size_t k = 0; k < isInt.size(); ++k) {
        if (isInt[k]) {
            const int32_t v = int32_t(100 + k);
            std::memcpy(slot + 4 * k, &v, 4);
        } else {
            const float v = float(k) + 0.5f;
            std::memcpy(slot + 4 * k, &v, 4);
        }
    }
    // These fields replace the pattern with chosen values. With instance 1, the tests look for the
    // writes on kPlatEax4Slot[2].
    p.environment = -3;
    p.flags = 0x1234;
    p.instance = 1;
    return p;
}

SndLibReverbChannelProperties FilledChannel() {
    SndLibReverbChannelProperties p{};
    auto* slot = reinterpret_cast<uint8_t*>(&p);
    const std::vector<bool> isInt = {true,  true,  true, true,  true,  false, true,  false, false,
                                     false, true,  false, true, false, false, false, false, true};
    for (size_t k = 0; k < isInt.size(); ++k) {
        if (isInt[k]) {
            const int32_t v = int32_t(100 + k);
            std::memcpy(slot + 4 * k, &v, 4);
        } else {
            const float v = float(k) + 0.5f;
            std::memcpy(slot + 4 * k, &v, 4);
        }
    }
    // Of the instance bits in 0x38, used further down, this holds just 0x10, so the sends name a
    // single instance.
    p.flags = 0x13;
    return p;
}

// High digit first and in lower case, two characters to a byte: 0x2F becomes "2f". The text has to
// match the script's character for character.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// The records packed by the script from the field tables.
std::map<std::string, std::string> Oracle() {
    // Stays empty in a build without an interpreter, which the caller turns into a skipped test.
    std::map<std::string, std::string> out;
#ifdef TL_TEST_PYTHON
    int error = 0;
    PlatChild* child =
        PlatChildStart({TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/sound/eax_records.py"}, &error);
    EXPECT_NE(child, nullptr) << error;
    if (!child)
        return out;
    std::string text;
    char buf[4096];
    // Reads until the child closes its output or a read fails; the exit code is checked only
    // afterwards, once the pipe has been emptied.
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0;)
        text.append(buf, size_t(n));
    int code = -1;
    PlatChildWait(child, 60000, &code);
    PlatChildClose(child);
    EXPECT_EQ(code, 0);
    std::istringstream lines(text);
    std::string name, hex;
    while (lines >> name >> hex)
        out[name] = hex;
#endif
    return out;
}

// The last write of a property.
std::string Written(const PlatGuid& set, uint32_t id) {
    // An empty result means that no such write was recorded.
    std::string last;
    for (const PlatDsPropertyWrite& w : PlatDsTestPropertyWrites())
        if (w.set == set && w.id == id)
            last = Hex(w.bytes);
    return last;
}

// Volume is 2000 x log10(v) in hundredths of a decibel: 0.5 gives -602.06, cut to -602. Zero has
// no logarithm and takes a floor, -10000, or -8000 when the second argument is true. Pan applies
// the same curve to what is left of the far side, 1 - |pan|, and carries the sign of the
// direction: 0.5 leaves 0.5, hence 602 to the right.
TEST(SndLibDsVoice, VolumeAndPanInMillibels) {
    EXPECT_EQ(SndLibDsVolumeMb(1.0f, false), 0);
    EXPECT_EQ(SndLibDsVolumeMb(0.5f, false), -602);
    EXPECT_EQ(SndLibDsVolumeMb(0.0f, false), -10000);
    EXPECT_EQ(SndLibDsVolumeMb(0.0f, true), -8000);
    const struct {
        float pan;
        int32_t mb;
    } pans[] = {{-1.0f, -10000}, {-0.5f, -602}, {0.0f, 0}, {0.5f, 602}, {1.0f, 10000}};
    for (const auto& c : pans)
        EXPECT_EQ(SndLibDsPanMb(c.pan), c.mb) << c.pan;
    // The same through a voice, as the device keeps them.
    Rig rig;
    ASSERT_EQ(rig.init, kSndLibOk);
    SndLibDirectSoundSample* sample = rig.Sample(0, kSndLibFormatPcm16, 1, 4410);
    SndLibChannel owner;
    SndLibDirectSoundChannel* v = rig.Voice(false);
    rig.Bind(v, sample, &owner);
    ASSERT_EQ(v->SetVolume(0.5f), kSndLibOk);
    ASSERT_EQ(v->SetPan(0.5f, 0.0f), kSndLibOk);
    int32_t mb = 0, pan = 0;
    ASSERT_EQ(v->m_buffer->GetVolume(&mb), kPlatOk);
    ASSERT_EQ(v->m_buffer->GetPan(&pan), kPlatOk);
    EXPECT_EQ(mb, -602);
    EXPECT_EQ(pan, 602);
    // Its own duplicate goes back at the stop; the sample's stays.
    EXPECT_NE(v->m_buffer, sample->m_buffer);
    EXPECT_EQ(v->StopSecond(true), kSndLibOk);
    EXPECT_EQ(v->m_buffer, nullptr);
    // The pooled voice lives until the rig goes, longer than `owner` and the sample, so it must
    // not keep pointers to them.
    v->m_owner = nullptr;
    v->m_sound = nullptr;
    EXPECT_EQ(sample->Release(true), kSndLibOk);
}

TEST(SndLibDsVoice, EightBitDataReachesTheDeviceUnsigned) {
    Rig rig;
    ASSERT_EQ(rig.init, kSndLibOk);
    SndLibDirectSoundSample* sample = rig.Sample(0, kSndLibFormatPcm8, 1, 256);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(sample->Lock(0, 256, &p1, &p2, &l1, &l2), kSndLibOk);
    ASSERT_EQ(l1, 256u);
    // Written as signed samples from -128 to 127. On the way to the device they are shifted by
    // 128, so byte i should end up as i: -128 becomes 0, and 0 becomes 128.
    for (uint32_t i = 0; i < 256; ++i)
        static_cast<int8_t*>(p1)[i] = int8_t(int32_t(i) - 128);
    ASSERT_EQ(sample->Unlock(p1, p2, l1, l2), kSndLibOk);
    // The device's own bytes, read past the sample.
    void* raw = nullptr;
    uint32_t rawBytes = 0;
    // Locks the device buffer itself, because the sample's Lock works with signed data and would
    // hide the shift.
    ASSERT_EQ(sample->m_buffer->Lock(0, 256, &raw, &rawBytes, nullptr, nullptr, 0), kPlatOk);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(static_cast<uint8_t*>(raw)[i], uint8_t(i)) << i;
    sample->m_buffer->Unlock(raw, rawBytes, nullptr, 0);
    EXPECT_EQ(sample->Release(true), kSndLibOk);
}

// With linear rolloff the engine works out the loudness, and the device is left with the
// direction. The source at (0, 0, 50) is placed at its unit direction times the distance factor,
// (0, 0, 2), and both device distances are 1 instead of the owner's 5 and 100.
TEST(SndLibDsVoice, LinearRolloffVoiceSitsAtTheDistanceFactor) {
    Rig rig(4, false);
    ASSERT_EQ(rig.init, kSndLibOk);
    rig.s->m_distanceFactor = 2.0f;
    SndLibDirectSoundSample* sample = rig.Sample(kSndLibMode3d | kSndLibModeLinearRolloff, kSndLibFormatPcm16, 1, 4410);
    SndLibChannel owner;
    owner.m_3d.position = {0.0f, 0.0f, 50.0f};
    owner.m_3d.minDistance = 5.0f;
    owner.m_3d.maxDistance = 100.0f;
    owner.m_3d.distanceVolume = 0.5f;
    SndLibDirectSoundChannel* v = rig.Voice(true);
    rig.Bind(v, sample, &owner);
    ASSERT_NE(v->m_buffer3d, nullptr);
    EXPECT_FALSE(v->m_software);
    ASSERT_EQ(v->Set3dAttributes(), kSndLibOk);
    PlatDsVector at{};
    float lo = 0, hi = 0;
    ASSERT_EQ(v->m_buffer3d->GetPosition(&at), kPlatOk);
    ASSERT_EQ(v->m_buffer3d->GetMinDistance(&lo), kPlatOk);
    ASSERT_EQ(v->m_buffer3d->GetMaxDistance(&hi), kPlatOk);
    EXPECT_FLOAT_EQ(at.z, 2.0f);
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(hi, 1.0f);
    // The loudness is the volume's: the distance volume of the owner.
    int32_t mb = 0;
    ASSERT_EQ(v->m_buffer->GetVolume(&mb), kPlatOk);
    // No SetVolume call is made in this test, so -602 can only stem from the owner's distance
    // volume of 0.5.
    EXPECT_EQ(mb, -602);
    // Not playing ahead nor paused: deferred until the output's commit.
    EXPECT_TRUE(rig.F()->commitPending);
    // Cleared by hand, so that the next call shows whether it defers again. A paused voice should
    // not.
    rig.F()->commitPending = false;
    v->m_voiceFlags = kSndLibVoicePaused;
    ASSERT_EQ(v->Set3dAttributes(), kSndLibOk);
    EXPECT_FALSE(rig.F()->commitPending);
    v->m_voiceFlags = 0;
    EXPECT_EQ(v->StopSecond(true), kSndLibOk);
    v->m_owner = nullptr;
    v->m_sound = nullptr;
    EXPECT_EQ(sample->Release(true), kSndLibOk);
}

// The effect is loaded into the slot by a write of id 0x10001, and the code remembers this beyond
// the life of one output. Two rigs in turn must therefore produce a single load, while the
// properties themselves are written both times. The memory is reset first, as an earlier test in
// the same process may have loaded the slot already.
TEST(SndLibDsVoice, ReverbSlotTakesTheEffectOncePerProcess) {
    SndLibDsTestResetEffectSlots();
    const SndLibReverbProperties p = FilledReverb();
    int loads = 0;
    for (int round = 0; round < 2; ++round) {
        Rig rig(4, true);
        ASSERT_EQ(rig.init, kSndLibOk);
        ASSERT_EQ(rig.F()->eaxLevel, kSndLibEax4);
        ASSERT_EQ(rig.o->m_description.setReverbProperties(rig.St(), &p), kSndLibOk);
        for (const PlatDsPropertyWrite& w : PlatDsTestPropertyWrites())
            if (w.set == kPlatEax4Slot[2] && w.id == 0x10001)
                ++loads;
        // 224 hex digits are 112 bytes.
        EXPECT_EQ(Written(kPlatEax4Slot[2], 1).size(), 224u);
    }
    EXPECT_EQ(loads, 1);
}

TEST(SndLibDsVoice, PropertyRecordsAsTheTablesPackThem) {
    const std::map<std::string, std::string> want = Oracle();
#ifndef TL_TEST_PYTHON
    GTEST_SKIP() << "no interpreter for the record oracle";
#endif
    // One record for each name looked up below: three for the listener and four for the voices. A
    // script that printed fewer would otherwise make at() throw.
    ASSERT_EQ(want.size(), 7u);
    SndLibDsTestResetEffectSlots();
    Rig rig(4, true);
    ASSERT_EQ(rig.init, kSndLibOk);
    const SndLibReverbProperties listener = FilledReverb();
    ASSERT_EQ(rig.o->m_description.setReverbProperties(rig.St(), &listener), kSndLibOk);
    EXPECT_EQ(Written(kPlatEax4Slot[2], 1), want.at("eax4_slot2"));
    // The level is forced after initialisation, so that one rig can take the older paths as well.
    // It goes back to kSndLibEax4 before the voices are tried.
    rig.F()->eaxLevel = kSndLibEax3;
    rig.F()->eaxBits = 0x3FFFFFF;
    ASSERT_EQ(SndLibDsSetListenerReverb(rig.o, &listener), kSndLibOk);
    EXPECT_EQ(Written(kPlatEax3Listener, 1), want.at("eax3_listener"));
    rig.F()->eaxLevel = kSndLibEax2;
    ASSERT_EQ(SndLibDsSetListenerReverb(rig.o, &listener), kSndLibOk);
    EXPECT_EQ(Written(kPlatEax2Listener, 1), want.at("eax2_listener"));
    rig.F()->eaxLevel = kSndLibEax4;

    SndLibDirectSoundSample* sample = rig.Sample(0x20010, kSndLibFormatPcm16, 1, 4410);
    const SndLibReverbChannelProperties sends = FilledChannel();
    SndLibChannel owner;
    for (int32_t eaxClass : {kSndLibEax2, kSndLibEax3, kSndLibEax4}) {
        // Built directly rather than taken from the pool, because the property set is chosen by
        // the constructor argument. PoolInit then does by hand what the pool would do, and has to
        // precede SetupSound.
        SndLibDirectSoundChannel v(eaxClass);
        ASSERT_EQ(v.PoolInit(0, rig.s, rig.o, nullptr), kSndLibOk);
        v.m_owner = &owner;
        v.m_sound = sample;
        v.m_mode = sample->m_mode;
        ASSERT_EQ(v.SetupSound(sample), kSndLibOk);
        ASSERT_EQ(v.SetReverbProperties(&sends), kSndLibOk);
        SndLibReverbChannelProperties back{};
        ASSERT_EQ(v.GetReverbProperties(&back), kSndLibOk);
        if (eaxClass == kSndLibEax2) {
            EXPECT_EQ(Written(kPlatEax2Buffer, 1), want.at("eax2_buffer"));
            // What the older set does not hold comes back 0.
            EXPECT_EQ(back.occlusionDirectRatio, 0.0f);
            EXPECT_EQ(back.exclusion, 0);
            EXPECT_EQ(back.exclusionLfRatio, 0.0f);
            EXPECT_EQ(back.dopplerFactor, 0.0f);
            EXPECT_EQ(back.rolloffFactor, 0.0f);
            EXPECT_EQ(back.direct, sends.direct);
            EXPECT_EQ(back.airAbsorptionFactor, sends.airAbsorptionFactor);
        } else if (eaxClass == kSndLibEax3) {
            EXPECT_EQ(Written(kPlatEax3Buffer, 1), want.at("eax3_buffer"));
            // A byte comparison works because the record was filled in 4-byte slots; it also
            // covers the flags.
            EXPECT_EQ(std::memcmp(&back, &sends, sizeof back), 0);
        } else {
            EXPECT_EQ(Written(kPlatEax4Source, 27), want.at("eax4_slots"));
            EXPECT_EQ(Written(kPlatEax4Source, 1), want.at("eax4_source"));
            EXPECT_EQ(back.flags, sends.flags);  // the slot named comes back as its bit
        }
        // All three instances at once are more than two slots hold.
        SndLibReverbChannelProperties three = sends;
        // Bits 3, 4 and 5, one for each instance. Only the newest set has the limit, so only that
        // voice is expected to refuse.
        three.flags = 0x38;
        if (eaxClass == kSndLibEax4) {
            EXPECT_EQ(v.SetReverbProperties(&three), kSndLibErrUnsupported);
        }
        EXPECT_EQ(v.StopSecond(true), kSndLibOk);
        v.m_sound = nullptr;
    }
    EXPECT_EQ(sample->Release(true), kSndLibOk);
}

// Hardware buffers are mixed like software ones on the variant: a voice to
// the listener's right is louder in the right channel.
TEST(SndLibDsVoice, HeardToTheRight) {
    Rig rig(4, true);
    ASSERT_EQ(rig.init, kSndLibOk);
    // A tenth of a second at 44100 Hz. The two steps below use 2 x 1024 = 2048 frames, so the
    // sound can't run out between the measurements.
    constexpr uint32_t kFrames = 4410;
    SndLibDirectSoundSample* sample = rig.Sample(kSndLibMode3d, kSndLibFormatPcm16, 1, kFrames);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(sample->Lock(0, kFrames * 2, &p1, &p2, &l1, &l2), kSndLibOk);
    for (uint32_t i = 0; i < kFrames; ++i)
        static_cast<int16_t*>(p1)[i] = int16_t(std::lrint(12000.0 * std::sin(2 * M_PI * 500.0 * i / 44100.0)));
    ASSERT_EQ(sample->Unlock(p1, p2, l1, l2), kSndLibOk);
    SndLibChannel owner;
    owner.m_3d.position = {10.0f, 0.0f, 0.0f};
    SndLibDirectSoundChannel* v = rig.Voice(true);
    v->m_mode = sample->m_mode;
    rig.Bind(v, sample, &owner);
    ASSERT_EQ(v->SetFrequency(44100.0f), kSndLibOk);
    ASSERT_EQ(v->SetVolume(1.0f), kSndLibOk);
    ASSERT_EQ(v->Set3dAttributes(), kSndLibOk);
    ASSERT_EQ(v->Start(), kSndLibOk);
    bool playing = false;
    ASSERT_EQ(v->IsPlaying(&playing), kSndLibOk);
    EXPECT_TRUE(playing);
    // Each call moves the device on by 1024 stereo frames and sums the absolute sample values per
    // side. The two measurements therefore cover successive stretches of the tone, not the same
    // one.
    auto levels = [](double* left, double* right) {
        std::vector<int16_t> out(1024 * 2);
        ASSERT_TRUE(PlatAudioStep(1024, out.data()));
        *left = *right = 0;
        for (size_t i = 0; i < out.size(); i += 2) {
            *left += std::abs(out[i]);
            *right += std::abs(out[i + 1]);
        }
    };
    // Deferred: nothing moves until the output's update commits.
    EXPECT_TRUE(rig.F()->commitPending);
    double left = 0, right = 0;
    // Taken before the commit: the position is already set on the voice, yet both sides should
    // still be equal to within 1%.
    levels(&left, &right);
    EXPECT_GT(left, 0.0);
    EXPECT_NEAR(right / left, 1.0, 0.01);
    ASSERT_EQ(rig.o->m_description.update(rig.St()), kSndLibOk);  // the listener, and the commit
    EXPECT_FALSE(rig.F()->commitPending);
    levels(&left, &right);
    EXPECT_GT(right, 0.0);
    // The factor of two shows a clear shift to the right without tying the test to the exact
    // panning law.
    EXPECT_GT(right, 2 * left);
    EXPECT_EQ(v->StopSecond(true), kSndLibOk);
    v->m_owner = nullptr;
    v->m_sound = nullptr;
    EXPECT_EQ(sample->Release(true), kSndLibOk);
}

}  // namespace dschtest
