// The pool against a scripted network: every lookup answer, connect notice,
// received byte and close is delivered by the test on its own thread, under
// a fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

#include "Base/rtl/DnsName.h"
#include "tests/Archive/FcSrvTestKit.h"

using namespace fctest;

namespace {

// The address is kept with its first octet in the low byte, so last = 2 gives 0x0200007F, that is
// 127.0.0.2. The shift leaves room for a last octet of up to 255.
ExeSockAddr Loopback(u32 last, u32 port) {
    ExeSockAddr a{};
    a.family = EXE_AF_INET;
    a.addr = 127u | (last << 24);
    ExeAddrSetPort(port, &a);
    return a;
}

// Stands in for the socket and lookup layers. The Op functions only record what the pool asks for.
// Outcomes reach the pool when a test calls Resolve, Connect, Fail, Receive, Close or Pump, so a
// test decides their order and, with the fake clock, their timing.
struct FakeNet {
    struct Conn {
        u32 id;
        ExeSockAddr addr;
        uintptr_t user;
        // Bytes handed over with the connect call itself. They are kept apart from sends, so
        // AllSent and Frames don't include them.
        std::vector<u8> initial;
        std::vector<std::vector<u8>> sends;  // one entry per send call
        // A connection goes from pending to connected to closed, or from pending to failed.
        // Connect and Fail assert that it is still pending.
        enum State { kPending, kConnected, kFailed, kClosed } state = kPending;
        // A wish to close, set by OpShutdown or by a receive notice that returns 0. The connection
        // stays connected until Pump or a test delivers the close.
        bool shut = false;
        bool destroyed = false;
        // Its address goes with each socket notice of this connection, so a value the pool stores
        // there comes back with the next one.
        uintptr_t userWord = 0;
        // Received bytes the pool has not consumed yet. Receive offers them again, with the new
        // bytes behind them.
        std::vector<u8> held;
        // The handle is the address of the Conn itself. It stays valid while conns grows because
        // the vector holds pointers, not the objects.
        ExeSocket* Socket() { return reinterpret_cast<ExeSocket*>(this); }
        std::vector<u8> AllSent() {
            std::vector<u8> out;
            for (auto& s : sends)
                out.insert(out.end(), s.begin(), s.end());
            return out;
        }
        std::vector<SentFrame> Frames() { return SplitFrames(AllSent()); }
        u32 Port() { return ExeAddrGetPort(&addr); }
    };
    struct Lookup {
        std::u16string name;
        u32 port;
        uintptr_t user;
        bool done = false;
    };
    // Guards the lists and flags, which the pool also reaches from other threads: Stop runs the
    // shutdown on one, and the timer thread test has another.
    std::recursive_mutex lock;
    std::vector<std::unique_ptr<Conn>> conns;
    std::vector<Lookup> lookups;
    ExeSocketNotifyProc proc = nullptr;
    ExeLookupCallback lookupDone = nullptr;
    bool cancelConnects = false, cancelLookups = false;
    // Incremented before use, so the first connect gets id 1 and 0 never names a single attempt.
    // OpCancelConnect relies on that when it expects 0.
    u32 nextId = 0;

    // The Op functions are plain function pointers without a context argument, so they find the
    // current network here. Ops() sets it and must run before the pool uses the table.
    static FakeNet* s;
    static u32 OpConnect(u32* outId, const ExeSockAddr* addr, ExeSocketNotifyProc proc, uintptr_t user,
                         const void* initial, u32 n) {
        std::lock_guard<std::recursive_mutex> g(s->lock);
        auto c = std::make_unique<Conn>();
        c->id = *outId = ++s->nextId;
        c->addr = *addr;
        c->user = user;
        c->initial.assign(static_cast<const u8*>(initial), static_cast<const u8*>(initial) + n);
        s->proc = proc;
        s->conns.push_back(std::move(c));
        // The attempt is always left pending, and its outcome comes later through proc, from
        // Connect or Fail.
        return EXE_SOCKET_WOULDBLOCK;
    }
    static u32 OpSend(ExeSocket* socket, const void* data, u32 n) {
        std::lock_guard<std::recursive_mutex> g(s->lock);
        auto* c = reinterpret_cast<Conn*>(socket);
        EXPECT_FALSE(c->destroyed);
        // A send on a closed connection reports failure and leaves no record, so it can't show up
        // in Frames.
        if (c->state == Conn::kClosed)
            return 0;
        c->sends.emplace_back(static_cast<const u8*>(data), static_cast<const u8*>(data) + n);
        return 1;
    }
    static void OpShutdown(ExeSocket* socket, u32) {
        std::lock_guard<std::recursive_mutex> g(s->lock);
        reinterpret_cast<Conn*>(socket)->shut = true;
    }
    static void OpDestroy(ExeSocket* socket) {
        std::lock_guard<std::recursive_mutex> g(s->lock);
        auto* c = reinterpret_cast<Conn*>(socket);
        // The pool may destroy a socket only once its close has been delivered, and only one time.
        // Close sets the state before it sends the notice so that this check holds inside the
        // callback.
        EXPECT_EQ(c->state, Conn::kClosed);
        EXPECT_FALSE(c->destroyed);
        c->destroyed = true;
    }
    static void OpCancelConnect(ExeSocketNotifyProc, u32 id) {
        // Id 0 asks for all pending connects at once. Only a flag is set here; Pump turns it into
        // failure notices.
        EXPECT_EQ(id, 0u);
        std::lock_guard<std::recursive_mutex> g(s->lock);
        s->cancelConnects = true;
    }
    // Ids are odd and start at 3 (3, 5, 7 and so on), so none of them is the 0 that OpCancelLookup
    // expects.
    static void OpLookup(u32* outId, ExeLookupCallback cb, const char16_t* name, u32 port, uintptr_t user) {
        std::lock_guard<std::recursive_mutex> g(s->lock);
        s->lookupDone = cb;
        s->lookups.push_back({name, port, user});
        *outId = u32(2 * s->lookups.size() + 1);
    }
    static void OpCancelLookup(ExeLookupCallback, u32 id) {
        EXPECT_EQ(id, 0u);
        std::lock_guard<std::recursive_mutex> g(s->lock);
        s->cancelLookups = true;
    }
    FcSrvNet Ops() {
        s = this;
        return FcSrvNet{OpConnect, OpSend, OpShutdown, OpDestroy, OpCancelConnect, OpLookup, OpCancelLookup};
    }

