/*
 * Creates and tears down the guild context that hangs in a property slot, resets it in several
 * depths, keeps the table of guild records and answers the read accessors. Records live in a node
 * pool and are reached two ways, by guild index through an array with gaps and by id through a
 * hash, so storing and freeing must keep both in step. GuildStore makes or rewrites a record and
 * then calls AllianceBind for it. The guild accessors go through Known, which turns 0 into the own
 * index, and they answer with a default when no record is there. Resets empty the tables in place,
 * and the context object itself stays.
 */
#include <cstddef>
#include <cstring>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Client/Guild/GuCli.h"

using GuildClient::Guild;

namespace {

constexpr u32 kSlotGrowth = 64;
constexpr u32 kListGrowth = 2;

GuCliContext* Ctx() {
    GuCliContext* c = GuCliGetContext();
    ASSERT(c);
    return c;
}

// The hash starts from 0. OnAllianceGone builds the same value by hand to search byId, so seed and
// length have to change in both places.
u32 IdHash(const u8 id[16]) {
    u32 h = 0;
    HashBytes(&h, id, 16);
    return h;
}

// Guild n of an accessor.
Guild* Known(u32 n) {
    // Without an own guild ownIndex is 0, so n = 0 then asks for table entry 0, which is null
    // unless a record was stored there.
    GuCliContext* c = Ctx();
    return guclitab::GuildAt(c, n ? n : c->ownIndex);
}

// A record leaves the id hash before it is destroyed because its hash node lies inside it. The
// blocks go back to the pool, whose own memory is released only by the context's destructor.
void FreeGuilds(GuCliContext* c) {
    GuCliGuildTable& t = c->guilds;
    for (Guild*& g : t.byIndex) {
        if (!g)
            continue;
        t.byId.Remove(g);
        g->~Guild();
        PoolFree(&t.pool, g);
        g = nullptr;
    }
    t.byIndex.Free();
    t.ownIndex = 0;
}

// Leaves characterName, connected and serverWord to the caller. The absent hall is GUCLI_NO_MAP,
// not 0.
void ClearOwn(GuCliContext* c) {
    c->ownIndex = 0;
    std::memset(c->ownId, 0, sizeof c->ownId);
    c->rank = 0;
    c->announcement[0] = 0;
    c->author[0] = 0;
    c->hallMap = GUCLI_NO_MAP;
}

}  // namespace

// --- Context -----------------------------------------------------------------

GuCliContext::GuCliContext() {
    // Plain fields not set here, such as rank, the counts and the strings, start at zero only
    // because operator new hands out zeroed memory. A context must therefore come from new.
    alliance.own = nullptr;
    alliance.entries.SetLinkOffset(i32(offsetof(GuCliAllianceEntry, link)));
    alliance.byId.Initialize(offsetof(GuCliAllianceEntry, node), 8);
    hallMap = GUCLI_NO_MAP;
    list.entries.SetChunk(kListGrowth);
    // Makes the very first list entry open a new batch.
    list.complete = 1;
    events.byPosition.SetChunk(kSlotGrowth);
    events.list.SetLinkOffset(i32(offsetof(GuCliEvent, link)));
    guilds.byIndex.SetChunk(kSlotGrowth);
    guilds.byId.Initialize(offsetof(Guild, node), 8);
    invites.slots.SetChunk(kSlotGrowth);
    invites.slots.Push(nullptr);
    invites.freeSlots.SetChunk(kSlotGrowth);
    members.slots.SetChunk(kSlotGrowth);
    members.slots.Push(nullptr);
    members.freeSlots.SetChunk(kSlotGrowth);
    members.byName.Initialize(offsetof(GuCliMember, node), 8);
    pending = nullptr;
}

GuCliContext::~GuCliContext() {
    // Quiet: no frame hears a context go.
    while (GuCliAllianceEntry* e = alliance.entries.Head()) {
        // List link and hash node are both inside the entry, so it has to leave both containers
        // before its memory goes.
        alliance.entries.Unlink(e);
        alliance.byId.Remove(e);
        e->~GuCliAllianceEntry();
        MemFree(e);
    }
    if (alliance.own) {
        alliance.own->~GuCliAllianceEntry();
        MemFree(alliance.own);
    }
    guclitab::EventsFree(this);
    // Has to run before PoolFreeAll, since the records it destroys live in the pool's memory.
    FreeGuilds(this);
    PoolFreeAll(&guilds.pool);
    guclitab::PendingFree(this);
    for (GuCliInvite* i : invites.slots)
        MemFree(i);
    for (GuCliMember* m : members.slots) {
        // Slot 0 and freed slots are null and must not reach the name hash.
        if (!m)
            continue;
        members.byName.Remove(m);
        delete m;
    }
}

