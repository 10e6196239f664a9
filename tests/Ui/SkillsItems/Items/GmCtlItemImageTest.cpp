// The item icon on the recording back end: the cells, alpha and overlay
// each style draws, key labels, quantity digits, the empty and competitive
// icons, the waiting child while the picture's file is missing, the
// tooltip rules, and the programming errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/SkillsItems/Items/ItemArtKit.h"

namespace GmCtlItemImageTest {
namespace {

using namespace itemskit;

// Builds item icons over a fake item store and a recording renderer, then reads back what each
// layer drew. Make creates and paints a control, and Send delivers a message and paints again, so
// checks see finished layers. Drawn finds a layer's recorded model, from which Cell works out the
// atlas cell and Art the texture label. The layer numbers also index kAtlas, so the two must stay
// in the same order. Items, held files and the picture count sit in the shared fake, which tests
// change between paints.
constexpr u32 kBack = 0, kKey = 1, kIcon = 2, kFrame = 3, kMarkA = 4, kMarkB = 5, kDigit = 6;
constexpr i32 kNone = -1;

// The atlas of each layer: cell size, atlas size, half-texel inset.
struct Atlas {
    float cw, ch, aw, ah, inset;
};
// Nine entries: the six single layers, then one for each of the three digit layers that start at
// kDigit.
constexpr Atlas kAtlas[9] = {{52, 64, 128, 128, 0.5f}, {24, 24, 128, 128, 0}, {52, 64, 64, 64, 0},
                             {52, 64, 128, 128, 0.5f}, {20, 20, 128, 64, 0},  {32, 32, 32, 32, 0},
                             {20, 20, 128, 64, 0},     {20, 20, 128, 64, 0},  {20, 20, 128, 64, 0}};

std::string ArtLabel(u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    // The recorder labels textures with their name in UTF-8.
    std::string out;
    for (const char16_t* c = name; *c; ++c) {
        // Each 16-bit unit is encoded on its own into one, two or three bytes; 0x108, for example,
        // becomes C4 88.
        const u32 v = *c;
        if (v < 0x80) {
            out += char(v);
        } else if (v < 0x800) {
            out += char(0xC0 | (v >> 6));
            out += char(0x80 | (v & 0x3F));
        } else {
            out += char(0xE0 | (v >> 12));
            out += char(0x80 | ((v >> 6) & 0x3F));
            out += char(0x80 | (v & 0x3F));
        }
    }
    return out;
}

class Icon : public ItemArtTest {
protected:
    static constexpr u32 kSalve = 10, kDyed = 11;
    void SetUp() override {
        ItemArtTest::SetUp();
        Fake().items[kSalve] = {25, 20, 5000, 0, 901, false};
        Fake().items[kDyed] = {1, 20, 5001, 0x4, 900, true};
        // 5001 is not in the set, so the dyed item's picture can be found only through its
        // substitute, 6001.
        Fake().held = {5000, 6001};
    }
    FrHandle Make(u32 style, u32 item = kSalve, u32 kind = GM_ITEM_KIND_INVENTORY) {
        const GmCtlItemImageParams p{style, 0, item, kind};
        const FrHandle f = Control(m_parent, GmCtlItemImageProc, 0, FrParam(&p), "icon", {100, 100, 157.6f, 157.6f});
        Paint();
        return f;
    }
    // Returns null for a layer that is not drawn; Cell and Art turn that into kNone and "-".
    static frtest::RecModel* Drawn(FrHandle icon, u32 layer) {
        HandleRecord* m = GmCtlItemImageDrawn(icon, layer);
        return m ? frtest::ModelOf(m) : nullptr;
    }
    // The atlas cell a drawn layer shows, from its top-left texture
    // coordinate and the texture transform's shift; -1 when the layer is
    // not drawn.
    static i32 Cell(FrHandle icon, u32 layer) {
        const frtest::RecModel* m = Drawn(icon, layer);
        if (!m)
            return kNone;
        const std::vector<float>& v = m->geosets.at(0)->vertices;
        // A vertex is five floats with its texture coordinates at offsets 3 and 4, and vertex 2 is
        // the top-left corner, so these are elements 13 and 14.
        float u = v[2 * 5 + 3], w = v[2 * 5 + 4];
        // A cell may be chosen by the vertices or by a shift in the matrix's fourth row; adding
        // both covers either way.
        if (const auto t = m->textureTransforms.find(0); t != m->textureTransforms.end())
            u += t->second.m[3][0], w += t->second.m[3][1];
        const Atlas& a = kAtlas[layer];
        // Undoes the inset before dividing: in a 52-wide cell with inset 0.5, column 1 starts at
        // texel 52.5, and (52.5 - 0.5) / 52 is 1. Rounding absorbs float error.
        const i32 col = i32(std::lround((u * a.aw - a.inset) / a.cw));
        const i32 row = i32(std::lround((w * a.ah - a.inset) / a.ch));
        // The column count is cut to whole cells: 128 / 52 gives 2, so row 1, column 1 is cell 3.
        // For 20-wide cells it is 6, so cell 11 is row 1, column 5.
        return row * i32(a.aw / a.cw) + col;
    }
    static std::string Art(FrHandle icon, u32 layer) {
        const frtest::RecModel* m = Drawn(icon, layer);
        return m ? m->materials.at(0)->textures.at(0)->label : "-";
    }
    // Undrawn digit layers are skipped, so the result holds the visible digits in layer order and
    // is empty when there are none.
    static std::vector<i32> Digits(FrHandle icon) {
        std::vector<i32> out;
        for (u32 l = kDigit; l < kDigit + 3; ++l)
            if (const i32 c = Cell(icon, l); c != kNone)
                out.push_back(c);
        return out;
    }
    void Send(FrHandle icon, u32 id, FrParam w) {
        FrFrameSend(icon, id, w, 0);
        Paint();
    }
};

TEST_F(Icon, TheStyleChoosesCellsAlphaAndOverlay) {
    // The rows fix which flag wins. ALT gives frame 3 even with DIMMED, which alone would turn
    // frame one into 2; BACK_TWO beats ALT for the background but not for the frame; MARK_B hides
    // MARK_A. Only DIMMED lowers the alpha, to 192.
    const struct {
        u32 style;
        i32 back, frame;
        u32 alpha;
        i32 markA, markB;
    } cases[] = {
        {0, 0, 0, 255, kNone, kNone},
        {GM_ITEM_IMAGE_NO_BACK_A, kNone, 0, 255, kNone, kNone},
        {GM_ITEM_IMAGE_NO_BACK_B | GM_ITEM_IMAGE_FRAME_ONE, kNone, 1, 255, kNone, kNone},
        {GM_ITEM_IMAGE_ALT | GM_ITEM_IMAGE_DIMMED | GM_ITEM_IMAGE_FRAME_ONE, 3, 3, 192, kNone, kNone},
        {GM_ITEM_IMAGE_DIMMED | GM_ITEM_IMAGE_FRAME_ONE, 0, 2, 192, kNone, kNone},
        {GM_ITEM_IMAGE_BACK_TWO | GM_ITEM_IMAGE_ALT, 2, 3, 255, kNone, kNone},
        {GM_ITEM_IMAGE_MARK_A, 0, 0, 255, 11, kNone},
        {GM_ITEM_IMAGE_MARK_A | GM_ITEM_IMAGE_MARK_B, 0, 0, 255, kNone, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const FrHandle f = Make(c.style);
        EXPECT_EQ(Cell(f, kBack), c.back);
        EXPECT_EQ(Cell(f, kFrame), c.frame);
        ASSERT_NE(Drawn(f, kIcon), nullptr);
        EXPECT_EQ(Drawn(f, kIcon)->alpha, c.alpha);
        EXPECT_EQ(Cell(f, kMarkA), c.markA);
        EXPECT_EQ(Cell(f, kMarkB), c.markB);
        FrFrameDestroy(f);
    }
    // The icons above have already raised this count. From zero, it shows that a placeholder icon
    // asks for no picture.
    Fake().pictures = 0;
    const FrHandle f = Make(GM_ITEM_IMAGE_MARK_B | GM_ITEM_IMAGE_PLACEHOLDER);
    EXPECT_EQ(Art(f, kBack), ArtLabel(108152));
    EXPECT_EQ(Art(f, kFrame), ArtLabel(108154));
    EXPECT_EQ(Art(f, kMarkB), ArtLabel(337391));
    EXPECT_EQ(Art(f, kIcon), ArtLabel(197730)) << "the placeholder";
    EXPECT_EQ(Fake().pictures, 0u);
}

TEST_F(Icon, KeyCodesPickTheirLabels) {
    std::vector<std::pair<u32, i32>> cases;
    for (u32 k = 0; k < 9; ++k) {
        // Two code ranges share nine labels: 0x31 and 0x60 both give cell 0, 0x39 and 0x68 both
        // give cell 8.
        cases.push_back({0x31 + k, i32(k)});
        cases.push_back({0x60 + k, i32(k)});
    }
    for (u32 k = 0; k < 12; ++k)
        cases.push_back({0x20 + k, i32(10 + k)});
    // These codes sit just below the two ranges but take the cell after them, 9, so the cells do
    // not follow code order.
    for (u32 k : {0x30u, 0x5Fu})
        cases.push_back({k, 9});
    // Mostly the codes directly outside the accepted ranges, which catch a bound that is off by
    // one.
    for (u32 k : {0x1Fu, 0x2Cu, 0x3Au, 0x41u, 0x5Eu, 0x69u, 0x100u})
        cases.push_back({k, kNone});
    const FrHandle f = Make(0);
    for (const auto& [key, cell] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(GmCtlItemImageKeyCell(key), cell);
        // One icon serves all the codes, so a code without a label must also remove the label left
        // by the code before it.
        Send(f, GM_ITEM_IMAGE_MSG_KEY, key);
        EXPECT_EQ(Cell(f, kKey), cell);
    }
    Send(f, GM_ITEM_IMAGE_MSG_KEY, 0);
    EXPECT_EQ(Cell(f, kKey), kNone);
}

TEST_F(Icon, QuantitiesShowAsDigitsFromTheFirstPlace) {
    const FrHandle f = Make(GM_ITEM_IMAGE_QUANTITY);
    EXPECT_EQ(Digits(f), (std::vector<i32>{2, 5})) << "the item's own 25";
    // Quantities 0 and 1 show no digits, 250 fills all three places, and -1 gives up the override
    // so that the item's own 25 returns.
    const struct {
        i32 quantity;
        std::vector<i32> digits;
    } cases[] = {{1, {}}, {0, {}}, {7, {7}}, {10, {1, 0}}, {250, {2, 5, 0}}, {-1, {2, 5}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quantity);
        // The -1 travels as 0xFFFFFFFF, which is accepted although 251 is refused below.
        Send(f, GM_ITEM_IMAGE_MSG_OVERRIDE, FrParam(u32(c.quantity)));
        EXPECT_EQ(Digits(f), c.digits);
        // No case expects 99, so a query that leaves the value unwritten fails the check.
        u32 q = 99;
        FrFrameSend(f, GM_ITEM_IMAGE_MSG_QUANTITY, 0, FrParam(&q));
        EXPECT_EQ(q, c.quantity < 0 ? 25u : u32(c.quantity));
    }
    EXPECT_EQ(Drawn(f, kDigit)->layer, Drawn(f, kIcon)->layer);
    // The last case left 2 and 5 showing, so this style change has digits to remove.
    Send(f, GM_ITEM_IMAGE_MSG_STYLE, 0);
    EXPECT_TRUE(Digits(f).empty()) << "digits only with their style";
    EXPECT_DEATH(FrFrameSend(f, GM_ITEM_IMAGE_MSG_OVERRIDE, 251, 0), "quantity out of range");
}

TEST_F(Icon, AnEmptyIconDrawsBackgroundAndFrameOnly) {
    // Gives competitive entry 8 an icon file that is held; entry 9 gets none and must behave as if
    // there were no item.
    Fake().tableFiles[8] = 7000;
    Fake().held.insert(7000);
    const struct {
        const char* what;
        GmCtlItemImageItem item;
        u32 id;
    } cases[] = {{"no item", {0, 0, GM_ITEM_KIND_INVENTORY}, 0},
                 {"a competitive entry without an icon file", {3, 9, GM_ITEM_KIND_PVP}, 0},
                 {"a competitive entry with its file", {3, 8, GM_ITEM_KIND_PVP}, 8}};
    const FrHandle f = Make(GM_ITEM_IMAGE_QUANTITY);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Send(f, GM_ITEM_IMAGE_MSG_SET_ITEM, FrParam(&c.item));
        u32 id = 99;
        FrFrameSend(f, GM_ITEM_IMAGE_MSG_ITEM_ID, 0, FrParam(&id));
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(Cell(f, kBack), 0);
        EXPECT_EQ(Cell(f, kFrame), 0);
        // The icon layer is tied to the reported id: entry 9 reports 0 and draws nothing, entry 8
        // reports 8 and draws its file.
        EXPECT_EQ(Drawn(f, kIcon) != nullptr, c.id != 0);
        // Even entry 8 shows no digits, although the quantity style is set.
        EXPECT_TRUE(Digits(f).empty());
    }
}

TEST_F(Icon, ThePictureIsRebuiltOnEveryPass) {
    const FrHandle f = Make(0);
    const frtest::RecModel* first = Drawn(f, kIcon);
    const frtest::RecModel* back = Drawn(f, kBack);
    FrFrameInvalidateContent(f);
    Paint();
    EXPECT_EQ(Fake().pictures, 2u);
    // The old pointer is only compared, never followed, because its model may be gone after the
    // repaint.
    EXPECT_NE(Drawn(f, kIcon), first);
    EXPECT_EQ(Drawn(f, kBack), back) << "the other layers are kept";
}

TEST_F(Icon, TheWaitingChildCoversAMissingFileUntilItArrives) {
    // The dyed item's file goes through the appearance substitute: 5001
    // becomes 6001, which the archive holds.
    const FrHandle held = Make(0, kDyed);
    EXPECT_EQ(FrFrameGetChild(held, GM_ITEM_IMAGE_WAIT_CHILD), 0u);
    // The file has to vanish before the icon is made, because the waiting child is expected right
    // after the first paint.
    Fake().held.erase(5000);
    const FrHandle f = Make(0);
    const FrHandle wait = FrFrameGetChild(f, GM_ITEM_IMAGE_WAIT_CHILD);
    ASSERT_NE(wait, 0u);
    for (int i = 0; i < 5; ++i)
        FrTimerTickAll(GM_ITEM_IMAGE_WAIT_POLL);
    Paint();
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(wait), 1.0f);
    // One picture for each of the two icons; five polls without the file have added none.
    EXPECT_EQ(Fake().pictures, 2u);
    Fake().held.insert(5000);
    // A single poll after the file arrives is enough to rebuild the icon and start the child's
    // fade.
    FrTimerTickAll(GM_ITEM_IMAGE_WAIT_POLL);
    Paint();
    EXPECT_EQ(Fake().pictures, 3u) << "the icon rebuilt on the child's notice";
    FrContentTick(GM_ITEM_IMAGE_WAIT_FADE / 2);
    const float half = FrFrameGetAlpha(wait);
    EXPECT_GT(half, 0.0f);
    EXPECT_LT(half, 1.0f);
    // Half a fade plus a whole one runs past the end, so the alpha must stop at 0.
    FrContentTick(GM_ITEM_IMAGE_WAIT_FADE);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(wait), 0.0f);
    // The dyed item's file is available through 6001, so the new item needs no waiting child of
    // its own.
    const GmCtlItemImageItem other{0, kDyed, GM_ITEM_KIND_INVENTORY};
    Send(f, GM_ITEM_IMAGE_MSG_SET_ITEM, FrParam(&other));
    EXPECT_EQ(FrFrameGetChild(f, GM_ITEM_IMAGE_WAIT_CHILD), 0u) << "a new item drops the child";
}

