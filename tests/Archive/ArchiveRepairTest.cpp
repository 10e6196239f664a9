#include <gtest/gtest.h>

#include <functional>

#include "Archive/ExeArchive.h"
#include "ArchiveTestKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace archiverepairtest {

using namespace archive_test;

namespace {

void Write(MemOwner* o, Model* m, u32 id, u32 stream, const std::string& d) {
    ExeArchiveWrite(o->archive, id, stream, d.data(), u32(d.size()), 0);
    m->Write(id, stream, d);
    o->Pump();
}

// Files 1-4 (file 2 with two streams and alias 20), committed and closed.
void Filled(MemOwner* o, Model* m) {
    o->Open(true);
    o->Pump();
    Write(o, m, 1, 0, Bytes(900, 1));
    Write(o, m, 2, 0, Bytes(2000, 2));
    Write(o, m, 2, 5, Bytes(300, 3));
    Write(o, m, 3, 0, Bytes(40, 4));
    Write(o, m, 4, 0, Bytes(1200, 5));
    ExeArchiveAlias(o->archive, 20, 2);
    m->Alias(20, 2);
    o->Close();
}

const std::vector<u32> kIds = {1, 2, 3, 4, 9, 20, 21};

// Reopens the image for writing and checks what survived: the engine's
// view, the stored result and, for a read-only open, the same view.
View Reopen(const Image& img, Image* out = nullptr, std::vector<std::pair<u32, u32>>* progress = nullptr) {
    MemOwner ro;
    ro.disk = img;
    View readOnly;
    bool readable = ro.Open(false, false);
    if (readable) {
        readOnly = EngineView(&ro, kIds);
        ro.Close();
    }
    MemOwner o;
    o.disk = img;
    ArchiveOpenStatus status;
    if (!o.Open(true, true, &status)) {
        EXPECT_EQ(status, ARCHIVE_OPEN_SET_ASIDE);
        return {};
    }
    o.Pump();
    View v = EngineView(&o, kIds);
    if (readable) {
        EXPECT_EQ(Summary(v), Summary(readOnly));
    }
    if (progress)
        *progress = o.progress;
    o.Close();
    View stored;
    EXPECT_EQ(ReadImage(o.disk, nullptr, &stored), "");
    EXPECT_EQ(Summary(stored), Summary(v));
    if (out)
        *out = o.disk;
    return v;
}

Stored StoredOf(const Image& img) {
    Stored s;
    EXPECT_EQ(ReadImage(img, &s, nullptr), "");
    return s;
}

u32 EntryOf(const Stored& s, u32 id) {
    for (const ArchiveDirectoryEntry& r : s.dir)
        if (r.fileId == id)
            return r.mftIndex;
    return 0;
}

void SetGeneration(Image* img, Stored s, u32 gen) {
    MftHeader h;
    memcpy(&h, s.table.data(), 24);
    h.generation = gen;
    memcpy(s.table.data(), &h, 24);
    StoreTable(img, s);
}

// Two intact tables, the newer one current; the header loses its pointer.
TEST(ArchiveRepairTest, ScanPicksTheNewestIntactTableAcrossTheWrap) {
    struct Case {
        u32 start;
        bool breakNewer;
        bool wantNewer;
    } cases[] = {
        {100, false, true},
        {0xFFFFFFF0, false, true},  // older 0xFFFFFFFF, newer 1
        {0xFFFFFFF0, true, false},  // newer fails its CRC: skipped
    };
    for (const Case& c : cases) {
        MemOwner o;
        Model m;
        o.Open(true);
        o.Close();
        SetGeneration(&o.disk, StoredOf(o.disk), c.start);
        o.Open(false);
        Write(&o, &m, 1, 0, Bytes(700, 1));
        while (ExeArchiveGeneration(o.archive) != c.start + 15)
            Write(&o, &m, 9, 0, Bytes(10, ExeArchiveGeneration(o.archive)));
        View older = m.View();
        Stored olderTable = StoredOf(o.disk);
        Write(&o, &m, 2, 0, Bytes(3000, 2));
        View newer = m.View();
        Stored newerTable = StoredOf(o.disk);
        EXPECT_EQ(newerTable.generation, c.start + 16 == 0 ? 1u : c.start + 16);
        o.Close();
        ASSERT_EQ(ReadImage(o.disk, nullptr, nullptr), "");
        if (c.breakNewer)
            o.disk[newerTable.tableOffset + 16 * 24 + 9] ^= 0x40;
        Put<u32>(&o.disk, 24, 0);
        std::vector<std::pair<u32, u32>> progress;
        View got = Reopen(o.disk, nullptr, &progress);
        EXPECT_EQ(Summary(got), Summary(c.wantNewer ? newer : older)) << c.start;
        // One scan step (the file is below 1 MiB) and ten check steps.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), std::make_pair(0u, 11u));
        EXPECT_EQ(progress.back(), std::make_pair(11u, 11u));
        (void)olderTable;
    }
}

TEST(ArchiveRepairTest, TableAcrossAScanChunkIsFound) {
    MemOwner o;
    Model m;
    o.Open(true);
    o.Pump();
    ExeArchiveSetAutoCommit(o.archive, false);
    for (u32 id = 1; id <= 10; ++id) {
        std::string d = Bytes(1, id);
        ExeArchiveWrite(o.archive, id, 0, d.data(), 1, 0);
        m.Write(id, 0, d);
    }
    // Places the 27-entry table at 1 MiB - 512, so it ends in the next chunk.
    std::string big = Bytes(0x100000 - 512 - 512 - 6144, 11);
    ExeArchiveWrite(o.archive, 11, 0, big.data(), u32(big.size()), 0);
    m.Write(11, 0, big);
    ExeArchiveSetAutoCommit(o.archive, true);
    o.Close();
    Stored s = StoredOf(o.disk);
    ASSERT_LT(s.tableOffset, 0x100000u);
    ASSERT_GT(s.tableOffset + s.tableSize, 0x100000u);
    Put<u64>(&o.disk, 16, 0x7FFFFFFF);  // pointer past the end
    MemOwner r;
    r.disk = o.disk;
    ASSERT_TRUE(r.Open(true));
    r.Pump();
    std::vector<u32> ids;
    for (u32 id = 1; id <= 11; ++id)
        ids.push_back(id);
    EXPECT_EQ(Summary(EngineView(&r, ids)), Summary(m.View()));
    r.Close();
}

// Each damage drops at most the file it touches.
TEST(ArchiveRepairTest, DamagedFilesLoseOnlyTheDamagedFile) {
    MemOwner base;
    Model m;
    Filled(&base, &m);
    const Stored s = StoredOf(base.disk);
    struct Case {
        const char* name;
        std::function<void(Image*, Stored*)> damage;
        std::vector<u32> lost;
    } cases[] = {
        {"flip in a stream",
         [&](Image* img, Stored*) {
             (*img)[s.table[EntryOf(s, 20)].offset + 5] ^= 1;
             Put<u32>(img, 28, 2);
         },
         {2, 20}},
        {"flip in a second stream",
         [&](Image* img, Stored*) {
             u32 first = EntryOf(s, 2);
             (*img)[s.table[s.table[first].next].offset] ^= 0x80;
             Put<u32>(img, 28, 2);
         },
         {2, 20}},
        {"overlapping extents",
         [&](Image*, Stored* t) { t->table[EntryOf(s, 3)].offset = t->table[EntryOf(s, 1)].offset; },
         {3}},
        {"extent past the end",
         [&](Image*, Stored* t) { t->table[EntryOf(s, 4)].offset = 0x40000000; },
         {4}},
        {"chain into another file",
         [&](Image*, Stored* t) { t->table[EntryOf(s, 3)].next = EntryOf(s, 4); },
         {3}},
        {"chain cycle",
         [&](Image*, Stored* t) {
             u32 first = EntryOf(s, 2);
             t->table[t->table[first].next].next = first;
         },
         {2, 20}},
        {"duplicate id",
         [&](Image* img, Stored* t) {
             // An extra record naming file 3 under id 1 again.
             std::vector<ArchiveDirectoryEntry> dir = t->dir;
             u64 off = t->table[2].offset;
             for (auto& r : dir)
                 if (r.fileId == 0)
                     r = ArchiveDirectoryEntry{1, EntryOf(s, 3)};
             if (dir.size() * 8 % 512 == 0)
                 return;
             dir.push_back(ArchiveDirectoryEntry{1, EntryOf(s, 3)});
             Put(img, off + (dir.size() - 1) * 8, dir.back());
             t->table[2].size = u32(dir.size() * 8);
             t->table[2].crc = Crc(img->data() + off, dir.size() * 8);
         },
         {}},
    };
    for (const Case& c : cases) {
        Image img = base.disk;
        Stored t = s;
        c.damage(&img, &t);
        StoreTable(&img, t);
        Model want = m;
        for (u32 id : c.lost)
            want.Delete(id);
        Image repaired;
        EXPECT_EQ(Summary(Reopen(img, &repaired)), Summary(want.View())) << c.name;
        Dump(std::string("damaged-") + std::to_string(&c - cases), repaired);
    }
}

// The header itself unreadable: the tables are still found, and a file
// with nothing to recover is set aside untouched.
TEST(ArchiveRepairTest, BadHeaderIsSalvagedNeverOverwritten) {
    MemOwner base;
    Model m;
    Filled(&base, &m);
    for (u32 at : {0u, 5u, 9u}) {
        Image img = base.disk;
        img[at] ^= 0x10;
        MemOwner ro;
        ro.disk = img;
        EXPECT_FALSE(ro.Open(false, false));
        EXPECT_EQ(Summary(Reopen(img)), Summary(m.View())) << at;
    }
    Image junk(5000);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = u8(i * 31 + 7);
    MemOwner o;
    o.disk = junk;
    ArchiveOpenStatus status;
    EXPECT_FALSE(o.Open(true, true, &status));
    EXPECT_EQ(status, ARCHIVE_OPEN_SET_ASIDE);
    EXPECT_TRUE(o.log.empty());
    EXPECT_EQ(o.disk, junk);
    // A valid header whose table is gone holds files: also set aside.
    Image lost = base.disk;
    Stored s = StoredOf(lost);
    lost[s.tableOffset] ^= 1;
    lost[512] ^= 1;  // no older table either
    for (u64 p = 0; p + 4 <= lost.size(); p += 512)
        if (Get<u32>(lost, p) == ARCHIVE_MFT_MAGIC)
            lost[p] ^= 1;
    o.disk = lost;
    o.log.clear();
    EXPECT_FALSE(o.Open(true, true, &status));
    EXPECT_EQ(status, ARCHIVE_OPEN_SET_ASIDE);
    EXPECT_TRUE(o.log.empty());
}

// Random bit flips and cuts: never a crash; every file still listed is one
// that was written, and reads back as written or fails its CRC (the file
// layer then marks the archive, and the next open drops it).
TEST(ArchiveRepairTest, RandomDamageLoadsWithoutCrashOrCorruptFiles) {
    MemOwner base;
    Model m;
    Filled(&base, &m);
    View full = m.View();
    std::mt19937 rng(5);
    for (int i = 0; i < 400; ++i) {
        MemOwner o;
        o.disk = base.disk;
        if (i % 3 == 0)
            o.disk.resize(rng() % o.disk.size());
        else
            for (u32 n = 1 + rng() % 3; n; --n)
                o.disk[rng() % o.disk.size()] ^= u8(1u << (rng() % 8));
        bool marked = i % 2 && o.disk.size() >= 32;
        if (marked)
            Put<u32>(&o.disk, 28, Get<u32>(o.disk, 28) | 2);
        if (!o.Open(true))
            continue;
        o.Pump();
        View v = EngineView(&o, kIds);
        o.Close();
        for (auto& [id, streams] : v) {
            ASSERT_TRUE(full.count(id)) << i;
            for (auto& [st, d] : streams) {
                if (d == "<crc mismatch>")
                    EXPECT_FALSE(marked) << i;
                else
                    EXPECT_EQ(d, full.at(id).at(st)) << i << " id " << id;
            }
        }
        if (marked) {
            EXPECT_EQ(ReadImage(o.disk, nullptr, nullptr), "") << i;
        }
    }
}

}  // namespace

}  // namespace archiverepairtest
