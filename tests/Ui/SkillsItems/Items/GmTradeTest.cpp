// The player trade window against a stand-in of the trade client: random
// scripts of the player's presses and the client's broadcasts checked
// against a model of the state machine written apart
// (tests/Ui/SkillsItems/trade_model.py), the cases worth a story of their
// own, and the chat lines and warning decoded from the items' strings.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrNonclient.h"
#include "Text/TextDecode.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/SkillsItems/Items/GmTrade.h"
#include "tests/TestPyRun.h"
#include "tests/Ui/SkillsItems/Items/TradeKit.h"

namespace GmTradeTest {
namespace {

using namespace tradekit;

// Step puts kEditGold into the player's gold field before the first step that finds the field, so
// a submit is recorded as "submit:500".
constexpr u32 kPartner = 42, kEditGold = 500;
// One item for each special case: SetUp gives the first the flag 0x40000000, the second a custom
// text and the third the flag 0x80000.
constexpr u32 kCheckItem = 30, kTextItem = 31, kCountedItem = 32;

// The trade client stand-in: any request goes while none waits; the test
// answers with the client's broadcasts.
struct Fake {
    // Set by Send and cleared by Answer. While it is set, Send turns down further requests, which
    // is how the tests hold the window in the middle of a transaction.
    bool pending = false;
    // The waiting request in words. Answer reads the agreed gold back out of it.
    std::string what;
    // Requests that went out, in order, with a "chat" mark for each posted line, so the order of
    // requests and chat lines can be checked together.
    std::vector<std::string> sent;
    u32 ownGold = 0, partnerGold = 0;
    // The window is given a pointer into this vector, so tests fill it before the broadcast that
    // makes the window read it.
    std::vector<TrdCliEntry> partner;
    // Coded lines are kept as copies with their closing word and are decoded only when a test asks
    // for them.
    std::vector<std::vector<TextWord>> chat;
    std::vector<u32> sounds;
};
Fake* s_fake = nullptr;

// A refused request returns 0 and leaves no trace, so the recorded list holds just what a real
// client would have sent.
u32 Send(const std::string& what) {
    if (s_fake->pending)
        return 0;
    s_fake->pending = true;
    s_fake->what = what;
    s_fake->sent.push_back(what);
    return 1;
}

GmTradeOps FakeOps() {
    GmTradeOps o = GmTradeDefaults();
    o.cancel = [] { return Send("cancel"); };
    o.accept = [] { return Send("accept"); };
    o.unaccept = [] { return Send("unaccept"); };
    // The quantity is dropped from the record, so these tests check which item was offered but not
    // how many of it.
    o.offer = [](u32 item, u32) { return Send("offer:" + std::to_string(item)); };
    o.remove = [](u32 item) { return Send("remove:" + std::to_string(item)); };
    o.submit = [](u32 gold) { return Send("submit:" + std::to_string(gold)); };
    o.modify = [] { return Send("modify"); };
    o.busy = [] { return s_fake->pending ? 1u : 0u; };
    o.partnerOffer = [](u32* gold, u32* count, const TrdCliEntry** entries) {
        *gold = s_fake->partnerGold;
        *count = u32(s_fake->partner.size());
        *entries = s_fake->partner.data();
    };
    // The item list is always empty and only the gold varies, which is why the chat line for the
    // player's side names nothing but gold.
    o.playerOffer = [](u32* gold, u32* count, const TrdCliEntry** entries) {
        *gold = s_fake->ownGold;
        *count = 0;
        *entries = nullptr;
    };
    // Any other player number gives null, so a window that asked for the wrong player would lose
    // "Mira" from its texts.
    o.playerName = [](u32 player) {
        return player == kPartner ? TextEncodeIdArgs(2365, {TextArgStr(TEXT_ARG_STR_FIRST, u"Mira")}) : nullptr;
    };
    o.postText = [](u32 channel, const TextWord* coded) {
        EXPECT_EQ(channel, GM_TRADE_CHAT_CHANNEL);
        s_fake->chat.emplace_back(coded, coded + TextCodedLen(coded) + 1);
        s_fake->sent.push_back("chat");
    };
    o.playSound = [](u32 file) { s_fake->sounds.push_back(file); };
    return o;
}

class Trade : public TradeTest {
public:
    void SetUp() override {
        TradeTest::SetUp();
        s_fake = &m_fake;
        m_ops = FakeOps();
        GmTradeInstall(&m_ops);
        Money(1000, 0);
        // The names come from the items' strings: 900 reads "Iron Sword" and 901 "Healing Salve",
        // the words that the expected warnings and chat lines below contain.
        for (const auto& [id, flags, name] : {std::tuple{kCheckItem, 0x40000000u, 900u},
                                              std::tuple{kTextItem, 0u, 901u}, std::tuple{kCountedItem, 0x80000u, 901u}}) {
            const ItCliBaseData base{id, 0, 0, 0, 0, 0, 0, flags, 0};
            u32 existed = 0;
            ItCliItemSetBase(&base, &existed);
            const TextWord* n = TextEncodeId(name);
            const std::vector<TextWord> words(n, n + TextCodedLen(n) + 1);
            ItCliItemSetNameData(id, 0, 1, words.data(), 0, nullptr);
        }
        ItCliItemSetCustomText(kTextItem, u"for Mira");
        // Keeps the window's opened and ended notices in the order they come. Other senders and
        // codes are ignored, so presses made by the tests do not show up here.
        onNotify = [this](const FrNotifyRecord* n) {
            if (n->sender == m_window && (n->code == GM_TRADE_ENDED || n->code == GM_TRADE_OPENED))
                m_parentNotes.push_back(std::to_string(n->code));
        };
    }
    void TearDown() override {
        GmTradeInstall(nullptr);
        s_fake = nullptr;
        TradeTest::TearDown();
    }

