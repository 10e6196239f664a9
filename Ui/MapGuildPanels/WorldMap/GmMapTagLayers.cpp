// The tag icon table and the layer builders of the location tags.
#include "Ui/MapGuildPanels/WorldMap/GmMapTagLayers.h"

#include "Base/rtl/Assert.h"

namespace {

using Layers = std::vector<GmMapTagLayer>;

// Values follow the field order of GmMapTagSheet. The image count is how many drawn cells fit in
// the texture: 128 x 128 over 32 x 32 gives 16, 256 x 128 over 128 x 128 gives 2. Icons refer to
// these rows by index, so a row that moves needs its icons renumbered.
constexpr GmMapTagSheet kSheets[GM_TAG_SHEETS] = {
    {256, 128, 128, 128, 2, {40, 27, 40, 27}, 64, 64}, {128, 64, 64, 64, 2, {8, 2, 8, 2}, 30, 40},
    {128, 128, 32, 32, 16, {2, 0, 2, 0}, 16, 2},       {64, 32, 32, 32, 2, {3, 2, 3, 2}, 15, 20},
    {256, 128, 128, 128, 2, {15, 23, 23, 15}, 64, 64}, {128, 64, 64, 64, 2, {10, 10, 10, 10}, 32, 32},
    {128, 64, 64, 64, 2, {16, 13, 16, 13}, 32, 32},    {256, 128, 128, 128, 2, {30, 30, 30, 30}, 64, 64},
    {256, 128, 128, 128, 2, {28, 22, 28, 22}, 64, 64}, {128, 64, 64, 64, 2, {7, 2, 7, 2}, 32, 32},
    {256, 128, 128, 128, 2, {21, 21, 21, 21}, 64, 64}, {256, 128, 128, 128, 2, {23, 16, 23, 16}, 64, 64},
    {256, 128, 128, 128, 2, {18, 18, 18, 18}, 64, 64}, {256, 128, 128, 128, 2, {17, 17, 17, 17}, 64, 64},
    {128, 64, 64, 64, 2, {8, 8, 8, 8}, 32, 32},        {256, 128, 128, 128, 2, {36, 36, 36, 36}, 64, 64},
    {256, 128, 128, 128, 2, {20, 20, 20, 20}, 64, 64}, {128, 64, 64, 64, 2, {0, 0, 0, 0}, 32, 32},
    {64, 32, 32, 32, 2, {0, 0, 0, 0}, 16, 16},         {128, 64, 64, 64, 2, {16, 9, 16, 9}, 32, 32},
    {128, 64, 64, 64, 2, {12, 12, 12, 12}, 32, 32},    {256, 128, 128, 128, 2, {18, 18, 18, 18}, 64, 64},
    {256, 128, 256, 64, 2, {0, 0, 0, 0}, 128, 56},
};

// file, sheet, single image, a, b
constexpr GmMapTagIconDef kIcons[GM_TAG_ICONS] = {
    {55410, 1, 0, 17, 7},   {79517, 2, 0, 17, 7},   {79518, 2, 0, 21, 4},   {164508, 4, 0, 17, 7},
    {164510, 5, 0, 19, 7},  {164512, 0, 0, 17, 7},  {337393, 1, 0, 17, 7},  {175139, 0, 0, 17, 7},
    {175141, 0, 1, 21, 4},  {175143, 0, 1, 17, 7},  {175145, 0, 1, 17, 7},  {175147, 1, 0, 17, 7},
    {175149, 3, 0, 17, 7},  {175151, 1, 0, 17, 7},  {175153, 6, 0, 19, 7},  {175155, 8, 0, 19, 7},
    {175157, 7, 0, 19, 7},  {175159, 7, 1, 19, 4},  {175161, 7, 1, 19, 7},  {175163, 7, 1, 19, 7},
    {175165, 7, 1, 19, 7},  {175167, 8, 0, 19, 7},  {175169, 9, 0, 19, 7},  {175171, 7, 0, 19, 7},
    {265592, 12, 1, 21, 4}, {265594, 13, 1, 19, 7}, {265596, 13, 0, 19, 4}, {265594, 14, 1, 19, 7},
    {265596, 14, 0, 19, 4}, {229446, 11, 0, 19, 7}, {229448, 12, 0, 19, 7}, {229452, 12, 1, 19, 7},
    {229454, 12, 1, 19, 7}, {229456, 12, 1, 19, 7}, {229458, 12, 0, 19, 7}, {205483, 15, 0, 19, 7},
    {205485, 16, 0, 19, 7}, {275558, 10, 0, 19, 7}, {229462, 11, 0, 19, 7}, {229464, 12, 0, 19, 7},
    {229468, 12, 1, 19, 7}, {229470, 12, 1, 19, 7}, {229472, 12, 1, 19, 7}, {205487, 15, 0, 19, 7},
    {205489, 16, 0, 19, 7}, {329775, 17, 0, 0, 7},  {329775, 18, 0, 0, 7},  {329777, 19, 0, 0, 7},
    {329776, 20, 0, 0, 7},  {284001, 22, 0, 19, 7}, {284003, 21, 0, 19, 7}, {284005, 21, 1, 21, 4},
    {284007, 21, 1, 19, 7}, {284009, 21, 1, 19, 7}, {284011, 21, 1, 19, 7}, {284013, 21, 0, 19, 7},
    {329779, 19, 0, 0, 7},  {329778, 20, 0, 0, 7},
};

// These two maps share one pair of alias icons, a fixed layer and a hover layer.
constexpr u32 kAliasPair[2] = {374, 383};
// Both ends belong to the range, so maps 756, 757 and 758 take the single alias icon.
constexpr u32 kAliasFirst = 756, kAliasLast = 758;

// The pulse is set only for the waiting layers, which are pushed behind a GmMapTagWaits test.
GmMapTagLayer Icon(u32 icon, u32 image, u32 pulse = 0) { return {GM_TAG_LAYER_ICON, icon, image, pulse}; }
void Placeholder(const GmMapTagFacts& f, Layers* out) { out->push_back({GM_TAG_LAYER_PLACEHOLDER, 0, f.hover, 0}); }

// Icon in party mode / outside it.
u32 Mode(const GmMapTagFacts& f, u32 party, u32 other) { return f.partyMode ? party : other; }

// The port flag is tested before the overview split, so this one function serves both styles, and
// the map's kind plays no part.
void Port(const GmMapTagFacts& f, Layers* out) { out->push_back(Icon(f.style ? 4 : 3, f.hover)); }

// Each group of kinds owns a range of the 16 images on icon 1's sheet: 0-4, 5-9, 10-14 and 15
// alone. A kind without a range leaves the list empty, where the close view would show a
// placeholder.
void Overview(const GmMapTagFacts& f, Layers* out) {
    u32 first = 0, count = 0;
    switch (f.kind) {
        case 1:
        case 12:
        case 15: first = 10, count = 5; break;
        case 4: first = 15, count = 1; break;
        case 5:
        case 6:
        case 7:
        case 9: first = 0, count = 5; break;
        case 13:
        case 19: first = 5, count = 5; break;
        default: return;
    }
    // The same marker for a map every time.
    const u32 image = first + f.map % count;
    // Map 123 of kind 13 gives 5 + 123 % 5 = 8.
    out->push_back(Icon(1, image));
    // Icon 2 lies on the same sheet as icon 1, so the same image index fits both layers.
    if (GmMapTagWaits(f))
        out->push_back(Icon(2, image, 1));
}

// Serves worlds 0, 1 and 3 directly; the builders of worlds 2, 4 and 5 hand it the kinds they show
// the same way.
void CommonClose(const GmMapTagFacts& f, Layers* out) {
    switch (f.kind) {
        case 1:
        case 12:
        case 15: out->push_back(Icon(11, f.hover)); break;
        case 2:
            // Outside party mode a map of kind 2 gets no layer at all, not even a placeholder.
            if (f.partyMode)
                out->push_back(Icon(49, f.bitSix ? 0 : 1));
            break;
        case 4: out->push_back(Icon(0, f.hover)); break;
        case 5:
            // The marks and the waiting icon are single-image entries, hence image 0 whatever the
            // hover flag says. With both bits set in party mode the layers are 53, 52, 55; with
            // only the first they are 52, 50.
            if (f.second)
                out->push_back(Icon(Mode(f, 53, 10), 0));
            if (f.first)
                out->push_back(Icon(Mode(f, 52, 9), 0));
            out->push_back(Icon(Mode(f, f.first && f.second ? 55 : 50, 7), f.hover));
            if (GmMapTagWaits(f))
                out->push_back(Icon(Mode(f, 51, 8), 0, 1));
            break;
        case 10: out->push_back(Icon(12, f.hover)); break;
        case 11: out->push_back(Icon(5, f.hover)); break;
        case 13: out->push_back(Icon(13, f.hover)); break;
        // Kinds 17 and 18 use their two images for the completion bit, so hovering does not change
        // them.
        case 17: out->push_back(Icon(Mode(f, 56, 47), f.first ? 1 : 0)); break;
        case 18: out->push_back(Icon(Mode(f, 57, 48), f.first ? 1 : 0)); break;
        case 19: out->push_back(Icon(6, f.hover)); break;
        default: Placeholder(f, out); break;
    }
}

void BadgeAndEmblem(const GmMapTagFacts& f, Layers* out) {
    // Side 4 means nobody holds the map. Otherwise badge and emblem are pushed together, with
    // GM_TAG_NO_ICON, an index just past the icon table that GmMapTagIconGet would refuse.
    if (f.side == 4)
        return;
    out->push_back({GM_TAG_LAYER_BADGE, GM_TAG_NO_ICON, f.hover, 0});
    out->push_back({GM_TAG_LAYER_EMBLEM, GM_TAG_NO_ICON, f.hover, 0});
}

// The completion marks of worlds 2, 4 and 5: base outside party mode, the
// marks by the done pair, the waiting layer, and the party base last.
struct Marks {
    // These icons apply outside party mode, where they differ by world; in party mode the shared
    // icons 50 to 55 replace them.
    u32 base, one, two, three, waiting;
};
// The done value is compared as a number, so marks accumulate. In world 2 with badges, done 2
// gives 16, badge, emblem, 18, 19 outside party mode, and badge, emblem, 52, 53, 50 inside it.
void Progress(const GmMapTagFacts& f, const Marks& m, bool badges, Layers* out) {
    if (!f.partyMode)
        out->push_back(Icon(m.base, f.hover));
    if (badges)
        BadgeAndEmblem(f, out);
    if (f.done > 0)
        out->push_back(Icon(Mode(f, 52, m.one), 0));
    if (f.done > 1)
        out->push_back(Icon(Mode(f, 53, m.two), 0));
    if (f.done > 2)
        out->push_back(Icon(Mode(f, 54, m.three), 0));
    // In the worlds that come here waiting requires done to be 0, so this layer does not appear
    // together with a mark.
    if (GmMapTagWaits(f))
        out->push_back(Icon(Mode(f, 51, m.waiting), 0, 1));
    // Only the full value 3 earns base icon 55; lower values keep 50.
    if (f.partyMode)
        out->push_back(Icon(f.done < 3 ? 50 : 55, f.hover));
}

// This is the world whose tags show the holding side, either through Progress or by a direct
// BadgeAndEmblem call.
void WorldTwo(const GmMapTagFacts& f, Layers* out) {
    switch (f.kind) {
        case 1:
        case 12:
        case 15: out->push_back(Icon(21, f.hover)); break;
        case 2:
        case 18: CommonClose(f, out); break;
        case 5:
        case 6: Progress(f, {16, 18, 19, 20, 17}, true, out); break;
        case 7:
        case 9:
            out->push_back(Icon(15, f.hover));
            BadgeAndEmblem(f, out);
            break;
        case 10:
            out->push_back(Icon(22, f.hover));
            BadgeAndEmblem(f, out);
            break;
        case 13:
            out->push_back(Icon(23, f.hover));
            BadgeAndEmblem(f, out);
            break;
        default: Placeholder(f, out); break;
    }
}

void WorldFour(const GmMapTagFacts& f, Layers* out) {
    switch (f.kind) {
        case 1: out->push_back(Icon(34, f.hover)); break;
        case 2:
        case 18: CommonClose(f, out); break;
        // The waiting icon 24 is the one world 5 uses as well, so changing its table entry affects
        // both.
        case 5: Progress(f, {30, 31, 32, 33, 24}, false, out); break;
        case 9: out->push_back(Icon(29, f.hover)); break;
        case 10: out->push_back(Icon(35, f.hover)); break;
        case 13: out->push_back(Icon(36, f.hover)); break;
        default: Placeholder(f, out); break;
    }
}

void WorldFive(const GmMapTagFacts& f, Layers* out) {
    switch (f.kind) {
        case 2: CommonClose(f, out); break;
        case 5: Progress(f, {39, 40, 41, 42, 24}, false, out); break;
        case 8: out->push_back(Icon(37, f.hover)); break;
        case 9: out->push_back(Icon(38, f.hover)); break;
        case 10: out->push_back(Icon(43, f.hover)); break;
        case 13: out->push_back(Icon(44, f.hover)); break;
        default: Placeholder(f, out); break;
    }
}

}  // namespace

