/*
 * Gives a Direct3D 9 style graphics device and its callers one shared vocabulary: result codes,
 * format, state and flag numbers, and plain structs for capabilities, descriptions and
 * fixed-function inputs. The code here holds no state; apart from the failure test, the functions
 * pack small values into the numbers that the constants and struct fields carry. Constants come in
 * two kinds: bit flags to be combined with OR, and plain enumerations to be compared with ==. Many
 * groups reuse the same values, so a number means something only next to the field or state it
 * belongs to. The structs have no member initialisers, so callers must fill or zero them.
 */
#pragma once
// Numbers and records of the recording graphics device. The numbers are the
// published ones of the 3D interface the back ends were written against, so
// tables and logged results ("result = 0x%x") read the same; the records are
// our own, holding the fields the back ends use.
#include <cstdint>

using PlatGfxResult = uint32_t;

constexpr PlatGfxResult PLATGFX_OK = 0;
// Codes follow the HRESULT layout: bit 31 marks failure, the bits from 16 up hold the facility and
// the low 16 bits the code. PLATGFX_ERR_INVALIDCALL, 0x8876086C, is facility 0x876 with code
// 0x86C, or 2156.
constexpr PlatGfxResult PLATGFX_E_FAIL = 0x80004005;
constexpr PlatGfxResult PLATGFX_E_OUTOFMEMORY = 0x8007000E;
constexpr PlatGfxResult PLATGFX_ERR_OUTOFVIDEOMEMORY = 0x8876017C;
constexpr PlatGfxResult PLATGFX_ERR_WASSTILLDRAWING = 0x8876021C;
constexpr PlatGfxResult PLATGFX_ERR_DRIVERINTERNALERROR = 0x88760827;
constexpr PlatGfxResult PLATGFX_ERR_NOTFOUND = 0x88760866;
// Lost means a reset cannot succeed yet; the next code, DEVICENOTRESET, means the device can now
// be reset. Recovery loops have to tell the two apart.
constexpr PlatGfxResult PLATGFX_ERR_DEVICELOST = 0x88760868;
constexpr PlatGfxResult PLATGFX_ERR_DEVICENOTRESET = 0x88760869;
constexpr PlatGfxResult PLATGFX_ERR_NOTAVAILABLE = 0x8876086A;
constexpr PlatGfxResult PLATGFX_ERR_INVALIDDEVICE = 0x8876086B;
constexpr PlatGfxResult PLATGFX_ERR_INVALIDCALL = 0x8876086C;
// Tests bit 31 rather than r < 0, which could never hold for this unsigned type. PLATGFX_OK gives
// false, and 0x8876086C & 0x80000000 is nonzero, so it gives true. Nonzero codes with bit 31 clear
// count as success.
inline bool PlatGfxFailed(PlatGfxResult r) { return (r & 0x80000000u) != 0; }

constexpr uint32_t PLATGFX_SDK_VERSION9 = 32;