    FrHandle Open(bool invited) {
        const GmTradeParam p{invited ? 1u : 0u, kPartner};
        m_window = Control(m_parent, GmTradeProc, 0, FrParam(&p), "trade", {200, 200, 800, 800});
        // A new window has a new gold field, so Step has to fill it again.
        m_editSet = false;
        return m_window;
    }
    bool Live() const { return m_window && FrFrameIsValid(m_window); }
    // Gives 0 once the window has closed itself, so callers can ask for a child at any time
    // without testing the window first.
    FrHandle Child(u32 id) const { return Live() ? FrFrameGetChild(m_window, id) : FrHandle(0); }
    bool Shown(u32 id) const {
        const FrHandle c = Child(id);
        return c && FrFrameIsShown(c);
    }
    // Sends the notification as if the child had sent it. Visibility is not looked at here, so a
    // script that should act like a player asks Shown first. The default code 6 is what the
    // buttons send when pressed.
    void Press(u32 id, u32 code = 6, FrParam first = 0) {
        if (const FrHandle c = Child(id))
            FrFrameNotifyParent(c, code, first, 0);
    }
    // Plays the client's side. The four final events release the waiting request, while the
    // partner's events leave it waiting, as they can arrive at any moment.
    void Answer(u32 event, u32 word = 0) {
        if (event == TRDCLI_EVENT_AGREED || event == TRDCLI_EVENT_REFUSED || event == TRDCLI_EVENT_CANCELLED ||
            event == TRDCLI_EVENT_ENDED) {
            // An agreed submit fixes the player's gold. The seven characters of "submit:" are
            // skipped, so "submit:500" gives 500.
            if (event == TRDCLI_EVENT_AGREED && m_fake.what.rfind("submit:", 0) == 0)
                m_fake.ownGold = u32(std::stoul(m_fake.what.substr(7)));
            // Released before the broadcast, because the window may send its next queued request
            // from inside the handler and Send would refuse it.
            m_fake.pending = false;
            m_fake.what.clear();
        }
        const u32 payload[1] = {word};
        FrMsgBroadcast(event, event == TRDCLI_EVENT_VALUE_2 ? FrParam(payload) : 0, 0);
    }
    GmTradeInspect Inspect() const {
        GmTradeInspect i{};
        EXPECT_TRUE(GmTradeGetInspect(m_window, &i));
        return i;
    }
    // Decoding finishes through a callback, so the strings are made available and the cache is
    // updated up to 200 times until it has come. The result is narrowed to char, which suits the
    // ASCII texts compared here.
    std::string Decode(const std::vector<TextWord>& coded) {
        std::u16string out;
        bool done = false;
        struct Sink {
            std::u16string* out;
            bool* done;
        } sink{&out, &done};
        TextDecodeAsync(
            coded.data(),
            [](void* data, const char16_t* text) {
                auto* s = static_cast<Sink*>(data);
                *s->out = text ? text : u"";
                *s->done = true;
            },
            &sink);
        m_layer.ready = true;
        for (int i = 0; i < 200 && !done; ++i)
            TextCacheUpdate(32);
        m_layer.ready = false;
        EXPECT_TRUE(done);
        return std::string(out.begin(), out.end());
    }
    std::vector<std::string> Chat() {
        std::vector<std::string> out;
        for (const auto& c : m_fake.chat)
            out.push_back(Decode(c));
        m_fake.chat.clear();
        return out;
    }
    std::string WarningText() {
        const FrHandle box = Child(GM_TRADE_WARNING);
        if (!box)
            return "";
        m_layer.ready = true;
        // No callback tells when the box's text is ready, so a fixed 50 rounds of decoding and
        // content ticks are run.
        for (int i = 0; i < 50; ++i) {
            TextCacheUpdate(32);
            FrContentTick(0);
        }
        m_layer.ready = false;
        TArray<char16_t> t;
        // Starts as an empty terminated string, so a view that fills in nothing yields "" instead
        // of reading past the array.
        t.SetCount(1);
        t[0] = 0;
        const FrHandle view = FrFrameGetChild(FrFrameGetChild(box, DLG_MSG_TEXT), CTL_VIEW_VIEWPORT);
        FrFrameSend(FrFrameGetChild(view, 0), CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&t));
        std::string out;
        for (u32 i = 0; i < t.Count() && t[i]; ++i)
            out += char(t[i]);
        return out;
    }
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        // Takes the record and empties it, so each check sees just the requests since the last
        // call. Tests also call it alone to throw away what the preparation sent.
        out.swap(m_fake.sent);
        return out;
    }

