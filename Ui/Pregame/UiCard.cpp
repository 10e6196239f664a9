/*
 * Builds, animates and lays out a single card as a set of engine models, and keeps the body model
 * that cards are cloned from. UiCardCreate makes the face and border and clones the body;
 * UiCardUpdate advances scale and glow, and UiCardPlace writes the current world transform into
 * the models, so it must run again whenever the card moves. Caption text shares one buffer: coded
 * words first, decoded text behind them, from which UiCardBuildCaptions makes the models that
 * UiCardPlace positions. The first card creates the shared body and the last one destroyed
 * releases it.
 */
#include "Ui/Pregame/UiCard.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTrans.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Pregame/UiCardSelect.h"
#include "Ui/Pregame/UiState.h"

namespace {

// Reaching zero releases s_body, so each created card has to be destroyed exactly once.
u32 s_live = 0;
HGrModel s_body = nullptr;

constexpr u32 kQuadFormat = GR_FVF_POSITION | GR_FVF_TEX0;
constexpr u32 kBodyFormat = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_NORMAL | GR_FVF_TEX0;
// The selection's camera looks from negative z, so the border at -0.015 lies in front of the face
// at -0.005.
constexpr float kFaceDepth = -0.005f;
constexpr float kBorderDepth = -0.015f;
// Fraction of the box height from its centre down to the caption's lower edge. In a box 320 pixels
// high the text ends at -150, 10 pixels above the box edge at -160.
constexpr float kCaptionDrop = 0.46875f;

HGrTexture OpenArt(u32 fileId, u32 flags) {
    const UiArtName n = UiArtFile(fileId);
    return FrGr().textureOpenFile(n.text, flags);
}

HGrModel MakeBody() {
    u32 glow[32 * 32];
    UiCardGlowImage(glow);
    HGrTexture textures[2] = {OpenArt(UI_CARD_BODY_ART, 0),
                              FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 32, 32, 1, 16, glow)};
    // The second stage is tied to texture transform 0, which UiCardPlace fills in for the glow.
    const u32 ops[2] = {0, 3}, stages[2] = {100, 3584};
    const i32 coords[2] = {0, -3}, transforms[2] = {-1, 0};
    HGrMaterial material = FrGr().materialCreate(2, textures, ops, stages, coords, transforms, 384, 1);
    for (HGrTexture t : textures)
        HandleCloseSafe(t);
    // Each of the four groups holds one matrix and the palette is the identity, so a vertex with
    // matrix 2 follows the transform set under index 2.
    const u32 counts[4] = {1, 1, 1, 1}, palette[4] = {0, 1, 2, 3};
    HGrGeoset geometry = GrGeosetCreateEx(UI_CARD_BODY_VERTICES, kBodyFormat,
                                          const_cast<UiCardVertex*>(UiCardBodyVertices()), UI_CARD_BODY_INDICES,
                                          const_cast<u16*>(UiCardBodyIndices()), 4, counts, 4, palette, 0);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(geometry);
    HandleCloseSafe(material);
    return model;
}

HGrModel MakeFace(HGrMaterial material, const float r[4], const float tex[4]) {
    // The v coordinates run against y: the lower corners take tex[3] and the upper ones tex[1].
    float v[4][5] = {{r[0], r[1], kFaceDepth, tex[0], tex[3]},
                     {r[0], r[3], kFaceDepth, tex[0], tex[1]},
                     {r[2], r[1], kFaceDepth, tex[2], tex[3]},
                     {r[2], r[3], kFaceDepth, tex[2], tex[1]}};
    u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geometry = GrGeosetCreate(4, kQuadFormat, v, 6, indices, 0);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(geometry);
    return model;
}