void* GuCliContext::operator new(size_t size) {
    return MEMALLOC(u32(size), MEM_FLAG_ZERO);
}

void GuCliContext::operator delete(void* p) {
    MemFree(p);
}

GuCliContext* GuCliGetContext() {
    return static_cast<GuCliContext*>(PropGetSlot(CLI_SLOT_GUILD));
}

void* GuCliContextCreate() {
    return new GuCliContext;
}

void GuCliContextDestroy(void* context) {
    auto* c = static_cast<GuCliContext*>(context);
    // The slot must still hold this context, so destruction belongs on the owning thread.
    ASSERT(c == GuCliGetContext());
    delete c;
}

void GuCliRegisterSlot() {
    CliRegisterSlot(CLI_SLOT_GUILD, GuCliContextCreate, GuCliContextDestroy);
}

// The own fields go first, so a frame that reacts to the alliance broadcast already reads no own
// guild. The leave event comes last, when the tables are empty.
void GuCliReset() {
    GuCliContext* c = Ctx();
    c->characterName[0] = 0;
    c->connected = 0;
    c->serverWord = 0;
    ClearOwn(c);
    guclitab::AllianceClear(c);
    guclitab::EventsFree(c);
    FreeGuilds(c);
    guclitab::InvitesReset(c);
    guclitab::MembersReset(c);
    guclitab::PendingFree(c);
    CliBroadcast(GUCLI_EVENT_LEFT);
}

// Id, announcement and hall map stay, but GuCliGetGuildHallMap answers GUCLI_NO_MAP from here on
// because it tests ownIndex.
void GuCliForgetOwn() {
    GuCliContext* c = Ctx();
    c->ownIndex = 0;
    c->rank = 0;
}

void GuCliForgetGuilds() {
    GuCliContext* c = Ctx();
    c->ownIndex = 0;
    c->rank = 0;
    // Alliance entries outlive the records, so their indexes must not go on naming freed ones.
    guclitab::AllianceUnbindAll(c);
    FreeGuilds(c);
}

// --- Guild table -----------------------------------------------------------------

Guild* guclitab::GuildAt(GuCliContext* c, u32 index) {
    const TArray<Guild*>& a = c->guilds.byIndex;
    return index < a.Count() ? a[index] : nullptr;
}

Guild* guclitab::GuildStore(GuCliContext* c, const GuildFields& f, bool full) {
    GuCliGuildTable& t = c->guilds;
    const u32 old = t.byIndex.Count();
    if (f.guild >= old) {
        // With 3 entries and guild 7 the count becomes 8 and entries 3 to 7 are nulled, as GuildAt
        // and FreeGuilds take null for a gap. Messages 289 and 290 carry the index in 16 bits, so
        // the addition cannot wrap.
        t.byIndex.SetCount(f.guild + 1);
        for (u32 i = old; i < t.byIndex.Count(); ++i)
            t.byIndex[i] = nullptr;
    }
    Guild* g = t.byIndex[f.guild];
    if (g) {
        // Rehashed below under the id it gets now.
        t.byId.Remove(g);
        // A short record with another id means the index now names a different guild, whose
        // predecessor's flags and values must not carry over.
        if (!full && std::memcmp(g->id, f.id, 16) != 0) {
            g->valueR = GUCLI_UNKNOWN_R;
            g->flags = 0;
            g->valueN = 0;
            g->valueP = 0;
        }
    } else {
        g = new (PoolAlloc(&t.pool, sizeof(Guild), "GuildClient::Guild")) Guild{};
        g->valueR = GUCLI_UNKNOWN_R;  // until a full record tells
        t.byIndex[f.guild] = g;
    }
    std::memcpy(g->id, f.id, 16);
    g->guildIndex = f.guild;
    g->status = f.status;
    StrCopyW(g->name, f.name, GUCLI_GUILD_NAME_CHARS);
    StrCopyW(g->tag, f.tag, GUCLI_TAG_CHARS);
    std::memcpy(g->cape, f.cape, sizeof g->cape);
    g->valueS = f.valueS;
    g->valueT = f.valueT;
    if (full) {
        g->valueQ = f.valueQ;
        g->valueP = f.valueP;
        g->valueN = f.valueN;
        g->valueR = f.valueR;
        // A full record starts the flags over, while a short one for the same id only adds bits.
        // With f.flags 3 a full record gets 2 | 4 | 8 = 14 before binding.
        g->flags = GUCLI_GUILD_FULL;
    } else {
        g->valueQ = 0;
    }
    if (f.flags & 1)
        g->flags |= GUCLI_GUILD_FLAG2;
    if (f.flags & 2) {
        g->flags |= GUCLI_GUILD_OWN;
        t.ownIndex = f.guild;
    }
    // Added only after the id is copied, because the hash is taken from the new id.
    t.byId.Add(g, IdHash(g->id));
    AllianceBind(c, g);
    return g;
}

