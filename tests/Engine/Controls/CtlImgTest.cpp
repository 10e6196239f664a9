// Pictures: the fit modes of the image control, point and fraction
// conversions, texture transforms, the image-list control, and mouse
// messages that pass through until an owner sets the mask.
#include <cmath>
#include <random>

#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlImg.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// The notes without their first argument (a pointer for mouse messages).
Log Codes(const Log& notes) {
    Log out;
    // A note without '=' stays whole, because find then gives npos and substr takes everything up
    // to the end: "L6=123" and "L6" both become "L6".
    for (const std::string& n : notes)
        out.push_back(n.substr(0, n.find('=')));
    return out;
}

// Each test makes its images under one parent and with one material. Image creates and paints the
// frame, and the static helpers then question it through messages alone, so the tests see what an
// owner of the control would see.
class CtlImgTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
        material = FrGr().buildColorMaterial(0xFF102030u, 0);
    }
    void TearDown() override {
        // The material goes before the base class tears down, the reverse of the order in SetUp.
        HandleCloseSafe(material);
        CtlTest::TearDown();
    }
    // The creation record is a local, so the control may use the pointer to it no longer than
    // until this function returns. The paint before returning settles the placed rectangle, which
    // a paint request updates, so ToPoint and ToFraction can be asked at once.
    FrHandle Image(u32 style, FrSize picture, FrRect at = {100, 100, 200, 200}) {
        const CtlImgRecord r{material, {1, 1}, {0, 0}, picture};
        FrHandle f = Control(parent, CtlImgProc, style, FrParam(&r), "I", at);
        Paint();
        return f;
    }
    static FrPoint ToPoint(FrHandle f, float fx, float fy) {
        // The -1 stays visible when the control writes no answer, which sets that case apart from
        // an answer of zero.
        FrPoint out{-1, -1};
        CtlImgPointQuery q{fx, fy, &out};
        FrFrameSend(f, CTL_IMG_MSG_FRACTION_TO_POINT, FrParam(&q), 0);
        return out;
    }
    static FrPoint ToFraction(FrHandle f, float x, float y) {
        FrPoint out{-1, -1};
        CtlImgPointQuery q{x, y, &out};
        FrFrameSend(f, CTL_IMG_MSG_POINT_TO_FRACTION, FrParam(&q), 0);
        return out;
    }
    // The placed rectangle read back through message 64.
    static std::string Placed(FrHandle f) {
        // Fraction (0, 1) is the lower left corner, since fy runs down from the top while frame
        // coordinates run up. The text therefore reads left, bottom, right, top, relative to the
        // frame.
        const FrPoint bl = ToPoint(f, 0, 1), tr = ToPoint(f, 1, 0);
        char s[64];
        snprintf(s, sizeof s, "%g %g %g %g", bl.x, bl.y, tr.x, tr.y);
        return s;
    }
    static std::string Measure(FrHandle f, float w, float h) {
        // Starts at -1 so that an expected "0x0" proves the control wrote the size.
        FrSize wanted{-1, -1};
        FrMeasureRecord r{w, h, &wanted};
        FrMsgSendTop(FrHandleToRecord(f), FR_MSG_MEASURE, FrParam(&r), 0);
        char s[32];
        snprintf(s, sizeof s, "%gx%g", wanted.width, wanted.height);
        return s;
    }
    FrHandle parent = 0;
    HGrMaterial material = nullptr;
};

