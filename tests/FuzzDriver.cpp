// Stand-alone driver for fuzz targets when libFuzzer is not available: feeds
// the target seed inputs (files named on the command line, or those the target
// offers through TlFuzzSeeds) and deterministic mutations of them.
// Usage: <target> [runs] [file ...]
//        <target> --write-seeds <folder>   (the seeds as files: a libFuzzer corpus)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Calls the fuzz target once with each seed unchanged, then with mutated copies: each run picks a
// seed, applies one to eight edits in a row and passes the result on. The target's return value is
// ignored, so a finding has to end the process; reaching the last line means that none did. With
// --write-seeds the target's own seeds go to files and nothing is run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, so a target may leave it out; its address is then null, which is why it is tested before
// each call.
extern "C" __attribute__((weak)) void TlFuzzSeeds(std::vector<std::string>* seeds);

int main(int argc, char** argv) {
    long runs = 20000;
    std::vector<std::string> seeds;
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
        if (TlFuzzSeeds)
            TlFuzzSeeds(&seeds);
        for (size_t i = 0; i < seeds.size(); ++i) {
            std::string path = std::string(argv[2]) + "/seed-" + std::to_string(i);
            std::ofstream out(path, std::ios::binary);
            out << seeds[i];
            if (!out) {
                std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
                return 1;
            }
        }
        std::printf("fuzz: %zu seeds written to %s\n", seeds.size(), argv[2]);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        long n = std::strtol(argv[i], &end, 10);
        // Only the first argument can be the run count; a number in a later place is taken as a
        // file name. With 0 the seeds are still run, but no mutations.
        if (end && *end == 0 && i == 1) {
            runs = n;
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (TlFuzzSeeds)
        TlFuzzSeeds(&seeds);
    // One empty seed keeps the modulo by seeds.size() below from dividing by zero.
    if (seeds.empty())
        seeds.emplace_back();

    // The fixed seed makes the same arguments and seed inputs give the same mutations, so a
    // finding can be repeated.
    std::mt19937 rng(12345);
    for (const std::string& s : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    for (long r = 0; r < runs; ++r) {
        std::string input = seeds[rng() % seeds.size()];
        unsigned edits = 1 + rng() % 8;
        for (unsigned e = 0; e < edits; ++e) {
            switch (rng() % 6) {
            case 0:  // flip a bit
                if (!input.empty())
                    input[rng() % input.size()] ^= char(1u << (rng() % 8));
                break;
            case 1:  // random byte
                if (!input.empty())
                    input[rng() % input.size()] = char(rng());
                break;
            case 2:  // truncate
                // The new length is below the old one and may be 0, hence the empty checks in the
                // other edits.
                if (!input.empty())
                    input.resize(rng() % input.size());
                break;
            case 3:  // insert bytes
                // Inserts 1 to 16 copies of a single byte value.
                input.insert(input.empty() ? 0 : rng() % input.size(), std::string(1 + rng() % 16, char(rng())));
                break;
            case 4:  // interesting value
                if (input.size() >= 4) {
                    static const uint32_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
                    uint32_t v = values[rng() % 9];
                    // The last start is size - 4, so all four bytes fit: with 4 bytes the only
                    // start is 0. They are written low byte first, 0x80 as 80 00 00 00.
                    size_t at = rng() % (input.size() - 3);
                    for (int b = 0; b < 4; ++b)
                        input[at + b] = char(v >> (8 * b));
                }
                break;
            default:  // fully random input
                input.resize(rng() % 512);
                for (char& c : input)
                    c = char(rng());
                break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    std::printf("fuzz: %ld runs over %zu seeds, no finding\n", runs, seeds.size());
    return 0;
}
