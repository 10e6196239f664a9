// The map sounds on the sound system's mute device: the import and its
// failures, the interned names, and per frame the sounds the two mixers
// start, stop and set the volume of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Map/MapSound.h"
#include "Sound/MuteDev.h"
#include "Sound/SndMain.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace MapSoundTest {
namespace {

using maptest::Bytes;
using Events = std::vector<std::string>;

// Turns UTF-16 into plain chars by dropping the high byte, which is enough for the ASCII names in
// kNames. A null pointer gives an empty string.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

std::string Volume(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", double(v));
    return buf;
}

// The mute device's sounds, each call recorded as text; names in `fail`
// do not start.
struct Recorder {
    // Holds the calls since the last clear; the test loop and Frame both clear it.
    Events events;
    // Lets the stop and volume callbacks turn a handle back into its name. Entries stay after a
    // stop, and a later play that gets the same address overwrites the old name.
    std::map<HandleRecord*, std::string> names;
    std::set<std::string> fail;
};
// The callbacks below capture nothing, so they reach the current recorder through this pointer. It
// must be set while kRecordingPlayer is installed, since they use it without a check.
Recorder* g_rec = nullptr;

// Records each call and then passes it on to the real sound functions, so the handles the mixers
// hold are genuine ones. The numbers are recorded too, so the tests also pin the play flags and
// the fade times.
const MapSoundPlayer kRecordingPlayer = {
    [](const char16_t* name, u32 flags) -> HandleRecord* {
        const std::string n = Narrow(name);
        // A name set to fail never reaches SndPlay; the mixer gets null, and no handle is entered
        // in the name table.
        if (g_rec->fail.count(n)) {
            g_rec->events.push_back("fail " + n + " " + std::to_string(flags));
            return nullptr;
        }
        HandleRecord* h = SndPlay(name, flags);
        g_rec->names[h] = n;
        g_rec->events.push_back("play " + n + " " + std::to_string(flags));
        return h;
    },
    [](HandleRecord* sound, u32 fadeMs) {
        // at() throws for a handle that was not started through this player, so a stray stop fails
        // the test.
        g_rec->events.push_back("stop " + g_rec->names.at(sound) + " " + std::to_string(fadeMs));
        SndStop(sound, fadeMs);
    },
    [](HandleRecord* sound, float volume) {
        g_rec->events.push_back("volume " + g_rec->names.at(sound) + " " + Volume(volume));
        SndSoundSetVolume(sound, volume);
    },
};

// The names lie back to back, and the last written \0 together with the literal's own terminator
// forms the empty name that ends the list. A name's index is its position. A name starting with a
// digit from 0 to 7 can't follow \0 directly, because the digit would become part of the octal
// escape.
const char16_t kNames[] = u"a.mp3\0b.mp3\0c.mp3\0d.mp3\0e.mp3\0def.mp3\0defb.mp3\0A.MP3\0";
constexpr u32 kA = 0, kB = 1, kC = 2, kD = 3, kE = 4, kDef = 5, kDefB = 6, kUpperA = 7;
// Stands for "no sound": a source imported with it has a null pointer in that place.
constexpr u32 kNone = 0xFFFF;

// Describes one source as JSON for the builder. The position is cut to whole units, so fractions
// belong in the listener's position, not here.
std::string Source(u32 a, u32 b, float x, float y, u32 r1, u32 r2, u32 r3) {
    char buf[160];
    std::snprintf(buf, sizeof buf, R"({"sounds": [%u, %u], "pos": [%d, %d], "radii": [%u, %u, %u]})", a, b, int(x),
                  int(y), r1, r2, r3);
    return buf;
}

// Describes a whole Sound component. The text in extra lands inside the "fields" object right
// after the sources, so it has to begin with its own comma.
std::string Fields(u32 defA, u32 defB, const std::vector<std::string>& sources, const std::string& extra = "") {
    std::string list;
    for (const std::string& s : sources)
        list += (list.empty() ? "" : ", ") + s;
    return R"({"component": "Sound", "fields": {"defaults": [)" + std::to_string(defA) + ", " +
           std::to_string(defB) + "], \"sources\": [" + list + "]" + extra + "}}";
}

class MapSoundFixture : public ::testing::Test {
protected:
    // The recorder is set before the player that uses it, and the device choice comes before
    // SndInitialize. The assertion stops a test that would otherwise run on a device other than
    // the mute one.
    void SetUp() override {
        g_rec = &rec_;
        OsTestInit();
        SndSetDeviceChoice(SND_DEVICE_MUTE);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), MuteDeviceGet());
        MapSoundsSetPlayer(&kRecordingPlayer);
    }
    void TearDown() override {
        MapSoundsDestroy(sounds_);
        // With the fixture's sounds destroyed, no interned name may be left; a leaked reference in
        // any test shows up here.
        EXPECT_EQ(MapSoundNameCount(), 0u);
        // The player is taken out before g_rec is cleared, so no callback can meet a null
        // recorder.
        MapSoundsSetPlayer(nullptr);
        SndShutdown();
        SndSetDeviceChoice(SND_DEVICE_AUTO);
        SndResetOptions();
        g_rec = nullptr;
    }
    MapSounds* Load(const Bytes& data) {
        // The previous import goes first, so its names don't count towards the next one. On the
        // first call sounds_ is still null.
        MapSoundsDestroy(sounds_);
        sounds_ = MapSoundsImport(u32(data.size()), data.data(), kNames);
        return sounds_;
    }
    // One frame's recorded calls, sorted: the mixers order their entries by
    // name address.
    Events Frame(float x, float y) {
        // Drops what was recorded before the frame, so a caller that wants the calls of
        // MapSoundsSetEnabled must copy them first.
        rec_.events.clear();
        const float at[3] = {x, y, -50};
        MapSoundsUpdate(sounds_, at);
        Events e = rec_.events;
        std::sort(e.begin(), e.end());
        return e;
    }
    Recorder rec_;
    // Owned by the fixture: a test that destroys it must set it to null, or TearDown destroys it a
    // second time.
    MapSounds* sounds_ = nullptr;
};

