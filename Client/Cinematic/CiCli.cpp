// The cinematic client's context, its server messages 255-262 and client
// message 102, the life of the running cinematic and agent kind 5.
#include "Client/Cinematic/CiCli.h"

#include <cstring>
#include <iterator>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/CliModule.h"
#include "Engine/Agent/AgKind.h"
#include "Engine/Agent/AgWorld.h"
#include "Net/Login/Gc.h"

using namespace climsg;

namespace {

void Nothing() {}

// Stands in until CiCliSetNeighbours installs another table, so callers need no null checks. The
// entries follow the member order of CiCliNeighbours; two swapped entries of the same type would
// still compile.
const CiCliNeighbours kDefaults = {
    [] { return i32(0); },
    Nothing,
    Nothing,
    Nothing,
    Nothing,
    [](u32) {},
    [](u32 code, const u32* words, u32 count) {
        // The word list has to be spelled out per count, and anything above two sends just the
        // first two. The broadcasts made here carry two at most.
        switch (count) {
        case 0: CliBroadcast(code); break;
        case 1: CliBroadcast(code, {words[0]}); break;
        default: CliBroadcast(code, {words[0], words[1]}); break;
        }
    },
    [] {
        if (GcGameConn())
            CliSendId(102);
        else
            LogPrintfA(2, "CiCli: no game connection for the skip request");
    },
};
const CiCliNeighbours* s_neighbours = &kDefaults;

const CiCliNeighbours& N() {
    return *s_neighbours;
}

// For callers that cannot work without a context. Code that may run without one uses
// CiCliGetContext and checks the result.
CiCliContext* Ctx() {
    CiCliContext* c = CiCliGetContext();
    ASSERT_MSG(c, "CiCliApi: no cinematic context on this thread");
    return c;
}

// The words live only for the duration of the call, so the neighbour must not keep the pointer.
void Broadcast(u32 code, std::initializer_list<u32> words = {}) {
    N().broadcast(code, words.begin(), u32(words.size()));
}

void AgentNotify(const AgNotifyRecord* r) {
    CiCliContext* c = CiCliGetContext();
    if (!c)
        return;
    if (r->code == AG_NOTIFY_CREATED)
        c->agent = r->agent;
    else if (r->code == AG_NOTIFY_REMOVED)
        c->agent = 0;
}

// The auxiliary word comes with the server's agent message: one that is
// not 0 is logged, and the agent still marks the cinematic.
void AgentFactory(AgentId agent, u32, u32 auxWord, AgNotifyCallback* callback, void** object) {
    if (auxWord != 0)
        LogPrintfA(2, "CiCliAgent: auxiliary word %u", auxWord);
    Ctx()->agent = agent;
    *callback = AgentNotify;
    *object = nullptr;
}

void* Create() {
    // The agent kind is registered only when the agent world already has its slot on this thread.
    if (PropGetSlot(AG_PROP_SLOT))
        AgRegisterKind(AG_KIND_CINEMATIC, AgentFactory);
    auto* c = new CiCliContext;
    c->script.SetChunk(256);
    PropSetSlot(CI_SLOT, c);
    return c;
}

void Destroy(void* context) {
    auto* c = static_cast<CiCliContext*>(context);
    // Works from the pointer it was given and destroys the cinematic directly; End would look the
    // context up in its slot, call the neighbours and could broadcast.
    if (c->running)
        CiCinematicDestroy(c->running);
    c->script.Free();
    delete c;
}

// Requires a running cinematic, which both callers make sure of. The map suspension, the view
// change and the download hold made here are undone by End.
void BeginSteps(u32 flag) {
    CiCliContext* c = Ctx();
    CiCinematicBegin(c->running);
    N().mapSuspend();
    N().viewCinematicBegin();
    Broadcast(CI_EVENT_BEGUN, {flag});
    N().downloadsHeld(1);
}

void End(u32 broadcast) {
    CiCliContext* c = Ctx();
    if (!c->running)
        return;
    // The volumes are restored from the cinematic, so this has to happen while it still exists.
    CiCinematicRestoreVolumes(c->running);
    N().mapResume();
    N().viewCinematicEnd();
    CiCinematic* gone = c->running;
    // Cleared before the destruction and the broadcast, so that a listener asking CiCliIsRunning
    // gets 0 and a nested End returns at once.
    c->running = nullptr;
    CiCinematicDestroy(gone);
    if (broadcast)
        Broadcast(CI_EVENT_ENDED);
    N().downloadsHeld(0);
}

// A new script replaces a running cinematic.
void Replace() {
    // Ends the old cinematic with its broadcast, so listeners see the end of one before the
    // beginning of the next. Costs nothing when none is running.
    CiCliContext* c = Ctx();
    if (!c->running)
        return;
    LogPrintfA(0, "Cinematic already running (map #%d)", N().missionId());
    CiCinematicStop(c->running);
    End(1);
}

// Messages 257, 259, 260 and 262 come only while a cinematic runs; others
// are ignored.
CiCinematic* Running(const char* what) {
    CiCinematic* r = Ctx()->running;
    if (!r)
        LogPrintfA(2, "CiCli: %s without a running cinematic", what);
    return r;
}

// ---------------------------------------------------------------------------
// Messages

constexpr u32 kNameUnits = 80;
constexpr u32 kPieceBytes = 1024;

// The receive records start with the message id, followed by the fields in the order of the
// definitions below. Numbers take a whole word here even where the message sends 8 or 16 bits.
struct RecId {
    u32 id;
};
struct RecWord {
    u32 id, a;
};
struct RecPair {
    u32 id, a, b;
};
struct RecCharacter {
    u32 id, token, agent;
    char16_t name[kNameUnits];
};
struct RecPiece {
    u32 id, count;
    u8 bytes[kPieceBytes];
};

void OnSkip(const RecId&) {
    CiCliSkip();
}
void OnNotify(const RecPair& r) {
    CiCliNotify(r.a, r.b);
}
void OnScene(const RecWord& r) {
    CiCliPlayScene(r.a);
}
void OnStartEmpty(const RecWord& r) {
    CiCliStartEmpty(r.a);
}
void OnCharacter(const RecCharacter& r) {
    // A name of all 80 units arrives without a terminator, so the copy has room for one more.
    char16_t name[kNameUnits + 1];
    std::memcpy(name, r.name, sizeof r.name);
    name[kNameUnits] = 0;
    CiCliAddCharacter(r.token, r.agent, name);
}
void OnBegin(const RecId&) {
    CiCliBegin();
}
void OnPiece(const RecPiece& r) {
    // The count comes from the message, and the array holds no more than kPieceBytes; 2000 would
    // be taken as 1024.
    CiCliScriptPiece(r.count < kPieceBytes ? r.count : kPieceBytes, r.bytes);
}
void OnEndWhenDone(const RecId&) {
    CiCliEndWhenDone();
}

constexpr u32 kSkip[] = {255};
constexpr u32 kNotify[] = {256, kU8, kU8};
constexpr u32 kScene[] = {257, kU8};
constexpr u32 kStartEmpty[] = {258, kU8};
constexpr u32 kCharacter[] = {259, kU32, kU16, Str(kNameUnits)};
constexpr u32 kBegin[] = {260};
constexpr u32 kPiece[] = {261, List8(kPieceBytes), kData};
constexpr u32 kEndWhenDone[] = {262};
constexpr u32 kSkipRequest[] = {102};

const CliRecvDef kRecvs[] = {
    CliRecvEntry<RecId, OnSkip>(kSkip),
    CliRecvEntry<RecPair, OnNotify>(kNotify),
    CliRecvEntry<RecWord, OnScene>(kScene),
    CliRecvEntry<RecWord, OnStartEmpty>(kStartEmpty),
    CliRecvEntry<RecCharacter, OnCharacter>(kCharacter),
    CliRecvEntry<RecId, OnBegin>(kBegin),
    CliRecvEntry<RecPiece, OnPiece>(kPiece),
    CliRecvEntry<RecId, OnEndWhenDone>(kEndWhenDone),
};
const MsgSendDef kSends[] = {CliSendEntry(kSkipRequest)};
// The counts given to CliMsgRegister are constants from the header; this keeps them equal to the
// tables.
static_assert(std::size(kRecvs) == CI_MSG_RECV_COUNT && std::size(kSends) == CI_MSG_SEND_COUNT);

}  // namespace

