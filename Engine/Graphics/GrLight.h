#pragma once
// Lights and light zones, and the table of the back ends' 32 light slots.
// A light's definition (opcode 29) goes to a device only when the light
// lands in a slot it did not hold; slots are reused least recently bound
// first. Interactive thread only; misuse is fatal.
#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrBound.h"
#include "Engine/Services/Partition.h"

using HGrLight = HandleRecord*;
using HGrLightZone = HandleRecord*;

constexpr u32 GR_LIGHT_SLOTS = 32;
constexpr u32 GR_LIGHT_NO_SLOT = 32;
constexpr u32 GR_LIGHT_PERF_COUNTER = 5;

enum : u32 {
    GR_LIGHT_DIRECTIONAL = 0,
    GR_LIGHT_POINT = 1,
};
enum : u32 {
    GR_LIGHT_ZONE_EXCLUSIVE = 1,  // the default zone's lights are not added
};

struct GrLight;
struct GrLightZone;

// The parts of a light its zone list and its zone's partition link through.
struct GrLightNode {
    ListLink zoneLink;
    PartitionMember part;  // owner word 0 is the gather stamp
    GrLight* light;
};

struct GrLight : RefObject {
    GrLightZone* zone = nullptr;
    u32 kind = 0;
    // The twelve words of the definition, in the order they are sent.
    float color[3] = {};  // blue, green, red
    float color2[3] = {};
    float vector[3] = {};  // position of a point light, direction otherwise
    float rangeNear;
    float rangeFar;
    u32 enabled = 1;
    u32 slot = 0;
    u32 zoneOwned = 0;  // a copy made by a zone clone: the zone holds it
    GrLightNode node;

    GrLight();
    ~GrLight() override;
};

struct GrLightZone : RefObject {
    TList<GrLightNode> lights;  // directional at the front, point at the back
    u32 flags = 0;
    u32 cellSize = 0;
    Partition* partition = nullptr;
    float rect[4] = {};
    TArray<GrLight*> owned;  // copies made by a clone, one reference each

    GrLightZone();
    ~GrLightZone() override;
};

// Colours are four bytes in memory order blue, green, red, alpha (a
// little-endian word 0xAARRGGBB); alpha is ignored.
HGrLight GrLightCreate(u32 kind, u32 color, float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, u32 kind, u32 color, float intensity);
GrLight* GrLightFromHandle(HGrLight light);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
void GrLightSetColor(HGrLight light, u32 color, float intensity);
void GrLightSetColor2(HGrLight light, u32 color, float intensity);
void GrLightSetRange(HGrLight light, float rangeNear, float rangeFar);
void GrLightSetPosition(HGrLight light, const float position[3], u32 useWorld);
void GrLightSetDirection(HGrLight light, const float direction[3], u32 useWorld);

HGrLightZone GrLightZoneCreate(u32 flags);
GrLightZone* GrLightZoneFromHandle(HGrLightZone zone);
void GrLightZoneSetCurrent(HGrLightZone zone);
void GrLightZoneUseDefault();
GrLightZone* GrLightZoneGetCurrent();
GrLightZone* GrLightZoneGetDefault();
// Zone 0 is the default zone. Lights of an old partition move to the new one.
void GrLightZoneSetPartition(HGrLightZone zone, const float rect[4], u32 cellSize);
// A new zone with one reference for the caller; it holds its light copies.
GrLightZone* GrLightZoneClone(GrLightZone* zone);

// Fills `outMask` with the slots of the lights that apply to a model with
// `bound`; `usedMask` collects the slots the model's draws use. 0 when the
// slots ran out.
u32 GrLightSelect(u32 deviceIndex, GrLightZone* lightZone, GrLightZone* extraLightZone,
                  const GrBound* bound, u32 allowPoint, u32* outMask, u32* usedMask);
void GrLightSlotsForget();
// The ambient colour (ARGB) every draw batch carries; 0 until set.
u32 GrLightGetAmbient();
void GrLightSetAmbient(u32 argb);
void GrLightStatsEndFrame();

// The slot table.
u32 GrLightSlotAcquire(u32 exclusionMask, u32 preferred, GrLight* light);
void GrLightSlotRelease(u32 slot, GrLight* light);
void GrLightSlotClear();
u32 GrLightBind(GrLight* light, u32 deviceIndex, u32 exclusionMask);
GrLight* GrLightSlotHolder(u32 slot);
// Slot numbers in reuse order, front first.
void GrLightSlotOrder(u32 out[GR_LIGHT_SLOTS]);

// Fills the device's scene-end and frame-end seams.
void GrLightStartup();
// For tests: every slot empty, the statistics zero. Lights must be gone.
void GrLightTestReset();
