/*
 * Converts class ids between their 38-character text and 16 bytes, and makes objects through
 * factories registered under those ids. The factory table is shared by the whole process behind
 * one mutex, while the initialise count belongs to the thread. A thread must therefore raise its
 * own count with PlatComInitialize before PlatComCreateInstance will look a class up, even when
 * another thread registered that class.
 */
#include "Platform/PlatCom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

const PlatGuid kPlatIidUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool PlatGuid::operator==(const PlatGuid& o) const { return std::memcmp(this, &o, 16) == 0; }
// Orders by raw bytes, not by number: on a little-endian machine data1 = 0x100 sorts before data1
// = 1. That is enough for a map key, which needs a consistent order and nothing more.
bool PlatGuid::operator<(const PlatGuid& o) const { return std::memcmp(this, &o, 16) < 0; }

namespace {

template <class Char>
PlatResult Parse(std::basic_string_view<Char> t, PlatGuid* guid) {
    if (!guid)
        return kPlatPointer;
    // The length test comes first, so the fixed indexes up to 37 are in range for any input.
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' ||
        t[19] != '-' || t[24] != '-')
        return kPlatBadClassText;
    auto hex = [&](size_t pos, size_t count, uint64_t* out) {
        uint64_t v = 0;
        for (size_t i = pos; i < pos + count; ++i) {
            Char c = t[i];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0)
                return false;
            v = v << 4 | uint64_t(d);
        }
        *out = v;
        return true;
    };
    // Every group is parsed before the first write, so a bad digit leaves *guid untouched.
    uint64_t d1, d2, d3, d4a, d4b;
    if (!hex(1, 8, &d1) || !hex(10, 4, &d2) || !hex(15, 4, &d3) || !hex(20, 4, &d4a) ||
        !hex(25, 12, &d4b))
        return kPlatBadClassText;
    guid->data1 = uint32_t(d1);
    guid->data2 = uint16_t(d2);
    guid->data3 = uint16_t(d3);
    // The last two groups are stored in the order they are written: "C000" gives the bytes C0 and
    // 00.
    guid->data4[0] = uint8_t(d4a >> 8);
    guid->data4[1] = uint8_t(d4a);
    for (int i = 0; i < 6; ++i)
        guid->data4[2 + i] = uint8_t(d4b >> (8 * (5 - i)));
    return kPlatOk;
}

struct ClassTable {
    std::mutex mutex;
    std::map<PlatGuid, PlatComFactory> factories;
};

ClassTable& Classes() {
    static ClassTable table;
    return table;
}

thread_local uint32_t t_initCount = 0;

}  // namespace

PlatResult PlatGuidFromText(std::u16string_view text, PlatGuid* guid) { return Parse(text, guid); }
PlatResult PlatGuidFromText(std::string_view text, PlatGuid* guid) { return Parse(text, guid); }

std::string PlatGuidToText(const PlatGuid& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                  g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return buf;
}

PlatResult PlatComInitialize() { return t_initCount++ == 0 ? kPlatOk : kPlatFalse; }

void PlatComUninitialize() {
    // A surplus call is ignored; otherwise the unsigned count would wrap and the thread would look
    // initialised.
    if (t_initCount > 0)
        --t_initCount;
}

uint32_t PlatComThreadCount() { return t_initCount; }

void PlatComRegisterClass(const PlatGuid& clsid, PlatComFactory factory) {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.factories[clsid] = factory;
}

void PlatComUnregisterClass(const PlatGuid& clsid) {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.factories.erase(clsid);
}

PlatResult PlatComCreateInstance(const PlatGuid& clsid, PlatUnknown* outer, uint32_t,
                                 const PlatGuid& iid, void** out) {
    if (!out)
        return kPlatPointer;
    *out = nullptr;
    if (outer)
        return kPlatNoAggregation;
    if (t_initCount == 0)
        return kPlatNotInitialised;
    PlatComFactory factory = nullptr;
    {
        // The lock covers the lookup alone. The factory runs after it is let go, so it may create
        // or register classes itself without blocking on this mutex.
        ClassTable& t = Classes();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.factories.find(clsid);
        if (it == t.factories.end())
            return kPlatClassNotRegistered;
        factory = it->second;
    }
    return factory(iid, out);
}

// A request for zero bytes becomes one, so null means failure and nothing else.
void* PlatComTaskAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void PlatComTaskFree(void* memory) { std::free(memory); }
