// The book window on the item client as the loopback game server feeds it
// (tools/login/game_server.py --script): a book item with its book and page
// modifiers and a loose page in the bags, message 312 opening the book, and
// the window's requests as the server decodes them.
#include <fstream>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliMsg.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Client/Item/ItemTestKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace bkloopbacktest {

// Stands in for the game view: the server's open request reaches the book
// window as its class message 64.
FrHandle g_book = 0;
u32 ViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == ITCLI_EVENT_PAIR && g_book && FrFrameIsValid(g_book))
        FrFrameSend(g_book, BK_MSG_OPEN, wparam, 0);
    return FrFrameDefProc(msg, wparam, lparam);
}

class BookLoopback : public ctltest::CtlTest {};

TEST_F(BookLoopback, RequestsReachTheServerWithTheBookAndItsPages) {
    static PrNeighbours pr;
    pr = *PrDefaultNeighbours();
    pr.broadcast = [](u32, const void*, u32) {};
    pr.setTimer = [](EvtTimerFn, u32, float) {};
    pr.killTimer = [](EvtTimerFn, u32) {};
    PrSetNeighbours(&pr);
    PrLoad();
    u32 count = 0;
    const ConstBookPage* pages = ConstBookPages(ConstBookGet(12), &count);
    ASSERT_EQ(count, 9u);
    std::vector<std::string> got;
    {
        itemtest::World world;
        // The world's context has its own texts: the fixture's strings again,
        // for the labels of the open layout.
        TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
        char16_t strings[FILE_NAME_CHARS];
        FileIdToName(ctltest::kFiles[0], strings);
        const char16_t* names[1] = {strings};
        TextSetLanguageFiles(0, 1, names);
        TextSetLanguage(0);
        const auto name = itemtest::Coded(300);
        std::string json = "\"";
        for (TextWord u : name) {
            if (!u)
                break;
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            json += esc;
        }
        json += "\"";
        const auto item = [&](u32 id, u32 key, const std::string& mods) {
            return R"( ["ItemBaseNames", {"item": )" + std::to_string(id) +
                   R"(, "model_file": 900, "type": 0, "type_byte_2": 0, "base_word": 0, "colour_plus_one": 0,
   "colour_byte": 0, "item_flags": 0, "base_value": 0, "name_key": )" +
                   std::to_string(key) + R"(, "quantity": 1, "name_data": )" + json + R"(, "modifiers": [)" + mods +
                   "]}],";
        };
        // Book 12 (a cipher book) with pages 1 and 3 in;
        // the loose second page carried.
        const std::string mods = R"({"modifier": )" + std::to_string(itemtest::Mod(647, 12)) + R"(}, {"modifier": )" +
                                 std::to_string(itemtest::Mod(648, 0b0101)) + "}";
        const auto dir = peer::FreshDir("tl_book_");
        std::ofstream(dir / "script.json") << R"({"send": [)" << item(1, 77, mods) << item(2, pages[1].itemDefId, "")
                                           << R"(
 ["InvCreate", {"inventory": 1, "secondary": 0}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 1, "index": 0, "bag": 2, "slot_count": 4, "container": 0}],
 ["InvPutItem", {"inventory": 1, "item": 1, "bag": 2, "slot": 0}],
 ["InvPutItem", {"inventory": 1, "item": 2, "bag": 2, "slot": 1}],
 ["ItemNotice312", {"a": 1, "b": 0}]
]})";
        const FrHandle view = FrFrameCreate(Parent(), 0, 0, ViewProc, 0, nullptr);
        FrFrameSubscribe(view, ITCLI_EVENT_PAIR);
        g_book = FrFrameCreate(view, 32, 10, BkMainProc, 0, u"Book");
        gamerun::GameRun run(dir, {ItCliMsgRegister});
        run.Connect();
        ASSERT_TRUE(run.PumpUntil([&] { return FrFrameGetChild(g_book, 0) != 0; })) << run.Transcript();
        EXPECT_EQ(BkContextGet()->bookItem, 1u);
        EXPECT_EQ(BkContextGet()->pageMask, 0b0101u);
        const auto notify = [&](u32 code, u32 page) {
            const FrNotifyRecord n{FrFrameGetChild(g_book, 0), 0, code, page, 0, 0};
            FrMsgSendTop(FrHandleToRecord(g_book), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
        };
        notify(BK_REQ_ACTION, 0);
        notify(BK_REQ_TAKE_OUT, 3);
        notify(BK_REQ_PUT_IN, 2);
        notify(BK_REQ_PUT_IN, 5);  // not carried: nothing
        FrFrameDestroy(view);
        g_book = 0;
        for (const std::string& line : run.ReceivedAfterLeaving())
            if (line.rfind("Item", 0) == 0)
                got.push_back(line);
        ItCliReset();
    }
    // The item kit's world takes the text slot's registration with it; the
    // fixture's own context still holds a text context to free.
    TextRegisterSlot();
    PrSetNeighbours(nullptr);
    PrTestReset();
    EXPECT_EQ(got, (std::vector<std::string>{"ItemAsk item=1", "ItemChoice item=1 choice=2 bag=0 value=255",
                                             "ItemPair item=1 second_item=2 value=1"}));
}

}  // namespace bkloopbacktest
