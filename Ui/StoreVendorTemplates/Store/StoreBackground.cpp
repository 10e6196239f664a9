/*
 * Draws the store's backdrop: it clears to a drifting colour, renders five models at weighted
 * opacity and lays an optional textured band over them. A state change goes through
 * StoreBackgroundTarget, which sets goals; StoreBackgroundTick moves the springs towards them, and
 * StoreBackgroundDraw reads just the current values. StoreBackgroundInit has to run first, because
 * Open, Close and the band rebuild test or close the handles it nulls. The band quad is rebuilt
 * separately, from the paint record, since its height depends on the frame.
 */
#include "Ui/StoreVendorTemplates/Store/StoreBackground.h"

#include <cmath>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrGraphics.h"
#include "Sound/SndMusic.h"
#include "Ui/Pregame/UiPregame.h"

namespace {

constexpr u32 kModelFiles[STORE_BG_MODELS] = {193159, 193156, 296983, 272066, 200569};
constexpr u32 kModelFlags = 130;
constexpr float kColourTime = 1.0f, kWeightTime = 0.25f;
constexpr float kFieldOfView = 1.3089969f, kFar = 1000.0f;
constexpr u32 kBandTexture = 200556, kBandTextureFlags = 48;
constexpr u32 kBandStageOp = 7, kBandStageArg = 402, kBandMaterialFlags = 0x3E0;
constexpr u32 kMusicState = 4;
constexpr u32 kClearColourAndDepth = 3;

// Indexed by store state, in the order model, blue, green, red: state 1 shows model 4 over blue
// 95, green 66, red 22.
constexpr StoreBackgroundRow kStateRows[] = {
    {0, 4, 16, 97},  {4, 95, 66, 22}, {0, 42, 41, 71}, {0, 4, 16, 97},  {0, 0, 51, 153}, {0, 37, 75, 43},
    {0, 0, 51, 153}, {2, 60, 25, 39}, {0, 77, 37, 26}, {1, 95, 66, 22}, {4, 37, 75, 43},
};

struct ThemeRange {
    u32 first, last;
    StoreBackgroundRow row;
    u32 music;
};
// Both ends of a range are included and the ranges do not overlap, so their order is free.
// STORE_BG_NO_THEME (100) lies in none of them.
constexpr ThemeRange kThemes[] = {
    {0, 6, {0, 4, 16, 97}, 0xA916DEDA},      {27, 27, {0, 4, 16, 97}, 0xA916DEDA},
    {31, 36, {0, 4, 16, 97}, 0xA916DEDA},    {43, 48, {0, 4, 16, 97}, 0xA916DEDA},
    {7, 13, {1, 95, 66, 22}, 0x41BDBC26},    {28, 28, {1, 95, 66, 22}, 0x41BDBC26},
    {14, 15, {3, 113, 63, 106}, 0x6838B489}, {29, 29, {3, 113, 63, 106}, 0x6838B489},
    {16, 17, {2, 60, 25, 39}, 0xF1145736},
};

void DrawBand(StoreBackground* bg, HGrDevice device) {
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(0);
    gr.transPush(1);
    gr.transIdentity(0);
    gr.transIdentity(1);
    const FrRect unit{0, 0, 1, 1};
    gr.transOrtho(0, &unit, 1);
    gr.modelsSetView(1, &bg->quad);
    gr.deviceRenderModels(device, 1, &bg->quad, 0);
    gr.transPop(1, 1);
    gr.transPop(0, 1);
}

}  // namespace

const StoreBackgroundRow* StoreBackgroundStateRow(i32 state) {
    return state >= 0 && u32(state) < std::size(kStateRows) ? &kStateRows[state] : nullptr;
}

bool StoreBackgroundThemeRow(u32 product, StoreBackgroundRow* row, u32* music) {
    for (const ThemeRange& t : kThemes) {
        if (product >= t.first && product <= t.last) {
            *row = t.row;
            *music = t.music;
            return true;
        }
    }
    return false;
}

void StoreBackgroundInit(StoreBackground* bg) {
    for (HModel& m : bg->models)
        m = nullptr;
    for (u32 i = 0; i < 3; ++i) {
        bg->colour[i] = bg->colourTarget[i] = i == 0 ? 1.0f : 0.0f;
        bg->colourVelocity[i] = 0;
    }
    // The weights start at 0, so the models fade in from nothing once a target is set.
    for (StoreSpring& w : bg->weights)
        w = StoreSpring{kWeightTime, 0, 0, 0};
    bg->themeProduct = STORE_BG_NO_THEME;
    bg->quad = nullptr;
    bg->parts.SetChunk(64);
}

void StoreBackgroundOpen(StoreBackground* bg) {
    const float origin[3] = {0, 0, 0};
    for (u32 i = 0; i < STORE_BG_MODELS; ++i) {
        // A slot that is already filled is kept, so a second call adds just the missing models.
        if (bg->models[i])
            continue;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kModelFiles[i], name);
        bg->models[i] = ModelCreate(name, origin, kModelFlags, nullptr);
    }
}

void StoreBackgroundClose(StoreBackground* bg) {
    for (HModel& m : bg->models) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    HandleCloseSafe(bg->quad);
    bg->quad = nullptr;
    bg->parts.Truncate(0);
}

void StoreBackgroundTarget(StoreBackground* bg, i32 state) {
    const StoreBackgroundRow* stateRow = StoreBackgroundStateRow(state);
    if (!stateRow)
        return;
    StoreBackgroundRow row = *stateRow;
    u32 music = 0;
    // State 8 keeps its own row whatever the product. Elsewhere a theme replaces the row's model
    // and colours and sets the music; without one the music stays as it was.
    if (state != 8 && StoreBackgroundThemeRow(bg->themeProduct, &row, &music))
        SndMusicSetState(i32(kMusicState), i32(music));
    bg->colourTarget[0] = row.blue;
    bg->colourTarget[1] = row.green;
    bg->colourTarget[2] = row.red;
    for (u32 i = 0; i < STORE_BG_MODELS; ++i)
        bg->weights[i].target = i == row.model ? 1.0f : 0.0f;
}

