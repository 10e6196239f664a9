// The game view's mouse, clicks on agents, interaction, filters and drops.
#include "Ui/Game/GmViewMouse.h"

#include <cmath>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/SkillsItems/Items/GmGoldSplit.h"
#include "Ui/SkillsItems/Items/GmItemSplit.h"
#include "Ui/SkillsItems/Items/MarpConfirmRemoval.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"

namespace {

// Turns the view's mouse messages into camera, walking, selection and drop actions.
// GmViewMouseMessage dispatches them; a world click that hits an agent is broadcast as a select
// event, which comes back through the subscription made in GmViewMouseBegin and passes
// AgentClicked on its way to GmViewInteract. Drags take two steps: DragQuery writes an answer code
// into the drag's result, and Drop reads it back before it opens a dialog or sends a request.
// Calls to the camera, walking control, agents and items go through the table behind M(), which
// can be swapped. Pointer position, flag bits, click counter and sale time live in the shared view
// state.
constexpr u32 kOverlayFullyOpen = 2;
constexpr u32 kHintChild = 94;
constexpr u32 kMapField8 = 2;    // word index of byte offset 8
constexpr u32 kMapField16 = 4;   // word index of byte offset 16
constexpr u32 kMapNoHintFlag = 0x40000;
constexpr u32 kPrefSecondFilter = 59;
constexpr u32 kItemNoDrop = 0x100;
constexpr u32 kGadgetSkillTarget = 4;

// A dialog of the item windows; one at a time.
void OneDialog(FrHandle view, u32 id, u32 style, FrMsgProc proc, const void* param) {
    // An open dialog with this id is brought forward as it is and the new parameter is ignored, so
    // a second item dropped meanwhile does not replace the one the dialog was opened for.
    if (!view)
        return;
    if (const FrHandle old = FrFrameGetChild(view, id)) {
        FrFrameActivate(old);
        return;
    }
    // The callers below pass the address of a local, so the parameter is valid only until this
    // call returns.
    FrFrameCreate(view, style, id, proc, FrParam(param), nullptr);
}

// The entries are matched to the fields of GmViewMouseNeighbours by position. Several neighbouring
// entries share a signature, so swapping two of them, such as the hold and release calls, would
// still compile.
const GmViewMouseNeighbours s_defaults = {
    [](u32 slot, i32 value) { GmCamSetRequest(slot, value); },
    [](u32 mode) { FrPointerLock(mode); },
    [](u32 buttons, float dx, float dy) { GmCamMouseLook(buttons, dx, dy); },
    [](i32 notches) { GmCamWheel(notches); },
    [] { GmCamNoteClickMove(); },
    [] { GmCamNoteInteract(); },
    [](AgentId agent) { GmCamSetFocusAgent(agent); },
    [] { GmWalkMouseHold(); },
    [] { GmWalkMouseRelease(); },
    [](const float p[2]) { GmWalkMouseMove(p); },
    [](u32 buttons, u32 force) { GmWalkSetMouseButtons(buttons, force != 0); },
    [](const float p[2]) { GmWalkClickGround(p); },
    [] { FrFrameSetFocus(0); },
    [] { return 0u; },  // the mission client's camera-pick switch: not built yet
    [](u32 filter, const float p[2]) { return AvPick(filter, p); },
    [] { return AvGetHoveredAgent(); },
    [](AgentId agent) { AvSelectAgent(agent); },
    [](u32 player) { return GmIsPartyPlayer(player) ? 1u : 0u; },
    [](AgentId agent) { return GmIsPartyAgent(agent) ? 1u : 0u; },
    [](u32 player) { return ChCliGetPlayerAgent(player); },
    [](u32 player) { ChCliRequest72(player); },
    [](AgentId agent) { ChCliRequest70(agent); },
    [](u32 mask) { AvSetLabelFilter(mask); },
    [](u32 mask) { AvSetProximityFilter(mask); },
    [](u32 item) { return ItCliGetContext() && ItCliItemExists(item) ? 1u : 0u; },
    GmItemProtection,
    [](u32 item) { return ItCliGetItemQuantity(item); },
    // The item client's model information is not built yet: no model.
    [](u32, u32* second) {
        *second = 0;
        // With a first value of 0, DragAnswer answers 0 for parameter 6, so Drop does nothing with
        // that drag.
        return 0u;
    },
    [](u32 item) -> const TextWord* {
        // Null when the item has no name key; AskAboutItem then shows its text without a name.
        u32 key = 0;
        return ItCliGetNameKey(item, &key) ? ItCliGetItemName(item, 0, 0) : nullptr;
    },
    [] { return ItCliGetContext() && ItCliHasInventory() ? ItCliGetGoldCharacter() : 0u; },
    [](AgentId agent) { return AvGadgetFlags(agent); },
    // The character client has no sender of the gold drop (84 {amount}) yet.
    [](u32 amount) { LogPrintfA(2, "Gold drop of %u: no sender yet", amount); },
    // The item drop is the view's item request (instance type 1 only); its
    // quantity travels in a byte, as stacks hold at most 255.
    [](u32 item, u32 quantity) {
        if (quantity == 0 || quantity > 255)
            LogPrintfA(2, "Drop of item %u: quantity %u refused", item, quantity);
        else if (ChCliGetContext())
            ChCliRequest48Value(item, quantity);
    },
    // Nor of the skill used on a gadget.
    [](AgentId gadget, u32 skill) { LogPrintfA(2, "Skill %u on gadget %u: no sender yet", skill, gadget); },
    // The item windows' gold, quantity and removal dialogs, one of each.
    [](FrHandle view, u32 title, u32 prompt) {
        // The prompt comes first in this structure and the title second, the reverse of the
        // arguments here and of the item split structure below.
        const GmGoldSplitParam p{TextEncodeId(prompt), TextEncodeId(title)};
        OneDialog(view, GM_VIEW_GOLD_DIALOG, 0, GmGoldSplitProc, &p);
    },
    [](FrHandle view, u32 item, u32 title, u32 prompt) {
        const GmItemSplitParam p{item, TextEncodeId(title), TextEncodeId(prompt)};
        OneDialog(view, GM_VIEW_QUANTITY_DIALOG, 0x30, GmItemSplitProc, &p);
    },
    [](FrHandle view, u32 item, u32 variant) {
        const MarpConfirmParam p{item, variant};
        OneDialog(view, GM_VIEW_REMOVAL_CONFIRM, 0, MarpConfirmRemovalProc, &p);
    },
};
// Not null at any time, because GmViewMouseSetNeighbours turns null into the defaults; M() relies
// on that and dereferences without a test.
const GmViewMouseNeighbours* s_n = &s_defaults;

const GmViewMouseNeighbours& M() {
    return *s_n;
}

const GmCoreActionNeighbours& C() {
    return *GmCoreActionNeighboursInUse();
}

GmViewState& S() {
    return *GmViewGetState();
}

bool Observing() {
    return S().observing != 0;
}

GmViewMapInfo MapInfo() {
    GmViewMapInfo map{};
    GmViewNeighboursInUse()->mapInfo(&map);
    return map;
}

// True while a cinematic runs or while the world map child's user data is 2. A map child with
// another value does not block, and without a view the cinematic alone decides.
bool Blocked(FrHandle view) {
    if (GmViewNeighboursInUse()->cinematicRuns())
        return true;
    const FrHandle overlay = view ? FrFrameGetChild(view, GM_VIEW_WORLD_MAP) : 0;
    return overlay && FrFrameGetUserData(overlay) == kOverlayFullyOpen;
}

void CloseNpcWindows(FrHandle view) {
    if (!view)
        return;
    GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, 0, 0);
    GmViewShowWindow(view, GM_WINDOW_NPC_SERVICE, 0, 0);
}

