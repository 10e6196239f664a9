// The friends list drawn on the OpenGL device (headless) from the demo
// interface data's art and forms and the list's own strings, against the
// stored picture in golden/: all five sections filled, the pointer over one
// entry and one entry's action menu open. Skipped where no EGL context can
// be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Chat/FriendApi.h"
#include "Client/Chat/FriendTable.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Game/GmCharAction.h"
#include "Ui/Game/GmFriends.h"
#include "tests/Client/Chat/ChatTestKit.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmFriendsGlTest {
namespace {

using namespace uigltest;
using chattest::Entry;
using chattest::Status;

class FriendsGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        FriendTableClear();
        LoadDemoForms();
    }
    void TearDown() override {
        if (started) {
            if (list)
                FrFrameDestroy(list);
            FrContentTick(0);
            FriendTableClear();
        }
        GameGlKit::TearDown();
    }
    void RegisterStrings() override { RegisterStringDir("tests/Ui/Game/chat_strings"); }
    void Settle() {
        PumpText();
        for (int i = 0; i < 3; ++i) {
            Frame(0.05f);
            PumpText();
        }
    }
    FrHandle Section(u32 k) const {
        FrHandle content = 0;
        FrFrameSend(FrFrameGetChild(list, 0), CTL_VIEW_MSG_GET_CONTENT, 0, FrParam(&content));
        return content ? CtlFrameListGetItem(content, GM_FRIENDS_ITEM_FIRST_SECTION + k) : 0;
    }
    // The first entry of a section.
    FrHandle FirstEntry(u32 k) const {
        const FrHandle entries = CtlFrameListGetItem(FrFrameGetChild(Section(k), 0), GM_FRIENDS_SECTION_ENTRIES);
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(entries, CTL_FRAMELIST_FIRST, 0, &item, &id);
        return item;
    }
    FrHandle list = 0;
};

TEST_F(FriendsGl, FiveSectionsAHoverAndAnActionMenuMatchTheStoredPicture) {
    const auto notice = [](const std::vector<u8>& record) { chattest::Deliver(record); };
    const auto befriend = [&](const std::u16string& name, u32 status, const std::u16string& character) {
        notice(Entry(0, FRIEND_KIND_FRIEND, character, name));
        notice(Status(name, character, status));
    };
    befriend(u"Ann Tosk", 1, u"Ann the Bold");
    befriend(u"Bo Ren", 2, u"Bo Ren");
    befriend(u"Cara Vell", 3, u"Cara Vell");
    befriend(u"Dov Hale", 0, u"Dov Hale");
    notice(Entry(0, FRIEND_KIND_IGNORED, u"Zed Quill", u"Zed Quill"));
    // The client keeps these two kinds itself.
    FriendAdd(u"Eda Moss", u"Eda Moss", FRIEND_KIND_LOCAL_3);
    FriendAdd(u"Fen Ward", u"Fen Ward", FRIEND_KIND_LOCAL_4);
    list = FrFrameCreate(0, 0, 0, GmFriendsListProc, 0, nullptr);
    ASSERT_TRUE(list);
    FrFrameSetRect(list, {40, 40}, {400, 700});
    Settle();
    // The pointer over Zed Quill's entry; Ann's action button pressed.
    for (u32 k = 0; k < GM_FRIENDS_SECTIONS; ++k)
        ASSERT_TRUE(FirstEntry(k)) << "section " << k;
    const FrHandle ann = FirstEntry(0);
    FrMsgSendTop(FrHandleToRecord(FirstEntry(2)), FR_MSG_HOVER, 1, 0);
    const FrMouseMsg press{0, 0, 5, 5, 1, 1, 0};
    const FrHandle button = FrFrameGetChild(ann, 0);
    FrMsgSendTop(FrHandleToRecord(button), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
    ASSERT_TRUE(FrFrameGetChild(button, GM_CHAR_ACTION_MENU));
    Settle();
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the list is missing";
    CompareGolden(shot, "friends", "tests/Ui/Game/golden");
}

}  // namespace
}  // namespace GmFriendsGlTest
