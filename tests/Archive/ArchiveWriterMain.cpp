// Helper of the kill test: keeps committing a deterministic sequence of steps
// to a real archive file until it is killed, or verifies that a file holds
// exactly the state after some step.
//   archive_writer write FILE SEED    prints "committed K" after each commit
//   archive_writer verify FILE SEED   reopens as a restart would; prints "state K"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "Archive/ExeArchive.h"
#include "ArchiveTestKit.h"

namespace {

// Real-file owner: writes reach the kernel at every flush, which is all a
// killed process can lose; completions are delivered after each engine call.
struct FileOwner {
    // ReadNow and Write move this one stream to an explicit offset before each transfer, so its
    // current position carries no meaning between calls.
    std::FILE* file = nullptr;
    std::string path;
    // Completion kinds owed to the engine, oldest first. The callbacks only append here and Pump
    // alone delivers them, so ExeArchiveIoDone is not called from within Flush or Marker.
    std::deque<u32> done;
    ExeArchive* archive = nullptr;

    static FileOwner* Self(void* c) { return static_cast<FileOwner*>(c); }
    static void Flush(void* c) {
        std::fflush(Self(c)->file);
        Self(c)->done.push_back(ARCHIVE_IO_FLUSH_DONE);
    }
    static void Marker(void* c) { Self(c)->done.push_back(ARCHIVE_IO_MARKER_DONE); }
    // Only a full read counts: a range that runs past the end of the file returns false.
    static bool ReadNow(void* c, void* buf, u64 off, u32 size) {
        std::FILE* f = Self(c)->file;
        return std::fseek(f, long(off), SEEK_SET) == 0 && std::fread(buf, 1, size, f) == size;
    }
    // This form has no way to report failure, so a short read clears the whole buffer, including
    // the bytes that did arrive.
    static void Read(void* c, void* buf, u64 off, u32 size) {
        if (!ReadNow(c, buf, off, size))
            std::memset(buf, 0, size);
    }
    static void Write(void* c, const void* buf, u64 off, u32 size) {
        std::FILE* f = Self(c)->file;
        if (std::fseek(f, long(off), SEEK_SET) != 0 || std::fwrite(buf, 1, size, f) != size) {
            std::perror("write");
            std::exit(3);
        }
    }

