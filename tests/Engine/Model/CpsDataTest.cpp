// The composite data file: the builder's files read back as described, the
// walk's failures, the lists with their campaign fallbacks, the id queries
// and the manifests.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/CpsData.h"
#include "Engine/Model/CpsTex.h"
#include "tests/Base/os/FileFake.h"

namespace cps_data_test {

// A file that cannot be opened reads as an empty string. Callers that need the content must check
// for that, as the builder test does with its .txt files.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(CPS_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the walk hands its callbacks, in the builder's description form.
struct Recorder {
    std::vector<std::string> lines;
    // Indexed by definition id, record 0 included; the inner vector holds the header at index 0
    // and the file words after it.
    std::vector<std::vector<u32>> defs;

    static CompositeDataCallbacks Callbacks(Recorder* r) {
        return {r,
                [](void* p, u32 n) {
                    static_cast<Recorder*>(p)->lines.push_back("races " + std::to_string(n));
                },
                [](void* p, u32 race, u32 prof, u32 kind, u32 count, const u8* ids) {
                    // Empty lists are left out, so the text names just the lists that hold ids, as
                    // the builder's descriptions do.
                    if (!count)
                        return;
                    std::string s = "list " + std::to_string(race) + " " + std::to_string(prof) +
                                    " " + std::to_string(kind);
                    // The ids arrive as raw little-endian byte pairs and are put together by hand,
                    // which needs no alignment of the pointer: bytes 02 01 give 2 | 1 << 8 = 258.
                    for (u32 i = 0; i < count; ++i)
                        s += " " + std::to_string(ids[2 * i] | ids[2 * i + 1] << 8);
                    static_cast<Recorder*>(p)->lines.push_back(s);
                },
                [](void* p, u32 header) -> void* {
                    auto* r = static_cast<Recorder*>(p);
                    r->defs.push_back(std::vector<u32>(CPS_DEF_WORDS, 0));
                    r->defs.back()[0] = header;
                    // The record handle is the index plus one, not a real pointer. It stays valid
                    // when defs grows and moves its elements, and record 0 gets the handle 1, so
                    // it differs from null.
                    return reinterpret_cast<void*>(r->defs.size());
                },
                [](void* p, void* record, u32 bit, u32 value) {
                    auto* r = static_cast<Recorder*>(p);
                    // Undoes the plus one of the handle. Word 0 is the header, so file bit 0 lands
                    // in word 1 and bit 10 in word 11.
                    r->defs[reinterpret_cast<size_t>(record) - 1][bit + 1] = value;
                }};
    }
    // A failed walk gives just "fail": callbacks may already have run before the failure, and what
    // they recorded is not part of the expected text.
    std::string Text(bool ok) const {
        std::string s = ok ? "ok\n" : "fail\n";
        if (!ok)
            return s;
        for (const auto& l : lines)
            s += l + "\n";
        for (size_t i = 0; i < defs.size(); ++i) {
            s += "def " + std::to_string(i);
            for (u32 w : defs[i])
                s += " " + std::to_string(w);
            s += "\n";
        }
        return s;
    }
};

// A file written here: race count, lists as (race, profession, kind) -> ids,
// then raw definition words.
std::string Bytes(u32 races, const std::map<std::tuple<u32, u32, u32>, std::vector<u32>>& lists,
                  const std::vector<u32>& defWords) {
    // The race count is a single byte, so races must stay below 256.
    std::string b(1, char(races));
    // Writes the low byte first: 258 becomes 02 01. Values above 65535 lose their upper bits, so
    // list lengths and ids must fit 16 bits.
    auto u16le = [&b](u32 v) {
        b += char(v & 0xFF);
        b += char(v >> 8 & 0xFF);
    };
    // The file has no index: the position of a list tells whose it is. So a list is written for
    // every race, profession and kind in this nesting order, with a lone zero count where the map
    // has none.
    for (u32 r = 0; r < races; ++r)
        for (u32 p = 0; p < CPS_PROFESSIONS; ++p)
            for (u32 k = 0; k < CPS_LIST_KINDS; ++k) {
                auto it = lists.find({r, p, k});
                const std::vector<u32> none;
                const std::vector<u32>& ids = it == lists.end() ? none : it->second;
                u16le(u32(ids.size()));
                for (u32 id : ids)
                    u16le(id);
            }
    // Words go out lowest byte first and follow the lists directly, without padding; the first
    // word is the header of record 0.
    for (u32 w : defWords)
        for (u32 i = 0; i < 4; ++i)
            b += char(w >> (8 * i) & 0xFF);
    return b;
}

// The log listener is a plain function without a context argument, so the lines it collects live
// in a function static that the tests can reach too.
std::vector<std::pair<u32, std::string>>& LogLines() {
    static std::vector<std::pair<u32, std::string>> lines;
    return lines;
}

class CpsDataTest : public testing::Test {
protected:
    void SetUp() override {
        // The lines outlive a test because they are static, so they are emptied before listening
        // starts.
        LogLines().clear();
        LogAddListener(Listen);
    }
    void TearDown() override {
        LogRemoveListener(Listen);
        CompositeDataClear();
    }
    static void Listen(u32 level, const char16_t* text) {
        std::string s;
        // Keeps the low byte of each UTF-16 unit, which is enough for the ASCII messages compared
        // here.
        for (const char16_t* c = text; *c; ++c)
            s += char(*c);
        LogLines().emplace_back(level, s);
    }
    static void Load(const std::string& bytes) {
        // A failed assertion here leaves this helper but not the calling test, which goes on with
        // whatever the tables then hold.
        ASSERT_EQ(CompositeDataLoadBytes(bytes.data(), u32(bytes.size())), 1u);
    }
    static std::vector<u32> List(u32 kind, u32 race, u32 profession) {
        // Starts n at a wrong value, so a lookup that returns null without writing the count is
        // noticed: 99 would fail the check below and must have become 0.
        u32 n = 99;
        const u16* ids = CompositeGetList(kind, race, profession, &n);
        EXPECT_EQ(ids == nullptr, n == 0);
        return std::vector<u32>(ids, ids + n);
    }
};

TEST_F(CpsDataTest, BuilderFilesReadBackAsDescribed) {
    const char* names[] = {"empty",      "standard",  "trailing",      "no_defs",    "list_past_end",
                           "lists_cut", "count_cut", "word_past_end", "nothing"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string bytes = Fixture(std::string(name) + ".cps");
        std::string want = Fixture(std::string(name) + ".txt");
        // Catches a missing description file, which would otherwise read as an empty string.
        ASSERT_FALSE(want.empty());
        // A description of a failing file may say more after "fail"; it is cut down to the one
        // line that Recorder::Text gives.
        if (want.rfind("fail", 0) == 0)
            want = "fail\n";
        Recorder r;
        const CompositeDataCallbacks cb = Recorder::Callbacks(&r);
        const u32 ok = CompositeDataParse(bytes.data(), u32(bytes.size()), &cb);
        EXPECT_EQ(r.Text(ok != 0), want);
        // The loader's tables hold the same: every definition and list.
        EXPECT_EQ(CompositeDataLoadBytes(bytes.data(), u32(bytes.size())), ok);
        // A failed load must leave both counts at 0, also when an earlier pass of this loop had
        // filled the tables.
        if (!ok) {
            EXPECT_EQ(CompositeDefCount(), 0u);
            EXPECT_EQ(CompositeRaceCount(), 0u);
            continue;
        }
        ASSERT_EQ(CompositeDefCount(), r.defs.size());
        // Starts at 1 because id 0 is not a usable composite, though its record is counted. The
        // twelve words compared are the header and file words 1 to 11.
        for (u32 id = 1; id < CompositeDefCount(); ++id)
            EXPECT_EQ(std::vector<u32>(CompositeGetDef(id)->words, CompositeGetDef(id)->words + 12),
                      r.defs[id])
                << id;
        std::istringstream in(want);
        // Reads the lists back out of the expected text and asks the lookup for them. The text has
        // race, profession, kind, while List takes the kind first.
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("list ", 0) != 0)
                continue;
            std::istringstream f(line.substr(5));
            u32 race, prof, kind, id;
            f >> race >> prof >> kind;
            std::vector<u32> ids;
            while (f >> id)
                ids.push_back(id);
            EXPECT_EQ(List(kind, race, prof), ids) << line;
        }
    }
}

