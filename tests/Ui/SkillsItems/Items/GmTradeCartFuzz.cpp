// Two live trade carts, the player's and the partner's, fed the partner's
// offer with random items and quantities (message 64), the trade window's
// verdicts, locks and freezes (65 to 69), the item broadcasts with random
// records (null ones too), drops, drop queries, presses and drag ends on
// their slots, the quantity dialog's answers, item records that come and go,
// and content passes. Nothing may crash or assert.
#include "Ui/SkillsItems/Items/GmTradeCart.h"
#include "Ui/Controls/UiIcon.h"
#include "Engine/Controls/CtlFrameList.h"
#include "tests/Ui/SkillsItems/Items/GmTradeFuzz.h"

using namespace tradefuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    Items(r);
    FrHandle carts[2] = {
        FrFrameCreate(g_parent, 0, 10, GmTradeCartProc, 0, nullptr),
        FrFrameCreate(g_parent, GM_TRADECART_LOCKED, 11, GmTradeCartProc, 0, nullptr),
    };
    for (u32 i = 0; i < 2; ++i)
        FrFrameSetRect(carts[i], {20, 200.0f * i}, {float(200 + r.Byte() * 2), float(r.Byte())});
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        const FrHandle cart = carts[r.Byte() % 2];
        if (!FrFrameIsValid(cart))
            break;
        const FrHandle slot = CtlFrameListGetItem(FrFrameGetChild(cart, GM_TRADECART_SLOTS), r.Byte() % 8);
        switch (r.Byte() % 10) {
        case 0:
        case 1: {
            const GmTradeCartEntry e{AnyItem(r), r.Byte() % 4 ? r.Byte() % 260 : r.Word()};
            FrFrameSend(cart, GM_TRADECART_MSG_ADD, r.Byte() % 16 ? FrParam(&e) : 0, 0);
            break;
        }
        case 2:
            FrFrameSend(cart, GM_TRADECART_MSG_ACCEPTED + r.Byte() % 5, r.Byte() % 3, 0);
            break;
        case 3: {
            const u32 ids[] = {ITCLI_EVENT_ITEM_REMOVED, ITCLI_EVENT_ITEM_CHANGED, UI_ICON_ITEM_CHANGED};
            const u32 words[4] = {kInventory, AnyItem(r), r.Byte(), r.Byte()};
            const u32 id = ids[r.Byte() % 3];
            const u32* record = id == ITCLI_EVENT_ITEM_REMOVED ? words : words + 1;
            FrMsgBroadcast(id, r.Byte() % 8 ? FrParam(record) : 0, 0);
            break;
        }
        case 4:
        case 5: {
            if (!slot)
                break;
            // A drop query and, when accepted or not, a drop.
            u32 item = AnyItem(r);
            i32 accept = 0;
            const u32 kind = 4 + r.Byte() % 5;
            FrDragMsg d{0, 0, kind, r.Byte() % 8 ? &item : nullptr, reinterpret_cast<intptr_t>(&accept), 0, 0};
            FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
            if (FrFrameIsValid(slot))
                FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DRAG_OVER, r.Byte() & 1, 0);
            if (FrFrameIsValid(slot) && (accept || r.Byte() % 4 == 0))
                FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DROP, FrParam(&d), 0);
            break;
        }
        case 6: {
            if (!slot)
                break;
            // A press, a move far enough to drag, and the drag's end.
            FrMouseMsg m{};
            m.button = r.Byte() % 2;
            m.doubleClick = r.Byte() % 3 == 0;
            FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
            if (!FrFrameIsValid(slot))
                break;
            m.x = float(r.Byte() % 8);
            m.y = float(r.Byte() % 8);
            FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_MOUSE_MOVE, FrParam(&m), 0);
            FrDragMsg d{};
            d.result = intptr_t(r.Byte() % 8);
            if (FrFrameIsValid(slot))
                FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0);
            if (FrGetDragSource())
                FrCancelDrag();
            if (FrFrameIsValid(slot))
                FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DRAG_END, FrParam(&d), 0);
            if (FrFrameIsValid(slot))
                FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_MOUSE_UP, FrParam(&m), 0);
            break;
        }
        case 7:
            // The quantity dialog's answer, whatever it says.
            if (const FrHandle d = FrFrameGetChild(cart, GM_TRADECART_QUANTITY))
                FrFrameNotifyParent(d, 6 + r.Byte() % 2, AnyItem(r), r.Byte() % 4 ? r.Byte() : r.Word());
            break;
        case 8:
            Items(r);
            break;
        default:
            FrFrameSetRect(cart, {20, 0}, {float(r.Byte() * 2), float(r.Byte())});
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    for (FrHandle f : carts)
        if (FrFrameIsValid(f))
            FrFrameDestroy(f);
    FrDragImageDestroy();
    FrContentTick(0);
    return 0;
}
