/*
 * Runs the game camera. One GmCamManager holds a rig and at most one mode object; each frame
 * GmCamUpdate lets the mode steer the rig, reads the view back, adds shake and fades the viewed
 * character when the eye is close. Requests fill slots, GmCamChooseMode picks a mode from them by
 * fixed priority, and Rebuild replaces the mode object when that choice or the focus changes.
 * Mouse and wheel input goes to the current mode, while timers in the rig record how long ago each
 * kind of input came. Agent, map and cinematic data come through g_n, a replaceable table of
 * functions.
 */
#include "Ui/Game/GmCam.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliQuest.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Chat/CommCli.h"
#include "Client/Cinematic/CiCli.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Map/MapQuery.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kFov = CAM_RIG_DEFAULT_FOV;
constexpr u32 kSkillHeavy = 2504;  // stops the fade, raises the distance limits
constexpr u32 kSkillLow = 3401;    // lowers the look-at point

// Not built yet: the agent view keeps no pose record for the camera to read.
u32 NoPoseState(AgentId) {
    return 0;
}

// Positional like the struct it fills; entries must keep the member order of GmCamNeighbours.
const GmCamNeighbours kDefaults = {
    AvGetAgentPosition,
    AvGetAgentDirection,
    AvGetAgentHeight,
    AvGetCharStateFlags,
    NoPoseState,
    AvAgentIsLive,
    AvGetFocusAgent,
    AvSetBaseOpacity,
    ChCliSetControlledKeepFacing,
    ChCliControlledActedRecently,
    [](u32 number, float out[2]) {
        // A missing marker returns false and leaves `out` untouched; Rebuild then makes no mode.
        ChCliMarkerInfo info{};
        if (!ChCliGetMarker(number, &info))
            return false;
        out[0] = info.position.x;
        out[1] = info.position.y;
        return true;
    },
    CiCliIsRunning,
    CiCliUpdateCamera,
    AgentGetCreateWord,
    AvListViews,
    AvQueryArea,
    MsCliGetMapId,
    [](float x, float y) { return MapAltitudeAt(AgentPos{x, y, 0, nullptr}, 0); },
    [](float x, float y) {
        // Off the terrain the ground stays at sea level.
        float z = 0;
        MapTerrainAltitude(x, y, 0, &z);
        return z;
    },
    CommCliPostText,
    MapSetTerrainRange,
    FrFrameAddHotkey,
};
const GmCamNeighbours* g_n = &kDefaults;

