// The two-page book's page-turn state.
#include "Ui/MapGuildPanels/Book/BkBook.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Base/rtl/Assert.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"

namespace {

constexpr float kFallBack = 179.2f, kFallForward = 332.8f;  // 35 % and 65 % of the width
constexpr u32 kSlowMs = 1000;
constexpr float kSmoothDrag = 0.15f, kSmoothJump = 0.1f;
enum : u32 { kSoundBack = 0, kSoundPage = 1, kSoundMany = 2 };

struct Zone {
    float l, t, r, b;
};
// The four corners come before the two halves that overlap them. Odd zones lie on the right and
// turn forward.
const Zone kZones[BK_ZONE_NONE] = {
    {0, 0, 64, 64}, {448, 0, 512, 64}, {0, 386, 64, 450}, {448, 386, 512, 450}, {0, 0, 256, 450}, {256, 0, 512, 450},
};

bool Forward(u32 zone) { return zone == 1 || zone == 3 || zone == 5; }
float Clamp(float x) { return std::clamp(x, 0.0f, BK_BOOK_WIDTH); }
void Sound(u32 kind) { BkR().uiSound(BK_SOUND_FILES[kind]); }

}  // namespace

// The first match wins: 10, 10 lies in zones 0 and 4 and gives 0. Right and bottom limits are
// exclusive, so x = 256 belongs to the right half.
u32 BkBookHitZone(float x, float y) {
    for (u32 z = 0; z < BK_ZONE_NONE; ++z)
        if (x >= kZones[z].l && x < kZones[z].r && y >= kZones[z].t && y < kZones[z].b)
            return z;
    return BK_ZONE_NONE;
}

// Starts a turn by hand: position puts the leaf's edge at the side it is lifted from, and target
// makes it follow the pointer. currentSpread does not change until BkBookTick sees a completed
// turn arrive.
void BkBookPress(BkBook* b, float x, float y) {
    if (b->targetSpread != b->currentSpread)
        return;  // pages are stepping
    const u32 zone = BkBookHitZone(x, y);
    if (zone == BK_ZONE_NONE)
        return;
    const bool forward = Forward(zone);
    if (forward) {
        // The last spread has no page to turn to, as spread 0 has none before it; the press is
        // then ignored and pressZone stays unset.
        if (b->currentSpread + 1 == i32(b->spreadCount))
            return;
        b->position = BK_BOOK_WIDTH;
        b->turningPage = b->currentSpread + 1;
    } else {
        if (b->currentSpread == 0)
            return;
        b->position = 0;
        b->turningPage = b->currentSpread - 1;
    }
    b->smoothing = kSmoothDrag;
    b->target = Clamp(x);
    b->direction = forward ? BK_DIR_FORWARD : BK_DIR_BACK;
    b->pressZone = zone;
    b->pressX = x;
    b->pressY = y;
    b->pressTime = BkR().nowMs();
}

void BkBookDrag(BkBook* b, float x) {
    if (b->pressZone != BK_ZONE_NONE)
        b->target = Clamp(x);
}

void BkBookRelease(BkBook* b, float x, float y) {
    if (b->pressZone == BK_ZONE_NONE)
        return;
    // A release outside the book still has to end the press, so it counts as the half on its side.
    u32 zone = BkBookHitZone(x, y);
    if (zone == BK_ZONE_NONE)
        zone = x < 256 ? 4 : 5;
    const bool forward = b->direction == BK_DIR_FORWARD;
    bool complete;
    if (zone == b->pressZone && zone < 4)
        complete = true;  // a click on a corner
    else
        complete = forward ? x < kFallForward : x > kFallBack;
    if (complete) {
        b->target = forward ? 0 : BK_BOOK_WIDTH;
        b->targetSpread = b->currentSpread + (forward ? 1 : -1);
    } else {
        b->targetSpread = b->currentSpread;
        b->target = forward ? BK_BOOK_WIDTH : 0;
    }
    ASSERT_MSG(b->targetSpread >= 0 && u32(b->targetSpread) < b->spreadCount, "BkBook: turned past the book");
    // The page sound is for a completed turn that took under a second; slower turns and leaves
    // that fall back get the other one.
    const bool quick = BkR().nowMs() - b->pressTime < kSlowMs;
    Sound(complete && quick ? kSoundPage : kSoundBack);
    b->pressZone = BK_ZONE_NONE;
}

