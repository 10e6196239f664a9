#pragma once
// Seeds of the zones fuzz targets: the builder's fixture files of one form.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline void ZnFuzzSeedFiles(const std::string& extension, std::vector<std::string>* seeds) {
    for (const auto& e : std::filesystem::directory_iterator(ZN_FIXTURE_DIR)) {
        if (e.path().extension() != extension)
            continue;
        std::ifstream f(e.path(), std::ios::binary);
        seeds->emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
}
