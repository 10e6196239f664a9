/*
 * Gives the chat tests their surroundings and turns what happens in them into lines that can be
 * compared. World supplies the current context, Events and LogCapture collect lines until Take
 * empties them, and CleanTable clears the friend table on both sides of a test. Data and the
 * helpers after it build notification records, which Deliver passes straight to the friend code
 * without a server. FriendBreach can then be asked whether the table is still consistent.
 */
#pragma once
// Shared by the chat-client tests: a context with the text slot, a frame
// that records the chat and friend game events, captured log lines, the
// friend table's invariants, and notification records as the login layer
// posts them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Chat/CommCli.h"
#include "Client/Chat/FriendApi.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/TextCoded.h"
#include "Text/TextContext.h"

namespace chattest {

using Lines = std::vector<std::string>;

inline std::string Utf8(const char16_t* text) {
    return text ? OsWideToUtf8(text) : std::string("(null)");
}

// The words of a coded string, as "w1 w2 ..." in hex.
inline std::string Words(const TextWord* coded) {
    // Stops at the zero word, and a null pointer gives an empty string. The words 0x1f4 and 0x7
    // become "1f4 7".
    std::string out;
    char part[8];
    for (const TextWord* w = coded; w && *w; ++w) {
        std::snprintf(part, sizeof part, "%s%x", out.empty() ? "" : " ", *w);
        out += part;
    }
    return out;
}

// The events as lines: "chat 7 <words>", "added NAME", "failed",
// "removed SLOT", "changed NAME kind status".
struct Events {
    // Proc is a plain function without a pointer to its object, so it finds the lines through this
    // static. Only one Events can record at a time.
    static inline Lines* s_lines;
    Lines lines;

    static u32 Proc(const FrMessage* m, FrParam w, FrParam l) {
        // Ids below 0x10000000 get the frame's default handling and are not recorded. So does
        // everything once the destructor has cleared s_lines.
        if (!s_lines || m->id < 0x10000000)
            return FrFrameDefProc(m, w, l);
        char line[160];
        switch (m->id) {
        case COMM_EVENT_CHAT: {
            // For the events that carry data, w holds the address of the payload struct.
            const auto* e = reinterpret_cast<const CommChatEvent*>(w);
            std::snprintf(line, sizeof line, "chat %u %s", e->channel, Words(e->text).c_str());
            break;
        }
        case FRIEND_EVENT_ADDED:
            std::snprintf(line, sizeof line, "added %s",
                          Utf8(reinterpret_cast<const FriendAddedEvent*>(w)->record->name).c_str());
            break;
        case FRIEND_EVENT_FAILED:
            // This event is expected to carry nothing. A nonzero w gives a different line, so a
            // test expecting "failed" does not match.
            std::snprintf(line, sizeof line, w ? "failed with a payload" : "failed");
            break;
        case FRIEND_EVENT_REMOVED:
            std::snprintf(line, sizeof line, "removed %u", *reinterpret_cast<const u32*>(w));
            break;
        case FRIEND_EVENT_CHANGED: {
            const auto* e = reinterpret_cast<const FriendChangedEvent*>(w);
            std::snprintf(line, sizeof line, "changed %s %u %u", Utf8(e->record->name).c_str(), e->kind, e->status);
            break;
        }
        default:
            return 0;
        }
        s_lines->push_back(line);
        return 0;
    }
    Events() {
        s_lines = &lines;
        FrFrameRecordCreate(nullptr, 0, 0, Proc, 0, nullptr);
        const FrHandle frame = FrFrameCreate(0, 0, 1, Proc, 0, nullptr);
        for (u32 code : {COMM_EVENT_CHAT, FRIEND_EVENT_ADDED, FRIEND_EVENT_FAILED, FRIEND_EVENT_REMOVED,
                         FRIEND_EVENT_CHANGED})
            FrFrameSubscribe(frame, code);
    }
    ~Events() {
        // Cleared first, so messages sent while the frames are torn down no longer reach the
        // lines.
        s_lines = nullptr;
        if (FrFrameRecord* r = FrRootRecordOrNull())
            FrFrameRecordDestroy(r);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
        FrFormShutdown();
    }
    Lines Take() {
        // The swap leaves lines empty, so each Take returns only what came since the one before.
        Lines out;
        out.swap(lines);
        return out;
    }
};

// Log lines of levels 1 and 2, as text.
struct LogCapture {
    static inline Lines* s_lines;
    Lines lines;
    static void Listen(u32 level, const char16_t* text) {
        if (s_lines && (level == 1 || level == 2))
            s_lines->push_back(OsWideToUtf8(text));
    }
    LogCapture() {
        s_lines = &lines;
        LogAddListener(Listen);
    }
    ~LogCapture() {
        // The listener goes before the pointer it writes through.
        LogRemoveListener(Listen);
        s_lines = nullptr;
    }
    Lines Take() {
        Lines out;
        out.swap(lines);
        return out;
    }
};

// A current context with the text slot; unregistered again at the end.
struct World {
    PropContext* previous = nullptr;
    PropContext* context = nullptr;
    World() {
        // The slot is registered before the context is created, so that the context is made with
        // it.
        TextRegisterSlot();
        previous = PropGetContext();
        context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context);
    }
    ~World() {
        // The order matters: first the context stops being current, then it is destroyed, and only
        // then are the slot's callbacks cleared, since the destruction uses them.
        PropSetContext(previous);
        PropContextDestroy(context);
        PropRegisterCreate(PROP_SLOT_TEXT, nullptr);
        PropRegisterDestroy(PROP_SLOT_TEXT, nullptr);
    }
};

