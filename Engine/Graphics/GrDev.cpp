/*
 * Keeps the engine's side of each graphics device and talks to the back end through command
 * records. Calls append records to one of three byte buffers; Flush hands the buffers in order to
 * the registered back end function, which reads settings, constants and the title back through a
 * shared callback table. Changes to settings collect in a mask that ApplySettings sends when a
 * scene opens or a caller needs them applied. A frame runs from the first BeginScene to EndFrame
 * and may hold several scenes, each ended by a flush. The default device, the back end choice and
 * the frame time smoothing are shared by all devices.
 */
#include "Engine/Graphics/GrDev.h"

#include "Base/os/OsStr.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Graphics/GrDebug.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMatProgram.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrPerf.h"
#include "Engine/Graphics/GrPerfStore.h"
#include "Engine/Graphics/GrPerfGraph.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgMem.h"

namespace {

constexpr u32 BUFFER_CHUNK = 65536;
// One past the last buffer index, so no valid buffer number ever equals it and nothing is
// redirected while idle.
constexpr u32 NOT_SENDING = 3;

// One level of the fog stack. The last entry mirrors the values most recently given to the back
// end, so a pop can send the older ones again.
struct GrFogEntry {
    u32 color;
    float start;
    float end;
    float hazeEnd;
    float hazeStart;
};

// Data a record points at, owned by the buffer that carries the record and
// reused once that buffer has been sent. Blocks are kept, so a steady frame
// allocates nothing.
struct SideArena {
    TArray<u8*> blocks;
    u32 block = 0;
    u32 used = 0;

    void* Alloc(u32 bytes) {
        // Rounds up to a multiple of 8 so that the next piece starts aligned too: 13 becomes 20,
        // then 16.
        bytes = (bytes + 7) & ~7u;
        if (block < blocks.Count() && used + bytes <= MemSize(blocks[block])) {
            void* p = blocks[block] + used;
            used += bytes;
            return p;
        }
        // A block already in use is left as it is, since records may point into it. A block with
        // nothing used is not skipped, because it can be replaced below.
        if (block < blocks.Count() && used != 0)
            ++block;
        if (block == blocks.Count())
            blocks.Push(nullptr);
        // Nothing handed out since the last Reset lies in this block, so it can be swapped for a
        // larger one. A request of 100 bytes gets a block of 4096, one of 5000 gets exactly 5000.
        if (!blocks[block] || MemSize(blocks[block]) < bytes) {
            MemFree(blocks[block]);
            blocks[block] = static_cast<u8*>(MEMALLOC(bytes > 4096 ? bytes : 4096, 0));
        }
        used = bytes;
        return blocks[block];
    }
    // Rewinds without freeing; pointers returned earlier may be handed out again from here on.
    void Reset() { block = used = 0; }
    void Free() {
        for (u8* b : blocks)
            MemFree(b);
        blocks.Free();
        Reset();
    }
};

struct ShaderConst {
    float v[4];
};

// State of one device, found by handle through Resolve or by id number through FromIndex. It is
// registered in its constructor and must stay registered until the destroy record has been
// flushed, because callbacks look it up by number.
class GrDeviceRecord : public GrIdObject {
public:
    GrDeviceRecord();
    ~GrDeviceRecord() override;

