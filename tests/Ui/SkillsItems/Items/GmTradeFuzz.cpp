// The trade window, opened at the prompt or trading, fed the trade
// broadcasts in random order with random payloads (null ones too),
// interleaved with its buttons' clicks, its carts' and gold edit's
// notifications, the warning box's answers, close requests and the game
// view's class messages, over a stand-in trade client that sends or refuses
// at the input's word and whose offers are random. Nothing may crash or
// assert.
#include "Client/Item/TrdCli.h"
#include "Ui/SkillsItems/Items/GmTrade.h"
#include "Ui/SkillsItems/Items/GmTradeCart.h"
#include "tests/Ui/SkillsItems/Items/GmTradeFuzz.h"

using namespace tradefuzz;

namespace {

// The ops below capture nothing, so they read the input through this pointer. It points at a local
// of the current run, which is why it is set before the window exists and cleared at the end.
FuzzReader* g_r = nullptr;
bool g_busy = false;
TrdCliEntry g_partner[12], g_own[4];
u32 g_partnerCount = 0, g_ownCount = 0, g_partnerGold = 0, g_ownGold = 0;

// Decides the fate of a request. While one waits it returns 0 without using up input. Otherwise
// one byte decides: 10 refuses, 14 sends but leaves the client idle, and 8 sends and leaves it
// busy.
u32 Sent() {
    if (g_busy)
        return 0;
    const u32 b = g_r->Byte();
    if (b % 5 == 0)
        return 0;
    g_busy = b % 7 != 0;
    return 1;
}

const GmTradeOps& Ops() {
    static GmTradeOps o = [] {
        GmTradeOps x = GmTradeDefaults();
        // Cancel can also answer 2. The extra byte is read only after a request that went out, so
        // a refusal stays 0.
        x.cancel = [] {
            const u32 s = Sent();
            return s && g_r->Byte() % 6 == 0 ? 2u : s;
        };
        x.accept = Sent;
        x.unaccept = Sent;
        x.offer = [](u32, u32) { return Sent(); };
        x.remove = [](u32) { return Sent(); };
        x.submit = [](u32) { return Sent(); };
        x.modify = Sent;
        x.busy = [] { return g_busy ? 1u : 0u; };
        x.partnerOffer = [](u32* gold, u32* count, const TrdCliEntry** entries) {
            *gold = g_partnerGold;
            *count = g_partnerCount;
            *entries = g_partner;
        };
        x.playerOffer = [](u32* gold, u32* count, const TrdCliEntry** entries) {
            *gold = g_ownGold;
            *count = g_ownCount;
            *entries = g_own;
        };
        // Odd player numbers have a name and even ones give null, so the window meets both.
        x.playerName = [](u32 player) { return player % 2 ? TextEncodeId(1) : nullptr; };
        x.postText = [](u32, const TextWord*) {};
        x.playSound = [](u32) {};
        return x;
    }();
    return o;
}

// Draws both sides' offers anew. The remainders 13 and 5 allow counts up to 12 and 4, exactly the
// sizes of the arrays, so the loops cannot run past them.
void Offers(FuzzReader& r) {
    g_partnerGold = r.Byte() % 2 ? r.Word() : r.Byte();
    g_ownGold = r.Byte() % 2 ? r.Word() : r.Byte();
    g_partnerCount = r.Byte() % 13;
    g_ownCount = r.Byte() % 5;
    for (u32 i = 0; i < g_partnerCount; ++i)
        g_partner[i] = {AnyItem(r), r.Byte() % 4 ? r.Byte() : r.Word()};
    for (u32 i = 0; i < g_ownCount; ++i)
        g_own[i] = {AnyItem(r), r.Byte()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The frame system and the ops are set up once per process, while the window, items and offers
    // are made anew for each input.
    static bool started = false;
    if (!started) {
        Start();
        GmTradeInstall(&Ops());
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    g_busy = false;
    Items(r);
    Offers(r);
    const GmTradeParam p{r.Byte() % 2, r.Byte()};
    const FrHandle w = FrFrameCreate(g_parent, 0, 70, GmTradeProc, FrParam(&p), nullptr);
    // The window may already be gone after its creation, so its handle is tested before use here
    // and again before each step.
    if (FrFrameIsValid(w))
        FrFrameSetRect(w, {100, 100}, {float(200 + r.Byte() * 2), float(200 + r.Byte() * 2)});
    const u32 events[] = {TRDCLI_EVENT_CANCELLED, TRDCLI_EVENT_PARTNER_GOLD, TRDCLI_EVENT_ENDED,
                          TRDCLI_EVENT_SIGNAL_6,  TRDCLI_EVENT_PARTNER_OFFER, TRDCLI_EVENT_RESULT_3,
                          TRDCLI_EVENT_VALUE_2,   TRDCLI_EVENT_REFUSED,       TRDCLI_EVENT_AGREED};
    for (u32 steps = 0; r.More() && steps < 300 && FrFrameIsValid(w); ++steps) {
        switch (r.Byte() % 9) {
        case 0:
        case 1: {
            const u32 id = events[r.Byte() % 9];
            // These four events end a waiting request. The flag drops before the broadcast, so a
            // handler that sends its next request at once finds the client free.
            if (id == TRDCLI_EVENT_REFUSED || id == TRDCLI_EVENT_AGREED || id == TRDCLI_EVENT_CANCELLED ||
                id == TRDCLI_EVENT_ENDED)
                g_busy = false;
            const u32 words[2] = {r.Word(), r.Word()};
            FrMsgBroadcast(id, r.Byte() % 4 ? FrParam(words) : 0, 0);
            break;
        }
        case 2: {
            // A child's notification: buttons, carts, gold edit, box.
            const u32 child = r.Byte() % 15;
            // Read even when the chosen child turns out not to exist, so the input is used up the
            // same way in both cases.
            const GmTradeCartEntry e{AnyItem(r), r.Byte()};
            const u32 code = 6 + r.Byte() % 6;
            // Children 7 and 8 pass the address of a real entry; the others pass a raw word from
            // the input.
            if (const FrHandle c = FrFrameGetChild(w, child))
                FrFrameNotifyParent(c, code, child == 7 || child == 8 ? FrParam(&e) : FrParam(r.Word()), 0);
            break;
        }
        case 3:
            FrFrameClose(w);
            break;
        case 4: {
            u32 out = 0;
            FrFrameSend(w, 64 + r.Byte() % 3, 0, r.Byte() % 2 ? FrParam(&out) : 0);
            break;
        }
        case 5:
            Offers(r);
            break;
        case 6:
            Items(r);
            break;
        case 7:
            g_busy = r.Byte() % 2;
            break;
        default:
            // Sides run from 0 to 765, so empty and very narrow windows are laid out too.
            FrFrameSetRect(w, {100, 100}, {float(r.Byte() * 3), float(r.Byte() * 3)});
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    if (FrFrameIsValid(w))
        FrFrameDestroy(w);
    // Cleaning up may still run code that calls the ops, so it comes before the reader is let go.
    FrDragImageDestroy();
    FrContentTick(0);
    g_r = nullptr;
    return 0;
}
