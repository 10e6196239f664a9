// The creation window on the recording graphics back end, with the login
// layer, the game server and the pre-game scene as recorders: pages per
// state, tab jumps, camera modes, the order byte, the road from "Create"
// to the selected character, and the refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Pregame/UiCharCreate.h"
#include "Ui/Pregame/UiCrPages.h"
#include "Engine/Controls/CtlEdit.h"
#include "Ui/Controls/UiNameCreator.h"
#include "tests/Ui/Pregame/UiCardKit.h"

namespace UiCharCreateTest {
namespace {

using Lines = std::vector<std::string>;

// Keeps the low byte of each character, which is enough for the plain ASCII names used here. A
// null pointer gives an empty string.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

// One entry of the login layer's character list, handed out by index through kOps.
struct Character {
    std::u16string name;
    u32 hidden;
};

// Everything the recorders write and everything they answer from. The log takes one text line per
// call, and tests set characters, order, slotValue and now to steer the window.
struct World {
    Lines log;
    std::vector<Character> characters;
    std::vector<u8> order;
    u32 slotValue = 0;
    std::vector<u32> cameraModes;
    u32 now = 10000;
    // A notification that reached the parent. The result is filled only for CR_NOTE_CREATED and
    // stays zeroed for other codes.
    struct Note {
        u32 sender, code;
        CharCreateResult result;
    };
    std::vector<Note> notes;
};
// The ops are plain function pointers without a context argument, so they reach the fixture's
// world through this global. It is set in SetUp and cleared in TearDown, and W() may be called
// only in between.
World* g_world = nullptr;
World& W() {
    return *g_world;
}
void Add(const std::string& line) {
    W().log.push_back(line);
}

// Stands in for the procedures of frames whose behaviour does not matter here; attach and detach
// are answered with 0 and the rest goes to the default procedure.
u32 PlainProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// Plays the owner of the creation window. Child notifications end here with 0, and those with code
// 6 or higher are noted.
u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CHILD_NOTIFY && g_world) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code >= 6) {
            World::Note note{n->senderId, n->code, {}};
            if (n->code == CR_NOTE_CREATED && n->first)
                note.result = *reinterpret_cast<const CharCreateResult*>(n->first);
            W().notes.push_back(note);
        }
        return 0;
    }
    return PlainProc(msg, wparam, lparam);
}

// The pre-game scene's model frame: the slot value and the camera modes.
u32 SceneProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The slot value is returned through the pointer in lparam, so a message without one falls
    // through to the plain procedure.
    if (msg->id == CR_SCENE_SLOT && lparam) {
        *reinterpret_cast<u32*>(lparam) = W().slotValue;
        return 0;
    }
    if (msg->id == CR_SCENE_CAMERA) {
        W().cameraModes.push_back(u32(wparam));
        return 0;
    }
    return PlainProc(msg, wparam, lparam);
}

