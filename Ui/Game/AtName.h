#pragma once
// Name plates (a name and an optional description, clickable, fading with
// the camera's distance) and party markers (a party's icon and size, or a
// lone player's name) over agents.
#include "Text/TextCoded.h"
#include "Ui/Game/AtBase.h"

constexpr u32 AT_NAME_UPDATE = 0x1000001C;
constexpr u32 AT_PREF_CHANGED = 0x1000013D;  // {index, value}
constexpr u32 AT_NAME_FADE_PREF = 60;
constexpr u32 AT_NAME_FRAME_FILE = 143005;
constexpr float AT_NAME_MAX_WIDTH = 400;
constexpr u32 AT_PARTY_SIZE_TEXT = 4;

struct AtNameRecord {
    AgentId agent;  // ignored by updates
    u32 background;
    u32 clickable;
    const TextWord* name;  // required
    i32 layer;             // -2 or more: the darker background
    u32 nameColour;        // sent only when its alpha byte is non-zero
    u32 nameFont;
    u32 nameFormat;        // 16 is always added
    const TextWord* desc;  // null or empty: no description
    u32 descColour;
    u32 descFont;
};

struct AtPartyRecord {
    u32 player;
    u32 size;
    u32 colour;
};

class AtName : public AtAvoid {
public:
    using AtAvoid::AtAvoid;
};

class AtParty : public AtAvoid {
public:
    using AtAvoid::AtAvoid;
    u32 colour = 0;
};

// Creation parameter: const AtNameRecord*.
u32 AtNameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: const AtPartyRecord*.
u32 AtPartyProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The plate's alpha for a squared camera distance.
float AtNameFadeAlpha(float squaredDistance);
void AtNameFade(AtBase* item);

// Messages of the player-name control of a party marker.
enum : u32 {
    AT_PLAYER_NAME_SET_PLAYER = 68,
    AT_PLAYER_NAME_SET_COLOUR = 65,  // wparam: const u32*
    AT_PLAYER_NAME_SET_FORMAT = 67,
};
// The player-name control of the agent windows is not built yet: a static
// text of the player's plain name stands in.
u32 AtPlayerNameStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
