// The tournament party view: the status and filling rules (beside a Python
// model of the filling, tests/Ui/PartyAgents/Competitive/party_fill_oracle.py,
// over random opponent graphs), the rows' texts, and the view page inside
// the tournament window over the control kit with a scripted mission client.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/PartyAgents/Competitive/AtnContext.h"
#include "Ui/PartyAgents/Competitive/AtnMain.h"
#include "Ui/PartyAgents/Competitive/AtnView.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"

namespace AtnViewTest {

constexpr u32 kUnix2001 = 978307200;

// Copies the coded text by its length, so that two encodings compare by content and not by
// pointer. Null becomes a readable word, which keeps a missing text from crashing the comparison.
std::u16string Words(const TextWord* w) {
    return w ? std::u16string(w, w + TextCodedLen(w)) : u"(none)";
}

// Defaults to a party of group 1 in state 0. A group of 0 is what the comments of these tests call
// group 2.
AtnFillParty P(i32 opponent, u32 state = 0, u32 group = 1) {
    return AtnFillParty{opponent, state, group};
}

// One line for each row: category, party index, band. Bands 0-3 mark paired rows and 4 a row
// without a partner, so "1 4 2" is party 4 in category 1 with band 2.
std::string RowsText(const std::vector<AtnFillRow>& rows) {
    std::string s;
    for (const AtnFillRow& r : rows)
        s += std::to_string(r.category) + " " + std::to_string(r.index) + " " + std::to_string(r.band) + "\n";
    return s;
}

// ---------------------------------------------------------------- rules

TEST(AtnViewRules, StatusFollowsPhaseCountAndLimit) {
    // Phase 1 decides before the numbers are looked at. After that no parties means empty, even
    // with a limit of 0, where 0 of 0 would otherwise count as full. 20 of 16 is still full, and
    // 15 of 16 is open.
    const struct {
        u32 phase, count, limit, status;
    } cases[] = {
        {1, 16, 16, ATN_STATUS_BEFORE}, {1, 0, 16, ATN_STATUS_BEFORE}, {2, 0, 16, ATN_STATUS_EMPTY},
        {0, 0, 0, ATN_STATUS_EMPTY},    {2, 16, 16, ATN_STATUS_FULL},  {3, 20, 16, ATN_STATUS_FULL},
        {2, 15, 16, ATN_STATUS_OPEN},   {5, 1, 255, ATN_STATUS_OPEN},
    };
    for (const auto& c : cases) {
        AtnRecord r{};
        r.phase = c.phase;
        r.partyCount = c.count;
        r.partyLimit = c.limit;
        EXPECT_EQ(AtnTournamentStatus(r), c.status) << c.phase << " " << c.count << " " << c.limit;
    }
}

// Five parties: 0 and 1 a pair, 2 names 0 one-sidedly, 3 in group 2 paired
// with 4.
TEST(AtnViewRules, FillingByStatusAndMode) {
    const std::vector<AtnFillParty> parties = {P(1), P(0), P(0), P(4, 0, 0), P(3)};
    // Status 0 fills category 0, 1 fills category 1, 2 fills both 1 and 2, and 3 fills category 2
    // alone; 4 is no status and fills nothing. With status 2 the pairing applies to category 1,
    // while category 2 is a plain list in either mode.
    const struct {
        u32 status, mode;
        std::string rows;
    } cases[] = {
        {0, 0, "0 0 4\n0 1 4\n0 2 4\n0 3 4\n0 4 4\n"},
        {0, 1, "0 0 4\n0 1 4\n0 2 4\n0 3 4\n0 4 4\n"},
        // Group-2 party 3 is skipped, but its group-1 partner still brings it.
        {1, 0, "1 0 0\n1 1 1\n1 4 2\n1 3 3\n1 2 4\n"},
        {1, 1, "1 0 4\n1 1 4\n1 2 4\n1 4 4\n"},
        {2, 0, "1 0 0\n1 1 1\n1 4 2\n1 3 3\n1 2 4\n2 0 4\n2 1 4\n2 2 4\n2 3 4\n2 4 4\n"},
        {2, 1, "1 0 4\n1 1 4\n1 2 4\n1 4 4\n2 0 4\n2 1 4\n2 2 4\n2 3 4\n2 4 4\n"},
        {3, 0, "2 0 0\n2 1 1\n2 3 2\n2 4 3\n2 2 4\n"},
        {3, 1, "2 0 4\n2 1 4\n2 2 4\n2 3 4\n2 4 4\n"},
        {4, 0, ""},
    };
    for (const auto& c : cases) {
        std::vector<AtnFillRow> rows;
        AtnPartyFill(c.status, c.mode, parties, &rows);
        EXPECT_EQ(RowsText(rows), c.rows) << "status " << c.status << " mode " << c.mode;
    }
}

TEST(AtnViewRules, PairingRows) {
    // A pair takes bands 0 and 1, the next pair 2 and 3, and the third starts at 0 again, so
    // neighbouring pairs stay distinct. Pairing needs both parties to name each other: in the
    // one-sided case 1 and 2 do, while 0 names 2 without an answer and drops behind them with band
    // 4.
    const struct {
        const char* what;
        std::vector<AtnFillParty> parties;
        std::string rows;
    } cases[] = {
        {"two pairs alternate their bands", {P(1), P(0), P(3), P(2), P(5), P(4)},
         "2 0 0\n2 1 1\n2 2 2\n2 3 3\n2 4 0\n2 5 1\n"},
        {"the pair keeps the order of its first party", {P(2), P(3), P(0), P(1)}, "2 0 0\n2 2 1\n2 1 2\n2 3 3\n"},
        {"one-sided opponents follow every pair", {P(2), P(2), P(1), P(-1)}, "2 1 0\n2 2 1\n2 0 4\n2 3 4\n"},
        {"both out: singles", {P(1, ATN_STATE_OUT), P(0, ATN_STATE_OUT)}, "2 0 4\n2 1 4\n"},
        {"one out: a pair", {P(1, ATN_STATE_OUT), P(0, 3)}, "2 0 0\n2 1 1\n"},
        // The server's index names no party of the round, or the party itself.
        {"beyond the round", {P(7), P(0)}, "2 0 4\n2 1 4\n"},
        {"negative", {P(-5), P(-1)}, "2 0 4\n2 1 4\n"},
        {"itself", {P(0), P(1)}, "2 0 4\n2 1 4\n"},
        {"nobody", {}, ""},
    };
    for (const auto& c : cases) {
        std::vector<AtnFillRow> rows;
        // The full status is used because it puts every party into one paired category, which
        // leaves the pairing rules to be seen by themselves.
        AtnPartyFill(ATN_STATUS_FULL, ATN_MODE_PAIRED, c.parties, &rows);
        EXPECT_EQ(RowsText(rows), c.rows) << c.what;
    }
    // Category 1 leaves group 2 out, paired or listed.
    const std::vector<AtnFillParty> groups = {P(-1, 0, 0), P(2), P(1), P(-1, 0, 0), P(-1)};
    for (u32 mode : {ATN_MODE_PAIRED, ATN_MODE_LISTED}) {
        std::vector<AtnFillRow> rows;
        AtnPartyFill(ATN_STATUS_EMPTY, mode, groups, &rows);
        EXPECT_EQ(RowsText(rows), mode == ATN_MODE_PAIRED ? "1 1 0\n1 2 1\n1 4 4\n" : "1 1 4\n1 2 4\n1 4 4\n");
    }
}

// Random rounds through the filling and its Python model: mutual pairs,
// one-sided and self opponents, none, out of range, both out, group 2.
TEST(AtnViewRules, FillingMatchesThePythonModel) {
    // A fixed seed with plain modulo draws gives the same rounds on every platform; the standard
    // distributions would not promise that.
    std::mt19937 rng(3041);
    const auto pick = [&](u32 n) { return u32(rng() % n); };
    std::string input, got;
    for (u32 k = 0; k < 400; ++k) {
        // n may be 0, an empty round. The loop below then does not run, so pick is not asked for a
        // number below 0 parties.
        const u32 status = pick(4), mode = pick(2), n = pick(12);
        std::vector<AtnFillParty> parties(n);
        for (u32 i = 0; i < n; ++i) {
            const u32 kind = pick(6);
            // Kind 0 is no opponent, 1 an index from n to n+3, 2 the party itself, and the
            // remaining half any party of the round, which can again be itself.
            parties[i].opponent = kind == 0 ? -1 : kind == 1 ? i32(n + pick(4)) : kind == 2 ? i32(i) : i32(pick(n));
            parties[i].state = pick(3) == 0 ? ATN_STATE_OUT : pick(12);
            parties[i].group = pick(4) == 0 ? 0 : 1 + pick(3);
        }
        // Make most of the named opponents mutual.
        for (u32 i = 0; i < n; ++i) {
            // Giving one party its answer can take it away from another, so one-sided opponents
            // remain after this pass. With 0 and 1 both naming 2, party 2 may answer 0 first and
            // then be turned to 1.
            const i32 o = parties[i].opponent;
            if (o >= 0 && u32(o) < n && pick(3) != 0 && parties[u32(o)].opponent != i32(i))
                parties[u32(o)].opponent = i32(i);
        }
        // The model reads a header with status, mode and party count, then one line for each
        // party. All cases go into one text, so Python is started once and not 400 times.
        input += "case " + std::to_string(status) + " " + std::to_string(mode) + " " + std::to_string(n) + "\n";
        for (const AtnFillParty& p : parties)
            input += std::to_string(p.opponent) + " " + std::to_string(p.state) + " " + std::to_string(p.group) + "\n";
        std::vector<AtnFillRow> rows;
        AtnPartyFill(status, mode, parties, &rows);
        // The end line closes each case, so a case without rows still leaves a trace, and a row
        // lost in one case cannot be made up by the next.
        got += RowsText(rows) + "end\n";
    }
    std::string want;
    const std::string model = std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/PartyAgents/Competitive/party_fill_oracle.py";
    // Without the model's answer there is nothing to compare, so a failed run stops the test here.
    ASSERT_EQ(TestPyRunArgs({model}, input, &want), 0);
    std::istringstream a(got), b(want);
    std::string la, lb;
    u32 line = 0;
    // Line by line, so the first difference is reported with its number instead of two long texts.
    while (std::getline(b, lb)) {
        ++line;
        ASSERT_TRUE(std::getline(a, la)) << "line " << line;
        ASSERT_EQ(la, lb) << "line " << line;
    }
    // Also catches a model that printed nothing, since the loop above would then pass without
    // comparing a line.
    EXPECT_FALSE(std::getline(a, la)) << "extra rows";
}

// Coded texts need the text system of the control kit.
class AtnViewTexts : public ctltest::CtlTest {};

TEST_F(AtnViewTexts, RoundTexts) {
    // Before the start the text is the same whether or not the round is the player's own. Later
    // the own text needs round and own to be equal; an own round of 0 matches none of the rounds.
    const struct {
        u32 status, round, own, text;
    } cases[] = {
        {ATN_STATUS_BEFORE, 2, 2, ATN_TEXT_ROUND_BEFORE}, {ATN_STATUS_BEFORE, 1, 0, ATN_TEXT_ROUND_BEFORE},
        {ATN_STATUS_OPEN, 2, 2, ATN_TEXT_ROUND_OWN},      {ATN_STATUS_OPEN, 1, 2, ATN_TEXT_ROUND},
        {ATN_STATUS_FULL, 1, 0, ATN_TEXT_ROUND},          {ATN_STATUS_EMPTY, 3, 3, ATN_TEXT_ROUND_OWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Words(AtnRoundText(c.status, c.round, c.own)), Words(TextEncodeIdArgs(c.text, {TextArgNum(1, c.round)})))
            << c.status << " " << c.round << " " << c.own;
}

TEST(AtnViewRules, StateTexts) {
    // The ids do not run in sequence with the states, so each of the twelve is spelled out.
    const u32 want[12] = {61760, 61761, 61762, 61763, 63121, 63126, 61764, 61765, 63123, 63122, 63125, 63247};
    for (u32 s = 0; s < 12; ++s)
        EXPECT_EQ(AtnStateText(s), want[s]) << s;
    // 12 is the first value past the table and 0xFFFFFFFF the largest possible; both must reach
    // the fallback and not index the table.
    for (u32 s : {12u, 20u, 255u, 0xFFFFFFFFu})
        EXPECT_EQ(AtnStateText(s), u32(ATN_TEXT_STATE_OTHER)) << s;
}

// Every statistic gets its own value, s holding 1-6 and t holding 10-15, so a column that reads
// the wrong slot or the wrong block shows up as a different number.
AtnEntryRecord Row(u32 category, u32 status) {
    AtnEntryRecord r{category, status, 0, {}};
    std::u16string name = u"Blue Team", tag = u"BLU";
    std::copy(name.begin(), name.end(), r.party.name);
    std::copy(tag.begin(), tag.end(), r.party.tag);
    r.party.opponent = -1;
    for (u32 i = 0; i < 6; ++i) {
        r.party.s[i] = 1 + i;
        r.party.t[i] = 10 + i;
    }
    r.party.number = 3;
    r.party.state = 2;
    return r;
}

TEST_F(AtnViewTexts, RowTexts) {
    // A rank wraps the whole coded name, tag included, as an argument of another coded text, so
    // the expected texts are built from the inside out.
    const TextWord* tagged = TextEncodeIdArgs(ATN_TEXT_NAME_TAG, {TextArgStr(7, u"Blue Team"), TextArgStr(8, u"BLU")});
    const std::u16string taggedWords = Words(tagged);
    const std::u16string plainWords = Words(TextEncodeIdArgs(ATN_TEXT_NAME, {TextArgStr(7, u"Blue Team")}));
    const std::u16string rankedWords =
        Words(TextEncodeIdArgs(ATN_TEXT_RANK, {TextArgCoded(10, tagged), TextArgNum(1, 7)}));
    const std::u16string unrankedWords = Words(TextEncodeIdArgs(ATN_TEXT_UNRANKED, {TextArgCoded(10, tagged)}));
    // The score shows the sum of slots 1 and 2 and then both: 2 + 3 = 5. The points show slot 5,
    // here 6, and slot 4 padded to three digits, "005".
    const std::u16string sBlock[3] = {
        Words(TextEncodeIdArgs(ATN_TEXT_SCORE, {TextArgNum(1, 5), TextArgNum(2, 2), TextArgNum(3, 3)})),
        Words(TextEncodeIdArgs(ATN_TEXT_POINTS, {TextArgNum(1, 6), TextArgStr(7, u"005")})),
        Words(TextEncodeIdArgs(ATN_TEXT_NUMBER, {TextArgNum(1, 3)})),
    };
    // The same slots of the second block: 11 + 12 = 23, then 15 and "014".
    const std::u16string tBlock[2] = {
        Words(TextEncodeIdArgs(ATN_TEXT_SCORE, {TextArgNum(1, 23), TextArgNum(2, 11), TextArgNum(3, 12)})),
        Words(TextEncodeIdArgs(ATN_TEXT_POINTS, {TextArgNum(1, 15), TextArgStr(7, u"014")})),
    };
    {
        SCOPED_TRACE("before the start: the name alone, no columns");
        AtnRowTexts t{};
        AtnRowBuild(Row(0, ATN_STATUS_BEFORE), &t);
        EXPECT_EQ(Words(t.column[ATN_ROW_NAME]), taggedWords);
        // The columns past the name must be null, not merely empty texts.
        for (u32 c = ATN_ROW_NUMBER; c <= ATN_ROW_STATE; ++c)
            EXPECT_EQ(t.column[c], nullptr) << c;
        EXPECT_EQ(t.colour, ATN_ROW_COLOUR);
    }
    {
        SCOPED_TRACE("all parties: the first block");
        AtnRowTexts t{};
        // Category 2 reads s, and a rank of 0 puts the name into the unranked text.
        AtnRowBuild(Row(2, ATN_STATUS_FULL), &t);
        EXPECT_EQ(Words(t.column[ATN_ROW_NAME]), unrankedWords);
        EXPECT_EQ(Words(t.column[ATN_ROW_SCORE]), sBlock[0]);
        EXPECT_EQ(Words(t.column[ATN_ROW_POINTS]), sBlock[1]);
        EXPECT_EQ(Words(t.column[ATN_ROW_NUMBER]), sBlock[2]);
        EXPECT_EQ(Words(t.column[ATN_ROW_STATE]), Words(TextEncodeId(61762)));
        EXPECT_EQ(t.colour, ATN_ROW_COLOUR);
    }
    {
        SCOPED_TRACE("group 1: the second block; a rank; no number; no tag");
        // Category 1 reads t. State 40 has no text of its own and gets the fallback, and number 0
        // gets the text for no number.
        AtnEntryRecord r = Row(1, ATN_STATUS_OPEN);
        r.party.rank = 7;
        r.party.number = 0;
        r.party.state = 40;
        AtnRowTexts t{};
        AtnRowBuild(r, &t);
        EXPECT_EQ(Words(t.column[ATN_ROW_NAME]), rankedWords);
        EXPECT_EQ(Words(t.column[ATN_ROW_SCORE]), tBlock[0]);
        EXPECT_EQ(Words(t.column[ATN_ROW_POINTS]), tBlock[1]);
        EXPECT_EQ(Words(t.column[ATN_ROW_NUMBER]), Words(TextEncodeId(ATN_TEXT_NO_NUMBER)));
        EXPECT_EQ(Words(t.column[ATN_ROW_STATE]), Words(TextEncodeId(ATN_TEXT_STATE_OTHER)));
        EXPECT_EQ(t.colour, ATN_ROW_COLOUR);
        // Without a tag the shorter name text is used. Before the start the name also stands bare,
        // without the unranked wrapping that a rank of 0 brings later.
        r.party.tag[0] = 0;
        r.party.rank = 0;
        r.status = ATN_STATUS_BEFORE;
        AtnRowBuild(r, &t);
        EXPECT_EQ(Words(t.column[ATN_ROW_NAME]), plainWords);
    }
    {
        SCOPED_TRACE("grey only for every party of a tournament still open");
        // Both conditions are needed: the same open status leaves category 1 in the normal colour,
        // and the same category is normal once the tournament is full.
        const struct {
            u32 category, status, colour;
        } cases[] = {
            {2, ATN_STATUS_OPEN, ATN_ROW_COLOUR_GREY}, {1, ATN_STATUS_OPEN, ATN_ROW_COLOUR},
            {2, ATN_STATUS_FULL, ATN_ROW_COLOUR},      {0, ATN_STATUS_BEFORE, ATN_ROW_COLOUR},
        };
        for (const auto& c : cases) {
            AtnRowTexts t{};
            AtnRowBuild(Row(c.category, c.status), &t);
            EXPECT_EQ(t.colour, c.colour) << c.category << " " << c.status;
        }
    }
}

TEST(AtnViewRules, PartyRecordFromTheMissionClient) {
    MsCliMatchParty m{};
    for (u32 i = 0; i < MSCLI_PARTY_NAME_UNITS; ++i)
        m.name[i] = u'n';  // no terminator from the module: cut at the last unit
    m.tag[0] = u'T';
    m.value2 = 0xFFFFFFFF;
    // The four bytes fill slots 0-3 and the two shorts slots 4 and 5. The values run on from one
    // to the next, so the copy is right when s reads 1-6 and t reads 11-16.
    const u32 b1[4] = {1, 2, 3, 4}, b2[4] = {11, 12, 13, 14};
    std::copy(b1, b1 + 4, m.bytes1);
    std::copy(b2, b2 + 4, m.bytes2);
    m.shorts1[0] = 5;
    m.shorts1[1] = 6;
    m.shorts2[0] = 15;
    m.shorts2[1] = 16;
    m.words[0] = 9;
    m.words[1] = 0;
    m.words[2] = 21;
    m.value3 = 8;
    const AtnParty p = AtnPartyFrom(m);
    // The last unit is given up for the terminator, so a name that fills its field loses one
    // character.
    EXPECT_EQ(std::u16string(p.name).size(), MSCLI_PARTY_NAME_UNITS - 1);
    EXPECT_EQ(std::u16string(p.tag), u"T");
    EXPECT_EQ(p.opponent, -1);
    // Both blocks go through one loop, since t differs from s by a constant 10.
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(p.s[i], i + 1);
        EXPECT_EQ(p.t[i], i + 11);
    }
    EXPECT_EQ(p.rank, 9u);
    EXPECT_EQ(p.group, 0u);
    EXPECT_EQ(p.number, 21u);
    EXPECT_EQ(p.state, 8u);
}

TEST(AtnViewRules, ModeIconsAndPreferenceValues) {
    // Sheet 3 means there is no icon. Parts 4 and 5 change their image between states 0 and 1, and
    // part 4 shows none in state 2; parts 0 and 6 have no icon.
    const struct {
        u32 part, state, sheet, image;
    } cases[] = {
        {1, 0, 1, 2}, {2, 7, 1, 1}, {3, 0, 2, 0}, {4, 0, 0, 3}, {5, 0, 0, 2},
        {4, 1, 0, 1}, {5, 1, 0, 0}, {4, 2, 3, 0}, {6, 0, 3, 0}, {0, 0, 3, 0},
    };
    for (const auto& c : cases) {
        const AtnModeCell cell = AtnModeIconCell(c.part, c.state);
        EXPECT_EQ(cell.sheet, c.sheet) << c.part << " " << c.state;
        // Without a sheet the image number has no meaning, so it is not compared.
        if (cell.sheet < 3) {
            EXPECT_EQ(cell.image, c.image) << c.part << " " << c.state;
        }
    }
    // The stored values run opposite to the codes: 1 goes with code 0 and 0 with code 1.
    u32 count = 0;
    const AtnPrefPair* pairs = AtnPartyModePrefValues(&count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(pairs[0].value, 1u);
    EXPECT_EQ(pairs[0].code, 0u);
    EXPECT_EQ(pairs[1].value, 0u);
    EXPECT_EQ(pairs[1].code, 1u);
}

// ---------------------------------------------------------------- the page

struct Fake {
    // The scripted client: tournaments by id, and parties by tournament and round. A test changes
    // these and then broadcasts the matching event, as the client would after new data.
    std::map<u32, MsCliTournFields> table;
    std::map<std::pair<u32, u32>, std::vector<MsCliMatchParty>> rounds;
    std::map<u32, u32> own, flags;
    // Every round request in order of arrival, so a test can look at the latest or, after
    // clearing, at the first one its own action caused.
    std::vector<std::pair<u32, u32>> requests;
    u32 mode = 0;
};
// Global because the hooks are lambdas without captures. SetUp replaces it, so nothing carries
// over from one test to the next.
Fake g;
MsCliMatchRecord g_record{};

// Puts the arguments where the view's record reads them: limit in bytes[2], count in bytes[4],
// rounds in value2 and phase in stage. The other fields are fixed fillers.
MsCliTournFields Tourn(u32 id, u32 phase, u32 count, u32 limit, u32 rounds = 3) {
    MsCliTournFields f{};
    f.id = id;
    f.kind = 1;
    f.words[0] = 1000 + id;
    f.words[1] = 2000;
    f.words[2] = 100 + kUnix2001;
    f.words[3] = 86400 * 70;
    f.words[4] = 86400 * 100;
    f.bytes[2] = limit;
    f.bytes[4] = count;
    f.value2 = rounds;
    f.stage = phase;
    return f;
}

// The opponent is an index into the round, with 0xFFFFFFFF for none. The copy stops one unit
// short, so the zeroed record ends the name. No tag is set, which Name relies on.
MsCliMatchParty Party(const char16_t* name, u32 opponent, u32 group = 1, u32 state = 2) {
    MsCliMatchParty p{};
    for (u32 i = 0; name[i] && i + 1 < MSCLI_PARTY_NAME_UNITS; ++i)
        p.name[i] = name[i];
    p.value2 = opponent;
    p.words[1] = group;
    p.value3 = state;
    return p;
}

class PartyViewTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g = Fake{};
        static AtnNeighbours n;
        // Hooks not replaced below keep their defaults. The table is static because the window
        // code goes on using the pointer until TearDown resets it.
        n = *AtnDefaultNeighbours();
        n.tournamentCount = [] { return u32(g.table.size()); };
        n.nextTournament = [](u32* cursor) -> const MsCliTournFields* {
            // Here the cursor is the lowest id still to visit: with tournaments 5 and 6 it goes
            // from 0 to 6 to 7, and then null ends the walk. An entry erased on the way is passed
            // over without harm.
            auto it = g.table.lower_bound(*cursor);
            if (it == g.table.end())
                return nullptr;
            *cursor = it->first + 1;
            return &it->second;
        };
        n.getTournament = [](u32 id) -> const MsCliTournFields* {
            auto it = g.table.find(id);
            return it == g.table.end() ? nullptr : &it->second;
        };
        n.ownRound = [](u32 t) { return g.own.count(t) ? g.own[t] : 0u; };
        n.requestRound = [](u32 t, u32 r) { g.requests.push_back({t, r}); };
        n.agentIsActive = [](u32) { return 0u; };
        n.agentName = [](u32) { return TextEncodeId(ctltest::kApple); };
        n.viewMode = [] { return g.mode; };
        n.round = [](u32 t, u32 r) -> const MsCliMatchRecord* { return g.rounds.count({t, r}) ? &g_record : nullptr; };
        n.party = [](u32 t, u32 r, u32 i) -> const MsCliMatchParty* {
            auto it = g.rounds.find({t, r});
            return it != g.rounds.end() && i < it->second.size() ? &it->second[i] : nullptr;
        };
        n.setViewMode = [](u32 m) { g.mode = m; };
        n.collapsed = [](u32 p) { return g.flags.count(p) ? g.flags[p] : 0u; };
        n.setCollapsed = [](u32 p, u32 v) { g.flags[p] = v; };
        AtnSetNeighbours(&n);
        AtnContextCreate();
        parent = Parent();
        names[parent] = "P";
    }
    // Frames go first, while the context and hooks they may call still exist; then the context,
    // the hooks, and the kit's own teardown last.
    void TearDown() override {
        if (FrFrameIsValid(parent))
            FrFrameDestroy(parent);
        AtnContextDestroy();
        AtnSetNeighbours(nullptr);
        CtlTest::TearDown();
    }

