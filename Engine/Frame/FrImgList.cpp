// Image lists: numbered cells of one size in sheet textures of up to two
// planes, with one cached material per sheet.
#include "Base/rtl/Array.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrGraphics.h"

namespace {

// Hands out numbered cells in sheet textures and turns a number into a blit target, a material
// with UVs or a standalone texture. A list lives behind a handle; the other entry points look it
// up, and those given an index resolve it through CheckedCell. Writers make sheet textures on
// first use, while FrImageListGetImage builds a sheet's material on first request and caches it.
// The two meet in SheetTexture, where a new texture drops the cached material. An index must be
// allocated, or come with the file, before it is used.
constexpr u32 kSheetTextureFlags = 0x70;
// Limit on the cell side of lists that start empty; as 512 is itself a power of two, their rounded
// sheet sides stay within it too.
constexpr u32 kMaxEmptySide = 512;

class ImageList : public RefObject {
public:
    ~ImageList() override {
        // Slots can be null, because the arrays are padded up to the sheet needed and filled
        // later.
        for (u32 p = 0; p < planes; ++p)
            for (HGrTexture t : sheets[p])
                if (t)
                    HandleClose(t);
        for (HGrMaterial m : materials)
            if (m)
                HandleClose(m);
    }

    u32 planes = 1;
    u32 format[2] = {};
    u32 blend[2] = {};
    u32 stageFlags[2] = {};
    // Indexed by sheet number, like materials; a null entry is made when it is next needed.
    TArray<HGrTexture> sheets[2];
    TArray<HGrMaterial> materials;
    u32 cellWidth = 0, cellHeight = 0;
    u32 sheetWidth = 0, sheetHeight = 0;
    // Lowest index not handed out yet; freed indices below it wait in freeStack.
    u32 next = 0;
    TArray<u32> freeStack;
    u32 materialFlags = 0, sort = 0;
};

struct Cell {
    u32 sheet;
    u32 x, y;
};

// The cast holds only for handles made by Wrap.
ImageList* Lookup(HFrameImageList handle) {
    FR_API_CHECK(handle != nullptr);
    return static_cast<ImageList*>(HandleLookup(handle, 0));
}

// Exact powers stay as they are: 24 gives 32, 32 gives 32, and 0 gives 1.
u32 PowerOfTwoAtLeast(u32 n) {
    u32 p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

HFrameImageList Wrap(ImageList* list) {
    for (auto* a : {&list->sheets[0], &list->sheets[1], &list->materials})
        a->SetChunk(64);
    list->freeStack.SetChunk(64);
    return HandleCreate(list, "HFrameImageList", 0, nullptr, nullptr);
}

// Cells run left to right, then row by row, then on to the next sheet. With 32 x 32 cells in a 256
// x 128 sheet there are 8 per row and 32 per sheet, so index 45 is sheet 1, cell 13 there, at x
// 160, y 32.
Cell CheckedCell(const ImageList* list, u32 index) {
    ASSERT_MSG(index < list->next, "image index never handed out");
    // A linear search, so the check costs more as more indices lie free.
    for (u32 f : list->freeStack)
        ASSERT_MSG(f != index, "image index is free");
    u32 perRow = list->sheetWidth / list->cellWidth;
    u32 perSheet = perRow * (list->sheetHeight / list->cellHeight);
    u32 j = index % perSheet;
    Cell c{index / perSheet, (j % perRow) * list->cellWidth, (j / perRow) * list->cellHeight};
    ASSERT_MSG(c.x < list->sheetWidth && c.y < list->sheetHeight, "cell outside its sheet");
    return c;
}

// The plane's texture of `sheet`, made empty if it is missing. A new sheet
// texture drops the sheet's material so the next one includes it.
HGrTexture SheetTexture(ImageList* list, u32 plane, u32 sheet) {
    TArray<HGrTexture>& sheets = list->sheets[plane];
    while (sheets.Count() <= sheet)
        sheets.Push(nullptr);
    if (!sheets[sheet]) {
        sheets[sheet] = FrGr().textureCreateEmpty(list->format[plane], list->sheetWidth,
                                                  list->sheetHeight, 0, kSheetTextureFlags);
        ASSERT_MSG(sheets[sheet], "sheet texture cannot be made");
        if (sheet < list->materials.Count() && list->materials[sheet]) {
            HandleClose(list->materials[sheet]);
            list->materials[sheet] = nullptr;
        }
    }
    return sheets[sheet];
}

// Unlike SheetTexture this makes nothing, so a plane without a texture for the sheet is left out
// by the readers.
HGrTexture SheetOrNull(const ImageList* list, u32 plane, u32 sheet) {
    return sheet < list->sheets[plane].Count() ? list->sheets[plane][sheet] : nullptr;
}

// The plane a writer's mode selects; a second plane must have been added.
u32 PlaneOf(const ImageList* list, u32 mode) {
    // Mode 3, for example, selects plane 1 and leaves 1 as the blit's last argument, which the
    // writers take from bit 0.
    u32 plane = (mode >> 1) & 1;
    ASSERT_MSG(plane < list->planes, "plane 1 written in a one-plane list");
    return plane;
}

}  // namespace

HFrameImageList FrImageListCreate(u32 format, u32 blend, u32 stageFlags, u32 cellWidth,
                                  u32 cellHeight, u32) {
    ASSERT_MSG(cellWidth >= 1 && cellHeight >= 1 && cellWidth <= kMaxEmptySide &&
                   cellHeight <= kMaxEmptySide,
               "cell size out of range");
    auto* list = new ImageList;
    list->format[0] = format;
    list->blend[0] = blend;
    list->stageFlags[0] = stageFlags | 0x180;
    list->cellWidth = cellWidth;
    list->cellHeight = cellHeight;
    // One cell per sheet: each side the cell side rounded up to a power of two.
    list->sheetWidth = PowerOfTwoAtLeast(cellWidth);
    list->sheetHeight = PowerOfTwoAtLeast(cellHeight);
    return Wrap(list);
}

// The file becomes sheet 0 and its images count as handed out already. If it holds 32 cells and
// imageCount is 32, the first allocation returns 32, which falls in sheet 1; that sheet is made
// empty, in the given format, on its first write.
HFrameImageList FrImageListCreateFromFile(u32 format, u32 blend, u32 stageFlags, u32 cellWidth,
                                          u32 cellHeight, u32 sheetWidth, u32 sheetHeight,
                                          const char16_t* file, u32 imageCount) {
    FR_API_CHECK(file != nullptr);
    FR_API_CHECK(cellWidth >= 1 && cellHeight >= 1);
    FR_API_CHECK(sheetWidth >= cellWidth && sheetHeight >= cellHeight);
    HGrTexture texture = FrGr().textureOpenFile(file, kSheetTextureFlags);
    ASSERT_MSG(texture, "texture cannot be opened");
    auto* list = new ImageList;
    list->format[0] = format;
    list->blend[0] = blend;
    list->stageFlags[0] = stageFlags | 0x180;
    list->cellWidth = cellWidth;
    list->cellHeight = cellHeight;
    list->sheetWidth = sheetWidth;
    list->sheetHeight = sheetHeight;
    list->sheets[0].Push(texture);
    list->next = imageCount;
    return Wrap(list);
}

// Makes no textures itself: plane 1 sheets appear on their first write, which also drops a
// material built from plane 0 alone.
void FrImageListAdd(HFrameImageList handle, u32 format, u32 blend, u32 stageFlags) {
    ImageList* list = Lookup(handle);
    ASSERT_MSG(list->planes == 1, "a third plane");
    list->format[1] = format;
    list->blend[1] = blend;
    list->stageFlags[1] = stageFlags | 0x180;
    list->planes = 2;
}

// Read when a material is built, so a material already cached keeps the values it was made with.
void FrImageListSetParams(HFrameImageList handle, u32 materialFlags, u32 sort) {
    ImageList* list = Lookup(handle);
    list->materialFlags = materialFlags;
    list->sort = sort;
}

FrSize FrImageListGetCellSize(HFrameImageList handle) {
    ImageList* list = Lookup(handle);
    return {static_cast<float>(list->cellWidth), static_cast<float>(list->cellHeight)};
}

u32 FrImageListAllocIndex(HFrameImageList handle) {
    ImageList* list = Lookup(handle);
    // The index freed last is reused first: after freeing 4 and then 7, the next calls return 7,
    // then 4, then fresh numbers.
    if (list->freeStack.Count()) {
        return list->freeStack.Pop();
    }
    return list->next++;
}

void FrImageListFreeIndex(HFrameImageList handle, u32 index) {
    ImageList* list = Lookup(handle);
    // Called for its checks alone: freeing an index twice, or one never handed out, would put a
    // number on the stack that two owners could later share.
    CheckedCell(list, index);
    // The cell's pixels stay, so whoever gets the index next sees the old image until writing a
    // new one.
    list->freeStack.Push(index);
}

void FrImageListSetImage(HFrameImageList handle, u32 index, HGrTexture source, FrGrPoint from,
                         u32 option, u32 mode) {
    ImageList* list = Lookup(handle);
    Cell c = CheckedCell(list, index);
    HGrTexture sheet = SheetTexture(list, PlaneOf(list, mode), c.sheet);
    FrGrPoint at{static_cast<i32>(c.x), static_cast<i32>(c.y)};
    // One whole cell is read from the source, starting at `from`.
    FrGrRect rect{from.x, from.y, from.x + static_cast<i32>(list->cellWidth),
                  from.y + static_cast<i32>(list->cellHeight)};
    FrGr().textureBltRect(sheet, &at, source, &rect, option, mode & 1);
}

// The offset counts from the cell's top left corner. Nothing is clipped to the cell here, so
// offset and rect must fit together inside it or neighbouring cells are overwritten.
void FrImageListBlitAt(HFrameImageList handle, u32 index, FrGrPoint offset, HGrTexture source,
                       const FrGrRect& rect, u32 option, u32 mode) {
    ImageList* list = Lookup(handle);
    Cell c = CheckedCell(list, index);
    HGrTexture sheet = SheetTexture(list, PlaneOf(list, mode), c.sheet);
    FrGrPoint at{static_cast<i32>(c.x) + offset.x, static_cast<i32>(c.y) + offset.y};
    FrGr().textureBltRect(sheet, &at, source, &rect, option, mode & 1);
}

u32 FrImageListCopy(HFrameImageList handle, u32 index, HFrameImageList otherHandle,
                    u32 otherIndex, u32 mode) {
    ImageList* list = Lookup(handle);
    ImageList* other = Lookup(otherHandle);
    ASSERT_MSG(list->cellWidth == other->cellWidth && list->cellHeight == other->cellHeight,
               "cell sizes differ");
    Cell c = CheckedCell(list, index);
    Cell o = CheckedCell(other, otherIndex);
    // Reads plane 0 of the other list whatever the mode says, as mode selects only the plane
    // written. SheetTexture makes a missing source sheet, so the blit has a texture to read even
    // if that sheet was never written.
    HGrTexture source = SheetTexture(other, 0, o.sheet);
    HGrTexture sheet = SheetTexture(list, PlaneOf(list, mode), c.sheet);
    FrGrPoint at{static_cast<i32>(c.x), static_cast<i32>(c.y)};
    FrGrRect rect{static_cast<i32>(o.x), static_cast<i32>(o.y),
                  static_cast<i32>(o.x + list->cellWidth), static_cast<i32>(o.y + list->cellHeight)};
    FrGr().textureBltRect(sheet, &at, source, &rect, 0, mode & 1);
    return 0;
}

HGrMaterial FrImageListGetImage(HFrameImageList handle, u32 index, FrSize* uvSize,
                                FrPoint* uvOrigin) {
    ASSERT_MSG(uvSize && uvOrigin, "null out pointer");
    ImageList* list = Lookup(handle);
    Cell c = CheckedCell(list, index);
    // UVs run from the centre of the cell's first texel to the centre of its last, which keeps
    // filtering from picking up neighbouring cells. A 32-texel cell at x 32 in a 64-texel sheet
    // has origin 32.5 / 64 and size 31 / 64, ending at 63.5 / 64.
    float sw = static_cast<float>(list->sheetWidth), sh = static_cast<float>(list->sheetHeight);
    *uvSize = {static_cast<float>(list->cellWidth - 1) / sw,
               static_cast<float>(list->cellHeight - 1) / sh};
    *uvOrigin = {static_cast<float>(c.x) / sw + 0.5f / sw, static_cast<float>(c.y) / sh + 0.5f / sh};
    while (list->materials.Count() <= c.sheet)
        list->materials.Push(nullptr);
    // The material covers the whole sheet, so the cells of one sheet share it and differ only in
    // their UVs.
    if (!list->materials[c.sheet]) {
        HGrTexture textures[2];
        u32 n = 0;
        for (u32 p = 0; p < 2; ++p)
            if (HGrTexture t = SheetOrNull(list, p, c.sheet))
                textures[n++] = t;
        HGrMaterial m = FrGr().materialCreate(n, textures, list->blend, list->stageFlags, nullptr,
                                              nullptr, list->materialFlags | 0x3E0, list->sort);
        ASSERT_MSG(m, "material cannot be made");
        list->materials[c.sheet] = m;
    }
    // The list keeps its own handle for the cache and closes it itself; the duplicate is the
    // caller's.
    return HandleDup(list->materials[c.sheet]);
}

HGrTexture FrImageListGetImageRect(HFrameImageList handle, u32 index, FrSize* uvSize,
                                   FrPoint* uvOrigin) {
    ASSERT_MSG(uvSize && uvOrigin, "null out pointer");
    ImageList* list = Lookup(handle);
    Cell c = CheckedCell(list, index);
    // The result holds one cell at its top left, with sides rounded up to powers of two. A
    // 24-texel cell gets a 32-texel side, so its origin is 0.5 / 32 and its size 23 / 32.
    u32 w = PowerOfTwoAtLeast(list->cellWidth), h = PowerOfTwoAtLeast(list->cellHeight);
    float fw = static_cast<float>(w), fh = static_cast<float>(h);
    *uvOrigin = {0.5f / fw, 0.5f / fh};
    *uvSize = {static_cast<float>(list->cellWidth - 1) / fw,
               static_cast<float>(list->cellHeight - 1) / fh};
    const FrGraphicsOps& gr = FrGr();
    HGrTexture result =
        gr.textureCreateEmpty(FR_GR_FORMAT_ARGB8888, w, h, 0, kSheetTextureFlags);
    // textureBlt takes no source rectangle, so each plane's cell is first cut out into this
    // scratch texture at 0, 0 and then blitted whole onto the result.
    HGrTexture scratch =
        gr.textureCreateEmpty(FR_GR_FORMAT_ARGB8888, w, h, 0, kSheetTextureFlags);
    ASSERT_MSG(result && scratch, "image texture cannot be made");
    FrGrPoint origin{0, 0};
    FrGrRect rect{static_cast<i32>(c.x), static_cast<i32>(c.y),
                  static_cast<i32>(c.x + list->cellWidth), static_cast<i32>(c.y + list->cellHeight)};
    // Plane 0 has to go first, since plane 1 is blitted over it; the plane number doubles as the
    // blit's last argument.
    for (u32 p = 0; p < list->planes; ++p) {
        HGrTexture sheet = SheetOrNull(list, p, c.sheet);
        if (!sheet)
            continue;
        gr.textureBltRect(scratch, &origin, sheet, &rect, 0, 0);
        gr.textureBlt(result, &origin, scratch, p);
    }
    HandleClose(scratch);
    // A new texture that the list keeps no record of, so the caller owns it and later writes to
    // the cell do not reach it.
    return result;
}
