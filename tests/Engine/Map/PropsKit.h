/*
 * Generates and reads back props data by running the map builder as a command, and stands in for
 * the model system and the map's services with fakes that log calls as text. Constructing a fake
 * makes it Current() and installs its function table; the table's functions have no context
 * argument, so they find their settings and logs through Current(). That allows one live fake of
 * each kind at a time, built before the props under test and destroyed after them. The handles
 * given out wrap FakeObject, whose live count lets a test compare before and after to find leaks.
 */
#pragma once
// Shared by the props tests: the tools/map builder's Props data and its
// reading, name lists, and recording fakes of the model system and of the
// map services props use.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Engine/Map/Props.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace proptest {

using maptest::Bytes;

// The component bytes the builder writes for Props fields (JSON), one run.
inline std::vector<Bytes> BuildProps(const std::vector<std::string>& fields) {
    maptest::Scratch s;
    std::string list = "[";
    // The separator goes before each entry except the first, so fields A and B become "[A,\nB]"
    // and an empty list becomes "[]".
    for (size_t i = 0; i < fields.size(); ++i)
        list += (i ? ",\n" : "") + fields[i];
    // The stream is a temporary: it is closed at the end of this statement, so the description is
    // complete on disk before the builder is run on it.
    std::ofstream(s.path / "desc.json") << list << "]";
    maptest::Run(maptest::Builder() + " props-many '" + s.path.string() + "' '" +
                 (s.path / "desc.json").string() + "'");
    std::vector<Bytes> out;
    // The builder's output is read by position: the data for fields[0] is 0.bin, for fields[1]
    // 1.bin, so the result keeps the order of the input.
    for (size_t i = 0; i < fields.size(); ++i)
        out.push_back(maptest::ReadBytes(s.path / (std::to_string(i) + ".bin")));
    return out;
}

// Costs a builder run for each call; pass several descriptions to BuildProps at once when a test
// needs more than one.
inline Bytes BuildProp(const std::string& fields) {
    return BuildProps({fields})[0];
}

// The builder's reading of Props data (form "packed" or "sized"), line by
// line, for each file; one run.
inline std::vector<std::vector<std::string>> ReadProps(const std::string& form,
                                                       const std::vector<Bytes>& files) {
    maptest::Scratch s;
    std::string command = maptest::Builder() + " props-read " + form;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto path = s.path / (std::to_string(i) + ".bin");
        maptest::WriteBytes(path, files[i].data(), files[i].size());
        command += " '" + path.string() + "'";
    }
    std::istringstream in(maptest::Run(command));
    // Starts with one open group, and each "--" line opens the next, so k separators give k + 1
    // groups. A reading with no output still gives one empty group, which keeps out.back() valid.
    std::vector<std::vector<std::string>> out(1);
    for (std::string line; std::getline(in, line);) {
        if (line == "--")
            out.emplace_back();
        else
            out.back().push_back(line);
    }
    return out;
}

// A name list as the map hands it over: each name zero-terminated, an
// empty name last.
inline std::u16string Names(const std::vector<std::u16string>& names) {
    // One name "a.mdl" gives seven units: five letters, its zero and the closing zero. An empty
    // list gives a single zero. An empty name among the others would look like the end of the
    // list.
    std::u16string out;
    for (const std::u16string& n : names)
        out += n + u'\0';
    return out + u'\0';
}

// Keeps the low byte of each unit, which is exact for ASCII names. Null gives an empty string.
inline std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

// Six significant digits without trailing zeros: 2.0 prints as "2" and 0.5 as "0.5". Large
// integers lose digits, so 1065353216 would print as 1.06535e+09; values that must match exactly
// go through std::to_string.
inline std::string Num(double v) {
    char b[32];
    snprintf(b, sizeof b, "%g", v);
    return b;
}

