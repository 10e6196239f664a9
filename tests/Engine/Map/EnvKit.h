#pragma once
// Environment components written by the tools/map builder, as the map load
// hands them over.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Riff.h"
#include "Engine/Map/EnvData.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPath.h"
#include "tests/Engine/Map/MapTestKit.h"

struct EnvBlob {
    maptest::Bytes data;
    std::u16string names;  // each name with its zero, then an empty one
    bool hasNames = false;
    const char16_t* Names() const { return hasNames ? names.c_str() : nullptr; }
    EnvState* Import() const { return EnvDataImport(u32(data.size()), data.data(), Names()); }
};

// One map file per entry, each holding an Environment component described
// by `entry` ("fields" and, when given, "names"); the component's bytes and
// names as the map load hands them over.
inline std::vector<EnvBlob> BuildEnvs(const std::vector<std::string>& entries) {
    std::vector<std::string> maps;
    for (const std::string& e : entries)
        maps.push_back(R"({"components": [{"component": "Environment", )" + e + "}]}");
    const std::vector<maptest::Bytes> files = maptest::BuildMaps(maps);
    std::vector<EnvBlob> out;
    const u32 id = MapChunkId(MAP_COMP_ENVIRONMENT, MAP_LEVEL_BLOATED);
    const u32 list = MapDependencyChunkId(MAP_COMP_ENVIRONMENT, MAP_LEVEL_BLOATED);
    for (const maptest::Bytes& f : files) {
        EnvBlob b;
        HRiff riff = RiffOpen(0, u32(f.size()), f.data());
        EXPECT_TRUE(riff);
        if (!riff)
            return {};
        u32 size = 0;
        if (const u8* p = RiffChunkLock(riff, id, &size)) {
            b.data.assign(p, p + size);
            RiffChunkUnlock(riff, id);
        }
        if (const u8* p = RiffChunkLock(riff, list, &size)) {
            TArray<char16_t> names;
            EXPECT_TRUE(MapPathRead(size, p, &names));
            b.names.assign(names.Ptr(), names.Ptr() + names.Count());
            b.names.push_back(0);
            b.hasNames = true;
            RiffChunkUnlock(riff, list);
        }
        RiffClose(riff);
        out.push_back(std::move(b));
    }
    return out;
}

