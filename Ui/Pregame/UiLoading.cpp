/*
 * Runs the loading screen and the small status icon, two frame procedures that reach the download,
 * the map and the connection through one replaceable table of functions. The loading screen keeps
 * its state in s_ld: attaching builds the background and the lines, ticks copy the download's
 * progress into them, a finish message starts the fade, and detaching puts the device setting back
 * and clears the state. Icons have their own records but share one download watch in s_icon. Both
 * sides use progressBegin and progressEnd, so a begin needs its matching end.
 */
#include "Ui/Pregame/UiLoading.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Archive/Dn.h"
#include "Archive/DnProgress.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrPerf.h"
#include "Net/Login/Gc.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Pregame/UiArt.h"
#include "Ui/Pregame/UiGame.h"

namespace {

// ---------------------------------------------------------------- neighbours

void ProgressGet(LdProgress* out) {
    // Starts from zeros, so figures that the poll leaves alone read as 0. The copy below goes by
    // position and depends on the field order of LdProgress.
    DnTrackFigures f{};
    DnPollProgress(&f);
    *out = LdProgress{f.key, f.percent, f.phase, f.bytes, f.rate, f.filesLeft};
}

// The map id comes from the server: one beyond the table has no record.
u32 MapRecord(u32 map, u32* region, u32* name) {
    // An unknown map leaves region and name untouched, so callers must bring their own defaults.
    if (map >= CONST_MISSION_COUNT)
        return 0;
    const ConstMissionRecord* r = ConstMissionGet(map);
    *region = r->region;
    *name = r->name;
    return 1;
}

// Matched to the fields of LdNeighbours by position, so a new field needs its entry at the same
// place.
const LdNeighbours s_defaults = {
    DnTrackStart,
    DnTrackEnd,
    ProgressGet,
    [] { return 0u; },  // the download queue's background download and queues,
    [] { return 0u; },
    [] {},  // which the program installs
    [] {},
    GcGetPing,
    [](char16_t*, u32) { return 0u; },  // the mission client's, which the program installs
    TimeGetMs,
    [] { return GrPerfGetCounter(4, GR_PERF_WINDOW); },
    MapRecord,
    [] { return 0u; },  // no map is loaded yet
    [](float eye[3], float target[3]) {
        std::fill(eye, eye + 3, 0.0f);
        std::fill(target, target + 3, 0.0f);
    },
    [] {},
    [] {},
    [] {},
};
// Not null at any time: LdSetNeighbours turns a null into the defaults, so N() can be used without
// a test.
const LdNeighbours* s_n = &s_defaults;

const LdNeighbours& N() {
    return *s_n;
}

FrParam Coded(const TextWord* coded) {
    return reinterpret_cast<FrParam>(coded);
}

// The caller keeps its texture handle and has to close both that and the returned material.
HGrMaterial OneStage(HGrTexture texture) {
    const u32 op = 0, stage = 384;
    return FrGr().materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 256, 0);
}

// ------------------------------------------------------------ loading screen

enum : u32 { kLayoutBuilt = 1, kFinishing = 2 };
constexpr float kFadeSeconds = 3.0f;
constexpr float kFallbackWidth = 1024, kFallbackHeight = 768;
constexpr float kFallbackTexWidth = 1024, kFallbackTexHeight = 512;
// The angle is 75 degrees in radians and is measured across the diagonal of the view, not its
// width.
constexpr float kCaptureFov = 1.3089969f, kCaptureDepth = 48000.0f;
// Largest side of the captured picture's texture.
constexpr u32 kCaptureMax = 1024;
constexpr u32 kCaptureCaps = 0x10000;  // read-back and render targets usable
enum : u32 { kSettingWidth = 10, kSettingHeight = 11, kSettingCaps = 18 };
constexpr u32 kMouseButtons = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
constexpr u32 kBanks[2] = {0, 2};

// There is one such record, so one loading screen can exist at a time. Child and MakeText work on
// its frame.
struct Loading {
    FrHandle frame = 0;
    u32 flags = 0;
    u32 map = 0;
    u32 lastUpdate = 0;
    u32 lastSignature = 0;
    u32 savedSetting = 0;
    u32 instances = 0;
};
Loading s_ld;

