/*
 * Converts vertex arrays from one component layout to another, passing positions and directions
 * through a matrix palette when needed. ConvertFvf is the hub: it copies identical layouts
 * outright, otherwise looks up a compiled converter by target, source and transform, and falls
 * back to a loop over a short list of steps. Both routes use the same load, transform and pack
 * helpers and have to write the same bytes for a key. Until GrFvfStartup has registered the
 * compiled converters, conversions take the fallback.
 */
#include "Engine/Graphics/GrFvf.h"

#include <bit>
#include <cstring>
#include <utility>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Engine/Graphics/GrDdi.h"

struct GrFvfConverter::Entry {
    HashNode node;
    GrFvfConverter* owner;
};

namespace {

// The engine's debug trace: an empty sink, so nothing is written.
void Trace(const char*, int, const char*, ...) {}

// Holds the registered converters twice: the hash answers lookups by key, the array keeps
// registration order for GrFvfRegistered. Registering and unregistering must update both.
struct Registry {
    THash<GrFvfConverter::Entry> hash;
    TArray<GrFvfConverter*> order;
    Registry() {
        hash.Initialize(0, 8);
        hash.SetMaxSlots(1024);
    }
};

Registry& Reg() {
    static Registry r;
    return r;
}

constexpr u32 MI = GR_FVF_MATRIX_INDEX;

// Component-wise loads and stores: a wide copy to a stack array followed by
// narrow reads would stall store forwarding on every vertex.
[[gnu::always_inline]] inline float LoadF(const u8* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

[[gnu::always_inline]] inline void StoreF(u8* p, float v) {
    std::memcpy(p, &v, 4);
}

// Row i of the matrix gives output i, with the translation in column 3. The results are complete
// before the first store, so s and d may be the same address.
[[gnu::always_inline]] inline void XformPoint(const GrMatrix* m, const u8* s, u8* d) {
    float x = LoadF(s), y = LoadF(s + 4), z = LoadF(s + 8);
    float o0 = m->m[0][0] * x + m->m[0][1] * y + m->m[0][2] * z + m->m[0][3];
    float o1 = m->m[1][0] * x + m->m[1][1] * y + m->m[1][2] * z + m->m[1][3];
    float o2 = m->m[2][0] * x + m->m[2][1] * y + m->m[2][2] * z + m->m[2][3];
    StoreF(d, o0);
    StoreF(d + 4, o1);
    StoreF(d + 8, o2);
}

[[gnu::always_inline]] inline void XformDir(const GrMatrix* m, const float* p, float* o) {
    float x = p[0], y = p[1], z = p[2];
    o[0] = m->m[0][0] * x + m->m[0][1] * y + m->m[0][2] * z;
    o[1] = m->m[1][0] * x + m->m[1][1] * y + m->m[1][2] * z;
    o[2] = m->m[2][0] * x + m->m[2][1] * y + m->m[2][2] * z;
}

[[gnu::always_inline]] inline void XformDirBytes(const GrMatrix* m, const u8* s, u8* d) {
    float x = LoadF(s), y = LoadF(s + 4), z = LoadF(s + 8);
    float o0 = m->m[0][0] * x + m->m[0][1] * y + m->m[0][2] * z;
    float o1 = m->m[1][0] * x + m->m[1][1] * y + m->m[1][2] * z;
    float o2 = m->m[2][0] * x + m->m[2][1] * y + m->m[2][2] * z;
    StoreF(d, o0);
    StoreF(d + 4, o1);
    StoreF(d + 8, o2);
}

// Puts x in bits 16 to 23, y in 8 to 15 and z in 0 to 7, leaving the top byte zero. The vector (0,
// 0, 1) becomes 0x8080ff.
[[gnu::always_inline]] inline u32 PackVec(const float* v) {
    return GrFvfPackByte(v[0]) << 16 | GrFvfPackByte(v[1]) << 8 | GrFvfPackByte(v[2]);
}

// Packs normal, tangent and binormal (each through M when given).
[[gnu::always_inline]] inline void PackFrame(const GrMatrix* m, const u8* n, const u8* t,
                                             const u8* b, u8* d) {
    const u8* src[3] = {n, t, b};
    u32 w[3];
    for (u32 i = 0; i < 3; ++i) {
        float v[3] = {LoadF(src[i]), LoadF(src[i] + 4), LoadF(src[i] + 8)};
        if (m) {
            float o[3];
            XformDir(m, v, o);
            w[i] = PackVec(o);
        } else {
            w[i] = PackVec(v);
        }
    }
    std::memcpy(d, w, 12);
}

// Bytes per component, indexed by bit number. Bit 7 has no component, so its width is zero. The
// widths must agree with the tables behind GrVertexFormatSize, which ConvertFvf uses for the same
// vertices.
constexpr u32 kBitBytes[16] = {12, 4, 12, 4, 12, 12, 12, 0, 8, 8, 8, 8, 8, 8, 8, 8};

// Adds up the widths of the components set below the given bit. In format 0x107, bit 8 starts at
// 12 + 4 + 12 = 28.
constexpr u32 Offset(u32 format, u32 bit) {
    u32 off = 0;
    for (u32 b = 0; b < bit; ++b)
        if (format & (1u << b))
            off += kBitBytes[b];
    return off;
}

constexpr u32 Stride(u32 format) {
    return Offset(format, 16);
}

// A target that cannot store the source's matrix index would lose the link to the matrix, so the
// transform has to happen now. 0x7 to 0x5 yields true whatever the flag; 0x7 to 0x3 just returns
// the flag.
bool EffectiveTransform(u32 dst, u32 src, bool transform) {
    return transform || ((src & MI) && !(dst & MI));
}

const GrMatrix* MatrixFor(const u8* s, u32 src, const GrMatrix* palette) {
    if (src & MI) {
        u32 index;
        // The index sits at byte 12 because the 12-byte position comes before it, so a format with
        // an index needs a position too. The mask below keeps the entry within 0 to 255.
        std::memcpy(&index, s + 12, 4);
        return &palette[index & 0xff];
    }
    return &palette[0];
}

// One component of one vertex, decided at compile time.
template <u32 D, u32 S, bool TR, u32 BIT>
[[gnu::always_inline]] inline void Component(u8* d, const u8* s, const GrMatrix* m) {
    constexpr u32 f = 1u << BIT;
    constexpr u32 n = kBitBytes[BIT];
    constexpr u32 frame = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL;
    if constexpr ((D & f) && n != 0) {
        u8* out = d + Offset(D, BIT);
        if constexpr (!(S & f)) {
            // A packed frame can be built when normal, tangent and binormal are all in the source;
            // with one missing it is filled with zeros like any other absent component.
            if constexpr (f == GR_FVF_PACKED_FRAME && (S & frame) == frame)
                PackFrame(TR ? m : nullptr, s + Offset(S, 2), s + Offset(S, 4), s + Offset(S, 5),
                          out);
            else
                std::memset(out, 0, n);
        } else if constexpr (TR && f == GR_FVF_POSITION) {
            XformPoint(m, s + Offset(S, BIT), out);
        } else if constexpr (TR && (f & frame)) {
            XformDirBytes(m, s + Offset(S, BIT), out);
        } else {
            std::memcpy(out, s + Offset(S, BIT), n);
        }
    }
}

template <u32 D, u32 S, bool TR, u32... B>
[[gnu::always_inline]] inline void ConvertVertex(u8* d, const u8* s, const GrMatrix* palette,
                                                 std::integer_sequence<u32, B...>) {
    const GrMatrix* m = TR ? MatrixFor(s, S, palette) : nullptr;
    (Component<D, S, TR, B>(d, s, m), ...);
}

// The generic path: the per-component decisions made once per call.
enum OpKind : u8 { OP_COPY, OP_ZERO, OP_POINT, OP_DIR, OP_PACK };
// One step of the fallback, resolved before the vertex loop. A byte holds any offset: with all
// sixteen bits set, the last component starts at 68 + 7 * 8 = 124.
struct Op {
    OpKind kind;
    u8 bytes;
    u8 dstOff;
    u8 srcOff;
    u8 frame[3];  // source offsets of normal, tangent, binormal
};

// Makes the same choices as Component, but at run time, so the two must change together. Going
// from 0x5 to 0x101 with a transform gives two steps: OP_POINT at offset 0 and OP_ZERO for 8 bytes
// at offset 12.
u32 BuildOps(u32 D, u32 S, bool tr, Op* ops) {
    u32 n = 0;
    for (u32 bit = 0; bit < 16; ++bit) {
        u32 f = 1u << bit;
        u32 bytes = kBitBytes[bit];
        if (!(D & f) || bytes == 0)
            continue;
        Op op{OP_COPY, u8(bytes), u8(Offset(D, bit)), u8(Offset(S, bit)), {0, 0, 0}};
        if (!(S & f)) {
            op.kind = OP_ZERO;
            if (f == GR_FVF_PACKED_FRAME &&
                (S & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL)) ==
                    (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL)) {
                op.kind = OP_PACK;
                op.frame[0] = u8(Offset(S, 2));
                op.frame[1] = u8(Offset(S, 4));
                op.frame[2] = u8(Offset(S, 5));
            }
        } else if (tr && f == GR_FVF_POSITION) {
            op.kind = OP_POINT;
        } else if (tr && (f == GR_FVF_NORMAL || f == GR_FVF_TANGENT || f == GR_FVF_BINORMAL)) {
            op.kind = OP_DIR;
        }
        ops[n++] = op;
    }
    return n;
}

template <u32 D, u32 S, u32 T>
class FastPath final : public GrFvfConverter {
public:
    FastPath() : GrFvfConverter(D, S, T) {}
    void Convert(u8* dst, u8* dstEnd, const u8* src, u32 count,
                 const GrMatrix* palette) const override {
        constexpr u32 ds = Stride(D), ss = Stride(S);
        for (u32 i = 0; i < count; ++i, dst += ds, src += ss)
            ConvertVertex<D, S, T != 0>(dst, src, palette, std::make_integer_sequence<u32, 16>{});
        // The caller derives dstEnd from GrVertexFormatSize while the loop steps by Stride, so
        // this catches the two size calculations drifting apart.
        ASSERT(dst == dstEnd);
    }
};

// Each entry is target format, source format, transform. Where the source has bit 0x2 and the
// target lacks it, the last value must be 1, as for 0x341 from 0x337, because ConvertFvf never
// looks up the other key. 0x343 from 0x337 keeps the index and carries 0. A key listed twice trips
// the duplicate check in GrFvfRegister.
#define GR_FVF_PATHS(X)                                                                  \
    X(0x1, 0x5, 0) X(0x5, 0x1, 0) X(0x5, 0x7, 1) X(0x101, 0x105, 0) X(0x105, 0x101, 0)  \
    X(0x105, 0x105, 1) X(0x101, 0x103, 1) X(0x105, 0x107, 1) X(0x301, 0x305, 0)         \
    X(0x305, 0x301, 0) X(0x305, 0x305, 1) X(0x305, 0x307, 1) X(0x701, 0x705, 0)         \
    X(0x705, 0x701, 0) X(0x705, 0x705, 1) X(0x705, 0x707, 1) X(0xf01, 0xf05, 0)         \
    X(0xf05, 0xf01, 0) X(0xf05, 0xf05, 1) X(0xf05, 0xf07, 1) X(0x5, 0x105, 0)           \
    X(0x5, 0x305, 0) X(0x5, 0x705, 0) X(0x5, 0xf05, 0) X(0x5, 0x107, 1) X(0x5, 0x307, 1) \
    X(0x5, 0x707, 1) X(0x5, 0xf07, 1) X(0x705, 0x105, 0) X(0x705, 0x305, 0)             \
    X(0x105, 0x305, 0) X(0x705, 0x105, 1) X(0x705, 0x305, 1) X(0x105, 0x305, 1)         \
    X(0x141, 0x135, 0) X(0x341, 0x335, 0) X(0x341, 0x337, 1) X(0x343, 0x337, 0)         \
    X(0x741, 0x735, 0) X(0x741, 0x737, 1) X(0x743, 0x737, 0) X(0xf41, 0xf37, 1)         \
    X(0xf43, 0xf37, 0) X(0xf41, 0xf35, 0)

}  // namespace

