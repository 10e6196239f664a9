// The agent view as the program runs it: the character client's calls reach
// it only while a map runs it, its views follow the agent world's displayed
// agents as the frame steps it, a selection the server names without a view
// is refused, and the stop leaves no view behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/CliModule.h"
#include "Client/Cinematic/CiCli.h"
#include "Client/Cinematic/CiScript.h"
#include "Client/Gadget/GdCli.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliItem.h"
#include "Client/Item/ItCliView.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgKind.h"
#include "Engine/Agent/AgNotify.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharModel.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvViews.h"
#include "Program/ClientProgram.h"
#include "Text/CharData.h"
#include "Text/ConstItem.h"
#include "Text/TextCoded.h"
#include "Ui/Game/GmViewEvents6.h"
#include "Ui/Pregame/UiLoading.h"
#include "tests/Base/os/FileFake.h"

namespace ProgramAgentViewTest {

constexpr u32 kKind = 8;  // a kind no module of the program registers
constexpr AgentId kWalker = 7, kStander = 9, kViewless = 12;

void Place(AgentId id, float x, float y) {
    AgAgentInit in = {};
    in.id = id;
    in.kind = kKind;
    in.position = {x, y, 0, nullptr};
    in.direction[0] = 1;
    in.speed = 200;
    in.speedFraction = 1;
    in.radius = 20;
    in.destination = in.legEnd = AgentPosNone();
    AgAgentCreate(in);
}

class ProgramAgentView : public testing::Test {
protected:
    PropContext* previous = nullptr;
    PropContext* context = nullptr;
    // The view opens its textures from an archive, here an empty one.
    FakeFileLayer layer;
    HArchive archive = nullptr;

    void SetUp() override {
        ClientProgramModules();
        ClientPlugScreens();
        FileSetLayer(&layer);
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(archive, nullptr);
        ArchiveSetDefault(archive);
        RandRegisterSlot();  // the views' fidgets draw from the context's generator
        previous = PropGetContext();
        context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context);
        AgWorldSetBounds({-3072, -3072, 3072, 3072});
        AgRegisterKind(kKind, [](AgentId, u32, u32, AgNotifyCallback* callback, void** object) {
            *callback = [](const AgNotifyRecord*) {};
            *object = nullptr;
        });
        for (AgentId id : {kWalker, kStander, kViewless})
            Place(id, 100.0f * float(id), 200);
        AgNotifyDeliver(AgWorldGet());
    }
    void TearDown() override {
        ClientAgentViewStop();
        AgRemoveAllAgents(1);
        AgNotifyDeliver(AgWorldGet());
        PropSetContext(previous);
        PropContextDestroy(context);
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        FileSetLayer(nullptr);
    }
    static u32 Count(const TList<AvAgent>& list) {
        u32 n = 0;
        for (const AvAgent* v = list.Head(); v; v = list.Next(v))
            ++n;
        return n;
    }
    static u32 CharViews() { return Count(AvCharViewList()); }
    static u32 OtherViews() { return Count(AvOtherViewList()); }
};

