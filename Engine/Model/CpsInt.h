#pragma once
// Shared by the composite files only.
#include "Base/rtl/Types.h"

// A file id the archive holds (either model stream); false for ids no
// archive file can have.
bool CompositeFilePresent(u32 file);
