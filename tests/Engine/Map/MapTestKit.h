/*
 * Gives map tests their input and records what the map code does with it. Descriptions go as JSON
 * text into a scratch folder, a Python tool run through the shell turns them into map files or hex
 * lines, and these come back as bytes; the listing goes the other way, from bytes to chunks. The
 * recorder classes install a hook when constructed and remove it when destroyed. Their callbacks
 * carry no user pointer, so what they record sits in statics shared by all instances, and two of
 * one kind should not live at the same time. A failed command is reported as a test failure, but
 * the helpers carry on with whatever output there is.
 */
#pragma once
// Shared by the map tests: log capture and the tools/map builder, run at
// test time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapNeighbours.h"
#include "Engine/Map/MapStandIn.h"
#include "tests/TestPyRun.h"

namespace maptest {

using Bytes = std::vector<u8>;

// Log lines written while it lives.
class LogCapture {
public:
    // Empties the shared list before listening, so lines from an earlier capture don't show up in
    // this one.
    LogCapture() {
        Lines().clear();
        LogAddListener(Listen);
    }
    ~LogCapture() { LogRemoveListener(Listen); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::vector<std::u16string>& lines() const { return Lines(); }
    void Clear() { Lines().clear(); }

private:
    // A static inside the function rather than a member, since Listen is a plain function without
    // an instance. Constructing another capture clears it.
    static std::vector<std::u16string>& Lines() {
        static std::vector<std::u16string> lines;
        return lines;
    }
    static void Listen(u32, const char16_t* text) { Lines().push_back(text); }
};

// A scratch folder for one test, removed afterwards.
struct Scratch {
    std::filesystem::path path;
    Scratch() {
        // Tells apart two folders made by one process within the same clock tick; the time stamp
        // does so between processes.
        static int counter;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path = std::filesystem::temp_directory_path() /
               ("tl_map_" + std::to_string(stamp) + "_" + std::to_string(++counter));
        std::filesystem::create_directories(path);
    }
    ~Scratch() {
        // With the error code, a folder that can't be removed is ignored instead of throwing out
        // of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The map's neighbours recorded as text ("model 1", "sound 500", ...) while
// it lives; the defaults are back afterwards.
class NeighbourRecorder {
public:
    NeighbourRecorder() {
        Calls().clear();
        // Back to success, so a failure set by an earlier test doesn't carry over.
        TextureResult() = true;
        // Static because MapSetNeighbours is given its address, which has to stay valid after the
        // constructor returns.
        static const MapNeighbours ops = {
            [](u32 on) { Calls().push_back("model " + std::to_string(on)); },
            [] { Calls().push_back("vis invalidate"); },
            [] { Calls().push_back("vis reset"); },
            [](u32 fade) { Calls().push_back("sound " + std::to_string(fade)); },
            [](u32 kind, u32 value) {
                Calls().push_back("terrain " + std::to_string(kind) + " " + std::to_string(value));
            },
            [](TerrainObject* t) { Calls().push_back(t ? "terrain apply" : "terrain apply (none)"); },
            [](u32 size, const u8*, TArray<u8>* out) {
                Calls().push_back("texture " + std::to_string(size));
                // The output byte is the same for any input and is pushed even when the result is
                // set to failure.
                out->Push(0x7E);
                return TextureResult();
            },
        };
        MapSetNeighbours(&ops);
    }
    ~NeighbourRecorder() { MapSetNeighbours(nullptr); }
    NeighbourRecorder(const NeighbourRecorder&) = delete;
    NeighbourRecorder& operator=(const NeighbourRecorder&) = delete;
    const std::vector<std::string>& calls() const { return Calls(); }
    void Clear() { Calls().clear(); }
    // What the texture conversion returns.
    void SetTextureResult(bool ok) { TextureResult() = ok; }

private:
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
    static bool& TextureResult() {
        static bool ok = true;
        return ok;
    }
};

// The default rows with Path on its stand-in while it lives: the path
// component's bloat needs the path-map builders, which do not exist yet.
class PathRowStandIn {
public:
    PathRowStandIn() {
        // Static for the same reason as the neighbour table: its address is handed over. It is
        // filled anew each time, so it starts from the current default rows.
        static MapComponentOps ops;
        ops = g_mapDefaultComponentOps;
        ops.path = &g_mapStandInPath;
        MapDataSetComponentOps(&ops);
    }
    ~PathRowStandIn() { MapDataSetComponentOps(nullptr); }
    PathRowStandIn(const PathRowStandIn&) = delete;
    PathRowStandIn& operator=(const PathRowStandIn&) = delete;
};

inline std::string Builder() {
    // The single quotes let the path contain spaces; a single quote within the path would end the
    // argument early.
    return TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/map/map_build.py'";
}

inline Bytes ReadBytes(const std::filesystem::path& p) {
    // A file that can't be opened reads as empty bytes, without an error of its own.
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& p, const void* data, size_t size) {
    std::ofstream out(p, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

inline std::string Run(const std::string& command) {
    std::string out;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. The output is returned even after a failure.
    EXPECT_EQ(TestPyCommand(command, &out), 0) << command;
    return out;
}

// The map files the builder writes for JSON descriptions, in one run.
inline void WriteJsonList(const std::filesystem::path& p, const std::vector<std::string>& items) {
    // The items are pasted in as they are, so each must already be valid JSON. No items give "[]".
    std::string list = "[";
    for (size_t i = 0; i < items.size(); ++i)
        list += (i ? ",\n" : "") + items[i];
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // builder reads it.
    std::ofstream(p) << list << "]";
}

inline std::vector<Bytes> BuildMaps(const std::vector<std::string>& jsons) {
    Scratch s;
    WriteJsonList(s.path / "desc.json", jsons);
    Run(Builder() + " write-many '" + s.path.string() + "' '" + (s.path / "desc.json").string() + "'");
    std::vector<Bytes> out;
    // The builder names its files by position: description 0 becomes 0.map. The bytes are read
    // before the scratch folder disappears on return.
    for (size_t i = 0; i < jsons.size(); ++i)
        out.push_back(ReadBytes(s.path / (std::to_string(i) + ".map")));
    return out;
}

inline Bytes BuildMap(const std::string& json) {
    return BuildMaps({json})[0];
}

inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    // Takes two digits at a time, so "0aff" gives 10 and 255. A single digit left at the end is
    // dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(u8(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// One component's data as the builder encodes it, for entries
// {"component", "fields", "level"}, in one run.
inline std::vector<Bytes> Encode(const std::vector<std::string>& entries) {
    Scratch s;
    WriteJsonList(s.path / "encode.json", entries);
    std::istringstream in(Run(Builder() + " encode '" + (s.path / "encode.json").string() + "'"));
    std::vector<Bytes> out;
    // The builder prints one line for each entry, with "-" for empty data, so an empty result
    // still holds its place in the order.
    for (std::string line; std::getline(in, line);)
        out.push_back(line == "-" ? Bytes{} : FromHex(line));
    EXPECT_EQ(out.size(), entries.size());
    return out;
}

inline std::string Hex(const u8* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // High digit first and always two per byte, so 10 becomes "0a" and FromHex can read it back.
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

struct ListedChunk {
    u32 id;
    u32 size;
    std::string hex;  // "" for an empty chunk
    // Compares member by member, which lets tests compare whole chunk lists directly.
    bool operator==(const ListedChunk&) const = default;
};

struct Listing {
    u32 version = 0;
    std::vector<ListedChunk> chunks;  // in file order
};

// The builder's reading of map files, in one run.
inline std::vector<Listing> ListMaps(const std::vector<Bytes>& files) {
    Scratch s;
    std::string command = Builder() + " list";
    for (size_t i = 0; i < files.size(); ++i) {
        const auto path = s.path / (std::to_string(i) + ".map");
        WriteBytes(path, files[i].data(), files[i].size());
        command += " '" + path.string() + "'";
    }
    std::istringstream in(Run(command));
    std::vector<Listing> out;
    std::string word, hex;
    u32 size;
    // The output is read word by word: "version" and a number open a new listing, and any other
    // word is a chunk id in hex, followed by its size and its bytes. Chunks go to the latest
    // listing.
    while (in >> word) {
        if (word == "version") {
            out.emplace_back();
            in >> out.back().version;
        } else if (in >> size >> hex && !out.empty()) {
            out.back().chunks.push_back({u32(std::stoul(word, nullptr, 16)), size, hex == "-" ? "" : hex});
        }
    }
    return out;
}

inline Listing ListMap(const Bytes& file) {
    std::vector<Listing> all = ListMaps({file});
    // No listing at all comes back as version 0 without chunks instead of an invalid access.
    return all.empty() ? Listing{} : all[0];
}

}  // namespace maptest
