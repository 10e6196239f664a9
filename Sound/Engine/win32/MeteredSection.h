#pragma once
// The sound engine's counting semaphore: a count of available units in a
// 20-byte block guarded by a spin lock word, and an auto-reset event on
// which waiters sleep.
#include <atomic>
#include <cstdint>

struct PlatWaitable;

// The shared block, 32-bit little-endian words.
struct MeteredSectionBlock {
    std::atomic<uint32_t> initialised;  // 1 once the creator filled the block
    std::atomic<uint32_t> lock;         // 0 free, 1 taken
    std::atomic<uint32_t> waiters;      // threads asleep on the event
    std::atomic<uint32_t> available;
    std::atomic<uint32_t> maximum;
};
static_assert(sizeof(MeteredSectionBlock) == 20);

struct MeteredSection {
    PlatWaitable* event;
    MeteredSectionBlock* view;
};

constexpr uint32_t kMeteredSectionTimeout = 258;
constexpr uint32_t kMeteredSectionNameMax = 128;

// Null, with the invalid-parameter last error, when maximum <= 0,
// initial < 0, initial > maximum or the name is longer than 128 characters.
// Sections are never shared between processes, so a name is only checked.
MeteredSection* MeteredSectionCreate(int32_t initial, int32_t maximum, const char* name);
// 0 when a unit was taken, kMeteredSectionTimeout when the time ran out;
// 0xFFFFFFFF waits without limit.
uint32_t MeteredSectionWait(MeteredSection* section, uint32_t timeoutMs);
// Adds n units; false (invalid-parameter last error, count unchanged) when
// n < 0 or the count would pass the maximum. *previous, when given, gets
// the count before the call either way.
bool MeteredSectionRelease(MeteredSection* section, int32_t n, int32_t* previous);
// Null allowed.
void MeteredSectionClose(MeteredSection* section);
