#pragma once
// Floating numbers and texts: model floats whose model is a row of digit
// quads (with a skill icon after them or the skill's name under them) or a
// laid-out text.
#include "Base/rtl/Array.h"
#include "Text/TextCoded.h"
#include "Ui/Game/AtFloat.h"

constexpr u32 AT_NUMBER_GLYPH_COUNT = 12;  // 0-9, then minus and plus
constexpr u32 AT_NUMBER_MINUS = 10;
constexpr u32 AT_NUMBER_PLUS = 11;
constexpr u32 AT_NUMBER_MAX_GLYPHS = 6;
constexpr u32 AT_NUMBER_LABEL_CHILD = 2;
constexpr u32 AT_NUMBER_LABEL_STYLE = 0x61200;
constexpr u32 AT_NUMBER_ICON_AFTER = 1;
constexpr u32 AT_NUMBER_LABEL_UNDER = 2;
constexpr u32 AT_NUMBER_ICON_WIDTH = 42;  // the 32-unit icon and its 10-unit gap
constexpr u32 AT_NUMBER_LABEL_FRIENDLY = 0xFFFFFF00u;
constexpr u32 AT_NUMBER_LABEL_HOSTILE = 0xFFFF8080u;
constexpr u32 AT_HOSTILE_ALLEGIANCE = 3;

// The digit sheets, by material.
enum AtDigitMaterial : u32 {
    AT_DIGITS_POSITIVE,  // colour kind 0, value above 0
    AT_DIGITS_KIND2,
    AT_DIGITS_KIND1,     // any other non-zero colour kind
    AT_DIGITS_HOSTILE,   // colour kind 0, value 0 or below, source not live or hostile
    AT_DIGITS_FRIENDLY,  // colour kind 0, value 0 or below, source live and not hostile
    AT_DIGITS_COUNT,
};
constexpr u32 AT_DIGIT_FILES[AT_DIGITS_COUNT] = {265565, 265566, 265569, 265567, 265568};

// A glyph's cell of the 4 x 4 sheet.
struct AtGlyphCell {
    float u0, v0, u1, v1;
};
const AtGlyphCell& AtNumberGlyph(u32 glyph);  // above 11 is fatal
// The glyphs of a value, left to right: 0 alone, else the sign and the
// lowest digits of the magnitude (at most five). Returns their count.
u32 AtNumberGlyphSequence(i32 value, u32 out[AT_NUMBER_MAX_GLYPHS]);
AtDigitMaterial AtNumberMaterialOf(u32 colourKind, i32 value, bool sourceLive, u32 sourceAllegiance);

// The agent view's overhead-number record, word for word.
struct AtNumberRecord {
    AgentId agent;
    u32 colourKind;
    const TextWord* label;  // the skill's name when a label is wanted
    u32 colour;             // not used by the number
    u32 labelFont;
    u32 unused;
    u32 skill;  // 0 none
    u32 iconMode;
    AgentId source;  // 0 none
    i32 value;
};

struct AtTextRecord {
    AgentId agent;
    u32 unused;
    const TextWord* text;
    u32 colour;  // ARGB
    u32 font;
    u32 zero[3];
    AgentId source;
};

class AtModelNumber : public AtModelFloat {
public:
    explicit AtModelNumber(FrHandle frame);
    ~AtModelNumber() override;
    void Init(const AtNumberRecord* record);

    u32 skill = 0;
    i32 cell = -1;  // in the skill icon list
    u32 iconMode = 0;
    float digitsWidth = 0;  // with the icon, without the label
};

class AtModelText : public AtModelFloat {
public:
    explicit AtModelText(FrHandle frame);
    ~AtModelText() override;
    void Init(const AtTextRecord* record);
    // Returns false when the text gives no model.
    bool Decoded(const char16_t* text);

    TArray<char16_t> chars;  // the coded text, then the decoded one
    i32 decodedStart = -1;
    u32 textColour = 0;
    u32 font = 0;
};

// Builds the digit model of the number (and its icon), its width and height.
void AtNumberBuildModel(AtModelNumber* item);
// Measures the label (child 2), centres it under the digits and sizes the item.
void AtNumberPlaceLabel(AtModelNumber* item);

// Creation parameter: const AtNumberRecord*.
u32 AtModelNumberProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: const AtTextRecord*.
u32 AtModelTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The digit materials, the glyph table and the skill icon list, made with
// the items over agents and closed with them.
void AtNumberInitialize();
void AtNumberShutdown();
HGrMaterial AtNumberMaterial(AtDigitMaterial which);
HFrameImageList AtNumberSkillIcons();
