/*
 * Draws progress bars in four skins, pulse, mission, thin and status, over one engine control.
 * Each window procedure first tries the answers the skins share, then its own messages. Those
 * messages change the data in the frame's instance slot and either mark layers for repaint or
 * recolour models in place; the draw message then rebuilds the layers marked dirty. Fades run on
 * ticks and mostly touch alpha or colour of models that are already built, which is why the data
 * keeps references to them. Three skins hold textures in static records filled at class
 * registration and emptied at unregistration; the thin one needs none.
 */
#include "Ui/Controls/UiCtlProgress.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiProgressModel.h"

namespace {

constexpr u32 kTextColour = 0xFFF0F0F0u;
constexpr u32 kTextAlign = 21;
constexpr u32 kTextDraw = 16;
constexpr u32 kBlend = 7;
constexpr u32 kClampUv = 0x180;

u32 Bit(u32 layer) {
    return 1u << layer;
}

// Needs a `frame` member in T. The constructor runs on the zeroed block, so the default values
// written in the data structs apply.
template <class T>
T* NewData(const FrMessage* msg, const char* file) {
    if (*msg->instance)
        AssertFatal("second skin controller", file, __LINE__);
    auto* d = new (MemAlloc(sizeof(T), MEM_FLAG_ZERO, file, __LINE__)) T();
    d->frame = msg->frame;
    *msg->instance = d;
    return d;
}

// Treats a missing controller as fatal, so skin messages may be sent only between attachment and
// detachment.
template <class T>
T* Data(const FrMessage* msg, const char* file) {
    if (!msg->instance || !*msg->instance)
        AssertFatal("skin without its controller", file, __LINE__);
    return static_cast<T*>(*msg->instance);
}

// The slot is cleared before the destructor runs, and the destructor closes the models held by the
// members. Freeing the block alone would leave those references open.
template <class T>
void FreeData(const FrMessage* msg, const char* file) {
    T* d = Data<T>(msg, file);
    *msg->instance = nullptr;
    d->~T();
    MemFree(d);
}

// A model the controller keeps a reference to; the layer keeps its own.
struct Kept {
    HGrModel model = nullptr;
    // Takes over the caller's reference to `m`, so pass a new one and do not close it. The old
    // model is closed first; handing in the model already held would close the reference about to
    // be kept. Null just empties the holder.
    void Set(FrHandle frame, HGrModel m, u32 layer) {
        HandleCloseSafe(model);
        model = m;
        if (m)
            FrFrameAddModels(frame, 1, &m, layer);
    }
    void Clear() {
        HandleCloseSafe(model);
        model = nullptr;
    }
    // Does nothing without a model, so callers can set alphas for layers that were never drawn.
    void Alpha(u32 a) const {
        if (model)
            FrGr().modelSetAlpha(model, a);
    }
    ~Kept() { Clear(); }
};

// Models the controller keeps references to, such as the lines of a text.
struct KeptList {
    TArray<HGrModel> models;
    void Clear() {
        for (HGrModel m : models)
            HandleClose(m);
        models.Truncate(0);
    }
    void Alpha(u32 a) const {
        for (HGrModel m : models)
            FrGr().modelSetAlpha(m, a);
    }
    ~KeptList() { Clear(); }
};

// Clamps before the conversion, since casting a float outside the range of the integer is
// undefined. 127.5 gives 128, -3 gives 0 and 300 gives 255.
u32 Byte(float x) {
    return u32(std::clamp(std::round(x), 0.0f, 255.0f));
}

// Art of one texture file laid over the whole texture, or of one image-list
// cell.
struct Art {
    HGrMaterial material = nullptr;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    float width = 0, height = 0, a = 0, b = 0;
    ProgressArtCell Cell() const { return {material, u0, v0, u1, v1, width, height, a, b}; }
};

// The slot must be empty. The texture coordinates are not touched, so they keep the whole texture.
void LoadArt(Art* art, u32 fileId, float w, float h, float a, float b) {
    if (art->material)
        AssertFatal("progress art loaded twice", "UiCtlProgress", __LINE__);
    // Clamped at the edges: the stretched tracks repeat the cell's first and
    // last columns, which wrapping would blend into each other.
    art->material = FrModelMaterial(UiArtFile(fileId).text, kBlend, kClampUv);
    art->width = w;
    art->height = h;
    art->a = a;
    art->b = b;
}

// A cell of `tints` holding the first image of `source` adjusted by a team
// colour's record.
void LoadTintedArt(Art* art, HFrameImageList source, HFrameImageList tints, u32 team, float a,
                   float b) {
    // Same rule as for plain art: one load for each release.
    if (art->material)
        AssertFatal("progress art loaded twice", "UiCtlProgress", __LINE__);
    ColorAdjust adj{};
    ConstTeamColorAdjust(team, &adj);
    FrSize size{};
    FrPoint origin{};
    // A texture made from image 0 of the source, adjusted here and then stored in a cell of
    // `tints`. The size and origin it returns are not used; the later call overwrites them.
    HGrTexture copy = FrImageListGetImageRect(source, 0, &size, &origin);
    // The brightness travels as the raw bits of its float in an integer parameter; a normal
    // conversion would cut off its fraction.
    FrGr().textureAddLevel(copy, std::bit_cast<u32>(adj.brightness), adj.contrast, adj.hue,
                           adj.saturation, adj.lightness);
    const u32 cell = FrImageListAllocIndex(tints);
    FrImageListSetImage(tints, cell, copy, FrGrPoint{0, 0}, 0, 0);
    HandleClose(copy);
    // Size and origin now describe the new cell in texture coordinates: origin 0.25 with width
    // 0.25 gives u from 0.25 to 0.5. The art's width and height come from the list's cell size
    // instead.
    art->material = FrImageListGetImage(tints, cell, &size, &origin);
    art->u0 = origin.x;
    art->v0 = origin.y;
    art->u1 = origin.x + size.width;
    art->v1 = origin.y + size.height;
    const FrSize cellSize = FrImageListGetCellSize(tints);
    art->width = cellSize.width;
    art->height = cellSize.height;
    art->a = a;
    art->b = b;
}

// Null after the close lets the art be loaded again when the class is registered anew.
void FreeArt(Art* art) {
    if (!art->material)
        AssertFatal("progress art missing", "UiCtlProgress", __LINE__);
    HandleClose(art->material);
    art->material = nullptr;
}

// Null art or art without a material still gives a bar, the plain one. The "no art" states of the
// pulse and status skins rely on it.
HGrModel Bar(const Art* art, const FrRect& r, u32 pos, u32 max) {
    return art && art->material ? ProgressArtBarModel(r, art->Cell(), pos, max)
                                : ProgressPlainBarModel(r, pos, max);
}

HGrModel NineGrid(const FrRect& r, u32 fileId, u32 w, u32 h, float inset) {
    return FrModelNineGrid(r, FrInsets{inset, inset, inset, inset}, UiArtFile(fileId).text, w, h,
                           kBlend, 0);
}

// The order is left, bottom, right, top, as in the rectangle. Growing 0, 0, 100, 10 by 3, 3, 4, 2
// gives -3, -3, 104, 12.
FrRect Grow(const FrRect& r, float l, float b, float rt, float t) {
    return {r.left - l, r.bottom - b, r.right + rt, r.top + t};
}

u32 Length(const char16_t* s) {
    u32 n = 0;
    while (s[n])
        ++n;
    return n;
}

// Returns the text's width; `keep`, when given, receives its models.
float DrawText(FrHandle frame, const char16_t* text, FrRect r, u32 layer,
               KeptList* keep = nullptr) {
    r.bottom += 1;
    r.top += 1;
    const u32 n = Length(text);
    FrSize size{};
    FrFrameMeasureText(&size, frame, text, n, &r, kTextAlign, -1, kTextDraw, nullptr);
    FrFrameAddText(frame, text, n, &r, kTextAlign, -1, kTextDraw, kTextColour, nullptr,
                   keep ? &keep->models : nullptr, layer);
    return size.width;
}

void Measure(FrParam wparam, float height) {
    auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
    *m->wanted = FrSize{m->offeredWidth, height};
}

// An empty mask does nothing, which lets callers pass a computed mask without looking at it.
void Repaint(FrHandle frame, u32 mask) {
    if (mask)
        FrFrameInvalidateLayers(frame, mask);
}

// What the base reports changed (73), as the layers that show it.
u32 ChangedLayers(FrParam changed, u32 fillLayers, u32 textLayers) {
    return (changed & 3 ? fillLayers : 0) | (changed & 4 ? textLayers : 0);
}

// A new arrow count (76) repaints only the layer that draws the arrows.
void SetArrows(FrHandle frame, i32* arrows, FrParam count, u32 layer) {
    if (i32(count) == *arrows)
        return;
    *arrows = i32(count);
    Repaint(frame, layer);
}

// ---------------------------------------------------------------- pulse

constexpr float kKindFade = 0.3f, kPulseRise = 0.2f, kPulseEnd = 1.2f;
// 4 is one past the last pulse art, so it serves as the index for "none"; modes 0 and 1 are the
// two pulses and 2 is rest.
constexpr u32 kNoArt = 4, kPulseIdle = 2;

struct PulseShared {
    bool live = false;
    Art kinds[4];
} s_pulse;

// `kind` is what was last asked for and `art` what is drawn for it. `alpha` is the frame's alpha,
// stored when the alpha message comes, and every model's alpha is multiplied by it.
struct PulseData {
    FrHandle frame;
    Kept fill, previous, border, pulse;
    KeptList text;
    float alpha = 1;
    float fadeLeft = 0;
    u32 prevArt = kNoArt, art = kNoArt;
    float pulseTime = 0, strength = 0;
    u32 mode = kPulseIdle;
    u32 kind = 4;
};

// Must follow each rebuild and each change of the times or the alpha, since a new model does not
// carry these values. With alpha 0.5 and strength 0.5 the pulse gets 63.75, rounded to 64.
void PulseAlphas(PulseData* d) {
    d->previous.Alpha(Byte((1 - ProgressSmoothStep(d->fadeLeft, kKindFade)) * d->alpha * 255));
    d->pulse.Alpha(Byte(d->strength * d->alpha * 255));
    const u32 a = Byte(d->alpha * 255);
    d->fill.Alpha(a);
    d->border.Alpha(a);
    d->text.Alpha(a);
}

const Art* PulseArt(u32 art) {
    return art < 4 ? &s_pulse.kinds[art] : nullptr;
}

void PulseDraw(PulseData* d, const CtlProgressBarRecord* b) {
    const FrHandle f = d->frame;
    const FrRect r = b->bar;
    const FrRect grown = Grow(r, 3, 3, 4, 2);
    if (b->dirty & Bit(4))
        d->fill.Set(f, Bar(PulseArt(d->art), r, b->pos, b->max), 4);
    if (b->dirty & Bit(5)) {
        // During a change of kind the old art lies on layer 5 over the new art on layer 4 and
        // fades out. Both use the current position, so the edges of the two bars match.
        if (d->fadeLeft > 0)
            d->previous.Set(f, Bar(PulseArt(d->prevArt), r, b->pos, b->max), 5);
        else
            d->previous.Clear();
    }
    if (b->dirty & Bit(6)) {
        // Old lines are dropped even if no text follows. Text appears on horizontal bars at least
        // 0.85 font heights tall: a font height of 16 needs 13.6.
        d->text.Clear();
        if (b->text && !ProgressIsVertical(r) && r.top - r.bottom >= 0.85f * FrFrameGetFontHeight(f))
            DrawText(f, b->text, r, 6, &d->text);
    }
    if (b->dirty & Bit(8))
        d->border.Set(f, NineGrid(grown, 205424, 32, 32, 16), 8);
    if (b->dirty & Bit(9)) {
        // The mode picks the border art; at rest the layer is left empty.
        if (d->mode != kPulseIdle)
            d->pulse.Set(f, NineGrid(grown, d->mode == 0 ? 205423 : 205425, 32, 32, 16), 9);
        else
            d->pulse.Clear();
    }
    PulseAlphas(d);
}

void PulseTick(PulseData* d, float step) {
    u32 dirty = 0;
    if (d->fadeLeft > 0) {
        d->fadeLeft = std::max(0.0f, d->fadeLeft - step);
        // The comparison with 0 is exact because the line above clamps to it. Both layers are
        // redrawn once, which removes the old art.
        if (d->fadeLeft == 0)
            dirty |= Bit(4) | Bit(5);
    }
    if (d->mode != kPulseIdle) {
        d->pulseTime += step;
        // The first argument falls from 0.2 to 0 in the first stretch and rises from 0 to 1.0 in
        // the second, so the curve is run one way and then the other.
        if (d->pulseTime < kPulseRise) {
            d->strength = ProgressSmoothStep(kPulseRise - d->pulseTime, kPulseRise);
        } else if (d->pulseTime < kPulseEnd) {
            d->strength = ProgressSmoothStep(d->pulseTime - kPulseRise, kPulseEnd - kPulseRise);
        } else {
            d->strength = 0;
            // Back to rest before the repaint, so the redraw of layer 9 finds the idle mode and
            // clears the model.
            d->mode = kPulseIdle;
            dirty |= Bit(9);
        }
    }
    PulseAlphas(d);
    if (dirty)
        Repaint(d->frame, dirty);
}

// ---------------------------------------------------------------- mission

constexpr float kColourFade = 0.5f;

struct MissionShared {
    bool live = false;
    Art fill, second;
} s_mission;

// `left` counts down from 0.5 seconds to 0. Initially both colours are opaque white and no time is
// left.
struct ColourFade {
    float left = 0;
    u32 from = 0xFFFFFFFFu, to = 0xFFFFFFFFu;
    u32 Now() const { return ProgressColorFade(from, to, left, kColourFade); }
};

// Has no `alpha` member, so the shared alpha answer does not apply; the tint reads the frame's
// alpha each time instead.
struct MissionData {
    FrHandle frame;
    i32 arrows = 0;
    ColourFade border, fillColour;
    Kept fill, second, frameModel;
};

void Tint(const Kept& k, u32 argb) {
    if (!k.model)
        return;
    // Lowest byte first: 0x80FF4020 becomes 20, 40, FF, 80 in hexadecimal, which is blue, green,
    // red, alpha.
    const u8 bgra[4] = {u8(argb), u8(argb >> 8), u8(argb >> 16), u8(argb >> 24)};
    FrGr().modelSetColor(k.model, bgra);
}

// The alpha the frame's content is shown with: its own times its parents'
// up to the nearest window.
float ShownAlpha(FrHandle frame) {
    float a = 1;
    // The window's own alpha still counts before the loop stops: 0.5 in a window of 0.8 shows at
    // 0.4.
    for (FrHandle f = frame; f; f = FrFrameGetParent(f)) {
        a *= FrFrameGetAlpha(f);
        if (FrFrameTestStyle(f, FR_STYLE_WINDOW))
            break;
    }
    return std::clamp(a, 0.0f, 1.0f);
}

// To the engine a model's colour and alpha are one word: the tint carries
// the frame's alpha, or each step of a colour fade would undo the frame's.
void MissionTint(const MissionData* d) {
    const float a = ShownAlpha(d->frame);
    // The model of the second value is not in the list and stays untinted.
    const std::pair<const Kept*, u32> tints[2] = {{&d->fill, d->fillColour.Now()},
                                                  {&d->frameModel, d->border.Now()}};
    // Only the top byte is scaled: alpha 0x80 in a frame shown at 0.5 becomes 0x40, with the three
    // colour bytes unchanged.
    for (const auto& [k, c] : tints)
        Tint(*k, (c & 0xFFFFFFu) | Byte(float(c >> 24) * a) << 24);
}

void MissionDraw(MissionData* d, const CtlProgressBarRecord* b) {
    const FrHandle f = d->frame;
    const FrRect r = b->bar;
    if (b->dirty & Bit(4))
        d->fill.Set(f, Bar(&s_mission.fill, r, b->pos, b->max), 4);
    if (b->dirty & Bit(5))
        d->second.Set(f, Bar(&s_mission.second, r, b->pos, b->max), 5);
    if ((b->dirty & Bit(6)) && d->arrows)
        ProgressArrowsAdd(f, 6, r, d->arrows, r.top - r.bottom, 0);
    if (b->dirty & Bit(8))
        d->frameModel.Set(f, NineGrid(Grow(r, 3, 3, 3, 3), 198583, 32, 32, 10), 8);
    // Runs after the rebuilds, because new models have no tint yet.
    MissionTint(d);
}

void StartFade(ColourFade* c, u32 colour) {
    // Has to come first, since the current colour is computed from the fields the next two lines
    // overwrite. A fade started halfway through another goes on from the colour on screen.
    c->from = c->Now();
    c->to = colour;
    c->left = kColourFade;
}

// ---------------------------------------------------------------- thin

constexpr float kSmoothTime = 0.5f;

// The spring's level is how far the fill is shifted towards white, from 0 for its own colour to 1
// for white.
struct ThinData {
    FrHandle frame;
    ProgressSpring spring{0, 0, 0};
    float alpha = 1;
    u32 fillColour = 0xFFFFFFFFu;
    Kept background, fill;
    FrRect fillRect{};
};

void ThinColours(ThinData* d) {
    // The frame's alpha counts twice here: 0.5 gives 0.25 of 255, rounded to 64.
    const u32 a = Byte(d->alpha * d->alpha * 255);
    // The colour bytes are 0, so the background is black at that alpha.
    Tint(d->background, a << 24);
    u32 c = a << 24;
    // Moves each of the three colour bytes towards 255 by the spring's level: 100 at level 0.5
    // becomes 177.5, rounded to 178.
    for (u32 shift = 0; shift < 24; shift += 8) {
        const float ch = float((d->fillColour >> shift) & 0xFF);
        c |= Byte(ch + (255 - ch) * d->spring.level) << shift;
    }
    Tint(d->fill, c);
}

// A white material that takes the model's colour and alpha (the texture
// multiplied by the factor's colour and alpha): an opaque colour material
// ignores both, and the thin skin's look is its tints.
HGrMaterial TintableWhite() {
    constexpr u32 kByFactor = 0x2 | 0x8 | 0x10;
    const HGrTexture texture = FrGr().buildColorTexture(0xFFFFFFFFu, 0);
    const u32 blend = kBlend, stage = kByFactor;
    HGrMaterial m = FrGr().materialCreate(1, &texture, &blend, &stage, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    return m;
}

void ThinDraw(ThinData* d, const CtlProgressBarRecord* b) {
    const FrHandle f = d->frame;
    const float px = FrGetPixelSize();
    // Whole pixels keep the one-pixel edge even. With a pixel size of 0.5 a width of 10.3 is 20.6
    // pixels, rounded to 21, so 10.5.
    const float w = std::round((b->bar.right - b->bar.left) / px) * px;
    const float h = std::round((b->bar.top - b->bar.bottom) / px) * px;
    const FrRect outer{b->bar.left, b->bar.bottom, b->bar.left + w, b->bar.bottom + h};
    // One pixel in on each side; the background shows there as the bar's edge.
    const FrRect inner{outer.left + px, outer.bottom + px, outer.right - px, outer.top - px};
    const float fw = ProgressThinFillWidth(ProgressFraction(b->pos, b->max),
                                           inner.right - inner.left, px);
    d->fillRect = {inner.left, inner.bottom, inner.left + fw, inner.top};
    // One material serves both quads. This function's reference is closed after they are built.
    HGrMaterial white = TintableWhite();
    if (b->dirty & Bit(0))
        d->background.Set(f, FrModelQuad(outer, {0, 0}, {1, 1}, white), 0);
    if (b->dirty & Bit(1))
        d->fill.Set(f, FrModelQuad(d->fillRect, {0, 0}, {1, 1}, white), 1);
    HandleClose(white);
    ThinColours(d);
}

// ---------------------------------------------------------------- status

constexpr u32 kStatusNone = 18, kKindNone = 9, kColourNone = 8;
constexpr float kArtFade = 0.2f;
constexpr u32 kFaintAlpha = 60;

// Arts 0 to 9 come from files of their own and 10 to 17 are tinted cells of the image list, which
// therefore lives as long as they do.
struct StatusShared {
    bool live = false;
    Art arts[18];
    HFrameImageList tints = nullptr;  // cells of the colour arts 10-17
} s_status;

// The team colour whose record tints each colour art; colour 0 has no team
// of its own and takes the grey of team 7.
constexpr u32 kColourTeams[8] = {7, 1, 2, 3, 4, 5, 6, 7};

// The second value is 64 bits wide so that -1 can mean "none" beside the unsigned positions.
// `textWidth` is the widest text drawn so far, not the current one.
struct StatusData {
    FrHandle frame;
    float fadeLeft = 0;
    u32 prevArt = kStatusNone, art = kStatusNone;
    i64 second = -1;
    i32 arrows = 0;
    u32 kind = kKindNone, colour = kColourNone;
    float textWidth = 0;
    u32 overlays = 0;
    Kept fill, layer5, border, overlay;
    bool layer5Fades = false;  // layer 5 holds the previous art, not the second value
};

const Art* StatusArt(u32 art) {
    return art < 18 ? &s_status.arts[art] : nullptr;
}

// Without style 0x8000 the models keep the alpha the frame gave them, except
// the fading art.
void StatusAlphas(StatusData* d, u32 style) {
    // The faint style comes first and gives all four models the fixed alpha of 60, so a fade never
    // shows in it.
    if (style & UI_PROGRESS_FAINT) {
        for (const Kept* k : {&d->fill, &d->border, &d->overlay, &d->layer5})
            k->Alpha(kFaintAlpha);
    } else if (d->fadeLeft > 0 && d->layer5Fades) {
        // Setting a model's alpha replaces what the frame gave it, so the frame's share is
        // multiplied in here.
        const float shown = ShownAlpha(d->frame);
        d->layer5.Alpha(Byte((1 - ProgressSmoothStep(d->fadeLeft, kArtFade)) * shown * 255));
    }
}

void StatusDraw(StatusData* d, u32 style, const CtlProgressBarRecord* b) {
    const FrHandle f = d->frame;
    const FrRect r = b->bar;
    if (b->dirty & Bit(4))
        d->fill.Set(f, Bar(StatusArt(d->art), r, b->pos, b->max), 4);
    if (b->dirty & Bit(5)) {
        d->layer5Fades = false;
        // Layer 5 has two uses, and a second value below the maximum wins over a fade. A value at
        // or above the maximum is not drawn, which leaves the layer to the fading art.
        if (d->second >= 0 && d->second < i64(b->max)) {
            d->layer5.Set(f, Bar(StatusArt(7), r, u32(d->second), b->max), 5);
        } else if (d->fadeLeft > 0) {
            d->layer5.Set(f, Bar(StatusArt(d->prevArt), r, b->pos, b->max), 5);
            d->layer5Fades = true;
        } else {
            d->layer5.Clear();
        }
    }
    // The wide border reaches 7 out at the sides and the normal one 2; both reach 2 above and
    // below.
    const bool wide = style & UI_PROGRESS_WIDE_BORDER;
    if (b->dirty & Bit(6)) {
        if (wide)
            d->border.Set(f, NineGrid(Grow(r, 7, 2, 7, 2), 205437, 32, 32, 32.0f / 3), 6);
        else
            d->border.Set(f, NineGrid(Grow(r, 2, 2, 2, 2), 205438, 16, 16, 16.0f / 3), 6);
    }
    if (b->dirty & Bit(8)) {
        const u32 alpha = style & UI_PROGRESS_FAINT ? kFaintAlpha : 255;
        float gap = 0;
        if (b->text) {
            const bool always = style & UI_PROGRESS_TEXT_ALWAYS;
            if (always || (!ProgressIsVertical(r) && r.top - r.bottom >= 0.85f * FrFrameGetFontHeight(f))) {
                FrRect t = r;
                // The same amount on both sides keeps the middle in place while the text gets room
                // beyond a short bar.
                if (always) {
                    t.left -= 5000;
                    t.right += 5000;
                }
                // Collects the lines only when their alpha has to be changed. It goes out of scope
                // right after that and drops its references, while the layer keeps the models.
                KeptList faint;
                // The width never shrinks during the life of the frame, so the gap given to the
                // arrows does not jump back and forth with the digits.
                d->textWidth = std::max(d->textWidth,
                                        DrawText(f, b->text, t, 8, alpha < 255 ? &faint : nullptr));
                faint.Alpha(alpha);
                gap = d->textWidth;
            }
        }
        // Arrows share layer 8 with the text and come after it because they need its width;
        // without text drawn the gap is 0.
        if (d->arrows) {
            std::vector<HGrModel> arrows;
            ProgressArrowsAdd(f, 8, r, d->arrows, r.top - r.bottom, gap, &arrows);
            if (alpha < 255)
                for (HGrModel m : arrows)
                    FrGr().modelSetAlpha(m, alpha);
        }
    }
    if (b->dirty & Bit(9)) {
        // Indexed by the two overlay bits: 1 and 2 have an art each, and 3 is the art for both
        // together. Entry 0 is not reached, as the test below clears the layer instead.
        static const u32 kOverlay[4] = {0, 205439, 205440, 205441};
        if (d->overlays & 3)
            d->overlay.Set(f, NineGrid(Grow(r, 2, 2, 2, 2), kOverlay[d->overlays & 3], 32, 32, 32.0f / 3), 9);
        else
            d->overlay.Clear();
    }
    StatusAlphas(d, style);
}

void StatusSetArt(const FrMessage* msg, StatusData* d) {
    const u32 art = UiProgressStatusArt(d->kind, d->colour);
    if (art == d->art)
        return;
    // A fade needs art on both sides of the change, and the faint style has none. Otherwise the
    // new art simply replaces the old.
    if (art != kStatusNone && d->art != kStatusNone && !(msg->style & UI_PROGRESS_FAINT)) {
        // Taken before the current art is overwritten below, as the draw needs the old index while
        // the fade lasts.
        d->prevArt = d->art;
        d->fadeLeft = kArtFade;
        FrFrameSubscribe(msg->frame, FR_MSG_TICK);
    }
    d->art = art;
    Repaint(msg->frame, Bit(4) | Bit(5));
}

// ---------------------------------------------------------------- shared

u32 PassOn(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->frame && !FrFrameIsValid(msg->frame))
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// What tells the skins apart in the messages they all answer: the margins,
// the bar's height, and what a change of the frame's alpha recolours (null:
// the skin keeps no alpha of its own).
template <class T>
struct SkinShape {
    FrRect (*margins)(u32 style);
    float (*height)(FrHandle frame);
    void (*recolour)(T* d);
};

// A font height of 16 gives a bar of 18.
float LineHeight(FrHandle frame) {
    return FrFrameGetFontHeight(frame) + 2;
}

// The messages every skin answers alike: the bar is its base, its data comes
// at attachment (the skin may add to that) and goes at detachment (which the
// base sees too). True when `msg` was answered.
template <class T>
bool AnswerCommon(const FrMessage* msg, FrParam wparam, FrParam lparam, const SkinShape<T>& shape, u32* result) {
    *result = 0;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlProgressProc;
        return true;
    case FR_MSG_DETACH:
        // The data goes first, so the base handles the detachment with the skin's slot already
        // empty.
        FreeData<T>(msg, "UiCtlProgress");
        *result = PassOn(msg, wparam, lparam);
        return true;
    case FR_MSG_ATTACH:
        // Creates the data but answers false, so that the skin's switch can add its own step and
        // the base still gets the attachment.
        NewData<T>(msg, "UiCtlProgress");
        if (shape.recolour)
            FrFrameSetOwnAlpha(msg->frame, 1);
        return false;
    case FR_MSG_ALPHA:
        // Decided at compile time, as the branch would not compile for the data types without an
        // alpha member. Those skins leave the message to the base.
        if constexpr (requires(T& t) { t.alpha; }) {
            if (!shape.recolour)
                return false;
            T* d = Data<T>(msg, "UiCtlProgress");
            d->alpha = *reinterpret_cast<const float*>(wparam);
            shape.recolour(d);
            return true;
        }
        return false;
    case FR_MSG_MARGINS:
        // A null rectangle is accepted and ignored.
        if (auto* m = reinterpret_cast<FrRect*>(lparam))
            *m = shape.margins(msg->style);
        return true;
    case FR_MSG_MEASURE:
        Measure(wparam, shape.height(msg->frame));
        return true;
    default:
        return false;
    }
}

// A skin's class art is claimed once for all its frames; its own files load
// between the claim and the arrows every skin with art shares.
template <class Load>
void ClaimClassArt(bool* live, Load load) {
    UiArtClaim(live, "UiCtlProgress", __LINE__);
    load();
    ProgressArrowArtAcquire();
}

// Undoes one claim: the flag first, then the skin's own files, then the shared arrows. The lambda
// must free exactly what the claim's lambda loaded.
template <class Free>
void ReleaseClassArt(bool* live, Free free) {
    UiArtRelease(live, "UiCtlProgress", __LINE__);
    free();
    ProgressArrowArtRelease();
}

const CtlProgressBarRecord* BarRecord(FrParam wparam) {
    auto* b = reinterpret_cast<const CtlProgressBarRecord*>(wparam);
    ASSERT(b != nullptr);
    // Written as a negated test so that a coordinate that is not a number fails too. A rectangle
    // of zero width or height passes.
    if (!(b->bar.right >= b->bar.left && b->bar.top >= b->bar.bottom))
        AssertFatal("bad progress rectangle", "UiCtlProgress", __LINE__);
    return b;
}

}  // namespace