FrHandle Child(u32 id) {
    return FrFrameGetChild(s_ld.frame, id);
}

// Needs s_ld.frame to be set already. A failed creation gives 0, which callers test before they
// send to the line.
FrHandle MakeText(u32 id, u32 style, i32 layer, const char16_t* name, const TextWord* text) {
    const FrHandle t = FrFrameCreate(s_ld.frame, style, id, UiCtlTextProc, Coded(text), name);
    if (t)
        FrFrameSetLayer(t, layer);
    return t;
}

// The colour travels as the address of a parameter, so the receiver has to read it during the
// send.
void SetColour(FrHandle frame, u32 argb) {
    FrFrameSend(frame, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&argb), 0);
}

// Gives the next power of two but stops at kCaptureMax: 600 becomes 1024, 512 stays, and 1920 is
// cut to 1024.
u32 RoundUpPower(u32 n) {
    u32 p = 1;
    while (p < n && p < kCaptureMax)
        p <<= 1;
    return p;
}

// Each texel of the scaled picture takes the nearest texel of the back buffer.
std::vector<u32> Scale(const std::vector<u32>& source, u32 w, u32 h, u32 tw, u32 th) {
    // The products are formed in 64 bits and the division rounds down, which keeps the index
    // inside the source: from width 1920 to 1024, the last column 1023 reads column 1918.
    std::vector<u32> out(size_t(tw) * th);
    for (u32 y = 0; y < th; ++y)
        for (u32 x = 0; x < tw; ++x)
            out[size_t(y) * tw + x] = source[size_t(u64(y) * h / th) * w + size_t(u64(x) * w / tw)];
    return out;
}

// Draws the loaded map from its own camera, reads the picture back and returns it as a texture, or
// null if the read failed. Width and height must not be zero.
HGrTexture CaptureMap(u32 width, u32 height) {
    const FrGraphicsOps& gr = FrGr();
    const LdNeighbours& n = N();
    const float aspect = float(width) / float(height);
    // Dividing by the root of aspect squared plus one turns the diagonal into the half height. For
    // a 4:3 screen the root is 5/3, which gives about 22099 for the half height and 29465 for the
    // half width.
    const float halfHeight = std::tan(kCaptureFov / 2) * kCaptureDepth / std::sqrt(aspect * aspect + 1);
    const float halfWidth = aspect * halfHeight;
    const FrRect nearRect{-halfWidth, -halfHeight, halfWidth, halfHeight};
    // Both matrix stacks are pushed here and popped in reverse order at the end. A return in
    // between would leave them unbalanced, so a failed capture still runs to the end.
    gr.transPush(0);
    gr.transPush(1);
    gr.transFrustum(0, &nearRect, kCaptureDepth, kCaptureDepth * 2);
    float eye[3], target[3];
    n.mapCamera(eye, target);
    const float up[3] = {0, 0, -1};
    gr.transLookAt(1, eye, target, up);
    n.agentViewBegin();
    n.mapDraw();
    std::vector<u32> pixels(size_t(width) * height);
    // Has to come after the map is drawn and before agentViewEnd, while the picture is still there
    // to read.
    const bool captured = gr.deviceCapture(nullptr, width, height, pixels.data());
    const u32 tw = RoundUpPower(width), th = RoundUpPower(height);
    HGrTexture texture = nullptr;
    if (captured) {
        const std::vector<u32> scaled = Scale(pixels, width, height, tw, th);
        texture = gr.textureCreate(FR_GR_FORMAT_ARGB8888, tw, th, 1, 0, scaled.data());
    }
    n.agentViewEnd();
    gr.transPop(1, 1);
    gr.transPop(0, 1);
    return texture;
}

