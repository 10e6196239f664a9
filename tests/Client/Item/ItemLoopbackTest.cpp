// The item formats against the independent message catalogue (tools/game/),
// a scripted run of the loopback game server through the item handlers, and
// records sent the client modules' way as the server decodes them.
#include <bit>
#include <fstream>

#include "tests/Client/CatalogueKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Client/Item/ItemTestKit.h"

#include "Text/ConstItem.h"

namespace {

using namespace itemtest;
namespace fs = std::filesystem;

// The catalogue works as a list to tick off: both ExpectTable calls get a pointer to it, and the
// closing check wants it empty. A catalogue format that no table holds therefore shows up as a
// leftover, not just one that differs.
TEST(ItemMsgTables, EqualTheCatalogue) {
    catalogue::Formats oracle = catalogue::Load("item");
    // Stops here when the load failed, since comparing the tables with a short catalogue would
    // only bury the cause under mismatches.
    ASSERT_EQ(oracle.size(), ITCLI_MSG_RECV_COUNT + ITCLI_MSG_SEND_COUNT) << "catalogue.py formats item failed";
    catalogue::ExpectTable("server", ItCliMsgRecvTable(), ITCLI_MSG_RECV_COUNT, &oracle);
    catalogue::ExpectTable("client", ItCliMsgSendTable(), ITCLI_MSG_SEND_COUNT, &oracle);
    EXPECT_TRUE(oracle.empty()) << oracle.size() << " catalogue formats have no table entry";
}

// A JSON string of UTF-16 units.
std::string Json(const std::vector<TextWord>& units) {
    std::string s = "\"";
    for (TextWord u : units) {
        // The terminating zero ends the loop, so the JSON string holds the text units alone.
        if (!u)
            break;
        // One escape is a backslash, the letter u and four hex digits; with the terminator that
        // takes seven of the eight bytes.
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", u);
        s += esc;
    }
    return s + "\"";
}

TEST(ItemLoopback, ScriptedMessagesReachTheRecordsAndTheWindows) {
    World world;
    Events events;
    LogCapture log;
    const fs::path dir = peer::FreshDir("tl_item_");
    const std::string name = Json(Coded(300));
    // Bit 31 asks for the model file to be registered; the id that remains, 0x4000, leads the file
    // list checked below.
    const u32 register4000 = 0x80000000u | 0x4000;
    // Item 1 is of type 43 with modifier 647 set to 2, so it also brings in the files of row 2.
    // Its later ItemBase repeats a known id: names and assignment go, but the value 9 set just
    // before stays. The last message raises an event, so waiting for the events covers the whole
    // script.
    std::ofstream(dir / "script.json") << R"({"send": [
 ["ItemBaseNames", {"item": 1, "model_file": )" << register4000 << R"(, "type": 43, "type_byte_2": 0,
   "base_word": 0, "colour_plus_one": 0, "colour_byte": 0, "item_flags": 0, "base_value": 1,
   "name_key": 2, "quantity": 3, "name_data": )" << name << R"(, "modifiers": [{"modifier": )"
                                       << Mod(647, 2) << R"(}]}],
 ["ItemBase", {"item": 2, "model_file": 700, "type": 3, "type_byte_2": 0, "base_word": 0,
   "colour_plus_one": 10, "colour_byte": 3, "item_flags": 0, "base_value": 0}],
 ["ItemNames", {"item": 2, "name_key": 5, "quantity": 258, "name_data": )" << name << R"(, "modifiers": []}],
 ["ItemAssign", {"item": 1, "value": 5, "seconds": )" << std::bit_cast<u32>(2.5f) << R"(}],
 ["ItemTextCell", {"row": 4, "column": 1, "text_1": "one", "text_2": "", "text_3": "3", "text_4": "four"}],
 ["ItemFile", {"item": 2, "file": 20480}],
 ["ItemValue", {"item": 1, "value": 9}],
 ["ItemBase", {"item": 1, "model_file": 800, "type": 43, "type_byte_2": 0, "base_word": 0,
   "colour_plus_one": 0, "colour_byte": 0, "item_flags": 0, "base_value": 0}],
 ["InvCreate", {"inventory": 1, "secondary": 0}],
 ["ItemNotice311", {"value": 1}],
 ["ItemNotice312", {"a": 2, "b": 3}],
 ["ItemNotice317", {"kind": 3, "value": 4}],
 ["ItemNotice317", {"kind": 4, "value": 4}],
 ["ItemNotice318", {"a": 1, "b": 2, "c": 3}],
 ["ItemNotice342", {"a": 5, "b": 6, "c": 7}],
 ["ItemNotice349", {"a": 8, "b": 8}],
 ["ItemNotice349", {"a": 0, "b": 0}],
 ["ItemNotice349", {"a": 8, "b": 9}],
 ["ItemNotice357", {"a": 9, "b": 10, "values": [11]}],
 ["ItemNotice358", {}], ["ItemNotice359", {}], ["ItemNotice360", {}],
 ["ItemNotice361", {"value": 12}],
 ["ItemNotice363", {"a": 13, "b": 14}],
 ["ItemNotice364", {"a": 15, "b": 16, "values": [17, 18, 19]}],
 ["ItemNotice365", {}], ["ItemNotice366", {}],
 ["ItemNotice367", {"value": 20}]
]})";
    // There are fewer lines than messages. The two ItemNotice317 give one line, the three
    // ItemNotice349 give one, and ItemNotice318 gives none. ItemNotice357 carries the single value
    // 11, which its line pads with zeros to three values.
    const Lines want = {
        "0x10000103 1", "0x10000103 1", "0x100000f0 1",  "0x100000f1 2 3", "0x100000e7 0 4",
        "0x10000100 5 6 7", "0x100000f4 8", "0x100000fa 9 10 11 0 0", "0x100000fb", "0x100000fc",
        "0x100000fd", "0x100000fe 12", "0x10000106 13 14", "0x10000105 15 16 17 18 19", "0x10000107",
        "0x10000108", "0x10000109 20",
    };
    gamerun::GameRun run(dir, {ItCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return events.lines.size() >= want.size(); }))
        << events.lines.size() << " events\n" << run.Transcript();
    EXPECT_EQ(events.Take(), want);

