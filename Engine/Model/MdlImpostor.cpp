// Impostors: the sheets and their cells, clients and shared images, lazy
// view rendering, the per-frame stand-in with its cross-fade, and the
// schedule that keeps the cells on the views most asked for.
#include "Engine/Model/MdlImpostor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrTexSheet.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlUpdate.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLong = 0.89239901f;   // bits 0x3F647443
constexpr float kShort = 0.36964399f;  // bits 0x3EBD41FA
// Horizontal eye offsets of the views, kReach long. Entry k points against the directions that
// ImpostorOctant numbers k: looking along (0.9, 0.4) is octant 3, and entry 3 puts the eye at
// (-kLong, -kShort). Reordering one without the other would show the wrong side of the model.
constexpr float kDirections[IMPOSTOR_VIEWS][2] = {
    {kLong, -kShort}, {kShort, -kLong}, {-kShort, -kLong}, {-kLong, -kShort},
    {-kLong, kShort}, {-kShort, kLong}, {kShort, kLong},   {kLong, kShort},
};
constexpr float kReach = 0.9659258f;  // cos 15 degrees
constexpr float kCameraHeight = 205.4f;
constexpr float kLookHeight = 76.0f;
// About 1.5 texels of a 256-texel sheet, taken off each side of a cell so that filtering does not
// reach its neighbours.
constexpr float kInset = 0.006f;
constexpr float kWeightScale = 6.66666665e-6f;  // 1/150000, bits 0x36DFB23B
constexpr u32 kSmall = 32, kLarge = 64;
constexpr u32 kCreateFlags = 0x36;  // no impostor, silent, full detail, ready checked
constexpr u32 kPlayCut = 2;
constexpr u32 kClearColorDepth = 3;
constexpr u32 kQuadLayer = 3;
constexpr u32 kQuadTag = 0xC0000000u;
constexpr u32 kBlankStageFlags = 0x12;
constexpr u32 kCellMaterialFlags = 0x40;
constexpr u32 kDebugKeep = 1;  // the one debug mode pictures are taken in
const float kUp[3] = {0.0f, 0.0f, -1.0f};

// One picture of an image from one direction. AllocCell sets cell and hasCell, and RenderView must
// follow to make the material.
struct View {
    float eye[3];
    // Tick of the last counted ImpostorUse; useCount holds the uses within that tick.
    i32 useTime;
    u32 useCount;
    u32 width, height;
    HGrMaterial material;
    HGrTexture cell;
    u32 hasCell;
    // Left, top, right and bottom as fractions of the sheet: the viewport when drawing, the
    // texture window when showing.
    float uv[4];
    // Highest client weight in the tick useTime. Schedule ranks by useCount, not by this.
    i32 priority;
};

// The pictures shared by clients with the same file, animation, flags and facing octant. Each of
// these clients holds one refCount; at zero the cells and definitions go, while the record stays
// in System::images for reuse, so indices remain valid.
struct Image {
    HashNode hashLink;
    u32 key;
    ModelFileDef* fileDef;
    ModelAnimDef* animDef;
    u32 octant;
    u32 flags;
    u32 noMaterials;
    u32 refCount;
    u32 selfIndex;
    u32 viewCount;
    // A projection that is not finite (a broken impostor distance) never
    // gets a cell.
    u32 drawable;
    float centre[3];
    float direction[3];
    float projRect[4];
    float projDepth;
    View views[IMPOSTOR_VIEWS];
};

struct Client {
    HGrModel billboard;
    // Not a reference, just the handle last put on the quad, compared to tell whether ShowView is
    // due. UnshowMaterial resets it before that material closes, or a new material at the same
    // address could pass for the old one.
    HGrMaterial billboardMaterial;
    u32 viewCount;
    u8 alpha;
    u32 image;
    float position[3];
    i32 lastTime;
    // Fade progress from 0 (model) to IMPOSTOR_WEIGHT_MAX (quad); -1 until the first ImpostorUse.
    i32 weight;
    float tiltA[4], tiltB[4];
    u32 selfIndex;
    u32 live;
};

struct System {
    System() {
        clients.SetChunk(64);
        images.SetChunk(64);
        // Slot 0 of clients and images is a dummy, so that index 0 can mean none.
        clients.Push(new Client{});
        images.Push(new Image{});
        index.Initialize(u32(offsetof(Image, hashLink)), 64);
    }
    ~System() { Forget(); }
    void Forget() {
        // The index goes first, since its links lie inside the images deleted below.
        index.Destroy();
        for (Client* c : clients)
            delete c;
        for (Image* i : images)
            delete i;
        clients.Free();
        images.Free();
        freeClients.Free();
        freeImages.Free();
    }

    // AllocCell and SheetRoom look at freeSheets alone, so after a cell is freed MoveRoomySheets
    // has to bring its sheet back from fullSheets.
    TArray<HGrTextureSheet> freeSheets, fullSheets;
    u32 sheetWidth = 0, sheetHeight = 0;
    u32 enabled = 0;
    // Set when a cell is allocated or sheets are made; Schedule does nothing while it is clear.
    u32 dirty = 0;
    TArray<Client*> clients;
    TArray<Image*> images;
    THash<Image> index;
    TArray<u32> freeClients, freeImages;
    HGrMaterial blank = nullptr;
    u32 cellCount = 0, cells64 = 0, cells32 = 0, cellsOther = 0;
    u32 cellsWithMaterials = 0, cellsWithoutMaterials = 0;
    u32 resetSeen = 0;
    i32 lastSchedule = 0;
    u32 renders = 0, schedules = 0;
};

System& S() {
    static System s;
    return s;
}

u32 Caps() {
    return GrDeviceExists() ? GrDeviceGetSetting(nullptr, GR_SET_CAPS) : 0;
}

