// Price texts decoded through the text system with placeholder strings, and
// the markup filter on a real edit box.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrKey.h"
#include "Text/TextCache.h"
#include "Text/TextDecode.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"
#include "Ui/StoreVendorTemplates/Store/StoreSpring.h"
#include "Ui/StoreVendorTemplates/Store/StoreTabs.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreStringsKit.h"

namespace storecontrolstest {

namespace {

// Checks the store's price texts, badge, markup filter, tabs, categories page, panel, click sound
// and flying item. Plain functions are run over tables of inputs, while frames are created, sent
// messages and ticked by hand, and then read back through their geometry, text or recorded models.
// The fixture adds the placeholder strings to the archive after the base setup, and the expected
// texts are built from those. Sounds and entered shops reach the tests through global pointers,
// which a test must aim at its own vectors before anything plays or a shop is entered.
class StoreControlsTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        storestringskit::StoreUseStrings(m_archive);
    }
};

TEST_F(StoreControlsTest, PriceTextsShowTheCurrencyAndTheListPrice) {
    struct Row {
        u32 currency;
        float list;
        std::u16string want;
    };
    // The currency picks the amount: 2 gives 2.25. Currency 0 joins the amounts of 2 and 3 and
    // leaves out that of 1. The "was" form needs a single currency and a list price above zero, so
    // 9.0 with currency 0 and -1.0 with currency 3 change nothing.
    const Row kRows[] = {
        {2, 0.0f, u"2,25 EUR"},
        {1, 0.0f, u"$1.50"},
        {3, 0.0f, u"GBP 3.00"},
        {0, 0.0f, u"2,25 EUR + GBP 3.00"},
        {0, 9.0f, u"2,25 EUR + GBP 3.00"},
        {2, 8.99f, u"was 8,99 EUR now 2,25 EUR"},
        {1, 9.99f, u"was $9.99 now $1.50"},
        {3, -1.0f, u"GBP 3.00"},
    };
    for (const Row& r : kRows) {
        // Amounts are indexed by currency. Slot 0 stays 0, since currency 0 stands for a pair and
        // has no amount of its own.
        const StorePriceRecord record{{0.0f, 1.5f, 2.25f, 3.0f}, r.currency, r.list};
        EXPECT_EQ(DecodeNow(StorePriceText(record)), r.want) << r.currency << " " << r.list;
    }
}

