// The root frame's procedure and its module state.
#include "Ui/Pregame/UiRoot.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Base/os/File.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrDev.h"
#include "Text/ConstChar.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Pregame/UiArt.h"
#include "Ui/Pregame/UiGame.h"

namespace {

// Runs the program's top-level frame. UiRootFrameProc receives its messages and passes them to the
// handlers here, which reach other subsystems through the table that N() returns. Attach fills the
// single RootState, creates the window buttons and the game frame, and subscribes to broadcasts;
// detach closes what was opened and resets the state. Render messages drive housekeeping and the
// self-test until a game view starts, and a mission step message subscribes them again. Questions
// put in message boxes are answered later through child notifications, so the address and the
// notice value wait in the state meanwhile.
const UiRootNeighbours* s_n = nullptr;

// The pointer is looked up on each call, so a newly set table takes effect from the next handler
// on. The table is not copied and must stay alive for as long as it is set.
const UiRootNeighbours& N() {
    return s_n ? *s_n : *UiRootDefaultNeighbours();
}

// Messages of the game and of the client modules.
constexpr u32 kMsgGameViewStart = 0x10000013;
constexpr u32 kMsgGameViewStart2 = 0x1000006F;
constexpr u32 kMsgTravel = 0x10000050;
// The four chat ids must stay consecutive and in this order: Travel subscribes to them by counting
// from kMsgChatText to kMsgChatPlayer.
constexpr u32 kMsgChatText = 0x1000007E;
constexpr u32 kMsgChatValue = 0x1000007F;
constexpr u32 kMsgChatName = 0x10000080;
constexpr u32 kMsgChatPlayer = 0x10000081;
constexpr u32 kMsgMissionStep = 0x1000009A;
constexpr u32 kMsgRatingStart = 0x10000140;
constexpr u32 kMsgRatingStop = 0x10000141;
constexpr u32 kMsgAccountNotice = 0x1000017C;
constexpr u32 kMsgAccountNoticeQuery = 0x1000017E;
// Both groups go to chatEditPass unchanged; its first argument tells them apart, 0 for this group
// and 1 for the next.
constexpr u32 kChatEditFirst[] = {0x100000C8, 0x100000C9, 0x100000D5, 0x100000D6, 0x100000D7};
constexpr u32 kChatEditSecond[] = {0x10000111, 0x10000120, 0x10000125};

enum : u32 {
    kEventWindowMoved = 29,
    kFlagWindowed = 46,
    kFlagRatingNotice = 18,
    kFlagConfirmPages = 67,
    kFlagConfirmWiki = 68,
    kValueWindowX = 30,
    kValueWindowY = 31,
    kValueWindowW = 32,
    kValueWindowH = 33,
    kValueScreenX = 14,
    kValueScreenY = 15,
    kChoiceUiScale = 6,
    kBankFull = 0,
    kBankWindowed = 2,
    kModShift = 4,
    kModCtrlShift = 6,
    // Timer ids on the root frame. Travel and the rating messages start and kill them, and OnTimer
    // sets each one again.
    kTimerRating = 0,
    kTimerPlayTime = 1,
    kMissionPing = 1u << 3,
};

constexpr const char* kProduct = "Korvanthel";

// Everything the root keeps between messages. Destroy assigns a fresh RootState, so a field added
// here needs a default that is right for a root not yet attached.
struct RootState {
    u32 attached = 0;
    FrHandle frame = 0;
    u32 hidden = 0;
    u32 graphsOn = 0;
    HGrPerfGraph traffic = nullptr;
    HGrPerfGraph ping = nullptr;
    // Set when the self-test step returns 0, so that the failure path in Step runs once while the
    // housekeeping goes on.
    u32 latch = 0;
    // The last account notice value, handed out by the query message. Accepting the account box
    // sets it back to 1.
    u32 pendingNotice = 0;
    char product[256] = {};
    u32 hasFile4 = 0;
    // The URL the page box asks about; the box's 32-bit user value cannot
    // hold a pointer.
    std::string pageUrl;
};
RootState s;

void OnWindowMoved(EvtCallRecord*, const void*) {
    const UiRootNeighbours& n = N();
    // Positions are stored for the windowed bank alone, so a move reported in another bank does
    // not overwrite the remembered window place.
    if (!n.deviceExists() || n.deviceBank() != kBankWindowed)
        return;
    n.prSetValue(kValueWindowX, n.deviceBankSetting(kBankWindowed, GR_SET_WINDOW_X));
    n.prSetValue(kValueWindowY, n.deviceBankSetting(kBankWindowed, GR_SET_WINDOW_Y));
}

// ---- Network graphs ----

void GraphTimer(EvtCallRecord*, const void*) {
    // Feeds one sample to each open graph and then sets itself again for a second later. Hiding
    // the graphs does not stop this chain; CloseGraphs ends it by killing the timer.
    const UiRootNeighbours& n = N();
    if (s.traffic) {
        u32 sent = 0, received = 0;
        n.netRates(&sent, &received);
        // netRates reports sent before received, but the graph was created with "Bytes in" first,
        // so the two are swapped here.
        const u32 samples[2] = {received, sent};  // "Bytes in", "Bytes out"
        n.graphAdd(s.traffic, samples);
    }
    if (s.ping) {
        u32 samples[2] = {0, 0};
        n.ping(&samples[0], &samples[1]);
        n.graphAdd(s.ping, samples);
    }
    n.evtSetTimer(GraphTimer, 0, 1.0f);
}

u32 Colour(u8 r, u8 g, u8 b, u8 a) {
    // Packs alpha into the top byte, then red, green and blue: Colour(0, 205, 205, 255) gives
    // 0xFF00CDCD.
    return u32(a) << 24 | u32(r) << 16 | u32(g) << 8 | b;
}

void ToggleGraphs() {
    const UiRootNeighbours& n = N();
    // The first switch-on creates the graphs and starts their timer; later presses change only the
    // debug mode, and the graphs keep collecting while hidden.
    s.graphsOn ^= 1;
    if (!s.graphsOn) {
        n.deviceDebugMode(0);
        return;
    }
    n.deviceDebugMode(1);
    if (!s.traffic) {
        const char16_t* names[2] = {u"Bytes in", u"Bytes out"};
        const u32 colours[2] = {Colour(0, 205, 205, 255), Colour(205, 205, 0, 255)};
        s.traffic = n.graphCreate(u"Network Traffic", 2, names, colours);
        // Whether there is a ping graph is settled here, together with the creation of the traffic
        // graph, and is not looked at again on later toggles.
        if (n.missionState() & kMissionPing) {
            const char16_t* pingNames[2] = {u"Current", u"Average"};
            const u32 pingColours[2] = {Colour(205, 205, 0, 255), Colour(0, 255, 255, 255)};
            s.ping = n.graphCreate(u"Ping (ms)", 2, pingNames, pingColours);
        }
        n.evtSetTimer(GraphTimer, 0, 0.0f);
    }
}

void CloseGraphs() {
    const UiRootNeighbours& n = N();
    // The timer is killed before the handles are closed, so GraphTimer cannot add a sample to a
    // closed graph. With neither graph open it was never started.
    if (s.traffic || s.ping)
        n.evtKillTimer(GraphTimer, 0);
    if (s.traffic)
        n.graphClose(s.traffic);
    if (s.ping)
        n.graphClose(s.ping);
    s.traffic = s.ping = nullptr;
    s.graphsOn = 0;
}

// ---- Web pages ----

void OpenNow(const char* url) {
    // Opens the page without asking. The broadcast carries the caller's pointer, so the string
    // must stay unchanged until this function returns.
    ASSERT_MSG(url && url[0], "url");
    const UiRootNeighbours& n = N();
    // In the full-screen bank the device is minimised first, so that the page is not opened behind
    // it.
    if (n.deviceExists() && n.deviceBank() == kBankFull)
        n.deviceMinimise();
    // Only web addresses reach the shell, whoever broadcast the text.
    n.shellOpen(url);
    UiNeighboursInUse()->frameBroadcast(UI_MSG_PAGE_OPENED, reinterpret_cast<FrParam>(url), 0);
}

void OpenPage(const char* url) {
    ASSERT_MSG(url && url[0], "url");
    const UiRootNeighbours& n = N();
    // Wiki pages and other pages have separate confirmation flags; with the matching flag at zero
    // the page opens at once.
    const u32 wiki = UiUrlIsWiki(url);
    if (!n.prGetFlag(wiki ? kFlagConfirmWiki : kFlagConfirmPages)) {
        OpenNow(url);
        return;
    }
    // The old box goes before the new address is stored, because a code 3 notification from it
    // makes OnChild empty pageUrl.
    if (const FrHandle old = FrFrameGetChild(s.frame, UI_ROOT_PAGE_BOX))
        FrFrameDestroy(old);
    s.pageUrl = url;
    const TextWord* text = TextEncodeId(68604);
    if (wiki)
        text = TextAppendId(TextAppendId(text, 7), 69099);
    const FrHandle box = n.messageBox(s.frame, UI_ROOT_PAGE_BOX, 0xAC00, text, 68605);
    FrFrameSend(box, 71, reinterpret_cast<FrParam>(TextEncodeId(23)), 0);  // button 5
    FrFrameSend(box, 67, reinterpret_cast<FrParam>(TextEncodeId(24)), 0);  // button 2
}

// ---- Chat log lines ----

void ChatLine(u32 id, FrParam payload) {
    // The value check below reads name and player payloads as UiChatValue too. That works because
    // channel and value are the first two members of all three structs, and they must remain so.
    const UiRootNeighbours& n = N();
    if (!n.chatExists() || !payload)
        return;
    // Every line but the plain text carries its value.
    if (id != kMsgChatText && !reinterpret_cast<const UiChatValue*>(payload)->value)
        return;
    switch (id) {
    case kMsgChatText: {
        const auto* p = reinterpret_cast<const UiChatText*>(payload);
        n.chatAdd(p->channel, p->text);
        break;
    }
    case kMsgChatValue: {
        const auto* p = reinterpret_cast<const UiChatValue*>(payload);
        n.chatAdd(p->channel, TextEncodeIdArgs(1643, {TextArgCoded(10, p->text), TextArgCoded(11, p->value)}));
        break;
    }
    case kMsgChatName: {
        const auto* p = reinterpret_cast<const UiChatName*>(payload);
        // With a prefix, text 2067 first joins name and prefix into one coded string, which fills
        // argument 10 of text 1643. Without one, the plain name goes in directly as string
        // argument 7.
        if (p->prefix && p->prefix[0]) {
            const TextWord* who = TextEncodeIdArgs(2067, {TextArgStr(7, p->name), TextArgStr(8, p->prefix)});
            n.chatAdd(p->channel, TextEncodeIdArgs(1643, {TextArgCoded(10, who), TextArgCoded(11, p->value)}));
        } else {
            n.chatAdd(p->channel, TextEncodeIdArgs(1643, {TextArgStr(7, p->name), TextArgCoded(11, p->value)}));
        }
        break;
    }
    case kMsgChatPlayer: {
        const auto* p = reinterpret_cast<const UiChatPlayer*>(payload);
        // Text 1644 is used only on channel 11 while observing; other player lines share 1643 with
        // the cases above. A player whose name is unknown gets no line at all.
        const TextId text = p->channel == 11 && n.observing() ? 1644 : 1643;
        if (const TextWord* name = n.playerName(p->player))
            n.chatAdd(p->channel, TextEncodeIdArgs(text, {TextArgCoded(10, name), TextArgCoded(11, p->value)}));
        break;
    }
    default:
        break;
    }
}

// ---- Timers ----

u32 RatingProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The rating notice times itself: attach starts a 3.5 second timer, and when that fires the
    // picture fades from 1 to 0 over a quarter of a second.
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST: {
        const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(106033, name);
        FrFrameAddTexturedQuad(msg->frame, paint->frame, name, 256, 128, FrTexelPoint{0, 0}, FrTexelPoint{256, 128},
                               7, 0, UI_LAYER_ART, nullptr);
        return 0;
    }
    case FR_MSG_ATTACH:
        FrFrameSetTimer(msg->frame, 0, 3.5f);
        FrFrameSetMouseMask(msg->frame, 0, 0xFFFFFFFFu);
        return 0;
    case FR_MSG_DETACH:
        return 0;
    case FR_MSG_TIMER:
        FrFrameFade(msg->frame, 0, 1.0f, 0.0f, 0.25f);
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

// Each branch sets its timer again before any test can return, so a check that shows nothing still
// leads to the next one.
void OnTimer(u32 timer) {
    const UiRootNeighbours& n = N();
    if (timer == kTimerRating) {
        FrFrameSetTimer(s.frame, kTimerRating, 3600.0f);
        // The first check comes one second after the start message and then hourly. Region and
        // preference are read each time, so a change counts from the next check.
        if (n.homeRegion() != 1 || !n.prGetFlag(kFlagRatingNotice))
            return;
        FrHandle notice = FrFrameGetChild(s.frame, UI_ROOT_RATING);
        if (!notice)
            notice = FrFrameCreate(s.frame, 32, UI_ROOT_RATING, RatingProc, 0, u"RatingKorea");
        FrFrameSetLayer(notice, 1);
        FrFrameFade(notice, 4, 0.0f, 1.0f, 0.25f);
        FrFrameApplyForm(s.frame, u"UiRoot");
    } else if (timer == kTimerPlayTime) {
        FrFrameSetTimer(s.frame, kTimerPlayTime, 300.0f);
        const u32 now = n.minutesNow();
        // The timer fires every five minutes, but a notice needs 60 minutes since the last one.
        // With play start and last notice both 1000, minute 1060 gives elapsed 60, text 31476 and
        // a duration of 3600 seconds; at minute 1180 elapsed is 180 and text 31477 is used.
        if (now - n.lastNotice() < 60)
            return;
        n.setLastNotice(now);
        const u32 elapsed = now - n.playStart();
        n.chatAdd(2, TextEncodeIdArgs(elapsed <= 120 ? 31476 : 31477,
                                      {TextArgCoded(10, ConstTimeFormatDuration(elapsed * 60))}));
    }
}

// ---- Attach, detach and the per-frame step ----

void SubscribeStep(FrHandle frame) {
    // Subscribes to the same three messages that a game view start drops in UiRootFrameProc. The
    // two lists must match, or the steps would not stop and resume as a pair.
    for (u32 id : {kMsgGameViewStart, kMsgGameViewStart2, u32(FR_MSG_RENDER)})
        N().subscribe(frame, id);
}

void Create(FrHandle frame) {
    const UiRootNeighbours& n = N();
    // A second root would overwrite the shared state of the first, hence the check. The frame is
    // stored early because handlers reached from here on use s.frame instead of a parameter.
    ASSERT_MSG(s.attached == 0, "one root");
    ++s.attached;
    s.frame = frame;
    n.registerHandler(kEventWindowMoved, OnWindowMoved);
    std::snprintf(s.product, sizeof s.product, "%s", kProduct);
    s.hasFile4 = n.archiveHasFile(UI_MALFUNCTION_FILE) ? 1 : 0;
    n.selfTestSetName(s.product, s.hasFile4);
    n.setBoxIcons(144535);
    n.setCursor(0, 8957, 0, 0);
    n.setCursor(1, 134682, 8, 0);
    n.setCursor(2, 134688, 16, 16);
    n.setCursor(3, 134690, 16, 16);
    n.setCursor(4, 134692, 16, 16);
    n.setCursor(5, 134694, 16, 16);
    n.addHotkey(frame, UI_ACTION_SCREENSHOT, 5);
    n.addHotkey(frame, UI_ACTION_TEMP_LANGUAGE, 5);
    n.addHotkey(frame, UI_KEY_H, 41);
    n.addHotkey(frame, UI_KEY_F10, 33);
    for (u32 id : {kMsgGameViewStart, kMsgGameViewStart2, kMsgTravel, kMsgMissionStep, kMsgRatingStart,
                   kMsgRatingStop, kMsgAccountNotice, kMsgAccountNoticeQuery, u32(FR_MSG_RENDER)})
        n.subscribe(frame, id);
    n.connectionIndicator(1);
    FrFrameCreate(frame, 0x8000, UI_ROOT_BTN_EXIT, UiArtWindowButtonProc, 0, u"BtnExit");
    FrFrameCreate(frame, 0x408000, UI_ROOT_BTN_RESTORE, UiArtWindowButtonProc, 0, u"BtnRestore");
    FrFrameCreate(frame, 0x208000, UI_ROOT_BTN_MIN, UiArtWindowButtonProc, 0, u"BtnMin");
    const FrHandle game = FrFrameCreate(frame, 0, UI_ROOT_GAME, UiGameFrameProc, 0, u"Game");
    FrFrameSetLayer(game, -1);
    // The options procedure is pushed onto the root frame itself, not onto a child of it.
    FrFramePushProc(frame, UiOptionsProc, 0);
    // The form is applied once the named children exist. OnTimer applies it again after it adds
    // the rating notice.
    FrFrameApplyForm(frame, u"UiRoot");
    for (u32 id : kChatEditFirst)
        n.subscribe(frame, id);
    for (u32 id : kChatEditSecond)
        n.subscribe(frame, id);
    n.subscribe(frame, UI_BROADCAST_OPEN_URL);
    n.subscribe(frame, FR_MSG_SCREEN_RESIZED);
}

void Destroy() {
    const UiRootNeighbours& n = N();
    ASSERT_MSG(s.attached == 1, "root detach without attach");
    n.chatClose();
    // Must come before the state is reset below, since the graph handles are held only there.
    CloseGraphs();
    n.unregisterHandler(kEventWindowMoved, OnWindowMoved);
    // Also returns attached to 0, which lets Create pass its check for a later root.
    s = RootState{};
}

void Step(const FrRenderRecord* record) {
    const UiRootNeighbours& n = N();
    const float seconds = record ? record->step : 0.0f;
    // Seconds become whole milliseconds, rounded to nearest: a step of 0.0166 gives 16.6 + 0.5 and
    // is cut to 17. Without a record the elapsed time is 0, but the steps still run.
    n.frameSteps(u32(seconds * 1000.0f + 0.5f));
    if (s.latch)
        return;
    // A non-zero result means the self-test has nothing to report, and the frame ends here. The
    // argument is its time budget in milliseconds.
    if (n.selfTestStep(5))
        return;
    // Latched before anything else, so that further render messages do not repeat the failure path
    // if the installed report function returns.
    s.latch = 1;
    // The time is written ahead of the report because the default report ends the process.
    n.archiveWriteTime(UI_MALFUNCTION_FILE, n.fileTimeNow());
    n.deviceSelectBank(kBankWindowed);
    n.deviceValidate();
    if (s.product[0])
        UiOpenUrl(7);
    n.selfTestReport();
}

void OnHotkey(const FrKeyEvent* e) {
    const UiRootNeighbours& n = N();
    switch (e->key) {
    case UI_KEY_F10:
        // Shift must be the only modifier here, and H needs exactly modifier value 6. The
        // screenshot key tests just the shift bit, so other modifiers may be held with it.
        if (e->modifiers == kModShift)
            ToggleGraphs();
        break;
    case UI_KEY_H:
        if (e->modifiers == kModCtrlShift) {
            s.hidden ^= 1;
            n.showUi(s.hidden ? 0 : 1);
        }
        break;
    case UI_ACTION_SCREENSHOT:
        UiScreenshotBegin((e->modifiers & kModShift) ? 0 : 1);
        // Capture waits for the end of the frame, after the interface choice made above has taken
        // effect. The procedure unsubscribes once it has captured, so one key press yields one
        // picture.
        n.subscribe(s.frame, FR_MSG_FRAME_END);
        break;
    case UI_ACTION_TEMP_LANGUAGE:
        n.languageToggleEnglish();
        break;
    default:
        break;
    }
}

void OnResize() {
    const UiRootNeighbours& n = N();
    if (!n.deviceExists())
        return;
    const u32 bank = n.deviceBank();
    for (u32 id : {UI_ROOT_BTN_EXIT, UI_ROOT_BTN_RESTORE, UI_ROOT_BTN_MIN})
        if (const FrHandle button = FrFrameGetChild(s.frame, id))
            FrFrameEnable(button, bank == kBankFull ? 1 : 0);
    // The window flag follows bank 2 exactly, while the sizes below go to the window values for
    // any bank other than 0. A 1280 x 720 window stores 1280 in value 32, 720 in value 33 and 1 in
    // flag 46.
    n.prSetFlag(kFlagWindowed, bank == kBankWindowed ? 1 : 0);
    const u32 width = n.deviceBankSetting(bank, GR_SET_WIDTH), height = n.deviceBankSetting(bank, GR_SET_HEIGHT);
    n.prSetValue(bank != kBankFull ? kValueWindowW : kValueScreenX, width);
    n.prSetValue(bank != kBankFull ? kValueWindowH : kValueScreenY, height);
}

void OnScreenResized() {
    const UiRootNeighbours& n = N();
    if (!n.deviceExists())
        return;
    const u32 bank = n.deviceBank();
    const u32 width = n.deviceBankSetting(bank, GR_SET_WIDTH), height = n.deviceBankSetting(bank, GR_SET_HEIGHT);
    // A screen too small in either direction forces tier -1: 800 x 600 and 1024 x 600 both do,
    // while 1024 x 768 takes the user's choice. The stored choice is left alone, so it returns
    // with a larger screen.
    const i32 tier = width < 801 || height < 601 ? -1 : n.prGetChoice(kChoiceUiScale);
    if (tier != n.uiScale())
        n.setUiScale(tier);
}

void OnChild(const FrNotifyRecord* note) {
    const UiRootNeighbours& n = N();
    switch (note->senderId) {
    case UI_ROOT_BTN_EXIT:
        if (note->code == CTL_BTN_CLICKED)
            n.quit();
        break;
    case UI_ROOT_BTN_RESTORE:
        if (note->code == CTL_BTN_CLICKED)
            n.deviceSelectBank(kBankWindowed);
        break;
    case UI_ROOT_BTN_MIN:
        if (note->code == CTL_BTN_CLICKED)
            n.deviceMinimise();
        break;
    case UI_ROOT_PAGE_BOX:
        // Code 3 forgets the address, 7 reports it as declined and 10 opens it. The last two need
        // a stored address and do nothing once it has been cleared.
        if (note->code == 3) {
            s.pageUrl.clear();
        } else if (note->code == 7 && !s.pageUrl.empty()) {
            UiNeighboursInUse()->frameBroadcast(UI_MSG_PAGE_DECLINED, reinterpret_cast<FrParam>(s.pageUrl.c_str()),
                                                0);
        } else if (note->code == 10 && !s.pageUrl.empty()) {
            // The box state counts only when the page is accepted. A ticked box turns off the flag
            // for this kind of page, and OpenPage then skips the question.
            if (n.messageBoxChecked(note->sender))
                n.prSetFlag(UiUrlIsWiki(s.pageUrl.c_str()) ? kFlagConfirmWiki : kFlagConfirmPages, 0);
            // Works on a copy because OpenNow broadcasts the pointer, and a further page request
            // or a code 3 notification during that would change s.pageUrl.
            const std::string url = s.pageUrl;
            OpenNow(url.c_str());
        }
        break;
    case UI_ROOT_ACCOUNT_BOX:
        if (note->code == 10) {
            s.pendingNotice = 1;
            // Access is invalidated before the broadcast. The root is itself subscribed to this
            // message, so its own handler then runs missionStep and resumes the per-frame steps.
            // The payload lives on the stack and is valid only during the call.
            n.missionInvalidateAccess();
            const u32 payload[2] = {1, 1};
            UiNeighboursInUse()->frameBroadcast(kMsgMissionStep, reinterpret_cast<FrParam>(payload), 0);
        }
        break;
    default:
        break;
    }
}

void AccountNotice(u32 value) {
    // The value is stored even when no box follows. Zero clears it but leaves a box that is
    // already open; a non-zero value replaces that box with a new one.
    s.pendingNotice = value;
    if (!value)
        return;
    if (const FrHandle old = FrFrameGetChild(s.frame, UI_ROOT_ACCOUNT_BOX))
        FrFrameDestroy(old);
    const FrHandle box = N().messageBox(s.frame, UI_ROOT_ACCOUNT_BOX, 0x22400, TextEncodeId(87737), 0);
    FrFrameSend(box, 71, reinterpret_cast<FrParam>(TextEncodeId(23)), 0);
    FrFrameSend(box, 67, reinterpret_cast<FrParam>(TextEncodeId(24)), 0);
}

void Travel(const u32* payload) {
    const UiRootNeighbours& n = N();
    n.chatHistoryClear(16);
    // Stopped on every travel message. A null payload, or one whose first two words are both zero,
    // leaves the play-time notices off; {0, 5} would go on to reset the chat and start them again.
    FrFrameKillTimer(s.frame, kTimerPlayTime);
    if (!payload || !(payload[0] || payload[1]))
        return;
    n.chatReset();
    for (u32 id = kMsgChatText; id <= kMsgChatPlayer; ++id)
        n.subscribe(s.frame, id);
    FrFrameSetTimer(s.frame, kTimerPlayTime, 300.0f);
}

template <size_t K>
bool In(const u32 (&ids)[K], u32 id) {
    for (u32 x : ids)
        if (x == id)
            return true;
    return false;
}

}  // namespace