TEST_F(CtlImgTest, FitModesOfAWidePictureInASquareFrame) {
    // A 200x100 picture meets a 100x100 frame. Fill takes the larger ratio, 1, so the picture
    // stays 200 wide: centred it sticks out 50 on both sides and shows u from 50/200 to 150/200,
    // anchored it starts at 0 and shows u up to 100/200. Fit takes the smaller ratio, 0.5, giving
    // 100x50 with (100 - 50) / 2 = 25 free below and above, hence 125 to 175 in the row.
    struct Case {
        const char* name;
        u32 style;
        const char* placed;
        const char* row;
    } cases[] = {
        {"stretch", 0, "0 0 100 100", "frme 6 [100 100 200 200] uv(0 1)-(1 0) #FF102030"},
        {"fill centred", CTL_IMG_FILL, "-50 0 150 100",
         "frme 6 [100 100 200 200] uv(0.25 1)-(0.75 0) #FF102030"},
        {"fill anchored", CTL_IMG_FILL_ANCHORED, "0 0 200 100",
         "frme 6 [100 100 200 200] uv(0 1)-(0.5 0) #FF102030"},
        {"anchored wins over centred", CTL_IMG_FILL | CTL_IMG_FILL_ANCHORED, "0 0 200 100",
         "frme 6 [100 100 200 200] uv(0 1)-(0.5 0) #FF102030"},
        {"fit", CTL_IMG_FIT, "0 25 100 75", "frme 6 [100 125 200 175] uv(0 1)-(1 0) #FF102030"},
    };
    for (const Case& c : cases) {
        FrHandle f = Image(c.style, {200, 100});
        EXPECT_EQ(Placed(f), c.placed) << c.name;
        EXPECT_EQ(Rows(f, 5), (Log{c.row})) << c.name;
        // The measured size keeps the proportions in every mode, stretch and fill included:
        // 200x100 is scaled by 0.5 to go into the offered 100x100.
        EXPECT_EQ(Measure(f, 100, 100), "100x50") << c.name;
        FrFrameDestroy(f);
    }
}

TEST_F(CtlImgTest, PointsAndFractionsAreInverse) {
    FrHandle f = Image(0, {200, 100});
    // Stretched: the centre is the middle of the picture, fy = 0 its top.
    FrPoint c = ToFraction(f, 50, 50);
    EXPECT_EQ(c.x, 0.5f);
    EXPECT_EQ(c.y, 0.5f);
    // The frame's lower left corner is the picture's bottom, so y = 0 gives fy = 1; the ToPoint
    // check below runs the same flip the other way.
    c = ToFraction(f, 0, 0);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 1.0f);
    c = ToPoint(f, 0, 0);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 100.0f);
    FrFrameDestroy(f);

    // The fixed seed gives the same sizes and fractions on each run, so a failing case can be
    // repeated.
    std::mt19937 rng(7);
    // Sizes start at 1 to keep every frame and picture from losing its area, which has its own
    // test below. Fractions reach half a picture beyond each edge, so a conversion that clamps to
    // 0..1 would fail here.
    std::uniform_real_distribution<float> size(1, 400), frac(-0.5f, 1.5f);
    const u32 styles[] = {0, CTL_IMG_FILL, CTL_IMG_FILL_ANCHORED, CTL_IMG_FIT};
    for (int i = 0; i < 40; ++i) {
        const float w = std::round(size(rng)), h = std::round(size(rng));
        // Forty rounds over four styles give ten random sizes to each; the i printed on failure
        // names the style as i % 4.
        f = Image(styles[i % 4], {size(rng), size(rng)}, {10, 10, 10 + w, 10 + h});
        for (int k = 0; k < 10; ++k) {
            const float fx = frac(rng), fy = frac(rng);
            const FrPoint p = ToPoint(f, fx, fy);
            const FrPoint back = ToFraction(f, p.x, p.y);
            // The round trip scales by the placed size and divides by it again, so an exact match
            // cannot be asked of floats.
            EXPECT_NEAR(back.x, fx, 1e-4f) << i;
            EXPECT_NEAR(back.y, fy, 1e-4f) << i;
        }
        FrFrameDestroy(f);
    }
}

