// Shadows and footprints on the OpenGL device (headless): a sloped ground,
// a trail of footprints, a box that casts a silhouette shadow rendered from
// the sun and a second box far away with a blob, held against a reviewed
// picture. Skipped where no EGL context can be made. TL_AV_GOLDEN_WRITE=1
// writes the picture anew.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/Rand.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgMem.h"
#include "tests/Engine/Dx9/GlDeviceKit.h"

namespace AvGroundGlTest {

// Renders one scene twice, with and without the tangent-frame footprint path, and compares each
// captured frame with a stored picture. The fixture installs lambdas as engine hooks; since they
// capture nothing, they share state with the tests through globals: boxes answer the size queries,
// and overlays made by the shadow code are collected for drawing. TrailScene starts the footprint
// and shadow modules, fills them and calls Frame, which turns everything into models, draws the
// ground first and reads the pixels back. The hooks must be installed before the modules start,
// and a test must set the path flag before it calls TrailScene.
constexpr u32 W = 160, H = 120;
constexpr u32 kSky = 0xFF6080A0u;

// The probe runs on the first call and its answer is kept for the process, so later tests do not
// create another context just to ask.
bool EglAvailable() {
    static const bool ok = [] {
        std::string error;
        return PlatGfxGlExecutor::CreateHeadless(&error) != nullptr;
    }();
    return ok;
}

// The ground rises toward +x (z grows downward).
float Ground(float x, float) {
    // Height depends on x alone, which is why callers may pass 0 for y. At x = 100 the result is
    // -30, and as z grows downward that is 30 units up.
    return -0.3f * x;
}

// A texture from a pixel function, ARGB.
template <class F>
HandleRecord* Texture(u32 edge, F argb) {
    ImgLevelTable* px = ImgMemCreate(IMG_FMT_ARGB8888, {edge, edge}, 1, nullptr);
    for (u32 y = 0; y < edge; ++y)
        for (u32 x = 0; x < edge; ++x) {
            // Texels are stored row by row without padding, four bytes each: in a 64-wide texture,
            // texel (3, 2) starts at byte 4 * (2 * 64 + 3) = 524.
            const u32 v = argb(x, y);
            std::memcpy(px[0] + 4 * (y * edge + x), &v, 4);
        }
    // The pixel levels go to the texture with GR_TEX_OWN; nothing here frees them afterwards. The
    // caller gets the texture handle and has to close it.
    return GrTextureCreate(px, IMG_FMT_ARGB8888, {edge, edge}, 1, GR_TEX_OWN);
}

// Opaque (op 0) or blended by the texture's alpha (op 7).
HandleRecord* Material(HandleRecord* texture, u32 op) {
    // One layer, one texture. Besides being the layer's operation, op picks the last two
    // arguments: 0 gives 0 and 2, and each other value gives 0x80 and 8, so the op 3 that Frame
    // uses for silhouettes gets the same pair as op 7.
    const u32 fromTexture = 0x0A;
    return GrMaterialCreate(1, &texture, &op, &fromTexture, nullptr, nullptr, op ? 0x80u : 0u,
                            op ? 8u : 2u);
}

// The relief texture of the tangent-frame material, laid out as the prints
// read it (a sole in each quarter of the width and half of the height):
// oval soles pressed in, deepest in the middle; red and green the slope of
// the floor in the texture's frame (0.5 + 0.5 n), blue 0.5, alpha the sole.
float SoleDepth(i32 x, i32 y) {
    // The remainder keeps its sign in C++, so the neighbour at -1 stays -1 and clamps to column 0,
    // while the neighbour at 16 wraps to column 0 of the next sole. ReliefTexel depends on both
    // when it samples one texel beyond an edge.
    const float u = float(std::min(std::max(x % 16, 0), 15)) / 15.0f;
    const float v = float(std::min(std::max(y % 32, 0), 31)) / 31.0f;
    const float du = (u - 0.5f) / 0.4f, dv = (v - 0.5f) / 0.45f;
    // The factor 2 with the clamp gives a flat floor of depth 1 wherever du² + dv² is at most 0.5,
    // and a sloping wall from there to the rim at 1. For du = 0.8, dv = 0 the depth is 2 * (1 -
    // 0.64) = 0.72.
    return std::fmin(1.0f, std::fmax(0.0f, 2.0f * (1.0f - du * du - dv * dv)));
}

// Outside the sole the texel is clear but keeps the grey 0x808080, the same red and green that a
// level floor encodes to, so only alpha tells the two apart.
u32 ReliefTexel(u32 x, u32 y) {
    const i32 px = i32(x), py = i32(y);
    if (SoleDepth(px, py) <= 0.0f)
        return 0x00808080u;
    // Central differences of the depth give the slope along each texture axis, with 1 as the third
    // component before scaling to unit length.
    const float n[3] = {(SoleDepth(px + 1, py) - SoleDepth(px - 1, py)) * 2.0f,
                        (SoleDepth(px, py + 1) - SoleDepth(px, py - 1)) * 2.0f, 1.0f};
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    auto byte = [&](float c) { return u32(std::lround(255.0f * (0.5f + 0.5f * c / l))); };
    // The third component only enters the length; blue stays at 0x80. Level floor has n = (0, 0,
    // 1), so red and green are lround(127.5) = 128 and the texel is 0xFF808080.
    return 0xFF000080u | byte(n[0]) << 16 | byte(n[1]) << 8;
}

// Returned by the shaderPath hook at the time it is called, so each test sets it before TrailScene
// starts the footprint module.
u32 s_shaderPath = 0;

// The member order is the vertex layout that Quad declares to the geoset: three position floats
// followed by one pair of texture coordinates.
struct V {
    float x, y, z, s, t;
};

// Corners come in rows: 0 and 1 along one edge, 2 and 3 along the opposite one, so the shared
// diagonal runs from 1 to 2. The returned model belongs to the caller; the material reference
// stays with the caller too and is not closed here.
HandleRecord* Quad(const V v[4], HandleRecord* material) {
    V copy[4];
    std::memcpy(copy, v, sizeof copy);
    // Both sides: the test does not depend on the device's culling order.
    u16 index[12] = {0, 2, 1, 1, 2, 3, 0, 1, 2, 2, 1, 3};
    HGrGeometry g = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, copy, 12, index, 0);
    HGrModel m = GrModelCreate(1, &g, &material, nullptr, nullptr);
    HandleClose(g);
    // The corners are already world coordinates, so the world matrix is identity while the model's
    // transform is set. Push and pop keep the matrix of the caller intact.
    GrTransPush(GR_TRANS_WORLD);
    GrTransIdentity(GR_TRANS_WORLD);
    GrModelSetTransform(m, 0);
    GrTransPop(GR_TRANS_WORLD, 1);
    return m;
}

