#pragma once
// The 3D character of the pre-game screens: a player composite with its
// equipment, an optional linked model, an idle animation picked at random
// from rows of sequence keys, and an opacity fade. Reference counted.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"

using HCompositePlayer = HandleRecord*;
using HModel = HandleRecord*;
using HGrModel = HandleRecord*;

constexpr u32 UI_CH_MODEL_ROWS = 7;
constexpr u32 UI_CH_MODEL_SLOTS = 9;
constexpr u32 UI_CH_MODEL_DEFAULT_DYES = 8;
constexpr u32 UI_CH_MODEL_HIGHLIGHT_EFFECT = 4;

struct UiChDye {
    u32 words[4];
};

class CUiChModel {
public:
    CUiChModel();
    virtual ~CUiChModel();
    CUiChModel(const CUiChModel&) = delete;
    CUiChModel& operator=(const CUiChModel&) = delete;

    u32 refs = 1;
    u32 appearance = 0;
    HCompositePlayer composite = nullptr;
    u32 flags = 0;  // bit 0: start the next update at a random point
    float forward[3] = {0, 1, 0};
    TArray<HGrModel> drawn;
    u32 highlight = 0;
    u32 equipment[UI_CH_MODEL_SLOTS] = {};
    HModel linked = nullptr;
    HModel main = nullptr;
    float targetOpacity = 1.0f;
    float opacity = 1.0f;
    float position[3] = {0, 0, 0};
    TArray<u32> rows[UI_CH_MODEL_ROWS];
    float elapsed = 0;
    float length = 0;
    u32 sequence = 0;
};

// What the model uses of the composites and the model library; the defaults
// call them, tests record.
struct UiChModelOps {
    HCompositePlayer (*compositeCreate)(u32 appearance, const float position[3], HModel* mainModel);
    u32 (*compositeSetAppearance)(HCompositePlayer composite, u32 appearance, float* scale);
    void (*compositeSetItem)(HCompositePlayer composite, u32 item, const UiChDye* dye, u32 flag);
    void (*compositeClearItems)(HCompositePlayer composite);
    void (*compositeSetDefault)(HCompositePlayer composite);
    void (*equipSlot)(HCompositePlayer composite, HModel main, const u32 equipment[9], u32 slot);
    void (*close)(HandleRecord* handle);
    HandleRecord* (*dup)(HandleRecord* handle);
    HModel (*modelCreate)(u32 fileId);
    u32 (*modelHasGeometry)(HModel model);
    u32 (*modelLinkLocation)(HModel model);
    void (*modelAttach)(HModel parent, u32 location, HModel child);
    void (*modelDetach)(HModel parent, u32 location, HModel child);
    void (*modelSetPosition)(HModel model, const float position[3], const float forward[3]);
    void (*modelSetOpacity)(HModel model, u32 opacity);
    void (*modelUpdate)(HModel model, TArray<HGrModel>* out, float seconds);
    void (*modelEffect)(HModel model, u32 effect, u32 on);
    void (*modelAttachPoints)(HModel model, u32 key, TArray<float>* points, TArray<float>* directions);
    float (*modelScale)(HModel model);
    // The run of sequences with the key: first index and count.
    void (*findSequence)(HModel model, u32 key, u32* first, u32* count);
    float (*sequenceSeconds)(HModel model, u32 index);
    void (*playSequence)(HModel model, u32 index, u32 flags);
    float (*modelsExtent)(const HGrModel* models, u32 count);
    u32 (*random)();
    // The game tables: default dye record 0..7; starter item of (campaign,
    // profession, slot), 0 for none, with its flag word.
    void (*defaultDye)(u32 index, UiChDye* out);
    u32 (*starterItem)(u32 campaign, u32 profession, u32 slot, u32* flag);
};
const UiChModelOps* UiChModelDefaultOps();
void UiChModelSetOps(const UiChModelOps* ops);  // null: the defaults
const UiChModelOps& UiChModelOpsInUse();

CUiChModel* UiChModelCreate();
void UiChModelAddRef(CUiChModel* m);
void UiChModelRelease(CUiChModel* m);  // frees it with the last reference
void UiChModelReleaseParts(CUiChModel* m);
void UiChModelSetAppearance(CUiChModel* m, u32 appearance);
void UiChModelSetItem(CUiChModel* m, u32 item, const UiChDye* dye, u32 flag);
void UiChModelClearItems(CUiChModel* m);
void UiChModelDressDefault(CUiChModel* m, u32 campaign, const UiChDye* dye);
void UiChModelLinkFile(CUiChModel* m, u32 fileId);
void UiChModelSetEquipment(CUiChModel* m, u32 item, u32 slot);
void UiChModelSetPosition(CUiChModel* m, const float position[3], const float forward[3]);
void UiChModelSetRowKeys(CUiChModel* m, u32 row, u32 count, const u32* keys);
void UiChModelPlayRow(CUiChModel* m, u32 row, u32 playFlags);
void UiChModelRandomizeStart(CUiChModel* m);
void UiChModelSetActive(CUiChModel* m);
CUiChModel* UiChModelGetActive();
void UiChModelApplyHighlight(CUiChModel* m);
void UiChModelUpdate(CUiChModel* m, float seconds, TArray<HGrModel>* out);
void UiChModelGetModels(CUiChModel* m, TArray<HGrModel>* out);
// Points and directions as x, y, z triples; only with geometry.
void UiChModelGetAttachPoints(CUiChModel* m, u32 key, TArray<float>* points, TArray<float>* directions);
float UiChModelGetScale(CUiChModel* m);
void UiChModelGetExtent(CUiChModel* m, float out[2], float* raw);
