// Mission image: the picture file of a map asked of the file servers and
// shown, the magenta stand-in of file 0, its children by style and its
// square measure.
#include <vector>

#include "Archive/Dn.h"
#include "Engine/Controls/CtlText.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlMissionImage.h"
#include "Ui/Controls/UiCtlText.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// One entry for each call of Request: the file ids in order, then the flags as the last element. A
// single file 5 asked with flags 16 is stored as {5, 16}.
std::vector<std::vector<u32>> s_requests;
void Request(u32 count, const u32* ids, u32 flags) {
    std::vector<u32> r(ids, ids + count);
    r.push_back(flags);
    s_requests.push_back(r);
}

// Puts Request in place of the real requester, so the tests see what would be asked of the
// servers. The log is global and outlives a test, hence the clearing in SetUp; the requester is
// taken out before the base class tears down.
class UiCtlMissionImageTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_requests.clear();
        UiMissionImageSetRequester(Request);
    }
    void TearDown() override {
        UiMissionImageSetRequester(nullptr);
        CtlTest::TearDown();
    }

public:
    // The picture's material as drawn by the image control.
    static RecMaterial* Shown(FrHandle image) {
        // The material hangs on the picture child, not on the image frame itself. Null means that
        // the child drew nothing on layer 5, which is how the tests recognise an image without a
        // map.
        FrHandle picture = FrFrameGetChild(image, UI_MISSION_IMAGE_PICTURE);
        std::vector<RecModel*> models = Models(picture, 5);
        return models.empty() ? nullptr : models[0]->materials.at(0);
    }
};

TEST_F(UiCtlMissionImageTest, PictureOfTheMapFromTheFileServers) {
    FrHandle owner = Parent();
    FrHandle image = Control(owner, UiCtlMissionImageProc, 0, 0, "I", {0, 0, 300, 300});
    // Creation alone sends the request; no paint has happened yet.
    EXPECT_EQ(s_requests, (std::vector<std::vector<u32>>{{UI_MISSION_IMAGE_DEFAULT_FILE, 16}}));
    Paint();
    RecMaterial* m = Shown(image);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(FileIdOfLabel(m->textures.at(0)->label), UI_MISSION_IMAGE_DEFAULT_FILE);
    EXPECT_EQ(m->stageValues, std::vector<u32>{7});
    EXPECT_EQ(m->stageFlags, std::vector<u32>{402});
    // Another map: word 5 of its record.
    s_requests.clear();
    // Changing the map asks at once too, this time with DN_HIGH instead of the 16 used for the
    // default file.
    FrFrameSend(image, UI_MISSION_IMAGE_MSG_SET, 12, 0);
    EXPECT_EQ(UiMissionImageFileId(12), ConstMissionGet(12)->picture);
    EXPECT_EQ(s_requests, (std::vector<std::vector<u32>>{{ConstMissionGet(12)->picture, DN_HIGH}}));
    // No map: nothing asked, nothing shown.
    s_requests.clear();
    FrFrameSend(image, UI_MISSION_IMAGE_MSG_SET, UI_MISSION_IMAGE_NONE, 0);
    Paint();
    EXPECT_TRUE(s_requests.empty());
    EXPECT_EQ(Shown(image), nullptr);
    // The same rule for an image that starts without a map: creation must not ask for the default
    // file.
    FrHandle none = Control(owner, UiCtlMissionImageProc, 0, UI_MISSION_IMAGE_NONE, "N");
    Paint();
    EXPECT_TRUE(s_requests.empty());
    EXPECT_EQ(Shown(none), nullptr);
    FrFrameDestroy(owner);
}

TEST_F(UiCtlMissionImageTest, FileZeroIsPlainMagenta) {
    // Called directly, without an image frame. The handle belongs to the caller, who closes it at
    // the end.
    HGrMaterial m = UiMissionImageMaterial(0);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(MaterialOf(m)->isColour);
    EXPECT_EQ(MaterialOf(m)->colour, 0xFFFF00FFu);
    EXPECT_TRUE(s_requests.empty());
    HandleClose(m);
}

TEST_F(UiCtlMissionImageTest, ChildrenByStyleAndSquareMeasure) {
    FrHandle owner = Parent();
    struct Case {
        u32 style;
        bool background, caption;
    } cases[] = {{0, true, true}, {UI_MISSION_IMAGE_BARE, false, true}, {UI_MISSION_IMAGE_NO_CAPTION, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        FrHandle image = Control(owner, UiCtlMissionImageProc, c.style, 0, "I");
        FrHandle picture = FrFrameGetChild(image, UI_MISSION_IMAGE_PICTURE);
        ASSERT_NE(picture, 0u);
        EXPECT_EQ(FrFrameHasProc(picture, UiCtlBackgroundProc) != 0, c.background);
        FrHandle caption = FrFrameGetChild(image, UI_MISSION_IMAGE_CAPTION);
        EXPECT_EQ(caption != 0, c.caption);
        if (caption) {
            u32 colour = 0;
            FrFrameSend(caption, CTL_TEXT_MSG_GET_COLOUR, 0, reinterpret_cast<FrParam>(&colour));
            EXPECT_EQ(colour, 0xFFE6E6E6u);
            // Comparing with the whole mask demands that every bit of 0x29080 is set; a plain
            // non-zero test could pass with just one.
            EXPECT_EQ(FrFrameTestStyle(caption, ~0u) & 0x29080u, 0x29080u);
        }
        FrSize got{};
        // Offered 300 by 200, the image takes the smaller side for both and answers 200 by 200.
        FrFrameMeasure(&got, image, FrSize{300, 200});
        EXPECT_EQ(got.width, 200);
        EXPECT_EQ(got.height, 200);
        FrFrameDestroy(image);
    }
    FrFrameDestroy(owner);
}

}  // namespace
