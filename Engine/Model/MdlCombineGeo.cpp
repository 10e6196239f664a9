// The combiner: the geometry of several model files on one skeleton merged
// into one geometry definition. Equal materials of different parts share a
// section, vertices are regrouped by the bones that move them, vertices on
// the seams between parts get one position, normal and bone set, and the
// skeleton keeps only the bones the result needs.
//
// Parts are archive files that server data chooses, so a part that does not
// hold together is left out with a line and flags 0 instead of stopping the
// program; the checks run before a part changes anything.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSeams.h"

namespace {

constexpr u32 kMaxNames = 128;           // a stage names its texture in 7 bits
constexpr u32 kMaxSectionVertices = 65535;  // indices stay 16-bit
constexpr u32 kMaxGroupNumber = 255;
constexpr u32 kMaxEmitters = 256;   // owners of emitter parts are bytes
constexpr u32 kMaxGroupBones = 4;
constexpr u32 kStageNoName = 0x200000;   // a stage without a texture name
constexpr u32 kNoSlotBone = 0x10000000;
constexpr u32 kBillboardBits = 0xC0000000;
constexpr u32 kSeamRecordBytes = 12;     // {u16 vertex, u16, u32 key 1, u32 key 2}
constexpr u32 kBlendOffset = 12;
constexpr u32 kNormalOffset = 16;
constexpr u32 kBaseVertexBytes = 28;     // position, group number, normal
constexpr u32 kRequiredFormat = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_NORMAL;
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kClothEntryBytes = 36;

// The 36-byte entries behind a bloated cloth head and its arrays.
const u8* ClothEntries(const u8* rec, const ModelClothHead& h) {
    const u32 c = (h.flags & MDL_CLOTH_C_PER_VERTEX) ? h.vertexCount : h.lockedCount;
    return rec + sizeof h + 4 * (u64(h.countA) + h.countB + c) +
           u64(h.vertexCount) * (12 + 8 * u64(h.texSetCount)) + 2 * u64(h.indexCount);
}

// Case-insensitive interned names numbered in order of first use.
struct NameTable {
    std::vector<std::u16string> names;
    std::unordered_map<std::u16string, u32> index;

    static std::u16string Fold(const std::u16string& s) {
        std::u16string f = s;
        for (char16_t& c : f)
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
        return f;
    }
    u32 Intern(const std::u16string& name) {
        const std::u16string key = Fold(name);
        auto it = index.find(key);
        if (it != index.end())
            return it->second;
        const u32 n = u32(names.size());
        names.push_back(name);
        index.emplace(key, n);
        return n;
    }
};

struct Group {
    u32 count = 0;
    u32 bones[kMaxGroupBones] = {};
    u32 flags = 0;  // bit 0 holds vertices, bit 1 named by part geometry
    u32 number = kNone;
    std::vector<u32> entries;  // copy runs of the section
};

struct CopyRun {
    const u8* vertices;  // the mesh's first vertex
    u32 first;
    u32 count;
    u32 mesh;    // within the section
    u32 seam;    // seam command, or kNone
};

struct SeamCmd {
    u32 seamVertex;
    u32 section;
    u32 copy;                 // the first vertex
    std::vector<u32> merged;  // further one-vertex runs welded into it
    u32 group;
};

struct SeamVertex {
    float position[3];
    float normal[3];
    std::vector<std::pair<u32, u32>> groups;  // (section, group) per copy
    std::vector<u32> cmds;
};

struct SectionMesh {
    const u8* record;
    ModelMeshHead head;
    const u8* lists[3];
    const u8* vertices;
    std::vector<u32> map;  // source vertex to section vertex
};

struct EmitterRef {
    const ModelFileDef* part;
    u32 index;
    u32 firstObstacle;
};

struct Section {
    std::vector<u32> key;
    u32 vis = 0;
    u32 kind = 0;  // 0 a material, 1 a shader material (file material)
    ModelMaterial material{};
    ModelFileMaterial fileMaterial{};
    std::vector<ModelNamedEntry> named;
    std::vector<ModelTextureSlot> slots;
    std::vector<u32> stages;  // per stage: flags, coord, word, op, texture, blit
    u32 format = 0;
    u32 stride = 0;
    std::vector<Group> groups;
    std::map<std::vector<u32>, u32> groupIndex;
    std::vector<SectionMesh> meshes;
    std::vector<CopyRun> copies;
    std::vector<EmitterRef> emitters;
    std::vector<const u8*> cloth;  // bloated records of the parts
    u64 vertexCount = 0;
    u64 indexCounts[3] = {};
    u32 number = 0;
};
constexpr u32 kStageWords = 6;

// Level l of a mesh: level 0, then level 1 unless as long as level 0, then
// level 2 unless as long as level 1; a level not stored is the one above.
void MeshLists(const u8* rec, const ModelMeshHead& h, const u8* lists[3], const u8** vertices) {
    const u8* at = rec + sizeof h;
    for (u32 l = 0; l < 3; ++l) {
        if (l == 0 || h.indexCounts[l] != h.indexCounts[l - 1]) {
            lists[l] = at;
            at += 2 * u64(h.indexCounts[l]);
        } else {
            lists[l] = lists[l - 1];
        }
    }
    *vertices = at;
}

const u8* GroupTable(const ModelMeshHead& h, const u8* vertices) {
    return vertices + u64(h.vertexCount) * GrVertexFormatSize(h.vertexFormat);
}

const u8* SeamTable(const ModelMeshHead& h, const u8* vertices) {
    return GroupTable(h, vertices) + 4 * (u64(h.groupCount) + h.boneIndexCount);
}

// At most four bones: an insertion sort.
void SortBones(u32* bones, u32 n) {
    for (u32 i = 1; i < n; ++i)
        for (u32 k = i; k > 0 && bones[k - 1] > bones[k]; --k)
            std::swap(bones[k - 1], bones[k]);
}

std::vector<u32> GroupKey(const u32* bones, u32 count) {
    return std::vector<u32>(bones, bones + count);
}

// The sorted distinct bones of a source group; false when they are not 1 to 4.
bool SortedBones(const u8* bones, u32 count, u32 out[kMaxGroupBones], u32* n) {
    if (count == 0 || count > kMaxGroupBones)
        return false;
    u32 tmp[kMaxGroupBones];
    for (u32 k = 0; k < count; ++k)
        tmp[k] = MdlGetU32(bones + 4 * k);
    SortBones(tmp, count);
    *n = u32(std::unique(tmp, tmp + count) - tmp);
    std::copy(tmp, tmp + *n, out);
    return true;
}

class Combiner {
public:
    Combiner(ModelFileDef* target, ModelAnimDef* skeleton, HandleRecord* const* textures)
        : m_target(target), m_skel(skeleton), m_textures(textures) {}

    void Run(u32 partCount, ModelFileDef* const* parts, u32* partFlags);

private:
    // Per material of a part, main materials first, then file materials.
    struct MaterialPlan {
        bool dropped = false;
        u32 kind = 0;
        std::vector<u32> stages;  // key words of the stages
        u32 shaderName = 0;       // file materials: the shader-name index
        std::vector<ModelTextureSlot> slots;  // file materials: interned names
    };
    // The visibility list (number + 1, 0 for none) of each mesh and emitter.
    struct PartVis {
        std::vector<u32> mesh, emitter, cloth;
    };

