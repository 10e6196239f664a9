#pragma once
// One row of the attributes window: a label, a tooltip and one value of the
// character client's account-wide character record, following the record's
// broadcasts. The creation parameter points to the line type 0-5.
#include "Engine/Frame/Fr.h"

constexpr u32 ATTRIB_VALUE_LINE_TYPES = 6;

u32 AttribValueLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
