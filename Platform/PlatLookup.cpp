/*
 * Resolves names on one detached thread and keeps each answer until its owner collects it. A start
 * call stores a request under a fresh handle and queues that handle; the resolver pops it,
 * consults the table of fixed names, then the system, and stores the addresses. It then either
 * posts a message to the window or leaves the answer for a poll. One mutex guards the shared state
 * and is released during the system query, so starting and cancelling don't wait for a slow name.
 */
#include "Platform/PlatLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <mutex>
#include <string>
#include <vector>


namespace {
std::atomic<uint32_t> s_systemQueries{0};
}  // namespace

// Drops one final dot, then compares only the last label: "a.INVALID." is reduced to "INVALID" and
// matches, as does a bare "invalid", while "invalid.com" does not.
bool PlatLookupNameIsInvalid(const char* name) {
    std::string n = name ? name : "";
    if (!n.empty() && n.back() == '.')
        n.pop_back();
    const size_t dot = n.rfind('.');
    const std::string last = dot == std::string::npos ? n : n.substr(dot + 1);
    if (last.size() != 7)
        return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so no locale is involved.
    for (size_t i = 0; i < 7; ++i)
        if ((last[i] | 0x20) != "invalid"[i])
            return false;
    return true;
}

uint32_t PlatLookupSystem(const char* name, uint32_t* addrs, uint32_t max, uint32_t* error) {
    uint32_t unused = 0;
    uint32_t& e = error ? *error : unused;
    e = PLAT_LOOKUP_NOT_FOUND;
    if (!name || !*name || PlatLookupNameIsInvalid(name))
        return 0;
    // Counted after the filter above, so refused names don't show up in the figure.
    s_systemQueries.fetch_add(1);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &list);
    if (rc != 0) {
        e = rc == EAI_AGAIN ? PLAT_LOOKUP_TRY_AGAIN : PLAT_LOOKUP_NOT_FOUND;
        return 0;
    }
    uint32_t n = 0;
    for (addrinfo* a = list; a && n < max; a = a->ai_next)
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in))
            addrs[n++] = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    // A successful query that yields no address is still reported as not found.
    e = n ? 0 : PLAT_LOOKUP_NOT_FOUND;
    return n;
}

uint32_t PlatLookupTestSystemQueries() {
    return s_systemQueries.load();
}

// Lock order: the lookup lock, then the window lock (posting answers).
namespace {

// A lookup from start until it is taken or dropped. answered and cancelled are never both set: a
// cancel marks only unanswered requests, and the resolver answers only those not cancelled.
struct Request {
    std::string name;
    PlatWnd wnd;
    uint32_t msg;
    bool answered = false;
    bool cancelled = false;
    bool polled = false;
    std::vector<uint32_t> addrs;
};

// All fields are guarded by lock. work wakes the resolver when queued gains a handle; released
// wakes it when hold ends.
struct State {
    std::mutex lock;
    std::condition_variable released;
    bool hold = false;
    uint32_t lastHandle = 0;
    std::map<uint32_t, Request> requests;
    std::map<std::string, std::vector<uint32_t>> testNames;
    std::deque<uint32_t> queued;
    std::condition_variable work;
    bool resolverStarted = false;
};

// Allocated once and never destroyed, because the detached resolver may still use it while the
// program exits.
State& S() {
    static State* s = new State;
    return *s;
}

// Fixed names are matched exactly, case included, and give error 0. The inner block ends before
// the system query so that the lock isn't held during it.
uint32_t Resolve(const std::string& name, std::vector<uint32_t>* out) {
    {
        std::unique_lock<std::mutex> guard(S().lock);
        // A hold stops the single resolver here, so the requests queued behind this one wait too.
        S().released.wait(guard, [] { return !S().hold; });
        auto it = S().testNames.find(name);
        if (it != S().testNames.end()) {
            *out = it->second;
            return 0;
        }
    }
    std::vector<uint32_t> addrs(PLAT_LOOKUP_MAX_ADDRS);
    uint32_t error = 0;
    addrs.resize(PlatLookupSystem(name.c_str(), addrs.data(), PLAT_LOOKUP_MAX_ADDRS, &error));
    *out = addrs;
    return error;
}

void Run(uint32_t handle);

// One resolver serves every lookup in order, so a slow name never holds up
// the window's thread, its cancels or its shut-down.
void ResolverLoop() {
    for (;;) {
        uint32_t handle;
        {
            std::unique_lock<std::mutex> guard(S().lock);
            S().work.wait(guard, [] { return !S().queued.empty(); });
            handle = S().queued.front();
            S().queued.pop_front();
        }
        Run(handle);
    }
}

}  // namespace