bool AnnounceHeld() {
    return (S().flags & GM_VIEW_ANNOUNCE_HELD) != 0;
}

void Broadcast2(u32 code, u32 a, u32 b) {
    const u32 words[2] = {a, b};
    FrMsgBroadcast(code, FrParam(words), 0);
}

void WorldClick(FrHandle view, const FrMouseMsg& m) {
    const float point[2] = {m.x, m.y};
    // An infinite coordinate gives no point to pick. Returning first means such a click neither
    // closes the NPC windows nor clears the focus.
    if (std::isinf(point[0]) || std::isinf(point[1]))
        return;
    CloseNpcWindows(view);
    M().clearFocus();
    // All three low modifier bits must be set: 7 passes, 3 does not. The branch returns even when
    // no live agent is hit, so a camera pick never selects or walks.
    if ((m.modifiers & 7) == 7 && M().cameraPickSwitch()) {
        const AgentId agent = M().pick(GM_VIEW_PICK_CAMERA, point);
        if (C().live(agent))
            M().camFocus(agent);
        return;
    }
    // The two filters differ in bit 0x2000000 alone, which the observer's lacks.
    const AgentId agent = M().pick(Observing() ? GM_VIEW_PICK_OBSERVER : GM_VIEW_PICK_PLAYER, point);
    if (C().live(agent)) {
        // A double click carries 2 | 1 = 3 and a single click 2. The single flag has to accompany
        // the double one, since AgentClicked takes a lone 1 as a window's double click and does
        // not interact.
        Broadcast2(GM_VIEW_SELECT_AGENT, (m.doubleClick & 1) ? GM_CLICK_SINGLE | GM_CLICK_DOUBLE : GM_CLICK_SINGLE,
                   agent);
        return;
    }
    // No live agent was hit, so this is a click on the ground. It walks nowhere for an observer,
    // while the announce key or the no-walk flag is set, or on the one excluded map; the windows
    // and focus have been handled by then.
    if (Observing() || (S().flags & (u32(GM_VIEW_ANNOUNCE_HELD) | GM_VIEW_GROUND_NO_WALK)) ||
        MapInfo().mapId == GM_VIEW_NO_GROUND_WALK_MAP)
        return;
    M().camNoteClickMove();
    M().walkClickGround(point);
}

