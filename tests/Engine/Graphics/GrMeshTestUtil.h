#pragma once
// Small meshes for the mesh reduction tests: position then texture set 0.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrMeshAdj.h"

namespace grmesh_test {

constexpr u32 kStride = 20;
constexpr u32 kTexOffset = 12;

struct Mesh {
    std::vector<float> data;  // x, y, z, u, v per vertex
    std::vector<u16> indices;
    bool manifold = false;

    u16 Add(Vec3 p, Vec2 t = {0, 0}) {
        data.insert(data.end(), {p.x, p.y, p.z, t.x, t.y});
        return u16(VertexCount() - 1);
    }
    u32 VertexCount() const { return u32(data.size() / 5); }
    Vec3 Pos(u32 v) const { return {data[5 * v], data[5 * v + 1], data[5 * v + 2]}; }
    Vec2 Tex(u32 v) const { return {data[5 * v + 3], data[5 * v + 4]}; }
};

inline u32 Build(const Mesh& m, float tolerance, MeshReduceAdjacency* adj) {
    return MeshReduceAdjBuild(kStride, m.VertexCount(), m.data.data(), u32(m.indices.size()),
                              m.indices.data(), tolerance, adj);
}

template <class T>
std::vector<T> Values(const TArray<T>& a) {
    return std::vector<T>(a.begin(), a.end());
}

inline std::vector<std::vector<u16>> Groups(const MeshReduceAdjacency& adj) {
    std::vector<std::vector<u16>> out;
    const TArray<u16>& l = adj.weldGroups;
    for (u32 at = 0; at < l.Count(); at += 1 + l[at])
        out.emplace_back(l.begin() + at + 1, l.begin() + at + 1 + l[at]);
    return out;
}

// A bumpy nx by ny grid; one inner column is split, the triangles right of
// it using copies with their own texture coordinates. Corners are rotated at
// random; the vertex order is shuffled.
inline Mesh SeamGrid(std::mt19937& rng, u32 nx, u32 ny) {
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f), bump(-0.5f, 0.5f);
    const u32 seam = 1 + rng() % (nx - 1);
    const u32 plain = (nx + 1) * (ny + 1), total = plain + ny + 1;
    std::vector<u32> order(total);
    for (u32 i = 0; i < total; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<Vec3> pos(total);
    std::vector<Vec2> tex(total);
    for (u32 j = 0; j <= ny; ++j) {
        for (u32 i = 0; i <= nx; ++i) {
            const u32 k = j * (nx + 1) + i;
            pos[k] = {float(i) + jitter(rng), float(j) + jitter(rng), bump(rng)};
            tex[k] = {float(i) / nx, float(j) / ny};
        }
        pos[plain + j] = pos[j * (nx + 1) + seam];
        tex[plain + j] = {float(seam) / nx + 0.5f, float(j) / ny + 0.25f};
    }
    Mesh m;
    m.manifold = true;
    std::vector<u16> where(total);
    for (u32 i = 0; i < total; ++i)
        where[order[i]] = m.Add(pos[order[i]], tex[order[i]]);
    auto v = [&](u32 i, u32 j, u32 cell) {
        return where[i == seam && cell >= seam ? plain + j : j * (nx + 1) + i];
    };
    for (u32 j = 0; j < ny; ++j) {
        for (u32 i = 0; i < nx; ++i) {
            u16 tri[2][3] = {{v(i, j, i), v(i + 1, j, i), v(i + 1, j + 1, i)},
                             {v(i, j, i), v(i + 1, j + 1, i), v(i, j + 1, i)}};
            for (auto& t : tri) {
                const u32 r = rng() % 3;
                for (u32 c = 0; c < 3; ++c)
                    m.indices.push_back(t[(c + r) % 3]);
            }
        }
    }
    return m;
}

// Triangles over clusters of near-coincident vertices on a coarse lattice:
// doubled, non-manifold and degenerate sides all occur.
inline Mesh Soup(std::mt19937& rng, u32 clusters, u32 triangles) {
    std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
    Mesh m;
    for (u32 c = 0; c < clusters; ++c) {
        const Vec3 centre{float(rng() % 4), float(rng() % 4), float(rng() % 4)};
        for (u32 k = 1 + rng() % 3; k > 0; --k)
            m.Add({centre.x + jitter(rng), centre.y + jitter(rng), centre.z + jitter(rng)},
                  {float(rng() % 8) / 8, float(rng() % 8) / 8});
    }
    for (u32 t = 0; t < triangles; ++t)
        for (u32 c = 0; c < 3; ++c)
            m.indices.push_back(u16(rng() % m.VertexCount()));
    return m;
}

}  // namespace grmesh_test
