#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "Base/os/File.h"
#include "Client/Char/ChCliSkill.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "Ui/SkillsItems/Skills/GmSkProgress.h"
#include "tests/Ui/SkillsItems/Skills/SkBarKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkOracle.h"
#include "tests/Ui/SkillsItems/Skills/SkTextsKit.h"

namespace GmSkBarTest {
namespace {

using skbar::W;
using namespace frtest;

// Only kPlayer and kHero get bars in the fixture. kFoe serves as a selection or target, and kOther
// stands for an agent whose events and drags a bar has to ignore.
constexpr AgentId kPlayer = 50, kHero = 60, kOther = 70, kFoe = 80;
// Skills of the compiled table the cases use.
constexpr u32 kA = 11, kB = 12, kC = 13, kD = 14, kE = 15;

// System messages straight to a frame's procedures.
u32 Sys(FrHandle frame, u32 id, FrParam w, FrParam l) {
    return FrMsgSendTop(FrHandleToRecord(frame), id, w, l);
}

// Opens the art file by the same name lookup and reads the label recorded on the texture, so a
// test can compare art by label instead of by handle. The handle is closed before returning, which
// is why the label is copied out first.
std::string Label(u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    HGrTexture t = FrGr().textureOpenFile(name, 0);
    std::string out = TextureOf(t)->label;
    HandleClose(t);
    return out;
}

// The icon messages each slot's icon received, as "slot:msg=value".
std::vector<std::string> g_iconLog;

// Sits on top of an icon's own procedures and passes every message on through FrFrameDefProc, so
// the icon still behaves normally while being watched. The slot number is the id of the icon's
// parent frame, so two bars that exist together write under the same slot numbers.
u32 IconSpy(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id >= GM_SKIMG_MSG_CAPTURE && msg->id <= GM_SKIMG_MSG_SKILL) {
        std::string v;
        if (msg->id == GM_SKIMG_MSG_CHARGE) {
            // A null charge pointer is a valid message, sent for slots without an adrenaline
            // skill, and is logged as "null" instead of being read.
            const auto* c = reinterpret_cast<const GmCtlSkCharge*>(wparam);
            v = c ? std::to_string(c->value) + "/" + std::to_string(c->maximum) : "null";
        } else if (msg->id == GM_SKIMG_MSG_RECHARGE) {
            const auto* t = reinterpret_cast<const GmCtlSkTimes*>(wparam);
            // A stream prints 4.0f as "4" and infinity as "inf", where std::to_string would give
            // "4.000000"; the expected strings rely on the short form.
            std::ostringstream o;
            o << t->remaining << "/" << t->total;
            v = o.str();
        } else if (msg->id != GM_SKIMG_MSG_BLINK) {
            v = std::to_string(wparam);
        }
        g_iconLog.push_back(std::to_string(FrFrameGetId(FrFrameGetParent(msg->frame))) + ":" +
                            std::to_string(msg->id) + "=" + v);
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Shared fixture: it owns the parent frame for the bars, a listener frame that plays the rest of
// the interface, and the helpers that build messages.
class SkBar : public skhelp::SkTexts {
protected:
    // Both kits have to be installed before the first Def, since Def writes the skill into each of
    // their worlds. TearDown undoes this in reverse, destroying the frames while the kits are
    // still in place.
    void SetUp() override {
        SkTexts::SetUp();
        skkit::Install();
        skbar::Install();
        g_iconLog.clear();
        for (u32 s : {kA, kB, kC, kD, kE, 411u, 3068u})
            Def(s);
        W().player = kPlayer;
        W().heroes = {kHero};
        W().bars[kPlayer] = {};
        W().bars[kHero] = {};
        m_parent = Parent();
        m_listener = Make(0, 1);
        for (u32 id : {u32(GM_SKBAR_EVENT_WHO_EDITS), u32(GM_SKBAR_EVENT_HERO_TOGGLE), u32(GM_SKBAR_EVENT_DECK_OPEN)})
            FrFrameSubscribe(m_listener, id);
        // Answers the bar's questions by writing through the pointer in lparam. m_editing and
        // m_toggle are read when the question arrives, so a test may change them at any time
        // before the bar asks. The deck request goes into the same list as client commands, which
        // lets TakeSent show it too.
        frtest::OnMessage(1, [this](const FrMessage* m, FrParam w, FrParam l) -> std::optional<u32> {
            if (m->id == GM_SKBAR_EVENT_WHO_EDITS && l)
                *reinterpret_cast<AgentId*>(l) = m_editing;
            else if (m->id == GM_SKBAR_EVENT_HERO_TOGGLE && l)
                *reinterpret_cast<u32*>(l) = m_toggle;
            else if (m->id == GM_SKBAR_EVENT_DECK_OPEN && w)
                W().sent.push_back("deck " + std::to_string(*reinterpret_cast<const u32*>(w)));
            else
                return std::nullopt;
            return 0u;
        });
    }
    void TearDown() override {
        FrFrameDestroy(m_parent);
        FrFrameDestroy(m_listener);
        skbar::Remove();
        skkit::Remove();
        SkTexts::TearDown();
    }
    // Registers a skill for the bar and copies the record to the icon kit. The copy is taken here,
    // so a field changed later through the returned reference does not reach the icon's record and
    // must be set there separately.
    static ConstSkillRecord& Def(u32 skill, u32 flags = 0, u32 targetKind = 0, u32 linked = CONST_SKILL_COUNT) {
        ConstSkillRecord& r = skbar::Define(skill, flags, targetKind, linked);
        skkit::W().skills[skill] = r;
        return r;
    }
    // Changes the client's side only. A bar that already exists learns of it from a
    // SKILL_EVENT_BAR broadcast.
    static void Put(AgentId agent, u32 slot, u32 skill, u32 copy = 0) { W().bars[agent][slot] = {skill, copy}; }
    // Builds a bar in the usual order of use: create it, then assign its agent. The spies go on in
    // between, so the log also holds the messages of the first fill.
    FrHandle Bar(u32 style, AgentId agent, FrRect r = {100, 100, 500, 150}) {
        const FrHandle bar = Control(m_parent, GmSkBarProc, style, 0, "bar", r);
        for (u32 i = 0; i < GM_SKBAR_SLOTS; ++i)
            FrFramePushProc(FrFrameGetChild(FrFrameGetChild(bar, i), GM_SKBAR_ICON), IconSpy, 0);
        FrFrameSend(bar, GM_SKBAR_MSG_AGENT, agent, 0);
        Paint();
        return bar;
    }
    static FrHandle SlotOf(FrHandle bar, u32 i) { return FrFrameGetChild(bar, i); }
    // The from value is the source slot's number for a drag within a bar, or GM_SKBAR_FROM_LIST
    // for a skill dragged out of a list.
    static void Drop(FrHandle slot, u32 skill, AgentId agent, u32 from) {
        const GmSkDragPayload p{skill, agent, from};
        FrDragMsg d{0, 0, GM_SKBAR_DRAG_KIND, &p, 0, 0, 0};
        Sys(slot, FR_MSG_DROP, FrParam(&d), 0);
    }
    static i32 Over(FrHandle slot, u32 skill, AgentId agent, u32 from) {
        const GmSkDragPayload p{skill, agent, from};
        // Starting at -1 tells a slot that wrote no answer apart from one that refused with 0.
        i32 answer = -1;
        FrDragMsg d{0, 0, GM_SKBAR_DRAG_KIND, &p, intptr_t(&answer), 0, 0};
        Sys(slot, FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
        return answer;
    }
    static void Press(FrHandle slot) {
        const FrMouseMsg m{0, 0, 10, 10, 1, 1, 0};
        Sys(slot, FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
    }
    static std::vector<std::string> IconLog(u32 slot, u32 id) {
        std::vector<std::string> out;
        // The trailing "=" keeps one message id from matching a longer one that starts with the
        // same digits: "1:5=" does not match a line beginning "1:57=".
        const std::string head = std::to_string(slot) + ":" + std::to_string(id) + "=";
        for (const std::string& line : g_iconLog)
            if (line.rfind(head, 0) == 0)
                out.push_back(line.substr(head.size()));
        return out;
    }
    // Broadcast arguments travel as an array of 32-bit words, and the receiver gets a pointer to
    // it. The array lives just for the duration of this call.
    static void Broadcast(u32 id, const std::vector<u32>& words) {
        FrMsgBroadcast(id, FrParam(words.data()), 0);
    }
    // Seconds share the word array with integers, so the float's bits are copied unchanged; a cast
    // to u32 would turn 1.5 into 1.
    static u32 FloatBits(float f) {
        u32 w;
        std::memcpy(&w, &f, sizeof w);
        return w;
    }
    FrHandle m_parent = 0, m_listener = 0;
    AgentId m_editing = 0;
    u32 m_toggle = 0;
};

TEST_F(SkBar, GridDockAndSlotsAgainstTheOracle) {
    struct Grid {
        float w, h;
        u32 style;
    };
    // 0.3125, 1.25 and 5 lie halfway between two shapes.
    const Grid grids[] = {{800, 100, 0}, {100, 800, 0}, {400, 200, 0}, {100, 320, 0}, {250, 200, 0},
                          {500, 100, 0}, {800, 100, 0x4000}, {400, 200, 0x4000}, {300, 0, 0}, {64, 64, 0}};
    struct Dock {
        float x, y, w, h;
    };
    // Taking x and y as a corner, the last case has its centre at 775 + 25 = 800 and 575 + 25 =
    // 600, the exact middle of 1600 x 1200, where no side is nearer by proportion.
    const Dock docks[] = {{400, 50, 400, 50}, {400, 1000, 400, 50}, {100, 300, 50, 400}, {1400, 300, 50, 400},
                          {775, 575, 50, 50}};
    std::ostringstream script;
    for (const Grid& g : grids) {
        script << "grid " << g.w << " " << g.h << " " << g.style << "\n";
        for (u32 i = 0; i < GM_SKBAR_SLOTS; ++i)
            script << "slot " << g.w << " " << g.h << " " << g.style << " " << i << "\n";
    }
    for (const Dock& d : docks)
        script << "dock " << d.x << " " << d.y << " " << d.w << " " << d.h << " 1600 1200\n";
    const std::vector<std::string> lines = skkit::RunOracle(script.str(), "skill_bar_oracle.py");
    // Each grid yields one line for its shape and eight for its slots, so ten grids and five docks
    // make 10 * 9 + 5 = 95 lines. Stopping on a wrong count keeps the lines[at++] reads below
    // within bounds.
    ASSERT_EQ(lines.size(), std::size(grids) * 9 + std::size(docks));
    // Four decimals on both sides let floats be compared as text with the script's output.
    auto fmt = [](float v) {
        char b[32];
        snprintf(b, sizeof b, "%.4f", v);
        return std::string(b);
    };
    size_t at = 0;
    for (const Grid& g : grids) {
        const GmSkBarGrid grid = GmSkBarGridFor(g.w, g.h, g.style);
        EXPECT_EQ(std::to_string(grid.columns) + " " + std::to_string(grid.rows) + " " + fmt(grid.cell), lines[at++])
            << g.w << "x" << g.h;
        // A height of 0 is tested on the grid function alone and no bar is built. The eight slot
        // lines were still requested, so the index steps over them to stay in line with the next
        // grid.
        if (g.h == 0) {
            at += GM_SKBAR_SLOTS;
            continue;
        }
        const FrHandle bar = Bar(g.style, kPlayer, {0, 0, g.w, g.h});
        FrSize wanted{};
        const FrMeasureRecord m{g.w, g.h, &wanted};
        Sys(bar, FR_MSG_MEASURE, FrParam(&m), 0);
        // The bar asks for the space its cells fill, which can be less than the space it was
        // offered.
        EXPECT_FLOAT_EQ(wanted.width, float(grid.columns) * grid.cell);
        EXPECT_FLOAT_EQ(wanted.height, float(grid.rows) * grid.cell);
        for (u32 i = 0; i < GM_SKBAR_SLOTS; ++i) {
            FrPoint pos{};
            FrSize size{};
            FrFrameGetGeometry(SlotOf(bar, i), &pos, &size, nullptr, nullptr);
            EXPECT_EQ(fmt(pos.x) + " " + fmt(pos.y) + " " + fmt(size.width), lines[at++]) << g.w << "x" << g.h;
        }
        FrSize slot0{};
        FrFrameSend(bar, GM_SKBAR_MSG_SLOT_SIZE, 0, FrParam(&slot0));
        EXPECT_FLOAT_EQ(slot0.width, grid.cell);
        FrFrameDestroy(bar);
    }
    for (const Dock& d : docks)
        EXPECT_EQ(std::to_string(GmSkBarDockSide(d.x, d.y, d.w, d.h, 1600, 1200)), lines[at++]);
}

TEST_F(SkBar, BackgroundRowPerDockSideAndVariant) {
    // Bars placed at the bottom, left, right and top of the parent, in maps
    // of instance type 0 (unlocked art) and 1 (locked art).
    const FrRect places[4] = {{400, 20, 800, 70}, {20, 300, 70, 700}, {1500, 300, 1550, 700}, {400, 1100, 800, 1150}};
    std::ostringstream script;
    for (u32 variant = 0; variant < 2; ++variant)
        for (u32 side = 0; side < 4; ++side) {
            const FrRect& p = places[side];
            script << "art " << side << " " << variant << " 0 0 " << p.right - p.left << " " << p.top - p.bottom
                   << "\n";
        }
    const std::vector<std::string> lines = skkit::RunOracle(script.str(), "skill_bar_oracle.py");
    ASSERT_EQ(lines.size(), 8u);
    for (u32 variant = 0; variant < 2; ++variant)
        for (u32 side = 0; side < 4; ++side) {
            // Variant 1 is the unlocked art, which goes with instance type 0, so the two numbers
            // run opposite ways.
            W().instance = variant == 1 ? 0 : 1;
            const FrHandle bar = Bar(0x2000, kPlayer, places[side]);
            Paint();
            const std::vector<RecModel*> art = Models(bar, 0);
            ASSERT_EQ(art.size(), 1u) << side << " " << variant;
            // The nine-grid's first vertex is its rectangle's first corner and
            // its last the opposite one: mirrored rows start at the far side.
            const std::vector<float>& v = art[0]->geosets.at(0)->vertices;
            // A nine-grid has 4 x 4 = 16 vertices, so the division gives the floats per vertex.
            // With 5 floats each, for example, there are 80 in all and the last vertex starts at
            // 80 - 5 = 75.
            const size_t stride = v.size() / 16;
            char got[96];
            snprintf(got, sizeof got, "%.4f %.4f %.4f %.4f", v[0], v[1], v[v.size() - stride],
                     v[v.size() - stride + 1]);
            EXPECT_EQ(got, lines[side + 4 * variant]) << "side " << side << " variant " << variant;
            EXPECT_EQ(art[0]->materials.at(0)->textures.at(0)->label, Label(GmSkBarArt(side, variant).file));
            FrFrameDestroy(bar);
        }
}

// Drops one skill from the list onto a bar and compares the exact commands. They read "set agent
// slot skill copy", and a skill of 0 empties the slot. Order matters: a copy leaves its old slot
// before it is set in the new one.
TEST_F(SkBar, PlacementFromAList) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        AgentId agent;
        u32 dropped, slot;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"not owned", [] {}, kPlayer, kA, 2, {}},
        {"one copy owned, none on the bar", [] { W().owned[kA] = 1; }, kPlayer, kA, 2, {"set 50 2 11 0"}},
        {"a single copy on the bar moves",
         [] {
             // The one owned copy already lies in slot 5, so no spare is left: slot 5 is emptied
             // and the same copy 0 goes into slot 2.
             W().owned[kA] = 1;
             Put(kPlayer, 5, kA);
         },
         kPlayer, kA, 2, {"set 50 5 0 0", "set 50 2 11 0"}},
        {"two copies owned, one on the bar: the second copy",
         [] {
             // Slot 5 holds copy 0 and a second copy is owned, so copy 1 goes into slot 2 and slot
             // 5 keeps its skill.
             W().owned[kA] = 2;
             Put(kPlayer, 5, kA);
         },
         kPlayer, kA, 2, {"set 50 2 11 1"}},
        {"both copies on the bar: the lowest copy-0 slot empties",
         [] {
             // With both copies in use one has to move. Slot 4 holds copy 0 and gives it up to
             // slot 1, while copy 1 stays in slot 6.
             W().owned[kA] = 2;
             Put(kPlayer, 6, kA, 1);
             Put(kPlayer, 4, kA, 0);
         },
         kPlayer, kA, 1, {"set 50 4 0 0", "set 50 1 11 0"}},
        {"skill-set map without the seed: owned copies count",
         [] {
             W().map = 1;
             W().owned[kA] = 1;
         },
         kPlayer, kA, 0, {"set 50 0 11 0"}},
        {"maps 721-725 allow every skill", [] { W().map = 723; }, kPlayer, kA, 0, {"set 50 0 11 0"}},
        {"a hero's bar takes one copy", [] {}, kHero, kB, 3, {"set 60 3 12 0"}},
        {"a hero's bar with the copy on it moves it", [] { Put(kHero, 0, kB); }, kHero, kB, 3,
         {"set 60 0 0 0", "set 60 3 12 0"}},
        {"the replacement skill goes in",
         [] {
             // kC is replaced by its linked skill kD. Ownership is set for kD (14) alone, so the
             // drop of 13 succeeds on the replacement and 14 is what gets sent.
             W().owned[kD] = 1;
             Def(kC, SKILL_FLAG_LINKED, 0, kD);
         },
         kPlayer, kC, 7, {"set 50 7 14 0"}},
        {"3068 arrives as 411", [] { W().owned[411] = 1; }, kPlayer, 3068, 7, {"set 50 7 411 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp ran once for the whole table, so the world, skills and empty bars are prepared
        // again for each case. The case's own setup then has to run before the bar is made,
        // because the bar reads its skills on creation.
        skbar::Install();
        for (u32 s : {kA, kB, kC, kD, kE, 411u, 3068u})
            Def(s);
        W().player = kPlayer;
        W().heroes = {kHero};
        W().bars[kPlayer] = {};
        W().bars[kHero] = {};
        c.setup();
        const FrHandle bar = Bar(0x3800, c.agent);
        Drop(SlotOf(bar, c.slot), c.dropped, c.agent, GM_SKBAR_FROM_LIST);
        EXPECT_EQ(skbar::TakeSent(), c.sent);
        FrFrameDestroy(bar);
    }
}

TEST_F(SkBar, SkillSetsAndConflicts) {
    // A map that uses skill sets, with the set chosen: only skills of the
    // set for their profession or the common pool.
    u32 setMap = 0;
    // Searches for the first map with skill sets instead of fixing a number, so the test follows
    // the compiled mission table. The assertion after it catches a table with no such map.
    while (setMap < CONST_MISSION_COUNT && !ConstMapUsesSkillSet(setMap))
        ++setMap;
    ASSERT_LT(setMap, CONST_MISSION_COUNT);
    W().map = setMap;
    W().prefValues[GM_SK_PREF_SKILL_SET] = 7;
    // Both skills are owned but only kB belongs to the set, so the drop of kA sends nothing and
    // the single command is for 12.
    W().owned[kA] = W().owned[kB] = 1;
    W().skillSet = {{kB, 0}};
    const FrHandle bar = Bar(0x3800, kPlayer);
    Drop(SlotOf(bar, 0), kA, kPlayer, GM_SKBAR_FROM_LIST);
    Drop(SlotOf(bar, 0), kB, kPlayer, GM_SKBAR_FROM_LIST);
    EXPECT_EQ(skbar::TakeSent(), (std::vector<std::string>{"set 50 0 12 0"}));

    // Conflicts empty in ascending slot order, one notice per limited skill.
    W().map = CONST_MISSION_COUNT;
    W().owned[kE] = 1;
    Def(kC, SKILL_FLAG_LIMITED);
    Def(kD, SKILL_FLAG_LIMITED);
    Put(kPlayer, 6, kC);
    Put(kPlayer, 1, kB);
    Put(kPlayer, 3, kD);
    // The list names the conflicts in the order kC, kB, kD, which lie in slots 6, 1 and 3. The
    // commands come in slot order 1, 3, 6 instead, and kB, not being limited, leaves without a
    // notice.
    W().conflictsWith[kE] = {kC, kB, kD};
    // The bar was built before these skills were put on it, so it must reload before the drop.
    Broadcast(SKILL_EVENT_BAR, {kPlayer});
    Drop(SlotOf(bar, 0), kE, kPlayer, GM_SKBAR_FROM_LIST);
    EXPECT_EQ(skbar::TakeSent(), (std::vector<std::string>{"set 50 1 0 0", "set 50 3 0 0", "post 10",
                                                           "set 50 6 0 0", "post 10", "set 50 0 15 0"}));
    ASSERT_EQ(W().posts.size(), 2u);
    // The notices follow the slots: the first names kD from slot 3, the second kC from slot 6.
    for (u32 i = 0; i < 2; ++i) {
        const TextWord* want = TextEncodeIdArgs(
            GM_SKBAR_REMOVED_TEXT,
            {TextArgNum(1, 3), TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(skbar::Record(i ? kC : kD)->name))});
        EXPECT_EQ(W().posts[i], skhelp::Words(want));
    }
}

TEST_F(SkBar, MovesSwapsAndWhatADragOverAccepts) {
    W().instance = 1;
    Put(kPlayer, 2, kA);
    Put(kPlayer, 5, kB);
    const FrHandle bar = Bar(0x3000, kPlayer);
    // A swap and a move send the same command, source slot then target slot. The bar does not
    // change its own slots on sending, so slot 2 still counts as holding kA for the next drop.
    Drop(SlotOf(bar, 5), kA, kPlayer, 2);  // swap
    Drop(SlotOf(bar, 6), kA, kPlayer, 2);  // move into an empty slot
    Drop(SlotOf(bar, 6), kA, kPlayer, 3);  // the source no longer holds it
    EXPECT_EQ(skbar::TakeSent(), (std::vector<std::string>{"move 50 2 5", "move 50 2 6"}));

    struct OverCase {
        u32 instance;
        u32 skill;
        AgentId agent;
        u32 from, slot;
        i32 answer;
    };
    // An answer of 3 accepts and 0 refuses. A list skill is refused in instance type 1 but
    // accepted in type 0. The other refusals are a foreign agent, a skill that slot 2 does not
    // hold (it has kA, not kB), and a number beyond the skill table.
    const OverCase overs[] = {
        {1, kA, kPlayer, 2, 5, 3},        {1, kA, kPlayer, GM_SKBAR_FROM_LIST, 6, 0},
        {0, kA, kPlayer, GM_SKBAR_FROM_LIST, 6, 3}, {1, kA, kOther, 2, 5, 0},
        {1, kB, kPlayer, 2, 5, 0},        {1, 5000, kPlayer, 2, 5, 0},
    };
    for (const OverCase& o : overs) {
        W().instance = o.instance;
        EXPECT_EQ(Over(SlotOf(bar, o.slot), o.skill, o.agent, o.from), o.answer)
            << o.instance << " " << o.skill << " " << o.agent << " " << o.from;
    }
    // The last drag over slot 5 was refused, so its icon must end with the drop mark off.
    EXPECT_EQ(IconLog(5, GM_SKIMG_MSG_DROP).back(), "0");

    // A slot taken off the bar by the deck builder (answer 5) empties.
    for (const intptr_t answer : {intptr_t(0), intptr_t(3), intptr_t(5)}) {
        // Here the answer travels as the value itself, whereas the drag-over message carries a
        // pointer to write it to. Of the three values, 5 alone leads to a command.
        FrDragMsg d{0, 0, GM_SKBAR_DRAG_KIND, nullptr, answer, 0, 0};
        Sys(SlotOf(bar, 2), FR_MSG_DRAG_END, FrParam(&d), 0);
    }
    EXPECT_EQ(skbar::TakeSent(), (std::vector<std::string>{"set 50 2 0 0"}));
}

// No bar frame is needed, since GmSkUseSkillbarSlot works from the client state. A live, valid
// selection comes first, then the player if valid, then a live, valid automatic target, which also
// becomes the selection. After that a live selection is sent even if it is not valid for the
// skill, and failing that 0.
TEST_F(SkBar, UseChoosesTheTarget) {
    struct Case {
        const char* name;
        u32 kind;
        AgentId selected;
        bool selectedLive, selectedValid, selfValid;
        AgentId automatic;
        bool autoLive, autoValid, modifier;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"target kind 0", 0, kFoe, true, true, true, 0, false, false, false, {"use 50 0 0 0"}},
        {"live valid selection", 5, kFoe, true, true, true, 0, false, false, false, {"use 50 0 80 0"}},
        {"dead selection, self", 5, kFoe, false, true, true, 0, false, false, false, {"use 50 0 50 0"}},
        {"automatic target becomes the selection", 5, 0, false, false, false, kOther, true, true, false,
         {"use 50 0 70 0", "select 70"}},
        {"dead automatic target: the live selection", 5, kFoe, true, false, false, kOther, false, true, false,
         {"use 50 0 80 0"}},
        {"nothing fits: no target", 5, kFoe, false, false, false, kOther, true, false, false, {"use 50 0 0 0"}},
        {"modifier passed", 5, kFoe, true, true, false, 0, false, false, true, {"use 50 0 80 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Def(kA, 0, c.kind);
        Put(kPlayer, 0, kA);
        W().selected = c.selected;
        W().autoTarget = c.automatic;
        // Both sets are filled from the case's flags, so entries left by the previous case would
        // make a dead or unsuitable agent pass.
        W().live.clear();
        W().targetable.clear();
        if (c.selectedLive)
            W().live.insert(c.selected);
        if (c.autoLive)
            W().live.insert(c.automatic);
        if (c.selectedValid)
            W().targetable.insert({c.kind, c.selected});
        if (c.selfValid)
            W().targetable.insert({c.kind, kPlayer});
        if (c.autoValid)
            W().targetable.insert({c.kind, c.automatic});
        W().modifier = c.modifier;
        GmSkUseSkillbarSlot(kPlayer, 0);
        EXPECT_EQ(skbar::TakeSent(), c.sent);
    }
    // Slot 1 was left empty by SetUp, and using it must send nothing.
    GmSkUseSkillbarSlot(kPlayer, 1);  // an empty slot
    EXPECT_TRUE(skbar::TakeSent().empty());
}

// One press can toggle a hero's slot, announce, open the deck builder, use, cancel or start a
// drag. The table fixes which of these wins for a given style, agent, instance type, modifier and
// toggle answer.
TEST_F(SkBar, ClickTable) {
    struct Case {
        const char* name;
        u32 style;
        AgentId agent;
        u32 instance;
        bool modifier;
        u32 toggle;
        u32 inUse;
        std::vector<std::string> sent;
        bool drags;
    };
    const Case cases[] = {
        {"hero toggle mode", 0x3000, kHero, 1, false, 1, 0, {"hero toggle 60 3"}, false},
        {"modifier in a town announces", 0x3800, kPlayer, 0, true, 0, 0, {"announce 9 50"}, false},
        {"town mode opens the deck builder", 0x3800, kPlayer, 0, false, 0, 0, {"deck 50"}, false},
        {"use on the player's bar", 0x3000, kPlayer, 1, false, 0, 0, {"use 50 3 0 0"}, false},
        {"a hero uses its slot on the target", 0x3000, kHero, 1, false, 0, 0, {"hero use 60 3 80"}, false},
        {"a hero using the slot stops", 0x3000, kHero, 1, false, 0, 1, {"hero cancel 60 3"}, false},
        {"an editing bar drags", 0x4500, kPlayer, 0, false, 0, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        W().instance = c.instance;
        W().modifier = c.modifier;
        W().target = kFoe;
        m_toggle = c.toggle;
        W().inUse[{kHero, 3}] = c.inUse;
        Put(c.agent, 3, kA);
        const FrHandle bar = Bar(c.style, c.agent);
        // Discards anything sent while the bar was being built, so the comparison covers the press
        // alone.
        skbar::TakeSent();
        Press(SlotOf(bar, 3));
        EXPECT_EQ(skbar::TakeSent(), c.sent);
        EXPECT_EQ(FrGetDragSource() == SlotOf(bar, 3), c.drags);
        if (c.drags) {
            ASSERT_TRUE(FrGetDragImage());
            EXPECT_EQ(GmCtlSkImageGetSkill(FrGetDragImage()), kA);
            // Ends the drag so that it does not carry over into the next case or the press below.
            FrCancelDrag();
        }
        Press(SlotOf(bar, 4));  // an empty slot neither uses nor drags
        // A town bar may still react to an empty slot, as opening the deck builder needs no skill,
        // so it is exempt. The & binds tighter than ||, so the style test is the right-hand
        // operand.
        EXPECT_TRUE(skbar::TakeSent().empty() || c.style & GM_SKBAR_STYLE_TOWN);
        FrFrameDestroy(bar);
    }
}

// Follows client state into the icons, first when a bar is filled and then through broadcasts.
// From the second bar on, each matching broadcast is logged twice, once per bar.
TEST_F(SkBar, SlotShowsTheClientsBar) {
    W().instance = 1;
    Def(kA).adrenaline = 100;
    skkit::W().skills[kA].adrenaline = 100;
    Def(kB).recharge = 10;
    // The largest i32 stands for a recharge without end, and the icon receives it as infinity for
    // both the remaining and the total time.
    Def(kC).recharge = 0x7FFFFFFF;
    Put(kPlayer, 0, kA);
    Put(kPlayer, 1, kB);
    Put(kPlayer, 2, kB, 1);
    Put(kPlayer, 3, kC);
    W().charge[{kPlayer, 0}] = 40;
    // The client counts in milliseconds and the skill record in seconds, so 4000 of a 10 second
    // recharge becomes "4/10".
    W().recharge[{kPlayer, 1}] = 4000;
    // 15 seconds remain although the record says 10. The total is raised to match, giving "15/15",
    // so the remaining part does not exceed the whole.
    W().recharge[{kPlayer, 2}] = 15000;
    W().recharge[{kPlayer, 3}] = 0x7FFFFFFF;
    // Two keys are bound to slot 1's action, and the lower one, 12, is the key shown.
    W().keys[12] = GM_SKBAR_ACTION_FIRST + 1;
    W().keys[30] = GM_SKBAR_ACTION_FIRST + 1;
    const FrHandle bar = Bar(0x3000, kPlayer);
    EXPECT_EQ(IconLog(0, GM_SKIMG_MSG_CHARGE).back(), "40/100");
    EXPECT_EQ(IconLog(4, GM_SKIMG_MSG_CHARGE).back(), "null");
    EXPECT_EQ(IconLog(0, GM_SKIMG_MSG_RECHARGE).back(), "0/0");
    EXPECT_EQ(IconLog(1, GM_SKIMG_MSG_RECHARGE).back(), "4/10");
    EXPECT_EQ(IconLog(2, GM_SKIMG_MSG_RECHARGE).back(), "15/15");
    EXPECT_EQ(IconLog(3, GM_SKIMG_MSG_RECHARGE).back(), "inf/inf");
    EXPECT_EQ(IconLog(0, GM_SKIMG_MSG_READY).back(), "1");
    EXPECT_EQ(IconLog(4, GM_SKIMG_MSG_READY).back(), "0");
    EXPECT_EQ(IconLog(1, GM_SKIMG_MSG_KEY).back(), "12");
    EXPECT_EQ(IconLog(0, GM_SKIMG_MSG_KEY).back(), std::to_string(GM_SKIMG_NO_KEY));
    EXPECT_TRUE(FrFrameHasTip(SlotOf(bar, 0)));
    EXPECT_FALSE(FrFrameHasTip(SlotOf(bar, 4)));

    // Flag preference 52 hides the tooltips of bars without style 0x400.
    W().prefFlags[GM_SKBAR_PREF_NO_TIPS] = 1;
    // The message carries the preference's number and its new value. The existing bar drops its
    // tips on hearing it.
    const u32 pref[2] = {GM_SKBAR_PREF_NO_TIPS, 1};
    FrMsgBroadcast(GM_SKBAR_EVENT_PREFERENCE, FrParam(pref), 0);
    EXPECT_FALSE(FrFrameHasTip(SlotOf(bar, 0)));
    const FrHandle tips = Bar(0x3400, kPlayer);
    EXPECT_TRUE(FrFrameHasTip(SlotOf(tips, 0)));

    // Broadcasts for the slot's skill and copy reach its icon only.
    g_iconLog.clear();
    // Slots 1 and 2 both hold kB, as copies 0 and 1. This names copy 1 and so reaches slot 2,
    // while the next broadcast names copy 0 and reaches slot 1.
    Broadcast(SKILL_EVENT_RECHARGE, {kPlayer, kB, 1, FloatBits(3), FloatBits(9)});
    Broadcast(SKILL_EVENT_PENDING, {kPlayer, kB, 0, 1});
    // Another agent's activation must leave the player's icons unmarked, even though the skill and
    // copy match slot 1.
    Broadcast(SKILL_EVENT_ACTIVATION, {kOther, kB, 0, 1});
    Broadcast(SKILL_EVENT_SLOT_FLAG, {kPlayer, 3, 1});
    EXPECT_EQ(IconLog(2, GM_SKIMG_MSG_RECHARGE), (std::vector<std::string>{"3/9", "3/9"}));  // both bars
    EXPECT_TRUE(IconLog(1, GM_SKIMG_MSG_RECHARGE).empty());
    EXPECT_EQ(IconLog(1, GM_SKIMG_MSG_SPINNER).size(), 2u);
    EXPECT_TRUE(IconLog(1, GM_SKIMG_MSG_MARK_B).empty());
    EXPECT_EQ(IconLog(3, GM_SKIMG_MSG_MARK_A), (std::vector<std::string>{"1", "1"}));

    // A changed bar in a map of instance type 1 plays the capture burst.
    g_iconLog.clear();
    Put(kPlayer, 4, kD);
    Broadcast(SKILL_EVENT_BAR, {kPlayer});
    EXPECT_EQ(IconLog(4, GM_SKIMG_MSG_SKILL), (std::vector<std::string>{"14", "14"}));
    EXPECT_EQ(IconLog(4, GM_SKIMG_MSG_CAPTURE).size(), 2u);
    EXPECT_TRUE(IconLog(0, GM_SKIMG_MSG_CAPTURE).empty());
    // Slot numbers in this hint start at 6, so 6 + 5 means slot 5. The burst plays without any
    // change of skill.
    FrMsgBroadcast(GM_SKBAR_EVENT_HINT, 6 + 5, 0);
    EXPECT_EQ(IconLog(5, GM_SKIMG_MSG_CAPTURE).size(), 2u);
}

// A number beyond the skill table must not be looked up, so its slot acts as empty: no tip, drag
// or use. One log line is written when such a number first appears in the slot and another when it
// changes to 4000, but none for a reload that changes nothing.
TEST_F(SkBar, SkillsBeyondTheTableShowAsEmptySlots) {
    W().instance = 1;
    Put(kPlayer, 0, 5000);
    skhelp::LogLines log;
    const FrHandle bar = Bar(0x3000, kPlayer);
    EXPECT_EQ(GmSkBarSlotSkill(SlotOf(bar, 0)), 0u);
    EXPECT_FALSE(FrFrameHasTip(SlotOf(bar, 0)));
    EXPECT_EQ(log.Take().size(), 1u);
    Broadcast(SKILL_EVENT_BAR, {kPlayer});  // unchanged: no second line
    Broadcast(SKILL_EVENT_RECHARGE, {kPlayer, 5000, 0, FloatBits(3), FloatBits(9)});
    EXPECT_TRUE(log.Take().empty());
    Press(SlotOf(bar, 0));
    GmSkUseSkillbarSlot(kPlayer, 0);
    EXPECT_FALSE(FrGetDragSource());
    EXPECT_TRUE(skbar::TakeSent().empty());
    Put(kPlayer, 0, 4000);
    Broadcast(SKILL_EVENT_BAR, {kPlayer});
    EXPECT_EQ(log.Take().size(), 1u);
    // A valid skill afterwards brings the slot back to normal use.
    Put(kPlayer, 0, kA);
    Broadcast(SKILL_EVENT_BAR, {kPlayer});
    EXPECT_EQ(GmSkBarSlotSkill(SlotOf(bar, 0)), kA);
}

TEST_F(SkBar, TownBarsDarkenWhileTheDeckBuilderEdits) {
    // Set before the bars exist, since a new bar asks the listener who is being edited.
    m_editing = kPlayer;
    // The two styles differ in bit 0x800 alone, which is what makes the first a town bar.
    const FrHandle town = Bar(0x3800, kPlayer), plain = Bar(0x3000, kPlayer);
    EXPECT_TRUE(FrFrameGetChild(SlotOf(town, 0), GM_SKBAR_DARK));
    EXPECT_FALSE(FrFrameGetChild(SlotOf(plain, 0), GM_SKBAR_DARK));
    FrMsgBroadcast(GM_SKBAR_EVENT_DECK_AGENT, 0, 0);
    EXPECT_FALSE(FrFrameGetChild(SlotOf(town, 0), GM_SKBAR_DARK));
    // The one "1" and one "0" both come from the town bar; the plain bar sends its icons no
    // dimming message.
    EXPECT_EQ(IconLog(0, GM_SKIMG_MSG_DIMMED), (std::vector<std::string>{"1", "0"}));
    // The player's town bar darkens even when it is the hero who is being edited.
    FrMsgBroadcast(GM_SKBAR_EVENT_DECK_AGENT, kHero, 0);
    EXPECT_TRUE(FrFrameGetChild(SlotOf(town, 7), GM_SKBAR_DARK));
}

// A bar whose cached skill disagrees with the client stops the program instead of acting on stale
// data. EXPECT_DEATH runs its statement in a child process, so the mismatch is still there for the
// second check.
TEST_F(SkBar, ACacheThatDiffersFromTheClientIsFatal) {
    Put(kPlayer, 0, kA);
    const FrHandle bar = Bar(0x3000, kPlayer);
    Put(kPlayer, 0, kB);  // changed without its broadcast
    EXPECT_DEATH(Broadcast(SKILL_EVENT_RECHARGE, {kPlayer, kA, 0, FloatBits(3), FloatBits(9)}), "");
    EXPECT_DEATH(Over(SlotOf(bar, 0), kC, kPlayer, GM_SKBAR_FROM_LIST), "");
}

class SkWarmup : public SkBar {
protected:
    FrHandle Warmup() { return Control(m_parent, GmSkWarmupProc, 0, 0, "warmup", {100, 300, 500, 340}); }
    static void Started(AgentId agent, u32 skill, float seconds) {
        Broadcast(GM_SKWARM_EVENT_STARTED, {agent, skill, FloatBits(seconds)});
    }
    static std::vector<u32> Children(FrHandle f) {
        std::vector<u32> out;
        for (FrHandle c = FrFrameGetRelative(f, 0, 0); c; c = FrFrameGetRelative(f, 2, c))
            out.push_back(FrFrameGetId(c));
        return out;
    }
};

// Checks which activations get a progress child, how child ids advance and how each child fades. A
// time of 1.4 seconds is too short and 1.5 is enough; other agents' activations are ignored
// whatever their length.
TEST_F(SkWarmup, LongActivationsOfThePlayerShowABar) {
    const FrHandle w = Warmup();
    Started(kPlayer, kA, 1.4f);
    Started(kOther, kA, 3.0f);
    EXPECT_TRUE(Children(w).empty());
    Broadcast(GM_SKWARM_EVENT_STOPPED, {kPlayer, kA});  // no child: the id stays
    Started(kPlayer, kA, 1.5f);
    ASSERT_EQ(Children(w), (std::vector<u32>{0x1000001}));
    const FrHandle first = FrFrameGetChild(w, 0x1000001);
    u32 skill = 0;
    FrFrameSend(first, GM_SKPROG_MSG_GET_SKILL, FrParam(&skill), 0);
    EXPECT_EQ(skill, kA);
    EXPECT_EQ(FrHandleToRecord(first)->content.fadeFlags, 4u);
    Broadcast(GM_SKWARM_EVENT_STOPPED, {kPlayer, kA});
    EXPECT_EQ(FrHandleToRecord(first)->content.fadeFlags, 5u);
    Broadcast(GM_SKWARM_EVENT_FINISHED, {kPlayer, kA});  // nothing current
    Started(kPlayer, kB, 2.0f);
    // The first child took 0x1000001, its stop moved the id to 0x1000002, and this start moved it
    // once more before use. A finish with nothing current did not count.
    const FrHandle second = FrFrameGetChild(w, 0x1000003);  // the stop moved the id on
    ASSERT_TRUE(second);
    Broadcast(GM_SKWARM_EVENT_FINISHED, {kPlayer, kB});
    EXPECT_EQ(FrHandleToRecord(second)->content.fadeFlags, 5u);
    EXPECT_FLOAT_EQ(FrHandleToRecord(second)->content.fadeDuration, 2.0f);

    FrSize wanted{};
    // The wanted height is 32 in a wide frame, drops to 20 at a width of 100, and is held to 25
    // when the frame offers no more than that.
    for (const auto& [width, height, want] : {std::tuple{400.0f, 100.0f, 32.0f}, std::tuple{100.0f, 100.0f, 20.0f},
                                              std::tuple{400.0f, 25.0f, 25.0f}}) {
        const FrMeasureRecord m{width, height, &wanted};
        Sys(w, FR_MSG_MEASURE, FrParam(&m), 0);
        EXPECT_FLOAT_EQ(wanted.height, want);
    }
    // The id steps by one and wraps from 0x1FFFFFE back to 0x1000000, so it stays within its own
    // range.
    for (const auto& [id, next] : {std::pair{0x1000000u, 0x1000001u}, std::pair{0x1FFFFFDu, 0x1FFFFFEu},
                                   std::pair{0x1FFFFFEu, 0x1000000u}})
        EXPECT_EQ(GmSkWarmupNextId(id), next);
}

}  // namespace
}  // namespace GmSkBarTest
