// The skill-capture dialog with the real skill list: what it shows for an
// offer, when the take button is offered, what taking, declining and closing
// send, a skill learned while it is open, and its layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Game/GmSkCapture.h"
#include "Ui/Game/GmSkCaptureDialog.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace GmSkCaptureDialogTest {
namespace {

using Lines = std::vector<std::string>;
// Runs the capture dialog on offers built from agent and skill ids and checks its texts, its list,
// its take button and the requests it sends. The neighbour tables answer from one world of owned
// skills and professions, and requests are written there as numbered lines. Ownership has to be
// set before a dialog is made, or followed by the unlock broadcast, for the dialog to show it.
// Selections are made in the list and then reported to the dialog by hand.
constexpr AgentId kPlayer = 100;

struct World {
    std::set<u32> owned;
    u32 primary = 1, secondary = 2;
    Lines sent;
};
// Built on first use; SetUp assigns a new one for each test, so the captureless lambdas can refer
// to it at any time.
World& W() {
    static World w;
    return w;
}

// Filled by position, so the order has to follow the fields of the struct. A take is noted as 94
// with the skill id, a decline as 93 alone.
const GmSkCaptureNeighbours kFakes = {
    [] { return kPlayer; },
    [](u32 skill) { return W().owned.count(skill) ? 1u : 0u; },
    [](AgentId) -> const TextWord* { return TextEncodeIdArgs(8, {TextArgStr(7, u"Foe")}); },
    [](AgentId) { return W().primary; },
    [](AgentId) { return W().secondary; },
    [](u32 skill) { W().sent.push_back("94 " + std::to_string(skill)); },
    [] { W().sent.push_back("93"); },
};

const GmSkListCtlNeighbours kList = {
    [](u32) { return 0u; }, [](u32, u32) { return 1u; }, [](u32) { return 0u; }, [] { return 0u; },
    [](u32, const u32*) {},
};

class SkCaptureDialog : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        skhelp::Install();
        skhelp::W().realSkills = true;
        skkit::Install();
        sklist::Install();
        // The list's player is the same agent that the dialog's own neighbour returns.
        sklist::L().player = kPlayer;
        W() = World{};
        GmSkCaptureSetNeighbours(&kFakes);
        GmSkListCtlSetNeighbours(&kList);
        m_parent = Parent();
    }
    void TearDown() override {
        // The dialogs go with their parent while the fakes are still installed; then everything is
        // taken out in the reverse order of SetUp. The check covers a test that has already
        // destroyed the parent.
        if (FrFrameIsValid(m_parent))
            FrFrameDestroy(m_parent);
        GmSkListCtlSetNeighbours(nullptr);
        GmSkCaptureSetNeighbours(nullptr);
        sklist::Remove();
        skkit::Remove();
        skhelp::Remove();
        CtlTest::TearDown();
    }
    FrHandle Dialog(std::vector<u32> agents, std::vector<u32> skills) {
        m_agents = std::move(agents);
        m_skills = std::move(skills);
        // The offer holds bare pointers into the member vectors. A second call replaces their
        // contents, so the earlier dialog should be gone by then.
        m_offer = {u32(m_agents.size()), m_agents.data(), u32(m_skills.size()), m_skills.data()};
        const FrHandle d = FrFrameCreate(m_parent, 0, 60, GmSkCaptureProc, FrParam(&m_offer), nullptr);
        FrFrameSetRect(d, {10, 10}, {500, 600});
        FrRectRelayoutPass();
        return d;
    }
    static FrHandle List(FrHandle d) { return FrFrameGetChild(d, GM_SK_CAPTURE_LIST); }
    static void Select(FrHandle d, u32 skill) {
        FrFrameSend(List(d), GM_SKLISTCTL_MSG_SELECT, skill, 0);
        // The dialog hears of the selection as the list reports it.
        GmSkListItem item{};
        // The item is read back from the list, so the notice carries the flags the list really
        // holds for the skill.
        FrFrameSend(List(d), GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
        FrFrameNotifyParent(List(d), GM_SKLISTCTL_SELECTION, FrParam(&item), 0);
    }
    static bool TakeOffered(FrHandle d) { return FrFrameIsEnabled(FrFrameGetChild(d, GM_SK_CAPTURE_TAKE)) != 0; }
    static std::u16string Source(FrHandle text) {
        TArray<char16_t> source;
        FrFrameSend(text, CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&source));
        // The text is read up to its closing zero; an empty array has a null pointer and gives an
        // empty string.
        return source.Ptr() ? std::u16string(source.Ptr()) : std::u16string();
    }
    // Encodes the id and cuts it to its coded length, without the closing zero, to match what
    // Source returns.
    static std::u16string Coded(u32 id) {
        const TextWord* t = TextEncodeId(id);
        return std::u16string(t, t + TextCodedLen(t));
    }
    // The dialog's own log lines.
    static size_t Mine(const std::vector<std::string>& lines) {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find("GmSkCapture") != std::string::npos; }));
    }
    static u32 Copies(FrHandle d, u32 skill) {
        // Stays 0 if the list writes no answer.
        u32 n = 0;
        FrFrameSend(List(d), GM_SKLISTCTL_MSG_COPIES, skill, FrParam(&n));
        return n;
    }
    // Relative to the parent, with y growing upwards, so the bottom of the dialog is 0.
    static FrRect Geometry(FrHandle f) {
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(f, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.width, pos.y + size.height};
    }
    FrHandle m_parent = 0;
    std::vector<u32> m_agents, m_skills;
    GmSkCaptureOffer m_offer{};
};

