// Any byte stream on the game channel, in any pieces, goes through the real
// decoder into the account handlers without a fault, and leaves the unlock
// sets consistent: entries in id order, each within its pool and matching a
// set bit, no id beyond its table. Seeds: tools/account/unlock_seeds.py.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Account/AcctCli.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"
#include "Text/TextContext.h"
#include "tests/Client/ChannelFuzzKit.h"

namespace {

// The connection handler that Setup registers: it looks at neither argument and returns 1.
u32 Accept(const void*, void*) {
    return 1;
}

// Runs once per process. The four slots are registered before the property context is created, so
// that AcctCliGetContext finds its data in it. Outgoing data goes to DiscardSend, as there is no
// server.
bool Setup() {
    AgWorldRegisterSlot();
    TextRegisterSlot();
    ItCliRegisterSlot();
    AcctCliRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    MsgGameConnRegister(Accept);
    AcctCliMsgRegister();
    MsgConnSetSocketSend(msgtest::DiscardSend);
    return true;
}

// Aborting makes the fuzzer count the input as a crash and keep it.
void Fail(const char* what, u32 id) {
    std::fprintf(stderr, "unlock sets: %s (%u)\n", what, id);
    std::abort();
}

// Checks entries against bits, then bits against entries, so neither can exist alone. Staging is
// checked unsorted, because its entries may arrive in descending order before a commit.
void CheckUpgrades(const AcctCliUpgrades& u, bool sorted) {
    for (u32 i = 0; i < u.entries.Count(); ++i) {
        const AcctCliUpgradeEntry& e = u.entries[i];
        if (e.id >= CONST_PVP_UPGRADES || !u.bits.Test(e.id))
            Fail("an entry without its bit", e.id);
        // The sum is made in 64 bits: in 32 bits a first of 0xFFFFFFFF with a count of 2 would
        // wrap to 1 and pass.
        if (u64(e.first) + e.count > u.pool.Count() || e.count > 64)
            Fail("an entry beyond the pool", e.id);
        // Equal ids fail too, so an id has at most one entry in a sorted set.
        if (sorted && i && u.entries[i - 1].id >= e.id)
            Fail("entries out of order", e.id);
    }
    for (u32 bit = 0; bit < u.bits.WordCount() * 32; ++bit) {
        if (!u.bits.Test(bit))
            continue;
        if (bit >= CONST_PVP_UPGRADES)
            Fail("an upgrade beyond the table", bit);
        bool found = false;
        for (const AcctCliUpgradeEntry& e : u.entries)
            found = found || e.id == bit;
        if (!found)
            Fail("a bit without its entry", bit);
    }
}

void Check() {
    const AcctCliUnlocks& u = AcctCliGetContext()->unlocks;
    CheckUpgrades(u.upgrades, true);
    CheckUpgrades(u.staging, false);
    // 3410 skills fill 106 words and 18 bits of the next. The mask ~0u << 18 picks the bits of
    // word 106 that stand for no skill.
    if (u.skills.WordCount() > (CONST_SKILL_COUNT + 31) / 32 ||
        u.skills.FindSet(CONST_SKILL_COUNT / 32, ~0u << (CONST_SKILL_COUNT % 32)) >= 0)
        Fail("a skill beyond the table", u.skills.WordCount());
    if (u.set1.WordCount() > 8)
        Fail("set 1 beyond 256 ids", u.set1.WordCount());
    // Every unlocked upgrade can be described.
    for (const AcctCliUpgradeEntry& e : u.upgrades.entries) {
        // This comes after CheckUpgrades, because describing an upgrade whose entry is missing
        // ends the program without naming the broken rule.
        const TextWord *name, *description;
        AcctCliDescribeUnlock(e.id, 1, &name, &description);
    }
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    channelfuzz::LoadSeeds(ACCT_FUZZ_SEEDS, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    channelfuzz::Feed(data, size, Check);
    // The reset drops only the staging copy of the upgrades and keeps the committed set, so the
    // unlocks are freed as well; otherwise one input's unlocks would show up in the next.
    AcctCliReset();
    AcctCliUnlocksFree(&AcctCliGetContext()->unlocks);
    TextBuffersRecycle();
    return 0;
}
