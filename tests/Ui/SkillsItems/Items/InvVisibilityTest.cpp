// The visibility controls: the option each bit pair shows for each kind,
// and what choosing an option and the character flags' change do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Char/ChCliProgress.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/SkillsItems/Items/InvVisibility.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace InvVisibilityTest {
namespace {

// The options as a person reads them off the table, per kind: both bits,
// the low bit only, the high bit only, no bit.
constexpr u32 kTable[4][4] = {{0, 2, 5, 6}, {0, 2, 4, 3}, {1, 2, 4, 3}, {1, 2, 4, 3}};
constexpr u32 kPairOf[4] = {3, 1, 2, 0};  // the table's columns as bit pairs

u32 g_flags = 0;
std::vector<std::string> g_sent;

class Visibility : public ctltest::CtlTest {
protected:
    void SetUp() override {
        ctltest::CtlTest::SetUp();
        g_flags = 0;
        g_sent.clear();
        static const InvVisibilityOps ops = {
            [] { return g_flags; },
            [](u32 bits, u32 mask) { g_sent.push_back("90 " + std::to_string(bits) + " " + std::to_string(mask)); },
        };
        InvVisibilityInstall(&ops);
        m_parent = Parent();
    }
    void TearDown() override {
        InvVisibilityInstall(nullptr);
        ctltest::CtlTest::TearDown();
    }
    FrHandle Make(u32 kind) {
        return Control(m_parent, InvVisibilityStatusProc, 0, FrParam(kind), "visibility", {10, 10, 34, 34});
    }
    static void Choose(FrHandle control, u32 option) {
        FrFrameNotifyParent(FrFrameGetChild(control, INV_VISIBILITY_MENU), UI_DROPMENU_CHOSEN, FrParam(option), 0);
    }
    FrHandle m_parent = 0;
};

TEST_F(Visibility, EachBitPairOfEachKindShowsItsOption) {
    const u32 labels[] = {812, 89054, 813, 816, 814, 815, 817};
    for (u32 kind = 0; kind < INV_VISIBILITY_KINDS; ++kind) {
        EXPECT_EQ(InvVisibilityMask(kind), 3u << (2 * kind));
        for (u32 column = 0; column < 4; ++column) {
            const u32 pair = kPairOf[column] << (2 * kind);
            // The other kinds' bits, all set or all clear, change nothing.
            for (const u32 others : {0u, 0xFFu & ~InvVisibilityMask(kind)}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " flags " << (pair | others));
                EXPECT_EQ(InvVisibilityOption(kind, pair | others), kTable[kind][column]);
                g_flags = pair | others;
                const FrHandle c = Make(kind);
                EXPECT_EQ(InvVisibilityShown(c), kTable[kind][column]);
                FrFrameDestroy(c);
            }
            u32 found = 0;
            EXPECT_EQ(InvVisibilityBits(kind, kTable[kind][column], &found), pair);
            EXPECT_EQ(found, 1u);
            EXPECT_EQ(InvVisibilityOptionLabel(kTable[kind][column]), labels[kTable[kind][column]]);
        }
    }
    EXPECT_EQ((std::vector<u32>{InvVisibilityKindLabel(0), InvVisibilityKindLabel(1), InvVisibilityKindLabel(2),
                                InvVisibilityKindLabel(3)}),
              (std::vector<u32>{810, 811, 89052, 89053}));
    EXPECT_EQ(InvVisibilityOptionLabel(7), 0u);
}

TEST_F(Visibility, ChoosingTheShownOptionSendsNothingAnotherSendsItsBits) {
    for (u32 kind = 0; kind < INV_VISIBILITY_KINDS; ++kind) {
        g_flags = 0;  // no bit: the last column shows
        const FrHandle c = Make(kind);
        const u32 mask = 3u << (2 * kind);
        for (u32 column = 0; column < 4; ++column) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " column " << column);
            g_sent.clear();
            Choose(c, kTable[kind][column]);
            if (column == 3)
                EXPECT_TRUE(g_sent.empty());
            else
                EXPECT_EQ(g_sent, (std::vector<std::string>{"90 " + std::to_string(kPairOf[column] << (2 * kind)) +
                                                            " " + std::to_string(mask)}));
        }
        // An option that is none of the kind's is refused.
        g_sent.clear();
        Choose(c, kind == 0 ? 4u : 5u);
        EXPECT_TRUE(g_sent.empty());
        FrFrameDestroy(c);
    }
}

TEST_F(Visibility, TheCharacterFlagsChangeMovesOnlyTheKindsItTouches) {
    const FrHandle cape = Make(INV_VISIBILITY_CAPE), helm = Make(INV_VISIBILITY_HELM);
    EXPECT_EQ(InvVisibilityShown(cape), 6u);
    EXPECT_EQ(InvVisibilityShown(helm), 3u);
    // The character client's event: {mask, new flags}.
    g_flags = 0x3 | 0x4;
    const u32 capeOnly[2] = {0x3, g_flags};
    FrMsgBroadcast(PROGRESS_EVENT_FLAGS, FrParam(capeOnly), 0);
    EXPECT_EQ(InvVisibilityShown(cape), 0u);
    EXPECT_EQ(InvVisibilityShown(helm), 3u) << "its bits were not in the mask";
    const u32 both[2] = {0xF, g_flags};
    FrMsgBroadcast(PROGRESS_EVENT_FLAGS, FrParam(both), 0);
    EXPECT_EQ(InvVisibilityShown(helm), 2u);
    // Choosing what is now shown sends nothing.
    Choose(helm, 2);
    EXPECT_TRUE(g_sent.empty());
}

}  // namespace
}  // namespace InvVisibilityTest