// The entries are matched to the members of UiCharCreateOps by position, so a new member there
// needs its entry at the same place here. Calls that change something outside the window leave a
// line in the log or update the world.
const UiCharCreateOps kOps = {
    [](u32 file) { Add("sound " + std::to_string(file)); },
    [](u32 index, char16_t name[CR_NAME_CHARS], u32* hidden) -> u32 {
        // An index past the end answers 0 and leaves both outputs untouched.
        if (index >= W().characters.size())
            return 0;
        StrCopyW(name, W().characters[index].name.c_str(), CR_NAME_CHARS);
        *hidden = W().characters[index].hidden;
        return 1;
    },
    [](const char16_t* name) { Add("select " + Narrow(name)); },
    [](u8* out, u32 capacity) {
        // Never copies more than the caller's buffer takes; the return value is the number of
        // bytes written.
        const u32 n = u32(std::min<size_t>(capacity, W().order.size()));
        std::copy_n(W().order.begin(), n, out);
        return n;
    },
    [](const u8* bytes, u32 size) { W().order.assign(bytes, bytes + size); },
    [](const char16_t* name) { Add("last " + Narrow(name)); },
    [](const char16_t* name, u32 appearance) {
        char line[64];
        // The appearance is printed as eight hex digits after the name, so a test that looks only
        // at the name compares just the front of the line.
        std::snprintf(line, sizeof line, "create %s %08x", Narrow(name).c_str(), appearance);
        Add(line);
    },
    [] { return 77u; },
    [] { Add("icons begin"); },
    [] { Add("caches released"); },
    [](u32 item) { Add("icon drop " + std::to_string(item)); },
    [] { return FrMsgProc(PlainProc); },
    [](FrHandle parent, u32 id, u32 code, const char16_t* name) {
        Add("refusal " + std::to_string(code) + " " + Narrow(name));
        // A real frame is made under the given id, so that tests can find the box with Page() and
        // send notifications from it.
        return FrFrameCreate(parent, 0, id, PlainProc, 0, nullptr);
    },
    [](FrHandle parent, u32 id, u32 event, const void*, u32) {
        Add("error " + std::to_string(id) + " event " + std::to_string(event));
        return FrFrameCreate(parent, 0, id, PlainProc, 0, nullptr);
    },
    [](u32, const char* text) { Add(std::string("log ") + text); },
};

// Starts from the default ops and replaces those that would reach the game server, the clock or
// chance, so that each run gives the same answers.
UiCrContextOps ContextOps() {
    UiCrContextOps o = *UiCrContextDefaultOps();
    o.now = [] { return W().now; };
    o.random = [] { return 1u; };
    o.sendProfession = [](u32 chapter, u32 p) { Add("profession " + std::to_string(chapter) + " " + std::to_string(p)); };
    o.sendDye = [](u32 equip, u32 colour) { Add("dye " + std::to_string(equip) + " " + std::to_string(colour)); };
    o.music = [](u32, u32) {};
    o.setGender = [](u32) {};
    o.setFlag = [](u32, u32) {};
    // The last decimal digit of an item id is its equipment slot: item 24 sits at slot 4, item 12
    // at slot 2.
    o.itemEquipSlot = [](u32 item) { return item % 10; };
    o.equippedItem = [](u32) { return 0u; };
    o.log = [](u32, const char* text) { Add(std::string("log ") + text); };
    return o;
}

// The name checks: every name with characters is accepted.
const UiNameCreatorOps kNameOps = {
    [] { return i32(0); },
    [](u32, char16_t* out, const char16_t* name, u32 size, u32, u32* result, u32* left) {
        // The name goes back unchanged. Result 0 accepts it, and an empty name gets 0x100.
        StrCopyW(out, name, size);
        *result = name[0] ? 0 : 0x100;
        *left = 0;
    },
};

// Pages enabled in each state, as listed for the window.
const std::vector<u32> kEnabled[CR_STATES] = {
    {CR_PAGE_CHAPTER, CR_PAGE_STATE, CR_PAGE_CANCEL, CR_PAGE_NEXT, CR_PAGE_TITLE},
    {CR_PAGE_PROFESSION, CR_PAGE_STATE, CR_PAGE_NEXT, CR_PAGE_PREV, CR_PAGE_TITLE},
    {CR_PAGE_SEX, CR_PAGE_STATE, CR_PAGE_NEXT, CR_PAGE_PREV, CR_PAGE_TITLE},
    {CR_PAGE_APPEARANCE, CR_PAGE_DOLL, CR_PAGE_STATE, CR_PAGE_NEXT, CR_PAGE_PREV, CR_PAGE_TITLE},
    {CR_PAGE_BODY_SCALE, CR_PAGE_ITEM_COLOUR, CR_PAGE_DOLL, CR_PAGE_STATE, CR_PAGE_NEXT, CR_PAGE_PREV, CR_PAGE_TITLE},
    {CR_PAGE_NAME, CR_PAGE_CAMERA_HELP, CR_PAGE_DOLL, CR_PAGE_STATE, CR_PAGE_CREATE, CR_PAGE_PREV, CR_PAGE_TITLE},
};

