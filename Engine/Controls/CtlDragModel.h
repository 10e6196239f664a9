#pragma once
// The drag image that shows one graphics model during drag and drop.
#include "Engine/Frame/FrGraphics.h"

enum CtlDragModelMessage : u32 {
    CTL_DRAGMODEL_MSG_SET = 64,  // wparam: const HGrModel* (the model or null)
};

// Creation parameter: a const HGrModel*, or null. The control keeps its own
// duplicate of the handle.
u32 CtlDragModelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Starts the drag image of a model at the pointer.
FrHandle CtlDragModelCreate(u32 style, const HGrModel* model, FrPoint hotspot);
