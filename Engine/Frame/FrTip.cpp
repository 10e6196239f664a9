// Tooltips: a tip record per frame and the one tooltip window (the root's
// child -1), opened for the frame under the pointer and placed beside it.
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"

// One zeroed block: the record, then room for a copy of the caller's data. It outlives the tip's
// content: a null proc means no tip, while the placement is kept.
struct FrTipRecord {
    u32 style;
    FrMsgProc proc;
    const void* param;
    u32 size;  // capacity of the copy after the record
    u32 anchor, align;
    float offsetX, offsetY;
};

namespace {

constexpr u32 kTipId = 0xFFFFFFFFu;
// Tip record of the frame under the pointer, paired with the handle below. It can be set with no
// window open, as when its proc is null.
FrTipRecord* s_owner = nullptr;
FrHandle s_ownerFrame = 0;

#define Rec(frame) FR_API_REC(frame)

FrTipRecord* Tip(const FrFrameRecord* rec) {
    return static_cast<FrTipRecord*>(rec->tip);
}

// Looked up anew each time, so no pointer to a destroyed window is kept.
FrFrameRecord* Window() {
    FrFrameRecord* root = FrRootRecordOrNull();
    return root ? FrRelationFindChild(&root->relation, kTipId) : nullptr;
}

// Leaves the owner as it is; callers decide whether it is cleared, replaced or opened again.
void Close() {
    if (FrFrameRecord* w = Window())
        FrFrameRecordDestroy(w);
}

void Place(FrFrameRecord* window, const FrTipRecord* tip, const FrFrameRecord* owner) {
    FrHandle h = window->chain.handle;
    FrSize size{};
    FrFrameMeasure(&size, h, FrSize{0, 0});
    // The window may be gone after being measured.
    if (!FrHandleIsValid(h))
        return;
    const FrRect& r = owner->rect.frame;
    // The anchor picks a point on the owner, the align bits the part of the window that lies on
    // it; no bit on an axis means the middle. With anchor 12 and align 3, an owner reaching to x
    // 200 and y 80 gets the window's lower left corner at (200, 80).
    float x = tip->anchor & 0x2 ? r.left : tip->anchor & 0x4 ? r.right : (r.left + r.right) / 2;
    float y = tip->anchor & 0x1 ? r.bottom : tip->anchor & 0x8 ? r.top : (r.top + r.bottom) / 2;
    if (tip->align & 0x4)
        x -= size.width;
    else if (!(tip->align & 0x2))
        x -= size.width / 2;
    if (tip->align & 0x8 && !(tip->align & 0x1))
        y -= size.height;
    else if (!(tip->align & 0x1))
        y -= size.height / 2;
    FrFrameSetRect(h, FrPoint{x + tip->offsetX, y + tip->offsetY}, size);
}

void Open() {
    FrTipRecord* tip = s_owner;
    ASSERT_MSG(tip != nullptr, "tooltip opened without an owner");
    if (!tip->proc)
        return;
    FrFrameRecord* owner = FrHandleToRecord(s_ownerFrame);
    ASSERT_MSG(Tip(owner) == tip, "tooltip opened for a frame that is not the owner");
    FrHandle h = 0;
    FrFrameRecord* w =
        FrFrameRecordCreate(FrRootRecord(), tip->style | FR_STYLE_WINDOW, kTipId, tip->proc,
                            reinterpret_cast<FrParam>(tip->param), nullptr, &h);
    // Creating the window can run handlers that destroy it or change the owner, so both are
    // checked before going on.
    if (!w || !FrHandleIsValid(h) || s_owner != tip)
        return;
    FrFrameSetMouseMask(h, 0, 0xFFFFFFFFu);
    if (FrHandleIsValid(s_ownerFrame))
        Place(w, tip, FrHandleToRecord(s_ownerFrame));
}

// Shows changed content or placement at once if this frame owns the tooltip. The owner is tested
// again after Close, whose handlers may have changed it.
void Reopen(FrFrameRecord* rec) {
    if (s_owner && s_owner == Tip(rec)) {
        Close();
        if (s_owner == Tip(rec))
            Open();
    }
}

FrTipRecord* NewRecord(u32 size) {
    auto* t = static_cast<FrTipRecord*>(MEMALLOC(sizeof(FrTipRecord) + size, MEM_FLAG_ZERO));
    t->size = size;
    return t;
}

}  // namespace

