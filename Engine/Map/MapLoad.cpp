// From a map name to a live map, with the one re-bloat of the stored form.
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MapNeighbours.h"

namespace {

// A whole file's content, released with the object.
class Content {
public:
    explicit Content(HFile file) : m_file(file) {
        if (m_file)
            m_data = static_cast<const u8*>(FileLock(m_file, &m_size));
    }
    ~Content() {
        if (!m_file)
            return;
        FileUnlock(m_file, m_data);
        HandleClose(m_file);
    }
    Content(const Content&) = delete;
    Content& operator=(const Content&) = delete;
    // Opened, with at least one byte.
    bool Has() const { return m_data && m_size; }
    const u8* Data() const { return m_data; }
    u32 Size() const { return m_size; }

private:
    HFile m_file;
    const u8* m_data = nullptr;
    u32 m_size = 0;
};

HFile OpenPrepared(const char16_t* name, u32 fileId) {
    return fileId ? ArchiveFileOpen(nullptr, fileId, MAP_STREAM_PREPARED, FILE_READ, nullptr)
                  : FileOpen(name, FILE_READ, nullptr);
}

MapObject* CreateDefault(u32 kind, MsProgress* progress) {
    MapObject* map = MapDataCreate(kind, {MAP_DEFAULT_SIZE, MAP_DEFAULT_SIZE}, progress);
    ASSERT(map);
    return map;
}

}  // namespace

bool MapStart(const char16_t* name, MsProgressFn callback, void* user) {
    ASSERT(name);
    MapNeighboursInUse()->visInvalidate();
    MsProgress progress;
    MsProgressInit(&progress, callback, user);
    return MapLoadAndSet(name, MAP_KIND_CLIENT, true, &progress);
}

bool MapLoadAndSet(const char16_t* name, u32 kind, bool createDefault, MsProgress* progress) {
    MapObject* map = MapLoadFile(name, kind, nullptr, progress);
    if (!map && createDefault) {
        MapLogPrintf(2, u"Creating default map");
        MsProgressSet(progress, 0.0f);
        map = CreateDefault(kind, progress);
    }
    if (map)
        MapSetCurrent(map);
    return map != nullptr;
}

MapObject* MapLoadFile(const char16_t* name, u32 kind, TArray<u8>* bytes, MsProgress* progress) {
    ASSERT(name);
    char16_t shownBuffer[MAP_NAME_SHOWN_CHARS];
    const char16_t* shown = MapNameShown(name, shownBuffer);
    if (bytes && bytes->Count()) {
        if (MapObject* map = MapDataLoad(kind, name, bytes->Ptr(), bytes->Count(), progress))
            return map;
    } else if (StrCmpW(name, u"(null)") == 0) {
        return CreateDefault(kind, progress);
    } else {
        const u32 fileId = FileNameToId(name);
        for (u32 attempt = 1;; ++attempt) {
            {
                Content prepared(OpenPrepared(name, fileId));
                if (prepared.Has()) {
                    if (bytes) {
                        bytes->SetCount(prepared.Size());
                        MemCopy(bytes->Ptr(), prepared.Data(), prepared.Size());
                    }
                    if (MapObject* map = MapDataLoad(kind, name, prepared.Data(), prepared.Size(), progress))
                        return map;
                }
            }
            if (attempt == 2 || !fileId)
                break;
            MapLogPrintf(1, u"Map file '%s' failed to load.  Attempting to re-bloat.", shown);
            bool rebloated = false;
            {
                Content stored(ArchiveFileOpen(nullptr, fileId, MAP_STREAM_STORED, FILE_READ, nullptr));
                if (stored.Has()) {
                    TArray<u8> out;
                    out.SetChunk(256);
                    MsProgress local;
                    MsProgressInit(&local, nullptr, nullptr);
                    rebloated = MapRebloat(fileId, kind, stored.Size(), stored.Data(), &out, &local);
                }
            }
            if (!rebloated)
                break;
        }
    }
    MapLogPrintf(2, u"Map '%s' failed to load", shown);
    return nullptr;
}

bool MapRebloat(u32 fileId, u32 kind, u32 size, const u8* data, TArray<u8>* out,
                MsProgress* progress) {
    out->SetCount(0);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    // Nothing to convert (the bloat itself asserts content).
    if (!data || !size)
        return false;
    if (!MapDataBloat(name, data, size, kind, MAP_LEVEL_BLOATED, progress, out, nullptr, nullptr))
        return false;
    HFile file = ArchiveFileOpen(nullptr, fileId, MAP_STREAM_PREPARED, FILE_WRITE, nullptr);
    if (!file) {
        char16_t shown[MAP_NAME_SHOWN_CHARS];
        MapLogPrintf(2, u"Map '%s' could not be opened for writing", MapNameShown(name, shown));
        return false;
    }
    FileWrite(file, out->Ptr(), out->Count());
    HandleClose(file);
    return true;
}

bool MapRebloatDownloaded(u32 fileId, u32 size, const u8* data, TArray<u8>* out,
                          MsProgressFn callback, void* user) {
    MsProgress progress;
    MsProgressInit(&progress, callback, user);
    TArray<u8> local;
    local.SetChunk(256);
    return MapRebloat(fileId, MAP_KIND_CLIENT, size, data, out ? out : &local, &progress);
}

bool MapBloatTerrainTexture(u32 size, const u8* data, TArray<u8>* out) {
    return MapNeighboursInUse()->terrainConvertTexture(size, data, out);
}
