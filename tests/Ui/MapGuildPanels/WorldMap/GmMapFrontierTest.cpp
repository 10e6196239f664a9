// The frontier lines: the field and the traced chains against a reference
// written from the description (frontier_oracle.py), the line between two
// opposing places, tolerant setters and lazy rebuilds, the ribbon's texture
// wrap, and the holder of continent 2 on the recording back end.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapFrontier.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/TestOracle.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace gmmapfrontiertest {
namespace {

// Checks the frontier from the inside out: field samples and traced chains against a reference
// script, then the models and their vertices, the dirty marks and rebuild counts, the ribbon's
// strips, and last the holder and the map view that use them. The first fixture gives the same
// sources to the frontier and, as text, to the script, so both work on one input. Both fixtures
// install a recorder in place of a graphics device, which lets tests read back materials and
// vertices. Each test has to close the models it is handed, because the teardown expects no live
// object.
struct Src {
    u32 map, side;
    float x, y;
};

// Runs the script on the whole input at once and returns its output lines. A bad exit status fails
// the test but does not stop it, so callers check the number of lines before or while indexing.
// Only empty lines at the end are dropped; one in the middle would stay and shift the count.
std::vector<std::string> Oracle(const std::string& input) {
    int status = 0;
    std::vector<std::string> lines = TestOracleLines("tests/Ui/MapGuildPanels/frontier_oracle.py", input, &status);
    EXPECT_EQ(status, 0);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Reading stops at the first word that is not a number, so a malformed line gives a short vector
// rather than an error.
std::vector<float> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<float> out;
    float v;
    while (in >> v)
        out.push_back(v);
    return out;
}

// The tolerance is relative above 1 and absolute below it: 0.05 for a wanted 500, but 0.0001 for a
// wanted 0.2.
void Near(float got, float want, const std::string& what) {
    EXPECT_NEAR(got, want, 1e-4f * std::max(1.0f, std::fabs(want))) << what;
}

class Frontier : public ::testing::Test {
protected:
    void SetUp() override { frtest::InstallRecorder(); }
    // The frontier must be destroyed before the count, as it may still own recorded objects, and
    // the recorder must outlive both.
    void TearDown() override {
        GmMapFrontierDestroy(f);
        EXPECT_EQ(frtest::RecLiveObjects(), 0);
        frtest::RemoveRecorder();
    }
    // Builds the frontier and the matching script input side by side: one F line for the field and
    // cell size, then an S line for each source. The alpha range is not passed on, so the
    // reference covers field and chains but not visibility. The old value of f is overwritten, so
    // a test that calls this twice has to destroy the first frontier itself.
    void Make(float x, float a, float b, float c, float cell, const std::vector<Src>& sources) {
        f = GmMapFrontierCreate();
        GmMapFrontierSetField(f, x, a, b, c);
        GmMapFrontierSetCellSize(f, cell);
        GmMapFrontierSetAlphaRange(f, 0.17f, 0.18f);
        std::ostringstream in;
        in << "F " << x << " " << a << " " << b << " " << c << " " << cell << "\n";
        for (const Src& s : sources) {
            GmMapFrontierSetSource(f, s.map, s.side, s.x, s.y);
            in << "S " << s.map << " " << s.side << " " << s.x << " " << s.y << "\n";
        }
        head = in.str();
    }
    GmMapFrontier* f = nullptr;
    std::string head;
};

// Two places of side 0 and one of side 1, so each side has an opponent.
const std::vector<Src> kThree = {{10, 0, 0, 0}, {11, 1, 900, -300}, {12, 0, 300, -1100}};

TEST_F(Frontier, FieldSamplesMatchTheReference) {
    Make(20, 500, 1000, 0.05f, 100, kThree);
    // The points include two of the places themselves, (0, 0) and (900, -300), points between
    // places, and one far from all of them.
    const float points[][2] = {{0, 0}, {450, -150}, {120, -40}, {900, -300}, {600, -700}, {-999, 0}, {5000, 5000}};
    std::string in = head;
    for (u32 side = 0; side < 2; ++side)
        for (const auto& p : points)
            in += "Q " + std::to_string(side) + " " + std::to_string(p[0]) + " " + std::to_string(p[1]) + "\n";
    // The script answers in the order of the questions, all of side 0 and then all of side 1. The
    // loops below repeat that order, so a single running index pairs 14 answers with 14 samples.
    const std::vector<std::string> want = Oracle(in);
    ASSERT_EQ(want.size(), 2 * std::size(points));
    size_t at = 0;
    for (u32 side = 0; side < 2; ++side)
        for (const auto& p : points) {
            const GmMapFrontierSample s = GmMapFrontierSampleAt(f, side, p[0], p[1]);
            const std::vector<float> w = Numbers(want[at++]);
            const std::string what = "side " + std::to_string(side) + " at " + std::to_string(p[0]) + "," + std::to_string(p[1]);
            Near(s.value, w[0], what + " value");
            Near(s.gradient[0], w[1], what + " gx");
            Near(s.gradient[1], w[2], what + " gy");
            Near(s.other, w[3], what + " other");
        }
}

TEST_F(Frontier, ChainsMatchTheReferenceOnSmallFixtures) {
    struct Case {
        const char* what;
        float cell;
        std::vector<Src> sources;
    };
    const Case cases[] = {
        {"three places", 100, kThree},
        {"a ring of one side around the other", 80,
         {{1, 1, 0, 0}, {2, 0, 700, 0}, {3, 0, -700, 0}, {4, 0, 0, 700}, {5, 0, 0, -700}}},
        {"a checkerboard of saddles", 50, {{1, 0, 0, 0}, {2, 1, 600, 0}, {3, 1, 0, -600}, {4, 0, 600, -600}}},
    };
    // Each case starts from a new frontier. The first pass destroys a null one, as nothing has
    // been made yet.
    for (const Case& c : cases) {
        GmMapFrontierDestroy(f);
        Make(20, 500, 1000, 0, c.cell, c.sources);
        for (u32 side = 0; side < 2; ++side) {
            const std::vector<std::string> want = Oracle(head + "N " + std::to_string(side) + "\n");
            // The script prints a head line with the closed flag and node count for each chain,
            // followed by one line of five numbers per node. The comparison goes line by line, so
            // the order of the chains, the node each begins with and the direction of tracing must
            // all agree with the reference.
            const std::vector<GmMapFrontierChain> got = GmMapFrontierChains(f, side);
            size_t at = 0;
            ASSERT_FALSE(got.empty()) << c.what;
            for (const GmMapFrontierChain& chain : got) {
                ASSERT_LT(at, want.size()) << c.what;
                u32 closed = 0, count = 0;
                ASSERT_EQ(std::sscanf(want[at++].c_str(), "chain %u %u", &closed, &count), 2) << c.what;
                EXPECT_EQ(chain.closed, closed != 0) << c.what;
                ASSERT_EQ(chain.nodes.size(), count) << c.what;
                for (const GmMapFrontierNode& n : chain.nodes) {
                    const std::vector<float> w = Numbers(want[at++]);
                    Near(n.position[0], w[0], c.what);
                    Near(n.position[1], w[1], c.what);
                    Near(n.gradient[0], w[2], c.what);
                    Near(n.gradient[1], w[3], c.what);
                    Near(n.other, w[4], c.what);
                }
            }
            // Catches chains the reference has and the frontier lacks; the loop above only notices
            // the opposite.
            EXPECT_EQ(at, want.size()) << c.what;
        }
    }
}

// The nodes of a side's model whose alpha is not zero: its node points.
std::vector<const float*> VisibleNodes(HGrModel m) {
    // A vertex is six floats, and vertices come in pairs: the outer edge at the even index, the
    // node at the odd one. That is why the walk starts at 1 and steps by 2, and why a caller can
    // step back six floats from a result to its outer point. The results point into the recorded
    // vertices, so they are read before the model is closed.
    std::vector<const float*> out;
    for (const frtest::RecGeoset* g : frtest::ModelOf(m)->geosets) {
        EXPECT_EQ(g->format, 0x109u);
        for (size_t i = 1; i * 6 < g->vertices.size(); i += 2) {
            const float* v = &g->vertices[i * 6];
            // The fourth float holds a packed colour, not a number; its top byte is the alpha.
            if (std::bit_cast<u32>(v[3]) >> 24)
                out.push_back(v);
        }
    }
    return out;
}

TEST_F(Frontier, TwoOpposingPlacesGiveALineInTheMiddle) {
    // A soft field (k = 1 / 1000): the other side's influence halfway is
    // 2 / 3, well above the alpha range. The continent's own field (x 20)
    // shows a line only where opposing places lie within some 200 pixels.
    Make(1000, 500, 1000, 0, 25, {{1, 0, 0, 0}, {2, 1, 1000, 0}});
    for (u32 side = 0; side < 2; ++side) {
        HGrModel m = GmMapFrontierGetModel(f, side);
        ASSERT_NE(m, nullptr);
        const std::vector<const float*> nodes = VisibleNodes(m);
        // Without this the loop below would pass on a model that shows nothing.
        ASSERT_FALSE(nodes.empty());
        for (const float* v : nodes) {
            EXPECT_NEAR(v[0], 500.0f, 0.5f) << "side " << side << " at y " << v[1];
            EXPECT_EQ(v[5], 0.0f);
            // The band reaches 32 map pixels into the other side's land.
            const float* outer = v - 6;
            // Each side's band lies beyond the line as seen from its own place: side 0 at x = 0
            // reaches to 532, side 1 at x = 1000 back to 468.
            EXPECT_NEAR(outer[0], side == 0 ? 532.0f : 468.0f, 0.5f);
            EXPECT_EQ(outer[5], 1.0f);
        }
        HandleClose(m);
    }
}

TEST_F(Frontier, ASideWithoutOpposingPlacesHasNoVisibleLine) {
    Make(20, 500, 1000, 0, 25, {{1, 0, 0, 0}, {2, 0, 1500, 0}});
    // Side 0 has places but no opponent, side 1 has no places at all; both give a null model.
    EXPECT_EQ(GmMapFrontierGetModel(f, 0), nullptr);
    EXPECT_EQ(GmMapFrontierGetModel(f, 1), nullptr);
    // A null result counts as built, so the side is not worked out again on each request.
    EXPECT_FALSE(GmMapFrontierIsDirty(f, 0));
}

TEST_F(Frontier, SettersMarkSidesDirtyOnlyOnAChangeAndRebuildsWaitForTheAsk) {
    Make(20, 500, 1000, 0, 25, {{1, 0, 0, 0}, {2, 1, 1000, 0}});
    // Asking for both sides makes them clean, which gives the cases a known start with two
    // rebuilds.
    HandleCloseSafe(GmMapFrontierGetModel(f, 0));
    HandleCloseSafe(GmMapFrontierGetModel(f, 1));
    const u32 built = GmMapFrontierRebuilds(f);
    EXPECT_EQ(built, 2u);
    struct Case {
        const char* what;
        void (*change)(GmMapFrontier*);
        bool dirty;
    };
    // The cases run in order on one frontier and build on each other: place 2 joins side 0, place
    // 3 then arrives as the only opponent, and its removal leaves side 1 empty again. Moving a row
    // changes what the later ones start from.
    const Case cases[] = {
        {"a source moved by less than 0.001", [](GmMapFrontier* x) { GmMapFrontierSetSource(x, 2, 1, 1000.0005f, 0); }, false},
        {"the same source again", [](GmMapFrontier* x) { GmMapFrontierSetSource(x, 1, 0, 0, 0); }, false},
        {"field within 0.01", [](GmMapFrontier* x) { GmMapFrontierSetField(x, 20, 500.005f, 1000.005f, 0); }, false},
        {"offset within 0.0001", [](GmMapFrontier* x) { GmMapFrontierSetField(x, 20, 500, 1000, 0.00005f); }, false},
        {"cell within 0.01", [](GmMapFrontier* x) { GmMapFrontierSetCellSize(x, 25.005f); }, false},
        {"alpha within 0.01", [](GmMapFrontier* x) { GmMapFrontierSetAlphaRange(x, 0.175f, 0.185f); }, false},
        {"removing a source that is not there", [](GmMapFrontier* x) { GmMapFrontierRemoveSource(x, 99); }, false},
        {"a source moved", [](GmMapFrontier* x) { GmMapFrontierSetSource(x, 2, 1, 1000.01f, 0); }, true},
        {"a source changing sides", [](GmMapFrontier* x) { GmMapFrontierSetSource(x, 2, 0, 1000, 0); }, true},
        {"a new source", [](GmMapFrontier* x) { GmMapFrontierSetSource(x, 3, 1, 0, 900); }, true},
        {"a source removed", [](GmMapFrontier* x) { GmMapFrontierRemoveSource(x, 3); }, true},
        {"the offset", [](GmMapFrontier* x) { GmMapFrontierSetField(x, 20, 500, 1000, 0.001f); }, true},
        {"the cell", [](GmMapFrontier* x) { GmMapFrontierSetCellSize(x, 30); }, true},
        {"the alpha range", [](GmMapFrontier* x) { GmMapFrontierSetAlphaRange(x, 0.2f, 0.3f); }, true},
    };
    u32 rebuilds = built;
    for (const Case& c : cases) {
        c.change(f);
        // Even a change to one source marks both sides, since each side's line depends on the
        // other's places.
        EXPECT_EQ(GmMapFrontierIsDirty(f, 0), c.dirty) << c.what;
        EXPECT_EQ(GmMapFrontierIsDirty(f, 1), c.dirty) << c.what;
        EXPECT_EQ(GmMapFrontierRebuilds(f), rebuilds) << c.what << ": nothing is rebuilt before it is asked for";
        // Only side 0 is asked for here, so the count goes up by one and side 1 must stay dirty
        // until its own request. A change therefore costs two rebuilds, and the seven dirty cases
        // take the count from 2 to 16.
        HandleCloseSafe(GmMapFrontierGetModel(f, 0));
        rebuilds += c.dirty ? 1 : 0;
        EXPECT_EQ(GmMapFrontierRebuilds(f), rebuilds) << c.what;
        EXPECT_EQ(GmMapFrontierIsDirty(f, 1), c.dirty) << c.what << ": only the side asked for";
        HandleCloseSafe(GmMapFrontierGetModel(f, 1));
        rebuilds += c.dirty ? 1 : 0;
    }
}

TEST_F(Frontier, ASideWithoutMaterialGetsARandomColourAndANewOneReachesItsModel) {
    Make(1000, 500, 1000, 0, 25, {{1, 0, 0, 0}, {2, 1, 1000, 0}});
    HGrModel m = GmMapFrontierGetModel(f, 0);
    ASSERT_NE(m, nullptr);
    const frtest::RecMaterial* first = frtest::ModelOf(m)->materials.at(0);
    EXPECT_TRUE(first->isColour);
    // Only the alpha of the random colour is fixed, at 128, so the colour itself cannot be
    // compared.
    EXPECT_EQ(first->colour >> 24, 128u);
    EXPECT_EQ(first->flags, 992u);
    const u32 rebuilds = GmMapFrontierRebuilds(f);
    HGrMaterial green = FrGr().buildColorMaterial(0xFF00FF00u, 992);
    GmMapFrontierSetSideMaterial(f, 0, green, 4.0f);
    // The test gives up its own reference at once; the model must go on showing the material
    // without it.
    HandleClose(green);
    // Looks at the model fetched before the change: the new material reaches it in place, with the
    // side neither marked dirty nor rebuilt.
    for (const frtest::RecMaterial* part : frtest::ModelOf(m)->materials)
        EXPECT_EQ(part->colour, 0xFF00FF00u);
    EXPECT_FALSE(GmMapFrontierIsDirty(f, 0));
    EXPECT_EQ(GmMapFrontierRebuilds(f), rebuilds);
    HandleClose(m);
}

// At 31.25 a step, u reaches exactly 1000 at node 32, which is still allowed. The next node would
// pass it, so node 32 is written again as pair 33 with u = 0, and the strip ends at 843.75 on node
// 59.
TEST(FrontierRibbon, UPassingAThousandRestartsTheStripWithoutAGap) {
    GmMapFrontierChain chain{{}, false};
    for (u32 i = 0; i < 60; ++i)
        chain.nodes.push_back({{float(i) * 10, 0}, {0, 1}, 1.0f});
    std::vector<GmMapFrontierRibbon> parts;
    // 10 map pixels along, 32 across: u grows by 31.25 a step at scale 100.
    GmMapFrontierRibbonAppend(chain, 100, 0.17f, 0.18f, &parts);
    ASSERT_EQ(parts.size(), 1u);
    const std::vector<float>& v = parts[0].vertices;
    // A pair is two vertices of six floats: floats 0 to 5 are the outer point, 6 to 11 the node.
    const size_t pairs = v.size() / 12;
    // 60 nodes, one strip restart: one pair more.
    ASSERT_EQ(pairs, 61u);
    size_t restart = 0;
    for (size_t p = 1; p < pairs; ++p) {
        const float* a = &v[(p - 1) * 12];
        const float* b = &v[p * 12];
        // The gradient points to +y and the outer point lies at -32, so the band extends against
        // the gradient.
        EXPECT_EQ(a[1], -32.0f);
        EXPECT_EQ(a[5], 1.0f);
        EXPECT_EQ(a[11], 0.0f);
        if (b[0] == a[0]) {
            // The repeated pair: the same points, u brought back by 1000.
            restart = p;
            EXPECT_EQ(b[1], a[1]);
            EXPECT_EQ(b[6], a[6]);
            EXPECT_NEAR(b[4], a[4] - 1000.0f, 1e-3f);
        } else {
            EXPECT_EQ(b[0], a[0] + 10.0f);
            EXPECT_NEAR(b[4], a[4] + 31.25f, 1e-3f);
        }
        EXPECT_LE(b[4], 1000.0f);
    }
    EXPECT_EQ(restart, 33u);
    // Two triangles a segment; none across the restart.
    EXPECT_EQ(parts[0].indices.size(), 59u * 6);
    // Six indices make two triangles over four vertices: for a segment starting at vertex 0 they
    // are 0, 1, 2 and 2, 1, 3.
    for (size_t t = 0; t < parts[0].indices.size(); t += 6) {
        const u16* q = &parts[0].indices[t];
        EXPECT_EQ(q[3], q[2]);
        EXPECT_EQ(q[4], q[1]);
        EXPECT_EQ(q[5], q[0] + 3);
        // Half of q[0] is the segment's first pair, so this rules out the step from pair 32 to
        // pair 33. The 61 pairs thus have 59 segments instead of 60.
        EXPECT_NE(q[0] / 2 + 1, restart) << "a triangle joins the pairs either side of the restart";
    }
}

// ------------------------------------------------------------ the holder

struct HolderMaps {
    std::vector<u32> maps;
};
// Global because the mapList reader is a lambda without captures; SetUp empties it for each test.
HolderMaps g_holderMaps;

// Replaces the list of maps by one a test fills through Place, and returns it for world 2 only.
// The scope is a member, so its rows are there before SetUp and last until after TearDown.
class FrontierHolder : public ::testing::Test {
protected:
    void SetUp() override {
        frtest::InstallRecorder();
        readers = *GmMapWorldDefaultReaders();
        readers.mapList = [](u32 world, u32* count) -> const u32* {
            *count = world == 2 ? u32(g_holderMaps.maps.size()) : 0;
            return world == 2 ? g_holderMaps.maps.data() : nullptr;
        };
        GmMapWorldSetReaders(&readers);
        g_holderMaps = {};
    }
    void TearDown() override {
        GmMapWorldSetReaders(nullptr);
        EXPECT_EQ(frtest::RecLiveObjects(), 0);
        frtest::RemoveRecorder();
    }
    // Starts from the map's existing record and overwrites just the fields set here, then lists
    // the map. Both steps are needed: the row carries side and position, the list makes the map
    // part of the continent.
    void Place(u32 map, u32 side, i32 x, i32 y) {
        ConstMissionRecord& r = scope.state.rows[map];
        r = *ConstMissionGet(map);
        r.continent = 2;
        r.valueA = side;
        r.listIndex = 0;
        r.worldMapX = u32(x);
        r.worldMapY = u32(y);
        g_holderMaps.maps.push_back(map);
    }
    GmMapWorldReaders readers{};
    gmmapwindowkit::MapWindowScope scope;
};

TEST_F(FrontierHolder, ContinentTwoHasTwoSidesOverItsPlacesAndOthersNone) {
    // 150 pixels apart: the continent's field shows the line between them.
    Place(20, 0, 1000, 1000);
    Place(21, 1, 1150, 1000);
    Place(22, GM_MAP_SIDE_NONE, 1500, 3000);  // no side: no source
    Place(23, 1, 0, 2000);                    // no tag point: no source
    GmMapFrontierHolder* h = GmMapFrontierHolderCreate(2);
    // The collected models are handles the caller has to close, separately from destroying the
    // holder.
    std::vector<HGrModel> models;
    GmMapFrontierHolderCollect(h, &models);
    ASSERT_EQ(models.size(), 2u);
    for (u32 side = 0; side < 2; ++side) {
        frtest::RecMaterial* m = frtest::ModelOf(models[side])->materials.at(0);
        EXPECT_EQ(m->passes, "7x2");
        EXPECT_EQ(m->stages, (std::vector<std::string>{"35/0/13/256/0/-", "8/16/13/0/-1/-"}));
        // This is the plain material's 992, or 0x3E0, with the bit 0x1000000 added.
        EXPECT_EQ(m->flags, 0x10003E0u);
        ASSERT_EQ(m->textures.size(), 1u);
        EXPECT_EQ(m->textures[0]->flags, 0u);
        // The line between the two places, halfway, in graphics space.
        const std::vector<const float*> nodes = VisibleNodes(models[side]);
        EXPECT_FALSE(nodes.empty());
        for (const float* v : nodes)
            EXPECT_NEAR(v[0], 1075.0f, 0.5f);
        HandleClose(models[side]);
    }
    GmMapFrontierHolderDestroy(h);

    // A device that cannot draw the two-slot material gets the plain one.
    frtest::Rec().refuseMaterials = true;
    h = GmMapFrontierHolderCreate(2);
    models.clear();
    GmMapFrontierHolderCollect(h, &models);
    ASSERT_EQ(models.size(), 2u);
    const frtest::RecMaterial* plain = frtest::ModelOf(models[0])->materials.at(0);
    EXPECT_EQ(plain->stageValues, std::vector<u32>{7});
    EXPECT_EQ(plain->stageFlags, std::vector<u32>{322});
    EXPECT_EQ(plain->flags, 992u);
    for (HGrModel m : models)
        HandleClose(m);
    GmMapFrontierHolderDestroy(h);

    // For these worlds the reader gives a null list with a count of 0, and the holder must still
    // be created, asked and destroyed without a model.
    for (u32 world : {0u, 1u, 3u}) {
        h = GmMapFrontierHolderCreate(world);
        models.clear();
        GmMapFrontierHolderCollect(h, &models);
        EXPECT_TRUE(models.empty()) << "world " << world;
        GmMapFrontierHolderDestroy(h);
    }
}

TEST_F(FrontierHolder, TheViewRebuildsOnlyWhatChangedWhenAskedAgain) {
    Place(20, 0, 1000, 1000);
    Place(21, 1, 1150, 1000);
    scope.state.worldOverride = true;
    scope.state.worldRow = {0, 8, 6, 1, 1, 512, 1, 1, 0, 0, 4096, 3072};
    GmMapViewHooks hooks = *GmMapViewDefaultHooks();
    // With the tile and fog hooks set to null, the view's remaining work here is the frontier.
    hooks.tilesStep = nullptr;
    hooks.tilesTouch = nullptr;
    hooks.tilesAdd = nullptr;
    hooks.fogCompute = nullptr;
    GmMapViewSetHooks(&hooks);
    CMapView view{};
    ASSERT_TRUE(GmMapViewInit(&view, 2, 1));
    ASSERT_EQ(view.frontier.size(), 2u);
    // Borrowed from the view's holder, so the test does not destroy it. The rebuild count read
    // through it spans all calls below.
    GmMapFrontier* f = GmMapFrontierOf(view.frontierHolder);
    EXPECT_EQ(GmMapFrontierRebuilds(f), 2u);
    // The holdings event with nothing changed: the same models again.
    hooks.frontierBuild(&view);
    EXPECT_EQ(GmMapFrontierRebuilds(f), 2u);
    ASSERT_EQ(view.frontier.size(), 2u);
    // A town changes hands.
    scope.state.rows[21].valueA = 0;
    hooks.frontierBuild(&view);
    EXPECT_EQ(GmMapFrontierRebuilds(f), 4u);
    EXPECT_TRUE(view.frontier.empty()) << "one side holds everything: no line";
    GmMapViewDestroy(&view);
    GmMapViewSetHooks(nullptr);
}

}  // namespace
}  // namespace gmmapfrontiertest
