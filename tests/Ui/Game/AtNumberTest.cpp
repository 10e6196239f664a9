// Floating numbers and texts over the control tests' frames, fonts (ten
// units a character) and strings: the glyphs and geometry of the digit
// model, the digit sheet chosen, the icon and the label, and the text float.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/Game/AtCurve.h"
#include "Ui/Game/AtNumber.h"
#include "tests/Ui/Controls/UiSkinKit.h"
#include "tests/Ui/Game/AtKit.h"

namespace at_number_test {

using namespace attest;

// The items of the frames made, kept as each attaches.
std::map<FrHandle, AtBase*>& Made() {
    // Entries stay after their frames are destroyed, so a pointer from here must not be used
    // before the frame is known to be valid; Of() checks that first.
    static std::map<FrHandle, AtBase*> made;
    return made;
}
// The procedure is a template argument because a frame procedure has no room for extra data: each
// instance is a plain function with the usual signature.
template <FrMsgProc Proc>
u32 Recording(const FrMessage* msg, FrParam w, FrParam l) {
    // The wrapped procedure runs first, as the item exists only once it has handled the attach.
    const u32 result = Proc(msg, w, l);
    if (msg->id == FR_MSG_ATTACH)
        Made()[msg->frame] = AtItemOf(msg);
    return result;
}

// Numbers and texts are model floats, which are not reachable by agent, so the fixture records
// each item as its frame attaches and looks it up by handle. Agent 1 always stands in view for
// them.
class AtNumberTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        view = FrFrameCreate(0, 0, 6, FrFrameDefProc, 0, nullptr);
        FrFrameSetRect(view, FrPoint{0, 0}, FrSize{kViewW, kViewH});
        FrRectRelayoutPass();
        Agents().clear();
        World() = FakeWorld{};
        AtSetAgentOps(FakeAgents());
        GrTransTestReset();
        GrTransIdentity(GR_TRANS_CAMERA);
        GrTransIdentity(GR_TRANS_PROJECTION);
        // The alternating side for colliding floats is shared state, so it is set back before each
        // test.
        AtFloatTestResetDirection();
        AtInitialize();
        // The body anchor (three quarters up plus 12) at w = 1.
        Agents()[1] = AgentAt(640, 500);
        // 88 less three quarters of the height of 100 and less 12 leaves 1.
        Agents()[1].pos[2] = 88;
    }
    void TearDown() override {
        // The floats go before the systems they depend on: a number gives its icon cell back when
        // it ends, and that has to happen while the item and icon code is still up.
        FrFrameDestroy(view);
        AtShutdown();
        UiIconShutdown();
        CtlTest::TearDown();
        AtSetAgentOps(nullptr);
        GrTransTestReset();
    }
    // Numbers that are alive together need different ids. The record may be a temporary, as it is
    // needed only during the create call.
    FrHandle Number(const AtNumberRecord& r, u32 id = 1) {
        return FrFrameCreate(view, 0, 0x1000000 + id, Recording<AtModelNumberProc>, reinterpret_cast<FrParam>(&r), nullptr);
    }
    FrHandle Text(const AtTextRecord& r, u32 id = 1) {
        return FrFrameCreate(view, 0, 0x1000000 + id, Recording<AtModelTextProc>, reinterpret_cast<FrParam>(&r), nullptr);
    }
    template <class T>
    static T* Of(FrHandle f) {
        // Null for a frame that is gone, without touching the stale entry. The cast is unchecked,
        // so T has to match the procedure the frame was made with.
        return static_cast<T*>(FrFrameIsValid(f) ? Made()[f] : nullptr);
    }
    // Tells whether a float has started: one without a model exists as a frame but is not on this
    // list.
    static bool Listed(FrHandle f) {
        for (AtFloatNode* n = AtFloatListHead(); n; n = AtFloatListNext(n))
            if (n->item->frame == f)
                return true;
        return false;
    }
    static void Render(float seconds) {
        FrRenderRecord r{seconds, seconds, nullptr};
        FrMsgBroadcastInternal(FR_MSG_RENDER, reinterpret_cast<FrParam>(&r), 0);
    }

    FrHandle view = 0;
};

