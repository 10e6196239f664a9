// The login layer's archive records over an in-memory file layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/compress/CmpIo.h"
#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Net/Login/Gc.h"
#include "tests/Base/os/FileFake.h"

namespace {

// Gives each test an empty archive in memory and hands it to the login layer. Tests plant and
// inspect records through Streams, under the archive's own key pairs.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The layer has to be set before ArchiveOpen, so that the path is opened in memory and not
        // on disk.
        FileSetLayer(&m_layer);
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        GcSetArchive(m_archive);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the login layer lets go of the archive before the handle is
        // closed, and the file layer stays until that is done.
        GcSetArchive(nullptr);
        HandleCloseSafe(m_archive);
        FileSetLayer(nullptr);
    }
    std::map<std::pair<u32, u32>, std::string>& Streams() {
        // Returns the live map, so a write through it changes what the login layer reads next.
        // Indexing creates a missing record, which is why a deletion has to be checked with count.
        return FakeFileLayer::Archive(FileGetVolume(m_archive))->streams;
    }
    FakeFileLayer m_layer;
    HArchive m_archive = nullptr;
};

// Eight bytes in front of the packed text: the unpacked size, then the CRC.
std::string Head(u32 size, u32 crc) {
    std::string h(8, '\0');
    std::memcpy(h.data(), &size, 4);
    std::memcpy(h.data() + 4, &crc, 4);
    return h;
}

// Builds a message as the server would send it. Size and CRC in the head describe the text before
// packing, so they can be checked only after unpacking.
std::string Packed(const std::string& text) {
    std::string out(text.size(), '\0');
    u32 n = 0;
    CmpCompress(out.data(), &n, text.data(), u32(text.size()), nullptr, 0, 0);
    out.resize(n);
    return Head(u32(text.size()), Crc32(0, text.data(), u32(text.size()))) + out;
}

TEST_F(StoreTest, MessageOfTheDayIsStoredReplacedAndDeleted) {
    // With no record stored the CRC is 0, the same value that is expected again after the
    // deletion.
    EXPECT_EQ(GcMotdLocalCrc(), 0u);
    const std::string first(600, 'a');
    EXPECT_EQ(GcMotdApply(Packed(first)), u32(GC_MOTD_STORED));
    EXPECT_EQ((Streams()[{10, 0}]), first);
    EXPECT_EQ(GcMotdLocalCrc(), Crc32(0, first.data(), u32(first.size())));
    const std::string second = "Welcome back. Servers restart at noon.";
    EXPECT_EQ(GcMotdApply(Packed(second)), u32(GC_MOTD_STORED));
    // The second text is far shorter than the first 600 bytes. Comparing the whole record shows
    // that no tail of the old one is left.
    EXPECT_EQ((Streams()[{10, 0}]), second);
    // A head with size 0 and nothing behind it is the order to delete, not a malformed message.
    EXPECT_EQ(GcMotdApply(Head(0, 0)), u32(GC_MOTD_DELETED));
    EXPECT_EQ(Streams().count({10, 0}), 0u);
    EXPECT_EQ(GcMotdLocalCrc(), 0u);
}

TEST_F(StoreTest, MalformedMessagesOfTheDayLeaveTheArchiveAlone) {
    const std::string text(3000, 'x');
    const std::string good = Packed(text);
    std::string badCrc = good;
    // Byte 4 is the first byte of the CRC in the head. Flipping one bit there leaves the size and
    // the packed text intact.
    badCrc[4] ^= 1;
    std::string corrupt = good;
    for (size_t i = 8; i < corrupt.size(); ++i)
        corrupt[i] = char(0xFF);
    const std::string cases[] = {
        "",
        "short",
        Head(4, 0) + std::string(40, 'z'),              // declared smaller than its packed part
        Head(0x8001, 0) + std::string(40, 'z'),         // over the bound
        Head(16, 0),                                    // nothing packed
        badCrc,
        corrupt,
    };
    // A planted record shows whether a dropped message wrote or deleted anything.
    Streams()[{10, 0}] = "kept";
    for (const std::string& c : cases) {
        EXPECT_EQ(GcMotdApply(c), u32(GC_MOTD_DROPPED)) << c.size();
        EXPECT_EQ((Streams()[{10, 0}]), "kept");
    }
    std::string buffer;
    const std::string chunk(4096, 'c');
    // Eight chunks of 4096 bytes make 0x8000, the largest text, and the 8 bytes added next leave
    // room for the head. One byte more is refused and must leave the buffer as long as it was.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(GcMotdAppend(&buffer, chunk.data(), u32(chunk.size())));
    EXPECT_TRUE(GcMotdAppend(&buffer, chunk.data(), 8));
    EXPECT_FALSE(GcMotdAppend(&buffer, chunk.data(), 1));
    EXPECT_EQ(buffer.size(), 8u + 0x8000u);
}

