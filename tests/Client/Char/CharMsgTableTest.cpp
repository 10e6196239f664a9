// The character formats against the independent message catalogue
// (tools/game/), their registration on the game channel, and slot 11.
#include <gtest/gtest.h>

#include "Base/rtl/Prop.h"
#include "Client/Char/ChCliContext.h"
#include "tests/Client/CatalogueKit.h"
#include "tests/Client/Char/CharTestUtil.h"

namespace {

using chartest::GameChannel;

// Each ExpectTable call gets the address of oracle, and the test then expects oracle to be empty.
// A format still in it afterwards is one that neither table accounts for.
TEST(CharMsgTables, EqualTheCatalogue) {
    catalogue::Formats oracle = catalogue::Load("char");
    // A fatal assertion, so a catalogue of the wrong size ends the test here instead of producing
    // one mismatch per entry.
    ASSERT_EQ(oracle.size(), CHAR_MSG_RECV_COUNT + CHAR_MSG_SEND_COUNT) << "catalogue.py formats char failed";
    catalogue::ExpectTable("server", CharMsgRecvTable(), CHAR_MSG_RECV_COUNT, &oracle);
    catalogue::ExpectTable("client", CharMsgSendTable(), CHAR_MSG_SEND_COUNT, &oracle);
    EXPECT_TRUE(oracle.empty()) << oracle.size() << " catalogue formats have no table entry";
    for (u32 i = 0; i < CHAR_MSG_RECV_COUNT; ++i)
        EXPECT_NE(CharMsgRecvTable()[i].handler, nullptr) << CharMsgRecvTable()[i].format[0];
}

TEST(CharMsgTables, ShareTheGameChannelWithoutOverlap) {
    {
        // Beside the connection-level ids, as the program registers them.
        GameChannel channel;
        u32 largest = 0;
        MsgChannel* c = MsgChannelAcquire(MSG_CHANNEL_GAME, 0, &largest);
        ASSERT_NE(c, nullptr);
        for (u32 i = 0; i < CHAR_MSG_RECV_COUNT; ++i) {
            const MsgRecvDef* def = MsgChannelRecvDef(c, CharMsgRecvTable()[i].format[0]);
            ASSERT_NE(def, nullptr);
            EXPECT_EQ(def->format, CharMsgRecvTable()[i].format);
        }
        // These four ids lie inside the 49 to 254 range checked below, yet nothing on the channel
        // may receive them.
        for (u32 id : {79u, 85u, 127u, 142u})
            EXPECT_EQ(MsgChannelRecvDef(c, id), nullptr) << id;
        MsgChannelRelease(c);
        // In the threadsafe style the child process runs this test again from its start, so the
        // channel is already registered there when the statement below registers it a second time.
        // Only the child exits.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(CharMsgRegister(), ::testing::ExitedWithCode(1), "") << "a second registration";
    }
    // Clear of the other game modules' ranges: agents (server 31-48, client
    // 11-12), cinematics (server 255-262, client 102), gadgets (server 264-278).
    for (u32 i = 0; i < CHAR_MSG_RECV_COUNT; ++i) {
        const u32 id = CharMsgRecvTable()[i].format[0];
        EXPECT_TRUE(id >= 49 && id <= 254) << id;
    }
    for (u32 i = 0; i < CHAR_MSG_SEND_COUNT; ++i) {
        const u32 id = CharMsgSendTable()[i].format[0];
        EXPECT_TRUE(id >= 13 && id <= 101) << id;
    }
}

TEST(CharSlot, EveryContextGetsItsOwnCharacterContext) {
    // Registered before either context is created, so that both are made with the slot in place.
    CharMsgRegisterSlot();
    PropContext* a = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContext* b = PropContextCreate(0);
    PropContext* previous = PropGetContext();
    PropSetContext(a);
    ChCliContext* ca = ChCliGetContext();
    PropSetContext(b);
    ChCliContext* cb = ChCliGetContext();
    // Restored before the two contexts are destroyed, so the current context never points at a
    // freed one.
    PropSetContext(previous);
    EXPECT_NE(ca, nullptr);
    EXPECT_NE(cb, nullptr);
    EXPECT_NE(ca, cb);
    PropContextDestroy(a);
    PropContextDestroy(b);  // the leak checker sees both freed
    // The slot's callbacks are cleared only after both contexts are gone, because destroying a
    // context still needs them.
    PropRegisterCreate(CHAR_PROP_SLOT, nullptr);
    PropRegisterDestroy(CHAR_PROP_SLOT, nullptr);
}

}  // namespace
