// The store's start page, promotion page, an accented banner, the purchase
// confirmation and the account choice drawn on the OpenGL device (headless)
// from the demo data's art and the store's placeholder strings, against the
// stored pictures in golden/. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/StoreVendorTemplates/Store/StoreDetails.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "Ui/StoreVendorTemplates/Store/StorePages.h"
#include "Ui/StoreVendorTemplates/Store/StoreSkills.h"
#include "Ui/StoreVendorTemplates/Store/StoreProducts.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Engine/Graphics/GrTex.h"
#include "Ui/StoreVendorTemplates/Store/StoreAccount.h"
#include "Ui/StoreVendorTemplates/Store/StoreCheckout.h"
#include "Engine/Controls/CtlDropList.h"
#include "Base/os/OsTime.h"
#include "Base/rtl/Time.h"
#include "Net/Login/GcReq.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlSeams.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlUpdate.h"
#include "Ui/StoreVendorTemplates/Store/StoreBackground.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreSummary.h"
#include "Ui/StoreVendorTemplates/Store/StorePhone.h"
#include "Ui/StoreVendorTemplates/Store/StoreShop.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreStringsKit.h"

namespace storepagesgltest {
namespace {

using namespace uigltest;

StoreSession* s_session;
u32 SessionProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == STORE_BC_GET_SESSION) {
        if (l)
            *reinterpret_cast<StoreSession**>(l) = s_session;
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}

// Three skills of profession 0: one of campaign 0, two (one elite) of 1.
const ConstSkillRecord* GlSkill(u32 id) {
    static ConstSkillRecord r;
    r = ConstSkillRecord{};
    r.id = id;
    r.name = 60000 + id;
    r.flags = id == 3 ? 0x4 : 0;
    return &r;
}
u32 GlFind(u32 campaign, u32 profession, u32* cursor, u32* skill) {
    while (*cursor < 3) {
        const u32 id = ++*cursor;
        if (profession == 0 && campaign == (id == 1 ? 0u : 1u)) {
            *skill = id;
            return 1;
        }
    }
    return 0;
}

class StorePagesGl : public GameGlKit {
protected:
    void RegisterStrings() override { storestringskit::StoreUseStrings(m_archive); }

    StoreSession session;

