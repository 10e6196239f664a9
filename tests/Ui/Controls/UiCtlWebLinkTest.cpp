// Web links: the address and tooltip of every link kind, the page names
// checked against the link model in tools/, and the control's messages.
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/os/OsUrl.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrMouse.h"
#include "Platform/PlatExec.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlWebLink.h"
#include "Ui/Controls/UiServices.h"
#include "Ui/Controls/UiTip.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// Checks the text of web links in two ways, against a table of whole addresses and against the
// page names printed by a Python model run as a child process, and then works the control that
// opens them. The fixture swaps two services before each test: opening an address only records it
// in g_opened, and map records come from FakeMission, so results depend neither on a browser nor
// on game data. Each wiki address is kWiki followed by a page name. The last test sends the
// control values it must refuse, and expects the process to end.
const std::string kWiki = "https://wiki.tolvanir.example/wiki/";

// Global because the service is a plain function without a context pointer. It outlives a single
// test, so SetUp clears it.
std::vector<std::string> g_opened;
void RecordOpen(const char* address) {
    // The text is copied into a string here, so the address need not outlive the call.
    g_opened.push_back(address);
}

// Maps of the test table: every third one explorable (type word 2).
const ConstMissionRecord* FakeMission(u32 map) {
    // Static, so the pointers returned stay valid. All maps of one type share a record, which
    // serves because only the type is read from it.
    static ConstMissionRecord explorable{}, other{};
    explorable.mapType = 2;
    other.mapType = 19;
    return map % 3 == 0 ? &explorable : &other;
}
u32 MapOfType(bool explorable) {
    // Must agree with FakeMission: 300 divides by 3 and is explorable, while 301 leaves 1 and is
    // not.
    return explorable ? 300 : 301;
}

class UiCtlWebLinkTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
        // Pins the language, so the expected addresses don't depend on what ran before.
        OsUrlSetLanguage(0);
        g_opened.clear();
        // Starts from the default services and replaces only the two that the links need faked.
        UiServices s = *UiDefaultServices();
        s.openUrlString = RecordOpen;
        s.missionGet = FakeMission;
        UiSetServices(&s);
    }
    void TearDown() override {
        UiSetServices(nullptr);
        CtlTest::TearDown();
    }
    FrHandle parent = 0;
};

// What first and second mean depends on the kind: for a map they are its number and a flag of 0 or
// 1, for most kinds only first counts, and guild is read only for guild links.
struct WebLinkCase {
    u32 kind;
    u32 first, second;
    std::u16string guild;
    std::string address, tip;
};

std::string Address(const WebLinkCase& c) {
    char out[UI_WEBLINK_ADDRESS_SIZE];
    // The function takes no buffer size, so the buffer must have UI_WEBLINK_ADDRESS_SIZE bytes.
    // The link only borrows the guild pointer, which lives in the case.
    UiWebLinkAddress(UiWebLink{c.kind, c.guild.c_str(), c.first, c.second}, out);
    return out;
}
std::string Tip(const std::string& address) {
    char out[UI_WEBLINK_ADDRESS_SIZE];
    UiWebLinkTipText(address.c_str(), out, sizeof out);
    return out;
}