void BuildBackground(u32 capture) {
    const FrGraphicsOps& gr = FrGr();
    const LdNeighbours& n = N();
    // The new background takes the same child id, so an old one has to go first.
    if (const FrHandle old = Child(LD_CHILD_BACKGROUND))
        FrFrameDestroy(old);
    const FrHandle image = FrFrameCreate(s_ld.frame, 0x880, LD_CHILD_BACKGROUND, CtlImgProc, 0, nullptr);
    if (!image)
        return;
    // Puts the picture behind the text lines and the bar, which use layers 1 and 2.
    FrFrameSetLayer(image, -1);
    FrFrameSetUiLayer(image, 0);
    CtlImgRecord record{nullptr, {1, 1}, {0, 0}, {kFallbackWidth, kFallbackHeight}};
    HGrTexture texture = nullptr;
    // The capture flag comes with a server's map change; without a map
    // loaded to draw, the region picture stands in.
    const bool wantCapture = s_ld.map != LD_MAP_NO_CAPTURE && capture;
    if (wantCapture && !n.mapLoaded())
        LogPrintfA(2, "Loading screen: no map loaded to capture for map %u", s_ld.map);
    // Beyond a loaded map, the capture needs a device that can read back and a screen size that is
    // not zero, because CaptureMap divides by the height.
    if (wantCapture && n.mapLoaded()) {
        const u32 width = gr.deviceGetSetting(nullptr, kSettingWidth);
        const u32 height = gr.deviceGetSetting(nullptr, kSettingHeight);
        if ((gr.deviceGetSetting(nullptr, kSettingCaps) & kCaptureCaps) && width && height) {
            texture = CaptureMap(width, height);
            // Records the size of the screen, not of the scaled texture: a 1920 by 1080 screen is
            // held in 1024 by 1024 texels and stretched back to its shape when shown.
            record.picture = FrSize{float(width), float(height)};
        }
    }
    // Reached when no capture was wanted, when it was not possible and when it failed.
    if (!texture) {
        u32 region = 0, name = 0;
        if (!n.mapRecord(s_ld.map, &region, &name))
            region = 0;
        texture = gr.textureOpenFile(UiArtFile(LdRegionPicture(region)).text, 0);
        // Moves the window half a texel in from each edge, about 0.0005 across and 0.001 down, so
        // that filtering does not reach past the picture's border.
        record.windowOrigin = FrUv{0.5f / kFallbackTexWidth, 0.5f / kFallbackTexHeight};
        record.windowSize = FrUv{1 - 1 / kFallbackTexWidth, 1 - 1 / kFallbackTexHeight};
        record.picture = FrSize{kFallbackWidth, kFallbackHeight};
    }
    if (!texture) {
        // A picture missing from the archive leaves the background empty.
        LogPrintfA(2, "Loading screen: no background picture for map %u", s_ld.map);
        return;
    }
    record.material = OneStage(texture);
    // The texture handle is no longer needed once the material exists.
    HandleClose(texture);
    ASSERT_MSG(record.material, "the device refused the loading picture's material");
    FrFrameSend(image, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<FrParam>(&record), 0);
    // The record and its material are read during the send; this function's handle is closed only
    // afterwards.
    HandleClose(record.material);
}

u32 DecorationProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
        FrFrameSetMouseMask(msg->frame, 0, kMouseButtons);
        return 0;
    case FR_MSG_DETACH:
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // The strip is added only when the lowest dirty bit is set, and a missing paint record is
        // ignored.
        if (p && (p->dirty & 1))
            UiArtAddTitleStrip(msg->frame, p->width, p->height, nullptr);
        return 0;
    }
    default: return FrFrameDefProc(msg, wparam, lparam);
    }
}

// Reads s_ld.frame and s_ld.map, so both must be set before the call.
void BuildLayout() {
    const FrHandle f = s_ld.frame;
    u32 region = 0, name = 0;
    if (!N().mapRecord(s_ld.map, &region, &name))
        name = LD_TEXT_EMPTY;  // a map beyond the table has no name
    if (const FrHandle mission = MakeText(LD_CHILD_MISSION, 0x9000, 1, u"Mission", TextEncodeId(name))) {
        FrFrameSetFont(mission, 8);
        SetColour(mission, 0xFFFFFFFFu);
    }
    if (const FrHandle bar = FrFrameCreate(f, 0x900, LD_CHILD_BAR, UiCtlProgressPulseProc, 0, nullptr)) {
        FrFrameSetLayer(bar, 1);
        FrFrameSend(bar, UI_PROGRESS_MSG_76, 1, 0);
    }
    // Both lines begin with the connecting text and keep it until LoadingTick brings the first new
    // progress.
    for (u32 id : {LD_CHILD_STATUS, LD_CHILD_REMAINING})
        if (const FrHandle line = MakeText(id, id == LD_CHILD_STATUS ? 0x20100 : 0x2100, 1, nullptr,
                                           TextEncodeId(LD_TEXT_CONNECTING)))
            FrFrameSend(line, CTL_TEXT_MSG_SET_FLAGS, 8, 0);
    FrFrameCreate(f, FR_STYLE_FILL_PARENT, LD_CHILD_DECORATION, DecorationProc, 0, nullptr);
    const FrGraphicsOps& gr = FrGr();
    CtlImgRecord art{nullptr, {1, 1}, {0, 0}, {0, 0}};
    if (HGrTexture texture = gr.textureOpenFile(UiArtFile(LD_ART_STRIP).text, 0)) {
        art.material = OneStage(texture);
        HandleClose(texture);
    }
    // Created even if the strip's file could not be opened; the material is then null, which is
    // why the close below is the one that accepts null.
    FrFrameCreate(f, 0x100, LD_CHILD_ART, CtlImgProc, reinterpret_cast<FrParam>(&art), nullptr);
    HandleCloseSafe(art.material);
    FrFrameApplyForm(f, u"Loading");
}

