/*
 * Supplies the map layers with what they read from the character client, the agent views and
 * picture files through one replaceable table of function pointers, and builds two helpers beside
 * it. Readers in the default table that need the character client first test for its context and
 * give an empty answer without one. The explored test reads grid size and bits through whichever
 * table is installed, so a replacement changes its answers too. The tile cutter shares no state
 * and works on DXT1 blocks its caller has already loaded.
 */
#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/os/File.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuest.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvPresent.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Image/ImgMem.h"

namespace {

// The reader hands out a reference, so the empty array has to outlive the call; a local one would
// dangle.
const TArray<u32>& NoExploredBits() {
    static const TArray<u32> none;
    return none;
}

bool LoadDxt1Picture(u32 file, std::vector<u8>* blocks, u32* width, u32* height) {
    // The id comes from table data: one no archive can hold is no picture.
    if (!file || u64(file) > FILE_MAX_ID)
        return false;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    ImgLevelTable* pixels = nullptr;
    u32* palette = nullptr;
    ImgPixelFormat format{};
    ImgSize size{};
    u32 levels = 0;
    if (!GrImageLoadFile(name, &pixels, &palette, &format, &size, &levels))
        return false;
    // DXT1 stores 4 x 4 pixels in 8 bytes and partial blocks count whole: 301 x 200 pixels are 76
    // x 50 blocks, 30400 bytes. An empty picture gives 0 and is refused by the test below.
    const u64 bytes = ((u64(size.width) + 3) / 4) * ((u64(size.height) + 3) / 4) * 8;
    const bool usable = format == IMG_FMT_DXT1 && levels && pixels && pixels[0] && bytes &&
                        bytes == ImgCalcFormatLevelBytes(format, size, 0);
    if (usable) {
        blocks->assign(pixels[0], pixels[0] + bytes);
        *width = size.width;
        *height = size.height;
    }
    // Freed whether or not the picture was usable; the blocks were copied out before this.
    GrImageFree(pixels);
    return usable;
}

// Entries are matched to the fields of GmMapLayerReaders by position, so both must change in the
// same order.
const GmMapLayerReaders kLayerDefaults = {
    [](u32* columns, u32* rows) {
        *columns = *rows = 0;
        if (ChCliGetContext())
            ChCliGetExploredSize(columns, rows);
    },
    []() -> const TArray<u32>& { return ChCliGetContext() ? ChCliGetExploredBits() : NoExploredBits(); },
    [](u32* quest, ChCliMarkerPos* marker, u32* map) -> u32 {
        return ChCliGetContext() ? ChCliGetActiveQuest(quest, marker, map) : 0u;
    },
    LoadDxt1Picture,
    [](u32 mask, std::vector<AgentId>* out) {
        TArray<AgentId> agents;
        AvListViews(mask, &agents);
        out->assign(agents.Ptr(), agents.Ptr() + agents.Count());
    },
    AgentGetPosition2d,
    [](AgentId agent) { return AvGetCharNameColor(agent, 0); },
    [](AgentId agent) -> const TextWord* { return ChCliGetContext() ? ChCliGetAgentName(agent) : nullptr; },
    [](u32* cursor, ChCliMarkerInfo* out) -> u32 { return ChCliGetContext() ? ChCliNextMarker(cursor, out) : 0u; },
    [](u32 marker) {
        if (ChCliGetContext())
            ChCliRequest71(marker);
    },
    [](float out[2]) {
        ChCliMarkerPos p = ChCliMarkerPosNone();
        if (ChCliGetContext())
            ChCliGetReportedPosition(&p);
        out[0] = p.x;
        out[1] = p.y;
    },
    [](u32 n, AgentId* agent, float out[2]) {
        if (!ChCliGetContext())
            return false;
        u32 cursor = 0;
        // The walk restarts at the first hero on each call. When it ends before hero n, the result
        // is false and neither output is written.
        for (u32 i = 0; const HeroAgent* h = ChCliHeroAgentNext(&cursor); ++i)
            if (i == n) {
                *agent = h->agent;
                out[0] = h->commandPoint.x;
                out[1] = h->commandPoint.y;
                return true;
            }
        return false;
    },
};
const GmMapLayerReaders* s_layerReaders = &kLayerDefaults;

}  // namespace

const GmMapLayerReaders* GmMapLayerDefaultReaders() { return &kLayerDefaults; }
// Only the pointer is kept, so a table passed here must stay alive while it is installed.
void GmMapLayerSetReaders(const GmMapLayerReaders* readers) { s_layerReaders = readers ? readers : &kLayerDefaults; }
const GmMapLayerReaders* GmMapLayerReadersInUse() { return s_layerReaders; }

bool GmMapIsExplored(GmMapVec p) {
    u32 columns = 0, rows = 0;
    s_layerReaders->exploredSize(&columns, &rows);
    if (!columns)
        return true;
    // Rounding down keeps x = -5 in column -1, which is refused below; a plain cast would put it
    // in column 0.
    const double column = std::floor(double(p.x) / GM_MAP_EXPLORED_CELL);
    const double row = std::floor(double(p.y) / GM_MAP_EXPLORED_CELL);
    // A point that is not a number or lies before the grid has no bit.
    if (!(column >= 0) || !(row >= 0))
        return false;
    // With 10 columns, point (70, 40) is column 2, row 1, so bit 12. The sum stays a double until
    // it is known to lie inside the array, so a huge coordinate cannot overflow the integer index.
    const double bit = column + row * double(columns);
    const TArray<u32>& bits = s_layerReaders->exploredBits();
    if (bit >= double(bits.Count()) * 32.0)
        return false;
    const u64 index = u64(bit);
    return (bits[u32(index / 32)] >> (index % 32)) & 1u;
}

bool GmMapCutDxt1Tile(const u8* source, u64 size, u32 width, u32 height, u32 column, u32 row, u8* out) {
    std::memset(out, 0, GM_MAP_DXT1_TILE_BYTES);
    constexpr u64 kTileBlocks = GM_MAP_IMAGE_TILE / 4;
    const u64 across = (u64(width) + 3) / 4, down = (u64(height) + 3) / 4;
    if (!source || across * down * 8 > size)
        return false;
    const u64 firstColumn = u64(column) * kTileBlocks, firstRow = u64(row) * kTileBlocks;
    // A tile wholly outside the picture is no error: it succeeds with all bytes zero.
    if (firstColumn >= across || firstRow >= down)
        return true;
    const u64 columns = std::min(kTileBlocks, across - firstColumn);
    const u64 rows = std::min(kTileBlocks, down - firstRow);
    // The strides differ: a source row is `across` blocks long, a tile row 64. For a picture 300
    // pixels wide, tile column 1 starts at block 64 and takes the last 11 blocks, 88 bytes a row.
    for (u64 y = 0; y < rows; ++y)
        std::memcpy(out + y * kTileBlocks * 8, source + ((firstRow + y) * across + firstColumn) * 8, size_t(columns * 8));
    return true;
}
