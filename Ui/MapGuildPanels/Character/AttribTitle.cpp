// The title page's reading of a title track and of its rank.
#include "Ui/MapGuildPanels/Character/AttribTitle.h"

#include <algorithm>

namespace {

constexpr u32 kTenthsMax = 1000;

u32 Class(const AttribTitleView& v) {
    return AttribRankHasValue(v.rank) ? (v.track.flags & 1) : 2;
}

// value / maximum of the bar; an empty bar's span counts as nothing done.
double Fraction(const AttribTrack& t) {
    const AttribBar b = AttribTitleProgress(t);
    return b.maximum ? double(b.value) / double(b.maximum) : 0.0;
}

}  // namespace

AttribTrack AttribTrackFromWords(const u32 words[8]) {
    return {words[0], words[1], words[2], words[3], words[4], i32(words[5]), words[7]};
}

bool AttribTitleAtTop(const AttribTrack& t) { return t.nextThreshold == -1; }

bool AttribRankHasValue(const AttribRank& r) { return r.known && r.value != 0; }

AttribBar AttribTitleProgress(const AttribTrack& t) {
    if (t.flags & 1)
        return {kTenthsMax, std::min(t.points, kTenthsMax)};
    if (AttribTitleAtTop(t))
        return {1, 1};
    // The span in 64 bits: a threshold below the rank's start or points
    // outside the span are the server's, and must not wrap.
    const i64 span = std::max<i64>(i64(t.nextThreshold) - i64(t.rankStart), 0);
    const i64 done = std::clamp<i64>(i64(t.points) - i64(t.rankStart), 0, span);
    return {u32(span), u32(done)};
}

bool AttribTitleShowsBox(const AttribTrack& t) { return t.rank >= t.firstShown; }

bool AttribTitleCompare(const AttribTitleView& a, const AttribTitleView& b) {
    const bool topA = AttribTitleAtTop(a.track), topB = AttribTitleAtTop(b.track);
    if (topA != topB)
        return topB;
    const u32 ca = Class(a), cb = Class(b);
    if (ca != cb)
        return ca >= cb;
    if (a.rank.value != b.rank.value)
        return b.rank.value >= a.rank.value;
    return Fraction(a.track) <= Fraction(b.track);
}

u32 AttribPositionFlags(const u32* enabled, u32 count, u32 index) {
    if (!enabled || index >= count || !enabled[index])
        return 0;
    u32 first = count, last = count;
    for (u32 i = 0; i < count; ++i)
        if (enabled[i]) {
            if (first == count)
                first = i;
            last = i;
        }
    return (index == first ? ATTRIB_POS_FIRST : 0u) | (index == last ? ATTRIB_POS_LAST : 0u);
}