// Without a colour, kinds 0 to 6 are their own index, while 7 and 8 move up to 8 and 9, because
// art 7 belongs to the second value. With a colour only kind 5 has art: colour 3 gives 13. The
// remaining pairs give 18, "none", which draws the plain bar.
u32 UiProgressStatusArt(u32 kind, u32 colour) {
    if (kind > 9)
        AssertFatal("progress kind", "UiCtlProgress", __LINE__);
    if (colour > 8)
        AssertFatal("progress colour", "UiCtlProgress", __LINE__);
    if (colour == kColourNone) {
        if (kind <= 6)
            return kind;
        return kind == 7 ? 8 : kind == 8 ? 9 : kStatusNone;
    }
    return kind == 5 ? 10 + colour : kStatusNone;
}

// Three messages drive it: two start a pulse and one changes the kind. Ticks are subscribed to
// when one of them starts something that moves.
u32 UiCtlProgressPulseProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    static const SkinShape<PulseData> kShape = {[](u32) { return FrRect{4, 2, 4, 2}; }, LineHeight, PulseAlphas};
    if (u32 result = 0; AnswerCommon(msg, wparam, lparam, kShape, &result))
        return result;
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        ClaimClassArt(&s_pulse.live, [] {
            for (u32 i = 0; i < 4; ++i)
                LoadArt(&s_pulse.kinds[i], 205419 + i, 256, 16, 180, 186);
        });
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        ReleaseClassArt(&s_pulse.live, [] {
            for (Art& a : s_pulse.kinds)
                FreeArt(&a);
        });
        return 0;
    case FR_MSG_TICK:
        PulseTick(Data<PulseData>(msg, "UiCtlProgress"),
                  reinterpret_cast<const FrTickRecord*>(wparam)->step);
        break;
    case CTL_PROGRESS_MSG_DRAW_BAR:
        PulseDraw(Data<PulseData>(msg, "UiCtlProgress"), BarRecord(wparam));
        return 0;
    case CTL_PROGRESS_MSG_REPAINT:
        Repaint(msg->frame, ChangedLayers(wparam, Bit(4) | Bit(5), Bit(6)));
        return 0;
    // Starts from time 0 even in the middle of a pulse. The mode chooses which border art layer 9
    // gets.
    case UI_PROGRESS_MSG_74:
    case UI_PROGRESS_MSG_75: {
        PulseData* d = Data<PulseData>(msg, "UiCtlProgress");
        d->mode = msg->id == UI_PROGRESS_MSG_74 ? 0 : 1;
        d->pulseTime = 0;
        d->strength = 0;
        FrFrameSubscribe(msg->frame, FR_MSG_TICK);
        Repaint(msg->frame, Bit(9));
        return 0;
    }
    case UI_PROGRESS_MSG_76: {
        if (wparam > 4)
            AssertFatal("pulse kind", "UiCtlProgress", __LINE__);
        PulseData* d = Data<PulseData>(msg, "UiCtlProgress");
        const u32 kind = u32(wparam);
        // The same kind again must not restart a running fade.
        if (kind == d->kind)
            return 0;
        d->kind = kind;
        const u32 art = kind < 4 ? kind : kNoArt;
        // Fades only from one art to another. To or from "no art" the change is immediate, and any
        // fade still running is cut off.
        if (art != d->art && art != kNoArt && d->art != kNoArt) {
            d->prevArt = d->art;
            d->fadeLeft = kKindFade;
            FrFrameSubscribe(msg->frame, FR_MSG_TICK);
        } else {
            d->fadeLeft = 0;
        }
        d->art = art;
        Repaint(msg->frame, Bit(4) | Bit(5));
        return 0;
    }
    default:
        break;
    }
    return PassOn(msg, wparam, lparam);
}

