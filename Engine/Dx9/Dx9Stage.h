#pragma once
// Stage programs: the passes of a material program drawn with fixed-function
// texture stages (no pixel shader) behind a generated vertex shader. Every
// pass becomes one block of words when the program is made; applying a pass
// replays its block through the state cache.
//
// Pass block: blend mode, pass flags, lit flag, then per record c the
// texture-coordinate words, texture indexes and matrix words, then a stage
// block and a sampler block per stage (empty ones for the last), then the
// render block.
#include "Engine/Dx9/Dx9Program.h"
#include "Engine/Graphics/GrDdi.h"

constexpr u32 kDx9StageMaxPasses = 8;

// Pass flags the draw code reads.
enum : u32 {
    DX9_PASS_NO_COLOR = 0x4,
    DX9_PASS_ALPHA_ONLY = 0x8,
    DX9_PASS_LATER = 0x10,
    DX9_PASS_BUMP_MATRIX = 0x400,
    DX9_PASS_TEX_MATRIX = 0x800,
};

class Dx9ShaderStage : public Dx9ShaderProgram {
public:
    Dx9ShaderStage(Dx9Device* dev, u32 id) : Dx9ShaderProgram(dev, id) {}
    ~Dx9ShaderStage() override;
    u32 ApplyPass(u32 pass, Dx9PassOut* out) override;
    u32 PassCount() override { return passCount_; }
    void KeyPart(u32 pass, Dx9KeyPart* out) override;
    bool Supported() override { return passCount_ != 0; }

    // A built pass: its record count and its block.
    u32 RecordCount(u32 pass) const;
    const u32* Block(u32 pass) const;
    u32 BlockLength(u32 pass) const;

private:
    friend Dx9ShaderProgram* Dx9ShaderStageCreate(Dx9Device* dev, u32 id);
    void Build();

    u32 passCount_ = 0;  // 0: unusable
    u32 counts_[kDx9StageMaxPasses]{};
    u32 starts_[kDx9StageMaxPasses]{};
    TArray<u32> blocks_;
};

// Builds the passes through the engine, places the program in the device's
// array and tells the engine the device holds it.
Dx9ShaderProgram* Dx9ShaderStageCreate(Dx9Device* dev, u32 id);

// Appends the block of one pass made of `records[0..count-1]` (the last is
// the pass record); false, with `out` as it was, when the pass cannot be
// built at this count.
bool Dx9StageBuildBlock(Dx9Device* dev, const GrMatStage* records, u32 count, u32 programFlags, u32 pass,
                        TArray<u32>* out);

// The fog colour drawn with a blend mode, `deviceFog` where the mode keeps it.
u32 Dx9StageFogColor(u32 blendMode, u32 deviceFog);

// Stage programs become the program maker for materials without precompiled
// techniques, unless a maker is already set.
void Dx9StageFillHandlers();