struct Step {
    float x, y;
    u32 enable;  // 0: none; else (mixer B enabled) << 1 | mixer A enabled, + 4, before the frame
    // The order doesn't matter here, as both sides are sorted before they are compared.
    Events want;
    u32 entriesA = ~0u;  // entries of mixer A after the frame, when given
};

struct MixCase {
    const char* name;
    std::string fields;
    std::vector<std::string> fail;
    std::vector<Step> steps;
};

// Weights fall with the squared distance: (200² - 22000) / (200² - 100²) = 18000 / 30000 = 0.6,
// and for 31000 it is 9000 / 30000 = 0.3.
const float kAt06 = std::sqrt(22000.0f);  // weight 0.6 between r1 100 and r3 200
const float kAt03 = std::sqrt(31000.0f);  // weight 0.3

// Plays with flag 0 come from mixer A and with flag 3 from mixer B. Mixer A blends sources by
// weight and gives the default the rest: two at 0.3 leave it 0.4. Weights adding up to more than 1
// are scaled down, so two at 0.6 become 0.5 each and the default stops. Mixer B plays one sound at
// a time, fading around r2: at 150 the source has (200² - 150²) / (200² - 100²) = 0.583, and at
// 250 the default has (250² - 200²) / (300² - 200²) = 0.45.
TEST_F(MapSoundFixture, MixersFollowTheListener) {
    // Steps within a case build on each other, since the mixers keep their entries between frames.
    // In the last case the failed sound keeps its entry and its 0.3 share while the listener is in
    // range, so the default stays at 0.7. Leaving at 500 drops the entry, and coming back tries
    // the sound once more.
    const std::vector<MixCase> cases = {
        {"at r3 weight 0, beyond ignored",
         Fields(kDef, kNone, {Source(kA, kNone, 0, 0, 100, 200, 300)}),
         {},
         {{300, 0, 0, {"play a.mp3 0", "play def.mp3 0", "volume a.mp3 0.000", "volume def.mp3 1.000"}},
          {300.5f, 0, 0, {"stop a.mp3 1000", "volume def.mp3 1.000"}}}},
        {"two at 0.6 hide the default",
         Fields(kDef, kNone, {Source(kA, kNone, 0, 0, 100, 150, 200), Source(kB, kNone, 0, 0, 100, 150, 200)}),
         {},
         {{0, kAt03, 0, {"play a.mp3 0", "play b.mp3 0", "play def.mp3 0", "volume a.mp3 0.300",
                         "volume b.mp3 0.300", "volume def.mp3 0.400"}},
          {0, kAt06, 0, {"stop def.mp3 1000", "volume a.mp3 0.500", "volume b.mp3 0.500"}}}},
        {"one at 0.3 plays the default at 0.7",
         Fields(kDef, kNone, {Source(kA, kNone, 0, 0, 100, 150, 200)}),
         {},
         {{kAt03, 0, 0, {"play a.mp3 0", "play def.mp3 0", "volume a.mp3 0.300", "volume def.mp3 0.700"}}}},
        {"five in range leave four",
         Fields(kNone, kNone,
                {Source(kA, kNone, 0, 0, 100, 150, 200), Source(kB, kNone, 0, 0, 100, 150, 200),
                 Source(kC, kNone, 0, 0, 100, 150, 200), Source(kD, kNone, 0, 0, 100, 150, 200),
                 Source(kE, kNone, 0, 0, 100, 150, 200)}),
         {},
         {{0, 0, 0, {"play * 0", "play * 0", "play * 0", "play * 0", "volume * 0.250", "volume * 0.250",
                     "volume * 0.250", "volume * 0.250"}, 4},
          {0, 0, 0, {"volume * 0.250", "volume * 0.250", "volume * 0.250", "volume * 0.250"}, 4}}},
        {"between r2 and r3 the default B fades in",
         Fields(kNone, kDefB, {Source(kNone, kB, 0, 0, 100, 200, 300)}),
         {},
         {{250, 0, 0, {"play defb.mp3 3", "volume defb.mp3 0.450"}},
          {290, 0, 0, {"volume defb.mp3 0.882"}},
          {150, 0, 0, {"play b.mp3 3", "stop defb.mp3 1000", "volume b.mp3 0.583"}},
          {50, 0, 0, {"volume b.mp3 1.000"}},
          {350, 0, 0, {"play defb.mp3 3", "stop b.mp3 1000", "volume defb.mp3 1.000"}}}},
        {"a nearer source inside its r1 takes mixer B",
         Fields(kNone, kNone, {Source(kNone, kA, 0, 0, 100, 200, 300), Source(kNone, kB, 60, 0, 100, 200, 300)}),
         {},
         {{50, 0, 0, {"play b.mp3 3", "volume b.mp3 1.000"}},
          {20, 0, 0, {"play a.mp3 3", "stop b.mp3 1000", "volume a.mp3 1.000"}}}},
        {"disabling mixer B fades out over 500 ms",
         Fields(kDef, kDefB, {}),
         {},
         {{0, 0, 0, {"play def.mp3 0", "play defb.mp3 3", "volume def.mp3 1.000", "volume defb.mp3 1.000"}},
          {0, 0, 4 | 1, {"stop defb.mp3 500", "volume def.mp3 1.000"}},
          {0, 0, 4 | 3, {"play defb.mp3 3", "volume def.mp3 1.000", "volume defb.mp3 1.000"}},
          {0, 0, 4 | 0, {"stop def.mp3 500", "stop defb.mp3 500"}, 0}}},
        {"a sound that failed is not tried again",
         Fields(kDef, kNone, {Source(kA, kNone, 0, 0, 100, 150, 200)}),
         {"a.mp3"},
         {{kAt03, 0, 0, {"fail a.mp3 0", "play def.mp3 0", "volume def.mp3 0.700"}},
          {kAt03, 0, 0, {"volume def.mp3 0.700"}},
          {500, 0, 0, {"volume def.mp3 1.000"}, 1},
          {kAt03, 0, 0, {"fail a.mp3 0", "volume def.mp3 0.700"}}}},
    };
    std::vector<std::string> entries;
    for (const MixCase& c : cases)
        entries.push_back(c.fields);
    const std::vector<Bytes> data = maptest::Encode(entries);
    // Guards the indexing below, where data[i] is taken as the encoding of cases[i].
    ASSERT_EQ(data.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const MixCase& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_NE(Load(data[i]), nullptr);
        rec_.fail = std::set<std::string>(c.fail.begin(), c.fail.end());
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const Step& s = c.steps[k];
            SCOPED_TRACE("frame " + std::to_string(k));
            rec_.events.clear();
            // The added 4 keeps "both off" apart from "no call". For 4 | 1 = 5, mixer B gets (5 >>
            // 1) & 1 = 0 and mixer A gets 5 & 1 = 1.
            if (s.enable)
                MapSoundsSetEnabled(sounds_, (s.enable >> 1) & 1, s.enable & 1);
            // Copied now because Frame clears the recorder; the two lists are joined again
            // afterwards.
            Events before = rec_.events;
            Events got = Frame(s.x, s.y);
            got.insert(got.end(), before.begin(), before.end());
            // Which four of the five equal sources win isn't fixed, so the names are masked:
            // "volume c.mp3 0.250" becomes "volume * 0.250".
            if (std::string(c.name) == "five in range leave four") {
                for (std::string& e : got)
                    e = e.substr(0, e.find(' ')) + " *" + e.substr(e.rfind(' '));
            }
            std::sort(got.begin(), got.end());
            Events want = s.want;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
            if (s.entriesA != ~0u) {
                EXPECT_EQ(sounds_->mixerA.entries.Count(), s.entriesA);
            }
        }
    }
}

