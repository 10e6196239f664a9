#pragma once
// Fonts by id, text styles by index, and the text layout that breaks a
// UTF-16 text into lines inside a rectangle.
#include "Base/rtl/Array.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Text/TextCoded.h"

// Fonts. An entry without faces uses the built-in font.
struct FrFontRange {
    u32 first, last;  // code units
};
void FrFontRegister(u32 set, u32 step, u32 id, u32 effectFlags, u32 metric1, u32 metric2,
                    u32 faceCount, const char16_t* const* faces, const FrFontRange* ranges);
// The font handle given out is a new one that the caller closes; the line
// height is in interface units.
void FrFontGet(u32 id, HGrFont* font, float* lineHeight, u32* effectFlags);
void FrFontCacheFlush();
// Empties the font table too (start-up and shut-down of the interface).
void FrFontShutdown();
void FrSetLanguage(u32 language, u32 flags);
void FrSetFontSizeStep(i32 step);
i32 FrGetFontSizeStep();
u32 FrIsFontSizeAuto();
float FrGetFontScale();
// Titles are laid out again on a language change; the title part installs
// its routine here.
void FrFontSetTitleHook(void (*relayTitles)());

// wparam of broadcast 58.
struct FrLanguageRecord {
    u32 language;
    u32 flag;
};

// Text styles.
struct FrTextStyle {
    u32 font;
    u32 flags;
    u32 colour;  // ARGB
    const char16_t* name;
};
void FrTextStyleDefine(u32 index, u32 font, u32 flags, u32 colour, const char16_t* name);
i32 FrTextStyleFind(const char16_t* name);
const FrTextStyle& FrTextStyleGet(u32 index);
void FrTextStyleShutdown();
void FrFrameSetFont(FrHandle frame, u32 style);
float FrFrameGetFontHeight(FrHandle frame);
float FrFontGetHeight(u32 style);

// Text layout.
enum FrTextLayoutFlag : u32 {
    FR_TEXT_CENTRE = 0x1,
    FR_TEXT_RIGHT = 0x2,
    FR_TEXT_MIDDLE = 0x4,
    FR_TEXT_BOTTOM = 0x8,
    FR_TEXT_SINGLE_LINE = 0x10,
};
enum FrTextOutputFlag : u32 {
    FR_OUT_EXTENT = 0x1,
    FR_OUT_CONSUMED = 0x2,
    FR_OUT_LINES = 0x4,
    FR_OUT_FLOW = 0x8,
};
struct FrTextLine {
    const char16_t* start;
    u32 count;
    float width;
    FrRect rect;
};
struct FrTextOutput {
    u32 flags = 0;
    FrRect* extent = nullptr;
    u32* consumed = nullptr;
    TArray<FrTextLine> lines;
    FrPoint* flow = nullptr;  // x offset of the next text, y offset of its line
};
struct FrTextLayout {
    const char16_t* text;
    u32 length;
    const FrRect* rect;
    u32 layoutFlags;
    i32 style;  // -1: the frame's own
    u32 drawFlags;
    u32 colour;  // alpha 0: the style's colour
    FrTextOutput* output;
    TArray<HGrModel>* models;  // built models are appended; the caller owns them
};
void FrTextLayoutRun(u32 frameStyle, const FrTextLayout* request);
FrSize* FrFrameMeasureText(FrSize* out, FrHandle frame, const char16_t* text, u32 length,
                           const FrRect* rect, u32 layoutFlags, i32 style, u32 drawFlags,
                           FrTextOutput* output);
void FrFrameLayoutText(FrHandle frame, const char16_t* text, u32 length, const FrRect* rect,
                       u32 layoutFlags, i32 style, u32 drawFlags, u32 colour,
                       FrTextOutput* output, TArray<HGrModel>* models);
// Only while the layer is being painted. Returns the number of models added.
u32 FrFrameAddText(FrHandle frame, const char16_t* text, u32 length, const FrRect* rect,
                   u32 layoutFlags, i32 style, u32 drawFlags, u32 colour, FrTextOutput* output,
                   TArray<HGrModel>* models, u32 layer);

// Coded strings decoded for a frame arrive as message 48 with this record.
struct FrTextReady {
    u32 tag;
    const char16_t* text;
};
void FrFrameRequestText(FrHandle frame, const TextWord* coded, u32 tag);
u32 FrTextPendingCount();