    FrHandle Screen() {
        s_session = &session;
        const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        FrFrameSubscribe(FrFrameCreate(view, 0, 9, SessionProc, 0, nullptr), STORE_BC_GET_SESSION);
        return view;
    }
    // `part`: the picture must differ from black in more than 1/part of it.
    void Shoot(FrHandle view, const char* name, u32 part = 5) {
        for (int k = 0; k < 3; ++k) {
            PumpText();
            Frame(0.05f);
        }
        const std::vector<u32> shot = Picture();
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        s_session = nullptr;
        EXPECT_GT(CountOtherThan(shot, 0), W * H / part) << name << " is mostly missing";
        CompareGolden(shot, name, "tests/Ui/StoreVendorTemplates/golden");
    }
};

// The phone page once the details arrived: the text message panel in the
// centre with its keyword, a code typed, the two disabled tiles at the left.
TEST_F(StorePagesGl, ThePhonePageWithItsDetailsMatchesTheStoredPicture) {
    GrTextureSetFrameBudget(0);
    struct Budget {
        ~Budget() {
            StorePhoneSetRequests(nullptr, nullptr);
            GrTextureSetFrameBudget(1);
            GrTextureBudgetReset();
        }
    } restore;
    StorePhoneSetRequests([](u32, u32) {}, [](u32, u32, u32, const char16_t*) {});
    session.selectedProduct = 19;
    const FrHandle view = Screen();
    const FrHandle page = FrFrameCreate(view, 0, 2, StorePhonePageProc, 0, nullptr);
    ASSERT_TRUE(page);
    FrFrameSetRect(page, {0, 0}, {float(W), float(H)});
    FrRectRelayoutPass();
    GcStore22Result r{};
    r.v1 = 1;
    std::memcpy(r.t1, u"GB", 4);
    std::memcpy(r.t2, u"PAY", 6);
    const FrAppEventRecord e{GC_EVENT_STORE_22, 0, u32(sizeof r), &r};
    FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    for (int k = 0; k < 60; ++k) {
        const FrTickRecord t{0.1f, 0.1f};
        FrMsgSendTop(FrHandleToRecord(page), FR_MSG_TICK, reinterpret_cast<FrParam>(&t), 0);
    }
    const FrHandle edit = FrFrameGetChild(FrFrameGetChild(page, STORE_PHONE_PANEL1), STORE_PHONE_CODE);
    CtlEditSetText(edit, u"4455");
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    Shoot(view, "store_phone", 1000);
}

// The how-it-works box of the call panel: six steps in two rows, the
// keyword in its title, the OK button at the top right.
TEST_F(StorePagesGl, TheHowItWorksBoxMatchesTheStoredPicture) {
    GrTextureSetFrameBudget(0);
    struct Budget {
        ~Budget() {
            GrTextureSetFrameBudget(1);
            GrTextureBudgetReset();
        }
    } restore;
    const FrHandle view = Screen();
    const FrHandle box = FrFrameCreate(view, 48, 2, StorePhoneHowProc, reinterpret_cast<FrParam>(u"PAY"), nullptr);
    ASSERT_TRUE(box);
    FrFramePushProc(box, UiCtlDlgProc, 0);  // as its panel gives it
    FrSize size{};
    FrFrameMeasure(&size, box, FrSize{float(W), float(H)});
    FrFrameSetRect(box, {(float(W) - size.width) / 2, (float(H) - size.height) / 2}, size);
    Shoot(view, "store_phone_how", 1000);
}

// A confirmed purchase in dollars with a tax and no discount or shipping:
// the number, the summary with rows 2 and 3 disabled at 0, both buttons.
TEST_F(StorePagesGl, TheConfirmationMatchesTheStoredPicture) {
    // Glyphs past a frame's texture budget would wait for presents this
    // picture never makes: edits run at once.
    GrTextureSetFrameBudget(0);
    struct Budget {
        ~Budget() {
            GrTextureSetFrameBudget(1);
            GrTextureBudgetReset();
        }
    } restore;
    const FrHandle view = Screen();
    const FrHandle page = FrFrameCreate(view, 0, 2, StoreConfirmPageProc, 0, nullptr);
    ASSERT_TRUE(page);
    FrFrameSetRect(page, {340, 300}, {600, 400});
    u32 words[9] = {0, 0, 1, 20481, 0, 0, 0, 0, 0};
    const float amounts[5] = {24.97f, 0, 0, 1.75f, 26.72f};
    std::memcpy(&words[4], amounts, sizeof amounts);
    FrFrameSend(page, STORE_SUMMARY_SET, reinterpret_cast<FrParam>(words), 0);
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(FrFrameGetChild(page, STORE_CONFIRM_SUMMARY), 0)));
    Shoot(view, "store_confirm", 1000);
}

// The account choice in its link look with a name typed, and in its
// create look with the edits hidden.
TEST_F(StorePagesGl, TheAccountChoiceInBothLooksMatchesTheStoredPictures) {
    for (const auto& [radio, name] : {std::pair{u32(STORE_LINK_RADIO_LINK), "store_link"},
                                      std::pair{u32(STORE_LINK_RADIO_CREATE), "store_link_create"}}) {
        const FrHandle view = Screen();
        const FrHandle page = FrFrameCreate(view, 0, 2, StoreLinkPageProc, 0, nullptr);
        ASSERT_TRUE(page);
        FrFrameSetRect(page, {340, 250}, {600, 460});
        FrFrameSend(FrFrameGetChild(page, radio), CTL_BTN_MSG_CLICK, 0, 0);
        CtlEditSetText(FrFrameGetChild(FrFrameGetChild(page, STORE_LINK_NAME), UI_LEDIT_EDIT), u"mira.lampwright");
        EXPECT_EQ(FrFrameIsShown(FrFrameGetChild(page, STORE_LINK_NAME)) != 0, radio == STORE_LINK_RADIO_LINK);
        Shoot(view, name, 50);
    }
}

// No promotion flag: the featured offer is banner 12; the store's own sale
// test lists no product, so both shop entries show only their titles.
TEST_F(StorePagesGl, TheStartPageMatchesTheStoredPicture) {
    const FrHandle view = Screen();
    const FrHandle page = FrFrameCreate(view, 0, 2, StoreStartPageProc, 0, nullptr);
    ASSERT_TRUE(page);
    ASSERT_EQ(FrFrameGetUserData(FrFrameGetChild(page, 0)), 12u);
    FrFrameSetRect(page, {0, 0}, {float(W), float(H)});
    Shoot(view, "store_start");
}

