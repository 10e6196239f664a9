/*
 * Dresses the scene's preview of the character being created and shows a row of icons for
 * equipment whose files have not arrived. The doll window reads the context on each creation event
 * it subscribes to and sends the appearance and items to the scene frame. A slot with missing
 * files gets a bit in the doll and an icon in the indicator, which is child 0 of the doll window,
 * and is polled on updates until CrDollFilesReady passes. File records are shared through
 * s_dollFiles until the doll class is unregistered. Item, file and clock calls go through DollOps,
 * so UiCrDollSetOps can replace them.
 */
#include "Ui/Pregame/UiCrDoll.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "Archive/Dn.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliItem.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Model/CpsBase.h"
#include "Engine/Model/CpsData.h"
#include "Engine/Model/MdlApi.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiCharCreate.h"
#include "Ui/Pregame/UiCrContext.h"

namespace {

const UiCrDollOps* s_dollOps = nullptr;

const UiCrDollOps& DollOps() {
    return s_dollOps ? *s_dollOps : *UiCrDollDefaultOps();
}

// Text beyond 255 characters is cut, since the buffer also holds the terminator.
void DollLog(u32 level, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    DollOps().log(level, line);
}

// On attach, wparam points to the creation parameter and is not the parameter itself. A null
// pointer gives 0, which the context assertion in CrAppearanceDollProc then catches.
FrParam DollCreationParam(FrParam wparam) {
    const auto* param = reinterpret_cast<const FrParam*>(wparam);
    return param ? *param : 0;
}

// Files asked of the file servers, kept for as long as the doll class is
// registered so that each is requested once.
struct DollFile {
    // Open only while the file is awaited: it is closed and set to null as soon as ready becomes
    // 1.
    HFile file = nullptr;
    u32 ready = 0;
};
std::unordered_map<u32, DollFile>* s_dollFiles = nullptr;

// Closes the handles of files still awaited; records already ready hold none. The pointer goes
// back to null, so a later CrDollFilesReady starts a new map and requests its files again.
void DollFilesDrop() {
    if (!s_dollFiles)
        return;
    for (auto& [id, record] : *s_dollFiles)
        if (record.file)
            DollOps().closeFile(record.file);
    delete s_dollFiles;
    s_dollFiles = nullptr;
}

// Asks by broadcast: a listener writes its answer through the pointer to the local, so it must do
// so before the broadcast returns. With no answer the result is 0, not waiting.
u32 WaitingForSelection() {
    u32 waiting = 0;
    FrMsgBroadcast(CR_QUERY_WAITING, reinterpret_cast<FrParam>(&waiting), 0);
    return waiting;
}

// ---------------------------------------------------------------- doll page

class Doll {
public:
    explicit Doll(FrHandle frame, CCrContext* context) : m_frame(frame), m_context(context) {}

    // Runs with depth raised by CrAppearanceDollProc, because creating the child or sending to the
    // scene can take the window down; Alive is tested before the frame is used again.
    void Attach() {
        DollOps().allowImmediateOps(0);
        FrFrameCreate(m_frame, 0, 0, CrDownloadProc, 0, u"Download");
        if (!Alive())
            return;
        // A change of profession needs no subscription of its own here, as it also arrives as
        // CR_EVENT_FEATURE with field 3.
        for (u32 id : {u32(CR_EVENT_FEATURE), u32(CR_EVENT_SEX), u32(CR_EVENT_SLOT_ITEM), u32(CR_EVENT_OPTIONS),
                       u32(CR_EVENT_STATE), u32(FR_MSG_UPDATE)})
            FrFrameSubscribe(m_frame, id);
        Scene(CR_SCENE_APPEARANCE, CrContextGetAppearance(m_context), 0);
        // Remembered so that OnOptions can tell a change of this bit from a change of another
        // option.
        m_showHead = CrContextTestOption(m_context, CR_OPTION_SHOW_HEAD) ? 1 : 0;
        ApplyAll();
        if (Alive())
            FrFrameApplyForm(m_frame, u"CharCreate-Doll");
    }

    // Undoes the setting made at the start of Attach, so the two must stay paired.
    void Detach() { DollOps().allowImmediateOps(1); }