TEST_F(CtlImgTest, APictureOrFrameWithoutAreaDrawsNothing) {
    // One side at zero is enough to leave no proportion to work with, so width, height and both
    // are tried in each style.
    for (FrSize picture : {FrSize{0, 100}, FrSize{200, 0}, FrSize{0, 0}}) {
        for (u32 style : {0u, u32(CTL_IMG_FILL), u32(CTL_IMG_FILL_ANCHORED), u32(CTL_IMG_FIT)}) {
            FrHandle f = Image(style, picture);
            EXPECT_EQ(FrContentLayerCount(f, 5), 0u);
            EXPECT_EQ(Measure(f, 100, 100), "0x0");
            // The conversion must answer 0 here instead of dividing by an empty placed rectangle;
            // a NaN would fail this comparison too.
            EXPECT_EQ(ToFraction(f, 50, 50).x, 0.0f);
            FrFrameDestroy(f);
        }
    }
    // The content part paints no frame without area; a paint request that
    // says so anyway adds nothing.
    FrHandle flat = Image(CTL_IMG_FIT, {200, 100});
    FrFrameRecord* rec = FrHandleToRecord(flat);
    for (FrSize size : {FrSize{100, 0}, FrSize{0, 100}}) {
        FrPaintRecord p{0x20, size.width, size.height, {0, 0, size.width, size.height},
                        {0, 0, size.width, size.height}, 0, 0};
        // The request is made by hand, so content.painting carries the same 0x20 as the record
        // while it runs and is cleared right after, leaving the same state for the second size.
        rec->content.painting = 0x20;
        FrMsgSendTop(rec, FR_MSG_PAINT_REQUEST, FrParam(&p), 0);
        rec->content.painting = 0;
        EXPECT_EQ(FrContentLayerCount(flat, 5), 1u);  // the earlier picture only
        // The placement of the earlier paint, "0 25 100 75" for this fit, must be gone: each
        // fraction now maps to the origin.
        EXPECT_EQ(Placed(flat), "0 0 0 0");
    }
}

TEST_F(CtlImgTest, TextureTransformsReachTheirStages) {
    FrHandle f = Image(0, {64, 64});
    // A record is a stage number and three rows of four, with the offset in the last column. In
    // the model's 4x4 matrix the offset sits in row 3, so the 0.5 of the first row is looked up
    // below as m[3][0] and the 0.25 of the second as m[3][1].
    CtlImgTransform t[2] = {{1, {{2, 0, 0, 0.5f}, {0, 3, 0, 0.25f}, {0, 0, 1, 0}}},
                            {3, {{1, 0, 0, 0}, {0, 1, 0, 0.75f}, {0, 0, 1, 0}}}};
    CtlImgTransforms list{2, t};
    FrFrameSend(f, CTL_IMG_MSG_SET_TRANSFORMS, FrParam(&list), 0);
    Paint();
    std::vector<RecModel*> models = Models(f, 5);
    ASSERT_EQ(models.size(), 1u);
    auto& tt = models[0]->textureTransforms;
    // Two entries for stages 1 and 3: they are found by stage number, not by their place in the
    // list, and stage 2 between them gets none.
    ASSERT_EQ(tt.size(), 2u);
    EXPECT_EQ(tt[1].m[0][0], 2.0f);
    EXPECT_EQ(tt[1].m[1][1], 3.0f);
    EXPECT_EQ(tt[1].m[3][0], 0.5f);
    EXPECT_EQ(tt[1].m[3][1], 0.25f);
    EXPECT_EQ(tt[3].m[0][0], 1.0f);  // each record starts from identity
    // Combined with the first record, this offset would be 0.25 + 0.75 = 1 or 3 * 0.75 + 0.25 =
    // 2.5, depending on the order.
    EXPECT_EQ(tt[3].m[3][1], 0.75f);
    EXPECT_TRUE(Rec().marks[3].empty());  // the texture stack is left as found
}

