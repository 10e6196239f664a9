// Text buttons: clicks by mouse and activation keys, hover colours and
// notes, plain text limits, coded texts across languages, kept models.
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// Each button covers x 100 to 300 and y 100 to 140, so (150, 120) is inside it and (600, 600)
// outside. A note is logged as the name, the code and, if it is not zero, "=" and the first value:
// "B7=1" is the pointer entering, plain "B7" the pointer leaving.
class CtlTextBtnTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    // A null coded text gives a button that shows "link" at once. With a coded text the button
    // stays empty until Deliver lets the strings through.
    FrHandle Button(u32 style, const TextWord* coded = nullptr) {
        FrHandle b = Control(parent, CtlTextBtnProc, style | CTL_STYLE_TAB_STOP, FrParam(coded),
                             "B", {100, 100, 300, 140});
        if (!coded)
            CtlTextBtnSetPlainText(b, u"link", 100);
        Paint();
        return b;
    }
    FrHandle parent = 0;
};

TEST_F(CtlTextBtnTest, ActivationKeysClickOnReleaseOrOnPress) {
    for (u32 style : {0u, u32(CTL_TEXTBTN_CLICK_ON_PRESS)}) {
        FrHandle b = Button(style);
        FrFrameSetFocus(b);
        for (u32 key : {kKeySpace, kKeyEnter, 105u}) {
            KeyDown(key);
            // The marker stands between press and release, so its place in the log tells which of
            // the two clicked.
            notes.push_back("down");
            KeyUp(key);
        }
        Key('A');  // not an activation key
        const Log onRelease{"down", "B6", "down", "B6", "down", "B6"};
        const Log onPress{"B6", "down", "B6", "down", "B6", "down"};
        EXPECT_EQ(TakeNotes(), style ? onPress : onRelease);
        FrFrameDestroy(b);
    }
}

TEST_F(CtlTextBtnTest, MouseClicksAndHover) {
    FrHandle b = Button(0);
    EXPECT_EQ(Texts(b), (Log{"link#FF64BEEB"}));
    // Move only changes the hover state; the new colour reaches the text model with the repaint.
    Move(150, 120);
    Paint();
    EXPECT_EQ(Texts(b), (Log{"link#FF78D2FF"}));
    Click(150, 120);
    // Released outside: nothing. The pointer leaves once no button holds it.
    Down(0, 150, 120);
    // The last argument is the mask of held buttons, here bit 0 for button 0. Move does not take
    // it from an earlier Down, so a drag has to pass it.
    Move(600, 600, 1);
    Up(0, 600, 600);
    Move(600, 600);
    Paint();
    EXPECT_EQ(Texts(b), (Log{"link#FF64BEEB"}));
    EXPECT_EQ(TakeNotes(), (Log{"B7=1", "B6", "B7"}));
    // Out and back in before the release clicks; on press with 0x800.
    Move(150, 120);
    Down(0, 150, 120);
    Move(600, 600, 1);
    Move(150, 120, 1);
    Up(0, 150, 120);
    EXPECT_EQ(TakeNotes(), (Log{"B7=1", "B6"}));
    FrFrameDestroy(b);
    // The new button lies under the resting pointer but has had no mouse event yet, so the press
    // itself brings "B7=1" before the click.
    b = Button(CTL_TEXTBTN_CLICK_ON_PRESS);
    Down(0, 150, 120);
    notes.push_back("up");
    Up(0, 150, 120);
    EXPECT_EQ(TakeNotes(), (Log{"B7=1", "B6", "up"}));
}

