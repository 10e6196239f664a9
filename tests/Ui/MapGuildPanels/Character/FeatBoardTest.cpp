// The feat board against recording fakes of the mission, character and
// agent clients: the offer (title, description, a feat beyond the table
// dropped), the requests for the page on display on opening, on a page
// change and every 30 seconds, the rows a page's data gives, and the
// tooltip's picture, bullets and the members' flow.
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/MapGuildPanels/Character/FeatBoard.h"
#include "tests/Ui/Controls/UiSkinKit.h"
#include "tests/Ui/MapGuildPanels/Character/CharacterStrings.h"

using namespace uitest;

namespace {

struct FakeMission {
    // Entries of {feat 4, page}; a null ends a page.
    std::vector<MsCliFeatDetail> pages[FEAT_PAGES];
    std::vector<std::string> requests;
    std::vector<std::string> logs;
    u32 active = 1;
};
FakeMission g_m;
const char16_t* kMembers[8] = {u"Ann", u"Bo", u"Cyd", u"Dee", u"Eve", u"Fay", u"Gus", u"Hal"};

const FeatReaders kFakes = {
    [](u32 feat, u32 page) { g_m.requests.push_back(std::to_string(feat) + "/" + std::to_string(page)); },
    [](u32 feat, u32 page, u32 index) -> const MsCliFeatDetail* {
        if (feat != 4 || page >= FEAT_PAGES || index >= g_m.pages[page].size())
            return nullptr;
        return &g_m.pages[page][index];
    },
    [](u32) { return g_m.active; },
    [](u32 agent) -> const TextWord* {
        return TextEncodeIdArgs(8, {TextArgStr(TEXT_ARG_STR_FIRST, agent == 9 ? u"Keeper" : u"Other")});
    },
    [] { return 877u; },
};

MsCliFeatDetail Detail(u32 page, u32 index, u32 score, u32 detail, u32 members) {
    MsCliFeatDetail d{};
    d.category = 4;
    d.kind = detail;
    d.feat = page;
    d.index = index;
    d.value = score;
    d.text = u"Team";
    d.count = members;
    for (u32 k = 0; k < members && k < 8; ++k)
        d.strings[k] = kMembers[k];
    return d;
}

void Listen(u32, const char16_t* text) {
    std::string s;
    for (; *text; ++text)
        s += char(*text);
    g_m.logs.push_back(s);
}

class FeatBoardTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        chartest::RegisterCharacterStrings(m_archive, 2);
        FrSetLanguage(2, 0);
        g_m = FakeMission{};
        FeatSetReaders(&kFakes);
        LogAddListener(Listen);
        parent = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        LogRemoveListener(Listen);
        FeatSetReaders(nullptr);
        CtlTest::TearDown();
    }
    FrHandle Board() {
        const FrHandle b = FrFrameCreate(parent, 0x20, 0, FeatBoardProc, 0, nullptr);
        FrFrameSetRect(b, {100, 100}, {500, 500});
        return b;
    }
    static void Offer(FrHandle board, u32 agent, u32 feat) {
        const u32 words[2] = {agent, feat};
        FrFrameSend(board, FEAT_EVENT_OFFER, FrParam(words), 0);
    }
    static FrHandle PageOf(FrHandle board, u32 page) {
        const FrHandle view = CtlPageGetPage(FrFrameGetChild(board, FEAT_BOARD_PAGES), i32(page));
        return view ? CtlViewGetContent(view) : 0;
    }
    static FrHandle Row(FrHandle board, u32 page, u32 index) {
        const FrHandle p = PageOf(board, page);
        return p ? CtlFrameListGetItem(FrFrameGetChild(p, FEAT_PAGE_LIST), index) : 0;
    }
    // Titles decode outside the frames' text requests: the cache runs a while.
    std::string Title(FrHandle f) {
        m_layer.ready = true;
        for (int i = 0; i < 50; ++i)
            TextCacheUpdate(32);
        m_layer.ready = false;
        std::string s;
        for (const char16_t* t = FrFrameGetTitle(f); t && *t; ++t)
            s += char(*t);
        return s;
    }
    FrHandle parent = 0;
};