// Ground overlays of the test: a rectangle around a position, laid on the
// slope just above it.
struct Overlay : RefObject {
    // Smallest x, smallest y, largest x, largest y, as offsets from `at` and not as world
    // coordinates; Frame adds the two.
    float rect[4] = {0, 0, 0, 0};
    float at[2] = {0, 0};
    // Borrowed: no hook duplicates or closes this handle.
    HandleRecord* texture = nullptr;
};
// Filled by OverlayMake in creation order and never shortened when an overlay goes, so Frame has
// to skip entries whose object is gone. The list holds no references of its own.
std::vector<HandleRecord*> s_overlays;
// The texture last made by the textureOpen hook. Frame compares overlay textures with it to tell a
// blob from a silhouette.
HandleRecord* s_blob = nullptr;

// The new object is handed to the handle and not deleted here. The one handle is both returned and
// noted in the list, without a second reference.
HandleRecord* OverlayMake(HandleRecord* texture, const float rect[4]) {
    auto* o = new Overlay;
    std::memcpy(o->rect, rect, sizeof o->rect);
    o->texture = texture;
    HandleRecord* h = HandleCreate(o, "TestOverlay", 0, nullptr, nullptr);
    s_overlays.push_back(h);
    return h;
}

// The cast is not checked, so only handles made by OverlayMake may be passed.
Overlay* OverlayOf(HandleRecord* h) {
    return static_cast<Overlay*>(HandleLookup(h, 0));
}

// `at` is the centre of the base on the ground. With z growing downward, the top lies at at[2] -
// height. `half` is half the side of the square base.
struct Box {
    float at[3];
    float half, height;
    HandleRecord* model;
};
// The hooks find a box by its model handle or its exact position, and TrailScene relies on the
// order: entry 0 is the own character, entry 1 the other one. The models are closed in TearDown.
std::vector<Box> s_boxes;

