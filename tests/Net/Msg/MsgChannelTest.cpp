#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Net/Msg/Msg.h"

namespace {

u32 Accept(const void*, void*) {
    return 1;
}

TEST(MsgFormat, SizeBounds) {
    struct Case {
        std::vector<u32> format;
        u32 limit;
        u32 size;
    };
    const Case cases[] = {
        {{1}, 512, 4},
        {{1, 0x0, 0x1, 0x2, 0x3}, 512, 4 + 4 + 4 + 8 + 12},
        {{1, 0x104, 0x404, 0x208}, 512, 16},
        {{1, 0x1409, 0x20005}, 512, 4 + 20 + 512},
        {{1, 0x1417}, 512, 4 + 40},  // a string of 20 keeps 40 bytes
        {{1, 0x802B, 0x6}, 512, 4 + 4 + 512},
        {{1, 0x10000B, 0x6}, 4096, 4 + 4 + 4096},
        {{1, 0x80017}, 4096, 4 + 4096},
        // 11 x {u16, u8} keeps 8 bytes each; the bound counts 12.
        {{1, 0xB0C, 0x204, 0x104}, 512, 4 + 4 + 12 * 8},
        {{1, 0x404, 0x30C, 0x417, 0x20B, 0x6}, 512, 8 + 4 + 4 * 14},
        {{1, 0x800C, 0x104}, 512, 4 + 4 + 129 * 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MsgFormatSize(c.format.data(), u32(c.format.size()), c.limit), c.size)
            << c.format.size() << " words, first field " << std::hex << c.format.back();
}

TEST(MsgFormat, MalformedFormatsAreRefusedAtRegistration) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::vector<u32>> bad = {
        {1, 0x40B, 0x404},      // count word not followed by its array
        {1, 0x40B},             // count word at the end
        {1, 0x6},               // array without a count
        {1, 0x20C, 0x104, 0x20C, 0x104},  // second group
        {1, 0x20C},             // group without fields
        {1, 0x8117},            // odd string maximum
        {1, 0x1407},            // string without its shift
        {1, 0x504},             // 5-byte integer
        {1, 0x004},             // 0-byte integer
        {1, 0x0C, 0x104},       // group maximum 0
        {1, 0x810C, 0x104},     // group maximum 129
        {1, 0x20105},           // block above the send limit
        {1, 0x2010B, 0x6},      // array above the send limit
        {1, 0x10117},           // string above the send limit
        {1, 0xD},               // unknown type
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        const u32* f = bad[i].data();
        const u32 n = u32(bad[i].size());
        const MsgSendDef def{f, n};
        EXPECT_EXIT(MsgChannelRegister(0x51, 0, &def, 1, nullptr, 0), ::testing::ExitedWithCode(1),
                    "MsgChannel");
    }
}

TEST(MsgChannel, IdsAreUniqueAndTablesCloseOnceConnectionsHoldThem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const u32 a[] = {5, 0x404};
    const u32 b[] = {5, 0x104};
    const MsgSendDef sendA{a, 2};
    const MsgRecvDef recvA{a, 2, Accept};
    const MsgRecvDef recvB{b, 2, Accept};
    MsgChannelRegister(0x52, 0, &sendA, 1, &recvA, 1);
    // The same id on the same channel, even from another table, is fatal.
    EXPECT_EXIT(MsgChannelRegister(0x52, 0, nullptr, 0, &recvB, 1), ::testing::ExitedWithCode(1),
                "");
    // Receive entries need a handler.
    const MsgRecvDef none{b, 2, nullptr};
    EXPECT_EXIT(MsgChannelRegister(0x53, 0, nullptr, 0, &none, 1), ::testing::ExitedWithCode(1), "");

    u32 largest = 0;
    MsgChannel* c = MsgChannelAcquire(0x52, 0, &largest);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(largest, 8u);
    EXPECT_NE(MsgChannelRecvDef(c, 5), nullptr);
    EXPECT_EQ(MsgChannelRecvDef(c, 4), nullptr);  // empty entry
    EXPECT_EQ(MsgChannelRecvDef(c, 6), nullptr);  // one past the largest id
    EXPECT_EQ(MsgChannelSendDef(c, 5)->format, a);
    EXPECT_EXIT(MsgChannelSendDef(c, 6), ::testing::ExitedWithCode(1), "");
    const u32 other[] = {7, 0x404};
    const MsgSendDef late{other, 2};
    EXPECT_EXIT(MsgChannelRegister(0x52, 0, &late, 1, nullptr, 0), ::testing::ExitedWithCode(1), "");

    // The channel outlives its unregistration while a connection holds it.
    MsgChannelUnregister(0x52, 0);
    EXPECT_EQ(MsgChannelAcquire(0x52, 0, nullptr), nullptr);
    EXPECT_NE(MsgChannelRecvDef(c, 5), nullptr);
    MsgChannelRelease(c);
    MsgChannelRegister(0x52, 0, &sendA, 1, &recvA, 1);  // a fresh channel
    MsgChannelUnregister(0x52, 0);
}

TEST(MsgTables, EveryFormatPassesItsChannelsLimits) {
    struct Expect {
        MsgTable table;
        std::set<u32> sendIds;
        std::set<u32> recvIds;
        u32 largest;
    };
    std::set<u32> authSends, authRecvs;
    for (u32 id = 0; id <= 56; ++id)
        if (id != 47 && id != 28 && id != 30)
            authSends.insert(id);
    for (u32 id = 0; id <= 38; ++id)
        if (id != 15 && id != 25 && id != 37 && id != 6 && id != 21)
            authRecvs.insert(id);
    const Expect expects[] = {
        {MsgAuthTable(), authSends, authRecvs, 4104},
        {MsgGameConnTable(), {8, 10}, {10, 11, 12, 13, 14}, 4 + 8 + 2 * 512},
    };
    for (const Expect& e : expects) {
        std::set<u32> sends, recvs;
        u32 largest = 0;
        for (u32 i = 0; i < e.table.sendCount; ++i) {
            const MsgSendDef& d = e.table.sends[i];
            EXPECT_LE(MsgFormatSize(d.format, d.words, MSG_FIELD_LIMIT_SMALL), MSG_RECORD_LIMIT);
            sends.insert(d.format[0]);
        }
        for (u32 i = 0; i < e.table.recvCount; ++i) {
            const MsgRecvDef& d = e.table.recvs[i];
            u32 size = MsgFormatSize(d.format, d.words, MSG_FIELD_LIMIT_LARGE);
            largest = std::max(largest, size);
            recvs.insert(d.format[0]);
        }
        EXPECT_EQ(sends, e.sendIds);
        EXPECT_EQ(recvs, e.recvIds);
        EXPECT_EQ(largest, e.largest);
        EXPECT_EQ(sends.size(), e.table.sendCount);  // no id twice
        EXPECT_EQ(recvs.size(), e.table.recvCount);
    }
    // Both register, side by side with another game module's ids.
    MsgAuthRegister(Accept);
    MsgGameConnRegister(Accept);
    const u32 trade[] = {0, 0x404};
    const MsgSendDef tradeSend{trade, 2};
    MsgChannelRegister(MSG_CHANNEL_GAME, 0, &tradeSend, 1, nullptr, 0);
    u32 largest = 0;
    MsgChannel* c = MsgChannelAcquire(MSG_CHANNEL_AUTH, 0, &largest);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(largest, 4104u);
    MsgChannelRelease(c);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MsgGameConnRegister(Accept), ::testing::ExitedWithCode(1), "");
    MsgAuthUnregister();
    MsgChannelUnregister(MSG_CHANNEL_GAME, 0);
}

}  // namespace