void ButtonDown(FrHandle view, const FrMouseMsg& m) {
    if (Blocked(view))
        return;
    const u32 mask = m.held;
    // Button n has bit 1 << n in the held mask, so 1 means the left button alone. Pressed while
    // another button is down, for example with mask 3, the left button starts a walking hold
    // instead of a world click.
    if (m.button == 0 && mask == 1) {
        WorldClick(view, m);
    } else if (m.button == 0) {
        if (!Observing()) {
            CloseNpcWindows(view);
            M().walkMouseHold();
        }
    } else if ((m.button == 1 && !(mask & 4)) || (m.button == 2 && !(mask & 2))) {
        // Mouse look starts with whichever of buttons 1 and 2 goes down first. With mask 6 the
        // other one is already held, so neither the request nor the pointer lock is repeated.
        M().camRequest(CAM_REQ_MOUSE_LOOK, 1);
        M().pointerLock(m.button);
    }
    // Runs after the click handling for whichever button went down. A press passes force 1, a
    // release in ButtonUp passes 0.
    if (!Observing())
        M().walkSetMouseButtons(mask, 1);
}

void ButtonUp(const FrMouseMsg& m) {
    if (m.button == 0) {
        if (!Observing())
            M().walkMouseRelease();
    } else if (m.button == 1 || m.button == 2) {
        // The release of either button withdraws the look request, without asking whether the
        // other is still held.
        M().camRequest(CAM_REQ_MOUSE_LOOK, 0);
    }
    if (!Observing())
        M().walkSetMouseButtons(m.held, 0);
}

void PointerMove(const FrMouseMsg& m) {
    GmViewState& s = S();
    // The moved flag is raised only when the position really differs; a repeated message with the
    // same point leaves it as it was.
    if (s.pointer[0] != m.x || s.pointer[1] != m.y) {
        s.pointer[0] = m.x;
        s.pointer[1] = m.y;
        s.flags |= GM_VIEW_POINTER_MOVED;
    }
    s.flags = m.over ? (s.flags | GM_VIEW_POINTER_OVER) : (s.flags & ~GM_VIEW_POINTER_OVER);
    // An ordinary move ends the state that DragAnswer sets while a skill is dragged over the view.
    s.flags &= ~GM_VIEW_SKILL_DRAG;
    if (!Observing())
        M().walkMouseMove(s.pointer);
}

