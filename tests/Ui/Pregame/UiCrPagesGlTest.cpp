// The creation pages drawn on the OpenGL device (headless) at 1280 x 1024
// over a black scene: the appearance group with four pickers (hair style
// active) after 1 s of fixed ticks, and the sex page's two cards rendered
// into their targets, against the stored pictures golden/appearance.png and
// golden/sex_cards.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Prop.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatWindow.h"
#include "Text/TextCache.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Pregame/UiCardSelect.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiCharCreate.h"
#include "Ui/Pregame/UiCrAppearance.h"
#include "Ui/Pregame/UiCrColor.h"
#include "Ui/Pregame/UiCrPages.h"
#include "Ui/Pregame/UiFrameGraphics.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Ui/Pregame/UiDemoArtKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace UiCrPagesGlTest {
namespace {

using namespace uigltest;

// Stand-in art, made from the file id: the picker background, label
// underline, selected-cell frame, selection border and the two sex cards in
// colours of their own (the cards' upper halves lighter), everything else
// plain grey.
HGrTexture Art(const char16_t* name, u32) {
    struct Look {
        u32 id, top, bottom;
    };
    static const Look kLooks[] = {
        {164437, 0xC0406080u, 0xC0304060u}, {164439, 0xFFD0B040u, 0x00000000u}, {164435, 0xFFF0F0F0u, 0xFF909090u},
        {164397, 0xFFFFFFFFu, 0xFF404040u}, {164467, 0xFF6080F0u, 0xFF2040A0u}, {164465, 0xFFF06060u, 0xFFA02020u},
    };
    // Stays null for a file outside the table, and the lambda below then paints plain grey.
    const Look* look = nullptr;
    // The kit asks for art by file name, so each id is turned into its name with UiArtFile before
    // comparing. A linear search will do for six entries.
    for (const Look& l : kLooks)
        if (std::u16string(UiArtFile(l.id).text) == name)
            look = &l;
    // The lambda copies the pointer, which stays good because kLooks is static. Rows below N / 2
    // take the top colour and the rest the bottom one, which gives the two-tone halves.
    return StandInTexture(
        [look](u32, u32 y, u32 N) { return look ? (y < N / 2 ? look->top : look->bottom) : 0xFF808080u; });
}

// The hooks below capture nothing, so they read the number of choices from this global. The index
// is a CR_FIELD value, and a field left at 0 offers no choices.
struct World {
    u32 counts[8] = {5, 7, 10, 0, 0, 0, 0, 3};
} g_world;

// Starts from a copy of the default table, so a hook that is not replaced keeps its normal
// behaviour. The replaced ones give fixed answers, which keeps the pictures the same from run to
// run.
UiCrContextOps ContextOps() {
    UiCrContextOps o = *UiCrContextDefaultOps();
    // A clock that stands still, so nothing timed through this hook can differ between two runs.
    o.now = [] { return 100000u; };
    o.random = [] { return 0u; };
    o.sendProfession = [](u32, u32) {};
    o.sendDye = [](u32, u32) {};
    o.music = [](u32, u32) {};
    o.setGender = [](u32) {};
    o.setFlag = [](u32, u32) {};
    o.faceCount = [](u32, u32, u32) { return g_world.counts[CR_FIELD_FACE]; };
    o.hairStyleCount = [](u32, u32, u32) { return g_world.counts[CR_FIELD_HAIR_STYLE]; };
    // Writes the indices 0 to n - 1 and returns n, held to the caller's buffer size: 7 colours
    // with max 4 gives 0, 1, 2, 3 and returns 4.
    o.offeredColours = [](u32 feature, u32, u32, u32, u32* out, u32 max) {
        const u32 n = std::min(g_world.counts[feature], max);
        for (u32 i = 0; i < n; ++i)
            out[i] = i;
        return n;
    };
    o.appearanceCount = [](u32 feature, u32, u32, u32) { return g_world.counts[feature]; };
    // The stored value equals the choice's index, so cell 3 stands for value 3.
    o.appearanceValue = [](u32, u32 choice, u32, u32, u32) { return choice; };
    o.professionChapter = [](u32) { return 0u; };
    o.itemEquipSlot = [](u32) { return 9u; };
    o.equippedItem = [](u32) { return 0u; };
    o.log = [](u32, const char*) {};
    return o;
}

class CrPagesGl : public UiGlScreenKit {
protected:
    // gtest constructs the fixture before it calls SetUp, so the art source is already chosen by
    // then. A derived fixture can still replace it in its own constructor.
    CrPagesGl() { m_art = Art; }
    // One tick of the event loop: timers, the tick broadcast, then a render step.
    void Tick(float step) {
        FrTimerTickAll(step);
        // The record lives on this stack frame and is passed by address, so it is valid just for
        // the length of the broadcast.
        const FrTickRecord t{step, step};
        FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&t), 0);
        Frame(step);
    }
};


