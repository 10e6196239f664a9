/*
 * Answers the calls that start-up makes to its neighbours from a Machine set by the test, and
 * writes calls down as lines of text. Install creates a fresh Recorder and hands kTable to
 * UiSetNeighbours; the table's entries then reach that recorder through Rec(), which is valid only
 * until Uninstall. Entries that merely look something up, such as display modes or settings,
 * answer without a line. Tests then read the log, whole or by prefix through Lines, and the values
 * kept beside it.
 */
#include "tests/Ui/Pregame/UiFake.h"

#include <cstdio>

#include "Base/rtl/Str.h"

namespace uitest {
namespace {

Recorder* g_rec = nullptr;
// A made-up address that only has to differ from null. The table's entries never look behind it,
// and they keep one set of settings whatever device they are passed.
HandleRecord* const kDevice = reinterpret_cast<HandleRecord*>(0x1000);
constexpr u32 kWindow = 77;

void L(const std::string& line) {
    Rec().log.push_back(line);
}

std::string N(u32 v) {
    return std::to_string(v);
}

// %g drops trailing zeros, so 1.0f is logged as "1" and 0.5f as "0.5".
std::string F(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// A setting never written reads as 0; find is used so that reading adds no entry.
u32 Setting(u32 bank, u32 k) {
    auto it = Rec().settings.find({bank, k});
    return it == Rec().settings.end() ? 0 : it->second;
}

// The same rule for the machine's maps: a missing key gives the zero of the map's own value type,
// signed for choices.
template <class Map>
auto Get(const Map& map, u32 key) {
    auto it = map.find(key);
    return it == map.end() ? typename Map::mapped_type{} : it->second;
}

// The entries are matched to the fields of UiNeighbours by position alone, so an entry added or
// moved there must be added or moved here. None of the lambdas captures anything, which lets them
// become plain function pointers.
const UiNeighbours kTable = {
    [] { L("contexts create"); },
    [] { L("contexts destroy"); },
    [](u32 backend) -> HGrDevice {
        L("device create " + N(backend));
        return Rec().m.noDevice ? nullptr : kDevice;
    },
    [](u32 adapter, u32 index, u32* w, u32* h, u32* bits, u32* refresh) -> u32 {
        // Only adapter 0 has modes. Past the last one the answer is 0 and the outputs stay
        // untouched.
        if (adapter != 0 || index >= Rec().m.modes.size())
            return 0;
        const Mode& m = Rec().m.modes[index];
        *w = m.width, *h = m.height, *bits = m.bits, *refresh = m.refresh;
        return 1;
    },
    [](HGrDevice, u32 k) -> u32 {
        // The two PCI ids come from the machine whatever bank is selected; other keys are read
        // from the selected bank.
        if (k == GR_SET_PCI_DEVICE)
            return Rec().m.deviceId;
        if (k == GR_SET_PCI_VENDOR)
            return Rec().m.vendorId;
        return Setting(Rec().bank, k);
    },
    [](HGrDevice, u32 bank, u32 k, u32 value) {
        // A write names its bank, while a read uses the selected one: a value set in bank 1 is not
        // seen while bank 2 is selected.
        Rec().settings[{bank, k}] = value;
        L("set " + N(bank) + " " + N(k) + " " + N(value));
    },
    [](HGrDevice, u32 bank) {
        Rec().bank = bank;
        L("bank " + N(bank));
    },
    [](HGrDevice, const char16_t* title) {
        char utf8[64];
        StrWideToUtf8(utf8, title, sizeof utf8);
        L(std::string("title ") + utf8);
    },
    [](HGrDevice) -> u32 {
        const u32 bank = Rec().bank;
        // The key is built from what the selected bank holds at this moment: 1024 by 768 at 32
        // bits in bank 0 gives {0, 1024, 768, 32}. A size not set yet counts as 0.
        const auto key = std::make_tuple(bank, Setting(bank, GR_SET_WIDTH), Setting(bank, GR_SET_HEIGHT),
                                         Setting(bank, GR_SET_COLOR_DEPTH));
        Rec().validated.push_back(key);
        auto it = Rec().m.validate.find(key);
        const u32 ok = it == Rec().m.validate.end() ? 1 : it->second;
        L("validate " + N(ok));
        return ok;
    },
    [](HGrDevice) { L("device default"); },
    [](HGrDevice, u32 flags) { L("device flags " + N(flags)); },
    [](HGrDevice) -> u32 { return kWindow; },
    [](HGrDevice) { L("device close"); },
    [](u32 window) { L("minimise " + N(window)); },
    [](u32 window) { L("restore " + N(window)); },
    [](u32 row, u32 style) { L("alert " + N(row) + " " + N(style)); },
    [](u32 row, u32 caption, u32 style) -> u32 {
        L("confirm " + N(row) + " " + N(caption) + " " + N(style));
        return Rec().m.confirmAnswer;
    },
    [](u32 id, void (*)(EvtCallRecord*, const void*)) { L("handler " + N(id)); },
    [](u32 id, void (*)(EvtCallRecord*, const void*)) { L("unhandler " + N(id)); },
    [] { L("context end"); },
    [](u32 i) -> u32 { return Get(Rec().m.values, i); },
    [](u32 i, u32 v) -> u32 {
        // Kept as well as logged, so that later reads return the new value.
        Rec().m.values[i] = v;
        L("pr value " + N(i) + " " + N(v));
        return v;
    },
    [](u32 i) -> u32 { return Get(Rec().m.flags, i); },
    [](u32 i) -> i32 { return Get(Rec().m.choices, i); },
    [](u32 i) -> u32 { return Get(Rec().m.options, i); },
    [](HGrDevice) { L("frame init"); },
    [] { L("frame shutdown"); },
    [](i32 tier) { L("ui scale " + std::to_string(tier)); },
    [](u32 show) { L("show ui " + N(show)); },
    [](u32 count, const u32*) { L("key bindings " + N(count)); },
    [](u32 id, FrParam w, FrParam) {
        L("broadcast " + N(id));
        // Only for this id is the parameter taken as a text; it is copied, so the test can read it
        // after the call.
        if (id == UI_BROADCAST_OPEN_URL)
            Rec().broadcastTexts.push_back(reinterpret_cast<const char*>(w));
    },
    [](u32 file) { L("forms " + N(file)); },
    [](const u32* w, u32 size1, u32 size2, const u32* faces) {
        // Reads four numbers from w and the first and thirteenth face, so the arrays must be at
        // least that long.
        L("font " + N(w[0]) + " " + N(w[1]) + " " + N(w[2]) + " " + N(w[3]) + " " + N(size1) + " " + N(size2) +
          " " + N(faces[0]) + ".." + N(faces[12]));
    },
    [](u32 index, u32 font, u32 flags, u32 colour, const char16_t* name) {
        // "-" marks a style without a name.
        char utf8[64] = "-";
        if (name)
            StrWideToUtf8(utf8, name, sizeof utf8);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", colour);
        L("style " + N(index) + " " + N(font) + " " + N(flags) + " " + hex + " " + utf8);
    },
    []() -> const u32* {
        // Static, so the pointer remains valid after the return.
        static const u32 keys[117] = {};
        return keys;
    },
    [](u32 code, u32 audio) -> u32 {
        L("language " + N(code) + " " + N(audio));
        const auto& allowed = Rec().m.languages;
        if (allowed.empty())
            return 1;
        // Code and audio must match within the same pair; a code listed with another audio
        // language is refused.
        for (const auto& a : allowed)
            if (a.first == code && a.second == audio)
                return 1;
        return 0;
    },
    [] { L("language-files"); },
    [](u32 window) { L("sound window " + N(window)); },
    [](u32 category, float volume) {
        // The exact float is kept too, because the logged form is rounded to six significant
        // digits.
        Rec().volumes.push_back({category, volume});
        L("volume " + N(category) + " " + F(volume));
    },
    [](u32 preset) { L("sound preset " + N(preset)); },
    [](u32 preference, u32 value) { L("sound switch " + N(preference) + " " + N(value)); },
    [](const char16_t*, u32 flags) { L("play " + N(flags)); },
    [](u32 kind, u32 value) { L("map detail " + N(kind) + " " + N(value)); },
    [] { L("map apply detail"); },
    [] { L("post-processing on"); },
    [] { L("post-processing off"); },
    [] { L("overlays hidden"); },
    [](u32 level) { L("shadows " + N(level)); },
    [] { L("impostors on"); },
    [] { L("impostors off"); },
    [](u32 file) { L("effects " + N(file)); },
    [](const char16_t* name, u32 cell, float border) {
        L(name ? "focus art " + N(cell) + " " + F(border) : std::string("focus art none"));
    },
    [](u32) -> const ConstSkillRecord* { return &Rec().m.skill; },
    [](u32) -> const ConstMissionRecord* { return &Rec().m.mission; },
    []() -> i32 { return Rec().m.homeRegion; },
    []() -> i32 { return Rec().m.currentRegion; },
    []() -> u32 { return Rec().m.districtLanguage; },
    [](u32 level, const char* text) { L("log " + N(level) + " " + text); },
};

}  // namespace

Recorder& Rec() {
    return *g_rec;
}

void Install(const Machine& machine) {
    // References obtained from Rec() before this call are dead after it. On the first call the
    // pointer is null, and the delete does nothing.
    delete g_rec;
    g_rec = new Recorder;
    g_rec->m = machine;
    UiSetNeighbours(&kTable);
}

void Uninstall() {
    // The table goes first, since its entries would otherwise reach a deleted recorder.
    UiSetNeighbours(nullptr);
    delete g_rec;
    g_rec = nullptr;
}

// Returns copies in the order of the calls. "device " finds both "device create 1" and "device
// close", and an empty prefix finds every line.
std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : Rec().log)
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

}  // namespace uitest