    // Answers the pending lookup of slot with 127.0.0.<last> for each entry.
    void Resolve(u32 slot, std::vector<u32> lasts) {
        Lookup* l = nullptr;
        {
            std::lock_guard<std::recursive_mutex> g(lock);
            // The search does not stop at the first match, so if a slot has two unanswered lookups
            // the newer one is taken.
            for (auto& x : lookups)
                if (x.user == slot && !x.done)
                    l = &x;
            ASSERT_NE(l, nullptr) << "no lookup pending for slot " << slot;
            l->done = true;
        }
        std::vector<ExeSockAddr> list;
        for (u32 last : lasts)
            list.push_back(Loopback(last, l->port));
        // The callback runs after the lock is released, because it may start connects through
        // OpConnect. A lookup that found nothing is reported as count 0 with a null list.
        lookupDone(slot, l->name.c_str(), u32(list.size()), list.empty() ? nullptr : list.data());
    }
    Conn* Latest(u32 last) {
        std::lock_guard<std::recursive_mutex> g(lock);
        // A retry to the same address adds a new Conn, so the search runs from the newest back and
        // returns the latest attempt, or null if there was none.
        for (auto it = conns.rbegin(); it != conns.rend(); ++it)
            if ((*it)->addr.addr == (127u | (last << 24)))
                return it->get();
        return nullptr;
    }
    size_t Attempts(u32 last) {
        std::lock_guard<std::recursive_mutex> g(lock);
        size_t n = 0;
        for (auto& c : conns)
            n += c->addr.addr == (127u | (last << 24));
        return n;
    }
    void Connect(Conn* c) {
        ASSERT_EQ(c->state, Conn::kPending);
        ExeSocketConnectRecord rec{};
        rec.user = c->user;
        // The state must change before the notice: if the pool refuses the connection by returning
        // 0, Close acts only on one that is already connected.
        c->state = Conn::kConnected;
        if (!proc(c->Socket(), EXE_SOCKET_CONNECTED, &rec, &c->userWord))
            Close(c);
    }
    void Fail(Conn* c) {
        ASSERT_EQ(c->state, Conn::kPending);
        ExeSocketConnectRecord rec{};
        rec.user = c->user;
        c->state = Conn::kFailed;
        // A failed attempt has no socket, so the handle is null and the pool can tell which
        // attempt it was only by the user value in the record.
        proc(nullptr, EXE_SOCKET_CONNECT_FAILED, &rec, &c->userWord);
    }
    // Offers the pool all unconsumed bytes, then removes what it reports as consumed. If 30 bytes
    // are offered and 20 consumed, the last 10 stay and lead the next call.
    void Receive(Conn* c, const std::vector<u8>& bytes) {
        ASSERT_EQ(c->state, Conn::kConnected);
        c->held.insert(c->held.end(), bytes.begin(), bytes.end());
        ExeSocketReceiveRecord rec{0, 0, c->held.data(), u32(c->held.size()), 0};
        const u32 goOn = proc(c->Socket(), EXE_SOCKET_RECEIVED, &rec, &c->userWord);
        // The minimum keeps the erase in range should the pool report more consumed bytes than it
        // was offered.
        c->held.erase(c->held.begin(), c->held.begin() + std::min<size_t>(rec.consumed, c->held.size()));
        if (!goOn)
            c->shut = true;
    }
    void Close(Conn* c) {
        // Closing a pending, failed or already closed connection does nothing, so the close notice
        // is delivered at most once.
        if (c->state != Conn::kConnected)
            return;
        c->state = Conn::kClosed;
        proc(c->Socket(), EXE_SOCKET_CLOSED, nullptr, &c->userWord);
        // The pool has to destroy the socket inside the close notice, not at some later time.
        EXPECT_TRUE(c->destroyed);
    }
    // Delivers what the socket and lookup layers would deliver next.
    void Pump() {
        // The work is gathered under the lock and delivered after its release. The callbacks may
        // add connects or lookups, which would invalidate the loops over those lists.
        std::vector<Conn*> closes, fails;
        std::vector<u32> slots;
        {
            std::lock_guard<std::recursive_mutex> g(lock);
            for (auto& c : conns) {
                if (c->shut && c->state == Conn::kConnected)
                    closes.push_back(c.get());
                // The cancel flags stay set until the next SetUp, so an attempt that starts after
                // the cancel is failed by a later Pump too.
                if (cancelConnects && c->state == Conn::kPending)
                    fails.push_back(c.get());
            }
            if (cancelLookups)
                for (auto& l : lookups)
                    if (!l.done)
                        slots.push_back(u32(l.user));
        }
        for (Conn* c : closes)
            Close(c);
        for (Conn* c : fails)
            Fail(c);
        for (u32 slot : slots)
            Resolve(slot, {});
    }
};
FakeNet* FakeNet::s = nullptr;

// The last word starts at byte 28 of the frame: 4 header bytes and six words of 4. When it is not
// zero the pool reports it as the program in place of the third word.
std::vector<u8> Info(u32 program, u32 deps = 0x1001, u32 third = 7, u32 override28 = 0, u8 seq = 0xF1) {
    return Frame(seq, FC_FRAME_SERVER_INFO, Le({third, deps, program, 0, 0, 0, override28}));
}

class FcSrvPool : public ::testing::Test {
protected:
    FakeNet net;
    FcSrvNet ops;
    FakeClient client;
    TempProfile profile;
    bool started = false;