    // One step of a script (the model's words).
    void Step(const std::string& s) {
        if (!Live())
            return;
        // The field may not exist yet, as at the prompt, so it is looked for on every step and
        // filled once. This happens before the step acts, so that a first "modify" already submits
        // 500.
        if (!m_editSet && Child(GM_TRADE_GOLD_PLAYER)) {
            FrFrameSend(Child(GM_TRADE_GOLD_PLAYER), GM_GOLDEDIT_MSG_SET_VALUE, kEditGold, 0);
            m_editSet = true;
        }
        const size_t colon = s.find(':');
        const std::string name = s.substr(0, colon);
        // Splits a step at its colon: "offer:12" gives the name "offer" and 12, while "ok" has no
        // colon and gives 0.
        const u32 arg = colon == std::string::npos ? 0 : u32(std::stoul(s.substr(colon + 1)));
        const GmTradeCartEntry e{arg, 1};
        if (name == "view") {
            // Buttons are pressed just when they are shown, as a player could do. A step for a
            // hidden button does nothing, and the model has to agree with that.
            if (Shown(GM_TRADE_BTN_VIEW))
                Press(GM_TRADE_BTN_VIEW);
        } else if (name == "modify") {
            if (Shown(GM_TRADE_BTN_MODIFY))
                Press(GM_TRADE_BTN_MODIFY);
        } else if (name == "accept") {
            if (Shown(GM_TRADE_BTN_ACCEPT))
                Press(GM_TRADE_BTN_ACCEPT);
        } else if (name == "cancel") {
            // One word serves both views: when the cancel button is hidden, the decline button is
            // tried.
            if (Shown(GM_TRADE_BTN_CANCEL))
                Press(GM_TRADE_BTN_CANCEL);
            else if (Shown(GM_TRADE_BTN_DECLINE))
                Press(GM_TRADE_BTN_DECLINE);
        } else if (name == "offer") {
            // The notification is sent without asking whether the cart is locked, so the window
            // also gets offers while another request waits.
            Press(GM_TRADE_CART_PLAYER, GM_TRADECART_PUT, FrParam(&e));
        } else if (name == "remove") {
            Press(GM_TRADE_CART_PLAYER, GM_TRADECART_EMPTIED, FrParam(&e));
        } else if (name == "gold") {
            Press(GM_TRADE_GOLD_PLAYER, GM_GOLDEDIT_VALUE_CHANGED, FrParam(arg));
        } else if (name == "ok") {
            Answer(TRDCLI_EVENT_AGREED);
        } else if (name == "fail") {
            Answer(TRDCLI_EVENT_REFUSED);
        } else if (name == "psub") {
            Answer(TRDCLI_EVENT_PARTNER_GOLD);
        } else if (name == "pwd") {
            Answer(TRDCLI_EVENT_PARTNER_OFFER);
        } else if (name == "lock") {
            Answer(TRDCLI_EVENT_RESULT_3);
        } else if (name == "status") {
            Answer(TRDCLI_EVENT_VALUE_2, arg);
        } else if (name == "srvcancel") {
            Answer(TRDCLI_EVENT_CANCELLED);
        } else if (name == "ended") {
            Answer(TRDCLI_EVENT_ENDED);
        } else {
            // A mistyped step fails the test instead of passing as one that does nothing.
            ADD_FAILURE() << "unknown step " << s;
        }
    }
    // The model's line for the window now.
    std::string Line() {
        // Builds one line of six fields: state, transaction, queue, requests, visible controls and
        // notices to the parent. An empty field is written as "-" so the columns keep their
        // places. The call also empties the records, so each line covers one step.
        std::string sent, parent;
        for (const std::string& s : Sent())
            sent += (sent.empty() ? "" : ",") + s;
        for (const std::string& p : m_parentNotes)
            parent += (parent.empty() ? "" : ",") + p;
        m_parentNotes.clear();
        m_fake.chat.clear();
        sent = sent.empty() ? "-" : sent;
        parent = parent.empty() ? "-" : parent;
        if (!Live()) {
            // The first line after closing gives the last sound, the requests and the notices.
            // Every later call says "gone", which tells the script loop to stop.
            if (m_closedSaid)
                return "gone";
            m_closedSaid = true;
            const std::string sound = m_fake.sounds.empty() ? "none" : std::to_string(m_fake.sounds.back());
            return "closed " + sound + " " + sent + " " + parent;
        }
        const GmTradeInspect i = Inspect();
        std::string queue;
        for (u32 k = 0; k < i.queueCount; ++k)
            queue += (queue.empty() ? "" : ",") + std::to_string(i.queue[k]);
        std::string shown;
        // The order of this table fixes the order of the letters, so modify and cancel together
        // read "MC". The model must write them in the same order, with L for a locked cart at the
        // end.
        const struct {
            u32 id;
            char c;
        } controls[] = {{GM_TRADE_BTN_MODIFY, 'M'}, {GM_TRADE_BTN_CANCEL, 'C'}, {GM_TRADE_BTN_ACCEPT, 'A'},
                        {GM_TRADE_GOLD_PLAYER, 'G'}, {GM_TRADE_BTN_VIEW, 'V'},   {GM_TRADE_BTN_DECLINE, 'D'}};
        for (const auto& c : controls)
            if (Shown(c.id))
                shown += c.c;
        if (const FrHandle cart = Child(GM_TRADE_CART_PLAYER); cart && GmTradeCartLock(cart))
            shown += 'L';
        std::ostringstream line;
        line << i.state << " " << i.transaction << " " << (queue.empty() ? "-" : queue) << " " << sent << " "
             << (shown.empty() ? "-" : shown) << " " << parent;
        return line.str();
    }