// Counts the pixels with any red, green or blue. The alpha byte is masked off, so an opaque black
// pixel (0xFF000000) counts as unlit, as the empty scene should.
u32 Lit(const std::vector<u32>& shot) {
    u32 lit = 0;
    for (u32 c : shot)
        lit += (c & 0xFFFFFF) != 0;
    return lit;
}

TEST_F(CrPagesGl, AppearancePickersAfterOneSecond) {
    UiCrContextOps contextOps = ContextOps();
    // The table is handed over by address, so the local must stay in scope until the nullptr calls
    // at the end of the test. It is installed before the context and the frames are made, so that
    // they meet the fixed answers from the start.
    UiCrContextSetOps(&contextOps);
    UiCrPagesOps pageOps = *UiCrPagesDefaultOps();
    pageOps.playSound = [](u32) {};
    // A fixed number in place of chance, since a random value would make the stored picture differ
    // from run to run.
    pageOps.random = [] { return 500u; };
    UiCrPagesSetOps(&pageOps);
    // The picker's form as the demo data has it (tools/uidata): the
    // background over the whole picker, the label at its top edge.
    const FrHandle holder = FrFrameCreate(0, 0, 7, ParentProc, 0, nullptr);
    const u32 all = FR_FORM_BOTTOM | FR_FORM_LEFT | FR_FORM_RIGHT | FR_FORM_TOP;
    // The background is tied to all four edges and so follows the picker's size when more rows
    // make it taller. The label is tied to the top and left and keeps its 200 by 20.
    const FrFormControl controls[] = {
        {CR_PICK_CHILD_BACKGROUND, 0, 0, 308, 173, all, 0, 0, 0},
        {CR_PICK_CHILD_LABEL, 12, 4, 200, 20, FR_FORM_TOP | FR_FORM_LEFT, 0, 0, 0},
    };
    // The holder frame serves just to register the form under its name. It is destroyed at once,
    // before the group that uses the form is built.
    FrFormRegister(holder, u"CharCreate-AppearancePick", FrSize{308, 173}, 2, controls);
    FrFrameDestroy(holder);
    CCrContext* context = CrContextCreate(0);
    // The state is set before the group exists, so its pickers are created with the appearance
    // state already in place.
    CrContextSetState(context, CR_STATE_APPEARANCE);
    const FrHandle parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle group = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 2, CrAppearanceProc,
                                         reinterpret_cast<FrParam>(context), nullptr);
    ASSERT_NE(group, 0u);
    // 20 ticks of 0.05 make the one second after which the picture was stored. Another count or
    // step would catch the animations at a different point.
    for (u32 i = 0; i < 20; ++i)
        Tick(0.05f);
    const std::vector<u32> shot = Picture();
    // One pixel in a hundred, 13107 of the 1310720, must be lit. This check does not depend on the
    // stored picture, so a black screen fails even while the pictures are being written anew.
    EXPECT_GT(Lit(shot), W * H / 100) << "the pickers are missing";
    CompareGolden(shot, "appearance");
    // The frames go first, because the group was given the context's pointer. The hooks are reset
    // last, so that both destructions still run with the test's tables installed.
    FrFrameDestroy(parent);
    CrContextDestroy(context);
    UiCrPagesSetOps(nullptr);
    UiCrContextSetOps(nullptr);
}

TEST_F(CrPagesGl, SexCardsRenderedIntoTheirTargets) {
    UiCrContextOps contextOps = ContextOps();
    UiCrContextSetOps(&contextOps);
    UiCrPagesOps pageOps = *UiCrPagesDefaultOps();
    pageOps.playSound = [](u32) {};
    // Setting 18 with the render bit makes the sex page draw its figures into render targets. Any
    // other setting reads as 0.
    pageOps.deviceSetting = [](u32 k) { return k == 18 ? CR_SEX_RENDER_BIT : 0u; };
    UiCrPagesSetOps(&pageOps);
    CCrContext* context = CrContextCreate(0);
    const FrHandle parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle page = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 2, CrSexProc,
                                        reinterpret_cast<FrParam>(context), nullptr);
    ASSERT_NE(page, 0u);
    const FrHandle cards = FrFrameGetChild(page, CR_PAGE_CHILD_CARDS);
    // 40 ticks of 0.05 are two seconds, enough for both cards to finish turning in.
    for (u32 i = 0; i < 40; ++i)
        Tick(0.05f);
    // The picture is worth comparing only when the cards have come to rest, so each flip must have
    // reached 1 first. A failure here names the card instead of showing up as a picture
    // difference.
    for (u32 i = 0; i < 2; ++i)
        ASSERT_NEAR(UiCardSelectFlipIn(cards, i), 1.0f, 1e-3f) << i;
    const std::vector<u32> shot = Picture();
    EXPECT_GT(Lit(shot), W * H / 100) << "the cards are missing";
    CompareGolden(shot, "sex_cards");
    FrFrameDestroy(parent);
    CrContextDestroy(context);
    UiCrPagesSetOps(nullptr);
    UiCrContextSetOps(nullptr);
}