    void SetUp() override {
        // Some tests call SetUp again for each case on the same fixture, so whatever an earlier
        // case recorded has to be cleared here.
        net.conns.clear();
        net.lookups.clear();
        net.cancelConnects = net.cancelLookups = false;
        client.ready.clear();
        client.files.clear();
        client.cancels.clear();
        client.accept = 1;
        g_now = 1000000;
        TimeSetSources(FakeMs, nullptr);
        ops = net.Ops();
        FcSrvTestSetNet(&ops);
        // Periodic work now runs only when a test calls FcSrvTimer, which makes the checks at
        // exact milliseconds possible.
        FcSrvTestSetManualTimer(true);
        FcSrvSetPorts(6112, 80);
        FcSrvSetProfilePath(profile.Path16().c_str());
        DnsNameSetServiceDomain("fc", "invalid");
    }
    void TearDown() override {
        // The pool has to stop first, while the fake network and clock are still installed,
        // because its shutdown waits for notices from that network.
        Stop();
        FcSrvTestSetNet(nullptr);
        TimeSetSources(nullptr, nullptr);
    }
    void Start(u32 fqdn = 0) {
        const FcSrvClient entry = client.Entry();
        FcSrvStart(fqdn, &entry);
        started = true;
    }
    // Shutdown waits for the closes that only the test delivers.
    void Stop() {
        // TearDown also calls Stop, so a test that has already stopped the pool must not shut it
        // down twice.
        if (!started)
            return;
        std::atomic<bool> done{false};
        // FcSrvShutdown blocks until its closes, failed connects and lookup answers arrive, so it
        // gets its own thread while this one keeps pumping. Calling it directly here would hang.
        std::thread t([&] {
            FcSrvShutdown();
            done = true;
        });
        while (!done) {
            net.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        t.join();
        started = false;
    }
    // Takes a slot from lookup to server info. Slot n gets the address 127.0.0.(n + 1), so slots
    // never share one. As the attempt starts in Resolve and the clock moves only before the info,
    // responseMs is the answer time the pool measures.
    FakeNet::Conn* Up(u32 slot, u32 responseMs, u32 program) {
        net.Resolve(slot, {slot + 1});
        FakeNet::Conn* c = net.Latest(slot + 1);
        EXPECT_NE(c, nullptr);
        net.Connect(c);
        Advance(responseMs);
        net.Receive(c, Info(program));
        return c;
    }
    // Reads the latest ready report. The loss of a server is reported with program 0, so 0 means
    // none is active.
    u32 ActiveProgram() { return client.LastReady().program; }
};

}  // namespace

TEST_F(FcSrvPool, LooksUpTwelveSlotsThenConnectsWithTheExactPrefixAndReportsEachState) {
    Start();
    EXPECT_EQ(FcSrvStatus(), 0u);
    ASSERT_EQ(net.lookups.size(), 12u);
    std::set<std::u16string> names;
    std::set<uintptr_t> slots;
    for (auto& l : net.lookups) {
        names.insert(l.name);
        slots.insert(l.user);
        EXPECT_EQ(l.port, 6112u);
    }
    EXPECT_EQ(names.count(u"File1.fc.invalid"), 1u);
    EXPECT_EQ(names.count(u"File12.fc.invalid"), 1u);
    EXPECT_EQ(names.size(), 12u);
    EXPECT_EQ(*slots.begin(), 1u);
    EXPECT_EQ(*slots.rbegin(), 12u);

    // One empty answer is not a failure while eleven lookups are still open, so the status stays
    // 0.
    net.Resolve(4, {});
    EXPECT_EQ(FcSrvStatus(), 0u);
    net.Resolve(1, {2});
    EXPECT_EQ(FcSrvStatus(), 1u);
    FakeNet::Conn* c = net.Latest(2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Port(), 6112u);
    const std::vector<u8> expected = {1, 0, 0, 0, 0, 0xF1, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The opening bytes travel with the connect, so they are looked for in initial and not among
    // the sends.
    EXPECT_EQ(c->initial, expected);

    net.Connect(c);
    // A finished connect alone doesn't raise the status; it goes to 2 only with the server info.
    EXPECT_EQ(FcSrvStatus(), 1u);
    Advance(40);
    net.Receive(c, Info(0x3000, 0x1234, 0x77, 0x3333));  // a nonzero word at 28 wins
    EXPECT_EQ(FcSrvStatus(), 2u);
    ASSERT_EQ(client.ReadyCount(), 1u);
    EXPECT_EQ(client.LastReady().program, 0x3333u);
    EXPECT_EQ(client.LastReady().dependencies, 0x1234u);
    EXPECT_EQ(client.LastReady().third, 0x77u);
    EXPECT_FALSE(c->shut);
}

TEST_F(FcSrvPool, NothingResolvedIsFailureAndTheLookupsAreRetriedAfterThirtySeconds) {
    Start();
    for (u32 slot = 1; slot <= 12; ++slot)
        net.Resolve(slot, {});
    // The last of the twelve empty answers turns the status to 4.
    EXPECT_EQ(FcSrvStatus(), 4u);
    Advance(29999);
    FcSrvTimer();
    EXPECT_EQ(net.lookups.size(), 12u);
    Advance(1);
    FcSrvTimer();
    EXPECT_EQ(net.lookups.size(), 24u);
    EXPECT_EQ(FcSrvStatus(), 0u);
    net.Resolve(3, {4});
    // A resolved slot is never looked up again.
    for (u32 slot = 1; slot <= 12; ++slot)
        if (slot != 3)
            net.Resolve(slot, {});
    Advance(30000);
    FcSrvTimer();
    // 24 lookups so far plus 11 for the slots still without an address; slot 3 is left out.
    EXPECT_EQ(net.lookups.size(), 35u);
}

// Scripted selection cases: r resolves a slot (its attempt starts), c
// completes its connect, i delivers its server info (program id = slot), t
// runs the timer. Slots 1, 2 and 3 are of classes 0, 1 and 2.
TEST_F(FcSrvPool, SelectionFollowsAnswerTimes) {
    struct Step {
        // Milliseconds since the start of the case, not since the step before.
        u32 at;
        char op;
        u32 slot;
        u32 activeAfter;  // program id of the active server, 0 none
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Answer time runs from the resolve step, not from the connect. In the first case slot 2 takes
    // 220 - 100 = 120 ms; counted from its connect at 160 it would be 60 and would win. A newcomer
    // must be at least 50 ms faster: in the third case 101 - 50 = 51 loses against 100, and 110 -
    // 60 = 50 wins. In the second, the unanswered classes count as settled only after more than
    // 3000 ms.
    const Case cases[] = {
        {"150 ms is taken at once; 120 ms later does not replace it",
         {{0, 'r', 1, 0}, {0, 'c', 1, 0}, {100, 'r', 2, 0}, {150, 'i', 1, 1}, {160, 'c', 2, 1},
          {220, 'i', 2, 1}}},
        {"250 ms waits until every class is settled",
         {{0, 'r', 1, 0}, {0, 'r', 2, 0}, {0, 'r', 3, 0}, {0, 'c', 1, 0}, {250, 'i', 1, 0},
          {3000, 't', 0, 0}, {3001, 't', 0, 1}}},
        {"100 ms is kept against 51 ms and replaced by 50 ms",
         {{0, 'r', 1, 0}, {0, 'c', 1, 0}, {50, 'r', 2, 0}, {60, 'r', 3, 0}, {100, 'i', 1, 1},
          {101, 'c', 2, 1}, {101, 'i', 2, 1}, {110, 'c', 3, 1}, {110, 'i', 3, 3}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        Start();
        const u32 t0 = g_now;
        for (const Step& s : k.steps) {
            g_now = t0 + s.at;
            switch (s.op) {
            case 'r': net.Resolve(s.slot, {s.slot + 1}); break;
            case 'c': net.Connect(net.Latest(s.slot + 1)); break;
            case 'i': net.Receive(net.Latest(s.slot + 1), Info(s.slot)); break;
            case 't': FcSrvTimer(); break;
            }
            // Delivers the close of a server that lost its place before the next step runs.
            net.Pump();
            // Before the first report there is no last one to read, so that counts as no active
            // server.
            EXPECT_EQ(client.ReadyCount() ? ActiveProgram() : 0u, s.activeAfter) << "at " << s.at;
        }
        Stop();
    }
}

TEST_F(FcSrvPool, ReplacingTheActiveServerReportsTheLossFirstAndClosesTheOthers) {
    Start();
    net.Resolve(1, {2});
    net.Connect(net.Latest(2));
    Advance(80);
    net.Resolve(2, {3});
    Advance(20);
    net.Receive(net.Latest(2), Info(1));
    net.Connect(net.Latest(3));
    Advance(10);
    net.Receive(net.Latest(3), Info(2));  // 30 ms: 100 >= 30 + 50
    // The three reports are program 1, then 0 for the loss, then 2. A client thus sees the old
    // server go before it hears of the new one.
    ASSERT_EQ(client.ReadyCount(), 3u);
    EXPECT_EQ(client.ready[1].program, 0u);
    EXPECT_EQ(client.ready[2].program, 2u);
    EXPECT_TRUE(net.Latest(2)->shut);
    EXPECT_FALSE(net.Latest(3)->shut);
}

TEST_F(FcSrvPool, PortsAlternateAfterFailuresAndTheWinningPortIsWrittenBack) {
    profile.Write(6112);
    Start();
    net.Resolve(1, {2});
    std::vector<u32> ports;
    // Refused, closed before its info, refused again: 6112, 80, 6112, then 80.
    for (int attempt = 0; attempt < 3; ++attempt) {
        FakeNet::Conn* c = net.Latest(2);
        ports.push_back(c->Port());
        // The second attempt connects and is then closed without server info. It has to count as a
        // failure just like a refused connect, or the port would not change.
        if (attempt == 1) {
            net.Connect(c);
            net.Close(c);
        } else {
            net.Fail(c);
        }
        Advance(9999);
        FcSrvTimer();
        EXPECT_EQ(net.Attempts(2), size_t(attempt + 1)) << "retried before 10 s";
        // Together with the 9999 ms before, this makes 10001 ms since the failure, past the 10
        // second wait.
        Advance(2);
        FcSrvTimer();
    }
    FakeNet::Conn* c = net.Latest(2);
    ports.push_back(c->Port());
    EXPECT_EQ(ports, (std::vector<u32>{6112, 80, 6112, 80}));
    net.Connect(c);
    net.Receive(c, Info(1));
    EXPECT_EQ(FcGetPort(), 80u);
    // The new port reaches the profile only on the 17th timer run after the win: sixteen runs
    // leave 6112 in place.
    for (int tick = 0; tick < 16; ++tick)
        FcSrvTimer();
    EXPECT_EQ(profile.Read(), 6112u);
    FcSrvTimer();
    EXPECT_EQ(profile.Read(), 80u);

    // A server dropped after it answered keeps its port.
    FcSrvDropActive();
    net.Pump();
    Advance(10001);
    FcSrvTimer();
    EXPECT_EQ(net.Latest(2)->Port(), 80u);

    Stop();
    Start(/*fqdn=*/1);
    // The port that won is still in use after a stop and a restart, and the new lookups carry it.
    // With fqdn set, the looked-up names end in a dot.
    EXPECT_EQ(FcGetPort(), 80u);
    EXPECT_EQ(net.lookups.back().port, 80u);
    EXPECT_EQ(net.lookups.back().name.back(), u'.');
}

namespace {

// An active server on slot 1 and a file transfer under way, for the frame cases.
class FcSrvFrames : public FcSrvPool {
protected:
    FakeNet::Conn* c = nullptr;
    // Leaves the server on slot 1 active but starts no file; a test begins a transfer by
    // delivering Header. The pointer c is renewed here, so it must be read again after each SetUp.
    void SetUp() override {
        FcSrvPool::SetUp();
        Start();
        c = Up(1, 10, 1);
        ASSERT_EQ(FcSrvStatus(), 2u);
    }
    // Both signs are needed: the connection was shut, and the client was told that no server is
    // active.
    bool Dropped() { return c->shut && ActiveProgram() == 0; }
    std::vector<SentFrame> FramesOfType(u8 type) {
        std::vector<SentFrame> out;
        for (auto& f : c->Frames())
            if (f.type == type)
                out.push_back(f);
        return out;
    }
};

// An uncompressed size of 0 means the same as size. To test a size of 0 alone, a caller therefore
// passes a nonzero uncompressed size, as in Header(0x3000, 0, 1).
std::vector<u8> Header(u32 id, u32 size, u32 uncompressed = 0, u32 checksum = 0x1234, u8 seq = 0xF1) {
    return Frame(seq, FC_FRAME_FILE_HEADER, Le({id, uncompressed ? uncompressed : size, size, checksum}));
}

std::vector<u8> Data(u32 n, u8 seq = 0xF1, u8 fill = 0x61) {
    return Frame(seq, FC_FRAME_FILE_DATA, std::vector<u8>(n, fill));
}

// Joins frames so that one Receive delivers them together, as when several arrive in a single
// read.
std::vector<u8> Cat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST_F(FcSrvFrames, EveryMalformedFrameDropsTheServer) {
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        bool drops;
        // What the client answers when a file is offered; 0 makes it refuse.
        u32 accept = 1;
    };
    // The client's sequence is at 0xF1, so a frame may carry 0xF1 or 0xF2, while 0xF0 and 0xF3 end
    // the connection. Lengths include the 4 header bytes: a note with one word is 8 long and
    // accepted, one with three bytes is 7 and refused. For data past the size, 6 + 5 = 11 exceeds
    // the 10 announced.
    const Case cases[] = {
        {"length 3", Frame(0xF1, FC_FRAME_PONG, {}, 3), true},
        {"length 32773", Frame(0xF1, FC_FRAME_PONG, {}, 32773), true},
        {"sequence two ahead", Frame(0xF3, FC_FRAME_PONG, {}), true},
        {"sequence behind", Frame(0xF0, FC_FRAME_PONG, {}), true},
        {"one ahead is fine", Frame(0xF2, FC_FRAME_PONG, {}), false},
        {"type 4", Frame(0xF1, FC_FRAME_REFUSED, Le({0})), true},
        {"unknown type", Frame(0xF1, 10, Le({0})), true},
        {"type 1 of 8", Frame(0xF1, FC_FRAME_NOTE, Le({0})), false},
        {"type 1 of 7", Frame(0xF1, FC_FRAME_NOTE, {0, 0, 0}), true},
        {"short server info", Frame(0xF1, FC_FRAME_SERVER_INFO, Le({0, 1, 2, 3, 4, 5})), true},
        {"short header", Frame(0xF1, FC_FRAME_FILE_HEADER, Le({0x3000, 4, 4})), true},
        {"data without header", Data(10), true},
        {"empty data", Cat({Header(0x3000, 10), Data(0)}), true},
        {"size 0", Header(0x3000, 0, 1), true},
        {"size past the limit", Header(0x3000, FC_FILE_MAX + 1), true},
        {"uncompressed past the limit", Header(0x3000, 10, FC_FILE_MAX + 1), true},
        {"data past the size", Cat({Header(0x3000, 10), Data(6), Data(5)}), true},
        {"second header", Cat({Header(0x3000, 10), Data(6), Header(0x3001, 10)}), true},
        {"file nobody asked for", Cat({Header(0x3000, 10), Data(10)}), true, 0},
        {"short cancel answer", Frame(0xF1, FC_FRAME_CANCEL, {1, 2}), true},
        {"whole file", Cat({Header(0x3000, 10), Data(4), Data(6)}), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The framework has already run SetUp once, so each case tears down first and then builds
        // a new server. The framework's own TearDown ends the last case.
        TearDown();
        SetUp();
        client.accept = k.accept;
        net.Receive(c, k.bytes);
        EXPECT_EQ(Dropped(), k.drops);
        FcTransferRecord t{};
        FcSrvGetTransfer(&t);
        // This holds for the case with a whole file too: a finished transfer leaves no size
        // behind.
        EXPECT_EQ(t.size, 0u) << "a transfer outlived its server";
        if (k.drops) {
            EXPECT_NE(FcSrvStatus(), 2u);
            net.Pump();
            EXPECT_TRUE(c->destroyed);
        }
    }
}

TEST_F(FcSrvFrames, FramesFromAServerThatIsNotActiveAreRefused) {
    // The address is remembered although no attempt starts yet; it is used once the active server
    // is gone.
    net.Resolve(2, {3});
    EXPECT_EQ(net.Attempts(3), 0u);  // no attempts while a server is active
    FcSrvDropActive();
    net.Pump();
    EXPECT_TRUE(c->destroyed);
    Advance(10001);
    FcSrvTimer();
    FakeNet::Conn* b = net.Latest(3);
    ASSERT_NE(b, nullptr);
    net.Connect(b);
    // This server is connected but has not sent its info, so even a well-formed file header gets
    // it shut.
    net.Receive(b, Header(0x3000, 10));
    EXPECT_TRUE(b->shut);
}

TEST_F(FcSrvFrames, AFrameSplitOverThreeReadsIsHandledOnce) {
    // The bytes follow a pattern that changes from one to the next, so a lost, repeated or shifted
    // piece would show in the comparison.
    std::vector<u8> payload(1457);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = u8(i * 7);
    const std::vector<u8> bytes = Cat({Header(0x3000, 1457, 4000, 0xABCD),
                                       Frame(0xF1, FC_FRAME_FILE_DATA, payload), Frame(0xF1, FC_FRAME_PONG, {})});
    ASSERT_EQ(bytes.size(), 20u + 1461u + 4u);
    // 30 bytes hold the whole 20 byte header frame and the first 10 bytes of the data frame.
    net.Receive(c, std::vector<u8>(bytes.begin(), bytes.begin() + 30));
    FcTransferRecord t{};
    FcSrvGetTransfer(&t);
    EXPECT_EQ(t.received, 0u);  // a large frame is handled only once whole
    net.Receive(c, std::vector<u8>(bytes.begin() + 30, bytes.begin() + 900));
    // The data frame ends at byte 1481 of 1485, so this read completes the file and leaves the
    // pong half received.
    net.Receive(c, std::vector<u8>(bytes.begin() + 900, bytes.end() - 2));
    EXPECT_EQ(client.FileCount(), 1u);
    net.Receive(c, std::vector<u8>(bytes.end() - 2, bytes.end()));
    EXPECT_TRUE(c->held.empty());
    ASSERT_EQ(client.FileCount(), 1u);
    EXPECT_EQ(client.files[0].id, 0x3000u);
    EXPECT_EQ(client.files[0].checksum, 0xABCDu);
    EXPECT_EQ(client.files[0].uncompressed, 4000u);
    EXPECT_EQ(client.files[0].data, payload);
    EXPECT_FALSE(c->shut);
    // Not busy: the end of the file is acknowledged at once, without a step.
    auto acks = FramesOfType(FC_FRAME_ACK);
    ASSERT_EQ(acks.size(), 1u);
    // The acknowledged count covers file bytes only; the 4 header bytes of the data frame are left
    // out.
    EXPECT_EQ(Get32(acks[0].payload.data()), 1457u);
    EXPECT_EQ(acks[0].seq, 0xF1);
    FcSrvGetTransfer(&t);
    EXPECT_EQ(t.total, 1457u);
}

TEST_F(FcSrvFrames, RequestsStepTheSequenceAndCarryThePendingAckAhead) {
    FcSrvSetBusy(1);
    net.Receive(c, Cat({Header(0x3000, 100), Data(100)}));
    EXPECT_TRUE(FramesOfType(FC_FRAME_ACK).empty());  // busy: waits for a window
    const FcRequestPair pairs[2] = {{0x4000, 0}, {0x4001, 0x3001}};
    c->sends.clear();
    FcSrvSendRequests(2, pairs);
    ASSERT_EQ(c->sends.size(), 1u);  // one send, ack first
    auto frames = c->Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, FC_FRAME_ACK);
    // One above the server's 0xF1: the client steps the sequence when it sends requests, and the
    // ack in the same send already carries the step.
    EXPECT_EQ(frames[0].seq, 0xF2);
    EXPECT_EQ(Get32(frames[0].payload.data()), 100u);
    EXPECT_EQ(frames[1].type, FC_FRAME_REQUEST);
    EXPECT_EQ(frames[1].payload, Le({0x4000, 0, 0x4001, 0x3001}));
    // The server has not answered the step yet: no further step.
    c->sends.clear();
    FcSrvSendRequests(1, pairs);
    frames = c->Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].seq, 0xF2);

    c->sends.clear();
    FcSrvSendCancel();
    frames = c->Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, FC_FRAME_CANCEL);
    // The server's answer with 0xF2 confirms the step. The id it names is passed on to the client,
    // and the connection stays up.
    net.Receive(c, Frame(0xF2, FC_FRAME_CANCEL, Le({0x4000})));
    EXPECT_EQ(client.cancels, std::vector<u32>{0x4000});
    EXPECT_FALSE(c->shut);
}

// Each answer to a full window comes fast (f), in between (m: 1.5 times the
// threshold) or slow (s: twice the threshold).
TEST_F(FcSrvFrames, TheWindowAdaptsToAnswerTimes) {
    struct Case {
        u32 mode;
        const char* answers;
        std::vector<u32> announced;
    };
    // Four fast answers in a row double the window and four slow ones halve it, within 512 and
    // 32768. A different answer restarts the run: "ffsfff" never reaches four, and "ssmsss" has
    // runs of two and three. A change restarts it as well, so eight fast ones give 1024 and then
    // 2048.
    const Case cases[] = {
        {1, "ffff", {1024}},
        {1, "ffsfff", {}},
        {1, "ffsffff", {1024}},
        {1, "ffffffff", {1024, 2048}},
        {1, "ssss", {}},  // already at the floor
        {0, "ffff", {32768}},
        {0, "ffffffff", {32768}},  // the ceiling
        {0, "ssss", {8192}},
        {0, "ssmsss", {}},
        {0, "sfsss", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(k.mode) + " " + k.answers);
        TearDown();
        SetUp();
        FcSrvSetBusy(1);
        FcSrvSetMode(k.mode);
        // 4 MB is far more than a case feeds, so no ack can come from the end of the file.
        net.Receive(c, Header(0x3000, 1u << 22));
        // The test's own copy of the window and its answer-time threshold, by mode. Later
        // announcements update the window.
        u32 window = k.mode ? 512 : 16384;
        const u32 threshold = k.mode ? 500 : 10000;
        c->sends.clear();
        u8 seq = 0xF1;
        u32 fed = 0;  // since the last ack
        std::vector<u32> announced;
        // Feeds data until the client acknowledges it, noting new windows.
        auto feedUntilAck = [&] {
            // The limit turns a missing ack into a test failure instead of an endless loop.
            for (int guard = 0; guard < 100; ++guard) {
                const size_t before = c->sends.size();
                // Fills the rest of the window in frames of at most 16000 bytes: 16384 is fed as
                // 16000 and 384. Once the window is full it goes on byte by byte.
                const u32 n = std::min<u32>(window > fed ? window - fed : 1, 16000);
                net.Receive(c, Data(n, seq));
                fed += n;
                std::vector<u8> fresh;
                for (size_t i = before; i < c->sends.size(); ++i)
                    fresh.insert(fresh.end(), c->sends[i].begin(), c->sends[i].end());
                for (auto& f : SplitFrames(fresh)) {
                    if (f.type == FC_FRAME_SET_PARAMETER) {
                        EXPECT_EQ(Get32(f.payload.data()), FC_PARAMETER_WINDOW);
                        window = Get32(f.payload.data() + 4);
                        announced.push_back(window);
                    } else if (f.type == FC_FRAME_ACK) {
                        EXPECT_EQ(Get32(f.payload.data()), fed);
                        // The latest announced window counts. After growth from 512 to 1024, an
                        // ack for only 512 bytes fails here, so the ack has to wait for the larger
                        // window to fill.
                        EXPECT_GE(fed, window);
                        fed = 0;
                        seq = f.seq;  // the server answers the client's step
                        return;
                    }
                }
            }
            ADD_FAILURE() << "no ack";
        };
        feedUntilAck();  // the first window only starts a sequence
        for (const char* a = k.answers; *a; ++a) {
            // Fast is exactly the threshold, which shows that the limit itself still counts as
            // fast. In mode 1 the three times are 500, 750 and 1000 ms.
            Advance(*a == 'f' ? threshold : *a == 'm' ? threshold * 3 / 2 : threshold * 2);
            feedUntilAck();
        }
        EXPECT_EQ(announced, k.announced);
        EXPECT_FALSE(c->shut);
    }
}

TEST_F(FcSrvFrames, SlowModeAnnouncesItsWindowAndBackAgain) {
    FcSrvSetMode(1);
    FcSrvSetMode(0);
    auto frames = FramesOfType(FC_FRAME_SET_PARAMETER);
    // Exactly two frames also means that the window a connection starts with is not announced.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, Le({4, 512}));
    EXPECT_EQ(frames[1].payload, Le({4, 16384}));
}

TEST_F(FcSrvFrames, ASilentServerIsPingedAndDroppedUnderTheFakeClock) {
    struct Case {
        u32 busy;
        u32 dropAfter;
        int pings;
    };
    // With requests outstanding the server is dropped after 30 seconds of silence and never
    // pinged; when idle it gets 6 minutes and one ping.
    for (const Case& k : {Case{1, 30000, 0}, Case{0, 360000, 1}}) {
        SCOPED_TRACE(k.busy ? "requests outstanding" : "idle");
        TearDown();
        SetUp();
        FcSrvSetBusy(k.busy);
        Advance(k.dropAfter / 2);
        net.Receive(c, Frame(0xF1, FC_FRAME_PONG, {}));  // anything received restarts the count
        // One millisecond short of the limit, counted from the pong. Counted from the server info
        // the limit has long passed, so a pong that did not restart the count would fail the next
        // check.
        Advance(k.dropAfter - 1);
        FcSrvTimer();
        EXPECT_FALSE(Dropped());
        EXPECT_EQ(int(FramesOfType(FC_FRAME_PING).size()), k.pings);
        Advance(1);
        FcSrvTimer();
        EXPECT_TRUE(Dropped());
        EXPECT_EQ(int(FramesOfType(FC_FRAME_PING).size()), k.pings);
    }
}

TEST_F(FcSrvPool, ShutdownWaitsForEveryConnectionAndLookup) {
    Start();
    net.Resolve(1, {2, 5});
    EXPECT_EQ(net.Attempts(5), 0u);  // one attempt per class at a time
    // Slot 2 is of another class, so its attempt may run beside that of slot 1. It is left pending
    // on purpose for the shutdown to cancel.
    net.Resolve(2, {3});
    net.Connect(net.Latest(2));
    net.Receive(net.Latest(2), Info(1));
    // The shutdown meets all three kinds of open work here: a connected server, a pending connect
    // and ten unanswered lookups.
    Stop();
    EXPECT_TRUE(net.Latest(2)->destroyed);
    EXPECT_EQ(net.Latest(3)->state, FakeNet::Conn::kFailed);
    EXPECT_EQ(ActiveProgram(), 0u);
    EXPECT_EQ(FcSrvStatus(), 4u);
}

TEST_F(FcSrvPool, TheTimerThreadRunsThePeriodicWorkUntilShutdown) {
    // Has to come before Start, so that the pool runs its own timer thread this time.
    FcSrvTestSetManualTimer(false);
    Start();
    for (u32 slot = 1; slot <= 12; ++slot)
        net.Resolve(slot, {});
    Advance(30000);
    // The deadline uses the real clock, since the fake one stands still during the wait. It only
    // bounds a failing run; the loop ends as soon as the lookups appear.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto lookups = [&] {
        // The timer thread may be adding lookups at this moment, so even reading the size needs
        // the lock.
        std::lock_guard<std::recursive_mutex> g(net.lock);
        return net.lookups.size();
    };
    while (lookups() < 24 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(lookups(), 24u);
    Stop();
    FcSrvTestSetManualTimer(true);
}
