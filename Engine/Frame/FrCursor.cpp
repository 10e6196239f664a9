// The drag image: one window frame that follows the pointer during drag and
// drop and that no hit test finds.
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"

namespace {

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
    ASSERT_MSG(!s_dragImage || !FrFrameIsValid(s_dragImage), "a second drag image");
    FrHandle h = 0;
    FrFrameRecord* rec = FrFrameRecordCreate(FrRootRecord(), style | FR_STYLE_WINDOW, 0xFFFFFFFEu,
                                             proc, param, nullptr, &h);
    if (!rec)
        return h;
    FrWindowSetDragImage(rec);
    s_dragImage = h;
    s_hotspot = hotspot;
    FrFrameSetMouseMask(h, 0, 0xFFFFFFFFu);
    FrFrameSetRect(h, PointerUi(), size);
    return h;
}

void FrDragImageDestroy() {
    FrHandle h = s_dragImage;
    s_dragImage = 0;
    if (h && FrFrameIsValid(h))
        FrFrameClose(h);
}

FrHandle FrGetDragImage() {
    return s_dragImage && FrFrameIsValid(s_dragImage) ? s_dragImage : 0;
}

void FrCursorOnMove(float x, float y) {
    s_pointer = FrPoint{x, y};
    if (s_dragImage && FrFrameIsValid(s_dragImage))
        FrFrameSetPos(s_dragImage, PointerUi());
}
