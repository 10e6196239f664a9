/*
 * Replaces the model code's outside calls with fakes that append a line of text to one shared
 * record and return answers a test has set there. The fixture's SetUp empties that record, then
 * installs the log listener, the clock and the tables of fakes; a test puts fixture bytes on the
 * fake disk or archive, creates models and compares the recorded strings. TearDown closes what is
 * still open, flushes the caches, expects the live counts to be zero and only then takes the fakes
 * out.
 */
#pragma once
// Model objects and the definition cache on the recording graphics device,
// over an in-memory archive and disk: recording fakes for the seams of the
// later model code (bloat, graphics build, impostors, looks, sounds), a
// settable millisecond clock and every log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSeams.h"
#include "tests/Engine/Graphics/GrTexTestUtil.h"
#include "tests/Engine/Model/MdlTestKit.h"

namespace mdltest {

// What the fakes were asked, in order.
struct Fakes {
    // One string per call: a verb, then the arguments separated by spaces. Called and Count
    // compare whole strings, so changing the wording or number format in a fake breaks the tests
    // that look for it.
    std::vector<std::string> calls;
    std::map<u32, std::string> bloated;  // stream 2 the bloat writes, by id
    std::vector<u32> bloats;
    u32 nextImpostor = 1;
    // The clock source installed in SetUp reads this on each call, so a test moves time on by
    // assigning to it.
    u32 now = 1000;
    std::vector<std::pair<u32, std::u16string>> log;
    // What the impostor and look fakes answer.
    u32 impostorsOn = 0, useAnswer = 0, considered = 1, placeAnswer = 0, fadeAnswer = 0;
    u32 fadeOpacity = 255, ready = 1;
    i32 impostorWeight = -1;
    // Handed out as it is. Resetting the record only drops the pointer, so the test that sets it
    // still has to close it.
    HandleRecord* quad = nullptr;

