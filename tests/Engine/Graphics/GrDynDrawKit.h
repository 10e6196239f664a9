/*
 * Asks the engine for format and counts by id, sizes its buffers from the answers and lets the
 * output callback fill them. The caller gets copies without the guards. A view must be current,
 * since its id goes with the draw.
 */
#pragma once
// Draws a dynamic geometry the way a back end does, through callbacks 10-13,
// into buffers with guard bytes on both sides, and checks the guards.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrMatrix.h"
#include "Engine/Graphics/GrView.h"

template <class Vertex>
std::vector<Vertex> GrTestDrawDynamic(u32 id, u32 format, const GrMatrix* world, u32 drawFlags,
                                      u32 wantPretransformed, std::vector<u16>* indices) {
    const GrDdiCallbacks* cb = GrDdiGetCallbacks();
    const u32 view = GrTransGetView()->IdNumber();
    EXPECT_EQ(GrDdiCallback<GrCbDynCount>(cb, GR_CB_DYN_FORMAT)(id), format);
    const u32 nv = GrDdiCallback<GrCbDynCount>(cb, GR_CB_DYN_VERTEX_COUNT)(id);
    const u32 ni = GrDdiCallback<GrCbDynCount>(cb, GR_CB_DYN_INDEX_COUNT)(id);
    const size_t guard = 64;
    std::vector<u8> vb(nv * sizeof(Vertex) + 2 * guard, 0xCD), ib(ni * 2 + 2 * guard, 0xCD);
    // Starts at 7 so that a callback that never writes it fails a check against 0 or 1.
    u32 pre = 7;
    GrDdiCallback<GrCbDynOutput>(cb, GR_CB_DYN_OUTPUT)(
        nv, vb.data() + guard, format, ni, reinterpret_cast<u16*>(ib.data() + guard), id, view,
        world, &pre, drawFlags);
    EXPECT_EQ(pre, wantPretransformed);
    for (size_t i = 0; i < guard; ++i) {
        EXPECT_EQ(vb[i], 0xCD);
        EXPECT_EQ(vb[vb.size() - 1 - i], 0xCD);
        EXPECT_EQ(ib[i], 0xCD);
        EXPECT_EQ(ib[ib.size() - 1 - i], 0xCD);
    }
    std::vector<Vertex> out(nv);
    // Zero counts are allowed; the copies are skipped because an empty vector may hand out a null
    // pointer.
    if (nv)
        std::memcpy(out.data(), vb.data() + guard, nv * sizeof(Vertex));
    if (indices) {
        indices->resize(ni);
        if (ni)
            std::memcpy(indices->data(), ib.data() + guard, ni * 2);
    }
    return out;
}