// The scene's answer: the character from 0.6 below the top to 0.7 above
// the bottom of the screen.
u32 SceneProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The caller passes the address of two floats, top then bottom, in lparam. Without one the
    // message goes on to the ordinary parent procedure.
    if (msg->id == CR_SCENE_EXTENT && lparam) {
        // Screen heights run from -1 at the bottom to 1 at the top: 1 - 0.4 is the 0.6 from the
        // top, and -0.3 + 1 the 0.7 from the bottom.
        const float extent[2] = {0.4f, -0.3f};
        std::memcpy(reinterpret_cast<float*>(lparam), extent, sizeof extent);
        return 0;
    }
    return ParentProc(msg, wparam, lparam);
}

TEST_F(CrPagesGl, BodyScaleSliderBesideTheCharacterShimmers) {
    UiCrContextOps contextOps = ContextOps();
    UiCrContextSetOps(&contextOps);
    UiCrPagesOps pageOps = *UiCrPagesDefaultOps();
    pageOps.playSound = [](u32) {};
    UiCrPagesSetOps(&pageOps);
    const FrHandle parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    // The scene frame comes before the context, which takes its handle. Through it the page can
    // ask for the character's extent.
    const FrHandle scene = FrFrameCreate(parent, 0, 3, SceneProc, 0, nullptr);
    CCrContext* context = CrContextCreate(scene);
    const FrHandle page = FrFrameCreate(parent, 0, 2, CrBodyScaleProc, reinterpret_cast<FrParam>(context), nullptr);
    ASSERT_NE(page, 0u);
    Tick(0.05f);  // placed before it has a size
    // The page was made without the fill style, so this call gives it its size. The first tick
    // above runs the page's update while it still has none.
    FrFrameSetRect(page, FrPoint{0, 0}, FrSize{float(W), float(H)});
    // 30 ticks are 1.5 seconds, time enough for the slider's fade to reach full alpha.
    for (u32 i = 0; i < 30; ++i) {
        Tick(0.05f);
        Picture();  // the thumb is painted, then shimmers
    }
    const FrHandle slider = FrFrameGetChild(page, CR_SCALE_CHILD_SLIDER);
    EXPECT_NEAR(FrFrameGetAlpha(slider), 1.0f, 1e-3f);
    FrPoint pos{};
    FrSize size{};
    FrFrameGetGeometry(slider, &pos, &size, nullptr, nullptr);
    // The extent is 0.4 + 0.3 = 0.7 of a range of 2, or 358.4 of 1024 pixels, and 32 more make a
    // height of 390.4. The 0.7 in the next check is another distance, from the screen's bottom up
    // to the extent's lower end, and gives 374.4.
    EXPECT_NEAR(size.height, 0.7f / 2 * H + 32, 0.5f);
    EXPECT_NEAR(pos.y, 0.7f / 2 * H + 16, 0.5f);
    EXPECT_GT(Lit(Picture()), 1000u) << "the slider and the backdrop";
    FrFrameDestroy(parent);
    CrContextDestroy(context);
    UiCrPagesSetOps(nullptr);
    UiCrContextSetOps(nullptr);
}

// The armour colour page as the program builds it: the demo data's forms
// and art.
class CrItemColourGl : public CrPagesGl {
protected:
    CrItemColourGl() { m_art = DemoArtOpen; }
    static const std::map<u32, std::string>& DemoFiles() {
        // A function-local static, so the builder is asked once per process and later calls share
        // the same map from file id to bytes.
        static const std::map<u32, std::string> files = BuilderFiles("tools/uidata/build_uidata.py");
        return files;
    }
    void BeforeContext() override {
        // The art table outlives a single test, so a filled one is kept as it is.
        if (!DemoArt().empty())
            return;
        // The builder's files are keyed by id, while art is opened by name, so each id is turned
        // into its file name first.
        for (const auto& [id, bytes] : DemoFiles()) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(id, name);
            DemoArt()[name] = bytes;
        }
    }
    static void LoadDemoForms() {
        const auto it = DemoFiles().find(UI_FORM_FILE);
        ASSERT_NE(it, DemoFiles().end());
        // Plain ASCII, widened behind a byte-order mark as the file layer does.
        const std::u16string wide = u"\xFEFF" + std::u16string(it->second.begin(), it->second.end());
        // The profile is just a step on the way: the text is parsed into it, the forms are loaded
        // from it, and then it is closed.
        HProfile profile = ProfileCreate();
        ProfileParse(profile, wide.c_str(), u32(wide.size()));
        FrFormLoadProfile(profile);
        ProfileClose(profile);
    }
};

