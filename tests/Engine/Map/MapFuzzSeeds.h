#pragma once
// The builder's seed files whose names start with one of the prefixes, in
// name order.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

inline void MapFuzzSeedFiles(std::initializer_list<const char*> prefixes, std::vector<std::string>* seeds) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(MAP_FUZZ_SEED_DIR))
        for (const char* prefix : prefixes)
            if (e.path().filename().string().rfind(prefix, 0) == 0)
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        seeds->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}