Client* ClientAt(u32 client) {
    ASSERT_MSG(client != 0 && client < S().clients.Count(), "impostor client out of range");
    Client* c = S().clients[client];
    ASSERT_MSG(c->live, "impostor client not registered");
    return c;
}

Image* ImageAt(u32 image) {
    ASSERT_MSG(image != 0 && image < S().images.Count(), "impostor image out of range");
    return S().images[image];
}

// The facing (x, y) normalised with the fast reciprocal square root; zero
// counts as (0, 1).
void Horizontal(float x, float y, float out[2]) {
    float r = x * x + y * y;
    if (!(r > 0.0f)) {
        out[0] = 0.0f;
        out[1] = 1.0f;
        return;
    }
    MathFastRsqrt(&r);
    out[0] = x * r;
    out[1] = y * r;
}

// Makes a unit quaternion in x, y, z, w order that turns about the y axis. y and w must not both
// be zero; Tilt passes -1 for one of them.
void Normalise(float q[4], float y, float w) {
    const float len = std::sqrt(y * y + w * w);
    q[0] = 0.0f;
    q[1] = y / len;
    q[2] = 0.0f;
    q[3] = w / len;
}

// Splits the lean of up into a part sideways to the facing d and a part along it, squares both
// keeping their sign, and stores each as a turn about y. An upright model gives (0, 0, 0, -1), no
// turn. An up of (1, 0, 0) with facing (1, 0) has ahead 1, so tiltB becomes (0, 0.707, 0, -0.707),
// a quarter turn.
void Tilt(Client* c, const float up[3], const float d[2]) {
    float side = up[0] * d[1] - up[1] * d[0];
    float ahead = up[0] * d[0] + up[1] * d[1];
    side *= std::fabs(side);
    ahead *= std::fabs(ahead);
    if (up[2] <= 0.0f) {
        Normalise(c->tiltA, side, -1.0f);
        Normalise(c->tiltB, ahead, -1.0f);
    } else {
        // Upside down: with -1 in y the starting point is a half turn, and the lean goes into w.
        Normalise(c->tiltA, -1.0f, side);
        Normalise(c->tiltB, -1.0f, ahead);
    }
}

// Hashes the low 32 bits of both pointers. Flags and octant are left out, so one model's facings
// share a key, and the Find in AcquireImage has to compare all four fields.
u32 Key(const ModelFileDef* file, const ModelAnimDef* anim) {
    const u32 a = u32(reinterpret_cast<uintptr_t>(file));
    const u32 b = u32(reinterpret_cast<uintptr_t>(anim));
    const u8 bytes[8] = {u8(a), u8(a >> 8), u8(a >> 16), u8(a >> 24),
                         u8(b), u8(b >> 8), u8(b >> 16), u8(b >> 24)};
    u32 h;
    HashBytes(&h, bytes, 8);
    return h;
}

// The white material a quad wears while it has no picture. System owns it until DestroyAll, so
// callers must not close it.
HGrMaterial Blank() {
    System& s = S();
    if (!s.blank) {
        HGrTexture white = GrBuildColorTexture(0xFFFFFFFFu);
        const u32 op = 0, flags = kBlankStageFlags;
        s.blank = GrMaterialCreate(1, &white, &op, &flags, nullptr, nullptr, 0, 0);
        HandleClose(white);
    }
    return s.blank;
}

// ---------------------------------------------------------------------------
// Sheets and cells.

bool SheetRoom(u32 w, u32 h) {
    for (HGrTextureSheet sheet : S().freeSheets)
        if (GrTextureSheetCanFit(sheet, ImgSize{w, h}))
            return true;
    return false;
}

void MoveFullSheets() {
    System& s = S();
    for (u32 i = 0; i < s.freeSheets.Count();) {
        if (GrTextureSheetIsFull(s.freeSheets[i])) {
            s.fullSheets.Push(s.freeSheets[i]);
            s.freeSheets.Delete(i);
        } else {
            ++i;
        }
    }
}

void MoveRoomySheets() {
    System& s = S();
    for (u32 i = 0; i < s.fullSheets.Count();) {
        if (!GrTextureSheetIsFull(s.fullSheets[i])) {
            s.freeSheets.Push(s.fullSheets[i]);
            s.fullSheets.Delete(i);
        } else {
            ++i;
        }
    }
}

// Adds or removes one cell in the counters: a step of -1 becomes 0xFFFFFFFF, and unsigned wrap
// makes the addition a subtraction. Size and noMaterials must be the same at both calls;
// AcquireImage fixes them for the life of the image.
void CountCell(const Image* im, const View& v, i32 step) {
    System& s = S();
    const u32 d = u32(step);
    s.cellCount += d;
    if (v.width == kLarge && v.height == kLarge)
        s.cells64 += d;
    else if (v.width == kSmall && v.height == kSmall)
        s.cells32 += d;
    else
        s.cellsOther += d;
    if (im->noMaterials)
        s.cellsWithoutMaterials += d;
    else
        s.cellsWithMaterials += d;
}

// Tries each sheet in turn, since one in the list may still lack a rectangle of this size. After a
// success the caller must go on to RenderView.
bool AllocCell(Image* im, u32 k) {
    System& s = S();
    View& v = im->views[k];
    for (HGrTextureSheet sheet : s.freeSheets) {
        ImgRect rc;
        HGrTexture cell = GrTextureSheetAlloc(sheet, ImgSize{v.width, v.height}, &rc);
        if (!cell)
            continue;
        v.cell = cell;
        // The fixed 256 ties these fractions to the sheet size: texels 64 to 128 become 0.25 to
        // 0.5.
        v.uv[0] = float(rc.left) * (1.0f / 256.0f);
        v.uv[1] = float(rc.top) * (1.0f / 256.0f);
        v.uv[2] = float(rc.right) * (1.0f / 256.0f);
        v.uv[3] = float(rc.bottom) * (1.0f / 256.0f);
        v.hasCell = 1;
        CountCell(im, v, 1);
        s.dirty = 1;
        return true;
    }
    return false;
}

