/*
 * Builds, shares and serves material programs: stage programs in four forms, and shader programs
 * with optional name lists. A find function packs its input into a byte key and offers a fresh
 * object to a sharing table, so equal input yields the same object with one more reference. Only a
 * newly kept object is registered by id and gets its final flags and counts. The callbacks near
 * the end look programs up by id and have them write one pass as stage records closed by a pass
 * end, with a plain fallback when they cannot. The tables and live counts are statics shared by
 * these paths.
 */
#include "Engine/Graphics/GrMatProgram.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrStage.h"

namespace {

// First word of every stage program key. It keeps keys of different forms apart, and that is what
// lets `FindOrKeep` cast a found owner to the class of the fresh object.
enum Variant : u32 { OPS = 1, EXPLICIT = 2, PASSES = 3, FILE = 4 };

// The tables are set up on first use; a slot count of zero marks one that is not ready yet.
// Entries are embedded in the objects they stand for, so an object must leave its table before its
// memory goes.
THash<GrMatShareEntry>& Table(u32 which) {
    static THash<GrMatShareEntry> tables[3];
    THash<GrMatShareEntry>& t = tables[which];
    if (t.SlotCount() == 0)
        t.Initialize(offsetof(GrMatShareEntry, node), 8);
    return t;
}
enum : u32 { PROGRAMS = 0, SHADERS = 1, NAMES = 2 };

// Indexed like the tables. A count rises when an object is kept and falls when it leaves, so a
// duplicate destroyed during a find is never counted.
u32 s_liveCounts[3];

// Appends the value in the machine's own byte order. That is enough because keys are only hashed
// and compared inside the running process.
void PutWord(TArray<u8>& key, u32 v) {
    key.SetCount(key.Count() + 4);
    MemCopy(key.Ptr() + key.Count() - 4, &v, 4);
}

void PutWords(TArray<u8>& key, const u32* words, u32 n) {
    for (u32 i = 0; i < n; ++i)
        PutWord(key, words[i]);
}

// The counts are compared first, so the byte comparison never runs past the shorter key.
bool SameKey(const TArray<u8>& a, const TArray<u8>& b) {
    return a.Count() == b.Count() && !MemCompare(a.Ptr(), b.Ptr(), a.Count());
}

// A null list reads as all zeros, so an omitted list and a zero-filled one give the same key and
// the same program.
u32 At(const u32* list, u32 i) {
    return list ? list[i] : 0;
}
i32 At(const i32* list, u32 i) {
    return list ? list[i] : 0;
}

bool OneOf(u32 op, std::initializer_list<u32> ops) {
    for (u32 o : ops)
        if (o == op)
            return true;
    return false;
}

}  // namespace

// Find-or-keep over the sharing tables: a found twin gets the reference and
// the fresh object is destroyed; a kept one stays in its table until its
// count reaches zero.
struct GrMatShare {
    // The key of `fresh` must be complete on entry. The caller gives up `fresh` and gets one
    // reference to the result; `*kept` tells whether the result is that same object and still
    // needs the rest of its set-up.
    template <class T>
    static T* FindOrKeep(u32 which, T* fresh, bool* kept) {
        THash<GrMatShareEntry>& table = Table(which);
        u32 hash;
        HashBytes(&hash, fresh->m_key.Ptr(), fresh->m_key.Count());
        GrMatShareEntry* twin = table.Find(
            hash, [&](const GrMatShareEntry* e) { return SameKey(*e->key, fresh->m_key); });
        if (twin) {
            // `m_kept` is still false here, so the destructor leaves the table alone; it only
            // gives back what the object took while being built, such as the shader references of
            // a `PassesProgram`.
            delete fresh;
            auto* found = static_cast<T*>(twin->owner);
            found->AddRef();
            *kept = false;
            return found;
        }
        // The entry points back into the object. From here on the key must not change, since the
        // entry is filed under its hash and later finds compare against these bytes.
        fresh->m_share.key = &fresh->m_key;
        fresh->m_share.owner = fresh;
        table.Add(&fresh->m_share, hash);
        fresh->m_kept = true;
        ++s_liveCounts[which];
        fresh->AddRef();
        *kept = true;
        return fresh;
    }
    // Called from destructors. An object that was never kept has no table entry, so it must be
    // passed over here or the live count would drop too far.
    template <class T>
    static void Leave(u32 which, T* object) {
        if (!object->m_kept)
            return;
        Table(which).Remove(&object->m_share);
        object->m_kept = false;
        --s_liveCounts[which];
    }
    static TArray<u8>& Key(GrMatProgram* p) { return p->m_key; }
    static TArray<u8>& Key(GrMatShaderProgram* p) { return p->m_key; }
};

// ---------------------------------------------------------------------------
// Shader programs and their name lists.

class GrMatNameList : public RefObject {
public:
    // The table entry goes before the strings are freed, because a find compares against the
    // strings of listed entries.
    ~GrMatNameList() override {
        if (m_kept) {
            Table(NAMES).Remove(&m_share);
            --s_liveCounts[NAMES];
        }
        for (char* name : m_names)
            MemFree(name);
    }
    TArray<char*> m_names;
    TArray<u8> m_key;  // every name with its terminator
    GrMatShareEntry m_share{};
    bool m_kept = false;
};