u32 GrFvfPackByte(float c) {
    // For c in [-1, 1] the sum lies in [1, 2), where the exponent is fixed and the top eight
    // mantissa bits are the result. So 0 gives 1.5 and 0x80, -1 gives 0 and 1 gives 255. The
    // factor is just under one half because a sum of 2.0 has an empty mantissa and would turn 1
    // into 0. Values outside the range are not clamped.
    float f = c * std::bit_cast<float>(0x3EFFFFF0u) + 1.5f;
    return (std::bit_cast<u32>(f) >> 15) & 0xff;
}

// Different keys can share a value: 0x5 from 0x1 without a transform and 0x4 from 0x1 with one
// both give 7. GrFvfFind therefore compares the full key as well.
u32 GrFvfKeyHash(u32 dst, u32 src, u32 transform) {
    return dst ^ (src << 1) ^ (dst >> 4) ^ transform;
}

GrFvfConverter::GrFvfConverter(u32 dst, u32 src, u32 tr)
    : dstFormat(dst), srcFormat(src), transform(tr), hash(GrFvfKeyHash(dst, src, tr)),
      entry(nullptr) {}

GrFvfConverter::~GrFvfConverter() {
    if (entry)
        GrFvfUnregister(this);
}

void GrFvfRegister(GrFvfConverter* c) {
    ASSERT(c->entry == nullptr);
    // Such a key could never be looked up: the index is always consumed.
    ASSERT_MSG(c->transform || (c->dstFormat & MI) || !(c->srcFormat & MI),
               "fast path drops a matrix index without transforming");
    ASSERT(c->transform <= 1);
    ASSERT(GrFvfFind(c->dstFormat, c->srcFormat, c->transform) == nullptr);
    // Recomputed from the current fields, which are public. Changing them after this point would
    // leave the entry filed under a stale hash.
    c->hash = GrFvfKeyHash(c->dstFormat, c->srcFormat, c->transform);
    c->entry = new GrFvfConverter::Entry{HashNode{}, c};
    Reg().hash.Add(c->entry, c->hash);
    Reg().order.Push(c);
}

