/*
 * Draws the agents around the compass centre as dots in one dynamic mesh, and places two sprites
 * on the disc, a ring and a quest pin. Update rebuilds the dots first, which also decides whether
 * the ring shows, and then moves the pin. The constructor and Event change the objective through
 * Set and Clear. Set can also create a child frame run by CompassQuestEffectProc, which owns a
 * Burst, steps it on update messages and destroys its own frame when the time is up. The layer
 * therefore looks that child up by id whenever it needs it and stores no handle.
 */
#include "Ui/Game/Compass/CompassTarget.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliQuest.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "Ui/Game/Compass/CompassGfx.h"

namespace {

// Both coordinates infinite means there is no objective; a single finite one is enough to count as
// a position.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Compared with squared distances in disc units, where the disc spans -0.5 to 0.5 on each axis.
constexpr float kRange2 = COMPASS_RADIUS * COMPASS_RADIUS;  // 0.1650390625
// Half the side of a dot as a fraction of the disc's smaller side: a disc of 256 gives 6, so a dot
// 12 wide.
constexpr float kDot = 0.0234375f;
// A sixteenth of a full turn, so the phase comes round once in 16 seconds.
constexpr float kSpin = 0.3926991f;  // radians a second
constexpr float kTwoPi = 6.2831853f;
constexpr u32 kDotFormat = 265;
constexpr u32 kBurstFormat = 0x101;  // {x, y, z, u, v}: the two parts turned here, not by the device
constexpr float kBurstSize = 65;
constexpr u32 COMPASS_MSG_BURST_INSPECT = FR_MSG_CLASS_FIRST;  // a test's look at the object

// Filter mask and style of the dot groups, in drawing order: style 1 halves
// the colour, style 2 takes the texture's right half.
constexpr struct {
    u32 mask, style;
} kGroups[7] = {{0xFC0008, 1}, {0x140900, 1}, {0x40001, 1}, {0x1F8D0, 2},
                {0x1F808, 0},  {0x5F900, 0},  {0x801, 0}};

// Looks the neighbours up at each call and dereferences the result, so they must be in use before
// a Target is made.
const CompassNeighbours& N() {
    return *CompassNeighboursInUse();
}

void SetColour(HGrModel model, u32 argb) {
    if (!model)
        return;
    // Lowest byte first: the ring's 0xFFFFFF00 becomes 00 FF FF FF, which is no blue, with green,
    // red and alpha full.
    const u8 bgra[4] = {u8(argb), u8(argb >> 8), u8(argb >> 16), u8(argb >> 24)};
    FrGr().modelSetColor(model, bgra);
}

// The burst: two quads of one model turning apart while the scale springs
// up and, after half a second, back down.
struct Burst {
    FrHandle frame = 0;
    float base = 65;
    HGrDynaset geometry = nullptr;
    HGrModel model = nullptr;
    CompassSpring scale{{0.0001f, 0}, {0, 0}};
    float t = 0, opacity = 0;
    u32 colour = 0;
    // Vertex positions of the last step, kept so that CompassBurstInspect need not read the vertex
    // buffer.
    float corners[2][4][2] = {};

    // Each stage needs the one before: no material means no geometry, and no geometry means no
    // model. Step copes with the nulls and still counts time, so the frame ends on schedule even
    // when nothing can be drawn.
    explicit Burst(FrHandle f, float size) : frame(f), base(size) {
        const FrGraphicsOps& gr = FrGr();
        HGrMaterial material = CompassMaterial(COMPASS_BURST_ART, 0, 4, 410, 0);
        geometry = material ? gr.dynasetCreate(kBurstFormat) : nullptr;
        if (geometry) {
            // Two triangles for each quad; the second quad repeats the pattern of the first with 4
            // added.
            static const u16 kIndices[12] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7};
            if (gr.dynasetSetIndices)
                gr.dynasetSetIndices(geometry, 12, kIndices);
            model = gr.modelCreate(1, &geometry, &material);
            if (model)
                gr.modelSetLayer(model, 6);
        }
        HandleCloseSafe(material);
    }
    ~Burst() {
        HandleCloseSafe(model);
        HandleCloseSafe(geometry);
    }

