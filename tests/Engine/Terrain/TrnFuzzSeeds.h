#pragma once
// Seeds of the terrain fuzz targets: the builder's fixture files, and the
// input copied into a block of its exact size so that a read past the range
// is seen.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline void TrnFuzzSeedFiles(std::vector<std::string>* seeds, const std::string& prefix, const std::string& head = "") {
    for (const auto& e : std::filesystem::directory_iterator(TRN_FIXTURE_DIR)) {
        if (e.path().filename().string().rfind(prefix, 0) != 0)
            continue;
        std::ifstream f(e.path(), std::ios::binary);
        seeds->push_back(head + std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()));
    }
}

inline std::vector<uint8_t> TrnFuzzExact(const uint8_t* data, size_t size) {
    return std::vector<uint8_t>(data, data + size);
}
