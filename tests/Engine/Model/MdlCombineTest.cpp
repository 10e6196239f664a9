// The combiner on part families of tools/model/mdl_combine_build.py: shared
// sections, welded seams, seam bone sets, the compacted skeleton, parts left
// out, and a numpy check of whole families.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "Engine/Graphics/GrCloth.h"
#include "Engine/Graphics/GrCloud.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlUpdate.h"
#include "tests/Engine/Model/MdlApiKit.h"
#include "tests/TestPython.h"

namespace mdltest {
namespace MdlCombineTest {

// Part streams are numbered upwards from here: m_lastId starts at this value and is raised before
// use, so the first part of a test is 0x9001.
constexpr u32 kSkeletonId = 0x9000;
// Bone flag of a kept bone that has no transform slot. The slot numbers in mesh and cloth records
// skip such bones.
constexpr u32 kNoSlot = 0x10000000;

// What one Combine call leaves behind. flags and ids run parallel to the part list; ids holds each
// part's stream number, from which a test rebuilds the name the log prints.
struct Combined {
    ModelObject* m = nullptr;
    std::vector<u32> flags;
    std::vector<u32> ids;
};

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += char(c);
    return out;
}

class CombineTest : public MdlApiTest {
protected:
    void SetUp() override {
        MdlApiTest::SetUp();
        GrViewStartup();
        GrCloudStartup();
        GrClothStartup();
    }
    // The path from fixture names to a combined model: skeleton and parts go in as streams, the
    // model is created from the skeleton, and ModelCombineParts fills it in place. With state 0
    // the attach points are combined too; MDL_STATE_COMBINE leaves them out.
    Combined Combine(const std::vector<std::string>& parts, u32 state = 0) {
        const std::u16string skel = PutStream(kSkeletonId, "combine/skel");
        const float origin[3] = {};
        HModel h = Keep(ModelCreateForCombine(skel.c_str(), origin, state, nullptr));
        std::vector<std::u16string> names;
        Combined c;
        // Ids are not used again: the definition cache keeps what it opened.
        for (u32 i = 0; i < parts.size(); ++i) {
            c.ids.push_back(++m_lastId);
            names.push_back(PutStream(m_lastId, "combine/" + parts[i]));
        }
        // The pointers are taken in a second loop, once names has stopped growing: a push_back may
        // move the strings, and short ones keep their characters inside the string object, so an
        // earlier c_str() could dangle.
        std::vector<const char16_t*> pointers;
        for (const auto& n : names)
            pointers.push_back(n.c_str());
        // A value no test expects, so a flag the combiner does not write for some part shows up as
        // a mismatch instead of passing as 0.
        c.flags.assign(parts.size(), 0xDEAD);
        ModelCombineParts(h, u32(parts.size()), pointers.data(), c.flags.data());
        c.m = ModelFromHandle(h);
        return c;
    }
    static bool LoggedText(const std::string& text) {
        for (const auto& l : F().log)
            if (Narrow(l.second) == text)
                return true;
        return false;
    }
    u32 m_lastId = kSkeletonId;
};

// The old bone index of each kept bone (the skeleton's pivots hold it).
std::vector<u32> OldBones(const ModelAnimDef* a) {
    // out is indexed by the new bone number and gives the old one: for the arm alone it is {0, 1,
    // 4, 5, 6}, so new bone 3 is old bone 5.
    std::vector<u32> out;
    for (u32 i = 0; i < a->boneCount; ++i)
        out.push_back(u32(a->bones[i].pivot[0]));
    return out;
}

// The kept bone of each transform slot.
std::vector<u32> SlotBones(const ModelAnimDef* a) {
    // Slots are numbered by counting the bones without the flag in bone order. For the arm alone,
    // bones 0 to 2 carry the flag, so the result is {3, 4}: slot 0 is kept bone 3 and slot 1 is
    // kept bone 4.
    std::vector<u32> out;
    for (u32 i = 0; i < a->boneCount; ++i)
        if (!(a->bones[i].flags & kNoSlot))
            out.push_back(i);
    return out;
}

struct MeshView {
    ModelMeshHead h;
    const u8* vertices;
    std::vector<std::vector<u32>> groups;  // old bone indices
    u32 stride;
};

// Finds the pieces of a record by walking it in storage order: head, 16-bit index lists, vertices,
// one 32-bit bone count per group, then the 32-bit bone slots of the groups one after another.
MeshView View(const ModelObject* m, u32 i) {
    MeshView v;
    const u8* rec = m->fileDef->meshes[i];
    std::memcpy(&v.h, rec, sizeof v.h);
    // A level with the same index count as the one before it has no list of its own. Counts of 30,
    // 30 and 12 give 30 + 12 = 42 indices, or 84 bytes to skip before the vertices.
    u64 words = v.h.indexCounts[0];
    if (v.h.indexCounts[1] != v.h.indexCounts[0])
        words += v.h.indexCounts[1];
    if (v.h.indexCounts[2] != v.h.indexCounts[1])
        words += v.h.indexCounts[2];
    v.stride = GrVertexFormatSize(v.h.vertexFormat);
    v.vertices = rec + sizeof v.h + 2 * words;
    const u8* counts = v.vertices + u64(v.h.vertexCount) * v.stride;
    const u8* bones = counts + 4 * u64(v.h.groupCount);
    const std::vector<u32> old = OldBones(m->animDef), slots = SlotBones(m->animDef);
    // The bones pointer is not reset between groups, since their slots are stored back to back.
    // Each stored number goes from slot to kept bone to old bone; for the arm alone, slot 1
    // becomes kept bone 4 and then old bone 6.
    for (u32 g = 0; g < v.h.groupCount; ++g) {
        std::vector<u32> set;
        for (u32 k = 0; k < MdlGetU32(counts + 4 * g); ++k, bones += 4)
            set.push_back(old[slots[MdlGetU32(bones)]]);
        v.groups.push_back(set);
    }
    return v;
}

// Comparing the size of this set with the vertex count tells whether a seam was welded: positions
// are compared exactly, so two vertices left at one place count once here and twice there.
std::set<std::vector<float>> Positions(const MeshView& v) {
    std::set<std::vector<float>> out;
    for (u32 i = 0; i < v.h.vertexCount; ++i) {
        const u8* p = v.vertices + u64(i) * v.stride;
        out.insert({MdlGetF32(p), MdlGetF32(p + 4), MdlGetF32(p + 8)});
    }
    return out;
}

TEST_F(CombineTest, CasesOfTheCombine) {
    struct Case {
        const char* what;
        std::vector<std::string> parts;
        u32 state;
        std::vector<u32> flags;
        // Six vertices at six positions mean a welded seam. In the 0.004 row the parts keep their
        // own vertices at two seam positions, which gives eight vertices at six positions; at
        // 0.003 they still weld.
        u32 meshes, vertices, positions;
        std::vector<u32> kept;      // old bones
        std::vector<u32> noSlot;    // old bones kept only as ancestors or anchors
        // Looked up with its order, so the bones must be listed as the group stores them. In the
        // seam row {1, 2} and {2, 3, 4, 5} have five different bones between them; the expected
        // group holds 1 to 4, and the log line is expected with it.
        std::vector<u32> seamBones;  // a group of the mesh, old bones
        bool seamLog;
    } cases[] = {
        {"one material and track: one section", {"share_a", "share_b"}, 0, {0, 0}, 1, 6, 6,
         {0, 1, 2, 3, 4, 5, 6}, {0, 2, 3, 4, 5, 6}, {1}, false},
        {"texture coordinates 0.004 apart", {"share_a", "shift4"}, 0, {0, 0}, 1, 8, 6,
         {0, 1, 2, 3, 4, 5, 6}, {0, 2, 3, 4, 5, 6}, {1}, false},
        {"texture coordinates 0.003 apart", {"share_a", "shift3"}, 0, {0, 0}, 1, 6, 6,
         {0, 1, 2, 3, 4, 5, 6}, {0, 2, 3, 4, 5, 6}, {1}, false},
        {"seam bones {1, 2} and {2, 3, 4, 5}", {"bones12", "bones2345"}, MDL_STATE_COMBINE,
         {0, 0}, 1, 6, 6, {0, 1, 2, 3, 4, 5}, {0}, {1, 2, 3, 4}, true},
        {"right arm with the attach points", {"right_arm"}, 0, {0}, 1, 8, 8,
         {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4}, {5}, false},
        {"right arm alone", {"right_arm"}, MDL_STATE_COMBINE, {0}, 1, 8, 8, {0, 1, 4, 5, 6},
         {0, 1, 4}, {6}, false},
        {"another skeleton", {"other_skeleton", "flags_a"}, MDL_STATE_COMBINE, {0, 0x100}, 1, 4,
         4, {0, 1}, {0}, {1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        F().log.clear();
        const Combined r = Combine(c.parts, c.state);
        const ModelFileDef* f = r.m->fileDef;
        EXPECT_EQ(r.flags, c.flags);
        ASSERT_EQ(f->meshCount, c.meshes);
        ASSERT_TRUE(r.m->stateFlags & MDL_STATE_HAS_GRAPHICS);
        ASSERT_NE(f->meshGeosets, nullptr);  // one triple per mesh
        EXPECT_EQ(f->materials.count, c.meshes);
        const MeshView v = View(r.m, 0);
        EXPECT_EQ(v.h.vertexCount, c.vertices);
        EXPECT_EQ(Positions(v).size(), c.positions);
        EXPECT_EQ(OldBones(r.m->animDef), c.kept);
        std::vector<u32> noSlot;
        for (u32 i = 0; i < r.m->animDef->boneCount; ++i)
            if (r.m->animDef->bones[i].flags & kNoSlot)
                noSlot.push_back(OldBones(r.m->animDef)[i]);
        EXPECT_EQ(noSlot, c.noSlot);
        EXPECT_EQ(f->boneRefCount, c.kept.size() - c.noSlot.size());
        EXPECT_NE(std::find(v.groups.begin(), v.groups.end(), c.seamBones), v.groups.end());
        EXPECT_EQ(LoggedText("too many seam groups for combine"), c.seamLog);
        // Every vertex names a group of its mesh.
        for (u32 i = 0; i < v.h.vertexCount; ++i)
            EXPECT_LT(MdlGetU32(v.vertices + u64(i) * v.stride + 12), v.h.groupCount);
        TArray<HGrModel> list;
        ModelUpdateObject(r.m, &list, 0.02f, 0);
    }
}

TEST_F(CombineTest, SkeletonTablesFollowTheKeptBones) {
    // The arm alone keeps pelvis, spine, shoulder, arm, hand: one walk of
    // children, attach points dropped for a combined model.
    Combined r = Combine({"right_arm"}, MDL_STATE_COMBINE);
    const ModelAnimDef* a = r.m->animDef;
    ASSERT_EQ(a->boneCount, 5u);
    // Bits 8 to 12 of the flags count a bone's attach points, so a value of 1 in the low 16 bits
    // also says that no attach point is counted on the bone.
    for (u32 i = 0; i < a->boneCount; ++i)
        EXPECT_EQ(a->bones[i].flags & 0xFFFF, 1u) << i;
    EXPECT_EQ(a->attachPointCount, 0u);
    // Layer bones 6, 3 and 12 (1-based): only old bone 5 stays, now bone 4.
    ASSERT_EQ(a->layerCount, 1u);
    // Word 3 counts the bones of the layer that were kept, and the bones follow as 1-based
    // numbers. Old bone 5 has index 3 among the kept {0, 1, 4, 5, 6}, which is written as 4.
    EXPECT_EQ(MdlWord(a->layers[0], 3), 1u);
    EXPECT_EQ(MdlWord(a->layers[0], 4), 4u);
    EXPECT_EQ(a->textureAnimCount, 0u);

    // With the attach points: sorted by bone, renumbered, counted on their
    // bones, listed in their visibility track.
    r = Combine({"share_a", "other_material"}, 0);
    a = r.m->animDef;
    ASSERT_EQ(a->attachPointCount, 2u);
    // 0xBEEF is larger than 0xA77A, so this order comes from the bones, 3 before 6, and not from
    // sorting by key.
    EXPECT_EQ(a->attachPoints[0].key, 0xBEEFu);
    EXPECT_EQ(a->attachPoints[0].bone, 3u);
    EXPECT_EQ(a->attachPoints[1].key, 0xA77Au);
    EXPECT_EQ(a->attachPoints[1].bone, 6u);
    EXPECT_EQ((a->bones[3].flags >> 8) & 0x1F, 1u);
    EXPECT_EQ(r.m->attach.Count(), 2u);
    ASSERT_EQ(a->textureAnimCount, 1u);  // share_a's stage names key 0x77
    EXPECT_EQ(a->textureAnims[0].head[4], 0x77u);
    const ModelFileDef* f = r.m->fileDef;
    ASSERT_EQ(f->meshCount, 2u);
    ASSERT_EQ(f->actionListCount, 2u);
    // A list is a count followed by pairs of kind and index, so a count of 2 takes 1 + 2 * 2 = 5
    // words: the pairs here are (3, 1) and (0, 1).
    const std::vector<u32> first(reinterpret_cast<const u32*>(f->actionLists[0]),
                                 reinterpret_cast<const u32*>(f->actionLists[0]) + 5);
    EXPECT_EQ(first, (std::vector<u32>{2, 3, 1, 0, 1}));
    EXPECT_EQ(MdlWord(f->actionLists[1], 0), 0u);
    // Texture names interned without regard to case.
    EXPECT_EQ(f->textureNameCount, 1u);
}

TEST_F(CombineTest, InconsistentPartsAreLeftOutAndTheRestCombine) {
    struct Case {
        const char* part;
        const char* why;
    } cases[] = {
        {"bad_visobject", "unsupported visobject"},
        {"bad_kind", "visibility kind"},
        {"bad_lights", "lights, lightning or streaks"},
        {"bad_streaks", "lights, lightning or streaks"},
        {"bad_format", "vertex format"},
        {"bad_counts", "bone groups"},
        {"bad_bone", "bone"},
        {"bad_seams", "seam list"},
        {"bad_twosets", "vertex formats of one material differ"},
        {"bad_shader", "shader material"},
        {"bad_cloth", "cloth bone groups"},
        {"bad_cloth_range", "cloth bone groups"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        F().log.clear();
        // share_a holds the material the two-set part names.
        const Combined r = Combine({"share_a", c.part, "flags_a"}, MDL_STATE_COMBINE);
        EXPECT_EQ(r.flags, (std::vector<u32>{0, 0, 0x100}));
        char label[16];
        // The width of eight includes the 0x, so id 0x9002 becomes 0x009002. ids[1] is the bad
        // part, the second in the list.
        std::snprintf(label, sizeof label, "%#08x", r.ids[1]);
        EXPECT_TRUE(LoggedText(std::string("Model: combine left out '") + label + "' (" + c.why +
                               ")"));
        EXPECT_EQ(r.m->fileDef->meshCount, 2u);
        EXPECT_TRUE(r.m->stateFlags & MDL_STATE_HAS_GRAPHICS);
    }
    // Nothing left: the placeholder.
    const Combined r = Combine({"bad_lights"}, MDL_STATE_COMBINE);
    // The flag is still written, as 0, although no part was combined; the 0xDEAD put in by Combine
    // must be gone.
    EXPECT_EQ(r.flags, std::vector<u32>{0});
    EXPECT_EQ(r.m->fileDef->meshCount, 0u);
    EXPECT_FALSE(r.m->stateFlags & MDL_STATE_HAS_GRAPHICS);
}

// Shader materials make sections of their own, numbered after the
// materials: two parts of one shader material share a section whose seam is
// welded; a part of a plain material sits beside it.
TEST_F(CombineTest, ShaderMaterialsCombineIntoFileMaterials) {
    F().log.clear();
    const Combined r = Combine({"shader_a", "share_a", "shader_b"}, 0);
    const ModelFileDef* f = r.m->fileDef;
    EXPECT_EQ(r.flags, (std::vector<u32>{0, 0, 0}));
    ASSERT_TRUE(r.m->stateFlags & MDL_STATE_HAS_GRAPHICS);
    ASSERT_EQ(f->meshCount, 2u);
    EXPECT_EQ(f->materials.count, 1u);
    const ModelFileMaterials& fm = f->fileMaterials;
    ASSERT_EQ(fm.count, 1u);
    // In section order: the shader section first, as material 1.
    const MeshView shader = View(r.m, 0), plain = View(r.m, 1);
    EXPECT_EQ(shader.h.material, 1u);
    EXPECT_EQ(plain.h.material, 0u);
    EXPECT_EQ(shader.h.vertexCount, 6u);
    EXPECT_EQ(Positions(shader).size(), 6u);
    ASSERT_EQ(f->names2Count, 1u);
    EXPECT_EQ(std::u16string(f->names2[0]), u"skin.fx");
    EXPECT_EQ(f->textureNameCount, 1u);  // skin.tga and SKIN.tga are one name
    ASSERT_EQ(fm.slotCount, 1u);
    EXPECT_EQ(fm.slots[0].textureIndex, 0u);
    ASSERT_EQ(fm.namedCount, 1u);
    EXPECT_EQ(std::string(fm.named[0].name), "mdlCombineConst");
    EXPECT_EQ(fm.records[0].firstNamed, 0u);
    EXPECT_EQ(fm.records[0].endNamed, 1u);
    EXPECT_EQ(fm.records[0].colorKey, 0x55u);
    ASSERT_EQ(fm.paramCount, 1u);  // both parts give the same one
    EXPECT_EQ(fm.params[0].value, 9u);
    for (const auto& l : F().log)
        EXPECT_EQ(Narrow(l.second).find("combine left out"), std::string::npos) << Narrow(l.second);
    TArray<HGrModel> list;
    ModelUpdateObject(r.m, &list, 0.02f, 0);
    EXPECT_EQ(list.Count(), 1u);
}

// Cloth goes to the section of its material and visibility list, with its
// bones renumbered to transform slots: groups {6} and {5, 6}, a collider on 6.
TEST_F(CombineTest, ClothCombinesWithItsBonesRenumbered) {
    const Combined r = Combine({"cloth"}, MDL_STATE_COMBINE);
    const ModelFileDef* f = r.m->fileDef;
    EXPECT_EQ(r.flags, std::vector<u32>{0});
    ASSERT_EQ(f->clothCount, 1u);
    ASSERT_EQ(f->meshCount, 1u);
    // Two sections of one material: the cloth's list differs from the mesh's.
    EXPECT_EQ(f->materials.count, 2u);
    ModelClothHead h;
    std::memcpy(&h, f->cloth[0], sizeof h);
    // h.word is the cloth's material number. Which of the two sections comes first is left open:
    // the test asks that it is one of the two and not the mesh's.
    EXPECT_NE(h.word, View(r.m, 0).h.material);
    EXPECT_LT(h.word, 2u);
    const std::vector<u32> old = OldBones(r.m->animDef), slots = SlotBones(r.m->animDef);
    // Maps a transform slot to an old bone as View does, but a slot out of range gives 999, which
    // matches no bone, so a wrong number fails the comparison instead of reading past the vector.
    auto bone = [&](u32 slot) { return slot < slots.size() ? old[slots[slot]] : 999u; };
    ASSERT_EQ(h.countB, 3u);
    // countA words of group sizes come first and the bones of the groups lie behind them, so
    // groups {6} and {5, 6} read as 6, 5, 6 and make countB 3.
    const u8* b = f->cloth[0] + sizeof h + 4 * h.countA;
    EXPECT_EQ((std::vector<u32>{bone(MdlGetU32(b)), bone(MdlGetU32(b + 4)), bone(MdlGetU32(b + 8))}),
              (std::vector<u32>{6, 5, 6}));
    // Skips to the colliders: past three arrays of 32-bit words, vertices of 20 bytes each and
    // 16-bit indices. Word 1 of an entry is its bone slot.
    const u8* entry = f->cloth[0] + sizeof h + 4 * (h.countA + h.countB + h.lockedCount) +
                      h.vertexCount * 20 + 2 * h.indexCount;
    EXPECT_EQ(bone(MdlWord(entry, 1)), 6u);
    // Visibility list 1: the cloth (the attach points are left out).
    ASSERT_GE(f->actionListCount, 1u);
    const std::vector<u32> first(reinterpret_cast<const u32*>(f->actionLists[0]),
                                 reinterpret_cast<const u32*>(f->actionLists[0]) + 3);
    EXPECT_EQ(first, (std::vector<u32>{1, 4, 0}));
    ASSERT_TRUE(r.m->stateFlags & MDL_STATE_HAS_GRAPHICS);
    EXPECT_EQ(r.m->cloths.Count(), 1u);
    TArray<HGrModel> list;
    ModelUpdateObject(r.m, &list, 0.02f, 0);
}

TEST_F(CombineTest, GroupsBeyondTheLimitAreLoggedAndKept) {
    const Combined r = Combine({"many_groups"}, MDL_STATE_COMBINE);
    char line[64];
    // The line names the skeleton's stream, 0x009000, and not the part that holds the groups.
    std::snprintf(line, sizeof line, "Too many groups for '%#08x'", kSkeletonId);
    EXPECT_TRUE(LoggedText(line));
    const MeshView v = View(r.m, 0);
    EXPECT_EQ(v.h.groupCount, 257u);
    // The 32-bit word at byte 12 of a vertex is its group index. 256 does not fit in a byte, so
    // this shows that the index of the last group is kept whole.
    EXPECT_EQ(MdlGetU32(v.vertices + 2 * v.stride + 12), 256u);
    EXPECT_TRUE(r.m->stateFlags & MDL_STATE_HAS_GRAPHICS);
}

TEST_F(CombineTest, EmittersHangFromAttachPointsOfTheirOwn) {
    const Combined r = Combine({"flags_a", "emit"}, MDL_STATE_COMBINE);
    const ModelFileDef* f = r.m->fileDef;
    const ModelAnimDef* a = r.m->animDef;
    ASSERT_TRUE(r.m->stateFlags & MDL_STATE_HAS_GRAPHICS);
    // The loader marks materials emitters use, so the emitting part's mesh
    // has a section of its own; the listed emitter has one more.
    EXPECT_EQ(f->meshCount, 2u);
    EXPECT_EQ(f->materials.count, 3u);
    ASSERT_EQ(f->emitterCount, 2u);
    auto word = [f](u32 e, u32 w) { return MdlWord(f->emitters + MDL_EMITTER_BYTES * e, w); };
    // Sections in order: the emitter on no bone shares its part's mesh section.
    EXPECT_EQ(word(0, MDL_EMITTER_BONE), 0xFFFFFFFFu);
    EXPECT_EQ(word(0, MDL_EMITTER_MATERIAL), 1u);
    EXPECT_EQ(word(1, MDL_EMITTER_BONE), 1u);  // bone 5, the second slot
    EXPECT_EQ(word(1, MDL_EMITTER_MATERIAL), 2u);
    ASSERT_EQ(f->obstacleCount, 1u);
    EXPECT_EQ(f->obstacles[0], 2u);
    // One attach point per emitter part, sorted by bone.
    ASSERT_EQ(a->attachPointCount, 3u);
    // The parts are reordered along with the attach points: emitter 1's part 0 on bone 3 comes
    // first, then emitter 0's part on bone 6, then emitter 1's part 1, also on bone 6. Owner and
    // ordinal keep the way back to the emitter.
    std::vector<u32> bones, anchors, owners, ordinals;
    for (u32 i = 0; i < 3; ++i) {
        bones.push_back(a->attachPoints[i].bone);
        EXPECT_EQ(a->attachPoints[i].key, 0u);
        anchors.push_back(f->emitterParts[MDL_EMITTER_PART_BYTES * i + MDL_PART_ANCHOR_BYTE]);
        owners.push_back(f->partOwner[i]);
        ordinals.push_back(f->partOrdinal[i]);
    }
    EXPECT_EQ(bones, (std::vector<u32>{3, 6, 6}));
    EXPECT_EQ(anchors, (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(owners, (std::vector<u32>{1, 0, 1}));
    EXPECT_EQ(ordinals, (std::vector<u32>{0, 0, 1}));
    EXPECT_EQ((a->bones[6].flags >> 8) & 0x1F, 2u);
    // The listed emitter in its visibility list.
    const std::vector<u32> first(reinterpret_cast<const u32*>(f->actionLists[0]),
                                 reinterpret_cast<const u32*>(f->actionLists[0]) + 3);
    EXPECT_EQ(first, (std::vector<u32>{1, 2, 1}));
    EXPECT_EQ(ModelDefsCheckPair(f, a), 0u);
    TArray<HGrModel> list;
    ModelUpdateObject(r.m, &list, 0.02f, 0);
}

// A dump of the combined mesh for tools/model/mdl_combine_build.py --check.
std::string Dump(const ModelObject* m) {
    // The text holds a kept line and a slots line, then for each mesh a mesh line, one group line
    // per group, one v line per vertex and the first index list as i0. Groups are written as raw
    // slots, which the first two lines allow to be mapped.
    std::string s = "kept";
    for (u32 b : OldBones(m->animDef))
        s += " " + std::to_string(b);
    s += "\nslots";
    for (u32 b : SlotBones(m->animDef))
        s += " " + std::to_string(b);
    s += "\n";
    const std::vector<u32> slots = SlotBones(m->animDef);
    for (u32 i = 0; i < m->fileDef->meshCount; ++i) {
        const MeshView v = View(m, i);
        s += "mesh\n";
        const u8* counts = v.vertices + u64(v.h.vertexCount) * v.stride;
        const u8* bones = counts + 4 * u64(v.h.groupCount);
        for (u32 g = 0; g < v.h.groupCount; ++g) {
            s += "group";
            for (u32 k = 0; k < MdlGetU32(counts + 4 * g); ++k, bones += 4)
                s += " " + std::to_string(MdlGetU32(bones));
            s += "\n";
        }
        char line[256];
        for (u32 k = 0; k < v.h.vertexCount; ++k) {
            const u8* p = v.vertices + u64(k) * v.stride;
            // Nine significant digits are enough to read a float back unchanged. The offsets are
            // those of a 36-byte vertex: position, group index at 12, normal at 16 and one pair of
            // texture coordinates at 28.
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g %u %.9g %.9g %.9g %.9g %.9g\n",
                          MdlGetF32(p), MdlGetF32(p + 4), MdlGetF32(p + 8), MdlGetU32(p + 12),
                          MdlGetF32(p + 16), MdlGetF32(p + 20), MdlGetF32(p + 24),
                          MdlGetF32(p + 28), MdlGetF32(p + 32));
            s += line;
        }
        const u8* list = m->fileDef->meshes[i] + sizeof(ModelMeshHead);
        for (u32 l = 0; l < 1; ++l) {
            s += "i" + std::to_string(l);
            for (u32 k = 0; k < v.h.indexCounts[l]; ++k)
                s += " " + std::to_string(MdlGetU16(list + 2 * k));
            s += "\n";
        }
    }
    return s;
}

TEST_F(CombineTest, FamiliesKeepEveryTriangleAndWeldTheirSeams) {
    // The process id keeps two runs on one machine from writing into the same directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("mdl_combine_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The same families drawn with a shader material ("sfamily") check
    // against the same geometry.
    const std::vector<std::pair<std::string, u32>> families = {
        {"family", 2}, {"family", 3}, {"family", 4}, {"family", 5}, {"family", 6},
        {"sfamily", 3}, {"sfamily", 5}};
    for (const auto& [prefix, n] : families) {
        SCOPED_TRACE(prefix + std::to_string(n));
        std::vector<std::string> parts;
        for (u32 k = 0; k < n; ++k)
            parts.push_back(prefix + std::to_string(n) + "_" + std::to_string(k));
        const Combined r = Combine(parts, MDL_STATE_COMBINE);
        ASSERT_EQ(r.m->fileDef->meshCount, 1u);
        EXPECT_EQ(r.m->fileDef->fileMaterials.count, prefix == "sfamily" ? 1u : 0u);
        const std::filesystem::path dump = dir / (prefix + std::to_string(n) + ".txt");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tool opens it.
        std::ofstream(dump) << Dump(r.m);
        const std::string cmd = std::string(TL_MODEL_NUMPY_PYTHON) + " " + MDL_COMBINE_TOOL +
                                " --check " + dump.string() + " x";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace MdlCombineTest
}  // namespace mdltest