namespace {

// Shares name lists by content and returns one reference. The terminators are part of the key, so
// {"a", "bc"} and {"ab", "c"} hash different bytes although their letters run together the same
// way.
GrMatNameList* FindNames(u32 count, const char* const* names) {
    auto* fresh = new GrMatNameList;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(names[i] != nullptr);
        u32 n = StrLenA(names[i]) + 1;
        u32 at = fresh->m_key.Count();
        ASSERT(u64(at) + n < 0x7FFFFFFF);
        fresh->m_key.SetCount(at + n);
        MemCopy(fresh->m_key.Ptr() + at, names[i], n);
    }
    u32 hash;
    HashBytes(&hash, fresh->m_key.Ptr(), fresh->m_key.Count());
    THash<GrMatShareEntry>& table = Table(NAMES);
    // Matches on the names themselves; the key serves only for the hash. The count is checked
    // first, so the loop never indexes past the other list.
    GrMatShareEntry* twin = table.Find(hash, [&](const GrMatShareEntry* e) {
        auto* other = static_cast<GrMatNameList*>(e->owner);
        if (other->m_names.Count() != count)
            return false;
        for (u32 i = 0; i < count; ++i)
            if (StrCmpA(other->m_names[i], names[i]))
                return false;
        return true;
    });
    if (twin) {
        delete fresh;
        auto* found = static_cast<GrMatNameList*>(twin->owner);
        found->AddRef();
        return found;
    }
    // The strings are copied only for a list that is kept, and the destructor frees the copies.
    // The caller's strings need not outlive the call.
    for (u32 i = 0; i < count; ++i)
        fresh->m_names.Push(StrDupA(names[i]));
    fresh->m_share.key = &fresh->m_key;
    fresh->m_share.owner = fresh;
    table.Add(&fresh->m_share, hash);
    fresh->m_kept = true;
    ++s_liveCounts[NAMES];
    fresh->AddRef();
    return fresh;
}

}  // namespace

// Leaves the table first so that no find can return this object while it is being torn down, then
// drops its reference to the shared name list.
GrMatShaderProgram::~GrMatShaderProgram() {
    GrMatShare::Leave(SHADERS, this);
    if (m_names)
        m_names->Release();
    m_names = nullptr;
}

u32 GrMatShaderProgram::NameCount() const {
    return m_names ? m_names->m_names.Count() : 0;
}

// Null when the program was made without names. The array belongs to the name list and stays valid
// as long as the program holds it.
const char* const* GrMatShaderProgram::Names() const {
    return m_names ? m_names->m_names.Ptr() : nullptr;
}

// Shares shader programs by kind and bytes and returns one reference. The key is the kind word
// followed by the code, so the same bytes used as a pixel and as a vertex program stay two
// objects. The code must not be empty.
GrMatShaderProgram* GrMatShaderProgramFind(u32 kind, u32 size, const void* bytes, u32 nameCount,
                                           const char* const* names) {
    ASSERT(kind <= 1);
    ASSERT(size > 0 && size < 0x7FFFFFF0 && bytes != nullptr);
    ASSERT(nameCount == 0 || names != nullptr);
    auto* fresh = new GrMatShaderProgram;
    fresh->m_kind = kind;
    PutWord(fresh->m_key, kind);
    fresh->m_key.SetCount(4 + size);
    MemCopy(fresh->m_key.Ptr() + 4, bytes, size);
    bool kept;
    GrMatShaderProgram* p = GrMatShare::FindOrKeep(SHADERS, fresh, &kept);
    if (kept) {
        // Names are not part of the key. They are attached only when the object is new; a found
        // twin keeps the list it already has, and the names passed with that call are not used.
        if (nameCount)
            p->m_names = FindNames(nameCount, names);
        GrIdRegister(kind == 0 ? GR_ID_PIXEL_PROGRAM : GR_ID_VERTEX_PROGRAM, p);
    }
    return p;
}

// Wraps the shared shader program in a handle. Two calls with equal code make two handles on one
// object.
HGrMaterialProgram GrMaterialProgramCreate(u32 kind, u32 size, const void* bytes,
                                           u32 nameCount, const char* const* names) {
    GrMatShaderProgram* p = GrMatShaderProgramFind(kind, size, bytes, nameCount, names);
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    HGrMaterialProgram h =
        HandleCreate(p, "HGrMaterialProgram", HandleKey("grmp"), nullptr, nullptr);
    // Gives back the reference from the find, so the handle's hold on the object is what remains
    // of this call.
    p->Release();
    return h;
}

// Adds no reference; a caller that keeps the pointer beyond the handle's life must take its own. A
// handle that does not resolve is a caller error and asserts.
GrMatShaderProgram* GrMatShaderProgramFromHandle(HGrMaterialProgram handle) {
    auto* p = static_cast<GrMatShaderProgram*>(HandleLookup(handle, HandleKey("grmp")));
    ASSERT(p != nullptr);
    return p;
}

// ---------------------------------------------------------------------------
// Stage programs.

GrMatProgram::~GrMatProgram() {
    // Runs after the derived destructor. The key and the table entry are members of this base
    // class, so they are still intact when the entry is removed.
    GrMatShare::Leave(PROGRAMS, this);
}

// By default no texture is masked out at any quality; `FileProgram` answers from its file header
// instead.
u32 GrMatProgram::TextureMask(u32) const {
    return 0xFFFFFFFF;
}

// Zero here and one only in `FileProgram`. The functions further down rely on this answer before
// they cast a program to that class.
u32 GrMatProgram::IsFromData() const {
    return 0;
}

