/*
 * Supplies the parts that archive tests combine. MemOwner stands between engine and disk: writes
 * reach a byte vector at once, while flushes and markers are only queued, and their completions
 * arrive when the test pumps. Every such step goes into one log, from which the disk after a crash
 * can be built. Model, ReadImage and EngineView each produce the same map from id to streams, from
 * the expected content, the stored bytes and the running engine, and Summary turns it into text
 * for comparing.
 */
#pragma once
// In-memory owner of an archive engine that logs every write, flush and
// marker, a model of the expected content, and an image reader that works
// from the stored format alone.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "Archive/ArchiveFormat.h"
#include "Archive/ExeArchive.h"
#include "Base/rtl/Crc.h"

namespace archive_test {

using Image = std::vector<u8>;

// One step of the log, in the order issued. Offset and bytes are set for writes only.
struct Op {
    enum Kind { WRITE, FLUSH, MARKER, FLUSH_DONE, MARKER_DONE } kind;
    u64 offset = 0;
    std::vector<u8> bytes;
    size_t flushOp = 0;  // FLUSH_DONE: index of its flush
};

// Cannot be copied, because the engine is given a pointer to this object as its callback context.
// To reopen an image, copy disk into a new owner.
class MemOwner {
public:
    Image disk;
    Image base;  // disk when the log was last cleared
    std::vector<Op> log;
    // Holds indices into log and not pointers, since the log may move its elements when it grows.
    std::deque<size_t> pending;  // ops whose completion is due
    std::vector<std::pair<u32, u32>> progress;
    ExeArchive* archive = nullptr;
    u32 reads = 0;

    MemOwner() = default;
    MemOwner(const MemOwner&) = delete;
    MemOwner& operator=(const MemOwner&) = delete;
    ~MemOwner() {
        if (archive)
            Close();
    }

