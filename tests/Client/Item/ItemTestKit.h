/*
 * Turns what the item handlers do into lines of text that a test can compare, and builds the wire
 * bytes that set them off. Bytes from the Msg helpers go through Channel::Feed to the handlers,
 * which work on the context that World has made current; their broadcasts, composite calls and log
 * output end up in Events, Trace and LogCapture. Take hands over the lines recorded so far and
 * leaves the recorder empty, so each check sees only what came after the last one. Events, Trace
 * and LogCapture each hook in through one shared pointer or sink, so two of the same kind must not
 * be alive together.
 */
#pragma once
// Shared by the item-client tests: one interactive context carrying the
// item slot (with the agent-kind and text slots it needs), a frame that
// records every item game event, the stand-ins' trace, captured log lines,
// and server messages fed through the real channel decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Client/Item/ItCliView.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/TextCoded.h"
#include "Text/TextContext.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Net/Msg/MsgTestUtil.h"

namespace itemtest {

using chartest::Wire;
using Lines = std::vector<std::string>;
using ItemClient::CItem;

// Payload words of each item event; codes not listed have none.
inline u32 PayloadWords(u32 code) {
    // Proc reads this many u32 words through the payload pointer, so a count larger than what the
    // sender supplies would read past its payload.
    switch (code) {
    case ITCLI_EVENT_VALUE:
    case ITCLI_EVENT_ITEM_MATCH:
    case ITCLI_EVENT_BYTE_361:
    case ITCLI_EVENT_BYTE_367:
    case ITCLI_EVENT_ITEM_CHANGED:
    case ITCLI_EVENT_FILES_ARRIVED:
    case ITCLI_EVENT_MARKET_LIST:
    case ITCLI_EVENT_ITEM_A:
    case ITCLI_EVENT_ITEM_DESTROYED:
    case ITCLI_EVENT_EQUIP_DESCRIPTION:
    case ITCLI_EVENT_ITEM_SAME:
        return 1;
    case ITCLI_EVENT_PAIR:
    case ITCLI_EVENT_KIND_VALUE:
    case ITCLI_EVENT_PAIR_363:
    case ITCLI_EVENT_BAG_COMPACTED:
    case ITCLI_EVENT_BAG_DETACHED:
    case ITCLI_EVENT_ACTIVE_SET:
    case ITCLI_EVENT_WEAPON_SET:
    case ITCLI_EVENT_GOLD:
    case ITCLI_EVENT_STORAGE_GOLD:
        return 2;
    case ITCLI_EVENT_TRIPLE_342:
    case ITCLI_EVENT_BAG_ATTACHED:
    case ITCLI_EVENT_BAG_SLOTS_SWAPPED:
    case ITCLI_EVENT_BAG_RESIZED:
    case ITCLI_EVENT_WEAPON_SET_BITS:
    case ITCLI_EVENT_UNEQUIPPED:
        return 3;
    case ITCLI_EVENT_ITEM_PUT:
    case ITCLI_EVENT_EQUIPPED:
    case ITCLI_EVENT_ITEM_REMOVED:
        return 4;
    case ITCLI_EVENT_VALUES_357:
    case ITCLI_EVENT_VALUES_364:
        return 5;
    default:
        return 0;
    }
}

// Events subscribes its frame to these codes. A new event needs an entry here to be recorded, and
// one in PayloadWords as well if it carries words.
inline const u32 kEventCodes[] = {
    ITCLI_EVENT_VALUE,         ITCLI_EVENT_PAIR,        ITCLI_EVENT_KIND_VALUE,  ITCLI_EVENT_ITEM_MATCH,
    ITCLI_EVENT_VALUES_357,    ITCLI_EVENT_SIGNAL_358,  ITCLI_EVENT_SIGNAL_359,  ITCLI_EVENT_SIGNAL_360,
    ITCLI_EVENT_BYTE_361,      ITCLI_EVENT_TRIPLE_342,  ITCLI_EVENT_ITEM_CHANGED, ITCLI_EVENT_FILES_ARRIVED,
    ITCLI_EVENT_VALUES_364,    ITCLI_EVENT_PAIR_363,    ITCLI_EVENT_SIGNAL_365,  ITCLI_EVENT_SIGNAL_366,
    ITCLI_EVENT_BYTE_367,      ITCLI_EVENT_BAG_ATTACHED, ITCLI_EVENT_BAG_COMPACTED, ITCLI_EVENT_BAG_SLOTS_SWAPPED,
    ITCLI_EVENT_BAG_DETACHED,  ITCLI_EVENT_BAG_RESIZED,  ITCLI_EVENT_ACTIVE_SET,    ITCLI_EVENT_WEAPON_SET,
    ITCLI_EVENT_GOLD,          ITCLI_EVENT_STORAGE_GOLD, ITCLI_EVENT_ITEM_PUT,      ITCLI_EVENT_EQUIPPED,
    ITCLI_EVENT_WEAPON_SET_BITS, ITCLI_EVENT_ITEM_REMOVED, ITCLI_EVENT_UNEQUIPPED,  ITCLI_EVENT_MARKET_LIST,
    ITCLI_EVENT_ITEM_A,        ITCLI_EVENT_ITEM_DESTROYED, ITCLI_EVENT_EQUIP_DESCRIPTION, ITCLI_EVENT_ITEM_SAME,
};

// "0x10000103 5": an event and its payload words.
struct Events {
    // Proc receives no user pointer, so it finds the living recorder here; null means nobody is
    // recording.
    static inline Lines* s_lines;
    FrFrameRecord* root = nullptr;
    Lines lines;

