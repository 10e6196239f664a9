#pragma once
// Stage programs (id type 8) and shader programs (id types 9 and 10): the
// device-independent description of how a material's textures combine in
// each pass. Both are shared by content; a find returns the one object for
// equal inputs with one reference for the caller. The back ends know them
// only by id and pull their passes through callbacks 23 and 27-29.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrId.h"

// A sharing-table entry; the tables hold no reference.
struct GrMatShareEntry {
    HashNode node;
    const TArray<u8>* key;
    void* owner;
};

class GrMatProgram : public GrIdObject {
public:
    ~GrMatProgram() override;
    // Writes pass `pass` and replaces its capacity entry by the record
    // count; 0 when the program cannot give that pass in that room.
    virtual u32 FillStages(u32 pass, u32* capacities, GrMatStage* records, u32* lastPass) = 0;
    // Which textures to want at a shader quality; all for built programs.
    virtual u32 TextureMask(u32 quality) const;
    virtual u32 IsFromData() const;

    u32 Flags() const { return m_flags; }
    u32 CoordCount() const { return m_coordCount; }
    u32 TransformCount() const { return m_transformCount; }

protected:
    u32 m_flags = 0;
    u32 m_coordCount = 0;
    u32 m_transformCount = 0;

private:
    friend struct GrMatShare;
    GrMatShareEntry m_share{};
    TArray<u8> m_key;
    bool m_kept = false;
};

class GrMatNameList;

class GrMatShaderProgram : public GrIdObject {
public:
    ~GrMatShaderProgram() override;
    u32 Kind() const { return m_kind; }
    u32 Size() const { return m_key.Count() - 4; }
    const u8* Bytes() const { return m_key.Ptr() + 4; }
    u32 NameCount() const;
    const char* const* Names() const;

private:
    friend struct GrMatShare;
    friend GrMatShaderProgram* GrMatShaderProgramFind(u32, u32, const void*, u32,
                                                      const char* const*);
    GrMatShaderProgram() = default;
    GrMatShareEntry m_share{};
    TArray<u8> m_key;  // the kind, then the program bytes
    bool m_kept = false;
    u32 m_kind = 0;
    GrMatNameList* m_names = nullptr;
};

// Texture list of a material: per texture a blend op 0..15; the stage
// flags, coordinate indexes and transform indexes may be null (zeros).
GrMatProgram* GrMatProgramFindOps(u32 count, const u32* ops, const u32* stageFlags,
                                  const i32* coords, const i32* transforms, u32 programFlags);
// Passes given stage by stage: per pass its blend op (17..22 read as 1, 2,
// 4, 5, 7, 8) and stage count; per stage operand flags, texture slot (-1
// none), colour and alpha op; stage flags, coordinates, transforms optional.
GrMatProgram* GrMatProgramFindExplicit(u32 passCount, const u32* passOps,
                                       const u32* passStageCounts, const u32* operands,
                                       const i32* textures, const u32* colorOps,
                                       const u32* alphaOps, const u32* stageFlags,
                                       const i32* coords, const i32* transforms,
                                       u32 programFlags);
// Passes of shader programs: per pass a first program, an optional second
// one (`second` or its entries may be null), a texture count and a blend op
// 0..23; per texture stage flags, coordinates and transforms (optional).
GrMatProgram* GrMatProgramFindPasses(u32 passCount, GrMatShaderProgram* const* first,
                                     GrMatShaderProgram* const* second,
                                     const u32* textureCounts, const u32* blendOps,
                                     const u32* stageFlags, const i32* coords,
                                     const i32* transforms, u32 programFlags);

class GrMatData;
// A program over material data and the caller's transform list: its passes
// come from the data's GRSN chunk, read and checked at every request, and
// its texture masks from the GRMT chunk. Flags are kept whole in the key:
// the resolved program differs from the first one only in file bits.
GrMatProgram* GrMatProgramFindFile(GrMatData* data, u32 transformCount, const u32* transforms,
                                   u32 programFlags);
// The data of a file program, null for the other variants.
GrMatData* GrMatProgramData(GrMatProgram* program);
// The caller's transform list of a file program.
const u32* GrMatProgramTransforms(GrMatProgram* program, u32* count);
// The coordinate-set count a resolve read from the data.
void GrMatProgramSetCoordCount(GrMatProgram* program, u32 count);

// Kind 0 (id type 9) or 1 (id type 10); names are copied.
GrMatShaderProgram* GrMatShaderProgramFind(u32 kind, u32 size, const void* bytes, u32 nameCount,
                                           const char* const* names);

using HGrMaterialProgram = HandleRecord*;
HGrMaterialProgram GrMaterialProgramCreate(u32 kind, u32 size, const void* bytes,
                                           u32 nameCount, const char* const* names);
GrMatShaderProgram* GrMatShaderProgramFromHandle(HGrMaterialProgram handle);

// Back-end callbacks.
u32 GrMatCbGetStages(u32 programId, u32 pass, u32* capacities, GrMatStage* records,
                     u32* programFlags, u32* lastPass);
void GrMatCbGetPixelProgram(u32 id, u32* size, const void** bytes, u32* nameCount,
                            const char* const** names);
void GrMatCbGetVertexProgram(u32 id, u32* size, const void** bytes, u32* nameCount,
                             const char* const** names);
u32 GrMatCbIsFileProgram(u32 programId);
// A chunk of a file program's data, read first when still pending; null
// when missing or when its size runs past the data.
const void* GrMatCbGetDataChunk(u32 programId, u32 chunkId, u32* programFlags,
                                u32* transformCount, const u32** transforms);

// For tests: live objects in the sharing tables.
u32 GrMatProgramLiveCount();
u32 GrMatShaderProgramLiveCount();
