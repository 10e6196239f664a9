/*
 * Turns a message number into a call of one virtual slot on a controller. A table built at compile
 * time from kRoutes maps the number to a slot, and the dispatcher switches on that slot. Default
 * processing then follows for each message, routed or not, and supplies the result. The other
 * function fetches the controller from the instance slot and stops the program if there is none.
 */
#include "Ui/Controls/UiCtlInstance.h"

namespace {

constexpr u8 kNoSlot = 0xFF;
constexpr u32 kTableSize = 61;  // messages 1 to 61

struct SlotOfMessage {
    u32 message;
    u8 slot;
};
// The slots that messages reach; 7, 11 and 12 are absent.
constexpr SlotOfMessage kRoutes[] = {
    {FR_MSG_RENDER, 0},         {FR_MSG_TICK, 1},           {FR_MSG_PAINT, 2},
    {FR_MSG_CHARACTER, 3},      {FR_MSG_QUERY_CLOSE, 4},    {FR_MSG_PAINT_REQUEST, 5},
    {FR_MSG_ATTACH, 6},         {FR_MSG_DETACH, 8},         {FR_MSG_ENABLE, 9},
    {FR_MSG_MARGINS, 10},       {FR_MSG_KEY_DOWN, 13},      {FR_MSG_KEY_BINDINGS, 14},
    {FR_MSG_LANGUAGE, 15},      {FR_MSG_MOUSE_DOWN, 16},    {FR_MSG_HOVER, 17},
    {FR_MSG_MOUSE_MOVE, 18},    {FR_MSG_MOUSE_UP, 19},      {FR_MSG_APP_EVENT, 20},
    {FR_MSG_CHILD_NOTIFY, 21},  {FR_MSG_NOTIFY, 22},        {FR_MSG_PLACED, 23},
    {FR_MSG_UPDATE, 24},        {FR_MSG_CUSTOM_DRAW, 25},   {FR_MSG_SHOW, 26},
    {FR_MSG_RESIZED, 27},       {FR_MSG_MEASURE, 28},       {FR_MSG_TEXT_READY, 29},
    {FR_MSG_TIMER, 30},
};
// Slots 0 to 30 less the three absent ones make 28. A new route needs this count and a case in the
// dispatcher changed with it.
static_assert(sizeof(kRoutes) / sizeof(kRoutes[0]) == 28);

struct SlotTable {
    u8 slot[kTableSize];
};

// The table is filled with kNoSlot first because 0 is a real slot: entries left at zero would call
// OnRender.
constexpr SlotTable MakeTable() {
    SlotTable t{};
    for (u8& s : t.slot)
        s = kNoSlot;
    for (SlotOfMessage r : kRoutes)
        t.slot[r.message - 1] = r.slot;
    return t;
}

constexpr SlotTable kSlots = MakeTable();

}  // namespace

u32 UiCtlInstanceDispatch(UiCtlBase* c, const FrMessage* msg, FrParam w, FrParam l) {
    // Message 0 wraps to 0xFFFFFFFF and fails the range test like any number above 61; message 61
    // is index 60, the last entry.
    u32 index = msg->id - 1;
    switch (index < kTableSize ? kSlots.slot[index] : kNoSlot) {
    case 0: c->OnRender(w); break;
    case 1: c->OnTick(w); break;
    case 2: c->OnPaint(w); break;
    case 3: c->OnChar(w); break;
    case 4: c->OnQueryClose(l); break;
    case 5: c->OnPaintRequest(w); break;
    case 6: c->OnAttach(w); break;
    case 8: c->OnDetach(); break;
    case 9: c->OnEnable(w); break;
    case 10: c->OnMargins(l); break;
    case 13: c->OnKeyDown(w); break;
    case 14: c->OnBindingsChanged(); break;
    case 15: c->OnLanguageChanged(w); break;
    case 16: c->OnMouseDown(w); break;
    case 17: c->OnHover(w); break;
    case 18: c->OnMouseMove(w); break;
    case 19: c->OnMouseUp(w); break;
    case 20: c->OnPostedEvent(w); break;
    case 21: c->OnChildNotify(w); break;
    case 22: c->OnNotify(w, l); break;
    case 23: c->OnPlaced(w); break;
    case 24: c->OnUpdate(w); break;
    case 25: c->OnDraw(w); break;
    case 26: c->OnShow(w); break;
    case 27: c->OnResized(w); break;
    case 28: c->OnMeasure(w); break;
    case 29: c->OnTextReady(w); break;
    case 30: c->OnTimer(w); break;
    default: break;
    }
    return FrFrameDefProc(msg, w, l);
}

UiCtlBase* UiCtlInstanceGetController(const FrMessage* msg) {
    // A null address means there is no slot at all, a null content that no controller is bound.
    // The slot must have been stored as a UiCtlBase pointer, since the cast back from void does
    // not adjust it.
    if (!msg->instance)
        AssertFatal("", "UiCtlInstance", 109);
    if (!*msg->instance)
        AssertFatal("", "UiCtlInstance", 111);
    return static_cast<UiCtlBase*>(*msg->instance);
}