    const CItem* first = ItCliItemGet(1);
    EXPECT_EQ(first->flags, 0u) << "base data again: no names, no assignment";
    EXPECT_EQ(first->nameValue, 9u);
    EXPECT_EQ(first->data.modelFileId, 800u);
    EXPECT_EQ(ItCliAssignFindTimer(1), nullptr);
    const CItem* second = ItCliItemGet(2);
    EXPECT_EQ(second->flags, ITCLI_NAMED);
    // The script sent 258, which is 0x102, so 2 remains.
    EXPECT_EQ(second->quantity, 2) << "the low byte";
    // The wire carries the colour plus one: 10 is stored as 9.
    EXPECT_EQ(second->colour, 9);
    EXPECT_EQ(second->colourByte, 3);
    EXPECT_EQ(second->data.nameKey, 5u);
    std::vector<u32> files;
    for (const ItemClient::CFileTable::FileDef* d : world.Items()->files.files)
        files.push_back(d->fileId);
    // Order counts here: the model file of item 1, the non-zero entries of its row, then 20480
    // (0x5000) from ItemFile. Models 700 and 800 came without bit 31 and stay out.
    std::vector<u32> want2 = {0x4000};
    for (u32 i = 1; i <= 6; ++i)
        if (ConstItemSeven(2)[i])
            want2.push_back(ConstItemSeven(2)[i]);
    want2.push_back(0x5000);
    EXPECT_EQ(files, want2);
    const char16_t* cell[4];
    ASSERT_EQ(ItCliTextTableGet(4, 1, cell), 1u);
    EXPECT_EQ(std::u16string(cell[3]), u"four");
    // One line is expected from the whole script, so a message that is refused would show up here
    // as a second one.
    EXPECT_EQ(log.Take(), Lines{"ItCliMsg: message 325 not handled yet"});
    run.ReceivedAfterLeaving();
    ItCliReset();
}

// These records lay a message out as the sender holds it: the id first, then mostly u32 fields,
// even where fewer bytes travel. Arrays have their full capacity, and the count before them tells
// how many entries go out.
struct Rec104 {
    u32 id, item;
};
struct Rec109 {
    u32 id, item, count, targets[4];
};
struct Rec116 {
    u32 id, a, count;
    struct {
        u32 b, c;
    } entries[6];
};
struct Rec117 {
    u32 id, item, bag, slot;
};
struct Rec137 {
    u32 id, inventory, pvpItem, count;
    u16 upgrades[4];
    u32 a, b, c;
};
// Padding would shift the fields. Rec137, for instance, is four u32 (16), four u16 (8) and three
// u32 (12), which makes 36.
static_assert(sizeof(Rec109) == 28 && sizeof(Rec117) == 16 && sizeof(Rec137) == 36);

TEST(ItemLoopback, RecordsSentTheModulesWayAsTheServerDecodesThem) {
    const fs::path dir = peer::FreshDir("tl_item_");
    std::ofstream(dir / "script.json") << "{\"send\": []}";
    gamerun::GameRun run(dir, {ItCliMsgRegister});
    run.Connect();
    // An empty script still leaves this line in the transcript; waiting for it makes sure the
    // server has finished its part before the records go out.
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    CliSendId(123);
    CliSend(Rec104{104, 0xDEADBEEF});
    // The count of 2 cuts the array, so the two trailing zeros are missing from the decoded
    // targets.
    CliSend(Rec109{109, 1, 2, {2, 3, 0, 0}});
    CliSend(Rec116{116, 1, 1, {{2, 3}}});
    // Only the low bytes of a narrow field travel.
    CliSend(Rec117{117, 5, 0x10007, 0x1FF});
    // Three of the four upgrades are counted; 0xFFFF keeps its 16 bits as 65535, while 0x101 in
    // the last field arrives as 1.
    CliSend(Rec137{137, 3, 339, 3, {389, 1, 0xFFFF, 0}, 1, 9, 0x101});
    CliSendId(133);
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (std::vector<std::string>{"ItemSignalA", "ItemAsk item=3735928559", "ItemOnItems item=1 targets=[2,3]",
                                        "Item116 a=1 entries=[{b=2 c=3}]", "ItemMove item=5 bag=7 slot=255",
                                        "PvpItemCreate inventory=3 pvp_item=339 upgrades=[389,1,65535] a=1 b=9 c=1",
                                        "ItemSignalE"}))
        << run.Transcript();
}

TEST(ItemSenders, SendingWithoutAGameConnectionIsFatal) {
    // The threadsafe style runs the test binary afresh for the dying child instead of continuing
    // from a plain fork, which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CliSendId(123), "MsgConn") << "no game connection";
}

}  // namespace
