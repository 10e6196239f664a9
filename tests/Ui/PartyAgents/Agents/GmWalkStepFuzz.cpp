// The walking step over any movement input: random state words, clock
// jumps, elapsed times up to 600 s, positions, facings, view vectors and
// ray hits (including the character's own position and a view without a
// ground-plane part). No fault, and every move and facing is a finite unit
// direction.
//   Each frame: 64 bytes read as words (missing bytes read as 0).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Ui/Game/GmWalk.h"
#include "Ui/PartyAgents/Agents/GmWalkStep.h"

namespace {

// Hands out the input as little-endian words. The pointer moves only while bytes remain, so an
// input of any length can be read without passing its end.
struct Reader {
    const uint8_t* p;
    size_t n;
    u32 Word() {
        u32 w = 0;
        for (int i = 0; i < 4; ++i) {
            // The lowest byte comes first: bytes 22 00 00 00 (hex) give 0x22.
            w |= u32(n ? *p : 0) << (8 * i);
            if (n)
                ++p, --n;
        }
        return w;
    }
    // A float from a small table of awkward values or a bounded coordinate.
    float Coord() {
        const u32 w = Word();
        static const float special[] = {0.0f, -0.0f, 1e-20f, 1.0f, -1.0f, 3072.0f, 25000.0f, 1e-3f};
        // One word in eight picks from the table, using bits 3 to 5 as the index: 0x18 gives index
        // 3, which is 1.0f.
        if ((w & 7) == 0)
            return special[(w >> 3) % 8];
        // The remainder keeps its sign, so the result lies within 199999 / 16, about 12500, either
        // way. It is never infinite or NaN.
        return float(i32(w) % 200000) / 16.0f;
    }
};

// All that the step can ask about its surroundings. The lambdas below read it, and the facing is
// also written back by the step, so one frame's result feeds the next.
struct World {
    u32 now = 1;
    AgentPos position{0, 0, 0, nullptr};
    float facing[2] = {1, 0};
    float look[2] = {1, 0};
    float velocity[3] = {0, 0, 0};
    u32 flag = 0;
    bool freeLook = false;
    bool hit = false;
    float hitPoint[3] = {0, 0, 0};
} w;

// Aborting is what makes the fuzzer report the input and keep it.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "walking step: %s\n", what);
    std::abort();
}

void CheckFinite(const float* v, int n, const char* what) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            Fail(what);
}

// Directions and facings leave as unit vectors.
void CheckUnit(const float* v, const char* what) {
    // This is the squared length, so the limits allow lengths from about 0.99 to 1.01. The negated
    // test also fails on NaN.
    const float q = v[0] * v[0] + v[1] * v[1];
    if (!(q > 0.98f && q < 1.02f))
        Fail(what);
}

// The entries are matched to the table's fields by position, so they have to stay in the order of
// GmWalkStepNeighbours.
const GmWalkStepNeighbours kStep = {
    [] { return w.now; },
    [](AgentId) { return true; },
    [](AgentId) { return w.position; },
    [](AgentId, float out[3]) { std::memcpy(out, w.velocity, sizeof w.velocity); },
    [](float out[2]) { std::memcpy(out, w.facing, sizeof w.facing); },
    [](const float f[2]) {
        CheckFinite(f, 2, "facing");
        CheckUnit(f, "facing length");
        // The checked facing becomes the one the step reads next, so errors could build up over
        // the frames and still be caught.
        std::memcpy(w.facing, f, sizeof w.facing);
    },
    [] { return w.flag; },
    [](const float d[2], float forward, float distance, float sideways, u32) {
        const float v[5] = {d[0], d[1], forward, distance, sideways};
        CheckFinite(v, 5, "move");
        CheckUnit(d, "move direction length");
    },
    [] {},
    [](float out[2]) { std::memcpy(out, w.look, sizeof w.look); },
    [] { return w.freeLook; },
    [] {},
    [](u32 slot, i32) {
        if (slot != 3 && slot != 5)
            Fail("camera request");
    },
    [](bool farPlane, float x, float y, float out[3]) {
        // The near and the far point differ only in z, so the view ray runs straight along that
        // axis.
        out[0] = x;
        out[1] = y;
        out[2] = farPlane ? 0.0f : -1000.0f;
    },
    [](const float*, const float*, float point[3], u32* plane) {
        // The point is written on a miss too, so only the returned flag says whether it counts.
        std::memcpy(point, w.hitPoint, sizeof w.hitPoint);
        *plane = 0;
        return w.hit;
    },
};

