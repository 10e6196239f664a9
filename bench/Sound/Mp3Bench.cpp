// MP3 decoding time beside libmpg123 (its default decoder and its generic
// one) on the same file held in memory: 120 s of stereo at 192 kbps, made
// once with sox and lame in the build folder. Output is 16-bit PCM.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Sound/Mp3Api.h"

namespace {

// Decodes one in-memory MP3 from start to end per iteration, with the engine's decoder and with
// two libmpg123 decoders. File supplies the shared input and makes it when it is not yet on disk,
// using Run to start sox and lame and to accept only a child that ended with exit code 0. The
// decoded byte count is reported as pcm_MB, so the outputs can be checked against each other.
bool Run(const std::vector<std::string>& argv) {
    PlatChild* child = PlatChildStart(argv, nullptr);
    if (!child)
        return false;
    char buf[4096];
    // The output is read and thrown away until the child has no more, so that it cannot block on a
    // full pipe before the wait below.
    while (PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof(buf), 120000) > 0) {
    }
    // Starts at a failing value, so a code that was never filled in is not taken for success.
    int code = -1;
    bool ended = PlatChildWait(child, 120000, &code);
    PlatChildClose(child);
    return ended && code == 0;
}

const std::vector<u8>& File() {
    // Built on the first call and kept for the whole run. The MP3 stays on disk, so later runs
    // skip the encoding.
    static std::vector<u8> data = [] {
        std::string dir = TL_BENCH_BUILD_DIR;
        std::string mp3 = dir + "/mp3_bench_120s_192k.mp3";
        std::ifstream probe(mp3, std::ios::binary);
        if (!probe) {
            std::string wav = dir + "/mp3_bench_120s.wav";
            if (!Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "120", "pinknoise", "sine",
                      "200:4000", "vol", "0.5"}) ||
                !Run({"lame", "--quiet", "-b", "192", wav, mp3}))
                std::fprintf(stderr, "sox and lame are needed to make the bench file\n");
            // The WAV is only a step on the way: 120 s x 44100 x 4 bytes is about 21 MB.
            std::remove(wav.c_str());
        }
        // If the file could not be made, this stream fails to open and the result is an empty
        // vector.
        std::ifstream in(mp3, std::ios::binary);
        return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return data;
}

void BM_Mp3Decode(benchmark::State& state) {
    const std::vector<u8>& file = File();
    Mp3Startup();
    auto dec = std::make_unique<Mp3Decoder>();
    // Room for one MPEG-1 Layer III frame: 1152 samples x 2 channels x 2 bytes = 4608.
    std::vector<u8> out(4608);
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        if (!Mp3Open(dec.get(), file.data(), u32(file.size()), nullptr)) {
            state.SkipWithError("no MP3 file");
            return;
        }
        for (;;) {
            // Pointer and free space are reset for each frame, so frames overwrite one another.
            // The bytes made are the drop in free: a full frame leaves 0 and adds 4608.
            u8* p = out.data();
            u32 free = u32(out.size());
            if (Mp3DecodeFrame(dec.get(), &p, &free) != 1)
                break;
            bytes += out.size() - free;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["pcm_MB"] = double(bytes) / 1e6;
}

void Mpg123Decode(benchmark::State& state, const char* decoder) {
    const std::vector<u8>& file = File();
    mpg123_init();
    int err = 0;
    std::vector<u8> out(1 << 16);
    size_t bytes = 0;
    for (auto _ : state) {
        mpg123_handle* mh = mpg123_new(decoder, &err);
        if (!mh) {
            state.SkipWithError("mpg123_new failed");
            return;
        }
        mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0);
        // With gapless off, libmpg123 does not trim the encoder's delay and padding, so those
        // samples are decoded and counted too.
        mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        // All output formats are cleared before one is allowed, which pins the output to 44.1 kHz
        // stereo 16-bit.
        mpg123_format_none(mh);
        mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(mh);
        size_t done = 0;
        bytes = 0;
        // The whole file is fed at once; the loop then passes no input and only drains output. A
        // feed has no known end, so MPG123_NEED_MORE is the normal way out.
        int r = mpg123_decode(mh, file.data(), file.size(), out.data(), out.size(), &done);
        bytes += done;
        while (r != MPG123_ERR && r != MPG123_NEED_MORE) {
            r = mpg123_decode(mh, nullptr, 0, out.data(), out.size(), &done);
            bytes += done;
        }
        mpg123_delete(mh);
    }
    state.SetLabel(decoder ? decoder : "default");
    state.counters["pcm_MB"] = double(bytes) / 1e6;
}

void BM_Mpg123Default(benchmark::State& state) {
    Mpg123Decode(state, nullptr);
}
void BM_Mpg123Generic(benchmark::State& state) {
    Mpg123Decode(state, "generic");
}

BENCHMARK(BM_Mp3Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123Default)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123Generic)->Unit(benchmark::kMillisecond);

}  // namespace
