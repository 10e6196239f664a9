// One frame of store pages polling their images: 1,000 loaded ids and 50
// still coming, through the store cache and through a reference hash map.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "tests/Base/os/FileFake.h"

namespace {

constexpr u32 kReady = 1000, kPending = 50;

// Every id is in the archive; pending ones are still being written.
class BenchLayer : public FakeFileLayer {
public:
    bool StreamIsReady(FileArchiveVolume*, u32 id, u32) override { return id < 0x100000; }
};

void NoRequest(u32, const u32*, u32) {}

std::vector<u32> FrameIds() {
    std::vector<u32> ids;
    for (u32 i = 0; i < kReady; ++i)
        ids.push_back(0x10000 + i * 37);
    for (u32 i = 0; i < kPending; ++i)
        ids.push_back(0x200000 + i * 41);
    return ids;
}

void BM_StoreFilePollFrame(benchmark::State& state) {
    BenchLayer layer;
    FileSetLayer(&layer);
    HArchive archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
    ArchiveSetDefault(archive);
    StoreFileSetRequester(NoRequest);
    const std::vector<u32> ids = FrameIds();
    for (u32 id : ids)
        FakeFileLayer::Archive(FileGetVolume(archive))->streams[{id, 0}] = "image";
    for (u32 id : ids)
        StoreFileRequest(id, 0);
    for (auto _ : state) {
        u32 ready = 0;
        for (u32 id : ids)
            ready += StoreFileRequest(id, 0);
        benchmark::DoNotOptimize(ready);
    }
    state.SetItemsProcessed(state.iterations() * i64(ids.size()));
    StoreFileClear();
    StoreFileSetRequester(nullptr);
    HandleCloseSafe(archive);
    FileSetLayer(nullptr);
}
BENCHMARK(BM_StoreFilePollFrame);

// The same ids in the reference map; pending ones stored as not loaded.
void BM_ReferenceMapPollFrame(benchmark::State& state) {
    const std::vector<u32> ids = FrameIds();
    absl::flat_hash_map<u32, bool> map;
    for (u32 i = 0; i < ids.size(); ++i)
        map[ids[i]] = i < kReady;
    for (auto _ : state) {
        u32 ready = 0;
        for (u32 id : ids) {
            auto it = map.find(id);
            ready += it != map.end() && it->second;
        }
        benchmark::DoNotOptimize(ready);
    }
    state.SetItemsProcessed(state.iterations() * i64(ids.size()));
}
BENCHMARK(BM_ReferenceMapPollFrame);

}  // namespace