// Null brings back the default table. The pointer alone is kept.
void UiSetRootNeighbours(const UiRootNeighbours* neighbours) {
    s_n = neighbours;
}

const UiRootNeighbours* UiRootNeighboursInUse() {
    return &N();
}

// Cases that return have fully handled the message; those that break, such as resize and child
// notifications, also go to the default procedure.
u32 UiRootFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const UiRootNeighbours& n = N();
    const u32 id = msg->id;
    switch (id) {
    case FR_MSG_ATTACH:
        Create(msg->frame);
        return 0;
    case FR_MSG_DETACH:
        Destroy();
        return 0;
    case FR_MSG_KEY_DOWN:
        OnHotkey(reinterpret_cast<const FrKeyEvent*>(wparam));
        return 1;
    case FR_MSG_KEY_UP:
        if (reinterpret_cast<const FrKeyEvent*>(wparam)->key == UI_ACTION_TEMP_LANGUAGE)
            n.languageRestore();
        return 1;
    case FR_MSG_CHILD_NOTIFY:
        OnChild(reinterpret_cast<const FrNotifyRecord*>(wparam));
        break;
    case FR_MSG_RESIZED:
        OnResize();
        break;
    case FR_MSG_TIMER:
        OnTimer(reinterpret_cast<const FrTimerMessage*>(wparam)->id);
        return 0;
    case FR_MSG_RENDER:
        Step(reinterpret_cast<const FrRenderRecord*>(wparam));
        return 0;
    case FR_MSG_FRAME_END:
        UiScreenshotCapture();
        n.unsubscribe(s.frame, FR_MSG_FRAME_END);
        return 0;
    case FR_MSG_SCREEN_RESIZED:
        OnScreenResized();
        break;
    // A starting game view ends the housekeeping and self-test driven from here. The root also
    // stops listening for the start messages themselves until a mission step subscribes it again.
    case kMsgGameViewStart:
    case kMsgGameViewStart2:
        for (u32 m : {u32(FR_MSG_RENDER), kMsgGameViewStart, kMsgGameViewStart2})
            n.unsubscribe(s.frame, m);
        return 0;
    case kMsgMissionStep:
        n.missionStep();
        SubscribeStep(s.frame);
        return 0;
    case kMsgTravel:
        Travel(reinterpret_cast<const u32*>(wparam));
        return 0;
    case kMsgChatText:
    case kMsgChatValue:
    case kMsgChatName:
    case kMsgChatPlayer:
        ChatLine(id, wparam);
        return 0;
    case UI_BROADCAST_OPEN_URL:
        OpenPage(reinterpret_cast<const char*>(wparam));
        return 0;
    case kMsgRatingStart:
        // A repeated start replaces the running timer, so the next check comes one second from now
        // instead of at the end of the hour.
        FrFrameKillTimer(s.frame, kTimerRating);
        FrFrameSetTimer(s.frame, kTimerRating, 1.0f);
        return 0;
    case kMsgRatingStop:
        FrFrameKillTimer(s.frame, kTimerRating);
        return 0;
    case kMsgAccountNotice:
        AccountNotice(u32(wparam));
        return 0;
    case kMsgAccountNoticeQuery:
        // The caller passes the address of a u32 for the answer; null is ignored.
        if (wparam)
            *reinterpret_cast<u32*>(wparam) = s.pendingNotice;
        return 0;
    default:
        if (In(kChatEditFirst, id))
            return n.chatEditPass(0, id, wparam, lparam);
        if (In(kChatEditSecond, id))
            return n.chatEditPass(1, id, wparam, lparam);
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