    bool SkeletonOk() const;
    const char* Check(const ModelFileDef* part, NameTable* names, NameTable* shaders,
                      std::vector<MaterialPlan>* plans, PartVis* vis) const;
    const char* TextureName(const ModelFileDef* part, u32 tex, u32 slot, NameTable* names,
                            u32 slotName[MDL_BLIT_SLOTS], u32* out) const;
    const char* CheckMesh(const ModelFileDef* part, u32 i) const;
    std::vector<u32> SectionKey(const ModelFileDef* part, u32 material, u32 vis,
                                const MaterialPlan& plan) const;
    void Merge(const ModelFileDef* part, const std::vector<MaterialPlan>& plans,
               const PartVis& vis);
    u32 FindSection(const ModelFileDef* part, u32 material, u32 vis, const MaterialPlan& plan);
    void WriteEmitters();
    void WriteCloth();
    const char* CheckCloth(const ModelFileDef* part, u32 i) const;
    u32 FindGroup(Section* s, const u32* bones, u32 count, u32 flag);
    void AddMesh(u32 section, const u8* rec);
    void SeamBones();
    void NumberGroups();
    bool CompactSkeleton();
    void WriteNames();
    void WriteMaterials();
    void KeepTextureAnims();
    void WriteFileMaterials();
    void WriteMeshes();
    void WriteVisibility();

