// A path-mesh library that answers from the input: any cell, height, edge,
// path size and point. The bridge's queries never assert, never write past
// the caller's array and release everything they are handed.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Engine/Path/PathMesh.h"

namespace {

struct Input {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    uint8_t Byte() { return at < n ? p[at++] : 0; }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | Byte();
        // Mostly small numbers, now and then anything.
        return v >> 31 ? int32_t(v) : int32_t(v % 4001) - 2000;
    }
    float Float() {
        const uint8_t kind = Byte();
        if (kind == 0xFF)
            return std::nanf("");
        if (kind == 0xFE)
            return INFINITY;
        if (kind == 0xFD)
            return 3e9f;
        return float(Int()) + float(kind) / 256.0f;
    }
};

Input* s_in;
int s_live;

class FuzzCollision final : public PmCollision {
public:
    FuzzCollision() { ++s_live; }
    void Release() override {
        --s_live;
        delete this;
    }
    void GetLine(i32 line[4]) override {
        for (int i = 0; i < 4; ++i)
            line[i] = s_in->Int();
    }
};

class FuzzPath final : public PmPath {
public:
    FuzzPath() {
        const uint8_t kind = s_in->Byte();
        size_ = kind & 0x80 ? -int32_t(kind & 0x7F) : int32_t(kind % 48);
        for (int32_t i = 0; i < size_; ++i)
            points_.push_back({s_in->Int(), s_in->Int(), s_in->Int()});
        noPoints_ = s_in->Byte() == 1;
        ++s_live;
    }
    void Release() override {
        --s_live;
        delete this;
    }
    i32 Size() override { return size_; }
    const PmPosition* Positions() override { return noPoints_ ? nullptr : points_.data(); }

private:
    int32_t size_;
    std::vector<PmPosition> points_;
    bool noPoints_;
};

class FuzzMesh final : public PmMesh {
public:
    PmPosition PositionAt(i32 x, i32 y, i32) override {
        const uint8_t b = s_in->Byte();
        return {x, y, b < 32 ? PM_OFF_MESH : int32_t(b) - 100};
    }
    float HeightAt(PmPosition) override { return s_in->Float(); }
    void PrepareCollision(PmShape*, const char* const*) override {}
    void PreparePaths(PmShape*, const char* const*) override {}
    PmCollision* FirstCollision(PmShape*, PmContext*, PmPosition, i32, i32, i32* cell) override {
        if (s_in->Byte() & 1)
            return new FuzzCollision;
        *cell = s_in->Int();
        return nullptr;
    }
    PmPath* FindPath(PmShape*, PmContext*, PmPosition, PmPosition) override {
        return s_in->Byte() & 3 ? new FuzzPath : nullptr;
    }
    PmPath* SmoothPath(PmShape*, PmPath*, PmContext*, const char* const*, i32, i32, float, float) override {
        return s_in->Byte() & 1 ? new FuzzPath : nullptr;
    }
};

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Free walks, a blocked and slid trace, paths of a few points.
    *seeds = {std::string(64, '\x40'), std::string(64, '\x41'), std::string("\x40\x41\x00\x00\x00\x05", 6) +
                                                                     std::string(80, '\x21')};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    s_in = &in;
    s_live = 0;
    FuzzMesh mesh;
    PmBridge bridge = {};
    bridge.mesh = &mesh;
    constexpr u32 kRoom = 24;
    AgentPos out[kRoom + 1];
    while (in.at < in.n) {
        const uint8_t op = in.Byte();
        const u32 capacity = 1 + in.Byte() % kRoom;
        const AgentPos from = {in.Float(), in.Float(), 0, nullptr};
        const AgentPos to = {in.Float(), in.Float(), 0, nullptr};
        const float movement[2] = {in.Float(), in.Float()};
        out[capacity] = AgentPosNone();
        u32 count = ~0u;
        float height = 0;
        switch (op % 3) {
            case 0:
                if (!PmAltitude(&bridge, from, &height) && height != 0)
                    std::abort();
                count = 0;
                break;
            case 1:
                PmTrace(&bridge, from, movement, op & 4, capacity, &count, out);
                break;
            default:
                PmTraceTo(&bridge, from, to, op & 4, capacity, &count, out);
                break;
        }
        if (count > capacity || AgentPosIsValid(out[capacity]) || s_live != 0)
            std::abort();
    }
    s_in = nullptr;
    return 0;
}
