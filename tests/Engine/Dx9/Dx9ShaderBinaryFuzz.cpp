// Fuzz target over precompiled-technique chunks: validation, technique
// choice, blob registration, pass building and applying, and the vertex
// shader of every pass on the recording device. Any input is refused or
// used without a fatal stop, and every blob reference goes with its program.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Program.h"
#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9ShaderSelect.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatGfx9.h"
#include "tests/Engine/Dx9/DxEngineFake.h"

namespace {

// The chunk of the current input, exactly its size, so a read past it is a
// finding; the material's flags and per-stage values.
std::unique_ptr<u8[]> s_chunk;
u32 s_flags = 0;
const u32 s_values[3] = {0x5, 0x12, 0x100};
const float s_consts[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};

const void* FindChunk(u32, u32, u32* flags, u32* count, const u32** values) {
    *flags = s_flags;
    *count = 3;
    *values = s_values;
    return s_chunk.get();
}
u32 HasChunks(u32) {
    return 1;
}
u32 ConstRegister(const char* name, u32) {
    return static_cast<u32>(std::strlen(name) % 5);
}
void ShaderConsts(u32, u32* count, const float** table) {
    *count = 2;
    *table = &s_consts[0][0];
}
void MarkUsed(u32, u32, u32) {}

bool Generate(std::vector<u32>* tokens, std::vector<u32>* map, u32, u32, u32, const u32*, u32) {
    // dcl_position v0; mov oPos, v0
    *tokens = {0xFFFE0101, 0x0200001F, 0x80000000, 0x900F0000, 0x02000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
    map->assign({5, 0x40000});
    return true;
}

const GrDdiCallbacks* Callbacks() {
    static GrDdiCallbacks s_table = [] {
        GrDdiCallbacks t = *DxFakeCallbacks();
        auto P = [](auto f) { return reinterpret_cast<GrDdiProc>(f); };
        t.slot[GR_CB_GET_SHADER_CONSTS] = P(&ShaderConsts);
        t.slot[GR_CB_MARK_USED] = P(&MarkUsed);
        t.slot[GR_CB_MAT_CONST_REGISTER] = P(&ConstRegister);
        t.slot[GR_CB_MAT_GET_DATA_CHUNK] = P(&FindChunk);
        t.slot[GR_CB_MAT_IS_FILE_PROGRAM] = P(&HasChunks);
        return t;
    }();
    return &s_table;
}

template <class Cmd>
u32 Run(Cmd cmd, u32 opcode) {
    cmd.h.size = sizeof(Cmd);
    cmd.h.opcode = opcode;
    return DxExecute<Dx9Traits>(0, sizeof(Cmd), &cmd);
}

Dx9Device* Device() {
    static Dx9Device* s_dev = [] {
        PlatGfxConfigure(PlatGfxDefaultSystem());
        PlatHeadlessConfigure(PlatHeadlessDefault());
        DxTestReset<Dx9Traits>();
        Dx9ShaderCacheSetGenerator(&Generate);
        GrDdiCmdCreate c{};
        c.callbacks = Callbacks();
        GrDdiCmdWord apply{};
        apply.value = 0xFFFFFFFF;
        if (Run(c, GR_DDI_CREATE_DEVICE) != 0 || Run(apply, GR_DDI_APPLY_SETTINGS) != 0) {
            std::fprintf(stderr, "fuzz: no device\n");
            std::abort();
        }
        // The back end wants every device gone before it goes. By then the
        // thread's message queue is gone and the window can no longer be
        // told: the device lets go of it as a hidden one would.
        std::atexit([] {
            Dx9ShaderCacheSetGenerator(nullptr);
            if (Dx9Device* d = DxSlot<Dx9Traits>(0)) {
                d->window = 0;
                d->bank = DX_BANK_HIDDEN;
            }
            Run(GrDdiCmdEmpty{}, GR_DDI_DESTROY_DEVICE);
        });
        return DxSlot<Dx9Traits>(0);
    }();
    return s_dev;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Dx9Device* dev = Device();
    PlatGfxLogClear();
    if (size < 1)
        return 0;
    // The first byte picks quality, forced filtering, material flags and
    // the device's versions; the rest is the chunk, its size word made to
    // agree as the material loader guarantees.
    const u8 pick = data[0];
    ++data, --size;
    if (size < 8)
        return 0;
    s_chunk.reset(new u8[size]);
    std::memcpy(s_chunk.get(), data, size);
    const u32 chunkSize = static_cast<u32>(size - 8);
    std::memcpy(s_chunk.get() + 4, &chunkSize, 4);
    dev->shaderQuality = pick & 3;
    DxFake().Set(DxFake().bank, GR_SET_FORCE_FILTER, pick >> 2 & 1);
    s_flags = (pick & 0x8 ? 0x1000u : 0) | (pick & 0x10 ? 0x800u : 0) | (pick & 0x20 ? 0x4u : 0);
    dev->adapter.psVersion = pick & 0x40 ? PlatGfxPsVersion(2, 0) : PlatGfxPsVersion(1, 1);
    dev->adapter.vsVersion = pick & 0x80 ? PlatGfxVsVersion(3, 0) : PlatGfxVsVersion(1, 1);
    dev->fogOn = pick & 1;
    dev->hazeOn = pick >> 1 & 1;

    (void)Dx9ShaderBinaryValidate(s_chunk.get(), size);
    Dx9ShaderProgram* a = Dx9ShaderBinaryCreate(dev, 1);
    Dx9ShaderProgram* b = Dx9ShaderBinaryCreate(dev, 2);
    if (dev->programs.Count() < 3) {
        dev->programs.SetCount(3);
        dev->programs[0] = nullptr;
    }
    dev->programs[1] = a;
    dev->programs[2] = b;
    for (u32 pass = 0; pass <= a->PassCount(); ++pass) {
        Dx9PassOut out{};
        u32 last = 0;
        if (Dx9SelectPass(dev, 1, pass, &out, &last) && pass < a->PassCount()) {
            i32 slots[kDx9ConstSlots];
            Dx9SelectVertexShader(dev, 1, s_flags, pass, 0x112, pass & 7, 9, nullptr, 0, slots);
        }
    }
    delete a;
    delete b;
    // Every registration went with its program.
    for (u32 i = 0; i < 64; ++i)
        if (Dx9ShaderCacheBlobRefs(dev->shaderCache, i) != 0) {
            std::fprintf(stderr, "fuzz: blob %u still referenced\n", i);
            std::abort();
        }
    s_chunk.reset();
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string index = TL_DX9S_INDEX;
    const std::string dir = index.substr(0, index.rfind('/') + 1);
    std::ifstream names(index);
    std::string name;
    u8 pick = 0x0B;
    while (std::getline(names, name)) {
        std::ifstream in(dir + name + ".dx9s", std::ios::binary);
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (u8 p : {pick, u8(pick ^ 0xFE)})
            seeds->push_back(std::string(1, char(p)) + chunk);
        pick = u8(pick * 5 + 3);
    }
}
