#pragma once
// Shared by the account-client tests: contexts carrying the account slot
// (and the item and text slots whose composer names upgrades), the game
// channel with the account formats, and a frame that writes every account
// game event as a line.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Client/Account/AcctCli.h"
#include "Client/CliModule.h"
#include "tests/Client/Item/ItemTestKit.h"

namespace accttest {

using itemtest::Lines;
using itemtest::LogCapture;
using itemtest::Wire;

enum Payload { kNone, kWords1, kWords2, kWords3, kWords4, kValue, kUnlock, kText };

inline const std::map<u32, Payload> kEvents = {
    {ACCTCLI_EVENT_FEATURE, kWords3},          {ACCTCLI_EVENT_TEMPLATE_ADDED, kValue},
    {ACCTCLI_EVENT_TEMPLATE_REMOVED, kValue},  {ACCTCLI_EVENT_TEMPLATES_SCANNED, kValue},
    {ACCTCLI_EVENT_TEMPLATE_UPDATED, kValue},  {ACCTCLI_EVENT_SET1_CLEARED, kWords1},
    {ACCTCLI_EVENT_UPGRADE_REMOVED, kWords1},  {ACCTCLI_EVENT_SKILL_CLEARED, kWords1},
    {ACCTCLI_EVENT_SET1_SET, kWords4},         {ACCTCLI_EVENT_SET1_REPLACED, kNone},
    {ACCTCLI_EVENT_UPGRADE_UNLOCKED, kUnlock}, {ACCTCLI_EVENT_SKILL_UNLOCKED, kWords2},
    {ACCTCLI_EVENT_SKILLS_REPLACED, kNone},    {ACCTCLI_EVENT_TEXT, kText},
    {ACCTCLI_EVENT_UPGRADES_COMMITTED, kNone},
};

// "0x100000c0 40 0": an event and its payload; an unlock shows its id and
// record word, a text its characters.
struct Events {
    static inline Lines* s_lines;
    static inline std::map<u32, AcctCliUnlockEvent>* s_unlocks;
    Lines lines;
    std::map<u32, AcctCliUnlockEvent> unlocks;  // the last of each id
    static u32 Proc(const FrMessage* m, FrParam w, FrParam l) {
        const auto it = kEvents.find(m->id);
        if (it == kEvents.end() || !s_lines)
            return FrFrameDefProc(m, w, l);
        char text[24];
        std::snprintf(text, sizeof text, "0x%08x", m->id);
        std::string line = text;
        const Payload p = it->second;
        if (p != kValue) {
            EXPECT_EQ(w == 0, p == kNone) << line;
        }
        if (p >= kWords1 && p <= kWords4)
            for (u32 i = 0; w && i < u32(p); ++i)
                line += " " + std::to_string(reinterpret_cast<const u32*>(w)[i]);
        if (p == kValue)
            line += " " + std::to_string(w);
        if (p == kUnlock && w) {
            const auto* e = reinterpret_cast<const AcctCliUnlockEvent*>(w);
            EXPECT_TRUE(e->name && e->description) << line;
            line += " " + std::to_string(e->id) + " " + std::to_string(e->firstWord);
            (*s_unlocks)[e->id] = *e;
        }
        if (p == kText && w)
            line += " " + OsWideToUtf8(reinterpret_cast<const char16_t*>(w));
        s_lines->push_back(line);
        return 0;
    }
    Events() {
        s_lines = &lines;
        s_unlocks = &unlocks;
        FrFrameRecordCreate(nullptr, 0, 0, Proc, 0, nullptr);
        const FrHandle frame = FrFrameCreate(0, 0, 1, Proc, 0, nullptr);
        for (const auto& [code, payload] : kEvents)
            FrFrameSubscribe(frame, code);
    }
    ~Events() {
        s_lines = nullptr;
        s_unlocks = nullptr;
        if (FrFrameRecord* r = FrRootRecordOrNull())
            FrFrameRecordDestroy(r);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
        FrFormShutdown();
    }
    Lines Take() {
        Lines out;
        out.swap(lines);
        return out;
    }
};

// Slot 10 beside the item world's slots, for the contexts made while it
// lives; the account slot is registered first so the world's context has it.
struct AccountSlot {
    AccountSlot() { AcctCliRegisterSlot(); }
    ~AccountSlot() {
        PropRegisterCreate(CLI_SLOT_ACCOUNT, nullptr);
        PropRegisterDestroy(CLI_SLOT_ACCOUNT, nullptr);
    }
};
struct World {
    AccountSlot slot;
    itemtest::World items;
    AcctCliContext* Account() const { return static_cast<AcctCliContext*>(items.context->slots[CLI_SLOT_ACCOUNT]); }
};

// The game channel with the connection-level and account formats; wire
// bytes reach the handlers through the real decoder.
struct Channel : msgtest::GameSession {
    Channel() : GameSession(AcctCliMsgRegister) {}
    void Feed(const Wire& wire) { ASSERT_EQ(GameSession::Feed(wire.bytes), 1u); }
};

}  // namespace accttest
