/*
 * Drives a message connection through its whole life: key exchange, sending, receiving, flushing
 * and failure. The fixture registers one channel whose formats serve both directions, and a
 * Session on that channel also plays the server, which deciphers what was sent and enciphers what
 * is to arrive. Cases supplies each message as an inline record, as argument slots and as wire
 * bytes, and the tests compare these forms with one another. Decoded records reach Handler, which
 * copies them into the Owner passed to MsgConnReceive. A return of 0 from that call means the
 * connection accepts nothing more.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Base/rtl/Time.h"
#include "Net/Msg/Msg.h"
#include "tests/Net/Msg/MsgTestUtil.h"

using namespace msgtest;

namespace {

constexpr u32 KEY = 0x40;

// One format per group of field types; the same formats serve both ways.
constexpr u32 kScalars[] = {1, 0x0, 0x1, 0x2, 0x3, 0x104, 0x204, 0x304, 0x404, 0x208};
// After the id come blocks of 3 and 2 bytes, an array of up to 3 bytes, an array of up to 2
// four-byte items and a string of up to 6 units. An array takes two words, its count with the
// maximum and then the items.
constexpr u32 kVariable[] = {2, 0x305, 0x209, 0x30B, 0x6, 0x22B, 0xA, 0x617};
// 0xB0C opens a group of up to 11 entries, each made of the u16 and the u8 that follow.
constexpr u32 kGroup[] = {3, 0x404, 0xB0C, 0x204, 0x104};
constexpr u32 kEmpty[] = {4};
constexpr u32 kGroupVariable[] = {5, 0x30C, 0x417, 0x20B, 0x6};
// Registered for receiving only. With 9 as the largest receive id, 6 to 8 are gaps inside the
// table and 10 is the first id past it, which the malformed message test uses.
constexpr u32 kLate[] = {9, 0x404};
// Exactly filling the send buffer: 2 + 512 + 512 + 434 bytes, and one more.
constexpr u32 kFull[] = {20, 0x20005, 0x20005, 0x1B205};
// The last block is 0x1B3 = 435 bytes, so the message takes 2 + 512 + 512 + 435 = 1461 bytes.
constexpr u32 kFullPlusOne[] = {21, 0x20005, 0x20005, 0x1B305};

// std::size works on arrays only, so passing a pointer fails to compile instead of giving a wrong
// word count.
#define SEND(f) MsgSendDef{f, u32(std::size(f))}
#define RECV(f) MsgRecvDef{f, u32(std::size(f)), Handler}

// Matches the largest record in Cases: id, field and count take 12 bytes and the eleven group
// entries 8 each, 12 + 88 = 100. A larger record in Cases needs a larger value here.
constexpr u32 RECORD_COPY = 100;

// Copies a fixed number of bytes, because it is not told the record's size; the tests compare just
// the part that belongs to the message. The owner chooses the return value, and 0 ends the
// connection.
u32 Handler(const void* record, void* owner) {
    auto* o = static_cast<Owner*>(owner);
    const u8* r = static_cast<const u8*>(record);
    o->records.emplace_back(r, r + RECORD_COPY);
    return o->handlerResult;
}

class MsgConnTest : public ::testing::Test {
protected:
    // Registering the same id twice on a channel is fatal, so each test registers here and
    // TearDown takes the channel away again.
    void SetUp() override {
        const MsgSendDef sends[] = {SEND(kScalars), SEND(kVariable),     SEND(kGroup), SEND(kEmpty),
                                    SEND(kGroupVariable), SEND(kFull), SEND(kFullPlusOne)};
        const MsgRecvDef recvs[] = {RECV(kScalars), RECV(kVariable), RECV(kGroup),
                                    RECV(kEmpty),   RECV(kGroupVariable), RECV(kLate)};
        MsgChannelRegister(KEY, 0, sends, u32(std::size(sends)), recvs, u32(std::size(recvs)));
    }
    void TearDown() override { MsgChannelUnregister(KEY, 0); }
};

// Records built field by field.
struct Rec {
    // Each method appends to these bytes and returns the builder, so that a record reads as one
    // chain in field order.
    Bytes b;
    Rec& U32(u32 v) {
        u8 t[4];
        PutLe32(t, v);
        b.insert(b.end(), t, t + 4);
        return *this;
    }
    Rec& Raw(Bytes v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Rec& Zero(size_t n) { return Raw(Bytes(n, 0)); }
    // A string fills its maximum in the record whatever its length: "hi!" with 6 takes 6 bytes of
    // text and 6 of zeros. The text must not be longer than the maximum, or the subtraction wraps
    // around.
    Rec& Str(const std::u16string& s, size_t maximum) {
        for (char16_t ch : s)
            Raw({u8(ch), u8(ch >> 8)});
        return Zero(2 * (maximum - s.size()));
    }
};

// Argument slots hold just the addresses of these values, so they have to outlive the vectors that
// Cases returns.
const char16_t kHi[] = u"hi!";
const char16_t kAb[] = u"ab";
const char16_t kNone[] = u"";
const u8 kXyz[] = {'x', 'y', 'z'};
const u8 kFeff[] = {0xFE, 0xFF};
const u8 kTwo[] = {'a', 'b'};
const u8 kBeef[] = {0xEF, 0xBE, 0xAD, 0xDE};
const u8 kSeven[] = {0x7F};

MsgArg P(const void* p) {
    return reinterpret_cast<MsgArg>(p);
}

struct Case {
    const char* name;
    Bytes record;  // inline form, also the expected decoded record
    // Numbers are passed by value, blocks and strings by pointer, and an array as its count
    // followed by a pointer. Group entries follow their count one after another, without the
    // unused ones.
    std::vector<MsgArg> slots;
    Bytes wire;
};

// The tests pick entries by index, 0 for the scalars, 2 for the group of two and 4 for the message
// without fields, so new cases belong at the end. Wire numbers are little-endian and packed, so
// the three-byte 0x123456 becomes 56 34 12. The unused part of a record is zero and does not
// travel: two group entries take 16 bytes of their 88, and just 6 on the wire.
std::vector<Case> Cases() {
    return {
        {"scalars",
         Rec()
             .U32(1).U32(0x11223344).U32(0x55667788).U32(1).U32(2).U32(3).U32(4).U32(5)
             .U32(0xAB).U32(0xCDEF).U32(0x123456).U32(0x89ABCDEF).U32(0x4321).b,
         {1, 0x11223344, 0x55667788, 1, 2, 3, 4, 5, 0xAB, 0xCDEF, 0x123456, 0x89ABCDEF, 0x4321},
         {1, 0, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,
          4, 0, 0, 0, 5, 0, 0, 0, 0xAB, 0xEF, 0xCD, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0x21,
          0x43}},
        {"blocks arrays string",
         Rec().U32(2).Raw({'x', 'y', 'z', 0xFE, 0xFF}).U32(2).Raw({'a', 'b', 0}).U32(1)
             .Raw({0xEF, 0xBE, 0xAD, 0xDE}).Zero(4).Str(u"hi!", 6).b,
         {2, P(kXyz), P(kFeff), 2, P(kTwo), 1, P(kBeef), P(kHi)},
         {2, 0, 'x', 'y', 'z', 0xFE, 0xFF, 2, 0, 'a', 'b', 1, 0, 0xEF, 0xBE, 0xAD, 0xDE, 3, 0, 'h',
          0, 'i', 0, '!', 0}},
        {"group of two",
         Rec().U32(3).U32(7).U32(2).U32(0x0102).U32(3).U32(0x0405).U32(6).Zero(8 * 9).b,
         {3, 7, 2, 0x0102, 3, 0x0405, 6},
         {3, 0, 7, 0, 0, 0, 2, 2, 1, 3, 5, 4, 6}},
        {"empty group", Rec().U32(3).U32(7).U32(0).Zero(8 * 11).b, {3, 7, 0}, {3, 0, 7, 0, 0, 0, 0}},
        {"no fields", Rec().U32(4).b, {4}, {4, 0}},
        {"group of variable fields",
         Rec().U32(5).U32(2).Str(u"ab", 4).U32(1).Raw({0x7F, 0}).Str(u"", 4).U32(0).Zero(2).Zero(14).b,
         {5, 2, P(kAb), 1, P(kSeven), P(kNone), 0, 0},
         {5, 0, 2, 2, 0, 'a', 0, 'b', 0, 1, 0, 0x7F, 0, 0, 0, 0}},
    };
}

TEST_F(MsgConnTest, EveryFieldTypeEncodesAndDecodesInBothRecordForms) {
    // One connection throughout: no decoded record shows bytes of an earlier one.
    Session s(KEY);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The inline record and the argument slots have to give the same bytes on the wire, so
        // both are sent and compared with one expectation.
        MsgConnSend(s.conn, u32(c.record.size()), c.record.data());
        MsgConnFlush(s.conn);
        EXPECT_EQ(s.TakeSent(), c.wire);

        MsgConnSendArgs(s.conn, c.slots.data(), u32(c.slots.size()));
        MsgConnFlush(s.conn);
        EXPECT_EQ(s.TakeSent(), c.wire);

        Owner owner;
        Bytes cipher = s.Encipher(c.wire);
        ASSERT_EQ(MsgConnReceive(s.conn, cipher.data(), u32(cipher.size()), &owner), 1u);
        ASSERT_EQ(owner.records.size(), 1u);
        // The stored copy is always RECORD_COPY bytes long, so only the message's own length is
        // compared. That includes the zeros after short strings and unused entries.
        EXPECT_EQ(Bytes(owner.records[0].begin(), owner.records[0].begin() + c.record.size()),
                  c.record);
    }
}

TEST_F(MsgConnTest, EveryByteSplitDecodesAlike) {
    Bytes stream;
    for (const Case& c : Cases())
        stream.insert(stream.end(), c.wire.begin(), c.wire.end());
    // Two messages of the same id back to back, and the stream twice over.
    stream.insert(stream.end(), stream.begin(), stream.end());

    // Decoding the stream in one delivery gives the records that the split deliveries are measured
    // against.
    Owner whole;
    {
        Session s(KEY);
        Bytes cipher = s.Encipher(stream);
        ASSERT_EQ(MsgConnReceive(s.conn, cipher.data(), u32(cipher.size()), &whole), 1u);
        ASSERT_EQ(whole.records.size(), 2 * Cases().size());
    }
    // The cuts are end offsets, and the last must be the stream's length. Each run has its own
    // Session, so that enciphering starts from the same state every time.
    auto check = [&](const std::vector<size_t>& cuts) {
        Session s(KEY);
        Bytes cipher = s.Encipher(stream);
        Owner owner;
        size_t from = 0;
        for (size_t cut : cuts) {
            ASSERT_EQ(MsgConnReceive(s.conn, cipher.data() + from, u32(cut - from), &owner), 1u);
            from = cut;
        }
        ASSERT_EQ(owner.records.size(), whole.records.size());
        for (size_t i = 0; i < whole.records.size(); ++i) {
            // The first byte is enough to tell the id, as the ids used here are below 256. It
            // selects how much of the copy to compare.
            u32 id = whole.records[i][0];
            size_t n = Cases()[0].record.size();
            for (const Case& c : Cases())
                if (c.record[0] == id)
                    n = c.record.size();
            EXPECT_TRUE(std::equal(owner.records[i].begin(), owner.records[i].begin() + n,
                                   whole.records[i].begin()))
                << "message " << i;
        }
    };
    // Two deliveries, with the cut at each position in turn. This covers a break inside an id, a
    // count, a number and a string.
    for (size_t k = 1; k < stream.size(); ++k) {
        SCOPED_TRACE(k);
        check({k, stream.size()});
    }
    // The other extreme: each byte arrives in a delivery of its own, so the decoder must keep its
    // place across many calls.
    std::vector<size_t> single;
    for (size_t k = 1; k <= stream.size(); ++k)
        single.push_back(k);
    check(single);
}

TEST_F(MsgConnTest, KeyReplyWithCiphertextBehindItDecodes) {
    Session s(KEY, false);
    ASSERT_TRUE(s.conn);
    // Creating the connection has already sent one message, the client's public key. Its second
    // byte is the length including the two-byte head, so 66 leaves up to 64 bytes for the key.
    ASSERT_EQ(s.sent.size(), 1u);
    const Bytes& pub = s.sent[0];
    EXPECT_EQ(pub[0], 0);
    EXPECT_EQ(pub[1], pub.size());
    EXPECT_LE(pub.size(), 66u);

    const u8 key[20] = {1, 2, 3};
    Bytes data = s.KeyReply(key);
    // The order matters: the reply is built, the server takes the key, and only then can it
    // encipher. Reply and ciphertext are joined into one delivery, so the connection has to switch
    // to decryption in the middle of a buffer.
    s.KeyServer(key);
    Bytes wire = Cases()[4].wire;  // no fields
    Bytes cipher = s.Encipher(wire);
    data.insert(data.end(), cipher.begin(), cipher.end());
    Owner owner;
    ASSERT_EQ(MsgConnReceive(s.conn, data.data(), u32(data.size()), &owner), 1u);
    // Code 0 tells the owner that the keys are agreed.
    EXPECT_EQ(owner.codes, std::vector<u32>{0});
    ASSERT_EQ(owner.records.size(), 1u);
    EXPECT_EQ(owner.records[0][0], 4);
    EXPECT_EQ(MsgConnState(s.conn), MSG_STATE_ENCRYPTED);
}

TEST_F(MsgConnTest, SendsBeforeTheKeysAreAgreedAreDropped) {
    Session s(KEY, false);
    MsgConnSend(s.conn, u32(Cases()[4].record.size()), Cases()[4].record.data());
    EXPECT_EQ(MsgConnBuffered(s.conn), 0u);
    // The one message is the public key from the start. The dropped record is neither sent nor
    // kept for later.
    EXPECT_EQ(s.sent.size(), 1u);
}

TEST_F(MsgConnTest, MalformedControlMessagesEndTheConnection) {
    struct Bad {
        const char* name;
        Bytes data;
        // Stays empty where the connection fails without telling the owner. Only the well-formed
        // notice hands over its number, read as little-endian from 78 56 34 12.
        std::vector<u32> codes;  // what the owner hears
    };
    const u8 key[20] = {};
    std::vector<Bad> cases = {
        {"one byte", {1}, {}},
        {"length byte 0", {1, 0}, {}},
        {"length byte 1", {2, 1, 0, 0, 0, 0}, {}},
        {"key reply of 21", Bytes{1, 21} , {}},
        {"key reply of 23", Bytes{1, 23}, {}},
        {"reply split across deliveries", Bytes{1, 22}, {}},
        {"server refusal", {0, 2}, {}},
        {"unknown type", {3, 2}, {}},
        {"notice of 5", {2, 5, 1, 2, 3}, {}},
        {"notice of 6", {2, 6, 0x78, 0x56, 0x34, 0x12}, {0x12345678}},
    };
    // These indices refer to rows of the table above. The first two are padded to the length they
    // declare, so that the wrong length is the fault and not missing bytes. The third declares 22
    // but delivers 12.
    cases[3].data.resize(21, 0);
    cases[4].data.resize(23, 0);
    cases[5].data.resize(12, 0);  // the rest would come in the next delivery
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.name);
        Session s(KEY, false);
        Owner owner;
        EXPECT_EQ(MsgConnReceive(s.conn, b.data.data(), u32(b.data.size()), &owner), 0u);
        EXPECT_EQ(owner.codes, b.codes);
        // Nothing after a refusal is read, not even a valid key reply.
        Bytes reply = s.KeyReply(key);
        EXPECT_EQ(MsgConnReceive(s.conn, reply.data(), u32(reply.size()), &owner), 0u);
        // The valid reply must not move the state on from the key exchange.
        EXPECT_EQ(MsgConnState(s.conn), MSG_STATE_KEY_EXCHANGE);
    }
    // The owner may refuse the agreed keys.
    Session s(KEY, false);
    Owner owner;
    // Makes the owner's callback refuse. It still hears code 0, and its answer then turns a
    // correct reply into a failed receive.
    owner.keep = 0;
    Bytes reply = s.KeyReply(key);
    EXPECT_EQ(MsgConnReceive(s.conn, reply.data(), u32(reply.size()), &owner), 0u);
    EXPECT_EQ(owner.codes, std::vector<u32>{0});
}

TEST_F(MsgConnTest, MalformedMessagesEndTheConnection) {
    struct Bad {
        const char* name;
        Bytes wire;
        // Messages ahead of the fault in the same delivery are still handed over. In the last row
        // two messages with id 4 arrive before id 7, which has no format.
        size_t goodRecords;  // decoded before the fault
    };
    std::vector<Bad> cases = {
        {"id without a format", {6, 0}, 0},
        {"id past the table", {10, 0}, 0},
        {"largest id", {0xFF, 0xFF}, 0},
        {"array count over its maximum", {2, 0, 'x', 'y', 'z', 1, 2, 4, 0}, 0},
        {"string at its maximum", {2, 0, 'x', 'y', 'z', 1, 2, 0, 0, 0, 0, 6, 0}, 0},
        {"group count over its maximum", {3, 0, 7, 0, 0, 0, 12}, 0},
        {"fault after a good message", {4, 0, 4, 0, 7, 0}, 2},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.name);
        Session s(KEY);
        Owner owner;
        Bytes cipher = s.Encipher(b.wire);
        EXPECT_EQ(MsgConnReceive(s.conn, cipher.data(), u32(cipher.size()), &owner), 0u);
        EXPECT_EQ(owner.records.size(), b.goodRecords);
        // A correct message sent after the fault must not be decoded, which the unchanged record
        // count confirms.
        Bytes more = s.Encipher(Cases()[4].wire);
        EXPECT_EQ(MsgConnReceive(s.conn, more.data(), u32(more.size()), &owner), 0u);
        EXPECT_EQ(owner.records.size(), b.goodRecords);
    }
    // Limits themselves are accepted: a 5-character string, a full array.
    Session s(KEY);
    Owner owner;
    // The largest values that fit: 3 of 3 bytes, 2 of 2 four-byte items, and 5 characters in a
    // string of 6, where the last unit is left for the terminator. The table above shows 6 being
    // refused.
    Bytes ok = s.Encipher({2, 0, 'x', 'y', 'z', 1, 2, 3, 0, 'a', 'b', 'c', 2, 0, 1, 2, 3, 4, 5, 6, 7,
                           8, 5, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0});
    EXPECT_EQ(MsgConnReceive(s.conn, ok.data(), u32(ok.size()), &owner), 1u);
    ASSERT_EQ(owner.records.size(), 1u);
    // A handler's refusal ends it too.
    owner.handlerResult = 0;
    Bytes again = s.Encipher(Cases()[4].wire);
    EXPECT_EQ(MsgConnReceive(s.conn, again.data(), u32(again.size()), &owner), 0u);
}

// The id takes four bytes in the record but two on the wire, so last = 434 gives 1462 bytes here
// and 1460 when sent.
Bytes FullRecord(u32 id, u32 last) {
    return Rec().U32(id).Zero(512 + 512 + last).b;
}

TEST_F(MsgConnTest, FullBufferLeavesAtOnce) {
    Session s(KEY);
    Bytes rec = FullRecord(20, 434);  // 1460 bytes on the wire
    MsgConnSend(s.conn, u32(rec.size()), rec.data());
    // The first packet is the public key. The message went out without a flush because it filled
    // the buffer exactly.
    ASSERT_EQ(s.sent.size(), 2u);
    EXPECT_EQ(s.sent[1].size(), 1460u);
    EXPECT_EQ(MsgConnBuffered(s.conn), 0u);

    rec = FullRecord(21, 435);  // 1461
    MsgConnSend(s.conn, u32(rec.size()), rec.data());
    ASSERT_EQ(s.sent.size(), 3u);
    EXPECT_EQ(s.sent[2].size(), 1460u);
    // Of the 1461 bytes, 1460 leave at once and the last one waits for a flush. Flushing again
    // with nothing left must not send an empty packet.
    EXPECT_EQ(MsgConnBuffered(s.conn), 1u);
    MsgConnFlushPending(s.conn);
    ASSERT_EQ(s.sent.size(), 4u);
    EXPECT_EQ(s.sent[3].size(), 1u);
    MsgConnFlushPending(s.conn);
    EXPECT_EQ(s.sent.size(), 4u);

    // The straddling message arrives whole.
    Bytes plain = s.TakeSent();
    ASSERT_EQ(plain.size(), 1460u + 1461u);
    // The second message starts right behind the first 1460 bytes, with its id 21 in two
    // little-endian bytes.
    EXPECT_EQ(plain[1460], 21);
    EXPECT_EQ(plain[1461], 0);
}

u32 s_now;
u32 FakeMs() {
    return s_now;
}

// With a limit of 12 flushes in 3000 ms, the thirteenth has to wait until the oldest one is 3000
// ms old. A fake clock moves the time by hand, so the edge can be hit to the millisecond.
TEST_F(MsgConnTest, FlushListKeepsTwelveFlushesPerThreeSeconds) {
    s_now = 50000;
    TimeSetSources(FakeMs, nullptr);
    MsgFlushList* list = MsgFlushListCreate(0);
    // An empty list has nothing to wait for, which it reports as HUGE_VAL.
    EXPECT_EQ(MsgFlushListTimeToRun(list), HUGE_VAL);
    {
        Session s(KEY);
        MsgConnSetFlushList(s.conn, list);
        MsgConnSetFlushLimit(s.conn, 3000, 12);
        const Bytes rec = Cases()[4].record;
        auto sendOne = [&] { MsgConnSend(s.conn, u32(rec.size()), rec.data()); };
        for (int i = 0; i < 12; ++i) {
            sendOne();
            EXPECT_LE(MsgFlushListTimeToRun(list), 0.0);
            MsgFlushListRun(list);
            EXPECT_EQ(MsgConnBuffered(s.conn), 0u);
            s_now += 100;  // flushes at 50000 .. 51100
        }
        // Twelve flushes and the public key.
        EXPECT_EQ(s.sent.size(), 13u);
        sendOne();
        // The oldest flush was at 50000 and is 2999 ms old, one short of the limit. The message
        // stays buffered and the connection stays on the list, so the next run tries again.
        s_now = 52999;
        MsgFlushListRun(list);
        EXPECT_EQ(MsgConnBuffered(s.conn), 2u);  // throttled, still listed
        EXPECT_LE(MsgFlushListTimeToRun(list), 0.0);
        s_now = 53000;  // the oldest flush is 3000 ms old
        MsgFlushListRun(list);
        EXPECT_EQ(MsgConnBuffered(s.conn), 0u);
        EXPECT_EQ(s.sent.size(), 14u);
        EXPECT_EQ(MsgFlushListTimeToRun(list), HUGE_VAL);  // it left the list

        // An empty connection leaves the list without a flush.
        sendOne();
        // This flush goes straight to the connection and empties its buffer, while the list still
        // names it. The run that follows must drop the entry without sending a packet.
        MsgConnFlush(s.conn);
        MsgFlushListRun(list);
        EXPECT_EQ(MsgFlushListTimeToRun(list), HUGE_VAL);
        EXPECT_EQ(s.sent.size(), 15u);
        // Taken off the list before the list is destroyed further down.
        MsgConnSetFlushList(s.conn, nullptr);
    }
    MsgFlushListDestroy(list);

    list = MsgFlushListCreate(250);
    {
        Session s(KEY);
        MsgConnSetFlushList(s.conn, list);
        MsgConnSend(s.conn, 4, Cases()[4].record.data());
        // A list that has not run yet is due at once. After a run at the same clock value, the
        // next one is a full interval away, 250 ms or 0.25.
        EXPECT_DOUBLE_EQ(MsgFlushListTimeToRun(list), -0.001);
        MsgFlushListRun(list);
        MsgConnSend(s.conn, 4, Cases()[4].record.data());
        EXPECT_DOUBLE_EQ(MsgFlushListTimeToRun(list), 0.25);
        MsgConnSetFlushList(s.conn, nullptr);
    }
    MsgFlushListDestroy(list);
    TimeSetSources(nullptr, nullptr);
}

TEST_F(MsgConnTest, ParameterRecordsAreCheckedBeforeUse) {
    DhServer dh;
    EXPECT_TRUE(MsgDhParamsValid(dh.params, MSG_DH_PARAMS_SIZE));
    EXPECT_EQ(MsgDhParamsGet(), nullptr);
    // Copies the valid record and changes one field, so that each rejection has a single cause.
    // The edits show the layout: version at 0, g at 4, p in 64 bytes at 8 and Y in 64 bytes at 72,
    // lowest byte first.
    auto broken = [&](auto edit) {
        Bytes b(dh.params, dh.params + MSG_DH_PARAMS_SIZE);
        edit(b.data());
        return b;
    };
    const std::vector<std::pair<const char*, Bytes>> bad = {
        {"version 2", broken([](u8* p) { p[0] = 2; })},
        {"g = 1", broken([](u8* p) { PutLe32(p + 4, 1); })},
        {"even p", broken([](u8* p) { p[8] &= 0xFE; })},
        {"p of 511 bits", broken([](u8* p) { p[8 + 63] = 0x7F; })},
        {"Y = 1", broken([](u8* p) {
             std::memset(p + 72, 0, 64);
             p[72] = 1;
         })},
        {"Y = p - 1", broken([](u8* p) {
             std::memcpy(p + 72, p + 8, 64);
             // p is odd, so its lowest byte is at least 1 and the subtraction never has to borrow
             // from the next byte.
             p[72] -= 1;
         })},
    };
    for (const auto& [name, rec] : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(MsgDhParamsValid(rec.data(), MSG_DH_PARAMS_SIZE));
        EXPECT_FALSE(MsgDhParamsSet(rec.data(), MSG_DH_PARAMS_SIZE));
        std::vector<Bytes> sent;
        s_sent = &sent;
        MsgConnSetSocketSend(CaptureSend);
        // Invalid parameters must be caught before anything is sent, so the result is null and the
        // capture stays empty.
        EXPECT_EQ(MsgConnCreateSecure(nullptr, KEY, {OwnerCallback}, MSG_DH_PARAMS_SIZE, rec.data(),
                                      0, nullptr),
                  nullptr);
        EXPECT_TRUE(sent.empty());
        MsgConnSetSocketSend(nullptr);
    }
    EXPECT_FALSE(MsgDhParamsValid(dh.params, MSG_DH_PARAMS_SIZE - 1));
    EXPECT_TRUE(MsgDhParamsSet(dh.params, MSG_DH_PARAMS_SIZE));
    ASSERT_NE(MsgDhParamsGet(), nullptr);
    EXPECT_EQ(std::memcmp(MsgDhParamsGet(), dh.params, MSG_DH_PARAMS_SIZE), 0);
    // A null record of size 0 is accepted and clears the stored one, so that later tests start
    // without parameters.
    EXPECT_TRUE(MsgDhParamsSet(nullptr, 0));
    EXPECT_EQ(MsgDhParamsGet(), nullptr);
}

TEST_F(MsgConnTest, SameSecretSameKeysAndUnknownChannelsRefused) {
    Session a(KEY, false), b(KEY, false);
    EXPECT_EQ(a.sent[0], b.sent[0]);  // the exponent comes from the secret alone
    // No channel is registered under 0x41, so creation returns null.
    EXPECT_EQ(MsgConnCreate(nullptr, 0x41, MSG_STATE_KEY_EXCHANGE), nullptr);
}

// A record that does not fit its format ends the process, so each send runs as a death test in a
// child process. The number in the message is the id of the record sent.
TEST_F(MsgConnTest, SendRecordsThatDisagreeWithTheirFormatAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Session s(KEY);
    Bytes rec = Cases()[0].record;
    EXPECT_DEATH(MsgConnSend(s.conn, u32(rec.size() - 1), rec.data()), "MsgDefErr: 1");
    EXPECT_DEATH(MsgConnSend(s.conn, u32(rec.size() + 4), Rec().Raw(rec).U32(0).b.data()),
                 "MsgDefErr: 1");
    std::vector<MsgArg> slots = Cases()[2].slots;
    // The group still announces two entries, but the last field of the second is now missing.
    slots.pop_back();
    EXPECT_DEATH(MsgConnSendArgs(s.conn, slots.data(), u32(slots.size())), "MsgDefErr: 3");
    // The blocks, counts and arrays take 24 zero bytes, and then all six units of the string are
    // filled. No zero unit is left to end it.
    Bytes unterminated = Rec().U32(2).Zero(5 + 4 + 3 + 4 + 8).Raw(Bytes(12, 'a')).b;
    EXPECT_DEATH(MsgConnSend(s.conn, u32(unterminated.size()), unterminated.data()), "");
    // Id 6 has no send format on this channel.
    Bytes noFormat = Rec().U32(6).b;
    EXPECT_DEATH(MsgConnSend(s.conn, 4, noFormat.data()), "");
}

}  // namespace
