#pragma once
// The chat client: the state behind the chat window's edit fields (drafts,
// sent-line history, recent whisper partners, the names offered for
// completion) and the chat log (the last 256 chat lines, the login server's
// chat notices, chat dumps). Process-wide state on the interactive thread;
// the root interface starts both at a login and stops them with its frame.
#include "Base/rtl/Array.h"
#include "Text/TextCoded.h"
#include "Text/TextDecode.h"

struct EvtCallRecord;
struct GcNotice;
struct GuCliMember;
struct PyCliPlayerEntry;

// The completion list changed; wparam: the list (const TArray<TextWord>*),
// which receivers copy with CtChatEditCopyNames.
constexpr u32 CT_EVENT_NAMES = 0x1000007D;

// Chat broadcasts the root interface copies into the log.
constexpr u32 CT_EVENT_CHAT_CODED_NAME = 0x1000007F;
constexpr u32 CT_EVENT_CHAT_LITERAL_NAME = 0x10000080;
constexpr u32 CT_EVENT_CHAT_PLAYER = 0x10000081;
// The log's request result 231.
constexpr u32 CT_EVENT_REQUEST_231 = 0x10000144;

constexpr u32 CT_NAME_CHARS = 20;  // a player name with its terminator
constexpr u32 CT_RECENT_NAMES = 8;
constexpr u32 CT_HISTORY_LINES = 50;
constexpr u32 CT_LOG_LINES = 256;
constexpr u32 CT_CHANNEL_COUNT = 15;
constexpr u32 CT_CHANNEL_NOT_KEPT = 7;
constexpr u32 CT_CHANNEL_END = 15;  // CtChatLogNextLine past the last slot
constexpr u32 CT_WHISPER_QUIET_MS = 180000;
constexpr u32 CT_WHISPER_SOUND_FILE = 152357;
constexpr u32 CT_WHISPER_SOUND_FLAGS = 0x40;

// Login-server notification codes (event 30) the chat client reads.
enum : u32 {
    CT_NOTICE_FRIEND_ENTRY = 38,
    CT_NOTICE_FRIEND_STATUS = 44,
    CT_NOTICE_WHISPER = 45,
    CT_NOTICE_REQUEST_RESULT = 46,
    CT_NOTICE_FLAG = 47,
    CT_NOTICE_RECORD_ADDED = 48,
    CT_NOTICE_NAMED = 49,
    CT_NOTICE_RECORD_COUNT = 50,
};
// Data sizes the notifications need; shorter data is dropped.
constexpr u32 CT_WHISPER_TEXT_AT = 44;
constexpr u32 CT_REQUEST_RESULT_SIZE = 2056;
constexpr u32 CT_REQUEST_TEXT_CHARS = 512;
constexpr u32 CT_NAMED_NAME_AT = 44;

// --- Start and stop ----------------------------------------------------------

// The log (a new one: the old one's lines are lost), then the edit state.
void CtChatStart();
void CtChatStop();

// --- Edit state --------------------------------------------------------------

void CtChatEditStart();
void CtChatEditStop();
// Between start and stop: the drafts can be loaded.
bool CtChatEditIsRunning();
// The game view's life: the completion list is rebuilt only while enabled.
void CtChatEditEnableNames();
void CtChatEditDisableNames();
// Rebuilds the list; broadcasts CT_EVENT_NAMES when its words changed.
void CtChatEditRefreshNames();
void CtChatEditCopyNames(TArray<TextWord>* out);
// Names are kept to CT_NAME_CHARS - 1 units; two names that agree there are
// one name.
void CtChatEditAddRecentName(const char16_t* name);
const char16_t* CtChatEditGetRecentName();  // the most recent, or null
void CtChatEditHistoryAdd(const char16_t* line);
const char16_t* CtChatEditHistoryBack();
const char16_t* CtChatEditHistoryForward();
void CtChatEditHistoryReset();
void CtChatEditSaveMessage(const char16_t* text, u32 hadFocus);
void CtChatEditSaveName(const char16_t* text, u32 hadFocus);
u32 CtChatEditLoadMessage(TArray<char16_t>* out, u32* hadFocus);
u32 CtChatEditLoadName(TArray<char16_t>* out, u32* hadFocus);
// Counts, for the windows' tests and diagnostics.
u32 CtChatEditHistoryCount();
u32 CtChatEditRecentCount();
// The event-30 handler: friend-table changes rebuild the list.
void CtChatEditOnPost(EvtCallRecord* call, const void* payload);
void CtChatEditHandleNotice(const void* record, u32 size);

