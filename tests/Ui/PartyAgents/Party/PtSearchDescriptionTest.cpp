// The party search's description pane over the control kit's frame system
// with a scripted party client: the types in display order, the own listing
// shown or started over, type 1 for a new pane, a chosen type kept on a
// refresh, the 32-character text and the pane's notifications.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/PartyAgents/Party/PtSearchDescription.h"
#include "Ui/PartyAgents/Party/PtSearchList.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PtSearchDescriptionTest {

std::map<u32, PyCliSearchEntry> g_entries;
u32 g_own = 0;

PyCliSearchEntry Own(u32 id, u32 type, const char16_t* text) {
    PyCliSearchEntry e{};
    e.index = id;
    e.category = type;
    for (u32 i = 0; text[i] && i < PYCLI_SEARCH_TEXT_CHARS; ++i)
        e.text[i] = text[i];
    return e;
}

class DescriptionTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_entries.clear();
        g_own = 0;
        static PtSearchNeighbours n;
        n = *PtSearchDefaultNeighbours();
        n.ownId = [] { return g_own; };
        n.entry = [](u32 id) -> const PyCliSearchEntry* {
            auto it = g_entries.find(id);
            return it == g_entries.end() ? nullptr : &it->second;
        };
        PtSearchSetNeighbours(&n);
        parent = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        PtSearchSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    FrHandle Make() {
        pane = FrFrameCreate(parent, 0, 11, PtSearchDescriptionProc, 0, nullptr);
        names[pane] = "pane";
        return pane;
    }
    u32 Type() const {
        u32 t = 99;
        FrFrameSend(pane, PT_SEARCH_DESC_MSG_TYPE, FrParam(&t), 0);
        return t;
    }
    std::u16string Text(u32 n = PT_SEARCH_DESC_CHARS + 1) const {
        std::u16string buf(n, u'#');
        FrFrameSend(pane, PT_SEARCH_DESC_MSG_TEXT, n, FrParam(buf.data()));
        return std::u16string(buf.c_str());
    }
    FrHandle Drop() const { return FrFrameGetChild(pane, PT_SEARCH_DESC_TYPES); }
    FrHandle Edit() const { return FrFrameGetChild(pane, PT_SEARCH_DESC_EDIT); }

    FrHandle parent = 0, pane = 0;
};

TEST_F(DescriptionTest, TypesInDisplayOrderAndANewPaneStartsAtTypeOne) {
    Make();
    ASSERT_EQ(CtlDropListGetCount(Drop()), 5u);
    const u32 order[5] = {1, 2, 0, 4, 3};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(CtlDropListGetItemData(Drop(), i32(i)), order[i]);
    EXPECT_EQ(CtlDropListGetSelection(Drop()), 0);
    EXPECT_EQ(Type(), 1u);
    EXPECT_EQ(Text(), u"");
    // A chosen type survives a refresh without an own listing; a fresh
    // start goes back to type 1 with an empty text.
    FrFrameSend(Drop(), CTL_DROP_MSG_SELECT, 3, 0);
    CtlEditSetText(Edit(), u"Farming");
    FrFrameSend(pane, PT_SEARCH_DESC_MSG_SHOW, 0, 0);
    EXPECT_EQ(Type(), 4u);
    EXPECT_EQ(Text(), u"Farming");
    FrFrameSend(pane, PT_SEARCH_DESC_MSG_SHOW, 1, 0);
    EXPECT_EQ(Type(), 1u);
    EXPECT_EQ(Text(), u"");
    EXPECT_TRUE(TakeNotes().empty()) << "showing tells the window nothing";
}

TEST_F(DescriptionTest, TheOwnListingShownOrStartedOver) {
    g_own = 4;
    g_entries[4] = Own(4, 3, u"Selling dyes");
    Make();
    EXPECT_EQ(Type(), 3u);
    EXPECT_EQ(Text(), u"Selling dyes");
    FrFrameSend(pane, PT_SEARCH_DESC_MSG_SHOW, 1, 0);
    EXPECT_EQ(Type(), 3u);
    EXPECT_EQ(Text(), u"");
    // A full 32-unit text from the server, unterminated, stays 32 units.
    g_entries[4] = Own(4, 0, u"abcdefghijklmnopqrstuvwxyz0123456789");
    FrFrameSend(pane, PT_SEARCH_DESC_MSG_SHOW, 0, 0);
    EXPECT_EQ(Type(), 0u);
    EXPECT_EQ(Text(), u"abcdefghijklmnopqrstuvwxyz012345");
    u32 length = 0;
    FrFrameSend(pane, PT_SEARCH_DESC_MSG_LENGTH, FrParam(&length), 0);
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(Text(5), u"abcd") << "a short buffer is cut and terminated";
    // An own listing whose record is missing changes nothing.
    g_entries.clear();
    FrFrameSend(pane, PT_SEARCH_DESC_MSG_SHOW, 1, 0);
    EXPECT_EQ(Text(), u"abcdefghijklmnopqrstuvwxyz012345");
}

TEST_F(DescriptionTest, EnterAndAChosenTypeReachTheWindow) {
    Make();
    TakeNotes();
    FrFrameNotifyParent(Edit(), CTL_EDIT_ENTER, 0, 0);
    FrFrameNotifyParent(Drop(), CTL_DROP_SELECTED, 2, 0);
    FrFrameNotifyParent(Drop(), CTL_DROP_SELECTED, 9, 0);
    EXPECT_EQ(TakeNotes(), (ctltest::Log{"pane6", "pane7"})) << "position 2 is type 0";
}

}  // namespace PtSearchDescriptionTest