// Formats.
constexpr uint32_t PLATGFX_FMT_UNKNOWN = 0;
constexpr uint32_t PLATGFX_FMT_R8G8B8 = 20;
// Channel names run from the highest bits down, so on a little-endian machine an A8R8G8B8 pixel
// lies in memory as the bytes B, G, R, A.
constexpr uint32_t PLATGFX_FMT_A8R8G8B8 = 21;
// X marks padding bits: the layout matches A8R8G8B8, but the top byte carries no alpha.
constexpr uint32_t PLATGFX_FMT_X8R8G8B8 = 22;
constexpr uint32_t PLATGFX_FMT_R5G6B5 = 23;
constexpr uint32_t PLATGFX_FMT_X1R5G5B5 = 24;
constexpr uint32_t PLATGFX_FMT_A1R5G5B5 = 25;
constexpr uint32_t PLATGFX_FMT_A4R4G4B4 = 26;
constexpr uint32_t PLATGFX_FMT_R3G3B2 = 27;
constexpr uint32_t PLATGFX_FMT_A8 = 28;
constexpr uint32_t PLATGFX_FMT_A8R3G3B2 = 29;
constexpr uint32_t PLATGFX_FMT_X4R4G4B4 = 30;
constexpr uint32_t PLATGFX_FMT_G16R16 = 34;
constexpr uint32_t PLATGFX_FMT_A2R10G10B10 = 35;
constexpr uint32_t PLATGFX_FMT_L8 = 50;
constexpr uint32_t PLATGFX_FMT_A8L8 = 51;
constexpr uint32_t PLATGFX_FMT_A4L4 = 52;
constexpr uint32_t PLATGFX_FMT_V8U8 = 60;
constexpr uint32_t PLATGFX_FMT_D16_LOCKABLE = 70;
constexpr uint32_t PLATGFX_FMT_D32 = 71;
constexpr uint32_t PLATGFX_FMT_D24S8 = 75;
constexpr uint32_t PLATGFX_FMT_D24X8 = 77;
constexpr uint32_t PLATGFX_FMT_D16 = 80;
constexpr uint32_t PLATGFX_FMT_INDEX16 = 101;
constexpr uint32_t PLATGFX_FMT_INDEX32 = 102;
constexpr uint32_t PLATGFX_FMT_R32F = 114;
// The first character lands in the lowest byte, so the code reads in order in little-endian
// memory. The casts through uint8_t matter where char is signed: a character above 0x7F would
// otherwise sign-extend and set the bytes above it.
constexpr uint32_t PlatGfxFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
// Works out to 0x31545844, far above the small format numbers, so both kinds can share one
// uint32_t field. DXT formats store 4x4 blocks, 8 bytes each for DXT1 and 16 for DXT2 to DXT5, so
// sizes cannot be computed from bytes per pixel.
constexpr uint32_t PLATGFX_FMT_DXT1 = PlatGfxFourCC('D', 'X', 'T', '1');
constexpr uint32_t PLATGFX_FMT_DXT2 = PlatGfxFourCC('D', 'X', 'T', '2');
constexpr uint32_t PLATGFX_FMT_DXT3 = PlatGfxFourCC('D', 'X', 'T', '3');
constexpr uint32_t PLATGFX_FMT_DXT4 = PlatGfxFourCC('D', 'X', 'T', '4');
constexpr uint32_t PLATGFX_FMT_DXT5 = PlatGfxFourCC('D', 'X', 'T', '5');

// Device types, creation flags.
constexpr uint32_t PLATGFX_DEVTYPE_HAL = 1;
constexpr uint32_t PLATGFX_DEVTYPE_REF = 2;
constexpr uint32_t PLATGFX_DEVTYPE_SW = 3;
constexpr uint32_t PLATGFX_CREATE_FPU_PRESERVE = 0x2;
constexpr uint32_t PLATGFX_CREATE_MULTITHREADED = 0x4;
constexpr uint32_t PLATGFX_CREATE_PUREDEVICE = 0x10;
// The three vertex processing modes have separate bits but are alternatives; a creation call is
// expected to carry one of them.
constexpr uint32_t PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t PLATGFX_CREATE_MIXED_VERTEXPROCESSING = 0x80;

// Caps bits the back ends read.
constexpr uint32_t PLATGFX_CAPS2_FULLSCREENGAMMA = 0x20000;
// Test each bit only against its own capability word. 0x10000 is also
// PLATGFX_PTEXTURECAPS_MIPCUBEMAP and PLATGFX_PTFILTERCAPS_MIPFPOINT, so checking the wrong field
// compiles and gives an unrelated answer.
constexpr uint32_t PLATGFX_DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr uint32_t PLATGFX_DEVCAPS_HWRASTERIZATION = 0x80000;
constexpr uint32_t PLATGFX_DEVCAPS_PUREDEVICE = 0x100000;
constexpr uint32_t PLATGFX_PTEXTURECAPS_POW2 = 0x2;
constexpr uint32_t PLATGFX_PTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr uint32_t PLATGFX_PTEXTURECAPS_CUBEMAP = 0x800;
constexpr uint32_t PLATGFX_PTEXTURECAPS_MIPMAP = 0x4000;
constexpr uint32_t PLATGFX_PTEXTURECAPS_MIPCUBEMAP = 0x10000;
// Minification bits equal 0x80 << filter, with the PLATGFX_TEXF_ numbers: LINEAR (2) gives 0x200
// and ANISOTROPIC (3) gives 0x400. The mip bits start from 0x8000 and the magnification bits from
// 0x800000 in the same way.
constexpr uint32_t PLATGFX_PTFILTERCAPS_MINFPOINT = 0x100;
constexpr uint32_t PLATGFX_PTFILTERCAPS_MINFLINEAR = 0x200;
constexpr uint32_t PLATGFX_PTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr uint32_t PLATGFX_PTFILTERCAPS_MIPFPOINT = 0x10000;
constexpr uint32_t PLATGFX_PTFILTERCAPS_MIPFLINEAR = 0x20000;
constexpr uint32_t PLATGFX_PTFILTERCAPS_MAGFPOINT = 0x1000000;
constexpr uint32_t PLATGFX_PTFILTERCAPS_MAGFLINEAR = 0x2000000;
constexpr uint32_t PLATGFX_PTFILTERCAPS_MAGFANISOTROPIC = 0x4000000;
// Version (1, 1) gives 0xFFFE0101. Within one shader kind a plain >= orders versions, since major
// sits above minor; a minor above 255 would spill into the major byte.
constexpr uint32_t PlatGfxVsVersion(uint32_t major, uint32_t minor) { return 0xFFFE0000u | major << 8 | minor; }
// The high word differs from the vertex one, so a pixel version compares greater than a vertex
// version whatever their numbers; compare only like with like.
constexpr uint32_t PlatGfxPsVersion(uint32_t major, uint32_t minor) { return 0xFFFF0000u | major << 8 | minor; }

