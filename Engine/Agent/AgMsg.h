#pragma once
// The agent messages of the game channel (0, 0): server ids 31-48 drive
// both agent sets, client ids 11 and 12 tell the server its time steps
// stopped and resumed.
//
// Server messages are outside data: a message naming an agent the world
// does not hold (or a free slot the creation cannot use), a position outside
// the world rectangle, a float that is not finite, or a fraction, mode,
// speed, rate, spacing or time out of range is logged at level 2 and
// ignored before anything changes; the connection is always kept.
#include "Net/Msg/Msg.h"

constexpr u32 AG_MSG_RECV_COUNT = 18;  // ids 31-48
constexpr u32 AG_MSG_SEND_COUNT = 2;   // ids 11, 12
// Message 33 names agents below this id, so the agent arrays stay small.
constexpr u32 AG_MSG_MAX_AGENT_ID = 0x40000;

enum : u32 {
    AG_MSG_TIME_STEPS_STOPPED = 11,
    AG_MSG_TIME_STEPS_RESUMED = 12,
    AG_MSG_TIME_STEP = 31,
    AG_MSG_SET_TIME = 32,
    AG_MSG_CREATE = 33,
    AG_MSG_REMOVE = 34,
    AG_MSG_EVENT = 35,
    AG_MSG_POSITION_CHECK = 36,
    AG_MSG_AUX_WORD = 37,
    AG_MSG_FACING = 38,
    AG_MSG_FLAGS = 39,
    AG_MSG_SPEED = 40,
    AG_MSG_STOP = 41,
    AG_MSG_MOVE_TO_POINT = 42,
    AG_MSG_MOVE_TO_AGENT = 43,
    AG_MSG_SPEED_MODE = 44,
    AG_MSG_PLACE = 45,
    AG_MSG_STOP_TURNING = 46,
    AG_MSG_TURN = 47,
    AG_MSG_CREATE_WORD = 48,
};

// A float field's descriptor word; type below 4 and shift below 16.
MsgFieldDesc AgMsgFloatDesc(u32 type, u32 shift);
// Builds the formats (once) and registers both tables on channel (0, 0),
// after the channel's connection level.
void AgMsgRegister();
const MsgRecvDef* AgMsgRecvTable();  // AG_MSG_RECV_COUNT entries, in id order
const MsgSendDef* AgMsgSendTable();  // AG_MSG_SEND_COUNT entries