namespace {

constexpr i32 NO_TEXTURE = -1;

// A pass end as kept by the programs that store their records.
GrMatStage PassEnd(u32 op, u32 flags, i32 first, i32 second) {
    // An alpha op of `GR_MAT_OP_NONE` is what marks a record as a pass end, and the scans below
    // test for it. The colour op then holds the pass's blend op, and the last two fields hold
    // shader ids or -1.
    return GrMatStage{GR_STAGE_UNUSED, i32(op), i32(GR_MAT_OP_NONE), i32(flags), NO_TEXTURE,
                      GR_STAGE_UNUSED, GR_STAGE_UNUSED, {first, second}};
}

// Operands, coordinates and transforms of a compiled stage; `slot`,
// `coords` and `transform` are those of its texture (slot -1: none).
void CompleteStage(GrMatStage& s, bool firstOfPass, i32 slot, i32 coords, i32 transform) {
    u32 f = u32(s.flags);
    // Operands are rebuilt from the stage flags, so whatever the record held there is discarded.
    // Diffuse is tested before factor, for colour and alpha separately.
    s.operands = 0;
    // Without a texture the argument has to come from diffuse or factor. A channel with neither
    // gets the pass op, since it has nothing to combine.
    if (s.texture < 0) {
        if (f & GR_STAGE_COLOR_DIFFUSE)
            s.operands |= GR_OPERAND_DIFFUSE;
        else if (f & GR_STAGE_COLOR_FACTOR)
            s.operands |= GR_OPERAND_FACTOR;
        else
            s.colorOp = GR_MAT_OP_PASS;
        if (f & GR_STAGE_ALPHA_DIFFUSE)
            s.operands |= GR_OPERAND_ALPHA_DIFFUSE;
        else if (f & GR_STAGE_ALPHA_FACTOR)
            s.operands |= GR_OPERAND_ALPHA_FACTOR;
        else
            s.alphaOp = GR_MAT_OP_PASS;
        s.coords = GR_STAGE_UNUSED;
        s.transform = -1;
    } else {
        s.operands |= GR_OPERAND_TEXTURE;
        // A pass op in alpha takes nothing from the texture, so the alpha operand is set only for
        // other ops.
        if (s.alphaOp != GR_MAT_OP_PASS)
            s.operands |= GR_OPERAND_ALPHA_TEXTURE;
        // The first stage of a pass has no earlier stage result to combine with, so its second
        // argument must be diffuse or factor. With neither, the op becomes 0. A texture-alpha
        // blend counts as using the factor for colour.
        if (firstOfPass) {
            if (f & GR_STAGE_COLOR_DIFFUSE)
                s.operands |= GR_OPERAND_ARG2_DIFFUSE;
            else if (f & (GR_STAGE_COLOR_FACTOR | GR_STAGE_BLEND_ALPHA))
                s.operands |= GR_OPERAND_ARG2_FACTOR;
            else
                s.colorOp = 0;
            if (f & GR_STAGE_ALPHA_DIFFUSE)
                s.operands |= GR_OPERAND_ARG2_ALPHA_DIFFUSE;
            else if (f & GR_STAGE_ALPHA_FACTOR)
                s.operands |= GR_OPERAND_ARG2_ALPHA_FACTOR;
            else
                s.alphaOp = 0;
        }
        // Replaced last, because until here `s.texture` is the compiler's stage index and its sign
        // decides the branch above.
        s.texture = slot;
        s.coords = coords;
        s.transform = transform;
    }
    s.program[0] = s.program[1] = -1;
}

// Keeps the plain stage list and compiles the requested pass on every call; no finished records
// are stored.
class OpsProgram : public GrMatProgram {
public:
    using GrMatProgram::m_coordCount;
    using GrMatProgram::m_flags;
    using GrMatProgram::m_transformCount;

    u32 FillStages(u32 pass, u32* caps, GrMatStage* records, u32* lastPass) override {
        if (caps[pass] < 2)
            return 0;  // not even one stage and its pass end
        // The compiler writes into the caller's records, and `caps[pass]` is read back as the
        // number of records in the pass, pass end included.
        GrStageCompile(m_ops.Count(), m_ops.Ptr(), m_stageFlags.Ptr(), pass, caps, records,
                       lastPass);
        u32 n = caps[pass];
        // The last record is the pass end and is left as compiled; with n = 3 only records 0 and 1
        // are completed.
        for (u32 i = 0; i + 1 < n; ++i)
            Complete(records[i], i == 0);
        return 1;
    }

    // For a textured record `s.texture` indexes the stage list. That index is also the texture
    // slot, and it picks the coordinates and transform.
    void Complete(GrMatStage& s, bool firstOfPass) const {
        if (s.texture >= 0) {
            u32 t = u32(s.texture);
            ASSERT(t < m_ops.Count());
            CompleteStage(s, firstOfPass, s.texture, m_coords[t], m_transforms[t]);
        } else {
            CompleteStage(s, firstOfPass, -1, 0, 0);
        }
    }

    TArray<u32> m_ops;
    TArray<u32> m_stageFlags;
    TArray<i32> m_coords;
    TArray<i32> m_transforms;
};

// Programs that keep every record: pass p is copied when it fits.
class RecordProgram : public GrMatProgram {
public:
    using GrMatProgram::m_flags;

    // Hands out stored records unchanged. It fails for a pass out of range or one larger than the
    // caller's room; `*lastPass` is set before that check, so it is valid on failure too.
    u32 FillStages(u32 pass, u32* caps, GrMatStage* records, u32* lastPass) override {
        u32 passes = m_counts.Count();
        *lastPass = pass + 1 >= passes;
        if (pass >= passes || caps[pass] < m_counts[pass])
            return 0;
        // Passes lie one after another, so the start is the sum of the earlier counts: with counts
        // 3, 2, 4, pass 2 starts at record 5.
        u32 at = 0;
        for (u32 p = 0; p < pass; ++p)
            at += m_counts[p];
        MemCopy(records, m_records.Ptr() + at, m_counts[pass] * sizeof(GrMatStage));
        caps[pass] = m_counts[pass];
        return 1;
    }

