// The guild message set: server-to-client formats 279-309 and their
// handlers, client-to-server formats 183-195 and the request functions that
// send them. Each handler reads a copy of the decoded record: {u32 id,
// fields}, every integer widened to 32 bits, a string(n) as n units
// (terminated), a blob as its bytes.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Chat/CommCli.h"
#include "Client/Guild/GuCli.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Frame/Fr.h"
#include "Net/Login/Gc.h"
#include "Text/TextCoded.h"

using namespace climsg;
using GuildClient::Guild;

namespace {

constexpr MsgFieldDesc Blob(u32 n) {
    return MsgDesc(MSG_FIELD_BLOCK, 0, n);
}
static_assert(Blob(16) == 0x1005);

constexpr MsgFieldDesc kName = Str(GUCLI_NAME_CHARS);
constexpr MsgFieldDesc kGuildName = Str(GUCLI_GUILD_NAME_CHARS);
constexpr MsgFieldDesc kTag = Str(6);
constexpr MsgFieldDesc kText = Str(GUCLI_TEXT_CHARS);
constexpr MsgFieldDesc kId = Blob(16);
// One unit more than the context keeps. A five-letter tag fits the record, and StrCopyW with
// GUCLI_TAG_CHARS cuts it to four letters and the terminator.
constexpr u32 kTagWire = 6;  // units of the tag's field in a record

// Null stands for GcAuthConnect, which OnConnect picks at the moment of the call.
i32 (*s_authConnect)() = nullptr;

GuCliContext* Ctx() {
    GuCliContext* c = GuCliGetContext();
    ASSERT(c);
    return c;
}

// ---------------------------------------------------------------------------
// Records

struct Cape {
    // Formats 283, 289 and 290 send these as five bytes, a 16-bit value and a byte, which decoding
    // widens to seven words.
    u32 v[GUCLI_CAPE_VALUES];
};
// The records mirror the decoded layout, so their members must stand in the order of the formats
// k279 to k309 further down, each integer as a u32 whatever its width on the wire. The general
// ones are shared by several messages and, for 189, 191 and 192, by requests too.
struct RecId {
    u32 id;
};
struct RecWord {
    u32 id, a;
};
struct RecPair {
    u32 id, a, b;
};
struct RecTriple {
    u32 id, a, b, c;
};
struct RecName {
    u32 id;
    char16_t name[GUCLI_NAME_CHARS];
};
struct RecAlliance {
    u32 id, guild;
    u8 guildId[16];
    u32 kind, value;
};
struct RecGuildId {
    u32 id;
    u8 guildId[16];
};
struct RecJoin {
    u32 id, guild;
    u8 guildId[16];
    u32 rank;
};
struct RecListEntry {
    u32 id, key, valueA, kind, valueB;
    char16_t name[GUCLI_GUILD_NAME_CHARS];
    char16_t tag[kTagWire];
    Cape cape;
};
struct RecEvent {
    u32 id, value;
    char16_t text[GUCLI_TEXT_CHARS];
};
struct RecGuildShort {
    u32 id, guild;
    u8 guildId[16];
    char16_t name[GUCLI_GUILD_NAME_CHARS];
    char16_t tag[kTagWire];
    u32 status;
    Cape cape;
    u32 valueS, valueT, flags;
};
struct RecGuildFull {
    u32 id, guild;
    u8 guildId[16];
    char16_t name[GUCLI_GUILD_NAME_CHARS];
    char16_t tag[kTagWire];
    u32 status, valueR;
    Cape cape;
    u32 valueS, valueT, valueQ, valueP, valueN, flags;
};
struct RecInvite {
    u32 id;
    u8 guildId[16];
    char16_t guildName[GUCLI_GUILD_NAME_CHARS];
    char16_t tag[kTagWire];
    char16_t name[GUCLI_NAME_CHARS];
    u32 valueE, valueF, kind;
};
struct RecInviteGone {
    u32 id;
    u8 guildId[16];
    u32 kind;
};
// The member called unused holds the place of a 32-bit field that OnMember does not store. Without
// it valueV and everything after would be read one word too early.
struct RecMember {
    u32 id;
    char16_t name[GUCLI_NAME_CHARS];
    char16_t secondName[GUCLI_NAME_CHARS];
    char16_t thirdName[GUCLI_NAME_CHARS];
    char16_t text[GUCLI_TEXT_CHARS];
    u32 unused, valueV, valueW, valueX, rank;
};
// Here too unused stands for a 32-bit field that comes before the text and is passed over.
struct RecUpdateText {
    u32 id, unused;
    char16_t text[GUCLI_TEXT_CHARS];
};
struct RecAnnouncement {
    u32 id;
    char16_t text[GUCLI_ANNOUNCEMENT_CHARS];
    char16_t author[GUCLI_NAME_CHARS];
};
// The sums fail to match if padding creeps in or a field is lost. For RecGuildFull, 64 is 32 name
// units of two bytes, 12 the six tag units, 8 status and valueR, 28 the cape and 24 the six last
// words, 160 bytes together.
static_assert(sizeof(RecGuildFull) == 4 + 4 + 16 + 64 + 12 + 8 + 28 + 24 && sizeof(RecMember) == 4 + 120 + 128 + 20);
static_assert(sizeof(RecListEntry) == 20 + 64 + 12 + 28 && sizeof(RecInvite) == 4 + 16 + 64 + 12 + 40 + 12);

// ---------------------------------------------------------------------------
// Handlers

Guild* Named(GuCliContext* c, u32 msg, u32 guild) {
    // Handlers take the index literally. 0 is entry 0 here and not the own guild, as it is for the
    // accessors.
    Guild* g = guclitab::GuildAt(c, guild);
    if (!g)
        LogPrintfA(2, "GuCli: message %u names guild %u, which is not known", msg, guild);
    return g;
}

bool IsOwn(const GuCliContext* c, u32 guild) {
    return guild == c->ownIndex;
}

// Without a mission context the name becomes empty, which GuCliGetCharacterName reports as null.
void TakeCharacterName(GuCliContext* c) {
    const char16_t* name = MsCliGetContext() ? MsCliGetCharacterName() : nullptr;
    StrCopyW(c->characterName, name ? name : u"", GUCLI_NAME_CHARS);
}

// Common part of messages 282 and 306. Guild records, invitations and the pending member update
// stay. The own fields are cleared before AllianceClear broadcasts, and the leave event itself is
// left to the callers, which have more to clear first.
void Leave(GuCliContext* c) {
    c->ownIndex = 0;
    std::memset(c->ownId, 0, sizeof c->ownId);
    c->rank = 0;
    c->announcement[0] = 0;
    c->author[0] = 0;
    c->hallMap = GUCLI_NO_MAP;
    guclitab::AllianceClear(c);
    guclitab::EventsFree(c);
    guclitab::MembersReset(c);
}

void OnAlliance(const RecAlliance& r) {
    GuCliContext* c = Ctx();
    // The guild's record has to come first, by 289 or 290. An alliance entry for an index without
    // one is logged and dropped.
    if (!guclitab::GuildAt(c, r.guild)) {
        LogPrintfA(2, "Guild: %d Rank: %d", int(r.guild), int(r.kind));
        return;
    }
    // An entry of kind 2 ends the invitations of kind 0, and true has their removal broadcast to
    // the frames.
    if (r.kind == 2)
        guclitab::InviteRemoveKind(c, 0, true);
    guclitab::AllianceAdd(c, r.guild, r.value, r.kind, r.guildId);
    // Looked up again: frames ran in between.
    if (Guild* g = guclitab::GuildAt(c, r.guild))
        g->flags |= GUCLI_GUILD_ALLIED;
}

// The message carries only an id, so the record is searched by hash. Different ids can share a
// hash, which is why the full 16 bytes are compared, and the walk goes on after a match so that
// every record with this id loses the flag.
void OnAllianceGone(const RecGuildId& r) {
    GuCliContext* c = Ctx();
    u32 h = 0;
    HashBytes(&h, r.guildId, 16);
    for (Guild* g = c->guilds.byId.FindFirst(h); g; g = c->guilds.byId.FindNext(g))
        if (std::memcmp(g->id, r.guildId, 16) == 0)
            g->flags &= ~GUCLI_GUILD_ALLIED;
    // Comes after the walk, so nothing it sets off can disturb the iteration over byId.
    guclitab::AllianceRemoveById(c, r.guildId);
}

// A join to an index without a record is logged and changes nothing, so the guild's record must
// arrive before it.
void OnJoin(const RecJoin& r) {
    GuCliContext* c = Ctx();
    if (!Named(c, r.id, r.guild))
        return;
    c->ownIndex = r.guild;
    std::memcpy(c->ownId, r.guildId, 16);
    c->rank = r.rank;
    // Kind 2 invitations vanish without events of their own. The join event below is what frames
    // hear.
    guclitab::InviteRemoveKind(c, 2, false);
    TakeCharacterName(c);
    guclitab::AllianceRebuildOwn(c);
    const Guild* g = guclitab::GuildAt(c, r.guild);
    // Name and tag point into the guild record and the payload itself is on the stack, so a
    // listener must copy what it wants to keep after the broadcast.
    GuCliJoinEvent e{g->name, g->tag, {}};
    std::memcpy(e.cape, g->cape, sizeof e.cape);
    FrMsgBroadcast(GUCLI_EVENT_JOINED, FrParam(&e), 0);
}

void OnLeave(const RecId&) {
    GuCliContext* c = Ctx();
    Leave(c);
    TakeCharacterName(c);
    CliBroadcast(GUCLI_EVENT_LEFT);
}

// Goes further than message 282: the invitations and the server word go too. The character name is
// left as it was instead of being fetched again.
void OnRemoved(const RecId&) {
    GuCliContext* c = Ctx();
    Leave(c);
    c->serverWord = 0;
    guclitab::InvitesReset(c);
    CliBroadcast(GUCLI_EVENT_LEFT);
}

void OnListEntry(const RecListEntry& r) {
    GuCliListEntry e{};
    e.valueA = r.valueA;
    e.kind = r.kind;
    e.valueB = r.valueB;
    StrCopyW(e.name, r.name, GUCLI_GUILD_NAME_CHARS);
    // The cut from six units to the five of the context happens here, as it does for the tag in
    // OnInvite. For guild records GuildStore does it.
    StrCopyW(e.tag, r.tag, GUCLI_TAG_CHARS);
    std::memcpy(e.cape, r.cape.v, sizeof e.cape);
    e.key = r.key;
    guclitab::ListEntry(Ctx(), e);
}

void OnListComplete(const RecPair& r) {
    guclitab::ListComplete(Ctx(), r.a, r.b);
}

// Message 285 may come repeatedly. The opener runs for the first one only, until GuCliReset clears
// connected, while the event goes out each time. The flag is set before the call, so a 285 handled
// during it would not open a second connection.
void OnConnect(const RecId&) {
    GuCliContext* c = Ctx();
    if (!c->connected) {
        c->connected = 1;
        (s_authConnect ? s_authConnect : GcAuthConnect)();
    }
    CliBroadcast(GUCLI_EVENT_CONNECTED);
}

void OnRank(const RecWord& r) {
    Ctx()->rank = r.a;
    CliBroadcast(GUCLI_EVENT_RANK, {r.a});
}

// A guild value with the own guild's event.
template <u32 Guild::*Field, u32 OwnEvent>
void OnValue(const RecPair& r) {
    // One body for three messages, with the member and the event fixed at compile time: 287 sets
    // valueQ, 294 valueN and 305 valueP. A change to another guild is stored without an event,
    // because the payload holds only the value and could not say whose it is.
    GuCliContext* c = Ctx();
    Guild* g = Named(c, r.id, r.a);
    if (!g)
        return;
    g->*Field = r.b;
    if (IsOwn(c, r.a))
        CliBroadcast(OwnEvent, {r.b});
}

void OnEvent(const RecEvent& r) {
    guclitab::EventAdd(Ctx(), r.value, r.text);
}

// The payload lives on this stack frame and is good only during the broadcast. The record it
// points to stays in the table.
void Stored(u32 code, u32 guild, const Guild* g) {
    const GuCliGuildEvent e{guild, g};
    FrMsgBroadcast(code, FrParam(&e), 0);
}

// R, Q, P and N are not in this message. They stay 0 in f, and GuildStore does not read them when
// full is false. Name and tag only point into r, which is enough because GuildStore copies them.
void OnGuildShort(const RecGuildShort& r) {
    guclitab::GuildFields f{};
    f.guild = r.guild;
    std::memcpy(f.id, r.guildId, 16);
    f.name = r.name;
    f.tag = r.tag;
    f.status = r.status;
    std::memcpy(f.cape, r.cape.v, sizeof f.cape);
    f.valueS = r.valueS;
    f.valueT = r.valueT;
    f.flags = r.flags;
    Stored(GUCLI_EVENT_GUILD, r.guild, guclitab::GuildStore(Ctx(), f, false));
}

void OnGuildFull(const RecGuildFull& r) {
    guclitab::GuildFields f{};
    f.guild = r.guild;
    std::memcpy(f.id, r.guildId, 16);
    f.name = r.name;
    f.tag = r.tag;
    f.status = r.status;
    f.valueR = r.valueR;
    std::memcpy(f.cape, r.cape.v, sizeof f.cape);
    f.valueS = r.valueS;
    f.valueT = r.valueT;
    f.valueQ = r.valueQ;
    f.valueP = r.valueP;
    f.valueN = r.valueN;
    f.flags = r.flags;
    Stored(GUCLI_EVENT_GUILD_FULL, r.guild, guclitab::GuildStore(Ctx(), f, true));
}

// Sets two fields under one event, so it cannot use OnValue. As there, only the own guild's change
// is broadcast.
void OnValuesST(const RecTriple& r) {
    GuCliContext* c = Ctx();
    Guild* g = Named(c, r.id, r.a);
    if (!g)
        return;
    g->valueS = r.b;
    g->valueT = r.c;
    if (IsOwn(c, r.a))
        CliBroadcast(GUCLI_EVENT_VALUES_ST, {r.b, r.c});
}

// The message has no slot and no time, so both are 0 in the copy given to InviteAdd. The sender's
// name has at most 20 units and always fits its field of 32.
void OnInvite(const RecInvite& r) {
    GuCliInvite i{};
    StrCopyW(i.guildName, r.guildName, GUCLI_GUILD_NAME_CHARS);
    StrCopyW(i.tag, r.tag, GUCLI_TAG_CHARS);
    StrCopyW(i.name, r.name, GUCLI_NAME_CHARS);
    i.valueE = r.valueE;
    i.valueF = r.valueF;
    i.kind = r.kind;
    std::memcpy(i.guildId, r.guildId, 16);
    guclitab::InviteAdd(Ctx(), i);
}

void OnInviteGone(const RecInviteGone& r) {
    guclitab::InviteRemove(Ctx(), r.guildId, r.kind);
}

// Unlike the other value messages this one is broadcast for every known guild, with its index. A
// new status can also change what accessors return: from 19 to 20 the cape appears, from 39 to 40
// the own guild's hall.
void OnStatus(const RecPair& r) {
    GuCliContext* c = Ctx();
    Guild* g = Named(c, r.id, r.a);
    if (!g)
        return;
    g->status = r.b;
    CliBroadcast(GUCLI_EVENT_STATUS, {r.a, r.b});
}

// Slot and time are not part of the message and stay 0 in the copy given to MemberAdd.
void OnMember(const RecMember& r) {
    GuCliMember m{};
    StrCopyW(m.name, r.name, GUCLI_NAME_CHARS);
    StrCopyW(m.secondName, r.secondName, GUCLI_NAME_CHARS);
    StrCopyW(m.thirdName, r.thirdName, GUCLI_NAME_CHARS);
    StrCopyW(m.text, r.text, GUCLI_TEXT_CHARS);
    m.valueV = r.valueV;
    m.valueW = r.valueW;
    m.valueX = r.valueX;
    m.rank = r.rank;
    guclitab::MemberAdd(Ctx(), m);
}

void OnMemberGone(const RecName& r) {
    guclitab::MemberRemove(Ctx(), r.name);
}

// A member update comes in pieces. Messages 298, 300, 301 and 302 name no member: each fills its
// fields of the one pending update and marks them in parts, in any order, a repeated piece
// replacing the earlier one. Message 299 then names the member the collected parts are for.
void OnUpdateSecondName(const RecName& r) {
    GuCliMemberUpdate* u = guclitab::PendingUpdate(Ctx());
    StrCopyW(u->secondName, r.name, GUCLI_NAME_CHARS);
    u->parts |= GUCLI_UPDATE_SECOND_NAME;
}

// Here the name is the key of the member to change, not a new value. In message 298, which has the
// same record, it is the new second name.
void OnUpdateApply(const RecName& r) {
    guclitab::MemberApplyUpdate(Ctx(), r.name);
}

void OnUpdateText(const RecUpdateText& r) {
    GuCliMemberUpdate* u = guclitab::PendingUpdate(Ctx());
    StrCopyW(u->text, r.text, GUCLI_TEXT_CHARS);
    u->parts |= GUCLI_UPDATE_TEXT;
}

void OnUpdateValues(const RecPair& r) {
    GuCliMemberUpdate* u = guclitab::PendingUpdate(Ctx());
    u->valueV = r.a;
    u->valueX = r.b;
    u->parts |= GUCLI_UPDATE_VALUES;
}

void OnUpdateRank(const RecWord& r) {
    // Members are counted by rank in an array of six, so only 0 to 5 may pass. The test comes
    // before PendingUpdate, so a dropped rank leaves the update collected so far untouched.
    if (r.a >= GUCLI_RANKS) {
        LogPrintfA(2, "GuCli: member rank %u dropped", r.a);
        return;
    }
    GuCliMemberUpdate* u = guclitab::PendingUpdate(Ctx());
    u->rank = r.a;
    u->parts |= GUCLI_UPDATE_RANK;
}

// The map is kept even when the own guild's status is below 40. GuCliGetGuildHallMap hides it
// until then, while the event carries the map as sent.
void OnHall(const RecWord& r) {
    Ctx()->hallMap = r.a;
    CliBroadcast(GUCLI_EVENT_HALL, {r.a});
}

void OnAnnouncement(const RecAnnouncement& r) {
    GuCliContext* c = Ctx();
    StrCopyW(c->announcement, r.text, GUCLI_ANNOUNCEMENT_CHARS);
    StrCopyW(c->author, r.author, GUCLI_NAME_CHARS);
    // An empty text clears the announcement and puts no line into the chat. The event below goes
    // out either way.
    if (c->announcement[0]) {
        // The author fills argument 7 and the announcement argument 8 of the text. Both are read
        // from the context, that is, after the cut to their fields.
        const TextWord* line = TextEncodeIdArgs(GUCLI_TEXT_ANNOUNCEMENT,
                                                {TextArgStr(7, c->author), TextArgStr(8, c->announcement)});
        CommCliPostText(GUCLI_CHAT_CHANNEL, line);
    }
    // The author comes through the accessor, so an empty announcement is sent with an empty author
    // even if the message named one. Both pointers lead into the context, and the next message 304
    // overwrites what they show.
    const GuCliAnnouncementEvent e{c->announcement, GuCliGetAnnouncementAuthor()};
    FrMsgBroadcast(GUCLI_EVENT_ANNOUNCEMENT, FrParam(&e), 0);
}

// The same event and payload that Gate uses for the client's own refusals, so a window handles
// both in one place: r.a is the transaction, r.b the result.
void OnResult(const RecPair& r) {
    CliBroadcast(GUCLI_EVENT_RESULT, {r.a, r.b});
}

void OnServerWord(const RecWord& r) {
    GuCliContext* c = Ctx();
    // The word only rises until a 0 starts it over. After 5 a 3 leaves 5, and after a 0 the same 3
    // is taken.
    c->serverWord = r.a ? std::max(c->serverWord, r.a) : 0;
}

void On309(const RecId&) {
    CliBroadcast(GUCLI_EVENT_309);
}

// ---------------------------------------------------------------------------
// Tables

constexpr u32 k279[] = {279, kU16, kId, kU8, kU32};
// Each format is the message id followed by the wire types in the order of the record's members.
// The widths bound what a handler can see: a guild index is at most 65535, a rank or kind at most
// 255.
constexpr u32 k280[] = {280, kId};
constexpr u32 k281[] = {281, kU16, kId, kU8};
constexpr u32 k282[] = {282};
// In order: key, valueA, kind, valueB, name and tag, then the seven cape values.
constexpr u32 k283[] = {283, kU16, kU8, kU8, kU32, kGuildName, kTag, kU8, kU8, kU8, kU8, kU8, kU16, kU8};
constexpr u32 k284[] = {284, kU32, kU8};
constexpr u32 k285[] = {285};
constexpr u32 k286[] = {286, kU8};
constexpr u32 k287[] = {287, kU16, kU32};
constexpr u32 k288[] = {288, kU32, kText};
// After the tag come status, the seven cape values, S, T and the flags. Format 290 puts R between
// status and cape and sends Q, P and N between T and the flags, so the two cannot share a record.
constexpr u32 k289[] = {289, kU16, kId, kGuildName, kTag, kU8, kU8, kU8, kU8, kU8, kU8, kU16, kU8, kU8, kU32, kU8};
constexpr u32 k290[] = {290, kU16, kId, kGuildName, kTag, kU8, kU8, kU8, kU8, kU8, kU8, kU8, kU16, kU8,
                        kU8, kU32, kU32, kU32, kU32, kU8};
constexpr u32 k291[] = {291, kU16, kU8, kU32};
constexpr u32 k292[] = {292, kId, kGuildName, kTag, kName, kU32, kU32, kU8};
constexpr u32 k293[] = {293, kId, kU8};
constexpr u32 k294[] = {294, kU16, kU32};
constexpr u32 k295[] = {295, kU16, kU8};
constexpr u32 k296[] = {296, kName, kName, kName, kText, kU32, kU32, kU32, kU32, kU8};
constexpr u32 k297[] = {297, kName};
constexpr u32 k298[] = {298, kName};
constexpr u32 k299[] = {299, kName};
constexpr u32 k300[] = {300, kU32, kText};
constexpr u32 k301[] = {301, kU32, kU32};
constexpr u32 k302[] = {302, kU8};
constexpr u32 k303[] = {303, kU16};
constexpr u32 k304[] = {304, Str(GUCLI_ANNOUNCEMENT_CHARS), kName};
constexpr u32 k305[] = {305, kU16, kU32};
constexpr u32 k306[] = {306};
constexpr u32 k307[] = {307, kU32, kU8};
constexpr u32 k308[] = {308, kU32};
constexpr u32 k309[] = {309};

// One entry for each id from 279 to 309 in rising order, joining format, record type and handler.
// The record type must belong to the format, or the handler reads its members at wrong offsets.
const CliRecvDef kRecvs[] = {
    CliRecvEntry<RecAlliance, OnAlliance>(k279),
    CliRecvEntry<RecGuildId, OnAllianceGone>(k280),
    CliRecvEntry<RecJoin, OnJoin>(k281),
    CliRecvEntry<RecId, OnLeave>(k282),
    CliRecvEntry<RecListEntry, OnListEntry>(k283),
    CliRecvEntry<RecPair, OnListComplete>(k284),
    CliRecvEntry<RecId, OnConnect>(k285),
    CliRecvEntry<RecWord, OnRank>(k286),
    CliRecvEntry<RecPair, OnValue<&Guild::valueQ, GUCLI_EVENT_VALUE_Q>>(k287),
    CliRecvEntry<RecEvent, OnEvent>(k288),
    CliRecvEntry<RecGuildShort, OnGuildShort>(k289),
    CliRecvEntry<RecGuildFull, OnGuildFull>(k290),
    CliRecvEntry<RecTriple, OnValuesST>(k291),
    CliRecvEntry<RecInvite, OnInvite>(k292),
    CliRecvEntry<RecInviteGone, OnInviteGone>(k293),
    CliRecvEntry<RecPair, OnValue<&Guild::valueN, GUCLI_EVENT_VALUE_N>>(k294),
    CliRecvEntry<RecPair, OnStatus>(k295),
    CliRecvEntry<RecMember, OnMember>(k296),
    CliRecvEntry<RecName, OnMemberGone>(k297),
    CliRecvEntry<RecName, OnUpdateSecondName>(k298),
    CliRecvEntry<RecName, OnUpdateApply>(k299),
    CliRecvEntry<RecUpdateText, OnUpdateText>(k300),
    CliRecvEntry<RecPair, OnUpdateValues>(k301),
    CliRecvEntry<RecWord, OnUpdateRank>(k302),
    CliRecvEntry<RecWord, OnHall>(k303),
    CliRecvEntry<RecAnnouncement, OnAnnouncement>(k304),
    CliRecvEntry<RecPair, OnValue<&Guild::valueP, GUCLI_EVENT_VALUE_P>>(k305),
    CliRecvEntry<RecId, OnRemoved>(k306),
    CliRecvEntry<RecPair, OnResult>(k307),
    CliRecvEntry<RecWord, OnServerWord>(k308),
    CliRecvEntry<RecId, On309>(k309),
};
// 309 - 279 + 1 = 31. This catches a missing entry but not two that are swapped.
static_assert(std::size(kRecvs) == GUCLI_MSG_RECV_COUNT);

// Every request has the transaction as its first field, which lets a result be matched to the
// window that asked. The structs in the senders below have to follow these formats member for
// member, with integers as u32.
constexpr u32 kSend183[] = {183, kU32, kName};
constexpr u32 kSend184[] = {184, kU32, kName};
constexpr u32 kSend185[] = {185, kU32, kGuildName, kU8};
constexpr u32 kSend186[] = {186, kU32, kId, kU8};
constexpr u32 kSend187[] = {187, kU32, kId, kU8};
constexpr u32 kSend188[] = {188, kU32, kName};
constexpr u32 kSend189[] = {189, kU32, kU16};
constexpr u32 kSend190[] = {190, kU32, kName};
constexpr u32 kSend191[] = {191, kU32};
constexpr u32 kSend192[] = {192, kU32};
constexpr u32 kSend193[] = {193, kU32, kName};
constexpr u32 kSend194[] = {194, kU32, Str(GUCLI_ANNOUNCEMENT_CHARS)};
constexpr u32 kSend195[] = {195, kU32, kU8, kGuildName};

const MsgSendDef kSends[] = {
    CliSendEntry(kSend183), CliSendEntry(kSend184), CliSendEntry(kSend185), CliSendEntry(kSend186),
    CliSendEntry(kSend187), CliSendEntry(kSend188), CliSendEntry(kSend189), CliSendEntry(kSend190),
    CliSendEntry(kSend191), CliSendEntry(kSend192), CliSendEntry(kSend193), CliSendEntry(kSend194),
    CliSendEntry(kSend195),
};
// 195 - 183 + 1 = 13 requests.
static_assert(std::size(kSends) == GUCLI_MSG_SEND_COUNT);

// ---------------------------------------------------------------------------
// Requests

// Passes, or tells the transaction of the refusal.
bool Gate(u32 transaction, bool pass, u32 refusal) {
    // A refusal looks to the windows like an answer by message 307, so a transaction ends the same
    // way whether the server or the client said no.
    if (!pass)
        CliBroadcast(GUCLI_EVENT_RESULT, {transaction, refusal});
    return pass;
}

// Ranks compare signed.
bool RankGate(u32 transaction, i32 least) {
    // Rank 3 asking for a request that needs 4 under transaction 9 gets the event {9, 25}, and
    // nothing is sent.
    return Gate(transaction, i32(Ctx()->rank) >= least, GUCLI_RESULT_RANK);
}

// Serves 183, 184, 188, 190 and 193, whose formats differ only in the id. A null name is sent as
// an empty one, and the empty braces zero the units behind the terminator, so no leftover stack
// contents are in the record.
void SendName(u32 id, const char16_t* name, u32 transaction) {
    struct {
        u32 id, transaction;
        char16_t name[GUCLI_NAME_CHARS];
    } r{id, transaction, {}};
    StrCopyW(r.name, name ? name : u"", GUCLI_NAME_CHARS);
    CliSend(r);
}

// The kind follows the name here, while request 195 has it in front. That is why each has its own
// struct.
void Send185(const char16_t* guildName, u32 kind, u32 transaction) {
    struct {
        u32 id, transaction;
        char16_t name[GUCLI_GUILD_NAME_CHARS];
        u32 kind;
    } r{185, transaction, {}, kind};
    StrCopyW(r.name, guildName ? guildName : u"", GUCLI_GUILD_NAME_CHARS);
    CliSend(r);
}

void Send195(const char16_t* guildName, u32 kind, u32 transaction) {
    struct {
        u32 id, transaction, kind;
        char16_t name[GUCLI_GUILD_NAME_CHARS];
    } r{195, transaction, kind, {}};
    StrCopyW(r.name, guildName ? guildName : u"", GUCLI_GUILD_NAME_CHARS);
    CliSend(r);
}

// The slot number means something only on this client. The server gets the guild id and the kind,
// the same pair by which message 293 names an invitation.
void SendInviteAnswer(u32 id, u32 slot, u32 transaction) {
    const GuCliInvite* i = GuCliGetInvite(slot);
    // Has to stand before the struct, whose initialiser reads i->kind. Gate broadcasts only when
    // it refuses, so no frame runs between the lookup and the use of i.
    if (!Gate(transaction, i != nullptr, GUCLI_RESULT_NO_INVITE))
        return;
    struct {
        u32 id, transaction;
        u8 guildId[16];
        u32 kind;
    } r{id, transaction, {}, i->kind};
    std::memcpy(r.guildId, i->guildId, 16);
    CliSend(r);
}

}  // namespace