// Quads showing the view's material go back to the blank one.
void UnshowMaterial(const Image* im, const View& v) {
    System& s = S();
    if (!v.material)
        return;
    for (Client* c : s.clients) {
        if (!c->live || c->image != im->selfIndex || c->billboardMaterial != v.material)
            continue;
        c->billboardMaterial = Blank();
        if (c->billboard)
            GrModelSetPartMaterial(c->billboard, 0, c->billboardMaterial);
    }
}

// The quads let go of the material before it is closed. The sheet may still be in fullSheets
// afterwards, so callers follow up with MoveRoomySheets.
void FreeCell(Image* im, u32 k) {
    System& s = S();
    View& v = im->views[k];
    ASSERT_MSG(s.cellCount != 0, "freeing an impostor cell with no bookkeeping left");
    UnshowMaterial(im, v);
    HandleCloseSafe(v.material);
    HandleCloseSafe(v.cell);
    v.material = nullptr;
    v.cell = nullptr;
    v.hasCell = 0;
    v.useCount = 0;
    CountCell(im, v, -1);
}

void CreateSheets(u32 n, u32 w, u32 h) {
    System& s = S();
    // Without a device Caps is 0, so no sheets are made and enabled is not set.
    if (!(Caps() & IMPOSTOR_CAP_SHEETS))
        return;
    ASSERT_MSG(!s.freeSheets.Count() && !s.fullSheets.Count(), "impostor sheets exist");
    std::vector<HGrTexture> textures;
    for (u32 i = 0; i < n; ++i) {
        HGrTextureSheet sheet = GrTextureSheetCreate(ImgSize{w, h});
        s.freeSheets.Push(sheet);
        textures.push_back(GrTextureSheetGetTexture(sheet));
    }
    s.sheetWidth = w;
    s.sheetHeight = h;
    s.enabled = 1;
    s.dirty = 1;
    GrDevicePreloadTextures(nullptr, u32(textures.size()), textures.data());
    for (HGrTexture t : textures)
        HandleClose(t);
    Blank();
}

// ---------------------------------------------------------------------------
// Rendering a view.

