// Sequential reads through the stream layer against their limits: `cat` of a
// plain file of the same size, the same file read whole into memory, and
// decompression alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Archive/ExeFile.h"
#include "Base/compress/CmpIo.h"
#include "Base/os/ExeIo.h"
#include "Base/os/OsStr.h"

namespace {

// 64u << 20 is 67,108,864 bytes. Stream 1 and the plain file both have this size, so the stored
// read, `cat` and the whole read move equal amounts.
constexpr u32 kStoredSize = 64u << 20;
constexpr u32 kPackedSize = 16u << 20;

// The fixed seed gives the same bytes on every run, so results can be compared between runs.
std::string Noise(u32 n) {
    std::mt19937 rng(1);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(rng());
    return s;
}

// Whole words are appended until at least n bytes are there, then resize cuts the last word short.
// With only six words the result repeats heavily, which gives the compressor plenty to match.
std::string Text(u32 n) {
    std::mt19937 rng(2);
    static const char* words[] = {"stone ", "river ", "guard ", "lantern ", "north ", "ember "};
    std::string s;
    s.reserve(n);
    while (s.size() < n)
        s += words[rng() % 6];
    s.resize(n);
    return s;
}

struct Fixture {
    std::filesystem::path dir;
    ExeFileArchive* archive = nullptr;
    std::string plain;
    std::string text;

    Fixture() {
        ExeIoInit();
        ExeIoStart();
        // The random suffix keeps two runs at the same time out of each other's directory.
        dir = std::filesystem::temp_directory_path() / ("tl-archive-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        const std::string noise = Noise(kStoredSize);
        plain = (dir / "plain").string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any benchmark reads the file.
        std::ofstream(plain, std::ios::binary) << noise;
        text = Text(kPackedSize);
        u32 err = 0;
        archive = ExeFileArchiveOpen(OsUtf8ToWide((dir / "bench.arc").string()).c_str(),
                                     EXE_FILE_OPEN_WRITE, &err, nullptr);
        u32 token = 0;
        ExeFileStreamWrite(archive, 1, 0, noise.data(), kStoredSize, EXE_FILE_STORE_AS_GIVEN, &token);
        ExeFileStreamRelease(archive, 1, 0, &token);
        ExeFileStreamWrite(archive, 2, 0, text.data(), kPackedSize, 0, &token);
        ExeFileStreamRelease(archive, 2, 0, &token);
        // Wait until the archive has finished its pending work, so that it does not overlap the
        // timed loops.
        while (!ExeFileArchiveIsIdle(archive))
            ExeSleep(1);
    }
    // The archive is released before its directory is deleted. The error_code overload keeps a
    // failed removal from throwing out of a destructor.
    ~Fixture() {
        ExeFileArchiveRelease(archive);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The library may call a benchmark several times while it settles the iteration count. The static
// makes the costly setup happen once, at the first call, and callers fetch it before their timing
// loop.
Fixture& Get() {
    static Fixture f;
    return f;
}

void ReadStream(benchmark::State& state, u32 id, u32 expect) {
    Fixture& f = Get();
    for (auto _ : state) {
        // size starts at 0 in each iteration, so a lock that reports no size fails the check below
        // instead of passing on the previous value.
        u32 token = 0, size = 0;
        ExeFileStreamOpen(f.archive, id, 0, EXE_FILE_OPEN_READ, &token);
        const void* p = ExeFileStreamLock(f.archive, id, 0, &size);
        benchmark::DoNotOptimize(p);
        if (size != expect)
            state.SkipWithError("wrong size");
        ExeFileUnlock(p);
        ExeFileStreamRelease(f.archive, id, 0, &token);
    }
    // The count is widened before the multiplication: 64 iterations of 64 MiB are already 4 GiB,
    // past what 32 bits hold.
    state.SetBytesProcessed(i64(state.iterations()) * expect);
}

void BM_StoredStreamRead(benchmark::State& state) {
    ReadStream(state, 1, kStoredSize);
}
BENCHMARK(BM_StoredStreamRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatPlainFile(benchmark::State& state) {
    const std::string cmd = "cat '" + Get().plain + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("cat failed");
    }
    state.SetBytesProcessed(i64(state.iterations()) * kStoredSize);
}
// `cat` runs in a child process, whose processor time is not charged to this thread, so only wall
// time shows its cost.
BENCHMARK(BM_CatPlainFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes read whole into a new buffer, as the stream read must hand
// them over: `cat` streams through one small buffer it keeps reusing.
void BM_ReadPlainFileWhole(benchmark::State& state) {
    const std::string& path = Get().plain;
    for (auto _ : state) {
        // new char[] leaves the bytes uninitialised; a vector would add a pass of zeroing to the
        // measured time.
        std::unique_ptr<char[]> buffer(new char[kStoredSize]);
        std::ifstream in(path, std::ios::binary);
        in.read(buffer.get(), kStoredSize);
        if (in.gcount() != std::streamsize(kStoredSize))
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(i64(state.iterations()) * kStoredSize);
}
BENCHMARK(BM_ReadPlainFileWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompressedStreamRead(benchmark::State& state) {
    ReadStream(state, 2, kPackedSize);
}
BENCHMARK(BM_CompressedStreamRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecompressOnly(benchmark::State& state) {
    const std::string& text = Get().text;
    std::vector<u8> packed(kPackedSize), out(kPackedSize);
    u32 n = 0;
    CmpCompress(packed.data(), &n, text.data(), kPackedSize, nullptr, 0, 0);
    for (auto _ : state) {
        if (!CmpDecompress(out.data(), kPackedSize, packed.data(), n, nullptr, 0))
            state.SkipWithError("decompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * kPackedSize);
}
BENCHMARK(BM_DecompressOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
