/*
 * Runs the character creation window with its step strip, buttons and help page. The window owns a
 * creation context holding the current state and the choices, and hands it to each page it makes.
 * Buttons and tabs change the state in that context; the window and the strip then follow on the
 * state event. Submitting hides the pages and sends name and appearance: a refusal brings the
 * pages back, while success selects the new character and waits for that answer before the parent
 * is told. Sounds, saved order and network requests go through a replaceable table of operations.
 */
#include "Ui/Pregame/UiCharCreate.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiArt.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiCrAppearance.h"
#include "Ui/Pregame/UiCrColor.h"
#include "Ui/Pregame/UiCrDoll.h"
#include "Ui/Pregame/UiCrPages.h"
#include "Ui/Pregame/UiError.h"

namespace {

struct StateRow {
    u32 title, tab;
    const char16_t* form;
};
// Indexed by state, 0 to 5: the title's text id, the strip tab's text id, and the form ApplyState
// applies. The masks in kPages and the strip's kOrder count states in the same order.
constexpr StateRow kStates[CR_STATES] = {
    {362, 348, u"CharCreate-StateChapterSelection"}, {364, 349, u"CharCreate-StateProfession"},
    {366, 351, u"CharCreate-StateSex"},              {360, 346, u"CharCreate-StateAppearance"},
    {361, 347, u"CharCreate-StateBody"},             {365, 350, u"CharCreate-StateName"},
};

const UiCharCreateOps* s_ops = nullptr;
// Class message of the window: lparam CCrContext**.
constexpr u32 kGetContext = 64;

const UiCharCreateOps& Ops() {
    return s_ops ? *s_ops : *UiCharCreateDefaultOps();
}

// Formats here because the log operation takes finished text; vsnprintf cuts the line to 255
// characters plus the terminator.
void Log(u32 level, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Ops().log(level, line);
}

void Click() {
    Ops().playSound(CR_CLICK_SOUND);
}

FrParam Coded(u32 id) {
    return reinterpret_cast<FrParam>(TextEncodeId(id));
}

// Message 9's wparam points to the creation parameter.
FrParam CreationParam(FrParam wparam) {
    const auto* param = reinterpret_cast<const FrParam*>(wparam);
    return param ? *param : 0;
}

// UTF-16 code units, as the selection list sorts.
int CompareNames(const char16_t* a, const char16_t* b) {
    // Units compare as plain numbers, so "Bob" sorts before "ann" (0x42 against 0x61). The
    // terminator is the lowest value, which puts "Ann" before "Anna".
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}

// ---------------------------------------------------------------- the window

class CharCreate : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const auto* params = reinterpret_cast<const CharCreateParams*>(CreationParam(wparam));
        ASSERT_MSG(params, "creation parameters");
        const FrHandle f = Frame();
        Ops().iconBegin();
        // The context must exist before the first page, because MakePage passes it as the creation
        // parameter.
        m_context = CrContextCreate(params->scene);
        if (params->secondMode)
            CrContextEnterSecondMode(m_context);
        else
            CrContextEnterFirstMode(m_context);
        // The doll is made whatever the state. Its mask 0x38 covers states 3 to 5, so in the
        // others ApplyState disables and hides it at once.
        MakePage(CR_PAGE_DOLL);
        // Creating a child can run code that destroys this window. `f` is a local copy, so it can
        // be tested without touching an object that may be gone.
        if (!FrFrameIsValid(f))
            return;
        ApplyState();
        // An event observed in kMessages needs its subscription here too; FR_MSG_RENDER arrives in
        // OnRender instead. FR_MSG_APP_EVENT is not in the list because OnCreated subscribes to it
        // just for the time an answer is awaited.
        for (u32 id : {u32(CR_EVENT_STATE), u32(CR_EVENT_READY), u32(FR_MSG_RENDER), u32(CR_EVENT_OWN_PROFESSION),
                       u32(CR_EVENT_REFUSED), u32(CR_EVENT_CREATED), u32(CR_EVENT_ITEM_PLACED),
                       u32(CR_EVENT_ITEM_REMOVED), u32(CR_EVENT_ITEM_SAME), u32(CR_EVENT_ITEM_MATCH),
                       u32(CR_QUERY_CLOSING), u32(CR_QUERY_WAITING)})
            FrFrameSubscribe(f, id);
    }

    void OnDetach() override {
        Ops().releaseCaches();
        ASSERT_MSG(m_context, "creation context");
        // The pages still hold the context until they go with the window.
        FrFrameDestroyChildren(Frame());
        CrContextDestroy(m_context);
        m_context = nullptr;
    }

    void OnRender(FrParam) override {
        // No new request is pumped while one is in flight, nor once the character is marked
        // created.
        if (!m_context->created && !m_context->inFlight)
            CrContextPumpRequests(m_context);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        switch (n->senderId) {
        // The chapter, profession and sex pages advance by themselves: notification 6 from them
        // counts as a press of Next.
        case CR_PAGE_CHAPTER:
        case CR_PAGE_PROFESSION:
        case CR_PAGE_SEX:
        case CR_PAGE_NEXT:
            if (n->code == 6)
                Next();
            break;
        case CR_PAGE_CANCEL:
            if (n->code == 6)
                Cancel();
            break;
        case CR_PAGE_PREV:
            if (n->code == 6)
                Prev();
            break;
        case CR_PAGE_CREATE:
            // ReadName fills m_name, which Submit then compares and sends. Without a name page
            // nothing is submitted.
            if (n->code == 6 && ReadName())
                Submit();
            break;
        case CR_CHILD_REFUSAL:
            // 7 submits again with the name that OnRefused read; 6 returns to the pages for
            // another try.
            if (n->code == 7) {
                Submit();
            } else if (n->code == 6) {
                ShowPages(1);
            }
            break;
        case CR_CHILD_SELECT_ERROR:
            if (n->code == 6 || n->code == 7)
                FrFrameNotifyParent(Frame(), CR_NOTE_OVER, 0, 0);
            break;
        default:
            break;
        }
    }

    void OnPostedEvent(FrParam wparam) override {
        const auto* e = reinterpret_cast<const FrAppEventRecord*>(wparam);
        // Other events, and an answer that comes when none is awaited, are ignored.
        if (!e || e->code != CR_SELECT_EVENT || !(m_flags & kWaiting))
            return;
        u32 result = 0;
        // The result is the first four payload bytes. A missing or shorter payload leaves it 0,
        // which is handled as success.
        if (e->size >= 4 && e->extra)
            std::memcpy(&result, e->extra, 4);
        // Flag, subscription and wait box go before the parent is told, so a repeated event is
        // ignored and CR_QUERY_WAITING no longer gets a yes during the calls below.
        m_flags &= ~kWaiting;
        const FrHandle f = Frame();
        FrFrameUnsubscribe(f, FR_MSG_APP_EVENT);
        if (const FrHandle wait = FrFrameGetChild(f, CR_CHILD_WAIT))
            FrFrameDestroy(wait);
        // m_result is passed by address and dies with this window, so the parent must copy what it
        // needs before destroying it.
        if (result == 0)
            FrFrameNotifyParent(f, CR_NOTE_CREATED, reinterpret_cast<FrParam>(&m_result), 0);
        else if (result == 1)
            FrFrameNotifyParent(f, CR_NOTE_OVER, 0, 0);
        else
            Ops().errorForEvent(f, CR_CHILD_SELECT_ERROR, CR_SELECT_EVENT, e->extra, e->size);
    }

    void OnStateChanged(FrParam) { ApplyState(); }
    void OnReadyChanged(FrParam) { ShowCreate(1); }

    void OnOwnProfession(FrParam wparam) {
        const u32* p = reinterpret_cast<const u32*>(wparam);
        // The event carries an agent id and a profession. Zero is tested on its own, because it
        // would match an ownAgent of 0.
        if (p && p[0] && p[0] == Ops().ownAgent())
            CrContextSetProfession(m_context, p[1]);
    }

    void OnRefused(FrParam wparam) {
        const u32 code = wparam ? *reinterpret_cast<const u32*>(wparam) : 0;
        // The name is read again after the pages return, so that the box names what the field
        // holds and a retry from the box sends the same text.
        ShowPages(1);
        ReadName();
        Ops().refusalBox(Frame(), CR_CHILD_REFUSAL, code, m_name);
    }

    void OnCreated(FrParam wparam) {
        const auto* e = reinterpret_cast<const CrCreatedEvent*>(wparam);
        if (!e || !e->name)
            return;
        const FrHandle f = Frame();
        // The summary size is the server's word: one that does not fit ends
        // creation rather than the program.
        if (e->summarySize > CR_SUMMARY_MAX || (e->summarySize && !e->summary)) {
            Log(2, "Character created with a summary of %u bytes (at most %u): creation ends", e->summarySize,
                CR_SUMMARY_MAX);
            CrContextMarkCreated(m_context);
            FrFrameNotifyParent(f, CR_NOTE_OVER, 0, 0);
            return;
        }
        Ops().setLastCharacter(e->name);
        ShowPages(0);
        CrContextMarkCreated(m_context);
        FrFrameCreate(f, 0, CR_CHILD_WAIT, Ops().waitBoxProc(), 0, nullptr);
        const u32 zero[2] = {};
        FrMsgBroadcast(CR_EVENT_FRIEND_STATE, reinterpret_cast<FrParam>(zero), 0);
        // Handlers run by the broadcast may have closed the window; the members used below would
        // then be gone.
        if (!FrFrameIsValid(f))
            return;
        m_result = CharCreateResult{};
        std::memcpy(m_result.key, e->key, sizeof m_result.key);
        StrCopyW(m_result.name, e->name, CR_NAME_CHARS);
        m_result.value = e->value;
        m_result.summarySize = e->summarySize;
        if (e->summarySize)
            std::memcpy(m_result.summary, e->summary, e->summarySize);
        // Subscription and flag come before the request, because OnPostedEvent drops an answer
        // that arrives while kWaiting is clear.
        FrFrameSubscribe(f, FR_MSG_APP_EVENT);
        m_flags |= kWaiting;
        Ops().selectCharacter(m_result.name);
    }

    // `wparam` points to the item id. The cached icon is dropped in every case, before the context
    // hears of the item. Id 0 stands for both the "same" and the "match" event and takes the
    // default branch, which removes the item and adds it again.
    void OnItem(u32 id, FrParam wparam) {
        if (!wparam)
            return;
        const u32 item = *reinterpret_cast<const u32*>(wparam);
        Ops().iconDrop(item);
        switch (id) {
        case CR_EVENT_ITEM_PLACED: CrContextItemAdded(m_context, item); break;
        case CR_EVENT_ITEM_REMOVED: CrContextItemRemoved(m_context, item); break;
        default:
            CrContextItemRemoved(m_context, item);
            CrContextItemAdded(m_context, item);
            break;
        }
    }
    void OnItemPlaced(FrParam w) { OnItem(CR_EVENT_ITEM_PLACED, w); }
    void OnItemRemoved(FrParam w) { OnItem(CR_EVENT_ITEM_REMOVED, w); }
    void OnItemChanged(FrParam w) { OnItem(0, w); }

    // Writes 1 or nothing, so the asker must clear the value beforehand and another subscriber's
    // yes is not undone. Once Cancel has set kClosing, this class does not clear it.
    void OnQueryClosing(FrParam wparam) {
        if (wparam && (m_flags & kClosing))
            *reinterpret_cast<u32*>(wparam) = 1;
    }
    void OnQueryWaiting(FrParam wparam) {
        if (wparam && (m_flags & kWaiting))
            *reinterpret_cast<u32*>(wparam) = 1;
    }

    // Lends the pointer: the window stays the owner and destroys the context in OnDetach.
    u32 OnGetContext(FrParam lparam) {
        if (lparam)
            *reinterpret_cast<CCrContext**>(lparam) = m_context;
        return 1;
    }

    static constexpr UiCtlMsgEntry<CharCreate> kMessages[] = {
        UiCtlAnswer(kGetContext, &CharCreate::OnGetContext, UI_CTL_LPARAM),
        UiCtlObserve(CR_EVENT_STATE, &CharCreate::OnStateChanged),
        UiCtlObserve(CR_EVENT_READY, &CharCreate::OnReadyChanged),
        UiCtlObserve(CR_EVENT_OWN_PROFESSION, &CharCreate::OnOwnProfession),
        UiCtlObserve(CR_EVENT_REFUSED, &CharCreate::OnRefused),
        UiCtlObserve(CR_EVENT_CREATED, &CharCreate::OnCreated),
        UiCtlObserve(CR_EVENT_ITEM_PLACED, &CharCreate::OnItemPlaced),
        UiCtlObserve(CR_EVENT_ITEM_REMOVED, &CharCreate::OnItemRemoved),
        UiCtlObserve(CR_EVENT_ITEM_MATCH, &CharCreate::OnItemChanged),
        UiCtlObserve(CR_EVENT_ITEM_SAME, &CharCreate::OnItemChanged),
        UiCtlObserve(CR_QUERY_CLOSING, &CharCreate::OnQueryClosing),
        UiCtlObserve(CR_QUERY_WAITING, &CharCreate::OnQueryWaiting),
    };

