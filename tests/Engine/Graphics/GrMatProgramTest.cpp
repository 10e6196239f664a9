/*
 * Tests how stage programs are built, shared, and read back by a back end through the callback
 * table. Programs come from an op list, from explicit passes or from shader passes; equal keys
 * give the same reference-counted object, whose id the back end uses to ask for one pass at a
 * time. The answer is a row of stage records closed by a pass end, or a fixed two-record fallback
 * when the request can't be met. Passes must be asked for in order, as the record counts of
 * earlier ones go into each request.
 */
#include <array>
#include <vector>

#include "Engine/Graphics/GrMatProgram.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

using Rec = std::array<i32, 9>;
// Appears in records whose texture is -1. It has to differ from the small negative numbers,
// because coordinates of -2 and -3 have a meaning of their own.
constexpr i32 U = 0x7FFFFFFF;

// Flattens a record into nine words so that whole passes can be compared with == and printed on
// failure. The expected rows below follow this order: operands, colour op, alpha op, flags,
// texture, coordinates, transform, two programs.
Rec Words(const GrMatStage& s) {
    return {s.operands, s.colorOp, s.alphaOp, s.flags, s.texture, s.coords, s.transform,
            s.program[0], s.program[1]};
}

struct Asked {
    u32 result, count, flags, last;
    std::vector<Rec> records;
};

// Pass `pass` through callback 23, earlier passes reported with `earlier`.
Asked Ask(u32 id, u32 pass, u32 capacity, std::vector<u32> earlier = {}) {
    // The entry at index pass carries the capacity in and the record count out. That only works if
    // earlier holds exactly pass entries: for pass 1, one count and then this capacity.
    earlier.push_back(capacity);
    // The fallback pass writes two records even when the capacity is 1, so the buffer never has
    // fewer than two.
    std::vector<GrMatStage> out(capacity < 2 ? 2 : capacity);
    Asked a{};
    auto cb = GrDdiCallback<GrCbMatGetStages>(GrDdiGetCallbacks(), GR_CB_MAT_GET_STAGES);
    a.result = cb(id, pass, earlier.data(), out.data(), &a.flags, &a.last);
    a.count = earlier[pass];
    for (u32 i = 0; i < a.count; ++i)
        a.records.push_back(Words(out[i]));
    return a;
}

// One stage and one pass end. In the passes expected below, alpha op 24 marks the pass end, which
// is the last record of each.
const std::vector<Rec> kFallback = {{0x10, 0, 16, 0, -1, U, -1, -1, -1},
                                    {U, 0, 24, 0, -1, U, U, -1, -1}};

struct Ops {
    std::vector<u32> ops, flags;
    std::vector<i32> coords, transforms;
    u32 programFlags = 0;
    GrMatProgram* Find() const {
        // The stage count comes from ops alone, so a list that isn't empty must be as long as ops.
        // An empty list goes in as null and leaves that property at its default.
        return GrMatProgramFindOps(u32(ops.size()), ops.data(), flags.empty() ? nullptr : flags.data(),
                                   coords.empty() ? nullptr : coords.data(),
                                   transforms.empty() ? nullptr : transforms.data(), programFlags);
    }
};

TEST_F(GrTest, OpsProgramsCheckTheirStageFlags) {
    const std::vector<std::vector<u32>> bad = {
        {0x100000, 0x2 | 0x8},  // texture-alpha blend beside a texture-factor operand
        {0x100000, 0x1 | 0x10},
        {0x200000},             // alpha only without a combine
        {0x2},                  // combine without operand
        {0x8},                  // operand without combine
        {0x2 | 0x8 | 0x20},     // two colour operands
        {0x2 | 0x10 | 0x40},    // two alpha operands
        {0x100000 | 0x1 | 0x20},
    };
    for (const auto& flags : bad) {
        // There is one op 0 per flag word, so nothing but the flags can cause the refusal.
        Ops o{std::vector<u32>(flags.size(), 0), flags, {}, {}};
        EXPECT_DEATH(o.Find(), "") << flags[0];
    }
    // These are the same bits as in the last bad row, but spread over two stages, which is
    // allowed. An operand of 0x20 may stand beside a 0x100000 stage, while 0x8 and 0x10 may not.
    Ops good{{0, 3}, {0x100000, 0x1 | 0x20}, {}, {}};
    GrMatProgram* p = good.Find();
    EXPECT_EQ(p->Flags() & (GR_PROGRAM_BLEND_ALPHA | GR_PROGRAM_DIFFUSE),
              GR_PROGRAM_BLEND_ALPHA | GR_PROGRAM_DIFFUSE);
    p->Release();
}

