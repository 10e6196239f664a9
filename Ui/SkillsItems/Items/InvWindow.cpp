/*
 * Runs the inventory window: a fixed stack of selector, divider, equipment pane and bag bar, with
 * at most one open bag below them. Clicks, keys, messages and item events lead to Open, which
 * toggles a bag, updates the bag bar and the layout, tells the parent and remembers the bag as a
 * preference. Window::open is the shared state, serving both as bag index and as the id of that
 * bag's child frame. Calls to children or the parent can end the frame, so several steps test it
 * before going on.
 */
#include "Ui/SkillsItems/Items/InvWindow.h"

#include <cstring>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "Ui/SkillsItems/Items/InvBars.h"
#include "Ui/SkillsItems/Items/InvEquipment.h"
#include "Ui/SkillsItems/Items/InvSlot.h"
#include "Ui/SkillsItems/Items/InvVisibility.h"

namespace {

constexpr u32 kChildStyle = 0x300;
constexpr u32 kPlaceTop = 274, kPlaceStack = 304, kMeasureBag = 276;
constexpr u32 kSideTop = 0x10;
constexpr u32 kStorageGold = 4, kTakenWhole = 5;

const InvWindowOps kDefaults = {
    PrGetValue,
    [](u32 index, u32 value) { PrSetValue(index, value); },
    [] { return u32(ChCliGetPlayerAgentId()); },
    [](u32 agent) { return ChCliGetAgentName(AgentId(agent)); },
};
const InvWindowOps* s_ops = &kDefaults;
const InvWindowOps& Ops() { return *s_ops; }

// One per frame, made in Attach and deleted at FR_MSG_DETACH. The field open holds a bag index
// below INV_BARS_PLACES or INV_WINDOW_NO_BAG.
struct Window {
    u32 open = INV_WINDOW_NO_BAG;
    FrHandle frame = 0;
};

Window* WindowOf(const FrMessage* msg) {
    auto* w = static_cast<Window*>(*msg->instance);
    ASSERT_MSG(w, "inventory window: no object");
    return w;
}

// Reads one 32-bit word of an event record. A null record reads as 0, which is also a valid bag
// index, so callers that compare bags must test wparam themselves.
u32 Word(FrParam wparam, u32 index) {
    u32 v = 0;
    if (wparam)
        std::memcpy(&v, reinterpret_cast<const u32*>(wparam) + index, sizeof v);
    return v;
}

// Stand-in for the party-member selector until the agent windows bring
// theirs: it always shows the player's own agent.
u32 SelectorProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
    case FR_MSG_ATTACH:
    case FR_MSG_DETACH:
        return 0;
    case INV_SELECTOR_MSG_AGENT:
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = Ops().playerAgent();
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Asks the parent on every call instead of keeping a copy. The answer stays 0, not pinned, when
// the parent does not fill it in.
bool Pinned(FrHandle frame) {
    u32 answer = 0;
    FrFrameNotifyParent(frame, INV_WINDOW_ASK_PIN, FrParam(&answer), 0);
    return answer != 0;
}

// The range test comes first, so an index from a preference or a message can be passed in
// unchecked. The place must also hold a bag item that the item client still has.
bool BagExists(u32 bag) {
    return bag < INV_BARS_PLACES && InvBagInUse().bagItemId(bag) && InvBagInUse().itemExists(InvBagInUse().bagItemId(bag));
}

void Bars(FrHandle frame, u32 open) {
    if (const FrHandle bars = FrFrameGetChild(frame, INV_WINDOW_BARS))
        FrFrameSend(bars, INV_BARS_MSG_OPEN, open, 0);
}

// Works as a toggle: the bag already open is closed, and so is the current one when the wanted bag
// does not exist. Callers that must not close an open bag go through OpenUnlessOpen; callers that
// want it closed pass w->open. Closing does not touch the preference, so the remembered bag
// survives it.
void Open(Window* w, u32 bag) {
    const FrHandle frame = w->frame;
    if (w->open < INV_BARS_PLACES)
        if (const FrHandle old = FrFrameGetChild(frame, w->open))
            FrFrameDestroy(old);
    // w->open still holds the old bag here, which is how a second request for the same bag is
    // recognised. It must not be changed before this test.
    if (bag == w->open || !BagExists(bag)) {
        w->open = INV_WINDOW_NO_BAG;
        Bars(frame, INV_WINDOW_NO_BAG);
        FrFrameQueueLayout(frame);
        FrFrameUpdateLayout(frame);
        return;
    }
    // Set before the child is created, so that layout and notices during creation already see the
    // new bag. Stack skips a bag whose child does not exist yet.
    w->open = bag;
    Bars(frame, bag);
    FrFrameQueueLayout(frame);
    FrFrameUpdateLayout(frame);
    // The child can already exist, hidden by an earlier hover during a drag; it is then shown
    // again instead of being created twice under the same id.
    if (const FrHandle shown = FrFrameGetChild(frame, bag))
        FrFrameShow(shown, 1);
    else
        FrFrameCreate(frame, kChildStyle, bag, InvBagProc, FrParam(bag), nullptr);
    if (!FrFrameIsValid(frame))
        return;
    // The layout above ran before a new bag child existed; this one gives it its place.
    FrFrameQueueLayout(frame);
    FrFrameUpdateLayout(frame);
    FrFrameNotifyParent(frame, INV_WINDOW_OPENED, bag, 0);
    // Stored one higher so that 0 can mean no remembered bag: bag 2 is saved as 3, and readers
    // subtract 1.
    Ops().setPrefValue(INV_WINDOW_PREF_BAG, bag + 1);
}

void OpenUnlessOpen(Window* w, u32 bag) {
    if (bag != w->open)
        Open(w, bag);
}

// Agent 0, or an agent without a name, gets the plain window title. The equipment pane is told the
// agent in either case.
void ShowAgent(FrHandle frame, u32 agent) {
    if (const FrHandle pane = FrFrameGetChild(frame, INV_WINDOW_EQUIPMENT))
        FrFrameSend(pane, FR_MSG_CLASS_FIRST, agent, 0);
    const TextWord* name = agent ? Ops().agentName(agent) : nullptr;
    if (name)
        FrFrameSetTitle(frame, TextEncodeIdArgs(INV_WINDOW_TITLE_AGENT,
                                                {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(INV_WINDOW_TITLE)),
                                                 TextArgCoded(TEXT_ARG_CODED_FIRST + 1, name)}));
    else
        FrFrameSetTitle(frame, TextEncodeId(INV_WINDOW_TITLE));
}

