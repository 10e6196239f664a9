// The battle guide window and its list items.
#include "Ui/PartyAgents/Party/PtBattleGuide.h"

#include <algorithm>
#include <cmath>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Game/GmContext.h"
#include "Ui/PartyAgents/Party/PtUtil.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace {

constexpr u32 kButtonStyle = 0x8100, kEditStyle = 0xB100, kListStyle = 0x8000, kLabelStyle = 0x100;
constexpr u32 kBoxStyle = 0x25000;
constexpr u32 kItemImageStyle = 0x300, kItemTextStyle = 0x300, kItemTitleStyle = 0x20300, kTitleFont = 8;
constexpr u32 kLeaveText = 24, kInfoText = 63141, kNoLabel = 3;
constexpr u32 kTitleA = 61770, kTitleB = 61771;
constexpr u32 kLabelA = 59813, kLabelB = 59814;
constexpr u32 kConfirmA = 63142, kConfirmB = 63143, kConfirmOk = 25, kConfirmCancel = 26;
constexpr u32 kUnknownKindText = 100267;
constexpr float kButtonWidth = 100, kRowGap = 3, kLabelGap = 5, kCell = 64;
constexpr u32 kAllMouse = 0xFFFFFFFF;
// An item's notifications: the selectable list selects it on 7; 8 reaches
// the window as the list's item note and clicks the main button.
constexpr u32 kAskSelect = 7, kAskJoin = 8;

// Shared by all list items: made when the item class is registered, closed when it is
// unregistered, and read by each item as it attaches.
HFrameImageList g_art = nullptr;

const PtBattleNeighbours s_defaults = {
    PyCliNextBattle,
    PyCliGetBattle,
    PtBattleEventStandIn,
    [] { return PtCurrentMapRules().kind; },
    [] { return PtIsBattleOutpost() ? 1u : 0u; },
    PyCliChooseBattle,
    PyCliBattleStop,
};
// The window, the items and the comparator reach battles, events and map state through this
// pointer, so replacing the table redirects them together.
const PtBattleNeighbours* s_n = &s_defaults;
const PtBattleNeighbours& N() {
    return *s_n;
}

bool KnownKind(u32 kind) {
    return kind == PT_BATTLE_KIND_A || kind == PT_BATTLE_KIND_B;
}

// Anything that is not kind A counts as B here and in StoredText, so the kind must have passed
// KnownKind first. The window does that once on attach and refuses to work otherwise.
u32 ByKind(u32 kind, u32 a, u32 b) {
    return kind == PT_BATTLE_KIND_A ? a : b;
}

// Battles of these types take their name and details from an event, looked up by the battle's
// questKey.
bool NeedsEvent(u32 type) {
    return type == 6 || type == 7;
}

// The battle's name, terminated whatever the record holds.
struct Name {
    char16_t text[PYCLI_BATTLE_NAME_CHARS + 1];
    explicit Name(const PyCliBattle& b) {
        std::copy(b.name, b.name + PYCLI_BATTLE_NAME_CHARS, text);
        text[PYCLI_BATTLE_NAME_CHARS] = 0;
    }
};

// The text lives in the game context, one array for each outpost kind, so it outlasts the window
// and the two kinds do not overwrite each other.
TArray<char16_t>& StoredText(GmContext* c, u32 kind) {
    return kind == PT_BATTLE_KIND_A ? c->battleGuideTextA : c->battleGuideTextB;
}

GmContext* Context() {
    GmContext* c = GmContextGet();
    ASSERT_MSG(c, "battle guide without the game context");
    return c;
}

// The attach message carries a pointer to the creation parameter, not the parameter itself;
// without one the result is 0.
FrParam CreationParam(FrParam wparam) {
    return wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
}

// A battle the list may hold: a row for its type in this outpost kind, and
// its event where the type needs one.
bool Listable(u32 kind, const PyCliBattle& b, PtBattleEvent* event) {
    // These types are left out silently. Further down they would be refused as well, but with a
    // log line for each one on every refill.
    if (b.type == 8 || b.type == 9)
        return false;
    // The event is written only for types 6 and 7; for other types the caller's record stays as it
    // was.
    if (NeedsEvent(b.type) && !N().event(b.questKey, event)) {
        LogPrintfA(2, "PtBattleGuide: battle %u has no event %u; not listed", b.index, b.questKey);
        return false;
    }
    // The texts are made only to learn whether the type has a row for this kind and are then
    // thrown away; the item encodes its own on attach. Type 1, for instance, has none in kind A
    // and so is not listed there.
    PtBattleItemText t{};
    if (!PtBattleItemTexts(kind, b, NeedsEvent(b.type) ? event : nullptr, &t)) {
        LogPrintfA(2, "Battle type %u is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!", b.type);
        return false;
    }
    return true;
}

