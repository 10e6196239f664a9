/*
 * A graphics back end for tests that draws nothing: it checks the command records it is sent, logs
 * them and answers from a script. The two entry points pass their back end number to Execute,
 * which checks the calling thread and the device and then has a Walker step through the buffer.
 * Each well-formed record is logged, and those other than batch headers are also performed, which
 * may fill in outputs or call back into the front end. Tests share one GrRecBackend through
 * GrRec(), and Install must register the entry points before records can arrive.
 */
#include "tests/Engine/Graphics/GrRecBackend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrId.h"

namespace {

// The first thread to call the back end is remembered for the rest of the process; Install does
// not reset it.
std::thread::id g_thread;
bool g_threadSet;

// Sizes from the interface's table: 32-bit words, plus 4 bytes for every
// pointer field, which is 8 bytes here.
u32 Fixed(u32 opcode) {
    // Opcode 27, for example, has four pointers: 32 + 4 * 4 = 48 bytes, the last pointer at offset
    // 40. Opcodes 1 and 33 vary in length and are handled by GrRecExpectedSize. The default 0 can
    // never match, as Walk has already refused sizes below 8, so an unknown opcode is reported as
    // a size error.
    switch (opcode) {
    case 0: return 16;
    case 2: return 8;
    case 3: return 12;
    case 4: return 20;
    case 5: return 8;
    case 6: return 12;
    case 7: return 20 + 4 * 2;
    case 8: return 12 + 4;
    case 9: return 24;
    case 10: return 20;
    case 11: return 20;
    case 12: return 16 + 4;
    case 13: return 8;
    case 14: return 12;
    case 15: return 12;
    case 16: return 28 + 4 * 2;
    case 17: return 12;
    case 18: return 16;
    case 20: return 28;
    case 21: return 16;
    case 22: return 16;
    case 23: return 52 + 4;
    case 24: return 52 + 4;
    case 25: return 16;
    case 26: return 28 + 4 * 3;
    case 27: return 32 + 4 * 4;
    case 28: return 16;
    case 29: return 60;
    case 30: return 16 + 4;
    case 32: return 12;
    case 34: return 28;
    default: return 0;
    }
}

// Copies bytes instead of casting because records are only 4-byte aligned: opcode 12 has its
// 8-byte pointer at offset 12.
template <class T>
T Read(const u8* p, u32 offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof(T));
    return v;
}

// State of one Execute call. The first four fields are copied into each log entry; result keeps
// the first nonzero answer.
struct Walker {
    u32 backend, device, flush, buffer;
    u32 result = 0;
    bool bad = false;

    void Fail(const std::string& what) {
        // ADD_FAILURE does not stop the test, so the flag is what ends the walk, including the
        // outer one when a batch fails.
        ADD_FAILURE() << "recording back end: " << what;
        bad = true;
    }

    // Walks [p, p + n); nested is true inside a draw batch.
    void Walk(const u8* p, u32 n, bool nested) {
        u32 at = 0;
        while (!bad && at < n) {
            if (n - at < 8)
                return Fail("record header cut short");
            u32 size = Read<u32>(p, at), op = Read<u32>(p, at + 4);
            // Must come before any field is read: it keeps the record inside the buffer, and the
            // minimum of 8 makes the loop advance.
            if (size % 4 || size < 8 || size > n - at)
                return Fail("bad record size " + std::to_string(size) + " for opcode " +
                            std::to_string(op));
            // Only opcodes 1 and 33 use the count; with three items they take 16 + 48 = 64 and 12
            // + 12 = 24 bytes.
            u32 count = size >= 16 ? Read<u32>(p, at + 12) : 0;
            if (op == 33)
                count = Read<u32>(p, at + 8);
            if (size != GrRecExpectedSize(op, count))
                return Fail("opcode " + std::to_string(op) + " has size " + std::to_string(size));
            // Opcodes 22 to 25 exist only inside a batch. Opcode 21 is not among them, so a batch
            // within a batch fails and the recursion is one level deep.
            bool inner = op >= 22 && op <= 25;
            if (inner != nested)
                return Fail("opcode " + std::to_string(op) +
                            (nested ? " inside a batch" : " outside a batch"));
            if (device == 0 && op != 26 && op != 27)
                return Fail("device index 0 with opcode " + std::to_string(op));
            if (device != 0 && (op == 26 || op == 27))
                return Fail("adapter query on a device");
            if (op == 21) {
                // The length includes the batch header. A 16-byte header with two 16-byte records
                // has length 48: the inner walk gets 32 bytes and the outer one skips all 48. The
                // header is logged but not performed, so neither the script's answer nor its hook
                // applies to it.
                u32 length = Read<u32>(p, at + 12);
                if (length < size || length > n - at)
                    return Fail("batch length out of its buffer");
                Log(op, p + at, size);
                Walk(p + at + size, length - size, true);
                at += length;
                continue;
            }
            Log(op, p + at, size);
            Perform(op, p + at);
            at += size;
        }
    }

