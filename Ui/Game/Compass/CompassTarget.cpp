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

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kRange2 = COMPASS_RADIUS * COMPASS_RADIUS;  // 0.1650390625
constexpr float kDot = 0.0234375f;
constexpr float kSpin = 0.3926991f;  // radians a second
constexpr float kTwoPi = 6.2831853f;
constexpr u32 kDotFormat = 265;

// Filter mask and style of the dot groups, in drawing order: style 1 halves
// the colour, style 2 takes the texture's right half.
constexpr struct {
    u32 mask, style;
} kGroups[7] = {{0xFC0008, 1}, {0x140900, 1}, {0x40001, 1}, {0x1F8D0, 2},
                {0x1F808, 0},  {0x5F900, 0},  {0x801, 0}};

const CompassNeighbours& N() {
    return *CompassNeighboursInUse();
}

void SetColour(HGrModel model, u32 argb) {
    if (!model)
        return;
    const u8 bgra[4] = {u8(argb), u8(argb >> 8), u8(argb >> 16), u8(argb >> 24)};
    FrGr().modelSetColor(model, bgra);
}

class Target final : public CompassQuestTarget {
public:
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
        if (N().activeQuest(&id, &at) && (at.x != kInf || at.y != kInf))
            Set(id, at.x, at.y, false);
        else
            Clear();
    }
    ~Target() override {
        HandleCloseSafe(m_dotModel);
        HandleCloseSafe(m_dots);
    }

    void SetRect(const CompassRect& d) override {
        m_disc = d;
        m_size = std::fmin(d.x1 - d.x0, d.y1 - d.y0);
    }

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

    void Update(CompassVec centre, CompassVec heading, float dt) override {
        const AgentId target = N().observing() ? N().focusAgent() : N().target();
        m_centre = centre;
        m_view.ring = false;
        Show(m_ring->Model(), false);
        Dots(target, heading);
        Quest(heading, dt);
    }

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
        if (burst)
            N().uiSound(COMPASS_QUEST_SOUND);
    }

    void Clear() {
        m_objective = {kInf, kInf};
        Show(m_quest->Model(), false);
        m_view.quest = false;
    }

    void Dots(AgentId target, CompassVec heading) {
        const float w = m_disc.x1 - m_disc.x0, h = m_disc.y1 - m_disc.y0, m = kDot * m_size;
        std::vector<CompassLineVertex> v;
        std::vector<u16> indices;
        std::vector<AgentId> agents;
        m_view.dots.clear();
        m_view.colours.clear();
        m_view.u0.clear();
        for (const auto& group : kGroups) {
            N().listAgents(group.mask, &agents);
            const float e = group.style == 2 ? 0.5f : 0;
            for (AgentId agent : agents) {
                float at[2];
                N().agentPosition2d(agent, at);
                const CompassVec uv = CompassWorldToDisc(m_centre, heading, {at[0], at[1]});
                // Beyond the edge a dot is left out, never moved onto it.
                if (!(uv.x * uv.x + uv.y * uv.y <= kRange2) || v.size() + 4 > 65536)
                    continue;
                const float x = w * (uv.x + 0.5f), y = m_disc.y0 + h * (uv.y + 0.5f);
                u32 colour = N().nameColour(agent);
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
                if (agent == target && target) {
                    m_ring->Place(x, y, 3 * m);
                    CompassSetTextureRows(m_ring->Model(), 0, {{{0.5f, 0, 0, e}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}}});
                    Show(m_ring->Model(), true);
                    m_view.ring = true;
                    m_view.ringAt = {x, y};
                }
            }
        }
        if (!m_dots)
            return;
        const FrGraphicsOps& gr = FrGr();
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
            const float k = COMPASS_RADIUS / std::sqrt(g);
            u *= k;
            v *= k;
            pulse = 1.5f + 0.1f * std::sin(12 * m_phase);
        } else {
            CompassSetTextureRows(m_quest->Model(), 0, {{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}});
            // The pin fades in toward the centre, where the agent stands.
            const float r = std::sqrt(g);
            alpha = r < 0.1015625f ? u32(std::floor(r * 2510.7693f)) : 255;
            angle += m_phase;
            pulse = 1 + 0.2f * std::sin(8 * m_phase);
        }
        SetColour(m_quest->Model(), (alpha << 24) | 0xFFFFFFu);
        const CompassVec at{(u + 0.5f) * m_size, m_disc.y0 + (v + 0.5f) * m_size};
        m_quest->Place(at.x, at.y, m_size * pulse / 16, angle);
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

CompassQuestTarget* CompassTargetCreate(FrHandle frame, const CompassRect& disc) {
    return new Target(frame, disc);
}

CompassTargetView CompassTargetInspect(CompassQuestTarget* layer) {
    return static_cast<Target*>(layer)->Inspect();
}
