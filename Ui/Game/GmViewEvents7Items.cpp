// The game view's item events (icons, the book, the first pick-up hint,
// salvage, the skill tome, upgrades, equipping and moving with their
// confirmations), the vendor windows, the trade request and the children's
// notifications of the drop, quantity and confirmation dialogs.
#include <algorithm>
#include <cstddef>

#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/TrdCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewEvents7.h"
#include "Ui/Game/GmViewMouse.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"
#include "Ui/SkillsItems/Items/GmItemSplit.h"
#include "Ui/SkillsItems/Items/InvSalvage.h"
#include "Ui/SkillsItems/Items/MarpConfirmRemoval.h"

namespace {

constexpr u32 kBookChild = GM_VIEW_BOOK;
// Preference flag that says the first pick-up hint is still due. FirstPickup reads it and clears
// it.
constexpr u32 kPrefFirstPickup = 48;
constexpr u32 kSkillTome = 45, kInvUpgrade = GM_WINDOW_INV_UPGRADE, kSalvage = GM_WINDOW_SALVAGE;
// The salvage window reads the record the view makes.
static_assert(sizeof(GmViewSalvageRecord) == sizeof(InvSalvageRecord) &&
              offsetof(GmViewSalvageRecord, kit) == offsetof(InvSalvageRecord, kit) &&
              offsetof(GmViewSalvageRecord, kitKind) == offsetof(InvSalvageRecord, kitKind));
constexpr u32 kTradeChild = GM_VIEW_TRADE_WINDOW, kTradeButton = 111;
constexpr u32 kSalvageText = 31618, kSalvageRareText = 44178, kSpecialText = 2516, kItemChannel = 7;
constexpr u32 kSplitOk = 32942, kSplitPrompt = 32945;
constexpr u32 kVendorKindNpc = 6;

// The own items' stores hold bags 5 and 7 to 15.
bool StoragePane(u32 bag) {
    // Bag 6 lies between the two ranges and does not count: 5, 7 and 15 give true, 6 and 16 give
    // false.
    return bag == 5 || (bag >= 7 && bag <= 15);
}

// The default table's functions ask this before they touch the item client, and answer with an
// empty value while there is no context.
bool ItemsUp() {
    return ItCliGetContext() != nullptr;
}

// Searches the player table from index 1, because 0 is the answer for "no player". Agent 0 and a
// character client without a context give 0 as well, so callers need a single test.
u32 PlayerOfAgent(u32 agent) {
    ChCliContext* c = agent ? ChCliGetContext() : nullptr;
    if (!c)
        return 0;
    for (u32 p = 1; p < c->players.Count(); ++p)
        if (c->players[p].agent == agent)
            return p;
    return 0;
}

// The table is filled by position, so a new entry must stand at the same place here as in the
// declaration of GmViewItemNeighbours. The code below reaches these functions through I(), which
// lets another table replace them all at once.
const GmViewItemNeighbours s_defaults = {
    [](u32 item) { return item && ItemsUp() && ItCliItemExists(item) ? 1u : 0u; },
    GmItemProtection,
    [](u32 item) { return ItCliGetItemQuantity(item); },
    [](u32 item) { return ItCliGetItemBagIndex(item); },
    [](u32 bag, u32 slot) -> u32 {
        // An absent inventory, a slot past the end of the list and an empty slot all come back as
        // 0, so the caller cannot tell them apart and need not.
        if (!ItemsUp() || !ItCliHasInventory())
            return 0;
        TArray<u32> ids;
        const u32 n = ItCliGetBagItems(bag, &ids);
        // The slot is checked against the returned count and against the array itself before it is
        // used as an index.
        return slot < n && slot < ids.Count() ? ids[slot] : 0u;
    },
    [](u32 item) { return u32(ItCliGetItem(item)->itemType); },
    // The item client does not read field 72 of an item yet: never 1513.
    [](u32) { return 0u; },
    // A kit's kind; 8 (none) for a kit whose name data has not come.
    [](u32 kit) {
        u32 key = 0;
        // The key itself is not used. Fetching it is the test that the name data has come, and
        // only then is modifier 606 read.
        return ItemsUp() && ItCliItemExists(kit) && ItCliGetNameKey(kit, &key) ? ItCliGetItemModifier(kit, 606) : 8u;
    },
    [](u32 item, u32 flags) -> const TextWord* {
        u32 key = 0;
        // Null while the name data has not come. Callers then use a text without the name or leave
        // the title alone.
        return ItemsUp() && ItCliGetNameKey(item, &key) ? ItCliGetItemName(item, flags, 0) : nullptr;
    },
    [](u32 item) { return ItemsUp() ? ItCliGetItemOwnerInventory(item) : 0u; },
    // The item client has no upgrade request yet.
    [](u32 inventory, u32 item) { LogPrintfA(2, "Upgrade of item %u in %u: no sender yet", item, inventory); },
    [](u32 item) { UiIconItemForget(item); },
    [](u32 item) { UiIconItemInvalidate(item); },
    GmItemHelpersEquip,
    [](u32 item, u32 quantity, u32 bag, u32 slot) {
        // A storage pane beyond the bags is the caller's slip, not the server's.
        if (bag < ITCLI_BAG_SLOTS && quantity)
            GmItemHelpersMove(item, quantity, bag, slot);
    },
    [](u32 item, u32 quantity) { GmViewMouseNeighboursInUse()->dropItem(item, quantity); },
    [](u32 amount) { GmViewMouseNeighboursInUse()->dropGold(amount); },
    GmViewStandInWindowProc,  // the book: the program installs the book window
    MarpConfirmRemovalProc,
    GmItemSplitProc,
    [](u32 agent) { return agent && AvAgentIsLive(agent) ? 1u : 0u; },
    PlayerOfAgent,
    [](u32 agent) { return ChCliGetContext() ? ChCliComputeAllegiance(agent) : 0u; },
    [] { return ChCliGetContext() ? u32(ChCliGetPlayerAgentId()) : 0u; },
    [](u32 agent) { return ChCliGetContext() ? ChCliGetAgentName(agent) : nullptr; },
    [] { TrdCliStart(); },
    // The character client has no player trade request yet.
    [](u32 agent) { LogPrintfA(2, "Trade request with agent %u: no sender yet", agent); },
};
// Never null: GmViewItemSetNeighbours puts the defaults back when it is given null, so I() can
// dereference it without a test.
const GmViewItemNeighbours* s_n = &s_defaults;

const GmViewItemNeighbours& I() {
    return *s_n;
}

GmViewState& S() {
    return *GmViewGetState();
}

GmViewMapInfo MapInfo() {
    // Zeroed first, so whatever the neighbour does not fill in reads as 0.
    GmViewMapInfo map{};
    GmViewNeighboursInUse()->mapInfo(&map);
    return map;
}

// The view's item records; windows get copies that outlive the event.
GmViewItemRecords s_rec;

// Event payloads are arrays of 32-bit words. A null payload stays null, and the event switch tests
// for it before most handlers run.
const u32* Words(FrParam wparam) {
    return reinterpret_cast<const u32*>(wparam);
}

// Class messages go by their own numbers, from 64 up, as every control's do.
u32 ClassSend(FrHandle frame, u32 classMessage, FrParam wparam = 0, FrParam lparam = 0) {
    // A null or dead frame gives 0, so a caller may pass on the result of a create or a lookup
    // without testing it. The same 0 can also be a real reply, which matters where the reply is
    // compared, as in TradeRequest.
    return frame && FrFrameIsValid(frame) ? FrFrameSend(frame, classMessage, wparam, lparam) : 0;
}

// Closing the first window runs other code that may destroy the view, hence the test before the
// second. Callers have to test the view again afterwards for the same reason.
void CloseNpcWindows(FrHandle view) {
    GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, 0, 0);
    if (FrFrameIsValid(view))
        GmViewShowWindow(view, GM_WINDOW_NPC_SERVICE, 0, 0);
}

