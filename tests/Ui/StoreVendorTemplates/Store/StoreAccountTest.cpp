// The account choice page: the link and create looks and the reports they
// raise, the silent re-application after the store rebuilt its pages, and
// the link buffer against a writer of its layout.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrKey.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/StoreVendorTemplates/Store/StoreAccount.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"

namespace storeaccounttest {

namespace {

class StoreAccountTest : public ctltest::CtlTest {
protected:
    FrHandle Page() {
        const FrHandle p = Control(Parent(), StoreLinkPageProc, 0, 0, "link", {10, 700, 610, 10});
        TakeNotes();
        return p;
    }
    static FrHandle Edit(FrHandle page, u32 id) { return FrFrameGetChild(FrFrameGetChild(page, id), UI_LEDIT_EDIT); }
    static void Type(FrHandle page, u32 id, const char16_t* text) {
        const FrHandle edit = Edit(page, id);
        CtlEditSetText(edit, text);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    // The labels' text colour as last set, seen by a procedure pushed on
    // each label (the label keeps no getter).
    static inline std::map<FrHandle, u32> s_colours;
    static u32 SpyProc(const FrMessage* m, FrParam w, FrParam l) {
        if (m->id == CTLTEXTML_MSG_TEXT_COLOUR)
            s_colours[m->frame] = u32(w);
        return FrFrameDefProc(m, w, l);
    }
    static void Spy(FrHandle page) {
        s_colours.clear();
        for (u32 id : {u32(STORE_LINK_NAME), u32(STORE_LINK_PASSWORD)})
            FrFramePushProc(FrFrameGetChild(FrFrameGetChild(page, id), UI_LEDIT_LABEL), SpyProc, 0);
    }
    static u32 LabelColour(FrHandle page, u32 id) {
        const auto it = s_colours.find(FrFrameGetChild(FrFrameGetChild(page, id), UI_LEDIT_LABEL));
        return it == s_colours.end() ? 0 : it->second;
    }
    static std::string Look(FrHandle page) {
        std::string s;
        for (u32 id : {u32(STORE_LINK_NAME), u32(STORE_LINK_PASSWORD)}) {
            s += FrFrameIsShown(FrFrameGetChild(page, id)) ? "shown " : "hidden ";
            s += LabelColour(page, id) == 0xFFF0F0F0u ? "bright;" : LabelColour(page, id) == 0xFFA0A0A0u ? "grey;" : "?;";
        }
        return s;
    }
};

TEST_F(StoreAccountTest, TheChoiceSwitchesLooksAndReportsToTheStore) {
    const FrHandle page = Page();
    for (u32 id = 0; id <= 6; ++id)
        EXPECT_TRUE(FrFrameGetChild(page, id)) << id;
    Spy(page);

    struct Step {
        const char* what;
        u32 radio;  // 0: typing instead
        const char16_t* name;
        const char16_t* password;
        std::vector<std::string> notes;
        const char* look;
    };
    const Step kSteps[] = {
        {"link chosen, nothing typed", STORE_LINK_RADIO_LINK, nullptr, nullptr, {"link7=1", "link6"},
         "shown bright;shown bright;"},
        {"a name", 0, u"ab", nullptr, {"link6"}, "shown bright;shown bright;"},
        {"and a password", 0, nullptr, u"pw", {"link6=1"}, "shown bright;shown bright;"},
        {"create chosen", STORE_LINK_RADIO_CREATE, nullptr, nullptr, {"link7"}, "hidden grey;hidden grey;"},
        {"link again: complete at once", STORE_LINK_RADIO_LINK, nullptr, nullptr, {"link7=1", "link6=1"},
         "shown bright;shown bright;"},
        {"the password emptied", 0, nullptr, u"", {"link6"}, "shown bright;shown bright;"},
    };
    for (const Step& s : kSteps) {
        if (s.radio)
            FrFrameSend(FrFrameGetChild(page, s.radio), CTL_BTN_MSG_CLICK, 0, 0);
        if (s.name)
            Type(page, STORE_LINK_NAME, s.name);
        if (s.password)
            Type(page, STORE_LINK_PASSWORD, s.password);
        EXPECT_EQ(TakeNotes(), s.notes) << s.what;
        EXPECT_EQ(Look(page), s.look) << s.what;
    }
    // The link look takes the focus to the name; the create look drops it.
    FrFrameSend(FrFrameGetChild(page, STORE_LINK_RADIO_LINK), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(FrGetFocusFrame(), Edit(page, STORE_LINK_NAME));
    FrFrameSend(FrFrameGetChild(page, STORE_LINK_RADIO_CREATE), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_NE(FrGetFocusFrame(), Edit(page, STORE_LINK_NAME));
    TakeNotes();

    // The store rebuilt its pages: the choice is applied again without a word.
    FrMsgBroadcast(STORE_BC_ACCOUNT_PAGES, 0, 0);
    EXPECT_EQ(Look(page), "hidden grey;hidden grey;");
    FrFrameSend(FrFrameGetChild(page, STORE_LINK_RADIO_LINK), CTL_BTN_MSG_CLICK, 0, 0);
    TakeNotes();
    FrFrameShow(FrFrameGetChild(page, STORE_LINK_NAME), 0);
    FrMsgBroadcast(STORE_BC_ACCOUNT_PAGES, 0, 0);
    EXPECT_EQ(Look(page), "shown bright;shown bright;");
    EXPECT_TRUE(TakeNotes().empty());
}

// The buffer as the store window hands it over (zeroed), against a Python
// writer of its layout: the name cut to 35 characters and the password to
// 15, each terminated in its field; message 64 empties the password.
TEST_F(StoreAccountTest, TheLinkBufferMatchesAWriterOfItsLayout) {
    const FrHandle page = Page();
    const std::vector<std::pair<std::string, std::string>> kCases = {
        {"Mira", "secret"},
        {std::string(40, 'n'), std::string(20, 'p')},
        {std::string(35, 'n'), std::string(15, 'p')},
        {std::string(36, 'n'), std::string(16, 'p')},
        {"", ""},
        {"a", std::string(16, 'q')},
    };
    std::string input, got;
    for (const auto& [name, password] : kCases) {
        input += name + "\t" + password + "\n";
        Type(page, STORE_LINK_NAME, std::u16string(name.begin(), name.end()).c_str());
        Type(page, STORE_LINK_PASSWORD, std::u16string(password.begin(), password.end()).c_str());
        char16_t buffer[STORE_LINK_CHARS] = {};
        static_assert(sizeof buffer == 104);
        FrFrameSend(page, STORE_PAGE_MSG_65, reinterpret_cast<FrParam>(buffer), 0);
        static const char kHex[] = "0123456789abcdef";
        for (size_t i = 0; i < sizeof buffer; ++i) {
            const u8 b = reinterpret_cast<const u8*>(buffer)[i];
            got += kHex[b >> 4];
            got += kHex[b & 15];
        }
        got += "\n";
    }
    std::string want;
    ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/StoreVendorTemplates/Store/store_link_oracle.py"},
                            input, &want),
              0)
        << want;
    EXPECT_EQ(got, want);
    Type(page, STORE_LINK_PASSWORD, u"secret");
    FrFrameSend(page, STORE_PAGE_MSG_64, 0, 0);
    EXPECT_EQ(CtlEditGetLength(Edit(page, STORE_LINK_PASSWORD)), 0u);
}

}  // namespace
}  // namespace storeaccounttest
