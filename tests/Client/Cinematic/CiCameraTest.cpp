// The cinematic camera against a model of its steps written from the
// format (tools/game/cinecamera.py): orbit yaws taking the shorter way or
// the one their keys ask for, eases, jumps and the field-of-view clamps;
// then following keys, the capture of the game view's camera and a zero
// orbit distance.
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/Client/Cinematic/CinematicKit.h"
#include "tests/Client/Char/CharTestUtil.h"

namespace CiCameraTest {

using namespace cinekit;
namespace fs = std::filesystem;

// Plays short lists of camera keys on a real cinematic and holds it, step by step, against the
// numbers a Python model prints for the same keys. In Compare a Case travels two ways: as JSON to
// the model, and as commands of scene 2 to the cinematic owned by the Camera fixture. The scene is
// then played and advanced by the case's steps, and the state after each step must match one line
// of the model's output. The tests after that use fixed numbers and move the recorder's static eye
// and agents between steps.
u32 W(float f) {
    return std::bit_cast<u32>(f);
}
// Radians in one degree. Orbit angles and fields of view are given in radians, so 170 * kDeg is
// about 2.967.
constexpr float kDeg = 0.017453292f;

// The meaning of a, b and c depends on code: distance, yaw and the third orbit value for 23, an
// angle in a for 25, a token number in a for 30. Compare has to turn them into operands
// accordingly.
struct Key {
    float time;
    u32 code, mode;
    float a, b, c;
};
// The start values become the opening key of each track, so the first key in keys is already
// approached from them. The frames are step lengths, not points in time.
struct Case {
    const char* name;
    float orbit[3];
    float fov;
    float focus[3];
    std::vector<Key> keys;
    std::vector<float> frames;
};

struct Camera : ::testing::Test {
    TextWorld world;
    ScriptCalls calls;
    LogCapture log;
    CiCinematic* c = nullptr;

    // A script of one byte holds the flag and no commands, which leaves the tests to add their
    // own. The captured values and token 4 appear again as literals in the JSON of Compare; change
    // both together or the model starts from other data.
    Camera() {
        const u8 flag = 0;
        c = CiCinematicCreate(1, &flag);
        c->capturedOrbit[0] = 800;
        c->capturedOrbit[1] = 0.5f;
        c->capturedOrbit[2] = 0.1f;
        c->capturedFocus[0] = 1;
        c->capturedFocus[1] = 2;
        c->capturedFocus[2] = 3;
        c->positions[4] = {4, 40, 50, 60};
    }
    // The body runs before the members are destroyed, so the cinematic goes while the text world,
    // the recorder and the log capture still exist.
    ~Camera() override { CiCinematicDestroy(c); }

    // Camera commands need no repeat group, so the key argument of AddCommand is fixed at 0.
    void Command(u32 code, u32 scene, float time, u32 a = 0, u32 b = 0, u32 d = 0, u32 e = 0) {
        AddCommand(c, code, 0, scene, time, a, b, d, e);
    }

