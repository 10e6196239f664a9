// The convention the client modules share: the id ranges of every message
// set on the game channel, registration against them, and broadcasts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharMsg.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Frame/FrRecord.h"

namespace {

struct Range {
    u32 set, first, last;
};

// Flattens the id ranges of one direction into a single list, each tagged with its set, so the
// overlap test can compare ranges across sets and within one. A range whose first id lies above
// its last is reported here, since the overlap check assumes ordered bounds.
std::vector<Range> Ranges(bool server) {
    std::vector<Range> out;
    for (u32 s = 0; s < CLI_SET_COUNT; ++s) {
        const CliIdSet* set = CliMsgIdSet(s);
        const CliIdRange* r = server ? set->server : set->client;
        const u32 n = server ? set->serverCount : set->clientCount;
        for (u32 i = 0; i < n; ++i) {
            EXPECT_LE(r[i].first, r[i].last) << set->name;
            out.push_back({s, r[i].first, r[i].last});
        }
    }
    return out;
}

TEST(CliIdSets, NoTwoSetsShareAnIdInEitherDirection) {
    for (bool server : {true, false}) {
        const std::vector<Range> ranges = Ranges(server);
        for (size_t i = 0; i < ranges.size(); ++i)
            for (size_t j = i + 1; j < ranges.size(); ++j) {
                const Range& a = ranges[i];
                const Range& b = ranges[j];
                // Both bounds belong to the range, so the comparison is strict: 10-20 and 20-30
                // would fail, because 20 < 20 is false, while 10-20 and 21-30 pass. Starting j at
                // i + 1 checks each pair once and keeps a range from meeting itself.
                EXPECT_TRUE(a.last < b.first || b.last < a.first)
                    << (server ? "server " : "client ") << CliMsgIdSet(a.set)->name << " " << a.first << "-"
                    << a.last << " and " << CliMsgIdSet(b.set)->name << " " << b.first << "-" << b.last;
            }
    }
    // The holes the sets leave inside their spans.
    const CliIdSet* item = CliMsgIdSet(CLI_SET_ITEM);
    for (u32 id : {331u, 340u})
        EXPECT_FALSE(CliIdSetHoldsServer(item, id));
    EXPECT_FALSE(CliIdSetHoldsClient(item, 121));
    EXPECT_FALSE(CliIdSetHoldsClient(CliMsgIdSet(CLI_SET_MISSION), 146));
    EXPECT_FALSE(CliIdSetHoldsServer(CliMsgIdSet(CLI_SET_PARTY), 479));
    // Id 0 is a real server message of this set, so zero cannot serve as a mark for "no id".
    EXPECT_TRUE(CliIdSetHoldsServer(CliMsgIdSet(CLI_SET_TRADE), 0));
    EXPECT_FALSE(CliIdSetHoldsClient(CliMsgIdSet(CLI_SET_GADGET), 102));
}

// Every table registered on the channel lies inside its set.
TEST(CliIdSets, TheRegisteredTablesLieInTheirSets) {
    // Receive ids are copied out as plain numbers, so one loop below can check the tables whatever
    // their entry type. The first word of a format is the message id.
    struct Table {
        u32 set;
        const MsgSendDef* sends;
        u32 sendCount;
        std::vector<u32> recvIds;
    };
    std::vector<Table> tables;
    const MsgTable conn = MsgGameConnTable();
    Table t{CLI_SET_CONNECTION, conn.sends, conn.sendCount, {}};
    for (u32 i = 0; i < conn.recvCount; ++i)
        t.recvIds.push_back(conn.recvs[i].format[0]);
    tables.push_back(t);
    // Assigning a whole new value also empties recvIds; the ids of the table pushed before would
    // otherwise be checked against this set too.
    t = {CLI_SET_CHARACTER, CharMsgSendTable(), CHAR_MSG_SEND_COUNT, {}};
    for (u32 i = 0; i < CHAR_MSG_RECV_COUNT; ++i)
        t.recvIds.push_back(CharMsgRecvTable()[i].format[0]);
    tables.push_back(t);
    t = {CLI_SET_ITEM, ItCliMsgSendTable(), ITCLI_MSG_SEND_COUNT, {}};
    for (u32 i = 0; i < ITCLI_MSG_RECV_COUNT; ++i)
        t.recvIds.push_back(ItCliMsgRecvTable()[i].format[0]);
    tables.push_back(t);
    for (const Table& table : tables) {
        const CliIdSet* set = CliMsgIdSet(table.set);
        for (u32 i = 0; i < table.sendCount; ++i)
            EXPECT_TRUE(CliIdSetHoldsClient(set, table.sends[i].format[0])) << set->name << " client "
                                                                           << table.sends[i].format[0];
        for (u32 id : table.recvIds)
            EXPECT_TRUE(CliIdSetHoldsServer(set, id)) << set->name << " server " << id;
    }
    // All of them side by side on the channel, as the program registers them.
    MsgGameConnRegister([](const void*, void*) -> u32 { return 1; });
    CharMsgRegister();
    ItCliMsgRegister();
    // Clears the channel for the next test, which registers an item id itself; registering an id
    // that is already there is fatal.
    MsgChannelUnregister(MSG_CHANNEL_GAME, 0);
}

// Only registered, never called: these tests deliver no message to it.
u32 Handle(const void*, void*) {
    return 1;
}

TEST(CliIdSets, RegisteringOutsideTheSetOrAboveTheBoundIsFatal) {
    // In this style each death statement runs in a fresh process that repeats the test up to that
    // point, so the fatal registrations leave this process's channel untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const u32 outside[] = {331, climsg::kU32};
    // The id word is followed by one u32 field. A decoded record holds the id and the field, 4 + 4
    // = 8 bytes, so a record size of 8 fits this format and 12 does not.
    static const u32 inside[] = {310, climsg::kU32};
    static const u32 client[] = {121};
    const CliRecvDef wrongId[] = {{outside, 2, Handle, 8}};
    const CliRecvDef tooLarge[] = {{inside, 2, Handle, 12}};
    const MsgSendDef wrongSend[] = {{client, 1}};
    EXPECT_DEATH(CliMsgRegister(CLI_SET_ITEM, nullptr, 0, wrongId, 1), "server id of the set");
    EXPECT_DEATH(CliMsgRegister(CLI_SET_ITEM, nullptr, 0, tooLarge, 1), "record size of the format");
    EXPECT_DEATH(CliMsgRegister(CLI_SET_ITEM, wrongSend, 1, nullptr, 0), "client id of the set");
    const CliRecvDef fits[] = {{inside, 2, Handle, 8}};
    CliMsgRegister(CLI_SET_ITEM, nullptr, 0, fits, 1);
    // This needs the successful registration just before it, which the child process repeats as
    // well. The empty pattern accepts any message; only the death counts.
    EXPECT_DEATH(CliMsgRegister(CLI_SET_ITEM, nullptr, 0, fits, 1), "") << "an id registered twice";
    MsgChannelUnregister(MSG_CHANNEL_GAME, 0);
}

std::vector<std::string> g_seen;

// Writes a game event as its offset from the base, then either " null" or a colon and three words.
// It reads three words whatever the sender gave, so an event subscribed to here needs a payload at
// least that long or none. Other messages go on to the default procedure.
u32 Listener(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id >= CLI_EVENT_BASE) {
        std::string line = std::to_string(m->id - CLI_EVENT_BASE) + (w ? ":" : " null");
        for (u32 i = 0; w && i < 3; ++i)
            line += " " + std::to_string(reinterpret_cast<const u32*>(w)[i]);
        g_seen.push_back(line);
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}

TEST(CliBroadcast, PayloadWordsOrNull) {
    // The root record uses the same procedure as the frame but subscribes to nothing, which is why
    // each event is expected once in the list.
    FrFrameRecordCreate(nullptr, 0, 0, Listener, 0, nullptr);
    const FrHandle frame = FrFrameCreate(0, 0, 1, Listener, 0, nullptr);
    FrFrameSubscribe(frame, CLI_EVENT_BASE + 0xfb);
    FrFrameSubscribe(frame, CLI_EVENT_BASE + 0xfa);
    g_seen.clear();
    CliBroadcast(CLI_EVENT_BASE + 0xfb);
    // 0xfa is 250 in the expected line. The middle word has all bits set and must come out as
    // 4294967295, so a signed reading on the way would show.
    CliBroadcast(CLI_EVENT_BASE + 0xfa, {1, 0xFFFFFFFF, 3});
    CliBroadcast(CLI_EVENT_BASE + 0xf9, {1});  // nobody listens
    EXPECT_EQ(g_seen, (std::vector<std::string>{"251 null", "250: 1 4294967295 3"}));
    FrFrameRecordDestroy(FrRootRecord());
    FrHandleReleaseDeferred();
    FrMsgShutdown();
    FrFormShutdown();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The bare offset without CLI_EVENT_BASE is fatal, and so is a payload of nine words below.
    EXPECT_DEATH(CliBroadcast(0xfb), "CliModule") << "not a game event";
    EXPECT_DEATH(CliBroadcast(CLI_EVENT_BASE, {1, 2, 3, 4, 5, 6, 7, 8, 9}), "CliModule");
}

void* g_made;
// The address of a static serves as module state: it is unique and needs no freeing. g_made keeps
// it for comparison, and Destroy sets it back to null, which shows the test that the destroy
// function ran.
void* Create() {
    static int marker;
    return g_made = &marker;
}
void Destroy(void* value) {
    EXPECT_EQ(value, g_made);
    g_made = nullptr;
}

TEST(CliSlot, EveryContextGetsTheModuleState) {
    // Registered before the context is made, because creating a context is what calls Create for
    // the slot.
    CliRegisterSlot(CLI_SLOT_TRADE, Create, Destroy);
    PropContext* c = PropContextCreate(PROP_FLAG_INTERACTIVE);
    EXPECT_EQ(c->slots[CLI_SLOT_TRADE], g_made);
    PropContextDestroy(c);
    EXPECT_EQ(g_made, nullptr);
    // Drops both functions, so contexts made by later tests do not call this test's pair.
    PropRegisterCreate(CLI_SLOT_TRADE, nullptr);
    PropRegisterDestroy(CLI_SLOT_TRADE, nullptr);
}

}  // namespace
