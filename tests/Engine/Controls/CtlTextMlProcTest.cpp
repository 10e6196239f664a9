// The markup text control: display and source texts, the filter, the link
// list of style 0x1000 and base-style changes.
#include "Engine/Controls/CtlTextMl.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

constexpr TextId kMarkup = 40;  // "x<b>y</b><a=5 color=#FF0000>go</a>z"

class CtlTextMlProcTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    FrHandle Markup(u32 style, const std::string& name = "M") {
        return Control(parent, CtlTextMlProc, style, FrParam(TextEncodeId(kMarkup)), name, {100, 100, 500, 300});
    }
    static std::string Get(FrHandle f, u32 msg) {
        TArray<char16_t> out;
        FrFrameSend(f, msg, 0, FrParam(&out));
        return Narrow(out.Ptr());
    }
    FrHandle parent = 0;
};

TEST_F(CtlTextMlProcTest, ShowsTheDecodedTextAndDrawsRunsOutsideLinks) {
    FrHandle m = Markup(0);
    EXPECT_EQ(Get(m, CTLTEXTML_MSG_GET_DISPLAY), "");
    TArray<char16_t> source;
    FrFrameSend(m, CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&source));
    EXPECT_EQ(source.Count(), TextCodedLen(TextEncodeId(kMarkup)) + 1);
    Deliver();
    EXPECT_EQ(TakeNotes(), (Log{"M9"}));
    EXPECT_EQ(Get(m, CTLTEXTML_MSG_GET_DISPLAY), "x<b>y</b><a=5 color=#FF0000>go</a>z");
    FrFrameSend(m, CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&source));
    EXPECT_EQ(source.Count(), TextCodedLen(TextEncodeId(kMarkup)) + 1);
    Paint();
    EXPECT_EQ(Texts(m), (Log{"x#FFFFFFFF", "y#FFFFFFFF", "z#FFFFFFFF"}));
    // The same link colour again lays nothing out; another one does.
    const std::vector<RecModel*> first = Models(m, 6);
    FrFrameSend(m, CTLTEXTML_MSG_LINK_COLOUR, 0xFF64BEEB, 0);
    Paint();
    EXPECT_EQ(Models(m, 6), first);
    FrFrameSend(m, CTLTEXTML_MSG_LINK_COLOUR, 0xFF000001, 0);
    Paint();
    EXPECT_NE(Models(m, 6), first);
}

TEST_F(CtlTextMlProcTest, TheFilterEditsTheDisplayTextAndRefilterDecodesAgain) {
    FrHandle m = Markup(0);
    Deliver();
    TakeNotes();
    // Without the filter flag 64 does nothing.
    FrFrameSend(m, CTLTEXTML_MSG_REFILTER, 0, 0);
    EXPECT_EQ(FrTextPendingCount(), 0u);
    EXPECT_EQ(Get(m, CTLTEXTML_MSG_GET_DISPLAY), "x<b>y</b><a=5 color=#FF0000>go</a>z");

    FrFrameSend(m, CTLTEXTML_MSG_FILTER, 1, 0);
    onNotify = [](const FrNotifyRecord* n) {
        if (n->code == CTLTEXTML_FILTER) {
            auto* text = reinterpret_cast<TArray<char16_t>*>(n->first);
            text->SetCount(3);
            (*text)[0] = u'o';
            (*text)[1] = u'k';
            (*text)[2] = 0;
        }
    };
    FrFrameSend(m, CTLTEXTML_MSG_REFILTER, 0, 0);
    Deliver();
    Log notes = TakeNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].rfind("M8=", 0), 0u);
    EXPECT_EQ(notes[1], "M9");
    EXPECT_EQ(Get(m, CTLTEXTML_MSG_GET_DISPLAY), "ok");
    Paint();
    EXPECT_EQ(Texts(m), (Log{"ok#FFFFFFFF"}));
    onNotify = nullptr;
}

TEST_F(CtlTextMlProcTest, ListedLinksAreReportedAndTakeNoSpace) {
    FrHandle m = Markup(CTLTEXTML_STYLE_LIST_LINKS);
    std::vector<std::pair<i32, std::string>> links;
    onNotify = [&links](const FrNotifyRecord* n) {
        if (n->code == CTLTEXTML_LINKS) {
            auto* list = reinterpret_cast<const CtlTextMlLinks*>(n->first);
            for (u32 i = 0; i < list->count; ++i)
                links.emplace_back(list->links[i].id, Narrow(list->links[i].text));
        }
    };
    Deliver();
    EXPECT_EQ(links, (std::vector<std::pair<i32, std::string>>{{5, "go"}}));
    Log notes = TakeNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "M9");
    EXPECT_EQ(notes[1].rfind("M6=", 0), 0u);
    Paint();
    EXPECT_EQ(Texts(m), (Log{"x#FFFFFFFF", "y#FFFFFFFF", "z#FFFFFFFF"}));
    onNotify = nullptr;
}

TEST_F(CtlTextMlProcTest, ClickingALinkButtonRaisesItsId) {
    Markup(0);
    Deliver();
    Paint();
    TakeNotes();
    // "x" and "y" take 10 units each: the link "go" starts at 20 on the top line.
    Click(100 + 25, 300 - 5);
    EXPECT_EQ(TakeNotes(), (Log{"M7=5"}));
    Click(100 + 5, 300 - 5);
    EXPECT_TRUE(TakeNotes().empty());
}

TEST_F(CtlTextMlProcTest, ListedLinksMakeNoButtons) {
    Markup(CTLTEXTML_STYLE_LIST_LINKS);
    Deliver();
    Paint();
    TakeNotes();
    Click(100 + 25, 300 - 5);
    EXPECT_TRUE(TakeNotes().empty());
}

}  // namespace