TEST_F(CtlTextBtnTest, PlainTextKeepsAtMostNUnitsAndShowsAtOnce) {
    FrHandle b = Button(0);
    CtlTextBtnSetPlainText(b, u"0123456789", 4);
    EXPECT_EQ(CtlTextBtnGetLength(b), 4u);
    Paint();
    EXPECT_EQ(Texts(b), (Log{"0123#FF64BEEB"}));
    char16_t buffer[3];
    // The size counts the terminator, so 3 units hold two characters of "0123".
    CtlTextBtnGetText(b, buffer, 3);
    EXPECT_EQ(Narrow(buffer), "01");
    // Colours and flags repaint.
    const u32 normal = 0xFF010203u;
    FrFrameSend(b, CTL_TEXTBTN_MSG_SET_NORMAL, FrParam(&normal), 0);
    Paint();
    EXPECT_EQ(Texts(b), (Log{"0123#FF010203"}));
    CtlTextBtnSetTextFlags(b, 0x8);
    Paint();
    EXPECT_EQ(Models(b, 6).at(0)->textFlags, 0x8u);
}

TEST_F(CtlTextBtnTest, CodedTextsNotifyWhenShown) {
    FrHandle b = Button(0, TextEncodeId(kApple));
    EXPECT_EQ(CtlTextBtnGetLength(b), 0u);
    Deliver();
    EXPECT_EQ(TakeNotes(), (Log{"B8"}));
    Paint();
    EXPECT_EQ(Texts(b), (Log{"apple#FF64BEEB"}));
    // Language() would also deliver the strings; the two calls are made singly here so that the
    // empty state in between can be checked.
    TextSetLanguage(1);
    FrSetLanguage(1, 2);
    EXPECT_EQ(CtlTextBtnGetLength(b), 0u);
    Deliver();
    EXPECT_EQ(TakeNotes(), (Log{"B8=1"}));
    Paint();
    EXPECT_EQ(Texts(b), (Log{"pear tree#FF64BEEB"}));
    // A plain text stays and never notifies.
    CtlTextBtnSetPlainText(b, u"typed", 100);
    // Had the coded text still been in place, this delivery would have logged another "B8".
    Language(0);
    EXPECT_TRUE(TakeNotes().empty());
    char16_t buffer[16];
    CtlTextBtnGetText(b, buffer, 16);
    EXPECT_EQ(Narrow(buffer), "typed");
}

TEST_F(CtlTextBtnTest, KeptModelsCarryTheTint) {
    FrHandle b = Button(CTL_TEXTBTN_KEEP_MODELS);
    std::vector<RecModel*> models = Models(b, 6);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(std::vector<u8>(models[0]->colour, models[0]->colour + 4),
              (std::vector<u8>{0, 0, 0, 0}));
    const u8 tint[4] = {9, 8, 7, 6};
    FrFrameSend(b, CTL_TEXTBTN_MSG_SET_TINT, FrParam(tint), 0);
    // No Paint since the message: the tint must have reached the existing model directly.
    EXPECT_EQ(std::vector<u8>(models[0]->colour, models[0]->colour + 4),
              (std::vector<u8>{9, 8, 7, 6}));
    Move(150, 120);  // the hover repaint keeps the tint
    Paint();
    // The models are fetched again, as a repaint may replace them and leave the old pointers
    // stale.
    models = Models(b, 6);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(std::vector<u8>(models[0]->colour, models[0]->colour + 4),
              (std::vector<u8>{9, 8, 7, 6}));
}

TEST_F(CtlTextBtnTest, TheParentMayDestroyItInItsClickHandler) {
    FrHandle b = Button(0);
    // Runs inside the button's own notification, so the control's code returns into a frame that
    // is already destroyed. The handler stays set for the second button too.
    onNotify = [](const FrNotifyRecord* n) {
        if (n->code == CTL_TEXTBTN_CLICKED)
            FrFrameDestroy(n->sender);
    };
    Click(150, 120);
    EXPECT_FALSE(FrFrameIsValid(b));
    b = Button(CTL_TEXTBTN_CLICK_ON_PRESS);
    FrFrameSetFocus(b);
    // The press destroys the button, so the release that follows arrives with the focused frame
    // gone.
    Key(kKeySpace);
    EXPECT_FALSE(FrFrameIsValid(b));
}

}  // namespace
