#pragma once
// The world map's location tags: the table of the 58 tag icons over their
// 23 sheet geometries, and the stacked picture layers a tag shows for its
// map's kind, completion in the current party mode, holding side, waiting
// state, hover and style.
#include <vector>

#include "Base/rtl/Types.h"

// Layer kinds.
enum : u32 {
    GM_TAG_LAYER_BADGE = 0,        // the side's badge in its team colour
    GM_TAG_LAYER_EMBLEM = 1,       // the holding guild's emblem
    GM_TAG_LAYER_PLACEHOLDER = 2,  // a plain square
    GM_TAG_LAYER_ICON = 3,         // an icon of the table
};
constexpr u32 GM_TAG_ICONS = 58;
constexpr u32 GM_TAG_SHEETS = 23;
constexpr u32 GM_TAG_NO_ICON = 58;  // badges and emblems
constexpr u32 GM_TAG_FLAG_PORT = 0x10000;
constexpr u32 GM_TAG_FLAG_ALIAS = 0x8000000;

struct GmMapTagLayer {
    u32 kind;
    u32 icon;   // table index for kind 3
    u32 image;  // image of the icon, or the hover flag for kinds 0-2
    u32 pulse;
    bool operator==(const GmMapTagLayer&) const = default;
};
static_assert(sizeof(GmMapTagLayer) == 16);

struct GmMapTagSheet {
    u32 textureWidth, textureHeight;
    u32 drawnWidth, drawnHeight;
    u32 images;
    u32 margins[4];  // left, top, right, bottom
    u32 anchorX, anchorY;
};
struct GmMapTagIconDef {
    u32 file;
    u32 sheet;
    u32 single;  // one image, the drawn size as texture size
    u32 a, b;    // the image list's parameters
};
const GmMapTagSheet& GmMapTagSheetGet(u32 sheet);  // fatal beyond 22
const GmMapTagIconDef& GmMapTagIconGet(u32 icon);  // fatal beyond 57
u32 GmMapTagIconImages(u32 icon);                  // 1 for a single-image entry

// What the builder reads of one map.
struct GmMapTagFacts {
    u32 map;
    u32 world;
    u32 flags;  // the record's: port and alias bits
    u32 kind;   // the game view's map kind
    u32 partyMode;
    u32 done;       // the pair bits of the mode, 0 to 3
    u32 first;      // the map's bit in set 3 (party mode) or 1
    u32 second;     // in set 4 or 2
    u32 bitSix;     // in per-map bit set 6
    u32 side;       // 0, 1 or 4 (none)
    u32 hover;
    u32 style;  // 0 close, 1 overview
};
void GmMapTagBuildLayers(const GmMapTagFacts& f, std::vector<GmMapTagLayer>* out);
bool GmMapTagWaits(const GmMapTagFacts& f);
