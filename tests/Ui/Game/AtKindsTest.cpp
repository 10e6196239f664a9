// Name plates, party markers and speech bubbles over the control tests'
// frames, fonts (ten units a character) and strings.
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Game/AtFloat.h"
#include "Ui/Game/AtMonolog.h"
#include "Ui/Game/AtName.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/Game/AtKit.h"
#include "tests/Ui/Game/CamRigKit.h"

namespace at_kinds_test {

using namespace attest;

// Drives the screen items that hang over agents (name plates, party markers, speech bubbles and
// rising floats) and checks their sizes, places, alpha and lifetimes. A test puts fake agents into
// the Agents() map, makes item frames under one 1280 x 1024 view, and hands each a pointer to its
// record as the create parameter. Text then arrives through Deliver() or Say(), AtAvoidUpdate()
// places the avoiding items, and broadcasts or explicit timer and content ticks move time on.
// Results are read from the frames, from the items themselves or from the recorded draws. Agents()
// and World() are static and outlast a test, so SetUp clears both before anything is made.
class AtKindsTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The view must have its size before an item is placed, because the fake viewSize answers
        // 1280 x 1024 regardless and positions would not match a view of another size.
        view = FrFrameCreate(0, 0, 6, FrFrameDefProc, 0, nullptr);
        FrFrameSetRect(view, FrPoint{0, 0}, FrSize{kViewW, kViewH});
        FrRectRelayoutPass();
        Agents().clear();
        World() = FakeWorld{};
        // The fakes go in before AtInitialize and come out only after AtShutdown and the base
        // teardown, so whatever runs in between still finds them.
        AtSetAgentOps(FakeAgents());
        GrTransTestReset();
        // AgentAt counts on identity transforms: x = 400 is stored as 400 / 1280 * 2 - 1 = -0.375
        // and projects back to 400 only while w is 1.
        GrTransIdentity(GR_TRANS_CAMERA);
        GrTransIdentity(GR_TRANS_PROJECTION);
        AtInitialize();
    }
    void TearDown() override {
        AtShutdown();
        CtlTest::TearDown();
        AtSetAgentOps(nullptr);
        GrTransTestReset();
    }
    // The frame id is a kind in the top byte plus the agent in the low 24 bits. The record must
    // live until the create call returns; some callers pass a temporary that is gone after the
    // statement.
    FrHandle Plate(const AtNameRecord& r) {
        return FrFrameCreate(view, 256, 0x3000000 + r.agent, AtNameProc, reinterpret_cast<FrParam>(&r), nullptr);
    }
    // The id carries the player here, not the agent, so the low 24 bits of this frame's id do not
    // find the item. It is registered under the agent that playerAgent gives: player 8 is found as
    // AtAvoidFind(80).
    FrHandle Party(const AtPartyRecord& r) {
        return FrFrameCreate(view, 256, 0x4000000 + r.player, AtPartyProc, reinterpret_cast<FrParam>(&r), nullptr);
    }
    FrHandle Bubble(const AtMonologRecord& r) {
        return FrFrameCreate(view, 0, 0x2000000 + r.agent, AtMonologProc, reinterpret_cast<FrParam>(&r), nullptr);
    }
    // An offer of zero sets no limit of its own: a long plate answers 402 for an offer of 0 just
    // as for 1000.
    static FrSize MeasureOf(FrHandle f, FrSize offered = {0, 0}) {
        FrSize s{};
        FrFrameMeasure(&s, f, offered);
        return s;
    }
    // The bubble's text as its static text decodes it.
    static void Say(FrHandle bubble, const char16_t* text) {
        const FrHandle child = FrFrameGetChild(bubble, AT_MONOLOG_TEXT_CHILD);
        CtlTextSetPlainText(child, text);
        // The notice is sent by hand, so the bubble filters and shows its text inside this call
        // and needs no Deliver(). Each Say costs one call of the chat filter.
        FrFrameNotifyParent(child, CTL_TEXT_DISPLAYED, 0, 0);
    }
    // Reads the filtered text out of the item, found by the agent in the low bits of the frame id.
    // The cast holds for frames made by Bubble() only, and the frame must still be alive, as the
    // lookup gives null once it is destroyed.
    static std::u16string Shown(FrHandle bubble) {
        auto* item = static_cast<AtMonolog*>(AtAvoidFind(FrFrameGetId(bubble) & 0xFFFFFF));
        return item->shown.Count() ? std::u16string(item->shown.Ptr()) : std::u16string();
    }

    FrHandle view = 0;
    // A coded text of nothing but its terminator. It is not null, so it tests a different case
    // from a record without a description.
    TextWord empty[1] = {0};
};