private:
    static constexpr u32 kClosing = 1, kWaiting = 2;

    FrHandle MakePage(u32 id) {
        // The child id is also the row index, so the table must keep the order of the CR_PAGE ids.
        const UiPageTableRow& row = CharCreatePageTable()[id];
        const FrHandle page =
            FrFrameCreate(Frame(), 0, id, row.proc, reinterpret_cast<FrParam>(m_context), row.name);
        if (!page)
            return 0;
        if (row.focus)
            FrFramePushProc(page, CtlDefGroupProc, 0);
        if (row.layer)
            FrFrameSetLayer(page, row.layer);
        return page;
    }

    // Pages are built the first time a state needs them and later only disabled and hidden, so
    // going back finds the same frames. State 2 tests bit 0x04, which picks Sex, State, StateNext,
    // StatePrev and StateTitle.
    void ApplyState() {
        const FrHandle f = Frame();
        const u32 state = CrContextGetState(m_context);
        const UiPageTableRow* table = CharCreatePageTable();
        for (u32 id = 0; id < CR_PAGES; ++id) {
            const UiPageTableRow& row = table[id];
            FrHandle page = FrFrameGetChild(f, id);
            if (!(row.states & (1u << state))) {
                if (page) {
                    FrFrameEnable(page, 0);
                    FrFrameShow(page, 0);
                }
                continue;
            }
            if (page)
                FrFrameEnable(page, 1);
            else
                page = MakePage(id);
            if (!FrFrameIsValid(f))
                return;
            if (!page)
                continue;
            // Create depends on readiness as well as on the state, so its visibility is left to
            // ShowCreate after the loop.
            if (id != CR_PAGE_CREATE)
                FrFrameShow(page, m_pagesShown);
            if (row.focus)
                FrFrameSetFocus(page);
            if (id == CR_PAGE_TITLE)
                FrFrameSend(page, 70, Coded(kStates[state].title), 0);
        }
        ShowCreate(m_pagesShown);
        FrFrameApplyForm(f, kStates[state].form);
    }

    // Shifts the state's bit down to bit 0: mask 0x38 gives 7 in state 3, so 1, and 14 in state 2,
    // so 0.
    u32 InState(u32 id) const {
        return (CharCreatePageTable()[id].states >> CrContextGetState(m_context)) & 1;
    }

    // A disabled page still draws: the pages of other states are hidden
    // too, or they stay on screen over the current state's.
    void ShowCreate(u32 shown) {
        const FrHandle create = FrFrameGetChild(Frame(), CR_PAGE_CREATE);
        if (!create)
            return;
        // All three must hold: the pages are shown, the context is ready, and the state is in
        // Create's mask 0x20, which is state 5 alone.
        const u32 usable = shown && CrContextIsReady(m_context) && InState(CR_PAGE_CREATE) ? 1 : 0;
        // Made disabled while creation was not ready: readiness in its own
        // state must make it usable, or "Create" could never be pressed.
        if (usable)
            FrFrameEnable(create, 1);
        FrFrameShow(create, usable);
    }

    void ShowPages(u32 shown) {
        const FrHandle f = Frame();
        // Remembered for ApplyState, so a state change while the pages are hidden does not put
        // them back on screen.
        m_pagesShown = shown ? 1 : 0;
        for (u32 id = 0; id < CR_PAGES; ++id)
            if (id != CR_PAGE_CREATE)
                if (const FrHandle page = FrFrameGetChild(f, id))
                    FrFrameShow(page, shown && InState(id));
        // Readiness may have come while the pages were hidden: "Create"
        // comes back usable, not only drawn.
        ShowCreate(shown);
    }

    void Next() {
        Click();
        const u32 state = CrContextGetState(m_context);
        // The last state has no successor; a press there clicks and changes nothing.
        if (state + 1 < CR_STATES)
            CrContextSetState(m_context, state + 1);
    }

    void Prev() {
        Click();
        const u32 state = CrContextGetState(m_context);
        if (state > 0)
            CrContextSetState(m_context, state - 1);
    }

    void Cancel() {
        Click();
        // Set before the parent is told, so that a CR_QUERY_CLOSING raised during that call
        // already gets a yes.
        m_flags |= kClosing;
        FrFrameNotifyParent(Frame(), CR_NOTE_CANCELLED, 0, 0);
    }

    bool ReadName() {
        const FrHandle name = FrFrameGetChild(Frame(), CR_PAGE_NAME);
        if (!name)
            return false;
        // Emptied first, so an unanswered message reads as an empty name; the last unit is forced
        // to zero afterwards, so a completely filled buffer still ends.
        m_name[0] = 0;
        FrFrameSend(name, CR_NAME_GET, CR_NAME_CHARS, reinterpret_cast<FrParam>(m_name));
        m_name[CR_NAME_CHARS - 1] = 0;
        return true;
    }

    // Finds where the new name falls among the visible characters, stores the selection order with
    // the new slot inserted there, and then sends the request. m_name must already be filled. The
    // pages stay hidden until a refusal shows them again.
    void Submit() {
        const UiCharCreateOps& o = Ops();
        Click();
        const u32 appearance = CrContextGetAppearance(m_context);
        ShowPages(0);
        u8 saved[512];
        const u32 savedSize = o.orderGet(saved, sizeof saved);
        std::vector<std::u16string> names;
        char16_t name[CR_NAME_CHARS];
        u32 hidden = 0;
        // The cap of 256 ends the loop even if the operation keeps returning entries. Hidden
        // characters are skipped and so take no place in the order.
        for (u32 i = 0; i < 256 && o.characterGet(i, name, &hidden); ++i) {
            name[CR_NAME_CHARS - 1] = 0;
            if (!hidden)
                names.emplace_back(name);
        }
        // Saved bytes are matched to characters by position, so the names need the same sorting as
        // the selection list before a position is looked up.
        std::sort(names.begin(), names.end(),
                  [](const std::u16string& a, const std::u16string& b) { return CompareNames(a.c_str(), b.c_str()) < 0; });
        u32 slot = 0;
        if (const FrHandle scene = CrContextGetScene(m_context))
            FrFrameSend(scene, CR_SCENE_SLOT, 0, reinterpret_cast<FrParam>(&slot));
        const u32 count = u32(names.size());
        // Looks for the first name greater than the new one: with "Ann" and "Cid" present, "Bob"
        // gets 1. If none is greater it stays at `count`, the end.
        u32 at = count;
        for (u32 i = 0; i < count; ++i)
            if (CompareNames(names[i].c_str(), m_name) > 0) {
                at = i;
                break;
            }
        // One byte longer than the largest saved order, so the insertion fits. The inserted value
        // is the scene's slot plus 1; without a scene, slot 0 gives 1.
        u8 order[sizeof saved + 1];
        const u32 size = CharCreateInsertOrder(saved, savedSize, count, at, u8(slot + 1), order, sizeof order);
        o.orderSet(order, size);
        o.sendCreate(m_name, appearance);
    }

    CCrContext* m_context = nullptr;
    u32 m_flags = 0;
    u32 m_pagesShown = 1;
    char16_t m_name[CR_NAME_CHARS] = {};
    CharCreateResult m_result{};
};