    GrDebugView* debugView = nullptr;
    u32 debugMode = 0;
    // Set when the back end reports a reset, passed along with the next present record and then
    // cleared.
    u32 resetSeen = 0;
    // Never empty: the constructor adds the bottom entry and GrDevicePopFog refuses to remove it.
    TArray<GrFogEntry> fog;
    u32 frameOpen = 0;
    // Can be 0 while frameOpen is 1, since a flush of the scene does not end the frame.
    u32 sceneOpen = 0;
    u32 backend = 0;
    TArray<ShaderConst> shaderConsts;
    u32 settings[GR_SETTING_BANKS][GR_SETTING_COUNT] = {};
    // Bit k tells whether settings[bank][k] has been given a value; without it the stored number
    // is not used.
    u32 defined[GR_SETTING_BANKS] = {};
    u32 activeBank = GR_SETTING_NO_BANK;
    u32 backendWord = 0;
    TArray<u8> buffers[3];
    SideArena side[3];
    GrPerfGraph* frameGraph = nullptr;
    // Index of the buffer the back end is reading now, or NOT_SENDING.
    u32 sending = NOT_SENDING;
    // The device holds a counted reference on the cursor texture and on the render target, both
    // swapped through SetRef.
    GrIdObject* cursor = nullptr;
    GrIdObject* renderTarget = nullptr;
    u32 resetCount = 0;
    char* title = nullptr;
    // Settings groups still to be sent. It starts with every bit set, so the first ApplySettings
    // sends everything.
    u32 changed = 0xFFFFFFFF;
    u64 lastPresent = 0;
    float layerStats[GR_LAYER_STATS] = {};
    u32 flushCount = 0;
};

// Not a counted reference; the device's destructor clears it.
GrDeviceRecord* s_default;
u32 s_liveCount;
// Zero until GrDeviceChooseBackend has run once.
u32 s_chosenBackend;
float s_smoothAverage = 0.03f;
float s_smoothCarry;
GrDeviceHooks s_hooks;
GrDdiExecuteFn s_backends[4];

// Mask bit of each setting 0..15; 16 and up have none.
constexpr u32 CHANGED_BIT[16] = {0x1,    0x4,    0x8,    0x10,   0x20,   0x100,
                                 0x400,  0x400,  0x800,  0x1000, 0x2000, 0x2000,
                                 0x4000, 0x8000, 0x20000, 0x800};

// Several settings share a bit, so marking one resends its partner: 6 and 7 both give 0x400, 8 and
// 15 both give 0x800.
u32 ChangedBit(u32 k) {
    return k < 16 ? CHANGED_BIT[k] : 0;
}

GrDeviceRecord* FromIndex(u32 index) {
    return static_cast<GrDeviceRecord*>(GrIdLookupLive(GR_ID_DEVICE, index));
}

// A null handle stands for the default device, which must then exist.
GrDeviceRecord* Resolve(HGrDevice handle) {
    if (!handle) {
        ASSERT(s_default != nullptr);
        return s_default;
    }
    return static_cast<GrDeviceRecord*>(GrIdFromHandle(GR_ID_DEVICE, handle));
}

// The pointer aims into a growable buffer, so fill in the record before queueing another one;
// later growth may move it.
template <class T>
T* Queue(GrDeviceRecord* dev, u32 buffer, u32 opcode, u32 bytes = sizeof(T)) {
    auto* cmd = static_cast<T*>(GrDeviceAllocCommand(dev->IdNumber(), buffer, bytes));
    cmd->h.opcode = opcode;
    return cmd;
}

void QueueWord(GrDeviceRecord* dev, u32 opcode, u32 value) {
    Queue<GrDdiCmdWord>(dev, 2, opcode)->value = value;
}

u32 Flush(GrDeviceRecord* dev);

// Returns 1 at once when nothing is pending, without flushing records already queued. Callers that
// need those sent must call Flush themselves. If the send fails the bits stay set and go out with
// a later call.
u32 ApplySettings(GrDeviceRecord* dev) {
    if (dev->changed == 0)
        return 1;
    u32 sent = dev->changed;
    QueueWord(dev, GR_DDI_APPLY_SETTINGS, sent);
    u32 ok = Flush(dev);
    // Only what was sent is done; marks made during the flush stay pending.
    if (ok)
        dev->changed &= ~sent;
    return ok;
}

// Sends the buffers in order 0, 1, 2 and returns the outcome of the last one that held records, or
// success if all were empty. Most calls queue into buffer 2, so it is their result the caller
// sees.
u32 Flush(GrDeviceRecord* dev) {
    // Flushes must not nest: a back end may queue records from inside a send but may not start
    // another one.
    ASSERT(dev->sending == NOT_SENDING);
    u32 index = dev->IdNumber();
    ++dev->flushCount;
    // This and the hook run while sending is still NOT_SENDING, so records they queue land in the
    // buffer they ask for and leave with this flush.
    GrIdSendTextureList(index);
    if (s_hooks.textureFlushRegions)
        s_hooks.textureFlushRegions();
    bool sent = false;
    u32 last = 0;
    for (u32 i = 0; i < 3; ++i) {
        // From here, records meant for this buffer go to the next one, because growing the array
        // could move the bytes the back end is reading. Those redirected from 0 or 1 still go out
        // in this loop; those from 2 wrap to 0 and wait for the next flush.
        dev->sending = i;
        TArray<u8>& buf = dev->buffers[i];
        if (buf.Count() == 0)
            continue;
        ASSERT(dev->backend == GR_BACKEND_DX8 || dev->backend == GR_BACKEND_DX9);
        last = GrDdiExecute(dev->backend, index, buf.Count(), buf.Ptr());
        buf.Truncate(0);
        // Side data may be reused only now, after the back end has returned from the records
        // pointing at it.
        dev->side[i].Reset();
        sent = true;
    }
    dev->sending = NOT_SENDING;
    GrIdClearTextureList(index);
    return !sent || last == GR_DDI_OK;
}

// Safe to call repeatedly: an open scene is left alone. Settings are applied before sceneOpen is
// set, so the scene's own records follow them.
void BeginScene(GrDeviceRecord* dev) {
    dev->frameOpen = 1;
    if (!dev->sceneOpen) {
        ApplySettings(dev);
        dev->sceneOpen = 1;
    }
}

u32 EndScene(GrDeviceRecord* dev) {
    ASSERT(dev->sceneOpen);
    // The flush comes before the hooks, so the records of this scene are sent before either hook
    // runs.
    u32 result = Flush(dev);
    if (s_hooks.modelReleaseFrame)
        s_hooks.modelReleaseFrame(dev->IdNumber());
    if (s_hooks.lightSlotClear)
        s_hooks.lightSlotClear(dev->IdNumber());
    dev->sceneOpen = 0;
    return result;
}

// Smooths a frame time in seconds without losing time overall: what is held back goes into the
// carry and is paid out an eighth at a time. From the starting state, 0.038 moves the average to
// 0.031, returns 0.031 and leaves 0.007 in the carry. The next 0.038 returns 0.03275.
float SmoothFrameTime(float s) {
    float out;
    if (s < 0.25f) {
        s_smoothAverage = s_smoothAverage + (s - s_smoothAverage) * 0.125f;
        out = s_smoothCarry * 0.125f + s_smoothAverage;
        s_smoothCarry = s_smoothCarry + s - out;
    } else {
        // A long frame of a quarter second or more passes through whole with the carry added, and
        // leaves the average untouched so one stall does not distort later frames.
        out = s_smoothCarry + s;
        s_smoothCarry = 0;
    }
    return out;
}

void Call(void (*fn)()) {
    if (fn)
        fn();
}

void EndFrame(GrDeviceRecord* dev) {
    ASSERT(dev->frameOpen);
    if (dev->frameGraph) {
        u64 now = TimeGetFileTime();
        // File time counts 100 ns units, so 166667 of them make about 16.67 ms. On a device's
        // first frame lastPresent is 0, and the huge result takes the long frame branch of
        // SmoothFrameTime.
        float ms = float(now - dev->lastPresent) * 0.0001f;
        dev->lastPresent = now;
        float out = SmoothFrameTime(ms * 0.001f);
        float sample[2] = {ms, out * 1000.0f};
        // The graph takes raw 32-bit words, so the two floats are passed by their bits: measured
        // time first, smoothed time second, as in the series names.
        GrPerfGraphPost(dev->frameGraph, reinterpret_cast<const u32*>(sample));
    }
    // Queued before the scene is closed, so the flush in EndScene carries the present after the
    // scene's earlier records in this buffer.
    QueueWord(dev, GR_DDI_PRESENT, dev->resetSeen);
    // Cleared before that flush; a reset reported while presenting is kept for the next present.
    dev->resetSeen = 0;
    if (dev->sceneOpen)
        EndScene(dev);
    dev->frameOpen = 0;
    // The per-frame hooks run only after the frame's records are sent and the frame is marked
    // closed.
    Call(s_hooks.fontFrameCheck);
    Call(s_hooks.lightFrameCount);
    GrPerfFrameTick();
    Call(s_hooks.textureBudgetReset);
    Call(s_hooks.materialLoadPending);
    Call(s_hooks.textureEndFrame);
    Call(s_hooks.cubeFilePass);
    Call(s_hooks.fontColorCacheAge);
}

void SetRef(GrIdObject** slot, GrIdObject* object) {
    // The new object is referenced before the old one is released, so storing the object already
    // in the slot cannot destroy it.
    if (object)
        object->AddRef();
    if (*slot)
        (*slot)->Release();
    *slot = object;
}

GrIdObject* TextureFromHandle(HandleRecord* handle) {
    return GrIdFromHandle(GR_ID_TEXTURE, handle);
}

u32 TextureId(GrIdObject* texture) {
    return texture ? texture->IdNumber() : GR_ID_NONE;
}

// Only the active bank is marked, since it is the one CbGetSetting reads. Edits to other banks are
// picked up when GrDeviceSelectBank marks everything.
void SetChanged(GrDeviceRecord* dev, u32 bank, u32 k) {
    if (bank == dev->activeBank)
        dev->changed |= ChangedBit(k);
}

// Stores without marking; callers decide whether the back end must be told. The defined bit sits
// in a 32-bit word, so k has to stay below 32.
void StoreSetting(GrDeviceRecord* dev, u32 bank, u32 k, u32 value) {
    ASSERT(bank < GR_SETTING_BANKS);
    ASSERT(k < GR_SETTING_COUNT);
    dev->settings[bank][k] = value;
    dev->defined[bank] |= 1u << k;
}

// A setting that was never stored reads as 0.
u32 ReadSetting(GrDeviceRecord* dev, u32 bank, u32 k) {
    ASSERT(bank < GR_SETTING_BANKS);
    ASSERT(k < GR_SETTING_COUNT);
    return (dev->defined[bank] >> k & 1) ? dev->settings[bank][k] : 0;
}

// Outside a frame, pending settings are sent first, because the back end may store other values or
// select another bank through its callbacks while handling them. Inside a frame the stored values
// are returned as they are.
GrDeviceRecord* ForGetter(HGrDevice handle) {
    GrDeviceRecord* dev = Resolve(handle);
    if (!dev->frameOpen)
        ApplySettings(dev);
    return dev;
}

// Callbacks of the back ends.
void CbEmpty() {}

// The count is in groups of four floats. The table pointer goes stale when GrDeviceSetShaderConst
// grows the array, so it should be fetched afresh.
void CbGetShaderConsts(u32 device, u32* count, const float** table) {
    GrDeviceRecord* dev = FromIndex(device);
    *count = dev->shaderConsts.Count();
    *table = dev->shaderConsts.Count() ? dev->shaderConsts.Ptr()->v : nullptr;
}

// Returns 0 and leaves value untouched for a setting that was never stored. A bank must be active.
u32 CbGetSetting(u32 device, u32 k, u32* value) {
    GrDeviceRecord* dev = FromIndex(device);
    ASSERT(dev->activeBank < GR_SETTING_BANKS);
    ASSERT(k < GR_SETTING_COUNT);
    if (!(dev->defined[dev->activeBank] >> k & 1))
        return 0;
    *value = dev->settings[dev->activeBank][k];
    return 1;
}

u32 CbGetBank(u32 device, u32* bank) {
    GrDeviceRecord* dev = FromIndex(device);
    if (dev->activeBank == GR_SETTING_NO_BANK)
        return 0;
    *bank = dev->activeBank;
    return 1;
}

u32 CbGetBackendWord(u32 device) {
    return FromIndex(device)->backendWord;
}

const char* CbGetTitle(u32 device) {
    GrDeviceRecord* dev = FromIndex(device);
    return dev->title ? dev->title : "Untitled";
}

// With mark at 0 the back end can write back a value it has settled on without causing another
// apply.
void CbSetSetting(u32 device, u32 bank, u32 k, u32 value, u32 mark) {
    GrDeviceRecord* dev = FromIndex(device);
    StoreSetting(dev, bank, k, value);
    if (mark)
        SetChanged(dev, bank, k);
}

void CbSelectBank(u32 device, u32 bank, u32 mark) {
    GrDeviceRecord* dev = FromIndex(device);
    ASSERT(bank < GR_SETTING_BANKS);
    if (mark && bank != dev->activeBank)
        dev->changed = 0xFFFFFFFF;
    dev->activeBank = bank;
}

// Counts the reset for GrDeviceGetResetCount and flags it for the next present.
void CbReportReset(u32 device) {
    GrDeviceRecord* dev = FromIndex(device);
    ++dev->resetCount;
    dev->resetSeen = 1;
}

[[noreturn]] void CbNotBuilt() {
    AssertFatal("engine callback not built", TL_FILE, __LINE__);
}

// Erases the signature so that all callbacks fit in one table; the caller of a slot has to cast
// back to the exact type.
template <class Fn>
GrDdiProc Proc(Fn fn) {
    return reinterpret_cast<GrDdiProc>(fn);
}

// Every slot starts as CbNotBuilt, so calling one that was not filled stops with a message instead
// of jumping through null.
GrDdiCallbacks FreshCallbacks() {
    GrDdiCallbacks t{};
    for (auto& s : t.slot)
        s = Proc(&CbNotBuilt);
    t.slot[GR_CB_EMPTY] = Proc(&CbEmpty);
    t.slot[GR_CB_GET_SHADER_CONSTS] = Proc(&CbGetShaderConsts);
    t.slot[GR_CB_GET_SETTING] = Proc(&CbGetSetting);
    t.slot[GR_CB_GET_BANK] = Proc(&CbGetBank);
    t.slot[GR_CB_GET_BACKEND_WORD] = Proc(&CbGetBackendWord);
    t.slot[GR_CB_GET_TITLE] = Proc(&CbGetTitle);
    t.slot[GR_CB_SET_SETTING] = Proc(&CbSetSetting);
    t.slot[GR_CB_SELECT_BANK] = Proc(&CbSelectBank);
    t.slot[GR_CB_REPORT_RESET] = Proc(&CbReportReset);
    t.slot[GR_CB_MARK_USED] = Proc(&GrIdMarkUsed);
    t.slot[GR_CB_PERF_ADD_COUNTER] = Proc(&GrPerfAddCounter);
    t.slot[GR_CB_PERF_GRAPH_GET_INFO] = Proc(&GrPerfGraphCbGetInfo);
    t.slot[GR_CB_PERF_GRAPH_SET_WORD] = Proc(&GrPerfGraphCbSetWord);
    t.slot[GR_CB_MAT_CONST_REGISTER] = Proc(&GrMatConstRegister);
    t.slot[GR_CB_MAT_CONST_GET_NAME] = Proc(&GrMatConstGetName);
    t.slot[GR_CB_MAT_GET_STAGES] = Proc(&GrMatCbGetStages);
    t.slot[GR_CB_MAT_GET_PIXEL_PROGRAM] = Proc(&GrMatCbGetPixelProgram);
    t.slot[GR_CB_MAT_GET_VERTEX_PROGRAM] = Proc(&GrMatCbGetVertexProgram);
    t.slot[GR_CB_MAT_IS_FILE_PROGRAM] = Proc(&GrMatCbIsFileProgram);
    return t;
}

// One table for all devices. Create records carry its address, so GrDdiSetCallback changes what
// that address shows to devices already made.
GrDdiCallbacks s_callbacks = FreshCallbacks();

GrDeviceRecord::GrDeviceRecord() {
    GrIdRegister(GR_ID_DEVICE, this);
    fog.SetChunk(12);
    *fog.Add() = GrFogEntry{};
    shaderConsts.SetChunk(16);
    for (u32 b = 0; b < GR_SETTING_BANKS; ++b) {
        // Keep this equal to the fallback 3 in GrDeviceGetSetting and GrDeviceGetShaderQuality.
        settings[b][GR_SET_SHADER_QUALITY] = 3;
        defined[b] = 1u << GR_SET_SHADER_QUALITY;
    }
    for (auto& buf : buffers)
        buf.SetChunk(BUFFER_CHUNK);
    static const char16_t* const series[2] = {u"Time", u"Smooth time"};
    static const u32 colors[2] = {0xFF4040FF, 0xFFFFFF00};
    static const float range[2] = {0, 100.0f};
    frameGraph = GrPerfGraphCreateInternal(u"Frame Time (ms)", 2, series, colors, range, 0,
                                           nullptr);
    ++s_liveCount;
}

// The order matters: the destroy record is flushed while the id is still live, and only then are
// the id, the textures the back end may have been using, and the buffers given up.
GrDeviceRecord::~GrDeviceRecord() {
    u32 index = IdNumber();
    if (s_hooks.modelReleaseFrame)
        s_hooks.modelReleaseFrame(index);
    Call(s_hooks.fontFrameCheck);
    Queue<GrDdiCmdEmpty>(this, 2, GR_DDI_DESTROY_DEVICE);
    Flush(this);
    GrIdDeviceFree(index);
    if (debugView) {
        debugView->Release();
        debugView = nullptr;
    }
    SetRef(&cursor, nullptr);
    SetRef(&renderTarget, nullptr);
    MemFree(title);
    title = nullptr;
    if (frameGraph)
        frameGraph->Release();
    frameGraph = nullptr;
    if (s_default == this)
        s_default = nullptr;
    // The last device to go also clears what the hooks keep for all devices.
    if (--s_liveCount == 0) {
        Call(s_hooks.transReset);
        Call(s_hooks.fontColorCacheFree);
    }
    for (auto& buf : buffers)
        buf.Free();
    for (auto& arena : side)
        arena.Free();
    shaderConsts.Free();
    fog.Free();
}

}  // namespace