// Everything not set is zero, above all the skill, so such a number gets neither icon nor label.
AtNumberRecord Plain(i32 value, u32 colourKind = 0, AgentId source = 0) {
    AtNumberRecord r{};
    r.agent = 1;
    r.colourKind = colourKind;
    r.source = source;
    r.value = value;
    return r;
}

// The glyph of each quad, read back from its texture rectangle, and the
// left edge of each quad.
struct Quads {
    std::vector<u32> glyphs;
    std::vector<float> lefts;
};
// A quad is 4 vertices of 5 floats, with the texture coordinates last. Vertex 2, the upper left
// one, holds the cell's u0 and v0. For u0 = 0.75 and v0 = 0.5 that gives row 2, column 3, so glyph
// 2 * 4 + 3 = 11.
Quads QuadsOf(const RecGeoset* g) {
    Quads q;
    for (size_t k = 0; k * 20 < g->vertices.size(); ++k) {
        const float* v = &g->vertices[k * 20];
        const float u0 = v[2 * 5 + 3], v0 = v[2 * 5 + 4];
        q.glyphs.push_back(u32(std::lround(v0 / 0.25f)) * 4 + u32(std::lround(u0 / 0.25f)));
        q.lefts.push_back(v[0]);
    }
    return q;
}

TEST(AtNumberGlyphs, CellsOfTheFourByFourSheet) {
    // Glyphs run row by row: glyph 6 is column 2 of row 1, so u0 = 0.5 and v0 = 0.25.
    for (u32 j = 0; j < AT_NUMBER_GLYPH_COUNT; ++j) {
        const AtGlyphCell& c = AtNumberGlyph(j);
        EXPECT_EQ(c.u0, float(j % 4) * 0.25f) << j;
        EXPECT_EQ(c.v0, float(j / 4) * 0.25f) << j;
        EXPECT_EQ(c.u1, c.u0 + 0.25f) << j;
        EXPECT_EQ(c.v1, c.v0 + 0.25f) << j;
    }
}

TEST_F(AtNumberTest, GlyphTableGeometryAndFloatKind) {
    // Glyph 11 leads a positive value and glyph 10 a negative one; zero has no sign. Only the last
    // five digits are kept, so 123456 shows 23456. INT_MIN, whose magnitude does not fit an i32,
    // must still give 83648. The kind is 0 above zero and 1 for zero and below.
    const struct {
        i32 value;
        std::vector<u32> glyphs;
        u32 kind;
    } rows[] = {
        {0, {0}, 1},
        {7, {11, 7}, 0},
        {-1, {10, 1}, 1},
        {10, {11, 1, 0}, 0},
        {-1234, {10, 1, 2, 3, 4}, 1},
        {99999, {11, 9, 9, 9, 9, 9}, 0},
        {123456, {11, 2, 3, 4, 5, 6}, 0},
        {INT_MIN, {10, 8, 3, 6, 4, 8}, 1},
        {INT_MAX, {11, 8, 3, 6, 4, 7}, 0},
    };
    u32 id = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        const FrHandle f = Number(Plain(row.value), id++);
        const AtModelNumber* item = Of<AtModelNumber>(f);
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->model, nullptr);
        EXPECT_EQ(item->kind, row.kind);
        const RecModel* m = ModelOf(item->model);
        ASSERT_EQ(m->geosets.size(), 1u);
        const RecGeoset* g = m->geosets[0];
        const size_t n = row.glyphs.size();
        EXPECT_EQ(g->format, 0x101u);
        ASSERT_EQ(g->vertices.size(), 20 * n);
        const Quads q = QuadsOf(g);
        EXPECT_EQ(q.glyphs, row.glyphs);
        // Quads are 32 wide but set only 16 apart, so neighbours overlap by half and the item's
        // width counts 16 a glyph.
        EXPECT_EQ(item->width, 16.0f * float(n));
        EXPECT_EQ(item->height, 52.0f);
        for (size_t k = 0; k < n; ++k) {
            // For the value 10 there are three glyphs, with left edges at -24, -8 and 8.
            EXPECT_EQ(q.lefts[k], -8.0f * float(n) + 16.0f * float(k)) << k;
            const float* v = &g->vertices[k * 20];
            // Corners: lower left, lower right, upper left, upper right, 32 square.
            EXPECT_EQ(v[5] - v[0], 32.0f);
            EXPECT_EQ(v[1], 0.0f);
            EXPECT_EQ(v[11], 32.0f);
            EXPECT_EQ(v[4], v[19] + 0.25f) << "the lower edge takes the cell's v1";
        }
        ASSERT_EQ(g->indices.size(), 6 * n);
        // First vertex of the last quad. Three glyphs give b = 8 and the indices 8, 9, 10, 10, 9,
        // 11.
        const u16 b = u16(4 * (n - 1));
        EXPECT_EQ(std::vector<u16>(g->indices.end() - 6, g->indices.end()),
                  (std::vector<u16>{b, u16(b + 1), u16(b + 2), u16(b + 2), u16(b + 1), u16(b + 3)}));
        FrFrameDestroy(f);
    }
}

