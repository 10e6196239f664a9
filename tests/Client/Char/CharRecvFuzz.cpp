// Any byte stream on the game channel, in any pieces, goes through the real
// decoder into the character handler operations without a fault; the trace
// is on, so every argument a handler passes is read.
//   byte 0: where the deliveries are cut (every byte 0 + 1).
// Seeds: every character server message, built by tools/game/char_script.py.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/crypt/CptApi.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/CharMsg.h"
#include "Net/Msg/Msg.h"
#include "tests/Net/Msg/MsgKeyed.h"

namespace {

const u8 kKey[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};

u32 Accept(const void*, void*) {
    return 1;
}

volatile size_t g_traced;
void Touch(void*, const char* line) {
    g_traced = g_traced + std::strlen(line);
}

bool Setup() {
    MsgGameConnRegister(Accept);
    CharMsgRegister();
    MsgConnSetSocketSend(msgtest::DiscardSend);
    ChCliMsgSetTraceSink(Touch, nullptr);
    return true;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::ifstream in(CHAR_FUZZ_SEEDS, std::ios::binary);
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
    seeds->push_back(std::string("\x02\xB0\x00", 3));  // 176 cut short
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
        if (!MsgConnReceive(conn, stream.data() + at, u32(piece), nullptr))
            break;
    }
    MsgConnDestroy(conn, 0, 0);
    return 0;
}
