// The mission message set: server-to-client formats 369-431 and their
// handlers, client-to-server formats 139-154 (146 is not used) and their
// senders, the map-enter step and the map load. Each handler reads a copy
// of the decoded record: {u32 id, fields}, every integer widened to 32
// bits, a string(n) as n units, a blob as its bytes, a list as its count and
// room for its maximum, a group as its count and its repetitions.
#include <bit>
#include <cstring>
#include <iterator>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Mission/MsCli.h"
#include "Client/Mission/MsCliRec.h"
#include "Engine/Frame/Fr.h"
#include "Net/Login/Gc.h"
#include "Text/ConstTables.h"
#include "Text/TextLang.h"

using namespace climsg;

namespace {

// Descriptor for two 32-bit values taken as one field. Records receive them as two neighbouring
// members, as in LoadData, where the same bits are read as the floats x and y.
constexpr MsgFieldDesc kVec2 = MsgDesc(MSG_FIELD_U32X2, 1, 0);
constexpr MsgFieldDesc Blob(u32 n) {
    return MsgDesc(MSG_FIELD_BLOCK, 0, n);
}
// Pins the packing that the hand-written formats rely on: the block size sits from bit 8 up, so 16
// gives 0x1000, and the kind adds the low 5.
static_assert(kVec2 == 0x12 && Blob(16) == 0x1005);

// Used both in the formats and as the array size in the records, so the decoded string and the
// struct member cannot drift apart.
constexpr u32 kTextUnits = 122;
constexpr u32 kDataBytes = 1024;
constexpr u32 kMusicThemes = 23;
// Exclusive upper bound: language numbers 0 to 10 are accepted.
constexpr u32 kLanguages = 11;

// Handlers take the context through here at their start. After a broadcast the context is fetched
// again, because listeners may have changed state meanwhile.
MsCliContext* Ctx() {
    MsCliContext* c = MsCliGetContext();
    ASSERT(c);
    return c;
}

// ---------------------------------------------------------------------------
// Records

struct RecId {
    // The local records mirror the decoded layout member by member: the id first, then the fields
    // in format order. Reordering a member without its format makes a handler read the wrong value
    // without any error.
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
struct RecQuad {
    u32 id, a, b, c, d;
};
struct RecText {
    u32 id;
    char16_t text[kTextUnits];
};
struct RecName {
    u32 id;
    char16_t name[MSCLI_NAME_CHARS];
};
// The 16-byte blob lands in character, and the list contributes count followed by room for its
// maximum of 1024 bytes, so data is only meaningful up to count.
struct RecCreated {
    u32 id;
    u32 character[4];
    char16_t name[MSCLI_NAME_CHARS];
    u32 value, count;
    u8 data[kDataBytes];
};
// Shared by messages 408 and 418. The member order has to match MSCLI_ANNOUNCE_FIELDS.
struct Announce {
    u32 player, map, instanceType, district, region, observe;
};
struct LoadData {
    u32 mapFile;
    float x, y;
    u32 plane, facing, value;
};
struct RecAnnounce {
    u32 id;
    Announce a;
};
struct RecLoad {
    u32 id;
    LoadData l;
};
// Announce and LoadData are laid end to end. This works because their members are all four bytes
// wide, so no padding appears between the parts.
struct RecAnnounceLoad {
    u32 id;
    Announce a;
    LoadData l;
    char16_t name[MSCLI_NAME_CHARS];
};
// After the index, the remaining fields of message 420 are overlaid directly by MsCliScoreFields,
// so that struct has to follow the order in kScoreAdd.
struct RecScore {
    u32 id, index;
    MsCliScoreFields f;
};
struct RecParty {
    u32 id, team, rank, rating;
    char16_t name[MSN_SCORE_A_CHARS];
};
struct RecTeam {
    u32 id, team, key, flags, colour, region;
    char16_t name[MSN_TEAM_NAME_CHARS];
};
// emblem takes the seven values between team and rank in kGuildDetails, each widened to 32 bits,
// which makes 28 bytes.
struct RecGuild {
    u32 id, team;
    u32 emblem[7];
    u32 rank, rating;
    char16_t name[MSN_SCORE_B_TEXT_CHARS];
    char16_t tag[6];
};
// Proves that the compiler put no padding into the two records that mix 32-bit members with
// character or byte arrays; a gap would shift every later field against the decoded data.
static_assert(sizeof(RecCreated) == 4 + 16 + 40 + 8 + 1024 && sizeof(RecGuild) == 4 + 4 + 28 + 8 + 64 + 12);

// ---------------------------------------------------------------------------
// Checks of what the server sends

bool KnownMap(u32 msg, u32 map) {
    if (map < CONST_MISSION_COUNT)
        return true;
    LogPrintfA(2, "MsCliMsg: message %u names map %u beyond the map table", msg, map);
    return false;
}

// The character client's tables take player numbers up to
// CH_CLI_NUMBER_MAX; the number stored here is looked up there.
bool KnownPlayer(u32 msg, u32 player) {
    // Inclusive, unlike the map check: CH_CLI_NUMBER_MAX itself is a valid player number.
    if (player <= CH_CLI_NUMBER_MAX)
        return true;
    LogPrintfA(2, "MsCliMsg: message %u names player number %u beyond the player tables", msg, player);
    return false;
}

// Answers to server messages: a connection that went away meanwhile gets
// none.
template <class R>
void Reply(const R& record) {
    if (GcGameConn())
        CliSend(record);
    else
        LogPrintfA(2, "MsCliMsg: no game connection for message %u", *reinterpret_cast<const u32*>(&record));
}
void ReplyId(u32 id) {
    Reply(RecId{id});
}

// ---------------------------------------------------------------------------
// Map enter and load

void SendLanguages() {
    const MsCliNeighbours& n = MsCliNeighboursInUse();
    u32 text = n.prGetValue(10);
    u32 audio = n.prGetValue(11);
    // The range test comes first, so the language lookup only sees numbers below 11. A number that
    // is too large or is no text language falls back to 0; audio is handled the same way.
    if (text >= kLanguages || !LangIsTextLanguage(text))
        text = 0;
    if (audio >= kLanguages || !LangIsAudioLanguage(audio))
        audio = 0;
    struct {
        u32 id, text, audio;
    } r{149, text, audio};
    Reply(r);
}

// Steps 1 and 2 of both announcements.
void Enter(const Announce& a) {
    MsCliContext* c = Ctx();
    c->playerNumber = a.player;
    c->mapId = a.map;
    c->instanceType = a.instanceType;
    c->districtNumber = i32(a.district);
    c->districtRegion = i32(a.region);
    // An observer leaves lastMapId and lastInstanceType alone, so they keep naming the map last
    // entered as a player.
    if (a.observe) {
        c->missionFlags |= MSCLI_FLAG_OBSERVING;
    } else {
        c->lastMapId = a.map;
        c->lastInstanceType = a.instanceType;
    }
}

// Turns the decoded load data into a load block and runs the load. report decides whether a
// successful load is answered with message 148: OnLoad passes 1, OnAnnounceLoad passes 0.
void Load(const LoadData& l, u32 report) {
    // The plane number travels as the third component; the fourth is unused padding set to 0.
    const float position[4] = {l.x, l.y, float(l.plane), 0.0f};
    // A byte is a 1/255 turn.
    const float facing = float(l.facing) * 2.0f * 6.28318548f / 510.0f;
    // The result starts at 0, which MsCliMapLoad treats as failure, so a load that no listener
    // takes up counts as failed. position points at this stack frame and is valid only during the
    // call.
    MsCliMapLoadBlock block{0, position, facing, l.value, report};
    MsCliMapLoad(l.mapFile, &block);
}

// Refuses file 0 and numbers above FILE_MAX_ID. Callers must ask before Load, because MsCliMapLoad
// asserts a nonzero file number.
bool LoadUsable(u32 msg, const LoadData& l) {
    if (l.mapFile && l.mapFile <= FILE_MAX_ID)
        return true;
    LogPrintfA(2, "MsCliMsg: message %u names map file %u, which no archive holds", msg, l.mapFile);
    return false;
}

// ---------------------------------------------------------------------------
// Text pieces

void FlushText(u32 code, const MsCliNoticeEvent* notice) {
    MsCliContext* c = Ctx();
    // The terminator goes in before Ptr is read, since adding an element may move the storage.
    c->text.Push(0);
    if (notice) {
        // The caller's notice is constant and has no text yet, so a copy is completed with the
        // pointer.
        MsCliNoticeEvent e = *notice;
        e.text = c->text.Ptr();
        FrMsgBroadcast(code, FrParam(&e), 0);
    } else {
        FrMsgBroadcast(code, FrParam(c->text.Ptr()), 0);
    }
    // A handler may have left the game meanwhile; the context lives on.
    MsCliGetContext()->text.Free();
}

// ---------------------------------------------------------------------------
// Handlers

void OnFlags(const RecWord& r) {
    MsCliContext* c = Ctx();
    // The message states all three flags at once, so the old ones are cleared first. A value of 5
    // sets MSCLI_FLAG_0 and MSCLI_FLAG_3 and leaves MSCLI_FLAG_2 off; other mission flags are
    // untouched.
    c->missionFlags &= ~(MSCLI_FLAG_0 | MSCLI_FLAG_2 | MSCLI_FLAG_3);
    if (r.a & 1)
        c->missionFlags |= MSCLI_FLAG_0;
    if (r.a & 2)
        c->missionFlags |= MSCLI_FLAG_2;
    if (r.a & 4)
        c->missionFlags |= MSCLI_FLAG_3;
    const MsCliNeighbours& n = MsCliNeighboursInUse();
    if (!n.pathDataInSync()) {
        LogPrintfA(2, "Client pathing data out of sync with server.  You may observe your character 'warping' during "
                      "movement.");
        n.setOutOfSyncMovement();
    }
    CliBroadcast(MSCLI_EVENT_FLAGS);
}

void OnNoticeText(const RecWord& r) {
    // The text stays null here because FlushText fills it in. Any nonzero value selects green,
    // zero selects red.
    const MsCliNoticeEvent e{nullptr, 0, 0, -1.0f, r.a ? MSCLI_NOTICE_GREEN : MSCLI_NOTICE_RED};
    FlushText(MSCLI_EVENT_NOTICE, &e);
}

void OnText(const RecId&) {
    FlushText(MSCLI_EVENT_TEXT, nullptr);
}

void OnAccess(const RecQuad& r) {
    // The four values go to elements 1 to 4; element 0 keeps what it had.
    u32* m = Ctx()->accessMask;
    m[1] = r.a;
    m[2] = r.b;
    m[3] = r.c;
    m[4] = r.d;
    CliBroadcast(MSCLI_EVENT_ACCESS);
}

void OnName(const RecName& r) {
    MsCliSetCharacterName(r.name);
}

void OnEventValue(const RecWord& r) {
    Ctx()->eventValue = r.a;
}

void OnCreated(const RecCreated& r) {
    // The count is cut to the array size, so the event never claims more than the 1024 bytes
    // behind its data pointer. Name and data point into the record, so a listener must copy what
    // it wants to keep.
    MsCliCreatedEvent e{{r.character[0], r.character[1], r.character[2], r.character[3]},
                        r.name,
                        r.value,
                        r.count < kDataBytes ? r.count : kDataBytes,
                        r.data};
    FrMsgBroadcast(MSCLI_EVENT_CREATED, FrParam(&e), 0);
}

void OnEnter392(const RecId&) {
    // Counts as an announcement, but the extra flag makes MsCliMapEnterStep answer with message
    // 140 instead of the languages.
    Ctx()->connectionState |= MSCLI_CONN_FROM_392 | MSCLI_CONN_ANNOUNCED;
    MsCliMapEnterStep();
}

void OnCreateAsked(const RecId&) {
    // The acknowledgement is sent before the broadcast, so it precedes anything a listener sends
    // in response.
    ReplyId(141);
    CliBroadcast(MSCLI_EVENT_CREATE_ASKED);
}

void OnCreateFailed(const RecWord& r) {
    CliBroadcast(MSCLI_EVENT_CREATE_FAILED, {r.a});
}

void OnValue395(const RecWord& r) {
    CliBroadcast(MSCLI_EVENT_VALUE_395, {r.a});
}

// Message 396 needs no action, but its entry keeps the receive table free of gaps.
void OnIgnored(const RecWord&) {}

void OnFade(const RecTriple& r) {
    // The last value arrives in thousandths: 1500 becomes 1.5.
    MsCliNeighboursInUse().envFade(r.a, r.b, float(r.c) * 0.001f);
}

void OnValue403(const RecWord& r) {
    // The first argument is fixed at 0; the second is 1 only for the value 2 and 0 for everything
    // else.
    CliBroadcast(MSCLI_EVENT_VALUE_403, {0, r.a == 2 ? 1u : 0u});
}

void OnLoad(const RecLoad& r) {
    // Loads under the map and instance type already in the context, so an announcement has to come
    // first.
    if (LoadUsable(r.id, r.l))
        Load(r.l, 1);
}

void OnAnnounce(const RecAnnounce& r) {
    // Both checks run before Enter writes to the context, so a refused announcement changes
    // nothing and the enter step is not taken.
    if (!KnownMap(r.id, r.a.map) || !KnownPlayer(r.id, r.a.player))
        return;
    Enter(r.a);
    Ctx()->connectionState |= MSCLI_CONN_ANNOUNCED;
    MsCliMapEnterStep();
}

void OnMusic(const RecWord& r) {
    // Themes 0 to 22 are passed on; larger numbers are dropped silently.
    if (r.a < kMusicThemes)
        MsCliNeighboursInUse().musicTheme(r.a);
}

void OnText410(const RecText& r) {
    // Broadcasts the record's own text and leaves the pieces collected for FlushText alone.
    FrMsgBroadcast(MSCLI_EVENT_TEXT_410, FrParam(r.text), 0);
}

void OnAnnounceLoad(const RecAnnounceLoad& r) {
    // Announcement and load are accepted or refused together: one bad value leaves the context,
    // the name and the map as they were.
    if (!KnownMap(r.id, r.a.map) || !KnownPlayer(r.id, r.a.player) || !LoadUsable(r.id, r.l))
        return;
    // The context and the character name are set before the load, because the load event carries
    // the map and instance type and its listeners may read the rest. Unlike OnAnnounce, this path
    // does not take the enter step.
    Enter(r.a);
    MsCliSetCharacterName(r.name);
    Load(r.l, 0);
}

void OnScoreAdd(const RecScore& r) {
    const MsCliScoreFields& f = r.f;
    // Starts zeroed, so members that the message does not supply have a defined value.
    MsnScoreEntry e{};
    e.flags = f.flags;
    e.limit = f.limit;
    e.text1 = const_cast<char16_t*>(f.text1);
    e.value = f.value;
    e.text2 = const_cast<char16_t*>(f.text2);
    std::memcpy(e.values, f.values, sizeof e.values);
    // A nonzero result ends the handler, so listeners hear of an added score only when MsnScoreSet
    // returns zero.
    if (!MsnScoreSet(&Ctx()->scores, r.index, e))
        return;
    const MsCliScoreEvent event{r.index, &r.f};
    FrMsgBroadcast(MSCLI_EVENT_SCORE_ADDED, FrParam(&event), 0);
}

void OnScoreRemove(const RecWord& r) {
    MsnScoreRemove(&Ctx()->scores, r.a);
    CliBroadcast(MSCLI_EVENT_SCORE_REMOVED, {r.a});
}

void OnScoreStart(const RecPair& r) {
    MsnScoreResume(&Ctx()->scores, r.a, nullptr);
}

void OnScoreStop(const RecPair& r) {
    MsnScorePause(&Ctx()->scores, r.a, r.b);
}

void OnEnvOverride(const RecWord& r) {
    static const u32 kFiles[6] = {158346, 277110, 33265, 277110, 277110, 158358};
    const MsCliNeighbours& n = MsCliNeighboursInUse();
    // Values 0 and 1 both install the same six files and pass the value along, 2 ends the
    // override, and other values do nothing.
    if (r.a <= 1) {
        char16_t names[6][FILE_NAME_CHARS];
        // list holds pointers into names, and both arrays vanish when the handler returns.
        const char16_t* list[6];
        for (u32 i = 0; i < 6; ++i) {
            FileIdToName(kFiles[i], names[i]);
            list[i] = names[i];
        }
        n.envOverrideSet(list, r.a);
    } else if (r.a == 2) {
        n.envOverrideEnd();
    }
}

void OnValue425(const RecWord& r) {
    MsCliNeighboursInUse().enableFileNotices();
    Ctx()->value425 = r.a;
}

// Finds the team that a details message refers to and checks that it takes this kind of details.
// Returns null after logging which of the two conditions failed, so callers use the result as a
// plain test.
MsnTeamEntry* DetailedTeam(u32 msg, u32 index, u32 flag) {
    MsnTeamEntry* t = MsnTeamGet(&Ctx()->teams, index);
    if (!t || !(t->flags & flag)) {
        LogPrintfA(2, "MsCliMsg: message %u: team %u %s", msg, index, t ? "takes no such details" : "is unknown");
        return nullptr;
    }
    return t;
}

void OnPartyDetails(const RecParty& r) {
    if (DetailedTeam(r.id, r.team, MSN_TEAM_HAS_SCORE_A))
        MsnTeamSetScoreA(&Ctx()->teams, r.team, r.rank, r.rating, r.name);
}

void OnTeam(const RecTeam& r) {
    MsnTeam* teams = &Ctx()->teams;
    // An index already in use is refused, so a repeated message cannot add the team again.
    // Messages 426 and 428 find their team by this index and therefore only work after this one.
    if (MsnTeamGet(teams, r.team)) {
        LogPrintfA(2, "MsCliMsg: message %u: team %u exists", r.id, r.team);
        return;
    }
    MsnTeamAdd(teams, r.team, r.key, r.flags, r.colour, r.region, r.name);
}

void OnGuildDetails(const RecGuild& r) {
    if (!DetailedTeam(r.id, r.team, MSN_TEAM_HAS_SCORE_B))
        return;
    u8 emblem[MSN_SCORE_B_BYTES];
    static_assert(sizeof emblem == sizeof r.emblem);
    // The seven widened values are handed over as their 28 raw bytes, the form MsnTeamSetScoreB
    // takes.
    std::memcpy(emblem, r.emblem, sizeof emblem);
    MsnTeamSetScoreB(&Ctx()->teams, r.team, r.rank, r.rating, emblem, r.name, r.tag);
}

void OnTextPiece(const RecText& r) {
    TArray<char16_t>& text = Ctx()->text;
    u32 n = 0;
    // The bound matters as well as the terminator: a piece may fill all 122 units and then has no
    // terminating zero.
    while (n < kTextUnits && r.text[n])
        ++n;
    // Room stays for the terminator the flush adds.
    if (u64(text.Count()) + n >= MSCLI_TEXT_MAX_UNITS) {
        LogPrintfA(2, "MsCliMsg: text piece of %u units dropped, %u units are waiting", n, text.Count());
        return;
    }
    for (u32 i = 0; i < n; ++i)
        text.Push(r.text[i]);
}

void OnDistrict(const RecWord& r) {
    Ctx()->districtNumber = i32(r.a);
    // The number itself is the broadcast parameter here, not a pointer to an event.
    FrMsgBroadcast(MSCLI_EVENT_DISTRICT, FrParam(r.a), 0);
}

void OnValues431(const RecTriple& r) {
    CliBroadcast(MSCLI_EVENT_VALUES_431, {r.a, r.b, r.c});
}

void OnRedirectError(const RecWord& r) {
    if (KnownMap(r.id, r.a))
        OnErrorRedirect(r.a);
}

// Has the same name as the handler in mscli and stands in front of it: the table registers this
// one, so the map number is checked before the real work. OnManifestPhase, OnVersions and OnResume
// are built the same way.
void OnRedirect(const mscli::RecRedirect& r) {
    if (KnownMap(r.id, r.map))
        mscli::OnRedirect(r);
}

void OnManifestPhase(const mscli::RecTriple& r) {
    if (KnownMap(r.id, r.b)) {
        mscli::OnManifestPhase(r);
        return;
    }
    // A phase for an unknown map also ends any list in progress: both lists are freed and no
    // receive buffer stays selected, so data gathered earlier is not mixed with what follows.
    MsCliManifest& m = MsCliGetContext()->manifest;
    m.lists[0].Free();
    m.lists[1].Free();
    m.receiving = MSCLI_MANIFEST_NO_BUFFER;
}

void OnVersions(const mscli::RecVersions& r) {
    // The count is limited to the pairs that the record has room for. A single unknown map rejects
    // the whole message, so versions are never applied in part.
    for (u32 i = 0; i < r.count && i < std::size(r.pairs); ++i)
        if (!KnownMap(r.id, r.pairs[i].map))
            return;
    mscli::OnManifestVersions(r);
}

// In maps with districts the manifest requests go out first.
void OnResume(const mscli::RecId& r) {
    if (MsCliGetInstanceType() == 0 && !MsCliIsObserving())
        MsCliManFlushRequests();
    mscli::OnResumeStart(r);
}

// ---------------------------------------------------------------------------
// Formats

#define MSCLI_TOUR_FIELDS                                                                                   \
    kU32, kU8, kU32, kU32, kU32, kU32, kU32, kU32, kU8, kU8, kU8, kU8, kU8, kU16, kU16, kU16, kU16, kU16, \
        kU32, kU8, kU8, kU32, kU8
// Each format starts with the message id, followed by one descriptor per field in wire order. The
// descriptors give the width on the wire; the handler's record sees the integers widened to 32
// bits.
constexpr u32 kFlags[] = {369, kU8};
constexpr u32 kTourBegin[] = {370};
constexpr u32 kTourCommit[] = {371};
// Shares its field list with 375, since adding and replacing both decode into mscli::RecTourn.
constexpr u32 kTourAdd[] = {372, MSCLI_TOUR_FIELDS};
constexpr u32 kTourRemove[] = {373, kU32};
constexpr u32 kTourClear[] = {374, kU32};
constexpr u32 kTourReplace[] = {375, MSCLI_TOUR_FIELDS};
#undef MSCLI_TOUR_FIELDS
constexpr u32 kTourListAdd[] = {376, kU32, kU16, kU8, Str(64)};
constexpr u32 kTourListRemove[] = {377, kU32, kU16};
constexpr u32 kTourListUpdate[] = {378, kU32, kU16, kU8, Str(64)};
constexpr u32 kMatchParty[] = {379, kU16, Str(64), Str(6), kU16, kU8, kU8, kU8, kU8, kU16, kU16,
                               kU8,  kU8, kU8,     kU8,    kU16, kU16, kU32, kU32, kU32, kU8};
constexpr u32 kMatchAttach[] = {380, kU32, kU16, kU8};
constexpr u32 kNotice[] = {381, kU8};
constexpr u32 kTextFlush[] = {382};
constexpr u32 kAccess[] = {383, kU8, kU8, kU8, kU8};
constexpr u32 kName[] = {384, Str(MSCLI_NAME_CHARS)};
constexpr u32 kClockRemove[] = {385};
constexpr u32 kClockMove[] = {386, kU32};
constexpr u32 kClockStart[] = {387, Str(kTextUnits), kU8, kU32, kU32};
constexpr u32 kClockStop[] = {388, kU32};
constexpr u32 kClockText[] = {389, Str(kTextUnits), kU8};
constexpr u32 kEventValue[] = {390, kU32};
constexpr u32 kCreated[] = {391, Blob(16), Str(MSCLI_NAME_CHARS), kU16, List8(kDataBytes), kData};
constexpr u32 kEnter392[] = {392};
constexpr u32 kCreateAsked[] = {393};
constexpr u32 kCreateFailed[] = {394, kU32};
constexpr u32 kValue395[] = {395, kU8};
constexpr u32 kIgnored396[] = {396, kU16};
constexpr u32 kResume[] = {397};
constexpr u32 kFade[] = {398, kU16, kU16, kU32};
constexpr u32 kTeamEvent[] = {399, kU8, kU32};
constexpr u32 kRedirectError[] = {400, kU16};
// The group repeats the string after it up to 8 times, and the record holds its count ahead of the
// repetitions.
constexpr u32 kFeat[] = {401, kU16, kU8, kU8, kU8, kU32, Str(64), Group(8), Str(20)};
constexpr u32 kFeatAnswered[] = {402, kU16, kU8};
constexpr u32 kValue403[] = {403, kU8};
// Matches LoadData: file, x and y as one pair, plane, facing, value. The same five descriptors are
// repeated in kAnnounceLoad and have to change together with these.
constexpr u32 kLoad[] = {404, kU32, kVec2, kU16, kU8, kU8};
constexpr u32 kIdList[] = {405, List8(mscli::kIdListBytes), kData};
constexpr u32 kManifestPhase[] = {406, kU8, kU16, kU32};
constexpr u32 kIdListBuffer[] = {407, kU8};
#define MSCLI_ANNOUNCE_FIELDS kU32, kU16, kU8, kU32, kU8, kU8
constexpr u32 kAnnounce[] = {408, MSCLI_ANNOUNCE_FIELDS};
constexpr u32 kMusic[] = {409, kU16};
constexpr u32 kText410[] = {410, Str(kTextUnits)};
constexpr u32 kMatchAdd[] = {411, kU32, kU16, kU16, kU8, kU8, kU8, Group(2),
                             kU8, kU8,  kU8,  kU8,  kU8, kU8, kU8, kU16, kU8, Str(48)};
constexpr u32 kMatchesClear[] = {412};
// One group of up to 16 repetitions, each made of the four fields that follow.
constexpr u32 kVersions[] = {413, Group(16), kU16, kU32, kU16, kU32};
constexpr u32 kProgressAdd[] = {414, kU8, Str(kTextUnits), Str(kTextUnits), kU8, kU32, kU32, kU32, kU32};
constexpr u32 kProgressRemove[] = {415, kU8};
constexpr u32 kProgressUpdate[] = {416, kU8, kU8, kU32, kU32, kU32, kU32};
constexpr u32 kProgressText[] = {417, kU8, Str(kTextUnits), Str(kTextUnits)};
constexpr u32 kAnnounceLoad[] = {418, MSCLI_ANNOUNCE_FIELDS, kU32, kVec2, kU16, kU8, kU8, Str(MSCLI_NAME_CHARS)};
#undef MSCLI_ANNOUNCE_FIELDS
constexpr u32 kRedirect[] = {419, Blob(24), kU32, kU8, kU16, kU8, kU32};
constexpr u32 kScoreAdd[] = {420, kU8, kU8, kU32, Str(kTextUnits), kU32, Str(kTextUnits), kU32, kU8, kU8};
constexpr u32 kScoreRemove[] = {421, kU8};
constexpr u32 kScoreStart[] = {422, kU8, kU32};
constexpr u32 kScoreStop[] = {423, kU8, kU32};
constexpr u32 kEnvOverride[] = {424, kU8};
constexpr u32 kValue425[] = {425, kU32};
constexpr u32 kPartyDetails[] = {426, kU16, kU32, kU32, Str(MSN_SCORE_A_CHARS)};
constexpr u32 kTeam[] = {427, kU16, kU32, kU8, kU8, kU8, Str(MSN_TEAM_NAME_CHARS)};
constexpr u32 kGuildDetails[] = {428, kU16, kU8, kU8, kU8, kU8, kU8, kU16, kU8, kU32, kU32,
                                 Str(MSN_SCORE_B_TEXT_CHARS), Str(6)};
constexpr u32 kTextPiece[] = {429, Str(kTextUnits)};
constexpr u32 kDistrict[] = {430, kU32};
constexpr u32 kValues431[] = {431, kU16, kU8, kU32};

// Ties each format to its record type and handler. The record must match the format exactly. Types
// from mscli and the local ones share names such as RecWord, so the qualifier has to agree with
// the handler's parameter. Entries run by id from 369 to 431 without a gap, 63 in all.
const CliRecvDef kRecvs[] = {
    CliRecvEntry<RecWord, OnFlags>(kFlags),
    CliRecvEntry<mscli::RecId, mscli::OnTournBegin>(kTourBegin),
    CliRecvEntry<mscli::RecId, mscli::OnTournCommit>(kTourCommit),
    CliRecvEntry<mscli::RecTourn, mscli::OnTournAdd>(kTourAdd),
    CliRecvEntry<mscli::RecWord, mscli::OnTournRemove>(kTourRemove),
    CliRecvEntry<mscli::RecWord, mscli::OnTournClear>(kTourClear),
    CliRecvEntry<mscli::RecTourn, mscli::OnTournReplace>(kTourReplace),
    CliRecvEntry<mscli::RecTourList, mscli::OnTournListAdd>(kTourListAdd),
    CliRecvEntry<mscli::RecPair, mscli::OnTournListRemove>(kTourListRemove),
    CliRecvEntry<mscli::RecTourList, mscli::OnTournListUpdate>(kTourListUpdate),
    CliRecvEntry<mscli::RecMatchParty, mscli::OnMatchParty>(kMatchParty),
    CliRecvEntry<mscli::RecTriple, mscli::OnMatchAttach>(kMatchAttach),
    CliRecvEntry<RecWord, OnNoticeText>(kNotice),
    CliRecvEntry<RecId, OnText>(kTextFlush),
    CliRecvEntry<RecQuad, OnAccess>(kAccess),
    CliRecvEntry<RecName, OnName>(kName),
    CliRecvEntry<mscli::RecId, mscli::OnClockRemove>(kClockRemove),
    CliRecvEntry<mscli::RecWord, mscli::OnClockMove>(kClockMove),
    CliRecvEntry<mscli::RecClockStart, mscli::OnClockStart>(kClockStart),
    CliRecvEntry<mscli::RecWord, mscli::OnClockStop>(kClockStop),
    CliRecvEntry<mscli::RecClockText, mscli::OnClockText>(kClockText),
    CliRecvEntry<RecWord, OnEventValue>(kEventValue),
    CliRecvEntry<RecCreated, OnCreated>(kCreated),
    CliRecvEntry<RecId, OnEnter392>(kEnter392),
    CliRecvEntry<RecId, OnCreateAsked>(kCreateAsked),
    CliRecvEntry<RecWord, OnCreateFailed>(kCreateFailed),
    CliRecvEntry<RecWord, OnValue395>(kValue395),
    CliRecvEntry<RecWord, OnIgnored>(kIgnored396),
    CliRecvEntry<mscli::RecId, OnResume>(kResume),
    CliRecvEntry<RecTriple, OnFade>(kFade),
    CliRecvEntry<mscli::RecPair, mscli::OnTeamEvent>(kTeamEvent),
    CliRecvEntry<RecWord, OnRedirectError>(kRedirectError),
    CliRecvEntry<mscli::RecFeatDetail, mscli::OnFeatDetail>(kFeat),
    CliRecvEntry<mscli::RecPair, mscli::OnFeatDone>(kFeatAnswered),
    CliRecvEntry<RecWord, OnValue403>(kValue403),
    CliRecvEntry<RecLoad, OnLoad>(kLoad),
    CliRecvEntry<mscli::RecIdList, mscli::OnIdList>(kIdList),
    CliRecvEntry<mscli::RecTriple, OnManifestPhase>(kManifestPhase),
    CliRecvEntry<mscli::RecWord, mscli::OnIdListBuffer>(kIdListBuffer),
    CliRecvEntry<RecAnnounce, OnAnnounce>(kAnnounce),
    CliRecvEntry<RecWord, OnMusic>(kMusic),
    CliRecvEntry<RecText, OnText410>(kText410),
    CliRecvEntry<mscli::RecMatchAdd, mscli::OnMatchAdd>(kMatchAdd),
    CliRecvEntry<mscli::RecId, mscli::OnMatchesCommit>(kMatchesClear),
    CliRecvEntry<mscli::RecVersions, OnVersions>(kVersions),
    CliRecvEntry<mscli::RecProgressAdd, mscli::OnProgressAdd>(kProgressAdd),
    CliRecvEntry<mscli::RecWord, mscli::OnProgressRemove>(kProgressRemove),
    CliRecvEntry<mscli::RecProgressUpdate, mscli::OnProgressUpdate>(kProgressUpdate),
    CliRecvEntry<mscli::RecProgressText, mscli::OnProgressText>(kProgressText),
    CliRecvEntry<RecAnnounceLoad, OnAnnounceLoad>(kAnnounceLoad),
    CliRecvEntry<mscli::RecRedirect, OnRedirect>(kRedirect),
    CliRecvEntry<RecScore, OnScoreAdd>(kScoreAdd),
    CliRecvEntry<RecWord, OnScoreRemove>(kScoreRemove),
    CliRecvEntry<RecPair, OnScoreStart>(kScoreStart),
    CliRecvEntry<RecPair, OnScoreStop>(kScoreStop),
    CliRecvEntry<RecWord, OnEnvOverride>(kEnvOverride),
    CliRecvEntry<RecWord, OnValue425>(kValue425),
    CliRecvEntry<RecParty, OnPartyDetails>(kPartyDetails),
    CliRecvEntry<RecTeam, OnTeam>(kTeam),
    CliRecvEntry<RecGuild, OnGuildDetails>(kGuildDetails),
    CliRecvEntry<RecText, OnTextPiece>(kTextPiece),
    CliRecvEntry<RecWord, OnDistrict>(kDistrict),
    CliRecvEntry<RecTriple, OnValues431>(kValues431),
};
static_assert(std::size(kRecvs) == MSCLI_MSG_RECV_COUNT);

constexpr u32 kSend139[] = {139};
constexpr u32 kSend140[] = {140};
constexpr u32 kSend141[] = {141};
constexpr u32 kSendCreate[] = {142, Str(MSCLI_NAME_CHARS), Blob(8)};
constexpr u32 kSend143[] = {143};
constexpr u32 kSendFeat[] = {144, kU16, kU8};
constexpr u32 kSendObserve[] = {145, kU32};
constexpr u32 kSend147[] = {147};
constexpr u32 kSendLoaded[] = {148, Blob(16)};
constexpr u32 kSendLanguages[] = {149, kU8, kU8};
constexpr u32 kSendSeen[] = {150, List8(MSCLI_MANIFEST_SEEN_BYTES), kData};
constexpr u32 kSendManifest[] = {151, kU16};
constexpr u32 kSendTextLanguage[] = {152, kU8};
constexpr u32 kSendAudioLanguage[] = {153, kU8};
constexpr u32 kSendTourMatch[] = {154, kU32, kU16, kU8};

// Fifteen entries in id order. Because 146 is missing, position and id drift apart after 145:
// message 147 sits at index 7, not 8.
const MsgSendDef kSends[] = {
    CliSendEntry(kSend139),       CliSendEntry(kSend140),         CliSendEntry(kSend141),
    CliSendEntry(kSendCreate),    CliSendEntry(kSend143),         CliSendEntry(kSendFeat),
    CliSendEntry(kSendObserve),   CliSendEntry(kSend147),         CliSendEntry(kSendLoaded),
    CliSendEntry(kSendLanguages), CliSendEntry(kSendSeen),        CliSendEntry(kSendManifest),
    CliSendEntry(kSendTextLanguage), CliSendEntry(kSendAudioLanguage), CliSendEntry(kSendTourMatch),
};
static_assert(std::size(kSends) == MSCLI_MSG_SEND_COUNT);

// Common path of both language setters. Numbers from 11 up are ignored completely.
void SendLanguage(u32 id, u32 language) {
    if (language >= kLanguages)
        return;
    // Outside a game nothing is sent, but the seen state of the manifest is still reset below.
    if (MsCliIsInGame()) {
        const RecWord r{id, language};
        CliSend(r);
    }
    MsCliNeighboursInUse().manifestResetSeen();
}

}  // namespace

void MsCliMsgRegister() {
    // The tables are static, so the pointers handed over stay valid for the whole run.
    CliMsgRegister(CLI_SET_MISSION, kSends, MSCLI_MSG_SEND_COUNT, kRecvs, MSCLI_MSG_RECV_COUNT);
}

const CliRecvDef* MsCliMsgRecvTable() {
    return kRecvs;
}

const MsgSendDef* MsCliMsgSendTable() {
    return kSends;
}

// May be called after either event: it does nothing until the client is both connected and
// announced, so the order in which the two happen does not matter.
void MsCliMapEnterStep() {
    const u32 state = Ctx()->connectionState;
    if ((state & (MSCLI_CONN_CONNECTED | MSCLI_CONN_ANNOUNCED)) != (MSCLI_CONN_CONNECTED | MSCLI_CONN_ANNOUNCED))
        return;
    if (state & MSCLI_CONN_FROM_392)
        ReplyId(140);
    else
        SendLanguages();
}

// Broadcasts the load to the listeners and reads the outcome from the block, which they reach
// through the event. Failure is answered with message 143; success is answered with 148 only if
// the block asks for a report.
void MsCliMapLoad(u32 mapFileId, MsCliMapLoadBlock* block) {
    // The block and its position must be set by the caller; facing, value and report are used as
    // given.
    ASSERT(mapFileId && block && block->position);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(mapFileId, name);
    MsCliContext* c = Ctx();
    MsCliMapLoadEvent e{name,         c->mapId,          c->instanceType, block->position[0],
                        block->position[1], block->facing, block->value,    block};
    FrMsgBroadcast(MSCLI_EVENT_MAP_LOAD, FrParam(&e), 0);
    if (!block->result) {
        // Fetched again next time.
        u32 first = 0, second = 0;
        // The local copy may be what made the load fail, so the archive entries for this file are
        // removed. One file number can map to two entries, and a zero means there is none to
        // delete.
        if (ArchiveHasDefault() && ArchiveGetFileInfo(nullptr, mapFileId, &first, &second)) {
            if (first)
                ArchiveDeleteFile(nullptr, first);
            if (second)
                ArchiveDeleteFile(nullptr, second);
        }
        ReplyId(143);
    } else if (block->report) {
        struct {
            u32 id;
            u8 blob[16];
        } r{148, {}};
        Reply(r);
    }
}

void MsCliCreateCharacter(const char16_t* name, const u8 data[8]) {
    struct {
        u32 id;
        char16_t name[MSCLI_NAME_CHARS];
        u8 data[8];
    } r{142, {}, {}};
    // A null name is sent as an empty one. The copy is bounded by the array size, so a longer name
    // cannot run past it.
    StrCopyW(r.name, name ? name : u"", MSCLI_NAME_CHARS);
    // data must point at 8 readable bytes; it has no null check, unlike the name.
    std::memcpy(r.data, data, sizeof r.data);
    CliSend(r);
}

void MsCliSetTextLanguage(u32 language) {
    SendLanguage(152, language);
}

void MsCliSetAudioLanguage(u32 language) {
    SendLanguage(153, language);
}

void MsCliMsgSendFeatRequest(u32 feat, u32 value) {
    // Send records use 32-bit members too, although the format gives feat 16 bits and value 8, so
    // callers must keep to those ranges.
    CliSend(RecPair{144, feat, value});
}

void MsCliMsgSendObserveMatch(u32 match) {
    CliSend(RecWord{145, match});
}

void MsCliMsgSendManifestSeen(u32 count, const u8* bits) {
    // count is in bytes, not bits. A null pointer is allowed only together with a count of 0.
    ASSERT(count <= MSCLI_MANIFEST_SEEN_BYTES && (bits || !count));
    struct {
        u32 id, count;
        u8 bits[MSCLI_MANIFEST_SEEN_BYTES];
    } r{150, count, {}};
    // memcpy must not be given a null pointer even for zero bytes, so an empty list skips the copy
    // and goes out with count 0.
    if (count)
        std::memcpy(r.bits, bits, count);
    CliSend(r);
}

void MsCliMsgSendManifestRequest(u32 map) {
    CliSend(RecWord{151, map});
}

void MsCliMsgSendTourMatch(u32 tournament, u32 match, u32 version) {
    // On the wire the match has 16 bits and the version 8, as kSendTourMatch states; only the
    // tournament keeps its full 32.
    CliSend(RecTriple{154, tournament, match, version});
}
