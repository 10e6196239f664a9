/*
 * Makes the meshes that the reduction tests feed to the adjacency and record builders, and loads
 * reference cases from a binary file. The generated meshes share one vertex record of five floats,
 * so the stride and texture offset constants fit each of them. The random generators draw from the
 * caller's engine, which means that the number and order of draws decide the mesh a seed gives.
 */
#pragma once
// Small meshes for the mesh reduction tests: position then texture set 0.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <fstream>
#include <utility>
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
    // SeamGrid and Icosphere set this; Soup leaves it false, because its random triangles can
    // share a side any number of times.
    bool manifold = false;

    // Returns the new vertex's index. It is cut to 16 bits, so a mesh can hold at most 65536
    // vertices before indices wrap.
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

// Splits the flat weld list into one vector per group. Each group is a count followed by its
// members: {2, 4, 9, 3, 0, 1, 7} becomes {4, 9} and {0, 1, 7}.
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
    // An inner column, 1 to nx - 1. nx must be at least 2, or the modulus is 0.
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
            // Braced lists evaluate left to right, so the draws for x, y and z come in a fixed
            // order. The jitter leaves grid neighbours at least 0.6 apart, while split copies
            // coincide exactly.
            pos[k] = {float(i) + jitter(rng), float(j) + jitter(rng), bump(rng)};
            tex[k] = {float(i) / nx, float(j) / ny};
        }
        pos[plain + j] = pos[j * (nx + 1) + seam];
        tex[plain + j] = {float(seam) / nx + 0.5f, float(j) / ny + 0.25f};
    }
    Mesh m;
    m.manifold = true;
    std::vector<u16> where(total);
    // order[i] is the construction number of the vertex stored at place i; where is the inverse
    // map, from construction number to final index.
    for (u32 i = 0; i < total; ++i)
        where[order[i]] = m.Add(pos[order[i]], tex[order[i]]);
    // Final index of grid point (i, j) as seen from a cell column. With seam = 2, cell 1 gets the
    // original vertex of column 2 and cell 2 gets its copy at plain + j.
    auto v = [&](u32 i, u32 j, u32 cell) {
        return where[i == seam && cell >= seam ? plain + j : j * (nx + 1) + i];
    };
    for (u32 j = 0; j < ny; ++j) {
        for (u32 i = 0; i < nx; ++i) {
            u16 tri[2][3] = {{v(i, j, i), v(i + 1, j, i), v(i + 1, j + 1, i)},
                             {v(i, j, i), v(i + 1, j + 1, i), v(i, j + 1, i)}};
            for (auto& t : tri) {
                // Starting at a random corner keeps the cyclic order and so the winding.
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

// A unit icosphere, each subdivision splitting every triangle in four;
// outward winding, shared vertices.
inline Mesh Icosphere(u32 subdivisions) {
    const float g = 1.6180340f;
    std::vector<Vec3> pos = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                             {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
    std::vector<u32> tri = {0, 11, 5, 0, 5, 1,  0, 1, 7,   0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4,
                            11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9, 4, 3, 4, 2,  3, 2, 6, 3, 6, 8,
                            3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    for (u32 s = 0; s < subdivisions; ++s) {
        std::map<std::pair<u32, u32>, u32> mid;
        // The key orders the two ends, so the triangles on both sides of an edge get the same
        // midpoint and the mesh stays closed.
        auto middle = [&](u32 a, u32 b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = mid.find(key);
            if (it != mid.end())
                return it->second;
            pos.push_back({(pos[a].x + pos[b].x) / 2, (pos[a].y + pos[b].y) / 2, (pos[a].z + pos[b].z) / 2});
            return mid[key] = u32(pos.size() - 1);
        };
        std::vector<u32> next;
        for (size_t t = 0; t < tri.size(); t += 3) {
            const u32 a = tri[t], b = tri[t + 1], c = tri[t + 2];
            const u32 ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
            next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        tri.swap(next);
    }
    Mesh m;
    m.manifold = true;
    for (Vec3 p : pos) {
        const float l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        m.Add({p.x / l, p.y / l, p.z / l});
    }
    for (u32 i : tri)
        m.indices.push_back(u16(i));
    return m;
}

#ifdef GR_MESH_ORACLE
// Meshes and the reference state of their reduction records (numpy).
struct OracleCase {
    // LoadOracle fills these five words with one 20-byte read and the three floats below with one
    // 12-byte read, so their order here is the order in the file.
    u32 vertexCount, indexCount, format, stride, texOffset;
    float tolerance, boundary, seam;
    std::vector<u8> vertices;
    std::vector<u16> indices;
    std::vector<std::pair<u32, u32>> edges;
    u32 faces;
    std::vector<double> expected;  // 15 per vertex: quadric, weight, accumulator
    std::vector<std::pair<u32, double>> costs;  // collapse cost per edge key
};

// Reads cases until a header is incomplete, which is also how a normal end of file stops it. A
// file that does not open gives an empty vector. The order of the reads is the file's layout.
inline std::vector<OracleCase> LoadOracle() {
    std::ifstream f(GR_MESH_ORACLE, std::ios::binary);
    std::vector<OracleCase> cases;
    auto read = [&](void* p, size_t n) { return bool(f.read(static_cast<char*>(p), std::streamsize(n))); };
    OracleCase c;
    while (read(&c.vertexCount, 20) && read(&c.tolerance, 12)) {
        c.vertices.resize(size_t(c.vertexCount) * c.stride);
        c.indices.resize(c.indexCount);
        read(c.vertices.data(), c.vertices.size());
        read(c.indices.data(), c.indices.size() * 2);
        u32 n = 0;
        read(&n, 4);
        c.edges.resize(n);
        for (auto& e : c.edges) {
            read(&e.first, 4);
            read(&e.second, 4);
        }
        read(&c.faces, 4);
        c.expected.resize(size_t(c.vertexCount) * 15);
        read(c.expected.data(), c.expected.size() * 8);
        read(&n, 4);
        c.costs.resize(n);
        for (auto& e : c.costs) {
            read(&e.first, 4);
            read(&e.second, 8);
        }
        cases.push_back(c);
    }
    return cases;
}

#endif

}  // namespace grmesh_test