// ---------------------------------------------------------------- buttons

template <u32 kText, u32 kStyle>
u32 StateButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Text and style are template parameters because the fixed proc signature has no place for
    // them. Answering the class query turns the frame into a UiCtlBtnProc button with that text.
    if (msg->id == FR_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlBtnProc;
        q->baseParam = Coded(kText);
        *q->style |= 0x8000 | kStyle;
        // `param` is the context passed by MakePage. A Create button made before creation is ready
        // starts disabled through style bit 2, and ShowCreate enables it later.
        if (kText == 447 && q->param && !CrContextIsReady(reinterpret_cast<const CCrContext*>(q->param)))
            *q->style |= 2;
        return 0;
    }
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// ---------------------------------------------------------------- state strip

constexpr u32 kTabSize = 32;
constexpr u32 kTabArt = 144533, kTabStrip = 164424;
constexpr float kStripCap = 16;

// One set of art shared by all tabs: loaded when the tab class is registered, freed when it is
// unregistered. Either handle can be null if loading failed, so painting tests both.
struct TabArt {
    bool live = false;
    HFrameImageList images = nullptr;
    HGrMaterial strip = nullptr;
};
TabArt s_tabArt;

HGrMaterial StripMaterial() {
    const FrGraphicsOps& gr = FrGr();
    HGrTexture texture = gr.textureOpenFile(UiArtFile(kTabStrip).text, 0x40);
    if (!texture)
        return nullptr;
    const u32 op = 0, stage = 384;
    HGrMaterial material = gr.materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 256, 0);
    // The texture handle is given up here; the material passes to the caller, and TabArtFree
    // closes it.
    HandleClose(texture);
    return material;
}

