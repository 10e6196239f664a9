// Character requests (delete, select, create, rename), the district query,
// the trip home and the friend requests.
#include <cstring>
#include <string_view>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Net/Login/GcReq.h"
#include "Net/Msg/Msg.h"

namespace {

constexpr auto Read32 = GcReqRead32;
constexpr auto P = GcReqPtr;

// Compares whole strings, case included; both must be terminated.
bool SameName(const char16_t* a, const char16_t* b) {
    return std::u16string_view(a) == std::u16string_view(b);
}

GcCharacter* Find(const char16_t* name) {
    for (GcCharacter& c : *GcAccount().characters)
        if (SameName(c.name, name))
            return &c;
    return nullptr;
}

// The list grows with the server's answers: beyond the cap nothing is added.
GcCharacter* Add() {
    // Returns a zeroed entry at the end of the list, or null when the list is full, which callers
    // have to check.
    auto* list = GcAccount().characters;
    if (list->size() >= GC_CHARACTER_MAX) {
        LogPrintfA(2, "Character list full: %u kept", GC_CHARACTER_MAX);
        return nullptr;
    }
    list->push_back(GcCharacter{});
    return &list->back();
}

void ClearCurrent() {
    // The copy refers to the account's own buffers, so these writes change the account itself.
    const GcAccountRefs a = GcAccount();
    a.characterName[0] = 0;
    std::memset(a.characterId, 0, 16);
}

struct DeleteRequest final : GcRequest {
    GcNameResult r{};
    DeleteRequest() : GcRequest(0x0C) {}
    void Send() override {
        kind |= GC_KIND_STATE;
        // Done at sending, not at the answer: the current character stays cleared even if the
        // deletion is refused.
        if (SameName(r.name, GcAccount().characterName))
            ClearCurrent();
        GcReqSend({7, serial, P(r.name)});
    }
    void Complete() override {
        r.result = result;
        // A deleted character is not taken off the list but gets state 3600. A name the list lacks
        // is added first so that the state has a place; with a full list it is dropped.
        if (result == 0) {
            GcCharacter* c = Find(r.name);
            if (!c && (c = Add()) != nullptr)
                std::memcpy(c->name, r.name, sizeof c->name);
            if (c)
                c->state = 3600;
        }
        GcPost(0, GC_EVENT_DELETE_CHARACTER, &r, sizeof r);
    }
};

// Clears the current character, then gathers the id and the address as the answers come in.
// Complete copies the id into the account only on result 0, so a failed selection leaves no
// current character.
struct SelectRequest final : GcRequest {
    GcSelectResult r{};
    SelectRequest() : GcRequest(0x11) {}
    void Send() override {
        kind |= GC_KIND_STATE;
        ClearCurrent();
        GcReqSend({10, serial, P(r.name)});
    }
    // The login reply data brings the character id.
    void OnMessage(const u8* m) override { std::memcpy(r.characterId, m + 48, 16); }
    void OnAddress(const ExeSockAddr* addr, i32 territory) override {
        r.address = *addr;
        r.territory = territory;
    }
    void Complete() override {
        r.result = result;
        if (result == 0)
            std::memcpy(GcAccount().characterId, r.characterId, 16);
        GcPost(0, GC_EVENT_SELECT_CHARACTER, &r, sizeof r);
    }
};

// The id is neither sent nor posted; it waits here until success puts it in the character list.
struct CreateRequest final : GcRequest {
    GcCreateCharacterResult r{};
    u8 id[16]{};
    CreateRequest() : GcRequest(0x12) {}
    void Send() override { GcReqSend({9, serial, P(r.name), r.dataSize, P(r.data)}); }
    void Complete() override {
        r.result = result;
        if (result == 0) {
            // With a full list the new character is not recorded, yet the event still reports
            // success.
            if (GcCharacter* c = Add()) {
                c->dataSize = r.dataSize;
                std::memcpy(c->id, id, 16);
                std::memcpy(c->name, r.name, sizeof c->name);
                // Copies the whole array. Bytes past dataSize are zero, because r starts zeroed
                // and only dataSize bytes are filled in.
                std::memcpy(c->data, r.data, sizeof c->data);
            }
        }
        GcPost(0, GC_EVENT_CREATE_CHARACTER, &r, sizeof r);
    }
};

// Serves both renames, which differ only in message id and event code.
struct RenameRequest final : GcRequest {
    GcRenameResult r{};
    u32 message;
    u32 event;
    RenameRequest(u32 messageId, u32 eventCode) : GcRequest(0x13), message(messageId), event(eventCode) {}
    void Send() override { GcReqSend({message, serial, P(r.oldName), P(r.newName)}); }
    void Complete() override {
        r.result = result;
        if (result == 0) {
            // A name the list lacks changes nothing here; the event is posted all the same.
            if (GcCharacter* c = Find(r.oldName)) {
                std::memcpy(c->name, r.newName, sizeof c->name);
                c->state = 0;
            }
        }
        GcPost(0, event, &r, sizeof r);
    }
};

struct DistrictRequest final : GcRequest {
    GcDistrictResult r{};
    DistrictRequest() : GcRequest(0x0E | GC_KIND_TRAVEL) {}
    // The third value goes before the second: GcQueryDistricts(1, 2, 3) sends 1, 3, 2.
    void Send() override { GcReqSend({11, serial, r.a, r.c, r.b}); }
    void OnMessage(const u8* m) override {
        const u32 n = Read32(m + 8);
        // Pairs of index and count lie 8 bytes apart from offset 12, and at most 11 are read
        // whatever n says. An index above 10 is not stored but still counts in the total: pairs
        // (0, 5) and (12, 3) give counts[0] = 5 and total = 8.
        for (u32 i = 0; i < n && i < 11; ++i) {
            const u32 index = Read32(m + 12 + 8 * i);
            const u32 count = Read32(m + 16 + 8 * i);
            if (index < 11)
                r.counts[index] = count;
            r.total += count;
        }
    }
    void Complete() override {
        r.result = result;
        GcPost(0, GC_EVENT_DISTRICTS, &r, sizeof r);
    }
};

// Sends message 26 when there is a second name and message 12 when there is not; the result is
// posted as the same event.
struct FriendRequest final : GcRequest {
    GcFriendResult r{};
    char16_t second[20]{};
    bool twoNames = false;
    FriendRequest() : GcRequest(0x16) {}
    void Send() override {
        if (twoNames)
            GcReqSend({26, serial, r.value, P(r.name), P(second)});
        else
            GcReqSend({12, serial, r.value, P(r.name)});
    }
    // Replaces any name GcRequestFriendAdd put there, so the display name remains when no text
    // arrives.
    void OnString(const char16_t* text) override { GcCopyText(r.firstName, 20, text); }
    void Complete() override {
        r.result = result;
        GcPost(0, GC_EVENT_FRIEND, &r, sizeof r);
    }
};


}  // namespace

