#pragma once
// The recording back end: the entry of back-end ids 2 and 3 for graphics
// tests. It checks every call and every record against the record sizes of
// the interface (its own table, not the engine's declarations), logs each
// record, and answers from a script.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/Graphics/GrDdi.h"
#include "Engine/Image/ImgFmt.h"

struct GrRecEntry {
    u32 backend;
    u32 device;
    u32 flush;   // the device's flush count; 0 for calls straight to the entry
    u32 buffer;  // 0..2, or 3 for calls straight to the entry
    u32 opcode;
    std::vector<u32> words;  // payload after the two header words
};

struct GrRecScript {
    std::map<u32, u32> answer[4];  // per back-end id: opcode -> result
    u32 adapterFlags[4] = {};
    u32 adapterWord2 = 0;
    std::u16string adapterName;
    u32 mode[4] = {};  // width, height, bits per pixel, refresh
    u32 window = 0;
    // Opcode 16: the surface handed to the conversion routine, or none.
    const void* pixels = nullptr;
    u32 pixelFormat = IMG_FMT_ARGB8888;
    ImgSize pixelSize{};
    u32 pixelPitch = 0;
    // Opcode 17: settings of the active bank read back through callbacks 4
    // and 3 into `read`, then these written back through callback 7, mark 0.
    std::map<u32, u32> writeBack;
    std::map<u32, u32> read;
    // Runs for every record after the built-in behaviour: callbacks mid-buffer.
    std::function<void(u32 device, u32 opcode, const u8* record)> onRecord;
};

struct GrRecBackend {
    std::vector<GrRecEntry> log;
    GrRecScript script;
    u32 calls = 0;
    // Opcode 30 as the back end reads it during the flush: graph id, then
    // the samples (series count from callback 21).
    std::vector<std::vector<u32>> samples;
    std::map<u32, const GrDdiCallbacks*> callbacks;  // per device, from opcode 12

    // Installs the entries and starts over with an empty script and log.
    void Install();
    void Clear() { log.clear(); }
    std::vector<GrRecEntry> Opcode(u32 opcode) const;
    template <class Fn>
    Fn Callback(u32 device, u32 slot) {
        return GrDdiCallback<Fn>(callbacks.at(device), slot);
    }
};

GrRecBackend& GrRec();

// Expected size of a record as the interface defines it, 0 when the opcode
// is never valid; `count` is the record's count word where the size depends on it.
u32 GrRecExpectedSize(u32 opcode, u32 count);
