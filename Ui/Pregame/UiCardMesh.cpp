// The shared card body: a rounded slab of six rings around four rigid
// corners. Each corner's vertices belong to its own matrix, so the straight
// sides between corners stretch when the corners are moved apart. The
// front is open where the face quad covers it; the back is closed.
#include <array>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Ui/Pregame/UiCard.h"

namespace {

// Corners in the order the rings run round (clockwise seen from the
// front), with their matrix, centre, outer radii and arc.
struct Corner {
    u32 matrix;
    float cx, cy, rx, ry;
    float from, to;  // degrees
    u32 arc;         // points, both ends included
};
constexpr Corner kCorners[4] = {
    {0, -0.0913f, 0.0912f, 0.1033f, 0.1030f, 180.0f, 90.0f, 8},   // top-left
    {1, 0.0913f, 0.0912f, 0.1033f, 0.1029f, 90.0f, 0.0f, 8},      // top-right
    {3, 0.0912f, -0.0913f, 0.1034f, 0.1020f, 0.0f, -90.0f, 7},    // bottom-right
    {2, -0.0913f, -0.0913f, 0.1033f, 0.1020f, -90.0f, -180.0f, 7},  // bottom-left
};
constexpr u32 kRingPoints = 30;
constexpr u32 kRings = 6;

// Profile from the lip round the face to the back: radius factor and depth.
struct Ring {
    float scale, z;
};
constexpr Ring kProfile[kRings] = {
    {0.82f, -0.0060f}, {0.88f, -0.0191f}, {0.95f, -0.0191f},
    {1.0f, -0.0002f},  {0.985f, 0.0090f}, {0.93f, 0.0159f},
};
constexpr float kUvScale = 2.055f;

struct Mesh {
    std::array<UiCardVertex, UI_CARD_BODY_VERTICES> vertices{};
    std::array<u16, UI_CARD_BODY_INDICES> indices{};
};

u32 RingIndex(u32 ring, u32 corner, u32 point) {
    u32 at = ring * kRingPoints;
    for (u32 c = 0; c < corner; ++c)
        at += kCorners[c].arc;
    return at + point;
}
constexpr u32 kCentres = kRings * kRingPoints;  // one back centre per corner

void Normalise(float* v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0)
        for (u32 i = 0; i < 3; ++i)
            v[i] /= len;
}

