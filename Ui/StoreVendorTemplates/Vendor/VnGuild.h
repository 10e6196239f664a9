#pragma once
// What the guild pages of the NPC services read of the guild, item and
// character clients and what they send.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 VN_GUILD_CHAT_CHANNEL = 10;

// Null restores the real calls.
struct VnGuildOps {
    u32 (*ownGuild)();                    // 0: no guild
    const char16_t* (*guildName)(u32 n);  // may be null
    u32 (*gold)();                        // the character's
    void (*registerGuild)(u32 price, const char16_t* name, const char16_t* tag);
    void (*buyService)(u32 service, u32 price);
    void (*postText)(u32 channel, const TextWord* coded);
    const u32* (*guildCape)(u32 n);  // seven values; null when it has none
    u32 (*ownRank)();
    void (*setCape)(u32 price, const u32 design[7]);
    u32 (*ownAgent)();
    u32 (*progress)(u32 counter);
    u32 (*allegiance)();                         // 4: none, else the faction
    void (*alliance)(u32* faction, u32* points);
    const char16_t* (*allianceName)();           // may be null
    const TextWord* (*ownName)();                // coded; null while unknown
    void (*donate)(u32 value, u32 faction, u32 amount);
};
void VnGuildSetOps(const VnGuildOps* ops);
const VnGuildOps& VnGuildUse();

// A failure box with its own text as the page's fixed child, replacing the
// one before.
FrHandle VnGuildShowError(FrHandle page, u32 childId, const TextWord* text);
