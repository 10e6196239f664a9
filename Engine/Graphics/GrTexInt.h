#pragma once
// Texture internals shared by the 2D, cube, edit and sheet code.
#include "Base/os/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/Graphics/GrId.h"
#include "Engine/Graphics/GrTex.h"

class CIGrTextureData;
struct CIGrTextureFile;
struct CIGrTextureOp;

constexpr u32 GR_TEX_KEY = HandleKey("grtx");

// The object behind a texture handle; several handles may share one.
class CIGrTextureRef : public RefObject {
public:
    using ReleaseFn = void (*)(CIGrTextureRef* ref, void* arg);
    CIGrTextureRef(CIGrTextureData* data, bool exclusive);
    ~CIGrTextureRef() override;
    CIGrTextureData* data;
    ReleaseFn onRelease = nullptr;
    void* releaseArg = nullptr;
};

u32 GrTextureRefGetId(const CIGrTextureRef* ref);
CIGrTextureRef* GrTextureRefFromHandle(HandleRecord* handle);
HandleRecord* GrTextureHandleCreate(CIGrTextureRef* ref, bool cube);

// A file being loaded for a texture, in its cache's hash while the name may
// be found again and in the pending list while a load is outstanding.
struct CIGrTextureFile {
    char16_t* name;
    u32 ns;  // 1 without GR_TEX_ONE_LEVEL
    u32 stamp;
    CIGrTextureData* data;
    HFile file;
    struct GrTexFileCache* cache;
    bool inHash;
    HashNode hashNode;
    ListLink pendingLink;
};

struct GrTexFileCache {
    GrTexFileCache();
    THash<CIGrTextureFile> hash;
    TListDecl<CIGrTextureFile, offsetof(CIGrTextureFile, pendingLink)> pending;
    u32 pass = 0;
    const char16_t* noun;  // u"Texture" or u"Cube texture"
};

GrTexFileCache& GrTexCache2d();
GrTexFileCache& GrTexCacheCube();
CIGrTextureFile* GrTexFileFind(GrTexFileCache& cache, const char16_t* name, u32 ns);
CIGrTextureFile* GrTexFileCreate(GrTexFileCache& cache, const char16_t* name, u32 ns,
                                 CIGrTextureData* data);
void GrTexFileDestroy(CIGrTextureFile* entry);
void GrTexFileAppendPending(CIGrTextureFile* entry);
// 0 only for "file not found"; bytes decoded are added to *counter.
u32 GrTexFileLoadStep(CIGrTextureFile* entry, bool forced, u64* counter);
// A new entry's first step; an entry whose file is not found goes, its
// texture keeping the placeholder.
void GrTexFileStart(CIGrTextureFile* entry);
void GrTexFilePass(GrTexFileCache& cache);
// Logs "<noun> '<name>' <what>" at level 2, archive names by their id.
void GrTexFileReport(const CIGrTextureFile* entry, const char16_t* what);
// When the texture has an open file and is not ready: the forced step.
u32 GrTexFileForceLoad(CIGrTextureData* data);

// The 4x4 DXT1 block of eight 0xFF bytes.
ImgLevelTable* GrTexPlaceholderLevels();
// Levels for a creation: `count` under GR_TEX_LEVELS, one, or the whole chain.
u32 GrTexLevelsWanted(u32 count, u32 flags, ImgSize size);
// Levels kept of `given` ones when `count` are asked: missing levels of a
// format without a mip filter cannot be made.
u32 GrTexLevelsKept(u32 count, u32 given, u32 flags, ImgSize size, ImgPixelFormat format,
                    bool hasPixels);
// Sides that are powers of two of at least 4: what every kind holds.
bool GrTexGoodSize(const ImgSize& size);
// Why a file's content cannot be used, or null: no image of the kind, or a
// size the kind cannot hold (the loader refuses those too, hence `decoded`
// and `recognised` apart).
const char16_t* GrTexContentFault(bool decoded, bool recognised, const ImgSize& size);

// Texture data: the id object the back ends know. Both kinds share the
// fields and operations; the cube kind never edits, clones or discards.
class CIGrTextureData : public GrIdObject {
public:
    explicit CIGrTextureData(u32 flags);
    ~CIGrTextureData() override;

    virtual void AddUser(CIGrTextureRef* ref, bool exclusive);
    virtual void ReleaseUser(CIGrTextureRef* ref);
    virtual void Discard() = 0;
    virtual CIGrTextureData* Clone(u32 flags) = 0;
    virtual void Finish() = 0;
    virtual void GetInfo(ImgSize* size, u32* levels, u32* flags) = 0;
    u32 GetFlags() const { return flags; }
    virtual ImgPixelFormat GetFormat() = 0;
    virtual u32 GetKind() const = 0;
    virtual u32 IsCurrent() const;
    virtual u32 PrepareExclusive() = 0;
    virtual u32 SaveToFile(const char16_t* path) = 0;

    // Decodes a loaded file: pixels, or the placeholder with a message.
    virtual void LoadContent(CIGrTextureFile* entry, u32 bytes, const void* content) = 0;
    virtual void SetPlaceholder() = 0;
    virtual bool HasPixels() const = 0;
    // The file's content is not used: its record says why and the
    // placeholder stands in.
    void RefuseContent(const CIGrTextureFile* entry, const char16_t* why);