    // Whether the burst has run its course.
    bool Step(float dt) {
        t += dt;
        // Held at 1 so that a last step running past the second leaves angles and opacity at their
        // end values.
        const float b = std::fmin(t, 1.0f);
        CompassSpringStep(&scale, {t < 0.5f ? 1.0f : 0.0001f, 0}, 0.5f, dt);
        // Ramps up over the first tenth and down over the last: b = 0.05 gives 0.5, the middle
        // gives 1 and b = 0.95 gives 0.5 again. The clamp below absorbs rounding at the ends.
        opacity = b < 0.1f ? 10 * b : b <= 0.9f ? 1 : 1 - 10 * (b - 0.9f);
        opacity = std::fmin(std::fmax(opacity, 0.0f), 1.0f);
        // Full opacity still leaves the burst slightly transparent: 0.85 * 255 is 216.75, floored
        // to 216.
        colour = u32(std::floor(opacity * 0.85f * 255)) << 24 | 0xFF8019u;
        FrPoint pos{};
        FrSize size{65, 65};
        FrFrameGetGeometry(frame, &pos, &size, nullptr, nullptr);
        const float cx = size.width / 2, cy = size.height / 2;
        // Over the whole second the first quad turns by -162 degrees and the second by 270.
        const float angle[2] = {-2.8274336f * b, 4.712389f * b};
        // These are half sides: with base 65 and scale 1 the quads reach 65 and 107.25 from the
        // centre, well outside a frame of 65 by 65.
        const float half[2] = {base * scale.value.x, base * scale.value.x * 1.65f};
        float v[40];
        for (int part = 0; part < 2; ++part) {
            // Turned about (0, 0, -1) as the quest pin is (CompassSprite::Place).
            const float c = std::cos(angle[part]), s = std::sin(angle[part]);
            const float corner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
            for (int i = 0; i < 4; ++i) {
                const float a = corner[i][0], e = corner[i][1];
                float* q = &v[(part * 4 + i) * 5];
                q[0] = corners[part][i][0] = cx + half[part] * (a * c - e * s);
                q[1] = corners[part][i][1] = cy + half[part] * (a * s + e * c);
                q[2] = 0;
                q[3] = (a + 1) / 2;
                // Runs against y: e = -1 gets 1 and e = 1 gets 0.
                q[4] = (1 - e) / 2;
            }
        }
        if (geometry)
            if (void* out = FrGr().dynasetLockVertices(geometry, 8)) {
                std::memcpy(out, v, sizeof v);
                // Half the diagonal of the larger quad, so the bounds hold both quads at whatever
                // angle they have reached.
                const float r = half[1] * 1.4142136f;
                const float low[3] = {cx - r, cy - r, 0}, high[3] = {cx + r, cy + r, 0};
                FrGr().dynasetUnlockVertices(geometry, low, high);
            }
        SetColour(model, colour);
        return t > 1;
    }
};

// Null when the message has no instance slot and also when the slot is empty.
Burst* BurstOf(const FrMessage* msg) {
    return msg->instance ? static_cast<Burst*>(*msg->instance) : nullptr;
}

class Target final : public CompassQuestTarget {
public:
    // The sprites are built before the active quest is asked for, because Set and Clear both reach
    // through m_quest.
    Target(FrHandle frame, const CompassRect& disc) : m_frame(frame) {
        SetRect(disc);
        const FrGraphicsOps& gr = FrGr();
        m_dots = gr.dynasetCreate(kDotFormat);
        if (HGrMaterial material = CompassMaterial(COMPASS_DOT_ART, 32, 7, 482, 10)) {
            if (m_dots)
                m_dotModel = gr.modelCreate(1, &m_dots, &material);
            HandleClose(material);
        }
        if (m_dotModel)
            gr.modelSetLayer(m_dotModel, 6);
        HGrMaterial ring = CompassMaterial(COMPASS_TARGET_RING_ART, 32, 4, 2458, 11);
        m_ring = std::make_unique<CompassSprite>(ring, CompassRect{0, 0, 1, 1});
        HandleCloseSafe(ring);
        SetColour(m_ring->Model(), 0xFFFFFF00u);
        HGrMaterial quest = CompassMaterial(COMPASS_QUEST_ART, 16, 7, 2458, 11);
        m_quest = std::make_unique<CompassSprite>(quest, CompassRect{0, 0, 1, 1});
        HandleCloseSafe(quest);
        Show(m_ring->Model(), false);
        u32 id = 0;
        ChCliMarkerPos at{kInf, kInf, 0, 0};
        // A quest that is already active gets its pin without burst or sound, hence the false.
        if (N().activeQuest(&id, &at) && (at.x != kInf || at.y != kInf))
            Set(id, at.x, at.y, false);
        else
            Clear();
    }
    // The burst hangs on the compass frame and not on this object, so it has to be ended here by
    // hand.
    ~Target() override {
        DestroyBurst();
        HandleCloseSafe(m_dotModel);
        HandleCloseSafe(m_dots);
    }

