#pragma once
// A stand-in for the engine side of the callback table: three banks of
// settings, the active bank, title and parent window, a cursor texture,
// and a log of what the back end wrote.
#include <map>
#include <string>
#include <vector>

#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrTex.h"

struct DxEngineFake {
    u32 settings[3][GR_SETTING_COUNT] = {};
    u32 defined[3] = {};
    u32 bank = 2;
    std::string title = "Untitled";
    u32 parent = 0;
    u32 resets = 0;
    std::map<u32, u64> counters;
    struct Write {
        u32 bank, k, value, mark;
    };
    std::vector<Write> writes;
    u32 changed = 0;  // change bits raised by marked writes
    std::vector<u32> bankSelections;
    // The cursor texture: size, and every pixel's alpha and colour.
    u32 texWidth = 32, texHeight = 32;
    u8 texAlpha = 255;
    u32 texArgb = 0xFF123456;
    std::vector<std::pair<u32, u32>> blts;  // format, pitch

    void Set(u32 b, u32 k, u32 v) {
        settings[b][k] = v;
        defined[b] |= 1u << k;
    }
    bool Has(u32 b, u32 k) const { return defined[b] >> k & 1; }
    GrDdiCallbacks table{};
};

DxEngineFake& DxFake();
// The table wired to DxFake().
const GrDdiCallbacks* DxFakeCallbacks();
