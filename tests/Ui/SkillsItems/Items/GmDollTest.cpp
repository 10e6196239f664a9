#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/SkillsItems/Items/DollOracle.h"

namespace dolltest {
namespace {

using namespace ctltest;

constexpr float kPi = 3.14159265358979f;
constexpr u32 kNoZoom = GM_DOLL_NO_ZOOM;

std::vector<double> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> out;
    double v;
    while (in >> v)
        out.push_back(v);
    return out;
}

// ------------------------------------------------------------ composite fake

struct FakeThing : RefObject {};

struct Point {
    Vec3 at, dir;
};

// A quad model with scripted attach points, and a composite that records.
struct World {
    std::vector<std::string> calls;
    std::set<u32> held;
    std::map<u32, Point> points;
    bool ready = true;
    float top = -72, scale = 1;
    std::vector<float> updates;
    u32 createdWith = 0, creates = 0;
    bool failAppearance = false;
};
World* g_world = nullptr;
World& W() {
    return *g_world;
}

HandleRecord* NewHandle(const char* type) {
    return HandleCreate(new FakeThing, type, 0, nullptr, nullptr);
}

HandleRecord* g_lastModel = nullptr;

const GmDollModelOps kFake = {
    [](u32 kind, u32 flag, u32 appearance, HModel* model) -> HCompositePlayer {
        W().createdWith = appearance;
        ++W().creates;
        W().calls.push_back("create " + std::to_string(kind) + " " + std::to_string(flag));
        *model = g_lastModel = NewHandle("HModel");
        return NewHandle("HCompositePlayer");
    },
    [](HCompositePlayer, u32 a) {
        W().calls.push_back("appearance " + std::to_string(a));
        return !W().failAppearance;
    },
    [](HCompositePlayer, u32 a, u32 b, u32 c, u32 d) {
        char s[64];
        std::snprintf(s, sizeof s, "parts %X %X %X %X", a, b, c, d);
        W().calls.push_back(s);
    },
    [](HCompositePlayer, u32 id, u32 flag, u32 dye) {
        W().calls.push_back("item " + std::to_string(id) + " " + std::to_string(flag) + " " + std::to_string(dye));
    },
    [](HandleRecord*) -> HModel { return g_lastModel = NewHandle("HModel"); },
    [](HCompositePlayer, HModel, const u32* items, const u32*, u32 slot, u32 flags) {
        std::string s = "dress " + std::to_string(slot) + " f" + std::to_string(flags) + " [";
        for (u32 i = 0; i < GM_DOLL_SLOTS; ++i)
            s += (i ? " " : "") + std::to_string(items[i]);
        W().calls.push_back(s + "]");
    },
    [](u32 item) { return W().held.count(item) != 0; },
    [](HModel) { return W().ready; },
    [](HModel, TArray<HandleRecord*>*, float seconds, u32 flags) {
        W().updates.push_back(seconds);
        if (flags)
            W().calls.push_back("restart " + std::to_string(flags));
    },
    [](HModel) { return W().top; },
    [](HModel, u32 key, TArray<Vec3>* positions, TArray<Vec3>* directions) {
        const auto it = W().points.find(key);
        if (it == W().points.end())
            return;
        positions->Push(it->second.at);
        directions->Push(it->second.dir);
    },
    [](HModel) { return W().scale; },
    [](HModel, float s) { W().calls.push_back("scale " + std::to_string(s)); },
    [](HModel, u32 o) { W().calls.push_back("opacity " + std::to_string(o)); },
    [] { return false; },
};

class Doll : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_world = &m_world;
        GmDollSetModelOps(&kFake);
        parent = Parent();
        W().points[0x9A20] = {{0, 0, -50}, {0, 1, 0}};
        W().points[0x8EBF] = {{1, 2, -60}, {1, 0, 0}};
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        GmDollSetModelOps(nullptr);
        g_world = nullptr;
        CtlTest::TearDown();
    }
    FrHandle Make(u32 style = 0) { return Control(parent, GmDollProc, style, 0, "doll", {0, 0, 200, 300}); }
    static GmDollState State(FrHandle d) {
        GmDollState s{};
        FrFrameSend(d, GM_DOLL_QUERY, FrParam(&s), 0);
        return s;
    }
    static void Draw(FrHandle d, float dt) {
        FrCustomDrawRecord r{FrParam(&dt), 0, 0, 1, 1};
        FrMsgSendTop(FrHandleToRecord(d), FR_MSG_CUSTOM_DRAW, FrParam(&r), 0);
    }
    static void View(FrHandle d, u32 lock, u32 zoomKind) {
        const u32 v[3] = {lock, 0, zoomKind};
        FrFrameSend(d, GM_DOLL_VIEW, FrParam(v), 0);
    }
    static void Slot(FrHandle d, u32 slot, u32 item) {
        const u32 s[3] = {item, slot, 0};
        FrFrameSend(d, GM_DOLL_SLOT, FrParam(s), 0);
    }
    static void Wheel(FrHandle d, i32 delta) {
        FrMouseMsg m{u32(delta), 0, 0, 0, 1, 0, 0};
        FrMsgSendTop(FrHandleToRecord(d), FR_MSG_WHEEL, FrParam(&m), 0);
    }
    std::vector<std::string> Calls(const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& c : W().calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    World m_world;
    FrHandle parent = 0;
};