TEST_F(StoreControlsTest, APriceLabelShowsItsRecordAndTakesAnother) {
    auto shown = [&](FrHandle label) {
        // The text arrives through the text system, not at once, so deliveries and content ticks
        // take turns for a fixed 50 rounds before it is read.
        for (int i = 0; i < 50; ++i) {
            DeliverWithin(20);
            FrContentTick(0);
        }
        TArray<char16_t> text;
        FrFrameSend(label, CTLTEXTML_MSG_GET_DISPLAY, 0, reinterpret_cast<FrParam>(&text));
        // Drops a closing terminator if the array has one. The count is tested first, so an empty
        // text does not index before the array.
        return std::u16string(text.Ptr(), text.Count() && !text[text.Count() - 1] ? text.Count() - 1 : text.Count());
    };
    const StorePriceRecord first{{0.0f, 1.5f, 2.25f, 3.0f}, 2, 0.0f};
    const FrHandle label = Control(Parent(), StorePriceLabelProc, 0x2300, reinterpret_cast<FrParam>(&first), "price",
                                   {0, 0, 300, 20});
    EXPECT_EQ(shown(label), u"2,25 EUR");
    // Changes the currency, its amount and the list price together, so a label that kept any part
    // of the first record would show it.
    const StorePriceRecord second{{0.0f, 4.99f, 2.25f, 3.0f}, 1, 9.99f};
    FrFrameSend(label, STORE_PRICE_LABEL_SET, reinterpret_cast<FrParam>(&second), 0);
    EXPECT_EQ(shown(label), u"was $9.99 now $4.99");
    // Without a record at creation the label exists but shows nothing.
    const FrHandle empty = Control(Parent(), StorePriceLabelProc, 0x2300, 0, "empty", {0, 30, 300, 50});
    EXPECT_EQ(shown(empty), u"");

    // The badge: its text by kind, and its size.
    for (const u32 kind : {0u, 1u}) {
        const FrHandle badge = Control(Parent(), StoreBadgeProc, 0, reinterpret_cast<FrParam>(&kind), "badge");
        const FrHandle text = FrFrameGetChild(badge, 0);
        ASSERT_TRUE(text);
        // 500 by 500 is offered and the answer comes back through the pointer in the record. The
        // badge keeps its own size and does not fill the offer.
        FrSize wanted{};
        FrMeasureRecord measure{500, 500, &wanted};
        FrMsgSendTop(FrHandleToRecord(badge), FR_MSG_MEASURE, reinterpret_cast<FrParam>(&measure), 0);
        EXPECT_EQ(wanted.width, 128.0f);
        EXPECT_EQ(wanted.height, 128.0f);
        FrFrameDestroy(badge);
    }

    // A material of an image file: one texture, the store's stage and flags.
    HGrMaterial material = StoreMaterialFromFile(u"pic", 0);
    // Tested before MaterialOf looks behind the handle.
    ASSERT_NE(material, nullptr);
    const frtest::RecMaterial* m = frtest::MaterialOf(material);
    ASSERT_EQ(m->textures.size(), 1u);
    EXPECT_EQ(m->textures[0]->flags, 0x30u);
    EXPECT_EQ(m->stageValues, std::vector<u32>{7});
    EXPECT_EQ(m->stageFlags, std::vector<u32>{18});
    EXPECT_EQ(m->flags, 992u);
    EXPECT_EQ(m->sort, 0u);
    // Closed only after the last read of m, which describes the material behind this handle.
    HandleClose(material);
}

TEST_F(StoreControlsTest, MarkupCharactersNeverReachAStoreEditBox) {
    const FrHandle box = Control(Parent(), CtlEditProc, 0, 0, "ed", {0, 0, 200, 20});
    // Pushed over the edit box's own procedure, so it sees each character before the box does.
    FrFramePushProc(box, StoreMarkupFilterProc, 0);
    for (char16_t c : std::u16string(u"<b>a<>c")) {
        FrKeyEvent e{c, 0, 0};
        FrMsgSendTop(FrHandleToRecord(box), FR_MSG_CHARACTER, reinterpret_cast<FrParam>(&e), 0);
    }
    char16_t text[32];
    CtlEditGetText(box, 32, text);
    // Only the angle brackets are dropped, not what stands between them: the b of "<b>" stays,
    // which gives "bac".
    EXPECT_EQ(std::u16string(text), u"bac");
}