    // Small changes such as face or hair send only the appearance word. A new sex, profession or
    // chapter index also takes all the items off and applies them afresh.
    void OnLook() {
        const u32 sex = CrContextGetSex(m_context), profession = CrContextGetProfession(m_context),
                  chapterIndex = CrContextGetChapterIndex(m_context);
        // The members start at 2, 0 and 3. Sex and chapter index run 0-1 and 0-2, so the first
        // event always takes the full path below.
        if (sex == m_sex && profession == m_profession && chapterIndex == m_chapterIndex) {
            Scene(CR_SCENE_APPEARANCE, CrContextGetAppearance(m_context), 0);
            return;
        }
        m_sex = sex;
        m_profession = profession;
        m_chapterIndex = chapterIndex;
        // Emptied before the new appearance is sent, so items of the former look are not left on
        // the new one. ApplyAll skips busy slots, which therefore stay empty until they are
        // applied later.
        for (u32 e = 0; e < CR_EQUIP_SLOTS; ++e)
            Scene(CR_SCENE_ITEM, 0, e);
        Scene(CR_SCENE_APPEARANCE, CrContextGetAppearance(m_context), 0);
        ApplyAll();
    }

    void OnSlot(FrParam wparam) {
        const u32* slot = reinterpret_cast<const u32*>(wparam);
        if (slot && *slot < CR_SLOTS)
            Apply(*slot);
    }

    // Only the show-head bit matters to the doll; when another option changes, the comparison ends
    // the call.
    void OnOptions() {
        const u32 showHead = CrContextTestOption(m_context, CR_OPTION_SHOW_HEAD) ? 1 : 0;
        if (showHead == m_showHead)
            return;
        m_showHead = showHead;
        Apply(0);
    }

    // While a selection is awaited the whole update is skipped, including the composite work and
    // the model clock. Polling would be no use then either, since CrDollFilesReady answers 0 in
    // that state.
    void OnUpdate(FrParam wparam) {
        if (WaitingForSelection())
            return;
        // The loop runs over creation slots, but m_missing is keyed by equipment slot, so each
        // slot is translated first. Alive is tested on every round because Show sends to the
        // scene, which may close this window.
        for (u32 slot = 0; slot < CR_SLOTS && Alive(); ++slot) {
            const u32 e = CrSlotEquipSlot(slot);
            if (e >= CR_EQUIP_SLOTS || !(m_missing & (1u << e)))
                continue;
            const u32 item = CrContextGetSlotItem(m_context, slot);
            if (!item) {
                // Its item went while it waited: nothing is left to fetch,
                // so the icon goes too instead of waiting for good.
                m_missing &= ~(1u << e);
                // Show clears the bit and the icon only for a non-zero item, so both are done here
                // by hand.
                Download(CR_DOWNLOAD_REMOVE, e);
                Show(e, 0);
            } else if (CrDollFilesReady(item)) {
                Show(e, item);
            }
        }
        if (!Alive())
            return;
        // Comes after the polling, so items sent to the scene in this update precede the composite
        // update.
        DollOps().compositeUpdate();
        const float* seconds = reinterpret_cast<const float*>(wparam);
        DollOps().advanceClock(seconds ? *seconds : 0.0f);
    }

    void OnEnable(FrParam wparam) { Scene(CR_SCENE_SHOWN, wparam ? 1 : 0, 0); }

    // Also the handler of CR_EVENT_STATE: the state decides which items Show lets through, so
    // every slot is worked out again.
    void ApplyAll() {
        for (u32 slot = 0; slot < CR_SLOTS && Alive(); ++slot)
            Apply(slot);
    }

    // The scene may take the window down from inside a message: the doll
    // then goes once its handlers have returned.
    u32 depth = 0;
    // Set on detach. It makes Alive false for handlers still on the stack and tells the outermost
    // one to delete the doll.
    bool detached = false;

private:
    bool Alive() const { return !detached && FrFrameIsValid(m_frame); }

