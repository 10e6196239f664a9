/*
 * Turns the transforms of a model into one matrix per vertex group and keeps the bounds in step.
 * The build assigns each transform a slot and writes a small program of averaging instructions;
 * the run executes it when the dirty flag is set, then recomputes group spheres and part bounds.
 * Transforms are reached through the slot map, so they must be written after a build, which
 * replaces the matrices and the map. An instruction that fails its checks is logged and the
 * program rebuilt, with the transforms saved before and restored after.
 */
#include <string>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrModel.h"

namespace {

constexpr u32 NONE = 0xFFFFFFFF;

// Per-part palette: sizes has one entry per group, and indices holds the groups' transform numbers
// end to end, so a reader must step by each size in turn.
struct Groups {
    u32 count;
    const u32* sizes;
    const u32* indices;
    u32 transforms;
};

Groups GroupsOf(const GrModelPart& p) {
    Groups g{};
    if (p.geoset) {
        GrGeosetGetPalette(p.geoset, &g.sizes, &g.indices);
        g.count = GrGeosetGetRangeCount(p.geoset);
        g.transforms = GrGeosetGetMatrixCount(p.geoset);
    } else {
        ASSERT(p.dynamicGeometry != nullptr);
        GrDynamicGeometryPalette(p.dynamicGeometry, &g.sizes, &g.indices);
        g.count = p.dynamicGeometry->rangeCount;
        g.transforms = p.dynamicGeometry->matrixCount;
    }
    return g;
}

// Averages m matrices with equal weight, m being 1 to 4. A single source is copied unscaled. The
// result is built in a local, so out may also be one of the sources.
void Average(GrMatrix* out, const GrMatrix* const* src, u32 m) {
    static const float kScale[5] = {0, 1.0f, 0.5f, 0.33333334f, 0.25f};
    GrMatrix r{};
    u32 kind = 0;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j) {
            float sum = src[0]->m[i][j];
            for (u32 s = 1; s < m; ++s)
                sum += src[s]->m[i][j];
            r.m[i][j] = m == 1 ? sum : sum * kScale[m];
        }
    // The kind flags are OR-ed, so one rotated or scaled source is enough to send the mean down
    // the full path in SphereThrough.
    for (u32 s = 0; s < m; ++s)
        kind |= src[s]->kind;
    r.kind = kind;
    *out = r;
}

// A matrix neither rotated nor scaled only moves the centre. Otherwise the radius grows by the
// largest scale, so the sphere still encloses its contents under uneven scaling.
void SphereThrough(GrSphere* out, const GrBound& b, const GrMatrix& m) {
    if (m.kind & (GR_MATRIX_ROTATED | GR_MATRIX_SCALED)) {
        for (u32 i = 0; i < 3; ++i)
            out->c[i] = m.m[i][0] * b.center[0] + m.m[i][1] * b.center[1] +
                        m.m[i][2] * b.center[2] + m.m[i][3];
        out->r = b.radius * GrMatrixMaxScale(&m);
    } else {
        for (u32 i = 0; i < 3; ++i)
            out->c[i] = b.center[i] + m.m[i][3];
        out->r = b.radius;
    }
}

}  // namespace

