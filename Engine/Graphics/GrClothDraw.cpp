/*
 * Turns the last two simulation steps of a cloth into the vertices and indices of one draw.
 * GrClothStartup fills a table of vertex writers and must run before the first draw, since
 * OutputVertices asserts that it finds one. After a step, GrClothUpdateNormals swaps the two
 * normal arrays and rebuilds the newer one. OutputVertices blends between the steps, moves the
 * result to the current pose and passes it to the front writer, then to the back writer for
 * double-sided cloth. The scratch arrays are shared by all cloths, so two draws must not overlap.
 */
#include <bit>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Engine/Graphics/GrCloth.h"

namespace {

// Grows to the largest cloth drawn and never shrinks.
TArray<Vec3>& Scratch(u32 which) {
    static TArray<Vec3> arrays[3];
    return arrays[which];
}

Vec3 Apply(const GrMatrix& m, const Vec3& p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

// Leaves out the translation column, which must not affect directions such as normals.
Vec3 Rotate(const GrMatrix& m, const Vec3& p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z,
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z,
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z};
}

Vec3 Lerp(const Vec3& a, const Vec3& b, float t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// Writers: position, normal (negated for the back face), t texture pairs.
template <u32 T, bool Back>
class Writer final : public GrClothVertexWriter {
public:
    void Write(void* dst, const Vec3* positions, const Vec3* normals, const float* texCoords,
               u32 count) const override {
        auto* out = static_cast<u8*>(dst);
        // 12 bytes of position, 12 of normal and 8 per texture pair: two sets give 40 bytes.
        constexpr u32 stride = 24 + 8 * T;
        for (u32 i = 0; i < count; ++i, out += stride) {
            float rec[6 + 2 * T];
            rec[0] = positions[i].x;
            rec[1] = positions[i].y;
            rec[2] = positions[i].z;
            rec[3] = Back ? -normals[i].x : normals[i].x;
            rec[4] = Back ? -normals[i].y : normals[i].y;
            rec[5] = Back ? -normals[i].z : normals[i].z;
            std::memcpy(rec + 6, texCoords + size_t(i) * 2 * T, 8 * T);
            // The record is built locally and copied as bytes, so dst needs no float alignment.
            std::memcpy(out, rec, stride);
        }
    }
};

struct WriterEntry {
    HashNode node;
    u32 textureSets;
    bool back;
    const GrClothVertexWriter* writer;
};

THash<WriterEntry>& Writers() {
    static THash<WriterEntry> table(0, 8);
    return table;
}

void Register(WriterEntry* e) {
    // Keys are not unique: the back writer for one set and the front writer for two both get key
    // 2. GrClothFindWriter therefore compares the set count and the side as well.
    Writers().Add(e, e->back ? 2 * e->textureSets : e->textureSets);
}

}  // namespace

void GrClothStartup() {
    static bool done = false;
    if (done)
        return;
    done = true;
    Writers();  // built first, so it outlives the entries below
    static const Writer<1, false> f1;
    static const Writer<2, false> f2;
    static const Writer<3, false> f3;
    static const Writer<4, false> f4;
    static const Writer<1, true> b1;
    static const Writer<2, true> b2;
    static const Writer<3, true> b3;
    static const Writer<4, true> b4;
    // Static because the table links these entries by address through their node.
    static WriterEntry entries[8] = {
        {{}, 1, false, &f1}, {{}, 2, false, &f2}, {{}, 3, false, &f3}, {{}, 4, false, &f4},
        {{}, 1, true, &b1},  {{}, 2, true, &b2},  {{}, 3, true, &b3},  {{}, 4, true, &b4},
    };
    for (WriterEntry& e : entries)
        Register(&e);
}

const GrClothVertexWriter* GrClothFindWriter(u32 t, bool back) {
    const u32 key = back ? 2 * t : t;
    WriterEntry* e = Writers().Find(
        key, [&](const WriterEntry* x) { return x->textureSets == t && x->back == back; });
    return e ? e->writer : nullptr;
}

u32 GrCloth::GetIndexCount() const {
    if (!GrClothIsEnabled())
        return 0;
    return levelIndices[currentLevel].Count();
}

u32 GrCloth::GetVertexCount() const {
    if (!GrClothIsEnabled())
        return 0;
    return levels[currentLevel].count * (doubleSided ? 2 : 1);
}

void GrClothUpdateNormals(GrCloth* c) {
    ASSERT_MSG(c->normals.Count() == c->previousNormals.Count(), "cloth normal arrays differ");
    // The normals of the step before become previousNormals, and the array that held older ones is
    // reused for the new result.
    std::swap(c->normals, c->previousNormals);
    const GrClothLevel& l = c->levels[c->currentLevel];
    ASSERT(c->normals.Count() == l.count);
    for (Vec3& n : c->normals)
        n = Vec3{0, 0, 0};
    const TArray<u16>& idx = c->levelIndices[c->currentLevel];
    // Rounds down to whole triangles and stops before the back copies; the back writer gets its
    // normals by negation instead.
    const u32 front = c->levelFrontCounts[c->currentLevel] / 3 * 3;
    for (u32 i = 0; i < front; i += 3) {
        const Vec3& p0 = l.positions[idx[i]];
        const Vec3& p1 = l.positions[idx[i + 1]];
        const Vec3& p2 = l.positions[idx[i + 2]];
        Vec3 a{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, b{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        // The cross product is left unnormalised. Its length is twice the triangle's area, so
        // large triangles pull a shared vertex normal more than small ones.
        Vec3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        for (u32 k = 0; k < 3; ++k) {
            Vec3& t = c->normals[idx[i + k]];
            t = Vec3{t.x + n.x, t.y + n.y, t.z + n.z};
        }
    }
    if (c->flags & GR_CLOTH_NORMALIZE)
        for (Vec3& n : c->normals) {
            float s = n.x * n.x + n.y * n.y + n.z * n.z;
            // Approximates 1/sqrt(s) by halving the exponent through the bit pattern, then refines
            // it once. For s = 4 the first guess is 0.5 and the refinement keeps 0.5. For s = 0
            // the guess is large but finite, so a zero normal stays zero instead of becoming NaN.
            float g0 = std::bit_cast<float>((0xBE800000u - std::bit_cast<u32>(s)) >> 1);
            float g = g0 * (1.47f - 0.47f * s * g0 * g0);
            n = Vec3{n.x * g, n.y * g, n.z * g};
        }
}

void GrCloth::OutputVertices(u32 vertexCount, void* vertices, GrVertexFormat f, u32 indexCount,
                             u16* indices, const GrMatrix* matrices, const GrMatrix*,
                             u32* pretransformed, u32) {
    ASSERT_MSG(f == format, "vertex format differs from the cloth's");
    ASSERT(indexCount == GetIndexCount());
    // The buffer was sized from slot 5: more would be written past its end.
    ASSERT(vertexCount == GetVertexCount());
    *pretransformed = 1;
    // Both counts are zero while cloth is disabled, so there is nothing to write.
    if (!GrClothIsEnabled())
        return;
    const GrClothLevel& l = levels[currentLevel];
    const u32 c = l.count;
    ASSERT(c <= restPositions.Count());
    ASSERT(normals.Count() == c && previousNormals.Count() == c);

    // timeLeft counts down within a step: a full step left gives t = 0, the older state, and none
    // left gives t = 1, the newest.
    const float t = 1 - timeLeft / GR_CLOTH_STEP;
    GrMatrix I;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j)
            I.m[i][j] = anchorOlder.m[i][j] + t * (anchorPrevious.m[i][j] - anchorOlder.m[i][j]);
    I.kind = anchorOlder.kind | anchorPrevious.kind;
    GrMatrixInvertGeneral(&I);
    GrMatrix C;
    // C undoes the anchor pose blended at the same t as the particles, then applies the part's
    // present pose. Without it the cloth would trail behind a moving model.
    GrMatrixMultiply(&C, &matrices[0], &I);

    TArray<Vec3>& pos = Scratch(0);
    TArray<Vec3>& nor = Scratch(1);
    TArray<Vec3>& skin = Scratch(2);
    // Only grows, so the arrays may hold more than c entries; loops must run to c and not to
    // Count().
    for (TArray<Vec3>* a : {&pos, &nor, &skin})
        if (a->Count() < c)
            a->SetCount(c);

    ASSERT(pinIndices.Count() >= pinnedCount);
    // Pinned particles come first in the arrays. They follow their matrices directly, without
    // interpolation, so they stay attached to the model as posed now.
    for (u32 i = 0; i < pinnedCount && i < c; ++i)
        pos[i] = Apply(matrices[pinIndices[i]], restPositions[i]);
    const bool blend = flags & GR_CLOTH_SKIN_BLEND;
    if (blend) {
        ASSERT(pinIndices.Count() >= c);
        // Weights exist for free particles only, hence the index i - pinnedCount below.
        ASSERT(blendWeights.Count() == levels[0].count - pinnedCount);
    }
    for (u32 i = pinnedCount; i < c; ++i) {
        Vec3 S = Apply(C, Lerp(l.previous[i], l.positions[i], t));
        if (blend) {
            skin[i] = Apply(matrices[pinIndices[i]], restPositions[i]);
            // Weighted sum rather than S + w (K - S): a weight of 1 must give
            // the skinned position bit for bit.
            const float w = blendWeights[i - pinnedCount];
            const Vec3& K = skin[i];
            S = Vec3{(1 - w) * S.x + w * K.x, (1 - w) * S.y + w * K.y, (1 - w) * S.z + w * K.z};
        }
        pos[i] = S;
    }
    // Level 0 blends the normals of both steps; the other level uses the newest ones unblended.
    for (u32 i = 0; i < c; ++i)
        nor[i] = currentLevel == 0 ? Rotate(C, Lerp(previousNormals[i], normals[i], t))
                                   : Rotate(C, normals[i]);

    const GrClothVertexWriter* w = GrClothFindWriter(textureSetCount, false);
    ASSERT_MSG(w != nullptr, "no cloth vertex writer for the texture sets");
    w->Write(vertices, pos.Ptr(), nor.Ptr(), texCoords.Ptr(), c);
    if (doubleSided) {
        const GrClothVertexWriter* b = GrClothFindWriter(textureSetCount, true);
        ASSERT_MSG(b != nullptr, "no cloth vertex writer for the texture sets");
        // The back vertices follow the c front ones, which matches the doubled count from
        // GetVertexCount.
        b->Write(static_cast<u8*>(vertices) + size_t(c) * stride, pos.Ptr(), nor.Ptr(),
                 texCoords.Ptr(), c);
    }
    const TArray<u16>& idx = levelIndices[currentLevel];
    if (idx.Count())
        std::memcpy(indices, idx.Ptr(), size_t(idx.Count()) * 2);
}
