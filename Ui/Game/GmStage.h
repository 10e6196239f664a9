#pragma once
// Transient things shown over the world: the map title and notice labels,
// the cinematic screen effects (child 1 of the game view) and the completion
// celebration (child 8), with what they read and do outside the HUD.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

struct ConstMissionRecord;

// The defaults are the mission, guild, party, cinematic and chat clients
// and the model layer; the map-guild record is a stand-in (it has no
// reader in the guild client yet).
struct GmStageNeighbours {
    u32 (*mapId)();
    u32 (*instanceType)();
    u32 (*mapFlag2)();
    u32 (*mapState)(u32 map);
    const ConstMissionRecord* (*mapRecord)(u32 map);  // null outside the table
    // The guild owning the current guild hall: 0 when not known.
    u32 (*guildHall)(const char16_t** name, const char16_t** tag);
    // The guild holding the map: 0 when none.
    u32 (*mapGuild)(u32 map, const char16_t** name, const char16_t** tag);
    u32 (*partyFlags)();
    void (*requestSkip)();
    void (*postChat)(u32 channel, const TextWord* coded);
    // A banner model at the origin (model flags 18), null when it does not open.
    HandleRecord* (*bannerCreate)(u32 fileId);
    // Plays the key (flags 4); 0 when the model has no such sequence,
    // else 1 with the sequence's length.
    u32 (*bannerPlay)(HandleRecord* model, u32 key, float* seconds);
    void (*bannerRelease)(HandleRecord* model);
};
const GmStageNeighbours* GmStageDefaultNeighbours();
void GmStageSetNeighbours(const GmStageNeighbours* n);  // null: the defaults
const GmStageNeighbours& GmStageN();

// ---------------------------------------------------------------- labels

constexpr u32 GM_LABEL_NO_TITLE_MAP = 646;
constexpr u32 GM_LABEL_TITLE_FONT = 10;

struct GmLabelParams {
    const TextWord* title;     // required
    const TextWord* subtitle;  // may be null
    u32 subtitleFont;
    u32 colour;  // ARGB, sent to both lines
    float firstDelay, hold, fade;
};

// A notice as the client modules broadcast it (0x10000029).
struct GmLabelNotice {
    const TextWord* text;
    const TextWord* subtitle;
    u32 flag;
    float seconds;
    u32 colour;
};

u32 GmLabelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The title of the current map as child 0 of the view; nothing for the
// maps that show none. The label frame, or 0.
FrHandle GmLabelShowMapTitle(FrHandle view);
// A notice as child `id` of `parent`; a notice without a readable title
// (server text) is dropped with a log line. The label frame, or 0.
FrHandle GmLabelShow(FrHandle parent, u32 id, const GmLabelNotice* notice);
// Every open label fades out over a second and is destroyed.
void GmLabelRemoveAll();
u32 GmLabelOpenCount();

// ---------------------------------------------------------------- cinematics

enum : u32 {
    GM_CINE_SKIP_COUNT = 0x10000074,  // {count, total}
    GM_CINE_START = 0x10000075,       // {payload}
    GM_CINE_SUBTITLE = 0x10000076,    // {markup text, milliseconds}
    GM_CINE_TITLE_CARD = 0x10000077,  // {text, subtitle, milliseconds}
    GM_CINE_LETTERBOX = 0x10000078,   // {on}
    GM_CINE_END = 0x10000079,
    GM_CINE_HIDE_SKIP = 0x1000007a,
    GM_CINE_COVER_OUT = 0x1000007b,   // {seconds}
    GM_CINE_COLOUR_FADE = 0x1000007c,  // {seconds, colour word, stage value}
    GM_CINE_KEYS_CHANGED = 0x10000089,
};
enum GmCineChild : u32 {
    GM_CINE_SKIP = 0,
    GM_CINE_BAR_BOTTOM = 1,
    GM_CINE_BAR_TOP = 2,
    GM_CINE_COVER = 3,
    GM_CINE_NOTICE = 4,
    GM_CINE_COUNTER = 5,
    GM_CINE_SUBTITLE_TEXT = 6,
};
constexpr u32 GM_CINE_STYLE_BLACK = 0x400;
constexpr u32 GM_CINE_LETTERBOX_KEY = 66;
constexpr u32 GM_CINE_LETTERBOX_KEY_FLAGS = 41;
constexpr u32 GM_CINE_LETTERBOX_MODIFIERS = 6;

// Payloads: the cinematic client's words and records (Client/Cinematic).

// The heights of the bottom and top letterbox bars for a screen of W x H.
struct GmBarHeights {
    float bottomLeft, bottom, topLeft, top;
};
GmBarHeights GmCinematicBarHeight(float width, float height);

u32 GmCinematicEffectsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// ---------------------------------------------------------------- completion

constexpr u32 GM_COMPLETE_FIRST = 0x1000014E;
constexpr u32 GM_COMPLETE_LAST = 0x10000152;
constexpr u32 GM_COMPLETE_CHANNEL = 10;

// A reward record as the character client packs it (four words).
struct GmRewardRecord {
    u32 kind;
    u32 value1, value2, value3;
};
static_assert(sizeof(GmRewardRecord) == 16);

// An event's payload as the window reads it, whatever the client's layout.
struct GmCompletePayload {
    const TextWord* title;  // may be null
    u32 count;
    const GmRewardRecord* rewards;
    u32 wordA, wordB;
};
// The character client's payload of the event in the window's terms; false
// when the event is not one of the five or has no payload.
bool GmQuestCompleteRead(u32 event, FrParam payload, GmCompletePayload* out);

// The banner of an event: 0 and false when none fits.
struct GmBanner {
    u32 file;
    u32 key;
};
bool GmQuestCompleteBanner(u32 event, const GmCompletePayload* p, u32 partyFlags, u32 mapType, GmBanner* out);

enum GmCompleteChild : u32 {
    GM_COMPLETE_TITLE = 0,
    GM_COMPLETE_REWARDS = 1,
};
u32 GmQuestCompleteProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