// The listed battle of an event, or null.
const PyCliBattle* BattleOfEvent(u32 event) {
    // The position starts at 0 and is moved on by nextBattle until it returns null. The first
    // battle with the event's key wins.
    u32 position = 0;
    while (const PyCliBattle* b = N().nextBattle(&position))
        if (b->questKey == event && b->type != 8 && b->type != 9)
            return b;
    return nullptr;
}

// ---------------------------------------------------------------- list item

class Item : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        // The parameter is the battle's index, not a pointer to its record, so the item looks the
        // battle up afresh and copes with one that has gone since the list was filled.
        const u32 key = u32(CreationParam(wparam));
        const u32 kind = N().outpostKind();
        const PyCliBattle* b = N().battle(key);
        PtBattleEvent event{};
        PtBattleItemText t{nullptr, nullptr, 0};
        // The tests run in order: the battle must exist before its type is read, and the event
        // must be fetched before the texts that use it. A failure at any step leaves a row with
        // the unknown text as both title and description, not an empty one.
        if (!b || !KnownKind(kind) || (NeedsEvent(b->type) && !N().event(b->questKey, &event)) ||
            !PtBattleItemTexts(kind, *b, NeedsEvent(b->type) ? &event : nullptr, &t)) {
            LogPrintfA(2, "PtBattleGuide: battle %u cannot be shown", key);
            t = PtBattleItemText{TextEncodeId(kUnknownKindText), TextEncodeId(kUnknownKindText), 0};
        }
        const CtlImageRef image{g_art, i32(t.cell)};
        const FrHandle picture = FrFrameCreate(frame, kItemImageStyle, PT_BATTLE_ITEM_IMAGE, CtlImageListProc,
                                               FrParam(&image), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle highlight = FrFrameCreate(frame, 0, PT_BATTLE_ITEM_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(highlight))
            FrFrameSetLayer(highlight, -1);
        // The titles are kept apart from the per-thread buffers the next
        // encodings reuse.
        TArray<TextWord> title, description;
        TextBufAppendCoded(&title, t.title);
        TextBufAppendCoded(&description, t.description);
        const FrHandle desc = FrFrameCreate(frame, kItemTextStyle, PT_BATTLE_ITEM_DESCRIPTION, CtlTextMlProc,
                                            FrParam(description.Ptr()), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle head =
            FrFrameCreate(frame, kItemTitleStyle, PT_BATTLE_ITEM_TITLE, CtlTextMlProc, FrParam(title.Ptr()), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (head && FrFrameIsValid(head))
            FrFrameSetFont(head, kTitleFont);
        // With their mouse bits cleared the children take no part in mouse input, so clicks and
        // hovering go to the item, whose handlers select and highlight the whole row.
        for (FrHandle f : {picture, highlight, desc, head})
            if (f && FrFrameIsValid(f))
                FrFrameSetMouseMask(f, 0, kAllMouse);
    }

    void OnMouseDown(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!m || m->button != 0)
            return;
        const FrHandle frame = Frame();
        // Selection goes out first so that, on a double click, the main button acts on this battle
        // and not on the one selected before. The window reacts to the selection in between, hence
        // the check that the item still exists.
        FrFrameNotifyParent(frame, kAskSelect, 0, 0);
        if ((m->doubleClick & 1) && FrFrameIsValid(frame))
            FrFrameNotifyParent(frame, kAskJoin, 0, 0);
    }

    void OnHover(FrParam wparam) override {
        if (const FrHandle highlight = FrFrameGetChild(Frame(), PT_BATTLE_ITEM_HIGHLIGHT))
            FrFrameSend(highlight, GM_SELECTION_MSG_HOVERED, wparam ? 1 : 0, 0);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        const float g = Gap();
        // The highlight is placed before the rectangle is inset, so it covers the whole row,
        // margins included. The image then takes its cell on the left, and title and description
        // share what remains.
        Place(PT_BATTLE_ITEM_HIGHLIGHT, 0x60, &r, nullptr);
        MarginsInsetRect(MARGINS_LEFT | MARGINS_TOP | MARGINS_BOTTOM, &r, g);
        MarginsSizeSpec cell{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, kCell, kCell, 0, 0, 0, 0};
        Place(PT_BATTLE_ITEM_IMAGE, 0x94, &r, &cell);
        MarginsInsetRect(MARGINS_LEFT, &r, g);
        Place(PT_BATTLE_ITEM_TITLE, 0x114, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, g);
        Place(PT_BATTLE_ITEM_DESCRIPTION, 0x114, &r, nullptr);
    }

    // The row is as high as the taller of image and texts, plus a gap above and below. With a gap
    // of 8 and 300 offered, the texts get 300 - 16 - 64 = 220 in width. Heights of 20 and 45 give
    // 8 + 20 + 45 = 73 and a row of 89; heights of 20 and 15 give 43, so the image's 64 decides
    // and the row is 80.
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const float g = Gap();
        const float textWidth = std::max(0.f, m->offeredWidth - 2 * g - kCell);
        float texts = g;
        for (u32 id : {PT_BATTLE_ITEM_TITLE, PT_BATTLE_ITEM_DESCRIPTION})
            if (const FrHandle c = FrFrameGetChild(Frame(), id)) {
                FrSize size{};
                FrFrameMeasure(&size, c, FrSize{textWidth, 1e6f});
                texts += size.height;
            }
        *m->wanted = FrSize{m->offeredWidth, 2 * g + std::max(kCell, texts)};
    }

    // The list reports both changes to the item, and only the highlight child changes; the item
    // keeps no selected flag of its own.
    u32 OnSelected(u32 selected) {
        if (const FrHandle highlight = FrFrameGetChild(Frame(), PT_BATTLE_ITEM_HIGHLIGHT))
            FrFrameSend(highlight, GM_SELECTION_MSG_SELECTED, selected, 0);
        return 0;
    }
    u32 OnDeselect(FrParam) { return OnSelected(0); }
    u32 OnSelect(FrParam) { return OnSelected(1); }

    static void Register(FrParam) {
        // A second registration would overwrite the handle and lose the first image list.
        // Unregister sets it back to null, so the class can be registered again later.
        ASSERT_MSG(!g_art, "battle guide art registered twice");
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(PT_BATTLE_ART, name);
        g_art = FrImageListCreateFromFile(17, 7, 10, 64, 64, 128, 128, name, 4);
    }
    static void Unregister(FrParam) {
        HandleCloseSafe(g_art);
        g_art = nullptr;
    }

    static constexpr UiCtlMsgEntry<Item> kMessages[] = {
        UiCtlObserveFn<Item>(FR_MSG_CLASS_REGISTER, &Item::Register),
        UiCtlObserveFn<Item>(FR_MSG_CLASS_UNREGISTER, &Item::Unregister),
        UiCtlAnswer(CTL_FRAMELIST_ITEM_DESELECTED, &Item::OnDeselect),
        UiCtlAnswer(CTL_FRAMELIST_ITEM_SELECTED, &Item::OnSelect),
    };

