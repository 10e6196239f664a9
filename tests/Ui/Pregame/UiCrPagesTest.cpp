// The creation pages on the recording graphics back end with a recorded
// context: profession cards per chapter, requests and texts, the name label
// per language, confirmation, the sex page's render targets, the name
// page's relay; the pickers' key table and springs against the Python
// oracle, their refreshes, and the body-scale slider.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/Pregame/UiCardSelect.h"
#include "Ui/Pregame/UiCharCreate.h"
#include "Ui/Pregame/UiCrAppearance.h"
#include "Ui/Pregame/UiCrPages.h"
#include "tests/Ui/Pregame/UiCardKit.h"
#include "tests/TestPyRun.h"

namespace UiCrPagesTest {
namespace {

using Words = std::vector<TextWord>;
// Copies the coded words, so that two texts can be compared by content after the source buffer has
// changed. Null gives an empty list.
Words WordsOf(const TextWord* w) {
    return w ? Words(w, w + TextCodedLen(w)) : Words{};
}

// What one test's hooks read and record. The hooks capture nothing and reach it through g_world,
// so a test steers the pages by changing these fields between calls.
struct World {
    u32 now = 10000;
    std::vector<u32> requests;  // professions sent to the game server
    std::vector<u32> sounds;
    u32 counts[8] = {5, 7, 10, 0, 0, 0, 0, 3};  // choices per field
    u32 setting18 = 0;
    u32 resets = 0;
    u32 targets = 0;
    bool failTargets = false;
    std::vector<std::string> renders;  // targets bound, "-" for the back buffer
    // Top then bottom, as the scene reports them. The pair 0, 0 counts as no extent at all.
    float extent[2] = {0, 0};
    std::map<FrHandle, Words> texts;  // the last text set on a spied frame
};
// Points at the running test's World between SetUp and TearDown and is null otherwise, so W() may
// be used only in that span.
World* g_world = nullptr;
World& W() {
    return *g_world;
}

u32 ProfessionChapter(u32 p) {
    // 0 stands for a profession that belongs to no single chapter: 1 to 6 are offered in all
    // three, 7 and 8 just in chapter 2, 9 and 10 just in chapter 3.
    return p == 7 || p == 8 ? 2 : p == 9 || p == 10 ? 3 : 0;
}

UiCrContextOps ContextOps() {
    UiCrContextOps o = *UiCrContextDefaultOps();
    // Each reading moves the clock on by 1000, the first giving 11000, so two events timed through
    // this hook are at least 1000 apart.
    o.now = [] { return W().now += 1000; };
    o.random = [] { return 0u; };
    // Records the request and answers nothing. The profession changes when the test calls Answer,
    // which lets a test look at the time in between.
    o.sendProfession = [](u32, u32 p) { W().requests.push_back(p); };
    o.sendDye = [](u32, u32) {};
    o.music = [](u32, u32) {};
    o.setGender = [](u32) {};
    o.setFlag = [](u32, u32) {};
    o.faceCount = [](u32, u32, u32) { return W().counts[CR_FIELD_FACE]; };
    o.hairStyleCount = [](u32, u32, u32) { return W().counts[CR_FIELD_HAIR_STYLE]; };
    // Offers the indices 0 to n - 1 and no more than the caller has room for: 10 colours with max
    // 8 gives 0 to 7 and returns 8.
    o.offeredColours = [](u32 feature, u32, u32, u32, u32* out, u32 max) {
        const u32 n = std::min(W().counts[feature], max);
        for (u32 i = 0; i < n; ++i)
            out[i] = i;
        return n;
    };
    o.appearanceCount = [](u32 feature, u32, u32, u32) { return W().counts[feature]; };
    o.appearanceValue = [](u32, u32 choice, u32, u32, u32) { return choice; };
    o.professionChapter = ProfessionChapter;
    o.itemEquipSlot = [](u32) { return 9u; };
    o.equippedItem = [](u32) { return 0u; };
    o.log = [](u32, const char*) {};
    return o;
}

UiCrPagesOps PageOps() {
    UiCrPagesOps o = *UiCrPagesDefaultOps();
    o.playSound = [](u32 file) { W().sounds.push_back(file); };
    // The page asks for numbered device settings. Setting 18 comes from the test's World and the
    // others read as 0.
    o.deviceSetting = [](u32 k) { return k == 18 ? W().setting18 : 0u; };
    // A test plays a device reset by raising this number, which the page compares with the one it
    // saw before.
    o.resetCount = [] { return W().resets; };
    o.targetCreate = [](u32 w, u32 h) -> HGrTexture {
        // Counted before the failure check, so the total is of attempts, failed ones included.
        ++W().targets;
        return W().failTargets ? nullptr : UiCrPagesDefaultOps()->targetCreate(w, h);
    };
    // The recording device keeps no render targets of its own.
    o.setTarget = [](HGrTexture t) { W().renders.push_back(t ? "target" : "-"); };
    o.random = [] { return 1234u; };
    return o;
}

// The functions are given by position, so their order must follow the order of the members in
// UiNameCreatorOps.
const UiNameCreatorOps kNameOps = {
    [] { return i32(0); },
    [](u32, char16_t* out, const char16_t* name, u32 size, u32, u32* result, u32* left) {
        StrCopyW(out, name, size);
        *result = StrLenW(name) >= 3 ? 0 : 0x100;  // three characters at least
        *left = 0;
    },
};

// Pushed on a text: keeps the last coded string it was given.
u32 TextSpy(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The g_world check matters for messages that arrive outside a test's span, when W() has
    // nothing to point at.
    if (msg->frame && msg->id == 70 && g_world)
        W().texts[msg->frame] = WordsOf(reinterpret_cast<const TextWord*>(wparam));
    // The message is passed on after it is noted, so the spied text frame goes on working as
    // before.
    return msg->frame ? FrFrameDefProc(msg, wparam, lparam) : 0;
}

// The pre-game scene: the character's extent.
u32 SceneProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == CR_SCENE_EXTENT && lparam) {
        // The extent is read afresh on each question, so a test can move or remove the character
        // between two updates.
        std::memcpy(reinterpret_cast<float*>(lparam), W().extent, sizeof W().extent);
        return 0;
    }
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// Runs the Python script and splits its output into lines. A failed run is reported here and may
// return no lines, so the tests that use it also count the lines they matched, since a loop over
// nothing would pass.
std::vector<std::string> Oracle() {
    const std::string cmd = std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/ui/cr_pick.py'";
    std::string out;
    EXPECT_EQ(TestPyCommand(cmd, &out), 0);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Framework messages straight to a frame's procedures.
u32 Raw(FrHandle f, u32 id, FrParam w, FrParam l) {
    // Delivers one message to one frame without the broadcast or the event loop, so a test decides
    // exactly when an update happens.
    return FrMsgSendTop(FrHandleToRecord(f), id, w, l);
}

class CrPages : public cardtest::CardKit {
protected:
    void SetUp() override {
        CardKit::SetUp();
        // Has to come before any table is installed and any frame is made, because the hooks go
        // through g_world as soon as they are called.
        g_world = &world;
        contextOps = ContextOps();
        UiCrContextSetOps(&contextOps);
        pageOps = PageOps();
        UiCrPagesSetOps(&pageOps);
        UiNameCreatorInstall(&kNameOps);
        parent = Parent(1280, 1024);
        // The scene is made before the context, which keeps its handle as the place to ask for the
        // character's extent.
        scene = FrFrameCreate(parent, 0, 99, SceneProc, 0, nullptr);
        context = CrContextCreate(scene);
    }
    void TearDown() override {
        // The pages hang under the parent and were given the context's pointer, so they are
        // destroyed before it. The hooks are removed after both, and g_world is cleared once no
        // installed hook can reach it.
        FrFrameDestroy(parent);
        CrContextDestroy(context);
        UiNameCreatorInstall(nullptr);
        UiCrPagesSetOps(nullptr);
        UiCrContextSetOps(nullptr);
        g_world = nullptr;
        CardKit::TearDown();
    }
    // Creates a page that fills the parent, with the context as its creation parameter, and runs
    // the layout so that geometry can be read at once. The default id 1 is the sender that
    // Advances looks for.
    FrHandle Page(FrMsgProc proc, u32 id = 1) {
        const FrHandle page =
            FrFrameCreate(parent, FR_STYLE_FILL_PARENT, id, proc, reinterpret_cast<FrParam>(context), nullptr);
        Layout();
        return page;
    }
    // The game server's answer to the request in flight.
    void Answer() {
        // Takes the newest request and leaves the list as it is. With no request recorded nothing
        // happens.
        if (!world.requests.empty())
            CrContextSetProfession(context, world.requests.back());
    }
    // Plays the card control's selection note, with confirm 1 for a double click. The cards'
    // handle is looked up on every call because a page may have rebuilt them since the last one.
    static void Choose(FrHandle page, u32 index, u32 confirm) {
        UiCardSelectNote note{confirm, index};
        FrFrameNotifyParent(FrFrameGetChild(page, CR_PAGE_CHILD_CARDS), UI_CARD_NOTE_SELECT,
                            reinterpret_cast<FrParam>(&note), 0);
    }
    // Counts the notes with code 6 that the page has sent its parent so far. The total grows
    // through the test, so later checks compare it with an earlier reading.
    static u32 Advances() {
        u32 n = 0;
        for (const cardtest::Note& note : cardtest::L().notes)
            n += note.code == 6 && note.sender == 1;
        return n;
    }
    // The state starts as zeros, so a cell that does not answer reads as a doll with no words and
    // no opacity.
    static GmDollState Doll(FrHandle cell) {
        GmDollState s{};
        FrFrameSend(cell, GM_DOLL_QUERY, reinterpret_cast<FrParam>(&s), 0);
        return s;
    }
    // The cells are children with consecutive ids, so cell i is the first cell's id plus i.
    static FrHandle CellOf(FrHandle picker, u32 i) { return FrFrameGetChild(picker, CR_PICK_CHILD_FIRST_CELL + i); }
    // Sends just the tick broadcast. Timers stand still here and are moved by FrTimerTickAll, so a
    // test can drive springs and timed steps apart from each other.
    static void Tick(float dt) {
        const FrTickRecord t{dt, dt};
        FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&t), 0);
    }
    static void Key(FrHandle f, u32 key) {
        const FrKeyEvent e{key, 0, 0};
        Raw(f, FR_MSG_KEY_DOWN, reinterpret_cast<FrParam>(&e), 0);
    }
    // gtest builds a new fixture for each test, so every test starts with fresh counts and empty
    // records.
    World world;
    // Members instead of locals, because the tables are installed by address and must last until
    // TearDown removes them.
    UiCrContextOps contextOps{};
    UiCrPagesOps pageOps{};
    FrHandle parent = 0, scene = 0;
    CCrContext* context = nullptr;
};