TEST_F(AtNumberTest, DigitSheetByColourKindValueAndSource) {
    Agents()[5] = AgentAt(100, 100);  // allegiance 1
    Agents()[6] = AgentAt(100, 100);
    Agents()[6].allegiance = 3;
    Agents()[7] = AgentAt(100, 100);
    Agents()[7].live = false;
    // Colour kind 2 picks 265566, and kinds 1 and 7 pick 265569, whatever the value. Kind 0 goes
    // by value and source: above zero it is 265565, otherwise 265568 for a live source of
    // allegiance 1 and 265567 for the rest. Agent 7 has allegiance 1 too but is not live, so it
    // counts with the rest, as does source 0.
    const struct {
        u32 colourKind;
        i32 value;
        AgentId source;
        u32 file;
    } rows[] = {
        {2, 5, 0, 265566},  {2, -5, 6, 265566}, {1, -3, 5, 265569}, {1, 3, 0, 265569},
        {7, 0, 5, 265569},  {0, 5, 6, 265565},  {0, 1, 0, 265565},  {0, 0, 5, 265568},
        {0, -3, 5, 265568}, {0, -3, 6, 265567}, {0, -3, 7, 265567}, {0, 0, 0, 265567},
    };
    u32 id = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.colourKind << " " << row.value << " " << row.source);
        const FrHandle f = Number(Plain(row.value, row.colourKind, row.source), id++);
        const AtModelNumber* item = Of<AtModelNumber>(f);
        ASSERT_NE(item->model, nullptr);
        const RecMaterial* mat = ModelOf(item->model)->materials[0];
        ASSERT_EQ(mat->textures.size(), 1u);
        EXPECT_EQ(uitest::FileIdOfLabel(mat->textures[0]->label), row.file);
        EXPECT_EQ(mat->textures[0]->flags, 32u);
        EXPECT_EQ(mat->stageValues, std::vector<u32>{7});
        EXPECT_EQ(mat->stageFlags, std::vector<u32>{18});
        EXPECT_EQ(mat->flags, 992u);
        EXPECT_EQ(mat->sort, 11u);
        FrFrameDestroy(f);
    }
}