    ModelFileDef* m_target;
    ModelAnimDef* m_skel;
    HandleRecord* const* m_textures;
    NameTable m_names;
    NameTable m_shaders;
    std::vector<ModelParameter> m_params;
    u32 m_slotName[MDL_BLIT_SLOTS] = {kNone, kNone, kNone, kNone, kNone, kNone};
    u32 m_blitFlag = 0;
    std::vector<Section> m_sections;
    std::map<std::vector<u32>, u32> m_sectionIndex;
    std::map<std::pair<u32, u32>, u32> m_seamIndex;
    std::vector<SeamVertex> m_seams;
    std::vector<SeamCmd> m_cmds;
    std::vector<u32> m_boneState;  // 0 unused, 1 used by geometry, 2 needed
    std::vector<u32> m_newIndex, m_slot;
    std::vector<ModelAttachRecord> m_attach;
    u32 m_emitterCount = 0;
    std::vector<u32> m_partAttach;  // per emitter part in output order: its attach point
};

bool Combiner::SkeletonOk() const {
    const ModelAnimDef* a = m_skel;
    for (u32 i = 0; i < a->depCount; ++i)
        if (!a->deps[i] || a->deps[i]->boneCount != a->boneCount)
            return false;
    u32 depth = 0;
    for (u32 j = 0; j < a->boneCount; ++j) {
        const u32 steps = a->bones[j].flags & MDL_BONE_PARENT_STEPS;
        if (steps < 1 || steps > depth + 1)
            return false;
        depth = depth + 2 - steps;
    }
    return true;
}

// Why a mesh of a part cannot be combined, or null.
const char* Combiner::CheckMesh(const ModelFileDef* part, u32 i) const {
    const u8* rec = part->meshes[i];
    ModelMeshHead h;
    MemCopy(&h, rec, sizeof h);
    const u32 g = h.vertexFormat;
    const u32 sets = (g & GR_FVF_TEX_MASK) >> 8;
    if ((g & ~(kRequiredFormat | GR_FVF_TEX_MASK)) || (g & kRequiredFormat) != kRequiredFormat ||
        (sets & (sets + 1)))
        return "vertex format";
    const u8* lists[3];
    const u8* vertices;
    MeshLists(rec, h, lists, &vertices);
    const u32 stride = GrVertexFormatSize(g);
    for (u32 l = 0; l < 3; ++l)
        for (u32 k = 0; k < h.indexCounts[l]; ++k)
            if (MdlGetU16(lists[l] + 2 * u64(k)) >= h.vertexCount)
                return "index";
    const u8* counts = GroupTable(h, vertices);
    const u8* bones = counts + 4 * u64(h.groupCount);
    u64 sum = 0;
    for (u32 k = 0; k < h.groupCount; ++k) {
        const u32 n = MdlGetU32(counts + 4 * u64(k));
        if (n == 0 || n > kMaxGroupBones || sum + n > h.boneIndexCount)
            return "bone groups";
        for (u32 b = 0; b < n; ++b)
            if (MdlGetU32(bones + 4 * (sum + b)) >= m_skel->boneCount)
                return "bone";
        sum += n;
    }
    if (sum != h.boneIndexCount)
        return "bone groups";
    for (u32 v = 0; v < h.vertexCount; ++v)
        if (MdlGetU32(vertices + u64(v) * stride + kBlendOffset) >= h.groupCount)
            return "bone group of a vertex";
    const u8* seams = SeamTable(h, vertices);
    u32 last = 0;
    for (u32 k = 0; k < h.keptCount; ++k) {
        const u32 v = MdlGetU16(seams + u64(kSeamRecordBytes) * k);
        if (v >= h.vertexCount || (k && v <= last))
            return "seam list";
        last = v;
    }
    return nullptr;
}

// Why a cloth record of a part cannot be combined, or null. Its bone groups
// are array A (bone counts) over array B (bones); each 36-byte entry names
// one bone in its second word.
const char* Combiner::CheckCloth(const ModelFileDef* part, u32 i) const {
    const u8* rec = part->cloth[i];
    ModelClothHead h;
    MemCopy(&h, rec, sizeof h);
    const u8* a = rec + sizeof h;
    const u8* b = a + 4 * u64(h.countA);
    u64 sum = 0;
    for (u32 k = 0; k < h.countA; ++k)
        sum += MdlGetU32(a + 4 * u64(k));
    if (sum != h.countB || !ModelClothRangesOk(rec))
        return "cloth bone groups";
    for (u32 k = 0; k < h.countB; ++k)
        if (MdlGetU32(b + 4 * u64(k)) >= m_skel->boneCount)
            return "bone";
    const u8* entries = ClothEntries(rec, h);
    for (u32 k = 0; k < h.recordCount; ++k)
        if (MdlWord(entries + kClothEntryBytes * u64(k), 1) >= m_skel->boneCount)
            return "bone";
    return nullptr;
}

// The key words of a material's section; the stages' names are interned.
std::vector<u32> Combiner::SectionKey(const ModelFileDef* part, u32 material, u32 vis,
                                      const MaterialPlan& plan) const {
    if (plan.kind == 1) {
        const ModelFileMaterials& fm = part->fileMaterials;
        const ModelFileMaterial& r = fm.records[material - part->materials.count];
        std::vector<u32> key = {1, vis, plan.shaderName, r.stateBits, r.blendBits, r.byte1,
                                r.byte6, r.colorKey, r.byte8, r.endNamed - r.firstNamed};
        for (u32 k = r.firstNamed; k < r.endNamed; ++k)
            key.insert(key.end(), {fm.named[k].word0, fm.named[k].word1, fm.named[k].id});
        for (const ModelTextureSlot& t : plan.slots)
            key.insert(key.end(), {t.flags, t.textureIndex, t.blit});
        return key;
    }
    const ModelMaterial& m = part->materials.records[material];
    std::vector<u32> key = {0, vis, m.stateBits, m.blendBits, m.stageCount, m.sortOrder,
                            m.colorKey, m.byte6};
    key.insert(key.end(), plan.stages.begin(), plan.stages.end());
    return key;
}

// Why a part is left out, or null; fills the plans of its materials and the
// visibility number of each mesh, interning into `names` (a copy).
// The combined name index of a texture reference; a model texture slot keeps
// the name of its first use.
const char* Combiner::TextureName(const ModelFileDef* part, u32 tex, u32 slot, NameTable* names,
                                  u32 slotName[MDL_BLIT_SLOTS], u32* out) const {
    if ((tex & 0x7F) >= part->textureNameCount)
        return "texture name";
    std::u16string name = part->textureNames[tex & 0x7F];
    const bool relative = name.empty() || (name[0] != u'/' && name[0] != u'\\' &&
                                           !(name.size() > 1 && name[1] == u':'));
    // Names of loose parts are taken from their folder.
    if (!FileNameToId(part->header.name) && relative) {
        char16_t full[OS_MAX_PATH];
        if (!ModelResolveFileName(part->header.name, name.c_str(), full))
            return "texture name";
        name = full;
    }
    u32 index;
    if (slot < MDL_BLIT_SLOTS && slotName[slot] != kNone) {
        index = slotName[slot];
    } else {
        index = names->Intern(name);
        if (slot < MDL_BLIT_SLOTS)
            slotName[slot] = index;
    }
    if (names->names.size() > kMaxNames)
        return "too many texture names";
    *out = (tex & 0x80) | index;
    return nullptr;
}

const char* Combiner::Check(const ModelFileDef* part, NameTable* names, NameTable* shaders,
                            std::vector<MaterialPlan>* plans, PartVis* vis) const {
    vis->mesh.assign(part->meshCount, 0);
    vis->emitter.assign(part->emitterCount, 0);
    vis->cloth.assign(part->clothCount, 0);
    for (u32 l = 0; l < part->actionListCount; ++l) {
        const u8* list = part->actionLists[l];
        for (u32 k = 0; k < MdlWord(list, 0); ++k) {
            const u32 kind = MdlWord(list, 1 + 2 * k), index = MdlWord(list, 2 + 2 * k);
            if (kind == 0) {
                if (index >= part->meshCount)
                    return "mesh of a visibility list";
                vis->mesh[index] = l + 1;
            } else if (kind == 2) {
                if (index >= part->emitterCount)
                    return "emitter of a visibility list";
                vis->emitter[index] = l + 1;
            } else if (kind == 4) {
                if (index >= part->clothCount)
                    return "cloth of a visibility list";
                vis->cloth[index] = l + 1;
            } else if (kind == 1) {
                return "unsupported visobject";
            } else if (kind != 3) {
                return "visibility kind";
            }
        }
    }
    if (part->lightCount || part->lightAnimCount || part->lightningCount || part->streakCount)
        return "lights, lightning or streaks";
    const bool loose = !FileNameToId(part->header.name);
    const ModelMaterials& mats = part->materials;
    const ModelFileMaterials& fms = part->fileMaterials;
    const u32 total = mats.count + fms.count;
    plans->assign(total, MaterialPlan());
    u32 first = 0;
    u32 slotName[MDL_BLIT_SLOTS];
    std::copy(m_slotName, m_slotName + MDL_BLIT_SLOTS, slotName);
    for (u32 i = 0; i < mats.count; ++i) {
        const ModelMaterial& m = mats.records[i];
        if (m.stageCount > MDL_MAX_MATERIAL_STAGES || u64(first) + m.stageCount > mats.stageCount)
            return "material";
        MaterialPlan& plan = (*plans)[i];
        const ModelStageTable& st = mats.stages;
        for (u32 j = first; j < first + m.stageCount; ++j) {
            u32 tex = st.textureIndex[j];
            const u32 slot = st.blit[j] & 0x1F;
            if (slot < MDL_BLIT_SLOTS && (m_target->flags & MDL_FILE_COMBINE) &&
                !(m_textures && m_textures[slot]))
                plan.dropped = true;
            if (!(st.flags[j] & kStageNoName))
                if (const char* why = TextureName(part, tex, slot, names, slotName, &tex))
                    return why;
            const u32 words[kStageWords] = {st.flags[j], u32(st.coordSource[j]), st.word[j],
                                            st.textureOp[j], tex, st.blit[j]};
            plan.stages.insert(plan.stages.end(), words, words + kStageWords);
        }
        first += m.stageCount;
    }
    // Shader materials: the material file named in the second string table,
    // with the part's texture slots (the material build hands every file
    // material all of them).
    for (u32 i = 0; i < fms.count; ++i) {
        const ModelFileMaterial& r = fms.records[i];
        MaterialPlan& plan = (*plans)[mats.count + i];
        plan.kind = 1;
        if (i >= part->names2Count || !part->names2[i] || r.firstNamed > r.endNamed ||
            r.endNamed > fms.namedCount)
            return "shader material";
        std::u16string name = part->names2[i];
        const bool relative = name.empty() || (name[0] != u'/' && name[0] != u'\\' &&
                                               !(name.size() > 1 && name[1] == u':'));
        if (loose && relative) {
            char16_t full[OS_MAX_PATH];
            if (!ModelResolveFileName(part->header.name, name.c_str(), full))
                return "shader material";
            name = full;
        }
        plan.shaderName = shaders->Intern(name);
        if (shaders->names.size() > kMaxNames)
            return "too many shader materials";
        for (u32 k = 0; k < fms.slotCount; ++k) {
            ModelTextureSlot t = fms.slots[k];
            const u32 slot = t.blit & 0x1F;
            if (slot < MDL_BLIT_SLOTS && (m_target->flags & MDL_FILE_COMBINE) &&
                !(m_textures && m_textures[slot]))
                plan.dropped = true;
            if (const char* why = TextureName(part, t.textureIndex, slot, names, slotName,
                                              &t.textureIndex))
                return why;
            plan.slots.push_back(t);
        }
    }
    // Emitters: their parts hang from the skeleton's attach points.
    u32 emitters = 0;
    for (u32 e = 0; e < part->emitterCount; ++e) {
        const u8* r = part->emitters + u64(MDL_EMITTER_BYTES) * e;
        const u32 mat = MdlWord(r, MDL_EMITTER_MATERIAL);
        if (mat >= total)
            return "material";
        if ((*plans)[mat].dropped)
            continue;
        const i32 bone = MdlGetI32(r + 4 * MDL_EMITTER_BONE);
        if (bone < -1 || (bone >= 0 && u32(bone) >= m_skel->boneCount))
            return "bone";
        if (!(MdlWordF32(r, MDL_EMITTER_F4) >= 0.0f))
            return "emitter";
        ++emitters;
    }
    for (u32 k = 0; k < part->emitterPartCount; ++k)
        if (part->emitterParts[u64(MDL_EMITTER_PART_BYTES) * k + MDL_PART_ANCHOR_BYTE] >=
            m_skel->attachPointCount)
            return "emitter part anchor";
    if (m_emitterCount + emitters > kMaxEmitters)
        return "too many emitters";
    for (u32 i = 0; i < part->clothCount; ++i) {
        if (ModelClothHead h; MemCopy(&h, part->cloth[i], sizeof h), h.word >= total)
            return "material";
        if (const char* why = CheckCloth(part, i))
            return why;
    }
    // Sections this part would grow, with their vertex formats and sizes.
    std::map<std::vector<u32>, std::pair<u32, u64>> grown;
    for (u32 i = 0; i < part->meshCount; ++i) {
        ModelMeshHead h;
        MemCopy(&h, part->meshes[i], sizeof h);
        if (h.material >= total)
            return "material";
        if ((*plans)[h.material].dropped)
            continue;  // slots without a texture
        if (const char* why = CheckMesh(part, i))
            return why;
        const std::vector<u32> key = SectionKey(part, h.material, vis->mesh[i], (*plans)[h.material]);
        auto it = grown.find(key);
        if (it == grown.end()) {
            auto s = m_sectionIndex.find(key);
            std::pair<u32, u64> start = {h.vertexFormat, 0};
            if (s != m_sectionIndex.end() && !m_sections[s->second].meshes.empty())
                start = {m_sections[s->second].format, m_sections[s->second].vertexCount};
            it = grown.emplace(key, start).first;
        }
        if (it->second.first != h.vertexFormat)
            return "vertex formats of one material differ";
        it->second.second += h.vertexCount;
        if (it->second.second > kMaxSectionVertices)
            return "too many vertices";
    }
    return nullptr;
}

u32 Combiner::FindGroup(Section* s, const u32* bones, u32 count, u32 flag) {
    const std::vector<u32> key = GroupKey(bones, count);
    auto it = s->groupIndex.find(key);
    if (it != s->groupIndex.end()) {
        s->groups[it->second].flags |= flag;
        return it->second;
    }
    Group g;
    g.count = count;
    std::copy(bones, bones + count, g.bones);
    g.flags = flag;
    const u32 n = u32(s->groups.size());
    s->groups.push_back(std::move(g));
    s->groupIndex.emplace(key, n);
    return n;
}

void Combiner::AddMesh(u32 si, const u8* rec) {
    Section& s = m_sections[si];
    SectionMesh sm;
    sm.record = rec;
    MemCopy(&sm.head, rec, sizeof sm.head);
    const ModelMeshHead& h = sm.head;
    MeshLists(rec, h, sm.lists, &sm.vertices);
    sm.map.assign(h.vertexCount, kNone);
    if (s.meshes.empty()) {
        s.format = h.vertexFormat;
        s.stride = GrVertexFormatSize(h.vertexFormat);
    }
    const u32 mesh = u32(s.meshes.size());
    s.vertexCount += h.vertexCount;
    for (u32 l = 0; l < 3; ++l)
        s.indexCounts[l] += h.indexCounts[l];

    // The mesh's bone groups in the section's.
    std::vector<u32> local(h.groupCount);
    const u8* counts = GroupTable(h, sm.vertices);
    const u8* bones = counts + 4 * u64(h.groupCount);
    for (u32 k = 0; k < h.groupCount; ++k) {
        const u32 n = MdlGetU32(counts + 4 * u64(k));
        u32 sorted[kMaxGroupBones], distinct = 0;
        SortedBones(bones, n, sorted, &distinct);
        bones += 4 * u64(n);
        local[k] = FindGroup(&s, sorted, distinct, 2);
        for (u32 b = 0; b < distinct; ++b)
            m_boneState[sorted[b]] = 1;
    }

    // Runs of vertices of one group; seam vertices alone.
    const u8* seams = SeamTable(h, sm.vertices);
    u32 nextSeam = 0;
    u32 open = kNone;  // the run the next vertex may extend
    for (u32 v = 0; v < h.vertexCount; ++v) {
        const u8* vert = sm.vertices + u64(v) * s.stride;
        const u32 group = local[MdlGetU32(vert + kBlendOffset)];
        const u8* seam = nextSeam < h.keptCount ? seams + u64(kSeamRecordBytes) * nextSeam : nullptr;
        if (seam && MdlGetU16(seam) == v) {
            ++nextSeam;
            open = kNone;
            const std::pair<u32, u32> keys = {MdlGetU32(seam + 4), MdlGetU32(seam + 8)};
            auto found = m_seamIndex.find(keys);
            if (found == m_seamIndex.end()) {
                SeamVertex sv;
                std::memcpy(sv.position, vert, 12);
                std::memcpy(sv.normal, vert + kNormalOffset, 12);
                found = m_seamIndex.emplace(keys, u32(m_seams.size())).first;
                m_seams.push_back(std::move(sv));
            }
            SeamVertex& sv = m_seams[found->second];
            sv.groups.emplace_back(si, group);
            const u32 copy = u32(s.copies.size());
            s.copies.push_back({sm.vertices, v, 1, mesh, kNone});
            for (u32 c : sv.cmds) {
                SeamCmd& cmd = m_cmds[c];
                if (cmd.section != si)
                    continue;
                const CopyRun& head = s.copies[cmd.copy];
                const u8* other = head.vertices + u64(head.first) * s.stride;
                if (!(s.format & GR_FVF_TEX_MASK) ||
                    ModelFvfTexCoordsMatch(s.format, s.stride, other, vert)) {
                    cmd.merged.push_back(copy);
                    s.copies[copy].seam = c;
                    break;
                }
            }
            if (s.copies[copy].seam == kNone) {
                const u32 c = u32(m_cmds.size());
                m_cmds.push_back({found->second, si, copy, {}, group});
                sv.cmds.push_back(c);
                s.copies[copy].seam = c;
                s.groups[group].entries.push_back(copy);
                s.groups[group].flags |= 1;
            }
            continue;
        }
        if (open != kNone && s.copies[open].first + s.copies[open].count == v &&
            local[MdlGetU32(sm.vertices + u64(s.copies[open].first) * s.stride + kBlendOffset)] ==
                group) {
            ++s.copies[open].count;
            continue;
        }
        open = u32(s.copies.size());
        s.copies.push_back({sm.vertices, v, 1, mesh, kNone});
        s.groups[group].entries.push_back(open);
        s.groups[group].flags |= 1;
    }
    s.meshes.push_back(std::move(sm));
}

void Combiner::Merge(const ModelFileDef* part, const std::vector<MaterialPlan>& plans,
                     const PartVis& vis) {
    for (u32 i = 0; i < part->clothCount; ++i) {
        ModelClothHead h;
        MemCopy(&h, part->cloth[i], sizeof h);
        if (plans[h.word].dropped)
            continue;
        m_sections[FindSection(part, h.word, vis.cloth[i], plans[h.word])].cloth.push_back(
            part->cloth[i]);
        const u8* b = part->cloth[i] + sizeof h + 4 * u64(h.countA);
        for (u32 k = 0; k < h.countB; ++k)
            m_boneState[MdlGetU32(b + 4 * u64(k))] = 1;
        const u8* entries = ClothEntries(part->cloth[i], h);
        for (u32 k = 0; k < h.recordCount; ++k)
            m_boneState[MdlWord(entries + kClothEntryBytes * u64(k), 1)] = 1;
    }
    const ModelFileMaterials& fm = part->fileMaterials;
    for (u32 k = 0; k < fm.paramCount; ++k) {
        const ModelParameter& p = fm.params[k];
        const bool known = std::any_of(m_params.begin(), m_params.end(), [&p](const ModelParameter& q) {
            return q.id == p.id && q.value == p.value;
        });
        if (!known)
            m_params.push_back({p.id, 0, p.value});
    }
    if (part->materials.blitFlag || part->fileMaterials.blitFlag)
        m_blitFlag = 1;
    for (u32 i = 0; i < part->meshCount; ++i) {
        ModelMeshHead h;
        MemCopy(&h, part->meshes[i], sizeof h);
        if (plans[h.material].dropped)
            continue;
        AddMesh(FindSection(part, h.material, vis.mesh[i], plans[h.material]), part->meshes[i]);
    }
    u32 obstacle = 0;
    for (u32 e = 0; e < part->emitterCount; ++e) {
        const u8* r = part->emitters + u64(MDL_EMITTER_BYTES) * e;
        const u32 first = obstacle;
        obstacle += MdlWord(r, MDL_EMITTER_OBSTACLE_COUNT);
        const u32 mat = MdlWord(r, MDL_EMITTER_MATERIAL);
        if (plans[mat].dropped)
            continue;
        const u32 si = FindSection(part, mat, vis.emitter[e], plans[mat]);
        m_sections[si].emitters.push_back({part, e, first});
        const i32 bone = MdlGetI32(r + 4 * MDL_EMITTER_BONE);
        if (bone >= 0)
            m_boneState[u32(bone)] = 1;
        ++m_emitterCount;
    }
}

u32 Combiner::FindSection(const ModelFileDef* part, u32 material, u32 vis,
                          const MaterialPlan& plan) {
    std::vector<u32> key = SectionKey(part, material, vis, plan);
    auto it = m_sectionIndex.find(key);
    if (it != m_sectionIndex.end())
        return it->second;
    Section s;
    s.key = key;
    s.vis = vis;
    s.kind = plan.kind;
    if (plan.kind == 1) {
        const ModelFileMaterials& fm = part->fileMaterials;
        s.fileMaterial = fm.records[material - part->materials.count];
        s.named.assign(fm.named + s.fileMaterial.firstNamed, fm.named + s.fileMaterial.endNamed);
        s.slots = plan.slots;
    } else {
        s.material = part->materials.records[material];
        s.stages = plan.stages;
    }
    m_sectionIndex.emplace(std::move(key), u32(m_sections.size()));
    m_sections.push_back(std::move(s));
    return u32(m_sections.size() - 1);
}

// Each seam vertex takes the first four distinct bones of all its copies.
void Combiner::SeamBones() {
    for (SeamVertex& sv : m_seams) {
        u32 bones[kMaxGroupBones], n = 0;
        bool tooMany = false;
        for (const auto& [si, gi] : sv.groups) {
            const Group& g = m_sections[si].groups[gi];
            for (u32 k = 0; k < g.count; ++k) {
                if (std::find(bones, bones + n, g.bones[k]) != bones + n)
                    continue;
                if (n == kMaxGroupBones) {
                    tooMany = true;
                    continue;
                }
                bones[n++] = g.bones[k];
            }
        }
        if (tooMany)
            LogPrintfA(2, "too many seam groups for combine");
        SortBones(bones, n);
        for (u32 c : sv.cmds) {
            SeamCmd& cmd = m_cmds[c];
            Section& s = m_sections[cmd.section];
            const u32 to = FindGroup(&s, bones, n, 1);
            if (to == cmd.group)
                continue;
            s.groups[to].entries.push_back(cmd.copy);
            cmd.group = to;
        }
    }
}

void Combiner::NumberGroups() {
    bool logged = false;
    for (Section& s : m_sections) {
        u32 next = 0;
        for (u32 gi = 0; gi < s.groups.size(); ++gi) {
            Group& g = s.groups[gi];
            bool live = false;
            for (u32 e : g.entries) {
                const CopyRun& c = s.copies[e];
                live |= c.seam == kNone || m_cmds[c.seam].group == gi;
            }
            if (!live)
                g.flags &= ~1u;
            if (!g.flags)
                continue;
            g.number = next++;
            if (g.number > kMaxGroupNumber && !logged) {
                LogPrintfA(2, "Too many groups for '%S'", ModelFileLabel(m_skel->header.name).text);
                logged = true;
            }
        }
    }
}

// Bones the geometry and the attach points need, with their ancestors; the
// tables of the skeleton and its dependents lose the others.
bool Combiner::CompactSkeleton() {
    ModelAnimDef* a = m_skel;
    const u32 n = a->boneCount;
    std::vector<u32> attachCount(n, 0);
    // The skeleton's attach points, then one per emitter part at the point
    // it hangs from, with its running number.
    std::vector<std::pair<ModelAttachRecord, u32>> points;
    if (!(m_target->flags & MDL_FILE_COMBINE))
        for (u32 i = 0; i < a->attachPointCount; ++i)
            if (a->attachPoints[i].bone < n)
                points.push_back({a->attachPoints[i], kNone});
    u32 running = 0;
    for (const Section& s : m_sections)
        for (const EmitterRef& e : s.emitters)
            for (u32 k = 0; k < e.part->emitterPartCount; ++k) {
                if (e.part->partOwner[k] != e.index)
                    continue;
                const u8 anchor = e.part->emitterParts[u64(MDL_EMITTER_PART_BYTES) * k +
                                                       MDL_PART_ANCHOR_BYTE];
                ModelAttachRecord r = a->attachPoints[anchor];
                if (r.bone >= n)
                    return false;
                r.key = 0;
                r.visTrack = 0;
                points.push_back({r, running++});
            }
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& x, const auto& y) { return x.first.bone < y.first.bone; });
    m_partAttach.assign(running, kNone);
    for (u32 i = 0; i < points.size(); ++i) {
        const ModelAttachRecord& r = points[i].first;
        m_attach.push_back(r);
        if (points[i].second != kNone)
            m_partAttach[points[i].second] = i;
        ++attachCount[r.bone];
        if (m_boneState[r.bone] != 1)
            m_boneState[r.bone] = 2;
    }
    if (running && m_attach.size() > 256)
        return false;  // parts name their attach point in a byte
    // Parents from the step counts: a stack of open levels.
    std::vector<i32> parent(n), saved(n + 2, -1);
    u32 depth = 0;
    i32 previous = -1;
    for (u32 j = 0; j < n; ++j) {
        const u32 steps = a->bones[j].flags & MDL_BONE_PARENT_STEPS;
        saved[depth + 1] = previous;
        depth = depth + 2 - steps;
        parent[j] = saved[depth];
        previous = i32(j);
    }
    for (u32 j = n; j-- > 0;)
        if (m_boneState[j] && parent[j] >= 0 && m_boneState[parent[j]] != 1)
            m_boneState[parent[j]] = 2;

    m_newIndex.assign(n, kNone);
    m_slot.assign(n, kNone);
    std::vector<u32> flags;
    std::vector<u32> kept;
    // The walk of the pose: the previous bone is saved, then the step count
    // goes back to the level of the parent.
    std::vector<i32> levels = {-1};
    i32 last = -1;
    u32 slots = 0;
    for (u32 j = 0; j < n; ++j) {
        if (!m_boneState[j])
            continue;
        m_newIndex[j] = u32(kept.size());
        if (m_boneState[j] == 1)
            m_slot[j] = slots++;
        const i32 p = parent[j] < 0 ? -1 : i32(m_newIndex[parent[j]]);
        levels.push_back(last);
        u32 at = u32(levels.size());
        while (at-- > 0 && levels[at] != p) {
        }
        if (at == kNone)
            return false;
        const u32 steps = u32(levels.size()) - at;
        if (steps > MDL_BONE_PARENT_STEPS || attachCount[j] > MDL_BONE_ATTACH_MASK)
            return false;
        levels.resize(at + 1);
        flags.push_back(steps | attachCount[j] << MDL_BONE_ATTACH_SHIFT |
                        (m_boneState[j] == 2 ? kNoSlotBone : 0) |
                        (a->bones[j].flags & kBillboardBits));
        last = i32(m_newIndex[j]);
        kept.push_back(j);
    }
    const u32 open = u32(levels.size()) - 1;
    if (open > 255)
        return false;

    auto rebuild = [&](ModelAnimDef* d) {
        auto* bones = static_cast<ModelBone*>(
            MEMALLOC(u32(sizeof(ModelBone) * std::max<u64>(kept.size(), 1)), MEM_FLAG_ZERO));
        for (u32 k = 0; k < kept.size(); ++k) {
            bones[k] = d->bones[kept[k]];
            bones[k].flags = flags[k];
        }
        // Layers: a 16-byte head with the count at 12, then 1-based bones.
        u64 bytes = 8 * u64(d->layerCount);
        for (u32 i = 0; i < d->layerCount; ++i)
            bytes += 16 + 4 * u64(MdlWord(d->layers[i], 3));
        u8* block = static_cast<u8*>(MEMALLOC(u32(std::max<u64>(bytes, 8)), MEM_FLAG_ZERO));
        auto** layers = reinterpret_cast<u8**>(block);
        u8* at = block + 8 * u64(d->layerCount);
        for (u32 i = 0; i < d->layerCount; ++i) {
            const u8* src = d->layers[i];
            layers[i] = at;
            MemCopy(at, src, 16);
            u32 count = 0;
            for (u32 k = 0; k < MdlWord(src, 3); ++k) {
                const u32 b = MdlWord(src, 4 + k);
                if (b == 0 || b > n || m_newIndex[b - 1] == kNone)
                    continue;
                MdlPutU32(at + 16 + 4 * count++, m_newIndex[b - 1] + 1);
            }
            MdlPutU32(at + 12, count);
            at += 16 + 4 * u64(count);
        }
        MemFree(d->combined[0]);
        MemFree(d->combined[3]);
        d->combined[0] = bones;
        d->combined[3] = block;
        d->bones = bones;
        d->boneCount = u32(kept.size());
        d->layers = layers;
    };
    for (u32 i = 0; i < a->depCount; ++i)
        rebuild(a->deps[i]);
    rebuild(a);
    a->boneWord = i32((u32(a->boneWord) & ~0xFFu) | open);

    auto* attach = static_cast<ModelAttachRecord*>(
        MEMALLOC(u32(sizeof(ModelAttachRecord) * std::max<u64>(m_attach.size(), 1)), MEM_FLAG_ZERO));
    for (u32 i = 0; i < m_attach.size(); ++i) {
        attach[i] = m_attach[i];
        attach[i].bone = m_newIndex[m_attach[i].bone];
    }
    MemFree(a->combined[1]);
    a->combined[1] = attach;
    a->attachPoints = attach;
    a->attachPointCount = u32(m_attach.size());
    m_target->boneRefCount = slots;
    return true;
}