// ---------------------------------------------------------------- dialogs

void MessageBox(FrHandle view, u32 id, u32 text, u32 item) {
    // A question that is still open is replaced, so the box shows the newest item. If a child with
    // this id is there even after the destroy, no second one is made.
    if (const FrHandle old = FrFrameGetChild(view, id))
        FrFrameDestroy(old);
    if (FrFrameGetChild(view, id))
        return;
    const TextWord* name = I().name(item, 0xff);
    // The item's name goes into the text as an argument. Without a name the bare text is used, so
    // the question still appears.
    const TextWord* coded = name ? TextEncodeIdArgs(text, {TextArgCoded(10, name)}) : TextEncodeId(text);
    const FrHandle box = FrFrameCreate(view, GM_VIEW_SALVAGE_BOX_STYLE, id, UiDlgMsgProc, FrParam(coded), nullptr);
    // The frame can already be gone when the create returns, so the handle alone is not enough.
    // The same holds after each push and send below.
    if (!box || !FrFrameIsValid(box))
        return;
    FrFramePushProc(box, UiCtlDlgProc, 0);
    if (FrFrameIsValid(box))
        FrFrameSend(box, DLG_MSG_MSG_LABEL_6, FrParam(TextEncodeId(25)), 0);
    if (FrFrameIsValid(box))
        FrFrameSend(box, DLG_MSG_MSG_LABEL_4, FrParam(TextEncodeId(26)), 0);
}

