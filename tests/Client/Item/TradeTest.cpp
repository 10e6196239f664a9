// The trade session client: its formats against the catalogue, the results
// of the waiting request, the partner's offer, and a session with the
// loopback game server.
#include <fstream>
#include <map>

#include "Client/Item/TrdCli.h"
#include "tests/Client/CatalogueKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Client/Item/ItemTestKit.h"

namespace {

using namespace itemtest;
namespace fs = std::filesystem;

// The map serves both as the subscription list and as the payload size of each code; a code that
// is absent goes to the default procedure unrecorded.
const std::map<u32, u32> kPayload = {
    {TRDCLI_EVENT_ITEM_OFFERED, 1}, {TRDCLI_EVENT_ITEM_WITHDRAWN, 1}, {TRDCLI_EVENT_CANCELLED, 0},
    {TRDCLI_EVENT_PARTNER_GOLD, 0}, {TRDCLI_EVENT_ENDED, 0},          {TRDCLI_EVENT_OPENED, 2},
    {TRDCLI_EVENT_SIGNAL_6, 0},     {TRDCLI_EVENT_PARTNER_OFFER, 0},  {TRDCLI_EVENT_RESULT_3, 0},
    {TRDCLI_EVENT_VALUE_2, 1},      {TRDCLI_EVENT_REFUSED, 0},        {TRDCLI_EVENT_AGREED, 0},
};

// "0x10000101 5": each trade event and its payload.
struct TradeEvents {
    static inline Lines* s_lines;
    Lines lines;
    static u32 Proc(const FrMessage* m, FrParam w, FrParam l) {
        const auto it = kPayload.find(m->id);
        if (it == kPayload.end() || !s_lines)
            return FrFrameDefProc(m, w, l);
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x", m->id);
        std::string line = text;
        // A payload has to be present exactly when the map gives the code words; the loop checks
        // the pointer again before reading.
        EXPECT_EQ(w == 0, it->second == 0) << line;
        for (u32 i = 0; w && i < it->second; ++i)
            line += " " + std::to_string(reinterpret_cast<const u32*>(w)[i]);
        s_lines->push_back(line);
        return 0;
    }
    TradeEvents() {
        s_lines = &lines;
        FrFrameRecordCreate(nullptr, 0, 0, Proc, 0, nullptr);
        const FrHandle frame = FrFrameCreate(0, 0, 1, Proc, 0, nullptr);
        for (const auto& [code, words] : kPayload)
            FrFrameSubscribe(frame, code);
    }
    ~TradeEvents() {
        // Recording stops before the frames are destroyed, and the root is looked up afresh, so a
        // root that is already gone is tolerated.
        s_lines = nullptr;
        if (FrFrameRecord* r = FrRootRecordOrNull())
            FrFrameRecordDestroy(r);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
        FrFormShutdown();
    }
    Lines Take() {
        Lines out;
        out.swap(lines);
        return out;
    }
};

// Slot 22 for the contexts the world makes.
struct TradeSlot {
    // Must be constructed before the World whose context is to carry the slot, and outlive it, so
    // that the destroy function is still registered when the context goes.
    TradeSlot() { TrdCliRegisterSlot(); }
    ~TradeSlot() {
        PropRegisterCreate(CLI_SLOT_TRADE, nullptr);
        PropRegisterDestroy(CLI_SLOT_TRADE, nullptr);
    }
};

// A server message as the decoder hands it over.
template <class... W>
void Deliver(u32 id, W... words) {
    // Word 0 is the message id and the arguments follow. Two spare zero words keep the record
    // longer than its arguments. The handler is called directly, so this path does not test the
    // decoding of wire bytes.
    const u32 record[] = {id, u32(words)..., 0, 0};
    const CliRecvDef& def = TrdCliMsgRecvTable()[id];
    // The table is indexed by message id, and this confirms that the entry found is the one meant.
    // A failed ASSERT leaves only Deliver, not the calling test.
    ASSERT_EQ(def.format[0], id);
    ASSERT_EQ(def.handler(record, nullptr), 1u);
}

std::vector<std::string> Offer(bool own) {
    u32 gold = 0, count = 0;
    const TrdCliEntry* entries = nullptr;
    (own ? TrdCliGetOwnOffer : TrdCliGetPartnerOffer)(&gold, &count, &entries);
    // The first line is the gold, then one line per entry in list order as item x quantity: gold
    // 250 with two of item 11 gives "gold 250", "11x2".
    std::vector<std::string> out = {"gold " + std::to_string(gold)};
    for (u32 i = 0; i < count; ++i)
        out.push_back(std::to_string(entries[i].itemId) + "x" + std::to_string(entries[i].quantity));
    return out;
}

TEST(TradeMsgTables, EqualTheCatalogue) {
    // The sizes must agree first. Both tables are then matched against the same oracle, which has
    // to be empty at the end, so a catalogue format that neither table claims fails the test.
    catalogue::Formats oracle = catalogue::Load("trade");
    ASSERT_EQ(oracle.size(), TRDCLI_MSG_RECV_COUNT + TRDCLI_MSG_SEND_COUNT);
    catalogue::ExpectTable("server", TrdCliMsgRecvTable(), TRDCLI_MSG_RECV_COUNT, &oracle);
    catalogue::ExpectTable("client", TrdCliMsgSendTable(), TRDCLI_MSG_SEND_COUNT, &oracle);
    EXPECT_TRUE(oracle.empty());
}

// Member order matters: the slot is registered before the world makes its context, and the context
// is current before c is fetched. Destruction runs in reverse.
class TradeResults : public ::testing::Test {
protected:
    TradeSlot slot;
    World world;
    TradeEvents events;
    LogCapture log;
    TrdCliContext* c = TrdCliGetContext();
};

TEST_F(TradeResults, EachResultSettlesTheWaitingRequest) {
    struct Case {
        const char* what;
        u32 flags, transaction, arg1, arg2, result;
        Lines want;
        u32 flagsAfter, transactionAfter;
        std::vector<std::string> own;
    };
    // Result 0 applies the waiting request and 1 refuses it; a refused submit falls from flags 3
    // back to 1, an agreed one stays at 3 with the gold set. Result 2 ends the session and
    // withdraws each own entry. Result 3 only broadcasts and larger ones do nothing, both leaving
    // the request waiting. Without a session even an agreement changes nothing.
    const Case cases[] = {
        {"agreed add", 1, TRDCLI_ADD_ITEM, 9, 2, 0, {"0x10000101 9", "0x10000164"}, 1, 0,
         {"gold 0", "5x1", "6x3", "9x2"}},
        {"agreed confirm", 7, TRDCLI_CONFIRM, 0, 0, 0, {"0x10000164"}, 1, 0, {"gold 0", "5x1", "6x3"}},
        {"agreed removal", 1, TRDCLI_REMOVE_ITEM, 5, 1, 0, {"0x10000102 5", "0x10000164"}, 1, 0, {"gold 0", "6x3"}},
        {"agreed removal of a gone entry", 1, TRDCLI_REMOVE_ITEM, 6, 1, 0, {"0x10000164"}, 1, 0,
         {"gold 0", "5x1", "6x3"}},
        {"agreed retraction", 3, TRDCLI_RETRACT, 0, 0, 0, {"0x10000164"}, 1, 0, {"gold 0", "5x1", "6x3"}},
        {"agreed gold", 3, TRDCLI_SUBMIT, 700, 0, 0, {"0x10000164"}, 3, 0, {"gold 700", "5x1", "6x3"}},
        {"agreed start", 1, TRDCLI_START, 0, 0, 0, {"0x10000164"}, 1, 0, {"gold 0", "5x1", "6x3"}},
        {"refused accept", 5, TRDCLI_ACCEPT, 0, 0, 1, {"0x10000163"}, 1, 0, {"gold 0", "5x1", "6x3"}},
        {"refused gold", 3, TRDCLI_SUBMIT, 700, 0, 1, {"0x10000163"}, 1, 0, {"gold 0", "5x1", "6x3"}},
        {"refused add", 1, TRDCLI_ADD_ITEM, 9, 2, 1, {"0x10000163"}, 1, 0, {"gold 0", "5x1", "6x3"}},
        {"cancelled", 7, TRDCLI_SUBMIT, 700, 0, 2, {"0x10000102 5", "0x10000102 6", "0x1000015b"}, 0, 0, {"gold 0"}},
        {"result 3", 1, TRDCLI_ADD_ITEM, 9, 2, 3, {"0x10000161"}, 1, TRDCLI_ADD_ITEM, {"gold 0", "5x1", "6x3"}},
        {"result above 3", 1, TRDCLI_ADD_ITEM, 9, 2, 4, {}, 1, TRDCLI_ADD_ITEM, {"gold 0", "5x1", "6x3"}},
        {"no session", 0, TRDCLI_ADD_ITEM, 9, 2, 0, {}, 0, TRDCLI_ADD_ITEM, {"gold 0", "5x1", "6x3"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Rows leave entries behind, so each starts from a reset. The reset has to be silent,
        // since its events would be taken together with those of the row. The request is then
        // written straight into the context, so nothing is sent.
        TrdCliReset();
        c->own.entries.Push({5, 1});
        c->own.entries.Push({6, 3});
        c->flags = k.flags;
        c->transaction = k.transaction;
        c->arg1 = k.arg1;
        c->arg2 = k.arg2;
        Deliver(1, k.result);
        EXPECT_EQ(events.Take(), k.want);
        EXPECT_EQ(c->flags, k.flagsAfter);
        EXPECT_EQ(c->transaction, k.transactionAfter);
        EXPECT_EQ(Offer(true), k.own);
        // Only results 0 and 1 within a session are held to this; the other rows make no claim
        // about the arguments.
        if (k.flags && k.result <= 1) {
            EXPECT_EQ(c->arg1 | c->arg2, 0u) << "a settled request forgets its arguments";
        }
    }
    TrdCliReset();
}

TEST_F(TradeResults, ThePartnerOffer) {
    // Both bits are set so that messages 7 and 8, which each empty the partner's offer, can be
    // told apart by what they do to the acceptance.
    c->flags = TRDCLI_OPEN | TRDCLI_ACCEPTED;
    Deliver(3, 250);
    Deliver(4, 11, 2);
    Deliver(4, 12, 1);
    EXPECT_EQ(events.Take(), Lines{"0x1000015c"}) << "items arrive without a broadcast";
    EXPECT_EQ(Offer(false), (std::vector<std::string>{"gold 250", "11x2", "12x1"}));
    Deliver(8);
    EXPECT_EQ(Offer(false), std::vector<std::string>{"gold 0"});
    EXPECT_EQ(c->flags, TRDCLI_OPEN | TRDCLI_ACCEPTED) << "8 keeps the acceptance";
    Deliver(4, 11, 2);
    Deliver(7);
    EXPECT_EQ(Offer(false), std::vector<std::string>{"gold 0"});
    EXPECT_EQ(c->flags, TRDCLI_OPEN) << "7 voids it";
    EXPECT_EQ(events.Take(), (Lines{"0x10000160", "0x10000160"}));
    // Message 7 has just emptied the list, so it fills to its maximum and the last three entries
    // are turned away, each with one level 2 log line. The count of 3 also shows that the earlier
    // messages logged nothing.
    for (u32 i = 0; i < TRDCLI_PARTNER_ENTRIES_MAX + 3; ++i)
        Deliver(4, 100 + i, 1);
    EXPECT_EQ(c->partner.entries.Count(), TRDCLI_PARTNER_ENTRIES_MAX);
    EXPECT_EQ(log.Take().size(), 3u);
    Deliver(2, 0, 77);
    Deliver(6);
    Deliver(5, 31);
    // Gives message 9 an own entry to withdraw: its event 0x10000102 comes before the closing
    // 0x1000015d, while the partner's entries vanish without events of their own.
    c->own.entries.Push({8, 1});
    Deliver(9);
    EXPECT_EQ(events.Take(),
              (Lines{"0x10000162 77", "0x1000015f", "0x1000015e 0 31", "0x10000102 8", "0x1000015d"}));
    EXPECT_EQ(c->flags, 0u);
    EXPECT_EQ(Offer(false), std::vector<std::string>{"gold 0"});
    EXPECT_EQ(Offer(true), std::vector<std::string>{"gold 0"});
}

TEST(TradeSession, RequestsAndTheServersMessagesOverTheLoopback) {
    TradeSlot slot;
    World world;
    TradeEvents events;
    const fs::path dir = peer::FreshDir("tl_trade_");
    std::ofstream(dir / "script.json") << R"({"send": [
 ["TradeOpened", {"partner": 31}],
 ["TradePartnerGold", {"gold": 40}],
 ["TradePartnerItem", {"item": 11, "quantity": 2}],
 ["TradeAsked", {"partner": 32}]
]})";
    gamerun::GameRun run(dir, {ItCliMsgRegister, TrdCliMsgRegister});
    run.Connect();
    // Four messages are scripted but three lines awaited, because a partner item arrives without a
    // broadcast. In the 0x1000015e lines the first word is 0 for the opened session and 1 for the
    // question from partner 32.
    ASSERT_TRUE(run.PumpUntil([&] { return events.lines.size() >= 3; })) << run.Transcript();
    EXPECT_EQ(events.Take(), (Lines{"0x1000015e 0 31", "0x1000015c", "0x1000015e 1 32"}));
    TrdCliContext* c = TrdCliGetContext();
    // Each request waits for its result; another one meanwhile sends nothing.
    EXPECT_EQ(TrdCliRemoveItem(5), 0u) << "not offered";
    EXPECT_EQ(TrdCliConfirm(), 0u) << "not accepted";
    EXPECT_EQ(TrdCliRetractOffer(), 0u) << "not submitted";
    EXPECT_EQ(TrdCliStart(), 1u);
    EXPECT_EQ(TrdCliAddItem(5, 2), 0u) << "the start waits";
    // The script holds no results, so each is delivered by hand; until then the request stays
    // waiting and blocks the next one.
    Deliver(1, 0);
    EXPECT_EQ(TrdCliAddItem(5, 2), 1u);
    EXPECT_EQ(TrdCliIsBusy(), 1u);
    Deliver(1, 0);
    EXPECT_EQ(TrdCliSubmitOffer(300), 1u);
    Deliver(1, 0);
    EXPECT_EQ(TrdCliSubmitOffer(301), 0u) << "submitted already";
    EXPECT_EQ(TrdCliAccept(), 1u);
    Deliver(1, 0);
    EXPECT_EQ(TrdCliConfirm(), 1u);
    Deliver(1, 0);
    // Possible again because the agreed confirmation cleared both the submitted and the accepted
    // state, as in the "agreed confirm" row, where 7 becomes 1.
    EXPECT_EQ(TrdCliSubmitOffer(302), 1u);
    Deliver(1, 0);
    EXPECT_EQ(TrdCliRetractOffer(), 1u);
    Deliver(1, 0);
    EXPECT_EQ(TrdCliRemoveItem(5), 1u);
    Deliver(1, 0);
    EXPECT_EQ(c->transaction, 0u);
    EXPECT_EQ(c->flags, TRDCLI_OPEN);
    // Eight agreed requests give eight 0x10000164 lines; the add and the removal each put their
    // item event in front of theirs.
    EXPECT_EQ(events.Take(),
              (Lines{"0x10000164", "0x10000101 5", "0x10000164", "0x10000164", "0x10000164", "0x10000164",
                     "0x10000164", "0x10000164", "0x10000102 5", "0x10000164"}));
    TrdCliReset();
    // A return of 1 does not prove that something was sent: the server's list below holds a single
    // TradeStart, the earlier one.
    EXPECT_EQ(TrdCliStart(), 1u) << "no session: nothing to send";
    // The requests that returned 0 must not appear here. No call in the test makes the leading
    // TradeAnswer; the client sends it by itself. The removal names only item 5, and its quantity
    // 2 comes from the offered entry.
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (std::vector<std::string>{"TradeAnswer partner=32", "TradeStart", "TradeAddItem item=5 quantity=2",
                                        "TradeSubmit gold=300", "TradeAccept", "TradeConfirm", "TradeSubmit gold=302",
                                        "TradeRetract", "TradeRemoveItem item=5 quantity=2"}))
        << run.Transcript();
}

}  // namespace