    // Our camera and the model's, frame by frame.
    void Compare(const Case& k) {
        std::ostringstream json;
        json << "{\"orbit\": [" << k.orbit[0] << ", " << k.orbit[1] << ", " << k.orbit[2] << "], \"fov\": " << k.fov
             << ", \"focus\": [" << k.focus[0] << ", " << k.focus[1] << ", " << k.focus[2]
             << "], \"captured\": {\"orbit\": [800, 0.5, 0.1], \"focus\": [1, 2, 3]}, \"tokens\": {\"4\": [40, 50, 60]}, "
                "\"keys\": [";
        // Nine significant digits bring any float back unchanged from decimal text, so the key
        // times and angles lose nothing on the way to the model.
        json.precision(9);
        for (size_t i = 0; i < k.keys.size(); ++i) {
            const Key& key = k.keys[i];
            json << (i ? ", " : "") << "[" << key.time << ", " << key.code << ", " << key.mode << ", " << key.a << ", "
                 << key.b << ", " << key.c << "]";
        }
        json << "], \"frames\": [";
        for (size_t i = 0; i < k.frames.size(); ++i)
            json << (i ? ", " : "") << k.frames[i];
        json << "]}";
        // The process id keeps test processes running side by side from overwriting each other's
        // input. Within one process the name is reused, since the file is removed after each run.
        const fs::path in = fs::temp_directory_path() / ("tl_cinecamera_" + std::to_string(::getpid()) + ".json");
        // The unnamed stream is destroyed at the end of this statement, which writes out and
        // closes the file before the model reads it.
        std::ofstream(in) << json.str();
        const Lines want =
            chartest::SplitLines(chartest::Run(chartest::Python("cinecamera.py") + " < '" + in.string() + "'"));
        fs::remove(in);
        // The loop below indexes want by frame, so the counts must agree first. The assertion
        // leaves only Compare; the caller still cleans up and goes on to the next case.
        ASSERT_EQ(want.size(), k.frames.size()) << "cinecamera.py failed: " << json.str();

        // The start values have to be in place before the scene plays, because playing scene 2
        // opens the orbit, field-of-view and focus tracks with a key made from the current state
        // at the current clock.
        std::memcpy(c->orbit, k.orbit, sizeof c->orbit);
        c->fov = k.fov;
        std::memcpy(c->focus, k.focus, sizeof c->focus);
        c->time = 0;
        for (const Key& key : k.keys) {
            // The position of the mode differs by code: fourth operand for 23 and 24, second for
            // the others. Angles and distances go in as float bit patterns, but a token goes in as
            // an integer: 4 must arrive as 4, not as the bits of 4.0f.
            if (key.code == 23)
                Command(23, 2, key.time, W(key.a), W(key.b), W(key.c), key.mode);
            else if (key.code == 24)
                Command(24, 2, key.time, 0, 0, 0, key.mode);
            else if (key.code == 25 || key.code == 26)
                Command(key.code, 2, key.time, W(key.a), key.mode);
            else
                Command(key.code, 2, key.time, u32(key.a), key.mode);
        }
        CiCinematicPlayScene(c, 2);
        for (size_t f = 0; f < k.frames.size(); ++f) {
            SCOPED_TRACE(std::to_string(f) + ": " + want[f]);
            CiCinematicAdvance(c, k.frames[f]);
            float position[3], focus[3], fov;
            u32 flags = 0;
            CiCinematicGetCamera(c, position, focus, &fov, &flags);
            std::istringstream line(want[f]);
            double m[8];
            for (double& v : m)
                line >> v;
            // Same order as the model's line: three orbit values, field of view, three focus
            // values, then bit 1 of the flags, which is set while the next key interpolates. The
            // orbit is read from the cinematic itself because CiCinematicGetCamera gives a
            // position instead.
            const double got[8] = {c->orbit[0], c->orbit[1], c->orbit[2], fov,
                                   focus[0],    focus[1],    focus[2],    double((flags >> 1) & 1)};
            // The tolerance is absolute up to 1 and relative above it: a distance of 500 may
            // differ by 0.05, a yaw of 0.5 by 0.0001.
            for (u32 i = 0; i < 8; ++i)
                EXPECT_NEAR(got[i], m[i], 1e-4 * std::max(1.0, std::fabs(m[i]))) << "value " << i;
        }
    }
};

TEST_F(Camera, StepsFollowTheModel) {
    // The clock reaches 0.25, 0.5, 0.75, 1, 1.25, 1.75 and 2.75, so keys at 0.5 and 1 are hit
    // exactly, while a key at 2 is passed inside a step.
    const std::vector<float> frames = {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.5f, 1.0f};
    // Directions can force the long way round: from 10 down to 40 degrees ends at -320, a turn of
    // 330, and from 10 up to -10 ends at 350, a turn of 340. A key at time 0 coincides with the
    // opening key and leaves no interval to interpolate.
    const Case cases[] = {
        {"yaw 170 to -170 the shorter way", {500, 170 * kDeg, 0}, 1.0f, {0, 0, 0},
         {{1.0f, 23, 1, 500, -170 * kDeg, 0}}, frames},
        {"mode 0x0A: downwards, cubed", {500, 10 * kDeg, 0}, 1.0f, {0, 0, 0},
         {{1.0f, 23, 0x0A, 600, 40 * kDeg, 0.2f}}, frames},
        {"ease 0x10, upwards the long way", {500, 10 * kDeg, 0}, 1.0f, {0, 0, 0},
         {{1.0f, 23, 0x14, 600, -10 * kDeg, 0}}, frames},
        {"equal times jump", {500, 0, 0}, 1.0f, {0, 0, 0}, {{0.0f, 23, 1, 900, 1, 0.3f}}, frames},
        {"the captured orbit, then a jump", {500, 0, 0}, 1.0f, {0, 0, 0},
         {{1.0f, 24, 2, 0, 0, 0}, {2.0f, 23, 0, 100, 2, 0}}, frames},
        {"fields of view 20 and -20 degrees", {500, 0, 0}, 1.0f, {0, 0, 0},
         {{0.5f, 25, 0, 20 * kDeg, 0, 0}, {1.0f, 25, 0, -20 * kDeg, 0, 0}, {2.0f, 25, 8, 2.0f, 0, 0}}, frames},
        {"the captured field of view", {500, 0, 0}, 2.0f, {0, 0, 0}, {{1.0f, 26, 8, 0, 0, 0}}, frames},
        {"focus to a token, then the captured focus", {500, 0, 0}, 1.0f, {10, 10, 10},
         {{1.0f, 30, 0x10, 4, 0, 0}, {2.0f, 32, 1, 0, 0, 0}}, frames},
        {"focus on an undefined token stands", {500, 0, 0}, 1.0f, {10, 10, 10}, {{1.0f, 30, 1, 9, 0, 0}}, frames},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Compare(k);
        CiCinematicStop(c);
        // Each case plays scene 2 again, so commands left from the case before would play along
        // with the new ones.
        c->commands.Truncate(0);
        c->scenes.Truncate(0);
    }
}

TEST_F(Camera, NamedValues) {
    // 170 to -170 degrees with direction 0 turns upwards: the next yaw is 190.
    c->orbit[0] = 500;
    c->orbit[1] = 170 * kDeg;
    Command(23, 2, 1.0f, W(500), W(-170 * kDeg), 0, 1);
    CiCinematicPlayScene(c, 2);
    // Half of the one-second interval without an ease gives the midpoint of 170 and 190, which is
    // 180 degrees. The other way round would be a turn of 340 degrees.
    CiCinematicAdvance(c, 0.5f);
    ASSERT_EQ(c->orbitTrack.size(), 2u);
    EXPECT_TRUE(c->orbitTrack[1].flags & CI_KEY_UP);
    EXPECT_NEAR(c->orbitTrack[1].yaw, 190 * kDeg, 1e-5f);
    EXPECT_NEAR(c->orbit[1], 180 * kDeg, 1e-5f);
    EXPECT_EQ(CiKeyFlags(23, 0x0A), u32(CI_KEY_INTERPOLATE | CI_KEY_DOWN | CI_KEY_EASE_CUBE));
    EXPECT_EQ(CiKeyFlags(30, 0x10), u32(CI_KEY_INTERPOLATE | CI_KEY_EASE_ROOT));
    EXPECT_EQ(CiKeyFlags(29, 0), u32(CI_KEY_FOLLOW));
    EXPECT_EQ(CiKeyFlags(33, 0x1F), 0x50u);
    EXPECT_NEAR(std::pow(0.5f, 0.333f), 0.794f, 1e-3f);
}

TEST_F(Camera, CaptureReadsTheGameViewsCamera) {
    CiCameraCapture(c);
    EXPECT_FLOAT_EQ(c->capturedOrbit[0], 1000);
    EXPECT_EQ(c->capturedOrbit[1], 0.0f);
    EXPECT_EQ(c->capturedOrbit[2], 0.0f);
    EXPECT_EQ(c->capturedFocus[1], 200.0f);
    ScriptCalls::s_eye[0] = 100;
    ScriptCalls::s_eye[1] = 1200;
    // The eye is now 1000 units along +y from the focus, a quarter turn from the first capture.
    CiCameraCapture(c);
    EXPECT_FLOAT_EQ(c->capturedOrbit[1], 1.5707964f);
    EXPECT_EQ(log.Take(), Lines{});
    // Nobody answers, or the eye stands above the focus: a default orbit.
    ScriptCalls::s_eye[1] = 200;
    ScriptCalls::s_eye[0] = 100;
    ScriptCalls::s_eye[2] = -700;
    // Straight above the focus there is no horizontal offset to take a yaw from. The real distance
    // is 1000 as well, the same as the default, so the log lines checked at the end are what show
    // that the default was used.
    CiCameraCapture(c);
    EXPECT_EQ(c->capturedOrbit[0], 1000.0f);
    EXPECT_EQ(c->capturedFocus[2], 300.0f);
    ScriptCalls::s_answer = false;
    CiCameraCapture(c);
    EXPECT_EQ(c->capturedOrbit[0], 1000.0f);
    EXPECT_EQ(c->capturedFocus[0], 0.0f) << "no reported focus: the origin";
    EXPECT_EQ(log.Take(), Lines(2, "2 Cinematic: no game camera to capture; a default orbit is used"));
}

TEST_F(Camera, FollowingKeysAndTheOutput) {
    CiCinematicAddCharacter(c, 7, 40, u"Ana");
    // The agent's height is 80 and up is towards smaller z, so the focus expected below is 500 -
    // 0.75 * 80 = 440.
    ScriptCalls::s_agents[40] = {true, {100, 0, 500}, 80};
    c->orbit[0] = 300;
    Command(33, 2, 0.5f, 7);
    Command(30, 2, 2.0f, 4, 1);
    CiCinematicPlayScene(c, 2);
    float position[3], focus[3], fov;
    u32 flags = 0;
    CiCinematicAdvance(c, 1.0f);
    CiCinematicGetCamera(c, position, focus, &fov, &flags);
    EXPECT_EQ(focus[0], 100.0f);
    EXPECT_EQ(focus[2], 440.0f) << "three quarters of the height above the feet";
    EXPECT_EQ(flags, 2u) << "the next key interpolates";
    EXPECT_FLOAT_EQ(position[0], 400.0f);
    // The agent moves: the held key follows and does not move on.
    ScriptCalls::s_agents[40].position[0] = 150;
    CiCinematicAdvance(c, 0.5f);
    CiCinematicGetCamera(c, position, focus, &fov, &flags);
    EXPECT_EQ(focus[0], 150.0f);
    // The clock passes 2.0 here, so the focus leaves the agent for token 4, whose x is 40.
    CiCinematicAdvance(c, 1.0f);
    CiCinematicGetCamera(c, position, focus, &fov, &flags);
    EXPECT_EQ(focus[0], 40.0f);
    // A height offset lowers the camera only.
    c->heightOffset = 20;
    CiCinematicGetCamera(c, position, focus, &fov, &flags);
    EXPECT_EQ(position[2], 60.0f - 20.0f);
    EXPECT_EQ(log.Take(), Lines{});

    // An unregistered token logs; a zero distance keeps the last camera.
    Command(29, 3, 0.0f, 9, 0);
    Command(23, 3, 0.0f, W(0), 0, 0, 0);
    CiCinematicPlayScene(c, 3);
    // Taken after the height offset was applied, so the kept camera is expected to include it.
    const float last[3] = {position[0], position[1], position[2]};
    CiCinematicAdvance(c, 0.1f);
    CiCinematicGetCamera(c, position, focus, &fov, &flags);
    // The second call with the distance still zero shows that the camera line is not logged again.
    CiCinematicGetCamera(c, position, focus, &fov, &flags);
    EXPECT_EQ(position[0], last[0]);
    EXPECT_EQ(position[2], last[2]);
    // The token is tried again whenever a step needs it; the camera line
    // comes once.
    u32 token = 0, camera = 0;
    for (const std::string& line : log.Take()) {
        token += line == "2 Character token 9 unavailable for resolution";
        // rfind with position 0 tests for a prefix, since the time that follows in the line is not
        // fixed here.
        camera += line.rfind("2 Cinematic Camera: mission=44, t=", 0) == 0;
    }
    EXPECT_GE(token, 1u);
    EXPECT_EQ(camera, 1u);
}

}  // namespace CiCameraTest
