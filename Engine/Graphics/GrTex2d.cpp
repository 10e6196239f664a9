// 2D textures: handles, refs and data, the creation routes, and the texture
// callbacks the back ends pull pixels through.
#include <algorithm>
#include <bit>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrPerf.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Image/ImgMip.h"
#include "Engine/Image/ImgSample.h"

// Creates, loads, copies and discards the pixels of 2D textures and serves them to the back ends
// by id. A handle holds a ref, and a ref counts as a user of one data object. Created and loaded
// pixels enter through SetData and cloned ones through CopyFrom; both set ready and end in
// MarkChanged, which releases the id. A back end then asks for size and format and pulls levels
// through the Ddi functions. GetInfo must run for the next change to release the id again, because
// it clears the resend mark.
u32 g_grTexCopyCount;

namespace {

u32 s_live2d;

// Debug traces go nowhere in this build.
void Trace(const char16_t*) {}

// Closes the flags under their implications. The order matters, as a later test reads what an
// earlier one set: a cursor, 0x4, gains 0x20 and through it 0x10, giving 0x34. An editable
// texture, 0x40, becomes 0x42. GR_TEX_OWN speaks of the creating call only and is not stored.
u32 ImpliedFlags(u32 flags) {
    flags &= ~GR_TEX_OWN;
    if (flags & (GR_TEX_CURSOR | GR_TEX_TARGET))
        flags |= GR_TEX_ONE_LEVEL;
    if (flags & GR_TEX_ONE_LEVEL)
        flags |= GR_TEX_BACKEND;
    if (flags & GR_TEX_EDITABLE)
        flags |= GR_TEX_KEEP;
    return flags;
}

// Each side stops at 1, so a 16x4 image at level 3 is 2x1.
ImgSize Shifted(const ImgSize& s, u32 level) {
    return {std::max(1u, s.width >> level), std::max(1u, s.height >> level)};
}

CIGrTexture2dData* As2d(CIGrTextureData* d) {
    ASSERT(d->GetKind() == GR_TEX_KIND_2D);
    return static_cast<CIGrTexture2dData*>(d);
}

// A handle may hold a ref or an id object directly. The ref is tried first and stands for its
// data; an object that is neither gives null.
GrIdObject* ResolveHandle(RefObject* object) {
    if (auto* ref = dynamic_cast<CIGrTextureRef*>(object))
        return ref->data;
    return dynamic_cast<GrIdObject*>(object);
}

// The hook is handed id objects of whatever type, so one that is not texture data is passed over.
void FinishHook(GrIdObject* texture) {
    auto* d = dynamic_cast<CIGrTextureData*>(texture);
    if (d)
        d->Finish();
}

}  // namespace

// ---- refs and handles

CIGrTextureRef::CIGrTextureRef(CIGrTextureData* d, bool exclusive) : data(d) {
    d->AddUser(this, exclusive);
}

// onRelease runs while the ref still counts as a user, so the callback can still reach the data.
// ReleaseUser comes last because it may delete the data.
CIGrTextureRef::~CIGrTextureRef() {
    if (onRelease)
        onRelease(this, releaseArg);
    data->ReleaseUser(this);
}

u32 GrTextureRefGetId(const CIGrTextureRef* ref) {
    return ref->data->IdNumber();
}

CIGrTextureRef* GrTextureRefFromHandle(HandleRecord* handle) {
    auto* ref = dynamic_cast<CIGrTextureRef*>(HandleLookup(handle, GR_TEX_KEY));
    ASSERT(ref != nullptr);
    return ref;
}

HandleRecord* GrTextureHandleCreate(CIGrTextureRef* ref, bool cube) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(ref, cube ? "HGrTextureCube" : "HGrTexture", GR_TEX_KEY, nullptr, nullptr);
}

// For ids that must be live texture data: a wrong or dead id asserts here. DdiTextureBltRect and
// DdiTextureExists test the id themselves first.
CIGrTextureData* GrTexFromId(u32 id) {
    auto* d = dynamic_cast<CIGrTextureData*>(GrIdLookupLive(GR_ID_TEXTURE, id));
    ASSERT(d != nullptr);
    return d;
}

// ---- data shared by both kinds

CIGrTextureData::CIGrTextureData(u32 f) : flags(ImpliedFlags(f)) {
    GrIdRegister(GR_ID_TEXTURE, this);
}