private:
    // Rounded up to a whole number so that the insets built from it add no fractions to the
    // children's positions.
    float Gap() const { return std::ceil(FrFrameGetFontHeight(Frame()) / 2); }
    void Place(u32 id, u32 flags, FrRect* r, MarginsSizeSpec* spec) {
        if (const FrHandle c = FrFrameGetChild(Frame(), id))
            MarginsPlace(c, flags, r, spec);
    }
};

// ---------------------------------------------------------------- window

class Window : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        m_kind = N().outpostKind();
        // The server's queue answer may come in any map: outside a battle
        // outpost the guide has nothing to offer and closes once made.
        if (!N().inBattleOutpost() || !KnownKind(m_kind)) {
            LogPrintfA(2, "PtBattleGuide: not in a battle outpost (map kind %u); the guide closes", m_kind);
            // The frame is not destroyed in the middle of its own attach. The flag makes the other
            // handlers stand still until OnCreated closes the window.
            m_refused = true;
            return;
        }
        // The extra one is for the terminator: the limit itself counts only the characters of the
        // text.
        const u32 capacity = ByKind(m_kind, PT_BATTLE_TEXT_A, PT_BATTLE_TEXT_B) + 1;
        if (!Make(PT_BATTLE_MAIN, kButtonStyle, UiCtlBtnProc, 0) ||
            !Make(PT_BATTLE_LEAVE, kButtonStyle, UiCtlBtnProc, FrParam(TextEncodeId(kLeaveText))) ||
            !Make(PT_BATTLE_INFO, kButtonStyle, UiCtlBtnProc, FrParam(TextEncodeId(kInfoText))))
            return;
        const FrHandle edit = FrFrameCreate(frame, kEditStyle, PT_BATTLE_EDIT, UiCtlEditProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (edit && FrFrameIsValid(edit))
            FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, capacity, 0);
        // The list is the content of a scrolling view, not a direct child of the window, which is
        // why List() goes through the view to reach it.
        const CtlViewContent content{0, CtlFrameListSelectProc, 0};
        const FrHandle view = FrFrameCreate(frame, kListStyle, PT_BATTLE_LIST, UiCtlViewProc, FrParam(&content), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (view && FrFrameIsValid(view))
            FrFramePushProc(view, UiCtlBackgroundProc, 0);
        // The comparator has to be in place before Fill adds the first row, so that the rows are
        // sorted as they come in.
        if (const FrHandle list = List())
            CtlFrameListSetComparator(list, PtBattleCompare);
        if (!FrFrameIsValid(frame) || !Make(PT_BATTLE_LABEL, kLabelStyle, CtlTextProc, 0))
            return;
        // While this is set, selection changes do not write battleGuideEntry. Otherwise filling
        // the list could overwrite the remembered type before it is read below.
        m_building = true;
        Fill();
        if (!FrFrameIsValid(frame))
            return;
        GmContext* c = Context();
        const TArray<char16_t>& stored = StoredText(c, m_kind);
        const u32 wanted = c->battleGuideEntry;
        // The edit gets a private, terminated copy. Setting the text can raise the change
        // notification, and StoreText then resizes and rewrites the very array that stored refers
        // to.
        if (stored.Count() && edit && FrFrameIsValid(edit)) {
            TArray<char16_t> text;
            text.SetCount(stored.Count() + 1);
            std::copy(stored.begin(), stored.end(), text.Ptr());
            text[stored.Count()] = 0;
            CtlEditSetText(edit, text.Ptr());
            if (!FrFrameIsValid(frame))
                return;
        }
        if (const FrHandle list = List()) {
            FrHandle item = 0;
            u32 id = 0;
            // The context remembers a battle type, not an index, so the walk selects the first row
            // in list order whose battle has that type. If there is none, nothing is selected and
            // the main button shows its state for no battle.
            CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
            for (; item; CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id)) {
                const PyCliBattle* b = N().battle(id);
                if (b && b->type == wanted) {
                    CtlFrameListSelect(list, id);
                    break;
                }
            }
        }
        m_building = false;
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSetTitle(frame, TextEncodeId(ByKind(m_kind, kTitleA, kTitleB)));
        RefreshAll();
        // Subscribing comes last, so a change of battles cannot start a second Fill while the
        // window is still being put together.
        if (FrFrameIsValid(frame))
            FrFrameSubscribe(frame, PYCLI_EVENT_BATTLES);
    }

    void OnQueryClose(FrParam) override {
        // Closing also leaves the queue; the close goes ahead.
        if (!m_refused)
            N().leave();
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (m_refused)
            return;
        switch (n->senderId) {
        case PT_BATTLE_MAIN:
            if (n->code == CTL_BTN_CLICKED)
                Choose();
            break;
        case PT_BATTLE_LEAVE:
            if (n->code == CTL_BTN_CLICKED) {
                const FrHandle frame = Frame();
                N().leave();
                if (FrFrameIsValid(frame))
                    FrFrameDestroy(frame);
            }
            break;
        case PT_BATTLE_INFO:
            if (n->code == CTL_BTN_CLICKED) {
                if (const PyCliBattle* b = Selected()) {
                    const u32 event = b->questKey;
                    // The receivers get the address of a local copy of the key, valid only while
                    // the broadcast runs.
                    FrMsgBroadcast(PT_BATTLE_EVENT_INFO, FrParam(&event), 0);
                }
            }
            break;
        case PT_BATTLE_CONFIRM:
            // Button 6 is the one Choose labels with kConfirmOk. The event id comes from the box's
            // user data, so a selection changed in the meantime does not alter what is confirmed.
            if (n->code == DLG_MSG_CLICKED_6)
                Confirmed(FrFrameGetUserData(n->sender));
            break;
        case PT_BATTLE_EDIT:
            if (n->code == CTL_EDIT_CHANGED) {
                // The text is stored on every change, so it survives however the window closes.
                // Only the main button needs a refresh, since for type 3 it depends on whether
                // there is text.
                StoreText();
                RefreshMain();
            } else if (n->code == CTL_EDIT_ENTER) {
                ClickMain();
            }
            break;
        case PT_BATTLE_LIST:
            if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
                const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
                if (note->code == kAskJoin)
                    ClickMain();
            } else if (n->code == CTL_FRAMELIST_SELECTED || n->code == CTL_FRAMELIST_DESELECTED) {
                // During a fill only the remembered entry is left alone; the buttons and the edit
                // line are still refreshed. Otherwise the type of the selection is stored, or
                // PT_BATTLE_NO_TYPE when there is none.
                if (!m_building) {
                    const PyCliBattle* b = Selected();
                    Context()->battleGuideEntry = b ? b->type : PT_BATTLE_NO_TYPE;
                }
                RefreshAll();
            }
            break;
        default:
            break;
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        FrRect row = r;
        float height = 0;
        // Buttons are placed one after another in the same row rectangle, so this order decides
        // their places. A hidden Info button is skipped and leaves no hole, and the tallest button
        // sets the height of the row.
        for (u32 id : {PT_BATTLE_LEAVE, PT_BATTLE_MAIN, PT_BATTLE_INFO}) {
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kButtonWidth, 0, 0, 0, 0, 0};
            if (const FrHandle button = FrFrameGetChild(frame, id); button && FrFrameIsShown(button)) {
                MarginsPlace(button, 0x89, &row, &spec);
                height = std::max(height, spec.resultHeight);
            }
        }
        MarginsInsetRect(MARGINS_BOTTOM, &r, height + kRowGap);
        const FrHandle edit = FrFrameGetChild(frame, PT_BATTLE_EDIT), label = FrFrameGetChild(frame, PT_BATTLE_LABEL);
        if (edit && FrFrameIsShown(edit)) {
            FrSize e{}, l{};
            FrFrameMeasure(&e, edit, FrSize{r.right - r.left, 1e6f});
            if (label)
                FrFrameMeasure(&l, label, FrSize{r.right - r.left, 1e6f});
            const float h = std::max(e.height, l.height);
            FrRect line{r.left, r.bottom, r.right, std::min(r.top, r.bottom + h)};
            if (label)
                MarginsPlace(label, 0x86, &line, nullptr);
            MarginsInsetRect(MARGINS_LEFT, &line, kLabelGap);
            MarginsPlace(edit, 0x22, &line, nullptr);
            MarginsInsetRect(MARGINS_BOTTOM, &r, h + kRowGap);
        }
        if (const FrHandle view = FrFrameGetChild(frame, PT_BATTLE_LIST))
            MarginsPlace(view, 0x60, &r, nullptr);
    }

    // Second half of the refusal in OnAttach: by now creation has finished and the frame can be
    // destroyed.
    u32 OnCreated(FrParam) {
        if (m_refused)
            FrFrameDestroy(Frame());
        return 0;
    }

    u32 OnBattles(FrParam) {
        if (m_refused)
            return 0;
        const FrHandle frame = Frame();
        Fill();
        if (!FrFrameIsValid(frame))
            return 0;
        // An open confirmation is worthless once its event has no battle left, so the box goes
        // too. If the battle is still there the box stays open, even though the rows behind it
        // were rebuilt.
        if (const FrHandle box = FrFrameGetChild(frame, PT_BATTLE_CONFIRM))
            if (!BattleOfEvent(FrFrameGetUserData(box)))
                FrFrameDestroy(box);
        if (FrFrameIsValid(frame))
            RefreshAll();
        return 0;
    }

    static constexpr UiCtlMsgEntry<Window> kMessages[] = {
        UiCtlAnswer(FR_MSG_CREATED, &Window::OnCreated),
        UiCtlAnswer(PYCLI_EVENT_BATTLES, &Window::OnBattles),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    // The result tells whether the window survived the creation, not whether the child was made;
    // later code tests for a missing child where it uses one.
    bool Make(u32 id, u32 style, FrMsgProc proc, FrParam param) {
        FrFrameCreate(Frame(), style, id, proc, param, nullptr);
        return FrFrameIsValid(Frame());
    }
    FrHandle List() const {
        const FrHandle view = Child(PT_BATTLE_LIST);
        return view ? CtlViewGetContent(view) : 0;
    }

    // The selected battle; one the party client no longer knows counts as
    // none.
    const PyCliBattle* Selected() const {
        // The list holds only keys, so the record is fetched anew on each call, and a key without
        // a battle gives null just like no selection.
        const FrHandle list = List();
        u32 key = 0;
        if (!list || !CtlFrameListGetSelection(list, &key))
            return nullptr;
        return N().battle(key);
    }

    bool EditHasText() const {
        const FrHandle edit = Child(PT_BATTLE_EDIT);
        return edit && CtlEditGetLength(edit) > 0;
    }

    void Fill() {
        const FrHandle frame = Frame();
        const FrHandle list = List();
        if (!list)
            return;
        u32 remembered = 0;
        // Clearing the list loses the selection, so its key is kept here and looked for again
        // after the refill.
        const bool had = CtlFrameListGetSelection(list, &remembered) != 0;
        const bool building = m_building;
        m_building = true;  // the list's own notifications store nothing here
        FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        u32 position = 0;
        while (FrFrameIsValid(list)) {
            const PyCliBattle* b = N().nextBattle(&position);
            if (!b)
                break;
            PtBattleEvent event{};
            // The battle index is the row's id, so a second battle with the same index is skipped.
            if (!Listable(m_kind, *b, &event) || CtlFrameListGetItem(list, b->index))
                continue;
            const CtlFrameListItem item{0, b->index, PtBattleItemProc, FrParam(b->index)};
            CtlFrameListAddItem(list, &item);
        }
        // The earlier value is put back, not false, because OnAttach calls this in the middle of
        // its own building phase and must stay in it.
        m_building = building;
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(list))
            return;
        // If battle 12 was selected and is still listed, it is selected again. If it is gone, the
        // remembered type is cleared too, except while the window is being built, when the stored
        // type has yet to be restored.
        if (had && CtlFrameListGetItem(list, remembered))
            CtlFrameListSelect(list, remembered);
        else if (had && !m_building)
            Context()->battleGuideEntry = PT_BATTLE_NO_TYPE;
    }

    void RefreshAll() {
        const FrHandle frame = Frame();
        RefreshMain();
        if (!FrFrameIsValid(frame))
            return;
        const PyCliBattle* b = Selected();
        // Info is shown for types 6 to 10 only, and the label and edit below for type 3 only;
        // without a selection all three are hidden.
        if (const FrHandle info = Child(PT_BATTLE_INFO))
            FrFrameShow(info, b && b->type >= 6 && b->type <= 10 ? 1 : 0);
        if (!FrFrameIsValid(frame))
            return;
        const bool text = b && b->type == 3;
        if (const FrHandle label = Child(PT_BATTLE_LABEL)) {
            CtlTextSetText(label, TextEncodeId(text ? ByKind(m_kind, kLabelA, kLabelB) : kNoLabel));
            if (FrFrameIsValid(label))
                FrFrameShow(label, text ? 1 : 0);
        }
        if (const FrHandle edit = FrFrameIsValid(frame) ? Child(PT_BATTLE_EDIT) : 0)
            FrFrameShow(edit, text ? 1 : 0);
        // Hidden children take no room in OnResized, so each change of visibility calls for a new
        // layout.
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    void RefreshMain() {
        const FrHandle main = Child(PT_BATTLE_MAIN);
        if (!main)
            return;
        const PyCliBattle* b = Selected();
        PtBattleEvent event{};
        // Starts one past the valid event kinds, so a battle without event data never passes for a
        // real kind. Only type 7 looks its event up, as only there does the kind affect the
        // button.
        u32 kind = PT_BATTLE_EVENT_KINDS;
        if (b && b->type == 7 && N().event(b->questKey, &event))
            kind = event.kind;
        PtBattleMainButton m = PtBattleMainButtonFor(b ? b->type : PT_BATTLE_NO_TYPE, EditHasText(), kind);
        // A type the table does not know is shown like no selection: the text for no battle and a
        // disabled button.
        if (!m.known)
            m = PtBattleMainButtonFor(PT_BATTLE_NO_TYPE, false, kind);
        FrFrameSend(main, CTL_BTN_MSG_SET_TEXT, FrParam(TextEncodeId(m.text)), 0);
        // Unavailable, the button stays in its place, inert.
        if (FrFrameIsValid(main))
            FrFrameEnable(main, m.shown ? 1 : 0);
    }

    // Enter in the edit and a double click on a row both come through here, so they reach Choose
    // by the same path as a click on the button.
    void ClickMain() {
        if (const FrHandle main = Child(PT_BATTLE_MAIN))
            FrFrameSend(main, CTL_BTN_MSG_CLICK, 0, 0);
    }

    void StoreText() {
        const FrHandle edit = Child(PT_BATTLE_EDIT);
        if (!edit)
            return;
        const u32 length = CtlEditGetLength(edit);
        TArray<char16_t>& stored = StoredText(Context(), m_kind);
        // The count includes the terminator: five characters give 6 entries, with the zero at
        // index 5. An emptied edit therefore stores one entry, not none.
        stored.SetCount(length + 1);
        CtlEditGetText(edit, length + 1, stored.Ptr());
        stored[length] = 0;
    }

    void Choose() {
        const FrHandle frame = Frame();
        const PyCliBattle* b = Selected();
        if (!b) {
            LogPrintfA(2, "PtBattleGuide: main button without a battle");
            return;
        }
        // Type 7 does not join at once but asks first; the join then happens in Confirmed. Other
        // types join directly and close the window.
        if (b->type == 7) {
            PtBattleEvent event{};
            if (!N().event(b->questKey, &event)) {
                LogPrintfA(2, "PtBattleGuide: event %u of battle %u is gone", b->questKey, b->index);
                return;
            }
            // Taken before the old box is destroyed; from here on the battle record is not read
            // again, so it may change under the calls that follow.
            const u32 id = b->questKey;
            // The box has a fixed child id, so an earlier one has to go before the next is made.
            if (const FrHandle old = Child(PT_BATTLE_CONFIRM))
                FrFrameDestroy(old);
            if (!FrFrameIsValid(frame))
                return;
            const TextWord* text = TextEncodeIdArgs(ByKind(m_kind, kConfirmA, kConfirmB),
                                                    {TextArgCoded(10, TextEncodeId(event.name))});
            const FrHandle box = FrFrameCreate(frame, kBoxStyle, PT_BATTLE_CONFIRM, UiDlgMsgProc, FrParam(text), nullptr);
            if (!box || !FrFrameIsValid(box))
                return;
            // OnBattles and Confirmed both find the event again through this value.
            FrFrameSetUserData(box, id);
            FrFramePushProc(box, UiCtlDlgProc, 0);
            if (FrFrameIsValid(box))
                FrFrameSend(box, DLG_MSG_MSG_LABEL_6, FrParam(TextEncodeId(kConfirmOk)), 0);
            if (FrFrameIsValid(box))
                FrFrameSend(box, DLG_MSG_MSG_LABEL_4, FrParam(TextEncodeId(kConfirmCancel)), 0);
            return;
        }
        // Zero-filled, so types other than 3 join with an empty text, whatever the hidden edit
        // still contains.
        char16_t text[PT_BATTLE_TEXT_A + 1] = {};
        if (b->type == 3)
            if (const FrHandle edit = Child(PT_BATTLE_EDIT))
                CtlEditGetText(edit, PT_BATTLE_TEXT_A + 1, text);
        text[PT_BATTLE_TEXT_A] = 0;
        // The index is copied out before the join, and the window is closed only if the join has
        // not already taken it down.
        const u32 key = b->index;
        N().join(key, text);
        if (FrFrameIsValid(frame))
            FrFrameDestroy(frame);
    }

    void Confirmed(u32 event) {
        const FrHandle frame = Frame();
        // The battles may have changed while the box was open, so the battle is looked up again by
        // event and joined under its present index.
        const PyCliBattle* b = BattleOfEvent(event);
        if (!b) {
            LogPrintfA(2, "PtBattleGuide: event %u has no battle any more", event);
            return;
        }
        N().join(b->index, u"");
        if (FrFrameIsValid(frame))
            FrFrameDestroy(frame);
    }

    // Outpost kind read on attach and kept for the life of the window; texts, limits and the
    // stored text depend on it.
    u32 m_kind = 0;
    // Set when the window opens outside a known battle outpost; no children exist then.
    bool m_refused = false;
    // Set while code, not the player, changes the list.
    bool m_building = false;
};

}  // namespace

