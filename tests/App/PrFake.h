/*
 * Stands in for everything around the preferences store, so that tests can drive it without a
 * game, disk or real clock. Constructing a PrFake installs the clock, file layer, archive and
 * callbacks; a test then calls PrLoad, changes the store and looks at what was recorded. The
 * callbacks capture nothing and find their object through a static pointer, so only one PrFake may
 * exist at a time. Timers fire only when a test moves the clock, and the destructor takes
 * everything out again.
 */
#pragma once
// Recording neighbours of the preferences store, a fake clock with the save
// timers it arms, and an in-memory archive for the local profile.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/os/File.h"
#include "Base/rtl/Time.h"
#include "tests/Base/os/FileFake.h"

// Refuses writes when asked, as a full or read-only archive would.
class PrFakeLayer : public FakeFileLayer {
public:
    bool failWrites = false;
    // Refuses at opening, so a failed save does not touch the stream already stored. Opening for
    // reading still works.
    bool StreamOpen(FileArchiveVolume* vol, u32 id, u32 stream, u32 flags, u32* token) override {
        if (failWrites && (flags & FILE_WRITE))
            return false;
        return FakeFileLayer::StreamOpen(vol, id, stream, flags, token);
    }
};

struct PrFake {
    struct Broadcast {
        u32 code;
        u32 index;
        // Stays 0 for placement events, whose data is not a single number.
        u32 value;  // flags and values
    };
    struct Timer {
        EvtTimerFn fn;
        // In milliseconds of the fake clock.
        u32 due;
    };

    static PrFake* self;
    std::vector<Broadcast> broadcasts;
    std::vector<std::string> accountRecords;
    std::vector<std::string> characterRecords;
    u32 keyApplies = 0;
    u32 keys[PR_KEY_COUNT] = {};
    u32 defaultKeys[PR_KEY_COUNT] = {};
    u32 language = 0;
    u32 region = 0;
    u32 playback = 0;
    // Set it before PrLoad, which takes the graphics defaults from it.
    PrGraphicsCaps adapter{0, 0, 1, 1};
    u32 now = 1000;
    // Arming a timer for a scope that already has one replaces it.
    std::map<u32, Timer> timers;  // by scope

    PrFakeLayer files;
    HArchive archive = nullptr;
    PrNeighbours table{};

    PrFake() {
        self = this;
        for (u32 i = 0; i < PR_KEY_COUNT; ++i)
            defaultKeys[i] = 0x20 + i;
        // Filled by position: the order of the lambdas must follow the fields of PrNeighbours.
        table = {
            [](u32 code, const void* data, u32 size) {
                Broadcast b{code, 0, 0};
                // The event data starts with the row index; for flags and values the new value
                // follows in the next four bytes.
                std::memcpy(&b.index, data, 4);
                if (code != PR_EVENT_PLACEMENT && size >= 8)
                    std::memcpy(&b.value, static_cast<const u8*>(data) + 4, 4);
                self->broadcasts.push_back(b);
            },
            [](u32 count, const u32* k) {
                ASSERT(count == PR_KEY_COUNT);
                std::memcpy(self->keys, k, sizeof(self->keys));
                ++self->keyApplies;
            },
            []() -> const u32* { return self->defaultKeys; },
            []() { return self->language; },
            []() { return self->region; },
            [](bool, PrGraphicsCaps* out) { *out = self->adapter; },
            [](u32 size, const u8* b) {
                ASSERT(size <= PR_ACCOUNT_RECORD_MAX);
                self->accountRecords.emplace_back(reinterpret_cast<const char*>(b), size);
            },
            [](u32 size, const u8* b) {
                ASSERT(size <= PR_CHARACTER_RECORD_MAX);
                self->characterRecords.emplace_back(reinterpret_cast<const char*>(b), size);
            },
            [](EvtTimerFn fn, u32 param, float seconds) {
                // Rounds instead of truncating, so that a float just below a whole millisecond
                // does not make the timer due one too early.
                self->timers[param] = {fn, self->now + u32(std::lround(double(seconds) * 1000.0))};
            },
            [](EvtTimerFn, u32 param) { self->timers.erase(param); },
            []() { return self->playback; },
        };
        TimeSetSources([]() { return self->now; }, nullptr);
        // The layer must be in place before ArchiveOpen, or the archive would be opened through
        // another one.
        FileSetLayer(&files);
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(archive);
        PrTestReset();
        PrSetNeighbours(&table);
    }
    ~PrFake() {
        PrTestReset();
        PrSetNeighbours(nullptr);
        // Closes the archive while the layer it was opened through is still installed. The object
        // pointer is cleared last, because the clock source reads it.
        HandleCloseSafe(archive);
        FileSetLayer(nullptr);
        TimeSetSources(nullptr, nullptr);
        self = nullptr;
    }

    // Moves the clock and fires the timers that fall due, in order.
    void Advance(u32 ms) {
        const u32 end = now + ms;
        // Searches afresh each round, since a callback may arm or cancel timers. Advance(0) fires
        // those already due.
        for (;;) {
            auto next = timers.end();
            for (auto it = timers.begin(); it != timers.end(); ++it)
                if (it->second.due <= end && (next == timers.end() || it->second.due < next->second.due))
                    next = it;
            if (next == timers.end())
                break;
            // The callback must see the time at which it was due, not the end of the whole step,
            // as the store may work out new delays from it.
            now = next->second.due;
            const u32 param = next->first;
            EvtTimerFn fn = next->second.fn;
            // Removed before the call, so that a timer the callback arms for the same scope is
            // kept.
            timers.erase(next);
            EvtCallRecord call{EVT_MODE_LIVE, EvtIdTimer, 8, nullptr, nullptr, nullptr};
            const u32 payload[2] = {param, 0};
            fn(&call, payload);
        }
        now = end;
    }

    // Indexing adds the stream if there is none, which SetProfileText relies on. Use HasProfile to
    // ask whether a save has happened.
    std::string& Profile() { return FakeFileLayer::Archive(FileGetVolume(archive))->streams[{PR_PROFILE_FILE_ID, 0}]; }
    bool HasProfile() {
        return FakeFileLayer::Archive(FileGetVolume(archive))->streams.count({PR_PROFILE_FILE_ID, 0}) != 0;
    }
    // Writes UTF-16 with the low byte first behind a byte order mark, so the stream starts with FF
    // FE and 'A' becomes 41 00.
    void SetProfileText(const std::u16string& text) {
        std::string bytes;
        for (char16_t c : u"\xFEFF" + text) {
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
        Profile() = bytes;
    }
    // The byte order mark stays as the first character of the result; an odd last byte is dropped.
    std::u16string ProfileText() {
        const std::string& b = Profile();
        std::u16string out;
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            out += char16_t(u8(b[i]) | (u8(b[i + 1]) << 8));
        return out;
    }
    u32 Count(u32 code) const {
        u32 n = 0;
        for (const auto& b : broadcasts)
            n += b.code == code;
        return n;
    }
};
inline PrFake* PrFake::self = nullptr;
