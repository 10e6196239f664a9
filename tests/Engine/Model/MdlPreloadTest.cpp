// The definition cache, file opening, dependencies and preloads over files
// of tools/model in the in-memory archive and disk.
#include <gtest/gtest.h>

#include <string>

#include "tests/Engine/Model/MdlApiKit.h"

namespace {

using namespace mdltest;

// Ids the dependency fixtures name one another by (tools/model/mdl_build.py).
constexpr u32 kDepSelf = 0x2001, kDepA = 0x2002, kDepB = 0x2003;
// Ten files, 0x3000 to 0x3009. Opening 0x3000 needs nine levels below it and opening 0x3001 needs
// eight, so the two lie on either side of the nesting limit.
constexpr u32 kChain = 0x3000, kChainLength = 10;

// Definitions outlive their last reference until the fake clock reaches their expiry. The tests
// rely on this: OpenBoth hands back pointers it no longer holds references to, while OpenAnim
// keeps its reference until TearDown for tests that need a definition to stay cached.
class MdlCacheTest : public MdlApiTest {
protected:
    // Opens both kinds, checks the stream handle's presence, and drops the
    // references again (the definitions wait in the release list).
    void OpenBoth(const std::u16string& name, ModelFileDef** file, ModelAnimDef** anim,
                  bool expectStream) {
        // Only a call that had to read the file hands out a stream, so the handle tells a real
        // load from a cache hit.
        HFile stream = nullptr;
        ModelFileOpen(name.c_str(), file, anim, &stream);
        EXPECT_EQ(stream != nullptr, expectStream);
        HandleCloseSafe(stream);
        // With false the definition goes to the release list and is not destroyed. Callers still
        // read through the returned pointers, which is valid only until the clock passes the
        // expiry or the list is flushed.
        ModelDefRelease(&(*file)->header, false);
        ModelDefRelease(&(*anim)->header, false);
    }
    ModelAnimDef* OpenAnim(const std::u16string& name) {
        ModelAnimDef* anim;
        ModelFileOpen(name.c_str(), nullptr, &anim, nullptr);
        // The reference belongs to the fixture from here on; a test must not release this
        // definition itself.
        m_anims.push_back(anim);
        return anim;
    }
    void TearDown() override {
        // The references are dropped before the base class tears down, while the definition cache
        // can still take them back.
        for (ModelAnimDef* a : m_anims)
            ModelDefRelease(&a->header, false);
        m_anims.clear();
        MdlApiTest::TearDown();
    }
    std::vector<ModelAnimDef*> m_anims;
};

TEST_F(MdlCacheTest, NamesDifferingInCaseShareOneDefinition) {
    PutFile("/m/Model.MDL", "full");
    PutFile("/m/dep.mdl", "no_deps");
    ModelFileDef *f1, *f2;
    ModelAnimDef *a1, *a2;
    OpenBoth(u"/m/Model.MDL", &f1, &a1, true);
    EXPECT_EQ(a1->sequenceCount, 3u);
    ASSERT_EQ(a1->depCount, 1u);
    // The dependency is named "dep.mdl" without a folder, so it is looked up beside its owner and
    // found as /m/dep.mdl.
    EXPECT_EQ(a1->deps[0]->sequenceCount, 3u);
    // The second spelling must give no stream: the name is matched against the cache before any
    // file is opened.
    OpenBoth(u"/M/mODEL.mdl", &f2, &a2, false);
    EXPECT_EQ(f1, f2);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(ModelDefIsCached(MDL_DEF_KIND_FILE, u"/m/model.MDL"), 1u);
    EXPECT_EQ(ModelDefIsCached(MDL_DEF_KIND_ANIM, u"/m/DEP.MDL"), 1u);
    EXPECT_EQ(ModelDefIsCached(MDL_DEF_KIND_FILE, u"/m/DEP.MDL"), 0u);  // opened for its skeleton
    // Two definitions for the model, geometry and animation, and one for the dependency, which is
    // opened for its animation only.
    EXPECT_EQ(ModelDefCacheCount(), 3u);
}

TEST_F(MdlCacheTest, CachedKindsOpenNoFile) {
    const std::u16string name = PutStream(0x51, "no_deps");
    ModelFileDef* f;
    ModelAnimDef* a;
    OpenBoth(name, &f, &a, true);
    // Taken after the first open, so that any further read would show as a difference.
    const u32 loads = Loads();
    ModelFileDef* f2;
    ModelAnimDef* a2;
    OpenBoth(name, &f2, &a2, false);
    EXPECT_EQ(Loads(), loads);
    EXPECT_EQ(f2, f);
    EXPECT_EQ(a2, a);
    // One kind cached, the other not: the file is read for the missing one.
    const std::u16string other = PutStream(0x52, "minimal");
    // Asks for the animation alone and keeps it referenced, which leaves only the geometry to be
    // loaded by the next call.
    OpenAnim(other);
    HFile stream;
    ModelFileDef* file;
    ModelFileOpen(other.c_str(), &file, nullptr, &stream);
    EXPECT_NE(stream, nullptr);
    EXPECT_EQ(file->meshCount, 1u);
    HandleClose(stream);
    ModelDefRelease(&file->header, false);
}

TEST_F(MdlCacheTest, UnusableFilesLeaveEmptyDefinitionsCached) {
    // Stream 2 is the bloated one. Id 0x60 gets no stream at all and so covers the file that
    // cannot be opened.
    Volume()->streams[{0x61, 2}] = "not a model file";
    Volume()->streams[{0x62, 2}] = std::string("fflt\x03", 5);
    struct Case {
        u32 id;
        const char16_t* line;
    } cases[] = {
        {0x60, u"Model: file '0x000060' could not be opened (2)"},
        {0x61, u"Model: invalid model file '0x000061'"},
        {0x62, u"Model: invalid model file '0x000062'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ModelFileDef* f;
        ModelAnimDef* a;
        // A file that opens but does not parse still hands over its stream; only the missing one
        // gives null.
        OpenBoth(ArchiveName(c.id), &f, &a, c.id != 0x60);
        EXPECT_TRUE(Logged(2, c.line));
        EXPECT_EQ(f->meshCount, 0u);
        EXPECT_EQ(a->sequenceCount, 0u);
        // The failure is cached like a success, so the definition is empty but valid to use.
        EXPECT_EQ(ModelDefIsCached(MDL_DEF_KIND_ANIM, ArchiveName(c.id).c_str()), 1u);
    }
    EXPECT_TRUE(F().bloats.empty());  // no packed stream either
}

TEST_F(MdlCacheTest, MissingBloatedStreamIsBloatedFromThePackedOne) {
    // The last argument picks the stream: only packed stream 0 is stored here, and stream 2 is
    // absent.
    const std::u16string name = PutStream(0x70, "no_deps", 0);
    // Without bloating the stream stays missing.
    EXPECT_EQ(ModelStreamOpen(name.c_str(), FILE_READ | MDL_OPEN_NO_BLOAT), nullptr);
    EXPECT_TRUE(F().bloats.empty());
    EXPECT_TRUE(Logged(2, u"Model: file '0x000070' could not be opened (2)"));

    // Sets what the fake bloater will produce for this id. An id with no entry makes the bloat
    // fail.
    F().bloated[0x70] = ReadFixture("no_deps.s2");
    ModelFileDef* f;
    ModelAnimDef* a;
    OpenBoth(name, &f, &a, true);
    EXPECT_EQ(F().bloats, std::vector<u32>{0x70});
    // The recorded number is the size of the packed stream, which shows that stream 0 was the
    // input.
    EXPECT_TRUE(F().Called("bloat " + std::to_string(ReadFixture("no_deps.s0").size())));
    EXPECT_EQ(a->sequenceCount, 3u);
    EXPECT_EQ(f->meshCount, 2u);
}

// The stored bloated stream has geometry that parses and an animation that does not. That triggers
// one new bloat from the packed stream, and whatever comes out of it is final.
TEST_F(MdlCacheTest, FailedAnimationIsRebloatedOnce) {
    struct Case {
        const char* what;
        const char* rebloatsTo;  // null: the bloat fails
        u32 sequences;
    } cases[] = {
        {"the new stream parses", "no_deps", 3},
        {"the new stream fails again", "anim_version_x", 0},
        {"the bloat fails", nullptr, 0},
    };
    u32 id = 0x80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        F().bloats.clear();
        // Each case takes a fresh id, from 0x81 up, so that no definition cached by an earlier
        // case can answer.
        const std::u16string name = PutStream(++id, "anim_version_x");
        PutStream(id, "no_deps", 0);
        if (c.rebloatsTo)
            F().bloated[id] = ReadFixture(std::string(c.rebloatsTo) + ".s2");
        ModelFileDef* f;
        ModelAnimDef* a;
        OpenBoth(name, &f, &a, true);
        // Exactly one entry, also when the new stream fails again: a second failure must not start
        // another bloat.
        EXPECT_EQ(F().bloats, std::vector<u32>{id});
        EXPECT_EQ(a->sequenceCount, c.sequences);
        EXPECT_EQ(f->meshCount, 2u);  // the geometry parses either way
        char label[16];
        // The width of 8 counts the "0x", so 0x81 prints as 0x000081, the form the log uses for
        // archive files.
        std::snprintf(label, sizeof label, "%#08x", id);
        EXPECT_TRUE(Logged(1, u"Model: rebloating '" + U16(label) + u"'"));
    }
    // A loose file is parsed again as it is.
    F().bloats.clear();
    PutFile("/m/old.mdl", "anim_version_x");
    ModelFileDef* f;
    ModelAnimDef* a;
    OpenBoth(u"/m/old.mdl", &f, &a, true);
    EXPECT_TRUE(Logged(1, u"Model: rebloating '/m/old.mdl'"));
    EXPECT_TRUE(F().bloats.empty());
    EXPECT_EQ(a->sequenceCount, 0u);
}

TEST_F(MdlCacheTest, ReleaseListWaitsForTheExpiry) {
    const std::u16string a = PutStream(0x90, "minimal"), b = PutStream(0x91, "minimal");
    ModelFileDef *fa, *fb;
    ModelAnimDef *aa, *ab;
    OpenBoth(a, &fa, &aa, true);  // released at 1000, due at 2000
    F().now = 1500;
    OpenBoth(b, &fb, &ab, true);  // due at 2500
    // Two files with a geometry and an animation definition each.
    EXPECT_EQ(ModelDefReleaseCount(), 4u);
    F().now = 1999;
    ModelDefsReleaseExpired();
    EXPECT_EQ(ModelDefReleaseCount(), 4u);
    // The limit is inclusive: nothing goes at 1999, and the pair released at 1000 goes at exactly
    // 2000. The other pair is due at 2500 and stays.
    F().now = 2000;
    ModelDefsReleaseExpired();
    EXPECT_EQ(ModelDefReleaseCount(), 2u);
    EXPECT_EQ(ModelDefIsCached(MDL_DEF_KIND_FILE, a.c_str()), 0u);
    EXPECT_EQ(ModelDefIsCached(MDL_DEF_KIND_FILE, b.c_str()), 1u);

    // A reference takes it off the list; dropping it at once destroys it.
    ModelDefAddRef(&fb->header);
    EXPECT_EQ(ModelDefReleaseCount(), 1u);
    // True skips the waiting time, so the definition leaves the cache without passing through the
    // list again.
    ModelDefRelease(&fb->header, true);
    EXPECT_EQ(ModelDefIsCached(MDL_DEF_KIND_FILE, b.c_str()), 0u);
    EXPECT_EQ(ModelDefReleaseCount(), 1u);
    // Wrapping of the millisecond clock.
    ModelDefAddRef(&ab->header);
    // Released at 0xFFFFFF00, the definition is due 1000 ms (0x3E8) later, which wraps to 0x2E8.
    // At 0x100 only 512 ms have passed, although the clock value is far smaller than the release
    // time, so expiry has to go by the wrapped difference.
    F().now = 0xFFFFFF00u;
    ModelDefRelease(&ab->header, false);
    F().now = 0x100;
    ModelDefsReleaseExpired();
    EXPECT_EQ(ModelDefReleaseCount(), 1u);
    F().now = 0x2E8;
    ModelDefsReleaseExpired();
    EXPECT_EQ(ModelDefReleaseCount(), 0u);
}

TEST_F(MdlCacheTest, DependencyNamesAndLoops) {
    PutStream(kDepSelf, "dep_self_x");
    // These two name each other. Opening A loads B, and B's request for A closes the loop, so the
    // log names B as the owner of the refused dependency.
    PutStream(kDepA, "dep_a_x");
    PutStream(kDepB, "dep_b_x");
    for (u32 k = 0; k < kChainLength; ++k)
        PutStream(kChain + k, "chain_" + std::to_string(k) + "_x");
    PutStream(0xA0, "full");  // names "dep.mdl"
    for (const char* f : {"dep_up_x", "dep_abs_x", "dep_rel_x"})
        PutFile(std::string("/models/") + f, f);
    PutFile("/models/sub/dep.mdl", "no_deps");
    // The parent and absolute names lead to files that do exist, so those cases fail because the
    // name is refused and not because a file is missing.
    PutFile("/dep.mdl", "no_deps");
    PutFile("/models/dep.mdl", "no_deps");

    struct Case {
        std::u16string name;
        u32 sequences;
        std::u16string line;  // level 2, beside "load failed ... (2)"
    } cases[] = {
        {ArchiveName(kDepSelf), 0,
         u"Model: dependency '0x002001' of '0x002001' loops or nests too deep"},
        {ArchiveName(kDepA), 0,
         u"Model: dependency '0x002002' of '0x002003' loops or nests too deep"},
        // Eight files nested below the first are taken, a ninth is not.
        {ArchiveName(kChain + 1), 3, u""},
        {ArchiveName(kChain), 0,
         u"Model: dependency '0x003009' of '0x003008' loops or nests too deep"},
        {ArchiveName(0xA0), 0, u"Model: dependency 'dep.mdl' of '0x0000a0' refused"},
        {u"/models/dep_up_x", 0, u"Model: dependency '../dep.mdl' of '/models/dep_up_x' refused"},
        {u"/models/dep_abs_x", 0,
         u"Model: dependency '/models/dep.mdl' of '/models/dep_abs_x' refused"},
        {u"/models/dep_rel_x", 3, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        // Without this, lines of an earlier case could satisfy Logged, and the check for no level
        // 2 lines would fail.
        F().log.clear();
        ModelFileDef* f;
        ModelAnimDef* a;
        OpenBoth(c.name, &f, &a, true);
        // A refusal deep in a chain empties the definition at the top too: 0x3000 ends with no
        // sequences though the refused link is between 0x3008 and 0x3009.
        EXPECT_EQ(a->sequenceCount, c.sequences);
        if (!c.line.empty()) {
            EXPECT_TRUE(Logged(2, c.line));
            const ModelFileLabel label(c.name.c_str());
            EXPECT_TRUE(Logged(2, u"Model: load failed on '" + std::u16string(label.text) +
                                      u"' (2)"));
        } else {
            EXPECT_TRUE(Lines(2).empty());
            EXPECT_EQ(a->deps[0]->sequenceCount, 3u);
        }
        // Nothing is held beyond the release list.
        ModelDefsReleaseAll();
        // A loop that left its members referencing one another would keep them cached here. The
        // empty cache also makes the next case load its files anew.
        EXPECT_EQ(ModelDefCacheCount(), 0u);
    }
}

// A plain name is joined to its owner's folder, with backslashes turned into slashes, and an
// archive name passes unchanged. Refused are rooted, empty and overlong names, plain names inside
// an archive file, and any ".." folder, even where the path would stay below the owner as in
// c\..\d.mdl.
TEST_F(MdlCacheTest, NamesInsideModelFilesResolve) {
    char16_t out[OS_MAX_PATH];
    const std::u16string id = ArchiveName(0x1234);
    struct Case {
        const char16_t* owner;
        std::u16string name;
        const char16_t* result;  // null: refused
    } cases[] = {
        {u"/a/b/m.mdl", u"c/d.mdl", u"/a/b/c/d.mdl"},
        {u"/a/b/m.mdl", u"c\\d.mdl", u"/a/b/c/d.mdl"},
        {u"m.mdl", u"d.mdl", u"d.mdl"},
        {u"/a/b/m.mdl", id, id.c_str()},
        {id.c_str(), id, id.c_str()},
        {id.c_str(), u"d.mdl", nullptr},
        {u"/a/b/m.mdl", u"../d.mdl", nullptr},
        {u"/a/b/m.mdl", u"c/../../d.mdl", nullptr},
        {u"/a/b/m.mdl", u"c\\..\\d.mdl", nullptr},
        {u"/a/b/m.mdl", u"/d.mdl", nullptr},
        {u"/a/b/m.mdl", u"\\d.mdl", nullptr},
        {u"/a/b/m.mdl", u"", nullptr},
        {u"/a/b/m.mdl", std::u16string(300, u'x'), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        // A marker that must survive a refusal: the output is written only on success.
        out[0] = u'?';
        out[1] = 0;
        EXPECT_EQ(ModelResolveFileName(c.owner, c.name.c_str(), out), c.result != nullptr);
        EXPECT_EQ(std::u16string(out), c.result ? c.result : u"?");
    }
    // "..name" is a name, not a parent folder.
    EXPECT_TRUE(ModelResolveFileName(u"/a/m.mdl", u"..x/d.mdl", out));
    EXPECT_EQ(std::u16string(out), u"/a/..x/d.mdl");
}

TEST_F(MdlCacheTest, ImpostorPermission) {
    PutFile("/m/dep.mdl", "no_deps");
    PutFile("/m/full", "full");
    PutFile("/m/flat", "imp_flat");
    PutFile("/m/small", "imp_small");
    // The same content under a second name, so that the part after the loop starts with nothing
    // cached.
    PutFile("/m/small2", "imp_small");
    struct Case {
        const char16_t* name;
        bool allowed;
    } cases[] = {{u"/m/full", true}, {u"/m/flat", false}, {u"/m/small", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        ModelFileDef* f;
        ModelAnimDef* a;
        OpenBoth(c.name, &f, &a, true);
        EXPECT_EQ((a->flags & MDL_ANIM_IMPOSTOR) != 0, c.allowed);
    }
    // Checked only when one call made both definitions.
    ModelAnimDef* a = OpenAnim(u"/m/small2");
    // The same content lost the flag in the loop, where both definitions were made together.
    // Opened alone, the animation keeps it, and loading the geometry later does not take it away.
    EXPECT_NE(a->flags & MDL_ANIM_IMPOSTOR, 0u);
    ModelFileDef* f;
    ModelFileOpen(u"/m/small2", &f, nullptr, nullptr);
    EXPECT_NE(a->flags & MDL_ANIM_IMPOSTOR, 0u);
    ModelDefRelease(&f->header, false);
}

// Preloads.

TEST_F(MdlCacheTest, PreloadAppliesOnlyToArchiveFilesNotCached) {
    PutFile("/m/minimal", "minimal");
    // A result of 1 means there is nothing to wait for, which includes files a preload does not
    // apply to. The counts at the end show that no entry or model was made.
    EXPECT_EQ(ModelPreload(u"/m/minimal"), 1u);
    EXPECT_EQ(ModelPreload(ArchiveName(0x300).c_str()), 1u);  // not in the archive
    const std::u16string cached = PutStream(0x301, "minimal");
    ModelFileDef* f;
    ModelFileOpen(cached.c_str(), &f, nullptr, nullptr);
    EXPECT_EQ(ModelPreload(cached.c_str()), 1u);
    ModelDefRelease(&f->header, false);
    EXPECT_EQ(ModelPreloadCount(), 0u);
    EXPECT_EQ(ModelLiveCount(), 0u);
}

TEST_F(MdlCacheTest, PreloadWaitsForItsFile) {
    const std::u16string name = PutStream(0x310, "minimal");
    m_files.notReady.insert(0x310);
    EXPECT_EQ(ModelPreload(name.c_str()), 0u);
    // Asking again for a waiting file finds the existing entry, so the count stays at one.
    EXPECT_EQ(ModelPreload(name.c_str()), 0u);
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(), 1u);
    EXPECT_EQ(ModelLiveCount(), 0u);
    m_files.notReady.clear();
    // The model is built by the update once the file is ready; until then the entry exists without
    // a model.
    ModelPreloadUpdate();
    EXPECT_EQ(ModelLiveCount(), 1u);
    EXPECT_EQ(ModelPreload(name.c_str()), 1u);
    EXPECT_EQ(ModelPreloadCount(), 1u);
    ModelFlushCaches();
    EXPECT_EQ(ModelPreloadCount(), 0u);
    EXPECT_EQ(ModelLiveCount(), 0u);
}

TEST_F(MdlCacheTest, ReadyPreloadsAboveTheLimitGoLeastRecentlyUsedFirst) {
    // Every model registers one impostor, numbered in creation order: its
    // removal tells which preload went.
    struct Case {
        bool pendingHead;
        std::vector<std::string> removed;
    } cases[] = {{false, {"impostor remove 2"}},
                 {true, {"impostor remove 2", "impostor remove 3"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pendingHead);
        F().calls.clear();
        // Restarts the numbering so that the first ready model of either case owns impostor 1.
        F().nextImpostor = 1;
        u32 id = 0x400;
        if (c.pendingHead) {
            m_files.notReady.insert(id);
            // A waiting entry has no model and so uses up no impostor number.
            EXPECT_EQ(ModelPreload(PutStream(id++, "full").c_str()), 0u);
        }
        std::vector<std::u16string> ready;
        for (u32 k = 0; k < MDL_PRELOAD_LIMIT + 1; ++k) {
            ready.push_back(PutStream(id++, "no_deps"));
            EXPECT_EQ(ModelPreload(ready.back().c_str()), 1u);
        }
        // Makes impostor 2 the oldest. Impostor 1 is still there to be touched, so going over the
        // limit while preloading removes nothing; the trimming comes with the update.
        EXPECT_EQ(ModelPreload(ready[0].c_str()), 1u);  // now the most recently used
        ModelPreloadUpdate();
        // The waiting entry counts towards the limit but is not removed itself. With it there are
        // two entries too many, so the two oldest ready ones, 2 and 3, go in its place.
        EXPECT_EQ(ModelPreloadCount(), MDL_PRELOAD_LIMIT);
        std::vector<std::string> removed;
        for (const std::string& call : F().calls)
            if (call.rfind("impostor remove", 0) == 0)
                removed.push_back(call);
        EXPECT_EQ(removed, c.removed);
        m_files.notReady.clear();
        ModelFlushCaches();
        EXPECT_EQ(ModelPreloadCount(), 0u);
        EXPECT_EQ(ModelLiveCount(), 0u);
    }
}

}  // namespace
