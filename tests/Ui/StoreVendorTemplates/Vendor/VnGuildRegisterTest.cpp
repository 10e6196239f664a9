// The guild registration page over faked clients and a faked name check:
// the accept rule by guild, gold and valid entries, the request and its
// pending state, the answers, the failure text naming the typed guild, and
// the switch between the note and the form on guild events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Client/Guild/GuCli.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/Pregame/UiState.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildRegister.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/StoreVendorTemplates/Vendor/VnGuildKit.h"

namespace vnguildregistertest {

namespace {

using vnguild::g_world;

constexpr u32 kPrice = 100000;
u32 g_checkResult = 0;  // the fake name check's failed rules; 0: valid
std::vector<std::vector<TextWord>> g_boxes;

void FakeCheck(u32, char16_t* out, const char16_t* name, u32 size, u32, u32* result, u32* left) {
    u32 n = 0;
    while (name[n] && n + 1 < size) {
        out[n] = name[n];
        ++n;
    }
    out[n] = 0;
    // Like the real check, an empty name keeps no rule.
    *result = n ? g_checkResult : 1;
    *left = 0;
}
const UiNameCreatorOps kNameOps = {[] { return i32(0); }, FakeCheck};

class VnGuildRegisterTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        static PrNeighbours n;  // the store keeps the pointer
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrLoad();
        vnguild::Install();
        g_checkResult = 0;
        g_boxes.clear();
        UiNameCreatorInstall(&kNameOps);
        static UiStateNeighbours state;
        state = *UiStateDefaultNeighbours();
        state.messageBox = [](FrHandle parent, u32 childId, u32 style, const TextWord* text) {
            g_boxes.emplace_back(text, text + TextCodedLen(text));
            return UiStateDefaultNeighbours()->messageBox(parent, childId, style, text);
        };
        UiSetStateNeighbours(&state);
        parent = Parent();
    }
    void TearDown() override {
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
        UiSetStateNeighbours(nullptr);
        UiNameCreatorInstall(nullptr);
        vnguild::Remove();
        Deliver();
        PrSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    FrHandle Page() {
        const VnServiceOffer offer{VN_SERVICE_GUILD_REGISTER, 40, kPrice, 1};
        w = Control(parent, VnGuildRegisterProc, 0, reinterpret_cast<FrParam>(&offer), "page", {0, 0, 600, 500});
        TakeNotes();
        return w;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    FrHandle Input() const { return Child(VN_GREG_INPUT) ? CtlViewGetContent(Child(VN_GREG_INPUT)) : 0; }
    // What the edit box of a name creator tells its parent after typing.
    void Type(u32 creator, const char16_t* text) {
        const FrHandle edit = FrFrameGetChild(FrFrameGetChild(Input(), creator), UI_NAME_CHILD_EDIT);
        ASSERT_TRUE(edit);
        CtlEditSetText(edit, text);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    void Fill(const char16_t* name = u"Lamplighters", const char16_t* tag = u"LAMP") {
        Type(VN_GINPUT_NAME, name);
        Type(VN_GINPUT_TAG, tag);
    }
    bool AcceptShown() const {
        const FrHandle b = Child(VN_GREG_ACCEPT);
        return b && FrFrameIsShown(b) && FrFrameIsEnabled(b);
    }
    u32 State(u32* flags = nullptr) const { return FrFrameSend(w, VN_GREG_GET_STATE, 0, reinterpret_cast<FrParam>(flags)); }
    void Accept() { FrFrameSend(Child(VN_GREG_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0); }
    void Answer(u32 event, u32 kind, u32 code = 0) {
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }
    // In root coordinates.
    static FrRect RectOf(FrHandle f) { return FrHandleToRecord(f)->rect.frame; }
    bool Closed() {
        for (const std::string& n : TakeNotes())
            if (n == "page6")
                return true;
        return false;
    }

    FrHandle parent = 0, w = 0;
};

TEST_F(VnGuildRegisterTest, AcceptNeedsNoGuildTheGoldAndValidEntries) {
    const struct {
        const char* what;
        u32 gold;
        u32 check;  // failed rules of both entries
        bool shown;
    } kCases[] = {
        {"gold one below the price", kPrice - 1, 0, false},
        {"gold at the price", kPrice, 0, true},
        {"gold above, an invalid entry", kPrice * 2, 1, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        g_world.gold = c.gold;
        g_checkResult = c.check;
        Page();
        EXPECT_EQ(State(), u32(VN_GREG_FORM));
        EXPECT_FALSE(AcceptShown()) << "nothing typed yet";
        Fill();
        EXPECT_EQ(AcceptShown(), c.shown);
        // The gold event moves the button at once.
        g_world.gold = c.shown ? kPrice - 1 : kPrice;
        FrMsgBroadcast(ITCLI_EVENT_GOLD, 0, 0);
        EXPECT_EQ(AcceptShown(), !c.shown && c.check == 0);
        FrFrameDestroy(w);
    }
}

TEST_F(VnGuildRegisterTest, TheInputAsksTheTagFirstAndCopiesWhatWasTyped) {
    g_world.gold = kPrice;
    Page();
    const FrHandle input = Input();
    ASSERT_TRUE(input);
    // The labels and the keyboard on the name.
    EXPECT_TRUE(FrFrameGetChild(input, VN_GINPUT_NAME_LABEL));
    EXPECT_TRUE(FrFrameGetChild(input, VN_GINPUT_TAG_LABEL));
    EXPECT_EQ(FrGetFocusFrame(), FrFrameGetChild(FrFrameGetChild(input, VN_GINPUT_NAME), UI_NAME_CHILD_EDIT));
    Fill(u"Keepers of the Flame", u"KEEP");
    char16_t buf[8] = {};
    FrFrameSend(input, VN_GINPUT_GET_NAME, 5, reinterpret_cast<FrParam>(buf));
    EXPECT_EQ(std::u16string(buf), u"Keep");
    FrFrameSend(input, VN_GINPUT_GET_TAG, 8, reinterpret_cast<FrParam>(buf));
    EXPECT_EQ(std::u16string(buf), u"KEEP");
    EXPECT_EQ(FrFrameSend(input, VN_GINPUT_IS_VALID, 0, 0), 1u);
    // Any change reaches the page, which asks again.
    g_checkResult = 1;
    Type(VN_GINPUT_TAG, u"K");
    EXPECT_EQ(FrFrameSend(input, VN_GINPUT_IS_VALID, 0, 0), 0u);
    EXPECT_FALSE(AcceptShown());
}

TEST_F(VnGuildRegisterTest, AcceptSendsOnceAndWaitsForTheAnswer) {
    g_world.gold = kPrice;
    Page();
    // A name longer than the request takes is cut to 32 characters, the tag
    // to 5.
    Fill(u"Abcdefghijklmnopqrstuvwxyzabcdefghij", u"ABCDEFG");
    ASSERT_TRUE(AcceptShown());
    Accept();
    ASSERT_EQ(g_world.sent.size(), 1u);
    EXPECT_EQ(g_world.sent[0], "58 100000 Abcdefghijklmnopqrstuvwxyzabcdef ABCDE");
    u32 flags = 0;
    State(&flags);
    EXPECT_EQ(flags & 1, 1u);
    EXPECT_FALSE(AcceptShown());
    // Pending: gold and typing leave the button hidden, and a click queued
    // before it hid sends nothing.
    FrMsgBroadcast(ITCLI_EVENT_GOLD, 0, 0);
    Type(VN_GINPUT_NAME, u"Other");
    EXPECT_FALSE(AcceptShown());
    Accept();
    EXPECT_EQ(g_world.sent.size(), 1u);
    // Another kind's answers are not this page's.
    Answer(VN_EVENT_DONE, VN_SERVICE_GUILD_TABARD);
    Answer(VN_EVENT_FAILED, VN_SERVICE_GUILD_SERVICE, 14);
    EXPECT_FALSE(Child(VN_GREG_ERROR));
    EXPECT_FALSE(Closed());
    // Success closes the window.
    Answer(VN_EVENT_DONE, VN_SERVICE_GUILD_REGISTER);
    EXPECT_TRUE(Closed());
    State(&flags);
    EXPECT_EQ(flags & 1, 0u);
}

TEST_F(VnGuildRegisterTest, FailuresShowTheirTextAndTheFormStays) {
    const struct {
        u32 code;
        bool named;  // the text carries the typed name
    } kCases[] = {{14, true}, {2, false}, {7, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        g_world.gold = kPrice;
        g_boxes.clear();
        Page();
        Fill(u"Lamplighters", u"LAMP");
        // Answers before any request change nothing.
        Answer(VN_EVENT_FAILED, VN_SERVICE_GUILD_REGISTER, c.code);
        EXPECT_FALSE(Child(VN_GREG_ERROR));
        Accept();
        Answer(VN_EVENT_FAILED, VN_SERVICE_GUILD_REGISTER, c.code);
        ASSERT_TRUE(Child(VN_GREG_ERROR));
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_TRUE(vnguild::Holds(g_boxes[0], u"Lamplighters") == c.named);
        const TextWord* plain = TextEncodeId(VnServiceErrorText(VN_SERVICE_GUILD_REGISTER, c.code));
        EXPECT_EQ(g_boxes[0][0], plain[0]) << "the service failure text";
        // The entry stays and the button comes back; a second failure
        // replaces the box.
        EXPECT_TRUE(AcceptShown());
        const FrHandle first = Child(VN_GREG_ERROR);
        Accept();
        Answer(VN_EVENT_FAILED, VN_SERVICE_GUILD_REGISTER, c.code);
        EXPECT_FALSE(FrFrameIsValid(first));
        EXPECT_TRUE(Child(VN_GREG_ERROR));
        EXPECT_EQ(g_world.sent.size(), 2u);
        FrFrameDestroy(w);
        g_world.sent.clear();
    }
}

TEST_F(VnGuildRegisterTest, GuildEventsSwitchTheNoteAndTheForm) {
    g_world.gold = kPrice;
    g_world.guild = 3;
    Page();
    EXPECT_EQ(State(), u32(VN_GREG_IN_GUILD));
    ASSERT_TRUE(Child(VN_GREG_NOTE));
    TArray<char16_t> stored;
    FrFrameSend(Child(VN_GREG_NOTE), CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&stored));
    EXPECT_TRUE(vnguild::Holds(reinterpret_cast<const TextWord*>(stored.Ptr()), u"Order of the Lamp"));
    EXPECT_TRUE(Child(VN_GREG_LEAVE));
    EXPECT_FALSE(Child(VN_GREG_ACCEPT));
    // Leaving the guild turns the note into the form.
    g_world.guild = 0;
    FrMsgBroadcast(GUCLI_EVENT_LEFT, 0, 0);
    EXPECT_EQ(State(), u32(VN_GREG_FORM));
    EXPECT_FALSE(Child(VN_GREG_NOTE));
    EXPECT_TRUE(Input());
    Fill();
    EXPECT_TRUE(AcceptShown());
    // Once more changes nothing; joining closes.
    const FrHandle input = Input();
    FrMsgBroadcast(GUCLI_EVENT_LEFT, 0, 0);
    EXPECT_EQ(Input(), input);
    EXPECT_FALSE(Closed());
    FrMsgBroadcast(GUCLI_EVENT_JOINED, 0, 0);
    EXPECT_TRUE(Closed());
    // Joining closes the note as well; leave closes either.
    FrFrameDestroy(w);
    g_world.guild = 3;
    Page();
    FrMsgBroadcast(GUCLI_EVENT_JOINED, 0, 0);
    EXPECT_TRUE(Closed());
    FrFrameSend(Child(VN_GREG_LEAVE), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_TRUE(Closed());
}

TEST_F(VnGuildRegisterTest, TheLayoutStacksTheInputAboveTheButtonBand) {
    g_world.gold = kPrice;
    Page();
    Fill();
    Paint();
    const FrRect accept = RectOf(Child(VN_GREG_ACCEPT)), leave = RectOf(Child(VN_GREG_LEAVE)),
                 view = RectOf(Child(VN_GREG_INPUT)), gold = RectOf(Child(VN_GREG_GOLD));
    EXPECT_FLOAT_EQ(leave.right - leave.left, float(VN_GREG_BUTTON_WIDTH));
    EXPECT_FLOAT_EQ(accept.right, leave.left);
    EXPECT_FLOAT_EQ(accept.bottom, leave.bottom);
    EXPECT_LE(gold.right, accept.left);
    EXPECT_GE(view.bottom, std::max(accept.top, leave.top));
    // The input's pieces from the top: label, name, label, tag.
    const FrHandle input = Input();
    float last = 1e9f;
    for (const u32 id : {u32(VN_GINPUT_NAME_LABEL), u32(VN_GINPUT_NAME), u32(VN_GINPUT_TAG_LABEL), u32(VN_GINPUT_TAG)}) {
        const FrRect r = RectOf(FrFrameGetChild(input, id));
        EXPECT_LE(r.top, last) << id;
        last = r.bottom;
    }
}

}  // namespace

}  // namespace vnguildregistertest
