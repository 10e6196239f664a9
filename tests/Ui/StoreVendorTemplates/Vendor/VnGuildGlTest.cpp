// The guild registrar's pages drawn on the OpenGL device (headless) from the
// demo data's art, against the stored pictures: the registration form with
// a typed name and tag (golden/vendor_guild_register.png), and the hall
// services with one owned service selected in the detail
// (golden/vendor_guild_hall.png), and the tabard designer with its emblem
// grid scrolled to a chosen emblem and the colours on the pattern entry
// (golden/vendor_guild_tabard.png); the faction donation ready with its name
// box (golden/vendor_guild_faction.png) and the account name list with its
// confirm dialog (golden/vendor_account_name.png). Skipped where no EGL
// context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <cstring>
#include "Engine/Frame/FrRecord.h"
#include "Engine/Graphics/GrTex.h"

#include "App/PrApi.h"
#include "Base/rtl/Prop.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuild.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAddService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildRegister.h"
#include "Ui/StoreVendorTemplates/Vendor/VnAcctNameSet.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAdjustFaction.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabard.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabardPickers.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Engine/Controls/CtlBtn.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace vnguildgltest {
namespace {

using namespace uigltest;

// Own guild number that kOps reports, 0 for no guild. TearDown sets it back to 0, so a test that
// needs a guild sets it before Open.
u32 s_guild = 0;
// Cape design handed out for a nonzero guild. The sixth word, 120, is the emblem the tabard test
// reads back and then finds as grid item 120.
const u32 kCape[7] = {0x2C, 0x97, 0xE4, 4, 12, 120, 0};
// Filled by position, so the order has to follow the members of VnGuildOps; two entries of the
// same signature could be swapped without a compile error. The calls that send or post do nothing,
// as these tests look only at the pages.
const VnGuildOps kOps = {
    [] { return s_guild; },
    [](u32) -> const char16_t* { return nullptr; },
    [] { return 250000u; },
    [](u32, const char16_t*, const char16_t*) {},
    [](u32, u32) {},
    [](u32, const TextWord*) {},
    [](u32 n) -> const u32* { return n ? kCape : nullptr; },
    [] { return 5u; },
    [](u32, const u32*) {},
    [] { return 0u; },    [](u32) { return 0u; },
    [] { return 4u; },
    [](u32* faction, u32* points) { *faction = *points = 0; },
    []() -> const char16_t* { return nullptr; },
    []() -> const TextWord* { return nullptr; },
    [](u32, u32, u32) {},
};
// Accepts a name unless it is empty: result is 0 for a non-empty name and 1 for an empty one. The
// copy stops at size - 1 characters, so LAMP with size 4 comes out as LAM. The terminator is
// written in any case, so size must be at least 1.
void Check(u32, char16_t* out, const char16_t* name, u32 size, u32, u32* result, u32* left) {
    u32 n = 0;
    while (name[n] && n + 1 < size) {
        out[n] = name[n];
        ++n;
    }
    out[n] = 0;
    *result = n ? 0 : 1;
    *left = 0;
}
const UiNameCreatorOps kNames = {[] { return i32(0); }, Check};

// Each test calls Open to get its page, drives the controls by messages, checks a state or two and
// ends in Shoot. Open leaves the root frame in view, which Shoot destroys.
class GuildGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/StoreVendorTemplates/Vendor/guild_gl_strings"); }
    // An item client, for the gold the displays show.
    void BeforeContext() override {
        GameGlKit::BeforeContext();
        AgWorldRegisterSlot();
        ItCliRegisterSlot();
    }
    void AfterContext() override {
        GameGlKit::AfterContext();
        // Undoes both registrations of BeforeContext, so that a later fixture in the same process
        // doesn't inherit them. The cast gives the list one element type, which the loop needs.
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    void TearDown() override {
        // The tables are process-wide pointers and the tests don't take back what they install, so
        // all of them are cleared here, whichever test ran.
        s_guild = 0;
        VnAcctSetOps(nullptr);
        GmAgentDollInstall(nullptr);
        UiNameCreatorInstall(nullptr);
        VnGuildSetOps(nullptr);
        PrSetNeighbours(nullptr);
        GameGlKit::TearDown();
    }
    // The service window with one page, as the game view opens it.
    FrHandle Open(const VnServiceOffer* offer, const VnGuildOps* ops = &kOps) {
        static PrNeighbours n;  // the store keeps the pointer
        // Copied afresh from the defaults on each call, so the static carries nothing over from an
        // earlier test.
        n = *PrDefaultNeighbours();
        // Broadcasts go nowhere and timers asked for through these neighbours never fire, which
        // keeps the picture the same from run to run.
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrLoad();
        // The tables go in before the window is made, so a page finds them from its first message
        // on.
        VnGuildSetOps(ops);
        UiNameCreatorInstall(&kNames);
        // A second source of gold beside the one in kOps. Both say 250000, so displays that read
        // either one agree; change them together.
        ItCliInventoryCreate(7, 0)->gold = 250000;
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        const FrHandle window = FrFrameCreate(view, 0x20, 71, VnFrameProc, 0, nullptr);
        // Failure comes back as 0, which the tests catch with ASSERT_TRUE on the page.
        if (!window)
            return 0;
        FrFramePushProc(window, UiCtlDlgProc, 0);
        FrFrameSetRect(window, {200, 150}, {640, 560});
        VnFrameAddService(window, offer);
        const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
        if (!pages)
            return 0;
        FrFrameSetRect(pages, {10, 10}, {600, 500});
        // One offer was added, so its page is the first, at index 0.
        return CtlPageGetPage(pages, 0);
    }
    // Takes the picture, then destroys the view before comparing. Frame handles the test got from
    // Open are dead afterwards, so anything to be measured on them has to be read before this
    // call.
    std::vector<u32> Shoot(const char* golden) {
        // Two rounds, so that text asked for while the first frame is drawn can be there for the
        // second.
        PumpText();
        Frame(0.05f);
        PumpText();
        Frame(0.05f);
        const std::vector<u32> shot = Picture();
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        // A floor of 90000 drawn pixels, less than the window covers, tells an absent window apart
        // from a mere difference in the golden comparison.
        EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
        CompareGolden(shot, golden, "tests/Ui/StoreVendorTemplates/golden");
        return shot;
    }
    FrHandle view = 0;
};

TEST_F(GuildGl, TheRegistrationFormMatchesTheStoredPicture) {
    const VnServiceOffer offer{VN_SERVICE_GUILD_REGISTER, 40, 100000, 1};
    const FrHandle page = Open(&offer);
    ASSERT_TRUE(page);
    const FrHandle input = CtlViewGetContent(FrFrameGetChild(page, VN_GREG_INPUT));
    // Both pairs decay to a number and a character pointer, so the list has one type although the
    // two texts differ in length.
    for (const auto& [creator, text] : {std::pair{u32(VN_GINPUT_NAME), u"Lamplighters"}, std::pair{u32(VN_GINPUT_TAG), u"LAMP"}}) {
        const FrHandle edit = FrFrameGetChild(FrFrameGetChild(input, creator), UI_NAME_CHILD_EDIT);
        CtlEditSetText(edit, text);
        // Setting the text is followed by the change notice, sent by hand, so the creator handles
        // the new text as an edit.
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(page, VN_GREG_ACCEPT)));
    Shoot("vendor_guild_register");
}

