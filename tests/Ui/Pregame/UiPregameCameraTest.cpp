// The pre-game camera: springs, pose and reframing against the Python
// model for scripted inputs, and the limits of the modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Ui/Pregame/UiPregameCamera.h"
#include "tests/TestPyRun.h"

namespace UiPregameCameraTest {
namespace {

// The camera is checked in two ways: by replaying scripts of commands through both the C++ code
// and a Python model, and by direct calls with the expected numbers written in the test. For a
// script, Replay runs each line on its own camera and stores a row of state after it, while
// RunOracle hands the same text to the model and parses its printed rows. The two tables are then
// compared value by value, so both sides must give one row per command with the columns in the
// same order. The direct tests set up their own cameras and look at single rules such as ranges,
// mode switches and framing.
std::vector<std::vector<double>> RunOracle(const std::string& script) {
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's script.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pregame_camera_" + std::to_string(::getpid()) + ".txt")).string();
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the command below reads the file.
        std::ofstream(path) << script;
    }
    const std::string cmd = std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR +
                            "/tools/ui/pregame_camera.py' < '" + path + "'";
    std::string out;
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a failure
    // the parsing still runs, and the row count check in the caller stops the test.
    EXPECT_EQ(TestPyCommand(cmd, &out), 0);
    std::filesystem::remove(path);
    std::vector<std::vector<double>> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        double index;
        // The first number on a line is its index and is left out of the row: "3 0.5 1" becomes
        // {0.5, 1}.
        words >> index;
        std::vector<double> row;
        for (double v; words >> v;)
            row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

// One camera carried through a whole script. State builds up from line to line, so a row depends
// on all the commands before it.
struct Replay {
    UiPregameCamera camera;
    float centre[3];
    std::vector<std::vector<double>> rows;

    explicit Replay(const float c[3]) : centre{c[0], c[1], c[2]} { UiPregameCameraInit(&camera); }

