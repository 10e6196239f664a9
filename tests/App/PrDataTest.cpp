/*
 * Checks the packed form of account and character records in both directions. Some tests fill the
 * store, build a record and compare its tagged sections byte for byte, or clear the store and read
 * the record back through the getters. Others feed in hand-written records: older versions to be
 * upgraded, cut or damaged ones to be refused, and sections with unknown tags. Masks inside a
 * record count by record id, while the store's functions take row numbers, so an expected byte
 * cannot be worked out from a row number alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/rtl/BitIo.h"
#include "Base/rtl/RtlMath.h"
#include "tests/App/PrFake.h"

namespace {

using Bytes = std::vector<u8>;

// gtest makes a new fixture for each test and constructs the fake member before SetUp runs, so
// PrLoad finds the fake neighbours, clock and archive already in place.
class PrRecord : public ::testing::Test {
protected:
    void SetUp() override { PrLoad(); }

    // Copies the built array into a vector, so that whole records compare with == and gtest can
    // print the bytes that differ.
    static Bytes Build(PrScope scope) {
        TArray<u8> out;
        PrDataBuild(scope, &out);
        return Bytes(out.Ptr(), out.Ptr() + out.Count());
    }
    // Gives 1 when the record was accepted and 0 when it was refused or failed part-way. A failed
    // read may still have changed the store, as the bad key slot test below shows.
    static u32 Read(PrScope scope, const Bytes& b) { return PrDataRead(scope, u32(b.size()), b.data()); }

    // The content of a section of a current record.
    static Bytes Section(const Bytes& rec, char tag) {
        // Starts behind the two-byte version. A section is a tag byte, a 16-bit length with the
        // low byte first, then the content. In {8, 0, 'k', 3, 0, 1, 4, 0x55} the walk finds 'k' at
        // 2 with length 3, so its content is bytes 5 to 7 and the next header would be at 8.
        for (size_t pos = 2; pos + 3 <= rec.size();) {
            const size_t len = rec[pos + 1] | (rec[pos + 2] << 8);
            if (rec[pos] == u8(tag))
                return Bytes(rec.begin() + pos + 3, rec.begin() + pos + 3 + len);
            pos += 3 + len;
        }
        // ADD_FAILURE marks the test failed without leaving the function, which the ASSERT macros
        // cannot do here because the function returns a value.
        ADD_FAILURE() << "no section " << tag;
        return {};
    }

    // The packed entry of one placement record id in a 'w' section.
    static Bytes Entry(const Bytes& w, u32 wantId) {
        // The section holds a count of mask bytes, the mask with one bit per record id, low bit
        // first, and then entries only for the set bits, in id order. Id 89 is bit 1 of mask byte
        // 11, which is w[12].
        const u32 n = w[0];
        size_t pos = 1 + n;
        for (u32 id = 0; id < 8 * n; ++id) {
            if (!((w[1 + id / 8] >> (id % 8)) & 1))
                continue;
            const u8 packed = w[pos];
            // Bit 0x20 marks a short horizontal pair and 0x40 a short vertical one: two single
            // bytes instead of two 16-bit numbers. An entry is therefore 5, 7 or 9 bytes long, and
            // the entries before the wanted one must be walked to find where it starts.
            const size_t len = 1 + ((packed & 0x20) ? 2 : 4) + ((packed & 0x40) ? 2 : 4);
            if (id == wantId)
                return Bytes(w.begin() + pos, w.begin() + pos + len);
            pos += len;
        }
        ADD_FAILURE() << "no entry " << wantId;
        return {};
    }

    PrFake fake;
};

// The coordinates go left, bottom, right, top, the field order of PrPlacement, so top comes last.
PrPlacement Custom(u32 flags, float l, float b, float r, float t) { return {flags, l, b, r, t}; }

}  // namespace

TEST_F(PrRecord, WrittenRecordsHaveTheirLayout) {
    const Bytes account = Build(PR_SCOPE_ACCOUNT);
    EXPECT_EQ(account[0] | (account[1] << 8), 8);
    std::string tags;
    // Steps from header to header by 3 plus the content length. The tags come out right only if
    // the lengths add up to the record's exact size.
    for (size_t pos = 2; pos < account.size(); pos += 3 + (account[pos + 1] | (account[pos + 2] << 8)))
        tags += char(account[pos]);
    EXPECT_EQ(tags, "fksvw");
    const Bytes f = Section(account, 'f');
    // One count byte and two masks of 12 bytes, enough for record ids 0 to 95. The first mask says
    // which flags are carried, the second gives their values.
    ASSERT_EQ(f.size(), 25u);
    EXPECT_EQ(f[0], 12);
    const Bytes character = Build(PR_SCOPE_CHARACTER);
    EXPECT_EQ(character[0] | (character[1] << 8), 5);
    EXPECT_EQ(Section(character, 'f').size(), 17u);
    EXPECT_EQ(Section(character, 's').size(), 0u);
    EXPECT_EQ(Section(character, 'v'), Bytes{0});
    EXPECT_EQ(Section(character, 'w'), Bytes{0});
    // Two version bytes, then 3 + 17 for 'f', 3 for the empty 's' and 3 + 1 each for 'v' and 'w'
    // make 33. That leaves no room for a 'k' section: key bindings travel only in the account
    // record.
    EXPECT_EQ(character.size(), 33u);
    EXPECT_EQ(Section(account, 'k'), Bytes{0}) << "default bindings are not carried";
    EXPECT_EQ(Section(account, 'v')[0], 8);
}

TEST_F(PrRecord, WriteThenReadRoundTrips) {
    PrSetFlag(0, 1);
    PrSetFlag(24, 0);
    PrSetFlag(11, 0);
    PrSetValue(17, 3);
    // 70000 does not fit in 16 bits, so this value takes the widest form in the 'v' section.
    PrSetValue(29, 70000);
    PrSetValue(3, 9);
    PrSetString(1, u"slot order");
    u32 keys[PR_KEY_COUNT];
    std::memcpy(keys, PrGetKeyBindings(), sizeof(keys));
    keys[0] = 0x41;
    // Slot 116 is the highest one a record may name; 117 is refused in SectionsAndFailures.
    keys[116] = 0x42;
    PrSetKeyBindings(PR_KEY_COUNT, keys);
    const PrPlacement placements[] = {
        Custom(PR_PLACEMENT_SHOWN | PR_PLACEMENT_LEFT | PR_PLACEMENT_TOP, 10, 400, 110, 20),
        Custom(PR_PLACEMENT_RIGHT | PR_PLACEMENT_BOTTOM, 300, -5, 40, 1000),
        Custom(0, 3, 4, 50, 60),
    };
    const u32 rows[] = {0, 60, 100};
    for (u32 k = 0; k < 3; ++k)
        PrSetPlacement(rows[k], &placements[k]);
    const Bytes account = Build(PR_SCOPE_ACCOUNT);
    const Bytes character = Build(PR_SCOPE_CHARACTER);

    // Without this the getters could return what the setters above stored, and the reads would
    // prove nothing.
    PrResetAccount();
    EXPECT_EQ(PrGetFlag(0), 0u);
    // Drops what the setters and the reset announced, so that the counts below come from the two
    // reads alone.
    fake.broadcasts.clear();
    ASSERT_EQ(Read(PR_SCOPE_ACCOUNT, account), 1u);
    ASSERT_EQ(Read(PR_SCOPE_CHARACTER, character), 1u);
    EXPECT_EQ(PrGetFlag(0), 1u);
    EXPECT_EQ(PrGetFlag(24), 0u);
    EXPECT_EQ(PrGetFlag(11), 0u);
    EXPECT_EQ(PrGetValue(17), 3u);
    EXPECT_EQ(PrGetValue(29), 70000u);
    EXPECT_EQ(PrGetValue(3), 9u);
    EXPECT_EQ(std::u16string(PrGetString(1)), u"slot order");
    EXPECT_EQ(PrGetKeyBindings()[0], 0x41u);
    EXPECT_EQ(PrGetKeyBindings()[116], 0x42u);
    for (u32 k = 0; k < 3; ++k) {
        PrPlacement got;
        PrGetPlacement(rows[k], &got);
        EXPECT_TRUE(PrPlacementsEqual(&got, &placements[k])) << "row " << rows[k];
    }
    EXPECT_EQ(fake.Count(PR_EVENT_VALUE), 0u) << "values from records are not announced";
    EXPECT_GT(fake.Count(PR_EVENT_FLAG), 0u);
    EXPECT_GT(fake.Count(PR_EVENT_PLACEMENT), 0u);
    EXPECT_TRUE(fake.timers.empty()) << "reading schedules no save";
    // A record that was read and built again must give the same bytes, so nothing was lost, added
    // or reordered on the way.
    EXPECT_EQ(Build(PR_SCOPE_ACCOUNT), account);
}

// A value is packed as a two-bit width w followed by 4 << w bits, so 4, 8, 16 or 32. The cases
// show that a width is used only if its top bit stays clear: 5 fits in four bits, but 8 would set
// the top one and takes eight. 0xFFFFFFFF needs the full 32.
TEST_F(PrRecord, ValueWidths) {
    const struct {
        u32 value, w;
    } cases[] = {{0, 0}, {5, 0}, {8, 1}, {200, 2}, {0x7FFF, 2}, {70000, 3}, {0xFFFFFFFF, 3}};
    for (const auto& c : cases) {
        PrSetValue(29, c.value);  // Vote: the highest account value id
        const Bytes v = Section(Build(PR_SCOPE_ACCOUNT), 'v');
        BitReader r;
        // Skips the count byte and the mask. With v[0] equal to 8 the packed bits start at byte 9.
        BitReaderInit(&r, v.data() + 1 + v[0], u32(v.size()) - 1 - v[0]);
        u32 w = 0, value = 0;
        // Nine account values are packed in id order. The loop overwrites w and value each time
        // round, so they end up holding the last one, which is the value under test.
        for (int k = 0; k < 9; ++k) {
            w = BitReaderRead(&r, 2);
            value = BitReaderRead(&r, 4u << w);
        }
        EXPECT_EQ(r.error, 0u);
        EXPECT_EQ(w, c.w) << c.value;
        EXPECT_EQ(value, c.value);
        EXPECT_TRUE(BitReaderAtEnd(&r) || r.held < 8) << "padded to a whole byte only";
    }
}

// A coordinate pair is stored as an anchored edge and a distance, or as left and the sum of both
// edges when neither side is anchored. A pair is short when both numbers fit in a byte without a
// sign; otherwise both take 16 bits, low byte first. So -200 is written 0x38, 0xFF and the width
// 300 is written 44, 1.
TEST_F(PrRecord, PlacementPairs) {
    const struct {
        PrPlacement p;
        Bytes entry;
        // The right edge expected after reading back. It differs from the input where packing
        // changed it: 50 to 40 with a left anchor has width -10, which is stored as 0 and gives 50
        // again.
        float right;
    } cases[] = {
        // left anchor: {L, R - L}, short forms
        {Custom(PR_PLACEMENT_LEFT, 10, 0, 110, 0), {0x62, 10, 100, 0, 0}, 110},
        // neither: {L, L + R}
        {Custom(0, 10, 0, 110, 0), {0x60, 10, 120, 0, 0}, 110},
        // right anchor: {R, L - R}
        {Custom(PR_PLACEMENT_RIGHT, 50, 0, 40, 0), {0x68, 40, 10, 0, 0}, 40},
        // a negative second becomes 0
        {Custom(PR_PLACEMENT_LEFT, 50, 0, 40, 0), {0x62, 50, 0, 0, 0}, 50},
        // far left: the long form
        {Custom(PR_PLACEMENT_LEFT, -200, 0, 100, 0), {0x42, 0x38, 0xFF, 44, 1, 0, 0}, 100},
        // neither with L + R negative keeps its sign in the long form
        {Custom(0, -50, 0, 10, 0), {0x40, 0xCE, 0xFF, 0xD8, 0xFF, 0, 0}, 10},
        // rounding to integers; top anchor
        {Custom(PR_PLACEMENT_SHOWN | PR_PLACEMENT_TOP, 1.4f, 2.6f, 3.5f, 400), {0x31, 1, 5, 0x90, 0x01, 0, 0}, 4},
    };
    for (const auto& c : cases) {
        PrSetPlacement(60, &c.p);  // record id 89
        const Bytes rec = Build(PR_SCOPE_ACCOUNT);
        EXPECT_EQ(Entry(Section(rec, 'w'), 89), c.entry) << "flags " << c.p.flags << " left " << c.p.left;
        // Puts the row back to its default, so that the placement compared below can only have
        // come from the record.
        PrResetPlacement(60);
        ASSERT_EQ(Read(PR_SCOPE_ACCOUNT, rec), 1u);
        PrPlacement got;
        PrGetPlacement(60, &got);
        EXPECT_EQ(got.flags, c.p.flags);
        EXPECT_EQ(got.right, c.right) << "flags " << c.p.flags << " left " << c.p.left;
        EXPECT_EQ(got.left, float(MathRoundToInt(c.p.left)));
    }
}

TEST_F(PrRecord, SectionsAndFailures) {
    // Version only: nothing changes, success; a newer version is ignored.
    EXPECT_EQ(Read(PR_SCOPE_ACCOUNT, {8, 0}), 1u);
    EXPECT_EQ(Read(PR_SCOPE_ACCOUNT, {9, 0, 'f', 1, 0, 0}), 0u);
    // One byte is too short for the 16-bit version.
    EXPECT_EQ(Read(PR_SCOPE_ACCOUNT, {8}), 0u);
    EXPECT_EQ(PrDataRead(PR_SCOPE_ACCOUNT, 0, nullptr), 0u);

    // An unknown section is skipped by its length. Flag 0 is record id 72 (byte 9, bit 0).
    Bytes f = {'f', 25, 0, 12};
    Bytes mask(24, 0);
    mask[9] = 1;
    // The first mask only says that the flag is carried. Its value is the same bit in the second
    // mask, 12 bytes further on.
    mask[12 + 9] = 1;
    f.insert(f.end(), mask.begin(), mask.end());
    Bytes rec = {8, 0};
    rec.insert(rec.end(), f.begin(), f.end());
    // The 'k' section stands behind the unknown 'z' on purpose: it is found only if the reader
    // steps over exactly the three bytes that 'z' announces. It holds one pair, slot 4 and key
    // 0x55.
    rec.insert(rec.end(), {'z', 3, 0, 1, 2, 3, 'k', 3, 0, 1, 4, 0x55});
    EXPECT_EQ(Read(PR_SCOPE_ACCOUNT, rec), 1u);
    EXPECT_EQ(PrGetFlag(0), 1u);
    EXPECT_EQ(PrGetKeyBindings()[4], 0x55u);

    // A bad key slot fails the record but keeps the pairs before it.
    EXPECT_EQ(Read(PR_SCOPE_ACCOUNT, {8, 0, 'k', 5, 0, 2, 5, 0x66, 117, 1, 's', 1, 0, 0}), 0u);
    // The section holds two pairs. Slot 5 was stored before slot 117 was refused, so a failed read
    // is not rolled back.
    EXPECT_EQ(PrGetKeyBindings()[5], 0x66u);
    EXPECT_EQ(fake.keys[5], 0x66u) << "changed bindings are applied";

    // Truncations fail without reading past the end.
    const Bytes bad[] = {
        {8, 0, 'f'},
        {8, 0, 'f', 0},
        {8, 0, 'f', 2, 0, 4, 1, 2},
        {8, 0, 's', 3, 0, 5, 'a', 0},
        {8, 0, 'v', 2, 0, 4, 0xFF},
        {8, 0, 'v', 6, 0, 4, 0, 0, 0, 1, 0x03},
        {8, 0, 'w', 2, 0, 4, 0, 0, 0, 0x20},
        {8, 0, 'w', 7, 0, 4, 0, 0, 0, 0x20, 0x60, 1},
        {8, 0, 'z', 9, 0, 1},
    };
    // The cases cut a record inside a header, a mask, a string, a packed value and a placement
    // entry, or announce more bytes than follow. In the second 'v' case the bits of 0x03 ask for a
    // 32-bit value with only six bits left.
    for (const Bytes& b : bad)
        EXPECT_EQ(Read(PR_SCOPE_ACCOUNT, b), 0u) << b.size();

    // A value carried for the other scope is ignored; a value is clamped and decoded.
    EXPECT_EQ(Read(PR_SCOPE_CHARACTER, {5, 0, 'f', 5, 0, 2, 0x08, 0, 0x08, 0}), 1u);
    EXPECT_EQ(PrGetFlag(47), 1u) << "account flag id 3 is not read from a character record";
    // Value id 25 (SkillListSortMethod) code 7 is value 3: mask bit 25, w 0, code 7.
    EXPECT_EQ(Read(PR_SCOPE_ACCOUNT, {8, 0, 'v', 6, 0, 4, 0, 0, 0, 0x02, 0x1C}), 1u);
    // 0x1C is 00011100 in binary. Its low two bits give width 0 and the next four give the code 7,
    // since bits are taken from the low end.
    EXPECT_EQ(PrGetValue(17), 3u);
}

TEST_F(PrRecord, LongStringsKeepTheirLengthInOneByte) {
    const std::u16string text(255, u'q');
    PrSetString(1, text.c_str());
    const Bytes rec = Build(PR_SCOPE_ACCOUNT);
    const Bytes s = Section(rec, 's');
    EXPECT_EQ(s[0], 255);
    // One length byte and 255 characters of two bytes each. 255 is the largest count that byte can
    // hold.
    EXPECT_EQ(s.size(), 1u + 2 * 255);
    PrResetAccount();
    ASSERT_EQ(Read(PR_SCOPE_ACCOUNT, rec), 1u);
    // The reader keeps 254 characters, one fewer than the setter and the record hold.
    EXPECT_EQ(std::u16string(PrGetString(1)), text.substr(0, 254));
}

TEST_F(PrRecord, AccountUpgrades) {
    // Version 1 flag word 0: record ids 3, 4, 5 become 0, 6 (a character flag) is ignored.
    EXPECT_EQ(Read(PR_SCOPE_ACCOUNT, {1, 0, 'f', 0, 0, 'k', 1, 3, 0x77}), 1u);
    EXPECT_EQ(PrGetFlag(23), 0u);
    EXPECT_EQ(PrGetFlag(47), 0u);
    EXPECT_EQ(PrGetFlag(22), 0u);
    EXPECT_EQ(PrGetFlag(48), 1u);
    // In version 1 a section has no length: one flag word follows 'f', and a pair count follows
    // 'k'. The key is found only if the flag word was taken as exactly two bytes.
    EXPECT_EQ(PrGetKeyBindings()[3], 0x77u);
    // Version 2 values carry straight through.
    EXPECT_EQ(Read(PR_SCOPE_ACCOUNT, {2, 0, 'f', 0x08, 0, 0x08, 0}), 1u);
    EXPECT_EQ(PrGetFlag(23), 1u);
    // Version 3: lengths are added; placements 44-72 lose their shown bit.
    // Placement ids 47 (row 44) and 49 (row 0), both short forms and shown.
    const Bytes v3 = {3, 0, 's', 2, 'a', 0, 0, 0, 'w', 8, 0, 0, 0, 0, 0, 0x80, 0x02, 0,
                      0x61, 1, 2, 3, 4, 0x61, 5, 6, 7, 8};
    EXPECT_EQ(Read(PR_SCOPE_ACCOUNT, v3), 1u);
    EXPECT_EQ(std::u16string(PrGetString(1)), u"a");
    // Row 44 lies in the range that loses its shown bit. Row 0 keeps it although its record id 49
    // is between 44 and 72 as well, so the range counts rows, not record ids.
    EXPECT_FALSE(PrIsPlacementSet(44));
    EXPECT_TRUE(PrIsPlacementSet(0));
    EXPECT_FALSE(PrIsPlacementDefault(0));
    // Broken old records are ignored whole.
    const Bytes broken[] = {
        {0, 0},
        {1, 0, 'f', 0},
        {1, 0, 'x', 0, 0},
        {2, 0, 'f', 0, 0, 0},
        {3, 0, 'w', 4, 0, 0, 0, 1, 0x61},
        {3, 0, 'k', 2, 1},
    };
    // Old sections carry no length, so an unknown tag such as 'x' cannot be stepped over and the
    // record is refused, unlike the 'z' section in version 8.
    for (const Bytes& b : broken)
        EXPECT_EQ(Read(PR_SCOPE_ACCOUNT, b), 0u) << int(b[0]);
}

TEST_F(PrRecord, OldAccountVersionsResetMovedWindows) {
    const u32 rows[] = {17, 55, 6, 72, 54};
    const struct {
        u32 version;
        // The rows put back to default when a record of exactly this version is read. The steps do
        // not add up: version 4 resets 17 and 55 but leaves 6, 72 and 54, which belong to later
        // versions.
        std::vector<u32> reset;
    } cases[] = {{3, {}}, {4, {17, 55}}, {5, {6}}, {6, {72}}, {7, {54}}, {8, {}}};
    for (const auto& c : cases) {
        const PrPlacement moved = Custom(PR_PLACEMENT_LEFT, 9, 9, 90, 90);
        // Moves the rows again for each version, because the read in the previous round may have
        // reset some of them.
        for (u32 r : rows)
            PrSetPlacement(r, &moved);
        ASSERT_EQ(Read(PR_SCOPE_ACCOUNT, {u8(c.version), 0}), 1u);
        for (u32 r : rows) {
            const bool reset = std::find(c.reset.begin(), c.reset.end(), r) != c.reset.end();
            EXPECT_EQ(PrIsPlacementDefault(r) != 0, reset) << "version " << c.version << " row " << r;
        }
    }
    // A failed section skips the resets.
    const PrPlacement moved = Custom(PR_PLACEMENT_LEFT, 9, 9, 90, 90);
    PrSetPlacement(17, &moved);
    // An 'f' section of length 0 lacks even its count byte, so the read fails and row 17, which
    // version 4 would reset, stays moved.
    EXPECT_EQ(Read(PR_SCOPE_ACCOUNT, {4, 0, 'f', 0, 0}), 0u);
    EXPECT_FALSE(PrIsPlacementDefault(17));
}

TEST_F(PrRecord, CharacterUpgrades) {
    // Version 2: flag bits 0-2 become record ids 3-5 and pairs a 'k' section, both
    // then carried to version 5 where only 'f' remains.
    EXPECT_EQ(Read(PR_SCOPE_CHARACTER, {2, 0, 0x07, 1, 2}), 1u);
    EXPECT_EQ(Read(PR_SCOPE_CHARACTER, {3, 0, 'f', 0x40, 0, 'k', 1, 1, 2}), 1u);
    // Record id 6 is bit 0x40 of the flag word and belongs to row 48.
    EXPECT_EQ(PrGetFlag(48), 1u);
    EXPECT_EQ(Read(PR_SCOPE_CHARACTER, {4, 0, 'f', 0x40, 0, 0x00, 0, 'w', 1, 3, 0x60, 1, 2, 3, 4}), 1u);
    EXPECT_EQ(PrGetFlag(48), 0u) << "record id 6 cleared";
    const Bytes broken[] = {
        {1, 0, 0},
        {2, 0},
        {2, 0, 1, 2},
        {3, 0, 'f', 1},
        {4, 0, 'w', 1, 3, 0x00, 1, 2, 3},
        {4, 0, 'q'},
        {6, 0},
    };
    // The cases include a version below 2 and one above 5, a missing flag byte, half a key pair,
    // and a long placement entry that is cut short.
    for (const Bytes& b : broken)
        EXPECT_EQ(Read(PR_SCOPE_CHARACTER, b), 0u) << int(b[0]) << " " << b.size();
}