    static u32 Proc(const FrMessage* m, FrParam w, FrParam l) {
        if (m->id >= CLI_EVENT_BASE && s_lines) {
            char text[24];
            std::snprintf(text, sizeof text, "0x%08x", m->id);
            std::string line = text;
            const u32 n = PayloadWords(m->id);
            // The payload pointer must be null exactly when the code has no words. The loop below
            // tests the pointer again, so a mismatch fails the test instead of reading through
            // null.
            EXPECT_EQ(w == 0, n == 0) << line << ": payload";
            for (u32 i = 0; w && i < n; ++i)
                line += " " + std::to_string(reinterpret_cast<const u32*>(w)[i]);
            s_lines->push_back(line);
            return 0;
        }
        return FrFrameDefProc(m, w, l);
    }
    Events() {
        s_lines = &lines;
        root = FrFrameRecordCreate(nullptr, 0, 0, Proc, 0, nullptr);
        const FrHandle frame = FrFrameCreate(0, 0, 1, Proc, 0, nullptr);
        // Root and child share Proc, but the subscription is made for the child alone.
        for (u32 code : kEventCodes)
            FrFrameSubscribe(frame, code);
    }
    ~Events() {
        // Cleared first, so that events sent while the frames are torn down go to the default
        // procedure and not into the lines.
        s_lines = nullptr;
        if (FrFrameRecord* r = FrRootRecordOrNull())
            FrFrameRecordDestroy(r);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
        FrFormShutdown();
    }
    Lines Take() {
        Lines out;
        // The swap exchanges contents, not objects, so s_lines still points at the member that
        // goes on recording.
        out.swap(lines);
        return out;
    }
};

// The stand-ins' lines of the agent view and composite calls.
struct Trace {
    Lines lines;
    // The sink does carry a user pointer, so no static is needed here; the destructor clears the
    // sink and does not put an earlier one back.
    Trace() { ItCliSetTraceSink(Add, this); }
    ~Trace() { ItCliSetTraceSink(nullptr, nullptr); }
    static void Add(void* self, const char* line) { static_cast<Trace*>(self)->lines.emplace_back(line); }
    Lines Take() {
        Lines out;
        out.swap(lines);
        return out;
    }
};

// Log lines of level 2, as text.
struct LogCapture {
    static inline Lines* s_lines;
    Lines lines;
    static void Listen(u32 level, const char16_t* text) {
        // Lines of other levels are dropped, so a test can count the level 2 lines without
        // filtering.
        if (s_lines && level == 2)
            s_lines->push_back(OsWideToUtf8(text));
    }
    LogCapture() {
        s_lines = &lines;
        LogAddListener(Listen);
    }
    ~LogCapture() {
        LogRemoveListener(Listen);
        s_lines = nullptr;
    }
    Lines Take() {
        Lines out;
        out.swap(lines);
        return out;
    }
};

// Contexts made while it lives carry slots 2 (the agent world), 6 and 16; one of them is
// current. Everything registered is unregistered again.
struct World {
    PropContext* previous = nullptr;
    PropContext* context = nullptr;
    World() {
        AgWorldRegisterSlot();
        TextRegisterSlot();
        ItCliRegisterSlot();
        previous = PropGetContext();
        // Created after the three registrations, because a context gets its slots from what is
        // registered when it is made.
        context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context);
    }
    ~World() {
        // The old context becomes current before this one is destroyed, and the slots are
        // unregistered last, so that their destroy functions are still registered while the
        // context goes down.
        PropSetContext(previous);
        PropContextDestroy(context);
        for (u32 slot : {AG_PROP_SLOT, PROP_SLOT_TEXT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    ItCliContext* Items() const { return static_cast<ItCliContext*>(context->slots[CLI_SLOT_ITEM]); }
    // The authoritative clock the item timers run on.
    AgTimer* Clock() const { return &static_cast<AgWorld*>(context->slots[AG_PROP_SLOT])->sets[AG_SET_SERVER].timer; }
    // The time is absolute and the timer takes a step: with now at 1000, AdvanceTo(1500) advances
    // by 500. The subtraction is unsigned, so a time before now would wrap to a huge step.
    void AdvanceTo(u32 t) const { AgTimerAdvance(Clock(), t - Clock()->now); }
};

// The game channel with the connection-level and item formats, and a keyed
// session on it through which wire bytes reach the handlers.
struct Channel : msgtest::GameSession {
    Channel() : GameSession(ItCliMsgRegister) {}
    // What the receive returned: 0 dropped the connection.
    u32 Feed(const Wire& wire) { return GameSession::Feed(wire.bytes); }
};

// A coded string naming text id `id` (no arguments).
inline std::vector<TextWord> Coded(u32 id) {
    TextWord words[5];
    const u32 n = TextWriteValue(id, words);
    std::vector<TextWord> out(words, words + n);
    // The written value has no terminator of its own; PutNames and Str both stop at this zero.
    out.push_back(0);
    return out;
}

struct Base {
    u32 item = 1;
    u32 modelFile = 0x1234;
    u32 type = 2;
    u32 typeByte2 = 3;
    u32 baseWord = 4;
    u32 colourPlusOne = 0;
    u32 colourByte = 0;
    u32 itemFlags = 0;
    u32 baseValue = 9;
};
struct Names {
    u32 nameKey = 77;
    u32 quantity = 5;
    std::vector<TextWord> nameData = Coded(300);
    std::vector<u32> mods;
};

// The fields go out in declaration order, 23 bytes in all. type, typeByte2 and colourByte have one
// byte each, baseWord and colourPlusOne two, so their values must fit those widths.
inline Wire& PutBase(Wire& w, const Base& b) {
    return w.U32(b.item).U32(b.modelFile).U8(b.type).U8(b.typeByte2).U16(b.baseWord).U16(b.colourPlusOne)
        .U8(b.colourByte).U32(b.itemFlags).U32(b.baseValue);
}
inline Wire& PutNames(Wire& w, const Names& n) {
    w.U32(n.nameKey).U32(n.quantity);
    u32 units = 0;
    // The name travels as a unit count followed by the units, without the terminator. Counting
    // stops at the first zero or at the end of the vector, so unterminated data is accepted and an
    // embedded zero cuts the name short.
    while (units < n.nameData.size() && n.nameData[units])
        ++units;
    w.U16(units);
    for (u32 i = 0; i < units; ++i)
        w.U16(n.nameData[i]);
    // The count is a single byte, so at most 255 mods can be described.
    w.U8(u32(n.mods.size()));
    for (u32 m : n.mods)
        w.U32(m);
    return w;
}
inline Wire MsgBase(u32 id, const Base& b) {
    Wire w;
    w.Id(id);
    return PutBase(w, b);
}
inline Wire MsgBaseNames(u32 id, const Base& b, const Names& n) {
    Wire w;
    w.Id(id);
    PutBase(w, b);
    return PutNames(w, n);
}
inline Wire MsgNames(u32 item, const Names& n) {
    Wire w;
    w.Id(354).U32(item);
    return PutNames(w, n);
}

// The id sits in the top 12 bits and the value in the low 18, with bits 18 and 19 left zero:
// Mod(2, 5) is 0x200005. A value above 0x3FFFF loses its upper bits.
inline u32 Mod(u32 id, u32 value) {
    return id << 20 | (value & 0x3FFFF);
}

// Words {300, 5, 0} give "300,5"; a null pointer gives "null", which keeps it apart from an empty
// string.
inline std::string Str(const TextWord* words) {
    if (!words)
        return "null";
    std::string s;
    for (const TextWord* w = words; *w; ++w)
        s += (s.empty() ? "" : ",") + std::to_string(*w);
    return s;
}

}  // namespace itemtest
