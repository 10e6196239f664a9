/*
 * Runs the archive engine against an in-memory owner and checks what it stores, what it reports
 * and in which order it issues writes and flushes. Most tests apply each operation to the engine
 * and to a simple model, pump the pending completions, and compare the stored bytes, the live
 * engine and a fresh read-only load with that model. Others step the completions one at a time to
 * look inside a commit, or patch the closed image and reopen it to see how a load reacts. Patched
 * tables need their checksums renewed before the reopen.
 */
#include <gtest/gtest.h>

#include "Archive/ExeArchive.h"
#include "ArchiveTestKit.h"
#include "Base/rtl/Log.h"

using namespace archive_test;

namespace {

// A fresh archive with a few files, every commit finished.
struct Fixture {
    // The engine's side and the expected content. The helpers below change both and then pump, so
    // the two agree after each call; a test that calls the engine directly has to update m itself
    // before Verify.
    MemOwner o;
    Model m;

    Fixture() {
        o.Open(true);
        o.Pump();
    }
    void Write(u32 id, u32 stream, const std::string& data) {
        ExeArchiveWrite(o.archive, id, stream, data.data(), u32(data.size()), 0);
        m.Write(id, stream, data);
        o.Pump();
    }
    void Delete(u32 id) {
        ExeArchiveDelete(o.archive, id);
        m.Delete(id);
        o.Pump();
    }
    void Alias(u32 id, u32 existing) {
        ExeArchiveAlias(o.archive, id, existing);
        m.Alias(id, existing);
        o.Pump();
    }
    // The ids of the model plus a few others, so that an id the engine still knows after its
    // deletion shows up as a difference.
    std::vector<u32> Ids() const {
        std::vector<u32> v;
        for (auto& [id, f] : m.ids)
            v.push_back(id);
        for (u32 extra : {1u, 2u, 99u, 555u})
            v.push_back(extra);
        return v;
    }
    // The stored bytes and a fresh read-only load both hold the model.
    void Verify(const std::string& dumpName = "") {
        Stored s;
        View stored;
        ASSERT_EQ(ReadImage(o.disk, &s, &stored), "");
        EXPECT_EQ(Summary(stored), Summary(m.View()));
        EXPECT_EQ(Summary(EngineView(&o, Ids())), Summary(m.View()));
        // Works on a copy of the disk, so closing it does not touch the original.
        MemOwner ro;
        ro.disk = o.disk;
        ASSERT_TRUE(ro.Open(false, false));
        EXPECT_EQ(Summary(EngineView(&ro, Ids())), Summary(m.View()));
        ro.Close();
        if (!dumpName.empty())
            Dump(dumpName, o.disk);
    }
};

TEST(ArchiveTest, FreshArchiveLayout) {
    MemOwner o;
    ArchiveOpenStatus status;
    ASSERT_TRUE(o.Open(true, true, &status));
    EXPECT_EQ(status, ARCHIVE_OPEN_OK);
    o.Pump();
    Stored s;
    ASSERT_EQ(ReadImage(o.disk, &s, nullptr), "");
    EXPECT_EQ(s.tableOffset, 512u);
    // 16 entries of 24 bytes, the smallest table there is.
    EXPECT_EQ(s.tableSize, 384u);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.generation, 1u);
    EXPECT_EQ(s.table[2].offset, 0u);
    EXPECT_EQ(s.table[2].size, 0u);
    EXPECT_EQ(s.table[1].offset, 0u);
    EXPECT_EQ(s.table[1].size, 32u);
    // One block for the 32-byte header and one for the 384-byte table.
    EXPECT_EQ(ExeArchiveAllocEnd(o.archive), 1024u);
    const u8 magic[] = {'3', 'T', 'L', 0x1A};
    EXPECT_TRUE(std::equal(magic, magic + 4, o.disk.begin()));
    o.Close();
    EXPECT_EQ(o.disk.size(), 1024u);
    Dump("fresh", o.disk);
}

