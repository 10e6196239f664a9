/*
 * Keeps the state of a player's stay in one context object, stored in a property slot, and answers
 * questions about it. The context is created with its slot, marked in game when a connect
 * succeeds, and emptied again when the game is left, while a few fields outlast that reset. Most
 * functions reach it through an asserting accessor, so they may run only while the slot is filled.
 * Map questions go through the current map id to the constant table. Team questions need instance
 * type 1, apart from the key test, and access masks are derived on first use and kept until
 * invalidated.
 */
#include <cstddef>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCli.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Text/ConstTables.h"

namespace {

// Marks a mask not derived yet. A mask that really derives to this value is simply derived again
// on each use.
constexpr u32 kMaskUnset = 0xFFFFFFFF;

MsCliContext* Ctx() {
    MsCliContext* c = MsCliGetContext();
    ASSERT(c);
    return c;
}

// Fills entries 1 to 4 in one go from the account's feature and content bits; entry 0 is not
// written.
void DeriveMasks(MsCliContext* c) {
    u32 masks[4] = {};
    MsCliNeighboursInUse().deriveAccess(GcGetAccountFeatureBits(0), GcGetAccountContentBits(0), masks);
    for (u32 i = 0; i < 4; ++i)
        c->accessMask[i + 1] = masks[i];
}

// Which entry is tested and which is returned are separate, because one derivation fills all four.
// Testing entry 1 is therefore enough before reading entry 3.
u32 Mask(u32 number, u32 tested) {
    MsCliContext* c = Ctx();
    if (c->accessMask[tested] == kMaskUnset)
        DeriveMasks(c);
    return c->accessMask[number];
}

// Null when the current id lies outside the table; the map getters below turn that into 0.
const ConstMissionRecord* CurrentMap() {
    const u32 map = Ctx()->mapId;
    return map < CONST_MISSION_COUNT ? ConstMissionGet(map) : nullptr;
}

// Team data is only meaningful in instance type 1, so callers must check the type before using the
// functions built on this.
MsnTeam* Teams() {
    MsCliContext* c = Ctx();
    ASSERT_MSG(c->instanceType == 1, "MsCliApi");
    return &c->teams;
}

MsnTeamEntry* Team(u32 index) {
    return MsnTeamGet(Teams(), index);
}

// The details a team's flag announces; a team whose details never came
// counts as having none.
const MsnTeamScoreA* PartyDetails(const MsnTeamEntry* t) {
    return (t->flags & MSN_TEAM_HAS_SCORE_A) ? t->scoreA : nullptr;
}
const MsnTeamScoreB* GuildDetails(const MsnTeamEntry* t) {
    return (t->flags & MSN_TEAM_HAS_SCORE_B) ? t->scoreB : nullptr;
}

}  // namespace

// --- Context -----------------------------------------------------------------

MsCliContext::MsCliContext() {
    for (u32& m : accessMask)
        m = kMaskUnset;
    // The last map and instance type get their empty values here and not in MsCliContextReset, so
    // they survive leaving a game.
    lastMapId = MSCLI_NO_MAP;
    lastInstanceType = MSCLI_INSTANCE_NONE;
    text.SetChunk(MSCLI_TEXT_GROWTH);
    MsnTeamInit(&teams);
    // These containers link entries through a member inside the entry itself, so they must be told
    // its offset before the first insertion.
    progressList.SetLinkOffset(i32(offsetof(MsCliProgressEntry, link)));
    feats.Initialize(offsetof(MsCliFeat, node), 8);
    pendingMatches.SetLinkOffset(i32(offsetof(MsCliMatch, pendingLink)));
    matchIds.Initialize(offsetof(MsCliMatch, node), 8);
    matches.SetChunk(64);
    manifest.receiving = MSCLI_MANIFEST_NO_BUFFER;
    manifest.state = MSCLI_MANIFEST_IDLE;
    manifest.map = MSCLI_NO_MAP;
    manifest.skillIconFiles.SetChunk(64);
}

