// The storage window on its materials page, the salvage window offering two
// upgrades and the dye window with two dyes and its preview, drawn on the
// OpenGL device (headless) at 1280 x 1024 from the demo data, each against
// its stored picture in golden/. The preview's model is a fake (the demo
// holds no composite data): its backdrop shows the mix. Skipped where no
// EGL context can be made. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/rtl/Profile.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/SkillsItems/Items/GmDye.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "Ui/SkillsItems/Items/InvAccount.h"
#include "Ui/SkillsItems/Items/InvSalvage.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/SkillsItems/Items/ItemsStrings.h"

namespace InvWindowsGlTest {
namespace {

using namespace uigltest;

constexpr u32 kFormFile = 96337;
// The ids run on without a gap because the fakes count from kSword. Their parity picks the name
// too: even ones use text 900 and odd ones 901.
constexpr u32 kSword = 60, kRune = 61, kGem = 62, kRed = 63, kBlue = 64, kKit = 65;

// Built once from the defaults, with only the members the pictures depend on replaced. Being
// static, the table keeps its address for as long as it is installed.
const GmItemArtOps& ArtOps() {
    static const GmItemArtOps ops = [] {
        GmItemArtOps o = GmItemArtDefaults();
        o.itemTexts = [](u32 item, u32, u32, u32, const TextWord** t, const TextWord** d) {
            *t = TextEncodeId(item % 2 ? 901 : 900);
            *d = nullptr;
        };
        o.itemName = [](u32 item, u32) { return TextEncodeId(item % 2 ? 901 : 900); };
        o.itemQuantity = [](u32) { return 1u; };
        o.itemOwnerInventory = [](u32) { return 0u; };
        o.iconPicture = [](u32, u32 item, u32) {
            // One flat colour for each id, so each item can be told apart in the picture. The gem
            // is 62 - 60 = 2, the third colour, and the remainder keeps other ids inside the
            // array.
            const u32 colours[] = {0xFF4A78B0, 0xFFB04A5A, 0xFF5AB04A, 0xFFB0A04A, 0xFF4A4AB0, 0xFF808080};
            return FrGr().buildColorTexture(colours[(item - kSword) % 6], 0);
        };
        o.iconFile = [](u32, u32 item, u32* file, u32* flags) {
            *file = 5000 + item;
            *flags = 0;
        };
        o.fileHeld = [](u32) { return 1u; };
        return o;
    }();
    return ops;
}

// Stands in for both kinds of storage page with a fixed size of 211 by 180, so the window's layout
// does not hang on real pane contents.
u32 Pane(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_MEASURE) {
        if (const auto* r = reinterpret_cast<const FrMeasureRecord*>(w); r && r->wanted)
            *r->wanted = FrSize{211, 180};
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}

const InvAccountOps& AccountOps() {
    static const InvAccountOps ops = [] {
        InvAccountOps o = InvAccountDefaults();
        o.paneCount = [] { return 4u; };
        o.bagExists = [](u32) { return 1u; };
        // The stored choice is always the materials page and writes to it are dropped, so the
        // window opens there in each run whatever it tries to save.
        o.prefValue = [](u32) { return u32(INV_ACCOUNT_MATERIALS); };
        o.setPrefValue = [](u32, u32) {};
        o.paneProc = Pane;
        o.materialsProc = Pane;
        return o;
    }();
    return ops;
}

const InvSalvageOps& SalvageOps() {
    static const InvSalvageOps ops = [] {
        InvSalvageOps o = InvSalvageDefaults();
        o.itemHeld = [](u32) { return 1u; };
        o.itemQuantity = [](u32) { return 1u; };
        o.itemFlags = [](u32) { return 0u; };
        o.itemValue16 = [](u32) { return 0u; };
        o.itemEquipSlot = [](u32) { return 9u; };
        // The same number as ownInventory gives, so each item counts as lying in the player's own
        // inventory.
        o.itemInventory = [](u32) { return 1u; };
        o.ownInventory = [] { return 1u; };
        o.itemName = [](u32 item, u32) { return TextEncodeId(item % 2 ? 901 : 900); };
        o.composeName = [](u32 item, u32, const TextWord** name, const TextWord** description) {
            *name = TextEncodeId(item % 2 ? 901 : 900);
            *description = TextEncodeId(900);
        };
        // Entry 45 answers 3 and the others 2. The values are fixed because the stored picture was
        // drawn with them.
        o.trackedValue = [](u32 entry) { return entry == 45 ? 3u : 2u; };
        return o;
    }();
    return ops;
}

const GmDyeOps& DyeOps() {
    static const GmDyeOps ops = [] {
        GmDyeOps o = GmDyeDefaults();
        o.itemHeld = [](u32) { return 1u; };
        // Only the sword has type 2, which typeSlot maps to slot 0; the other items are type 10
        // and land on 9. The sword is also the one item that can be dyed.
        o.itemType = [](u32 item) { return item == kSword ? 2u : 10u; };
        o.itemFlags = [](u32) { return 0u; };
        // These numbers feed colourRgb below: red gives 2 and so 0xFFC02020, while blue gives 3
        // and takes the other colour.
        o.itemColours = [](u32 item) { return item == kRed ? 2u : item == kBlue ? 3u : 0u; };
        o.itemQuantity = [](u32) { return 1u; };
        o.typeSlot = [](u32 type) { return type == 2 ? 0u : 9u; };
        o.dyeable = [](u32 item) { return item == kSword ? 1u : 0u; };
        o.appearance = [] { return 0u; };
        o.characterFlags = [] { return 0u; };
        o.equipped = [](u32) { return 0u; };
        o.useItemsOn = [](u32, u32, const u32*) {};
        o.playSound = [](u32) {};
        o.colourRgb = [](u32 colour) { return colour == 2 ? 0xFFC02020u : 0xFF2040C0u; };
        return o;
    }();
    return ops;
}

// Filled by position, so the order must follow the struct. The player and the model are both null,
// and the calls that would act on them do nothing or return fixed numbers.
const GmDollModelOps kModel = {
    [](u32, u32, u32, HModel*) -> HCompositePlayer { return nullptr; },
    [](HCompositePlayer, u32) { return false; },
    [](HCompositePlayer, u32, u32, u32, u32) {},
    [](HCompositePlayer, u32, u32, u32) {},
    [](HandleRecord*) -> HModel { return nullptr; },
    [](HCompositePlayer, HModel, const u32*, const u32*, u32, u32) {},
    [](u32) { return true; },
    [](HModel) { return false; },
    [](HModel, TArray<HandleRecord*>*, float, u32) {},
    [](HModel) { return -72.0f; },
    [](HModel, u32, TArray<Vec3>*, TArray<Vec3>*) {},
    [](HModel) { return 1.0f; },
    [](HModel, float) {},
    [](HModel, u32) {},
    [] { return false; },
};

// Each hook extends a stage of the base kit. What is registered or installed on the way up is
// undone in the matching hook on the way down.
class InvGl : public GameGlKit {
protected:
    void BeforeContext() override {
        GameGlKit::BeforeContext();
        AgWorldRegisterSlot();
        ItCliRegisterSlot();
    }
    // Readies the form data, the fake tables and the inventory once the device exists. All of it
    // must be in place before a test creates its window.
    void AfterDevice() override {
        static PrNeighbours pr;
        // Copied afresh for each test, then the broadcast and timer calls are emptied so that
        // nothing outside the test is told or fires. It is static because its address is handed
        // over.
        pr = *PrDefaultNeighbours();
        pr.broadcast = [](u32, const void*, u32) {};
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrTestReset();
        PrLoad();
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kFormFile, name);
        const std::string& bytes = DemoArt()[name];
        // Each byte becomes one UTF-16 unit behind a byte order mark, which is right as long as
        // the form text is plain ASCII.
        const std::u16string text = u"\xFEFF" + std::u16string(bytes.begin(), bytes.end());
        const HProfile profile = ProfileCreate();
        ProfileParse(profile, text.data(), u32(text.size()));
        FrFormLoadProfile(profile);
        // The profile is needed only while the forms are read from it.
        ProfileClose(profile);
        GmItemArtInstall(&ArtOps());
        InvAccountInstall(&AccountOps());
        InvSalvageInstall(&SalvageOps());
        GmDyeInstall(&DyeOps());
        GmDollSetModelOps(&kModel);
        ItCliInventory* inv = ItCliInventoryCreate(7, 0);
        // Two different amounts, so the picture would show it if carried and stored gold were
        // swapped.
        inv->gold = 1234;
        inv->storageGold = 56789;
    }
    // Takes the tables out in the reverse of the order they were installed, while the device is
    // still open.
    void BeforeDeviceClose() override {
        GmDollSetModelOps(nullptr);
        GmDyeInstall(nullptr);
        InvSalvageInstall(nullptr);
        InvAccountInstall(nullptr);
        GmItemArtInstall(nullptr);
        PrSetNeighbours(nullptr);
        PrTestReset();
    }
    void AfterContext() override {
        // Puts null callbacks on the two slots taken in BeforeContext, before the base kit takes
        // down the context they belong to.
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
        GameGlKit::AfterContext();
    }
    void RegisterStrings() override { itemskit::RegisterItemsStrings(m_archive, 0); }

