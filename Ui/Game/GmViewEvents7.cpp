// Unlock notices into the view's "UnlockBlurb" queue, the item-preference
// and hover-hold events, the world-map overlay, the start-menu slot actions
// and the children's notifications the view answers itself.
#include "Ui/Game/GmViewEvents7.h"

#include "App/Evt.h"
#include "App/PrApi.h"
#include "Base/rtl/Log.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Chat/CommCli.h"
#include "Client/Chat/FriendApi.h"
#include "Client/ChatApi/CtApi.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/AgentView/AvSelect.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBar.h"
#include "Ui/Game/GmStartMenuIcon.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiError.h"

namespace {

// The account client's unlock record is read as the item notice's payload.
static_assert(sizeof(AcctCliUnlockEvent) == sizeof(GmUnlockItem));
// The record's pointer goes to QueueUnlock untyped, so equal size is not enough: a field moved in
// either struct would put the wrong word in the notice. These checks stop the build instead.
static_assert(offsetof(AcctCliUnlockEvent, name) == offsetof(GmUnlockItem, name));
static_assert(offsetof(AcctCliUnlockEvent, description) == offsetof(GmUnlockItem, description));
static_assert(offsetof(AcctCliUnlockEvent, firstWord) == offsetof(GmUnlockItem, pictureFile));

constexpr u32 kQueueStyle = UI_QUEUE_STYLE_TRANSIENT;
constexpr u32 kWorldMapStyle = 160;
// Indexed by the item kind of GM_EVENT_ITEM_KIND_SEEN. The last entry breaks the run: kind 3 sets
// flag 64, but kind 4 sets flag 79.
constexpr u32 kPrefFlags[5] = {61, 62, 63, 64, 79};
constexpr u32 kFirstWindow = GM_VIEW_WINDOW_FIRST_ID, kLastWindow = GM_VIEW_WINDOW_LAST_ID;
constexpr u32 kStartMenuBar = 109, kTradeButton = 111, kNotifyText = 95;
// Icon child ids are kFirstIcon plus the slot, so slots 0 to 16 take the ids 113 to 129.
// OnChildNotify subtracts to get the slot back.
constexpr u32 kFirstIcon = 113, kStartSlots = 17;
constexpr u32 kPartyChannel = 7;
constexpr u32 kTradeKind = GM_WINDOW_TRADE, kInventoryKind = GM_WINDOW_INVENTORY, kTradeRecent = 4;
constexpr u32 kSearchChannel = 10;
constexpr TextId kSearchText = 57793;
constexpr u32 kPartySearch = 29, kTemplateFirst = GM_WINDOW_TEMPLATE_FIRST;

const GmViewEvents7Neighbours s_defaults = {
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    [] {
        // Without a mission context the map id falls back to 0. The id is held against the table's
        // count before the lookup, so an id past the end gives world 0.
        const u32 map = MsCliGetContext() ? MsCliGetLastMapId() : 0u;
        const ConstMissionRecord* r = map < CONST_MISSION_COUNT ? ConstMissionGet(map) : nullptr;
        return r ? r->continent : 0u;  // the word at byte 4: its world
    },
    GmMapWorldProc,
    [] { return u32(AvGetSelectedAgent()); },
    EvtQuit,
    GmViewObservePrompt,
    GmViewToggleParty,
    [](u32 request) {
        // Requests other than these three do nothing.
        if (request == 123)
            ItCliSendSignalA();
        else if (request == 124)
            ItCliSendSignalB();
        else if (request == 125)
            ItCliSendSignalC();
    },
    CommCliPostText,
    [](u32 index) -> const char16_t* {
        const PyCliSearchEntry* e = PyCliGetContext() ? PyCliSearchGetEntry(index) : nullptr;
        return e ? e->name : nullptr;
    },
    [](u32 player) { return ChCliGetContext() ? u32(ChCliGetPlayerAgent(player)) : 0u; },
    [](u32 player, u32 kind) {
        const char16_t* name = ChCliGetContext() ? ChCliGetPlayerNameString(player) : nullptr;
        if (!name)
            return;
        // The friend list gets the name without its suffix, cut to this buffer, for both of its
        // name arguments.
        char16_t plain[64];
        CtStripNameSuffix(plain, name, 64);
        FriendAdd(plain, plain, kind);
    },
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
    [](u32 bit) { return PyCliGetContext() && bit < 32 ? (PyCliGetStateFlags() >> bit) & 1u : 0u; },
    [] { return MsCliGetContext() ? MsCliGetPlayerNumber() : 0u; },
    [](u32 pet, u32* owner) {
        // The owner is written only when the pet is found, so callers must test the return value
        // before reading it.
        if (!ChCliGetContext() || !pet)
            return 0u;
        PetInfo info{};
        for (u32 cursor = 0; ChCliPetNext(&cursor, &info);)
            if (info.pet == pet) {
                *owner = info.owner;
                return 1u;
            }
        return 0u;
    },
    [](u32 agent) -> i32 {
        const HeroAgent* hero = ChCliGetContext() ? ChCliFindHeroByAgent(agent) : nullptr;
        const GmContext* c = hero ? GmContextGet() : nullptr;
        // The hero's id, not its agent id, is what the slots hold. A missing hero or context
        // leaves c null, so the loop does not run and the answer is -1.
        for (u32 slot = 0; c && slot < GM_COMMANDER_SLOTS; ++slot)
            if (c->commanderSlots[slot] == hero->hero)
                return i32(slot);
        return -1;
    },
    [] { return ChCliGetContext() ? u32(ChCliGetPlayerAgentId()) : 0u; },
    [](FrHandle view, u32 childId, const TextWord* text, u32 modal) {
        return UiErrorDialogCreate(view, childId, text, modal, 0);
    },
};
// The handlers reach this table through N() at the moment of the call, so a swapped table takes
// effect at once.
const GmViewEvents7Neighbours* s_n = &s_defaults;

const GmViewEvents7Neighbours& N() {
    return *s_n;
}

// ---------------------------------------------------------------- party refusals

constexpr u32 kRefusalKind = 8, kModalCode = 80;
constexpr TextId kPlainText = 8;  // a plain string as it is

// The party client's refusal of kind 8 in the interface's error box, modal
// for code 80. Its text comes from the server: a coded one that does not
// read, and no plain one, opens nothing.
void PartyRefusal(FrHandle view, const PyCliResultEvent* e) {
    if (!e || e->second != kRefusalKind || !N().partyFlag(7))
        return;
    // The coded text is preferred; the plain one is used only when the coded one is missing or
    // does not validate, wrapped as a string argument so that the dialog gets coded text either
    // way.
    const TextWord* text = e->text && TextIsValidCoded(e->text) ? e->text : nullptr;
    if (!text && e->plain)
        text = TextEncodeIdArgs(kPlainText, {TextArgStr(TEXT_ARG_STR_FIRST, e->plain)});
    if (!text) {
        LogPrintfA(2, "GmView: party refusal %u without a readable text, not shown", e->code);
        return;
    }
    // The box has a fixed child id, so a newer refusal replaces the one on screen. Destroying a
    // frame can run other handlers, hence the check of the view before the new box is created.
    if (const FrHandle old = FrFrameGetChild(view, GM_VIEW_PARTY_ERROR))
        FrFrameDestroy(old);
    if (FrFrameIsValid(view))
        N().errorDialog(view, GM_VIEW_PARTY_ERROR, text, e->code == kModalCode ? 1u : 0u);
}

// ---------------------------------------------------------------- unlocks

void QueueUnlock(FrHandle view, u32 kind, const void* payload) {
    // The queue is created with the first notice and found again by its child id for later ones,
    // so the pop-up form is applied only on creation.
    FrHandle queue = FrFrameGetChild(view, GM_VIEW_UNLOCK_QUEUE);
    if (!queue) {
        queue = FrFrameCreate(view, kQueueStyle, GM_VIEW_UNLOCK_QUEUE, UiFrameQueueProc, 1, u"UnlockBlurb");
        if (!FrFrameIsValid(view) || !FrFrameIsValid(queue))
            return;
        FrFrameApplyForm(view, u"GmView-Popup");
    }
    // Both param and item live on this stack, and payload belongs to the event being handled. The
    // queue and the notice must take what they need before the send returns and keep none of these
    // pointers.
    const GmUnlockParam param{kind, payload};
    const UiPlacementChild item{0, 0, GmUnlockBlurbProc, FrParam(&param)};
    FrFrameSend(queue, UI_QUEUE_MSG_ADD, FrParam(&item), 0);
}

// ---------------------------------------------------------------- windows

bool IsOpen(FrHandle view, u32 kind) {
    // Open means that the child frame exists; a hidden or disabled window counts as open too. The
    // kind is checked first so that a bad one cannot match a child outside the window range.
    return kind < GM_VIEW_WINDOW_KINDS && FrFrameGetChild(view, kind + GM_VIEW_WINDOW_FIRST_ID) != 0;
}

// Takes a child id, whereas GmViewShowWindow wants a kind, so the first window id is subtracted. A
// window that is currently disabled is left open.
void CloseIfEnabled(FrHandle view, u32 childId) {
    const FrHandle c = FrFrameGetChild(view, childId);
    if (c && FrFrameIsEnabled(c))
        GmViewShowWindow(view, childId - GM_VIEW_WINDOW_FIRST_ID, 0, 0);
}

u32 InstanceType() {
    // Cleared first, so the type reads as 0 if the call fills nothing in.
    GmViewMapInfo map{};
    GmViewNeighboursInUse()->mapInfo(&map);
    return map.instanceType;
}

// Template windows: kinds 46 (code) to 52. The index comes from the
// window that broadcast it.
void OnTemplate(FrHandle view, u32 code, FrParam wparam, FrParam lparam) {
    const u32* p = reinterpret_cast<const u32*>(wparam);
    if (!p)
        return;
    switch (code) {
    case GM_EVENT_TEMPLATE_CLOSE:
        // The index is an offset from the first template kind. The sum must stay below the number
        // of kinds, since it comes straight from the message.
        if (kTemplateFirst + p[0] < GM_VIEW_WINDOW_KINDS && IsOpen(view, kTemplateFirst + p[0]))
            GmViewShowWindow(view, kTemplateFirst + p[0], 0, 0);
        else
            LogPrintfA(2, "GmView: template window %u to close is not open", p[0]);
        return;
    case GM_EVENT_TEMPLATE_ASK:
        // Another subscriber may have answered first: only an open window
        // is reported here, over the asker's 0.
        if (lparam && kTemplateFirst + p[0] < GM_VIEW_WINDOW_KINDS && IsOpen(view, kTemplateFirst + p[0]))
            *reinterpret_cast<u32*>(lparam) = 1;
        return;
    case GM_EVENT_TEMPLATE_LOAD: {
        // A set equipment flag picks kind 48, a clear one 49. Saving below makes the same choice
        // between 51 and 52.
        const u32 kind = p[0] ? 48 : 49;
        // On maps of instance type 1 the load window does not open. The window is handed the
        // payload's address, not a copy, so the words are only good while the sender keeps them.
        if (InstanceType() != 1 && !IsOpen(view, kind))
            GmViewShowWindow(view, kind, 1, wparam);
        return;
    }
    case GM_EVENT_TEMPLATE_MANAGE:
        // Here the value itself is passed on, unlike the load and save cases, which pass the
        // payload's address.
        if (IsOpen(view, 50))
            LogPrintfA(2, "GmView: template manager already open");
        else
            GmViewShowWindow(view, 50, 1, p[0]);
        return;
    case GM_EVENT_TEMPLATE_SAVE: {
        const u32 kind = p[0] ? 51 : 52;
        if (!IsOpen(view, kind))
            GmViewShowWindow(view, kind, 1, wparam);
        return;
    }
    // GM_EVENT_TEMPLATE_CODE is the only code that GmViewEvents7Message sends here without a case
    // of its own.
    default: {  // the code window, again
        // The equipment flag is the second word in this event; load and save carry it in the
        // first.
        const u32 kind = p[1] ? 46 : 47;
        // Closing before opening makes the window start afresh with the new payload. The close can
        // run other handlers, so the view is checked before it is used again.
        GmViewShowWindow(view, kind, 0, 0);
        if (FrFrameIsValid(view))
            GmViewShowWindow(view, kind, 1, wparam);
        return;
    }
    }
}

// ---------------------------------------------------------------- trade

void OnTradeStart(FrHandle view, const u32* p) {
    if (!p)
        return;
    // The trade client sends this on a server message: a second start
    // while the window is open is ignored.
    if (IsOpen(view, kTradeKind)) {
        LogPrintfA(2, "GmView: trade start while the trade window is open, ignored");
        return;
    }
    // p[1] is a player number from the server. A player without an agent starts no trade and is
    // not recorded as recent.
    if (!N().playerAgent(p[1]))
        return;
    N().addRecentPlayer(p[1], kTradeRecent);
    const char16_t* form = u"GmView-Trade-Prompt";
    // With a set prompt flag only a sound is played and the prompt form used. With a clear one the
    // trade itself begins: the inventory opens beside it and the trade button is hidden as
    // unavailable.
    if (p[0]) {
        N().playSound(GM_VIEW_TRADE_SOUND);
    } else {
        GmViewShowWindow(view, kInventoryKind, 1, 0);
        GmViewSetChildShown(view, kTradeButton, 0, GM_HIDE_UNAVAILABLE);
        form = u"GmView-Trade";
    }
    // Opening the inventory or hiding the button can run handlers that destroy the view.
    if (!FrFrameIsValid(view))
        return;
    GmViewShowWindow(view, kTradeKind, 1, FrParam(p));
    if (FrFrameIsValid(view))
        FrFrameApplyForm(view, form);
}

// ---------------------------------------------------------------- pets

constexpr u32 kPetKinds = 8;

FrHandle PetWindow(FrHandle view, u32 pet) {
    // The windows do not record their pet in the view, so each open one of kinds 30 to 37 is asked
    // for it with its first class message. The first match wins.
    for (u32 k = 0; k < kPetKinds; ++k) {
        const FrHandle w = FrFrameGetChild(view, GM_WINDOW_PET_COMMANDER + k + GM_VIEW_WINDOW_FIRST_ID);
        if (w && FrFrameSend(w, FR_MSG_CLASS_FIRST, 0, 0) == pet)
            return w;
    }
    return 0;
}

void ClosePetWindows(FrHandle view, u32 pet) {
    // Searches again after each close instead of holding handles, so several windows on the same
    // pet all go and a view destroyed on the way ends the loop.
    while (const FrHandle w = FrFrameIsValid(view) ? PetWindow(view, pet) : 0) {
        GmViewShowWindow(view, FrFrameGetId(w) - GM_VIEW_WINDOW_FIRST_ID, 0, 0);
        if (FrFrameIsValid(w))
            return;  // refused to go: no endless loop
    }
}

// Pets come and go with server messages: a gone one is logged, not fatal.
void OpenPetWindow(FrHandle view, u32 pet) {
    u32 owner = 0;
    if (!N().petOwner(pet, &owner)) {
        LogPrintfA(2, "GmView: pet %u has no entry; no commander window", pet);
        return;
    }
    // The own pet uses kind 30 and a hero's pet 31 plus the commander slot: an owner in slot 2
    // gives 30 + 1 + 2 = 33.
    u32 kind = GM_WINDOW_PET_COMMANDER;
    if (owner != N().ownAgent()) {
        const i32 slot = N().heroCommanderSlot(owner);
        // One of the eight kinds is the own pet's, which leaves slots 0 to 6 for heroes. Slot 6
        // gives kind 37, the last that PetWindow searches; slot 7 would open a window that could
        // not be found again.
        if (slot < 0 || slot >= i32(kPetKinds - 1)) {
            LogPrintfA(2, "GmView: owner %u of pet %u has no commander slot", owner, pet);
            return;
        }
        kind += 1 + u32(slot);
    }
    GmViewShowWindow(view, kind, 1, FrParam(pet));
}

// ---------------------------------------------------------------- world map

FrHandle WorldMap(FrHandle view) {
    return FrFrameGetChild(view, GM_VIEW_WORLD_MAP);
}

void OpenWorldMap(FrHandle view) {
    // The frame may still be there, fading out, when the map is opened again. It is then reused,
    // and only its state, fade and timer start over.
    FrHandle map = WorldMap(view);
    if (!map) {
        map = FrFrameCreate(view, kWorldMapStyle, GM_VIEW_WORLD_MAP, N().worldMapProc, N().lastMapField4(), nullptr);
        if (!FrFrameIsValid(view) || !FrFrameIsValid(map))
            return;
        // Starts invisible so that the new map does not flash at full strength before the fade
        // begins.
        FrFrameSetAlpha(map, 0.0f);
    }
    FrFrameSetUserData(map, GM_WORLD_MAP_OPENING);
    FrFrameFade(map, 0, 0.0f, 1.0f, GM_WORLD_MAP_FADE);
    // The timer runs on the view, not on the map, for as long as the fade. CloseWorldMap has to
    // kill it when the map is closed while still opening.
    FrFrameSetTimer(view, 1, GM_WORLD_MAP_FADE);
    FrFrameSend(map, GM_WORLD_MAP_MSG_SHOWN, 1, 0);
}

void CloseWorldMap(FrHandle view) {
    const FrHandle map = WorldMap(view);
    if (!map)
        return;
    const u32 state = FrFrameGetUserData(map);
    // A second close during the fade-out would restart the fade from full alpha, so it is ignored.
    if (state == GM_WORLD_MAP_CLOSING)
        return;
    // A map still opening has only its timer to cancel. The open flag and the hidden range of
    // children are undone only for a map that got past that state.
    if (state == GM_WORLD_MAP_OPENING) {
        FrFrameKillTimer(view, 1);
    } else {
        GmViewGetState()->flags &= ~GM_VIEW_WORLD_MAP_OPEN;
        GmViewSetRangeShown(view, GM_HIDE_WORLD_MAP, 1);
    }
    // Showing the range again can run handlers that destroy the map; the send below can too, so
    // the handle is checked after both.
    if (!FrFrameIsValid(map))
        return;
    FrFrameSend(map, GM_WORLD_MAP_MSG_SHOWN, 0, 0);
    if (!FrFrameIsValid(map))
        return;
    // This state lets GmViewToggleWorldMap turn a map that is fading out back into an opening one.
    // The frame itself is not destroyed here.
    FrFrameSetUserData(map, GM_WORLD_MAP_CLOSING);
    FrFrameFade(map, 0, 1.0f, 0.0f, GM_WORLD_MAP_FADE);
}

// ---------------------------------------------------------------- notifications

void OnChildNotify(FrHandle view, const FrNotifyRecord* n) {
    // Only direct children are answered; a notification from a frame deeper down, or from one
    // already gone, is dropped.
    if (!n || !FrFrameIsValid(n->sender) || FrFrameGetParent(n->sender) != view)
        return;
    const u32 id = n->senderId;
    // Handled before the item and party handlers, so a close request from a window in this range
    // never reaches them.
    if (id >= kFirstWindow && id <= kLastWindow && n->code == FR_NOTIFY_CLOSE_REQUEST) {
        GmViewShowWindow(view, id - kFirstWindow, 0, 0);
        return;
    }
    // These two come before the ids below. Whatever they claim is not seen by the rest of the
    // chain.
    if (GmViewItemEventsNotify(view, n) || GmViewPartyEventsNotify(view, n))
        return;
    if (id == GM_VIEW_WORLD_MAP && n->code == 6) {
        CloseWorldMap(view);
    } else if (id == kTradeButton && n->code == 6) {
        // The broadcast carries the address of this local, so subscribers must read the agent
        // during the call.
        const u32 target = N().target();
        FrMsgBroadcast(GM_EVENT_TRADE_REQUEST, FrParam(&target), 0);
    } else if (id == kNotifyText && n->code == 11) {
        N().quit();
    } else if ((id == GM_VIEW_SALVAGE_ASK || id == GM_VIEW_SALVAGE_ASK_RARE) && (n->code == 11 || n->code == 9)) {
        // Code 9 sends 123 from either question. Code 11 depends on which one was asked: 125 for
        // the ordinary question, 124 for the rare one.
        N().itemRequest(n->code == 9 ? 123 : id == GM_VIEW_SALVAGE_ASK ? 125 : 124);
    } else if (id == kStartMenuBar && n->code == 10) {
        GmViewStartSlotAction(view, u32(n->first));
    } else if (id == kStartMenuBar && n->code == 9 && n->first) {
        // The bar hands over a pointer in its first value, and the slot in it is checked because
        // it becomes a child id: slot 4 dropped on the view places icon 117.
        const auto* drop = reinterpret_cast<const GmStartMenuDrop*>(n->first);
        if (drop->slot < kStartSlots)
            GmStartMenuIconPlace(drop->slot, view, kFirstIcon + drop->slot, drop->point);
    } else if (id >= kFirstIcon && id < kFirstIcon + kStartSlots && n->code == 6) {
        GmViewStartSlotAction(view, id - kFirstIcon);
    } else if (id >= kFirstIcon && id < kFirstIcon + kStartSlots && n->code == GM_SM_ICON_REMOVED) {
        GmStartMenuIconRemove(id - kFirstIcon, view, id);
    } else if (id >= kFirstIcon && id < kFirstIcon + kStartSlots && n->code == GM_SM_ICON_MOVED && n->first) {
        GmStartMenuIconPlace(id - kFirstIcon, view, id, *reinterpret_cast<const FrPoint*>(n->first));
    }
}

}  // namespace

