// The game view's party window in both modes, the observer's party pop-ups,
// the redirect dialog and the party client's events the view answers, and
// the notifications of the party, mission and inventory windows.
#include <algorithm>

#include "Base/rtl/Log.h"
#include "Client/Party/PyCli.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewEvents7.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/SkillsItems/Skills/GmSkList.h"

namespace {

constexpr u32 kParty = GM_VIEW_PARTY_WINDOW, kPopup = GM_VIEW_OBSERVER_POPUP;
// A window's child id is its kind plus the first window id. Notifications carry child ids, while
// GmViewShowWindow takes the kind.
constexpr u32 kInventoryChild = GM_WINDOW_INVENTORY + GM_VIEW_WINDOW_FIRST_ID;
constexpr u32 kAggregateChild = GM_WINDOW_INV_AGGREGATE + GM_VIEW_WINDOW_FIRST_ID;
constexpr u32 kMapWindowChild = GM_WINDOW_MAP + GM_VIEW_WINDOW_FIRST_ID;
constexpr u32 kLevelProgress = 78, kObservePrompt = 86, kChild6 = 6;
constexpr u32 kMissionStatus = 84;
constexpr u32 kMapField16 = 4;  // word index of byte offset 16
// A bit of map field 4, tested in PartyState.
constexpr u32 kPartyBattleMap = 0x80000;

// Filled by position, so the order must match the declaration of GmViewPartyNeighbours.
const GmViewPartyNeighbours s_defaults = {
    GmViewStandInWindowProc,  // the party window: not built yet
    GmViewStandInWindowProc,  // the redirect dialog: not built yet
    [] { return PyCliGetContext() && PyCliGetOwnPartyId() ? 1u : 0u; },
    [](u32 party, u32* out, u32 max) {
        // An unknown party or an absent context counts as no players. The result is the number
        // written, not the party's size: 12 players with room for 8 give 8.
        const u32 n = PyCliGetContext() && PyCliGetParty(party) ? PyCliGetPartyPlayerCount(party) : 0u;
        for (u32 i = 0; i < n && i < max; ++i)
            out[i] = PyCliGetPartyPlayer(party, i)->player;
        return n < max ? n : max;
    },
    // The mission client has no reader of the observed-party limit yet.
    [] { return 0u; },
    // The hero commander's refresh, add and remove are not built yet.
    [] {},
    [](u32) {},
    [](u32) {},
    GmSkListCtxPartyMemberAdded,
};
// Never null, since GmViewPartySetNeighbours replaces null with the defaults.
const GmViewPartyNeighbours* s_n = &s_defaults;

const GmViewPartyNeighbours& P() {
    return *s_n;
}

const GmViewEvents7Neighbours& E() {
    return *GmViewEvents7NeighboursInUse();
}

GmViewState& S() {
    return *GmViewGetState();
}

GmViewMapInfo MapInfo() {
    GmViewMapInfo map{};
    GmViewNeighboursInUse()->mapInfo(&map);
    return map;
}

// Class messages go by their own numbers, from 64 up.
u32 ClassSend(FrHandle frame, u32 classMessage, FrParam wparam = 0) {
    // A null or dead frame gives 0, so the handlers below can send to a child without checking
    // that it is open.
    return frame && FrFrameIsValid(frame) ? FrFrameSend(frame, classMessage, wparam, 0) : 0;
}

bool PartyShown(FrHandle view) {
    // The window must both exist and not be hidden. An observer's party window can be there
    // without being shown.
    return FrFrameGetChild(view, kParty) && GmViewIsChildShown(kParty);
}

void ForEachPopup(FrHandle view, void (*fn)(FrHandle popup, u32 arg), u32 arg) {
    for (FrHandle c = FrFrameGetRelative(view, 1, 0); c;) {
        // The next sibling is fetched before the call, so the walk goes on even if the function
        // destroys the pop-up.
        const FrHandle next = FrFrameGetRelative(view, 5, c);
        if (FrFrameGetId(c) == kPopup)
            fn(c, arg);
        c = next;
    }
}

void CloseParty(FrHandle view) {
    if (const FrHandle party = FrFrameGetChild(view, kParty))
        FrFrameDestroy(party);
}

// Closes the window and opens it again from the current party data. GmViewOpenParty decides
// whether one is allowed, so without a party this only closes it.
void Rebuild(FrHandle view) {
    CloseParty(view);
    if (FrFrameIsValid(view) && !FrFrameGetChild(view, kParty))
        GmViewOpenParty(view);
}

// ---------------------------------------------------------------- pop-ups

// A pop-up sits under the rectangle it was raised for, as wide as the
// party window at least.
void PlacePopup(FrHandle view, FrHandle popup, FrHandle sender, const GmViewPopupValue& v) {
    FrPoint a{}, b{};
    // The rectangle is in the sender's coordinates, so both ends of its bottom edge are converted
    // to the view's.
    FrFramePointToFrame(&a, sender, {v.rect.left, v.rect.bottom}, view);
    FrFramePointToFrame(&b, sender, {v.rect.right, v.rect.bottom}, view);
    FrSize size{};
    FrFrameMeasure(&size, popup, {0, 0});
    if (const FrHandle party = FrFrameGetChild(view, kParty)) {
        FrPoint pos{};
        FrSize partySize{}, parentSize{};
        u32 flags = 0;
        FrFrameGetGeometry(party, &pos, &partySize, &parentSize, &flags);
        // The party window sets a minimum for the height as well as for the width.
        size.width = std::max(size.width, partySize.width);
        size.height = std::max(size.height, partySize.height);
    }
    const float centre = (a.x + b.x) * 0.5f;
    // Centred on the edge: with ends at x 100 and 200 and a size of 80 by 50, the centre is 150
    // and the pop-up starts at x 110, 50 less than the edge in y.
    FrFrameSetRect(popup, {centre - size.width * 0.5f, a.y - size.height}, size);
}

void OpenPopup(FrHandle view, FrHandle sender, FrParam value) {
    // The limit is the competitive maps' only; the server may put an
    // observer elsewhere.
    if (MapInfo().instanceType != 1) {
        LogPrintfA(2, "GmView: observer pop-up outside a competitive map; none opened");
        return;
    }
    // A visible party window takes one place of the limit. With a limit of 2, one pop-up and the
    // party window already fill it. The default limit of 0 opens no pop-up.
    const u32 open = S().popupCount + (PartyShown(view) ? 1u : 0u);
    if (open >= P().observedPartyLimit())
        return;
    const FrHandle popup = FrFrameCreate(view, 0x20, kPopup, P().partyProc, 0, nullptr);
    if (!popup || !FrFrameIsValid(popup))
        return;
    // Counted once the pop-up is known to live, and taken off again in ObserverNotify on code 6.
    ++S().popupCount;
    ClassSend(popup, 66, value);
    const auto* v = reinterpret_cast<const GmViewPopupValue*>(value);
    // The send above may have destroyed either frame, so both are tested. Without a value the
    // pop-up stays where it was created.
    if (v && FrFrameIsValid(popup) && FrFrameIsValid(sender))
        PlacePopup(view, popup, sender, *v);
}

void ObserverNotify(FrHandle view, const FrNotifyRecord* n) {
    const bool fromParty = n->senderId == kParty;
    if (n->code == 7) {
        OpenPopup(view, n->sender, n->first);
    } else if (n->code == 6) {
        // Code 6 hides the party window but takes a pop-up off the count. The count is unsigned,
        // so it is tested first and cannot wrap below 0.
        if (fromParty)
            GmViewSetChildShown(view, kParty, 0, GM_HIDE_UNAVAILABLE);
        else if (S().popupCount > 0)
            --S().popupCount;
        // With no pop-up left and the party window not shown, the preference is cleared too, so
        // ObservedParties leaves the window hidden next time.
        if (S().popupCount == 0 && !PartyShown(view))
            E().setPrefFlag(GM_VIEW_PREF_PARTY_SHOWN, 0);
    } else if (n->code == 8 && fromParty) {
        GmViewShowWindow(view, GM_WINDOW_SELECT_MISSION, 1, n->first);
    }
}

// ---------------------------------------------------------------- events

void PartyJoined(FrHandle view, const u32* p) {
    u32 players[64];
    // At most 64 players are read. Each one except the own player goes on the list of recent
    // players.
    const u32 count = P().partyPlayers(p[0], players, 64);
    const u32 own = E().ownPlayer();
    for (u32 i = 0; i < count; ++i)
        if (players[i] != own)
            E().addRecentPlayer(players[i], 3);
    Rebuild(view);
    P().heroCommanderRefresh();
}

void ObservedParties(FrHandle view) {
    Rebuild(view);
    if (!FrFrameIsValid(view))
        return;
    // The stored preference decides whether the rebuilt window is visible, so an observer who hid
    // it does not get it back with new data.
    GmViewSetChildShown(view, kParty, GmViewNeighboursInUse()->prefFlag(GM_VIEW_PREF_PARTY_SHOWN) ? 1u : 0u,
                        GM_HIDE_UNAVAILABLE);
    GmViewShowWindow(view, GM_WINDOW_MAP, 1, 0);
}

void Redirect(FrHandle view) {
    // One redirect dialog at a time: an open one is replaced, and if it is still there after the
    // destroy no other is made.
    if (const FrHandle old = FrFrameGetChild(view, GM_VIEW_REDIRECT))
        FrFrameDestroy(old);
    if (FrFrameGetChild(view, GM_VIEW_REDIRECT))
        return;
    const FrHandle dlg = FrFrameCreate(view, 0, GM_VIEW_REDIRECT, P().redirectProc, 0, u"DlgRedirect");
    if (!dlg || !FrFrameIsValid(dlg))
        return;
    // The tip procedure goes on top of the dialog's own. It may end the frame, hence the test
    // before layer and form are set.
    FrFramePushProc(dlg, UiCtlTipProc, 0);
    if (!FrFrameIsValid(dlg))
        return;
    FrFrameSetUiLayer(dlg, 2);
    FrFrameApplyForm(view, u"GmView-Popup");
}

void PartyState(FrHandle view, u32 flag) {
    const GmViewMapInfo map = MapInfo();
    // Acts only where instanceType is 0 and the battle bit is set in the map's field 4. Elsewhere
    // the event changes nothing.
    if (map.instanceType != 0 || !(map.field[kMapField16] & kPartyBattleMap))
        return;
    GmViewSetChildShown(view, kParty, flag == 0 ? 1u : 0u, GM_HIDE_UNAVAILABLE);
    // Flag 0 shows the party window, and any other value hides it. The battle window opens as well
    // only if party flags 6 and 7 are both set and child 6 is not open.
    if (flag == 0 && E().partyFlag(6) && !FrFrameGetChild(view, kChild6) && E().partyFlag(7))
        GmViewShowWindow(view, GM_WINDOW_PARTY_BATTLE, 1, 0);
}

}  // namespace

