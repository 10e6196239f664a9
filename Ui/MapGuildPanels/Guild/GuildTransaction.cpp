/*
 * Keeps the requests made of the guild client until their results come back. GuildRequestBegin
 * checks the type and argument form, appends a record to the one shared list and hands the request
 * to the matching GuildOps sender. GuildRequestComplete later finds that record by its id, takes
 * it out and shows a chat line or an error box, with the text chosen from the tables here. The
 * list has to be created first: beginning a request without it is fatal, while completing one
 * without it does nothing.
 */
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"

#include "Base/rtl/Assert.h"
#include "Text/TextCoded.h"
#include "Ui/MapGuildPanels/Guild/GuildOps.h"

namespace {

constexpr u32 kChunk = 3;
// A type's own failure table is searched first; this code gets its separate fallback text only
// when the table has no row for it.
constexpr u32 kNamedFallbackCode = 11;

GuildTransactionList* s_list = nullptr;

// Indexed by request type, so slot 0 is only a filler: types start at 1, and type 5, for example,
// gives 1845.
constexpr u32 kSuccess[GUILD_REQUEST_TYPES + 1] = {
    0, 1836, 1837, 27934, 1846, 1845, 27935, 27932, 27933, 1840, 1841, 1847, 1848, 1849, 27936, 27937, 1851, 27938,
    27939,
};
// Also indexed by request type, but slot 0 holds a text of its own, and GuildRequestTypeName
// accepts 0.
constexpr u32 kTypeName[GUILD_REQUEST_TYPES + 1] = {
    100267, 595, 596, 605, 593, 592, 599, 594, 607, 598, 600, 602, 603, 604, 610, 624, 606, 27532, 27533,
};

// One row of a failure table. The tables are kept per request type because the same code can need
// a different text: 25 gives 619 for type 1 but 622 for type 2.
struct Failure {
    u32 code;
    u32 text;
};
constexpr Failure kRank1[] = {{25, 619}, {26, 620}, {29, 621}};
constexpr Failure kRank2[] = {{25, 622}, {26, 623}};
constexpr Failure kAcceptAlliance[] = {{3, 34372}, {17, 642}};
constexpr Failure kAcceptMember[] = {{17, 1835}};
constexpr Failure kInviteGuild[] = {{3, 1842},   {4, 32230},  {5, 1843},   {6, 32926},  {7, 28236},
                                    {13, 28234}, {15, 28235}, {22, 31698}, {23, 28237}, {25, 632}};
constexpr Failure kInvitePlayer[] = {{12, 629}, {14, 625}, {15, 626}, {16, 628}, {18, 627},
                                     {21, 630}, {23, 631}, {25, 632}, {26, 633}};
constexpr Failure kMemberAction[] = {{19, 643}, {25, 634}, {26, 635}};
constexpr Failure kAllianceRemove[] = {{13, 28239}, {25, 28238}};
constexpr Failure kAllianceLeave[] = {{20, 28240}};
constexpr Failure kLeave[] = {{19, 643}, {20, 28241}};
constexpr Failure kRank3[] = {{25, 637}, {26, 638}, {29, 639}};
constexpr Failure kCancelGuild[] = {{17, 1838}, {25, 1839}};
constexpr Failure kCancelGuest[] = {{17, 27928}, {25, 27929}};

// Returns 0 when no row matches, so a row must not use 0 as its text.
template <size_t N>
u32 Find(const Failure (&t)[N], u32 code) {
    for (const Failure& f : t)
        if (f.code == code)
            return f.text;
    return 0;
}

// 0: the fallback.
u32 Listed(u32 type, u32 code) {
    switch (type) {
        case 1: return Find(kRank1, code);
        case 2: return Find(kRank2, code);
        // Any code yields a text here: 10 gives 1852, 19 gives 643 and the rest 641. Type 3
        // therefore reaches neither fallback, not even with code 11.
        case 3: return code == 10 ? 1852 : code == 19 ? 643 : 641;  // no fallback
        case 4:
        case 7: return Find(kAcceptAlliance, code);
        case 5:
        case 8: return Find(kAcceptMember, code);
        case 6: return Find(kInviteGuild, code);
        case 9:
        case 10: return Find(kInvitePlayer, code);
        case 11:
        case 13: return Find(kMemberAction, code);
        case 12: return Find(kAllianceRemove, code);
        case 14: return Find(kAllianceLeave, code);
        case 15: return Find(kLeave, code);
        case 16: return Find(kRank3, code);
        case 17: return Find(kCancelGuild, code);
        case 18: return Find(kCancelGuest, code);
        default: return 0;
    }
}

// Must agree with Send, which reads a.text or a.index without checking the kind; GuildRequestBegin
// relies on this mapping to reject a wrong form beforehand.
GuildRequestArg::Kind ArgKind(u32 type) {
    switch (type) {
        case 3:
        case 14:
        case 15: return GuildRequestArg::NONE;
        case 4:
        case 5:
        case 7:
        case 8:
        case 12: return GuildRequestArg::INDEX;
        default: return GuildRequestArg::TEXT;
    }
}

void Send(u32 type, const GuildRequestArg& a, u32 id) {
    const GuildOps& o = GuildOpsInUse();
    switch (type) {
        case 1: o.send183(a.text, id); break;
        case 2: o.send184(a.text, id); break;
        // Types that share a sender (3 and 15, 4 and 5, 7 and 8) look the same to the guild
        // client. They differ only in the type kept in the pending record, which selects the
        // result texts.
        case 3:
        case 15: o.send191(id); break;
        case 4:
        case 5: o.send186(a.index, id); break;
        case 6: o.send185Kind0(a.text, id); break;
        case 7:
        case 8: o.send187(a.index, id); break;
        case 9: o.send185Kind1(a.text, id); break;
        case 10: o.send185Kind2(a.text, id); break;
        case 11: o.send188(a.text, id); break;
        case 12: o.send189(a.index, id); break;
        case 13: o.send190(a.text, id); break;
        case 14: o.send192(id); break;
        case 16: o.send193(a.text, id); break;
        case 17: o.send195Kind0(a.text, id); break;
        case 18: o.send195Kind2(a.text, id); break;
        default: break;
    }
}

i32 IndexOf(u32 requestId) {
    if (!s_list)
        return -1;
    for (u32 i = 0; i < s_list->pending.Count(); ++i)
        if (s_list->pending[i].requestId == requestId)
            return i32(i);
    return -1;
}

}  // namespace