// One block: the pointers, then the strings.
char16_t** NameBlock(const std::vector<std::u16string>& names) {
    u64 bytes = 8 * u64(names.size());
    for (const auto& s : names)
        bytes += 2 * (u64(s.size()) + 1);
    u8* block = static_cast<u8*>(MEMALLOC(u32(bytes), MEM_FLAG_ZERO));
    auto** table = reinterpret_cast<char16_t**>(block);
    auto* text = reinterpret_cast<char16_t*>(block + 8 * u64(names.size()));
    for (u32 i = 0; i < names.size(); ++i) {
        table[i] = text;
        MemCopy(text, names[i].c_str(), u32(2 * (names[i].size() + 1)));
        text += names[i].size() + 1;
    }
    return table;
}

void Combiner::WriteNames() {
    if (!m_names.names.empty()) {
        m_target->textureNames = NameBlock(m_names.names);
        m_target->textureNameCount = u32(m_names.names.size());
    }
    if (!m_shaders.names.empty()) {
        m_target->names2 = NameBlock(m_shaders.names);
        m_target->names2Count = u32(m_shaders.names.size());
    }
}

void Combiner::WriteMaterials() {
    // Materials first, then shader materials, each in list order.
    u32 m = 0, stages = 0;
    for (Section& s : m_sections)
        if (s.kind == 0) {
            s.number = m++;
            stages += u32(s.stages.size() / kStageWords);
        }
    u32 next = m;
    for (Section& s : m_sections)
        if (s.kind == 1)
            s.number = next++;
    KeepTextureAnims();
    if (!m)
        return;
    ModelMaterials& out = m_target->materials;
    u8* block = static_cast<u8*>(MEMALLOC(u32(ModelMaterialsBytes(m, stages) + 4), MEM_FLAG_ZERO));
    ModelMaterialsLayout(&out, block, m, stages);
    out.blitFlag = m_blitFlag;
    ModelStageTable& st = out.stages;
    u32 j = 0;
    for (const Section& s : m_sections) {
        if (s.kind != 0)
            continue;
        const u32 i = s.number;
        out.records[i] = s.material;
        out.records[i].colorTrack = 0;
        for (u32 k = 0; k < s.stages.size(); k += kStageWords, ++j) {
            st.flags[j] = s.stages[k];
            st.coordSource[j] = i32(s.stages[k + 1]);
            st.word[j] = s.stages[k + 2];
            st.textureOp[j] = s.stages[k + 3];
            st.textureIndex[j] = s.stages[k + 4];
            st.blit[j] = s.stages[k + 5];
        }
    }
}

