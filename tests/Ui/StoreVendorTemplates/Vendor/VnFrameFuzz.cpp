// A live service window fed offers of any kind, flag, value, price factor
// and goods, tab
// changes, page exits and answer events with random records: nothing may
// crash or assert, and the window holds at most the pages it was given.
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/CtlPage.h"
#include "Client/Item/ItCliMsg.h"
#include "Ui/StoreVendorTemplates/Vendor/VnBuy.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"

namespace {

using loginfuzz::Reader;

const UiLoginOps kVnLoginQuiet = loginfuzz::QuietOps();

constexpr u32 kVnFuzzEvents[] = {VN_EVENT_FAILED, VN_EVENT_HEROES, VN_EVENT_ITEMS, VN_EVENT_PRICES,
                                 VN_EVENT_SKILL_LISTS, VN_EVENT_DONE, VN_EVENT_REPLACED, VN_EVENT_QUOTE,
                                 VN_EVENT_SKILL_UNLOCKED, ITCLI_EVENT_GOLD, ITCLI_EVENT_ITEM_CHANGED};

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Three offers (a merchant at factor 1.5 with three goods, sell, kind
    // 7), a tab change, a failure, an exit.
    auto offer = [](char kind) {
        return std::string(1, '\x00') + kind + std::string(9, '\x00') + std::string("\x00\x00\xc0\x3f", 4) +
               std::string("\x07\x08\x07\x00\x00\x00", 6) + '\x03';
    };
    std::string s = offer('\x01') + offer('\x0b') + offer('\x07');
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
    u32 goods[6];
    for (u32 steps = 0; r.More() && steps < 64 && FrFrameIsValid(window); ++steps) {
        switch (r.Byte() % 4) {
        case 0: {
            // Zeroed to the merchant's shape, as the character client hands
            // offers over; the factor is any float, the goods any ids.
            VnBuyOffer offer{};
            offer.h = {r.Byte(), r.Word(), r.Word(), r.Byte() & 1u};
            const u32 factor = r.Word();
            std::memcpy(&offer.factor, &factor, sizeof factor);
            for (u32& g : goods)
                g = r.Byte() % 20;
            offer.count = r.Byte() % (std::size(goods) + 1);
            offer.items = offer.count ? goods : nullptr;
            offered += VnServiceRowOf(offer.h.kind) ? 1 : 0;
            VnFrameAddService(window, &offer.h);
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
