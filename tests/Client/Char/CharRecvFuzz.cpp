// Any byte stream on the game channel, in any pieces, goes through the real
// decoder into the character handler operations without a fault; the trace
// is on, so every argument a handler passes is read.
//   byte 0: where the deliveries are cut (every byte 0 + 1).
// Seeds: every character server message, built by tools/game/char_script.py.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/CharMsg.h"
#include "tests/Client/ChannelFuzzKit.h"

namespace {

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
    channelfuzz::LoadSeeds(CHAR_FUZZ_SEEDS, seeds);
    seeds->push_back(std::string("\x02\xB0\x00", 3));  // 176 cut short
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    channelfuzz::Feed(data, size, [] {});
    return 0;
}
