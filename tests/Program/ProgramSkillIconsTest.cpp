#include <gtest/gtest.h>

#include "Program/ClientProgram.h"
#include "Ui/Pregame/UiGame.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"

namespace {

u32 g_iconOpens = 0;

// Textures without a graphics device: each open is a fresh object.
struct IconStub : RefObject {};
const GmCtlTextureOps kIconOps = {
    [](u32, u32) {
        ++g_iconOpens;
        return HandleCreate(new IconStub, "HGrTexture", 0, nullptr, nullptr);
    },
    [](ImgPixelFormat, const ImgSize&, u32) { return HandleCreate(new IconStub, "HGrTexture", 0, nullptr, nullptr); },
    [](HGrTexture, HGrTexture) {},
};

// The controller's skill entries reach the shared icon cache: its preloads
// fill it (creating it when the game view has not), a map's end trims it and
// the controller's detach gives back only the use it took.
TEST(ProgramSkillIcons, ControllerPreloadsTrimsAndReleasesTheSharedCache) {
    ClientProgramModules();
    ClientPlugScreens();
    GmCtlTextureSetOps(&kIconOps);
    g_iconOpens = 0;
    const UiGameNeighbours& n = *UiGameNeighboursInUse();
    ASSERT_EQ(GmCtlSharedTextureCache(), nullptr);

    n.skillTrim(100);  // no cache yet: nothing to trim
    n.skillClear();    // nothing taken: nothing given back
    EXPECT_EQ(GmCtlSharedTextureCacheUsers(), 0u);

    n.skillPreload(0);  // no file
    EXPECT_EQ(GmCtlSharedTextureCache(), nullptr);
    for (u32 id = 1; id <= 130; ++id)
        n.skillPreload(id);
    n.skillPreload(5);
    GmCtlTextureCache* cache = GmCtlSharedTextureCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(GmCtlSharedTextureCacheUsers(), 1u);
    EXPECT_EQ(GmCtlTextureCacheCount(cache), 130u);
    EXPECT_EQ(g_iconOpens, 130u);

    // The game view's use keeps the cache past the controller's detach.
    GmCtlSharedTextureCacheAcquire();
    n.skillTrim(100);
    EXPECT_EQ(GmCtlTextureCacheCount(cache), 100u);
    EXPECT_EQ(GmCtlTextureCacheUses(cache, 30), -1);
    n.skillClear();
    n.skillClear();
    EXPECT_EQ(GmCtlSharedTextureCacheUsers(), 1u);
    GmCtlSharedTextureCacheRelease();
    EXPECT_EQ(GmCtlSharedTextureCache(), nullptr);
    GmCtlTextureSetOps(nullptr);
}

}  // namespace