// The file entry points back at this object through its data member, so it cannot outlive it.
CIGrTextureData::~CIGrTextureData() {
    if (file)
        GrTexFileDestroy(file);
}

// Data that is not editable has one ref at a time, shared by its handles and recorded as owner.
// Editable data may have several refs, and PrepareExclusive reads users to tell whether an edit
// would show through another one.
void CIGrTextureData::AddUser(CIGrTextureRef* ref, bool exclusive) {
    if (!(flags & GR_TEX_EDITABLE))
        ASSERT(users == 0);
    AddRef();
    ++users;
    if (exclusive) {
        ASSERT(owner == nullptr);
        owner = ref;
    }
}

// owner is cleared before the count drops, or a later open of the same file could pick up a dead
// ref. Release may delete this object, so nothing may follow it.
void CIGrTextureData::ReleaseUser(CIGrTextureRef* ref) {
    if (owner == ref)
        owner = nullptr;
    ASSERT(users != 0);
    --users;
    Release();
}

// Pixels alone are not enough: operations still queued would change them, so readers must wait for
// both.
u32 CIGrTextureData::IsCurrent() const {
    return ready && !GrTexHasOps(this);
}

// With hasContent cleared, Discard keeps the placeholder pixels and ReloadIfDiscarded does not go
// back to the refused file.
void CIGrTextureData::RefuseContent(const CIGrTextureFile* entry, const char16_t* why) {
    GrTexFileReport(entry, why);
    hasContent = 0;
    SetPlaceholder();
}

// Several changes between two GetInfo calls release the id once, since resend stays set until the
// back end asks again. The region list is left because the whole texture is due to be sent, not
// parts of it.
void CIGrTextureData::MarkChanged() {
    if (resend)
        return;
    GrTexLeaveRegionList(this);
    resend = 1;
    GrIdRelease(GR_ID_TEXTURE, IdNumber());
}

// ---- 2D data

CIGrTexture2dData::CIGrTexture2dData(u32 f) : CIGrTextureData(f) {
    ++s_live2d;
}

// The queued operations and the region list refer to this object, so both are left before the
// pixels go. The base destructor then removes the file entry.
CIGrTexture2dData::~CIGrTexture2dData() {
    GrTexDiscardOps(this);
    GrTexLeaveRegionList(this);
    if (pixels)
        GrImageFree(pixels);
    ASSERT(s_live2d != 0);
    --s_live2d;
}

// Repeats the base version with one more step: as the last user leaves, trailing operations are
// cancelled while the data still exists. After Release that would be too late.
void CIGrTexture2dData::ReleaseUser(CIGrTextureRef* ref) {
    if (owner == ref)
        owner = nullptr;
    ASSERT(users != 0);
    if (users == 1)
        GrTexCancelTrailing(this);
    --users;
    Release();
}

// given is the number of levels in px, and count the number asked for, which GrTexLevelsKept
// weighs against the flags. With own the block belongs to this call, which adopts or frees it.
// refused tells the caller that the block could not be adopted and was copied instead. The old
// pixels must be gone before the call.
void CIGrTexture2dData::SetData(ImgLevelTable* px, ImgPixelFormat fmt, const ImgSize& sz,
                                u32 given, u32 count, bool own, u32* refused) {
    ASSERT(pixels == nullptr);
    if (refused)
        *refused = 0;
    if ((flags & GR_TEX_CURSOR) && (sz.width != 32 || sz.height != 32)) {
        LogPrintfW(2, u"Cursor dimensions must be %ux%u", 32u, 32u);
        if (px && own)
            GrImageFree(px);
        return;
    }
    bool adopt = false;
    if (px && own) {
        // An adopted block is later freed with GrImageFree and read by format and size, so it is
        // taken only if the memory layer accepts it for both.
        adopt = ImgMemIsValid(px, fmt, sz, 0, 0) != 0;
        if (!adopt && refused)
            *refused = 1;
    }
    const u32 n = GrTexLevelsKept(count, given, flags, sz, fmt, px != nullptr);
    format = fmt;
    size = sz;
    levelCount = n;
    // A target keeps size, format and level count but no pixels in memory, so a block handed over
    // with it is freed here.
    if (px && (flags & GR_TEX_TARGET)) {
        if (own)
            GrImageFree(px);
        px = nullptr;
    } else if (adopt) {
        pixels = px;
    } else if (px) {
        pixels = ImgMemCreate(fmt, sz, n, nullptr);
        // Only levels present on both sides are copied and the rest are generated below. For a
        // 16x16 image with one level given and five kept, level 0 is copied and levels 1 to 4 are
        // made from it.
        ImgBltLevels(pixels, nullptr, fmt, nullptr, px, nullptr, fmt, nullptr, sz,
                     std::min(n, given), 0, nullptr);
        if (own)
            GrImageFree(px);
    }
    if (pixels && given < n)
        ImgMipGenerate(pixels, fmt, sz, nullptr, given, n);
    // ready is set before the queue runs, because the queued operations were waiting for these
    // pixels.
    ready = 1;
    MarkChanged();
    if (GrTexHasOps(this))
        GrTexRunQueue(this, false);
}

