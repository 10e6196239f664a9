/*
 * Tests handles as counted references to shared objects. Creating or duplicating a handle adds a
 * reference and closing one drops it; the last reference destroys the object, which Tracked
 * records in a counter supplied by the test. Lookup compares the caller's key with the record's,
 * and the misuse tried here ends the process. A closed record stays readable and marked as free,
 * so a stale handle is recognised instead of reaching another object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/HandleCount.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace handletest {

namespace {

constexpr u32 kFile = HandleKey("file");

// The counter must outlive the object, as the destructor writes to it.
struct Tracked : RefObject {
    explicit Tracked(int* deaths) : deaths(deaths) {}
    ~Tracked() override { ++*deaths; }
    int* deaths;
};

std::vector<std::pair<HandleRecord*, HandleRecord*>> g_dups;
std::vector<HandleRecord*> g_closes;

// Keeps both records so that the test can check the order of the arguments, old before new.
void OnDup(HandleRecord* oldRec, HandleRecord* newRec) {
    g_dups.emplace_back(oldRec, newRec);
}
void OnClose(HandleRecord* rec) {
    EXPECT_EQ(rec->object, nullptr);  // already cleared
    g_closes.push_back(rec);
}

}  // namespace

// The first character lands in the highest byte: "file" is 66 69 6C 65. Shorter names leave the
// top byte zero, and the space in "mdl " counts as a character.
TEST(Handle, KeysAreMultiCharacterConstants) {
    EXPECT_EQ(kFile, 0x66696C65u);
    EXPECT_EQ(HandleKey("cmd"), 0x00636D64u);
    EXPECT_EQ(HandleKey("mdl "), 0x6D646C20u);
    u32 found = 0;
    for (u32 i = 0; i < HandleTypeCount; ++i) {
        if (std::strcmp(HandleTypeTable[i].typeName, "HModel") == 0)
            found = HandleTypeTable[i].accessKey;
    }
    EXPECT_EQ(found, HandleKey("mdl "));
}

TEST(Handle, LifecycleWithReferencesAndCallbacks) {
    int deaths = 0;
    auto* obj = new Tracked(&deaths);
    // The count starts at zero, so this makes 1 and HandleCreate makes 2. It keeps the object
    // alive after both handles are closed.
    obj->AddRef();  // the creator's own reference
    // Other handles may be open in the process, so counts are compared with this start value.
    const u32 open = HandleLiveCount();
    HandleRecord* h = HandleCreate(obj, "HFile", kFile, OnClose, OnDup);
    EXPECT_EQ(HandleLiveCount(), open + 1);
    EXPECT_EQ(obj->RefCount(), 2u);
    EXPECT_EQ(HandleLookup(h, kFile), obj);
    EXPECT_EQ(HandleLookup(nullptr, kFile), nullptr);
    EXPECT_STREQ(h->typeName, "HFile");

    g_dups.clear();
    g_closes.clear();
    HandleRecord* d = HandleDup(h);
    ASSERT_NE(d, h);
    EXPECT_EQ(obj->RefCount(), 3u);
    ASSERT_EQ(g_dups.size(), 1u);
    EXPECT_EQ(g_dups[0], std::make_pair(h, d));
    EXPECT_EQ(HandleLookup(d, kFile), obj);
    EXPECT_EQ(HandleLiveCount(), open + 2);  // a duplicate is a handle of its own

    HandleClose(h);
    HandleCloseSafe(d);
    // HandleCloseSafe accepts null, while HandleClose treats it as fatal.
    HandleCloseSafe(nullptr);
    EXPECT_EQ(HandleLiveCount(), open);
    EXPECT_EQ(g_closes, (std::vector<HandleRecord*>{h, d}));
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(obj->RefCount(), 1u);
    // Drops the count from 1 to 0, which deletes the object; obj must not be used after this.
    obj->Release();
    EXPECT_EQ(deaths, 1);

    // Dup then close both: destroyed exactly once.
    auto* lone = new Tracked(&deaths);
    HandleRecord* a = HandleCreate(lone, "HRiff", 0, nullptr, nullptr);
    HandleRecord* b = HandleDup(a);
    HandleClose(a);
    EXPECT_EQ(deaths, 1);
    HandleClose(b);
    EXPECT_EQ(deaths, 2);
}

// An access key of 0 switches the check off.
TEST(Handle, KeylessRecordAcceptsAnyKey) {
    int deaths = 0;
    auto* obj = new Tracked(&deaths);
    HandleRecord* h = HandleCreate(obj, "HProfile", 0, nullptr, nullptr);
    EXPECT_EQ(HandleLookup(h, kFile), obj);
    EXPECT_EQ(HandleLookup(h, 0x12345678), obj);
    HandleClose(h);
    EXPECT_EQ(deaths, 1);
}

TEST(Handle, StaleHandleReadsAsClosedEvenAfterTheLastClose) {
    int deaths = 0;
    HandleRecord* h = HandleCreate(new Tracked(&deaths), "HFile", kFile, nullptr, nullptr);
    HandleClose(h);  // possibly the last live handle of the process
    // The record's memory stays valid (ASan would flag a read of freed memory).
    EXPECT_EQ(h->object, nullptr);
    EXPECT_EQ(h->accessKey, HANDLE_KEY_FREE);

    // A closed record is not handed out again while fresher ones remain.
    std::vector<HandleRecord*> live;
    // A hundred new handles must all use other records, since reusing h at once would make the
    // stale handle look valid again.
    for (int i = 0; i < 100; ++i)
        live.push_back(HandleCreate(new Tracked(&deaths), "HFile", kFile, nullptr, nullptr));
    for (HandleRecord* r : live)
        EXPECT_NE(r, h);
    EXPECT_EQ(h->object, nullptr);
    for (HandleRecord* r : live)
        HandleClose(r);
    // The first object and the hundred after it.
    EXPECT_EQ(deaths, 101);
}

TEST(Handle, ManyThreadsCreateAndClose) {
    std::vector<std::thread> threads;
    std::atomic<int> deathsTotal{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&deathsTotal] {
            // A plain int is enough, because the objects of a thread are created and destroyed in
            // that thread. Only the sum is shared, hence the atomic.
            int deaths = 0;
            std::vector<HandleRecord*> mine;
            for (int round = 0; round < 20; ++round) {
                // Holding 300 handles at once before closing them makes the threads compete for
                // both new and returned records.
                for (int i = 0; i < 300; ++i)
                    mine.push_back(HandleCreate(new Tracked(&deaths), "HFile", kFile, nullptr, nullptr));
                for (HandleRecord* r : mine)
                    HandleClose(r);
                mine.clear();
            }
            deathsTotal += deaths;
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(deathsTotal.load(), 4 * 20 * 300);
}

TEST(HandleDeath, WrongKeyIsFatalWithTheKeyMessage) {
    int deaths = 0;
    HandleRecord* h = HandleCreate(new Tracked(&deaths), "HFile", kFile, nullptr, nullptr);
    // The expected text is a regular expression, so the brackets are escaped. The object's address
    // differs from run to run and is left out.
    EXPECT_EXIT(HandleLookup(h, HandleKey("cmd")), testing::ExitedWithCode(1),
                "accessKey \\(0x636d64\\) != rec->accessKey \\(0x66696c65\\),  recObject \\(0x");
    // The message is cut to 79 characters.
    EXPECT_EXIT(
        {
            AssertSetHandler([](const char* expr, const char*, int) {
                std::fprintf(stderr, "[len %zu]", std::strlen(expr));
                std::_Exit(1);
            });
            HandleLookup(h, 0xFFFFFFF0);
        },
        testing::ExitedWithCode(1), "\\[len 79\\]");
    HandleClose(h);
}

TEST(HandleDeath, MisuseIsFatal) {
    int deaths = 0;
    HandleRecord* h = HandleCreate(new Tracked(&deaths), "HFile", kFile, nullptr, nullptr);
    HandleClose(h);
    // The closed record no longer has an object, so lookup, close and duplicate must all stop on
    // it.
    EXPECT_EXIT(HandleLookup(h, kFile), testing::ExitedWithCode(1), "Handle.cpp");
    EXPECT_EXIT(HandleClose(h), testing::ExitedWithCode(1), "Handle.cpp");
    EXPECT_EXIT(HandleDup(h), testing::ExitedWithCode(1), "Handle.cpp");
    EXPECT_EXIT(HandleClose(nullptr), testing::ExitedWithCode(1), "Handle.cpp");
    EXPECT_EXIT(HandleCreate(nullptr, "HFile", kFile, nullptr, nullptr), testing::ExitedWithCode(1),
                "Handle.cpp");
    // Releasing an object whose count is already zero is fatal.
    EXPECT_EXIT(
        {
            Tracked t(&deaths);
            t.Release();
        },
        testing::ExitedWithCode(1), "Handle.h");
    // Deleting directly while a reference is still held is fatal; objects have to go through
    // Release.
    EXPECT_EXIT(
        {
            auto* t = new Tracked(&deaths);
            t->AddRef();
            delete t;
        },
        testing::ExitedWithCode(1), "Handle.h");
}

}  // namespace handletest