// A desc of 0 leaves the pointer null. The fields not set here stay zero, so a plate has no
// background, is not clickable and sends no colour unless the test says so.
AtNameRecord NameRecord(AgentId agent, TextId name, TextId desc = 0) {
    AtNameRecord r{};
    r.agent = agent;
    r.name = TextEncodeId(name);
    r.desc = desc ? TextEncodeId(desc) : nullptr;
    r.layer = -7;
    return r;
}

TEST_F(AtKindsTest, PlateMeasureFollowsItsChildrenAndAnEmptyDescriptionIsNone) {
    Agents()[1] = AgentAt(400, 300);
    Agents()[2] = AgentAt(800, 300);
    Agents()[3] = AgentAt(600, 600);
    AtNameRecord bare = NameRecord(1, ctltest::kAb);
    AtNameRecord withEmpty = NameRecord(2, ctltest::kAb);
    withEmpty.desc = empty;
    // Both this plate and the one with a description get a background, so that the paint below has
    // a quad or a nine-grid to tell apart.
    withEmpty.background = 1;
    AtNameRecord withDesc = NameRecord(3, ctltest::kAb, ctltest::kApple);
    withDesc.background = 1;
    const FrHandle a = Plate(bare), b = Plate(withEmpty), c = Plate(withDesc);
    // Names and descriptions are decoded on delivery, so every measure has to come after this.
    Deliver();
    EXPECT_FALSE(FrFrameIsEnabled(a)) << "off screen until the first pass";

    // Offered 400, the cap a plate puts on its name, so that the child's own measure compares with
    // what the plate used. "ab" is 20 units wide, which makes the bare plate 22.
    const FrSize name = MeasureOf(FrFrameGetChild(a, 0), {400, 0});
    ASSERT_GT(name.width, 0);
    const FrSize plain = MeasureOf(a);
    EXPECT_EQ(plain.width, name.width + 2);
    EXPECT_EQ(plain.height, name.height + 1);
    const FrSize emptyDesc = MeasureOf(b);
    EXPECT_EQ(emptyDesc.width, plain.width);
    EXPECT_EQ(emptyDesc.height, plain.height);
    // An empty description must add no height and must not be left enabled.
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(b, 1)));

    const FrSize desc = MeasureOf(FrFrameGetChild(c, 1), {400, 0});
    const FrSize full = MeasureOf(c);
    // The wider child decides the width: "ab" is 20 and "apple" 50, so the plate is 52. The
    // description adds its own height and 5 more.
    EXPECT_EQ(full.width, std::max(name.width, desc.width) + 2);
    EXPECT_EQ(full.height, name.height + desc.height + 1 + 5);

    // Placed: the empty description draws the plain quad, the real one the
    // nine-grid, each on layer 0.
    AtAvoidUpdate();
    Paint();
    ASSERT_EQ(Models(b, 0).size(), 1u);
    EXPECT_TRUE(Models(b, 0)[0]->materials[0]->isColour);
    ASSERT_GE(Models(c, 0).size(), 1u);
    EXPECT_FALSE(Models(c, 0)[0]->materials[0]->isColour);
    // Layout: the name at the top left with a 1-unit margin, the description
    // under it.
    FrPoint pos{};
    FrSize size{}, parent{};
    u32 fl = 0;
    FrFrameGetGeometry(FrFrameGetChild(c, 0), &pos, &size, &parent, &fl);
    EXPECT_EQ(pos.x, 1);
    // y grows upward, so the upper line has the larger y. With the height from above, the name
    // starts at desc.height + 5 and the description ends at desc.height + 1, which leaves 4 units
    // between them.
    EXPECT_EQ(pos.y, full.height - name.height - 1);
    FrFrameGetGeometry(FrFrameGetChild(c, 1), &pos, &size, &parent, &fl);
    EXPECT_EQ(pos.x, 1);
    EXPECT_EQ(pos.y, 1);
    // The description is stretched over the whole plate less a unit on each side, whatever its own
    // text needs.
    EXPECT_EQ(size.width, full.width - 2);
}