    void SetRect(const CompassRect& d) override {
        m_disc = d;
        m_size = std::fmin(d.x1 - d.x0, d.y1 - d.y0);
    }

    // Bit n of dirty stands for layer n: 0x10 adds the dots and then the ring to layer 4, 0x100
    // adds the pin to layer 8. Hidden models are added too, since Show controls visibility
    // separately.
    void Paint(FrHandle frame, u32 dirty) override {
        if (dirty & (1u << 4)) {
            if (m_dotModel)
                FrFrameAddModels(frame, 1, &m_dotModel, 4);
            if (HGrModel ring = m_ring->Model())
                FrFrameAddModels(frame, 1, &ring, 4);
        }
        if (dirty & (1u << 8))
            if (HGrModel quest = m_quest->Model())
                FrFrameAddModels(frame, 1, &quest, 8);
    }

    // The ring is hidden first and comes back only if Dots meets the target within range. m_centre
    // must be stored before Dots and Quest, which both read it. While observing, the focus agent
    // takes the target's place.
    void Update(CompassVec centre, CompassVec heading, float dt) override {
        const AgentId target = N().observing() ? N().focusAgent() : N().target();
        m_centre = centre;
        m_view.ring = false;
        Show(m_ring->Model(), false);
        Dots(target, heading);
        Quest(heading, dt);
    }

    // The payload's type depends on the code: a removal points at a bare quest id, while the four
    // codes that share a branch point at a QuestEvent.
    void Event(u32 code, FrParam payload) override {
        switch (code) {
        case QUEST_EVENT_ACTIVE_NONE:
            Clear();
            return;
        case QUEST_EVENT_REMOVED:
            if (payload && *reinterpret_cast<const u32*>(payload) == m_id)
                Clear();
            return;
        case QUEST_EVENT_ADDED:
        case QUEST_EVENT_MOVED:
        case QUEST_EVENT_ACTIVE:
        case QUEST_EVENT_MARKED: {
            if (!payload)
                return;
            const auto* e = reinterpret_cast<const QuestEvent*>(payload);
            u32 active = 0;
            ChCliMarkerPos at{};
            // Another quest's objective is not the compass's.
            if (N().activeQuest(&active, &at) && active != e->quest)
                return;
            // Each of the four codes restarts the burst and the sound when it carries a position,
            // a mere move included.
            if (e->marker.x != kInf || e->marker.y != kInf)
                Set(e->quest, e->marker.x, e->marker.y, true);
            else
                Clear();
            return;
        }
        default:
            return;
        }
    }

    CompassTargetView Inspect() const { return m_view; }

private:
    static void Show(HGrModel model, bool shown) {
        if (model)
            FrGr().modelSetVisible(model, shown ? 1 : 0);
    }

    void Set(u32 id, float x, float y, bool burst) {
        m_id = id;
        m_objective = {x, y};
        Show(m_quest->Model(), true);
        m_view.quest = true;
        m_view.questId = id;
        if (burst) {
            // The child's id is fixed, so an earlier burst has to go before a new one is created
            // under it.
            DestroyBurst();
            // Passed by address, so it must stay alive during FrFrameCreate; the attach handler
            // copies the value into the Burst.
            const float size = kBurstSize;
            const FrHandle b =
                FrFrameCreate(m_frame, 0, COMPASS_BURST_ID, CompassQuestEffectProc, FrParam(&size), nullptr);
            if (b && FrFrameIsValid(b)) {
                FrFrameSetLayer(b, 1);
                FrFrameSetSize(b, {kBurstSize, kBurstSize});
            }
            N().uiSound(COMPASS_QUEST_SOUND);
        }
    }

    // m_id keeps its value, so a later removal of the same quest merely clears again.
    void Clear() {
        m_objective = {kInf, kInf};
        Show(m_quest->Model(), false);
        m_view.quest = false;
        DestroyBurst();
    }

    void DestroyBurst() {
        if (m_frame && FrFrameIsValid(m_frame))
            if (const FrHandle b = FrFrameGetChild(m_frame, COMPASS_BURST_ID))
                FrFrameDestroy(b);
    }