u32 UiCtlProgressMissionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    static const SkinShape<MissionData> kShape = {[](u32) { return FrRect{2, 2, 2, 2}; }, LineHeight, nullptr};
    if (u32 result = 0; AnswerCommon(msg, wparam, lparam, kShape, &result))
        return result;
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        ClaimClassArt(&s_mission.live, [] {
            LoadArt(&s_mission.fill, 198581, 16, 16, 6, 5);
            LoadArt(&s_mission.second, 198582, 16, 16, 6, 5);
        });
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        ReleaseClassArt(&s_mission.live, [] {
            FreeArt(&s_mission.fill);
            FreeArt(&s_mission.second);
        });
        return 0;
    // Ticks run for the whole life of the frame, so the messages that start a fade have no need to
    // subscribe.
    case FR_MSG_ATTACH:
        FrFrameSubscribe(msg->frame, FR_MSG_TICK);
        break;
    case FR_MSG_TICK: {
        MissionData* d = Data<MissionData>(msg, "UiCtlProgress");
        const float step = reinterpret_cast<const FrTickRecord*>(wparam)->step;
        // The two fades count down separately, and the tint is renewed each tick even at rest,
        // which also picks up a changed alpha of the frame or its parents.
        for (ColourFade* c : {&d->border, &d->fillColour})
            c->left = std::max(0.0f, c->left - step);
        MissionTint(d);
        break;
    }
    case CTL_PROGRESS_MSG_DRAW_BAR:
        MissionDraw(Data<MissionData>(msg, "UiCtlProgress"), BarRecord(wparam));
        return 0;
    case CTL_PROGRESS_MSG_REPAINT:
        // This skin draws no text, so a change of the text repaints nothing.
        Repaint(msg->frame, ChangedLayers(wparam, Bit(4) | Bit(5), 0));
        return 0;
    // The colour is ARGB in wparam. No repaint is asked for, since the next tick tints the models
    // in place.
    case UI_PROGRESS_MSG_74:
        StartFade(&Data<MissionData>(msg, "UiCtlProgress")->border, u32(wparam));
        return 0;
    case UI_PROGRESS_MSG_75:
        StartFade(&Data<MissionData>(msg, "UiCtlProgress")->fillColour, u32(wparam));
        return 0;
    case UI_PROGRESS_MSG_76:
        SetArrows(msg->frame, &Data<MissionData>(msg, "UiCtlProgress")->arrows, wparam, Bit(6));
        return 0;
    default:
        break;
    }
    return PassOn(msg, wparam, lparam);
}