// Sets up the single loading screen. The order matters: the frame is stored before the first child
// is made, and the map before the background and the layout are built from it.
void LoadingAttach(FrHandle frame, const LdLoadingParams* params) {
    ASSERT_MSG(s_ld.instances == 0, "a second loading screen");
    ++s_ld.instances;
    const FrGraphicsOps& gr = FrGr();
    FrFrameSetMouseMask(frame, 0, kMouseButtons);
    // The value read from bank 2 is kept for LoadingDetach, which writes it back to both banks.
    s_ld.savedSetting = gr.deviceGetBankSetting(nullptr, 2, LD_DEVICE_SETTING);
    for (u32 bank : kBanks)
        gr.deviceSetSetting(nullptr, bank, LD_DEVICE_SETTING, LD_DEVICE_SETTING_VALUE);
    s_ld.frame = frame;
    // Stays hidden until LoadingTick learns an address to show.
    if (const FrHandle ip = MakeText(LD_CHILD_SERVER_IP, FR_STYLE_HIDDEN, 2, u"ServerIp", nullptr)) {
        SetColour(ip, 0xFF7F7F7Fu);
        FrFrameSetFont(ip, 2);
        FrFrameShow(ip, 0);
    }
    s_ld.flags = kLayoutBuilt;
    // Missing parameters are replaced by the defaults of LdLoadingParams.
    const LdLoadingParams p = params ? *params : LdLoadingParams{};
    s_ld.map = p.map;
    BuildBackground(p.capture);
    FrFrameSubscribe(frame, FR_MSG_TICK);
    const LdNeighbours& n = N();
    // Requests left from before are dropped ahead of progressBegin.
    n.dropQueuedRequests();
    n.dropFileRequests();
    s_ld.lastSignature = 0;
    n.progressBegin(p.hold, 1);
    BuildLayout();
}

void LoadingDetach(FrHandle frame) {
    const FrGraphicsOps& gr = FrGr();
    for (u32 bank : kBanks)
        gr.deviceSetSetting(nullptr, bank, LD_DEVICE_SETTING, s_ld.savedSetting);
    N().progressEnd();
    FrFrameUnsubscribe(frame, FR_MSG_TICK);
    // The count is taken out first because the reset on the next line clears it; the assertion
    // then checks the saved number.
    const u32 instances = s_ld.instances - 1;
    s_ld = Loading{};
    ASSERT_MSG(instances == 0, "loading screen count out of balance");
}

