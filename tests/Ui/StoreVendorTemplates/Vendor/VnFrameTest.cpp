// The service window's frame over recording pages in place of the service
// pages: pages by offer, tab changes, closing, offers without a window, and
// the failure texts and helpers every service window shares.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Controls/CtlPage.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vnframetest {

namespace {

// A page that keeps its offer, whatever its kind, and counts the tab
// changes (class message 64).
constexpr u32 kRecGet = 0x7F000301;  // lparam: RecInfo*
struct RecInfo {
    VnServiceOffer offer;
    u32 tabChanges;
};

class RecPage : public UiCtlBase {
public:
    // The argument points to a slot holding the creation parameter, and either may be null; the
    // offer then stays zeroed. Only the common header is copied, so a longer offer is cut to the
    // part all kinds share.
    void OnAttach(FrParam w) override {
        const FrParam param = w ? *reinterpret_cast<const FrParam*>(w) : 0;
        if (param)
            std::memcpy(&m_info.offer, reinterpret_cast<const void*>(param), sizeof m_info.offer);
    }
    void OnTabChanged(FrParam) { ++m_info.tabChanges; }
    // Answers 1 even without a buffer; Info takes that 1 as the sign that a recording page
    // replied.
    u32 OnGet(FrParam out) {
        if (auto* info = reinterpret_cast<RecInfo*>(out))
            *info = m_info;
        return 1;
    }
    // The tab change is merely observed, while the query gives its result back to the sender.
    // UI_CTL_LPARAM hands OnGet the lparam, where Info puts the buffer's address.
    static constexpr UiCtlMsgEntry<RecPage> kMessages[] = {
        UiCtlObserve(64, &RecPage::OnTabChanged),
        UiCtlAnswer(kRecGet, &RecPage::OnGet, UI_CTL_LPARAM),
    };

private:
    RecInfo m_info{};
};

u32 RecPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<RecPage>(msg, wparam, lparam);
}

// The page override is shared by all windows, so it is set before a test makes any and taken back
// before the kit goes down; otherwise later tests would get recording pages too.
class VnFrameTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        ctltest::CtlTest::SetUp();
        VnServiceSetPageOverride(RecPageProc);
    }
    void TearDown() override {
        VnServiceSetPageOverride(nullptr);
        ctltest::CtlTest::TearDown();
    }
    FrHandle Window() {
        const FrHandle w = FrFrameCreate(Parent(), 0x20, 71, VnFrameProc, 0, nullptr);
        names[w] = "window";
        return w;
    }
    static u32 Count(FrHandle w) { return FrFrameSend(w, VN_FRAME_GET_COUNT, 0, 0); }
    static FrHandle Page(FrHandle w, i32 id) { return CtlPageGetPage(FrFrameGetChild(w, VN_FRAME_PAGES), id); }
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value. If nobody
    // answers, the caller gets zeros.
    static RecInfo Info(FrHandle page) {
        RecInfo info{};
        EXPECT_EQ(FrFrameSend(page, kRecGet, 0, reinterpret_cast<FrParam>(&info)), 1u);
        return info;
    }
};

TEST_F(VnFrameTest, OffersBecomeTabsWithTheirOwnPages) {
    const FrHandle w = Window();
    const VnServiceOffer offers[3] = {{VN_SERVICE_ACCOUNT_NAME, 40, 0, 1}, {VN_SERVICE_GUILD_FACTION, 40, 0, 0}, {VN_SERVICE_GUILD_TABARD, 40, 7, 0}};
    for (const VnServiceOffer& o : offers)
        VnFrameAddService(w, &o);
    ASSERT_EQ(Count(w), 3u);
    // Pages keep the order in which the offers were added, so one index serves both the page and
    // its offer.
    for (i32 id = 0; id < 3; ++id) {
        const FrHandle page = Page(w, id);
        ASSERT_TRUE(page) << id;
        const RecInfo info = Info(page);
        EXPECT_EQ(info.offer.kind, offers[id].kind);
        EXPECT_EQ(info.offer.value, offers[id].value);
        // Adding pages must not itself count as a tab change.
        EXPECT_EQ(info.tabChanges, 0u);
    }
    // A tab change reaches every page.
    FrFrameNotifyParent(FrFrameGetChild(w, VN_FRAME_PAGES), CTL_PAGE_SELECTED, 2, 0);
    for (i32 id = 0; id < 3; ++id)
        EXPECT_EQ(Info(Page(w, id)).tabChanges, 1u) << id;
    // A page's secondary choice leaves the window; its exit closes it.
    FrFrameNotifyParent(Page(w, 1), 7, 0, 0);
    EXPECT_TRUE(FrFrameIsValid(w));
    VnServiceExit(Page(w, 1));
    EXPECT_FALSE(FrFrameIsValid(w));
}