const GmViewPartyNeighbours* GmViewPartyDefaultNeighbours() {
    return &s_defaults;
}

void GmViewPartySetNeighbours(const GmViewPartyNeighbours* n) {
    // The table is kept by pointer and must stay alive while it is in use.
    s_n = n ? n : &s_defaults;
}

const GmViewPartyNeighbours* GmViewPartyNeighboursInUse() {
    return s_n;
}

void GmViewOpenParty(FrHandle view) {
    // An observer needs party flag 8, anybody else a party of their own. Otherwise the call does
    // nothing.
    if (S().observing ? !E().partyFlag(8) : !P().hasOwnParty())
        return;
    if (const FrHandle party = FrFrameGetChild(view, kParty)) {
        FrFrameActivate(party);
        return;
    }
    const FrHandle party = FrFrameCreate(view, 0x20, kParty, P().partyProc, 0, u"Party");
    if (!party || !FrFrameIsValid(party))
        return;
    // If the party child is marked hidden, the new window starts disabled.
    if (!GmViewIsChildShown(kParty))
        FrFrameEnable(party, 0);
    // Tells a party window made later that the mission selection is already open.
    // GmViewPartyEventsNotify sends the matching 0 when the selection is destroyed.
    if (FrFrameGetChild(view, GM_WINDOW_SELECT_MISSION_CHILD))
        ClassSend(party, 67, 1);
    // The message may have ended the window or the view, and the form needs the view. The
    // placement comes after the form, so it has the last word on the position.
    if (!FrFrameIsValid(view) || !FrFrameIsValid(party))
        return;
    FrFrameApplyForm(view, u"GmView-Party");
    if (FrFrameIsValid(party))
        GmViewApplyPlacement(party, 1, 0, GM_VIEW_PARTY_WINDOW_PLACEMENT);
}

