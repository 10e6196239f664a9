// List skins: the drop list's field art by state with its popup, the list's
// widened selection highlight and cell text colours, scroll-bar arrows.
#include <algorithm>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlList.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// Copies one word more than TextCodedLen counts, so the terminator goes along and data() can be
// handed on as a whole coded string. Owning the words lets a test hold two texts at once without
// leaning on the encoder's storage.
std::vector<char16_t> Coded(TextId id) {
    const TextWord* w = TextEncodeId(id);
    return std::vector<char16_t>(w, w + TextCodedLen(w) + 1);
}

// Rectangle of part 1 from the latest paint, measured from the list's own corner. SpyProc writes
// it; the highlight test reads it after its last Paint.
FrRect g_part1{};

// Stands above a list and notes the rectangle of its highlight part.
u32 SpyProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The first word of the paint data is checked as the part's number before the rest is read as
    // a part record, so the larger type is used for part 1 alone.
    if (msg->id == FR_MSG_PAINT && *reinterpret_cast<const u32*>(wparam) == 1)
        g_part1 = reinterpret_cast<const FrPartPaintRecord*>(wparam)->rect;
    // Each message goes on down the chain, so the list below still paints as it would without the
    // spy.
    return FrFrameDefProc(msg, wparam, lparam);
}

class UiCtlListTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    // Builds a closed drop list with two entries and the first one chosen. The strings are
    // delivered before the paint, so the field's text model is there when a test looks for it.
    FrHandle Drop() {
        FrHandle d = Control(parent, UiCtlDropListProc, 0, 0, "D", {100, 500, 300, 530});
        CtlDropListAddItem(d, TextEncodeId(kAb), 1);
        CtlDropListAddItem(d, TextEncodeId(kApple), 2);
        FrFrameSend(d, CTL_DROP_MSG_SELECT, 0, 0);
        Deliver();
        Paint();
        return d;
    }
    FrHandle parent = 0;
};

// One state of the field and the looks expected on its layers. An empty glow means that the glow
// layer must hold no model at all.
struct DropCase {
    const char* state;  // d disabled, o open, h hovered
    std::string field, glow, text;
};

TEST_F(UiCtlListTest, DropListFieldByStateAndItsPopup) {
    const DropCase cases[] = {
        {"", "134713", "", "text#FFFFFFFF"},
        {"d", "300838", "", "text#FFA0A0A0"},
        {"o", "134715", "", "text#FFFFFFFF"},
        {"h", "134713", "134700", "text#FFFFFFFF"},
    };
    // Each state gets a fresh drop list, destroyed at the end of its turn, so a disabled or open
    // one can't colour the next case. The hovered case stands last because the pointer is not
    // moved away again.
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.state);
        FrHandle d = Drop();
        const std::string s = c.state;
        if (s == "d")
            FrFrameEnable(d, 0);
        if (s == "o")
            CtlDropListOpen(d);
        if (s == "h")
            Move(150, 515);
        Paint();
        EXPECT_EQ(Looks(d, UI_LAYER_ART), V({c.field}));
        EXPECT_EQ(Looks(d, UI_LAYER_GLOW), c.glow.empty() ? V({}) : V({c.glow}));
        std::vector<RecModel*> texts = Models(d, UI_LAYER_TEXT);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(Look(texts[0]), c.text);
        EXPECT_EQ(texts[0]->textFlags & 4, 4u);
        if (s == "h") {  // the glow lies 3 inside the field
            // The rows give left, bottom, right, top: the field {100, 500, 300, 530} drawn in by 3
            // on each side is 103, 503, 297, 527.
            EXPECT_NE(RowOf(FrHandleToRecord(d)->content.layers[UI_LAYER_GLOW][0])
                          .find("[103 503 297 527]"),
                      std::string::npos);
        }
        // Opening makes the popup child 0 of the drop list. It must carry both the popup's proc
        // and the plain list skin's, yet show its own art and margins.
        if (s == "o") {
            const FrHandle popup = FrFrameGetChild(d, 0);
            ASSERT_TRUE(popup);
            EXPECT_TRUE(FrFrameHasProc(popup, UiCtlDropPopupProc));
            EXPECT_TRUE(FrFrameHasProc(popup, UiCtlListProc));
            EXPECT_EQ(Looks(popup, UI_LAYER_ART), V({"134714"}));
            FrRect m{};
            FrFrameGetMargins(&m, popup);
            EXPECT_EQ(m.left, 4.0f);
            EXPECT_EQ(m.top, 2.0f);
        }
        FrFrameDestroy(d);
    }
}