const GrDdiCallbacks* GrDdiGetCallbacks() {
    return &s_callbacks;
}

void GrDdiSetCallback(u32 slot, GrDdiProc proc) {
    ASSERT(slot < GR_DDI_CALLBACK_COUNT);
    ASSERT(proc != nullptr);
    s_callbacks.slot[slot] = proc;
}

// Also drops every callback installed through GrDdiSetCallback.
void GrDdiTestResetCallbacks() {
    s_callbacks = FreshCallbacks();
}

void GrDdiSetBackend(u32 id, GrDdiExecuteFn entry) {
    ASSERT(id == GR_BACKEND_DX8 || id == GR_BACKEND_DX9);
    s_backends[id] = entry;
}

// Calls the back end at once, bypassing the buffers. With device 0 it serves queries that need no
// device, such as adapter and mode lists.
u32 GrDdiExecute(u32 id, u32 device, u32 bytes, const void* records) {
    ASSERT(id == GR_BACKEND_DX8 || id == GR_BACKEND_DX9);
    if (!s_backends[id])
        return GR_DDI_NO_BACKEND;
    return s_backends[id](device, bytes, records);
}

GrDeviceHooks* GrDeviceGetHooks() {
    return &s_hooks;
}

void* GrDeviceAllocCommand(u32 deviceIndex, u32 buffer, u32 bytes) {
    return GrDeviceAllocCommandData(deviceIndex, buffer, bytes, 0, nullptr);
}