TEST_F(GrTest, OpsProgramsDeriveTheirFlags) {
    struct Case {
        Ops in;
        u32 flags, coordCount, transformCount;
    };
    constexpr u32 T = GR_PROGRAM_TRANSLUCENT, M = GR_PROGRAM_MIXED_PASSES,
                  N = GR_PROGRAM_NOT_OPAQUE_BASE;
    const Case cases[] = {
        {{{3, 3}, {}, {}, {}}, T | N, 1, 0},
        {{{7, 13}, {}, {}, {}}, T | M | N, 1, 0},
        {{{13, 13, 3}, {}, {}, {}}, T | M | N, 1, 0},
        {{{0, 7}, {}, {}, {}}, 0, 1, 0},
        {{{7, 1}, {}, {}, {}}, N, 1, 0},  // the last op keeps the alpha test
        // Cut-outs everywhere keep an op-7 list opaque; on op 3 the cut-out
        // bit is dropped and the program is translucent again.
        {{{7}, {0x40000}, {}, {}}, N, 1, 0},
        {{{3}, {0x40000}, {}, {}}, T | N, 1, 0},
        {{{0, 3}, {0, 0x400000}, {2, -2}, {}}, GR_PROGRAM_BREAKS | GR_PROGRAM_GENERATED, 3, 0},
        {{{0, 13}, {0x800, 0x2 | 0x10}, {0, 1}, {4, 9}}, GR_PROGRAM_FACTOR, 2, 5},
        // Bits outside the key mask never reach the program.
        {{{0}, {}, {}, {}, 0x4 | 0x1 | 0x4000000}, 0x4, 1, 0},
    };
    for (const Case& c : cases) {
        GrMatProgram* p = c.in.Find();
        EXPECT_EQ(p->Flags(), c.flags) << c.in.ops.size() << " " << c.in.ops[0];
        // The count is the highest coordinate set plus one, and generated coordinates don't add to
        // it: {2, -2} gives 3. Without a list it is 1.
        EXPECT_EQ(p->CoordCount(), c.coordCount);
        // Only a stage with flag 0x800 has its transform counted: of {4, 9} just the 4 has it, so
        // the result is 5 and not 10.
        EXPECT_EQ(p->TransformCount(), c.transformCount);
        EXPECT_EQ(p->TextureMask(3), 0xFFFFFFFFu);
        p->Release();
    }
}

TEST_F(GrTest, OpsProgramStagesAreCompletedForTheBackEnd) {
    struct Case {
        Ops in;
        u32 capacity;
        std::vector<std::vector<Rec>> passes;
    };
    // In the first case the stages come out in reverse: 0x822 on texture 1 is combined with the
    // vertex colour first, then texture 0 is added with op 3, and the pass end takes op 0 from the
    // first stage. Transform 6 survives because its stage has 0x800, while the 5 becomes -1. When
    // the list is split over passes, as in the last case, each pass end carries the op of its own
    // stage.
    const Case cases[] = {
        // Texture 1 times the vertex colour (its own transform), then the
        // base added: operands, coordinates and transforms filled in.
        {{{0, 3}, {0, 0x822}, {0, 1}, {5, 6}},
         8,
         {{{0x401, 13, 0, 0x822, 1, 1, 6, -1, -1},
           {0x1, 3, 16, 0, 0, 0, -1, -1, -1},
           {0, 0, 24, 0, -1, U, -1, -1, -1}}}},
        // An alpha-only texture: stages without texture read the vertex colour.
        {{{3}, {0x200061}, {}, {}},
         8,
         {{{0x30, 0, 16, 0x200061, -1, U, -1, -1, -1},
           {0x30, 3, 16, 0x200061, -1, U, -1, -1, -1},
           {0, 3, 24, 0, -1, U, -1, -1, -1}}}},
        // Generated coordinates drop 0x1000 and mark the stage; capacity 2
        // gives one stage per pass.
        {{{0, 3}, {0x1000, 0x1000}, {-3, 0}, {}},
         2,
         {{{0x1, 0, 0, 0x1000000, 0, -3, -1, -1, -1}, {0, 0, 24, 0, -1, U, -1, -1, -1}},
          {{0x1, 0, 0, 0x1000, 1, 0, -1, -1, -1}, {0, 3, 24, 0, -1, U, -1, -1, -1}}}},
    };
    for (const Case& c : cases) {
        GrMatProgram* p = c.in.Find();
        std::vector<u32> earlier;
        for (size_t pass = 0; pass < c.passes.size(); ++pass) {
            Asked a = Ask(p->IdNumber(), u32(pass), c.capacity, earlier);
            EXPECT_EQ(a.result, 1u);
            EXPECT_EQ(a.flags, p->Flags());
            EXPECT_EQ(a.records, c.passes[pass]) << "pass " << pass;
            EXPECT_EQ(a.last, pass + 1 == c.passes.size() ? 1u : 0u);
            // The next request must know how many records this pass used, so the returned count is
            // kept and not the capacity.
            earlier.push_back(a.count);
        }
        // Room for less than a stage and its pass end: the fallback pass.
        Asked tiny = Ask(p->IdNumber(), 0, 1);
        // Result 0 tells the fallback apart from a real answer, since records are filled in either
        // way.
        EXPECT_EQ(tiny.result, 0u);
        EXPECT_EQ(tiny.records, kFallback);
        p->Release();
    }
}