class AvGroundGlTest : public GlDeviceKit {
protected:
    // started_ is set only after the device exists. A skipped test leaves it false, and TearDown
    // then returns at once instead of shutting down modules that were never started.
    void SetUp() override {
        if (!EglAvailable())
            GTEST_SKIP() << "no EGL context on this machine";
        KitSetUp();
        ImgConvRegisterAll();
        ASSERT_TRUE(KitOpenGlDevice(W, H, &device_));
        started_ = true;
        Install();
    }
    // The modules shut down first, while the hooks they may call are still installed. Then the
    // handles go, then the hooks, and the device only after everything drawn with it.
    void TearDown() override {
        if (!started_)
            return;
        AvShadowShutdown();
        AvFootprintShutdown();
        for (HandleRecord* h : held_)
            HandleClose(h);
        for (Box& b : s_boxes)
            HandleClose(b.model);
        // These lists outlive the fixture object; entries left behind would show up in the next
        // test's hooks and frame.
        s_boxes.clear();
        s_overlays.clear();
        AvShadowInstall(nullptr);
        AvFootprintInstall(nullptr);
        AvModelInstall(nullptr);
        AvWorldInstall(nullptr);
        AvSceneInstall(nullptr);
        AvShadowSetMode(savedMode_);
        GrTransTestReset();
        GrTransShutdownViews();
        HandleClose(device_);
        KitStopGlEngine();
        KitTearDown();
    }
    // Scene, world and model tables start empty and get just the hooks named here. The footprint
    // and shadow tables start as copies of the current ones, so operations not replaced below keep
    // their normal behaviour.
    void Install() {
        scene_ = AvScene();
        scene_.mapGetBounds = [](float* r) -> u32 {
            r[0] = r[1] = -4000;
            r[2] = r[3] = 4000;
            return 1;
        };
        AvSceneInstall(&scene_);
        world_ = AvWorld();
        // Using the same function as the drawn ground keeps prints and shadows on the visible
        // slope.
        world_.altitudeAt = [](const AvGroundPos* p, float) { return Ground(p->x, p->y); };
        world_.groundType = [](const AvGroundPos*) -> u32 { return 4; };
        AvWorldInstall(&world_);
        model_ = AvModel();
        // A nonzero set triples the reported half width: the own box of half 25 answers 25 or 75,
        // with height 90 both times. For a model that is not in the list, `out` is left as it was.
        model_.getBounds = [](HModel m, u32 set, float* out) {
            for (const Box& b : s_boxes)
                if (b.model == m) {
                    out[0] = set ? 3.0f * b.half : b.half;
                    out[1] = b.height;
                    out[2] = 0;
                }
        };
        // The list receives a reference of its own, so the one in s_boxes stays valid whatever the
        // receiver closes.
        model_.update = [](HModel m, TArray<HGrModel>* list, float, u32) { list->Push(HandleDup(m)); };
        AvModelInstall(&model_);
        footprints_ = AvFootprintOpsGet();
        footprints_.shaderPath = [] { return s_shaderPath; };
        footprints_.createMaterial = [](u32 shader, u32) -> HandleRecord* {
            if (shader) {
                HandleRecord* t = Texture(64, ReliefTexel);
                HandleRecord* m = AvFootprintShaderMaterial(t);
                HandleClose(t);
                return m;
            }
            // Two dark soles on the neutral grey of the plain material.
            HandleRecord* t = Texture(64, [](u32 x, u32 y) -> u32 {
                // Coordinates repeat each 32 texels, so the 64-texel texture holds two by two
                // soles, each an upright ellipse.
                const float u = float(x % 32) / 31.0f, v = float(y % 32) / 31.0f;
                const float dx = (u - 0.5f) / 0.3f, dy = (v - 0.5f) / 0.45f;
                return dx * dx + dy * dy <= 1 ? 0xFF302820u : 0xFF808080u;
            });
            HandleRecord* m = AvFootprintPlainMaterial(t);
            HandleClose(t);
            return m;
        };
        footprints_.groundNormal = [](const AvGroundPos*, float* n) {
            const float l = std::sqrt(0.3f * 0.3f + 1.0f);
            n[0] = 0.3f / l;
            n[1] = 0.0f;
            n[2] = -1.0f / l;
        };
        AvFootprintInstall(&footprints_);
        shadows_ = AvShadowOpsGet();
        shadows_.sunElevation = [] { return 0.8f; };
        shadows_.lighting = [](AvShadowLighting* out) { *out = {{200, 200, 200}, 0, {0, 0, 0}, 0}; };
        shadows_.textureOpen = [](u32, u32) -> HandleRecord* {
            return s_blob = Texture(32, [](u32 x, u32 y) -> u32 {
                // The centre 15.5 lies between the middle texels of the 32-wide texture. Texel
                // (15, 15) has r = 0.046 and alpha 190; from r = 1 outward the texel is fully
                // clear, so the square's corners do not show.
                const float r = std::hypot(float(x) - 15.5f, float(y) - 15.5f) / 15.5f;
                return r < 1 ? u32(200 * (1 - r)) << 24 : 0u;
            });
        };
        shadows_.overlayRound = [](HandleRecord* texture, float half) {
            const float r[4] = {-half, -half, half, half};
            return OverlayMake(texture, r);
        };
        shadows_.overlayRect = [](HandleRecord* texture, const float* r) { return OverlayMake(texture, r); };
        shadows_.overlaySize = [](HandleRecord* h, float half) {
            Overlay* o = OverlayOf(h);
            o->rect[0] = o->rect[1] = -half;
            o->rect[2] = o->rect[3] = half;
        };
        shadows_.overlayRectSet = [](HandleRecord* h, const float* r) {
            std::memcpy(OverlayOf(h)->rect, r, 4 * sizeof(float));
        };
        // Only x and y are kept. The height is computed in Frame for each corner, which is what
        // lays the overlay on the slope.
        shadows_.overlayPosition = [](HandleRecord* h, const AvGroundPos& at, const float*) {
            OverlayOf(h)->at[0] = at.x;
            OverlayOf(h)->at[1] = at.y;
        };
        shadows_.overlayColour = [](HandleRecord*, const u8*) {};
        shadows_.overlayTexture = [](HandleRecord* h, HandleRecord* t) { OverlayOf(h)->texture = t; };
        shadows_.modelScale = [](HModel) { return 1.0f; };
        // The exact comparison works because TrailScene passes the stored Box::at. The reach is
        // the distance to a corner, half times the root of 2: 35.4 for the own box, whose top is
        // -12 - 90 = -102.
        shadows_.extentAround = [](const TArray<HGrModel>&, float x, float y, float* reach, float* top) {
            for (const Box& b : s_boxes)
                if (b.at[0] == x && b.at[1] == y) {
                    *reach = b.half * 1.4142f;
                    *top = b.at[2] - b.height;
                }
        };
        AvShadowInstall(&shadows_);
        // Read before the mode is changed, so that TearDown can put the old one back.
        savedMode_ = AvShadowGetMode();
        AvShadowSetMode(2);
    }
    // The base is level at the ground height of the centre. For the own box at x = 40 that is z =
    // -12, while the ground is at -4.5 under x = 15 and -19.5 under x = 65: one side stands clear
    // of the slope, the other sinks into it.
    void AddBox(float x, float y, float half, float height) {
        const float z = Ground(x, y);
        const float lo[3] = {x - half, y - half, z - height}, hi[3] = {x + half, y + half, z};
        HGrGeoset g = GrBuildBoxGeoset(lo, hi);
        HandleRecord* t = GrBuildColorTextureEx(0xFFC04030u, 0);
        HandleRecord* m = Material(t, 0);
        HGrGeometry geometry = g;
        HandleRecord* model = GrModelCreate(1, &geometry, &m, nullptr, nullptr);
        HandleClose(g);
        HandleClose(t);
        HandleClose(m);
        GrTransPush(GR_TRANS_WORLD);
        GrTransIdentity(GR_TRANS_WORLD);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_TRANS_WORLD, 1);
        s_boxes.push_back({{x, y, z}, half, height, model});
    }
    void Camera() {
        GrTransIdentity(GR_TRANS_PROJECTION);
        GrTransPerspective(GR_TRANS_PROJECTION, 1.1f, 5000);
        GrTransIdentity(GR_TRANS_CAMERA);
        const float eye[3] = {-260, -520, -520}, at[3] = {0, 0, -20}, up[3] = {0, 0, -1};
        GrTransLookAt(GR_TRANS_CAMERA, eye, at, up);
        // The horizontal part of the view: from eye to target is (260, 520), which scaled to
        // length 1 is (0.447, 0.894). It has to follow when eye or target changes.
        const float dir[2] = {0.447f, 0.894f};
        AvCameraSet(eye, dir);
    }
    // Every model of the scene, seen from the camera.
    std::vector<u32> Frame() {
        // Each entry holds one reference that the loop at the end closes. The ground must be entry
        // 0, because it is drawn in a pass of its own.
        std::vector<HGrModel> list;
        HandleRecord* grass = GrBuildColorTextureEx(0xFF5A7A3Au, 0);
        HandleRecord* ground = Material(grass, 0);
        HandleClose(grass);
        V g[4] = {{-400, 400, Ground(-400, 0), 0, 0}, {400, 400, Ground(400, 0), 4, 0},
                  {-400, -400, Ground(-400, 0), 0, 4}, {400, -400, Ground(400, 0), 4, 4}};
        list.push_back(Quad(g, ground));
        HandleClose(ground);
        // The references collected here pass into the list and are closed with it.
        TArray<HGrModel> cells;
        AvFootprintCollect(&cells);
        for (HGrModel m : cells)
            list.push_back(m);
        for (HandleRecord* h : s_overlays) {
            if (!h->object)
                continue;
            const Overlay* o = OverlayOf(h);
            // The blob blends by its alpha; a silhouette (white on clear)
            // is added, which shows its shape without the map's overlay
            // colours.
            HandleRecord* m = Material(o->texture, o->texture == s_blob ? 7 : 3);
            // The rectangle's offsets become world coordinates. The corners then sit 0.5 above the
            // ground, as smaller z is higher, so the overlay does not fight with the ground for
            // depth.
            const float x0 = o->at[0] + o->rect[0], x1 = o->at[0] + o->rect[2];
            const float y0 = o->at[1] + o->rect[1], y1 = o->at[1] + o->rect[3];
            V q[4] = {{x0, y1, Ground(x0, 0) - 0.5f, 0, 0}, {x1, y1, Ground(x1, 0) - 0.5f, 1, 0},
                      {x0, y0, Ground(x0, 0) - 0.5f, 0, 1}, {x1, y0, Ground(x1, 0) - 0.5f, 1, 1}};
            list.push_back(Quad(q, m));
            HandleClose(m);
        }
        // Duplicated because the list closes its entries while s_boxes keeps its own references
        // until TearDown.
        for (const Box& b : s_boxes)
            list.push_back(HandleDup(b.model));
        GrModelsSetView(u32(list.size()), list.data());
        GrDeviceClear(device_, 3, &kSky);
        // The ground first, as the map draws before the agents.
        GrDeviceRenderModels(device_, 1, list.data(), 0);
        GrDeviceFlushScene(device_);
        GrDeviceRenderModels(device_, u32(list.size() - 1), list.data() + 1, 0);
        GrDeviceFlushScene(device_);
        std::vector<u32> shot(W * H);
        const ImgSize size{W, H};
        EXPECT_EQ(GrDeviceCapture(device_, IMG_FMT_XRGB8888, &size, shot.data()), 1u);
        for (HGrModel m : list)
            HandleClose(m);
        return shot;
    }

    std::vector<u32> TrailScene();

    HGrDevice device_ = nullptr;
    bool started_ = false;
    u32 savedMode_ = 3;
    std::vector<HandleRecord*> held_;
    AvSceneOps scene_;
    AvWorldOps world_;
    AvModelOps model_;
    AvFootprintOps footprints_;
    AvShadowOps shadows_;
};

