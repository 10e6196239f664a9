/*
 * Routes friend-list operations either to the table or to the login server, and applies the
 * server's notifications. For the server-owned kinds a request leaves the record in place; the
 * change lands later through FriendOnPost and FriendHandleNotice, which checks lengths and picks
 * OnEntry, OnLocation or OnStatus. Those handlers edit the table through its setters and then
 * broadcast, so a receiver finds the new state in the record and the old kind and status in the
 * event. FriendListStart has to run before the posts are heard.
 */
#include "Client/Chat/FriendApi.h"

#include <cstring>

#include "App/Evt.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Chat/CommCli.h"
#include "Client/CliModule.h"
#include "Engine/Frame/Fr.h"
#include "Net/Login/GcReq.h"

namespace {

// Kinds 0 to 2 go out unchanged and anything above goes out as 3, so a move to kind 4 asks for
// kind 3.
u32 RequestKind(u32 kind) {
    return kind <= FRIEND_KIND_IGNORED ? kind : 3;
}

// The event is a local and only its address is passed, so a receiver must copy what it wants to
// keep.
void BroadcastAdded(FriendRecord* r) {
    const FriendAddedEvent e{r};
    FrMsgBroadcast(FRIEND_EVENT_ADDED, FrParam(&e), 0);
}

void BroadcastChanged(const FriendChangedEvent& e) {
    FrMsgBroadcast(FRIEND_EVENT_CHANGED, FrParam(&e), 0);
}

// Copied bytewise because a field of the data need not be aligned for a u32.
u32 Read32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// A name of the notification, kept to 19 units and terminated whatever the
// server sent.
struct Name {
    char16_t text[FRIEND_NAME_CHARS];
    explicit Name(const u8* p) {
        std::memcpy(text, p, sizeof text);
        text[FRIEND_NAME_CHARS - 1] = 0;
    }
};

// Data layout: result at 0, kind at 4, display name at 8, name at 48. The two 40-byte names bring
// it to the 88 bytes that FriendHandleNotice demands.
void OnEntry(const u8* d) {
    const u32 result = Read32(d);
    const u32 kind = Read32(d + 4);
    const Name display(d + 8);
    const Name name(d + 48);
    if (result) {
        CommCliPostText(FRIEND_CHAT_CHANNEL, TextEncodeIdArgs(CommText(result), {TextArgStr(7, name.text)}));
        FrMsgBroadcast(FRIEND_EVENT_FAILED, 0, 0);
        return;
    }
    if (!name.text[0]) {
        LogPrintfA(2, "FriendApi: notification 38 without a name");
        return;
    }
    if (FriendRecord* r = FriendFindByName(name.text)) {
        // Taken before any setter runs; afterwards the old kind and status are gone.
        const FriendChangedEvent before{r, r->kind, r->status};
        FriendTableSetDisplayName(r->slot, display.text);
        if (kind == FRIEND_KIND_REMOVED) {
            // Copied out because the delete frees r.
            const u32 slot = r->slot;
            FriendTableDelete(slot);
            CliBroadcast(FRIEND_EVENT_REMOVED, {slot});
            return;
        }
        if (kind <= FRIEND_KIND_IGNORED)
            FriendTableSetKind(r->slot, kind);
        else
            LogPrintfA(2, "FriendApi: notification 38 gives kind %u; the kind stays", kind);
        BroadcastChanged(before);
        return;
    }
    if (kind == FRIEND_KIND_REMOVED)
        return;
    // Only the server's lists arrive here: any other kind would add a record
    // the table cannot count.
    if (kind > FRIEND_KIND_IGNORED) {
        LogPrintfA(2, "FriendApi: notification 38 adds an entry of kind %u; ignored", kind);
        return;
    }
    BroadcastAdded(FriendTableAdd(kind, FRIEND_STATUS_UNKNOWN, name.text, display.text));
}

void OnLocation(const u8* d) {
    const Name name(d);
    FriendRecord* r = FriendFindByName(name.text);
    if (!r)
        return;
    const FriendChangedEvent before{r, r->kind, r->status};
    FriendTableSetMapId(r->slot, Read32(d + 40));
    BroadcastChanged(before);
}

// The name comes first here and the display name second, the reverse of OnEntry; the status at 80
// ends the 84 bytes.
void OnStatus(const u8* d) {
    const Name name(d);
    const Name display(d + 40);
    FriendRecord* r = FriendFindByName(name.text);
    if (!r)
        return;
    const FriendChangedEvent before{r, r->kind, r->status};
    const u32 status = Read32(d + 80);
    FriendTableSetStatus(r->slot, status <= 3 ? status : FRIEND_STATUS_UNKNOWN);
    FriendTableSetDisplayName(r->slot, display.text);
    BroadcastChanged(before);
}

}  // namespace

