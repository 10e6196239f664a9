/*
 * Checks bit packing and unpacking, stepwise upgrades of versioned records, and the building of
 * host names. The writer collects bits and appends whole bytes to an array it is given, so the
 * last few bits appear only after a flush; the reader takes the fields back in the same order and
 * widths. Running out of input sets an error flag in the reader, whereas a wrong width or value
 * ends the process. The upgrade steps append one letter each, so the resulting text shows which of
 * them ran.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Base/rtl/BitIo.h"
#include "Base/rtl/DnsName.h"

namespace {
std::vector<u8> Bytes(const TArray<u8>& a) {
    return std::vector<u8>(a.begin(), a.end());
}
}  // namespace

TEST(BitIo, WriterPacksLowBitsFirst) {
    TArray<u8> out;
    BitWriter w;
    BitWriterInit(&w, &out);
    BitWriterWrite(&w, 2, 3);
    // The first field fills bits 0 and 1 with 11, the second puts 101 above it: 3 + (5 << 2) =
    // 0x17. Five bits are no full byte yet, so the array is still empty.
    BitWriterWrite(&w, 3, 5);
    EXPECT_EQ(out.Count(), 0u);
    BitWriterFlush(&w);
    EXPECT_EQ(Bytes(out), std::vector<u8>{0x17});
    BitWriterFlush(&w);  // nothing pending: nothing appended
    EXPECT_EQ(out.Count(), 1u);

    // 32 bits on top of 3 pending ones.
    out.SetCount(0);
    // Three zero bits push the 32 ones up by three: the first byte is 0xF8, and the three ones
    // left over come out as 0x07 at the flush.
    BitWriterWrite(&w, 3, 0);
    BitWriterWrite(&w, 32, 0xFFFFFFFF);
    EXPECT_EQ(Bytes(out), (std::vector<u8>{0xF8, 0xFF, 0xFF, 0xFF}));
    BitWriterFlush(&w);
    EXPECT_EQ(Bytes(out), (std::vector<u8>{0xF8, 0xFF, 0xFF, 0xFF, 0x07}));
}

TEST(BitIo, ReaderRunsOutCleanly) {
    const u8 one[] = {0xAB};
    BitReader r;
    BitReaderInit(&r, one, 1);
    // A read of zero bits returns 0 and uses nothing up.
    EXPECT_EQ(BitReaderRead(&r, 0), 0u);
    EXPECT_EQ(BitReaderRead(&r, 8), 0xABu);
    EXPECT_EQ(r.error, 0u);
    // Being at the end is no error; only the next read that needs a bit sets the flag.
    EXPECT_TRUE(BitReaderAtEnd(&r));
    EXPECT_EQ(BitReaderRead(&r, 1), 0u);
    EXPECT_EQ(r.error, 1u);

    BitReaderInit(&r, one, 1);
    // Twelve bits are asked of an eight-bit input: the bits that exist are returned, the missing
    // high ones read as zero, and the error is set.
    EXPECT_EQ(BitReaderRead(&r, 12), 0x0ABu);
    EXPECT_EQ(r.error, 1u);
    EXPECT_EQ(BitReaderRead(&r, 0), 0u);
    EXPECT_EQ(r.error, 1u);  // never cleared by reads
    EXPECT_EQ(BitReaderBytesUsed(&r), 1u);

    BitReaderInit(&r, nullptr, 0);
    EXPECT_TRUE(BitReaderAtEnd(&r));
    EXPECT_EQ(BitReaderRead(&r, 32), 0u);
    EXPECT_EQ(r.error, 1u);
}

TEST(BitIo, RandomFieldsRoundTrip) {
    std::minstd_rand rng(5);
    std::vector<std::pair<u32, u32>> fields;
    TArray<u8> out;
    BitWriter w;
    BitWriterInit(&w, &out);
    u64 bits = 0;
    for (int i = 0; i < 5000; ++i) {
        u32 n = rng() % 33;
        // The value must fit in n bits or the writer aborts. Width 32 is handled apart because
        // shifting a 32-bit 1 by 32 is undefined, and two draws are mixed because one yields only
        // 31 bits.
        u32 v = n == 32 ? u32(rng()) ^ u32(rng() << 1) : (n ? u32(rng()) & ((1u << n) - 1) : 0);
        fields.emplace_back(n, v);
        BitWriterWrite(&w, n, v);
        bits += n;
    }
    BitWriterFlush(&w);
    // The bit total rounded up to whole bytes, since the flush pads the last one.
    EXPECT_EQ(out.Count(), (bits + 7) / 8);
    BitReader r;
    BitReaderInitArray(&r, out);
    for (auto [n, v] : fields)
        ASSERT_EQ(BitReaderRead(&r, n), v);
    EXPECT_EQ(r.error, 0u);
}

TEST(BitIoDeath, Misuse) {
    TArray<u8> out;
    BitWriter w;
    BitWriterInit(&w, &out);
    // 8 needs four bits, so it does not fit in a field of three.
    EXPECT_EXIT(BitWriterWrite(&w, 3, 8), testing::ExitedWithCode(1), "value");
    EXPECT_EXIT(BitWriterWrite(&w, 33, 0), testing::ExitedWithCode(1), "n <= 32");
    BitWriterClear(&w);
    // Clearing detaches the output array, so the writer must be initialised again before use.
    EXPECT_EXIT(BitWriterWrite(&w, 1, 1), testing::ExitedWithCode(1), "output");
    BitReader r;
    BitReaderInit(&r, nullptr, 0);
    EXPECT_EXIT(BitReaderRead(&r, 33), testing::ExitedWithCode(1), "n <= 32");
}

namespace {
// v1 -> v2 appends 'b'; v2 -> v3 fails for records starting with 'x'; v3 -> v4 appends 'd'.
int AddB(u32 size, const u8* data, void*, TArray<u8>* out) {
    for (u32 i = 0; i < size; ++i)
        out->Push(data[i]);
    out->Push('b');
    return 1;
}
// ctx must point to an int, which counts the calls. It refuses before writing anything to out.
int FailOnX(u32 size, const u8* data, void* ctx, TArray<u8>* out) {
    ++*static_cast<int*>(ctx);
    if (size && data[0] == 'x')
        return 0;
    for (u32 i = 0; i < size; ++i)
        out->Push(data[i]);
    out->Push('c');
    return 1;
}
int AddD(u32 size, const u8* data, void*, TArray<u8>* out) {
    for (u32 i = 0; i < size; ++i)
        out->Push(data[i]);
    out->Push('d');
    return 1;
}
std::string Text(const TArray<u8>& a) {
    return std::string(a.begin(), a.end());
}
}  // namespace

TEST(BitIo, RecordUpgradeChain) {
    // The entry at index v lifts a record from version v to v + 1; index 0 is not used by these
    // calls.
    const RecordUpgradeFn table[] = {nullptr, AddB, FailOnX, AddD, nullptr};
    int calls = 0;
    TArray<u8> out;
    const u8 rec[] = {'a'};
    // The arguments are size, data, version held and version wanted; the result is the version
    // reached. Each call replaces what out held before.
    EXPECT_EQ(RecordUpgrade(1, rec, 1, 4, table, &calls, &out), 4u);
    EXPECT_EQ(Text(out), "abcd");
    EXPECT_EQ(RecordUpgrade(1, rec, 2, 3, table, &calls, &out), 3u);  // one step
    EXPECT_EQ(Text(out), "ac");
    EXPECT_EQ(RecordUpgrade(1, rec, 4, 4, table, &calls, &out), 4u);  // already current: copied
    EXPECT_EQ(Text(out), "a");
    const u8 bad[] = {'x'};
    // AddB succeeds and gives "xb" at version 2, then FailOnX refuses, so the last good record
    // stays in out.
    EXPECT_EQ(RecordUpgrade(1, bad, 1, 4, table, &calls, &out), 2u);  // stops, keeps what it reached
    EXPECT_EQ(Text(out), "xb");
    EXPECT_EQ(RecordUpgrade(1, rec, 3, 5, table, &calls, &out), 4u);  // a null entry stops
    EXPECT_EQ(Text(out), "ad");
}

TEST(DnsName, HostNames) {
    char16_t name[64];
    DnsNameSetServiceDomain("games", "example");
    // A sub-index of 1 is left out of the name, while 2 below is written after a dot.
    DnsNameBuild(0, u"File", 1, 1, 64, name, 0);
    EXPECT_EQ(std::u16string(name), u"File1.games.example");
    DnsNameBuild(0, u"Auth", 1, 2, 64, name, DNS_NAME_FQDN);
    EXPECT_EQ(std::u16string(name), u"Auth1.2.games.example.");
    DnsNameBuild(0, u"File", 12, 345, 64, name, 0);  // the sub-index keeps 3 characters
    // The three characters include the dot: ".345" is cut to ".34".
    EXPECT_EQ(std::u16string(name), u"File12.34.games.example");
    // Room for 8 characters leaves 7 and the terminator.
    DnsNameBuild(0, u"File", 3, 1, 8, name, 0);  // cut, terminated
    EXPECT_EQ(std::u16string(name), u"File3.g");
    EXPECT_EXIT(DnsNameBuild(1, u"File", 1, 1, 64, name, 0), testing::ExitedWithCode(1), "index == 0");
    DnsNameSetServiceDomain("tolvanir", "invalid");
}
