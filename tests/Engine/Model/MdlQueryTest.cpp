// Queries of placed models: attach points, file facts, sound names, shape
// altitude, rays and collision patches; the collision stream readers.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlDiag.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlQuery.h"
#include "tests/Engine/Model/MdlApiKit.h"

namespace mdl_query_test {

using namespace mdltest;

constexpr float kInf = std::numeric_limits<float>::infinity();

// A file that cannot be opened gives an empty string instead of a failure here, so a missing file
// shows only in the checks that follow. Binary mode keeps the bytes free of newline translation.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fixture for the tests below: it sets up the API kit, installs the fake build and puts three
// models under fixed names, which the tests then open by path.
class MdlQueryTest : public MdlApiTest {
protected:
    void SetUp() override {
        MdlApiTest::SetUp();
        ModelBuildInstall(&kFakeBuild);
        PutFile("/m/query", "query_x");
        PutFile("/m/one", "query_one_x");
        PutFile("/m/flat", "flat_x");
    }
public:
    static ModelObject* O(HModel h) { return ModelFromHandle(h); }
    // Public because the case lambdas call it through a plain MdlQueryTest pointer; C++ refuses
    // that for a protected member inside the class TEST_F derives. Only the position is set here,
    // so a case that needs a given forward sets it itself.
    HModel At(const std::u16string& name, float x, float y, float z) {
        const HModel h = Make(name);
        const float p[3] = {x, y, z};
        ModelSetPositionOnly(h, p);
        return h;
    }
};

TEST_F(MdlQueryTest, AnswersOfThePlacedModel) {
    // The lambdas capture nothing and get the fixture as their argument, which lets one table hold
    // them all and one loop run them.
    struct Case {
        const char* what;
        std::function<void(MdlQueryTest*)> run;
    } cases[] = {
        {"an unposed model answers with its own position and forward",
         [](MdlQueryTest* t) {
             const HModel h = t->At(u"/m/query", 10, 20, 30);
             const float f[3] = {1, 0, 0};
             ModelSetPosition(h, O(h)->position, f);
             // The rest of the case depends on this: with the posed flag set, the answer would
             // come from the attach states and not from the model's own position.
             ASSERT_FALSE(O(h)->stateFlags & MDL_STATE_POSED);
             TArray<Vec3> p, d;
             ModelGetAttachPoints(h, MDL_KEYED_POINT_KEY, &p, &d);
             ASSERT_EQ(p.Count(), 2u);
             ASSERT_EQ(d.Count(), 2u);
             for (u32 i = 0; i < 2; ++i) {
                 EXPECT_EQ(p[i].x, 10.0f);
                 EXPECT_EQ(p[i].y, 20.0f);
                 EXPECT_EQ(p[i].z, 30.0f);
                 EXPECT_EQ(d[i].x, 1.0f);
                 EXPECT_EQ(d[i].y, 0.0f);
             }
         }},
        {"a posed model answers with its attach states",
         [](MdlQueryTest* t) {
             const HModel h = t->At(u"/m/query", 10, 20, 30);
             ModelObject* m = O(h);
             // The flag is set by hand, so the attach states written next are what the query
             // returns, without any animation having run.
             m->stateFlags |= MDL_STATE_POSED;
             // Attach entry 2 comes back as result 1: the model has three attach points, and the
             // middle one carries the other key, 0x11.
             m->attach[2].position[0] = 99;
             m->attach[2].direction[2] = -1;
             TArray<Vec3> p;
             ModelGetAttachPoints(h, MDL_KEYED_POINT_KEY, &p, nullptr);
             ASSERT_EQ(p.Count(), 2u);
             EXPECT_EQ(p[1].x, 99.0f);
             // Emptied by hand, so the count of 0 below shows that nothing was added. The posed
             // flag is still set; clearing the graphics flag alone is enough to silence the query.
             p.SetCount(0);
             m->stateFlags &= ~MDL_STATE_HAS_GRAPHICS;
             ModelGetAttachPoints(h, MDL_KEYED_POINT_KEY, &p, nullptr);
             EXPECT_EQ(p.Count(), 0u);
         }},
        {"two keyed attach points give 0; kinds other than 2 give 0",
         [](MdlQueryTest* t) {
             float p[3] = {}, v = -1;
             EXPECT_EQ(ModelGetKeyedPoint(t->At(u"/m/query", 0, 0, 0), 2, p, &v), 0u);
             const HModel one = t->At(u"/m/one", 5, 6, 7);
             // This model does have a single keyed point, so a 0 here can come only from the kind.
             for (u32 kind : {0u, 1u, 3u})
                 EXPECT_EQ(ModelGetKeyedPoint(one, kind, p, &v), 0u) << kind;
             ASSERT_EQ(ModelGetKeyedPoint(one, 2, p, &v), 1u);
             EXPECT_EQ(p[0], 5.0f);
             EXPECT_EQ(p[2], 7.0f);
             EXPECT_EQ(v, 7.5f);  // first value of bound set 2
         }},
        {"the ray over two overlapping shapes reports shape 1",
         [](MdlQueryTest* t) {
             const HModel h = t->At(u"/m/query", 1000, 0, 0);
             // The ray runs straight up through the model's origin, from 1000 below it to 1000
             // above.
             const float start[3] = {1000, 0, -1000}, end[3] = {1000, 0, 1000};
             float distance = kInf;
             u32 shape = 99;
             ASSERT_EQ(ModelIntersectRay(h, start, end, 0, &distance, &shape), 1u);
             EXPECT_EQ(shape, 1u);
             // Distance counts from the start of the ray: 1000 puts the hit at z = -1000 + 1000 =
             // 0. Shape 2 is met earlier, at 950 or z = -50, yet shape 1 is reported, so the
             // result is not simply the nearest hit.
             EXPECT_NEAR(distance, 1000.0f, 1e-3);
             // Shape 2 alone is nearer: a segment too short for shape 1 finds it.
             const float shortEnd[3] = {1000, 0, -20};
             // The distance is both limit and result, so it must be reset after a hit. The short
             // segment is 980 long: it reaches shape 2 at 950 but not shape 1 at 1000.
             distance = kInf;
             ASSERT_EQ(ModelIntersectRay(h, start, shortEnd, 0, &distance, &shape), 1u);
             EXPECT_EQ(shape, 2u);
             EXPECT_NEAR(distance, 950.0f, 1e-3);
             // The caller's distance limits every shape.
             distance = 900;
             // Both surfaces, at 950 and 1000, lie beyond the limit of 900. On a miss the shape is
             // written as 0 while the distance keeps the caller's value.
             EXPECT_EQ(ModelIntersectRay(h, start, end, 0, &distance, &shape), 0u);
             EXPECT_EQ(shape, 0u);
             EXPECT_EQ(distance, 900.0f);
         }},
        {"the collision patch asked twice reports changed 0 with the same geoset",
         [](MdlQueryTest* t) {
             const HModel h = t->At(u"/m/query", 0, 0, 0);
             const float at[3] = {10, 10, 0};
             // Handle and hash are kept by the caller and go back in with each call, so the same
             // variables must serve the whole case.
             HGrGeoset g = nullptr;
             u32 hash = 0, changed = 0;
             ModelGetCollisionPatch(h, at, 1, 0, &g, &hash, &changed);
             ASSERT_NE(g, nullptr);
             EXPECT_EQ(changed, 1u);
             EXPECT_NE(hash, 0u);
             const HGrGeoset first = g;
             const u32 firstHash = hash;
             ModelGetCollisionPatch(h, at, 1, 0, &g, &hash, &changed);
             EXPECT_EQ(changed, 0u);
             EXPECT_EQ(g, first);
             EXPECT_EQ(hash, firstHash);
             // Moved: new triangles, a new geoset in world space.
             const float moved[3] = {0, 0, 40};
             // Only the model moves, the queried point stays. The hash still has to differ,
             // because the patch holds world positions and these are now 40 higher.
             ModelSetPositionOnly(h, moved);
             ModelGetCollisionPatch(h, at, 1, 0, &g, &hash, &changed);
             EXPECT_EQ(changed, 1u);
             EXPECT_NE(hash, firstHash);
             ASSERT_NE(g, nullptr);
             const GrGeoset* set = GrGeosetFromHandle(g);
             // The vertices are stored as whole triangles, three for each.
             EXPECT_EQ(set->vertexCount % 3, 0u);
             float z;
             // Offset 8 skips two 4-byte floats, x and y of the first vertex, to reach its z. The
             // block is raw bytes, so the float is copied out and not read through a cast pointer.
             std::memcpy(&z, set->vertexBlock->bytes.Ptr() + 8, 4);
             EXPECT_EQ(z, 40.0f);
             // Off the shape: nothing, the geoset closed.
             const float off[3] = {500, 500, 0};
             // Losing the patch counts as a change too: the caller sees changed 1 together with a
             // null handle and a zero hash.
             ModelGetCollisionPatch(h, off, 1, 0, &g, &hash, &changed);
             EXPECT_EQ(g, nullptr);
             EXPECT_EQ(hash, 0u);
             EXPECT_EQ(changed, 1u);
         }},
        {"shape altitude: the surface under the point, nothing past the shapes",
         [](MdlQueryTest* t) {
             // With the model at z = 100, shape 1's surface at local 0 answers 100 and shape 2's
             // at local -50 answers 50, the same heights the ray case finds. Shapes are numbered
             // from 1, so 3 is past the last.
             const HModel h = t->At(u"/m/query", 0, 0, 100);
             const float at[3] = {10, 10, 500};
             float z = 0;
             ASSERT_EQ(ModelGetShapeAltitude(h, at, 1, 0, &z), 1u);
             EXPECT_NEAR(z, 100.0f, 1e-3);
             ASSERT_EQ(ModelGetShapeAltitude(h, at, 2, 0, &z), 1u);
             EXPECT_NEAR(z, 50.0f, 1e-3);
             EXPECT_EQ(ModelGetShapeAltitude(h, at, 3, 0, &z), 0u);
             const float off[3] = {80, 80, 0};
             EXPECT_EQ(ModelGetShapeAltitude(h, off, 2, 0, &z), 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared again after the case: none of these queries may write to the log, not even when
        // it finds nothing.
        const size_t lines = F().log.size();
        // A failed ASSERT inside a case returns from its lambda only, so the log check and the
        // remaining cases still run.
        c.run(this);
        EXPECT_EQ(F().log.size(), lines);
    }
}

TEST_F(MdlQueryTest, FileFactsAndSoundNames) {
    const HModel q = Make(u"/m/query"), one = Make(u"/m/one");
    EXPECT_EQ(ModelGetLinkLocation(q), 0x0932B878u);
    EXPECT_EQ(ModelGetFileScale(q), 1.0f);  // stored 0
    EXPECT_EQ(ModelGetFileScale(one), 2.5f);
    EXPECT_EQ(ModelGetCollisionWordB(q), 0xB0B0u);
    EXPECT_EQ(ModelGetHeaderFlags(q), 0x4321u);
    float a, b, c;
    ModelGetBounds(q, 1, &a, &b, &c);
    EXPECT_EQ(a, 30.0f);
    EXPECT_EQ(b, 60.0f);
    EXPECT_EQ(c, 0.0f);
    char16_t name[5];
    // The size counts the terminator: 5 leaves room for four characters, so "/m/query" is cut to
    // "/m/q".
    ModelGetFileName(q, 5, name);
    EXPECT_EQ(std::u16string(name), u"/m/q");

    TArray<u32> keys;
    ModelGetAttachKeys(q, &keys);
    ASSERT_EQ(keys.Count(), 3u);
    EXPECT_EQ(keys[0], MDL_KEYED_POINT_KEY);
    EXPECT_EQ(keys[1], 0x11u);

    // Records {name, word, key} sorted by key; a name past the table is skipped.
    const struct {
        u32 key;
        std::vector<std::u16string> names;
    } sounds[] = {{5, {u"a.wav"}}, {7, {u"c.wav", u"b.wav"}}, {9, {u"a.wav"}}, {6, {}}, {1, {}},
                  {10, {}}};
    // The keys without sounds probe below the stored range (1), between two stored keys (6) and
    // above it (10). Key 7 yields c.wav before b.wav, so names under one key are not in
    // alphabetical order.
    for (const auto& s : sounds) {
        TArray<const char16_t*> got;
        ModelGetSoundNames(q, s.key, &got);
        // Copied into strings so that the text is compared and not the pointers.
        std::vector<std::u16string> names;
        for (const char16_t* n : got)
            names.push_back(n);
        EXPECT_EQ(names, s.names) << s.key;
    }

    // Both handles start as a dummy non-null value, so the nulls below prove that the call wrote
    // them. The dummy must never be dereferenced.
    HGrTexture mine = reinterpret_cast<HGrTexture>(1), file = mine;
    ModelGetTexture(q, 5, &mine, &file);
    EXPECT_EQ(mine, nullptr);
    EXPECT_EQ(file, nullptr);
    ModelRestoreTexture(q, 0);
}

// Replays a text file of expected answers. A "model" line loads and places a model; the "ray" and
// "alt" lines after it query that model until the next "model" line, so the file has to begin with
// one. Each line's fields must be read in exactly the order they are stored, or all later words
// shift.
TEST_F(MdlQueryTest, RaysAndAltitudesAgreeWithBruteForce) {
    std::ifstream in(MDL_QUERY_ORACLE "/query.txt");
    ASSERT_TRUE(in.good());
    std::string word;
    HModel h = nullptr;
    u32 shapes = 0, rays = 0, alts = 0;
    std::string where;
    auto read3 = [&](float* v) { in >> v[0] >> v[1] >> v[2]; };
    while (in >> word) {
        if (word == "model") {
            u32 index;
            float p[3], f[3], u[3], s;
            in >> index >> shapes;
            read3(p);
            read3(f);
            read3(u);
            in >> s;
            if (h)
                HandleClose(h);
            // The file's bytes go onto the kit's disk under a name made from the index, and the
            // model is then created by that name.
            const std::string name = "/q/" + std::to_string(index);
            m_files.disk[name] = Bytes(MDL_QUERY_ORACLE "/query_" + std::to_string(index) + ".s2");
            h = ModelApiCreate(std::u16string(name.begin(), name.end()).c_str(), p, 0, nullptr);
            // Stops at once if the model file and the text file do not belong together, before
            // misleading ray failures pile up.
            ASSERT_EQ(O(h)->fileDef->shapeCount, shapes);
            ModelSetPositionAndUp(h, p, f, u);
            ModelSetScale(h, s);
            where = "model " + std::to_string(index);
        } else if (word == "ray") {
            float start[3], end[3], want;
            // Read as text because stream extraction into a float does not accept "inf".
            std::string given;
            u32 shape;
            read3(start);
            read3(end);
            in >> given >> shape >> want;
            float distance = given == "inf" ? kInf : std::stof(given);
            const float input = distance;
            u32 got = 99;
            SCOPED_TRACE(where + " ray " + std::to_string(rays));
            // Shape 0 in the file stands for a miss. The call must then return 0, overwrite the
            // preset 99 with 0 and leave the distance exactly as given.
            EXPECT_EQ(ModelIntersectRay(h, start, end, 0, &distance, &got), shape ? 1u : 0u);
            EXPECT_EQ(got, shape);
            if (shape)
                EXPECT_NEAR(distance, want, 0.05f);
            else
                EXPECT_EQ(distance, input);
            ++rays;
        } else {
            // Any word other than the three known ones ends the test here, which also catches a
            // line read with the wrong number of fields.
            ASSERT_EQ(word, "alt");
            float point[3], want;
            u32 shape, hit;
            read3(point);
            in >> shape >> hit >> want;
            float z = 0;
            SCOPED_TRACE(where + " altitude " + std::to_string(alts));
            EXPECT_EQ(ModelGetShapeAltitude(h, point, shape, 0, &z), hit);
            if (hit) {
                EXPECT_NEAR(z, want, 0.05f);
            }
            ++alts;
        }
    }
    if (h)
        HandleClose(h);
    // Without these two checks a file with no queries in it would pass.
    EXPECT_GT(rays, 0u);
    EXPECT_GT(alts, 0u);
}

// The collision stream of a fixture read by both readers.
struct CollisionRead {
    // Preset to all ones, so that an expected 0 shows the reader wrote it.
    u32 wordB = ~0u, wordA = ~0u;
    TArray<ModelCollisionBox> boxes;
    TArray<ModelBoundRecord> bounds;
    TArray<u32> kinds, counts;
    TArray<ModelCollisionPlane> planes;

    void Read(HFile f) {
        // Both readers work on the same open handle, one after the other, with no reopening or
        // seek in between.
        ModelReadCollisionInfo(f, &wordB, &wordA, &boxes, &bounds);
        ModelReadCollisionShapes(f, &kinds, &counts, &planes);
    }
};

std::vector<u32> Vec(const TArray<u32>& a) {
    return std::vector<u32>(a.begin(), a.end());
}

TEST_F(MdlQueryTest, CollisionStreamsReadAsStoredOrNotAtAll) {
    // The rows show that the parts of a stream fail independently. An unknown shape type loses all
    // shapes but keeps words, boxes and bounds; the cut stream keeps its first shape; bad words or
    // bad counts cost only the words or only the boxes and bounds. Just the unknown type is
    // logged.
    const struct Case {
        const char* fixture;
        u32 wordB, wordA, boxes, bounds;
        std::vector<u32> kinds, counts;
        const char16_t* line;  // level 2, or null
    } cases[] = {
        {"query_x", 0xB0B0, 0x4321, 5, 3, {12, 8}, {2, 1}, nullptr},
        {"coll_v1_x", 0, 0, 0, 0, {}, {}, nullptr},
        {"coll_type_x", 0xB0B0, 0x4321, 5, 3, {}, {},
         u"Model: collision shape 3 has unknown type 5"},
        {"coll_cut_x", 0xB0B0, 0x4321, 5, 3, {12}, {1}, nullptr},
        {"coll_words_x", 0, 0, 5, 3, {12, 8}, {2, 1}, nullptr},
        {"coll_counts_x", 0xB0B0, 0x4321, 0, 0, {12, 8}, {2, 1}, nullptr},
    };
    u32 id = 0x700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Cleared for each case, so the line check below sees this fixture's output alone.
        F().log.clear();
        PutStream(++id, c.fixture, 11);
        u32 error = 99;
        HFile f = ModelOpenCollision(ArchiveName(id).c_str(), &error);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(error, 0u);
        CollisionRead r;
        r.Read(f);
        HandleClose(f);
        EXPECT_EQ(r.wordB, c.wordB);
        EXPECT_EQ(r.wordA, c.wordA);
        EXPECT_EQ(r.boxes.Count(), c.boxes);
        EXPECT_EQ(r.bounds.Count(), c.bounds);
        EXPECT_EQ(Vec(r.kinds), c.kinds);
        EXPECT_EQ(Vec(r.counts), c.counts);
        u32 planes = 0;
        // Planes of all shapes lie in one flat array, so its length is the sum of the counts: 2 +
        // 1 = 3 for query_x. There the second shape's single plane is index 2.
        for (u32 n : c.counts)
            planes += n;
        EXPECT_EQ(r.planes.Count(), planes);
        EXPECT_EQ(Lines(2), c.line ? std::vector<std::u16string>{c.line}
                                   : std::vector<std::u16string>{});
    }
    // Records as stored.
    PutStream(0x7F0, "query_x", 11);
    HFile f = ModelOpenCollision(ArchiveName(0x7F0).c_str(), nullptr);
    CollisionRead r;
    r.Read(f);
    HandleClose(f);
    ASSERT_EQ(r.boxes.Count(), 5u);
    EXPECT_EQ(r.boxes[0].bytes[1], 1u);
    EXPECT_EQ(r.boxes[2].point[0], 100.0f);
    EXPECT_EQ(r.bounds[2].set, 2u);
    EXPECT_EQ(r.bounds[2].values[0], 7.5f);
    EXPECT_EQ(r.planes[1].normal[0], -1.0f);
    EXPECT_EQ(r.planes[2].distance, 5.0f);
    // Null file and null arrays read nothing.
    u32 wb = 5, wa = 5;
    // Even with no file the two words are written, from 5 to 0, while the null arrays are
    // accepted.
    ModelReadCollisionInfo(nullptr, &wb, &wa, nullptr, nullptr);
    EXPECT_EQ(wb, 0u);
    EXPECT_EQ(wa, 0u);
}

TEST_F(MdlQueryTest, OpeningCollisionDataBloatsOrLogs) {
    ModelBloatInstall(nullptr);  // the real conversion
    // Nothing is put under 11 for this id, so opening has to go through the conversion, and the
    // result must match what the stored stream gives: 5 boxes and kinds 12 and 8.
    PutStream(0x801, "query_x", 0);
    u32 error = 99;
    HFile f = ModelOpenCollision(ArchiveName(0x801).c_str(), &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(error, 0u);
    CollisionRead r;
    r.Read(f);
    HandleClose(f);
    EXPECT_EQ(r.boxes.Count(), 5u);
    EXPECT_EQ(Vec(r.kinds), (std::vector<u32>{12, 8}));
    EXPECT_TRUE(Lines(2).empty());

    m_files.disk["/m/query.s11"] = ReadFixture("query_x.s11");
    f = ModelOpenCollision(u"/m/query.s11", nullptr);
    ASSERT_NE(f, nullptr);
    HandleClose(f);

    // This id was never put. The failure is logged whether or not the caller passes an error
    // pointer, as the next call with null shows.
    EXPECT_EQ(ModelOpenCollision(ArchiveName(0x802).c_str(), &error), nullptr);
    EXPECT_EQ(error, 2u);
    EXPECT_EQ(ModelOpenCollision(u"/m/none", nullptr), nullptr);
    EXPECT_EQ(Lines(2), (std::vector<std::u16string>{
                            u"Model: collision data for model file '0x000802' could not be "
                            u"opened (2)",
                            u"Model: collision data for model file '/m/none' could not be "
                            u"opened (2)"}));
}

TEST_F(MdlQueryTest, OverlaysAreReplacedAndRemoved) {
    PutStream(0xA01, "query_x");
    PutStream(0xA01, "query_x", 11);
    PutStream(0xA02, "minimal");  // no collision data, no sound events
    PutStream(0xA03, "pieces");   // sound events
    // Bounds radius 0: no cylinder to draw.
    const HModel q = Make(ArchiveName(0xA01)), bare = Make(ArchiveName(0xA02)),
                 sounds = Make(ArchiveName(0xA03)), flat = Make(u"/m/flat");
    const struct {
        HModel model;
        u32 kind;
        u32 parts;  // 0: no overlay
    } cases[] = {
        {q, 1, 2},     {q, 2, 4},     {q, 3, 6},     {q, 4, 3},     {q, 7, 1},
        {q, 8, 1},     {q, 9, 1},     {q, 10, 0},    {bare, 1, 0},  {bare, 2, 0},
        {bare, 4, 0},  {bare, 10, 0}, {sounds, 10, 10}, {flat, 7, 0}, {flat, 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Label(O(c.model)) + " kind " + std::to_string(c.kind));
        ModelSetOverlayKind(c.model, c.kind);
        ModelObject* m = O(c.model);
        // The kind is recorded even when the model has nothing to draw for it and no overlay is
        // made.
        EXPECT_EQ(m->overlayKind, c.kind);
        // Fatal on purpose: the overlay handle is resolved and read just below.
        ASSERT_EQ(m->overlayModel != nullptr, c.parts != 0);
        if (!c.parts)
            continue;
        const GrModel* g = GrModelFromHandle(m->overlayModel);
        EXPECT_EQ(g->parts.size(), c.parts);
        EXPECT_EQ(g->tag, FileNameToId(m->fileDef->header.name) | MDL_OVERLAY_TAG);
        EXPECT_TRUE(m->stateFlags & MDL_STATE_DIRTY);
    }
    // Planes and path records of filler bytes draw whatever they make.
    PutStream(0xA04, "full");
    PutStream(0xA04, "full", 11);
    const HModel noise = Make(ArchiveName(0xA04));
    // Nothing is checked here beyond getting through. The final 0 takes the last overlay away
    // again.
    for (u32 kind : {1u, 2u, 3u, 4u, 10u, 0u})
        ModelSetOverlayKind(noise, kind);
    // Hull colours by kind: shape type 0 is kind 12, type 4 kind 8; the
    // overlay takes the model's layer.
    ModelSetLayer(q, 5);
    // The layer is set before this call, so the overlay built here can pick it up.
    ModelSetOverlayKind(q, 1);
    EXPECT_EQ(GrModelFromHandle(O(q)->overlayModel)->layer, 5u);
    const GrModel* hulls = GrModelFromHandle(O(q)->overlayModel);
    EXPECT_EQ(hulls->parts[0].color, 0x60CF6060u);
    EXPECT_EQ(hulls->parts[1].color, 0x6000FFFFu);
    // Setting a kind replaces the overlay; kind 0 removes it.
    const u32 live = GrModelLiveCount();
    ModelSetOverlayKind(q, 7);
    EXPECT_EQ(GrModelLiveCount(), live);
    // The flag is raised by hand to stand for a pending pose; the refresh has to clear it.
    O(q)->stateFlags |= MDL_STATE_OVERLAY_POSE;
    ModelRefreshOverlay(q);
    EXPECT_FALSE(O(q)->stateFlags & MDL_STATE_OVERLAY_POSE);
    EXPECT_EQ(GrModelLiveCount(), live);
    ModelSetOverlayKind(q, 0);
    EXPECT_EQ(O(q)->overlayModel, nullptr);
    EXPECT_EQ(O(q)->overlayKind, 0u);
    EXPECT_EQ(GrModelLiveCount(), live - 1);
    // The models are closed before the builtins are destroyed, and the list is emptied so that no
    // closed handle stays in it.
    for (HModel h : m_models)
        HandleClose(h);
    m_models.clear();
    ModelBuiltinsDestroy();
}

}  // namespace mdl_query_test