// Smoothing, the eye, the derived field of view, the zoom's focus and the
// swatch layout agree with the oracle written from the description.
TEST_F(Doll, ArithmeticAgreesWithTheOracle) {
    std::ostringstream q;
    q.precision(9);
    std::vector<float> got;
    const float smooths[][5] = {{0, 1, 0, 0.25f, 0.1f}, {3, -2, 1.5f, 0.5f, 0.016f}, {0.85f, 1, 0, 0.075f, 0.05f}};
    for (const auto& s : smooths) {
        float v = s[0], u = s[2];
        GmDollSmooth(&v, s[1], &u, s[3], s[4]);
        q << "smooth " << s[0] << " " << s[1] << " " << s[2] << " " << s[3] << " " << s[4] << "\n";
        got.insert(got.end(), {v, u});
    }
    const float eyes[][6] = {{0, 0, -34, kPi / 2, 0, 0}, {0, 0, -34, kPi / 2, 1, -27.7f},
                             {5, -3, -50, 0.3f, 0, 0}, {5, -3, -50, 4.0f, 1, 0}, {1, 2, 3, -1.2f, 0.4f, 2}};
    for (const auto& e : eyes) {
        const Vec3 eye = GmDollEye({e[0], e[1], e[2]}, e[3], e[4], e[5]);
        q << "eye " << e[0] << " " << e[1] << " " << e[2] << " " << e[3] << " " << e[4] << " " << e[5] << "\n";
        got.insert(got.end(), {eye.x, eye.y, eye.z});
    }
    const float fovs[][3] = {{1, -72, -40}, {1.2f, -80, 10}, {1, -10, 8}, {0.5f, 0, 0}};
    for (const auto& f : fovs) {
        q << "fov " << f[0] << " " << f[1] << " " << f[2] << "\n";
        got.push_back(GmDollDerivedFov(f[0], f[1], f[2]));
    }
    const std::vector<std::string> lines = DollOracle(q.str());
    std::vector<double> want;
    for (const std::string& l : lines)
        for (double v : Numbers(l))
            want.push_back(v);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5 * std::max(1.0, std::fabs(want[i]))) << i;
}

