// A live hero unlock page fed random hero lists (ids of any size, repeats,
// professions beyond the table, broken lists), answers of any kind, point
// changes, selections and clicks in any order: nothing may crash or assert;
// one request at a time, and a hero is unlocked only by an answer to it.
#include <string>
#include <vector>

#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliText.h"
#include "Client/Char/ChCliTypes.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockHero.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"

namespace {

using loginfuzz::Reader;

const UiLoginOps kVnHeroLoginQuiet = loginfuzz::QuietOps();

u32 s_points = 0;
u32 s_requests = 0;
bool s_twice = false, s_pending = false;

u32 NoDoll(const FrMessage* msg, FrParam wparam, FrParam lparam) { return FrFrameDefProc(msg, wparam, lparam); }

const VnUnlockHeroOps kOps = {
    [] { return s_points; },
    [](u32 code) {
        s_twice |= s_pending;
        s_pending = true;
        ++s_requests;
        FuzzCheck(code >> 24 == VN_SERVICE_UNLOCK_HERO && (code & 0xFFFFFF) < VN_HERO_TABLE);
    },
    NoDoll,
    [](u32, u32) -> HandleRecord* { return nullptr; },
    [](HandleRecord*) {},
};

u32 OwnerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) { return FrFrameDefProc(msg, wparam, lparam); }

void Send(FrHandle page, u32 id, const void* record) {
    FrMsgSendTop(FrHandleToRecord(page), id, reinterpret_cast<FrParam>(record), 0);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Points 25500; a list of heroes 3, 5 (unlocked) and 200; select 3,
    // unlock, success; select 5; a failure; a double click.
    seeds->push_back(std::string("\xff\x00\x03\x03\x02\x00\x05\x04\x02\xc8\x01\x02\x01\x03\x02\x00\x03\x0e\x00"
                                 "\x01\x05\x03\x0e\x05\x05\x06",
                                 26));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        loginfuzz::Start(&kVnHeroLoginQuiet);
        VnUnlockHeroSetOps(&kOps);
        return true;
    }();
    (void)once;
    Reader r{data, size};
    s_pending = s_twice = false;
    s_requests = 0;
    s_points = r.Byte() * 100u;
    const FrHandle owner = FrFrameCreate(0, 0, 72, OwnerProc, 0, nullptr);
    if (!owner)
        return 0;
    const VnServiceOffer offer{VN_SERVICE_UNLOCK_HERO, 40, 0, 1};
    const FrHandle page = FrFrameCreate(owner, 0, 0, VnUnlockHeroProc, reinterpret_cast<FrParam>(&offer), nullptr);
    if (page)
        FrFrameSetRect(page, {0, 0}, {300.0f + r.Byte(), 100.0f + 2 * r.Byte()});
    for (u32 steps = 0; page && r.More() && steps < 64 && FrFrameIsValid(page); ++steps) {
        const u32 op = r.Byte() % 6;
        switch (op) {
        case 0: {
            // Up to eight heroes: ids near the table's end and far beyond it.
            HeroData heroes[8] = {};
            const u32 n = r.Byte() % 9;
            for (u32 i = 0; i < n; ++i) {
                const u32 b = r.Byte();
                heroes[i].hero = b < 200 ? b % 40 : b * 300u;
                heroes[i].primary = r.Byte() % 16;
                heroes[i].flags = r.Byte() & 3;
            }
            const HeroListEvent e{r.Byte() % 17, n, n && (r.Byte() & 7) ? heroes : nullptr};
            Send(page, VN_EVENT_HEROES, &e);
            break;
        }
        case 1: {
            const u32 hero = r.Byte() % 40;
            const FrHandle list = FrFrameGetChild(FrFrameGetChild(page, VN_HERO_LIST), VN_HERO_LIST_VIEW);
            const FrHandle content = list ? CtlViewGetContent(list) : 0;
            if (content && hero == 39)
                CtlFrameListClearSelection(content);
            else if (content && CtlFrameListGetItem(content, hero))
                CtlFrameListSelect(content, hero);
            break;
        }
        case 2: {
            const u32 kind = r.Byte() & 1 ? VN_SERVICE_UNLOCK_HERO : r.Byte() % 17;
            const u32 rec[2] = {kind, r.Byte() % 21};
            const bool done = r.Byte() & 1;
            const bool wasPending = s_pending;
            Send(page, done ? VN_EVENT_DONE : VN_EVENT_FAILED, rec);
            if (kind == VN_SERVICE_UNLOCK_HERO && wasPending)
                s_pending = false;
            break;
        }
        case 3:
            s_points = r.Byte() * 100u;
            FrMsgSendTop(FrHandleToRecord(page), PROGRESS_EVENT_COUNTER, r.Byte() & 1 ? 11 : 13, 0);
            break;
        case 4: {
            const FrHandle b = FrFrameGetChild(page, r.Byte() & 1 ? VN_HERO_BUTTON : VN_HERO_CANCEL);
            if (b && FrFrameIsShown(b) && FrFrameIsEnabled(b))
                FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        }
        default: {
            // A double click on a row.
            const FrHandle list = FrFrameGetChild(FrFrameGetChild(page, VN_HERO_LIST), VN_HERO_LIST_VIEW);
            const FrHandle content = list ? CtlViewGetContent(list) : 0;
            if (const FrHandle row = content ? CtlFrameListGetItem(content, r.Byte() % 40) : 0)
                FrFrameNotifyParent(row, 8, 0, 0);
            break;
        }
        }
        if (!FrFrameIsValid(page))
            break;
        FuzzCheck(!s_twice);
        VnUnlockHeroState st{};
        FrFrameSend(page, VN_HERO_GET_STATE, 0, reinterpret_cast<FrParam>(&st));
        FuzzCheck((st.pending != 0) == s_pending);
        FuzzCheck(st.unlockedWords % VN_HERO_CHUNK_WORDS == 0 && st.unlockedWords <= VN_HERO_CHUNK_WORDS);
    }
    loginfuzz::Close(owner);
    return 0;
}