    Fake m_fake;
    GmTradeOps m_ops{};
    FrHandle m_window = 0;
    bool m_editSet = false, m_closedSaid = false;
    std::vector<std::string> m_parentNotes;
};

// ---------------------------------------------------------------- model

TEST_F(Trade, RandomScriptsFollowTheModel) {
    // A fixed seed repeats the same draws. The distribution may pick differently under another
    // standard library, but the model is fed the scripts really played, so the comparison still
    // holds.
    std::mt19937 rng(20261217);
    // The numbers are weights out of 58. "ok" comes in 10 of 58 draws so that requests get
    // answered, while "cancel", "srvcancel" and "ended" have 1 each, since they would cut most
    // scripts short.
    const std::vector<std::pair<const char*, u32>> steps = {
        {"view", 4},   {"modify", 6},     {"accept", 8},   {"cancel", 1},   {"offer:12", 3}, {"offer:13", 2},
        {"remove:12", 3}, {"remove:13", 2}, {"gold:100", 2}, {"gold:900", 2}, {"ok", 10},      {"fail", 3},
        {"psub", 6},   {"pwd", 2},        {"lock", 1},     {"status:3", 1}, {"srvcancel", 1}, {"ended", 1}};
    std::vector<u32> weights;
    for (const auto& s : steps)
        weights.push_back(s.second);
    std::discrete_distribution<u32> pick(weights.begin(), weights.end());
    std::string input, got;
    std::vector<std::string> scripts;
    for (u32 n = 0; n < 200; ++n) {
        const bool invited = rng() % 2 == 0;
        std::string script = invited ? "invited" : "composing";
        const u32 length = 12 + rng() % 14;
        // Opened before the records are reset, so whatever the opening itself sends or notes is
        // left out of the first line. Assigning to m_fake keeps its address, so s_fake stays good.
        Open(invited);
        m_fake = Fake{};
        m_closedSaid = false;
        m_parentNotes.clear();
        for (u32 k = 0; k < length; ++k) {
            const std::string s = steps[pick(rng)].first;
            script += " " + s;
            Step(s);
            const std::string line = Line();
            if (line == "gone")
                break;
            got += line + "\n";
        }
        // The model stops reporting once the window is gone.
        got += "end\n";
        // A script can end with its window still open. It is destroyed here so that it does not
        // hear the broadcasts of the next script.
        if (Live())
            FrFrameDestroy(m_window);
        input += script + "\n";
        scripts.push_back(script);
    }
    std::string want;
    const std::string model = std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/SkillsItems/trade_model.py";
    ASSERT_EQ(TestPyRunArgs({model}, input, &want), 0);
    // Compare script by script.
    std::istringstream a(got), b(want);
    std::string la, lb;
    u32 script = 0, step = 0;
    // Goes by the model's lines and stops at the first difference, since later lines would only
    // follow from it. The message gives the whole script and the line number within it, counted
    // from 0.
    while (std::getline(b, lb)) {
        if (lb.rfind("closed", 0) == 0 || lb == "end") {
            // After "closed" the model writes nothing more for the script.
        }
        ASSERT_TRUE(std::getline(a, la)) << "window transcript ended early";
        ASSERT_EQ(la, lb) << scripts[script] << "\nstep " << step;
        ++step;
        if (lb == "end") {
            ++script;
            step = 0;
        }
    }
    // The window must not have written more than the model, and both must have closed all 200
    // scripts.
    EXPECT_FALSE(std::getline(a, la));
    EXPECT_EQ(script, 200u);
    // The scripts reach every state and both ends.
    for (const char* seen : {"\n2 ", "\n3 ", "\n4 ", "\nclosed 134907", "\nclosed 134909", "\n1 5 "})
        EXPECT_NE(want.find(seen), std::string::npos) << seen;
}