TEST_F(FeatBoardTest, TheOfferTitlesTheBoardAndAsksForThePageOnDisplay) {
    const FrHandle board = Board();
    EXPECT_TRUE(g_m.requests.empty());  // no feat yet
    Offer(board, 0, 4);
    Deliver();
    EXPECT_EQ(Title(board), "");  // agent 0 leaves the title
    EXPECT_EQ(g_m.requests, V({"4/0"}));
    g_m.active = 0;
    Offer(board, 9, 4);
    Deliver();
    EXPECT_EQ(Title(board), "");  // an agent not active neither
    g_m.active = 1;
    Offer(board, 9, 4);
    Deliver();
    EXPECT_EQ(Title(board), "Keeper");

    // The server's word beyond the table: dropped with a log line, the board
    // keeps its feat.
    g_m.requests.clear();
    Offer(board, 9, 13);
    Offer(board, 9, 0xFFFFFFFFu);
    EXPECT_TRUE(g_m.requests.empty());
    ASSERT_EQ(g_m.logs.size(), 2u);
    EXPECT_NE(g_m.logs[0].find("feat 13"), std::string::npos);
    FrTimerTickAll(FEAT_REFRESH_SECONDS);
    EXPECT_EQ(g_m.requests, V({"4/0"}));

    // Every 30 seconds the page on display again; a chosen page at once.
    g_m.requests.clear();
    FrTimerTickAll(29);
    EXPECT_TRUE(g_m.requests.empty());
    FrTimerTickAll(1);
    EXPECT_EQ(g_m.requests, V({"4/0"}));
    const FrHandle pages = FrFrameGetChild(board, FEAT_BOARD_PAGES);
    FrFrameSend(pages, CTL_PAGE_MSG_SELECT, 2, 0);
    const FrNotifyRecord n{pages, FEAT_BOARD_PAGES, CTL_PAGE_SELECTED, 2, 0, 0};
    FrMsgSendTop(FrHandleToRecord(board), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
    EXPECT_EQ(g_m.requests, V({"4/0", "4/2"}));
    FrTimerTickAll(FEAT_REFRESH_SECONDS);
    EXPECT_EQ(g_m.requests, V({"4/0", "4/2", "4/2"}));
}

TEST_F(FeatBoardTest, APagesDataGivesItsRowsUntilTheFirstGap) {
    const FrHandle board = Board();
    Offer(board, 0, 4);
    g_m.pages[1] = {Detail(1, 0, 900, 1, 2), Detail(1, 1, 800, 0, 1), Detail(1, 2, 700, 1, 1),
                    Detail(1, 3, 600, 1, 3)};
    const u32 other[2] = {5, 1}, mine[2] = {4, 1}, beyond[2] = {4, 7};
    FrMsgBroadcastInternal(FEAT_EVENT_DATA, FrParam(other), 0);
    EXPECT_FALSE(Row(board, 1, 0));
    FrMsgBroadcastInternal(FEAT_EVENT_DATA, FrParam(beyond), 0);  // logged, nothing else
    FrMsgBroadcastInternal(FEAT_EVENT_DATA, FrParam(mine), 0);
    for (u32 i = 0; i < 4; ++i)
        ASSERT_TRUE(Row(board, 1, i)) << i;
    // The first three have a medal and no rank text; from the fourth on the
    // rank text with the rank, and no medal.
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_TRUE(FrFrameGetChild(Row(board, 1, i), FEAT_ROW_MEDAL)) << i;
        EXPECT_FALSE(FrFrameGetChild(Row(board, 1, i), FEAT_ROW_RANK)) << i;
        EXPECT_EQ(CtlImageListGetIndex(FrFrameGetChild(Row(board, 1, i), FEAT_ROW_MEDAL)), i32(i));
    }
    const FrHandle fourth = Row(board, 1, 3);
    EXPECT_FALSE(FrFrameGetChild(fourth, FEAT_ROW_MEDAL));
    const FrHandle rank = FrFrameGetChild(fourth, FEAT_ROW_RANK);
    ASSERT_TRUE(rank);
    Deliver();
    TArray<char16_t> shown;
    CtlTextGetDisplayText(rank, &shown);
    EXPECT_EQ(std::u16string(shown.Ptr()), u"#4");
    u32 colour = 0;
    FrFrameSend(rank, CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&colour));
    EXPECT_EQ(colour, 0xFFF0F0F0u);
    // A row without the detail flag has no tooltip.
    EXPECT_TRUE(FrFrameHasTip(Row(board, 1, 0)));
    EXPECT_FALSE(FrFrameHasTip(Row(board, 1, 1)));
    // Fonts by rank.
    EXPECT_EQ(FeatRowFont(0), 8u);
    EXPECT_EQ(FeatRowFont(2), 7u);
    EXPECT_EQ(FeatRowFont(3), 0u);

    // Fewer entries now: the page is rebuilt to what the client holds.
    g_m.pages[1].resize(1);
    FrMsgBroadcastInternal(FEAT_EVENT_DATA, FrParam(mine), 0);
    EXPECT_TRUE(Row(board, 1, 0));
    EXPECT_FALSE(Row(board, 1, 1));

    EXPECT_DEATH(FrFrameCreate(parent, 0, 0, FeatEntryProc, 0, nullptr), "without its entry");
}

