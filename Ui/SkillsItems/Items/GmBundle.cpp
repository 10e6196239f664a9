/*
 * Runs a frame with one button that is visible while the player holds a bundle item and drops it
 * when clicked. GmBundleProc reads the held item once on attach and then follows the taken and
 * dropped broadcasts, all of them through Show. A click just calls the drop hook; the button fades
 * out when the dropped broadcast comes back.
 */
#include "Ui/SkillsItems/Items/GmBundle.h"

#include <algorithm>

#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliHeld.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliRequest.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"

namespace {

const GmBundleNeighbours kDefaults = {
    [] { return ChCliGetContext() ? AgentId(ChCliGetPlayerAgentId()) : AgentId(0); },
    [](AgentId agent) { return ChCliGetContext() && agent ? ChCliGetAgentBundleItem(agent) : 0u; },
    [] { ChCliDropBundle(); },
};
const GmBundleNeighbours* g_n = &kDefaults;

constexpr u32 kMsgShown = FR_MSG_CLASS_FIRST + 63;  // lparam: u32* out

struct Bundle {
    FrHandle frame;
    u32 item;
};

// Fades only on a change between no item and some item; going from item 5 to item 9 just replaces
// the stored id. The id is stored last because the tests need the old one.
void Show(Bundle* b, u32 item) {
    const FrHandle button = FrFrameGetChild(b->frame, GM_BUNDLE_BUTTON);
    if (button && !b->item && item) {
        FrFrameEnable(button, 1);
        FrFrameFade(button, 0, 0.0f, 1.0f, GM_BUNDLE_FADE);
    } else if (button && b->item && !item) {
        FrFrameEnable(button, 0);
        FrFrameFade(button, 0, 1.0f, 0.0f, GM_BUNDLE_FADE);
    }
    b->item = item;
}

// Word 0 of the broadcast is the agent. A null payload or no player counts as not own, so callers
// may read further words after a true answer.
bool Own(const u32* w) {
    const AgentId player = g_n->playerAgent();
    return w && player && w[0] == player;
}

}  // namespace

void GmBundleSetNeighbours(const GmBundleNeighbours* n) {
    g_n = n ? n : &kDefaults;
}

const GmBundleNeighbours* GmBundleDefaultNeighbours() {
    return &kDefaults;
}

const GmBundleNeighbours* GmBundleNeighboursInUse() {
    return g_n;
}

u32 GmBundleShown(FrHandle frame) {
    u32 item = 0;
    // The query id is private to this procedure, so frames of another kind are not asked and give
    // 0.
    if (FrFrameIsValid(frame) && FrFrameHasProc(frame, GmBundleProc))
        FrFrameSend(frame, kMsgShown, 0, FrParam(&item));
    return item;
}

u32 GmBundleProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    auto* b = msg->instance ? static_cast<Bundle*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        const FrHandle f = msg->frame;
        // The default handling may have destroyed the frame, so nothing is allocated before this
        // check.
        if (!FrFrameIsValid(f))
            return r;
        b = new Bundle{f, 0};
        *msg->instance = b;
        FrFrameSetMouseMask(f, 0, 0xFFFFFFFFu);
        const FrHandle button = FrFrameCreate(f, GM_BUNDLE_BUTTON_STYLE, GM_BUNDLE_BUTTON, UiCtlBtnProc,
                                              FrParam(TextEncodeId(GM_BUNDLE_LABEL)), nullptr);
        if (!FrFrameIsValid(f))
            return r;
        if (FrFrameIsValid(button)) {
            // Disabled and transparent matches the stored item 0, so the Show below fades in an
            // item already held.
            FrFrameEnable(button, 0);
            FrFrameSetAlpha(button, 0.0f);
        }
        Show(b, g_n->bundleItem(g_n->playerAgent()));
        FrFrameSubscribe(f, GM_BUNDLE_EVENT_TAKEN);
        FrFrameSubscribe(f, GM_BUNDLE_EVENT_DROPPED);
        return r;
    }
    case FR_MSG_DETACH:
        delete b;
        *msg->instance = nullptr;
        break;
    case kMsgShown:
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = b ? b->item : 0;
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
            b && n && n->senderId == GM_BUNDLE_BUTTON && n->code == 6)
            g_n->drop();
        return 0;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); b && m && m->wanted) {
            FrSize child{0, 0};
            // Takes at least the offered width and the button's height: 200 offered and a button
            // of 80 by 24 give 200 by 24.
            if (const FrHandle button = FrFrameGetChild(b->frame, GM_BUNDLE_BUTTON))
                FrFrameMeasure(&child, button, {m->offeredWidth, m->offeredHeight});
            *m->wanted = {std::max(m->offeredWidth, child.width), child.height};
        }
        return 0;
    case GM_BUNDLE_EVENT_TAKEN:
        if (const u32* w = reinterpret_cast<const u32*>(wparam); b && Own(w))
            Show(b, w[1]);
        return 0;
    case GM_BUNDLE_EVENT_DROPPED:
        if (b && Own(reinterpret_cast<const u32*>(wparam)))
            Show(b, 0);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