// The frees shared with MsCliContextReset may meet a context that a reset has already emptied, so
// they have to cope with running twice.
MsCliContext::~MsCliContext() {
    // A phase still running must not complete into a context that is gone.
    if (manifest.state != MSCLI_MANIFEST_IDLE)
        MsCliNeighboursInUse().cancelWhenDone(MsCliManPhaseDone);
    MsCliClockFree(this);
    MsCliObserveFree(this);
    MsnTeamDestroy(&teams);
    MsnScoreFreeAll(&scores);
    text.Free();
}

// Hands the constructor zeroed memory, so that plain fields it does not name do not start with
// leftover bytes.
void* MsCliContext::operator new(size_t size) {
    return MEMALLOC(u32(size), MEM_FLAG_ZERO);
}

void MsCliContext::operator delete(void* p) {
    MemFree(p);
}

MsCliContext* MsCliGetContext() {
    return static_cast<MsCliContext*>(PropGetSlot(CLI_SLOT_MISSION));
}

void* MsCliContextCreate() {
    auto* c = new MsCliContext;
    // The slot must be filled before the reset, which finds the context through it and would
    // assert otherwise.
    PropSetSlot(CLI_SLOT_MISSION, c);
    MsCliContextReset();
    return c;
}

void MsCliContextDestroy(void* context) {
    auto* c = static_cast<MsCliContext*>(context);
    // Only the context still in the slot may be destroyed, since code reached from the destructor
    // may look it up there.
    ASSERT(c == MsCliGetContext());
    delete c;
}

void MsCliRegisterSlot() {
    CliRegisterSlot(CLI_SLOT_MISSION, MsCliContextCreate, MsCliContextDestroy);
}

void MsCliContextReset() {
    // Brings the context back to the state between games. The character id, account email, access
    // masks and manifest are not touched here, so what must go from those has to be cleared
    // elsewhere.
    MsCliContext* c = Ctx();
    c->characterName[0] = 0;
    // The connection block stays: a redirect's connect outlives the close
    // of the connection it leaves.
    c->connectionState = 0;
    c->districtNumber = -1;
    c->districtRegion = MSCLI_REGION_NONE;
    c->mapId = MSCLI_NO_MAP;
    c->instanceType = MSCLI_INSTANCE_NONE;
    c->missionFlags = 0;
    c->value425 = 0;
    c->lastMatchListRequest = 0;
    c->matchListAsked = 0;
    c->text.Free();
    MsCliClockFree(c);
    MsCliObserveFree(c);
    MsnTeamClear(&c->teams);
    MsnScoreFreeAll(&c->scores);
}

void MsCliLeaveGame() {
    MsCliContext* c = Ctx();
    // Makes a second call harmless: the reset below zeroes the flags, so the neighbours are told
    // once for each game joined.
    if (!(c->missionFlags & MSCLI_FLAG_IN_GAME))
        return;
    const MsCliNeighbours& n = MsCliNeighboursInUse();
    // The manifest is saved while the state of the game is still in place, before the reset wipes
    // the map and instance type.
    n.manifestSave();
    MsCliContextReset();
    n.acctReset();
    n.ciLeaveGame();
    n.commReset();
    n.pyReset();
    n.chLeaveGame();
    n.itReset();
    n.guForgetGuilds();
    n.trdReset();
    c->missionFlags &= ~MSCLI_FLAG_IN_GAME;
}

void MsCliJoinGame() {
    Ctx()->missionFlags |= MSCLI_FLAG_IN_GAME;
}

// The connected bit is set before the map step runs, so that the step sees it.
void MsCliOnConnected() {
    Ctx()->connectionState |= MSCLI_CONN_CONNECTED;
    MsCliMapEnterStep();
}

// --- Map and district ----------------------------------------------------------

