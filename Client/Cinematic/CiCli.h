#pragma once
// The cinematic client: the server sends a script in pieces, names the
// characters that act in it, begins it, plays its scenes and lets it end;
// the game view advances it every frame and asks for skips. One cinematic
// runs at a time, in context slot 12; agent kind 5 marks its presence.
#include "Base/rtl/Types.h"
#include "Client/Cinematic/CiScript.h"

constexpr u32 CI_SLOT = 12;
// Scripts arrive in pieces of at most 1024 bytes; a whole script is a few
// kilobytes. One that grows past this is dropped.
constexpr u32 CI_SCRIPT_MAX_BYTES = 1u << 20;

enum : u32 {
    CI_EVENT_NOTIFY = 0x10000074,
    CI_EVENT_BEGUN = 0x10000075,
    CI_EVENT_ENDED = 0x10000079,
    CI_EVENT_EMPTY = 0x1000007a,
};

struct CiCliContext {
    u32 agent = 0;
    CiCinematic* running = nullptr;
    TArray<u8> script;
    bool dropping = false;  // the script being collected passed the bound
};

CiCliContext* CiCliGetContext();
void CiCliRegisterSlot();
void CiCliMsgRegister();
// The format tables: eight receive entries (255-262), one send entry (102).
constexpr u32 CI_MSG_RECV_COUNT = 8;
constexpr u32 CI_MSG_SEND_COUNT = 1;
const struct CliRecvDef* CiCliMsgRecvTable();
const struct MsgSendDef* CiCliMsgSendTable();

// What the client calls outside itself; the defaults do nothing (mission id
// 0) until the program installs the map, agent-view and download sides.
struct CiCliNeighbours {
    i32 (*missionId)();
    void (*mapSuspend)();
    void (*mapResume)();
    void (*viewCinematicBegin)();
    void (*viewCinematicEnd)();
    void (*downloadsHeld)(u32 on);
    void (*broadcast)(u32 code, const u32* words, u32 count);
    void (*sendSkip)();
};
const CiCliNeighbours* CiCliDefaultNeighbours();
void CiCliSetNeighbours(const CiCliNeighbours* neighbours);  // null: the defaults
const CiCliNeighbours& CiCliNeighboursInUse();

u32 CiCliIsRunning();
// Advances the running cinematic and gives its camera; flags bit 1 while the
// focus moves, bit 0 when the cinematic ended in this call. Without a
// running cinematic (a skip ended it) it returns flags 1 and changes nothing.
u32 CiCliUpdateCamera(float position[3], float focus[3], float seconds, float* fov, u32* flags);
void CiCliRequestSkip();
void CiCliLeaveMap();
void CiCliLeaveGame();

// The operations of the server messages.
void CiCliSkip();
void CiCliNotify(u32 a, u32 b);
void CiCliPlayScene(u32 scene);
void CiCliStartEmpty(u32 flag);
void CiCliAddCharacter(u32 token, u32 agent, const char16_t* name);
void CiCliBegin();
void CiCliScriptPiece(u32 count, const u8* bytes);
void CiCliEndWhenDone();
