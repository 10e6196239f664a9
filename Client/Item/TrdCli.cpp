/*
 * Runs the client side of a trade as a small state machine in one context. A request function
 * sends its message and notes the transaction and its arguments; the player's own offer changes
 * only when server message 1 agrees, in OnResult. The partner's offer is filled directly by server
 * messages. One transaction can wait at a time, and until it is settled further requests are
 * turned down. Changes reach the windows as broadcasts. The context slot must be registered and
 * created before a handler or request runs.
 */
#include "Client/Item/TrdCli.h"

#include <iterator>
#include <new>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/CliModule.h"

using namespace climsg;

namespace {

constexpr u32 kOfferStep = 32;

// Handlers and requests get the state here and rely on it being present; TrdCliGetContext alone
// may return null.
TrdCliContext* Context() {
    TrdCliContext* c = TrdCliGetContext();
    ASSERT(c);
    return c;
}

// Frees the entry storage as well, so entry pointers handed out by the offer getters are no longer
// valid afterwards.
void Empty(TrdCliOffer* o) {
    o->gold = 0;
    o->entries.Free();
}

// Every own entry leaves the window, then the session is over.
void Close(TrdCliContext* c, u32 code) {
    // The broadcasts go out before the state is cleared, so a subscriber that reads the offers
    // during them still sees the old contents.
    for (const TrdCliEntry& e : c->own.entries)
        CliBroadcast(TRDCLI_EVENT_ITEM_WITHDRAWN, {e.itemId});
    CliBroadcast(code);
    c->flags = 0;
    c->transaction = TRDCLI_NONE;
    Empty(&c->own);
    Empty(&c->partner);
}

void Settle(TrdCliContext* c, u32 code) {
    // Cleared before the broadcast, so that a subscriber may send the next request right from the
    // event. Effects that need the arguments must therefore be applied before this call.
    c->arg1 = c->arg2 = 0;
    c->transaction = TRDCLI_NONE;
    CliBroadcast(code);
}

// --- Records and handlers --------------------------------------------------

struct RecId {
    u32 id;
};
struct RecWord {
    u32 id, a;
};
struct RecPair {
    u32 id, a, b;
};

void OnAsked(const RecWord& r) {
    TrdCliContext* c = Context();
    c->flags |= TRDCLI_OPEN;
    // The 0 is the client message id: the word the server sent goes straight back as the answer.
    CliSend(RecWord{0, r.a});
    CliBroadcast(TRDCLI_EVENT_OPENED, {1, r.a});
}

void OnResult(const RecWord& r) {
    TrdCliContext* c = Context();
    // An answer without an open session, or with an unknown code, changes nothing and leaves a
    // waiting transaction as it is.
    if (!(c->flags & TRDCLI_OPEN) || r.a > 3)
        return;
    switch (r.a) {
    case 0:
        // Result 0 means agreed. The server does not repeat the request, so its effect is worked
        // out from the noted transaction and arguments.
        switch (c->transaction) {
        case TRDCLI_ADD_ITEM:
            c->own.entries.Push({c->arg1, c->arg2});
            CliBroadcast(TRDCLI_EVENT_ITEM_OFFERED, {c->arg1});
            break;
        case TRDCLI_CONFIRM:
            c->flags &= ~(TRDCLI_SUBMITTED | TRDCLI_ACCEPTED);
            break;
        case TRDCLI_REMOVE_ITEM:
            // Item and quantity must both match, and only the first match goes. With the arguments
            // 7 and 5, an entry (7, 1) is passed over and (7, 5) is deleted. Leaving the loop at
            // once also avoids going on with shifted indices.
            for (u32 i = 0; i < c->own.entries.Count(); ++i)
                if (c->own.entries[i].itemId == c->arg1 && c->own.entries[i].quantity == c->arg2) {
                    c->own.entries.Delete(i);
                    CliBroadcast(TRDCLI_EVENT_ITEM_WITHDRAWN, {c->arg1});
                    break;
                }
            break;
        case TRDCLI_RETRACT:
            c->flags &= ~TRDCLI_SUBMITTED;
            break;
        case TRDCLI_SUBMIT:
            // The gold becomes part of the own offer only now; until the agreement it waits in
            // arg1.
            c->own.gold = c->arg1;
            break;
        default:
            break;
        }
        Settle(c, TRDCLI_EVENT_AGREED);
        break;
    case 1:
        // Accepting and submitting set their flags when sent, so a refusal has to take them back.
        // The other requests change no flag before the answer.
        if (c->transaction == TRDCLI_ACCEPT)
            c->flags &= ~TRDCLI_ACCEPTED;
        else if (c->transaction == TRDCLI_SUBMIT)
            c->flags &= ~TRDCLI_SUBMITTED;
        Settle(c, TRDCLI_EVENT_REFUSED);
        break;
    case 2:
        // Cancelling ends the whole session and not just the waiting request, so the full cleanup
        // replaces Settle.
        Close(c, TRDCLI_EVENT_CANCELLED);
        break;
    default:
        CliBroadcast(TRDCLI_EVENT_RESULT_3);
        break;
    }
}

void OnValue(const RecPair& r) {
    // Only the second field is passed on; the byte before it is not used.
    CliBroadcast(TRDCLI_EVENT_VALUE_2, {r.b});
}

void OnPartnerGold(const RecWord& r) {
    Context()->partner.gold = r.a;
    CliBroadcast(TRDCLI_EVENT_PARTNER_GOLD);
}

void OnPartnerItem(const RecPair& r) {
    TrdCliContext* c = Context();
    // Keeps the array from growing without bound with what the server sends: the entry after the
    // 256th is logged and dropped.
    if (c->partner.entries.Count() >= TRDCLI_PARTNER_ENTRIES_MAX) {
        LogPrintfA(2, "TrdCli: the partner offer holds %u entries; item %u dropped", TRDCLI_PARTNER_ENTRIES_MAX, r.a);
        return;
    }
    c->partner.entries.Push({r.a, r.b});
}

void OnOpened(const RecWord& r) {
    Context()->flags |= TRDCLI_OPEN;
    // The leading 0 marks a trade the player began; OnAsked sends 1 in the same place.
    CliBroadcast(TRDCLI_EVENT_OPENED, {0, r.a});
}

void OnSignal6(const RecId&) {
    CliBroadcast(TRDCLI_EVENT_SIGNAL_6);
}

void OnPartnerVoided(const RecId&) {
    TrdCliContext* c = Context();
    // Besides emptying the partner's offer this takes back the player's acceptance, so
    // TrdCliConfirm is refused until the player accepts again. OnPartnerEmptied leaves the flag
    // alone.
    Empty(&c->partner);
    c->flags &= ~TRDCLI_ACCEPTED;
    CliBroadcast(TRDCLI_EVENT_PARTNER_OFFER);
}

void OnPartnerEmptied(const RecId&) {
    Empty(&Context()->partner);
    CliBroadcast(TRDCLI_EVENT_PARTNER_OFFER);
}

void OnEnded(const RecId&) {
    Close(Context(), TRDCLI_EVENT_ENDED);
}

// Server message ids and client message ids are counted separately: 0 here is the partner's
// request, while 0 in kAnswer is the reply to it.
constexpr u32 kAsked[] = {0, kU32};
constexpr u32 kResult[] = {1, kU8};
constexpr u32 kValue[] = {2, kU8, kU32};
constexpr u32 kPartnerGold[] = {3, kU32};
constexpr u32 kPartnerItem[] = {4, kU32, kU8};
constexpr u32 kOpened[] = {5, kU32};
constexpr u32 kSignal6[] = {6};
constexpr u32 kPartnerVoided[] = {7};
constexpr u32 kPartnerEmptied[] = {8};
constexpr u32 kEnded[] = {9};

const CliRecvDef kRecvs[] = {
    CliRecvEntry<RecWord, OnAsked>(kAsked),
    CliRecvEntry<RecWord, OnResult>(kResult),
    CliRecvEntry<RecPair, OnValue>(kValue),
    CliRecvEntry<RecWord, OnPartnerGold>(kPartnerGold),
    CliRecvEntry<RecPair, OnPartnerItem>(kPartnerItem),
    CliRecvEntry<RecWord, OnOpened>(kOpened),
    CliRecvEntry<RecId, OnSignal6>(kSignal6),
    CliRecvEntry<RecId, OnPartnerVoided>(kPartnerVoided),
    CliRecvEntry<RecId, OnPartnerEmptied>(kPartnerEmptied),
    CliRecvEntry<RecId, OnEnded>(kEnded),
};
// Registration passes the constant, so a new message needs both the table entry and the new count.
static_assert(std::size(kRecvs) == TRDCLI_MSG_RECV_COUNT);

constexpr u32 kAnswer[] = {0, kU32};
constexpr u32 kStart[] = {1};
constexpr u32 kAddItem[] = {2, kU32, kU8};
constexpr u32 kSubmit[] = {3, kU32};
constexpr u32 kConfirm[] = {4};
constexpr u32 kRemoveItem[] = {5, kU32, kU8};
constexpr u32 kRetract[] = {6};
constexpr u32 kAccept[] = {7};

const MsgSendDef kSends[] = {
    CliSendEntry(kAnswer),  CliSendEntry(kStart),      CliSendEntry(kAddItem), CliSendEntry(kSubmit),
    CliSendEntry(kConfirm), CliSendEntry(kRemoveItem), CliSendEntry(kRetract), CliSendEntry(kAccept),
};
static_assert(std::size(kSends) == TRDCLI_MSG_SEND_COUNT);

// A request may go when nothing waits and its precondition holds.
bool Ready(const TrdCliContext* c, bool precondition) {
    // The precondition is evaluated by the caller, mostly from a flag. TrdCliAccept and
    // TrdCliAddItem pass true and depend on the waiting transaction alone.
    return c->transaction == TRDCLI_NONE && precondition;
}

}  // namespace