// ---------------------------------------------------------------- card pages

TEST_F(CrPages, ChapterPageStartsAtChapterThreeAndSetsTheChosenOne) {
    const FrHandle page = Page(CrChapterProc);
    const FrHandle cards = FrFrameGetChild(page, CR_PAGE_CHILD_CARDS);
    ASSERT_NE(cards, 0u);
    EXPECT_EQ(UiCardSelectCount(cards), 3u);
    EXPECT_EQ(CrContextGetChapter(context), 3u);
    // Cards count from 0 and chapters from 1, so card 0 sets chapter 1. Without confirm the page
    // stays where it is.
    Choose(page, 0, 0);
    EXPECT_EQ(CrContextGetChapter(context), 1u);
    EXPECT_EQ(Advances(), 0u);
    Choose(page, 1, 1);
    EXPECT_EQ(CrContextGetChapter(context), 2u);
    EXPECT_EQ(Advances(), 1u) << "a double click chooses and advances";
    // On this event the page builds its cards anew, which shows in a different handle, and goes
    // back to chapter 3 although chapter 2 was chosen.
    FrMsgBroadcast(0x10000006, 0, 0);
    EXPECT_NE(FrFrameGetChild(page, CR_PAGE_CHILD_CARDS), cards) << "rebuilt";
    EXPECT_EQ(CrContextGetChapter(context), 3u);
}

