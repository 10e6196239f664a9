#pragma once
// The skill-capture dialog's handlers: the agents the offered skills come
// from, the skills in a list (owned ones dimmed and tagged), a text that
// says what is left to take, and the take and decline buttons.
#include "Engine/Services/AgentPos.h"
#include "Text/TextCoded.h"
#include "Ui/Game/GmSkCapture.h"

enum : u32 {
    GM_SK_CAPTURE_TAKE = 0,
    GM_SK_CAPTURE_DECLINE = 1,
    GM_SK_CAPTURE_NAMES = 2,
    GM_SK_CAPTURE_HEADING = 4,
    GM_SK_CAPTURE_TEXT = 5,
};
constexpr u32 GM_SK_CAPTURE_SOME_NEW = 865, GM_SK_CAPTURE_ALL_OWNED = 866, GM_SK_CAPTURE_NONE = 867;

// The offer as the game view hands it over: the source agents and the skills.
struct GmSkCaptureOffer {
    u32 agentCount;
    const u32* agents;
    u32 skillCount;
    const u32* skills;
};

// What the handlers read and send outside the frames; the defaults are the
// character client's.
struct GmSkCaptureNeighbours {
    AgentId (*playerAgent)();
    u32 (*owned)(u32 skill);  // copies the player owns
    const TextWord* (*agentName)(AgentId agent);  // null: none
    u32 (*primary)(AgentId agent);    // 11 unknown
    u32 (*secondary)(AgentId agent);  // 11 unknown
    void (*take)(u32 skill);
    void (*decline)();
};
const GmSkCaptureNeighbours* GmSkCaptureDefaultNeighbours();
void GmSkCaptureSetNeighbours(const GmSkCaptureNeighbours* n);  // null: the defaults

// The dialog's handlers of the capture procedure.
const GmSkCaptureHandlers* GmSkCaptureDialogHandlers();