TEST_F(MapSoundFixture, DestroyClosesWithoutStopping) {
    const Bytes data = maptest::Encode({Fields(kDef, kDefB, {})})[0];
    ASSERT_NE(Load(data), nullptr);
    // Starts both defaults, so there are playing sounds for the destroy to let go of. No stop may
    // be recorded for them.
    Frame(0, 0);
    rec_.events.clear();
    MapSoundsDestroy(sounds_);
    sounds_ = nullptr;
    EXPECT_TRUE(rec_.events.empty());
    EXPECT_EQ(MapSoundNameCount(), 0u);
}

TEST_F(MapSoundFixture, ImportChecksAndInterns) {
    // Index 8 is the first one past the eight names. It fails the whole import in the defaults or
    // in a source that is kept, while the 99s do no harm because their sources are dropped by the
    // radius check first.
    const std::vector<std::string> entries = {
        // Kept: r1 = r2 = r3. Skipped: r1 = 0, r1 > r2, r2 > r3 (their names
        // beyond the list are not even looked at).
        Fields(kA, kUpperA,
               {Source(kUpperA, kNone, 1, 2, 5, 5, 5), Source(99, 99, 0, 0, 0, 1, 2), Source(99, 99, 0, 0, 3, 2, 4),
                Source(99, 99, 0, 0, 1, 3, 2)}),
        R"({"component": "Sound", "fields": {"magic": 1}})",
        R"({"component": "Sound", "fields": {"version": 3}})",
        Fields(8, kNone, {}),
        Fields(kNone, kNone, {Source(kA, 8, 0, 0, 1, 2, 3)}),
        Fields(kNone, kNone, {}, R"(, "end": false)"),
        Fields(kNone, kNone, {Source(kA, kB, 0, 0, 1, 2, 3)}, R"(, "cut": 2)"),
        Fields(kNone, kNone, {Source(kA, kB, 0, 0, 1, 2, 3)}, R"(, "count": 2)"),
    };
    const std::vector<Bytes> data = maptest::Encode(entries);
    ASSERT_EQ(data.size(), entries.size());
    MapSounds* s = Load(data[0]);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->sources.Count(), 1u);
    const MapSoundSource& p = s->sources[0];
    EXPECT_EQ(s->defaults.soundA, s->defaults.soundB);  // "a.mp3" and "A.MP3" are one name
    // Names are compared by pointer, which works because equal names share one interned entry.
    EXPECT_EQ(p.soundA, s->defaults.soundA);
    EXPECT_EQ(p.soundB, nullptr);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.r1Sq, 25.0f);
    EXPECT_EQ(p.r3Sq, 25.0f);
    EXPECT_EQ(MapSoundNameCount(), 1u);
    // At its edge with r1 = r3 the source is heard at weight 0, not at an
    // undefined one.
    EXPECT_EQ(Frame(6, 2), (Events{"play a.mp3 0", "play a.mp3 0", "play a.mp3 3", "volume a.mp3 0.000",
                                   "volume a.mp3 1.000", "volume a.mp3 1.000"}));

    maptest::LogCapture log;
    // Starts at 1 because entry 0 is the valid one. It stays loaded throughout, which is why one
    // name is still counted at the end.
    for (size_t i = 1; i < data.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MapSoundsImport(u32(data[i].size()), data[i].data(), kNames), nullptr);
    }
    EXPECT_EQ(MapSoundsImport(0, nullptr, kNames), nullptr);
    EXPECT_EQ(MapSoundNameCount(), 1u);  // the failed imports left none behind
}

}  // namespace
}  // namespace MapSoundTest
