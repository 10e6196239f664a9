/*
 * Keeps one table of rounds, indexed directly by tournament id, behind a single global pointer.
 * Creation must come before clearing, reading, writing or counting, which assert on the pointer;
 * destroying and the existence test work without it. Writing grows the table on demand, and
 * reading past its end gives 0.
 */
#include "Ui/PartyAgents/Competitive/AtnContext.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"

namespace {

constexpr u32 kChunk = 64;

struct AtnContext {
    TArray<u32> rounds;  // by tournament id
};

AtnContext* g_context = nullptr;

}  // namespace

void AtnContextCreate() {
    ASSERT_MSG(!g_context, "tournament context created twice");
    g_context = new AtnContext{};
    g_context->rounds.SetChunk(kChunk);
}

void AtnContextDestroy() {
    delete g_context;
    g_context = nullptr;
}

void AtnContextClear() {
    ASSERT_MSG(g_context, "tournament context");
    g_context->rounds.Truncate(0);
}

bool AtnContextExists() {
    return g_context != nullptr;
}

u32 AtnContextGetRound(u32 tournament) {
    ASSERT_MSG(g_context, "tournament context");
    return tournament < g_context->rounds.Count() ? g_context->rounds[tournament] : 0;
}

void AtnContextSetRound(u32 tournament, u32 round) {
    ASSERT_MSG(g_context, "tournament context");
    if (tournament > ATN_CONTEXT_MAX_ID) {
        LogPrintfA(2, "AtnContext: round of tournament %u not kept", tournament);
        return;
    }
    TArray<u32>& rounds = g_context->rounds;
    if (tournament >= rounds.Count()) {
        const u32 old = rounds.Count();
        // Writing id 5 into an empty table makes six entries; the loop zeroes the new ones so that
        // ids 0 to 4 read as "none".
        rounds.SetCount(tournament + 1);
        for (u32 i = old; i < rounds.Count(); ++i)
            rounds[i] = 0;
    }
    rounds[tournament] = round;
}

u32 AtnContextCount() {
    ASSERT_MSG(g_context, "tournament context");
    return g_context->rounds.Count();
}