void GrCombinerBuild(GrCombiner* c, u32 partCount, GrModelPart* parts) {
    // T is the maximum over the parts because they share one transform numbering, while G is a sum
    // because groups are not shared. The extra entry in starts lets a part's group count be read
    // as a difference: parts with 2 and 3 groups give 0, 2, 5.
    u32 T = 0, G = 0;
    c->starts.assign(partCount + 1, 0);
    for (u32 i = 0; i < partCount; ++i) {
        Groups g = GroupsOf(parts[i]);
        T = g.transforms > T ? g.transforms : T;
        c->starts[i] = G;
        G += g.count;
    }
    c->starts[partCount] = G;
    ASSERT_MSG(G != 0, "model without vertex groups");

    // Each transform's home group is its smallest group, the last among
    // equals.
    std::vector<u32> key(T, NONE);
    c->map.assign(T, NONE);
    u64 refs = 0;
    for (u32 i = 0; i < partCount; ++i) {
        Groups g = GroupsOf(parts[i]);
        const u32* at = g.indices;
        for (u32 k = 0; k < g.count; ++k) {
            u32 j = c->starts[i] + k, m = g.sizes[k];
            ASSERT(m >= 1 && m <= 4);
            for (u32 s = 0; s < m; ++s) {
                u32 x = at[s];
                ASSERT(x < T);
                // Group size dominates the key and a later group lowers it. A transform alone in
                // group 5 and paired in group 2 gets 0xFFFFFB against 0x1FFFFFE, so group 5 wins.
                // This ordering needs j below 0x1000000.
                u32 kx = m * 0x1000000u - j;
                if (kx < key[x]) {
                    key[x] = kx;
                    c->map[x] = j;
                }
            }
            at += m;
            refs += m;
        }
    }
    // Only a transform whose home group binds it alone shares that group's
    // slot: the run overwrites a combined group's slot with the mean, so a
    // transform kept there would be lost (and averaged again next run).
    u32 next = G, singles = 0;
    // Keys up to 0x1000000 can only come from groups of one. A transform that no group uses keeps
    // NONE and so also receives its own slot past G.
    for (u32 x = T; x-- > 0;) {
        if (key[x] <= 0x1000000)
            ++singles;
        else
            c->map[x] = next++;
    }
    ASSERT(singles <= G && refs >= G);
    c->matrices.assign(next, GrMatrix{});

    // A group takes one word plus one per transform, and each pass ends with a NONE. A single
    // sharing its slot needs no instruction, saving two words. With groups {0,1} and {0}: 2 + 3 -
    // 2 + 4 = 7, stored as NONE, NONE, 0, 1, 2, NONE, NONE.
    const u64 size = G + refs - 2 * u64(singles) + 4;
    c->program.clear();
    // Instructions carry no operand count; it is implied by the pass, so this order from 4 down to
    // 1 must match the loop in GrCombinerRun.
    for (u32 m = 4; m >= 1; --m) {
        for (u32 i = 0; i < partCount; ++i) {
            Groups g = GroupsOf(parts[i]);
            const u32* at = g.indices;
            for (u32 k = 0; k < g.count; ++k) {
                u32 j = c->starts[i] + k, size = g.sizes[k];
                if (size == m && !(m == 1 && c->map[at[0]] == j)) {
                    c->program.push_back(j);
                    for (u32 s = 0; s < m; ++s)
                        c->program.push_back(c->map[at[s]]);
                }
                at += size;
            }
        }
        c->program.push_back(NONE);
    }
    ASSERT(c->program.size() == size);

    c->bounds.assign(G, GrBound{});
    c->spheres.assign(G, GrSphere{});
    c->dynamics.clear();
    for (u32 i = 0; i < partCount; ++i) {
        u32 first = c->starts[i];
        if (parts[i].geoset) {
            GrGeosetComputeRangeBounds(parts[i].geoset, &c->bounds[first]);
            const GrBound& b = c->bounds[first];
            c->spheres[first] = GrSphere{{b.center[0], b.center[1], b.center[2]}, b.radius};
        } else {
            GrDynamicGeometryCopyBounds(parts[i].dynamicGeometry, &c->bounds[first]);
            // The run reads the geometry's bound through this pointer, so the geometry must
            // outlive its entry here.
            c->dynamics.push_back({parts[i].dynamicGeometry, first});
        }
    }
    c->dirty = 1;
}

