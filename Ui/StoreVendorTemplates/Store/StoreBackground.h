#pragma once
// The store window's animated background: a clear colour and five models
// cross-faded by weight, following the store's state or the theme of the
// product shown, and a textured band over them.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Model/MdlModel.h"
#include "Ui/StoreVendorTemplates/Store/StoreSpring.h"

constexpr u32 STORE_BG_MODELS = 5;
constexpr u32 STORE_BG_NO_THEME = 100;
constexpr u32 STORE_BG_MAX_ALPHA = 102;
constexpr float STORE_BG_BAND = 105.0f;  // left free above the band in the shops

struct StoreBackgroundRow {
    u32 model;
    u8 blue, green, red;
};

// The row of a store state (0..10); null outside.
const StoreBackgroundRow* StoreBackgroundStateRow(i32 state);
// The theme row of a product and its music value; false for an unthemed id.
bool StoreBackgroundThemeRow(u32 product, StoreBackgroundRow* row, u32* music);

struct StoreBackground {
    HModel models[STORE_BG_MODELS];
    float colour[3];  // blue, green, red in 0..255
    float colourTarget[3];
    float colourVelocity[3];
    StoreSpring weights[STORE_BG_MODELS];
    u32 themeProduct;
    HandleRecord* quad;
    TArray<HandleRecord*> parts;
};

void StoreBackgroundInit(StoreBackground* bg);
void StoreBackgroundOpen(StoreBackground* bg);   // makes the five models
void StoreBackgroundClose(StoreBackground* bg);  // closes models and the band
// New targets for the state; a themed product also sets the music.
void StoreBackgroundTarget(StoreBackground* bg, i32 state);
void StoreBackgroundTick(StoreBackground* bg, float dt);
// The band's top in [0, 1] of its height from words 4 and 6 of the content
// record (the frame's bottom and top); false when the state has no band or
// the frame leaves no room for one.
bool StoreBackgroundBandTop(i32 state, float f4, float f6, float* top);
void StoreBackgroundRebuildBand(StoreBackground* bg, i32 state, const FrPaintRecord* paint);
void StoreBackgroundDraw(StoreBackground* bg, FrHandle frame, const FrCustomDrawRecord* draw);