// In normal play this creates or destroys the party window. An observer's is hidden or shown,
// together with the pop-ups, and the choice is kept in the preference.
void GmViewToggleParty(FrHandle view) {
    if (!S().observing) {
        if (FrFrameGetChild(view, kParty))
            CloseParty(view);
        else
            GmViewOpenParty(view);
        return;
    }
    // This is the new state, the opposite of the present one: allowed now gives 0, hidden gives 1.
    const u32 shown = GmViewIsChildAllowed(kParty, GM_HIDE_UNAVAILABLE) ? 0u : 1u;
    GmViewSetChildShown(view, kParty, shown, GM_HIDE_UNAVAILABLE);
    E().setPrefFlag(GM_VIEW_PREF_PARTY_SHOWN, shown);
    ForEachPopup(view, [](FrHandle popup, u32 on) { FrFrameEnable(popup, on); }, shown);
    // With no pop-up and no party window there would be nothing to show, so one is opened. This
    // runs after the child was marked shown, because GmViewOpenParty disables a window whose child
    // is hidden.
    if (shown && S().popupCount == 0 && !FrFrameGetChild(view, kParty))
        GmViewOpenParty(view);
}

void GmViewPartyEventsBegin(FrHandle view) {
    for (u32 code : std::initializer_list<u32>{GM_EVENT_PARTY_HERO_ADDED, GM_EVENT_PARTY_HERO_GONE,
                                               GM_EVENT_PARTY_REDIRECT, GM_EVENT_PARTY_STATE})
        FrFrameSubscribe(view, code);
    // The view subscribes to 0x10000111 or 0x10000128 by its mode.
}

