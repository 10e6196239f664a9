#pragma once
// The interface between the engine and its rendering back ends: command
// records, the engine functions a back end calls, device settings, and the
// table of back-end entries. Records are packed little-endian words; pointer
// fields are 8 bytes on this platform, so records carrying pointers are
// longer than on the original 32-bit layout.
#include <cstddef>

#include "Base/rtl/Types.h"

enum GrDdiOpcode : u32 {
    GR_DDI_CLEAR = 0,
    GR_DDI_CLIP_PLANES = 1,
    GR_DDI_DESTROY_WINDOW = 2,
    GR_DDI_COPY_TO_TEXTURE = 3,
    GR_DDI_CURSOR = 4,
    GR_DDI_DESTROY_DEVICE = 5,
    GR_DDI_SET_FLAGS = 6,
    GR_DDI_DESCRIPTION = 7,
    GR_DDI_WINDOW = 8,
    GR_DDI_FOG = 9,
    GR_DDI_HAZE = 10,
    GR_DDI_IME = 11,
    GR_DDI_CREATE_DEVICE = 12,
    GR_DDI_RESET = 13,
    GR_DDI_PERF_HUD = 14,
    GR_DDI_PRESENT = 15,
    GR_DDI_CAPTURE = 16,
    GR_DDI_APPLY_SETTINGS = 17,
    GR_DDI_RENDER_TARGET = 18,
    GR_DDI_VIEWPORT = 20,
    GR_DDI_BATCH = 21,
    GR_DDI_BATCH_TEXTURE_SET = 22,
    GR_DDI_BATCH_DRAW_DYNAMIC = 23,
    GR_DDI_BATCH_DRAW_STATIC = 24,
    GR_DDI_BATCH_PROGRAM = 25,
    GR_DDI_ADAPTER_INFO = 26,
    GR_DDI_DISPLAY_MODE = 27,
    GR_DDI_RELEASE_ID = 28,
    GR_DDI_LIGHT = 29,
    GR_DDI_PERF_GRAPH_SAMPLE = 30,
    GR_DDI_MATERIAL_SUPPORTED = 32,
    GR_DDI_WANTED_TEXTURES = 33,
    GR_DDI_TEXTURE_REGION = 34,
    GR_DDI_OPCODE_COUNT = 35,
};

// Results of a back-end entry; 0 accepts the buffer.
enum : u32 {
    GR_DDI_OK = 0,
    GR_DDI_DEVICE_LOST = 2,
    GR_DDI_NO_DEVICE = 4,
    GR_DDI_NO_BACKEND = 5,
    GR_DDI_NOT_SUPPORTED = 7,
    GR_DDI_UNHANDLED = 9,
};

constexpr u32 GR_DDI_ADAPTER_UNUSABLE = 0x8000;
constexpr u32 GR_DDI_ADAPTER_SHADERS = 0x100000;

// Pixel read-back: the back end calls it with its surface, or with no pixels.
struct ImgSize;
using GrDdiCaptureConvertFn = void (*)(void* dst, u32 dstFormat, const ImgSize* dstSize,
                                       const void* src, u32 srcFormat, const ImgSize* srcSize,
                                       u32 srcPitch);

struct GrDdiCallbacks;

