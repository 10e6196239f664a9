#pragma once
// The agent world's table of kind factories, in context slot 2: each client
// module that owns a kind of agent registers its factory when its own
// context is created, and the world calls it for every new agent of the kind
// it creates. Only the table lives here until the agent world joins it.
#include "Engine/Agent/AgentPos.h"

constexpr u32 AG_PROP_SLOT = 2;
constexpr u32 AG_KIND_COUNT = 9;  // kinds 1-8; 0 is never used
constexpr float AG_KIND_SPACING = 56.0f;

enum : u32 {
    AG_KIND_CHARACTER = 1,
    AG_KIND_GADGET = 2,
    AG_KIND_MARKER = 3,
    AG_KIND_ITEM = 4,
    AG_KIND_CINEMATIC = 5,
};

enum : u32 {
    AG_NOTIFY_CREATED = 0,
    AG_NOTIFY_REMOVED = 1,
};

// A notification as the owning module receives it.
struct AgNotifyRecord {
    u32 code;
    AgentId agent;
    u32 kind;
    void* object;  // what the kind's factory returned
    AgentId other;
    u32 otherKind;
    void* otherObject;
    u32 value;
};
using AgNotifyCallback = void (*)(const AgNotifyRecord* record);

// Called with the new agent's id, its creation parameter and auxiliary word;
// must store a callback, may store a null object.
using AgKindFactory = void (*)(AgentId agent, u32 createParam, u32 auxWord, AgNotifyCallback* callback,
                               void** object);

struct AgKindEntry {
    AgKindFactory factory;
    u32 reserved;
    float spacing;
};

// Kind 1-8; anything else is a programming error. Needs the calling
// thread's context to carry slot 2.
void AgRegisterKind(u32 kind, AgKindFactory factory);
// The calling thread's entry of a kind 1-8 (factory null when none).
const AgKindEntry* AgGetKind(u32 kind);

// Registers slot 2's create and destroy functions; before contexts exist.
void AgKindRegisterSlot();