// An event-30 record {code, extra, size, data}.
inline std::vector<u8> Notice(u32 code, const std::vector<u8>& data) {
    // The 12-byte header is followed by the data. An Entry has 4 + 4 + 40 + 40 = 88 bytes of data
    // and so makes a record of 100 bytes.
    std::vector<u8> r(12 + data.size());
    const u32 head[3] = {code, 0, u32(data.size())};
    std::memcpy(r.data(), head, 12);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty())
        std::memcpy(r.data() + 12, data.data(), data.size());
    return r;
}

struct Data {
    std::vector<u8> bytes;
    Data& U32(u32 v) {
        // Lowest byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(u8(v >> (8 * i)));
        return *this;
    }
    // A name area of 20 units: the text's units, cut to the area, then zeros.
    Data& Name(const std::u16string& text) {
        // Always adds 40 bytes. A text of 20 units or more fills the area and leaves no
        // terminating zero, so a test can also send an unterminated name.
        for (u32 i = 0; i < 20; ++i) {
            const char16_t c = i < text.size() ? text[i] : 0;
            bytes.push_back(u8(c));
            bytes.push_back(u8(c >> 8));
        }
        return *this;
    }
};

// The display name comes before the name here, while Status has them the other way round. Both are
// the same type, so swapped arguments still compile.
inline std::vector<u8> Entry(u32 result, u32 kind, const std::u16string& display, const std::u16string& name) {
    return Notice(FRIEND_NOTICE_ENTRY, Data().U32(result).U32(kind).Name(display).Name(name).bytes);
}
inline std::vector<u8> Location(const std::u16string& name, u32 map) {
    return Notice(FRIEND_NOTICE_LOCATION, Data().Name(name).U32(map).U32(0).U32(0).U32(0).bytes);
}
inline std::vector<u8> Status(const std::u16string& name, const std::u16string& display, u32 status) {
    return Notice(FRIEND_NOTICE_STATUS, Data().Name(name).Name(display).U32(status).bytes);
}
inline void Deliver(const std::vector<u8>& record) {
    FriendHandleNotice(record.data(), u32(record.size()));
}

// The table's invariants; empty when they hold.
inline std::string FriendBreach() {
    u32 counts[FRIEND_KIND_COUNT] = {};
    u32 records = 0, cursor = 0;
    // Indexed by slot number. Entry 0 stays false, because a record in slot 0 counts as a breach.
    std::vector<bool> seen(FriendTableSlotCount());
    while (FriendRecord* r = FriendTableNext(&cursor)) {
        ++records;
        // Has to come before the count below, which uses kind as an array index.
        if (r->kind >= FRIEND_KIND_COUNT)
            return "kind " + std::to_string(r->kind);
        ++counts[r->kind];
        // The range tests come first so that seen is not read out of bounds. The rest catches two
        // records claiming one slot, and a slot that leads to some other record.
        if (r->slot == 0 || r->slot >= seen.size() || seen[r->slot] || FriendTableGet(r->slot) != r)
            return "slot " + std::to_string(r->slot);
        seen[r->slot] = true;
        if (r->status > 4)
            return "status " + std::to_string(r->status);
        if (!r->name[0] || !r->displayName[0])
            return "empty name in slot " + std::to_string(r->slot);
        if (r->name[FRIEND_NAME_CHARS - 1] || r->displayName[FRIEND_NAME_CHARS - 1])
            return "unterminated name in slot " + std::to_string(r->slot);
        if (FriendFindByName(r->name) != r)
            return "name hash misses slot " + std::to_string(r->slot);
        // Compares the text and not the record, unlike the lookup by name above: records may share
        // a display name, and the lookup may then return another of them.
        const FriendRecord* byDisplay = FriendFindByDisplayName(r->displayName);
        if (!byDisplay || std::u16string(byDisplay->displayName) != r->displayName)
            return "display hash misses slot " + std::to_string(r->slot);
    }
    for (u32 k = 0; k < FRIEND_KIND_COUNT; ++k)
        if (FriendTableKindCount(k) != counts[k])
            return "count of kind " + std::to_string(k);
    // The extra 1 is slot 0, which holds no record: 3 records and 2 free slots need a slot count
    // of 6.
    if (FriendTableSlotCount() != records + FriendTableFreeCount() + 1)
        return "slots " + std::to_string(FriendTableSlotCount()) + " records " + std::to_string(records) +
               " free " + std::to_string(FriendTableFreeCount());
    return "";
}

// Empties the table before and after a test.
struct CleanTable {
    // Clearing at the start as well keeps entries left by an earlier test out of this one.
    CleanTable() { FriendTableClear(); }
    ~CleanTable() { FriendTableClear(); }
};

}  // namespace chattest
