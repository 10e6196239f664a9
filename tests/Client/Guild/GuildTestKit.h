/*
 * Builds guild messages field by field as bytes, feeds them to the client's guild handlers and
 * turns the resulting events into text lines that a test can compare. A builder such as Short or
 * Join returns a Wire, Channel::Feed passes its bytes on, and Events::Describe renders an event's
 * payload according to its code. The call counter, the clock value and the pointer to the chat
 * store are static, because the functions that use them have no object to reach. Constructors set
 * these up anew, so a test should keep one instance of each at a time.
 */
#pragma once
// Shared by the guild-client tests: one interactive context carrying the
// text, mission and guild slots, a frame that writes every guild game event
// (and every chat line) as a line, captured log lines, a clock the test
// sets, and server messages fed through the real channel decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Chat/CommCli.h"
#include "Client/Guild/GuCli.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/TextContext.h"
#include "Text/TextCoded.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Client/CliTestKit.h"
#include "tests/Net/Msg/MsgTestUtil.h"

namespace guildtest {

using chartest::Text;
using chartest::Wire;
using clitest::Lines;

using clitest::TakeLines;

// A null text prints as (null), so a line tells it apart from an empty one.
inline std::string Utf8(const char16_t* text) {
    return text ? OsWideToUtf8(text) : std::string("(null)");
}

// Repeats one byte over all 16 bytes of the id, which is why Id16 can name an id by its first byte
// alone.
inline Wire& Id(Wire& w, u8 fill) {
    for (int i = 0; i < 16; ++i)
        w.U8(fill);
    return w;
}

// Contexts made while it lives carry the text, mission and guild slots; one
// of them is current. Counts the login-connection opener's calls.
// Set before the context is made, and cleared after it is gone.
struct AuthCounter {
    static inline u32 s_authCalls;
    AuthCounter() {
        s_authCalls = 0;
        // The lambda captures nothing, so it can count only in a static.
        GuCliSetAuthConnect([] {
            ++s_authCalls;
            return i32(0);
        });
    }
    ~AuthCounter() { GuCliSetAuthConnect(nullptr); }
};
// The order of the bases matters: AuthCounter is built before ContextWorld and destroyed after it,
// so the opener is in place for the context's whole life.
struct World : AuthCounter, clitest::ContextWorld {
    World()
        : ContextWorld({{TextRegisterSlot, PROP_SLOT_TEXT},
                        {MsCliRegisterSlot, CLI_SLOT_MISSION},
                        {GuCliRegisterSlot, CLI_SLOT_GUILD}}) {}
    // The cast relies on the guild slot holding a GuCliContext. The slot is read anew on each
    // call.
    GuCliContext* Guild() const { return static_cast<GuCliContext*>(context->slots[CLI_SLOT_GUILD]); }
};

// The clock that receipts and updates read.
struct Clock {
    // Tests move time by writing here, since the installed source reads it on each call. A new
    // Clock puts it back to 1000.
    static inline u32 s_ms;
    Clock() {
        s_ms = 1000;
        TimeSetSources([] { return s_ms; }, nullptr);
    }
    ~Clock() { TimeSetSources(nullptr, nullptr); }
};

// Two ids that agree in their first byte print alike, so tests should give different ids different
// fill bytes.
inline std::string Id16(const u8* id) {
    return id ? std::to_string(id[0]) : std::string("(null)");
}

// "0x100000d4 3 40": an event and its payload; texts as UTF-8, a guild id by
// its first byte. Chat lines are kept as their coded words.
struct Events : clitest::EventRecorder {
    // Points at the chat member of the living Events, because Describe is static. A second Events
    // would redirect it, and clear it on its own end.
    static inline std::vector<std::vector<TextWord>>* s_chat;
    std::vector<std::vector<TextWord>> chat;