// Texture animations the new materials and shader materials name by key, in
// their old order.
void Combiner::KeepTextureAnims() {
    std::set<u32> keys;
    for (const Section& s : m_sections) {
        for (u32 k = 0; k < s.stages.size(); k += kStageWords)
            keys.insert(s.stages[k + 2]);
        for (const ModelTextureSlot& t : s.slots)
            keys.insert(t.textureIndex);
    }
    ModelAnimDef* a = m_skel;
    std::vector<ModelTextureAnim> anims;
    for (u32 i = 0; i < a->textureAnimCount; ++i)
        if (keys.count(a->textureAnims[i].head[4]))
            anims.push_back(a->textureAnims[i]);
    auto* copy = static_cast<ModelTextureAnim*>(
        MEMALLOC(u32(sizeof(ModelTextureAnim) * std::max<u64>(anims.size(), 1)), MEM_FLAG_ZERO));
    std::copy(anims.begin(), anims.end(), copy);
    MemFree(a->combined[2]);
    a->combined[2] = copy;
    a->textureAnims = copy;
    a->textureAnimCount = u32(anims.size());
}

// Shader-material sections as file materials, laid out as the loader lays
// them out: records, slots and parameters, then the named entries and their
// names.
void Combiner::WriteFileMaterials() {
    u32 count = 0, slots = 0, named = 0;
    u64 nameBytes = 0;
    for (const Section& s : m_sections)
        if (s.kind == 1) {
            ++count;
            slots += u32(s.slots.size());
            named += u32(s.named.size());
            for (const ModelNamedEntry& e : s.named)
                nameBytes += std::strlen(e.name) + 1;
        }
    if (!count)
        return;
    const u32 params = u32(m_params.size());
    const u64 words = u64(count) * sizeof(ModelFileMaterial) + u64(slots) * sizeof(ModelTextureSlot) +
                      u64(params) * sizeof(ModelParameter);
    const u64 namedAt = (words + 7) & ~u64(7);
    const u64 namesAt = namedAt + u64(named) * sizeof(ModelNamedEntry);
    u8* block = static_cast<u8*>(MEMALLOC(u32(namesAt + nameBytes + 1), MEM_FLAG_ZERO));
    ModelFileMaterials& out = m_target->fileMaterials;
    out.count = count;
    out.slotCount = slots;
    out.namedCount = named;
    out.paramCount = params;
    out.blitFlag = m_blitFlag;
    out.records = reinterpret_cast<ModelFileMaterial*>(block);
    out.slots = reinterpret_cast<ModelTextureSlot*>(out.records + count);
    out.params = reinterpret_cast<ModelParameter*>(out.slots + slots);
    out.named = reinterpret_cast<ModelNamedEntry*>(block + namedAt);
    char* text = reinterpret_cast<char*>(block + namesAt);
    std::copy(m_params.begin(), m_params.end(), out.params);
    u32 r = 0, slot = 0, entry = 0;
    for (const Section& s : m_sections) {
        if (s.kind != 1)
            continue;
        ModelFileMaterial& rec = out.records[r++];
        rec = s.fileMaterial;
        rec.colorTrack = 0;
        rec.firstNamed = entry;
        for (const ModelNamedEntry& e : s.named) {
            ModelNamedEntry& o = out.named[entry++];
            o = e;
            const size_t n = std::strlen(e.name) + 1;
            MemCopy(text, e.name, u32(n));
            o.name = text;
            text += n;
        }
        rec.endNamed = entry;
        for (const ModelTextureSlot& t : s.slots) {
            out.slots[slot] = t;
            out.slots[slot++].transform = 0;
        }
    }
}