// ---------------------------------------------------------------- cases

// From composing to submitted with the partner's offer submitted too.
void ToSubmitted(Trade* t) {
    // Opens a window straight into the trade. While composing, the modify button sends
    // "submit:500"; "ok" agrees to it, and "psub" makes the window read the partner's offer. A
    // test that wants a particular offer must therefore fill m_fake before the call.
    t->Open(false);
    t->Step("modify");
    t->Step("ok");
    t->Step("psub");
}

// Each offer is taken up to the accept button. Without a warning the request goes out at once;
// with one, nothing may be sent until the box is answered.
TEST_F(Trade, AcceptingWarnsOnlyOfItemsThatNeedIt) {
    const struct {
        const char* what;
        u32 gold;
        std::vector<TrdCliEntry> offer;
        std::string warning;  // empty: accepted at once
    } cases[] = {
        {"money only", 1500, {}, ""},
        {"plain items", 0, {{kSword, 1}, {kBow, 1}}, ""},
        {"an item to take care of and one with extra text",
         0,
         {{kCheckItem, 1}, {kTextItem, 1}},
         "These items carry extra text:\nHealing Salve\n\nThese items need care:\nIron Sword\n\n\nAccept the trade?"},
        {"an item the client does not hold is left out",
         0,
         {{kUnknown, 1}, {kCheckItem, 1}},
         "These items need care:\nIron Sword\n\nAccept the trade?"},
    };
    for (const auto& c : cases) {
        m_fake = Fake{};
        m_fake.partnerGold = c.gold;
        m_fake.partner = c.offer;
        ToSubmitted(this);
        Sent();
        ASSERT_TRUE(Shown(GM_TRADE_BTN_ACCEPT)) << c.what;
        Step("accept");
        if (c.warning.empty()) {
            EXPECT_EQ(Sent(), (std::vector<std::string>{"accept"})) << c.what;
            EXPECT_FALSE(Child(GM_TRADE_WARNING)) << c.what;
        } else {
            EXPECT_TRUE(Sent().empty()) << c.what;
            EXPECT_EQ(WarningText(), c.warning) << c.what;
            // An open warning is not a transaction: the client has been asked for nothing yet.
            EXPECT_EQ(Inspect().transaction, 0u) << c.what;
            // This is the box's confirming answer, and it alone lets the held accept go out.
            Press(GM_TRADE_WARNING, DLG_MSG_CLICKED_6);
            EXPECT_EQ(Sent(), (std::vector<std::string>{"accept"})) << c.what;
        }
        EXPECT_EQ(Inspect().transaction, u32(GM_TRADE_TX_ACCEPT)) << c.what;
        Step("ok");
        EXPECT_EQ(Inspect().state, u32(GM_TRADE_ACCEPTED)) << c.what;
        FrFrameDestroy(m_window);
    }
}