TEST_F(GuildGl, TheHallListWithAnOwnedServiceMatchesTheStoredPicture) {
    // The page gets only a pointer to h and reads the service's own words behind it, so h stays
    // first and the words follow directly. Offered 0xE has bits 1, 2 and 3 set; owned 0x4 has bit
    // 2, the service selected below.
    struct {
        VnServiceOffer h;
        u32 offered, owned, spare;
    } offer{{VN_SERVICE_GUILD_SERVICE, 40, 0, 1}, 0xE, 0x4, 0};
    const FrHandle page = Open(&offer.h);
    ASSERT_TRUE(page);
    CtlFrameListSelect(CtlViewGetContent(FrFrameGetChild(page, VN_GSERVICE_LIST)), 2);
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(FrFrameGetChild(page, VN_GSERVICE_DETAIL), VN_GENTRY_OWNED)));
    Shoot("vendor_guild_hall");
}

TEST_F(GuildGl, TheTabardDesignerMatchesTheStoredPicture) {
    // Starts from the defaults and replaces the calls that would ask a client, answering that
    // there is no agent, hero, pet or cape. Static, because the table is installed by pointer.
    static const GmAgentDollOps doll = [] {
        GmAgentDollOps o = GmAgentDollDefaults();
        o.ownAgent = [] { return 0u; };
        o.itemRecord = [](u32) { return 0u; };
        o.heroOf = [](u32, u32* hero) -> u32 {
            *hero = 0;
            return 0;
        };
        o.heroComposite = [](u32) -> HandleRecord* { return nullptr; };
        o.petComposite = [](u32, u32* isPet) -> HandleRecord* {
            *isPet = 0;
            return nullptr;
        };
        o.agentComposite = [](u32) -> HandleRecord* { return nullptr; };
        o.ownGuildCape = []() -> const u32* { return nullptr; };
        o.characterFlags = [] { return 0u; };
        o.instanceType = [] { return 0u; };
        o.mapFlags = [] { return 0u; };
        o.agentName = [](u32) { return TextEncodeId(1); };
        // Hands every message to the default proc, so the preview frame adds no drawing of its
        // own.
        o.previewProc = [](const FrMessage* m, FrParam w, FrParam l) { return FrFrameDefProc(m, w, l); };
        return o;
    }();
    GmAgentDollInstall(&doll);
    // The 174 emblem tints spend more than a frame's texture budget; the rest
    // would wait for presents this picture never makes: edits run at once.
    GrTextureSetFrameBudget(0);
    // Puts the budget back in a destructor, since a failing ASSERT_TRUE returns from the test
    // early and later tests would otherwise run without one.
    struct Budget {
        ~Budget() {
            GrTextureSetFrameBudget(1);
            GrTextureBudgetReset();
        }
    } restore;
    // Has to come before Open: with guild 0 the cape call returns null, and the designer would
    // have no stored design to start from.
    s_guild = 1;
    const VnServiceOffer offer{VN_SERVICE_GUILD_TABARD, 40, 20000, 1};
    const FrHandle page = Open(&offer);
    ASSERT_TRUE(page);
    const FrHandle colours = FrFrameGetChild(page, VN_TABARD_COLOURS);
    FrFrameSend(FrFrameGetChild(colours, VN_COLOUR_PATTERN), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(FrFrameSend(colours, VN_COLOUR_GET, 0, 0), u32(VN_COLOUR_PATTERN));
    const FrHandle emblems = FrFrameGetChild(page, VN_TABARD_EMBLEMS);
    EXPECT_EQ(FrFrameSend(emblems, VN_EMBLEM_GET, 0, 0), 120u);
    // The grid can't scroll to its emblem before it has a size, so layout and two frames come
    // before the timers are ticked.
    FrFrameUpdateLayout(page);
    PumpText();
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    // Laid out now: the retry finds the grid's size and scrolls.
    FrTimerTickAll(0.15f);
    Frame(0.05f);
    // Time is passed in by hand, 0.15 seconds a tick, so the retry doesn't depend on the clock.
    FrTimerTickAll(0.15f);
    Frame(0.05f);
    EXPECT_EQ(FrFrameSend(emblems, VN_EMBLEM_SCROLLED, 0, 0), 1u);
    // The chosen cell lies inside the view and wears the highlight rim.
    const FrHandle view = FrFrameGetChild(emblems, VN_EMBLEM_VIEW);
    const FrRect inside = FrHandleToRecord(view)->rect.frame;
    // Copied by value, so it can still be used for the rim pixel after Shoot has destroyed the
    // frame.
    const FrRect cell = FrHandleToRecord(CtlFrameListGetItem(CtlViewGetContent(view), 120))->rect.frame;
    // Rectangles run upwards, with bottom below top in value. Half a pixel of slack allows for
    // rounding.
    EXPECT_GE(cell.bottom, inside.bottom - 0.5f);
    EXPECT_LE(cell.top, inside.top + 0.5f);
    const std::vector<u32> shot = Shoot("vendor_guild_tabard");
    // The picture's rows run down while frames run up. With H at 600, a cell whose top is 500 and
    // left is 30 gives row 101, column 31: one pixel inside the corner, on the rim.
    const u32 rim = shot[size_t(H - i32(cell.top) + 1) * W + u32(cell.left) + 1];
    // Red is in bits 16 to 23, green in 8 to 15 and blue in the lowest eight. High red and green
    // with low blue make the golden highlight.
    EXPECT_GT(rim >> 16 & 0xFF, 230u) << std::hex << rim;
    EXPECT_GT(rim >> 8 & 0xFF, 190u) << std::hex << rim;
    EXPECT_LT(rim & 0xFF, 130u) << std::hex << rim;
}

TEST_F(GuildGl, TheFactionDonationReadyMatchesTheStoredPicture) {
    // Takes kOps and overrides it by name: a guild, 6200 on counter 1 and an alliance with 48000
    // points. The alliance's faction 0 is also the one in the offer below.
    static const VnGuildOps member = [] {
        VnGuildOps o = kOps;
        o.ownGuild = [] { return 1u; };
        o.progress = [](u32 counter) { return counter == 1 ? 6200u : 0u; };
        o.alliance = [](u32* faction, u32* points) {
            *faction = 0;
            *points = 48000;
        };
        o.allianceName = []() -> const char16_t* { return u"Order of the Lamp"; };
        o.ownName = []() -> const TextWord* {
            return TextEncodeIdArgs(20, {TextArgStr(TEXT_ARG_STR_FIRST, u"Mira Lampwright [LAMP]")});
        };
        return o;
    }();
    struct {
        VnServiceOffer h;
        u32 faction, spare[2];
    } offer{{VN_SERVICE_GUILD_FACTION, 40, 0, 1}, 0, {0, 0}};
    const FrHandle again = Open(&offer.h, &member);
    ASSERT_TRUE(again);
    PumpText();
    const FrHandle box = FrFrameGetChild(again, VN_FACTION_NAME_BOX);
    ASSERT_TRUE(box && FrFrameIsShown(box));
    const FrHandle edit = FrFrameGetChild(box, VN_NAMEBOX_EDIT);
    // The own name above carries the tag [LAMP], while the text typed here leaves it out; the
    // donate button is still expected to be enabled.
    CtlEditSetText(edit, u"Mira Lampwright");
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(again, VN_FACTION_DONATE)));
    Shoot("vendor_guild_faction");
}