    // Whole-texture change: the devices drop their copy and ask again.
    void MarkChanged();

    ImgSize size{0, 0};
    CIGrTextureFile* file = nullptr;
    u32 flags;
    ImgPixelFormat format = IMG_FMT_COUNT;
    u32 levelCount = 0;
    u32 users = 0;
    CIGrTextureRef* owner = nullptr;
    u32 ready = 0;
    u32 resend = 0;
    u32 hasContent = 1;
    ImgRect region{0, 0, 0, 0};  // while in the changed-region list
    CIGrTextureOp* opHead = nullptr;
    CIGrTextureOp* opTail = nullptr;
    CIGrTextureData* opsPrev = nullptr;  // list of textures with operations
    CIGrTextureData* opsNext = nullptr;
    CIGrTextureData* regionPrev = nullptr;  // list of textures with a region
    CIGrTextureData* regionNext = nullptr;
};

class CIGrTexture2dData : public CIGrTextureData {
public:
    explicit CIGrTexture2dData(u32 flags);
    ~CIGrTexture2dData() override;

    void ReleaseUser(CIGrTextureRef* ref) override;
    void Discard() override;
    CIGrTextureData* Clone(u32 flags) override;
    void Finish() override;
    void GetInfo(ImgSize* size, u32* levels, u32* flags) override;
    ImgPixelFormat GetFormat() override;
    u32 GetKind() const override { return GR_TEX_KIND_2D; }
    u32 PrepareExclusive() override;
    u32 SaveToFile(const char16_t* path) override;
    void LoadContent(CIGrTextureFile* entry, u32 bytes, const void* content) override;
    void SetPlaceholder() override;
    bool HasPixels() const override { return pixels != nullptr; }

    // Takes the pixels (or none); *refused when ownership was asked and the
    // block could not be adopted (it is then freed here).
    void SetData(ImgLevelTable* pixels, ImgPixelFormat format, const ImgSize& size,
                 u32 levelsGiven, u32 levelCount, bool own, u32* refused);
    // Readers first bring back data a back end discarded.
    void ReloadIfDiscarded();
    void Reload(bool now);
    void CopyFrom(CIGrTexture2dData* source);
    void AddFlags(u32 more);
    // Level pointer, format and size of a level; no data gives null.
    ImgLevelTable* Level(u32 level, ImgPixelFormat* format, ImgSize* levelSize);

    ImgLevelTable* pixels = nullptr;
};

class CIGrTextureCubeData : public CIGrTextureData {
public:
    explicit CIGrTextureCubeData(u32 flags);
    ~CIGrTextureCubeData() override;

    void Discard() override {}
    CIGrTextureData* Clone(u32 flags) override;
    void Finish() override {}
    void GetInfo(ImgSize* size, u32* levels, u32* flags) override;
    ImgPixelFormat GetFormat() override;
    u32 GetKind() const override { return GR_TEX_KIND_CUBE; }
    u32 IsCurrent() const override { return ready; }
    u32 PrepareExclusive() override { return 0; }
    u32 SaveToFile(const char16_t*) override { return 0; }
    void LoadContent(CIGrTextureFile* entry, u32 bytes, const void* content) override;
    void SetPlaceholder() override;
    bool HasPixels() const override { return cube != nullptr; }

    void SetData(ImgLevelTable** pixels, ImgPixelFormat format, const ImgSize& size,
                 u32 levelsGiven, u32 levelCount, bool own, u32* refused);
    ImgLevelTable* Level(u32 face, u32 level, ImgPixelFormat* format, ImgSize* levelSize);

    ImgLevelTable** cube = nullptr;
};

// Looks a back end's texture id up; a missing or foreign object is fatal.
CIGrTextureData* GrTexFromId(u32 id);

// Seams of the deferred edits: whether operations wait on the texture, and
// running them (within the budget unless forced).
bool GrTexHasOps(const CIGrTextureData* data);
void GrTexRunQueue(CIGrTextureData* data, bool forced);
void GrTexCancelTrailing(CIGrTextureData* data);
void GrTexDiscardOps(CIGrTextureData* data);
void GrTexLeaveRegionList(CIGrTextureData* data);
// The clone's content comes from the source once the source is current.
void GrTexQueueCopy(CIGrTexture2dData* dst, CIGrTexture2dData* src);
void GrTexRegionChanged(CIGrTextureData* data, const ImgRect& region);
void GrTexProcessBlt(CIGrTexture2dData* dst, CIGrTexture2dData* src, u32 x, u32 y, ImgRect rect,
                     u32 levelOffset, u32 flags);
// Blits raw levels into (x, y); a texture without pixels gets a block first.
void GrTexProcessBltApply(CIGrTexture2dData* dst, ImgLevelTable* srcLevels,
                          ImgPixelFormat srcFormat, const ImgSize& srcSize, u32 srcLevelCount,
                          u32 x, u32 y, u32 w, u32 h);
struct GrDeviceHooks;
void GrTexInitEdits(GrDeviceHooks* hooks);

// Converts one level into a back end's memory; no level sends the
// placeholder block at the level's size, at most 4x4.
void GrTexBltLevelOrPlaceholder(void* dst, u32 dstFormat, u32 dstPitch, ImgLevelTable* src,
                                ImgPixelFormat srcFormat, ImgSize size, const char16_t* name);

extern u32 g_grTexCopyCount;