// Pools, usages, locks, resource types.
constexpr uint32_t PLATGFX_POOL_DEFAULT = 0;
// Pools are plain values, not flags, and DEFAULT is 0, so test them with ==. Managed resources
// survive a device reset, while default-pool ones must be released before it.
constexpr uint32_t PLATGFX_POOL_MANAGED = 1;
constexpr uint32_t PLATGFX_POOL_SYSTEMMEM = 2;
constexpr uint32_t PLATGFX_POOL_SCRATCH = 3;
constexpr uint32_t PLATGFX_USAGE_RENDERTARGET = 0x1;
constexpr uint32_t PLATGFX_USAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t PLATGFX_USAGE_WRITEONLY = 0x8;
constexpr uint32_t PLATGFX_USAGE_SOFTWAREPROCESSING = 0x10;
constexpr uint32_t PLATGFX_USAGE_DYNAMIC = 0x200;
// A promise by the caller not to touch data that earlier draws may still use. Existing content
// stays, unlike with PLATGFX_LOCK_DISCARD.
constexpr uint32_t PLATGFX_LOCK_NOOVERWRITE = 0x1000;
constexpr uint32_t PLATGFX_LOCK_READONLY = 0x10;
constexpr uint32_t PLATGFX_LOCK_NOSYSLOCK = 0x800;
constexpr uint32_t PLATGFX_LOCK_DISCARD = 0x2000;
constexpr uint32_t PLATGFX_LOCK_DONOTWAIT = 0x4000;
constexpr uint32_t PLATGFX_LOCK_NO_DIRTY_UPDATE = 0x8000;
constexpr uint32_t PLATGFX_RTYPE_SURFACE = 1;
// The numbering has gaps at 2 and 4, so these values do not form a dense index.
constexpr uint32_t PLATGFX_RTYPE_TEXTURE = 3;
constexpr uint32_t PLATGFX_RTYPE_CUBETEXTURE = 5;
constexpr uint32_t PLATGFX_RTYPE_VERTEXBUFFER = 6;
constexpr uint32_t PLATGFX_RTYPE_INDEXBUFFER = 7;
// Byte a discarding lock fills fresh memory with, so reliance on old content shows.
constexpr uint8_t PLATGFX_POISON = 0xCD;

// Presentation.
constexpr uint32_t PLATGFX_SWAPEFFECT_DISCARD = 1;
constexpr uint32_t PLATGFX_SWAPEFFECT_FLIP = 2;
constexpr uint32_t PLATGFX_SWAPEFFECT_COPY = 3;
constexpr uint32_t PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr uint32_t PLATGFX_PRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t PLATGFX_PRESENT_INTERVAL_ONE = 1;
// Zero selects the default interval, not an immediate present, so turning off the wait needs this
// bit. It is bit 31, so keep the value unsigned.
constexpr uint32_t PLATGFX_PRESENT_INTERVAL_IMMEDIATE = 0x80000000;
constexpr uint32_t PLATGFX_MULTISAMPLE_NONE = 0;
constexpr uint32_t PLATGFX_MULTISAMPLE_NONMASKABLE = 1;
constexpr uint32_t PLATGFX_BACKBUFFER_TYPE_MONO = 0;
constexpr uint32_t PLATGFX_SGR_NO_CALIBRATION = 0;
constexpr uint32_t PLATGFX_CLEAR_TARGET = 1;
constexpr uint32_t PLATGFX_CLEAR_ZBUFFER = 2;
constexpr uint32_t PLATGFX_CLEAR_STENCIL = 4;
constexpr uint32_t PLATGFX_TEXF_NONE = 0;
constexpr uint32_t PLATGFX_TEXF_POINT = 1;
constexpr uint32_t PLATGFX_TEXF_LINEAR = 2;
constexpr uint32_t PLATGFX_TEXF_ANISOTROPIC = 3;