TEST_F(StorePagesGl, ThePromotionInCurrencyTwoMatchesTheStoredPicture) {
    session.currency = 2;
    const FrHandle view = Screen();
    const FrHandle page = FrFrameCreate(view, 0, 2, StorePromoPageProc, 0, nullptr);
    ASSERT_TRUE(page);
    FrFrameSetRect(page, {10, 10}, {float(W) - 20, float(H) - 20});
    Shoot(view, "store_promo");
}

TEST_F(StorePagesGl, BannerSixteenWithItsAccentSubtitleMatchesTheStoredPicture) {
    const FrHandle view = Screen();
    const FrHandle banner = FrFrameCreate(view, 0, 2, StorePromoBannerProc, 16, nullptr);
    ASSERT_TRUE(banner);
    FrFrameSetRect(banner, {0, float(H) / 2 - 128}, {float(W), 256});
    Shoot(view, "store_banner16");
}

// The item details pane: demo products 16 (plain), 17 (a banner preview at
// a fixed scroll) and 27 (skills, with the list open) in currency 2.
class StoreDetailsGl : public StorePagesGl {
protected:
    void AfterDevice() override {
        StorePagesGl::AfterDevice();
        static PrNeighbours pr = *PrDefaultNeighbours();
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrTestReset();
        PrLoad();
        StoreFileSetRequester([](u32, const u32*, u32) {});
        StoreSkillSetSources(GlFind, GlSkill);
    }
    void TearDown() override {
        StoreSkillSetSources(nullptr, nullptr);
        StorePagesGl::TearDown();
        StoreFileClear();
        StoreFileSetRequester(nullptr);
        PrSetNeighbours(nullptr);
        PrTestReset();
    }
    void ShootPane(u32 product, const char* name, bool openSkills) {
        ConstStoreIndexBuild();
        session.currency = 2;
        const FrHandle view = Screen();
        const FrHandle pane = FrFrameCreate(view, 0, 2, StoreDetailsProc, 0, nullptr);
        ASSERT_TRUE(pane);
        FrFrameSetRect(pane, {100, 100}, {float(W) - 200, float(H) - 200});
        FrFrameSend(pane, STORE_DETAILS_SHOW, product, 0);
        if (openSkills)
            FrFrameNotifyParent(FrFrameGetChild(pane, STORE_DETAILS_SKILLS_BUTTON), 6, 0, 0);
        StoreDetailsSetBannerOffset(0.25f);
        const FrTickRecord still{0, 0};
        FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&still), 0);
        Shoot(view, name, 1000);
    }
};

TEST_F(StoreDetailsGl, APlainProductMatchesTheStoredPicture) { ShootPane(16, "store_details_plain", false); }
TEST_F(StoreDetailsGl, ABannerProductMatchesTheStoredPicture) { ShootPane(17, "store_details_banner", false); }
TEST_F(StoreDetailsGl, ASkillProductWithItsListOpenMatchesTheStoredPicture) {
    ShootPane(27, "store_details_skills", true);
}

// The new-account and checkout pages read today's date for their year
// lists: a fixed day keeps their pictures.
u64 s_today = 0;
class StoreFormsGl : public StoreDetailsGl {
protected:
    void SetUp() override {
        StoreDetailsGl::SetUp();
        OsDateParts d{};
        d.year = 2026;
        d.month = 6;
        d.day = 15;
        d.hour = 12;
        s_today = OsDateToFileTime(&d);
        TimeSetSources(nullptr, [] { return s_today; });
    }
    void TearDown() override {
        TimeSetSources(nullptr, nullptr);
        StoreDetailsGl::TearDown();
    }
    static void Type(FrHandle form, u32 id, const char16_t* text) {
        const FrHandle edit = FrFrameGetChild(FrFrameGetChild(form, id), UI_LEDIT_EDIT);
        CtlEditSetText(edit, text);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    static void Pick(FrHandle form, u32 id, i32 row) {
        const FrHandle list = FrFrameGetChild(form, id);
        FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(row), 0);
        FrFrameNotifyParent(list, CTL_DROP_SELECTED, FrParam(row), 0);
    }
};