    // Largest coordinate set + 1 (the sets used must be 0..k-1), largest
    // transform + 1, and the content flags every stored program shares.
    void Measure() {
        // Walks the stages of each pass and skips the pass ends. Results are merged into the
        // members, so callers must read `m_flags` after this call and before overwriting it.
        std::vector<i32> used;
        u32 stage = 0;
        for (u32 p = 0; p < m_counts.Count(); ++p) {
            for (u32 i = 0; i + 1 < m_counts[p]; ++i) {
                const GrMatStage& s = m_records[stage + i];
                if (s.coords >= 0)
                    used.push_back(s.coords);
                if (s.coords == -2 || s.coords == -3)
                    m_flags |= GR_PROGRAM_GENERATED;
                if (s.transform >= 0 && u32(s.transform) + 1 > m_transformCount)
                    m_transformCount = u32(s.transform) + 1;
            }
            stage += m_counts[p];
        }
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        // Sets 0, 1, 1 reduce to two values with top 1, giving a count of 2, which matches. Sets 0
        // and 2 would give a count of 3 from two values and assert.
        m_coordCount = used.empty() ? 0 : u32(used.back()) + 1;
        ASSERT_MSG(used.size() == m_coordCount, "coordinate sets must be 0..k-1");
    }

    TArray<u32> m_counts;  // records per pass, pass end included
    TArray<GrMatStage> m_records;
};

class ExplicitProgram : public RecordProgram {};

class PassesProgram : public RecordProgram {
public:
    // Gives back one reference per stored shader. This also runs for a duplicate that was never
    // kept, since the references are taken while the object is built. Second shaders may be null
    // for single passes.
    ~PassesProgram() override {
        for (GrMatShaderProgram* p : m_first)
            p->Release();
        for (GrMatShaderProgram* p : m_second)
            if (p)
                p->Release();
    }
    TArray<GrMatShaderProgram*> m_first;
    TArray<GrMatShaderProgram*> m_second;
    TArray<u32> m_textureCounts;
};

template <class T>
T* Keep(T* fresh, bool* kept) {
    // Only a new program is registered, as a found twin already has its id. Registration comes
    // before the caller fills in flags and counts, so the find functions must finish those before
    // they return.
    T* p = GrMatShare::FindOrKeep(PROGRAMS, fresh, kept);
    if (*kept)
        GrIdRegister(GR_ID_STAGE_PROGRAM, p);
    return p;
}

// Checks caller mistakes by assertion: a combine flag and an operand flag must come together,
// alpha-only needs a combine flag, and neither channel may take both factor and diffuse.
void ValidateStageFlags(u32 count, const u32* flags) {
    constexpr u32 COMBINE = GR_STAGE_ADD | GR_STAGE_MULTIPLY | GR_STAGE_MULTIPLY2X;
    constexpr u32 OPERAND = GR_STAGE_COLOR_FACTOR | GR_STAGE_ALPHA_FACTOR |
                            GR_STAGE_COLOR_DIFFUSE | GR_STAGE_ALPHA_DIFFUSE;
    bool blendAlpha = false, factor = false;
    for (u32 i = 0; i < count; ++i) {
        u32 f = flags[i];
        ASSERT(!(f & GR_STAGE_ALPHA_ONLY) || (f & COMBINE));
        ASSERT(!(f & COMBINE) || (f & OPERAND));
        ASSERT(!(f & OPERAND) || (f & COMBINE));
        ASSERT((f & (GR_STAGE_COLOR_FACTOR | GR_STAGE_COLOR_DIFFUSE)) !=
               (GR_STAGE_COLOR_FACTOR | GR_STAGE_COLOR_DIFFUSE));
        ASSERT((f & (GR_STAGE_ALPHA_FACTOR | GR_STAGE_ALPHA_DIFFUSE)) !=
               (GR_STAGE_ALPHA_FACTOR | GR_STAGE_ALPHA_DIFFUSE));
        ASSERT(!(f & GR_STAGE_BLEND_ALPHA) || !(f & COMBINE));
        // Gathered over the whole list, because the rule below covers the program and not one
        // stage: a blend in stage 0 conflicts with a factor in stage 3.
        blendAlpha |= (f & GR_STAGE_BLEND_ALPHA) != 0;
        factor |= (f & (GR_STAGE_COLOR_FACTOR | GR_STAGE_ALPHA_FACTOR)) != 0;
    }
    ASSERT_MSG(!(blendAlpha && factor), "a texture-alpha blend takes the texture factor alone");
}

}  // namespace

