/*
 * Checks how packed prop data is bloated to its sized form and how that form is imported as a
 * `Props`. The kit builds bytes from JSON fields, `PropsBloat` converts the packed ones, and the
 * kit's text reading of the result is compared with its reading of the input or with lines written
 * out here. That reading is then the measure for what `PropsImport` made. The fixture supplies
 * names, progress, log capture and a fake outline service, and successful imports are given back
 * with `PropsDestroy`. Further tests cover refused data, truncation and the way through a client
 * map.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Props.h"
#include "tests/Engine/Map/PropsKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace propsdatatest {

namespace {

using proptest::Bytes;

// Index 3 doubles as a texture name, and index 4 is the first one past the list. Entries 0 and 2
// differ in case alone, so file names are compared without case further down.
const std::vector<std::u16string> kNames = {u"a.mdl", u"b.mdl", u"A.MDL", u"t.dds"};

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Equal line for line; the axes, computed by each side, within 2e-6.
void ExpectSameReading(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    // ASSERT leaves just this helper, so the calling test goes on after a wrong line count.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        // `rfind` with position 0 can match at the start alone, which makes it a prefix test;
        // other lines must be equal as text.
        if (want[i].rfind("axes ", 0) != 0) {
            EXPECT_EQ(got[i], want[i]);
            continue;
        }
        const std::vector<std::string> a = Words(want[i]), b = Words(got[i]);
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 1; k < a.size(); ++k)
            EXPECT_NEAR(std::strtod(b[k].c_str(), nullptr), std::strtod(a[k].c_str(), nullptr),
                        2e-6)
                << want[i];
    }
}

struct PropsData : ::testing::Test {
    // An outline build that yields nothing: it has tests of its own.
    proptest::ServiceFake service;
    std::u16string names = proptest::Names(kNames);
    MsProgress progress;
    maptest::LogCapture log;
    void SetUp() override { MsProgressInit(&progress, nullptr, nullptr); }

    // Converts into an array that already holds one byte, to show that output is appended: the
    // byte must survive, and a failure must add nothing. `sized` receives what follows that byte,
    // so it is empty after a failure.
    bool Bloat(const Bytes& in, Bytes* sized) {
        TArray<u8> out;
        out.Push(0x77);  // what the caller had stays
        const bool ok = PropsBloat(u32(in.size()), in.data(), names.c_str(), &progress, &out);
        EXPECT_EQ(out[0], 0x77);
        if (!ok) {
            EXPECT_EQ(out.Count(), 1u) << "a failed bloat appends nothing";
        }
        sized->assign(out.begin() + 1, out.end());
        return ok;
    }
    // The bounds are a square of 12288 a side around the origin. A null `list` selects the
    // fixture's names, so this helper cannot express an import without a list. The result is null
    // on failure; otherwise the caller destroys it.
    Props* Import(const Bytes& in, u32 flags = 0, const char16_t* list = nullptr) {
        return PropsImport({-6144, -6144, 6144, 6144}, u32(in.size()), in.data(),
                           list ? list : names.c_str(), flags);
    }
};

TEST_F(PropsData, QuantisersAndAxes) {
    // The range from 0.0078125 to 2 is cut into 256 steps of about 0.007782: 128 gives 0.0078125 +
    // 128 * 0.007782 = 1.0039, and the top byte, 255, stops one step short of 2.
    EXPECT_EQ(PropQuantizerDecode(g_propScaleQuantizer, 128), 1.00390625f);
    EXPECT_EQ(PropQuantizerDecode(g_propScaleQuantizer, 0), 0.0078125f);
    EXPECT_NEAR(PropQuantizerDecode(g_propScaleQuantizer, 255), 1.99222f, 1e-5f);
    EXPECT_EQ(PropQuantizerDecode(g_propAngleQuantizer, 0), 0.0f);
    // A full turn has 256 steps, so 64 is a quarter turn, pi / 2.
    EXPECT_NEAR(PropQuantizerDecode(g_propAngleQuantizer, 64), 1.5707964f, 1e-6f);
    EXPECT_EQ(g_propScaleQuantizer.top, 255.0f);
    EXPECT_NEAR(g_propScaleQuantizer.inverse, 256 / (2.0 - 0.0078125), 1e-4);
    float up[3], fwd[3];
    PropAnglesToVectors(0, 0, 0, up, fwd);
    // Zero angles give up along -z and forward along +y. Float comparison takes -0.0 and 0.0 as
    // equal, so the signs of the zeros are not tested.
    EXPECT_EQ((std::vector<float>{up[0], up[1], up[2], fwd[0], fwd[1], fwd[2]}),
              (std::vector<float>{-0.0f, -0.0f, -1, 0, 1, -0.0f}));
    // Every byte triple gives two orthogonal unit vectors.
    for (u32 a = 0; a < 256; a += 17)
        for (u32 b = 0; b < 256; b += 23)
            for (u32 c = 0; c < 256; c += 29) {
                // The strides sample 16 * 12 * 9 = 1728 triples, which mixes the three angles
                // without walking all 256^3.
                PropAnglesToVectors(PropQuantizerDecode(g_propAngleQuantizer, a),
                                    PropQuantizerDecode(g_propAngleQuantizer, b),
                                    PropQuantizerDecode(g_propAngleQuantizer, c), up, fwd);
                EXPECT_NEAR(up[0] * up[0] + up[1] * up[1] + up[2] * up[2], 1.0f, 1e-5f);
                EXPECT_NEAR(fwd[0] * fwd[0] + fwd[1] * fwd[1] + fwd[2] * fwd[2], 1.0f, 1e-5f);
                EXPECT_NEAR(up[0] * fwd[0] + up[1] * fwd[1] + up[2] * fwd[2], 0.0f, 1e-5f);
            }
}

// What the import made of sized data, against the builder's reading of it.
void ExpectImportMatches(const Props* p, const std::vector<std::string>& reading) {
    // A prop may have no `id` or `texture` line, so both are collected by prop index and compared
    // after the loop. `points` counts the point lines seen for a prop, and `stored` keeps the
    // flags as read.
    u32 ids = 0;
    std::vector<const PropIdRecord*> idOf(p->props.Count(), nullptr);
    std::vector<std::string> override(p->props.Count());
    std::vector<u32> points(p->props.Count()), stored(p->props.Count());
    for (const std::string& line : reading) {
        const std::vector<std::string> w = Words(line);
        auto f = [&](size_t k) { return float(std::strtod(w[k].c_str(), nullptr)); };
        auto u = [&](size_t k) { return u32(std::stoul(w[k])); };
        if (w[0] == "props") {
            ASSERT_EQ(p->props.Count(), u(1));
        } else if (w[0] == "prop") {
            const IProps::Prop* prop = p->props[u(1)];
            EXPECT_EQ(StrCmpIW(prop->file->name, kNames[u(2)].c_str()), 0) << line;
            EXPECT_EQ((std::vector<float>{prop->position[0], prop->position[1], prop->position[2],
                                          prop->scale}),
                      (std::vector<float>{f(3), f(4), f(5), f(6)}))
                << line;
            // The import may add the id bit, so it is masked here and judged after the loop
            // against `stored`.
            EXPECT_EQ(prop->flags & ~u32(PROP_HAS_ID), u(8) & ~u32(PROP_HAS_ID)) << line;
            stored[u(1)] = u(8);
            EXPECT_EQ(prop->pointCount, u(9));
        } else if (w[0] == "axes") {
            const IProps::Prop* prop = p->props[u(1)];
            EXPECT_EQ((std::vector<float>{prop->up[0], prop->up[1], prop->up[2], prop->forward[0],
                                          prop->forward[1], prop->forward[2]}),
                      (std::vector<float>{f(2), f(3), f(4), f(5), f(6), f(7)}));
        } else if (w[0] == "point") {
            const IProps::Prop* prop = p->props[u(1)];
            // Props share one point array; the running count picks the next point from this prop's
            // `pointStart`, so a prop's lines must come in stored order.
            const PropPoint& pt = p->points[prop->pointStart + points[u(1)]++];
            EXPECT_EQ(pt.x, f(2));
            EXPECT_EQ(pt.y, f(3));
        } else if (w[0] == "id") {
            ASSERT_LT(ids, p->ids.Count());
            const PropIdRecord& r = p->ids[ids++];
            EXPECT_EQ(r.id, u(1));
            EXPECT_EQ(r.prop, u(2));
            // A later id for the same prop replaces the earlier one, and `prop->id` is expected to
            // follow the same rule.
            idOf[r.prop] = &r;
            const u32 key = r.id;
            // Matching by address asks for this very record under its hash; another record with an
            // equal id would not do.
            EXPECT_NE(
                p->idTable.Find(HashDword(key), [&](const PropIdRecord* e) { return e == &r; }),
                nullptr);
        } else if (w[0] == "texture") {
            // A texture index past the list stands for no override, and a later line for the same
            // prop wins: the entries [1, 3] and [1, 0] leave prop 1 with a.mdl.
            override[u(1)] = u(2) < kNames.size() ? proptest::Narrow(kNames[u(2)].c_str()) : "";
        }
    }
    // `ids` has counted the id lines, so equality rules out imported records that the reading does
    // not have.
    EXPECT_EQ(ids, p->ids.Count());
    for (u32 i = 0; i < p->props.Count(); ++i) {
        const IProps::Prop* prop = p->props[i];
        EXPECT_EQ(prop->id, idOf[i]);
        // The id bit as stored, or added for an id.
        EXPECT_EQ((prop->flags & PROP_HAS_ID) != 0,
                  (stored[i] & PROP_HAS_ID) || (idOf[i] && !(prop->flags & PROP_ID_UNMARKED)))
            << i;
        EXPECT_EQ(proptest::Narrow(prop->textureOverride), override[i]) << i;
        EXPECT_EQ(points[i], prop->pointCount);
    }
}

TEST_F(PropsData, BloatMatchesTheBuilderReadingFieldForField) {
    std::vector<std::string> fields;
    // Seed 1 has no props; the others have seed * seed * 3, from 12 to 192.
    for (u32 seed = 1; seed <= 8; ++seed)
        fields.push_back(R"({"form": "packed", "random": {"seed": )" + std::to_string(seed) +
                         R"(, "count": )" + std::to_string(seed == 1 ? 0 : seed * seed * 3) + "}}");
    fields.push_back(
        R"({"form": "packed", "version": 18, "props": [{"model": 3, "pos": [-5, 7.5, 1e6],
        "angles": [255, 1, 128], "scale": 128, "flags": 255,
        "footprint": [[-32768, 32767], [0, 0]]}]})");
    // Texture index 4 is past the four names and prop 1 gets two textures; neither may fail the
    // import or leave a log line, as the last check of this test confirms.
    fields.push_back(R"({"form": "packed", "props": [{}, {"flags": 4}], "ids": [[7, 1], [65535, 0]],
        "textures": [[1, 3], [0, 4], [1, 0]]})");
    const std::vector<Bytes> packed = proptest::BuildProps(fields);
    std::vector<Bytes> sized(packed.size());
    for (size_t i = 0; i < packed.size(); ++i)
        ASSERT_TRUE(Bloat(packed[i], &sized[i])) << fields[i];
    const auto want = proptest::ReadProps("packed", packed);
    const auto got = proptest::ReadProps("sized", sized);
    ASSERT_EQ(got.size(), packed.size());
    for (size_t i = 0; i < packed.size(); ++i) {
        SCOPED_TRACE(fields[i]);
        // The sized bytes are compared with the packed input first, so their reading can then
        // serve as the measure for the import.
        ExpectSameReading(want[i], got[i]);
        Props* p = Import(sized[i]);
        ASSERT_NE(p, nullptr);
        ExpectImportMatches(p, got[i]);
        PropsDestroy(p);
    }
    EXPECT_TRUE(log.lines().empty());
}

// The expected readings are written out here, not taken from the packed bytes. Version 18 input
// comes out with 17 in the header, and a `textures` line appears just where the input had tag 6,
// even without entries. The scale 1.00390625 is the decoded value of 128.
TEST_F(PropsData, EdgeCasesOfBothForms) {
    struct Case {
        const char* what;
        std::string fields;                // packed
        std::vector<std::string> reading;  // of the bloated bytes
        u32 props, ids;
    } cases[] = {
        {"zero props",
         R"({"form": "packed"})",
         {"header 0x39583392 17", "props 0", "pathing 0", "owners 0", "walls 0", "ids 0", "end"},
         0,
         0},
        {"no tag 6, version 18",
         R"({"form": "packed", "version": 18, "props": [{}], "ids": [[3, 0]]})",
         {"header 0x39583392 17", "props 1", "prop 0 0 0.0 0.0 0.0 1.00390625 0.0 0 0",
          "axes 0 -0.0 -0.0 -1.0 0.0 1.0 -0.0", "pathing 0", "owners 0", "walls 0", "ids 1",
          "id 3 0", "end"},
         1,
         1},
        {"tag 6 without entries",
         R"({"form": "packed", "props": [{}], "textures": []})",
         {"header 0x39583392 17", "props 1", "prop 0 0 0.0 0.0 0.0 1.00390625 0.0 0 0",
          "axes 0 -0.0 -0.0 -1.0 0.0 1.0 -0.0", "pathing 0", "owners 0", "walls 0", "ids 0",
          "textures 0 0", "end"},
         1,
         0},
    };
    std::vector<std::string> fields;
    for (const Case& c : cases)
        fields.push_back(c.fields);
    const std::vector<Bytes> packed = proptest::BuildProps(fields);
    std::vector<Bytes> sized(packed.size());
    for (size_t i = 0; i < packed.size(); ++i)
        ASSERT_TRUE(Bloat(packed[i], &sized[i]));
    const auto got = proptest::ReadProps("sized", sized);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `c` refers into the array, so the pointer difference is its index; iterating by value
        // would break this.
        const size_t i = &c - cases;
        ExpectSameReading(c.reading, got[i]);
        // The list is empty but not null, because `Import` would replace a null one by the
        // fixture's names. It suffices when there are no props to name.
        Props* p = Import(sized[i], 0, proptest::Names({}).c_str());
        if (c.props) {
            EXPECT_EQ(p, nullptr) << "props need names";
            p = Import(sized[i]);
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->props.Count(), c.props);
        EXPECT_EQ(p->ids.Count(), c.ids);
        EXPECT_EQ(p->idTable.IsEmpty(), c.ids == 0);
        PropsDestroy(p);
    }
}

// The flag decides what is kept, not whether the data is accepted: both imports succeed on the
// same bytes. A pathing entry lists x, y, z, plane, flags, portal and other plane.
TEST_F(PropsData, BuildDataIsKeptOnlyWithTheFlag) {
    const Bytes sized = proptest::BuildProp(R"({"form": "sized", "props": [{"model": 1}],
        "pathing": [[1, 2, 3, 0, 1, 0, 0], [4, 5, 6, 1, 4, 9, 2]], "owners": [0, 0],
        "walls": [[7, 8]]})");
    for (u32 flags : {0u, 1u}) {
        Props* p = Import(sized, flags);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pathing.Count(), flags ? 2u : 0u);
        EXPECT_EQ(p->owners.Count(), flags ? 2u : 0u);
        EXPECT_EQ(p->walls.Count(), flags ? 1u : 0u);
        if (flags) {
            EXPECT_EQ(p->pathing[1].z, 6.0f);
            EXPECT_EQ((std::vector<u32>{p->pathing[1].plane, p->pathing[1].flags,
                                        p->pathing[1].portal, p->pathing[1].otherPlane}),
                      (std::vector<u32>{1, 4, 9, 2}));
            EXPECT_EQ(p->walls[0].y, 8.0f);
        }
        PropsDestroy(p);
    }
}

TEST_F(PropsData, TheOutlineBuildFillsRadiiAndTagsOneToThree) {
    // Shadows the fixture's fake, so that the bloat calls the function set here.
    proptest::ServiceFake service;
    service.outlineBuild = [](u32 count, u32 size, u8* records, const char16_t* names,
                              MsProgress* progress, TArray<PropPathing>* pathing,
                              TArray<u16>* owners, TArray<PropWallPoint3>* walls) -> u32 {
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(size, 2 * sizeof(PropRecord) + 3 * sizeof(PropPoint));
        EXPECT_EQ(proptest::Narrow(names), "a.mdl");
        EXPECT_NE(progress, nullptr);
        u8* at = records;
        for (u32 i = 0; i < count; ++i) {
            // Records follow footprints of varying length and may be unaligned, so each is copied
            // out, given radius 10 or 20, and copied back. Without the point count in the step,
            // the second record would be read from inside the first one's footprint.
            PropRecord r;
            MemCopy(&r, at, sizeof r);
            r.radius = 10.0f * float(i + 1);
            MemCopy(at, &r, sizeof r);
            at += sizeof r + r.pointCount * sizeof(PropPoint);
        }
        pathing->Push({1, 2, 3, 0, 5, 0, 0});
        owners->Push(0);
        owners->Push(1);
        walls->Push({7, 8, 9});
        return 1;
    };
    const Bytes packed =
        proptest::BuildProp(R"({"form": "packed", "props": [{"footprint": [[1, 1]]},
        {"pos": [100, 0, 0], "footprint": [[1, 1], [2, 2]]}]})");
    Bytes sized;
    ASSERT_TRUE(Bloat(packed, &sized));
    const auto got = proptest::ReadProps("sized", {sized})[0];
    auto has = [&](const std::string& line) {
        return std::find(got.begin(), got.end(), line) != got.end();
    };
    EXPECT_TRUE(has("prop 0 0 0.0 0.0 0.0 1.00390625 10.0 0 1"));
    EXPECT_TRUE(has("prop 1 0 100.0 0.0 0.0 1.00390625 20.0 0 2"));
    EXPECT_TRUE(has("pathing 1") && has("path 1.0 2.0 3.0 0 5 0 0"));
    EXPECT_TRUE(has("owners 2") && has("wall 7.0 8.0")) << "walls keep x and y";
    // The radius places the prop.
    Props* p = Import(sized, PROPS_IMPORT_BUILD_DATA);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->owners.Count(), 2u);
    // The prop covers x from 80 to 120, and a difference of 1 between the range's ends means a
    // single column.
    const PartitionMember& m = p->props[1]->member;
    EXPECT_EQ(m.range[2] - m.range[0], 1) << "100 +- 20 stays in one column";
    PropsDestroy(p);
    // Its failure fails the bloat.
    service.outlineBuild = [](u32, u32, u8*, const char16_t*, MsProgress*, TArray<PropPathing>*,
                              TArray<u16>*, TArray<PropWallPoint3>*) -> u32 { return 0; };
    // The same input passed above, so the outline result 0 is the sole cause; `Bloat` also checks
    // that nothing was appended.
    EXPECT_FALSE(Bloat(packed, &sized));
}

TEST_F(PropsData, BadDataFailsImportAndBloat) {
    struct Case {
        const char* what;
        std::string fields;  // built in both forms
        // The lines expected from both the bloat and the import. Structural faults fail without a
        // log line, while an id or texture entry for a prop past the end names it: in "prop 1 of
        // 1" the index equals the count, so 0 is the one valid index.
        std::vector<std::u16string> log;
    } cases[] = {
        {"wrong magic", R"({"magic": 1, "props": [{}]})", {}},
        {"version 16", R"({"version": 16})", {}},
        {"version 19", R"({"version": 19})", {}},
        {"no prop list", R"({"omit": [0]})", {}},
        {"no id list", R"({"omit": [4]})", {}},
        {"no end", R"({"omit": [255]})", {}},
        {"more props than records", R"({"count": 2, "props": [{}]})", {}},
        {"more points than stored", R"({"props": [{"n": 3, "footprint": [[1, 1]]}]})", {}},
        {"a byte after tag 6", R"({"props": [{}], "textures": [[0, 0]], "textures_byte": 1})", {}},
        {"an id for a missing prop",
         R"({"props": [{}], "ids": [[5, 0], [6, 1]]})",
         {u"Props: tag 4 entry names prop 1 of 1"}},
        {"a texture for a missing prop",
         R"({"props": [{}], "textures": [[1, 0]]})",
         {u"Props: tag 6 entry names prop 1 of 1"}},
    };
    std::vector<std::string> fields;
    for (const Case& c : cases) {
        // Drops the opening brace so that the form can be put in front of the same fields.
        std::string body = c.fields.substr(1);
        fields.push_back(R"({"form": "packed", )" + body);
        fields.push_back(R"({"form": "sized", )" + body);
    }
    const std::vector<Bytes> built = proptest::BuildProps(fields);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two builds were pushed for each case, packed then sized, so case 3 has entries 6 and 7.
        const Bytes& packed = built[(&c - cases) * 2];
        const Bytes& sized = built[(&c - cases) * 2 + 1];
        log.Clear();
        Bytes out;
        EXPECT_FALSE(Bloat(packed, &out));
        EXPECT_EQ(log.lines(), c.log);
        log.Clear();
        EXPECT_EQ(Import(sized), nullptr);
        EXPECT_EQ(log.lines(), c.log);
    }
    // Names: a model index past the list, and props without a list.
    const Bytes sized = proptest::BuildProp(R"({"form": "sized", "props": [{"model": 4}]})");
    EXPECT_EQ(Import(sized), nullptr);
    const Bytes one = proptest::BuildProp(R"({"form": "sized", "props": [{}]})");
    // Called directly, as `Import` would turn the null list into the fixture's names.
    EXPECT_EQ(PropsImport({0, 0, 3072, 3072}, u32(one.size()), one.data(), nullptr, 0), nullptr);
}

TEST_F(PropsData, EveryCutFails) {
    const std::vector<Bytes> files = proptest::BuildProps(
        {R"({"form": "packed", "random": {"seed": 3, "count": 4}, "ids": [[1, 0]],
            "textures": [[0, 1]]})",
         R"({"form": "sized", "random": {"seed": 3, "count": 4}, "ids": [[1, 0]],
            "textures": [[0, 1]],
            "pathing": [[0, 0, 0, 0, 0, 0, 0]], "owners": [0], "walls": [[1, 2]]})"});
    Bytes out;
    // The full file must pass first, or the failures below would prove nothing about the cuts.
    ASSERT_TRUE(Bloat(files[0], &out));
    for (size_t n = 1; n < files[0].size(); ++n)
        ASSERT_FALSE(Bloat(Bytes(files[0].begin(), files[0].begin() + n), &out)) << n;
    Props* whole = Import(files[1]);
    ASSERT_NE(whole, nullptr);
    PropsDestroy(whole);
    // Flags 0 leaves out pathing, owners and walls, yet a cut inside them must fail too: data that
    // is not kept is still checked for length. ASSERT stops at the first length that passes.
    for (size_t n = 1; n < files[1].size(); ++n)
        ASSERT_EQ(Import(Bytes(files[1].begin(), files[1].begin() + n)), nullptr) << n;
}

TEST_F(PropsData, ClientMapsBloatAndLoadTheirProps) {
    maptest::PathRowStandIn pathRow;
    // The client part is asked to omit `Props`, and the component supplies them for the bloat.
    // Model indexes refer to the component's own two names, so model 1 is tree.mdl.
    const Bytes file =
        maptest::BuildMap(R"({"level": 1, "client": {"omit": ["Props"]}, "components": [
        {"component": "Props",
         "fields": {"props": [{"model": 1, "pos": [10, 20, 30]}, {"flags": 2}],
                                          "ids": [[77, 1]]},
         "names": ["rock.mdl", "tree.mdl"]}]})");
    TArray<u8> out;
    ASSERT_TRUE(MapDataBloat(u"maps/p.map", file.data(), u32(file.size()), MAP_KIND_CLIENT,
                             MAP_LEVEL_BLOATED, &progress, &out, nullptr, nullptr));
    MapObject* map = MapDataLoad(MAP_KIND_CLIENT, u"maps/p.map", out.Ptr(), out.Count(), &progress);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->props, nullptr);
    ASSERT_EQ(map->props->props.Count(), 2u);
    EXPECT_EQ(proptest::Narrow(map->props->props[0]->file->name), "tree.mdl");
    EXPECT_EQ(map->props->props[0]->position[2], 30.0f);
    EXPECT_EQ(map->props->always.Count(), 1u);
    // The stored flags were 2; the import added the id bit because id 77 names prop 1. The single
    // entry in the `always` list above matches the one prop given flag 2.
    EXPECT_EQ(map->props->props[1]->flags, u32(PROP_ALWAYS | PROP_HAS_ID));
    MapDataFree(map);
}

}  // namespace

}  // namespace propsdatatest