u32 PtBattleTypeSortCode(u32 type) {
    // Indexed by type: type 6 has code 0, type 7 has 1, type 0 has 2, and type 4 comes last with
    // 7. A type of 8 or more gets 0.
    static constexpr u32 kCodes[8] = {2, 3, 5, 4, 7, 6, 0, 1};
    if (type < 8)
        return kCodes[type];
    LogPrintfA(2, "Battle type %u is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!", type);
    return 0;
}

// A row's frame id is its battle index, which leads back to the type. Types 0 and 6 have codes 2
// and 0, so the result is 1 in that order and 0 when swapped; equal codes give 1. A battle that is
// gone counts as code 0.
u32 PtBattleCompare(FrHandle a, FrHandle b) {
    const PyCliBattle* x = N().battle(FrFrameGetId(a));
    const PyCliBattle* y = N().battle(FrFrameGetId(b));
    const u32 cx = x ? PtBattleTypeSortCode(x->type) : 0, cy = y ? PtBattleTypeSortCode(y->type) : 0;
    return cx >= cy ? 1 : 0;
}

// Fills out only when it returns true; on false the record is untouched. The event may be null
// except for types 6 and 7, which fail without one.
bool PtBattleItemTexts(u32 kind, const PyCliBattle& b, const PtBattleEvent* event, PtBattleItemText* out) {
    if (!KnownKind(kind) || !out)
        return false;
    const Name name(b);
    const bool a = kind == PT_BATTLE_KIND_A;
    const auto plain = [&](u32 titleA, u32 descA, u32 titleB, u32 descB, u32 cell) {
        out->title = TextEncodeId(a ? titleA : titleB);
        out->description = TextEncodeId(a ? descA : descB);
        out->cell = cell;
        return true;
    };
    switch (b.type) {
    case 0: return plain(59785, 59786, 59787, 59788, 1);
    case 1:
        // Kind A has no texts for this type, so the zero ids passed for it below are never
        // encoded.
        if (a)
            return false;
        return plain(0, 0, 59892, 59893, 0);
    case 2:
        out->title = TextEncodeIdArgs(a ? 59807 : 59811, {TextArgStr(7, name.text)});
        out->description = TextEncodeIdArgs(a ? 59808 : 59812, {TextArgStr(7, name.text)});
        out->cell = 0;
        return true;
    case 3: return plain(59805, 59806, 59809, 59810, 0);
    case 4:
        out->title = TextEncodeIdArgs(a ? 59791 : 59874, {TextArgStr(7, name.text)});
        out->description = TextEncodeIdArgs(a ? 59792 : 59875, {TextArgStr(7, name.text), TextArgNum(1, b.valueB)});
        out->cell = 0;
        return true;
    case 5: return plain(59789, 59790, 59872, 59873, 0);
    case 6: {
        if (!event)
            return false;
        u32 kindText = kUnknownKindText;
        // The range is checked before the kind is used to look up a text. An event of an unknown
        // kind is logged but still gets its row, with the unknown text in place of the kind.
        if (event->kind < PT_BATTLE_EVENT_KINDS)
            kindText = ConstTournamentKindText(event->kind);
        else
            LogPrintfA(2, "PtBattleGuide: event kind %u has no text", event->kind);
        out->title = TextEncodeIdArgs(a ? 59795 : 59801, {TextArgCoded(10, TextEncodeId(event->name))});
        out->description =
            TextEncodeIdArgs(a ? 59796 : 59802, {TextArgNum(1, event->valueB), TextArgCoded(10, TextEncodeId(kindText)),
                                                 TextArgNum(2, event->valueA)});
        out->cell = 2;
        return true;
    }
    case 7:
        if (!event)
            return false;
        out->title = TextEncodeIdArgs(a ? 59797 : 59803, {TextArgCoded(10, TextEncodeId(event->name))});
        out->description = TextEncodeId(a ? 59798 : 59804);
        out->cell = 3;
        return true;
    // Shares image cell 2 with type 6 but uses fixed texts, so it needs no event.
    case 10: return plain(63135, 63136, 63137, 63138, 2);
    default: return false;
    }
}

