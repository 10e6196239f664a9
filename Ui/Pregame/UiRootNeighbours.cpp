// The root frame's neighbours as linked: the subsystems that exist below
// this layer, and inert entries for the rest (chat and the mission client,
// player names, traffic rates, map details and impostors, which the program
// installs).
#include "App/AppOptions.h"
#include "App/PrApi.h"
#include "Archive/Dn.h"
#include "Archive/ExeFile.h"
#include "Archive/InInstall.h"
#include "Base/os/ExeIo.h"
#include "Base/os/ExeSelfTest.h"
#include "Base/os/File.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrDev.h"
#include "Net/Login/Gc.h"
#include "Sound/SndMain.h"
#include "Text/TextCache.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiLoading.h"
#include "Ui/Pregame/UiRoot.h"
#include "Ui/Pregame/UiState.h"

namespace {

// Supplies the function table that the root frame uses when no other has been set. Entries forward
// to the archive, frame, graphics, text and login layers, and small adapters fill in fixed
// arguments or turn file ids into names. Device entries go through Gr(), which is null without a
// device, so they then do nothing or return 0. Play times live in the interface context when there
// is one and in two statics here otherwise. Chat and mission entries are inert: chatExists answers
// 0, for example, which makes the root drop its chat lines.
const FrGraphicsOps* Gr() {
    return GrDeviceExists() ? &FrGr() : nullptr;
}

void SetCursor(u32 index, u32 fileId, i32 hotX, i32 hotY) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    FrCursorSetStandard(index, name, hotX, hotY);
}

void SetBoxIcons(u32 fileId) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    // A 256 x 64 sheet cut into 64 x 64 cells gives four icons side by side.
    HFrameImageList list = FrImageListCreateFromFile(0, 0, 0, 64, 64, 256, 64, name, 4);
    DlgMsgSetIconList(list);
    HandleCloseSafe(list);  // the message box keeps its own
}

void WriteTime(u32 fileId, u64 fileTime) {
    // Without a default archive there is nowhere to keep the time, and the call quietly does
    // nothing. A file that cannot be opened is passed over in the same way.
    if (!ArchiveHasDefault())
        return;
    u32 error = 0;
    if (HFile file = ArchiveFileOpen(nullptr, fileId, 0, FILE_WRITE, &error)) {
        u8 bytes[8];
        // Stores the lowest byte first, whatever the machine's byte order: 0x0102030405060708 is
        // written as 08 07 06 05 04 03 02 01.
        for (int i = 0; i < 8; ++i)
            bytes[i] = u8(fileTime >> (8 * i));
        FileWrite(file, bytes, sizeof bytes);
        // The process ends right after this: the time is only kept once the
        // archive's commit has reached the disk.
        void* volume = FileGetLayer() == ExeFileLayerGet() ? FileGetVolume(file) : nullptr;
        // The volume was fetched while the file was still open, since the handle cannot be used
        // after this. It is null when the file layer is not the executable's own, and then there
        // is no wait.
        HandleClose(file);
        if (volume) {
            auto* archive = static_cast<ExeFileArchive*>(volume);
            // The wait gives up after 10 seconds, so an archive that stays busy cannot hold up the
            // exit for good. The unsigned difference stays right when the millisecond counter
            // wraps.
            const u32 start = TimeGetProcessMs();
            while (!ExeFileArchiveIsIdle(archive) && TimeGetProcessMs() - start < 10000)
                ExeSleep(1);
        }
    }
}

// Step calls this before it looks at its latch, so these updates also run in frames after the
// self-test has failed. Only the text cache is given the elapsed time.
void FrameSteps(u32 elapsedMs) {
    TextCacheUpdate(elapsedMs);
    TextBuffersRecycle();
    GcFlushConnections();
    SndUpdate();
}

void Minimise() {
    const UiNeighbours* n = UiNeighboursInUse();
    // The window is found through the default device, so without a device there is nothing to
    // minimise.
    if (const FrGraphicsOps* gr = Gr())
        n->windowMinimise(n->deviceGetWindow(gr->deviceDefault()));
}

HGrPerfGraph GraphCreate(const char16_t* title, u32 count, const char16_t* const* names, const u32* colours) {
    // Static, so the pointer passed on stays valid even if the graph holds on to it.
    static const float kRange[2] = {0.0f, 0.0f};
    return GrPerfGraphCreate(title, count, names, colours, kRange, 0, nullptr);
}

FrHandle MessageBox(FrHandle root, u32 childId, u32 style, const TextWord* text, u32 checkLabel) {
    const FrHandle box = FrFrameCreate(root, style, childId, UiDlgMsgProc, reinterpret_cast<FrParam>(text), nullptr);
    FrFramePushProc(box, UiCtlDlgProc, 0);
    // The box starts ticked. Unless the user unticks it, accepting a page makes the root switch
    // off that confirmation; a label id of 0 leaves the check box out.
    if (checkLabel) {
        FrFrameSend(box, DLG_MSG_MSG_SET_CHECK, 1, 0);
        FrFrameSend(box, DLG_MSG_MSG_LABEL_CHECK, reinterpret_cast<FrParam>(TextEncodeId(checkLabel)), 0);
    }
    return box;
}