TEST_F(UiCtlListTest, SelectionHighlightIsWidenedAndCellTextsColoured) {
    FrHandle l = Control(parent, UiCtlListProc, 0, 0, "L", {100, 100, 300, 200});
    // Pushed after creation, the spy stands above the skin and copies the part's rectangle before
    // the skin handles the paint, so g_part1 holds the size before widening.
    FrFramePushProc(l, SpyProc, 0);
    auto ab = Coded(kAb), apple = Coded(kApple);
    // The cells point into ab and apple, which are declared outside the loop so that the pointers
    // hold until the test ends.
    for (auto* text : {&ab, &apple}) {
        CtlListCell c{};
        c.flags = CTL_CELL_TEXT;
        c.text = text->data();
        FrFrameSend(l, CTL_LIST_MSG_INSERT, FrParam(&c), 0);
    }
    // Rows count from 0, so this selects "apple"; that is why its text is expected in another
    // colour than "ab" below.
    FrFrameSend(l, CTL_LIST_MSG_SELECT, 1, 0);
    // Painted before and after the delivery, so the models and g_part1 read below come from a
    // paint that already has its strings.
    Paint();
    Deliver();
    Paint();
    // The highlight: the part's rectangle widened by 3 left, 5 right, 1 up
    // and down, then the art's 2 outside.
    std::vector<RecModel*> hl = Models(l, 4);
    ASSERT_EQ(hl.size(), 1u);
    EXPECT_EQ(Look(hl[0]), "122679");  // the selected look
    char want[96];
    const FrRect& r = g_part1;
    // 100 is the list's left and bottom edge. The two widenings add up to 5 left, 7 right and 3 up
    // and down: a part {0, 0, 200, 20} would give [95 97 307 123].
    snprintf(want, sizeof want, "[%g %g %g %g]", 100 + r.left - 5, 100 + r.bottom - 3,
             100 + r.right + 7, 100 + r.top + 3);
    EXPECT_NE(RowOf(FrHandleToRecord(l)->content.layers[4][0]).find(want), std::string::npos)
        << RowOf(FrHandleToRecord(l)->content.layers[4][0]) << " " << want;
    std::vector<std::string> texts;
    // Text and look are joined into one string, "ab" and "text#FFF0F0F0" becoming
    // "abtext#FFF0F0F0", so one comparison covers wording, colour and order.
    for (RecModel* m : Models(l, 6))
        texts.push_back(Narrow(reinterpret_cast<const char16_t*>(m->text.c_str())) + Look(m));
    EXPECT_EQ(texts, V({"abtext#FFF0F0F0", "appletext#FFFFEAB8"}));
    CtlListMetrics metrics{};
    FrFrameSend(l, CTL_LIST_MSG_METRICS, 0, FrParam(&metrics));
    EXPECT_EQ(metrics.barProc, UiCtlScrollProc);
    EXPECT_EQ(metrics.left, 4.0f);
    EXPECT_EQ(metrics.bottom, 2.0f);
}

TEST_F(UiCtlListTest, ScrollArrowsPressedAndNot) {
    for (u32 style : {0u, u32(CTL_SCROLL_HORIZONTAL)}) {
        SCOPED_TRACE(style);
        const bool horizontal = style != 0;
        FrHandle s = horizontal
                         ? Control(parent, UiCtlScrollProc, style, 0, "S", {100, 100, 300, 116})
                         : Control(parent, UiCtlScrollProc, style, 0, "S", {100, 100, 116, 300});
        const CtlScrollRange range{0, 100};
        FrFrameSend(s, CTL_SCROLL_MSG_SET_RANGE, FrParam(&range), 0);
        FrFrameSend(s, CTL_SCROLL_MSG_SET_PAGE, 10, 0);
        Paint();
        const std::string arrows = horizontal ? "134724" : "134723";
        // Parts in the order drawn: thumb, track, back arrow (2), forward (1).
        auto arrowLooks = [&] {
            // Collects layer 0 first and then the higher layers, keeping the model order within
            // each, so the result follows the drawing order.
            std::vector<std::string> out;
            for (RecModel* m : Models(s, 0)) {
                // Given the cell size, Look appends the cell's number, as in "134723@0"; the test
                // below therefore matches only the start of the string.
                const std::string l = Look(m, 64, 16);
                if (l.rfind(arrows, 0) == 0)
                    out.push_back(l);
            }
            for (u32 layer = 1; layer < 10; ++layer)
                for (RecModel* m : Models(s, layer)) {
                    const std::string l = Look(m, 64, 16);
                    if (l.rfind(arrows, 0) == 0)
                        out.push_back(l);
                }
            return out;
        };
        // Cells 0 and 1 are the back and forward arrows at rest. Pressing adds 2, so a pressed
        // back arrow shows cell 2 and a pressed forward arrow cell 3.
        EXPECT_EQ(arrowLooks(), V({arrows + "@0", arrows + "@1"}));
        // The track as a textured quad, the thumb as a nine-grid.
        std::vector<std::string> all;
        for (u32 layer = 0; layer < 10; ++layer)
            for (RecModel* m : Models(s, layer))
                all.push_back(Look(m));
        EXPECT_NE(std::find(all.begin(), all.end(), "134725"), all.end());
        EXPECT_NE(std::find(all.begin(), all.end(), "134727"), all.end());
        // Press the forward arrow: at the far end of the bar.
        if (horizontal)
            Down(0, 292, 108);
        else
            Down(0, 108, 108);
        Paint();
        i32 pressed = 0;
        FrFrameSend(s, CTL_SCROLL_MSG_GET_PRESSED, FrParam(&pressed), 0);
        const std::vector<std::string> down = arrowLooks();
        // The bar itself says which part was hit, and the art must agree with that answer: only
        // the pressed arrow changes its cell, the other keeps its resting one.
        if (pressed == 1)
            EXPECT_EQ(down, V({arrows + "@0", arrows + "@3"}));
        else
            EXPECT_EQ(down, V({arrows + "@2", arrows + "@1"})) << pressed;
        EXPECT_NE(pressed, 0);
        // The button is released before the bar is destroyed, so the next style starts with no
        // press left over.
        Up(0, 0, 0);
        FrFrameDestroy(s);
    }
}

}  // namespace