void RenderView(Image* im, u32 k) {
    // Draws the model into the view's cell through a temporary ModelObject, then makes the
    // material that shows the cell. It can run in the middle of a frame, from ImpostorUse, so the
    // transforms, fog and debug mode it changes have to be put back.
    System& s = S();
    View& v = im->views[k];
    ASSERT_MSG(v.hasCell && v.cell, "rendering an impostor view without a cell");
    ASSERT_MSG(!v.material, "an impostor view rendered twice");
    auto* m = new ModelObject;
    m->AddRef();
    ModelConstruct(m, im->animDef, im->fileDef, kCreateFlags | (im->flags & MDL_STATE_CREATE_40),
                   im->centre);
    ModelBuildGraphics(m);
    ModelPlaceObject(m, im->centre, im->direction, kUp, true);
    ModelPlayKey(m, IMPOSTOR_IDLE_SEQUENCE, kPlayCut);

    GrTransPush(GR_TRANS_PROJECTION);
    GrTransPush(GR_TRANS_CAMERA);
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransFrustum(GR_TRANS_PROJECTION, im->projRect, im->projDepth);
    GrTransIdentity(GR_TRANS_CAMERA);
    const float target[3] = {im->centre[0], im->centre[1], im->centre[2] - kLookHeight};
    GrTransLookAt(GR_TRANS_CAMERA, v.eye, target, kUp);

    TArray<HGrModel> list;
    ModelUpdateObject(m, &list, 0.0f, 0);
    ASSERT_MSG(list.Count() != 0, "an impostor view with nothing to draw");
    GrModelsSetView(list.Count(), list.Ptr());
    // Whatever is queued belongs to the current target, so it is flushed before the cell becomes
    // the target.
    if (GrDeviceIsSceneOpen(nullptr))
        GrDeviceFlushScene(nullptr);
    GrDeviceSetRenderTarget(nullptr, v.cell, 1);
    GrDevicePushFog(nullptr);
    const u32 black = 0;
    GrDeviceSetFog(nullptr, &black, 0.0f, 0.0f);
    GrDeviceSetHaze(nullptr, 0.0f, 0.0f);
    const u32 debug = GrDeviceGetDebugMode(nullptr);
    if (debug != 0 && debug != kDebugKeep)
        GrDeviceSetDebugMode(nullptr, 0);
    // uv is a fraction of the sheet, so the same four numbers confine drawing to this cell. It is
    // set before the clear to spare the neighbours.
    GrDeviceSetViewport(nullptr, v.uv);
    GrDeviceClear(nullptr, kClearColorDepth, &black);

    const u32 capture = Caps() & IMPOSTOR_CAP_CAPTURE;
    // A model with materials is drawn as usual and, where capture is available, once more with the
    // capture effect added. One without materials gets the effect before its single pass.
    if (!im->noMaterials) {
        GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
        GrDeviceFlushScene(nullptr);
        if (capture) {
            ModelAddEffectTo(m, MDL_KEY_CAPTURE);
            GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
            GrDeviceFlushScene(nullptr);
        }
    } else {
        if (capture)
            ModelAddEffectTo(m, MDL_KEY_CAPTURE);
        GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
        GrDeviceFlushScene(nullptr);
    }

    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    const float full[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    GrDeviceSetViewport(nullptr, full);
    GrDevicePopFog(nullptr);
    if (debug != 0 && debug != kDebugKeep)
        GrDeviceSetDebugMode(nullptr, debug);
    GrTransPop(GR_TRANS_CAMERA, 1);
    GrTransPop(GR_TRANS_PROJECTION, 1);
    m->Release();

    const u32 transform = 0;
    // Made last, when the cell is no longer the render target, so a view with a material has a
    // finished picture.
    v.material = GrMaterialCreateFromData(kImpostorMaterialRecordSize, kImpostorMaterialRecord, 1,
                                          &v.cell, 1, &transform, kCellMaterialFlags);
    ++s.renders;
}

// ---------------------------------------------------------------------------
// Images.

void Project(Image* im) {
    // Computes one frustum around the animation's bounding box, which the image's views all use.
    // The box spans r either way in x and y and runs from -b[1] to -b[2] in z, up being negative
    // z. The world transform stack serves as scratch space and is popped again.
    const float* b = im->animDef->bounds[0].values;
    const float r = b[0];
    const float d = im->animDef->impostorDistance;
    float corners[8][3];
    for (u32 i = 0; i < 8; ++i) {
        corners[i][0] = (i & 1) ? r : -r;
        corners[i][1] = (i & 2) ? r : -r;
        corners[i][2] = (i & 4) ? -b[1] : -b[2];
    }
    // The distance is the model file's: one that leaves no picture camera
    // (not positive, not finite) gives an image that is never drawn.
    if (!(d > 0.0f) || !std::isfinite(d * kReach)) {
        std::fill(im->projRect, im->projRect + 4, 0.0f);
        im->projDepth = 1.0f;
        im->drawable = 0;
        return;
    }
    GrTransPush(GR_TRANS_WORLD);
    GrTransIdentity(GR_TRANS_WORLD);
    const float eye[3] = {d * kReach, 0.0f, -kCameraHeight};
    const float target[3] = {0.0f, 0.0f, -kLookHeight};
    GrTransLookAt(GR_TRANS_WORLD, eye, target, kUp);
    GrTransTransformPoints(GR_TRANS_WORLD, false, 8, corners[0]);
    GrTransPop(GR_TRANS_WORLD, 1);
    float depth = -kInfinity;
    for (const auto& c : corners)
        depth = std::max(depth, c[2]);
    float rect[4] = {kInfinity, kInfinity, -kInfinity, -kInfinity};
    bool good = depth > 0.0f && std::isfinite(depth);
    // Carries each corner along its line of sight to the plane of the farthest one: x 40 at depth
    // 450, with 500 the farthest, counts as 44.4. The rectangle then bounds the box at projDepth.
    // A corner level with or behind the eye, or a NaN, makes the image undrawable.
    for (const auto& c : corners) {
        good = good && c[2] > 0.0f;
        const float k = depth / c[2];
        rect[0] = std::min(rect[0], c[0] * k);
        rect[1] = std::min(rect[1], c[1] * k);
        rect[2] = std::max(rect[2], c[0] * k);
        rect[3] = std::max(rect[3], c[1] * k);
    }
    for (float x : rect)
        good = good && std::isfinite(x);
    // A box without width or height gives an empty rectangle, which is no frustum.
    good = good && rect[2] > rect[0] && rect[3] > rect[1];
    std::copy(rect, rect + 4, im->projRect);
    im->projDepth = depth;
    im->drawable = good ? 1 : 0;
}

// Attaches the client to a matching image or builds a new one around the client's position, so
// c->position and c->viewCount must be set before. An octant spans 45 degrees, so a sharer may be
// shown facing up to that far from its real direction.
void AcquireImage(Client* c, ModelFileDef* file, ModelAnimDef* anim, u32 flags,
                  const float facing[2]) {
    System& s = S();
    const u32 octant = ImpostorOctant(facing[0], facing[1]);
    const u32 key = Key(file, anim);
    Image* found = s.index.Find(key, [&](const Image* im) {
        return im->fileDef == file && im->animDef == anim && im->flags == flags &&
               im->octant == octant;
    });
    if (found) {
        ASSERT_MSG(found->refCount != 0 && found->animDef == anim, "a shared impostor image gone");
        ++found->refCount;
        c->image = found->selfIndex;
        return;
    }
    Image* im;
    if (s.freeImages.Count()) {
        im = s.images[s.freeImages.Pop()];
    } else {
        im = new Image{};
        im->selfIndex = s.images.Push(im) - 1;
    }
    // The index has to survive the wipe below, as it is the record's place in System::images.
    const u32 self = im->selfIndex;
    *im = Image{};
    im->selfIndex = self;
    im->key = key;
    im->fileDef = file;
    im->animDef = anim;
    ModelDefAddRef(&file->header);
    ModelDefAddRef(&anim->header);
    im->octant = octant;
    im->flags = flags;
    im->noMaterials = file->materials.count == 0 && file->fileMaterials.count == 0;
    im->refCount = 1;
    ASSERT_MSG(c->viewCount != 0, "an impostor of no views");
    im->viewCount = c->viewCount;
    std::copy(c->position, c->position + 3, im->centre);
    float dir[2];
    Horizontal(facing[0], facing[1], dir);
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    im->direction[0] = dir[0] / len;
    im->direction[1] = dir[1] / len;
    im->direction[2] = 0.0f;
    Project(im);
    u32 w, h;
    ImpostorCellSize(anim->bounds[0].values, &w, &h);
    const float d = anim->impostorDistance;
    for (u32 k = 0; k < IMPOSTOR_VIEWS; ++k) {
        View& v = im->views[k];
        v.width = w;
        v.height = h;
        // The eye ends up kCameraHeight above the centre. At distance 500 it is 483 out and 129.4
        // above its target, a downward slope of 15 degrees.
        v.eye[0] = im->centre[0] + d * kDirections[k][0];
        v.eye[1] = im->centre[1] + d * kDirections[k][1];
        v.eye[2] = im->centre[2] - kLookHeight - (kCameraHeight - kLookHeight);
        // A distance lost beside the position leaves the camera straight
        // above its target, which has no picture.
        if (v.eye[0] == im->centre[0] && v.eye[1] == im->centre[1])
            im->drawable = 0;
    }
    s.index.Add(im, key);
    c->image = self;
}

void ReleaseImage(Client* c) {
    System& s = S();
    if (!c->image)
        return;
    Image* im = ImageAt(c->image);
    ASSERT_MSG(im->refCount != 0, "an impostor image released twice");
    if (--im->refCount == 0) {
        bool freed = false;
        for (u32 k = 0; k < IMPOSTOR_VIEWS; ++k)
            if (im->views[k].hasCell) {
                FreeCell(im, k);
                freed = true;
            }
        if (freed)
            MoveRoomySheets();
        s.index.Remove(im);
        ModelDefRelease(&im->fileDef->header, false);
        ModelDefRelease(&im->animDef->header, false);
        im->fileDef = nullptr;
        im->animDef = nullptr;
        s.freeImages.Push(im->selfIndex);
    }
    // Cleared last, because FreeCell finds the quads to blank by their image, and this client's
    // may be one of them.
    c->image = 0;
}

// ---------------------------------------------------------------------------
// The quad.

struct QuadVertex {
    float x, y, z, s, t;
};
static_assert(sizeof(QuadVertex) == 20);

// Makes the client's quad, upright in the x z plane, at the size the picture covers at the model's
// distance. projRect is measured at projDepth, so it is scaled by camera distance over projDepth:
// 100 wide at depth 550 with the camera 483 out gives 87.8.
void BuildBillboard(Client* c) {
    const Image* im = ImageAt(c->image);
    const float* b = im->animDef->bounds[0].values;
    const float* r = im->projRect;
    // An image that is never drawn gets a quad of no size.
    float x0 = 0.0f, x1 = 0.0f, hh = 0.0f;
    if (im->drawable) {
        const float s = im->animDef->impostorDistance * kReach / im->projDepth;
        x0 = s * r[0];
        x1 = s * r[2];
        hh = s * (r[3] - r[1]) / 2.0f;
    }
    float m = -(b[1] + b[2]) / 2.0f;
    if (!std::isfinite(m))
        m = 0.0f;
    QuadVertex v[4] = {{x0, 0, m - hh, 1, 1}, {x1, 0, m - hh, 0, 1},
                       {x0, 0, m + hh, 1, 0}, {x1, 0, m + hh, 0, 0}};
    u16 indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeometry g = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, v, 6, indices, 0);
    HGrMaterial blank = Blank();
    c->billboard = GrModelCreate(1, &g, &blank, nullptr, nullptr);
    HandleClose(g);
    c->billboardMaterial = blank;
    // ImpostorFade sends a colour when its alpha differs from this one, so the value starts over
    // with a new quad.
    c->alpha = 255;
    GrModelSetLayer(c->billboard, kQuadLayer);
    GrModelSetTag(c->billboard, FileNameToId(im->fileDef->header.name) | kQuadTag);
}

