#pragma once
// The view manager: one view per agent id, the two kind lists, the spatial
// partition with its visibility stamps, the per-frame update, the render
// submission, pointer picks and area queries, the focus, the label filters,
// the suspend counter, the view state and the combat counter.
#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Services/AgentPos.h"
#include "Engine/AgentView/AvSeam.h"

class AvAgent;

// What the views read of the manager on every call; the manager keeps it
// in step with its own state.
struct AvManagerState {
    u32 suspended = 0;     // labels and over-head notifications stop
    u32 cinematic = 0;     // views drawn at full opacity unless they keep theirs
    u32 overheadMode = 0;  // the game view's over-head mode word
    float focus[3] = {};   // proximity labels within 1500 units of it
};

AvManagerState* AvManagerGetState();

using AvViewLookup = AvAgent* (*)(AgentId agent);
// Replaces the manager's table for views made outside it (tests of single
// views); null puts the table back.
void AvViewLookupInstall(AvViewLookup lookup);
AvAgent* AvGetView(AgentId agent);

enum : u32 {  // manager view state
    AV_STATE_CINEMATIC = 0x1,
    AV_STATE_SPECTATING = 0x4,
};

// Agent ids stay below the agent world's limit; a larger one would grow the
// tables without bound.
constexpr u32 AV_MAX_AGENT_ID = AG_MSG_MAX_AGENT_ID;
constexpr float AV_PICK_RANGE = 5000.0f;
constexpr u32 AV_PARTITION_CELL_FACTOR = 8;  // cells of 768 units
constexpr u32 AV_SIGHT_LEVEL = 2;
constexpr i32 AV_SIGHT_CELLS = 7;  // ceil(5000 / 768)

void AvManagerInitialize();
// Removes every remaining view and frees the tables.
void AvManagerShutdown();
bool AvManagerIsInitialized();

// Replaces (and logs) a view already stored for the agent.
void AvAddView(AvAgent* view);
void AvRemoveView(AvAgent* view);
AvAgent* AvGetCharView(AgentId agent);
AvAgent* AvGetGadgetView(AgentId agent);
AvAgent* AvGetItemView(AgentId agent);
// One past the highest agent id with a view.
u32 AvViewTableCount();
const TList<AvAgent>& AvCharViewList();
const TList<AvAgent>& AvOtherViewList();

void AvManagerUpdate(float seconds);
void AvManagerRender(float time, TArray<HGrModel>* list);
// Whether the view's cell was in a sight set in the last render.
bool AvViewIsVisible(const AvAgent* view);
u32 AvPickCandidateCount();

AvAgent* AvManagerPick(u32 mask, const float point[2]);
void AvListViews(u32 mask, TArray<AgentId>* out);
// rect {x0, y0, x1, y1}.
void AvQueryArea(const float rect[4], u32 mask, TArray<AgentId>* out);

void AvManagerSetFocusAgent(AgentId agent);
AgentId AvManagerFocusAgent();
void AvFocusMarker(u32 index);
u32 AvManagerFocusMarker();
void AvSetFocusPoint(const float point[3]);
const float* AvGetFocusPoint();

i32 AvSuspend();
i32 AvResume();
bool AvIsActive();

void AvSetLabelFilter(u32 mask);
void AvSetProximityFilter(u32 mask);
void AvReevaluateFilters(AvAgent* view);

void AvSetViewState(u32 bits);
void AvClearViewState(u32 bits);
u32 AvTestViewState(u32 bits);
bool AvIsSpectating();
void AvSetOverheadMode(u32 mode);
u32 AvGetOverheadMode();

void AvReleaseModelLater(HModel model);
void AvCombatEnter();
void AvCombatLeave();
u32 AvInCombat();
