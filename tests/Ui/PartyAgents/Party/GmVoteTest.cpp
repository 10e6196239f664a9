// The vote dialog over the control kit's frame system with a fake
// preference and request: the shown answer from the stored code, the clicks
// that store and send, and the shared image list's lifetime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Char/ChCliNotice.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Game/GmHeroCommander.h"
#include "Ui/PartyAgents/Party/GmVote.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace GmVoteTest {

// Stands in for both sides of the dialog: stored is the preference it reads and writes, sent
// collects each request as name and code.
struct Fake {
    u32 stored = 0;
    std::vector<std::pair<std::u16string, u32>> sent;
};
Fake g;

// These functions capture nothing and reach their state through the global g, which is why g can't
// be a member of the fixture.
const GmVoteNeighbours kFake = {
    [](const char16_t* name, u32 code) { g.sent.push_back({name, code}); },
    [] { return g.stored; },
    [](u32 code) { g.stored = code; },
};

class VoteDialog : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // Clears the stored code and the requests of the test before, since g outlives each
        // fixture.
        g = Fake{};
        GmVoteSetNeighbours(&kFake);
        parent = Parent();
    }
    // The parent goes first and takes any open dialog with it, while the fake is still in place.
    // The image list is checked after the base teardown, because it is held by the class and not
    // by a dialog.
    void TearDown() override {
        if (FrFrameIsValid(parent))
            FrFrameDestroy(parent);
        GmVoteSetNeighbours(nullptr);
        CtlTest::TearDown();
        EXPECT_EQ(GmVoteImageList(), nullptr) << "closed when the class unregistered";
    }

    // The event is a local that ends when this returns, so the dialog has to take what it needs
    // from it during creation. The member dialog is overwritten, so it refers to the latest one
    // opened.
    FrHandle Open(u32 flag) {
        const NameByteEvent e{u"Rin of the Vale", flag};
        dialog = FrFrameCreate(parent, 0x30, 73, GmVoteProc, FrParam(&e), nullptr);
        if (FrFrameIsValid(dialog))
            FrFrameSetRect(dialog, {100, 100}, {600, 500});
        Paint();
        return dialog;
    }
    // Asks every answer button for its state and returns the index of the checked one, or -1 if
    // none is. The flag is cleared for each button, so a button that doesn't reply counts as
    // unchecked.
    i32 Checked() const {
        i32 found = -1;
        for (u32 i = 0; i < GM_VOTE_ANSWERS; ++i) {
            u32 on = 0;
            FrFrameSend(FrFrameGetChild(dialog, i), CTL_BTN_MSG_GET_CHECKED, 0, FrParam(&on));
            if (on) {
                EXPECT_EQ(found, -1) << "one answer at a time";
                found = i32(i);
            }
        }
        return found;
    }
    // Finds which of the known texts is shown by encoding each id and comparing it with the start
    // of the control's source. The length is tested first so that the comparison can't read past a
    // short source. Returns 0 if none fits.
    TextId Description() const {
        TArray<char16_t> source;
        FrFrameSend(FrFrameGetChild(dialog, GM_VOTE_DESCRIPTION), CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&source));
        for (TextId id : {77614u, 77611u, 77618u, 77609u, 83741u, 77616u}) {
            const TextWord* w = TextEncodeId(id);
            if (source.Count() >= TextCodedLen(w) &&
                std::equal(w, w + TextCodedLen(w), reinterpret_cast<const TextWord*>(source.Ptr())))
                return id;
        }
        return 0;
    }
    // Sends the parent the notice a button would send, without a mouse event, so the change of the
    // checked answer has to come from the dialog's handling of it.
    void Click(u32 child) { FrFrameNotifyParent(FrFrameGetChild(dialog, child), CTL_BTN_CLICKED, 0, 0); }

    FrHandle parent = 0, dialog = 0;
};