TrdCliContext* TrdCliGetContext() {
    return static_cast<TrdCliContext*>(PropGetSlot(CLI_SLOT_TRADE));
}

void* TrdCliContextCreate() {
    auto* c = static_cast<TrdCliContext*>(MEMALLOC(sizeof(TrdCliContext), MEM_FLAG_ZERO));
    // The memory comes from the module allocator, so the offers' arrays have to be constructed in
    // place before they are used.
    new (c) TrdCliContext{};
    c->own.entries.SetChunk(kOfferStep);
    c->partner.entries.SetChunk(kOfferStep);
    return c;
}

void TrdCliContextDestroy(void* context) {
    auto* c = static_cast<TrdCliContext*>(context);
    // The counterpart of the construction in place: the destructor releases the arrays, then the
    // block itself goes back to the allocator.
    c->~TrdCliContext();
    MemFree(c);
}

void TrdCliRegisterSlot() {
    CliRegisterSlot(CLI_SLOT_TRADE, TrdCliContextCreate, TrdCliContextDestroy);
}

void TrdCliMsgRegister() {
    CliMsgRegister(CLI_SET_TRADE, kSends, TRDCLI_MSG_SEND_COUNT, kRecvs, TRDCLI_MSG_RECV_COUNT);
}

const CliRecvDef* TrdCliMsgRecvTable() {
    return kRecvs;
}