// Copies `src` into `dst` (size units with the terminator) without a
// trailing word that starts with '(' or '[' after white space; returns the
// unit it stopped at (0, '(' or '['), or 1 when the destination was full.
char16_t CtStripNameSuffix(char16_t* dst, const char16_t* src, u32 size);

// --- Chat log ----------------------------------------------------------------

void CtChatLogCreate();
void CtChatLogDestroy();
bool CtChatLogExists();
// A copy of the coded line; nothing without a log or on channel 7.
void CtChatLogAddLine(const TextWord* coded, u32 channel);
// The next kept line from *cursor (start 0), oldest first; null at the end
// (channel CT_CHANNEL_END) or without a log.
const TextWord* CtChatLogNextLine(u32* cursor, u32* channel);
// Whether the chat window hides the channel (0..14), by the preferences.
bool CtChatLogIsChannelHidden(u32 channel);
// Writes the shown lines to the next free "kv%03u.txt" of the documents
// folder's "ChatDumps"; the outcome comes as a chat line.
void CtChatLogDump();
void CtChatLogOnPost(EvtCallRecord* call, const void* payload);
// One notification record {u32 code, u32 extra, u32 data size, data} of
// `size` bytes; records whose data is short for their code are dropped.
void CtChatLogHandleNotice(const void* record, u32 size);

// The root interface's copy of a chat broadcast into the log (ids
// 0x1000007E-0x10000081; the others are not chat).
struct CtChatBroadcast {
    u32 channel;
    const TextWord* text;
    const TextWord* codedName;      // 0x1000007F
    const char16_t* literalName;    // 0x10000080
    const char16_t* literalSuffix;  // 0x10000080, may be empty
    u32 player;                     // 0x10000081
};
void CtChatLogAddBroadcast(u32 id, const CtChatBroadcast& b);

// Dump file choice: 0 and the path, 1 when the folder cannot be made, 2
// when every number from 1 to 999 is taken.
enum : u32 {
    CT_DUMP_PATH_OK = 0,
    CT_DUMP_NO_FOLDER = 1,
    CT_DUMP_FULL = 2,
};
u32 CtChatLogDumpPath(char16_t* path, u32 size, char16_t* folder, u32 folderSize);

// --- Neighbours --------------------------------------------------------------

// What the chat client calls of the guild, party, mission and character
// clients, the login layer, sound, text and the event system. The defaults
// call them (an absent context gives nothing); null restores them.
struct CtNeighbours {
    const char16_t* (*ownName)();  // the guild client's character name, or null
    u32 (*ownPlayer)();
    u32 (*partyPlayerCount)();
    const PyCliPlayerEntry* (*partyPlayer)(u32 index);
    const char16_t* (*playerName)(u32 player);       // plain, or null
    const TextWord* (*playerCodedName)(u32 player);  // coded, or null
    // The own guild's next member at or after *position, or null.
    const GuCliMember* (*nextGuildMember)(u32* position);
    u32 (*isObserving)();
    void (*playSound)(const char16_t* name, u32 flags);
    void (*requestLogin)(u32 newauth);
    u32 (*newauth)();
    u32 (*findStoredRecord)(const u8 key[16], GcNotice* out);
    void (*documentsFolder)(char16_t* out, u32 size);
    void (*decode)(const TextWord* coded, TextDecodeFn callback, void* data);
    void (*postText)(u32 channel, const TextWord* coded);
    u32 (*flag)(u32 index);
    void (*registerPost)(void (*handler)(EvtCallRecord*, const void*), i32 priority);
    void (*unregisterPost)(void (*handler)(EvtCallRecord*, const void*));
};
const CtNeighbours* CtDefaultNeighbours();
void CtSetNeighbours(const CtNeighbours* neighbours);
const CtNeighbours& CtNeighboursInUse();
