// Message box: buttons by style and their keys, outcomes and closing, the
// check box, links, labels, the skin's procedures and the layout.
#include "Engine/Controls/DlgMsg.h"

#include <algorithm>

#include "App/Evt.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

constexpr u32 kKeyEscape = 9;
constexpr int kSkinnedBox = 2;

// Skinned buttons want 40 x 40 (the button's margins come on top).
u32 ButtonSkin(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_MEASURE) {
        *reinterpret_cast<const FrMeasureRecord*>(w)->wanted = FrSize{40, 40};
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}
u32 TextSkin(const FrMessage* msg, FrParam w, FrParam l) {
    return FrFrameDefProc(msg, w, l);
}

HFrameImageList g_icons = nullptr;
// A picture: its material and the lower corner of its texture window.
std::string Look(const RecMaterial* material, float u, float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p %.4f %.4f", static_cast<const void*>(material), u, v);
    return buf;
}
u32 g_now = 1000;
u32 Now() {
    return g_now;
}
// Set twice: the handler for the shut-down is registered once.
void StartWithIcons(EvtCallRecord*, const void*) {
    DlgMsgSetIconList(g_icons);
    DlgMsgSetIconList(g_icons);
}

class DlgMsgTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
        K().classes[kSkinnedBox].base = DlgMsgProc;
        OnMessage(kSkinnedBox, [](const FrMessage* m, FrParam, FrParam l) -> std::optional<u32> {
            if (m->id != DLG_MSG_MSG_SKIN)
                return std::nullopt;
            *reinterpret_cast<DlgMsgSkin*>(l) = DlgMsgSkin{ButtonSkin, TextSkin};
            return 0u;
        });
    }
    // 400 x 200 at (100, 100), laid out.
    FrHandle Box(u32 style, const TextWord* text = nullptr) {
        FrHandle b = Control(parent, DlgMsgProc, style, FrParam(text), "box", {100, 100, 500, 300});
        Paint();
        return b;
    }
    // The buttons from left to right.
    static std::vector<u32> Buttons(FrHandle box) {
        std::vector<std::pair<float, u32>> at;
        for (u32 id : {2u, 4u, 5u, 6u})
            if (FrHandle b = FrFrameGetChild(box, id)) {
                FrPoint pos{};
                FrFrameGetGeometry(b, &pos, nullptr, nullptr, nullptr);
                at.push_back({pos.x, id});
            }
        std::sort(at.begin(), at.end());
        std::vector<u32> out;
        for (auto& a : at)
            out.push_back(a.second);
        return out;
    }
    // A window is placed by the framework (centred): click where it is.
    void ClickOn(FrHandle f) {
        const FrRect& r = FrHandleToRecord(f)->rect.frame;
        Click((r.left + r.right) / 2, (r.bottom + r.top) / 2);
    }
    static std::vector<float> Place(FrHandle f) {
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(f, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, size.width, size.height};
    }

    FrHandle parent = 0;
};

// Enter clicks the default button and Escape the cancel button, through
// their priority hotkeys, whatever has the focus; the box then closes.
TEST_F(DlgMsgTest, ButtonsByStyleAnswerEnterAndEscape) {
    struct Case {
        u32 style;
        std::vector<u32> buttons;  // left to right
        const char* enter;
        const char* escape;
    } cases[] = {
        {0, {2}, "box7", "box7"},
        {0x2000, {5}, "box10", "box10"},
        {0x2400, {5, 2}, "box10", "box7"},
        {0x5000, {6, 4}, "box11", "box9"},
        {0x5400, {6, 4, 2}, "box11", "box7"},
        {0x7000, {6, 4}, "box11", "box9"},  // 0x2000 does not count beside 0x5000
        {0x7400, {5, 2}, "box10", "box7"},
    };
    for (const Case& c : cases) {
        for (u32 key : {kKeyEnter, kKeyEscape}) {
            FrHandle box = Box(c.style | DLG_MSG_CHECK);
            EXPECT_EQ(Buttons(box), c.buttons) << c.style;
            FrFrameSetFocus(FrFrameGetChild(box, DLG_MSG_CHECK_BOX));
            Key(key);
            EXPECT_EQ(TakeNotes(), Log{key == kKeyEnter ? c.enter : c.escape}) << c.style << " " << key;
            EXPECT_FALSE(FrFrameIsValid(box)) << c.style;
        }
    }
}