// Counted handle objects of the fakes.
struct FakeObject : RefObject {
    // A static inside an inline function is one object for the whole program, so every test file
    // that includes this header shares the counter.
    static int& Live() {
        static int live;
        return live;
    }
    std::string name;
    explicit FakeObject(std::string n) : name(std::move(n)) { ++Live(); }
    ~FakeObject() override { --Live(); }
};

// The caller holds the new reference and has to see it closed, or the live count stays raised.
inline HandleRecord* FakeHandle(const std::string& name, const char* type) {
    return HandleCreate(new FakeObject(name), type, 0, nullptr, nullptr);
}

// The cast is unchecked: the handle must wrap a FakeObject. Null gives "-", which keeps the
// columns of a logged line in place when a texture is absent.
inline std::string NameOf(HandleRecord* h) {
    return h ? static_cast<FakeObject*>(h->object)->name : "-";
}

// What the model fake knows of a model file.
struct FakeFile {
    float radius = 100, top = 150, bottom = 0;
    u32 fileFlags = 0;
    u32 parts = 1;  // graphics models each update appends
};

// Records every model call as a line; models are "m<n>" in creation order,
// their graphics models "m<n>.g<k>". Graphics models are handles of the
// fake so that lists can be read back by name.
struct ModelFake {
    // Returns a reference to the pointer, so that the constructor and destructor can assign
    // through it.
    static ModelFake*& Current() {
        static ModelFake* current;
        return current;
    }
    std::vector<std::string> calls;
    std::map<std::u16string, FakeFile> files;
    // This list holds the references that the destructor closes; partsOf repeats the same handles
    // by model and must not be closed as well.
    std::vector<HGrModel> parts;  // every graphics model handed out
    std::map<HModel, std::vector<HGrModel>> partsOf;
    u32 created = 0;
    bool refuse = false;  // create gives none