// Selection and party requests come first and happen even for select-only clicks; the interaction
// is last and has the most conditions. A player number of 0 means the event named an agent, and
// the number is then looked up from it.
void AgentClicked(u32 flags, AgentId agent, u32 player) {
    if (C().live(agent))
        M().select(agent);
    if (!AnnounceHeld()) {
        const u32 number = player ? player : C().playerNumber(agent);
        // The player test comes first, so request70 is left for party agents whose number is not
        // that of a party player.
        if (M().isPartyPlayer(number))
            M().request72(number);
        else if (M().isPartyAgent(agent))
            M().request70(agent);
    }
    if (flags & GM_CLICK_SINGLE)
        M().camNoteInteract();
    if (flags & GM_CLICK_SELECT_ONLY)
        return;
    // Windows raise these: a double click without the single flag is theirs.
    if ((flags & GM_CLICK_DOUBLE) && !(flags & GM_CLICK_SINGLE)) {
        LogPrintfA(2, "Agent %u clicked with flags %u: no interaction", agent, flags);
        return;
    }
    // Here flag 4 is clear and flag 1 appears only together with flag 2, which is what the
    // assertion in GmViewInteract demands.
    GmViewInteract(agent, 0, flags);
}

void ClickEvent(u32 code, const u32* words) {
    if (!words)
        return;
    // The first word holds the click flags in both events; the second is an agent in one and a
    // player number in the other. The number is passed on as well, so a party player without a
    // live agent still gets the party request.
    if (code == GM_VIEW_SELECT_AGENT)
        AgentClicked(words[0], words[1], 0);
    else
        AgentClicked(words[0], M().playerAgent(words[1]), words[1]);
}

// Does nothing unless the modifier is down, so its callers need not test that.
void Announce(AgentId agent) {
    if (C().modifierDown())
        C().announce(GmCoreActionAnnounceKind(agent), agent);
}

void CountClick() {
    GmViewState& s = S();
    s.clickCounter += 1.0f;
    // The hint comes with the fifth counted click. If its child is not allowed then, the counter
    // is kept and goes on rising, so the first counted click after it becomes allowed shows the
    // hint; only a shown hint resets the count.
    if (s.clickCounter < float(GM_VIEW_HINT_CLICKS) || !GmViewIsChildAllowed(kHintChild, GM_HIDE_LAYOUT))
        return;
    const TimedNoticeEvent hint{0x10000000, reinterpret_cast<const char16_t*>(TextEncodeId(GM_VIEW_HINT_TEXT)), 0, 15000,
                                18};
    FrMsgBroadcast(GM_VIEW_HINT_EVENT, FrParam(&hint), 0);
    s.clickCounter = 0;
}

// 0: keep the answer.
u32 DragAnswer(const FrDragMsg& d, u32* answer) {
    const GmViewMapInfo map = MapInfo();
    // Gold and item drags are accepted only in instance type 1 and outside cinematics. Each answer
    // below is a code that Drop compares with the one it expects.
    const bool worldOpen = map.instanceType == 1 && !GmViewNeighboursInUse()->cinematicRuns();
    const u32* words = static_cast<const u32*>(d.payload);
    // A drag without payload gets id 0, which then goes through the same existence test as a real
    // item.
    const u32 id = words ? words[0] : 0;
    switch (d.parameter) {
    case 0: *answer = 1; return 1;
    case 3: *answer = worldOpen ? 5 : 0; return 1;
    case 5: *answer = worldOpen && M().itemExists(id) && !(M().itemFlags(id) & kItemNoDrop) ? 5 : 0; return 1;
    case 6: {
        u32 second = 0;
        const u32 first = M().itemExists(id) ? M().itemModelInfo(id, &second) : 0;
        *answer = worldOpen && first != 0 && second == 0 ? 5 : 0;
        return 1;
    }
    case 7: *answer = 5; return 1;
    case 8:
        // Accepted in instance type 0 only. The third payload word is read here, so a payload with
        // this parameter must hold at least three words; 8 in it leaves the earlier answer
        // standing.
        if (map.instanceType != 0 || (words && words[2] == 8))
            return 0;
        *answer = 5;
        return 1;
    case 9: *answer = 9; return 1;
    case 10: *answer = 10; return 1;
    case 15: {
        GmViewState& s = S();
        // A skill drag keeps the stored pointer and the over flag current itself. The drag flag
        // stays until the next PointerMove clears it.
        s.flags |= GM_VIEW_POINTER_OVER | GM_VIEW_SKILL_DRAG;
        s.pointer[0] = d.x;
        s.pointer[1] = d.y;
        const AgentId agent = M().hoverAgent();
        *answer = C().live(agent) && C().viewKind(agent) == GM_VIEW_KIND_GADGET &&
                          (M().gadgetFlags(agent) & kGadgetSkillTarget)
                      ? 15
                      : 0;
        return 1;
    }
    default: return 0;
    }
}