// The placeholder levels are shared, so own is false and SetData copies them. Refusal concerns
// owned blocks only and cannot occur here.
void CIGrTexture2dData::SetPlaceholder() {
    u32 refused = 0;
    SetData(GrTexPlaceholderLevels(), IMG_FMT_DXT1, {4, 4}, 1, 1, false, &refused);
    ASSERT(!refused);
}

// Decodes the whole file content; zero bytes count as undecodable. When decoding fails, the format
// is detected separately to obtain a size, so that the report can name bad dimensions rather than
// an unknown format. Each fault ends in the placeholder, so the data becomes ready either way.
void CIGrTexture2dData::LoadContent(CIGrTextureFile* entry, u32 bytes, const void* content) {
    ImgLevelTable* px = nullptr;
    ImgPixelFormat fmt = IMG_FMT_COUNT;
    ImgSize sz{0, 0};
    u32 levels = 0;
    u32 ok = bytes ? GrImageLoad(bytes, content, &px, nullptr, &fmt, &sz, &levels) : 0;
    ASSERT((ok != 0) == (px != nullptr));
    const bool recognised =
        px || (bytes && ImageFormatDetect(static_cast<const u8*>(content), bytes, &fmt, &sz, &levels));
    if (const char16_t* fault = GrTexContentFault(px != nullptr, recognised, sz)) {
        if (px)
            GrImageFree(px);
        RefuseContent(entry, fault);
        return;
    }
    SetData(px, fmt, sz, levels, levels, true, nullptr);
}

// Clearing ready makes IsCurrent false until SetData or the placeholder sets it again. Without
// now, the load waits for the file passes; with it, a load step is forced at once.
void CIGrTexture2dData::Reload(bool now) {
    ASSERT(file != nullptr);
    ready = 0;
    GrTexFileAppendPending(file);
    if (now) {
        Trace(u"CIGrTexture2dData::Reload() Forcing reload of texture data from file");
        // The file was closed after the last decode: open it here, or the
        // reader would get the placeholder until a pass comes round.
        if (!GrTexFileLoadStep(file, true, nullptr))
            GrTexFileDestroy(file);
    }
}

// Missing pixels alone do not mean discarded: targets and empty textures have none either. Only
// discardable data with real content and a file entry can be read back.
void CIGrTexture2dData::ReloadIfDiscarded() {
    if (!pixels && hasContent && (flags & GR_TEX_DISCARDABLE) && file)
        Reload(true);
}

// Used when a file already open is opened again with other flags. Data that must now be kept or
// edited needs its pixels in memory, so discarded ones are loaded again. The test of ready avoids
// queueing a load that is already under way.
void CIGrTexture2dData::AddFlags(u32 more) {
    if ((flags & GR_TEX_DISCARDABLE) && (more & (GR_TEX_KEEP | GR_TEX_EDITABLE))) {
        if (!pixels && hasContent && file && ready)
            Reload(false);
        flags &= ~GR_TEX_DISCARDABLE;
    }
    flags |= ImpliedFlags(more);
}

// Frees pixels that can be read back from the file. Size, format, level count and ready stay as
// they were, and the next reader restores the pixels through ReloadIfDiscarded.
void CIGrTexture2dData::Discard() {
    ASSERT(!GrTexHasOps(this));
    ASSERT(flags & GR_TEX_DISCARDABLE);
    ASSERT(!(flags & (GR_TEX_KEEP | GR_TEX_EDITABLE)));
    // A placeholder for a missing file has no file to come back from.
    if (!file || !hasContent)
        return;
    if (pixels)
        GrImageFree(pixels);
    pixels = nullptr;
}

