// Any byte stream on the game channel, in any pieces, goes through the real
// decoder into the item handlers without a fault, and leaves the item
// context consistent; the clock then runs every assignment out.
// Seeds: every item server message and runs of item messages, built by
// tools/game/item_script.py.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Agent/AgKind.h"
#include "Engine/Agent/AgTimer.h"
#include "tests/Client/ChannelFuzzKit.h"
#include "tests/Client/Item/ItemCheck.h"

namespace {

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
    channelfuzz::LoadSeeds(ITEM_FUZZ_SEEDS, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    channelfuzz::Feed(data, size, [] { Check("after a delivery"); });
    AgWorldAdvance(AgWorldGetTime() + ITCLI_ASSIGN_MAX_MS + 1);
    Check("after the clock ran");
    if (!ItCliGetContext()->timers.IsEmpty())
        std::abort();
    ItCliReset();
    TextBuffersRecycle();
    return 0;
}