// Primitives.
constexpr uint32_t PLATGFX_PT_POINTLIST = 1;
constexpr uint32_t PLATGFX_PT_LINELIST = 2;
constexpr uint32_t PLATGFX_PT_LINESTRIP = 3;
// Vertices needed for n primitives depend on the type: 3n for a triangle list, n + 2 for a strip
// or fan, 2n for a line list, n + 1 for a line strip. Four triangles take 12 vertices as a list
// but 6 as a strip.
constexpr uint32_t PLATGFX_PT_TRIANGLELIST = 4;
constexpr uint32_t PLATGFX_PT_TRIANGLESTRIP = 5;
constexpr uint32_t PLATGFX_PT_TRIANGLEFAN = 6;

// A few render states by name; every published number is accepted.
constexpr uint32_t PLATGFX_RS_ZENABLE = 7;
constexpr uint32_t PLATGFX_RS_FILLMODE = 8;
constexpr uint32_t PLATGFX_RS_ZWRITEENABLE = 14;
constexpr uint32_t PLATGFX_RS_ALPHATESTENABLE = 15;
constexpr uint32_t PLATGFX_RS_SRCBLEND = 19;
constexpr uint32_t PLATGFX_RS_DESTBLEND = 20;
constexpr uint32_t PLATGFX_RS_CULLMODE = 22;
constexpr uint32_t PLATGFX_RS_ZFUNC = 23;
constexpr uint32_t PLATGFX_RS_ALPHAREF = 24;
constexpr uint32_t PLATGFX_RS_ALPHAFUNC = 25;
constexpr uint32_t PLATGFX_RS_DITHERENABLE = 26;
constexpr uint32_t PLATGFX_RS_ALPHABLENDENABLE = 27;
constexpr uint32_t PLATGFX_RS_FOGENABLE = 28;
constexpr uint32_t PLATGFX_RS_FOGCOLOR = 34;
constexpr uint32_t PLATGFX_RS_TEXTUREFACTOR = 60;
constexpr uint32_t PLATGFX_RS_LIGHTING = 137;
constexpr uint32_t PLATGFX_RS_AMBIENT = 139;
constexpr uint32_t PLATGFX_RS_LOCALVIEWER = 142;
constexpr uint32_t PLATGFX_RS_NORMALIZENORMALS = 143;
// The value is a mask with one bit per clip plane, so planes 0 and 2 together are 0x5, not a
// true/false switch.
constexpr uint32_t PLATGFX_RS_CLIPPLANEENABLE = 152;
constexpr uint32_t PLATGFX_RS_MULTISAMPLEANTIALIAS = 161;
constexpr uint32_t PLATGFX_RS_COLORWRITEENABLE = 168;
// Highest state number named here, so an array indexed by state needs at least 196 entries for
// these names alone. The value is a float's bit pattern.
constexpr uint32_t PLATGFX_RS_DEPTHBIAS = 195;
constexpr uint32_t PLATGFX_RS_SHADEMODE = 9;
constexpr uint32_t PLATGFX_RS_SPECULARENABLE = 29;
constexpr uint32_t PLATGFX_RS_FOGTABLEMODE = 35;
constexpr uint32_t PLATGFX_RS_STENCILENABLE = 52;
constexpr uint32_t PLATGFX_RS_STENCILFAIL = 53;
constexpr uint32_t PLATGFX_RS_STENCILZFAIL = 54;
constexpr uint32_t PLATGFX_RS_STENCILPASS = 55;
constexpr uint32_t PLATGFX_RS_STENCILFUNC = 56;
constexpr uint32_t PLATGFX_RS_STENCILREF = 57;
constexpr uint32_t PLATGFX_RS_STENCILMASK = 58;
constexpr uint32_t PLATGFX_RS_STENCILWRITEMASK = 59;
constexpr uint32_t PLATGFX_RS_FOGVERTEXMODE = 140;
// Float states travel as raw bits in a 32-bit value: 1.0f is passed as 0x3F800000. A numeric cast
// would pass 1, which reads back as a tiny denormal.
constexpr uint32_t PLATGFX_RS_FOGSTART = 36;
constexpr uint32_t PLATGFX_RS_FOGEND = 37;
constexpr uint32_t PLATGFX_RS_FOGDENSITY = 38;
constexpr uint32_t PLATGFX_RS_RANGEFOGENABLE = 48;
constexpr uint32_t PLATGFX_RS_COLORVERTEX = 141;
constexpr uint32_t PLATGFX_RS_DIFFUSEMATERIALSOURCE = 145;
constexpr uint32_t PLATGFX_RS_SPECULARMATERIALSOURCE = 146;
constexpr uint32_t PLATGFX_RS_AMBIENTMATERIALSOURCE = 147;
constexpr uint32_t PLATGFX_RS_EMISSIVEMATERIALSOURCE = 148;
constexpr uint32_t PLATGFX_RS_VERTEXBLEND = 151;
constexpr uint32_t PLATGFX_RS_INDEXEDVERTEXBLENDENABLE = 167;
// Fog modes, material colour sources, vertex blend counts.
constexpr uint32_t PLATGFX_FOG_NONE = 0;
// Both PLATGFX_RS_FOGTABLEMODE and PLATGFX_RS_FOGVERTEXMODE take these values. The two exponential
// modes use the density, LINEAR uses start and end.
constexpr uint32_t PLATGFX_FOG_EXP = 1;
constexpr uint32_t PLATGFX_FOG_EXP2 = 2;
constexpr uint32_t PLATGFX_FOG_LINEAR = 3;
constexpr uint32_t PLATGFX_MCS_MATERIAL = 0;
constexpr uint32_t PLATGFX_MCS_COLOR1 = 1;
constexpr uint32_t PLATGFX_MCS_COLOR2 = 2;
constexpr uint32_t PLATGFX_VBF_DISABLE = 0;
// The count is of stored weights, and one more matrix is blended, its weight being 1 minus their
// sum: 0.5, 0.25 and 0.125 leave 0.125 for the fourth.
constexpr uint32_t PLATGFX_VBF_3WEIGHTS = 3;
// Blending with one matrix at full weight. It needs a value of its own because 0 already means
// blending is off.
constexpr uint32_t PLATGFX_VBF_0WEIGHTS = 256;
constexpr uint32_t PLATGFX_RS_BLENDOP = 171;
constexpr uint32_t PLATGFX_RS_SLOPESCALEDEPTHBIAS = 175;
constexpr uint32_t PLATGFX_RS_BLENDFACTOR = 193;
// Value minus 1 is a three-bit mask: bit 0 passes less, bit 1 equal, bit 2 greater. LESSEQUAL, 4,
// gives 3, less or equal; NOTEQUAL, 6, gives 5, less or greater.
constexpr uint32_t PLATGFX_CMP_NEVER = 1;
constexpr uint32_t PLATGFX_CMP_LESS = 2;
constexpr uint32_t PLATGFX_CMP_EQUAL = 3;
constexpr uint32_t PLATGFX_CMP_LESSEQUAL = 4;
constexpr uint32_t PLATGFX_CMP_GREATER = 5;
constexpr uint32_t PLATGFX_CMP_NOTEQUAL = 6;
constexpr uint32_t PLATGFX_CMP_GREATEREQUAL = 7;
constexpr uint32_t PLATGFX_CMP_ALWAYS = 8;
constexpr uint32_t PLATGFX_CULL_NONE = 1;
// The name tells which winding is discarded, not which is drawn.
constexpr uint32_t PLATGFX_CULL_CW = 2;
constexpr uint32_t PLATGFX_CULL_CCW = 3;
constexpr uint32_t PLATGFX_TSS_COLOROP = 1;
constexpr uint32_t PLATGFX_TSS_COLORARG1 = 2;
constexpr uint32_t PLATGFX_TSS_COLORARG2 = 3;
constexpr uint32_t PLATGFX_TSS_ALPHAOP = 4;
constexpr uint32_t PLATGFX_TSS_ALPHAARG1 = 5;
constexpr uint32_t PLATGFX_TSS_ALPHAARG2 = 6;
constexpr uint32_t PLATGFX_TSS_BUMPENVMAT00 = 7;  // 01, 10 and 11 follow
// The low half holds the coordinate set and the high half the generation mode, so mask before
// indexing: 0x20001 is set 1 with the camera-space position mode.
constexpr uint32_t PLATGFX_TSS_TEXCOORDINDEX = 11;
constexpr uint32_t PLATGFX_TSS_BUMPENVLSCALE = 22;
constexpr uint32_t PLATGFX_TSS_BUMPENVLOFFSET = 23;
constexpr uint32_t PLATGFX_TSS_TEXTURETRANSFORMFLAGS = 24;
constexpr uint32_t PLATGFX_TSS_COLORARG0 = 26;
constexpr uint32_t PLATGFX_TSS_ALPHAARG0 = 27;
constexpr uint32_t PLATGFX_TSS_RESULTARG = 28;
// A flag combined with the coordinate count, dividing by the last coordinate: 3 | 256 = 259
// divides the first two by the third.
constexpr uint32_t PLATGFX_TTFF_PROJECTED = 256;
// Generated texture coordinates, in the high half of TEXCOORDINDEX.
constexpr uint32_t PLATGFX_TSS_TCI_CAMERASPACENORMAL = 0x10000;
constexpr uint32_t PLATGFX_TSS_TCI_CAMERASPACEPOSITION = 0x20000;
// Has the bits of both modes above, so compare the whole high half; testing for 0x10000 alone
// would also match this one.
constexpr uint32_t PLATGFX_TSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;
// Stage operations, DISABLE (1) to LERP (26).
enum : uint32_t {
    // Only the first value is written out and the rest count up from it, so inserting or
    // reordering names would shift the later numbers away from the published ones.
    PLATGFX_TOP_DISABLE = 1, PLATGFX_TOP_SELECTARG1, PLATGFX_TOP_SELECTARG2, PLATGFX_TOP_MODULATE,
    PLATGFX_TOP_MODULATE2X, PLATGFX_TOP_MODULATE4X, PLATGFX_TOP_ADD, PLATGFX_TOP_ADDSIGNED,
    PLATGFX_TOP_ADDSIGNED2X, PLATGFX_TOP_SUBTRACT, PLATGFX_TOP_ADDSMOOTH, PLATGFX_TOP_BLENDDIFFUSEALPHA,
    PLATGFX_TOP_BLENDTEXTUREALPHA, PLATGFX_TOP_BLENDFACTORALPHA, PLATGFX_TOP_BLENDTEXTUREALPHAPM,
    PLATGFX_TOP_BLENDCURRENTALPHA, PLATGFX_TOP_PREMODULATE, PLATGFX_TOP_MODULATEALPHA_ADDCOLOR,
    PLATGFX_TOP_MODULATECOLOR_ADDALPHA, PLATGFX_TOP_MODULATEINVALPHA_ADDCOLOR,
    PLATGFX_TOP_MODULATEINVCOLOR_ADDALPHA, PLATGFX_TOP_BUMPENVMAP, PLATGFX_TOP_BUMPENVMAPLUMINANCE,
    PLATGFX_TOP_DOTPRODUCT3, PLATGFX_TOP_MULTIPLYADD, PLATGFX_TOP_LERP,
};
// Stage arguments and their modifiers.
constexpr uint32_t PLATGFX_TA_DIFFUSE = 0;
constexpr uint32_t PLATGFX_TA_CURRENT = 1;
constexpr uint32_t PLATGFX_TA_TEXTURE = 2;
constexpr uint32_t PLATGFX_TA_TFACTOR = 3;
constexpr uint32_t PLATGFX_TA_SPECULAR = 4;
constexpr uint32_t PLATGFX_TA_TEMP = 5;
// Modifiers sit above the selector and are ORed onto it: TEXTURE | COMPLEMENT is 0x12. Mask with
// 0xF before comparing the argument itself.
constexpr uint32_t PLATGFX_TA_COMPLEMENT = 0x10;
constexpr uint32_t PLATGFX_TA_ALPHAREPLICATE = 0x20;
constexpr uint32_t PLATGFX_SAMP_ADDRESSU = 1;
constexpr uint32_t PLATGFX_SAMP_ADDRESSV = 2;
constexpr uint32_t PLATGFX_SAMP_ADDRESSW = 3;
constexpr uint32_t PLATGFX_SAMP_BORDERCOLOR = 4;
constexpr uint32_t PLATGFX_SAMP_MAGFILTER = 5;
constexpr uint32_t PLATGFX_SAMP_MINFILTER = 6;
constexpr uint32_t PLATGFX_SAMP_MIPFILTER = 7;
constexpr uint32_t PLATGFX_SAMP_MIPMAPLODBIAS = 8;
// Names the largest level that may be used, counted from 0 at full size. A value of 2 makes a
// 256-wide texture start at its 64-wide level.
constexpr uint32_t PLATGFX_SAMP_MAXMIPLEVEL = 9;
constexpr uint32_t PLATGFX_SAMP_MAXANISOTROPY = 10;
constexpr uint32_t PLATGFX_TADDRESS_WRAP = 1;
constexpr uint32_t PLATGFX_TADDRESS_MIRROR = 2;
constexpr uint32_t PLATGFX_TADDRESS_CLAMP = 3;
constexpr uint32_t PLATGFX_TADDRESS_BORDER = 4;
constexpr uint32_t PLATGFX_TADDRESS_MIRRORONCE = 5;
// Results of ValidateDevice.
constexpr PlatGfxResult PLATGFX_ERR_UNSUPPORTEDCOLOROPERATION = 0x88760818;
constexpr PlatGfxResult PLATGFX_ERR_UNSUPPORTEDALPHAOPERATION = 0x88760819;
constexpr PlatGfxResult PLATGFX_ERR_UNSUPPORTEDCOLORARG = 0x8876081A;
constexpr PlatGfxResult PLATGFX_ERR_UNSUPPORTEDALPHAARG = 0x8876081B;
constexpr PlatGfxResult PLATGFX_ERR_TOOMANYOPERATIONS = 0x8876081C;
constexpr PlatGfxResult PLATGFX_ERR_UNSUPPORTEDTEXTUREFILTER = 0x88760823;
constexpr uint32_t PLATGFX_TS_VIEW = 2;
constexpr uint32_t PLATGFX_TS_PROJECTION = 3;
constexpr uint32_t PLATGFX_TS_TEXTURE0 = 16;
constexpr uint32_t PLATGFX_TS_WORLD = 256;
// Blend matrices follow the world matrix, which is number 0: n = 3 gives 259. The index is not
// range-checked.
constexpr uint32_t PlatGfxWorldMatrix(uint32_t n) { return PLATGFX_TS_WORLD + n; }
constexpr uint32_t PLATGFX_LIGHT_POINT = 1;
constexpr uint32_t PLATGFX_LIGHT_SPOT = 2;
constexpr uint32_t PLATGFX_LIGHT_DIRECTIONAL = 3;
// Lights the fixed-function pipeline lights a vertex with at once.
constexpr uint32_t PLATGFX_MAX_ACTIVE_LIGHTS = 8;

