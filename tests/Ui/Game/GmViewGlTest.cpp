// The game view just made, with its HUD placed by the demo interface data's
// form "GmView" and drawn with that data's art on the OpenGL device
// (headless) at 1280 x 1024, against the stored picture golden/gameview.png.
// The connection-status icon animates: its corner is masked. Skipped where
// no EGL context can be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Graphics/GrPerfStore.h"
#include "Engine/Image/ImgFile.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmView.h"
#include "Ui/Pregame/UiLoading.h"
#include "tests/Ui/Game/Compass/CompassKit.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmViewGlTest {
namespace {

using namespace uigltest;

// The demo data's files by archive id, as its builder wrote them.
std::map<u32, std::string>& Files() {
    static std::map<u32, std::string> files;
    return files;
}

// Pictures of the demo data decoded by the engine's own readers; what it
// does not hold stays clear.
HGrTexture Art(const char16_t* name, u32) {
    const auto it = Files().find(FileNameToId(name));
    ImgLevelTable* pixels = nullptr;
    u32* palette = nullptr;
    ImgPixelFormat format;
    ImgSize size;
    u32 levels = 0;
    if (it == Files().end() ||
        !GrImageLoad(u32(it->second.size()), it->second.data(), &pixels, &palette, &format, &size, &levels)) {
        const std::vector<u32> clear(32 * 32, 0);
        return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 32, 32, 1, 0, clear.data());
    }
    ImgLevelTable* argb = GrImageAlloc(IMG_FMT_ARGB8888, size, 1, nullptr);
    GrImageBlt(argb, nullptr, IMG_FMT_ARGB8888, pixels, palette, format, size, 1, 0);
    const HGrTexture texture = FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, size.width, size.height, 1, 0, argb[0]);
    GrImageFree(argb);
    GrImageFree(pixels);
    return texture;
}

GmViewMapInfo g_map;
u32 g_bank = 0;  // the graphics settings bank the view reads on a resize

class GameViewGl : public UiGlScreenKit {
protected:
    GameViewGl() { m_art = Art; }
    void BeforeContext() override {
        Files() = BuilderFiles("tools/uidata/build_uidata.py");
        GmStartMenuSetWorldSource([] { return GmStartMenuWorld{}; });
        compasstest::Install();
        // The preferences' profile lives in an archive: an empty one.
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
    }
    void AfterDevice() override {
        GrPerfStoreStartup();  // the connection-status icon reads the frame counters
        static PrNeighbours pr;
        pr = *PrDefaultNeighbours();
        pr.broadcast = [](u32 id, const void* data, u32) { FrMsgBroadcast(id, FrParam(data), 0); };
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrLoad();
        for (u32 k = 0; k < 34; ++k)
            PrResetPlacement(k);
        static GmViewNeighbours n;
        n = *GmViewDefaultNeighbours();
        n.mapInfo = [](GmViewMapInfo* out) { *out = g_map; };
        n.ownAgent = [] { return 1u; };
        n.settingsBank = [] { return g_bank; };
        n.prefFlag = [](u32) { return 1u; };
        // Slots 11 and 14 share their records with 10 and 13.
        n.startSlotShown = [](u32 slot) { return slot != 11 && slot != 14 ? 1u : 0u; };
        GmViewSetNeighbours(&n);
        // The player dragged the start-menu icons out into a row.
        for (u32 slot = 0; slot < GM_START_MENU_SLOT_COUNT; ++slot) {
            const float x = 200.0f + 48.0f * float(slot);
            const PrPlacement icon{PR_PLACEMENT_SHOWN | PR_PLACEMENT_LEFT | PR_PLACEMENT_TOP, x, 420.0f, x + 24.0f,
                                   444.0f};
            PrSetPlacement(GmStartMenuSlotDef[slot].placement, &icon);
        }
        static LdNeighbours ld;
        ld = *LdDefaultNeighbours();
        ld.pingStats = [](u32* latest, u32* average) { *latest = *average = 60; };
        LdSetNeighbours(&ld);
    }
    void BeforeDeviceClose() override {
        for (u32 slot = 0; slot < GM_START_MENU_SLOT_COUNT; ++slot)
            PrResetPlacement(GmStartMenuSlotDef[slot].placement);
    }
    void AfterContext() override {
        LdSetNeighbours(nullptr);
        GmViewSetNeighbours(nullptr);
        PrSetNeighbours(nullptr);
        GmStartMenuSetWorldSource(nullptr);
        compasstest::Remove();
        Files().clear();
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(m_archive);
        m_archive = nullptr;
    }
    HArchive m_archive = nullptr;
    // The game view of a town of region 2 in its third district, in player
    // mode, under a parent filling the screen or held at `size`.
    static FrHandle OpenView(FrHandle* parent, const FrSize* size = nullptr) {
        g_map = GmViewMapInfo{};
        g_map.mapId = 7;
        g_map.instanceType = 0;
        g_map.district = 3;
        g_map.regionServer = 2;
        g_map.regionDistrict = 3;
        *parent = FrFrameCreate(0, size ? 0u : u32(FR_STYLE_FILL_PARENT), 1, ParentProc, 0, nullptr);
        if (size)
            FrFrameSetRect(*parent, FrPoint{0, 0}, *size);
        return FrFrameCreate(*parent, FR_STYLE_FILL_PARENT, 6, GmViewFrameProc, 0, u"GmView");
    }
    // The form file of the demo data, read as the program reads it.
    void LoadForms() {
        const std::string& bytes = Files()[96337];
        ASSERT_FALSE(bytes.empty());
        // Plain ASCII, widened behind a byte-order mark as the file layer does.
        const std::u16string text = u"\xFEFF" + std::u16string(bytes.begin(), bytes.end());
        const HProfile profile = ProfileCreate();
        ProfileParse(profile, text.data(), u32(text.size()));
        FrFormLoadProfile(profile);
        ProfileClose(profile);
    }
};

