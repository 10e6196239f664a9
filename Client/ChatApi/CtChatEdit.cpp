/*
 * Holds what the chat window's edit fields must remember while the window comes and goes: two
 * drafts, the sent lines, the recent names and the completion list. All of it lives in one
 * EditState, which CtChatEditStart resets and CtChatEditStop empties. The completion list is
 * rebuilt from scratch out of recent names, party, friend table and guild, then compared with the
 * previous one so that only a real change is broadcast. Browsing the history moves a cursor node
 * through the same linked list as the lines.
 */
#include <cstring>
#include <new>

#include "App/Evt.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/ChatApi/CtApi.h"
#include "Client/Chat/FriendTable.h"
#include "Client/Guild/GuCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/Fr.h"

namespace {

constexpr TextId kTextName = 8;
constexpr u32 kDraftChunk = 128;

struct RecentName {
    ListLink link;
    char16_t name[CT_NAME_CHARS];
};

// The cursor is a node without text of the same list.
struct HistoryNode {
    ListLink link;
    // Owned by the node and freed with it; null in the cursor.
    char16_t* text;
};

// The text counts its terminator, so an empty draft has count 1. Count 0 means stopped, which is
// what CtChatEditIsRunning tests.
struct Draft {
    TArray<char16_t> text;
    u32 hadFocus = 0;
};

struct EditState {
    bool enabled = false;
    // Coded names back to back, each with its terminator.
    TArray<TextWord> names;
    // Newest first; the tail is the one given up when the list is full.
    TListDecl<RecentName, offsetof(RecentName, link)> recent;
    u32 recentCount = 0;
    TListDecl<HistoryNode, offsetof(HistoryNode, link)> history;
    // Counts lines only, not the cursor.
    u32 historyCount = 0;
    // While linked, the line being shown is the node just before it.
    HistoryNode cursor{};
    // Where the cursor is put back when it is not linked. It must be null or a live line, so
    // whatever frees lines has to reset it.
    HistoryNode* remembered = nullptr;
    Draft message;
    Draft name;
};

EditState& S() {
    static EditState* s = new EditState;  // process-wide, lives to the end
    return *s;
}

bool CursorLinked() {
    return S().cursor.link.IsLinked();
}

void UnlinkCursor() {
    EditState& s = S();
    if (CursorLinked())
        s.history.Unlink(&s.cursor);
}

HistoryNode* Before(HistoryNode* node) {
    return S().history.Prev(node);
}

HistoryNode* After(HistoryNode* node) {
    return S().history.Next(node);
}

// For allocated lines only: the cursor is a member of EditState and must not be passed here.
void FreeHistoryNode(HistoryNode* node) {
    S().history.Unlink(node);
    MemFree(node->text);
    node->~HistoryNode();
    MemFree(node);
}

void EmptyDraft(Draft* d) {
    d->text.SetCount(0);
    d->hadFocus = 0;
}

void ResetDraft(Draft* d) {
    d->text.SetChunk(kDraftChunk);
    d->text.SetCount(1);
    d->text[0] = 0;
    d->hadFocus = 0;
}

void SaveDraft(Draft* d, const char16_t* text, u32 hadFocus) {
    ASSERT(text);
    const u32 n = StrLenW(text) + 1;
    d->text.SetChunk(kDraftChunk);
    d->text.SetCount(n);
    std::memcpy(d->text.Ptr(), text, n * sizeof(char16_t));
    d->hadFocus = hadFocus;
}

// Asserts a started state, since a stopped draft has no terminator to copy.
u32 LoadDraft(const Draft& d, TArray<char16_t>* out, u32* hadFocus) {
    ASSERT(out);
    ASSERT(hadFocus);
    ASSERT(d.text.Count() >= 1);
    out->SetCount(d.text.Count());
    std::memcpy(out->Ptr(), d.text.Ptr(), d.text.Count() * sizeof(char16_t));
    *hadFocus = d.hadFocus;
    return d.hadFocus;
}

void AppendName(TArray<TextWord>* list, const char16_t* name) {
    const TextWord* coded = TextEncodeIdArgs(kTextName, {TextArgStr(7, name)});
    const u32 n = TextCodedLen(coded) + 1;
    const u32 at = list->Count();
    list->SetCount(at + n);
    // The pointer is fetched after SetCount because growing the array can move it; `at` stays
    // valid as an index.
    std::memcpy(list->Ptr() + at, coded, n * sizeof(TextWord));
}

bool Same(const char16_t* a, const char16_t* b) {
    return StrCmpW(a, b) == 0;
}

}  // namespace

void CtChatEditStart() {
    // Makes a second start harmless: the old handler is removed before a new one is registered,
    // and old lines and names are dropped.
    CtChatEditStop();
    // After the friend table's handler, so that a rebuild sees its change.
    CtNeighboursInUse().registerPost(CtChatEditOnPost, -1);
    ResetDraft(&S().message);
    ResetDraft(&S().name);
}

