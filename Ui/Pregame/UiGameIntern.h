#pragma once
// The controller's state, shared by its screen flow and its travel parts.
#include "Ui/Pregame/UiChSummary.h"
#include "Ui/Pregame/UiGame.h"

struct UiGameState {
    u32 attached = 0;
    FrHandle frame = 0;
    u32 flags = 0;
    u32 stage = 0;
    u32 ticks = 0;
    u32 mapFlags = 0;  // of the map being loaded or shown
    UiTravelRequest last{};
};
UiGameState& UiGameS();
const UiGameNeighbours& UiGameN();
FrHandle UiGameChild(u32 id);
// Creates a child of the controller with its procedure from the neighbours.
FrHandle UiGameMakeChild(u32 id, u32 style, FrParam param);
void UiGameHide356();
// The answer of a query broadcast: non-zero when a window took it on.
u32 UiGameAsk(u32 id);
void UiGameLog(u32 level, const char* format, ...);
void UiGameDownloadStep();
// The character summary kept for the character in the world: parsed when
// it enters, refreshed and sent when a map is left.
UiChSummary* UiGameSummary();
// Back to the reset state with its storage freed (controller start and end).
void UiGameSummaryReset();