// Removing an item, or lowering the gold, cannot be done to an offer already made. The window
// first withdraws it and queues the rest: "remove:12" sends "modify", the first "ok" lets
// "remove:12" out and the second ends it. After an accept the first request is "unaccept" instead.
// The submitted gold is 500, so 100 withdraws the offer and 900 leaves it alone.
TEST_F(Trade, RemovalsAndMoneyTakeTheOfferBackFirst) {
    const struct {
        const char* what;
        std::vector<std::string> steps;
        std::vector<std::string> sent;
        u32 state;
    } cases[] = {
        {"removing while submitted", {"remove:12", "ok", "ok"}, {"modify", "remove:12"}, GM_TRADE_COMPOSING},
        {"removing while accepted", {"accept", "ok", "remove:12", "ok", "ok"},
         {"accept", "unaccept", "remove:12"}, GM_TRADE_COMPOSING},
        {"gold below the submitted money", {"gold:100", "ok"}, {"modify"}, GM_TRADE_COMPOSING},
        {"gold above the submitted money", {"gold:900"}, {}, GM_TRADE_SUBMITTED},
    };
    for (const auto& c : cases) {
        m_fake = Fake{};
        ToSubmitted(this);
        Sent();
        for (const std::string& s : c.steps)
            Step(s);
        EXPECT_EQ(Sent(), c.sent) << c.what;
        const GmTradeInspect i = Inspect();
        EXPECT_EQ(i.state, c.state) << c.what;
        // No transaction and an empty queue show that the follow-up requests have all run, not
        // merely been put off.
        EXPECT_EQ(i.transaction, 0u) << c.what;
        EXPECT_EQ(i.queueCount, 0u) << c.what;
        EXPECT_TRUE(Shown(GM_TRADE_BTN_MODIFY) && Shown(GM_TRADE_BTN_CANCEL)) << c.what;
        FrFrameDestroy(m_window);
    }
}

