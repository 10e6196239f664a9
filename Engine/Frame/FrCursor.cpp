// Mouse cursors, and the drag image: one window frame that follows the pointer during drag and
// drop and that no hit test finds.
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"

namespace {

// Tracks the pointer and shows two things at it, a drag image frame and a cursor. FrCursorOnMove
// stores the pointer as window fractions, and both are placed from that. A new choice of cursor
// goes through Show, which makes one CursorRecord the shown one and either rebuilds a textured
// quad or marks the record for FrCursorRender to hand to the device. Whether s_drawn is set tells
// the two ways apart. Start builds the cursor state on first use, and destroying the last counted
// frame part takes it down again.
FrHandle s_dragImage = 0;
FrPoint s_hotspot{0, 0};
FrPoint s_pointer{0, 0};  // fractions of the window

FrPoint PointerUi() {
    float w = 0, h = 0;
    FrScreenGetSize(&w, &h);
    return FrPoint{s_pointer.x * w - s_hotspot.x, s_pointer.y * h - s_hotspot.y};
}

}  // namespace

FrHandle FrDragImageCreate(u32 style, FrMsgProc proc, FrParam param, FrSize size,
                           FrPoint hotspot) {
    ASSERT_MSG(proc != nullptr, "drag image without a procedure");
    // A handle left from a frame that was closed elsewhere does not count as a second image.
    ASSERT_MSG(!s_dragImage || !FrFrameIsValid(s_dragImage), "a second drag image");
    FrHandle h = 0;
    FrFrameRecord* rec = FrFrameRecordCreate(FrRootRecord(), style | FR_STYLE_WINDOW, 0xFFFFFFFEu,
                                             proc, param, nullptr, &h);
    if (!rec)
        return h;
    FrWindowSetDragImage(rec);
    s_dragImage = h;
    // Must be stored before the rectangle is set, because PointerUi subtracts it.
    s_hotspot = hotspot;
    FrFrameSetMouseMask(h, 0, 0xFFFFFFFFu);
    FrFrameSetRect(h, PointerUi(), size);
    return h;
}

void FrDragImageDestroy() {
    FrHandle h = s_dragImage;
    // Cleared before the close, so code that runs during the close finds no drag image.
    s_dragImage = 0;
    if (h && FrFrameIsValid(h))
        FrFrameClose(h);
}

FrHandle FrGetDragImage() {
    return s_dragImage && FrFrameIsValid(s_dragImage) ? s_dragImage : 0;
}

void FrCursorOnMove(float x, float y) {
    // Stored first: both the drawn cursor and the drag image are placed from it.
    s_pointer = FrPoint{x, y};
    FrCursorMoved();
    if (s_dragImage && FrFrameIsValid(s_dragImage))
        FrFrameSetPos(s_dragImage, PointerUi());
}

// ---------------------------------------------------------------- cursors