void TabArtLoad(FrParam) {
    UiArtClaim(&s_tabArt.live, "UiCharCreate", __LINE__);
    s_tabArt.images = UiArtImageList(kTabArt, 32, 32, 64, 64, 4);
    s_tabArt.strip = StripMaterial();
}

void TabArtFree(FrParam) {
    UiArtRelease(&s_tabArt.live, "UiCharCreate", __LINE__);
    HandleCloseSafe(s_tabArt.images);
    HandleCloseSafe(s_tabArt.strip);
    // Cleared because painting takes a non-null handle as usable.
    s_tabArt.images = nullptr;
    s_tabArt.strip = nullptr;
}

class StateTab : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        // Word 1 of the array built by StateStrip is the state. That array is a local there, so
        // the value must be copied during this call. A missing array gives state 0.
        const u32* p = reinterpret_cast<const u32*>(CreationParam(wparam));
        m_state = p ? p[1] : 0;
        const u32 text = m_state < CR_STATES ? kStates[m_state].tab : kStates[0].tab;
        if (const FrHandle label = FrFrameCreate(Frame(), 0x8300, 1, UiCtlTextProc, Coded(text), nullptr)) {
            FrFrameSetFont(label, 7);
            // Only the current state's tab carries its name.
            FrFrameShow(label, 0);
        }
    }
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        // The current tab is widened by its name: a label 80 wide gives 112, while the other tabs
        // take 32. The huge limit lets the text take its natural width.
        float width = kTabSize;
        if (m_state == m_current)
            if (const FrHandle label = FrFrameGetChild(Frame(), 1)) {
                FrSize size{};
                FrFrameMeasure(&size, label, FrSize{1e6f, 1e6f});
                width += size.width;
            }
        *m->wanted = FrSize{width, float(kTabSize)};
    }
    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle label = FrFrameGetChild(Frame(), 1);
        if (!label || !r)
            return;
        FrSize size{};
        FrFrameMeasure(&size, label, FrSize{1e6f, 1e6f});
        // Centred across the tab: in 112 by 32 a label 80 wide starts at x = 16, just past the
        // strip's left cap, and at y = 9.
        FrFrameSetRect(label, FrPoint{(r->clientWidth - size.width) / 2, (r->clientHeight - kTabSize) / 2 + 9}, size);
    }
    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!p)
            return;
        const FrHandle f = Frame();
        if ((p->dirty & 1) && m_state == m_current && s_tabArt.strip) {
            // Three parts: the end caps keep their width, the middle stretches.
            const float w = p->width, h = p->height, cap = std::min(kStripCap, w / 2);
            // The first FrUv is the extent and the second the origin: the caps take the outer
            // quarters of the texture, the middle its inner half. A width of 100 gives caps at 0
            // to 16 and 84 to 100; a width of 20 gives two caps of 10 and an empty middle.
            FrFrameAddQuad(f, FrRect{0, 0, cap, h}, s_tabArt.strip, FrUv{0.25f, 1}, FrUv{0, 0}, 0, nullptr);
            FrFrameAddQuad(f, FrRect{cap, 0, w - cap, h}, s_tabArt.strip, FrUv{0.5f, 1}, FrUv{0.25f, 0}, 0, nullptr);
            FrFrameAddQuad(f, FrRect{w - cap, 0, w, h}, s_tabArt.strip, FrUv{0.25f, 1}, FrUv{0.75f, 0}, 0, nullptr);
            return;
        }
        if (m_state == m_current || !s_tabArt.images)
            return;
        const float x = (p->width - kTabSize) / 2, y = (p->height - kTabSize) / 2;
        const FrRect square{x, y, x + kTabSize, y + kTabSize};
        // Dirty bit 1 asks for the base image, bit 2 for the overlay that marks states before the
        // current one. The range test keeps a current value that is no state from marking every
        // tab as passed.
        if (p->dirty & 1)
            FrFrameAddImage(f, square, s_tabArt.images, 2, 0, nullptr);
        if ((p->dirty & 2) && m_current < CR_STATES && m_state < m_current)
            FrFrameAddImage(f, square, s_tabArt.images, 1, 1, nullptr);
    }
    u32 OnSetCurrent(FrParam wparam) {
        // Gaining or losing the name changes the tab's measured width, so the sender must queue a
        // layout of the strip afterwards, as Refresh does.
        m_current = u32(wparam);
        if (const FrHandle label = FrFrameGetChild(Frame(), 1))
            FrFrameShow(label, m_current == m_state);
        FrContentInvalidate(Frame(), 1, 1);
        return 0;
    }
    u32 State() const { return m_state; }
    u32 Current() const { return m_current; }

    static constexpr UiCtlMsgEntry<StateTab> kMessages[] = {
        UiCtlObserveFn<StateTab>(FR_MSG_CLASS_REGISTER, &TabArtLoad),
        UiCtlObserveFn<StateTab>(FR_MSG_CLASS_UNREGISTER, &TabArtFree),
        UiCtlAnswer(CR_TAB_SET_CURRENT, &StateTab::OnSetCurrent),
    };