// Flexible vertex format bits.
constexpr uint32_t PLATGFX_FVF_XYZ = 0x2;
constexpr uint32_t PLATGFX_FVF_XYZRHW = 0x4;
// Position kinds are values of a multi-bit field, not separate flags: 0x6 contains the bits of
// both XYZ and XYZRHW. Mask with PLATGFX_FVF_POSITION_MASK and compare for equality.
constexpr uint32_t PLATGFX_FVF_XYZB1 = 0x6;
constexpr uint32_t PLATGFX_FVF_XYZB2 = 0x8;
constexpr uint32_t PLATGFX_FVF_XYZB3 = 0xA;
constexpr uint32_t PLATGFX_FVF_XYZB4 = 0xC;
constexpr uint32_t PLATGFX_FVF_POSITION_MASK = 0x400E;
constexpr uint32_t PLATGFX_FVF_NORMAL = 0x10;
constexpr uint32_t PLATGFX_FVF_PSIZE = 0x20;
constexpr uint32_t PLATGFX_FVF_DIFFUSE = 0x40;
constexpr uint32_t PLATGFX_FVF_SPECULAR = 0x80;
// Turns the last blend value into four byte-sized matrix indices. With XYZB4 that leaves three
// float weights plus the indices, and the position part stays 12 + 16 = 28 bytes.
constexpr uint32_t PLATGFX_FVF_LASTBETA_UBYTE4 = 0x1000;
constexpr uint32_t PLATGFX_FVF_LASTBETA_D3DCOLOR = 0x8000;
// Puts the coordinate set count at bit 8: 2 gives 0x200. The count is unchecked, and 16 would give
// 0x1000, which is PLATGFX_FVF_LASTBETA_UBYTE4.
constexpr uint32_t PlatGfxFvfTex(uint32_t count) { return count << 8; }