void FrFrameSetTip(FrHandle frame, u32 style, FrMsgProc proc, const void* block, u32 size) {
    FrFrameRecord* rec = Rec(frame);
    FR_API_CHECK(proc != nullptr);
    FR_API_CHECK(block || !size);
    FrTipRecord* old = Tip(rec);
    FrTipRecord* tip = old;
    // The block is replaced only when the data outgrows it; a smaller copy reuses the room, and
    // `size` goes on stating the capacity.
    if (!old || old->size < size) {
        tip = NewRecord(size);
        if (old) {
            tip->anchor = old->anchor;
            tip->align = old->align;
            tip->offsetX = old->offsetX;
            tip->offsetY = old->offsetY;
        } else {
            // Defaults: the owner's top right corner, with the window extending up and to the
            // right from it.
            tip->anchor = 12;
            tip->align = 3;
        }
        rec->tip = tip;
        if (old) {
            // Both pointers to the old block, the frame's and the owner's, are moved over before
            // it is freed.
            if (s_owner == old)
                s_owner = tip;
            MemFree(old);
        }
    }
    tip->style = style;
    tip->proc = proc;
    if (size) {
        MemCopy(tip + 1, block, size);
        tip->param = tip + 1;
    } else {
        // Without a size the pointer itself is kept, so what it points to must last as long as the
        // tip.
        tip->param = block;
    }
    Reopen(rec);
}

void FrFrameSetTipPlacement(FrHandle frame, u32 anchor, u32 align, FrPoint offset) {
    FrFrameRecord* rec = Rec(frame);
    // Placement may be set before any tip: the empty record has no proc, so FrFrameHasTip still
    // answers 0, and FrFrameSetTip keeps the values.
    if (!rec->tip)
        rec->tip = NewRecord(0);
    FrTipRecord* tip = Tip(rec);
    tip->anchor = anchor;
    tip->align = align;
    tip->offsetX = offset.x;
    tip->offsetY = offset.y;
    Reopen(rec);
}

void FrFrameClearTip(FrHandle frame) {
    FrFrameRecord* rec = Rec(frame);
    FrTipRecord* tip = Tip(rec);
    if (!tip)
        return;
    // The record stays, and so does its ownership: a tip set again while the pointer is still on
    // the frame opens at once.
    tip->style = 0;
    tip->proc = nullptr;
    tip->param = nullptr;
    if (s_owner == tip)
        Close();
}

u32 FrFrameHasTip(FrHandle frame) {
    const FrTipRecord* tip = Tip(Rec(frame));
    return tip && tip->proc ? 1 : 0;
}

u32 FrFrameGetTipPlacement(FrHandle frame, u32* anchor, u32* align, FrPoint* offset) {
    // A cleared tip still reports its placement; without a record the outputs are left untouched.
    const FrTipRecord* tip = Tip(Rec(frame));
    if (!tip)
        return 0;
    *anchor = tip->anchor;
    *align = tip->align;
    *offset = {tip->offsetX, tip->offsetY};
    return 1;
}

// The frame under the pointer changed; its tip record becomes the owner.
void FrTipSetOwnerFrame(FrFrameRecord* frame) {
    FrTipRecord* tip = frame ? Tip(frame) : nullptr;
    // Also covers moving between two frames without tip records, where both sides are null.
    if (tip == s_owner)
        return;
    // Moving onto a frame inside the open tooltip keeps it.
    if (frame) {
        if (FrFrameRecord* w = Window())
            if (w == frame || FrRelationIsAncestor(&w->relation, frame))
                return;
    }
    Close();
    s_owner = tip;
    s_ownerFrame = tip ? frame->chain.handle : 0;
    if (tip) {
        ASSERT_MSG(FrHandleIsValid(s_ownerFrame), "tooltip owner is no longer valid");
        Open();
    }
}

// Before the frame's parts go: closing the tooltip runs handlers.
void FrTipRelease(FrFrameRecord* rec) {
    FrTipRecord* tip = Tip(rec);
    if (tip && s_owner == tip) {
        // The owner is cleared before closing, so a handler that sets this frame's tip meanwhile
        // cannot open the tooltip again.
        s_owner = nullptr;
        s_ownerFrame = 0;
        Close();
    }
}

void FrTipDestroy(FrFrameRecord* rec) {
    FrTipRecord* tip = Tip(rec);
    if (!tip)
        return;
    // Released already; a dying frame is found by no hit test since.
    if (s_owner == tip) {
        // The record is freed below, so the owner must not go on pointing to it.
        s_owner = nullptr;
        s_ownerFrame = 0;
    }
    rec->tip = nullptr;
    MemFree(tip);
}

FrHandle FrGetTipWindow() {
    FrFrameRecord* w = Window();
    return w ? w->chain.handle : 0;
}
