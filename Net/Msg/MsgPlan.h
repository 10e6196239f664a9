#pragma once
// Receive formats compiled once, when they are registered, into the steps the
// decoder runs: a message then costs a few steps rather than a trip through
// the descriptor words per field, and a run of scalar fields decodes in one
// loop. Between the channel registry and the connections only.
#include "Net/Msg/Msg.h"

enum MsgStepKind : u8 {
    MSG_STEP_SCALARS,  // `units` values of 1-4 wire bytes, each widened to 4
    MSG_STEP_BYTES,    // `wire` bytes as they are
    MSG_STEP_ARRAY,    // u16 count up to `max`, then count << shift bytes
    MSG_STEP_STRING,   // u16 length below `max`, then that many UTF-16 units
    MSG_STEP_GROUP,    // u8 repetitions, up to `max`, of the steps after it
};

constexpr u32 MSG_STEP_UNITS = 16;  // scalar values one step holds

struct MsgStep {
    MsgStepKind kind;
    u8 shift;    // ARRAY: element size
    u16 units;   // SCALARS
    u32 wire;    // SCALARS, BYTES: wire bytes
    u32 max;     // ARRAY, STRING, GROUP
    u64 widths;  // SCALARS: wire width in 4 bits per value, first lowest; 0 past the last
};

struct MsgRecvPlan {
    MsgRecvHandler handler;  // null: the id has no format
    u32 first;               // its steps within MsgRecvPlans::steps
    u32 count;
    // One scalar step and nothing else (a format without fields gets an empty
    // one): most messages, which the decoder takes in one go when whole.
    bool flat;
};

struct MsgRecvPlans {
    const MsgRecvPlan* byId;
    u32 ids;
    const MsgStep* steps;
};

// Valid while the channel is held: its tables no longer change then.
MsgRecvPlans MsgChannelRecvPlans(MsgChannel* channel);
