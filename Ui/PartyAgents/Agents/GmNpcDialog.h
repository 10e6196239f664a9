#pragma once
// The NPC dialog window ("NPCInteract"): the speaker's name, the dialog's
// markup text with its options, and the one choice a dialog sends; and the
// agent speech pop-ups of the HUD queues "NpcDialogue1" and "NpcDialogue2".
//
// Everything here reads server data: option types, values, skill ids, web
// page numbers and texts are checked before they reach a table or a call
// that would end the process.
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// Option record: broadcast 0x100000A0 (the character client's text event)
// and the options made from the text's links.
struct GmNpcOption {
    u32 type;
    const char16_t* text;  // coded
    u32 value;
    u32 extra;  // type 27: skill id; type 28: web page number
};

constexpr u32 GM_NPC_EVENT_OPTION = 0x100000A0;        // const GmNpcOption*
constexpr u32 GM_NPC_EVENT_PAGE_DECLINED = 0x1000017A;  // the web page was not opened
constexpr u32 GM_NPC_EVENT_PAGE_OPENED = 0x1000017B;
constexpr u32 GM_NPC_VALUE_CLOSE = 128;
constexpr u32 GM_NPC_TYPE_BUTTON = 12, GM_NPC_TYPE_SKILL = 27, GM_NPC_TYPE_PAGE = 28;
constexpr u32 GM_NPC_LARGE_ICONS = 144536, GM_NPC_SMALL_ICONS = 144537;
constexpr u32 GM_NPC_ART_HOVERED = 134698, GM_NPC_ART = 134696;
constexpr u32 GM_SPEECH_SOUND = 175322;
constexpr float GM_SPEECH_PORTRAIT = 70.0f;
constexpr float GM_SPEECH_CUT_SECONDS = 4.0f;

enum GmNpcChild : u32 {
    GM_NPC_NAME = 0,    // window: the speaker's name
    GM_NPC_BUTTON = 1,  // window: plain buttons; content: static options
    GM_NPC_VIEW = 2,    // window: the scroll view over the content
    GM_NPC_TEXT = 0,    // content: the markup text
    GM_NPC_LINK = 2,    // content: options made from links
};
enum GmNpcOptionChild : u32 {
    GM_NPC_OPTION_TEXT = 0,
    GM_NPC_OPTION_ICON = 1,
    GM_NPC_OPTION_SKILL = 2,
};
enum GmSpeechChild : u32 {
    GM_SPEECH_TITLE = 0,
    GM_SPEECH_BODY = 1,
    GM_SPEECH_PORTRAIT_CHILD = 2,
};

// The option button's notification to its content (first: const
// GmNpcOption*, text null) and the content's to the window.
constexpr u32 GM_NPC_CHOSEN = 6;       // option: chosen; content: close the window
constexpr u32 GM_NPC_PLAIN_BUTTON = 7;  // content: a type-12 option (first: const GmNpcOption*)
constexpr u32 GM_NPC_MSG_SEND = 64;     // to the content: wparam the value

// The icon of an option type: sheet (0 none, else the file) and first cell;
// the hovered look is the next cell.
struct GmNpcIcon {
    u32 sheet;
    u32 cell;
};
GmNpcIcon GmNpcOptionIcon(u32 type);
// The option type of a link value.
u32 GmNpcLinkType(u32 linkValue);
// A server text's coded words with the terminator; empty when missing or
// malformed.
std::vector<TextWord> GmNpcCopyCoded(const char16_t* text);

// What these windows reach outside themselves; the defaults are the
// character and gadget clients, the agent view, the pre-game services and
// the HUD's sound. The skill tooltip and the 3D preview are not built yet:
// their defaults are null (no tooltip, no portrait).
struct GmNpcNeighbours {
    u32 (*agentLive)(u32 agent);
    const TextWord* (*characterName)(u32 agent);  // coded; null: none
    const char16_t* (*gadgetName)(u32 agent);     // plain; null: none
    void (*send63)(u32 value);                    // NPC choice
    void (*send87)(u32 value);                    // gadget choice
    void (*openPage)(u32 page);                   // 1..51
    void (*playUiSound)(u32 fileId);
    u32 (*nowMs)();
    // The portrait: the agent's appearance handle (0: none), whether it is
    // a player's character, its composite ids ({1, *id} until 0).
    u32 (*appearance)(u32 agent);
    u32 (*isPlayerCharacter)(u32 agent);
    u32 (*nextComposite)(u32 agent, u32* cursor, u32* id);
    FrMsgProc previewProc;  // the 3D preview
    FrMsgProc skillTipProc;  // the skill tooltip; block {skill, 0, 1, 0, 0}
};
const GmNpcNeighbours* GmNpcDefaultNeighbours();
void GmNpcSetNeighbours(const GmNpcNeighbours* n);  // null: the defaults
const GmNpcNeighbours& GmNpcN();

// Creation parameter: const GmNpcDialogEvent* (the view's dialog event,
// {kind, agent, coded text}), copied at creation.
u32 GmNpcInteractProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmNpcDialogProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: const GmNpcOption*.
u32 GmNpcOptionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: const GmSpeechEvent* (the view's speech event); a
// queue item of UiFrameQueueProc.
u32 GmAgentDialogueProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