const MsgSendDef* TrdCliMsgSendTable() {
    return kSends;
}

u32 TrdCliStart() {
    TrdCliContext* c = Context();
    if (c->transaction != TRDCLI_NONE)
        return 0;
    // Without a session this returns 1 though nothing was sent, so Ready with its single failure
    // result does not fit here.
    if (!(c->flags & TRDCLI_OPEN))
        return 1;
    CliSendId(1);
    c->transaction = TRDCLI_START;
    return 1;
}

u32 TrdCliAccept() {
    TrdCliContext* c = Context();
    if (!Ready(c, true))
        return 0;
    CliSendId(7);
    // Set at once and not on agreement; OnResult clears it again if the server refuses.
    c->flags |= TRDCLI_ACCEPTED;
    c->transaction = TRDCLI_ACCEPT;
    return 1;
}

u32 TrdCliAddItem(u32 itemId, u32 quantity) {
    TrdCliContext* c = Context();
    if (!Ready(c, true))
        return 0;
    CliSend(RecPair{2, itemId, quantity});
    // Noted for OnResult, which adds the entry to the own offer once the server agrees. Until then
    // the offer getters do not show the item.
    c->arg1 = itemId;
    c->arg2 = quantity;
    c->transaction = TRDCLI_ADD_ITEM;
    return 1;
}

