#pragma once
// Zone definitions: what grows in the zones that name them, as layers of one
// size class each, with their models, weights and scattering parameters.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct ZoneModelInfo;
struct GroundCoverModelInfo;
struct ZnModelTables;

constexpr u32 ZN_LEVELS = 5;
constexpr u32 ZN_LAYER_MODEL_LIMIT = 256;  // a placed record keeps the model index in a byte
// Ids beyond this are refused: the table is indexed by id.
constexpr u32 ZN_DEF_ID_LIMIT = 0x10000;

union ZnModelEntry {
    ZoneModelInfo* model;          // levels 1-4
    GroundCoverModelInfo* cover;   // level 0
};

struct ZoneLayer {
    u32 level;
    i32 distanceClass;
    float drawDistance;
    float footprint;
    float keepOut;
    float density;
    float scaleVariation;
    u8 distribution;
    u32 modelCount;
    float* weights;
    u32* flags;
    const char16_t** names;
    ZnModelEntry* entries;         // null until first use
    float* modelDrawDistances;     // 0 until first use
};

struct ZoneDef {
    char16_t* name;  // null in the client's data
    u32 id;
    u32 refs;
    u32 layerCount;
    ZoneLayer* layers;
};

struct ZnDefTable {
    TArray<ZoneDef*> defs;  // slot 0 stays null
    TArray<u32> freeIds;
};

// A definition record as stored: the arrays are the little-endian bytes of
// the data, in place.
struct ZnDefRecord {
    u32 id;  // 0 takes a free id
    const char16_t* name;
    u32 layerCount;
    u32 modelCount;
    const u8* distanceClass;  // i32[L]
    const u8* footprint;      // f32[L]
    const u8* keepOut;        // f32[L]
    const u8* density;        // f32[L]
    const u8* scaleVariation; // f32[L]
    const u8* distribution;   // u8[L]
    const u8* perLayer;       // u32[L]
    const u8* weights;        // f32[M]
    const u8* flags;          // u32[M]
    const char16_t* const* names;  // M
};

// The smallest level whose spacing exceeds the footprint, else 4.
u32 ZnDefLevel(float footprint);
float ZnDefDrawDistance(u32 level, i32 distanceClass);

void ZnDefInit(ZnDefTable* table);
// What a record must hold whatever the table (with a log line when not): an
// id in range, scale variations in 0..0.5, layers of at most
// ZN_LAYER_MODEL_LIMIT models whose shares add up to the model count. Names
// are not read.
bool ZnDefCheckRecord(const ZnDefRecord& record);
// The new definition, or null (with a log line) when the record cannot be
// kept: a taken or out-of-range id, a scale variation outside 0..0.5, layer
// shares that do not add up to the model count, a layer of too many models.
ZoneDef* ZnDefCreate(ZnDefTable* table, const ZnDefRecord& record);
// Null for an empty or unknown slot.
ZoneDef* ZnDefFind(const ZnDefTable* table, u32 id);
void ZnDefAddRef(ZoneDef* def);
void ZnDefRelease(ZoneDef* def);
// Destroys every unreferenced definition and frees its id.
void ZnDefPurge(ZnDefTable* table);
// The final purge: a definition still referenced is fatal.
void ZnDefDestroyAll(ZnDefTable* table);

// The scattered-model or ground-cover entry of a layer's model, looked up
// on first use.
void ZnDefResolveModel(ZnModelTables* tables, ZoneLayer* layer, u32 model);
// Every level-0 model name of the definitions (only referenced ones when
// asked), first occurrence kept, in order.
void ZnDefCollectGroundCoverNames(const ZnDefTable* table, bool referencedOnly, TArray<const char16_t*>* out);
