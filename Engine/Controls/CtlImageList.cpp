/*
 * Paints one cell of an image list over the whole frame. The instance record holds the frame's own
 * duplicate of the list handle and a cell index; attach builds the record, taking an optional
 * image from the creation parameter, and detach closes the handle and frees the record. The set
 * messages change the record and invalidate layer 5, and the next paint request adds the cell.
 * Handled messages still travel on through CtlPassOn.
 */
#include "Engine/Controls/CtlImageList.h"

#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrMouse.h"

namespace {

constexpr u32 kLayer = 5, kMask = 1u << kLayer;

struct CtlImageListData {
    FrHandle frame = 0;
    HFrameImageList list = nullptr;
    i32 index = -1;
};

CtlImageListData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlImageListData*>(*msg->instance);
}

void SetImage(FrHandle frame, CtlImageListData* d, const CtlImageRef* ref) {
    ASSERT(ref != nullptr && ref->list != nullptr);
    // Duplicate first, close second: ref->list may be the very handle held in d->list, and closing
    // that first could leave nothing to duplicate.
    HFrameImageList list = HandleDup(ref->list);
    HandleCloseSafe(d->list);
    d->list = list;
    d->index = ref->index;
    FrFrameInvalidateLayers(frame, kMask);
}

}  // namespace

u32 CtlImageListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        const CtlImageListData* d = Data(msg);
        // Cell 0 is a real cell, so the test is against -1. Nothing is added unless layer 5 (bit
        // 0x20) is among the dirty ones.
        if (d->list && d->index != -1 && (p->dirty & kMask))
            FrFrameAddImage(frame, FrRect{0, 0, p->width, p->height}, d->list, u32(d->index),
                            kLayer, nullptr);
        break;
    }
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second image-list instance");
        auto* d = new (MEMALLOC(sizeof(CtlImageListData), MEM_FLAG_ZERO)) CtlImageListData();
        d->frame = frame;
        *msg->instance = d;
        FrFrameSetMouseMask(frame, 0, 0xFFFFFFFFu);
        // wparam points at the creation parameter, which is itself a pointer; null leaves the
        // frame without an image until message 67 sets one.
        if (auto* ref = reinterpret_cast<const CtlImageRef*>(*reinterpret_cast<const FrParam*>(wparam)))
            SetImage(frame, d, ref);
        break;
    }
    case FR_MSG_DETACH: {
        auto* d = CtlTakeInstance<CtlImageListData>(msg, "image list without an instance");
        HandleCloseSafe(d->list);
        d->~CtlImageListData();
        MemFree(d);
        break;
    }
    case FR_MSG_MOUSE_DOWN:
    case FR_MSG_HOVER:
    case FR_MSG_DRAG_END:
        CtlPictureNotice(frame, msg->id, wparam);
        break;
    case FR_MSG_MEASURE: {
        auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const CtlImageListData* d = Data(msg);
        *r->wanted = d->list && d->index != -1 ? FrImageListGetCellSize(d->list) : FrSize{0, 0};
        break;
    }
    case CTL_IMAGELIST_MSG_GET_IMAGE: {
        auto* out = reinterpret_cast<CtlImageRef*>(lparam);
        ASSERT(out != nullptr);
        const CtlImageListData* d = Data(msg);
        out->list = d->list ? HandleDup(d->list) : nullptr;
        out->index = d->index;
        break;
    }
    case CTL_IMAGELIST_MSG_GET_INDEX:
        ASSERT(lparam != 0);
        *reinterpret_cast<i32*>(lparam) = Data(msg)->index;
        break;
    case CTL_IMAGELIST_MSG_SET_INDEX: {
        CtlImageListData* d = Data(msg);
        // An index of -1 passes and hides the picture while the list stays held, so a later index
        // brings it back.
        ASSERT_MSG(d->list != nullptr, "image index without an image list");
        d->index = i32(wparam);
        FrFrameInvalidateLayers(frame, kMask);
        break;
    }
    case CTL_IMAGELIST_MSG_SET_IMAGE:
        SetImage(frame, Data(msg), reinterpret_cast<const CtlImageRef*>(wparam));
        break;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

void CtlImageListGetImage(FrHandle frame, HFrameImageList* list, i32* index) {
    CtlImageRef ref{nullptr, -1};
    FrFrameSend(frame, CTL_IMAGELIST_MSG_GET_IMAGE, 0, reinterpret_cast<FrParam>(&ref));
    // The message hands out a duplicate even when the caller wants just the index, so an unwanted
    // one is closed here.
    if (list)
        *list = ref.list;
    else
        HandleCloseSafe(ref.list);
    if (index)
        *index = ref.index;
}

i32 CtlImageListGetIndex(FrHandle frame) {
    i32 index = -1;
    FrFrameSend(frame, CTL_IMAGELIST_MSG_GET_INDEX, 0, reinterpret_cast<FrParam>(&index));
    return index;
}