// Points the quad at a view's cell: s runs from s0 to s1, and t from 1 - t0 to 1 - t1. For a cell
// from 0.25 to 0.5 the inset leaves 0.256 to 0.494.
void ShowView(Client* c, const View& v) {
    c->billboardMaterial = v.material;
    GrModelSetPartMaterial(c->billboard, 0, v.material);
    const float s0 = v.uv[0] + kInset, t0 = v.uv[1] + kInset;
    const float s1 = v.uv[2] - kInset, t1 = v.uv[3] - kInset;
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransIdentity(GR_TRANS_TEXTURE);
    const float offset[3] = {s0, 1.0f - t0, 0.0f};
    const float scale[3] = {s1 - s0, -(t1 - t0), 1.0f};
    GrTransTranslate(GR_TRANS_TEXTURE, offset);
    GrTransScale3(GR_TRANS_TEXTURE, scale);
    GrModelSetTextureTransform(c->billboard, 0);
    GrTransPop(GR_TRANS_TEXTURE, 1);
}

// ---------------------------------------------------------------------------
// Reset, destruction and the schedule.

void DestroyAll() {
    // Drops the graphics objects, cells before their sheets, but keeps clients, images and
    // reference counts. ImpostorUse and ImpostorPlace build missing quads again. The counters are
    // zeroed outright, so hasCell must be cleared too, or a later FreeCell would count below zero.
    System& s = S();
    for (Image* im : s.images)
        for (View& v : im->views) {
            HandleCloseSafe(v.material);
            HandleCloseSafe(v.cell);
            v.material = nullptr;
            v.cell = nullptr;
            v.hasCell = 0;
            v.useCount = 0;
        }
    for (Client* c : s.clients) {
        HandleCloseSafe(c->billboard);
        c->billboard = nullptr;
        c->billboardMaterial = nullptr;
    }
    for (HGrTextureSheet sheet : s.freeSheets)
        HandleClose(sheet);
    for (HGrTextureSheet sheet : s.fullSheets)
        HandleClose(sheet);
    s.freeSheets.Free();
    s.fullSheets.Free();
    s.cellCount = s.cells64 = s.cells32 = s.cellsOther = 0;
    s.cellsWithMaterials = s.cellsWithoutMaterials = 0;
    s.enabled = 0;
    HandleCloseSafe(s.blank);
    s.blank = nullptr;
}

// Draws the existing pictures again after a device reset, in the cells they already have. Quads go
// back to the blank material, so the next ImpostorUse sees a difference and shows the new one.
// Released images hold no cells and are passed over.
void Rerender() {
    System& s = S();
    if (!(Caps() & IMPOSTOR_CAP_SHEETS)) {
        DestroyAll();
        return;
    }
    if (!s.freeSheets.Count() && !s.fullSheets.Count())
        CreateSheets(IMPOSTOR_SHEETS, IMPOSTOR_SHEET_SIZE, IMPOSTOR_SHEET_SIZE);
    for (Image* im : s.images)
        for (u32 k = 0; k < IMPOSTOR_VIEWS; ++k) {
            View& v = im->views[k];
            if (!v.hasCell)
                continue;
            UnshowMaterial(im, v);
            HandleCloseSafe(v.material);
            v.material = nullptr;
            RenderView(im, k);
        }
}