// The copy is made at once only if the source is current. Otherwise it is queued, so that it sees
// the source after its load and earlier operations. f must make the clone editable and not a
// target, as CopyFrom asserts.
CIGrTextureData* CIGrTexture2dData::Clone(u32 f) {
    auto* c = new CIGrTexture2dData(f);
    c->hasContent = hasContent;
    if (IsCurrent())
        c->CopyFrom(this);
    else
        GrTexQueueCopy(c, this);
    return c;
}

// The clone's own flags decide its level count, so it may differ from the source: a one-level
// 16x16 source cloned with the full chain has level 0 copied and four generated. hasContent is
// taken again because a queued copy may run after the source's file was refused.
void CIGrTexture2dData::CopyFrom(CIGrTexture2dData* src) {
    ASSERT(flags & GR_TEX_EDITABLE);
    ASSERT(!(flags & GR_TEX_TARGET));
    if (pixels)
        GrImageFree(pixels);
    pixels = nullptr;
    size = src->size;
    format = src->format;
    levelCount = GrTexLevelsKept(0, src->levelCount, flags, size, format, src->pixels != nullptr);
    hasContent = src->hasContent;
    if (src->pixels) {
        pixels = ImgMemCreate(format, size, levelCount, nullptr);
        u32 n = std::min(levelCount, src->levelCount);
        ImgBltLevels(pixels, nullptr, format, nullptr, src->pixels, nullptr, format, nullptr, size,
                     n, 0, nullptr);
        if (n < levelCount)
            ImgMipGenerate(pixels, format, size, nullptr, n, levelCount);
    }
    ready = 1;
    MarkChanged();
}

// The load comes first, since the queued operations work on its pixels.
void CIGrTexture2dData::Finish() {
    GrTexFileForceLoad(this);
    GrTexRunQueue(this, true);
}

void CIGrTexture2dData::GetInfo(ImgSize* outSize, u32* outLevels, u32* outFlags) {
    if (!IsCurrent()) {
        GrTexFileForceLoad(this);
        GrTexRunQueue(this, true);
    }
    // Cleared after the forced load and the queue, whose MarkChanged calls would set it again.
    // From here on the next change releases the id.
    resend = 0;
    ReloadIfDiscarded();
    // These values must agree with GetFormat and GrTexBltLevelOrPlaceholder: without pixels the
    // back end is told 4x4, one level, DXT1. A target has no pixels either but reports its real
    // size.
    if (!pixels && !(flags & GR_TEX_TARGET)) {
        *outSize = {4, 4};
        *outLevels = 1;
    } else {
        *outSize = size;
        *outLevels = levelCount;
    }
    *outFlags = flags;
}

ImgPixelFormat CIGrTexture2dData::GetFormat() {
    ReloadIfDiscarded();
    return (pixels || (flags & GR_TEX_TARGET)) ? format : IMG_FMT_DXT1;
}

// Returns 0 if other refs use the data, in which case the caller must separate it before editing.
// Otherwise it takes the data out of the file cache, so that a later open of the name does not
// find edited pixels.
u32 CIGrTexture2dData::PrepareExclusive() {
    if (users > 1)
        return 0;
    if (file) {
        // A pending load still has to deliver its pixels, so the entry survives and only its name
        // leaves the hash. inHash is cleared to match.
        if (file->pendingLink.IsLinked()) {
            // The outstanding load still fills this texture.
            if (file->inHash)
                file->cache->hash.Remove(file);
            file->inHash = false;
        } else {
            GrTexFileDestroy(file);
        }
    }
    return 1;
}

u32 CIGrTexture2dData::SaveToFile(const char16_t* path) {
    if (!pixels)
        return 0;
    return GrImageSaveFile(path, pixels, nullptr, format, size, levelCount);
}

// Returns a pointer into the level table, so the caller can treat the wanted level as level 0 of a
// table. Null means that the placeholder is to be drawn, with its size for that level: 2x2 at
// level 1.
ImgLevelTable* CIGrTexture2dData::Level(u32 level, ImgPixelFormat* fmt, ImgSize* levelSize) {
    ReloadIfDiscarded();
    if (!pixels) {
        *fmt = IMG_FMT_COUNT;
        *levelSize = Shifted({4, 4}, level);
        return nullptr;
    }
    ASSERT(level < levelCount);
    *fmt = format;
    *levelSize = Shifted(size, level);
    return pixels + level;
}

// ---- creation

namespace {

HGrTexture NewHandle(CIGrTexture2dData* d, bool exclusive) {
    return GrTextureHandleCreate(new CIGrTextureRef(d, exclusive), false);
}

void CheckFormat(ImgPixelFormat format) {
    ASSERT(format < IMG_FMT_COUNT);
    ASSERT(!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE));
}

}  // namespace

// The ref is exclusive unless the texture is editable, which lets GrTextureDuplicate hand out the
// same ref again.
HGrTexture GrTextureCreate(ImgLevelTable* px, ImgPixelFormat format, const ImgSize& size,
                           u32 levels, u32 flags) {
    ASSERT(px != nullptr);
    CheckFormat(format);
    ASSERT(GrTexGoodSize(size));
    ASSERT(levels >= 1 && levels <= ImgCalcLevelCount(size));
    auto* d = new CIGrTexture2dData(flags);
    u32 refused = 0;
    d->SetData(px, format, size, levels, levels, (flags & GR_TEX_OWN) != 0, &refused);
    if (refused)
        Trace(u"GrTextureCreate(): Transfer of texture ownership rejected");
    return NewHandle(d, !(d->flags & GR_TEX_EDITABLE));
}

// Editable is forced. No pixels are allocated: SetData records format, size and level count, and
// GetInfo reports the placeholder while pixels are missing.
HGrTexture GrTextureCreateEmpty(ImgPixelFormat format, const ImgSize& size, u32 levels,
                                u32 flags) {
    CheckFormat(format);
    ASSERT(GrTexGoodSize(size));
    ASSERT(levels == 0 || (flags & GR_TEX_LEVELS));
    ASSERT(levels <= ImgCalcLevelCount(size));
    auto* d = new CIGrTexture2dData(flags | GR_TEX_EDITABLE);
    d->SetData(nullptr, format, size, 0, levels, false, nullptr);
    return NewHandle(d, false);
}

HGrTexture GrTextureCreateTargetEx(const ImgSize& size, ImgPixelFormat format, u32 extra) {
    CheckFormat(format);
    ASSERT(size.width && size.height);
    // Both values hold GR_TEX_TARGET, GR_TEX_LEVELS and GR_TEX_BACKEND; extra adds
    // GR_TEX_BACKEND2. The constructor adds GR_TEX_ONE_LEVEL, and as the count passed below is 0,
    // the target gets one level.
    auto* d = new CIGrTexture2dData(extra ? 0x10310 : 0x10110);
    d->SetData(nullptr, format, size, 0, 0, false, nullptr);
    return NewHandle(d, true);
}

HGrTexture GrTextureCreateTarget(const ImgSize& size, u32 alpha) {
    return GrTextureCreateTargetEx(size, alpha ? IMG_FMT_ARGB8888 : IMG_FMT_XRGB8888, 0);
}

HGrTexture GrTextureOpenFile(const char16_t* name, u32 flags) {
    ASSERT(name != nullptr && name[0] != 0);
    ASSERT(!(flags & GR_TEX_OWN));
    GrTexFileCache& cache = GrTexCache2d();
    // One-level opens are cached apart from the others, since the same file then yields a
    // different level count.
    u32 ns = (flags & GR_TEX_ONE_LEVEL) ? 0 : 1;
    CIGrTextureFile* entry = GrTexFileFind(cache, name, ns);
    CIGrTexture2dData* d;
    bool fresh = entry == nullptr;
    if (entry) {
        d = As2d(entry->data);
        // The flags must be raised before a ref is made: AddUser accepts a second ref only on
        // editable data.
        d->AddFlags(flags);
    } else {
        d = new CIGrTexture2dData(flags);
        entry = GrTexFileCreate(cache, name, ns, d);
    }
    // A plain open shares the owner's ref if there is one. An editable open gets its own, which
    // raises users and makes PrepareExclusive refuse shared edits.
    CIGrTextureRef* ref = (d->owner && !(flags & GR_TEX_EDITABLE))
                              ? d->owner
                              : new CIGrTextureRef(d, !(flags & GR_TEX_EDITABLE));
    HGrTexture h = GrTextureHandleCreate(ref, false);
    // Only a new entry is started, and only after the data has a ref and a handle.
    if (fresh)
        GrTexFileStart(entry);
    return h;
}

// Handles of fixed textures can share a ref. An editable one needs a second ref, so that the next
// edit sees more than one user.
HGrTexture GrTextureDuplicate(HGrTexture texture) {
    CIGrTextureRef* ref = GrTextureRefFromHandle(texture);
    CIGrTexture2dData* d = As2d(ref->data);
    if (d->flags & GR_TEX_EDITABLE)
        ref = new CIGrTextureRef(d, false);
    return GrTextureHandleCreate(ref, false);
}

void GrTextureResizeTarget(HGrTexture texture, const ImgSize& size, ImgPixelFormat format) {
    CIGrTexture2dData* d = As2d(GrTextureRefFromHandle(texture)->data);
    ASSERT(d->flags & GR_TEX_TARGET);
    CheckFormat(format);
    d->size = size;
    d->format = format;
    // The id is released directly, not through MarkChanged, which would do nothing while resend is
    // still set.
    GrIdRelease(GR_ID_TEXTURE, d->IdNumber());
}

// Waits for the pixels if they are not current, and answers 255, fully opaque, where there is no
// DXT5 alpha. A level past the end is clamped: level 9 of a 16x8 texture with five levels becomes
// level 4, which is 1x1.
u32 GrTextureSampleAlpha(HGrTexture texture, const float uv[2], u32 level) {
    CIGrTexture2dData* d = As2d(GrTextureRefFromHandle(texture)->data);
    d->ReloadIfDiscarded();
    if (!d->IsCurrent()) {
        Trace(u"GrTextureSampleAlpha blocking on texture data.");
        GrTexFileForceLoad(d);
        d->Finish();
    }
    // A placeholder or a file of another format has no alpha to sample.
    if (!d->pixels || d->format != IMG_FMT_DXT5)
        return 255;
    level = std::min(level, d->levelCount - 1);
    ImgSize s = Shifted(d->size, level);
    return ImgSampleAlpha(d->pixels[level], IMG_FMT_DXT5, &s, uv);
}

u32 GrTextureGetCopyCount() {
    return g_grTexCopyCount;
}

u32 GrTextureLiveCount() {
    return s_live2d;
}

// Gives the n-th substitute for a format, with n 0 the format itself and IMG_FMT_COUNT the end of
// the list. For RGB565 the substitutes are RGB555, ARGB1555, ARGB4444, RGB888, XRGB8888 and
// ARGB8888, so n 7 ends it. Signed formats have none.
ImgPixelFormat GrTextureFormatAlternative(ImgPixelFormat f, u32 n) {
    if (n == 0)
        return f;
    const u32 fl = ImgFmtGetFlags(f);
    if (fl & IMG_FMT_FLAG_SIGNED)
        return IMG_FMT_COUNT;
    const bool alpha = fl & IMG_FMT_FLAG_ALPHA;
    const bool multi = fl & IMG_FMT_FLAG_ALPHA_NBIT;
    // The appends below add nine entries at the most, so ten places are enough; a new rule must
    // keep to that.
    ImgPixelFormat list[10];
    u32 k = 0;
    if (fl & IMG_FMT_FLAG_LUMINANCE)
        list[k++] = IMG_FMT_AL88;
    switch (f) {
    case IMG_FMT_RGB888: list[k++] = IMG_FMT_ARGB8888; break;
    case IMG_FMT_RGB555: list[k++] = IMG_FMT_ARGB1555; break;
    case IMG_FMT_DXTA: list[k++] = IMG_FMT_DXT5; break;
    case IMG_FMT_DXT1: list[k++] = IMG_FMT_DXT3; break;
    default: break;
    }
    if (!alpha && f != IMG_FMT_RGB565)
        list[k++] = IMG_FMT_RGB565;
    if (!alpha && f != IMG_FMT_RGB555)
        list[k++] = IMG_FMT_RGB555;
    if (!multi && f != IMG_FMT_RGB555 && f != IMG_FMT_ARGB1555)
        list[k++] = IMG_FMT_ARGB1555;
    if (f != IMG_FMT_ARGB4444)
        list[k++] = IMG_FMT_ARGB4444;
    if (!alpha && f != IMG_FMT_RGB888)
        list[k++] = IMG_FMT_RGB888;
    bool end = false;
    // RGB888 already has ARGB8888 as its first substitute, so its list stops here without
    // repeating it.
    if (!alpha) {
        if (f == IMG_FMT_RGB888)
            end = true;
        else if (f != IMG_FMT_XRGB8888)
            list[k++] = IMG_FMT_XRGB8888;
    }
    if (!end && f != IMG_FMT_RGB888 && f != IMG_FMT_ARGB8888)
        list[k++] = IMG_FMT_ARGB8888;
    return n <= k ? list[n - 1] : IMG_FMT_COUNT;
}

// ---- callbacks

namespace {

// dst becomes a table of one level, so exactly one level is written. The blit reports when it had
// to go through ARGB, and that slow route is logged as a performance warning.
void BltLevel(void* dst, u32 dstFormat, u32 dstPitch, ImgLevelTable* src, ImgPixelFormat srcFormat,
              const ImgSize& size, const char16_t* name) {
    ASSERT(dstFormat < IMG_FMT_COUNT);
    ImgLevelTable dstTable[1] = {static_cast<u8*>(dst)};
    u32 result = 0;
    ImgBltLevels(dstTable, nullptr, ImgPixelFormat(dstFormat), &dstPitch, src, nullptr, srcFormat,
                 nullptr, size, 1, 0, &result);
    if (result == IMG_BLT_THROUGH_ARGB)
        GrPerfBlitWarning(TL_FILE, __LINE__, name, ImgPixelFormat(dstFormat), srcFormat, 0);
}

}  // namespace

// Serves 2D and cube textures. Without a source, the first placeholder level is used for whichever
// level was asked for, cut to the size wanted: level 2 takes 1x1 of it.
void GrTexBltLevelOrPlaceholder(void* dst, u32 dstFormat, u32 dstPitch, ImgLevelTable* src,
                                ImgPixelFormat srcFormat, ImgSize size, const char16_t* name) {
    if (!src) {
        src = GrTexPlaceholderLevels();
        srcFormat = IMG_FMT_DXT1;
        size = {std::min(size.width, 4u), std::min(size.height, 4u)};
    }
    BltLevel(dst, dstFormat, dstPitch, src, srcFormat, size, name);
}

void DdiTextureDiscard(u32 id) {
    GrTexFromId(id)->Discard();
}

void DdiTextureBlt(u32 id, void* dst, u32 dstFormat, u32 dstPitch, u32 level) {
    CIGrTexture2dData* d = As2d(GrTexFromId(id));
    ImgPixelFormat fmt;
    ImgSize size;
    ImgLevelTable* src = d->Level(level, &fmt, &size);
    GrTexBltLevelOrPlaceholder(dst, dstFormat, dstPitch, src, fmt, size, u"DdiTextureBlt()");
}

void DdiTextureBltRect(u32 id, ImgLevelTable* dstLevels, u32 dstFormat, u32 x, u32 y,
                       const ImgSize* dstSize, const u32* dstPitches, const ImgRect* srcRect,
                       u32 levelCount) {
    // A call for a dead id is ignored here instead of asserting. The range is tested first because
    // the lookup needs an index within the table.
    if (id >= GrIdTableLength(GR_ID_TEXTURE) || !GrIdLookupIfLive(GR_ID_TEXTURE, id))
        return;
    CIGrTexture2dData* d = As2d(GrTexFromId(id));
    d->ReloadIfDiscarded();
    if (!d->pixels)
        return;
    ASSERT(dstFormat < IMG_FMT_COUNT);
    u32 result = 0;
    ImgBltRect(dstLevels, nullptr, ImgPixelFormat(dstFormat), x, y, *dstSize, dstPitches, d->pixels,
               nullptr, d->format, *srcRect, d->size, nullptr, std::min(levelCount, d->levelCount),
               0, &result);
    if (result == IMG_BLT_THROUGH_ARGB)
        GrPerfBlitWarning(TL_FILE, __LINE__, u"DdiTextureBlt()", ImgPixelFormat(dstFormat),
                          d->format, 0);
}

void DdiTextureGetInfo(u32 id, ImgSize* size, u32* levels, u32* flags) {
    GrTexFromId(id)->GetInfo(size, levels, flags);
}

// A back end can step n up from 0 until 0 comes back, and take the first format it supports.
u32 DdiTextureGetFormat(u32 id, u32 n, u32* format, u32* bitsPerPixel) {
    ImgPixelFormat f = GrTextureFormatAlternative(GrTexFromId(id)->GetFormat(), n);
    *format = f;
    if (f == IMG_FMT_COUNT) {
        *bitsPerPixel = 0;
        return 0;
    }
    *bitsPerPixel = ImgFmtGetBitsPerPixel(f);
    return 1;
}

