#pragma once
// The two-page book's page-turn state: the leaf that follows the pointer,
// falls onto one side with a critically damped motion, and steps through
// the pages of a jump one turn at a time, with its paper sounds.
#include "Base/rtl/Types.h"

constexpr u32 BK_ZONE_NONE = 6;
constexpr u32 BK_DIR_BACK = 0, BK_DIR_FORWARD = 1, BK_DIR_NONE = 2;
constexpr float BK_BOOK_WIDTH = 512, BK_BOOK_HEIGHT = 450;
// Paper sounds by kind: a turn that falls back or a slow one, one page, many.
constexpr u32 BK_SOUND_FILES[3] = {332785, 332789, 332791};

struct BkBook {
    float smoothing = 0.15f;
    float position = 0;
    float target = 0;
    float velocity = 0;
    u32 soundFlags = 0;
    u32 direction = BK_DIR_NONE;
    u32 pressZone = BK_ZONE_NONE;
    float pressX = 0, pressY = 0;
    u32 pressTime = 0;
    i32 turningPage = -1;
    u32 spreadCount = 0;
    i32 currentSpread = -1;
    i32 targetSpread = -1;
};
struct BkLeafRecord {
    u32 onTop;
    i32 page;
};

u32 BkBookHitZone(float x, float y);
void BkBookPress(BkBook* b, float x, float y);
void BkBookDrag(BkBook* b, float x);
void BkBookRelease(BkBook* b, float x, float y);
void BkBookJump(BkBook* b, i32 page, u32 instant);
void BkBookGoTo(BkBook* b, i32 page);
// One step of dt seconds; leaves[2] get their pages. Returns the mask of
// the leaf records whose page changed (bit i: record i).
u32 BkBookTick(BkBook* b, BkLeafRecord leaves[2], float dt);

// Where a leaf's halves and shading strips go for the leaf edge at x.
struct BkLeafGeometry {
    u32 hidden;  // direction 2 while turning: nothing shown
    u32 leftShown, rightShown;
    float leftX, leftWidth, rightX, rightWidth, rightOffset;  // rounded
    u32 shading;  // strips shown (turning only)
    u32 mirror;
    float alpha;
    float stripAX, stripAWidth, stripBX, stripBWidth;
};
void BkLeafGeometryGet(float x, u32 onTop, u32 direction, BkLeafGeometry* out);