    // Brings one creation slot up to date from the context: it shows the item, or lists the slot
    // as missing and shows it empty until OnUpdate finds the files ready.
    void Apply(u32 slot) {
        // A busy slot is left as the scene has it; its item is not read until a later call finds
        // the slot idle.
        if (CrContextIsSlotBusy(m_context, slot))
            return;
        const u32 e = CrSlotEquipSlot(slot);
        if (e >= CR_EQUIP_SLOTS)
            return;
        const u32 item = CrContextGetSlotItem(m_context, slot);
        if (item && !CrDollFilesReady(item)) {
            m_missing |= 1u << e;
            Download(CR_DOWNLOAD_ADD, e);
            Show(e, 0);
            return;
        }
        Show(e, item);
    }

    // Sends the item for equipment slot e, or 0 to empty it. The missing bit and icon are cleared
    // before the filters below, because the files have arrived even if the current state hides the
    // item.
    void Show(u32 e, u32 item) {
        if (item) {
            m_missing &= ~(1u << e);
            Download(CR_DOWNLOAD_REMOVE, e);
        }
        const u32 state = CrContextGetState(m_context);
        // Equipment slots 0 and 1 are shown only in the body state. With item 57 in slot 0,
        // CR_STATE_APPEARANCE sends 0; on entering CR_STATE_BODY, ApplyAll comes back here and
        // sends 57.
        if (e <= 1 && state != CR_STATE_BODY)
            item = 0;
        // Slot 4 needs both the body state and the show-head option, so a change of either must
        // lead back here.
        if (e == 4 && !(state == CR_STATE_BODY && CrContextTestOption(m_context, CR_OPTION_SHOW_HEAD)))
            item = 0;
        // An item unknown to the item client yields no files by default, so CrDollFilesReady
        // passes it; this is where it is stopped and the slot emptied.
        if (item && !DollOps().itemHeld(item)) {
            DollLog(2, "Invalid item id %u set on slot %u", item, e);
            item = 0;
        }
        Scene(CR_SCENE_ITEM, item, e);
    }

    // The scene is looked up and checked on each send, as it may be gone already. Its handlers may
    // destroy the doll's window, so callers must test Alive before using the frame again.
    void Scene(u32 message, FrParam wparam, FrParam lparam) {
        if (const FrHandle scene = CrContextGetScene(m_context); scene && FrFrameIsValid(scene))
            FrFrameSend(scene, message, wparam, lparam);
    }

    void Download(u32 message, u32 e) {
        if (Alive())
            if (const FrHandle download = FrFrameGetChild(m_frame, 0))
                FrFrameSend(download, message, e, 0);
    }

