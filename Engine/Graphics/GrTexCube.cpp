// Cube textures: six faces with mip levels, from pixels or DDS cube files;
// they share the refs, ids and callbacks of 2D textures but are never edited.
#include <algorithm>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgDds.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Image/ImgMip.h"

namespace {

// Holds the pixels of cube textures and serves them to the back ends one face and level at a time.
// Creation and file loading both end in SetData, which adopts or copies the six faces, sets ready
// and releases the id through MarkChanged. The back end then asks GetInfo and GetFormat and pulls
// each level through DdiTextureCubeBlt, with the placeholder standing in for missing pixels. There
// is no operation queue here, so ready alone tells whether the data can be read.
u32 s_liveCube;

CIGrTextureCubeData* AsCube(CIGrTextureData* d) {
    ASSERT(d->GetKind() == GR_TEX_KIND_CUBE);
    return static_cast<CIGrTextureCubeData*>(d);
}

}  // namespace

CIGrTextureCubeData::CIGrTextureCubeData(u32 f) : CIGrTextureData(f) {
    ++s_liveCube;
}

// The faces and their levels are released with one MemFree, so a block adopted by SetData must be
// a single allocation too.
CIGrTextureCubeData::~CIGrTextureCubeData() {
    if (cube)
        MemFree(cube);
    ASSERT(s_liveCube != 0);
    --s_liveCube;
}

CIGrTextureData* CIGrTextureCubeData::Clone(u32) {
    AssertFatal("cube texture data are never copied", TL_FILE, __LINE__);
    return nullptr;
}

// Follows the contract of the 2D version: given counts the levels in each face, count those asked
// for, and with own the block is adopted or freed here. A block that fails the cube check is
// copied and reported through refused.
void CIGrTextureCubeData::SetData(ImgLevelTable** px, ImgPixelFormat fmt, const ImgSize& sz,
                                  u32 given, u32 count, bool own, u32* refused) {
    ASSERT(cube == nullptr);
    if (refused)
        *refused = 0;
    bool adopt = false;
    if (px && own) {
        adopt = ImgMemIsValidCube(px, fmt, sz, 0) != 0;
        if (!adopt && refused)
            *refused = 1;
    }
    const u32 n = GrTexLevelsKept(count, given, flags, sz, fmt, px != nullptr);
    format = fmt;
    size = sz;
    levelCount = n;
    // A target keeps no pixels in memory, only its size, format and level count.
    if (px && (flags & GR_TEX_TARGET)) {
        if (own)
            MemFree(px);
        px = nullptr;
    } else if (adopt) {
        cube = px;
    } else if (px) {
        cube = ImgMemCreateCube(fmt, sz, n);
        // Each face has its own level table, so the copy, and the mip generation below, run once
        // per face.
        for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f)
            ImgBltLevels(cube[f], nullptr, fmt, nullptr, px[f], nullptr, fmt, nullptr, sz,
                         std::min(n, given), 0, nullptr);
        if (own)
            MemFree(px);
    }
    if (cube && given < n) {
        for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f)
            ImgMipGenerate(cube[f], fmt, sz, nullptr, given, n);
    }
    ready = 1;
    MarkChanged();
}

// The six faces point at the same shared levels through an array on the stack, so own must be
// false: SetData copies them and frees nothing.
void CIGrTextureCubeData::SetPlaceholder() {
    ImgLevelTable* faces[IMG_MEM_CUBE_FACES];
    for (auto& f : faces)
        f = GrTexPlaceholderLevels();
    u32 refused = 0;
    SetData(faces, IMG_FMT_DXT1, {4, 4}, 1, 1, false, &refused);
    ASSERT(!refused);
}

// Content that cannot be used ends in the placeholder, so the data becomes ready whether the file
// was good or not.
void CIGrTextureCubeData::LoadContent(CIGrTextureFile* entry, u32 bytes, const void* content) {
    ImgLevelTable** px = nullptr;
    ImgPixelFormat fmt = IMG_FMT_COUNT;
    ImgSize sz{0, 0};
    u32 levels = 0;
    u32 ok = bytes ? GrImageLoadCube(bytes, content, &px, &fmt, &sz, &levels) : 0;
    ASSERT((ok != 0) == (px != nullptr));
    u32 kind = 0;
    // A DDS file that is not a cube counts as unrecognised, so it is reported as a wrong format
    // and not by its dimensions.
    const bool recognised = px || (bytes &&
                                   ImgDdsRecognise(static_cast<const u8*>(content), bytes, &fmt, &sz,
                                                   &levels, &kind) &&
                                   kind == IMG_DDS_CUBE);
    if (const char16_t* fault = GrTexContentFault(px != nullptr, recognised, sz)) {
        if (px)
            MemFree(px);
        RefuseContent(entry, fault);
        return;
    }
    SetData(px, fmt, sz, levels, levels, true, nullptr);
}