// Appends a zeroed record with its size filled in, so fields the caller leaves alone read as 0. If
// data is given, it receives a side block that stays put until the buffer has been sent, unlike
// the record itself, which may move on the next allocation.
void* GrDeviceAllocCommandData(u32 deviceIndex, u32 buffer, u32 bytes, u32 dataBytes,
                               void** data) {
    ASSERT(buffer < 3);
    // Sizes in multiples of 4 keep the header of each following record aligned.
    ASSERT(bytes >= sizeof(GrDdiHeader) && bytes % 4 == 0);
    GrDeviceRecord* dev = FromIndex(deviceIndex);
    // A request for buffer 2 while 2 is being sent goes to 0. This has to come before the side
    // data is taken, so that record and data share a buffer and are released together.
    if (buffer == dev->sending)
        buffer = (buffer + 1) % 3;
    if (data)
        *data = dev->side[buffer].Alloc(dataBytes);
    TArray<u8>& buf = dev->buffers[buffer];
    u32 at = buf.Count();
    ASSERT(u64(at) + bytes <= MEM_MAX_SIZE);
    buf.GrowTo(at + bytes, at + bytes);
    auto* h = reinterpret_cast<GrDdiHeader*>(buf.Ptr() + at);
    MemZero(h, bytes);
    h->size = bytes;
    return h;
}