TEST_F(AtKindsTest, ALongNameIsCutAt400) {
    Agents()[1] = AgentAt(640, 300);
    // "apple" twelve times: 600 units in the ten-unit font.
    const TextWord* name = TextEncodeId(ctltest::kApple);
    // Starts at 1 because the first "apple" is already in name: 12 words of 5 characters at 10
    // units make 600.
    for (int i = 1; i < 12; ++i)
        name = TextConcat(name, TextEncodeId(ctltest::kApple));
    AtNameRecord r = NameRecord(1, ctltest::kAb);
    r.name = name;
    const FrHandle f = Plate(r);
    Deliver();
    const FrSize wide = MeasureOf(FrFrameGetChild(f, 0), {1000, 0});
    EXPECT_EQ(wide.width, 600);
    // The cap applies to the name and the margin comes on top: 400 + 2 = 402. An offer works the
    // same way, so 300 gives 302, which is more than was offered.
    EXPECT_EQ(MeasureOf(f).width, 402);
    EXPECT_EQ(MeasureOf(f, {1000, 1000}).width, 402);
    EXPECT_EQ(MeasureOf(f, {300, 1000}).width, 302);
}

TEST_F(AtKindsTest, PlateUpdateFlagsLayerAndColour) {
    Agents()[1] = AgentAt(400, 300);
    AtNameRecord r = NameRecord(1, ctltest::kAb);
    // AT_DARK depends on the layer: -2 sets it, and the update to -3 below takes it away.
    r.layer = -2;
    r.background = 1;
    r.clickable = 1;
    r.nameColour = 0x00FF0000;  // no alpha byte: not sent
    const FrHandle f = Plate(r);
    Deliver();
    AtBase* item = AtAvoidFind(1);
    EXPECT_EQ(item->flags & (AT_DARK | AT_BACKGROUND | AT_CLICKABLE),
              u32(AT_DARK | AT_BACKGROUND | AT_CLICKABLE));
    // A plate is disabled until the first placing pass, so without this the paint would record no
    // text to look at.
    AtAvoidUpdate();
    Paint();
    const std::vector<std::string> before = Texts(FrFrameGetChild(f, 0));
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].find("#00FF0000"), std::string::npos);

    // The same record is changed and sent again. The update works on the existing item, which is
    // why the pointer fetched before it is still good afterwards.
    r.layer = -3;
    r.clickable = 0;
    r.nameColour = 0xFFFF0000;
    FrFrameSend(f, AT_NAME_UPDATE, reinterpret_cast<FrParam>(&r), 0);
    Deliver();
    EXPECT_EQ(item->flags & (AT_DARK | AT_BACKGROUND | AT_CLICKABLE), u32(AT_BACKGROUND));
    AtAvoidUpdate();
    Paint();
    // A recorded text is its characters, then # and the colour as alpha, red, green, blue. With a
    // non-zero alpha byte the name colour now reaches the text child.
    EXPECT_EQ(Texts(FrFrameGetChild(f, 0)), (std::vector<std::string>{"ab#FFFF0000"}));
}

TEST_F(AtKindsTest, PlateFadesWithTheCameraDistanceUnlessPreference60) {
    const struct {
        // The fade is linear in the squared distance between 1000 and 3000, not in the distance.
        // For 2000 that is (4 - 1) / (9 - 1) = 0.375 of the way from 1 to 0.55, so 1 - 0.45 *
        // 0.375 = 0.83125. Outside the two ends the alpha stays flat.
        float distance;
        float alpha;
    } rows[] = {{0, 1.0f}, {1000, 1.0f}, {2000, 0.83125f}, {3000, 0.55f}, {4000, 0.55f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.distance);
        EXPECT_NEAR(AtNameFadeAlpha(row.distance * row.distance), row.alpha, 1e-6);
    }
    FakeAgent a;
    // The camera eye is at the origin, so the x coordinate alone is the distance.
    a.pos[0] = 2000, a.pos[1] = 0, a.pos[2] = 0;
    Agents()[1] = a;
    const FrHandle f = Plate(NameRecord(1, ctltest::kAb));
    // The alpha is already right after creation, before a tick has run.
    EXPECT_NEAR(FrFrameGetAlpha(f), 0.83125f, 1e-6);
    World().fadePref = 1;
    // The message carries the preference's index and its new value. The fake's fadePref is changed
    // first, so that an item which asks for the flag gets the same answer as one that reads the
    // message.
    const u32 on[2] = {60, 1};
    FrMsgBroadcast(AT_PREF_CHANGED, reinterpret_cast<FrParam>(on), 0);
    EXPECT_EQ(FrFrameGetAlpha(f), 1.0f);
    // Moves the agent without telling the plate. Had the plate still been ticking, the next tick
    // would have faded it to 0.55.
    Agents()[1].pos[0] = 3000;
    FrTickRecord tick{0.1f, 0.1f};
    FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&tick), 0);
    EXPECT_EQ(FrFrameGetAlpha(f), 1.0f) << "no tick while the preference is on";
    World().fadePref = 0;
    const u32 off[2] = {60, 0};
    FrMsgBroadcast(AT_PREF_CHANGED, reinterpret_cast<FrParam>(off), 0);
    // Switching the preference off recomputes the alpha at once, from where the agent stands now:
    // 0.55 for 3000, with no tick in between.
    EXPECT_NEAR(FrFrameGetAlpha(f), 0.55f, 1e-6);
}