// The zoom toward a body point: focus and field of view blend from the
// wide view at zoom 0 to the preset at 1, and clamp at both ends.
TEST_F(Doll, ZoomFollowsTheOracleAndClamps) {
    for (const u32 style : {0u, u32(GM_DOLL_STYLE_SCALED)}) {
        const FrHandle d = Make(style);
        FrFrameSend(d, GM_DOLL_APPEARANCE, 0x100000, 0);
        View(d, 1, 2);
        std::ostringstream q;
        q.precision(9);
        std::vector<GmDollState> states;
        for (const i32 delta : {100, 150, 2000, -300, -9000}) {
            Wheel(d, delta);
            states.push_back(State(d));
        }
        const float h = style ? 34.0f : 34 * 1.18f;
        const float pz = -50 - (-9.5f) * (style ? 1.0f : 1.18f);
        for (const GmDollState& s : states)
            q << "zoom 0 0 " << pz << " " << s.zoom << " " << h << " 0.53\n";
        const std::vector<std::string> lines = DollOracle(q.str());
        ASSERT_EQ(lines.size(), states.size());
        const float zooms[] = {0.2f, 0.5f, 1, 0.4f, 0};
        for (size_t i = 0; i < states.size(); ++i) {
            const std::vector<double> w = Numbers(lines[i]);
            const GmDollState& s = states[i];
            EXPECT_NEAR(s.zoom, zooms[i], 1e-6) << i;
            EXPECT_EQ(s.zoom, s.zoomTarget);
            EXPECT_NEAR(s.focus.x, w[0], 1e-5);
            EXPECT_NEAR(s.focus.y, w[1], 1e-5);
            EXPECT_NEAR(s.focus.z, w[2], 1e-4) << i;
            EXPECT_NEAR(s.fov, w[3], 1e-5) << i;
        }
        FrFrameDestroy(d);
    }
}

// Without an appearance the composite is made from the default word
// (profession 1); an item no longer held is dropped when the equipment is
// applied; slot 0 goes again with the weapon drawn.
TEST_F(Doll, CompositeTakesTheDefaultWordAndDropsItemsNoLongerHeld) {
    const FrHandle d = Make(GM_DOLL_STYLE_KIND7 | GM_DOLL_STYLE_FLAG800);
    Slot(d, 0, 100);
    Slot(d, 3, 101);
    EXPECT_TRUE(W().calls.empty());  // nothing to dress yet
    W().held = {100};
    FrFrameSend(d, GM_DOLL_APPEARANCE, 0, 0);
    EXPECT_EQ(W().createdWith, 1u << 20);
    EXPECT_EQ(Calls("create"), (std::vector<std::string>{"create 7 1"}));
    const GmDollState s = State(d);
    EXPECT_EQ(s.items[0], 100u);
    EXPECT_EQ(s.items[3], 0u);
    const std::vector<std::string> dressed = Calls("dress");
    ASSERT_EQ(dressed.size(), 10u);
    EXPECT_EQ(dressed[3], "dress 3 f0 [100 0 0 0 0 0 0 0 0]");
    EXPECT_EQ(dressed.back(), "dress 0 f2 [100 0 0 0 0 0 0 0 0]");
}

// An owner's model is dressed only in the weapon slots; taking the model
// away while the own composite exists makes it again.
TEST_F(Doll, OwnerModelIsDressedOnlyInSlotsZeroAndOne) {
    const FrHandle d = Make();
    W().held = {100, 101, 102};
    FrFrameSend(d, GM_DOLL_APPEARANCE, 0x100000, 0);
    Slot(d, 0, 100);
    Slot(d, 1, 101);
    Slot(d, 4, 102);
    W().calls.clear();
    FrFrameSend(d, GM_DOLL_OWNER_MODEL, 0, 0);
    EXPECT_EQ(Calls("create").size(), 1u);
    EXPECT_NE(Calls("dress").back().find("[100 101 0 0 102 0 0 0 0]"), std::string::npos);
    W().calls.clear();
    HandleRecord* owner = NewHandle("HCompositePlayer");
    FrFrameSend(d, GM_DOLL_OWNER_MODEL, FrParam(&owner), 0);
    const std::vector<std::string> dressed = Calls("dress");
    EXPECT_EQ(dressed.size(), 10u);
    for (const std::string& c : dressed)
        EXPECT_NE(c.find("[100 101 0 0 0 0 0 0 0]"), std::string::npos) << c;
    EXPECT_TRUE(State(d).ownerModel);
    EXPECT_EQ(State(d).items[4], 102u);  // kept for the own composite
    FrFrameSend(d, GM_DOLL_APPEARANCE, 0x100002, 0);
    EXPECT_TRUE(Calls("appearance").empty());
    EXPECT_TRUE(Calls("create").empty());
    HandleClose(owner);
}