const TextWord* StatusText(const LdProgress& p) {
    switch (p.stage) {
    case DN_PHASE_CONNECTING: return TextEncodeId(LD_TEXT_CONNECTING);
    case DN_PHASE_DOWNLOADING: {
        // Sizes below 1000 kilobytes are shown whole. Above that, a megabyte is counted as 1000
        // kilobytes with one decimal: 1536000 bytes are 1500 kilobytes, shown from the parts 1 and
        // 5.
        const u32 kb = p.bytes >> 10;
        // Rounds to the nearest kilobyte, so 1536 becomes 2. The sum is made in 64 bits because
        // adding 512 could overflow a rate near the top of 32 bits.
        const u32 rate = u32((u64(p.rate) + 512) >> 10);
        if (kb < 1000)
            return TextEncodeIdArgs(LD_TEXT_KILOBYTES, {TextArgNum(1, kb), TextArgNum(2, rate)});
        return TextEncodeIdArgs(LD_TEXT_MEGABYTES,
                                {TextArgNum(1, kb / 1000), TextArgNum(2, (kb / 100) % 10), TextArgNum(3, rate)});
    }
    case DN_PHASE_DECOMPRESSING: return TextEncodeId(LD_TEXT_DECOMPRESSING);
    case DN_PHASE_DONE: return TextEncodeId(LD_TEXT_DONE);
    case DN_PHASE_FAILED: return TextEncodeId(LD_TEXT_FAILED);
    default: AssertFatal("unknown download stage", __FILE__, __LINE__);
    }
}

void LoadingTick() {
    // Once the finish message has come, the lines and the bar keep their last state through the
    // fade.
    if (s_ld.flags & kFinishing)
        return;
    const LdNeighbours& n = N();
    const FrHandle ip = Child(LD_CHILD_SERVER_IP);
    char16_t address[64] = {};
    // The shown line doubles as the mark that the address is known, so it is not asked for again.
    if (ip && !FrFrameIsShown(ip) && n.serverAddress(address, 64) && address[0]) {
        address[63] = 0;
        CtlTextSetText(ip, TextEncodeIdArgs(LD_TEXT_WRAP, {TextArgStr(7, address)}));
        FrFrameShow(ip, 1);
    }
    LdProgress p{};
    n.progressGet(&p);
    const u32 now = n.nowMs();
    // An update needs both a new signature and enough time since the last one. A change that comes
    // too soon is not lost, since lastSignature stays old and a later tick picks it up. The
    // unsigned difference also holds when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (now - s_ld.lastUpdate < LD_UPDATE_MS || p.signature == s_ld.lastSignature)
        return;
    s_ld.lastUpdate = now;
    s_ld.lastSignature = p.signature;
    if (const FrHandle bar = Child(LD_CHILD_BAR))
        FrFrameSend(bar, CTL_PROGRESS_MSG_SET_PERCENT, p.percent, 0);
    const TextWord* status = StatusText(p);
    if (const FrHandle line = Child(LD_CHILD_STATUS))
        CtlTextSetText(line, status);
    // A count of -1 means that no number is known, and the line is emptied.
    const TextWord* remaining = p.remaining == -1
                                    ? TextEncodeId(LD_TEXT_EMPTY)
                                    : TextEncodeIdArgs(LD_TEXT_REMAINING, {TextArgNum(1, u32(p.remaining))});
    if (const FrHandle line = Child(LD_CHILD_REMAINING))
        CtlTextSetText(line, remaining);
}

FrSize Measured(FrHandle frame, FrSize offered) {
    FrSize out{};
    FrFrameMeasure(&out, frame, offered);
    return out;
}

// Places the bar first, because both text lines take their position from its edges. If the bar is
// missing, its edges count as 0.
void LoadingResized(const FrSizeRecord* r) {
    const float w = r->clientWidth, h = r->clientHeight;
    float barLeft = 0, barBottom = 0, barRight = 0;
    if (const FrHandle bar = Child(LD_CHILD_BAR)) {
        // The bar is offered 80 percent of the width but may measure smaller, and the measured
        // size is what gets centred.
        const FrSize size = Measured(bar, FrSize{0.8f * w, h});
        barLeft = (w - size.width) / 2;
        barBottom = h / 48;
        barRight = barLeft + size.width;
        FrFrameSetRect(bar, FrPoint{barLeft, barBottom}, size);
    }
    float statusRight = barLeft;
    float lineBottom = barBottom - 4;
    if (const FrHandle status = Child(LD_CHILD_STATUS)) {
        const FrSize size = Measured(status, FrSize{w, h});
        lineBottom = barBottom - 4 - size.height;
        FrFrameSetRect(status, FrPoint{barLeft, lineBottom}, size);
        statusRight = barLeft + size.width;
    }
    if (const FrHandle remaining = Child(LD_CHILD_REMAINING)) {
        const FrSize size = Measured(remaining, FrSize{w, h});
        const float left = barRight - size.width;
        FrFrameSetRect(remaining, FrPoint{left, lineBottom}, size);
        // Hides the remaining count where it would run into the status. With a left edge of 722
        // and a status that ends at 730 it is hidden.
        FrFrameShow(remaining, left < statusRight ? 0 : 1);
    }
    // The strip spans the full width and takes its share of the height: 100 at 768.
    if (const FrHandle art = Child(LD_CHILD_ART))
        FrFrameSetRect(art, FrPoint{0, 0}, FrSize{w, 0.13020833f * h});
}

