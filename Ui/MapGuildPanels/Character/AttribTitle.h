#pragma once
// The title page's reading of a title track and of its rank: the bar, the
// list order and the position flags every row of the character sheet's
// lists carries. The values come from the server.
#include "Base/rtl/Types.h"

// A title track as the slot table holds it (words 0 to 7 of its entry).
struct AttribTrack {
    u32 flags;          // bit 0: tenths, bar to 1000; bit 1: points and threshold as the bar's text
    u32 points;
    u32 rank;           // index into the titled values
    u32 rankStart;      // points at which the current rank began
    u32 nextRank;
    i32 nextThreshold;  // -1 at the top rank
    u32 firstShown;     // lowest rank shown as a title
};

// The current rank's titled value: `known` when the server sent that rank.
struct AttribRank {
    u32 known;
    u32 flags;
    u32 value;
};

struct AttribTitleView {
    AttribTrack track;
    AttribRank rank;
};

struct AttribBar {
    u32 maximum;
    u32 value;
};

constexpr u32 ATTRIB_POS_FIRST = 1, ATTRIB_POS_LAST = 2;

// The track from the slot entry's eight words.
AttribTrack AttribTrackFromWords(const u32 words[8]);
bool AttribTitleAtTop(const AttribTrack& t);
// A rank without a titled value (or one the server never sent) has none.
bool AttribRankHasValue(const AttribRank& r);
// The bar: out of 1000 in tenths, full at the top rank, else the points
// inside the current rank's span. Server numbers outside the span are
// clamped into it.
AttribBar AttribTitleProgress(const AttribTrack& t);
// The check box shows only from the first shown rank on.
bool AttribTitleShowsBox(const AttribTrack& t);
// The list order: true when `a` goes before `b`.
bool AttribTitleCompare(const AttribTitleView& a, const AttribTitleView& b);
// Position flags of item `index` among `count` items with their enabled
// flags: 0 for an item that is not enabled.
u32 AttribPositionFlags(const u32* enabled, u32 count, u32 index);