TEST_F(UiCtlWebLinkTest, EveryKindHasItsAddressAndTooltip) {
    const u32 explorable = MapOfType(true), mission = MapOfType(false);
    ASSERT_TRUE(explorable && mission);
    const std::string host = "wiki.tolvanir.example";
    // With flag 0 a map is an outpost whatever its type: 876 divides by 3, so FakeMission calls it
    // explorable, yet it gives Outpost_876. With flag 1 the type decides. In guild names a space
    // becomes an underscore and other special characters become percent escapes of their UTF-8
    // bytes, so é gives %C3%A9, and even the dot gives %2E.
    const WebLinkCase cases[] = {
        {UI_LINK_ADDRESS, 4, 0, u"", "https://www.tolvanir.example/support/game-home.html",
         "www.tolvanir.example/support/game-home.html"},
        {UI_LINK_ADDRESS, 20, 0, u"", kWiki + "Main_Page", host},
        {UI_LINK_QUEST, 1439, 0, u"", kWiki + "Game_link:Quest_1439", host},
        {UI_LINK_SKILL, 0, 0, u"", kWiki + "Game_link:Skill_0", host},
        {UI_LINK_PROFESSION, 10, 0, u"", kWiki + "Game_link:Skills_for_profession_10", host},
        {UI_LINK_MAP, 876, 0, u"", kWiki + "Game_link:Outpost_876", host},
        {UI_LINK_MAP, explorable, 1, u"", kWiki + "Game_link:Explorable_" + std::to_string(explorable), host},
        {UI_LINK_MAP, mission, 1, u"", kWiki + "Game_link:Mission_" + std::to_string(mission), host},
        {UI_LINK_GUILD, 0, 0, u"Red Dawn", kWiki + "Guild:Red_Dawn", host},
        {UI_LINK_GUILD, 0, 0, u"Caf\u00e9 Noir", kWiki + "Guild:Caf%C3%A9_Noir", host},
        {UI_LINK_GUILD, 0, 0, u"\u9f8d\u306e \u7259", kWiki + "Guild:%E9%BE%8D%E3%81%AE_%E7%89%99", host},
        {UI_LINK_GUILD, 0, 0, u"A+B/c.d", kWiki + "Guild:A%2BB%2Fc%2Ed", host},
    };
    for (const WebLinkCase& c : cases) {
        const std::string address = Address(c);
        EXPECT_EQ(address, c.address) << c.kind << " " << c.first;
        // Spaces turn into underscores and a real plus into %2B, so a bare plus would mean that
        // the wrong kind of escaping was used.
        EXPECT_EQ(address.find('+'), std::string::npos) << address;
        EXPECT_EQ(Tip(address), c.tip) << address;
    }
    // Plain http addresses lose their scheme too.
    EXPECT_EQ(Tip("http://wiki.example/a/b"), "wiki.example");
    // Hosts starting with www keep their path in the tooltip; others, such as the wiki, are cut
    // down to the host.
    EXPECT_EQ(Tip("http://www.example/a/b"), "www.example/a/b");
}

// Runs a program and gives its standard output.
std::string RunChild(const std::vector<std::string>& argv, int* code) {
    PlatChild* child = PlatChildStart(argv, nullptr);
    // The exit code is left alone when the program can't be started, so the caller must set it to
    // a failing value beforehand.
    if (!child)
        return {};
    std::string out;
    char buf[4096];
    // Reads until the end of the output or a failed read, and only then waits for the exit. The
    // other way round, a child that fills the pipe would block on writing while the test waits for
    // it.
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0;)
        out.append(buf, size_t(n));
    PlatChildWait(child, 60000, code);
    PlatChildClose(child);
    return out;
}

