#pragma once
// Records the character messages hand to the client's handler operations.
#include "Base/rtl/Types.h"

// Character record: the body of NPC records and of player records.
struct ChCliCharRecord {
    u32 fileId;      // NPC: model file; player: 0
    u32 textureId;   // NPC: texture file; player: 0
    u32 packed;      // NPC: three 8-bit components; player: 0
    u32 appearance;  // packed appearance word
    u32 flags;
    u32 primary;     // primary profession
    u32 secondary;   // player: secondary profession; NPC: 0
    u32 level;       // NPC: the level byte; player: 0
};
static_assert(sizeof(ChCliCharRecord) == 32);

// One hero of the hero pool.
struct HeroData {
    u32 hero;
    u32 agent;  // while active, else 0
    u32 level;
    u32 primary;
    u32 secondary;
    u32 value1;
    u32 value2;
    u32 flag;
    u32 flags;           // bit 0 disabled, bit 1 flagged in a hero list
    u32 appearanceMode;  // 0: the hero's own look
    u32 appearance[5];
    u32 colours[5];
    char16_t name[20];
};
static_assert(sizeof(HeroData) == 120);

struct ChCliPair {
    u32 a;
    u32 b;
};

// A point word split into its signed 16-bit halves.
struct ChCliPoint {
    i32 x;
    i32 y;
};

constexpr ChCliPoint ChCliSplitPoint(u32 word) {
    return {i32(i16(u16(word))), i32(i16(u16(word >> 16)))};
}

// Server message 126.
struct ChCliTextEvent {
    u32 kind;
    const char16_t* text;
    u32 value1;
    u32 value2;
};

// Server message 131.
struct ChCliAgentKindEvent {
    u32 agent;
    u32 kind;
    u32 flags;
};