namespace {

struct CursorRecord {
    i32 hotX = 0, hotY = 0;  // pixels from the image's top left
    HGrTexture texture = nullptr;
    HGrMaterial material = nullptr;  // for the drawn cursor, made when needed
    // The device must be given this image at the next FrCursorRender that finds the cursor
    // visible.
    bool apply = false;
    bool own = false;  // the texture is this record's own copy, not a shared image
};

struct NamedImage {
    char16_t* name;
    HGrTexture texture;
};

constexpr u32 kStandard = 6;
CursorRecord s_std[kStandard];
// Used while no frame is current; a frame without its own cursor gets slot 0 instead.
u32 s_default = 0;
// Points into s_std or at a frame's own record without owning it, so it must be moved off a record
// before that record is freed.
CursorRecord* s_shown = nullptr;
// The cursor is visible at 0 and above.
i32 s_counter = 0;
HGrModel s_drawn = nullptr;
bool s_started = false;
u32 s_parts = 0;
TArray<NamedImage> s_named;

// The built-in arrow as DXT1 blocks: colour 0 black, colour 1 white, and
// with colour 0 not above colour 1, index 3 is transparent.
HGrTexture BuiltInArrow() {
    // 8 by 8 blocks of 4 by 4 texels, 8 bytes each, make the 32 by 32 image.
    u8 blocks[64][8];
    for (u32 by = 0; by < 8; ++by)
        for (u32 bx = 0; bx < 8; ++bx) {
            u8* b = blocks[by * 8 + bx];
            b[0] = 0x00;  // colour 0: black
            b[1] = 0x00;
            b[2] = 0xFF;  // colour 1: white
            b[3] = 0xFF;
            for (u32 row = 0; row < 4; ++row) {
                u8 bits = 0;
                for (u32 col = 0; col < 4; ++col) {
                    u32 x = bx * 4 + col, y = by * 4 + row;  // from the top left
                    u32 index = 3;
                    // Row y is filled from x = 0 to y * 2 / 3. Row 9 covers 0 to 6, black at both
                    // ends and white between; row 19 is the black bottom edge.
                    if (y < 20 && x <= y * 2 / 3)
                        index = (x == 0 || x == y * 2 / 3 || y == 19) ? 0 : 1;
                    // Two bits per texel, leftmost lowest: row 3 of the first block has indices 0,
                    // 1, 0, 3, which pack to 0xC4.
                    bits |= u8(index << (col * 2));
                }
                b[4 + row] = bits;
            }
        }
    return FrGr().textureCreate(FR_GR_FORMAT_DXT1, 32, 32, 1, 0, blocks);
}

// Made once and kept in the record, so whoever replaces the texture must also drop the material.
HGrMaterial MaterialOf(CursorRecord* c) {
    ASSERT_MSG(c->texture != nullptr, "cursor without a texture");
    if (!c->material) {
        const u32 zero = 0;
        c->material = FrGr().materialCreate(1, &c->texture, &zero, &zero, nullptr, nullptr, 0, 0);
    }
    return c->material;
}

float PixelCursorSize() {
    return 32.0f * FrGetPixelSize();
}

// Moves the quad to the pointer. The cursor's hot spot needs no handling here, as DrawnMake has
// built it into the corners.
void DrawnPlace() {
    if (!s_drawn)
        return;
    float w = 0, h = 0;
    FrScreenGetSize(&w, &h);
    const float offset[3] = {s_pointer.x * w, s_pointer.y * h, 0};
    FrGr().transIdentity(2);
    FrGr().transTranslate(2, offset);
    FrGr().modelSetTransform(s_drawn, 2);
}

void DrawnMake(CursorRecord* c) {
    float size = PixelCursorSize();
    // Puts the centre of the hot texel at the origin, 1/64 being half a texel of 32. With size 32
    // and hot spot 0, 0 the quad runs from -0.5 to 31.5 across and from -31.5 to 0.5 in y, since
    // hotY counts from the top.
    float x = size * (float(c->hotX) / 32 + 1.0f / 64), y = size * (1 - float(c->hotY) / 32 - 1.0f / 64);
    FrRect r{-x, -y, size - x, size - y};
    HandleCloseSafe(s_drawn);
    s_drawn = FrModelQuad(r, FrUv{0, 0}, FrUv{1, 1}, MaterialOf(c));
    DrawnPlace();
}

// Does nothing for the record already shown, so a caller that changes the image inside that record
// has to rebuild the quad or set apply itself.
void Show(CursorRecord* c) {
    if (c == s_shown)
        return;
    s_shown = c;
    if (s_drawn)
        DrawnMake(c);
    else
        c->apply = true;
}

void Start() {
    if (s_started)
        return;
    s_started = true;
    HGrTexture arrow = BuiltInArrow();
    // Each slot takes its own handle, so Free can close them one by one; the handle from the
    // builder is closed afterwards.
    for (CursorRecord& c : s_std)
        c = CursorRecord{0, 0, HandleDup(arrow), nullptr, true};
    HandleClose(arrow);
    s_shown = nullptr;
    // Show draws only when a quad already exists, so the first one is made here. The Show below
    // then finds the record already shown and returns.
    if (!(FrGr().adapterCaps() & FR_GR_CAP_HW_CURSOR)) {
        s_shown = &s_std[s_default];
        DrawnMake(s_shown);
    }
    Show(&s_std[s_default]);
}

void Free(CursorRecord* c) {
    HandleCloseSafe(c->texture);
    HandleCloseSafe(c->material);
    *c = CursorRecord{};
}

// Loads an image once per name, ignoring case. The table keeps the returned handle; users such as
// CopyImage take their own.
HGrTexture Named(const char16_t* name) {
    ASSERT_MSG(name != nullptr, "cursor image without a name");
    for (const NamedImage& n : s_named)
        if (StrCmpIW(n.name, name) == 0)
            return n.texture;
    HGrTexture t = FrGr().textureOpenFile(name, 0x44);
    ASSERT_MSG(t != nullptr, "cursor image missing");
    u32 len = StrLenW(name) + 1;
    auto* copy = static_cast<char16_t*>(MEMALLOC(len * 2, 0));
    MemCopy(copy, name, len * 2);
    s_named.Push(NamedImage{copy, t});
    return t;
}

// Copies an image into a cursor record: the record takes its own handle on
// the image (textures may be shared, so none is written over).
void CopyImage(CursorRecord* c, HGrTexture image, i32 hotX, i32 hotY) {
    ASSERT_MSG(image != nullptr, "cursor image missing");
    // The new handle is taken before the old one is closed, so setting the same image again does
    // not release it in between.
    HGrTexture old = c->texture;
    c->texture = HandleDup(image);
    HandleCloseSafe(old);
    HandleCloseSafe(c->material);
    c->material = nullptr;
    c->hotX = hotX;
    c->hotY = hotY;
    c->apply = true;
    // The texture is now shared, so FrFrameSetCursorTexture must duplicate it before drawing.
    c->own = false;
}

CursorRecord* Own(FrFrameRecord* rec) {
    return static_cast<CursorRecord*>(rec->cursor);
}

#define Frame(frame) FR_API_REC(frame)

// Gives a frame its own cursor as a copy of standard cursor `index`.
CursorRecord* MakeOwn(FrFrameRecord* rec, u32 index) {
    CursorRecord* c = Own(rec);
    if (!c) {
        c = new (MEMALLOC(sizeof(CursorRecord), MEM_FLAG_ZERO)) CursorRecord();
        rec->cursor = c;
    }
    const CursorRecord& s = s_std[index];
    CopyImage(c, s.texture, s.hotX, s.hotY);
    return c;
}

// The frame whose cursor was last asked for; null means the default cursor applies.
FrFrameRecord* s_shownFrame = nullptr;

// A frame's own cursor changed: shown at once when its frame's part is the
// shown one and had none before; a replaced image shows from the next
// picture (the drawn cursor takes the new material now).
void OwnChanged(FrFrameRecord* rec, CursorRecord* c, bool had) {
    // Without an earlier record s_shown still points at a standard slot, so Show can switch.
    // Otherwise Show would return early, and the quad is rebuilt directly; a device cursor relies
    // on the apply flag.
    if (s_shownFrame == rec && !had)
        Show(c);
    else if (s_shown == c && s_drawn)
        DrawnMake(c);
}

}  // namespace