    // A read-only open passes no flush, marker or write callbacks and ignores create. The size of
    // disk is the file size the engine sees, so an image has to be put there first.
    ExeArchive* Open(bool create, bool writable = true, ArchiveOpenStatus* status = nullptr) {
        archive = writable ? ExeArchiveOpen(create, Flush, disk.size(), Read, ReadNow, Progress,
                                            Marker, Write, WriteNow, this, status)
                           : ExeArchiveOpen(false, nullptr, disk.size(), Read, ReadNow, Progress,
                                            nullptr, nullptr, nullptr, this, status);
        return archive;
    }
    // Delivers due completions, the ones they cause included.
    void Pump() {
        while (PumpOne()) {
        }
    }
    bool PumpOne() {
        if (pending.empty())
            return false;
        // Taken off the queue before the engine is told, because the engine may queue further
        // flushes and markers from within the call.
        size_t i = pending.front();
        pending.pop_front();
        Op done;
        done.kind = log[i].kind == Op::FLUSH ? Op::FLUSH_DONE : Op::MARKER_DONE;
        done.flushOp = i;
        // Logged before the engine hears of it, so the writes it issues in response come after the
        // completion in the log.
        log.push_back(done);
        ExeArchiveIoDone(archive, log[i].kind == Op::FLUSH ? ARCHIVE_IO_FLUSH_DONE
                                                           : ARCHIVE_IO_MARKER_DONE);
        return true;
    }
    // Delivers everything due first, so that a commit under way can end. Clearing the pointer
    // keeps the destructor from closing a second time.
    void Close() {
        Pump();
        u64 end = ExeArchiveClose(archive);
        archive = nullptr;
        disk.resize(end);  // the owner sets the file size to the allocation end
    }
    // Log and base have to change together: CrashImage replays the log on top of base.
    void ClearLog() {
        log.clear();
        base = disk;
    }
    // The disk after a crash once the first `n` logged ops were issued:
    // writes covered by a completed flush stay, later ones are kept, lost
    // or torn sector by sector at random.
    Image CrashImage(size_t n, std::mt19937* rng) const {
        // A completed flush covers only writes issued before the flush itself. With write, flush,
        // write, done as ops 0 to 3 and n = 4, durable is 1: write 0 is kept, and write 2 may
        // still be lost. With n = 3 the flush has not completed, and both are at risk.
        size_t durable = 0;
        for (size_t i = 0; i < n; ++i) {
            if (log[i].kind == Op::FLUSH_DONE)
                durable = log[i].flushOp;
        }
        Image img = base;
        for (size_t i = 0; i < n; ++i) {
            const Op& op = log[i];
            if (op.kind != Op::WRITE)
                continue;
            // 0 keeps the whole write, 1 loses it, 2 decides for each sector.
            u32 mode = i < durable ? 0 : (*rng)() % 3;
            if (mode == 1)
                continue;
            u64 end = op.offset + op.bytes.size();
            // A torn write also grows the image to its full end, and sectors that were lost there
            // read as zero.
            if (img.size() < end)
                img.resize(end);
            for (u64 s = op.offset; s < end;) {
                // Pieces end at sector boundaries of the file, not of the write: 100 bytes at
                // offset 500 split into 500 to 512 and 512 to 600.
                u64 next = std::min<u64>(end, (s / 512 + 1) * 512);
                if (mode == 0 || (*rng)() % 2)
                    std::copy(op.bytes.begin() + (s - op.offset), op.bytes.begin() + (next - op.offset),
                              img.begin() + s);
                s = next;
            }
        }
        return img;
    }

private:
    static MemOwner* Self(void* ctx) { return static_cast<MemOwner*>(ctx); }
    static void Flush(void* ctx) {
        MemOwner* o = Self(ctx);
        o->log.push_back(Op{Op::FLUSH, 0, {}, 0});
        o->pending.push_back(o->log.size() - 1);
    }
    static void Marker(void* ctx) {
        MemOwner* o = Self(ctx);
        o->log.push_back(Op{Op::MARKER, 0, {}, 0});
        o->pending.push_back(o->log.size() - 1);
    }
    // Completes at once and drops the result, so a failed read leaves the buffer as it was.
    static void Read(void* ctx, void* buffer, u64 offset, u32 size) {
        ReadNow(ctx, buffer, offset, size);
    }
    static bool ReadNow(void* ctx, void* buffer, u64 offset, u32 size) {
        MemOwner* o = Self(ctx);
        ++o->reads;
        // The size is compared with what is left after the offset, so the sum of the two cannot
        // overflow. A read that crosses the end fails as a whole.
        if (offset > o->disk.size() || size > o->disk.size() - offset)
            return false;
        std::copy(o->disk.begin() + offset, o->disk.begin() + offset + size, static_cast<u8*>(buffer));
        return true;
    }
    static void Write(void* ctx, const void* buffer, u64 offset, u32 size) {
        MemOwner* o = Self(ctx);
        const u8* p = static_cast<const u8*>(buffer);
        // The log keeps its own copy of the bytes, as the disk may be overwritten later while the
        // log still has to show what each write held.
        Op op{Op::WRITE, offset, std::vector<u8>(p, p + size), 0};
        // A write past the end grows the disk, with zeros in any gap.
        if (o->disk.size() < offset + size)
            o->disk.resize(offset + size);
        std::copy(p, p + size, o->disk.begin() + offset);
        o->log.push_back(std::move(op));
    }
    static void WriteNow(void* ctx, const void* buffer, u64 offset, u32 size) {
        Write(ctx, buffer, offset, size);
    }
    static void Progress(void* ctx, u32 step, u32 total) {
        Self(ctx)->progress.emplace_back(step, total);
    }
};

// Deterministic filler bytes.
inline std::string Bytes(size_t n, u32 seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((seed * 131 + i * 7) >> 1);
    return s;
}

// Expected content: ids naming files, files holding streams.
struct Model {
    // Several ids may map to the same file number. A file exists as long as an id names it, and
    // next is never reused.
    std::map<u32, int> ids;
    std::map<int, std::map<u32, std::string>> files;
    int next = 1;