void Combiner::WriteMeshes() {
    std::vector<std::vector<u8>> records;
    for (Section& s : m_sections) {
        if (s.meshes.empty())
            continue;
        const u32 stride = s.stride;
        ASSERT(stride == kBaseVertexBytes + 8 * u32(__builtin_popcount(s.format & GR_FVF_TEX_MASK)));
        // Vertices group by group.
        std::vector<u8> vertices;
        u32 out = 0;
        std::vector<u32> groupCounts, groupBones;
        for (u32 gi = 0; gi < s.groups.size(); ++gi) {
            const Group& g = s.groups[gi];
            if (g.number == kNone)
                continue;
            groupCounts.push_back(g.count);
            for (u32 k = 0; k < g.count; ++k)
                groupBones.push_back(m_slot[g.bones[k]]);
            for (u32 e : g.entries) {
                const CopyRun& c = s.copies[e];
                if (c.seam != kNone && m_cmds[c.seam].group != gi)
                    continue;  // moved to the seam's group
                for (u32 v = c.first; v < c.first + c.count; ++v) {
                    const u8* src = c.vertices + u64(v) * stride;
                    const size_t at = vertices.size();
                    vertices.insert(vertices.end(), src, src + stride);
                    MdlPutU32(&vertices[at + kBlendOffset], g.number);
                    s.meshes[c.mesh].map[v] = out;
                    if (c.seam != kNone) {
                        const SeamCmd& cmd = m_cmds[c.seam];
                        const SeamVertex* sv = &m_seams[cmd.seamVertex];
                        std::memcpy(&vertices[at], sv->position, 12);
                        std::memcpy(&vertices[at + kNormalOffset], sv->normal, 12);
                        for (u32 mcopy : cmd.merged)
                            s.meshes[s.copies[mcopy].mesh].map[s.copies[mcopy].first] = out;
                    }
                    ++out;
                }
            }
        }
        ASSERT(out <= kMaxSectionVertices);
        std::vector<u16> lists[3];
        for (u32 l = 0; l < 3; ++l) {
            for (const SectionMesh& m : s.meshes) {
                const u32 count = m.head.indexCounts[l];
                for (u32 k = 0; k < count; ++k)
                    lists[l].push_back(u16(m.map[MdlGetU16(m.lists[l] + 2 * u64(k))]));
            }
        }
        ModelMeshHead h{};
        h.material = u16(s.number);
        for (u32 l = 0; l < 3; ++l)
            h.indexCounts[l] = u32(lists[l].size());
        h.vertexCount = out;
        h.vertexFormat = s.format;
        h.groupCount = u32(groupCounts.size());
        h.boneIndexCount = u32(groupBones.size());
        std::vector<u8> rec(sizeof h);
        MemCopy(rec.data(), &h, sizeof h);
        auto append = [&rec](const void* p, u64 bytes) {
            const u8* b = static_cast<const u8*>(p);
            rec.insert(rec.end(), b, b + bytes);
        };
        for (u32 l = 0; l < 3; ++l)
            if (l == 0 || h.indexCounts[l] != h.indexCounts[l - 1])
                append(lists[l].data(), 2 * u64(lists[l].size()));
        append(vertices.data(), vertices.size());
        append(groupCounts.data(), 4 * u64(groupCounts.size()));
        append(groupBones.data(), 4 * u64(groupBones.size()));
        records.push_back(std::move(rec));
    }
    if (records.empty())
        return;
    u64 bytes = 8 * u64(records.size());
    for (const auto& r : records)
        bytes += r.size();
    u8* block = static_cast<u8*>(MEMALLOC(u32(bytes), MEM_FLAG_ZERO));
    auto** table = reinterpret_cast<u8**>(block);
    u8* at = block + 8 * u64(records.size());
    for (u32 i = 0; i < records.size(); ++i) {
        table[i] = at;
        MemCopy(at, records[i].data(), u32(records[i].size()));
        at += records[i].size();
    }
    m_target->meshes = table;
    m_target->meshCount = u32(records.size());
}