TEST_F(AtKindsTest, PartyMarkersOfOneAndOfTwo) {
    // Maps each player to an agent. The numbers differ on purpose, so that a mix-up of player and
    // agent ids would show.
    World().players = {{7, 70}, {8, 80}};
    Agents()[70] = AgentAt(300, 300);
    Agents()[80] = AgentAt(900, 300);
    const FrHandle alone = Party({7, 1, 0xFFFFFFFF});
    const FrHandle party = Party({8, 2, 0xFF00FFFF});
    Deliver();
    // The children tell the two forms apart: a party of one has child 5 only, a larger one has
    // children 4 and 6 and no child 5.
    EXPECT_NE(FrFrameGetChild(alone, 5), 0u);
    EXPECT_EQ(FrFrameGetChild(alone, 6), 0u);
    EXPECT_EQ(FrFrameGetChild(alone, 4), 0u);
    EXPECT_NE(FrFrameGetChild(party, 6), 0u);
    EXPECT_NE(FrFrameGetChild(party, 4), 0u);
    EXPECT_EQ(FrFrameGetChild(party, 5), 0u);
    const AtBase* item = AtAvoidFind(80);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->flags & 0xF0, 0x30u);
    EXPECT_TRUE(item->flags & AT_BACKGROUND);

    const FrSize text = MeasureOf(FrFrameGetChild(party, 4), {100, 100});
    const FrSize marker = MeasureOf(party, {100, 100});
    // From left to right that is 2 units of margin, the text, 1 unit of gap, 16 for child 6 and 2
    // of margin. The same sum puts child 6 at text width + 3, as checked at the end.
    EXPECT_EQ(marker.width, text.width + 17 + 4);
    // Child 6 sets a floor of 16 for the height, so a low text does not shrink the marker below
    // 20.
    EXPECT_EQ(marker.height, std::max(text.height, 16.0f) + 4);
    const FrSize name = MeasureOf(FrFrameGetChild(alone, 5), {100, 100});
    const FrSize single = MeasureOf(alone, {100, 100});
    EXPECT_EQ(single.width, name.width + 4);
    EXPECT_EQ(single.height, name.height + 4);
    AtAvoidUpdate();
    Paint();
    FrPoint pos{};
    FrSize size{}, parent{};
    u32 fl = 0;
    FrFrameGetGeometry(FrFrameGetChild(party, 6), &pos, &size, &parent, &fl);
    EXPECT_EQ(size.width, 16);
    EXPECT_EQ(pos.x, MeasureOf(FrFrameGetChild(party, 4), parent).width + 3);
}

// A group [b;c] loses everything from the semicolon on. The first group with an empty half, such
// as [;x] or [x;], ends the pass, so later groups stay as they were even when they are well
// formed. An unclosed group is left alone.
TEST_F(AtKindsTest, BubbleFilterTable) {
    // The <p> tags go only while nothing else opens with an angle bracket before them: in
    // x<b>y<p>z the <b> ends the search and both tags stay.
    const struct {
        const char16_t* in;
        // Shortening allows 31 characters. A text of 31 passes whole, and one of 32 keeps its
        // first 28 and gets three dots, 31 again.
        u32 shorten;
        const char16_t* out;
    } rows[] = {
        {u"a[b;c]d[e;f]g", 0, u"a[b]d[e]g"},
        {u"a[b;c]d[;x]e[f;g]", 0, u"a[b]d[;x]e[f;g]"},
        {u"[x;]y[a;b]", 0, u"[x;]y[a;b]"},
        {u"[a;b", 0, u"[a;b"},
        {u"x<p>y<p>z", 0, u"xyz"},
        {u"x<b>y<p>z", 0, u"x<b>y<p>z"},
        {u"<p>", 0, u""},
        {u"a<p", 0, u"a<p"},
        {u"this is a bad word", 0, u"this is a *** word"},
        {u"abcdefghijklmnopqrstuvwxyz01234", 1, u"abcdefghijklmnopqrstuvwxyz01234"},
        {u"abcdefghijklmnopqrstuvwxyz012345", 1, u"abcdefghijklmnopqrstuvwxyz01..."},
        {u"abcdefghijklmnopqrstuvwxyz012345", 0, u"abcdefghijklmnopqrstuvwxyz012345"},
    };
    for (const auto& r : rows) {
        std::u16string t(r.in);
        // The filter rewrites the buffer in place and returns the new length. The string object
        // still holds the old size, so the result is read up to its terminator through c_str(),
        // and the failure message can use size() for the length of the input.
        const u32 n = AtMonologFilter(t.data(), 0, r.shorten);
        EXPECT_EQ(std::u16string(t.c_str()), r.out) << std::string(r.in, r.in + t.size());
        EXPECT_EQ(n, std::u16string(r.out).size());
    }
    // The mode must reach the chat filter unchanged, in exactly one call for each text.
    for (u32 mode : {0u, 1u, 2u}) {
        World().filterCalls.clear();
        std::u16string t(u"bad");
        AtMonologFilter(t.data(), mode, 0);
        EXPECT_EQ(World().filterCalls, (std::vector<u32>{mode}));
    }
}