FriendRecord* FriendAdd(const char16_t* displayName, const char16_t* name, u32 kind) {
    ASSERT_MSG(displayName && *displayName, "FriendAdd: empty display name");
    ASSERT_MSG(name && *name, "FriendAdd: empty name");
    if (kind == FRIEND_KIND_LOCAL_3 || kind == FRIEND_KIND_LOCAL_4) {
        // Looked up first because FriendTableAdd would replace a record of that name: adding kind
        // 3 for a known friend returns the friend untouched.
        if (FriendRecord* r = FriendFindByName(name))
            return r;
        BroadcastAdded(FriendTableAdd(kind, 1, name, displayName));
        return nullptr;
    }
    GcRequestFriendAdd(displayName, name, RequestKind(kind));
    return nullptr;
}

void FriendRemove(u32 slot) {
    FriendRecord* r = FriendTableGet(slot);
    if (r->kind == FRIEND_KIND_LOCAL_3 || r->kind == FRIEND_KIND_LOCAL_4) {
        FriendTableDelete(slot);
        CliBroadcast(FRIEND_EVENT_REMOVED, {slot});
        return;
    }
    // The record stays until a notification with kind 0 reaches OnEntry.
    GcRequestFriendChange(r->name, FRIEND_KIND_REMOVED);
}

void FriendMove(u32 slot, u32 newKind) {
    FriendRecord* r = FriendTableGet(slot);
    if (newKind == FRIEND_KIND_IGNORED)
        FriendTableSetMapId(slot, 0);
    if (r->kind == FRIEND_KIND_LOCAL_3 || r->kind == FRIEND_KIND_LOCAL_4) {
        // Sent before the delete, which frees the names read here.
        GcRequestFriendAdd(r->displayName, r->name, RequestKind(newKind));
        FriendTableDelete(slot);
        CliBroadcast(FRIEND_EVENT_REMOVED, {slot});
        return;
    }
    GcRequestFriendChange(r->name, RequestKind(newKind));
}

void FriendSetOwnStatus(u32 status) {
    ASSERT_MSG(status <= 3, "FriendSetOwnStatus: status above 3");
    FriendTableSetOwnStatus(status);
    GcSendPlayerStatus(status);
}

u32 FriendGetOwnStatus() {
    return FriendTableOwnStatus();
}

void FriendListStart() {
    FriendTableClear();
    EvtRegisterHandler(EvtIdPost, FriendOnPost, 0);
}

void FriendListStop() {
    // Has to precede the clear: the server is told 0, and the clear then puts the local value back
    // to 4.
    FriendSetOwnStatus(FRIEND_STATUS_OFFLINE);
    EvtUnregisterHandler(EvtIdPost, FriendOnPost);
    FriendTableClear();
}

void FriendListReset() {
    FriendTableClear();
}

void FriendOnPost(EvtCallRecord* call, const void* payload) {
    FriendHandleNotice(payload, call->size);
}

void FriendHandleNotice(const void* record, u32 size) {
    u32 head[3];
    if (!record || size < sizeof head)
        return;
    std::memcpy(head, record, sizeof head);
    const u32 code = head[0], dataSize = head[2];
    // The check above keeps this subtraction from wrapping; an entry with 88 data bytes must
    // arrive as exactly 100.
    if (dataSize != size - sizeof head)
        return;
    u32 need;
    void (*handle)(const u8*);
    switch (code) {
    case FRIEND_NOTICE_ENTRY:
        need = FRIEND_NOTICE_ENTRY_SIZE;
        handle = OnEntry;
        break;
    case FRIEND_NOTICE_LOCATION:
        need = FRIEND_NOTICE_LOCATION_SIZE;
        handle = OnLocation;
        break;
    case FRIEND_NOTICE_STATUS:
        need = FRIEND_NOTICE_STATUS_SIZE;
        handle = OnStatus;
        break;
    default:
        return;
    }
    // Longer data passes, since the handlers read fixed offsets only.
    if (dataSize < need) {
        LogPrintfA(2, "FriendApi: notification %u of %u bytes, %u expected; ignored", code, dataSize, need);
        return;
    }
    handle(static_cast<const u8*>(record) + sizeof head);
}