// --- Accessors -------------------------------------------------------------------

u32 GuCliGetOwnGuildIndex() {
    return Ctx()->ownIndex;
}
const u8* GuCliGetOwnGuildId() {
    return Ctx()->ownId;
}
u32 GuCliGetOwnRank() {
    return Ctx()->rank;
}
u32 GuCliGetTableOwnIndex() {
    return Ctx()->guilds.ownIndex;
}
const Guild* GuCliGetGuild(u32 n) {
    return Known(n);
}
const char16_t* GuCliGetGuildName(u32 n) {
    const Guild* g = Known(n);
    return g ? g->name : nullptr;
}
const char16_t* GuCliGetGuildTag(u32 n) {
    const Guild* g = Known(n);
    return g ? g->tag : nullptr;
}
u32 GuCliGetGuildStatus(u32 n) {
    const Guild* g = Known(n);
    return g ? g->status : 0;
}
const u32* GuCliGetGuildCape(u32 n) {
    const Guild* g = Known(n);
    return g && g->status >= GUCLI_STATUS_CAPE ? g->cape : nullptr;
}
u32 GuCliGetGuildValueN(u32 n) {
    const Guild* g = Known(n);
    return g ? g->valueN : 0;
}
u32 GuCliGetGuildValueP(u32 n) {
    const Guild* g = Known(n);
    return g ? g->valueP : 0;
}
u32 GuCliGetGuildValueQ(u32 n) {
    const Guild* g = Known(n);
    return g ? g->valueQ : 0;
}
u32 GuCliGetGuildValueR(u32 n) {
    const Guild* g = Known(n);
    return g ? g->valueR : GUCLI_UNKNOWN_R;
}
void GuCliGetGuildValueST(u32 n, u32* s, u32* t) {
    const Guild* g = Known(n);
    *s = g ? g->valueS : GUCLI_UNKNOWN_S;
    *t = g ? g->valueT : 0;
}
u32 GuCliIsGuildAllied(u32 n) {
    const Guild* g = Known(n);
    return g && (g->flags & GUCLI_GUILD_ALLIED) ? 1 : 0;
}
u32 GuCliGetGuildFlag2(u32 n) {
    const Guild* g = Known(n);
    return g && (g->flags & GUCLI_GUILD_FLAG2) ? 1 : 0;
}
u32 GuCliGetGuildHallMap() {
    const GuCliContext* c = Ctx();
    const Guild* g = Known(0);
    // ownIndex is tested as well, since Known(0) without an own guild would look at entry 0.
    return c->ownIndex && g && g->status >= GUCLI_STATUS_HALL ? c->hallMap : GUCLI_NO_MAP;
}
const char16_t* GuCliGetAnnouncement() {
    return Ctx()->announcement;
}
const char16_t* GuCliGetAnnouncementAuthor() {
    const GuCliContext* c = Ctx();
    // For an empty announcement its own empty text is returned, so callers get a valid string and
    // no stale author.
    return c->announcement[0] ? c->author : c->announcement;
}
const char16_t* GuCliGetCharacterName() {
    const GuCliContext* c = Ctx();
    return c->characterName[0] ? c->characterName : nullptr;
}
u32 GuCliGetServerWord() {
    return Ctx()->serverWord;
}
u32 GuCliHasConnected() {
    return Ctx()->connected;
}