TEST_F(CrPages, ProfessionCardsFollowTheChapterAndOnlyQueueRequests) {
    const FrHandle page = Page(CrProfessionProc);
    const FrHandle name = FrFrameGetChild(page, CR_PROFESSION_CHILD_NAME);
    const FrHandle description = FrFrameGetChild(page, CR_PROFESSION_CHILD_DESCRIPTION);
    // The spies are pushed after the page is built, so they see just the texts set from here on.
    FrFramePushProc(name, TextSpy, 0);
    FrFramePushProc(description, TextSpy, 0);
    struct Case {
        u32 chapter;
        std::vector<u32> professions;
    };
    const Case cases[] = {
        {1, {1, 2, 3, 4, 5, 6}},
        {2, {1, 2, 3, 4, 5, 6, 7, 8}},
        {3, {1, 2, 3, 4, 5, 6, 9, 10}},
    };
    for (const Case& c : cases) {
        CrContextSetChapter(context, c.chapter);
        // A change of chapter also sends a request. It is answered here so that the context and
        // the cards agree before the cards are looked at.
        Answer();
        // Looked up inside the loop, since a change of chapter replaces the card control.
        const FrHandle cards = FrFrameGetChild(page, CR_PAGE_CHILD_CARDS);
        ASSERT_EQ(UiCardSelectCount(cards), c.professions.size()) << "chapter " << c.chapter;
        // Starts at -2, so a message that nobody answers cannot pass for card 0.
        i32 selected = -2;
        FrFrameSend(cards, UI_CARD_SELECTED, 0, reinterpret_cast<FrParam>(&selected));
        EXPECT_EQ(selected, 0) << "profession 1's card after the rebuild";
        for (u32 i = 0; i < c.professions.size(); ++i) {
            const u32 p = c.professions[i];
            const u32 before = CrContextGetProfession(context);
            // Emptied first, so the comparison below proves that one choice sends exactly one
            // request.
            world.requests.clear();
            Choose(page, i, 0);
            ASSERT_EQ(world.requests, std::vector<u32>{p}) << "chapter " << c.chapter << " card " << i;
            // The context changes when the answer comes and not at the click, so a refused request
            // would leave the page's state untouched.
            EXPECT_EQ(CrContextGetProfession(context), before) << "only a request";
            Answer();
            EXPECT_EQ(W().texts[name], WordsOf(TextEncodeId(CrProfessionInfo(p).name)));
            // The description is a coded text with the profession's name as its argument, so the
            // expected words are built with that name encoded inside.
            EXPECT_EQ(W().texts[description],
                      WordsOf(TextEncodeIdArgs(CrProfessionInfo(p).description,
                                               {TextArgCoded(10, TextEncodeId(CrProfessionInfo(p).name))})));
        }
    }
    // The choices in the loop were made without confirm, so the count is read here and exactly one
    // more is expected after the double click.
    const u32 advances = Advances();
    Choose(page, 1, 1);
    Answer();
    EXPECT_EQ(Advances(), advances + 1) << "a double click chooses and advances";
    EXPECT_EQ(CrContextGetProfession(context), 2u);
}

TEST_F(CrPages, NameLabelOnlyForItsLanguages) {
    const FrHandle page = Page(CrProfessionProc);
    const FrHandle name = FrFrameGetChild(page, CR_PROFESSION_CHILD_NAME);
    // Twelve language numbers are tried, and the label may show for 1, 6, 7 and 8. The rule
    // function and the label itself are both checked, so the two cannot drift apart.
    for (u32 language = 0; language < 12; ++language) {
        const u32 shown = language == 1 || language == 6 || language == 7 || language == 8;
        EXPECT_EQ(CrProfessionNameShown(language), shown) << language;
        Raw(page, FR_MSG_LANGUAGE, language, 0);
        EXPECT_EQ(FrFrameIsShown(name), shown) << language;
    }
}

