// From a map name to a live map, with the one re-bloat of the stored form.
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MapNeighbours.h"

namespace {

// A whole file's content, released with the object.
class Content {
public:
    // Takes ownership of the handle. A null one is accepted and leaves the object empty, so
    // callers pass the result of an open call straight in and ask Has().
    explicit Content(HFile file) : m_file(file) {
        if (m_file)
            m_data = static_cast<const u8*>(FileLock(m_file, &m_size));
    }
    ~Content() {
        if (!m_file)
            return;
        // The lock is released while the handle is still open, hence this order.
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

// A nonzero id reads the prepared stream from the archive; id 0 means an ordinary file opened by
// its name.
HFile OpenPrepared(const char16_t* name, u32 fileId) {
    return fileId ? ArchiveFileOpen(nullptr, fileId, MAP_STREAM_PREPARED, FILE_READ, nullptr)
                  : FileOpen(name, FILE_READ, nullptr);
}

// The prepared form carries, after its components, a chunk with the
// version of the client that re-bloated it. Before the props reached the
// model files' collision data the re-bloat made maps without prop outlines
// and sight data; those are made again from the stored form.
constexpr u32 kPreparedMarkChunk = 0xF0000000;  // no component's chunk at any level
// PreparedIsOld compares against this number, so raising it makes each archive file with a lower
// mark count as old at its next load.
constexpr u32 kPreparedVersion = 1;

}  // namespace

// Appends 12 bytes: chunk id, payload length 4 and the version. It has to come after the last
// component, since MapMarkPreparedStale looks for the mark only at the very end.
void MapAppendPreparedMark(TArray<u8>* out) {
    const u32 words[3] = {kPreparedMarkChunk, 4, kPreparedVersion};
    const u32 at = out->Count();
    out->SetCount(at + sizeof words);
    MemCopy(out->Ptr() + at, words, sizeof words);
}

// Sets the version in the mark to 0, which PreparedIsOld then reports as old. Only the caller's
// buffer changes; false means that it does not end in a mark and was left untouched.
bool MapMarkPreparedStale(TArray<u8>* prepared) {
    u32 words[3] = {};
    if (prepared->Count() < sizeof words)
        return false;
    u8* tail = prepared->Ptr() + prepared->Count() - sizeof words;
    MemCopy(words, tail, sizeof words);
    if (words[0] != kPreparedMarkChunk || words[1] != 4)
        return false;
    words[2] = 0;
    MemCopy(tail, words, sizeof words);
    return true;
}

namespace {

// A chunked file without the mark; what is no chunked file at all fails
// its load as before.
bool PreparedIsOld(const u8* data, u32 size) {
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, size, data);
    if (!riff)
        return false;
    u32 length = 0;
    const u8* mark = RiffChunkLock(riff, kPreparedMarkChunk, &length);
    // Stays 0 when the mark is absent or shorter than four bytes, and 0 is below kPreparedVersion,
    // so both cases count as old.
    u32 version = 0;
    if (mark) {
        if (length >= 4)
            MemCopy(&version, mark, 4);
        RiffChunkUnlock(riff, kPreparedMarkChunk);
    }
    RiffClose(riff);
    return version < kPreparedVersion;
}

MapObject* CreateDefault(u32 kind, MsProgress* progress) {
    MapObject* map = MapDataCreate(kind, {MAP_DEFAULT_SIZE, MAP_DEFAULT_SIZE}, progress);
    ASSERT(map);
    return map;
}

}  // namespace

bool MapStart(const char16_t* name, MsProgressFn callback, void* user) {
    ASSERT(name);
    // Uses the installed operation, and does so before the load starts.
    MapNeighboursInUse()->visInvalidate();
    MsProgress progress;
    MsProgressInit(&progress, callback, user);
    return MapLoadAndSet(name, MAP_KIND_CLIENT, true, &progress);
}

bool MapLoadAndSet(const char16_t* name, u32 kind, bool createDefault, MsProgress* progress) {
    MapObject* map = MapLoadFile(name, kind, nullptr, progress);
    if (!map && createDefault) {
        MapLogPrintf(2, u"Creating default map");
        // The failed load may have moved the progress on, so the default map starts again from
        // zero.
        MsProgressSet(progress, 0.0f);
        map = CreateDefault(kind, progress);
    }
    // The current map is replaced only by one that loaded; after a failure it stays as it was.
    if (map)
        MapSetCurrent(map);
    return map != nullptr;
}

// Non-empty bytes are the only source tried, with no fallback to the archive. Otherwise the map
// comes from the name, and bytes, when given, receives the content that was read. The name
// "(null)" gives the default map and leaves bytes empty.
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
        // At most two attempts: the first may end in a re-bloat that rewrites the prepared stream,
        // the second reads that stream again. A name without a file id gets one attempt, as it has
        // no stored form to convert.
        for (u32 attempt = 1;; ++attempt) {
            // Only the first attempt re-bloats an old prepared form; when
            // that cannot be done the old form is loaded as it is.
            bool stale = false;
            {
                // The inner scope closes the prepared stream before MapRebloat opens the same
                // stream for writing.
                Content prepared(OpenPrepared(name, fileId));
                // An old form is passed over only if the archive also has the stored stream to
                // rebuild it from; otherwise it is loaded as it is.
                stale = fileId && attempt == 1 && prepared.Has() &&
                        PreparedIsOld(prepared.Data(), prepared.Size()) &&
                        ArchiveCheckFile(nullptr, fileId, MAP_STREAM_STORED);
                if (stale) {
                    MapLogPrintf(1, u"Map file '%s' was prepared by an older client.  Re-bloating.", shown);
                } else if (prepared.Has()) {
                    if (bytes) {
                        // Filled before the load is tried, so a second attempt replaces what a
                        // failed first one left here.
                        bytes->SetCount(prepared.Size());
                        MemCopy(bytes->Ptr(), prepared.Data(), prepared.Size());
                    }
                    if (MapObject* map = MapDataLoad(kind, name, prepared.Data(), prepared.Size(), progress))
                        return map;
                }
            }
            if (attempt == 2 || !fileId)
                break;
            if (!stale)
                MapLogPrintf(1, u"Map file '%s' failed to load.  Attempting to re-bloat.", shown);
            bool rebloated = false;
            {
                Content stored(ArchiveFileOpen(nullptr, fileId, MAP_STREAM_STORED, FILE_READ, nullptr));
                if (stored.Has()) {
                    TArray<u8> out;
                    out.SetChunk(256);
                    MsProgress local;
                    // The conversion reports to a progress without a callback, so the caller's
                    // progress does not move during it.
                    MsProgressInit(&local, nullptr, nullptr);
                    // The converted bytes in out are dropped here; the next attempt reads them
                    // back from the archive.
                    rebloated = MapRebloat(fileId, kind, stored.Size(), stored.Data(), &out, &local);
                }
            }
            // After a failed load, an unsuccessful re-bloat ends the search, as the same bytes
            // would fail again. An old form was not tried yet, so it still gets its second
            // attempt.
            if (!rebloated && !stale)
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
    // Marked after the bloat and before the write, so the archive and the caller's out hold the
    // same bytes.
    MapAppendPreparedMark(out);
    HFile file = ArchiveFileOpen(nullptr, fileId, MAP_STREAM_PREPARED, FILE_WRITE, nullptr);
    // On this failure out keeps the converted map although the result is false.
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
    // A caller that does not want the bytes passes null; the conversion still needs a buffer, so a
    // local one stands in.
    return MapRebloat(fileId, MAP_KIND_CLIENT, size, data, out ? out : &local, &progress);
}

bool MapBloatTerrainTexture(u32 size, const u8* data, TArray<u8>* out) {
    // Under the default neighbours this logs a message and returns false.
    return MapNeighboursInUse()->terrainConvertTexture(size, data, out);
}
