// Helper of the re-bloat kill test: keeps re-bloating map files into stream 1
// of one archive entry until it is killed, or says which source stream 1
// now holds the conversion of.
//   map_rebloat_writer write ARC SRCDIR COUNT FIRST
//       stream 0 = SRCDIR/(k % COUNT).map, then the re-bloat, for k = FIRST,
//       FIRST + 1, ...; prints "rebloated k" once the archive is idle again
//   map_rebloat_writer verify ARC SRCDIR COUNT
//       reopens as a restart would; prints "state j" (stream 1 is the
//       conversion of source j), "state none" (no stream 1) or "torn"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Archive/ExeFile.h"
#include "Base/os/ExeIo.h"
#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapStandIn.h"

namespace {

constexpr u32 kFileId = 0x5151;

using Bytes = std::vector<u8>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WaitIdle(HArchive archive) {
    auto* volume = static_cast<ExeFileArchive*>(FileGetVolume(archive));
    while (!ExeFileArchiveIsIdle(volume))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Bytes Bloated(const Bytes& stored) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kFileId, name);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<u8> out;
    if (!MapDataBloat(name, stored.data(), u32(stored.size()), MAP_KIND_CLIENT, 2, &progress, &out,
                      nullptr, nullptr))
        return {};
    MapAppendPreparedMark(&out);
    return Bytes(out.begin(), out.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: map_rebloat_writer write|verify ARC SRCDIR COUNT [FIRST]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const u32 count = u32(std::strtoul(argv[4], nullptr, 10));
    std::vector<Bytes> sources;
    for (u32 i = 0; i < count; ++i)
        sources.push_back(ReadFile(std::string(argv[3]) + "/" + std::to_string(i) + ".map"));
    // The path component's bloat needs the path-map builders, not built yet.
    static MapComponentOps ops = g_mapDefaultComponentOps;
    ops.path = &g_mapStandInPath;
    MapDataSetComponentOps(&ops);
    ExeIoInit();
    FileSetLayer(ExeFileLayerGet());
    const std::u16string path = OsUtf8ToWide(argv[2]);
    HArchive archive = ArchiveOpen(path.c_str(), FILE_READ | FILE_WRITE, nullptr, nullptr);
    if (!archive) {
        std::printf("cannot open\n");
        return 1;
    }
    ArchiveSetDefault(archive);
    if (mode == "write" && argc == 6) {
        // A new archive's first header goes out in the background: kills
        // start once it is on disk.
        WaitIdle(archive);
        std::printf("ready\n");
        std::fflush(stdout);
        for (u64 k = std::strtoull(argv[5], nullptr, 10);; ++k) {
            const Bytes& src = sources[k % count];
            HFile f = ArchiveFileOpen(nullptr, kFileId, MAP_STREAM_STORED, FILE_WRITE, nullptr);
            FileWrite(f, src.data(), u32(src.size()));
            HandleClose(f);
            TArray<u8> out;
            MsProgress progress;
            MsProgressInit(&progress, nullptr, nullptr);
            if (!MapRebloat(kFileId, MAP_KIND_CLIENT, u32(src.size()), src.data(), &out, &progress)) {
                std::printf("failed %llu\n", static_cast<unsigned long long>(k));
                return 1;
            }
            WaitIdle(archive);
            std::printf("rebloated %llu\n", static_cast<unsigned long long>(k));
            std::fflush(stdout);
        }
    }
    if (mode != "verify")
        return 2;
    HFile f = ArchiveFileOpen(nullptr, kFileId, MAP_STREAM_PREPARED, FILE_READ, nullptr);
    if (!f) {
        std::printf("state none\n");
    } else {
        u32 size = 0;
        const auto* p = static_cast<const u8*>(FileLock(f, &size));
        const Bytes held(p, p + size);
        FileUnlock(f, p);
        HandleClose(f);
        int state = -1;
        for (u32 i = 0; i < count && state < 0; ++i)
            if (held == Bloated(sources[i]))
                state = int(i);
        if (state < 0)
            std::printf("torn\n");
        else
            std::printf("state %d\n", state);
    }
    ArchiveSetDefault(nullptr);
    WaitIdle(archive);
    HandleClose(archive);
    return 0;
}