    // The fixed 700x900 gives every test the same layout. The creation parameter is a member of
    // the fixture, so it outlives the window.
    void Open() {
        window = FrFrameCreate(parent, 0, 26, AtnMainProc, FrParam(record), nullptr);
        FrFrameSetRect(window, {0, 0}, {700, 900});
        Paint();
    }
    // Opened on the tournament alone (Back disabled) or from the list.
    void OpenOn(u32 tournament, bool direct) {
        Open();
        if (direct) {
            const u32 t[1] = {tournament};
            FrFrameSend(window, ATN_MAIN_MSG_SHOW, FrParam(t), 0);
        } else {
            // Raised as if the player had picked the tournament in the list, which is what gives
            // the view a list to go back to.
            FrFrameNotifyParent(FrFrameGetChild(window, ATN_MAIN_LIST), ATN_LIST_NOTE_VIEW, tournament, 0);
        }
        Paint();
    }
    FrHandle View() const { return FrFrameGetChild(window, ATN_MAIN_VIEW); }
    FrHandle ViewChild(u32 id) const { return FrFrameGetChild(View(), id); }
    FrHandle List() const { return ViewChild(ATN_VIEW_PARTIES); }
    // The category list is the content of a scrolling view inside the party list, hence the extra
    // step through CtlViewGetContent.
    FrHandle Categories() const { return CtlViewGetContent(FrFrameGetChild(List(), ATN_PLIST_VIEW)); }
    FrHandle Category(u32 c) const { return CtlFrameListGetItem(Categories(), c); }
    FrHandle Header(u32 c) const { return FrFrameGetChild(Category(c), ATN_CAT_HEADER); }
    AtnViewState State() const {
        AtnViewState s{};
        EXPECT_TRUE(AtnViewGetState(View(), &s));
        return s;
    }