// Builds the window as a child of a recording parent, beside a recording scene frame, and offers
// helpers that act as the user, the game server and the login server.
class CharCreateWindow : public cardtest::CardKit {
protected:
    // The ops go in before Make, because creating the window already runs through them. The
    // context and page ops are members rather than locals, so the pointers handed over stay good
    // for the whole test.
    void SetUp() override {
        CardKit::SetUp();
        g_world = &world;
        contextOps = ContextOps();
        UiCrContextSetOps(&contextOps);
        UiCharCreateSetOps(&kOps);
        pageOps = *UiCrPagesDefaultOps();
        pageOps.playSound = [](u32 file) { Add("sound " + std::to_string(file)); };
        pageOps.random = [] { return 7u; };
        UiCrPagesSetOps(&pageOps);
        UiNameCreatorInstall(&kNameOps);
        Make(0);
    }
    // The frames are destroyed first, while the recorders and g_world are still there for calls
    // made on the way out. Only then do the ops go back to null.
    void TearDown() override {
        FrFrameDestroy(parent);
        UiCharCreateSetOps(nullptr);
        UiCrPagesSetOps(nullptr);
        UiNameCreatorInstall(nullptr);
        UiCrContextSetOps(nullptr);
        g_world = nullptr;
        CardKit::TearDown();
    }
    // Makes a fresh window and may be called again within a test, since the earlier frames are
    // destroyed first. The world is kept except for its log, so characters or a saved order set
    // beforehand are what the new window sees.
    void Make(u32 secondMode) {
        if (parent)
            FrFrameDestroy(parent);
        world.log.clear();
        parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        // The scene must exist before the window, which receives its handle in the parameters.
        scene = FrFrameCreate(parent, 0, 2, SceneProc, 0, nullptr);
        const CharCreateParams params{secondMode, scene};
        window = FrFrameCreate(parent, 0x80, 3, CharCreateProc, reinterpret_cast<FrParam>(&params), nullptr);
        // The chapter page's first chapter asks for a profession: the game
        // server answers it.
        CrContextSetProfession(Context(), CrContextGetProfession(Context()));
        // Lines written while the window was being made are dropped, so tests see only what they
        // cause. Notes and camera modes are kept.
        world.log.clear();
    }
    CCrContext* Context() { return CharCreateGetContext(window); }
    // Gives 0 when no child has this id, which the tests use to check that a box is gone.
    FrHandle Page(u32 id) { return FrFrameGetChild(window, id); }
    // Sends notification 6 as if from the page itself, without a mouse event, so it also works for
    // a page that is disabled at the moment.
    void Press(u32 id) { FrFrameNotifyParent(Page(id), 6, 0, 0); }
    void ClickTab(u32 tab, u32 button = 0) {
        // The button is given both as a number and as a bit: button 1, the right one, has the bit
        // 2.
        FrMouseMsg m{button, 0, 1.0f, 1.0f, 1, 1u << button, 0};
        FrMsgNotify(FrHandleToRecord(FrFrameGetChild(Page(CR_PAGE_STATE), tab)), FR_NOTIFY_MOUSE_DOWN,
                    reinterpret_cast<FrParam>(&m), 0);
    }
    // Each key as the name entry's edit box reports it; backspace deletes.
    void Type(const char16_t* text) {
        const FrHandle edit = FrFrameGetChild(FrFrameGetChild(Page(CR_PAGE_NAME), CR_NAME_CHILD_ENTRY), UI_NAME_CHILD_EDIT);
        // A fatal failure here leaves only Type, not the test that called it.
        ASSERT_NE(edit, 0u);
        char16_t buffer[64] = {};
        // Typing goes on from the text already in the box, so a second call appends to the first
        // or deletes from it.
        CtlEditGetText(edit, 64, buffer);
        std::u16string now = buffer;
        for (; *text; ++text) {
            if (*text == u'\b') {
                if (!now.empty())
                    now.pop_back();
            } else {
                now += *text;
            }
            // The whole text is set and reported once for each key, so the checks run on every
            // step between, such as "R", "Ri" and "Rin".
            CtlEditSetText(edit, now.c_str());
            FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
        }
    }
    // The ids come out in ascending order, so an expected list has to be sorted before it is
    // compared. Pages that were not made are left out.
    std::vector<u32> EnabledPages() {
        std::vector<u32> out;
        for (u32 id = 0; id < CR_PAGES; ++id)
            if (Page(id) && FrFrameIsEnabled(Page(id)))
                out.push_back(id);
        return out;
    }
    // Drawn: a disabled frame is still drawn, a hidden one is not.
    std::vector<u32> ShownPages() {
        std::vector<u32> out;
        for (u32 id = 0; id < CR_PAGES; ++id)
            if (Page(id) && FrFrameIsShown(Page(id)))
                out.push_back(id);
        return out;
    }
    // Takes the lines that begin with the prefix out of the log and leaves the others in their
    // order. The empty prefix matches every line and so empties the log.
    Lines Take(const std::string& prefix = "") {
        Lines out, rest;
        for (const std::string& l : world.log)
            (l.rfind(prefix, 0) == 0 ? out : rest).push_back(l);
        world.log = rest;
        return out;
    }
    u32 Ask(u32 query) {
        // Stays 0 if nobody answers the broadcast, so "no" and "no answer" look the same to a
        // test.
        u32 answer = 0;
        FrMsgBroadcast(query, reinterpret_cast<FrParam>(&answer), 0);
        return answer;
    }
    void Created(const char16_t* name, u32 summarySize) {
        // Larger than the 64 bytes a summary may have, so that a test can claim 65 bytes and still
        // point at real memory.
        static const u8 summary[80] = {1, 2, 3, 4};
        const CrCreatedEvent e{{5, 6, 7, 8}, name, 42, summarySize, summary};
        FrMsgBroadcast(CR_EVENT_CREATED, reinterpret_cast<FrParam>(&e), 0);
    }
    // Sends the login layer's answer to the selection; the record carries a pointer to the result
    // and its size of 4 bytes.
    void Selected(u32 result) {
        const FrAppEventRecord e{CR_SELECT_EVENT, 0, 4, &result};
        FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    }
    World world;
    UiCrContextOps contextOps{};
    UiCrPagesOps pageOps{};
    FrHandle parent = 0, scene = 0, window = 0;
};

