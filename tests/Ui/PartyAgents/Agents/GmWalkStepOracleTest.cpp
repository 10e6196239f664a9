// The walking step against the oracle written from its rules alone
// (walk_step_oracle.py): random key sequences with face-camera requests,
// the free-look bit and the strafe-modifier button over a fake clock, view
// and recording character client; the recorded calls must match.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/Game/GmWalk.h"
#include "Ui/PartyAgents/Agents/GmWalkStep.h"
#include "tests/Ui/PartyAgents/Agents/AgentsOracle.h"

namespace GmWalkStepOracleTest {

// Drives GmWalkStep through seeded random frames and checks the calls it makes against those an
// oracle script gives for the same frames. The neighbour tables reach their state through F(), so
// the clock, position, facing and look direction sit in one static Fake, and the calls worth
// comparing are appended to it as text. Each frame sets the Fake and the walk state, writes that
// input as one script line, runs the step and moves the recorded calls into a list closed by
// "end". The oracle runs once per round on the whole script, and the two lists are then compared
// entry by entry.
struct Fake {
    u32 now = 1000;
    AgentPos position{0, 0, 0, nullptr};
    float facing[2] = {1, 0};
    float look[2] = {1, 0};
    bool freeLook = false;
    std::vector<std::string> calls;
};
Fake& F() {
    static Fake f;
    return f;
}

// Passes all six values whatever the format uses, since surplus variadic arguments are ignored.
// Integers arrive as doubles, so a format must print them with %g and not with %u or %d.
std::string Fmt(const char* format, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0,
                double g = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, a, b, c, d, e, g);
    return buf;
}

// The entries are positional and must keep the member order of GmWalkStepNeighbours.
const GmWalkStepNeighbours kStep = {
    [] { return F().now; },
    [](AgentId) { return true; },
    [](AgentId) { return F().position; },
    [](AgentId, float out[3]) { out[0] = out[1] = out[2] = 0; },
    [](float out[2]) {
        out[0] = F().facing[0];
        out[1] = F().facing[1];
    },
    [](const float f[2]) {
        // The facing is stored as well as recorded, so the next frame reads what the step last set
        // and turns add up over a round.
        F().facing[0] = f[0];
        F().facing[1] = f[1];
        F().calls.push_back(Fmt("facing %.9g %.9g", f[0], f[1]));
    },
    [] { return 0u; },
    [](const float d[2], float forward, float distance, float sideways, u32 send) {
        F().calls.push_back(Fmt("move %.9g %.9g %g %g %g %g", d[0], d[1], forward, distance, sideways, send));
    },
    [] { F().calls.push_back("stop"); },
    [](float out[2]) {
        out[0] = F().look[0];
        out[1] = F().look[1];
    },
    [] { return F().freeLook; },
    [] { F().calls.push_back("keyturn"); },
    [](u32 slot, i32 value) { F().calls.push_back(Fmt("camera %g %g", slot, value)); },
    [](bool, float, float, float out[3]) { out[0] = out[1] = out[2] = 0; },
    [](const float*, const float*, float*, u32*) { return false; },
};

// Same words; numbers within the fast square root's and single
// precision's error.
bool Same(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    std::string wa, wb;
    while (true) {
        const bool ga = bool(sa >> wa), gb = bool(sb >> wb);
        if (ga != gb)
            return false;
        if (!ga)
            return true;
        // A word counts as a number only if strtod uses it up on both sides; otherwise the texts
        // must be equal. Numbers may differ by 0.005 up to a size of 1 and by that share above it,
        // so 768 allows 3.84.
        char* ea = nullptr;
        char* eb = nullptr;
        const double na = std::strtod(wa.c_str(), &ea), nb = std::strtod(wb.c_str(), &eb);
        if (*ea || *eb || ea == wa.c_str()) {
            if (wa != wb)
                return false;
        } else if (std::fabs(na - nb) > 5e-3 * std::fmax(1.0, std::fabs(nb))) {
            return false;
        }
    }
}