// Two rings of ten vertices along the rectangle and its inset; ring 0
// carries the outer half of the glow texture, ring 1 the inner half.
HGrModel MakeBorder(const float r[4], float width) {
    // Vertices 0 to 4 follow the rectangle and 5 to 9 the inset, so side i is the quad i, i+1,
    // i+6, i+5. Side 0 gives the triangles 0 1 6 and 0 6 5.
    static const u16 kIndices[24] = {0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7, 8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3};
    const float in[4] = {r[0] + width, r[1] + width, r[2] - width, r[3] - width};
    HGrTexture texture = OpenArt(UI_CARD_BORDER_ART, 32);
    HGrGeoset geometry[2];
    HGrMaterial materials[2];
    for (u32 ring = 0; ring < 2; ++ring) {
        const float outerV = ring == 0 ? 0.5f : 0.0f, innerV = ring == 0 ? 1.0f : 0.5f;
        float v[10][5];
        for (u32 side = 0; side < 2; ++side) {
            const float* q = side == 0 ? r : in;
            // The first corner is repeated as the fifth so that u reaches 1 there. Reusing vertex
            // 0 would run the last side from 0.75 back to 0.
            const float corners[5][2] = {{q[0], q[3]}, {q[2], q[3]}, {q[2], q[1]}, {q[0], q[1]}, {q[0], q[3]}};
            for (u32 i = 0; i < 5; ++i) {
                float* p = v[side * 5 + i];
                p[0] = corners[i][0];
                p[1] = corners[i][1];
                p[2] = kBorderDepth;
                p[3] = 0.25f * float(i);
                p[4] = side == 0 ? outerV : innerV;
            }
        }
        u16 indices[24];
        std::memcpy(indices, kIndices, sizeof indices);
        geometry[ring] = GrGeosetCreate(10, kQuadFormat, &v[0][0], 24, indices, 0);
        const u32 op = 3, stage = ring == 0 ? 768 : 2816;
        const i32 transform = 0;
        // Only ring 1 refers to a texture transform, so the offset from SetBorderOffset moves its
        // glow while ring 0 stays still.
        materials[ring] =
            FrGr().materialCreate(1, &texture, &op, &stage, nullptr, ring == 0 ? nullptr : &transform, 384, 15);
    }
    HandleCloseSafe(texture);
    HGrModel model = GrModelCreate(2, geometry, materials, nullptr, nullptr);
    for (u32 i = 0; i < 2; ++i) {
        HandleClose(geometry[i]);
        HandleCloseSafe(materials[i]);
    }
    return model;
}

void SetBorderOffset(UiCard* card) {
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransIdentity(GR_TRANS_TEXTURE);
    const float shift[3] = {-card->borderOffset, 0, 0};
    GrTransTranslate(GR_TRANS_TEXTURE, shift);
    GrModelSetTextureTransform(card->border, 0);
    GrTransPop(GR_TRANS_TEXTURE, 1);
}

// The array holds bare handles, so they are closed before the count drops to zero; otherwise the
// models would leak.
void ReleaseCaptions(UiCard* card) {
    for (u32 i = 0; i < card->captionModels.Count(); ++i)
        HandleCloseSafe(card->captionModels[i]);
    card->captionModels.SetCount(0);
    card->captionRects.SetCount(0);
}

// The buffer holds the coded text, a zero, then optionally the decoded text and another zero. With
// three coded words decodedStart is 4, or the count is 4 without decoded text; both give 3.
u32 CodedLength(const UiCard* card) {
    return card->decodedStart >= 0 ? u32(card->decodedStart) - 1 : card->captionText.Count() - 1;
}

// One layout into models; the extent comes back in pixels.
void Layout(FrHandle frame, const char16_t* text, u32 length, float width, float height, u32 colour,
            TArray<HGrModel>* models, FrRect* extent) {
    const FrRect box{0, 0, width, height};
    FrTextOutput output;
    output.flags = FR_OUT_EXTENT;
    *extent = FrRect{};
    output.extent = extent;
    FrFrameLayoutText(frame, text, length, &box, FR_TEXT_CENTRE, -1, 64, colour, &output, models);
}

}  // namespace

