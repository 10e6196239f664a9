// The deck builder drawn on the OpenGL device (headless) at 1280 x 1024 for
// the demo character: the secondary profession line, the attribute header,
// the bar of five demo skills and the list of the skills it knows, grouped by
// attribute, over the demo interface art, against the stored picture
// golden/deck_builder.png; and the same window showing the bar's descriptions
// against golden/deck_builder_descriptions.png. Skipped where no EGL context can be
// made. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmDeckBuilder.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/SkillsItems/Skills/DeckKit.h"
#include "tests/Ui/SkillsItems/Skills/SkBarKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace GmDeckBuilderGlTest {
namespace {

using namespace uigltest;

// Ids from here up to kIconBase + CONST_SKILL_COUNT stand for skill icons: iconFile adds the base
// and the open operation takes it off, so skill 9 travels as 0x7A009.
constexpr u32 kIconBase = 0x7A000;

// Computes the icon from the skill id, so it is the same on every run; the id shifts red and blue.
// The top left pixel of skill 9 has red 360 % 256 = 104, green 60 and blue 630 % 256 = 118.
HGrTexture IconPicture(u32 skill) {
    std::vector<u32> px(64 * 64);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x)
            px[y * 64 + x] = 0xFF000000u | ((x * 4 + skill * 40) % 256) << 16 | ((y * 4 + 60) % 256) << 8 |
                             ((skill * 70 + (x ^ y) * 2) % 256);
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 64, 64, 1, 0, px.data());
}

const GmCtlTextureOps* IconOps() {
    // Static, because the returned pointer has to outlive the call. Only open is replaced, and it
    // passes files outside the icon range on to the demo art by name.
    static GmCtlTextureOps ops;
    ops = *DemoIconOps();
    ops.open = [](u32 file, u32 flags) {
        if (file >= kIconBase && file < kIconBase + CONST_SKILL_COUNT)
            return IconPicture(file - kIconBase);
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file, name);
        return DemoArtOpen(name, flags);
    };
    return &ops;
}

// Fixed preferences keep the stored pictures independent of saved settings: the layout index reads
// 1, every other index the grouping by attribute.
const GmSkListCtlNeighbours kPrefs = {
    [](u32 index) { return index == GM_SKLISTCTL_PREF_LAYOUT ? 1u : u32(GM_SKLIST_BY_ATTRIBUTE); },
    [](u32, u32) { return 0u; },
    [](u32) { return 0u; },
    [] { return 0u; },
    [](u32, const u32*) {},
};

class DeckBuilderGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/SkillsItems/Skills/sk_strings"); }
    void BeforeContext() override {
        GameGlKit::BeforeContext();
        skhelp::Install();
        skhelp::W().realSkills = true;
        skhelp::W().player = deckkit::kPlayer;
        skbar::Install();
        skbar::W().player = deckkit::kPlayer;
        sklist::Install();
        sklist::L().player = deckkit::kPlayer;
        // Static, so the table outlives this method. It starts from the default callbacks, and
        // fileArrived reports every icon file as present.
        static GmCtlSkImageNeighbours n;
        n = *GmCtlSkImageDefaultNeighbours();
        n.iconFile = [](u32 skill) { return kIconBase + skill; };
        n.fileArrived = [](u32) -> u32 { return 1; };
        n.playerAgent = [] { return AgentId(0); };
        n.observing = []() -> u32 { return 0; };
        GmCtlSkImageSetNeighbours(&n);
        GmCtlTextureSetOps(IconOps());
        deckkit::W() = deckkit::World{};
        deckkit::W().primary[deckkit::kPlayer] = 1;
        deckkit::W().secondary[deckkit::kPlayer] = 2;
        deckkit::W().mask[deckkit::kPlayer] = 1 << 2 | 1 << 5;
        deckkit::W().rosterAgent = deckkit::kPlayer;
        for (u32 skill = 1; skill <= 24; ++skill)
            deckkit::W().known.push_back({skill, 1});
        // The builder and the skill bar read separate fakes, so the same five skills go into both;
        // otherwise the two would disagree about the bar.
        deckkit::W().bars[deckkit::kPlayer] = {1, 9, 11, 12, 13, 0, 0, 0};
        skbar::W().bars[deckkit::kPlayer] = {};
        const u32 bar[5] = {1, 9, 11, 12, 13};
        for (u32 k = 0; k < 5; ++k) {
            skbar::W().bars[deckkit::kPlayer][k] = {bar[k], 0};
            skbar::W().owned[bar[k]] = 1;
        }
        GmDeckSetNeighbours(&deckkit::kFakes);
        GmSkListCtlSetNeighbours(&kPrefs);
    }
    // The tables are reset to null before the kits are removed in reverse order of installation,
    // and the base class comes last.
    void AfterContext() override {
        GmSkListCtlSetNeighbours(nullptr);
        GmDeckSetNeighbours(nullptr);
        GmCtlSkImageSetNeighbours(nullptr);
        GmCtlTextureSetOps(nullptr);
        sklist::Remove();
        skbar::Remove();
        skhelp::Remove();
        GameGlKit::AfterContext();
    }

    void DrawAndCompare(u32 descriptions, const char* golden) {
        LoadDemoForms();
        // The stored flag works the other way round: 1 hides the descriptions, so asking for them
        // writes 0.
        deckkit::W().flags[GM_DECK_PREF_DESCRIPTIONS] = descriptions ? 0 : 1;
        deckkit::W().flags[GM_DECK_PREF_ATTRIBUTES] = 1;
        const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        const FrHandle deck = FrFrameCreate(view, 0, 10, GmDeckBuilderProc, 0, nullptr);
        ASSERT_TRUE(deck);
        FrFrameSetRect(deck, {100, 80}, {560, 860});
        Frame(0.05f);
        // The picture is read only after the text has been pumped and two more frames drawn; taken
        // earlier, it could lack text.
        PumpText();
        Frame(0.05f);
        Frame(0.05f);
        const std::vector<u32> shot = Picture();
        // The deck is a child of the view and goes with it. This comes before the comparison, so a
        // mismatch leaves no frames behind.
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        // 12000 pixels out of the window's 481600 is a low bar, meant to tell a missing window
        // from a picture that merely differs.
        EXPECT_GT(CountOtherThan(shot, 0), 20u * 30 * 20) << "the window is missing";
        CompareGolden(shot, golden, "tests/Ui/SkillsItems/golden");
    }
};

TEST_F(DeckBuilderGl, BarAndListMatchTheStoredPicture) {
    DrawAndCompare(0, "deck_builder");
}

TEST_F(DeckBuilderGl, DescriptionsMatchTheStoredPicture) {
    DrawAndCompare(1, "deck_builder_descriptions");
}

}  // namespace
}  // namespace GmDeckBuilderGlTest