TEST(StoreTabTest, SkinsSquaresAndPulse) {
    // The mixed styles fix which bit wins: 0x400 over 0x4000, 0x1000 over 0x800, and 0x800 over
    // 0x2000. A style with none of these bits, such as 0x300, falls back to skin 0.
    const u32 kSkins[][2] = {{0x400, 0},  {0x4000, 4}, {0x1000, 2},          {0x800, 1}, {0x2000, 3},
                             {0x0, 0},    {0x4400, 0}, {0x1000 | 0x800, 2}, {0x300, 0}, {0x2800, 1}};
    for (const auto& k : kSkins)
        EXPECT_EQ(StoreTabSkin(k[0]), k[1]) << std::hex << k[0];

    struct Square {
        float w, h;
        u32 skin;
        FrRect want;
    };
    // The side is the smaller of width and height. At 120 by 40, skin 2 sits at the right, from
    // 120 - 40 = 80, while skins 0 and 4 start at the left. At 30 by 50 the square keeps to the
    // bottom, 0 to 30.
    const Square kSquares[] = {
        {120, 40, 0, {0, 0, 40, 40}},  {120, 40, 4, {0, 0, 40, 40}}, {120, 40, 2, {80, 0, 120, 40}},
        {30, 50, 1, {0, 0, 30, 30}},   {30, 50, 0, {0, 0, 30, 30}},
    };
    for (const Square& q : kSquares) {
        const FrRect r = StoreTabSquare(q.w, q.h, q.skin);
        EXPECT_EQ(std::vector<float>({r.left, r.bottom, r.right, r.top}),
                  std::vector<float>({q.want.left, q.want.bottom, q.want.right, q.want.top}))
            << q.w << "x" << q.h << " skin " << q.skin;
    }

    // The pulse rises past 0.9, falls below 0.1, rises again.
    StoreSpring pulse{0.5f, 0.0f, 1.0f, 0.0f};
    std::vector<float> turns;
    float lastTarget = pulse.target;
    // 600 steps of a sixtieth are ten seconds, enough for the three turns asked for below.
    for (int k = 0; k < 600; ++k) {
        StoreTabPulseStep(&pulse, 1.0f / 60.0f);
        // The target changes only when the pulse turns, so the value noted here is where it
        // turned.
        if (pulse.target != lastTarget) {
            turns.push_back(pulse.value);
            lastTarget = pulse.target;
        }
    }
    ASSERT_GE(turns.size(), 3u);
    for (size_t i = 0; i < turns.size(); ++i) {
        // The pulse starts out rising, so even entries are the upper turns and odd ones the lower.
        if (i % 2 == 0)
            EXPECT_GT(turns[i], 0.9f) << i;
        else
            EXPECT_LT(turns[i], 0.1f) << i;
    }
}

// What a tab draws in one content layer: each model's place and texture
// coordinates (cells of 64 x 64 on a 128 x 128 sheet, row by row).
std::vector<std::string> StoreTabRows(FrHandle tab, u32 layer) {
    std::vector<std::string> rows;
    const auto& layers = FrHandleToRecord(tab)->content.layers;
    // A layer that does not exist gives an empty list, the same as a layer without models.
    if (layer < layers.Count())
        for (HGrModel m : layers[layer]) {
            const std::string row = frtest::RowOf(m);
            // Keeps the row up to its last bracket, the end of the texture coordinates. Whatever
            // follows would make the fixed strings below depend on more than place and cell.
            rows.push_back(row.substr(0, row.rfind(')') + 1));
        }
    return rows;
}