namespace {

uint32_t Queue(const char* name, PlatWnd wnd, uint32_t msg, bool polled) {
    std::lock_guard<std::mutex> guard(S().lock);
    if (!S().resolverStarted) {
        // If the thread can't be created, nothing has been stored yet, and the next call tries
        // again. A new thread can't pass its first lock until this function returns.
        try {
            std::thread(ResolverLoop).detach();  // blocked in the resolver at exit at worst
        } catch (...) {
            return 0;
        }
        S().resolverStarted = true;
    }
    uint32_t handle = S().lastHandle;
    // Handles count up and wrap from 0xFFFFFFFF to 1, skipping 0, which means failure, and numbers
    // still in the map.
    do {
        handle = handle + 1 == 0 ? 1 : handle + 1;
    } while (S().requests.count(handle));
    S().lastHandle = handle;
    Request& r = S().requests[handle];
    r.name = name;
    r.wnd = wnd;
    r.msg = msg;
    r.polled = polled;
    S().queued.push_back(handle);
    S().work.notify_one();
    return handle;
}

}  // namespace

uint32_t PlatLookupStart(const char* name, PlatWnd wnd, uint32_t msg) {
    if (!name || !PlatWindowExists(wnd))
        return 0;
    return Queue(name, wnd, msg, false);
}

uint32_t PlatLookupStartPolled(const char* name) {
    if (!name)
        return 0;
    return Queue(name, PlatWnd{}, 0, true);
}

// The lock's block must end before PlatLookupTake, which locks the same non-recursive mutex. A
// cancelled request the resolver hasn't dropped yet reads as 0, not as running.
int PlatLookupPoll(uint32_t handle, uint32_t* addrs, uint32_t max) {
    {
        std::lock_guard<std::mutex> guard(S().lock);
        auto it = S().requests.find(handle);
        if (it != S().requests.end() && !it->second.answered)
            return it->second.cancelled ? 0 : -1;
    }
    return int(PlatLookupTake(handle, addrs, max));
}

namespace {

// Looks the handle up twice: the lock is released while resolving, so the request may be cancelled
// meanwhile and the first iterator can't be relied on.
void Run(uint32_t handle) {
    std::string name;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        auto it = S().requests.find(handle);
        if (it == S().requests.end())
            return;
        if (it->second.cancelled) {
            S().requests.erase(it);
            return;
        }
        name = it->second.name;
    }
    std::vector<uint32_t> addrs;
    const uint32_t error = Resolve(name, &addrs);
    std::lock_guard<std::mutex> guard(S().lock);
    auto it = S().requests.find(handle);
    if (it == S().requests.end())
        return;
    if (it->second.cancelled) {  // the late answer goes nowhere
        S().requests.erase(it);
        return;
    }
    it->second.answered = true;
    it->second.addrs = std::move(addrs);
    if (it->second.polled)
        return;
    // Posted with the lock held, so no cancel can slip in between the check above and the post. If
    // posting fails, no message will tell the owner to collect the answer, so the request is
    // erased.
    if (!PlatPostMessage(it->second.wnd, it->second.msg, handle, intptr_t(error << 16)))
        S().requests.erase(it);
}

}  // namespace

// The request is erased even if max is smaller than the stored count; the remaining addresses are
// lost. An unanswered handle is left untouched.
uint32_t PlatLookupTake(uint32_t handle, uint32_t* addrs, uint32_t max) {
    std::lock_guard<std::mutex> guard(S().lock);
    auto it = S().requests.find(handle);
    if (it == S().requests.end() || !it->second.answered)
        return 0;
    uint32_t n = 0;
    for (uint32_t a : it->second.addrs) {
        if (n == max)
            break;
        addrs[n++] = a;
    }
    S().requests.erase(it);
    return n;
}

void PlatLookupCancel(uint32_t handle) {
    std::lock_guard<std::mutex> guard(S().lock);
    auto it = S().requests.find(handle);
    if (it == S().requests.end())
        return;
    // An unanswered request stays in the map, which keeps its handle from being reused while the
    // resolver still has it queued or in progress.
    if (it->second.answered)
        S().requests.erase(it);
    else
        it->second.cancelled = true;  // the resolver drops it
}

void PlatLookupTestMap(const char* name, const uint32_t* addrs, uint32_t count) {
    std::lock_guard<std::mutex> guard(S().lock);
    if (!name)
        S().testNames.clear();
    else if (count == 0)
        S().testNames.erase(name);
    else
        S().testNames[name].assign(addrs, addrs + count);
}

void PlatLookupSetHost(const char* name, const uint32_t* addrs, uint32_t count) {
    if (name)
        PlatLookupTestMap(name, addrs, count);
}

void PlatLookupTestHold(bool hold) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().hold = hold;
    if (!hold)
        S().released.notify_all();
}