TEST_F(AtKindsTest, BubbleLifetimesFadeAndRefiltering) {
    Agents()[1] = AgentAt(400, 300);
    Agents()[2] = AgentAt(800, 300);
    Agents()[3] = AgentAt(600, 700);
    const FrHandle plain = Bubble({1, nullptr, 0, 0});
    const FrHandle shortened = Bubble({2, nullptr, 0, 1});
    // The third field is a lifetime in milliseconds, and 0 lets the text decide. The last field
    // asks for shortening.
    const FrHandle given = Bubble({3, nullptr, 3000, 0});
    EXPECT_FALSE(FrFrameIsEnabled(plain)) << "off screen until the text is decoded";
    // A placing pass alone must not show a bubble that has no text yet.
    AtAvoidUpdate();
    EXPECT_FALSE(FrFrameIsEnabled(plain));
    const char16_t* forty = u"0123456789012345678901234567890123456789";
    World().bubbleMode = 1;
    Say(plain, forty);
    // Both lifetimes taken from the length fit 1 s plus 0.075 s a character, counted after
    // filtering: 40 characters give 4.0 s, and the 31 left of the shortened text give 3.325 s.
    Say(shortened, forty);
    Say(given, forty);
    EXPECT_TRUE(FrFrameIsEnabled(plain));
    EXPECT_EQ(Shown(shortened).size(), 31u);
    EXPECT_EQ(World().filterCalls, (std::vector<u32>{1, 1, 1}));

    // 3.0 s given, 3.325 s shortened, 4.0 s from the length; each then fades 1 s.
    FrTimerTickAll(2.99f);
    EXPECT_EQ(FrFrameGetAlpha(given), 1.0f);
    // Timers and content run on separate clocks here. The timer tick starts the fade, but the
    // alpha moves only with FrContentTick, so half a second of content gives 0.5.
    FrTimerTickAll(0.02f);  // 3.01
    FrContentTick(0.5f);
    EXPECT_NEAR(FrFrameGetAlpha(given), 0.5f, 0.02f);
    EXPECT_EQ(FrFrameGetAlpha(shortened), 1.0f);
    FrTimerTickAll(0.30f);  // 3.31
    EXPECT_EQ(FrFrameGetAlpha(shortened), 1.0f);
    FrTimerTickAll(0.03f);  // 3.34
    // Adds up to 1.1 s for the given bubble's fade, past its end, while the shortened one, started
    // at 3.34, is only 0.6 s into its own.
    FrContentTick(0.6f);
    FrContentTick(0.0f);  // a finished fade's frame goes on the next tick
    EXPECT_FALSE(FrFrameIsValid(given)) << "destroyed when its fade is done";
    // The registry entry must go with the frame, or a lookup by agent would return a dead item.
    EXPECT_EQ(AtAvoidFind(3), nullptr);
    EXPECT_LT(FrFrameGetAlpha(shortened), 1.0f);
    EXPECT_EQ(FrFrameGetAlpha(plain), 1.0f);
    FrTimerTickAll(0.65f);  // 3.99
    EXPECT_EQ(FrFrameGetAlpha(plain), 1.0f);
    FrTimerTickAll(0.02f);  // 4.01
    FrContentTick(0.1f);
    EXPECT_LT(FrFrameGetAlpha(plain), 1.0f);

    // A new filter mode refilters from the unfiltered text.
    FrHandle again = Bubble({4, nullptr, 0, 0});
    Agents()[4] = AgentAt(200, 200);
    Say(again, u"[x;y] bad");
    EXPECT_EQ(Shown(again), u"[x] ***");
    World().filterCalls.clear();
    // The new mode comes from the message: World().bubbleMode is still 1, so a 2 in the calls can
    // have come only from here. Only the last call is checked, because the bubbles still fading
    // may answer the broadcast too.
    const u32 mode = 2;
    FrMsgBroadcast(AT_MONOLOG_FILTER_CHANGED, reinterpret_cast<FrParam>(&mode), 0);
    EXPECT_EQ(World().filterCalls.back(), 2u);
    EXPECT_EQ(Shown(again), u"[x] ***");
    // Runs the remaining fades past their end; they were 0.7 s and 0.1 s into their one second.
    FrContentTick(2.0f);
}

