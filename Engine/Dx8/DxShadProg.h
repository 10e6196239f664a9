#pragma once
// Material programs of the Direct3D 8 back end: every pass, the first time
// it is selected, becomes a compact block of texture-stage and render-state
// values checked with ValidateDevice (fewer texture stages while the
// hardware refuses), kept per program id; applying a pass sends only the
// states whose cached value differs. Also the pixel shaders of programs
// that carry one, opcode 32 and the release of types 8 and 9.
//
// Pass words: blend mode, pixel-shader id, vertex-shader word, pass flags,
// then n texture-coordinate indexes, n texture-transform flags, n texture
// indexes, n stage flags, n texture-transform indexes, then the block: a
// stage part {mask, values} per texture stage and the render part {RS0
// mask, RS1 mask, values}, values from the highest set bit down.
#include "Engine/Dx8/DxShadObj.h"
#include "Engine/Graphics/GrDdi.h"

constexpr u32 kDxShadMaxPasses = 8;
constexpr u32 kDxShadMaxStages = 7;
constexpr u32 kDxShadPassHeader = 4;

// Pass flags.
enum : u32 {
    DX_SHAD_PASS_TEXTURED = 0x800,  // some stage has a texture
};

// Stage-flag bit of the last stage the draw code reads.
constexpr u32 DX_SHAD_STAGE_EQUAL_DEPTH = 0x80000;

// Masks of the states a block may carry.
constexpr u32 kDxShadTssForbidden = 0xFED09781;
constexpr u32 kDxShadRs0Forbidden = 0xF4A77EFF;
constexpr u32 kDxShadRs1Forbidden = 0xFE7F7FFF;

// What a selected pass gives the draw code.
struct DxShadPassOut {
    u32 stages;  // n: n - 1 texture stages
    const i32* textures;
    const u32* stageFlags;
    const i32* transforms;
    u32 passFlags;  // DX_SHAD_PASS_TEXTURED
    i32 vertexShader;
    u32 last;
};

// Default of a stage or render state; false where it has none.
bool DxShadStageDefault(u32 stage, u32 state, u32* value);
bool DxShadRenderDefault(u32 state, u32* value);

// Applies (compiling on first use) pass `pass` of program `id`; 0 when it
// cannot be used, the program then being compiled again next time.
u32 DxShadSelectPass(DxDevice* dev, u32 id, u32 pass, u32 vertexShaderFlag, DxShadPassOut* out);
u32 DxShadLastStageFlags(DxDevice* dev, u32 id, u32 pass);
// Lists 5 and 6 of a compiled pass of `n` stages.
void DxShadPassStageLists(DxDevice* dev, u32 id, u32 pass, u32 n, const u32** texCoords, const u32** texTransforms);

// Compiles pass `pass` (the earlier ones compiled) and applies it; 0 when it
// cannot be built, applied or validated at any stage count.
u32 DxShadCompilePass(DxDevice* dev, u32 id, u32 pass);
// Appends the words of a pass of records[0..n-1] (the last closes the
// pass); false, with `out` cut back, when a stage cannot be built.
bool DxShadBuildPassData(DxDevice* dev, const GrMatStage* records, u32 n, u32 programFlags, u32 pass,
                         TArray<u32>* out);
// The stage part of texture stage `k`; false when it cannot be built.
// `*highRef` receives the stage's high alpha reference where its alpha is
// its own.
bool DxShadBuildStageBlock(DxDevice* dev, const GrMatStage& record, u32 k, bool* highRef, TArray<u32>* out);
bool DxShadBuildRenderStateBlock(const GrMatStage& last, u32 programFlags, u32 pass, bool highRef,
                                 TArray<u32>* out);
// Sends what the block changes; `program` null for the device's own drawing.
u32 DxShadApplyStateBlock(DxDevice* dev, const DxShadProgram* program, u32 pass, u32 n, const u32* begin,
                          const u32* end, u32 vertexShaderFlag);
// -1: none. 0 when the device cannot take the id's pixel program.
u32 DxShadSetPixelShader(DxDevice* dev, i32 id);
void DxShadApplyDefaultState(DxDevice* dev);
// Opcode 32's answer for program `id`.
u32 DxShadMaterialSupported(DxDevice* dev, u32 id);
void DxShadReleaseProgram(DxDevice* dev, u32 id);
void DxShadReleasePixelShader(DxDevice* dev, u32 id);

// Caches of the device's states forgotten (its states are its defaults).
void DxShadForgetStates(DxDevice* dev);
// The device's states a block set put back to their defaults, then
// forgotten: the caches restart while the device lives on.
void DxShadRestoreDefaults(DxDevice* dev);

// Opcode 32 and the release of types 8 and 9.
void DxShadProgFillHandlers(DxState<DxTraits>& s);