    // Keeps the units from A to z out of the coded string and drops the rest. This works for short
    // names made of letters alone and without a tag, as the tests here use.
    static std::string Name(FrHandle entry) {
        TArray<char16_t> out;
        FrFrameSend(FrFrameGetChild(entry, ATN_ROW_NAME), CTL_TEXT_MSG_GET_STORED, 0, FrParam(&out));
        // The party's name sits in the coded string as a literal.
        std::string s;
        for (u32 i = 0; i < out.Count(); ++i)
            if (out[i] >= u'A' && out[i] <= u'z')
                s += char(out[i]);
        return s;
    }
    // "category:name/band" of every row, in list order.
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        FrHandle item = 0;
        u32 c = 0;
        // Both lists are walked by asking for the item after the last id, so the rows come in
        // shown order and not in id order. The order is part of what the tests compare.
        CtlFrameListGetRelative(Categories(), CTL_FRAMELIST_FIRST, 0, &item, &c);
        while (item) {
            const FrHandle entries = FrFrameGetChild(item, ATN_CAT_ENTRIES);
            FrHandle e = 0;
            u32 id = 0;
            CtlFrameListGetRelative(entries, CTL_FRAMELIST_FIRST, 0, &e, &id);
            while (e) {
                u32 band = 0;
                EXPECT_TRUE(AtnPartyEntryGetBand(e, &band));
                out.push_back(std::to_string(c) + ":" + Name(e) + "/" + std::to_string(band));
                // The id is copied first because the call also writes to it, and the handle is
                // zeroed because a zero handle is what ends the loop.
                const u32 at = id;
                e = 0;
                CtlFrameListGetRelative(entries, CTL_FRAMELIST_AFTER, at, &e, &id);
            }
            const u32 at = c;
            item = 0;
            CtlFrameListGetRelative(Categories(), CTL_FRAMELIST_AFTER, at, &item, &c);
        }
        return out;
    }
    std::u16string Stored(FrHandle text) const {
        TArray<char16_t> out;
        FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&out));
        // Trailing zeros are cut so that the result can be compared with Words, which stops at the
        // coded length.
        std::u16string s(out.Ptr(), out.Ptr() + out.Count());
        while (!s.empty() && s.back() == 0)
            s.pop_back();
        return s;
    }
    // Paints afterwards, so that a check sees the frames as they stand once the view has handled
    // the event and been laid out.
    void Broadcast(u32 event, FrParam w = 0) {
        FrMsgBroadcast(event, w, 0);
        Paint();
    }

    FrHandle parent = 0, window = 0;
    u32 record[1] = {};
};

