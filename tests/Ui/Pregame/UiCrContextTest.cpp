// The creation context on a fake clock, a fixed random sequence and small
// appearance tables, with every request and event recorded as a line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/Agent/AgWorld.h"
#include "Ui/Pregame/UiCrContext.h"

namespace UiCrContextTest {
namespace {

using Lines = std::vector<std::string>;

// The state behind the functions in kOps: they read the clock, the random numbers and the item
// table from here and append their lines to log. The fixture holds one by value, so each test
// starts with a fresh one.
struct World {
    u32 now = 10000;
    // Handed out in turn, starting over after the last; an empty list yields 0.
    std::vector<u32> randoms;
    size_t next = 0;
    Lines log;
    std::map<u32, u32> equipOf;  // item -> equipment slot
    u32 counts = 4;              // choices of every feature, any chapter index
};
// The functions in kOps capture nothing, as plain function pointers require, so they reach the
// fixture's world through this pointer. W() dereferences it unchecked: it must be set before any
// of them runs.
World* g_world = nullptr;
World& W() {
    return *g_world;
}

void Add(const std::string& line) {
    W().log.push_back(line);
}

const UiCrContextOps kOps = {
    [] { return W().now; },
    [] { return W().randoms.empty() ? 0u : W().randoms[W().next++ % W().randoms.size()]; },
    [](u32 id, FrParam wparam, FrParam) {
        char line[48];
        // A non-zero wparam is read as a pointer to one u32 and turned into text during the call,
        // so the log keeps no pointer to the sender's data. An event without one logs its id
        // alone.
        if (wparam)
            std::snprintf(line, sizeof line, "event %x %u", id, *reinterpret_cast<const u32*>(wparam));
        else
            std::snprintf(line, sizeof line, "event %x", id);
        Add(line);
    },
    [](u32 chapter, u32 profession) { Add("profession " + std::to_string(chapter) + " " + std::to_string(profession)); },
    [](u32 equip, u32 colour) { Add("dye " + std::to_string(equip) + " " + std::to_string(colour)); },
    [](u32 state, u32 value) {
        char line[48];
        std::snprintf(line, sizeof line, "music %u %08X", state, value);
        Add(line);
    },
    [](u32 female) { Add("gender " + std::to_string(female)); },
    [](u32 index, u32 value) { Add("flag " + std::to_string(index) + " " + std::to_string(value)); },
    [](u32, u32 profession, u32) { return profession ? W().counts : 0u; },
    [](u32, u32 profession, u32) { return profession ? W().counts : 0u; },
    [](u32, u32, u32, u32 profession, u32* out, u32 max) {
        // Only the odd choices are offered.
        u32 n = 0;
        // With counts at 4 this fills in 1, 3, 5 and 7, so a random index of 1 picks 3. Profession
        // 0 ends the loop at once and offers nothing.
        for (u32 i = 1; profession && i < 2 * W().counts && n < max; i += 2)
            out[n++] = i;
        return n;
    },
    [](u32, u32, u32 profession, u32) { return profession ? W().counts : 0u; },
    // Chapter index b shifts a choice by 10 b.
    [](u32, u32 choice, u32 chapterIndex, u32, u32) { return choice + 10 * chapterIndex; },
    [](u32 profession) { return profession >= 9 ? 3u : profession >= 7 ? 2u : 0u; },
    [](u32 item) {
        // find leaves the map as it is, where operator[] would enter an unknown item under
        // equipment slot 0. The 9 lies outside the equipment slots 0 to 6 and means that the item
        // has none.
        const auto it = W().equipOf.find(item);
        return it == W().equipOf.end() ? 9u : it->second;
    },
    [](u32) { return 0u; },
    [](u32, const char* text) { Add(std::string("log ") + text); },
};

class CrContext : public ::testing::Test {
protected:
    void SetUp() override {
        g_world = &world;
        world.randoms = {1};  // sex 1, every choice 1, dye index 1 (colour 2)
        UiCrContextSetOps(&kOps);
    }
    void TearDown() override {
        // The contexts go first, while the recorder functions and g_world still stand; one called
        // after g_world is null would dereference it.
        for (CCrContext* c : made)
            CrContextDestroy(c);
        UiCrContextSetOps(nullptr);
        g_world = nullptr;
    }
    CCrContext* Make(bool second = false) {
        CCrContext* c = CrContextCreate(0);
        // TearDown destroys whatever is listed here, so a test must not destroy a context it got
        // from Make.
        made.push_back(c);
        if (second)
            CrContextEnterSecondMode(c);
        else
            CrContextEnterFirstMode(c);
        return c;
    }
    Lines Take() {
        Lines out;
        // The swap empties the log, so each expectation sees only what was logged since the last
        // Take.
        out.swap(world.log);
        return out;
    }
    // Lines that begin with the prefix, taken.
    Lines Take(const std::string& prefix) {
        Lines out;
        // The lines without the prefix are thrown away as well: after Take("profession") the
        // events of the same step are gone.
        for (const std::string& l : Take())
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    // Answers the request in flight as the game server does: the item
    // of the slot's equipment slot arrives.
    void Answer(CCrContext* c, u32 item, u32 equip) {
        // The equipment slot is entered before the item is announced, because the lookup would
        // otherwise report the item as having no slot.
        world.equipOf[item] = equip;
        CrContextItemAdded(c, item);
    }
    World world;
    std::vector<CCrContext*> made;
};

TEST_F(CrContext, ConstructionSetsPreferencesSexAndOneDyeForEverySlot) {
    CCrContext* c = Make();
    EXPECT_EQ(Take(), (Lines{"flag 13 1", "flag 15 0", "flag 16 0", "gender 1", "flag 14 0", "event 20000008"}));
    EXPECT_EQ(CrContextGetState(c), 0u);
    EXPECT_EQ(CrContextGetSex(c), 1u);
    EXPECT_EQ(CrContextGetProfession(c), 1u);
    for (u32 slot = 0; slot < CR_SLOTS; ++slot)
        EXPECT_EQ(CrContextGetSlotColour(c, slot), 2u) << slot;
    EXPECT_TRUE(CrContextIsIdle(c));
    EXPECT_FALSE(CrContextIsReady(c)) << "no name yet";
    // The second mode sets its option and its preference.
    CCrContext* second = Make(true);
    // Two things differ from the first mode: event 20000005 comes after the gender, and flag 14
    // carries 1 instead of 0.
    EXPECT_EQ(Take(), (Lines{"flag 13 1", "flag 15 0", "flag 16 0", "gender 1", "event 20000005", "flag 14 1",
                             "event 20000008"}));
    EXPECT_TRUE(CrContextIsSecondMode(second));
}

TEST_F(CrContext, RandomAppearanceMapsEveryChoiceAndIsZeroWithoutChoices) {
    // Random 1 throughout: face choice 1, style 1, the second offered hair
    // and skin colour (3), height 1 - 8.
    struct Case {
        // The inputs stand on this line, the expected values on the next. Faces run on from
        // chapter to chapter by four, the other tables shift by ten: at chapter index 2, choice 1
        // is face 1 + 8 = 9 but hair style 1 + 20 = 21.
        u32 chapterIndex, profession, sex;
        u32 face, hairColour, hairStyle, skin;
    } cases[] = {
        {0, 2, 0, 1, 3, 1, 3},
        {1, 2, 1, 1 + 4, 3 + 10, 1 + 10, 3 + 10},  // faces follow chapter index 0's four
        {2, 10, 1, 1 + 8, 3 + 20, 1 + 20, 3 + 20},
    };
    for (const Case& k : cases) {
        const u32 word = CrContextRandomAppearance(k.chapterIndex, k.profession, k.sex);
        EXPECT_EQ(CrAppearanceGet(word, CR_FIELD_FACE), k.face) << k.chapterIndex;
        EXPECT_EQ(CrAppearanceGet(word, CR_FIELD_HAIR_COLOUR), k.hairColour) << k.chapterIndex;
        EXPECT_EQ(CrAppearanceGet(word, CR_FIELD_HAIR_STYLE), k.hairStyle) << k.chapterIndex;
        EXPECT_EQ(CrAppearanceGet(word, CR_FIELD_SKIN), k.skin) << k.chapterIndex;
        // The height is signed and kept in four bits: 1 - 8 is -7, which reads back as 9 under the
        // mask.
        EXPECT_EQ(CrAppearanceGet(word, CR_FIELD_HEIGHT), u32(1 - 8) & 15) << k.chapterIndex;
        EXPECT_EQ(CrAppearanceGet(word, CR_FIELD_CAMPAIGN), k.chapterIndex);
        EXPECT_EQ(CrAppearanceGet(word, CR_FIELD_PROFESSION), k.profession);
        EXPECT_EQ(CrAppearanceGet(word, CR_FIELD_SEX), k.sex);
        // The inverse gives the choices back.
        EXPECT_EQ(CrContextValueToChoice(CR_FIELD_FACE, k.face, k.chapterIndex, k.sex, k.profession), 1u);
        EXPECT_EQ(CrContextValueToChoice(CR_FIELD_HAIR_STYLE, k.hairStyle, k.chapterIndex, k.sex, k.profession), 1u);
    }
    // The whole word is 0, so even the chapter index 1 that was passed in is left out of it.
    EXPECT_EQ(CrContextRandomAppearance(1, 0, 0), 0u) << "profession 0 has no choices";
    // With four choices the styles of chapter index 1 are 10 to 13, so 55 matches none of them.
    EXPECT_EQ(CrContextValueToChoice(CR_FIELD_HAIR_STYLE, 55, 1, 0, 2), 55u) << "a value not found comes back";
}

TEST_F(CrContext, ChapterKeepsOrResetsTheProfession) {
    struct Case {
        // The professionChapter function above gives 2 for professions 7 and 8, 3 from 9 up and 0
        // below 7. A profession survives only where that number equals the chosen chapter: 9 stays
        // in chapter 3, while 7 falls back to 1 there.
        u32 profession, chapter;
        const char* sent;
    } cases[] = {
        {7, 2, "profession 2 7"},  // a chapter 2 profession stays in chapter 2
        {7, 3, "profession 3 1"},  // and goes in chapter 3
        {9, 3, "profession 3 9"},
        {3, 1, "profession 1 1"},  // a core profession goes with any chapter
        {3, 2, "profession 2 1"},
        {1, 3, "profession 3 1"},
    };
    for (const Case& k : cases) {
        CCrContext* c = Make();
        // Sets the profession as the server's answer would, so no request is left in flight; the
        // Take drops its events and those of the construction.
        CrContextSetProfession(c, k.profession);
        Take();
        CrContextSetChapter(c, k.chapter);
        const Lines lines = Take();
        // One profession request, seven dyes and the closing event make nine. It is an ASSERT
        // because the range up to begin() + 8 below must exist. The dyes follow creation slots 0
        // to 6, whose equipment slots are 4, 2, 3, 6, 5, 0 and 1.
        ASSERT_GE(lines.size(), 9u) << k.sent;
        EXPECT_EQ(lines[0], k.sent);
        // Every slot with an equipment slot is dyed again with it.
        EXPECT_EQ(Lines(lines.begin() + 1, lines.begin() + 8),
                  (Lines{"dye 4 2", "dye 2 2", "dye 3 2", "dye 6 2", "dye 5 2", "dye 0 2", "dye 1 2"}));
        EXPECT_EQ(lines.back(), "event 20000002 " + std::to_string(k.chapter));
        // The event carries the chapter counted from 1; the context and the appearance word keep
        // it counted from 0.
        EXPECT_EQ(CrContextGetChapterIndex(c), k.chapter - 1);
        EXPECT_EQ(CrAppearanceGet(CrContextGetAppearance(c), CR_FIELD_CAMPAIGN), k.chapter - 1);
    }
}

TEST_F(CrContext, ProfessionRequestsWaitForTheAnswerAndFiftyMilliseconds) {
    CCrContext* c = Make();
    // Sends a profession request of its own, and that is the one in flight below.
    CrContextSetChapter(c, 2);
    Take();
    // In flight: the next choice waits.
    world.now += 10;
    CrContextRequestProfession(c, 7);
    CrContextPumpRequests(c);
    EXPECT_EQ(Take("profession"), Lines{});
    EXPECT_FALSE(CrContextIsIdle(c));
    CrContextSetProfession(c, 1);  // the server's answer to the first
    EXPECT_EQ(Take(), (Lines{"event 20000006", "event 20000000 3"}));
    // The choice and the answer both fell at 10010, so the clock now reads 10059 and the request
    // is held; one more millisecond makes the full 50.
    world.now += 49;
    CrContextPumpRequests(c);
    EXPECT_EQ(Take("profession"), Lines{});
    world.now += 1;
    CrContextPumpRequests(c);
    EXPECT_EQ(Take("profession"), Lines{"profession 2 7"});
    // The second mode asks without a chapter.
    CCrContext* second = Make(true);
    // With nothing in flight the request goes out within the call, without a pump.
    CrContextRequestProfession(second, 4);
    EXPECT_EQ(Take("profession"), Lines{"profession 0 4"});
}

TEST_F(CrContext, ColourChangesAreSpacedAndWaitForTheItem) {
    CCrContext* c = Make();
    Take();
    CrContextSetNameValid(c, 1);
    EXPECT_EQ(Take(), Lines{"event 20000003"});
    CrContextSetSlotColour(c, 0, 5);
    EXPECT_EQ(Take(), (Lines{"event 20000003", "dye 4 5"})) << "sent at once; no longer ready";
    EXPECT_TRUE(CrContextIsSlotBusy(c, 0));
    world.now += 100;
    // The first dye is unanswered, so this one is only queued, yet its slot already counts as
    // busy.
    CrContextSetSlotColour(c, 1, 6);
    EXPECT_EQ(Take(), Lines{});
    EXPECT_TRUE(CrContextIsSlotBusy(c, 1));
    // 500 ms after the second change, but the first is still in flight.
    world.now += 500;
    CrContextPumpRequests(c);
    EXPECT_EQ(Take(), Lines{});
    Answer(c, 41, 4);
    EXPECT_EQ(Take(), Lines{"event 20000004 0"}) << "a colour still queued: not ready";
    EXPECT_FALSE(CrContextIsSlotBusy(c, 0));
    // The clock has not moved since the last pump: the arrival of the first item alone lets the
    // queued colour go.
    CrContextPumpRequests(c);
    EXPECT_EQ(Take(), Lines{"dye 2 6"});
    Answer(c, 42, 2);
    // Nothing is in flight or queued any more and the name is still valid, so the context reports
    // ready again.
    EXPECT_EQ(Take(), (Lines{"event 20000004 1", "event 20000003"}));
    EXPECT_TRUE(CrContextIsReady(c));
    // The same colour again asks nothing.
    CrContextSetSlotColour(c, 1, 6);
    EXPECT_EQ(Take(), Lines{});
}

TEST_F(CrContext, QueuedColourWaitsFiveHundredMillisecondsFromItsChange) {
    CCrContext* c = Make();
    CrContextSetSlotColour(c, 0, 5);
    // Answered at once, so that only the spacing, not a request in flight, can hold back the next
    // colour.
    Answer(c, 41, 4);
    Take();
    world.now += 100;
    CrContextSetSlotColour(c, 2, 7);  // 100 ms after the last request: queued
    // The change came at 10100 and the clock now reads 10599. Counted from the first request at
    // 10000 the 500 ms would be over; counted from the change, one is missing.
    world.now += 499;
    CrContextPumpRequests(c);
    EXPECT_EQ(Take("dye"), Lines{});
    world.now += 1;
    CrContextPumpRequests(c);
    EXPECT_EQ(Take("dye"), Lines{"dye 3 7"});
}

TEST_F(CrContext, SecondModeDropsColoursOfEmptySlots) {
    CCrContext* c = Make(true);
    Take();
    // Nothing has arrived for this slot yet, so the colour is dropped rather than queued, and the
    // context stays idle.
    CrContextSetSlotColour(c, 0, 5);
    EXPECT_EQ(Take(), Lines{});
    EXPECT_FALSE(CrContextIsSlotBusy(c, 0));
    EXPECT_TRUE(CrContextIsIdle(c));
    Answer(c, 41, 4);  // the slot gets its item
    Take();
    CrContextSetSlotColour(c, 0, 6);
    EXPECT_EQ(Take(), (Lines{"dye 4 6"}));
    // Slots without an equipment slot are never asked for.
    CCrContext* first = Make();
    Take();
    CrContextSetSlotColour(first, 7, 5);
    EXPECT_EQ(Take(), Lines{});
    EXPECT_TRUE(CrContextIsIdle(first));
}

TEST_F(CrContext, StateBroadcastsOnceAndPlaysTheProfessionMusicInStateOne) {
    CCrContext* c = Make();
    Take();
    CrContextSetState(c, 0);
    EXPECT_EQ(Take(), Lines{}) << "the same state";
    CrContextSetState(c, 1);
    CrContextSetState(c, 1);
    // One event and one music line for two calls: the second call finds the state already set.
    EXPECT_EQ(Take(), (Lines{"event 20000008", "music 4 BD8403A2"}));
    CrContextSetProfession(c, 10);
    EXPECT_EQ(Take("music"), Lines{"music 4 BEC4444D"});
    CrContextSetState(c, 2);
    CrContextSetProfession(c, 9);
    EXPECT_EQ(Take("music"), Lines{});
}

TEST_F(CrContext, FeatureBroadcastsOnlyWhenTheWordChanges) {
    CCrContext* c = Make();
    // Chapter index 1 makes stored values differ from choices; at index 0 the shift is 0 and the
    // two could not be told apart.
    CrContextSetChapter(c, 2);
    Take();
    const u32 style = CrContextGetFeature(c, CR_FIELD_HAIR_STYLE);
    EXPECT_EQ(style, 1u);
    CrContextSetFeature(c, CR_FIELD_HAIR_STYLE, style);
    EXPECT_EQ(Take(), Lines{});
    CrContextSetFeature(c, CR_FIELD_HAIR_STYLE, 3);
    EXPECT_EQ(Take(), Lines{"event 20000000 2"});
    EXPECT_EQ(CrAppearanceGet(CrContextGetAppearance(c), CR_FIELD_HAIR_STYLE), 13u) << "stored as chapter 2's value";
    EXPECT_EQ(CrContextGetFeature(c, CR_FIELD_HAIR_STYLE), 3u);
    CrContextSetFeature(c, CR_FIELD_HEIGHT, 7);
    EXPECT_EQ(Take(), Lines{"event 20000000 5"});
}

TEST_F(CrContext, SexOptionsAndCreatedStopRequests) {
    CCrContext* c = Make();
    Take();
    CrContextSetSex(c, 1);
    EXPECT_EQ(Take(), Lines{});
    CrContextSetSex(c, 0);
    EXPECT_EQ(Take(), (Lines{"gender 0", "event 20000001"}));
    CrContextSetOption(c, CR_OPTION_SHOW_HEAD);
    CrContextSetOption(c, CR_OPTION_SHOW_HEAD);
    CrContextClearOption(c, CR_OPTION_SECOND_MODE);
    // One event for three calls: setting an option twice and clearing one that is not set change
    // nothing.
    EXPECT_EQ(Take(), Lines{"event 20000005"});
    CrContextMarkCreated(c);
    CrContextSetSlotColour(c, 0, 5);
    CrContextRequestProfession(c, 2);
    // Well past both the 50 ms and the 500 ms waits, so only the created mark can be what holds
    // the requests back.
    world.now += 1000;
    CrContextPumpRequests(c);
    EXPECT_EQ(Take(), Lines{});
}

TEST_F(CrContext, ProfessionFromTheServerBeyondTheTableIsIgnored) {
    CCrContext* c = Make();
    Take();
    CrContextSetProfession(c, 11);
    CrContextSetProfession(c, 0xFFFFFFFF);
    const Lines lines = Take();
    // One log line for each call and no event at all.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("log ", 0), 0u);
    EXPECT_EQ(CrContextGetProfession(c), 1u);
}

TEST_F(CrContext, FatalMisuse) {
    // This style runs the test binary afresh for each death check instead of continuing in a plain
    // fork. The empty patterns below accept any message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCrContext* c = Make();
    EXPECT_DEATH(CrContextSetState(c, 6), "");
    EXPECT_DEATH(CrContextSetFeature(c, CR_FIELD_PROFESSION, 1), "");
    EXPECT_DEATH(CrContextSetFeature(c, 8, 1), "");
    EXPECT_DEATH(CrContextSetChapter(c, 4), "");
    EXPECT_DEATH(CrContextSetSlotColour(c, 9, 1), "");
}

// Item events carry the game server's ids: one the item client does not
// hold, with or without an item client on the thread, has no slot.
TEST(CrContextDefaults, ItemTheClientDoesNotHoldHasNoSlot) {
    const auto slotOf = UiCrContextDefaultOps()->itemEquipSlot;
    PropContext* const before = PropGetContext();
    // First without any context on the thread, then with one that has an item client but not the
    // item.
    PropSetContext(nullptr);
    EXPECT_EQ(slotOf(77), CR_SLOT_NONE);
    // No other test here keeps an item client: the slots go again after.
    AgWorldRegisterSlot();
    ItCliRegisterSlot();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    EXPECT_NE(ItCliGetContext(), nullptr);
    EXPECT_EQ(slotOf(77), CR_SLOT_NONE);
    EXPECT_EQ(slotOf(0), CR_SLOT_NONE);
    // The old context goes back first, so the thread never points at a destroyed one.
    PropSetContext(before);
    PropContextDestroy(context);
    for (u32 slot : {u32(CLI_SLOT_ITEM), AG_PROP_SLOT}) {
        PropRegisterCreate(slot, nullptr);
        PropRegisterDestroy(slot, nullptr);
    }
}

}  // namespace
}  // namespace UiCrContextTest
