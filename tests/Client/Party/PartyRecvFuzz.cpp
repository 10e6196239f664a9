// Any byte stream on the game channel, in any pieces, goes through the real
// decoder into all 52 party handlers without a fault, and leaves the party
// table consistent: member indexes sorted and pointing at refs of their
// kind, every party in at most one invitation list with the counts equal to
// the lists, the staging party outside the parties array, and the search
// bit sets without trailing zero words. Seeds: tools/game/party_script.py.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Text/TextContext.h"
#include "tests/Client/ChannelFuzzKit.h"

namespace {

u32 Accept(const void*, void*) {
    return 1;
}

bool Setup() {
    TextRegisterSlot();
    MsCliRegisterSlot();
    PyCliRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    MsgGameConnRegister(Accept);
    PyCliMsgRegister();
    MsgConnSetSocketSend(msgtest::DiscardSend);
    return true;
}

void Fail(const char* what, u32 value) {
    std::fprintf(stderr, "party table: %s (%u)\n", what, value);
    std::abort();
}

void CheckIndex(const PartyClient::Party* p, const TArray<PyCliIndexEntry>& index, u32 kind) {
    for (u32 i = 0; i < index.Count(); ++i) {
        if (i && index[i - 1].key > index[i].key)
            Fail("an index out of order", p->index);
        if (index[i].position >= p->refs.Count() || p->refs[index[i].position].kind != kind ||
            p->refs[index[i].position].key != index[i].key)
            Fail("an index entry without its ref", p->index);
    }
}

void CheckParty(u32 n) {
    const PartyClient::Party* p = PyCliGetParty(n);
    if (!p)
        return;
    PyCliGetMemberRef(n, 0);  // rebuilds when dirty
    if (p->dirty)
        Fail("dirty after a rebuild", p->index);
    CheckIndex(p, p->agentIndex, PYCLI_REF_AGENT);
    CheckIndex(p, p->playerIndex, PYCLI_REF_PLAYER);
    for (u32 i = 0; i < p->players.Count(); ++i)
        if (!PyCliFindMemberByPlayer(n, p->players[i].player))
            Fail("a player without a ref", p->players[i].player);
    PyCliTestPlayerFlag1(n, 1);
}

void CheckBits(const TArray<u32>& bits) {
    if (bits.Count() && bits[bits.Count() - 1] == 0)
        Fail("a trailing zero word", bits.Count());
}

void Check() {
    const PyCliContext* c = PyCliGetContext();
    const PyCliPartyTable& t = c->table;
    u32 in = 0, out = 0;
    for (const PartyClient::Party* p : t.incoming) {
        ++in;
        for (const PartyClient::Party* q : t.outgoing)
            if (q == p)
                Fail("a party in both lists", p->index);
    }
    for (const PartyClient::Party* p : t.outgoing) {
        (void)p;
        ++out;
    }
    if (in != t.incomingCount || out != t.outgoingCount)
        Fail("list counts", in * 1000 + t.incomingCount);
    for (u32 i = 0; i < t.parties.Count(); ++i) {
        if (t.staging && t.parties[i] == t.staging)
            Fail("the staging party in the array", i);
        CheckParty(i);
    }
    CheckParty(0);
    CheckBits(c->search.requestsTo);
    CheckBits(c->search.requestsFrom);
    for (u32 i = 0; i < 4; ++i)
        PyCliGetRecentPlayer(i);
    u32 at = 0;
    while (PyCliNextBattle(&at)) {
    }
    at = 0;
    while (PyCliSearchNextEntry(&at)) {
    }
    TextBuffersRecycle();
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    channelfuzz::LoadSeeds(PARTY_FUZZ_SEEDS, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    channelfuzz::Feed(data, size, Check);
    PyCliReset();
    return 0;
}
