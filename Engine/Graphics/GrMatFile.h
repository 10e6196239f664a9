#pragma once
// Material file images ("AMAT"): chunk search, the checked readers of the
// GRMT header and GRSN stage tables, the flag conversions, and the file
// records that read images through the file layer. Images are outside data:
// every reader checks sizes, offsets and entries and reports failure.
#include "Base/rtl/Types.h"

constexpr u32 GR_MAT_FILE_VERSION = 4;
constexpr u32 GR_MAT_CHUNK_GRMT = 0x544D5247;  // "GRMT" as stored
constexpr u32 GR_MAT_CHUNK_GRSN = 0x4E535247;  // "GRSN"
constexpr u32 GR_MAT_CHUNK_DX9S = 0x53395844;  // "DX9S"
constexpr u32 GR_MAT_MAX_STAGES = 64;

#pragma pack(push, 1)
struct GrMatChunkHeader {
    u32 id;
    u32 size;
};
struct GrMatGrmt {
    u8 texArrayRange;
    u8 textureCount;
    u8 texTransformRange;
    u8 sortCode;
    u16 fileFlags;
    u16 kindBits;
    u32 masks[4];
};
#pragma pack(pop)
static_assert(sizeof(GrMatChunkHeader) == 8);
static_assert(sizeof(GrMatGrmt) == 24);

// The chunk with that id, or null. A returned chunk may claim more bytes
// than follow it; `GrMatChunkData` is the checked form.
const GrMatChunkHeader* GrMatChunkFind(u32 size, const void* bytes, u32 id);
// The data of the first chunk with that id when it lies wholly inside the
// image; null when missing or cut short.
const u8* GrMatChunkData(u32 size, const void* bytes, u32 id, u32* dataSize);

// Header check of a whole image: null when good, else the reason text.
const char* GrMatImageCheck(u32 size, const void* bytes);

// The first GRMT when present and whole (the ranges are the caller's to
// check); `*why` gets the failure text otherwise.
bool GrMatReadGrmt(u32 size, const void* bytes, GrMatGrmt* out, const char** why);

// The GRSN stage list mapped to engine terms, every table checked against
// the chunk, slots against `textureCount`, transforms against
// `transformCount`.
struct GrMatFileStages {
    u32 count;
    u32 ops[GR_MAT_MAX_STAGES];
    u32 flags[GR_MAT_MAX_STAGES];
    i32 coords[GR_MAT_MAX_STAGES];
    i32 transforms[GR_MAT_MAX_STAGES];  // file entries: -1 none, else an index
    i32 slots[GR_MAT_MAX_STAGES];
};
enum GrMatGrsnResult : u32 { GR_GRSN_OK = 0, GR_GRSN_MISSING = 1, GR_GRSN_BAD = 2 };
GrMatGrsnResult GrMatReadGrsn(u32 size, const void* bytes, u32 textureCount,
                              u32 transformCount, GrMatFileStages* out, const char** why);

// Conversions.
u32 GrMatFileOpToOp(u32 code);
u32 GrMatFileStageFlagsToStageFlags(u32 fileFlags);
u32 GrMatFileSortOrder(u32 code);
u32 GrMatGrmtFlagsToProgramFlags(u32 grmtFlags);
u32 GrMatFlagsToProgramFlags(u32 materialFlags);
// Material flags of a file material; 0x718418 are not allowed here.
u32 GrMatFileFlagsToProgramFlags(u32 materialFlags);

// ---------------------------------------------------------------------------
// Material data: one per file name (filled by the file's read) or per
// distinct embedded image (shared by content).
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Handle.h"

struct GrMatFileRec;

class GrMatData : public RefObject {
public:
    ~GrMatData() override;
    u32 Size() const { return m_image.Count(); }
    const u8* Bytes() const { return m_image.Ptr(); }
    GrMatFileRec* File() const { return m_file; }
    // The file name for messages; null for embedded data.
    const char16_t* Name() const;
    // Completes a pending read (waiting for the content) before returning.
    void ForceLoad();

private:
    friend struct GrMatDataAccess;
    TArray<u8> m_image;
    GrMatFileRec* m_file = nullptr;
    HashNode m_node{};
    u32 m_hash = 0;
    bool m_shared = false;
};

// Finds or creates the record of the name; a new record runs one load step
// at once, and when that finds a plain path missing the record is dropped
// and the data stays empty. One reference for the caller.
GrMatData* GrMatDataFromFile(const char16_t* name);
// A copy of the image, shared by content. One reference for the caller.
GrMatData* GrMatDataFromImage(u32 size, const void* bytes);

// One load step of a record; 0 only when a plain path does not exist.
u32 GrMaterialLoad(GrMatFileRec* file, bool force);
// Once per frame: a load step without force for every pending record.
void GrMaterialLoadPending();
// Forces the data's read first; the chunk header or null.
const GrMatChunkHeader* GrMatDataChunkFind(GrMatData* data, u32 id);

// Installs the end-of-frame pass of pending reads (start-up).
void GrMaterialInit();

// For tests.
u32 GrMatFileRecordCount();
u32 GrMatFilePendingCount();
u32 GrMatDataLiveCount();