TEST(ArchiveTest, WritesDeletesAndAliasesReachTheStoredTable) {
    Fixture f;
    f.Write(100, 0, Bytes(1000, 1));
    f.Write(100, 3, Bytes(10, 2));
    f.Write(100, 1, "");
    f.Write(101, 0, Bytes(5000, 3));
    f.Verify();
    f.Alias(200, 100);
    u32 lo, hi;
    ASSERT_TRUE(ExeArchiveGetIdRange(f.o.archive, 100, &lo, &hi));
    // Both ids now name one file, so asking for either gives the lowest and highest id of that
    // file.
    EXPECT_EQ(lo, 100u);
    EXPECT_EQ(hi, 200u);
    // Deleting one of two ids keeps the file; deleting the second frees it.
    f.Delete(100);
    EXPECT_NE(ExeArchiveFind(f.o.archive, 200, 3), 0u);
    f.Verify();
    f.Delete(200);
    EXPECT_EQ(ExeArchiveFind(f.o.archive, 200, 3), 0u);
    // Aliasing over an existing id drops what it named.
    f.Write(300, 0, Bytes(700, 4));
    f.Alias(300, 101);
    f.Verify("ops");
    EXPECT_FALSE(ExeArchiveDelete(f.o.archive, 12345));
    // Neither an alias to itself, which succeeds, nor one to an unknown id, which fails, may cause
    // a commit, so the generation has to stay as it is.
    u32 gen = ExeArchiveGeneration(f.o.archive);
    EXPECT_TRUE(ExeArchiveAlias(f.o.archive, 101, 101));
    EXPECT_FALSE(ExeArchiveAlias(f.o.archive, 400, 12345));
    f.o.Pump();
    EXPECT_EQ(ExeArchiveGeneration(f.o.archive), gen);
    // Everything deleted: the file shrinks back to header and table.
    f.Delete(101);
    f.Delete(300);
    f.Write(1, 0, "x");
    f.Delete(1);
    f.Verify();
    f.o.Close();
    EXPECT_LE(f.o.disk.size(), 4096u);
    ASSERT_EQ(ReadImage(f.o.disk, nullptr, nullptr), "");
}

