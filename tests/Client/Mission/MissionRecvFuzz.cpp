// Any byte stream on the game channel, in any pieces, goes through the real
// decoder into all 63 mission handlers without a fault, and leaves the
// context consistent: a map within the table or none, the text buffer within
// its bound, teams and scores within theirs, progress bars with fills within
// 0-1 on both the slots and the list, feats with their details, committed
// matches reachable, tournament tables counted and bounded, manifest
// buffers, state and request queue within theirs. The login
// layer and the timers are not running here: their calls only count.
// Seeds: tools/game/mission_script.py.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/ConstTables.h"
#include "Text/TextContext.h"
#include "tests/Client/ChannelFuzzKit.h"

namespace {

u32 Accept(const void*, void*) {
    return 1;
}

u32 s_calls = 0;
void Count() {
    ++s_calls;
}

const MsCliConnOps kOps = {
    Count,
    [](u32, u32, u32, i32, const char16_t*, const u8*, const u8*, i32) { Count(); },
    [](u32, u32, const u8*, u32, u32, u32) { Count(); },
    Count,
    [](u32) { Count(); },
    [](i32) { Count(); },
    [] { return 0u; },
    Count,
    Count,
    [] { return 0u; },
    // Map types spread over the ids, so that the notices of every kind of map come up.
    [](u32 map) { return map % 20; },
    Count,
    Count,
    Count,
};

bool Setup() {
    // The item client takes message 425's file notices.
    AgWorldRegisterSlot();
    TextRegisterSlot();
    ItCliRegisterSlot();
    MsCliRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    MsgGameConnRegister(Accept);
    MsCliMsgRegister();
    MsCliSetConnOps(&kOps);
    MsgConnSetSocketSend(msgtest::DiscardSend);
    return true;
}

void Fail(const char* what, u32 value) {
    std::fprintf(stderr, "mission context: %s (%u)\n", what, value);
    std::abort();
}

void Check() {
    const MsCliContext* c = MsCliGetContext();
    if (c->mapId > MSCLI_NO_MAP)
        Fail("a map beyond the table", c->mapId);
    if (c->lastMapId > MSCLI_NO_MAP)
        Fail("a last map beyond the table", c->lastMapId);
    if (c->text.Count() >= MSCLI_TEXT_MAX_UNITS)
        Fail("text beyond its bound", c->text.Count());
    if (c->teams.byIndex.Count() > MSN_TEAM_MAX_INDEX + 1)
        Fail("teams beyond their bound", c->teams.byIndex.Count());
    if (c->scores.Count() > MSN_SCORE_MAX_INDEX + 1)
        Fail("scores beyond their bound", c->scores.Count());
    // The readers of the windows take whatever came.
    MsCliGetMapType();
    MsCliIsCrossRegionMap();
    MsCliGetAccessMask();
    if (MsCliGetInstanceType() == 1) {
        TArray<u32> keys;
        MsCliListTeamKeys(&keys);
        for (u32 i = 0; i < c->teams.byIndex.Count(); ++i) {
            if (!c->teams.byIndex[i])
                continue;
            MsCliGetTeamName(i);
            MsCliGetTeamRank(i);
            MsCliGetTeamRating(i);
            MsCliGetTeamGuildEmblem(i);
        }
        keys.Free();
    }
    for (u32 i = 0; i < 8; ++i)
        MsCliGetScoreTime(i);
    u32 listed = 0;
    for (const MsCliProgressEntry* e : c->progressList) {
        if (e->index >= MSCLI_PROGRESS_SLOTS || c->progress[e->index] != e)
            Fail("a listed bar outside its slot", e->index);
        ++listed;
    }
    u32 slotted = 0;
    for (const MsCliProgressEntry* e : c->progress)
        slotted += e ? 1 : 0;
    if (listed != slotted)
        Fail("bars in the slots and the list differ", slotted);
    MsCliProgressTick(0.37f);
    for (u32 i = 0; i < MSCLI_PROGRESS_SLOTS + 2; ++i) {
        MsCliProgress p;
        if (MsCliGetProgress(i, &p) && !(p.fill >= 0.0f && p.fill <= 1.0f))
            Fail("a fill outside 0-1", i);
    }
    // Observation, tournaments and manifests.
    for (u32 i = 0; i < c->matches.Count(); ++i)
        if (MsCliGetObservedMatch(i) != &c->matches[i]->f || !MsCliFindObservedMatch(c->matches[i]->id))
            Fail("a committed match out of reach", i);
    if (c->tournCurrent > 1 || c->tournBuilding > 1)
        Fail("a tournament table beyond the two", c->tournCurrent);
    for (const MsCliTournTable& t : c->tournTables) {
        if (t.slots.Count() > MSCLI_TOURN_MAX_ID + 1)
            Fail("tournaments beyond their bound", t.slots.Count());
        u32 used = 0;
        for (const MsCliTournament* x : t.slots)
            used += x ? 1 : 0;
        if (used != t.used)
            Fail("a used count that differs", t.used);
    }
    u32 cursor = 0;
    while (const MsCliTournFields* f = MsCliNextTournament(&cursor)) {
        MsCliGetListValue(f->id);
        for (u32 m = 0; m < 4; ++m)
            for (u32 i = 0; i <= MsCliGetMatchPartyCount(f->id, m); ++i)
                MsCliGetMatchParty(f->id, m, i);
    }
    MsCliTournUpdateNotice();
    const MsCliManifest& m = c->manifest;
    if (m.lists[0].Count() > MSCLI_IDLIST_MAX_BYTES || m.lists[1].Count() > MSCLI_IDLIST_MAX_BYTES)
        Fail("an id list beyond its bound", m.lists[0].Count());
    if (m.receiving > MSCLI_MANIFEST_NO_BUFFER || m.state > MSCLI_MANIFEST_IDLE || m.map > MSCLI_NO_MAP)
        Fail("a manifest state out of range", m.state);
    if (m.queue.Count() > MSCLI_MANIFEST_QUEUE_MAX)
        Fail("a request queue beyond its bound", m.queue.Count());
    u32 clock = 0;
    MsCliGetClock(&clock);
    for (const MsCliFeat* f : c->feats) {
        // The reader once in and once past the end; a lookup per detail
        // would make a run quadratic in the feats an input makes.
        const u32 n = f->details.Count();
        if (n && MsCliGetFeatDetail(f->category, f->feat, 0) != f->details[0])
            Fail("a feat out of reach", f->key);
        if (MsCliGetFeatDetail(f->category, f->feat, n))
            Fail("a feat detail past the end", n);
        for (u32 i = 0; i < n; ++i) {
            const MsCliFeatDetail* d = f->details[i];
            if (d && (d->count > MSCLI_FEAT_STRINGS || !d->text))
                Fail("a feat detail out of shape", i);
        }
    }
    TextBuffersRecycle();
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    channelfuzz::LoadSeeds(MISSION_FUZZ_SEEDS, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    channelfuzz::Feed(data, size, Check);
    MsCliContextReset();
    MsCliInvalidateAccessMasks();
    return 0;
}