// Probes once and remembers the answer: DX9 first, if it is usable and reports shaders, then DX8.
u32 GrDeviceChooseBackend() {
    if (s_chosenBackend)
        return s_chosenBackend;
    // Stands as the answer when neither probe succeeds, so the result is never 0.
    s_chosenBackend = GR_BACKEND_DX8;
    for (u32 id : {GR_BACKEND_DX9, GR_BACKEND_DX8}) {
        u32 flags = 0;
        GrDdiCmdAdapterInfo cmd{};
        cmd.h = {sizeof(cmd), GR_DDI_ADAPTER_INFO};
        cmd.flags = &flags;
        if (GrDdiExecute(id, 0, sizeof(cmd), &cmd) != GR_DDI_OK)
            continue;
        if (flags & GR_DDI_ADAPTER_UNUSABLE)
            continue;
        if (id == GR_BACKEND_DX9 && !(flags & GR_DDI_ADAPTER_SHADERS))
            continue;
        s_chosenBackend = id;
        break;
    }
    return s_chosenBackend;
}

// Returns null if the back end refuses the device. A null source means nothing is copied, not that
// the default device is used; fog and shader constants are not taken over from a source either.
HGrDevice GrDeviceCreate(u32 backend, u32 adapter, HGrDevice source) {
    GrPerfStoreStartup();  // frame ends feed it
    GrDeviceRecord* src = source ? Resolve(source) : nullptr;
    auto* dev = new GrDeviceRecord;
    dev->backend = backend ? backend : GrDeviceChooseBackend();
    if (src) {
        // Copied before the create record is sent, so a back end that asks for settings or the
        // title during creation already gets the source's values.
        MemCopy(dev->settings, src->settings, sizeof(dev->settings));
        MemCopy(dev->defined, src->defined, sizeof(dev->defined));
        dev->activeBank = src->activeBank;
        if (src->title) {
            ASSERT(dev->title == nullptr);
            u32 n = 0;
            while (src->title[n])
                ++n;
            dev->title = static_cast<char*>(MEMDUP(src->title, n + 1, 0));
        }
    }
    auto* cmd = Queue<GrDdiCmdCreate>(dev, 2, GR_DDI_CREATE_DEVICE);
    cmd->adapter = adapter;
    cmd->callbacks = &s_callbacks;
    // On failure the destructor still queues and sends a destroy record to the same back end.
    if (!Flush(dev)) {
        delete dev;
        return nullptr;
    }
    // Only the first device becomes the default by itself; later ones need GrDeviceSetDefault.
    if (!s_default)
        s_default = dev;
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(dev, "HGrDevice", HandleKey("grdv"), nullptr, nullptr);
}

void GrDeviceSetDefault(HGrDevice device) {
    s_default = static_cast<GrDeviceRecord*>(GrIdFromHandle(GR_ID_DEVICE, device));
}

u32 GrDeviceExists() {
    return s_default != nullptr;
}

// Returns -1 when there is no default device, so check before using it as an id.
i32 GrDeviceGetDefaultIndex() {
    return s_default ? i32(s_default->IdNumber()) : -1;
}

u32 GrDeviceGetBackend(HGrDevice device) {
    return Resolve(device)->backend;
}

u32 GrDeviceGetResetCount(HGrDevice device) {
    return Resolve(device)->resetCount;
}

u32 GrDeviceLiveCount() {
    return s_liveCount;
}

// The outputs are cleared first, so a failed query leaves zeros and an empty name rather than old
// values. Backend 0 means the chosen one.
u32 GrDeviceEnumAdapter(u32 backend, u32 adapter, u32 nameCapacity, char16_t* name, u32* flags,
                        u32* word2) {
    if (flags)
        *flags = 0;
    if (word2)
        *word2 = 0;
    if (name && nameCapacity)
        name[0] = 0;
    GrDdiCmdAdapterInfo cmd{};
    cmd.h = {sizeof(cmd), GR_DDI_ADAPTER_INFO};
    cmd.adapter = adapter;
    cmd.nameCapacity = nameCapacity;
    cmd.name = name;
    cmd.flags = flags;
    cmd.word2 = word2;
    u32 id = backend ? backend : GrDeviceChooseBackend();
    return GrDdiExecute(id, 0, sizeof(cmd), &cmd) == GR_DDI_OK;
}

u32 GrDeviceEnumMode(u32 backend, u32 adapter, u32 mode, u32* width, u32* height,
                     u32* bitsPerPixel, u32* refresh) {
    ASSERT(width && height && bitsPerPixel && refresh);
    *width = *height = *bitsPerPixel = *refresh = 0;
    GrDdiCmdDisplayMode cmd{};
    cmd.h = {sizeof(cmd), GR_DDI_DISPLAY_MODE};
    cmd.adapter = adapter;
    cmd.mode = mode;
    cmd.width = width;
    cmd.height = height;
    cmd.bitsPerPixel = bitsPerPixel;
    cmd.refresh = refresh;
    u32 id = backend ? backend : GrDeviceChooseBackend();
    return GrDdiExecute(id, 0, sizeof(cmd), &cmd) == GR_DDI_OK;
}