const GmMapTagSheet& GmMapTagSheetGet(u32 sheet) {
    ASSERT_MSG(sheet < GM_TAG_SHEETS, "GmMapCtlLocationTag: tag sheet");
    return kSheets[sheet];
}

const GmMapTagIconDef& GmMapTagIconGet(u32 icon) {
    ASSERT_MSG(icon < GM_TAG_ICONS, "GmMapCtlLocationTag: tag icon");
    return kIcons[icon];
}

// A single-image entry overrides its sheet's count: icons 7 and 9 both use sheet 0, yet 7 has two
// images and 9 has one.
u32 GmMapTagIconImages(u32 icon) {
    const GmMapTagIconDef& d = GmMapTagIconGet(icon);
    return d.single ? 1 : GmMapTagSheetGet(d.sheet).images;
}

// World 0 judges by the first bit, worlds 2, 4 and 5 by an empty done pair. Those facts are
// gathered for the current mode, so a map may wait in one mode and not in the other.
bool GmMapTagWaits(const GmMapTagFacts& f) {
    switch (f.world) {
        case 0: return f.kind == 5 && !f.first;
        case 2: return (f.kind == 5 || f.kind == 6) && f.done == 0;
        case 4:
        case 5: return f.kind == 5 && f.done == 0;
        default: return false;
    }
}