void GuildTransactionListCreate() {
    ASSERT_MSG(!s_list, "GuildTransaction: one request list at a time");
    s_list = new GuildTransactionList{};
    // Starting at 1 leaves 0 free as GuildRequestBegin's answer for a request that has already
    // finished.
    s_list->nextRequestId = 1;
    s_list->pending.SetChunk(kChunk);
}

void GuildTransactionListDestroy() {
    delete s_list;
    s_list = nullptr;
}

const GuildTransactionList* GuildTransactionListGet() { return s_list; }

u32 GuildRequestBegin(u32 type, GuildRequestArg arg, const char16_t* displayName) {
    if (type < 1 || type > GUILD_REQUEST_TYPES)
        AssertFatal("request type", "GuildTransaction", __LINE__);
    const GuildRequestArg::Kind want = ArgKind(type);
    if (arg.kind != want || (want == GuildRequestArg::TEXT && !arg.text))
        AssertFatal("request argument", "GuildTransaction", __LINE__);
    if (!s_list)
        AssertFatal("request without the guild window", "GuildTransaction", __LINE__);
    const u32 id = s_list->nextRequestId++;
    // The empty braces zero the whole name. The copy below stops after 32 characters, so name[32]
    // stays 0 and terminates even a cut name; a null displayName leaves the name empty.
    GuildTransaction t{type, id, {}};
    for (u32 i = 0; displayName && i < GUILD_REQUEST_NAME_CHARS && displayName[i]; ++i)
        t.name[i] = displayName[i];
    // The record must be in the list before Send runs, because the result can arrive inside that
    // call and GuildRequestComplete would otherwise not find it.
    s_list->pending.Push(t);
    Send(type, arg, id);
    // A failed check of the guild client has completed it meanwhile.
    return IndexOf(id) >= 0 ? id : 0;
}

void GuildRequestComplete(u32 requestId, u32 resultCode) {
    const i32 at = IndexOf(requestId);
    if (at < 0)
        return;
    // Out of the list before anything is shown: what shows it may close the window.
    const GuildTransaction t = s_list->pending[u32(at)];
    s_list->pending.Delete(u32(at));
    const GuildOps& o = GuildOpsInUse();
    if (resultCode == 0) {
        const u32 text = GuildRequestSuccessText(t.type);
        // Without a stored name the text is encoded with no arguments.
        o.postText(GUILD_REQUEST_CHAT_CHANNEL, t.name[0] ? TextEncodeIdArgs(text, {TextArgStr(TEXT_ARG_STR_FIRST, t.name)})
                                                         : TextEncodeId(text));
        if (t.type == 5)
            o.playSound(GUILD_JOIN_SOUND_FILE);
        return;
    }
    const u32 text = GuildRequestFailureText(t.type, resultCode);
    // Only text 617 takes the type's name, the display name and the result code as arguments. The
    // others, the code 11 fallback included, take just the display name. For type 1, code 25 gives
    // 619, code 11 gives 71292 and code 30 gives 617.
    if (text == GUILD_FAIL_FALLBACK)
        o.errorBox(TextEncodeIdArgs(text, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(GuildRequestTypeName(t.type))),
                                           TextArgStr(TEXT_ARG_STR_FIRST + 1, t.name),
                                           TextArgNum(TEXT_ARG_NUM_FIRST, resultCode)}));
    else
        o.errorBox(TextEncodeIdArgs(text, {TextArgStr(TEXT_ARG_STR_FIRST, t.name)}));
}

u32 GuildRequestFailureText(u32 type, u32 code) {
    if (const u32 text = Listed(type, code))
        return text;
    return code == kNamedFallbackCode ? GUILD_FAIL_NAMED_FALLBACK : GUILD_FAIL_FALLBACK;
}

u32 GuildRequestSuccessText(u32 type) {
    ASSERT_MSG(type >= 1 && type <= GUILD_REQUEST_TYPES, "GuildTransaction: request type");
    return kSuccess[type];
}

u32 GuildRequestTypeName(u32 type) {
    ASSERT_MSG(type <= GUILD_REQUEST_TYPES, "GuildTransaction: request type");
    return kTypeName[type];
}
