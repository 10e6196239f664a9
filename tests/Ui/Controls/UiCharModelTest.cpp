// Character model dressing of the item client's items against a fake
// composite and a fake model that holds a chosen set of sequence keys; the stance keys against a Python
// evaluation; the shared light zone.
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Client/Item/ItCliItem.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Graphics/GrLight.h"
#include "Platform/PlatExec.h"
#include "Text/TextContext.h"
#include "Ui/Controls/UiCharModel.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// Items of the item client, held in a context of their own while a test
// runs; without one no item exists.
struct ItemWorld {
    PropContext* previous = nullptr;
    PropContext* context = nullptr;
    void Open() {
        AgWorldRegisterSlot();
        TextRegisterSlot();
        ItCliRegisterSlot();
        previous = PropGetContext();
        context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context);
    }
    void Close() {
        PropSetContext(previous);
        PropContextDestroy(context);
        // The text slot stays: the frame kit's own context still holds text
        // and is destroyed after this.
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
};
ItemWorld g_world;
void AddItem(u32 id, u8 type, u32 flags = 0) {
    ItemClient::CItem* it = ItCliItemCreate(id);
    it->data.itemType = type;
    it->data.itemFlags = flags;
}

// The model holds these keys at their position in the list.
std::vector<u32> g_keys;
std::vector<std::string> g_calls;
u32 g_mode = 0;
void Find(HModel, u32 key, u32* found, u32* index) {
    *found = 0;
    *index = 0;
    for (size_t i = 0; i < g_keys.size(); ++i)
        if (g_keys[i] == key) {
            *found = 1;
            *index = u32(i + 1);
        }
}
void Play(HModel, u32 index, u32 flags) {
    g_calls.push_back("play " + std::to_string(index) + "/" + std::to_string(flags));
}
void SetSlot(HCompositePlayer, u32 slot, u32 item, u32 dye) {
    g_calls.push_back("slot " + std::to_string(slot) + "=" + std::to_string(item) + "/" +
                      std::to_string(dye));
}
u32 Mode() {
    return g_mode;
}
const ModelCharacterOps kModel = {Find, Play, SetSlot, Mode};

HModel FakeModel() {
    static int dummy;
    return reinterpret_cast<HModel>(&dummy);
}

class UiCharModelTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        g_world.Open();
        g_keys.clear();
        g_calls.clear();
        g_mode = 0;
        ModelCharacterInstall(&kModel);
    }
    void TearDown() override {
        ModelCharacterInstall(nullptr);
        g_world.Close();
        CtlTest::TearDown();
    }
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_calls);
        return out;
    }
};

TEST_F(UiCharModelTest, SequenceKeysMatchThePythonEvaluation) {
    int error = 0, code = -1;
    PlatChild* child = PlatChildStart(
        {TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/ui/charseqkey.py"}, &error);
    ASSERT_TRUE(child) << error;
    std::string out;
    char buf[4096];
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0;)
        out.append(buf, size_t(n));
    PlatChildWait(child, 60000, &code);
    PlatChildClose(child);
    ASSERT_EQ(code, 0);
    std::istringstream in(out);
    std::string letter;
    unsigned long long key;
    int lines = 0;
    while (in >> letter >> key) {
        const char c = letter == "-" ? 0 : letter[0];
        EXPECT_EQ(UiCharModelSequenceKey(c), u32(key)) << letter;
        ++lines;
    }
    EXPECT_EQ(lines, 27);
}

TEST_F(UiCharModelTest, EachGroupPlaysTheFirstSequenceOfItsListTheModelHas) {
    // One item of each mapped type, and an unmapped one.
    const std::pair<u8, u32> types[] = {{1, 2},  {2, 2},  {12, 2}, {27, 2}, {5, 4},
                                        {6, 6},  {15, 3}, {22, 7}, {24, 1}, {26, 8},
                                        {28, 5}, {32, 9}, {35, 10}, {36, 11}, {40, 0}};
    u32 id = 100;
    for (const auto& [type, group] : types) {
        AddItem(++id, type);
        EXPECT_EQ(UiCharModelStanceGroup(id), group) << int(type);
    }
    EXPECT_EQ(UiCharModelStanceGroup(0), 0u);
    EXPECT_EQ(UiCharModelStanceGroup(999), 0u);  // missing: as no item

    for (u32 group = 0; group < UI_CHARMODEL_GROUPS; ++group) {
        const std::string letters = UiCharModelGroupPlaces(group);
        AddItem(500 + group, 0);
        // Find the item whose type maps to the group.
        u32 item = 0;
        for (u32 i = 101; i <= id; ++i)
            if (UiCharModelStanceGroup(i) == group)
                item = i;
        ASSERT_TRUE(group == 0 || item) << group;
        // The model lacks the first two places' sequences but has the
        // third's and the last letter's: the third wins.
        g_keys = {UiCharModelSequenceKey(letters.back()), UiCharModelSequenceKey(letters[2])};
        UiCharModelPlayStance(FakeModel(), item, 16);
        EXPECT_EQ(Take(), V({"play 2/16"})) << group;
        // Only the last letter.
        g_keys = {0, UiCharModelSequenceKey(letters.back())};
        UiCharModelPlayStance(FakeModel(), item, 18);
        EXPECT_EQ(Take(), V({"play 2/18"})) << group;
    }
    // None of the places: index 0.
    g_keys = {UiCharModelSequenceKey('z')};
    UiCharModelPlayStance(FakeModel(), 0, 16);
    EXPECT_EQ(Take(), V({"play 0/16"}));
    // A place without a letter is tried with the empty key.
    g_keys = {UiCharModelSequenceKey(0)};
    UiCharModelPlayStance(FakeModel(), 0, 16);
    EXPECT_EQ(Take(), V({"play 1/16"}));
}

TEST_F(UiCharModelTest, DressingFollowsTheHandsAndTheFlags) {
    AddItem(10, 24, ITCLI_IF_TWO_HANDED);  // group 1: "stuhbcr"
    AddItem(11, 5);                       // group 4: "bswuhcr"
    AddItem(12, 6);                       // group 6: "phbuscr"
    AddItem(20, 0);
    g_keys = {UiCharModelSequenceKey('s'), UiCharModelSequenceKey('b'),
              UiCharModelSequenceKey('p')};
    // Index of 's' is 1, 'b' 2, 'p' 3.
    u32 dyes[10] = {7, 8, 0, 0, 0, 9, 0, 0, 0, 0};

    // A two-handed main hand empties the off hand even when one is given.
    u32 values[10] = {10, 11, 0, 0, 20, 20, 0, 20, 20, 0};
    for (u32 slot : {0u, 1u}) {
        UiCharModelEquipSlot(nullptr, FakeModel(), values, dyes, slot, 0);
        EXPECT_EQ(Take(), V({"slot 1=0/0", "slot 0=10/7", "play 1/16"})) << slot;
    }
    // One-handed: both hands dressed; the stance follows the slot set, and
    // after the off hand again the main hand.
    values[0] = 12;
    UiCharModelEquipSlot(nullptr, FakeModel(), values, dyes, 0, UI_CHARMODEL_NO_BLEND);
    EXPECT_EQ(Take(), V({"slot 0=12/7", "slot 1=11/8", "play 3/18"}));
    UiCharModelEquipSlot(nullptr, FakeModel(), values, dyes, 1, 0);
    EXPECT_EQ(Take(), V({"slot 0=12/7", "slot 1=11/8", "play 2/16", "play 3/16"}));
    // No main-hand item (a value that is no item counts as none): group 0,
    // whose first place 'u' is missing and second 's' is there.
    values[0] = 77;
    UiCharModelEquipSlot(nullptr, FakeModel(), values, nullptr, 0, 0);
    EXPECT_EQ(Take(), V({"slot 0=0/0", "slot 1=11/0", "play 1/16"}));

    // Other slots take item and dye; 4, 7 and 8 are emptied by their flags.
    UiCharModelEquipSlot(nullptr, FakeModel(), values, dyes, 5, 0);
    UiCharModelEquipSlot(nullptr, FakeModel(), values, dyes, 4, 0);
    UiCharModelEquipSlot(nullptr, FakeModel(), values, dyes, 4, UI_CHARMODEL_EMPTY_4);
    UiCharModelEquipSlot(nullptr, FakeModel(), values, dyes, 7, UI_CHARMODEL_EMPTY_7);
    UiCharModelEquipSlot(nullptr, FakeModel(), values, dyes, 8, UI_CHARMODEL_EMPTY_8);
    UiCharModelEquipSlot(nullptr, FakeModel(), values, dyes, 8, UI_CHARMODEL_EMPTY_7);
    UiCharModelEquipSlot(nullptr, FakeModel(), values, dyes, 3, 0);
    EXPECT_EQ(Take(), V({"slot 5=20/9", "slot 4=20/0", "slot 4=0/0", "slot 7=0/0", "slot 8=0/0",
                         "slot 8=20/0", "slot 3=0/0"}));

    // A context without the item client's slot (the screens before a game)
    // holds no item: every value dresses nothing.
    PropSetContext(nullptr);
    EXPECT_EQ(UiCharModelStanceGroup(10), 0u);
    UiCharModelEquipSlot(nullptr, FakeModel(), values, dyes, 5, 0);
    UiCharModelEquipSlot(nullptr, FakeModel(), values, dyes, 0, 0);
    EXPECT_EQ(Take(), V({"slot 5=0/0", "slot 0=0/0", "slot 1=0/0", "play 1/16"}));
    PropSetContext(g_world.context);
}

TEST_F(UiCharModelTest, LightsAreSharedByTheirUsersAndHalvedInGlobalMode) {
    EXPECT_EQ(UiCharModelLightsZone(), nullptr);
    for (u32 mode : {0u, 1u}) {
        g_mode = mode;
        UiCharModelLightsAcquire();
        HGrLightZone zone = UiCharModelLightsZone();
        ASSERT_NE(zone, nullptr);
        g_mode = 1 - mode;  // only the first acquisition counts
        UiCharModelLightsAcquire();
        EXPECT_EQ(UiCharModelLightsZone(), zone);

        const float weight = mode ? 0.5f : 1.0f;
        GrLight* a = GrLightFromHandle(UiCharModelLight(0));
        GrLight* b = GrLightFromHandle(UiCharModelLight(1));
        EXPECT_EQ(a->zone, GrLightZoneFromHandle(zone));
        EXPECT_EQ(b->zone, GrLightZoneFromHandle(zone));
        // Colours are kept blue, green, red, scaled by the intensity.
        EXPECT_NEAR(a->color[2], 134 / 255.0f * 0.347f * weight, 1e-5f);
        EXPECT_NEAR(a->color[0], 209 / 255.0f * 0.347f * weight, 1e-5f);
        EXPECT_NEAR(b->color[1], 205 / 255.0f * 0.323232f * weight, 1e-5f);
        EXPECT_NEAR(a->color2[2], 112 / 255.0f * weight, 1e-5f);
        EXPECT_NEAR(b->vector[1], -1.0f, 1e-2f);  // the engine normalises roughly

        UiCharModelLightsRelease();
        EXPECT_EQ(UiCharModelLightsZone(), zone);
        UiCharModelLightsRelease();
        EXPECT_EQ(UiCharModelLightsZone(), nullptr);
    }
}

using UiCharModelDeathTest = UiCharModelTest;

TEST_F(UiCharModelDeathTest, MisuseIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    u32 values[10] = {};
    EXPECT_DEATH(UiCharModelEquipSlot(nullptr, nullptr, values, nullptr, 0, 0), "null model");
    EXPECT_DEATH(UiCharModelPlayStance(nullptr, 0, 16), "null model");
    EXPECT_DEATH(UiCharModelLightsRelease(), "without a user");
    EXPECT_DEATH(UiCharModelLightsApply(nullptr, 0), "without a zone");
}

}  // namespace