    // The code decides how w is read: as zero, as words, as a struct or as a text. The payload is
    // rendered at once, so no pointer into it outlives the call.
    static std::string Describe(u32 code, FrParam w) {
        std::string line = Hex(code);
        switch (code) {
            case GUCLI_EVENT_ALLIANCE_CLEARED:
            case GUCLI_EVENT_LEFT:
            case GUCLI_EVENT_LIST_COMPLETE:
            case GUCLI_EVENT_CONNECTED:
            case GUCLI_EVENT_309:
                // The expectation is not fatal: a stray payload fails the test, but the line is
                // still recorded.
                EXPECT_EQ(w, 0u) << line;
                return line;
            case GUCLI_EVENT_ALLIANCE_REMOVED:
            case GUCLI_EVENT_RANK:
            case GUCLI_EVENT_VALUE_Q:
            case GUCLI_EVENT_INVITE_REMOVED:
            case GUCLI_EVENT_MEMBER_REMOVED:
            case GUCLI_EVENT_HALL:
            case GUCLI_EVENT_VALUE_N:
            case GUCLI_EVENT_VALUE_P:
                return line + Words(w, 1);
            case GUCLI_EVENT_VALUES_ST:
            case GUCLI_EVENT_STATUS:
            case GUCLI_EVENT_RESULT:
                return line + Words(w, 2);
            case GUCLI_EVENT_ALLIANCE_ADDED: {
                const auto* e = reinterpret_cast<const GuCliAllianceEntry*>(w);
                return line + " guild " + std::to_string(e->guildIndex) + " value " + std::to_string(e->value) +
                       " kind " + std::to_string(e->kind) + " id " + Id16(e->id);
            }
            case GUCLI_EVENT_JOINED: {
                const auto* e = reinterpret_cast<const GuCliJoinEvent*>(w);
                // The seven cape values match the seven fields that Cape writes, so a message
                // built with cape 0 should end in 1 to 7.
                return line + " \"" + Utf8(e->name) + "\" \"" + Utf8(e->tag) + "\"" + Words(FrParam(e->cape), 7);
            }
            case GUCLI_EVENT_GUILD:
            case GUCLI_EVENT_GUILD_FULL: {
                const auto* e = reinterpret_cast<const GuCliGuildEvent*>(w);
                return line + " " + std::to_string(e->guild) + " \"" + Utf8(e->record->name) + "\"";
            }
            case GUCLI_EVENT_EVENT: {
                const auto* e = reinterpret_cast<const GuCliEvent*>(w);
                return line + " " + std::to_string(e->position) + " " + std::to_string(e->value) + " \"" +
                       Utf8(e->text) + "\"";
            }
            case GUCLI_EVENT_INVITE_ADDED: {
                const auto* e = reinterpret_cast<const GuCliInvite*>(w);
                return line + " slot " + std::to_string(e->slot) + " kind " + std::to_string(e->kind) + " \"" +
                       Utf8(e->guildName) + "\" \"" + Utf8(e->tag) + "\" \"" + Utf8(e->name) + "\"";
            }
            case GUCLI_EVENT_MEMBER_ADDED:
                return line + " \"" + Utf8(reinterpret_cast<const char16_t*>(w)) + "\"";
            case GUCLI_EVENT_MEMBER_UPDATED: {
                const auto* e = reinterpret_cast<const GuCliMemberUpdateEvent*>(w);
                return line + " \"" + Utf8(e->name) + "\" " + std::to_string(e->timeBefore) + " " +
                       std::to_string(e->valueXBefore);
            }
            case GUCLI_EVENT_ANNOUNCEMENT: {
                const auto* e = reinterpret_cast<const GuCliAnnouncementEvent*>(w);
                return line + " \"" + Utf8(e->text) + "\" \"" + Utf8(e->author) + "\"";
            }
            case COMM_EVENT_CHAT: {
                const auto* e = reinterpret_cast<const CommChatEvent*>(w);
                // The line shows only the channel. The words are copied out of the event, so a
                // test can compare them after the event is over.
                s_chat->emplace_back(e->text, e->text + TextCodedLen(e->text));
                return line + " " + std::to_string(e->channel);
            }
        }
        // Reached by a code without a case above, such as a new one inside the range that Codes
        // lists.
        ADD_FAILURE() << "not a guild event: " << line;
        return line;
    }
    static std::vector<u32> Codes() {
        std::vector<u32> codes;
        // Takes in every code between the two ends, so an event numbered after GUCLI_EVENT_309 is
        // not recorded until the range grows.
        for (u32 code = GUCLI_EVENT_ALLIANCE_ADDED; code <= GUCLI_EVENT_309; ++code)
            codes.push_back(code);
        codes.push_back(COMM_EVENT_CHAT);
        return codes;
    }
    Events() : EventRecorder(Describe, Codes()) { s_chat = &chat; }
    // Runs before the chat member is destroyed, so the static never points at a dead vector.
    ~Events() { s_chat = nullptr; }
};

// Log lines of level 2, as text.
using clitest::LogCapture;

struct Channel : msgtest::GameSession {
    Channel() : GameSession(GuCliMsgRegister) {}
    // Hides the base's Feed, hence the qualified call to reach it.
    u32 Feed(const Wire& wire) { return GameSession::Feed(wire.bytes); }
};

// Wire forms of the messages the tests send most. Capes are 1..7 plus `cape`.
inline Wire Cape(Wire& w, u32 cape) {
    // Five single bytes, then one 16-bit field and a last byte: cape 10 gives 11 to 15, then 16,
    // then 17.
    for (u32 i = 1; i <= 5; ++i)
        w.U8(cape + i);
    w.U16(cape + 6);
    w.U8(cape + 7);
    return w;
}
inline Wire Short(u32 guild, u8 id, const std::u16string& name, const std::u16string& tag, u32 status, u32 s,
                  u32 t, u32 flags, u32 cape = 0) {
    Wire w;
    w.Id(289).U16(guild);
    Id(w, id);
    Text(w, name);
    Text(w, tag);
    w.U8(status);
    Cape(w, cape);
    w.U8(s).U32(t).U8(flags);
    return w;
}
// The defaults all differ, so two fields read in the wrong order show up in the result.
struct FullValues {
    u32 status = 20, r = 1, s = 2, t = 3, q = 4, p = 5, n = 6, flags = 0;
};
inline Wire Full(u32 guild, u8 id, const std::u16string& name, const FullValues& v) {
    Wire w;
    w.Id(290).U16(guild);
    Id(w, id);
    Text(w, name);
    Text(w, u"TG");
    w.U8(v.status).U8(v.r);
    Cape(w, 0);
    // The fields after the cape must stay in this order; Short has only s, t and flags here.
    w.U8(v.s).U32(v.t).U32(v.q).U32(v.p).U32(v.n).U8(v.flags);
    return w;
}
inline Wire Join(u32 guild, u8 id, u32 rank) {
    Wire w;
    w.Id(281).U16(guild);
    Id(w, id);
    w.U8(rank);
    return w;
}
inline Wire Ally(u32 guild, u8 id, u32 kind, u32 value) {
    Wire w;
    w.Id(279).U16(guild);
    Id(w, id);
    // Kind goes before value on the wire, while Describe prints value first.
    w.U8(kind).U32(value);
    return w;
}
inline Wire AllyGone(u8 id) {
    Wire w;
    w.Id(280);
    // Id returns a reference to the local w, which is copied into the result before w goes away.
    return Id(w, id);
}
inline Wire Invite(u8 id, const std::u16string& guildName, u32 kind) {
    Wire w;
    w.Id(292);
    Id(w, id);
    Text(w, guildName);
    Text(w, u"TAG");
    Text(w, u"Inviter");
    w.U32(11).U32(12).U8(kind);
    return w;
}
// Names an invite by the same id and kind that Invite sent.
inline Wire InviteGone(u8 id, u32 kind) {
    Wire w;
    w.Id(293);
    Id(w, id);
    w.U8(kind);
    return w;
}
inline Wire ListEntry(u32 key, u32 kind, const std::u16string& name) {
    Wire w;
    // The byte 1 and the word 2 are fixed; only the key, kind and name vary between entries.
    w.Id(283).U16(key).U8(1).U8(kind).U32(2);
    Text(w, name);
    Text(w, u"T");
    return Cape(w, 0);
}
inline Wire Member(const std::u16string& name, const std::u16string& second, u32 rank, u32 x = 1) {
    Wire w;
    w.Id(296);
    Text(w, name);
    Text(w, second);
    Text(w, u"Third");
    Text(w, u"Note");
    // x is the last parameter but is written before rank.
    w.U32(0).U32(21).U32(22).U32(x).U8(rank);
    return w;
}
inline Wire Named(u32 id, const std::u16string& name) {
    Wire w;
    w.Id(id);
    return Text(w, name);
}
inline Wire Signal(u32 id) {
    Wire w;
    w.Id(id);
    return w;
}
inline Wire Byte(u32 id, u32 v) {
    Wire w;
    w.Id(id).U8(v);
    return w;
}
inline Wire GuildWord(u32 id, u32 guild, u32 v) {
    Wire w;
    w.Id(id).U16(guild).U32(v);
    return w;
}

}  // namespace guildtest