    void Log(u32 op, const u8* rec, u32 size) {
        GrRecEntry e{backend, device, flush, buffer, op, {}};
        // Skips size and opcode. Pointer fields appear as two consecutive words.
        for (u32 o = 8; o < size; o += 4)
            e.words.push_back(Read<u32>(rec, o));
        GrRec().log.push_back(std::move(e));
    }

    void Perform(u32 op, const u8* rec) {
        GrRecScript& s = GrRec().script;
        auto it = s.answer[backend].find(op);
        u32 answer = it == s.answer[backend].end() ? 0 : it->second;
        switch (op) {
        case 12:
            // Opcodes 17 and 30 look this table up with at(), which throws if the device has not
            // sent opcode 12 first.
            GrRec().callbacks[device] = Read<const GrDdiCallbacks*>(rec, 12);
            break;
        case 8:
            if (auto* w = Read<u32*>(rec, 8))
                *w = s.window;
            break;
        case 16: {
            auto convert = Read<GrDdiCaptureConvertFn>(rec, 8);
            ImgSize dstSize{Read<u32>(rec, 20), Read<u32>(rec, 24)};
            convert(Read<void*>(rec, 28), Read<u32>(rec, 16), &dstSize, s.pixels, s.pixelFormat,
                    &s.pixelSize, s.pixelPitch);
            break;
        }
        case 26: {
            // A nonzero answer plays a failed query: the outputs stay untouched, but the hook
            // still runs and the answer is still returned.
            if (answer != 0)
                break;
            u32 capacity = Read<u32>(rec, 12);
            if (auto* name = Read<char16_t*>(rec, 16); name && capacity) {
                u32 i = 0;
                // Leaves room for the terminator: with capacity 4, "abcdef" becomes "abc".
                for (; i + 1 < capacity && i < s.adapterName.size(); ++i)
                    name[i] = s.adapterName[i];
                name[i] = 0;
            }
            if (auto* f = Read<u32*>(rec, 24))
                *f = s.adapterFlags[backend];
            if (auto* w = Read<u32*>(rec, 32))
                *w = s.adapterWord2;
            break;
        }
        case 17: {
            const GrDdiCallbacks* cb = GrRec().callbacks.at(device);
            u32 bank = 0;
            if (!GrDdiCallback<GrCbGetBank>(cb, GR_CB_GET_BANK)(device, &bank))
                break;
            // The settings are read before the write-back below, so the map shows the values as
            // they were; a setting whose callback returns false has no entry.
            s.read.clear();
            for (u32 k = 0; k < GR_SETTING_COUNT; ++k) {
                u32 v = 0;
                if (GrDdiCallback<GrCbGetSetting>(cb, GR_CB_GET_SETTING)(device, k, &v))
                    s.read[k] = v;
            }
            for (auto [k, v] : s.writeBack)
                GrDdiCallback<GrCbSetSetting>(cb, GR_CB_SET_SETTING)(device, bank, k, v, 0);
            break;
        }
        case 30: {
            u32 id = Read<u32>(rec, 8);
            const char16_t* title = nullptr;
            const char16_t* const* names = nullptr;
            const char16_t* const* labels = nullptr;
            const u32* colors = nullptr;
            const float* range = nullptr;
            u32 n = 0, m = 0, word = 0;
            GrDdiCallback<GrCbPerfGraphGetInfo>(GrRec().callbacks.at(device),
                                                GR_CB_PERF_GRAPH_GET_INFO)(
                id, &title, &n, &names, &colors, &range, &m, &labels, &word);
            // The id comes first, then one word per series. The count comes from the callback, not
            // the record, so a closed graph gives the id alone.
            std::vector<u32> sample{id};
            const u32* words = Read<const u32*>(rec, 12);
            for (u32 i = 0; i < n; ++i)
                sample.push_back(words[i]);
            GrRec().samples.push_back(sample);
            break;
        }
        case 27:
            if (answer != 0)
                break;
            for (u32 i = 0; i < 4; ++i)
                *Read<u32*>(rec, 16 + 8 * i) = s.mode[i];
            break;
        default:
            break;
        }
        // Runs last, so the hook can already see this record's log entry and effects.
        if (s.onRecord)
            s.onRecord(device, op, rec);
        if (answer != 0 && result == 0)
            result = answer;
    }
};

