#pragma once
// The character message set on the game channel (0, 0): 202 server-to-client
// formats (ids 49-254) and 83 client-to-server formats (ids 13-101).
//
// Start-up, in this order and before any per-thread context or game
// connection exists: CharMsgRegisterSlot, then CharMsgRegister (once per
// registration of the channel; an id entered twice is fatal).
//
// Server messages are outside data: the channel refuses what breaks a format
// (the connection drops), and every receive handler accepts what remains.
// The handler operations behind them (ChCliMsgOps.h) log and drop values
// they cannot use; no server value reaches a fatal assertion.
#include "Net/Msg/Msg.h"

constexpr u32 CHAR_MSG_RECV_COUNT = 202;
constexpr u32 CHAR_MSG_SEND_COUNT = 83;
constexpr u32 CHAR_PROP_SLOT = 11;

void CharMsgRegister();
// The character client's context in per-thread slot 11.
void CharMsgRegisterSlot();

// The tables themselves, for checks and tools.
const MsgRecvDef* CharMsgRecvTable();  // CHAR_MSG_RECV_COUNT entries
const MsgSendDef* CharMsgSendTable();  // CHAR_MSG_SEND_COUNT entries
