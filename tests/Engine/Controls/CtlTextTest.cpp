// Static text: coded and plain labels across language changes, colours
// and the kept models of the variant, measure, and clicks passing through.
#include "Engine/Controls/CtlText.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// Every label made here takes the same 200 x 40 rectangle with its corner at (100, 100), so the
// tests can use fixed coordinates for text and clicks.
class CtlTextTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    // A null coded pointer gives a label without text; such tests fill it with CtlTextSetPlainText
    // afterwards. The name is the prefix of the label's entries in the note log, so labels whose
    // notes must be told apart need different names.
    FrHandle Label(u32 style, const TextWord* coded, const std::string& name = "T") {
        return Control(parent, CtlTextProc, style, FrParam(coded), name, {100, 100, 300, 140});
    }
    // Reads the text the control holds at the moment, with no Paint needed, so it can show the
    // state between a request and its delivery.
    static std::string Display(FrHandle f) {
        TArray<char16_t> out;
        CtlTextGetDisplayText(f, &out);
        return Narrow(out.Ptr());
    }
    FrHandle parent = 0;
};

TEST_F(CtlTextTest, CodedLabelsAskAgainOnEachLanguageChange) {
    FrHandle coded = Label(0, TextEncodeId(kAb), "C");
    FrHandle plain = Label(0, nullptr, "P");
    CtlTextSetPlainText(plain, u"typed");
    // The coded text is still on request here: it becomes readable only once Deliver has run, and
    // then the label sends its note.
    EXPECT_EQ(Display(coded), "");
    Deliver();
    EXPECT_EQ(TakeNotes(), (Log{"C6"}));  // tag 0
    Paint();
    // Each entry is the drawn text and its colour; a label given no colour draws in opaque white.
    EXPECT_EQ(Texts(coded), (Log{"ab#FFFFFFFF"}));
    EXPECT_EQ(Display(coded), "ab");

    // The broadcast's flag is the new request's tag; nothing shows while
    // the new text is on its way.
    TextSetLanguage(1);
    FrSetLanguage(1, 2);
    EXPECT_EQ(Display(coded), "");
    Paint();
    EXPECT_TRUE(Texts(coded).empty());
    Deliver();
    // A tag other than 0 is printed after the code, so this note belongs to the request made by
    // the language change and not to the first one.
    EXPECT_EQ(TakeNotes(), (Log{"C6=1"}));
    Paint();
    EXPECT_EQ(Texts(coded), (Log{"cd#FFFFFFFF"}));
    Language(0);
    // The whole log is compared, so this also shows that the plain label sends no note when the
    // language changes.
    EXPECT_EQ(TakeNotes(), (Log{"C6"}));
    EXPECT_EQ(Display(plain), "typed");
    Paint();
    EXPECT_EQ(Texts(plain), (Log{"typed#FFFFFFFF"}));

    // The stored text: the coded words, or the plain text.
    TArray<char16_t> stored;
    FrFrameSend(plain, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&stored));
    EXPECT_EQ(Narrow(stored.Ptr()), "typed");
    FrFrameSend(coded, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&stored));
    // The count includes the terminator. The array still held "typed" before this call, so the
    // exact count also shows that the answer replaces old contents and does not append to them.
    EXPECT_EQ(stored.Count(), TextCodedLen(TextEncodeId(kAb)) + 1);
}

TEST_F(CtlTextTest, TheSameColourTwiceRepaintsOnce) {
    FrHandle t = Label(0, nullptr);
    CtlTextSetPlainText(t, u"ab");
    Paint();
    const u32 red = 0xFFFF0000u;
    FrFrameSend(t, CTL_TEXT_MSG_SET_COLOUR, FrParam(&red), 0);
    Paint();
    // Taken after the first colour change has been painted. The later comparison is by model
    // address, so it holds only if the second, equal colour leaves the drawn models in place.
    const std::vector<RecModel*> first = Models(t, 6);
    EXPECT_EQ(Texts(t), (Log{"ab#FFFF0000"}));
    FrFrameSend(t, CTL_TEXT_MSG_SET_COLOUR, FrParam(&red), 0);
    Paint();
    EXPECT_EQ(Models(t, 6), first);
    u32 colour = 0;
    FrFrameSend(t, CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&colour));
    EXPECT_EQ(colour, red);
}

TEST_F(CtlTextTest, TheVariantRecoloursItsKeptModelsWithoutALayout) {
    FrHandle t = Label(CTL_TEXT_KEEP_MODELS, nullptr);
    CtlTextSetPlainText(t, u"ab");
    Paint();
    std::vector<RecModel*> models = Models(t, 6);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(std::vector<u8>(models[0]->colour, models[0]->colour + 4),
              (std::vector<u8>{255, 255, 255, 255}));
    const u8 tint[4] = {1, 2, 3, 4};
    FrFrameSend(t, CTL_TEXT_MSG_TINT, FrParam(tint), 0);
    // There is no Paint between the tint and this check: the message itself must write the colour
    // bytes into the models already on screen.
    EXPECT_EQ(Models(t, 6), models);
    EXPECT_EQ(std::vector<u8>(models[0]->colour, models[0]->colour + 4),
              (std::vector<u8>{1, 2, 3, 4}));
    // A new drawing carries the stored tint.
    CtlTextSetPlainText(t, u"cd");
    Paint();
    // The models are fetched again because the new text was drawn anew; the earlier pointers must
    // not be used after that Paint.
    models = Models(t, 6);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(std::vector<u8>(models[0]->colour, models[0]->colour + 4),
              (std::vector<u8>{1, 2, 3, 4}));
}