void GrFvfUnregister(GrFvfConverter* c) {
    ASSERT(c->entry != nullptr);
    Reg().hash.Remove(c->entry);
    delete c->entry;
    c->entry = nullptr;
    TArray<GrFvfConverter*>& order = Reg().order;
    for (u32 i = 0; i < order.Count(); ++i)
        if (order[i] == c) {
            order.Delete(i);
            break;
        }
}

const GrFvfConverter* GrFvfFind(u32 dst, u32 src, u32 tr) {
    u32 h = GrFvfKeyHash(dst, src, tr);
    GrFvfConverter::Entry* e = Reg().hash.Find(h, [&](const GrFvfConverter::Entry* x) {
        const GrFvfConverter* c = x->owner;
        return c->hash == h && c->dstFormat == dst && c->srcFormat == src && c->transform == tr;
    });
    return e ? e->owner : nullptr;
}

u32 GrFvfRegisteredCount() {
    return Reg().order.Count();
}

const GrFvfConverter* GrFvfRegistered(u32 i) {
    return Reg().order[i];
}

void GrFvfConvertGeneric(void* dstV, GrVertexFormat D, const void* srcV, GrVertexFormat S,
                         u32 count, const GrMatrix* palette, bool tr) {
    Op ops[16];
    u32 nOps = BuildOps(D, S, tr, ops);
    u32 ds = Stride(D), ss = Stride(S);
    auto* d = static_cast<u8*>(dstV);
    auto* s = static_cast<const u8*>(srcV);
    for (u32 i = 0; i < count; ++i, d += ds, s += ss) {
        // OP_POINT and OP_DIR are made just when tr is set, so they never meet the null matrix;
        // PackFrame takes null to mean no transform.
        const GrMatrix* m = tr ? MatrixFor(s, S, palette) : nullptr;
        for (u32 k = 0; k < nOps; ++k) {
            const Op& op = ops[k];
            u8* out = d + op.dstOff;
            const u8* in = s + op.srcOff;
            switch (op.kind) {
            case OP_COPY: std::memcpy(out, in, op.bytes); break;
            case OP_ZERO: std::memset(out, 0, op.bytes); break;
            case OP_POINT: XformPoint(m, in, out); break;
            case OP_DIR: XformDirBytes(m, in, out); break;
            case OP_PACK: PackFrame(m, s + op.frame[0], s + op.frame[1], s + op.frame[2], out); break;
            }
        }
    }
}