// The order of the tests decides: alias, unknown world, port, overview, then the world's own
// builder. Alias comes first, so such a map gets its icon even when its world is above 5. The list
// is cleared at the start, so a caller can reuse one vector.
void GmMapTagBuildLayers(const GmMapTagFacts& f, std::vector<GmMapTagLayer>* out) {
    out->clear();
    const u32 overview = f.style == 1 ? 1 : 0;
    if (f.flags & GM_TAG_FLAG_ALIAS) {
        if (f.map == kAliasPair[0] || f.map == kAliasPair[1]) {
            // The overview icons name the same files as the close ones but a sheet of half the
            // drawn size, 64 pixels instead of 128. The first layer is a single image and ignores
            // hover; the second follows it.
            out->push_back(Icon(overview ? 27 : 25, 0));
            out->push_back(Icon(overview ? 28 : 26, f.hover));
        } else if (f.map >= kAliasFirst && f.map <= kAliasLast) {
            out->push_back(Icon(overview ? 46 : 45, f.hover));
        } else {
            Placeholder(f, out);
        }
        return;
    }
    const bool known = f.world <= 5;
    if (!known) {
        Placeholder(f, out);
        return;
    }
    if (f.flags & GM_TAG_FLAG_PORT) {
        Port(f, out);
        return;
    }
    if (overview) {
        Overview(f, out);
        return;
    }
    switch (f.world) {
        case 2: WorldTwo(f, out); break;
        case 4: WorldFour(f, out); break;
        case 5: WorldFive(f, out); break;
        default: CommonClose(f, out); break;
    }
}