// A removal confirmation of variant 2 to 5 (child 77 + variant), then the
// class message that hands it what the answer needs.
void Confirm(FrHandle view, u32 item, u32 variant, u32 classMessage, FrParam value) {
    // Each variant has its own child id, for example 77 + 3 = 80 for equipping, and
    // GmViewItemEventsNotify tells the answers apart by that id. Two different variants can
    // therefore be open together, but not two of the same.
    const u32 id = 77 + variant;
    if (const FrHandle old = FrFrameGetChild(view, id))
        FrFrameDestroy(old);
    if (FrFrameGetChild(view, id))
        return;
    // This record lives on the stack until the function returns. The dialog procedure must take
    // what it needs while it is being created and must not keep the pointer.
    const GmViewConfirmParam param{item, variant};
    const FrHandle dlg = FrFrameCreate(view, 0, id, I().confirmProc, FrParam(&param), nullptr);
    // For variants 4 and 5 the value is the address of the caller's local array, so the dialog has
    // to copy the pair while it handles this message.
    ClassSend(dlg, classMessage, value);
}

// Asks how much of a stack to move. The answer comes back to GmViewItemEventsNotify, which reads
// the target bag and slot out of the dialog again.
void MoveQuantityDialog(FrHandle view, u32 item, u32 bag, u32 slot) {
    if (const FrHandle old = FrFrameGetChild(view, GM_VIEW_MOVE_QUANTITY))
        FrFrameDestroy(old);
    if (FrFrameGetChild(view, GM_VIEW_MOVE_QUANTITY))
        return;
    // A local record as in Confirm: the dialog must read it during its creation.
    const GmItemSplitParam param{item, TextEncodeId(kSplitOk), TextEncodeId(kSplitPrompt)};
    const FrHandle dlg = FrFrameCreate(view, 0x30, GM_VIEW_MOVE_QUANTITY, I().quantityProc, FrParam(&param), nullptr);
    // Where the stack goes rides with the dialog until its answer.
    ClassSend(dlg, GM_ITEMSPLIT_MSG_SET_CONTEXT, bag, slot);
}

// ---------------------------------------------------------------- items

void FirstPickup(FrHandle view, u32 item) {
    const GmViewNeighbours& v = *GmViewNeighboursInUse();
    // Once the flag is cleared, later pick-ups end here.
    if (!item || !v.prefFlag(kPrefFirstPickup))
        return;
    // Only a map whose field 1 is 1 opens the inventory. On other maps the code goes straight to
    // clearing the flag, so a pick-up there uses up the hint without showing it.
    if (MapInfo().field[1] == 1) {
        if (!I().exists(item))
            return;
        const u32 type = I().typeByte(item);
        if (type == 6 || type == 20)
            return;  // the hint waits for another item
        const FrHandle inventory = GmViewShowWindow(view, GM_WINDOW_INVENTORY, 1, 0);
        // Sent even if no window came back, since ClassSend ignores a null handle.
        ClassSend(inventory, 66, 0);
    }
    GmViewEvents7NeighboursInUse()->setPrefFlag(kPrefFirstPickup, 0);
}

// The book window is created once and then reused. Each event hands it its payload with class
// message 64, whether the window is new or was already open.
void Book(FrHandle view, FrParam payload) {
    CloseNpcWindows(view);
    if (!FrFrameIsValid(view))
        return;
    FrHandle book = FrFrameGetChild(view, kBookChild);
    if (!book) {
        book = FrFrameCreate(view, GM_VIEW_ITEM_BOOK_STYLE, kBookChild, I().bookProc, 0, u"Book");
        if (!book || !FrFrameIsValid(book) || !FrFrameIsValid(view))
            return;
        // The form is applied only for a new window, so a book that is already open is not laid
        // out again.
        FrFrameApplyForm(view, u"GmView");
    }
    ClassSend(book, 64, payload);
}

