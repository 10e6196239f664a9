#pragma once
// The guild window's pending requests: each change asked of a guild gets a
// number, goes to the guild client and waits in the list for its result
// event (0x100000DC {request id, result code}); success is a chat line,
// failure an error box. The list lives exactly as long as the guild window.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

constexpr u32 GUILD_REQUEST_TYPES = 18;  // 1 to 18
constexpr u32 GUILD_REQUEST_NAME_CHARS = 32;
constexpr u32 GUILD_REQUEST_CHAT_CHANNEL = 10;
constexpr u32 GUILD_JOIN_SOUND_FILE = 134892;

struct GuildTransaction {
    u32 type;
    u32 requestId;
    char16_t name[GUILD_REQUEST_NAME_CHARS + 1];  // cut and terminated
};

struct GuildTransactionList {
    u32 nextRequestId;
    TArray<GuildTransaction> pending;  // in creation order
};

// What a request hands the guild client: a name, an index or nothing.
struct GuildRequestArg {
    enum Kind : u32 { NONE, TEXT, INDEX } kind;
    const char16_t* text;
    u32 index;
};
inline GuildRequestArg GuildArgNone() { return {GuildRequestArg::NONE, nullptr, 0}; }
inline GuildRequestArg GuildArgText(const char16_t* text) { return {GuildRequestArg::TEXT, text, 0}; }
inline GuildRequestArg GuildArgIndex(u32 index) { return {GuildRequestArg::INDEX, nullptr, index}; }

// Made and freed by the guild window's attach and detach.
void GuildTransactionListCreate();
void GuildTransactionListDestroy();
const GuildTransactionList* GuildTransactionListGet();  // null without a window

// Returns the request id, or 0 when the request already finished (the
// guild client's own check failed and completed it inside this call). A
// type outside 1..18 or an argument of the wrong form is fatal.
u32 GuildRequestBegin(u32 type, GuildRequestArg arg, const char16_t* displayName);
// Unknown ids, and results arriving without a list, are ignored.
void GuildRequestComplete(u32 requestId, u32 resultCode);

// The text of a failed request of `type` with `code` (fallbacks included).
u32 GuildRequestFailureText(u32 type, u32 code);
u32 GuildRequestSuccessText(u32 type);
u32 GuildRequestTypeName(u32 type);  // 0 to 18
constexpr u32 GUILD_FAIL_NAMED_FALLBACK = 71292;  // code 11
constexpr u32 GUILD_FAIL_FALLBACK = 617;