TEST_F(CharCreateWindow, PagesFollowTheStateAndKeepTheirObjects) {
    for (u32 state = 0; state < CR_STATES; ++state) {
        ClickTab(state);
        if (state == CR_STATE_NAME)
            Type(u"Rin");  // "Create" is made ready
        EXPECT_EQ(CrContextGetState(Context()), state);
        std::vector<u32> expected = kEnabled[state];
        // The table follows the order in which the pages were listed, while EnabledPages goes by
        // id.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(EnabledPages(), expected) << "state " << state;
        EXPECT_EQ(ShownPages(), expected) << "the pages of other states are not drawn, state " << state;
    }
    for (u32 id : {0u, 1u})
        EXPECT_NE(FrFrameGetChild(Page(CR_PAGE_CAMERA_HELP), id), 0u) << "camera help text and picture " << id;
    const FrHandle chapter = Page(CR_PAGE_CHAPTER);
    // Done while state 5 is current, so a switch to state 0 would show in the next check.
    ClickTab(0, 1);
    EXPECT_EQ(CrContextGetState(Context()), 5u) << "the right button does not switch";
    ClickTab(0);
    EXPECT_EQ(Page(CR_PAGE_CHAPTER), chapter) << "a disabled page is kept, not made again";
    // Six clicks in the loop and the last one on tab 0 make seven. The right click adds none.
    EXPECT_EQ(Take("sound 175328"), Lines(7, "sound 175328")) << "every tab click, the current one too";
}

