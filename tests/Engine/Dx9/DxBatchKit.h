/*
 * Builds a batch command followed by its program, texture set and draw records in one contiguous
 * buffer. Calls chain in the order the records should appear, and Record then fills in the total
 * length and returns the start.
 */
#pragma once
// Draw batches for both back ends' tests, laid out as the engine lays them.
#include <cstring>
#include <vector>

#include "Engine/Graphics/GrDdi.h"

// A batch as the engine lays it out.
class Batch {
public:
    explicit Batch(u32 ambient = 0) {
        GrDdiCmdBatch b{};
        b.h = {sizeof b, GR_DDI_BATCH};
        b.ambient = ambient;
        Put(b);
    }
    Batch& Program(u32 id, u32 flags) {
        GrDdiCmdBatchProgram p{};
        p.h = {sizeof p, GR_DDI_BATCH_PROGRAM};
        p.programId = id;
        p.programFlags = flags;
        return Put(p);
    }
    Batch& Material(u32 set, u32 op = GR_DDI_BATCH_TEXTURE_SET) {
        GrDdiCmdBatchTextureSet m{};
        m.h = {sizeof m, op};
        m.textureSetId = set;
        m.minDepth = 2.0f;
        return Put(m);
    }
    // The tag lands in partIndex, so a test can tell draws apart.
    Batch& Draw(u32 tag, u32 format = 0x12, u32 group = 0, u32 flags = 0, u32 blockBits = 0, u32 lightMask = 0) {
        GrDdiCmdDraw d{};
        d.h = {sizeof d, GR_DDI_BATCH_DRAW_STATIC};
        d.modelId = 1;
        d.partIndex = tag;
        d.geometryId = format;
        d.vertexBlockId = blockBits;
        d.viewId = 5;
        d.drawFlags = flags;
        d.color = 0x80FF4000;
        d.group = group;
        d.lightMask = lightMask;
        return Put(d);
    }
    const GrDdiHeader* Record() {
        // Length is in bytes and is set only here, so call this after the last append. A later
        // append may move the buffer and invalidate the returned pointer.
        reinterpret_cast<GrDdiCmdBatch*>(bytes_.data())->length = u32(bytes_.size() * 8);
        return reinterpret_cast<const GrDdiHeader*>(bytes_.data());
    }

private:
    template <class R>
    Batch& Put(const R& r) {
        // Storage is in 8-byte units; an uneven size would be rounded down and the copy would
        // overrun.
        static_assert(sizeof(R) % 8 == 0);
        const size_t at = bytes_.size();
        bytes_.resize(at + sizeof(R) / 8);
        std::memcpy(bytes_.data() + at, &r, sizeof r);
        return *this;
    }
    std::vector<u64> bytes_;
};
