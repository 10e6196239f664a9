// Form files and form placement.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "Base/os/ExeIo.h"
#include "Base/rtl/Log.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;

namespace {

// Tests form files and forms registered from code: how they are read, which problems are logged,
// and where children end up. A test writes a form file with Write, loads it, makes children whose
// names or ids match its controls, applies the form to their parent and runs FrRectRelayoutPass
// before reading positions. Capture stores each log line behind its level in the list returned
// here, which SetUp empties before it starts listening. Positions are compared relative to the
// parent's client area, with y upwards.
std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

void Capture(u32 level, const char16_t* text) {
    std::string s = std::to_string(level) + " ";
    for (; *text; ++text)
        s += char(*text < 128 ? *text : '?');
    Lines().push_back(s);
}

class FrFormTest : public FrameTest {
protected:
    void SetUp() override {
        FrTestIoInit();  // the file front end needs it
        FrameTest::SetUp();
        FrScreenSetSize(1024, 768);
        FrRectRelayoutPass();
        Lines().clear();
        LogAddListener(Capture);
    }
    void TearDown() override {
        LogRemoveListener(Capture);
        FrameTest::TearDown();
        for (const std::string& path : written_)
            std::remove(path.c_str());
    }
    std::u16string Write(const std::string& text) {
        // Named by the clock too: other runs of this program may be going on.
        std::string path = ::testing::TempDir() + "form_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".txt";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a test loads it. Binary mode keeps the line ends as written.
        std::ofstream(path, std::ios::binary) << text;
        written_.push_back(path);
        return std::u16string(path.begin(), path.end());
    }
    std::vector<std::string> Logged(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : Lines()) {
            // Matches anywhere in the line, as the level number always comes first.
            if (l.find(prefix) != std::string::npos)
                out.push_back(l);
        }
        return out;
    }
    // Subtracts the parent's client origin from the frame rectangle, so results don't depend on
    // where the parent lies.
    FrRect Rel(FrHandle f) {
        FrFrameRecord* rec = FrHandleToRecord(f);
        const FrRect& p = FrRelationParent(&rec->relation)->rect.client;
        const FrRect& r = rec->rect.frame;
        return FrRect{r.left - p.left, r.bottom - p.bottom, r.right - p.left, r.top - p.bottom};
    }
    std::vector<std::string> written_;
};

TEST_F(FrFormTest, AnchorsFollowTheParentFromTheDesignedSize) {
    FrFormLoadFile(Write("[Main]\r\n"
                         "DefSize=400,300\r\n"
                         "right=10,20,50,30,R\r\n"
                         "both=10,20,50,30,LR\r\n"
                         "centre=175,20,50,30,\r\n"
                         "lower=10,20,50,30,tl\r\n"
                         "upper=10,20,50,30,LT\r\n"
                         "tall=0,10,20,100,TB,0,150\r\n")
                       .c_str());
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    FrHandle parent = Make(0, 0);
    FrFrameSetRect(parent, FrPoint{0, 0}, FrSize{600, 500});
    // The parent is 200 wider and 200 higher than designed. R moves by the full 200, 10 + 200 =
    // 210; L with R keeps the left edge and stretches, 60 + 200 = 260; neither moves by half, 175
    // + 100 = 275. For tall, T with B gives a height of 100 + 200 = 300, from 490 down to 190.
    struct Case {
        const char16_t* name;
        FrRect want;  // relative to the parent, y upwards
    };
    // Form y counts down from the parent's top: with T, 500 - 20 - 30 = 450;
    // without T or B the centre keeps its offset: 500 - 120 - 30 = 350.
    const Case cases[] = {
        {u"right", {210, 350, 260, 380}},
        {u"both", {10, 350, 260, 380}},
        {u"centre", {275, 350, 325, 380}},
        {u"lower", {10, 450, 60, 480}},
        {u"upper", {10, 450, 60, 480}},
        {u"tall", {100, 190, 120, 490}},  // 100 + (500 - 300) tall, at least 150
    };
    std::vector<FrHandle> kids;
    for (const Case& c : cases)
        kids.push_back(Make(parent, 1, 0, 0, c.name));
    // The file says Main, so this also checks that case is ignored. The result tells whether the
    // form was found.
    EXPECT_EQ(FrFrameApplyForm(parent, u"MAIN"), 1u);
    EXPECT_EQ(FrFrameApplyForm(parent, u"nothing"), 0u);
    FrRectRelayoutPass();
    for (size_t i = 0; i < kids.size(); ++i) {
        FrRect r = Rel(kids[i]);
        FrRect w = cases[i].want;
        EXPECT_EQ(std::vector<float>({r.left, r.bottom, r.right, r.top}),
                  std::vector<float>({w.left, w.bottom, w.right, w.top}))
            << std::string(cases[i].name, cases[i].name + 5);
    }
}