TEST_F(CrPages, SexPageSetsTheSexAndRendersIntoTwoTargets) {
    // Has to be set before the page is created, because the page makes its render targets at
    // creation.
    world.setting18 = CR_SEX_RENDER_BIT;
    const FrHandle page = Page(CrSexProc);
    EXPECT_EQ(world.targets, 2u);
    EXPECT_EQ(UiCardSelectCount(FrFrameGetChild(page, CR_PAGE_CHILD_CARDS)), 2u);
    world.renders.clear();
    float step = 0.02f;
    Raw(page, FR_MSG_UPDATE, reinterpret_cast<FrParam>(&step), 0);
    // Each card binds its target, draws, and then gives the back buffer back. Without that last
    // step, later drawing would land in the card's picture.
    EXPECT_EQ(world.renders, (std::vector<std::string>{"target", "-", "target", "-"}));
    // A new reset count tells the page that its old targets are gone, so the next update makes two
    // more: 2 + 2 = 4 attempts.
    ++world.resets;
    Raw(page, FR_MSG_UPDATE, reinterpret_cast<FrParam>(&step), 0);
    EXPECT_EQ(world.targets, 4u) << "rebuilt after a device reset";
    // Targets that cannot be made again: the static art, and no more renders.
    world.failTargets = true;
    ++world.resets;
    Raw(page, FR_MSG_UPDATE, reinterpret_cast<FrParam>(&step), 0);
    // The update above is the one in which making the targets fails. The list is cleared after it,
    // so the check covers the updates that follow.
    world.renders.clear();
    Raw(page, FR_MSG_UPDATE, reinterpret_cast<FrParam>(&step), 0);
    EXPECT_TRUE(world.renders.empty());
    // Making targets would work again now, but a page that has once fallen back to the static art
    // stays with it, even after another reset.
    world.failTargets = false;
    ++world.resets;
    Raw(page, FR_MSG_UPDATE, reinterpret_cast<FrParam>(&step), 0);
    EXPECT_TRUE(world.renders.empty()) << "the page gave up its targets";
    FrFrameEnable(page, 0);
    world.renders.clear();
    Raw(page, FR_MSG_UPDATE, reinterpret_cast<FrParam>(&step), 0);
    EXPECT_TRUE(world.renders.empty()) << "a disabled page renders nothing";
    FrFrameEnable(page, 1);

    const u32 sex = CrContextGetSex(context);
    // The card's index is the sex itself. Starting from the value the context holds, the test
    // picks the other one and then goes back, whatever the first value was.
    Choose(page, 1 - sex, 0);
    EXPECT_EQ(CrContextGetSex(context), 1 - sex);
    EXPECT_EQ(Advances(), 0u);
    Choose(page, sex, 1);
    EXPECT_EQ(CrContextGetSex(context), sex);
    EXPECT_EQ(Advances(), 1u);
    FrFrameDestroy(page);
}

TEST_F(CrPages, SexPageWithoutRenderTargetsUsesTheStaticArt) {
    const FrHandle page = Page(CrSexProc);
    EXPECT_EQ(world.targets, 0u);
    // With setting 18 at 0 the page made no targets, so an update has nothing to bind, yet both
    // cards are there.
    float step = 0.02f;
    Raw(page, FR_MSG_UPDATE, reinterpret_cast<FrParam>(&step), 0);
    EXPECT_TRUE(world.renders.empty());
    EXPECT_EQ(UiCardSelectCount(FrFrameGetChild(page, CR_PAGE_CHILD_CARDS)), 2u);
}

TEST_F(CrPages, SexCameraLooksAtTheHead) {
    const float head[3] = {10, -20, -150};
    // The camera is placed relative to the head: an eye height of -20 + 67.06707 = 47.06707, with
    // the point looked at 0.700701 below the eye in the third coordinate.
    const CrSexCamera c = CrSexCameraFor(head);
    EXPECT_FLOAT_EQ(c.eye[1], -20 + 67.06707f);
    EXPECT_FLOAT_EQ(c.eye[2], -150 + 1.401402f);
    EXPECT_FLOAT_EQ(c.target[2], -150 + 0.700701f);
    // Half the view angle at a distance of 1000: tan(0.156303) * 1000 is about 157.6. The half
    // height is twice that, about 315.2, for cards twice as tall as they are wide.
    EXPECT_NEAR(c.halfWidth, std::tan(0.31260699 / 2) * 1000, 1e-3);
    EXPECT_FLOAT_EQ(c.halfHeight, c.halfWidth * 2);
}

TEST_F(CrPages, NamePageRelaysValidityOnEveryEdit) {
    const FrHandle page = Page(CrNameProc);
    const FrHandle edit = FrFrameGetChild(FrFrameGetChild(page, CR_NAME_CHILD_ENTRY), UI_NAME_CHILD_EDIT);
    ASSERT_NE(edit, 0u);
    // Sounds played while the page was being built are dropped, so the count below covers the
    // edits alone.
    world.sounds.clear();
    // Validity is worked out afresh on each edit and not remembered: "Rin" passes, and taking one
    // letter away makes the name invalid again.
    const struct {
        const char16_t* text;
        u32 valid;
    } edits[] = {{u"R", 0}, {u"Ri", 0}, {u"Rin", 1}, {u"Ri", 0}, {u"", 0}, {u"Kestrel", 1}};
    for (const auto& e : edits) {
        CtlEditSetText(edit, e.text);
        // The test sends the change note itself, as the edit control would after typing, and the
        // page then checks the new text.
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
        EXPECT_EQ(context->nameValid, e.valid);
    }
    // One sound for each of the six edits, whether the name is valid or not, the emptied one
    // included.
    EXPECT_EQ(world.sounds, std::vector<u32>(6, CR_NAME_SOUND));
    char16_t name[CR_NAME_CHARS] = {};
    // The buffer's size in characters goes in wparam and its address in lparam. The answer must be
    // the last text entered.
    FrFrameSend(page, 64, CR_NAME_CHARS, reinterpret_cast<FrParam>(name));
    EXPECT_EQ(std::u16string(name), u"Kestrel");
}

