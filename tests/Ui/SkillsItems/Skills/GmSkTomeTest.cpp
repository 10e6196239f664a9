/*
 * Runs the tome dialog, GmSkTomeProc, against a scripted set of neighbour functions instead of a
 * live client. A test fills the shared World, opens a tome through the fixture and then reads back
 * its list control, the state of its buttons, the request lines in sent and the log. The fakes
 * look at the World on each call, so a case can change owned skills while a tome is open, but the
 * tome has to be told by a broadcast before it shows the change. SetUp restores the same five
 * skills before each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Engine/Frame/FrText.h"
#include "Ui/SkillsItems/Skills/GmSkTome.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"
#include "tests/Ui/SkillsItems/Skills/SkTextsKit.h"

namespace GmSkTomeTest {
namespace {

constexpr AgentId kPlayer = 100;
// Skills of the compiled table, their records rewritten per case.
constexpr u32 kA = 11, kB = 12, kC = 13, kD = 14, kE = 15;

// State behind kFakes. Entries in records win over the compiled table, and an empty unlocked makes
// the fake return a null set, which differs from a set with no bits.
struct World {
    std::map<u32, ConstSkillRecord> records;
    std::set<u32> owned;
    std::optional<BitArray> unlocked;
    std::vector<std::string> sent;
};
World& W() {
    static World w;
    return w;
}

// The entries capture nothing and reach their state through W(), so the table can be one constant
// shared by all tests. Order matters, since the initialisers are matched to the members by
// position.
const GmSkTomeNeighbours kFakes = {
    [] { return kPlayer; },
    [](u32 skill) { return W().owned.count(skill) ? 1u : 0u; },
    []() -> const BitArray* { return W().unlocked ? &*W().unlocked : nullptr; },
    [](u32 skill) -> const ConstSkillRecord* {
        // An id that is neither rewritten nor inside the compiled table yields null, so
        // ConstSkillGet is never called here with an index past the end.
        const auto it = W().records.find(skill);
        if (it != W().records.end())
            return &it->second;
        return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr;
    },
    [](u32 item, u32 skill) { W().sent.push_back("112 " + std::to_string(item) + " " + std::to_string(skill)); },
};

const GmSkListCtlNeighbours kList = {
    [](u32) { return 0u; }, [](u32, u32) { return 1u; }, [](u32) { return 0u; }, [] { return 0u; },
    [](u32, const u32*) {},
};

// Starts from the compiled record so that the fields not under test keep real values. The flags
// are replaced as a whole: a plain skill ends with 0, whatever the table held.
void Def(u32 skill, u32 profession, bool elite) {
    ConstSkillRecord r = *ConstSkillGet(skill);
    r.profession = u8(profession);
    r.flags = elite ? u32(SKILL_FLAG_ELITE) : 0u;
    W().records[skill] = r;
}

void Unlock(std::vector<u32> bits) {
    // emplace throws away the earlier set, so a call replaces the unlocked skills rather than
    // adding to them.
    W().unlocked.emplace();
    for (const u32 b : bits)
        W().unlocked->SetField(b, 1, 1);
}

class SkTome : public skhelp::SkTexts {
protected:
    void SetUp() override {
        SkTexts::SetUp();
        skkit::Install();
        sklist::Install();
        sklist::L().player = kPlayer;
        skhelp::W().player = kPlayer;
        // The reset must precede Def and Unlock, which write into this same World and would
        // otherwise lose their entries.
        W() = World{};
        // Profession 3: A and B plain, C elite; D elite of profession 4; E common.
        Def(kA, 3, false);
        Def(kB, 3, false);
        Def(kC, 3, true);
        Def(kD, 4, true);
        Def(kE, 0, false);
        // All five are unlocked, so in the plain listing test a missing row can be put down to
        // profession or elite kind.
        Unlock({kA, kB, kC, kD, kE});
        GmSkTomeSetNeighbours(&kFakes);
        GmSkListCtlSetNeighbours(&kList);
        m_parent = Parent();
    }
    void TearDown() override {
        // Frames are destroyed while the fakes are still installed, so whatever runs during
        // destruction finds the same neighbours as before.
        if (FrFrameIsValid(m_parent))
            FrFrameDestroy(m_parent);
        GmSkListCtlSetNeighbours(nullptr);
        GmSkTomeSetNeighbours(nullptr);
        sklist::Remove();
        skkit::Remove();
        SkTexts::TearDown();
    }
    FrHandle Tome(u32 profession, u32 elite, u32 item = 77) {
        // The frame receives the address of this record as its creation parameter, so it is a
        // fixture member rather than a local that would end with this call.
        m_record = {item, profession, elite};
        const FrHandle t = FrFrameCreate(m_parent, 0, 60, GmSkTomeProc, FrParam(&m_record), nullptr);
        // The dialog may refuse to open, as the profession 11 case expects. Size and layout are
        // applied only to a live frame, and the caller gets the handle back either way.
        if (t && FrFrameIsValid(t)) {
            FrFrameSetRect(t, {10, 10}, {400, 500});
            FrRectRelayoutPass();
        }
        return t;
    }
    static FrHandle List(FrHandle t) { return FrFrameGetChild(t, GM_SKTOME_LIST); }
    // Rebuilds the list contents from outside: it asks for the copies of each id from 1 to 39,
    // selects those that have some and reads their flags. Results are therefore in ascending id
    // order, e.g. {11, 0}, {12, 3}. It moves the list's selection as a side effect, so it doesn't
    // suit a test that goes on to check the selection.
    static std::vector<std::pair<u32, u32>> Listed(FrHandle t) {
        std::vector<std::pair<u32, u32>> out;
        for (u32 s = 1; s < 40; ++s) {
            u32 n = 0;
            FrFrameSend(List(t), GM_SKLISTCTL_MSG_COPIES, s, FrParam(&n));
            if (n) {
                FrFrameSend(List(t), GM_SKLISTCTL_MSG_SELECT, s, 0);
                GmSkListItem item{};
                FrFrameSend(List(t), GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
                out.push_back({s, item.flags});
            }
        }
        return out;
    }
    // Plays a user's pick in three steps: set the selection, read the item as the list describes
    // it, then hand that item to the tome as the selection notification. The tome updates its
    // learn button from this.
    static void Select(FrHandle t, u32 skill) {
        FrFrameSend(List(t), GM_SKLISTCTL_MSG_SELECT, skill, 0);
        GmSkListItem item{};
        FrFrameSend(List(t), GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
        FrFrameNotifyParent(List(t), GM_SKLISTCTL_SELECTION, FrParam(&item), 0);
    }
    static bool LearnOffered(FrHandle t) { return FrFrameIsEnabled(FrFrameGetChild(t, GM_SKTOME_LEARN)) != 0; }
    // Counts only log lines that mention GmSkTome, so messages from the kits or other controls
    // don't disturb the expected numbers.
    static size_t Mine(const std::vector<std::string>& lines) {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find("GmSkTome") != std::string::npos; }));
    }
    FrHandle m_parent = 0;
    GmSkTomeRecord m_record{};
};

// Each row varies one input. Profession 3 gives 11 and 12 as a plain tome but 13 as an elite one,
// and an owned skill stays in the list with flags 3 instead of disappearing.
TEST_F(SkTome, TheTomeListsItsProfessionsSkillsOfItsKind) {
    struct Row {
        const char* what;
        u32 profession, elite;
        std::set<u32> owned;
        std::vector<std::pair<u32, u32>> listed;  // skill, flags
    };
    const Row rows[] = {
        {"plain tome", 3, 0, {}, {{kA, 0}, {kB, 0}}},
        {"elite tome", 3, 1, {}, {{kC, 0}}},
        {"owned skills dimmed", 3, 0, {kB}, {{kA, 0}, {kB, 3}}},
        {"another profession", 4, 1, {}, {{kD, 0}}},
        {"common skills", 0, 0, {}, {{kE, 0}}},
    };
    for (const Row& r : rows) {
        W().owned = r.owned;
        const FrHandle t = Tome(r.profession, r.elite);
        EXPECT_EQ(Listed(t), r.listed) << r.what;
        // Each tome is created as child 60 of the same parent, so the old one goes before the next
        // row opens its own.
        FrFrameDestroy(t);
    }
}

TEST_F(SkTome, LearnIsOfferedForASkillNotOwned) {
    W().owned = {kB};
    const FrHandle t = Tome(3, 0);
    struct Row {
        u32 select;
        bool learn;
    };
    // Going back to kA after kB shows that the button is enabled again, not merely disabled once.
    for (const Row& r : {Row{kA, true}, Row{kB, false}, Row{kA, true}}) {
        Select(t, r.select);
        EXPECT_EQ(LearnOffered(t), r.learn) << r.select;
    }
    // Notification 6 from the button stands for a press. With item 77 and kA selected last, the
    // expected request is "112 77 11", and the tome closes itself.
    FrFrameNotifyParent(FrFrameGetChild(t, GM_SKTOME_LEARN), 6, 0, 0);
    EXPECT_EQ(W().sent, (std::vector<std::string>{"112 77 " + std::to_string(kA)}));
    EXPECT_FALSE(FrFrameIsValid(t));
    // Cancel only closes.
    const FrHandle again = Tome(3, 0);
    FrFrameNotifyParent(FrFrameGetChild(again, GM_SKTOME_CANCEL), 6, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(again));
    // The count is still the 1 left by the learn step, so cancelling sent no request.
    EXPECT_EQ(W().sent.size(), 1u);
}

TEST_F(SkTome, ServerDataThatCannotBeShownIsSurvived) {
    struct Row {
        const char* what;
        std::function<void()> setup;
        u32 profession;
        bool open;
        std::vector<std::pair<u32, u32>> listed;
        // Number of log lines naming GmSkTome that the row should produce between opening the tome
        // and destroying it.
        size_t logs;
    };
    const Row rows[] = {
        {"profession past 10 closes the tome", [] {}, 11, false, {}, 1},
        {"unlocked set missing: empty", [] { W().unlocked.reset(); }, 3, true, {}, 1},
        {"unlocked bits past the table skipped", [] { Unlock({kA, 3410, 40000}); }, 3, true, {{kA, 0}}, 1},
    };
    for (const Row& r : rows) {
        // An earlier row may have dropped or replaced the unlocked set, so it is rebuilt before
        // the row's own setup runs.
        Unlock({kA, kB, kC, kD, kE});
        r.setup();
        skhelp::LogLines log;
        const FrHandle t = Tome(r.profession, 0);
        EXPECT_EQ(t && FrFrameIsValid(t), r.open) << r.what;
        if (t && FrFrameIsValid(t)) {
            EXPECT_EQ(Listed(t), r.listed) << r.what;
            FrFrameDestroy(t);
        }
        EXPECT_EQ(Mine(log.Take()), r.logs) << r.what;
    }
}

TEST_F(SkTome, BroadcastsRefillOrEndTheTome) {
    // The words are owned by the lambda's parameter and live until the broadcast returns, so
    // receivers get a pointer that is good only during the call.
    auto send = [](u32 id, std::vector<u32> words) { FrMsgBroadcast(id, FrParam(words.data()), 0); };
    struct Row {
        const char* what;
        std::function<void()> act;
        bool open;
    };
    // The tome is for profession 3 and item 77. In the first event {kPlayer, 3, 5} still contains
    // 3 and {kPlayer, 1, 5} doesn't; in the second the item is the second word, so 78 is ignored
    // and 77 ends the tome.
    const Row rows[] = {
        {"the player's professions keep the tome's", [&] { send(0x1000004E, {kPlayer, 3, 5}); }, true},
        {"the player's professions leave it", [&] { send(0x1000004E, {kPlayer, 1, 5}); }, false},
        {"another agent's professions", [&] { send(0x1000004E, {kPlayer + 1, 1, 5}); }, true},
        {"another item leaves", [&] { send(0x100000EE, {1, 78, 0, 0}); }, true},
        {"the tome leaves its place", [&] { send(0x100000EE, {1, 77, 0, 0}); }, false},
    };
    for (const Row& r : rows) {
        const FrHandle t = Tome(3, 0);
        r.act();
        EXPECT_EQ(FrFrameIsValid(t) != 0, r.open) << r.what;
        if (FrFrameIsValid(t))
            FrFrameDestroy(t);
    }
    // A learned skill refills, keeping the selection.
    const FrHandle t = Tome(3, 0);
    Select(t, kB);
    // Ownership changes before the broadcast, because the refill asks the fakes again. kB must
    // remain selected and learnable, while kA, now owned, must no longer be offered.
    W().owned = {kA};
    send(0x10000051, {kA});
    GmSkListItem item{};
    FrFrameSend(List(t), GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
    EXPECT_EQ(item.skill, kB);
    EXPECT_TRUE(LearnOffered(t));
    Select(t, kA);
    EXPECT_FALSE(LearnOffered(t));
}

TEST_F(SkTome, LaysOutButtonsTextAndList) {
    const FrHandle t = Tome(3, 0);
    const FrRect learn = Geometry(FrFrameGetChild(t, GM_SKTOME_LEARN));
    const FrRect cancel = Geometry(FrFrameGetChild(t, GM_SKTOME_CANCEL));
    const FrRect text = Geometry(FrFrameGetChild(t, GM_SKTOME_TEXT));
    const FrRect list = Geometry(List(t));
    // Half a font height is the gap the list keeps on both sides. Heights grow upwards here: the
    // text touches 500, the buttons stand on 0, and the list runs from g above the taller button
    // to g below the text.
    const float g = FrFrameGetFontHeight(t) / 2;
    EXPECT_FLOAT_EQ(cancel.right, 400);
    EXPECT_FLOAT_EQ(learn.right, cancel.left);
    EXPECT_GE(learn.right - learn.left, 100);
    EXPECT_FLOAT_EQ(cancel.bottom, 0);
    EXPECT_FLOAT_EQ(text.top, 500);
    EXPECT_FLOAT_EQ(text.right - text.left, 400);
    EXPECT_FLOAT_EQ(list.top, text.bottom - g);
    EXPECT_FLOAT_EQ(list.bottom, std::max(learn.top, cancel.top) + g);
}

}  // namespace
}  // namespace GmSkTomeTest