TEST_F(GuildGl, TheAccountNameListWithItsDialogMatchesTheStoredPicture) {
    static const VnAcctOps acct = {
        []() -> const char16_t* { return u"Bram Holt"; },
        []() -> const char16_t* { return u"Cora Vell [Wardens]"; },
        [] { return 3u; },
        [](u32 i, u32* first, char16_t name[VN_ACCT_NAME_CHARS + 1]) {
            const char16_t* names[3] = {u"Bram Holt", u"Aldo Fenn", u"Quiet One"};
            if (i >= 3)
                return false;
            *first = i == 2 ? 1u : 0u;
            // The parameter is really a pointer, so the size is spelled out instead of taken with
            // sizeof. Zeroing the whole buffer also ends the name, as the loop copies no
            // terminator.
            std::memset(name, 0, (VN_ACCT_NAME_CHARS + 1) * sizeof(char16_t));
            for (u32 k = 0; names[i][k]; ++k)
                name[k] = names[i][k];
            return true;
        },
        [](const char16_t*) {},
        [](u32, const TextWord*) {},
    };
    // Open installs the guild and name tables only, so the account table is set here, before the
    // page is made.
    VnAcctSetOps(&acct);
    const VnServiceOffer offer{VN_SERVICE_ACCOUNT_NAME, 40, 0, 1};
    const FrHandle page = Open(&offer);
    ASSERT_TRUE(page);
    // The click brings up the confirm dialog as a child of the page, so it can be looked up only
    // afterwards.
    FrFrameSend(FrFrameGetChild(page, VN_ACCT_SET), CTL_BTN_MSG_CLICK, 0, 0);
    const FrHandle dialog = FrFrameGetChild(page, VN_ACCT_CONFIRM);
    ASSERT_TRUE(dialog);
    const FrHandle edit = FrFrameGetChild(dialog, VN_ACCT_CONFIRM_EDIT);
    // One of the names the list above offers, and not the current one, Bram Holt.
    CtlEditSetText(edit, u"Aldo Fenn");
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(dialog, VN_ACCT_CONFIRM_OK)));
    Shoot("vendor_account_name");
}

}  // namespace
}  // namespace vnguildgltest