struct Entry {
    u32 priority;
    u32 image;
    u32 view;
};

// Hands cells from little-used views to the most used ones when no sheet can take even a small
// cell. Views are ranked by their uses in this tick, and with n cells the ranks from n on may lose
// theirs: with 30 cells and 80 views, ranks 30 to 79.
void Schedule(i32 now) {
    System& s = S();
    if (!s.dirty)
        return;
    MoveFullSheets();
    MoveRoomySheets();
    if (SheetRoom(kSmall, kSmall)) {
        s.dirty = 0;
        return;
    }
    ++s.schedules;
    std::vector<Entry> e;
    e.reserve(size_t(s.images.Count()) * IMPOSTOR_VIEWS);
    for (u32 i = 0; i < s.images.Count(); ++i) {
        const Image* im = s.images[i];
        for (u32 k = 0; k < IMPOSTOR_VIEWS; ++k) {
            const View& v = im->views[k];
            // Uses stamped with an earlier tick rank as none.
            const u32 p = (im->refCount != 0 && v.useTime == now) ? v.useCount : 0;
            e.push_back({p, i, k});
        }
    }
    std::sort(e.begin(), e.end(),
              [](const Entry& a, const Entry& b) { return a.priority > b.priority; });
    auto view = [&](const Entry& x) -> View& { return s.images[x.image]->views[x.view]; };
    // Fixed before FreeCell lowers cellCount. Signed, since n - 1 is -1 when there are no cells.
    const i64 n = s.cellCount;
    i64 i = i64(e.size()) - 1;
    // Unused views give up their cells first. i stops at the lowest-ranked view still in use, or
    // at n - 1.
    while (i > n - 1 && e[size_t(i)].priority == 0) {
        if (view(e[size_t(i)]).hasCell)
            FreeCell(s.images[e[size_t(i)].image], e[size_t(i)].view);
        --i;
    }
    MoveRoomySheets();
    // No view in use ranks beyond the cells, so nothing has to be taken from one; dirty stays set
    // and the next run looks again.
    if (i == n - 1)
        return;
    for (i64 k = 0; k <= n - 2; ++k) {
        const Entry& want = e[size_t(k)];
        Image* im = s.images[want.image];
        // A released image keeps its record; it must never be drawn.
        if (want.image == 0 || im->refCount == 0 || !im->drawable || view(want).hasCell)
            continue;
        bool got = false;
        // Frees from the lowest rank upwards until the wanted size fits, which may take several
        // small cells for a large one. i carries over to the next wanted view; when it runs out,
        // dirty stays set for another try.
        while (i > n - 1) {
            const Entry& give = e[size_t(i)];
            if (view(give).hasCell) {
                FreeCell(s.images[give.image], give.view);
                MoveRoomySheets();
                if (AllocCell(im, want.view)) {
                    got = true;
                    break;
                }
            }
            --i;
        }
        if (!got)
            return;
        RenderView(im, want.view);
        MoveFullSheets();
    }
    s.dirty = 0;
}

// ---------------------------------------------------------------------------
// The seam table.

u32 SeamFade(u32 client, u32 requested, u32* opacity) {
    u8 o = 0;
    const u32 r = ImpostorFade(client, &o, requested);
    *opacity = o;
    return r;
}

u32 SeamPlace(u32 client, const float v[2], float scale) {
    float rows[3][4];
    return ImpostorPlace(client, rows, v, scale);
}

void SeamRemove(u32 client) {
    ImpostorUnregister(client);
}

// Positional, so the order must match the members of ModelImpostorOps. The Seam functions adapt
// signatures that differ.
const ModelImpostorOps kReal = {
    ImpostorRegister, ImpostorMove,      SeamRemove,        ImpostorTick,
    ImpostorsEnabled, ImpostorUse,       ImpostorGetWeight, ImpostorGetModel,
    SeamPlace,        SeamFade,
};

}  // namespace

// Sorts a horizontal direction into eight sectors of 45 degrees. Equal magnitudes go with y, and a
// y of 0 counts as negative: (0, 1) and (1, 1) give 2, (1, 0) gives 4 and (0, 0) gives 5.
u32 ImpostorOctant(float x, float y) {
    if (std::fabs(x) > std::fabs(y)) {
        if (y > 0.0f)
            return x >= 0.0f ? 3 : 0;
        return x >= 0.0f ? 4 : 7;
    }
    if (y > 0.0f)
        return x >= 0.0f ? 2 : 1;
    return x >= 0.0f ? 5 : 6;
}

// Radius 50 and height 100 give 64 by 64. Radius 50 and height 20 give 64 wide and 32 high, as 40
// < 50; radius 20 and height 100 give 32 wide and 64 high, as 80 < 100.
void ImpostorCellSize(const float bounds[3], u32* width, u32* height) {
    const float r = bounds[0];
    const float h = std::fabs(bounds[1] - bounds[2]);
    *width = *height = kSmall;
    if (!(r > 45.0f || h > 90.0f))
        return;
    *width = *height = kLarge;
    if (2.0f * h < r)
        *height = kSmall;
    else if (4.0f * r < h)
        *width = kSmall;
}

void ImpostorStartup() {
    System& s = S();
    ModelImpostorInstall(&kReal);
    // Resets from before startup must not set off a Rerender on the first tick.
    if (GrDeviceExists())
        s.resetSeen = GrDeviceGetResetCount(nullptr);
    if (!s.freeSheets.Count() && !s.fullSheets.Count())
        CreateSheets(IMPOSTOR_SHEETS, IMPOSTOR_SHEET_SIZE, IMPOSTOR_SHEET_SIZE);
}

void ImpostorShutdown() {
    // Registrations remain, so clients can still be unregistered afterwards.
    DestroyAll();
}

