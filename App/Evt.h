#pragma once
// The event system: per-thread event contexts, their handlers, queues and
// timers, the scheduler that runs every context on the workers, and event
// recording and playback.
#include "Base/rtl/Types.h"

struct EvtContext;
struct HandleRecord;
struct PropContext;

enum EvtId : u32 {
    EvtIdAppActive = 0,
    EvtIdTick = 1,
    EvtIdRender = 2,
    EvtIdStart = 4,
    EvtIdMouseCapture = 5,
    EvtIdShutdown = 6,
    EvtIdSyncMismatch = 7,
    EvtIdChar = 13,
    EvtIdKeyDown = 20,
    EvtIdKeyUp = 21,
    EvtIdFocusLost = 22,
    EvtIdMouseMoveRelative = 23,
    EvtIdMouseDown = 24,
    EvtIdMouseLeave = 25,
    EvtIdMouseMove = 26,
    EvtIdMouseUp = 27,
    EvtIdMouseWheel = 28,
    EvtIdWindowMoved = 29,
    EvtIdPost = 30,
    EvtIdFocusGained = 31,
    EvtIdWindowSize = 32,
    EvtIdReplayEnd = 33,
    EvtIdTimer = 34,
    EvtIdBarrier = 35,
    EvtIdSyncValue = 36,
};
constexpr u32 EVT_ID_COUNT = 37;
constexpr u32 EVT_HANDLER_IDS = 34;  // 0..33 take handlers
constexpr u32 EVT_KEY_COUNT = 117;
constexpr u32 EVT_BUTTON_COUNT = 5;
constexpr u32 EVT_TICK_CLAMP = 600000;
constexpr u32 EVT_MAX_WAIT = 16;
// Payload size of each id; -1 = variable.
extern const i32 g_evtPayloadSize[EVT_ID_COUNT];

enum : u32 {
    EVT_MODE_REPLAYED = 1,
    EVT_MODE_LIVE = 2,
};

// What every handler receives first.
struct EvtCallRecord {
    u32 mode;
    u32 id;
    u32 size;
    u32* stop;   // write non-zero to end the dispatch
    void* extra; // render: the sync value (u32[2])
    HandleRecord* device;  // render: the graphics device given to EvtSetRenderDevice
};
using EvtHandler = void (*)(EvtCallRecord* call, const void* payload);

// Header of the start event's payload; the start data follows.
#pragma pack(push, 1)
struct EvtStartHeader {
    u64 fileTime;
    u32 ms;
    u32 extraSize;
};
#pragma pack(pop)
static_assert(sizeof(EvtStartHeader) == 16);

enum : u32 {
    EVT_CTX_INTERACTIVE = 0x001,
    EVT_CTX_REPLAYING = 0x004,
    EVT_CTX_QUIT_WHEN_EXHAUSTED = 0x010,
    EVT_CTX_STARTED = 0x040,
    EVT_CTX_DESTROY = 0x080,
    EVT_CTX_MODE_REPLAYED = 0x100,
    EVT_CTX_MODE_LIVE = 0x200,
    EVT_CTX_WAITING = 0x400,
    EVT_CTX_FAST_PLAYBACK = 0x1000,
};

// Context and handlers (the calling thread's context).
EvtContext* EvtGetContext();
u32 EvtIsPlayback();
void EvtRegisterHandler(u32 id, EvtHandler handler, i32 priority);
void EvtUnregisterHandler(u32 id, EvtHandler handler);

// Posts event 30 {code, tag, size, data}; any thread. 0 when refused (the
// queue is closed, or the payload is too large to record).
u32 EvtPost(EvtContext* context, u32 tag, u32 code, const void* data, u32 size);
u32 EvtPostMany(EvtContext* context, u32 tag, u32 code, u32 count, const void* const* pieces,
                const u32* sizes);