void GuCliMsgRegister() {
    CliMsgRegister(CLI_SET_GUILD, kSends, GUCLI_MSG_SEND_COUNT, kRecvs, GUCLI_MSG_RECV_COUNT);
}

const CliRecvDef* GuCliMsgRecvTable() {
    return kRecvs;
}

const MsgSendDef* GuCliMsgSendTable() {
    return kSends;
}

void GuCliSetAuthConnect(i32 (*connect)()) {
    s_authConnect = connect;
}

void GuCliSend183(const char16_t* name, u32 transaction) {
    if (RankGate(transaction, 5))
        SendName(183, name, transaction);
}

void GuCliSend184(const char16_t* name, u32 transaction) {
    // Exactly 5, where the other top-rank requests take 5 and above: a rank of 6 passes the gate
    // of 183 but not this one.
    if (Gate(transaction, i32(Ctx()->rank) == 5, GUCLI_RESULT_RANK))
        SendName(184, name, transaction);
}

void GuCliSend185Kind0(const char16_t* guildName, u32 transaction) {
    if (RankGate(transaction, 5))
        Send185(guildName, 0, transaction);
}

void GuCliSend185Kind1(const char16_t* guildName, u32 transaction) {
    if (RankGate(transaction, 4))
        Send185(guildName, 1, transaction);
}