#pragma pack(push, 1)
struct GrDdiHeader {
    u32 size;
    u32 opcode;
};
struct GrDdiCmdClear {
    GrDdiHeader h;
    u32 flags;  // 1 colour target, 2 depth, 4 stencil
    u32 color;
};
struct GrDdiCmdClipPlanes {  // n planes of 4 floats follow
    GrDdiHeader h;
    u32 appliedNow;
    u32 count;
};
struct GrDdiCmdEmpty {  // 2, 5, 13
    GrDdiHeader h;
};
struct GrDdiCmdWord {  // 3, 6, 14, 15, 17, 32
    GrDdiHeader h;
    u32 value;
};
struct GrDdiCmdCursor {
    GrDdiHeader h;
    u32 textureId;  // -1 hides
    i32 hotX;
    i32 hotY;
};
struct GrDdiCmdDescription {
    GrDdiHeader h;
    u32* answer;
    u32 capacity;
    char16_t* text;
};
struct GrDdiCmdWindow {
    GrDdiHeader h;
    u32* window;
};
struct GrDdiCmdFog {
    GrDdiHeader h;
    u32 color;
    float start;
    float end;
    u32 appliedNow;
};
struct GrDdiCmdHaze {
    GrDdiHeader h;
    float start;
    float end;
    u32 appliedNow;
};
struct GrDdiCmdIme {
    GrDdiHeader h;
    u32 kind;
    u32 a;
    u32 b;
};
struct GrDdiCmdCreate {
    GrDdiHeader h;
    u32 adapter;
    const GrDdiCallbacks* callbacks;
};
struct GrDdiCmdCapture {
    GrDdiHeader h;
    GrDdiCaptureConvertFn convert;
    u32 dstFormat;
    u32 width;
    u32 height;
    void* dst;
};
struct GrDdiCmdRenderTarget {
    GrDdiHeader h;
    u32 textureId;  // -1 back buffer
    u32 depth;
};
struct GrDdiCmdViewport {
    GrDdiHeader h;
    float x0, y0, x1, y1;
    u32 appliedNow;
};
struct GrDdiCmdBatch {
    GrDdiHeader h;
    u32 ambient;
    u32 length;  // this record and its nested records
};
struct GrDdiCmdBatchTextureSet {
    GrDdiHeader h;
    u32 textureSetId;
    float minDepth;
};
// A material constant set for one part only.
struct GrDdiConstOverride {
    u32 id;
    float value[4];
};
// Opcode 23 (dynamic geometry) and 24 (geometry set), inside a batch.
struct GrDdiCmdDraw {
    GrDdiHeader h;
    u32 modelId;
    u32 partIndex;
    u32 geometryId;     // 23: dynamic geometry (id type 2); 24: geometry set (4)
    u32 vertexBlockId;  // 24: its vertex block (id type 5); -1 for 23
    u32 viewId;
    u32 drawFlags;  // the material flags of the draw
    u32 color;      // ARGB, every channel halved under material flag 0x2000
    u32 group;
    u32 lightMask;  // bit i: light slot i
    const GrDdiConstOverride* constants;  // sorted by id
    u32 constantCount;
};
struct GrDdiCmdBatchProgram {
    GrDdiHeader h;
    u32 programId;
    u32 programFlags;
};
struct GrDdiCmdAdapterInfo {
    GrDdiHeader h;
    u32 adapter;
    u32 nameCapacity;
    char16_t* name;
    u32* flags;
    u32* word2;
};
struct GrDdiCmdDisplayMode {
    GrDdiHeader h;
    u32 adapter;
    u32 mode;
    u32* width;
    u32* height;
    u32* bitsPerPixel;
    u32* refresh;
};
struct GrDdiCmdReleaseId {
    GrDdiHeader h;
    u32 type;
    u32 id;
};
struct GrDdiCmdLight {
    GrDdiHeader h;
    u32 slot;
    u32 params[12];
};
struct GrDdiCmdPerfSample {
    GrDdiHeader h;
    u32 graphId;
    const u32* samples;  // one per series
};
struct GrDdiCmdWanted {  // n words follow
    GrDdiHeader h;
    u32 count;
};
struct GrDdiCmdTextureRegion {
    GrDdiHeader h;
    u32 textureId;
    u32 region[4];
};
#pragma pack(pop)