u32 BoxChecked(FrHandle box) {
    // The box writes its answer through the pointer. The zero set here covers a frame that is no
    // longer valid, which then counts as unticked and leaves the confirmation on.
    u32 checked = 0;
    if (FrFrameIsValid(box))
        FrFrameSend(box, DLG_MSG_MSG_GET_CHECK, 0, reinterpret_cast<FrParam>(&checked));
    return checked;
}

// The interface context's play times; without the context (a root made
// outside the interface's start-up) play starts with the first question.
u32 s_playStart = ~0u;
// Zero lies far more than an hour before the current minute count, so without a context the first
// play-time check finds a notice due.
u32 s_lastNotice = 0;

u32 PlayStart() {
    // The context is asked on each call and wins as soon as it exists. The static start is fixed
    // at the first call without one, ~0u marking it as not yet taken.
    if (const UiContextRecord* c = UiContextFind())
        return c->playStart;
    if (s_playStart == ~0u)
        s_playStart = TimeGetMinutes();
    return s_playStart;
}

u32 LastNotice() {
    const UiContextRecord* c = UiContextFind();
    return c ? c->lastNotice : s_lastNotice;
}

void SetLastNotice(u32 minutes) {
    // Writes to the same place LastNotice reads from; the two must agree on it, or the hourly
    // spacing of the notices would be lost.
    if (UiContextRecord* c = UiContextFind())
        c->lastNotice = minutes;
    else
        s_lastNotice = minutes;
}

// Map and agent-view details until they exist: held here.
u32 s_details[4] = {};

// Fills the entries that take no arguments and return nothing.
void Nothing() {}

}  // namespace

const UiRootNeighbours* UiRootDefaultNeighbours() {
    // The entries are matched to the struct by position alone. Many share a signature, so two
    // swapped lines would still compile; a new entry must go in at the same place here as in the
    // header.
    static const UiRootNeighbours n = {
        FrFrameSubscribe,
        FrFrameUnsubscribe,
        [](FrHandle frame, u32 code, u32 flags) { FrFrameAddHotkey(frame, code, flags); },
        [](u32 id, EvtHandler handler) { EvtRegisterHandler(id, handler, 0); },
        EvtUnregisterHandler,
        SetCursor,
        SetBoxIcons,
        [](u32 fileId) -> u32 { return ArchiveHasDefault() && ArchiveCheckFile(nullptr, fileId, 0) ? 1 : 0; },
        ExeSelfTestSetName,
        ExeSelfTestStep,
        WriteTime,
        TimeGetFileTime,
        ExeSelfTestReport,
        EvtQuit,
        FrameSteps,
        []() -> u32 { return GrDeviceExists() ? 1 : 0; },
        []() -> u32 { return Gr() ? Gr()->deviceGetBank(nullptr) : 0; },
        [](u32 bank, u32 k) -> u32 { return Gr() ? Gr()->deviceGetBankSetting(nullptr, bank, k) : 0; },
        [](u32 bank) {
            if (Gr())
                Gr()->deviceSelectBank(nullptr, bank);
        },
        [](u32 bank, u32 k, u32 value) {
            if (Gr())
                Gr()->deviceSetSetting(nullptr, bank, k, value);
        },
        []() -> u32 { return Gr() ? GrDeviceValidate(Gr()->deviceDefault()) : 0; },
        Minimise,
        [](u32 mode) {
            if (Gr())
                GrDeviceSetDebugMode(Gr()->deviceDefault(), mode);
        },
        GraphCreate,
        GrPerfGraphAddSample,
        [](HGrPerfGraph graph) { HandleClose(graph); },
        EvtSetTimer,
        EvtKillTimer,
        [](u32* sent, u32* received) { *sent = *received = 0; },
        [](u32* current, u32* average) { GcGetPing(current, average); },
        []() -> u32 { return 0; },
        Nothing,
        Nothing,
        []() -> u32 { return 0; },
        [](u32) -> const TextWord* { return nullptr; },
        []() -> u32 { return 0; },
        [](u32, const TextWord*) {},
        Nothing,
        Nothing,
        [](u32) {},
        [](u32, u32, FrParam, FrParam) -> u32 { return 0; },
        LdSetDownloadWatch,
        [] { UiLanguageToggleEnglish(); },
        UiLanguageRestore,
        PrGetFlag,
        PrSetFlag,
        PrGetValue,
        PrSetValue,
        PrGetChoice,
        [](u32 index) -> u32 { return ParamGetFlag(index); },
        FrGetFontSizeStep,
        FrSetFontSizeStep,
        [](u32 show) {
            // Hiding the interface hides the overlays as well. Showing it again does not bring
            // them back from here.
            const UiNeighbours* u = UiNeighboursInUse();
            u->frameShowUi(show);
            if (!show)
                u->avHideOverlays();
        },
        OsShellOpen,
        MessageBox,
        BoxChecked,
        TimeGetMinutes,
        PlayStart,
        LastNotice,
        SetLastNotice,
        GcGetHomeRegion,
        [](u32 kind) { return kind < 4 ? s_details[kind] : 0u; },
        [](u32 kind, u32 value) {
            // Kinds 0 to 3 have a slot. Larger ones are dropped here, and the getter above answers
            // 0 for them.
            if (kind < 4)
                s_details[kind] = value;
        },
        Nothing,
        FrShowCursor,
        [](u32) {},
        InGetUserDocumentsFolder,
    };
    return &n;
}
