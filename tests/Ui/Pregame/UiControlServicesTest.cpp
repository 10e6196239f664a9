// The interface's calls installed into the common widgets: addresses and
// numbered pages reach the root frame's broadcast.
#include <gtest/gtest.h>

#include <string>

#include "Base/os/OsUrl.h"
#include "Engine/Model/CpsTex.h"
#include "Ui/Controls/UiCtlWidget.h"
#include "Ui/Controls/UiServices.h"
#include "Ui/Pregame/UiControlServices.h"
#include "tests/Ui/Pregame/UiFake.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace uicontrolservicestest {

using namespace uitest;

namespace {

struct UiControlServices : ::testing::Test {
    void SetUp() override { Install(); }
    void TearDown() override {
        UiSetServices(nullptr);
        UiCtlUrlSetOpener(nullptr);
        Uninstall();
    }
};

TEST_F(UiControlServices, WidgetAddressesAndPagesGoThroughTheRootBroadcast) {
    UiInstallControlServices();
    OsUrlSetLanguage(0);
    UiSvc().openUrlString("https://wiki.tolvanir.example/wiki/Guild:X");
    UiCtlUrlOpenPage(4);
    char page[256];
    OsUrlGet(4, sizeof page, page);
    ASSERT_EQ(Rec().broadcastTexts.size(), 2u);
    EXPECT_EQ(Rec().broadcastTexts[0], "https://wiki.tolvanir.example/wiki/Guild:X");
    EXPECT_EQ(Rec().broadcastTexts[1], page);
    EXPECT_EQ(UiSvc().urlIsWiki("https://wiki.tolvanir.example/"), 1u);
    EXPECT_EQ(UiSvc().skillIconFileId, &UiSkillIconFileId);
    // Item icons load through the model assets; an item the client does not
    // hold reads as no file instead of ending the program.
    EXPECT_EQ(UiSvc().loadUiTexture, &LoadUiTexture);
    UiItemIconRecord r{7, 7, {7, 7}};
    UiSvc().itemGet(1234, &r);
    EXPECT_EQ(r.file, 0u);
    EXPECT_EQ(r.flags, 0u);
}

}  // namespace

}  // namespace uicontrolservicestest
