// The PvP item window drawn on the OpenGL device (headless) at 1280 x 1024
// from the demo interface data: page 0 of the own character with its item
// list, two upgrade lists and the colour picker, against its stored picture
// in golden/. Skipped where no EGL context can be made. TL_UPDATE_GOLDEN=1
// writes the picture anew.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Competitive/PvpItemCreate.h"
#include "Ui/SkillsItems/Items/GmCtlColorPick.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace PvpItemCreateGlTest {
namespace {

using namespace uigltest;

// Draws the window once through the real renderer and compares the pixels with a stored picture,
// then checks that the choices shown are those the page reports. Scripted() replaces the game
// client with fixed answers, and the fixture installs it before it creates the root frame, so the
// window created by the test meets no real client. The preset choices come from the scripted
// template, and only the colour is clicked. Without a started device SetUp stops early, and both
// the test and TearDown look at the same flag.
constexpr u32 kOwn = 10, kInventory = 100;
const u32 kMods[] = {CONST_PVP_MODS_END};
// Three swords of page 0, and upgrades for lists 5 and 6 (none for list 3).
const ConstItemPvpRecord kItems[] = {
    {0, 0, 0, 0, 11, 0, 0, 0, kMods},     {1, 54130, 5, 0, 11, 0, 1, 0, kMods},
    {1, 54131, 5, 0, 11, 0, 1, 0, kMods}, {1, 54132, 5, 0, 11, 0, 1, 0, kMods},
};
// The row index is the upgrade id and row 0 is the empty choice. Rows 1 and 2 carry mask 0x10000,
// rows 3 and 4 mask 0x100000, so the template's pair 2 and 3 takes one from each list.
const ConstItemPvpUpgradeRecord kUpgrades[] = {
    {0, 0, 0, 0, 0, 0, 11, 0, 0, nullptr},         {1, 54133, 37, 0, 0x10000, 0, 11, 1, 0, nullptr},
    {1, 54134, 5, 0, 0x10000, 0, 11, 2, 0, nullptr}, {1, 54135, 5, 0, 0x100000, 0, 11, 3, 0, nullptr},
    {1, 54136, 38, 0, 0x100000, 0, 11, 4, 0, nullptr},
};

u32 IconProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_CLASS_QUERY || msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    if (msg->id == FR_MSG_PAINT_REQUEST) {
        // A plain tile stands for the item's icon.
        const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        // Drawn only when bit 0 of the dirty mask is set. The message still goes on to the default
        // handling below.
        if (p->dirty & 1)
            UiArtNineGrid(msg->frame, p->frame, 134698, 64, 64, 0, nullptr);
    }
    return FrMsgDefault(msg, w, l);
}

const PvpNeighbours* Scripted() {
    static PvpNeighbours n;
    // Starting from the defaults keeps every entry not replaced below filled in. The object is
    // static because its address is handed out.
    n = *PvpDefaultNeighbours();
    n.pvpCharacter = [] { return 1u; };
    n.ownAgent = [] { return kOwn; };
    n.inventoryOf = [](u32 a) { return a == kOwn ? kInventory : 0u; };
    // Nothing needs to arrive, since hasTemplate already answers yes.
    n.requestTemplate = [](u32) {};
    n.hasTemplate = [](u32) { return 1u; };
    n.getTemplate = [](u32, PvpTemplate* out) {
        *out = PvpTemplate{};
        out->count = 1;
        // Slot 0, item 2, two upgrades with ids 2 and 3, no colour. The test reads the same item
        // and upgrades back from the page.
        out->entries[0] = {0, 2, 2, {2, 3, 0}, 0};
    };
    n.equipped = [](u32, u32) { return 0u; };
    n.itemFlags = [](u32) { return 0u; };
    n.itemType = [](u32) { return 5u; };
    n.typeSlot = [](u32 type) { return type == 5 ? 0u : 9u; };
    n.create = [](u32, u32, u32, const u32*, u32, u32, u32) {};
    n.unlocksLoaded = [] { return 1u; };
    n.unlocked = [](u32) { return 1u; };
    n.ownProfession = [](u32) { return 1u; };
    n.heroProfession = [](u32) { return 0xFFFFFFFFu; };
    n.attributeLevel = [](u32, u32) { return 0u; };
    n.item = [](u32 i) -> const ConstItemPvpRecord* { return i < std::size(kItems) ? &kItems[i] : nullptr; };
    n.upgrade = [](u32 i) -> const ConstItemPvpUpgradeRecord* {
        return i < std::size(kUpgrades) ? &kUpgrades[i] : nullptr;
    };
    n.itemTexts = [](u32 i, const TextWord** a, const TextWord** b) {
        *a = TextEncodeId(kItems[i].name);
        *b = nullptr;
    };
    n.upgradeTexts = [](u32 i, const TextWord** a, const TextWord** b) {
        *a = TextEncodeId(kUpgrades[i].name);
        *b = nullptr;
    };
    // Copies the pointer set above, so it has to come after itemTexts.
    n.slotItemTexts = n.itemTexts;
    n.upgradeSlotText = [](u32, u32 mask) { return TextId(mask == 0x10000 ? 54120 : mask == 0x100000 ? 54121 : 100267); };
    n.playSound = [](u32) {};
    n.rosterProc = nullptr;
    n.itemImageProc = IconProc;
    return &n;
}

class PvpGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        gmfuzz::StartPrefs();
        PvpSetNeighbours(Scripted());
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            // The frames go while the scripted neighbours are still installed; the kit itself is
            // torn down last.
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            PvpSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }

    FrHandle view = 0;
};

TEST_F(PvpGl, FirstPageMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle window = FrFrameCreate(view, 0x20, 55, PvpItemCreateProc, 0, u"PvpItemCreate");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 0x01);
    FrFrameSetRect(window, {240, 150}, {800, 700});
    // No weapon worn: the window opens on the first armour page; the swords'.
    const FrHandle pages = FrFrameGetChild(window, PVP_PAGES_CHILD);
    // The message switches the page control and the notification tells the window about it, as the
    // control would after a user's click.
    FrFrameSend(pages, CTL_PAGE_MSG_SELECT, 0, 0);
    FrFrameNotifyParent(pages, CTL_PAGE_SELECTED, 0, 0);
    FrHandle page = 0;
    FrFrameSend(pages, CTL_PAGE_MSG_GET_PAGE, 0, FrParam(&page));
    ASSERT_TRUE(page);
    FrFrameSend(FrFrameGetChild(page, PVP_PAGE_PICKER), GM_COLOR_PICK_MSG_CLICK, 2, 0);
    PumpText();
    // One second lets delayed work run, such as the list's scroll a quarter second after its
    // texts. The passes around it deliver texts and settle the layout before the picture is taken.
    Advance(1.0f);
    PumpText();
    FrRectRelayoutPass();
    PumpText();
    const std::vector<u32> shot = Picture();

    PvpSelection s{};
    FrFrameSend(page, PVP_PAGE_MSG_SELECTION, FrParam(&s), 0);
    EXPECT_EQ(s.item, 2u);
    EXPECT_EQ(s.upgrade[0], 2u);
    EXPECT_EQ(s.upgrade[1], 3u);
    EXPECT_EQ(s.upgrade[2], 0u);
    // Colours count from 1 in the selection: swatch 2 was clicked, so 3 is reported.
    EXPECT_EQ(s.colour, 3u);
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(page, PVP_PAGE_UPGRADE_3)));
    EXPECT_GT(CountOtherThan(shot, 0), 30000u) << "the window is missing";
    CompareGolden(shot, "pvp_create", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace PvpItemCreateGlTest