u32 MsCliGetMapId() {
    return Ctx()->mapId;
}
u32 MsCliGetLastMapId() {
    return Ctx()->lastMapId;
}
u32 MsCliGetInstanceType() {
    return Ctx()->instanceType;
}
i32 MsCliGetDistrictNumber() {
    return Ctx()->districtNumber;
}
i32 MsCliGetDistrictRegion() {
    return Ctx()->districtRegion;
}
u32 MsCliGetPlayerNumber() {
    return Ctx()->playerNumber;
}
u32 MsCliIsObserving() {
    return (Ctx()->missionFlags & MSCLI_FLAG_OBSERVING) ? 1 : 0;
}
u32 MsCliIsInGame() {
    return (Ctx()->missionFlags & MSCLI_FLAG_IN_GAME) ? 1 : 0;
}
u32 MsCliGetFlag2() {
    return (Ctx()->missionFlags & MSCLI_FLAG_2) ? 1 : 0;
}
u32 MsCliGetFlag3() {
    return (Ctx()->missionFlags & MSCLI_FLAG_3) ? 1 : 0;
}
// The same bit stops MsCliSaveResumeRecord from writing a record.
u32 MsCliGetStateFlag0() {
    return (Ctx()->connectionState & MSCLI_CONN_FROM_392) ? 1 : 0;
}
// Covers both stages of getting to a server: the request for one and the connect that follows.
u32 MsCliIsConnecting() {
    return (Ctx()->connectionState & (MSCLI_CONN_CONNECTING | MSCLI_CONN_REQUEST)) ? 1 : 0;
}

u32 MsCliGetMapType() {
    const ConstMissionRecord* r = CurrentMap();
    return r ? r->mapType : 0;
}
u32 MsCliGetMapFlags() {
    const ConstMissionRecord* r = CurrentMap();
    return r ? r->flags : 0;
}
u32 MsCliGetMapArea() {
    const ConstMissionRecord* r = CurrentMap();
    return r ? r->continent : 0;
}
u32 MsCliIsMapChapter5() {
    const ConstMissionRecord* r = CurrentMap();
    return r && r->mapClass == 5 ? 1 : 0;
}
u32 MsCliIsCrossRegionMap() {
    return u32(MsnTeamTest(GcGetCurrentRegion(), MsCliGetInstanceType(), MsCliGetMapType(), MsCliGetMapFlags()));
}
u32 MsCliIsSeparateRegion() {
    const i32 home = GcGetHomeRegion();
    return home == 5 || home == 6 ? 1 : 0;
}
// An id beyond the table gives 17, the value that OnErrorRedirect takes as having no server kind.
u32 MsCliServerKindForMap(u32 map, u32 town) {
    if (map >= CONST_MISSION_COUNT)
        return 17;
    return MsCliNeighboursInUse().serverKind(town, ConstMissionGet(map)->mapType);
}

const u8* MsCliGetCharacterId() {
    return Ctx()->characterId;
}
void MsCliSetCharacterId(const void* record) {
    std::memcpy(Ctx()->characterId, record, sizeof Ctx()->characterId);
}
const char16_t* MsCliGetCharacterName() {
    return Ctx()->characterName;
}
// Null is stored as an empty name, and the copy is bounded by the size of the field.
void MsCliSetCharacterName(const char16_t* text) {
    StrCopyW(Ctx()->characterName, text ? text : u"", MSCLI_NAME_CHARS);
}
const char16_t* MsCliGetAccountEmail() {
    return Ctx()->accountEmail;
}
void MsCliSetAccountEmail(const char16_t* text) {
    StrCopyW(Ctx()->accountEmail, text ? text : u"", MSCLI_EMAIL_CHARS);
}
u32 MsCliGetServerValue425() {
    return Ctx()->value425;
}

u32 MsCliGetScoreTime(u32 index) {
    const MsnScoreArray& scores = Ctx()->scores;
    const MsnScoreEntry* e = index < scores.Count() ? scores[index] : nullptr;
    if (!e)
        return 0;
    // For a running entry the time field is its start; for a stopped one it is the time already
    // elapsed. With a limit the result counts down and stops at 0: started at 10000, now 25000,
    // limit 60000 gives 60000 - 15000 = 45000.
    const u32 elapsed = (e->flags & MSN_SCORE_RUNNING) ? TimeGetMs() - e->time : e->time;
    if (!e->limit)
        return elapsed;
    return elapsed < e->limit ? e->limit - elapsed : 0;
}

// --- Access masks --------------------------------------------------------------