TEST_F(StoreTest, MachineIdIsKeptUnlessTheComputerChangedEarly) {
    u8 id[16], again[16];
    GcMachineIdLoad(id);
    // The 24 bytes are the 16 of the id, a u32 count at offset 16 and a u32 hash of the computer
    // name at offset 20.
    ASSERT_EQ((Streams()[{2, 1}]).size(), 24u);
    GcMachineIdLoad(again);
    EXPECT_EQ(std::memcmp(id, again, 16), 0) << "a record written must read back";

    char16_t host[257] = {};
    OsGetComputerName(257, host);
    // One more than this computer's hash is certain to differ from it, so the planted records look
    // as if they came from another machine.
    const u32 other = StrHashIW(host, 256) + 1;
    struct {
        u32 count;
        bool kept;
        u32 countAfter;
    } cases[] = {{2, false, 3}, {3, true, 3}};
    for (const auto& c : cases) {
        // Builds a record with a recognisable id. With a count of 2 the changed name leads to a
        // new id and the count goes to 3. With a count of 3 the id stays and so does the count.
        std::string rec(16, '\x5A');
        rec.append(reinterpret_cast<const char*>(&c.count), 4);
        rec.append(reinterpret_cast<const char*>(&other), 4);
        Streams()[{2, 1}] = rec;
        GcMachineIdLoad(id);
        EXPECT_EQ(id[0] == 0x5A && id[15] == 0x5A, c.kept) << c.count;
        u32 count;
        std::memcpy(&count, Streams()[{2, 1}].data() + 16, 4);
        EXPECT_EQ(count, c.countAfter);
    }
}

}  // namespace

namespace {

u64 s_fakeFileTime = 0;
u64 FakeFileTime() { return s_fakeFileTime; }
// File time counts units of 100 ns, ten million to the second, and the constant is its value at
// the start of 1970.
u64 FileTimeAt(u32 since1970) { return 116444736000000000ull + u64(since1970) * 10000000u; }

// Lays out a stored record: 24 bytes of address, then the u32 time it was stored.
std::string RememberedBytes(const ExeSockAddr& a, u32 time) {
    std::string s(28, '\0');
    std::memcpy(s.data(), &a, 24);
    std::memcpy(s.data() + 24, &time, 4);
    return s;
}

}  // namespace

// A load reads the record afresh each time until the first store, and from then on the value in
// memory counts. The cases with planted records must therefore come before the store.
TEST_F(StoreTest, RememberedAddressAgesAndIsWrittenOncePerAddress) {
    const u32 now = 1800000000;
    s_fakeFileTime = FileTimeAt(now);
    TimeSetSources(nullptr, FakeFileTime);
    ExeSockAddr a{};
    a.family = 2;
    a.port = 0xE817;
    a.addr = 0x0100007F;
    ExeSockAddr b = a;
    b.addr = 0x0200007F;
    const ExeSockAddr none{};
    ExeSockAddr got{};

    // Age limit and malformed records, read afresh until a store.
    struct Case {
        std::string bytes;
        const ExeSockAddr* want;
    } cases[] = {
        {RememberedBytes(a, now - 43199), &a},
        {RememberedBytes(a, now - 43200), &none},
        {RememberedBytes(b, now), &b},
        {RememberedBytes(a, now).substr(0, 27), &b},  // wrong size leaves the value
        {RememberedBytes(a, now) + "x", &b},
    };
    // The cases depend on their order, because a record of the wrong size leaves the value from
    // the case before. The last two expect b for that reason. An age of 43199 seconds is still
    // accepted, while 43200 gives an empty address.
    for (const Case& c : cases) {
        Streams()[{2, 2}] = c.bytes;
        GcConnLoadRememberedAddress(&got);
        EXPECT_EQ(std::memcmp(&got, c.want, sizeof got), 0) << c.bytes.size();
    }

    s_fakeFileTime = FileTimeAt(now + 5);
    GcConnStoreRememberedAddress(&a);
    EXPECT_EQ((Streams()[{2, 2}]), RememberedBytes(a, now + 5));
    // Once stored, the archive is no longer consulted, and the same address is not rewritten.
    Streams()[{2, 2}] = RememberedBytes(b, now);
    GcConnLoadRememberedAddress(&got);
    EXPECT_EQ(std::memcmp(&got, &a, sizeof got), 0);
    GcConnStoreRememberedAddress(&a);
    EXPECT_EQ((Streams()[{2, 2}]), RememberedBytes(b, now));
    // A different address is written even when it is empty, with the time of this store.
    GcConnStoreRememberedAddress(&none);
    EXPECT_EQ((Streams()[{2, 2}]), RememberedBytes(none, now + 5));
    TimeSetSources(nullptr, nullptr);
}