void ConvertFvf(void* dst, u32 first, GrVertexFormat D, const void* src, GrVertexFormat S,
                u32 count, const GrMatrix* palette, bool transform) {
    u32 stride = GrVertexFormatSize(D);
    u8* w = static_cast<u8*>(dst) + size_t(first) * stride;
    u8* end = w + size_t(count) * stride;
    if (D == S && !transform) {
        if (count)
            std::memcpy(w, src, size_t(count) * stride);
        return;
    }
    // Decided before the lookup, since converters are registered under the effective flag and not
    // the one the caller passed.
    bool tr = EffectiveTransform(D, S, transform);
    // An index kept beside transformed positions would let a later pass apply the matrix twice.
    ASSERT_MSG(!(tr && (D & MI)), "transforming conversion into a matrix-index format");
    if (const GrFvfConverter* c = GrFvfFind(D, S, tr)) {
        c->Convert(w, end, static_cast<const u8*>(src), count, palette);
        return;
    }
    Trace(TL_FILE, __LINE__, "ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s",
          S, D, tr ? "true" : "false");
    GrFvfConvertGeneric(w, D, src, S, count, palette, tr);
}

void ConvertFvfAt(void* dst, u32 first, GrVertexFormat D, const void* src, GrVertexFormat S,
                  u32 count, const GrMatrix* palette, bool transform) {
    ConvertFvf(dst, first, D, src, S, count, palette, transform);
}