TEST_F(StoreControlsTest, ATabDrawsItsSkinCellInASquareAndPulsesItsHighlight) {
    // A large tab (square at the left) and a small one (square at the right).
    FrHandle tabs[2];
    // Both tabs are 120 by 40, the second one 100 higher, which is why its square is expected at
    // 80 to 120 across and 100 to 140 up.
    for (u32 k = 0; k < 2; ++k)
        tabs[k] = Control(Parent(), StoreTabButtonProc, k ? 0x800 : 0x4000, 0, "tab" + std::to_string(k),
                          {0, 100.0f * k, 120, 100.0f * k + 40});
    // The coordinates are pulled in by half a texel, 0.5 / 128 = 0.00390625, so a cell runs from
    // there to 63.5 / 128 = 0.496094. Cells 2 and 3 are in the second row, where the same inset is
    // added to 0.5 and taken from 1.
    const std::string kCell0 = "uv(0.00390625 0.496094)-(0.496094 0.00390625)";
    const std::string kCell2 = "uv(0.00390625 0.996094)-(0.496094 0.503906)";
    const std::string kCell3 = "uv(0.503906 0.996094)-(0.996094 0.503906)";
    Paint();
    EXPECT_EQ(StoreTabRows(tabs[0], 0), std::vector<std::string>{"frme 6 [0 0 40 40] " + kCell0});
    EXPECT_EQ(StoreTabRows(tabs[1], 0), std::vector<std::string>{"frme 6 [80 100 120 140] " + kCell0});
    // Selected: only the large tab shows its selected cell.
    for (const FrHandle tab : tabs)
        FrFrameSend(tab, STORE_TAB_SET_SELECTED, 1, 0);
    Paint();
    EXPECT_EQ(StoreTabRows(tabs[0], 0), std::vector<std::string>{"frme 6 [0 0 40 40] " + kCell2});
    EXPECT_EQ(StoreTabRows(tabs[1], 0), std::vector<std::string>{"frme 6 [80 100 120 140] " + kCell0});

    // The highlight: cell 3 over the square, its alpha the pulse's value.
    int object = 0;
    // A non-null pointer turns the highlight on and null turns it off again.
    FrFrameSend(tabs[0], STORE_TAB_HIGHLIGHT, reinterpret_cast<FrParam>(&object), 0);
    Paint();
    ASSERT_EQ(StoreTabRows(tabs[0], 1), std::vector<std::string>{"frme 6 [0 0 40 40] " + kCell3});
    const frtest::RecModel* glow = frtest::ModelOf(FrHandleToRecord(tabs[0])->content.layers[1][0]);
    // A second pulse with the tab's starting values, stepped by the same dt after each update. The
    // two must agree in every frame: a value of 0.5 gives an alpha of 127, as the conversion cuts
    // 127.5.
    StoreSpring pulse{0.5f, 0.0f, 1.0f, 0.0f};
    // 229 and 26 are the pulse's turning values 0.9 and 0.1 on the scale of 255. The low mark is
    // tracked only once the high one has been passed, so a dim start cannot be taken for the pulse
    // having turned.
    u32 brightest = 0, dimmestAfter = 255;
    for (int k = 0; k < 120; ++k) {
        const float dt = 1.0f / 60.0f;
        FrMsgBroadcastInternal(FR_MSG_UPDATE, reinterpret_cast<FrParam>(&dt), 0);
        StoreTabPulseStep(&pulse, dt);
        ASSERT_EQ(glow->alpha, u32(std::clamp(pulse.value, 0.0f, 1.0f) * 255.0f)) << k;
        brightest = std::max(brightest, glow->alpha);
        if (brightest > 229)
            dimmestAfter = std::min(dimmestAfter, glow->alpha);
    }
    EXPECT_GT(brightest, 229u);
    EXPECT_LT(dimmestAfter, 26u) << "the pulse turns";
    // Back to null: the second layer must hold no model after the next paint.
    FrFrameSend(tabs[0], STORE_TAB_HIGHLIGHT, 0, 0);
    Paint();
    EXPECT_TRUE(StoreTabRows(tabs[0], 1).empty());
}

// Has to point at a live vector before anything plays, as the recorder does not test it.
std::vector<std::string>* s_storeSounds;
// Notes a sound as its file id and flags, so a test can compare it without the file name's text.
void StoreRecordSound(const char16_t* name, u32 flags) {
    s_storeSounds->push_back(std::to_string(FileNameToId(name)) + "/" + std::to_string(flags));
}

std::vector<u32>* s_storeShops;
// Notes the shop number carried in w and answers the message itself. Everything else goes to the
// default procedure.
u32 StoreShopProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == STORE_BC_ENTER_SHOP) {
        s_storeShops->push_back(u32(w));
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}

