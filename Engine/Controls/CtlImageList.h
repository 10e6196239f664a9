#pragma once
// One image-list cell stretched over the frame, as icons show. Clicks pass
// through it; once an owner sets the mouse mask again, mouse down, hover
// and the end of a drag from it become notifications 7, 6 and 8.
#include "Engine/Frame/FrGraphics.h"

// Creation parameter and the record of messages 64 and 67.
struct CtlImageRef {
    HFrameImageList list;
    i32 index;  // -1: none
};

enum CtlImageListMessage : u32 {
    CTL_IMAGELIST_MSG_GET_IMAGE = 64,  // lparam: CtlImageRef*, a new duplicate of the list
    CTL_IMAGELIST_MSG_GET_INDEX = 65,  // lparam: i32*
    CTL_IMAGELIST_MSG_SET_INDEX = 66,  // wparam: index
    CTL_IMAGELIST_MSG_SET_IMAGE = 67,  // wparam: const CtlImageRef*
};

// Notifications of both picture controls; the first argument is the
// message's wparam.
enum CtlPictureNotify : u32 {
    CTL_PICTURE_HOVER = 6,
    CTL_PICTURE_MOUSE_DOWN = 7,
    CTL_PICTURE_DRAG_END = 8,
};

u32 CtlImageListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Either out may be null; a list handed out is the caller's to close.
void CtlImageListGetImage(FrHandle frame, HFrameImageList* list, i32* index);
i32 CtlImageListGetIndex(FrHandle frame);