u32 ImpostorsEnabled() {
    return S().enabled;
}

void ImpostorTick(i32 now) {
    System& s = S();
    if (GrDeviceExists()) {
        const u32 resets = GrDeviceGetResetCount(nullptr);
        if (resets != s.resetSeen) {
            s.resetSeen = resets;
            Rerender();
        }
    }
    // Widened to 64 bits so that the sum cannot overflow.
    if (i64(now) > i64(s.lastSchedule) + IMPOSTOR_SCHEDULE_TICKS) {
        s.lastSchedule = now;
        Schedule(now);
    }
}

// Returns a nonzero id. The order of steps matters: AcquireImage reads position and viewCount, and
// BuildBillboard needs the image. No picture is drawn yet; that waits for ImpostorUse.
u32 ImpostorRegister(ModelFileDef* file, ModelAnimDef* anim, const float position[3],
                     const float forward[3], const float up[3], u32 viewCount, u32 flags) {
    System& s = S();
    ASSERT(file && anim && position && forward && up);
    float facing[2];
    Horizontal(forward[0], forward[1], facing);
    Client* c;
    if (s.freeClients.Count()) {
        c = s.clients[s.freeClients.Pop()];
    } else {
        c = new Client{};
        c->selfIndex = s.clients.Push(c) - 1;
    }
    ASSERT_MSG(c->selfIndex != 0, "impostor client 0 handed out");
    const u32 self = c->selfIndex;
    *c = Client{};
    c->selfIndex = self;
    c->live = 1;
    c->viewCount = viewCount;
    std::copy(position, position + 3, c->position);
    c->lastTime = -1;
    c->weight = -1;
    c->image = 0;
    Tilt(c, up, facing);
    AcquireImage(c, file, anim, flags, facing);
    BuildBillboard(c);
    return self;
}

u32 ImpostorUnregister(u32 client) {
    if (!client)
        return 0;
    System& s = S();
    Client* c = ClientAt(client);
    ReleaseImage(c);
    HandleCloseSafe(c->billboard);
    c->billboard = nullptr;
    c->billboardMaterial = nullptr;
    c->live = 0;
    // The id may be handed out again by the next ImpostorRegister, so the caller must forget it.
    s.freeClients.Push(client);
    return 1;
}

void ImpostorMove(u32 client, const float position[3], const float forward[3],
                  const float up[3]) {
    // Within the same octant just the position changes. Another octant swaps image and tilt but
    // keeps the quad, whose size comes from the same animation.
    Client* c = ClientAt(client);
    std::copy(position, position + 3, c->position);
    float facing[2];
    Horizontal(forward[0], forward[1], facing);
    const Image* old = ImageAt(c->image);
    if (ImpostorOctant(facing[0], facing[1]) == old->octant)
        return;
    ModelFileDef* file = old->fileDef;
    ModelAnimDef* anim = old->animDef;
    const u32 flags = old->flags;
    // The definitions outlive the release: the model holds them too.
    ReleaseImage(c);
    AcquireImage(c, file, anim, flags, facing);
    Tilt(c, up, facing);
}

// Chooses the view for the eye, moves the fade and draws a missing picture; returns 1 when the
// quad can be used. The near exit leaves *considered unwritten, so the caller sets it beforehand.
u32 ImpostorUse(u32 client, const float eye[3], float thresholdSq, i32 now, u32 flags,
                u32* considered) {
    System& s = S();
    Client* c = ClientAt(client);
    const float dx = c->position[0] - eye[0], dy = c->position[1] - eye[1],
                dz = c->position[2] - eye[2];
    const float distSq = dx * dx + dy * dy + dz * dz;
    float dir[2];
    Horizontal(dx, dy, dir);
    const u32 k = ImpostorOctant(dir[0], dir[1]);
    Image* im = ImageAt(c->image);
    View& v = im->views[k];
    const bool ready = v.hasCell != 0;
    const bool possible = im->drawable && SheetRoom(v.width, v.height);
    // A NaN distance counts as near, which favours the full model.
    const bool near = !(distSq >= thresholdSq);
    const bool far = !near && (ready || possible);
    // On first use the weight jumps straight to one end, so that nothing fades on arrival.
    if (c->weight == -1) {
        c->lastTime = now;
        c->weight = far ? IMPOSTOR_WEIGHT_MAX : 0;
    }
    if (!(flags & IMPOSTOR_USE_NO_UPDATE)) {
        const i64 elapsed = i64(now) - i64(c->lastTime);
        // Elapsed ticks move the weight: from 1000, 300 ticks make 1300 when far and 700 when
        // near, within the limits.
        const i64 w = i64(c->weight) + (far ? elapsed : -elapsed);
        c->weight = i32(std::clamp<i64>(w, 0, IMPOSTOR_WEIGHT_MAX));
        c->lastTime = now;
    }
    if ((flags & IMPOSTOR_USE_NEAR_ENDS) && near)
        return 0;
    // Counted even when the view has no cell and none fits, as this is how Schedule learns which
    // views want one. A near model counts while it is still fading.
    if (!(flags & IMPOSTOR_USE_NO_UPDATE) && (!near || c->weight != 0)) {
        if (v.useTime != now) {
            v.useTime = now;
            v.useCount = 0;
            v.priority = 0;
        }
        ++v.useCount;
        v.priority = std::max(v.priority, c->weight);
    }
    *considered = 1;
    if (!ready && !possible)
        return 0;
    if (!c->billboard)
        BuildBillboard(c);
    if (!v.hasCell && AllocCell(im, k)) {
        RenderView(im, k);
        MoveFullSheets();
    }
    // Differs when the eye has entered another octant or the picture was drawn anew.
    if (v.hasCell && v.material != c->billboardMaterial)
        ShowView(c, v);
    (void)s;
    return 1;
}