const GmViewEvents7Neighbours* GmViewEvents7DefaultNeighbours() {
    return &s_defaults;
}

void GmViewEvents7SetNeighbours(const GmViewEvents7Neighbours* n) {
    // Only the pointer is kept, so the table passed in must outlive its use here.
    s_n = n ? n : &s_defaults;
}

const GmViewEvents7Neighbours* GmViewEvents7NeighboursInUse() {
    return s_n;
}

void GmViewEvents7Begin(FrHandle view) {
    // A message reaches GmViewEvents7Message only if its code is subscribed, so a new event needs
    // both an entry in this list and a case in the switch there.
    for (u32 code : {GM_EVENT_UNLOCK_HERO, GM_EVENT_UNLOCK_ITEM, GM_EVENT_UNLOCK_MAP, GM_EVENT_UNLOCK_SKILL,
                     GM_EVENT_ITEM_KIND_SEEN, GM_EVENT_SALVAGE_CLOSE, GM_EVENT_ITEM_SIGNAL_1,
                     GM_EVENT_ITEM_SIGNAL_2, GM_EVENT_UPGRADE_CLOSE, GM_EVENT_PARTY_TEXT, GM_EVENT_SEARCH_CLOSE,
                     GM_EVENT_SEARCH_TOGGLE, GM_EVENT_SEARCH_FROM, GM_EVENT_TRADE_START, GM_EVENT_TEMPLATE_CLOSE, GM_EVENT_TEMPLATE_ASK, GM_EVENT_TEMPLATE_LOAD,
                     GM_EVENT_TEMPLATE_MANAGE, GM_EVENT_TEMPLATE_SAVE, GM_EVENT_TEMPLATE_CODE,
                     GM_EVENT_PARTY_WAITING, GM_EVENT_BATTLE_WINDOW, GM_EVENT_PARTY_PLAYER, GM_EVENT_PET_CLOSE,
                     GM_EVENT_PET_ASK, GM_EVENT_PET_OPEN, GM_EVENT_PET_TOGGLE, GM_EVENT_PARTY_RESULT})
        FrFrameSubscribe(view, code);
    GmViewItemEventsBegin(view);
    GmViewPartyEventsBegin(view);
}