void DragQuery(const FrDragMsg* d) {
    if (!d || !d->result)
        return;
    u32 answer = 0;
    // Parameters that DragAnswer does not decide leave the result untouched, so an answer already
    // stored there survives.
    if (DragAnswer(*d, &answer))
        *reinterpret_cast<i32*>(d->result) = i32(answer);
}

void Drop(FrHandle view, const FrDragMsg* d) {
    if (!d || !d->result)
        return;
    // The code that DragQuery stored earlier. The cases below that need a particular code stop
    // when they find another, so a refused drag has no effect on release.
    const i32 answer = *reinterpret_cast<const i32*>(d->result);
    const u32* words = static_cast<const u32*>(d->payload);
    switch (d->parameter) {
    case 0:
        // The compass's drag carries no payload: it needs the drop's point.
        if (const FrHandle compass = view ? FrFrameGetChild(view, GM_VIEW_COMPASS) : 0) {
            u32 placed = 0;
            FrFrameSend(compass, FR_MSG_CLASS_FIRST, FrParam(d), FrParam(&placed));
        }
        return;
    case 3:
        if (answer != 5)
            return;
        // Below 2 gold there is no amount to choose, so 1 is dropped directly; from 2 up the
        // dialog asks.
        if (M().gold() < 2)
            M().dropGold(1);
        else
            M().goldDialog(view, 809, 808);
        return;
    case 5:
    case 6:
        if (answer != 5 || !words || !M().itemExists(words[0]))
            return;
        // A single set flag is enough for the confirmation dialog. Items without flags go on to
        // GmViewDropItem, which may still ask for a quantity or put a question.
        if (M().itemFlags(words[0]) != 0)
            M().removalConfirm(view, words[0], 2);
        else
            GmViewDropItem(view, words[0]);
        return;
    case 15: {
        if (answer != 15 || !words)
            return;
        // The hovered agent is asked anew, as it may differ from the one at the last query. Only
        // its being alive is tested again; its kind and gadget flag rest on the stored 15.
        const AgentId agent = M().hoverAgent();
        if (C().live(agent))
            M().skillOnGadget(agent, words[0]);
        return;
    }
    default:
        return;
    }
}

void AskAboutItem(FrHandle view, u32 item, u32 text) {
    if (!view)
        return;
    // There is one question at a time: while it is open, a further item only brings it forward and
    // the first item remains the subject.
    if (const FrHandle old = FrFrameGetChild(view, GM_VIEW_ITEM_QUESTION)) {
        FrFrameActivate(old);
        return;
    }
    const TextWord* name = M().itemName(item);
    const TextWord* coded = name ? TextEncodeIdArgs(text, {TextArgCoded(10, name)}) : TextEncodeId(text);
    const FrHandle box =
        FrFrameCreate(view, 0x25000, GM_VIEW_ITEM_QUESTION, UiDlgMsgProc, reinterpret_cast<FrParam>(coded), nullptr);
    if (!box || !FrFrameIsValid(box))
        return;
    // The item number is kept on the frame itself, so whoever handles the dialog's answer can read
    // it from there.
    FrFrameSetUserData(box, item);
    FrFramePushProc(box, UiCtlDlgProc, 0);
    // The frame is checked again before each send, since pushing the procedure or sending a
    // message may have destroyed it.
    if (FrFrameIsValid(box))
        FrFrameSend(box, DLG_MSG_MSG_LABEL_6, reinterpret_cast<FrParam>(TextEncodeId(25)), 0);
    if (FrFrameIsValid(box))
        FrFrameSend(box, DLG_MSG_MSG_LABEL_4, reinterpret_cast<FrParam>(TextEncodeId(26)), 0);
}

}  // namespace

const GmViewMouseNeighbours* GmViewMouseDefaultNeighbours() {
    return &s_defaults;
}

void GmViewMouseSetNeighbours(const GmViewMouseNeighbours* n) {
    // The table is kept by address, not copied, so it must outlive its use.
    s_n = n ? n : &s_defaults;
}

const GmViewMouseNeighbours* GmViewMouseNeighboursInUse() {
    return s_n;
}