TEST_F(PartyViewTest, RoundWithoutDataShowsTheNoDataText) {
    // Phase 1 is before the start; phase 2 with 8 of 16 parties is open. Each has its own text for
    // missing data.
    for (u32 phase : {1u, 2u}) {
        SCOPED_TRACE(phase);
        g.table = {{5, Tourn(5, phase, 8, 16)}};
        g.rounds.clear();
        OpenOn(5, false);
        const FrHandle empty = FrFrameGetChild(List(), ATN_PLIST_EMPTY);
        EXPECT_TRUE(FrFrameIsShown(empty));
        EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(List(), ATN_PLIST_VIEW)));
        EXPECT_EQ(Stored(CtlViewGetContent(empty)),
                  Words(TextEncodeId(phase == 1 ? ATN_TEXT_NO_DATA_BEFORE : ATN_TEXT_NO_DATA)));
        // The round arrives.
        g.rounds[{5, 1}] = {Party(u"Ann", 0xFFFFFFFF)};
        // Tournament 5, round 1. No own round is scripted, so the view stands on the first round
        // and this event concerns it.
        const u32 w[2] = {5, 1};
        Broadcast(ATN_EVENT_ROUND, FrParam(w));
        EXPECT_FALSE(FrFrameIsShown(empty));
        EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(List(), ATN_PLIST_VIEW)));
        // Before the start Ann goes into category 0. In an open tournament she is listed twice, as
        // a group 1 party and among all parties.
        const std::vector<std::string> want =
            phase == 1 ? std::vector<std::string>{"0:Ann/4"} : std::vector<std::string>{"1:Ann/4", "2:Ann/4"};
        EXPECT_EQ(Rows(), want);
        // The next pass opens a window of its own under the same parent.
        FrFrameDestroy(window);
    }
}

TEST_F(PartyViewTest, PairedAndListedRounds) {
    // The status follows the tournament's count of 8 out of 16, not the six parties the round
    // holds, so it is open and both categories are filled.
    g.table = {{5, Tourn(5, 3, 8, 16)}};
    g.rounds[{5, 1}] = {Party(u"Ann", 1), Party(u"Bob", 0), Party(u"Cat", 0), Party(u"Dan", 4, 0),
                        Party(u"Eve", 3), Party(u"Fay", 99)};
    OpenOn(5, false);
    // Ann and Bob name each other and take bands 0 and 1. Dan is in group 0 and is passed over,
    // then comes in as Eve's partner, behind her. Cat's choice of Ann is not returned and Fay's
    // index 99 names nobody, so both end with band 4.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1:Ann/0", "1:Bob/1", "1:Eve/2", "1:Dan/3", "1:Cat/4", "1:Fay/4",
                                                 "2:Ann/4", "2:Bob/4", "2:Cat/4", "2:Dan/4", "2:Eve/4", "2:Fay/4"}));
    // Header texts by category and status, shown above the columns.
    EXPECT_TRUE(FrFrameIsShown(Header(1)));
    EXPECT_TRUE(FrFrameIsShown(Header(2)));
    // Showing a round also asks the client for it, even when its parties are already there.
    EXPECT_EQ(g.requests.back(), (std::pair<u32, u32>{5, 1}));

    // The listed mode, chosen in the menu: stored, and the list refilled.
    FrFrameNotifyParent(ViewChild(ATN_VIEW_MODES), UI_DROPMENU_CHOSEN, ATN_MODE_LISTED, 0);
    Paint();
    EXPECT_EQ(g.mode, u32(ATN_MODE_LISTED));
    // Without pairing nobody brings Dan into category 1, so he is left in category 2 alone.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1:Ann/4", "1:Bob/4", "1:Cat/4", "1:Eve/4", "1:Fay/4", "2:Ann/4",
                                                 "2:Bob/4", "2:Cat/4", "2:Dan/4", "2:Eve/4", "2:Fay/4"}));
    // Full: every party paired into category 2 alone.
    g.table[5] = Tourn(5, 3, 16, 16);
    FrFrameNotifyParent(ViewChild(ATN_VIEW_MODES), UI_DROPMENU_CHOSEN, ATN_MODE_PAIRED, 0);
    // With 16 of 16 the tournament is full, so category 1 goes and the pairing moves to category
    // 2. Nobody is skipped there, so Dan comes before Eve.
    Broadcast(ATN_EVENT_DATA);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"2:Ann/0", "2:Bob/1", "2:Dan/2", "2:Eve/3", "2:Cat/4", "2:Fay/4"}));
}

TEST_F(PartyViewTest, CollapsedCategoryIsRemembered) {
    g.table = {{5, Tourn(5, 3, 8, 16)}};
    g.rounds[{5, 1}] = {Party(u"Ann", 1), Party(u"Bob", 0)};
    OpenOn(5, false);
    const FrHandle header = Header(2);
    // Neither 0 nor 1, so a query that is left unanswered cannot pass for either state.
    u32 open = 9;
    FrFrameSend(header, UI_GROUP_MSG_IS_OPEN, FrParam(&open), 0);
    EXPECT_EQ(open, 1u);
    // The header reports open as 1 and closed as 0, while the preference stores the reverse,
    // collapsed as 1.
    FrFrameNotifyParent(header, UI_GROUP_TOGGLED, 0, 0);
    Paint();
    EXPECT_EQ(g.flags[ATN_PREF_COLLAPSED_ALL], 1u);
    // Each category has its own preference, so closing one must not even write the other.
    EXPECT_EQ(g.flags.count(ATN_PREF_COLLAPSED_GROUP), 0u);
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(Category(2), ATN_CAT_ENTRIES)));
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(Category(1), ATN_CAT_ENTRIES)));

    // The frames are gone after this, so the new window can know the closed state from the stored
    // preference alone.
    FrFrameDestroy(window);
    OpenOn(5, false);
    FrFrameSend(Header(2), UI_GROUP_MSG_IS_OPEN, FrParam(&open), 0);
    EXPECT_EQ(open, 0u);
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(Category(2), ATN_CAT_ENTRIES)));
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(Category(1), ATN_CAT_ENTRIES)));
    // Opened again: stored as not collapsed.
    FrFrameNotifyParent(Header(2), UI_GROUP_TOGGLED, 1, 0);
    Paint();
    EXPECT_EQ(g.flags[ATN_PREF_COLLAPSED_ALL], 0u);
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(Category(2), ATN_CAT_ENTRIES)));
}

TEST_F(PartyViewTest, VanishedTournamentLeavesTheView) {
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "opened on it" : "opened from the list");
        // Filled again for each pass, since the first one erases tournament 5. Tournament 6 stays,
        // so the list still has an entry to show.
        g.table = {{5, Tourn(5, 3, 8, 16)}, {6, Tourn(6, 3, 8, 16)}};
        g.rounds[{5, 1}] = {Party(u"Ann", 1), Party(u"Bob", 0)};
        OpenOn(5, direct);
        AtnMainState s{};
        ASSERT_TRUE(AtnMainGetState(window, &s));
        ASSERT_EQ(s.page, u32(ATN_PAGE_VIEW));
        EXPECT_EQ(State().backEnabled, !direct);
        g.table.erase(5);
        Broadcast(ATN_EVENT_DATA);
        if (direct) {
            // With no list to return to, the window itself goes. Closing may take time, so a
            // window that is still closing counts as gone.
            EXPECT_TRUE(!FrFrameIsValid(window) || FrFrameIsClosing(window));
        } else {
            ASSERT_TRUE(AtnMainGetState(window, &s));
            EXPECT_EQ(s.page, u32(ATN_PAGE_LIST));
            // On this route the window survives its tournament, so it is removed before the next
            // pass opens another.
            FrFrameDestroy(window);
        }
    }
}

TEST_F(PartyViewTest, RoundListModeMenuAndTitle) {
    g.table = {{5, Tourn(5, 1, 0, 16, 3)}};
    // The player's own round, which the view is expected to select by itself once the tournament
    // is under way.
    g.own[5] = 2;
    OpenOn(5, false);
    const FrHandle rounds = ViewChild(ATN_VIEW_ROUNDS), modes = ViewChild(ATN_VIEW_MODES);
    ASSERT_EQ(CtlDropListGetCount(rounds), 3u);
    EXPECT_EQ(State().status, u32(ATN_STATUS_BEFORE));
    EXPECT_FALSE(FrFrameIsShown(modes)) << "no mode before the start";
    EXPECT_EQ(Stored(ViewChild(ATN_VIEW_TITLE)), Words(TextEncodeId(ATN_TEXT_TITLE_SIGNUP)));

    // The tournament starts: the status changes, the menu comes back.
    g.table[5] = Tourn(5, 2, 8, 16, 4);
    Broadcast(ATN_EVENT_DATA);
    EXPECT_EQ(State().status, u32(ATN_STATUS_OPEN));
    EXPECT_EQ(State().roundCount, 4u);
    EXPECT_TRUE(FrFrameIsShown(modes));
    EXPECT_EQ(CtlDropListGetCount(rounds), 4u);
    // The drop list counts from 0 and rounds from 1, so own round 2 is row 1.
    EXPECT_EQ(CtlDropListGetSelection(rounds), 1) << "the player's own round";
    // The expected title is built with the same phase text function the game offers, so this
    // checks the title around the phase text and not the wording of the phase.
    AtnRecord r = AtnRecordFrom(g.table[5]);
    EXPECT_EQ(Stored(ViewChild(ATN_VIEW_TITLE)),
              Words(TextEncodeIdArgs(ATN_TEXT_TITLE_PHASE, {TextArgCoded(10, AtnPhaseKindText(r))})));
    g.table[5].stage = 5;
    Broadcast(ATN_EVENT_DATA);
    EXPECT_EQ(Stored(ViewChild(ATN_VIEW_TITLE)), Words(TextEncodeId(ATN_TEXT_TITLE_WAITING)));

    // A round chosen in the drop list is shown and asked for.
    g.requests.clear();
    FrFrameNotifyParent(rounds, CTL_DROP_SELECTED, 3, 0);
    Paint();
    EXPECT_EQ(State().round, 4u);
    // An empty log has no front, so the test must stop here when nothing was asked for. Row 3
    // stands for round 4.
    ASSERT_FALSE(g.requests.empty());
    EXPECT_EQ(g.requests.front(), (std::pair<u32, u32>{5, 4}));
    // Without rounds the menu and the drop list go.
    g.table[5] = Tourn(5, 2, 8, 16, 0);
    // The window stays open on a tournament with no rounds; the view hides the drop list and does
    // not leave the page.
    Broadcast(ATN_EVENT_DATA);
    EXPECT_FALSE(FrFrameIsShown(rounds));
}

}  // namespace AtnViewTest