TEST(ArchiveTest, EnumerateListsEachFileOnce) {
    Fixture f;
    f.Write(10, 0, Bytes(100, 1));
    f.Write(10, 2, Bytes(50, 2));
    f.Write(20, 0, Bytes(30, 3));
    f.Alias(5, 10);
    f.Alias(15, 10);
    TArray<ArchiveEnumRecord> list;
    ExeArchiveEnumerate(f.o.archive, &list);
    // Keyed by lowest id and stream. Ids 5, 10 and 15 share one file with two streams, which gives
    // two records with range 5 to 15. A repeated record would vanish in the map, so the count is
    // checked as well.
    std::map<std::pair<u32, u32>, std::tuple<u32, u32>> got;
    for (const ArchiveEnumRecord& r : list)
        got[{r.lowestId, r.stream}] = {r.highestId, r.size};
    std::map<std::pair<u32, u32>, std::tuple<u32, u32>> want = {
        {{5, 0}, {15, 100}}, {{5, 2}, {15, 50}}, {{20, 0}, {20, 30}}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(list.Count(), 3u);
}

TEST(ArchiveTest, ReplacedExtentIsNotReusedBeforeTheFollowingCommitEnds) {
    Fixture f;
    f.Write(7, 0, Bytes(512, 1));
    Stored s;
    ReadImage(f.o.disk, &s, nullptr);
    // Where the first version of id 7 lies. The rewrite below gives this extent up.
    u64 first = s.table[ExeArchiveFind(f.o.archive, 7, 0)].offset;
    // Counts logged writes that start at the old extent. The log is cleared after the original
    // write, so a hit means the space was reused.
    auto writesAtFirst = [&] {
        u32 n = 0;
        for (const Op& op : f.o.log)
            n += op.kind == Op::WRITE && op.offset == first;
        return n;
    };
    f.o.ClearLog();
    ExeArchiveSetAutoCommit(f.o.archive, false);
    // With automatic commits off, the rewrite and the next file are both written before a commit
    // starts.
    ExeArchiveWrite(f.o.archive, 7, 0, Bytes(512, 2).data(), 512, 0);
    ExeArchiveWrite(f.o.archive, 50, 0, Bytes(512, 3).data(), 512, 0);
    ExeArchiveSetAutoCommit(f.o.archive, true);  // the commit that follows the rewrite
    // Delivers the first flush, upon which the engine switches the header to the new table and
    // asks for a second flush and a marker.
    f.o.PumpOne();
    ExeArchiveWrite(f.o.archive, 51, 0, Bytes(512, 4).data(), 512, 0);
    ExeArchiveWrite(f.o.archive, 52, 0, Bytes(1024, 5).data(), 1024, 0);
    // Delivers the second flush. The marker is still due, so the files written in between must not
    // have taken the old extent.
    f.o.PumpOne();
    EXPECT_EQ(writesAtFirst(), 0u);
    f.o.PumpOne();  // its marker: the extent is free from here on
    f.o.Pump();
    // Several one-block files, each with its commits finished, so that one of them lands in the
    // released extent.
    for (u32 id = 60; id < 64; ++id) {
        ExeArchiveWrite(f.o.archive, id, 0, Bytes(512, id).data(), 512, 0);
        f.o.Pump();
    }
    EXPECT_GT(writesAtFirst(), 0u);
}

TEST(ArchiveTest, CommitWaitsForBothFlushesAndBatchesWhileOff) {
    Fixture f;
    f.o.ClearLog();
    ExeArchiveSetAutoCommit(f.o.archive, false);
    ExeArchiveWrite(f.o.archive, 1, 0, "a", 1, 0);
    ExeArchiveWrite(f.o.archive, 2, 0, "b", 1, 0);
    ExeArchiveDelete(f.o.archive, 1);
    f.o.Pump();
    // Only the open-for-writing flag and the data so far.
    for (const Op& op : f.o.log)
        EXPECT_EQ(op.kind, Op::WRITE);
    ExeArchiveSetAutoCommit(f.o.archive, true);
    f.o.Pump();
    // Reduces the log to the header's second half, written at offset 16, and the flushes and
    // markers; writes elsewhere are skipped. The flags are 12 bytes into that half, at file offset
    // 28.
    std::vector<std::string> seq;
    for (const Op& op : f.o.log) {
        if (op.kind == Op::WRITE && op.offset == 16)
            seq.push_back("tail" + std::to_string(Get<u32>(Image(op.bytes.begin(), op.bytes.end()), 12)));
        else if (op.kind != Op::WRITE)
            seq.push_back(op.kind == Op::FLUSH ? "flush" : op.kind == Op::MARKER ? "marker" : "done");
    }
    // The first flush covers data and table before the header points at them, the second covers
    // the header itself. The open-for-writing flag is cleared only after both the second flush and
    // the marker are done.
    std::vector<std::string> want = {"tail1", "flush", "done", "tail1", "flush", "marker",
                                     "done",  "done",  "tail0"};
    EXPECT_EQ(seq, want);
    // The calls above bypassed the model. Id 1 was deleted again, so id 2 is all that remains.
    f.m.Write(2, 0, "b");
    f.Verify();
}

TEST(ArchiveTest, GenerationWrapsToOne) {
    Fixture f;
    f.Write(1, 0, "x");
    f.o.Close();
    Stored s;
    ASSERT_EQ(ReadImage(f.o.disk, &s, nullptr), "");
    // The first 24-byte entry of the table is its header, so the generation is patched there and
    // StoreTable renews the table's CRC.
    MftHeader h;
    memcpy(&h, s.table.data(), 24);
    h.generation = 0xFFFFFFFE;
    memcpy(s.table.data(), &h, 24);
    StoreTable(&f.o.disk, s);
    f.o.Open(false);
    f.Write(2, 0, "y");
    EXPECT_EQ(ExeArchiveGeneration(f.o.archive), 0xFFFFFFFFu);
    // The next value after 0xFFFFFFFF skips 0, which ReadImage treats as a bad table header.
    f.Write(3, 0, "z");
    EXPECT_EQ(ExeArchiveGeneration(f.o.archive), 1u);
    f.Verify("wrapped");
}

TEST(ArchiveTest, HeaderFlagsOnLoad) {
    Fixture f;
    f.Write(1, 0, Bytes(600, 1));
    f.o.Close();
    struct Case {
        u32 flags;
        bool repairs;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
    for (const Case& c : cases) {
        MemOwner o;
        o.disk = f.o.disk;
        // The header CRC covers only the first 12 bytes, so the flags at offset 28 can be changed
        // without renewing it.
        Put<u32>(&o.disk, 28, c.flags);
        ASSERT_TRUE(o.Open(false));
        // Progress calls are the sign of a repair. Bit 2 asks for one, while bit 1 alone, left by
        // an unfinished session, does not.
        EXPECT_EQ(!o.progress.empty(), c.repairs) << c.flags;
        o.Pump();
        EXPECT_EQ(Summary(EngineView(&o, {1})), Summary(f.m.View()));
        o.Close();
        Stored s;
        ASSERT_EQ(ReadImage(o.disk, &s, nullptr), "");
        // A repair commits and clears the flags. Without one nothing is written, and the flags
        // stay as they were patched.
        EXPECT_EQ(s.flags, c.repairs ? 0u : c.flags);
    }
}

TEST(ArchiveTest, MarkCorruptForcesRepairOnTheNextOpen) {
    Fixture f;
    f.Write(1, 0, Bytes(600, 1));
    f.Write(2, 0, Bytes(600, 2));
    Stored s;
    ReadImage(f.o.disk, &s, nullptr);
    // The second file's bytes go bad behind the engine's back.
    u32 index = ExeArchiveFind(f.o.archive, 2, 0);
    f.o.disk[s.table[index].offset] ^= 1;
    ExeArchiveMarkCorrupt(f.o.archive);
    f.o.Close();
    EXPECT_EQ(Get<u32>(f.o.disk, 28) & 2, 2u);
    MemOwner o;
    o.disk = f.o.disk;
    ASSERT_TRUE(o.Open(false));
    o.Pump();
    // The repair is expected to drop the file whose bytes no longer match its CRC and to keep the
    // other.
    f.m.Delete(2);
    EXPECT_EQ(Summary(EngineView(&o, {1, 2})), Summary(f.m.View()));
    ASSERT_EQ(o.progress.back().first, o.progress.back().second);
    EXPECT_EQ(o.progress.back().second, 10u);  // no scan, ten check steps
    o.Close();
    View v;
    ASSERT_EQ(ReadImage(o.disk, nullptr, &v), "");
    EXPECT_EQ(Summary(v), Summary(f.m.View()));
    Dump("repaired", o.disk);
}

// Global because the listener is a plain function without a context argument. It is cleared before
// each case.
std::vector<std::string> g_log;

// Puts the level in front, as in "2 Entry ...", and narrows each character, which suits plain
// ASCII messages.
void Listen(u32 level, const char16_t* text) {
    std::string line = std::to_string(level) + " ";
    for (; *text; ++text)
        line += char(*text);
    g_log.push_back(line);
}

// Directory and table disagree in a consistent (CRC-valid) file: the load
// succeeds without repair, drops the stray id or the unnamed file and says so.
TEST(ArchiveTest, DirectoryCrossCheckDropsWhatTheOtherSideLacks) {
    Fixture f;
    f.Write(1, 0, Bytes(100, 1));
    f.Write(2, 0, Bytes(100, 2));
    f.Write(2, 1, Bytes(100, 3));
    f.o.Close();
    Stored s;
    ASSERT_EQ(ReadImage(f.o.disk, &s, nullptr), "");
    // Index of the entry that id 2 names. Its next field leads to the entry of the file's second
    // stream.
    u32 first2 = 0;
    for (auto& r : s.dir)
        if (r.fileId == 2)
            first2 = r.mftIndex;
    struct Case {
        bool pointAtStream;  // id 2 names its second stream; else id 2's record is cleared
        std::vector<std::string> lines;  // in index order
    } cases[] = {
        {true,
         {"2 Entry " + std::to_string(first2) + " exists in mft but not directory",
          "2 Entry " + std::to_string(s.table[first2].next) + " exists in directory but not mft"}},
        {false, {"2 Entry " + std::to_string(first2) + " exists in mft but not directory"}},
    };
    LogAddListener(Listen);
    for (const Case& c : cases) {
        Image img = f.o.disk;
        std::vector<ArchiveDirectoryEntry> dir = s.dir;
        Stored t = s;
        for (auto& r : dir)
            if (r.fileId == 2)
                r = c.pointAtStream ? ArchiveDirectoryEntry{2, s.table[first2].next} : ArchiveDirectoryEntry{};
        // The order matters: the directory bytes go in first, then their CRC is taken into entry
        // 2, and last StoreTable computes the table CRC, which covers entry 2.
        for (size_t i = 0; i < dir.size(); ++i)
            Put(&img, t.table[2].offset + i * 8, dir[i]);
        t.table[2].crc = Crc(img.data() + t.table[2].offset, t.table[2].size);
        StoreTable(&img, t);
        g_log.clear();
        MemOwner o;
        o.disk = img;
        // The create flag is set although the disk holds an archive. Id 1 is still there at the
        // end, so the existing content was loaded and not replaced.
        ASSERT_TRUE(o.Open(true));
        EXPECT_TRUE(o.progress.empty());
        EXPECT_EQ(g_log, c.lines);
        // A write makes the engine commit, so that the dropped id shows in the stored image too.
        ExeArchiveWrite(o.archive, 3, 0, "x", 1, 0);
        o.Close();
        View v;
        ASSERT_EQ(ReadImage(o.disk, nullptr, &v), "");
        EXPECT_EQ(v.count(1), 1u);
        EXPECT_EQ(v.count(2), 0u);
    }
    LogRemoveListener(Listen);
}

}  // namespace