bool CtChatEditIsRunning() {
    return S().message.text.Count() >= 1;
}

void CtChatEditStop() {
    EditState& s = S();
    while (RecentName* r = s.recent.Head()) {
        s.recent.Unlink(r);
        r->~RecentName();
        MemFree(r);
    }
    s.recentCount = 0;
    // The cursor has to leave the list first, or the loop below would free memory inside
    // EditState.
    UnlinkCursor();
    while (HistoryNode* h = s.history.Head())
        FreeHistoryNode(h);
    s.historyCount = 0;
    s.remembered = nullptr;
    EmptyDraft(&s.message);
    EmptyDraft(&s.name);
    // Runs after the recent names are gone, so an enabled window is told of the shorter list.
    CtChatEditRefreshNames();
    CtNeighboursInUse().unregisterPost(CtChatEditOnPost);
}

// Rebuilds at once because refreshes asked for while disabled were skipped.
void CtChatEditEnableNames() {
    S().enabled = true;
    CtChatEditRefreshNames();
}

void CtChatEditDisableNames() {
    S().enabled = false;
}

// Sources are appended in a fixed order and not merged, so a name that is both recent and a friend
// appears twice.
void CtChatEditRefreshNames() {
    EditState& s = S();
    if (!s.enabled)
        return;
    const CtNeighbours& n = CtNeighboursInUse();
    TArray<TextWord> list;
    const char16_t* own = n.ownName();
    // Without an own name the comparisons run against an empty string, and no real name is
    // filtered out.
    if (!own)
        own = u"";
    for (RecentName* r : s.recent)
        if (!Same(r->name, own))
            AppendName(&list, r->name);
    const u32 ownPlayer = n.ownPlayer();
    const u32 players = n.partyPlayerCount();
    for (u32 i = 0; i < players; ++i) {
        const PyCliPlayerEntry* p = n.partyPlayer(i);
        ASSERT_MSG(p, "CtChatEditRefreshNames: missing party entry");
        if (!(p->flags & 1) || p->player == ownPlayer)
            continue;
        const char16_t* name = n.playerName(p->player);
        if (!name)
            continue;
        // Sized for the whole name, so the strip can only drop the suffix and never cuts for lack
        // of room.
        const u32 size = StrLenW(name) + 1;
        char16_t* cut = static_cast<char16_t*>(MEMALLOC(size * u32(sizeof(char16_t)), 0));
        CtStripNameSuffix(cut, name, size);
        AppendName(&list, cut);
        MemFree(cut);
    }
    u32 cursor = 0;
    // Only status 0 is left out; a friend whose status is still unknown (4) is offered.
    while (const FriendRecord* f = FriendTableNext(&cursor))
        if (f->status != FRIEND_STATUS_OFFLINE && !Same(f->displayName, own))
            AppendName(&list, f->displayName);
    u32 position = 0;
    while (const GuCliMember* m = n.nextGuildMember(&position)) {
        char16_t name[CT_NAME_CHARS];
        StrCopyW(name, m->secondName, CT_NAME_CHARS);
        if (m->valueX && !Same(name, own))
            AppendName(&list, name);
    }
    // Compares the encoded words, so a changed order counts as a change too. The empty case skips
    // memcmp, whose pointers might be null.
    const bool same = list.Count() == s.names.Count() &&
                      (list.Count() == 0 ||
                       std::memcmp(list.Ptr(), s.names.Ptr(), list.Count() * sizeof(TextWord)) == 0);
    // Stored before the broadcast, because receivers read the list from here.
    s.names = std::move(list);
    if (!same)
        FrMsgBroadcast(CT_EVENT_NAMES, FrParam(&s.names), 0);
}

void CtChatEditCopyNames(TArray<TextWord>* out) {
    ASSERT(out);
    const TArray<TextWord>& names = S().names;
    out->SetCount(names.Count());
    if (names.Count())
        std::memcpy(out->Ptr(), names.Ptr(), names.Count() * sizeof(TextWord));
}

// A known name only moves to the front, and the completion list keeps its old order until the next
// rebuild. With 8 names held, a ninth overwrites the node at the tail, the one used longest ago.
void CtChatEditAddRecentName(const char16_t* given) {
    ASSERT(given);
    EditState& s = S();
    char16_t name[CT_NAME_CHARS];
    StrCopyW(name, given, CT_NAME_CHARS);
    RecentName* node = nullptr;
    for (RecentName* r : s.recent)
        if (StrCmpW(r->name, name, CT_NAME_CHARS) == 0) {
            node = r;
            break;
        }
    const bool taken = !node;
    if (!node) {
        if (s.recentCount < CT_RECENT_NAMES) {
            node = new (MEMALLOC(u32(sizeof(RecentName)), MEM_FLAG_ZERO)) RecentName();
            // Linked at once so that the unlink below suits new, reused and found nodes alike.
            s.recent.InsertTail(node);
            ++s.recentCount;
        } else {
            node = s.recent.Tail();
        }
        std::memcpy(node->name, name, sizeof name);
    }
    s.recent.Unlink(node);
    s.recent.InsertHead(node);
    // Rebuilt after the move, so that the list starts with the newest name.
    if (taken)
        CtChatEditRefreshNames();
}