// A body-size change of the same profession restarts the animation and
// snaps field of view and focus; a profession change does not.
TEST_F(Doll, BodySizeChangeRestartsAndSnaps) {
    const FrHandle d = Make();
    FrFrameSend(d, GM_DOLL_APPEARANCE, 0x300000, 0);
    FrFrameSend(d, GM_DOLL_PRESET, 2, 0);
    GmDollState s = State(d);
    ASSERT_NE(s.fov, s.fovTarget);
    FrFrameSend(d, GM_DOLL_APPEARANCE, 0x400000 | (3 << 1), 0);  // another profession
    EXPECT_TRUE(Calls("restart").empty());
    FrFrameSend(d, GM_DOLL_APPEARANCE, 0x400000 | (5 << 1), 0);
    EXPECT_EQ(Calls("restart"), (std::vector<std::string>{"restart 4"}));
    s = State(d);
    EXPECT_EQ(s.fov, s.fovTarget);
    EXPECT_EQ(s.focus.z, s.focusTarget.z);
    // A refused word rebuilds the composite.
    W().failAppearance = true;
    const u32 before = W().creates;
    FrFrameSend(d, GM_DOLL_APPEARANCE, 0x400000, 0);
    EXPECT_EQ(W().creates, before + 1);
}

// The hold freezes the pose, then the model runs again.
TEST_F(Doll, HoldFreezesThePoseThenResumes) {
    const FrHandle d = Make();
    FrFrameSend(d, GM_DOLL_APPEARANCE, 0x100000, 0);
    const float hold = 0.25f;
    FrFrameSend(d, GM_DOLL_HOLD, FrParam(&hold), 0);
    for (int i = 0; i < 5; ++i)
        Draw(d, 0.1f);
    EXPECT_EQ(W().updates, (std::vector<float>{0, 0, 0, 0.1f, 0.1f}));
    // All parts hidden: no update at all.
    FrFrameSend(d, GM_DOLL_HIDDEN_PARTS, 0xFFFFFFFFu, 0);
    Draw(d, 0.1f);
    EXPECT_EQ(W().updates.size(), 5u);
    EXPECT_EQ(Calls("parts").back(), "parts 0 FFFFFFFF 0 FFFFFFFF");
}

// The mouse mask follows the pointer-lock flag and the zoom kind; a drag
// turns the orbit by -4 dx; the wheel zooms only with a zoom kind.
TEST_F(Doll, MouseMasksAndDragging) {
    const FrHandle d = Make();
    const struct {
        u32 lock, zoom, mask;
    } cases[] = {{1, kNoZoom, 0x15}, {0, kNoZoom, 0x11}, {1, 3, 0x37}, {0, 5, 0x33}};
    for (const auto& c : cases) {
        View(d, c.lock, c.zoom);
        EXPECT_EQ(State(d).mouseMask, c.mask) << c.lock << " " << c.zoom;
        EXPECT_EQ(FrHandleToRecord(d)->mouse.mask, c.mask);
    }
    View(d, 1, kNoZoom);
    EXPECT_FLOAT_EQ(State(d).yaw, kPi / 2);
    FrMouseMsg move{0, 0, 0.1f, 0.3f, 0, 1, 0};
    FrMsgSendTop(FrHandleToRecord(d), FR_MSG_LOCKED_MOVE, FrParam(&move), 0);
    EXPECT_FLOAT_EQ(State(d).yaw, kPi / 2 - 0.4f);
    EXPECT_FLOAT_EQ(State(d).yawTarget, kPi / 2 - 0.4f);
    Wheel(d, 500);
    EXPECT_EQ(State(d).zoom, 0.0f);
}