// Vertex declarations.
constexpr uint32_t PLATGFX_DECLTYPE_FLOAT1 = 0;
constexpr uint32_t PLATGFX_DECLTYPE_FLOAT2 = 1;
constexpr uint32_t PLATGFX_DECLTYPE_FLOAT3 = 2;
constexpr uint32_t PLATGFX_DECLTYPE_FLOAT4 = 3;
// Four bytes like UBYTE4, but a shader sees the channels scaled to 0..1, while UBYTE4 arrives as
// 0..255.
constexpr uint32_t PLATGFX_DECLTYPE_D3DCOLOR = 4;
constexpr uint32_t PLATGFX_DECLTYPE_UBYTE4 = 5;
constexpr uint32_t PLATGFX_DECLTYPE_FLOAT16_4 = 16;
constexpr uint32_t PLATGFX_DECLTYPE_UNUSED = 17;
constexpr uint32_t PLATGFX_DECLUSAGE_POSITION = 0;
constexpr uint32_t PLATGFX_DECLUSAGE_BLENDWEIGHT = 1;
constexpr uint32_t PLATGFX_DECLUSAGE_BLENDINDICES = 2;
constexpr uint32_t PLATGFX_DECLUSAGE_NORMAL = 3;
constexpr uint32_t PLATGFX_DECLUSAGE_TEXCOORD = 5;
constexpr uint32_t PLATGFX_DECLUSAGE_TANGENT = 6;
constexpr uint32_t PLATGFX_DECLUSAGE_BINORMAL = 7;
constexpr uint32_t PLATGFX_DECLUSAGE_COLOR = 10;
constexpr uint32_t PLATGFX_DECLUSAGE_SAMPLE = 13;