u32 GmViewPartyEventsMessage(const FrMessage* msg, FrParam wparam, FrParam) {
    const FrHandle view = msg->frame;
    const u32* p = reinterpret_cast<const u32*>(wparam);
    switch (msg->id) {
    case GM_EVENT_PARTY_JOINED:
        // The two party events belong to one mode each, so an event for the other mode is taken
        // without effect.
        if (p && !S().observing)
            PartyJoined(view, p);
        return 1;
    case GM_EVENT_OBSERVED_PARTIES:
        if (S().observing)
            ObservedParties(view);
        return 1;
    case GM_EVENT_PARTY_HERO_ADDED: {
        const auto* e = reinterpret_cast<const PyCliEntryEvent*>(wparam);
        const auto* hero = e ? static_cast<const PyCliHeroEntry*>(e->entry) : nullptr;
        if (!hero)
            return 1;
        // The skill list records each hero that joins, whoever owns it. The commander gets only
        // the own player's heroes.
        P().skillListRecord(hero);
        if (hero->owner == E().ownPlayer())
            P().heroCommanderAdd(hero->heroId);
        return 1;
    }
    case GM_EVENT_PARTY_HERO_GONE:
        if (p && p[2] == E().ownPlayer()) {
            // The number is copied to a local whose address is broadcast, so receivers must not
            // keep the pointer. The commander drops the hero after they have heard of it.
            const u32 hero = p[3];
            FrMsgBroadcast(GM_EVENT_HERO_LEAVES, FrParam(&hero), 0);
            P().heroCommanderRemove(hero);
        }
        return 1;
    case GM_EVENT_PARTY_REDIRECT:
        Redirect(view);
        return 1;
    case GM_EVENT_PARTY_STATE:
        if (p)
            PartyState(view, p[0]);
        return 1;
    default:
        return 0;
    }
}

