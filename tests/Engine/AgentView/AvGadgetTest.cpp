/*
 * Tests gadget and item views against scripted models, sounds and events. A test creates views for
 * agents, starts an animation or pick-up, and advances time with AvFrame, so that events set in
 * SetUp fire between two chosen frames. Gadget events reveal held items and launch queued
 * projectiles, whose arrival in turn fires queued impacts. Results are read from view fields,
 * recorded model calls, sound and event lists, trigger counts and captured log lines. Records,
 * sequences and positions have to be in the fake world before the view that uses them is created.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvTrigger.h"
#include "tests/Engine/AgentView/AvLive.h"

namespace AvGadgetTest {

constexpr AgentId kGadget = 10;
constexpr u32 kGadgetKind = 3;
std::vector<std::u16string> s_logs;

// Copies the text, so a test can search it after the logging call has returned.
void Listen(u32, const char16_t* text) {
    s_logs.emplace_back(text);
}

// Keeps one byte of each 16-bit unit. It serves only to compare with recorded calls, whose file
// names are narrowed the same way.
std::string Narrow(const std::u16string& w) {
    return std::string(w.begin(), w.end());
}

class AvGadgetTest : public AvLiveTest {
protected:
    void SetUp() override {
        AvLiveTest::SetUp();
        s_logs.clear();
        LogAddListener(Listen);
        // The third value is a percentage: 150 shows up as the model call "scale 1.5".
        Fake().gadgetKinds[kGadgetKind] = {5000, 0x2, 150};
        Fake().gadgetKinds[4] = {5001, 0x0, 100};  // no sequences, not selectable
        // The order matters as well as the keys, since the tests expect "play index 1" for open
        // and "play index 2" for launch. Each inner pair is an event key and its time in seconds,
        // so opening fires at 0.4 and launching at 0.5.
        Fake().fileSequences[FakeFileName(5000)] = {
            {AV_SEQ_GADGET_IDLE, 1.0f, {}},
            {AV_SEQ_GADGET_OPEN, 2.0f, {{1, 0.4f}}},
            {AV_SEQ_GADGET_LAUNCH, 1.5f, {{1, 0.5f}}},
        };
        Fake().fileBlits[FakeFileName(5000)] = {1, 2};
        Fake().fileSequences[FakeFileName(AV_ITEM_APPEAR_FILE)] = {{0x1, 0.3f, {}}};
        Fake().effectFiles[7] = 9000;
        Fake().profile = {{0, 0, -40}, {250, 0, -40}, {500, 0, -40}};
        Fake().agents[kGadget].pos = {0, 0, 0, nullptr};
    }
    // The listener goes first, so nothing logged during the base tear-down reaches s_logs.
    void TearDown() override {
        LogRemoveListener(Listen);
        AvLiveTest::TearDown();
    }
    AvGadgetView* Gadget(AgentId agent = kGadget, u32 kind = kGadgetKind) {
        AvCreateGadgetView(agent, kind);
        return static_cast<AvGadgetView*>(AvGetGadgetView(agent));
    }
    // Stores the record and the position before creating the view. The model file follows from the
    // item number, so item 40 uses file 6040, which tests can then look for.
    AvItemView* Item(AgentId agent, u32 item, u32 type, float x = 50) {
        Fake().items[item] = {6000 + item, 0, type};
        Fake().agents[agent].pos = {x, 0, 0, nullptr};
        AvCreateItemView(agent, item);
        return static_cast<AvItemView*>(AvGetItemView(agent));
    }
    // Matches any part of a line, so text added around the message by the log does not matter.
    bool Logged(const std::u16string& line) {
        for (const std::u16string& l : s_logs)
            if (l.find(line) != std::u16string::npos)
                return true;
        return false;
    }
    TArray<HGrModel> list;
};

TEST_F(AvGadgetTest, ItemHeldByAGadgetAppearsAtTheOpenTrigger) {
    AvGadgetView* g = Gadget();
    const std::vector<std::string> made = FakeCallsOf(g->m_model);
    EXPECT_NE(std::find(made.begin(), made.end(), "layer 3"), made.end());
    EXPECT_NE(std::find(made.begin(), made.end(), "scale 1.5"), made.end());
    EXPECT_EQ(FakeCallsLike(g->m_model, "play ").back(), "play 921722417 7");

    // The hold is registered before the item has a view, so the item starts out hidden and makes
    // no sound on creation.
    AvItemHold(20, kGadget);
    AvItemView* item = Item(20, 40, 0);
    EXPECT_FALSE(item->m_flags & AV_FLAG_ITEM_SHOWN);
    EXPECT_EQ(item->Animate(0, 0.1f, &list), 0u);
    EXPECT_TRUE(Fake().sounds.empty());

    AvGadgetOpen(kGadget, 0);
    EXPECT_EQ(FakeCallsLike(g->m_model, "play index").back(), "play index 1 7");
    // The open event is at 0.4 s. The frames end at 0.39 and 0.41, one on each side of it.
    AvFrame(0.39f);
    EXPECT_FALSE(item->m_flags & AV_FLAG_ITEM_SHOWN);
    AvFrame(0.02f);
    ASSERT_TRUE(item->m_flags & AV_FLAG_ITEM_SHOWN);
    ASSERT_NE(item->m_appear, nullptr);
    EXPECT_EQ(FakeOf(item->m_appear)->file, FakeFileName(AV_ITEM_APPEAR_FILE));
    EXPECT_EQ(FakeCallsLike(item->m_appear, "attach child").back(),
              "attach child " + Narrow(FakeFileName(6040)) + " at 36543 0");
    // The drop sound waits until the appear sequence ends; being shown is not enough.
    EXPECT_TRUE(Fake().sounds.empty());
    EXPECT_EQ(item->Animate(0, 0.1f, &list), 1u);
    EXPECT_EQ(FakeCallsLike(item->m_appear, "update").size(), 1u);

    // 0.31 s passes the 0.3 s length of the appear sequence. Its model is then dropped, the marker
    // takes its place and the sound plays at the item's position.
    AvFrame(0.31f);  // the appear sequence is over
    EXPECT_EQ(item->m_appear, nullptr);
    ASSERT_NE(item->m_marker, nullptr);
    EXPECT_EQ(FakeOf(item->m_marker)->file, FakeFileName(AV_ITEM_MARKER_FILE));
    ASSERT_EQ(Fake().sounds.size(), 1u);
    EXPECT_EQ(Fake().sounds[0].name, FakeFileName(91602));
    EXPECT_EQ(Fake().sounds[0].position[0], 50.0f);
    EXPECT_EQ(AvItemHeldCount(), 0u);
}

TEST_F(AvGadgetTest, SoundsMarkersAndCinematicDrawing) {
    struct Row {
        u32 type, drop, pickup;
    };
    const Row rows[] = {{0, 91602, 91603}, {19, 91602, 91603}, {24, 91612, 91613},
                        {32, 91617, 91618}, {26, 91626, 91627}, {7, 91604, 91605},
                        {10, 91619, 91620}, {20, 91606, 91611}, {6, 91607, 91614}};
    for (const Row& r : rows) {
        u32 drop, pickup;
        AvItemSounds(r.type, &drop, &pickup);
        EXPECT_EQ(drop, r.drop) << r.type;
        EXPECT_EQ(pickup, r.pickup) << r.type;
    }

    AvItemView* plain = Item(30, 50, 3);
    AvItemView* six = Item(31, 51, 6);
    AvItemView* twentyOne = Item(32, 52, 21);
    // Created without the helper, which would overwrite the record with flags of 0.
    Fake().items[53] = {6053, 0x2000 | 0x4, 5};  // composite, no marker
    AvCreateItemView(33, 53);
    auto* bare = static_cast<AvItemView*>(AvGetItemView(33));
    EXPECT_NE(plain->m_marker, nullptr);
    EXPECT_EQ(bare->m_marker, nullptr);
    EXPECT_EQ(FakeOf(bare->m_model)->file, u"composite item");
    // Type 5 has no row above; its drop sound is the one listed for type 26.
    EXPECT_EQ(Fake().sounds.back().name, FakeFileName(91626));

    // During a cinematic, items of types 6 and 21 are still drawn while type 3 is hidden.
    AvSetViewState(AV_STATE_CINEMATIC);
    EXPECT_EQ(plain->Animate(0, 0.1f, &list), 0u);
    EXPECT_EQ(six->Animate(0, 0.1f, &list), 1u);
    EXPECT_EQ(twentyOne->Animate(0, 0.1f, &list), 1u);
    AvClearViewState(AV_STATE_CINEMATIC);
    EXPECT_EQ(plain->Animate(0, 0.1f, &list), 1u);
    // A nonzero first argument draws nothing, even though the same item was drawn just before.
    EXPECT_EQ(plain->Animate(1, 0.1f, &list), 0u);
}

TEST_F(AvGadgetTest, PickUpsSoundAndReportOnlyForTheFocusAgent) {
    AddScripted(60, 0, 0);
    AddScripted(61, 10, 0);
    AvManagerSetFocusAgent(61);
    AvItemView* theirs = Item(20, 41, 2);
    AvItemView* mine = Item(21, 42, 7, 70);
    Item(22, 43, 7);
    // Creating the items has already played their drop sounds, so the lists are emptied to leave
    // only what the pick-ups cause.
    Fake().sounds.clear();
    Fake().events.clear();

    AvItemPickedUp(20, 60);
    AvItemPickedUp(21, 61);
    u32 out;
    EXPECT_TRUE(theirs->m_flags & AV_FLAG_ITEM_HELD);
    EXPECT_EQ(theirs->PassesFilter(AV_KIND_ITEM, &out), 0u);
    // Removal of a held item is put off: the view remains until its picker's trigger runs.
    AvRemoveItemView(20);  // held: stays until the pick-up trigger
    ASSERT_EQ(AvGetItemView(20), theirs);
    AvItemPickedUp(22, kGadget);  // no character picker: gone at once
    EXPECT_EQ(AvGetItemView(22), nullptr);

    // The trigger destroys the views, so from here on they are looked up by agent and the old
    // pointers are not used.
    AvItemPickupTrigger(60);
    EXPECT_EQ(AvGetItemView(20), nullptr);
    EXPECT_TRUE(Fake().sounds.empty());
    AvItemPickupTrigger(61);
    EXPECT_EQ(AvGetItemView(21), nullptr);
    ASSERT_EQ(Fake().sounds.size(), 1u);
    EXPECT_EQ(Fake().sounds[0].name, FakeFileName(91605));
    EXPECT_EQ(Fake().sounds[0].position[0], 70.0f);
    // Counts over all three pick-ups, so a report for agent 60 or for the gadget would also fail
    // the test.
    u32 reported = 0;
    for (const FakeEvent& e : Fake().events) {
        if (e.id != AV_EVENT_ITEM_PICKED)
            continue;
        ++reported;
        EXPECT_EQ(e.picked.item, 42u);
        EXPECT_EQ(e.picked.picker, 61u);
    }
    EXPECT_EQ(reported, 1u);
    (void)mine;
}

TEST_F(AvGadgetTest, OwnedItemLabelsAndFilter) {
    AddScripted(60, 0, 0);
    AddScripted(61, 10, 0);
    AvManagerSetFocusAgent(61);
    AvItemView* item = Item(20, 41, 2);
    EXPECT_FALSE(item->m_flags & AV_FLAG_LABEL_BLOCKED);
    AvLabelRecord first, second;
    item->GetLabels(&first, &second);
    EXPECT_EQ(first.text[0], 0x100 + 0xFF);
    EXPECT_EQ(first.colour, 0u);

    // Agent 60 is not the focus agent, so the item counts as someone else's: its label turns grey
    // and is blocked.
    AvItemSetOwner(20, 60);
    EXPECT_TRUE(item->m_flags & AV_FLAG_LABEL_BLOCKED);
    item->GetLabels(&first, &second);
    EXPECT_EQ(first.text[0], 0x100 + 0xFE);
    EXPECT_EQ(first.colour, 0xFF808080u);
    u32 out;
    // The extra filter bit is what excludes blocked items. Without it the same item still passes.
    EXPECT_EQ(item->PassesFilter(AV_KIND_ITEM | 0x1000000, &out), 0u);
    EXPECT_EQ(item->PassesFilter(AV_KIND_ITEM, &out), 1u);
    AvItemSetOwner(20, 61);
    EXPECT_FALSE(item->m_flags & AV_FLAG_LABEL_BLOCKED);
    // The record is kept but reported as not existing, and the label must then have no text.
    Fake().missingItems.insert(41);
    item->GetLabels(&first, &second);
    EXPECT_EQ(first.text, nullptr);
}

TEST_F(AvGadgetTest, ItemsAreHitInAWiderCylinder) {
    AvItemView* item = Item(20, 41, 2);
    ASSERT_EQ(item->SelectionBound().radius, 20.0f);
    // The ray runs along x at y = 25 past an item at (50, 0), so it misses the radius of 20 by 5
    // units.
    const float origin[3] = {-50, 25, -60}, direction[3] = {1, 0, 0};
    float best = 1e9f;
    // The qualified call bypasses the item's override and shows that the ordinary cylinder misses.
    // The next call uses the same ray with the override.
    EXPECT_EQ(item->AvAgent::HitTest(origin, direction, &best), 0u);
    EXPECT_EQ(item->HitTest(origin, direction, &best), 1u);
    // The item's axis is 100 units along the ray, so a hit on the near side of the cylinder must
    // be closer than that.
    EXPECT_LT(best, 100.0f);
    EXPECT_EQ(item->SelectionBound().radius, 20.0f);  // put back
}

TEST_F(AvGadgetTest, RemovedGadgetStillLaunchesItsPendingProjectile) {
    Gadget();
    AvGadgetLaunch(kGadget);
    const float target[3] = {500, 0, 0};
    AvGadgetQueueProjectile(kGadget, target, 1.2f, 7, 99);
    AvGadgetQueueImpact(kGadget, 0x77, 5);
    EXPECT_EQ(AvGadgetQueuedImpactCount(), 1u);
    EXPECT_EQ(AvTriggerCount(), 2u);
    // No frame has run since the launch, so the event at 0.5 s is still pending. Removal has to
    // launch the projectile itself and leave no trigger behind for the missing gadget.
    AvRemoveGadgetView(kGadget);
    EXPECT_EQ(AvProjActiveCount(), 1u);
    EXPECT_EQ(AvGadgetQueuedImpactCount(), 0u);  // the impact fired too
    EXPECT_EQ(AvTriggerCount(), 0u);             // the arrival impact is dropped
    EXPECT_FALSE(Logged(u"Gadget lacks launch animation"));
}

TEST_F(AvGadgetTest, LaunchAtTheExecuteTagAndImpactsOnArrival) {
    AvGadgetView* g = Gadget();
    AvGadgetLaunch(kGadget);
    EXPECT_EQ(FakeCallsLike(g->m_model, "play index").back(), "play index 2 4");
    const float target[3] = {500, 0, 0};
    AvGadgetQueueProjectile(kGadget, target, 1.2f, 7, 99);
    // The frames end at 0.45 and 0.55 s, around the launch event at 0.5 s.
    AvFrame(0.45f);
    EXPECT_EQ(AvProjActiveCount(), 0u);
    AvFrame(0.1f);
    EXPECT_EQ(AvProjActiveCount(), 1u);
    AvGadgetQueueImpact(kGadget, 0x77, 5);
    EXPECT_EQ(AvTriggerCount(), 1u);  // joined the arrival trigger
    // The flight lasts 1.2 s. After 1.1 s the impact still waits, and after 1.3 s it has fired.
    AvFrame(1.1f);
    EXPECT_EQ(AvGadgetQueuedImpactCount(), 1u);
    AvFrame(0.2f);
    EXPECT_EQ(AvGadgetQueuedImpactCount(), 0u);

    // A gadget without the animation logs and launches at once.
    Fake().agents[11].pos = {0, 100, 0, nullptr};
    Gadget(11, 4);
    AvGadgetLaunch(11);
    EXPECT_TRUE(Logged(u"Gadget lacks launch animation"));
    EXPECT_TRUE(Logged(u"Gadget launch animation lacks execute trigger"));
}

TEST_F(AvGadgetTest, TeamColoursEmblemsAndSelection) {
    // Static, so the array outlives this function while the fake team still points to it.
    static const u32 emblem[4] = {1, 2, 3, 4};
    Fake().teams[1] = {3, nullptr};
    Fake().teams[2] = {5, emblem};
    AvGadgetView* g = Gadget();
    const std::string banner = Narrow(FakeFileName(5000)) + " blit 2";
    // A team with an emblem gets a dyed texture, and one without only a colour adjustment. Both
    // apply to blit 2 of the gadget's file.
    AvGadgetSetTeam(kGadget, 2);
    EXPECT_EQ(Fake().textures.back(), "dyed " + banner + " 5");
    AvGadgetSetTeam(kGadget, 1);
    // "adjust " has 7 characters, so only the call name and its target are compared, not the
    // colour values after them.
    EXPECT_EQ(Fake().textures.back().compare(0, 7 + banner.size(), "adjust " + banner), 0);
    Fake().textures.clear();
    AvGadgetSetTeamColor(kGadget, 0);
    EXPECT_TRUE(Fake().textures.empty());
    // Only the texture list was cleared. The model's calls were not, so the 4 includes restores
    // from the earlier team changes.
    EXPECT_EQ(FakeCallsLike(g->m_model, "restore").size(), 4u);
    // The call runs in a child process, so its end leaves this test's state untouched. Team 99 has
    // no record.
    EXPECT_DEATH(AvGadgetSetTeam(kGadget, 99), "");

    u32 out;
    EXPECT_EQ(g->PassesFilter(AV_KIND_GADGET, &out), 1u);
    AvGadgetSetInteractive(kGadget, 0);
    EXPECT_EQ(g->PassesFilter(AV_KIND_GADGET, &out), 0u);
    AvGadgetSetInteractive(kGadget, 1);
    EXPECT_EQ(g->PassesFilter(AV_KIND_GADGET, &out), 1u);
    AvHighlight h;
    g->GetHighlight(1, &h);
    EXPECT_EQ(h.colour, 0xFF00FF00u);
    EXPECT_EQ(h.ringStyle, 1u);
    // Kind 4 lacks the 0x2 flag that kind 3 carries, and its gadget is refused without any call to
    // AvGadgetSetInteractive.
    EXPECT_EQ(Gadget(12, 4)->PassesFilter(AV_KIND_GADGET, &out), 0u);
}

}  // namespace AvGadgetTest