    FrHandle m_frame;
    CCrContext* m_context;
    // Values outside the range of sex and chapter index, meaning that no look has been recorded
    // yet.
    u32 m_sex = 2, m_profession = 0, m_chapterIndex = 3;
    // One bit per equipment slot whose files are awaited: slot 4 is 1 << 4 = 16.
    u32 m_missing = 0;
    u32 m_showHead = 0;
};

// ---------------------------------------------------------------- indicator

struct DownloadArt {
    bool live = false;
    HFrameImageList images = nullptr;
};
DownloadArt s_downloadArt;

// Image index for each equipment slot. Slots 2, 7 and 8 share image 2. OnAdd lists no icon for a
// slot whose entry equals CR_DOWNLOAD_NO_ICON.
constexpr u32 kDownloadIcons[CR_EQUIP_SLOTS] = {8, 8, 2, 3, 4, 5, 6, 2, 2};

// Runs when the window class is registered, so one image list serves every indicator;
// DownloadArtFree closes it when the class is unregistered.
void DownloadArtLoad(FrParam) {
    UiArtClaim(&s_downloadArt.live, "UiCrDoll", __LINE__);
    s_downloadArt.images = UiArtImageList(CR_DOWNLOAD_ART, 32, 32, 128, 64, 8);
}

void DownloadArtFree(FrParam) {
    UiArtRelease(&s_downloadArt.live, "UiCrDoll", __LINE__);
    HandleCloseSafe(s_downloadArt.images);
    s_downloadArt.images = nullptr;
}

// The row of icons after a text. The text is child 0 and the icon of equipment slot e is child e +
// 1, so slot 0 does not collide with the text. m_entries holds the listed slots in the order they
// were added, which is also their order from left to right.
class Download : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        // Created transparent: OnAdd fades it in with the first icon and OnRemove fades it out
        // with the last.
        if (const FrHandle text = FrFrameCreate(f, 0x8800, 0, UiCtlTextProc,
                                                reinterpret_cast<FrParam>(TextEncodeId(CR_DOWNLOAD_TEXT)), nullptr))
            FrFrameSetAlpha(text, 0);
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, FR_MSG_UPDATE);
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!r)
            return;
        m_width = r->clientWidth;
        m_height = r->clientHeight;
        PlaceText();
    }

    // The text arrives after the first resize: left at the size it measured
    // empty, it was cut. It takes its size again and the icons move after it.
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n || n->senderId != 0 || n->code != CTL_TEXT_DISPLAYED)
            return;
        PlaceText();
        Layout();
    }

    void OnUpdate(FrParam wparam) override {
        const float* seconds = reinterpret_cast<const float*>(wparam);
        const float step = seconds ? *seconds : 0.0f;
        for (Entry& entry : m_entries) {
            // Progress grows by the elapsed seconds and stops at 1, so a slide takes one second:
            // steps of 0.25 finish it in four updates.
            entry.progress = std::min(1.0f, entry.progress + step);
            Place(entry);
        }
    }

    // Repeated requests for a listed slot do nothing, so Doll::Apply may send one each time it
    // finds the files missing.
    u32 OnAdd(FrParam wparam) {
        const u32 e = u32(wparam);
        if (e >= CR_EQUIP_SLOTS || kDownloadIcons[e] == CR_DOWNLOAD_NO_ICON || Listed(e))
            return 0;
        const FrHandle f = Frame();
        // Tested before the entry is pushed, so the text fades in for the first icon only.
        if (m_entries.empty())
            if (const FrHandle text = FrFrameGetChild(f, 0))
                FrFrameFade(text, 0, 0.0f, 1.0f, CR_DOWNLOAD_FADE);
        // One still fading out under this id makes way for the new icon.
        if (const FrHandle old = FrFrameGetChild(f, e + 1))
            FrFrameDestroy(old);
        m_entries.push_back(Entry{e, 0, 0, 0});
        const CtlImageRef image{s_downloadArt.images, i32(kDownloadIcons[e])};
        if (const FrHandle icon = FrFrameCreate(f, 0, e + 1, CtlImageListProc, reinterpret_cast<FrParam>(&image), nullptr)) {
            FrFrameSetRect(icon, FrPoint{0, 0}, FrSize{CR_DOWNLOAD_ICON, CR_DOWNLOAD_ICON});
            FrFrameSetAlpha(icon, 0);
            FrFrameFade(icon, 0, 0.0f, 1.0f, CR_DOWNLOAD_FADE);
        }
        // Gives the new entry its target and starts the others sliding from where they are. The
        // new entry would slide in from 0, so the lines below put it at its target with progress
        // 1.
        Layout();
        Entry& added = m_entries.back();
        added.start = added.target;
        added.progress = 1;
        Place(added);
        return 0;
    }

    // The entry goes at once while the icon frame lives on until its fade ends. Layout and
    // OnUpdate no longer move that icon, and the slot can be added again meanwhile. Slots not
    // listed are ignored.
    u32 OnRemove(FrParam wparam) {
        const u32 e = u32(wparam);
        const auto it = std::find_if(m_entries.begin(), m_entries.end(), [e](const Entry& x) { return x.slot == e; });
        if (it == m_entries.end())
            return 0;
        const FrHandle f = Frame();
        if (const FrHandle icon = FrFrameGetChild(f, e + 1))
            FrFrameFade(icon, FR_FADE_DESTROY, 1.0f, 0.0f, CR_DOWNLOAD_FADE);
        m_entries.erase(it);
        Layout();
        if (m_entries.empty())
            if (const FrHandle text = FrFrameGetChild(f, 0))
                FrFrameFade(text, 0, 1.0f, 0.0f, CR_DOWNLOAD_FADE);
        return 0;
    }

    static constexpr UiCtlMsgEntry<Download> kMessages[] = {
        UiCtlObserveFn<Download>(FR_MSG_CLASS_REGISTER, &DownloadArtLoad),
        UiCtlObserveFn<Download>(FR_MSG_CLASS_UNREGISTER, &DownloadArtFree),
        UiCtlAnswer(CR_DOWNLOAD_ADD, &Download::OnAdd),
        UiCtlAnswer(CR_DOWNLOAD_REMOVE, &Download::OnRemove),
    };