TEST_F(DlgMsgTest, StayingBoxAndCheckBox) {
    FrHandle box = Box(DLG_MSG_STAY | DLG_MSG_CHECK | 0x5400);
    const FrHandle check = FrFrameGetChild(box, DLG_MSG_CHECK_BOX);
    ClickOn(check);
    EXPECT_EQ(TakeNotes(), Log{"box8=1"});
    u32 checked = 0;
    FrFrameSend(box, DLG_MSG_MSG_GET_CHECK, 0, FrParam(&checked));
    EXPECT_EQ(checked, 1u);
    ClickOn(check);
    EXPECT_EQ(TakeNotes(), Log{"box8"});
    FrFrameSend(box, DLG_MSG_MSG_SET_CHECK, 1, 0);  // not notified
    FrFrameSend(box, DLG_MSG_MSG_GET_CHECK, 0, FrParam(&checked));
    EXPECT_EQ(checked, 1u);
    EXPECT_EQ(TakeNotes(), Log{});

    ClickOn(FrFrameGetChild(box, DLG_MSG_BUTTON_4));
    EXPECT_EQ(TakeNotes(), Log{"box9"});
    EXPECT_TRUE(FrFrameIsValid(box));
    Key(kKeyEnter);
    EXPECT_EQ(TakeNotes(), Log{"box11"});
    EXPECT_TRUE(FrFrameIsValid(box));
    FrFrameDestroy(box);

    // Without a check box, its messages are misuse.
    FrHandle plain = Box(0);
    EXPECT_FR_FATAL(FrFrameSend(plain, DLG_MSG_MSG_GET_CHECK, 0, FrParam(&checked)), "DlgMsg");
    EXPECT_FR_FATAL(FrFrameSend(plain, DLG_MSG_MSG_SET_CHECK, 1, 0), "DlgMsg");
    EXPECT_FR_FATAL(DlgMsgSetIconList(nullptr), "DlgMsg");
}

TEST_F(DlgMsgTest, LinkClickNotifiesItsIdAndCloses) {
    FrHandle box = Box(0x5400, TextEncodeId(kAb));
    const FrHandle text = CtlViewGetContent(FrFrameGetChild(box, DLG_MSG_TEXT));
    ASSERT_NE(text, 0u);
    // Other notices of the text are not outcomes.
    FrFrameNotifyParent(text, CTLTEXTML_LAID_OUT, 0, 0);
    EXPECT_TRUE(FrFrameIsValid(box));
    FrFrameNotifyParent(text, CTLTEXTML_LINK_CLICK, 5, 0);
    EXPECT_EQ(TakeNotes(), Log{"box6=5"});
    EXPECT_FALSE(FrFrameIsValid(box));
    Deliver();
}

TEST_F(DlgMsgTest, LabelsGoToExistingChildrenOnly) {
    FrHandle box = Box(0);
    FrFrameSend(box, DLG_MSG_MSG_LABEL_6, FrParam(TextEncodeId(kSave)), 0);
    FrFrameSend(box, DLG_MSG_MSG_LABEL_4, FrParam(TextEncodeId(kSave)), 0);
    FrFrameSend(box, DLG_MSG_MSG_LABEL_5, FrParam(TextEncodeId(kSave)), 0);
    FrFrameSend(box, DLG_MSG_MSG_LABEL_CHECK, FrParam(TextEncodeId(kSave)), 0);
    EXPECT_EQ(FrTextPendingCount(), 0u);
    EXPECT_EQ(FrFrameGetChild(box, DLG_MSG_BUTTON_6), 0u);
    FrFrameSend(box, DLG_MSG_MSG_LABEL_2, FrParam(TextEncodeId(kApple)), 0);
    FrFrameSend(box, DLG_MSG_MSG_SET_TEXT, FrParam(TextEncodeId(kAb)), 0);
    Deliver();
    Paint();
    EXPECT_EQ(Texts(FrFrameGetChild(box, DLG_MSG_BUTTON_2)).size(), 1u);
    TArray<char16_t> shown;
    FrFrameSend(FrFrameGetChild(box, DLG_MSG_TEXT), CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&shown));
    EXPECT_EQ(Narrow(shown.Ptr()), "ab");
}

TEST_F(DlgMsgTest, SkinProceduresArePushedOnTheChildren) {
    FrHandle box = Control(parent, kProc[kSkinnedBox], 0x5C00, 0, "box");
    for (u32 id : {2u, 3u, 4u, 6u})
        EXPECT_TRUE(FrFrameHasProc(FrFrameGetChild(box, id), ButtonSkin)) << id;
    EXPECT_TRUE(FrFrameHasProc(FrFrameGetChild(box, DLG_MSG_TEXT), TextSkin));
    EXPECT_TRUE(FrFrameTestStyle(box, FR_STYLE_MODAL | FR_STYLE_WINDOW));
}