// ---------------------------------------------------------------- pickers

TEST_F(CrPages, KeyTableAndSizesMatchTheOracle) {
    u32 keys = 0, sizes = 0;
    for (const std::string& line : Oracle()) {
        // The script prints the number of choices first, then the start and the key, while
        // CrPickKeyStep takes the key first and the number of choices last.
        u32 d = 0, l = 0, key = 0, r = 0;
        float w = 0, h = 0;
        if (std::sscanf(line.c_str(), "key %u %u %u | %u", &d, &l, &key, &r) == 4) {
            // The result is scanned as unsigned and cast back, which keeps a -1 intact.
            ASSERT_EQ(CrPickKeyStep(key, l, d), i32(r)) << line;
            ++keys;
        } else if (std::sscanf(line.c_str(), "size %u | %f %f", &d, &w, &h) == 3) {
            const FrSize s = CrPickSize(d);
            EXPECT_EQ(s.width, w) << line;
            EXPECT_EQ(s.height, h) << line;
            ++sizes;
        }
    }
    // The numbers from 1 to 16 add up to 136 pairs of count and start, and four keys make 544
    // lines. The total guards against a script that prints less than it should.
    EXPECT_EQ(keys, 4u * 136) << "every count 1..16, every start, every key";
    EXPECT_EQ(sizes, 17u);
    // Without choices, or from a stored value outside them, a key does nothing.
    for (u32 key = CR_KEY_DOWN; key <= CR_KEY_UP; ++key) {
        EXPECT_EQ(CrPickKeyStep(key, 0, 0), -1);
        EXPECT_EQ(CrPickKeyStep(key, 12, 10), -1);
    }
    // A key that is not an arrow gives -1 as well, even from a valid start.
    EXPECT_EQ(CrPickKeyStep(27, 0, 10), -1);
}

TEST_F(CrPages, PickerGridCellsAndKeys) {
    world.counts[CR_FIELD_FACE] = 5;
    CrContextSetState(context, CR_STATE_APPEARANCE);
    const FrHandle group = Page(CrAppearanceProc);
    const FrHandle face = FrFrameGetChild(group, 2);
    ASSERT_NE(face, 0u);
    FrSize size{};
    FrFrameMeasure(&size, face, FrSize{1000, 1000});
    EXPECT_EQ(size.width, 308.0f);
    // Five choices take two rows of four: 2 * 73 + 27 = 173.
    EXPECT_EQ(size.height, 173.0f);
    FrFrameSend(face, CR_PICK_ACTIVATE, 1, 0);
    for (u32 i = 0; i < CR_PICK_CELLS; ++i)
        EXPECT_EQ(FrFrameIsShown(CellOf(face, i)), i < 5 ? 1u : 0u) << "cell " << i;
    // Index 9 is the third row's second cell. Positions count from the picker's bottom, so with a
    // height of 300 its y is 300 - 219 - 23 = 58.
    const FrPoint p9 = CrPickCellPos(9, 300);
    EXPECT_EQ(p9.x, 81.0f);
    EXPECT_EQ(p9.y, 300.0f - 3 * 73 - 23);

    CrContextSetFeature(context, CR_FIELD_FACE, 0);
    // Five choices lie as 0 1 2 3 over 4. Down from 1 has no cell below and stays, left from 0
    // wraps round to 4, and up and down move between 0 and 4.
    const u32 steps[][2] = {{CR_KEY_RIGHT, 1}, {CR_KEY_DOWN, 1}, {CR_KEY_LEFT, 0},
                            {CR_KEY_LEFT, 4},  {CR_KEY_UP, 0},                     {CR_KEY_DOWN, 4}};
    for (const auto& s : steps) {
        Key(face, s[0]);
        EXPECT_EQ(CrContextGetFeature(context, CR_FIELD_FACE), s[1]) << "key " << s[0];
    }
    FrFrameSend(face, CR_PICK_ACTIVATE, 0, 0);
    Key(face, CR_KEY_RIGHT);
    EXPECT_EQ(CrContextGetFeature(context, CR_FIELD_FACE), 4u) << "an inactive picker takes no keys";

    // Right column at the top, 20 from the edge, 36 below the top; the skin
    // picker 40 under it. More choices after a profession change: taller.
    world.counts[CR_FIELD_FACE] = 9;
    // The changed count alone does nothing. The profession change makes the pickers ask again for
    // their choices, and the layout then gives them their new places.
    CrContextSetProfession(context, 2);
    Layout();
    const FrHandle skin = FrFrameGetChild(group, 3);
    FrPoint fp{}, sp{};
    FrSize fs{}, ss{}, gs{};
    FrFrameGetGeometry(group, nullptr, &gs, nullptr, nullptr);
    FrFrameGetGeometry(face, &fp, &fs, nullptr, nullptr);
    FrFrameGetGeometry(skin, &sp, &ss, nullptr, nullptr);
    // Nine choices need a third row: 3 * 73 + 27 = 246.
    EXPECT_EQ(fs.height, 3 * 73.0f + 27);
    EXPECT_EQ(fp.x, gs.width - 308 - 20);
    // y counts from the bottom of the group, so the picker's top edge lies 36 under the group's
    // top. The skin picker's place follows from the face picker's, so it moves down as that one
    // grows.
    EXPECT_EQ(fp.y, gs.height - fs.height - 36);
    EXPECT_EQ(sp.x, fp.x);
    EXPECT_EQ(sp.y, fp.y - (ss.height + 40));
}