private:
    struct Entry {
        // The equipment slot, not the creation slot.
        u32 slot;
        // The icon slides from start to target as progress goes from 0 to 1.
        float start, target, progress;
    };

    void PlaceText() {
        if (const FrHandle text = FrFrameGetChild(Frame(), 0))
            FrFrameSetRect(text, FrPoint{0, 0}, TextSize(text));
    }

    static FrSize TextSize(FrHandle text) {
        // Measured against a huge limit so that the text reports its natural size, not one bounded
        // by the window.
        FrSize size{};
        FrFrameMeasure(&size, text, FrSize{1e6f, 1e6f});
        return size;
    }

    bool Listed(u32 e) const {
        return std::any_of(m_entries.begin(), m_entries.end(), [e](const Entry& x) { return x.slot == e; });
    }

    // Linear between the two ends: start 40, target 4 and progress 0.25 give 40 - 36 * 0.25 = 31.
    static float Position(const Entry& entry) { return entry.start + (entry.target - entry.start) * entry.progress; }

    // Places targets from left to right, starting 4 after the text: a text 60 wide puts the first
    // icon at 64 and each next one CR_DOWNLOAD_STEP further.
    void Layout() {
        const FrHandle text = FrFrameGetChild(Frame(), 0);
        float x = (text ? TextSize(text).width : 0.0f) + 4;
        for (Entry& entry : m_entries) {
            // Must be read before progress and target change, as Position depends on both.
            // Starting from the present position keeps an icon caught in mid-slide from jumping.
            entry.start = Position(entry);
            entry.progress = 0;
            entry.target = x;
            x += CR_DOWNLOAD_STEP;
        }
    }

    void Place(const Entry& entry) {
        if (const FrHandle icon = FrFrameGetChild(Frame(), entry.slot + 1))
            FrFrameSetRect(icon, FrPoint{Position(entry), 0}, FrSize{CR_DOWNLOAD_ICON, CR_DOWNLOAD_ICON});
    }

    std::vector<Entry> m_entries;
    float m_width = 0, m_height = 0;
};

// ---------------------------------------------------------------- defaults

// The record itself: the item client's query functions are stood in for
// in the controls library.
const ItCliItemData* DollItemData(u32 item) {
    if (!ItCliGetContext())
        return nullptr;
    const ItemClient::CItem* it = ItCliItemFind(item);
    return it ? &it->data : nullptr;
}

u32 DefaultItemHeld(u32 item) {
    return DollItemData(item) ? 1 : 0;
}

// Lists the files an item's model needs. For a composite item modelFileId is a composite id that
// the manifest call turns into files; otherwise it is the file itself. An unknown item or a zero
// id adds nothing.
void DefaultItemFiles(u32 item, TArray<u32>* out) {
    const ItCliItemData* data = DollItemData(item);
    if (!data)
        return;
    if (data->itemFlags & ITCLI_IF_COMPOSITE) {
        const u32 composite = data->modelFileId;
        CompositeAddToManifest(1, &composite, out);
    } else if (data->modelFileId) {
        out->Push(data->modelFileId);
    }
}

// The entries are matched to the fields of UiCrDollOps by position, so their order must follow
// that struct.
const UiCrDollOps s_dollDefaults = {
    // Queued texture work while the doll lives: the preview's armour
    // textures load without stalling a frame.
    [](u32 on) { GrTextureSetFrameBudget(on); },
    DefaultItemHeld,
    DefaultItemFiles,
    [](u32 fileId) { DnRequestFiles(1, &fileId, DN_HIGH); },
    [](u32 fileId) { return ArchiveHasDefault() ? FileOpenById(fileId, 1, nullptr) : nullptr; },
    [](HFile file) { return FileIsReady(file) ? 1u : 0u; },
    [](HFile file) { HandleClose(file); },
    CompositeUpdateAll,
    ModelAdvanceClock,
    [](u32 level, const char* text) { LogPrintfA(level, "%s", text); },
};

}  // namespace