void Attach(const FrMessage* msg) {
    ASSERT_MSG(!*msg->instance, "inventory window: attached twice");
    const FrHandle frame = msg->frame;
    auto* w = new Window;
    // The object must be stored before the children are created, because their notices reach
    // WindowOf, which asserts on a null instance.
    w->frame = frame;
    *msg->instance = w;
    FrFrameSetMouseMask(frame, FR_MOUSE_DROP, 0);
    const struct {
        u32 id;
        FrMsgProc proc;
    } children[] = {{INV_WINDOW_BARS, InvBagsProc},
                    {INV_WINDOW_EQUIPMENT, InvEquipmentProc},
                    {INV_WINDOW_DIVIDER, UiCtlDividerProc},
                    {INV_WINDOW_SELECTOR, SelectorProc}};
    for (const auto& c : children) {
        FrFrameCreate(frame, kChildStyle, c.id, c.proc, 0, nullptr);
        // The detach of a destroyed frame deletes w as well, so neither may be used after this
        // point.
        if (!FrFrameIsValid(frame))
            return;
    }
    const u32 remembered = Ops().prefValue(INV_WINDOW_PREF_BAG);
    // A pinned window opens the pinned bag whatever was remembered. No bag is open yet, so the
    // toggle in Open can only open here.
    if (Pinned(frame))
        Open(w, INV_WINDOW_PINNED_BAG);
    else if (remembered)
        Open(w, remembered - 1);
    if (!FrFrameIsValid(frame))
        return;
    u32 agent = 0;
    if (const FrHandle selector = FrFrameGetChild(frame, INV_WINDOW_SELECTOR))
        FrFrameSend(selector, INV_SELECTOR_MSG_AGENT, 0, FrParam(&agent));
    ShowAgent(frame, agent);
    // The action ids are consecutive, one per bag, so FR_MSG_KEY_DOWN gets the bag index by
    // subtracting INV_WINDOW_ACTION_FIRST.
    for (u32 a = 0; a < INV_WINDOW_ACTIONS; ++a)
        FrFrameAddHotkey(frame, INV_WINDOW_ACTION_FIRST + a, FR_HOTKEY_ANY_MODIFIERS);
    FrFrameSubscribe(frame, ITCLI_EVENT_BAG_SLOTS_SWAPPED);
    FrFrameSubscribe(frame, ITCLI_EVENT_BAG_DETACHED);
}