TEST_F(Trade, ThePartnerWithdrawingAfterTheAcceptShowsTheChange) {
    m_fake.partnerGold = 200;
    ToSubmitted(this);
    Step("accept");
    Step("ok");
    ASSERT_EQ(Inspect().state, u32(GM_TRADE_ACCEPTED));
    EXPECT_FALSE(Shown(GM_TRADE_TXT_PARTNER_STATUS));
    // The partner's withdrawal undoes the player's accept but not the player's own submit, so the
    // state drops one step and the accept button goes until a new offer arrives.
    Step("pwd");
    EXPECT_EQ(Inspect().state, u32(GM_TRADE_SUBMITTED));
    EXPECT_TRUE(Shown(GM_TRADE_TXT_PARTNER_STATUS));
    EXPECT_FALSE(Shown(GM_TRADE_TXT_WARN_MODIFIED));
    EXPECT_FALSE(Shown(GM_TRADE_BTN_ACCEPT));
    // The broadcast's value is the number shown in brackets in the status line.
    Step("status:4");
    Settle();
    EXPECT_EQ(TextOf(Child(GM_TRADE_TXT_PARTNER_STATUS)), "Mira changed the offer (4).");
    // The new offer swaps the status line for the warning that it was modified, and accepting
    // becomes possible again.
    Step("psub");
    EXPECT_TRUE(Shown(GM_TRADE_TXT_WARN_MODIFIED));
    EXPECT_FALSE(Shown(GM_TRADE_TXT_PARTNER_STATUS));
    EXPECT_TRUE(Shown(GM_TRADE_BTN_ACCEPT));
}

TEST_F(Trade, AnItemOfferedWhileARequestWaitsGoesBackOut) {
    Open(false);
    const FrHandle cart = Child(GM_TRADE_CART_PLAYER);
    // A real drop goes through the cart, which holds the item and tells the window. The slots read
    // as item, "x" and quantity, so one sword is "10x1".
    Drop(cart, 0, 5, kSword);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"offer:10"}));
    EXPECT_EQ(GmTradeCartLock(cart), 1u) << "locked while the request waits";
    // An add that still reaches the window (a late quantity answer).
    const GmTradeCartEntry late{kBow, 1};
    FrFrameSend(cart, GM_TRADECART_MSG_ADD, FrParam(&late), 0);
    // The message before puts the bow into the cart and this is the notice that goes with it. As a
    // request is waiting, the window takes the bow out again and sends nothing.
    Press(GM_TRADE_CART_PLAYER, GM_TRADECART_PUT, FrParam(&late));
    EXPECT_EQ(Slots(cart), "10x1");
    EXPECT_TRUE(Sent().empty());
    // The refusal concerns the sword, the item of the waiting request, so the cart ends up empty
    // and unlocked. The same drop is then repeated with an agreeing answer.
    Step("fail");
    EXPECT_EQ(Slots(cart), "") << "the refused offer leaves the cart";
    EXPECT_EQ(GmTradeCartLock(cart), 0u);
    Drop(cart, 0, 5, kSword);
    Step("ok");
    EXPECT_EQ(Slots(cart), "10x1");
    // The lowest flag bit must be clear again once the offer has been agreed to.
    EXPECT_EQ(GmTradeCartFlags(cart) & 1, 0u);
}