TEST_F(CrPages, PickerWithoutChoicesIgnoresKeys) {
    world.counts[CR_FIELD_SKIN] = 0;
    CrContextSetState(context, CR_STATE_APPEARANCE);
    const FrHandle group = Page(CrAppearanceProc);
    const FrHandle skin = FrFrameGetChild(group, 3);
    FrFrameSend(skin, CR_PICK_ACTIVATE, 1, 0);
    // The whole packed appearance is compared, so a key that changed some other field by mistake
    // would show as well.
    const u32 word = CrContextGetAppearance(context);
    for (u32 key = CR_KEY_DOWN; key <= CR_KEY_UP; ++key)
        Key(skin, key);
    EXPECT_EQ(CrContextGetAppearance(context), word);
    for (u32 i = 0; i < CR_PICK_CELLS; ++i)
        EXPECT_FALSE(FrFrameIsShown(CellOf(skin, i)));
}

TEST_F(CrPages, OnlyFeaturesShownInCellsRefreshOtherPickers) {
    CrContextSetState(context, CR_STATE_APPEARANCE);
    const FrHandle group = Page(CrAppearanceProc);
    const FrHandle hairStyle = FrFrameGetChild(group, 0);
    // Adds up how many appearance words the cells' dolls have been given. The difference between
    // two readings tells how many cells were refreshed.
    auto words = [&] {
        u32 n = 0;
        for (u32 i = 0; i < CR_PICK_CELLS; ++i)
            n += Doll(CellOf(hairStyle, i)).words;
        return n;
    };
    // Activation starts a staggered refresh of its own. One long tick lets it run out, so it does
    // not mix with the counts below.
    FrTimerTickAll(1);  // what activation started
    u32 before = words();
    CrContextSetFeature(context, CR_FIELD_HEIGHT, 3);
    FrTimerTickAll(1);
    EXPECT_EQ(words(), before) << "height";
    const u32 field = CR_FIELD_PROFESSION;
    // Sent directly, without changing the context, to show that this field's event by itself
    // refreshes no cell.
    FrMsgBroadcast(CR_EVENT_FEATURE, reinterpret_cast<FrParam>(&field), 0);
    FrTimerTickAll(1);
    EXPECT_EQ(words(), before) << "profession field";

    // Another shown feature: one cell at once, then one per 1/32 s.
    CrContextSetFeature(context, CR_FIELD_HAIR_COLOUR, 4);
    EXPECT_EQ(words(), before + 1);
    // The first cell was done at once, so nine more steps bring the total to ten. The extra step
    // after the loop proves that the refresh stops there.
    for (u32 step = 1; step < 10; ++step) {
        FrTimerTickAll(CR_PICK_STAGGER);
        EXPECT_EQ(words(), before + step + 1) << step;
    }
    FrTimerTickAll(CR_PICK_STAGGER);
    EXPECT_EQ(words(), before + 10) << "ten choices, ten cells";
    // Each cell shows the current appearance with its own choice put in. Cell 3 keeps style 3 and
    // takes the new hair colour.
    const u32 shown = Doll(CellOf(hairStyle, 3)).appearance;
    EXPECT_EQ(CrAppearanceGet(shown, CR_FIELD_HAIR_COLOUR), 4u);
    EXPECT_EQ(CrAppearanceGet(shown, CR_FIELD_HAIR_STYLE), 3u);
    EXPECT_EQ(CrAppearanceGet(shown, CR_FIELD_HEIGHT), 15u) << "height forced to all ones";

    before = words();
    // This refresh is not staggered: all ten cells get their words within the call, with no timer
    // tick in between.
    CrContextSetProfession(context, 2);
    EXPECT_EQ(words(), before + 10) << "a profession change refreshes every cell at once";
    const FrHandle face = FrFrameGetChild(group, 2);
    u32 faceWords = 0;
    for (u32 i = 0; i < CR_PICK_CELLS; ++i)
        faceWords += Doll(CellOf(face, i)).words;
    CrContextSetProfession(context, 3);
    u32 faceAfter = 0;
    for (u32 i = 0; i < CR_PICK_CELLS; ++i)
        faceAfter += Doll(CellOf(face, i)).words;
    EXPECT_EQ(faceAfter, faceWords) << "an inactive picker waits until it is active";
    FrFrameSend(face, CR_PICK_ACTIVATE, 1, 0);
    faceAfter = 0;
    for (u32 i = 0; i < CR_PICK_CELLS; ++i)
        faceAfter += Doll(CellOf(face, i)).words;
    // The full refresh, and the first word of the staggered one the hair
    // colour change left pending.
    EXPECT_EQ(faceAfter, faceWords + world.counts[CR_FIELD_FACE] + 1);
}

