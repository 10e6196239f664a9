// The character action button under the frame system's mouse routing: the
// entries of a mask in order, press to open and to close, the drag that
// highlights only past 4 units, releases on and off the entries, a click
// on an entry, and a button without actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Game/GmCharAction.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace GmCharActionTest {
namespace {

using namespace ctltest;

class CharAction : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        FrContentTick(0);
        CtlTest::TearDown();
    }
    // A button at (100, 500), 100 x 30 units.
    FrHandle Make(u32 mask) {
        const GmCharActionParam p{mask, u"Ann Vell"};
        button = Control(parent, GmCharActionButtonProc, 0, FrParam(&p), "act", {100, 500, 200, 530});
        Paint();
        return button;
    }
    FrHandle Menu() {
        const FrHandle menu = FrFrameGetChild(button, GM_CHAR_ACTION_MENU);
        return menu && !FrFrameIsClosing(menu) ? menu : 0;
    }
    // The button's own choices; the skinned button reports its presses too.
    Log Chosen() {
        Log out;
        for (const std::string& n : TakeNotes())
            if (n.rfind("act9", 0) == 0)
                out.push_back(n);
        return out;
    }
    std::vector<u32> Entries() {
        std::vector<u32> ids;
        FrHandle item = 0;
        u32 id = 0;
        for (CtlFrameListGetRelative(Menu(), CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(Menu(), CTL_FRAMELIST_AFTER, ids.back(), &item, &id)) {
            ids.push_back(id);
            item = 0;
        }
        return ids;
    }
    // The middle of an entry, in window units.
    FrPoint Centre(u32 id) {
        Deliver();
        Paint();
        FrRect r{};
        CtlFrameListGetItemRect(Menu(), id, &r);
        return FrPoint{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
    u32 Colour(u32 id) {
        u32 colour = 0;
        FrFrameSend(FrFrameGetChild(CtlFrameListGetItem(Menu(), id), 0), CTL_TEXT_MSG_GET_COLOUR, 0,
                    FrParam(&colour));
        return colour;
    }
    FrHandle parent = 0, button = 0;
};

constexpr u32 kNormal = 0xFFF0F0F0u, kHighlighted = 0xFFFFEAB8u;

TEST_F(CharAction, AMaskListsItsEntriesInOrderAndASecondPressCloses) {
    Make(0b10101);
    EXPECT_NE(FrFrameIsEnabled(button), 0u);
    Click(150, 515);
    ASSERT_TRUE(Menu());
    EXPECT_EQ(Entries(), (std::vector<u32>{0, 2, 4}));
    EXPECT_NE(CtlBtnIsChecked(button), 0u);
    // The menu hangs below the button.
    const FrPoint first = Centre(0);
    EXPECT_LT(first.y, 500.0f);
    Click(150, 515);
    EXPECT_FALSE(Menu());
    EXPECT_EQ(CtlBtnIsChecked(button), 0u);
    EXPECT_TRUE(Chosen().empty());
}

TEST_F(CharAction, WithoutActionsTheButtonIsDisabledAndOpensNothing) {
    Make(0);
    EXPECT_EQ(FrFrameIsEnabled(button), 0u);
    Click(150, 515);
    EXPECT_FALSE(Menu());
    // Bits above 4 are no actions either.
    FrFrameDestroy(button);
    Make(0x60);
    EXPECT_EQ(FrFrameIsEnabled(button), 0u);
}

TEST_F(CharAction, DragAndRelease) {
    struct Row {
        const char* what;
        float dx, dy;     // the move from the press, when no entry is the target
        int target;       // entry to drag onto, -1 none
        bool releaseOff;  // released beside every entry
        const char* note;
    };
    const Row rows[] = {
        {"short drag", 2, -3, -1, false, nullptr},
        {"onto entry 3", 0, 0, 3, false, "act9=3"},
        {"released outside", 0, 0, 1, true, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Make(0b01011);
        TakeNotes();
        Down(0, 150, 515);
        ASSERT_TRUE(Menu());
        if (r.target < 0) {
            Move(150 + r.dx, 515 + r.dy, 1);
            for (u32 id : Entries())
                EXPECT_EQ(Colour(id), kNormal) << id;
            Up(0, 150 + r.dx, 515 + r.dy);
        } else {
            const FrPoint at = Centre(u32(r.target));
            Move(at.x, at.y, 1);
            EXPECT_EQ(Colour(u32(r.target)), kHighlighted);
            if (r.releaseOff) {
                Move(600, 100, 1);
                Up(0, 600, 100);
            } else {
                Up(0, at.x, at.y);
            }
        }
        const Log notes = Chosen();
        if (r.note)
            EXPECT_EQ(notes, (Log{r.note}));
        else
            EXPECT_TRUE(notes.empty());
        FrFrameDestroy(button);
        Paint();
    }
}

TEST_F(CharAction, ClickingAnEntryChoosesItAndClosesTheMenu) {
    Make(0b11111);
    Click(150, 515);
    ASSERT_TRUE(Menu());
    const FrPoint at = Centre(4);
    TakeNotes();
    Click(at.x, at.y);
    EXPECT_EQ(Chosen(), (Log{"act9=4"}));
    EXPECT_FALSE(Menu());
}

// A button narrower than its texts: the menu takes its texts' width, not
// the button's, and still hangs below it.
TEST_F(CharAction, TheMenuIsAsWideAsItsTexts) {
    const GmCharActionParam p{0b11111, u"Ann Vell"};
    button = Control(parent, GmCharActionButtonProc, 0, FrParam(&p), "act", {100, 500, 110, 530});
    Paint();
    Click(105, 515);
    ASSERT_TRUE(Menu());
    Deliver();
    Paint();
    FrSize menu{};
    FrFrameGetGeometry(Menu(), nullptr, &menu, nullptr, nullptr);
    for (u32 id : Entries()) {
        FrSize text{};
        FrFrameMeasure(&text, FrFrameGetChild(CtlFrameListGetItem(Menu(), id), 0), FrSize{4096, 4096});
        EXPECT_GT(text.width, 10.0f) << id;
        EXPECT_GE(menu.width, text.width) << id;
        EXPECT_LT(Centre(id).y, 500.0f) << id;
    }
}

}  // namespace
}  // namespace GmCharActionTest