    static void Call(const std::string& s) { Current()->calls.push_back(s); }
    // Looks the file up by the name in the model's handle. operator[] adds a default FakeFile for
    // a name the test never configured, so such a model has radius 100, top 150 and one graphics
    // model.
    static FakeFile& File(HModel m) {
        return Current()->files[std::u16string(static_cast<FakeObject*>(m->object)->name.begin(),
                                               static_cast<FakeObject*>(m->object)->name.end())];
    }
    // The initialisers are matched to the fields of PropModelOps by position, so a new entry has
    // to go in the place its field has there.
    static const PropModelOps& Ops() {
        static const PropModelOps ops = {
            [](const char16_t* file, const float* p, u32 flags, const HGrTexture* t) -> HModel {
                ModelFake* f = Current();
                Call("create " + Narrow(file) + " " + Num(p[0]) + "," + Num(p[1]) + "," +
                     Num(p[2]) + " flags " + Num(flags) + " tex " + NameOf(t[0]) + " " +
                     NameOf(t[1]) + " " + NameOf(t[2]) + " " + NameOf(t[3]) + " " + NameOf(t[4]) +
                     " " + NameOf(t[5]));
                // Tested after the call is logged, so a refused creation still shows in the log.
                // It takes no number: the next model that is made gets it.
                if (f->refuse)
                    return nullptr;
                // The model's own object is counted too but is not kept for closing by the fake;
                // releasing it is left to the props.
                HModel m =
                    HandleCreate(new FakeObject(Narrow(file)), "HModel", 0, nullptr, nullptr);
                const std::string id = "m" + std::to_string(++f->created);
                // Must be set before another call names this model, since N looks it up here.
                f->modelNames[m] = id;
                for (u32 k = 0; k < File(m).parts; ++k) {
                    HGrModel g = FakeHandle(id + ".g" + std::to_string(k), "HGrModel");
                    f->parts.push_back(g);
                    f->partsOf[m].push_back(g);
                }
                return m;
            },
            [](HModel m, u32 seq, u32 flags) {
                Call("play " + N(m) + " " + Num(seq) + " " + Num(flags));
            },
            [](HModel m, TArray<HGrModel>* list, float s, u32 flags) -> u32 {
                Call("update " + N(m) + " " + Num(s) + " " + Num(flags));
                // Pushes the handles without HandleDup: the list borrows them and the fake keeps
                // ownership.
                for (HGrModel g : Current()->partsOf[m])
                    list->Push(g);
                return 0;
            },
            [](HModel m, u32 set, float* r, float* t, float* b) {
                Call("bounds " + N(m) + " " + Num(set));
                *r = File(m).radius;
                *t = File(m).top;
                *b = File(m).bottom;
            },
            [](HModel m) -> u32 {
                Call("fileflags " + N(m));
                return File(m).fileFlags;
            },
            [](HModel m, const float* p, const float* f, const float* u) {
                Call("place " + N(m) + " " + Num(p[0]) + "," + Num(p[1]) + "," + Num(p[2]) + " f " +
                     Num(f[0]) + "," + Num(f[1]) + "," + Num(f[2]) + " u " + Num(u[0]) + "," +
                     Num(u[1]) + "," + Num(u[2]));
            },
            [](HModel m, float s) { Call("scale " + N(m) + " " + Num(s)); },
            [](HModel m, u32 layer) { Call("layer " + N(m) + " " + Num(layer)); },
            [](HModel m, u32 o) { Call("opacity " + N(m) + " " + Num(o)); },
            [](HModel m, u32 v) { Call("display " + N(m) + " " + Num(v)); },
            [](HModel m, u32 v) { Call("texmode " + N(m) + " " + Num(v)); },
            [](HModel m, float d) { Call("switch " + N(m) + " " + Num(d)); },
            [](HModel m, u32 slot, HGrTexture t) {
                Call("texture " + N(m) + " " + Num(slot) + " " + NameOf(t));
            },
            [](HModel m, u32 slot, HGrTexture* editable, HGrTexture* file) {
                Call("gettexture " + N(m) + " " + Num(slot));
                // A slot set up by the test gives a duplicate of its texture and a new "file"
                // handle, two references for the caller to close. Any other slot gives null for
                // both.
                auto it = Current()->editable.find({N(m), slot});
                *editable = it == Current()->editable.end() ? nullptr : HandleDup(it->second);
                *file = *editable ? FakeHandle("file", "HGrTexture") : nullptr;
            },
            [](HModel m, u32 slot) { Call("restore " + N(m) + " " + Num(slot)); },
            [](HModel m, const float*, const float*, u32 flags, float* distance, u32* set) -> u32 {
                EXPECT_EQ(flags, 0u);
                auto it = Current()->geometry.find(N(m));
                // A hit counts only when it is strictly nearer than the distance passed in, which
                // it then replaces. With 1000, 900 and 950 tested in that order, the third is
                // refused because 950 is not below 900.
                if (it == Current()->geometry.end() || !(it->second.first < *distance))
                    return 0;
                *distance = it->second.first;
                *set = it->second.second;
                return 1;
            },
            [](HModel m, const float* p, u32 surface, float radius, float* altitude) {
                // The answer is fixed at -75 whatever the arguments; the logged line is what shows
                // how they were passed.
                Call("altitude " + N(m) + " " + Num(p[0]) + "," + Num(p[1]) + "," + Num(p[2]) +
                     " surface " + Num(surface) + " radius " + Num(radius));
                *altitude = -75;
                return true;
            },
        };
        return ops;
    }
    std::map<HModel, std::string> modelNames;
    // Editable textures by model and slot (the fake's own references).
    std::map<std::pair<std::string, u32>, HGrTexture> editable;
    // A model's geometry hit: distance and set number.
    std::map<std::string, std::pair<float, u32>> geometry;
    // at() throws for a handle this fake did not create, so a stray model fails the test instead
    // of being logged under an empty name.
    static std::string N(HModel m) { return Current()->modelNames.at(m); }