private:
    u32 m_state = 0;
    u32 m_current = CR_STATE_NONE;
};

class StateStrip : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        m_context = reinterpret_cast<CCrContext*>(CreationParam(wparam));
        const FrHandle f = Frame();
        for (u32 i = 0; i < CR_STATES; ++i) {
            // Child id i is what a click reports, and kOrder turns it into a state. The tabs must
            // exist before Refresh, which sends each of them the current state.
            const u32 param[3] = {i, kOrder[i], 1};
            if (const FrHandle tab =
                    FrFrameCreate(f, 0x100, i, CrStateTabProc, reinterpret_cast<FrParam>(param), nullptr))
                FrFrameSetFont(tab, 8);
        }
        Refresh();
        FrFrameSubscribe(f, CR_EVENT_STATE);
        FrFrameSubscribe(f, CR_EVENT_PROFESSION);
        FrFrameSetLayer(f, 1);
    }
    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p && (p->dirty & 1))
            UiArtAddBanner(Frame(), p->width, nullptr);
    }
    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!r)
            return;
        const FrHandle f = Frame();
        const FrSize mine{r->clientWidth, r->clientHeight};
        FrSize sizes[CR_STATES] = {};
        float total = 0;
        // The widths are summed before anything is placed, so the row can be centred: five tabs of
        // 32 and a current one of 112 make 272, and in a width of 800 the row starts at 264.
        for (u32 i = 0; i < CR_STATES; ++i)
            if (const FrHandle tab = FrFrameGetChild(f, i)) {
                FrFrameMeasure(&sizes[i], tab, mine);
                total += sizes[i].width;
            }
        float x = (mine.width - total) / 2;
        for (u32 i = 0; i < CR_STATES; ++i)
            if (const FrHandle tab = FrFrameGetChild(f, i)) {
                FrFrameSetRect(tab, FrPoint{x, 0}, sizes[i]);
                x += sizes[i].width;
            }
    }
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Left button only.
        if (n->code != FR_NOTIFY_MOUSE_DOWN || !n->first || n->senderId >= CR_STATES ||
            reinterpret_cast<const FrMouseMsg*>(n->first)->button != 0)
            return;
        // Jumps straight to the tab's state, where Next and Prev move by one.
        CrContextSetState(m_context, kOrder[n->senderId]);
        Click();
    }
    void OnChanged(FrParam) { Refresh(); }

    static constexpr UiCtlMsgEntry<StateStrip> kMessages[] = {
        UiCtlObserve(CR_EVENT_STATE, &StateStrip::OnChanged),
        UiCtlObserve(CR_EVENT_PROFESSION, &StateStrip::OnChanged),
    };

