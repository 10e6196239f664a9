// The redirect dialog over the control kit's frame system with a scripted
// party client: the button and text by leadership, the refresh on the
// leadership broadcast, and the click handed to the party client.
#include <gtest/gtest.h>

#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/PartyAgents/Party/PtRedirect.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PtRedirectTest {

// The dialog is run against two globals: g_leader is what the scripted party client answers when
// asked about leadership, and g_redirects counts the redirects it is asked for. A leadership
// broadcast makes the dialog ask again, so g_leader has to be set before the broadcast is sent.
// Both are reset in SetUp.
u32 g_leader = 0, g_redirects = 0;

class RedirectTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        static PtRedirectNeighbours n;
        n.isLeader = [] { return g_leader; };
        n.redirect = [] { ++g_redirects; };
        PtRedirectSetNeighbours(&n);
        g_leader = 0;
        g_redirects = 0;
    }
    void TearDown() override {
        PtRedirectSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    // Trailing zeros are stripped because the stored text may count its terminator, while Coded
    // yields the coded words without one; otherwise equal texts would compare unequal.
    static std::u16string Stored(FrHandle text) {
        TArray<char16_t> s;
        FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&s));
        std::u16string out(s.Ptr(), s.Count());
        while (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    }
    static std::u16string Coded(u32 id) {
        const TextWord* w = TextEncodeId(id);
        return std::u16string(w, w + TextCodedLen(w));
    }
};

TEST_F(RedirectTest, LeaderOnlyAndTheClickGoesToThePartyClient) {
    const FrHandle parent = Parent();
    const FrHandle dlg = FrFrameCreate(parent, 0, 89, PtRedirectProc, 0, u"DlgRedirect");
    const FrHandle button = FrFrameGetChild(dlg, PT_REDIRECT_BUTTON), text = FrFrameGetChild(dlg, PT_REDIRECT_TEXT);
    ASSERT_TRUE(button && text);
    // Going from member to leader and back checks that the button is also disabled again and the
    // text restored, not just switched once.
    const struct {
        u32 leader;
        bool enabled;
        u32 text;
    } steps[] = {{0, false, PT_REDIRECT_MEMBER_TEXT}, {1, true, PT_REDIRECT_LEADER_TEXT}, {0, false, PT_REDIRECT_MEMBER_TEXT}};
    for (const auto& s : steps) {
        g_leader = s.leader;
        FrMsgBroadcast(PYCLI_EVENT_LEADER, 0, 0);
        EXPECT_EQ(FrFrameIsEnabled(button) != 0, s.enabled) << s.leader;
        EXPECT_EQ(Stored(text), Coded(s.text)) << s.leader;
        // Only the button follows leadership; the dialog around it stays enabled.
        EXPECT_TRUE(FrFrameIsEnabled(dlg));
    }
    // Both children send the same notice code, so a count of exactly one shows that the dialog
    // also looks at which child sent it.
    FrFrameNotifyParent(button, 6, 0, 0);
    FrFrameNotifyParent(text, 6, 0, 0);
    EXPECT_EQ(g_redirects, 1u);
    FrFrameDestroy(parent);
}

}  // namespace PtRedirectTest
