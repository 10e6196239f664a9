/*
 * Draws a single graphics model as the image of a drag. The creation parameter and the set message
 * both end in SetModel, which keeps a duplicate handle in the instance; a paint request adds that
 * model to the frame, and detaching closes the handle.
 */
#include "Engine/Controls/CtlDragModel.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrMouse.h"

namespace {

constexpr u32 kLayer = 4;
constexpr u32 kMask = 0x20;
constexpr float kSize = 24;

struct CtlDragModelData {
    HGrModel model;
};

// A null pointer and a pointer to a null handle both leave the control without a model. The old
// duplicate is closed; the caller's handle stays the caller's.
void SetModel(CtlDragModelData* d, const HGrModel* model) {
    HandleCloseSafe(d->model);
    d->model = model && *model ? HandleDup(*model) : nullptr;
}

}  // namespace

u32 CtlDragModelProc(const FrMessage* msg, FrParam wparam, FrParam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second drag model instance");
        // The memory must be zeroed, because the first SetModel closes whatever handle the field
        // holds.
        auto* d = static_cast<CtlDragModelData*>(
            MEMALLOC(sizeof(CtlDragModelData), MEM_FLAG_ZERO));
        *msg->instance = d;
        FrFrameSetMouseMask(frame, 0, ~0u);
        auto* model = reinterpret_cast<const HGrModel*>(*reinterpret_cast<const FrParam*>(wparam));
        if (model)
            SetModel(d, model);
        return 0;
    }
    case FR_MSG_DETACH: {
        auto* d = CtlTakeInstance<CtlDragModelData>(msg, "drag model without an instance");
        HandleCloseSafe(d->model);
        MemFree(d);
        return 0;
    }
    case FR_MSG_PAINT_REQUEST: {
        auto* d = static_cast<CtlDragModelData*>(*msg->instance);
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (d && d->model && (p->dirty & kMask))
            FrFrameAddModels(frame, 1, &d->model, kLayer);
        return 0;
    }
    case CTL_DRAGMODEL_MSG_SET: {
        auto* d = static_cast<CtlDragModelData*>(*msg->instance);
        if (!d)
            AssertFatal("drag model without an instance", "CtlDragModel.cpp", __LINE__);
        SetModel(d, reinterpret_cast<const HGrModel*>(wparam));
        // The new model reaches the screen through the next paint request, so the content has to
        // be marked dirty.
        FrFrameInvalidateContent(frame);
        return 0;
    }
    default:
        return 0;
    }
}

FrHandle CtlDragModelCreate(u32 style, const HGrModel* model, FrPoint hotspot) {
    return FrDragImageCreate(style, CtlDragModelProc, reinterpret_cast<FrParam>(model),
                             FrSize{kSize, kSize}, hotspot);
}
