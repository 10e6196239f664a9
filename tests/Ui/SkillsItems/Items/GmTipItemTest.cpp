// The item tooltips: their measures against an oracle written from the
// measure rules, the lines each member fills (owner value, quantity,
// bundles, materials), refills for their own items only, the layout's cut,
// and the programming errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Ui/SkillsItems/Items/GmTipItem.h"
#include "tests/TestOracle.h"
#include "tests/Ui/SkillsItems/Items/ItemArtKit.h"

namespace GmTipItemTest {
namespace {

using namespace itemskit;

// What each line answers, whatever it is offered.
struct Answers {
    // Sizes for the title, the description, the second title, the second description and the
    // bundle line, in that order.
    FrSize t, d, tb, db, b;
    // Second description and bundle line both land in the default branch of Answer, and this flag
    // picks which of the two sizes goes back.
    bool bundle;
};

// Stands in for text layout. The offered size is ignored, so a line can answer wider than its
// offer and the measure itself has to cut it. The context must point to an Answers that outlives
// the measuring call.
FrSize Answer(void* context, u32 line, FrSize) {
    const auto* a = static_cast<const Answers*>(context);
    switch (line) {
    case GM_TIP_LINE_TITLE: return a->t;
    case GM_TIP_LINE_DESCRIPTION: return a->d;
    case GM_TIP_LINE_TITLE_B: return a->tb;
    default: return a->bundle ? a->b : a->db;
    }
}

TEST(GmTipItemMeasure, FollowsTheOracleOverRandomSizesAndOffers) {
    // The seed is fixed, so a failing case number means the same case when the test is run again
    // with the same library.
    std::mt19937 rng(288);
    // Draws a whole number from 0 to twice the limit and halves it: half(20) gives 0 to 20 in
    // steps of 0.5. Such values are exact in a float and print exactly with one decimal, so both
    // sides measure the same numbers.
    auto half = [&](int most) { return float(std::uniform_int_distribution<int>(0, most * 2)(rng)) / 2; };
    const char* kinds[] = {"single", "pair", "bundle"};
    std::string input;
    std::vector<std::string> got;
    for (int i = 0; i < 600; ++i) {
        // The kinds alternate by threes while the empty description comes every fourth case and
        // the huge offer every tenth, so each kind meets both.
        const std::string kind = kinds[i % 3];
        // Every tenth case is offered far more than the widest tooltip.
        const float w = i % 10 == 0 ? 1000 : half(700), h = half(300), line = half(20);
        // Braced initialisers are evaluated left to right, which keeps the order of the random
        // draws defined.
        Answers a{{half(600), half(120)}, {half(600), i % 4 == 0 ? 0 : half(200)}, {half(600), half(120)},
                  {half(600), half(200)}, {half(600), half(60)}, kind == "bundle"};
        char row[256];
        // One row for the script: the kind, then the offer, the line height and the five sizes as
        // width and height. Changing the order here means changing how the script reads it.
        std::snprintf(row, sizeof row, "%s %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n",
                      kind.c_str(), w, h, line, a.t.width, a.t.height, a.d.width, a.d.height, a.tb.width,
                      a.tb.height, a.db.width, a.db.height, a.b.width, a.b.height);
        input += row;
        const GmTipLines lines{Answer, &a};
        // The two-line measure takes no line height; the other two do, which is why it is drawn
        // for every case but matters to only two kinds.
        const FrSize s = kind == "single" ? GmTipMeasureTwoLines(lines, GM_TIP_LINE_TITLE, GM_TIP_LINE_DESCRIPTION, {w, h})
                         : kind == "pair" ? GmTipMeasurePair(lines, {w, h}, line)
                                          : GmTipMeasureBundle(lines, {w, h}, line);
        // The pair is left out of the width limit here; its width is compared with the oracle
        // only.
        if (kind != "pair") {
            EXPECT_LE(s.width, GM_TIP_ITEM_MAX_WIDTH) << row;
        }
        // The buffer can be used again because the input has already copied the row. Results are
        // compared as text with three decimals.
        std::snprintf(row, sizeof row, "%.3f %.3f", s.width, s.height);
        got.push_back(row);
    }
    int status = 0;
    // All cases go through a single run of the script. Its status and its number of lines are
    // checked first, so the loop below cannot index past the answers.
    const std::vector<std::string> want = TestOracleLines("tests/Ui/SkillsItems/Items/item_tip_oracle.py", input, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "case " << i;
}

TEST(GmTipItemMeasure, AnEmptyDescriptionAddsNoGap) {
    Answers a{{120, 14}, {0, 0}, {}, {}, {}, false};
    const FrSize s = GmTipMeasureTwoLines({Answer, &a}, GM_TIP_LINE_TITLE, GM_TIP_LINE_DESCRIPTION, {1000, 500});
    EXPECT_EQ(s.width, 120);
    EXPECT_EQ(s.height, 14);
    a.d = {900, 20};
    const FrSize wide = GmTipMeasureTwoLines({Answer, &a}, GM_TIP_LINE_TITLE, GM_TIP_LINE_DESCRIPTION, {1000, 500});
    EXPECT_EQ(wide.width, 400);
    // With text in the description the gap counts: 14 + 20 + 5 = 39. The width of 900 is cut to
    // 400 although 1000 was offered.
    EXPECT_EQ(wide.height, 39);
}

class Tip : public ItemArtTest {
protected:
    static constexpr u32 kSalve = 10, kSword = 11, kOther = 12, kOwnBag = 20, kHeroBag = 21;
    void SetUp() override {
        ItemArtTest::SetUp();
        // Salve and the other item share the name number 901, so both read Healing Salve and only
        // the quantities, 25 and 7, tell their bundle lines apart.
        Fake().items[kSalve] = {25, kOwnBag, 5000, 0, 901, false};
        Fake().items[kSword] = {1, kHeroBag, 5001, 0, 900, true};
        Fake().items[kOther] = {7, 0, 5002, 0, 901, false};
        // Each bag belongs to an agent, and only agent 55 has a character. That makes the salve's
        // owner value findable and the sword's not.
        Fake().agents = {{kOwnBag, 55}, {kHeroBag, 56}};
        Fake().characters = {55};
    }
    // The block is handed over as the creation parameter. The material tip takes a bare index
    // there, so its callers cast a number to the pointer type.
    FrHandle Make(FrMsgProc proc, const void* block, u32 style = 0) {
        const FrHandle t = Control(m_parent, proc, style, FrParam(block), "tip", {100, 100, 500, 300});
        EXPECT_TRUE(FrFrameIsValid(t));
        return t;
    }
    std::string Line(FrHandle tip, u32 id) { return LineText(FrFrameGetChild(tip, id)); }
    // The message carries the address of the id, not the id itself, and that address is good only
    // until this call returns.
    static void Changed(u32 item) { FrMsgBroadcast(GM_TIP_ITEM_CHANGED, FrParam(&item), 0); }
};

TEST_F(Tip, EachMemberFillsItsLinesWithTheOwnerValueOnlyWhereAsked) {
    const GmTipItemBlock salve{kSalve, GM_TIP_ITEM_FLAGS}, sword{kSword, GM_TIP_ITEM_FLAGS};
    const GmTipItemQuantityBlock three{kSalve, 3, GM_TIP_ITEM_FLAGS};
    const struct {
        const char* what;
        FrMsgProc proc;
        const void* block;
        u32 style;
        std::string title, description;
        u32 quantity, owner;
    } cases[] = {
        {"plain tip", GmTipItemProc, &salve, 0, "Healing Salve", "-", 0, 0},
        {"owner-styled tip of the player's item", GmTipItemProc, &salve, GM_TIP_ITEM_OWNER_STYLE, "Healing Salve", "-", 0, 77},
        {"owner-styled tip of a hero's item without a character view", GmTipItemProc, &sword, GM_TIP_ITEM_OWNER_STYLE,
         "Iron Sword", "Iron Sword", 0, 0},
        {"quantity tip keeps its value 0 even when owner-styled", GmTipItemQuantityProc, &three, GM_TIP_ITEM_OWNER_STYLE,
         "Healing Salve", "-", 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied before each tip, so that the single call expected below is the one made by its
        // creation.
        Fake().calls.clear();
        const FrHandle t = Make(c.proc, c.block, c.style);
        ASSERT_EQ(Fake().calls.size(), 1u);
        EXPECT_EQ(Fake().calls[0].quantity, c.quantity);
        EXPECT_EQ(Fake().calls[0].owner, c.owner);
        EXPECT_EQ(Line(t, GM_TIP_LINE_TITLE), c.title);
        EXPECT_EQ(Line(t, GM_TIP_LINE_DESCRIPTION), c.description);
        FrFrameDestroy(t);
    }
}

// 25 salves make two whole bundles of 10 and the other 5 are not mentioned. The 7 of the other
// item make none, which switches the line to the general wording.
TEST_F(Tip, TheBundleLineCountsWholeBundles) {
    const struct {
        u32 item;
        std::string line;
    } cases[] = {{kSalve, "Healing Salve: 2 bundles of 10"}, {kOther, "Healing Salve: sold in bundles of 10"}};
    for (const auto& c : cases) {
        const GmTipItemBundleBlock b{c.item, 10, GM_TIP_ITEM_FLAGS};
        const FrHandle t = Make(GmTipItemBundleProc, &b);
        EXPECT_EQ(Line(t, GM_TIP_LINE_BUNDLE), c.line);
        FrFrameDestroy(t);
    }
}

TEST_F(Tip, MaterialsNameTheirRarity) {
    const FrHandle rare = Make(GmTipItemMaterialProc, reinterpret_cast<const void*>(FrParam(3)));
    const FrHandle common = Make(GmTipItemMaterialProc, reinterpret_cast<const void*>(FrParam(40)));
    EXPECT_EQ(Line(rare, GM_TIP_LINE_TITLE), "Healing Salve");
    EXPECT_EQ(Line(rare, GM_TIP_LINE_DESCRIPTION), "Rare material");
    EXPECT_EQ(Line(common, GM_TIP_LINE_DESCRIPTION), "Common material");
    // Here 3 is an item id that equals the rare tip's material index; the tip must not mistake one
    // for the other. The calls are not cleared beforehand, so creating the two tips must not have
    // asked the composer either.
    Changed(3);
    EXPECT_TRUE(Fake().calls.empty());
}

TEST_F(Tip, RefillsOnlyForItsOwnItems) {
    const GmTipItemPairBlock pair{kSalve, kSword, GM_TIP_ITEM_FLAGS};
    const GmTipItemBundleBlock bundle{kSalve, 10, GM_TIP_ITEM_FLAGS};
    const FrHandle p = Make(GmTipItemPairProc, &pair);
    const FrHandle b = Make(GmTipItemBundleProc, &bundle);
    EXPECT_EQ(Line(p, GM_TIP_LINE_TITLE_B), "Iron Sword");
    const struct {
        u32 item;
        // The salve is in both tips and is therefore asked for twice, the sword only in the pair,
        // and the other item in neither.
        std::vector<u32> asked;  // items the composer is asked for, in order
    } cases[] = {{kOther, {}}, {kSword, {kSword}}, {kSalve, {kSalve, kSalve}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        Fake().calls.clear();
        Changed(c.item);
        std::vector<u32> asked;
        for (const auto& call : Fake().calls)
            asked.push_back(call.item);
        EXPECT_EQ(asked, c.asked);
    }
    // Changing the record alone tells the tip nothing; the broadcast makes it read the quantity
    // again. 9 is less than one bundle of 10, so the count from creation has to disappear.
    Fake().items[kSalve].quantity = 9;
    Changed(kSalve);
    EXPECT_EQ(Line(b, GM_TIP_LINE_BUNDLE), "Healing Salve: sold in bundles of 10");
}

TEST_F(Tip, TheLayoutCutsTheGapEvenUnderAnEmptyDescription) {
    const GmTipItemPairBlock pair{kSalve, kSword, GM_TIP_ITEM_FLAGS};
    const FrHandle t = Make(GmTipItemPairProc, &pair);
    LineText(FrFrameGetChild(t, GM_TIP_LINE_TITLE));
    const FrRect title = RectOf(FrFrameGetChild(t, GM_TIP_LINE_TITLE));
    const FrRect description = RectOf(FrFrameGetChild(t, GM_TIP_LINE_DESCRIPTION));
    const FrRect titleB = RectOf(FrFrameGetChild(t, GM_TIP_LINE_TITLE_B));
    // Vertical positions grow upwards, so a lower line has the smaller top and distances are
    // subtracted.
    EXPECT_GT(title.top, title.bottom);
    // The salve has no description, yet the layout still takes the gap off, unlike the measure,
    // which adds none for an empty description.
    EXPECT_FLOAT_EQ(description.top, title.bottom - GM_TIP_ITEM_GAP);
    EXPECT_FLOAT_EQ(titleB.top, description.bottom - FrFrameGetFontHeight(t) / 2);
}

// Server name data may compose to nothing at all: every line of each member
// shows the missing-text line (empty in the game's strings) instead of
// ending the program, at creation and at a refill.
TEST_F(Tip, AnItemComposedToNothingShowsAnEmptyTip) {
    // Static because the functions below capture nothing, and because the pointers they hand out
    // are used after they return.
    static const TextWord kNothing[] = {0};
    GmItemArtOps ops = FakeArtOps();
    ops.itemTexts = [](u32 item, u32, u32 quantity, u32 owner, const TextWord** title, const TextWord** description) {
        Fake().calls.push_back({item, quantity, owner});
        *title = kNothing;
        *description = kNothing;
    };
    // The bare name is emptied as well as the composed texts. The bundle line then keeps its count
    // behind the missing name: "-: 2 bundles of 10".
    ops.itemName = [](u32, u32) { return static_cast<const TextWord*>(kNothing); };
    GmItemArtInstall(&ops);
    const GmTipItemBlock salve{kSalve, GM_TIP_ITEM_FLAGS};
    const GmTipItemQuantityBlock three{kSalve, 3, GM_TIP_ITEM_FLAGS};
    const GmTipItemPairBlock pair{kSalve, kSword, GM_TIP_ITEM_FLAGS};
    const GmTipItemBundleBlock bundle{kSalve, 10, GM_TIP_ITEM_FLAGS};
    const struct {
        const char* what;
        FrMsgProc proc;
        const void* block;
        std::vector<std::pair<u32, std::string>> lines;
    } cases[] = {
        {"plain tip", GmTipItemProc, &salve, {{GM_TIP_LINE_TITLE, "-"}, {GM_TIP_LINE_DESCRIPTION, "-"}}},
        {"quantity tip", GmTipItemQuantityProc, &three, {{GM_TIP_LINE_TITLE, "-"}, {GM_TIP_LINE_DESCRIPTION, "-"}}},
        {"pair tip", GmTipItemPairProc, &pair,
         {{GM_TIP_LINE_TITLE, "-"}, {GM_TIP_LINE_DESCRIPTION, "-"}, {GM_TIP_LINE_TITLE_B, "-"},
          {GM_TIP_LINE_DESCRIPTION_B, "-"}}},
        {"bundle tip", GmTipItemBundleProc, &bundle,
         {{GM_TIP_LINE_TITLE, "-"}, {GM_TIP_LINE_DESCRIPTION, "-"}, {GM_TIP_LINE_BUNDLE, "-: 2 bundles of 10"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FrHandle t = Make(c.proc, c.block);
        // The first pass checks the lines as created, then the broadcast refills them for the
        // second. All four tips hold the salve, so the one id reaches each of them.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass ? "refilled" : "created");
            for (const auto& [line, text] : c.lines)
                EXPECT_EQ(Line(t, line), text) << "line " << line;
            Changed(kSalve);
        }
        FrFrameDestroy(t);
    }
}

// Each statement runs in a child process that has to die with the given words in its error output,
// so this process carries on.
TEST_F(Tip, BadBlocksAreProgrammingErrors) {
    const GmTipItemBundleBlock none{kSalve, 0, GM_TIP_ITEM_FLAGS};
    EXPECT_DEATH(Make(GmTipItemBundleProc, &none), "bundle of 0");
    EXPECT_DEATH(Make(GmTipItemProc, nullptr), "no parameter block");
    // Index 40 is accepted in the material test above, so 41 is the first one past the end.
    EXPECT_DEATH(Make(GmTipItemMaterialProc, reinterpret_cast<const void*>(FrParam(41))), "index out of range");
}

}  // namespace
}  // namespace GmTipItemTest