void GrDevicePresent(HGrDevice device) {
    GrDeviceRecord* dev = Resolve(device);
    // Opens a scene even if nothing was drawn, which satisfies the assert in EndFrame and makes
    // sure there is a scene end to flush the present.
    BeginScene(dev);
    EndFrame(dev);
}

// Sends the scene but leaves the frame open; the next drawing call opens another scene in the same
// frame.
u32 GrDeviceFlushScene(HGrDevice device) {
    GrDeviceRecord* dev = Resolve(device);
    BeginScene(dev);
    return EndScene(dev);
}

void GrDeviceClear(HGrDevice device, u32 flags, const u32* color) {
    GrDeviceRecord* dev = Resolve(device);
    BeginScene(dev);
    // The debug hook changes this copy and the local flags, never the caller's color.
    u32 argb = color ? *color : 0;
    if (dev->debugView)
        GrDebugClearHook(dev->debugView, &flags, &argb);
    auto* cmd = Queue<GrDdiCmdClear>(dev, 2, GR_DDI_CLEAR);
    cmd->flags = flags;
    cmd->color = argb;
}

u32 GrDeviceValidate(HGrDevice device) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(!dev->sceneOpen);
    return ApplySettings(dev);
}

u32 GrDeviceFlush(HGrDevice device) {
    return Flush(Resolve(device));
}

// The record goes out either way. Outside a frame, appliedNow is 0 and the fog bit is marked as
// well, so the next ApplySettings covers it.
void GrDeviceSetFog(HGrDevice device, const u32* color, float start, float end) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(color != nullptr);
    auto* cmd = Queue<GrDdiCmdFog>(dev, 2, GR_DDI_FOG);
    cmd->color = *color;
    cmd->start = start;
    cmd->end = end;
    cmd->appliedNow = dev->frameOpen;
    if (!dev->frameOpen)
        dev->changed |= GR_CHANGED_FOG;
    GrFogEntry& top = dev->fog.Last();
    top.color = *color;
    top.start = start;
    top.end = end;
}

void GrDeviceSetHaze(HGrDevice device, float start, float end) {
    GrDeviceRecord* dev = Resolve(device);
    auto* cmd = Queue<GrDdiCmdHaze>(dev, 2, GR_DDI_HAZE);
    cmd->start = start;
    cmd->end = end;
    cmd->appliedNow = dev->frameOpen;
    // Haze shares the fog bit, so a change to either one resends the group.
    if (!dev->frameOpen)
        dev->changed |= GR_CHANGED_FOG;
    GrFogEntry& top = dev->fog.Last();
    top.hazeStart = start;
    top.hazeEnd = end;
}

// Duplicates the top entry, so the current fog stays in force and no record is needed.
void GrDevicePushFog(HGrDevice device) {
    GrDeviceRecord* dev = Resolve(device);
    dev->fog.Push(dev->fog.Last());
}

void GrDevicePopFog(HGrDevice device) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(dev->fog.Count() > 1);
    dev->fog.Pop();
    // Taken by value because the two setters below write to the stack's top entry. They send the
    // uncovered values again, as the back end is not told about the stack.
    GrFogEntry top = dev->fog.Last();
    GrDeviceSetFog(device, &top.color, top.start, top.end);
    GrDeviceSetHaze(device, top.hazeStart, top.hazeEnd);
}

// The rectangle is in fractions of the target, x0, y0, x1, y1, each from 0 to 1. Equal edges, an
// empty area, are accepted.
void GrDeviceSetViewport(HGrDevice device, const float rect[4]) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(rect[0] >= 0);
    ASSERT(rect[0] <= rect[2]);
    ASSERT(rect[2] <= 1);
    ASSERT(rect[1] >= 0);
    ASSERT(rect[1] <= rect[3]);
    ASSERT(rect[3] <= 1);
    auto* cmd = Queue<GrDdiCmdViewport>(dev, 2, GR_DDI_VIEWPORT);
    cmd->x0 = rect[0];
    cmd->y0 = rect[1];
    cmd->x1 = rect[2];
    cmd->y1 = rect[3];
    cmd->appliedNow = dev->frameOpen;
    if (!dev->frameOpen)
        dev->changed |= GR_CHANGED_VIEWPORT;
}

void GrDeviceSetClipPlanes(HGrDevice device, u32 count, const float* planes) {
    GrDeviceRecord* dev = Resolve(device);
    // Planes follow the record as four floats each, so 6 planes add 96 bytes. The sum is done in
    // 64 bits so a huge count fails the assert instead of wrapping.
    u64 bytes = sizeof(GrDdiCmdClipPlanes) + u64(count) * 16;
    ASSERT(bytes <= MEM_MAX_SIZE);
    auto* cmd = Queue<GrDdiCmdClipPlanes>(dev, 2, GR_DDI_CLIP_PLANES, u32(bytes));
    cmd->appliedNow = dev->frameOpen;
    cmd->count = count;
    if (count)
        MemCopy(cmd + 1, planes, count * 16);
    if (!dev->frameOpen)
        dev->changed |= GR_CHANGED_CLIP_PLANES;
}

void GrDeviceSetCursor(HGrDevice device, HandleRecord* texture, const i32 hotSpot[2]) {
    GrDeviceRecord* dev = Resolve(device);
    GrIdObject* tex = texture ? TextureFromHandle(texture) : nullptr;
    if (tex)
        ASSERT(!dev->sceneOpen);
    ApplySettings(dev);
    // Needed besides ApplySettings, which sends nothing when no setting is pending. Records naming
    // the old cursor must leave before SetRef may release it.
    Flush(dev);
    if (tex && s_hooks.textureFinish)
        s_hooks.textureFinish(tex);
    SetRef(&dev->cursor, tex);
    auto* cmd = Queue<GrDdiCmdCursor>(dev, 2, GR_DDI_CURSOR);
    cmd->textureId = TextureId(tex);
    cmd->hotX = hotSpot ? hotSpot[0] : 0;
    cmd->hotY = hotSpot ? hotSpot[1] : 0;
}