    bool Called(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    size_t Count(const std::string& call) const {
        return size_t(std::count(calls.begin(), calls.end(), call));
    }
    bool Logged(u32 level, const std::u16string& line) const {
        for (const auto& l : log)
            if (l.first == level && l.second == line)
                return true;
        return false;
    }
};

// The tables hold plain functions and lambdas without captures, so their state has to be reachable
// from here. Being a static of an inline function, it is one object for all test sources that
// include this header.
inline Fakes& F() {
    static Fakes fakes;
    return fakes;
}

// Narrows each UTF-16 unit to a char, which keeps ASCII names intact. The model must already have
// its animDef.
inline std::string Label(const ModelObject* m) {
    const ModelFileLabel label(m->animDef->header.name);
    std::string s;
    for (const char16_t* c = label.text; *c; ++c)
        s += char(*c);
    return s;
}

// Without an entry in bloated for this id it returns 0 and writes nothing. With one, it writes
// those bytes as the bloated stream of the same id, closes the file and returns 1. A call of size
// 64 is recorded as "bloat 64" in either case, with the id going into bloats.
inline u32 FakeBloat(u32 id, const void*, u32 size) {
    F().bloats.push_back(id);
    F().calls.push_back("bloat " + std::to_string(size));
    auto it = F().bloated.find(id);
    if (it == F().bloated.end())
        return 0;
    HFile out = ArchiveFileOpen(nullptr, id, MDL_STREAM_BLOATED_MODEL, FILE_WRITE, nullptr);
    EXPECT_NE(out, nullptr);
    FileWrite(out, it->second.data(), u32(it->second.size()));
    HandleClose(out);
    return 1;
}
inline constexpr ModelBloatOps kFakeBloat = {FakeBloat};

// Builds what the model code will build one day: here a column standing for
// the graphics, with the has-graphics flag.
inline void FakeBuild(ModelObject* m) {
    F().calls.push_back("build " + Label(m));
    ModelBuildPlaceholder(m);
    m->stateFlags |= MDL_STATE_HAS_GRAPHICS;
}
inline void FakeConnect(ModelObject* c, ModelObject* p) {
    F().calls.push_back("connect " + Label(c) + " " + Label(p));
}
inline void FakeDisconnect(ModelObject* c) {
    F().calls.push_back("disconnect " + Label(c));
}
inline void FakeDetail(ModelObject* m, u32 level) {
    F().calls.push_back("detail " + Label(m) + " " + std::to_string(level));
}
// SetUp does not install this table; a test or derived fixture installs this one or its own after
// the base SetUp.
inline constexpr ModelBuildOps kFakeBuild = {FakeBuild, FakeConnect, FakeDisconnect, FakeDetail};

// Numbers start at 1 in each test because SetUp resets the record. A first add with 8 views and
// flags 0 is recorded as "impostor add 1 8 0" and returns 1.
inline u32 FakeImpostorAdd(ModelFileDef*, ModelAnimDef*, const float*, const float*,
                           const float*, u32 views, u32 flags) {
    const u32 n = F().nextImpostor++;
    F().calls.push_back("impostor add " + std::to_string(n) + " " + std::to_string(views) + " " +
                        std::to_string(flags));
    return n;
}
inline void FakeImpostorMove(u32 n, const float* p, const float*, const float*) {
    char at[64];
    // %g drops trailing zeros, so 1.5, 0, -2 is recorded as "1.5,0,-2". The other two vectors are
    // not recorded.
    std::snprintf(at, sizeof at, "%g,%g,%g", p[0], p[1], p[2]);
    F().calls.push_back("impostor move " + std::to_string(n) + " " + at);
}
inline void FakeImpostorRemove(u32 n) {
    F().calls.push_back("impostor remove " + std::to_string(n));
}
inline void FakeImpostorTick(i32 clock) {
    F().calls.push_back("impostor tick " + std::to_string(clock));
}
inline constexpr ModelImpostorOps kFakeImpostors = {
    FakeImpostorAdd,
    FakeImpostorMove,
    FakeImpostorRemove,
    FakeImpostorTick,
    [] { return F().impostorsOn; },
    [](u32 n, const float*, float, i32, u32 flags, u32* considered) {
        F().calls.push_back("impostor use " + std::to_string(n) + " " + std::to_string(flags));
        *considered = F().considered;
        return F().useAnswer;
    },
    [](u32) { return F().impostorWeight; },
    [](u32) { return F().quad; },
    [](u32 n, const float* v, float) {
        char at[64];
        // Two significant digits hide small rounding differences: 0.333 and 0.667 become
        // "0.33,0.67".
        std::snprintf(at, sizeof at, "%.2g,%.2g", v[0], v[1]);
        F().calls.push_back("impostor place " + std::to_string(n) + " " + at);
        return F().placeAnswer;
    },
    [](u32 n, u32 requested, u32* opacity) {
        // Records the opacity asked for, while the one handed back is fadeOpacity, written
        // whatever fadeAnswer says.
        F().calls.push_back("impostor fade " + std::to_string(n) + " " +
                            std::to_string(requested));
        *opacity = F().fadeOpacity;
        return F().fadeAnswer;
    },
};

inline constexpr ModelLookOps kFakeLooks = {
    [](ModelObject* m) { F().calls.push_back("release sets " + Label(m)); },
    [] { F().calls.push_back("destroy builtins"); },
    [] { F().calls.push_back("clear effects"); },
    [] { F().calls.push_back("flush material sets"); },
    [](i32 t) { F().calls.push_back("material tick " + std::to_string(t)); },
    [](ModelObject*) { return F().ready; },
    [](ModelObject* m, u32 blended) {
        F().calls.push_back((blended ? "blended " : "opaque ") + Label(m));
    },
};

// Sounds are plain handles here; closing one is what the model owes.
inline constexpr ModelSoundOps kFakeSounds = {
    [](const char16_t*, u32, const float*, float) -> HSound { return nullptr; },
    [](HSound, u32, u32) {},
    [](HSound, const float*) -> u32 { return 0; },
    [](HSound s) {
        F().calls.push_back("sound close");
        HandleCloseSafe(s);
    },
};

class MdlApiTest : public GrTexTest {
protected:
    void SetUp() override {
        GrTexTest::SetUp();
        GrMatConstTestReset();
        GrMaterialInit();
        GrModelStartup();
        GrModelTestReset();
        GrGeosetStartup();
        Create();
        // Clears calls and answers left by the previous test. It comes before the listener and the
        // fakes go in, so nothing from the startup calls above is in the record.
        F() = Fakes();
        LogAddListener(Listen);
        TimeSetSources([] { return F().now; }, nullptr);
        ModelBloatInstall(&kFakeBloat);
        ModelImpostorInstall(&kFakeImpostors);
        ModelLookInstall(&kFakeLooks);
        ModelMaterialInstall(ModelMaterialStandInOps());
        ModelSoundInstall(&kFakeSounds);
    }
    void TearDown() override {
        // A test may have closed its handle itself, as those that create models in a loop do; a
        // null object marks such a handle and it is skipped.
        for (HModel h : m_models)
            if (h->object)
                HandleClose(h);
        m_models.clear();
        // Keeping is global and a test may have turned it on. It goes off before the flush, since
        // the counts below expect no definition to remain.
        ModelSetKeepDefinitions(0);
        ModelFlushCaches();
        EXPECT_EQ(ModelLiveCount(), 0u);
        EXPECT_EQ(ModelPreloadCount(), 0u);
        EXPECT_EQ(ModelDefCacheCount(), 0u);
        EXPECT_EQ(ModelDefReleaseCount(), 0u);
        EXPECT_EQ(GrModelLiveCount(), 0u);
        EXPECT_EQ(GrMaterialLiveCount(), 0u);
        ModelSoundInstall(nullptr);
        ModelLookInstall(nullptr);
        ModelMaterialInstall(nullptr);
        ModelImpostorInstall(nullptr);
        ModelBuildInstall(nullptr);
        ModelBloatInstall(nullptr);
        TimeSetSources(nullptr, nullptr);
        LogRemoveListener(Listen);
        GrMatConstTestReset();
        GrTexTest::TearDown();
    }
    // The text is copied into the record, so it need not outlive the call.
    static void Listen(u32 level, const char16_t* text) { F().log.emplace_back(level, text); }