void GmViewMouseBegin(FrHandle view) {
    FrFrameSubscribe(view, GM_VIEW_SELECT_AGENT);
    FrFrameSubscribe(view, GM_VIEW_SELECT_PLAYER);
    FrFrameSubscribe(view, GM_VIEW_ASK_ANNOUNCE_HELD);
    FrFrameSubscribe(view, PR_EVENT_FLAG);
    // The preference event reports later changes, so the filter has to be set once here for the
    // value already in force.
    GmViewApplySecondFilter();
}

// Has to list the same ids as the switch in GmViewMouseMessage: one missing here is not reported
// as the mouse's, and one missing there is answered with 0 and no effect.
bool GmViewMouseTakes(u32 id) {
    switch (id) {
    case FR_MSG_MOUSE_DOWN:
    case FR_MSG_MOUSE_UP:
    case FR_MSG_MOUSE_MOVE:
    case FR_MSG_LOCKED_MOVE:
    case FR_MSG_WHEEL:
    case FR_MSG_DROP_PROGRESS:
    case FR_MSG_DROP:
    case GM_VIEW_SELECT_AGENT:
    case GM_VIEW_SELECT_PLAYER:
    case GM_VIEW_ASK_ANNOUNCE_HELD:
    case PR_EVENT_FLAG:
        return true;
    default:
        return false;
    }
}

u32 GmViewMouseMessage(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle view = msg->frame;
    // This reading of wparam holds for the mouse messages only. The other cases cast wparam to
    // their own type and do not touch m.
    const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
    switch (msg->id) {
    case FR_MSG_MOUSE_DOWN:
        if (m)
            ButtonDown(view, *m);
        return 0;
    case FR_MSG_MOUSE_UP:
        if (m)
            ButtonUp(*m);
        return 0;
    case FR_MSG_MOUSE_MOVE:
        if (m)
            PointerMove(*m);
        return 0;
    case FR_MSG_LOCKED_MOVE:
        // While the pointer is locked, x and y are passed on as movement, not as a position.
        if (m)
            M().camMouseLook(m->held, m->x, m->y);
        return 0;
    case FR_MSG_WHEEL:
        // The button field carries the wheel turn here, 120 to a notch. The signed division
        // truncates toward zero: 240 gives 2, -120 gives -1 and 60 gives 0.
        if (m && !Blocked(view))
            M().camWheel(i32(m->button) / 120);
        return 0;
    case FR_MSG_DROP_PROGRESS:
        DragQuery(reinterpret_cast<const FrDragMsg*>(wparam));
        return 0;
    case FR_MSG_DROP:
        Drop(view, reinterpret_cast<const FrDragMsg*>(wparam));
        return 0;
    case GM_VIEW_SELECT_AGENT:
    case GM_VIEW_SELECT_PLAYER:
        ClickEvent(msg->id, reinterpret_cast<const u32*>(wparam));
        return 0;
    case PR_EVENT_FLAG:
        if (wparam && reinterpret_cast<const u32*>(wparam)[0] == kPrefSecondFilter)
            GmViewApplySecondFilter();
        return 0;
    case GM_VIEW_ASK_ANNOUNCE_HELD:
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = AnnounceHeld() ? 1u : 0u;
        return 0;
    default:
        return 0;
    }
}

void GmViewInteract(AgentId agent, u32 forced, u32 flags) {
    ASSERT_MSG(!(flags & GM_CLICK_SELECT_ONLY) && (!(flags & GM_CLICK_DOUBLE) || (flags & GM_CLICK_SINGLE)),
               "interaction with select-only or double-only click flags");
    // Only flag 2 without flag 1 counts as single. Flags 0 and 3 both get the full treatment,
    // announcements included.
    const bool single = (flags & GM_CLICK_SINGLE) && !(flags & GM_CLICK_DOUBLE);
    if (!C().live(agent) || Observing())
        return;
    const AgentId own = C().ownAgent();
    // In these cases no action follows: announce key held, single clicks switched off by
    // preference, no own agent, own character dead, or a click on oneself. What remains is an
    // announcement, and not for a single click.
    if (AnnounceHeld() || (single && (S().flags & GM_VIEW_PREF21_OFF)) || !own ||
        (C().stateFlags(own) & GM_CHAR_STATE_DEAD) || agent == own) {
        if (!single)
            Announce(agent);
        return;
    }
    if (single && C().viewKind(agent) == GM_VIEW_KIND_CHARACTER) {
        const u32 a = C().allegiance(agent);
        if (a == 1 || a == 2 || a == 4 || a == 5)
            return;  // an announcement, which single clicks never make
    }
    u32 kind = GmCoreActionGetKind(agent);
    // A forced interaction turns kinds 0, 2, 3 and 5 into going there, and skips both the exit for
    // no action and the hint count. Other kinds take the ordinary path even when forced.
    const bool goDirect = forced && (kind == 0 || kind == 2 || kind == 3 || kind == 5);
    if (goDirect) {
        kind = GM_CORE_ACTION_GO;
    } else {
        if (kind == GM_CORE_ACTION_NONE) {
            if (!single)
                Announce(agent);
            return;
        }
        // Only kind 0 counts toward the hint, on maps whose word 2 is 7 or 11 and whose no-hint
        // flag is clear.
        const GmViewMapInfo map = MapInfo();
        if (kind == GM_CORE_ACTION_0 && !(map.field[kMapField16] & kMapNoHintFlag) &&
            (map.field[kMapField8] == 7 || map.field[kMapField8] == 11))
            CountClick();
    }
    if (single)
        M().camNoteClickMove();
    GmCoreActionPerform(kind, agent, single ? 1u : 0u);
}