void GrDeviceSetRenderTarget(HGrDevice device, HandleRecord* texture, u32 depth) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(texture != nullptr || depth != 0);
    GrIdObject* tex = texture ? TextureFromHandle(texture) : nullptr;
    if (tex)
        ASSERT(!dev->sceneOpen);
    // Everything queued for the old target is sent before the target changes and its reference is
    // dropped.
    ApplySettings(dev);
    Flush(dev);
    SetRef(&dev->renderTarget, tex);
    auto* cmd = Queue<GrDdiCmdRenderTarget>(dev, 2, GR_DDI_RENDER_TARGET);
    cmd->textureId = TextureId(tex);
    cmd->depth = depth;
    BeginScene(dev);
    // With a texture the scene stays open for drawing into it. Without one it is closed at once,
    // and that flush sends the target change.
    if (!tex)
        EndScene(dev);
}

void GrDeviceSetFlags(HGrDevice device, u32 capsOff) {
    GrDeviceRecord* dev = Resolve(device);
    QueueWord(dev, GR_DDI_SET_FLAGS, capsOff);
    Flush(dev);
}

void GrDeviceSetTitle(HGrDevice device, const char16_t* title) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(title != nullptr);
    u64 units = 0;
    while (title[units])
        ++units;
    // Up to three bytes per unit in the code page, and the terminator.
    u64 size = units * 3 + 1;
    ASSERT(size <= MEM_MAX_SIZE);
    char* copy = static_cast<char*>(MEMALLOC(u32(size), 0));
    OsWideToAnsi(copy, title, u32(size));
    MemFree(dev->title);
    dev->title = copy;
    // No record is queued; the back end fetches the text through CbGetTitle when the mark reaches
    // it.
    dev->changed |= GR_CHANGED_TITLE;
}

// Nothing is queued: the back end reads the table through CbGetShaderConsts, so of several writes
// between two flushes only the last one counts.
void GrDeviceSetShaderConst(HGrDevice device, u32 id, const float value[4]) {
    GrDeviceRecord* dev = Resolve(device);
    TArray<ShaderConst>& t = dev->shaderConsts;
    if (id >= t.Count()) {
        u32 old = t.Count();
        ASSERT(id < 0x10000000);
        t.SetCount(id + 1);
        // Clears the gap as well as the new entry: with 2 entries, setting id 5 grows the table to
        // 6 and zeroes 2 to 5.
        for (u32 i = old; i <= id; ++i)
            t[i] = ShaderConst{};
    }
    for (u32 i = 0; i < 4; ++i)
        t[id].v[i] = value[i];
}

u32 GrDeviceImeCommand(HGrDevice device, u32 kind, u32 a, u32 b) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(!dev->sceneOpen);
    auto* cmd = Queue<GrDdiCmdIme>(dev, 2, GR_DDI_IME);
    cmd->kind = kind;
    cmd->a = a;
    cmd->b = b;
    return Flush(dev);
}

// Returns the id number that the calls taking a device index expect.
u32 GrDeviceBeginRender(HGrDevice device) {
    GrDeviceRecord* dev = Resolve(device);
    BeginScene(dev);
    return dev->IdNumber();
}

u32 GrDeviceMaterialSupported(HGrDevice device, HGrMaterial material) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(!dev->sceneOpen);
    GrMatRenderKey key;
    GrMaterial* m = GrMaterialFromHandle(material);
    GrMatGetRenderKey(m, &key);
    // Read only after GrMatGetRenderKey has run on the material; keep that order.
    if (!m->valid)
        return 0;
    Queue<GrDdiCmdWord>(dev, 2, GR_DDI_MATERIAL_SUPPORTED)->value = key.programId;
    return Flush(dev);
}

u32 GrDeviceGetWindow(HGrDevice device) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(!dev->sceneOpen);
    ApplySettings(dev);
    u32 window = 0;
    // The record holds the address of a local variable, so it must be flushed before this function
    // returns. If the back end writes nothing, the result is 0.
    Queue<GrDdiCmdWindow>(dev, 2, GR_DDI_WINDOW)->window = &window;
    Flush(dev);
    return window;
}

void GrDeviceReset(HGrDevice device) {
    GrDeviceRecord* dev = Resolve(device);
    // Queued records go first, because the reset itself is executed directly and would otherwise
    // overtake them.
    Flush(dev);
    GrDdiCmdEmpty cmd{{sizeof(cmd), GR_DDI_RESET}};
    GrDdiExecute(dev->backend, dev->IdNumber(), sizeof(cmd), &cmd);
    ++dev->resetCount;
}

void GrDevicePreloadTextures(HGrDevice device, u32 count, HandleRecord* const* textures) {
    // Here a null device means do nothing, not the default device.
    if (!device || !count)
        return;
    GrDeviceRecord* dev = Resolve(device);
    for (u32 i = 0; i < count; ++i) {
        u32 id = TextureFromHandle(textures[i])->IdNumber();
        GrIdWantTextures(dev->IdNumber(), 1, &id, 1, 0.0f);
    }
    // One flush after the loop serves all requested textures.
    Flush(dev);
}

u32 GrDeviceCopyToTexture(HGrDevice device, HandleRecord* texture) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(texture != nullptr);
    ASSERT(!dev->sceneOpen);
    QueueWord(dev, GR_DDI_COPY_TO_TEXTURE, TextureFromHandle(texture)->IdNumber());
    return Flush(dev);
}

