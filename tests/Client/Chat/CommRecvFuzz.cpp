// Any byte stream on the game channel, in any pieces, goes through the real
// decoder into the communication-text handler without a fault; the ring is
// never touched by the server. Seeds: tools/chat/chat_seeds.py comm.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Chat/CommCli.h"
#include "tests/Client/ChannelFuzzKit.h"

namespace {

u32 Accept(const void*, void*) {
    return 1;
}

bool Setup() {
    MsgGameConnRegister(Accept);
    CommCliMsgRegister();
    MsgConnSetSocketSend(msgtest::DiscardSend);
    return true;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    channelfuzz::LoadSeeds(COMM_FUZZ_SEEDS, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    channelfuzz::Feed(data, size, [] {
        if (CommCliNextIndex() != 0)
            std::abort();
        for (u32 i = 0; i < COMM_TEXT_RING; ++i)
            if (CommCliSentText(i))
                std::abort();
    });
    return 0;
}