struct PlatGfxRect {
    int32_t left, top, right, bottom;
};

struct PlatGfxDisplayMode {
    uint32_t width, height, refreshRate, format;
};

struct PlatGfxCaps {
    uint32_t deviceType, adapterOrdinal;
    // Each word pairs with one group of bits above: caps2 with CAPS2, devCaps with DEVCAPS,
    // textureCaps with PTEXTURECAPS, and the two filter words with PTFILTERCAPS.
    uint32_t caps2, devCaps, textureCaps, textureFilterCaps, cubeTextureFilterCaps;
    uint32_t maxTextureWidth, maxTextureHeight, maxAnisotropy;
    uint32_t maxTextureBlendStages, maxSimultaneousTextures, maxUserClipPlanes;
    uint32_t vertexProcessingCaps, maxStreams, maxPrimitiveCount, maxVertexIndex;
    uint32_t vertexShaderVersion, maxVertexShaderConst, pixelShaderVersion;
    uint32_t numSimultaneousRTs;
};

struct PlatGfxAdapterIdentifier {
    char driver[512];
    char description[512];
    char deviceName[32];
    // Each part takes 16 bits: 6.14.10.1234 is stored as 0x0006000E000A04D2, so whole versions
    // compare correctly as integers.
    uint64_t driverVersion;  // a.b.c.d, high word first
    uint32_t vendorId, deviceId, subSysId, revision, whqlLevel;
};