void EvtClose();
void EvtSetExitHook(void (*hook)());
// One callback run once when the interactive context is destroyed (after the
// exit hook and after the context's render device is closed), then cleared;
// a later call replaces an earlier callback.
void EvtSetCloseHook(void (*hook)());
void EvtBarrierPass(EvtContext* context, u32 id);
void EvtBeginMouseCapture(u32 button);  // relative mouse mode while it is held
void EvtOsEndCapture();
u32 EvtIsKeyDown(u32 key);
u32 EvtIsButtonDown(u32 button);
// Caps Lock (key 5) only.
u32 EvtIsKeyToggled(u32 key);
// The process-wide input-method pair the indicator is drawn from: the OS
// pump writes {state word, language kind} from every state record, the
// focused edit box {state word, 5} or {state word, 0}.
void EvtOsSetImeIndicator(u32 first, u32 second);
u32 EvtOsGetImeIndicator();
u32 EvtOsGetImeIndicatorMode();
// The graphics device the calling thread's render events carry; the context
// keeps its own handle on it until it ends. (The graphics layer's device
// hook, EvtGrSetDevice, is the engine's own and lives with it.)
void EvtSetRenderDevice(HandleRecord* device);
// The last screen size of event 32 in pixels; 0 x 0 before one arrived.
void EvtGetScreenSize(u32* width, u32* height);
// Mode 1 locks the pointer: the OS pointer is saved and hidden and event 5
// is posted with 0. Mode 0 releases it: the pointer comes back where it was
// and event 5 is posted with 1. 1 when the mode was applied, 0 for a mode
// the OS layer does not offer.
enum : u32 {
    EVT_POINTER_FREE = 0,
    EVT_POINTER_LOCKED = 1,
};
u32 EvtPointerLock(u32 mode);

// Context timers, on the calling thread's context clock; each fires once
// during a render event.
using EvtTimerFn = EvtHandler;  // called with id 34 and {u32 param, f32 elapsed s}
void EvtSetTimer(EvtTimerFn callback, u32 param, float delaySeconds);
void EvtKillTimer(EvtTimerFn callback, u32 param);

// The scheduler.
struct EvtSource;
EvtContext* EvtContextCreate(u32 flags, EvtHandler start, u32 startSize, const void* startData,
                             EvtSource* source, const char16_t* recordFile);
u32 EvtSchedule(EvtContext* context);
void EvtRunMain(EvtHandler start, u32 size, const void* data, const char16_t* recordFile);
// The same, with start-data bytes [offset, offset + size) blanked in the record.
void EvtRunMainRedacted(EvtHandler start, u32 size, const void* data, const char16_t* recordFile,
                        u32 redactOffset, u32 redactSize);
// 1 scheduled; 0 when the file was refused (error says why) or quit came first.
u32 EvtRunPlayback(EvtHandler start, const char16_t* file, char* error, u32 errorSize);
u32 EvtScheduler(u32 nowMs, u32 worker);
void EvtQuit();
void EvtSetFrameRate(u32 fps);
u32 EvtGetFramePeriod();
void EvtWake(EvtContext* context);
void EvtSetDue(EvtContext* context, u32 t);
u32 EvtContextCount();
PropContext* EvtGetPropContext(EvtContext* context);
u32 EvtGetFlags(EvtContext* context);

// The OS message pump of the interactive run: handles the thread's window
// messages and posts their input to the queue. Returns 1 when a quit
// message was seen. The window layer's pump by default; tests replace it.
using EvtPumpFn = u32 (*)(EvtContext* context);
void EvtSetOsPump(EvtPumpFn pump);

// Appends an input event to a context's input queue (the window layer's
// translator; any thread).
u32 EvtPostInput(EvtContext* context, u32 id, u32 size, const void* payload);

// Recording and playback.
constexpr u32 EVT_REC_MAGIC = 0x65767472;  // "rtve"
constexpr u32 EVT_REC_LIMIT = 0x500000;
struct EvtRecorder;
EvtRecorder* EvtRecCreate(u32 limit);
void EvtRecDestroy(EvtRecorder* recorder);
u32 EvtRecAppend(EvtRecorder* recorder, u32 id, u32 size, const void* payload, u32 live);
u32 EvtRecBytes(const EvtRecorder* recorder);
// Written with owner-only access, replacing the file.
u32 EvtRecSave(EvtRecorder* recorder, const char16_t* path);
struct EvtRecItem {
    u32 id;
    u32 size;
    u32 live;
    const u8* payload;
};
// 1 and the next record; 0 at the end or on a bad record (logged).
u32 EvtRecParse(const u8** cursor, const u8* end, EvtRecItem* out);
// 1 when the 8-byte header is there with the magic and this build's id.
u32 EvtRecCheckHeader(const u8* begin, const u8* end, u32* foundBuild);
// Whether a record's payload is one this program can dispatch.
u32 EvtRecValid(u32 id, u32 size, const u8* payload);

// A playback source over a whole record file (or bytes in memory).
EvtSource* EvtFileOpen(const char16_t* path, char* error, u32 errorSize);
EvtSource* EvtFileFromBytes(const void* bytes, u32 size, char* error, u32 errorSize);
void EvtSourceDestroy(EvtSource* source);

// Test hooks. Manual mode: the scheduler is not added to the workers' idle
// callbacks and the process quit goes to a counter.
void EvtTestSetManual(bool manual);
u32 EvtTestQuitSignals();
void EvtTestReset();  // after every context is gone: forget quit
void EvtTestSetClock(u32 (*ms)());  // the scheduler's process clock