// Points into the list's node: good until that node is reused for another name or the state is
// stopped.
const char16_t* CtChatEditGetRecentName() {
    const RecentName* r = S().recent.Head();
    return r ? r->name : nullptr;
}

void CtChatEditHistoryAdd(const char16_t* line) {
    ASSERT(line);
    EditState& s = S();
    // Sending the shown line again adds nothing and keeps its place for the next browse. When not
    // browsing, a repeated line is stored again.
    s.remembered = CursorLinked() ? Before(&s.cursor) : nullptr;
    if (s.remembered && Same(s.remembered->text, line))
        return;
    auto* node = new (MEMALLOC(u32(sizeof(HistoryNode)), MEM_FLAG_ZERO)) HistoryNode();
    node->text = StrDupW(line);
    s.history.InsertTail(node);
    if (s.historyCount < CT_HISTORY_LINES) {
        ++s.historyCount;
    } else {
        // The cursor may sit first when it was linked into an empty history.
        HistoryNode* oldest = s.history.Head();
        if (oldest == &s.cursor)
            oldest = After(oldest);
        FreeHistoryNode(oldest);
    }
    // Set after the oldest line is freed, which may have been the remembered one.
    s.remembered = node;
}

// With lines A, B, C and C just sent, the first call links the cursor after C and shows C; the
// next ones show B and A. At A it stays and shows A again. An empty history gives null.
const char16_t* CtChatEditHistoryBack() {
    EditState& s = S();
    if (!CursorLinked()) {
        if (s.remembered)
            s.history.Insert(&s.cursor, LIST_LINK_AFTER, s.remembered);
        else
            s.history.InsertTail(&s.cursor);
    } else if (HistoryNode* x = Before(&s.cursor); x && Before(x)) {
        // Moves only when another line precedes x; otherwise the cursor would end up first with
        // nothing to show.
        s.history.Unlink(&s.cursor);
        s.history.Insert(&s.cursor, LIST_LINK_BEFORE, x);
    }
    const HistoryNode* shown = Before(&s.cursor);
    return shown ? shown->text : nullptr;
}

// From the unlinked state the cursor goes before the remembered line, so the first call shows that
// line itself. With A shown out of A, B, C it steps past B and returns B; at the newest line it
// returns null and stays.
const char16_t* CtChatEditHistoryForward() {
    EditState& s = S();
    if (!CursorLinked()) {
        if (s.remembered)
            s.history.Insert(&s.cursor, LIST_LINK_BEFORE, s.remembered);
        else
            s.history.InsertTail(&s.cursor);
    }
    HistoryNode* next = After(&s.cursor);
    if (!next)
        return nullptr;
    s.history.Unlink(&s.cursor);
    s.history.Insert(&s.cursor, LIST_LINK_AFTER, next);
    return next->text;
}

// Leaves `remembered` alone, so the next browse starts from the last sent line and not from where
// this one stopped.
void CtChatEditHistoryReset() {
    UnlinkCursor();
}

void CtChatEditSaveMessage(const char16_t* text, u32 hadFocus) {
    SaveDraft(&S().message, text, hadFocus);
}

void CtChatEditSaveName(const char16_t* text, u32 hadFocus) {
    SaveDraft(&S().name, text, hadFocus);
}

u32 CtChatEditLoadMessage(TArray<char16_t>* out, u32* hadFocus) {
    return LoadDraft(S().message, out, hadFocus);
}

u32 CtChatEditLoadName(TArray<char16_t>* out, u32* hadFocus) {
    return LoadDraft(S().name, out, hadFocus);
}

u32 CtChatEditHistoryCount() {
    return S().historyCount;
}

u32 CtChatEditRecentCount() {
    return S().recentCount;
}

void CtChatEditOnPost(EvtCallRecord* call, const void* payload) {
    CtChatEditHandleNotice(payload, call->size);
}

// Reads just the code: the friend table already holds the data by now. Code 40 is passed over
// because a map id does not affect the names.
void CtChatEditHandleNotice(const void* record, u32 size) {
    u32 code;
    if (!record || size < 12)
        return;
    std::memcpy(&code, record, 4);
    if (code == CT_NOTICE_FRIEND_ENTRY || code == CT_NOTICE_FRIEND_STATUS)
        CtChatEditRefreshNames();
}
