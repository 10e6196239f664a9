// The trade carts and the trade window drawn on the OpenGL device
// (headless) at 1280 x 1024 from the demo data (art and forms), over items
// of the item client, each against its stored picture in golden/: an
// unlocked cart of three items (one a stack) above the locked partner's
// cart, the invitation prompt, and the trade with the partner's offer
// submitted. Skipped where no EGL context can be made. TL_UPDATE_GOLDEN=1
// writes the pictures anew.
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
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "Ui/SkillsItems/Items/GmTrade.h"
#include "Ui/SkillsItems/Items/GmTradeCart.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/SkillsItems/Items/ItemsStrings.h"

namespace GmTradeGlTest {
namespace {

using namespace uigltest;

constexpr u32 kFormFile = 96337, kPartner = 42;
// The ids follow one another because the icon colour is picked by the distance from the first.
constexpr u32 kSword = 60, kSalve = 61, kBow = 62, kRing = 63;

const GmItemArtOps& ArtOps() {
    static const GmItemArtOps ops = [] {
        GmItemArtOps o = GmItemArtDefaults();
        o.itemOwnerInventory = [](u32) { return 0u; };
        // Gives each item a flat colour, so the pictures do not depend on icon art. Item 61 is one
        // past the sword and takes the second colour, 0xFFB04A5A.
        o.iconPicture = [](u32, u32 item, u32) {
            const u32 colours[] = {0xFF4A78B0, 0xFFB04A5A, 0xFF5AB04A, 0xFFB0A04A};
            return FrGr().buildColorTexture(colours[(item - kSword) % 4], 0);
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

// The ops hand out a pointer to this array, so it lives as long as the program rather than inside
// the lambda.
const TrdCliEntry kPartnerOffer[] = {{kBow, 1}, {kRing, 1}};

const GmTradeOps& TradeOps() {
    static const GmTradeOps ops = [] {
        GmTradeOps o = GmTradeDefaults();
        o.busy = [] { return 0u; };
        o.partnerOffer = [](u32* gold, u32* count, const TrdCliEntry** entries) {
            *gold = 2500;
            *count = 2;
            *entries = kPartnerOffer;
        };
        o.playerOffer = [](u32* gold, u32* count, const TrdCliEntry** entries) {
            *gold = 0;
            *count = 0;
            *entries = nullptr;
        };
        // The same name for whichever player is asked for, built as coded text with the name as
        // its argument.
        o.playerName = [](u32) { return TextEncodeIdArgs(2365, {TextArgStr(TEXT_ARG_STR_FIRST, u"Mira")}); };
        o.postText = [](u32, const TextWord*) {};
        o.playSound = [](u32) {};
        return o;
    }();
    return ops;
}

class TradeGl : public GameGlKit {
protected:
    // The slots are registered after the kit's own step, and AfterContext takes them away before
    // the kit's, in the opposite order.
    void BeforeContext() override {
        GameGlKit::BeforeContext();
        AgWorldRegisterSlot();
        ItCliRegisterSlot();
    }
    // Prepares all that the windows read when they are created: preferences, the form, the two op
    // tables and the items. The tests create their windows afterwards and rely on it.
    void AfterDevice() override {
        static PrNeighbours pr;
        // The table is static, so the pointer given to PrSetNeighbours stays good after this
        // method returns, until BeforeDeviceClose clears it. Broadcasts and timers do nothing
        // here, so preferences cannot disturb a picture.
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
        // Each byte of the form becomes one UTF-16 unit with a byte order mark in front, which is
        // right for plain ASCII text.
        const std::u16string text = u"\xFEFF" + std::u16string(bytes.begin(), bytes.end());
        const HProfile profile = ProfileCreate();
        ProfileParse(profile, text.data(), u32(text.size()));
        FrFormLoadProfile(profile);
        ProfileClose(profile);
        GmItemArtInstall(&ArtOps());
        GmTradeInstall(&TradeOps());
        for (const auto& [id, name, quantity] :
             {std::tuple{kSword, 900u, 1u}, std::tuple{kSalve, 901u, 5u}, std::tuple{kBow, 900u, 1u},
              std::tuple{kRing, 901u, 1u}}) {
            ItCliItemCreate(id);
            const TextWord* n = TextEncodeId(name);
            // The counted length leaves out the closing word, so one more is copied to keep the
            // name terminated.
            const std::vector<TextWord> words(n, n + TextCodedLen(n) + 1);
            ItCliItemSetNameData(id, 0, quantity, words.data(), 0, nullptr);
        }
    }
    void BeforeDeviceClose() override {
        // The ops go back to null while the device is still there, so nothing drawn later reaches
        // this fixture's tables.
        GmTradeInstall(nullptr);
        GmItemArtInstall(nullptr);
        PrSetNeighbours(nullptr);
        PrTestReset();
    }
    void AfterContext() override {
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
        GameGlKit::AfterContext();
    }
    void RegisterStrings() override { itemskit::RegisterItemsStrings(m_archive, 0); }

    // Runs 20 frames of 0.05 seconds, one second in all, because text is decoded over several
    // updates and would otherwise be missing from the picture. The view is destroyed once the
    // picture is read, so callers must not use it or its children afterwards.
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
    static void Fill(FrHandle cart, std::initializer_list<GmTradeCartEntry> items) {
        // Each message carries the address of an entry in the caller's list, which lives until
        // this call ends.
        for (const GmTradeCartEntry& e : items)
            FrFrameSend(cart, GM_TRADECART_MSG_ADD, FrParam(&e), 0);
    }
    // The window at its desired size in the middle of the screen.
    static void Place(FrHandle w) {
        FrSize wanted{};
        FrFrameMeasure(&wanted, w, FrSize{0, 0});
        // At least 420 wide and centred on (640, 512), half of the 1280 x 1024 screen. A window of
        // exactly 420 starts at x = 430.
        wanted.width = std::max(wanted.width, 420.0f);
        FrFrameSetRect(w, {640 - wanted.width / 2, 512 - wanted.height / 2}, wanted);
    }
};

TEST_F(TradeGl, CartsMatchTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle own = FrFrameCreate(view, 0, 2, GmTradeCartProc, 0, nullptr);
    const FrHandle partner = FrFrameCreate(view, GM_TRADECART_LOCKED, 3, GmTradeCartProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(own) && FrFrameIsValid(partner));
    Fill(own, {{kSword, 1}, {kSalve, 5}, {kBow, 1}});
    Fill(partner, {{kRing, 1}, {kSword, 1}});
    // A frame and a text pump come before measuring, so that the size is taken from carts that
    // already have their contents.
    Frame(0.05f);
    PumpText();
    FrSize wanted{};
    FrFrameMeasure(&wanted, own, FrSize{0, 0});
    FrFrameSetRect(own, {640 - wanted.width / 2, 540}, wanted);
    // The partner's cart takes the size measured for the player's own. It ends at 520, which
    // leaves a gap of 20 before the other starts at 540.
    FrFrameSetRect(partner, {640 - wanted.width / 2, 540 - wanted.height - 20}, wanted);
    const std::vector<u32> shot = Shoot(view);
    // Counts the drawn pixels first, so that an empty picture fails with a plain message even when
    // the stored pictures are being written anew.
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the carts are missing";
    CompareGolden(shot, "trade_cart", "tests/Ui/SkillsItems/golden");
}

TEST_F(TradeGl, PromptMatchesTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    // The leading 1 opens the window at the invitation prompt; the trade test below passes 0 to
    // begin with the trade itself.
    const GmTradeParam p{1, kPartner};
    const FrHandle w = FrFrameCreate(view, 0, 70, GmTradeProc, FrParam(&p), u"DlgTrade");
    ASSERT_TRUE(FrFrameIsValid(w));
    Frame(0.05f);
    PumpText();
    Place(w);
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 300u) << "the prompt is missing";
    CompareGolden(shot, "trade_prompt", "tests/Ui/SkillsItems/golden");
}

TEST_F(TradeGl, TradeMatchesTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const GmTradeParam p{0, kPartner};
    const FrHandle w = FrFrameCreate(view, 0, 70, GmTradeProc, FrParam(&p), u"DlgTrade");
    ASSERT_TRUE(FrFrameIsValid(w));
    // The broadcast has no payload. The window fetches the offer through the partnerOffer op,
    // which gives 2500 gold, the bow and the ring.
    FrMsgBroadcast(TRDCLI_EVENT_PARTNER_GOLD, 0, 0);
    Fill(FrFrameGetChild(w, GM_TRADE_CART_PLAYER), {{kSword, 1}, {kSalve, 5}});
    Frame(0.05f);
    PumpText();
    Place(w);
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the trade is missing";
    CompareGolden(shot, "trade", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmTradeGlTest
