/*
 * Simulates a graphics device: it checks arguments and state, keeps resource contents in ordinary
 * memory, and hands accepted work to an executor. A typical device call first gives the failure
 * script its turn, then validates, then changes state or calls the executor, and logs its result
 * with a reason. Objects live by two counts, the caller's references and the device's bindings, so
 * a released texture survives while it is still bound. Surfaces written by locks or copies carry a
 * changed rectangle, and the executor is told before their bytes are used and after they change.
 * Draws need an open scene, and Reset needs every tracked default-pool resource and swap chain
 * surface to be released first.
 */
#include "Platform/PlatGfx9Device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "Platform/PlatGfxInternal.h"
#include "Platform/PlatWindow.h"

using namespace platgfx;

namespace {

// Ids start at 1 and run on across all devices in the process. The plain counter relies on objects
// being created from one thread.
uint32_t s_nextId = 1;

// Render states are stored as 32-bit words, so a float state such as the fog end keeps its bit
// pattern: 1.0f becomes 0x3F800000. The memcpy reads those bits without breaking the aliasing
// rules.
uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The display format an alpha back-buffer format is shown in.
uint32_t PlatGfxDisplayTwin(uint32_t f) {
    // The twin has the same layout with the alpha bits unused. Formats without a twin come back
    // unchanged, so callers can compare the answer with a mode's format without a special case.
    switch (f) {
    case PLATGFX_FMT_A8R8G8B8:
        return PLATGFX_FMT_X8R8G8B8;
    case PLATGFX_FMT_A1R5G5B5:
        return PLATGFX_FMT_X1R5G5B5;
    case PLATGFX_FMT_A4R4G4B4:
        return PLATGFX_FMT_X4R4G4B4;
    }
    return f;
}

// A power of two has one bit set, so clearing the lowest set bit leaves nothing: 64 & 63 is 0,
// while 96 & 95 is 64. Zero is ruled out first, because it would pass the bit test.
bool Pow2(uint32_t v) { return v && !(v & (v - 1)); }

// Counts the mip levels down to 1x1, the top level included. The shorter side stays at 1 while the
// longer one goes on halving, so 256x64 has 9 levels: eight halvings of 256 plus the top.
uint32_t ChainLength(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++n;
    }
    return n;
}

// Allocates an image; false when the size is beyond reason.
bool MakeImage(PlatGfxImage* img, uint32_t w, uint32_t h, uint32_t format) {
    // For a compressed format this is the size of one 4x4 block, otherwise of one pixel, and zero
    // marks a format without a size. The image is left untouched when the answer is false.
    uint32_t bpp = PlatGfxFormatBytes(format);
    if (!bpp || !w || !h || w > 16384 || h > 16384)
        return false;
    img->width = w;
    img->height = h;
    img->format = format;
    if (PlatGfxFormatCompressed(format)) {
        // Partial blocks count as whole ones, so a 2x2 mip level still gets one block: (2 + 3) / 4
        // is 1 in both directions. For these formats rows counts block rows, not pixel rows, and
        // byte offsets must be computed to match.
        img->pitch = ((w + 3) / 4) * bpp;
        img->rows = (h + 3) / 4;
    } else {
        img->pitch = w * bpp;
        img->rows = h;
    }
    // The product is taken in 64 bits because the largest accepted size, 16384 by 16384, would
    // reach 2^32 at 16 bytes a pixel. New images start out as zeros.
    img->bytes.assign(uint64_t(img->pitch) * img->rows, 0);
    return true;
}

// Right and bottom are exclusive, and an empty rectangle is refused. The signs are tested before
// the casts: right is greater than left, which is at least 0, so neither cast can turn a negative
// number into a huge one.
bool ValidRect(const PlatGfxRect& r, uint32_t w, uint32_t h) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= w &&
           uint32_t(r.bottom) <= h;
}

// Turns a primitive count into the vertices or indices it consumes: 4 triangles take 12 as a list
// but 6 as a strip or fan. An unknown type gives 0, which CheckDraw uses to refuse it.
uint32_t VertexCount(uint32_t type, uint32_t n) {
    switch (type) {
    case PLATGFX_PT_POINTLIST:
        return n;
    case PLATGFX_PT_LINELIST:
        return 2 * n;
    case PLATGFX_PT_LINESTRIP:
        return n + 1;
    case PLATGFX_PT_TRIANGLELIST:
        return 3 * n;
    case PLATGFX_PT_TRIANGLESTRIP:
    case PLATGFX_PT_TRIANGLEFAN:
        return n + 2;
    }
    return 0;
}

bool ValidRenderState(uint32_t s) {
    // The numbers have gaps, so a plain range test would not do. Each entry fits in a byte, and
    // that keeps an accepted state inside the 256 words that ResetState allocates for
    // renderStates_.
    static const uint8_t known[] = {7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,  28,
                                    29,  34,  35,  36,  37,  38,  48,  52,  53,  54,  55,  56,  57,  58,  59,
                                    60,  128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 139, 140, 141, 142,
                                    143, 145, 146, 147, 148, 151, 152, 154, 155, 156, 157, 158, 159, 160, 161,
                                    162, 163, 165, 166, 167, 168, 170, 171, 172, 173, 174, 175, 176, 178, 179,
                                    180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194,
                                    195, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209};
    for (uint8_t k : known)
        if (k == s)
            return true;
    return false;
}

// An accepted type is used directly as an index by SetTextureStageState, so a row of stageStates_
// needs slots up to 32. Adding a higher number here means widening the rows too.
bool ValidStageState(uint32_t t) { return (t >= 1 && t <= 11) || t == 22 || t == 23 || t == 24 || (t >= 26 && t <= 28) || t == 32; }

// Forces the unused or alpha bits of a converted pixel to ones.
void FillAlpha(uint8_t* px, uint32_t format) {
    // The pixel bytes are little-endian: byte 3 holds the eight alpha bits of a 32-bit pixel, and
    // the top bit of byte 1 is the single alpha bit of a 1-5-5-5 pixel. Other formats are left as
    // they are.
    if (format == PLATGFX_FMT_X8R8G8B8 || format == PLATGFX_FMT_A8R8G8B8)
        px[3] = 0xFF;
    else if (format == PLATGFX_FMT_X1R5G5B5 || format == PLATGFX_FMT_A1R5G5B5)
        px[1] |= 0x80;
}

// Apart from equal formats, the alpha and no-alpha twins of two layouts match, in either
// direction. Twins have equal pixel sizes, and CopyRect relies on that when it uses the source's
// byte count for both images.
bool CopyCompatible(uint32_t a, uint32_t b) {
    if (a == b)
        return true;
    auto pair = [&](uint32_t x, uint32_t y) { return (a == x && b == y) || (a == y && b == x); };
    return pair(PLATGFX_FMT_A8R8G8B8, PLATGFX_FMT_X8R8G8B8) || pair(PLATGFX_FMT_A1R5G5B5, PLATGFX_FMT_X1R5G5B5);
}

}  // namespace

// ---- Objects ----

PlatGfxObject::PlatGfxObject(PlatGfx9Device* device, std::string creation)
    : device_(device), id_(s_nextId++), creation_(std::move(creation)) {}

PlatGfxObject::~PlatGfxObject() = default;

uint32_t PlatGfxObject::AddRef() { return ++refs_; }

// Drops one caller reference and returns what is left. At zero the device stops tracking the
// object, but the memory is freed only if no binding holds it; otherwise the last Unbind frees it.
// A device-owned object is never freed here, since the swap chain or the containing texture
// deletes it.
uint32_t PlatGfxObject::Release() {
    if (!refs_)
        return 0;  // over-release: refused rather than freeing twice
    uint32_t left = --refs_;
    if (left || deviceOwned_)
        return left;
    // Forgetting comes before the delete, because the device and its executor are both handed the
    // pointer. It happens even when a binding keeps the object alive, so such an object no longer
    // counts in LiveObjects, in the used video memory or as a blocker in Reset.
    if (device_)
        device_->Forget(this);
    if (!binds_)
        delete this;
    return 0;
}

// Bindings are counted apart from references, so a caller can release a texture right after
// setting it and the device can still draw with it. The count a caller sees from Release leaves
// them out.
void PlatGfxObject::Bind() { ++binds_; }

void PlatGfxObject::Unbind() {
    // The object dies here only when this was its last binding, the caller has already let go and
    // nothing else owns it. An Unbind without a matching Bind does nothing.
    if (binds_ && !--binds_ && !refs_ && !deviceOwned_)
        delete this;
}

// The old value is returned in each case, but a new one is stored for managed resources alone; in
// other pools the call has no effect.
uint32_t PlatGfxResource::SetPriority(uint32_t priority) {
    uint32_t old = priority_;
    if (pool_ == PLATGFX_POOL_MANAGED)
        priority_ = priority;
    return old;
}

// A texture's level has no lifetime of its own, so binding it as a render target holds the whole
// texture. Unbind, AddRef and Release forward in the same way and must stay in step with this, or
// the counts would drift apart.
void PlatGfxSurface::Bind() {
    if (container_)
        container_->Bind();
    else
        PlatGfxObject::Bind();
}

void PlatGfxSurface::Unbind() {
    if (container_)
        container_->Unbind();
    else
        PlatGfxObject::Unbind();
}

// References taken on a level land on its texture. A caller that keeps just a level surface
// therefore keeps every level alive, and the number returned is the texture's count.
uint32_t PlatGfxSurface::AddRef() { return container_ ? container_->AddRef() : PlatGfxObject::AddRef(); }
uint32_t PlatGfxSurface::Release() { return container_ ? container_->Release() : PlatGfxObject::Release(); }

PlatGfxResult PlatGfxSurface::GetDesc(PlatGfxSurfaceDesc* out) {
    if (!out)
        return PLATGFX_ERR_INVALIDCALL;
    *out = {image_.format, PLATGFX_RTYPE_SURFACE, usage_, pool_, multiSample_, multiSampleQuality_,
            image_.width, image_.height};
    return PLATGFX_OK;
}

// Locks a standalone surface or a swap chain surface; a texture level goes to its container, which
// also handles dirty rectangles and block formats. The first matching refusal in the chain decides
// the logged note. One lock at a time is allowed, and the changed rectangle stored here is what
// UnlockRect later passes on to the executor.
PlatGfxResult PlatGfxSurface::LockRect(PlatGfxLockedRect* out, const PlatGfxRect* rect, uint32_t flags) {
    if (container_)
        return container_->LockLevel(face_, level_, out, rect, flags, "Surface::LockRect");
    PlatGfxLogArgs args = Args(this, rect, Hex(flags));
    PlatGfxResult r;
    // Leaked objects outlive their device with device_ set to null, so each use of the device is
    // guarded. Their locks still work on the bytes, without logging or scripted failures.
    if (device_ && device_->Inject("Surface::LockRect", args, &r))
        return r;
    r = PLATGFX_OK;
    const char* note = "";
    if (!out)
        r = PLATGFX_ERR_INVALIDCALL;
    else if (!lockable_ || multiSample_)
        r = PLATGFX_ERR_INVALIDCALL, note = "surface not lockable";
    else if (locked_)
        r = PLATGFX_ERR_INVALIDCALL, note = "already locked";
    else if (flags & (PLATGFX_LOCK_DISCARD | PLATGFX_LOCK_NOOVERWRITE))
        r = PLATGFX_ERR_INVALIDCALL, note = "flag not valid on a surface";
    else if (rect && !ValidRect(*rect, image_.width, image_.height))
        r = PLATGFX_ERR_INVALIDCALL, note = "rectangle outside the surface";
    if (r == PLATGFX_OK) {
        uint32_t x = rect ? uint32_t(rect->left) : 0, y = rect ? uint32_t(rect->top) : 0;
        // The executor hears of the read before the pointer is handed out, so it has the chance to
        // bring the core's bytes up to date for the caller.
        if (device_)
            device_->Executor()->Reading(device_, this);
        // The region is recorded at lock time because the unlock call carries no rectangle. A
        // read-only lock records an empty one, which marks that nothing was changed.
        changed_ = flags & PLATGFX_LOCK_READONLY ? PlatGfxRect{}
                   : rect                       ? *rect
                                                : PlatGfxRect{0, 0, int32_t(image_.width), int32_t(image_.height)};
        out->pitch = int32_t(image_.pitch);
        // The pointer starts at the rectangle's first pixel, while the pitch stays that of the
        // whole surface. At x 10, y 2 with a pitch of 256 and 4 bytes a pixel, the offset is 2 *
        // 256 + 10 * 4 = 552.
        out->bits = image_.bytes.data() + uint64_t(y) * image_.pitch + uint64_t(x) * PlatGfxFormatBytes(image_.format);
        locked_ = true;
    } else if (out) {
        out->bits = nullptr;
        out->pitch = 0;
    }
    if (device_)
        device_->Record("Surface::LockRect", args, r, note);
    return r;
}

// Closes the lock and reports the write to the executor, which can take the region from changed_.
// An unlock without a lock is refused and does not reach the executor.
PlatGfxResult PlatGfxSurface::UnlockRect() {
    if (container_)
        return container_->UnlockLevel(face_, level_, "Surface::UnlockRect");
    PlatGfxResult r = locked_ ? PLATGFX_OK : PLATGFX_ERR_INVALIDCALL;
    locked_ = false;
    if (device_ && r == PLATGFX_OK)
        device_->Executor()->Written(device_, this);
    if (device_)
        device_->Record("Surface::UnlockRect", Args(this), r, r ? "not locked" : "");
    return r;
}

// The levels are deleted directly rather than released: their AddRef and Release forward to this
// texture, so they have no references of their own to wait for.
PlatGfxBaseTexture::~PlatGfxBaseTexture() {
    for (PlatGfxSurface* s : surfaces_)
        delete s;
}

// Has an effect on managed textures alone and returns the previous value either way. The value is
// clamped to the last level, so 12 on a texture with 9 levels becomes 8.
uint32_t PlatGfxBaseTexture::SetLOD(uint32_t lod) {
    uint32_t old = lod_;
    if (pool_ == PLATGFX_POOL_MANAGED)
        lod_ = std::min(lod, levels_ - 1);
    return old;
}

// Levels are stored face by face, in the order BuildLevels pushes them: with 9 levels, face 2
// level 1 is entry 2 * 9 + 1 = 19. Out-of-range numbers give null, which the locking calls turn
// into a refusal.
PlatGfxSurface* PlatGfxBaseTexture::Level(uint32_t face, uint32_t level) const {
    if (face >= faces_ || level >= levels_)
        return nullptr;
    return surfaces_[face * levels_ + level];
}

// Reads face 0, since all faces are built with the same sizes, format and usage.
PlatGfxResult PlatGfxBaseTexture::LevelDesc(uint32_t level, PlatGfxSurfaceDesc* out) {
    PlatGfxSurface* s = Level(0, level);
    return s ? s->GetDesc(out) : PLATGFX_ERR_INVALIDCALL;
}

// Keeps one bounding box per face, in top-level texels. Adding {32,32,64,64} to {0,0,16,16} gives
// {0,0,64,64}, so texels between the two are copied as well. An empty box is replaced rather than
// merged, or its zero corner would stretch the result to the origin.
void PlatGfxBaseTexture::AddDirty(uint32_t face, const PlatGfxRect& r) {
    PlatGfxRect& d = dirty_[face];
    if (d.right <= d.left || d.bottom <= d.top)
        d = r;
    else
        d = {std::min(d.left, r.left), std::min(d.top, r.top), std::max(d.right, r.right),
             std::max(d.bottom, r.bottom)};
}

// Shared by the AddDirtyRect calls; a null rectangle means the whole face. UpdateTexture later
// consumes the stored box. For a managed texture the region is also announced to the executor at
// once, level by level, which is how writes made under a no-dirty-update lock get through.
PlatGfxResult PlatGfxBaseTexture::MarkDirty(uint32_t face, const PlatGfxRect* rect, const char* call) {
    PlatGfxSurface* top = Level(face, 0);
    PlatGfxLogArgs args = Args(this, face, rect);
    PlatGfxResult r;
    if (device_ && device_->Inject(call, args, &r))
        return r;
    r = PLATGFX_OK;
    if (!top || (rect && !ValidRect(*rect, top->image_.width, top->image_.height)))
        r = PLATGFX_ERR_INVALIDCALL;
    else
        AddDirty(face, rect ? *rect : PlatGfxRect{0, 0, int32_t(top->image_.width), int32_t(top->image_.height)});
    if (r == PLATGFX_OK && pool_ == PLATGFX_POOL_MANAGED && device_) {
        // The rectangle, in each level's own texels, goes to the device copy.
        PlatGfxRect d = rect ? *rect : PlatGfxRect{0, 0, int32_t(top->image_.width), int32_t(top->image_.height)};
        for (uint32_t l = 0; l < uint32_t(levels_); ++l) {
            PlatGfxSurface* s = Level(face, l);
            // Left and top round down, right and bottom round up, so no touched texel is missed:
            // 5..9 at level 2 becomes 1..3, since 5 >> 2 is 1 and (9 + 3) >> 2 is 3.
            PlatGfxRect c{d.left >> l, d.top >> l, (d.right + (1 << l) - 1) >> l, (d.bottom + (1 << l) - 1) >> l};
            // Gives each level at least one texel, then clamps to the level's own size, so small
            // levels neither get an empty region nor one that reaches outside them.
            c.right = std::min(std::max(c.right, c.left + 1), int32_t(s->image_.width));
            c.bottom = std::min(std::max(c.bottom, c.top + 1), int32_t(s->image_.height));
            s->changed_ = c;
            device_->Executor()->Written(device_, s);
        }
    }
    if (device_)
        device_->Record(call, args, r);
    return r;
}

// Locks one level for both texture kinds; the call name is passed in so that the log and the
// failure script see the method the caller used. Refusals are tested in order and the first sets
// the note. A success leaves two traces: changed_ on the level, for the executor at unlock, and
// the face's dirty box, for UpdateTexture.
PlatGfxResult PlatGfxBaseTexture::LockLevel(uint32_t face, uint32_t level, PlatGfxLockedRect* out,
                                            const PlatGfxRect* rect, uint32_t flags, const char* call) {
    PlatGfxLogArgs args = Args(this, face, level, rect, Hex(flags));
    PlatGfxResult r;
    // The output is cleared before the script gets its turn, so a scripted failure also leaves a
    // null pointer behind and not an old one.
    if (out) {
        out->bits = nullptr;
        out->pitch = 0;
    }
    if (device_ && device_->Inject(call, args, &r))
        return r;
    r = PLATGFX_OK;
    const char* note = "";
    PlatGfxSurface* s = Level(face, level);
    bool dynamic = (usage_ & PLATGFX_USAGE_DYNAMIC) != 0;
    if (!s || !out)
        r = PLATGFX_ERR_INVALIDCALL, note = "no such level";
    else if (pool_ == PLATGFX_POOL_DEFAULT && !dynamic)
        r = PLATGFX_ERR_INVALIDCALL, note = "default-pool texture is not lockable";
    else if (s->locked_)
        r = PLATGFX_ERR_INVALIDCALL, note = "level already locked";
    else if ((flags & PLATGFX_LOCK_DISCARD) && (!dynamic || (flags & PLATGFX_LOCK_READONLY)))
        r = PLATGFX_ERR_INVALIDCALL, note = "discard needs a dynamic texture";
    else if (flags & PLATGFX_LOCK_NOOVERWRITE)
        r = PLATGFX_ERR_INVALIDCALL, note = "no-overwrite is for buffers";
    else if (rect && !ValidRect(*rect, s->image_.width, s->image_.height))
        r = PLATGFX_ERR_INVALIDCALL, note = "rectangle outside the level";
    else if (rect && PlatGfxFormatCompressed(format_) &&
             ((rect->left | rect->top) % 4 ||
              (rect->right % 4 && uint32_t(rect->right) != s->image_.width) ||
              (rect->bottom % 4 && uint32_t(rect->bottom) != s->image_.height)))
        r = PLATGFX_ERR_INVALIDCALL, note = "rectangle not on block edges";
    if (r == PLATGFX_OK) {
        // A discard skips the executor's Reading call because the old content is overwritten right
        // below. The poison makes a caller that still relies on the old texels show up at once
        // instead of appearing to work.
        PlatGfxImage& img = s->image_;
        if (device_ && !(flags & PLATGFX_LOCK_DISCARD))
            device_->Executor()->Reading(device_, s);
        if (flags & PLATGFX_LOCK_DISCARD)
            std::fill(img.bytes.begin(), img.bytes.end(), PLATGFX_POISON);
        // Offsets into a compressed level count blocks. With a pitch of 32 and 8 bytes a block,
        // the rectangle corner at x 8, y 4 lies at 1 * 32 + 2 * 8 = 48. The block-edge test above
        // makes both divisions exact.
        uint32_t x = rect ? uint32_t(rect->left) : 0, y = rect ? uint32_t(rect->top) : 0;
        if (PlatGfxFormatCompressed(format_))
            out->bits = img.bytes.data() + uint64_t(y / 4) * img.pitch + uint64_t(x / 4) * PlatGfxFormatBytes(format_);
        else
            out->bits = img.bytes.data() + uint64_t(y) * img.pitch + uint64_t(x) * PlatGfxFormatBytes(format_);
        out->pitch = int32_t(img.pitch);
        s->locked_ = true;
        // A managed level written without a dirty update reaches the device
        // only through a later dirty rectangle, as on the real runtime.
        bool deferred = (flags & PLATGFX_LOCK_NO_DIRTY_UPDATE) && pool_ == PLATGFX_POOL_MANAGED;
        // Read-only and deferred locks leave an empty rectangle, so the Written call at unlock
        // reports no changed texels. The deferred ones depend on a later MarkDirty call to
        // announce the region.
        s->changed_ = flags & PLATGFX_LOCK_READONLY || deferred ? PlatGfxRect{}
                      : rect                                   ? *rect
                                                               : PlatGfxRect{0, 0, int32_t(img.width), int32_t(img.height)};
        // The dirty box is kept in top-level coordinates, so the rectangle is scaled up by the
        // level: 3..5 at level 2 becomes 12..20.
        if (!(flags & (PLATGFX_LOCK_READONLY | PLATGFX_LOCK_NO_DIRTY_UPDATE))) {
            PlatGfxRect d = rect ? *rect : PlatGfxRect{0, 0, int32_t(img.width), int32_t(img.height)};
            d = {d.left << level, d.top << level, d.right << level, d.bottom << level};
            PlatGfxImage& topImg = Level(face, 0)->image_;
            // Clamping matters where one side has already shrunk to 1. In an 8x2 texture, level 2
            // is 2x1, and its bottom of 1 scales to 4 although the top level is 2 high.
            d.right = std::min(d.right, int32_t(topImg.width));
            d.bottom = std::min(d.bottom, int32_t(topImg.height));
            AddDirty(face, d);
        }
    }
    if (device_)
        device_->Record(call, args, r, note);
    return r;
}

// Passes the region saved by LockLevel to the executor. A bad level number and a level that is not
// locked both give the same refusal, and neither reaches the executor.
PlatGfxResult PlatGfxBaseTexture::UnlockLevel(uint32_t face, uint32_t level, const char* call) {
    PlatGfxSurface* s = Level(face, level);
    PlatGfxResult r = s && s->locked_ ? PLATGFX_OK : PLATGFX_ERR_INVALIDCALL;
    if (s)
        s->locked_ = false;
    if (device_ && r == PLATGFX_OK)
        device_->Executor()->Written(device_, s);
    if (device_)
        device_->Record(call, Args(this, face, level), r, r ? "not locked" : "");
    return r;
}

// The reference is taken on the texture, because a level surface forwards its Release there. A bad
// level sets the output to null and takes no reference.
PlatGfxResult PlatGfxTexture::GetSurfaceLevel(uint32_t level, PlatGfxSurface** out) {
    if (!out)
        return PLATGFX_ERR_INVALIDCALL;
    *out = Level(0, level);
    if (!*out)
        return PLATGFX_ERR_INVALIDCALL;
    AddRef();
    return PLATGFX_OK;
}

PlatGfxResult PlatGfxTexture::LockRect(uint32_t level, PlatGfxLockedRect* out, const PlatGfxRect* rect,
                                       uint32_t flags) {
    return LockLevel(0, level, out, rect, flags, "Texture::LockRect");
}

PlatGfxResult PlatGfxTexture::UnlockRect(uint32_t level) { return UnlockLevel(0, level, "Texture::UnlockRect"); }

PlatGfxResult PlatGfxTexture::AddDirtyRect(const PlatGfxRect* rect) {
    return MarkDirty(0, rect, "Texture::AddDirtyRect");
}

// As with a plain texture, the reference goes to the cube texture. A bad face and a bad level are
// both caught through the null from Level.
PlatGfxResult PlatGfxCubeTexture::GetCubeMapSurface(uint32_t face, uint32_t level, PlatGfxSurface** out) {
    if (!out)
        return PLATGFX_ERR_INVALIDCALL;
    *out = Level(face, level);
    if (!*out)
        return PLATGFX_ERR_INVALIDCALL;
    AddRef();
    return PLATGFX_OK;
}

PlatGfxResult PlatGfxCubeTexture::LockRect(uint32_t face, uint32_t level, PlatGfxLockedRect* out,
                                           const PlatGfxRect* rect, uint32_t flags) {
    return LockLevel(face, level, out, rect, flags, "CubeTexture::LockRect");
}

PlatGfxResult PlatGfxCubeTexture::UnlockRect(uint32_t face, uint32_t level) {
    return UnlockLevel(face, level, "CubeTexture::UnlockRect");
}

PlatGfxResult PlatGfxCubeTexture::AddDirtyRect(uint32_t face, const PlatGfxRect* rect) {
    // The face is tested before MarkDirty; a bad one is refused without a log entry and without
    // using up a scripted failure.
    if (face >= 6)
        return PLATGFX_ERR_INVALIDCALL;
    return MarkDirty(face, rect, "CubeTexture::AddDirtyRect");
}

// Hands out a pointer into the buffer's own bytes. Locks nest, unlike those of surfaces: each
// success adds one to locks_ and needs its own Unlock, and the draw calls refuse a buffer while
// the count is above zero. Discard and no-overwrite are accepted on dynamic buffers alone.
PlatGfxResult PlatGfxBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    const char* call = vertex_ ? "VertexBuffer::Lock" : "IndexBuffer::Lock";
    PlatGfxLogArgs args = Args(this, offset, size, Hex(flags));
    PlatGfxResult r;
    if (out)
        *out = nullptr;
    if (device_ && device_->Inject(call, args, &r))
        return r;
    r = PLATGFX_OK;
    const char* note = "";
    bool dynamic = (usage_ & PLATGFX_USAGE_DYNAMIC) != 0;
    // A size of 0 means up to the end: offset 40 in 100 bytes gives 40 + 60 = 100. The min keeps
    // the subtraction from wrapping when the offset lies past the end; offset 120 then gives 120,
    // which the range test refuses. The sum is made in 64 bits so that a large offset plus size
    // cannot wrap either.
    uint64_t end = uint64_t(offset) + (size ? size : bytes_.size() - std::min<uint64_t>(offset, bytes_.size()));
    if (!out)
        r = PLATGFX_ERR_INVALIDCALL;
    else if ((flags & (PLATGFX_LOCK_DISCARD | PLATGFX_LOCK_NOOVERWRITE)) && !dynamic)
        r = PLATGFX_ERR_INVALIDCALL, note = "discard and no-overwrite need a dynamic buffer";
    else if ((flags & PLATGFX_LOCK_DISCARD) && (flags & (PLATGFX_LOCK_READONLY | PLATGFX_LOCK_NOOVERWRITE)))
        r = PLATGFX_ERR_INVALIDCALL, note = "conflicting lock flags";
    else if (offset > bytes_.size() || end > bytes_.size())
        r = PLATGFX_ERR_INVALIDCALL, note = "range outside the buffer";
    if (r == PLATGFX_OK) {
        // A discard hands out fresh memory: the old content is gone.
        if (flags & PLATGFX_LOCK_DISCARD)
            std::fill(bytes_.begin(), bytes_.end(), PLATGFX_POISON);
        *out = bytes_.data() + offset;
        // The version goes up with each lock that may write, which lets a holder of a copy notice
        // that its copy is out of date. A read-only lock leaves it alone.
        ++locks_;
        if (!(flags & PLATGFX_LOCK_READONLY))
            ++version_;
    }
    if (device_)
        device_->Record(call, args, r, note);
    return r;
}

// Takes back one nested lock; with none open the call is refused and the count stays at zero.
PlatGfxResult PlatGfxBuffer::Unlock() {
    PlatGfxResult r = locks_ ? PLATGFX_OK : PLATGFX_ERR_INVALIDCALL;
    if (locks_)
        --locks_;
    if (device_)
        device_->Record(vertex_ ? "VertexBuffer::Unlock" : "IndexBuffer::Unlock", Args(this), r,
                        r ? "not locked" : "");
    return r;
}

PlatGfxResult PlatGfxBuffer::GetDesc(PlatGfxBufferDesc* out) {
    if (!out)
        return PLATGFX_ERR_INVALIDCALL;
    *out = {format_, vertex_ ? PLATGFX_RTYPE_VERTEXBUFFER : PLATGFX_RTYPE_INDEXBUFFER, usage_, pool_,
            uint32_t(bytes_.size()), fvf_};
    return PLATGFX_OK;
}

PlatGfxResult PlatGfxShaderObject::GetFunction(void* data, uint32_t* size) {
    if (!size)
        return PLATGFX_ERR_INVALIDCALL;
    // Sizes are in bytes, four for each token. The usual pattern is two calls: one with null data
    // to learn the size, one with a buffer at least that large. The size that was written is
    // stored back on success.
    uint32_t need = uint32_t(tokens_.size() * 4);
    if (!data) {
        *size = need;
        return PLATGFX_OK;
    }
    if (*size < need)
        return PLATGFX_ERR_INVALIDCALL;
    std::memcpy(data, tokens_.data(), need);
    *size = need;
    return PLATGFX_OK;
}

// ---- Device creation ----

PlatGfxResult PlatGfx9::CreateDevice(uint32_t adapter, uint32_t deviceType, uint32_t focusWindow,
                                     uint32_t behaviour, PlatGfxPresentParams* params, PlatGfx9Device** out,
                                     PlatGfxExecutor* executor) {
    // Tests the arguments first, then the device type, the window and the vertex processing flags,
    // and builds the device before the presentation parameters are checked, because CheckParams is
    // a device method. On success the caller's parameters are overwritten with the values in use,
    // such as the filled-in window, format and back buffer count.
    const char* call = "CreateDevice";
    PlatGfxLogArgs args = Args(adapter, deviceType, focusWindow, Hex(behaviour), Ptr(params));
    if (params)
        AddArgs(args, params->backBufferWidth, params->backBufferHeight,
                            params->backBufferFormat, params->multiSampleType,
                            params->multiSampleQuality, params->windowed,
                            params->autoDepthStencilFormat, Hex(params->flags),
                            Hex(params->presentationInterval));
    if (out)
        *out = nullptr;
    PlatGfxResult r;
    bool lose = false;
    uint32_t answers = 0;
    // The script is asked directly because there is no device yet for Inject to work on. For the
    // same reason a scripted loss has nothing to mark as lost here, and the result alone is
    // returned.
    if (PlatGfxScriptTake(call, &r, &lose, &answers)) {
        PlatGfxLogRecord(call, args, r, "scripted");
        return r;
    }
    auto done = [&](PlatGfxResult res, const char* note) {
        PlatGfxLogRecord(call, args, res, note);
        return res;
    };
    const PlatGfxAdapterConfig* a = Adapter(adapter);
    if (!out || !params || !a)
        return done(PLATGFX_ERR_INVALIDCALL, "bad argument");
    if (deviceType != PLATGFX_DEVTYPE_HAL)
        return done(PLATGFX_ERR_NOTAVAILABLE, "only the hardware device exists");
    // The device window wins over the focus window. The choice is written into params_ further
    // down, so a later Reset without a window can fall back on it.
    uint32_t window = params->deviceWindow ? params->deviceWindow : focusWindow;
    if (!window || !PlatWindowExists(window))
        return done(PLATGFX_ERR_INVALIDCALL, "no device window");
    // Masks out the three processing kinds. Comparing the result with each single flag refuses
    // both none and a combination of them.
    uint32_t vp = behaviour & (PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING | PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING |
                               PLATGFX_CREATE_MIXED_VERTEXPROCESSING);
    if (vp != PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING && vp != PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING &&
        vp != PLATGFX_CREATE_MIXED_VERTEXPROCESSING)
        return done(PLATGFX_ERR_INVALIDCALL, "exactly one vertex processing kind");
    if (vp != PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING && !(a->caps.devCaps & PLATGFX_DEVCAPS_HWTRANSFORMANDLIGHT))
        return done(PLATGFX_ERR_INVALIDCALL, "no hardware transform");
    if ((behaviour & PLATGFX_CREATE_PUREDEVICE) &&
        (vp != PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING || !(a->caps.devCaps & PLATGFX_DEVCAPS_PUREDEVICE)))
        return done(PLATGFX_ERR_INVALIDCALL, "pure device needs hardware vertex processing");
    PlatGfx9Device* d = new PlatGfx9Device(this, adapter, behaviour, executor);
    PlatGfxResult check = d->CheckParams(*params);
    // Dropping the last reference runs the full teardown: it logs a Device::Release entry ahead of
    // the refusal, calls the executor's DeviceGone and gives back the reference on the interface
    // object. No swap chain exists at this point.
    if (check != PLATGFX_OK) {
        d->Release();
        return done(check, "presentation parameters refused");
    }
    d->params_ = *params;
    d->params_.deviceWindow = window;
    d->BuildSwapChain(d->params_);
    // Again now that the parameters are known: the depth test follows the
    // automatic depth buffer, as after a reset.
    d->ResetState();
    *params = d->params_;
    *out = d;
    return done(PLATGFX_OK, "");
}

// Holds a reference on the interface object for the device's whole life. An executor passed in is
// not owned: the device never deletes it, and it must still exist at the final Release, which
// calls it. Without one, the device's own null executor is used.
PlatGfx9Device::PlatGfx9Device(PlatGfx9* d3d, uint32_t adapter, uint32_t behaviour, PlatGfxExecutor* executor)
    : d3d_(d3d), adapter_(adapter), behaviour_(behaviour), adapterConfig_(*d3d->Adapter(adapter)),
      executor_(executor ? executor : &nullExecutor_) {
    d3d_->AddRef();
    // The starting gamma ramp is the identity over 16 bits: multiplying by 257 maps 0 to 0 and 255
    // to 65535. Reset does not touch the ramp.
    for (uint32_t i = 0; i < 256; ++i)
        gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = uint16_t(i * 257);
    ResetState();
}

PlatGfx9Device::~PlatGfx9Device() { d3d_->Release(); }

uint32_t PlatGfx9Device::AddRef() { return ++refs_; }

// The last reference tears the device down in a fixed order: bindings first, while the executor
// still serves the device, then DeviceGone, then the leak reports, and last the swap chain
// surfaces and the device itself.
uint32_t PlatGfx9Device::Release() {
    if (!refs_)
        return 0;
    if (--refs_)
        return refs_;
    PlatGfxLogRecord("Device::Release", PlatGfxLogArgs{}, PLATGFX_OK, "");
    // This frees objects the caller had released but that were still bound. What stays in live_
    // afterwards is held by caller references, so it is a leak to report.
    UnbindAll();
    executor_->DeviceGone(this);
    std::vector<PlatGfxObject*> leaked;
    leaked.swap(live_);
    for (PlatGfxObject* o : leaked) {
        PlatGfxReportLeak(std::string(o->Kind()) + " " + Str(o) + " still referenced (" + Str(o->refs_) +
                          ") at device release, created by " + o->creation_);
        o->device_ = nullptr;  // its last Release frees it
    }
    for (PlatGfxSurface* s : {backBuffer_, autoDepth_}) {
        if (!s)
            continue;
        // Swap chain surfaces are not in live_, so they are examined on their own. A referenced
        // one is cut loose: with device ownership cleared and no device, the caller's last Release
        // deletes it as an ordinary object.
        if (s->refs_) {
            PlatGfxReportLeak(std::string("Surface ") + Str(s) + " still referenced (" + Str(s->refs_) +
                              ") at device release, obtained by " + s->creation_);
            s->deviceOwned_ = false;
            s->device_ = nullptr;
        } else {
            delete s;
        }
    }
    backBuffer_ = autoDepth_ = nullptr;
    delete this;
    return 0;
}

// Changes nothing, so CreateDevice and Reset can both ask before they build or destroy anything.
// The returned code does not tell which rule failed.
PlatGfxResult PlatGfx9Device::CheckParams(const PlatGfxPresentParams& p) const {
    const PlatGfxAdapterConfig& a = adapterConfig_;
    if (p.swapEffect < PLATGFX_SWAPEFFECT_DISCARD || p.swapEffect > PLATGFX_SWAPEFFECT_COPY || p.backBufferCount > 3)
        return PLATGFX_ERR_INVALIDCALL;
    // Our windows report no client size, so a zero size cannot be filled in.
    if (!p.backBufferWidth || !p.backBufferHeight || p.backBufferWidth > 8192 || p.backBufferHeight > 8192)
        return PLATGFX_ERR_INVALIDCALL;
    uint32_t bb = p.backBufferFormat;
    // In a window the back buffer must suit the desktop format, and unknown means the desktop's
    // own. A refresh rate belongs to full screen and is refused here.
    if (p.windowed) {
        if (bb == PLATGFX_FMT_UNKNOWN)
            bb = a.desktop.format;
        if (p.fullScreenRefreshRate)
            return PLATGFX_ERR_INVALIDCALL;
        if (PLATGFX_OK != const_cast<PlatGfx9*>(d3d_)->CheckDeviceType(adapter_, PLATGFX_DEVTYPE_HAL,
                                                                       a.desktop.format, bb, 1))
            return PLATGFX_ERR_INVALIDCALL;
    } else {
        // Full screen needs a listed mode of exactly this size. A back buffer with alpha also
        // matches modes of its twin format, and a refresh rate of 0 accepts whichever rate the
        // mode has.
        bool found = false;
        for (const PlatGfxDisplayMode& m : a.modes)
            found |= (m.format == bb || (m.format != bb && m.format == PlatGfxDisplayTwin(bb))) && m.width == p.backBufferWidth && m.height == p.backBufferHeight &&
                     (!p.fullScreenRefreshRate || m.refreshRate == p.fullScreenRefreshRate);
        if (!found)
            return PLATGFX_ERR_INVALIDCALL;
    }
    // Default, one and immediate are accepted everywhere. The values 2, 4 and 8 are allowed in
    // full screen alone.
    uint32_t interval = p.presentationInterval;
    if (interval != PLATGFX_PRESENT_INTERVAL_DEFAULT && interval != PLATGFX_PRESENT_INTERVAL_ONE &&
        interval != PLATGFX_PRESENT_INTERVAL_IMMEDIATE &&
        (p.windowed || (interval != 2 && interval != 4 && interval != 8)))
        return PLATGFX_ERR_INVALIDCALL;
    // Without multisampling the quality must be 0. With it, the quality is an index below the
    // reported level count, so 2 levels allow 0 and 1; the swap effect must be discard, and the
    // back buffer may not be lockable.
    if (p.multiSampleType == PLATGFX_MULTISAMPLE_NONE) {
        if (p.multiSampleQuality)
            return PLATGFX_ERR_INVALIDCALL;
    } else {
        uint32_t levels = 0;
        if (PLATGFX_OK != const_cast<PlatGfx9*>(d3d_)->CheckDeviceMultiSampleType(
                              adapter_, PLATGFX_DEVTYPE_HAL, bb, p.windowed, p.multiSampleType, &levels) ||
            p.multiSampleQuality >= levels || p.swapEffect != PLATGFX_SWAPEFFECT_DISCARD ||
            (p.flags & PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER))
            return PLATGFX_ERR_INVALIDCALL;
    }
    if (p.enableAutoDepthStencil &&
        (!PlatGfxFormatDepth(p.autoDepthStencilFormat) ||
         !d3d_->FormatSupported(adapter_, PLATGFX_USAGE_DEPTHSTENCIL, PLATGFX_RTYPE_SURFACE, p.autoDepthStencilFormat)))
        return PLATGFX_ERR_INVALIDCALL;
    return PLATGFX_OK;
}

// Fills in the defaults, then creates and binds the swap chain surfaces. The old ones must already
// be unbound and dropped, since the pointers are simply overwritten. The parameters must have
// passed CheckParams, because the result of MakeImage is not looked at.
void PlatGfx9Device::BuildSwapChain(const PlatGfxPresentParams& given) {
    params_ = given;
    if (params_.windowed && params_.backBufferFormat == PLATGFX_FMT_UNKNOWN)
        params_.backBufferFormat = adapterConfig_.desktop.format;
    // Whatever the count, one image stands for all the back buffers, and GetBackBuffer returns it
    // for each valid index.
    if (!params_.backBufferCount)
        params_.backBufferCount = 1;
    auto make = [&](uint32_t format, uint32_t usage, const char* what) {
        PlatGfxSurface* s = new PlatGfxSurface(this, what);
        MakeImage(&s->image_, params_.backBufferWidth, params_.backBufferHeight, format);
        s->pool_ = PLATGFX_POOL_DEFAULT;
        s->usage_ = usage;
        s->multiSample_ = params_.multiSampleType;
        s->multiSampleQuality_ = params_.multiSampleQuality;
        // The surfaces start without caller references and belong to the device, so a caller's
        // AddRef and Release pair does not free them. They are not tracked in live_ and therefore
        // do not reduce the available texture memory.
        s->deviceOwned_ = true;
        s->refs_ = 0;
        return s;
    };
    backBuffer_ = make(params_.backBufferFormat, PLATGFX_USAGE_RENDERTARGET, "GetBackBuffer (back buffer)");
    backBuffer_->lockable_ = (params_.flags & PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    if (params_.enableAutoDepthStencil) {
        autoDepth_ = make(params_.autoDepthStencilFormat, PLATGFX_USAGE_DEPTHSTENCIL,
                          "GetDepthStencilSurface (automatic depth surface)");
        autoDepth_->lockable_ = false;
    }
    // The device's own bindings are counted like any others, so UnbindAll can undo them in the
    // same way. Without an automatic depth buffer, depthStencil_ becomes null.
    renderTarget_ = backBuffer_;
    backBuffer_->Bind();
    depthStencil_ = autoDepth_;
    if (autoDepth_)
        autoDepth_->Bind();
    // The viewport is set here and not in ResetState, because it depends on the size of the new
    // target.
    viewport_ = {0, 0, params_.backBufferWidth, params_.backBufferHeight, 0.0f, 1.0f};
}

// Deletes without looking at references or bindings. Reset calls it after it has found no caller
// references and after UnbindAll, so that no slot is left pointing at freed memory.
void PlatGfx9Device::DropSwapChain() {
    for (PlatGfxSurface* s : {backBuffer_, autoDepth_}) {
        // The executor is told while the surface still exists, so it can let go of what it keeps
        // for it.
        if (s)
            executor_->Dropping(this, s);
        delete s;
    }
    backBuffer_ = autoDepth_ = nullptr;
}

// Puts the plain states back to their defaults: render, stage and sampler states, transforms,
// material, lights, clip planes and shader constants. Bindings, viewport and gamma are not
// touched. It reads params_, so it must run after the parameters are stored.
void PlatGfx9Device::ResetState() {
    renderStates_.assign(256, 0);
    // Depth testing starts out on exactly when the device has an automatic depth buffer. The call
    // from the constructor comes before the parameters are known, which is why CreateDevice runs
    // this method a second time.
    renderStates_[PLATGFX_RS_ZENABLE] = params_.enableAutoDepthStencil ? 1 : 0;
    renderStates_[PLATGFX_RS_FILLMODE] = 3;
    renderStates_[PLATGFX_RS_ZWRITEENABLE] = 1;
    renderStates_[PLATGFX_RS_SRCBLEND] = 2;
    renderStates_[PLATGFX_RS_DESTBLEND] = 1;
    renderStates_[PLATGFX_RS_CULLMODE] = PLATGFX_CULL_CCW;
    renderStates_[PLATGFX_RS_ZFUNC] = 4;
    renderStates_[PLATGFX_RS_ALPHAFUNC] = 8;
    renderStates_[PLATGFX_RS_LIGHTING] = 1;
    renderStates_[PLATGFX_RS_COLORWRITEENABLE] = 0xF;
    renderStates_[PLATGFX_RS_MULTISAMPLEANTIALIAS] = 1;
    renderStates_[PLATGFX_RS_SHADEMODE] = 2;
    renderStates_[PLATGFX_RS_STENCILFAIL] = renderStates_[PLATGFX_RS_STENCILZFAIL] =
        renderStates_[PLATGFX_RS_STENCILPASS] = 1;
    renderStates_[PLATGFX_RS_STENCILFUNC] = PLATGFX_CMP_ALWAYS;
    renderStates_[PLATGFX_RS_STENCILMASK] = renderStates_[PLATGFX_RS_STENCILWRITEMASK] = 0xFFFFFFFF;
    renderStates_[PLATGFX_RS_FOGVERTEXMODE] = 0;
    renderStates_[PLATGFX_RS_FOGEND] = FloatBits(1.0f);
    renderStates_[PLATGFX_RS_FOGDENSITY] = FloatBits(1.0f);
    renderStates_[PLATGFX_RS_LOCALVIEWER] = 1;
    renderStates_[PLATGFX_RS_COLORVERTEX] = 1;
    renderStates_[PLATGFX_RS_DIFFUSEMATERIALSOURCE] = PLATGFX_MCS_COLOR1;
    renderStates_[PLATGFX_RS_SPECULARMATERIALSOURCE] = PLATGFX_MCS_COLOR2;
    renderStates_[PLATGFX_RS_BLENDOP] = 1;
    renderStates_[PLATGFX_RS_BLENDFACTOR] = 0xFFFFFFFF;
    renderStates_[PLATGFX_RS_TEXTUREFACTOR] = 0xFFFFFFFF;
    // Stage 0 starts by modulating its texture with the current color, and the later stages are
    // disabled. Each stage reads the texture coordinate set with its own number.
    for (uint32_t i = 0; i < stageStates_.size(); ++i) {
        auto& t = stageStates_[i];
        t.fill(0);
        t[PLATGFX_TSS_COLOROP] = i ? PLATGFX_TOP_DISABLE : PLATGFX_TOP_MODULATE;
        t[PLATGFX_TSS_ALPHAOP] = i ? PLATGFX_TOP_DISABLE : PLATGFX_TOP_SELECTARG1;
        t[PLATGFX_TSS_COLORARG1] = t[PLATGFX_TSS_ALPHAARG1] = PLATGFX_TA_TEXTURE;
        t[PLATGFX_TSS_COLORARG2] = t[PLATGFX_TSS_ALPHAARG2] = PLATGFX_TA_CURRENT;
        t[PLATGFX_TSS_COLORARG0] = t[PLATGFX_TSS_ALPHAARG0] = t[PLATGFX_TSS_RESULTARG] = PLATGFX_TA_CURRENT;
        t[PLATGFX_TSS_TEXCOORDINDEX] = i;
    }
    for (auto& sm : samplerStates_) {
        sm.fill(0);
        sm[PLATGFX_SAMP_ADDRESSU] = sm[PLATGFX_SAMP_ADDRESSV] = sm[PLATGFX_SAMP_ADDRESSW] = PLATGFX_TADDRESS_WRAP;
        sm[PLATGFX_SAMP_MAGFILTER] = sm[PLATGFX_SAMP_MINFILTER] = PLATGFX_TEXF_POINT;
        sm[PLATGFX_SAMP_MAXANISOTROPY] = 1;
    }
    for (auto& c : clipPlanes_)
        c.fill(0.0f);
    PlatGfxMatrix identity{};
    for (int r = 0; r < 4; ++r)
        identity.m[r][r] = 1.0f;
    transforms_.fill(identity);
    worlds_.fill(identity);
    // The version counters only move forward, so a holder of an older copy sees a difference after
    // a reset too, even if the values happen to be the same.
    ++worldVersion_;
    material_ = {};
    lights_.clear();
    ++vsConstantsVersion_;
    // Four floats for each register, with room for at least 256 registers whatever the caps say.
    // SetVertexShaderConstantF enlarges the array when software processing needs more.
    vsConstants_.assign(size_t(std::max(adapterConfig_.caps.maxVertexShaderConst, 256u)) * 4, 0.0f);
    psConstants_.assign(8 * 4, 0.0f);
    fvf_ = 0;
}

template <class T>
void PlatGfx9Device::Rebind(T*& slot, std::type_identity_t<T>* object) {
    if (slot == object)
        return;
    // The new object is bound before the old one is let go. Two levels of one texture share a
    // single count, so it goes 1, 2, 1; the other order would pass through 0 and could delete the
    // texture that is about to be used.
    if (object)
        static_cast<PlatGfxObject*>(object)->Bind();
    T* old = slot;
    // The slot is updated before the Unbind, which may delete the old object, so the slot never
    // points at freed memory.
    slot = object;
    if (old)
        static_cast<PlatGfxObject*>(old)->Unbind();
}

// The older call shape binds target and depth itself.
template void PlatGfx9Device::Rebind<PlatGfxSurface>(PlatGfxSurface*&, PlatGfxSurface*);

// Clears every counted slot, each through Rebind so that the last binding of a released object
// frees it. State that holds no object, such as the fixed vertex format, keeps its value.
void PlatGfx9Device::UnbindAll() {
    for (PlatGfxBaseTexture*& t : textures_)
        Rebind(t, nullptr);
    for (PlatGfxStreamBinding& s : streams_) {
        Rebind(s.buffer, nullptr);
        s.offset = s.stride = 0;
    }
    Rebind(indices_, nullptr);
    Rebind(declaration_, nullptr);
    Rebind(vertexShader_, nullptr);
    Rebind(pixelShader_, nullptr);
    Rebind(renderTarget_, nullptr);
    Rebind(depthStencil_, nullptr);
}

template <class T>
T* PlatGfx9Device::Track(T* object) {
    // Called once an object is fully set up, so creations that fail never appear in live_. The
    // list keeps creation order, and leak reports follow it.
    live_.push_back(object);
    return object;
}

// Called when the caller's last reference goes. The executor is told as well, while the pointer is
// still valid. An object that is not in the list is ignored, so the call does no harm there.
void PlatGfx9Device::Forget(PlatGfxObject* object) {
    auto it = std::find(live_.begin(), live_.end(), object);
    if (it != live_.end())
        live_.erase(it);
    executor_->Released(this, object);
}

void PlatGfx9Device::Record(const char* call, const PlatGfxLogArgs& args, PlatGfxResult result, const char* note) {
    PlatGfxLogRecord(call, args, result, note);
}

void PlatGfx9Device::Record(const char* call, const PlatGfxLogArgs& args, PlatGfxResult result, std::string note) {
    PlatGfxLogRecord(call, args, result, std::move(note));
}

void PlatGfx9Device::Record(const char* call, std::string args, PlatGfxResult result, std::string note) {
    PlatGfxLogRecord(call, std::move(args), result, std::move(note));
}

template <class A>
bool PlatGfx9Device::Injected(const char* call, const A& args, PlatGfxResult* result) {
    // The one place where device calls meet the failure script; the template serves both forms of
    // arguments. Each call made here counts as one use, whether or not the call's arguments would
    // have been valid. When it answers true, the entry is already logged and the caller must
    // return at once.
    bool lose = false;
    uint32_t answers = 0;
    if (!PlatGfxScriptTake(call, result, &lose, &answers))
        return false;
    // The loss is set before the entry is written, and the call itself returns the scripted
    // result.
    if (lose)
        LoseDevice(answers);
    Record(call, args, *result, lose ? "scripted device loss" : "scripted");
    return true;
}

bool PlatGfx9Device::Inject(const char* call, const PlatGfxLogArgs& args, PlatGfxResult* result) {
    return Injected(call, args, result);
}

bool PlatGfx9Device::Inject(const char* call, const std::string& args, PlatGfxResult* result) {
    return Injected(call, args, result);
}

// With a count of 0 the device goes straight to the state where a Reset is allowed. With 2,
// TestCooperativeLevel answers lost twice before it asks for a reset.
void PlatGfx9Device::LoseDevice(uint32_t lostAnswers) {
    lost_ = lostAnswers ? LostState::Lost : LostState::NotReset;
    lostAnswers_ = lostAnswers;
}

// Lists the tracked objects with id, reference count and creating call. The swap chain surfaces
// are added only while a caller holds them, since the device keeps them alive anyway.
std::vector<std::string> PlatGfx9Device::LiveObjects() const {
    std::vector<std::string> out;
    for (const PlatGfxObject* o : live_)
        out.push_back(std::string(o->Kind()) + " " + Str(o) + " (" + Str(o->refs_) + "): " + o->creation_);
    for (const PlatGfxSurface* s : {backBuffer_, autoDepth_})
        if (s && s->refs_)
            out.push_back("Surface " + Str(s) + " (" + Str(s->refs_) + "): " + s->creation_);
    return out;
}

// A call's log entry, written when it goes out of scope.
#define PLATGFX_CALL(name, args)                        \
    const char* call_ = name;                           \
    const PlatGfxLogArgs args_ = args;                  \
    {                                                   \
        PlatGfxResult injected_;                        \
        if (Inject(call_, args_, &injected_))           \
            return injected_;                           \
    }
// Logs and returns in one step, so no path can return a result without an entry. It needs names
// call_ and args_ in scope; functions that take their call name as a parameter declare the two by
// hand for this reason. The do-while lets it stand as the single statement of an if.
#define PLATGFX_DONE(result, note)                      \
    do {                                                \
        PlatGfxResult r_ = (result);                    \
        Record(call_, args_, r_, note);                 \
        return r_;                                      \
    } while (0)

// ---- Device calls ----

PlatGfxResult PlatGfx9Device::TestCooperativeLevel() {
    PLATGFX_CALL("TestCooperativeLevel", Args());
    if (lost_ == LostState::Lost) {
        // The last of the lost answers switches the state but still reports the loss. With a count
        // of 1, this call answers DEVICELOST and the next one DEVICENOTRESET.
        if (lostAnswers_ && !--lostAnswers_)
            lost_ = LostState::NotReset;
        PLATGFX_DONE(PLATGFX_ERR_DEVICELOST, "");
    }
    PLATGFX_DONE(lost_ == LostState::NotReset ? PLATGFX_ERR_DEVICENOTRESET : PLATGFX_OK, "");
}

uint32_t PlatGfx9Device::GetAvailableTextureMem() {
    // Adds up the tracked resources; videoBytes_ is set for default-pool resources only, so the
    // other pools cost nothing here. Released objects that are still bound have left the list and
    // no longer count.
    uint64_t total = uint64_t(adapterConfig_.videoMemoryMB) << 20, used = 0;
    for (const PlatGfxObject* o : live_)
        if (auto* r = dynamic_cast<const PlatGfxResource*>(o))
            used += r->videoBytes_;
    // The answer is rounded down to whole megabytes: 64 MB with 100 bytes in use gives 63 MB. It
    // is capped at 4095 MB to fit in 32 bits. The creation calls compare against this rounded
    // figure, so they refuse slightly before the memory is truly used up.
    uint64_t left = used < total ? total - used : 0;
    return uint32_t(std::min<uint64_t>(left & ~uint64_t(0xFFFFF), 0xFFF00000u));
}

PlatGfxResult PlatGfx9Device::EvictManagedResources() {
    // No resource moves; the call is logged and can be made to fail by the script, and that is its
    // whole effect.
    PLATGFX_CALL("EvictManagedResources", Args());
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::GetDirect3D(PlatGfx9** out) {
    if (!out)
        return PLATGFX_ERR_INVALIDCALL;
    // The caller receives a reference of its own and must release it.
    d3d_->AddRef();
    *out = d3d_;
    return PLATGFX_OK;
}

PlatGfxResult PlatGfx9Device::GetDeviceCaps(PlatGfxCaps* out) {
    if (!out)
        return PLATGFX_ERR_INVALIDCALL;
    *out = adapterConfig_.caps;
    // The ordinal is set to the adapter the device was created on, whatever number the configured
    // caps carry.
    out->adapterOrdinal = adapter_;
    return PLATGFX_OK;
}

PlatGfxResult PlatGfx9Device::GetDisplayMode(uint32_t swapChain, PlatGfxDisplayMode* out) {
    PLATGFX_CALL("GetDisplayMode", Args(swapChain));
    if (swapChain || !out)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    *out = DisplayMode();
    PLATGFX_DONE(PLATGFX_OK, "");
}

// A windowed device shows the desktop's mode. In full screen the mode comes from the back buffer's
// size, with its format replaced by the display twin: an A8R8G8B8 back buffer reports X8R8G8B8.
// Without a requested rate, the first listed mode that fits supplies one.
PlatGfxDisplayMode PlatGfx9Device::DisplayMode() const {
    if (params_.windowed)
        return adapterConfig_.desktop;
    PlatGfxDisplayMode out{params_.backBufferWidth, params_.backBufferHeight, params_.fullScreenRefreshRate,
                           params_.backBufferFormat};
    for (const PlatGfxDisplayMode& m : adapterConfig_.modes)
        if (m.format == PlatGfxDisplayTwin(params_.backBufferFormat) && m.width == out.width &&
            m.height == out.height && (!params_.fullScreenRefreshRate || m.refreshRate == out.refreshRate)) {
            out.format = m.format;
            out.refreshRate = m.refreshRate;
            break;
        }
    return out;
}

// Rebuilds the swap chain with new parameters. All refusals come before anything is destroyed, so
// after a failure the old surfaces and bindings are still in place, though the device then waits
// for another Reset. The macro for device calls is not used, because a scripted failure has to
// change the lost state as well.
PlatGfxResult PlatGfx9Device::Reset(PlatGfxPresentParams* params) {
    PlatGfxLogArgs args = Args(Ptr(params));
    if (params)
        AddArgs(args, params->backBufferWidth, params->backBufferHeight,
                            params->backBufferFormat, params->windowed,
                            params->autoDepthStencilFormat);
    const char* call_ = "Reset";
    const PlatGfxLogArgs& args_ = args;
    {
        // A reset that fails for any reason leaves the device waiting for another.
        PlatGfxResult injected;
        if (Inject(call_, args_, &injected)) {
            if (lost_ == LostState::None)
                lost_ = LostState::NotReset;
            return injected;
        }
    }
    if (!params)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    // While the device still counts down its lost answers, a reset is refused and the state stays
    // as it is. TestCooperativeLevel has to answer DEVICENOTRESET first.
    if (lost_ == LostState::Lost)
        PLATGFX_DONE(PLATGFX_ERR_DEVICELOST, "device cannot be reset yet");
    // An open scene is ended from here on, even if the reset goes on to fail.
    inScene_ = false;
    std::string blocker;
    // The first default-pool resource that the caller still holds blocks the reset, and the note
    // names the call that created it. One that is merely bound is not in live_ and is freed by
    // UnbindAll below.
    for (const PlatGfxObject* o : live_)
        if (auto* r = dynamic_cast<const PlatGfxResource*>(o); r && r->pool_ == PLATGFX_POOL_DEFAULT) {
            blocker = std::string("default-pool ") + o->Kind() + " " + Str(o) + " alive, created by " + o->creation_;
            break;
        }
    for (const PlatGfxSurface* s : {backBuffer_, autoDepth_})
        if (blocker.empty() && s && s->refs_)
            blocker = "reference to " + s->creation_ + " alive";
    PlatGfxResult check = blocker.empty() ? CheckParams(*params) : PLATGFX_ERR_INVALIDCALL;
    if (check != PLATGFX_OK) {
        lost_ = LostState::NotReset;
        PLATGFX_DONE(check, blocker.empty() ? "presentation parameters refused" : blocker);
    }
    // Works on a copy, so that a window missing from the new parameters can be taken from the old
    // ones. The caller's structure is overwritten once the new swap chain stands.
    PlatGfxPresentParams p = *params;
    if (!p.deviceWindow)
        p.deviceWindow = params_.deviceWindow;
    // The order matters. The bindings go first because the target and depth slots point at the old
    // surfaces, then those are deleted, then new ones are built, and the default state comes last
    // because it depends on the new parameters. The executor hears of the reset when all of it is
    // in place.
    UnbindAll();
    DropSwapChain();
    BuildSwapChain(p);
    ResetState();
    *params = params_;
    lost_ = LostState::None;
    executor_->Reset(this);
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::Present(const PlatGfxRect* source, const PlatGfxRect* dest, uint32_t window,
                                      const void* dirtyRegion) {
    PLATGFX_CALL("Present", Args(source, dest, window, Ptr(dirtyRegion)));
    // A scene must be closed before presenting. A lost device answers DEVICELOST here even when it
    // is ready to be reset; TestCooperativeLevel is the call that tells the two states apart.
    if (inScene_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "inside a scene");
    if (lost_ != LostState::None)
        PLATGFX_DONE(PLATGFX_ERR_DEVICELOST, "");
    if (window && !PlatWindowExists(window))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "no such window");
    // The executor receives the device alone: the rectangles, the window and the dirty region
    // appear in the log but have no effect on what is presented.
    executor_->Present(this);
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type,
                                            PlatGfxSurface** out) {
    PLATGFX_CALL("GetBackBuffer", Args(swapChain, index, type));
    if (out)
        *out = nullptr;
    if (!out || swapChain || index >= params_.backBufferCount || type != PLATGFX_BACKBUFFER_TYPE_MONO || !backBuffer_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    // The caller gets a counted reference and has to return it before a Reset, which refuses while
    // one is held.
    backBuffer_->AddRef();
    *out = backBuffer_;
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetDialogBoxMode(uint32_t enable) {
    PLATGFX_CALL("SetDialogBoxMode", Args(enable));
    // Switching the mode off is accepted in any case; switching it on needs a lockable back buffer
    // without multisampling. No state is kept.
    if (enable && (!(params_.flags & PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER) || params_.multiSampleType))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "needs a lockable back buffer");
    PLATGFX_DONE(PLATGFX_OK, "");
}

void PlatGfx9Device::SetGammaRamp(uint32_t swapChain, uint32_t flags, const PlatGfxGammaRamp* ramp) {
    Record("SetGammaRamp", Args(swapChain, flags, Ptr(ramp)), PLATGFX_OK);
    // Swap chain 0 is the only one, so a ramp for another is logged and then ignored. There is no
    // result to report this through.
    if (ramp && !swapChain)
        gamma_ = *ramp;
}

void PlatGfx9Device::GetGammaRamp(uint32_t swapChain, PlatGfxGammaRamp* ramp) {
    Record("GetGammaRamp", Args(swapChain), PLATGFX_OK);
    if (ramp && !swapChain)
        *ramp = gamma_;
}

// ---- Resources ----

bool PlatGfx9Device::BuildLevels(PlatGfxBaseTexture* t, const std::string& creation, uint32_t faces, uint32_t width,
                                 uint32_t height, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool) {
    // Creates all levels of all faces and sets the texture's description. On failure the texture
    // has already been deleted together with its levels, so the caller must not touch it again.
    uint64_t bytes = 0;
    t->pool_ = pool;
    t->usage_ = usage;
    t->format_ = format;
    t->levels_ = levels;
    t->faces_ = faces;
    for (uint32_t f = 0; f < faces; ++f) {
        for (uint32_t l = 0; l < levels; ++l) {
            PlatGfxSurface* s = new PlatGfxSurface(this, creation);
            // Each side halves until it stops at 1: level 3 of a 16x4 texture is 2x1.
            MakeImage(&s->image_, std::max(1u, width >> l), std::max(1u, height >> l), format);
            s->pool_ = pool;
            s->usage_ = usage;
            // Linking the level to its texture is what makes locks, references and bindings
            // forward there. The texture's destructor deletes the level.
            s->container_ = t;
            s->level_ = l;
            s->face_ = f;
            s->deviceOwned_ = true;
            s->lockable_ = pool != PLATGFX_POOL_DEFAULT || (usage & PLATGFX_USAGE_DYNAMIC);
            bytes += s->image_.bytes.size();
            t->surfaces_.push_back(s);
        }
        // The whole face starts out dirty, so the first UpdateTexture from this texture copies
        // everything even if no lock has marked a region.
        t->dirty_[f] = {0, 0, int32_t(width), int32_t(height)};
    }
    if (pool == PLATGFX_POOL_DEFAULT) {
        // The new texture is not tracked yet and has no videoBytes_, so its own size is not
        // counted twice in this comparison.
        if (bytes > GetAvailableTextureMem()) {
            delete t;
            return false;
        }
        t->videoBytes_ = bytes;
    }
    return true;
}

template <class B>
PlatGfxResult PlatGfx9Device::CreateBuffer(const char* call, const PlatGfxLogArgs& args, uint32_t length,
                                           uint32_t usage, uint32_t fvfOrFormat, uint32_t pool, B** out,
                                           void* shared) {
    // Builds both buffer kinds. What differs is the meaning of fvfOrFormat, a vertex format for
    // one and an index format for the other, and that index buffers must name one of two formats.
    // The script has had its turn in the calling method, so it is not asked again.
    constexpr bool kVertex = std::is_same_v<B, PlatGfxVertexBuffer>;
    const char* call_ = call;
    const PlatGfxLogArgs& args_ = args;
    if (out)
        *out = nullptr;
    // A buffer may be up to 256 MB, the scratch pool is refused, and a usage bit outside the
    // listed ones makes the call fail instead of being dropped.
    if (!out || shared || !length || length > (256u << 20) || pool > PLATGFX_POOL_SYSTEMMEM ||
        (!kVertex && fvfOrFormat != PLATGFX_FMT_INDEX16 && fvfOrFormat != PLATGFX_FMT_INDEX32) ||
        (usage & ~uint32_t(PLATGFX_USAGE_WRITEONLY | PLATGFX_USAGE_SOFTWAREPROCESSING | PLATGFX_USAGE_DYNAMIC | 0x20 | 0x40)))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "bad argument");
    if ((usage & PLATGFX_USAGE_DYNAMIC) && pool == PLATGFX_POOL_MANAGED)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "dynamic buffers cannot be managed");
    if (pool == PLATGFX_POOL_DEFAULT && length > GetAvailableTextureMem())
        PLATGFX_DONE(PLATGFX_ERR_OUTOFVIDEOMEMORY, "");
    // The creating call and its arguments are kept as text in the object, where leak reports and
    // refused resets quote them.
    B* b = new B(this, std::string(call_) + "(" + args_.Text() + ")");
    b->pool_ = pool;
    b->usage_ = usage;
    if constexpr (kVertex)
        b->fvf_ = fvfOrFormat;
    else
        b->format_ = fvfOrFormat;
    b->vertex_ = kVertex;
    b->bytes_.assign(length, 0);
    if (pool == PLATGFX_POOL_DEFAULT)
        b->videoBytes_ = length;
    *out = Track(b);
    PLATGFX_DONE(PLATGFX_OK, Str(static_cast<PlatGfxObject*>(b)));
}

PlatGfxResult PlatGfx9Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                            uint32_t format, uint32_t pool, PlatGfxTexture** out, void* shared) {
    PLATGFX_CALL("CreateTexture",
                 Args(width, height, levels, Hex(usage), format, pool));
    if (out)
        *out = nullptr;
    std::string creation = std::string(call_) + "(" + args_.Text() + ")";
    const PlatGfxCaps& caps = adapterConfig_.caps;
    // The format query is given only the usages that bear on format support. Other bits still
    // reach the texture's usage_, but they do not make a format unsupported.
    const uint32_t kinds = PLATGFX_USAGE_RENDERTARGET | PLATGFX_USAGE_DEPTHSTENCIL | PLATGFX_USAGE_DYNAMIC;
    if (!out || shared || !width || !height || pool > PLATGFX_POOL_SCRATCH)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "bad argument");
    if (width > caps.maxTextureWidth || height > caps.maxTextureHeight)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "larger than the device allows");
    if ((usage & PLATGFX_USAGE_RENDERTARGET) && (pool != PLATGFX_POOL_DEFAULT || (usage & PLATGFX_USAGE_DYNAMIC)))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "render targets live in the default pool and are not dynamic");
    if ((usage & PLATGFX_USAGE_DYNAMIC) && pool == PLATGFX_POOL_MANAGED)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "dynamic textures cannot be managed");
    if (usage & PLATGFX_USAGE_DEPTHSTENCIL)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "no depth textures");
    // Scratch textures need just a format with a known size, since the device's format table does
    // not apply to them. The other pools ask the adapter.
    if (pool == PLATGFX_POOL_SCRATCH ? !PlatGfxFormatBytes(format)
                                     : !d3d_->FormatSupported(adapter_, usage & kinds, PLATGFX_RTYPE_TEXTURE, format))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "format not supported for this use");
    // Zero levels asks for the full chain, so 256x64 gets 9. A number above the chain length is
    // refused, not clamped.
    uint32_t chain = ChainLength(width, height);
    if (!levels)
        levels = chain;
    if (levels > chain)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "more levels than the size has");
    if (PlatGfxFormatCompressed(format) && (width % 4 || height % 4))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "compressed size not a multiple of 4");
    // On a card limited to powers of two, another size passes only if the conditional cap is
    // present and there is a single level. Scratch textures are exempt.
    if (pool != PLATGFX_POOL_SCRATCH && (!Pow2(width) || !Pow2(height)) && (caps.textureCaps & PLATGFX_PTEXTURECAPS_POW2) &&
        (!(caps.textureCaps & PLATGFX_PTEXTURECAPS_NONPOW2CONDITIONAL) || levels > 1))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "size not a power of two");
    PlatGfxTexture* t = new PlatGfxTexture(this, creation);
    // BuildLevels has already deleted the texture when it answers false, so there is nothing to
    // clean up here.
    if (!BuildLevels(t, creation, 1, width, height, levels, usage, format, pool))
        PLATGFX_DONE(PLATGFX_ERR_OUTOFVIDEOMEMORY, "");
    *out = Track(t);
    PLATGFX_DONE(PLATGFX_OK, Str(static_cast<PlatGfxObject*>(t)));
}

PlatGfxResult PlatGfx9Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                                uint32_t pool, PlatGfxCubeTexture** out, void* shared) {
    PLATGFX_CALL("CreateCubeTexture", Args(edge, levels, Hex(usage), format, pool));
    if (out)
        *out = nullptr;
    std::string creation = std::string(call_) + "(" + args_.Text() + ")";
    const PlatGfxCaps& caps = adapterConfig_.caps;
    const uint32_t kinds = PLATGFX_USAGE_RENDERTARGET | PLATGFX_USAGE_DEPTHSTENCIL | PLATGFX_USAGE_DYNAMIC;
    if (!out || shared || !edge || pool > PLATGFX_POOL_SCRATCH || edge > caps.maxTextureWidth)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "bad argument");
    if (!(caps.textureCaps & PLATGFX_PTEXTURECAPS_CUBEMAP))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "no cube textures");
    // Joins the pool rules that CreateTexture tests one by one: targets belong to the default pool
    // and are not dynamic, dynamic textures are not managed, and depth usage is refused
    // altogether.
    if (((usage & PLATGFX_USAGE_RENDERTARGET) && (pool != PLATGFX_POOL_DEFAULT || (usage & PLATGFX_USAGE_DYNAMIC))) ||
        ((usage & PLATGFX_USAGE_DYNAMIC) && pool == PLATGFX_POOL_MANAGED) || (usage & PLATGFX_USAGE_DEPTHSTENCIL))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "usage and pool do not fit");
    if (pool == PLATGFX_POOL_SCRATCH ? !PlatGfxFormatBytes(format)
                                     : !d3d_->FormatSupported(adapter_, usage & kinds, PLATGFX_RTYPE_CUBETEXTURE, format))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "format not supported for this use");
    uint32_t chain = ChainLength(edge, edge);
    // Zero levels means the full chain when the card can have mipmapped cubes and a single level
    // when it cannot. An explicit number above 1 on such a card is refused.
    if (!levels)
        levels = (caps.textureCaps & PLATGFX_PTEXTURECAPS_MIPCUBEMAP) ? chain : 1;
    if (levels > chain || (levels > 1 && !(caps.textureCaps & PLATGFX_PTEXTURECAPS_MIPCUBEMAP)))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "levels not possible");
    // The edge must be a power of two whatever the caps say about other textures.
    if (!Pow2(edge) || (PlatGfxFormatCompressed(format) && edge % 4))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "edge not a power of two");
    PlatGfxCubeTexture* t = new PlatGfxCubeTexture(this, creation);
    if (!BuildLevels(t, creation, 6, edge, edge, levels, usage, format, pool))
        PLATGFX_DONE(PLATGFX_ERR_OUTOFVIDEOMEMORY, "");
    *out = Track(t);
    PLATGFX_DONE(PLATGFX_OK, Str(static_cast<PlatGfxObject*>(t)));
}

PlatGfxResult PlatGfx9Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                                 PlatGfxVertexBuffer** out, void* shared) {
    PLATGFX_CALL("CreateVertexBuffer", Args(length, Hex(usage), Hex(fvf), pool));
    return CreateBuffer(call_, args_, length, usage, fvf, pool, out, shared);
}

PlatGfxResult PlatGfx9Device::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                                PlatGfxIndexBuffer** out, void* shared) {
    PLATGFX_CALL("CreateIndexBuffer", Args(length, Hex(usage), format, pool));
    return CreateBuffer(call_, args_, length, usage, format, pool, out, shared);
}

// Common path for the three kinds of standalone surface. The script is asked here, so a call
// refused earlier by the public method does not use up a scripted failure. The two hand-made
// locals serve the logging macro.
PlatGfxResult PlatGfx9Device::CreateSurface(const char* call, const PlatGfxLogArgs& args, uint32_t width,
                                            uint32_t height, uint32_t format, uint32_t pool, uint32_t usage,
                                            uint32_t multiSample, uint32_t quality, bool lockable,
                                            PlatGfxSurface** out) {
    const char* call_ = call;
    const PlatGfxLogArgs& args_ = args;
    {
        PlatGfxResult injected;
        if (Inject(call, args, &injected))
            return injected;
    }
    if (out)
        *out = nullptr;
    if (!out || !width || !height || width > 8192 || height > 8192)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "bad argument");
    // The adapter is asked about target and depth usage only, and scratch surfaces skip the
    // question. For those, MakeImage below is what catches a format without a size.
    if (pool != PLATGFX_POOL_SCRATCH &&
        !d3d_->FormatSupported(adapter_, usage & (PLATGFX_USAGE_RENDERTARGET | PLATGFX_USAGE_DEPTHSTENCIL),
                               PLATGFX_RTYPE_SURFACE, format))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "format not supported for this use");
    if (multiSample) {
        uint32_t levels = 0;
        // The quality is an index below the number of levels that the adapter reports for this
        // format and sample type.
        if (d3d_->CheckDeviceMultiSampleType(adapter_, PLATGFX_DEVTYPE_HAL, format, params_.windowed, multiSample,
                                             &levels) != PLATGFX_OK ||
            quality >= levels)
            PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "multisampling not supported");
    } else if (quality) {
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "quality without multisampling");
    }
    PlatGfxSurface* s = new PlatGfxSurface(this, std::string(call) + "(" + args.Text() + ")");
    if (!MakeImage(&s->image_, width, height, format)) {
        // The surface has not been tracked yet, so it can be deleted directly without going
        // through Release.
        delete s;
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "format has no size");
    }
    s->pool_ = pool;
    s->usage_ = usage;
    s->multiSample_ = multiSample;
    s->multiSampleQuality_ = quality;
    s->lockable_ = lockable;
    if (pool == PLATGFX_POOL_DEFAULT) {
        // The size counted is that of the plain image; the sample type does not multiply it.
        if (s->image_.bytes.size() > GetAvailableTextureMem()) {
            delete s;
            PLATGFX_DONE(PLATGFX_ERR_OUTOFVIDEOMEMORY, "");
        }
        s->videoBytes_ = s->image_.bytes.size();
    }
    *out = Track(s);
    PLATGFX_DONE(PLATGFX_OK, Str(static_cast<PlatGfxObject*>(s)));
}

PlatGfxResult PlatGfx9Device::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                                 uint32_t multiSample, uint32_t quality, uint32_t lockable,
                                                 PlatGfxSurface** out, void* shared) {
    PlatGfxLogArgs args = Args(width, height, format, multiSample, quality, lockable);
    if (shared)
        return PLATGFX_ERR_INVALIDCALL;
    // Such a target could never be locked, since the surface's lock refuses multisampled surfaces,
    // so the combination is refused at creation. This happens before the script is asked.
    if (lockable && multiSample) {
        Record("CreateRenderTarget", args, PLATGFX_ERR_INVALIDCALL, "multisampled targets are not lockable");
        return PLATGFX_ERR_INVALIDCALL;
    }
    return CreateSurface("CreateRenderTarget", args, width, height, format, PLATGFX_POOL_DEFAULT,
                         PLATGFX_USAGE_RENDERTARGET, multiSample, quality, lockable != 0, out);
}

PlatGfxResult PlatGfx9Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                        uint32_t multiSample, uint32_t quality, uint32_t discard,
                                                        PlatGfxSurface** out, void* shared) {
    PlatGfxLogArgs args = Args(width, height, format, multiSample, quality, discard);
    // The format is tested here so that a color format cannot be created with depth usage. The
    // surface is made without lock access, and the discard argument is only logged.
    if (shared || !PlatGfxFormatDepth(format)) {
        Record("CreateDepthStencilSurface", args, PLATGFX_ERR_INVALIDCALL, "not a depth format");
        return PLATGFX_ERR_INVALIDCALL;
    }
    return CreateSurface("CreateDepthStencilSurface", args, width, height, format, PLATGFX_POOL_DEFAULT,
                         PLATGFX_USAGE_DEPTHSTENCIL, multiSample, quality, false, out);
}

PlatGfxResult PlatGfx9Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format,
                                                          uint32_t pool, PlatGfxSurface** out, void* shared) {
    PlatGfxLogArgs args = Args(width, height, format, pool);
    // Managed surfaces and depth formats are refused. What remains is lockable in each pool, the
    // default pool included, and carries no usage bits.
    if (shared || pool == PLATGFX_POOL_MANAGED || pool > PLATGFX_POOL_SCRATCH || PlatGfxFormatDepth(format)) {
        Record("CreateOffscreenPlainSurface", args, PLATGFX_ERR_INVALIDCALL, "pool or format not allowed");
        if (out)
            *out = nullptr;
        return PLATGFX_ERR_INVALIDCALL;
    }
    return CreateSurface("CreateOffscreenPlainSurface", args, width, height, format, pool, 0, 0, 0, true, out);
}

// ---- Copies ----

namespace {
// Copies a rectangle, scaling by nearest texel when the sizes differ. Both rectangles must lie
// inside their images, because nothing is checked here. The byte count of a pixel comes from the
// source, so the formats have to be equal or twins.
void CopyRect(const PlatGfxImage& src, const PlatGfxRect& sr, PlatGfxImage& dst, const PlatGfxRect& dr) {
    uint32_t bpp = PlatGfxFormatBytes(src.format);
    if (PlatGfxFormatCompressed(src.format)) {
        // Compressed data is copied in whole blocks and never scaled. The end is rounded up: with
        // bottom at 6, (6 + 3) / 4 is 2, so the partly covered second block row is included. The
        // start must lie on a block edge to land where intended.
        for (int32_t by = sr.top / 4; by < (sr.bottom + 3) / 4; ++by)
            std::memcpy(&dst.bytes[uint64_t(by - sr.top / 4 + dr.top / 4) * dst.pitch + uint64_t(dr.left / 4) * bpp],
                        &src.bytes[uint64_t(by) * src.pitch + uint64_t(sr.left / 4) * bpp],
                        uint64_t((sr.right + 3) / 4 - sr.left / 4) * bpp);
        return;
    }
    uint32_t sw = uint32_t(sr.right - sr.left), sh = uint32_t(sr.bottom - sr.top);
    uint32_t dw = uint32_t(dr.right - dr.left), dh = uint32_t(dr.bottom - dr.top);
    // Twin formats have the same layout, so conversion means copying the pixel and then filling
    // its alpha or unused bits with ones.
    bool convert = src.format != dst.format;
    for (uint32_t y = 0; y < dh; ++y) {
        // Each destination row picks its source row by proportion. Going from 2 rows to 4 takes
        // rows 0, 0, 1, 1, and from 4 to 2 takes rows 0 and 2. The product is in 64 bits, and the
        // columns work the same way.
        uint32_t syy = uint32_t(sr.top) + uint32_t(uint64_t(y) * sh / dh);
        uint8_t* drow = &dst.bytes[uint64_t(uint32_t(dr.top) + y) * dst.pitch + uint64_t(dr.left) * bpp];
        const uint8_t* srow = &src.bytes[uint64_t(syy) * src.pitch];
        if (sw == dw && !convert) {
            std::memcpy(drow, srow + uint64_t(sr.left) * bpp, uint64_t(dw) * bpp);
            continue;
        }
        for (uint32_t x = 0; x < dw; ++x) {
            uint32_t sx = uint32_t(sr.left) + uint32_t(uint64_t(x) * sw / dw);
            std::memcpy(drow + uint64_t(x) * bpp, srow + uint64_t(sx) * bpp, bpp);
            if (convert)
                FillAlpha(drow + uint64_t(x) * bpp, dst.format);
        }
    }
}

PlatGfxRect Whole(const PlatGfxImage& img) { return {0, 0, int32_t(img.width), int32_t(img.height)}; }
}  // namespace

// Copies the dirty part of a system-memory texture into a default-pool one and then marks the
// source as clean. The destination may be smaller, with its top level matching a lower level of
// the source. Everything is validated first, so a refusal copies nothing.
PlatGfxResult PlatGfx9Device::UpdateTexture(PlatGfxBaseTexture* source, PlatGfxBaseTexture* dest) {
    PLATGFX_CALL("UpdateTexture", Args(source, dest));
    if (!source || !dest || source == dest)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    if (source->pool_ != PLATGFX_POOL_SYSTEMMEM || dest->pool_ != PLATGFX_POOL_DEFAULT)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "source must be system memory, destination default pool");
    if (source->faces_ != dest->faces_ || source->format_ != dest->format_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "kind or format differ");
    const PlatGfxImage& d0 = dest->Level(0, 0)->image_;
    // Looks for the source level whose size equals the destination's top. With a 256x256 source of
    // 9 levels and a 64x64 destination of 7, k is 2 and the 7 levels left over are just enough.
    uint32_t k = 0;
    while (k < source->levels_ && (source->Level(0, k)->image_.width != d0.width ||
                                   source->Level(0, k)->image_.height != d0.height))
        ++k;
    if (k == source->levels_ || source->levels_ - k < dest->levels_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "sizes or level counts do not fit");
    for (PlatGfxSurface* s : source->surfaces_)
        if (s->locked_)
            PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "source locked");
    for (uint32_t f = 0; f < source->faces_; ++f) {
        PlatGfxRect d = source->dirty_[f];
        // A face that has not been marked since the last update is skipped.
        if (d.right <= d.left || d.bottom <= d.top)
            continue;
        for (uint32_t l = 0; l < dest->levels_; ++l) {
            const PlatGfxImage& si = source->Level(f, k + l)->image_;
            PlatGfxImage& di = dest->Level(f, l)->image_;
            // The dirty box is in the texels of the source's top level, so the shift counts the
            // skipped levels too. As in MarkDirty the edges round outward: 5..9 at shift 2 gives
            // 1..3.
            uint32_t shift = k + l;
            PlatGfxRect r{d.left >> shift, d.top >> shift, std::max(d.left >> shift, (d.right + (1 << shift) - 1) >> shift),
                          std::max(d.top >> shift, (d.bottom + (1 << shift) - 1) >> shift)};
            r.right = std::min(std::max(r.right, r.left + 1), int32_t(si.width));
            r.bottom = std::min(std::max(r.bottom, r.top + 1), int32_t(si.height));
            // The corner is moved back to a block edge, which CopyRect needs. The far edges can
            // stay, since the copy rounds them up to whole blocks.
            if (PlatGfxFormatCompressed(si.format)) {
                r.left &= ~3;
                r.top &= ~3;
            }
            // Only part of the level may be overwritten, so the executor is told before the copy
            // and can first supply the texels around it. Afterwards changed_ names the new region
            // for Written.
            executor_->Reading(this, dest->Level(f, l));
            CopyRect(si, r, di, r);
            dest->Level(f, l)->changed_ = r;
            executor_->Written(this, dest->Level(f, l));
        }
        // Cleared after all levels of the face are done, because each of them derives its region
        // from this box.
        source->dirty_[f] = {};
    }
    PLATGFX_DONE(PLATGFX_OK, "");
}

// Reads a render target back into system memory, with no scaling and no conversion. Multisampled
// targets are refused.
PlatGfxResult PlatGfx9Device::GetRenderTargetData(PlatGfxSurface* renderTarget, PlatGfxSurface* dest) {
    PLATGFX_CALL("GetRenderTargetData", Args(renderTarget, dest));
    if (!renderTarget || !dest)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    if (lost_ != LostState::None)
        PLATGFX_DONE(PLATGFX_ERR_DEVICELOST, "");
    if (!renderTarget->IsRenderTarget() || renderTarget->pool_ != PLATGFX_POOL_DEFAULT)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "source is not a render target");
    if (renderTarget->multiSample_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "source is multisampled");
    if (dest->pool_ != PLATGFX_POOL_SYSTEMMEM)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "destination must be in system memory");
    const PlatGfxImage& si = renderTarget->image_;
    PlatGfxImage& di = dest->image_;
    if (si.width != di.width || si.height != di.height || si.format != di.format)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "size or format differ");
    if (dest->locked_ || renderTarget->locked_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "surface locked");
    // The executor may hold newer pixels than the core, so it is told before the bytes are read.
    // Equal size and format mean equal pitch, so the byte arrays can be copied whole.
    executor_->Reading(this, renderTarget);
    di.bytes = si.bytes;
    dest->changed_ = Whole(di);
    executor_->Written(this, dest);
    PLATGFX_DONE(PLATGFX_OK, "");
}

// Copies between default-pool surfaces with optional scaling. The long list of refusals runs
// before any work, and then the executor gets the first chance to do the copy; the bytes are
// copied here only if it declines.
PlatGfxResult PlatGfx9Device::StretchRect(PlatGfxSurface* source, const PlatGfxRect* sourceRect,
                                          PlatGfxSurface* dest, const PlatGfxRect* destRect, uint32_t filter) {
    PLATGFX_CALL("StretchRect", Args(source, sourceRect, dest, destRect, filter));
    if (!source || !dest || source == dest || filter > PLATGFX_TEXF_LINEAR)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    if (lost_ != LostState::None)
        PLATGFX_DONE(PLATGFX_ERR_DEVICELOST, "");
    if (source->pool_ != PLATGFX_POOL_DEFAULT || dest->pool_ != PLATGFX_POOL_DEFAULT)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "both surfaces must be in the default pool");
    if (source->IsDepth() || dest->IsDepth())
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "depth surfaces are not stretched");
    if (dest->container_ && !dest->IsRenderTarget())
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "destination texture is not a render target");
    if (source->container_ && !source->IsRenderTarget())
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "source texture is not a render target");
    if (!dest->IsRenderTarget() && !source->IsRenderTarget() && source->container_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    const PlatGfxImage& si = source->image_;
    PlatGfxImage& di = dest->image_;
    if (PlatGfxFormatCompressed(si.format) || !CopyCompatible(si.format, di.format))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "formats cannot be converted");
    PlatGfxRect sr = sourceRect ? *sourceRect : Whole(si), dr = destRect ? *destRect : Whole(di);
    if (!ValidRect(sr, si.width, si.height) || !ValidRect(dr, di.width, di.height))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "rectangle outside a surface");
    // Stretching needs a single-sampled source and a render-target destination. A copy of equal
    // size is also allowed from a multisampled source.
    bool stretched = sr.right - sr.left != dr.right - dr.left || sr.bottom - sr.top != dr.bottom - dr.top;
    if (stretched && (source->multiSample_ || !dest->IsRenderTarget()))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "this pair can only be copied, not stretched");
    if (dest->multiSample_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "destination is multisampled");
    if (source->locked_ || dest->locked_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "surface locked");
    // An executor that answers true has done all the work, so neither the core's bytes nor
    // changed_ are updated. In the other branch the filter has no influence: CopyRect picks the
    // nearest texel.
    if (!executor_->Stretch(this, source, sr, dest, dr, filter)) {
        executor_->Reading(this, source);
        executor_->Reading(this, dest);
        CopyRect(si, sr, di, dr);
        dest->changed_ = dr;
        executor_->Written(this, dest);
    }
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetRenderTarget(uint32_t index, PlatGfxSurface* surface) {
    PLATGFX_CALL("SetRenderTarget", Args(index, surface));
    if (index >= std::max(1u, adapterConfig_.caps.numSimultaneousRTs) || !surface)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    if (!surface->IsRenderTarget() || surface->pool_ != PLATGFX_POOL_DEFAULT)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "not a render target");
    Rebind(renderTarget_, surface);
    // A new target resets the viewport to cover it completely, even when the same surface is set
    // again. A caller's own viewport therefore has to be set after the target.
    viewport_ = {0, 0, surface->image_.width, surface->image_.height, 0.0f, 1.0f};
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::GetRenderTarget(uint32_t index, PlatGfxSurface** out) {
    if (!out || index)
        return PLATGFX_ERR_INVALIDCALL;
    *out = renderTarget_;
    // The null target has been stored in the output by now, so a caller can test either the
    // pointer or the result.
    if (!renderTarget_)
        return PLATGFX_ERR_NOTFOUND;
    renderTarget_->AddRef();
    return PLATGFX_OK;
}

PlatGfxResult PlatGfx9Device::SetDepthStencilSurface(PlatGfxSurface* surface) {
    PLATGFX_CALL("SetDepthStencilSurface", Args(surface));
    if (surface && !surface->IsDepth())
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "not a depth surface");
    // A null surface is allowed and switches depth off. After that a Clear that asks for depth or
    // stencil is refused.
    Rebind(depthStencil_, surface);
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::GetDepthStencilSurface(PlatGfxSurface** out) {
    PLATGFX_CALL("GetDepthStencilSurface", Args());
    if (!out)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    *out = depthStencil_;
    if (!depthStencil_)
        PLATGFX_DONE(PLATGFX_ERR_NOTFOUND, "");
    // Unlike the automatic binding, this reference belongs to the caller, and while it is held on
    // the automatic depth surface a Reset is refused.
    depthStencil_->AddRef();
    PLATGFX_DONE(PLATGFX_OK, "");
}

// ---- Frame ----

PlatGfxResult PlatGfx9Device::BeginScene() {
    PLATGFX_CALL("BeginScene", Args());
    if (inScene_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "scene already open");
    // The flag is what CheckDraw looks at for each draw and what Present refuses on. A device loss
    // does not change it, but a Reset closes the scene.
    inScene_ = true;
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::EndScene() {
    PLATGFX_CALL("EndScene", Args());
    if (!inScene_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "no scene open");
    inScene_ = false;
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::Clear(uint32_t count, const PlatGfxRect* rects, uint32_t flags, uint32_t color, float z,
                                    uint32_t stencil) {
    PLATGFX_CALL("Clear", Args(count, Ptr(rects), Hex(flags), Hex(color), z, stencil));
    // The depth value must be within 0 and 1 even if depth is not being cleared, and the negated
    // form also catches a NaN. Rectangles and their count must be given together or not at all.
    if (!flags || (flags & ~7u) || (count && !rects) || (!count && rects) || !(z >= 0.0f && z <= 1.0f))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    if ((flags & (PLATGFX_CLEAR_ZBUFFER | PLATGFX_CLEAR_STENCIL)) && !depthStencil_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "no depth surface");
    if ((flags & PLATGFX_CLEAR_STENCIL) && !PlatGfxFormatHasStencil(depthStencil_->image_.format))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "depth surface has no stencil");
    PlatGfxRect vp{int32_t(viewport_.x), int32_t(viewport_.y), int32_t(viewport_.x + viewport_.width),
                   int32_t(viewport_.y + viewport_.height)};
    // A member vector is reused so that a clear does not allocate each time. The executor gets a
    // reference to it, and the next Clear overwrites its content.
    std::vector<PlatGfxRect>& regions = clearRegions_;
    regions.clear();
    for (uint32_t i = 0; i < (count ? count : 1); ++i) {
        // Without rectangles the whole viewport is cleared. Given ones are clipped to it, and
        // those that fall outside are dropped, so the list can end up empty and the call still
        // succeeds.
        PlatGfxRect r = count ? rects[i] : vp;
        r = {std::max(r.left, vp.left), std::max(r.top, vp.top), std::min(r.right, vp.right),
             std::min(r.bottom, vp.bottom)};
        if (r.left < r.right && r.top < r.bottom)
            regions.push_back(r);
    }
    auto fill = [&](PlatGfxImage& img, const uint8_t* px, uint32_t n, uint32_t keepMask) {
        for (PlatGfxRect r : regions) {
            // Clipped once more to the image itself, because the depth surface can be smaller than
            // the viewport, which was fitted to the color target.
            r.right = std::min(r.right, int32_t(img.width));
            r.bottom = std::min(r.bottom, int32_t(img.height));
            if (r.left >= r.right || r.top >= r.bottom)
                continue;
            if (!keepMask) {
                // Whole pixels: the first row is built once and copied down.
                uint8_t* first = &img.bytes[uint64_t(r.top) * img.pitch + uint64_t(r.left) * n];
                const uint64_t rowBytes = uint64_t(r.right - r.left) * n;
                for (uint64_t x = 0; x < rowBytes; x += n)
                    std::memcpy(first + x, px, n);
                for (int32_t y = r.top + 1; y < r.bottom; ++y)
                    std::memcpy(&img.bytes[uint64_t(y) * img.pitch + uint64_t(r.left) * n], first, rowBytes);
                continue;
            }
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x) {
                    uint8_t* d = &img.bytes[uint64_t(y) * img.pitch + uint64_t(x) * n];
                    // A mask of set bits marks what to keep. For 0xFF, byte 0 stays as it is and
                    // bytes 1 to 3 are replaced; a byte that is only partly masked gets a mix of
                    // both.
                    for (uint32_t b = 0; b < n; ++b)
                        if (!(keepMask >> (8 * b) & 0xFF))
                            d[b] = px[b];
                        else
                            d[b] = uint8_t((d[b] & (keepMask >> (8 * b))) | (px[b] & ~(keepMask >> (8 * b))));
                }
        }
    };
    // When the executor clears the targets itself, filling the core's bytes as well would be
    // wasted work. A format that cannot be packed is skipped, and the executor is still told of
    // the clear.
    if ((flags & PLATGFX_CLEAR_TARGET) && renderTarget_ && !executor_->ClearsTargets()) {
        uint8_t px[4];
        uint32_t n;
        if (PlatGfxPackColor(renderTarget_->image_.format, color, px, &n))
            fill(renderTarget_->image_, px, n, 0);
    }
    // An executor that clears its targets holds depth there too; the core's
    // bytes of a depth surface are never read back from it.
    if ((flags & (PLATGFX_CLEAR_ZBUFFER | PLATGFX_CLEAR_STENCIL)) && depthStencil_ && !executor_->ClearsTargets()) {
        PlatGfxImage& img = depthStencil_->image_;
        uint8_t px[4] = {};
        uint32_t n = PlatGfxFormatBytes(img.format), keep = 0;
        uint32_t v = 0;
        // Two-byte depth uses the full 16 bits: 0.5 * 65535 is 32767.5 and rounds to 32768, or
        // 0x8000.
        if (n == 2) {
            v = uint32_t(std::lround(double(z) * 65535.0));
        } else if (img.format == PLATGFX_FMT_D32) {
            v = uint32_t(std::llround(double(z) * 4294967295.0));
        } else {
            // Depth fills the upper 24 bits and stencil the low 8. Depth 1 with stencil 0 gives
            // 0xFFFFFF00, and depth 0.5 with stencil 1 gives 0x80000001. The keep mask protects
            // whichever half was not asked for.
            v = uint32_t(std::lround(double(z) * 16777215.0)) << 8 | (stencil & 0xFF);
            if (!(flags & PLATGFX_CLEAR_ZBUFFER))
                keep |= 0xFFFFFF00u;
            if (!(flags & PLATGFX_CLEAR_STENCIL))
                keep |= 0xFFu;
        }
        // Stored lowest byte first, the same order in which the fill applies the keep mask.
        for (uint32_t b = 0; b < n; ++b)
            px[b] = uint8_t(v >> (8 * b));
        fill(img, px, n, keep);
    }
    executor_->Clear(this, flags, color, z, stencil, regions);
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetTransform(uint32_t state, const PlatGfxMatrix* matrix) {
    PLATGFX_CALL("SetTransform", Args(state, Ptr(matrix)));
    // The ranges are tested before Transform is used, since its null answer for an unknown state
    // would otherwise be dereferenced below.
    bool ok = state == PLATGFX_TS_VIEW || state == PLATGFX_TS_PROJECTION ||
              (state >= PLATGFX_TS_TEXTURE0 && state < PLATGFX_TS_TEXTURE0 + 8) ||
              (state >= PLATGFX_TS_WORLD && state < PLATGFX_TS_WORLD + 256);
    if (ok && matrix) {
        *const_cast<PlatGfxMatrix*>(Transform(state)) = *matrix;
        // Only world matrices have a version counter. View, projection and texture matrices are
        // stored without one.
        if (state >= PLATGFX_TS_WORLD)
            ++worldVersion_;
    }
    PLATGFX_DONE(ok && matrix ? PLATGFX_OK : PLATGFX_ERR_INVALIDCALL, "");
}

// Maps the sparse state numbers onto two arrays: entry 0 is the view, 1 the projection, 2 to 9 the
// texture matrices, and the world matrices have an array of their own. Unknown states give null.
const PlatGfxMatrix* PlatGfx9Device::Transform(uint32_t state) const {
    if (state == PLATGFX_TS_VIEW)
        return &transforms_[0];
    if (state == PLATGFX_TS_PROJECTION)
        return &transforms_[1];
    if (state >= PLATGFX_TS_WORLD && state < PLATGFX_TS_WORLD + worlds_.size())
        return &worlds_[state - PLATGFX_TS_WORLD];
    if (state >= PLATGFX_TS_TEXTURE0 && state < PLATGFX_TS_TEXTURE0 + 8)
        return &transforms_[2 + state - PLATGFX_TS_TEXTURE0];
    return nullptr;
}

PlatGfxResult PlatGfx9Device::SetViewport(const PlatGfxViewport* v) {
    PLATGFX_CALL("SetViewport", v ? Args(v->x, v->y, v->width, v->height, v->minZ, v->maxZ)
                                  : Args(NullArg{}));
    if (!v || !renderTarget_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    const PlatGfxImage& img = renderTarget_->image_;
    // The sums are made in 64 bits so that a huge offset cannot wrap around and pass. The negated
    // comparisons on the depth range refuse a NaN as well.
    if (uint64_t(v->x) + v->width > img.width || uint64_t(v->y) + v->height > img.height || !(v->minZ >= 0.0f) ||
        !(v->maxZ <= 1.0f) || v->minZ > v->maxZ)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "outside the render target");
    viewport_ = *v;
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::GetViewport(PlatGfxViewport* out) {
    if (!out)
        return PLATGFX_ERR_INVALIDCALL;
    *out = viewport_;
    return PLATGFX_OK;
}

PlatGfxResult PlatGfx9Device::SetMaterial(const PlatGfxMaterial* material) {
    PLATGFX_CALL("SetMaterial", Args(Ptr(material)));
    if (material)
        material_ = *material;
    PLATGFX_DONE(material ? PLATGFX_OK : PLATGFX_ERR_INVALIDCALL, "");
}

PlatGfxResult PlatGfx9Device::SetLight(uint32_t index, const PlatGfxLight* light) {
    PLATGFX_CALL("SetLight", light ? Args(index, light->type) : Args(index, NullArg{}));
    if (!light || light->type < PLATGFX_LIGHT_POINT || light->type > PLATGFX_LIGHT_DIRECTIONAL)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    // Replaces the description and leaves the enabled flag of an existing light alone. The entry
    // created here also means that a later LightEnable does not apply its default light.
    lights_[index].light = *light;
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::LightEnable(uint32_t index, uint32_t enable) {
    PLATGFX_CALL("LightEnable", Args(index, enable));
    // The default light is filled in only if the index was unknown, and that happens on a
    // disabling call too, so the entry exists afterwards either way.
    auto [it, made] = lights_.try_emplace(index);
    if (made) {
        // A light enabled before it was set shines white straight down the z axis.
        PlatGfxLight& l = it->second.light;
        l = {};
        l.type = PLATGFX_LIGHT_DIRECTIONAL;
        l.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        l.direction[2] = 1.0f;
    }
    it->second.enabled = enable != 0;
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetClipPlane(uint32_t index, const float* plane) {
    PLATGFX_CALL("SetClipPlane", Args(index, Ptr(plane)));
    // The limit is the smaller of the card's number and the array's size, so the caps cannot lead
    // past the storage.
    if (!plane || index >= std::min<uint32_t>(adapterConfig_.caps.maxUserClipPlanes, uint32_t(clipPlanes_.size())))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    std::copy(plane, plane + 4, clipPlanes_[index].begin());
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetRenderState(uint32_t state, uint32_t value) {
    PLATGFX_CALL("SetRenderState", Args(state, Hex(value)));
    // The test also protects the indexing below it. The value itself is stored unchecked; some bad
    // stage and sampler values surface later in ValidateDevice, render state values do not.
    if (!ValidRenderState(state))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "unknown render state");
    renderStates_[state] = value;
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::GetRenderState(uint32_t state, uint32_t* value) {
    // A pure device refuses to read states back. The same call without that creation flag returns
    // the last value set or the default.
    if (!value || !ValidRenderState(state) || (behaviour_ & PLATGFX_CREATE_PUREDEVICE))
        return PLATGFX_ERR_INVALIDCALL;
    *value = renderStates_[state];
    return PLATGFX_OK;
}

PlatGfxResult PlatGfx9Device::SetTexture(uint32_t stage, PlatGfxBaseTexture* texture) {
    PLATGFX_CALL("SetTexture", Args(stage, texture));
    // Samplers 256 to 260 follow the sixteen ordinary ones, so 256 becomes slot 16 and 260 slot
    // 20. For numbers in between, the subtraction wraps, but the next test refuses those before
    // the slot is used.
    uint32_t slot = stage < 16 ? stage : stage - 256 + 16;
    if (stage >= 16 && (stage < 256 || stage > 260))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "no such sampler");
    // Only default-pool and managed textures can be bound; null passes and clears the slot.
    if (texture && texture->pool_ != PLATGFX_POOL_DEFAULT && texture->pool_ != PLATGFX_POOL_MANAGED)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "system-memory textures cannot be drawn from");
    if (slot >= textures_.size())
        PLATGFX_DONE(PLATGFX_OK, "");  // vertex samplers are accepted and not recorded
    Rebind(textures_[slot], texture);
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    PLATGFX_CALL("SetTextureStageState", Args(stage, type, Hex(value)));
    // The stage limit is the smaller of the card's and the array's, and the type is checked
    // because it is used as an index.
    if (stage >= std::min<uint32_t>(adapterConfig_.caps.maxTextureBlendStages, uint32_t(stageStates_.size())) ||
        !ValidStageState(type))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    stageStates_[stage][type] = value;
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    PLATGFX_CALL("SetSamplerState", Args(sampler, type, Hex(value)));
    // Sampler numbers past the stored array are valid and accepted, but their values are dropped,
    // as SetTexture does with its upper slots.
    bool ok = (sampler < 16 || (sampler >= 256 && sampler <= 260)) && type >= 1 && type <= 13;
    if (ok && sampler < samplerStates_.size())
        samplerStates_[sampler][type] = value;
    PLATGFX_DONE(ok ? PLATGFX_OK : PLATGFX_ERR_INVALIDCALL, "");
}

PlatGfxResult PlatGfx9Device::ValidateDevice(uint32_t* passes) {
    PLATGFX_CALL("ValidateDevice", Args(Ptr(passes)));
    if (!passes)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    *passes = 0;
    PlatGfxResult r = executor_->Validate(this, passes);
    PLATGFX_DONE(r, "");
}

PlatGfxResult PlatGfxExecutor::Validate(PlatGfx9Device* device, uint32_t* passes) {
    // The combiner takes every published operation and argument; what it
    // refuses are values outside those sets and more stages than the limits.
    const PlatGfxCaps& caps = device->AdapterConfig().caps;
    // Counts stages that use a texture, not distinct textures. Each such stage adds one, however
    // many of its arguments name the texture.
    uint32_t textures = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t cop = device->StageState(i, PLATGFX_TSS_COLOROP), aop = device->StageState(i, PLATGFX_TSS_ALPHAOP);
        if (cop < PLATGFX_TOP_DISABLE || cop > PLATGFX_TOP_LERP)
            return PLATGFX_ERR_UNSUPPORTEDCOLOROPERATION;
        // The first disabled stage ends the chain, so whatever is set in later stages, or in this
        // stage's alpha operation, is not judged.
        if (cop == PLATGFX_TOP_DISABLE)
            break;
        if (aop < PLATGFX_TOP_DISABLE || aop > PLATGFX_TOP_LERP)
            return PLATGFX_ERR_UNSUPPORTEDALPHAOPERATION;
        if (i >= caps.maxTextureBlendStages)
            return PLATGFX_ERR_TOOMANYOPERATIONS;
        bool usesTexture = false;
        for (uint32_t t : {PLATGFX_TSS_COLORARG0, PLATGFX_TSS_COLORARG1, PLATGFX_TSS_COLORARG2, PLATGFX_TSS_ALPHAARG0,
                           PLATGFX_TSS_ALPHAARG1, PLATGFX_TSS_ALPHAARG2}) {
            uint32_t a = device->StageState(i, t);
            // The low four bits select the source, and the two bits above them are accepted as
            // modifiers; anything higher is refused. The first argument sits apart from the other
            // color arguments in the numbering, which is why the error choice names it separately.
            if ((a & 0xF) > PLATGFX_TA_TEMP || (a & ~0x3Fu))
                return t <= PLATGFX_TSS_COLORARG2 || t == PLATGFX_TSS_COLORARG0 ? PLATGFX_ERR_UNSUPPORTEDCOLORARG
                                                                                : PLATGFX_ERR_UNSUPPORTEDALPHAARG;
            usesTexture |= (a & 0xF) == PLATGFX_TA_TEXTURE;
        }
        // These operations read the stage's texture by themselves, so the stage counts even if
        // none of its arguments names the texture.
        usesTexture |= cop == PLATGFX_TOP_BUMPENVMAP || cop == PLATGFX_TOP_BUMPENVMAPLUMINANCE ||
                       cop == PLATGFX_TOP_BLENDTEXTUREALPHA || cop == PLATGFX_TOP_BLENDTEXTUREALPHAPM;
        // With a limit of 2, the third stage that uses a texture raises the count to 3 and is
        // refused.
        if (usesTexture && ++textures > caps.maxSimultaneousTextures)
            return PLATGFX_ERR_TOOMANYOPERATIONS;
    }
    // All eight samplers are judged, including those of disabled stages. Magnification and
    // minification need a filter from 1 to 3, while 0 is allowed for the mip filter, where it is
    // the default.
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t mag = device->SamplerState(i, PLATGFX_SAMP_MAGFILTER), min = device->SamplerState(i, PLATGFX_SAMP_MINFILTER);
        uint32_t mip = device->SamplerState(i, PLATGFX_SAMP_MIPFILTER);
        if (mag < 1 || mag > 3 || min < 1 || min > 3 || mip > 2)
            return PLATGFX_ERR_UNSUPPORTEDTEXTUREFILTER;
    }
    *passes = 1;
    return PLATGFX_OK;
}

// ---- Drawing ----

PlatGfxResult PlatGfx9Device::CheckDraw(const char* call, const PlatGfxLogArgs& args, uint32_t type, uint32_t count) {
    const char* call_ = call;
    const PlatGfxLogArgs& args_ = args;
    // Shared by all four draw calls, which have asked the script already. A refusal is logged
    // here, so the caller simply returns the result. A lost device is not refused: its draws still
    // go through.
    if (!inScene_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "draw outside BeginScene/EndScene");
    // The separate test for a zero count is needed because strips and fans would still report one
    // or two vertices for it.
    if (!VertexCount(type, count) || !count || count > adapterConfig_.caps.maxPrimitiveCount)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "bad primitive type or count");
    // Either a declaration or a fixed vertex format will do. Setting one clears the other, so both
    // can be missing but not both present.
    if (!declaration_ && !fvf_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "no vertex declaration");
    return PLATGFX_OK;
}

PlatGfxResult PlatGfx9Device::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count) {
    PLATGFX_CALL("DrawPrimitive", Args(type, startVertex, count));
    if (PlatGfxResult r = CheckDraw(call_, args_, type, count))
        return r;
    const PlatGfxStreamBinding& s = streams_[0];
    if (!s.buffer || !s.stride)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "no stream 0");
    if (s.buffer->locks_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "vertex buffer locked");
    // The last vertex must end inside the buffer. Starting at 4 with two listed triangles and a
    // stride of 20, the end is (4 + 6) * 20 = 200 bytes past the stream's offset. The arithmetic
    // is in 64 bits, and stream 0 is the only one examined.
    uint64_t end = s.offset + (uint64_t(startVertex) + VertexCount(type, count)) * s.stride;
    if (end > s.buffer->bytes_.size())
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "vertices beyond the buffer");
    PlatGfxDrawCall d;
    d.primitive = type;
    d.primitiveCount = count;
    d.count = VertexCount(type, count);
    d.startVertex = startVertex;
    executor_->Draw(this, d);
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                                   uint32_t vertices, uint32_t startIndex, uint32_t count) {
    PLATGFX_CALL("DrawIndexedPrimitive",
                 Args(type, baseVertex, minIndex, vertices, startIndex, count));
    if (PlatGfxResult r = CheckDraw(call_, args_, type, count))
        return r;
    const PlatGfxStreamBinding& s = streams_[0];
    if (!s.buffer || !s.stride || !indices_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "no stream 0 or no indices");
    if (s.buffer->locks_ || indices_->locks_)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "buffer locked");
    uint32_t isize = indices_->format_ == PLATGFX_FMT_INDEX32 ? 4 : 2;
    uint64_t icount = VertexCount(type, count);
    if ((uint64_t(startIndex) + icount) * isize > indices_->bytes_.size())
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "indices beyond the buffer");
    // Whole vertices available after the stream offset: 100 bytes with a stride of 20 hold 5. An
    // offset past the end gives 0, which makes every index fail, instead of wrapping.
    uint64_t capacity = s.buffer->bytes_.size() > s.offset ? (s.buffer->bytes_.size() - s.offset) / s.stride : 0;
    // Every index is read, which costs time in proportion to the draw but finds the exact bad one
    // for the log.
    for (uint64_t i = 0; i < icount; ++i) {
        const uint8_t* p = &indices_->bytes_[(startIndex + i) * isize];
        uint32_t idx = isize == 4 ? uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24) : uint32_t(p[0] | p[1] << 8);
        // The range from the caller applies to the raw index, the buffer limit to the index plus
        // base. With a base of 2 and room for 5 vertices, index 2 reaches vertex 4 and passes,
        // while 3 reaches 5 and is refused. The signed sum allows a negative base.
        int64_t v = int64_t(baseVertex) + idx;
        if (idx < minIndex || idx >= uint64_t(minIndex) + vertices || v < 0 || uint64_t(v) >= capacity)
            PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "index " + Str(idx) + " outside the vertex range");
    }
    PlatGfxDrawCall d;
    d.primitive = type;
    d.primitiveCount = count;
    d.count = uint32_t(icount);
    d.baseVertex = baseVertex;
    d.minIndex = minIndex;
    d.vertexRange = vertices;
    d.startIndex = startIndex;
    d.indexed = true;
    executor_->Draw(this, d);
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::DrawPrimitiveUP(uint32_t type, uint32_t count, const void* data, uint32_t stride) {
    PLATGFX_CALL("DrawPrimitiveUP", Args(type, count, Ptr(data), stride));
    if (PlatGfxResult r = CheckDraw(call_, args_, type, count))
        return r;
    if (!data || !stride)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    // The draw carries the caller's pointer, and its length is unknown here, so only null is
    // refused. The memory has to hold count vertices of the given stride.
    PlatGfxDrawCall d;
    d.primitive = type;
    d.primitiveCount = count;
    d.count = VertexCount(type, count);
    d.userVertices = data;
    d.userStride = stride;
    executor_->Draw(this, d);
    // Drawing from user memory leaves stream 0 unset.
    Rebind(streams_[0].buffer, nullptr);
    streams_[0].offset = streams_[0].stride = 0;
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t vertices,
                                                     uint32_t count, const void* indices, uint32_t indexFormat,
                                                     const void* data, uint32_t stride) {
    PLATGFX_CALL("DrawIndexedPrimitiveUP", Args(type, minIndex, vertices, count, Ptr(indices),
                                                indexFormat, Ptr(data), stride));
    if (PlatGfxResult r = CheckDraw(call_, args_, type, count))
        return r;
    if (!data || !stride || !indices || (indexFormat != PLATGFX_FMT_INDEX16 && indexFormat != PLATGFX_FMT_INDEX32))
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    {
        // Every index must fall inside the vertices the caller gave.
        uint32_t isize = indexFormat == PLATGFX_FMT_INDEX32 ? 4 : 2;
        const uint8_t* p = static_cast<const uint8_t*>(indices);
        for (uint32_t i = 0; i < VertexCount(type, count); ++i) {
            uint32_t idx = 0;
            // Copied byte by byte, so the caller's index data need not be aligned. A 16-bit index
            // lands in the low half of the zeroed word on a little-endian machine.
            std::memcpy(&idx, p + uint64_t(i) * isize, isize);
            if (idx < minIndex || idx >= uint64_t(minIndex) + vertices)
                PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "index " + Str(idx) + " outside the vertex range");
        }
    }
    PlatGfxDrawCall d;
    d.primitive = type;
    d.primitiveCount = count;
    d.count = VertexCount(type, count);
    d.minIndex = minIndex;
    d.vertexRange = vertices;
    d.indexed = true;
    d.userVertices = data;
    d.userStride = stride;
    d.userIndices = indices;
    d.userIndexFormat = indexFormat;
    executor_->Draw(this, d);
    // A draw from user memory replaces stream 0 and the indices, so both are unset afterwards. The
    // next draw from buffers must set them again or it is refused.
    Rebind(streams_[0].buffer, nullptr);
    streams_[0].offset = streams_[0].stride = 0;
    Rebind(indices_, nullptr);
    PLATGFX_DONE(PLATGFX_OK, "");
}

// ---- Declarations and shaders ----

PlatGfxResult PlatGfx9Device::CreateVertexDeclaration(const PlatGfxVertexElement* elements,
                                                      PlatGfxVertexDeclaration** out) {
    // Logged with the elements' text once they are read.
    const char* call_ = "CreateVertexDeclaration";
    // The script is asked before the elements are read, so its entry shows just whether a pointer
    // was given. The text of the elements replaces this on success, while a refused list keeps the
    // short form.
    std::string args_ = elements ? "ptr" : "null";
    {
        PlatGfxResult injected_;
        if (Inject(call_, args_, &injected_))
            return injected_;
    }
    if (out)
        *out = nullptr;
    if (!elements || !out)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    std::vector<PlatGfxVertexElement> list;
    std::string text;
    for (size_t i = 0;; ++i) {
        // The list has no length, so reading stops after 65 entries if no end marker turns up, and
        // the call is refused.
        if (i >= 65)
            PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "no end element");
        const PlatGfxVertexElement& e = elements[i];
        if (e.stream == 0xFF)
            break;
        // Each element is written as stream:offset:type:usage.index, so a position at the start of
        // stream 0 could read 0:0:2:0.0. The same text goes into the log and the object's creation
        // string.
        text += (text.empty() ? "" : " ") + Str(uint32_t(e.stream)) + ":" + Str(uint32_t(e.offset)) + ":" +
                Str(uint32_t(e.type)) + ":" + Str(uint32_t(e.usage)) + "." + Str(uint32_t(e.usageIndex));
        if (e.stream >= 16 || e.offset % 4 || e.type >= PLATGFX_DECLTYPE_UNUSED || e.method > 6 || e.usage > 13 ||
            e.usageIndex >= 16)
            PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "bad element " + Str(uint32_t(i)));
        // A usage with its index may appear once, across all streams. Comparing with the whole
        // list is cheap at this length.
        for (const PlatGfxVertexElement& o : list)
            if (o.usage == e.usage && o.usageIndex == e.usageIndex)
                PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "usage given twice");
        list.push_back(e);
    }
    args_ = text;
    PlatGfxVertexDeclaration* d = new PlatGfxVertexDeclaration(this, std::string(call_) + "(" + text + ")");
    d->elements_ = std::move(list);
    *out = Track(d);
    PLATGFX_DONE(PLATGFX_OK, Str(static_cast<PlatGfxObject*>(d)));
}

PlatGfxResult PlatGfx9Device::SetVertexDeclaration(PlatGfxVertexDeclaration* declaration) {
    PLATGFX_CALL("SetVertexDeclaration", Args(declaration));
    Rebind(declaration_, declaration);
    // A declaration and a fixed vertex format exclude each other. Passing null also clears the
    // format, so a draw after that is refused until one of them is set.
    fvf_ = 0;
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetFVF(uint32_t fvf) {
    PLATGFX_CALL("SetFVF", Args(Hex(fvf)));
    // The reverse of SetVertexDeclaration: the declaration is let go, and the format code alone
    // describes the vertices. The code is not checked here.
    Rebind(declaration_, nullptr);
    fvf_ = fvf;
    PLATGFX_DONE(PLATGFX_OK, "");
}

// Reads, checks and copies the token stream for both shader kinds. The pointers are tested before
// the script is asked, because the logged argument, the token count, needs the tokens to be read
// first.
PlatGfxResult PlatGfx9Device::CreateShader(const char* call, const uint32_t* function, bool vertex,
                                           PlatGfxShaderObject** out) {
    const char* call_ = call;
    std::string args_ = function ? "ptr" : "null";
    if (out)
        *out = nullptr;
    if (!function || !out)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    // The call carries no size: the end token bounds the stream.
    const size_t reach = 1u << 20;
    // The length is 0 when no end token is found within reach; the reader is then given the full
    // reach, and an error message disassembles at most 64 tokens.
    size_t length = PlatGfxShaderLength(function, reach);
    args_ = Str(uint32_t(length)) + " tokens";
    {
        PlatGfxResult injected;
        if (Inject(call_, args_, &injected))
            return injected;
    }
    PlatGfxShaderLimits limits;
    limits.vertexConstants = adapterConfig_.caps.maxVertexShaderConst;
    PlatGfxShaderProgram program;
    std::string error;
    bool ok = PlatGfxShaderRead(function, length ? length : reach, limits, &program, &error);
    // The two flags have opposite senses, so equal values mean the wrong kind: a pixel program
    // passed to the vertex call has both true, and a vertex program passed to the pixel call has
    // both false.
    if (ok && program.pixel == vertex)
        ok = false, error = vertex ? "pixel shader given as vertex shader" : "vertex shader given as pixel shader";
    // With software vertex processing the card's version is no limit. Hardware and mixed devices
    // are held to it, and so are all pixel shaders.
    if (ok && vertex && !(behaviour_ & PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING) &&
        adapterConfig_.caps.vertexShaderVersion < program.version)
        ok = false, error = "vertex shader version above the device's";
    if (ok && !vertex && adapterConfig_.caps.pixelShaderVersion < program.version)
        ok = false, error = "pixel shader version above the device's";
    if (!ok)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, error + "\n" + PlatGfxShaderDisassembleRaw(function, length ? length : 64));
    PlatGfxShaderObject* s = vertex ? static_cast<PlatGfxShaderObject*>(new PlatGfxVertexShader(this, {}))
                                    : static_cast<PlatGfxShaderObject*>(new PlatGfxPixelShader(this, {}));
    // The text and tokens are filled in after construction. The tokens are copied, so the caller's
    // array is no longer needed once this returns.
    s->creation_ = std::string(call_) + "(" + args_ + ")";
    s->tokens_.assign(function, function + length);
    s->program_ = std::move(program);
    *out = Track(s);
    PLATGFX_DONE(PLATGFX_OK, Str(static_cast<PlatGfxObject*>(s)));
}

PlatGfxResult PlatGfx9Device::CreateVertexShader(const uint32_t* function, PlatGfxVertexShader** out) {
    // Goes through a base-class pointer, since the common path builds both kinds. It stays null on
    // failure, and the caller's output is then set to null as well.
    PlatGfxShaderObject* s = nullptr;
    PlatGfxResult r = CreateShader("CreateVertexShader", function, true, &s);
    if (out)
        *out = static_cast<PlatGfxVertexShader*>(s);
    return r;
}

PlatGfxResult PlatGfx9Device::CreatePixelShader(const uint32_t* function, PlatGfxPixelShader** out) {
    PlatGfxShaderObject* s = nullptr;
    PlatGfxResult r = CreateShader("CreatePixelShader", function, false, &s);
    if (out)
        *out = static_cast<PlatGfxPixelShader*>(s);
    return r;
}

PlatGfxResult PlatGfx9Device::SetVertexShader(PlatGfxVertexShader* shader) {
    PLATGFX_CALL("SetVertexShader", Args(shader));
    Rebind(vertexShader_, shader);
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetPixelShader(PlatGfxPixelShader* shader) {
    PLATGFX_CALL("SetPixelShader", Args(shader));
    Rebind(pixelShader_, shader);
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    PLATGFX_CALL("SetVertexShaderConstantF", Args(start, Ptr(data), count));
    // Software processing allows 8192 registers whatever the card has; otherwise the card's number
    // counts. The sum is tested in 64 bits, which also keeps the additions below from wrapping.
    uint32_t limit = (behaviour_ & PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING) ? 8192u
                                                                               : adapterConfig_.caps.maxVertexShaderConst;
    if (!data || uint64_t(start) + count > limit)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "beyond the constant registers");
    // The array grows when it is first needed: registers 250 to 259 need 260 * 4 = 1040 floats,
    // more than the 1024 that 256 registers take. It does not shrink until the next ResetState.
    if (uint64_t(start + count) * 4 > vsConstants_.size())
        vsConstants_.resize(size_t(start + count) * 4);
    std::copy(data, data + size_t(count) * 4, vsConstants_.begin() + long(start) * 4);
    // Counts each accepted call, even one that writes the same values again, so that a reader can
    // tell when to fetch the constants anew.
    ++vsConstantsVersion_;
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    PLATGFX_CALL("SetPixelShaderConstantF", Args(start, Ptr(data), count));
    // There are eight pixel constant registers, matching the 8 * 4 floats that ResetState
    // allocates; the array never grows.
    if (!data || uint64_t(start) + count > 8)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "beyond the constant registers");
    std::copy(data, data + size_t(count) * 4, psConstants_.begin() + long(start) * 4);
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetStreamSource(uint32_t stream, PlatGfxVertexBuffer* buffer, uint32_t offset,
                                              uint32_t stride) {
    PLATGFX_CALL("SetStreamSource", Args(stream, buffer, offset, stride));
    // The offset must be a multiple of 4 but is not compared with the buffer's size here. The draw
    // calls do that for stream 0, when the count is known. A null buffer is accepted and clears
    // the stream.
    if (stream >= std::min<uint32_t>(16, adapterConfig_.caps.maxStreams) || offset % 4)
        PLATGFX_DONE(PLATGFX_ERR_INVALIDCALL, "");
    Rebind(streams_[stream].buffer, buffer);
    streams_[stream].offset = offset;
    streams_[stream].stride = stride;
    PLATGFX_DONE(PLATGFX_OK, "");
}

PlatGfxResult PlatGfx9Device::SetIndices(PlatGfxIndexBuffer* buffer) {
    PLATGFX_CALL("SetIndices", Args(buffer));
    // The binding keeps the buffer alive if the caller releases it afterwards. Its size and lock
    // state are checked at draw time, not here.
    Rebind(indices_, buffer);
    PLATGFX_DONE(PLATGFX_OK, "");
}