// Standard error is joined to the output because compare prints its pixel count there. The status
// is 0 when the command succeeds and -1 when it could not be started.
std::string Shell(const std::string& command, int* status) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    *status = p ? pclose(p) : -1;
    return out;
}

// The frame against the reviewed picture `name`.png.
void ExpectGolden(const std::vector<u32>& shot, const std::string& name) {
    const std::string ppm = testing::TempDir() + "av_" + name + ".ppm";
    {
        // The inner block closes the stream, so the picture is completely on disk before another
        // program reads it.
        std::ofstream f(ppm, std::ios::binary);
        f << "P6\n" << W << " " << H << "\n255\n";
        for (u32 p : shot) {
            const char rgb[3] = {char(p >> 16 & 0xFF), char(p >> 8 & 0xFF), char(p & 0xFF)};
            f.write(rgb, 3);
        }
    }
    const std::string golden =
        std::string(TL_TEST_SOURCE_DIR) + "/tests/Engine/AgentView/golden/" + name + ".png";
    int status = 0;
    // Writing does not replace the check: the new picture is compared with the frame right after.
    if (std::getenv("TL_AV_GOLDEN_WRITE")) {
        const std::string out = Shell("convert '" + ppm + "' '" + golden + "'", &status);
        ASSERT_EQ(status, 0) << out;
    }
    // AE counts the pixels that differ by more than the 2% fuzz. The exit status is 0 only when
    // there are none, so a missing picture or tool fails the test too.
    const std::string diff =
        Shell("compare -metric AE -fuzz 2% '" + golden + "' '" + ppm + "' null:", &status);
    EXPECT_EQ(status, 0) << "differing pixels: " << diff << " (frame in " << ppm << ")";
}