// Three pixels high: the edge takes one above and one below, which leaves one row for the fill.
u32 UiCtlProgressThinProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    static const SkinShape<ThinData> kShape = {[](u32) { return FrRect{0, 0, 0, 0}; },
                                               [](FrHandle) { return 3 * FrGetPixelSize(); }, ThinColours};
    if (u32 result = 0; AnswerCommon(msg, wparam, lparam, kShape, &result))
        return result;
    switch (msg->id) {
    // Both quads are rounded to pixels from the bar's rectangle, so a new size means new geometry
    // for both.
    case FR_MSG_RESIZED:
        Repaint(msg->frame, Bit(0) | Bit(1));
        break;
    case FR_MSG_TICK: {
        ThinData* d = Data<ThinData>(msg, "UiCtlProgress");
        ProgressSpringStep(&d->spring, kSmoothTime,
                           reinterpret_cast<const FrTickRecord*>(wparam)->step);
        ThinColours(d);
        break;
    }
    case CTL_PROGRESS_MSG_DRAW_BAR:
        ThinDraw(Data<ThinData>(msg, "UiCtlProgress"), BarRecord(wparam));
        return 0;
    case CTL_PROGRESS_MSG_REPAINT:
        // Repaints both layers whatever was reported as changed.
        Repaint(msg->frame, Bit(0) | Bit(1));
        return 0;
    case UI_PROGRESS_MSG_74: {
        ThinData* d = Data<ThinData>(msg, "UiCtlProgress");
        // Full level makes the fill white at once; the ticks then move the spring on and tint it
        // again. Colours are set on the existing models, so no layer is marked.
        d->spring.level = 1;
        FrFrameSubscribe(msg->frame, FR_MSG_TICK);
        ThinColours(d);
        return 0;
    }
    case UI_PROGRESS_MSG_75: {
        ThinData* d = Data<ThinData>(msg, "UiCtlProgress");
        d->fillColour = u32(wparam);
        ThinColours(d);
        return 0;
    }
    default:
        break;
    }
    return PassOn(msg, wparam, lparam);
}