TEST_F(ProgramAgentView, ViewsLiveFromTheMapsStartToItsLeave) {
    const ChCliSeamOps& seam = ChCliSeam();
    // Before the map: nothing to show, nothing selected.
    seam.createNpcCharView(kStander, 0x20000002);
    EXPECT_EQ(seam.selectedAgent(), 0u);
    seam.selectAgent(kStander);
    EXPECT_EQ(ClientAgentViewLive(), 0u);

    ClientAgentViewStart();
    ClientAgentViewStart();  // a second start changes nothing
    EXPECT_EQ(ClientAgentViewLive(), 1u);
    EXPECT_EQ(CharViews(), 0u) << "a call before the start made a view";
    seam.createPlayerCharView(kWalker, 0x30000001, 1);
    seam.createNpcCharView(kStander, 0x20000002);
    EXPECT_NE(AvGetCharView(kWalker), nullptr);
    EXPECT_NE(AvGetCharView(kStander), nullptr);
    EXPECT_EQ(AvGetCharView(kViewless), nullptr);
    EXPECT_EQ(CharViews(), 2u);
    EXPECT_TRUE(AvIsCharPlayer(kWalker));

    // The observer focus names any agent: one without a view is refused and
    // the selection stays; one with a view is taken and cleared again.
    seam.selectAgent(kStander);
    EXPECT_EQ(seam.selectedAgent(), kStander);
    seam.selectAgent(kViewless);
    EXPECT_EQ(seam.selectedAgent(), kStander);
    seam.selectAgent(0);
    EXPECT_EQ(seam.selectedAgent(), 0u);

    seam.setCharProfessions(kStander, 3, 5);
    u32 primary = 0, secondary = 0;
    AvGetCharProfessions(kStander, &primary, &secondary);
    EXPECT_EQ(primary, 3u);
    EXPECT_EQ(secondary, 5u);

    seam.destroyCharView(kStander);
    EXPECT_EQ(AvGetCharView(kStander), nullptr);
    EXPECT_EQ(CharViews(), 1u);

    ClientAgentViewStop();
    ClientAgentViewStop();
    EXPECT_EQ(ClientAgentViewLive(), 0u);
    EXPECT_EQ(CharViews(), 0u);
    // After the leave the calls are dropped, and a new map starts empty.
    seam.createNpcCharView(kStander, 0x20000002);
    ClientAgentViewStart();
    EXPECT_EQ(CharViews(), 0u);
}

// The loading screen's still picture of the map and the game view's
// cinematic hold the views: while held the agent view is inactive and every
// view suspended, after it all is as before. Without a running agent view
// there is nothing to hold, an end without a begin changes nothing, and a
// hold taken before the agent view started again is not given back to the
// new run.
TEST_F(ProgramAgentView, TheLoadingPictureAndACinematicHoldTheViews) {
    const LdNeighbours& loading = *LdNeighboursInUse();
    const GmViewEvents6Neighbours& view = *GmViewEvents6NeighboursInUse();
    const struct {
        const char* seam;
        void (*begin)();
        void (*end)();
    } rows[] = {{"loading picture", loading.agentViewBegin, loading.agentViewEnd},
                {"cinematic", view.avFrameBegin, view.avFrameEnd}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.seam);
        r.begin();
        r.end();
        ClientAgentViewStart();
        EXPECT_TRUE(AvIsActive());
        ChCliSeam().createNpcCharView(kStander, 0x20000002);
        const AvAgent* v = AvGetCharView(kStander);
        ASSERT_NE(v, nullptr);
        for (u32 round = 0; round < 2; ++round) {
            r.begin();
            EXPECT_FALSE(AvIsActive());
            EXPECT_TRUE((v->m_flags & AV_FLAG_SUSPENDED));
            r.end();
            EXPECT_TRUE(AvIsActive());
            EXPECT_FALSE((v->m_flags & AV_FLAG_SUSPENDED));
            r.end();
            EXPECT_TRUE(AvIsActive());
        }
        // Held across a leave and the next map's start.
        r.begin();
        ClientAgentViewStop();
        ClientAgentViewStart();
        r.end();
        EXPECT_TRUE(AvIsActive());
        r.begin();
        EXPECT_FALSE(AvIsActive());
        r.end();
        EXPECT_TRUE(AvIsActive());
        ClientAgentViewStop();
    }
}

// The frame steps the displayed agents and the views read them: a walker's
// view goes where its agent goes, a stander's stays.
TEST_F(ProgramAgentView, AViewFollowsItsWalkingAgent) {
    ClientAgentViewStart();
    const ChCliSeamOps& seam = ChCliSeam();
    seam.createPlayerCharView(kWalker, 0x30000001, 1);
    seam.createNpcCharView(kStander, 0x20000002);
    ClientAgentViewStep(16);
    const AgentPos start = AgentGetPosition(kWalker);
    AgentMoveTo(kWalker, {start.x + 600, start.y, 0, nullptr}, 1, 0, 0);
    float firstX = 0;
    for (int frame = 0; frame < 60; ++frame) {
        ClientAgentViewStep(33);
        const AgentPos at = AgentGetPosition(kWalker);
        float view[3];
        AvGetAgentPosition(kWalker, view);
        EXPECT_NEAR(view[0], at.x, 1.0f) << frame;
        EXPECT_NEAR(view[1], at.y, 1.0f) << frame;
        if (frame == 0)
            firstX = view[0];
    }
    float walker[3], stander[3];
    AvGetAgentPosition(kWalker, walker);
    AvGetAgentPosition(kStander, stander);
    // About two seconds at 200 units a second.
    EXPECT_GT(walker[0] - firstX, 300.0f);
    EXPECT_NEAR(stander[0], 100.0f * kStander, 1.0f);
    EXPECT_NEAR(stander[1], 200.0f, 1.0f);
}

// The item on the ground and the gadget have views; a gadget the server
// creates under the item's id and a team the mission does not hold are
// refused with the item's view kept; the leave removes them all.
TEST_F(ProgramAgentView, ItemsAndGadgetsOnTheGround) {
    GdCliNeighbours gadgets = *GdCliDefaultNeighbours();
    ClientAgentViewGadgetOps(&gadgets);
    const ItCliViewOps* items = ItCliGetViewOps();
    items->createItemView(kStander, 5);
    gadgets.viewCreate(kViewless, 1);
    EXPECT_EQ(OtherViews(), 0u) << "views made before the map";

    ClientAgentViewStart();
    items->createItemView(kStander, 5);
    ASSERT_NE(AvGetItemView(kStander), nullptr);
    gadgets.viewCreate(kStander, 1);
    EXPECT_EQ(AvGetGadgetView(kStander), nullptr);
    EXPECT_NE(AvGetItemView(kStander), nullptr);
    gadgets.viewCreate(kViewless, 1);
    ASSERT_NE(AvGetGadgetView(kViewless), nullptr);
    gadgets.viewSetTeam(kViewless, 4);  // no mission: no team
    gadgets.viewStateOn(kViewless, 1);
    gadgets.viewSetFlag(kViewless, 1);
    EXPECT_EQ(OtherViews(), 2u);
    gadgets.viewRemove(kStander);  // no gadget there: nothing
    EXPECT_NE(AvGetItemView(kStander), nullptr);
    items->removeItemView(kStander);
    EXPECT_EQ(AvGetItemView(kStander), nullptr);
    items->createItemView(kStander, 6);

    ClientAgentViewStop();
    EXPECT_EQ(OtherViews(), 0u);
    EXPECT_EQ(CharViews(), 0u);
}

// A gadget's view takes its kind from the gadget client's definition (model
// file, flags, scale) and its label from the gadget's name; an index the
// client does not hold is no kind.
TEST_F(ProgramAgentView, GadgetKindsAreTheGadgetClientsDefinitions) {
    constexpr AgentId kDoor = 21;
    // Message 264: index, word0 (the model file), flags, word2 (scale), name.
    const CliRecvDef& define = GdCliMsgRecvTable()[0];
    std::vector<u8> record(define.recordSize);
    const u32 words[] = {264, 1, 0x4D2, 0x6, 0x196};
    std::memcpy(record.data(), words, sizeof words);
    std::memcpy(record.data() + sizeof words, u"Gate", 10);
    define.handler(record.data(), nullptr);
    AvGadgetKind kind = {9, 9, 9};
    ASSERT_EQ(AvClient().gadgetKind(1, &kind), 1u);
    EXPECT_EQ(kind.modelFile, 0x4D2u);
    EXPECT_EQ(kind.flags, 0x6u);
    EXPECT_EQ(kind.scale, 0x96u) << "word2 is an 8-bit value";
    EXPECT_EQ(AvClient().gadgetKind(2, &kind), 0u);
    EXPECT_EQ(AvClient().gadgetKind(0xFFFFFFFF, &kind), 0u);

    // The gadget agent (kind 2) of definition 1.
    AgAgentInit in = {};
    in.id = kDoor;
    in.kind = AG_KIND_GADGET;
    in.createParam = 1;
    in.position = {50, 50, 0, nullptr};
    in.direction[0] = 1;
    in.speedFraction = 1;
    in.radius = 20;
    in.destination = in.legEnd = AgentPosNone();
    AgAgentCreate(in);
    AgNotifyDeliver(AgWorldGet());
    ClientAgentViewStart();
    GdCliNeighbours gadgets = *GdCliDefaultNeighbours();
    ClientAgentViewGadgetOps(&gadgets);
    gadgets.viewCreate(kDoor, 1);
    auto* view = static_cast<AvGadgetView*>(AvGetGadgetView(kDoor));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_gadgetFlags, 0x6u);
    AvLabelRecord label = {};
    view->GetLabels(&label, nullptr);
    ASSERT_NE(label.text, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(label.text)), u"Gate");
    // A kind-8 agent is no gadget: no name.
    EXPECT_EQ(AvClient().gadgetName(kStander), nullptr);
}

// A ground item's label is the item client's composed name once the server
// has named the item; before that, and for an item it does not hold, none.
TEST_F(ProgramAgentView, ItemLabelsAreTheItemClientsNames) {
    const ItCliBaseData base = {31, 900, 2, 0, 0, 0, 0, 0, 0};
    u32 existed = 0;
    ItCliItemSetBase(&base, &existed);
    EXPECT_EQ(AvClient().itemName(31, 0xFE), nullptr) << "no name data yet";
    EXPECT_EQ(AvClient().itemName(32, 0xFE), nullptr) << "an item the client does not hold";
    TextWord coded[6] = {};
    TextWriteValue(300, coded);
    ItCliItemSetNameData(31, 0, 1, coded, 0, nullptr);
    const TextWord* name = AvClient().itemName(31, 0xFE);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(TextIsValidCoded(name));
    // A composition lasts until the next one.
    const std::u16string label(reinterpret_cast<const char16_t*>(name));
    EXPECT_EQ(label, std::u16string(reinterpret_cast<const char16_t*>(ItCliGetItemName(31, 0xFE, 0))));
}

// Held items and costume effects reach a character's view as queued equips
// and auras, an emptied slot as an equip of nothing; the server's override
// character for an agent without a view, or one no record names, changes
// nothing.
TEST_F(ProgramAgentView, HeldItemsEffectsAndOverridesReachTheView) {
    const ChCliSeamOps& seam = ChCliSeam();
    seam.charSetHeldItem(kStander, 5, 31);  // before the map: dropped
    ClientAgentViewStart();
    seam.createNpcCharView(kStander, 0x20000002);
    auto* view = static_cast<AvCharView*>(AvGetCharView(kStander));
    ASSERT_NE(view, nullptr);
    const auto queuedNow = [view] {
        u32 n = 0;
        for (const IAgentView::ActionChar* a : view->m_actions)
            n += a != nullptr;
        return n;
    };
    const u32 queued = queuedNow();
    seam.charSetHeldItem(kStander, 5, 31);
    ASSERT_NE(view->m_actions.Tail(), nullptr);
    EXPECT_EQ(view->m_actions.Tail()->type, u32(AV_ACT_EQUIP));
    EXPECT_EQ(view->m_actions.Tail()->words[0], 5u);
    EXPECT_EQ(view->m_actions.Tail()->words[1], 31u);
    seam.charClearHeldItem(kStander, 5);
    EXPECT_EQ(view->m_actions.Tail()->words[0], 5u);
    EXPECT_EQ(view->m_actions.Tail()->words[1], 0u);
    EXPECT_EQ(queuedNow(), queued + 2);
    seam.charSetHeldItem(kViewless, 0, 31);  // no view: nothing
    seam.charSetEffect(kViewless, 3, 1);
    seam.setCharCharacterId(kViewless, 0x20000005);
    seam.clearCharCharacterId(kViewless);
    // No record names the override: the view keeps its look.
    seam.setCharCharacterId(kStander, 0x20000005);
    EXPECT_TRUE(view->m_look == nullptr || view->m_look->transform == nullptr);
    seam.clearCharCharacterId(kStander);
    ClientAgentViewStep(16);
    ClientAgentViewStep(16);
    EXPECT_NE(AvGetCharView(kStander), nullptr);
}

// A ground item's colour is its base word read as a packed colour, the
// neutral one giving no adjustment.
TEST_F(ProgramAgentView, ItemColoursAreTheItemsBaseColour) {
    ConstColorInit();  // the text start-up's
    const struct {
        u32 id, dye, colour, flags;
        u32 adjusted;
    } cases[] = {
        {41, 0, 57400, 0, 0},
        {42, 3, 1234, 0, 1},
        {43, 0, 0, ITEM_FLAG_DYED, 0},
        {44, 2, 0x35, ITEM_FLAG_DYED, 1},
    };
    for (const auto& c : cases) {
        const ItCliBaseData base = {c.id, 900, 2, c.dye, c.colour, 0, 0, c.flags, 0};
        u32 existed = 0;
        ItCliItemSetBase(&base, &existed);
        ColorAdjust got = {};
        ASSERT_EQ(AvClient().itemColour(c.id, &got), c.adjusted) << c.id;
        if (!c.adjusted)
            continue;
        ColorAdjust want = {};
        ConstItemColorGet(c.colour, c.flags, c.dye, &want);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << c.id;
    }
    ColorAdjust none = {};
    EXPECT_EQ(AvClient().itemColour(49, &none), 0u) << "an item the client does not hold";
    EXPECT_EQ(AvClient().itemText(49), nullptr);
}

// The ally rule and the views' records read the character client: a
// record's flags, level, primary profession and body variant (data entry
// 6 of its appearance word); the per-agent list; nothing for an unknown id,
// and no party member without a party.
TEST_F(ProgramAgentView, CharacterAnswersAreTheCharacterClients) {
    ChCliContext* c = ChCliGetContext();
    ASSERT_NE(c, nullptr);
    const u32 first = c->players.Count();
    ChCliPlayerGrow(first + 1);
    c->players[first].character = {0, 0, 0, CharDataPack(6, 1), 0x2010, 4, 2, 17};
    c->players[first + 1].character = {0, 0, 0, 0, 0x2010, 4, 2, 17};
    c->keyValues.Push({kStander, 5});
    const AvCharOps& ops = AvCharOpsGet();
    const struct {
        u32 character;
        u32 found;
        AvCharRecordInfo want;
    } cases[] = {
        {CH_CLI_ID_PLAYER | first, 1, {0x2010, 17, 4, 1}},
        {CH_CLI_ID_PLAYER | (first + 1), 1, {0x2010, 17, 4, 0}},
        {CH_CLI_ID_PLAYER | (first + 2), 0, {}},  // beyond the table
        {0, 0, {}},
    };
    for (const auto& k : cases) {
        AvCharRecordInfo got{1, 1, 1, 1};
        EXPECT_EQ(ops.characterRecord(k.character, &got), k.found) << std::hex << k.character;
        EXPECT_EQ(std::memcmp(&got, &k.want, sizeof got), 0) << std::hex << k.character;
    }
    EXPECT_EQ(ops.hasAgentRecord(kStander), 1u);
    EXPECT_EQ(ops.hasAgentRecord(kWalker), 0u);
    for (AgentId agent : {kWalker, kStander}) {
        EXPECT_EQ(ops.partyHasHenchman(agent), 0u);
        EXPECT_EQ(ops.partyHasHero(agent), 0u);
    }
    EXPECT_EQ(ops.partyHasPlayer(1), 0u);
}

// A cinematic script names agents by the server's tokens: one without a
// view is not live and reads as the origin without height.
TEST_F(ProgramAgentView, CinematicAgentsAreThoseWithViews) {
    CiCliNeighbours client = *CiCliDefaultNeighbours();
    CiScriptNeighbours script = *CiScriptDefaultNeighbours();
    ClientAgentViewCinematicOps(&client, &script);
    EXPECT_FALSE(script.agentIsLive(kWalker)) << "live before the map";
    ClientAgentViewStart();
    ChCliSeam().createPlayerCharView(kWalker, 0x30000001, 1);
    ClientAgentViewStep(16);
    EXPECT_TRUE(script.agentIsLive(kWalker));
    EXPECT_FALSE(script.agentIsLive(kViewless));
    float at[3] = {1, 1, 1}, view[3];
    script.agentPosition(kViewless, at);
    EXPECT_EQ(at[0], 0.0f);
    EXPECT_EQ(script.agentHeight(kViewless), 0.0f);
    script.agentPosition(kWalker, at);
    AvGetAgentPosition(kWalker, view);
    EXPECT_EQ(at[0], view[0]);
    EXPECT_EQ(at[1], view[1]);
    client.viewCinematicBegin();
    EXPECT_TRUE(AvIsCinematic());
    client.viewCinematicEnd();
    EXPECT_FALSE(AvIsCinematic());
}

}  // namespace ProgramAgentViewTest