// The scene of both pictures: a trail up the slope, feet alternating, a box
// with a silhouette shadow and one with a blob.
std::vector<u32> AvGroundGlTest::TrailScene() {
    // Each print picks one of two soles at random: the same ones whatever
    // ran before.
    RandSeed(0, 0);
    AvFootprintInitialize();
    AvShadowInitialize();
    EXPECT_EQ(AvShadowRowCount(), 1u) << "the device offers no render-target textures";
    EXPECT_TRUE(AvShadowHasSilhouette());
    for (u32 k = 0; k < 12; ++k) {
        // Twelve prints from x = -250 to x = 80, with y alternating between -69 and -51. The first
        // nine lie below x = 0 and the last three above it, so both cells get some.
        const float x = -250.0f + 30.0f * float(k), y = -60.0f + ((k & 1) ? 9.0f : -9.0f);
        const AvGroundPos at = {x, y, 0, nullptr};
        const float foot[3] = {x, y, Ground(x, y)}, facing[3] = {1, 0, 0};
        AvFootprintAdd(at, foot, facing, 1.6f, (k & 1) ? 3 : 2);
    }
    EXPECT_EQ(AvFootprintCellCount(), 2u);  // either side of x = 0
    Camera();
    AddBox(40, 40, 25, 90);     // the own character: a silhouette
    AddBox(-200, 160, 20, 70);  // another: a blob
    HShadow own = AvShadowCreate(s_boxes[0].model, s_boxes[0].at, 1);
    HShadow other = AvShadowCreate(s_boxes[1].model, s_boxes[1].at, 0);
    // Kept by the fixture so that TearDown closes them even if a later expectation fails.
    held_ = {own, other};
    EXPECT_EQ(AvShadowGetState(own).row, 0);
    EXPECT_EQ(AvShadowGetState(other).row, -1);
    // One variable serves both calls: the first leaves 1 in it, so the 0 expected after the second
    // shows that the blob's update writes its answer as well.
    u32 out = 0;
    AvShadowUpdate(own, s_boxes[0].model, s_boxes[0].at, 0, 0.0f, 1.0f, 400, &out);
    EXPECT_EQ(out, 1u);
    AvShadowUpdate(other, s_boxes[1].model, s_boxes[1].at, 0, 0.0f, 1.0f, 400, &out);
    EXPECT_EQ(out, 0u);
    // Set again so that the frame's view does not depend on the matrices in force after the shadow
    // updates.
    Camera();
    return Frame();
}

TEST_F(AvGroundGlTest, ShadowsAndATrailOnASlope) {
    s_shaderPath = 0;
    const std::vector<u32> shot = TrailScene();
    EXPECT_EQ(AvFootprintShaderFlag(), 0u);
    ExpectGolden(shot, "ground_marks");
}

// The same scene where the device has the tangent-frame path: the prints
// are drawn from the relief texture through the material record and lit
// along the slope (the cells hold the 56-byte vertices).
TEST_F(AvGroundGlTest, TheTangentFrameMaterialDrawsTheTrail) {
    s_shaderPath = 1;
    const std::vector<u32> shot = TrailScene();
    // Asserted, not merely expected: without this path the cell format and the picture checked
    // below would mean nothing.
    ASSERT_EQ(AvFootprintShaderFlag(), 1u);
    EXPECT_EQ(AvFootprintGetCell(0).format, AV_FOOTPRINT_FORMAT_SHADER);
    ExpectGolden(shot, "ground_relief");
}

}  // namespace AvGroundGlTest
