/*
 * Checks frame image lists through what they ask of the graphics back end. A typical test
 * allocates a cell, writes a source texture into it, compares the logged blits, then fetches the
 * cell's material with its origin and size in texture coordinates. Sheets are recognised by their
 * "new<n>" labels, which follow creation order, so the order of calls in a test decides the names
 * it expects. Misuse is covered by death tests, and the fixture keeps the source textures open
 * until the end of each test.
 */
#include <string>
#include <vector>

#include "tests/Engine/Frame/FrGrTestKit.h"

using namespace frtest;

namespace {

class FrImgListTest : public GraphicsTest {
protected:
    // Opens a fresh handle on each call and leaves it to TearDown, so a test can pass the result
    // straight into a call without closing it.
    HGrTexture Source() {
        HGrTexture t = FrGr().textureOpenFile(u"src.tex", 0);
        owned.push_back(t);
        return t;
    }
    void TearDown() override {
        // The sources must be closed before the base class's TearDown, which expects the live
        // object count to be zero.
        for (HandleRecord* h : owned)
            HandleClose(h);
        GraphicsTest::TearDown();
    }
    std::vector<HandleRecord*> owned;
};

TEST_F(FrImgListTest, EmptyListCellsAndCoordinates) {
    HFrameImageList list = FrImageListCreate(0, 7, 0, 24, 24, 0);
    EXPECT_EQ(FrImageListAllocIndex(list), 0u);
    FrSize cell = FrImageListGetCellSize(list);
    EXPECT_EQ(cell.width, 24.0f);
    FrImageListSetImage(list, 0, Source(), {5, 6}, 3, 1);
    // The source corner (5, 6) plus the 24 x 24 cell gives the rectangle up to (29, 30).
    EXPECT_EQ(TakeRecLog(), std::vector<std::string>{"blt new1@0,0 <- src.tex[5,6,29,30] 3 1"});
    FrSize size;
    FrPoint origin;
    HGrMaterial m = FrImageListGetImage(list, 0, &size, &origin);
    // The coordinates are drawn in by half a texel on each side: on a 32 texel sheet the origin is
    // 0.5 / 32 = 0.015625 and the size (24 - 1) / 32 = 0.71875.
    EXPECT_EQ(origin.x, 0.015625f);
    EXPECT_EQ(origin.y, 0.015625f);
    EXPECT_EQ(size.width, 0.71875f);
    EXPECT_EQ(size.height, 0.71875f);
    RecMaterial* rm = MaterialOf(m);
    ASSERT_EQ(rm->textures.size(), 1u);
    RecTexture* t = rm->textures[0];
    EXPECT_EQ(t->width, 32u);
    EXPECT_EQ(t->height, 32u);
    EXPECT_EQ(t->levels, 0u);
    EXPECT_EQ(t->flags, 0x70u);
    EXPECT_EQ(rm->stageValues, std::vector<u32>{7});
    EXPECT_EQ(rm->stageFlags, std::vector<u32>{0x180});
    EXPECT_EQ(rm->flags, 0x3E0u);
    HandleClose(m);
    HandleClose(list);
}

TEST_F(FrImgListTest, SheetSidesArePowersOfTwoPerCell) {
    HFrameImageList list = FrImageListCreate(2, 7, 0, 24, 40, 0);
    u32 a = FrImageListAllocIndex(list), b = FrImageListAllocIndex(list);
    // b is written before a, so b's sheet is the first one created. The labels show that sheets
    // are made on writing, not when an index is allocated.
    FrImageListSetImage(list, b, Source(), {0, 0}, 0, 0);
    FrImageListSetImage(list, a, Source(), {0, 0}, 0, 0);
    // One cell per sheet: each index has a sheet of its own.
    EXPECT_EQ(TakeRecLog(), (std::vector<std::string>{"blt new1@0,0 <- src.tex[0,0,24,40] 0 0",
                                                      "blt new2@0,0 <- src.tex[0,0,24,40] 0 0"}));
    FrSize size;
    FrPoint origin;
    HGrMaterial m = FrImageListGetImage(list, 1, &size, &origin);
    RecTexture* t = MaterialOf(m)->textures.at(0);
    EXPECT_EQ(t->label, "new1");
    EXPECT_EQ(t->format, 2u);
    // Each side goes up to a power of two by itself: 24 to 32 and 40 to 64.
    EXPECT_EQ(t->width, 32u);
    EXPECT_EQ(t->height, 64u);
    HandleClose(m);
    HandleClose(list);
}

TEST_F(FrImgListTest, FileListCellsAndAllocation) {
    HFrameImageList list =
        FrImageListCreateFromFile(0, 7, 0, 32, 32, 256, 128, u"icons.tex", 20);
    FrSize size;
    FrPoint origin;
    HGrMaterial m = FrImageListGetImage(list, 9, &size, &origin);
    // A 256 wide sheet has eight 32 texel cells across, so index 9 is column 1, row 1. Its origin
    // is 32.5 / 256 by 32.5 / 128, and its size 31 / 256 by 31 / 128.
    EXPECT_EQ(origin.x, 0.126953125f);
    EXPECT_EQ(origin.y, 0.25390625f);
    EXPECT_EQ(size.width, 0.12109375f);
    EXPECT_EQ(size.height, 0.2421875f);
    RecTexture* sheet = MaterialOf(m)->textures.at(0);
    EXPECT_EQ(sheet->label, "icons.tex");
    EXPECT_EQ(sheet->flags, 0x70u);
    // Every cell of the sheet shares its material.
    HGrMaterial m2 = FrImageListGetImage(list, 3, &size, &origin);
    EXPECT_EQ(MaterialOf(m2), MaterialOf(m));
    // The 20 cells given at creation already take indices 0 to 19.
    EXPECT_EQ(FrImageListAllocIndex(list), 20u);
    // Index 9 lies at texel (32, 32): its rectangle image starts there.
    HGrTexture alone = FrImageListGetImageRect(list, 9, &size, &origin);
    // The copy takes two steps: the cell goes to new2, and new2 goes whole into new1, the texture
    // created first.
    EXPECT_EQ(TakeRecLog(), (std::vector<std::string>{"blt new2@0,0 <- icons.tex[32,32,64,64] 0 0",
                                                      "blt new1@0,0 <- new2 0"}));
    for (HandleRecord* h : {m, m2, alone, list})
        HandleClose(h);
}

TEST_F(FrImgListTest, FreeStackAndIndexChecks) {
    HFrameImageList list = FrImageListCreate(0, 7, 0, 16, 16, 0);
    for (int i = 0; i < 3; ++i)
        FrImageListAllocIndex(list);
    // Freed indices come back last in, first out: 1 then 0 are freed, so 0 then 1 are handed out,
    // and with none left the list grows to 3.
    FrImageListFreeIndex(list, 1);
    FrImageListFreeIndex(list, 0);
    EXPECT_EQ(FrImageListAllocIndex(list), 0u);
    EXPECT_EQ(FrImageListAllocIndex(list), 1u);
    EXPECT_EQ(FrImageListAllocIndex(list), 3u);

    FrImageListFreeIndex(list, 2);
    FrSize size;
    FrPoint origin;
    // Death tests run their statement in a child process, so the list here stays unchanged and one
    // list serves all of them. Index 2 is free at this point, while 4 and 9 were never allocated.
    EXPECT_FR_FATAL(FrImageListFreeIndex(list, 2), "FrImgList");
    EXPECT_FR_FATAL(FrImageListFreeIndex(list, 4), "FrImgList");
    EXPECT_FR_FATAL(FrImageListGetImage(list, 2, &size, &origin), "FrImgList");
    EXPECT_FR_FATAL(FrImageListSetImage(list, 9, Source(), {0, 0}, 0, 0), "FrImgList");
    EXPECT_FR_FATAL(FrImageListGetImage(list, 0, nullptr, &origin), "FrImgList");
    EXPECT_FR_FATAL(FrImageListGetImageRect(list, 0, &size, nullptr), "FrImgList");
    HandleClose(list);
}

TEST_F(FrImgListTest, PlanesAndWriterModes) {
    HFrameImageList list = FrImageListCreate(0, 7, 0x1, 24, 24, 0);
    u32 i = FrImageListAllocIndex(list);
    EXPECT_FR_FATAL(FrImageListSetImage(list, i, Source(), {0, 0}, 0, 2), "FrImgList");
    // Adds a second plane. Its format 19, value 13 and flag 0x2 turn up below in new2's format and
    // in the second stage of the material.
    FrImageListAdd(list, 19, 13, 0x2);
    EXPECT_FR_FATAL(FrImageListAdd(list, 0, 7, 0), "FrImgList");

    FrImageListSetImage(list, i, Source(), {0, 0}, 0, 0);
    FrSize size;
    FrPoint origin;
    // Taken while only the first plane has a sheet, so this material has one texture. The write to
    // the second plane then leads to a different material with two.
    HGrMaterial before = FrImageListGetImage(list, i, &size, &origin);
    EXPECT_EQ(MaterialOf(before)->textures.size(), 1u);
    FrImageListBlitAt(list, i, {2, 3}, Source(), {1, 2, 11, 12}, 5, 3);
    HGrMaterial after = FrImageListGetImage(list, i, &size, &origin);
    RecMaterial* rm = MaterialOf(after);
    EXPECT_NE(rm, MaterialOf(before));
    ASSERT_EQ(rm->textures.size(), 2u);
    EXPECT_EQ(rm->textures[0]->label, "new1");
    EXPECT_EQ(rm->textures[1]->label, "new2");
    EXPECT_EQ(rm->textures[1]->format, 19u);
    EXPECT_EQ(rm->stageValues, (std::vector<u32>{7, 13}));
    EXPECT_EQ(rm->stageFlags, (std::vector<u32>{0x181, 0x182}));

    HGrTexture alone = FrImageListGetImageRect(list, i, &size, &origin);
    // new3 is the result and new4 an intermediate used for both planes in turn; the last number of
    // the copies into new3 is 0 for the first plane and 1 for the second.
    EXPECT_EQ(TakeRecLog(), (std::vector<std::string>{
                                "blt new1@0,0 <- src.tex[0,0,24,24] 0 0",
                                "blt new2@2,3 <- src.tex[1,2,11,12] 5 1",
                                "blt new4@0,0 <- new1[0,0,24,24] 0 0",
                                "blt new3@0,0 <- new4 0",
                                "blt new4@0,0 <- new2[0,0,24,24] 0 0",
                                "blt new3@0,0 <- new4 1",
                            }));
    for (HandleRecord* h : {before, after, alone, list})
        HandleClose(h);
}

TEST_F(FrImgListTest, ImageRectTextureSize) {
    HFrameImageList list = FrImageListCreate(0, 7, 0, 40, 20, 0);
    u32 i = FrImageListAllocIndex(list);
    FrSize size;
    FrPoint origin;
    // No sheet written yet: nothing to copy.
    HGrTexture alone = FrImageListGetImageRect(list, i, &size, &origin);
    EXPECT_TRUE(TakeRecLog().empty());
    RecTexture* t = TextureOf(alone);
    // 40 x 20 goes up to 64 x 32 even though nothing is copied, and the half texel inset applies
    // as usual: the size is 39 / 64 by 19 / 32.
    EXPECT_EQ(t->width, 64u);
    EXPECT_EQ(t->height, 32u);
    EXPECT_EQ(t->format, 0u);
    EXPECT_EQ(origin.x, 0.0078125f);
    EXPECT_EQ(origin.y, 0.015625f);
    EXPECT_EQ(size.width, 0.609375f);
    EXPECT_EQ(size.height, 0.59375f);
    HandleClose(alone);
    HandleClose(list);
}

TEST_F(FrImgListTest, CopyBetweenLists) {
    HFrameImageList a = FrImageListCreateFromFile(0, 7, 0, 16, 16, 64, 64, u"a.tex", 8);
    HFrameImageList b = FrImageListCreate(0, 7, 0, 16, 16, 0);
    HFrameImageList c = FrImageListCreate(0, 7, 0, 8, 16, 0);
    u32 bi = FrImageListAllocIndex(b), ci = FrImageListAllocIndex(c);
    // Four 16 texel cells fit across the 64 wide sheet, so index 5 starts at (16, 16) and index 6
    // below at (32, 16).
    EXPECT_EQ(FrImageListCopy(b, bi, a, 5, 1), 0u);
    // Copying from a cell whose sheet was never written makes it empty.
    u32 bj = FrImageListAllocIndex(b);
    EXPECT_EQ(FrImageListCopy(a, 6, b, bj, 0), 0u);
    EXPECT_EQ(TakeRecLog(), (std::vector<std::string>{"blt new1@0,0 <- a.tex[16,16,32,32] 0 1",
                                                      "blt a.tex@32,16 <- new2[0,0,16,16] 0 0"}));
    // Cells of 8 x 16 and 16 x 16 do not match, and copying between them is fatal.
    EXPECT_FR_FATAL(FrImageListCopy(c, ci, b, bi, 0), "FrImgList");
    for (HandleRecord* h : {a, b, c})
        HandleClose(h);
}

}  // namespace