// Finds or builds a program from one op per stage. Only ops below `GR_MAT_OP_TEXTURE_OPS` are
// accepted, and any of the three lists after `ops` may be null. Returns one reference.
GrMatProgram* GrMatProgramFindOps(u32 count, const u32* ops, const u32* stageFlags,
                                  const i32* coords, const i32* transforms, u32 programFlags) {
    ASSERT(count >= 1 && count < 0x10000 && ops != nullptr);
    for (u32 i = 0; i < count; ++i)
        ASSERT(ops[i] < GR_MAT_OP_TEXTURE_OPS);
    if (stageFlags)
        ValidateStageFlags(count, stageFlags);
    auto* fresh = new OpsProgram;
    u32 masked = programFlags & GR_PROGRAM_KEY_MASK;
    TArray<u8>& key = GrMatShare::Key(fresh);
    PutWord(key, OPS);
    PutWord(key, masked);
    // Stages go into the key from last to first, four words each, with the values as passed in.
    // Lists that differ only in a value the stage later ignores therefore give separate programs.
    for (u32 i = count; i-- > 0;) {
        u32 words[4] = {ops[i], u32(At(coords, i)), u32(At(transforms, i)), At(stageFlags, i)};
        PutWords(key, words, 4);
    }
    bool kept;
    OpsProgram* p = Keep(fresh, &kept);
    if (!kept)
        return p;

    u32 flags = masked;
    // Starts at -1 so that a program with only negative coordinate entries ends up with a
    // coordinate count of 0.
    i32 topCoord = -1;
    bool someOpaque = false, breaks = false;
    for (u32 i = 0; i < count; ++i) {
        u32 op = ops[i], f = At(stageFlags, i);
        i32 c = At(coords, i), t = At(transforms, i);
        if (c > topCoord)
            topCoord = c;
        if (c == -2 || c == -3)
            flags |= GR_PROGRAM_GENERATED;
        // A texture-alpha blend uses the factor itself, so it is recorded under its own flag and
        // not as an ordinary factor use.
        if (f & GR_STAGE_BLEND_ALPHA)
            flags |= GR_PROGRAM_BLEND_ALPHA;
        else if (f & (GR_STAGE_COLOR_FACTOR | GR_STAGE_ALPHA_FACTOR))
            flags |= GR_PROGRAM_FACTOR;
        if (f & (GR_STAGE_COLOR_DIFFUSE | GR_STAGE_ALPHA_DIFFUSE))
            flags |= GR_PROGRAM_DIFFUSE;
        // The cutout flag survives only on these ops. It must be dropped before the opaque test
        // below, which looks at the filtered flags.
        if (!OneOf(op, {1, 2, 4, 5, 7, 8}))
            f &= ~GR_STAGE_CUTOUT;
        // Negative entries name no coordinate set, so the stage is marked generated. Only -2 and
        // -3 also mark the whole program as generated.
        if (c < 0)
            f = (f | GR_STAGE_GENERATED) & ~GR_STAGE_COORDS_C;
        // The transform entry counts only when the stage asks for one. Otherwise it is stored as
        // -1, so a leftover index does not raise the transform count.
        if (f & GR_STAGE_TRANSFORM) {
            ASSERT(t >= 0);
            if (u32(t) + 1 > p->m_transformCount)
                p->m_transformCount = u32(t) + 1;
        } else {
            t = -1;
        }
        someOpaque |= !(f & GR_STAGE_CUTOUT);
        breaks |= (f & GR_STAGE_BREAK) != 0;
        p->m_ops.Push(op);
        p->m_stageFlags.Push(f);
        p->m_coords.Push(c);
        p->m_transforms.Push(t);
    }
    p->m_coordCount = u32(topCoord + 1);
    u32 firstOp = ops[0], lastOp = ops[count - 1];
    if (firstOp != 0)
        flags |= GR_PROGRAM_NOT_OPAQUE_BASE;
    // Translucent needs a first op above 2, a last op other than 1 and 2, and at least one stage
    // left without cutout.
    if (firstOp > 2 && lastOp != 1 && lastOp != 2 && someOpaque) {
        flags |= GR_PROGRAM_TRANSLUCENT;
        // A run of only ADD or only MULTIPLY is not mixed. Any other first op, or any change of op
        // along the list, is.
        bool mixed = firstOp != GR_MAT_OP_ADD && firstOp != GR_MAT_OP_MULTIPLY;
        for (u32 i = 0; i < count; ++i)
            mixed |= ops[i] != firstOp;
        if (mixed)
            flags |= GR_PROGRAM_MIXED_PASSES;
    }
    if (breaks)
        flags |= GR_PROGRAM_BREAKS;
    p->m_flags = flags;
    return p;
}

