#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Base/rtl/Prop.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace proptest {

namespace {

std::vector<int> g_calls;
PropContext* g_seen;

void* Create20() {
    g_calls.push_back(20);
    g_seen = PropGetContext();
    return reinterpret_cast<void*>(uintptr_t(0x20));
}
void* Create22() {
    g_calls.push_back(22);
    // A later slot may look at an earlier one of the same context.
    EXPECT_EQ(PropGetSlot(20), reinterpret_cast<void*>(uintptr_t(0x20)));
    return nullptr;  // nothing to destroy
}
void Destroy20(void*) {
    g_calls.push_back(-20);
}
void Destroy21(void*) {
    g_calls.push_back(-21);
}
void Destroy22(void*) {
    g_calls.push_back(-22);
}

struct TestSlots {
    TestSlots() {
        PropRegisterCreate(20, Create20);
        PropRegisterCreate(22, Create22);
        PropRegisterDestroy(20, Destroy20);
        PropRegisterDestroy(21, Destroy21);
        PropRegisterDestroy(22, Destroy22);
        g_calls.clear();
    }
    ~TestSlots() {
        for (u32 s = 20; s <= 22; ++s) {
            PropRegisterCreate(s, nullptr);
            PropRegisterDestroy(s, nullptr);
        }
    }
};

}  // namespace

TEST(Prop, ThreadWithoutContextUsesStaticInteractiveOne) {
    std::thread([] {
        EXPECT_EQ(PropGetContext(), nullptr);
        EXPECT_TRUE(PropIsInteractive());
        EXPECT_NE(PropGetSlot(PROP_SLOT_RANDOM), nullptr);  // the static generator
        PropSetSlot(23, &g_calls);
        EXPECT_EQ(PropGetSlot(23), &g_calls);
        PropSetSlot(23, nullptr);
    }).join();
}

TEST(Prop, CreateAndDestroyOrder) {
    TestSlots slots;
    PropContext* outer = PropContextCreate(PROP_FLAG_NO_SLOTS);
    PropSetContext(outer);
    for (void* v : outer->slots)
        EXPECT_EQ(v, nullptr);
    EXPECT_FALSE(PropIsInteractive());

    PropContext* c = PropContextCreate(PROP_FLAG_INTERACTIVE);
    EXPECT_EQ(g_seen, c);               // create functions see the new context
    EXPECT_EQ(PropGetContext(), outer);  // and the old one is back afterwards
    EXPECT_EQ(g_calls, (std::vector<int>{20, 22}));
    EXPECT_EQ(c->notInteractive, 0u);

    g_calls.clear();
    c->slots[21] = nullptr;  // destroy functions skip empty slots
    PropContextDestroy(c);
    EXPECT_EQ(g_calls, (std::vector<int>{-20}));  // 22 held null
    EXPECT_EQ(PropGetContext(), outer);

    // Destroying the current context leaves the thread with none.
    PropContextDestroy(outer);
    EXPECT_EQ(PropGetContext(), nullptr);
}

TEST(Prop, DestroyRunsInReverseSlotOrder) {
    TestSlots slots;
    PropContext* c = PropContextCreate(PROP_FLAG_NO_SLOTS);
    c->slots[20] = c->slots[21] = c->slots[22] = c;
    PropContextDestroy(c);
    EXPECT_EQ(g_calls, (std::vector<int>{-22, -21, -20}));
}

TEST(PropDeath, ForbiddenThreadMustNotWriteSlots) {
    PropSetContext(PROP_CONTEXT_FORBIDDEN);
    EXPECT_EQ(PropGetSlot(0), nullptr);
    EXPECT_EXIT(PropSetSlot(0, nullptr), testing::ExitedWithCode(1), "FORBIDDEN");
    PropSetContext(nullptr);
}

TEST(Prop, ProcessExitDestroysStaticSlotsOnce) {
    TestSlots slots;
    PropSetSlot(21, &g_calls);  // no context: the static one
    PropProcessExit();
    EXPECT_EQ(g_calls, (std::vector<int>{-21}));
    PropProcessExit();  // unregistered by the first exit
    EXPECT_EQ(g_calls, (std::vector<int>{-21}));
    PropSetSlot(21, nullptr);

    // Create and destroy leave together: a later context gets no slot it would leak.
    PropRegisterCreate(21, Create20);
    PropRegisterDestroy(21, Destroy21);
    PropSetSlot(21, &g_calls);
    PropProcessExit();
    PropSetSlot(21, nullptr);
    g_calls.clear();
    PropContextDestroy(PropContextCreate(0));
    EXPECT_EQ(g_calls, (std::vector<int>{20, 22, -20}));
}

TEST(PropDeath, ExitWithOwnContextCurrentIsFatal) {
    PropContext* c = PropContextCreate(PROP_FLAG_NO_SLOTS);
    PropSetContext(c);
    EXPECT_EXIT(PropProcessExit(), testing::ExitedWithCode(1), "s_static");
    PropSetContext(nullptr);
    PropContextDestroy(c);
}

}  // namespace proptest