TEST_F(Icon, TooltipsFollowTheItemUnlessTheStyleForbids) {
    const FrHandle f = Make(0, 0);
    EXPECT_FALSE(FrFrameHasTip(f));
    const GmCtlItemImageItem salve{0, kSalve, GM_ITEM_KIND_INVENTORY}, none{0, 0, GM_ITEM_KIND_INVENTORY};
    Send(f, GM_ITEM_IMAGE_MSG_SET_ITEM, FrParam(&salve));
    EXPECT_TRUE(FrFrameHasTip(f));
    Send(f, GM_ITEM_IMAGE_MSG_STYLE, GM_ITEM_IMAGE_DIMMED);
    Send(f, GM_ITEM_IMAGE_MSG_SET_ITEM, FrParam(&none));
    EXPECT_TRUE(FrFrameHasTip(f)) << "a dimmed icon leaves its old tooltip";
    Send(f, GM_ITEM_IMAGE_MSG_STYLE, 0);
    // The icon is already empty here, yet with the plain style back the tooltip must still go.
    Send(f, GM_ITEM_IMAGE_MSG_SET_ITEM, FrParam(&none));
    EXPECT_FALSE(FrFrameHasTip(f));
    const FrSize preferred{40, 48};
    Send(f, GM_ITEM_IMAGE_MSG_SIZE, FrParam(&preferred));
    FrSize measured{};
    // The preferred size wins over the much larger 500 by 500 on offer.
    FrFrameMeasure(&measured, f, FrSize{500, 500});
    EXPECT_EQ(measured.width, 40);
    EXPECT_EQ(measured.height, 48);
}

}  // namespace
}  // namespace GmCtlItemImageTest
