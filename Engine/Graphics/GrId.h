#pragma once
// Id objects: engine objects that a back end builds something for are named
// to it by (type, number), never by address. Numbers are dense per type and
// reused last-freed-first; the per-device bit sets remember which back end
// holds which id, so a dead id is released exactly where it was built.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

enum GrIdType : u32 {
    GR_ID_TEXTURE_SET = 0,
    GR_ID_DEVICE = 1,
    GR_ID_DYNAMIC_GEOMETRY = 2,
    GR_ID_VIEW = 3,
    GR_ID_GEOSET = 4,
    GR_ID_GEOSET_VERTICES = 5,
    GR_ID_MODEL = 6,
    GR_ID_PERF_GRAPH = 7,
    GR_ID_STAGE_PROGRAM = 8,
    GR_ID_PIXEL_PROGRAM = 9,
    GR_ID_VERTEX_PROGRAM = 10,
    GR_ID_TEXTURE = 11,
    GR_ID_TYPE_COUNT = 12,  // also "not registered"
};

constexpr u32 GR_ID_NONE = 0xFFFFFFFF;

class GrIdObject : public RefObject {
public:
    GrIdObject() = default;
    // Unregisters when registered; the base then checks the count is 0.
    ~GrIdObject() override;
    u32 IdNumber() const { return m_id; }
    u32 IdType() const { return m_type; }

private:
    friend u32 GrIdRegister(u32 type, GrIdObject* object);
    friend void GrIdUnregister(GrIdObject* object);
    u32 m_id = GR_ID_NONE;
    u32 m_type = GR_ID_TYPE_COUNT;
};

u32 GrIdRegister(u32 type, GrIdObject* object);
void GrIdUnregister(GrIdObject* object);
// Number 0 gives null; any other number must name a live object of the type.
GrIdObject* GrIdLookup(u32 type, u32 number);
// Like GrIdLookup, but the number must name an object.
GrIdObject* GrIdLookupLive(u32 type, u32 number);
// Null for an empty slot, without asserting; the number must be in range.
GrIdObject* GrIdLookupIfLive(u32 type, u32 number);
GrIdObject* GrIdFromHandle(u32 type, HandleRecord* handle);
// Handles of a type whose object wraps the id object: its owner unwraps it.
using GrIdHandleResolver = GrIdObject* (*)(RefObject* object);
void GrIdSetHandleResolver(u32 type, GrIdHandleResolver resolver);
// Slots of the type's table, number 0 included.
u32 GrIdTableLength(u32 type);

void GrIdMarkUsed(u32 device, u32 type, u32 id);
void GrIdRelease(u32 type, u32 id);
void GrIdWantTextures(u32 device, u32 count, const u32* ids, u32 mask, float priority);
void GrIdSendTextureList(u32 device);
void GrIdClearTextureList(u32 device);
void GrIdTextureChanged(u32 id, const u32 region[4]);
void GrIdDeviceFree(u32 device);
// For tests: whether a device's back end holds (type, id).
bool GrIdDeviceHas(u32 device, u32 type, u32 id);

// For tests: every table must be empty of objects; numbering, device sets
// and used flags start over.
void GrIdTestReset();