u32 TrdCliConfirm() {
    TrdCliContext* c = Context();
    if (!Ready(c, c->flags & TRDCLI_ACCEPTED))
        return 0;
    CliSendId(4);
    c->transaction = TRDCLI_CONFIRM;
    return 1;
}

u32 TrdCliRemoveItem(u32 itemId) {
    TrdCliContext* c = Context();
    if (c->transaction != TRDCLI_NONE)
        return 0;
    // The caller gives only the item, and the quantity is taken from the first entry with that id,
    // so that OnResult finds the same pair again. An item that is not in the offer sends nothing
    // and returns 0.
    for (const TrdCliEntry& e : c->own.entries)
        if (e.itemId == itemId) {
            CliSend(RecPair{5, itemId, e.quantity});
            c->arg1 = itemId;
            c->arg2 = e.quantity;
            c->transaction = TRDCLI_REMOVE_ITEM;
            return 1;
        }
    return 0;
}

u32 TrdCliRetractOffer() {
    TrdCliContext* c = Context();
    if (!Ready(c, c->flags & TRDCLI_SUBMITTED))
        return 0;
    CliSendId(6);
    c->transaction = TRDCLI_RETRACT;
    return 1;
}

u32 TrdCliSubmitOffer(u32 gold) {
    TrdCliContext* c = Context();
    // A submitted offer must be retracted or confirmed, with the server's agreement, before
    // another can be submitted.
    if (!Ready(c, !(c->flags & TRDCLI_SUBMITTED)))
        return 0;
    CliSend(RecWord{3, gold});
    c->flags |= TRDCLI_SUBMITTED;
    c->arg1 = gold;
    c->transaction = TRDCLI_SUBMIT;
    return 1;
}

u32 TrdCliIsBusy() {
    return Context()->transaction != TRDCLI_NONE;
}

namespace {
// Hands out a pointer into the offer's own array, not a copy. It holds only until entries are
// added or removed or the offer is emptied.
void Read(const TrdCliOffer& o, u32* gold, u32* count, const TrdCliEntry** entries) {
    ASSERT(gold && count && entries);
    *gold = o.gold;
    *count = o.entries.Count();
    *entries = o.entries.Ptr();
}
}  // namespace

void TrdCliGetOwnOffer(u32* gold, u32* count, const TrdCliEntry** entries) {
    Read(Context()->own, gold, count, entries);
}

void TrdCliGetPartnerOffer(u32* gold, u32* count, const TrdCliEntry** entries) {
    Read(Context()->partner, gold, count, entries);
}

void TrdCliReset() {
    TrdCliContext* c = Context();
    // Clears the same state as Close and the arguments too, but broadcasts nothing, so windows are
    // not told of it.
    Empty(&c->own);
    Empty(&c->partner);
    c->flags = c->transaction = c->arg1 = c->arg2 = 0;
}