TEST_F(FeatBoardTest, TheTooltipShowsTheRankPictureAndBulletsBetweenMembers) {
    g_m.pages[0] = {Detail(0, 0, 5, 1, 1), Detail(0, 1, 5, 1, 3), Detail(0, 2, 5, 1, 0), Detail(0, 3, 5, 1, 2),
                    Detail(0, 4, 5, 1, 2), Detail(0, 5, 5, 1, 8)};
    const struct {
        u32 index, picture, members;
    } cases[] = {{0, 0, 1}, {1, 1, 3}, {2, 2, 0}, {3, 3, 2}, {4, 3, 2}, {5, 3, 8}};
    for (const auto& c : cases) {
        const FeatTipBlock block{4, 0, c.index};
        const FrHandle tip = FrFrameCreate(parent, 0, 0, FeatDetailProc, FrParam(&block), nullptr);
        ASSERT_TRUE(FrFrameIsValid(tip));
        EXPECT_EQ(CtlImageListGetIndex(FrFrameGetChild(tip, FEAT_TIP_PICTURE)), i32(c.picture)) << c.index;
        for (u32 k = 0; k < 8; ++k) {
            EXPECT_EQ(FrFrameGetChild(tip, FEAT_TIP_MEMBER_FIRST + k) != 0, k < c.members) << c.index << "/" << k;
            // A bullet only between two names: none for one member.
            EXPECT_EQ(FrFrameGetChild(tip, FEAT_TIP_BULLET_FIRST + k) != 0, k + 1 < c.members) << c.index << "/" << k;
        }
        FrSize size{0, 0};
        FrFrameMeasure(&size, tip, {1000, 1000});
        EXPECT_GE(size.width, 224.0f + 68.0f);
        EXPECT_GE(size.height, 96.0f);
        FrFrameDestroy(tip);
    }
    // A gone entry shows nothing.
    const FeatTipBlock gone{4, 0, 40};
    const FrHandle tip = FrFrameCreate(parent, 0, 0, FeatDetailProc, FrParam(&gone), nullptr);
    EXPECT_FALSE(FrFrameGetChild(tip, FEAT_TIP_PICTURE));
}

// Names of 60 units in a width of 200 from x = 10: a bullet takes 9, a gap
// 2, a name may end at 200 - 9 at most; a wrapped name starts the next line
// up at the left edge without its bullet.
TEST_F(FeatBoardTest, MemberNamesFlowUpwardAndWrapBeforeTheRightEdge) {
    FrSize sizes[8];
    for (FrSize& s : sizes)
        s = {60, 12};
    sizes[2] = {30, 12};
    FeatMemberPlace places[8];
    float top = 0;
    FeatPlaceMembers(sizes, 8, 10, 200, 5, places, &top);
    const struct {
        float x, y;
        bool bullet;
    } want[8] = {
        {10, 5, false},   // first: no bullet
        {81, 5, true},    // 10 + 60 + 2 + 9
        {152, 5, true},   // 81 + 60 + 2 + 9; ends at 182 <= 191
        {10, 17, false},  // 184 + 9 + 60 passes 191: wraps
        {81, 17, true},
        {10, 29, false},  // 143 + 9 + 60 = 212 passes
        {81, 29, true},
        {10, 41, false},
    };
    for (u32 k = 0; k < 8; ++k) {
        EXPECT_FLOAT_EQ(places[k].name.x, want[k].x) << k;
        EXPECT_FLOAT_EQ(places[k].name.y, want[k].y) << k;
        EXPECT_EQ(places[k].bulletShown, want[k].bullet) << k;
        if (want[k].bullet) {
            EXPECT_FLOAT_EQ(places[k].bullet.x, want[k].x - 9) << k;
            EXPECT_FLOAT_EQ(places[k].bullet.y, want[k].y + 2.5f) << k;  // centred on the previous name
        }
    }
    EXPECT_FLOAT_EQ(top, 53);
    FeatPlaceMembers(sizes, 0, 10, 200, 5, places, &top);
    EXPECT_FLOAT_EQ(top, 5);
}

}  // namespace