// Emitters section by section with their parts sorted by attach point, and
// their obstacles.
void Combiner::WriteEmitters() {
    u32 emitters = 0, obstacles = 0;
    for (const Section& s : m_sections)
        for (const EmitterRef& e : s.emitters) {
            ++emitters;
            obstacles += MdlWord(e.part->emitters + u64(MDL_EMITTER_BYTES) * e.index,
                                 MDL_EMITTER_OBSTACLE_COUNT);
        }
    const u32 parts = u32(m_partAttach.size());
    if (!emitters)
        return;
    const u64 size = u64(MDL_EMITTER_BYTES) * emitters + u64(MDL_EMITTER_PART_BYTES) * parts +
                     4 * u64(obstacles);
    u8* block = static_cast<u8*>(MEMALLOC(u32(size + 2 * u64(parts)), MEM_FLAG_ZERO));
    m_target->emitters = block;
    m_target->emitterParts = block + u64(MDL_EMITTER_BYTES) * emitters;
    m_target->obstacles =
        reinterpret_cast<u32*>(m_target->emitterParts + u64(MDL_EMITTER_PART_BYTES) * parts);
    m_target->partOwner = block + size;
    m_target->partOrdinal = m_target->partOwner + parts;
    m_target->emitterCount = emitters;
    m_target->emitterPartCount = parts;
    m_target->obstacleCount = obstacles;
    struct Part {
        u32 anchor;
        u32 owner;
        const u8* record;
    };
    std::vector<Part> sorted;
    u32 out = 0, obstacle = 0, running = 0;
    for (const Section& s : m_sections)
        for (const EmitterRef& e : s.emitters) {
            const u8* src = e.part->emitters + u64(MDL_EMITTER_BYTES) * e.index;
            u8* dst = block + u64(MDL_EMITTER_BYTES) * out;
            MemCopy(dst, src, MDL_EMITTER_BYTES);
            const i32 bone = MdlGetI32(src + 4 * MDL_EMITTER_BONE);
            if (bone >= 0)
                MdlPutU32(dst + 4 * MDL_EMITTER_BONE, m_slot[u32(bone)]);
            MdlPutU32(dst + 4 * MDL_EMITTER_MATERIAL, s.number);
            const u32 n = MdlWord(src, MDL_EMITTER_OBSTACLE_COUNT);
            for (u32 k = 0; k < n; ++k)
                m_target->obstacles[obstacle++] =
                    e.firstObstacle + k < e.part->obstacleCount
                        ? e.part->obstacles[e.firstObstacle + k]
                        : 0;
            for (u32 k = 0; k < e.part->emitterPartCount; ++k)
                if (e.part->partOwner[k] == e.index)
                    sorted.push_back({m_partAttach[running++], out,
                                      e.part->emitterParts + u64(MDL_EMITTER_PART_BYTES) * k});
            ++out;
        }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Part& x, const Part& y) { return x.anchor < y.anchor; });
    std::vector<u32> seen(emitters, 0);
    for (u32 k = 0; k < sorted.size(); ++k) {
        u8* dst = m_target->emitterParts + u64(MDL_EMITTER_PART_BYTES) * k;
        MemCopy(dst, sorted[k].record, MDL_EMITTER_PART_BYTES);
        dst[MDL_PART_ANCHOR_BYTE] = u8(sorted[k].anchor);
        m_target->partOwner[k] = u8(sorted[k].owner);
        m_target->partOrdinal[k] = u8(seen[sorted[k].owner]++);
    }
}