// Decides between an immediate request, a question and the salvage window. It relies on
// INV_EVENT_SALVAGE having stored the kit in s_rec beforehand, because this event's words name the
// item (word 1) and three values for the window (words 2 to 4), but not the kit.
void Salvage(FrHandle view, const u32* p) {
    const u32 item = p[1];
    if (!I().exists(item))
        return;
    const u32 f = I().flags(item);
    const u32 m = f & GM_ITEM_FLAG_SALVAGE_MASK;
    // Either field 72 or one of two flags makes an item special. With the default table field 72
    // reads as 0, so there the flags alone decide.
    const bool special =
        I().field72(item) == GM_ITEM_SPECIAL_FIELD72 || (f & (GM_ITEM_FLAG_SPECIAL_A | GM_ITEM_FLAG_SPECIAL_B));
    const GmViewEvents7Neighbours& e = *GmViewEvents7NeighboursInUse();
    // A special item with no bit of the salvage mask set gets a chat line and request 123,
    // whatever the kit. From here on a special item has at least one mask bit.
    if (special && m == 0) {
        e.postChat(kItemChannel, TextEncodeId(kSpecialText));
        e.itemRequest(123);
        return;
    }
    // The kind is asked of the kit again rather than taken from s_rec.kitKind. A kit of kind 3
    // never leads to the salvage window: the item is either requested at once or asked about
    // first.
    if (I().salvageKind(s_rec.kit) == 3) {
        if (!(f & GM_ITEM_FLAG_ASK_KIT))
            e.itemRequest(125);
        else
            MessageBox(view, GM_VIEW_SALVAGE_ASK, kSalvageText, item);
        return;
    }
    // Tested before the shortcut below, so a rare item is asked about even if it has no mask bits
    // and would otherwise be requested at once.
    if (f & GM_ITEM_FLAG_RARE) {
        MessageBox(view, GM_VIEW_SALVAGE_ASK_RARE, kSalvageRareText, item);
        return;
    }
    if (!special && m == 0 && !(f & GM_ITEM_FLAG_ASK_KIT)) {
        e.itemRequest(125);
        return;
    }
    // The last word is 0 for a special item and 1 for others. The record sits in s_rec because the
    // window is given its address, and the next salvage overwrites it.
    s_rec.salvage = {item, p[2], p[3], p[4], s_rec.kit, s_rec.kitKind, special ? 0u : 1u};
    GmViewShowWindow(view, kSalvage, 1, FrParam(&s_rec.salvage));
}

void SkillTome(FrHandle view, const u32* p) {
    // The old window is closed first, even if the new item turns out not to exist. A tome window
    // therefore does not stay open with the words of an earlier item.
    GmViewShowWindow(view, kSkillTome, 0, 0);
    if (!FrFrameIsValid(view) || !I().exists(p[0]))
        return;
    // Three words are copied, so the payload must hold at least that many. The window gets the
    // copy, as the payload is only borrowed from the event.
    std::copy(p, p + 3, s_rec.tome);
    const FrHandle tome = GmViewShowWindow(view, kSkillTome, 1, FrParam(s_rec.tome));
    // Without a window or a name the title stays as the window set it.
    const TextWord* name = tome ? I().name(p[0], 0) : nullptr;
    if (name)
        FrFrameSetTitle(tome, name);
}

// Takes {item, destination}, and a 0 in either drops the event. An item with any flag set is
// confirmed first. The destination waits in the dialog and is read back when the answer arrives.
void Equip(FrHandle view, const u32* p) {
    const u32 item = p[0], destination = p[1];
    if (!item || !destination || !I().exists(item))
        return;
    if (I().flags(item) != 0)
        Confirm(view, item, 3, 67, FrParam(destination));
    else
        I().equip(item, destination);
}

// Takes {item, bag, slot, split} and ends in one of three ways: a confirmation, the quantity
// dialog, or a direct move of the whole stack.
void MoveToBag(FrHandle view, const u32* p) {
    const u32 item = p[0], bag = p[1], slot = p[2], split = p[3];
    if (!I().exists(item))
        return;
    // Slot 255 names no particular slot, so no occupant is looked up and only the moved item
    // itself can cause a question.
    const u32 other = slot != 255 ? I().itemAt(bag, slot) : 0u;
    const bool fromStorage = StoragePane(I().bag(item));
    // Two cases ask: a flagged item that goes to storage or is split, and a flagged occupant of
    // the target slot when the moved item comes out of storage. For example, a flagged item going
    // from bag 2 to bag 8 asks, while the same item going to an empty slot of bag 3 unsplit moves
    // at once.
    const bool ask = (I().flags(item) && (StoragePane(bag) || split)) ||
                     (other && I().exists(other) && I().flags(other) && fromStorage);
    if (ask) {
        const u32 where[2] = {bag, slot};
        // Variant 5 leads on to the quantity dialog after a yes, variant 4 moves the whole stack.
        // The array is local, so the dialog copies the pair during the send.
        Confirm(view, item, split ? 5 : 4, 68, FrParam(where));
    } else if (split) {
        MoveQuantityDialog(view, item, bag, slot);
    } else {
        I().move(item, I().quantity(item), bag, slot);
    }
}