// Closing asks the client to cancel and leaves the window up until the answer comes. The parent
// hears "7" when an invitation is opened and "6" when an opened trade ends, so a trade declined at
// the prompt gives neither. A sound of 0 in the table marks the case where the window stays.
TEST_F(Trade, ClosingWaitsForTheCancelsAnswer) {
    const struct {
        const char* what;
        bool invited;
        std::vector<std::string> steps;
        std::vector<std::string> parent;
        u32 sound;
        std::vector<std::string> chat;
    } cases[] = {
        {"declined at the prompt", true, {"cancel", "ok"}, {}, GM_TRADE_SOUND_CLOSED, {"The trade was cancelled."}},
        {"cancelled while composing", false, {"cancel", "ok"}, {"6"}, GM_TRADE_SOUND_CLOSED,
         {"The trade was cancelled."}},
        {"opened, then cancelled by the server", true, {"view", "srvcancel"}, {"7", "6"}, GM_TRADE_SOUND_CLOSED,
         {"The trade was cancelled."}},
        {"a refused cancel keeps the window", false, {"cancel", "fail"}, {}, 0, {}},
        {"the exchange", false, {"modify", "ok", "ended"}, {"6"}, GM_TRADE_SOUND_DONE,
         {"Mira gave: Iron Sword, 3 Healing Salve, 1 Platinum 500 Gold.", "You gave Mira: 500 Gold."}},
    };
    for (const auto& c : cases) {
        m_fake = Fake{};
        // The exchange's chat line shows 1500 as "1 Platinum 500 Gold". The unknown item is left
        // out of it, and the counted one appears with its quantity as "3 Healing Salve".
        m_fake.partnerGold = 1500;
        m_fake.partner = {{kSword, 1}, {kUnknown, 2}, {kCountedItem, 3}};
        m_parentNotes.clear();
        Open(c.invited);
        for (const std::string& s : c.steps) {
            // Here "cancel" closes the frame itself rather than pressing the button as Step does.
            // FrFrameClose must return 0, meaning that the window was not closed.
            if (s == "cancel")
                EXPECT_EQ(FrFrameClose(m_window), 0u) << c.what << ": the window stays until the answer";
            else
                Step(s);
            if (s == "cancel") {
                EXPECT_TRUE(Live()) << c.what;
                EXPECT_EQ(Sent(), (std::vector<std::string>{"cancel"})) << c.what;
            }
        }
        EXPECT_EQ(Live(), c.sound == 0) << c.what;
        EXPECT_EQ(m_parentNotes, c.parent) << c.what;
        EXPECT_EQ(m_fake.sounds, c.sound ? std::vector<u32>{c.sound} : std::vector<u32>{}) << c.what;
        EXPECT_EQ(Chat(), c.chat) << c.what;
        if (Live())
            FrFrameDestroy(m_window);
    }
}

TEST_F(Trade, AttachingShowsThePromptOrTheTrade) {
    Open(true);
    Settle();
    EXPECT_EQ(TextOf(Child(GM_TRADE_TXT_PROMPT)), "Mira wants to trade with you.");
    EXPECT_EQ(FrFrameSend(m_window, GM_TRADE_MSG_IS_OPEN, 0, 0), 0u);
    EXPECT_EQ(FrFrameSend(m_window, GM_TRADE_MSG_PARTNER, 0, 0), kPartner);
    EXPECT_FALSE(Child(GM_TRADE_CART_PLAYER));
    // The server locking the trade at the prompt changes nothing.
    Step("lock");
    // The trade's children do not exist at the prompt, so the lock event must leave the state as
    // it was.
    EXPECT_EQ(Inspect().state, u32(GM_TRADE_INVITED));
    FrFrameSend(m_window, GM_TRADE_MSG_VIEW, 0, 0);
    EXPECT_EQ(m_parentNotes, (std::vector<std::string>{"7"}));
    EXPECT_EQ(FrFrameSend(m_window, GM_TRADE_MSG_IS_OPEN, 0, 0), 1u);
    EXPECT_FALSE(Child(GM_TRADE_TXT_PROMPT));
    // Viewing builds the trade's children in the same window and removes the prompt's text. Id 2
    // is not among those checked.
    for (const u32 id : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u})
        EXPECT_TRUE(Child(id)) << "child " << id;
    Settle();
    EXPECT_EQ(TextOf(Child(GM_TRADE_TXT_PARTNER_STATUS)), "Waiting for Mira (0).");
    const char16_t* title = FrFrameGetTitle(m_window);
    ASSERT_TRUE(title);
    EXPECT_EQ(std::string(title, title + std::char_traits<char16_t>::length(title)), "Trade with Mira");
    // The window asks for room for both carts and the buttons.
    FrSize want{};
    FrFrameMeasure(&want, m_window, FrSize{0, 0});
    // Lower bounds of 364 by 128 rather than exact sizes, so the layout may grow without breaking
    // the test.
    EXPECT_GE(want.width, 7 * 52.0f);
    EXPECT_GE(want.height, 2 * 64.0f);
}

}  // namespace
}  // namespace GmTradeTest
