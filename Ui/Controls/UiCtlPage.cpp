/*
 * Skins the page control, its background, the scroll view and the message box by answering the few
 * messages in which they differ from their base. Three of the four name an engine procedure as
 * base in the class query, then hand it procedures and sizes when it asks for its skin. Whatever
 * is not answered goes on through the shared pass-on call. No state is kept, so class registration
 * has nothing to load or free.
 */
#include "Ui/Controls/UiCtlPage.h"

#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlList.h"

u32 UiCtlPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlPageProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, 0};
        return 0;
    case CTL_PAGE_MSG_METRICS:
        // Single-tab mode keeps the zeroed record.
        if (wparam == 0)
            *reinterpret_cast<CtlPageMetrics*>(lparam) =
                CtlPageMetrics{UiCtlPageBackProc, UiCtlTabProc, 8, 0, -2, 26, 0};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Names no base in the class query, unlike the other three, and paints its own art.
u32 UiCtlPageBackProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // Bit 0 stands for layer 0, the layer the art is added to. Other dirty layers need nothing
        // here, and the message is passed on either way.
        if (p->dirty & 1)
            UiArtNineGrid(msg->frame, p->frame, 134720, 32, 32, 0);
        break;
    }
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{8, 8, 8, 12};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlViewProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    // The answer is a procedure pointer written through lparam, so the view's scroll bars get the
    // skin from the list controls.
    case CTL_VIEW_MSG_BAR_SKIN:
        *reinterpret_cast<FrMsgProc*>(lparam) = UiCtlScrollProc;
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiDlgMsgProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = DlgMsgProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    // The buttons and the scrolling part get the skinned procedures; the latter is the view skin
    // above, which in turn supplies the scroll bar skin.
    case DLG_MSG_MSG_SKIN:
        *reinterpret_cast<DlgMsgSkin*>(lparam) = DlgMsgSkin{UiCtlBtnProc, UiCtlViewProc};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
