// A live service window fed offers of any kind, flag and value, tab
// changes, page exits and answer events with random records: nothing may
// crash or assert, and the window holds at most the pages it was given.
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/CtlPage.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"

namespace {

using loginfuzz::Reader;

const UiLoginOps kVnLoginQuiet = loginfuzz::QuietOps();

constexpr u32 kVnFuzzEvents[] = {VN_EVENT_FAILED, VN_EVENT_HEROES, VN_EVENT_ITEMS, VN_EVENT_PRICES,
                                 VN_EVENT_SKILL_LISTS, VN_EVENT_DONE, VN_EVENT_REPLACED, VN_EVENT_QUOTE,
                                 VN_EVENT_SKILL_UNLOCKED};

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Three offers (buy, sell, kind 7), a tab change, a failure, an exit.
    std::string s;
    s += std::string("\x00\x01\x01\x00", 4) + std::string("\x00\x0b\x00\x00", 4) + std::string("\x00\x07\x00\x00", 4);
    s += std::string("\x01\x02", 2) + std::string("\x02\x00\x01\x05", 4) + std::string("\x03\x00", 2);
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        loginfuzz::Start(&kVnLoginQuiet);
        return true;
    }();
    (void)once;
    Reader r{data, size};
    const FrHandle window = FrFrameCreate(0, 0x20, 71, VnFrameProc, 0, nullptr);
    if (!window)
        return 0;
    u32 offered = 0;
    u32 words[8];
    for (u32 steps = 0; r.More() && steps < 64 && FrFrameIsValid(window); ++steps) {
        switch (r.Byte() % 4) {
        case 0: {
            const VnServiceOffer offer{r.Byte(), r.Word(), r.Word(), r.Byte() & 1};
            offered += VnServiceRowOf(offer.kind) ? 1 : 0;
            VnFrameAddService(window, &offer);
            break;
        }
        case 1: {
            const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
            if (pages)
                FrFrameNotifyParent(pages, CTL_PAGE_SELECTED, r.Byte() % 8, 0);
            break;
        }
        case 2: {
            // Records as the character client posts them: words, and lists
            // that the pointers name with their counts.
            for (u32& w : words)
                w = r.Byte() % 20;
            const u32 id = kVnFuzzEvents[r.Byte() % std::size(kVnFuzzEvents)];
            FrMsgBroadcast(id, reinterpret_cast<FrParam>(words), 0);
            break;
        }
        default: {
            const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
            const FrHandle page = pages ? CtlPageGetPage(pages, i32(r.Byte() % 8)) : 0;
            if (page)
                FrFrameNotifyParent(page, 6 + r.Byte() % 3, 0, 0);
            break;
        }
        }
        if (FrFrameIsValid(window))
            FuzzCheck(FrFrameSend(window, VN_FRAME_GET_COUNT, 0, 0) == offered);
    }
    loginfuzz::Close(window);
    return 0;
}