TEST_F(CpsDataTest, WalkCases) {
    // Type 4 sits in the bits from 22 up; 0x4000 is bit 14, above the eleven file bits. The header
    // is thus not zero, yet no word follows it.
    const u32 noFiles = 4u << 22 | 0x4000;
    // Two of the byte counts traced: the cut list keeps 5 bytes, which are the race count, a count
    // of 2 and one id, so the second id is missing. In the file without words, four words make
    // three records: 0, noFiles, and a header with bit 0 that takes 77 as its word 1.
    const struct {
        const char* what;
        std::string bytes;
        u32 ok, races, defs;
    } cases[] = {
        {"one byte 0: nothing, success", std::string(1, '\0'), 1, 0, 0},
        {"no byte at all", "", 0, 0, 0},
        {"a list count running past the end", Bytes(1, {{{0, 0, 0}, {1, 2}}}, {}).substr(0, 5), 0,
         0, 0},
        {"a header without file bits has no words",
         Bytes(0, {}, {0, noFiles, 0x1u | 14u << 22, 77}), 1, 0, 3},
        {"a word past the end", Bytes(0, {}, {0, 0x3}) + std::string(4, '\1'), 0, 0, 0},
        {"three trailing bytes end the walk", Bytes(2, {}, {0}) + "abc", 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CompositeDataLoadBytes(c.bytes.data(), u32(c.bytes.size())), c.ok);
        EXPECT_EQ(CompositeRaceCount(), c.races);
        EXPECT_EQ(CompositeDefCount(), c.defs);
    }
    // The header without file bits took exactly its four bytes.
    const std::string b = Bytes(0, {}, {0, noFiles, 0x1u | 14u << 22, 77});
    Load(b);
    // Had the walk taken a word for record 1, one of these would not be 0 and 77 would not be
    // found in record 2.
    for (u32 w = 1; w < CPS_DEF_WORDS; ++w)
        EXPECT_EQ(CompositeGetDef(1)->words[w], 0u) << w;
    EXPECT_EQ(CompositeGetDef(2)->words[1], 77u);
}

