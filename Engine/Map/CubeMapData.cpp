// The CubeMap component's data: a header, the samples in packed chunk
// framing, each with a DDS cube texture.
#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MsChunk.h"

namespace {

constexpr u32 kPacked = 1;
constexpr u32 kWhite = 0xFFFFFFFF;

// Works on a copy of the read position, so a missing tag leaves the cursor where it was. On
// success the cursor skips exactly what MsChunkRead consumed.
bool ReadTag(BufCursor* in, u32 tag) {
    const u8* cursor = in->Current();
    if (!MsChunkRead(kPacked, &cursor, cursor + in->Left(), tag, nullptr))
        return false;
    return in->Skip(u64(cursor - in->Current()));
}

// Both sides must be powers of two of at least 4: 8 & 7 is 0 and passes, 12 & 11 is 8 and fails.
bool Usable(const ImgSize& s) {
    return s.width >= 4 && s.height >= 4 && !(s.width & (s.width - 1)) && !(s.height & (s.height - 1));
}

// The sample's cube texture, or opaque white when the data is no usable cube.
HGrTextureCube CubeTexture(u32 size, const u8* data) {
    ImgLevelTable** faces = nullptr;
    ImgPixelFormat format{};
    ImgSize dims{};
    u32 levels = 0;
    if (size && GrImageLoadCube(size, data, &faces, &format, &dims, &levels)) {
        if (Usable(dims))
            return GrTextureCubeCreate(faces, format, dims, levels, GR_TEX_OWN | GR_TEX_LEVELS);
        // A cube that loaded but has unusable dimensions is not handed to a texture, so its faces
        // are freed here.
        MemFree(faces);
    }
    MapLogPrintf(2, u"Failed to load cubeMap sample cube texture data.");
    // A bad texture does not fail the import; the sample keeps its place and flags with a white
    // cube.
    return GrBuildColorCubeTexture(kWhite, 0);
}

bool ReadSamples(BufCursor* in, CubeMapSet* set) {
    u16 count = 0;
    if (!ReadTag(in, CUBEMAP_TAG_SAMPLES) || !in->Read(&count))
        return false;
    set->samples.Reserve(count);
    for (u32 i = 0; i < count; ++i) {
        CubeMapSampleRecord r;
        // Samples pushed before a failure stay in the set, and CubeMapImport destroys it together
        // with their textures.
        if (!in->Read(&r))
            return false;
        const u8* texture = in->Take(r.size);
        if (!texture)
            return false;
        set->samples.Push({r.x, r.y, r.z, CubeTexture(r.size, texture), r.flags});
    }
    return true;
}

}  // namespace

CubeMapSet* CubeMapImport(u32 size, const u8* data, const char16_t*) {
    // Null data becomes an empty buffer whatever the size says, so the header read fails and the
    // result is null.
    BufCursor in(data, data ? size : 0);
    CubeMapHeader h;
    if (!in.Read(&h) || h.magic != CUBEMAP_MAGIC || h.version != CUBEMAP_VERSION)
        return nullptr;
    CubeMapSet* set = CubeMapCreate();
    // The end tag must follow the last sample directly, otherwise the whole set is dropped.
    if (!ReadSamples(&in, set) || !ReadTag(&in, CUBEMAP_TAG_END)) {
        CubeMapDestroy(set);
        return nullptr;
    }
    return set;
}