void FrCursorPartInit(FrFrameRecord*) {
    ++s_parts;
}

void FrCursorPartDestroy(FrFrameRecord* rec) {
    ASSERT_MSG(s_parts > 0, "more cursor parts destroyed than made");
    if (CursorRecord* c = Own(rec)) {
        // Moves s_shown to slot 0 before the record is freed.
        if (s_shown == c)
            Show(&s_std[0]);
        Free(c);
        MemFree(c);
        rec->cursor = nullptr;
    }
    if (s_shownFrame == rec)
        s_shownFrame = nullptr;
    // With the last part gone, images, quad, default index and counter are all reset. The next
    // Start gives each standard slot the arrow again.
    if (--s_parts == 0 && s_started) {
        HandleCloseSafe(s_drawn);
        s_drawn = nullptr;
        for (CursorRecord& c : s_std)
            Free(&c);
        for (NamedImage& n : s_named) {
            MemFree(n.name);
            HandleClose(n.texture);
        }
        s_named.Free();
        s_shown = nullptr;
        s_counter = 0;
        s_default = 0;
        s_started = false;
    }
}

void FrCursorShowFor(FrFrameRecord* rec) {
    Start();
    s_shownFrame = rec;
    if (rec)
        Show(Own(rec) ? Own(rec) : &s_std[0]);
    else
        Show(&s_std[s_default]);
}

// Frames that copied this slot earlier keep their old image, because MakeOwn copies instead of
// referring to the slot.
void FrCursorSetStandard(u32 index, const char16_t* name, i32 hotX, i32 hotY) {
    FR_API_CHECK(index < kStandard);
    Start();
    CopyImage(&s_std[index], Named(name), hotX, hotY);
    if (s_shown == &s_std[index] && s_drawn)
        DrawnMake(s_shown);
}

void FrCursorSetDefault(u32 index) {
    ASSERT_MSG(index < kStandard, "standard cursor index");
    Start();
    s_default = index;
    if (!s_shownFrame)
        Show(&s_std[index]);
}

