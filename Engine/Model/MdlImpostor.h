#pragma once
// Impostors: pictures of distant models rendered into cells of a few texture
// sheets and shown on a quad in the model's place. Models of one file facing
// the same octant share one image of eight views; views are rendered the
// first time they are asked for, and a schedule every 0.5 s hands the cells
// to the views most asked for. Interactive thread only.
#include "Base/rtl/Types.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlSeams.h"

constexpr u32 IMPOSTOR_SHEETS = 14;
constexpr u32 IMPOSTOR_SHEET_SIZE = 256;
constexpr u32 IMPOSTOR_VIEWS = 8;
constexpr i32 IMPOSTOR_WEIGHT_MAX = 150000;     // 1.5 s of model clock
constexpr i32 IMPOSTOR_SCHEDULE_TICKS = 50000;  // 0.5 s
constexpr u32 IMPOSTOR_CAP_SHEETS = 0x20000;    // device capability: render into textures
constexpr u32 IMPOSTOR_CAP_CAPTURE = 0x1000;    // device capability: the capture variant
constexpr u32 IMPOSTOR_IDLE_SEQUENCE = 0x8985FC36;

enum : u32 {  // ImpostorUse flags (the model update's)
    IMPOSTOR_USE_NEAR_ENDS = 0x1,  // answer 0 at once when near
    IMPOSTOR_USE_NO_UPDATE = 0x2,  // leave the weight and the view's use alone
};

// The sheets, when the device can render into textures; at start-up, after
// the device exists. Installs the impostor as the model code's.
void ImpostorStartup();
// Every cell, material, quad and sheet goes; clients stay registered.
void ImpostorShutdown();
u32 ImpostorsEnabled();
// The device-reset check and the schedule; the clock before the advance.
void ImpostorTick(i32 now);

// A new client (never 0). flags: the model's creation flag 0x40 or 0.
u32 ImpostorRegister(ModelFileDef* file, ModelAnimDef* anim, const float position[3],
                     const float forward[3], const float up[3], u32 viewCount, u32 flags);
// 0 for client 0, else 1.
u32 ImpostorUnregister(u32 client);
void ImpostorMove(u32 client, const float position[3], const float forward[3],
                  const float up[3]);
// 1 when the picture stands in this frame; `considered` is set unless the
// use ended early for a near model.
u32 ImpostorUse(u32 client, const float eye[3], float thresholdSq, i32 now, u32 flags,
                u32* considered);
// The quad's world transform along the horizontal direction v from the eye
// (normalised) into `rows` and transform slot 0 of the quad; 1.
u32 ImpostorPlace(u32 client, float rows[3][4], const float v[2], float scale);
// The quad's alpha for opacity x (0-255) and the model's share; 1 when only
// the picture shows.
u32 ImpostorFade(u32 client, u8* modelOpacity, u32 x);
i32 ImpostorGetWeight(u32 client);
HGrModel ImpostorGetModel(u32 client);

// The seam table the model code calls through.
const ModelImpostorOps* ImpostorRealOps();

// The octant (0-7) of a horizontal direction.
u32 ImpostorOctant(float x, float y);
// The cell size of an image from bound set 0 (radius, top, bottom).
void ImpostorCellSize(const float bounds[3], u32* width, u32* height);

// The built-in material record showing a cell (MdlImpostorData.cpp).
extern const u8* const kImpostorMaterialRecord;
extern const u32 kImpostorMaterialRecordSize;

// For tests: counts of the bookkeeping and a client's or view's state.
struct ImpostorStats {
    u32 clients;       // registered
    u32 freeClients;   // records for reuse
    u32 images;        // in use
    u32 freeImages;
    u32 cells;         // views with a cell
    u32 cells64, cells32, cellsOther;
    u32 cellsWithMaterials, cellsWithoutMaterials;
    u32 freeSheets, fullSheets;
    u32 renders;       // views rendered since start-up
    u32 schedules;     // schedules that ran past the room check
    u32 dirty;
};
ImpostorStats ImpostorGetStats();
struct ImpostorViewInfo {
    u32 image;  // 0 none
    u32 octant;
    u32 width, height;
    u32 hasCell;
    u32 useCount;
    i32 priority;
    float uv[4];
    float centre[3];
    float eye[3];
    float projRect[4];
    float projDepth;
    float tiltA[4], tiltB[4];
    HGrMaterial material;
    u8 alpha;
};
// View k of the client's image.
ImpostorViewInfo ImpostorGetViewInfo(u32 client, u32 k);
// Forgets everything (after ImpostorShutdown) and puts the stand-in back.
void ImpostorTestReset();