TEST_F(CharCreateWindow, NextPrevAndCancelStepThroughTheStates) {
    // Five presses already lead from state 0 to 5; the other two try to go past the end.
    for (u32 i = 0; i < 7; ++i)
        Press(CR_PAGE_NEXT);
    EXPECT_EQ(CrContextGetState(Context()), 5u) << "state 5 stays";
    Press(CR_PAGE_PREV);
    EXPECT_EQ(CrContextGetState(Context()), 4u);
    // The chapter, profession and sex pages move on when they are done.
    ClickTab(0);
    FrFrameNotifyParent(Page(CR_PAGE_CHAPTER), 6, 0, 0);
    EXPECT_EQ(CrContextGetState(Context()), 1u);
    Take();
    // Asked before and after the cancel, to show that it is the cancel that sets the closing
    // answer.
    EXPECT_EQ(Ask(CR_QUERY_CLOSING), 0u);
    ClickTab(0);
    Press(CR_PAGE_CANCEL);
    EXPECT_EQ(Ask(CR_QUERY_CLOSING), 1u);
    ASSERT_FALSE(world.notes.empty());
    EXPECT_EQ(world.notes.back().code, CR_NOTE_CANCELLED);
}

TEST_F(CharCreateWindow, NameTabJumpsToTheEndAndCreateShowsWhenReady) {
    ClickTab(5);
    EXPECT_EQ(CrContextGetState(Context()), 5u);
    ASSERT_NE(Page(CR_PAGE_CREATE), 0u);
    // Looks the page up on each call and wants it both shown and enabled.
    const auto usable = [&] { return FrFrameIsShown(Page(CR_PAGE_CREATE)) && FrFrameIsEnabled(Page(CR_PAGE_CREATE)); };
    EXPECT_FALSE(usable()) << "made while creation was not ready";
    Type(u"Rin");
    EXPECT_TRUE(CrContextIsReady(Context()));
    EXPECT_TRUE(usable());
    // Three backspaces remove the three letters of "Rin", and the empty name makes creation not
    // ready again.
    Type(u"\b\b\b");
    EXPECT_FALSE(usable());
    EXPECT_FALSE(CrContextIsReady(Context()));
}

TEST_F(CharCreateWindow, CameraModeFollowsTheStateWithTheStickyFlag) {
    // Attach sends 0 for state 0 (and again on the answer to the first
    // profession request); then each tab.
    Make(0);
    ASSERT_FALSE(world.cameraModes.empty());
    // Compared with as many zeros as were recorded, because the number of messages sent during
    // creation is not fixed by this test.
    EXPECT_EQ(world.cameraModes, std::vector<u32>(world.cameraModes.size(), 0u));
    world.cameraModes.clear();
    const u32 tabs[] = {1, 3, 0, 4, 2, 5, 1};
    for (u32 t : tabs)
        ClickTab(t);
    // Tab 1 gives mode 0 at the start but 3 at the end, after the appearance tab (mode 2) has been
    // visited. Tabs 0, 2 and 5 give 3 there as well, and only tab 4 has its own mode 1.
    EXPECT_EQ(world.cameraModes, (std::vector<u32>{0, 2, 3, 1, 3, 3, 3}));
}

TEST_F(CharCreateWindow, StateStripCentresItsTabsInARow) {
    const FrHandle strip = Page(CR_PAGE_STATE);
    FrFrameSetRect(strip, FrPoint{0, 0}, FrSize{600, 40});
    // The positions read below are those of the last layout, so it has to run after the strip gets
    // its new size.
    Layout();
    float x = -1;
    for (u32 i = 0; i < CR_STATES; ++i) {
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(FrFrameGetChild(strip, i), &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos.y, 0.0f) << i;
        EXPECT_GE(size.width, 32.0f) << i;
        EXPECT_EQ(size.height, 32.0f) << i;
        if (i == 0) {
            x = pos.x;
        } else {
            EXPECT_EQ(pos.x, x) << "tabs touch, left to right: " << i;
        }
        // Carries the right edge of this tab to the next one, which must begin exactly there.
        x = pos.x + size.width;
        if (i == CR_STATES - 1) {
            FrPoint first{};
            FrFrameGetGeometry(FrFrameGetChild(strip, 0), &first, &size, nullptr, nullptr);
            // After the last tab x is the right edge of the row. A row 240 wide would begin at 180
            // and end at 420, leaving 180 on both sides.
            EXPECT_FLOAT_EQ(first.x, 600 - x) << "as much room left of the row as right of it";
        }
    }
}

