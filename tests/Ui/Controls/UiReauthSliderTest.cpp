// The re-authentication panel (its button while the host is up, its
// layout) and the skinned slider's art by state and its metrics.
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlSlider.h"
#include "Ui/Controls/UiCtlSliderSkin.h"
#include "Ui/Controls/UiReauth.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// Handles made by Host in creation order, so a test can reach the host that a given click made.
// The vector outlives a single case, which is why SetUp empties it.
std::vector<FrHandle> s_hosts;
// Passed to UiReauthSetHostCreator in place of a real host. The panel supplies itself as the
// parent together with the child id, so the new frame can be found again under UI_REAUTH_HOST.
FrHandle Host(FrHandle parent, u32 id) {
    const FrHandle h = FrFrameCreate(parent, 0x80, id, frtest::kProc[2], 0, nullptr);
    s_hosts.push_back(h);
    return h;
}

class UiReauthSliderTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_hosts.clear();
    }
    void TearDown() override {
        // The creator is set for the whole process, not for one panel, so it would otherwise carry
        // over into the next case.
        UiReauthSetHostCreator(nullptr);
        CtlTest::TearDown();
    }

public:
    static void Geometry(FrHandle f, FrPoint* pos, FrSize* size) {
        FrSize parent{};
        u32 flags = 0;
        FrFrameGetGeometry(f, pos, size, &parent, &flags);
    }
};

TEST_F(UiReauthSliderTest, ButtonWaitsForTheHost) {
    UiReauthSetHostCreator(Host);
    FrHandle owner = Parent();
    FrHandle panel = Control(owner, UiReauthProc, 0, 0, "P", {0, 0, 400, 200});
    FrHandle button = FrFrameGetChild(panel, UI_REAUTH_BUTTON);
    ASSERT_NE(button, 0u);
    // The mask holds four style bits. Comparing with the whole mask demands all of them, where a
    // plain non-zero test would pass with a single one.
    EXPECT_EQ(FrFrameTestStyle(button, ~0u) & 0xc9000u, 0xc9000u);
    ASSERT_NE(FrFrameGetChild(panel, UI_REAUTH_TEXT), 0u);
    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_EQ(s_hosts.size(), 1u);
    EXPECT_EQ(FrFrameGetChild(panel, UI_REAUTH_HOST), s_hosts[0]);
    EXPECT_FALSE(FrFrameIsEnabled(button));
    // Signed in again: the host says 7 and goes; the button stays off.
    FrFrameNotifyParent(s_hosts[0], 7, 0, 0);
    FrFrameDestroy(s_hosts[0]);
    EXPECT_FALSE(FrFrameIsEnabled(button));
    // Cancelled: 6 gives the button back.
    FrFrameEnable(button, 1);
    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_EQ(s_hosts.size(), 2u);
    EXPECT_FALSE(FrFrameIsEnabled(button));
    FrFrameNotifyParent(s_hosts[1], UI_REAUTH_HOST_CANCELLED, 0, 0);
    // Checked before the host is destroyed, so it is the notification itself that gives the button
    // back.
    EXPECT_TRUE(FrFrameIsEnabled(button));
    FrFrameDestroy(s_hosts[1]);
    // Without a host the button never stays off.
    UiReauthSetHostCreator(nullptr);
    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_TRUE(FrFrameIsEnabled(button));
    FrFrameDestroy(owner);
}

TEST_F(UiReauthSliderTest, Layout) {
    FrHandle owner = Parent();
    FrHandle panel = Control(owner, UiReauthProc, 0, 0, "P", {0, 0, 400, 200});
    Paint();
    FrPoint pos{};
    FrSize size{};
    Geometry(FrFrameGetChild(panel, UI_REAUTH_TEXT), &pos, &size);
    // In the 400 x 200 panel the text covers x 50 to 350 and y 90 to 190.
    EXPECT_EQ(pos.x, 50);
    EXPECT_EQ(pos.y, 90);
    EXPECT_EQ(size.width, 300);
    EXPECT_EQ(size.height, 100);
    FrHandle button = FrFrameGetChild(panel, UI_REAUTH_BUTTON);
    FrSize measured{};
    // The button's size depends on its own measuring, so the expected size and centring are
    // derived from that and not from fixed numbers.
    FrFrameMeasure(&measured, button, FrSize{400, 200});
    Geometry(button, &pos, &size);
    EXPECT_EQ(size.width, measured.width);
    EXPECT_EQ(size.height, measured.height);
    EXPECT_EQ(pos.x, (400 - measured.width) / 2);
    EXPECT_EQ(pos.y, 50);
    FrFrameDestroy(owner);
}

TEST_F(UiReauthSliderTest, SliderArtByStateAndMetrics) {
    FrHandle owner = Parent();
    const CtlSliderRange range{0, 10};
    FrHandle s = Control(owner, UiCtlSliderSkinProc, 0, reinterpret_cast<FrParam>(&range), "S",
                         {100, 100, 400, 140});
    Paint();
    // Layer 5 holds the thumb and layer 4 the art beneath it. Each has one file for the enabled
    // state and another for the disabled one, checked further down.
    EXPECT_EQ(Looks(s, 4), V({"134729"}));
    EXPECT_EQ(Looks(s, 5), V({"134730"}));
    std::vector<RecModel*> thumb = Models(s, 5);
    ASSERT_EQ(thumb.size(), 1u);
    // The thumb is 32 across, on the track's centre line.
    const std::vector<std::string> rows = Rows(s, 5);
    // The slider spans y 100 to 140, so its centre line is 120 and the thumb reaches from 104 to
    // 136. It sits at the left end, x 100 to 132.
    EXPECT_NE(rows.at(0).find("[100 104 132 136]"), std::string::npos) << rows.at(0);
    FrFrameEnable(s, 0);
    Paint();
    EXPECT_EQ(Looks(s, 4), V({"205451"}));
    EXPECT_EQ(Looks(s, 5), V({"205452"}));
    // Zeroed first, so the numbers checked below must have been filled in by the message.
    CtlSliderMetrics m{0, 0, 0};
    FrFrameSend(s, CTL_SLIDER_MSG_METRICS, reinterpret_cast<FrParam>(&m), 0);
    EXPECT_EQ(m.track, 16);
    EXPECT_EQ(m.thumbY, 32);
    EXPECT_EQ(m.thumbX, 32);
    FrFrameDestroy(owner);
}

}  // namespace
