// The character formats against the independent message catalogue
// (tools/game/), their registration on the game channel, and slot 11.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "Base/rtl/Prop.h"
#include "Client/Char/ChCliContext.h"
#include "tests/Client/Char/CharTestUtil.h"

namespace {

using chartest::GameChannel;
using chartest::Python;
using chartest::Run;
using chartest::SplitLines;

using Key = std::pair<std::string, u32>;  // direction, id

std::map<Key, std::vector<u32>> CatalogueFormats() {
    std::map<Key, std::vector<u32>> out;
    for (const std::string& line : SplitLines(Run(Python("catalogue.py") + " formats char"))) {
        std::istringstream in(line);
        std::string direction, name, word;
        u32 id = 0;
        in >> direction >> id >> name;
        std::vector<u32> words{id};
        while (in >> word)
            words.push_back(u32(std::stoul(word, nullptr, 16)));
        EXPECT_TRUE(out.emplace(Key{direction, id}, words).second) << line;
    }
    return out;
}

template <class Def>
void ExpectTable(const char* direction, const Def* table, u32 count, std::map<Key, std::vector<u32>>* oracle) {
    std::set<u32> seen;
    for (u32 i = 0; i < count; ++i) {
        const Def& d = table[i];
        const u32 id = d.format[0];
        SCOPED_TRACE(std::string(direction) + " " + std::to_string(id));
        EXPECT_TRUE(seen.insert(id).second) << "entered twice";
        auto it = oracle->find({direction, id});
        ASSERT_NE(it, oracle->end()) << "not in the catalogue";
        EXPECT_EQ(std::vector<u32>(d.format, d.format + d.words), it->second);
        oracle->erase(it);
    }
}

TEST(CharMsgTables, EqualTheCatalogue) {
    std::map<Key, std::vector<u32>> oracle = CatalogueFormats();
    ASSERT_EQ(oracle.size(), CHAR_MSG_RECV_COUNT + CHAR_MSG_SEND_COUNT) << "catalogue.py formats char failed";
    ExpectTable("server", CharMsgRecvTable(), CHAR_MSG_RECV_COUNT, &oracle);
    ExpectTable("client", CharMsgSendTable(), CHAR_MSG_SEND_COUNT, &oracle);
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
        for (u32 id : {79u, 85u, 127u, 142u})
            EXPECT_EQ(MsgChannelRecvDef(c, id), nullptr) << id;
        MsgChannelRelease(c);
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
    CharMsgRegisterSlot();
    PropContext* a = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContext* b = PropContextCreate(0);
    PropContext* previous = PropGetContext();
    PropSetContext(a);
    ChCliContext* ca = ChCliGetContext();
    PropSetContext(b);
    ChCliContext* cb = ChCliGetContext();
    PropSetContext(previous);
    EXPECT_NE(ca, nullptr);
    EXPECT_NE(cb, nullptr);
    EXPECT_NE(ca, cb);
    PropContextDestroy(a);
    PropContextDestroy(b);  // the leak checker sees both freed
    PropRegisterCreate(CHAR_PROP_SLOT, nullptr);
    PropRegisterDestroy(CHAR_PROP_SLOT, nullptr);
}

}  // namespace