// Only the current tab shows its label; the others are no wider than their
// art and would draw theirs over their neighbours.
TEST_F(CharCreateWindow, OnlyTheCurrentTabShowsItsLabel) {
    const FrHandle strip = Page(CR_PAGE_STATE);
    for (u32 current : {0u, 3u, 5u}) {
        ClickTab(current);
        for (u32 i = 0; i < CR_STATES; ++i) {
            // Child 1 of a tab is its label.
            const FrHandle label = FrFrameGetChild(FrFrameGetChild(strip, i), 1);
            ASSERT_TRUE(label) << i;
            EXPECT_EQ(FrFrameIsShown(label), i == current) << current << " " << i;
            EXPECT_EQ(FrFrameIsEnabled(label), i == current) << current << " " << i;
        }
    }
}

// The listed names are taken in alphabetical order, here Bob, Dana, Eve, and the new byte is the
// slot value plus one. "Bree" comes after Bob, so 7 8 9 with slot 0 becomes 7 1 8 9. Counting the
// hidden Abe would have moved it one place on.
TEST_F(CharCreateWindow, OrderByteGoesBeforeTheFirstGreaterName) {
    struct Case {
        const char16_t* name;
        std::vector<u8> saved;
        u32 slot;
        std::vector<u8> stored;
    } cases[] = {
        {u"Aaron", {1, 2, 3}, 0, {1, 1, 2, 3}},       // before every listed name: position 0
        {u"Zed", {1, 2, 3}, 0, {1, 2, 3, 1}},         // after all of them: appended
        {u"Cato", {1, 2, 3}, 2, {1, 3, 2, 3}},        // slot value 2 is stored as byte 3
        {u"Bree", {7, 8, 9}, 0, {7, 1, 8, 9}},        // between Bob and Dana
        {u"Bree", {7}, 4, {7, 5}},                    // a short saved string: only what it holds
        {u"Zed", {}, 0, {1}},
    };
    for (const Case& c : cases) {
        // Hidden characters are not listed.
        world.characters = {{u"Dana", 0}, {u"Bob", 0}, {u"Abe", 1}, {u"Eve", 0}};
        world.order = c.saved;
        world.slotValue = c.slot;
        // The window is made anew for each case, after the characters, the saved order and the
        // slot value are in place.
        Make(0);
        ClickTab(5);
        Type(c.name);
        Press(CR_PAGE_CREATE);
        EXPECT_EQ(world.order, c.stored) << Narrow(c.name);
        const Lines sent = Take("create");
        ASSERT_EQ(sent.size(), 1u);
        // "create " is seven characters long, so this compares the word and the name and leaves
        // out the appearance.
        EXPECT_EQ(sent[0].substr(0, 7 + Narrow(c.name).size()), "create " + Narrow(c.name));
        for (u32 id = 0; id < CR_PAGES; ++id)
            if (Page(id)) {
                EXPECT_FALSE(FrFrameIsShown(Page(id))) << "pages hidden while the request runs: " << id;
            }
    }
}

