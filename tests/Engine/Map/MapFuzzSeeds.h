#pragma once
// The map fuzz targets' seeds: the builder's seed files whose names start
// with a prefix, in name order.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline void MapFuzzSeeds(const std::string& prefix, std::vector<std::string>* seeds) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(MAP_FUZZ_SEED_DIR))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        seeds->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}