u32 GmViewPartyEventsNotify(FrHandle view, const FrNotifyRecord* n) {
    const u32 id = n->senderId, code = n->code;
    // Notifications from these two count as handled in both modes, but only an observer's are
    // acted on.
    if (id == kParty || id == kPopup) {
        if (S().observing)
            ObserverNotify(view, n);
        return 1;
    }
    if (id == GM_WINDOW_SELECT_MISSION_CHILD && (code == FR_NOTIFY_DESTROYED || code == 6)) {
        const FrHandle party = FrFrameGetChild(view, kParty);
        // The party window learns with 67 that the selection has closed, and with 65 what was
        // chosen there. If it is not open, nothing is sent.
        if (code == FR_NOTIFY_DESTROYED)
            ClassSend(party, 67, 0);
        else
            ClassSend(party, 65, n->first);
        return 1;
    }
    if (code == 6 && id == kChild6) {
        // Without party flag 6 the notification is still taken, but no window opens.
        if (E().partyFlag(6)) {
            GmViewShowWindow(view, GM_WINDOW_PARTY_BATTLE, 1, 0);
            ClassSend(FrFrameGetChild(view, kMissionStatus), 64, 1);
        }
        return 1;
    }
    if (code == 6 && id == kLevelProgress) {
        GmViewShowWindow(view, GM_WINDOW_DECK_BUILDER, 1, 0);
        return 1;
    }
    if (code == 11 && id == kObservePrompt) {
        FrMsgBroadcast(GM_EVENT_MAP_TRAVEL, 0, 0);
        return 1;
    }
    if (code == 6 && id == kMapWindowChild) {
        ClassSend(FrFrameGetChild(view, GM_VIEW_COMPASS), 65, n->first);
        return 1;
    }
    if (id == kAggregateChild && (code == FR_NOTIFY_CREATED || code == FR_NOTIFY_DESTROYED)) {
        // Keeps the inventory informed: 64 when the aggregate window appears, 65 when it goes.
        ClassSend(FrFrameGetChild(view, kInventoryChild), code == FR_NOTIFY_CREATED ? 64 : 65);
        return 1;
    }
    if (id == kInventoryChild) {
        if (code == 7) {
            GmViewShowWindow(view, GM_WINDOW_INV_AGGREGATE, 0, 0);
        } else if (code == 8) {
            // The inventory asks whether the aggregate inventory is open.
            if (n->first)
                *reinterpret_cast<u32*>(n->first) = FrFrameGetChild(view, kAggregateChild) ? 1u : 0u;
        } else if (code == 9) {
            GmViewToggleWindow(view, GM_WINDOW_INV_EQUIP_SET);
        } else if (code == 10) {
            if (MapInfo().instanceType == 0 && GmViewKeyNeighboursInUse()->playerFlag11())
                GmViewToggleWindow(view, GM_WINDOW_PVP_ITEM_CREATE);
        } else {
            // Unlike the party window's, unknown codes from the inventory are left to the caller.
            return 0;
        }
        return 1;
    }
    return 0;
}