void FrFrameSetCursor(FrHandle frame, u32 index) {
    FR_API_CHECK(index < kStandard);
    Start();
    FrFrameRecord* rec = Frame(frame);
    // Read before MakeOwn, which creates the record and would make the answer always true.
    bool had = Own(rec) != nullptr;
    CursorRecord* c = MakeOwn(rec, index);
    OwnChanged(rec, c, had);
}

// Changes only the image; the hot spot stays that of the frame's cursor, or of slot 0 when the
// record is new.
void FrFrameSetCursorByName(FrHandle frame, const char16_t* name) {
    Start();
    FrFrameRecord* rec = Frame(frame);
    HGrTexture image = Named(name);
    bool had = Own(rec) != nullptr;
    CursorRecord* c = had ? Own(rec) : MakeOwn(rec, 0);
    CopyImage(c, image, c->hotX, c->hotY);
    OwnChanged(rec, c, had);
}

void FrFrameSetCursorTexture(FrHandle frame, HGrTexture image) {
    ASSERT_MSG(image != nullptr, "cursor image missing");
    Start();
    FrFrameRecord* rec = Frame(frame);
    bool had = Own(rec) != nullptr;
    CursorRecord* c = had ? Own(rec) : MakeOwn(rec, 0);
    ASSERT_MSG(c->texture != nullptr, "cursor without a texture");
    // Images are shared between records: draw over a copy of our own.
    if (!c->own) {
        HGrTexture copy = FrGr().textureDuplicate(c->texture);
        HandleClose(c->texture);
        c->texture = copy;
        c->own = true;
    }
    const FrGrPoint at{0, 0};
    FrGr().textureBlt(c->texture, &at, image, 1);
    HandleCloseSafe(c->material);
    c->material = nullptr;
    c->apply = true;
    OwnChanged(rec, c, had);
}

// The adapter may now differ in its support for a device cursor, so the choice between quad and
// device is made afresh.
void FrCursorOnDisplayChange() {
    if (!s_started)
        return;
    HandleCloseSafe(s_drawn);
    s_drawn = nullptr;
    if (!(FrGr().adapterCaps() & FR_GR_CAP_HW_CURSOR)) {
        if (!s_shown)
            s_shown = &s_std[s_default];
        DrawnMake(s_shown);
    } else if (s_shown) {
        s_shown->apply = true;
    }
}

// Makes the frame current as well. Clearing s_shown keeps Show from returning early when this
// record was already shown.
void FrFrameSetCursorImage(FrHandle frame, const char16_t* name, i32 hotX, i32 hotY) {
    Start();
    FrFrameRecord* rec = Frame(frame);
    if (!Own(rec))
        MakeOwn(rec, 0);
    CursorRecord* c = Own(rec);
    CopyImage(c, Named(name), hotX, hotY);
    s_shown = nullptr;  // shown at once, hovered or not
    s_shownFrame = rec;
    Show(c);
}

void FrFrameClearCursor(FrHandle frame) {
    FrFrameRecord* rec = Frame(frame);
    CursorRecord* c = Own(rec);
    if (!c)
        return;
    if (s_shown == c)
        Show(&s_std[0]);
    Free(c);
    MemFree(c);
    rec->cursor = nullptr;
}

// Calls nest: hide, hide, show goes -1, -2, -1 and stays hidden until one more show reaches 0. The
// device is touched only on the step to -1; a drawn cursor is simply skipped by FrCursorRender.
void FrShowCursor(u32 show) {
    Start();
    if (show) {
        if (++s_counter == 0 && s_shown)
            s_shown->apply = true;
    } else if (--s_counter == -1 && !s_drawn) {
        FrGr().deviceSetCursor(nullptr, nullptr, 0, 0);
    }
}

void FrCursorRender() {
    Start();
    // An apply flag set while hidden stays set and takes effect once the cursor is visible again.
    if (s_counter < 0)
        return;
    if (s_drawn) {
        FrCacheRenderOnScreen(1, &s_drawn, 0);
    } else if (s_shown && s_shown->apply) {
        ASSERT_MSG(s_shown->texture != nullptr, "applying a cursor without a texture");
        FrGr().deviceSetCursor(nullptr, s_shown->texture, s_shown->hotX, s_shown->hotY);
        s_shown->apply = false;
    }
}

// Null while the device shows the cursor. The handle stays owned here.
HGrModel FrCursorDrawnModel() {
    Start();
    return s_drawn;
}

void FrCursorMoved() {
    DrawnPlace();
}