// Zeroing this struct yields windowed == 0, which asks for full screen, and a swapEffect that
// matches none of the named values, so both need setting on purpose.
struct PlatGfxPresentParams {
    uint32_t backBufferWidth, backBufferHeight, backBufferFormat, backBufferCount;
    uint32_t multiSampleType, multiSampleQuality, swapEffect;
    uint32_t deviceWindow;  // a PlatWnd
    uint32_t windowed, enableAutoDepthStencil, autoDepthStencilFormat, flags;
    uint32_t fullScreenRefreshRate, presentationInterval;
};

struct PlatGfxSurfaceDesc {
    uint32_t format, type, usage, pool, multiSampleType, multiSampleQuality, width, height;
};

struct PlatGfxBufferDesc {
    uint32_t format, type, usage, pool, size, fvf;
};

struct PlatGfxLockedRect {
    // Bytes from one row to the next, which may exceed the visible row size. Step through bits as
    // a byte pointer by pitch, not by width times pixel size; for DXT formats a row is a row of
    // blocks.
    int32_t pitch;
    void* bits;
};

struct PlatGfxViewport {
    uint32_t x, y, width, height;
    float minZ, maxZ;
};

struct PlatGfxColorValue {
    float r, g, b, a;
};

struct PlatGfxMaterial {
    PlatGfxColorValue diffuse, ambient, specular, emissive;
    float power;
};

struct PlatGfxLight {
    uint32_t type;  // 1 point, 2 spot, 3 directional
    // The order is diffuse, specular, ambient, whereas PlatGfxMaterial has ambient before
    // specular, so positional initialisers cannot be carried from one to the other.
    PlatGfxColorValue diffuse, specular, ambient;
    float position[3], direction[3];
    // Attenuation divides by a0 + a1*d + a2*d*d: with 1, 0 and 0.25 at distance 2 the light is
    // halved. Theta and phi are the inner and outer spot cone angles in radians.
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};

struct PlatGfxMatrix {
    float m[4][4];
};

struct PlatGfxGammaRamp {
    // Entries span the full 16 bits, so an identity ramp is i * 257, which takes 255 to 65535; i *
    // 256 would stop short of full white.
    uint16_t red[256], green[256], blue[256];
};

struct PlatGfxVertexElement {
    // Offset counts bytes from the start of the vertex within its own stream, so elements of
    // different streams may share an offset.
    uint16_t stream, offset;
    uint8_t type, method, usage, usageIndex;
};
// Declarations are plain arrays without a count, so this entry must close them or a reader would
// run past the end. Stream 0xFF and the UNUSED type mark it.
constexpr PlatGfxVertexElement PLATGFX_DECL_END = {0xFF, 0, PLATGFX_DECLTYPE_UNUSED, 0, 0, 0};
