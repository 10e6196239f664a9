// The markup text control: display and source texts, the filter, the link
// list of style 0x1000 and base-style changes.
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

constexpr TextId kMarkup = 40;  // "x<b>y</b><a=5 color=#FF0000>go</a>z"
// "a<img=0 size=(20,10)>b<a=9>go <img=1 size=(10,10) artSize=(20,20)
// viewPos=(10,0) viewSize=(10,20)></a><img fileId=7 size=(5,5)>"
constexpr TextId kImages = 41;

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

// "material texture flags stage-value/stage-flags material-flags" of the
// picture a child draws.
std::string Picture(FrHandle child) {
    const std::vector<RecModel*> models = CtlTest::Models(child, 5);
    if (models.size() != 1 || models[0]->materials.empty())
        return "none";
    const RecMaterial* m = models[0]->materials[0];
    const RecTexture* t = m->textures.at(0);
    return t->label + " " + std::to_string(t->flags) + " " + std::to_string(m->stageValues.at(0)) + "/" +
           std::to_string(m->stageFlags.at(0)) + " " + std::to_string(m->flags);
}

TEST_F(CtlTextMlProcTest, ImagesBecomePictureChildrenAndLinkedOnesClick) {
    // File 7 of the archive for the fileId image.
    HFile any = FileOpenById(kFiles[0], FILE_READ, nullptr);
    ASSERT_NE(any, nullptr);
    FakeFileLayer::Archive(FileGetVolume(any))->streams[{7, 0}] = "img";
    HandleClose(any);

    FrHandle m = Control(parent, CtlTextMlProc, 0, 0, "M", {100, 100, 500, 300});
    const char16_t* files[] = {u"one.tex", u"two.tex"};
    const CtlTextMlTextImages set{TextEncodeId(kImages), 2, files};
    FrFrameSend(m, CTLTEXTML_MSG_SET_TEXT_IMAGES, FrParam(&set), 0);
    Deliver();
    Paint();
    // Children in order: image 0 (id 0), the link piece "go " (id 2), the
    // linked image 1 (id 1), the archive file's image (id 0).
    std::vector<std::string> kids;
    for (FrHandle c = FrFrameGetRelative(m, 1, 0); c; c = FrFrameGetRelative(m, 5, c)) {
        FrPoint pos{0, 0};
        FrSize size{0, 0};
        FrFrameGetGeometry(c, &pos, &size, nullptr, nullptr);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%u:%d @%g,%g %gx%g", FrFrameGetId(c), i32(FrFrameGetUserData(c)),
                      double(pos.x), double(pos.y), double(size.width), double(size.height));
        kids.push_back(buf);
    }
    // "a", then image 0 on the next line (an image after text starts one)
    // floating left with "b" and the link beside it; image 1 follows text
    // and starts the line below, where the pen has passed image 0; the file
    // image floats beside image 1.
    EXPECT_EQ(kids, (std::vector<std::string>{"0:0 @0,178 20x10", "2:9 @30,178 30x10", "1:9 @0,166 10x10",
                                              "0:0 @10,171 5x5"}));
    std::vector<FrHandle> pics;
    for (FrHandle c = FrFrameGetRelative(m, 1, 0); c; c = FrFrameGetRelative(m, 5, c))
        if (FrFrameGetId(c) != 2)
            pics.push_back(c);
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_EQ(Picture(pics[0]), "one.tex 48 7/410 992");
    EXPECT_EQ(Picture(pics[1]), "two.tex 48 7/410 992");
    // File 7 by its pseudo name {U+0106, U+0100}, in UTF-8.
    EXPECT_EQ(Picture(pics[2]), "\xC4\x86\xC4\x80 48 7/410 992");
    // The linked image shows the right half of its art.
    EXPECT_NE(Rows(pics[1], 5).at(0).find("uv(0.5 "), std::string::npos) << Rows(pics[1], 5).at(0);
    TakeNotes();
    Click(100 + 5, 100 + 170);   // the linked image
    Click(100 + 10, 100 + 183);  // image 0: no buttons
    Click(100 + 35, 100 + 183);  // the link's text
    EXPECT_EQ(TakeNotes(), (Log{"M7=9", "M7=9"}));
    // The link's pieces read back into one buffer.
    char16_t buf[16] = {};
    const CtlTextMlLinkText q{9, 16};
    FrFrameSend(m, CTLTEXTML_MSG_LINK_TEXT, FrParam(&q), FrParam(buf));
    EXPECT_EQ(Narrow(buf), "go ");
    // A new text lets the image files go.
    FrFrameSend(m, CTLTEXTML_MSG_SET_TEXT, FrParam(TextEncodeId(kMarkup)), 0);
    Deliver();
    Paint();
    FrFrameDestroy(m);
}

using CtlTextMlProcDeathTest = CtlTextMlProcTest;

TEST_F(CtlTextMlProcDeathTest, MissingTextsOrFileNamesAreFatal) {
    FrHandle m = Markup(0);
    const char16_t* files[] = {u"one.tex", nullptr};
    const CtlTextMlTextImages noText{nullptr, 0, nullptr};
    const CtlTextMlTextImages noArray{TextEncodeId(kImages), 1, nullptr};
    const CtlTextMlTextImages noName{TextEncodeId(kImages), 2, files};
    EXPECT_FR_FATAL(FrFrameSend(m, CTLTEXTML_MSG_SET_TEXT_IMAGES, FrParam(&noText), 0), "CtlTextMl");
    EXPECT_FR_FATAL(FrFrameSend(m, CTLTEXTML_MSG_SET_TEXT_IMAGES, FrParam(&noArray), 0), "CtlTextMl");
    EXPECT_FR_FATAL(FrFrameSend(m, CTLTEXTML_MSG_SET_TEXT_IMAGES, FrParam(&noName), 0), "CtlTextMl");
    const CtlTextMlLinkText q{5, 4};
    EXPECT_FR_FATAL(FrFrameSend(m, CTLTEXTML_MSG_LINK_TEXT, FrParam(&q), 0), "CtlTextMl");
    Deliver();
    FrFrameDestroy(m);
}

}  // namespace
