#pragma once
// The compass layer of the characters around: a dot for each within range,
// coloured like its name, a ring on the target's dot, and the active
// quest's objective as a spinning pin within range or an arrow on the edge.
#include <vector>

#include "Engine/Services/AgentPos.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassLayers.h"

constexpr u32 COMPASS_DOT_ART = 50465;
constexpr u32 COMPASS_TARGET_RING_ART = 50466;
constexpr u32 COMPASS_QUEST_ART = 111829;
constexpr u32 COMPASS_QUEST_SOUND = 122702;
constexpr u32 COMPASS_BURST_ART = 111831;
constexpr u32 COMPASS_BURST_ID = 0;  // the burst frame's id among the compass's children

CompassQuestTarget* CompassTargetCreate(FrHandle frame, const CompassRect& disc);

// What a test reads of the layer after an update.
struct CompassTargetView {
    std::vector<AgentId> dots;  // in drawing order
    std::vector<u32> colours;   // of each dot
    std::vector<float> u0;      // the left texture coordinate of each dot
    bool ring;
    CompassVec ringAt;
    bool quest;     // the objective is shown
    bool arrow;     // beyond range
    CompassVec questAt;
    float questAngle, questSize;
    u32 questAlpha;
    u32 questId;
    std::vector<CompassLineVertex> vertices;  // of the dots, four each
};
CompassTargetView CompassTargetInspect(CompassQuestTarget* layer);

// The burst over a new quest objective: a child of the compass frame whose
// creation parameter points at its size (a float). It grows and fades out
// and is gone after a second.
u32 CompassQuestEffectProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What a test reads of a burst frame.
struct CompassBurstView {
    float t, scale, opacity;
    u32 colour;                  // ARGB
    float corners[2][4][2];      // of its two quads: (-1, -1), (1, -1), (-1, 1), (1, 1)
};
bool CompassBurstInspect(FrHandle burst, CompassBurstView* out);