TEST_F(CtlImgTest, ImageListCellOverTheFrame) {
    HFrameImageList list = FrImageListCreate(0, 7, 0, 16, 24, 0);
    // Three cells make 0 to 2 the valid indices, so the control below shows the last one.
    for (int k = 0; k < 3; ++k)
        FrImageListAllocIndex(list);
    const CtlImageRef ref{list, 2};
    FrHandle f = Control(parent, CtlImageListProc, 0, FrParam(&ref), "L", {100, 100, 140, 120});
    FrHandle none = Control(parent, CtlImageListProc, 0, 0, "N", {300, 100, 340, 120});
    Paint();
    EXPECT_EQ(FrContentLayerCount(f, 5), 1u);
    // The comparison stops after "uv", leaving open where the list keeps the cell in its texture.
    // The rectangle is the whole 40x20 frame although the cell is 16x24.
    EXPECT_EQ(Rows(f, 5)[0].substr(0, 27), "frme 6 [100 100 140 120] uv");
    EXPECT_EQ(Measure(f, 100, 100), "16x24");
    EXPECT_EQ(FrContentLayerCount(none, 5), 0u);
    EXPECT_EQ(Measure(none, 100, 100), "0x0");
    HFrameImageList got = nullptr;
    i32 index = 0;
    CtlImageListGetImage(f, &got, &index);
    EXPECT_EQ(index, 2);
    EXPECT_NE(got, nullptr);
    // The handle that CtlImageListGetImage hands out belongs to the caller, who has to close it.
    HandleCloseSafe(got);
    // The index pointer may be null. The variable still holds the closed handle from before, so
    // the check that follows proves that null was written.
    CtlImageListGetImage(none, &got, nullptr);
    EXPECT_EQ(got, nullptr);
    // Index -1 shows nothing.
    const CtlImageRef off{list, -1};
    FrFrameSend(f, CTL_IMAGELIST_MSG_SET_IMAGE, FrParam(&off), 0);
    Paint();
    EXPECT_EQ(FrContentLayerCount(f, 5), 0u);
    EXPECT_EQ(Measure(f, 100, 100), "0x0");
    // The index alone brings the picture back, so the list given along with index -1 was kept.
    FrFrameSend(f, CTL_IMAGELIST_MSG_SET_INDEX, 1, 0);
    EXPECT_EQ(CtlImageListGetIndex(f), 1);
    Paint();
    EXPECT_EQ(FrContentLayerCount(f, 5), 1u);
    HandleClose(list);
}

TEST_F(CtlImgTest, MouseMessagesPassThroughUntilTheMaskIsSet) {
    HFrameImageList list = FrImageListCreate(0, 7, 0, 16, 16, 0);
    FrImageListAllocIndex(list);
    const CtlImageRef ref{list, 0};
    FrHandle l = Control(parent, CtlImageListProc, 0, FrParam(&ref), "L", {100, 100, 140, 140});
    FrHandle i = Image(0, {10, 10}, {300, 100, 340, 140});
    // The test gives up its own handle while the list control still lives, so the control must not
    // depend on it.
    HandleClose(list);
    Paint();
    for (FrHandle f : {l, i}) {
        // The points (120, 120) and (320, 120) lie inside L and I, yet the hit test has to answer
        // with the parent behind them.
        FrMouseEvent e = Ev(0, f == l ? 120 : 320, 120, 0);
        u32 code = 0;
        EXPECT_EQ(FrMouseHitTest(&e, FR_MOUSE_LEFT, &code), FrHandleToRecord(parent));
    }
    // Hover (6) on entering, mouse down (7), the end of a drag from it (8);
    // leaving the first one is its hover 6 as the pointer reaches the second.
    const Log want[2] = {{"L6", "L7", "L8"}, {"L6", "I6", "I7", "I8"}};
    for (FrHandle f : {l, i}) {
        const float x = f == l ? 120 : 320;
        FrFrameSetMouseMask(f, FR_MOUSE_LEFT | FR_MOUSE_HOVER, 0);
        Move(x, 120);
        Down(0, x, 120);
        FrFrameBeginDrag(f, 0, 0, 7, nullptr, 0);
        // The pointer leaves both frames with the button held, so the release happens away from
        // the frame and its drag end (8) still has to be sent there.
        Move(600, 600, 1);
        Up(0, 600, 600);
        // The text after '=' is dropped, and TakeNotes empties the log so that the second round
        // starts afresh. L keeps its mask in that round, which is why its L6 shows up there.
        EXPECT_EQ(Codes(TakeNotes()), want[f == l ? 0 : 1]);
    }
}

}  // namespace