TEST_F(StoreControlsTest, TheCategoriesPageSelectsATabAndEntersItsShop) {
    std::vector<std::string> sounds;
    std::vector<u32> shops;
    s_storeSounds = &sounds;
    s_storeShops = &shops;
    // A copy of the default table with only the sound player replaced, so the other entries keep
    // working.
    UiNeighbours neighbours = *UiDefaultNeighbours();
    neighbours.sndPlay = StoreRecordSound;
    UiSetNeighbours(&neighbours);
    // Subscribed before the page exists, so that no shop entry is missed.
    FrFrameSubscribe(FrFrameCreate(Parent(), 0, 9, StoreShopProc, 0, nullptr), STORE_BC_ENTER_SHOP);

    const FrHandle page = Control(Parent(), StoreCategoriesProc, 0, 0, "categories", {0, 0, 400, 60});
    const FrHandle tabs[2] = {FrFrameGetChild(page, 0), FrFrameGetChild(page, 1)};
    ASSERT_TRUE(tabs[0] && tabs[1]);
    // Each tab fills the 50 cut off the right of what is left.
    Paint();
    // In a page 400 wide, tab 0 takes 350 to 400 and tab 1 takes 300 to 350, both at the full
    // height of 60.
    for (u32 k = 0; k < 2; ++k) {
        FrPoint at{};
        FrSize size{};
        FrFrameGetGeometry(tabs[k], &at, &size, nullptr, nullptr);
        EXPECT_EQ(std::vector<float>({at.x, at.y, size.width, size.height}),
                  std::vector<float>({350.0f - 50 * k, 0, 50, 60}))
            << k;
    }
    const std::string click = "175330/" + std::to_string(0x2042);
    // One digit per tab, so "10" means that tab 0 is selected and tab 1 is not.
    auto selected = [&] {
        return std::to_string(FrFrameSend(tabs[0], STORE_TAB_IS_SELECTED, 0, 0)) +
               std::to_string(FrFrameSend(tabs[1], STORE_TAB_IS_SELECTED, 0, 0));
    };

    // Selected by message: the page enters shop 1; the tab and the page click.
    FrFrameSend(tabs[0], STORE_TAB_SELECT, 0, 0);
    // The shop numbers run against the tab numbers: tab 0 enters shop 1 and tab 1 enters shop 0.
    EXPECT_EQ(shops, std::vector<u32>{1});
    EXPECT_EQ(selected(), "10");
    EXPECT_EQ(sounds, std::vector<std::string>(2, click));

    // Clicked with the first button: the other tab, shop 0; other buttons do nothing.
    FrMouseMsg press{1, 0, 5, 5, 1, 0, 0};
    FrMsgSendTop(FrHandleToRecord(tabs[1]), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&press), 0);
    EXPECT_EQ(shops, std::vector<u32>{1});
    press.button = 0;
    FrMsgSendTop(FrHandleToRecord(tabs[1]), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&press), 0);
    EXPECT_EQ(shops, (std::vector<u32>{1, 0}));
    EXPECT_EQ(selected(), "01");
    // Two clicks from the selection by message and two from the press that counted, so the ignored
    // press was silent as well.
    EXPECT_EQ(sounds.size(), 4u);

    // A highlight pulses until it is turned off; the page survives its tabs' teardown.
    int dummy = 0;
    FrFrameSend(tabs[0], STORE_TAB_HIGHLIGHT, reinterpret_cast<FrParam>(&dummy), 0);
    for (int k = 0; k < 60; ++k) {
        const float dt = 1.0f / 60.0f;
        FrMsgBroadcastInternal(FR_MSG_UPDATE, reinterpret_cast<FrParam>(&dt), 0);
        FrContentTick(dt);
    }
    FrFrameSend(tabs[0], STORE_TAB_HIGHLIGHT, 0, 0);
    // The tabs are the page's children and go with it, which the next check confirms through an
    // old handle.
    FrFrameDestroy(page);
    EXPECT_FALSE(FrFrameIsValid(tabs[0]));
    // The table and both vectors are locals, so the player is put back before they go out of
    // scope.
    UiSetNeighbours(nullptr);

    // A hidden tab shows cell 0 whatever else is set. A shown one takes cell 1 when hovered and
    // cell 2 when selected, but with style 0x800 selection leaves it at cell 0.
    const u32 kCells[][5] = {
        // shown, hovered, selected, style, cell
        {1, 1, 0, 0x400, 1}, {1, 0, 1, 0x400, 2}, {1, 0, 1, 0x4000, 2}, {1, 0, 1, 0x800, 0},
        {0, 1, 1, 0x400, 0}, {1, 0, 0, 0x400, 0},
    };
    for (const auto& c : kCells)
        EXPECT_EQ(StoreTabCell(c[0], c[1], c[2], c[3]), c[4]) << c[0] << c[1] << c[2] << " " << c[3];
}