private:
    static constexpr u32 kOrder[CR_STATES] = {0, 1, 2, 3, 4, 5};

    void Refresh() {
        const FrHandle f = Frame();
        const u32 state = CrContextGetState(m_context);
        // A state without a tab leaves the tabs and the camera as they were.
        if (std::find(std::begin(kOrder), std::end(kOrder), state) == std::end(kOrder))
            return;
        for (u32 i = 0; i < CR_STATES; ++i)
            if (const FrHandle tab = FrFrameGetChild(f, i))
                FrFrameSend(tab, CR_TAB_SET_CURRENT, state, 0);
        FrFrameQueueLayout(f);
        // Camera mode for the scene: 1 for body, 2 for appearance, 3 for name. The other states
        // use 0 until one of these three has been current and 3 from then on, since m_sticky is
        // not cleared. Chapter, appearance, profession therefore gives 0, 2, 3.
        u32 mode = 0;
        if (state == CR_STATE_NAME) {
            mode = 3;
            m_sticky = 1;
        } else if (state == CR_STATE_APPEARANCE) {
            mode = 2;
            m_sticky = 1;
        } else if (state == CR_STATE_BODY) {
            mode = 1;
            m_sticky = 1;
        } else {
            mode = m_sticky ? 3 : 0;
        }
        if (const FrHandle scene = CrContextGetScene(m_context))
            FrFrameSend(scene, CR_SCENE_CAMERA, mode, 0);
    }

    CCrContext* m_context = nullptr;
    u32 m_sticky = 0;
};

