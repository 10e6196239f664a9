#pragma once
// Agreement pages, fonts, text styles, heroes, feats, the keyed world-map
// records, guild emblems and the worlds with their map tiles.
#include "Base/rtl/Types.h"
#include "Text/TextCoded.h"

struct ConstEulaRecord {
    u32 id;  // equals the row
    u32 pages;
    u32 languages[11];
};
const ConstEulaRecord* ConstEulaGet(u32 row);  // 0-6
// The keys of the two weekly rotations for a minute count since
// 2001-01-01 00:00 UTC.
u32 ConstWeeklyRotationA(u32 minutes);
u32 ConstWeeklyRotationB(u32 minutes);

struct ConstFontRecord {
    u32 words[4];
    u32 height, secondSize;
    u32 languages[13];
};
const ConstFontRecord* ConstFontGet(u32 row);  // 0-119

struct ConstTxtStyleRecord {
    u32 id, font, flags, red, green, blue;
    const char* name;  // "" for unnamed rows
};
const ConstTxtStyleRecord* ConstTxtStyleGet(u32 row);  // 0-14

struct ConstHeroRecord {
    u32 hero, value, fileId;
    TextId texts[3];
};
const ConstHeroRecord* ConstHeroGet(u32 row);  // 0-37
// The hero id of mercenary slot 0-7.
u32 ConstMercenaryHeroId(u32 index);

struct ConstFeatRecord {
    u32 id, value;
    TextId text;
    u32 count;
};
const ConstFeatRecord* ConstFeatGet(u32 row);  // 0-12
// Start-up: the feats ordered by value.
void ConstFeatIndexBuild();
const ConstFeatRecord* ConstFeatSorted(u32 position);

struct ConstKeyedRecord {
    u32 key;
    u32 words[4];
};
// The next record of `key`: start with *cursor = 0; null after the last.
const ConstKeyedRecord* ConstWorldMapNextByKey(u32 key, u32* cursor);

// Clamping: an index out of range gives entry 0.
u32 ConstGuildEmblemFile(u32 index);
u32 ConstGuildEmblemCount();
u32 ConstGuildText(u32 index);  // 0-14
const u32* ConstGuildPair(u32 index);
u32 ConstGuildPairCount();
u32 ConstGuildWord(u32 index);
u32 ConstGuildWordCount();
// Gold price of guild hall service 0-14; fatal beyond.
u32 ConstGuildServicePrice(u32 service);

struct ConstWorldRecord {
    i32 first;
    i32 width0, height0, width1, height1;
    i32 tileSize;
    i32 width2, height2;
    i32 originX, originY, width, height;
};
const ConstWorldRecord* ConstWorldGet(u32 world);  // 0-7
// The file id of a world-map tile (level 0-2, world 0-6).
u32 ConstWorldMapTile(u32 level, u32 world, u32 x, u32 y);