Vec3 V3(const float p[3]) {
    return {p[0], p[1], p[2]};
}
Vec3 Plus(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Minus(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Times(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// Only x is tested, so a point counts as unset whatever y and z hold.
bool IsUnset(const Vec3& v) {
    return v.x == CAM_UNSET;
}

Vec3 AgentPosition(AgentId agent) {
    float p[3];
    g_n->position(agent, p);
    return V3(p);
}
Vec2 AgentFacing(AgentId agent) {
    float f[2];
    g_n->facing(agent, f);
    return {f[0], f[1]};
}
// Through the rig's seam, so one scripted walk serves both.
Vec2 WalkDirection() {
    float w[2];
    CamRigReadWalk(w);
    return {w[0], w[1]};
}
bool LiveAgent(AgentId agent) {
    return agent && g_n->isLive(agent);
}

// The heading of the rig's current view (look-at minus eye), or `fallback`
// before the rig has a view.
float ViewHeading(const CCamRig& rig, float fallback) {
    const Vec3 e = rig.Eye(), l = rig.LookAt();
    if (IsUnset(e) || IsUnset(l))
        return fallback;
    return std::atan2(l.y - e.y, l.x - e.x);
}

// One effect held on the character, keyed by its instance. The manager owns the entries:
// GmCamEffectAdded allocates them, and GmCamEffectRemoved, Reset or the destructor frees them.
// `node` is the hash link, whose offset the manager's constructor passes to the table.
struct HeldEffect {
    u32 instance;
    u32 skill;
    u32 value;
    u32 instanceAgain;
    HashNode node;
};

class CCamMode;

struct GmCamManager {
    AgentId focusAgent = 0;
    CCamRig rig;
    std::unique_ptr<CCamMode> mode;
    AgentId fadedAgent = 0;
    u8 fadeAlpha = 255;
    // The last view with a usable heading, which CurrentView falls back on. The starting values
    // differ in x and y, so the fallback has a direction before any frame has been solved.
    Vec3 lastEye{1, 1, 1}, lastLookAt{0, 0, 0};
    u32 focusMarker = 0;
    // The owner's pointer serves as a flag: it is compared with null and never followed.
    const void* reverseView = nullptr;
    // Time left of the current shake; exactly 0 means none.
    float shakeTime = 0;
    float shakeAmplitude = 0;
    // Non-zero selects the noise generator for the shake, 0 selects random offsets.
    float smoothPeriod = 0;
    u32 modeNumber = 0;
    CamShakeNoise noise;
    THash<HeldEffect> held;
    i32 slots[CAM_REQ_COUNT] = {};
    u32 freeKeys = 0;
    // The first-person gate. While it is on, the character modes hold the distance between 1 and
    // 2, and gateCounter collects outward wheel notches until GateTick opens it.
    i32 gateOn = 0;
    float gateCounter = 0;
    // Not among the camera's own: the buttons of the last mouse look.
    u32 lookButtons = 0;

    GmCamManager();
    ~GmCamManager();
    // The table is hashed by instance, so a search by skill has to walk all entries.
    bool Holds(u32 skill) const {
        for (const HeldEffect* e : held)
            if (e->skill == skill)
                return true;
        return false;
    }
};

// Outside the manager, so a camera reset keeps the free camera's chosen speed.
float g_freeSpeedScale = 1.0f;
float g_freeFov = 1.3089969f;

GmCamManager& Cam();

// Base class of the camera modes.
class CCamMode {
public:
    virtual ~CCamMode() = default;
    // Returns 0 when there is no new view; GmCamUpdate then leaves the caller's eye and look-at as
    // they were.
    virtual int Update(CCamRig& rig, float dt, AgentId focus) = 0;
    virtual void OnEffectAdded(u32) {}
    virtual void OnLeave(CCamRig&) {}
    virtual void OnMouseLook(CCamRig& rig, u32 buttons, Vec2 d) { BaseMouseLook(rig, buttons, d); }
    virtual void OnWheel(CCamRig& rig, i32 n) { BaseWheel(rig, n); }
    virtual void OnEffectRemoved(u32) {}

    // The modes that walk with the view turn the character after a look.
    static void MouseLookTurningCharacter(CCamRig& rig, u32 buttons, Vec2 d) {
        BaseMouseLook(rig, buttons, d);
        // In look-only mode the view turns and the character keeps its heading.
        if (!(rig.Flags() & CAM_RIG_LOOK_ONLY))
            rig.TurnCharacterToYaw();
    }
    static void BaseMouseLook(CCamRig& rig, u32 buttons, Vec2 d) {
        // Bit 0x4 turns the view and wins when both bits are set; bit 0x2 alone makes vertical
        // movement zoom.
        if (buttons & 0x4) {
            if (d.x != 0)
                rig.RotateYaw(d.x * -2.1048672f, true);
            if (d.y != 0)
                rig.ChangePitch(d.y * -1.5707964f, true);
        } else if ((buttons & 0x2) && d.y != 0) {
            float factor = 1;
            // Moving in slows down near the character: at distance 400 or more the factor is 1, at
            // 212.5 it is 0.5, and below 100 it stays at 0.2. Moving out has no such brake.
            if (d.y > 0)
                factor = std::fmin(std::fmax((rig.TargetDistance() - 25) * 0.0026666666f, 0.2f), 1.0f);
            rig.Zoom(d.y * factor * -750, true);
            // AutoZoomIn acts only while this timer is CAM_UNSET, so a zoom by the player stops
            // the automatic one.
            rig.SetTimer(CAM_TIMER_ZOOM, 0);
        }
    }
    static void BaseWheel(CCamRig& rig, i32 n) {
        if (n == 0)
            return;
        // A positive notch brings the eye closer by 93.75, a negative one moves it away.
        rig.Zoom(float(-n) * 93.75f, true);
        rig.SetTimer(CAM_TIMER_ZOOM, 0);
    }
};

// The follow, behind and track modes: the look-at point on the character,
// the distance limits and the first-person gate.
class CCharMode : public CCamMode {
public:
    void OnEffectAdded(u32 skill) override { Mark(skill, true); }
    void OnEffectRemoved(u32 skill) override { Mark(skill, false); }
    void OnLeave(CCamRig& rig) override {
        // Gives the next mode ordinary limits, even if the gate had narrowed them to 1 and 2.
        if (m_heavy) {
            rig.SetMaximumDistance(550);
            rig.SetMinimumDistance(400);
        } else {
            rig.SetMaximumDistance(750);
            rig.SetMinimumDistance(25);
        }
    }

protected:
    void Mark(u32 skill, bool on) {
        if (skill == kSkillHeavy)
            m_heavy = on;
        else if (skill == kSkillLow)
            m_low = on;
    }
    // z decreases with height, so subtracting raises the point. The heavy effect wins over the low
    // one and aims 150 ahead of the character. Otherwise the agent's height counts: at height 100
    // the point lies 92 above the position, or 33 when the caller allows it and state bit 0x2000
    // is set.
    Vec3 LookAt(AgentId agent, bool raiseWhenFlagged) const {
        const Vec3 p = AgentPosition(agent);
        if (m_heavy) {
            const Vec2 f = AgentFacing(agent);
            return {p.x + 150 * f.x, p.y + 150 * f.y, p.z - 180};
        }
        if (m_low)
            return {p.x, p.y, p.z - 80};
        const float h = g_n->height(agent);
        if (raiseWhenFlagged && (g_n->charState(agent) & 0x2000))
            return {p.x, p.y, p.z - 0.33f * h};
        return {p.x, p.y, p.z - 0.92f * h};
    }
    void Limits(CCamRig& rig) const {
        // The gate comes before the effects, so an effect cannot widen the first-person distance.
        if (Cam().gateOn) {
            rig.SetMinimumDistance(1);
            rig.SetMaximumDistance(2);
        } else if (m_heavy) {
            rig.SetMaximumDistance(550);
            rig.SetMinimumDistance(400);
        } else {
            rig.SetMaximumDistance(750);
            rig.SetMinimumDistance(25);
        }
    }
    void GateTick(CCamRig& rig, float dt) {
        GmCamManager& m = Cam();
        if (!m.gateOn)
            return;
        // Three single outward notches in quick succession bring the counter to just under 3 and
        // open the gate. Slow ones drain away at 0.5 a second.
        if (m.gateCounter > 2) {
            m.gateCounter = 0;
            // Cleared before OnWheel: with the gate still on, that notch would be counted again
            // and would not zoom.
            m.gateOn = 0;
            OnWheel(rig, -1);
        } else if (m.gateCounter > 0) {
            m.gateCounter = std::fmax(m.gateCounter - dt * 0.5f, 0.0f);
        }
    }
    static void AutoZoomIn(CCamRig& rig, float dt) {
        // After 60 seconds without an interaction or a click to move, the eye creeps in at 5 a
        // second and stops at 275. fmax picks the shorter step: at distance 276 with dt 0.5 it
        // moves 1, not 2.5.
        if (rig.Timer(CAM_TIMER_INTERACT) >= 60 && rig.Timer(CAM_TIMER_CLICK_MOVE) >= 60 &&
            rig.Timer(CAM_TIMER_ZOOM) == CAM_UNSET && rig.TargetDistance() > 275)
            rig.Zoom(std::fmax(-5 * dt, 275 - rig.TargetDistance()), false);
    }
    static bool LastWasKeyTurn(const CCamRig& rig) {
        // Timers grow from 0 since the input, so the smallest is the most recent. A tie does not
        // count as a key turn.
        const float key = rig.Timer(CAM_TIMER_KEY_TURN);
        return rig.Timer(CAM_TIMER_MOUSE_LOOK) > key && rig.Timer(CAM_TIMER_CLICK_MOVE) > key;
    }
    static bool Settled(const CCamRig& rig) {
        // A quarter of a second must pass after a mouse look or a reset before the yaw may be
        // steered automatically, or the camera would pull against the player's hand.
        return rig.Timer(CAM_TIMER_MOUSE_LOOK) >= 0.25f && rig.Timer(CAM_TIMER_RESET) >= 0.25f;
    }

    bool m_heavy = false;
    bool m_low = false;
};

class CCamModeFollow final : public CCharMode {
public:
    explicit CCamModeFollow(CCamRig& rig) {
        rig.RestoreSaved();
        // A recent mouse look keeps the restored yaw.
        if (Settled(rig))
            rig.SetYawFromDirection(WalkDirection());
    }
    int Update(CCamRig& rig, float dt, AgentId focus) override {
        if (!LiveAgent(focus))
            return 0;
        GateTick(rig, dt);
        const Vec3 at = LookAt(focus, true);
        const Vec2 f = AgentFacing(focus);
        if (LastWasKeyTurn(rig)) {
            // Once the view has lined up with the walk direction during a key turn, the lock holds
            // until some other input becomes the latest. While locked, the character's facing is
            // written back as the walk direction, and the yaw follows it if the character acted
            // recently.
            m_locked = m_locked || rig.IsFacingWalkDirection();
            if (m_locked) {
                const float w[2] = {f.x, f.y};
                WalkSet(w);
                if (g_n->actedRecently())
                    rig.SetYawFromDirection(f);
            }
        } else {
            m_locked = rig.IsFacingWalkDirection();
        }
        // Set before Solve, so a gate or effect change already counts in this frame.
        Limits(rig);
        rig.Solve(dt, 1.5f, at, f, kFov);
        return 1;
    }
    void OnMouseLook(CCamRig& rig, u32 buttons, Vec2 d) override { MouseLookTurningCharacter(rig, buttons, d); }
    void OnWheel(CCamRig& rig, i32 n) override {
        GmCamManager& m = Cam();
        if (!m.gateOn) {
            BaseWheel(rig, n);
            rig.TurnCharacterToYaw();
            // An exact comparison works because 25 is the very minimum that Limits sets; reaching
            // it by wheel closes the gate.
            if (rig.TargetDistance() == 25)
                m.gateOn = 1;
        } else if (n < 0) {
            // Inward notches do nothing while the gate is on.
            m.gateCounter += float(-n);
        }
    }

    static void WalkSet(const float w[2]) { CamRigWriteWalk(w); }

private:
    bool m_locked = true;
};

class CCamModeCinematic final : public CCamMode {
public:
    int Update(CCamRig& rig, float dt, AgentId) override {
        if (!g_n->cinematicRunning()) {
            // Ended without us seeing its last frame (a skip): keep the view.
            GmCamSetRequest(CAM_REQ_CINEMATIC, 0);
            // Clearing the request can rebuild the mode and destroy this object, so the function
            // leaves without touching a member.
            return 0;
        }
        // NaN going in means that an output the cinematic never wrote fails the finite test below
        // and is not taken for a real position.
        float e[3] = {NAN, NAN, NAN}, l[3] = {NAN, NAN, NAN}, fov = NAN;
        u32 flags = 0;
        g_n->cinematicCamera(e, l, dt, &fov, &flags);
        const Vec3 eye = V3(e), at = V3(l);
        int solved = 0;
        if (Finite(eye) && Finite(at) && std::isfinite(fov) && fov != 0) {
            rig.CinematicStep(dt, eye, at, fov, (flags & 2) != 0);
            solved = 1;
        } else {
            LogPrintfA(2, "Camera: the cinematic gave an unusable view (field of view %g); the view stays",
                       double(fov));
        }
        // May destroy this mode: nothing of it is touched afterwards.
        if (flags & 1)
            GmCamSetRequest(CAM_REQ_CINEMATIC, 0);
        return solved;
    }
    // The wheel is ignored while a cinematic plays.
    void OnWheel(CCamRig&, i32) override {}
};

class CCamModeOrbit final : public CCamMode {
public:
    CCamModeOrbit(CCamRig& rig, const Vec2& facing) {
        const float a = std::atan2(facing.y, facing.x);
        const float b = ViewHeading(rig, a);
        // Picks the shorter way from the view's heading b to the facing a. With a = 1 and b = 0
        // the sign is +1; with a = 3 and b = -3 the difference passes pi, so the short way is back
        // across it and the sign is -1.
        m_sign = ((a > b) != (std::fabs(a - b) < kPi)) ? -1.0f : 1.0f;
        rig.SetMinimumDistance(150);
        rig.SetDistanceCurve(0.2617994f, 0.7853982f, 150, 700);
        rig.SetHeightOffset(0);
        // Starts at the heading already on screen, so entering the mode does not swing the view.
        rig.SetYawAndDistance(b, 700);
    }
    int Update(CCamRig& rig, float dt, AgentId focus) override {
        if (!LiveAgent(focus))
            return 0;
        // Drifts at 0.04 radians a second until the first mouse look or wheel; after that it stays
        // still for the life of this mode object.
        if (m_orbiting)
            rig.RotateYaw(dt * m_sign * 0.04f, false);
        // The offset glides to the target at 100 a second, and the fmin and fmax below stop it
        // there. At height 100 it reaches -92 after 0.92 seconds.
        const float target = (g_n->poseState(focus) & 0x10) ? 0.0f : -0.92f * g_n->height(focus);
        const float step = 100 * dt;
        if (m_height < target)
            m_height = std::fmin(m_height + step, target);
        else
            m_height = std::fmax(m_height - step, target);
        rig.SetHeightOffset(m_height);
        rig.Solve(dt, 0.2f, AgentPosition(focus), AgentFacing(focus), kFov);
        return 1;
    }
    void OnMouseLook(CCamRig& rig, u32 buttons, Vec2 d) override {
        m_orbiting = false;
        // The constructor tied the pitch to a distance curve; input by hand needs the pitch on its
        // own.
        rig.UseExplicitPitch();
        BaseMouseLook(rig, buttons, d);
    }
    void OnWheel(CCamRig& rig, i32 n) override {
        m_orbiting = false;
        rig.UseExplicitPitch();
        BaseWheel(rig, n);
    }
    // The constructor narrowed only the minimum, so only that is put back.
    void OnLeave(CCamRig& rig) override { rig.SetMinimumDistance(25); }
    float Sign() const { return m_sign; }

private:
    float m_sign = 1;
    bool m_orbiting = true;
    float m_height = 0;
};

class CCamModeFree final : public CCamMode {
public:
    explicit CCamModeFree(CCamRig& rig) {
        // Taken first, so flying starts from the view on screen.
        m_position = rig.Eye();
        rig.SetHeightOffset(0);
        rig.RestoreSaved();
        rig.SetFlags(rig.Flags() | CAM_RIG_NO_SIGHT_PULL | CAM_RIG_FREE_FLY);
        // Paired with terrainRange(0) in OnLeave. The mode must therefore end through LeaveMode,
        // as Rebuild and Reset do.
        g_n->terrainRange(1);
    }
    void OnLeave(CCamRig& rig) override {
        g_n->terrainRange(0);
        rig.SetFlags(rig.Flags() & ~u32(CAM_RIG_NO_SIGHT_PULL | CAM_RIG_FREE_FLY));
    }
    int Update(CCamRig& rig, float dt, AgentId focus) override {
        // A live focus agent is required even though the camera moves freely of it.
        if (!LiveAgent(focus))
            return 0;
        if (IsUnset(m_position))
            m_position = rig.Eye();
        const u32 k = Cam().freeKeys;
        const float c = g_freeSpeedScale;
        // At the lowest speed, 50, this turns about 0.044 radians a second, at 5000 about 4.4.
        const float turn = dt * m_turn * 0.0008726647f;
        if (k & 0x80)
            rig.RotateYaw(turn, true);
        if (k & 0x100)
            rig.RotateYaw(-turn, true);
        if (k & 0x200)
            rig.ChangePitch(turn, true);
        if (k & 0x400)
            rig.ChangePitch(-turn, true);
        Vec3 f = Minus(rig.LookAt(), rig.Eye());
        const float len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
        // When eye and look-at coincide or the length is not finite, the forward vector is zero,
        // so the keys cannot put NaN into the position.
        f = (len > 0 && std::isfinite(len)) ? Times(f, 1 / len) : Vec3{0, 0, 0};
        const float move = m_move * dt;
        if (!IsUnset(m_position)) {
            if (k & 0x01)
                m_position = Plus(m_position, Times(f, move));
            if (k & 0x02)
                m_position = Minus(m_position, Times(f, move));
            // The forward vector turned by 90 degrees in the ground plane; sideways movement keeps
            // the height.
            if (k & 0x04)
                m_position = Plus(m_position, Vec3{-f.y * move, f.x * move, 0});
            if (k & 0x08)
                m_position = Minus(m_position, Vec3{-f.y * move, f.x * move, 0});
            if (k & 0x10)
                m_position.z -= dt * m_move * 0.2f;
            if (k & 0x20)
                m_position.z += dt * m_move * 0.2f;
        }
        // Speed climbs by 1750 a second while a key is held and falls by 3500 after release. At
        // scale 1 going from 50 to 5000 takes about 2.8 seconds and coming back about 1.4. Moving
        // and turning have ramps of their own, told apart by the masks 0x3f and 0x780.
        m_move = (k & 0x3f) ? std::fmin(c * 5000, m_move + c * dt * 1750) : std::fmax(c * 50, m_move - c * dt * 3500);
        m_turn = (k & 0x780) ? std::fmin(c * 5000, m_turn + c * dt * 1750) : std::fmax(c * 50, m_turn - c * dt * 3500);
        rig.SetMinimumDistance(25);
        rig.SetMaximumDistance(750);
        if (k & 0x40) {
            // Prints once per press; the latch clears when the key bit does.
            if (!m_readout) {
                m_readout = true;
                GmCamPrintView();
            }
        } else {
            m_readout = false;
        }
        // Before the rig has any view the camera starts where the character is.
        const Vec3 at = IsUnset(m_position) ? AgentPosition(focus) : m_position;
        rig.Solve(dt, 1.5f, at, {1, 0}, g_freeFov);
        return 1;
    }
    void OnMouseLook(CCamRig& rig, u32 buttons, Vec2 d) override { MouseLookTurningCharacter(rig, buttons, d); }
    void OnWheel(CCamRig& rig, i32 n) override {
        BaseWheel(rig, n);
        rig.TurnCharacterToYaw();
    }

private:
    Vec3 m_position;
    float m_move = 50;
    float m_turn = 50;
    bool m_readout = false;
};

class CCamModeBehind final : public CCharMode {
public:
    explicit CCamModeBehind(CCamRig& rig) { rig.RestoreSaved(); }
    int Update(CCamRig& rig, float dt, AgentId focus) override {
        if (!LiveAgent(focus))
            return 0;
        GateTick(rig, dt);
        const Vec3 at = LookAt(focus, false);
        const Vec2 w = WalkDirection();
        // The yaw follows the walk direction here, where CCamModeTrack follows the character's
        // facing. Look-only mode suspends it.
        if (Settled(rig) && !(rig.Flags() & CAM_RIG_LOOK_ONLY))
            rig.SetYawFromDirection(w);
        AutoZoomIn(rig, dt);
        Limits(rig);
        rig.Solve(dt, 8.0f, at, w, kFov);
        return 1;
    }
    void OnMouseLook(CCamRig& rig, u32 buttons, Vec2 d) override { MouseLookTurningCharacter(rig, buttons, d); }
    void OnWheel(CCamRig& rig, i32 n) override {
        GmCamManager& m = Cam();
        // This mode can open the gate but not close it; that happens in CCamModeFollow, and the
        // gate state in the manager carries over.
        if (!m.gateOn)
            BaseWheel(rig, n);
        else if (n < 0)
            m.gateCounter += float(-n);
    }
};

class CCamModeTrack final : public CCharMode {
public:
    explicit CCamModeTrack(CCamRig& rig) { rig.RestoreSaved(); }
    int Update(CCamRig& rig, float dt, AgentId focus) override {
        if (!LiveAgent(focus))
            return 0;
        const Vec3 at = LookAt(focus, false);
        const Vec2 f = AgentFacing(focus);
        // Mouse input has no handler effect in this mode, yet GmCamMouseLook and GmCamWheel still
        // restart the mouse timer and so hold the yaw for a quarter of a second.
        if (Settled(rig))
            rig.SetYawFromDirection(f);
        AutoZoomIn(rig, dt);
        Limits(rig);
        rig.Solve(dt, 0.8f, at, f, kFov);
        return 1;
    }
    void OnMouseLook(CCamRig&, u32, Vec2) override {}
    void OnWheel(CCamRig&, i32) override {}
};

// The look-at and group modes: a target of their own, smoothed.
class CTargetMode : public CCamMode {
public:
    CTargetMode(CCamRig& rig, AgentId agent, const Vec3& markerPoint, float minimum, float maximum,
                const float curve[4], float distance)
        : m_agent(agent) {
        const float h = ViewHeading(rig, kPi / 2);
        rig.SetMinimumDistance(minimum);
        rig.SetMaximumDistance(maximum);
        // Curve, height offset, yaw and distance are applied only when the rig carries the
        // remember flag; without it the rig keeps its present ones.
        const bool remember = (rig.Flags() & CAM_RIG_REMEMBER) != 0;
        rig.SetFlags(rig.Flags() | CAM_RIG_GROUND_CLAMP | CAM_RIG_NO_SIGHT_PULL);
        if (remember) {
            rig.SetDistanceCurve(curve[0], curve[1], curve[2], curve[3]);
            rig.SetHeightOffset(0);
            rig.SetYawAndDistance(h, distance);
        }
        Vec3 q = agent ? AgentPosition(agent) : markerPoint;
        q.z -= 100;
        // Smoothing starts from where the camera looks now, so the view glides to the new target.
        // With no view yet it starts on the target itself.
        m_smooth.current = IsUnset(rig.LookAt()) ? q : rig.LookAt();
        m_smooth.target = q;
    }
    void OnLeave(CCamRig& rig) override {
        rig.SetMaximumDistance(750);
        rig.SetMinimumDistance(25);
        rig.SetFlags(rig.Flags() & ~u32(CAM_RIG_GROUND_CLAMP | CAM_RIG_NO_SIGHT_PULL));
    }

protected:
    bool Ready(AgentId focus) const {
        // The focus setters rebuild the mode, so the agent given at construction stays the current
        // one.
        ASSERT_MSG(focus == m_agent, "camera mode built for another agent");
        // Mode 0 for the agent means a marker focus, which is always ready.
        return !m_agent || LiveAgent(m_agent);
    }
    Vec3 Base() const {
        // For a marker the kept target is the position, and it already carries the 100 that the
        // constructor took off z.
        if (!m_agent)
            return m_smooth.target;
        Vec3 p = AgentPosition(m_agent);
        return p;
    }

    AgentId m_agent;
    CamVecSmoother m_smooth;
};

const float kLookAtCurve[4] = {0.2617994f, 0.6283185f, 150, 1400};
const float kGroupCurve[4] = {0.3926991f, 0.7853982f, 500, 2250};

class CCamModeLookAt final : public CTargetMode {
public:
    CCamModeLookAt(CCamRig& rig, AgentId agent, const Vec3& marker)
        : CTargetMode(rig, agent, marker, 150, 1400, kLookAtCurve, 700) {}
    int Update(CCamRig& rig, float dt, AgentId focus) override {
        if (!Ready(focus))
            return 0;
        Vec3 q = Base();
        // Only a fresh agent position needs raising; a marker's target would climb by another 100
        // each frame.
        if (m_agent)
            q.z -= 100;
        m_smooth.Step(dt, CAM_UNSET, 2.5f, q, false);
        rig.Solve(dt, 1.5f, m_smooth.current, {0, 1}, kFov);
        return 1;
    }
};

class CCamModeGroup final : public CTargetMode {
public:
    CCamModeGroup(CCamRig& rig, AgentId agent, const Vec3& marker)
        : CTargetMode(rig, agent, marker, 500, 2250, kGroupCurve, 500) {
        m_agents.SetChunk(64);
    }
    int Update(CCamRig& rig, float dt, AgentId focus) override {
        if (!Ready(focus))
            return 0;
        // 1-3.
        const Vec3 b = Base();
        // The middle of the agents within 168 of the focus, or the focus point itself when there
        // are none.
        Vec3 c1 = Centroid(b, 0, 168, 0);
        // With a marker and nobody near, c1 is the target kept from the last frame, already
        // raised. Raising it again would lift the view by 100 every frame.
        if (!(c1.x == m_smooth.target.x && c1.y == m_smooth.target.y && c1.z == m_smooth.target.z))
            c1.z -= 100;
        // A second group, 1000 to 2000 away from the first. Agents with the focus agent's create
        // word are left out; with a marker nobody is.
        const Vec3 c2 = Centroid(c1, 1000, 2000, m_agent ? g_n->createWord(m_agent) : 0);
        // 4.
        Vec2 u = {0, 0};
        float reach = 0;
        const float ux = c2.x - c1.x, uy = c2.y - c1.y;
        if (ux * ux + uy * uy > 1000000.0f) {
            // Beyond 1000 the direction to the second group snaps to steps of 45 degrees, so small
            // shifts in the group do not swing the view. An angle of 1.0 gives 1.27 steps, rounds
            // to 1 and becomes 0.785.
            const float angle = std::round(std::atan2(uy, ux) * 1.2732395f) * 0.7853982f;
            u = {std::cos(angle), std::sin(angle)};
            reach = 600;
        }
        // 5.
        const Vec3 eye = rig.Eye();
        const float desiredYaw = std::atan2(c1.y + reach * u.y - eye.y, c1.x + reach * u.x - eye.x);
        const float sx = c1.x - m_smooth.current.x, sy = c1.y - m_smooth.current.y, sz = c1.z - m_smooth.current.z;
        // While the smoothed point is 2000 or more from its goal the camera draws back to 2250;
        // closer than that it settles at 500.
        const float desiredDistance = (sx * sx + sy * sy + sz * sz >= 2000.0f * 2000.0f) ? 2250.0f : 500.0f;
        const float desiredPitch = CamRigPitchForDistance(rig, desiredDistance);
        // 6.
        float dyaw = desiredYaw - rig.TargetYaw();
        // Brings the turn into the range -pi to pi: from -3 to 3 the raw difference is 6, which
        // becomes -0.28, the short way.
        if (dyaw > kPi)
            dyaw -= kTwoPi;
        else if (dyaw < -kPi)
            dyaw += kTwoPi;
        const float dpitch = desiredPitch - rig.TargetPitch();
        const float ddist = desiredDistance - rig.TargetDistance();
        // 7-9.
        m_yawGain = std::fabs(dyaw) > 0.19634955f ? std::fmin(m_yawGain + dt, 2.0f) : std::fmax(m_yawGain - dt, 0.0f);
        const float since = rig.Timer(CAM_TIMER_MOUSE_LOOK);
        // The player's hand has priority: no steering for 2 seconds after a mouse look, then a
        // linear rise to full strength at 7. At 4.5 seconds g is 0.5.
        const float g = since >= 7 ? 1.0f : std::fmax(since - 2, 0.0f) * 0.2f;
        // Capped at 1 so that a long frame cannot carry pitch or distance past the goal.
        const float k = std::fmin(g * dt, 1.0f);
        if (std::isfinite(dyaw))
            rig.RotateYaw(std::fmin(g * m_yawGain * dt, 1.0f) * dyaw, false);
        rig.ChangePitch(k * dpitch, false);
        rig.Zoom(k * ddist, false);
        // 10-12.
        const float mx = m_smooth.current.x - c1.x, my = m_smooth.current.y - c1.y, mz = m_smooth.current.z - c1.z;
        // Within 168 of the goal the gain drains, farther away it grows by 1 a second up to 2.
        m_moveGain = (mx * mx + my * my + mz * mz <= 168.0f * 168.0f) ? std::fmax(m_moveGain - dt, 0.0f)
                                                                       : std::fmin(m_moveGain + dt, 2.0f);
        // Grows with the square of the distance: 300 at 500, 1200 at 1000, and level at 1800 from
        // about 1225 on.
        const float s = std::fmin((rig.TargetDistance() * 0.002f) * (rig.TargetDistance() * 0.002f), 6.0f) * 300;
        m_smooth.Step(dt, s, m_moveGain * 0.8f, c1, false);
        rig.Solve(dt, 1.5f, m_smooth.current, {0, 1}, kFov);
        return 1;
    }
    float YawGain() const { return m_yawGain; }

private:
    Vec3 Centroid(const Vec3& c, float r, float R, u32 exclude) {
        // The array is a buffer reused between calls; each call has to empty it before returning.
        ASSERT_MSG(m_agents.Count() == 0, "group camera's agent array not empty");
        const float rect[4] = {c.x - R, c.y - R, c.x + R, c.y + R};
        g_n->agentsInRect(rect, 136, &m_agents);
        Vec3 sum = {0, 0, 0};
        u32 n = 0;
        for (u32 i = 0; i < m_agents.Count(); ++i) {
            const AgentId a = m_agents[i];
            if (exclude && g_n->createWord(a) == exclude)
                continue;
            const Vec3 p = AgentPosition(a);
            const float dx = p.x - c.x, dy = p.y - c.y, d2 = dx * dx + dy * dy;
            // The query covers a square, so this test cuts it to a ring measured in the ground
            // plane, both edges included. Height does not count.
            if (d2 >= r * r && d2 <= R * R) {
                sum = Plus(sum, p);
                ++n;
            }
        }
        m_agents.Truncate(0);
        // With no agent in the ring the centre comes back unchanged, which callers use as the
        // answer "no group".
        return n ? Times(sum, 1.0f / float(n)) : c;
    }

    float m_yawGain = 1;
    float m_moveGain = 1;
    TArray<AgentId> m_agents;
};

class CCamModeCompanion final : public CCharMode {
public:
    explicit CCamModeCompanion(CCamRig& rig) {
        rig.RestoreSaved();
        rig.SetMaximumDistance(750);
        rig.SetMinimumDistance(25);
    }
    int Update(CCamRig& rig, float dt, AgentId focus) override {
        if (!LiveAgent(focus))
            return 0;
        const Vec3 p = AgentPosition(focus);
        const Vec2 f = AgentFacing(focus);
        const float h = g_n->height(focus);
        const Vec3 l = {p.x, p.y, p.z - 0.92f * h};
        const AgentId companion = FindCompanion();
        const bool turning = LastWasKeyTurn(rig);
        m_locked = turning ? (m_locked || rig.IsFacingWalkDirection()) : rig.IsFacingWalkDirection();
        // Without a companion this behaves like a follow camera with the usual limits, but with no
        // first-person gate or effects.
        if (!companion) {
            if (turning && m_locked) {
                const float w[2] = {f.x, f.y};
                CCamModeFollow::WalkSet(w);
            }
            rig.SetMaximumDistance(750);
            rig.SetMinimumDistance(25);
            rig.Solve(dt, 1.5f, l, f, kFov);
            return 1;
        }
        rig.SetMaximumDistance(800);
        rig.SetMinimumDistance(600);
        Vec3 k = AgentPosition(companion);
        // Both ends use the focus agent's height, so the line between them is raised evenly.
        k.z -= 0.92f * h;
        const Vec3 m = Plus(l, Times(Minus(k, l), 0.5f));
        const float vx = k.x - l.x, vy = k.y - l.y;
        // The direction to the companion is turned by about 11.5 degrees, so the camera looks past
        // the character and not straight along the line.
        const float a = -0.2007129f, ca = std::cos(a), sa = std::sin(a);
        const Vec2 v = {vx * ca - vy * sa, vx * sa + vy * ca};
        if (turning && Settled(rig))
            rig.SetYawFromDirection(v);
        rig.Solve(dt, 1.5f, m, v, kFov);
        return 1;
    }
    void OnMouseLook(CCamRig& rig, u32 buttons, Vec2 d) override {
        rig.UseExplicitPitch();
        BaseMouseLook(rig, buttons, d);
    }
    void OnWheel(CCamRig& rig, i32 n) override {
        rig.UseExplicitPitch();
        BaseWheel(rig, n);
    }
    // The companion's limits are its own; the character modes' effects do not apply.
    void OnEffectAdded(u32) override {}
    void OnEffectRemoved(u32) override {}
    void OnLeave(CCamRig&) override {}

private:
    static AgentId FindCompanion() {
        TArray<AgentId> list;
        g_n->listAgents(128, &list);
        // The first agent with this create word wins; failing that, the first entry of the second
        // listing, or 0 when that is empty too.
        for (u32 i = 0; i < list.Count(); ++i)
            if (g_n->createWord(list[i]) == 0x6e6f6e63u)
                return list[i];
        list.Truncate(0);
        g_n->listAgents(8, &list);
        return list.Count() ? list[0] : 0;
    }

    bool m_locked = false;
};

GmCamManager::GmCamManager() {
    noise.Reset();
    held.Initialize(offsetof(HeldEffect, node), 8);
}

GmCamManager::~GmCamManager() {
    // The mode goes without OnLeave here. Entries are unlinked before they are deleted because the
    // links live inside them.
    mode.reset();
    while (HeldEffect* e = held.Head()) {
        held.Remove(e);
        delete e;
    }
}

void LeaveMode(GmCamManager& m) {
    if (m.mode) {
        m.mode->OnLeave(m.rig);
        m.mode.reset();
    }
}

// Drops the mode, focus, effects, fade and shake, and leaves no mode until a focus is set or a
// request changes the mode number. The request slots, free keys and gate are not touched;
// GmCamResetAll clears the slots itself.
void Reset(GmCamManager& m) {
    LeaveMode(m);
    m.focusAgent = 0;
    while (HeldEffect* e = m.held.Head()) {
        m.held.Remove(e);
        delete e;
    }
    m.rig.Reset();
    m.lastEye = {1, 1, 1};
    m.lastLookAt = {0, 0, 0};
    m.fadedAgent = 0;
    m.fadeAlpha = 255;
    m.focusMarker = 0;
    m.reverseView = nullptr;
    m.shakeTime = m.shakeAmplitude = m.smoothPeriod = 0;
    m.modeNumber = 0;
}

GmCamManager& Cam() {
    static GmCamManager* manager = [] {
        static GmCamManager m;
        // Reset takes the manager as an argument, because a call to Cam() from here would re-enter
        // the static's own initialisation.
        Reset(m);
        return &m;
    }();
    return *manager;
}

void Rebuild(GmCamManager& m) {
    // The old mode must leave before the new one is built: its OnLeave resets limits and flags in
    // the shared rig and would undo what the new constructor sets.
    LeaveMode(m);
    CCamRig& rig = m.rig;
    const u32 n = m.modeNumber;
    if (n == CAM_MODE_FREE) {
        m.mode = std::make_unique<CCamModeFree>(rig);
        return;
    }
    if (n == CAM_MODE_LOOK_AT || n == CAM_MODE_GROUP) {
        Vec3 point = {0, 0, 0};
        // These two modes can follow a marker instead of an agent. With neither, there is no mode
        // and the view stands still.
        if (!m.focusAgent) {
            if (!m.focusMarker)
                return;
            float xy[2];
            if (!g_n->marker(m.focusMarker, xy)) {
                // Markers go with the server's word: a missing one is no focus.
                LogPrintfA(2, "Camera: focus marker %u is not there; no camera mode", m.focusMarker);
                return;
            }
            point = {xy[0], xy[1], g_n->altitudeAt(xy[0], xy[1])};
        }
        if (n == CAM_MODE_LOOK_AT)
            m.mode = std::make_unique<CCamModeLookAt>(rig, m.focusAgent, point);
        else
            m.mode = std::make_unique<CCamModeGroup>(rig, m.focusAgent, point);
        return;
    }
    // The remaining modes need a live agent; a follow mode stands in. modeNumber keeps the real
    // choice, so the next change of focus builds the right one.
    if (!LiveAgent(m.focusAgent)) {
        m.mode = std::make_unique<CCamModeFollow>(rig);
        return;
    }
    bool replay = false;
    switch (n) {
    case CAM_MODE_CINEMATIC: m.mode = std::make_unique<CCamModeCinematic>(); break;
    case CAM_MODE_ORBIT: m.mode = std::make_unique<CCamModeOrbit>(rig, AgentFacing(m.focusAgent)); break;
    case CAM_MODE_BEHIND: m.mode = std::make_unique<CCamModeBehind>(rig), replay = true; break;
    case CAM_MODE_TRACK: m.mode = std::make_unique<CCamModeTrack>(rig), replay = true; break;
    case CAM_MODE_COMPANION: m.mode = std::make_unique<CCamModeCompanion>(rig); break;
    default: m.mode = std::make_unique<CCamModeFollow>(rig), replay = true; break;
    }
    if (replay) {
        ASSERT(m.mode != nullptr);
        // A new mode starts without effect flags, so the effects already held are told to it
        // again.
        for (const HeldEffect* e : m.held)
            m.mode->OnEffectAdded(e->skill);
    }
}

// Step 3 of the frame: the rig's view with shake; an eye straight above or
// below the look-at point gives the last good view.
void CurrentView(GmCamManager& m, Vec3* eye, Vec3* at, float* fov) {
    *eye = m.reverseView ? m.rig.ReverseEye() : m.rig.Eye();
    *at = m.rig.LookAt();
    *fov = m.rig.Fov();
    ASSERT_MSG(*fov != 0, "camera field of view 0");
    if (m.shakeTime != 0) {
        // The same offset moves eye and look-at, so shake shifts the view without turning it. The
        // random kind reaches half the amplitude either way: 10 gives -5 to 5 on each axis.
        Vec3 offset;
        if (m.smoothPeriod != 0) {
            offset = m.noise.Evaluate();
        } else {
            const float x = (RandFloat() - 0.5f) * m.shakeAmplitude;
            const float y = (RandFloat() - 0.5f) * m.shakeAmplitude;
            const float z = (RandFloat() - 0.5f) * m.shakeAmplitude;
            offset = {x, y, z};
        }
        *eye = Plus(*eye, offset);
        *at = Plus(*at, offset);
    }
    if (eye->x != at->x || eye->y != at->y) {
        m.lastEye = *eye;
        m.lastLookAt = *at;
    } else {
        *eye = m.lastEye;
        *at = m.lastLookAt;
    }
}

void Fade(GmCamManager& m, const Vec3& eye, const Vec3& at) {
    const Vec3 d = Minus(at, eye);
    const float q = d.x * d.x + d.y * d.y + d.z * d.z;
    AgentId agent = 0;
    u32 alpha = 255;
    // The limits are squares of 65 and 55. Up to 55 the character is invisible, from 65 on it is
    // opaque, and at 60 the alpha is about 128.
    if (q < 4225.0f) {
        agent = g_n->viewFocus();
        if (q <= 3025.0f) {
            alpha = 0;
        } else {
            const float a = std::round((MapFastLength(q) - 55) * 0.1f * 255);
            alpha = a >= 255 ? 255u : (a <= 0 ? 0u : u32(a));
        }
    }
    // Nothing is sent while agent and alpha stay the same, which is the case in an ordinary frame.
    if (agent == m.fadedAgent && alpha == m.fadeAlpha)
        return;
    // When the fade moves to another agent or ends, the former one gets full opacity back before
    // the new one is set.
    if (m.fadedAgent && m.fadedAgent != agent && g_n->isLive(m.fadedAgent)) {
        g_n->setAlpha(m.fadedAgent, 255);
        g_n->hiddenByCamera(0);
    }
    if (agent && g_n->isLive(agent)) {
        g_n->setAlpha(agent, alpha);
        g_n->hiddenByCamera(alpha == 0 ? 1 : 0);
    }
    m.fadedAgent = agent;
    m.fadeAlpha = u8(alpha);
}

void Write(const Vec3& v, float out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

}  // namespace

// The first non-zero slot in this order wins. Lower requests stay in their slots and take over
// when the higher one is cleared.
u32 GmCamChooseMode(const i32 s[CAM_REQ_COUNT]) {
    if (s[CAM_REQ_FREE])
        return CAM_MODE_FREE;
    if (s[CAM_REQ_GROUP])
        return CAM_MODE_GROUP;
    if (s[CAM_REQ_LOOK_AT])
        return CAM_MODE_LOOK_AT;
    if (s[CAM_REQ_CINEMATIC])
        return CAM_MODE_CINEMATIC;
    if (s[CAM_REQ_ORBIT])
        return CAM_MODE_ORBIT;
    if (s[CAM_REQ_COMPANION])
        return CAM_MODE_COMPANION;
    if (s[CAM_REQ_TRACK])
        return CAM_MODE_TRACK;
    if (s[CAM_REQ_BEHIND])
        return CAM_MODE_BEHIND;
    return CAM_MODE_FOLLOW;
}

const GmCamNeighbours* GmCamDefaultNeighbours() {
    return &kDefaults;
}

// The table is kept by pointer and must outlive its use; null restores the defaults.
void GmCamSetNeighbours(const GmCamNeighbours* neighbours) {
    g_n = neighbours ? neighbours : &kDefaults;
}

void GmCamUpdate(float eye[3], float lookAt[3], float dt, float* fov) {
    GmCamManager& m = Cam();
    // 1.
    if (m.shakeTime != 0) {
        // Clamped to exactly 0, since the tests here and in CurrentView compare with 0.
        m.shakeTime = std::fmax(m.shakeTime - dt, 0.0f);
        if (m.smoothPeriod != 0)
            m.noise.Advance(dt);
    }
    if (m.shakeTime == 0 && m.smoothPeriod != 0) {
        // A smooth shake that has run out is cleared once; from then on a plain shake uses random
        // offsets again.
        m.smoothPeriod = 0;
        m.noise.Reset();
    }
    // 2. Update may end the mode (a cinematic's last frame).
    if (!m.mode || !m.mode->Update(m.rig, dt, m.focusAgent))
        return;
    // 3.
    Vec3 e, l;
    float f;
    CurrentView(m, &e, &l, &f);
    Write(e, eye);
    Write(l, lookAt);
    if (fov)
        *fov = f;
    // 4, 5.
    if (m.Holds(kSkillHeavy))
        return;
    // Not reached while the heavy effect is held, so the opacity then stays as last set.
    Fade(m, e, l);
}

// All three pointers are required. The rig is read without being stepped, but a random shake draws
// new offsets, so two calls in one frame can differ.
void GmCamGetView(float eye[3], float lookAt[3], float* fov) {
    ASSERT(eye && lookAt && fov);
    std::memset(eye, 0, 3 * sizeof(float));
    std::memset(lookAt, 0, 3 * sizeof(float));
    *fov = 0;
    Vec3 e, l;
    CurrentView(Cam(), &e, &l, fov);
    Write(e, eye);
    Write(l, lookAt);
}

Vec3 GmCamGetLookVector(bool allowReverse) {
    GmCamManager& m = Cam();
    const void* reverse = m.reverseView;
    if (!allowReverse)
        m.reverseView = nullptr;
    // The reverse view is lifted only for this reading and put back after it, so the frame on
    // screen does not change.
    Vec3 e, l;
    float fov;
    CurrentView(m, &e, &l, &fov);
    m.reverseView = reverse;
    return Minus(l, e);
}

Vec3 GmCamGetViewDirection() {
    float e[3], l[3], fov;
    GmCamGetView(e, l, &fov);
    return {l[0] - e[0], l[1] - e[1], l[2] - e[2]};
}

void GmCamDefaultView(const float ground[2], float heading, float eye[3], float lookAt[3]) {
    const Vec3 at = {ground[0], ground[1], g_n->groundAltitude(ground[0], ground[1]) - 80};
    const float c = std::cos(0.224f), s = std::sin(0.224f);
    // The eye sits 400 from a point 80 above the ground, lifted by 0.224 radians. For heading 0
    // that is about 390 back along x and 89 higher than the look-at point.
    const Vec3 e = Minus(at, Times(Vec3{c * std::cos(heading), c * std::sin(heading), s}, 400));
    Write(at, lookAt);
    Write(e, eye);
}

void GmCamPlaceAtStart(const float start[3], const float direction[3]) {
    // Must come first, because it also clears the rig and the last good view that are filled
    // below.
    GmCamResetAll();
    float eye[3], at[3];
    const float heading = (direction[0] == 0 && direction[1] == 0) ? 0.0f : std::atan2(direction[1], direction[0]);
    GmCamDefaultView(start, heading, eye, at);
    // The rig starts from the default view: its first solve snaps there.
    GmCamManager& m = Cam();
    m.rig.CinematicStep(0, V3(eye), V3(at), CAM_RIG_DEFAULT_FOV, false);
    m.lastEye = V3(eye);
    m.lastLookAt = V3(at);
}

void GmCamSetRequest(u32 slot, i32 value) {
    ASSERT_MSG(slot < CAM_REQ_COUNT, "camera request slot out of range");
    GmCamManager& m = Cam();
    m.slots[slot] = value;
    const u32 mode = GmCamChooseMode(m.slots);
    // The mode object is replaced only if the choice changes. Asking for CAM_REQ_BEHIND while
    // CAM_REQ_FREE is set just fills the slot.
    if (mode != m.modeNumber) {
        m.modeNumber = mode;
        Rebuild(m);
    }
}

i32 GmCamGetRequest(u32 slot) {
    ASSERT_MSG(slot < CAM_REQ_COUNT, "camera request slot out of range");
    return Cam().slots[slot];
}

void GmCamResetAll() {
    GmCamManager& m = Cam();
    std::memset(m.slots, 0, sizeof m.slots);
    Reset(m);
}

void GmCamSetFocusAgent(AgentId agent) {
    GmCamManager& m = Cam();
    // Agent and marker exclude each other; setting either clears the other and rebuilds the mode,
    // even for the same agent.
    m.focusMarker = 0;
    m.focusAgent = agent;
    Rebuild(m);
}

void GmCamSetFocusMarker(u32 marker) {
    GmCamManager& m = Cam();
    m.focusAgent = 0;
    m.focusMarker = marker;
    Rebuild(m);
}

void GmCamAgentRemoved(AgentId agent) {
    GmCamManager& m = Cam();
    if (!agent || agent != m.focusAgent)
        return;
    m.focusAgent = 0;
    // A cinematic does not use the focus agent and plays on; other modes are rebuilt without it.
    if (m.modeNumber != CAM_MODE_CINEMATIC)
        Rebuild(m);
}

void GmCamMouseLook(u32 buttons, float dx, float dy) {
    GmCamManager& m = Cam();
    m.lookButtons = buttons;
    if (m.mode) {
        // The flip happens before the mode sees the movement, so it reverses zooming by drag as
        // well as pitch.
        if (m.rig.Flags() & CAM_RIG_INVERT_Y)
            dy = -dy;
        m.mode->OnMouseLook(m.rig, buttons, {dx, dy});
    }
    m.rig.SetTimer(CAM_TIMER_MOUSE_LOOK, 0);
}

void GmCamWheel(i32 notches) {
    GmCamManager& m = Cam();
    if (m.mode)
        m.mode->OnWheel(m.rig, notches);
    // The wheel shares the mouse look timer, so a zoom also delays automatic steering.
    m.rig.SetTimer(CAM_TIMER_MOUSE_LOOK, 0);
}

bool GmCamIsFreeLook() {
    // Reports the buttons of the last mouse look call, not their state at this moment.
    return (Cam().lookButtons & 0x4) != 0;
}

bool GmCamIsCompanionSkill(u32 skill) {
    const u32 map = g_n->mapId();
    // Skills count only on maps 686 to 688; elsewhere the same numbers have no effect on the
    // camera.
    if (map < 686 || map > 688)
        return false;
    return (skill >= 2310 && skill <= 2327) || (skill >= 2401 && skill <= 2408) || skill == 2410;
}

void GmCamEffectAdded(const GmCamEffect& effect) {
    // The request goes first: a mode rebuilt by it does not yet find this effect in the held list,
    // so it hears of the effect just once, below.
    if (GmCamIsCompanionSkill(effect.skill))
        GmCamSetRequest(CAM_REQ_COMPANION, 1);
    GmCamManager& m = Cam();
    HeldEffect* node = new HeldEffect{effect.instance, effect.skill, effect.value, effect.instance, {}};
    u32 hash = 0;
    // Removal must hash the same four bytes of the instance to find the entry.
    HashBytes(&hash, &effect.instance, 4);
    m.held.Add(node, hash);
    if (m.mode)
        m.mode->OnEffectAdded(effect.skill);
}

void GmCamEffectRemoved(u32 instance) {
    GmCamManager& m = Cam();
    u32 hash = 0;
    HashBytes(&hash, &instance, 4);
    HeldEffect* node = m.held.Find(hash, [&](const HeldEffect* e) { return e->instance == instance; });
    // An instance that was never added is ignored.
    if (!node)
        return;
    // Copied because the entry is gone by the time the companion request is checked.
    const u32 skill = node->skill;
    if (m.mode)
        m.mode->OnEffectRemoved(skill);
    m.held.Remove(node);
    delete node;
    // After the removal, so a mode rebuilt here does not get the ended effect replayed.
    if (GmCamIsCompanionSkill(skill))
        GmCamSetRequest(CAM_REQ_COMPANION, 0);
}

void GmCamShake(float amplitude, float seconds) {
    GmCamManager& m = Cam();
    // A new shake replaces the amplitude and time of the current one; they do not add up.
    m.shakeAmplitude = amplitude;
    m.shakeTime = seconds;
}

void GmCamShakeSmooth(float amplitude, float period, float seconds) {
    GmCamManager& m = Cam();
    // The amplitude goes into the noise, not into shakeAmplitude. With a period of 0 CurrentView
    // would take the random branch, whose amplitude is 0, and nothing would move.
    m.noise.Setup(amplitude, period);
    m.shakeAmplitude = 0;
    m.smoothPeriod = period;
    m.shakeTime = seconds;
}

void GmCamSetLookOnly(bool on) {
    CCamRig& rig = Cam().rig;
    rig.SetFlags(on ? rig.Flags() | CAM_RIG_LOOK_ONLY : rig.Flags() & ~u32(CAM_RIG_LOOK_ONLY));
}

bool GmCamIsLookOnly() {
    return (Cam().rig.Flags() & CAM_RIG_LOOK_ONLY) != 0;
}

void GmCamSetInvertY(bool on) {
    CCamRig& rig = Cam().rig;
    rig.SetFlags(on ? rig.Flags() | CAM_RIG_INVERT_Y : rig.Flags() & ~u32(CAM_RIG_INVERT_Y));
}

void GmCamSetReverseView(const void* owner) {
    GmCamManager& m = Cam();
    // An owner is refused while the free camera is requested; null is always accepted, so the
    // reverse view can be ended at any time.
    if (owner && m.slots[CAM_REQ_FREE])
        return;
    m.reverseView = owner;
}

void GmCamNoteKeyTurn() {
    // Makes the key turn the latest input, which LastWasKeyTurn looks for.
    Cam().rig.SetTimer(CAM_TIMER_KEY_TURN, 0);
}

void GmCamNoteClickMove() {
    // Ends the key turn's hold on the view and restarts the 60 second wait of AutoZoomIn.
    Cam().rig.SetTimer(CAM_TIMER_CLICK_MOVE, 0);
}

void GmCamNoteInteract() {
    Cam().rig.SetTimer(CAM_TIMER_INTERACT, 0);
}

namespace {
const u32 kFreeKeys[] = {87, 65, 83, 68, 81, 69, 50, 90, 27, 26, 0, 7, 8};

// Pressing a key sets its bit and clears that of the opposite key, so opposing directions are
// never on together.
struct FreeKey {
    u32 code, set, clear;
};
// Code 87 followed by 83 turns freeKeys from 0x01 into 0x02. Letting go of 87 then clears only
// 0x01, and the movement from 83 goes on.
const FreeKey kFreeKeyBits[] = {{87, 0x01, 0x02},   {83, 0x02, 0x01},   {65, 0x04, 0x08},  {68, 0x08, 0x04},
                                {27, 0x10, 0x20},   {26, 0x20, 0x10},   {81, 0x80, 0x100}, {69, 0x100, 0x80},
                                {50, 0x200, 0x400}, {90, 0x400, 0x200}, {0, 0x40, 0}};
}  // namespace

void GmCamRegisterFreeKeys(FrHandle frame) {
    for (u32 code : kFreeKeys)
        g_n->addHotkey(frame, code, 4);
}

void GmCamFreeKeyDown(u32 code, bool* handled) {
    GmCamManager& m = Cam();
    for (const FreeKey& k : kFreeKeyBits) {
        if (k.code == code) {
            m.freeKeys = (m.freeKeys | k.set) & ~k.clear;
            // Code 0 sets its bit but is not reported as handled, so it can still serve elsewhere.
            if (code != 0 && handled)
                *handled = true;
            return;
        }
    }
    // The two factors undo each other: one press of 7 and one of 8 bring the scale back to about
    // where it was.
    if (code == 7)
        g_freeSpeedScale *= 0.75f;
    else if (code == 8)
        g_freeSpeedScale *= 1.3333334f;
    else
        return;
    if (handled)
        *handled = true;
}

void GmCamFreeKeyUp(u32 code, bool* handled) {
    GmCamManager& m = Cam();
    for (const FreeKey& k : kFreeKeyBits) {
        if (k.code == code) {
            m.freeKeys &= ~k.set;
            if (code != 0 && handled)
                *handled = true;
            return;
        }
    }
    // The speed keys act on the press; their release is only taken as handled.
    if ((code == 7 || code == 8) && handled)
        *handled = true;
}

void GmCamPrintView() {
    GmCamManager& m = Cam();
    const Vec3 l = m.rig.LookAt(), e = m.rig.Eye();
    const Vec3 v = Minus(l, e);
    const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Subtracting pi gives the heading from the look-at point back to the eye, in degrees from 0
    // to 360. A view along +x gives -180, which becomes 180.
    float yaw = (std::atan2(l.y - e.y, l.x - e.x) - kPi) * 57.295776f;
    if (yaw < 0)
        yaw += 360;
    const float pitch = std::asin((l.z - e.z) / d) * 57.295776f;
    const float fov = m.rig.Fov() * 57.295776f;
    char text[256];
    std::snprintf(text, sizeof text,
                  "TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, %.0f)    "
                  "ViewDistance: (%.0f)    Fov: (%.0f)",
                  double(l.x), double(l.y), double(l.z), double(e.x), double(e.y), double(e.z), double(yaw),
                  double(pitch), double(d), double(fov));
    char16_t wide[256];
    u32 i = 0;
    // Stops at 255 to keep room for the terminator. Widening byte by byte is enough because the
    // format yields plain ASCII.
    for (; text[i] && i < 255; ++i)
        wide[i] = char16_t(u8(text[i]));
    wide[i] = 0;
    g_n->postText(10, TextEncodeIdArgs(8, {TextArgStr(TEXT_ARG_STR_FIRST, wide)}));
}

GmCamState GmCamGetState() {
    GmCamManager& m = Cam();
    // The number of held effects is found by walking the table.
    u32 held = 0;
    for (const HeldEffect* e : m.held)
        (void)e, ++held;
    return {m.focusAgent,      m.focusMarker,  m.modeNumber, m.mode != nullptr, m.fadedAgent,
            m.fadeAlpha,       m.lastEye,      m.lastLookAt, m.shakeTime,       m.shakeAmplitude,
            m.smoothPeriod,    m.freeKeys,     m.gateOn != 0, m.gateCounter,     held,
            g_freeSpeedScale, m.reverseView != nullptr};
}

CCamRig& GmCamRig() {
    // Direct access past the modes: limits set here last only until the current mode sets its own
    // in the next update.
    return Cam().rig;
}