std::string Hex(const std::string& s) {
    std::string out;
    char b[4];
    // Taken as unsigned, so bytes from 0x80 up print as two digits. A signed char holding C3 would
    // widen to ffffffc3 and be cut off by the small buffer.
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

TEST_F(UiCtlWebLinkTest, PageNamesMatchTheLinkModel) {
    std::vector<UiWebLink> links;
    // The links below keep pointers into these strings, so the list must not change once the first
    // link is made.
    std::vector<std::u16string> guilds = {
        u"Red Dawn", u"  lead and trail  ", u"Caf\u00e9 Noir", u"\u9f8d\u306e \u7259",
        u"A+B/c.d~e", u"Stra\u00dfe 99 [Ka]", u"\u00c6on's \u00c5rsenal", u"%20_x",
        u"\U0001F409 Drake"};
    for (const std::u16string& g : guilds)
        links.push_back({UI_LINK_GUILD, g.c_str(), 0, 0});
    for (u32 v : {0u, 77u, 1439u})
        links.push_back({UI_LINK_QUEST, nullptr, v, 0});
    for (u32 v : {0u, 3409u})
        links.push_back({UI_LINK_SKILL, nullptr, v, 0});
    for (u32 v : {0u, 10u})
        links.push_back({UI_LINK_PROFESSION, nullptr, v, 0});
    // Seven maps, each with both flags, make 14 links. Of these maps, 300 and 876 divide by 3 and
    // count as explorable.
    for (u32 map : {1u, 2u, 100u, 500u, MapOfType(true), MapOfType(false), 876u})
        for (u32 flag : {0u, 1u})
            links.push_back({UI_LINK_MAP, nullptr, map, flag});

    // A random number in the file name keeps test processes that share the build directory from
    // overwriting each other's input.
    static const std::string run = std::to_string(std::random_device{}());
    const std::string file = std::string(TL_TEST_BUILD_DIR) + "/weblink_" + run + ".txt";
    {
        // The stream lives in a block of its own, so the file is flushed and closed before the
        // child opens it.
        std::ofstream in(file);
        // One line per link with tabs between the fields: kind, first, second and the map type,
        // which is 0 for other kinds. The model can't call FakeMission, so the type has to be
        // written out for it.
        for (const UiWebLink& l : links) {
            in << l.kind << '\t' << l.first << '\t' << l.second << '\t'
               << (l.kind == UI_LINK_MAP ? FakeMission(l.first)->mapType : 0);
            if (l.kind == UI_LINK_GUILD)
                in << '\t' << Hex(OsWideToUtf8(l.guild));
            in << '\n';
        }
    }
    // Stays -1 if the child never starts, which then fails the check of the exit code.
    int code = -1;
    const std::string out = RunChild(
        {TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/controls/weblink_model.py", file},
        &code);
    // Removed before the assert, which leaves the test at once on failure and would leave the file
    // behind.
    std::remove(file.c_str());
    ASSERT_EQ(code, 0);
    std::istringstream lines(out);
    size_t i = 0;
    for (std::string want; std::getline(lines, want); ++i) {
        // Line i of the output belongs to link i. This guards the index when the model prints too
        // many lines; the count after the loop catches too few.
        ASSERT_LT(i, links.size());
        char page[UI_WEBLINK_ADDRESS_SIZE], address[UI_WEBLINK_ADDRESS_SIZE];
        UiWebLinkPageName(links[i], page, sizeof page);
        UiWebLinkAddress(links[i], address);
        EXPECT_EQ(page, want) << i;
        EXPECT_EQ(address, kWiki + want) << i;
    }
    EXPECT_EQ(i, links.size());
}

TEST_F(UiCtlWebLinkTest, TheControlOpensItsLinkAndKeepsItsTooltip) {
    FrHandle w = Control(parent, UiCtlWebLinkProc, 0, 0, "W", {100, 100, 300, 130});
    FrHandle button = FrFrameGetChild(w, 0);
    ASSERT_TRUE(button);
    EXPECT_TRUE(FrFrameHasProc(button, CtlTextBtnProc));
    EXPECT_TRUE(FrFrameHasTip(button));
    u32 ready = 0;
    FrFrameSend(w, UI_WEBLINK_MSG_GET_READY, FrParam(&ready), 0);
    EXPECT_EQ(ready, 1u);
    FrFrameSend(button, CTL_TEXTBTN_MSG_CLICK, 0, 0);  // address 4 from creation
    // Each link message replaces the link before it, and a click on the button opens whichever is
    // current. The three clicks therefore give three addresses in order, starting with the one the
    // control was created with.
    FrFrameSend(w, UI_WEBLINK_MSG_GUILD, FrParam(u"Red Dawn"), 0);
    FrFrameSend(button, CTL_TEXTBTN_MSG_CLICK, 0, 0);
    FrFrameSend(w, UI_WEBLINK_MSG_MAP, 12, 0);
    FrFrameSend(button, CTL_TEXTBTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(g_opened, (std::vector<std::string>{
                            "https://www.tolvanir.example/support/game-home.html",
                            kWiki + "Guild:Red_Dawn", kWiki + "Game_link:Outpost_12"}));
    // The button fills the height from the left.
    Paint();
    FrPoint pos{};
    FrSize size{};
    FrFrameGetGeometry(button, &pos, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 0);
    EXPECT_FLOAT_EQ(size.height, 30);
    // Measured as its button, 8 taller with style 0x400.
    FrSize plain{}, tall{};
    FrFrameMeasure(&plain, w, FrSize{0, 0});
    FrHandle w2 = Control(parent, UiCtlWebLinkProc, 0x400, 0, "W2");
    FrFrameSend(w2, UI_WEBLINK_MSG_SET_LABEL, FrParam(TextEncodeId(kApple)), 0);
    // Both controls get the same label, so the difference of 8 can come only from the style.
    FrFrameSend(w, UI_WEBLINK_MSG_SET_LABEL, FrParam(TextEncodeId(kApple)), 0);
    // The labels are given as text ids, and the sizes are measured once their text has arrived.
    Deliver();
    FrFrameMeasure(&plain, w, FrSize{0, 0});
    FrFrameMeasure(&tall, w2, FrSize{0, 0});
    EXPECT_FLOAT_EQ(tall.height, plain.height + 8);
    EXPECT_GT(plain.width, 0);
    // Its tooltip is the wide text tooltip.
    Paint();
    Move(105, 115);
    const FrHandle tip = FrGetTipWindow();
    ASSERT_TRUE(tip);
    EXPECT_TRUE(FrFrameHasProc(tip, UiTipProc));
    EXPECT_TRUE(FrFrameTestStyle(tip, UI_WEBLINK_TIP_STYLE));
    Move(600, 600);
    EXPECT_FALSE(FrGetTipWindow());
    TArray<char16_t> label;
    FrFrameSend(w, UI_WEBLINK_MSG_GET_LABEL, FrParam(&label), 0);
    EXPECT_EQ(std::u16string(label.Ptr()), u"apple");
    // The button's text notice reaches the parent as notification 7.
    TakeNotes();
    FrFrameSend(w, UI_WEBLINK_MSG_SET_LABEL, FrParam(TextEncodeId(kAb)), 0);
    Deliver();
    Log notes = TakeNotes();
    ASSERT_FALSE(notes.empty());
    // Compares only the start of the note, so a value after the 7 does no harm.
    EXPECT_EQ(notes.back().rfind("W7", 0), 0u) << notes.back();
}

using UiCtlWebLinkDeathTest = UiCtlWebLinkTest;

TEST_F(UiCtlWebLinkDeathTest, ValuesOutOfRangeAreFatal) {
    // In this style GoogleTest starts the test program anew for each death check and runs the test
    // up to that statement, so the child builds its own fixture and control.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrHandle w = Control(parent, UiCtlWebLinkProc, 0, 0, "W", {100, 100, 300, 130});
    // Quest, map, skill and profession each use the first number past the range: 1439, 876, 3409
    // and 10 are still accepted in the tests above. An empty guild name is refused just like a
    // null one, and a map flag must be 0 or 1.
    const std::tuple<u32, FrParam, FrParam, const char*> cases[] = {
        {UI_WEBLINK_MSG_ADDRESS, 0, 0, "address number"},
        {UI_WEBLINK_MSG_ADDRESS, 52, 0, "address number"},
        {UI_WEBLINK_MSG_QUEST, 1440, 0, "quest"},
        {UI_WEBLINK_MSG_GUILD, FrParam(u""), 0, "guild name"},
        {UI_WEBLINK_MSG_GUILD, 0, 0, "guild name"},
        {UI_WEBLINK_MSG_MAP, 877, 0, "map"},
        {UI_WEBLINK_MSG_MAP, 5, 2, "map"},
        {UI_WEBLINK_MSG_SKILL, 3410, 0, "skill"},
        {UI_WEBLINK_MSG_PROFESSION, 11, 0, "profession"},
    };
    // Each message dies in a child process, so the control here stays usable for the next case.
    // The text is looked for in what the child wrote to standard error, which shows that the right
    // check stopped it.
    for (const auto& [id, a, b, text] : cases)
        EXPECT_DEATH(FrFrameSend(w, id, a, b), text) << id;
}

}  // namespace