    ModelFake() {
        Current() = this;
        PropModelInstall(&Ops());
    }
    // Uninstalls the table first, so that no call can reach the fake while its handles are being
    // closed.
    ~ModelFake() {
        PropModelInstall(nullptr);
        for (HGrModel g : parts)
            HandleClose(g);
        for (auto& e : editable)
            HandleClose(e.second);
        Current() = nullptr;
    }
    // The calls since the last look, and forget them.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    // Unlike Take, leaves the log as it is. rfind with position 0 can match at the start only, so
    // this is a prefix test.
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
};

// The map's services: named fake textures, per-cell visibility marks, and a
// ray test that hits the graphics models in `blocking`.
struct ServiceFake {
    static ServiceFake*& Current() {
        static ServiceFake* current;
        return current;
    }
    std::vector<std::string> calls;
    std::map<std::pair<u32, u32>, u32> marks;  // (column, row) -> marks; default both
    std::vector<HGrModel> blocking;
    HGrTexture cube = nullptr;
    HGrTexture target = nullptr;
    u32 rayTests = 0;
    PropOutlineBuildFn outlineBuild = nullptr;
    // The table is a member, so the installed pointer is good only while this fake lives.
    PropServiceOps ops = {
        [](const char16_t* file) -> HGrTexture {
            Current()->calls.push_back("open " + Narrow(file));
            return FakeHandle("file:" + Narrow(file), "HGrTexture");
        },
        [](const float* p) -> HGrTexture {
            // Returns the fake's own handle without a duplicate, unlike the texture opening above,
            // which makes a new one for the caller.
            Current()->calls.push_back("cube " + Num(p[0]) + "," + Num(p[1]) + "," + Num(p[2]));
            return Current()->cube;
        },
        [] { return Current()->target; },
        [](u32 level, u32 column, u32 row) -> u32 {
            EXPECT_EQ(level, PROPS_PARTITION_LEVEL);
            auto it = Current()->marks.find({column, row});
            return it == Current()->marks.end() ? PROP_CELL_VISIBLE | PROP_CELL_WATER : it->second;
        },
        [](HGrModel m, const float*, const float* d, float radius, float* distance,
           u32 flags) -> u32 {
            EXPECT_EQ(radius, 0.0f);
            EXPECT_EQ(flags, 0u);
            // The squared length must be 1 within 1e-5: callers have to pass a normalised
            // direction.
            EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5f);
            ++Current()->rayTests;
            // Geometry plays no part: a listed model is always hit, at half the distance passed in
            // (2000 becomes 1000), and any other model leaves the distance alone.
            for (HGrModel b : Current()->blocking)
                if (b == m) {
                    *distance *= 0.5f;
                    return 1;
                }
            return 0;
        },
        [](u32 count, u32 size, u8* records, const char16_t* names, MsProgress* progress,
           TArray<PropPathing>* pathing, TArray<u16>* owners,
           TArray<PropWallPoint3>* walls) -> u32 {
            // With no function set by the test, returns 1 and adds no outlines.
            PropOutlineBuildFn f = Current()->outlineBuild;
            return f ? f(count, size, records, names, progress, pathing, owners, walls) : 1;
        },
        [](HGrTexture texture, const u32* v) {
            // Writes the words with std::to_string, since Num would round a float's bit pattern.
            std::string line = "addlevel " + NameOf(texture);
            for (u32 i = 0; i < 5; ++i)
                line += " " + std::to_string(v[i]);
            Current()->calls.push_back(line);
        },
    };
    ServiceFake() {
        Current() = this;
        cube = FakeHandle("cube", "HGrTexture");
        target = FakeHandle("target", "HGrTexture");
        PropServiceInstall(&ops);
    }
    ~ServiceFake() {
        // The table hands out cube and target unduplicated, so it is removed before they are
        // closed.
        PropServiceInstall(nullptr);
        HandleClose(cube);
        HandleClose(target);
        Current() = nullptr;
    }
};

}  // namespace proptest
