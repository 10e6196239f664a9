#pragma once
// One card of the card selection: a clone of the shared rounded body whose
// four corner transforms stretch it to any rectangle, the face quad with
// the choice's art, a border with a travelling glow for the selected card,
// and the caption as text models.
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/Pregame/UiPregameCamera.h"

struct HandleRecord;
using HGrModel = HandleRecord*;
using HGrMaterial = HandleRecord*;
using HGrTexture = HandleRecord*;

struct UiCard {
    HGrModel body;
    u32 flags;  // UI_CARD_*
    HGrModel face;
    float rect[4];  // x0, y0, x1, y1
    UiSmoothValue scale;
    float borderOffset;
    HGrModel border;
    TArray<char16_t> captionText;  // the coded caption, then the decoded one
    TArray<FrRect> captionRects;   // pixels, {x0, y0, x1, y1} kept as left, bottom, right, top
    TArray<HGrModel> captionModels;
    i32 decodedStart;
    float captionOrigin[3];
};

constexpr float UI_CARD_BORDER_WIDTH = 0.0234375f;
constexpr float UI_CARD_CORNER_INSET = 0.18036f;
constexpr u32 UI_CARD_BODY_ART = 164307;
constexpr u32 UI_CARD_BORDER_ART = 164397;
constexpr u32 UI_CARD_TEXT_LANGUAGE_STACKED = 7;

UiCard* UiCardCreate(HGrMaterial material, const float innerRect[4], const float texture[4]);
void UiCardDestroy(UiCard* card);
void UiCardUpdate(UiCard* card, float seconds);
// With the card's placement as the current world transform.
void UiCardPlace(UiCard* card, const float captionUnit[3]);
void UiCardSetCaption(UiCard* card, const TextWord* coded);
// Null or empty drops the decoded caption.
void UiCardSetDecodedCaption(UiCard* card, const char16_t* text);
const TextWord* UiCardCodedCaption(const UiCard* card);
const char16_t* UiCardDecodedCaption(const UiCard* card);
// Lays the decoded caption out in the frame's font in a box of `box` pixels.
void UiCardBuildCaptions(UiCard* card, FrHandle frame, const float box[2]);
u32 UiCardLiveCount();
HGrModel UiCardSharedBody();

// The shared body mesh: 36-byte vertices {x, y, z, matrix, vector, u, v}.
struct UiCardVertex {
    float x, y, z;
    u32 matrix;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(UiCardVertex) == 36);
constexpr u32 UI_CARD_BODY_VERTICES = 184;
constexpr u32 UI_CARD_BODY_INDICES = 1014;
const UiCardVertex* UiCardBodyVertices();
const u16* UiCardBodyIndices();

// The 32 x 32 ARGB glow image of the body's second stage.
void UiCardGlowImage(u32 out[32 * 32]);