u32 Execute(u32 backend, u32 device, u32 bytes, const void* records) {
    GrRecBackend& rec = GrRec();
    ++rec.calls;
    if (!g_threadSet) {
        g_thread = std::this_thread::get_id();
        g_threadSet = true;
    }
    EXPECT_EQ(g_thread, std::this_thread::get_id()) << "back end called from a second thread";
    // Device 0 has no flush state to ask for, so adapter queries keep flush 0 and buffer 3.
    Walker w{backend, device, 0, 3};
    if (device != 0) {
        // The length is compared first so that the lookup gets an index within the table.
        if (device >= GrIdTableLength(GR_ID_DEVICE) || !GrIdLookup(GR_ID_DEVICE, device)) {
            ADD_FAILURE() << "recording back end: no live device " << device;
            return GR_DDI_NO_DEVICE;
        }
        w.flush = GrDeviceDebugFlushCount(device);
        w.buffer = GrDeviceDebugSendingIndex(device);
    }
    w.Walk(static_cast<const u8*>(records), bytes, false);
    // A malformed buffer overrides any scripted answer.
    return w.bad ? GR_DDI_UNHANDLED : w.result;
}

u32 EntryDx8(u32 device, u32 bytes, const void* records) {
    return Execute(GR_BACKEND_DX8, device, bytes, records);
}
u32 EntryDx9(u32 device, u32 bytes, const void* records) {
    return Execute(GR_BACKEND_DX9, device, bytes, records);
}

}  // namespace

u32 GrRecExpectedSize(u32 opcode, u32 count) {
    if (opcode == 1)
        return 16 + 16 * count;
    if (opcode == 33)
        return 12 + 4 * count;
    return Fixed(opcode);
}

GrRecBackend& GrRec() {
    static GrRecBackend backend;
    return backend;
}

// Starts a test from an empty state. The callback tables go too, so a device must send opcode 12
// again before records that need them.
void GrRecBackend::Install() {
    log.clear();
    script = GrRecScript{};
    calls = 0;
    samples.clear();
    callbacks.clear();
    GrDdiSetBackend(GR_BACKEND_DX8, &EntryDx8);
    GrDdiSetBackend(GR_BACKEND_DX9, &EntryDx9);
}

// Returns copies in log order, which stay valid when the log is cleared or grows.
std::vector<GrRecEntry> GrRecBackend::Opcode(u32 opcode) const {
    std::vector<GrRecEntry> out;
    for (const auto& e : log)
        if (e.opcode == opcode)
            out.push_back(e);
    return out;
}
