/*
 * Drives one frame of the current map from a camera, and holds the debug switches that go with it.
 * MapUpdate comes first: it runs the visibility query, passes the camera to the components and
 * caches eye, target and up in the map. MapRender and MapRenderReflection then work from that
 * cache and the water-visible flag, gathering models into lists and binding them to the view.
 * MapRenderView chains these steps for a single picture, then puts the old camera back.
 */
#include "Engine/Map/MapFrame.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapRows.h"
#include "Engine/Map/MapNeighbours.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/PostProcManager.h"

namespace {

constexpr u32 kCameraStack = 1;
constexpr u16 kWalkGridBlocked = 0x7800;
// 4096 is itself a power of two, so rounding up keeps the texture within 4096 x 4096 texels and tw
// * th fits in 32 bits.
constexpr u32 kWalkGridMaxSide = 4096;

const MapNeighbours& Neighbours() {
    return *MapNeighboursInUse();
}

void Copy3(float* to, const float* from) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

bool Same3(const float* a, const float* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Binds just the models appended since `from`, so a list filled under several cameras can be bound
// in parts. With nothing appended there is no call.
void BindFrom(TArray<HandleRecord*>* list, u32 from) {
    if (list->Count() > from)
        GrModelsSetView(list->Count() - from, list->Ptr() + from);
}

// The occluders' planes seen from the cached eye go to the view.
void SetOccluders(MapObject* map) {
    const MapOccludersOps& occluders = *MapRows().occluders;
    TArray<float> quads;
    if (map->occluders && occluders.planes)
        occluders.planes(map->occluders, map->eye, &quads);
    // Twelve floats make one quad of four xyz corners, so 24 floats are 2 quads. Without occluders
    // the call below still happens, with a count of 0.
    ASSERT(quads.Count() % 12 == 0);
    GrTransAddOccluders(quads.Count() / 12, quads.Ptr());
}

void PropsRender(MapObject* map, u32 pass, float seconds, TArray<HandleRecord*>* list,
                 TArray<HandleRecord*>* second) {
    const MapPropsFrameOps* props = MapRows().props->frame;
    if (map->props && props && props->render)
        props->render(map->props, pass, seconds, map->frameCounter, list, second);
}

void ZonesRender(MapObject* map, u32 pass, float seconds, float sway, TArray<HandleRecord*>* list) {
    const MapZonesOps& zones = *MapRows().zones;
    if (map->zones && zones.render)
        zones.render(map->zones, pass, seconds, sway, map->frameCounter, list);
}

void TerrainRender(MapObject* map, u32 pass, TArray<HandleRecord*>* list) {
    const MapTerrainOps& terrain = *MapRows().terrain;
    if (map->terrain && terrain.render)
        terrain.render(map->terrain, pass, list);
}

// The environment's sky around `eye` into the list, bound to the view.
void AddSky(MapObject* map, const float eye[3], TArray<HandleRecord*>* list) {
    const u32 from = list->Count();
    if (const MapEnvFrameOps* env = MapRowEnv(map))
        env->addSky(map->environment, eye, list);
    BindFrom(list, from);
}

// Doubles from 1: 5 gives 8, 8 stays 8 and 0 gives 1. `n` may be at most 2^31, the largest power a
// u32 holds.
u32 Pow2AtLeast(u32 n) {
    u32 p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

}  // namespace

// The direction is worked out first because the environment and the listener need it, and the
// visibility query runs before the terrain update, which takes its result. The cached camera is
// replaced near the end, so until then it is still the previous one.
void MapUpdate(const float eye[3], const float target[3], float seconds, const float up[3], float forward[3]) {
    MapObject* map = MapNeed();
    const MapComponentOps& ops = MapRows();
    const MapNeighbours& n = Neighbours();
    const MapEnvFrameOps* env = MapRowEnv(map);

    ++map->frameCounter;
    if (map->sounds && ops.sound->update)
        ops.sound->update(map->sounds, target);

    const float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float length = MapFastLength(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length > 0) {
        for (u32 i = 0; i < 3; ++i)
            forward[i] = d[i] / length;
    } else {
        // An eye on its target has no direction; keep the sound and the
        // environment away from a division by zero.
        forward[0] = 1.0f;
        forward[1] = forward[2] = 0.0f;
    }

    if (env)
        env->update(map->environment, map->water, seconds, target, forward);
    if (map->shore && ops.shore->update)
        ops.shore->update(map->shore, eye, seconds, MapWaterHeight(map));

    u32 water = 0;
    const u32 changed = n.visQuery(eye, env ? -env->waterLevel(map->environment) : 0.0f, &water);
    map->flags = water ? map->flags | MAP_FLAG_WATER_VISIBLE : map->flags & ~MAP_FLAG_WATER_VISIBLE;
    // A clear bit makes this update start over with visFillAll; MapRenderView clears it for that
    // purpose. The device reset has a bit of its own that stays set here, so later first runs of
    // the same map skip it.
    const bool firstRun = (map->updateFlags & MAP_UPDATE_FIRST_RUN) == 0;
    if (firstRun) {
        n.visFillAll();
        if (!(map->updateFlags & MAP_UPDATE_DEVICE_RESET)) {
            if (GrDeviceGetDefaultIndex() >= 0)
                GrDeviceReset(nullptr);
            map->updateFlags |= MAP_UPDATE_DEVICE_RESET;
        }
    }

    if (env) {
        EnvLightState light;
        float sun[3];
        env->lightState(map->environment, 0, &light);
        env->sunDirection(map->environment, sun);
        if (map->terrain && ops.terrain->lighting)
            ops.terrain->lighting(map->terrain, &light, sun);
        if (map->shore && ops.shore->lighting)
            ops.shore->lighting(map->shore, &light, sun);
    }

    if (map->terrain && ops.terrain->update)
        ops.terrain->update(map->terrain, eye, target, !firstRun && changed ? 0 : 1);
    if (map->props && ops.props->frame && ops.props->frame->setView)
        ops.props->frame->setView(map->props, eye, target, env ? env->fogEnd(map->environment) : 0.0f);
    if (map->zones && ops.zones->update)
        ops.zones->update(map->zones, eye, target);

    float listener[3];
    if (map->suspended) {
        Copy3(listener, eye);
    } else {
        // With the eye 1000 from the target, the listener sits 360 from the target on the eye's
        // side. With the eye 200 away, `back` is 200 and the listener is at the eye.
        const float back = std::min(length, MAP_LISTENER_REACH);
        for (u32 i = 0; i < 3; ++i)
            listener[i] = target[i] - forward[i] * back;
    }
    n.sndSetListener(listener, forward);
    n.sndUpdate();

    if (!Same3(eye, map->eye) || !Same3(target, map->target) || !Same3(up, map->up)) {
        // The comparison is exact, so a still camera keeps its overlays and one changed coordinate
        // drops them. The call precedes the copies, so the map still holds the old camera during
        // it.
        n.overlaysInvalidate(map);
        Copy3(map->eye, eye);
        Copy3(map->target, target);
        Copy3(map->up, up);
    }

    map->updateFlags |= MAP_UPDATE_FIRST_RUN;
    if (MapGetDetail(MAP_DETAIL_DEBUG) == 1)
        n.visDebugDraw();
}

void MapRender(TArray<HandleRecord*>* list, TArray<HandleRecord*>* second, float seconds, u32* clearFlag,
               u32* clearColour) {
    ASSERT(!clearFlag || clearColour);
    MapObject* map = MapNeed();
    const MapComponentOps& ops = MapRows();
    const MapNeighbours& n = Neighbours();
    const MapEnvFrameOps* env = MapRowEnv(map);
    const bool water = (map->flags & MAP_FLAG_WATER_VISIBLE) != 0;
    const bool debug = MapGetDetail(MAP_DETAIL_DEBUG) == 1;

    // The environment's sway is scaled already.
    const float sway = env ? env->windSway(map->environment) : 0.0f;
    PropsRender(map, 0, seconds, list, second);
    ZonesRender(map, 0, seconds, sway, list);
    if (map->flags & MAP_FLAG_OVERLAYS)
        n.overlaysRender(map, seconds, list);
    TerrainRender(map, 0, list);
    if (water && map->shore && ops.shore->render)
        ops.shore->render(map->shore, list);

    if (debug)
        n.visDebugRender(0, list);
    if (map->path && ops.path->queries && ops.path->queries->debugRender)
        ops.path->queries->debugRender(map->path, list);
    if (map->occluders && ops.occluders->render)
        ops.occluders->render(map->occluders, list);

    SetOccluders(map);
    // Must happen before stack 1 changes below: these models belong to the main camera, while sky
    // and water are bound under one with its eye at x, y 0.
    BindFrom(list, 0);
    if (second && second->Count())
        BindFrom(second, 0);

    GrTransPush(kCameraStack);
    MapSetCamera(MAP_CAMERA_HORIZONTAL, map->eye, map->target, map->up, 0);
    const u32 from = list->Count();
    if (env)
        env->addSky(map->environment, map->eye, list);
    if (water && map->water && ops.water->render)
        ops.water->render(map->water, list);
    BindFrom(list, from);
    if (env && list->Count() > from) {
        // Zone 2 applies to the sky and water models alone; zone 0 is selected again for whatever
        // follows.
        env->selectLightZone(map->environment, 2);
        GrModelsSetCurrentLightZone(list->Count() - from, list->Ptr() + from);
        env->selectLightZone(map->environment, 0);
    }
    GrTransPop(kCameraStack, 1);

    if (debug)
        n.visDebugRender(1, list);

    if (clearFlag) {
        *clearFlag = water ? 1 : 0;
        // The OR fills the top byte, so a fog colour of 0x00336699 is written as 0xFF336699.
        // Without an environment the colour is black.
        if (water)
            *clearColour = env ? env->fogColour(map->environment) | 0xFF000000u : 0xFF000000u;
    }
}

void MapRenderReflection(u32 count, HandleRecord* const* extra, float seconds) {
    MapObject* map = MapNeed();
    const MapEnvFrameOps* env = MapRowEnv(map);
    if (!(map->flags & MAP_FLAG_WATER_VISIBLE) || !env || !env->waterDrawn(map->environment))
        return;
    const u32 r = env->waterFlags(map->environment);
    const MapComponentOps& ops = MapRows();

    GrTransPush(kCameraStack);
    const float w = MapWaterHeight(map);
    const float down[3] = {0, 0, -1};
    MapSetCamera(MAP_CAMERA_MIRROR, map->eye, map->target, down, w);
    // With water at 10, an eye at 50 mirrors to 2 * 10 - 50 = -30 and a target at 20 to 0, so view
    // z is 30: looking down becomes looking up. This must agree with MAP_CAMERA_MIRROR in
    // MapSetCamera.
    const float eye[3] = {map->eye[0], map->eye[1], 2 * w - map->eye[2]};
    float view[3] = {map->target[0] - eye[0], map->target[1] - eye[1], 2 * w - map->target[2] - eye[2]};
    const float length = MapFastLength(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
    if (length > 0)
        for (float& v : view)
            v /= length;
    Neighbours().modelViewChanged(eye, view);

    TArray<HandleRecord*>* list = &map->reflections;
    // The map's own list is borrowed as scratch and has to be left empty, because MapRenderView
    // fills the same list with the main picture after this pass.
    ASSERT(list->Count() == 0);
    const u32 q = MapGetDetail(MAP_DETAIL_WATER);
    // Detail 0 leaves just the sky. Detail 1 adds terrain if flag bit 4 is set; at 2, bit 1 also
    // admits the extra models and bit 2 the props and zones. Detail 3 takes them all whatever the
    // flags say.
    if (q >= 2) {
        if (count > 0 && ((r & 1) || q == 3)) {
            ASSERT(extra != nullptr);
            for (u32 i = 0; i < count; ++i)
                list->Push(extra[i]);
        }
        if ((r & 2) || q == 3) {
            PropsRender(map, 1, seconds, list, nullptr);
            ZonesRender(map, 1, seconds, env->windSway(map->environment), list);
        }
    }
    if ((q >= 1 && (r & 4)) || q == 3)
        TerrainRender(map, 1, list);

    SetOccluders(map);
    BindFrom(list, 0);
    // The sky needs its own mirrored camera with the eye at x, y 0, so the models above are bound
    // before this replaces theirs.
    MapSetCamera(MAP_CAMERA_HORIZONTAL | MAP_CAMERA_MIRROR, map->eye, map->target, down, w);
    AddSky(map, map->eye, list);

    if (map->water && ops.water->reflect)
        ops.water->reflect(map->water, list->Count(), list->Ptr());
    list->SetCount(0);
    GrTransPop(kCameraStack, 1);
}

void MapSetCamera(u32 flags, const float eye[3], const float target[3], const float up[3], float waterLevel) {
    ASSERT(flags != 0);
    float e[3], t[3];
    Copy3(e, eye);
    Copy3(t, target);
    // The target moves before the eye is zeroed, as it needs the old values. Eye (100, 50, 30) and
    // target (110, 50, 20) become (0, 0, 30) and (10, 0, 20), keeping the direction. Mirroring
    // about 5 then gives z of -20 and -10.
    if (flags & MAP_CAMERA_HORIZONTAL) {
        t[0] -= e[0];
        t[1] -= e[1];
        e[0] = e[1] = 0;
    }
    if (flags & MAP_CAMERA_VERTICAL) {
        t[2] -= e[2];
        e[2] = 0;
    }
    // Comes last, so together with MAP_CAMERA_VERTICAL it mirrors heights already taken relative
    // to the eye.
    if (flags & MAP_CAMERA_MIRROR) {
        e[2] = 2 * waterLevel - e[2];
        t[2] = 2 * waterLevel - t[2];
    }
    GrTransIdentity(kCameraStack);
    GrTransLookAt(kCameraStack, e, t, up);
}

void MapRenderView(const float eye[3], const float target[3], const float up[3], HandleRecord* renderTarget) {
    MapObject* map = MapNeed();
    const MapNeighbours& n = Neighbours();
    map->updateFlags &= ~MAP_UPDATE_FIRST_RUN;
    float saved[3][3];
    Copy3(saved[0], map->eye);
    Copy3(saved[1], map->target);
    Copy3(saved[2], map->up);
    TArray<HandleRecord*>* list = &map->reflections;
    ASSERT(list->Count() == 0);

    float forward[3];
    // Updates and render passes here all get 0 seconds, so the picture adds no time to the
    // components, though frameCounter still rises by two.
    MapUpdate(eye, target, 0, up, forward);
    n.modelSuspendImpostors(1);
    n.modelStillPicture(1);
    MapRenderReflection(0, nullptr, 0);
    // The reflection pass may have announced its mirrored eye and view, so the real ones are
    // announced again before the main render.
    n.modelViewChanged(eye, forward);

    u32 clearFlag = 0;
    u32 clearColour = 0xFF000000u;
    // Saved after MapUpdate so that the new water bit is kept; only the overlays are masked out,
    // for this one render.
    const u32 flags = map->flags;
    map->flags &= ~MAP_FLAG_OVERLAYS;
    MapRender(list, nullptr, 0, &clearFlag, &clearColour);
    map->flags = flags;
    n.modelStillPicture(0);
    n.modelSuspendImpostors(0);

    PostProcRenderView(list->Count(), list->Ptr(), renderTarget, clearFlag, clearColour);

    list->SetCount(0);
    map->updateFlags &= ~MAP_UPDATE_FIRST_RUN;
    // With the old camera copied in first, the closing MapUpdate sees no camera change and does
    // not invalidate the overlays again. The bit cleared above still makes it a first run.
    Copy3(map->eye, saved[0]);
    Copy3(map->target, saved[1]);
    Copy3(map->up, saved[2]);
    MapUpdate(saved[0], saved[1], 0, saved[2], forward);
}

void MapSuspend() {
    MapObject* map = MapNeed();
    const MapComponentOps& ops = MapRows();
    // MapUpdate reads this and places the listener at the eye instead of near the target.
    map->suspended = 1;
    if (map->terrain && ops.terrain->setSuspended)
        ops.terrain->setSuspended(map->terrain, 1);
    if (map->props && ops.props->frame && ops.props->frame->setFading)
        ops.props->frame->setFading(map->props, false);
    if (map->zones && ops.zones->setUpdates)
        ops.zones->setUpdates(map->zones, 0);
    if (map->sounds && ops.sound->setEnabled)
        ops.sound->setEnabled(map->sounds, 0, 1);
}

void MapResume() {
    MapObject* map = MapGetCurrent();
    if (!map)
        return;
    const MapComponentOps& ops = MapRows();
    map->suspended = 0;
    if (map->terrain && ops.terrain->setSuspended)
        ops.terrain->setSuspended(map->terrain, 0);
    if (map->props && ops.props->frame && ops.props->frame->setFading)
        ops.props->frame->setFading(map->props, true);
    if (map->zones && ops.zones->setUpdates)
        ops.zones->setUpdates(map->zones, 1);
    if (map->sounds && ops.sound->setEnabled)
        ops.sound->setEnabled(map->sounds, 1, 1);
    if (map->terrain && ops.terrain->refresh)
        ops.terrain->refresh(map->terrain);
}

// Uses the same terrain switch as MapSuspend, with `on` inverted, but leaves map->suspended alone,
// so the listener placement does not change.
void MapSetTerrainAnimated(u32 on) {
    MapObject* map = MapGetCurrent();
    if (!map)
        return;
    const MapComponentOps& ops = MapRows();
    if (map->terrain && ops.terrain->setSuspended)
        ops.terrain->setSuspended(map->terrain, on ? 0 : 1);
}

void MapToggleVisDebugViews() {
    // A value other than 1 turns to 1. MapUpdate and MapRender both test for exactly 1.
    MapSetDetail(MAP_DETAIL_DEBUG, MapGetDetail(MAP_DETAIL_DEBUG) == 1 ? 0 : 1);
}

void MapWalkGridPixels(u32 width, u32 height, const u8* grid, u32* texWidth, u32* texHeight,
                       TArray<u16>* pixels) {
    ASSERT(width > 0 && height > 0 && grid);
    const u32 th = Pow2AtLeast(height);
    // A 5 x 3 grid gives 8 x 4 texels; a 3 x 10 grid gives 16 x 16, its width raised from 4.
    const u32 tw = std::max(Pow2AtLeast(width), th);
    *texWidth = tw;
    *texHeight = th;
    pixels->SetCount(tw * th);
    // Clamping repeats the edge cells outward, so a coordinate of -1 or `width` can be asked for.
    // That is why the coordinates are signed.
    auto blocked = [&](i64 x, i64 y) {
        x = std::clamp<i64>(x, 0, width - 1);
        y = std::clamp<i64>(y, 0, height - 1);
        return grid[y * width + x] ? 1.0f : 0.0f;
    };
    for (u32 y = 0; y < th; ++y) {
        for (u32 x = 0; x < tw; ++x) {
            float share;
            if (tw == width && th == height) {
                share = blocked(x, y);
            } else {
                // The texel's centre in cell coordinates, between the four
                // nearest cell centres.
                const float gx = (x + 0.5f) * float(width) / float(tw) - 0.5f;
                const float gy = (y + 0.5f) * float(height) / float(th) - 0.5f;
                // Needs floor, since a cast would round negatives towards zero. With 5 cells over
                // 8 texels, texel 0 has gx = 0.5 * 5 / 8 - 0.5 = -0.1875, so x0 is -1 and fx
                // 0.8125; both columns clamp to column 0.
                const i64 x0 = i64(std::floor(gx));
                const i64 y0 = i64(std::floor(gy));
                const float fx = gx - float(x0);
                const float fy = gy - float(y0);
                share = (1 - fx) * (1 - fy) * blocked(x0, y0) + fx * (1 - fy) * blocked(x0 + 1, y0) +
                        (1 - fx) * fy * blocked(x0, y0 + 1) + fx * fy * blocked(x0 + 1, y0 + 1);
            }
            // The weights add up to 1, so red runs from 0 to 15. A share of 0.5 gives 7.5, rounded
            // to 8, and the texel 0x4000.
            const u16 red = u16(std::lround(share * float(kWalkGridBlocked >> 11)));
            (*pixels)[y * tw + x] = u16(red << 11);
        }
    }
}

void MapToggleWalkGrid() {
    MapObject* map = MapNeed();
    const MapComponentOps& ops = MapRows();
    const MapTerrainOps& terrain = *ops.terrain;
    // The grid is built afresh at each switch-on. The early returns leave walkGridShown at 0, so
    // the next toggle tries again.
    if (!map->walkGridShown) {
        const MapPathQueryOps* path = map->path ? ops.path->queries : nullptr;
        u32 width = 0, height = 0;
        TArray<u8> grid;
        // The product is taken in 64 bits so that it cannot wrap and slip under the count;
        // MapWalkGridPixels needs one byte for each cell.
        if (!path || !path->buildWalkGrid(map->path, map->params.rect, &width, &height, &grid) || !width ||
            !height || u64(width) * height > grid.Count()) {
            LogPrintfA(1, "Map: no walk grid to show");
            return;
        }
        u32 tw = 0, th = 0;
        if (width > kWalkGridMaxSide || height > kWalkGridMaxSide) {
            LogPrintfA(1, "Map: the walk grid of %ux%u cells is too large to show", width, height);
            return;
        }
        TArray<u16> pixels;
        MapWalkGridPixels(width, height, grid.Ptr(), &tw, &th, &pixels);
        const ImgSize size = {tw, th};
        u32* palette = nullptr;
        ImgLevelTable* image = GrImageAlloc(IMG_FMT_RGB565, size, 1, &palette);
        MemCopy(image[0], pixels.Ptr(), pixels.Count() * sizeof(u16));
        HGrTexture texture = GrTextureCreate(image, IMG_FMT_RGB565, size, 1, 0);
        GrImageFree(image);
        if (map->terrain && terrain.setDebugTexture)
            terrain.setDebugTexture(map->terrain, texture);
        if (texture)
            HandleClose(texture);
        map->walkGridShown = 1;
    } else {
        // Only the flag changes here; the texture handed over earlier is not withdrawn.
        map->walkGridShown = 0;
    }
    if (map->terrain && terrain.showDebugTexture)
        terrain.showDebugTexture(map->terrain, map->walkGridShown);
}

void MapTogglePathDebug() {
    MapObject* map = MapNeed();
    const MapPathQueryOps* path = MapRows().path->queries;
    if (map->path && path && path->debugToggle)
        path->debugToggle(map->path);
}

void MapToggleOcclusionPlanes() {
    LogPrintfA(0, "Occlusion plane rendering is only enabled for Dev. build versions.");
}

// The map keeps no record of this state, unlike walkGridShown; the terrain is simply told to
// toggle.
void MapToggleTerrainDebug() {
    MapObject* map = MapNeed();
    const MapTerrainOps& terrain = *MapRows().terrain;
    if (map->terrain && terrain.toggleDebug)
        terrain.toggleDebug(map->terrain);
}

void MapCycleProps() {
    MapObject* map = MapNeed();
    const MapPropsFrameOps* props = MapRows().props->frame;
    if (map->props && props && props->cycleRenderMode)
        props->cycleRenderMode(map->props);
}

// Leaves MAP_DETAIL_DEBUG alone, unlike MapToggleVisDebugViews, and resets visibility after the
// switch.
void MapToggleVisDebug() {
    Neighbours().visToggleDebug();
    Neighbours().visReset();
}