u32 GmViewEvents7Message(const FrMessage* msg, FrParam wparam, FrParam lparam, u32* result) {
    // The return value only says whether the message was handled, and *result stays 0. Events that
    // ask a question are answered through lparam.
    const FrHandle view = msg->frame;
    *result = 0;
    switch (msg->id) {
    case GM_EVENT_UNLOCK_HERO:
        // A missing payload still counts as handled; it just queues no notice. The other cases
        // follow the same rule.
        if (wparam)
            QueueUnlock(view, GM_UNLOCK_HERO, reinterpret_cast<const void*>(wparam));
        return 1;
    case GM_EVENT_UNLOCK_ITEM:
        if (wparam)
            QueueUnlock(view, GM_UNLOCK_ITEM, reinterpret_cast<const void*>(wparam));
        return 1;
    case GM_EVENT_UNLOCK_MAP:
        // The second word is the flag: an event with flag 0 is taken but shows nothing.
        if (wparam && reinterpret_cast<const u32*>(wparam)[1] != 0)
            QueueUnlock(view, GM_UNLOCK_MAP, reinterpret_cast<const void*>(wparam));
        return 1;
    case GM_EVENT_UNLOCK_SKILL:
        if (wparam)
            QueueUnlock(view, GM_UNLOCK_SKILL, reinterpret_cast<const void*>(wparam));
        return 1;
    case GM_EVENT_ITEM_KIND_SEEN:
        if (wparam) {
            const u32 kind = reinterpret_cast<const u32*>(wparam)[1];
            // Also guards the index into kPrefFlags: kinds of 5 and above set nothing.
            if (kind < 5)
                N().setPrefFlag(kPrefFlags[kind], 1);
        }
        return 1;
    case GM_EVENT_SALVAGE_CLOSE:
        CloseIfEnabled(view, GM_VIEW_SALVAGE_WINDOW);
        return 1;
    case GM_EVENT_UPGRADE_CLOSE:
        CloseIfEnabled(view, GM_VIEW_UPGRADE_WINDOW);
        return 1;
    case GM_EVENT_ITEM_SIGNAL_1:
    case GM_EVENT_ITEM_SIGNAL_2:
        N().itemRequest(124);
        return 1;
    case GM_EVENT_PARTY_TEXT: {
        // Server text: posted only when it reads.
        const auto* p = reinterpret_cast<const FrParam*>(wparam);
        // The second word is a pointer, so the payload is read in FrParam steps, not as u32 words
        // like most of the events here.
        const auto* text = p ? reinterpret_cast<const TextWord*>(p[1]) : nullptr;
        if (text && TextIsValidCoded(text))
            N().postChat(kPartyChannel, text);
        return 1;
    }
    case GM_EVENT_SEARCH_CLOSE:
        if (wparam && *reinterpret_cast<const u32*>(wparam))
            GmViewShowWindow(view, kPartySearch, 0, 0);
        return 1;
    case GM_EVENT_SEARCH_FROM: {
        // The index comes from the server: an entry that is gone is logged.
        const u32 index = wparam ? *reinterpret_cast<const u32*>(wparam) : 0u;
        if (const char16_t* name = N().searchEntryName(index))
            N().postChat(kSearchChannel, TextEncodeIdArgs(kSearchText, {TextArgStr(7, name)}));
        else
            LogPrintfA(2, "GmView: party search entry %u is gone", index);
        return 1;
    }
    case GM_EVENT_PARTY_WAITING:
        // Closes the battle window only for the value 0, and only while the party client's flag 7
        // is set; other values leave it as it is.
        if (wparam && *reinterpret_cast<const u32*>(wparam) == 0 && N().partyFlag(7))
            GmViewShowWindow(view, GM_WINDOW_PARTY_BATTLE, 0, 0);
        return 1;
    case GM_EVENT_BATTLE_WINDOW:
        if (wparam && N().partyFlag(7))
            GmViewShowWindow(view, GM_WINDOW_PARTY_BATTLE, *reinterpret_cast<const u32*>(wparam) ? 1u : 0u, 0);
        return 1;
    case GM_EVENT_PARTY_PLAYER: {
        // The party client's entry event: its entry starts with the player.
        const auto* e = reinterpret_cast<const PyCliEntryEvent*>(wparam);
        const u32* player = e ? static_cast<const u32*>(e->entry) : nullptr;
        // The own player and players without an agent are left out. Kind 3 marks these entries,
        // where a trade start uses 4.
        if (player && *player != N().ownPlayer() && N().playerAgent(*player))
            N().addRecentPlayer(*player, 3);
        return 1;
    }
    case GM_EVENT_PARTY_RESULT:
        PartyRefusal(view, reinterpret_cast<const PyCliResultEvent*>(wparam));
        return 1;
    case GM_EVENT_PET_CLOSE:
        if (wparam)
            ClosePetWindows(view, *reinterpret_cast<const u32*>(wparam));
        return 1;
    case GM_EVENT_PET_ASK:
        // Writes only a yes. The asker must set its word to 0 beforehand, as GM_EVENT_PET_TOGGLE
        // does.
        if (wparam && lparam && PetWindow(view, *reinterpret_cast<const u32*>(wparam)))
            *reinterpret_cast<u32*>(lparam) = 1;
        return 1;
    case GM_EVENT_PET_OPEN:
        if (wparam)
            OpenPetWindow(view, *reinterpret_cast<const u32*>(wparam));
        return 1;
    case GM_EVENT_PET_TOGGLE:
        if (wparam) {
            const u32 pet = *reinterpret_cast<const u32*>(wparam);
            u32 open = 0;
            // Asks by broadcast instead of calling PetWindow, so that other subscribers can answer
            // as well. Their handlers may destroy the view, hence the check that follows.
            FrMsgBroadcast(GM_EVENT_PET_ASK, wparam, FrParam(&open));
            if (!FrFrameIsValid(view))
                return 1;
            if (open)
                ClosePetWindows(view, pet);
            else
                OpenPetWindow(view, pet);
        }
        return 1;
    case GM_EVENT_TRADE_START:
        OnTradeStart(view, reinterpret_cast<const u32*>(wparam));
        return 1;
    case GM_EVENT_SEARCH_TOGGLE:
        GmViewToggleWindow(view, kPartySearch);
        return 1;
    case GM_EVENT_TEMPLATE_CLOSE:
    case GM_EVENT_TEMPLATE_ASK:
    case GM_EVENT_TEMPLATE_LOAD:
    case GM_EVENT_TEMPLATE_MANAGE:
    case GM_EVENT_TEMPLATE_SAVE:
    case GM_EVENT_TEMPLATE_CODE:
        OnTemplate(view, msg->id, wparam, lparam);
        return 1;
    case FR_MSG_CHILD_NOTIFY:
        OnChildNotify(view, reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 1;
    default:
        // The party handler is asked only when the item handler did not take the message.
        return GmViewItemEventsMessage(msg, wparam, lparam) || GmViewPartyEventsMessage(msg, wparam, lparam);
    }
}

void GmViewToggleWorldMap(FrHandle view) {
    const FrHandle map = WorldMap(view);
    // Judged by state, not by mere presence: a map fading out is opened again, while one still
    // opening is closed.
    if (!map || FrFrameGetUserData(map) == GM_WORLD_MAP_CLOSING)
        OpenWorldMap(view);
    else
        CloseWorldMap(view);
}

void GmViewStartSlotAction(FrHandle view, u32 slot) {
    // The range test comes first; it also keeps the lookup in kKinds within its 17 entries.
    if (slot >= kStartSlots || !GmStartMenuSlotAvailable(slot))
        return;
    // Window kinds by slot. The zeros at slots 3, 8, 11, 12 and 13 are placeholders that the
    // switch answers before the table is read, so a slot losing its case needs a real kind here.
    // Slot 14 gives 29, the party search window that GM_EVENT_SEARCH_TOGGLE also toggles.
    static constexpr u32 kKinds[kStartSlots] = {19, 8, 10, 0, 13, 14, 16, 17, 0, 23, 26, 0, 0, 0, 29, 39, 41};
    switch (slot) {
    case 3: FrMsgBroadcast(GM_EVENT_START_MENU_3, 0, 0); return;
    case 8: GmViewToggleWorldMap(view); return;
    case 11: N().observePrompt(view); return;
    case 12: FrMsgBroadcast(GM_EVENT_START_MENU_12, 0, 0); return;
    case 13: N().toggleParty(view); return;
    default: GmViewToggleWindow(view, kKinds[slot]); return;
    }
}