    void Write(u32 id, u32 stream, const std::string& data) {
        auto it = ids.find(id);
        if (it == ids.end())
            it = ids.emplace(id, next++).first;
        files[it->second][stream] = data;
    }
    void Delete(u32 id) {
        auto it = ids.find(id);
        if (it == ids.end())
            return;
        int f = it->second;
        // The id goes first, so the scan finds only other ids of the same file. If there is one,
        // the streams stay.
        ids.erase(it);
        for (auto& [i, g] : ids) {
            if (g == f)
                return;
        }
        files.erase(f);
    }
    void Alias(u32 id, u32 existing) {
        if (!ids.count(existing) || id == existing)
            return;
        // The old file of id is dropped unless another id names it. If both ids already share a
        // file, existing still holds it here, and the alias is simply set again.
        Delete(id);
        ids[id] = ids[existing];
    }
    // id -> streams, the comparable form.
    std::map<u32, std::map<u32, std::string>> View() const {
        std::map<u32, std::map<u32, std::string>> v;
        for (auto& [id, f] : ids)
            v[id] = files.at(f);
        return v;
    }
};

using View = std::map<u32, std::map<u32, std::string>>;

// The committed state as decoded by ReadImage. Only the table entries go back into an image
// through StoreTable; changing the copied flags or generation here has no effect on it.
struct Stored {
    u64 tableOffset = 0;
    u32 tableSize = 0;
    u32 flags = 0;
    u32 generation = 0;
    std::vector<MftEntry> table;
    std::vector<ArchiveDirectoryEntry> dir;
};

// Copies byte by byte, so the offset needs no alignment. There is no range check, and the caller
// has to know that the value lies inside the image. The same holds for Put, which does not grow
// the image.
template <class T>
T Get(const Image& img, u64 offset) {
    T v{};
    std::copy(img.begin() + offset, img.begin() + offset + sizeof(T), reinterpret_cast<u8*>(&v));
    return v;
}
template <class T>
void Put(Image* img, u64 offset, const T& v) {
    const u8* p = reinterpret_cast<const u8*>(&v);
    std::copy(p, p + sizeof(T), img->begin() + offset);
}

inline u32 Crc(const void* p, size_t n) {
    return Crc32(0, p, u32(n));
}

// Reads the committed state straight from the bytes; an empty error means
// every check passed.
inline std::string ReadImage(const Image& img, Stored* out, View* view) {
    if (img.size() < 32)
        return "short file";
    ArchiveHeader h = Get<ArchiveHeader>(img, 0);
    if (h.magic != ARCHIVE_MAGIC || h.headerSize != 32 || h.blockSize != 512 ||
        h.headerCrc != Crc(&h, 12))
        return "bad header";
    // Entries are 24 bytes, and a table has at least 16 of them, hence 384.
    if (h.tableOffset + h.tableSize > img.size() || h.tableSize % 24 || h.tableSize < 384)
        return "table outside file";
    Stored s;
    s.tableOffset = h.tableOffset;
    s.tableSize = h.tableSize;
    s.flags = h.flags;
    s.table.resize(h.tableSize / 24);
    std::copy(img.begin() + h.tableOffset, img.begin() + h.tableOffset + h.tableSize,
              reinterpret_cast<u8*>(s.table.data()));
    MftHeader th;
    memcpy(&th, s.table.data(), 24);
    s.generation = th.generation;
    if (th.magic != ARCHIVE_MFT_MAGIC || th.count != s.table.size() || th.generation == 0)
        return "bad table header";
    const u8* t = reinterpret_cast<const u8*>(s.table.data());
    // Entry 3 holds this CRC, so its bytes 72 to 95 are left out and the two parts around it are
    // chained into one value.
    u32 crc = Crc32(Crc32(0, t, 72), t + 96, u32(h.tableSize - 96));
    if (crc != s.table[3].crc)
        return "table crc";
    if (s.table[3].offset != h.tableOffset || s.table[3].size != h.tableSize)
        return "entry 3 does not describe the table";
    for (size_t i = 1; i < s.table.size(); ++i) {
        const MftEntry& e = s.table[i];
        // Entry 3 describes the table, which has been checked above.
        if (!(e.flags & MFT_IN_USE) || i == 3)
            continue;
        if (e.offset % 512 || e.offset + e.size > img.size())
            return "entry " + std::to_string(i) + " outside file";
        // An empty extent has CRC 0. Entry 1 covers the file header, and its CRC is not compared.
        if (i != 1 && e.crc != (e.size ? Crc(img.data() + e.offset, e.size) : 0))
            return "entry " + std::to_string(i) + " crc";
    }
    const MftEntry& d = s.table[2];
    s.dir.resize(d.size / 8);
    std::copy(img.begin() + d.offset, img.begin() + d.offset + d.size,
              reinterpret_cast<u8*>(s.dir.data()));
    View v;
    for (const ArchiveDirectoryEntry& r : s.dir) {
        if (r.fileId == 0)
            continue;
        if (v.count(r.fileId))
            return "duplicate id";
        // The first 16 entries are reserved, so no id may name one. Flags of 3 mark the first
        // entry of a file.
        if (r.mftIndex < 16 || r.mftIndex >= s.table.size() || s.table[r.mftIndex].flags != 3)
            return "id names no file";
        auto& streams = v[r.fileId];
        for (u32 e = r.mftIndex, n = 0; e; e = s.table[e].next, ++n) {
            // Index 0 ends a chain. The step count stops a chain that runs in a circle, and the
            // index is checked before the entry is read.
            if (n > s.table.size() || e >= s.table.size())
                return "bad chain";
            const MftEntry& m = s.table[e];
            streams[m.stream] = std::string(img.begin() + m.offset, img.begin() + m.offset + m.size);
        }
    }
    if (out)
        *out = s;
    if (view)
        *view = v;
    return "";
}

// Rewrites the stored table (and its CRC) in place.
inline void StoreTable(Image* img, const Stored& s) {
    std::vector<MftEntry> t = s.table;
    const u8* p = reinterpret_cast<const u8*>(t.data());
    t[3].crc = Crc32(Crc32(0, p, 72), p + 96, u32(t.size() * 24 - 96));
    std::copy(reinterpret_cast<const u8*>(t.data()), reinterpret_cast<const u8*>(t.data()) + t.size() * 24,
              img->begin() + s.tableOffset);
}

// The engine's own view of every id of the model plus the files it lists.
inline View EngineView(MemOwner* o, const std::vector<u32>& ids) {
    View v;
    for (u32 id : ids) {
        u32 lo, hi;
        if (!ExeArchiveGetIdRange(o->archive, id, &lo, &hi))
            continue;
        auto& streams = v[id];
        // Stream numbers are tried from 0 to 255; a stream above that would not appear.
        for (u32 s = 0; s < 256; ++s) {
            u32 index, size, trailer;
            if (!ExeArchiveGetEntry(o->archive, id, s, &index, &size, &trailer))
                continue;
            std::string data(size, '\0');
            u32 crc = 0;
            ExeArchiveRead(o->archive, index, data.data(), &crc);
            // Compares the CRC the engine reports with one taken from the bytes it returned. On a
            // difference the text replaces the data, so the comparison with the model fails
            // visibly.
            if (crc != (size ? Crc(data.data(), size) : 0))
                data = "<crc mismatch>";
            streams[s] = data;
        }
    }
    return v;
}

// Compact form of a view for comparisons that print well.
inline std::string Summary(const View& v) {
    // Each stream becomes number:size/CRC, as in 7{0:512/...}. Maps iterate in key order, so equal
    // views give equal text, but contents are compared by size and CRC and not byte by byte.
    std::string out;
    for (auto& [id, streams] : v) {
        out += std::to_string(id) + "{";
        for (auto& [s, d] : streams)
            out += std::to_string(s) + ":" + std::to_string(d.size()) + "/" +
                   std::to_string(Crc(d.data(), d.size())) + " ";
        out += "} ";
    }
    return out;
}

// Saves the image for the format checker when TL_ARCHIVE_DUMP_DIR is set.
inline void Dump(const std::string& name, const Image& img) {
    const char* dir = std::getenv("TL_ARCHIVE_DUMP_DIR");
    if (!dir)
        return;
    // The directory has to exist already, as opening the stream does not create it.
    std::ofstream f(std::string(dir) + "/" + name + ".arc", std::ios::binary);
    f.write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
}

}  // namespace archive_test
