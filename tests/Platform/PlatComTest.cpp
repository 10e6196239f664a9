/*
 * Exercises a small COM-like layer: GUID text in both directions, a count of initialisations per
 * thread, and creation of objects through a registry of factories. A fake class with a live-object
 * counter stands in for a real one, so the tests can see that references are balanced. Creation
 * needs the thread initialised first and the class registered next, and the last test walks
 * through that order.
 */
#include "Platform/PlatCom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// The class and interface ids differ only in their last byte, so a comparison that stops short
// would confuse them.
const PlatGuid kFakeClass = {0x11112222, 0x3333, 0x4444, {0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}};
const PlatGuid kFakeIid = {0x11112222, 0x3333, 0x4444, {0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCD}};

class Fake : public PlatUnknown {
  public:
    virtual int Answer() = 0;
};

int g_alive = 0;

class FakeObject : public PlatComObject<Fake> {
  public:
    FakeObject() : PlatComObject(kFakeIid) { ++g_alive; }
    ~FakeObject() override { --g_alive; }
    int Answer() override { return 42; }
};

// A new object starts with one reference and QueryInterface adds the caller's. Releasing the first
// leaves the caller as sole owner; if the interface is refused, the same Release destroys the
// object.
PlatResult MakeFake(const PlatGuid& iid, void** out) {
    auto* f = new FakeObject;
    PlatResult r = f->QueryInterface(iid, out);
    f->Release();
    return r;
}

}  // namespace

TEST(PlatCom, ClassIdText) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"{11112222-3333-4444-5566-778899AABBCC}", true},
        {"{11112222-3333-4444-5566-778899aabbcc}", true},
        {"{11112222-3333-4444-5566-778899AABBC}", false},    // short
        {"{11112222-3333-4444-5566-778899AABBCG}", false},   // bad hex
        {"11112222-3333-4444-5566-778899AABBCC", false},     // no braces
        {"{11112222-3333-4444-5566-778899AABBCC", false},    // no closing brace
        {"{11112222+3333-4444-5566-778899AABBCC}", false},   // bad separator
        {"", false},
    };
    for (const Case& c : cases) {
        PlatGuid g{};
        EXPECT_EQ(PlatGuidFromText(std::string_view(c.text), &g) == kPlatOk, c.ok) << c.text;
        // Each case is also widened character by character, so the 8-bit and 16-bit parsers must
        // agree on every text.
        std::u16string wide(c.text, c.text + std::strlen(c.text));
        PlatGuid w{};
        EXPECT_EQ(PlatGuidFromText(std::u16string_view(wide), &w) == kPlatOk, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(g, kFakeClass);
            EXPECT_EQ(w, kFakeClass);
        }
    }
    EXPECT_EQ(PlatGuidToText(kFakeClass), "{11112222-3333-4444-5566-778899AABBCC}");
    EXPECT_EQ(PlatGuidFromText(std::string_view("{11112222-3333-4444-5566-778899AABBCC}"), nullptr),
              kPlatPointer);
}

TEST(PlatCom, InitialisationIsCountedPerThread) {
    EXPECT_EQ(PlatComInitialize(), kPlatOk);
    // The second call reports kPlatFalse but still counts, so it needs its own uninitialise.
    EXPECT_EQ(PlatComInitialize(), kPlatFalse);
    EXPECT_EQ(PlatComThreadCount(), 2u);
    std::thread([] { EXPECT_EQ(PlatComThreadCount(), 0u); }).join();
    PlatComUninitialize();
    PlatComUninitialize();
    PlatComUninitialize();  // one too many is harmless
    EXPECT_EQ(PlatComThreadCount(), 0u);
}

TEST(PlatCom, CreatesRegisteredClassesOnly) {
    // A non-null start value shows that a failed call really clears the pointer.
    void* out = reinterpret_cast<void*>(1);
    // The class is not registered yet either, so this result shows that the thread's state is
    // checked first.
    EXPECT_EQ(PlatComCreateInstance(kFakeClass, nullptr, 0, kFakeIid, &out), kPlatNotInitialised);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(PlatComInitialize(), kPlatOk);
    EXPECT_EQ(PlatComCreateInstance(kFakeClass, nullptr, 0, kFakeIid, &out), kPlatClassNotRegistered);
    PlatComRegisterClass(kFakeClass, MakeFake);
    ASSERT_EQ(PlatComCreateInstance(kFakeClass, nullptr, 0, kFakeIid, &out), kPlatOk);
    auto* fake = static_cast<Fake*>(out);
    EXPECT_EQ(fake->Answer(), 42);
    EXPECT_EQ(g_alive, 1);
    void* unknown = nullptr;
    ASSERT_EQ(fake->QueryInterface(kPlatIidUnknown, &unknown), kPlatOk);
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(fake->QueryInterface(kFakeClass, &other), kPlatNoInterface);
    EXPECT_EQ(other, nullptr);
    // Creation and the query for the unknown interface left two references, so the releases return
    // 1 and then 0, and only the second destroys the object.
    EXPECT_EQ(fake->Release(), 1u);
    EXPECT_EQ(static_cast<PlatUnknown*>(unknown)->Release(), 0u);
    EXPECT_EQ(g_alive, 0);
    // No asking for an interface the class lacks.
    EXPECT_EQ(PlatComCreateInstance(kFakeClass, nullptr, 0, kFakeClass, &out), kPlatNoInterface);
    // The factory did build an object for the refused interface, so a zero here shows that it was
    // released again.
    EXPECT_EQ(g_alive, 0);
    PlatComUnregisterClass(kFakeClass);
    EXPECT_EQ(PlatComCreateInstance(kFakeClass, nullptr, 0, kFakeIid, &out), kPlatClassNotRegistered);
    PlatComUninitialize();
    // Task memory is asked for after the uninitialise, so it does not depend on the thread's
    // count.
    void* memory = PlatComTaskAlloc(16);
    EXPECT_NE(memory, nullptr);
    PlatComTaskFree(memory);
    PlatComTaskFree(nullptr);
}
