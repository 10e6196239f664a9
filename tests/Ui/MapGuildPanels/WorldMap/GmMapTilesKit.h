#pragma once
// The map view's tile cache over a fake archive whose tile files become
// ready when a test says so, a fake explored grid, and the fixture continent
// of 4 x 3 tiles (fog grid 2 x 2 of 128-texel textures).
#include <set>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Array.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapTiles.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace gmmaptileskit {

constexpr u32 kTileFileBase = 7000;  // + row x 16 + column

struct Explored {
    u32 columns = 0, rows = 0;
    TArray<u32> bits;
    void Set(u32 columns_, u32 rows_) {
        columns = columns_, rows = rows_;
        bits.Free();
        for (u32 i = 0; i < (columns * rows + 31) / 32; ++i)
            bits.Push(0);
    }
    void Mark(u32 x, u32 y) {
        const u32 i = x + y * columns;
        bits[i / 32] |= 1u << (i % 32);
    }
};
inline Explored g_explored;

inline const GmMapLayerReaders kExploredReaders = {
    [](u32* columns, u32* rows) {
        *columns = g_explored.columns;
        *rows = g_explored.rows;
    },
    []() -> const TArray<u32>& { return g_explored.bits; },
    [](u32*, ChCliMarkerPos*, u32*) { return 0u; },
    [](u32, std::vector<u8>*, u32*, u32*) { return false; },    [](u32, std::vector<AgentId>* out) { out->clear(); },
    [](AgentId, float out[2]) { out[0] = out[1] = 0; },
    [](AgentId) { return 0u; },
    [](AgentId) -> const TextWord* { return nullptr; },    [](u32*, ChCliMarkerInfo*) { return 0u; },
    [](u32) {},    [](float out[2]) { out[0] = out[1] = GM_MAP_UNSET; },
    [](u32, AgentId*, float*) { return false; },
};

// Files that are in the archive answer ready only once they arrived.
class TileLayer : public FakeFileLayer {
public:
    std::set<u32> ready;
    bool StreamIsReady(FileArchiveVolume*, u32 id, u32) override { return ready.count(id) != 0; }
};

inline u32 TileFile(u32 level, u32, u32 x, u32 y) { return level == 0 ? kTileFileBase + y * 16 + x : 0; }

inline GmMapViewHooks TileHooks() {
    GmMapViewHooks h = *GmMapViewDefaultHooks();
    h.tileFile = TileFile;
    h.frontierBuild = nullptr;
    h.frontierModels = nullptr;
    return h;
}

class TileScope {
public:
    TileScope() {
        frtest::InstallRecorder();
        FileSetLayer(&layer);
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(archive);
        hooks = TileHooks();
        GmMapViewSetHooks(&hooks);
        GmMapLayerSetReaders(&kExploredReaders);
        g_explored = Explored{};
        // 4 x 3 tiles, background 1 x 1, fog 2 x 2 of 128 texels.
        scope.state.worldOverride = true;
        scope.state.worldRow = {0, 4, 3, 1, 1, 512, 2, 2, 0, 0, 2048, 1536};
    }
    ~TileScope() {
        GmMapLayerSetReaders(nullptr);
        GmMapViewSetHooks(nullptr);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive);
        FileSetLayer(nullptr);
        frtest::RemoveRecorder();
    }
    TileScope(const TileScope&) = delete;
    TileScope& operator=(const TileScope&) = delete;

    // Puts the tile's file in the archive; "TILE..." decodes on the recorder.
    void Store(u32 column, u32 row, const std::string& content) {
        FakeFileLayer::Archive(FileGetVolume(archive))->streams[{kTileFileBase + row * 16 + column, 0}] = content;
    }
    void Arrive(u32 column, u32 row) { layer.ready.insert(kTileFileBase + row * 16 + column); }
    void StoreAll(bool ready) {
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c) {
                Store(c, r, "TILEt" + std::to_string(c) + std::to_string(r));
                if (ready)
                    Arrive(c, r);
            }
    }

    TileLayer layer;
    HArchive archive = nullptr;
    GmMapViewHooks hooks{};
    gmmapwindowkit::MapWindowScope scope;
};

}  // namespace gmmaptileskit
