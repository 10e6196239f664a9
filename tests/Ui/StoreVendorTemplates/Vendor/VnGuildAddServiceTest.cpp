// The guild hall services page over faked clients: the offered mask with
// bits the tables cannot price, the owned marks, the buy button and its
// tooltip by ownership and gold, the purchase with its chat line and
// failure box, the double click, and the detail's room in the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstWorld.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAddService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/StoreVendorTemplates/Vendor/VnGuildKit.h"

namespace vnguildaddservicetest {

namespace {

using vnguild::g_world;

// The offer as the page receives it: the common header, then the mask of services the hall sells
// and the mask it already has, with service n at bit n. Page builds it on its own stack, so the
// pointer given to the page is good only until Page returns.
struct Offer {
    VnServiceOffer h;
    u32 offered, owned, spare;
};

// Copies coded text into a vector so that it can be compared and searched by value. A null pointer
// gives an empty vector, which is how a missing tooltip shows up in the tests.
std::vector<TextWord> Words(const TextWord* t) { return t ? std::vector<TextWord>(t, t + TextCodedLen(t)) : std::vector<TextWord>{}; }
// An empty needle is refused on purpose: std::search finds an empty range at the start of any hay,
// so a name that failed to encode would otherwise count as found.
bool Contains(const std::vector<TextWord>& hay, const std::vector<TextWord>& needle) {
    return !needle.empty() && std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

class VnGuildAddServiceTest : public ctltest::CtlTest {
protected:
    // The fakes go in after the base fixture is up and before the first frame is created, so a
    // page has them from its first message on.
    void SetUp() override {
        CtlTest::SetUp();
        vnguild::Install();
        parent = Parent();
    }
    // The page goes first, while the fakes it may call are still installed. Several tests destroy
    // their page themselves and leave the old handle in w, hence the validity check.
    void TearDown() override {
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
        vnguild::Remove();
        CtlTest::TearDown();
    }
    // Creates the page and throws away the notes made while it was built, so a later TakeNotes
    // reports only what the test caused. w keeps just the latest page: a test that opens several
    // must destroy each one before the next call.
    FrHandle Page(u32 offered, u32 owned = 0, FrRect r = {0, 0, 600, 500}) {
        const Offer offer{{VN_SERVICE_GUILD_SERVICE, 40, 0, 1}, offered, owned, 0};
        w = Control(parent, VnGuildAddServiceProc, 0, reinterpret_cast<FrParam>(&offer), "page", r);
        TakeNotes();
        return w;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    // The child with the list's id is a scrolling view; the entries belong to its content, so
    // every list call has to go through here.
    FrHandle List() const { return CtlViewGetContent(Child(VN_GSERVICE_LIST)); }
    // Asks for all 32 possible ids, one per mask bit. The result is ascending by construction: it
    // tells which services are listed, not where they stand.
    std::vector<u32> Listed() const {
        std::vector<u32> out;
        for (u32 s = 0; s < 32; ++s)
            if (CtlFrameListGetItem(List(), s))
                out.push_back(s);
        return out;
    }
    void Select(u32 service) { CtlFrameListSelect(List(), service); }
    u32 Selected() const {
        u32 id = VN_GSERVICE_NONE;
        return CtlFrameListGetSelection(List(), &id) ? id : VN_GSERVICE_NONE;
    }
    // Both conditions are needed, since a refused purchase leaves the button visible but disabled
    // so that its tooltip can still be reached.
    bool BuyOffered() const { return FrFrameIsShown(Child(VN_GSERVICE_BUY)) && FrFrameIsEnabled(Child(VN_GSERVICE_BUY)); }
    // The page writes the text's address through the last parameter. When there is nothing to
    // explain, t stays null and the result is empty.
    std::vector<TextWord> Tip() const {
        const TextWord* t = nullptr;
        FrFrameSend(w, VN_GSERVICE_GET_TIP, 0, reinterpret_cast<FrParam>(&t));
        return Words(t);
    }
    // The return value is the service waiting for its answer, or VN_GSERVICE_NONE. The page's
    // current owned mask comes back through the pointer when one is given.
    u32 Pending(u32* owned = nullptr) const {
        return FrFrameSend(w, VN_GSERVICE_GET_STATE, 0, reinterpret_cast<FrParam>(owned));
    }
    // A child that was never created counts as not shown, so a false result covers both absent and
    // hidden.
    static bool Shown(FrHandle entry, u32 id) {
        const FrHandle c = FrFrameGetChild(entry, id);
        return c && FrFrameIsShown(c);
    }
    void Buy() { FrFrameSend(Child(VN_GSERVICE_BUY), CTL_BTN_MSG_CLICK, 0, 0); }
    // Broadcasts a vendor answer as a pair of kind and code. The kind decides whether the page
    // takes it as its own; the code matters for failures.
    void Answer(u32 event, u32 kind, u32 code = 0) {
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }
    static std::vector<TextWord> NameOf(u32 service) { return Words(TextEncodeId(VnGuildServiceRowOf(service).name)); }

    FrHandle parent = 0, w = 0;
};

TEST_F(VnGuildAddServiceTest, TheOfferedMaskListsThePricedServicesLowestFirst) {
    // Bits 0 to 14 have a price. So 0x80000002 (bits 31 and 1) lists only 1, 0x8000 (bit 15) is
    // the first mask past the table and lists nothing, and 0x4001 lists both ends, 0 and 14.
    const struct {
        u32 offered;
        std::vector<u32> listed;
    } kCases[] = {
        {0x80000002u, {1}},  // bit 31 has no price: left out
        {0x00000006u, {1, 2}},
        {0x00008000u, {}},
        {0xFFFF8000u, {}},
        {0x00004001u, {0, 14}},
        {0x00007FFEu, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.offered);
        // More gold than any service here needs, so that only an empty list can withhold the buy
        // button.
        g_world.gold = 1000000;
        Page(c.offered);
        EXPECT_EQ(Listed(), c.listed);
        // The first is selected and the detail follows it.
        const u32 first = c.listed.empty() ? VN_GSERVICE_NONE : c.listed[0];
        EXPECT_EQ(Selected(), first);
        // The detail's name child carries the displayed service's id as user data, which lets the
        // test check the detail without comparing text.
        EXPECT_EQ(FrFrameGetUserData(FrFrameGetChild(Child(VN_GSERVICE_DETAIL), VN_GENTRY_NAME)), first);
        EXPECT_EQ(BuyOffered(), !c.listed.empty());
        FrFrameDestroy(w);
    }
}

TEST_F(VnGuildAddServiceTest, TheRowsNameEachServiceAndItsIcon) {
    // The table's texts and icons; 0 and anything beyond 14 has none.
    EXPECT_EQ(VnGuildServiceRowOf(1).name, 986u);
    EXPECT_EQ(VnGuildServiceRowOf(11).description, 1007u);
    EXPECT_EQ(VnGuildServiceRowOf(12).icon, 13u);
    EXPECT_EQ(VnGuildServiceRowOf(13).icon, 11u);
    EXPECT_EQ(VnGuildServiceRowOf(14).name, 79116u);
    // Lookups outside the named services fall back to one shared name and no icon instead of
    // failing, so any bit number may be asked for.
    for (const u32 s : {0u, 15u, 31u}) {
        EXPECT_EQ(VnGuildServiceRowOf(s).name, 100267u) << s;
        EXPECT_EQ(VnGuildServiceRowOf(s).icon, VN_GSERVICE_NO_ICON) << s;
    }
    g_world.gold = 1000000;
    // 0x4003 is bits 0, 1 and 14: one service without an icon and the first and last that have
    // one.
    Page(0x4003);
    for (const u32 s : {0u, 1u, 14u}) {
        SCOPED_TRACE(s);
        const FrHandle entry = CtlFrameListGetItem(List(), s);
        EXPECT_EQ(Shown(entry, VN_GENTRY_ICON), s != 0) << "no icon for service 0";
        EXPECT_EQ(CtlImageListGetIndex(FrFrameGetChild(entry, VN_GENTRY_ICON)),
                  s ? i32(VnGuildServiceRowOf(s).icon) : -1);
        EXPECT_TRUE(Shown(entry, VN_GENTRY_SELECTION) || FrFrameGetChild(entry, VN_GENTRY_SELECTION));
        // This checks existence, not visibility: a list entry is built without a description, and
        // the detail below is built without a selection mark.
        EXPECT_FALSE(FrFrameGetChild(entry, VN_GENTRY_DESCRIPTION)) << "list mode";
    }
    EXPECT_TRUE(FrFrameGetChild(Child(VN_GSERVICE_DETAIL), VN_GENTRY_DESCRIPTION));
    EXPECT_FALSE(FrFrameGetChild(Child(VN_GSERVICE_DETAIL), VN_GENTRY_SELECTION));
}

TEST_F(VnGuildAddServiceTest, TheBuyButtonAndItsTooltipFollowOwnershipAndGold) {
    // The cases sit on both sides of the price. Gold of price - 1 is refused with 1 missing, gold
    // equal to the price is enough, and ownership wins over gold: ten times the price still gives
    // the owned text.
    const u32 price = ConstGuildServicePrice(2);
    const struct {
        const char* what;
        u32 owned, gold;
        bool offered;
        TextId tip;  // 0: none
        u32 missing;
    } kCases[] = {
        {"owned", 1u << 2, price * 10, false, 984, 0},
        {"gold one below", 0, price - 1, false, 983, 1},
        {"no gold", 0, 0, false, 983, price},
        {"gold at the price", 0, price, true, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        g_world.gold = c.gold;
        Page(0x6, c.owned);
        Select(2);
        EXPECT_EQ(BuyOffered(), c.offered);
        EXPECT_TRUE(FrFrameIsShown(Child(VN_GSERVICE_BUY))) << "kept in place for its tooltip";
        const std::vector<TextWord> tip = Tip();
        EXPECT_EQ(FrFrameHasTip(Child(VN_GSERVICE_BUY)) != 0, c.tip != 0);
        if (c.tip) {
            ASSERT_FALSE(tip.empty());
            // Only the leading word is compared, because the service's name, and for text 983 the
            // missing amount, follow inside the same coded text. Those are searched for
            // separately.
            EXPECT_EQ(tip[0], TextEncodeId(c.tip)[0]);
            EXPECT_TRUE(Contains(tip, NameOf(2)));
        }
        if (c.missing) {
            EXPECT_TRUE(Contains(tip, Words(ItCliFormatMoney(c.missing, true))));
        }
        // The owned mark stands instead of the price, in the list and the
        // detail.
        const bool owned = c.owned != 0;
        for (const FrHandle entry : {CtlFrameListGetItem(List(), 2), Child(VN_GSERVICE_DETAIL)}) {
            EXPECT_EQ(Shown(entry, VN_GENTRY_OWNED), owned);
            EXPECT_EQ(Shown(entry, VN_GENTRY_GOLD), !owned);
        }
        // Service 1 is neither owned nor too dear: the gold event follows.
        Select(1);
        g_world.gold = ConstGuildServicePrice(1);
        // The event carries no amount, so the page has to read the gold again through its client.
        // One coin less then closes the button without a new selection.
        FrMsgBroadcast(ITCLI_EVENT_GOLD, 0, 0);
        EXPECT_TRUE(BuyOffered());
        EXPECT_TRUE(Tip().empty());
        g_world.gold = ConstGuildServicePrice(1) - 1;
        FrMsgBroadcast(ITCLI_EVENT_GOLD, 0, 0);
        EXPECT_FALSE(BuyOffered());
        FrFrameDestroy(w);
    }
}

TEST_F(VnGuildAddServiceTest, ABoughtServiceIsMarkedAnnouncedAndNotSoldAgain) {
    g_world.gold = 1000000;
    Page(0x6);
    Select(2);
    Buy();
    // The fake logs each request as text; the last two numbers are the service and the price the
    // page sent with it.
    ASSERT_EQ(g_world.sent, std::vector<std::string>{"56 2 " + std::to_string(ConstGuildServicePrice(2))});
    EXPECT_EQ(Pending(), 2u);
    EXPECT_FALSE(BuyOffered());
    // While a purchase waits the button is disabled without a reason, so there is no tooltip
    // either.
    EXPECT_TRUE(Tip().empty());
    // Others' answers and a gold event leave it waiting.
    Answer(VN_EVENT_DONE, VN_SERVICE_GUILD_REGISTER);
    FrMsgBroadcast(ITCLI_EVENT_GOLD, 0, 0);
    EXPECT_EQ(Pending(), 2u);
    EXPECT_FALSE(BuyOffered());
    Answer(VN_EVENT_DONE, VN_SERVICE_GUILD_SERVICE);
    u32 owned = 0;
    EXPECT_EQ(Pending(&owned), VN_GSERVICE_NONE);
    // The offer came with an owned mask of 0 and is not sent again: the page sets bit 2 itself
    // when the answer arrives, which is what blocks a second sale.
    EXPECT_EQ(owned, 1u << 2);
    ASSERT_EQ(g_world.posted.size(), 1u);
    EXPECT_EQ(g_world.channels[0], 10u);
    EXPECT_EQ(g_world.posted[0][0], TextEncodeId(VN_GSERVICE_BOUGHT_TEXT)[0]);
    EXPECT_TRUE(Contains(g_world.posted[0], NameOf(2)));
    EXPECT_TRUE(Shown(CtlFrameListGetItem(List(), 2), VN_GENTRY_OWNED));
    EXPECT_TRUE(Shown(Child(VN_GSERVICE_DETAIL), VN_GENTRY_OWNED));
    EXPECT_FALSE(BuyOffered());
    EXPECT_EQ(Tip()[0], TextEncodeId(984)[0]);
    // A second answer is nobody's; the page stays open.
    Answer(VN_EVENT_DONE, VN_SERVICE_GUILD_SERVICE);
    EXPECT_EQ(g_world.posted.size(), 1u);
    EXPECT_TRUE(TakeNotes().empty());
    // Buying the other one while the detail shows it.
    Select(1);
    EXPECT_TRUE(BuyOffered());
}

TEST_F(VnGuildAddServiceTest, AFailureShowsItsBoxAndFreesTheButton) {
    g_world.gold = 1000000;
    Page(0x2);
    Answer(VN_EVENT_FAILED, VN_SERVICE_GUILD_SERVICE, 3);
    EXPECT_FALSE(Child(VN_GSERVICE_ERROR)) << "nothing pending";
    FrHandle first = 0;
    // The second round checks that a new failure replaces the earlier box, whose handle must
    // become invalid, instead of stacking another one on top.
    for (int round = 0; round < 2; ++round) {
        Buy();
        Answer(VN_EVENT_FAILED, VN_SERVICE_GUILD_SERVICE, 3);
        EXPECT_EQ(Pending(), VN_GSERVICE_NONE);
        EXPECT_TRUE(BuyOffered());
        ASSERT_TRUE(Child(VN_GSERVICE_ERROR));
        if (first) {
            EXPECT_FALSE(FrFrameIsValid(first)) << "replaced";
        }
        first = Child(VN_GSERVICE_ERROR);
    }
    EXPECT_EQ(g_world.sent.size(), 2u);
    EXPECT_TRUE(g_world.posted.empty());
}

TEST_F(VnGuildAddServiceTest, ADoubleClickBuysOnlyWhatTheButtonOffers) {
    g_world.gold = 1000000;
    Page(0x6, 1u << 1);
    // Sends two presses straight to the entry's frame, the second with its repeat field set to 1.
    // Selection has to happen on the first press, since the purchase acts on the selected service.
    const auto doubleClick = [&](u32 service) {
        const FrHandle entry = CtlFrameListGetItem(List(), service);
        // The first press selects, the second is the double click.
        for (const u32 twice : {0u, 1u}) {
            FrMouseMsg m{0, twice, 1, 1, 1, 1, 0};
            FrMsgSendTop(FrHandleToRecord(entry), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&m), 0);
        }
    };
    doubleClick(1);  // owned
    EXPECT_TRUE(g_world.sent.empty());
    doubleClick(2);
    EXPECT_EQ(Selected(), 2u);
    EXPECT_EQ(g_world.sent.size(), 1u);
    doubleClick(2);  // pending
    EXPECT_EQ(g_world.sent.size(), 1u);
    // Leave closes the window.
    FrFrameSend(Child(VN_GSERVICE_LEAVE), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"page6"});
}

TEST_F(VnGuildAddServiceTest, TheDetailTakesAtMostHalfOfTheRoom) {
    g_world.gold = 1000000;
    for (const float height : {500.0f, 120.0f}) {
        SCOPED_TRACE(height);
        Page(0x6, 0, {0, 0, 600, height});
        Paint();
        const FrHandle detail = Child(VN_GSERVICE_DETAIL);
        // Gives a child's rectangle relative to the page. Heights grow upwards, so top is the
        // larger value and the title's top equals the page height.
        const auto rect = [&](FrHandle f) {
            const FrRect r = FrHandleToRecord(f)->rect.frame, p = FrHandleToRecord(w)->rect.frame;
            return FrRect{r.left - p.left, r.bottom - p.bottom, r.right - p.left, r.top - p.bottom};
        };
        const FrRect title = rect(Child(VN_GSERVICE_TITLE)), list = rect(Child(VN_GSERVICE_LIST)),
                     buy = rect(Child(VN_GSERVICE_BUY)), leave = rect(Child(VN_GSERVICE_LEAVE));
        EXPECT_FLOAT_EQ(title.top, height);
        EXPECT_FLOAT_EQ(leave.right, 600);
        EXPECT_FLOAT_EQ(leave.right - leave.left, float(VN_GSERVICE_BUTTON_WIDTH));
        EXPECT_FLOAT_EQ(buy.right, leave.left);
        EXPECT_FLOAT_EQ(list.top, title.bottom);
        FrSize d{0, 0};
        FrFrameMeasure(&d, detail, FrSize{600, 0});
        const float room = title.bottom - buy.top;
        // The detail is shown only if its measured height fits into half of the space between
        // title and buttons. With a room of 80, a detail of 40 is shown and one of 41 is hidden.
        EXPECT_EQ(FrFrameIsShown(detail) != 0, d.height <= room / 2);
        if (FrFrameIsShown(detail)) {
            EXPECT_GE(rect(detail).bottom, buy.top);
            EXPECT_GE(list.bottom, rect(detail).top);
        }
        FrFrameDestroy(w);
    }
}

}  // namespace

}  // namespace vnguildaddservicetest