TEST_F(CtlTextTest, MeasureAndLayoutFlagsFromTheStyle) {
    auto measure = [](FrHandle f) {
        // Starts at -1 so that a measure message nobody answers gives "-1x-1" and cannot pass for
        // the valid answer "0x0".
        FrSize wanted{-1, -1};
        FrMeasureRecord r{500, 500, &wanted};
        FrMsgSendTop(FrHandleToRecord(f), FR_MSG_MEASURE, FrParam(&r), 0);
        return std::to_string(int(wanted.width)) + "x" + std::to_string(int(wanted.height));
    };
    FrHandle empty = Label(0, nullptr);
    FrHandle line = Label(CTL_TEXT_SINGLE_LINE, nullptr);
    EXPECT_EQ(measure(empty), "0x0");
    // A single-line label keeps the height of one line, 10, even without text, while an ordinary
    // empty label wants nothing.
    EXPECT_EQ(measure(line), "0x10");
    CtlTextSetPlainText(empty, u"abcd");
    // Each letter of the test font is 10 wide and a line is 10 high, so four letters want 40 x 10.
    EXPECT_EQ(measure(empty), "40x10");
    // Centred both ways in the 200 x 40 frame at (100, 100).
    FrHandle centred = Label(CTL_TEXT_CENTRE | CTL_TEXT_MIDDLE, nullptr);
    CtlTextSetPlainText(centred, u"abcd");
    FrHandle right = Label(CTL_TEXT_RIGHT | CTL_TEXT_BOTTOM, nullptr);
    CtlTextSetPlainText(right, u"abcd");
    Paint();
    auto rect = [](FrHandle f) {
        const FrRect& r = Models(f, 6).at(0)->textRect;
        return std::to_string(int(r.left)) + " " + std::to_string(int(r.bottom)) + " " +
               std::to_string(int(r.right)) + " " + std::to_string(int(r.top));
    };
    // The order is left, bottom, right, top, with y counting upwards. Across, (200 - 40) / 2 = 80;
    // up, (40 - 10) / 2 = 15.
    EXPECT_EQ(rect(centred), "80 15 120 25");
    EXPECT_EQ(rect(right), "160 0 200 10");
}

// Layer 6 shows only inside the client rectangle: with margins the text
// is laid out there, its first letters and top rows not cut off.
TEST_F(CtlTextTest, TextLiesInsideTheMargins) {
    // Captures nothing, as it must to convert to a plain procedure pointer. Only the margins
    // question is answered here; the rest goes on to the default procedure.
    const FrMsgProc margins = [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id != FR_MSG_MARGINS)
            return FrFrameDefProc(m, w, l);
        *reinterpret_cast<FrRect*>(l) = FrRect{12, 8, 12, 8};
        return 0;
    };
    // The client area is 176 x 24. Text without flags starts at its upper left, so its rows are 22
    // to 32. Centred text gets 12 + (176 - 40) / 2 = 80 and 8 + (24 - 10) / 2 = 15, the same place
    // as without margins because these are equal on opposite sides.
    const struct {
        u32 style;
        const char* rect;  // in the 200 x 40 frame, client {12, 8, 188, 32}
    } cases[] = {
        {0, "12 22 52 32"},
        {CTL_TEXT_RIGHT | CTL_TEXT_BOTTOM, "148 8 188 18"},
        {CTL_TEXT_CENTRE | CTL_TEXT_MIDDLE, "80 15 120 25"},
    };
    std::vector<FrHandle> labels;
    for (const auto& c : cases) {
        labels.push_back(Label(c.style, nullptr));
        // Pushed before the first Paint, so the first layout of the text already finds the
        // margins.
        FrFramePushProc(labels.back(), margins, 0);
        CtlTextSetPlainText(labels.back(), u"abcd");
    }
    Paint();
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::vector<RecModel*> models = Models(labels[i], 6);
        ASSERT_EQ(models.size(), 1u) << cases[i].rect;
        const FrRect& r = models[0]->textRect;
        EXPECT_EQ(std::to_string(int(r.left)) + " " + std::to_string(int(r.bottom)) + " " +
                      std::to_string(int(r.right)) + " " + std::to_string(int(r.top)),
                  cases[i].rect);
    }
}

TEST_F(CtlTextTest, AClickOnALabelReachesTheFrameBelow) {
    Label(0, nullptr);
    Paint();
    // The point (150, 120) is inside the label's rectangle, so finding the parent means that the
    // hit test skipped the label.
    FrMouseEvent e = Ev(0, 150, 120, 0);
    u32 code = 0;
    EXPECT_EQ(FrMouseHitTest(&e, FR_MOUSE_LEFT, &code), FrHandleToRecord(parent));
}

using CtlTextDeathTest = CtlTextTest;

// The DeathTest ending of the suite name makes GoogleTest run it ahead of the ordinary suites.
// Null text is refused by both setters, and the colour query needs somewhere to write its answer.
TEST_F(CtlTextDeathTest, MisuseIsFatal) {
    FrHandle t = Label(0, nullptr);
    const u8 tint[4] = {};
    EXPECT_FR_FATAL(CtlTextSetText(t, nullptr), "CtlText");
    EXPECT_FR_FATAL(CtlTextSetPlainText(t, nullptr), "CtlText");
    EXPECT_FR_FATAL(FrFrameSend(t, CTL_TEXT_MSG_GET_COLOUR, 0, 0), "CtlText");
    // The tint pointer is valid; what makes this fatal is that the label lacks
    // CTL_TEXT_KEEP_MODELS, with which the same message works.
    EXPECT_FR_FATAL(FrFrameSend(t, CTL_TEXT_MSG_TINT, FrParam(tint), 0), "CtlText");
}

}  // namespace