u32 GrDeviceCapture(HGrDevice device, ImgPixelFormat format, const ImgSize* size, void* dst) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(dst != nullptr);
    ASSERT(size != nullptr);
    ASSERT(!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_BLOCK));
    // Closes the scene so that everything drawn so far has been sent before the picture is read.
    if (dev->sceneOpen)
        EndScene(dev);
    auto* cmd = Queue<GrDdiCmdCapture>(dev, 2, GR_DDI_CAPTURE);
    // The back end gets the converter along with the target, so dst must stay valid until the
    // flush below returns.
    cmd->convert = &GrDeviceCaptureConvert;
    cmd->dstFormat = format;
    cmd->width = size->width;
    cmd->height = size->height;
    cmd->dst = dst;
    return Flush(dev);
}

void GrDeviceCaptureConvert(void* dst, u32 dstFormat, const ImgSize* dstSize, const void* src,
                            u32 srcFormat, const ImgSize* srcSize, u32 srcPitch) {
    auto format = ImgPixelFormat(dstFormat);
    u32 bpp = ImgFmtGetBitsPerPixel(format);
    // Without a source picture the target is filled with zeros: 64 by 32 at 32 bits per pixel is
    // 8192 bytes.
    if (!src) {
        u64 bytes = u64(dstSize->width) * dstSize->height * (bpp / 8);
        ASSERT(bytes <= MEM_MAX_SIZE);
        MemZero(dst, u32(bytes));
        return;
    }
    u8* dstLevels[2] = {static_cast<u8*>(dst), nullptr};
    u8* srcLevels[2] = {static_cast<u8*>(const_cast<void*>(src)), nullptr};
    // Target rows are packed without padding: 640 pixels at 16 bits make 1280 bytes.
    u32 dstPitch = dstSize->width * bpp / 8;
    // Takes the overlap instead of scaling: an 800 by 600 target with a 640 by 480 source converts
    // 640 by 480 pixels.
    ImgSize size{dstSize->width < srcSize->width ? dstSize->width : srcSize->width,
                 dstSize->height < srcSize->height ? dstSize->height : srcSize->height};
    u32 result = 0;
    ImgBltLevels(dstLevels, nullptr, format, &dstPitch, srcLevels, nullptr,
                 ImgPixelFormat(srcFormat), &srcPitch, size, 1, 0, &result);
}

u32 GrDeviceGetSetting(HGrDevice device, u32 k) {
    GrDeviceRecord* dev = ForGetter(device);
    ASSERT(k < GR_SETTING_COUNT);
    if (dev->activeBank < GR_SETTING_BANKS)
        return ReadSetting(dev, dev->activeBank, k);
    // No bank chosen yet: every bank still holds the creation values.
    return k == GR_SET_SHADER_QUALITY ? 3 : 0;
}

u32 GrDeviceGetBankSetting(HGrDevice device, u32 bank, u32 k) {
    return ReadSetting(ForGetter(device), bank, k);
}

void GrDeviceSetSetting(HGrDevice device, u32 bank, u32 k, u32 value) {
    GrDeviceRecord* dev = Resolve(device);
    // These two cannot be set from the engine side here; the back end can still store them through
    // CbSetSetting.
    ASSERT(k != 21 && k != 22);
    StoreSetting(dev, bank, k, value);
    SetChanged(dev, bank, k);
}

void GrDeviceSelectBank(HGrDevice device, u32 bank) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(bank < GR_SETTING_BANKS);
    if (bank != dev->activeBank) {
        dev->activeBank = bank;
        // Any setting may differ between two banks, so all groups are sent again.
        dev->changed = 0xFFFFFFFF;
    }
}

u32 GrDeviceGetBank(HGrDevice device) {
    return ForGetter(device)->activeBank;
}

// Unlike GrDeviceGetSetting it never flushes, so it can be used while a scene is being built.
// Without a bank or a stored value it returns 3.
u32 GrDeviceGetShaderQuality(u32 deviceIndex) {
    GrDeviceRecord* dev = FromIndex(deviceIndex);
    if (dev->activeBank >= GR_SETTING_BANKS ||
        !(dev->defined[dev->activeBank] >> GR_SET_SHADER_QUALITY & 1))
        return 3;
    return dev->settings[dev->activeBank][GR_SET_SHADER_QUALITY];
}

// The old view is released before a new one is made, and modes 0 and 1 leave the device with none.
void GrDeviceSetDebugMode(HGrDevice device, u32 mode) {
    GrDeviceRecord* dev = Resolve(device);
    ASSERT(mode < GR_DEBUG_MODES);
    if (dev->debugView)
        dev->debugView->Release();
    dev->debugView = nullptr;
    dev->debugView = GrDebugViewCreate(mode);
    dev->debugMode = mode;
}

u32 GrDeviceGetDebugMode(HGrDevice device) {
    return Resolve(device)->debugMode;
}

u32 GrDeviceHasDebugView(u32 deviceIndex) {
    return FromIndex(deviceIndex)->debugView != nullptr;
}

u32 GrDeviceGetChangedMask(HGrDevice device) {
    return Resolve(device)->changed;
}

u32 GrDeviceIsFrameOpen(HGrDevice device) {
    return Resolve(device)->frameOpen;
}

u32 GrDeviceIsSceneOpen(HGrDevice device) {
    return Resolve(device)->sceneOpen;
}

// Points into the device itself, so it is good only as long as the device lives.
float* GrDeviceLayerStats(u32 deviceIndex) {
    return FromIndex(deviceIndex)->layerStats;
}

u32 GrDeviceDebugSendingIndex(u32 deviceIndex) {
    return FromIndex(deviceIndex)->sending;
}

u32 GrDeviceDebugFlushCount(u32 deviceIndex) {
    return FromIndex(deviceIndex)->flushCount;
}

// Resets just the back end choice and the smoothing; devices, hooks and registered back ends stay.
void GrDeviceTestReset() {
    s_chosenBackend = 0;
    s_smoothAverage = 0.03f;
    s_smoothCarry = 0;
}
