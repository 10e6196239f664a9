/*
 * Keeps the most recent chat lines in a ring, turns server notifications into chat lines and
 * writes the ring to a numbered text file on request. A notification enters through
 * CtChatLogOnPost, is checked for size in CtChatLogHandleNotice and goes to one handler, which
 * posts coded text through the neighbour table and does not touch the ring itself. The ring is
 * filled by CtChatLogAddLine and read back by CtChatLogNextLine, which CtChatLogDump uses to
 * gather text for OnDumpDecoded. The ring and the list of recent whisperers live in s_log, so
 * CtChatLogCreate has to run before a notification arrives.
 */
#include <cstring>
#include <new>

#include "App/Evt.h"
#include "Base/os/File.h"
#include "Base/os/OsPath.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/ChatApi/CtApi.h"
#include "Client/Chat/CommCli.h"
#include "Client/CliModule.h"
#include "Engine/Frame/Fr.h"
#include "Net/Login/Gc.h"

namespace {

constexpr TextId kTextWhisper = 1645;
constexpr TextId kTextBlocked = 1917;
constexpr TextId kTextNotice = 1925;
constexpr TextId kTextRecordAdded = 1891;
constexpr TextId kTextNamedDefault = 1890;
constexpr TextId kTextRecordCount = 1892;
constexpr TextId kTextManyRecords = 1926;
constexpr TextId kTextLineEnd = 2;
constexpr TextId kTextDumpWritten = 37650;
constexpr TextId kTextDumpFull = 37651;
constexpr u32 kChannelWhisper = 14;
constexpr u32 kChannelNotice = 13;
constexpr u32 kChannelSystem = 10;
constexpr u32 kManyRecords = 30;
constexpr u32 kDumpNumbers = 1000;  // 001..999; 0 is never used
constexpr u32 kDumpStartUnits = 1000;

enum : u32 {
    kResultRelogin = 123,
    kResultBroadcast = 231,
    kResultBlocked = 118,
    kResultName = 2,
};

struct LogLine {
    u32 channel;
    TextWord text[1];  // the coded string runs on
};

// Each sender sits in two containers at once: the hash table finds it by name, and the time list
// keeps the one heard longest ago at the head. It owns its name.
struct Sender {
    char16_t* name;
    HashNode byName;
    ListLink byTime;
    u32 heard;
};

struct ChatLog {
    LogLine* lines[CT_LOG_LINES] = {};
    // Slot the next line goes into. Once the ring is full this is also the oldest line, which is
    // why reading starts here.
    u32 next = 0;
    THash<Sender> senders{u32(offsetof(Sender, byName)), 8};
    TListDecl<Sender, offsetof(Sender, byTime)> heard;
};

ChatLog* s_log = nullptr;

// Both containers hold links inside the sender, so it leaves them before its memory goes. The
// destructor is called by hand because the object was built with placement new in a block from
// MEMALLOC.
void DestroySender(ChatLog* log, Sender* s) {
    log->senders.Remove(s);
    log->heard.Unlink(s);
    MemFree(s->name);
    s->~Sender();
    MemFree(s);
}

// Plays the whisper sound only for a name that is not in the table. Quiet senders are dropped
// before the lookup, so somebody who whispers again after CT_WHISPER_QUIET_MS counts as new and is
// heard again, while a running conversation stays silent.
void NoteSender(ChatLog* log, const char16_t* name) {
    const u32 now = TimeGetMs();
    while (Sender* oldest = log->heard.Head()) {
        // The signed difference survives the wrap of the millisecond clock: heard at 0xFFFFFFF0
        // and now 0x10 gives 32 ms. The list is in order of time, so the first sender still inside
        // the limit ends the search.
        if (i32(now - oldest->heard) < i32(CT_WHISPER_QUIET_MS))
            break;
        DestroySender(log, oldest);
    }
    const u32 hash = StrHashW(name);
    Sender* s = log->senders.Find(hash, [&](const Sender* e) { return StrCmpW(e->name, name) == 0; });
    if (!s) {
        s = new (MEMALLOC(u32(sizeof(Sender)), MEM_FLAG_ZERO)) Sender();
        // The caller's name is freed when its handler returns, so the sender needs a copy of its
        // own.
        s->name = StrDupW(name);
        log->senders.Add(s, hash);
        char16_t file[FILE_NAME_CHARS];
        FileIdToName(CT_WHISPER_SOUND_FILE, file);
        CtNeighboursInUse().playSound(file, CT_WHISPER_SOUND_FLAGS);
    }
    s->heard = now;
    // Moving the sender to the tail after each whisper is what keeps the list sorted by time; the
    // loop above relies on it.
    log->heard.Unlink(s);
    log->heard.InsertTail(s);
}

// Goes through memcpy because a payload need not be aligned for a 32-bit read.
u32 Read32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// UTF-16 text of the notification at [p, p + bytes), cut to `chars` units
// with the terminator and terminated whatever the server sent.
struct Text {
    char16_t* units;
    explicit Text(const u8* p, u32 bytes, u32 chars) {
        // An odd last byte is dropped. With 40 bytes and chars 10, n goes from 20 to 9, which
        // leaves one unit for the terminator.
        u32 n = bytes / 2;
        if (n > chars - 1)
            n = chars - 1;
        units = static_cast<char16_t*>(MEMALLOC((n + 1) * u32(sizeof(char16_t)), 0));
        std::memcpy(units, p, n * sizeof(char16_t));
        units[n] = 0;
    }
    ~Text() { MemFree(units); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
};

void Post(u32 channel, const TextWord* coded) {
    CtNeighboursInUse().postText(channel, coded);
}

// The caller has checked that size is at least CT_WHISPER_TEXT_AT, so the subtractions cannot
// wrap; a whisper of exactly that size has an empty text.
void OnWhisper(const u8* d, u32 size) {
    const Text name(d + 4, CT_WHISPER_TEXT_AT - 4, CT_NAME_CHARS);
    // The limit is one unit more than the bytes can hold, so the message text is never cut, unlike
    // the name.
    const Text text(d + CT_WHISPER_TEXT_AT, size - CT_WHISPER_TEXT_AT, (size - CT_WHISPER_TEXT_AT) / 2 + 1);
    NoteSender(s_log, name.units);
    CtChatEditAddRecentName(name.units);
    Post(kChannelWhisper, TextEncodeIdArgs(kTextWhisper, {TextArgStr(7, name.units), TextArgStr(8, text.units)}));
}

// The payload is the result, a number at byte 4 and two text fields of CT_REQUEST_TEXT_CHARS units
// each. A result for which CommText gives 0 is ignored completely, including its special case
// below.
void OnRequestResult(const u8* d) {
    const u32 result = Read32(d);
    const TextId id = CommText(result);
    if (!id)
        return;
    const Text name(d + 8, CT_REQUEST_TEXT_CHARS * 2, CT_REQUEST_TEXT_CHARS);
    const Text second(d + 8 + CT_REQUEST_TEXT_CHARS * 2, CT_REQUEST_TEXT_CHARS * 2, CT_REQUEST_TEXT_CHARS);
    switch (result) {
    case kResultRelogin: {
        const CtNeighbours& n = CtNeighboursInUse();
        // A login request takes the place of the message, so this case returns instead of falling
        // out to the common post.
        n.requestLogin(n.newauth());
        return;
    }
    case kResultBroadcast:
        CliBroadcast(CT_EVENT_REQUEST_231, {0, 0, 1});
        break;
    case kResultBlocked:
        // This line comes in addition to the common one below, so a blocked request posts two
        // lines.
        Post(kChannelSystem, TextEncodeIdArgs(kTextBlocked, {TextArgStr(7, name.units)}));
        CtChatEditAddRecentName(name.units);
        break;
    case kResultName:
        CtChatEditAddRecentName(name.units);
        break;
    default:
        break;
    }
    Post(kChannelSystem, TextEncodeIdArgs(id, {TextArgNum(1, Read32(d + 4)), TextArgStr(7, name.units),
                                               TextArgStr(8, second.units)}));
}

void OnRecordAdded(const u8* d) {
    GcNotice record;
    if (CtNeighboursInUse().findStoredRecord(d, &record)) {
        // Ends the name inside its array, even if the stored record fills all of it.
        record.name[CT_NAME_CHARS - 1] = 0;
        Post(kChannelSystem, TextEncodeIdArgs(kTextRecordAdded, {TextArgStr(7, record.name)}));
    }
}

void OnNamed(const u8* d, u32 size) {
    const u32 code = Read32(d);
    // Code 0 has a fixed text of its own; any other code without a text posts nothing.
    const TextId id = code == 0 ? kTextNamedDefault : CommText(code);
    if (!id)
        return;
    const Text name(d + CT_NAMED_NAME_AT, size - CT_NAMED_NAME_AT, CT_NAME_CHARS);
    Post(kChannelSystem, TextEncodeIdArgs(id, {TextArgStr(7, name.units)}));
}

void OnRecordCount(const u8* d) {
    const u32 count = Read32(d);
    Post(kChannelSystem, TextEncodeIdArgs(kTextRecordCount, {TextArgNum(1, count)}));
    // A count of 29 posts one line, a count of 30 posts the second as well.
    if (count >= kManyRecords)
        Post(kChannelSystem, TextEncodeId(kTextManyRecords));
}

// The number that ends a name's part before the extension ("kv007" -> 7),
// or -1 when that part is shorter than three units.
u32 DumpNumber(const char16_t* name) {
    const char16_t* dot = PathFindExt(name);
    if (dot - name < 3)
        return u32(-1);
    u32 value = 0;
    // Stops at the first unit that is not a digit, so "kvabc" gives 0 and "kv1x2" gives 1. Zero
    // does no harm to the caller, whose slot 0 is taken from the start.
    for (const char16_t* c = dot - 3; c < dot && *c >= u'0' && *c <= u'9'; ++c)
        value = value * 10 + u32(*c - u'0');
    return value;
}

// Receives the plain text that CtChatLogDump asked for and writes it as UTF-16 under the next free
// name. Only a full folder is reported in chat; without a usable folder the dump ends silently.
void OnDumpDecoded(void*, const char16_t* text) {
    ASSERT_MSG(text, "CtChatLogDump: no decoded text");
    char16_t path[OS_MAX_PATH];
    char16_t folder[OS_MAX_PATH];
    const u32 choice = CtChatLogDumpPath(path, OS_MAX_PATH, folder, OS_MAX_PATH);
    if (choice == CT_DUMP_FULL) {
        Post(kChannelSystem, TextEncodeIdArgs(kTextDumpFull, {TextArgStr(7, folder)}));
        return;
    }
    if (choice != CT_DUMP_PATH_OK)
        return;
    TArray<char16_t> content;
    content.SetCapacity(kDumpStartUnits, 0);
    for (const char16_t* c = text; *c; ++c) {
        // A lone line feed becomes carriage return and line feed. The text a, line feed, b ends up
        // as 5 units with the terminator, and all 10 bytes are written.
        if (*c == 10) {
            content.SetCount(content.Count() + 2);
            content[content.Count() - 2] = 13;
            content[content.Count() - 1] = 10;
        } else {
            content.SetCount(content.Count() + 1);
            content[content.Count() - 1] = *c;
        }
    }
    content.SetCount(content.Count() + 1);
    content[content.Count() - 1] = 0;
    u32 error = 0;
    HFile file = FileOpen(path, FILE_WRITE, &error);
    if (!file) {
        LogPrintfA(2, "CtChatLog: chat dump not opened (error %u)", error);
        return;
    }
    FileWrite(file, content.Ptr(), content.Count() * u32(sizeof(char16_t)));
    HandleClose(file);
    Post(kChannelSystem, TextEncodeIdArgs(kTextDumpWritten, {TextArgStr(7, path)}));
}

}  // namespace

void CtChatLogCreate() {
    // A second call starts from an empty log instead of leaking the first and registering the
    // callback twice.
    CtChatLogDestroy();
    s_log = new ChatLog;
    CtNeighboursInUse().registerPost(CtChatLogOnPost, 0);
}

void CtChatLogDestroy() {
    if (!s_log)
        return;
    // Comes before the teardown, because CtChatLogHandleNotice asserts that the log exists.
    CtNeighboursInUse().unregisterPost(CtChatLogOnPost);
    for (LogLine*& line : s_log->lines) {
        MemFree(line);
        line = nullptr;
    }
    while (Sender* s = s_log->heard.Head())
        DestroySender(s_log, s);
    s_log->senders.Destroy();
    delete s_log;
    s_log = nullptr;
}

bool CtChatLogExists() {
    return s_log != nullptr;
}

// Stores a copy of the coded string in the slot of the oldest line. Without a log, or for the
// channel that is not kept, the call does nothing.
void CtChatLogAddLine(const TextWord* coded, u32 channel) {
    if (!s_log)
        return;
    ASSERT_MSG(coded, "CtChatLogAddLine: no text");
    if (channel == CT_CHANNEL_NOT_KEPT)
        return;
    // Chat text comes from the servers; a broken line would end the dump.
    if (!TextIsValidCoded(coded)) {
        LogPrintfA(2, "CtChatLog: chat line on channel %u is not a valid coded string; not kept", channel);
        return;
    }
    // The extra word is the terminator, which readers of the stored line need.
    const u32 words = TextCodedLen(coded) + 1;
    LogLine*& slot = s_log->lines[s_log->next];
    MemFree(slot);
    slot = static_cast<LogLine*>(MEMALLOC(u32(offsetof(LogLine, text) + words * sizeof(TextWord)), 0));
    slot->channel = channel;
    std::memcpy(slot->text, coded, words * sizeof(TextWord));
    s_log->next = (s_log->next + 1) % CT_LOG_LINES;
}

// Start with a cursor of 0 and pass the same one again until null comes back. The cursor counts
// slots from the oldest, so lines come out in the order they were added. A line added in between
// shifts that start, and the walk then skips one.
const TextWord* CtChatLogNextLine(u32* cursor, u32* channel) {
    ASSERT(cursor);
    ASSERT(channel);
    if (!s_log)
        return nullptr;
    while (*cursor < CT_LOG_LINES) {
        const LogLine* line = s_log->lines[(s_log->next + *cursor) % CT_LOG_LINES];
        ++*cursor;
        // Slots not yet filled are stepped over, which makes a partly filled ring read correctly
        // too.
        if (line) {
            *channel = line->channel;
            return line->text;
        }
    }
    *channel = CT_CHANNEL_END;
    return nullptr;
}

// Maps a channel to the neighbour flag that hides it; channels 1 and 11 share flag 9. Channels
// outside the table cannot be hidden.
bool CtChatLogIsChannelHidden(u32 channel) {
    ASSERT_MSG(channel < CT_CHANNEL_COUNT, "CtChatLogIsChannelHidden: channel above 14");
    u32 flag;
    switch (channel) {
    case 0: flag = 4; break;
    case 1:
    case 11: flag = 9; break;
    case 3: flag = 8; break;
    case 6: flag = 6; break;
    case 9: flag = 7; break;
    case 12: flag = 10; break;
    default: return false;
    }
    return CtNeighboursInUse().flag(flag) != 0;
}

// Picks the file for a dump and creates its folder. Both buffers are emptied first; on
// CT_DUMP_FULL the folder is filled in for the message but path stays empty.
u32 CtChatLogDumpPath(char16_t* path, u32 size, char16_t* folder, u32 folderSize) {
    ASSERT(path && size && folder && folderSize);
    path[0] = folder[0] = 0;
    char16_t documents[OS_MAX_PATH];
    documents[0] = 0;
    CtNeighboursInUse().documentsFolder(documents, OS_MAX_PATH);
    if (!documents[0])
        return CT_DUMP_NO_FOLDER;
    const u32 length = StrLenW(documents);
    const bool slash = documents[length - 1] == u'/';
    // Room for the folder, "/kv000.txt" and the terminator.
    if (u64(length) + 10 + 10 + 1 > size || u64(length) + 10 + 1 > folderSize)
        return CT_DUMP_NO_FOLDER;
    StrPrintfW(folder, folderSize, slash ? u"%sChatDumps" : u"%s/ChatDumps", documents);
    if (PathCreateDirs(folder, PATH_CREATE_ALL) != 0)
        return CT_DUMP_NO_FOLDER;
    char16_t pattern[OS_MAX_PATH];
    StrPrintfW(pattern, OS_MAX_PATH, u"%s/kv???.txt", folder);
    TArray<PathFindEntry> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILES);
    // Only slot 0 starts as taken, which keeps the numbering at 001 and up.
    bool used[kDumpNumbers] = {true};
    u32 largest = 0;
    for (const PathFindEntry& e : found) {
        const u32 number = DumpNumber(PathFindName(e.path));
        if (number < kDumpNumbers) {
            used[number] = true;
            largest = number > largest ? number : largest;
        }
    }
    // Numbers go on after the largest, so gaps are left alone at first: 003 and 007 lead to 008.
    // Once 999 exists, the search restarts at 1 and takes the lowest gap.
    u32 candidate = largest + 1;
    if (candidate >= kDumpNumbers) {
        candidate = 1;
        while (candidate < kDumpNumbers && used[candidate])
            ++candidate;
        if (candidate >= kDumpNumbers)
            return CT_DUMP_FULL;
    }
    StrPrintfW(path, size, u"%s/kv%03u.txt", folder, candidate);
    return CT_DUMP_PATH_OK;
}

