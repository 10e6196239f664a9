#pragma once
// Material programs from precompiled techniques ("DX9S" material data): one
// technique chosen by the device's shader versions and the shader quality,
// its passes prepared once and replayed through the state cache.
#include "Base/rtl/Types.h"

struct Dx9Device;
class Dx9ShaderProgram;

// Null when the material has no precompiled data; otherwise a program,
// without passes when the data is unusable (the caller then deletes it).
Dx9ShaderProgram* Dx9ShaderBinaryCreate(Dx9Device* dev, u32 programId);

// Checks every range and record of a chunk (header included, `bytes` long);
// false when it must not be used.
bool Dx9ShaderBinaryValidate(const u8* chunk, u64 bytes);
