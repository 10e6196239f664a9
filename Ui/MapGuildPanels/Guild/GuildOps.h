#pragma once
// What the guild windows read from and ask of the clients: the guild
// client's accessors and requests, the mission client's map, the chat log,
// interface sounds and the error box. The defaults call the clients; tests
// install recording fakes.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

struct GuCliInvite;
struct GuCliEvent;
struct GuCliMember;
struct GuCliAllianceEntry;

struct GuildOps {
    // Guild client (guild n: 0 is the own guild).
    u32 (*ready)();
    u32 (*ownIndex)();
    const u8* (*ownId)();  // 16 bytes
    const char16_t* (*name)(u32 n);
    const char16_t* (*tag)(u32 n);
    u32 (*status)(u32 n);
    u32 (*flag2)(u32 n);
    u32 (*counterA)(u32 n);
    u32 (*counterB)(u32 n);
    u32 (*standing)(u32 n);
    u32 (*homeRegion)(u32 n);
    void (*allianceFaction)(u32* faction, u32* points);
    // Its requests: each answers with 0x100000DC, at once when its own check fails.
    void (*send183)(const char16_t* name, u32 id);
    void (*send184)(const char16_t* name, u32 id);
    void (*send185Kind0)(const char16_t* guildName, u32 id);
    void (*send185Kind1)(const char16_t* name, u32 id);
    void (*send185Kind2)(const char16_t* name, u32 id);
    void (*send186)(u32 invite, u32 id);
    void (*send187)(u32 invite, u32 id);
    void (*send188)(const char16_t* name, u32 id);
    void (*send189)(u32 guild, u32 id);
    void (*send190)(const char16_t* name, u32 id);
    void (*send191)(u32 id);
    void (*send192)(u32 id);
    void (*send193)(const char16_t* name, u32 id);
    void (*send195Kind0)(const char16_t* guildName, u32 id);
    void (*send195Kind2)(const char16_t* name, u32 id);
    // Mission client and game tables.
    u32 (*mapType)();
    u32 (*mapWorld)();      // of the current map
    u32 (*lastMapWorld)();  // of the map entered last, 0 without one
    u32 (*observing)();
    // Results.
    void (*postText)(u32 channel, const TextWord* coded);
    void (*playSound)(u32 fileId);
    void (*errorBox)(const TextWord* coded);
    FrHandle (*errorBoxIn)(FrHandle parent, u32 childId, const TextWord* coded);
    // Invitations, rank, message of the day and history.
    u32 (*ownRank)();
    const GuCliInvite* (*invite)(u32 index);               // null when not held
    const GuCliInvite* (*nextInvite)(u32* position);       // at or after *position
    const char16_t* (*motd)();
    const char16_t* (*motdAuthor)();
    void (*setMotd)(const char16_t* text, u32 id);
    const GuCliEvent* (*historyEvent)(u32 i);              // null past the last
    const char16_t* (*ownName)();                          // null when unknown
    // Gold and the clock.
    u32 (*gold)();
    const TextWord* (*money)(u32 amount);
    u32 (*nowMs)();
    // Members (member id: the guild client's slot) and the alliance.
    const GuCliMember* (*member)(u32 id);             // null when unknown
    const GuCliMember* (*nextMember)(u32* position);  // at or after *position
    u32 (*countMembers)();                            // of ranks 3 to 5
    const u32* (*cape)(u32 n);                        // null without one
    u32 (*allianceLeader)();                          // the own guild leads its alliance
    u32 (*allianceOthers)();                          // the alliance holds another guild
    const GuCliAllianceEntry* (*nextAlliance)(const GuCliAllianceEntry* previous);  // null: the first
    u32 (*allianceKind)(u32 n);                       // 3 leading, 2 member, 1 invited, 0 none
    const u8* (*allianceGuildId)(u32 n);              // 16 bytes, null without an entry
    u32 (*allianceLeaderIndex)();
    void (*guildFaction)(u32 n, u32* faction, u32* points);  // {4, 0} when unknown
};
const GuildOps* GuildDefaultOps();
void GuildSetOps(const GuildOps* ops);  // null: the defaults
const GuildOps& GuildOpsInUse();