struct Explicit {
    std::vector<u32> passOps, passStages, operands;
    std::vector<i32> textures;
    std::vector<u32> colorOps, alphaOps, flags;
    std::vector<i32> coords, transforms;
    u32 programFlags = 0;
    GrMatProgram* Find() const {
        // Empty lists become null, meaning defaults. The per-stage lists run through all passes in
        // one row, so each needs as many entries as passStages adds up to.
        auto P = [](const auto& v) { return v.empty() ? nullptr : v.data(); };
        return GrMatProgramFindExplicit(u32(passOps.size()), passOps.data(), passStages.data(),
                                        P(operands), P(textures), P(colorOps), P(alphaOps),
                                        P(flags), P(coords), P(transforms), programFlags);
    }
};

TEST_F(GrTest, ExplicitProgramsCarryBitsAndAnswerWithinCapacity) {
    // Stage counts {2, 1} give entries 0 and 1 of each list to pass 0 and entry 2 to pass 1.
    Explicit e{{7, 19},
               {2, 1},
               {0x1, 0x11, 0x5},
               {0, 1, -1},
               {0, 13, 23},
               {16, 0, 16},
               {0x80000, 0x800, 0x400000},
               {1, 0, -2},
               {3, 4, 5},
               0x10};
    GrMatProgram* p = e.Find();
    // Pass 0 over its capacity: the fallback pass, count 2.
    Asked small = Ask(p->IdNumber(), 0, 2);
    EXPECT_EQ(small.result, 0u);
    EXPECT_EQ(small.count, 2u);
    EXPECT_EQ(small.records, kFallback);
    Asked a = Ask(p->IdNumber(), 0, 8);
    EXPECT_EQ(a.result, 1u);
    EXPECT_EQ(a.last, 0u);
    // Flag 0x80000 of the first stage carries on to the second, making 0x80800, and to the pass
    // end, but not into pass 1. The transforms 3 and 5 turn into -1 because their stages lack
    // 0x800.
    const std::vector<Rec> pass0 = {{0x1, 0, 16, 0x80000, 0, 1, -1, -1, -1},
                                    {0x11, 13, 0, 0x80800, 1, 0, 4, -1, -1},
                                    {U, 7, 24, 0x80000, -1, U, U, -1, -1}};
    EXPECT_EQ(a.records, pass0);
    // Capacity 2 is an exact fit for one stage and its pass end. The 3 is the record count of pass
    // 0.
    Asked b = Ask(p->IdNumber(), 1, 2, {3});
    const std::vector<Rec> pass1 = {{0x5, 23, 16, 0x1C00000, -1, -2, -1, -1, -1},
                                    {U, 4, 24, 0x400000, -1, U, U, -1, -1}};
    // Pass op 19 shows up as 4 in the pass end, while 7 in the other pass stayed 7.
    EXPECT_EQ(b.result, 1u);
    EXPECT_EQ(b.last, 1u);
    EXPECT_EQ(b.records, pass1);
    // A pass that does not exist answers with the fallback too.
    EXPECT_EQ(Ask(p->IdNumber(), 2, 8, {3, 2}).records, kFallback);
    EXPECT_EQ(p->Flags(), 0x10 | GR_PROGRAM_BUMP | GR_PROGRAM_GENERATED | GR_PROGRAM_FACTOR |
                              GR_PROGRAM_DIFFUSE | GR_PROGRAM_NOT_OPAQUE_BASE |
                              GR_PROGRAM_TRANSLUCENT | GR_PROGRAM_MIXED_PASSES);
    // Sets 0 and 1 make 2, as the generated -2 isn't counted. The transform count below is 5
    // because only the 4 belongs to a stage with 0x800.
    EXPECT_EQ(p->CoordCount(), 2u);
    EXPECT_EQ(p->TransformCount(), 5u);
    p->Release();

    // Coordinate sets with a gap are refused.
    Explicit gap{{0}, {2}, {1, 1}, {0, 1}, {0, 0}, {16, 16}, {}, {0, 2}, {}};
    // Sets {0, 2} leave out 1. This rule is for explicit programs; an op list using set 2 without
    // 0 or 1 is accepted above.
    EXPECT_DEATH(gap.Find(), "");
}

