#pragma once
// Items over agents: small frames of the game view (name plates, party
// markers, speech bubbles, rising floats) placed every rendered frame over a
// point of their agent. Agent-attached items live in one hash keyed by the
// agent and are stacked upward by the per-frame overlap pass.
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Services/AgentPos.h"

enum AtFlags : u32 {
    AT_BACKGROUND = 0x01,
    AT_DARK = 0x02,
    AT_OFF_SCREEN = 0x04,
    AT_SHORTEN = 0x08,
    AT_CLICKABLE = 0x10,
    AT_ABOVE_HEAD = 0x20,
    AT_ABOVE_BODY = 0x40,
    AT_GIVEN_LIFETIME = 0x80,
};

constexpr u32 AT_EVENT_SELECT = 0x100000B0;  // {2 or 3 on a double click, agent}
constexpr u32 AT_EVENT_HOVER = 0x10000183;   // {agent, or 0 when the hover ends}
constexpr u32 AT_BACKGROUND_NORMAL = 0x40000000u;
constexpr u32 AT_BACKGROUND_DARK = 0x80000000u;
constexpr u32 AT_PARTY_ICON_FILE = 9125;

class AtBase {
public:
    explicit AtBase(FrHandle frame);
    AtBase(const AtBase&) = delete;
    AtBase& operator=(const AtBase&) = delete;
    // Places the item; 0 when it is off screen.
    virtual u32 Update();
    virtual ~AtBase();

    AgentId agent = 0;
    FrPoint position{0, 0};
    FrRect rect{0, 0, 0, 0};
    FrPoint anchor{0, 0};
    u32 flags = 0;
    FrHandle frame = 0;
    FrPoint offset{0, 0};
    float scale = 1.0f;
    i32 kindA = 2;
    i32 kindB = 0;
};

class AtAvoid;
// The links of an agent-attached item: its key in the item hash and its
// place in one of the two sorted lists.
struct AtAvoidNode {
    AgentId key = 0;
    HashNode hash;
    ListLink sorted;
    AtAvoid* item = nullptr;
};

class AtAvoid : public AtBase {
public:
    AtAvoid(FrHandle frame, AgentId key);  // AtAvoidItemCtor
    ~AtAvoid() override;
    AtAvoidNode node;
};

// What the items read of the agents and the view; the defaults are the
// agent view's readers and the game view's size.
struct AtAgentOps {
    u32 (*isLive)(AgentId agent);
    void (*position)(AgentId agent, float out[3]);
    float (*height)(AgentId agent);
    void (*viewSize)(float* width, float* height);
    void (*cameraEye)(float out[3]);
    u32 (*prefFlag)(u32 index);
    u32 (*bubbleMode)();
    void (*filterText)(char16_t* text, u32 level);  // in place, never longer
    AgentId (*playerAgent)(u32 player);
    // The procedure of the party marker's player-name control.
    FrMsgProc playerNameProc;
    u32 (*prefValue)(u32 index);
    float (*textScale)();
    u32 (*allegiance)(AgentId agent);  // of the character view; 7 without one
};
const AtAgentOps* AtDefaultAgentOps();
void AtSetAgentOps(const AtAgentOps* ops);  // null: the defaults
const AtAgentOps& AtAgents();

// The digit state of the floating numbers, set up and closed with the
// module; tests may make it inert.
struct AtKindHooks {
    void (*initialize)();
    void (*shutdown)();
};
void AtSetKindHooks(const AtKindHooks* hooks);  // null: the digits

u32 AtBaseProject(AtBase* item);
void AtBaseHide(AtBase* item);
void AtBaseShow(AtBase* item);
void AtBaseSetRect(AtBase* item, float width, float height);
u32 AtBaseUpdate(AtBase* item);
// The procedures of the item kinds pass what they do not handle here.
u32 AtBaseDefProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The item of an item procedure's frame message (null before attach).
AtBase* AtItemOf(const FrMessage* msg);

void AtInitialize();
void AtShutdown();
void AtAvoidUpdate();

// Readers of the module state.
u32 AtAvoidLiveCount();
AtAvoid* AtAvoidFind(AgentId agent);
u32 AtAvoidBucketCount();
HFrameImageList AtPartyIconList();
HGrMaterial AtBackgroundMaterial(u32 dark);
// The agent-attached items on screen, from the lowest centre up.
u32 AtAvoidSortedItems(AtAvoid** out, u32 max);
// For tests: the hash back to 8 buckets; no item may be alive.
void AtTestResetHash();