TEST_F(SkCaptureDialog, TheOfferDecidesTheTextAndTheTakeButton) {
    struct Row {
        const char* what;
        std::vector<u32> skills;
        std::set<u32> owned;
        u32 text;
        u32 select;
        bool take;
        size_t logs;
    };
    // The text depends on what is left after dropping bad ids: with 12 owned, 11 is still new,
    // while an offer of 3410 alone counts as nothing offered. The button depends on the selected
    // skill alone. In {11, 5000, 0} only 5000 costs a log line; the 0 is skipped silently.
    const Row rows[] = {
        {"some new, a new one selected", {11, 12}, {12}, GM_SK_CAPTURE_SOME_NEW, 11, true, 0},
        {"some new, an owned one selected", {11, 12}, {12}, GM_SK_CAPTURE_SOME_NEW, 12, false, 0},
        {"all owned", {11, 12}, {11, 12}, GM_SK_CAPTURE_ALL_OWNED, 11, false, 0},
        {"nothing offered", {}, {}, GM_SK_CAPTURE_NONE, 0, false, 0},
        {"ids past the table left out", {11, 5000, 0}, {}, GM_SK_CAPTURE_SOME_NEW, 11, true, 1},
        {"only ids past the table", {3410}, {}, GM_SK_CAPTURE_NONE, 0, false, 1},
    };
    for (const Row& r : rows) {
        W().owned = r.owned;
        // Opened before the dialog, since the lines about bad ids are to be caught as it is
        // created.
        skhelp::LogLines log;
        const FrHandle d = Dialog({7}, r.skills);
        EXPECT_EQ(Source(FrFrameGetChild(d, GM_SK_CAPTURE_TEXT)), Coded(r.text)) << r.what;
        EXPECT_EQ(Source(FrFrameGetChild(d, GM_SK_CAPTURE_HEADING)), Coded(861)) << r.what;
        if (r.select)
            Select(d, r.select);
        EXPECT_EQ(TakeOffered(d), r.take) << r.what;
        for (const u32 s : r.skills)
            if (s && s < CONST_SKILL_COUNT) {
                // Owned skills are listed too, with one copy like the new ones.
                EXPECT_EQ(Copies(d, s), 1u) << r.what << " " << s;
            }
        EXPECT_EQ(Mine(log.Take()), r.logs) << r.what;
        FrFrameDestroy(d);
    }
}

TEST_F(SkCaptureDialog, NamesListTheSourceAgents) {
    struct Row {
        std::vector<u32> agents;
        u32 items;
        size_t logs;
    };
    // Without source agents the dialog still opens, with an empty name list and one log line.
    for (const Row& r : {Row{{7, 8, 9}, 3, 0}, Row{{}, 0, 1}}) {
        skhelp::LogLines log;
        const FrHandle d = Dialog(r.agents, {11});
        const FrHandle names = FrFrameGetChild(d, GM_SK_CAPTURE_NAMES);
        u32 items = 0;
        // Items have ids from 1; looking one past the largest case would show an item too many.
        for (u32 k = 1; k <= 4; ++k)
            items += CtlFrameListGetItem(names, k) ? 1 : 0;
        EXPECT_EQ(items, r.items) << r.agents.size();
        EXPECT_EQ(Mine(log.Take()), r.logs) << r.agents.size();
        FrFrameDestroy(d);
    }
}