GrMatProgram* GrMatProgramFindExplicit(u32 passCount, const u32* passOps,
                                       const u32* passStageCounts, const u32* operands,
                                       const i32* textures, const u32* colorOps,
                                       const u32* alphaOps, const u32* stageFlags,
                                       const i32* coords, const i32* transforms,
                                       u32 programFlags) {
    // Stages of all passes lie in flat lists, and `stage` runs on across passes. With stage counts
    // 2 and 3, the second pass reads entries 2 to 4. A pass may have no stages; it then consists
    // of its pass end alone.
    ASSERT(passCount >= 1 && passCount < 0x10000 && passOps && passStageCounts);
    auto* fresh = new ExplicitProgram;
    u32 masked = programFlags & GR_PROGRAM_KEY_MASK;
    u32 stage = 0;
    for (u32 p = 0; p < passCount; ++p) {
        u32 op = passOps[p];
        ASSERT(op < GR_MAT_OP_COUNT);
        // Pass ops 17 to 22 are stored as their base op, so 20 becomes 5. This happens before the
        // key is built, so both spellings share one program.
        if (op >= 17 && op <= 22) {
            static const u32 kBase[6] = {1, 2, 4, 5, 7, 8};
            op = kBase[op - 17];
        }
        u32 n = passStageCounts[p];
        ASSERT(n < 0x10000 && (n == 0 || (operands && textures && colorOps && alphaOps)));
        // Carry and break flags spread from a stage to the later stages of the same pass and to
        // its pass end. They start afresh with each pass.
        u32 carried = 0;
        for (u32 i = 0; i < n; ++i, ++stage) {
            u32 f = At(stageFlags, stage);
            ASSERT(colorOps[stage] < GR_MAT_OP_COUNT && alphaOps[stage] < GR_MAT_OP_COUNT);
            GrMatStage s{};
            s.operands = i32(operands[stage]);
            s.colorOp = i32(colorOps[stage]);
            s.alphaOp = i32(alphaOps[stage]);
            s.texture = textures[stage];
            s.coords = At(coords, stage);
            if (colorOps[stage] == GR_MAT_OP_BUMP || alphaOps[stage] == GR_MAT_OP_BUMP)
                f |= GR_STAGE_HAS_BUMP;
            if (s.coords < 0)
                f = (f | GR_STAGE_GENERATED) & ~GR_STAGE_COORDS_C;
            s.flags = i32(f | carried);
            carried |= f & (GR_STAGE_CARRY | GR_STAGE_BREAK);
            // Cleared to -1 when the stage uses no transform. As the key is made from these
            // records, inputs that differ only in an unused transform share one program.
            s.transform = (f & GR_STAGE_TRANSFORM) ? At(transforms, stage) : -1;
            s.program[0] = s.program[1] = -1;
            fresh->m_records.Push(s);
        }
        fresh->m_records.Push(PassEnd(op, carried, -1, -1));
        fresh->m_counts.Push(n + 1);
    }
    // The counts precede the records because the same run of stages split differently into passes
    // must not compare equal.
    TArray<u8>& key = GrMatShare::Key(fresh);
    PutWord(key, EXPLICIT);
    PutWord(key, masked);
    PutWord(key, passCount);
    PutWords(key, fresh->m_counts.Ptr(), passCount);
    u32 at = key.Count(), bytes = fresh->m_records.Count() * u32(sizeof(GrMatStage));
    key.SetCount(at + bytes);
    MemCopy(key.Ptr() + at, fresh->m_records.Ptr(), bytes);
    bool kept;
    ExplicitProgram* p = Keep(fresh, &kept);
    if (!kept)
        return p;

    u32 flags = masked;
    // Runs only on the kept program, whose flags are then merged with the masked flags of the
    // caller.
    p->Measure();
    flags |= p->m_flags;
    bool opaquePass = false;
    for (const GrMatStage& s : p->m_records) {
        bool end = s.alphaOp == i32(GR_MAT_OP_NONE);
        if (end) {
            // One pass end with op 0 anywhere is enough here, whereas the ops form looks only at
            // the first op.
            opaquePass |= s.colorOp == 0;
            continue;
        }
        if (s.colorOp == i32(GR_MAT_OP_BUMP) || s.alphaOp == i32(GR_MAT_OP_BUMP))
            flags |= GR_PROGRAM_BUMP;
        if (s.operands & 0x30C)
            flags |= GR_PROGRAM_FACTOR;
        if (s.operands & 0xC30)
            flags |= GR_PROGRAM_DIFFUSE;
    }
    if (!opaquePass)
        flags |= GR_PROGRAM_NOT_OPAQUE_BASE;
    // Translucency: the first pass end that decides it wins.
    i32 lastAlphaFlags = 0;
    // Walks the records again in order. `lastAlphaFlags` remembers the flags of the latest stage
    // in the pass whose alpha op is not the pass op, and a cutout there keeps the pass from
    // counting as translucent. A pass end with op 0 clears the flag and stops the walk: ops 5 then
    // 0 end up not translucent, and after an op 0 later passes are not looked at.
    for (const GrMatStage& s : p->m_records) {
        if (s.alphaOp != i32(GR_MAT_OP_NONE)) {
            if (s.alphaOp != i32(GR_MAT_OP_PASS))
                lastAlphaFlags = s.flags;
            continue;
        }
        u32 op = u32(s.colorOp);
        if (op == 0) {
            flags &= ~GR_PROGRAM_TRANSLUCENT;
            break;
        }
        if (!OneOf(op, {1, 2, 16, 17, 18}) && !(lastAlphaFlags & GR_STAGE_CUTOUT))
            flags |= GR_PROGRAM_TRANSLUCENT;
        lastAlphaFlags = 0;
    }
    if (flags & GR_PROGRAM_TRANSLUCENT) {
        bool same = true;
        // The pass end is the last record of its pass, so with three records in pass 0 this reads
        // record 2.
        i32 first = p->m_records[p->m_counts[0] - 1].colorOp;
        for (const GrMatStage& s : p->m_records)
            if (s.alphaOp == i32(GR_MAT_OP_NONE))
                same &= s.colorOp == first;
        if (!(same && (first == 3 || first == 13)))
            flags |= GR_PROGRAM_MIXED_PASSES;
    }
    p->m_flags = flags;
    return p;
}