void MsCliInvalidateAccessMasks() {
    // Nothing is derived here; the next getter finds its entry unset and does it. Call this when
    // the account's bits change, or the old masks stay in use.
    for (u32& m : Ctx()->accessMask)
        m = kMaskUnset;
}
u32 MsCliGetAccessMask() {
    // Read first so that the masks are derived before entry 3 is taken.
    const u32 one = Mask(1, 1);
    return Mask(3, 1) | one;
}
u32 MsCliGetAccessMask1() {
    return Mask(1, 1);
}
u32 MsCliGetAccessMask2() {
    return Mask(2, 2);
}

// --- Teams ---------------------------------------------------------------------

u32 MsCliGetTeamCount() {
    return Teams()->count;
}

// A missing key gives 0, so the result alone does not prove that the team exists; MsCliIsTeamKey
// does.
u32 MsCliFindTeam(u32 key, u32 n) {
    const MsnTeamEntry* t = MsnTeamFind(Teams(), key, n);
    return t ? t->index : 0;
}

// Reads the teams directly and not through Teams(), so it may be called in other instance types
// without asserting.
u32 MsCliIsTeamKey(u32 key) {
    return MsnTeamFind(&Ctx()->teams, key, 0) ? 1 : 0;
}

// Appends to what the list already holds and skips the empty places in the index.
void MsCliListTeamKeys(TArray<u32>* out) {
    const MsnTeam* teams = Teams();
    out->Reserve(out->Count() + teams->count);
    for (const MsnTeamEntry* t : teams->byIndex)
        if (t)
            out->Push(t->key);
}

const TextWord* MsCliGetTeamName(u32 index) {
    const MsnTeamEntry* t = Team(index);
    if (!t)
        return TextEncodeId(3);
    // Party details win over guild details, and the team's own name is used when neither has
    // arrived. Rank and rating choose in the same order.
    if (const MsnTeamScoreA* party = PartyDetails(t))
        return TextEncodeIdArgs(8, {TextArgStr(7, party->text)});
    if (const MsnTeamScoreB* guild = GuildDetails(t))
        return TextEncodeIdArgs(2654, {TextArgStr(7, guild->text), TextArgStr(8, guild->tag)});
    return TextEncodeIdArgs(2656, {TextArgStr(7, t->name)});
}

u32 MsCliGetTeamValue(u32 index) {
    const MsnTeamEntry* t = Team(index);
    return t ? t->ref1 : 0;
}

u32 MsCliGetTeamKind(u32 index) {
    const MsnTeamEntry* t = Team(index);
    return t ? t->ref2 : MSN_TEAM_DEFAULT_REF2;
}

u32 MsCliGetTeamRank(u32 index) {
    const MsnTeamEntry* t = Team(index);
    if (!t)
        return 0;
    if (const MsnTeamScoreA* party = PartyDetails(t))
        return party->value1;
    if (const MsnTeamScoreB* guild = GuildDetails(t))
        return guild->value1;
    return 0;
}

u32 MsCliGetTeamRating(u32 index) {
    const MsnTeamEntry* t = Team(index);
    if (!t)
        return 0;
    if (const MsnTeamScoreA* party = PartyDetails(t))
        return party->value2;
    if (const MsnTeamScoreB* guild = GuildDetails(t))
        return guild->value2;
    return 0;
}

const u32* MsCliGetTeamGuildEmblem(u32 index) {
    const MsnTeamEntry* t = Team(index);
    if (!t || !(t->flags & 0x4))
        return nullptr;
    const MsnTeamScoreB* guild = GuildDetails(t);
    if (!guild)
        return nullptr;
    // The caller gets a pointer to a buffer of its thread, so the result holds only until the next
    // call there. Copying also keeps it valid if the team's details are freed.
    static thread_local u32 emblem[7];
    static_assert(sizeof emblem == sizeof guild->data);
    std::memcpy(emblem, guild->data, sizeof emblem);
    return emblem;
}

u32 MsCliGetTeamRegion(u32 index) {
    const MsnTeamEntry* t = Team(index);
    return t ? t->ref2 : MSN_TEAM_DEFAULT_REF2;
}

void MsCliPackData(const MsnSummary& record, TArray<u8>* out) {
    MsnSummaryWrite(record, out);
}

int MsCliUnpackData(u32 size, const u8* blob, MsnSummary* record, bool* upgraded) {
    return MsnSummaryRead(size, blob, record, upgraded);
}