TEST_F(SkCaptureDialog, TakeDeclineAndCloseEachAnswerOnce) {
    struct Row {
        const char* what;
        std::function<void(FrHandle)> act;
        Lines sent;
    };
    const Row rows[] = {
        {"take", [](FrHandle d) {
             Select(d, 11);
             // The button's notice is sent to the dialog directly, without a mouse press.
             FrFrameNotifyParent(FrFrameGetChild(d, GM_SK_CAPTURE_TAKE), 6, 0, 0);
         }, {"94 11"}},
        {"decline", [](FrHandle d) { FrFrameNotifyParent(FrFrameGetChild(d, GM_SK_CAPTURE_DECLINE), 6, 0, 0); },
         {"93"}},
        {"close box", [](FrHandle d) { FrFrameClose(d); }, {"93"}},
        {"the server withdraws", [](FrHandle) { FrMsgBroadcast(GM_SK_CAPTURE_ENDED, 0, 0); }, {}},
    };
    for (const Row& r : rows) {
        // Each row compares the whole list of requests, so the previous row's must be gone.
        W().sent.clear();
        const FrHandle d = Dialog({7}, {11, 12});
        r.act(d);
        EXPECT_FALSE(FrFrameIsValid(d)) << r.what;
        // A failed expectation does not end the loop, and a dialog left over would also receive
        // the withdrawal broadcast of the last row.
        if (FrFrameIsValid(d))
            FrFrameDestroy(d);
        // One answer at most: taking must not send a decline as the dialog closes, and a
        // withdrawal by the server is not answered.
        EXPECT_EQ(W().sent, r.sent) << r.what;
    }
}

TEST_F(SkCaptureDialog, ASkillLearnedWhileOpenComesBackOwned) {
    const FrHandle d = Dialog({7}, {11, 12});
    Select(d, 11);
    ASSERT_TRUE(TakeOffered(d));
    // Ownership changes first, because the broadcast makes the dialog ask for it again. The
    // payload starts with the skill id.
    W().owned.insert(11);
    const u32 payload[3] = {11, 0, 0xFFFFFFFFu};
    FrMsgBroadcast(GM_SK_CAPTURE_UNLOCKED, FrParam(payload), 0);
    // Still one copy: the entry was replaced, not added a second time.
    EXPECT_EQ(Copies(d, 11), 1u);
    Select(d, 11);
    GmSkListItem item{};
    FrFrameSend(List(d), GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
    // The flags come from the list after the unlock and now mark the skill as owned, so the take
    // button is off although the same skill is selected.
    EXPECT_EQ(item.flags, 3u);
    EXPECT_FALSE(TakeOffered(d));
    // An id past the table from the server is ignored.
    const u32 beyond[3] = {9000, 0, 0xFFFFFFFFu};
    FrMsgBroadcast(GM_SK_CAPTURE_UNLOCKED, FrParam(beyond), 0);
    EXPECT_TRUE(FrFrameIsValid(d));
}

TEST_F(SkCaptureDialog, LaysOutButtonsBelowTextsAndList) {
    const FrHandle d = Dialog({7, 8}, {11, 12});
    const FrRect take = Geometry(FrFrameGetChild(d, GM_SK_CAPTURE_TAKE));
    const FrRect decline = Geometry(FrFrameGetChild(d, GM_SK_CAPTURE_DECLINE));
    const FrRect list = Geometry(List(d));
    const FrRect text = Geometry(FrFrameGetChild(d, GM_SK_CAPTURE_TEXT));
    const FrRect names = Geometry(FrFrameGetChild(d, GM_SK_CAPTURE_NAMES));
    // The dialog is 500 by 600. Decline sits in the lower right corner with take directly to its
    // left, each at least 120 wide to leave room for a short label.
    EXPECT_FLOAT_EQ(decline.right, 500);
    EXPECT_FLOAT_EQ(take.right, decline.left);
    EXPECT_GE(decline.right - decline.left, 120);
    EXPECT_GE(take.right - take.left, 120);
    EXPECT_FLOAT_EQ(decline.bottom, 0);
    EXPECT_FLOAT_EQ(text.top, 600);
    EXPECT_FLOAT_EQ(text.left, 0);
    // The names are indented by 20 against the text.
    EXPECT_FLOAT_EQ(names.left, 20);
    // The list rests on the higher of the two buttons, so it overlaps neither, and spans the full
    // width.
    EXPECT_FLOAT_EQ(list.bottom, std::max(take.top, decline.top));
    EXPECT_FLOAT_EQ(list.right - list.left, 500);
    // The list ends at or below the lower edge of the names.
    EXPECT_LE(list.top, names.bottom);
}

}  // namespace
}  // namespace GmSkCaptureDialogTest