// ---------------------------------------------------------------- vendors

void VendorTitle(FrHandle window, u32 agent) {
    if (!window || !FrFrameIsValid(window))
        return;
    // An agent that is no longer live, or whose name is not known, gets text 3 as the title.
    const TextWord* name = I().agentLive(agent) ? I().agentName(agent) : nullptr;
    FrFrameSetTitle(window, name ? name : TextEncodeId(3));
}

// Takes the vendor kind, the agent and, in word 3, a reset mark. The whole payload also goes on to
// the window as class message 64, so both the words and the raw parameter are passed in.
void Vendor(FrHandle view, const u32* p, FrParam payload) {
    const u32 kind = p[0], agent = p[1], reset = p[3];
    const u32 windowKind = kind == kVendorKindNpc ? GM_WINDOW_NPC_SERVICE : GM_WINDOW_VENDOR;
    const u32 childId = windowKind + GM_VIEW_WINDOW_FIRST_ID;
    // A reset starts over with this agent: the old window of the same kind goes, the agent is
    // remembered and the NPC windows close. Without it an open window is kept and just gets the
    // new payload.
    if (reset) {
        if (const FrHandle old = FrFrameGetChild(view, childId))
            FrFrameDestroy(old);
        S().dialogAgent = agent;
        CloseNpcWindows(view);
        if (!FrFrameIsValid(view))
            return;
    }
    if (kind == kVendorKindNpc) {
        const FrHandle window = GmViewShowWindow(view, windowKind, 1, 0);
        VendorTitle(window, agent);
        ClassSend(window, 64, payload);
        return;
    }
    // Kinds 8 and 9 use the big layout. The window's user data holds 1 once it has that layout.
    const bool big = kind == 8 || kind == 9;
    FrHandle window = FrFrameGetChild(view, childId);
    // An open window changes layout in one direction only. Opened with kind 1 its mark is 0, so a
    // following kind 8 falls through and enlarges it; a later kind 1 finds the mark 1 and leaves
    // it big.
    if (window && (FrFrameGetUserData(window) || !big)) {
        ClassSend(window, 64, payload);
        return;
    }
    // False when an open window is only being enlarged. It then keeps its title.
    const bool created = !window;
    if (created) {
        window = GmViewShowWindow(view, windowKind, 1, 0);
        if (!window)
            return;
    }
    // Marked before the form is applied, so that the next vendor event knows the layout.
    FrFrameSetUserData(window, big ? 1u : 0u);
    if (big) {
        FrFrameApplyForm(view, u"GmView-Vendor-Big");
        // The big layout takes its position from the form and turns the dialog's own placement
        // off. The small one has its placement applied after the form.
        if (FrFrameIsValid(window))
            FrFrameSetProcFlags(window, UiCtlDlgProc, UI_DLG_NO_PLACEMENT, 0);
    } else {
        FrFrameApplyForm(view, u"GmView-Vendor");
        if (FrFrameIsValid(window))
            GmViewApplyPlacement(window, 1, 1, GM_VIEW_VENDOR_PLACEMENT);
    }
    if (created)
        VendorTitle(window, agent);
    // Sent last, when layout and title are settled. If the window died on the way, ClassSend does
    // nothing.
    ClassSend(window, 64, payload);
}

// ---------------------------------------------------------------- trade

void TradeRequest(FrHandle view, u32 agent) {
    // An agent that has gone is ignored, and a trade that is already open stays untouched.
    if (!I().agentLive(agent))
        return;
    if (const FrHandle trade = FrFrameGetChild(view, kTradeChild)) {
        const u32 player = I().agentPlayer(agent);
        // Class message 66 makes the trade window name its partner. If that is the same player,
        // message 64 is enough and no new request goes out. The test for a player other than 0 is
        // needed because ClassSend also returns 0 for a dead window, which would otherwise match
        // an agent that is no player.
        if (player && ClassSend(trade, 66) == player) {
            ClassSend(trade, 64);
            return;
        }
        // A trade with somebody else is ended, window first, before the new request is made.
        FrFrameDestroy(trade);
        I().tradeCancel();
        if (!FrFrameIsValid(view))
            return;
    }
    I().tradeRequest(agent);
}