TEST_F(DlgMsgTest, LayoutAndMeasure) {
    // Little text: the least size.
    FrHandle small = Box(0, TextEncodeId(kAb));
    Deliver();
    FrSize size{};
    FrFrameMeasure(&size, small, {1000, 1000});
    EXPECT_EQ(size.width, 330);
    EXPECT_EQ(size.height, 130);

    // Buttons 120 wide at least, from the right along the bottom; the icon
    // at the upper left; the check box above the buttons; the text below
    // the top inset, right of the icon.
    // Skinned buttons are taller, so the box is higher than the least.
    FrHandle box = Control(parent, kProc[kSkinnedBox], 0x5400 | DLG_MSG_CHECK | DLG_MSG_ICON_1,
                           FrParam(TextEncodeId(kAb)), "box", {100, 100, 500, 300});
    Deliver();
    Paint();
    const std::vector<float> b2 = Place(FrFrameGetChild(box, 2)), b4 = Place(FrFrameGetChild(box, 4));
    EXPECT_EQ(b2[0], 400 - 120);
    EXPECT_EQ(b2[1], 0);
    EXPECT_EQ(b2[2], 120);
    EXPECT_EQ(b4[0], 400 - 240);
    const float B = b2[3];
    EXPECT_EQ(B, 48);
    EXPECT_EQ(Place(FrFrameGetChild(box, DLG_MSG_ICON)), (std::vector<float>{0, 200 - 56, 56, 56}));
    const std::vector<float> check = Place(FrFrameGetChild(box, DLG_MSG_CHECK_BOX));
    EXPECT_EQ(check[0], 66);
    EXPECT_EQ(check[1], B + 10);
    EXPECT_EQ(check[2], 48);  // a check box takes the button skin too
    const std::vector<float> text = Place(FrFrameGetChild(box, DLG_MSG_TEXT));
    EXPECT_EQ(text[0], 66);
    EXPECT_EQ(text[1] + text[3], 200 - 10);

    // Measured: the icon column beside the text, the check row and the
    // button row below; the button row is the widest here.
    FrFrameMeasure(&size, box, {1000, 1000});
    EXPECT_EQ(size.width, 360);
    EXPECT_EQ(size.height, std::max(56.0f, text[3] + 10) + 10 + check[3] + 16 + B);
}

// The icon is a cell of the process-wide list: 2 with 0x8000, else 1
// without 0x20000, else 0. The list goes at the event context's shut-down,
// and later boxes show no icon.
TEST_F(DlgMsgTest, IconCellsFromTheListUntilShutDown) {
    PropContext* mine = PropGetContext();
    EvtTestSetManual(true);
    // Twice: a list set in a later context goes at that one's shut-down too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EvtTestSetClock(Now);
        g_icons = FrImageListCreate(0, 7, 0, 16, 16, 0);
        for (int k = 0; k < 3; ++k)
            FrImageListAllocIndex(g_icons);
        std::string uv[3];
        for (u32 cell = 0; cell < 3; ++cell) {
            FrSize size{};
            FrPoint origin{};
            HGrMaterial material = FrImageListGetImage(g_icons, cell, &size, &origin);
            uv[cell] = Look(MaterialOf(material), origin.x, origin.y);
            HandleClose(material);
        }
        EvtContext* c = EvtContextCreate(0, StartWithIcons, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(EvtSchedule(c), 1u);
        EvtScheduler(g_now, 1);
        PropSetContext(mine);
        HandleClose(g_icons);  // the boxes keep their own

        auto shownUv = [this](FrHandle box) {
            const FrHandle icon = FrFrameGetChild(box, DLG_MSG_ICON);
            if (!icon || FrContentLayerCount(icon, 5) != 1)
                return std::string("none");
            RecModel* m = Models(icon, 5)[0];
            const RecGeoset* g = m->geosets.at(0);
            float lo[2] = {1e30f, 1e30f};
            for (size_t i = 0; i + 5 <= g->vertices.size(); i += 5)
                for (int a = 0; a < 2; ++a)
                    lo[a] = std::min(lo[a], g->vertices[i + 3 + a]);
            return Look(m->materials.at(0), lo[0], lo[1]);
        };
        const std::pair<u32, std::string> cases[] = {
            {DLG_MSG_ICON_2, uv[2]},
            {DLG_MSG_ICON_2 | DLG_MSG_ICON_0, uv[2]},
            {DLG_MSG_ICON_1, uv[1]},
            {DLG_MSG_ICON_0, uv[0]},
            {DLG_MSG_ICON_1 | DLG_MSG_ICON_0, uv[0]},
            {0, "none"},
        };
        for (const auto& [style, want] : cases) {
            FrHandle box = Box(style);
            EXPECT_EQ(shownUv(box), want) << style;
            EXPECT_EQ(FrFrameGetChild(box, DLG_MSG_ICON) != 0, style != 0);
            FrFrameDestroy(box);
        }
        EXPECT_NE(uv[0], uv[1]);
        EXPECT_NE(uv[1], uv[2]);

        PropSetContext(EvtGetPropContext(c));
        EvtClose();
        for (int i = 0; i < 100 && EvtContextCount() > 0; ++i)
            EvtScheduler(g_now, 1);
        PropSetContext(mine);
        EXPECT_EQ(EvtContextCount(), 0u);
        EvtTestSetClock(nullptr);
        EvtTestReset();
        FrHandle after = Box(DLG_MSG_ICON_1);
        EXPECT_EQ(shownUv(after), "none");
        EXPECT_EQ(Place(FrFrameGetChild(after, DLG_MSG_ICON))[2], 56);
    }
    EvtTestSetManual(false);
}

}  // namespace