// The result holds known, shown and the text id; RefreshMain uses shown to enable the button, not
// to hide it. Type 3 with an empty edit gives {true, false, 63140}, and the same type with text
// gives {true, true, 63140}. Type 7 is turned off only by event kind 1, and type 10 is always off.
PtBattleMainButton PtBattleMainButtonFor(u32 type, bool editHasText, u32 eventKind) {
    switch (type) {
    case PT_BATTLE_NO_TYPE: return {true, false, 59780};
    case 0:
    case 1:
    case 2:
    case 4: return {true, true, 59871};
    case 3: return {true, editHasText, 63140};
    case 5: return {true, true, 63140};
    case 6: return {true, true, 59783};
    case 7: return {true, eventKind != 1, 59784};
    case 10: return {true, false, 59783};
    default: return {false, false, 59780};
    }
}

u32 PtBattleEventStandIn(u32 id, PtBattleEvent*) {
    LogPrintfA(2, "PtBattleGuide: event %u unknown: the mission client's events are not built yet", id);
    return 0;
}

const PtBattleNeighbours* PtBattleDefaultNeighbours() {
    return &s_defaults;
}

// The pointer is kept, not the contents, so the table must stay alive until another one or null is
// set.
void PtBattleSetNeighbours(const PtBattleNeighbours* n) {
    s_n = n ? n : &s_defaults;
}

u32 PtBattleGuideProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Window>(msg, wparam, lparam);
}

u32 PtBattleItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Item>(msg, wparam, lparam);
}
