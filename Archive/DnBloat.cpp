// Which module expands a downloaded record, by the record's first bytes.
#include <cstring>
#include <mutex>
#include <vector>

#include "Archive/Dn.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"

namespace {

std::mutex s_callsLock;
std::vector<DnBloatCall> s_calls;

void Record(u32 kind, u32 fileId, u32 size) {
    std::lock_guard<std::mutex> g(s_callsLock);
    s_calls.push_back({kind, fileId, size});
}

// Stand-ins until the graphics, model and map modules plug in.
u32 StandInImage(u32 size, const void*, TArray<u8>*, void**) {
    // The image hook is given no file id, so 0 is recorded. Neither the buffer nor the job is
    // touched.
    Record(DN_KIND_IMAGE, 0, size);
    return 1;
}
u32 StandInModel(u32 fileId, u32 size, const void*, void**) {
    Record(DN_KIND_MODEL, fileId, size);
    return 1;
}
u32 StandInMap(u32 fileId, u32 size, const void*) {
    Record(DN_KIND_MAP, fileId, size);
    return 1;
}
void StandInMapTexture(u32 size, const void*, TArray<u8>*) {
    Record(DN_KIND_MAP_TEXTURE, 0, size);
}

const DnBloatHooks kStandIns = {StandInImage, StandInModel, StandInMap, StandInMapTexture};
DnBloatHooks s_hooks = kStandIns;

}  // namespace

u32 DnBloatType(u32 size, const void* data) {
    // The compares below read four bytes, so a null or shorter record stops here and counts as
    // plain.
    if (!data || size < 4)
        return DN_KIND_PLAIN;
    if (std::memcmp(data, "ATEX", 4) == 0)
        return DN_KIND_IMAGE;
    if (std::memcmp(data, "ATTX", 4) == 0)
        return DN_KIND_MAP_TEXTURE;
    switch (RiffGetVersion(size, data)) {
    case 1:
        return DN_KIND_SERVER_MAP;
    case 2:
        return DN_KIND_MODEL;
    case 3:
        return DN_KIND_MAP;
    case 5:
        return DN_KIND_MODEL5;
    case 8:
        return DN_KIND_STORED;
    case 4:
    case 6:
    case 7:
        return DN_KIND_INVALID;
    default:
        return DN_KIND_PLAIN;
    }
}

u32 DnBloatFile(u32 fileId, u32 size, const void* data, u32* failed, TArray<u8>* out, void** job) {
    return DnBloatExpand(fileId, DnBloatType(size, data), size, data, failed, out, job);
}

// failed must not be null, nor may out once a hook has finished its work; job may be.
u32 DnBloatExpand(u32 fileId, u32 kind, u32 size, const void* data, u32* failed, TArray<u8>* out,
                  void** job) {
    *failed = 0;
    u32 ok = 1;
    switch (kind) {
    case DN_KIND_PLAIN:
    case DN_KIND_STORED:
        return 1;
    case DN_KIND_IMAGE:
        ok = s_hooks.imageBloat(size, data, out, job);
        break;
    case DN_KIND_MAP:
        ok = s_hooks.mapBloat(fileId, size, data);
        break;
    case DN_KIND_MODEL:
    case DN_KIND_MODEL5:
        ok = s_hooks.modelBloat(fileId, size, data, job);
        break;
    case DN_KIND_MAP_TEXTURE:
        // This hook returns nothing, so ok stays 1 and the record counts as expanded.
        s_hooks.mapTextureBloat(size, data, out);
        break;
    case DN_KIND_SERVER_MAP:
        // Never meant for a client: refused, not stored.
        LogPrintfA(1, "Server map %#x refused", fileId);
        *failed = 1;
        return 0;
    default:
        LogPrintfA(1, "Invalid riff type in %#x", fileId);
        *failed = 1;
        return 0;
    }
    // Tested before ok, because out may not be filled while a job is pending. *job has to be null
    // on entry: the map hook never receives job, so an old pointer left there would look like
    // pending work.
    if (job && *job)
        return 1;  // the caller comes back later
    if (!ok) {
        *failed = 1;
        return 0;
    }
    // An expanded record should keep its first four bytes and not shrink: 100 bytes in and 80 out
    // is logged, yet still succeeds. An empty out is passed over, since the map and model hooks
    // are not given it.
    if (out->Count() && (out->Count() < size || std::memcmp(out->Ptr(), data, 4 < size ? 4 : size)))
        LogPrintfA(2, "Bloating mismatch %#x type %u", fileId, kind);
    return 1;
}

void DnSetBloatHooks(const DnBloatHooks* hooks) {
    s_hooks = hooks ? *hooks : kStandIns;
}

// Calls are appended to what out already holds, and the list is cleared under the same lock, so
// each call is handed over once.
void DnTakeBloatCalls(TArray<DnBloatCall>* out) {
    std::lock_guard<std::mutex> g(s_callsLock);
    for (const DnBloatCall& c : s_calls)
        out->Push(c);
    s_calls.clear();
}