// Preset 3 derives its field of view from the model's size, never below
// ten degrees; a request before the model is ready waits for the first
// frame that finds it ready, with its snap flag.
TEST_F(Doll, DerivedFieldOfViewAndDeferredFocus) {
    const struct {
        float top, scale, z;
    } cases[] = {{-72, 1, -50}, {-90, 1.2f, -60}, {-10, 1, 9}};
    for (const auto& c : cases) {
        W().top = c.top;
        W().scale = c.scale;
        W().points[0x9A20].at.z = c.z;
        W().ready = false;
        const FrHandle d = Make();
        FrFrameSend(d, GM_DOLL_APPEARANCE, 0x100000, 0);
        FrFrameSend(d, GM_DOLL_PRESET, 3, 1);
        EXPECT_EQ(State(d).pendingPreset, 3u);
        Draw(d, 0.01f);
        EXPECT_EQ(State(d).preset, kNoZoom);
        W().ready = true;
        Draw(d, 0.01f);
        const GmDollState s = State(d);
        EXPECT_EQ(s.preset, 3u);
        const float want = std::max(2 * std::atan2(0.7f * std::fabs(c.scale * c.top + c.z), 110.0f), 0.17453294f);
        EXPECT_NEAR(s.fovTarget, want, 1e-6) << c.top;
        EXPECT_EQ(s.fov, s.fovTarget);  // snapped
        EXPECT_GE(s.fovTarget, 0.17453294f);
        FrFrameDestroy(d);
    }
}

// The backdrop's colour moves smoothly to its target, or jumps with the
// snap flag; its layers scroll by a tenth of a unit a second.
TEST_F(Doll, BackdropColourAndScroll) {
    const FrHandle d = Make(GM_DOLL_STYLE_BACKDROP);
    FrFrameSend(d, GM_DOLL_APPEARANCE, 0x100000, 0);
    FrFrameSend(d, GM_DOLL_BACKDROP, 0x80402010u, 1);
    GmDollState s = State(d);
    EXPECT_EQ(std::vector<float>(s.backdrop, s.backdrop + 4), (std::vector<float>{16, 32, 64, 128}));
    FrFrameSend(d, GM_DOLL_BACKDROP, 0x00000000u, 0);
    Draw(d, 0.1f);
    s = State(d);
    float v = 16, u = 0;
    GmDollSmooth(&v, 0, &u, 0.25f, 0.1f);
    EXPECT_FLOAT_EQ(s.backdrop[0], v);
    EXPECT_GT(s.backdrop[3], 0.0f);
    EXPECT_FLOAT_EQ(s.scroll, 0.01f);
    const float half = 0.5f;
    FrFrameSend(d, GM_DOLL_OPACITY, FrParam(&half), 0);
    EXPECT_EQ(Calls("opacity").back(), "opacity 127");
}

// A face preset turns the model toward the camera by the attach point's
// direction, taking the nearer way round.
TEST_F(Doll, FacePresetTurnsTheNearerWay) {
    const FrHandle d = Make();
    FrFrameSend(d, GM_DOLL_APPEARANCE, 0x100000, 0);
    const struct {
        Vec3 dir;
        float want;
    } cases[] = {{{1, 0, 0}, kPi}, {{0, -1, 0}, kPi / 2}, {{0.3f, 1, 0}, std::atan2(-1.0f, -0.3f) + 2 * kPi}};
    for (const auto& c : cases) {
        W().points[0x8EBF].dir = c.dir;
        FrFrameSend(d, GM_DOLL_PRESET, 1, 1);
        EXPECT_NEAR(State(d).yaw, c.want, 1e-5);
        EXPECT_NEAR(State(d).fov, 0.51f, 1e-6);
    }
}

}  // namespace
}  // namespace dolltest
