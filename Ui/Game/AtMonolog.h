#pragma once
// Speech bubbles: what an agent says, in a bubble whose tail points down at
// the agent, shown for the text's reading time and then faded out.
#include "Base/rtl/Array.h"
#include "Text/TextCoded.h"
#include "Ui/Game/AtBase.h"

constexpr u32 AT_MONOLOG_FILTER_CHANGED = 0x1000013C;  // {setting}
constexpr u32 AT_MONOLOG_TEXT_CHILD = 3;
constexpr u32 AT_MONOLOG_TEXTURE_FILE = 144538;
constexpr float AT_MONOLOG_MAX_WIDTH = 256;
constexpr u32 AT_MONOLOG_SHORT_LENGTH = 31;

struct AtMonologRecord {
    AgentId agent;
    const TextWord* text;
    u32 lifetimeMs;  // 0: from the text's length once decoded
    u32 shorten;
};

class AtMonolog : public AtAvoid {
public:
    AtMonolog(FrHandle frame, AgentId key);
    TArray<char16_t> shown;       // filtered, as drawn; NUL-terminated when set
    TArray<char16_t> unfiltered;  // decoded, kept for refiltering
};

// Creation parameter: const AtMonologRecord*.
u32 AtMonologProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// In place on a NUL-terminated text; returns the new length. Bracket groups
// [name;extra] become [name], leading paragraph tags go, then the chat
// filter with the setting, then with `shorten` texts beyond 31 characters
// end in "..." at 31.
u32 AtMonologFilter(char16_t* text, u32 setting, u32 shorten);

// The bubble's 24 vertices {x, y, z, u, v} and 90 indices for a content
// rectangle; `anchor` is the anchor's distance from the item's left edge and
// `width` the item's rectangle width.
constexpr u32 AT_MONOLOG_VERTICES = 24;
constexpr u32 AT_MONOLOG_INDICES = 90;
void AtMonologMesh(const FrRect& content, float anchor, float width, float vertices[AT_MONOLOG_VERTICES * 5],
                   u16 indices[AT_MONOLOG_INDICES]);
