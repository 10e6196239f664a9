/*
 * Plays the engine's part towards the device for the shader tests. A test fills the one shared
 * ShEngine object, and the device reaches it through the callback table from Dx9ShaderCallbacks,
 * whose functions look up programs and constants there and write down what was marked used. The
 * callbacks carry no context pointer, hence the shared object. Dx9ShaderKit resets it before each
 * test and hooks up the log, so nothing carries over.
 */
#pragma once
// The shader tests' engine side: material programs with precompiled chunks
// (read from the fixture builder's material files), their flags and
// per-stage values, material constants, the device's constant values, what
// was marked used, and the log.
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"

struct Dx9ShaderEngine {
    struct Program {
        std::string chunk;  // empty: none
        u32 flags = 0;
        std::vector<u32> values;
    };
    std::map<u32, Program> programs;
    std::map<std::string, u32> constIds;
    std::vector<std::pair<u32, u32>> marked;  // type, id
    // Four floats for each constant; ShaderConsts derives the count by dividing by four.
    std::vector<float> deviceConsts;
    std::vector<std::string> log;
};

inline Dx9ShaderEngine& ShEngine() {
    static Dx9ShaderEngine s_engine;
    return s_engine;
}

// The "DX9S" chunk of a fixture's material file, header included.
inline std::string Dx9sFixture(const std::string& name) {
    std::string index = DX_DX9S_INDEX;
    std::string path = index.substr(0, index.rfind('/') + 1) + name + ".amat";
    std::ifstream in(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(file.size(), 8u) << path;
    // Chunks start after an 8-byte file header. Each has a 4-byte tag and a 4-byte size that
    // leaves out those 8 bytes, so a chunk at 8 with size 20 is followed by one at 36.
    for (size_t at = 8; at + 8 <= file.size();) {
        u32 size;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "DX9S") == 0)
            return file.substr(at, 8 + size_t(size));
        at += 8 + size_t(size);
    }
    ADD_FAILURE() << "no DX9S chunk in " << path;
    return {};
}

namespace dx9shaderkit {

// Hands out a pointer into deviceConsts, which goes stale when a test resizes the vector.
inline void ShaderConsts(u32, u32* count, const float** table) {
    *count = static_cast<u32>(ShEngine().deviceConsts.size() / 4);
    *table = ShEngine().deviceConsts.empty() ? nullptr : ShEngine().deviceConsts.data();
}
inline void MarkUsed(u32, u32 type, u32 id) {
    ShEngine().marked.emplace_back(type, id);
}
inline u32 ConstRegister(const char* name, u32) {
    auto& ids = ShEngine().constIds;
    auto it = ids.find(name);
    if (it != ids.end())
        return it->second;
    // Ids count up from 0 in the order names are first asked for. The size is taken before the
    // insertion below, which would raise it by one.
    u32 id = static_cast<u32>(ids.size());
    ids[name] = id;
    return id;
}
inline const void* FindChunk(u32 id, u32 code, u32* flags, u32* count, const u32** values) {
    auto it = ShEngine().programs.find(id);
    EXPECT_NE(it, ShEngine().programs.end());
    Dx9ShaderEngine::Program& p = it->second;
    *flags = p.flags;
    *count = static_cast<u32>(p.values.size());
    *values = p.values.data();
    // Flags and values are already filled in by now, so the caller gets them even when the program
    // has no chunk with this code.
    if (p.chunk.size() < 8 || std::memcmp(p.chunk.data(), &code, 4) != 0)
        return nullptr;
    return p.chunk.data();
}
inline u32 HasChunks(u32 id) {
    return ShEngine().programs.count(id);
}
inline void Listen(u32 level, const char16_t* text) {
    std::u16string t(text);
    ShEngine().log.push_back(std::to_string(level) + " " + std::string(t.begin(), t.end()));
}

}  // namespace dx9shaderkit

inline const GrDdiCallbacks* Dx9ShaderCallbacks() {
    // Built once, on the first call, as a copy of the fake's table with five slots replaced; the
    // other slots keep the fake's behaviour.
    static GrDdiCallbacks s_table = [] {
        GrDdiCallbacks t = *DxFakeCallbacks();
        // The cast drops the signature, so the compiler cannot check that a function fits its
        // slot. A changed parameter list has to be matched here by hand.
        auto P = [](auto f) { return reinterpret_cast<GrDdiProc>(f); };
        t.slot[GR_CB_GET_SHADER_CONSTS] = P(&dx9shaderkit::ShaderConsts);
        t.slot[GR_CB_MARK_USED] = P(&dx9shaderkit::MarkUsed);
        t.slot[GR_CB_MAT_CONST_REGISTER] = P(&dx9shaderkit::ConstRegister);
        t.slot[GR_CB_MAT_GET_DATA_CHUNK] = P(&dx9shaderkit::FindChunk);
        t.slot[GR_CB_MAT_IS_FILE_PROGRAM] = P(&dx9shaderkit::HasChunks);
        return t;
    }();
    return &s_table;
}

class Dx9ShaderKit : public Dx9DeviceKit {
protected:
    void SetUp() override {
        KitSetUp();
        ShEngine() = Dx9ShaderEngine{};
        // Attached before the device is made, so messages from its creation land in the log too.
        LogAddListener(&dx9shaderkit::Listen);
        dev_ = ReadyWith(0, Dx9ShaderCallbacks());
        // Comes last, so that Calls counts what the test does and not the device's setup.
        PlatGfxLogClear();
    }
    void TearDown() override {
        KitDestroyDevices();
        LogRemoveListener(&dx9shaderkit::Listen);
        // Removes a generator that a test may have set, since the setting would outlast the
        // fixture.
        Dx9ShaderCacheSetGenerator(nullptr);
        KitTearDown();
    }
    static u32 Calls(const char* call) { return static_cast<u32>(PlatGfxLogFilter(call).size()); }
    // Finds the text anywhere in a stored line. Lines begin with the log level and a space, so a
    // test can match the level as well.
    static bool Logged(const std::string& line) {
        for (const std::string& l : ShEngine().log)
            if (l.find(line) != std::string::npos)
                return true;
        return false;
    }
    Dx9Device* dev_ = nullptr;
};