// Every dye of every armour row is a swatch inside its row's colour area,
// drawn with the swatch art.
TEST_F(CrItemColourGl, EveryDyeSwatchIsDrawnInsideItsRow) {
    // The forms must be known before the group is created, since its pickers are laid out from
    // them.
    LoadDemoForms();
    UiCrContextOps contextOps = ContextOps();
    UiCrContextSetOps(&contextOps);
    UiCrColorOps colorOps = *UiCrColorDefaultOps();
    colorOps.playSound = [](u32) {};
    colorOps.itemType = [](u32) { return 0u; };
    UiCrColorSetOps(&colorOps);
    CCrContext* context = CrContextCreate(0);
    CrContextSetState(context, CR_STATE_BODY);
    const FrHandle parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle group = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 2, CrItemColorGroupProc,
                                         reinterpret_cast<FrParam>(context), nullptr);
    ASSERT_NE(group, 0u);
    for (u32 i = 0; i < 20; ++i)
        Tick(0.05f);
    const std::vector<u32> shot = Picture();
    // A frame's rectangle, or its client's, in screen pixels, rows counted
    // from the top.
    struct Box {
        float left, top, right, bottom;
        // Half a pixel of slack on each side, so that rounding in the layout does not count as
        // lying outside.
        bool Holds(const Box& b) const {
            return b.left >= left - 0.5f && b.right <= right + 0.5f && b.top >= top - 0.5f &&
                   b.bottom <= bottom + 0.5f;
        }
    };
    // Maps the client's origin to the root frame, where y grows upwards, and flips it with H - y.
    // With a client origin of (100, 200), a size of 50 by 40 and margins of 4, the client box is
    // left 100, top 792, right 142, bottom 824, and the whole frame's box is 96, 788, 146, 828.
    const auto box = [](FrHandle f, bool client) {
        FrSize size{};
        FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
        FrPoint at{};
        FrFramePointToFrame(&at, f, FrPoint{0, 0}, 0);
        FrRect m{};
        FrFrameGetMargins(&m, f);
        if (client)
            return Box{at.x, float(H) - at.y - (size.height - m.bottom - m.top), at.x + size.width - m.left - m.right,
                       float(H) - at.y};
        return Box{at.x - m.left, float(H) - at.y + m.bottom - size.height, at.x - m.left + size.width,
                   float(H) - at.y + m.bottom};
    };
    for (u32 slot = 0; slot < CR_COLOR_PICKERS; ++slot) {
        const FrHandle picker = FrFrameGetChild(group, slot);
        const FrHandle colours = FrFrameGetChild(picker, CR_COLOR_CHILD_LIST);
        ASSERT_NE(colours, 0u) << slot;
        const Box inside = box(picker, true);
        // A pixel three in from the lower right corner of the picker's client area gives the
        // colour of its plain body. It is read anew for each row, so a dimmed row is measured
        // against its own dimmed body.
        const u32 body = shot[size_t(inside.bottom - 3) * W + size_t(inside.right - 3)];
        for (u32 i = 0; i < CR_DYES; ++i) {
            SCOPED_TRACE(testing::Message() << "row " << slot << " dye " << i);
            const FrHandle swatch = FrFrameGetChild(colours, i);
            ASSERT_NE(swatch, 0u);
            const Box b = box(swatch, false);
            // Containment alone would pass for a swatch shrunk to nothing, so a least width is
            // asked for too.
            EXPECT_GE(b.right - b.left, 16.0f);
            EXPECT_TRUE(box(colours, true).Holds(b) && inside.Holds(b))
                << b.left << "," << b.top << " " << b.right << "," << b.bottom << " outside " << inside.left << ","
                << inside.top << " " << inside.right << "," << inside.bottom;
            // Drawn over the picker's plain body: the dimmed rows too.
            u32 drawn = 0;
            // The box is cut to the screen before it is converted: a negative float has no defined
            // value as an unsigned number, and a row beyond H would read outside the picture.
            for (u32 y = u32(std::max(0.0f, b.top)); y < u32(std::min(float(H), b.bottom)); ++y)
                for (u32 x = u32(std::max(0.0f, b.left)); x < u32(std::min(float(W), b.right)); ++x)
                    drawn += ((shot[size_t(y) * W + x] ^ body) & 0xFFFFFF) != 0;
            // A swatch of 16 by 16 covers 256 pixels, so well under half of it has to differ from
            // the body.
            EXPECT_GT(drawn, 100u) << "an empty swatch";
        }
    }
    FrFrameDestroy(parent);
    CrContextDestroy(context);
    UiCrColorSetOps(nullptr);
    UiCrContextSetOps(nullptr);
}

}  // namespace
}  // namespace UiCrPagesGlTest
