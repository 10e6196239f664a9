// Map manifests: the id-list decoder against tools/game/manifest.py, the
// phases of 405-407 against recorders of the download queue, the versions
// of 413, and the manifest cache in archive file 5 as the Python tool
// writes and reads it.
#include "tests/Client/Mission/MissionTestKit.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Client/Mission/MsCliRec.h"
#include "Text/ConstTables.h"
#include "tests/Base/os/FileFake.h"

namespace MsCliManifestTest {

using namespace missiontest;
namespace fs = std::filesystem;

std::vector<u8> Hex(const std::string& hex) {
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(u8(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The ids, or "refused".
std::string Decode(const std::vector<u8>& bytes) {
    TArray<u32> ids;
    ids.Push(7);  // kept in front; untouched on refusal
    // A refusal must leave the array as it was, so the 7 pushed before has to be alone in it; ids
    // decoded before the error would show as "refused, yet changed".
    if (!MsCliManDecodeIdList(bytes.data(), u32(bytes.size()), &ids))
        return ids.Count() == 1 ? "refused" : "refused, yet changed";
    std::string out;
    for (u32 i = 1; i < ids.Count(); ++i)
        out += (out.empty() ? "" : " ") + std::to_string(ids[i]);
    return out;
}

// A list is a 16-bit count and a 32-bit first id, then one step per further id. A code up to 0xFD
// adds code + 1, 0xFE adds 255 plus a 16-bit operand, and 0xFF adds its 32-bit operand as it is;
// low bytes come first and sums wrap at 32 bits. So 03000a00000000fe0100 gives 10, then 10 + 1 =
// 11, then 11 + 255 + 1 = 267, and 4294967294 with an 0xFF step of 5 gives 3.
TEST(ManifestIdList, DecodesDeltasAndRefusesListsThatEndInsideAnIdOrOperand) {
    const struct {
        const char* hex;
        const char* ids;
    } cases[] = {
        {"03000a00000000fe0100", "10 11 267"},
        {"", ""},
        {"0000", ""},
        {"0000ffffffff01", ""},  // count 0: whatever follows is not read
        {"01000500000000", "5 6"},  // the count only reserves room
        {"0100ffffffff00", "4294967295 0"},
        {"0200feffffff" "ff05000000", "4294967294 3"},
        {"0200ffffffff" "fdfe00fe", "4294967295 253 65532"},
        {"0200ffffffff" "fefeff", "4294967295 65788"},
        {"01", "refused"},
        {"0100", "refused"},
        {"01000a0000", "refused"},
        {"02000a000000fe01", "refused"},
        {"02000a000000ff010000", "refused"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(Decode(Hex(k.hex)), k.ids) << k.hex;
}

// manifest.py prints one list per line, the encoded bytes in hex followed by the ids, so its
// encoder checks the decoder here.
TEST(ManifestIdList, RandomListsRoundTripWithTheEncoder) {
    std::istringstream lines(chartest::Run(chartest::Python("manifest.py") + " random 197 300"));
    std::string line;
    u32 n = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string hex, id, ids;
        words >> hex;
        while (words >> id)
            ids += (ids.empty() ? "" : " ") + id;
        // The cuts below run from 1 to at most 5 bytes, inside the 2-byte count and the 4-byte
        // first id. A cut to 0 bytes is left out, since no bytes at all are a valid empty list.
        const std::vector<u8> bytes = Hex(hex);
        EXPECT_EQ(Decode(bytes), ids) << hex;
        // Every cut inside the last id's operand is refused; a cut at a
        // code byte is a shorter list.
        for (u32 cut = 1; cut + 1 < bytes.size() && cut < 6; ++cut)
            EXPECT_EQ(Decode(std::vector<u8>(bytes.begin(), bytes.begin() + cut)), "refused") << hex << " " << cut;
        ++n;
    }
    EXPECT_EQ(n, 300u) << "manifest.py random failed";
}

Wire IdList(const std::vector<u8>& bytes) {
    Wire w;
    w.Id(405).U16(u32(bytes.size()));
    for (u8 b : bytes)
        w.U8(b);
    return w;
}

std::vector<u8> Encode(std::initializer_list<u32> ids) {
    std::string args;
    for (u32 id : ids)
        args += " " + std::to_string(id);
    std::string hex = chartest::Run(chartest::Python("manifest.py") + " encode" + args);
    while (!hex.empty() && hex.back() == '\n')
        hex.pop_back();
    return Hex(hex);
}

struct Manifest : ::testing::Test {
    World world;
    Neighbours calls;
    Events events;
    LogCapture log;
    Clock clock;
    Channel channel;

    void Feed(const Wire& w) { ASSERT_EQ(channel.Feed(w), 1u); }
    // 407 picks the buffer and must come first: a 405 without a buffer is dropped.
    void Buffer(u32 b, const std::vector<u8>& bytes) {
        Feed(Byte(407, b));
        Feed(IdList(bytes));
    }
    // 406 uses up both buffers whether its phase runs or is dropped, so the lists must be sent
    // again for the next phase.
    void Phase(u32 p, u32 map, u32 version) { Feed(Wire().Id(406).U8(p).U16(map).U32(version)); }
    // A phase with files {f, f + 1} and composite c.
    void Lists(u32 f, u32 c) {
        // Buffer 1 holds plain files, buffer 0 composites. In the recorded request a composite
        // appears as 100000 + c after the files: Lists(500, 7) gives 500 501 100007.
        Buffer(1, Encode({f, f + 1}));
        Buffer(0, Encode({c}));
    }
    MsCliManifest& M() { return world.Mission()->manifest; }
    bool BuffersFree() {
        return M().lists[0].Count() == 0 && M().lists[1].Count() == 0 && M().receiving == MSCLI_MANIFEST_NO_BUFFER;
    }
    // The pointer is cleared before the call, so that a completion which registers a new one does
    // not have it wiped afterwards.
    void Done() {
        ASSERT_NE(Neighbours::s_done, nullptr);
        void (*done)() = Neighbours::s_done;
        Neighbours::s_done = nullptr;
        done();
    }
};

// Phase 3 ranks lowest, then phase 1, and phases 0 and 2 share the top level. A phase below the
// running one is dropped, a higher one cancels it, and an equal one takes over without a cancel.
TEST_F(Manifest, APhaseOfLowerLevelIsDroppedAndOneOfHigherLevelCancelsTheRunningOne) {
    Feed(Announce(1, 20, 0, 1, 2, 0));  // a map with districts
    Lists(500, 7);
    Phase(1, 20, 3);
    EXPECT_EQ(calls.Take(), (Lines{"requestFiles 17: 500 501 100007", "whenDone 1"}));
    EXPECT_EQ(M().state, 1u);
    EXPECT_TRUE(BuffersFree());

    Lists(600, 8);
    Phase(3, 21, 4);
    EXPECT_EQ(calls.Take(), Lines{}) << "level 1 below level 2";
    EXPECT_TRUE(BuffersFree());
    EXPECT_EQ(M().state, 1u);

    // Phase 0 adds the base composites in maps with districts.
    Lists(700, 9);
    Phase(0, 20, 5);
    EXPECT_EQ(calls.Take(),
              (Lines{"cancelWhenDone", "cancelRequests", "requestFiles 3: 700 701 99 100009", "whenDone 1"}));
    EXPECT_EQ((std::vector<u32>{M().state, M().map, M().version}), (std::vector<u32>{0, 20, 5}));

    // Phase 2, of the same level, goes on without cancelling and has no completion.
    Lists(800, 10);
    Phase(2, 20, 6);
    EXPECT_EQ(calls.Take(), (Lines{"requestFiles 1: 800 801 100010"}));
    EXPECT_EQ(M().state, 2u);

    // The completion registered by phase 0 finds phase 2 running: it only
    // ends the phase.
    Done();
    EXPECT_EQ(M().state, MSCLI_MANIFEST_IDLE);
    EXPECT_EQ(M().map, MSCLI_NO_MAP);
    // Phase 2 was the one running, so the server is not told; the phase 0 below, which is still
    // running when its completion comes, does log message 139.
    EXPECT_EQ(log.Take(), Lines{});

    // A phase 0 that completes tells the server.
    Lists(900, 11);
    Phase(0, 20, 7);
    calls.Take();
    Done();
    EXPECT_EQ(M().state, MSCLI_MANIFEST_IDLE);
    EXPECT_EQ(MsCliManIsCurrent(20, 7), 0u) << "only competitive maps keep the version of phase 0";
    EXPECT_EQ(log.Take(), Lines{"MsCliMan: no game connection for message 139"});
}

Wire PhaseWire(u32 p, u32 map, u32 version) {
    return Wire().Id(406).U8(p).U16(map).U32(version);
}

// What ended the process is logged; the buffers are freed and nothing is
// requested.
TEST_F(Manifest, MalformedOrOutOfTurnPhasesAreLoggedAndDroppedWithTheirBuffers) {
    // {1, 0, 5} is itself malformed, a count of 1 and a single byte of the id, yet the first two
    // cases log the phase or the map: those are checked before the list is decoded. 877 is the
    // first id past the map table. In the last case 0xFE wants two operand bytes and gets one.
    const struct {
        u32 instanceType;
        std::vector<Wire> wires;
        const char* log;
    } cases[] = {
        {0, {Byte(407, 1), IdList({1, 0, 5}), PhaseWire(4, 20, 1)}, "MsCliMan: phase 4 for map 20 beyond the table dropped"},
        {0, {Byte(407, 1), IdList({1, 0, 5}), PhaseWire(1, 877, 1)}, "MsCliMsg: message 406 names map 877 beyond the map table"},
        {0, {Byte(407, 1), IdList({1, 0, 5}), Byte(407, 2)}, "MsCliMan: Invalid manifest phase buffer 2"},
        {0, {IdList({1, 2})}, "MsCliMan: message 405 without a buffer dropped"},
        {2, {Byte(407, 0), IdList(Encode({4})), PhaseWire(1, 20, 1)}, "MsCliMan: phase 1 for map 20 outside a map dropped"},
        {0, {Byte(407, 0), IdList({2, 0, 1, 0, 0, 0, 0xFE, 1}), PhaseWire(1, 20, 1)},
         "MsCliMan: malformed id list of phase 1 for map 20 dropped"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.log);
        Feed(Announce(1, 20, 0, 1, 2, 0));
        world.Mission()->instanceType = k.instanceType;
        for (const Wire& w : k.wires)
            Feed(w);
        EXPECT_EQ(log.Take(), Lines{k.log});
        EXPECT_TRUE(BuffersFree());
        EXPECT_EQ(calls.Take(), Lines{}) << "nothing requested";
        EXPECT_EQ(M().state, MSCLI_MANIFEST_IDLE);
    }
}

TEST_F(Manifest, TheIdListBufferIsBounded) {
    Feed(Announce(1, 20, 0, 1, 2, 0));
    Feed(Byte(407, 1));
    mscli::RecIdList r{405, mscli::kIdListBytes, {}};
    // Calls the handler directly with full records until the buffer holds exactly its limit,
    // 4194304 bytes, which is still accepted.
    for (u32 i = 0; i < MSCLI_IDLIST_MAX_BYTES / mscli::kIdListBytes; ++i)
        mscli::OnIdList(r);
    EXPECT_EQ(M().lists[1].Count(), MSCLI_IDLIST_MAX_BYTES);
    EXPECT_EQ(log.Take(), Lines{});
    // One record past the limit drops the whole list, not just the excess, and deselects the
    // buffer.
    mscli::OnIdList(r);
    EXPECT_EQ(log.Take(), Lines{"MsCliMan: id list beyond 4194304 bytes dropped"});
    EXPECT_TRUE(BuffersFree());
}

// Phase 3 gives way while the download layer defers; phase 2 is requested all the same. The lists
// are sent twice because the skipped phase has freed them.
TEST_F(Manifest, DeferrablePhasesAreSkippedWhileTheDownloadLayerHoldsThemBack) {
    Feed(Announce(1, 20, 0, 1, 2, 0));
    Neighbours::s_defers = 1;
    Lists(500, 7);
    Phase(3, 20, 1);
    EXPECT_EQ(calls.Take(), Lines{});
    EXPECT_TRUE(BuffersFree());
    Lists(500, 7);
    Phase(2, 20, 1);
    EXPECT_EQ(calls.Take(), Lines{"requestFiles 1: 500 501 100007"});
}

// In a competitive map the skill icons among the files of phases 0, 1 and
// 3 reach the windows when phase 0 completes, and its version is kept.
TEST_F(Manifest, CompetitiveMapsCollectSkillIconsAndKeepTheVersionOfPhaseZero) {
    MsCliBuildSkillIconSet();
    ASSERT_GT(M().skillIconSet.Count(), 2u) << "the skill table names icon files";
    const u32 icon1 = M().skillIconSet[0], icon2 = M().skillIconSet[1], icon3 = M().skillIconSet[2];
    const u32 filled = M().skillIconSet.Count();
    MsCliBuildSkillIconSet();
    EXPECT_EQ(M().skillIconSet.Count(), filled) << "built once";

    Feed(Announce(1, 30, 1, 0, 2, 0));
    // Phase 1 collects icon2. Phase 2 cancels that phase, yet icon2 stays and comes first in the
    // event, ahead of icon1 and icon3 from phase 0.
    Buffer(1, Encode({icon2}));
    Phase(1, 30, 2);
    Buffer(1, Encode({icon1, icon3}));
    Phase(2, 30, 1);  // cancels phase 1; its own icons do not count
    Buffer(1, Encode({icon1, icon3}));
    Phase(0, 30, 9);
    calls.Take();
    EXPECT_EQ(MsCliManIsCurrent(30, 9), 0u);
    Done();
    EXPECT_EQ(events.Take(), Lines{"0x10000110 3: " + std::to_string(icon2) + " " + std::to_string(icon1) + " " +
                                   std::to_string(icon3)});
    EXPECT_EQ(M().skillIconFiles.Count(), 0u);
    EXPECT_EQ(MsCliManIsCurrent(30, 9), 1u);
    // Map 30 is bit 6 of byte 3, as 30 / 8 = 3 and 30 % 8 = 6.
    EXPECT_EQ(world.Mission()->manifest.cache.seen[30 / 8] >> (30 % 8) & 1, 1);
}

TEST_F(Manifest, VersionsQueueOnlyChangedMapsAndPhaseThreeCompletionsPumpTheQueue) {
    MsCliManSetVersion(5, 50);
    MsCliManSetVersion(6, 60);
    // MsCliManSetVersion has marked maps 5 and 6 as seen; the bits are cleared so that what
    // message 413 sets can be told apart.
    std::memset(M().cache.seen, 0, sizeof M().cache.seen);
    Wire w;
    w.Id(413).U8(4);
    // Map 5 comes with its kept version 50 and is marked seen. Map 6 has 61 against 60 and map 7
    // has 1 against 0, so both are queued. Map 876 comes with version 0, which it already has, and
    // is not queued.
    for (auto [map, version] : {std::pair{5u, 50u}, {6u, 61u}, {7u, 1u}, {876u, 0u}})
        w.U16(map).U32(version).U16(0).U32(0);
    Feed(w);
    EXPECT_EQ(M().cache.seen[0], 1u << 5) << "the current map is seen";
    ASSERT_EQ(M().queue.Count(), 1u) << "the pump took map 6";
    EXPECT_EQ(M().queue.At(0), 7u);
    EXPECT_EQ(log.Take(), Lines{"MsCliMan: no game connection for message 151"});

    // Phase 3 of map 6 completes: its version is kept and the pump goes on.
    Feed(Announce(1, 20, 0, 1, 2, 0));
    Lists(500, 7);
    // The phase belongs to map 6, not to the announced map 20; its completion keeps version 61 for
    // map 6 and lets the pump take map 7.
    Phase(3, 6, 61);
    EXPECT_EQ(calls.Take(), (Lines{"requestFiles 9: 500 501 100007", "whenDone 0"}));
    Done();
    EXPECT_EQ(MsCliManIsCurrent(6, 61), 1u);
    EXPECT_EQ(M().queue.Count(), 0u);
    EXPECT_EQ(log.Take(), Lines{"MsCliMan: no game connection for message 151"});
    // With the queue empty the pump sends 150 in place of 151.
    MsCliManPump();
    EXPECT_EQ(log.Take(), Lines{"MsCliMan: no game connection for message 150"});
}

// --- The cache file -----------------------------------------------------------------

constexpr u64 kHour = 36000000000ull;

struct Cache : Manifest {
    FakeFileLayer layer;
    HArchive archive = nullptr;
    fs::path dir = fs::temp_directory_path() / ("tl_manifest_" + std::to_string(::getpid()));

    void SetUp() override {
        FileSetLayer(&layer);
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(archive, nullptr);
        PropSetContext(world.previous);
        ArchiveSetDefault(archive);
        PropSetContext(world.context);
        fs::create_directories(dir);
    }
    void TearDown() override {
        PropSetContext(world.previous);
        ArchiveSetDefault(nullptr);
        PropSetContext(world.context);
        HandleClose(archive);
        FileSetLayer(nullptr);
        fs::remove_all(dir);
    }
    // File time counts units of 100 ns, so an hour is 3600 * 10000000 = 36000000000. The tests
    // compare with Now() exactly, which needs a clock that stands still between the calls.
    static u64 Now() { return TimeGetFileTime(); }
    void Put(const std::string& bytes) {
        HFile f = FileOpenById(MSCLI_MANIFEST_FILE, FILE_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    std::string Get() {
        HFile f = FileOpenById(MSCLI_MANIFEST_FILE, FILE_READ, nullptr);
        if (!f)
            return {};
        u32 size = 0;
        const void* p = FileLock(f, &size);
        std::string out(static_cast<const char*>(p), size);
        FileUnlock(f, p);
        HandleClose(f);
        return out;
    }
    std::string PythonWrites(const std::string& json) {
        const fs::path path = dir / "written.bin";
        chartest::Run(chartest::Python("manifest.py") + " write-cache '" + path.string() + "' '" + json + "'");
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string PythonReads(const std::string& bytes) {
        const fs::path path = dir / "saved.bin";
        std::ofstream(path, std::ios::binary) << bytes;
        std::string out = chartest::Run(chartest::Python("manifest.py") + " read-cache '" + path.string() + "'");
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    const MsCliManifestCache& C() { return M().cache; }
};

TEST_F(Cache, SeenBitsExpireADayAfterTheirResetAndTheVersionsStay) {
    // 23, 24 and 25 hours sit around the limit: at exactly a day the bits are still kept. Map 9 is
    // bit 1 of byte 1, so that byte is 2; map 876 is bit 4 of byte 109, so that one is 16.
    for (u64 age : {23 * kHour, 24 * kHour, 25 * kHour}) {
        SCOPED_TRACE(age / kHour);
        Put(PythonWrites(R"({"time": )" + std::to_string(Now() - age) +
                         R"(, "seen": [0, 9, 876], "versions": {"9": 3, "876": 4000000000}})"));
        MsCliManCacheReset();
        MsCliManCacheLoad();
        const bool kept = age <= 24 * kHour;
        EXPECT_EQ(C().seen[1], kept ? 2u : 0u);
        EXPECT_EQ(C().seen[876 / 8], kept ? 1u << (876 % 8) : 0u);
        EXPECT_EQ(C().versions[9], 3u);
        EXPECT_EQ(C().versions[876], 4000000000u);
        EXPECT_EQ(C().versions[10], 0u);
        EXPECT_EQ(C().time, kept ? Now() - age : Now());
        // Dropping expired bits changes the cache, so it is marked for writing, with the present
        // time as the new reset time.
        EXPECT_EQ(C().flags, kept ? MSCLI_CACHE_LOADED : MSCLI_CACHE_LOADED | MSCLI_CACHE_CHANGED);
    }
}

TEST_F(Cache, TheSavedFileReadsBackInPythonToTheSameValues) {
    MsCliManResetSeen();  // loads (nothing there), resets the seen bits now and saves
    // Setting a version also marks the map as seen, hence maps 3 and 876 in the list read back.
    MsCliManSetVersion(3, 7);
    MsCliManSetVersion(876, 0xFFFFFFFF);
    EXPECT_EQ(MsCliManCacheSave(), 1u);
    EXPECT_EQ(PythonReads(Get()), R"({"seen": [3, 876], "time": )" + std::to_string(Now()) +
                                      R"(, "versions": {"3": 7, "876": 4294967295}})");
    // Nothing changed: nothing written.
    Put("x");
    EXPECT_EQ(MsCliManCacheSave(), 1u);
    EXPECT_EQ(Get(), "x");
}

TEST_F(Cache, BrokenFilesGiveAnEmptyCache) {
    const std::string good = PythonWrites(R"({"time": 1, "versions": {"2": 5}})");
    std::string badCount = good;
    // Offset 5 + 8 + 8 = 21 is the low byte of the map count. 877 is 0x036D, so 0x6E there makes
    // it one too many.
    badCount[5 + 8 + 8] = 0x6e;  // 878
    std::string version3 = good;
    version3[4] = 3;
    // An empty and a four-byte file, a wrong version, a wrong count, one byte missing, a cut after
    // 5 + 8 + 12 + 8 + 112 = 145 bytes, and 12 extra bytes at the end. The explicit length 12 is
    // needed because the appended string holds zero bytes.
    const std::string cases[] = {"",
                                 "fflt",
                                 version3,
                                 badCount,
                                 good.substr(0, good.size() - 1),
                                 good.substr(0, 5 + 8 + 12 + 8 + 112),
                                 good + std::string("\x02\0\0\0\x04\0\0\0abcd", 12)};
    u32 i = 0;
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(i++);
        Put(bytes);
        MsCliManCacheReset();
        C();
        // A stale version is planted after the reset, so the 0 expected below shows that a load
        // which refuses the file clears the table itself.
        M().cache.versions[2] = 9;
        MsCliManCacheLoad();
        EXPECT_EQ(C().versions[2], 0u);
        EXPECT_EQ(C().flags, MSCLI_CACHE_LOADED | MSCLI_CACHE_CHANGED);
    }
    // The undamaged file has to load, or the refusals above would prove nothing about the damage.
    Put(good);
    MsCliManCacheReset();
    MsCliManCacheLoad();
    EXPECT_EQ(C().versions[2], 5u) << "the good file itself loads";
}

// Leaving cancels a running phase, saves the cache and forgets it.
TEST_F(Cache, LeavingSavesAndForgets) {
    Feed(Announce(1, 20, 0, 1, 2, 0));
    Lists(500, 7);
    Phase(1, 20, 3);
    MsCliManSetVersion(4, 44);
    calls.Take();
    MsCliManLeave();
    EXPECT_EQ(calls.Take(), (Lines{"cancelWhenDone", "cancelRequests"}));
    EXPECT_EQ(M().state, MSCLI_MANIFEST_IDLE);
    // With MSCLI_CACHE_LOADED off, the next question reads the file again; that is how version 44
    // is current below although the array in memory holds 0.
    EXPECT_EQ(C().flags, MSCLI_CACHE_CHANGED) << "not loaded";
    EXPECT_EQ(C().versions[4], 0u);
    EXPECT_EQ(MsCliManIsCurrent(4, 44), 1u) << "loaded again from the saved file";
}

}  // namespace MsCliManifestTest