// Cloth records section by section, their bones renumbered to slots and
// their material the section's.
void Combiner::WriteCloth() {
    u64 bytes = 0;
    u32 count = 0;
    for (const Section& s : m_sections)
        for (const u8* rec : s.cloth) {
            ModelClothHead h;
            MemCopy(&h, rec, sizeof h);
            bytes += ModelClothRecordSize(h);
            ++count;
        }
    if (!count)
        return;
    u8* block = static_cast<u8*>(MEMALLOC(u32(8 * u64(count) + bytes), MEM_FLAG_ZERO));
    auto** table = reinterpret_cast<u8**>(block);
    u8* at = block + 8 * u64(count);
    u32 n = 0;
    for (const Section& s : m_sections)
        for (const u8* rec : s.cloth) {
            ModelClothHead h;
            MemCopy(&h, rec, sizeof h);
            const u64 size = ModelClothRecordSize(h);
            MemCopy(at, rec, u32(size));
            h.word = s.number;
            MemCopy(at, &h, sizeof h);
            u8* b = at + sizeof h + 4 * u64(h.countA);
            for (u32 k = 0; k < h.countB; ++k)
                MdlPutU32(b + 4 * u64(k), m_slot[MdlGetU32(b + 4 * u64(k))]);
            u8* entries = const_cast<u8*>(ClothEntries(at, h));
            for (u32 k = 0; k < h.recordCount; ++k) {
                u8* e = entries + kClothEntryBytes * u64(k) + 4;
                MdlPutU32(e, m_slot[MdlGetU32(e)]);
            }
            table[n++] = at;
            at += size;
        }
    m_target->cloth = table;
    m_target->clothCount = count;
}

// One list per visibility track: its attach points, then its sections.
void Combiner::WriteVisibility() {
    const ModelAnimDef* a = m_skel;
    u32 tracks = a->visibilityTrackCount;
    for (u32 i = 0; i < a->depCount; ++i)
        tracks = std::max(tracks, a->deps[i]->visibilityTrackCount);
    if (!tracks)
        return;
    std::vector<std::vector<u32>> lists(tracks);
    for (u32 i = 0; i < m_attach.size(); ++i)
        if (m_attach[i].visTrack >= 1 && m_attach[i].visTrack <= tracks)
            lists[m_attach[i].visTrack - 1].insert(lists[m_attach[i].visTrack - 1].end(), {3u, i});
    u32 mesh = 0, emitter = 0, cloth = 0;
    for (const Section& s : m_sections) {
        const bool listed = s.vis >= 1 && s.vis <= tracks;
        if (!s.meshes.empty()) {
            if (listed)
                lists[s.vis - 1].insert(lists[s.vis - 1].end(), {0u, mesh});
            ++mesh;
        }
        for (u32 k = 0; k < s.cloth.size(); ++k, ++cloth)
            if (listed)
                lists[s.vis - 1].insert(lists[s.vis - 1].end(), {4u, cloth});
        for (u32 k = 0; k < s.emitters.size(); ++k, ++emitter)
            if (listed)
                lists[s.vis - 1].insert(lists[s.vis - 1].end(), {2u, emitter});
    }
    u64 bytes = 8 * u64(tracks);
    for (const auto& l : lists)
        bytes += 4 + 4 * u64(l.size());
    u8* block = static_cast<u8*>(MEMALLOC(u32(bytes), MEM_FLAG_ZERO));
    auto** table = reinterpret_cast<u8**>(block);
    u8* at = block + 8 * u64(tracks);
    for (u32 t = 0; t < tracks; ++t) {
        table[t] = at;
        MdlPutU32(at, u32(lists[t].size() / 2));
        MemCopy(at + 4, lists[t].data(), u32(4 * lists[t].size()));
        at += 4 + 4 * u64(lists[t].size());
    }
    m_target->actionLists = table;
    m_target->actionListCount = tracks;
}

void Combiner::Run(u32 partCount, ModelFileDef* const* parts, u32* partFlags) {
    m_target->modelSignature = m_skel->modelSignature;
    m_target->visSignature = m_skel->visSignature;
    for (u32 i = 0; i < partCount; ++i)
        partFlags[i] = 0;
    if (!SkeletonOk()) {
        LogPrintfA(2, "Model: combine on '%S' refused (skeleton)",
                   ModelFileLabel(m_skel->header.name).text);
        return;
    }
    m_boneState.assign(m_skel->boneCount, 0);
    u32 combined = 0;
    for (u32 i = 0; i < partCount; ++i) {
        const ModelFileDef* part = parts[i];
        if (!part || part->modelSignature != m_skel->modelSignature ||
            part->visSignature != m_skel->visSignature)
            continue;
        NameTable names = m_names, shaders = m_shaders;
        std::vector<MaterialPlan> plans;
        PartVis vis;
        if (const char* why = Check(part, &names, &shaders, &plans, &vis)) {
            LogPrintfA(2, "Model: combine left out '%S' (%s)",
                       ModelFileLabel(part->header.name).text, why);
            continue;
        }
        m_names = std::move(names);
        m_shaders = std::move(shaders);
        for (u32 k = 0; k < plans.size(); ++k) {
            const std::vector<u32>& st = plans[k].stages;
            for (u32 w = 0; w < st.size(); w += kStageWords) {
                const u32 slot = st[w + 5] & 0x1F;
                if (slot < MDL_BLIT_SLOTS && m_slotName[slot] == kNone &&
                    !(st[w] & kStageNoName))
                    m_slotName[slot] = st[w + 4] & 0x7F;
            }
            for (const ModelTextureSlot& t : plans[k].slots) {
                const u32 slot = t.blit & 0x1F;
                if (slot < MDL_BLIT_SLOTS && m_slotName[slot] == kNone)
                    m_slotName[slot] = t.textureIndex & 0x7F;
            }
        }
        Merge(part, plans, vis);
        partFlags[i] = part->headerFlags;
        m_target->headerFlags |= part->headerFlags;
        m_target->flags |= part->flags & ~u32(MDL_FILE_LOOSE);
        ++combined;
    }
    if (!combined)
        return;
    SeamBones();
    NumberGroups();
    if (!CompactSkeleton()) {
        LogPrintfA(2, "Model: combine on '%S' refused (skeleton)",
                   ModelFileLabel(m_skel->header.name).text);
        for (u32 i = 0; i < partCount; ++i)
            partFlags[i] = 0;
        return;
    }
    WriteNames();
    WriteMaterials();
    WriteFileMaterials();
    WriteMeshes();
    WriteEmitters();
    WriteCloth();
    WriteVisibility();
}

void CombineOp(ModelFileDef* target, ModelAnimDef* anim, HandleRecord* const* textures, u32 count,
               ModelFileDef* const* parts, u32* scratch) {
    MdlCombine(target, count, parts, anim, textures, scratch);
}
const ModelCombineOps kRealCombiner = {CombineOp};

}  // namespace

void MdlCombine(ModelFileDef* target, u32 partCount, ModelFileDef* const* parts,
                ModelAnimDef* skeleton, HandleRecord* const* textures, u32* partFlags) {
    ASSERT(target && skeleton && partFlags && (parts || !partCount));
    ASSERT_MSG(skeleton->parent, "combining onto a skeleton that is no clone");
    ASSERT(!target->meshCount && !target->materials.count && !target->textureNameCount);
    Combiner c(target, skeleton, textures);
    c.Run(partCount, parts, partFlags);
}

const ModelCombineOps* ModelCombineRealOps() {
    return &kRealCombiner;
}