static_assert(sizeof(GrDdiCmdClear) == 16);
static_assert(sizeof(GrDdiCmdClipPlanes) == 16);
static_assert(sizeof(GrDdiCmdEmpty) == 8);
static_assert(sizeof(GrDdiCmdWord) == 12);
static_assert(sizeof(GrDdiCmdCursor) == 20);
static_assert(sizeof(GrDdiCmdDescription) == 20 + 4 * 2);
static_assert(sizeof(GrDdiCmdWindow) == 12 + 4);
static_assert(sizeof(GrDdiCmdFog) == 24);
static_assert(sizeof(GrDdiCmdHaze) == 20);
static_assert(sizeof(GrDdiCmdIme) == 20);
static_assert(sizeof(GrDdiCmdCreate) == 16 + 4);
static_assert(sizeof(GrDdiCmdCapture) == 28 + 4 * 2);
static_assert(sizeof(GrDdiCmdRenderTarget) == 16);
static_assert(sizeof(GrDdiCmdViewport) == 28);
static_assert(sizeof(GrDdiCmdBatch) == 16);
static_assert(sizeof(GrDdiCmdBatchTextureSet) == 16);
static_assert(sizeof(GrDdiConstOverride) == 20);
static_assert(sizeof(GrDdiCmdDraw) == 52 + 4);
static_assert(offsetof(GrDdiCmdDraw, lightMask) == 40);
static_assert(offsetof(GrDdiCmdDraw, constantCount) == 52);
static_assert(sizeof(GrDdiCmdBatchProgram) == 16);
static_assert(sizeof(GrDdiCmdAdapterInfo) == 28 + 4 * 3);
static_assert(sizeof(GrDdiCmdDisplayMode) == 32 + 4 * 4);
static_assert(sizeof(GrDdiCmdReleaseId) == 16);
static_assert(sizeof(GrDdiCmdLight) == 60);
static_assert(sizeof(GrDdiCmdPerfSample) == 16 + 4);
static_assert(sizeof(GrDdiCmdWanted) == 12);
static_assert(sizeof(GrDdiCmdTextureRegion) == 28);
static_assert(offsetof(GrDdiCmdCapture, dst) == 28);
static_assert(offsetof(GrDdiCmdAdapterInfo, flags) == 24);

// Device settings: 24 per bank, three banks per device.
constexpr u32 GR_SETTING_COUNT = 24;
constexpr u32 GR_SETTING_BANKS = 3;
constexpr u32 GR_SETTING_NO_BANK = 3;
enum GrDeviceSetting : u32 {
    GR_SET_COLOR_DEPTH = 0,
    GR_SET_LOCKABLE = 2,
    GR_SET_FRAME_LIMIT = 3,
    GR_SET_GAMMA = 4,
    GR_SET_ANTIALIAS = 5,
    GR_SET_WINDOW_X = 6,
    GR_SET_WINDOW_Y = 7,
    GR_SET_REFRESH = 8,
    GR_SET_SHADER_QUALITY = 9,
    GR_SET_WIDTH = 10,
    GR_SET_HEIGHT = 11,
    GR_SET_FORCE_FILTER = 12,
    GR_SET_TEXTURE_REDUCE = 13,
    GR_SET_FEATURE = 14,
    GR_SET_VSYNC = 15,
    GR_SET_PCI_DEVICE = 16,
    GR_SET_PCI_VENDOR = 17,
    GR_SET_CAPS = 18,
    GR_SET_ADAPTER_WORD1 = 19,
    GR_SET_ADAPTER_WORD2 = 20,
    GR_SET_VIDEO_MEMORY = 23,
};

// Changed-mask bits not owned by a setting.
enum : u32 {
    GR_CHANGED_CLIP_PLANES = 0x2,
    GR_CHANGED_FOG = 0x40,
    GR_CHANGED_TITLE = 0x10000,
    GR_CHANGED_VIEWPORT = 0x40000,
};

// The engine functions, by slot; a back end casts a slot to its type.
constexpr u32 GR_DDI_CALLBACK_COUNT = 44;
using GrDdiProc = void (*)();
struct GrDdiCallbacks {
    GrDdiProc slot[GR_DDI_CALLBACK_COUNT];
};
static_assert(sizeof(GrDdiCallbacks) == GR_DDI_CALLBACK_COUNT * sizeof(void*));

enum : u32 {
    GR_CB_EMPTY = 1,
    GR_CB_GET_SHADER_CONSTS = 2,
    GR_CB_GET_SETTING = 3,
    GR_CB_GET_BANK = 4,
    GR_CB_GET_BACKEND_WORD = 5,
    GR_CB_GET_TITLE = 6,
    GR_CB_SET_SETTING = 7,
    GR_CB_SELECT_BANK = 8,
    GR_CB_REPORT_RESET = 9,
    GR_CB_MARK_USED = 18,
    GR_CB_PERF_ADD_COUNTER = 20,
    GR_CB_PERF_GRAPH_GET_INFO = 21,
    GR_CB_PERF_GRAPH_SET_WORD = 22,
    GR_CB_MAT_CONST_REGISTER = 24,
    GR_CB_MAT_CONST_GET_NAME = 25,
};
using GrCbGetShaderConsts = void (*)(u32 device, u32* count, const float** table);
using GrCbGetSetting = u32 (*)(u32 device, u32 k, u32* value);
using GrCbGetBank = u32 (*)(u32 device, u32* bank);
using GrCbGetBackendWord = u32 (*)(u32 device);
using GrCbGetTitle = const char* (*)(u32 device);
using GrCbSetSetting = void (*)(u32 device, u32 bank, u32 k, u32 value, u32 mark);
using GrCbSelectBank = void (*)(u32 device, u32 bank, u32 mark);
using GrCbReportReset = void (*)(u32 device);
using GrCbMarkUsed = void (*)(u32 device, u32 type, u32 id);
using GrCbPerfAddCounter = void (*)(u32 index, u32 amount);
using GrCbPerfGraphGetInfo = void (*)(u32 id, const char16_t** title, u32* seriesCount,
                                      const char16_t* const** names, const u32** colors,
                                      const float** range, u32* labelCount,
                                      const char16_t* const** labels, u32* word);