// ------------------------------------------------------------------- icon

struct Icon {
    FrHandle frame;
    u32 averagePing;
    u32 bytes;
    u32 latestPing;
    // Whether the download picture, child 0, is shown; IconTick calls FrFrameShow only when this
    // changes.
    u32 shown;
    // Also the index of the image painted from s_icon.art; LD_LEVEL_NONE paints nothing.
    u32 level;
    // Seconds since the pending bytes last changed or the watch began.
    float sinceChange;
};

// Shared by all the icons: there is one download watch and one image list, however many icons are
// attached.
struct IconModule {
    u32 watchAllowed = 0;
    // Set together with progressBegin and cleared together with progressEnd, so that the calls
    // stay paired.
    u32 watchRunning = 0;
    HFrameImageList art = nullptr;
} s_icon;
// The pointers are the same as in the frames' instance slots. Attach adds one and detach removes
// and deletes it, so a pointer here stays valid.
std::vector<Icon*> s_icons;

constexpr u32 kIconTimer = 0;
constexpr float kIconSize = 16;
constexpr float kShowSeconds = 3;

// Builds the whole tip anew from the current figures. It also works out the ping level, so the
// painted image changes along with the text.
void IconTooltip(Icon* icon) {
    const LdNeighbours& n = N();
    TArray<TextWord> tip;
    u32 lines = 0;
    auto add = [&](TextId id, TextArgs args) {
        // Two breaks go before each entry but the first, which leaves an empty line between
        // entries.
        if (lines++) {
            TextBufAppendId(&tip, LD_TEXT_LINE_BREAK);
            TextBufAppendId(&tip, LD_TEXT_LINE_BREAK);
        }
        TextBufAppendIdArgs(&tip, id, args);
    };
    add(LD_TEXT_TIP_FRAME_RATE, {TextArgNum(1, n.frameRate())});
    u32 level = LD_LEVEL_NONE;
    // Two zeros mean that nothing was measured yet, so the tip has no ping entry and the level
    // stays at none.
    if (icon->latestPing || icon->averagePing) {
        add(LD_TEXT_TIP_PING, {TextArgNum(1, icon->latestPing), TextArgNum(2, icon->averagePing)});
        level = LdPingLevel(icon->latestPing, icon->averagePing);
    }
    // Repaints only when the level changes, not at every timer.
    if (level != icon->level) {
        icon->level = level;
        FrContentInvalidate(icon->frame, 0, 0);
    }
    char16_t address[64] = {};
    if (n.serverAddress(address, 64) && address[0]) {
        address[63] = 0;
        add(LD_TEXT_TIP_ADDRESS, {TextArgStr(7, address)});
    }
    if (const u32 b = icon->bytes) {
        // Uses the same counting as the loading screen: 1024000 bytes make a megabyte, so 1536000
        // gives 1 and 5.
        const TextWord* inner =
            b < 1024000 ? TextEncodeIdArgs(LD_TEXT_TIP_KILOBYTES, {TextArgNum(1, b >> 10)})
                        : TextEncodeIdArgs(LD_TEXT_TIP_MEGABYTES,
                                           {TextArgNum(1, b / 1024000), TextArgNum(2, (b / 102400) % 10)});
        add(LD_TEXT_WRAP, {TextArgCoded(10, inner)});
    }
    if (!lines || tip.Count() == 0) {
        FrFrameClearTip(icon->frame);
        return;
    }
    // The size is in bytes and includes the terminating word.
    FrFrameSetTip(icon->frame, 0, UiTipProc, tip.Ptr(), (TextCodedLen(tip.Ptr()) + 1) * sizeof(TextWord));
    FrFrameSetTipPlacement(icon->frame, 3, 12, FrPoint{0, 0});
}