TEST_F(AtNumberTest, SkillIconAfterTheDigitsAndItsCellBackWhenTheNumberEnds) {
    AtNumberRecord r = Plain(-250);
    r.skill = 1;
    r.iconMode = AT_NUMBER_ICON_AFTER;
    const FrHandle f = Number(r);
    const AtModelNumber* item = Of<AtModelNumber>(f);
    ASSERT_NE(item->model, nullptr);
    // The minus and three digits take 64 units. The icon adds a gap of 10 and its own 32, so the
    // item is 106 wide.
    EXPECT_EQ(item->width, 4 * 16.0f + 42) << "42 wider than the digits alone";
    ASSERT_GE(item->cell, 0);
    const RecModel* m = ModelOf(item->model);
    ASSERT_EQ(m->geosets.size(), 2u);
    const RecGeoset* icon = m->geosets[1];
    ASSERT_EQ(icon->vertices.size(), 20u);
    // The digits start at -8 * 4 = -32 and end at 32, so the icon spans 42 to 74.
    EXPECT_EQ(icon->vertices[0], -32.0f + 64 + 10);
    EXPECT_EQ(icon->vertices[5], -32.0f + 64 + 42);
    EXPECT_EQ(icon->vertices[11], 32.0f);
    EXPECT_EQ(icon->indices, (std::vector<u16>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(m->materials[1]->sort, 11u);
    EXPECT_TRUE(Listed(f));

    // Ticked out after 1.25 s: the cell is free again.
    const i32 cell = item->cell;
    for (int i = 0; i < 14 && FrFrameIsValid(f); ++i)
        Render(0.1f);
    EXPECT_FALSE(FrFrameIsValid(f));
    // The list hands out the same cell again, which it could not do if the number had kept it.
    EXPECT_EQ(FrImageListAllocIndex(AtNumberSkillIcons()), u32(cell));
}

TEST_F(AtNumberTest, ASkillBeyondTheTableShowsTheNumberAloneAndASkillOfZeroNoExtras) {
    for (u32 mode : {AT_NUMBER_ICON_AFTER, AT_NUMBER_LABEL_UNDER}) {
        // No skill at all, the first index past the table, and the largest value, which would be
        // negative if it were taken as signed. Each must be turned away before the table is read.
        for (u32 skill : {0u, CONST_SKILL_COUNT, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << mode << " " << skill);
            AtNumberRecord r = Plain(42);
            r.skill = skill;
            r.iconMode = mode;
            r.label = TextEncodeId(ctltest::kApple);
            const FrHandle f = Number(r);
            const AtModelNumber* item = Of<AtModelNumber>(f);
            ASSERT_NE(item->model, nullptr);
            EXPECT_EQ(ModelOf(item->model)->geosets.size(), 1u);
            // 42 is drawn as sign, 4 and 2, so 3 * 16 = 48 with nothing added for an icon or
            // label.
            EXPECT_EQ(item->width, 48.0f);
            EXPECT_EQ(item->height, 52.0f);
            EXPECT_EQ(item->cell, -1);
            EXPECT_EQ(FrFrameGetChild(f, AT_NUMBER_LABEL_CHILD), 0u);
            EXPECT_TRUE(Listed(f)) << "started as any number";
            FrFrameDestroy(f);
        }
    }
}

TEST_F(AtNumberTest, ALabelUnderTheDigitsCentredAndWideningTheItem) {
    Agents()[5] = AgentAt(100, 100);
    Agents()[6] = AgentAt(100, 100);
    Agents()[6].allegiance = 3;
    // The label's colour follows the source, not the sign: 7 from agent 6 and -7 from nobody are
    // both hostile, while agent 5 with allegiance 1 makes it friendly.
    const struct {
        i32 value;
        const TextWord* label;
        AgentId source;
        u32 colour;
    } rows[] = {
        {123456, TextEncodeId(ctltest::kAb), 5, AT_NUMBER_LABEL_FRIENDLY},   // narrower than 96
        {7, TextEncodeId(ctltest::kApple), 6, AT_NUMBER_LABEL_HOSTILE},      // wider than 32
        {-7, TextEncodeId(ctltest::kApple), 0, AT_NUMBER_LABEL_HOSTILE},
    };
    u32 id = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        AtNumberRecord r = Plain(row.value, 0, row.source);
        r.skill = 1;
        r.iconMode = AT_NUMBER_LABEL_UNDER;
        r.label = row.label;
        const FrHandle f = Number(r, id++);
        // The label's size is known only once its text is delivered, and its place only after the
        // relayout pass further down.
        Deliver();
        const AtModelNumber* item = Of<AtModelNumber>(f);
        const FrHandle label = FrFrameGetChild(f, AT_NUMBER_LABEL_CHILD);
        ASSERT_NE(label, 0u);
        FrRectRelayoutPass();
        u32 colour = 0;
        FrFrameSend(label, CTL_TEXT_MSG_GET_COLOUR, 0, reinterpret_cast<FrParam>(&colour));
        EXPECT_EQ(colour, row.colour);
        FrPoint pos{};
        FrSize size{}, parent{};
        u32 fl = 0;
        FrFrameGetGeometry(label, &pos, &size, &parent, &fl);
        u32 glyphs[AT_NUMBER_MAX_GLYPHS];
        const float digits = 16.0f * float(AtNumberGlyphSequence(row.value, glyphs));
        // For the value 7 the digits take 32 and "apple" 50, so the label starts at 16 - 25 = -9
        // and sticks out on both sides. The item's width then becomes 50.
        EXPECT_EQ(pos.x + size.width * 0.5f, digits * 0.5f) << "centred under the digits";
        EXPECT_EQ(pos.y, -20.0f);
        EXPECT_EQ(item->width, std::max(digits, size.width));
        EXPECT_EQ(item->height, 52.0f + size.height);
        EXPECT_EQ(ModelOf(item->model)->geosets.size(), 1u) << "no icon in label mode";
        FrFrameDestroy(f);
    }
}

TEST_F(AtNumberTest, TheModelKeepsItsCurveScaleWhereverTheFrameIsPlaced) {
    const FrHandle f = Number(Plain(-37));
    const AtModelNumber* item = Of<AtModelNumber>(f);
    ASSERT_NE(item->model, nullptr);
    // The model's matrix is read after a paint each time, so the first one is done before the
    // steps begin.
    Paint();  // its first paint
    for (float step : {0.05f, 0.1f, 0.3f}) {
        SCOPED_TRACE(step);
        Render(step);  // the frame moves as it rises, after the tick placed the model
        Paint();
        // Curve set 1, because -37 is below zero and so of kind 1.
        const AtCurve& sc = AtFloatCurves(1).curves[AT_CURVE_SCALE];
        // The expected scale is the curve at the item's own time, multiplied by the start scale s
        // that was fixed when the float began.
        const float sv = AtCurveEval(sc.keys, sc.count, item->time, sc.smooth) * item->s;
        const Matrix& m = ModelOf(item->model)->world;
        EXPECT_FLOAT_EQ(m.m[0][0], sv);
        EXPECT_FLOAT_EQ(m.m[1][1], sv);
        FrPoint origin{};
        FrFramePointToFrame(&origin, f, FrPoint{0, 0}, 0);
        // The digits' ink (x -16 to 32: the middle halves of the cells)
        // centred over the item's 48 units.
        EXPECT_EQ(m.m[3][0], FrSnapToPixel(origin.x + item->s * 24.0f - sv * 8.0f));
        EXPECT_EQ(m.m[3][1], FrSnapToPixel(origin.y));
    }
}

TEST_F(AtNumberTest, ANumberWithoutItsDigitSheetNeitherStartsNorTicks) {
    // The sheets are loaded by AtInitialize, so the system is taken down first and brought up
    // again with one of them missing.
    AtShutdown();
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(265565, name);
    std::string utf8;
    // The file name comes as UTF-16 and the recorder compares UTF-8, so each unit is written as
    // one, two or three bytes: 0x100 becomes C4 80.
    for (const char16_t* c = name; *c; ++c) {
        if (*c < 0x80) {
            utf8 += char(*c);
        } else if (*c < 0x800) {
            utf8 += char(0xC0 | (*c >> 6));
            utf8 += char(0x80 | (*c & 0x3F));
        } else {
            utf8 += char(0xE0 | (*c >> 12));
            utf8 += char(0x80 | ((*c >> 6) & 0x3F));
            utf8 += char(0x80 | (*c & 0x3F));
        }
    }
    Rec().missingTexture = utf8;
    AtInitialize();
    // 5 needs the missing sheet 265565, while -5 without a source takes 265567, which still loads.
    const FrHandle gone = Number(Plain(5));
    const FrHandle shown = Number(Plain(-5), 2);
    EXPECT_EQ(Of<AtModelNumber>(gone)->model, nullptr);
    EXPECT_FALSE(Listed(gone));
    EXPECT_TRUE(Listed(shown));
    // Two seconds in all, well past the 1.25 s that a started number lives.
    for (int i = 0; i < 20; ++i)
        Render(0.1f);
    EXPECT_TRUE(FrFrameIsValid(gone)) << "left for the game view to remove";
    EXPECT_FALSE(FrFrameIsEnabled(gone));
    EXPECT_FALSE(FrFrameIsValid(shown));
    // The recorder's setting is cleared so that textures made after this test load again.
    Rec().missingTexture.clear();
}

TEST_F(AtNumberTest, ATextFloatWaitsForItsTextThenBuildsItsModelAndEnds) {
    const AtTextRecord r{1, 0, TextEncodeId(ctltest::kApple), 0xFF40C0FFu, 0, {}, 0};
    const FrHandle f = Text(r);
    AtModelText* item = Of<AtModelText>(f);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, 2u);
    EXPECT_EQ(item->model, nullptr);
    EXPECT_FALSE(Listed(f)) << "nothing shown before the text is decoded";
    // This half second must not count: the life of 1.25 s starts with the model, not with the
    // frame.
    Render(0.5f);
    EXPECT_EQ(item->time, 0.0f) << "no tick without a model";
    Deliver();
    ASSERT_NE(item->model, nullptr);
    EXPECT_TRUE(Listed(f));
    const RecModel* m = ModelOf(item->model);
    EXPECT_TRUE(m->isText);
    EXPECT_EQ(m->text, u"apple");
    EXPECT_EQ(m->textColour, 0xFF40C0FFu);
    EXPECT_EQ(item->width, 50.0f);
    EXPECT_EQ(item->height, 10.0f);
    ASSERT_GE(item->decodedStart, 1);
    // One array holds both texts: the coded one, its terminator, and from decodedStart on the
    // decoded characters. The coded length is therefore decodedStart - 1.
    EXPECT_EQ(std::u16string(item->chars.Ptr() + item->decodedStart), u"apple");
    EXPECT_EQ(TextCodedLen(reinterpret_cast<const TextWord*>(item->chars.Ptr())), u32(item->decodedStart - 1))
        << "the coded text first";
    // 1.2 s leaves the float alive, and the 0.06 s after it reach 1.26 s, just over its life.
    for (int i = 0; i < 12; ++i)
        Render(0.1f);
    EXPECT_TRUE(FrFrameIsValid(f));
    Render(0.06f);
    EXPECT_FALSE(FrFrameIsValid(f)) << "1.25 s";
}