    // Closed at the end of the test when still open.
    HModel Keep(HModel h) {
        m_models.push_back(h);
        return h;
    }
    // Creates the model at the origin and registers it for closing in TearDown.
    HModel Make(const std::u16string& name, u32 flags = 0) {
        const float origin[3] = {};
        return Keep(ModelApiCreate(name.c_str(), origin, flags, nullptr));
    }
    FakeArchive* Volume() { return FakeFileLayer::Archive(FileGetVolume(m_archive)); }
    // A fixture of tools/model as a stream of archive file `id`.
    std::u16string PutStream(u32 id, const std::string& fixture, u32 stream = 2) {
        // Stream 2 reads the ".s2" fixture, 0 the ".s0" one and any other number ".s11".
        const std::string ext = stream == 2 ? ".s2" : stream == 0 ? ".s0" : ".s11";
        Volume()->streams[{id, stream}] = ReadFixture(fixture + ext);
        return ArchiveName(id);
    }
    void PutFile(const std::string& path, const std::string& fixture) {
        // A second put under the same path replaces the bytes; a test that reuses a path closes
        // the model and flushes the caches in between.
        m_files.disk[path] = ReadFixture(fixture + ".s2");
    }
    u32 Loads() const { return u32(m_files.loads); }
    static bool Logged(u32 level, const std::u16string& line) { return F().Logged(level, line); }
    // Log lines of one level, oldest first.
    static std::vector<std::u16string> Lines(u32 level) {
        std::vector<std::u16string> out;
        for (const auto& l : F().log)
            if (l.first == level)
                out.push_back(l.second);
        return out;
    }

    std::vector<HModel> m_models;
};

}  // namespace mdltest