const UiCrDollOps* UiCrDollDefaultOps() {
    return &s_dollDefaults;
}

void UiCrDollSetOps(const UiCrDollOps* ops) {
    s_dollOps = ops;
}

// An equipment slot out of range gets the no-icon value, so callers need no check before asking.
u32 CrDownloadIcon(u32 equipSlot) {
    return equipSlot < CR_EQUIP_SLOTS ? kDownloadIcons[equipSlot] : CR_DOWNLOAD_NO_ICON;
}

// Answers 1 once every file of the item has been ready. It returns at the first file that is not,
// so later files are requested on later calls: with files 10 and 11, 11 is not asked for until 10
// is ready. An item with no files is ready at once, and while a selection is awaited nothing is.
u32 CrDollFilesReady(u32 item) {
    if (WaitingForSelection())
        return 0;
    const UiCrDollOps& o = DollOps();
    TArray<u32> files;
    o.itemFiles(item, &files);
    if (!s_dollFiles)
        s_dollFiles = new std::unordered_map<u32, DollFile>();
    for (u32 id : files) {
        // Inserts only when the id is new, so a file shared by several items or polled on many
        // updates is requested once.
        auto [it, added] = s_dollFiles->try_emplace(id);
        DollFile& record = it->second;
        if (added)
            o.requestFile(id);
        if (record.ready)
            continue;
        // A failed open leaves the handle null, and the next call tries again without a new
        // request.
        if (!record.file)
            record.file = o.openFile(id);
        if (!record.file || !o.fileReady(record.file))
            return 0;
        // Readiness is remembered, so the handle can be closed and later calls skip the file.
        record.ready = 1;
        o.closeFile(record.file);
        record.file = nullptr;
    }
    return 1;
}

// Window procedure of the doll page. It counts nested calls in depth, because a message sent by a
// handler can detach the window while that handler still uses the doll.
u32 CrAppearanceDollProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    (void)lparam;
    // Handled before the instance check, as the shared file records belong to the class and not to
    // one window.
    if (msg->id == FR_MSG_CLASS_UNREGISTER) {
        DollFilesDrop();
        return 0;
    }
    if (!msg->instance)
        return 0;
    if (msg->id == FR_MSG_ATTACH) {
        ASSERT_MSG(!*msg->instance, "a second doll on the frame");
        auto* context = reinterpret_cast<CCrContext*>(DollCreationParam(wparam));
        ASSERT_MSG(context, "creation context");
        auto* doll = new Doll(msg->frame, context);
        *msg->instance = doll;
        // The instance is stored before Attach runs, so messages arriving during Attach already
        // find the doll, and a detach then only marks it.
        ++doll->depth;
        doll->Attach();
        if (--doll->depth == 0 && doll->detached)
            delete doll;
        return 0;
    }
    auto* doll = static_cast<Doll*>(*msg->instance);
    if (!doll)
        return 0;
    if (msg->id == FR_MSG_DETACH) {
        *msg->instance = nullptr;
        // The instance pointer is cleared first, so messages sent from here on find no doll.
        doll->Detach();
        doll->detached = true;
        // With a handler still running the doll is kept, and the outermost call deletes it when
        // depth returns to 0.
        if (!doll->depth)
            delete doll;
        return 0;
    }
    ++doll->depth;
    switch (msg->id) {
    case FR_MSG_ENABLE: doll->OnEnable(wparam); break;
    case FR_MSG_UPDATE: doll->OnUpdate(wparam); break;
    case CR_EVENT_FEATURE:
    case CR_EVENT_SEX: doll->OnLook(); break;
    case CR_EVENT_SLOT_ITEM: doll->OnSlot(wparam); break;
    case CR_EVENT_OPTIONS: doll->OnOptions(); break;
    case CR_EVENT_STATE: doll->ApplyAll(); break;
    default: break;
    }
    if (--doll->depth == 0 && doll->detached)
        delete doll;
    // Unlike most pages, nothing goes down the chain.
    return 0;
}

u32 CrDownloadProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Download>(msg, wparam, lparam);
}