GrMatProgram* GrMatProgramFindPasses(u32 passCount, GrMatShaderProgram* const* first,
                                     GrMatShaderProgram* const* second,
                                     const u32* textureCounts, const u32* blendOps,
                                     const u32* stageFlags, const i32* coords,
                                     const i32* transforms, u32 programFlags) {
    // Finds or builds a program whose passes run shader programs. `second` may be null as a whole
    // or for single passes. The new object takes its own shader references, so the caller's stay
    // the caller's.
    ASSERT(passCount >= 1 && passCount < 0x10000 && first && textureCounts && blendOps);
    auto* fresh = new PassesProgram;
    u32 masked = programFlags & GR_PROGRAM_KEY_MASK;
    bool seconds = false;
    // Slots number the textures through all passes: with counts 2 and 1, the second pass uses slot
    // 2. The flag, coordinate and transform lists are read by the same index.
    u32 slot = 0;
    for (u32 p = 0; p < passCount; ++p) {
        ASSERT(first[p] != nullptr);
        ASSERT(blendOps[p] < GR_MAT_OP_COUNT);
        GrMatShaderProgram* two = second ? second[p] : nullptr;
        seconds |= two != nullptr;
        first[p]->AddRef();
        fresh->m_first.Push(first[p]);
        if (two)
            two->AddRef();
        fresh->m_second.Push(two);
        u32 k = textureCounts[p];
        ASSERT(k < 0x10000);
        fresh->m_textureCounts.Push(k);
        for (u32 i = 0; i < k; ++i, ++slot) {
            u32 f = At(stageFlags, slot);
            GrMatStage s{3, 0, i32(GR_MAT_OP_PASS), i32(f), i32(slot), At(coords, slot),
                         (f & GR_STAGE_TRANSFORM) ? At(transforms, slot) : -1, {-1, -1}};
            fresh->m_records.Push(s);
        }
        // The pass end carries the shader ids; -1 stands for no second shader.
        fresh->m_records.Push(PassEnd(blendOps[p], 0, i32(first[p]->IdNumber()),
                                      two ? i32(two->IdNumber()) : -1));
        fresh->m_counts.Push(k + 1);
    }
    u32 flags = masked | GR_PROGRAM_SHADERS | (seconds ? u32(GR_PROGRAM_SECOND_SHADERS) : 0u);
    TArray<u8>& key = GrMatShare::Key(fresh);
    PutWord(key, PASSES);
    PutWord(key, flags & GR_PROGRAM_KEY_MASK);
    PutWord(key, passCount);
    PutWords(key, fresh->m_textureCounts.Ptr(), passCount);
    // Shaders enter the key by id, not by content, since equal shaders are already one object. The
    // kept program holds references to them, so they stay alive as long as the key is in the
    // table.
    for (u32 p = 0; p < passCount; ++p) {
        GrMatShaderProgram* two = fresh->m_second[p];
        u32 refs[4] = {fresh->m_first[p]->IdType(), fresh->m_first[p]->IdNumber(),
                       two ? two->IdType() : GR_ID_NONE, two ? two->IdNumber() : GR_ID_NONE};
        PutWords(key, refs, 4);
    }
    // The slot number is left out of the key because it follows from the texture counts already in
    // it.
    for (const GrMatStage& s : fresh->m_records) {
        u32 words[4] = {u32(s.colorOp), u32(s.flags), u32(s.coords), u32(s.transform)};
        PutWords(key, words, 4);
    }
    bool kept;
    PassesProgram* p = Keep(fresh, &kept);
    if (!kept)
        return p;
    p->m_flags = 0;
    p->Measure();
    flags |= p->m_flags;
    // Only the first pass decides translucency here; the ops of all passes then decide whether it
    // is mixed.
    if (blendOps[0] > 2) {
        flags |= GR_PROGRAM_TRANSLUCENT;
        for (u32 i = 0; i < passCount; ++i)
            if (blendOps[i] != GR_MAT_OP_ADD && blendOps[i] != GR_MAT_OP_MULTIPLY)
                flags |= GR_PROGRAM_MIXED_PASSES;
    }
    p->m_flags = flags;
    return p;
}

namespace {

// Stage program backed by a material file image. Nothing read from the image is kept as a result,
// so a request sees the data as it is at that time.
class FileProgram : public GrMatProgram {
public:
    using GrMatProgram::m_coordCount;
    using GrMatProgram::m_flags;
    using GrMatProgram::m_transformCount;

    ~FileProgram() override {
        // Null when a duplicate is destroyed during a find, because the data is attached only
        // after the program was kept.
        if (m_data)
            m_data->Release();
    }

    // The data is outside input: the stage list is read and checked at
    // every request, and one the compiler cannot place gets the fallback.
    u32 FillStages(u32 pass, u32* caps, GrMatStage* records, u32* lastPass) override {
        *lastPass = 1;
        // The read may still be pending; sizes and bytes mean nothing until it has completed.
        // `*lastPass` is already 1, so the failures right after this also end the pass sequence.
        m_data->ForceLoad();
        GrMatGrmt grmt;
        const char* why;
        if (!GrMatReadGrmt(m_data->Size(), m_data->Bytes(), &grmt, &why))
            return 0;
        // Overwritten by each request. The texture and transform counts passed in bound the file's
        // entries, which is what makes the indexing further down valid.
        GrMatFileStages& st = m_stages;
        if (GrMatReadGrsn(m_data->Size(), m_data->Bytes(), grmt.textureCount,
                          m_transforms.Count(), &st, &why) != GR_GRSN_OK)
            return 0;
        if (!GrStageCompileChecked(st.count, st.ops, st.flags, pass, caps, records, lastPass))
            return 0;
        u32 n = caps[pass];
        for (u32 i = 0; i + 1 < n; ++i) {
            GrMatStage& s = records[i];
            if (s.texture < 0) {
                CompleteStage(s, i == 0, -1, 0, 0);
                continue;
            }
            u32 at = u32(s.texture);
            ASSERT(at < st.count);
            // File transforms index this program's own list: with transforms {4, 7}, entry 1
            // becomes 7, and -1 stays none.
            i32 x = st.transforms[at];
            CompleteStage(s, i == 0, st.slots[at], st.coords[at],
                          x >= 0 ? i32(m_transforms[u32(x)]) : -1);
        }
        return 1;
    }

    u32 TextureMask(u32 quality) const override {
        m_data->ForceLoad();
        GrMatGrmt grmt;
        const char* why;
        if (!GrMatReadGrmt(m_data->Size(), m_data->Bytes(), &grmt, &why))
            return 0;
        // Qualities above 3 use the last of the four masks. An unreadable header gave 0 above,
        // which masks out every texture.
        return grmt.masks[quality < 4 ? quality : 3];
    }

    u32 IsFromData() const override { return 1; }

    GrMatData* m_data = nullptr;
    TArray<u32> m_transforms;
    GrMatFileStages m_stages{};
};

}  // namespace