void ConvertFvfSimple(void* dst, GrVertexFormat D, const void* src, GrVertexFormat S, u32 count,
                      const GrMatrix* palette) {
    ConvertFvf(dst, 0, D, src, S, count, palette, false);
}

void GrVertexTransformTexCoords(void* vertices, u32 first, GrVertexFormat format, u32 set,
                                u32 count, const GrMatrix* m) {
    ASSERT(set < GrVertexFormatTexSetCount(format));
    // Kind 0 is treated as a pure translation, kind 2 as scale plus translation, and the rest use
    // the full two by two part. With kind 2, scale 2 and offset 0.25, u = 0.5 becomes 1.25.
    if (m->kind == 0 && m->m[0][3] == 0.0f && m->m[1][3] == 0.0f)
        return;
    u32 stride = GrVertexFormatSize(format);
    u8* p = static_cast<u8*>(vertices) + size_t(first) * stride + GrVertexFormatTexOffset(format, set);
    for (u32 i = 0; i < count; ++i, p += stride) {
        float uv[2];
        std::memcpy(uv, p, 8);
        float u = uv[0], v = uv[1];
        if (m->kind == 0) {
            uv[0] = u + m->m[0][3];
            uv[1] = v + m->m[1][3];
        } else if (m->kind == 2) {
            uv[0] = u * m->m[0][0] + m->m[0][3];
            uv[1] = v * m->m[1][1] + m->m[1][3];
        } else {
            uv[0] = u * m->m[0][0] + v * m->m[0][1] + m->m[0][3];
            uv[1] = u * m->m[1][0] + v * m->m[1][1] + m->m[1][3];
        }
        std::memcpy(p, uv, 8);
    }
}

void GrVertexComputeDepths(float* out, const void* vertices, GrVertexFormat format, u32 count,
                           const float (*planes)[4]) {
    u32 stride = GrVertexFormatSize(format);
    auto* p = static_cast<const u8*>(vertices);
    for (u32 i = 0; i < count; ++i, p += stride) {
        float pos[3];
        std::memcpy(pos, p, 12);
        u32 index = 0;
        // Without an index bit, each vertex is measured against planes[0]. With one, all 32 bits
        // are used, without the mask MatrixFor applies, so planes needs an entry for the largest
        // index present.
        if (format & MI)
            std::memcpy(&index, p + 12, 4);
        const float* pl = planes[index];
        out[i] = pl[0] * pos[0] + pl[1] * pos[1] + pl[2] * pos[2] + pl[3];
    }
}

void GrFvfStartup() {
    static bool done = false;
    // The slots are filled on every call: a table set back fills again.
    GrDdiSetCallback(GR_CB_COMPUTE_DEPTHS, reinterpret_cast<GrDdiProc>(&GrVertexComputeDepths));
    GrDdiSetCallback(GR_CB_CONVERT_SIMPLE, reinterpret_cast<GrDdiProc>(&ConvertFvfSimple));
    // Registering a static converter a second time would trip the check on its entry, so the rest
    // runs once.
    if (done)
        return;
    done = true;
    Reg();  // built first, so it outlives the converters below
#define GR_FVF_REGISTER(d, s, t)            \
    {                                       \
        static FastPath<d, s, t> path;      \
        GrFvfRegister(&path);               \
    }
    GR_FVF_PATHS(GR_FVF_REGISTER)
#undef GR_FVF_REGISTER
}