// Builds the mask from the groups in turn, and the order matters. For group 0x4000 in instance
// type 1, a player gets 0x8000693 | 0x2000000 = 0xa000693; a selection then removes 0x600 and
// leaves 0xa000093.
u32 GmViewNameFilter(u32 groups, u32 selection) {
    u32 mask = 0;
    const bool type1 = MapInfo().instanceType == 1;
    if (groups & GM_VIEW_NAME_FILTER_HELD)
        mask |= type1 ? 0x2008u : 0x2000001u;
    if (groups & GM_VIEW_NAME_FILTER_ALL) {
        if (type1)
            mask |= Observing() ? 0x8000693u : 0x8000693u | 0x2000000u;
        else
            mask |= 0x6a0u;
        if (selection)
            mask &= ~0x600u;
    }
    // Added after the selection has been taken out, so bits 0x600 are on with this group whatever
    // the selection is.
    if (groups & 0x2000)
        mask |= 0x1000600u;
    return mask;
}

void GmViewApplyNameFilter() {
    // Only the two held-key bits are passed on and the selection is 0, so neither the 0x2000 group
    // nor the selection rule takes part here.
    M().setNameFilter(GmViewNameFilter(S().flags & (GM_VIEW_NAME_FILTER_ALL | GM_VIEW_NAME_FILTER_HELD), 0));
}

u32 GmViewSecondFilter() {
    const GmViewMapInfo map = MapInfo();
    // The wide filter needs all three: preference 59, instance type 1 and the map's flag 0x40000.
    // The observer's value again lacks bit 0x2000000.
    if (GmViewNeighboursInUse()->prefFlag(kPrefSecondFilter) && map.instanceType == 1 &&
        (map.field[kMapField16] & kMapNoHintFlag))
        return Observing() ? 0x800249fu : 0xa00249fu;
    return 0x404;
}

void GmViewApplySecondFilter() {
    M().setSecondFilter(GmViewSecondFilter());
}

void GmViewDropItem(FrHandle view, u32 item) {
    if (!M().itemExists(item))
        return;
    // A stack goes to the quantity dialog before the trade and sale tests below, so those
    // questions concern single items only.
    if (M().itemQuantity(item) > 1) {
        M().quantityDialog(view, item, 806, 807);
        return;
    }
    if (const FrHandle trade = view ? FrFrameGetChild(view, GM_VIEW_TRADE_WINDOW) : 0) {
        // An open trade window is asked by message, and a nonzero answer means the drop needs a
        // question first. With 0 the sale test still follows.
        if (FrFrameSend(trade, FR_MSG_CLASS_FIRST + 1, 0, 0) != 0) {
            AskAboutItem(view, item, 1111);
            return;
        }
    }
    // A drop within 60000 ms of the last sale time asks first: 59999 ms after it asks, 60000 ms
    // after it drops. The direct drop needs instance type 1; elsewhere nothing happens.
    if (GmViewNeighboursInUse()->now() - S().saleTime >= GM_VIEW_SALE_ASK_MS) {
        if (MapInfo().instanceType == 1)
            M().dropItem(item, 1);
        return;
    }
    AskAboutItem(view, item, 1112);
}