// Starts the watch when a download appears, follows the pending bytes while it runs, and ends it
// when the picture is hidden.
void IconTick(Icon* icon, float seconds) {
    const LdNeighbours& n = N();
    icon->sinceChange += seconds;
    bool changed = false, show = false;
    // Without permission both flags stay false, so a picture that is still shown gets hidden
    // below.
    if (s_icon.watchAllowed) {
        bool watch = s_icon.watchRunning;
        if (!watch && n.isDownloading()) {
            // The flag is shared, so the first icon to notice a download starts the watch and the
            // others find it running.
            s_icon.watchRunning = 1;
            icon->sinceChange = 0;
            n.progressBegin(0, 0);
            watch = true;
        }
        if (watch) {
            const u32 bytes = n.pendingBytes();
            changed = bytes != icon->bytes;
            // The picture outlasts the download a little: 2 seconds after the last change it still
            // shows, while at 3.5 seconds with no download running it is hidden.
            show = changed || icon->sinceChange <= kShowSeconds || n.isDownloading();
            if (changed)
                icon->bytes = bytes;
        }
    }
    if (u32(show) != icon->shown) {
        icon->shown = show;
        if (const FrHandle image = FrFrameGetChild(icon->frame, 0))
            FrFrameShow(image, show);
        // Hiding the picture is also what ends a running watch.
        if (!show && s_icon.watchRunning) {
            s_icon.watchRunning = 0;
            n.progressEnd();
        }
    }
    if (changed) {
        // Restarted after the decision above, so the three seconds count from this tick.
        icon->sinceChange = 0;
        IconTooltip(icon);
    }
}

Icon* IconOf(const FrMessage* msg) {
    return static_cast<Icon*>(*msg->instance);
}

}  // namespace

// The table is used for regions 0 to 26; others take the picture of region 0.
u32 LdRegionPicture(u32 region) {
    return LD_REGION_PICTURES[region < 27 ? region : 0];
}

// The latest ping alone sets the grade: 249 is good, 250 and 749 are medium, 750 is bad. The
// average only tells a missing measurement from a latest value of 0, so 0 with an average of 300
// is good.
u32 LdPingLevel(u32 latest, u32 average) {
    if (!latest && !average)
        return LD_LEVEL_NONE;
    if (latest < 250)
        return LD_LEVEL_GOOD;
    return latest < 750 ? LD_LEVEL_MEDIUM : LD_LEVEL_BAD;
}

const LdNeighbours* LdDefaultNeighbours() {
    return &s_defaults;
}

// Keeps the pointer and does not copy the table, so the table must live as long as it is in use.
// Null brings back the defaults.
void LdSetNeighbours(const LdNeighbours* neighbours) {
    s_n = neighbours ? neighbours : &s_defaults;
}

const LdNeighbours* LdNeighboursInUse() {
    return s_n;
}

// Gives 0 while no loading screen is attached.
FrHandle LdLoadingFrame() {
    return s_ld.frame;
}

u32 LdDownloadWatchRunning() {
    return s_icon.watchRunning;
}

void LdSetDownloadWatch(u32 allowed) {
    s_icon.watchAllowed = allowed ? 1 : 0;
    // Withdrawing the permission ends a running watch at once; the icons hide their pictures at
    // their next tick.
    if (!allowed && s_icon.watchRunning) {
        s_icon.watchRunning = 0;
        N().progressEnd();
    }
}

u32 LdFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // At attach, wparam points to the creation parameter, which is itself the address of the
        // loading parameters. Either may be null.
        const FrParam* param = reinterpret_cast<const FrParam*>(wparam);
        LoadingAttach(msg->frame, param ? reinterpret_cast<const LdLoadingParams*>(*param) : nullptr);
        return 0;
    }
    case FR_MSG_DETACH:
        LoadingDetach(msg->frame);
        return 0;
    case FR_MSG_RESIZED:
        if (wparam)
            LoadingResized(reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_TICK:
        LoadingTick();
        return 0;
    case LD_MSG_FINISH:
        // Stops further updates and starts the fade; the frame is not destroyed here.
        s_ld.flags |= kFinishing;
        if (s_ld.flags & kLayoutBuilt)
            FrFrameFade(msg->frame, 0, 1.0f, 0.0f, kFadeSeconds);
        return 0;
    default: return FrFrameDefProc(msg, wparam, lparam);
    }
}

