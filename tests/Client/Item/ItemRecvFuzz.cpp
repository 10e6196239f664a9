// Any byte stream on the game channel, in any pieces, goes through the real
// decoder into the item handlers without a fault, and leaves the item
// context consistent; the clock then runs every assignment out.
//   byte 0: where the deliveries are cut (every byte 0 + 1).
// Seeds: every item server message and runs of item messages, built by
// tools/game/item_script.py.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Prop.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Agent/AgKind.h"
#include "Engine/Agent/AgTimer.h"
#include "Net/Msg/Msg.h"
#include "tests/Client/Item/ItemCheck.h"
#include "tests/Net/Msg/MsgKeyed.h"

namespace {

const u8 kKey[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};

u32 Accept(const void*, void*) {
    return 1;
}

bool Setup() {
    AgKindRegisterSlot();
    TextRegisterSlot();
    ItCliRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    MsgGameConnRegister(Accept);
    ItCliMsgRegister();
    MsgConnSetSocketSend(msgtest::DiscardSend);
    return true;
}

void Check(const char* when) {
    const std::string breach = itemtest::Breach(ItCliGetContext());
    if (!breach.empty()) {
        std::fprintf(stderr, "item context %s: %s\n", when, breach.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::ifstream in(ITEM_FUZZ_SEEDS, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string every(1, '\x00');
    size_t at = 0;
    while (at + 4 <= all.size()) {
        u32 n;
        std::memcpy(&n, all.data() + at, 4);
        at += 4;
        if (n > all.size() - at)
            break;
        seeds->push_back(char(seeds->size() % 8) + all.substr(at, n));
        every += all.substr(at, n);
        at += n;
    }
    seeds->push_back(every);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    if (size == 0)
        return 0;
    const size_t step = size_t(data[0]) + 1;

    MsgConn* conn = msgtest::ConnectKeyed(MSG_CHANNEL_GAME, kKey);
    if (!conn)
        return 0;
    CptRc4State server;
    MsgUtilRc4Init(&server, 20, kKey);
    std::vector<u8> stream(size - 1);
    MsgUtilRc4Crypt(&server, u32(size - 1), data + 1, stream.data());
    for (size_t at = 0; at < stream.size(); at += step) {
        const size_t piece = std::min(step, stream.size() - at);
        const u32 kept = MsgConnReceive(conn, stream.data() + at, u32(piece), nullptr);
        Check("after a delivery");
        if (!kept)
            break;
    }
    MsgConnDestroy(conn, 0, 0);
    AgWorldAdvance(AgWorldGetTime() + ITCLI_ASSIGN_MAX_MS + 1);
    Check("after the clock ran");
    if (!ItCliGetContext()->timers.IsEmpty())
        std::abort();
    ItCliReset();
    TextBuffersRecycle();
    return 0;
}
