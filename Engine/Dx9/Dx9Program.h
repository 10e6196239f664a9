#pragma once
// Material programs: one per material program id, precompiled when the
// engine has data for it, else built from the program's texture stages;
// created on first use and dropped with the device's shader objects.
#include "Engine/Dx9/Dx9Ddi.h"

// What applying a pass leaves for the draw code.
struct Dx9PassOut {
    const void* psConstMap;  // null: no pixel-shader constants
    u32 textureCount;
    const i32* textureIndexes;  // per stage
    u32 texCoordWordCount;
    const u32* texCoordWords;
    const u32* stageWords;  // per stage
    u32 passFlags;
};

// The program's part of a vertex-shader key for one pass.
struct Dx9KeyPart {
    i32 blobIndex;  // -1: a generated shader
    u32 lightingBits;
    u32 wordCount;
    const u32* words;
};

class Dx9ShaderProgram {
public:
    Dx9ShaderProgram(Dx9Device* dev, u32 id) : dev_(dev), id_(id) {}
    // Clears the program's entry in its device.
    virtual ~Dx9ShaderProgram();
    // 1 applied, 0 no such pass.
    virtual u32 ApplyPass(u32 pass, Dx9PassOut* out) = 0;
    virtual u32 PassCount() = 0;
    virtual void KeyPart(u32 pass, Dx9KeyPart* out) = 0;
    virtual bool Supported() = 0;

    // A pass went without a vertex shader and that was logged.
    bool noShaderLogged = false;

protected:
    Dx9Device* dev_;
    u32 id_;
};

// How programs are made: from precompiled data (null when there is none),
// and from the texture stages (must make one).
struct Dx9ProgramMakers {
    Dx9ShaderProgram* (*precompiled)(Dx9Device* dev, u32 id);
    Dx9ShaderProgram* (*stages)(Dx9Device* dev, u32 id);
};
Dx9ProgramMakers* Dx9GetProgramMakers();

Dx9ShaderProgram* Dx9GetProgram(Dx9Device* dev, u32 id);
// 1 with the pass applied (*last set when it is the final one), 0 when the
// program has no passes.
u32 Dx9SelectPass(Dx9Device* dev, u32 id, u32 pass, Dx9PassOut* out, u32* last);
// DDI result: 0 usable, 7 not.
u32 Dx9ProgramSupported(Dx9Device* dev, u32 id);
void Dx9ProgramRelease(Dx9Device* dev, u32 id);
void Dx9ProgramsDestroy(Dx9Device* dev);

// Opcode 32 and the release of type 8.
void Dx9ProgramFillHandlers(DxState<Dx9Traits>& s);