TEST_F(StoreControlsTest, PanelsTheClickAndAFlyingItem) {
    // Panel margins, and its frame around the section.
    const FrHandle section = Control(Parent(), nullptr, 0, 0, "section", {0, 0, 100, 60});
    FrFramePushProc(section, StorePanelProc, 1);
    FrRect margins{};
    FrMsgSendTop(FrHandleToRecord(section), FR_MSG_MARGINS, 0, reinterpret_cast<FrParam>(&margins));
    EXPECT_EQ(std::vector<float>({margins.left, margins.bottom, margins.right, margins.top}),
              std::vector<float>({5, 5, 5, 5}));
    // The frame reaches beyond the section by 13 at the left, 16 at the bottom, 11 at the right
    // and 26 at the top.
    const FrRect panel = StorePanelRect(FrRect{0, 0, 100, 60});
    EXPECT_EQ(std::vector<float>({panel.left, panel.bottom, panel.right, panel.top}),
              std::vector<float>({-13, -16, 111, 86}));

    // The click sound, through the pre-game screens' sound player.
    std::vector<std::string> sounds;
    s_storeSounds = &sounds;
    UiNeighbours neighbours = *UiDefaultNeighbours();
    neighbours.sndPlay = StoreRecordSound;
    UiSetNeighbours(&neighbours);
    StoreClickSound();
    UiSetNeighbours(nullptr);
    EXPECT_EQ(sounds, std::vector<std::string>{"175330/" + std::to_string(0x2042)});

    // From (0, 0) to (100, 0): off the line on the way, then gone after its
    // fade once past 98 %.
    const FrHandle parent = Parent();
    // The flight starts and ends at y 0, so any height measured on the way comes from the curve
    // alone.
    const StoreFlight flight{4242, 0, 0, 40, 40, 100, 0, 0, 10, 10};
    const FrHandle item = FrFrameCreate(parent, 0, 3, StoreFlyingItemProc, reinterpret_cast<FrParam>(&flight), nullptr);
    float farthest = 0;
    int steps = 0;
    // Ends when the item has removed itself. The limit of 600 steps, ten seconds, keeps an item
    // that stays from hanging the test.
    for (; steps < 600 && FrFrameIsValid(item); ++steps) {
        const float dt = 1.0f / 60.0f;
        FrMsgBroadcastInternal(FR_MSG_UPDATE, reinterpret_cast<FrParam>(&dt), 0);
        FrRectRelayoutPass();
        FrPoint pos{};
        FrSize size{};
        // The update may have destroyed the item. Its position then stays 0 and does not affect
        // the farthest point.
        if (FrFrameIsValid(item))
            FrFrameGetGeometry(item, &pos, &size, nullptr, nullptr);
        farthest = std::max(farthest, std::abs(pos.y));
        FrContentTick(dt);
    }
    EXPECT_GT(farthest, 5.0f) << "the item flies along a curve";
    EXPECT_FALSE(FrFrameIsValid(item));
    // The spring passes 98 % in about a second; the fade takes a quarter more.
    EXPECT_GT(steps, 30);
    // At 60 steps a second the limits are half a second and three seconds, wide enough around the
    // expected time that small changes to the spring do not break the test.
    EXPECT_LT(steps, 180);

    float x, y, w, h;
    // The path itself at its end, without a frame: the position is checked to within a thousandth,
    // the final size of 10 by 10 exactly.
    StoreFlightAt(flight, 1.0f, &x, &y, &w, &h);
    EXPECT_NEAR(x, 100.0f, 1e-3f);
    EXPECT_NEAR(y, 0.0f, 1e-3f);
    EXPECT_EQ(w, 10.0f);
    EXPECT_EQ(h, 10.0f);
}

}  // namespace

}  // namespace storecontrolstest