using GrCbPerfGraphSetWord = void (*)(u32 id, u32 word);
using GrCbMatConstRegister = u32 (*)(const char* name, u32 registers);
using GrCbMatConstGetName = const char* (*)(u32 id);

// Stage programs as the back ends read them (callbacks 23, 26-29).
// Texture operations: 0..15 may come with a texture, 16..23 only in records.
enum GrMatOp : u32 {
    GR_MAT_OP_REPLACE = 0,
    GR_MAT_OP_ADD = 3,
    GR_MAT_OP_BLEND_ALPHA = 7,
    GR_MAT_OP_MULTIPLY = 13,
    GR_MAT_OP_MULTIPLY2X = 14,
    GR_MAT_OP_TEXTURE_OPS = 16,  // ops a texture may carry are below this
    GR_MAT_OP_PASS = 16,         // current colour unchanged
    GR_MAT_OP_BUMP = 23,
    GR_MAT_OP_COUNT = 24,
    GR_MAT_OP_NONE = 24,  // alpha column of a pass end
};

// One stage of a pass, or the pass end that closes it.
#pragma pack(push, 1)
struct GrMatStage {
    i32 operands;   // GR_OPERAND_*; 0x7FFFFFFF (0 when compiled) in a pass end
    i32 colorOp;    // GrMatOp; the frame-buffer blend in a pass end
    i32 alphaOp;    // GrMatOp; GR_MAT_OP_NONE in a pass end
    i32 flags;      // GR_STAGE_*; a pass end carries the pass's 0x80000 and 0x400000
    i32 texture;    // slot in the texture set, -1 none
    i32 coords;     // coordinate set, -1 none, -2 and -3 generated
    i32 transform;  // texture-transform slot with GR_STAGE_TRANSFORM, else -1
    i32 program[2];  // shader-program ids in a pass end, else -1
};
#pragma pack(pop)
static_assert(sizeof(GrMatStage) == 36);
constexpr i32 GR_STAGE_UNUSED = 0x7FFFFFFF;

enum : u32 {
    GR_OPERAND_TEXTURE = 0x1,
    GR_OPERAND_ALPHA_TEXTURE = 0x2,
    GR_OPERAND_FACTOR = 0x4,
    GR_OPERAND_ALPHA_FACTOR = 0x8,
    GR_OPERAND_DIFFUSE = 0x10,
    GR_OPERAND_ALPHA_DIFFUSE = 0x20,
    GR_OPERAND_ARG2_FACTOR = 0x100,
    GR_OPERAND_ARG2_ALPHA_FACTOR = 0x200,
    GR_OPERAND_ARG2_DIFFUSE = 0x400,
    GR_OPERAND_ARG2_ALPHA_DIFFUSE = 0x800,
};

