#pragma once
// The chat window's log: up to 256 lines, one markup text control each,
// coloured by channel, young lines fading in the passive states, and the
// rewrite that keeps a player's words literal while it turns build-template
// references into links.
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 GM_CHAT_LOG_ITEMS = 256;
constexpr float GM_CHAT_LINE_SECONDS = 18.5f;
constexpr float GM_CHAT_FADE_SECONDS = 2.5f;
constexpr u32 GM_CHAT_CHANNEL_HIDDEN_NEVER_ADDED = 7;

// Class messages of the log and of its lines.
enum : u32 {
    GM_CHAT_LOG_MSG_INTERACTIVE = 64,  // wparam: flag
    GM_CHAT_LOG_MSG_ADD = 65,          // wparam: const GmChatLogAdd*
    GM_CHAT_LINE_MSG_REDECODE = 64,
    GM_CHAT_LINE_MSG_GET_OLD = 65,  // wparam: u32*
    GM_CHAT_LINE_MSG_SET_OLD = 66,  // wparam: flag
    GM_CHAT_LINE_MSG_SET_TEXT = 67, // wparam: const GmChatLineText*
};
// Notifications: the log's to the chat window (first: the sender's name,
// const char16_t*), and a line's to the log.
enum : u32 {
    GM_CHAT_LOG_NAME_CLICKED = 6,
    GM_CHAT_LINE_LABEL = 40,         // first: kind, second: TArray<char16_t>*
    GM_CHAT_LINE_NAME_CLICKED = 41,  // first: const char16_t*
};
// A template link was clicked (broadcast; wparam: const GmChatTemplateEvent*).
constexpr u32 GM_CHAT_TEMPLATE_EVENT = 0x100001B7;
struct GmChatTemplateEvent {
    u32 zero;
    u32 kind;  // 0 skills, 1 equipment
    const TArray<char16_t>* code;
    const char16_t* name;
};

struct GmChatLogAdd {
    u32 channel;
    const TextWord* coded;
    u32 old;
};
struct GmChatLineText {
    const TextWord* coded;
    u32 channel;
};

// One template link of a line.
struct GmChatLink {
    u32 id;  // 2 and up
    std::u16string code;
    std::u16string name;
    u32 kind;
};

// Colour words by channel; out-of-range channels get the grey of "other".
u32 GmChatChannelAccentColour(u32 channel);
u32 GmChatChannelTextColour(u32 channel);

// The decoded text's rewrites, in place (the array holds a terminated text
// and may grow). Both clear `links`. `label` asks for a kind's label (0 or
// 1) into a terminated array.
using GmChatLabelFn = void (*)(u32 kind, TArray<char16_t>* out, void* user);
void GmChatLineStripParagraphs(TArray<char16_t>* text, u32 channel, std::vector<GmChatLink>* links);
void GmChatLineRewrite(TArray<char16_t>* text, u32 channel, std::vector<GmChatLink>* links, GmChatLabelFn label,
                       void* user);

// What the log reads of the chat client, the account's templates, the
// preferences and the character and mission clients. The defaults call them;
// null restores them.
struct GmChatLogNeighbours {
    u32 (*templateKind)(const char16_t* code);  // 0, 1, or 2 for no template
    void (*filter)(char16_t* text, u32 mode);   // masks in place, same length
    u32 (*filterMode)();
    const TextWord* (*playerName)(u32 player);  // coded, or null
    u32 (*observing)();
    u32 (*channelHidden)(u32 channel);
    const TextWord* (*nextLine)(u32* cursor, u32* channel);
};
const GmChatLogNeighbours* GmChatLogDefaultNeighbours();
void GmChatLogSetNeighbours(const GmChatLogNeighbours* n);

// The log (child 4 "Log" of the chat window) and its lines.
u32 GmChatLogProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmChatLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Adds a line (the oldest item is reused once 256 exist).
void GmChatLogAddLine(FrHandle log, u32 channel, const TextWord* coded, u32 old);
void GmChatLogSetInteractive(FrHandle log, u32 interactive);
// The list of lines inside the log's scroll view, for the chat window.
FrHandle GmChatLogView(FrHandle log);
FrHandle GmChatLogList(FrHandle log);
