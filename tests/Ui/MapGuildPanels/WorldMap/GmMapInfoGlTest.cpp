// The world map's information pane drawn on the OpenGL device (headless)
// with the demo data's forms and art: a held town and a port map with its
// list of ports, against tests/Ui/MapGuildPanels/golden.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Profile.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Controls/UiCtlMissionImage.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapInfo.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"
#include "Ui/Pregame/UiApi.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"
#include "tests/Ui/Pregame/UiDemoArtKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace gmmapinfogltest {
namespace {

using namespace uigltest;

// The first two are the maps shown; the other two exist only to fill the port list of kPort.
constexpr u32 kTown = 20, kPort = 22, kPortA = 30, kPortB = 31;

// Shared with the captureless reader below, and refilled by Shot before the pane is created.
GuCliListEntry g_holder{};
// Only campaigns 1 and 2 have an entry map. Both of these are unlocked in kGlRules, so they can
// appear in the port list.
u32 g_entry[6] = {GM_MAP_NONE, kPortA, kPortB, GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE};

const GmMapInfoReaders kGlInfo = {
    [](u32 map) -> const GuCliListEntry* { return map == kTown ? &g_holder : nullptr; },
};

const GmMapReaders kGlRules = {
    gmmapwindowkit::KitRecord,
    [](u32 campaign) { return campaign < 6 ? g_entry[campaign] : GM_MAP_NONE; },
    [] { return 0u; },
    [](u32 map) { return map == kPortA || map == kPortB ? 1u : 0u; },
    [] { return GM_MAP_NONE; },
    [] { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
};

// The world map's place: a plain grey ground, so that the pane's dark wedge
// toward its tag shows.
u32 PaneParentProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    if (m->id == FR_MSG_PAINT_REQUEST) {
        // Draws only when there is a paint record and its lowest dirty bit is set; other paint
        // requests go straight on to the default procedure.
        const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        if (p && (p->dirty & 1))
            if (HGrMaterial grey = FrGr().buildColorMaterial(0xFF707070u, 0)) {
                FrFrameAddQuad(m->frame, p->frame, grey, FrUv{1, 1}, FrUv{0, 0}, 0, nullptr);
                // Gives back this function's own handle once the quad has been added; without it
                // each repaint would leave one open.
                HandleClose(grey);
            }
    }
    return FrFrameDefProc(m, w, l);
}

class MapInfoGl : public UiGlScreenKit {
protected:
    // The fixture's constructor runs before its SetUp, so the art source is already chosen when
    // the kit sets itself up.
    MapInfoGl() { m_art = DemoArtOpen; }
    static const std::map<u32, std::string>& DemoFiles() {
        // A function-local static, so the builder script runs once and both tests share its
        // output.
        static const std::map<u32, std::string> files = BuilderFiles("tools/uidata/build_uidata.py");
        return files;
    }
    void BeforeContext() override {
        // The art table outlasts a single test, so a second test finds it filled and skips the
        // work.
        if (!DemoArt().empty())
            return;
        for (const auto& [id, bytes] : DemoFiles()) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(id, name);
            DemoArt()[name] = bytes;
        }
    }
    static void LoadDemoForms() {
        const auto it = DemoFiles().find(UI_FORM_FILE);
        ASSERT_NE(it, DemoFiles().end());
        // Each byte becomes one UTF-16 unit behind a byte order mark, which suits form text in
        // plain ASCII.
        const std::u16string wide = u"\xFEFF" + std::u16string(it->second.begin(), it->second.end());
        HProfile profile = ProfileCreate();
        ProfileParse(profile, wide.c_str(), u32(wide.size()));
        FrFormLoadProfile(profile);
        ProfileClose(profile);
    }

    void Shot(u32 map, const char* golden) {
        LoadDemoForms();
        gmmapwindowkit::MapWindowScope scope;
        GmMapSetReaders(&kGlRules);
        // Gives the four maps the same type and no related map, so they differ only in flags,
        // world and holder.
        const auto place = [&](u32 id, u32 flags, u32 world, u32 holder) {
            ConstMissionRecord& m = scope.state.rows[id] = *ConstMissionGet(id);
            m.mapType = 1;
            m.flags = flags;
            m.continent = world;
            m.listIndex = holder;
            m.relatedMap = GM_MAP_NONE;
        };
        place(kTown, 0, 0, 3);
        place(kPort, GM_MAP_FLAG_PORT, 0, 0);
        place(kPortA, 0, 1, 0);
        place(kPortB, 0, 2, 0);
        // The entry is global, so it is cleared before its fields are set and nothing carries over
        // from an earlier shot.
        g_holder = GuCliListEntry{};
        g_holder.kind = 1;
        g_holder.valueB = 42;
        // A local whose address is installed below. The readers must be reset before this function
        // returns, or they would point into a dead stack frame.
        GmMapWorldReaders world = *GmMapWorldDefaultReaders();
        world.defaultDistrict = [](u32, i32* region, u32* language) {
            *region = 2;
            *language = 2;
        };
        GmMapWorldSetReaders(&world);
        GmMapInfoSetReaders(&kGlInfo);
        // Swallows image requests, so the picture does not depend on when an image arrives.
        UiMissionImageSetRequester([](u32, const u32*, u32) {});

        const FrHandle parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, PaneParentProc, 0, nullptr);
        const GmWorldPaneParam param{map, 180, 160};
        const FrHandle pane = FrFrameCreate(parent, 0, GM_WORLD_PANE, GmMapInfoProc, FrParam(&param), nullptr);
        ASSERT_TRUE(pane && FrFrameIsValid(pane));
        FrSize size{};
        // The pane is asked for its own size within the screen and then placed at it, so a change
        // of layout shows in the picture.
        FrFrameMeasure(&size, pane, {float(W), float(H)});
        EXPECT_GT(size.width, 100);
        EXPECT_GT(size.height, 100);
        FrFrameSetRect(pane, {240, 220}, size);
        // Four frames of 0.05 advance the clock by 0.2 before the picture is taken.
        for (int i = 0; i < 4; ++i)
            Frame(0.05f);
        const std::vector<u32> shot = Picture();
        // Reports an empty picture in plain words before the golden comparison, and still guards
        // the run when the goldens are being written anew.
        EXPECT_GT(CountOtherThan(shot, 0), 20000u) << "nothing drawn";
        CompareGolden(shot, golden, "tests/Ui/MapGuildPanels/golden");
        // The frames go while the test readers are still installed, so anything the pane reads on
        // its way out comes from the same tables.
        FrFrameDestroy(parent);
        FrHandleReleaseDeferred();
        UiMissionImageSetRequester(nullptr);
        GmMapInfoSetReaders(nullptr);
        GmMapWorldSetReaders(nullptr);
    }
};

TEST_F(MapInfoGl, HeldTown) { Shot(kTown, "map_info"); }

TEST_F(MapInfoGl, PortMapWithItsPorts) { Shot(kPort, "map_info_ports"); }

}  // namespace
}  // namespace gmmapinfogltest