// Stage flags, per texture or per stage.
enum : u32 {
    GR_STAGE_ADD = 0x1,
    GR_STAGE_MULTIPLY = 0x2,
    GR_STAGE_MULTIPLY2X = 0x4,
    GR_STAGE_COLOR_FACTOR = 0x8,
    GR_STAGE_ALPHA_FACTOR = 0x10,
    GR_STAGE_COLOR_DIFFUSE = 0x20,
    GR_STAGE_ALPHA_DIFFUSE = 0x40,
    GR_STAGE_CLAMP_U = 0x80,
    GR_STAGE_CLAMP_V = 0x100,
    GR_STAGE_COORDS_A = 0x200,
    GR_STAGE_COORDS_B = 0x400,
    GR_STAGE_TRANSFORM = 0x800,
    GR_STAGE_COORDS_C = 0x1000,
    GR_STAGE_ANISOTROPIC = 0x2000,
    GR_STAGE_BIAS_UP = 0x4000,
    GR_STAGE_BIAS_DOWN = 0x8000,
    GR_STAGE_MIP_POINT = 0x10000,
    GR_STAGE_MIP_LINEAR = 0x20000,
    GR_STAGE_CUTOUT = 0x40000,
    GR_STAGE_CARRY = 0x80000,
    GR_STAGE_BLEND_ALPHA = 0x100000,
    GR_STAGE_ALPHA_ONLY = 0x200000,
    GR_STAGE_BREAK = 0x400000,
    GR_STAGE_HAS_BUMP = 0x800000,
    GR_STAGE_GENERATED = 0x1000000,
};

// Program flags the engine derives from a program's content; the sharing
// key holds only the bits of GR_PROGRAM_KEY_MASK.
enum : u32 {
    GR_PROGRAM_ALPHA_TEST = 0x2,
    GR_PROGRAM_BUMP = 0x4000,
    GR_PROGRAM_FACTOR = 0x20000,
    GR_PROGRAM_BLEND_ALPHA = 0x40000,
    GR_PROGRAM_DIFFUSE = 0x80000,
    GR_PROGRAM_GENERATED = 0x100000,
    GR_PROGRAM_MIXED_PASSES = 0x400000,
    GR_PROGRAM_TRANSLUCENT = 0x4000000,
    GR_PROGRAM_NOT_OPAQUE_BASE = 0x8000000,
    GR_PROGRAM_SHADERS = 0x10000000,
    GR_PROGRAM_SECOND_SHADERS = 0x20000000,
    GR_PROGRAM_BREAKS = 0x40000000,
    GR_PROGRAM_KEY_MASK = 0x3381B9FE,
};

enum : u32 {
    GR_CB_MAT_GET_STAGES = 23,
    GR_CB_MAT_GET_DATA_CHUNK = 26,
    GR_CB_MAT_GET_PIXEL_PROGRAM = 27,
    GR_CB_MAT_GET_VERTEX_PROGRAM = 28,
    GR_CB_MAT_IS_FILE_PROGRAM = 29,
};
// `capacities` has one entry per pass up to the one asked for: earlier
// entries hold the counts reported for those passes, the last one the room
// in `records`; on return it holds the count written.
using GrCbMatGetStages = u32 (*)(u32 programId, u32 pass, u32* capacities, GrMatStage* records,
                                 u32* programFlags, u32* lastPass);
using GrCbMatGetShaderProgram = void (*)(u32 id, u32* size, const void** bytes, u32* nameCount,
                                         const char* const** names);
using GrCbMatIsFileProgram = u32 (*)(u32 programId);
using GrCbMatGetDataChunk = const void* (*)(u32 programId, u32 chunkId, u32* programFlags,
                                            u32* transformCount, const u32** transforms);
// Callback 0: the texture ids of a texture set (id type 0).
constexpr u32 GR_CB_MAT_GET_TEXTURE_IDS = 0;
using GrCbMatGetTextureIds = const u32* (*)(u32 textureSetId, u32* count);

template <class Fn>
Fn GrDdiCallback(const GrDdiCallbacks* table, u32 slot) {
    return reinterpret_cast<Fn>(table->slot[slot]);
}

// The table handed to every back end; slots of modules not yet present
// stop with a fatal assertion. Modules fill their slots at start-up.
const GrDdiCallbacks* GrDdiGetCallbacks();
void GrDdiSetCallback(u32 slot, GrDdiProc proc);
// Empties the slots modules filled, as before any start-up.
void GrDdiTestResetCallbacks();

// Back-end entries by id (2 and 3); an empty entry answers GR_DDI_NO_BACKEND.
constexpr u32 GR_BACKEND_DX8 = 2;
constexpr u32 GR_BACKEND_DX9 = 3;
using GrDdiExecuteFn = u32 (*)(u32 device, u32 bytes, const void* records);
void GrDdiSetBackend(u32 id, GrDdiExecuteFn entry);
u32 GrDdiExecute(u32 id, u32 device, u32 bytes, const void* records);
