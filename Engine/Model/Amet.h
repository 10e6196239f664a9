#pragma once
// The model effects file ("AMET"): per effect key the texture stages that are
// appended to a model's own and the material files that replace a model's
// file materials. The file is read into one buffer and checked whole at load,
// so the views below never leave it.
#include "Base/os/OsPath.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

using HGrTexture = HandleRecord*;

constexpr u32 AMET_MAGIC = 0x54454D41;  // "AMET"
constexpr u32 AMET_FILE_ID = 206255;    // the standard set in the archive
constexpr u32 AMET_HEADER_BYTES = 76;
constexpr u32 AMET_RECORD_BYTES = 28;
constexpr u32 AMET_ENTRY_BYTES = 32;

enum : u32 { AMET_FLAG_IDS = 0x1 };  // header flags: ids rather than names
enum : u32 {                         // texture source of an effect stage
    AMET_SOURCE_COLOR = 0,
    AMET_SOURCE_TEXTURE = 1,
    AMET_SOURCE_NONE = 2,
};
enum : u32 {  // texture kind of a replacement entry
    AMET_REPL_TEXTURE = 1,
    AMET_REPL_OWN = 2,
};
enum : u32 {  // parameter kind of a replacement entry
    AMET_PARAM_CONSTANT = 3,
    AMET_PARAM_BATCH = 4,
};
enum : u32 {  // effect record flags
    AMET_EFFECT_TINT = 0x1,
    AMET_EFFECT_ENV_TRANSFORM = 0x2,
};

struct ModelEffectSet {
    TArray<u8> data;               // the whole file
    const u8* header = nullptr;    // null while no valid file is loaded
    TArray<HGrTexture> textures;   // one per texture entry
    TArray<HGrTexture> colorTextures;  // one 4x4 texture per colour entry
    u32 generation = 0;  // counts clears, so users of old contents can tell
};

ModelEffectSet* ModelEffectsStandard();
ModelEffectSet* ModelEffectsAlternate();

// Clears both sets, then loads the standard set from archive file `fileId`
// (0: none) and the alternate set from `path` (null: none).
void ModelEffectsStartup(u32 fileId, const char16_t* path);
// 1 when the file (a path or an archive pseudo name) was loaded into the set;
// else the set stays empty and a line is logged.
u32 ModelEffectsInitialize(ModelEffectSet* set, const char16_t* name);
// 1 when the bytes are an effects file every view below can read: offsets,
// counts and arrays inside, strings terminated, keys and references sorted,
// stage and replacement kinds known, indexes within their tables, names
// that stay under the art root. The buffer must be 2-byte aligned.
u32 ModelEffectsCheck(const void* bytes, u32 size);
// Closes the textures, drops the header and empties the buffer.
void ModelEffectsClear(ModelEffectSet* set);
void ModelEffectsClearAll();

// The folder names in an effects file are taken from: $ArtRoot, else the
// platform's default; set by every successful load. Ends in a separator.
const char16_t* ModelArtRoot();

// One stage appended by an effect, in graphics values.
struct AmetStage {
    u32 op;
    u32 source;  // AMET_SOURCE_*
    u32 index;   // colour or texture entry
    u32 flags;
    i32 coord;
};
// One parameter of a replacement entry.
struct AmetParam {
    u32 nameIndex;
    u32 kind;
    u32 valueIndex;
};

// Views of a loaded set; `row` is a key's position in the key list.
u32 AmetFlags(const ModelEffectSet* set);
bool AmetFindKey(const ModelEffectSet* set, u32 key, u32* row);
const u8* AmetEffect(const ModelEffectSet* set, u32 row);  // the 28-byte record
u32 AmetEffectFlags(const u8* effect);
u32 AmetEffectStageCount(const u8* effect);
AmetStage AmetEffectStage(const u8* effect, u32 stage);
u32 AmetReferenceCount(const ModelEffectSet* set);
// The position of a material file among the references: by archive id, or
// by name (folded A-Z first, then exactly).
bool AmetFindReferenceId(const ModelEffectSet* set, u32 id, u32* ref);
bool AmetFindReferenceName(const ModelEffectSet* set, const char16_t* name, u32* ref);
const u8* AmetEntry(const ModelEffectSet* set, u32 row, u32 ref);  // 32 bytes
// The replacement material file of an entry as an archive pseudo name or a
// path under the art root; false for none.
bool AmetEntryFile(const ModelEffectSet* set, const u8* entry, char16_t out[OS_MAX_PATH]);
u32 AmetEntryTextureCount(const u8* entry);
void AmetEntryTexture(const u8* entry, u32 i, u32* kind, u32* index);
u32 AmetEntryParamCount(const u8* entry);
AmetParam AmetEntryParam(const u8* entry, u32 i);
const char* AmetConstantName(const ModelEffectSet* set, u32 nameIndex);
void AmetConstantValue(const ModelEffectSet* set, u32 valueIndex, float out[4]);