UiCard* UiCardCreate(HGrMaterial material, const float innerRect[4], const float texture[4]) {
    auto* card = static_cast<UiCard*>(MemAlloc(sizeof(UiCard), 0, "UiCard", __LINE__));
    std::memset(static_cast<void*>(card), 0, sizeof(UiCard));
    new (&card->captionText) TArray<char16_t>();
    new (&card->captionRects) TArray<FrRect>();
    new (&card->captionModels) TArray<HGrModel>();
    card->captionText.SetChunk(128);
    card->captionRects.SetChunk(16);
    std::memcpy(card->rect, innerRect, sizeof card->rect);
    card->scale = UiSmoothValue{0.1f, 1.0f, 1.0f, 0.0f};
    card->decodedStart = -1;
    // An empty caption still holds its terminator, because CodedLength subtracts one from the
    // count and would wrap round at zero.
    card->captionText.Push(0);
    card->border = MakeBorder(card->rect, UI_CARD_BORDER_WIDTH);
    SetBorderOffset(card);
    ++s_live;
    card->face = MakeFace(material, card->rect, texture);
    if (!s_body)
        s_body = MakeBody();
    card->body = GrModelClone(s_body);
    return card;
}

// Mirrors the placement construction in UiCardCreate: handles are closed first, then the arrays
// are destroyed by hand before the raw memory goes back. Clearing s_body with the last card lets
// the next UiCardCreate build it afresh.
void UiCardDestroy(UiCard* card) {
    ASSERT_MSG(s_live > 0, "card destroyed with no card alive");
    HandleCloseSafe(card->face);
    ReleaseCaptions(card);
    HandleCloseSafe(card->body);
    HandleCloseSafe(card->border);
    card->captionText.~TArray();
    card->captionRects.~TArray();
    card->captionModels.~TArray();
    MemFree(card);
    if (--s_live == 0) {
        HandleCloseSafe(s_body);
        s_body = nullptr;
    }
}

// The selected look wins over the highlight, so a card with both flags grows towards 1.2. The glow
// covers half a texture width per second and wraps every two seconds: 0.9 plus 0.4 seconds' travel
// gives 1.1, kept as 0.1.
void UiCardUpdate(UiCard* card, float seconds) {
    card->scale.target = (card->flags & UI_CARD_SELECTED_LOOK) ? 1.2f
                         : (card->flags & UI_CARD_HIGHLIGHTED) ? 1.1f
                                                               : 1.0f;
    UiSmoothStep(&card->scale, seconds);
    card->borderOffset = std::fmod(card->borderOffset + 0.5f * seconds, 1.0f);
    SetBorderOffset(card);
}