TEST_F(VnFrameTest, KindsWithoutAWindowAddNoPage) {
    // The table has 17 kinds, 0 to 16, so 17 is the first past its end and 200 lies far beyond. A
    // kind has to be checked before it is used as an index.
    for (const u32 kind : {u32(VN_SERVICE_NONE), 17u, 200u}) {
        SCOPED_TRACE(kind);
        // Alone they leave no empty window on the screen.
        const FrHandle empty = Window();
        const VnServiceOffer none{kind, 40, 0, 1};
        VnFrameAddService(empty, &none);
        EXPECT_FALSE(FrFrameIsValid(empty));
        // Beside a page they are only left out.
        const FrHandle w = Window();
        const VnServiceOffer collect{VN_SERVICE_ACCOUNT_NAME, 40, 0, 1};
        VnFrameAddService(w, &collect);
        VnFrameAddService(w, &none);
        ASSERT_TRUE(FrFrameIsValid(w));
        EXPECT_EQ(Count(w), 1u);
        EXPECT_FALSE(Page(w, 1));
        // The next round makes its windows under the same parent with the same id 71, so this one
        // has to go first.
        FrFrameDestroy(w);
    }
}

TEST_F(VnFrameTest, ProgrammingErrorsAreFatal) {
    // In this style the test binary is started again for each death test, and the fatal call runs
    // only in that child process. The parent never makes these windows.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A class notification from a child other than the page control.
    auto strangerNotifies = [this] {
        const FrHandle w = Window();
        FrFrameNotifyParent(FrFrameCreate(w, 0, 5, FrFrameDefProc, 0, nullptr), 6, 0, 0);
    };
    EXPECT_DEATH(strangerNotifies(), "");
    // A service window made with another kind's offer.
    auto wrongKind = [this] {
        const VnServiceOffer sell{VN_SERVICE_SELL, 0, 0, 1};
        // The buy procedure is taken straight from the table and given a sell offer, with no
        // VnFrameProc between them to pair page and offer by kind.
        FrFrameCreate(Parent(), 0, 1, g_vnServiceTable[VN_SERVICE_BUY].proc, reinterpret_cast<FrParam>(&sell), nullptr);
    };
    EXPECT_DEATH(wrongKind(), "");
}

TEST_F(VnFrameTest, TheServiceTableAndItsFailureTexts) {
    const TextId kTabs[VN_SERVICE_KINDS] = {58765, 964,  968,  972,  977,  980,  1008,  100267, 1023,
                                            1036,  1038, 1045, 1049, 1056, 36206, 1071, 1077};
    for (u32 k = 0; k < VN_SERVICE_KINDS; ++k) {
        EXPECT_EQ(g_vnServiceTable[k].tab, kTabs[k]) << k;
        // Only VN_SERVICE_NONE may lack a procedure.
        EXPECT_EQ(g_vnServiceTable[k].proc == nullptr, k == VN_SERVICE_NONE) << k;
    }
    // Codes 0-20; the kind counts only for code 2.
    const TextId kByCode[21] = {1084, 58771, 0,    1083, 1084, 1085, 1086, 1088, 1089, 1087, 1055,
                                1064, 1035,  1084, 1034, 1091, 1084, 1090, 1092, 1093, 1084};
    // The 0 at index 2 of kByCode is never compared, as code 2 is checked against code2. Trade has
    // no text of its own there and gets 1084, the same as codes 0 and 4.
    const struct Kind {
        u32 kind;
        TextId code2;
    } kKinds[] = {{VN_SERVICE_ACCOUNT_NAME, 58770}, {VN_SERVICE_GUILD_REGISTER, 1033}, {VN_SERVICE_TRADE_BUY, 1084}};
    for (const Kind& k : kKinds)
        for (u32 code = 0; code <= 20; ++code)
            EXPECT_EQ(VnServiceErrorText(k.kind, code), code == 2 ? k.code2 : kByCode[code]) << k.kind << " " << code;
    // A code far outside the list must fall back to 1084 as well.
    EXPECT_EQ(VnServiceErrorText(VN_SERVICE_BUY, 0xFFFFFFFF), 1084u);
}

TEST_F(VnFrameTest, AFailureBoxReplacesTheOneBefore) {
    const FrHandle window = Parent();
    const FrHandle first = VnServiceShowError(window, 9, VN_SERVICE_SELL, 5);
    ASSERT_TRUE(first);
    // The same child id 9 is used again, so the first box has to be destroyed, or two children
    // would answer to one id.
    const FrHandle second = VnServiceShowError(window, 9, VN_SERVICE_SELL, 2);
    ASSERT_TRUE(second);
    EXPECT_FALSE(FrFrameIsValid(first));
    EXPECT_EQ(FrFrameGetChild(window, 9), second);
    // The record names the kind that failed and the code, and only the kind decides: sell matches,
    // buy does not, and a null answer belongs to nobody.
    const VnFailedRecord failed{VN_SERVICE_SELL, 3};
    EXPECT_TRUE(VnServiceAnswerIsFor(reinterpret_cast<FrParam>(&failed), VN_SERVICE_SELL));
    EXPECT_FALSE(VnServiceAnswerIsFor(reinterpret_cast<FrParam>(&failed), VN_SERVICE_BUY));
    EXPECT_FALSE(VnServiceAnswerIsFor(0, VN_SERVICE_SELL));
}

}  // namespace

}  // namespace vnframetest