    // Rebuilds the whole mesh from the group lists. An agent listed by two masks gets two dots,
    // and the ring then follows the later one.
    void Dots(AgentId target, CompassVec heading) {
        const float w = m_disc.x1 - m_disc.x0, h = m_disc.y1 - m_disc.y0, m = kDot * m_size;
        std::vector<CompassLineVertex> v;
        std::vector<u16> indices;
        std::vector<AgentId> agents;
        m_view.dots.clear();
        m_view.vertices.clear();
        m_view.colours.clear();
        m_view.u0.clear();
        for (const auto& group : kGroups) {
            N().listAgents(group.mask, &agents);
            const float e = group.style == 2 ? 0.5f : 0;
            for (AgentId agent : agents) {
                float at[2];
                N().agentPosition2d(agent, at);
                // The range test below is a negated <=, so a position that is not a number is left
                // out too. The cap of 65536 vertices, or 16384 dots, keeps the indices within 16
                // bits.
                const CompassVec uv = CompassWorldToDisc(m_centre, heading, {at[0], at[1]});
                // Beyond the edge a dot is left out, never moved onto it.
                if (!(uv.x * uv.x + uv.y * uv.y <= kRange2) || v.size() + 4 > 65536)
                    continue;
                const float x = w * (uv.x + 0.5f), y = m_disc.y0 + h * (uv.y + 0.5f);
                u32 colour = N().nameColour(agent);
                // The mask drops the bit that the shift carries into the next channel: 0xFFFF8040
                // becomes 0xFF7F4020, with alpha untouched.
                if (group.style == 1)
                    colour = (colour & 0xFF000000u) | ((colour >> 1) & 0x7F7F7Fu);
                const u16 n = u16(v.size());
                v.push_back({x - m, y + m, 0, colour, e, 0});
                v.push_back({x + m, y + m, 0, colour, e + 0.5f, 0});
                v.push_back({x - m, y - m, 0, colour, e, 0.484375f});
                v.push_back({x + m, y - m, 0, colour, e + 0.5f, 0.484375f});
                indices.insert(indices.end(), {n, u16(n + 1), u16(n + 2), u16(n + 2), u16(n + 1), u16(n + 3)});
                m_view.dots.push_back(agent);
                m_view.colours.push_back(colour);
                m_view.u0.push_back(e);
                // A target of 0 means none and must not match an agent.
                if (agent == target && target) {
                    m_ring->Place(x, y, 3 * m);
                    // Hands the dot's own u offset to the ring's texture rows, so the ring follows
                    // the half that the style chose.
                    CompassSetTextureRows(m_ring->Model(), 0, {{{0.5f, 0, 0, e}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}}});
                    Show(m_ring->Model(), true);
                    m_view.ring = true;
                    m_view.ringAt = {x, y};
                }
            }
        }
        // Filled in before the buffer test, so the view is complete even if no vertex buffer could
        // be made.
        m_view.vertices = v;
        if (!m_dots)
            return;
        const FrGraphicsOps& gr = FrGr();
        // Runs with a count of zero when there are no dots, so that the last update's vertices are
        // not simply left in place.
        void* out = gr.dynasetLockVertices(m_dots, u32(v.size()));
        if (out && !v.empty())
            std::memcpy(out, v.data(), v.size() * sizeof(CompassLineVertex));
        const float none[3] = {0, 0, 0}, all[3] = {256, 256, 256};
        gr.dynasetUnlockVertices(m_dots, none, v.empty() ? none : all);
        if (gr.dynasetSetIndices)
            gr.dynasetSetIndices(m_dots, u32(indices.size()), indices.data());
    }

    void Quest(CompassVec heading, float dt) {
        if (m_objective.x == kInf && m_objective.y == kInf)
            return;
        // Runs backwards and wraps into 0 to two pi; one addition is enough while dt stays below
        // 16 seconds. The sines below use whole multiples of the phase, so the wrap causes no jump
        // in the pulse.
        m_phase -= dt * kSpin;
        if (m_phase < 0)
            m_phase += kTwoPi;
        const CompassVec uv0 = CompassWorldToDisc(m_centre, heading, m_objective);
        float u = uv0.x, v = uv0.y;
        float angle = std::atan2(v, u);
        const float g = u * u + v * v;
        float pulse = 1;
        u32 alpha = 255;
        const bool beyond = g > kRange2;
        if (beyond) {
            CompassSetTextureRows(m_quest->Model(), 0, {{{0.5f, 0, 0, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}}});
            // Pulls the point back along its own direction onto the edge: (0.6, 0.8) has length 1
            // and becomes 0.6 and 0.8 times the radius. The angle was taken before and stays
            // right, as scaling keeps the direction.
            const float k = COMPASS_RADIUS / std::sqrt(g);
            u *= k;
            v *= k;
            pulse = 1.5f + 0.1f * std::sin(12 * m_phase);
        } else {
            CompassSetTextureRows(m_quest->Model(), 0, {{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}});
            // The pin fades in toward the centre, where the agent stands.
            const float r = std::sqrt(g);
            // The ramp meets 255 at the threshold: r = 0.05 gives 125, and the centre gives 0.
            alpha = r < 0.1015625f ? u32(std::floor(r * 2510.7693f)) : 255;
            angle += m_phase;
            pulse = 1 + 0.2f * std::sin(8 * m_phase);
        }
        SetColour(m_quest->Model(), (alpha << 24) | 0xFFFFFFu);
        const CompassVec at{(u + 0.5f) * m_size, m_disc.y0 + (v + 0.5f) * m_size};
        // On a disc of 256 the base size is 16: the pin pulses between 12.8 and 19.2, the arrow
        // between 22.4 and 25.6.
        m_quest->Place(at.x, at.y, m_size * pulse / 16, angle);
        // Keeps a running burst centred on the pin while the view moves or turns.
        if (m_frame && FrFrameIsValid(m_frame))
            if (const FrHandle b = FrFrameGetChild(m_frame, COMPASS_BURST_ID))
                FrFrameSetPos(b, {at.x - kBurstSize / 2, at.y - kBurstSize / 2});
        m_view.arrow = beyond;
        m_view.questAt = at;
        m_view.questAngle = angle;
        m_view.questSize = m_size * pulse / 16;
        m_view.questAlpha = alpha;
    }

    FrHandle m_frame;
    CompassRect m_disc{0, 0, 0, 0};
    float m_size = 0;
    CompassVec m_centre{0, 0};
    HGrDynaset m_dots = nullptr;
    HGrModel m_dotModel = nullptr;
    std::unique_ptr<CompassSprite> m_ring, m_quest;
    u32 m_id = 0xFFFFFFFFu;
    CompassVec m_objective{kInf, kInf};
    float m_phase = 0;
    CompassTargetView m_view{};
};

}  // namespace