// As in the functions below, the text is copied into the request before it runs, so the caller's
// buffer need not outlive the call. The request is not touched after GcReqRun.
void GcDeleteCharacter(const char16_t* name) {
    auto* t = new DeleteRequest;
    GcCopyText(t->r.name, 20, name);
    GcReqRun(t);
}

void GcSelectCharacter(const char16_t* name) {
    auto* t = new SelectRequest;
    GcCopyText(t->r.name, 20, name);
    GcReqRun(t);
}

void GcCreateCharacter(const char16_t* name, const u8 id[16], u32 size, const void* data) {
    // Null data is allowed only with size 0.
    ASSERT(size <= 64 && (data || size == 0));
    auto* t = new CreateRequest;
    GcCopyText(t->r.name, 20, name);
    // Without an id the list entry gets 16 zero bytes.
    if (id)
        std::memcpy(t->id, id, 16);
    t->r.dataSize = size;
    if (size)
        std::memcpy(t->r.data, data, size);
    GcReqRun(t);
}

void GcRenameCharacter(const char16_t* oldName, const char16_t* newName) {
    auto* t = new RenameRequest(42, GC_EVENT_RENAME_CHARACTER);
    GcCopyText(t->r.oldName, 20, oldName);
    GcCopyText(t->r.newName, 20, newName);
    GcReqRun(t);
}

void GcRenameCharacter2(const char16_t* oldName, const char16_t* newName) {
    auto* t = new RenameRequest(55, GC_EVENT_RENAME_CHARACTER2);
    GcCopyText(t->r.oldName, 20, oldName);
    GcCopyText(t->r.newName, 20, newName);
    GcReqRun(t);
}

void GcQueryDistricts(u32 a, u32 b, u32 c) {
    auto* t = new DistrictRequest;
    t->r.a = a;
    t->r.b = b;
    t->r.c = c;
    GcReqRun(t);
}

void GcTravelHome() { GcTravel(11, 0, 0, -3, nullptr, nullptr, nullptr, 0); }

void GcFriendRequest(const char16_t* name, u32 value) {
    auto* t = new FriendRequest;
    GcCopyText(t->r.name, 20, name);
    t->r.value = value;
    GcReqRun(t);
}

void GcFriendRequest2(const char16_t* name, const char16_t* second, u32 value) {
    auto* t = new FriendRequest;
    GcCopyText(t->r.name, 20, name);
    GcCopyText(t->second, 20, second);
    t->twoNames = true;
    t->r.value = value;
    GcReqRun(t);
}

// The display name is the first parameter but travels as the second name. It is also put in the
// result in advance, so the event carries it even if the server sends no text.
void GcRequestFriendAdd(const char16_t* displayName, const char16_t* name, u32 kind) {
    ASSERT(kind <= 3);
    auto* t = new FriendRequest;
    GcCopyText(t->r.name, 20, name);
    GcCopyText(t->second, 20, displayName);
    GcCopyText(t->r.firstName, 20, displayName);
    t->twoNames = true;
    t->r.value = kind;
    GcReqRun(t);
}

void GcRequestFriendChange(const char16_t* name, u32 kind) {
    // Checked here because GcFriendRequest itself takes any value.
    ASSERT(kind <= 3);
    GcFriendRequest(name, kind);
}