void TradeNotify(FrHandle view, u32 code) {
    if (code == 3) {
        const u32 target = GmViewEvents7NeighboursInUse()->target();
        // The trade button comes back only if the current target is another player's agent whose
        // allegiance is not 3. Otherwise it stays as it is.
        if (target && target != I().ownAgent() && I().agentPlayer(target) && I().allegiance(target) != 3)
            GmViewSetChildShown(view, kTradeButton, 1, GM_HIDE_UNAVAILABLE);
    } else if (code == 6) {
        S().saleTime = GmViewNeighboursInUse()->now();
    } else if (code == 7) {
        // The inventory opens next to the trade, and the trade button is hidden until code 3
        // brings it back.
        GmViewShowWindow(view, GM_WINDOW_INVENTORY, 1, 0);
        if (!FrFrameIsValid(view))
            return;
        FrFrameApplyForm(view, u"GmView-Trade");
        GmViewSetChildShown(view, kTradeButton, 0, GM_HIDE_UNAVAILABLE);
    }
}

// ---------------------------------------------------------------- stand-in dialog

struct DialogState {
    // The frame is the key of the slot, and null marks a free one. The destination belongs to the
    // equip confirmation, the bag and slot pair to the move confirmations and the quantity dialog.
    FrHandle frame;
    u32 destination;
    u32 where[2];
};
DialogState s_dialogs[8];

// Finds the slot of a frame. With add set it claims the first slot that is free or whose frame has
// died, so a dialog that never detached does not block one for good. It returns null when all
// eight belong to live frames, and callers must expect that.
DialogState* DialogOf(FrHandle frame, bool add) {
    for (DialogState& d : s_dialogs)
        if (d.frame == frame)
            return &d;
    if (add)
        for (DialogState& d : s_dialogs)
            if (!d.frame || !FrFrameIsValid(d.frame)) {
                d = {frame, 0, {0, 0}};
                return &d;
            }
    return nullptr;
}

}  // namespace

const GmViewItemRecords* GmViewGetItemRecords() {
    return &s_rec;
}

const GmViewItemNeighbours* GmViewItemDefaultNeighbours() {
    return &s_defaults;
}

void GmViewItemSetNeighbours(const GmViewItemNeighbours* n) {
    // The table is not copied, so it has to outlive its use here. Null returns to the defaults.
    s_n = n ? n : &s_defaults;
}

const GmViewItemNeighbours* GmViewItemNeighboursInUse() {
    return s_n;
}

u32 GmViewItemDialogStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // At attach the parameter points to the creation parameter, which in turn points to the
        // dialog's record, hence the two steps. The record's first word, the item, becomes the
        // frame's user data.
        const u32* p = wparam ? reinterpret_cast<const u32*>(*reinterpret_cast<const FrParam*>(wparam)) : nullptr;
        FrFrameSetUserData(msg->frame, p ? p[0] : 0u);
        DialogOf(msg->frame, true);
        return 0;
    }
    case FR_MSG_DETACH:
        // Looks up without adding, so a frame that has no slot does not claim one just as it goes
        // away.
        if (DialogState* d = DialogOf(msg->frame, false))
            *d = {};
        return 0;
    default:
        break;
    }
    // Only class messages need the stored state. A frame not seen at attach gets its slot here,
    // and if none is free the message goes to the plain window procedure.
    DialogState* d = msg->id >= FR_MSG_CLASS_FIRST ? DialogOf(msg->frame, true) : nullptr;
    if (!d)
        return GmViewStandInWindowProc(msg, wparam, lparam);
    u32* out = reinterpret_cast<u32*>(lparam);
    // The child id decides how a class message is read, because the quantity dialog and the
    // confirmations each have their own set of numbers.
    if (FrFrameGetId(msg->frame) == GM_VIEW_MOVE_QUANTITY) {
        // The quantity dialog's context: 65 stores {a, b}, 64 writes it.
        if (msg->id == GM_ITEMSPLIT_MSG_SET_CONTEXT)
            d->where[0] = u32(wparam), d->where[1] = u32(lparam);
        else if (msg->id == GM_ITEMSPLIT_MSG_GET_CONTEXT && out)
            out[0] = d->where[0], out[1] = d->where[1];
        return 0;
    }
    switch (msg->id) {
    case MARP_CONFIRM_MSG_SET_WORD:
        d->destination = u32(wparam);
        break;
    case MARP_CONFIRM_MSG_SET_PAIR:
        // The pair is copied because the pointer leads to a local array of the sender, which is
        // gone once the event is over.
        if (wparam)
            d->where[0] = Words(wparam)[0], d->where[1] = Words(wparam)[1];
        break;
    case MARP_CONFIRM_MSG_GET_WORD:
        // The word is the result of the message itself, so it returns here and does not go through
        // the window procedure below. The pair is written through lparam instead.
        return d->destination;
    case MARP_CONFIRM_MSG_GET_PAIR:
        if (out)
            out[0] = d->where[0], out[1] = d->where[1];
        break;
    default:
        break;
    }
    return GmViewStandInWindowProc(msg, wparam, lparam);
}

