#pragma once
// Two containers of the game windows. The placement container keeps its
// children at its corner nearest to the screen edge. The frame-queue
// container, on top of it, holds frames that must be shown one at a time
// (offers, questions) and activates them in turn across every queue
// container: by priority, then by arrival.
#include "Engine/Frame/Fr.h"

// wparam of messages 64 (placement) and 69 (queue); lparam: FrHandle* out,
// may be null. The result is the new child too.
struct UiPlacementChild {
    u32 style;
    u32 childId;
    FrMsgProc proc;
    FrParam param;
};

enum UiPlacementMessage : u32 {
    UI_PLACE_MSG_CREATE = 64,   // the child gets style bits 0x300
    UI_PLACE_MSG_DESTROY = 65,  // wparam: child id, which must exist
    UI_PLACE_MSG_GET = 66,      // wparam: child id; lparam: FrHandle* out
};

u32 UiPlacementContainerProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The anchor flags of a frame at (x, y, width, height) in its parent: the
// nearer edge of each axis, none where it is about centred.
u32 UiPlacementAnchorFlags(float x, float y, float width, float height, float parentWidth, float parentHeight);

// Creation parameter: the priority; higher ones are served first.
u32 UiFrameQueueProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Container style: destroyed with its last child.
constexpr u32 UI_QUEUE_STYLE_TRANSIENT = 0x400;

enum UiFrameQueueMessage : u32 {
    UI_QUEUE_MSG_CLEAR = 67,  // destroys every child
    UI_QUEUE_MSG_CLOSE = 68,  // wparam: child id
    UI_QUEUE_MSG_ADD = 69,    // as UI_PLACE_MSG_CREATE, queued
    UI_QUEUE_MSG_GET = 71,    // wparam: child id; lparam: FrHandle* out
};

// Messages the queued children receive.
enum UiFrameQueueChildMessage : u32 {
    UI_QUEUE_CHILD_ACTIVE = 64,   // it is shown now
    UI_QUEUE_CHILD_CLOSE = 65,    // wparam: u32* flag, preset 1; left 1 it is hidden
    UI_QUEUE_CHILD_WAITING = 66,  // another frame waits behind it
};

// Notifications from the children to their container; for the two
// questions `first` is a u32* the answer goes to.
enum UiFrameQueueNotify : u32 {
    UI_QUEUE_DONE = 6,          // off the queue and hidden
    UI_QUEUE_DONE_SHOWN = 7,    // off the queue, left as it is
    UI_QUEUE_HIDE = 8,          // hidden, still queued
    UI_QUEUE_REQUEUE = 9,       // back at the end of the queue
    UI_QUEUE_IS_ACTIVE = 10,
    UI_QUEUE_HAS_FOLLOWER = 11,  // a queued sibling comes after it
};

// Broadcast: wparam 1 when a frame became active, 0 when one was hidden.
constexpr u32 UI_QUEUE_BROADCAST = 0x10000099;

// A child's user data while it is not queued; otherwise its sequence number.
constexpr u32 UI_QUEUE_NOT_QUEUED = 0xFFFFFFFFu;

u32 UiFrameQueueNextSequence();
FrHandle UiFrameQueueActive();
// Tests: where the shared sequence counter stands.
void UiFrameQueueSetSequence(u32 counter);