void CtChatLogDump() {
    if (!s_log)
        return;
    TArray<TextWord> all;
    u32 cursor = 0, channel = 0;
    while (const TextWord* line = CtChatLogNextLine(&cursor, &channel)) {
        // Channels come with the chat; one the window does not know is shown.
        if (channel < CT_CHANNEL_COUNT && CtChatLogIsChannelHidden(channel))
            continue;
        // Two line ends follow each line, so the dump has an empty line between entries.
        TextBufAppendCoded(&all, line);
        TextBufAppendId(&all, kTextLineEnd);
        TextBufAppendId(&all, kTextLineEnd);
    }
    if (all.Count() && all[0])
        CtNeighboursInUse().decode(all.Ptr(), OnDumpDecoded, nullptr);
}

void CtChatLogOnPost(EvtCallRecord* call, const void* payload) {
    CtChatLogHandleNotice(payload, call->size);
}

void CtChatLogHandleNotice(const void* record, u32 size) {
    ASSERT_MSG(s_log, "CtChatLogHandleNotice: no chat log");
    // The header is three words: the code, one that is not read here, and the size of the data. A
    // record of 16 bytes must therefore state 4.
    u32 head[3];
    if (!record || size < sizeof head)
        return;
    std::memcpy(head, record, sizeof head);
    const u32 code = head[0], dataSize = head[2];
    if (dataSize != size - sizeof head)
        return;
    // The least data each handler reads without checking again. A new code needs an entry here as
    // well as in the second switch.
    u32 need;
    switch (code) {
    case CT_NOTICE_WHISPER: need = CT_WHISPER_TEXT_AT; break;
    case CT_NOTICE_REQUEST_RESULT: need = CT_REQUEST_RESULT_SIZE; break;
    case CT_NOTICE_FLAG: need = 4; break;
    case CT_NOTICE_RECORD_ADDED: need = 16; break;
    case CT_NOTICE_NAMED: need = CT_NAMED_NAME_AT; break;
    case CT_NOTICE_RECORD_COUNT: need = 4; break;
    default: return;
    }
    if (dataSize < need) {
        LogPrintfA(2, "CtChatLog: notification %u of %u bytes, %u expected; ignored", code, dataSize, need);
        return;
    }
    const u8* d = static_cast<const u8*>(record) + sizeof head;
    switch (code) {
    case CT_NOTICE_WHISPER: OnWhisper(d, dataSize); break;
    case CT_NOTICE_REQUEST_RESULT: OnRequestResult(d); break;
    case CT_NOTICE_FLAG:
        if (Read32(d))
            Post(kChannelNotice, TextEncodeId(kTextNotice));
        break;
    case CT_NOTICE_RECORD_ADDED: OnRecordAdded(d); break;
    case CT_NOTICE_NAMED: OnNamed(d, dataSize); break;
    case CT_NOTICE_RECORD_COUNT: OnRecordCount(d); break;
    default: break;
    }
}