TEST_F(CrPages, PointerOverActivatesOnePicker) {
    CrContextSetState(context, CR_STATE_APPEARANCE);
    const FrHandle group = Page(CrAppearanceProc);
    const FrHandle skinCell = CellOf(FrFrameGetChild(group, 3), 1);
    // Names a cell, not the picker, as the frame under the pointer, so the picker has to recognise
    // its own children.
    const FrHoverChange change{skinCell, 0};
    FrMsgBroadcastInternal(FR_MSG_HOVER_CHANGED, reinterpret_cast<FrParam>(&change), 0);
    // Only the active picker takes keys.
    for (u32 id = 0; id < CR_PICKERS; ++id) {
        const u32 field = CrPickInfo(id).feature;
        CrContextSetFeature(context, field, 0);
        Key(FrFrameGetChild(group, id), CR_KEY_RIGHT);
        EXPECT_EQ(CrContextGetFeature(context, field), id == 3 ? 1u : 0u) << CrPickInfo(id).feature;
    }
}

TEST_F(CrPages, CellSpringsMatchTheOracle) {
    CrContextSetState(context, CR_STATE_APPEARANCE);
    const FrHandle group = Page(CrAppearanceProc);
    const FrHandle picker = FrFrameGetChild(group, 1);
    Layout();
    const FrHandle cell = CellOf(picker, 2);
    // Takes the highlight off cell 0 first, so that cell 2 is the one the test switches on and
    // off.
    FrFrameSend(CellOf(picker, 0), CR_CELL_SELECTED, 0, 0);
    FrPoint ppos{};
    FrSize psize{};
    FrFrameGetGeometry(picker, &ppos, &psize, nullptr, nullptr);
    // The cell's resting place. The springs enlarge the cell and shift it left and down by the
    // offset, so the expected corner is this point minus the offset.
    const FrPoint grid = CrPickCellPos(2, psize.height);
    u32 checked = 0;
    for (const std::string& line : Oracle()) {
        u32 i = 0, lit = 0;
        double dt = 0, size = 0, offset = 0;
        if (std::sscanf(line.c_str(), "spring %u %lf %u | %lf %lf", &i, &dt, &lit, &size, &offset) != 5)
            continue;
        // The script's run has 60 steps. The cell is selected before step 0 and released before
        // step 30, so both the growth and the return from wherever the spring stood are compared.
        if (i == 0)
            FrFrameSend(cell, CR_CELL_SELECTED, 1, 0);
        if (i == 30)
            FrFrameSend(cell, CR_CELL_SELECTED, 0, 0);
        Tick(float(dt));
        // What the cell asks for; the layout pass leaves out changes below
        // a fraction of a pixel.
        FrLayoutBlock l{};
        FrFrameGetLayout(cell, &l);
        ASSERT_EQ(l.flags, FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM);
        // With the left and bottom anchors, a and c are the horizontal edges and b and d the
        // vertical ones, so their differences are the width and the height.
        ASSERT_NEAR(l.c - l.a, size, 2e-3) << line;
        ASSERT_NEAR(l.d - l.b, size, 2e-3) << line;
        ASSERT_NEAR(l.a, grid.x - offset, 2e-3) << line;
        ASSERT_NEAR(l.b, grid.y - offset, 2e-3) << line;
        ++checked;
    }
    EXPECT_EQ(checked, 60u);
}

TEST_F(CrPages, CellPressChoosesAndValueAnimationDrivesAlpha) {
    CrContextSetState(context, CR_STATE_APPEARANCE);
    const FrHandle group = Page(CrAppearanceProc);
    const FrHandle cell = CellOf(FrFrameGetChild(group, 0), 6);
    world.sounds.clear();
    FrMouseMsg m{0, 0, 1, 1, 1, 1, 0};
    Raw(cell, FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&m), 0);
    EXPECT_EQ(CrContextGetFeature(context, CR_FIELD_HAIR_STYLE), 6u);
    EXPECT_EQ(world.sounds, std::vector<u32>{CR_CELL_SOUND});
    m.doubleClick = 1;
    // Moved away from 6, so that a second press taken as a choice would be seen.
    CrContextSetFeature(context, CR_FIELD_HAIR_STYLE, 1);
    Raw(cell, FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&m), 0);
    EXPECT_EQ(CrContextGetFeature(context, CR_FIELD_HAIR_STYLE), 1u) << "a double click is swallowed";

    for (u32 i = 0; i < 40; ++i)
        FrTimerTickAll(CR_CELL_STEP);  // the activation's fade in ends
    EXPECT_FLOAT_EQ(Doll(cell).opacity, 1.0f);
    // From 1 to 0 in 0.1 s.
    const CrCellAnimation out{1, 0, 0.1f};
    FrFrameSend(cell, CR_CELL_ANIMATE, reinterpret_cast<FrParam>(&out), 0);
    for (u32 i = 0; i < 3; ++i)
        FrTimerTickAll(CR_CELL_STEP);
    const float partway = Doll(cell).opacity;
    // The value falls in a straight line, so three steps take off 3 * CR_CELL_STEP / 0.1. The
    // frame's alpha must carry the same value as the doll's opacity, or the two would fade apart.
    EXPECT_NEAR(partway, 1 - 3 * CR_CELL_STEP / 0.1f, 1e-4);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(cell), partway);
    // A new animation starts where the running one is.
    const CrCellAnimation in{0, 1, 0.1f};
    FrFrameSend(cell, CR_CELL_ANIMATE, reinterpret_cast<FrParam>(&in), 0);
    FrTimerTickAll(CR_CELL_STEP);
    // One step covers its share of the distance that is left, 1 - partway, and not of the full
    // range.
    EXPECT_NEAR(Doll(cell).opacity, partway + (1 - partway) * CR_CELL_STEP / 0.1f, 1e-4);
    for (u32 i = 0; i < 10; ++i)
        FrTimerTickAll(CR_CELL_STEP);
    EXPECT_FLOAT_EQ(Doll(cell).opacity, 1.0f);
}