    // Runs one script line and adds one row, even for a command it does not know. The numbers are
    // read without a count check, so each line must carry the arguments its command needs.
    void Apply(const std::string& line) {
        std::istringstream words(line);
        std::string cmd;
        words >> cmd;
        std::vector<float> a;
        for (float v; words >> v;)
            a.push_back(v);
        // Stays 0 for commands other than "reframe", and the model has to print 0 in that column
        // too.
        float h = 0;
        if (cmd == "mode") {
            UiPregameCameraSetModeTargets(&camera, u32(a[0]));
        } else if (cmd == "step") {
            UiPregameCameraStep(&camera, a[0]);
        } else if (cmd == "drag") {
            UiPregameCameraDrag(&camera, u32(a[0]), a[1], a[2]);
        } else if (cmd == "zoom") {
            UiPregameCameraZoom(&camera, a[0]);
        } else if (cmd == "reframe") {
            // The order in the script differs from the struct: "reframe 1.25 92 60 95" gives the
            // pair {60, 95} and then 92. With fewer than four numbers a null pointer is passed,
            // meaning no character.
            UiCameraFraming f{{a.size() >= 4 ? a[2] : 0, a.size() >= 4 ? a[3] : 0}, a.size() >= 4 ? a[1] : 0};
            h = UiPregameCameraReframe(&camera, centre, a[0], a.size() >= 4 ? &f : nullptr);
        }
        float eye[3], target[3];
        UiPregameCameraPose(&camera, centre, 0, eye, target);
        const UiPregameCamera& c = camera;
        // These 22 values are matched to the model by position alone, so a column added or moved
        // here needs the same change in the Python script.
        rows.push_back({c.pitch.current, c.pitch.target, c.yaw.current, c.yaw.target, c.distance.current,
                        c.distance.target, c.fieldOfView.current, c.fieldOfView.target, c.offset.current[0],
                        c.offset.current[1], c.offset.target[0], c.offset.target[1], c.framing[0], c.framing[1],
                        c.framing[2], h, eye[0], eye[1], eye[2], target[0], target[1], target[2]});
    }
};

TEST(UiPregameCamera, ScriptsMatchThePythonModel) {
    const float centre[3] = {120.5f, -340.25f, -12.0f};
    const std::vector<std::vector<std::string>> scripts = {
        // Login orbit, then the selection with a character and a zoom.
        {"step 0.016", "step 0.5", "reframe 1.25", "step 0.1", "mode 3", "reframe 1.25 92 60 95",
         "step 0.033", "step 0.25", "drag 4 0.1 0.05", "zoom 30", "step 1.5", "drag 2 0 -0.02", "step 0.2"},
        // Creation, the orbit with a tall character, heights of 0, wide and
        // narrow windows, a long step and wrap-around of the yaw.
        {"mode 2", "reframe 1.3333334 180 100 210", "step 0.05", "step 3", "mode 1", "reframe 0.5 50 40 60",
         "step 0.7", "drag 4 1.4 0", "drag 4 -3.1 0", "reframe 2 0 0 0", "step 0.016", "mode 3",
         "reframe 1.6", "step 10"},
        // Back to the login: mode 0 keeps turning and frames at (-50, 75).
        {"mode 3", "reframe 1.25 40 30 50", "step 0.4", "mode 0", "reframe 1.25", "step 0.02", "step 2"},
    };
    for (const auto& script : scripts) {
        // Only the model gets this line, as Replay takes the centre in its constructor. It must
        // repeat the numbers of the array above and yields no row, or the counts would differ.
        std::string text = "centre 120.5 -340.25 -12\n";
        Replay run{centre};
        for (const std::string& line : script) {
            text += line + "\n";
            run.Apply(line);
        }
        const auto expected = RunOracle(text);
        // Must hold before the loop, which uses one index for both tables and for the script line
        // named in a failure.
        ASSERT_EQ(expected.size(), run.rows.size()) << text;
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(expected[i].size(), run.rows[i].size());
            // The tolerance is 2e-4 for values up to 1 and relative above that: a coordinate of
            // -340.25 may be off by about 0.068.
            for (size_t k = 0; k < expected[i].size(); ++k)
                EXPECT_NEAR(run.rows[i][k], expected[i][k], 2e-4 * std::max(1.0, std::fabs(expected[i][k])))
                    << "command " << script[i] << ", value " << k;
        }
    }
}

TEST(UiPregameCamera, LoginModeTurnsAndIgnoresTheMouse) {
    UiPregameCamera c;
    UiPregameCameraInit(&c);
    // Straight after Init the camera is in the login mode, where both drag kinds and the zoom must
    // leave the starting values of 0, 0 and 100 as they are.
    UiPregameCameraDrag(&c, 4, 0.5f, 0.5f);
    UiPregameCameraDrag(&c, 2, 0.0f, 0.5f);
    UiPregameCameraZoom(&c, 50.0f);
    EXPECT_EQ(c.yaw.current, 0.0f);
    EXPECT_EQ(c.pitch.current, 0.0f);
    EXPECT_EQ(c.distance.current, 100.0f);
    for (int i = 0; i < 100; ++i)
        UiPregameCameraStep(&c, 0.1f);
    EXPECT_NEAR(c.yaw.current, 0.1f, 1e-5f);  // 0.01 rad/s over 10 s
    // The target moves along with the current value, so no spring pulls the yaw back or lags
    // behind the turn.
    EXPECT_EQ(c.yaw.target, c.yaw.current);
    // Past pi it wraps to the other side.
    c.yaw.current = c.yaw.target = 3.14f;
    UiPregameCameraStep(&c, 1.0f);
    // One second adds 0.01 to 3.14, and 3.15 lies past pi, so a full turn comes off and leaves
    // about -3.133.
    EXPECT_NEAR(c.yaw.current, 3.15f - 6.2831855f, 1e-5f);
}

TEST(UiPregameCamera, PitchAndZoomStayInRange) {
    struct Case {
        u32 buttons;
        float h, v;
        float pitch, distance;
    };
    // Pitch moves by -pi/2 per unit of v, so 0.1 gives -0.157 while -5 would give 7.85 and is cut
    // to 0.942. Distance moves by -750 per unit: -0.02 adds 15 to the starting 100, and 1 would
    // take it far below 85.
    const Case cases[] = {
        {4, 0, -5.0f, 0.9424779f, 100.0f},     // far up stops at the top
        {4, 0, 5.0f, -0.24504423f, 100.0f},    // far down stops at the bottom
        {4, 0, 0.1f, -0.15707964f, 100.0f},    // within the range
        {2, 0, 1.0f, 0.0f, 85.0f},             // zoom in stops at 85
        {2, 0, -1.0f, 0.0f, 250.0f},           // zoom out stops at 250
        {2, 0, -0.02f, 0.0f, 115.0f},
        {6, 0, 1.0f, -0.24504423f, 100.0f},    // bit 4 wins over bit 2
    };
    for (const Case& k : cases) {
        for (u32 mode : {2u, 3u}) {
            UiPregameCamera c;
            UiPregameCameraInit(&c);
            // Set directly, because UiPregameCameraSetModeTargets could also move the targets and
            // the table counts from the values Init leaves.
            c.mode = mode;
            UiPregameCameraDrag(&c, k.buttons, k.h, k.v);
            EXPECT_NEAR(c.pitch.current, k.pitch, 1e-6f) << k.buttons << " " << k.v;
            // A drag sets current and target together, so the view follows the mouse at once with
            // no spring in between.
            EXPECT_EQ(c.pitch.target, c.pitch.current);
            EXPECT_EQ(c.distance.current, k.distance) << k.buttons << " " << k.v;
            EXPECT_EQ(c.distance.target, c.distance.current);
        }
    }
    // Mode 1 turns but neither pitches nor zooms.
    UiPregameCamera c;
    UiPregameCameraInit(&c);
    c.mode = UI_CAMERA_ORBIT;
    UiPregameCameraDrag(&c, 4, 0.5f, 0.5f);
    UiPregameCameraDrag(&c, 2, 0, 0.5f);
    // The same drag that is refused for pitch still turns the yaw, which shows that the mode
    // limits each axis by itself.
    EXPECT_NEAR(c.yaw.current, 1.0524336f, 1e-6f);
    EXPECT_EQ(c.pitch.current, 0.0f);
    EXPECT_EQ(c.distance.current, 100.0f);
}

TEST(UiPregameCamera, SelectionKeepsOrResetsTheView) {
    struct Case {
        u32 from;
        float pitch, distance, yaw;
    };
    // Pitch, distance and yaw were moved by the mouse before the switch.
    const Case cases[] = {{3, 0.5f, 200.0f, 1.0f}, {2, 0.5f, 200.0f, 1.0f}, {0, 0.0190058f, 100.0f, 0.0f}};
    for (const Case& k : cases) {
        UiPregameCamera c;
        UiPregameCameraInit(&c);
        // The starting mode is entered before the targets are written, so its own switch cannot
        // overwrite the values the test plants.
        UiPregameCameraSetModeTargets(&c, k.from);
        c.pitch.target = 0.5f;
        c.distance.target = 200.0f;
        c.yaw.target = 1.0f;
        UiPregameCameraSetModeTargets(&c, UI_CAMERA_SELECT);
        EXPECT_EQ(c.mode, UI_CAMERA_SELECT);
        EXPECT_EQ(c.pitch.target, k.pitch) << k.from;
        EXPECT_EQ(c.distance.target, k.distance) << k.from;
        EXPECT_EQ(c.yaw.target, k.yaw) << k.from;
        // The field of view target is 75 degrees in radians, whichever mode came before.
        EXPECT_EQ(c.fieldOfView.target, 1.3089969f);
    }
}

TEST(UiPregameCamera, CharacterWithoutHeightsFramesAsSeventyHigh) {
    const float centre[3] = {0, 0, 0};
    UiPregameCamera a, b;
    UiPregameCameraInit(&a);
    UiPregameCameraInit(&b);
    for (UiPregameCamera* c : {&a, &b})
        UiPregameCameraSetModeTargets(c, UI_CAMERA_SELECT);
    // Narrow window: the character does not fit, so the height depends on it.
    const UiCameraFraming none{{0, 0}, 130.0f};
    const UiCameraFraming seventy{{70, 70}, 70.0f};
    const float tall = 300.0f;
    const UiCameraFraming big{{tall, tall}, tall};
    // Camera a frames the tall character first, so values left over from it would make h1 differ
    // from h2, which comes from a camera that never saw it.
    UiPregameCameraReframe(&a, centre, 1.25f, &big);
    const float h1 = UiPregameCameraReframe(&a, centre, 1.25f, &none);
    const float h2 = UiPregameCameraReframe(&b, centre, 1.25f, &seventy);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(a.framing[0], 70.0f);
    EXPECT_EQ(a.framing[2], 70.0f);
    // The tall one is framed higher.
    EXPECT_GT(UiPregameCameraReframe(&a, centre, 1.25f, &big), h2);
}

TEST(UiPregameCamera, WindKeepsItsStrength) {
    UiPregameCamera c;
    UiPregameCameraInit(&c);
    // The steps run from no time at all to 100 s, since a long frame must not make the wind
    // stronger or weaker.
    for (float dt : {0.0f, 0.016f, 0.5f, 3.0f, 100.0f}) {
        float w[3];
        UiPregameWindStep(&c, dt, w);
        // The direction may change, but the length in the x-y plane stays within 0.5 percent of
        // 5.6, that is 0.028 either way.
        EXPECT_NEAR(std::sqrt(w[0] * w[0] + w[1] * w[1]), 5.6f, 5.6f * 0.005f);
        EXPECT_EQ(w[2], 0.0f);
    }
    // The clock is the plain sum of the steps, 0.016 + 0.5 + 3 + 100, and does not wrap within
    // this span.
    EXPECT_NEAR(c.windClock, 103.516f, 1e-3f);
}

}  // namespace
}  // namespace UiPregameCameraTest