TEST_F(AtNumberTest, ATextFloatWithNothingToShowGoesOnceDecodedOrWaitsHiddenWithoutAText) {
    const TextWord empty[1] = {0};
    // Words that do not make a valid coded text, so nothing is ever decoded from them.
    const TextWord junk[3] = {1, 2, 0};
    const AtTextRecord decodesEmpty{1, 0, TextEncodeId(ctltest::kApple), 0xFFFFFFFFu, 0, {}, 0};
    const FrHandle a = Text(decodesEmpty, 1);
    // The ready message is sent directly with an empty string, which gives the case of a text that
    // decodes to nothing without needing such a string in the table.
    const FrTextReady ready{0, u""};
    FrMsgSendTop(FrHandleToRecord(a), FR_MSG_TEXT_READY, reinterpret_cast<FrParam>(&ready), 0);
    EXPECT_FALSE(FrFrameIsValid(a)) << "an empty text has no model: gone at once";
    u32 id = 2;
    // Null, terminator only and invalid words all end the same way: no text arrives, so no model
    // is built, no time runs and the frame stays hidden until someone destroys it.
    for (const TextWord* bad : {static_cast<const TextWord*>(nullptr), empty, junk}) {
        const AtTextRecord r{1, 0, bad, 0xFFFFFFFFu, 0, {}, 0};
        const FrHandle f = Text(r, id++);
        Deliver();
        Render(2.0f);
        EXPECT_TRUE(FrFrameIsValid(f)) << "left for the game view";
        EXPECT_FALSE(FrFrameIsEnabled(f));
        EXPECT_FALSE(Listed(f));
        FrFrameDestroy(f);
    }
    // None of these floats may ever have been left on the list, including the one that destroyed
    // itself.
    EXPECT_EQ(AtFloatListCount(), 0u);
}

}  // namespace at_number_test