TEST_F(AtKindsTest, BubbleGeometryMatchesTheOracle) {
    // The anchor in the middle, at the left edge (the bubble clamped to 1)
    // and at the right edge, for several widths.
    struct Case {
        float anchorX, width;
    } cases[] = {{640, 60}, {640, 200}, {640, 16}, {5, 100}, {2, 40}, {1278, 100}, {1275, 256}};
    std::string script;
    std::vector<std::vector<double>> got;
    u32 agent = 1;
    for (const Case& c : cases) {
        Agents()[agent] = AgentAt(c.anchorX, 500);
        // A plain test item takes the bubble's place, so its width is exactly the one in the
        // table. It measures 3 less than the case's width, and the content rectangle below is
        // inset from that: a width of 60 gives 57, with content from 4 to 53.
        const TestItemRecord r{agent, c.width - 3, 17, 0};
        const TestItemRecord* p = &r;
        const FrHandle f = FrFrameCreate(view, 0, 0x2000000 + agent, TestItemProc, reinterpret_cast<FrParam>(p),
                                         nullptr);
        AtBase* item = AtAvoidFind(agent);
        // Places this one item directly. The rectangle, position and anchor read next are valid
        // only after it.
        ASSERT_EQ(item->Update(), 1u);
        const float a = item->anchor.x - item->position.x, fw = item->rect.right - item->rect.left;
        const FrRect content{4, 10, c.width - 3 - 4, 17 - 4};
        // Five floats make a vertex, with x first, so v[2 * 4 * 5] below is the x of vertex 8.
        float v[AT_MONOLOG_VERTICES * 5];
        u16 idx[AT_MONOLOG_INDICES];
        AtMonologMesh(content, a, fw, v, idx);
        // The tail keeps 4 units inside the corners.
        EXPECT_GE(v[2 * 4 * 5], content.left + 4);
        if (c.anchorX < 10) {
            EXPECT_EQ(item->rect.left, 1);
        }
        char buf[200];
        // Nine significant digits carry a float through text and back without loss, so the oracle
        // works on exactly the same numbers.
        std::snprintf(buf, sizeof buf, "%.9g %.9g %.9g %.9g %.9g %.9g\n", double(content.left),
                      double(content.bottom), double(content.right), double(content.top), double(a), double(fw));
        script += buf;
        // Vertices first, then indices, flattened in the order in which the oracle prints them.
        std::vector<double> row(v, v + AT_MONOLOG_VERTICES * 5);
        row.insert(row.end(), idx, idx + AT_MONOLOG_INDICES);
        got.push_back(row);
        // Takes the item away before the next case, so that no two ever stand on the view
        // together.
        FrFrameDestroy(f);
        ++agent;
    }
    const std::vector<std::string> lines = camtest::RunOracle(script, "bubble_oracle.py");
    // One number a line.
    size_t line = 0;
    for (size_t i = 0; i < got.size(); ++i)
        for (size_t k = 0; k < got[i].size(); ++k) {
            // Stops on output that is too short before a line past its end is read. The check
            // after the loops catches output that is too long.
            ASSERT_LT(line, lines.size());
            EXPECT_EQ(float(got[i][k]), float(std::strtod(lines[line++].c_str(), nullptr)))
                << "case " << i << " value " << k;
        }
    EXPECT_EQ(line, lines.size());
}

// The id is separate from the agent because several floats hang over the same one. The record is
// local, so its address is good only during the create call.
FrHandle Float(FrHandle view, u32 id, AgentId agent, u32 motionFlag) {
    const AtFloatRecord r{agent, 0, nullptr, 0xFF00FF00u, 0, motionFlag};
    return FrFrameCreate(view, 0, 0x1000000 + id, AtFloatProc, reinterpret_cast<FrParam>(&r), nullptr);
}

// Floats advance on the render message, by the seconds given here, and not on the frame tick that
// the plates use.
void Render(float seconds) {
    FrRenderRecord r{seconds, seconds, nullptr};
    FrMsgBroadcastInternal(FR_MSG_RENDER, reinterpret_cast<FrParam>(&r), 0);
}

