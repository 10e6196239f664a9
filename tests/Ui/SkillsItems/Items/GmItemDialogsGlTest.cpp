// The item split dialog and a removal confirmation drawn on the OpenGL
// device (headless) at 1280 x 1024 from the demo data (art and forms), over
// items of the item client, each against its stored picture in golden/.
// Skipped where no EGL context can be made. TL_UPDATE_GOLDEN=1 writes the
// pictures anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/rtl/Profile.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliItem.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Items/GmItemSplit.h"
#include "Ui/SkillsItems/Items/MarpConfirmRemoval.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/SkillsItems/Items/ItemsStrings.h"

namespace GmItemDialogsGlTest {
namespace {

using namespace uigltest;

constexpr u32 kItem = 60, kFormFile = 96337;

class ItemDialogsGl : public GameGlKit {
protected:
    // The slots are registered before the property context is made, and AfterContext takes them
    // out again once it is gone.
    void BeforeContext() override {
        GameGlKit::BeforeContext();
        AgWorldRegisterSlot();
        ItCliRegisterSlot();
    }
    void AfterDevice() override {
        // Static because PrSetNeighbours is given its address; BeforeDeviceClose takes it out
        // again. It is refilled from the defaults for each test, with broadcasts and timers
        // replaced by functions that do nothing.
        static PrNeighbours pr;
        pr = *PrDefaultNeighbours();
        pr.broadcast = [](u32, const void*, u32) {};
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrTestReset();
        PrLoad();
        // The demo data's forms, as the form loader reads them.
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kFormFile, name);
        const std::string& bytes = DemoArt()[name];
        // The bytes are widened one to one behind a byte order mark and not decoded, so the form
        // text has to be plain ASCII.
        const std::u16string text = u"\xFEFF" + std::u16string(bytes.begin(), bytes.end());
        const HProfile profile = ProfileCreate();
        ProfileParse(profile, text.data(), u32(text.size()));
        FrFormLoadProfile(profile);
        ProfileClose(profile);
    }
    void BeforeDeviceClose() override {
        PrSetNeighbours(nullptr);
        PrTestReset();
    }
    void AfterContext() override {
        // Registering null functions replaces the ones set in BeforeContext, so a later test's
        // context does not call into these clients.
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
        GameGlKit::AfterContext();
    }
    void RegisterStrings() override { itemskit::RegisterItemsStrings(m_archive, 0); }

    // Makes the item the dialogs ask about. The name is copied with one word more than
    // TextCodedLen counts, to take in the terminator. The quantity is kept in 8 bits, so it must
    // not exceed 255.
    static void NamedItem(u32 quantity) {
        ItCliItemCreate(kItem);
        const TextWord* name = TextEncodeId(900);  // "Iron Sword"
        const std::vector<TextWord> words(name, name + TextCodedLen(name) + 1);
        ItCliItemSetNameData(kItem, 0, 1, words.data(), 0, nullptr);
        ItCliItemGet(kItem)->quantity = u8(quantity);
    }
    // Runs one frame and a text pump, then 20 more frames of 0.05 s with the text cache updated
    // before each, so the texts are there when the picture is taken. It destroys the view, so the
    // caller must not use the view or its children afterwards.
    std::vector<u32> Shoot(FrHandle view) {
        Frame(0.05f);
        PumpText();
        for (int i = 0; i < 20; ++i) {
            TextCacheUpdate(32);
            Frame(0.05f);
        }
        const std::vector<u32> shot = Picture();
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        return shot;
    }
};

TEST_F(ItemDialogsGl, ItemSplitMatchesTheStoredPicture) {
    NamedItem(20);
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const GmItemSplitParam p{kItem, TextEncodeId(32942), TextEncodeId(32945)};
    const FrHandle d = FrFrameCreate(view, 0, 2, GmItemSplitProc, FrParam(&p), nullptr);
    ASSERT_TRUE(FrFrameIsValid(d));
    // Centred on the screen: 510 + 260 / 2 = 640 and 450 + 124 / 2 = 512.
    FrFrameSetRect(d, {510, 450}, {260, 124});
    const std::vector<u32> shot = Shoot(view);
    // A nearly empty picture fails here with a clear message, apart from the comparison with the
    // stored one.
    EXPECT_GT(CountOtherThan(shot, 0), 500u) << "the dialog is missing";
    CompareGolden(shot, "item_split", "tests/Ui/SkillsItems/golden");
}

TEST_F(ItemDialogsGl, RemovalConfirmationMatchesTheStoredPicture) {
    NamedItem(1);
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const MarpConfirmParam p{kItem, 4};
    const FrHandle d = FrFrameCreate(view, 0, 79, MarpConfirmRemovalProc, FrParam(&p), nullptr);
    ASSERT_TRUE(FrFrameIsValid(d));
    // The dialog is measured only after a frame and a text pump, because its wanted size depends
    // on texts that may not have arrived at creation.
    Frame(0.05f);
    PumpText();
    FrSize wanted{};
    FrFrameMeasure(&wanted, d, FrSize{0, 0});
    // Half the wanted size is taken off the screen centre: a dialog of 300 by 200 would start at
    // 490, 412.
    FrFrameSetRect(d, {640 - wanted.width / 2, 512 - wanted.height / 2}, wanted);
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the dialog is missing";
    CompareGolden(shot, "confirm_removal", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmItemDialogsGlTest
