// Tabards: descriptions shared by id and built once, ids recycled last in
// first out, the two-stage material where the device takes it, the control
// following the own guild, and the 1 : 2 box it draws in.
#include <string>
#include <vector>

#include "Ui/Controls/UiTabard.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// The model system's stand-in: a texture named after what it was asked.
std::vector<std::string> s_built;
// Names each texture by its arguments: first 5, variant 1 and data starting with byte 9 give
// "5/v1/d9", and null data leaves out the last part. One entry is added per call, so s_built shows
// both what was built and how often.
HGrTexture Composite(u32 variant, const void* data, u32 first) {
    std::string what = std::to_string(first) + "/v" + std::to_string(variant);
    if (data)
        what += "/d" + std::to_string(*static_cast<const u8*>(data));
    s_built.push_back(what);
    return FrGr().buildColorTexture(0xFF000000u | first, 0);
}

// The record that Cape hands out. Null stands for having no guild.
const UiTabardRecord* s_cape = nullptr;
// Answers a control in own-guild mode. Such a control asks for guild 0, and any other number fails
// the case.
const UiTabardRecord* Cape(u32 guild) {
    EXPECT_EQ(guild, 0u);
    return s_cape;
}

// The answer Check gives for whatever material it is asked about, so a test can switch the
// device's support on and off.
u32 s_twoStage = 0;
u32 Check(HGrMaterial) {
    return s_twoStage;
}

class UiTabardTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_built.clear();
        s_cape = nullptr;
        s_twoStage = 0;
        UiTabardSetCompositeBuilder(Composite);
        UiTabardSetGuildCapeSource(Cape);
        UiTabardSetMaterialCheck(Check);
    }
    void TearDown() override {
        // Each case has to destroy its tabards and release the ids it acquired before it ends. The
        // count is taken before the kit's own teardown, so frames left for that to clean up would
        // show here as live descriptions.
        EXPECT_EQ(UiTabardLiveCount(), 0u);
        UiTabardSetCompositeBuilder(nullptr);
        UiTabardSetGuildCapeSource(nullptr);
        UiTabardSetMaterialCheck(nullptr);
        CtlTest::TearDown();
    }

public:
    // The record travels as the creation parameter. It may be null, as in own-guild mode, where
    // the control gets its record from the cape source.
    FrHandle Tabard(FrHandle parent, const UiTabardRecord* r, u32 style = 0, FrRect rect = {0, 0, 100, 100}) {
        return Control(parent, UiTabardProc, style, reinterpret_cast<FrParam>(r), "T", rect);
    }
    // Collects the first material of each model in the tabard layer. The pointers are returned as
    // they are, so two controls can be compared for sharing the same material.
    static std::vector<RecMaterial*> Materials(FrHandle f) {
        std::vector<RecMaterial*> out;
        for (RecModel* m : Models(f, UI_TABARD_LAYER))
            out.push_back(m->materials.at(0));
        return out;
    }
};

TEST_F(UiTabardTest, SharedDescriptionIsBuiltOnceAndItsIdRecycled) {
    const u8 dye[28] = {9};
    const UiTabardRecord guild{5, dye};
    FrHandle owner = Parent();
    FrHandle a = Tabard(owner, &guild);
    FrHandle b = Tabard(owner, &guild);
    Paint();
    EXPECT_EQ(s_built, (std::vector<std::string>{"5/v1/d9"}));
    ASSERT_EQ(Materials(a).size(), 1u);
    // Equal pointers, not merely equal contents: both controls draw with one shared material.
    EXPECT_EQ(Materials(a), Materials(b));
    const UiTabardDesc d = UiTabardDescribe(&guild, 0);
    const u32 id = UiTabardAcquire(&d);
    // Two references belong to the controls and the third to this test. After its release the
    // count is 2, so destroying a still leaves the description alive for b.
    EXPECT_EQ(UiTabardRefCount(id), 3u);
    UiTabardRelease(id);
    FrFrameDestroy(a);
    EXPECT_EQ(UiTabardLiveCount(), 1u);
    FrFrameDestroy(b);
    EXPECT_EQ(UiTabardLiveCount(), 0u);
    // Another description takes the freed id and is built anew.
    const UiTabardRecord other{6, nullptr};
    FrHandle c = Tabard(owner, &other, UI_TABARD_STYLE_ALT);
    Paint();
    // The alternative style turns the variant from 1 to 0, and the null data drops the "/d" part.
    EXPECT_EQ(s_built, (std::vector<std::string>{"5/v1/d9", "6/v0"}));
    const UiTabardDesc od = UiTabardDescribe(&other, UI_TABARD_STYLE_ALT);
    EXPECT_EQ(od.flags, u32(UI_TABARD_NO_DATA | UI_TABARD_ALT));
    // The control already holds this description, so acquiring it adds a reference and returns the
    // same id, which is the one freed above. The release below gives back just that extra
    // reference.
    EXPECT_EQ(UiTabardAcquire(&od), id);
    UiTabardRelease(id);
    FrFrameDestroy(c);
    FrFrameDestroy(owner);
}

TEST_F(UiTabardTest, FreedIdsComeBackLastInFirstOut) {
    UiTabardDesc d[4] = {};
    u32 ids[4];
    for (u32 i = 0; i < 3; ++i) {
        // The descriptions are otherwise all zero, so this field alone makes them distinct and
        // gives each an id of its own.
        d[i].first = i;
        ids[i] = UiTabardAcquire(&d[i]);
    }
    EXPECT_EQ(ids[0] != 0 && ids[1] != ids[0] && ids[2] != ids[1], true);
    UiTabardRelease(ids[0]);
    // Released after ids[0], so ids[2] is on top of the free ids. The next new description takes
    // ids[2] and the one after it ids[0].
    UiTabardRelease(ids[2]);
    d[3].first = 3;
    EXPECT_EQ(UiTabardAcquire(&d[3]), ids[2]);
    EXPECT_EQ(UiTabardAcquire(&d[0]), ids[0]);
    // By now these ids belong to d[0], d[1] and d[3], with one reference each.
    for (u32 id : {ids[0], ids[1], ids[2]})
        UiTabardRelease(id);
}

TEST_F(UiTabardTest, SecondTextureOnlyWhereTheDeviceTakesIt) {
    const UiTabardRecord guild{7, nullptr};
    FrHandle owner = Parent();
    for (u32 supported : {0u, 1u}) {
        SCOPED_TRACE(supported);
        s_twoStage = supported;
        FrHandle t = Tabard(owner, &guild, UI_TABARD_STYLE_LAYERED);
        Paint();
        std::vector<RecMaterial*> m = Materials(t);
        ASSERT_EQ(m.size(), 1u);
        // The composite comes first in both rounds. With support the overlay follows as a second
        // texture, recognised by the file id decoded from its label.
        ASSERT_EQ(m[0]->textures.size(), supported ? 2u : 1u);
        if (supported) {
            EXPECT_EQ(FileIdOfLabel(m[0]->textures[1]->label), UI_TABARD_OVERLAY_FILE);
        }
        // This drops the last reference, so the next round builds its material afresh and asks the
        // check again with the new answer.
        FrFrameDestroy(t);
    }
    // No texture from the model system: nothing is drawn.
    UiTabardSetCompositeBuilder(nullptr);
    FrHandle t = Tabard(owner, &guild);
    Paint();
    EXPECT_TRUE(Models(t, UI_TABARD_LAYER).empty());
    FrFrameDestroy(t);
    FrFrameDestroy(owner);
}

TEST_F(UiTabardTest, OwnGuildModeFollowsTheBroadcast) {
    const UiTabardRecord first{1, nullptr}, second{2, nullptr};
    s_cape = &first;
    FrHandle owner = Parent();
    FrHandle t = Tabard(owner, nullptr, UI_TABARD_OWN_GUILD);
    Paint();
    s_cape = &second;
    // Changing s_cape does not reach the control by itself; the broadcast makes it ask the source
    // again.
    FrMsgBroadcast(UI_TABARD_GUILD_CHANGED, 0, 0);
    Paint();
    EXPECT_EQ(s_built, (std::vector<std::string>{"1/v1", "2/v1"}));
    // The description of the first guild was released when the second took its place.
    EXPECT_EQ(UiTabardLiveCount(), 1u);
    // Leaving the guild shows nothing.
    s_cape = nullptr;
    FrMsgBroadcast(UI_TABARD_GUILD_CHANGED, 0, 0);
    Paint();
    EXPECT_TRUE(Models(t, UI_TABARD_LAYER).empty());
    EXPECT_EQ(UiTabardLiveCount(), 0u);
    // Message 64 sets a record directly.
    FrFrameSend(t, UI_TABARD_MSG_SET, reinterpret_cast<FrParam>(&first), 0);
    EXPECT_EQ(UiTabardLiveCount(), 1u);
    // Takes the tabard down with its parent and so gives back the reference from the message
    // above, as TearDown requires.
    FrFrameDestroy(owner);
}

TEST_F(UiTabardTest, DrawnInACentredBoxOfOneToTwo) {
    const UiTabardRecord guild{3, nullptr};
    FrHandle owner = Parent();
    FrHandle t = Tabard(owner, &guild, 0, {200, 300, 300, 400});
    Paint();
    std::vector<std::string> rows = Rows(t, UI_TABARD_LAYER);
    ASSERT_EQ(rows.size(), 1u);
    // The square is 100 high, so the box is 50 wide and leaves 25 on each side: x 225 to 275 over
    // the full height.
    EXPECT_NE(rows[0].find("[225 300 275 400]"), std::string::npos) << rows[0];
    // Height limits the first case (100 high gives 50 wide) and width the third (20 wide gives 40
    // high). The second has room to spare and stops at the largest size, 64 x 128.
    struct M {
        FrSize offered, wanted;
    } cases[] = {{{100, 100}, {50, 100}}, {{300, 300}, {64, 128}}, {{20, 100}, {20, 40}}};
    for (const M& c : cases) {
        FrSize got{};
        FrFrameMeasure(&got, t, c.offered);
        EXPECT_EQ(got.width, c.wanted.width);
        EXPECT_EQ(got.height, c.wanted.height);
    }
    FrFrameDestroy(owner);
}

TEST_F(UiTabardTest, MisuseIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_FR_FATAL(UiTabardRelease(0), "UiTabard");
    EXPECT_FR_FATAL(UiTabardTexture(500), "UiTabard");
    // The first release gives back the only reference, so the second one meets an id that is no
    // longer in use.
    EXPECT_FR_FATAL(
        {
            UiTabardDesc d{};
            const u32 id = UiTabardAcquire(&d);
            UiTabardRelease(id);
            UiTabardRelease(id);
        },
        "UiTabard");
}

}  // namespace
