#pragma once
// Shared by the composite files only.
#include "Base/rtl/Types.h"
#include "Engine/Model/MdlApi.h"

// A file id the archive holds (either model stream); false for ids no
// archive file can have.
bool CompositeFilePresent(u32 file);

// Whether parts can be combined into the model: its skeleton came from a
// file and its sequences suit combining (logged when not). Model files
// come from the archive and may be anything.
bool CompositeModelTakesParts(HModel model);
