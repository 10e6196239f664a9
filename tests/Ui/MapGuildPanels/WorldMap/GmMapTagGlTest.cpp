// The location tags' icons drawn on the OpenGL device (headless) from the
// demo data's art, a strip covering the builders' branches: a town closed
// and hovered, an overview marker with its waiting mark, a world-4 mission
// done and one still waiting (its mark at alpha 0.2), a held world-2 town
// with badge and emblem, and the plain square; against
// tests/Ui/MapGuildPanels/golden/world_map_tags.png. Skipped where no EGL
// context can be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <map>
#include <string>
#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapCtlLocationTag.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"
#include "tests/Ui/Pregame/UiDemoArtKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace gmmaptaggltest {
namespace {

using namespace uigltest;

// Maps of the strip: kind, world, style, hover, done pair, side.
struct Shown {
    u32 map, kind, world, style, hover, done, side;
};
constexpr Shown kStrip[] = {
    {40, 1, 0, 0, 0, 0, 4}, {41, 1, 0, 0, 1, 0, 4}, {42, 5, 0, 1, 0, 0, 4}, {43, 5, 4, 0, 0, 3, 4},
    {44, 5, 4, 0, 0, 0, 4}, {45, 7, 2, 0, 0, 0, 1}, {46, 3, 6, 0, 0, 0, 4},
};
const Shown* Find(u32 map) {
    for (const Shown& s : kStrip)
        if (s.map == map)
            return &s;
    return nullptr;
}

GuCliListEntry g_holder{};

const GmMapTagReaders kGlReaders = {
    [](u32) { return u32(GM_MAP_LOC_ICON); },
    [](u32 map) { return Find(map) ? Find(map)->side : 4u; },
    GmMapSideToTeamColor,
    [](u32 map) { return Find(map) ? Find(map)->kind : 0u; },
    [] { return 0u; },
    [](u32 map, u32) { return Find(map) ? Find(map)->done : 0u; },
    [](u32, u32) { return 0u; },
    [](u32 map) -> const GuCliListEntry* { return map == 45 ? &g_holder : nullptr; },
    [](u32) { return 0u; },
    [] { return GM_MAP_NONE; },
    [] { return GM_MAP_NONE; },
    [] { return 0.5f; },
};

u32 GroundProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    if (m->id == FR_MSG_PAINT_REQUEST) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        if (p && (p->dirty & 1))
            if (HGrMaterial grey = FrGr().buildColorMaterial(0xFF505050u, 0)) {
                FrFrameAddQuad(m->frame, p->frame, grey, FrUv{1, 1}, FrUv{0, 0}, 0, nullptr);
                HandleClose(grey);
            }
    }
    return FrFrameDefProc(m, w, l);
}

class MapTagGl : public UiGlScreenKit {
protected:
    MapTagGl() { m_art = DemoArtOpen; }
    void BeforeContext() override {
        if (!DemoArt().empty())
            return;
        for (const auto& [id, bytes] : BuilderFiles("tools/uidata/build_uidata.py")) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(id, name);
            DemoArt()[name] = bytes;
        }
    }
};

TEST_F(MapTagGl, StripOfTagsMatchesTheStoredPicture) {
    gmmapwindowkit::MapWindowScope scope;
    for (const Shown& s : kStrip) {
        ConstMissionRecord& r = scope.state.rows[s.map] = *ConstMissionGet(s.map);
        r.continent = s.world;
        r.flags = 0;
        r.mapType = 1;
        r.listIndex = s.map == 45 ? 1 : 0;
    }
    g_holder = GuCliListEntry{};
    g_holder.cape[5] = 173;  // the last emblem
    GmMapTagSetReaders(&kGlReaders);
    const FrHandle ground = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, GroundProc, 0, nullptr);
    std::vector<FrHandle> icons;
    float x = 20;
    for (const Shown& s : kStrip) {
        const FrHandle icon = FrFrameCreate(ground, 768, s.map, GmMapTagIconProc, s.map, nullptr);
        ASSERT_TRUE(icon && FrFrameIsValid(icon));
        if (s.style)
            FrFrameSend(icon, GM_TAG_MSG_STYLE, s.style, 0);
        if (s.hover)
            FrMsgSendTop(FrHandleToRecord(icon), FR_MSG_HOVER, 1, 0);
        FrFrameSetRect(icon, {x, 420}, {140, 140});
        x += 145;
        icons.push_back(icon);
    }
    for (int i = 0; i < 4; ++i)
        Frame(0.05f);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0xFF505050u), 3000u) << "nothing drawn";
    CompareGolden(shot, "world_map_tags", "tests/Ui/MapGuildPanels/golden");
    FrFrameDestroy(ground);
    FrHandleReleaseDeferred();
    GmMapTagSetReaders(nullptr);
}

}  // namespace
}  // namespace gmmaptaggltest