void BkBookJump(BkBook* b, i32 page, u32 instant) {
    ASSERT_MSG(page >= 0 && u32(page) < b->spreadCount, "BkBook: jump past the book");
    // Sampled before target changes below. A leaf already in motion keeps its position, so the new
    // jump carries on from there instead of snapping to an edge.
    const bool moving = b->position != b->target;
    b->targetSpread = page;
    b->pressZone = BK_ZONE_NONE;
    if (instant) {
        b->position = b->target = 0;
        b->currentSpread = page;
        b->turningPage = -1;
        b->direction = BK_DIR_NONE;
    } else if (page > b->currentSpread) {
        b->target = 0;
        if (!moving)
            b->position = BK_BOOK_WIDTH;
        b->direction = BK_DIR_FORWARD;
        b->turningPage = b->currentSpread + 1;
    } else if (page < b->currentSpread) {
        b->target = BK_BOOK_WIDTH;
        if (!moving)
            b->position = 0;
        b->direction = BK_DIR_BACK;
        b->turningPage = b->currentSpread - 1;
    }
    // Bit 0 lets BkBookTick repeat the page sound at each further leaf. From spread 2 to 4 it
    // sounds now and once more at spread 3; a jump of three or more plays a single sound for the
    // whole run.
    b->soundFlags &= ~1u;
    if (!instant) {
        if (std::abs(page - b->currentSpread) < 3) {
            b->soundFlags |= 1;
            Sound(kSoundPage);
        } else {
            Sound(kSoundMany);
        }
    }
    b->smoothing = kSmoothJump;
}

// Limits the animation to three leaves: from spread 2 to 10 the book is set to 7 at once and then
// turns to 10. The stop in between lies between both spreads, so it is in range whenever page is.
void BkBookGoTo(BkBook* b, i32 page) {
    if (page > b->currentSpread + 3)
        BkBookJump(b, page - 3, 1);
    else if (page < b->currentSpread - 3)
        BkBookJump(b, page + 3, 1);
    BkBookJump(b, page, 0);
}