CiCliContext* CiCliGetContext() {
    return static_cast<CiCliContext*>(PropGetSlot(CI_SLOT));
}

void CiCliRegisterSlot() {
    CliRegisterSlot(CI_SLOT, Create, Destroy);
}

void CiCliMsgRegister() {
    CliMsgRegister(CLI_SET_CINEMATIC, kSends, CI_MSG_SEND_COUNT, kRecvs, CI_MSG_RECV_COUNT);
}

const CliRecvDef* CiCliMsgRecvTable() {
    return kRecvs;
}

const MsgSendDef* CiCliMsgSendTable() {
    return kSends;
}

const CiCliNeighbours* CiCliDefaultNeighbours() {
    return &kDefaults;
}

void CiCliSetNeighbours(const CiCliNeighbours* neighbours) {
    s_neighbours = neighbours ? neighbours : &kDefaults;
}

const CiCliNeighbours& CiCliNeighboursInUse() {
    return N();
}

u32 CiCliIsRunning() {
    const CiCliContext* c = CiCliGetContext();
    return c && c->running ? 1u : 0u;
}

// Advances the running cinematic and reads its camera. Bit 0 of flags, also the return value, says
// that no cinematic goes on after this call; if none was running, position, focus and fov are left
// untouched.
u32 CiCliUpdateCamera(float position[3], float focus[3], float seconds, float* fov, u32* flags) {
    *flags = 0;
    CiCliContext* c = Ctx();
    if (!c->running) {
        *flags = 1;
        return 1;
    }
    CiCinematic* r = c->running;
    CiCinematicAdvance(r, seconds);
    CiCinematicGetCamera(r, position, focus, fov, flags);
    // CiCliEndWhenDone only sets the flag; the end comes here once the last event is gone. The
    // camera was read before, because End destroys r.
    if ((r->flags & CI_FLAG_ENDING) && r->eventTrack.empty()) {
        *flags |= 1;
        End(1);
    }
    return *flags & 1;
}