GrMatProgram* GrMatProgramFindFile(GrMatData* data, u32 transformCount, const u32* transforms,
                                   u32 programFlags) {
    // Finds or builds the program of one data object. The caller keeps its own reference to
    // `data`.
    ASSERT(data != nullptr && (transformCount == 0 || transforms != nullptr));
    ASSERT(transformCount < 0x10000);
    auto* fresh = new FileProgram;
    TArray<u8>& key = GrMatShare::Key(fresh);
    PutWord(key, FILE);
    PutWord(key, programFlags);
    // Data is identified by address, split into two words. A kept program holds a reference to its
    // data, so the address cannot pass to another object while the key is in the table.
    u64 identity = u64(reinterpret_cast<uintptr_t>(data));
    PutWord(key, u32(identity));
    PutWord(key, u32(identity >> 32));
    PutWord(key, transformCount);
    PutWords(key, transforms, transformCount);
    bool kept;
    FileProgram* p = Keep(fresh, &kept);
    if (!kept)
        return p;
    data->AddRef();
    p->m_data = data;
    for (u32 i = 0; i < transformCount; ++i) {
        p->m_transforms.Push(transforms[i]);
        // Largest index plus one, not the length of the list: {2, 0, 5} gives 6.
        if (transforms[i] + 1 > p->m_transformCount)
            p->m_transformCount = transforms[i] + 1;
    }
    p->m_flags = programFlags;
    return p;
}

// Null for programs not built from data. The pointer is borrowed and no reference is added.
GrMatData* GrMatProgramData(GrMatProgram* program) {
    if (!program->IsFromData())
        return nullptr;
    return static_cast<FileProgram*>(program)->m_data;
}

// Valid only for programs built from data. The array belongs to the program and lives no longer
// than it does.
const u32* GrMatProgramTransforms(GrMatProgram* program, u32* count) {
    ASSERT(program->IsFromData());
    auto* f = static_cast<FileProgram*>(program);
    *count = f->m_transforms.Count();
    return f->m_transforms.Ptr();
}

// The file form does not work out its coordinate count when it is built, so it is set from
// outside. The program is shared, so the new count applies to every holder.
void GrMatProgramSetCoordCount(GrMatProgram* program, u32 count) {
    ASSERT(program->IsFromData());
    static_cast<FileProgram*>(program)->m_coordCount = count;
}

// ---------------------------------------------------------------------------
// Callbacks.

u32 GrMatCbGetStages(u32 programId, u32 pass, u32* capacities, GrMatStage* records,
                     u32* programFlags, u32* lastPass) {
    // Flags and a zero `*lastPass` are written before the request, since not every form sets the
    // latter when it fails. The buffer must have room for at least two records, which the fallback
    // needs.
    auto* p = static_cast<GrMatProgram*>(GrIdLookupLive(GR_ID_STAGE_PROGRAM, programId));
    ASSERT(capacities && records && programFlags && lastPass);
    *programFlags = p->Flags();
    *lastPass = 0;
    // Returns 1 with the program's own records. On 0 the records are still usable, as they hold
    // the fallback pass.
    if (p->FillStages(pass, capacities, records, lastPass))
        return 1;
    // A pass the program cannot give is drawn as plain vertex colour.
    records[0] = GrMatStage{GR_OPERAND_DIFFUSE, 0, i32(GR_MAT_OP_PASS), 0, NO_TEXTURE,
                            GR_STAGE_UNUSED, -1, {-1, -1}};
    records[1] = PassEnd(0, 0, -1, -1);
    capacities[pass] = 2;
    return 0;
}

namespace {

// Common part of the two callbacks below; `type` selects the id space. The results point into the
// program and are valid only while it lives.
void GetShaderProgram(u32 type, u32 id, u32* size, const void** bytes, u32* nameCount,
                      const char* const** names) {
    auto* p = static_cast<GrMatShaderProgram*>(GrIdLookupLive(type, id));
    *size = p->Size();
    *bytes = p->Bytes();
    *nameCount = p->NameCount();
    *names = p->Names();
}

}  // namespace

void GrMatCbGetPixelProgram(u32 id, u32* size, const void** bytes, u32* nameCount,
                            const char* const** names) {
    GetShaderProgram(GR_ID_PIXEL_PROGRAM, id, size, bytes, nameCount, names);
}

void GrMatCbGetVertexProgram(u32 id, u32* size, const void** bytes, u32* nameCount,
                             const char* const** names) {
    GetShaderProgram(GR_ID_VERTEX_PROGRAM, id, size, bytes, nameCount, names);
}

// Tells callers whether the data chunk callback may be used on this program, as that one asserts
// for other forms.
u32 GrMatCbIsFileProgram(u32 programId) {
    auto* p = static_cast<GrMatProgram*>(GrIdLookupLive(GR_ID_STAGE_PROGRAM, programId));
    return p->IsFromData();
}

// The flags and transform outputs are filled even when the chunk is not found and null is
// returned.
const void* GrMatCbGetDataChunk(u32 programId, u32 chunkId, u32* programFlags,
                                u32* transformCount, const u32** transforms) {
    auto* p = static_cast<GrMatProgram*>(GrIdLookupLive(GR_ID_STAGE_PROGRAM, programId));
    ASSERT(p->IsFromData());
    auto* f = static_cast<FileProgram*>(p);
    *programFlags = f->Flags();
    *transformCount = f->m_transforms.Count();
    *transforms = f->m_transforms.Ptr();
    GrMatData* d = f->m_data;
    // Must precede the chunk search, which would otherwise look at an image that has not been read
    // yet.
    d->ForceLoad();
    u32 size;
    // A chunk that claims more than the data holds goes to no reader.
    if (!GrMatChunkData(d->Size(), d->Bytes(), chunkId, &size))
        return nullptr;
    // Returns the header and not the data, so the caller can read the size from it. The pointer
    // lies inside the image held by the program's data.
    return GrMatChunkFind(d->Size(), d->Bytes(), chunkId);
}

// Counts kept programs of all four forms together, as they share one table.
u32 GrMatProgramLiveCount() {
    return s_liveCounts[PROGRAMS];
}

u32 GrMatShaderProgramLiveCount() {
    return s_liveCounts[SHADERS];
}