// Blends the tilts by the square of v[1], expected within -1 to 1: 0 gives tiltB, 1 gives tiltA,
// and 0.5 takes a quarter of tiltA. The result stays on top of the world stack, without push or
// pop, and is copied to rows.
u32 ImpostorPlace(u32 client, float rows[3][4], const float v[2], float scale) {
    Client* c = ClientAt(client);
    GrTransIdentity(GR_TRANS_WORLD);
    GrTransTranslate(GR_TRANS_WORLD, c->position);
    float a[4] = {c->tiltA[0], c->tiltA[1], c->tiltA[2], c->tiltA[3]};
    if (v[1] > 0.0f)
        a[1] = -a[1];
    const float t = v[1] * v[1];
    const float* b = c->tiltB;
    const float dot = b[0] * a[0] + b[1] * a[1] + b[2] * a[2] + b[3] * a[3];
    // q and -q are the same turn; the sign that makes the dot product nonnegative takes the
    // shorter way and keeps the blend's length from reaching zero before the division.
    const float sigma = dot >= 0.0f ? 1.0f : -1.0f;
    float q[4];
    for (u32 i = 0; i < 4; ++i)
        q[i] = (1.0f - t) * b[i] + t * sigma * a[i];
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& x : q)
        x /= len;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float r0[4] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 0};
    const float r1[4] = {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 0};
    const float r2[4] = {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), 0};
    GrTransMultiplyRows(GR_TRANS_WORLD, r0, r1, r2);
    if (scale != 1.0f)
        GrTransScale(GR_TRANS_WORLD, scale);
    if (!c->billboard)
        BuildBillboard(c);
    GrModelSetTransform(c->billboard, 0);
    const GrMatrix* top = GrTransGetTop(GR_TRANS_WORLD);
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j)
            rows[i][j] = top->m[i][j];
    return 1;
}

u32 ImpostorFade(u32 client, u8* modelOpacity, u32 x) {
    // Splits the opacity x between quad and model so that the two add up to x. Weight 75000 is
    // half of 150000, so 255 gives 127 to the quad and 128 to the model. Returns 1 once the weight
    // is at its maximum.
    Client* c = ClientAt(client);
    // The product in extended precision, as the original arithmetic had it.
    const long double share = static_cast<long double>(c->weight) * kWeightScale;
    const u8 a = u8(u32(static_cast<long double>(x) * share));
    *modelOpacity = u8(x - a);
    if (a != c->alpha) {
        c->alpha = a;
        if (c->billboard) {
            const u32 color = u32(a) << 24 | 0x00FFFFFFu;
            GrModelSetPartColor(c->billboard, 0, &color);
        }
    }
    return c->weight > IMPOSTOR_WEIGHT_MAX - 1 ? 1 : 0;
}

i32 ImpostorGetWeight(u32 client) {
    return ClientAt(client)->weight;
}

HGrModel ImpostorGetModel(u32 client) {
    return ClientAt(client)->billboard;
}

const ModelImpostorOps* ImpostorRealOps() {
    return &kReal;
}

ImpostorStats ImpostorGetStats() {
    const System& s = S();
    ImpostorStats st{};
    // Starts at 1 to skip the dummy, as does the image loop.
    for (u32 i = 1; i < s.clients.Count(); ++i)
        st.clients += s.clients[i]->live;
    st.freeClients = s.freeClients.Count();
    for (u32 i = 1; i < s.images.Count(); ++i)
        st.images += s.images[i]->refCount != 0;
    st.freeImages = s.freeImages.Count();
    st.cells = s.cellCount;
    st.cells64 = s.cells64;
    st.cells32 = s.cells32;
    st.cellsOther = s.cellsOther;
    st.cellsWithMaterials = s.cellsWithMaterials;
    st.cellsWithoutMaterials = s.cellsWithoutMaterials;
    st.freeSheets = s.freeSheets.Count();
    st.fullSheets = s.fullSheets.Count();
    st.renders = s.renders;
    st.schedules = s.schedules;
    st.dirty = s.dirty;
    return st;
}

ImpostorViewInfo ImpostorGetViewInfo(u32 client, u32 k) {
    const Client* c = ClientAt(client);
    ImpostorViewInfo out{};
    out.image = c->image;
    out.alpha = c->alpha;
    std::copy(c->tiltA, c->tiltA + 4, out.tiltA);
    std::copy(c->tiltB, c->tiltB + 4, out.tiltB);
    if (!c->image || k >= IMPOSTOR_VIEWS)
        return out;
    const Image* im = S().images[c->image];
    const View& v = im->views[k];
    out.octant = im->octant;
    out.width = v.width;
    out.height = v.height;
    out.hasCell = v.hasCell;
    out.useCount = v.useCount;
    out.priority = v.priority;
    std::copy(v.uv, v.uv + 4, out.uv);
    std::copy(im->centre, im->centre + 3, out.centre);
    std::copy(v.eye, v.eye + 3, out.eye);
    std::copy(im->projRect, im->projRect + 4, out.projRect);
    out.projDepth = im->projDepth;
    out.material = v.material;
    return out;
}

// Forget deletes the records without dropping the definitions, so images in use release theirs
// first. The dummy slots and the index are then set up as in the constructor. The operations table
// is removed, so ImpostorStartup has to run again.
void ImpostorTestReset() {
    DestroyAll();
    System& s = S();
    for (u32 i = 1; i < s.images.Count(); ++i) {
        Image* im = s.images[i];
        if (im->refCount) {
            ModelDefRelease(&im->fileDef->header, false);
            ModelDefRelease(&im->animDef->header, false);
        }
    }
    s.Forget();
    s.clients.Push(new Client{});
    s.images.Push(new Image{});
    s.index.Initialize(u32(offsetof(Image, hashLink)), 64);
    s.dirty = 0;
    s.resetSeen = 0;
    s.lastSchedule = 0;
    s.renders = s.schedules = 0;
    ModelImpostorInstall(nullptr);
}