TEST_F(GrTest, ExplicitTranslucencyScansPassEnds) {
    struct Case {
        std::vector<u32> passOps;
        std::vector<u32> lastFlags;  // stage flags of each pass's one stage
        u32 translucent, mixed;
    };
    // Ops 3 and 13 are translucent alone without being mixed, but 13 after 3 is mixed, and op 7 is
    // mixed even by itself. The scan goes on past op 1, so {1, 7} ends up translucent, while an
    // opaque end such as op 0 undoes an earlier 7.
    const Case cases[] = {
        {{3, 3}, {0, 0}, 1, 0},
        {{13}, {0}, 1, 0},
        {{3, 13}, {0, 0}, 1, 1},
        {{7}, {0}, 1, 1},
        {{7}, {0x40000}, 0, 0},  // cut-out on the last alpha stage
        {{1, 7}, {0, 0}, 1, 1},  // op 1 leaves it, op 7 sets it
        {{7, 0}, {0, 0}, 0, 0},  // an opaque pass end clears it and stops
        {{16, 2}, {0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        // Each pass gets one plain stage on texture 0, so only the pass op and the stage flags
        // vary between cases.
        size_t n = c.passOps.size();
        Explicit e{c.passOps,
                   std::vector<u32>(n, 1),
                   std::vector<u32>(n, 1),
                   std::vector<i32>(n, 0),
                   std::vector<u32>(n, 0),
                   std::vector<u32>(n, 0),
                   c.lastFlags,
                   {},
                   {}};
        GrMatProgram* p = e.Find();
        // The flag is a bit of some higher value and the expectation is 0 or 1, so both sides are
        // reduced to a bool first.
        EXPECT_EQ((p->Flags() & GR_PROGRAM_TRANSLUCENT) != 0, c.translucent != 0) << c.passOps[0];
        EXPECT_EQ((p->Flags() & GR_PROGRAM_MIXED_PASSES) != 0, c.mixed != 0) << c.passOps[0];
        p->Release();
    }
}

TEST_F(GrTest, ShaderProgramsAreSharedByKindAndBytes) {
    const u8 bytes[] = {1, 2, 3, 4, 5};
    const char* namesA[] = {"grWorld", "grTint"};
    const char* namesB[] = {"grOther"};
    HGrMaterialProgram a = GrMaterialProgramCreate(0, 5, bytes, 2, namesA);
    // Same kind and bytes as a, so the names play no part in the match and namesB is dropped: the
    // first program's names stay.
    HGrMaterialProgram b = GrMaterialProgramCreate(0, 5, bytes, 1, namesB);
    HGrMaterialProgram c = GrMaterialProgramCreate(1, 5, bytes, 0, nullptr);
    HGrMaterialProgram d = GrMaterialProgramCreate(0, 4, bytes, 2, namesA);
    GrMatShaderProgram* pa = GrMatShaderProgramFromHandle(a);
    EXPECT_EQ(GrMatShaderProgramFromHandle(b), pa);
    EXPECT_NE(GrMatShaderProgramFromHandle(c), pa);
    EXPECT_NE(GrMatShaderProgramFromHandle(d), pa);
    // Four handles but three programs: a and b share one, c differs in kind and d in length.
    EXPECT_EQ(GrMatShaderProgramLiveCount(), 3u);
    EXPECT_EQ(pa->IdType(), u32(GR_ID_PIXEL_PROGRAM));
    EXPECT_EQ(GrMatShaderProgramFromHandle(c)->IdType(), u32(GR_ID_VERTEX_PROGRAM));
    // The back end reads the first one's names.
    u32 size = 0, count = 0;
    const void* data = nullptr;
    const char* const* names = nullptr;
    GrDdiCallback<GrCbMatGetShaderProgram>(GrDdiGetCallbacks(), GR_CB_MAT_GET_PIXEL_PROGRAM)(
        pa->IdNumber(), &size, &data, &count, &names);
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(data, bytes, 5), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(names[0], "grWorld");
    EXPECT_STREQ(names[1], "grTint");
    // Slot 28 asks for a vertex program: a pixel program's id there is fatal.
    u32 vid = GrMatShaderProgramFromHandle(c)->IdNumber();
    GrDdiCallback<GrCbMatGetShaderProgram>(GrDdiGetCallbacks(), GR_CB_MAT_GET_VERTEX_PROGRAM)(
        vid, &size, &data, &count, &names);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(names, nullptr);
    EXPECT_DEATH(GrDdiCallback<GrCbMatGetShaderProgram>(GrDdiGetCallbacks(),
                                                        GR_CB_MAT_GET_VERTEX_PROGRAM)(
                     pa->IdNumber() + 5, &size, &data, &count, &names),
                 "");
    // Equal name lists are one list, whatever program holds them.
    EXPECT_EQ(GrMatShaderProgramFromHandle(d)->Names(), pa->Names());
    // a and b each hold a reference to the shared program, so both must be closed before the live
    // count can reach zero.
    for (HGrMaterialProgram h : {a, b, c, d})
        HandleClose(h);
    EXPECT_EQ(GrMatShaderProgramLiveCount(), 0u);
    // Kept names went with their program: new names are kept now.
    HGrMaterialProgram e = GrMaterialProgramCreate(0, 5, bytes, 1, namesB);
    // Kind and bytes are those of a again, so finding grOther proves that the old program and its
    // names are really gone.
    GrMatShaderProgram* pe = GrMatShaderProgramFromHandle(e);
    ASSERT_EQ(pe->NameCount(), 1u);
    EXPECT_STREQ(pe->Names()[0], "grOther");
    HandleClose(e);
}

TEST_F(GrTest, ShaderPassProgramsNameTheirProgramsInPassEnds) {
    const u8 code[] = {9, 9, 9};
    HGrMaterialProgram hp = GrMaterialProgramCreate(0, 3, code, 0, nullptr);
    HGrMaterialProgram hv = GrMaterialProgramCreate(1, 3, code, 0, nullptr);
    GrMatShaderProgram* ps = GrMatShaderProgramFromHandle(hp);
    GrMatShaderProgram* vs = GrMatShaderProgramFromHandle(hv);
    GrMatShaderProgram* first[2] = {ps, ps};
    // The second program may be null for a pass; its slot in that pass end is then -1.
    GrMatShaderProgram* second[2] = {vs, nullptr};
    const u32 counts[2] = {2, 1}, ops[2] = {3, 7};
    // Three entries serve both passes: counts {2, 1} give the first two to pass 0 and the last to
    // pass 1.
    const u32 flags[3] = {0x800, 0x80, 0};
    const i32 coords[3] = {0, -2, 1}, transforms[3] = {6, 7, 8};
    GrMatProgram* p =
        GrMatProgramFindPasses(2, first, second, counts, ops, flags, coords, transforms, 0x2);
    i32 pid = i32(ps->IdNumber()), vid = i32(vs->IdNumber());
    EXPECT_EQ(p->Flags(), 0x2 | GR_PROGRAM_SHADERS | GR_PROGRAM_SECOND_SHADERS |
                              GR_PROGRAM_TRANSLUCENT | GR_PROGRAM_MIXED_PASSES |
                              GR_PROGRAM_GENERATED);
    Asked a = Ask(p->IdNumber(), 0, 8);
    // Textures are numbered in stage order across passes, 0 and 1 here and 2 in pass 1. Transform
    // 6 stays because of 0x800, while 7 becomes -1. The program ids stand in the pass end; stages
    // carry -1 there.
    const std::vector<Rec> pass0 = {{3, 0, 16, 0x800, 0, 0, 6, -1, -1},
                                    {3, 0, 16, 0x80, 1, -2, -1, -1, -1},
                                    {U, 3, 24, 0, -1, U, U, pid, vid}};
    EXPECT_EQ(a.records, pass0);
    EXPECT_EQ(a.last, 0u);
    EXPECT_EQ(Ask(p->IdNumber(), 1, 8, {3}).records,
              (std::vector<Rec>{{3, 0, 16, 0, 2, 1, -1, -1, -1}, {U, 7, 24, 0, -1, U, U, pid, -1}}));
    // Two stages and a pass end need three records, so capacity 2 is refused.
    EXPECT_EQ(Ask(p->IdNumber(), 0, 2).result, 0u);
    // The program holds its shader programs past their handles.
    HandleClose(hp);
    HandleClose(hv);
    // Both handles are closed by now, so the references held by p are what keeps the two programs
    // alive.
    EXPECT_EQ(GrMatShaderProgramLiveCount(), 2u);
    p->Release();
    EXPECT_EQ(GrMatShaderProgramLiveCount(), 0u);
}

TEST_F(GrTest, ProgramsAreSharedUnderTheirKey) {
    Ops base{{0, 3}, {0, 0x21}, {0, 1}, {0, 0}, 0x4};
    GrMatProgram* a = base.Find();
    GrMatProgram* b = base.Find();
    EXPECT_EQ(a, b);
    Ops outside = base;
    // None of these three bits belongs to the key, so the lookup must still arrive at a. Bit 0x10,
    // used next, does belong to it.
    outside.programFlags |= 0x1 | 0x200 | 0x4000000;
    GrMatProgram* c = outside.Find();
    EXPECT_EQ(c, a);
    Ops culled = base;
    culled.programFlags = 0x10;
    GrMatProgram* d = culled.Find();
    EXPECT_NE(d, a);
    Ops otherCoords = base;
    // The same sets in swapped order make another program: each stage's coordinates count, not
    // just which sets are used.
    otherCoords.coords = {1, 0};
    GrMatProgram* e = otherCoords.Find();
    EXPECT_NE(e, a);
    // a, b and c are one program, and d and e are one each.
    EXPECT_EQ(GrMatProgramLiveCount(), 3u);
    // The number is read before the release, as e may not be touched afterwards. e is released
    // last in the loop, and the next program is expected to get the id freed last.
    u32 lastFreed = e->IdNumber();
    // a, b and c are the same pointer, so the loop releases that program three times, once for
    // each Find.
    for (GrMatProgram* p : {a, b, c, d, e})
        p->Release();
    EXPECT_EQ(GrMatProgramLiveCount(), 0u);
    // The id is free again and goes to the next program.
    GrMatProgram* f = culled.Find();
    EXPECT_EQ(f->IdNumber(), lastFreed);
    f->Release();
}

TEST_F(GrTest, ProgramIdIsReleasedWhereItWasBuilt) {
    HGrDevice dev = Create();
    u32 index = Index(dev);
    Ops o{{0}, {}, {}, {}};
    GrMatProgram* p = o.Find();
    // An equal list finds the same program, so p and q are two references to one id.
    GrMatProgram* q = o.Find();
    u32 id = p->IdNumber();
    // Plays the part of the back end reporting that this device has built the id, which ties the
    // later release command to this device.
    GrRec().Callback<GrCbMarkUsed>(index, GR_CB_MARK_USED)(index, GR_ID_STAGE_PROGRAM, id);
    // A program made from an op list doesn't count as a file program.
    EXPECT_EQ(GrRec().Callback<GrCbMatIsFileProgram>(index, GR_CB_MAT_IS_FILE_PROGRAM)(id), 0u);
    p->Release();
    GrDeviceFlush(dev);
    // q still holds the program, so the first Release must send nothing even after a flush.
    EXPECT_TRUE(GrRec().Opcode(GR_DDI_RELEASE_ID).empty());
    q->Release();
    GrDeviceFlush(dev);
    auto released = GrRec().Opcode(GR_DDI_RELEASE_ID);
    // Exactly one command may follow the last reference, carrying the id's type and number.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].device, index);
    EXPECT_EQ(released[0].buffer, 0u);
    EXPECT_EQ(released[0].words, (std::vector<u32>{GR_ID_STAGE_PROGRAM, id}));
    // A dead id is fatal to the back end's callbacks.
    EXPECT_DEATH(Ask(id, 0, 8), "");
}

}  // namespace