// ---------------------------------------------------------------- pages

constexpr u32 kCameraHelpArt = 175120;

class CameraHelp : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        if (const FrHandle text = FrFrameCreate(f, 0x100, 0, UiCtlTextProc, Coded(438), u"TxtHelp")) {
            const u32 white = 0xFFFFFFFF;
            FrFrameSend(text, 68, reinterpret_cast<FrParam>(&white), 0);
            FrFrameSend(text, 69, 16, 0);
        }
        const HGrMaterial art = FrModelMaterial(UiArtFile(kCameraHelpArt).text, 7, 0);
        const CtlImgRecord image{art, FrUv{1, 1}, FrUv{0, 0}, FrSize{64, 128}};
        FrFrameCreate(f, 0, 1, CtlImgProc, reinterpret_cast<FrParam>(&image), u"ImgHelp");
        // Closed after the image child has been created from it, and before the validity test, so
        // the early return does not leak the handle.
        HandleCloseSafe(art);
        if (!FrFrameIsValid(f))
            return;
        FrFramePushProc(f, UiArtPanelProc, 0);
        FrFrameApplyForm(f, u"CharCreate-CameraHelp");
    }
};

// Text 348 is just the starting content; ApplyState sends the title of the current state in
// message 70.
u32 TitleProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlTextProc;
        q->baseParam = Coded(348);
        *q->style |= 0x9000;
        return 0;
    }
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// Indexed by CR_PAGE id. Bit n of the mask admits the page in state n, so 0x38 means 3, 4 and 5.
// Cancel has state 0 alone and Prev 1 to 5, so the two do not meet; in the same way Next covers 0
// to 4 and Create 5.
const UiPageTableRow kPages[CR_PAGES] = {
    {u"Appearance", CrAppearanceProc, 0x08, 0, 0},
    {u"BodyScale", CrBodyScaleProc, 0x10, 0, 0},
    {u"CameraHelp", CharCreateCameraHelpProc, 0x20, 0, 0},
    {u"Chapter", CrChapterProc, 0x01, 0, 0},
    {u"Doll", CrAppearanceDollProc, 0x38, 0, 0},
    {u"ItemColor", CrItemColorGroupProc, 0x10, 0, 0},
    {u"Name", CrNameProc, 0x20, 0, 1},
    {u"Profession", CrProfessionProc, 0x02, 0, 0},
    {u"Sex", CrSexProc, 0x04, 0, 1},
    {u"State", CrStateProc, 0x3f, 0, 0},
    {u"StateCancel", CharCreateBtnCancelProc, 0x01, 2, 0},
    {u"StateCreate", CharCreateBtnCreateProc, 0x20, 2, 0},
    {u"StateNext", CharCreateBtnNextProc, 0x1f, 2, 0},
    {u"StatePrev", CharCreateBtnPrevProc, 0x3e, 2, 0},
    {u"StateTitle", TitleProc, 0xffffffff, 1, 0},
};

// ---------------------------------------------------------------- defaults

u32 CharacterGet(u32 index, char16_t name[CR_NAME_CHARS], u32* hidden) {
    GcCharacter c;
    if (!GcGetCharacter(index, &c))
        return 0;
    StrCopyW(name, c.name, CR_NAME_CHARS);
    *hidden = c.state;
    return 1;
}

