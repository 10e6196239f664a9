/*
 * Gives the back-end tests a fixture that drives either back end through its command stream with
 * scripted handlers in place of the real ones. A test packs commands into DxRecords and DxRun
 * executes them. The handlers installed by SetUp log what arrives in the shared DxScript and
 * return the answers a test put there. Answers must be set after SetUp, which clears the script.
 */
#pragma once
// Shared set-up of the back-end tests: both back ends as typed-test
// parameters, records built into byte buffers, scripted handler seams.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatGfx9.h"

using DxBackEnds = ::testing::Types<Dx9Traits, DxTraits>;

// Puts the back end's name into the typed test names instead of a bare number.
struct DxTestNames {
    template <class T>
    static std::string GetName(int) {
        return T::kDx9 ? "Dx9" : "Dx8";
    }
};

// Records appended to one buffer, each with its size word set.
struct DxRecords {
    std::vector<u8> bytes;
    template <class Cmd>
    DxRecords& Add(Cmd cmd, u32 opcode) {
        cmd.h.size = sizeof(Cmd);
        cmd.h.opcode = opcode;
        // Taken before the resize, as the new record starts where the old bytes ended. Records are
        // packed without padding, so they are copied in bytewise.
        size_t at = bytes.size();
        bytes.resize(at + sizeof(Cmd));
        std::memcpy(bytes.data() + at, &cmd, sizeof(Cmd));
        return *this;
    }
    DxRecords& Op(u32 opcode) { return Add(GrDdiCmdEmpty{}, opcode); }
    u32 Size() const { return u32(bytes.size()); }
    const void* Data() const { return bytes.data(); }
};

template <class T>
u32 DxRun(u32 device, const DxRecords& r) {
    return DxExecute<T>(device, r.Size(), r.Data());
}

// What the scripted seams saw, and what they answer, per opcode.
struct DxScript {
    std::vector<u32> calls;
    std::vector<std::pair<u32, u32>> released;  // type, id
    // Indexed by opcode. Zero-filled, so a handler returns 0 unless a test sets its entry.
    u32 answer[GR_DDI_OPCODE_COUNT] = {};
    u32 created = 0, destroyed = 0;
    u32 createAnswer = 0;
};
// One script serves both back ends, because handlers are plain functions without a place for
// state.
inline DxScript& DxScripted() {
    static DxScript s_script;
    return s_script;
}

template <class T>
u32 DxScriptedHandler(typename T::Device*, const GrDdiHeader* h) {
    DxScripted().calls.push_back(h->opcode);
    return DxScripted().answer[h->opcode];
}

template <class T>
u32 DxScriptedCreate(typename T::Device*, const GrDdiHeader*) {
    ++DxScripted().created;
    return DxScripted().createAnswer;
}

template <class T>
u32 DxScriptedDestroy(typename T::Device*, const GrDdiHeader*) {
    ++DxScripted().destroyed;
    return DDI_OK;
}

// The type is a template argument because a release function receives only the device and the id.
template <u32 kType, class T>
void DxScriptedRelease(typename T::Device*, u32 id) {
    DxScripted().released.push_back({kType, id});
}

template <class T>
class DxBackEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The owner thread is the system's thread id, which a forked child
        // does not share: death tests run the whole test again instead.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        PlatGfxConfigure(PlatGfxDefaultSystem());
        PlatVersionTestSet(0);
        // The reset comes before the handlers are installed, so that they go into fresh state.
        DxTestReset<T>();
        DxScripted() = DxScript{};
        DxState<T>& s = DxS<T>();
        s.create = &DxScriptedCreate<T>;
        s.destroy = &DxScriptedDestroy<T>;
        for (u32 op : {0u, 1u, 13u, 15u, 17u, 21u, 29u, 32u, 33u, 34u})
            DxSetHandler<T>(op, &DxScriptedHandler<T>);
        s.release[4] = &DxScriptedRelease<4, T>;
        s.release[5] = &DxScriptedRelease<5, T>;
        s.release[7] = &DxScriptedRelease<7, T>;
        s.release[8] = &DxScriptedRelease<8, T>;
        s.release[9] = &DxScriptedRelease<9, T>;
        s.release[10] = &DxScriptedRelease<10, T>;
        s.release[11] = &DxScriptedRelease<11, T>;
    }
    void TearDown() override {
        DxState<T>& s = DxS<T>();
        // Runs from the highest slot down and checks the count again each time, since destroying a
        // device may shrink the table.
        for (u32 i = s.table.Count(); i-- > 0;)
            if (i < s.table.Count() && s.table[i])
                Destroy(i);
        DxTestReset<T>();
        PlatGfxConfigure(PlatGfxDefaultSystem());
        PlatVersionTestSet(0);
    }

public:
    // Goes through the real create command, so the device slot is filled as in normal use, and
    // returns the command's result.
    static u32 Create(u32 device, u32 adapter = 0) {
        GrDdiCmdCreate c{};
        c.adapter = adapter;
        c.callbacks = GrDdiGetCallbacks();
        return DxRun<T>(device, DxRecords().Add(c, GR_DDI_CREATE_DEVICE));
    }
    static u32 Destroy(u32 device) { return DxRun<T>(device, DxRecords().Op(GR_DDI_DESTROY_DEVICE)); }
    static typename T::Device* Dev(u32 device) { return DxSlot<T>(device); }
    // Opcode 26 without a device: result, flags and memory.
    static u32 AdapterInfo(u32 adapter, u32* flags, u32* memory = nullptr, char16_t* name = nullptr,
                           u32 capacity = 0) {
        GrDdiCmdAdapterInfo c{};
        c.adapter = adapter;
        c.name = name;
        c.nameCapacity = capacity;
        c.flags = flags;
        c.word2 = memory;
        return DxRun<T>(0, DxRecords().Add(c, GR_DDI_ADAPTER_INFO));
    }
};