// ---------------------------------------------------------------- body scale

TEST_F(CrPages, BodyScaleShowsTheSignedHeight) {
    const FrHandle page = Page(CrBodyScaleProc);
    const FrHandle slider = FrFrameGetChild(page, CR_SCALE_CHILD_SLIDER);
    ASSERT_NE(slider, 0u);
    // The height is kept in four bits and read as a signed number: 0 to 7 stand for themselves and
    // 8 to 15 for the value less 16, so 9 gives -7 and 15 gives -1.
    const struct {
        u32 stored;
        i32 shown;
    } cases[] = {{8, -8}, {7, 7}, {15, -1}, {0, 0}, {9, -7}};
    for (const auto& c : cases) {
        EXPECT_EQ(CrBodyScaleValue(CrAppearanceSet(0, CR_FIELD_HEIGHT, c.stored)), c.shown);
        CrContextSetFeature(context, CR_FIELD_HEIGHT, c.stored);
        // Starts at 99, outside the slider's range, so an unanswered question cannot look like a
        // right value.
        i32 value = 99;
        FrFrameSend(slider, CTL_SLIDER_MSG_GET_VALUE, reinterpret_cast<FrParam>(&value), 0);
        EXPECT_EQ(value, c.shown) << c.stored;
    }
    world.sounds.clear();
    // The slider's note carries the signed value in wparam. -3 has to go into the four bits and
    // come back as -3.
    FrFrameNotifyParent(slider, CTL_SLIDER_CHANGED, FrParam(i32(-3)), 0);
    EXPECT_EQ(CrBodyScaleValue(CrContextGetAppearance(context)), -3);
    EXPECT_EQ(world.sounds, std::vector<u32>{CR_SCALE_SOUND});
}

TEST_F(CrPages, BodyScaleFollowsTheSceneExtent) {
    // An extent counts when it has some height and reaches into the range from -1 to 1. 2 to 1.5
    // lies wholly above the screen and -1.5 to -2 wholly below, while 1 to -1 fills it.
    const struct {
        float top, bottom;
        bool valid;
    } cases[] = {{0, 0, false}, {0.5f, -0.5f, true}, {2, 1.5f, false}, {-1.5f, -2, false}, {1, -1, true}};
    for (const auto& c : cases)
        EXPECT_EQ(CrExtentValid(c.top, c.bottom), c.valid) << c.top << " " << c.bottom;

    const FrHandle page = Page(CrBodyScaleProc);
    const FrHandle slider = FrFrameGetChild(page, CR_SCALE_CHILD_SLIDER);
    float step = 0.1f;
    world.extent[0] = 0.5f;
    world.extent[1] = -0.5f;
    Raw(page, FR_MSG_UPDATE, reinterpret_cast<FrParam>(&step), 0);
    Layout();
    FrPoint pos{};
    FrSize size{}, pageSize{};
    FrFrameGetGeometry(page, nullptr, &pageSize, nullptr, nullptr);
    FrFrameGetGeometry(slider, &pos, &size, nullptr, nullptr);
    // The extent from 0.5 to -0.5 is half of the range of 2, so the slider takes half the page's
    // height and 32 more.
    EXPECT_NEAR(size.height, pageSize.height / 2 + 32, 1e-3) << "the extent plus 32";
    // Two seconds of content time let the fade finish. The update above only starts it.
    FrContentTick(2);
    EXPECT_NEAR(FrFrameGetAlpha(slider), 1.0f, 1e-4) << "faded in";

    // No extent: faded out, and the value follows the context on every update.
    world.extent[0] = world.extent[1] = 0;
    Raw(page, FR_MSG_UPDATE, reinterpret_cast<FrParam>(&step), 0);
    FrContentTick(2);
    EXPECT_NEAR(FrFrameGetAlpha(slider), 0.0f, 1e-4) << "faded out";
    // Written straight into the word, so no feature event tells the page. The slider is then set
    // to 5, and the next update has to bring it back to the context's value.
    context->words[0] = 0;  // changed behind the page's back
    FrFrameSend(slider, CTL_SLIDER_MSG_SET_VALUE, FrParam(i32(5)), 0);
    Raw(page, FR_MSG_UPDATE, reinterpret_cast<FrParam>(&step), 0);
    i32 value = 99;
    FrFrameSend(slider, CTL_SLIDER_MSG_GET_VALUE, reinterpret_cast<FrParam>(&value), 0);
    EXPECT_EQ(value, CrBodyScaleValue(CrContextGetAppearance(context)));
}

}  // namespace
}  // namespace UiCrPagesTest