void GmViewItemEventsBegin(FrHandle view) {
    // These are the codes GmViewItemEventsMessage has cases for. A new event has to be added in
    // both places.
    for (u32 code : std::initializer_list<u32>{GM_EVENT_VENDOR, GM_EVENT_ICON_FORGET_1, GM_EVENT_ICON_FORGET_2, GM_EVENT_BOOK_ITEM,
                     GM_EVENT_FIRST_PICKUP, GM_EVENT_SALVAGE, INV_EVENT_SALVAGE, INV_EVENT_DYE, GM_EVENT_SKILL_TOME,
                     GM_EVENT_ICON_UPDATE_1, GM_EVENT_ICON_UPDATE_2, GM_EVENT_UPGRADE_VALUE, GM_EVENT_UPGRADE_OPEN,
                     INV_EVENT_UPGRADE, INV_EVENT_EQUIP, INV_EVENT_STORE, GM_EVENT_TRADE_REQUEST})
        FrFrameSubscribe(view, code);
    // A new view starts without a kit, target or upgrade left over from an earlier one.
    s_rec = GmViewItemRecords{};
}

// Returns 1 for each code it knows, even if the payload is null or the item is gone, and 0 for
// others so that the caller can try elsewhere.
u32 GmViewItemEventsMessage(const FrMessage* msg, FrParam wparam, FrParam) {
    const FrHandle view = msg->frame;
    const u32* p = Words(wparam);
    switch (msg->id) {
    case GM_EVENT_ICON_FORGET_1:
    case GM_EVENT_ICON_FORGET_2:
        if (p && p[0])
            I().iconForget(p[0]);
        return 1;
    case GM_EVENT_ICON_UPDATE_1:
    case GM_EVENT_ICON_UPDATE_2:
        if (p && p[0])
            I().iconUpdate(p[0]);
        return 1;
    case GM_EVENT_BOOK_ITEM:
        Book(view, wparam);
        return 1;
    case GM_EVENT_FIRST_PICKUP:
        if (p)
            FirstPickup(view, p[0]);
        return 1;
    case GM_EVENT_SALVAGE:
        if (p)
            Salvage(view, p);
        return 1;
    case INV_EVENT_SALVAGE:
        // {target, kit}: the kit's kind is read here, where the salvage
        // window's record is made; {0, 0} forgets the target.
        if (p) {
            s_rec.target = p[0], s_rec.kit = p[1];
            // Must run before GM_EVENT_SALVAGE, which copies the kit and its kind into the
            // window's record. A kit that does not exist gets kind 0.
            s_rec.kitKind = I().exists(p[1]) ? I().salvageKind(p[1]) : 0u;
        }
        return 1;
    case INV_EVENT_DYE:
        // {dye, item}: the dye window gets a copy that outlives the event.
        if (p && I().exists(p[0]) && I().exists(p[1])) {
            s_rec.dye[0] = p[0], s_rec.dye[1] = p[1];
            GmViewShowWindow(view, GM_WINDOW_DYE, 1, FrParam(s_rec.dye));
        }
        return 1;
    case GM_EVENT_SKILL_TOME:
        if (p)
            SkillTome(view, p);
        return 1;
    case INV_EVENT_UPGRADE:
        if (p) {
            // Words are reordered on the way in: a payload of {5, 10, 20, 30} gives {20, 10, old
            // value, 30}. Entry 2 is left for GM_EVENT_UPGRADE_VALUE.
            s_rec.upgrade[0] = p[2], s_rec.upgrade[1] = p[1], s_rec.upgrade[3] = p[3];
            if (I().exists(p[2]))
                I().upgradeRequest(I().ownerInventory(p[2]), p[2]);
        }
        return 1;
    case GM_EVENT_UPGRADE_VALUE:
        if (p) {
            s_rec.upgrade[2] = p[1];
            // Uses entries 1 and 3 that INV_EVENT_UPGRADE stored, so that event has to come first.
            I().upgradeRequest(s_rec.upgrade[1], s_rec.upgrade[3]);
        }
        return 1;
    case GM_EVENT_UPGRADE_OPEN:
        // The window gets a copy of its own, so a later upgrade event that rewrites s_rec.upgrade
        // does not change what an open window was given.
        std::copy(s_rec.upgrade, s_rec.upgrade + 4, s_rec.upgradeCopy);
        GmViewShowWindow(view, kInvUpgrade, 1, FrParam(s_rec.upgradeCopy));
        return 1;
    case INV_EVENT_EQUIP:
        if (p)
            Equip(view, p);
        return 1;
    case INV_EVENT_STORE:
        if (p)
            MoveToBag(view, p);
        return 1;
    case GM_EVENT_VENDOR:
        if (p)
            Vendor(view, p, wparam);
        return 1;
    case GM_EVENT_TRADE_REQUEST:
        if (p)
            TradeRequest(view, p[0]);
        return 1;
    default:
        return 0;
    }
}

