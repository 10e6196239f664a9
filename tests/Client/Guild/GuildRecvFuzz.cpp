// Any byte stream on the game channel, in any pieces, goes through the real
// decoder into all 31 guild handlers without a fault, and leaves every
// table consistent after each delivery: counts equal the table contents,
// slots and hashes agree, the completed guild list is sorted. Seeds:
// tools/game/guild_script.py.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Client/Guild/GuCli.h"
#include "Client/Mission/MsCli.h"
#include "Text/TextCoded.h"
#include "Text/TextContext.h"
#include "tests/Client/ChannelFuzzKit.h"

namespace {

// Ignores its arguments and answers 1 to every call.
u32 Accept(const void*, void*) {
    return 1;
}

// Registers the context slots first, then the connection and the handlers. It must run before the
// first context is created.
bool Setup() {
    TextRegisterSlot();
    MsCliRegisterSlot();
    GuCliRegisterSlot();
    // Message 285 calls this hook, so it gets one that answers 0 and opens nothing.
    GuCliSetAuthConnect([] { return i32(0); });
    MsgGameConnRegister(Accept);
    GuCliMsgRegister();
    MsgConnSetSocketSend(msgtest::DiscardSend);
    return true;
}

// Aborting turns a broken table into a crash, which makes the fuzzer keep the input that led to
// it.
void Fail(const char* what, u32 value) {
    std::fprintf(stderr, "guild context: %s (%u)\n", what, value);
    std::abort();
}

// Unlike assert, this check also holds in builds that define NDEBUG.
void Expect(bool holds, const char* what, u32 value = 0) {
    if (!holds)
        Fail(what, value);
}

// Never reads past n characters, so it can be used on a buffer that may lack its ending zero.
bool Terminated(const char16_t* s, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (!s[i])
            return true;
    return false;
}

// Checks both directions and then the totals. Each stored guild is found by its id hash, each
// hashed guild sits at its own index, and equal totals rule out a guild hashed twice, which the
// first two checks would accept.
void CheckGuilds(const GuCliContext* c) {
    const GuCliGuildTable& t = c->guilds;
    for (u32 i = 0; i < t.byIndex.Count(); ++i) {
        const GuildClient::Guild* g = t.byIndex[i];
        if (!g)
            continue;
        Expect(g->guildIndex == i, "a guild at another index", i);
        Expect(Terminated(g->name, GUCLI_GUILD_NAME_CHARS) && StrLenW(g->tag) <= 4, "a name or tag too long", i);
        u32 h = 0;
        HashBytes(&h, g->id, 16);
        bool found = false;
        // Different ids can share a hash, so the whole chain is searched for this very record.
        for (const GuildClient::Guild* e = t.byId.FindFirst(h); e; e = t.byId.FindNext(e))
            found |= e == g;
        Expect(found, "a guild outside the id hash", i);
        GuCliGetGuildCape(i);
        GuCliGetGuildName(i);
    }
    u32 hashed = 0;
    for (const GuildClient::Guild* g : t.byId) {
        ++hashed;
        Expect(g->guildIndex < t.byIndex.Count() && t.byIndex[g->guildIndex] == g, "a hashed guild not in the table");
    }
    u32 stored = 0;
    for (const GuildClient::Guild* g : t.byIndex)
        stored += g ? 1 : 0;
    Expect(hashed == stored, "hash and table differ", hashed);
}

// The own entry is kept outside the list, and every listed entry must be reachable through the id
// hash.
void CheckAlliance(const GuCliContext* c) {
    for (const GuCliAllianceEntry* e : c->alliance.entries) {
        Expect(e != c->alliance.own, "the own entry listed");
        u32 h = 0;
        HashBytes(&h, e->id, 16);
        bool found = false;
        for (const GuCliAllianceEntry* x = c->alliance.byId.FindFirst(h); x; x = c->alliance.byId.FindNext(x))
            found |= x == e;
        Expect(found, "a listed entry outside the hash");
    }
    u32 s = 0, t = 0;
    // The results are not used; the calls only have to get through whatever state the input left.
    GuCliGetAllianceST(&s, &t);
    GuCliGetAllianceLeader();
    GuCliIsAllianceLeader();
    for (const GuCliAllianceEntry* e = GuCliNextAllianceEntry(nullptr); e; e = GuCliNextAllianceEntry(e))
        GuCliGetAllianceKind(e->guildIndex);
}

void CheckInvites(const GuCliContext* c) {
    const GuCliInvites& v = c->invites;
    Expect(v.slots.Count() >= 1 && !v.slots[0], "slot 0 taken");
    u32 counts[GUCLI_INVITE_KINDS] = {};
    for (u32 s = 1; s < v.slots.Count(); ++s) {
        const GuCliInvite* i = v.slots[s];
        if (!i)
            continue;
        // The kind is checked before it is used as an index into the counts below.
        Expect(i->slot == s && i->kind < GUCLI_INVITE_KINDS, "an invitation out of place", s);
        Expect(StrLenW(i->tag) <= 4 && Terminated(i->name, GUCLI_NAME_CHARS), "an invitation's text too long", s);
        ++counts[i->kind];
    }
    Expect(std::memcmp(counts, v.counts, sizeof counts) == 0, "invitation counts differ");
    // The order of the conditions matters: the slot number is tested for range before the table is
    // read with it.
    for (u32 f : v.freeSlots)
        Expect(f && f < v.slots.Count() && !v.slots[f], "a free slot in use", f);
}

void CheckList(const GuCliContext* c) {
    const GuCliGuildList& l = c->list;
    u32 counts[GUCLI_LIST_KINDS] = {};
    for (u32 i = 0; i < l.entries.Count(); ++i) {
        Expect(l.entries[i].kind < GUCLI_LIST_KINDS, "a list kind without a count", i);
        ++counts[l.entries[i].kind];
        // Only a completed list is sorted; a batch still arriving may be in any order. Equal keys
        // are allowed, and testing i keeps i - 1 from wrapping below 0.
        if (l.complete && i)
            Expect(l.entries[i - 1].key <= l.entries[i].key, "a completed list out of order", i);
    }
    Expect(std::memcmp(counts, l.counts, sizeof counts) == 0, "guild-list counts differ");
    // With equal keys the search may return either entry, so it only has to find something.
    if (l.complete)
        for (const GuCliListEntry& e : l.entries)
            Expect(GuCliFindGuildListEntry(e.key) != nullptr, "a listed key not found", e.key);
}

void CheckMembers(const GuCliContext* c) {
    const GuCliMembers& m = c->members;
    Expect(m.slots.Count() >= 1 && !m.slots[0], "member slot 0 taken");
    u32 count = 0, ranks[GUCLI_RANKS] = {};
    for (u32 s = 1; s < m.slots.Count(); ++s) {
        const GuCliMember* r = m.slots[s];
        if (!r)
            continue;
        Expect(r->slot == s && r->rank < GUCLI_RANKS, "a member out of place", s);
        Expect(Terminated(r->text, GUCLI_TEXT_CHARS) && Terminated(r->secondName, GUCLI_NAME_CHARS), "a text too long", s);
        ++count;
        ++ranks[r->rank];
        const GuCliMember* byName = m.byName.Find(StrHashW(r->name), [&](const GuCliMember* x) {
            return StrCmpW(x->name, r->name) == 0;
        });
        // The pointers must be equal, so two members with the same name fail here: the search can
        // return only one of them.
        Expect(byName == r, "a member not found by its name", s);
    }
    Expect(count == m.count, "member count differs", m.count);
    Expect(std::memcmp(ranks, m.rankCounts, sizeof ranks) == 0, "rank counts differ");
    // Compares the officer count with ranks recounted from the slots, not with the table's stored
    // counts.
    Expect(GuCliCountOfficers() == ranks[3] + ranks[4] + ranks[5], "officers differ");
    for (u32 f : m.freeSlots)
        Expect(f && f < m.slots.Count() && !m.slots[f], "a free member slot in use", f);
}

// Runs after every delivery and after both clean-up steps, so a failure points to the step that
// broke the table.
void Check() {
    const GuCliContext* c = GuCliGetContext();
    CheckGuilds(c);
    CheckAlliance(c);
    CheckInvites(c);
    CheckList(c);
    CheckMembers(c);
    for (u32 i = 0; i < c->events.byPosition.Count(); ++i)
        Expect(c->events.byPosition[i]->position == i, "an event out of place", i);
    Expect(Terminated(c->announcement, GUCLI_ANNOUNCEMENT_CHARS) && Terminated(c->author, GUCLI_NAME_CHARS),
           "the announcement too long");
    GuCliGetGuildHallMap();
    GuCliGetAnnouncementAuthor();
    TextBuffersRecycle();
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    channelfuzz::LoadSeeds(GUILD_FUZZ_SEEDS, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static local is initialised once, so the registration runs on the first input and not on
    // later ones.
    static bool ready = Setup();
    (void)ready;
    // A fresh context each time: the guild list outlives a reset.
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    // Check is passed as a callback, so the tables are tested between messages and not just at the
    // end.
    channelfuzz::Feed(data, size, Check);
    // The guilds are forgotten first, while alliance entries and invitations may still refer to
    // them. The reset then has to cope with that state.
    GuCliForgetGuilds();
    Check();
    GuCliReset();
    Check();
    // The context is deselected before it is destroyed, so that the current one never points to
    // freed memory.
    PropSetContext(nullptr);
    PropContextDestroy(context);
    return 0;
}