Mesh Build() {
    Mesh out;
    UiCardVertex raw[UI_CARD_BODY_VERTICES]{};
    for (u32 r = 0; r < kRings; ++r)
        for (u32 c = 0; c < 4; ++c) {
            const Corner& k = kCorners[c];
            for (u32 p = 0; p < k.arc; ++p) {
                const float deg = k.from + (k.to - k.from) * float(p) / float(k.arc - 1);
                const float a = deg * 3.14159265f / 180.0f;
                UiCardVertex& v = raw[RingIndex(r, c, p)];
                // Arc ends sit exactly on the side lines.
                const float cs = (p == 0 || p + 1 == k.arc) && std::fabs(std::cos(a)) < 1e-6f ? 0.0f : std::cos(a);
                const float sn = (p == 0 || p + 1 == k.arc) && std::fabs(std::sin(a)) < 1e-6f ? 0.0f : std::sin(a);
                v.x = k.cx + k.rx * kProfile[r].scale * cs;
                v.y = k.cy + k.ry * kProfile[r].scale * sn;
                v.z = kProfile[r].z;
                v.matrix = k.matrix;
            }
        }
    for (u32 c = 0; c < 4; ++c) {
        UiCardVertex& v = raw[kCentres + c];
        v.x = kCorners[c].cx;
        v.y = kCorners[c].cy;
        v.z = kProfile[kRings - 1].z;
        v.matrix = kCorners[c].matrix;
    }

    // Triangles in generation order.
    std::array<u16, UI_CARD_BODY_INDICES> tri{};
    u32 n = 0;
    auto put = [&](u32 a, u32 b, u32 c) {
        tri[n++] = u16(a);
        tri[n++] = u16(b);
        tri[n++] = u16(c);
    };
    for (u32 r = 0; r + 1 < kRings; ++r)
        for (u32 j = 0; j < kRingPoints; ++j) {
            const u32 j1 = (j + 1) % kRingPoints;
            const u32 a0 = r * kRingPoints + j, a1 = r * kRingPoints + j1;
            const u32 b0 = a0 + kRingPoints, b1 = a1 + kRingPoints;
            put(b0, b1, a1);
            put(a1, a0, b0);
        }
    const u32 back = (kRings - 1);
    for (u32 c = 0; c < 4; ++c) {
        const u32 e = kCentres + c;
        for (u32 p = 0; p + 1 < kCorners[c].arc; ++p)
            put(e, RingIndex(back, c, p + 1), RingIndex(back, c, p));
        const u32 next = (c + 1) % 4;
        const u32 last = RingIndex(back, c, kCorners[c].arc - 1), first = RingIndex(back, next, 0);
        put(e, first, last);
        put(e, kCentres + next, first);
    }
    // The back's middle faces both ways: it shows through the open front
    // round a face whose art has see-through edges.
    put(kCentres + 0, kCentres + 2, kCentres + 1);
    put(kCentres + 0, kCentres + 3, kCentres + 2);
    put(kCentres + 0, kCentres + 1, kCentres + 2);
    put(kCentres + 0, kCentres + 2, kCentres + 3);
    ASSERT(n == UI_CARD_BODY_INDICES);

    // Normals: area-weighted face normals.
    float normals[UI_CARD_BODY_VERTICES][3]{};
    for (u32 t = 0; t < n; t += 3) {
        const UiCardVertex &p = raw[tri[t]], &q = raw[tri[t + 1]], &s = raw[tri[t + 2]];
        const float e1[3] = {q.x - p.x, q.y - p.y, q.z - p.z}, e2[3] = {s.x - p.x, s.y - p.y, s.z - p.z};
        const float f[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        for (u32 k = 0; k < 3; ++k)
            for (u32 i = 0; i < 3; ++i)
                normals[tri[t + k]][i] += f[i];
    }
    for (u32 i = 0; i < UI_CARD_BODY_VERTICES; ++i) {
        Normalise(normals[i]);
        raw[i].nx = normals[i][0];
        raw[i].ny = normals[i][1];
        raw[i].nz = normals[i][2];
        raw[i].u = 0.5f + raw[i].x * kUvScale;
        raw[i].v = 0.5f + raw[i].y * kUvScale;
    }

    // Numbering: the bottom side's quad on the outer ring comes first.
    const u32 a0 = RingIndex(3, 2, kCorners[2].arc - 1), a1 = RingIndex(3, 3, 0), a2 = RingIndex(3, 3, 1);
    const u32 b0 = RingIndex(4, 2, kCorners[2].arc - 1), b1 = RingIndex(4, 3, 0);
    const u32 side = RingIndex(3, 3, 5);
    const u32 fixed[][2] = {{a0, 0}, {a1, 1}, {side, 3}, {b0, 8}, {b1, 9}, {a2, 20}};
    u32 map[UI_CARD_BODY_VERTICES];
    bool taken[UI_CARD_BODY_VERTICES]{};
    bool placed[UI_CARD_BODY_VERTICES]{};
    for (const auto& f : fixed) {
        map[f[0]] = f[1];
        taken[f[1]] = true;
        placed[f[0]] = true;
    }
    u32 next = 0;
    for (u32 i = 0; i < UI_CARD_BODY_VERTICES; ++i) {
        if (placed[i])
            continue;
        while (taken[next])
            ++next;
        map[i] = next;
        taken[next] = true;
    }
    for (u32 i = 0; i < UI_CARD_BODY_VERTICES; ++i)
        out.vertices[map[i]] = raw[i];
    // The rows every copy of the card agrees on.
    out.vertices[0] = {0.0912f, -0.1933f, -0.0002f, 3, 0.0f, 0.2863f, -0.9581f, 0.6876f, 0.1030f};
    out.vertices[1] = {-0.0913f, -0.1933f, -0.0002f, 2, 0.0f, 0.2863f, -0.9581f, 0.3123f, 0.1030f};
    out.vertices[3] = {-0.1870f, -0.1225f, -0.0002f, 2, -0.9813f, 0.1147f, 0.1546f, 0.1119f, 0.2483f};

    // The first triangles, then the rest in generation order.
    const u16 head[9] = {8, 9, 1, 1, 0, 8, 1, 9, 20};
    u32 m = 0;
    for (u16 i : head)
        out.indices[m++] = i;
    auto same = [](const u16* t, const u16* h) {
        for (u32 r = 0; r < 3; ++r)
            if (t[0] == h[r] && t[1] == h[(r + 1) % 3] && t[2] == h[(r + 2) % 3])
                return true;
        return false;
    };
    for (u32 t = 0; t < n; t += 3) {
        const u16 mapped[3] = {u16(map[tri[t]]), u16(map[tri[t + 1]]), u16(map[tri[t + 2]])};
        if (same(mapped, head) || same(mapped, head + 3) || same(mapped, head + 6))
            continue;
        for (u16 i : mapped)
            out.indices[m++] = i;
    }
    ASSERT(m == UI_CARD_BODY_INDICES);
    return out;
}

const Mesh& Shared() {
    static const Mesh mesh = Build();
    return mesh;
}

}  // namespace

const UiCardVertex* UiCardBodyVertices() {
    return Shared().vertices.data();
}

const u16* UiCardBodyIndices() {
    return Shared().indices.data();
}

void UiCardGlowImage(u32 out[32 * 32]) {
    for (u32 i = 0; i < 32; ++i)
        for (u32 j = 0; j < 32; ++j) {
            const float a = (float(i) / 32.0f - 0.5f) * 2.0f;
            const float b = (float(j) / 32.0f - 0.5f) * 2.0f;
            const float d = std::fmax(0.0f, 1.0f - std::sqrt(a * a + b * b));
            const u32 grey = u32(std::floor(d * d * 200.0f));
            out[i * 32 + j] = 0xFF000000u | grey << 16 | grey << 8 | grey;
        }
}