u32 GmViewItemEventsNotify(FrHandle view, const FrNotifyRecord* n) {
    const u32 id = n->senderId;
    // In the answers with code 6 this is the item, except for the gold dialog, where it is the
    // amount.
    const u32 value = u32(n->first);
    if (id == kTradeChild && (n->code == 3 || n->code == 6 || n->code == 7)) {
        TradeNotify(view, n->code);
        return 1;
    }
    if (id == GM_VIEW_ITEM_QUESTION) {
        // The sale confirmation: the item may have gone while it asked.
        const u32 item = FrFrameGetUserData(n->sender);
        if (n->code == 11 && I().exists(item) && MapInfo().instanceType == 1)
            I().dropItem(item, 1);
        return 1;
    }
    // Other codes from the four confirmations are marked as handled and do nothing. Other senders
    // are left to the caller.
    if (n->code != 6)
        return id >= GM_VIEW_REMOVAL_CONFIRM && id <= GM_VIEW_REMOVAL_CONFIRM + 3;
    switch (id) {
    case GM_VIEW_REMOVAL_CONFIRM:
        if (I().exists(value))
            GmViewDropItem(view, value);
        return 1;
    case GM_VIEW_REMOVAL_CONFIRM + 1:
        // Reads back the destination that Equip left in the dialog. The item is tested again
        // because it may have gone while the question was open, as in the cases below.
        if (I().exists(value))
            I().equip(value, ClassSend(n->sender, MARP_CONFIRM_MSG_GET_WORD));
        return 1;
    case GM_VIEW_REMOVAL_CONFIRM + 2:
    case GM_VIEW_REMOVAL_CONFIRM + 3: {
        if (!I().exists(value))
            return 1;
        u32 where[2] = {0, 0};
        ClassSend(n->sender, MARP_CONFIRM_MSG_GET_PAIR, 0, FrParam(where));
        // Variant 4 moves the stack at the size it has now, not the size it had when the question
        // opened. Variant 5 asks for the quantity next and hands bag and slot on to that dialog.
        if (id == GM_VIEW_REMOVAL_CONFIRM + 2)
            I().move(value, I().quantity(value), where[0], where[1]);
        else
            MoveQuantityDialog(view, value, where[0], where[1]);
        return 1;
    }
    case GM_VIEW_GOLD_DIALOG:
        // An amount of 0 drops nothing.
        if (value)
            I().dropGold(value);
        return 1;
    // The quantity dialogs answer {item, count}.
    case GM_VIEW_QUANTITY_DIALOG:
        if (value && I().exists(value))
            I().dropItem(value, u32(n->second));
        return 1;
    case GM_VIEW_MOVE_QUANTITY:
        if (value && I().exists(value)) {
            // Starts as zeros, so the move has defined values even if the dialog writes nothing.
            u32 where[2] = {0, 0};
            ClassSend(n->sender, GM_ITEMSPLIT_MSG_GET_CONTEXT, 0, FrParam(where));
            I().move(value, u32(n->second), where[0], where[1]);
        }
        return 1;
    default:
        return 0;
    }
}