// The arguments are the saved bytes and their number, the count of listed characters, the
// position, the new byte and the output with its size. With one saved byte, three characters and
// position 2 the result is 1 9: missing bytes are skipped, not filled in. With three saved bytes
// but two characters the third byte is dropped.
TEST_F(CharCreateWindow, InsertOrderCopiesOnlyWhatTheSavedStringHolds) {
    const u8 saved[3] = {1, 2, 3};
    struct Case {
        u32 size, count, at;
        std::vector<u8> out;
    } cases[] = {
        {3, 3, 0, {9, 1, 2, 3}}, {3, 3, 3, {1, 2, 3, 9}}, {3, 3, 1, {1, 9, 2, 3}},
        {1, 3, 2, {1, 9}},       {0, 3, 0, {9}},          {3, 2, 2, {1, 2, 9}},
    };
    for (const Case& c : cases) {
        u8 out[8] = {};
        const u32 n = CharCreateInsertOrder(saved, c.size, c.count, c.at, 9, out, sizeof out);
        EXPECT_EQ(std::vector<u8>(out, out + n), c.out) << c.size << " " << c.count << " " << c.at;
    }
    u8 tiny[2];
    // The output size is a hard limit: four bytes would be due, but two are written and counted.
    EXPECT_EQ(CharCreateInsertOrder(saved, 3, 3, 0, 9, tiny, sizeof tiny), 2u);
}

// Walks the road after the server has made the character: the name is remembered and selected, a
// wait box stands until the answer comes, and the answer decides between the result, a plain end
// and an error box.
TEST_F(CharCreateWindow, CreatedCharacterIsSelectedThenReported) {
    struct Case {
        u32 result;
        u32 note;  // 0: none
        bool errorBox;
    } cases[] = {{0, CR_NOTE_CREATED, false}, {1, CR_NOTE_OVER, false}, {5, 0, true}};
    for (const Case& c : cases) {
        Make(0);
        world.notes.clear();
        EXPECT_EQ(Ask(CR_QUERY_WAITING), 0u);
        Created(u"Rin", 4);
        EXPECT_EQ(Take("last"), Lines{"last Rin"});
        EXPECT_EQ(Take("select"), Lines{"select Rin"});
        ASSERT_NE(Page(CR_CHILD_WAIT), 0u) << "the wait box";
        EXPECT_EQ(Ask(CR_QUERY_WAITING), 1u);
        // Other login-server events are not the selection.
        const u32 other = 0;
        // Carries result 0, which would mean success if the window looked at the result without
        // checking the event number.
        const FrAppEventRecord e{34, 0, 4, &other};
        FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
        EXPECT_EQ(Ask(CR_QUERY_WAITING), 1u);
        Selected(c.result);
        EXPECT_EQ(Ask(CR_QUERY_WAITING), 0u) << c.result;
        EXPECT_EQ(Page(CR_CHILD_WAIT), 0u);
        EXPECT_EQ(Page(CR_CHILD_SELECT_ERROR) != 0, c.errorBox) << c.result;
        if (c.errorBox) {
            EXPECT_TRUE(world.notes.empty());
            // The error itself sends no note; creation is reported as over only once the box is
            // closed.
            FrFrameNotifyParent(Page(CR_CHILD_SELECT_ERROR), 6, 0, 0);
            ASSERT_EQ(world.notes.size(), 1u);
            EXPECT_EQ(world.notes[0].code, CR_NOTE_OVER);
            continue;
        }
        ASSERT_EQ(world.notes.size(), 1u) << c.result;
        EXPECT_EQ(world.notes[0].code, c.note);
        if (c.note == CR_NOTE_CREATED) {
            // The key, value and summary were given with the created event and must still be there
            // after the wait for the selection.
            const CharCreateResult& r = world.notes[0].result;
            EXPECT_EQ(Narrow(r.name), "Rin");
            EXPECT_EQ(r.key[0], 5u);
            EXPECT_EQ(r.key[3], 8u);
            EXPECT_EQ(r.value, 42u);
            EXPECT_EQ(r.summarySize, 4u);
            EXPECT_EQ(r.summary[3], 4u);
        }
    }
}