TEST_F(FrFormTest, DuplicatesAndMissingDesignedSizesAreLogged) {
    FrFormLoadFile(Write("[Dup]\r\nDefSize=100,100\r\nfirst=1,2,3,4,L\r\n"
                         "[NoSize]\r\nstretch=1,2,3,4,LR\r\nplain=1,2,3,4,LT\r\n"
                         "screen=1,2,3,4,S\r\n")
                       .c_str());
    // Section names match without case, so the same form again is a duplicate.
    FrFormLoadFile(Write("[DUP]\r\nDefSize=200,200\r\nsecond=1,2,3,4,L\r\n").c_str());
    EXPECT_EQ(Logged("Frame: Form"),
              std::vector<std::string>{"2 Frame: Form 'DUP' hashes to same value as an existing form."});
    // L with R stretches by the change in width, and without T or B the control follows the
    // vertical centre, so stretch needs both designed sizes. Held at the left and top, plain needs
    // neither.
    EXPECT_EQ(Logged("requires"),
              (std::vector<std::string>{
                  "2 Control 'stretch' in form 'NoSize' requires a non-zero 'DefSize' width value",
                  "2 Control 'stretch' in form 'NoSize' requires a non-zero 'DefSize' height value"}));
    FrHandle p = Make(0, 0);
    FrHandle stretch = Make(p, 0, 0, 0, u"stretch");
    FrHandle second = Make(0, 0);
    FrHandle secondChild = Make(second, 0, 0, 0, u"second");
    FrFrameApplyForm(p, u"nosize");
    FrFrameApplyForm(second, u"dup");
    FrRectRelayoutPass();
    FrSize size;
    FrFrameGetGeometry(stretch, nullptr, &size, nullptr, nullptr);
    EXPECT_EQ(size.width, 3);  // loaded despite the warning
    EXPECT_EQ(FrHandleToRecord(secondChild)->form.controlIndex, -1);  // skipped section
    // The first Dup form stays in force with its own size, 100 and not 200.
    EXPECT_EQ(FrFormGetDesignedSize(FrHandleToRecord(second)).width, 100);
}

TEST_F(FrFormTest, MissingFilesAreLoggedWithTheirName) {
    FrFormLoadFile(u"/nonexistent/forms.txt");
    EXPECT_EQ(Lines(), std::vector<std::string>{"2 Frame: Failed to load form file /nonexistent/forms.txt"});
}

TEST_F(FrFormTest, FormsFromCodeMatchChildrenById) {
    FrFormControl controls[] = {
        {7, 10, 10, 30, 20, FR_FORM_LEFT | FR_FORM_TOP, 0, 0, 0},
        {8, 10, 10, 30, 20, FR_FORM_RIGHT | FR_FORM_BOTTOM, 0, 0, 0},
    };
    FrHandle p = Make(0, 0);
    FrFrameSetRect(p, FrPoint{0, 0}, FrSize{200, 100});
    FrHandle a = Make(p, 0, 7), b = Make(p, 0, 8);
    EXPECT_EQ(FrFormRegister(p, u"coded", FrSize{100, 100}, 2, controls), 1u);
    FrRectRelayoutPass();
    FrRect ra = Rel(a), rb = Rel(b);
    EXPECT_EQ(std::vector<float>({ra.left, ra.top}), std::vector<float>({10, 90}));
    // Right anchored, 10 + (200 - 100) = 110. The height is as designed, so the bottom is 100 - 10
    // - 20 = 70.
    EXPECT_EQ(std::vector<float>({rb.left, rb.bottom}), std::vector<float>({110, 70}));
    // A second registration under the name keeps the first.
    controls[0].x = 50;
    FrFormRegister(p, u"CODED", FrSize{100, 100}, 2, controls);
    FrRectRelayoutPass();
    // A 50 here would mean that the second form had won or that the first still read the caller's
    // array.
    EXPECT_EQ(Rel(a).left, 10);
}

// Control indices are 16-bit: the table stops at 65,535 controls in all.
TEST_F(FrFormTest, TooManyControlsStopAtTheLimitAndValuesAreClamped) {
    std::string text = "[Big]\r\nDefSize=100,100\r\nclamped=70000,-70000,90000,5,LB\r\n";
    // With the control above, this makes 65,541, six more than the table takes.
    for (int i = 0; i < 65540; ++i)
        text += "c" + std::to_string(i) + "=1,1,1,1,L\r\n";
    text += "[After]\r\nDefSize=10,10\r\nlate=1,1,1,1,L\r\n";
    FrFormLoadFile(Write(text).c_str());
    std::vector<std::string> limit = Logged("controls in all");
    // Several controls are over the limit, but it is reported just once.
    ASSERT_EQ(limit.size(), 1u);
    FrHandle p = Make(0, 0);
    FrHandle clamped = Make(p, 0, 0, 0, u"clamped");
    FrHandle late = Make(Make(0, 0), 0, 0, 0, u"late");
    FrFrameApplyForm(p, u"big");
    FrFrameApplyForm(FrFrameGetParent(late), u"after");
    FrRectRelayoutPass();
    // Its section comes after the table is full, so the child is matched to no control.
    EXPECT_EQ(FrHandleToRecord(late)->form.controlIndex, -1);
    FrSize size;
    FrFrameGetGeometry(clamped, nullptr, &size, nullptr, nullptr);
    // L alone doesn't stretch, so the width is the form's own 90000, cut to the largest 16-bit
    // value.
    EXPECT_EQ(size.width, 65535);
}

using FrFormDeathTest = FrFormTest;

// GoogleTest runs suites whose names end in DeathTest before the others; the alias gives the same
// fixture such a name.
TEST_F(FrFormDeathTest, AFormHashNotInTheTableIsFatal) {
    FrHandle f = Make(0, 0);
    // Set by hand to a hash under which this test loaded no form.
    FrHandleToRecord(f)->form.formHash = 12345;
    EXPECT_FR_FATAL(FrFormGetDesignedSize(FrHandleToRecord(f)), "FrForm");
}

}  // namespace
