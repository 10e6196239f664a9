#pragma once
// Bitmap fonts in pixel units: code ranges whose glyph streams are read from
// files on first use, the style that shapes coverage into colour, measuring,
// text models drawn band by band onto shared ARGB 4444 sheets, and the
// per-frame bookkeeping. Range files are archive data: a bad one fails its
// range (logged once) and its characters lay out as spaces.
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Graphics/FntRle.h"
#include "Engine/Image/ImgMem.h"

using HGrFont = HandleRecord*;
using HGrModel = HandleRecord*;
class GrModel;
class GrTextureSheet;
class CIGrTextureRef;

enum : u32 {
    GR_FONT_A0_ZERO = 0x1,
    GR_FONT_A1_AUTO = 0x2,
    GR_FONT_B0_AUTO = 0x4,
    GR_FONT_B1_AUTO = 0x8,
    GR_FONT_SPACING_AUTO = 0x10,
    GR_FONT_SPACE_AUTO = 0x20,
};

// Text flags, shared by measuring and building.
enum : u32 {
    GR_TEXT_BOLD = 0x1,
    GR_TEXT_MNEMONIC = 0x2,
    GR_TEXT_INVERSE = 0x4,
    GR_TEXT_OUTLINE = 0x8,
    GR_TEXT_SHADOW = 0x10,
    GR_TEXT_UPPER_SHADOW = 0x20,
    GR_TEXT_GLOW = 0x40,
    GR_TEXT_STRIKE = 0x80,
    GR_TEXT_UNDERLINE = 0x100,
};

enum : u32 {
    GR_RANGE_LOADED = 0,
    GR_RANGE_FAILED = 1,
    GR_RANGE_NOT_LOADED = 2,
    GR_RANGE_RESIDENT = 3,
    GR_RANGE_UNLOADED = 4,
};

constexpr u32 GR_FONT_IDLE_MS = 300000;
constexpr u32 GR_FONT_SHEET_SIDE = 256;
constexpr u32 GR_FONT_SHEET_FLAGS = 0x20;
constexpr u32 GR_FONT_MAX_CELL_HEIGHT = 256;

struct GrFontStyle {
    u32 flags;
    u8 a0, a1, b0, b1;
    u32 spacing;
    u32 spaceAdvance;
    u8 threshold;
};

struct GrFontRange {
    u32 state = GR_RANGE_NOT_LOADED;
    std::u16string name;
    u32 first = 0;
    u32 lastUse = 0;
    u32 end = 0;  // exclusive
    std::vector<u8> data;
    FntGlyphTable table;
};

class GrFont : public RefObject {
public:
    ~GrFont() override;
    u32 metricsDirty = 1;
    GrFontRange* mru = nullptr;
    GrFontRange* second = nullptr;
    u32 cellWidth = 0, cellHeight = 0;
    GrFontStyle style{};
    std::vector<GrFontRange> ranges;
    GrFont* prev = nullptr;
    GrFont* next = nullptr;
};

struct GrFontSize {
    u32 width, height;
};

struct GrFontPos {
    float x, y, z;
};

struct GrFontClip {
    float left, bottom, right, top;
};

// Cell heights above 256 rows do not fit a band: fatal (callers pass constants).
HGrFont GrFontCreate(u32 autoLevels, GrFontSize cell);
HGrFont GrFontCreateBuiltin();
GrFont* GrFontFromHandle(HGrFont font);
void GrFontAddRange(HGrFont font, u32 first, u32 end, const char16_t* fileName);
void GrFontRangeAddResident(GrFont* font, u32 first, const u8* bytes, u32 size);
GrFontSize GrFontGetCellSize(HGrFont font);
void GrFontMeasureText(HGrFont font, const char16_t* text, u32 length, float maxWidth,
                       float height, u32 flags, u32* count, float* width);
// colour: ARGB 8888.
HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, u32 length, float height,
                          const GrFontPos& position, const GrFontClip& clip, u32 colour,
                          u32 flags);
void GrFontFrameCheck();
void GrFontPurgeIdle();
// Installs the frame check among the device's end-of-frame hooks.
void GrFontInstallDeviceHooks();

// Engine side.
struct GrFontGlyph {
    const FntGlyphInfo* info;
    const GrFontRange* range;
};
bool GrFontFindGlyph(GrFont* font, u32 code, GrFontGlyph* out);
void GrFontComputeMetrics(GrFont* font);
// {pixel width, cell height}; count receives the characters consumed.
GrFontSize GrFontMeasure(GrFont* font, const char16_t* first, const char16_t* last, u32 limit,
                         u32 flags, u32* count);
GrModel* GrFontBuildText(GrFont* font, const char16_t* text, const char16_t* end, float height,
                         const GrFontPos& position, const GrFontClip& clip, u32 colour,
                         u32 flags);

// The page goes to the first sheet of the pool with room, else a new sheet.
CIGrTextureRef* GrFontSheetAlloc(ImgLevelTable* page, const ImgSize& pageSize,
                                 const ImgSize& size, ImgRect* rect);

// Text model pieces.
struct FntBand {
    u32 width = 0, height = 0;
    std::vector<u8> buffer;
    u32 left = 0, top = 0, right = 0, bottom = 0;
};
struct FntBandRectInfo {
    i32 start, end;
    u32 bufferWidth;
};
struct FntPageLayout {
    u32 pages;
    u32 bands;
    GrFontSize pageSize, lastPageSize;
};
void FntBandInit(FntBand* band, float height, float x, float y, const GrFontClip& clip,
                 GrFontSize pixels);
void FntBandAlloc(FntBand* band);
bool FntBandRect(const FntBand* band, u32 n, FntBandRectInfo* out);
FntPageLayout FntBandPageLayout(const FntBand* band);
u32 FntBandPage(const FntBand* band, u32 n, u32* offsetY);
u32 GrFontRenderBand(GrFont* font, FntBand* band, u32 n, FntBandRectInfo* rect,
                     const char16_t* end, const char16_t** cursor, u32* penX, u32 flags,
                     u32* minTop, u32* maxBottom);

// For tests.
struct GrFontFrameState {
    u32 builds, pressure, busy, stamp;
};
GrFontFrameState GrFontGetFrameState();
u32 GrFontSheetCount();
GrTextureSheet* GrFontSheet(u32 i);
u32 GrFontLiveCount();
void GrFontTestReset();
