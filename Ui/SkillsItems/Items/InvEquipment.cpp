/*
 * Runs four window procedures around worn items: the equipment pane with its nine places, the
 * options box with one check box per equip set, the auxiliary bag's window, and the stack of
 * carried bags. They read game state and send requests through the InvEquipmentOps table in use,
 * which a caller can replace. The equipment pane and the auxiliary window keep an object on the
 * frame's instance pointer from attach to detach; the other two keep none. The pane starts without
 * an agent, INV_EQUIP_MSG_AGENT gives it one, and item and guild events refresh it afterwards. A
 * drop on a place broadcasts an equip request and leaves the place as it is until an item event
 * arrives.
 */
#include "Ui/SkillsItems/Items/InvEquipment.h"

#include <cstring>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Guild/GuCli.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Controls/CtlDef.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "Ui/SkillsItems/Items/InvSlot.h"
#include "Ui/SkillsItems/Items/InvVisibility.h"

namespace {

bool Chars() { return ChCliGetContext() != nullptr; }
// Stricter than a bare context check: the bag functions below also need an inventory. The context
// is tested first, so the inventory question is not asked without one.
bool Items() { return ItCliGetContext() != nullptr && ItCliHasInventory(); }

// Stand-in for the template save and load control until the program hands
// the template windows' menu: it takes the agent and the type and shows
// nothing.
u32 TemplateStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
    case FR_MSG_ATTACH:
    case FR_MSG_DETACH:
        return 0;
    // The two messages the equipment pane sends here: ShowAgent sends the agent with the first,
    // AttachPane the template type with the second.
    case FR_MSG_CLASS_FIRST:
    case FR_MSG_CLASS_FIRST + 1:
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// The entries are positional and must stay in the order of InvEquipmentOps' members. Those that
// need a client context test it first and answer 0 without it, so the windows can open before the
// game data exists.
const InvEquipmentOps kDefaults = {
    [] { return Chars() ? u32(ChCliGetPlayerAgentId()) : 0u; },
    [](u32 agent) { return Chars() && ItCliGetContext() && agent ? GmGetAgentItemRecord(agent) : 0u; },
    [](u32 inventory, u32 slot, u32* usable) -> u32 {
        *usable = 0;
        // usable has been set to 0 by now, so the caller reads a defined value even when no lookup
        // is made.
        return ItCliGetContext() && inventory && slot < INV_EQUIP_PLACES ? ItCliGetEquippedItem(inventory, slot, usable)
                                                                         : 0u;
    },
    [](u32 agent) -> u32 { return Chars() && ChCliFindHeroByAgent(agent) ? 1 : 0; },
    [] { return GuCliGetContext() ? GuCliGetGuildStatus(0) : 0u; },
    [] { return GuCliGetContext() ? GuCliGetOwnGuildIndex() : 0u; },
    [] { return Chars() ? ChCliGetControlledPlayerFlag11() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; },
    PrGetFlag,
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    [](u32 bagIndex, TArray<u32>* ids) -> u32 {
        // Emptied before the check, so a caller without an inventory gets an empty list and not
        // its old contents.
        ids->Truncate(0);
        return Items() ? ItCliGetBagItems(bagIndex, ids) : 0u;
    },
    [](u32 bagIndex) -> u32 { return Items() && ItCliGetBagId(i32(bagIndex)) ? 1 : 0; },
    [] { return Items() ? ItCliSendBagRequest(INV_AUX_BAG) : 0u; },
    TemplateStandInProc,
};
const InvEquipmentOps* s_ops = &kDefaults;
const InvEquipmentOps& Ops() { return *s_ops; }

// The index-th 32-bit word of an event's block, 0 for a null block. The length is not checked, so
// the index must fit the event.
u32 Word(FrParam p, u32 index) {
    u32 v = 0;
    if (p)
        std::memcpy(&v, reinterpret_cast<const u32*>(p) + index, sizeof v);
    return v;
}

// The class messages, which each procedure answers with 0 before it looks at the frame or its
// instance.
bool Standard(const FrMessage* msg) {
    return msg->id == FR_MSG_CLASS_QUERY || msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER;
}

// ---------------------------------------------------------------- equipment pane

const struct {
    // The array index is the place number throughout: the slot asked of the inventory, the offset
    // of the child id, and the bit in the accept mask. Reordering the rows changes all three.
    const char16_t* name;
    // Slot kind shown while the place is empty; SetPlace sends INV_EQUIP_KIND_ITEM instead when it
    // holds an item.
    u32 kind;
} kPlaces[INV_EQUIP_PLACES] = {
    {u"PrimaryHand", 6}, {u"SecondaryHand", 7}, {u"ChestArmor", 1}, {u"LegArmor", 3}, {u"Helm", 0},
    {u"Boots", 5},       {u"Gloves", 2},        {u"Costume1", 14},  {u"Costume2", 9},
};

constexpr u32 kMsgAgentQuery = FR_MSG_CLASS_FIRST + 60;  // lparam: u32*
constexpr u32 kConfigText = 1160, kPvpText = 50515, kSaveLoadTip = 54245;
constexpr u32 kButtonStyle = 0x8000, kGoldStyle = 0x2400;
constexpr u32 kTipNarrow = 1024;
constexpr u32 kBackgroundOp = 7, kBackgroundStage = 18, kBackgroundFlags = 992;
constexpr u32 kTemplateTypeEquipment = 1;

// State of one equipment pane. Agent 0 means nobody is shown, and inventory 0 makes SetPlace show
// each place as empty.
struct Pane {
    FrHandle frame = 0;
    u32 agent = 0;
    u32 inventory = 0;
    // The item last sent to each place. It lets RefreshItem find a place whose item has already
    // left the inventory, and PaneNotify ignore an item dropped where it already is.
    u32 shown[INV_EQUIP_PLACES] = {};
};

Pane* PaneOf(const FrMessage* msg) {
    auto* p = static_cast<Pane*>(*msg->instance);
    ASSERT_MSG(p, "equipment pane: no object");
    return p;
}

// The test for 0 matters: with no player, ownAgent can answer 0 too, and an empty pane would
// otherwise count as the player's own.
bool IsOwn(u32 agent) { return agent && agent == Ops().ownAgent(); }

// Asserts that the place's frame exists, so SetPlace may be called for an index only after
// AttachPane has created that place.
FrHandle PlaceFrame(const Pane* p, u32 index) {
    ASSERT_MSG(index < INV_EQUIP_PLACES, "equipment pane: place beyond 8");
    const FrHandle place = FrFrameGetChild(p->frame, INV_EQUIP_PLACE_FIRST + index);
    ASSERT_MSG(place, "equipment pane: a place without its frame");
    return place;
}

// Asks the inventory afresh and sends the slot its item, state and kind. Calling it again is
// harmless to the pane's data, as shown is simply overwritten with the current answer.
void SetPlace(Pane* p, u32 index) {
    const FrHandle place = PlaceFrame(p, index);
    u32 usable = 0;
    const u32 item = p->inventory ? Ops().equippedItem(p->inventory, index, &usable) : 0;
    p->shown[index] = item;
    const bool hero = p->agent && Ops().isHero(p->agent);
    FrFrameSend(place, INV_SLOT_MSG_ITEM, item, 0);
    FrFrameSend(place, INV_SLOT_MSG_STATE, InvEquipPlaceState(index, item != 0, usable != 0, hero), 0);
    FrFrameSend(place, INV_SLOT_MSG_KIND, item ? INV_EQUIP_KIND_ITEM : kPlaces[index].kind, 0);
}

// Brings the cape slot and its visibility control in line with the guild status. The control shows
// when the status reaches INV_EQUIP_CAPE_STATUS and the pane shows the player or nobody yet; the
// second case covers the call from AttachPane, which comes before an agent is set.
void SetUpCape(const Pane* p) {
    const u32 g = Ops().guildStatus();
    const bool guild = g >= INV_EQUIP_CAPE_STATUS;
    if (const FrHandle vis = FrFrameGetChild(p->frame, INV_EQUIP_VIS_FIRST + INV_VISIBILITY_CAPE))
        FrFrameShow(vis, guild && (!p->agent || IsOwn(p->agent)) ? 1 : 0);
    const FrHandle cape = FrFrameGetChild(p->frame, INV_EQUIP_CAPE);
    if (!cape)
        return;
    FrFrameSend(cape, INV_SLOT_MSG_KIND, guild ? INV_EQUIP_KIND_CAPE_GUILD : INV_EQUIP_KIND_CAPE, 0);
    const TextWord* text = TextEncodeId(guild ? INV_EQUIP_TEXT_CAPE : INV_EQUIP_TEXT_NO_CAPE);
    // The size is in bytes and takes one word beyond the coded length: a text of 5 words is passed
    // as 6 * sizeof(TextWord).
    FrFrameSetTip(cape, kTipNarrow, UiTipProc, text, (TextCodedLen(text) + 1) * sizeof(TextWord));
    FrFrameSetTipPlacement(cape, 10, 5, FrPoint{0, 0});
}

// Builds a material from the own or hero picture and gives it to the background image. If the
// texture does not open, the material stays null and the record is sent all the same, so the
// former picture is not kept by mistake.
void SetBackground(const Pane* p, bool own) {
    const FrHandle background = FrFrameGetChild(p->frame, INV_EQUIP_BACKGROUND);
    if (!background)
        return;
    const HGrTexture texture =
        FrGr().textureOpenFile(UiArtFile(own ? INV_EQUIP_BACKGROUND_OWN : INV_EQUIP_BACKGROUND_HERO).text, 0);
    HGrMaterial material = nullptr;
    if (texture) {
        const u32 op = kBackgroundOp, stage = kBackgroundStage;
        material = FrGr().materialCreate(1, &texture, &op, &stage, nullptr, nullptr, kBackgroundFlags, 0);
    }
    // Closed only now, because materialCreate has to read the handle first. The material below is
    // likewise held until the image control has handled the message.
    HandleCloseSafe(texture);
    const CtlImgRecord record{material, FrUv{1, 1}, FrUv{0, 0}, FrSize{INV_EQUIP_WIDTH, INV_EQUIP_HEIGHT}};
    FrFrameSend(background, CTL_IMG_MSG_SET_IMAGE, FrParam(&record), 0);
    HandleCloseSafe(material);
}

// Switches the pane to another agent, or to nobody with 0. The same agent again does nothing, so
// this is no way to force a refresh. Agent and inventory are stored first because IsOwn's callers,
// SetUpCape and SetPlace work from them.
void ShowAgent(Pane* p, u32 agent) {
    if (agent == p->agent)
        return;
    p->agent = agent;
    p->inventory = agent ? Ops().itemRecord(agent) : 0;
    const bool own = IsOwn(agent);
    SetBackground(p, own);
    // These children make sense for the player alone: equip sets, gold, cape, the two costume
    // places (7 and 8) and the four visibility controls. They are hidden for heroes and for agent
    // 0.
    for (u32 id : {u32(INV_EQUIP_CONFIG), u32(INV_EQUIP_GOLD), u32(INV_EQUIP_CAPE),
                   INV_EQUIP_VIS_FIRST + INV_VISIBILITY_CAPE, INV_EQUIP_VIS_FIRST + INV_VISIBILITY_HELM,
                   INV_EQUIP_PLACE_FIRST + 7, INV_EQUIP_PLACE_FIRST + 8,
                   INV_EQUIP_VIS_FIRST + INV_VISIBILITY_COSTUME_1, INV_EQUIP_VIS_FIRST + INV_VISIBILITY_COSTUME_2})
        if (const FrHandle c = FrFrameGetChild(p->frame, id))
            FrFrameShow(c, own ? 1 : 0);
    // The cape's visibility also waits for a guild that has a cape.
    if (own)
        SetUpCape(p);
    for (u32 i = 0; i < INV_EQUIP_PLACES; ++i)
        SetPlace(p, i);
    // The doll and the template control are optional here, unlike the places, whose absence
    // asserts.
    if (const FrHandle doll = FrFrameGetChild(p->frame, INV_EQUIP_DOLL))
        FrFrameSend(doll, GM_AGENT_DOLL_MSG_AGENT, agent, 0);
    if (const FrHandle saveLoad = FrFrameGetChild(p->frame, INV_EQUIP_SAVE_LOAD))
        FrFrameSend(saveLoad, FR_MSG_CLASS_FIRST, agent, 0);
}

// Refreshes the places an item has left as well as those it is in now. If it moves from place 0 to
// place 1, place 0 matches through shown and place 1 through the inventory, so one event updates
// both. Item 0 is refused because it would match each empty place.
void RefreshItem(Pane* p, u32 item) {
    if (!item)
        return;
    for (u32 i = 0; i < INV_EQUIP_PLACES; ++i) {
        u32 usable = 0;
        if (p->shown[i] == item || (p->inventory && Ops().equippedItem(p->inventory, i, &usable) == item))
            SetPlace(p, i);
    }
}

// Creates a child and sets its layer. The handle can come back non-zero although the child is
// already gone, so callers that go on to use it test it again.
FrHandle Child(FrHandle frame, u32 style, u32 id, FrMsgProc proc, FrParam param, const char16_t* name, i32 layer) {
    const FrHandle c = FrFrameCreate(frame, style, id, proc, param, name);
    if (c && FrFrameIsValid(c))
        FrFrameSetLayer(c, layer);
    return c;
}

void AttachPane(const FrMessage* msg) {
    ASSERT_MSG(!*msg->instance, "equipment pane: attached twice");
    auto* p = new Pane;
    p->frame = msg->frame;
    *msg->instance = p;
    const FrHandle f = msg->frame;
    FrFrameSetMouseMask(f, 0, 0xFFFFFFFF);
    for (u32 id : {INV_EQUIP_EVENT_WHO, INV_EQUIP_EVENT_GUILD_A, INV_EQUIP_EVENT_GUILD_B, INV_EQUIP_EVENT_GUILD,
                   INV_EQUIP_EVENT_ITEM, INV_EQUIP_EVENT_EQUIPPED, INV_EQUIP_EVENT_UNEQUIPPED})
        FrFrameSubscribe(f, id);
    Child(f, 0, INV_EQUIP_BACKGROUND, CtlImgProc, 0, u"Background", 0);
    Child(f, kButtonStyle, INV_EQUIP_CONFIG, UiCtlBtnProc, FrParam(TextEncodeId(kConfigText)), u"ConfigEquipSets", 4);
    Child(f, 0, INV_EQUIP_DOLL, GmAgentDollProc, 0, u"Doll", 1);
    if (!FrFrameIsValid(f))
        return;
    // Creating a place can end with the pane's frame gone, so the frame is tested after each one,
    // before the pane object is used again.
    for (u32 i = 0; i < INV_EQUIP_PLACES; ++i) {
        const FrHandle place = Child(f, 0, INV_EQUIP_PLACE_FIRST + i, InvSlotProc, 0, kPlaces[i].name, 2);
        if (!FrFrameIsValid(f))
            return;
        if (place && FrFrameIsValid(place)) {
            // Each place accepts its own bit: place 0 gets 1, place 3 gets 8, place 8 gets 256.
            FrFrameSend(place, INV_SLOT_MSG_ACCEPT, 1u << i, 0);
            // No agent is set yet, so this shows the empty picture and records 0 in shown.
            SetPlace(p, i);
        }
    }
    if (const FrHandle gold = Child(f, kGoldStyle, INV_EQUIP_GOLD, GmGoldProc, 0, u"Gold", 5);
        gold && FrFrameIsValid(gold))
        FrFramePushProc(gold, UiCtlBackgroundProc, 0);
    // Decided once, at attach; a later change of the flag or the instance type does not add or
    // remove the button. The default instanceType also answers 0 without a mission context, so
    // that case passes the test too.
    if (Ops().playerFlag11() && Ops().instanceType() == 0)
        Child(f, kButtonStyle, INV_EQUIP_PVP, UiCtlBtnProc, FrParam(TextEncodeId(kPvpText)), u"PvpItem", 3);
    Child(f, 0, INV_EQUIP_CAPE, InvSlotProc, 0, u"Cape", 2);
    const u32 saveLoadStyle = Ops().playerFlag11() ? 0 : 1;
    if (const FrHandle saveLoad =
            Child(f, saveLoadStyle, INV_EQUIP_SAVE_LOAD, Ops().templateMenuProc, 0, u"SaveLoad", 3);
        saveLoad && FrFrameIsValid(saveLoad)) {
        FrFrameSend(saveLoad, FR_MSG_CLASS_FIRST + 1, kTemplateTypeEquipment, 0);
        const TextWord* tip = TextEncodeId(kSaveLoadTip);
        FrFrameSetTip(saveLoad, 0, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
        FrFrameSetTipPlacement(saveLoad, 10, 5, FrPoint{0, 0});
    }
    static const char16_t* const kVisNames[INV_VISIBILITY_KINDS] = {u"VisCape", u"VisHelm", u"VisCostume1",
                                                                    u"VisCostume2"};
    for (u32 kind = 0; kind < INV_VISIBILITY_KINDS && FrFrameIsValid(f); ++kind)
        Child(f, 0, INV_EQUIP_VIS_FIRST + kind, InvVisibilityStatusProc, FrParam(kind), kVisNames[kind], 3);
    if (!FrFrameIsValid(f))
        return;
    // Comes after the last child is created. SetUpCape finds the cape and its visibility control
    // by id and skips what is missing, so an earlier call would leave them without tip and state.
    FrFrameApplyForm(f, u"Inventory-Equipment");
    SetUpCape(p);
}

// Turns children's notices into requests: the two buttons notify the parent, and a drop on a place
// broadcasts the item with the agent who should wear it.
void PaneNotify(Pane* p, const FrNotifyRecord* n) {
    const u32 id = n->senderId;
    if (id == INV_EQUIP_CONFIG && n->code == CTL_BTN_CLICKED) {
        FrFrameNotifyParent(p->frame, INV_EQUIP_OPEN_SETS, 0, 0);
    } else if (id == INV_EQUIP_PVP && n->code == CTL_BTN_CLICKED) {
        FrFrameNotifyParent(p->frame, INV_EQUIP_OPEN_PVP, 0, 0);
    } else if (id >= INV_EQUIP_PLACE_FIRST && id < INV_EQUIP_PLACE_FIRST + INV_EQUIP_PLACES &&
               n->code == INV_SLOT_CLASS_DROP) {
        const u32 item = u32(n->first);
        // Nothing is sent without an agent or for the item the place already shows. The id range
        // was checked above, so the difference is a valid index: id INV_EQUIP_PLACE_FIRST + 3
        // reads shown[3].
        if (item && p->agent && item != p->shown[id - INV_EQUIP_PLACE_FIRST]) {
            // Two words on the stack, item then agent; receivers have to read them during the
            // broadcast.
            const u32 request[2] = {item, p->agent};
            FrMsgBroadcast(INV_EQUIP_EVENT_EQUIP, FrParam(request), 0);
        }
    }
}

// ---------------------------------------------------------------- equip-set options

constexpr u32 kSetsTitle = 1161, kSetsText = 1162, kSetsLabel = 1163, kSetBoxes = 4;
constexpr u32 kToggleStyle = 0x2000;

// Child id 0 is the text and ids 1 to 4 are the boxes. Box n stands for the preference
// INV_EQUIP_PREF_SETS + n - 1, and InvEquipSetProc uses the same sum in reverse when a box is
// toggled.
void AttachSets(const FrMessage* msg) {
    const FrHandle f = msg->frame;
    FrFrameSetTitle(f, TextEncodeId(kSetsTitle));
    FrFrameCreate(f, 0, 0, CtlTextProc, FrParam(TextEncodeId(kSetsText)), u"Text");
    for (u32 n = 1; n <= kSetBoxes && FrFrameIsValid(f); ++n) {
        static const char16_t* const kNames[kSetBoxes] = {u"CheckF1", u"CheckF2", u"CheckF3", u"CheckF4"};
        const TextWord* label = TextEncodeIdArgs(kSetsLabel, {TextArgNum(1, n)});
        const FrHandle box = FrFrameCreate(f, kToggleStyle, n, UiCtlBtnProc, FrParam(label), kNames[n - 1]);
        if (box && FrFrameIsValid(box))
            FrFrameSend(box, CTL_BTN_MSG_SET_CHECKED, Ops().prefFlag(INV_EQUIP_PREF_SETS + n - 1) ? 1 : 0, 0);
    }
    if (!FrFrameIsValid(f))
        return;
    FrFrameApplyForm(f, u"Inventory-EquipSet");
    FrFramePushProc(f, CtlDefGroupProc, 0);
}

// ---------------------------------------------------------------- auxiliary window

constexpr u32 kAcceptAllText = 803, kAuxState = INV_SLOT_QUANTITY;
constexpr u32 kAuxColumns = 4;
// Steps are 2 larger than the slots, which leaves a gap of 2 both ways; four columns start at 0,
// 41, 82 and 123 and end at 162.
constexpr float kAuxWidth = 39, kAuxHeight = 48, kAuxStepX = 41, kAuxStepY = 50;

struct Aux {
    FrHandle frame = 0;
    // Number of non-zero entries in items. Accept-all asks for it, and the window closes when a
    // removal brings it to 0.
    u32 count = 0;
    TArray<u32> items;  // by place, 0 for a free one
};

Aux* AuxOf(const FrMessage* msg) {
    auto* a = static_cast<Aux*>(*msg->instance);
    ASSERT_MSG(a, "auxiliary window: no object");
    return a;
}

void AttachAux(const FrMessage* msg) {
    ASSERT_MSG(!*msg->instance, "auxiliary window: attached twice");
    auto* a = new Aux;
    a->frame = msg->frame;
    *msg->instance = a;
    const FrHandle f = msg->frame;
    // A snapshot taken once. The window subscribes to removals alone, so an item put into the bag
    // later does not appear in it.
    Ops().bagItems(INV_AUX_BAG, &a->items);
    for (u32 place = 0; place < a->items.Count(); ++place) {
        const u32 item = a->items[place];
        if (!item)
            continue;
        // Counted before its slot is made: AuxRemoved counts down by the items array, whether or
        // not a slot frame exists.
        ++a->count;
        const FrHandle slot = FrFrameCreate(f, 0, place + 1, InvSlotProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (slot && FrFrameIsValid(slot)) {
            FrFrameSend(slot, INV_SLOT_MSG_ITEM, item, 0);
            FrFrameSend(slot, INV_SLOT_MSG_STATE, kAuxState, 0);
        }
    }
    FrFrameCreate(f, kButtonStyle, INV_AUX_ACCEPT_ALL, UiCtlBtnProc, FrParam(TextEncodeId(kAcceptAllText)),
                  u"AcceptAll");
    if (!FrFrameIsValid(f))
        return;
    FrFrameApplyForm(f, u"Inventory-Aux");
    // A window opened on an empty bag stays open with count 0, since it closes only through a
    // removal that matches an entry.
    FrFrameSubscribe(f, INV_AUX_EVENT_REMOVED);
}

// Places a slot by its place number, so free places leave gaps and a removal does not shift the
// rest. Place 5 is column 1, row 1: at height 200 it goes to x = 41 and y = 200 - 48 - 50 = 102.
void PlaceAux(const Aux* a, float height) {
    for (u32 place = 0; place < a->items.Count(); ++place)
        if (const FrHandle slot = FrFrameGetChild(a->frame, place + 1)) {
            const float c = float(place % kAuxColumns), r = float(place / kAuxColumns);
            FrFrameSetRect(slot, {kAuxStepX * c, height - kAuxHeight - kAuxStepY * r}, {kAuxWidth, kAuxHeight});
        }
}

// Takes an item out of the snapshot when bag, place and id all agree. In the event, word 1 is the
// item, word 2 the bag and word 3 the place.
void AuxRemoved(Aux* a, FrParam wparam) {
    if (!wparam || Word(wparam, 2) != INV_AUX_BAG)
        return;
    const u32 item = Word(wparam, 1), place = Word(wparam, 3);
    // Only an item this window shows at that place counts.
    if (!item || place >= a->items.Count() || a->items[place] != item)
        return;
    // Clearing the entry makes a repeated event fail the test above, so count goes down once per
    // item and cannot wrap below 0.
    a->items[place] = 0;
    if (const FrHandle slot = FrFrameGetChild(a->frame, place + 1))
        FrFrameSend(slot, INV_SLOT_MSG_ITEM, 0, 0);
    // Destroying the frame leads to its detach, which deletes the object behind a; nothing may use
    // it after this.
    if (--a->count == 0)
        FrFrameDestroy(a->frame);
}

// ---------------------------------------------------------------- all bags

constexpr u32 kAggregateBags = 4, kAggregateBagStyle = 0x300;
constexpr u32 kAggregatePlace = 274, kSideTop = 0x10;
constexpr float kAggregateGap = 4;
// The bag changes that rebuild: a bag attached, two swapped, one detached,
// and 0x100000E5; a compaction or a resize does not.
constexpr u32 kAggregateEvents[4] = {0x100000E0, 0x100000E2, 0x100000E3, 0x100000E5};

// Destroys the bag frames and creates them anew for the bags that exist now. Ids must be free
// before they are used again, so all the destroying comes first. A frame's id is its bag index,
// which the aggregate's notify test relies on.
void Build(FrHandle f) {
    for (u32 i = 0; i <= kAggregateBags; ++i)
        if (const FrHandle c = FrFrameGetChild(f, i))
            FrFrameDestroy(c);
    for (u32 i = 0; i < kAggregateBags && FrFrameIsValid(f); ++i)
        if (Ops().bagExists(i))
            FrFrameCreate(f, kAggregateBagStyle, i, InvBagProc, FrParam(i), nullptr);
    if (!FrFrameIsValid(f))
        return;
    // The new children have no rectangles until the layout has run.
    FrFrameQueueLayout(f);
}

// Walks the bags in index order, either to place them (measured null) or to add up their size.
// Both ways share one loop and take the same gap from the top after each bag, so the measured
// height agrees with the later placing.
void Stack(FrHandle f, FrRect* rect, FrSize* measured) {
    bool any = false;
    for (u32 i = 0; i <= kAggregateBags; ++i) {
        const FrHandle c = FrFrameGetChild(f, i);
        if (!c)
            continue;
        any = true;
        MarginsSizeSpec spec{};
        if (measured) {
            MarginsMeasure(c, kAggregatePlace, rect, measured, &spec);
            MarginsInsetRectSum(kSideTop, rect, kAggregateGap, measured);
        } else {
            MarginsPlace(c, kAggregatePlace, rect, &spec);
            MarginsInsetRect(kSideTop, rect, kAggregateGap);
        }
    }
    // The last bag was followed by a gap as well, which is taken back here: a sum of 88 becomes
    // 84, and 4 or less becomes 0. Without bags nothing is subtracted.
    if (measured && any)
        measured->height = measured->height > kAggregateGap ? measured->height - kAggregateGap : 0;
}

}  // namespace

// Keeps the pointer and does not copy the table, so the caller's table must outlive its use. Null
// goes back to the defaults, which means Ops() has a table to return at all times.
void InvEquipmentInstall(const InvEquipmentOps* ops) { s_ops = ops ? ops : &kDefaults; }
const InvEquipmentOps& InvEquipmentDefaults() { return kDefaults; }
const InvEquipmentOps& InvEquipmentInUse() { return Ops(); }

const char16_t* InvEquipPlaceName(u32 index) {
    ASSERT_MSG(index < INV_EQUIP_PLACES, "equipment place beyond 8");
    return kPlaces[index].name;
}

u32 InvEquipPlaceKind(u32 index) {
    ASSERT_MSG(index < INV_EQUIP_PLACES, "equipment place beyond 8");
    return kPlaces[index].kind;
}

// Combines the slot's state bits. An unusable item dims its place, an empty place is not dimmed,
// and a hero's armor places are fixed. Place 0 with an unusable item gives INV_SLOT_DIMMED |
// INV_SLOT_TIP_LOW; place 8 with a usable item gives 0 for the player.
u32 InvEquipPlaceState(u32 index, bool item, bool usable, bool hero) {
    u32 state = item && !usable ? u32(INV_SLOT_DIMMED) : 0u;
    if (index < 2)
        state |= INV_SLOT_TIP_LOW;
    if (hero && GmIsArmorSlotMask(1u << index))
        state |= INV_SLOT_FIXED;
    return state;
}

u32 InvEquipmentAgent(FrHandle pane) {
    u32 agent = 0;
    // agent is preset to 0, so a frame that does not answer reads as nobody.
    FrFrameSend(pane, kMsgAgentQuery, 0, FrParam(&agent));
    return agent;
}

u32 InvEquipmentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (Standard(msg))
        return 0;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        AttachPane(msg);
        return 0;
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Pane>(msg, "equipment pane: no object");
        return 0;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted)
            *m->wanted = FrSize{INV_EQUIP_WIDTH, INV_EQUIP_HEIGHT};
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam))
            PaneNotify(PaneOf(msg), n);
        return 0;
    case INV_EQUIP_MSG_AGENT:
        ShowAgent(PaneOf(msg), u32(wparam));
        return 0;
    case kMsgAgentQuery:
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = PaneOf(msg)->agent;
        return 0;
    case INV_EQUIP_EVENT_WHO:
        // The asker passes the address of a word to fill. It is written even when the pane shows
        // nobody, and then receives 0.
        ASSERT_MSG(wparam, "equipment pane: who equips, asked without an answer word");
        *reinterpret_cast<u32*>(wparam) = PaneOf(msg)->agent;
        return 0;
    case INV_EQUIP_EVENT_GUILD_A:
    case INV_EQUIP_EVENT_GUILD_B:
        SetUpCape(PaneOf(msg));
        return 0;
    case INV_EQUIP_EVENT_GUILD:
        // The test of wparam is needed: Word gives 0 for a null block, and ownGuildIndex may be 0
        // as well, so the two would match.
        if (wparam && Word(wparam, 0) == Ops().ownGuildIndex())
            SetUpCape(PaneOf(msg));
        return 0;
    case INV_EQUIP_EVENT_ITEM:
        // The item id is word 0 in this event but word 1 in the two below. A null block gives 0,
        // which RefreshItem ignores.
        RefreshItem(PaneOf(msg), Word(wparam, 0));
        return 0;
    case INV_EQUIP_EVENT_EQUIPPED:
    case INV_EQUIP_EVENT_UNEQUIPPED:
        RefreshItem(PaneOf(msg), Word(wparam, 1));
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 InvEquipSetProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (Standard(msg))
        return 0;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // The default handling goes first and its result is returned; the frame is tested before
        // children are added to it.
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            AttachSets(msg);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const u32 box = n ? n->senderId : 0;
        // Box 0 covers both the text child and a missing record, so n is not null once this test
        // has passed.
        if (box >= 1 && box <= kSetBoxes && (n->code == CTL_BTN_CHECKED || n->code == CTL_BTN_UNCHECKED)) {
            // Written at once, with no step to confirm: box 3 sets the preference
            // INV_EQUIP_PREF_SETS + 2.
            Ops().setPrefFlag(INV_EQUIP_PREF_SETS + box - 1, n->code == CTL_BTN_CHECKED ? 1u : 0u);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 InvAuxProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (Standard(msg))
        return 0;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        AttachAux(msg);
        return 0;
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Aux>(msg, "auxiliary window: no object");
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n && n->senderId == INV_AUX_ACCEPT_ALL && n->code == CTL_BTN_CLICKED) {
            // With nothing left in the window no request is sent.
            if (AuxOf(msg)->count)
                Ops().acceptAll();
            return 0;
        }
        return 0;
    }
    case FR_MSG_RESIZED:
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            PlaceAux(AuxOf(msg), r->clientHeight);
        // Leaves the switch instead of returning, so the resize is also passed on after the slots
        // are placed.
        break;
    case INV_AUX_EVENT_REMOVED:
        AuxRemoved(AuxOf(msg), wparam);
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 InvAggregateProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (Standard(msg))
        return 0;
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        FrFrameSetMouseMask(f, FR_MOUSE_DROP, 0);
        // The cases below name the four entries of this same array one by one; a fifth event would
        // need its own case there, or it would be passed on unhandled.
        for (u32 id : kAggregateEvents)
            FrFrameSubscribe(f, id);
        Build(f);
        return 0;
    case FR_MSG_DETACH:
        return 0;
    case kAggregateEvents[0]:
    case kAggregateEvents[1]:
    case kAggregateEvents[2]:
    case kAggregateEvents[3]:
        Build(f);
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Bag frames have ids 0 to 3. One bag's resize rebuilds the whole stack, because the bags
        // below it move too.
        if (n && n->senderId < kAggregateBags && n->code == INV_BAG_RESIZED)
            Build(f);
        return 0;
    }
    case FR_MSG_RESIZED:
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam)) {
            // Stack cuts this rectangle down as it goes, so it has to be a local copy of the
            // client area.
            FrRect rect{0, 0, r->clientWidth, r->clientHeight};
            Stack(f, &rect, nullptr);
        }
        break;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted) {
            FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
            // Starts at zero, which is also the answer when no bag exists.
            FrSize size{};
            Stack(f, &rect, &size);
            *m->wanted = size;
        }
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
