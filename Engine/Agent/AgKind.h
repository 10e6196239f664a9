#pragma once
// The agent world's table of kind factories: each client module that owns a
// kind of agent registers its factory when its own context is created, and
// the world calls it for the authoritative copy of every new agent of that
// kind.
#include "Engine/Agent/AgNotify.h"

constexpr u32 AG_KIND_COUNT = 9;  // kinds 1-8; 0 is never used
constexpr float AG_KIND_SPACING = 56.0f;

enum : u32 {
    AG_KIND_CHARACTER = 1,
    AG_KIND_GADGET = 2,
    AG_KIND_MARKER = 3,
    AG_KIND_ITEM = 4,
    AG_KIND_CINEMATIC = 5,
};

// Called with the new agent's id, its creation parameter and auxiliary word;
// must store a callback, may store a null object.
using AgKindFactory = void (*)(AgentId agent, u32 createParam, u32 auxWord, AgNotifyCallback* callback,
                               void** object);

struct AgKindEntry {
    AgKindFactory factory;
    u32 reserved;
    float spacing;  // clearance kept between agents of the kind
};

// Kind 1-8; anything else is a programming error. Needs the calling
// thread's agent world.
void AgRegisterKind(u32 kind, AgKindFactory factory);
// The calling thread's entry of a kind 1-8 (factory null when none).
const AgKindEntry* AgGetKind(u32 kind);