// Children top to bottom: selector, divider, equipment pane, bag bar, the
// open bag.
void Stack(FrHandle frame, const Window* w, FrRect* rect, FrSize* measured) {
    const struct {
        u32 id, flags;
        float gapBefore;
    } rows[] = {{INV_WINDOW_SELECTOR, kPlaceTop, 0},
                {INV_WINDOW_DIVIDER, kPlaceStack, 2},
                {INV_WINDOW_EQUIPMENT, kPlaceStack, 0},
                {INV_WINDOW_BARS, kPlaceStack, 5}};
    for (const auto& r : rows) {
        const FrHandle child = FrFrameGetChild(frame, r.id);
        if (!child)
            continue;
        MarginsSizeSpec spec{};
        if (measured) {
            MarginsInsetRectSum(kSideTop, rect, r.gapBefore, measured);
            MarginsMeasure(child, r.flags, rect, measured, &spec);
        } else {
            MarginsInsetRect(kSideTop, rect, r.gapBefore);
            MarginsPlace(child, r.flags, rect, &spec);
        }
    }
    // The open bag comes last, 8 below the bar. Hidden bags kept during a drag are not looked at
    // and take no room.
    if (w->open >= INV_BARS_PLACES)
        return;
    const FrHandle bag = FrFrameGetChild(frame, w->open);
    if (!bag)
        return;
    MarginsSizeSpec spec{};
    if (measured) {
        MarginsInsetRectSum(kSideTop, rect, 8, measured);
        MarginsMeasure(bag, kMeasureBag, rect, measured, &spec);
    } else {
        MarginsInsetRect(kSideTop, rect, 8);
        MarginsPlace(bag, kPlaceTop, rect, &spec);
    }
}

void ChildNotify(Window* w, const FrNotifyRecord* n) {
    const FrHandle frame = w->frame;
    const u32 id = FrFrameGetId(n->sender);
    if (id < INV_BARS_PLACES) {
        if (n->code == INV_BAG_DRAG_ENDED) {
            // Clears up the bags that hovering left hidden. Dragging from bag 1 and hovering over
            // bag 2 hides 1 and opens 2; when the drag ends, 1 is destroyed and 2 stays.
            for (u32 b = 0; b < INV_BARS_PLACES; ++b)
                if (b != w->open)
                    if (const FrHandle other = FrFrameGetChild(frame, b))
                        FrFrameDestroy(other);
        } else if (n->code == INV_BAG_RESIZED) {
            FrFrameQueueLayout(frame);
            FrFrameUpdateLayout(frame);
        }
        return;
    }
    switch (id) {
    case INV_WINDOW_BARS: {
        const u32 bag = u32(n->first);
        if (bag >= INV_BARS_PLACES)
            return;
        if (n->code == INV_BARS_CLICK) {
            // The parent hears of the opening first and may destroy the window in response, hence
            // the test before w is used. The pinned bag is opened without this notice.
            if (bag != INV_WINDOW_PINNED_BAG)
                FrFrameNotifyParent(frame, INV_WINDOW_OPENING, 0, 0);
            if (FrFrameIsValid(frame))
                Open(w, bag);
        } else if (n->code == INV_BARS_HOVER) {
            if (bag == w->open || !BagExists(bag) || Pinned(frame))
                return;
            // The shown bag is hidden rather than destroyed, so its frame lives on until
            // INV_BAG_DRAG_ENDED. Setting w->open to INV_WINDOW_NO_BAG before calling Open is what
            // keeps Open from destroying it.
            if (w->open < INV_BARS_PLACES)
                if (const FrHandle shown = FrFrameGetChild(frame, w->open))
                    FrFrameShow(shown, 0);
            w->open = INV_WINDOW_NO_BAG;
            FrFrameQueueLayout(frame);
            Open(w, bag);
        }
        return;
    }
    case INV_WINDOW_EQUIPMENT:
        if (n->code == 6 || n->code == 7)
            FrFrameNotifyParent(frame, n->code == 6 ? INV_WINDOW_EQUIPMENT_6 : INV_WINDOW_EQUIPMENT_7, n->first,
                                n->second);
        return;
    case INV_WINDOW_SELECTOR:
        if (n->code == 6)
            ShowAgent(frame, u32(n->first));
        return;
    default: return;
    }
}

}  // namespace

// Only the pointer is kept, so the table passed in must stay alive while it is installed.
void InvWindowInstall(const InvWindowOps* ops) { s_ops = ops ? ops : &kDefaults; }
const InvWindowOps& InvWindowDefaults() { return kDefaults; }
const InvWindowOps& InvWindowInUse() { return Ops(); }

