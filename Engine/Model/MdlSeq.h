#pragma once
// Animation sequences of a model: playing by key or index with cross-fades,
// timed overlays with their envelope, overlay layers on single bones
// (deformers), and the advance that moves the play states and fires their
// events. Interactive thread only.
#include "Base/rtl/Array.h"
#include "Engine/Model/MdlApi.h"

enum : u32 {  // ModelPlayState flags
    MDL_PLAY_AT_END = 0x1,    // start at the end time
    MDL_PLAY_CUT = 0x2,       // no cross-fade
    MDL_PLAY_NO_LOOP = 0x4,   // the time stops at the end
    MDL_PLAY_FROZEN = 0x8,    // the time does not advance
    MDL_PLAY_KEEP = 0x10,     // the current sequence again: only its flags change
};

constexpr i32 MDL_CROSSFADE_TICKS = 20000;  // 0.2 s
constexpr u32 MDL_ATTACH_KEEP_SEQUENCE = 0x8EBF;  // children here keep their time
constexpr u32 MDL_NO_FALLBACK = 0xFFFFFFFFu;

struct ModelSequenceFallback {
    u32 key;
    u32 fallback;  // MDL_NO_FALLBACK: none
};
// Once per process; a second call is fatal.
void ModelRegisterSequenceFallbacks(u32 count, const ModelSequenceFallback* pairs);
// For tests: forget the table.
void ModelSequenceFallbacksTestReset();

struct ModelSequenceInfo {
    u32 key;
    float seconds;
    u32 info;
};

// The entry for a key: its first variant, else the fallback key's (one step),
// else the first entry. Null for an empty table.
const ModelSequence* ModelResolveSequence(const ModelAnimDef* anim, u32 key);
// The animation definition holding the entry's tracks and timed actions.
const ModelAnimDef* ModelSequenceTracks(const ModelAnimDef* anim, const ModelSequence* s);

void ModelPlayKey(ModelObject* model, u32 key, u32 flags);
void ModelPlayEntry(ModelObject* model, const ModelSequence* s, u32 flags);

// The handle entries (the placed-model seams of the interface take these).
void ModelApiPlaySequence(HModel model, u32 key, u32 flags);
void ModelApiPlaySequenceIndex(HModel model, u32 index, u32 flags);  // index < count
// 0 < weight <= 1 and duration >= fadeIn + fadeOut; seconds.
void ModelPlaySequenceTimed(HModel model, u32 index, float offset, float duration, float fadeIn,
                            float fadeOut, float weight);
// The run of entries with the key: its length (0 when none) and its first
// index (the insertion point when none).
void ModelApiFindSequence(HModel model, u32 key, u32* count, u32* first);
void ModelGetSequenceInfo(HModel model, u32 index, ModelSequenceInfo* out);
void ModelGetSequenceKeys(HModel model, TArray<u32>* keys);
// Null and 0 for an index out of range.
const ModelEvent* ModelGetSequenceEvents(HModel model, u32 index, u32* count);

void ModelAddLayer(HModel model, u32 key, float weight, u32 flags);
void ModelRemoveLayer(HModel model, u32 key);
void ModelSetLayerTime(HModel model, u32 key, float fraction);
// The key's layers blend with the weight, held to 0..1 (NaN: 0).
void ModelSetLayerWeight(HModel model, u32 key, float weight);

// The blend envelope's value now (0-1).
float ModelBlendEnvelope(const ModelObject* model);
// Advances every play state by `ticks`; the weight of the previous pose.
float ModelAdvanceSequences(ModelObject* model, i32 ticks);