// Only asks the server. Nothing stops here; playback is stopped by CiCliSkip when message 255
// arrives.
void CiCliRequestSkip() {
    if (CiCliIsRunning())
        N().sendSkip();
}

void CiCliLeaveMap() {
    CiCliContext* c = Ctx();
    // No end broadcast on leaving a map. A half-received script is thrown away too, so that its
    // pieces cannot mix with those of the next map.
    End(0);
    c->script.Free();
    c->dropping = false;
    c->agent = 0;
}

void CiCliLeaveGame() {
    if (CiCliGetContext())
        CiCliLeaveMap();
}

void CiCliSkip() {
    if (CiCinematic* r = Ctx()->running)
        CiCinematicStop(r);
}

void CiCliNotify(u32 a, u32 b) {
    const CiCinematic* r = Ctx()->running;
    if (r && (r->flags & CI_FLAG_PLAYING))
        Broadcast(CI_EVENT_NOTIFY, {a, b});
}

void CiCliPlayScene(u32 scene) {
    if (CiCinematic* r = Running("scene"))
        CiCinematicPlayScene(r, scene);
}

// Starts a cinematic from a script of a single zero byte and begins it at once, without waiting
// for message 260. Listeners can tell it by the word 0 in CI_EVENT_BEGUN, where CiCliBegin sends
// 1.
void CiCliStartEmpty(u32 flag) {
    Replace();
    CiCliContext* c = Ctx();
    c->running = CiCinematicCreate(1, reinterpret_cast<const u8*>("\0"));
    c->script.Free();
    c->dropping = false;
    BeginSteps(0);
    if (flag)
        Broadcast(CI_EVENT_EMPTY);
}

void CiCliAddCharacter(u32 token, u32 agent, const char16_t* name) {
    if (CiCinematic* r = Running("character"))
        CiCinematicAddCharacter(r, token, agent, name);
}

void CiCliBegin() {
    if (Running("begin"))
        BeginSteps(1);
}

// Collects a script until an empty piece closes it: pieces of 1024, 1024, 300 and 0 bytes make a
// script of 2348. The cinematic is then created but not begun, which leaves room for characters
// before CiCliBegin.
void CiCliScriptPiece(u32 count, const u8* bytes) {
    Replace();
    CiCliContext* c = Ctx();
    if (count > 0) {
        if (c->dropping)
            return;
        // Added in 64 bits so that the sum cannot wrap. After an overflow the remaining pieces are
        // ignored until the empty one, which clears the flag and creates nothing.
        if (u64(c->script.Count()) + count > CI_SCRIPT_MAX_BYTES) {
            LogPrintfA(2, "Cinematic script dropped: more than %u bytes", CI_SCRIPT_MAX_BYTES);
            c->script.Free();
            c->dropping = true;
            return;
        }
        const u32 at = c->script.Count();
        c->script.SetCount(at + count);
        std::memcpy(c->script.Ptr() + at, bytes, count);
        return;
    }
    if (c->dropping) {
        c->dropping = false;
        return;
    }
    c->running = CiCinematicCreate(c->script.Count(), c->script.Ptr());
    c->script.Free();
}

void CiCliEndWhenDone() {
    if (CiCinematic* r = Running("end"))
        r->flags |= CI_FLAG_ENDING;
}
