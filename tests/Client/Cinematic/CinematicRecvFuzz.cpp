// Any byte stream on the game channel, in any pieces, goes through the real
// decoder into the eight cinematic handlers without a fault; the frame
// update and the skip request run between deliveries, and the collected
// script stays within its bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Cinematic/CiCli.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/TextContext.h"
#include "tests/Client/ChannelFuzzKit.h"

namespace {

u32 Accept(const void*, void*) {
    return 1;
}

bool Setup() {
    AgWorldRegisterSlot();
    TextRegisterSlot();
    CiCliRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    MsgGameConnRegister(Accept);
    CiCliMsgRegister();
    MsgConnSetSocketSend(msgtest::DiscardSend);
    static CiCliNeighbours quiet = *CiCliDefaultNeighbours();
    quiet.broadcast = [](u32, const u32*, u32) {};
    quiet.sendSkip = [] {};
    CiCliSetNeighbours(&quiet);
    return true;
}

void Check() {
    const CiCliContext* c = CiCliGetContext();
    if (c->script.Count() > CI_SCRIPT_MAX_BYTES) {
        std::fprintf(stderr, "cinematic: script past its bound (%u)\n", c->script.Count());
        std::abort();
    }
    CiCliRequestSkip();
    if (CiCliIsRunning()) {
        float p[3], f[3], fov;
        u32 flags;
        CiCliUpdateCamera(p, f, 0.25f, &fov, &flags);
    }
}

// Game-channel bytes of one message: u16 id, then its fields.
std::string Msg(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const std::string piece = Msg({5, 1, 7, 0, 0, 28, 1, 0, 0, 0, 0});
    const std::string end = Msg({5, 1, 0, 0});
    const std::string character = Msg({3, 1, 4, 0, 0, 0, 9, 0, 2, 0, 'A', 0, 'b', 0});
    const std::string begin = Msg({4, 1}), scene = Msg({1, 1, 1}), done = Msg({6, 1}), skip = Msg({255, 0});
    const std::string empty = Msg({2, 1, 1}), notify = Msg({0, 1, 2, 3});
    seeds->push_back(std::string(1, '\0') + piece + end + character + begin + notify + scene + done);
    seeds->push_back(std::string(1, '\3') + empty + skip + piece + end);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    channelfuzz::Feed(data, size, Check);
    CiCliLeaveMap();
    TextBuffersRecycle();
    return 0;
}