// Name, birth date and address filled; the phone and e-mail sections keep
// their "incomplete" markers.
TEST_F(StoreFormsGl, PersonalDetailsWithTwoSectionsIncompleteMatchTheStoredPicture) {
    GrTextureSetFrameBudget(0);
    struct Budget {
        ~Budget() {
            GrTextureSetFrameBudget(1);
            GrTextureBudgetReset();
        }
    } restore;
    const FrHandle view = Screen();
    const FrHandle page = FrFrameCreate(view, 0, 2, StoreNewAccountPageProc, 0, nullptr);
    ASSERT_TRUE(page);
    FrFrameSetRect(page, {240, 100}, {800, 820});
    Type(page, STORE_NEW_FIRST_NAME, u"Mira");
    Type(page, STORE_NEW_LAST_NAME, u"Lampwright");
    Pick(page, STORE_NEW_BIRTH_YEAR, 1990 - 1900);
    Pick(page, STORE_NEW_BIRTH_MONTH, 3);
    Pick(page, STORE_NEW_BIRTH_DAY, 11);
    Pick(page, STORE_NEW_COUNTRY, 1);
    Type(page, STORE_NEW_STREET1, u"12 Quay Lane");
    Type(page, STORE_NEW_CITY, u"Harrowgate");
    Type(page, STORE_NEW_POSTAL, u"HG1 2AB");
    Type(page, STORE_NEW_PHONE, u"555 12");
    Shoot(view, "store_personal", 1000);
}

// A quote offering types 1, 4, 8, 12 and 13 in dollars, type 8 chosen and
// the holder named; the cart list holds two products.
TEST_F(StoreFormsGl, TheCheckoutWithTypeEightChosenMatchesTheStoredPicture) {
    GrTextureSetFrameBudget(0);
    struct Budget {
        ~Budget() {
            GrTextureSetFrameBudget(1);
            GrTextureBudgetReset();
        }
    } restore;
    ConstStoreIndexBuild();
    StoreCheckoutSetQuoteRequest([](u32, const u32*, const u32*) {});
    session.currency = 1;
    StoreSessionAdd(session, 16);
    StoreSessionAdd(session, 17);
    const FrHandle view = Screen();
    const FrHandle page = FrFrameCreate(view, 0, 2, StoreCheckoutPageProc, 0, nullptr);
    ASSERT_TRUE(page);
    FrFrameSetRect(page, {20, 20}, {float(W) - 40, float(H) - 40});
    StoreQuoteRecord q{};
    q.currency = 1;
    const float amounts[5] = {29.98f, 0, 0, 2.10f, 32.08f};
    std::memcpy(q.amounts, amounts, sizeof amounts);
    for (u32 t : {1u, 4u, 8u, 12u, 13u}) {
        q.types[q.count] = t;
        q.values[q.count++] = ~0u;
    }
    const FrAppEventRecord e{GC_EVENT_STORE_23, 0, u32(sizeof q), &q};
    FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    const FrHandle pay = FrFrameGetChild(page, STORE_CHECKOUT_PAYMENT);
    ASSERT_EQ(CtlDropListGetCount(FrFrameGetChild(pay, STORE_PAY_TYPE)), 5u);
    Pick(pay, STORE_PAY_TYPE, 2);
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(pay, STORE_PAY_WAIVE)));
    Type(pay, STORE_PAY_HOLDER, u"Mira Lampwright");
    Shoot(view, "store_checkout", 50);
    StoreCheckoutSetQuoteRequest(nullptr);
}

// The shop page in shop 0 showing demo product 17, under the navigation bar
// with its drop-down open on two cart rows, the second at quantity 0.
u32 s_glShop = STORE_NO_SHOP;
u32 ShopHostProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == STORE_BC_GET_SHOP) {
        if (l)
            *reinterpret_cast<u32*>(l) = s_glShop;
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}