// Two inputs, kind and colour, are combined into one art index, and a change of that index is what
// starts a fade. Second value, arrows and overlays each mark just the layer that shows them.
u32 UiCtlProgressProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    static const SkinShape<StatusData> kShape = {
        [](u32 style) { return style & UI_PROGRESS_WIDE_BORDER ? FrRect{0, 0, 0, 0} : FrRect{2, 2, 2, 2}; },
        LineHeight, nullptr};
    if (u32 result = 0; AnswerCommon(msg, wparam, lparam, kShape, &result))
        return result;
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        ClaimClassArt(&s_status.live, [] {
            // File 205435 is left out because it is the source of the tinted arts loaded below.
            static const u32 kFiles[10] = {205426, 205427, 205428, 205429, 205430,
                                           205431, 205432, 205433, 205434, 205436};
            for (u32 i = 0; i < 10; ++i)
                LoadArt(&s_status.arts[i], kFiles[i], 16, 16, 5, 4);
            HFrameImageList source = UiArtImageList(205435, 16, 16, 16, 16, 1);
            // Made before the loop, since each tinted art takes a cell of this list; the source is
            // closed once all eight are done.
            s_status.tints = FrImageListCreate(FR_GR_FORMAT_ARGB8888, kBlend, 0, 16, 16, 0);
            for (u32 i = 0; i < 8; ++i)
                LoadTintedArt(&s_status.arts[10 + i], source, s_status.tints, kColourTeams[i], 5, 4);
            HandleClose(source);
        });
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        ReleaseClassArt(&s_status.live, [] {
            // Covers all 18 slots and counts an empty one as fatal, so registration has to fill
            // every one. The list goes after the materials taken from it.
            for (Art& a : s_status.arts)
                FreeArt(&a);
            HandleClose(s_status.tints);
            s_status.tints = nullptr;
        });
        return 0;
    case FR_MSG_TICK: {
        StatusData* d = Data<StatusData>(msg, "UiCtlProgress");
        if (d->fadeLeft > 0) {
            d->fadeLeft = std::max(0.0f, d->fadeLeft - reinterpret_cast<const FrTickRecord*>(wparam)->step);
            // While the fade runs only the alpha of layer 5 changes. At 0 both layers are rebuilt
            // and the old art goes away.
            if (d->fadeLeft > 0)
                StatusAlphas(d, msg->style);
            else
                Repaint(msg->frame, Bit(4) | Bit(5));
        }
        break;
    }
    case CTL_PROGRESS_MSG_DRAW_BAR:
        StatusDraw(Data<StatusData>(msg, "UiCtlProgress"), msg->style, BarRecord(wparam));
        return 0;
    case CTL_PROGRESS_MSG_REPAINT:
        Repaint(msg->frame, ChangedLayers(wparam, Bit(4) | Bit(5), Bit(8)));
        return 0;
    case UI_PROGRESS_MSG_KIND:
    case UI_PROGRESS_MSG_COLOUR: {
        StatusData* d = Data<StatusData>(msg, "UiCtlProgress");
        // The new pair is tried out in local copies, so an out-of-range value is caught before it
        // reaches the data. Kind 5 followed by colour 2 ends at art 12.
        u32 kind = d->kind, colour = d->colour;
        (msg->id == UI_PROGRESS_MSG_KIND ? kind : colour) = u32(wparam);
        UiProgressStatusArt(kind, colour);  // asserts the range
        d->kind = kind;
        d->colour = colour;
        StatusSetArt(msg, d);
        return 0;
    }
    case UI_PROGRESS_MSG_74:
    case UI_PROGRESS_MSG_OVERLAY_1: {
        StatusData* d = Data<StatusData>(msg, "UiCtlProgress");
        // Each message owns one bit and wparam switches it on or off; a value that changes nothing
        // causes no repaint.
        const u32 bit = msg->id == UI_PROGRESS_MSG_74 ? 1 : 2;
        const u32 flags = wparam ? d->overlays | bit : d->overlays & ~bit;
        if (flags != d->overlays) {
            d->overlays = flags;
            Repaint(msg->frame, Bit(9));
        }
        return 0;
    }
    case UI_PROGRESS_MSG_75: {
        StatusData* d = Data<StatusData>(msg, "UiCtlProgress");
        // All bits set means "no second value". Other values are widened as unsigned, so large
        // ones do not turn negative.
        d->second = u32(wparam) == 0xFFFFFFFFu ? -1 : i64(u32(wparam));
        Repaint(msg->frame, Bit(5));
        return 0;
    }
    case UI_PROGRESS_MSG_76:
        // Here the arrows are on the text's layer, so a new count redraws the text as well.
        SetArrows(msg->frame, &Data<StatusData>(msg, "UiCtlProgress")->arrows, wparam, Bit(8));
        return 0;
    default:
        break;
    }
    return PassOn(msg, wparam, lparam);
}