// Child index and code are different numbers: child 0 stands for code 2, child 5 for code 3 and
// child 3 for code 0. A stored 9 fits no answer, so child 0 is shown and 2 is sent, not the stored
// 9.
TEST_F(VoteDialog, TheStoredCodeChoosesTheShownAnswer) {
    const struct {
        const char* what;
        u32 flag, stored;
        i32 child;
        TextId text;
        u32 sent;
    } rows[] = {
        {"flag 0, code 3: its answer is not offered", 0, 3, 0, 77614, 2},
        {"flag 1, code 3: offered", 1, 3, 5, 77616, 3},
        {"code 0", 1, 0, 3, 77609, 0},
        {"code 5", 0, 5, 4, 83741, 5},
        {"a damaged preference: 9", 1, 9, 0, 77614, 2},
        {"a damaged preference: all ones", 0, 0xFFFFFFFF, 0, 77614, 2},
    };
    for (const auto& r : rows) {
        // The code has to be stored before the dialog opens, since the answer first shown is taken
        // from it.
        g.stored = r.stored;
        g.sent.clear();
        Open(r.flag);
        ASSERT_TRUE(FrFrameIsValid(dialog)) << r.what;
        // Child 5 is the answer with code 3. Without the flag it is disabled and has a tip; with
        // the flag it is enabled and has none.
        EXPECT_EQ(FrFrameIsEnabled(FrFrameGetChild(dialog, 5)), r.flag ? 1u : 0u) << r.what;
        EXPECT_EQ(FrFrameHasTip(FrFrameGetChild(dialog, 5)), r.flag ? 0u : 1u) << r.what;
        EXPECT_EQ(Checked(), r.child) << r.what;
        EXPECT_EQ(Description(), r.text) << r.what;
        Click(GM_VOTE_SEND);
        ASSERT_EQ(g.sent.size(), 1u) << r.what;
        EXPECT_EQ(g.sent[0].first, u"Rin of the Vale") << r.what;
        EXPECT_EQ(g.sent[0].second, r.sent) << r.what << ": never a code outside 0-5 or one not offered";
        EXPECT_FALSE(FrFrameIsValid(dialog)) << r.what << ": closed after sending";
    }
}

TEST_F(VoteDialog, AnswersStoreTheirCodeAndCloseSendsNothing) {
    g.stored = 1;
    Open(1);
    EXPECT_EQ(Checked(), 1);
    Click(4);
    EXPECT_EQ(g.stored, 5u);
    EXPECT_EQ(Checked(), 4);
    EXPECT_EQ(Description(), 83741u);
    // Each click must store its code at once, before anything is sent. The two mapping functions
    // are checked against each other, so that a code leads back to the child that stored it.
    for (u32 child = 0; child < GM_VOTE_ANSWERS; ++child) {
        Click(child);
        EXPECT_EQ(g.stored, GmVoteChildCode(child));
        EXPECT_EQ(GmVoteCodeChild(g.stored), child);
        EXPECT_EQ(Checked(), i32(child));
    }
    // The loop ended on the last answer, so child 4 is chosen again to make 5 the code sent below.
    Click(4);
    const HFrameImageList images = GmVoteImageList();
    EXPECT_NE(images, nullptr);
    FrSize m{};
    FrFrameMeasure(&m, dialog, FrSize{0, 0});
    // The least width grows with the font: a font height of 16 would ask for at least 450 + 8 + 56
    // = 514.
    EXPECT_GE(m.width, 450 + FrFontGetHeight(0) / 2 + 56);
    Click(GM_VOTE_SEND);
    ASSERT_EQ(g.sent.size(), 1u);
    EXPECT_EQ(g.sent[0].second, 5u);

    // The first dialog closed when it sent, yet the second gets the same image list, so the list
    // must outlive a single dialog.
    Open(1);
    EXPECT_EQ(GmVoteImageList(), images) << "one list for the class";
    Click(GM_VOTE_CLOSE);
    EXPECT_FALSE(FrFrameIsValid(dialog));
    // Still the one request from the first dialog: closing added none.
    EXPECT_EQ(g.sent.size(), 1u);
}

}  // namespace GmVoteTest