void GuCliSend185Kind2(const char16_t* guildName, u32 transaction) {
    if (RankGate(transaction, 4))
        Send185(guildName, 2, transaction);
}

void GuCliSend186(u32 inviteSlot, u32 transaction) {
    SendInviteAnswer(186, inviteSlot, transaction);
}

void GuCliSend187(u32 inviteSlot, u32 transaction) {
    SendInviteAnswer(187, inviteSlot, transaction);
}

void GuCliSend188(const char16_t* name, u32 transaction) {
    if (RankGate(transaction, 4))
        SendName(188, name, transaction);
}

void GuCliSend189(u32 value, u32 transaction) {
    // The format sends 16 bits, so higher bits are dropped first: 123456 becomes 57920. RecPair's
    // a carries the transaction and b the value.
    if (RankGate(transaction, 5))
        CliSend(RecPair{189, transaction, value & 0xFFFF});
}

void GuCliSend190(const char16_t* name, u32 transaction) {
    if (RankGate(transaction, 4))
        SendName(190, name, transaction);
}

void GuCliSend191(u32 transaction) {
    CliSend(RecWord{191, transaction});
}

void GuCliSend192(u32 transaction) {
    const GuCliContext* c = Ctx();
    if (c->ownIndex && GuCliGetAllianceLeader() == c->ownIndex)
        return;
    CliSend(RecWord{192, transaction});
}

void GuCliSend193(const char16_t* name, u32 transaction) {
    if (RankGate(transaction, 4))
        SendName(193, name, transaction);
}

void GuCliSetAnnouncement(const char16_t* text, u32 transaction) {
    if (!RankGate(transaction, 4))
        return;
    // Has its own struct because the text field holds 256 units, of which 255 can be text. A null
    // text is sent as an empty one.
    struct {
        u32 id, transaction;
        char16_t text[GUCLI_ANNOUNCEMENT_CHARS];
    } r{194, transaction, {}};
    StrCopyW(r.text, text ? text : u"", GUCLI_ANNOUNCEMENT_CHARS);
    CliSend(r);
}

void GuCliSend195Kind0(const char16_t* guildName, u32 transaction) {
    if (RankGate(transaction, 4))
        Send195(guildName, 0, transaction);
}

void GuCliSend195Kind2(const char16_t* guildName, u32 transaction) {
    if (RankGate(transaction, 4))
        Send195(guildName, 2, transaction);
}