// A screen float fades through the alpha byte of its text's colour, so the frame's own alpha would
// not show it.
u32 TextColour(FrHandle f) {
    u32 colour = 0;
    FrFrameSend(FrFrameGetChild(f, AT_FLOAT_TEXT_CHILD), CTL_TEXT_MSG_GET_COLOUR, 0, reinterpret_cast<FrParam>(&colour));
    return colour;
}

TEST_F(AtKindsTest, ScreenFloatsRiseFadeTheirTextAndEnd) {
    Agents()[1] = AgentAt(640, 500);
    // Up is toward smaller z in this setup: 113 less the height of 100 and less 12 leaves w = 1
    // for the anchor over the head.
    Agents()[1].pos[2] = 113;
    // The record's flag is not the motion's number: flag 1 gives motion 0, which lasts 1.25 s, and
    // flag 0 gives motion 1, which lasts 2 s. Both rise 50 units in all, 5 steps of 10 or 8 of
    // 6.25.
    const FrHandle fast = Float(view, 1, 1, 1), slow = Float(view, 2, 1, 0);
    EXPECT_EQ(AtFloatListCount(), 2u);
    EXPECT_FALSE(FrFrameIsEnabled(fast)) << "off screen until its first render";
    // Quarter seconds: motion 0 rises 10 a step, motion 1 6.25.
    u32 fastSteps = 0, slowSteps = 0;
    std::vector<u32> fastAlpha;
    for (u32 step = 1; step <= 10; ++step) {
        Render(0.25f);
        // Validity is asked after each render, since a float destroys its own frame. At step 5 the
        // fast one is at d = 1 with alpha 0 but still there; step 6 finds it gone.
        if (FrFrameIsValid(fast)) {
            fastSteps = step;
            fastAlpha.push_back(TextColour(fast) >> 24);
            EXPECT_EQ(TextColour(fast) & 0xFFFFFF, 0x00FF00u);
        }
        if (FrFrameIsValid(slow))
            slowSteps = step;
    }
    EXPECT_EQ(fastSteps, 5u) << "1.25 s";
    EXPECT_EQ(slowSteps, 8u) << "2.0 s";
    EXPECT_EQ(AtFloatListCount(), 0u);
    // d = 0.2, 0.4, 0.6, 0.8, 1.0 of motion 0: full until 0.5, then (1 - d) x 510.
    EXPECT_EQ(fastAlpha, (std::vector<u32>{255, 255, 204, 102, 0}));

    // Motion 0 fades in over the first 0.05 and out from 0.5; motion 1 uses 0.25 and 0.75. Halfway
    // along a ramp the value is 127.5, which rounds up to 128.
    const struct {
        u32 motion;
        float d;
        u32 alpha;
    } rows[] = {{0, 0.025f, 128}, {0, 0.05f, 255}, {0, 0.5f, 255}, {0, 0.75f, 128},
                {1, 0.125f, 128}, {1, 0.25f, 255}, {1, 0.75f, 255}, {1, 0.875f, 128}, {1, 0.0f, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(AtFloatAlphaByte(AtFloatMotionOf(r.motion), r.d), r.alpha) << r.motion << " " << r.d;
}

TEST_F(AtKindsTest, FloatsSpreadAlternatelyByTheOverlapAndTheMargin) {
    // The side to step to alternates in state shared by all floats, so without the reset the
    // result would depend on the tests run before.
    AtFloatTestResetDirection();
    Agents()[1] = AgentAt(640, 500);
    Agents()[1].pos[2] = 113;  // the head's anchor at w = 1
    Float(view, 1, 1, 1);
    Float(view, 2, 1, 1);
    Float(view, 3, 1, 1);
    // The list gives the floats in the order they were made, and the indices below rely on that.
    std::vector<const AtBase*> floats;
    for (AtFloatNode* n = AtFloatListHead(); n; n = AtFloatListNext(n))
        floats.push_back(n->item);
    ASSERT_EQ(floats.size(), 3u);
    const float width = floats[0]->rect.right - floats[0]->rect.left;
    ASSERT_GT(width, 0);
    EXPECT_EQ(floats[0]->offset.x, 0) << "the first goes left, but nothing is in its way";
    EXPECT_EQ(floats[1]->offset.x, width + 4) << "right by the overlap, then the margin";
    EXPECT_EQ(floats[1]->rect.left, floats[0]->rect.right) << "the margin is not in the rectangle";
    EXPECT_EQ(floats[2]->offset.x, -(width + 4)) << "the third goes left";
    EXPECT_EQ(floats[2]->rect.right, floats[0]->rect.left);
    // The next placement takes the offsets: 4 units apart.
    Render(0.01f);
    EXPECT_EQ(floats[1]->rect.left, floats[0]->rect.right + 4);
    EXPECT_EQ(floats[2]->rect.right, floats[0]->rect.left - 4);
}

TEST(AtModelFloatScale, StartScaleTable) {
    const struct {
        float textScale;
        u32 pref;
        float distance;  // < 0: the agent is not live
        float scale;
    } rows[] = {
        {1, 0, 0, 0.77f},      {1, 50, 0, 1.21f},      {1, 100, 0, 1.65f},
        {1, 0, 1000, 0.7f},    {1, 50, 1000, 1.1f},    {1, 100, 1000, 1.5f},
        {1, 0, 3000, 0.5f},    {1, 50, 3000, 0.5f},    {1, 100, 3000, 0.5f},
        {2, 0, 0, 0.5f},       {2, 50, 0, 0.605f},     {2, 100, 0, 0.825f},
        {2, 0, 1000, 0.5f},    {2, 50, 1000, 0.55f},   {2, 100, 1000, 0.75f},
        {2, 0, 3000, 0.5f},    {2, 100, 3000, 0.5f},   {1, 100, -1, 1.5f},
        {0.5f, 100, -1, 1.5f},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(AtModelFloatStartScale(r.textScale, r.pref, r.distance >= 0, r.distance * r.distance), r.scale,
                    1e-5)
            << r.textScale << " " << r.pref << " " << r.distance;
}

struct ModelFloatRecord {
    AgentId agent;
    float width, height;
};

// A model float of a chosen size with a stand-in model.
u32 TestModelFloatProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_ATTACH) {
        // The attach message's w points at the create parameter, which is itself a pointer to the
        // record, hence the two levels.
        const auto* r = *reinterpret_cast<const ModelFloatRecord* const*>(w);
        auto* item = new AtModelFloat(msg->frame);
        *msg->instance = item;
        item->agent = r->agent;
        item->width = r->width;
        item->height = r->height;
        // The model has to be there before the start, which puts the item on the float list and
        // steps it clear of the others.
        item->model = FrGr().modelCreate(0, nullptr, nullptr);
        AtModelFloatStart(item);
        return 1;
    }
    return AtModelFloatDefProc(msg, w, l);
}

TEST_F(AtKindsTest, AModelFloatStepsClearOfAFloatNeverPlacedAndEndsWithItsCurves) {
    AtFloatTestResetDirection();
    Agents()[1] = AgentAt(640, 500);
    Agents()[1].pos[2] = -20;  // the screen float's head anchor is behind the camera
    const FrHandle screen = Float(view, 1, 1, 1);
    ASSERT_EQ(AtFloatListCount(), 1u);
    EXPECT_EQ(AtFloatListHead()->item->rect.right, 0) << "never placed";
    // The model float's anchor (three quarters up) is in view: w = 1.
    Agents()[1].pos[2] = 88;
    World().eye[0] = 0;
    const ModelFloatRecord r{1, 40, 20};
    const ModelFloatRecord* p = &r;
    const FrHandle f = FrFrameCreate(view, 0, 0x1000002, TestModelFloatProc, reinterpret_cast<FrParam>(p), nullptr);
    AtModelFloat* item = nullptr;
    // The item is found through its frame, which works because starting it put it on the list. The
    // cast holds because this frame was made with TestModelFloatProc.
    for (AtFloatNode* n = AtFloatListHead(); n; n = AtFloatListNext(n))
        if (n->item->frame == f)
            item = static_cast<AtModelFloat*>(n->item);
    ASSERT_NE(item, nullptr);
    // It steps aside by its own scaled width and a margin of 10, although the other float has an
    // empty rectangle.
    EXPECT_EQ(item->offset.x, 40 * item->s + 10);
    EXPECT_EQ(item->baseOffset.x, item->offset.x);
    EXPECT_GE(item->s, 0.5f);
    // Leaves the model float alone on the list, so that the count at the end speaks for it only.
    FrFrameDestroy(screen);
    // Ticks through the curves of kind 0 (1.25 s): alpha and rise follow them.
    for (int i = 0; i < 5; ++i)
        Render(0.1f);
    EXPECT_TRUE(FrFrameIsValid(f));
    EXPECT_GT(FrFrameGetAlpha(f), 0.9f);
    // Up to another second, 1.5 s in all against a life of 1.25 s. The loop ends as soon as the
    // frame is gone.
    for (int i = 0; i < 10 && FrFrameIsValid(f); ++i)
        Render(0.1f);
    EXPECT_FALSE(FrFrameIsValid(f)) << "gone once its alpha reaches 0 or its time is up";
    EXPECT_EQ(AtFloatListCount(), 0u);
}

}  // namespace at_kinds_test