void StoreBackgroundTick(StoreBackground* bg, float dt) {
    StoreSpringStepN(kColourTime, bg->colour, bg->colourTarget, bg->colourVelocity, 3, dt);
    for (StoreSpring& w : bg->weights)
        StoreSpringStep(&w, dt);
}

bool StoreBackgroundBandTop(i32 state, float f4, float f6, float* top) {
    // States 7 and 8 have no band; 0 to 6 get one of full height; 9 and 10 leave 105 units free
    // above it, so a frame 420 tall gives 1 - 105 / 420 = 0.75.
    if (state < 0 || state > 10 || state == 7 || state == 8)
        return false;
    if (state < 9) {
        *top = 1.0f;
        return true;
    }
    // A frame no taller than the free band, or not laid out yet, gets none.
    const float height = f6 - f4;
    if (!(height > STORE_BG_BAND))
        return false;
    *top = 1.0f - STORE_BG_BAND / height;
    return true;
}

void StoreBackgroundRebuildBand(StoreBackground* bg, i32 state, const FrPaintRecord* paint) {
    if (!paint || !(paint->dirty & 1))
        return;
    // The old quad goes before the state is tested, so a state without a band ends with none
    // instead of a stale one.
    HandleCloseSafe(bg->quad);
    bg->quad = nullptr;
    float c = 0;
    if (!StoreBackgroundBandTop(state, paint->frame.bottom, paint->frame.top, &c))
        return;
    const FrGraphicsOps& gr = FrGr();
    // Four corners, the lower and upper left, then the lower and upper right, with c as the upper
    // edge; the indices join them into two triangles along the diagonal 0-3.
    const float v[4][5] = {{0, 0, 0, 0, 1}, {0, c, 0, 0, 0}, {1, 0, 0, 1, 1}, {1, c, 0, 1, 0}};
    const u16 indices[6] = {0, 3, 1, 0, 2, 3};
    HGrGeoset geoset = gr.geosetCreate(4, 0x101, &v[0][0], 6, indices, 0);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kBandTexture, name);
    HGrTexture texture = gr.textureOpenFile(name, kBandTextureFlags);
    const u32 op = kBandStageOp, arg = kBandStageArg;
    HGrMaterial material =
        texture ? gr.materialCreate(1, &texture, &op, &arg, nullptr, nullptr, kBandMaterialFlags, 0) : nullptr;
    HandleCloseSafe(texture);
    if (geoset && material) {
        bg->quad = gr.modelCreate(1, &geoset, &material);
        if (bg->quad) {
            gr.transIdentity(2);
            gr.modelSetTransform(bg->quad, 0);
        }
    }
    // The quad is what stays; the geoset and material handles are closed here whether or not it
    // was made.
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
}

void StoreBackgroundDraw(StoreBackground* bg, FrHandle frame, const FrCustomDrawRecord* draw) {
    if (!draw)
        return;
    const FrGraphicsOps& gr = FrGr();
    // The background's own projection and camera, put back for the pages.
    gr.transPush(0);
    gr.transPush(1);
    UiPregameScenePerspective(frame, kFieldOfView, kFar);
    gr.transIdentity(1);
    const float eye[3] = {-60, 0, 0}, at[3] = {0, 0, 0}, up[3] = {0, 0, -1};
    gr.transLookAt(1, eye, at, up);
    const HGrDevice device = gr.deviceDefault();
    const FrGrViewport viewport{draw->x0, draw->y0, draw->x1, draw->y1};
    gr.deviceSetViewport(device, &viewport);
    // Clamped before the cast because a spring can run past its target, and casting a negative
    // float to u32 is undefined. The bytes pack as ARGB: 22, 66, 95 for red, green, blue give
    // 0xFF16425F.
    auto byte = [](float x) { return x > 0 ? (x < 255 ? u32(x) : 255u) : 0u; };
    const u32 argb = 0xFF000000u + byte(bg->colour[2]) * 0x10000u + byte(bg->colour[1]) * 0x100u + byte(bg->colour[0]);
    gr.deviceClear(device, kClearColourAndDepth, argb);
    const auto* step = reinterpret_cast<const float*>(draw->argument);
    const ModelTime time{step ? *step : 0.0f, 0};
    for (u32 i = 0; i < STORE_BG_MODELS; ++i) {
        if (!bg->models[i])
            continue;
        // Emptied for each model, so the alpha below reaches this model's parts and no others.
        bg->parts.Truncate(0);
        ModelUpdate(bg->models[i], &bg->parts, &time);
        if (!bg->parts.Count())
            continue;
        const float w = bg->weights[i].value;
        // The spring may overshoot a little: never above the cap.
        const u32 alpha = w > 0 ? (w < 1 ? u32(w * float(STORE_BG_MAX_ALPHA)) : STORE_BG_MAX_ALPHA) : 0u;
        for (u32 p = 0; p < bg->parts.Count(); ++p)
            gr.modelSetAlpha(bg->parts.Ptr()[p], alpha);
        gr.modelsSetView(bg->parts.Count(), bg->parts.Ptr());
        gr.deviceRenderModels(device, bg->parts.Count(), bg->parts.Ptr(), 0);
    }
    bg->parts.Truncate(0);
    // The band over the whole draw rectangle on a flat view of its own.
    if (bg->quad)
        DrawBand(bg, device);
    gr.transPop(1, 1);
    gr.transPop(0, 1);
}
