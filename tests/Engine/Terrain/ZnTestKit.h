/*
 * Loads a built zone fixture from its three files into memory and imports it as a ZoneSet over a
 * square map of 3072 units, with a guard type that destroys such a set.
 */
#pragma once
// Zones fixtures of the builder (tools/zones/zn_build.py) and small helpers
// of the zones tests.
#include <string>
#include <vector>

#include "Engine/Terrain/ZnApi.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"

inline constexpr float kZnMap[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};

struct ZnFixture {
    TrnBytes packed, sized;
    std::vector<char16_t> names;
    explicit ZnFixture(const std::string& name) {
        const std::string base = std::string(ZN_FIXTURE_DIR) + "/" + name;
        packed = TrnReadFile(base + ".packed");
        sized = TrnReadFile(base + ".sized");
        const TrnBytes n = TrnReadFile(base + ".names");
        names.resize(n.size() / 2);
        // An empty vector may return a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (!names.empty())
            std::memcpy(names.data(), n.data(), names.size() * 2);
    }
    ZoneSet* Import() const { return ZnImport(kZnMap, 0, sized.data(), u32(sized.size()), names.data()); }
};

// Destroys the zone set on scope exit.
struct ZnHold {
    ZoneSet* zones;
    explicit ZnHold(ZoneSet* z) : zones(z) {}
    ~ZnHold() {
        if (zones)
            ZnDestroy(zones);
    }
    // A copy would destroy the same set twice.
    ZnHold(const ZnHold&) = delete;
    ZnHold& operator=(const ZnHold&) = delete;
};