// Relies on the window writing the answer before the send returns; without an answer the result is
// INV_WINDOW_NO_BAG.
u32 InvWindowOpenBag(FrHandle window) {
    u32 open = INV_WINDOW_NO_BAG;
    FrFrameSend(window, FR_MSG_CLASS_FIRST + 8, 0, FrParam(&open));
    return open;
}

u32 InvWindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH:
        Attach(msg);
        return 0;
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Window>(msg, "inventory window: no object");
        return 0;
    case FR_MSG_KEY_DOWN: {
        const auto* k = reinterpret_cast<const FrKeyEvent*>(wparam);
        if (k && k->key >= INV_WINDOW_ACTION_FIRST && k->key < INV_WINDOW_ACTION_FIRST + INV_WINDOW_ACTIONS) {
            Window* w = WindowOf(msg);
            const u32 bag = k->key - INV_WINDOW_ACTION_FIRST;
            // A bag key never closes its bag, unlike a click on the bar. The key counts as handled
            // even when there is no such bag.
            if (BagExists(bag)) {
                FrFrameNotifyParent(frame, INV_WINDOW_OPENING, 0, 0);
                if (FrFrameIsValid(frame))
                    OpenUnlessOpen(w, bag);
            }
            return 0;
        }
        break;
    }
    case FR_MSG_DROP_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        // Drags with another parameter leave the result as the sender set it.
        if (d->parameter == kStorageGold)
            *reinterpret_cast<i32*>(d->result) = kTakenWhole;
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (r) {
            FrRect rect{0, 0, r->clientWidth, r->clientHeight};
            Stack(frame, WindowOf(msg), &rect, nullptr);
        }
        // Leaves the switch instead of returning, so the message is also passed on after the
        // children are placed.
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{};
        Stack(frame, WindowOf(msg), &rect, &size);
        // As wide as the widest of the pane, the bar and the bag.
        float widest = 0;
        for (u32 id : {INV_WINDOW_EQUIPMENT, INV_WINDOW_BARS, INV_WINDOW_DIVIDER})
            if (const FrHandle c = FrFrameGetChild(frame, id)) {
                FrSize s{};
                FrFrameMeasure(&s, c, FrSize{m->offeredWidth, m->offeredHeight});
                widest = s.width > widest ? s.width : widest;
            }
        const Window* w = WindowOf(msg);
        if (w->open < INV_BARS_PLACES)
            if (const FrHandle bag = FrFrameGetChild(frame, w->open)) {
                FrSize s{};
                FrFrameMeasure(&s, bag, FrSize{m->offeredWidth, m->offeredHeight});
                widest = s.width > widest ? s.width : widest;
            }
        *m->wanted = FrSize{widest > 0 && size.width > widest ? widest : size.width, size.height};
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY:
        ChildNotify(WindowOf(msg), reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    case INV_WINDOW_MSG_PIN: {
        Window* w = WindowOf(msg);
        // Passing the open bag back to Open closes it. If the pinned bag is already open, neither
        // call does anything.
        if (w->open != INV_WINDOW_NO_BAG && w->open != INV_WINDOW_PINNED_BAG)
            Open(w, w->open);
        OpenUnlessOpen(w, INV_WINDOW_PINNED_BAG);
        return 0;
    }
    case INV_WINDOW_MSG_RESTORE: {
        const u32 remembered = Ops().prefValue(INV_WINDOW_PREF_BAG);
        if (remembered)
            OpenUnlessOpen(WindowOf(msg), remembered - 1);
        return 0;
    }
    case INV_WINDOW_MSG_OPEN:
        // While the window is pinned, neither this message nor INV_WINDOW_MSG_TOGGLE changes the
        // bag.
        if (!Pinned(frame))
            OpenUnlessOpen(WindowOf(msg), u32(wparam));
        return 0;
    case INV_WINDOW_MSG_TOGGLE:
        if (!Pinned(frame))
            Open(WindowOf(msg), u32(wparam));
        return 0;
    case FR_MSG_CLASS_FIRST + 8:
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = WindowOf(msg)->open;
        return 0;
    case ITCLI_EVENT_BAG_SLOTS_SWAPPED:
    case ITCLI_EVENT_BAG_DETACHED: {
        Window* w = WindowOf(msg);
        // A swap names two places, in words 1 and 2; a detach is checked on word 1 only. With bag
        // 1 open, a swap of 1 and 3 closes it and a swap of 2 and 3 leaves it open.
        const bool concerned = w->open != INV_WINDOW_NO_BAG &&
                               (Word(wparam, 1) == w->open ||
                                (msg->id == ITCLI_EVENT_BAG_SLOTS_SWAPPED && Word(wparam, 2) == w->open));
        if (wparam && concerned)
            Open(w, w->open);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