u32 DdiTextureGetKind(u32 id) {
    return GrTexFromId(id)->GetKind();
}

u32 DdiTextureExists(u32 id) {
    if (id == 0 || id >= GrIdTableLength(GR_ID_TEXTURE))
        return 0;
    return dynamic_cast<CIGrTextureData*>(GrIdLookupIfLive(GR_ID_TEXTURE, id)) != nullptr;
}

// The casts drop the signatures, so the compiler does not check them: each function must match the
// callback type declared for its slot.
void GrTextureInit() {
    GrDdiSetCallback(GR_CB_TEXTURE_DISCARD, reinterpret_cast<GrDdiProc>(&DdiTextureDiscard));
    GrDdiSetCallback(GR_CB_TEXTURE_BLT, reinterpret_cast<GrDdiProc>(&DdiTextureBlt));
    GrDdiSetCallback(GR_CB_TEXTURE_BLT_RECT, reinterpret_cast<GrDdiProc>(&DdiTextureBltRect));
    GrDdiSetCallback(GR_CB_TEXTURE_CUBE_BLT, reinterpret_cast<GrDdiProc>(&DdiTextureCubeBlt));
    GrDdiSetCallback(GR_CB_TEXTURE_GET_INFO, reinterpret_cast<GrDdiProc>(&DdiTextureGetInfo));
    GrDdiSetCallback(GR_CB_TEXTURE_GET_FORMAT, reinterpret_cast<GrDdiProc>(&DdiTextureGetFormat));
    GrDdiSetCallback(GR_CB_TEXTURE_GET_KIND, reinterpret_cast<GrDdiProc>(&DdiTextureGetKind));
    GrDdiSetCallback(GR_CB_TEXTURE_EXISTS, reinterpret_cast<GrDdiProc>(&DdiTextureExists));
    GrDeviceHooks* hooks = GrDeviceGetHooks();
    hooks->textureEndFrame = &GrTextureEndFrame;
    hooks->cubeFilePass = &GrTextureCubeFilePass;
    hooks->textureFinish = &FinishHook;
    GrTexInitEdits(hooks);
    GrIdSetHandleResolver(GR_ID_TEXTURE, &ResolveHandle);
}

// The level count a creation asks for: the given count under GR_TEX_LEVELS,
// one level, or the whole chain.
u32 GrTexLevelsWanted(u32 count, u32 flags, ImgSize size) {
    // GR_TEX_LEVELS with a count wins over GR_TEX_ONE_LEVEL; a count without it is ignored. A
    // 16x16 texture with count 3 and no flags gets five levels.
    const u32 n = (count && (flags & GR_TEX_LEVELS)) ? count
                  : (flags & GR_TEX_ONE_LEVEL)      ? 1
                                                     : ImgCalcLevelCount(size);
    ASSERT(n <= ImgCalcLevelCount(size));
    return n;
}

// Missing levels can be generated only for formats with a mip kernel. If one of five levels is
// given, five are kept with a kernel and one without. Without pixels there is nothing to generate,
// and the wanted count stands.
u32 GrTexLevelsKept(u32 count, u32 given, u32 flags, ImgSize size, ImgPixelFormat format,
                    bool hasPixels) {
    const u32 n = GrTexLevelsWanted(count, flags, size);
    return hasPixels && given < n && !ImgMipHasKernel(format) ? given : n;
}

bool GrTexGoodSize(const ImgSize& s) {
    return s.width >= 4 && s.height >= 4 && std::has_single_bit(s.width) &&
           std::has_single_bit(s.height);
}

// Returns the reason for a refusal, or null to accept. An undecoded file blames its size only if
// the format was recognised and the size is bad: 100x64 gives the power-of-two text. Too small is
// tested first, so 2x100 is reported as that.
const char16_t* GrTexContentFault(bool decoded, bool recognised, const ImgSize& size) {
    if (!decoded && (!recognised || GrTexGoodSize(size)))
        return u"format unrecognized";
    if (!GrTexGoodSize(size))
        return size.width < 4 || size.height < 4 ? u"dimensions too small" : u"dimensions not a power of two";
    return nullptr;
}
