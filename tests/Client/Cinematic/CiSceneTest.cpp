// Playing scenes and running their events: every event code against the
// recorders, sounds and their positions, category fades and their restore,
// dialogue and the last line, repeats of keyed groups and stops.
#include <bit>

#include "Text/TextCoded.h"
#include "tests/Client/Cinematic/CinematicKit.h"

namespace CiSceneTest {

using namespace cinekit;

// Checks what a cinematic does with its events, at two levels. Run hands a single event straight
// to the cinematic, with no track or clock, and the recorder shows which neighbour was called with
// which converted values. The later tests queue commands, play a scene and advance the clock,
// which shows how times are shifted, how keyed groups repeat and in what order entries wait. Both
// levels use the fixture's characters: token 7 is live, 8 is registered but not live, and 9 is
// unknown.
u32 W(float f) {
    return std::bit_cast<u32>(f);
}

struct Scene : ::testing::Test {
    TextWorld world;
    ScriptCalls calls;
    LogCapture log;
    CiCinematic* c = nullptr;

    // Each agent is given as live or not, a position and a height. Position token 3 is separate
    // from the character tokens. The calls made during this setup are dropped at the end, so a
    // test starts with an empty list.
    Scene() {
        const u8 flag = 1;
        c = CiCinematicCreate(1, &flag);
        ScriptCalls::s_agents[40] = {true, {1, 2, 3}, 90};
        ScriptCalls::s_agents[41] = {false, {4, 5, 6}, 70};
        CiCinematicAddCharacter(c, 7, 40, u"Ana");  // live
        CiCinematicAddCharacter(c, 8, 41, u"Bo");   // not live
        c->positions[3] = {3, 10, 20, 30};
        calls.Take();
    }
    // The last line is kept outside the cinematic, so destroying that would leave the text for the
    // next test to find.
    ~Scene() override {
        CiCinematicDestroy(c);
        CiLastLineClear();
    }
    void Run(u32 code, u32 a = 0, u32 b = 0, u32 d = 0) { CiCinematicRunEvent(c, {0, code, 0, {a, b, d}}); }
    void Command(u32 code, u32 key, u32 scene, float time, u32 a = 0, u32 b = 0, u32 d = 0, u32 e = 0) {
        AddCommand(c, code, key, scene, time, a, b, d, e);
    }
    // A group for the repeat test: event 90 at 2 s with count 2 repeats key 5. The first command
    // is event 28 and the third has another key, and neither may return. It is static and takes
    // its target so that a second cinematic can be given the same commands.
    static void Group(CiCinematic* to) {
        AddCommand(to, 28, 5, 1, 0.1f);  // not repeated
        AddCommand(to, 10, 5, 1, 0.5f, 1000);
        AddCommand(to, 10, 6, 1, 1.0f, 2000);  // another key
        AddCommand(to, 90, 5, 1, 2.0f, 2);
    }
};

TEST_F(Scene, EventsReachTheirNeighbours) {
    // Times come in milliseconds and levels in percent: 1500 becomes 1.5 s and 40 becomes 0.4,
    // though the opacity time is handed on as 300. A colour index past the table falls back to
    // black, sound 0 plays nothing, and volume 100 needs no volume call. A sound whose token has
    // no usable position still plays, just without one.
    const struct {
        u32 code, a, b, d;
        Lines want;
    } cases[] = {
        {1, 5, 0, 0, {}},
        {10, 1500, 0, 0, {"fadeIn 1.5"}},
        {11, 250, 0, 0, {"fadeOut 0.25 0xFF000000 7"}},
        {12, 1000, 3, 0, {"fadeOut 1 0x23288CFF 4"}},
        {12, 1000, 12, 0, {"fadeOut 1 0xFF000000 7"}},
        {14, 0, 50, 0, {}},
        {14, 77, 100, 0, {"play 77 0x2001"}},
        {16, 77, 40, 0, {"play 77 0x2003", "soundVolume 0.4"}},
        {18, 77, 100, 0, {"play 77 0x2004"}},
        {15, 7, 77, 100, {"play 77 0x2001 at 1 2 3"}},
        {15, 8, 77, 100, {"play 77 0x2001"}},
        {15, 9, 77, 100, {"play 77 0x2001"}},
        {17, 3, 77, 100, {"play 77 0x2001 at 10 20 30"}},
        {17, 4, 77, 100, {"play 77 0x2001"}},
        {19, 7, 77, 100, {"play 77 0x12004 at 1 2 3", "attach 40"}},
        {19, 9, 77, 100, {"play 77 0x12004"}},
        {20, 3, 4, 500, {"envFade 3 4 0.5"}},
        {21, 10, 2000, 0, {"shake 3.2 2"}},
        {22, 4, 50, 750, {"letterbox 4 0.5 0.75"}},
        {37, 7, 50, 300, {"opacity 40 0.5 300"}},
        {37, 9, 50, 300, {}},
        {44, 7, 1, 0, {"held 40 0"}},
        {44, 7, 0, 0, {"held 40 1"}},
        {50, 7, 11, 0, {"animate 40 11 loop 0 offset 0"}},
        {51, 7, 11, 0, {"animate 40 11 loop 1 offset 0"}},
        {52, 7, 11, 6, {"animate 40 11 loop 0 offset 6"}},
        {53, 7, 11, 6, {"animate 40 11 loop 1 offset 6"}},
        {54, 7, 0, 0, {"stopLoop 40"}},
        {55, 7, 12, 0, {"seqStart 40 12 0"}},
        {58, 7, 12, 0, {"seqStart 40 12 1"}},
        {56, 7, 12, 0, {"seqStop 40 12"}},
        {57, 7, 12, 25, {"seqValue 40 12 0.25"}},
        {82, 400, 0, 0, {"ppFadeIn 0.4"}},
        {83, 30, 0, 0, {"bloom 0.3"}},
        {84, 30, 60, 0, {"blur 0.3 0.6"}},
        {85, 400, 0, 0, {"ppFadeOut 0.4"}},
        {86, 30, 60, 3, {"tint 255 140 40 0.3 0.6"}},
        {86, 30, 60, 10, {"tint 0 0 0 0.3 0.6"}},
        {89, 2, 0, 0, {"terrain 1"}},
        {89, 0, 0, 0, {"terrain 0"}},
        {90, 0, 0, 0, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        Run(k.code, k.a, k.b, k.d);
        EXPECT_EQ(calls.Take(), k.want);
    }
    // Event 19 on token 7 is the one case that attaches a sound to an agent.
    EXPECT_EQ(c->soundAgents.Count(), 1u);
    // Three plain sounds, three on characters, two on positions and two of event 19; the one with
    // sound 0 adds nothing.
    EXPECT_EQ(c->sounds.Count(), 10u) << "every sound started is kept";
    EXPECT_EQ(log.Take(), Lines{});

    // Strings from the pool.
    const u32 p = c->strings.Count();
    for (const char16_t* s : {u"Big", u"Title"})
        for (const char16_t* q = s;; ++q) {
            // The push comes before the test for zero, so the terminator is stored too. "Big"
            // therefore takes four units and "Title" begins at p + 4.
            c->strings.Push(u16(*q));
            if (!*q)
                break;
        }
    Run(34, p, 3);
    Run(76, p, p + 4, 9);
    EXPECT_EQ(calls.Take(), (Lines{"line 3000 66 words", "title Big Title 9"}));
}

TEST_F(Scene, HeightOffsetsAndTheWarningsThatStillPlay) {
    Run(27, 7);
    EXPECT_EQ(c->heightOffset, 10.0f);
    // Token 8 is not live, so a warning is logged and the offset from the call before stays in
    // force.
    Run(27, 8);
    EXPECT_EQ(c->heightOffset, 10.0f);
    Run(27, 9);  // not registered: silent
    Run(28);
    EXPECT_EQ(c->heightOffset, 0.0f);
    // Offset 0 is warned about but still passed on, so both animations play.
    Run(52, 7, 11, 0);
    Run(53, 7, 11, 0);
    EXPECT_EQ(calls.Take(), (Lines{"animate 40 11 loop 0 offset 0", "animate 40 11 loop 1 offset 0"}));
    EXPECT_EQ(log.Take(), (Lines{"2 Character token 8 invalid agent",
                                 "2 CharacterAnimateOffset will choose a random animation if offset is 0!",
                                 "2 CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!"}));
}

TEST_F(Scene, CategoryFadesAreRestoredAtTheEnd) {
    // Beginning sets the five categories to full level with no fade time, the state that the
    // restore returns to.
    CiCinematicBegin(c);
    EXPECT_EQ(calls.Take(), (Lines{"category 0 0 1", "category 1 0 1", "category 2 0 1", "category 3 0 1",
                                   "category 4 0 1"}));
    CiCinematicRestoreVolumes(c);
    EXPECT_EQ(calls.Take(), Lines{}) << "nothing changed yet";
    // Selectors are not category numbers: selector 2 reaches category 3.
    Run(13, 2, 50, 2000);
    EXPECT_EQ(calls.Take(), Lines{"category 3 2000 0.5"});
    // Server values past the table: the level clamps, the selector is ignored.
    Run(13, 0, 150, 10);
    Run(13, 4, 50, 10);
    EXPECT_EQ(calls.Take(), Lines{"category 0 10 1"});
    EXPECT_EQ(log.Take(), Lines{"2 Cinematic: sound category selector 4 ignored"});
    // Once one category has changed, the restore covers all five, including those no event
    // touched: each gets its own volume back and then level 1.
    CiCinematicRestoreVolumes(c);
    EXPECT_EQ(calls.Take(), (Lines{"volume 0 0.25", "category 0 0 1", "volume 1 0.375", "category 1 0 1",
                                   "volume 2 0.5", "category 2 0 1", "volume 3 0.625", "category 3 0 1",
                                   "volume 4 0.75", "category 4 0 1"}));
}

TEST_F(Scene, DialogueAndTheLastLine) {
    const u32 p = c->strings.Count();
    for (const char16_t* s : {u"first", u"second"})
        for (const char16_t* q = s;; ++q) {
            c->strings.Push(u16(*q));
            if (!*q)
                break;
        }
    TArray<TextWord> first, second;
    // The expected texts are encoded here by hand, with the name and the line as arguments, so
    // they can be compared with what the cinematic builds.
    const auto literal = [](const char16_t* s) { return TextEncodeIdArgs(8, {TextArgStr(7, s)}); };
    TextBufEncodeIdArgs(&first, 754, {TextArgCoded(10, literal(u"Ana")), TextArgCoded(11, literal(u"first"))});
    TextBufEncodeIdArgs(&second, 754, {TextArgCoded(10, literal(u"Ana")), TextArgCoded(11, literal(u"second"))});
    Run(40, 9, p);  // not registered
    EXPECT_EQ(calls.Take(), Lines{});
    // Event 41 takes two strings: the one at p is shown, the one at p + 6 goes into the last line.
    // "first" and its terminator take the six units between them.
    Run(41, 7, p, p + 6);
    EXPECT_EQ(calls.Take(), Lines{"line 10000 " + std::to_string(first[0]) + " words"});
    // The comparison below reads as many words from the last line as second holds, so the counts
    // have to agree first.
    ASSERT_EQ(CiLastLine().Count(), second.Count());
    EXPECT_TRUE(std::equal(second.begin(), second.end(), CiLastLine().begin()));
}

// Key 5 at 0.5 (event 10) and 2.0 (event 90, count 2), played at clock 0.
TEST_F(Scene, RepeatsRunKeyedGroupsAgain) {
    // The count of event 90 allows two repeats. When it runs at 2 s, the fade comes back at 2 +
    // 0.5 = 2.5 and event 90 at 2 + 2 = 4; from there they fall at 4.5 and 6, where the count is
    // used up.
    Group(c);
    CiCinematicPlayScene(c, 1);
    calls.Take();
    std::vector<std::pair<float, u32>> ran;
    CiScriptNeighbours spy = calls.table;
    // The broadcast entry is a plain function pointer and cannot capture, so the list and the
    // cinematic are reached through statics.
    static std::vector<std::pair<float, u32>>* s_ran;
    static CiCinematic* s_c;
    s_ran = &ran;
    s_c = c;
    spy.broadcast = [](u32 code, const void*) {
        if (code == CI_EVENT_FADE_IN)
            s_ran->push_back({s_c->time, 10});
    };
    CiScriptSetNeighbours(&spy);
    // Eighty steps of 0.25 s run to 20 s, far past the last repeat at 6 s, so a group that kept
    // repeating would show as extra entries.
    for (int frame = 0; frame < 80; ++frame)
        CiCinematicAdvance(c, 0.25f);
    CiScriptSetNeighbours(&calls.table);
    // Fade events ran at the frames reaching 0.5, 1.0 (key 6), 2.5 and 4.5.
    std::vector<float> at;
    for (const auto& r : ran)
        at.push_back(r.first);
    ASSERT_EQ(at.size(), 4u);
    EXPECT_NEAR(at[0], 0.5f, 1e-4f);
    EXPECT_NEAR(at[1], 1.0f, 1e-4f);
    EXPECT_NEAR(at[2], 2.5f, 1e-4f);
    EXPECT_NEAR(at[3], 4.5f, 1e-4f);
    EXPECT_TRUE(c->eventTrack.empty());

    // Event times of the repeat, seen right after the first 90 ran.
    const u8 flag = 1;
    CiCinematic* d = CiCinematicCreate(1, &flag);
    Group(d);
    CiCinematicPlayScene(d, 1);
    CiCinematicAdvance(d, 2.0f);
    std::vector<std::pair<float, u32>> pending;
    for (const CiEvent& e : d->eventTrack)
        pending.push_back({e.time, e.code * 10 + e.operand[0] % 10});
    EXPECT_EQ(pending, (std::vector<std::pair<float, u32>>{{2.5f, 100}, {4.0f, 901}}));
    // The clock reaches 4 s and event 90 runs a second time. Its next copy carries count 0, hence
    // 900.
    CiCinematicAdvance(d, 2.0f);
    pending.clear();
    for (const CiEvent& e : d->eventTrack)
        pending.push_back({e.time, e.code * 10 + e.operand[0] % 10});
    EXPECT_EQ(pending, (std::vector<std::pair<float, u32>>{{4.5f, 100}, {6.0f, 900}}));
    // A stop drops the pending 90: nothing repeats afterwards.
    CiCinematicStop(d);
    EXPECT_TRUE(d->eventTrack.empty());
    CiCinematicAdvance(d, 5.0f);
    EXPECT_TRUE(d->eventTrack.empty());
    CiCinematicDestroy(d);
}

TEST_F(Scene, PlayingScenes) {
    Command(10, 0, 0, 0.0f, 100);
    Command(23, 0, 2, 1.0f, W(500), W(0.5f), W(0.25f), 0x0A);
    Command(30, 0, 2, 1.0f, 3, 0x10);
    Command(25, 0, 2, 1.0f, W(1.0f), 0);
    Command(10, 0, 2, 1.5f, 100);
    Command(45, 0, 2, 1.5f);  // no layout in scripts; nothing here either
    CiCinematicPlayScene(c, 3);  // past the table
    EXPECT_TRUE(c->eventTrack.empty() && c->orbitTrack.empty());
    CiCinematicPlayScene(c, 0);
    EXPECT_EQ(c->eventTrack.size(), 1u);
    EXPECT_TRUE(c->orbitTrack.empty()) << "scene 0 has no initial keys";
    // Moves the clock so that the shift is visible: scene 2 is laid out from the current time,
    // which puts its commands at 1 s and 1.5 s at 5 and 5.5.
    c->time = 4.0f;
    CiCinematicPlayScene(c, 2);
    ASSERT_EQ(c->orbitTrack.size(), 2u);
    EXPECT_EQ(c->orbitTrack[0].time, 4.0f);
    EXPECT_EQ(c->orbitTrack[1].time, 5.0f);
    EXPECT_EQ(c->orbitTrack[1].flags, u32(CI_KEY_INTERPOLATE | CI_KEY_DOWN | CI_KEY_EASE_CUBE));
    ASSERT_EQ(c->focusTrack.size(), 2u);
    // The opening key takes the focus as it stands and has no token left to look up; the second
    // still waits for its token.
    EXPECT_EQ(c->focusTrack[0].flags, u32(CI_KEY_RESOLVED));
    EXPECT_EQ(c->focusTrack[1].flags, u32(CI_KEY_INTERPOLATE | CI_KEY_EASE_ROOT));
    EXPECT_EQ(c->fovTrack.size(), 2u);
    // One fade from scene 0 and one from scene 2; the command with code 45 adds no event.
    EXPECT_EQ(c->eventTrack.size(), 2u);
    EXPECT_EQ(c->eventTrack.back().time, 5.5f);
    // Scene 1 sets the clock back; earlier entries keep their times.
    Command(28, 0, 1, 0.0f);
    CiCinematicPlayScene(c, 1);
    EXPECT_EQ(c->time, 0.0f);
    // The new entry joins at the back although its time is earlier than the 5.5 before it: the
    // track keeps the order in which scenes were played, not the order of times.
    EXPECT_EQ(c->eventTrack.back().time, 0.0f);
    EXPECT_EQ(c->eventTrack.front().time, 0.0f);
    EXPECT_TRUE(c->flags & CI_FLAG_CAMERA_CAPTURED);
}

}  // namespace CiSceneTest