// The caller owns the object returned.
CompassQuestTarget* CompassTargetCreate(FrHandle frame, const CompassRect& disc) {
    return new Target(frame, disc);
}

// The cast is unchecked, so the layer must come from CompassTargetCreate. The result is a copy,
// vectors included.
CompassTargetView CompassTargetInspect(CompassQuestTarget* layer) {
    return static_cast<Target*>(layer)->Inspect();
}

u32 CompassQuestEffectProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "compass burst: attached twice");
        // Two steps of indirection: wparam points at the creation parameter, which in turn points
        // at the float. If either is null the default size is used.
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        const float size = param ? *reinterpret_cast<const float*>(param) : kBurstSize;
        *msg->instance = new Burst(msg->frame, size);
        FrFrameSubscribe(msg->frame, FR_MSG_UPDATE);
        FrFrameSetMouseMask(msg->frame, 0, 0xFFFFFFFFu);
        return 0;
    }
    case FR_MSG_DETACH: {
        // The slot is emptied before the delete, so BurstOf cannot return an object that is being
        // destroyed.
        Burst* b = BurstOf(msg);
        *msg->instance = nullptr;
        delete b;
        return 0;
    }
    case FR_MSG_PAINT_REQUEST: {
        const Burst* b = BurstOf(msg);
        const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (b && b->model && paint && (paint->dirty & (1u << 4))) {
            HGrModel model = b->model;
            FrFrameAddModels(msg->frame, 1, &model, 4);
        }
        return 0;
    }
    case COMPASS_MSG_BURST_INSPECT:
        if (lparam)
            *reinterpret_cast<Burst**>(lparam) = BurstOf(msg);
        return 0;
    case FR_MSG_UPDATE:
        // Destroying the frame leads to the detach branch, which deletes b, so b must not be
        // touched afterwards. Without a wparam the step is 0 seconds.
        if (Burst* b = BurstOf(msg); b && b->Step(wparam ? *reinterpret_cast<const float*>(wparam) : 0))
            FrFrameDestroy(msg->frame);
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

bool CompassBurstInspect(FrHandle burst, CompassBurstView* out) {
    // The procedure is checked because the message number comes from the per-class range and could
    // mean something else to another kind of frame.
    if (!burst || !FrFrameIsValid(burst) || !FrFrameHasProc(burst, CompassQuestEffectProc))
        return false;
    Burst* b = nullptr;
    FrFrameSend(burst, COMPASS_MSG_BURST_INSPECT, 0, FrParam(&b));
    if (!b)
        return false;
    out->t = b->t;
    out->scale = b->scale.value.x;
    out->opacity = b->opacity;
    out->colour = b->colour;
    std::memcpy(out->corners, b->corners, sizeof out->corners);
    return true;
}