u32 BkBookTick(BkBook* b, BkLeafRecord leaves[2], float dt) {
    if (!BkContextExists() || BkContextGet()->bookId == BK_BOOK_NONE)
        return 0;
    if (b->position != b->target) {
        // A critically damped spring, with e standing in for exp(-k). With smoothing 0.1 and dt
        // 0.05, w is 20, k is 1 and e is 0.375; a resting leaf at 512 with target 0 moves to about
        // 384. Within one unit of the target it snaps, because the step below waits for exact
        // equality.
        const float w = 2.0f / b->smoothing;
        const float k = w * dt;
        const float e = 1.0f / (1.0f + k + k * k / 2.0f + k * k * k / 6.0f);
        const float d = b->position - b->target;
        const float t = dt * (b->velocity + w * d);
        const float next = b->target + e * (d + t);
        b->velocity = e * (b->velocity - w * t);
        b->position = std::abs(next - b->target) < 1.0f ? b->target : next;
    }
    // One spread per arrived leaf, and none while the pointer holds one. From 2 to 4, the first
    // arrival makes 3 current and puts the leaf for 4 back at the right edge.
    if (b->targetSpread != b->currentSpread && b->pressZone == BK_ZONE_NONE && b->position == b->target) {
        const bool forward = b->targetSpread > b->currentSpread;
        b->currentSpread += forward ? 1 : -1;
        if (b->currentSpread == b->targetSpread) {
            b->turningPage = -1;
        } else if (forward) {
            b->position = BK_BOOK_WIDTH;
            b->target = 0;
            b->turningPage = b->currentSpread + 1;
        } else {
            b->position = 0;
            b->target = BK_BOOK_WIDTH;
            b->turningPage = b->currentSpread - 1;
        }
        if (b->currentSpread != b->targetSpread && (b->soundFlags & 1))
            Sound(kSoundPage);
    }
    ASSERT_MSG(b->currentSpread >= 0 && u32(b->currentSpread) < b->spreadCount, "BkBook: spread past the book");
    // The records already holding the pages keep them.
    u32 turn = 0;
    // After turning from 2 to 3, the record that held 3 as the turning page is found by
    // currentSpread and becomes the top one; the other takes -1. Only the second record's bit is
    // returned, so the page already held is not reported as changed.
    if (leaves[0].page == b->turningPage)
        turn = 0;
    else if (leaves[1].page == b->turningPage)
        turn = 1;
    else if (leaves[0].page == b->currentSpread)
        turn = 1;
    else if (leaves[1].page == b->currentSpread)
        turn = 0;
    const u32 cur = 1 - turn;
    u32 changed = 0;
    if (leaves[turn].page != b->turningPage)
        changed |= 1u << turn;
    if (leaves[cur].page != b->currentSpread)
        changed |= 1u << cur;
    leaves[turn] = {0, b->turningPage};
    leaves[cur] = {1, b->currentSpread};
    ASSERT_MSG(leaves[0].onTop != leaves[1].onTop, "BkBook: both leaves on one side");
    return changed;
}

// x is the position of the turning leaf's edge. The record on top is the still spread and ignores
// both x and direction.
void BkLeafGeometryGet(float x, u32 onTop, u32 direction, BkLeafGeometry* out) {
    *out = BkLeafGeometry{};
    constexpr float kHalf = BK_BOOK_WIDTH / 2, kMinWidth = 8, kStrip = 128, kFade = 64, kEdge = 20;
    if (onTop) {
        *out = {0, 1, 1, 0, kHalf, kHalf, kHalf, 0, 0, 0, 0, 0, 0, 0, 0};
        return;
    }
    if (direction == BK_DIR_NONE) {
        out->hidden = 1;
        return;
    }
    const bool forward = direction == BK_DIR_FORWARD;
    // The visible part splits into two equal halves. Forward at x = 256, wl is 128: the left half
    // covers 256 to 384, the right one 384 to 512, and rightOffset is -128.
    const float wl = forward ? (BK_BOOK_WIDTH - x) / 2 : x / 2;
    const float leftX = forward ? x : 0;
    const float rightX = leftX + wl;
    out->leftX = std::round(leftX);
    out->leftWidth = std::round(wl);
    out->rightX = std::round(rightX);
    out->rightWidth = std::round(wl);
    out->rightOffset = std::round(-(kHalf - wl));
    out->leftShown = wl > kMinWidth;
    out->rightShown = wl > kMinWidth;
    out->shading = 1;
    out->mirror = forward ? 1 : 0;
    float alpha;
    // Fades the shading near both edges of the book: x = 460 gives (512 - 480) / 64 = 0.5, and so
    // does x = 52. Closer to an edge the value turns negative, hence the clamp.
    if (x + kEdge > BK_BOOK_WIDTH - kFade)
        alpha = (BK_BOOK_WIDTH - (x + kEdge)) / kFade;
    else if (x - kEdge >= kFade)
        alpha = 1;
    else
        alpha = (x - kEdge) / kFade;
    out->alpha = std::clamp(alpha, 0.0f, 1.0f);
    // The two strips meet at the line between the halves, A ending there and B starting there, and
    // neither is wider than a half.
    out->stripAWidth = std::min(wl, kStrip);
    out->stripAX = rightX - out->stripAWidth;
    out->stripBWidth = std::min(wl, kStrip);
    out->stripBX = rightX;
}
