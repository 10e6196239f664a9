#pragma once
// GLSL 3.30 programs for the drawing device: screen vertices, the
// fixed-function vertex pipeline (transforms, vertex blending, lights and
// materials, vertex fog, generated and transformed texture coordinates), the
// stage combiner, and vs_1_1 / ps_1_1 token programs. Texts depend only on the keys; every value that can be a uniform
// is one, so programs are shared by draws of the same structure.
#include <cstdint>
#include <string>

#include "Platform/PlatGfxShader.h"

// Attribute locations of the fixed vertex paths.
enum : uint32_t {
    PLATGFX_ATTR_POSITION = 0,
    PLATGFX_ATTR_BLENDWEIGHT = 1,
    PLATGFX_ATTR_BLENDINDICES = 2,
    PLATGFX_ATTR_NORMAL = 3,
    PLATGFX_ATTR_DIFFUSE = 4,
    PLATGFX_ATTR_SPECULAR = 5,
    PLATGFX_ATTR_TEXCOORD0 = 6,  // to 13
};

// The fixed-function vertex pipeline of a transformed draw, by structure.
// All bytes, so the key has no padding.
struct PlatGfxFixedKey {
    uint8_t lighting = 0;
    uint8_t lights[8] = {};  // types of the enabled lights in order, 0 after the last
    uint8_t specular = 0, localViewer = 0, normalize = 0;
    // Where each material colour comes from: 0 the material, 1 the vertex
    // diffuse, 2 the vertex specular.
    uint8_t diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;
    uint8_t fog = 0, rangeFog = 0;  // vertex fog mode (0: fog from the specular alpha)
    // Matrices blended (0: world 0 alone), weights the vertex carries, and
    // its indices (0: none, matrices 0..n; 1: four bytes; 2: a colour).
    uint8_t blendMatrices = 0, blendWeights = 0, blendIndices = 0;
    // Per stage: 0 the set's coordinates, else camera-space 1 normal,
    // 2 position, 3 reflection vector.
    uint8_t stageGen[8] = {};
};

struct PlatGfxVertexKey {
    enum Kind : uint8_t { Screen, Transform, Shader } kind = Screen;
    bool clipControl = true;       // depth [0, 1] natively; else fixed up here
    // Fixed paths: components of each texture-coordinate set given (0: none),
    // the set each stage reads and its transform flags (count | projected).
    uint8_t texSize[8] = {};
    uint8_t stageSet[8] = {};
    uint16_t stageTransform[8] = {};
    const PlatGfxShaderProgram* shader = nullptr;  // Shader kind
    PlatGfxFixedKey fixed;                         // Transform kind
};

struct PlatGfxStageKey {
    uint8_t colorOp = 1, alphaOp = 1;
    uint8_t colorArg[3] = {}, alphaArg[3] = {};  // arg0, arg1, arg2
    uint8_t resultArg = 1;                       // current or temp
    uint8_t texture = 0;                         // 0 none, 1 2D, 2 cube
    uint8_t projected = 0;                       // component to divide by + 1 (0: none)
};

struct PlatGfxFragmentKey {
    PlatGfxStageKey stages[8];
    uint32_t stageCount = 0;                       // stages before the first disabled one
    const PlatGfxShaderProgram* shader = nullptr;  // ps_1_1 instead of the stages
    uint8_t texture[4] = {};                       // ps: kind per stage
    uint8_t projected[4] = {};                     // ps: projected flag per stage
    bool specular = false, fog = false, alphaTest = false;
};

// Uniform names the executor sets:
//   uHalfPixel (vec2), uScreen (vec4: viewport x, y, width, height), uDepth
//   (vec2: minZ, maxZ), uWorld, uView, uProj, uTexMatrix[8] (mat4),
//   uNormalMatrix (mat3: world-view to camera-space normals), uViewNormal
//   (mat3: view alone), block Palette { mat4 uPalette[256]; } (world
//   matrices), uLight[8 * 7] (vec4 per light: diffuse, specular, ambient,
//   camera-space position, camera-space direction, attenuation 0-2 and range,
//   cosines of half the inner and outer cone and falloff), uMaterial[5]
//   (diffuse, ambient, specular, emissive, power), uAmbient (vec4), uFog
//   (vec3: end, 1 / (end - start), density), uClipPlane[6] (vec4: clip space
//   for programs and screen vertices, world space for transformed ones),
//   block VsConstants { vec4 c[256]; }; uFactor, uFogColor (vec4),
//   uAlphaFunc, uAlphaRef (int), uBump[8] (mat2), uBumpL[8] (vec2: scale,
//   offset), uPsConst[8] (vec4), uTex0 .. uTex7 (samplers, unit = stage).
std::string PlatGfxGlslVertex(const PlatGfxVertexKey& key);
std::string PlatGfxGlslFragment(const PlatGfxFragmentKey& key);