TEST_F(StoreDetailsGl, TheShopWithTheCartOpenMatchesTheStoredPicture) {
    ConstStoreIndexBuild();
    StoreSetSaleTest([](u32 p) -> u32 { return p == 17 ? 1 : 0; });
    session.currency = 2;
    const FrHandle view = Screen();
    s_glShop = 0;
    FrFrameSubscribe(FrFrameCreate(view, 0, 8, ShopHostProc, 0, nullptr), STORE_BC_GET_SHOP);
    StoreSessionAdd(session, 16);
    StoreSessionAdd(session, 27);
    ASSERT_EQ(session.cart.size(), 2u);
    session.cart[1].quantity = 0;
    const FrHandle shop = FrFrameCreate(view, 0, 2, StoreShopPageProc, 0, nullptr);
    ASSERT_TRUE(shop);
    FrFrameSetRect(shop, {0, 40}, {float(W), float(H) - 40});
    const FrHandle bar = FrFrameCreate(view, 0, 3, StoreNavBarProc, 0, nullptr);
    ASSERT_TRUE(bar);
    FrFrameSetRect(bar, {0, 0}, {float(W), 40});
    FrFrameNotifyParent(FrFrameGetChild(bar, STORE_NAV_CART), 6, 0, 0);
    StoreDetailsSetBannerOffset(0.25f);
    for (int k = 0; k < 40; ++k) {
        const FrTickRecord t{0.05f, 0.05f};
        FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&t), 0);
        Frame(0.05f);
    }
    const FrTickRecord still{0, 0};
    FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&still), 0);
    Shoot(view, "store_shop_cart", 1000);
    StoreSetSaleTest(nullptr);
    s_glShop = STORE_NO_SHOP;
}


// The background of the shops (state 9), settled on its row: the demo
// data's five models drawn by the program's model system with their own
// materials, only model 1 showing (its settled weight stays a float step
// below 1: alpha 101) over the clear colour, the band below the top 105
// units.
const ModelOps kProgramModels = {
    ModelApiCreate,
    [](HModel model, TArray<HandleRecord*>* parts, const ModelTime* time) {
        ModelApiUpdate(model, parts, time->seconds, 0);
    },
    ModelApiPlaySequence,
};

StoreBackground s_background{};
constexpr i32 kShopsState = 9;
u32 BackgroundProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_CUSTOM_DRAW) {
        StoreBackgroundDraw(&s_background, m->frame, reinterpret_cast<const FrCustomDrawRecord*>(w));
        return 0;
    }
    if (m->id == FR_MSG_PAINT_REQUEST)
        StoreBackgroundRebuildBand(&s_background, kShopsState, reinterpret_cast<const FrPaintRecord*>(w));
    return FrFrameDefProc(m, w, l);
}

class StoreBackgroundGl : public StorePagesGl {
protected:
    void AfterDevice() override {
        StorePagesGl::AfterDevice();
        // The five models and their textures.
        for (u32 id : {193159u, 193156u, 296983u, 272066u, 200569u, 193170u, 193171u, 193172u, 193173u, 193174u}) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(id, name);
            ASSERT_TRUE(DemoArt().count(name)) << id;
            FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{id, 0}] = DemoArt()[name];
        }
        ModelInstall(&kProgramModels);
    }
    void BeforeDeviceClose() override {
        StoreBackgroundClose(&s_background);
        ModelFlushCaches();
        ModelInstall(nullptr);
        StorePagesGl::BeforeDeviceClose();
    }
};

TEST_F(StoreBackgroundGl, TheShopsBackgroundMatchesTheStoredPicture) {
    StoreBackgroundInit(&s_background);
    StoreBackgroundOpen(&s_background);
    for (HModel model : s_background.models)
        ASSERT_TRUE(model);
    StoreBackgroundTarget(&s_background, kShopsState);
    for (int k = 0; k < 200; ++k)
        StoreBackgroundTick(&s_background, 0.05f);
    const FrHandle view = Screen();
    ASSERT_TRUE(FrFrameCreate(view, FR_STYLE_FILL_PARENT | FR_STYLE_CUSTOM_DRAW, 1, BackgroundProc, 0, nullptr));
    for (int k = 0; k < 3; ++k)
        Frame(0.05f);
    const std::vector<u32> shot = Picture();
    ASSERT_TRUE(s_background.quad);
    // Above the band only the clear colour shows, though the upper beam of
    // model 4 (weight 0) crosses it; the band darkens the bottom.
    const u32 clear = u32(s_background.colour[2]) << 16 | u32(s_background.colour[1]) << 8 |
                      u32(s_background.colour[0]);
    u32 cleared = 0;
    for (u32 i = 0; i < W * u32(STORE_BG_BAND); ++i)
        cleared += (shot[i] & 0xFFFFFF) == clear;
    EXPECT_EQ(cleared, W * u32(STORE_BG_BAND)) << std::hex << clear;
    EXPECT_NE(shot[size_t(W) * (H - 1)] & 0xFFFFFF, clear);
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    s_session = nullptr;
    CompareGolden(shot, "store_background9", "tests/Ui/StoreVendorTemplates/golden");
    StoreBackgroundClose(&s_background);
}

}  // namespace
}  // namespace storepagesgltest
