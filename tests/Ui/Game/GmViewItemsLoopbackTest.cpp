// The item requests and the item drop the view's dialogs answer with,
// through the item and character clients, as the loopback game server
// (tools/login/game_server.py --script) decodes what they send.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliMsg.h"
#include "Text/TextCoded.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewEvents7.h"
#include "Ui/Game/GmViewMouse.h"
#include "Ui/Game/GmViewWindows.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace GmViewItemsLoopbackTest {

u32 ViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    u32 result = 0;
    if (GmViewEvents7Message(msg, wparam, lparam, &result))
        return result;
    return FrFrameDefProc(msg, wparam, lparam);
}

class GmViewItemsLoopback : public ctltest::CtlTest {};

TEST_F(GmViewItemsLoopback, SalvageAnswersAndDropsReachTheServer) {
    const auto dir = peer::FreshDir("tl_gmviewitems_");
    std::ofstream(dir / "script.json") << "{\"send\": []}";
    gamerun::GameRun run(dir, {CharMsgRegister, ItCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    std::vector<std::string> got;
    {
        chclirequestkit::Scope scope;
        scope.Restore();  // a competitive map: drops go

        // The items are the test's; requests and drops are the clients' own.
        static GmViewItemNeighbours items;
        items = *GmViewItemDefaultNeighbours();
        items.exists = [](u32 item) { return item == 202 ? 1u : 0u; };
        GmViewItemSetNeighbours(&items);
        static GmViewNeighbours v;
        v = *GmViewDefaultNeighbours();
        v.mapInfo = [](GmViewMapInfo* out) {
            *out = {};
            out->instanceType = 1;
        };
        GmViewSetNeighbours(&v);
        const FrHandle view = FrFrameCreate(Parent(), 0, 0, ViewProc, 0, nullptr);
        GmViewEvents7Begin(view);
        auto answer = [&](u32 id, u32 code, FrParam value, FrParam second = 0) {
            FrHandle c = FrFrameGetChild(view, id);
            if (!c)
                c = FrFrameCreate(view, 0, id, GmViewStandInWindowProc, 0, nullptr);
            if (id == GM_VIEW_ITEM_QUESTION)
                FrFrameSetUserData(c, 202);
            FrFrameNotifyParent(c, code, value, second);
        };
        answer(GM_VIEW_SALVAGE_ASK, 11, 0);
        answer(GM_VIEW_SALVAGE_ASK_RARE, 11, 0);
        answer(GM_VIEW_SALVAGE_ASK, 9, 0);
        // The quantity dialog answers {item, count}.
        answer(GM_VIEW_QUANTITY_DIALOG, 6, 203, 1);
        answer(GM_VIEW_QUANTITY_DIALOG, 6, 202, 3);
        answer(GM_VIEW_ITEM_QUESTION, 11, 0);  // the sale confirmation
        FrFrameDestroy(view);
        GmViewItemSetNeighbours(nullptr);
        GmViewSetNeighbours(nullptr);

        for (const std::string& line : run.ReceivedAfterLeaving())
            if (line.rfind("ItemSignal", 0) == 0 || line.rfind("ItemRequestView", 0) == 0)
                got.push_back(line);
    }
    // The character kit's scope takes the text slot's registration with it;
    // the fixture's own context still holds a text context to free.
    TextRegisterSlot();
    EXPECT_EQ(got, (std::vector<std::string>{"ItemSignalC", "ItemSignalB", "ItemSignalA",
                                             "ItemRequestView item=202 flag=3", "ItemRequestView item=202 flag=1"}))
        << run.Transcript();
}

}  // namespace GmViewItemsLoopbackTest