// Leaves the world matrix scaled and moved on return, so the caller has to push before the call
// and pop after it.
void UiCardPlace(UiCard* card, const float captionUnit[3]) {
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransIdentity(GR_TRANS_TEXTURE);
    // Maps coordinates from -1..1 to 0..1 with the second axis turned over: x of -1 becomes 0, y
    // of 1 becomes 0.
    const float centre[3] = {0.5f, 0.5f, 0.0f}, flip[3] = {0.5f, -0.5f, 1.0f};
    GrTransTranslate(GR_TRANS_TEXTURE, centre);
    GrTransScale3(GR_TRANS_TEXTURE, flip);
    GrModelSetTextureTransform(card->body, 0);
    GrTransPop(GR_TRANS_TEXTURE, 1);

    const float* r = card->rect;
    const float scale = card->scale.current > 0.0f ? card->scale.current : 1.0f;
    GrTransPush(GR_TRANS_WORLD);
    GrTransScale(GR_TRANS_WORLD, scale);
    // The order must match the matrix numbers in UiCardMesh.cpp: top left, top right, bottom left,
    // bottom right. Moving the corners instead of scaling the mesh keeps their rounding the same
    // for any rectangle.
    const float corners[4][3] = {{r[0] + UI_CARD_CORNER_INSET, r[3] - UI_CARD_CORNER_INSET, 0},
                                 {r[2] - UI_CARD_CORNER_INSET, r[3] - UI_CARD_CORNER_INSET, 0},
                                 {r[0] + UI_CARD_CORNER_INSET, r[1] + UI_CARD_CORNER_INSET, 0},
                                 {r[2] - UI_CARD_CORNER_INSET, r[1] + UI_CARD_CORNER_INSET, 0}};
    for (u32 c = 0; c < 4; ++c) {
        GrTransPush(GR_TRANS_WORLD);
        GrTransTranslate(GR_TRANS_WORLD, corners[c]);
        GrModelSetTransform(card->body, c);
        GrTransPop(GR_TRANS_WORLD, 1);
    }
    GrTransPop(GR_TRANS_WORLD, 1);

    GrTransScale(GR_TRANS_WORLD, scale);
    GrModelSetTransform(card->face, 0);
    GrModelSetTransform(card->border, 0);

    const u32 count = card->captionModels.Count();
    // The negated comparisons also catch NaN. Resize passes zero units when there is no usable
    // caption box, and the captions then keep their former transforms.
    if (!count || !(captionUnit[0] > 0.0f) || !(captionUnit[1] > 0.0f) || !std::isfinite(captionUnit[0]) ||
        !std::isfinite(captionUnit[1]))
        return;
    const float unit[3] = {captionUnit[0], captionUnit[1], 1.0f};
    GrTransScale3(GR_TRANS_WORLD, unit);
    const bool vertical = card->flags & UI_CARD_VERTICAL;
    if (vertical && UiLanguageGetEffective(UI_LANGUAGE_TEXT) == i32(UI_CARD_TEXT_LANGUAGE_STACKED)) {
        GrTransTranslate(GR_TRANS_WORLD, card->captionOrigin);
        const FrRect& first = card->captionRects[0];
        const float half[3] = {(first.right - first.left) * 0.5f, 0, 0};
        GrTransTranslate(GR_TRANS_WORLD, half);
        // The moves add up because nothing is popped between them: rectangles 10 and 12 high put
        // their models at -10 and -22 from the start.
        for (u32 i = 0; i < count; ++i) {
            const FrRect& q = card->captionRects[i];
            const float down[3] = {0, -(q.top - q.bottom), 0};
            GrTransTranslate(GR_TRANS_WORLD, down);
            GrModelSetTransform(card->captionModels[i], 0);
        }
        return;
    }
    // The turn comes before the move because captionOrigin was worked out along the turned axes.
    if (vertical) {
        const float axis[3] = {0, 0, 1};
        GrTransRotate(GR_TRANS_WORLD, axis, -1.5707964f);
    }
    GrTransTranslate(GR_TRANS_WORLD, card->captionOrigin);
    for (u32 i = 0; i < count; ++i)
        GrModelSetTransform(card->captionModels[i], 0);
}

// Cutting the buffer to the coded words also discards any decoded text, which belonged to the old
// caption. A null pointer stores an empty caption.
void UiCardSetCaption(UiCard* card, const TextWord* coded) {
    const u32 n = coded ? TextCodedLen(coded) : 0;
    card->captionText.SetCount(n + 1);
    for (u32 i = 0; i < n; ++i)
        card->captionText[i] = char16_t(coded[i]);
    card->captionText[n] = 0;
    card->decodedStart = -1;
}

void UiCardSetDecodedCaption(UiCard* card, const char16_t* text) {
    // Has to be read before decodedStart changes, since that field tells where the coded part
    // ends.
    const u32 coded = CodedLength(card);
    card->captionText.SetCount(coded + 1);
    if (!text || !*text) {
        card->decodedStart = -1;
        return;
    }
    card->decodedStart = i32(coded + 1);
    for (const char16_t* p = text; *p; ++p)
        card->captionText.Push(*p);
    card->captionText.Push(0);
}

