// The faction donation page over faked clients: the explanation by its
// first matching reason, the name box and donate button by points, the
// exact own name (suffix stripped, letter case kept), the donation with its
// pending state and answers, the events that refresh it, and offers for a
// faction without a row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Char/ChCliProgress.h"
#include "Client/Guild/GuCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAdjustFaction.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/StoreVendorTemplates/Vendor/VnGuildKit.h"

namespace vnguildadjustfactiontest {

namespace {

using vnguild::g_world;

// The common header followed by the faction the vendor takes donations for. The page must cope
// with any value here, as the test for unknown factions shows.
struct Offer {
    VnServiceOffer h;
    u32 faction, spare[2];
};

class VnGuildFactionTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        vnguild::Install();
        parent = Parent();
    }
    void TearDown() override {
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
        // Hands out texts still on their way after the page is gone but before the fakes are
        // removed, so no request for the own name is left over for the next test.
        Deliver();
        vnguild::Remove();
        CtlTest::TearDown();
    }
    // A member of guild 2 in an alliance of faction 0 with the points.
    void Member(u32 points, u32 faction = 0) {
        // The allegiance of 4 fits faction 0. The points go to the counter named by the faction's
        // row, so the faction must be one that has a row: the pointer is used unchecked.
        g_world.guild = 2;
        g_world.allegiance = 4;
        g_world.allianceFaction = faction;
        g_world.alliancePoints = 12345;
        g_world.counters[VnFactionRowOf(faction)->ownCounter] = points;
    }
    FrHandle Page(u32 faction = 0) {
        const Offer offer{{VN_SERVICE_GUILD_FACTION, 40, 0, 1}, faction, {0, 0}};
        w = Control(parent, VnGuildAdjustFactionProc, 0, reinterpret_cast<FrParam>(&offer), "page", {0, 0, 600, 500});
        TakeNotes();
        return w;
    }
    // The decoded own name, as the text system hands it over.
    void Named(const char16_t* name) {
        // Goes directly to the page instead of through the text queue, so a test can choose the
        // name and the moment it arrives. The 1 is the text's id in the message.
        const FrTextReady r{1, name};
        FrMsgSendTop(FrHandleToRecord(w), FR_MSG_TEXT_READY, reinterpret_cast<FrParam>(&r), 0);
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    FrHandle Edit() const { return FrFrameGetChild(Child(VN_FACTION_NAME_BOX), VN_NAMEBOX_EDIT); }
    // Sets the text and then sends the change note itself, since the page compares names when it
    // is notified.
    void Type(const char16_t* text) {
        CtlEditSetText(Edit(), text);
        FrFrameNotifyParent(Edit(), CTL_EDIT_CHANGED, 0, 0);
    }
    // One message answers two questions: the id of the explanation comes back through the pointer,
    // the state bits as the return value.
    TextId Text() const {
        TextId t = 0;
        FrFrameSend(w, VN_FACTION_GET_STATE, 0, reinterpret_cast<FrParam>(&t));
        return t;
    }
    // Bit 0 says that the typed name matches, bit 1 that a donation is waiting for its answer.
    u32 Flags() const { return FrFrameSend(w, VN_FACTION_GET_STATE, 0, 0); }
    bool BoxShown() const { return Child(VN_FACTION_NAME_BOX) && FrFrameIsShown(Child(VN_FACTION_NAME_BOX)); }
    // A missing, hidden or disabled button all count as not offered, so this also works for pages
    // built without one.
    bool DonateOffered() const {
        const FrHandle b = Child(VN_FACTION_DONATE);
        return b && FrFrameIsShown(b) && FrFrameIsEnabled(b);
    }
    void Answer(u32 event, u32 kind, u32 code = 0) {
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }

    FrHandle parent = 0, w = 0;
};

TEST_F(VnGuildFactionTest, TheExplanationTakesTheFirstReasonThatApplies) {
    const VnFactionRow* r0 = VnFactionRowOf(0);
    const VnFactionRow* r1 = VnFactionRowOf(1);
    // The order shows where two reasons hold at once: with a foreign allegiance and no guild,
    // textB wins over textF. Allegiance 4 changes text at 5000 points, allegiance 0 at 2500. The
    // box appears only with textA, while the title also stays for the texts about too few points.
    const struct {
        const char* what;
        u32 faction, guild, allegiance, allianceFaction, points;
        TextId text;
        bool box, title;
    } kCases[] = {
        {"4999 points", 0, 2, 4, 0, 4999, r0->textE, false, true},
        {"5000 points", 0, 2, 4, 0, 5000, r0->textA, true, true},
        {"2499 points", 0, 2, 0, 0, 2499, r0->textC, false, true},
        {"2500 points", 0, 2, 0, 0, 2500, r0->textE, false, true},
        {"other allegiance, no guild", 0, 0, 1, 0, 9000, r0->textB, false, false},
        {"no guild", 0, 0, 4, 0, 9000, r0->textF, false, false},
        {"alliance of the other faction", 0, 2, 4, 1, 9000, r0->textD, false, false},
        {"faction 1, ready", 1, 2, 1, 1, 6000, r1->textA, true, true},
        {"faction 1, other allegiance", 1, 2, 0, 1, 6000, r1->textB, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Starts each case from an empty world, so counters and guild values of the case before
        // cannot decide this one.
        g_world = {};
        g_world.guild = c.guild;
        g_world.allegiance = c.allegiance;
        g_world.allianceFaction = c.allianceFaction;
        g_world.counters[VnFactionRowOf(c.faction)->ownCounter] = c.points;
        Page(c.faction);
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(BoxShown(), c.box);
        EXPECT_EQ(FrFrameIsShown(Child(VN_FACTION_TITLE)) != 0, c.title);
        // Even the cases that are ready to donate keep the button closed, because the name box is
        // still empty.
        EXPECT_FALSE(DonateOffered()) << "nothing typed";
        FrFrameDestroy(w);
        Deliver();
    }
}

TEST_F(VnGuildFactionTest, OnlyTheExactOwnNameWithoutItsSuffixDonates) {
    Member(5000);
    Page();
    // The bracketed suffix is part of the decoded name but not of what has to be typed; the
    // comparison uses "Mira Lampwright".
    Named(u"Mira Lampwright [LAMP]");
    // A capital inside a word is typed as it is.
    Type(u"Mira LampWright");
    EXPECT_FALSE(Flags() & 1);
    // The wrong entries differ by case, by one letter too few or by one too many. The right name
    // comes twice, each time after a wrong one, so the match has to be worked out anew at every
    // change and not remembered.
    const struct {
        const char16_t* typed;
        bool matches;
    } kCases[] = {
        {u"mira lampwright", false},
        {u"Mira Lampwrigh", false},
        {u"Mira Lampwright", true},
        {u"MIRA LAMPWRIGHT", false},
        {u"Mira Lampwright2", false},
        {u"Mira Lampwright", true},
        {u"", false},
    };
    for (const auto& c : kCases) {
        Type(c.typed);
        SCOPED_TRACE(vnguild::Narrow(c.typed));
        EXPECT_EQ((Flags() & 1) != 0, c.matches);
        EXPECT_EQ(DonateOffered(), c.matches);
        // The edit's user data follows the match as 1 or 0.
        EXPECT_EQ(FrFrameGetUserData(Edit()), c.matches ? 1u : 0u);
    }
    // A capital inside a word can be typed.
    Named(u"Ann McLamp");
    EXPECT_FALSE(Flags() & 1);
    Type(u"Ann McLamp");
    EXPECT_TRUE(DonateOffered());
}

TEST_F(VnGuildFactionTest, WithoutTheOwnNameNothingMatches) {
    Member(5000);
    // The box depends on points and guild only, so it appears without a known name. The empty
    // entry matters most below: no name and nothing typed are both empty and still must not count
    // as a match.
    g_world.hasOwnName = false;
    Page();
    EXPECT_TRUE(BoxShown());
    for (const char16_t* typed : {u"", u"ab", u"Mira"}) {
        Type(typed);
        EXPECT_FALSE(DonateOffered());
    }
    // The name that arrives later is what counts; the request went out.
    FrFrameDestroy(w);
    g_world.hasOwnName = true;
    Page();
    // Hands over the name the page asked for when it was created. Before this the page has nothing
    // to compare with.
    Deliver();
    Type(u"ab");
    EXPECT_TRUE(DonateOffered()) << "the control kit's text 11 decodes as \"ab\"";
}

TEST_F(VnGuildFactionTest, EnterDonatesOnceAndTheAnswersKeepThePageOpen) {
    Member(5000);
    Page();
    Named(u"Mira");
    Type(u"Mira");
    FrFrameNotifyParent(Edit(), CTL_EDIT_ENTER, 0, 0);
    // The last two numbers are the faction, 0, and the amount, 5000. Enter has sent the same
    // request the button would.
    ASSERT_EQ(g_world.sent, std::vector<std::string>{"57 0 0 5000"});
    EXPECT_EQ(Flags() & 2, 2u);
    EXPECT_FALSE(DonateOffered());
    EXPECT_FALSE(FrFrameIsEnabled(Child(VN_FACTION_NAME_BOX)));
    FrFrameNotifyParent(Edit(), CTL_EDIT_ENTER, 0, 0);
    // The click is sent straight to the disabled button, so the pending state has to stop the
    // second donation, not just the look of the controls.
    FrFrameSend(Child(VN_FACTION_DONATE), CTL_BTN_MSG_CLICK, 0, 0);  // a click queued behind it
    EXPECT_EQ(g_world.sent.size(), 1u);
    // Another kind's answer is not this page's; success keeps it open.
    Answer(VN_EVENT_DONE, VN_SERVICE_GUILD_TABARD);
    EXPECT_EQ(Flags() & 2, 2u);
    Answer(VN_EVENT_DONE, VN_SERVICE_GUILD_FACTION);
    EXPECT_EQ(Flags() & 2, 0u);
    EXPECT_TRUE(TakeNotes().empty());
    // The typed name survives the answer and the fake still reports 5000 points, so the button
    // opens again at once.
    EXPECT_TRUE(DonateOffered());
    // The points event lowers the count: the controls follow.
    g_world.counters[1] = 4800;
    FrMsgBroadcast(PROGRESS_EVENT_COUNTER, 1, 0);
    EXPECT_EQ(Text(), VnFactionRowOf(0)->textE);
    EXPECT_FALSE(BoxShown());
    EXPECT_FALSE(DonateOffered());
    // The other side's counter refreshes too; an unrelated one does not.
    g_world.counters[1] = 7000;
    // The new 7000 is already in the world but the event names counter 5, so the page keeps its
    // old text. The event for counter 3 then makes it read its own counter again and see the
    // points.
    FrMsgBroadcast(PROGRESS_EVENT_COUNTER, 5, 0);
    EXPECT_EQ(Text(), VnFactionRowOf(0)->textE);
    FrMsgBroadcast(PROGRESS_EVENT_COUNTER, 3, 0);
    EXPECT_EQ(Text(), VnFactionRowOf(0)->textA);
    // A failure shows its box and frees the button again.
    FrFrameSend(Child(VN_FACTION_DONATE), CTL_BTN_MSG_CLICK, 0, 0);
    Answer(VN_EVENT_FAILED, VN_SERVICE_GUILD_FACTION, 3);
    const FrHandle box = Child(VN_FACTION_ERROR);
    ASSERT_TRUE(box);
    EXPECT_TRUE(DonateOffered());
    FrFrameSend(Child(VN_FACTION_DONATE), CTL_BTN_MSG_CLICK, 0, 0);
    Answer(VN_EVENT_FAILED, VN_SERVICE_GUILD_FACTION, 3);
    EXPECT_FALSE(FrFrameIsValid(box));
    EXPECT_TRUE(Child(VN_FACTION_ERROR));
    EXPECT_EQ(g_world.sent.size(), 3u);
}

TEST_F(VnGuildFactionTest, GuildEventsRefreshEverything) {
    Member(6000);
    Page();
    EXPECT_TRUE(BoxShown());
    // The events carry no values: the page has to ask the client for the guild each time. Each
    // event is tried in both directions, losing the guild and getting it back.
    for (const u32 e : {u32(GUCLI_EVENT_LEFT), u32(GUCLI_EVENT_VALUES_ST), u32(GUCLI_EVENT_JOINED)}) {
        SCOPED_TRACE(e);
        g_world.guild = 0;
        FrMsgBroadcast(e, 0, 0);
        EXPECT_EQ(Text(), VnFactionRowOf(0)->textF);
        EXPECT_FALSE(BoxShown());
        g_world.guild = 2;
        FrMsgBroadcast(e, 0, 0);
        EXPECT_TRUE(BoxShown());
    }
}

TEST_F(VnGuildFactionTest, AnOfferForAnUnknownFactionShowsOnlyLeave) {
    // 2 is the first value past the two rows and 0xFFFFFFFF the largest possible. The member has
    // 9000 points, so only the faction can be what keeps the controls away.
    for (const u32 faction : {2u, 0xFFFFFFFFu}) {
        Member(9000);
        Page(faction);
        EXPECT_TRUE(Child(VN_FACTION_LEAVE));
        EXPECT_TRUE(Child(VN_FACTION_TEXT));
        EXPECT_EQ(Text(), 3u);
        for (const u32 id : {u32(VN_FACTION_TITLE), u32(VN_FACTION_DONATE), u32(VN_FACTION_NAME_BOX)})
            EXPECT_FALSE(Child(id)) << id;
        // Events reach nothing.
        FrMsgBroadcast(PROGRESS_EVENT_COUNTER, 1, 0);
        FrMsgBroadcast(GUCLI_EVENT_JOINED, 0, 0);
        // Leave has to work without a faction row as well; it is the only way out of this page.
        FrFrameSend(Child(VN_FACTION_LEAVE), CTL_BTN_MSG_CLICK, 0, 0);
        EXPECT_EQ(TakeNotes(), std::vector<std::string>{"page6"});
        FrFrameDestroy(w);
    }
}

TEST_F(VnGuildFactionTest, TheLayoutStacksTextTitleAndBoxFromTheTop) {
    Member(5000);
    Page();
    Named(u"Mira");
    Paint();
    // These rectangles are not made relative to the page; below they are only compared with each
    // other or subtracted, so a common offset drops out.
    const auto rect = [&](u32 id) { return FrHandleToRecord(Child(id))->rect.frame; };
    const FrRect text = rect(VN_FACTION_TEXT), title = rect(VN_FACTION_TITLE), box = rect(VN_FACTION_NAME_BOX),
                 leave = rect(VN_FACTION_LEAVE), donate = rect(VN_FACTION_DONATE);
    EXPECT_GT(text.bottom, title.top);
    EXPECT_GT(title.bottom, box.top);
    EXPECT_FLOAT_EQ(leave.right - leave.left, float(VN_FACTION_BUTTON_WIDTH));
    EXPECT_FLOAT_EQ(donate.right, leave.left);
    EXPECT_GE(box.bottom, leave.top);
}

}  // namespace

}  // namespace vnguildadjustfactiontest