u32 LdStatusIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        // Keeps an existing list, so a repeated registration does not leak one.
        if (!s_icon.art)
            s_icon.art = UiArtImageList(LD_ICON_ART, 16, 16, 64, 16, 3);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_icon.art);
        s_icon.art = nullptr;
        return 0;
    case FR_MSG_ATTACH: {
        const FrHandle f = msg->frame;
        FrFrameSetMouseMask(f, FR_MOUSE_HOVER, FR_MOUSE_DROP | FR_MOUSE_WHEEL);
        // Filled by position in the field order of Icon. The infinite time since a change keeps a
        // new icon from looking as if bytes had just arrived.
        auto* icon = new Icon{f, 0, N().pendingBytes(), 0, 0, LD_LEVEL_NONE, std::numeric_limits<float>::infinity()};
        *msg->instance = icon;
        s_icons.push_back(icon);
        FrFrameSubscribe(f, FR_MSG_TICK);
        CtlImgRecord image{nullptr, {1, 1}, {0, 0}, {kIconSize, kIconSize}};
        if (HGrTexture texture = FrGr().textureOpenFile(UiArtFile(LD_ICON_DOWNLOAD_ART).text, 0)) {
            image.material = OneStage(texture);
            HandleClose(texture);
        }
        const FrHandle child = FrFrameCreate(f, FR_STYLE_HIDDEN, 0, CtlImgProc, reinterpret_cast<FrParam>(&image),
                                             nullptr);
        HandleCloseSafe(image.material);
        // Creating the child can end with this frame gone. Detach has then deleted the icon, so
        // neither may be touched any more.
        if (!FrFrameIsValid(f))
            return 0;
        if (child)
            FrFrameShow(child, 0);
        // The timer runs for one second at a time, and the timer message sets it again.
        FrFrameSetTimer(f, kIconTimer, 1.0f);
        IconTooltip(icon);
        return 0;
    }
    case FR_MSG_DETACH:
        FrFrameUnsubscribe(msg->frame, FR_MSG_TICK);
        // The list entry goes before the record is deleted, so that LdIconGetState cannot meet a
        // dead pointer.
        s_icons.erase(std::remove(s_icons.begin(), s_icons.end(), IconOf(msg)), s_icons.end());
        delete IconOf(msg);
        *msg->instance = nullptr;
        return 0;
    case FR_MSG_TIMER: {
        Icon* icon = IconOf(msg);
        FrFrameSetTimer(msg->frame, kIconTimer, 1.0f);
        // Fresh ping figures are fetched before the tip is rebuilt from them.
        N().pingStats(&icon->latestPing, &icon->averagePing);
        IconTooltip(icon);
        return 0;
    }
    case FR_MSG_TICK:
        // A tick without a record counts as no time passed.
        if (Icon* icon = IconOf(msg))
            IconTick(icon, wparam ? reinterpret_cast<const FrTickRecord*>(wparam)->step : 0.0f);
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const Icon* icon = IconOf(msg);
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // The level serves as an image index, so LD_LEVEL_NONE and a missing image list are ruled
        // out first.
        if (icon && p && icon->level < LD_LEVEL_NONE && s_icon.art)
            FrFrameAddImage(msg->frame, p->frame, s_icon.art, icon->level, 0, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = FrSize{kIconSize, kIconSize};
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        // Keeps the download picture centred in whatever size the icon is given.
        if (const FrHandle child = FrFrameGetChild(msg->frame, 0); child && r) {
            FrRect rect{0, 0, r->clientWidth, r->clientHeight};
            MarginsPlace(child, MARGINS_CENTER, &rect, nullptr);
        }
        return 0;
    }
    default: return FrFrameDefProc(msg, wparam, lparam);
    }
}

// Looks the frame up in the list of attached icons; if it is not there, the answer is 0 and out
// stays untouched.
u32 LdIconGetState(FrHandle frame, LdIconState* out) {
    for (const Icon* icon : s_icons)
        if (icon->frame == frame) {
            *out = LdIconState{icon->averagePing, icon->bytes, icon->latestPing, icon->shown, icon->level,
                               icon->sinceChange};
            return 1;
        }
    return 0;
}
