// Attributes: the cases that matter one by one, what a broken server may
// send, and random requests and server messages against a model written
// from the prediction rules (tools/game/char_attrib_model.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/Client/Char/ChCliFeatureKit.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Net/Msg/MsgTestUtil.h"

namespace ChCliAttribTest {

using chclifeaturekit::Lines;
using chclifeaturekit::Scope;

constexpr u32 kAgent = 5;
// The demo table: profession 1 holds 0 (primary-only) and 1-5, profession
// 2 holds 6 (primary-only) and 7-11; 26 belongs to no profession.
constexpr u32 kOwn = 1, kPrimaryOnly2 = 6;

// The record as the model writes it.
std::string Dump(u32 agent = kAgent) {
    std::ostringstream out;
    const ChCliAttribRecord* r = ChCliAttribFind(agent);
    if (!r)
        return "none\n";
    out << "points " << r->points << " " << r->secondPoints << "\nshown";
    for (u32 a : r->shown)
        out << " " << a;
    out << "\n";
    for (u32 i = 0; i < CH_ATTRIB_COUNT; ++i) {
        const ChCliAttribEntry& e = r->entries[i];
        if (e.attribute || e.rank || e.value || e.refund || e.cost)
            out << "e " << i << " " << e.attribute << " " << e.rank << " " << e.value << " " << e.refund << " "
                << i32(e.cost) << "\n";
    }
    out << "pending";
    for (const ChCliAttribChange& c : r->pending)
        out << " " << c.id << ":" << c.attribute << ":" << c.rankDelta << ":" << c.pointsDelta;
    out << "\nfree";
    for (u32 id : r->freeIds)
        out << " " << id;
    out << " next " << r->nextId << "\n";
    return out.str();
}

// Only the attribute events; the profession handler has its own.
Lines AttribEvents() {
    Lines out;
    for (const std::string& e : Scope::TakeEvents())
        if (e.rfind("ev 1000002", 0) == 0 || e.rfind("ev 10000030", 0) == 0)
            out.push_back(e);
    return out;
}

// An agent of professions 1 and 2 with the points given; its shown list is
// the table's attributes of both but 6.
void MakeAgent(const Scope& s, u32 points) {
    s.Op().attribCreate(kAgent, points, 7);
    s.Op().professionSet(kAgent, 1, 2, 0);
    Scope::TakeEvents();
}

const ChCliAttribEntry& Entry(u32 a) {
    return *ChCliGetAttribute(kAgent, a);
}

std::string EntryText(u32 a) {
    const ChCliAttribEntry& e = Entry(a);
    char b[96];
    std::snprintf(b, sizeof b, "%u %u %u %u %d", e.attribute, e.rank, e.value, e.refund, i32(e.cost));
    return b;
}

TEST(ChCliAttrib, RaiseAndLowerPredictAndSend) {
    Scope s;
    MakeAgent(s, 1);
    // Rank 0 with 1 point: cost 1.
    EXPECT_EQ(EntryText(kOwn), "1 0 0 0 1");
    EXPECT_EQ(ChCliAttribRaise(kAgent, kOwn), 0u);
    EXPECT_EQ(Scope::TakeSent(), Lines{"15 5 0 1"});
    EXPECT_EQ(EntryText(kOwn), "1 1 1 1 2") << "the new cost is 2";
    EXPECT_EQ(ChCliGetAttribPoints(kAgent), 0u);
    EXPECT_EQ(AttribEvents(), (Lines{"ev 1000002e 5 0", "ev 10000030 5 {1 1 1 1 2}"}));
    // Too dear now; the cost is the answer and nothing moves.
    EXPECT_EQ(ChCliAttribRaise(kAgent, kOwn), 2u);
    // Rank 12: cost -1.
    s.Op().attribSetOne(kAgent, 2, 12, 12);
    s.Op().attribSetPoints(kAgent, 200);
    Scope::TakeEvents();
    EXPECT_EQ(ChCliAttribRaise(kAgent, 2), CH_ATTRIB_NO_COST);
    // Lowering rank 0 is refused with a nonzero result.
    EXPECT_NE(ChCliAttribLower(kAgent, 3), 0u);
    // The primary-only attribute of the secondary profession cannot be
    // raised at all.
    s.Op().attribSetOne(kAgent, kPrimaryOnly2, 1, 1);
    EXPECT_EQ(EntryText(kPrimaryOnly2), "6 1 1 1 -1");
    EXPECT_EQ(ChCliAttribRaise(kAgent, kPrimaryOnly2), CH_ATTRIB_NO_COST);
    EXPECT_EQ(Scope::TakeSent(), Lines{});
    Scope::TakeEvents();
    // A lower gives the refund back and says so.
    EXPECT_EQ(ChCliAttribLower(kAgent, 2), 0u);
    EXPECT_EQ(Scope::TakeSent(), Lines{"13 5 1 2"});
    EXPECT_EQ(EntryText(2), "2 11 11 16 20");
    EXPECT_EQ(ChCliGetAttribPoints(kAgent), 219u);
    // Without a connection the change could never be confirmed.
    chclifeaturekit::Connected() = 0;
    const std::string before = Dump();
    EXPECT_EQ(ChCliAttribRaise(kAgent, 3), 1u);
    EXPECT_NE(ChCliAttribLower(kAgent, 2), 0u);
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(Scope::TakeSent(), Lines{});
}

TEST(ChCliAttrib, ServerValuesTakePendingChangesOnTop) {
    Scope s;
    MakeAgent(s, 10);
    s.Op().attribSetOne(kAgent, kOwn, 3, 5);
    ASSERT_EQ(ChCliAttribRaise(kAgent, kOwn), 0u);
    EXPECT_EQ(EntryText(kOwn), "1 4 6 4 5");
    EXPECT_EQ(ChCliGetAttribPoints(kAgent), 6u);
    // The server's old rank before it confirmed: the prediction stays.
    s.Op().attribSetOne(kAgent, kOwn, 3, 5);
    EXPECT_EQ(EntryText(kOwn), "1 4 6 4 5");
    s.Op().attribSetPoints(kAgent, 10);
    EXPECT_EQ(ChCliGetAttribPoints(kAgent), 6u);
    // The server's new rank, then the confirmation takes the change out.
    s.Op().attribSetOne(kAgent, kOwn, 4, 6);
    EXPECT_EQ(EntryText(kOwn), "1 5 7 5 6") << "until confirmed, the change counts twice";
    s.Op().attribSetPoints(kAgent, 6);
    s.Op().attribConfirm(kAgent, 0);
    EXPECT_EQ(EntryText(kOwn), "1 4 6 4 5");
    EXPECT_EQ(ChCliGetAttribPoints(kAgent), 6u);
    EXPECT_EQ(ChCliAttribFind(kAgent)->pending.Count(), 0u);

    // Ids: two requests take 0 and 1; confirmed in order, the next two
    // take 1 and then 0.
    Scope::TakeSent();
    ASSERT_EQ(ChCliAttribRaise(kAgent, 2), 0u);
    ASSERT_EQ(ChCliAttribRaise(kAgent, 3), 0u);
    s.Op().attribConfirm(kAgent, 0);
    s.Op().attribConfirm(kAgent, 1);
    ASSERT_EQ(ChCliAttribRaise(kAgent, 2), 0u);
    ASSERT_EQ(ChCliAttribRaise(kAgent, 3), 0u);
    EXPECT_EQ(Scope::TakeSent(), (Lines{"15 5 0 2", "15 5 1 3", "15 5 1 2", "15 5 0 3"}));

    // A full update discards the pending changes and frees their ids.
    const u32 ids[2] = {kOwn, 9}, ranks[2] = {2, 1}, values[2] = {2, 3};
    s.Op().attribSetAll(kAgent, 2, ids, ranks, values);
    const ChCliAttribRecord* r = ChCliAttribFind(kAgent);
    EXPECT_EQ(r->pending.Count(), 0u);
    EXPECT_EQ(r->freeIds.Count(), 2u);
    EXPECT_EQ(EntryText(2), "2 0 0 0 1") << "put back by the re-evaluation";
    EXPECT_EQ(EntryText(9), "9 1 3 1 2");
    EXPECT_EQ(ChCliGetAttribPoints(kAgent), 6u) << "what the two raises took came back";
}

TEST(ChCliAttrib, ShownListFollowsTheProfessions) {
    Scope s;
    MakeAgent(s, 0);
    auto shown = [] {
        std::string out;
        u32 cursor = 0;
        while (const ChCliAttribEntry* e = ChCliAttribNextShown(kAgent, &cursor))
            out += std::to_string(e->attribute) + " ";
        return out;
    };
    EXPECT_EQ(shown(), "0 1 2 3 4 5 7 8 9 10 11 ");
    // A primary-only attribute of the secondary profession from the server:
    // cost -1; once back at rank and value 0 it leaves the list.
    s.Op().attribSetOne(kAgent, kPrimaryOnly2, 1, 1);
    EXPECT_EQ(EntryText(kPrimaryOnly2), "6 1 1 1 -1");
    Scope::TakeEvents();
    s.Op().attribSetOne(kAgent, kPrimaryOnly2, 0, 0);
    EXPECT_EQ(AttribEvents(), (Lines{"ev 10000030 5 {6 0 0 0 -1}", "ev 1000002d 5 6"}));
    EXPECT_EQ(shown(), "0 1 2 3 4 5 7 8 9 10 11 ");
    // Professions change (184 with a flag of 7): the old secondary's
    // attributes go unless they have ranks; the new one's come in.
    s.Op().attribSetOne(kAgent, 8, 2, 2);
    s.Op().professionSet(kAgent, 1, 3, 7);
    EXPECT_EQ(ProfessionGetFlag(kAgent), 1u) << "the flag is taken as 0 or 1";
    EXPECT_EQ(shown(), "0 1 2 3 4 5 8 13 14 15 ");
    EXPECT_EQ(EntryText(8), "8 2 2 2 3") << "kept entries keep their cost until the server sets them";
    // No professions: nothing comes in; a record without any attribute
    // stays.
    s.Op().professionSet(kAgent, 0, 11, 0);
    EXPECT_EQ(shown(), "8 ");
}

TEST(ChCliAttrib, MessagesTheTableCannotTakeAreDropped) {
    Scope s;
    MakeAgent(s, 5);
    s.Op().attribSetOne(kAgent, kOwn, 2, 2);
    ASSERT_EQ(ChCliAttribRaise(kAgent, kOwn), 0u);
    const u32 badIds[2] = {kOwn, 51}, badRanks[2] = {1, 13}, ok[2] = {1, 1};
    struct Case {
        const char* what;
        std::function<void()> send;
        u32 level;
    };
    const ChCliMsgOps& op = s.Op();
    const Case cases[] = {
        {"second 56", [&] { op.attribCreate(kAgent, 9, 9); }, 2},
        {"57 without a record", [&] { op.attribSetPoints(6, 1); }, 2},
        {"58 without a record", [&] { op.attribSetSecondPoints(6, 1); }, 2},
        {"59 without a record", [&] { op.attribSetAll(6, 2, ok, ok, ok); }, 2},
        {"60 without a record", [&] { op.attribSetOne(6, 1, 1, 1); }, 2},
        {"184 without a record", [&] { AttribProfessionChanged(6); }, 3},
        {"55 not the oldest change", [&] { op.attribConfirm(kAgent, 1); }, 2},
        {"60 attribute 51", [&] { op.attribSetOne(kAgent, 51, 1, 1); }, 2},
        {"60 rank 13", [&] { op.attribSetOne(kAgent, kOwn, 13, 13); }, 2},
        {"59 attribute 51", [&] { op.attribSetAll(kAgent, 2, badIds, ok, ok); }, 2},
        {"59 rank 13", [&] { op.attribSetAll(kAgent, 2, ok, badRanks, ok); }, 2},
    };
    for (const Case& c : cases) {
        Scope::TakeEvents();
        Scope::TakeLogs();
        const std::string before = Dump() + Dump(6);
        c.send();
        EXPECT_EQ(Dump() + Dump(6), before) << c.what;
        EXPECT_EQ(Scope::TakeEvents(), Lines{}) << c.what;
        const Lines logs = Scope::TakeLogs();
        ASSERT_EQ(logs.size(), 1u) << c.what;
        EXPECT_EQ(logs[0][0], char('0' + c.level)) << c.what;
    }
    // A confirmation with nothing pending; one for an agent without a
    // record is ignored without a word.
    op.attribConfirm(kAgent, 0);
    Scope::TakeLogs();
    op.attribConfirm(kAgent, 0);
    EXPECT_EQ(Scope::TakeLogs().size(), 1u);
    op.attribConfirm(6, 0);
    EXPECT_EQ(Scope::TakeLogs(), Lines{});
}

// 59 through the real decoder: 6 elements set two attributes, and a
// seventh changes nothing.
TEST(ChCliAttrib, SetAllFromTheWire) {
    chartest::GameChannel channel;
    for (u32 n : {6u, 7u}) {
        SCOPED_TRACE(n);
        Scope s;
        MakeAgent(s, 0);
        msgtest::Session session(MSG_CHANNEL_GAME);
        chartest::Wire w = chartest::Wire().Id(59).U32(kAgent).U16(n);
        for (u32 v : {3u, 9u, 4u, 2u, 5u, 3u, 40u})
            if (n-- > 0)
                w.U32(v);
        const msgtest::Bytes cipher = session.Encipher(w.bytes);
        EXPECT_EQ(MsgConnReceive(session.conn, cipher.data(), u32(cipher.size()), nullptr), 1u);
        EXPECT_EQ(EntryText(3), "3 4 5 4 5");
        EXPECT_EQ(EntryText(9), "9 2 3 2 3");
    }
}

// --- Against the model -------------------------------------------------------

struct Driver {
    u32 x;
    std::ostringstream script;
    const ChCliMsgOps& op = *ChCliMsgGetOps();
    explicit Driver(u32 seed) : x(seed) {}

    u32 Next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    u32 Below(u32 n) { return Next() % n; }
    // Mostly the attributes of professions 1-3, now and then any.
    u32 Attribute() { return Below(8) ? Below(16) : Below(51); }
    u32 Profession() { return Below(5) ? 1 + Below(3) : Below(12); }

    // One step; the request's result, when it was one, as "ret".
    std::string Step() {
        const ChCliAttribRecord* r = ChCliAttribFind(kAgent);
        const u32 kind = Below(20);
        if (!r || kind == 0) {
            const u32 p = Below(20) + 1, q = Below(5);
            script << "create " << p << " " << q << "\n";
            op.attribCreate(kAgent, p, q);
        } else if (kind < 6) {
            const u32 a = Attribute();
            script << "raise " << a << "\n";
            return "ret " + std::to_string(i32(ChCliAttribRaise(kAgent, a))) + "\n";
        } else if (kind < 9) {
            const u32 a = Attribute();
            script << "lower " << a << "\n";
            return "ret " + std::to_string(ChCliAttribLower(kAgent, a) ? 1 : 0) + "\n";
        } else if (kind < 12) {
            const u32 id = r->pending.Count() && Below(6) ? r->pending[0].id : Below(4);
            script << "confirm " << id << "\n";
            op.attribConfirm(kAgent, id);
        } else if (kind < 13) {
            const u32 v = Below(30);
            script << "points " << v << "\n";
            op.attribSetPoints(kAgent, v);
        } else if (kind < 14) {
            const u32 v = Below(30);
            script << "second " << v << "\n";
            op.attribSetSecondPoints(kAgent, v);
        } else if (kind < 17) {
            u32 a = Below(30) ? Attribute() : 51, rank = Below(30) ? Below(13) : 13, v = Below(15);
            // Often a pending change's attribute, now and then below it.
            if (r->pending.Count() && Below(2)) {
                a = r->pending[Below(r->pending.Count())].attribute;
                rank = Below(3);
                v = Below(3);
            }
            script << "one " << a << " " << rank << " " << v << "\n";
            op.attribSetOne(kAgent, a, rank, v);
        } else if (kind < 19) {
            u32 ids[6], ranks[6], values[6];
            const u32 n = Below(6);
            for (u32 i = 0; i < n; ++i) {
                ids[i] = Below(40) ? Attribute() : 60;
                ranks[i] = Below(40) ? Below(13) : 20;
                values[i] = Below(15);
            }
            script << "all " << n;
            for (const u32* list : {ids, ranks, values})
                for (u32 i = 0; i < n; ++i)
                    script << " " << list[i];
            script << "\n";
            op.attribSetAll(kAgent, n, ids, ranks, values);
        } else {
            const u32 p = Profession(), q = Profession();
            script << "prof " << p << " " << q << "\n";
            op.professionSet(kAgent, p, q, 0);
        }
        return "";
    }
};

TEST(ChCliAttrib, AgreesWithTheModelAfterEveryStep) {
    const std::string path = ::testing::TempDir() + "chcli_attrib_script.txt";
    for (u32 seed : {0x1234567u, 0x9E3779B9u, 0xC0FFEEu, 0x51u}) {
        Scope s;
        Driver d(seed);
        for (u32 a = 0; a < CH_ATTRIB_COUNT; ++a)
            d.script << "attr " << a << " " << ConstAttributeProfession(a) << " " << ConstAttributeIsPrimary(a)
                     << "\n";
        d.script << "agent " << kAgent << "\n";
        Lines steps, ours;
        for (u32 i = 0; i < 600; ++i) {
            const size_t before = d.script.str().size();
            const std::string ret = d.Step();
            steps.push_back(d.script.str().substr(before));
            std::string block;
            Lines out = AttribEvents();
            for (const std::string& sent : Scope::TakeSent())
                out.push_back("sent " + sent);
            for (const std::string& e : out)
                block += e + "\n";
            ours.push_back(block + ret + Dump() + "--\n");
            // Points never wrap below 0; ranks stay in the cost table.
            if (const ChCliAttribRecord* r = ChCliAttribFind(kAgent)) {
                ASSERT_LT(r->points, 0x80000000u) << steps.back();
                for (const ChCliAttribEntry& e : r->entries)
                    ASSERT_LE(e.rank, CH_ATTRIB_MAX_RANK) << steps.back();
            }
        }
        std::ofstream(path) << d.script.str();
        const std::string model = chartest::Run(chartest::Python("char_attrib_model.py") + " '" + path + "'");
        ASSERT_FALSE(model.empty()) << "model failed, seed " << seed;
        std::istringstream in(model);
        std::string line;
        for (size_t i = 0; i < ours.size(); ++i) {
            std::string block;
            while (std::getline(in, line) && line != "--")
                block += line + "\n";
            block += "--\n";
            ASSERT_EQ(ours[i], block) << "seed " << seed << ", step " << i << ": " << steps[i];
        }
    }
    std::remove(path.c_str());
}

// Raises alone or lowers alone, then their confirmations in order: the
// record is what it was.
TEST(ChCliAttrib, ConfirmingEveryRequestRestoresTheRecord) {
    for (u32 seed : {7u, 0xBEEFu, 0x2545F491u}) {
        Scope s;
        MakeAgent(s, 0);
        Driver d(seed);
        for (u32 round = 0; round < 40; ++round) {
            s.Op().attribSetPoints(kAgent, d.Below(40));
            // Values below the rank would be held at 0 on a lower and come
            // back higher.
            const u32 a = d.Attribute(), rank = d.Below(13);
            s.Op().attribSetOne(kAgent, a, rank, rank + d.Below(4));
            const std::string before = Dump();
            std::vector<u32> ids;
            // One direction a round: reverting a refund that a later raise
            // spent is held at 0, as every revert is.
            const bool raise = d.Below(2);
            for (u32 n = d.Below(12); n-- > 0;) {
                const u32 b = d.Below(3) ? a : d.Attribute();
                // A raise of an entry never set answers its cost 0 too.
                raise ? ChCliAttribRaise(kAgent, b) : ChCliAttribLower(kAgent, b);
                const TArray<ChCliAttribChange>& pending = ChCliAttribFind(kAgent)->pending;
                if (pending.Count() > ids.size())
                    ids.push_back(pending[pending.Count() - 1].id);
            }
            for (u32 id : ids)
                s.Op().attribConfirm(kAgent, id);
            // Only the ids and the next id remember the round.
            std::string after = Dump();
            auto strip = [](std::string t) { return t.substr(0, t.find("\nfree")); };
            ASSERT_EQ(strip(after), strip(before)) << "seed " << seed << ", round " << round;
        }
    }
}

}  // namespace ChCliAttribTest