void SendCreate(const char16_t* name, u32 appearance) {
    // The appearance goes into the first four bytes, lowest byte first, and the rest stay zero:
    // 0x12345678 is sent as 78 56 34 12 00 00 00 00.
    u8 data[8] = {};
    for (u32 i = 0; i < 4; ++i)
        data[i] = u8(appearance >> (8 * i));
    MsCliCreateCharacter(name, data);
}

// The box names the name the server refused.
FrHandle RefusalBox(FrHandle parent, u32 childId, u32 code, const char16_t* name) {
    return FrFrameCreate(parent, UI_ERROR_STYLE_NAMED, childId, UiErrorBox2Proc,
                         reinterpret_cast<FrParam>(UiErrorNameText(code, name)), nullptr);
}

FrHandle ErrorForEvent(FrHandle parent, u32 childId, u32 event, const void* payload, u32 size) {
    // Only the code is taken from the payload; with fewer than four bytes it stays 0.
    UiErrorEvent e{};
    if (payload && size >= 4)
        std::memcpy(&e.code, payload, 4);
    return UiErrorShowEvent(parent, childId, event, &e);
}

// Filled by position, so the entries must follow the member order of UiCharCreateOps. The two
// order lambdas look up the selection screen's table when called, not while this one is being
// built. The log text goes through "%s", so a percent sign in it is not read as a format.
const UiCharCreateOps s_defaults = {
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
    CharacterGet,
    GcSelectCharacter,
    [](u8* out, u32 capacity) { return UiChSelectDefaultOps()->orderGet(out, capacity); },
    [](const u8* bytes, u32 size) { UiChSelectDefaultOps()->orderSet(bytes, size); },
    [](const char16_t* name) { PrSetString(2, name); },
    SendCreate,
    [] { return u32(ChCliGetPlayerAgentId()); },
    [] {},  // the icon cache keeps no session of its own yet
    [] {},  // nor the composite layer a preview cache
    UiIconItemForget,
    [] { return FrMsgProc(DlgNetCancelProc); },
    RefusalBox,
    ErrorForEvent,
    [](u32 level, const char* text) { LogPrintfA(level, "%s", text); },
};

}  // namespace

const UiCharCreateOps* UiCharCreateDefaultOps() {
    return &s_defaults;
}

// Keeps the pointer, not a copy, so the table must outlive its use here. Null brings back the
// defaults.
void UiCharCreateSetOps(const UiCharCreateOps* ops) {
    s_ops = ops;
}

const UiPageTableRow* CharCreatePageTable() {
    return kPages;
}

u32 CrStateTitleText(u32 state) {
    ASSERT(state < CR_STATES);
    return kStates[state].title;
}

u32 CrStateTabText(u32 state) {
    ASSERT(state < CR_STATES);
    return kStates[state].tab;
}

const char16_t* CrStateForm(u32 state) {
    ASSERT(state < CR_STATES);
    return kStates[state].form;
}

// Gives null if the window does not answer. The context stays the window's and must not be used
// after it detaches.
CCrContext* CharCreateGetContext(FrHandle window) {
    CCrContext* context = nullptr;
    FrFrameSend(window, kGetContext, 0, reinterpret_cast<FrParam>(&context));
    return context;
}

// Copies the saved bytes before `at`, then the new one, then the rest up to `count`: {2, 1} with
// at 1 and byte 3 becomes {2, 3, 1}. Saved bytes beyond `count` are dropped. If the saved order is
// shorter than `at`, the new byte follows directly after it. Writes at most `capacity` bytes and
// returns how many.
u32 CharCreateInsertOrder(const u8* saved, u32 savedSize, u32 count, u32 at, u8 byte, u8* out, u32 capacity) {
    u32 n = 0;
    const u32 head = std::min(at, savedSize);
    for (u32 i = 0; i < head && n < capacity; ++i)
        out[n++] = saved[i];
    if (n < capacity)
        out[n++] = byte;
    const u32 tail = std::min(count, savedSize);
    for (u32 i = at; i < tail && n < capacity; ++i)
        out[n++] = saved[i];
    return n;
}

u32 CharCreateProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<CharCreate>(msg, wparam, lparam);
}

u32 CrStateProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<StateStrip>(msg, wparam, lparam);
}

u32 CrStateTabProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<StateTab>(msg, wparam, lparam);
}

u32 CharCreateCameraHelpProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<CameraHelp>(msg, wparam, lparam);
}

u32 CharCreateBtnCancelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StateButtonProc<27, 0x800>(msg, wparam, lparam);
}

// Carries the same text as Cancel; the window tells the two apart by child id.
u32 CharCreateBtnPrevProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StateButtonProc<27, 0x800>(msg, wparam, lparam);
}

u32 CharCreateBtnNextProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StateButtonProc<28, 0x1000>(msg, wparam, lparam);
}

// Text 447 is also what switches on the readiness test in StateButtonProc, so changing it here
// alone would lose the disabled start.
u32 CharCreateBtnCreateProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StateButtonProc<447, 0x1000>(msg, wparam, lparam);
}