    // Runs twenty frames of 0.05, one second in all, so that texts and layout settle before the
    // picture is read. The view is destroyed here, after the reading, so the caller must not use
    // it or its window again.
    std::vector<u32> Shoot(FrHandle view) {
        for (int i = 0; i < 20; ++i) {
            Frame(0.05f);
            PumpText();
            TextCacheUpdate(32);
        }
        const std::vector<u32> shot = Picture();
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        return shot;
    }
};

TEST_F(InvGl, StorageMatchesTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const InvAccountParam p{0, 1, 0};
    const FrHandle w = FrFrameCreate(view, 0, 70, InvAccountProc, FrParam(&p), u"InvAccount");
    ASSERT_TRUE(FrFrameIsValid(w));
    // One frame and one text pass run before the window gets its place and size, so the rectangle
    // is set on a window that has already been through a first frame.
    Frame(0.05f);
    PumpText();
    FrFrameSetRect(w, {420, 250}, {440, 520});
    const std::vector<u32> shot = Shoot(view);
    // A nearly blank picture fails with a clear message. The check does not stop the test, so the
    // comparison still runs.
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the storage window is missing";
    CompareGolden(shot, "storage", "tests/Ui/SkillsItems/golden");
}

TEST_F(InvGl, SalvageMatchesTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    // Two upgrades are offered and the third place is 0, which leaves it empty.
    const InvSalvageRecord r{kSword, {kRune, kGem, 0}, kKit, 2, 1};
    const FrHandle w = FrFrameCreate(view, 0, 70, InvSalvageProc, FrParam(&r), u"Salvage");
    ASSERT_TRUE(FrFrameIsValid(w));
    Frame(0.05f);
    PumpText();
    FrFrameSetRect(w, {440, 300}, {400, 420});
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the salvage window is missing";
    CompareGolden(shot, "salvage", "tests/Ui/SkillsItems/golden");
}

TEST_F(InvGl, DyeMatchesTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const GmDyeParam p{kRed, kSword};
    const FrHandle w = FrFrameCreate(view, 0, 70, GmDyeProc, FrParam(&p), u"Dye");
    ASSERT_TRUE(FrFrameIsValid(w));
    // The second dye, as a drop on the second slot.
    u32 blue = kBlue;
    i32 accepted = 0;
    // The payload and the result are addresses of the two locals above, so both must outlive the
    // send.
    FrDragMsg d{0, 0, GM_DYE_DRAG_ITEM, &blue, intptr_t(&accepted), 0, 0};
    // Sent straight to the second slot, without the progress question that a real drag would put
    // first. It comes before the first frame, so all frames are drawn with both dyes in place.
    FrMsgSendTop(FrHandleToRecord(FrFrameGetChild(w, GM_DYE_SLOT_FIRST + 1)), FR_MSG_DROP, FrParam(&d), 0);
    Frame(0.05f);
    PumpText();
    FrFrameSetRect(w, {440, 212}, {400, 600});
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the dye window is missing";
    CompareGolden(shot, "dye", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace InvWindowsGlTest
