#include <gtest/gtest.h>

#include "Ui/Game/GmApi.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"

namespace {

struct Stub : RefObject {};
HGrTexture OpenStub(u32, u32) {
    return HandleCreate(new Stub, "HGrTexture", 0, nullptr, nullptr);
}
const GmCtlTextureOps kStubOps = {
    OpenStub,
    [](ImgPixelFormat, const ImgSize&, u32) { return OpenStub(0, 0); },
    [](HGrTexture, HGrTexture) {},
};

// The game view's use of the icon cache is a use of the shared instance, and
// its trim keeps 100 entries.
TEST(GmApiIconCache, TheGameViewHoldsAUseOfTheSharedCache) {
    GmApiSetNeighbours(nullptr);
    GmCtlTextureSetOps(&kStubOps);
    ASSERT_EQ(GmCtlSharedTextureCache(), nullptr);
    GmSkillIconCache* cache = GmSkillIconCacheAcquire();
    EXPECT_EQ(cache, GmCtlSharedTextureCache());
    EXPECT_EQ(GmCtlSharedTextureCacheUsers(), 1u);
    for (u32 id = 1; id <= 140; ++id)
        GmCtlTextureCachePreload(cache, id);
    GmSkillIconCacheTrim();
    EXPECT_EQ(GmCtlTextureCacheCount(cache), 100u);
    EXPECT_EQ(GmCtlTextureCacheUses(cache, 41), 0);
    EXPECT_EQ(GmCtlTextureCacheUses(cache, 40), -1);
    GmCtlSharedTextureCacheRelease();
    EXPECT_EQ(GmCtlSharedTextureCache(), nullptr);
    GmCtlTextureSetOps(nullptr);
}

}  // namespace