class GmWalkStepOracle : public ::testing::Test {
protected:
    void SetUp() override {
        F() = Fake{};
        walk = *GmWalkDefaultNeighbours();
        walk.nowMs = [] { return F().now; };
        walk.setTurnInput = [](float v) { F().calls.push_back(Fmt("turn %.9g", v)); };
        walk.cameraRequest = [](u32, i32) {};
        GmWalkSetNeighbours(&walk);
        GmWalkStepSetNeighbours(&kStep);
        GmWalkEnd();
        GmWalkSetTurn(0);
        GmWalkBegin(5);
        // Ending and beginning the walk may itself be recorded, so the list is emptied last and a
        // test sees only the calls of its own steps.
        F().calls.clear();
    }
    void TearDown() override {
        // The walk ends while the fakes are still installed; only then are the tables taken away.
        GmWalkEnd();
        GmWalkStepSetNeighbours(nullptr);
        GmWalkSetNeighbours(nullptr);
    }
    GmWalkNeighbours walk{};
};

TEST_F(GmWalkStepOracle, RandomKeySequences) {
    std::mt19937 rng(255);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Each round starts from a fresh Fake and walk, while the generator runs on, so rounds
        // differ but a run repeats exactly.
        TearDown();
        SetUp();
        std::string script;
        std::vector<std::string> got;
        // Held keys persist over frames: bits 0 to 6 are the seven keys in the order assigned
        // below, 256 is free look and 512 the strafe-modifier button. 128 is added only to the
        // script line, for a face-camera request of that frame.
        u32 bits = 0;
        const float dts[] = {0.016f, 0.033f, 0.1f, 0.125f, 0.25f};
        for (int frame = 0; frame < 120; ++frame) {
            // Keys change now and then; a face-camera request is rare.
            if (rng() % 6 == 0)
                bits ^= 1u << (rng() % 7);
            if (rng() % 25 == 0)
                bits ^= 512;
            if (rng() % 30 == 0)
                bits ^= 256;
            const bool face = rng() % 40 == 0;
            const float dt = dts[rng() % 5];
            F().now += u32(std::lround(dt * 1000));
            if (rng() % 8 == 0) {
                const float a = float(rng() % 628) / 100.0f;
                F().look[0] = std::cos(a);
                F().look[1] = std::sin(a);
            }
            // The character walks on; sometimes it stands close to where it
            // was sent.
            const GmWalkStepMemory* m = GmWalkStepGetMemory();
            // The stored destination is used only while destStored is -1. Standing 100 units short
            // of it exercises the sending near the destination.
            if (m->destStored == -1 && rng() % 10 == 0) {
                F().position.x = m->destX - 100;
                F().position.y = m->destY;
            } else {
                F().position.x += float(rng() % 9);
                F().position.y += float(rng() % 5);
            }
            GmWalkState& s = *GmWalkGetState();
            s.autorun = bits & 1, s.forward = bits >> 1 & 1, s.backward = bits >> 2 & 1;
            s.strafeA = bits >> 3 & 1, s.strafeB = bits >> 4 & 1, s.turnA = bits >> 5 & 1, s.turnB = bits >> 6 & 1;
            s.mouseWalk = (bits & 512) ? u32(GM_WALK_MOUSE_BUTTON_B) : 0u;
            F().freeLook = bits & 256;
            if (face) {
                s.turnAround = 1;
                s.turnAroundTime = F().now ? F().now : 1;
            }
            char line[256];
            // The line is written before the step runs, so the oracle gets the inputs and not the
            // results. Nine significant digits carry a float without loss.
            std::snprintf(line, sizeof line, "step %u %.9g %u %.9g %.9g %.9g %.9g\n", F().now, double(dt),
                          bits | (face ? 128u : 0u), double(F().position.x), double(F().position.y),
                          double(F().look[0]), double(F().look[1]));
            script += line;
            GmWalkStep(dt);
            for (const std::string& c : F().calls)
                got.push_back(c);
            // The mark keeps frames apart: a call made one frame late then shows as a difference.
            got.push_back("end");
            F().calls.clear();
        }
        const std::vector<std::string> want = agentstest::RunOracle("walk_step_oracle.py", script);
        // The common part is compared first, so a failure shows the first differing entry with its
        // surroundings and not just two unequal lengths.
        for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
            ASSERT_TRUE(Same(got[i], want[i])) << i << ": " << got[i] << " / " << want[i] << "\n" << [&] { std::string all; for (size_t j = 0; j < std::min(got.size(), size_t(i + 3)); ++j) all += got[j] + " / " + want[j] + "\n"; return all; }();
        ASSERT_EQ(got.size(), want.size());
    }
}

}  // namespace GmWalkStepOracleTest