TEST_F(CpsDataTest, ListsFallBackToTheRaceOfTheCampaign) {
    Load(Fixture("standard.cps"));
    const struct {
        u32 kind, race, profession;
        std::vector<u32> ids;
    } cases[] = {
        {3, 0, 1, {2, 3}},     // race 0's own list
        {3, 1, 1, {2, 3}},     // professions 0-6 fall back to race 0
        {3, 0, 7, {7}},        // 7-8: race 1
        {3, 0, 8, {7, 2}},
        {3, 0, 9, {3}},        // 9-10: race 2
        {3, 1, 10, {3, 4, 5}},
        {3, 2, 10, {3, 4, 5}},
        {3, 3, 1, {}},         // beyond the races
        {5, 0, 1, {}},         // empty everywhere
        {0, 2, 10, {65535}},
        {19, 0, 0, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(List(c.kind, c.race, c.profession), c.ids)
            << c.kind << " " << c.race << " " << c.profession;
    // A race with nothing of its own whose campaign race is beyond the table
    // reads race 0.
    Load(Bytes(1, {{{0, 9, 4}, {5}}}, {}));
    EXPECT_EQ(List(4, 0, 9), std::vector<u32>{5});
}

TEST_F(CpsDataTest, PoolOffsetsBeyond65535StayExact) {
    // Laid end to end, the second list starts at entry 65535 and the third at 65540. Cut to 16
    // bits, 65540 would be 4 and the lookup would read ones out of the big list instead of 42 and
    // 43. 65535 is also the longest list a 16-bit count can state.
    std::vector<u32> big(65535, 1), tail = {42, 43};
    Load(Bytes(1, {{{0, 0, 0}, big}, {{0, 0, 1}, {7, 7, 7, 7, 7}}, {{0, 0, 2}, tail}}, {}));
    EXPECT_EQ(List(2, 0, 0), tail);
    EXPECT_EQ(List(1, 0, 0), std::vector<u32>(5, 7));
}

TEST_F(CpsDataTest, IdQueries) {
    Load(Fixture("standard.cps"));
    const u32 beyond = CompositeDefCount();
    // Type 20 is the answer for an id without a definition: 0, the count itself, and the largest
    // u32, which would slip through a bound check that adds one and wraps. Types 14, 15 and 1023
    // count as items, 13 does not.
    const struct {
        u32 id, type, item;
    } cases[] = {{0, 20, 0}, {beyond, 20, 0}, {0xFFFFFFFF, 20, 0}, {1, 1, 0},
                 {4, 14, 1}, {5, 15, 1},      {7, 1023, 1},        {8, 13, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CompositeGetType(c.id), c.type) << c.id;
        EXPECT_EQ(CompositeIsItem(c.id), c.item) << c.id;
        EXPECT_EQ(CompositeFindDef(c.id) != nullptr, c.type != 20) << c.id;
    }
    // The arguments are id, profession and type: composite 4 fits profession 1 and type 14, and
    // changing either one makes it fail.
    EXPECT_EQ(CompositeMatches(4, 1, 14), 1u);
    EXPECT_EQ(CompositeMatches(4, 2, 14), 0u);
    EXPECT_EQ(CompositeMatches(4, 1, 15), 0u);
    EXPECT_EQ(CompositeMatches(6, 15, 19), 1u);
    // Id 0 reports type 20, so the types agree here; it must still not match, because there is no
    // definition behind it.
    EXPECT_EQ(CompositeMatches(0, 0, 20), 0u);
    EXPECT_EQ(CompositeFindDefLogged(beyond, "Items"), nullptr);
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ(LogLines().back(),
              std::make_pair(2u, "Items: unknown composite id " + std::to_string(beyond)));
    // The pairing table: texture words 2-5 and 7-10.
    std::string pairing;
    for (u32 w = 1; w <= 11; ++w)
        pairing += char('0' + CompositeFieldIsTexture(w));
    EXPECT_EQ(pairing, "01111011110");
    char16_t name[8];
    CompositeFileName(13290, name, 8);
    char16_t want[FILE_NAME_CHARS];
    FileIdToName(13290, want);
    EXPECT_EQ(std::u16string(name), std::u16string(want));
}

TEST_F(CpsDataTest, ComponentsComeFromTheLayerTable) {
    static const CompositeLayerTable table = {
        [](u32 type) { return type == 14 ? 5u : type == 1 ? 99u : 2u; }, nullptr, nullptr,
        nullptr};
    // The installed function would answer 2 for type 1023, but the expected component is 8, the
    // value for none. The same 8 replaces its answer of 99. The other three entries are null, so
    // the component lookup must not call them.
    CompositeLayerTableInstall(&table);
    Load(Fixture("standard.cps"));
    EXPECT_EQ(ComponentOfComposite(CompositeGetDef(4)), 5u);   // type 14
    EXPECT_EQ(ComponentOfComposite(CompositeGetDef(1)), 8u);   // the table's 99: undefined
    EXPECT_EQ(ComponentOfComposite(CompositeGetDef(7)), 8u);   // type 1023: beyond the table
    EXPECT_EQ(ComponentOfComposite(CompositeGetDef(8)), 2u);
    CompositeLayerTableInstall(nullptr);
}

TEST_F(CpsDataTest, Manifests) {
    // Record 0, then one item with words 1 and 2, one development item and
    // a base part.
    Load(Bytes(0, {}, {0, 0x3u | 14u << 22, 100, 200, 0x1u | 14u << 22 | 0x20000, 300,
                       0x9u | 3u << 22, 400, 500}));
    TArray<u32> all;
    CompositeAddAllToManifest(&all);
    // The words with bits 0 and 1 are 1 and 2: geometry 100 is listed as it is, texture 200 as
    // 201. Header 0x9 has bits 0 and 3, so 400 is geometry and 500, in word 4, a texture listed as
    // 501. The development item's 300 is left out, the base part of type 3 is not.
    EXPECT_EQ(std::vector<u32>(all.begin(), all.end()), (std::vector<u32>{100, 201, 400, 501}));

    Load(Fixture("standard.cps"));
    TArray<u32> files;
    const u32 ids[] = {4, 5, 3, 0, 9999, 9};
    // Composite 3 is no item, and 0 and 9999 are unknown. Each is logged, in the order requested,
    // and the call goes on to the next id.
    CompositeAddToManifest(6, ids, &files);
    EXPECT_EQ(std::vector<u32>(files.begin(), files.end()),
              (std::vector<u32>{0x30001, 0x30010, 0x30012, 0x30020, 0x30022, 7, 9}));
    const std::vector<std::pair<u32, std::string>> want = {
        {1, "Non-item composite 3 requested for manifest"},
        {2, "CompositeAddToManifest(): unknown composite id 0"},
        {2, "CompositeAddToManifest(): unknown composite id 9999"},
    };
    EXPECT_EQ(LogLines(), want);
}

// The base body parts (kinds 3-6) of every race and profession, each id
// once in the order first met; other kinds, development parts, id 0 and ids
// beyond the table add nothing, and nothing is logged.
TEST_F(CpsDataTest, BaseManifest) {
    // Defs 1-4: three base parts with a geometry and a texture word, one of
    // them development-only; def 4 an emblem.
    const std::vector<u32> defs = {0,
                                   0x3u | 3u << 22, 10, 11,
                                   0x3u | 4u << 22, 20, 21,
                                   0x3u | 5u << 22 | 0x20000, 30, 31,
                                   0x1u | 9u << 22, 40};
    // Race 0, profession 1 comes first and lists 2 before 1, hence 20, 21, 10, 11. The later
    // mentions of 1 and 2 add nothing, definition 3 is development-only, and the emblem is listed
    // just under kinds 2 and 9.
    Load(Bytes(2,
               {{{0, 1, 3}, {2, 1}},
                {{0, 1, 6}, {1, 0, 9999}},
                {{0, 2, 4}, {3}},
                {{1, 10, 5}, {2}},
                {{1, 0, 2}, {4}},
                {{1, 3, 9}, {4}}},
               defs));
    LogLines().clear();
    TArray<u32> files;
    files.Push(7);  // appended to what the list holds
    CompositeAddBaseToManifest(&files);
    EXPECT_EQ(std::vector<u32>(files.begin(), files.end()), (std::vector<u32>{7, 20, 21, 10, 11}));
    EXPECT_TRUE(LogLines().empty());

    // A file with no races has no lists to walk, so record 0 alone adds nothing.
    Load(Bytes(0, {}, {0}));
    TArray<u32> none;
    CompositeAddBaseToManifest(&none);
    EXPECT_EQ(none.Count(), 0u);
}

class CpsDataLoadTest : public CpsDataTest {
protected:
    void SetUp() override {
        CpsDataTest::SetUp();
        // The fake layer has to be in place before the archive is opened, because the open goes
        // through it; the archive can then be made the default.
        FileSetLayer(&m_files);
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        // Undone in reverse: the archive stops being the default before its handle closes, and it
        // closes while the fake layer is still installed.
        ArchiveSetDefault(nullptr);
        HandleClose(m_archive);
        FileSetLayer(nullptr);
        CpsDataTest::TearDown();
    }
    void Put(u32 id, const std::string& bytes) {
        // Writes straight into the fake volume under the file id and stream 0. A second Put for
        // the same id replaces the content.
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{id, 0}] = bytes;
    }
    FakeFileLayer m_files;
    HArchive m_archive = nullptr;
};

TEST_F(CpsDataLoadTest, LoadsFromTheArchive) {
    Put(CPS_DATA_FILE_ID, Fixture("standard.cps"));
    EXPECT_EQ(CompositeDataLoad(CPS_DATA_FILE_ID), 1u);
    EXPECT_EQ(CompositeRaceCount(), 3u);
    EXPECT_EQ(CompositeDefCount(), 10u);
    // Word 11 is the last file word; the value is 0x50000 + 176 = 0x500B0.
    EXPECT_EQ(CompositeGetDef(6)->words[11], 0x50000u + 16 * 11);
    EXPECT_TRUE(LogLines().empty());
}

// Start-up goes on without composites: the tables stay empty, the reason is
// logged, and a corrupt file leaves the archive to be fetched again.
TEST_F(CpsDataLoadTest, AMissingOrCorruptFileIsLoggedAndLeavesNoTables) {
    // A good file is loaded first, so the empty tables checked further down show that the failed
    // load dropped the old content.
    Put(CPS_DATA_FILE_ID, Fixture("standard.cps"));
    ASSERT_EQ(CompositeDataLoad(CPS_DATA_FILE_ID), 1u);
    Put(CPS_DATA_FILE_ID, Fixture("list_past_end.cps"));
    EXPECT_EQ(CompositeDataLoad(CPS_DATA_FILE_ID), 0u);
    EXPECT_FALSE(ArchiveCheckFile(nullptr, CPS_DATA_FILE_ID, 0));
    EXPECT_EQ(CompositeDefCount(), 0u);
    EXPECT_EQ(CompositeRaceCount(), 0u);
    EXPECT_EQ(CompositeFindDef(6), nullptr);
    // An id that was never put into the archive fails at opening, not at parsing, and has its own
    // message. 4242 is 0x1092, as the log line shows it.
    EXPECT_EQ(CompositeDataLoad(4242), 0u);
    const std::vector<std::pair<u32, std::string>> want = {
        {2, "Failed to parse composite data file 0x0033ea (corrupt)"},
        {2, "Failed to open composite data file 0x001092"},
    };
    EXPECT_EQ(LogLines(), want);
}

}  // namespace cps_data_test