bool GrCombinerRun(GrCombiner* c, u32 partCount, GrModelPart* parts, u32 tag) {
    if (!c->dirty) {
        ASSERT_MSG(!c->dynamics.empty(), "combiner run without changes or dynamic parts");
    } else {
        // Cleared before executing because the failure path sets it again through the restore,
        // making the next run evaluate the rebuilt program.
        c->dirty = 0;
        const u32 n = u32(c->program.size()), slots = u32(c->matrices.size());
        u32 pos = 0;
        for (u32 m = 4; m >= 1; --m) {
            for (;;) {
                if (pos >= n) {
                    GrCombinerReportInvalid(c, partCount, parts, pos, tag);
                    return false;
                }
                if (c->program[pos] == NONE)
                    break;
                const GrMatrix* src[4];
                // The last operand sits at pos + m, so it must lie below n; the sum is 64-bit so
                // that it cannot wrap.
                bool bad = u64(pos) + m >= n || c->program[pos] >= slots;
                for (u32 s = 0; s < m && !bad; ++s) {
                    u32 at = c->program[pos + 1 + s];
                    bad = at >= slots;
                    if (!bad)
                        src[s] = &c->matrices[at];
                }
                if (bad) {
                    GrCombinerReportInvalid(c, partCount, parts, pos, tag);
                    return false;
                }
                Average(&c->matrices[c->program[pos]], src, m);
                pos += m + 1;
            }
            ++pos;
        }
    }
    // Done even when the matrices are unchanged, since dynamic geometry can change its bound
    // without setting dirty.
    for (const GrCombiner::Dynamic& d : c->dynamics)
        c->bounds[d.entry] = d.geometry->bound;
    const u32 G = c->starts.back();
    ASSERT(c->bounds.size() == G && c->spheres.size() == G);
    for (u32 g = G; g-- > 0;)
        SphereThrough(&c->spheres[g], c->bounds[g], c->matrices[g]);
    for (u32 i = 0; i < partCount; ++i) {
        u32 first = c->starts[i], count = c->starts[i + 1] - first;
        const GrMatrix& m = c->matrices[first];
        GrBound& out = parts[i].bound;
        // A lone group that is only translated keeps its own bound, moved. In other cases the part
        // bound is merged from the group spheres, with the stack array avoiding an allocation for
        // up to 64 groups.
        if (count == 1 && !(m.kind & (GR_MATRIX_ROTATED | GR_MATRIX_SCALED))) {
            out = c->bounds[first];
            for (u32 j = 0; j < 3; ++j)
                out.center[j] += m.m[j][3];
        } else {
            GrBound spheres[64];
            std::vector<GrBound> many;
            GrBound* list = spheres;
            if (count > 64) {
                many.resize(count);
                list = many.data();
            }
            for (u32 k = 0; k < count; ++k) {
                const GrSphere& s = c->spheres[first + k];
                list[k] = GrBound{{s.c[0], s.c[1], s.c[2]}, s.r, {s.r, s.r, s.r}};
            }
            GrBoundMerge(&out, count, list);
        }
    }
    return true;
}

// Logs before rebuilding, because the build overwrites the program. Up to 7 words are printed
// whole; a longer program shows at most 8 from the failing position, so position 15 of 20 prints
// 5, and a position at the end prints none.
void GrCombinerReportInvalid(GrCombiner* c, u32 partCount, GrModelPart* parts, u32 position,
                             u32 tag) {
    const u32 n = u32(c->program.size());
    LogPrintfA(2, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", position,
               n, tag);
    std::string text;
    u32 from = 0, to = n;
    if (n <= 7) {
        text = "GrCombiner: All instructions: ";
    } else {
        text = "GrCombiner: Instructions: ";
        from = position < n ? position : n;
        to = from + 8 < n ? from + 8 : n;
    }
    for (u32 i = from; i < to; ++i) {
        char word[16];
        StrPrintfA(word, sizeof word, "%08x ", c->program[i]);
        text += word;
    }
    LogPrintfA(2, "%s", text.c_str());
    // The rebuild lays the slots out afresh; the transforms stay.
    std::vector<GrMatrix> saved;
    GrCombinerSaveTransforms(c, &saved);
    GrCombinerBuild(c, partCount, parts);
    GrCombinerRestoreTransforms(c, saved.data(), u32(saved.size()));
}

// Copies the transforms out in transform order, independent of slots, so they can be put back
// under a different map.
void GrCombinerSaveTransforms(const GrCombiner* c, std::vector<GrMatrix>* out) {
    const u32 T = u32(c->map.size());
    out->resize(T);
    for (u32 x = 0; x < T; ++x)
        (*out)[x] = c->matrices[c->map[x]];
}

// Writes through the current map. If the counts differ, only the common leading transforms are
// restored. Setting dirty makes the next run recompute the combined groups from them.
void GrCombinerRestoreTransforms(GrCombiner* c, const GrMatrix* saved, u32 count) {
    const u32 T = u32(c->map.size());
    for (u32 x = 0; x < count && x < T; ++x)
        c->matrices[c->map[x]] = saved[x];
    c->dirty = 1;
}