TEST_F(GameViewGl, AfterCreationTheHudMatchesTheStoredPicture) {
    LoadForms();
    FrHandle parent = 0;
    const FrHandle view = OpenView(&parent);
    ASSERT_TRUE(view);
    for (int k = 0; k < 3; ++k) {
        const FrTickRecord tick{0.05f, 0.05f};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&tick), 0);
        Frame(0.05f);
    }
    std::vector<u32> shot = Picture();

    // The HUD owners that draw sit where the form puts them.
    const FrHandle status = FrFrameGetChild(view, 76);
    ASSERT_TRUE(status);
    FrPoint pos;
    FrSize size, parentSize;
    u32 flags;
    FrFrameGetGeometry(status, &pos, &size, &parentSize, &flags);
    EXPECT_GT(pos.x, W * 0.9f) << "the connection-status icon keeps to the right";
    EXPECT_LT(pos.y, H * 0.1f) << "and to the bottom";
    FrFrameGetGeometry(FrFrameGetChild(view, 75), &pos, &size, &parentSize, &flags);
    EXPECT_LT(pos.x, W * 0.1f) << "the district selector keeps to the left";
    EXPECT_GT(pos.y, H * 0.9f) << "and to the top";

    for (u32 slot : {0u, 16u}) {
        FrFrameGetGeometry(FrFrameGetChild(view, 113 + slot), &pos, &size, &parentSize, &flags);
        EXPECT_FLOAT_EQ(pos.x, 200.0f + 48.0f * float(slot)) << "icons keep their stored places";
        EXPECT_FLOAT_EQ(pos.y, 420.0f);
    }

    // The status icon's download activity blinks while a download runs:
    // its corner is masked (rows counted from the top). Nothing else moves
    // before a world is drawn.
    for (u32 y = H - 40; y < H; ++y)
        for (u32 x = W - 40; x < W; ++x)
            shot[size_t(y) * W + x] = 0;
    FrFrameDestroy(view);
    FrFrameDestroy(parent);
    FrHandleReleaseDeferred();
    EXPECT_GT(CountOtherThan(shot, 0), 15u * 300) << "the icons are missing";
    CompareGolden(shot, "gameview", "tests/Ui/Game/golden");
}

// A resize applies the form of the screen mode, which the demo data holds
// (a missing one would leave the creation form in force): in either mode the
// HUD children sit where a view made at the new size has them from its form.
TEST_F(GameViewGl, AResizeKeepsTheHudWhereTheFormPutsIt) {
    LoadForms();
    struct Place {
        FrPoint pos;
        FrSize size;
    };
    const FrSize full{float(W), float(H)}, smaller{float(W) - 256, float(H) - 192};
    // The children's places in a view made at `first` and then resized to `last`.
    const auto places = [this](FrSize first, FrSize last) {
        FrHandle parent = 0;
        const FrHandle view = OpenView(&parent, &first);
        std::map<u32, Place> out;
        EXPECT_TRUE(view);
        if (!view)
            return out;
        Frame(0.05f);
        FrFrameSetRect(parent, FrPoint{0, 0}, last);
        Frame(0.05f);
        float w, h;
        GmViewGetSize(&w, &h);
        EXPECT_EQ(w, last.width) << "the view learnt its new size";
        EXPECT_EQ(h, last.height);
        EXPECT_EQ(FrHandleToRecord(view)->form.formHash,
                  i32(StrHashIW(g_bank == 0 ? u"GmView-FullScreen" : u"GmView-Windowed")));
        for (u32 id = 0; id < 256; ++id)
            if (const FrHandle child = FrFrameGetChild(view, id)) {
                FrSize parentSize;
                u32 flags;
                FrFrameGetGeometry(child, &out[id].pos, &out[id].size, &parentSize, &flags);
            }
        FrFrameDestroy(view);
        FrFrameDestroy(parent);
        FrHandleReleaseDeferred();
        return out;
    };
    for (u32 bank : {0u, 1u}) {
        g_bank = bank;
        const std::map<u32, Place> made = places(smaller, smaller), resized = places(full, smaller);
        ASSERT_TRUE(made.count(75) && made.count(76)) << "the district selector and the status icon";
        ASSERT_EQ(resized.size(), made.size()) << bank;
        for (const auto& [id, place] : made) {
            const Place& now = resized.at(id);
            EXPECT_FLOAT_EQ(now.pos.x, place.pos.x) << "bank " << bank << " child " << id;
            EXPECT_FLOAT_EQ(now.pos.y, place.pos.y) << "bank " << bank << " child " << id;
            EXPECT_FLOAT_EQ(now.size.width, place.size.width) << "bank " << bank << " child " << id;
            EXPECT_FLOAT_EQ(now.size.height, place.size.height) << "bank " << bank << " child " << id;
        }
    }
    g_bank = 0;
}

}  // namespace
}  // namespace GmViewGlTest
