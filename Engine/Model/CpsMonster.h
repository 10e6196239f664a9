#pragma once
// Monster composites, built from a character's model file (or the parts
// listed for an NPC) with an optional skin and hue shift, and fixed-model
// composites built from one model file and an optional part file.
#include "Engine/Model/CpsBase.h"

constexpr u32 CPS_NPC_PARTS = 8;
constexpr u32 CPS_MONSTER_SOUND_PARAM = 0xD0997AE3;
constexpr u32 CPS_MODEL_LAYER = 1;

class CompositeMonster : public CompositeBase {};

// The composite holds its model; *scale (may be null) receives the tint's
// scale. A character whose model cannot be had shows the placeholder.
CompositeMonster* CompositeMonsterCreate(u32 agent, u32 characterId, const float position[3],
                                         float* scale);
// Part file 0: none.
CompositeMonster* CompositeMonsterFromFiles(u32 modelFile, u32 partFile,
                                            const float position[3]);
// Combines the agent's composite ids into the model when its character is
// built from them.
void CompositeMonsterSetNpcParts(CompositeBase* composite, u32 agent);
