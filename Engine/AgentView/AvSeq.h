#pragma once
// Animation sequences of a model picked by key, their lengths and event
// times, the fixed aliases of sequence keys, and small helpers of the views
// (angles, the cylinder ray test, coded log lines).
#include "Engine/AgentView/AvSeam.h"

constexpr u32 AV_SEQ_NONE = 0xFFFFFFFFu;
constexpr u32 AV_SEQ_ALIAS_ROWS = 57;
constexpr u32 AV_SEQ_ALIAS_SLOTS = 128;
constexpr u32 AV_SEQ_FLAG_WORD = 0x9F04883Fu;

struct AvSeqAliasRow {
    u32 key;
    u32 alias1;
    u32 alias2;
    u32 flags;
};
const AvSeqAliasRow* AvSeqAliasRows();  // AV_SEQ_ALIAS_ROWS in table order

// i = 0: the key itself; 1, 2: its aliases (AV_SEQ_NONE without a row).
u32 AvSeqAlias(u32 key, u32 i);
// -1 when no sequence has the key; n >= 1 picks the (n-1)-th of the run
// cyclically, n = 0 a random one.
i32 AvSeqPick(HModel model, u32 key, u32 n);
float AvSeqLength(HModel model, i32 index);  // 1.0 for -1, 0 past the model's sequences
// +infinity for -1 or when the sequence has no event with the key.
float AvSeqEventTime(HModel model, i32 index, u32 key);

// The sequence ids derived from the alias table, nine per flagged row.
u32 AvSeqFlagIds(TArray<AvSeqFlagPair>* out);
// Once at program start.
void AvSeqRegisterFlags();

void AvLogText(u32 level, const char16_t* format, ...);
void AvLogCoded(u32 level, const TextWord* name, const char16_t* format, ...);

// Into [-pi, pi] by at most one turn.
float AvWrapAngle(float angle);

struct AvCylinderRay {
    float radius;
    float lowZ;
    float highZ;
    float direction[3];
    float best;  // in and out
};
// A hit of the ray from `origin` on the upright cylinder around `axis`
// nearer than ray->best, which it then replaces.
bool AvRayCylinderHit(const float axis[2], const float origin[3], AvCylinderRay* ray);