void CIGrTextureCubeData::GetInfo(ImgSize* outSize, u32* outLevels, u32* outFlags) {
    // Forces the load before resend is cleared, because the load's MarkChanged sets it.
    if (!ready)
        GrTexFileForceLoad(this);
    resend = 0;
    if (!cube && !(flags & GR_TEX_TARGET)) {
        *outSize = {4, 4};
        *outLevels = 1;
    } else {
        *outSize = size;
        *outLevels = levelCount;
    }
    *outFlags = flags;
}

ImgPixelFormat CIGrTextureCubeData::GetFormat() {
    return (cube || (flags & GR_TEX_TARGET)) ? format : IMG_FMT_DXT1;
}

// Null asks the caller to draw the placeholder, with the size it has at that level. Otherwise the
// result points into the face's table, so the wanted level reads as level 0.
ImgLevelTable* CIGrTextureCubeData::Level(u32 face, u32 level, ImgPixelFormat* fmt,
                                          ImgSize* levelSize) {
    ASSERT(!(flags & GR_TEX_TARGET));
    ASSERT(face < IMG_MEM_CUBE_FACES);
    if (!cube) {
        *fmt = IMG_FMT_COUNT;
        *levelSize = {std::max(1u, 4u >> level), std::max(1u, 4u >> level)};
        return nullptr;
    }
    ASSERT(level < levelCount);
    *fmt = format;
    *levelSize = {std::max(1u, size.width >> level), std::max(1u, size.height >> level)};
    return cube[face] + level;
}

HGrTextureCube GrTextureCubeCreate(ImgLevelTable** px, ImgPixelFormat format, const ImgSize& size,
                                   u32 levels, u32 flags) {
    ASSERT(px != nullptr);
    ASSERT(format < IMG_FMT_COUNT);
    ASSERT(!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE));
    ASSERT(GrTexGoodSize(size));
    ASSERT(levels != 0 && levels <= ImgCalcLevelCount(size));
    ASSERT(!(flags & GR_TEX_EDITABLE));
    auto* d = new CIGrTextureCubeData(flags);
    u32 refused = 0;
    d->SetData(px, format, size, levels, levels, (flags & GR_TEX_OWN) != 0, &refused);
    // The ref is exclusive, as cubes cannot be editable; the owner it records is what a later open
    // of a file-backed cube reuses.
    return GrTextureHandleCreate(new CIGrTextureRef(d, true), true);
}

HGrTextureCube GrTextureCubeOpenFile(const char16_t* name, u32 flags) {
    ASSERT(name != nullptr && name[0] != 0);
    ASSERT(!(flags & (GR_TEX_CURSOR | GR_TEX_OWN | GR_TEX_EDITABLE)));
    GrTexFileCache& cache = GrTexCacheCube();
    // One-level opens have their own entries, as their data keeps fewer levels of the same file.
    u32 ns = (flags & GR_TEX_ONE_LEVEL) ? 0 : 1;
    CIGrTextureFile* entry = GrTexFileFind(cache, name, ns);
    CIGrTextureCubeData* d;
    bool fresh = entry == nullptr;
    if (entry) {
        d = AsCube(entry->data);
        d->flags |= flags;
        // Flags added to existing data bypass the constructor, so the implication of
        // GR_TEX_ONE_LEVEL is applied by hand.
        if (d->flags & GR_TEX_ONE_LEVEL)
            d->flags |= GR_TEX_BACKEND;
    } else {
        d = new CIGrTextureCubeData(flags);
        entry = GrTexFileCreate(cache, name, ns, d);
    }
    // AddUser allows one ref on data that is not editable, so an existing owner must be reused.
    CIGrTextureRef* ref = d->owner ? d->owner : new CIGrTextureRef(d, true);
    HGrTextureCube h = GrTextureHandleCreate(ref, true);
    // The load starts only for a new entry, after its data has a ref and a handle.
    if (fresh)
        GrTexFileStart(entry);
    return h;
}

// A null level from Level turns into the placeholder in the shared blit, so the back end gets
// pixels even if the cube has none.
void DdiTextureCubeBlt(u32 id, u32 face, void* dst, u32 dstFormat, u32 dstPitch, u32 level) {
    CIGrTextureCubeData* d = AsCube(GrTexFromId(id));
    ImgPixelFormat fmt;
    ImgSize size;
    ImgLevelTable* src = d->Level(face, level, &fmt, &size);
    GrTexBltLevelOrPlaceholder(dst, dstFormat, dstPitch, src, fmt, size, u"DdiTextureCubeBlt()");
}

u32 GrTextureCubeLiveCount() {
    return s_liveCube;
}
