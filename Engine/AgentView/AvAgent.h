#pragma once
// The base of every view presenting one agent in the world: position and
// ground contact, facing and turning, the model's orientation, bounds,
// opacity with the distance fade, the view flag word with its label rule,
// and the over-head notifications.
#include "Base/rtl/List.h"
#include "Engine/AgentView/AvSeam.h"
#include "Engine/Services/Partition.h"
#include "Text/TextCoded.h"

namespace IAgentView {
struct CTrigger;
}

enum : u32 {  // AvAgent kinds; also the bits PassesFilter tests
    AV_KIND_CHAR = 219,
    AV_KIND_GADGET = 512,
    AV_KIND_ITEM = 1024,
};

enum : u32 {  // AvAgent::m_flags
    AV_FLAG_ALTITUDE_FAILED = 0x1,
    AV_FLAG_ANIMATED = 0x2,
    AV_FLAG_CINEMATIC_KEEP = 0x4,
    AV_FLAG_PICK_CANDIDATE = 0x8,
    AV_FLAG_HOVERED = 0x10,
    AV_FLAG_NEAR_FOCUS = 0x20,
    AV_FLAG_GROUND_ALIGN = 0x40,
    AV_FLAG_TARGETED = 0x80,
    AV_FLAG_SECONDARY = 0x100,
    AV_FLAG_SUSPENDED = 0x200,
    AV_FLAG_LABEL_FILTER1 = 0x400,
    AV_FLAG_LABEL_BLOCKED = 0x800,
    AV_FLAG_LABEL_FILTER2 = 0x1000,
    AV_FLAG_TURN_POSITIVE = 0x2000,
    AV_FLAG_TURN_NEGATIVE = 0x4000,
    AV_FLAG_ITEM_SHOWN = 0x8000,
    AV_FLAG_ITEM_HELD = 0x10000,
    AV_FLAG_GADGET_INERT = 0x20000,
};

// Game events the views post.
constexpr u32 AV_EVENT_OVERHEAD_TEXT = 0x1000000d;
constexpr u32 AV_EVENT_OVERHEAD_NUMBER = 0x1000000f;
constexpr u32 AV_EVENT_OVERHEAD_EVENT = 0x10000011;
constexpr u32 AV_EVENT_LABEL_SHOW = 0x10000019;
constexpr u32 AV_EVENT_LABEL_HIDE = 0x1000001a;
constexpr u32 AV_EVENT_LABEL_CHANGE = 0x1000001b;

struct AvHighlight {
    u32 colour;
    u32 ringStyle;
};

struct AvLabelRecord {
    const TextWord* text;  // null: no label
    u32 alwaysShow;
    u32 colour;
    u32 proximityColour;  // when shown only by proximity
    u32 extra;
};

struct AvLabelEvent {
    u32 agent;
    u32 show;
    u32 show2;
    const TextWord* text;
    i32 style;  // -4 hovered, -6 not, plus 1 when targeted
    u32 colour;
    u32 extra;
    u32 hovered;  // 0x100 or 0
    const TextWord* secondText;
    u32 secondColour;
    u32 secondExtra;
};

struct AvOverheadText {
    u32 agent;
    u32 style;
    const TextWord* text;
    u32 colour;
    u32 size;
    u32 extra;
};

// A number or a skill over the head; words without meaning are 0.
struct AvOverheadNumber {
    u32 agent;
    u32 c;
    const TextWord* name;
    u32 skill;
    u32 kind;
    u32 unused;
    u32 skill2;
    u32 mode;
    u32 b;
    u32 a;
    u32 last;
};

struct AvOverheadEvent {
    u32 agent;
    u32 a, b, c, d;
    u32 zero0, unused, zero1, zero2;
};

struct AvBound {
    float radius;
    float height;
};

class AvAgent {
public:
    AvAgent(AgentId agent, u32 kind);
    AvAgent(const AvAgent&) = delete;
    AvAgent& operator=(const AvAgent&) = delete;

    virtual void GetHighlight(u32 selected, AvHighlight* out);
    virtual void GetLabels(AvLabelRecord* first, AvLabelRecord* second);
    virtual ~AvAgent();
    virtual void Update(float seconds);
    virtual void OnRemove();
    // 1 on a hit nearer than *best, which it then replaces.
    virtual u32 HitTest(const float origin[3], const float direction[3], float* best);
    // Nonzero when it added models to the list.
    virtual u32 Animate(u32 culled, float time, TArray<HGrModel>* list) = 0;
    virtual u32 PassesFilter(u32 mask, u32* out);
    virtual void OnEvent(IAgentView::CTrigger* trigger);

    void SetFlag(u32 mask, u32 on);
    void OnFlagsChanged(u32 oldFlags, u32 newFlags, u32 force);
    u32 UpdateHeading(float seconds);
    u32 UpdatePosition(float normal[3]);
    float GroundAltitude(const AgentPos& position, float normal[3]);
    void ComputeOrientation(const float normal[3]);
    void SetModel(HModel model);
    void ReleaseModel();
    void SetScale(float scale, u32 apply);
    void SetGroundAlign(u32 on);
    void SetBaseOpacity(u32 value) { m_baseOpacity = u8(value); }
    void SetCinematicOpacity(u32 on);
    void UpdateFade();
    void GetAttachPoint(u32 key, AvPoint3* out);
    void GetVelocity(float out[3]);
    u32 IsNearRay(const float origin[3], const float direction[3], float maxT, float widen);
    u32 HitTestModel(HGrModel model, const float origin[3], const float direction[3],
                     float* distance);
    // Marks of the selection, with their highlight and ring.
    void SetHovered(u32 on);
    void SetTargeted(u32 on);
    void SetSecondaryTarget(u32 on);
    void CreateRing(u32 selected);
    void RemoveRing();

    void PostOverheadText(u32 style, const TextWord* text, const u32* colour, u32 size, u32 extra);
    void PostOverheadNumber(u32 a, u32 b, u32 c);
    void PostOverheadSkill(u32 skill, u32 a, u32 b, u32 c);
    void PostOverheadEvent(u32 a, u32 b, u32 c, u32 d);

    const AvBound& SelectionBound() const { return m_bounds[1]; }

    PartitionMember m_partition;
    ListLink m_kindLink;
    ListLink m_cycleLink;
    AgentId m_agent = 0;
    float m_groundAltitude = 0;
    AvBound m_bounds[3] = {};
    float m_heading = 0;
    float m_direction[2] = {1.0f, 0.0f};
    u32 m_flags = 0;
    u32 m_plane = 0;
    HModel m_model = nullptr;
    float m_groundNormal[3] = {0.0f, 0.0f, -1.0f};
    u8 m_opacity = 255;
    u8 m_baseOpacity = 255;
    AgentPos m_altitudeKey;
    float m_position[3] = {};
    u16 m_submittedCount = 0;
    u16 m_submittedFirst = 0;
    float m_scale = 1.0f;
    HandleRecord* m_ring = nullptr;
    u32 m_kind = 0;
    float m_velocity[3] = {};
    float m_forward[3] = {};
    float m_up[3] = {0.0f, 0.0f, -1.0f};

private:
    void PlaceModel(const float normal[3]);
    bool MayPostOverhead() const;
};

// Where the kind-list link, the cycling-list link and the partition record
// lie inside every view, for the lists and the partition that hold views.
i32 AvAgentKindLinkOffset();
i32 AvAgentCycleLinkOffset();
i32 AvAgentPartitionOffset();