    bool Open() {
        bool exists = std::filesystem::exists(path);
        // "w+b" would empty an existing file, so it is used only when there is none.
        file = std::fopen(path.c_str(), exists ? "r+b" : "w+b");
        if (!file)
            return false;
        std::fseek(file, 0, SEEK_END);
        u64 size = u64(std::ftell(file));
        ArchiveOpenStatus status;
        archive = ExeArchiveOpen(true, Flush, size, Read, ReadNow, nullptr, Marker, Write, Write, this,
                                 &status);
        // The file is closed and moved to ".bad", so the second pass finds nothing at path and
        // starts a new, empty archive.
        if (!archive && status == ARCHIVE_OPEN_SET_ASIDE) {
            std::fclose(file);
            std::filesystem::rename(path, path + ".bad");
            return Open();
        }
        Pump();
        return archive != nullptr;
    }
    // The kind is popped before the call and the queue is tested anew each round, so completions
    // queued while one is being delivered go out too.
    void Pump() {
        while (!done.empty()) {
            u32 kind = done.front();
            done.pop_front();
            ExeArchiveIoDone(archive, kind);
        }
    }
    void Close() {
        Pump();
        u64 end = ExeArchiveClose(archive);
        std::fclose(file);
        // The cut to the engine's end offset comes after fclose, whose last buffered writes could
        // otherwise lengthen the file again.
        std::filesystem::resize_file(path, end);
    }
};

using archive_test::Model;
using State = archive_test::View;

// Lies outside the ids 100 to 129 that Step draws, so no random delete or alias can touch the
// counter.
constexpr u32 COUNTER_ID = 1;

// Step k of the sequence, applied to the model and, when given, the archive.
void Step(u32 seed, u32 k, Model* m, ExeArchive* a) {
    // Seeding from seed and k alone lets any step be replayed without the ones before it: seed 2,
    // step 3 starts from 2000009.
    std::mt19937 rng(seed * 1000003u + k);
    // Auto commit stays off until the counter is written, so the operations and the step number
    // that names them belong to one commit.
    if (a)
        ExeArchiveSetAutoCommit(a, false);
    u32 ops = 1 + rng() % 6;
    for (u32 i = 0; i < ops; ++i) {
        u32 id = 100 + rng() % 30;
        // Out of ten values, 0 to 5 write, 6 to 8 delete and 9 aliases. All draws happen whether
        // or not an archive is given; a draw made only under "if (a)" would make the model's
        // replay drift from the file.
        u32 r = rng() % 10;
        if (r < 6) {
            u32 stream = rng() % 3;
            size_t n = rng() % 8 == 0 ? rng() % 200000 : rng() % 5000;
            std::string d(n, '\0');
            u32 x = rng();
            for (size_t j = 0; j < n; ++j)
                d[j] = char((x + j * 2654435761u) >> 13);
            m->Write(id, stream, d);
            if (a)
                ExeArchiveWrite(a, id, stream, d.data(), u32(d.size()), 0);
        } else if (r < 9) {
            m->Delete(id);
            if (a)
                ExeArchiveDelete(a, id);
        } else {
            u32 other = 100 + rng() % 30;
            m->Alias(id, other);
            if (a)
                ExeArchiveAlias(a, id, other);
        }
    }
    std::string counter = std::to_string(k);
    m->Write(COUNTER_ID, 0, counter);
    if (a) {
        ExeArchiveWrite(a, COUNTER_ID, 0, counter.data(), u32(counter.size()), 0);
        ExeArchiveSetAutoCommit(a, true);
    }
}

bool ReadStream(FileOwner* o, u32 id, u32 stream, std::string* out) {
    u32 index, size, trailer;
    if (!ExeArchiveGetEntry(o->archive, id, stream, &index, &size, &trailer))
        return false;
    out->assign(size, '\0');
    u32 crc;
    ExeArchiveRead(o->archive, index, out->data(), &crc);
    return true;
}

// A missing counter reads as step 0, so a new archive begins with step 1.
u32 CurrentStep(FileOwner* o) {
    std::string s;
    return ReadStream(o, COUNTER_ID, 0, &s) ? u32(std::strtoul(s.c_str(), nullptr, 10)) : 0;
}

// Covers the counter and all ids and streams Step can produce. A missing stream gets no key, which
// keeps it distinct from an empty one.
State ArchiveView(FileOwner* o) {
    State v;
    for (u32 id = 1; id < 130; ++id) {
        for (u32 s = 0; s < 3; ++s) {
            std::string d;
            if (ReadStream(o, id, s, &d))
                v[id][s] = d;
        }
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    std::string mode = argv[1];
    FileOwner o;
    o.path = argv[2];
    u32 seed = u32(std::strtoul(argv[3], nullptr, 10));
    if (!o.Open()) {
        std::printf("cannot open\n");
        return 1;
    }
    u32 k = CurrentStep(&o);
    Model m;
    for (u32 i = 1; i <= k; ++i)
        Step(seed, i, &m, nullptr);
    if (mode == "verify") {
        bool same = ArchiveView(&o) == m.View();
        o.Close();
        std::printf("state %u %s\n", k, same ? "ok" : "MISMATCH");
        return same ? 0 : 1;
    }
    std::printf("ready %u\n", k);
    std::fflush(stdout);
    for (u32 i = k + 1;; ++i) {
        Step(seed, i, &m, o.archive);
        // The step is announced only after its completions are delivered. A kill just before the
        // print can leave the file at step i while the last line says i - 1.
        o.Pump();
        std::printf("committed %u\n", i);
        std::fflush(stdout);
    }
}
