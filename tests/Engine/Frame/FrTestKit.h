#pragma once
// Frame test kit: logging procedures that stand for classes, hierarchies of
// them, a fixture that owns a root frame, and death checks on the source
// file of the fatal assertion.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Frame/FrRecord.h"

namespace frtest {

constexpr int kClasses = 8;

// What a logging class does besides logging. A hook returning a value
// answers the message; otherwise it goes down the chain.
using Hook = std::function<std::optional<u32>(const FrMessage*, FrParam, FrParam)>;

struct ClassDef {
    FrMsgProc base = nullptr;
    u32 baseFlags = 0;
    std::optional<FrParam> baseParam;
    u32 setStyle = 0;  // or'ed into the style during the class query
    Hook hook;
    bool logClassMessages = true;
};

struct Kit {
    std::vector<std::string> log;
    ClassDef classes[kClasses];
    bool logging = true;

    void Reset() {
        log.clear();
        for (ClassDef& c : classes)
            c = ClassDef();
        logging = true;
    }
};

inline Kit& K() {
    static Kit kit;
    return kit;
}

inline const char* ClassName(int n) {
    static const char* const names[kClasses] = {"A", "B", "C", "D", "E", "F", "G", "H"};
    return names[n];
}

// "A@3:41/2": class A got message 41 on frame 3 with notification code 2.
inline std::string Describe(int cls, const FrMessage* msg, FrParam w) {
    std::string s = std::string(ClassName(cls)) + "@" + std::to_string(msg->frame) + ":" +
                    std::to_string(msg->id);
    switch (msg->id) {
    case FR_MSG_NOTIFY:
    case FR_MSG_CHILD_NOTIFY: {
        auto* note = reinterpret_cast<const FrNotifyRecord*>(w);
        s += "/" + std::to_string(note->code);
        if (msg->id == FR_MSG_CHILD_NOTIFY)
            s += "<" + std::to_string(note->sender);
        break;
    }
    case FR_MSG_ACTIVATE:
    case FR_MSG_ENABLE:
    case FR_MSG_SHOW:
        s += "=" + std::to_string(w);
        break;
    default:
        break;
    }
    return s;
}

template <int N>
u32 Proc(const FrMessage* msg, FrParam w, FrParam l) {
    ClassDef& def = K().classes[N];
    bool classLevel = msg->id >= FR_MSG_CLASS_QUERY && msg->id <= FR_MSG_CLASS_UNREGISTER;
    if (K().logging && (!classLevel || def.logClassMessages))
        K().log.push_back(Describe(N, msg, w));
    if (msg->id == FR_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrClassQuery*>(w);
        q->base = def.base;
        q->baseFlags = def.baseFlags;
        if (def.baseParam)
            q->baseParam = *def.baseParam;
        *q->style |= def.setStyle;
    }
    if (def.hook) {
        if (std::optional<u32> r = def.hook(msg, w, l))
            return *r;
    }
    return FrFrameDefProc(msg, w, l);
}

constexpr FrMsgProc kProc[kClasses] = {Proc<0>, Proc<1>, Proc<2>, Proc<3>,
                                       Proc<4>, Proc<5>, Proc<6>, Proc<7>};

// Class `derived` names `base` in its class query.
inline void Derive(int derived, int base, u32 flags = 0) {
    K().classes[derived].base = kProc[base];
    K().classes[derived].baseFlags = flags;
}

inline void OnMessage(int cls, Hook hook) {
    K().classes[cls].hook = std::move(hook);
}

// Every class except the root's (H) logs.
constexpr int kRootClass = 7;

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        K().Reset();
        K().classes[kRootClass].logClassMessages = false;
        root = FrFrameRecordCreate(nullptr, 0, 0, kProc[kRootClass], 0, nullptr);
        K().log.clear();
    }
    void TearDown() override {
        K().logging = false;
        if (FrFrameRecord* r = FrRootRecordOrNull())
            FrFrameRecordDestroy(r);
        FrHandleReleaseDeferred();
        EXPECT_EQ(FrLiveFrameCount(), 0);
        EXPECT_EQ(FrClassRegistryCount(), 0u);
        FrMsgShutdown();
        FrFormShutdown();
        K().Reset();
    }
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        out.swap(K().log);
        return out;
    }
    FrHandle Make(FrHandle parent, int cls, u32 id = 0, u32 style = 0,
                  const char16_t* name = nullptr) {
        return FrFrameCreate(parent, style, id, kProc[cls], 0, name);
    }
    static FrHandle RootHandle() { return FrRootRecord()->chain.handle; }

    FrFrameRecord* root = nullptr;
};

}  // namespace frtest

// The process ends through AssertFatal raised in the named source file.
#define EXPECT_FR_FATAL(stmt, source) EXPECT_DEATH(stmt, "File: " source "\\.cpp\\(")