TEST_F(CharCreateWindow, OversizedSummaryEndsCreationWithoutCopying) {
    // One byte more than the 64 that fit. The end is reported at once, with one log line, and
    // neither a selection nor a wait box follows.
    Created(u"Rin", 65);
    ASSERT_EQ(world.notes.size(), 1u);
    EXPECT_EQ(world.notes[0].code, CR_NOTE_OVER);
    EXPECT_EQ(Take("select"), Lines{});
    EXPECT_EQ(Take("log").size(), 1u);
    EXPECT_EQ(Page(CR_CHILD_WAIT), 0u);
    EXPECT_EQ(Ask(CR_QUERY_WAITING), 0u);
}

TEST_F(CharCreateWindow, RefusalShowsThePagesAndRetriesWithTheName) {
    ClickTab(5);
    Type(u"Taken");
    Press(CR_PAGE_CREATE);
    // Drops the first "create" line, so that the single one counted below is from the retry.
    Take();
    const u32 code = 29;
    FrMsgBroadcast(CR_EVENT_REFUSED, reinterpret_cast<FrParam>(&code), 0);
    EXPECT_EQ(Take("refusal"), Lines{"refusal 29 Taken"});
    EXPECT_TRUE(FrFrameIsShown(Page(CR_PAGE_NAME)));
    ASSERT_NE(Page(CR_CHILD_REFUSAL), 0u);
    FrFrameNotifyParent(Page(CR_CHILD_REFUSAL), 7, 0, 0);  // retry
    EXPECT_EQ(Take("create").size(), 1u);
    // The retry hides the pages again, just as the first request did.
    EXPECT_FALSE(FrFrameIsShown(Page(CR_PAGE_NAME)));
}

TEST_F(CharCreateWindow, ServerEventsReachTheContext) {
    // The own agent's profession; another agent's is not ours.
    const u32 other[3] = {12, 6, 0}, own[3] = {77, 6, 0};
    FrMsgBroadcast(CR_EVENT_OWN_PROFESSION, reinterpret_cast<FrParam>(other), 0);
    EXPECT_EQ(CrContextGetProfession(Context()), 1u);
    FrMsgBroadcast(CR_EVENT_OWN_PROFESSION, reinterpret_cast<FrParam>(own), 0);
    EXPECT_EQ(CrContextGetProfession(Context()), 6u);
    // Items: the icon goes, the slot follows (item 24 sits at equipment slot 4, creation slot 0).
    const u32 item = 24;
    FrMsgBroadcast(CR_EVENT_ITEM_PLACED, reinterpret_cast<FrParam>(&item), 0);
    EXPECT_EQ(Take("icon drop"), Lines{"icon drop 24"});
    EXPECT_EQ(Context()->slotItem[0], 24u);
    FrMsgBroadcast(CR_EVENT_ITEM_REMOVED, reinterpret_cast<FrParam>(&item), 0);
    // Removing the item empties the creation slot, and the event after it fills the slot again
    // with the same id.
    EXPECT_EQ(Context()->slotItem[0], 0u);
    FrMsgBroadcast(CR_EVENT_ITEM_SAME, reinterpret_cast<FrParam>(&item), 0);
    EXPECT_EQ(Context()->slotItem[0], 24u);
    // A queued colour goes out with a rendered frame, once its spacing passed.
    CrContextSetSlotColour(Context(), 1, 5);  // sent at once
    CrContextItemAdded(Context(), 12);
    CrContextSetSlotColour(Context(), 2, 6);  // queued
    Take();
    const float dt = 0.016f;
    FrMsgBroadcastInternal(FR_MSG_RENDER, reinterpret_cast<FrParam>(&dt), 0);
    // The clock has not moved since the first colour went out, so this frame must not send the
    // queued one.
    EXPECT_EQ(Take("dye"), Lines{});
    world.now += 500;
    FrMsgBroadcastInternal(FR_MSG_RENDER, reinterpret_cast<FrParam>(&dt), 0);
    // Creation slot 2 goes out as equipment slot 3, with colour 6.
    EXPECT_EQ(Take("dye"), Lines{"dye 3 6"});
}

}  // namespace
}  // namespace UiCharCreateTest