GmWalkNeighbours WalkTable() {
    GmWalkNeighbours n = *GmWalkDefaultNeighbours();
    n.nowMs = [] { return w.now; };
    n.setTurnInput = [](float v) {
        // Written as a negation so that NaN fails as well.
        if (!(v >= -1.0f && v <= 1.0f))
            Fail("turn input");
    };
    n.cameraRequest = [](u32, i32) {};
    // Timers are neither set nor killed, so nothing runs between the steps.
    n.setTimer = [](EvtTimerFn, u32, float) {};
    n.killTimer = [](EvtTimerFn, u32) {};
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const GmWalkNeighbours walk = WalkTable();
    GmWalkSetNeighbours(&walk);
    GmWalkStepSetNeighbours(&kStep);
    // Every input starts from the same world and a newly begun walk, so a failure can be repeated
    // from its bytes alone.
    w = World{};
    GmWalkEnd();
    GmWalkBegin(5);
    Reader r{data, size};
    int frames = 0;
    // At most 64 frames run. A frame that starts with too few bytes is completed with zeros.
    while (r.n && frames++ < 64) {
        GmWalkState& s = *GmWalkGetState();
        // The bits set the keys and also decide which optional words follow, so a frame uses
        // between 9 and 16 words (36 to 64 bytes).
        const u32 keys = r.Word();
        s.autorun = keys & 1, s.forward = keys >> 1 & 1, s.backward = keys >> 2 & 1;
        s.strafeA = keys >> 3 & 1, s.strafeB = keys >> 4 & 1, s.turnA = keys >> 5 & 1, s.turnB = keys >> 6 & 1;
        s.options = keys >> 7 & 3;
        s.mouseWalk = keys >> 9 & 7;
        s.turnAround = keys >> 12 & 1;
        s.behindRequest = keys >> 13 & 1;
        s.trackRequest = keys >> 14 & 1;
        w.freeLook = keys >> 15 & 1;
        w.hit = keys >> 16 & 1;
        w.flag = keys >> 17 & 1;
        const u32 times = r.Word();
        s.mouseStart = (keys >> 18 & 1) ? r.Word() : 0;
        s.turnAroundTime = (keys >> 19 & 1) ? r.Word() : 0;
        s.mousePoint[0] = r.Coord();
        s.mousePoint[1] = r.Coord();
        // The clock normally moves on by 0 to 1999 ms. Bit 20 replaces it with any value, so it
        // can also jump backwards.
        w.now += times % 2000;
        if (keys >> 20 & 1)
            w.now = r.Word();
        w.position.x = r.Coord();
        w.position.y = r.Coord();
        // A hit on the own position leaves a direction of length zero, which cannot be scaled to a
        // unit vector.
        if (keys >> 21 & 1) {
            w.hitPoint[0] = w.position.x;  // a hit at the character's own feet
            w.hitPoint[1] = w.position.y;
        } else {
            w.hitPoint[0] = r.Coord();
            w.hitPoint[1] = r.Coord();
        }
        w.look[0] = r.Coord();
        w.look[1] = r.Coord();
        // Without this bit the facing stays as the step last set it. With it, the facing may have
        // any length, including zero.
        if (keys >> 22 & 1)
            w.facing[0] = r.Coord(), w.facing[1] = r.Coord();
        w.velocity[0] = float(keys >> 23 & 1);
        // Gives 0 to 600 seconds in milliseconds. The word is read even when bit 24 forces 0, so
        // that bit does not shift the bytes of later frames.
        const float seconds = float(r.Word() % 600001) / 1000.0f;
        GmWalkStep((keys >> 24 & 1) ? 0.0f : seconds);
        if (keys >> 25 & 1)
            GmWalkReset();
    }
    // The walk ends while the test's tables are still installed, and only then are they taken out.
    GmWalkEnd();
    GmWalkStepSetNeighbours(nullptr);
    GmWalkSetNeighbours(nullptr);
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string(64, '\0'));
    std::string held(64, '\0');
    held[0] = 0x22;  // forward and turn A
    seeds->push_back(held);
    // The first word becomes 0x01050201: autorun, mouseWalk 1, a ray hit, a mouseStart word and an
    // elapsed time of 0.
    std::string mouse(64, '\x01');
    mouse[1] = 0x02;  // mouse walk alone
    mouse[2] = 0x05;
    seeds->push_back(mouse);
}
