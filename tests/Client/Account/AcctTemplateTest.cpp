// The template store on a documents folder of its own: the name rule,
// scanning the two trees, loading, saving (the codes read back by the
// independent codec of tools/account), renaming, deleting and the ids.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Archive/InInstall.h"
#include "Base/os/OsPath.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Client/Account/AcctTestKit.h"
#include "tests/ScopedEnv.h"
#include "tests/TestPython.h"

namespace {

using namespace accttest;
namespace fs = std::filesystem;

// Runs the Python tool and returns what it prints. Callers put their paths in single quotes, so a
// path must not contain one.
std::string Tool(const std::string& args) {
    return chartest::Run(TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/account/template_files.py' " + args);
}

// A documents folder holding the tree of template_files.py, and the
// account slot; the installer's texts are set up and forgotten again.
struct Docs {
    // The order of these members matters: env reads the path of temp, and on destruction the
    // variable is put back before the directory goes away.
    OsTempDir temp;
    testenv::ScopedEnv env{"XDG_DOCUMENTS_DIR", temp.Path().c_str()};
    std::string folder;
    explicit Docs(bool tree = true) {
        OsTestInit();
        // Clears what an earlier test set up, so that InInitialize starts again with the variable
        // that env has already set.
        InTestReset();
        InInitialize(nullptr, kInGameGuid);
        char16_t docs[OS_MAX_PATH];
        InGetUserDocumentsFolder(docs, OS_MAX_PATH);
        folder = OsWideToUtf8(docs);
        // Guards against a lookup that ends outside the temporary directory, where the tests would
        // write and delete real templates.
        EXPECT_EQ(folder.rfind(temp.Path(), 0), 0u) << folder;
        if (tree) {
            // The tool prints something when it has built the tree; no output counts as a failure.
            EXPECT_FALSE(Tool("tree '" + folder + "'").empty());
        }
    }
    ~Docs() { InTestReset(); }
    std::string Skills(const std::string& rel) const { return folder + "/Templates/Skills/" + rel; }
    std::string Equipment(const std::string& rel) const { return folder + "/Templates/Equipment/" + rel; }
};

// The documents folder comes first, so it is in place before the world exists and outlives it.
// Events and log listen from before the first scan.
struct Store {
    explicit Store(bool tree = true) : docs(tree) {}
    Docs docs;
    World world;
    Events events;
    LogCapture log;
};

std::string U8(const char16_t* s) {
    return OsWideToUtf8(s);
}

// Every listed name of an iteration, in id order.
template <class Next>
std::vector<std::string> List(Next next, const char16_t* (*name)(u32)) {
    // The iterators share one form: the cursor starts at 0, each call moves it to the next id, and
    // a return of 0 ends the list.
    std::vector<std::string> out;
    for (u32 cursor = 0; next(&cursor);)
        out.push_back(U8(name(cursor)));
    return out;
}
std::vector<std::string> Templates(u32 kind) {
    return List([&](u32* c) { return AcctCliTemplateNext(kind, 0, c); }, AcctCliTemplateName);
}
std::vector<std::string> InFolder(u32 kind, const char16_t* folder) {
    return List([&](u32* c) { return AcctCliTemplateNextInFolder(kind, folder, c); }, AcctCliTemplateName);
}
std::vector<std::string> Folders(u32 kind, const char16_t* folder) {
    return List([&](u32* c) { return AcctCliTemplateFolderNext(kind, folder, c); }, AcctCliTemplateFolderName);
}
// Compares the full name with its folders, such as Arena\Build1, and case counts. 0 means not
// found, as no template has that id.
u32 IdOf(u32 kind, const std::string& name) {
    for (u32 cursor = 0; AcctCliTemplateNext(kind, 0, &cursor);)
        if (U8(AcctCliTemplateName(cursor)) == name)
            return cursor;
    return 0;
}
// Builds the text in which Events records a broadcast with a single id: code 0x10000003 and id 4
// give "0x10000003 4".
std::string Id(u32 code, u32 id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", code);
    return std::string(text) + " " + std::to_string(id);
}

AcctSkillTemplate Skill(u32 primary, u32 secondary) {
    AcctSkillTemplate t = {};
    t.primary = primary;
    t.secondary = secondary;
    return t;
}

// Spaces at the ends are trimmed first; then dots, control characters and those a file name can't
// hold are taken out. That order shows in ".. x", where the space lies behind the dots and so
// stays. The backslash remains, as it separates folders.
TEST(AcctTemplateNames, TheNameRule) {
    const struct {
        std::u16string in;
        u32 n;
        std::u16string out;
    } cases[] = {
        {u"  ..My:Build? ", 260, u"MyBuild"},
        {u" . ", 260, u""},
        {u"...", 260, u""},
        {u"Arena\\Build1", 260, u"Arena\\Build1"},
        {u"a/b*c\"d<e>f|g", 260, u"abcdefg"},
        {u"\x01x\x1fy\t", 260, u"xy"},
        {u"v1.2 final", 260, u"v12 final"},
        {u".. x", 260, u" x"},
        {u"abcdef", 4, u"abc"},
    };
    for (const auto& c : cases) {
        char16_t out[260];
        // The size n includes the terminator, so 4 leaves room for "abc". The return is 0 when
        // nothing is left of the name, and the output is then an empty string.
        EXPECT_EQ(AcctCliTemplateCleanName(c.in.c_str(), out, c.n), c.out.empty() ? 0u : 1u) << U8(c.in.c_str());
        EXPECT_EQ(std::u16string(out), c.out) << U8(c.in.c_str());
    }
}

TEST(AcctTemplates, AScanListsTheTreeOnce) {
    Store s;
    EXPECT_EQ(AcctCliTemplateIsScanned(0), 0u);
    AcctCliTemplateScan(0);
    EXPECT_EQ(s.events.Take(), (Lines{"0x10000004 0"}));
    EXPECT_EQ(AcctCliTemplateIsScanned(0), 1u);
    // Each kind is scanned on its own; kind 1 stays empty until its own scan, which the template
    // list below also shows.
    EXPECT_EQ(AcctCliTemplateIsScanned(1), 0u);
    // Ids go by the listing: the files of a folder by name, then its folders.
    EXPECT_EQ(Templates(0), (std::vector<std::string>{"Broken", "Large", "Top", "Arena\\Build1", "Arena\\Deep\\Two"}));
    EXPECT_EQ(Templates(1), std::vector<std::string>{});
    EXPECT_EQ(Folders(0, u""), (std::vector<std::string>{"Arena", "Empty"})) << "top folders only";
    // A folder is given with its final backslash and lists only what lies directly in it, so
    // Arena\Deep\Two is in neither of the Arena lists.
    EXPECT_EQ(Folders(0, u"Arena\\"), (std::vector<std::string>{"Arena\\Deep"}));
    EXPECT_EQ(InFolder(0, u""), (std::vector<std::string>{"Broken", "Large", "Top"}));
    EXPECT_EQ(InFolder(0, u"Arena\\"), (std::vector<std::string>{"Arena\\Build1"}));
    const u32 build1 = IdOf(0, "Arena\\Build1");
    // The display name is the part after the last backslash.
    EXPECT_EQ(U8(AcctCliTemplateDisplayName(build1)), "Build1");
    EXPECT_EQ(U8(AcctCliTemplateDisplayName(IdOf(0, "Top"))), "Top");
    EXPECT_EQ(AcctCliTemplateStorage(build1), 0u);
    EXPECT_EQ(AcctCliTemplateKind(build1), 0u);
    // Names the rule would change lead to no file; they are passed by.
    const Lines log = s.log.Take();
    // v1.2 would be cleaned to v12, and a load by that name would look for v12.txt. Each entry
    // passed by leaves one log line.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("Odd.Folder is no template name"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("v1.2.txt is no template name"), std::string::npos) << log[1];

    // A second scan does nothing; new files show only after an unload.
    std::ofstream(s.docs.Skills("Later.txt")) << "OwAAAAAAAAAAAAAA";
    AcctCliTemplateScan(0);
    EXPECT_EQ(s.events.Take(), Lines{});
    EXPECT_EQ(IdOf(0, "Later"), 0u);
    // The ids are collected before the unload, since the names can't be looked up afterwards.
    const std::vector<u32> ids = {IdOf(0, "Broken"), IdOf(0, "Large"), IdOf(0, "Top"), IdOf(0, "Arena\\Build1"),
                                  IdOf(0, "Arena\\Deep\\Two")};
    AcctCliTemplateUnload(0);
    Lines removed;
    for (u32 id : ids)
        removed.push_back(Id(0x10000003, id));
    // One removal is broadcast per template, in id order; the folders vanish without an event.
    EXPECT_EQ(s.events.Take(), removed);
    EXPECT_EQ(AcctCliTemplateIsScanned(0), 0u);
    EXPECT_EQ(Folders(0, u""), std::vector<std::string>{});
    AcctCliTemplateScan(0);
    EXPECT_NE(IdOf(0, "Later"), 0u);

    char16_t root[OS_MAX_PATH];
    // The root path needs no scan: kind 1 has not been scanned here.
    AcctCliTemplateRootPath(1, root);
    EXPECT_EQ(U8(root), s.docs.folder + "/Templates/Equipment");
}

TEST(AcctTemplates, AFolderListsOnlyWhatBeginsWithItsPath) {
    Store s(false);
    for (const char* rel : {"Arena/Build1.txt", "X/Arena/B.txt", "MyArena/C.txt", "X/Arena/Deep/D.txt"}) {
        fs::create_directories(fs::path(s.docs.Skills(rel)).parent_path());
        std::ofstream(s.docs.Skills(rel)) << "OwAAAAAAAAAAAAAA";
    }
    AcctCliTemplateScan(0);
    const struct {
        const char16_t* folder;
        std::vector<std::string> folders, templates;
    } cases[] = {
        {u"", {"Arena", "MyArena", "X"}, {}},
        {u"Arena\\", {}, {"Arena\\Build1"}},
        {u"X\\", {"X\\Arena"}, {}},
        {u"X\\Arena\\", {"X\\Arena\\Deep"}, {"X\\Arena\\B"}},
        {u"arena\\", {}, {}},
    };
    for (const auto& c : cases) {
        // The files here are made in no particular order, and this test is about membership only,
        // so both sides are compared sorted.
        auto sorted = [](std::vector<std::string> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        EXPECT_EQ(sorted(Folders(0, c.folder)), c.folders) << U8(c.folder);
        EXPECT_EQ(sorted(InFolder(0, c.folder)), c.templates) << U8(c.folder);
    }
}

TEST(AcctTemplates, LoadingReadsDecodesAndKeeps) {
    Store s;
    AcctCliTemplateScan(0);
    AcctCliTemplateScan(1);
    AcctSkillTemplate skill;
    // Starts at 9, outside the results 0 to 3, so that the load has to write it.
    u32 result = 9;
    const u32 build1 = IdOf(0, "Arena\\Build1");
    ASSERT_EQ(AcctCliLoadSkillTemplate(build1, &skill, &result), 1u);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(skill.primary, 10u);
    EXPECT_EQ(skill.secondary, 4u);
    // With the file gone, the second load can only succeed from the record. The structure is
    // cleared first to show that the load fills it again.
    fs::remove(s.docs.Skills("Arena/Build1.txt"));
    skill = {};
    EXPECT_EQ(AcctCliLoadSkillTemplate(build1, &skill, &result), 1u) << "kept from the first load";
    EXPECT_EQ(skill.primary, 10u);
    ASSERT_EQ(AcctCliLoadSkillTemplate(IdOf(0, "Arena\\Deep\\Two"), &skill, &result), 1u) << "a line end after the code";
    EXPECT_EQ(skill.primary, 3u);

    const struct {
        const char* name;
        u32 ret, result;
    } failures[] = {{"Broken", 0, 0}, {"Large", 0, 2}};
    for (const auto& f : failures) {
        // A nonzero value is put in first, so that a failed load which leaves the output alone
        // would be noticed.
        skill.primary = 7;
        EXPECT_EQ(AcctCliLoadSkillTemplate(IdOf(0, f.name), &skill, &result), f.ret) << f.name;
        EXPECT_EQ(result, f.result) << f.name;
        EXPECT_EQ(skill.primary, 0u) << f.name << ": the output is zeroed";
    }
    // Top was scanned but never loaded, so its record holds no code yet and the missing file gives
    // 2, unlike Build1 above.
    fs::remove(s.docs.Skills("Top.txt"));
    EXPECT_EQ(AcctCliLoadSkillTemplate(IdOf(0, "Top"), &skill, &result), 0u);
    EXPECT_EQ(result, 2u);

    AcctEquipTemplate gear;
    ASSERT_EQ(AcctCliLoadEquipmentTemplate(IdOf(1, "Gear"), &gear, &result), 1u);
    EXPECT_EQ(result, 3u);
    ASSERT_EQ(gear.itemCount, 1u) << "the file's item of slot 7 is dropped: no template stores that slot";
    EXPECT_EQ(gear.items[0].item, 17u);
    EXPECT_EQ(gear.items[0].upgrades[1], 389u);
    // gear was declared without initial values, so the zeros behind the last kept item come from
    // the load itself.
    EXPECT_EQ(gear.items[1].item, 0u);
    EXPECT_EQ(gear.items[1].colour, 0u);
    EXPECT_EQ(s.events.Take(), (Lines{"0x10000004 0", "0x10000004 1"})) << "loading broadcasts nothing";
}

TEST(AcctTemplates, SavedCodesReadBackWithTheIndependentCodec) {
    Store s(false);
    AcctSkillTemplate skill = Skill(2, 7);
    skill.attributeCount = 1;
    skill.attributes[0] = 5;
    skill.ranks[0] = 12;
    u32 result = 9;
    // The name is cleaned before use: the outer spaces and the question mark go, and the folders
    // New and Sub are created on the way. No scan is needed before a save.
    ASSERT_EQ(AcctCliSaveSkillTemplate(0, u"  New\\Sub\\Mine? ", &skill, &result), 1u);
    EXPECT_EQ(result, 3u);
    const u32 mine = IdOf(0, "New\\Sub\\Mine");
    ASSERT_NE(mine, 0u);
    EXPECT_EQ(s.events.Take(), (Lines{Id(0x10000002, mine)}));
    const std::string first = s.docs.temp.Path() + "/first.txt";
    // Copied aside now, because the second save under this name overwrites the file and the tool
    // is to read both versions.
    fs::copy_file(s.docs.Skills("New/Sub/Mine.txt"), first);

    AcctEquipTemplate gear = {};
    gear.itemCount = 1;
    // One item of slot 5: item 300 with two upgrades, 388 and 4, and colour 9. The tool prints the
    // colour before the upgrades and leaves out the unused third one.
    gear.items[0] = {5, 300, 2, {388, 4, 0}, 9};
    ASSERT_EQ(AcctCliSaveEquipmentTemplate(0, u"Kit", &gear, &result), 1u);
    const u32 kit = IdOf(1, "Kit");
    EXPECT_EQ(s.events.Take(), (Lines{Id(0x10000002, kit)}));

    // Saving over a name updates the record.
    skill.primary = 3;
    ASSERT_EQ(AcctCliSaveSkillTemplate(0, u"New\\Sub\\Mine", &skill, &result), 1u);
    // The id stays the same, and the event is 0x10000005 for a change instead of 0x10000002 for a
    // new template.
    EXPECT_EQ(s.events.Take(), (Lines{Id(0x10000005, mine)}));
    EXPECT_EQ(Tool("read '" + first + "' '" + s.docs.Equipment("Kit.txt") + "' '" + s.docs.Skills("New/Sub/Mine.txt") + "'"),
              "skill 2 7 1 5 12 0 0 0 0 0 0 0 0\n"
              "equip 1 5 300 2 9 388 4\n"
              "skill 3 7 1 5 12 0 0 0 0 0 0 0 0\n");
    AcctSkillTemplate back;
    ASSERT_EQ(AcctCliLoadSkillTemplate(mine, &back, &result), 1u);
    EXPECT_EQ(back.primary, 3u);

    // The name is cleaned to nothing, which gives result 1 before any file is touched.
    EXPECT_EQ(AcctCliSaveSkillTemplate(0, u" . ", &skill, &result), 0u);
    EXPECT_EQ(result, 1u);
    // A file where a folder must go.
    std::ofstream(s.docs.Skills("Blocked")) << "x";
    // Blocked is a plain file, so no folder of that name can be made and the save ends with 2.
    EXPECT_EQ(AcctCliSaveSkillTemplate(0, u"Blocked\\Inner", &skill, &result), 0u);
    EXPECT_EQ(result, 2u);
    // Neither failed save broadcasts, so listeners hear only of templates that were stored.
    EXPECT_EQ(s.events.Take(), Lines{});
}

TEST(AcctTemplates, RenameKeepsTheCodeAndDeleteFreesTheId) {
    Store s;
    AcctCliTemplateScan(0);
    // Drops the event of the scan, so that the later comparisons see only what renaming and
    // deleting send.
    s.events.Take();
    const u32 top = IdOf(0, "Top");
    u32 result = 9;
    // The refusal leaves everything as it was: the file, the id and the listeners.
    EXPECT_EQ(AcctCliTemplateRename(top, u"Arena\\Build1", &result), 0u);
    EXPECT_EQ(result, 2u) << "an existing file is not overwritten";
    EXPECT_TRUE(fs::exists(s.docs.Skills("Top.txt")));
    EXPECT_EQ(IdOf(0, "Top"), top);
    EXPECT_EQ(s.events.Take(), Lines{});

    // Never loaded: the file's own code moves to the new name.
    ASSERT_EQ(AcctCliTemplateRename(top, u"Renamed", &result), 1u);
    EXPECT_EQ(result, 3u);
    const u32 renamed = IdOf(0, "Renamed");
    // The new record is made while the old one still exists, so it gets another id, and its event
    // comes before the removal. Code that holds the old id must look the template up again.
    EXPECT_EQ(s.events.Take(), (Lines{Id(0x10000002, renamed), Id(0x10000003, top)}));
    EXPECT_FALSE(fs::exists(s.docs.Skills("Top.txt")));
    EXPECT_EQ(Tool("read '" + s.docs.Skills("Renamed.txt") + "'"), "skill 3 0 0 0 0 0 0 0 0 0 0\n");
    // The code is decoded before anything is written, so a broken file is refused with 0 and never
    // copied under a new name.
    EXPECT_EQ(AcctCliTemplateRename(IdOf(0, "Broken"), u"Fixed", &result), 0u);
    EXPECT_EQ(result, 0u) << "an undecodable template stays where it is";
    EXPECT_TRUE(fs::exists(s.docs.Skills("Broken.txt")));

    ASSERT_EQ(AcctCliTemplateDelete(renamed, &result), 1u);
    EXPECT_EQ(result, 3u);
    EXPECT_FALSE(fs::exists(s.docs.Skills("Renamed.txt")));
    const AcctSkillTemplate skill = Skill(1, 0);
    ASSERT_EQ(AcctCliSaveSkillTemplate(0, u"Fresh", &skill, &result), 1u);
    // The rename had freed the id of Top earlier, yet the id freed last is the one handed out. An
    // id kept after a delete may therefore mean a different template.
    EXPECT_EQ(IdOf(0, "Fresh"), renamed) << "the freed id comes back first";
    EXPECT_EQ(s.events.Take(), (Lines{Id(0x10000003, renamed), Id(0x10000002, renamed)}));

    fs::remove(s.docs.Skills("Fresh.txt"));
    // The file is deleted before the record. As the file is already gone, this fails with 2 and
    // the record stays listed.
    EXPECT_EQ(AcctCliTemplateDelete(renamed, &result), 0u);
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(IdOf(0, "Fresh"), renamed) << "kept when its file cannot be deleted";
}

TEST(AcctTemplates, CodeKindsAndTheForwarders) {
    // Codes are only text in memory here, so a world without a documents folder is enough.
    World world;
    AcctSkillTemplate skill = Skill(3, 5);
    TArray<char16_t> code;
    AcctCliTemplateEncodeSkills(&skill, &code);
    // The code itself tells its kind: 0 for skills, 1 for equipment and 2 for text that is
    // neither.
    EXPECT_EQ(AcctCliTemplateCodeKind(code.Ptr()), 0u);
    AcctSkillTemplate back = {};
    EXPECT_EQ(AcctCliTemplateDecodeSkills(code.Ptr(), &back), 1u);
    EXPECT_EQ(back.secondary, 5u);
    // The template has no attributes or skills, so nothing in it needs secondary 5. The question
    // only reports this, while the trim below gives the same answer and also sets the secondary to
    // 0.
    EXPECT_EQ(AcctCliTemplateUsesSecondary(&back), 0u);
    EXPECT_EQ(back.secondary, 5u) << "asking changes nothing";
    EXPECT_EQ(AcctCliTemplateTrimSecondary(&back), 0u);
    EXPECT_EQ(back.secondary, 0u);
    AcctEquipTemplate gear = {};
    // The array still holds the skill code; the encoder replaces it instead of appending.
    AcctCliTemplateEncodeEquipment(&gear, &code);
    EXPECT_EQ(AcctCliTemplateCodeKind(code.Ptr()), 1u);
    EXPECT_EQ(AcctCliTemplateDecodeEquipment(code.Ptr(), &gear), 1u);
    EXPECT_EQ(AcctCliTemplateCodeKind(u""), 2u);
    EXPECT_EQ(AcctCliTemplateCodeKind(u"Hello there"), 2u);
}

TEST(AcctTemplatesFatal, ProgrammingErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Store s(false);
    u32 result;
    AcctEquipTemplate gear;
    const AcctSkillTemplate skill = Skill(1, 0);
    // Made before the death statements so that they have a valid id of kind 0. Each statement runs
    // in a child process, so the store here stays unchanged between them.
    AcctCliSaveSkillTemplate(0, u"Top", &skill, &result);
    const u32 top = IdOf(0, "Top");
    ASSERT_NE(top, 0u);
    EXPECT_DEATH(AcctCliTemplateScan(2), "AcctCliTemplate");
    EXPECT_DEATH(AcctCliTemplateIsScanned(2), "AcctCliTemplate");
    EXPECT_DEATH(AcctCliTemplateName(999), "AcctCliTemplate");
    EXPECT_DEATH(AcctCliTemplateFolderName(0), "AcctCliTemplate");
    // The id is valid but of kind 0: asking for it as equipment is a caller's mistake, not a load
    // failure, and so gives no result code.
    EXPECT_DEATH(AcctCliLoadEquipmentTemplate(top, &gear, &result), "AcctCliTemplate");
    EXPECT_DEATH(AcctCliSaveSkillTemplate(1, u"x", &skill, &result), "AcctCliTemplate");
    // The result pointer is required even when the caller has no use for it.
    EXPECT_DEATH(AcctCliSaveSkillTemplate(0, u"x", &skill, nullptr), "AcctCliTemplate");
    // Renaming checks its arguments under another name than the other calls, hence the different
    // text expected here and in the next line.
    EXPECT_DEATH(AcctCliTemplateRename(top, nullptr, &result), "AcctCliApi");
    EXPECT_DEATH(AcctCliTemplateRename(999, u"x", &result), "AcctCliApi");
    EXPECT_DEATH(AcctCliTemplateDelete(999, &result), "AcctCliTemplate");
}

}  // namespace
