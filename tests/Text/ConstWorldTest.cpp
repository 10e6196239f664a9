/*
 * Checks the world, guild, hero, feat and style tables through their accessors, mostly by known
 * values. Some lookups answer an index past the end with entry 0, while others stop the program,
 * and the tests pin which does which. The feat and keyed record test builds its index before it
 * reads in sorted order or by key.
 */
#include "Text/ConstWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConstWorld, NamedRowsAndChecks) {
    const struct {
        u32 row;
        const char* name;
        u32 r, g, b;
    } named[] = {{0, "Body", 240, 240, 240},     {1, "Emphasis", 255, 255, 255},
                 {2, "Deemphasis", 180, 180, 180}, {7, "Header1", 255, 245, 223},
                 {8, "Header2", 255, 234, 184},  {9, "BannerSub", 235, 215, 160}};
    for (const auto& n : named) {
        const ConstTxtStyleRecord* s = ConstTxtStyleGet(n.row);
        EXPECT_EQ(std::string(s->name), n.name);
        EXPECT_EQ(s->red, n.r);
        EXPECT_EQ(s->green, n.g);
        EXPECT_EQ(s->blue, n.b);
    }
    EXPECT_EQ(std::string(ConstTxtStyleGet(3)->name), "");
    const u32 pages[7] = {17, 1, 23, 10, 0, 0, 0};
    for (u32 r = 0; r < 7; ++r)
        EXPECT_EQ(ConstEulaGet(r)->pages, pages[r]);
    for (u32 r = 0; r < 38; ++r)
        EXPECT_EQ(ConstHeroGet(r)->fileId, 157942u);
    // Ids follow the slot from 28 up, so slot 7 gives 28 + 7 = 35.
    EXPECT_EQ(ConstMercenaryHeroId(0), 28u);
    EXPECT_EQ(ConstMercenaryHeroId(7), 35u);
    EXPECT_EQ(ConstGuildEmblemCount(), 174u);
    // The index equal to the count, 174, answers like index 0 instead of being fatal, while 173 is
    // still an entry of its own. The two guild lookups below do the same at 32 and 9.
    EXPECT_EQ(ConstGuildEmblemFile(174), ConstGuildEmblemFile(0));
    EXPECT_NE(ConstGuildEmblemFile(173), ConstGuildEmblemFile(0));
    EXPECT_EQ(ConstGuildWord(32), ConstGuildWord(0));
    EXPECT_EQ(ConstGuildPair(9), ConstGuildPair(0));
    const u32 prices[15] = {1000,  10000, 100000, 50000, 100000, 100000, 25000, 50000,
                            100000, 10000, 25000,  10000, 10000,  10000,  10000};
    for (u32 s = 0; s < 15; ++s)
        EXPECT_EQ(ConstGuildServicePrice(s), prices[s]) << "service " << s;
}

TEST(ConstWorld, FeatsSortedAndKeyedRecords) {
    // Comes first, as the sorted order and the walk by key are read below.
    ConstFeatIndexBuild();
    for (u32 p = 1; p < 13; ++p)
        EXPECT_LE(ConstFeatSorted(p - 1)->value, ConstFeatSorted(p)->value);
    // Every key's records come in one run, each exactly once.
    u32 seen = 0;
    for (u32 key = 0; key < 70; ++key) {
        // The cursor starts at 0 for each key and is moved on by the call. Once the walk has
        // returned null, asking again must still give null. The 70 keys together yield 209
        // records.
        u32 cursor = 0, n = 0;
        while (const ConstKeyedRecord* r = ConstWorldMapNextByKey(key, &cursor)) {
            EXPECT_EQ(r->key, key);
            ++n;
        }
        EXPECT_EQ(ConstWorldMapNextByKey(key, &cursor), nullptr);
        seen += n;
    }
    EXPECT_EQ(seen, 209u);
}

TEST(ConstWorld, MapTilesCheckTheirGrid) {
    const ConstWorldRecord* w = ConstWorldGet(2);
    EXPECT_EQ(w->tileSize, 512);
    const u32 t0 = ConstWorldMapTile(2, 2, 0, 0);
    // Tiles are numbered row by row, so column 1 of row 1 lies one full width and one tile after
    // the first. The last tile is width * height - 1 further on.
    EXPECT_EQ(ConstWorldMapTile(2, 2, 1, 1), t0 + 1 + u32(w->width2));
    EXPECT_EQ(ConstWorldMapTile(2, 2, u32(w->width2) - 1, u32(w->height2) - 1),
              t0 + u32(w->width2 * w->height2) - 1);
    // Column width2 of row 0 would give the number of the next row's first tile, so the column has
    // to be checked by itself and not through the final number.
    EXPECT_DEATH(ConstWorldMapTile(2, 2, u32(w->width2), 0), "ConstWorldMap");
    EXPECT_DEATH(ConstWorldMapTile(0, 2, 0, u32(w->height0)), "ConstWorldMap");
    EXPECT_DEATH(ConstWorldMapTile(0, 7, 0, 0), "ConstWorldMap");
    EXPECT_DEATH(ConstWorldGet(8), "ConstWorld");
    EXPECT_DEATH(ConstEulaGet(7), "ConstEula");
    EXPECT_DEATH(ConstFontGet(120), "ConstFont");
    EXPECT_DEATH(ConstFeatGet(13), "ConstFeat");
    EXPECT_DEATH(ConstHeroGet(38), "ConstHero");
    EXPECT_DEATH(ConstGuildServicePrice(15), "ConstGuildServicePrice");
    EXPECT_DEATH(ConstMercenaryHeroId(8), "ConstMercenaryHeroId");
}

}  // namespace