const TextWord* UiCardCodedCaption(const UiCard* card) {
    static_assert(sizeof(TextWord) == sizeof(char16_t));
    return reinterpret_cast<const TextWord*>(card->captionText.Ptr());
}

// Points into captionText, so the result is good only until the caption text is next changed.
const char16_t* UiCardDecodedCaption(const UiCard* card) {
    return card->decodedStart >= 0 ? card->captionText.Ptr() + card->decodedStart : nullptr;
}

// Lays the text out into local arrays and swaps them in at the end, so an early return leaves the
// card's present models as they are.
void UiCardBuildCaptions(UiCard* card, FrHandle frame, const float box[2]) {
    const char16_t* text = UiCardDecodedCaption(card);
    if (!text || !(box[0] > 0.0f) || !(box[1] > 0.0f))
        return;
    const u32 length = u32(std::char_traits<char16_t>::length(text));
    // The colour is fixed in the models, which is why enabling or disabling a card has to rebuild
    // its caption.
    const u32 colour = (card->flags & UI_CARD_ENABLED) ? 0xFFFFFFFFu : 0xFFA0A0A0u;
    const float width = box[0], height = box[1];
    TArray<HGrModel> models;
    TArray<FrRect> rects;
    float origin[3] = {0, 0, 0};
    const bool vertical = card->flags & UI_CARD_VERTICAL;
    if (vertical && UiLanguageGetEffective(UI_LANGUAGE_TEXT) == i32(UI_CARD_TEXT_LANGUAGE_STACKED)) {
        float sum = 0;
        FrRect last{};
        for (u32 i = 0; i < length; ++i) {
            // A surrogate pair is one character.
            const u32 units = (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
                               text[i + 1] < 0xE000)
                                  ? 2
                                  : 1;
            FrRect extent;
            const u32 before = models.Count();
            Layout(frame, text + i, units, height, width, colour, &models, &extent);
            i += units - 1;
            // Every model of the character gets its rectangle.
            for (u32 m = before; m < models.Count(); ++m)
                rects.Push(extent);
            sum += extent.top - extent.bottom;
            last = extent;
        }
        origin[0] = -(last.left + last.right) * 0.5f;
        // Adding the whole descent puts the last character's lower edge at the drop line. With
        // heights 10 and 12, a last bottom of 2 and a box height of 320, the origin is 22 - 2 -
        // 150 = -130; moving down 22 and adding 2 gives -150.
        origin[1] = sum - last.bottom - kCaptionDrop * height;
    } else {
        FrRect extent;
        if (vertical)
            Layout(frame, text, length, height, width, colour, &models, &extent);
        else
            Layout(frame, text, length, width, height, colour, &models, &extent);
        for (u32 m = 0; m < models.Count(); ++m)
            rects.Push(extent);
        if (vertical) {
            origin[0] = -extent.left - kCaptionDrop * height;
            origin[1] = -extent.bottom - kCaptionDrop * width;
        } else {
            origin[0] = -(extent.left + extent.right) * 0.5f;
            origin[1] = -extent.bottom - kCaptionDrop * height;
        }
    }
    // A control destroys its cards when its frame is detached, so with the frame gone the card
    // must not be touched and only the local models are closed.
    if (!FrFrameIsValid(frame)) {
        for (u32 i = 0; i < models.Count(); ++i)
            HandleCloseSafe(models[i]);
        return;
    }
    ReleaseCaptions(card);
    // The handles pass to the card here, with rectangle i belonging to model i.
    for (u32 i = 0; i < models.Count(); ++i) {
        card->captionModels.Push(models[i]);
        card->captionRects.Push(rects[i]);
    }
    std::memcpy(card->captionOrigin, origin, sizeof origin);
}

u32 UiCardLiveCount() {
    return s_live;
}

// Borrowed handle that the caller must not close; null while no card is alive.
HGrModel UiCardSharedBody() {
    return s_body;
}
