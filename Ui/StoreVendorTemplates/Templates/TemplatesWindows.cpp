/*
 * Runs the windows that save, manage, move, load and encode skill and equipment templates. Each
 * window is a message procedure: attach allocates a controller struct and builds the child frames,
 * later messages fetch that struct from the frame's instance slot, and detach deletes it. Child
 * notifications go to a Notify function, which asks the list or an edit field for the current
 * state, acts, and then refreshes buttons and summary from it. Creating a frame or sending a
 * message can destroy the window and with it the controller, so the frame handle is tested again
 * before work goes on. Windows ask to be closed, or for another window to open, by broadcasting
 * events through TemplatesN().
 */
#include "Ui/StoreVendorTemplates/Templates/TemplatesWindows.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliHero.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesList.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesSummary.h"

namespace {

// Ids of texts used by these windows alone; they are turned into coded texts with TextEncodeId or
// TextEncodeIdArgs. kWinLiteral is used with one string argument, to show a template name as it
// stands.
constexpr TextId kWinCancel = 24, kWinClose = 40, kWinSave = 50492, kWinRefresh = 59046, kWinNameLabel = 50801,
                 kWinDelete = 54202, kWinMove = 63266, kWinMoveTitle = 63268, kWinMoveLabel = 63267,
                 kWinSkillsTitle = 58904, kWinEquipTitle = 58903, kWinNoTitle = 3, kWinSkillsPage = 54206,
                 kWinEquipPage = 54205, kWinLiteral = 8;
// kWinSummaryStyle contains the 0x400 bit, TEMPLATES_SUMMARY_CODE_BUTTON, so the summaries in the
// save and load windows have the button that opens the code window. kCodeSummaryStyle further down
// lacks that bit.
constexpr u32 kWinEditStyle = 0x8100, kWinSummaryStyle = 0x500, kWinLeftStyle = 0x9080, kWinLabelStyle = 0x100,
              kWinPagesStyle = 0x80, kWinDialogStyle = 0x30, kWinDialogFlags = 65;
// These are passed by address to CTL_TEXT_MSG_SET_COLOUR, so they must stay objects with an
// address and cannot become macros or enum values.
constexpr u32 kWinLeftColour = 0xFFFC423Bu, kWinLabelColour = 0xFFFFEAB8u;
// kWinListMin is the least height kept for a template list. kWinSpacing is mostly used in thirds:
// 9 / 3 = 3 between two neighbouring rows.
constexpr float kWinButtonWidth = 100, kWinListMin = 120, kWinSpacing = 9;

using WinWords = std::vector<TextWord>;

// Takes an owned copy of a coded text, with its terminating zero added after the words
// TextCodedLen counts. Null gives an empty vector, which differs from a coded text of no words:
// that one still holds the zero.
WinWords WinCopy(const TextWord* coded) {
    if (!coded)
        return {};
    WinWords w(coded, coded + TextCodedLen(coded));
    w.push_back(0);
    return w;
}

// Undoes the null case of WinCopy: an empty vector goes back to a null pointer, and its data() is
// not handed on.
const TextWord* WinOrNull(const WinWords& w) {
    return w.empty() ? nullptr : w.data();
}

// Child lookup used throughout: gives 0 for a null parent, for a child that does not exist and for
// one that is already closing. Callers therefore need a single test and send nothing to a frame on
// its way out.
FrHandle WinChild(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// The label travels as the creation parameter of the button class, so no text message is needed
// afterwards.
FrHandle WinButton(FrHandle frame, u32 id, TextId text) {
    return FrFrameCreate(frame, 0, id, UiCtlBtnProc, FrParam(TextEncodeId(text)), nullptr);
}

// Changes the label of an existing button; a button that is absent or closing is skipped.
void WinButtonText(FrHandle frame, u32 id, TextId text) {
    if (const FrHandle b = WinChild(frame, id))
        FrFrameSend(b, CTL_BTN_MSG_SET_TEXT, FrParam(TextEncodeId(text)), 0);
}

// Shown and enabled are set separately because the callers combine them freely: a button can be
// hidden yet enabled, and then appears ready for use at the next change of its shown state.
void WinShow(FrHandle frame, u32 id, bool shown, bool enabled) {
    if (const FrHandle c = WinChild(frame, id)) {
        FrFrameShow(c, shown ? 1 : 0);
        FrFrameEnable(c, enabled ? 1 : 0);
    }
}

// Leaves the shown state as it is, for buttons that stay visible and only turn grey.
void WinEnable(FrHandle frame, u32 id, bool enabled) {
    if (const FrHandle c = WinChild(frame, id))
        FrFrameEnable(c, enabled ? 1 : 0);
}

// True only for a child that is present, shown and enabled, the condition under which WinClick
// passes a click on.
bool WinUsable(FrHandle frame, u32 id) {
    const FrHandle c = WinChild(frame, id);
    return c && FrFrameIsShown(c) && FrFrameIsEnabled(c);
}

// For list messages that carry no parameters, such as open and reread.
void WinListSend(FrHandle frame, u32 list, u32 message) {
    if (const FrHandle l = WinChild(frame, list))
        FrFrameSend(l, message, 0, 0);
}

// As a person would: a hidden or disabled button does nothing.
void WinClick(FrHandle frame, u32 id) {
    if (WinUsable(frame, id))
        FrFrameSend(WinChild(frame, id), CTL_BTN_MSG_CLICK, 0, 0);
}

// The default {0, 1} reads as "a template, but none picked" and is what a missing list yields. The
// pairs mean: {id, 1} a template, {0, 1} no selection, {id, 0} a folder, {0, 0} the item leading
// to the parent folder.
TemplatesListSelection WinSelection(FrHandle list) {
    TemplatesListSelection s{0, 1};
    if (list)
        FrFrameSend(list, TEMPLATES_LIST_MSG_SELECTION, FrParam(&s), 0);
    return s;
}

// Fills in the list's current folder, starting from a lone backslash so that a missing list reads
// as the root. Callers that need a store path skip this first character with + 1, which turns the
// root into an empty string.
void WinFolder(FrHandle list, char16_t (&path)[TEMPLATE_FOLDER_PATH_CHARS]) {
    path[0] = u'\\';
    path[1] = 0;
    if (list)
        FrFrameSend(list, TEMPLATES_LIST_MSG_PATH, FrParam(path), 0);
}

// Posts a chat line with the template type's name as coded argument and one or two strings. The
// second string is for moves, which name the old and the new path.
void WinPost(TextId text, u32 type, const char16_t* first, const char16_t* second = nullptr) {
    // Kept in a local because `kind` points into it until the text has been encoded.
    const WinWords typeName = WinCopy(TemplatesTypeName(0, type));
    const TextArg kind = TextArgCoded(TEXT_ARG_CODED_FIRST, typeName.data());
    if (second)
        TemplatesPostChat(TextEncodeIdArgs(
            text, {kind, TextArgStr(TEXT_ARG_STR_FIRST, first), TextArgStr(TEXT_ARG_STR_FIRST + 1, second)}));
    else
        TemplatesPostChat(TextEncodeIdArgs(text, {kind, TextArgStr(TEXT_ARG_STR_FIRST, first)}));
}

// The red notice over the summary once the window's hero left, naming it;
// false when the window went away meanwhile.
bool WinHeroLeftText(FrHandle frame, u32 id, TextId text, const WinWords& agentName) {
    // The notice is already up, so a repeated call does not create a second child with the same
    // id.
    if (WinChild(frame, id))
        return true;
    const FrHandle notice = FrFrameCreate(frame, kWinLeftStyle, id, UiCtlTextProc, 0, nullptr);
    // Creating the child may have closed the window. Returning false tells the caller that its
    // controller is gone.
    if (!FrFrameIsValid(frame))
        return false;
    // A notice that could not be made is no failure: the window then goes on without it and the
    // result is still true.
    if (FrFrameIsValid(notice)) {
        FrFramePushProc(notice, UiCtlTipProc, 0);
        // Raises the notice above the summary, whose rectangle it shares after the next layout.
        FrFrameSetLayer(notice, 1);
        FrFrameSend(notice, CTL_TEXT_MSG_SET_COLOUR, FrParam(&kWinLeftColour), 0);
        CtlTextSetText(notice,
                       TextEncodeIdArgs(text, {TextArgCoded(TEXT_ARG_CODED_FIRST, WinOrNull(agentName))}));
    }
    return FrFrameIsValid(frame) != 0;
}

// A row of buttons along the bottom edge, each at least 100 wide, from the
// left; the rest of `rect` is left above it.
void WinButtonRow(FrHandle frame, std::initializer_list<u32> ids, FrRect* rect) {
    // `rect` has its bottom at the lower edge, since y grows upwards. Two buttons measuring 80 and
    // 130 wide become 100 and 130, at x 0 and 100.
    float x = rect->left, height = 0;
    for (u32 id : ids) {
        const FrHandle b = WinChild(frame, id);
        // Absent buttons take no room; the next one moves up to their place.
        if (!b)
            continue;
        FrSize size{0, 0};
        FrFrameMeasure(&size, b, FrSize{kWinButtonWidth, 0});
        const float w = size.width > kWinButtonWidth ? size.width : kWinButtonWidth;
        FrFrameSetRect(b, FrPoint{x, rect->bottom}, FrSize{w, size.height});
        x += w;
        if (size.height > height)
            height = size.height;
    }
    // Raises the bottom edge by the tallest button, so what remains in `rect` is the area above
    // the row.
    rect->bottom += height;
}

// The tallest of the given children, measured with the same 100 wide offer as WinButtonRow, so a
// minimum height computed here agrees with the row laid out there. Without any child it is 0.
float WinRowHeight(FrHandle frame, std::initializer_list<u32> ids) {
    float height = 0;
    for (u32 id : ids)
        if (const FrHandle c = WinChild(frame, id)) {
            FrSize size{0, 0};
            FrFrameMeasure(&size, c, FrSize{kWinButtonWidth, 0});
            if (size.height > height)
                height = size.height;
        }
    return height;
}

// ---------------------------------------------------------------- save

struct SaveWin {
    // Also the handle by which code tests whether this struct still exists, as detach frees it
    // along with the frame.
    FrHandle frame;
    // The agent whose template is saved. 0 when the template was handed in ready made, or once the
    // hero has left.
    u32 agent;
    // Copied at attach, so that the notice can still name the hero after it has gone. Empty when
    // there was no agent.
    WinWords agentName;
    // TEMPLATE_TYPE_SKILLS or TEMPLATE_TYPE_EQUIPMENT; decides which of the two templates below is
    // in use.
    u32 type;
    // False only while an agent's equipment is awaited. Until it turns true there is nothing to
    // save and `equipment` is still blank.
    bool ready;
    EquipmentTemplate equipment;
    SkillTemplate skills;
};

// Fetches the controller of a message's frame. It must not be used before attach has stored the
// instance or after detach has cleared it.
SaveWin* SaveOf(const FrMessage* msg) {
    auto* s = static_cast<SaveWin*>(*msg->instance);
    ASSERT_MSG(s, "template save window without controller");
    return s;
}

// The window kind, which tells the two save windows apart in the close event.
u32 SaveKind(const SaveWin* s) {
    return s->type == TEMPLATE_TYPE_SKILLS ? TEMPLATE_WINDOW_SAVE_SKILL : TEMPLATE_WINDOW_SAVE_EQUIP;
}

// Does not destroy the window itself but broadcasts the close event with the window's kind. The
// kind is passed by address of a local, so a receiver has to read it during the broadcast.
void SaveClose(const SaveWin* s) {
    const u32 kind = SaveKind(s);
    TemplatesN().broadcast(TEMPLATE_EVENT_CLOSE, FrParam(&kind), 0);
}

// Leaves an empty name when the edit field is absent, which the callers treat like a field nobody
// typed in.
void SaveName(const SaveWin* s, char16_t (&name)[TEMPLATE_FOLDER_PATH_CHARS]) {
    name[0] = 0;
    if (const FrHandle edit = WinChild(s->frame, TEMPLATES_SAVE_NAME))
        CtlEditGetText(edit, TEMPLATE_FOLDER_PATH_CHARS, name);
}

// Picks one of three states. Waiting for equipment: no Save, Open greyed. Template or no
// selection: Save appears once a name is typed, Open greyed. Folder: Open is live, labelled Open
// or Up, and Save is hidden.
void SaveRefreshButtons(const SaveWin* s) {
    const FrHandle frame = s->frame;
    if (!s->ready) {
        WinShow(frame, TEMPLATES_SAVE_SAVE, false, false);
        WinEnable(frame, TEMPLATES_SAVE_OPEN, false);
        return;
    }
    const TemplatesListSelection sel = WinSelection(WinChild(frame, TEMPLATES_SAVE_LIST));
    // Also true for {0, 1}, the state after typing a name that matches no template. That is how a
    // new name gets its Save button, just as an existing one does for overwriting.
    if (sel.isTemplate) {
        char16_t name[TEMPLATE_FOLDER_PATH_CHARS];
        SaveName(s, name);
        WinShow(frame, TEMPLATES_SAVE_SAVE, name[0] != 0, true);
        WinEnable(frame, TEMPLATES_SAVE_OPEN, false);
        return;
    }
    // Id 0 without the template mark is the parent item, so the button then reads Up.
    WinButtonText(frame, TEMPLATES_SAVE_OPEN, sel.id ? TEMPLATES_TEXT_OPEN : TEMPLATES_TEXT_UP);
    WinEnable(frame, TEMPLATES_SAVE_OPEN, true);
    WinShow(frame, TEMPLATES_SAVE_SAVE, false, false);
}

// The title is the typed name if there is one, otherwise a line naming the agent, otherwise a
// fixed text. The template itself follows in a second message.
void SaveRefreshSummary(const SaveWin* s) {
    const FrHandle summary = WinChild(s->frame, TEMPLATES_SAVE_SUMMARY);
    if (!summary)
        return;
    char16_t name[TEMPLATE_FOLDER_PATH_CHARS];
    SaveName(s, name);
    // Owns the chosen title while the summary reads it, whichever branch built it.
    WinWords title;
    if (name[0])
        title = WinCopy(TextEncodeIdArgs(kWinLiteral, {TextArgStr(TEXT_ARG_STR_FIRST, name)}));
    else if (!s->agentName.empty())
        title = WinCopy(TextEncodeIdArgs(s->type == TEMPLATE_TYPE_SKILLS ? kWinSkillsTitle : kWinEquipTitle,
                                         {TextArgCoded(TEXT_ARG_CODED_FIRST, s->agentName.data())}));
    else
        title = WinCopy(TextEncodeId(kWinNoTitle));
    FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_TITLE, FrParam(title.data()), 0);
    // If setting the title closed the summary, the window may be gone too, so `s` is not read
    // again.
    if (!FrFrameIsValid(summary))
        return;
    // Entry 0 makes the summary show nothing while the equipment is still under way.
    if (!s->ready)
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_ENTRY, 0, 0);
    else if (s->type == TEMPLATE_TYPE_SKILLS)
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_SKILLS, FrParam(&s->skills), 0);
    else
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_EQUIPMENT, FrParam(&s->equipment), 0);
}

// Buttons first, then the summary; the window may close during the first step, hence the test
// between them.
void SaveRefresh(const SaveWin* s) {
    SaveRefreshButtons(s);
    if (FrFrameIsValid(s->frame))
        SaveRefreshSummary(s);
}

// A trailing backslash picks a folder (or ".."); otherwise the template of
// that name, both without regard to case.
void SaveTyped(const SaveWin* s) {
    const FrHandle frame = s->frame;
    const FrHandle list = WinChild(frame, TEMPLATES_SAVE_LIST);
    if (!list)
        return;
    char16_t name[TEMPLATE_FOLDER_PATH_CHARS];
    SaveName(s, name);
    char16_t path[TEMPLATE_FOLDER_PATH_CHARS];
    WinFolder(list, path);
    // The folder path without its leading backslash, the form in which the store functions take it
    // here.
    const char16_t* folder = path + 1;
    const u32 length = StrLenW(name);
    // Example: "Builds\" has length 7, so index 6 is cut and "Builds" is searched among the
    // subfolders.
    if (length && name[length - 1] == u'\\') {
        name[length - 1] = 0;
        bool found = false;
        // Starts as {0, 0}, the parent item, which is just what ".." needs when the search below
        // finds nothing.
        TemplatesListSelection pick{0, 0};
        // The cursor doubles as the folder's id: each call moves it to the next subfolder of
        // `folder`, and 0 starts the walk.
        for (u32 cursor = 0; !found && AcctCliTemplateFolderNext(s->type, folder, &cursor);) {
            const char16_t* full = AcctCliTemplateFolderName(cursor);
            // Only the last part of the folder's path is compared: for "PvP\Builds" that is
            // "Builds". A path without a backslash is compared whole.
            const char16_t* slash = StrFindLastCharW(full, u'\\');
            if (!StrCmpIW(slash ? slash + 1 : full, name)) {
                pick.id = cursor;
                found = true;
            }
        }
        if (!found && !StrCmpW(name, u".."))
            found = true;  // the parent item
        // An unknown folder name changes neither the selection nor the buttons, so the user can go
        // on typing.
        if (!found)
            return;
        FrFrameSend(list, TEMPLATES_LIST_MSG_SELECT, FrParam(&pick), 0);
        if (const FrHandle edit = WinChild(frame, TEMPLATES_SAVE_NAME))
            CtlEditSetText(edit, u"");
    } else {
        // Starts as {0, 1}. Without a match this is still sent, so the template selected before is
        // let go and Save will write a new entry.
        TemplatesListSelection pick{0, 1};
        for (u32 cursor = 0; AcctCliTemplateNextInFolder(s->type, folder, &cursor);)
            if (!StrCmpIW(TemplatesN().entryName(cursor), name)) {
                pick.id = cursor;
                break;
            }
        // Sent in either case, see above; the refresh below then reads the selection back from the
        // list.
        FrFrameSend(list, TEMPLATES_LIST_MSG_SELECT, FrParam(&pick), 0);
    }
    if (FrFrameIsValid(frame))
        SaveRefresh(s);
}

// Joins the list's folder and the typed name to a path, stores the template there, reports the
// result in chat and asks for the window to close, whether or not the store succeeded.
void SaveWrite(const SaveWin* s) {
    char16_t name[TEMPLATE_FOLDER_PATH_CHARS];
    SaveName(s, name);
    // Holds because the Save button is shown only for a name that is not empty, and every edit of
    // the name refreshes that button.
    ASSERT_MSG(name[0], "template saved without a name");
    char16_t folder[TEMPLATE_FOLDER_PATH_CHARS];
    WinFolder(WinChild(s->frame, TEMPLATES_SAVE_LIST), folder);
    char16_t path[TEMPLATE_FOLDER_PATH_CHARS * 2];
    TemplatesJoinPath(folder + 1, name, path);
    // Ranks and counts from the server may exceed what a code carries: such
    // a template is not saved rather than handed to the encoder.
    u32 code = ACCTCLI_TEMPLATE_UNDECODABLE;
    // `code` starts as undecodable, so skipping the store here ends in the "not saved" text
    // without a branch of its own.
    if (s->type == TEMPLATE_TYPE_SKILLS ? !TemplatesSkillsEncodable(s->skills)
                                        : !TemplatesEquipmentEncodable(s->equipment))
        LogPrintfA(2, "Templates: the template to save has no code");
    else if (s->type == TEMPLATE_TYPE_SKILLS)
        AcctCliSaveSkillTemplate(0, path, &s->skills, &code);
    else
        AcctCliSaveEquipmentTemplate(0, path, &s->equipment, &code);
    // Three outcomes: stored, the file could not be written, and everything else, which includes a
    // template the encoder cannot carry.
    const TextId text = code == ACCTCLI_TEMPLATE_DONE         ? TEMPLATES_TEXT_SAVED
                        : code == ACCTCLI_TEMPLATE_FILE_FAILED ? TEMPLATES_TEXT_NOT_WRITTEN
                                                               : TEMPLATES_TEXT_NOT_SAVED;
    WinPost(text, s->type, path);
    if (FrFrameIsValid(s->frame))
        SaveClose(s);
}

// Handles the child frames' notifications by sender id. Buttons react to a click only; other codes
// from them are dropped.
void SaveNotify(SaveWin* s, const FrNotifyRecord* n) {
    // A copy outside the controller, so that the handle can still be tested after a call that
    // freed `s`.
    const FrHandle frame = s->frame;
    switch (n->senderId) {
    case TEMPLATES_SAVE_CANCEL:
        if (n->code == CTL_BTN_CLICKED)
            SaveClose(s);
        return;
    case TEMPLATES_SAVE_OPEN:
        if (n->code == CTL_BTN_CLICKED) {
            WinListSend(frame, TEMPLATES_SAVE_LIST, TEMPLATES_LIST_MSG_OPEN);
            // Opening a folder changes the selection, so the label and state of the Open button
            // are worked out anew.
            if (FrFrameIsValid(frame))
                SaveRefreshButtons(s);
        }
        return;
    case TEMPLATES_SAVE_SAVE:
        if (n->code == CTL_BTN_CLICKED)
            SaveWrite(s);
        return;
    case TEMPLATES_SAVE_REFRESH:
        if (n->code == CTL_BTN_CLICKED)
            WinListSend(frame, TEMPLATES_SAVE_LIST, TEMPLATES_LIST_MSG_REREAD);
        return;
    case TEMPLATES_SAVE_NAME:
        // Typing selects a matching list item. Enter presses Save if it can be pressed, otherwise
        // Open, so Enter on a folder goes into it. Escape drops the keyboard focus and leaves the
        // window open.
        if (n->code == CTL_EDIT_CHANGED)
            SaveTyped(s);
        else if (n->code == CTL_EDIT_ENTER)
            WinClick(frame, WinUsable(frame, TEMPLATES_SAVE_SAVE) ? TEMPLATES_SAVE_SAVE : TEMPLATES_SAVE_OPEN);
        else if (n->code == CTL_EDIT_ESCAPE)
            FrFrameSetFocus(0);
        return;
    case TEMPLATES_SAVE_LIST:
        // The selection record arrives as a pointer in `first`; a null one is ignored.
        if (n->code == TEMPLATES_LIST_SELECTED && n->first) {
            // A selected template puts its name in the field, ready to be overwritten. The parent
            // item, {0, 0}, leaves the typed text alone.
            const auto* sel = reinterpret_cast<const TemplatesListSelection*>(n->first);
            const FrHandle edit = WinChild(frame, TEMPLATES_SAVE_NAME);
            if (edit && sel->isTemplate)
                CtlEditSetText(edit, TemplatesN().entryName(sel->id));
            else if (edit && sel->id)
                CtlEditSetText(edit, u"");
            if (FrFrameIsValid(frame))
                SaveRefresh(s);
        } else if (n->code == TEMPLATES_LIST_CHANGED) {
            // The list's content or folder changed, so the old selection may no longer hold; the
            // refresh asks the list again.
            SaveRefresh(s);
        } else if (n->code == TEMPLATES_LIST_ACTIVATED) {
            // The template under the pointer is overwritten.
            WinClick(frame, TEMPLATES_SAVE_SAVE);
        }
        return;
    default: return;
    }
}

// Builds the children only. The template's data and the state of the buttons follow in
// SaveRefresh, which SaveAttach calls next.
void SaveCreateChildren(SaveWin* s) {
    const FrHandle frame = s->frame;
    WinButton(frame, TEMPLATES_SAVE_CANCEL, kWinCancel);
    WinButton(frame, TEMPLATES_SAVE_OPEN, TEMPLATES_TEXT_OPEN);
    WinButton(frame, TEMPLATES_SAVE_SAVE, kWinSave);
    WinButton(frame, TEMPLATES_SAVE_REFRESH, kWinRefresh);
    if (!FrFrameIsValid(frame))
        return;
    if (const FrHandle edit = FrFrameCreate(frame, kWinEditStyle, TEMPLATES_SAVE_NAME, UiCtlEditProc, 0, nullptr))
        FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, TEMPLATE_FOLDER_PATH_CHARS + 1, 0);
    FrFrameCreate(frame, 0, TEMPLATES_SAVE_LIST, TemplatesList, 0, nullptr);
    FrFrameCreate(frame, kWinSummaryStyle, TEMPLATES_SAVE_SUMMARY, TemplatesSummary, 0, nullptr);
    if (const FrHandle label =
            FrFrameCreate(frame, kWinLabelStyle, TEMPLATES_SAVE_NAME_LABEL, UiCtlTextProc, 0, nullptr)) {
        CtlTextSetText(label, TextEncodeId(kWinNameLabel));
        FrFrameSend(label, CTL_TEXT_MSG_SET_COLOUR, FrParam(&kWinLabelColour), 0);
    }
    if (!FrFrameIsValid(frame))
        return;
    // Agent 0 is passed on as well: it stands for a template that was handed in and belongs to
    // nobody.
    if (const FrHandle summary = WinChild(frame, TEMPLATES_SAVE_SUMMARY))
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_AGENT, s->agent, 0);
    if (const FrHandle list = WinChild(frame, TEMPLATES_SAVE_LIST)) {
        FrFrameSend(list, TEMPLATES_LIST_MSG_AGENT, s->agent, 0);
        // The list gets its agent first and its type second; the type is sent only if the list
        // lived through the first message.
        if (FrFrameIsValid(list))
            FrFrameSend(list, TEMPLATES_LIST_MSG_TYPE, s->type, 0);
    }
}

// Takes the template from one of three sources: built at once from an agent's skills, requested as
// an agent's equipment, or copied from the parameter when no agent is given. Children, first
// refresh and event subscriptions follow in that order.
void SaveAttach(SaveWin* s, const TemplateSaveParam* p) {
    const TemplatesNeighbours& n = TemplatesN();
    ASSERT_MSG(p && p->type <= TEMPLATE_TYPE_EQUIPMENT, "template save window of no type");
    s->type = p->type;
    s->agent = p->agent;
    if (s->agent)
        s->agentName = WinCopy(n.agentName(s->agent));
    // Skills are known at once, with or without an agent, so a skill window is ready before its
    // children exist.
    if (s->type == TEMPLATE_TYPE_SKILLS) {
        if (s->agent)
            TemplatesBuildSkillTemplate(s->agent, &s->skills);
        else
            s->skills = p->data.skill;
        s->ready = true;
    } else if (s->agent) {
        // Only asks for the equipment. `ready` stays false until TEMPLATE_EVENT_EQUIPMENT brings
        // the right container and SaveEquipmentArrived takes it over.
        if (const u32 inventory = n.inventory(s->agent))
            n.requestEquipment(inventory);
    } else {
        // Equipment handed in is packed here like the equipment that arrives by event, so both
        // sources give the summary and the encoder the same form.
        s->equipment = p->data.equipment;
        TemplatesPackEquipment(&s->equipment);
        s->ready = true;
    }
    if (!FrFrameIsValid(s->frame))
        return;
    SaveCreateChildren(s);
    if (!FrFrameIsValid(s->frame))
        return;
    SaveRefresh(s);
    // Comes last, so that neither event finds the window without its children.
    for (u32 id : {TEMPLATE_EVENT_HERO_LEFT, TEMPLATE_EVENT_EQUIPMENT})
        if (FrFrameIsValid(s->frame))
            FrFrameSubscribe(s->frame, id);
}

// Reacts only to the hero this window was opened for. With agent 0 there is nobody left to lose,
// so a second event does nothing.
void SaveHeroLeft(SaveWin* s, const HeroAgent* hero) {
    if (!hero || !s->agent || hero->agent != s->agent)
        return;
    // From here on WinEquipmentArrived refuses late arrivals, as it wants an agent.
    s->agent = 0;
    // A template already taken over no longer depends on the hero and can still be saved. Only a
    // window still waiting has lost its source and shows the notice.
    if (s->ready)
        return;
    const FrHandle frame = s->frame;
    if (!WinHeroLeftText(frame, TEMPLATES_SAVE_HERO_LEFT, TEMPLATES_TEXT_HERO_LEFT, s->agentName))
        return;
    if (const FrHandle list = WinChild(frame, TEMPLATES_SAVE_LIST))
        FrFrameSend(list, TEMPLATES_LIST_MSG_AGENT, 0, 0);
    // With `ready` false this hides Save and greys Open, which leaves Cancel and Refresh.
    if (FrFrameIsValid(frame))
        SaveRefreshButtons(s);
}

// The agent's equipment, packed, when the arrival (0x100000F7) is of the
// container a window of equipment waits for.
bool WinEquipmentArrived(bool ready, u32 type, u32 agent, const u32* payload, EquipmentTemplate* out) {
    // Shared by the save and the code window. It changes `out` only on success, since the
    // equipment is read into a local first.
    const TemplatesNeighbours& n = TemplatesN();
    // `ready` makes this a one-time step: equipment changed later does not replace the template
    // the user is looking at.
    if (ready || type != TEMPLATE_TYPE_EQUIPMENT || !agent || !payload)
        return false;
    // The container is looked up at arrival, and the first word of the payload must name that same
    // container; arrivals for other agents are passed over.
    const u32 inventory = n.inventory(agent);
    EquipmentTemplate t{};
    if (!inventory || payload[0] != inventory || !n.equipment(inventory, &t))
        return false;
    TemplatesPackEquipment(&t);
    *out = t;
    return true;
}

// Arrivals that are not for this window fall through without a refresh.
void SaveEquipmentArrived(SaveWin* s, const u32* payload) {
    if (!WinEquipmentArrived(s->ready, s->type, s->agent, payload, &s->equipment))
        return;
    s->ready = true;
    SaveRefresh(s);
}

// Stacks from the bottom up: buttons, summary, name row, and the list in whatever height is left.
// `rect.bottom` climbs as each row is placed.
void SaveLayout(FrHandle frame, const FrSizeRecord* size) {
    FrRect rect{0, 0, size->clientWidth, size->clientHeight};
    WinButtonRow(frame, {TEMPLATES_SAVE_OPEN, TEMPLATES_SAVE_REFRESH, TEMPLATES_SAVE_SAVE, TEMPLATES_SAVE_CANCEL},
                 &rect);
    // The first of three gaps of 3; SaveMinimum counts them together as one kWinSpacing.
    rect.bottom += kWinSpacing / 3;
    const float width = rect.right - rect.left;
    if (const FrHandle summary = WinChild(frame, TEMPLATES_SAVE_SUMMARY)) {
        FrSize want{0, 0};
        // Offered the full width and no height, the summary answers with the height its wrapped
        // lines need.
        FrFrameMeasure(&want, summary, FrSize{width, 0});
        FrFrameSetRect(summary, FrPoint{rect.left, rect.bottom}, FrSize{width, want.height});
        // The notice covers exactly the summary's place.
        if (const FrHandle left = WinChild(frame, TEMPLATES_SAVE_HERO_LEFT))
            FrFrameSetRect(left, FrPoint{rect.left, rect.bottom}, FrSize{width, want.height});
        rect.bottom += want.height + kWinSpacing / 3;
    }
    // Label and field share one height, the larger of the two.
    const float row = WinRowHeight(frame, {TEMPLATES_SAVE_NAME, TEMPLATES_SAVE_NAME_LABEL});
    float labelWidth = 0;
    if (const FrHandle label = WinChild(frame, TEMPLATES_SAVE_NAME_LABEL)) {
        FrSize want{0, 0};
        FrFrameMeasure(&want, label, FrSize{width, row});
        // 4 is the space between label and field. With a label of 50 in a width of 300 the field
        // starts at 54 and is 246 wide. Without a label it starts at the left edge.
        labelWidth = want.width + 4;
        FrFrameSetRect(label, FrPoint{rect.left, rect.bottom}, FrSize{want.width, row});
    }
    if (const FrHandle edit = WinChild(frame, TEMPLATES_SAVE_NAME))
        FrFrameSetRect(edit, FrPoint{rect.left + labelWidth, rect.bottom},
                       FrSize{width > labelWidth ? width - labelWidth : 0, row});
    rect.bottom += row + kWinSpacing / 3;
    // The height stops at 0 when the rows below already fill the window, so the list never gets a
    // negative size.
    if (const FrHandle list = WinChild(frame, TEMPLATES_SAVE_LIST))
        FrFrameSetRect(list, FrPoint{rect.left, rect.bottom},
                       FrSize{width, rect.top > rect.bottom ? rect.top - rect.bottom : 0});
}

// The summary is measured at the window's width: its lines wrap.
void SaveMinimum(FrHandle frame, float width) {
    float summary = 0;
    if (const FrHandle c = WinChild(frame, TEMPLATES_SAVE_SUMMARY)) {
        FrSize want{0, 0};
        FrFrameMeasure(&want, c, FrSize{width, 0});
        summary = want.height;
    }
    // Example: buttons 24, list 120, name row 20, summary 80 and the three gaps of 3 come to 253.
    const float height = WinRowHeight(frame, {TEMPLATES_SAVE_OPEN, TEMPLATES_SAVE_REFRESH, TEMPLATES_SAVE_SAVE,
                                              TEMPLATES_SAVE_CANCEL}) +
                         kWinListMin + WinRowHeight(frame, {TEMPLATES_SAVE_NAME, TEMPLATES_SAVE_NAME_LABEL}) +
                         summary + kWinSpacing;
    // Clamped before the cast, because a larger value would wrap around in 16 bits. The 0 sets no
    // minimum width here.
    FrFrameSetMinSize(frame, 0, u16(height < 65535 ? height : 65535));
}

// ---------------------------------------------------------------- manage

struct ManagePage {
    // One page exists for each type; both run the same procedure and differ only in `type`.
    FrHandle frame;
    u32 type;
};

// Controller of a manage page; valid between attach and detach, like SaveOf.
ManagePage* PageOf(const FrMessage* msg) {
    auto* p = static_cast<ManagePage*>(*msg->instance);
    ASSERT_MSG(p, "template manage page without controller");
    return p;
}

// For a folder only Open or Up can be used. For a template Open is grey, Delete needs a real id,
// and Move is shown whenever no folder is picked, which is why PageMove checks the id itself.
void PageRefreshButtons(const ManagePage* p) {
    const FrHandle frame = p->frame;
    const TemplatesListSelection sel = WinSelection(WinChild(frame, TEMPLATES_MANAGE_LIST));
    const bool folder = !sel.isTemplate;
    // With a template selected the label keeps its last text, as the button is disabled then
    // anyway.
    if (folder)
        WinButtonText(frame, TEMPLATES_MANAGE_OPEN, sel.id ? TEMPLATES_TEXT_OPEN : TEMPLATES_TEXT_UP);
    WinEnable(frame, TEMPLATES_MANAGE_OPEN, folder);
    WinShow(frame, TEMPLATES_MANAGE_DELETE, sel.isTemplate && sel.id, !folder);
    WinShow(frame, TEMPLATES_MANAGE_MOVE, !folder, true);
}

// Deletes the selected template and reports it in chat. The button that leads here is shown only
// for a selected template with an id, which is what the assertion relies on.
void PageDelete(const ManagePage* p) {
    const TemplatesListSelection sel = WinSelection(WinChild(p->frame, TEMPLATES_MANAGE_LIST));
    ASSERT_MSG(sel.isTemplate && sel.id, "template deleted without a selected template");
    // Name and kind are fetched before the delete, while the id still stands for the entry; the
    // chat line needs both afterwards.
    const std::u16string name = AcctCliTemplateName(sel.id);
    const u32 type = AcctCliTemplateKind(sel.id);
    u32 code = 0;
    AcctCliTemplateDelete(sel.id, &code);
    // Success, a file that could not be removed, and any other result each have their own text.
    WinPost(code == ACCTCLI_TEMPLATE_DONE         ? TEMPLATES_TEXT_DELETED
            : code == ACCTCLI_TEMPLATE_FILE_FAILED ? TEMPLATES_TEXT_NOT_DELETED
                                                   : TEMPLATES_TEXT_DELETE_FAILED,
            type, name.c_str());
}

// Opens the move dialog for the selected template as a child of the page. The dialog gets the
// entry id as its creation parameter and later asks the page for folder and type through
// notifications.
void PageMove(const ManagePage* p) {
    const TemplatesListSelection sel = WinSelection(WinChild(p->frame, TEMPLATES_MANAGE_LIST));
    // {0, 1} means no selection, for which the Move button may be visible all the same.
    if (!sel.isTemplate || !sel.id)
        return;
    // Only one dialog at a time: an open one may belong to another template, so it is replaced
    // rather than reused.
    if (const FrHandle old = WinChild(p->frame, TEMPLATES_MANAGE_DIALOG))
        FrFrameDestroy(old);
    if (!FrFrameIsValid(p->frame))
        return;
    const FrHandle dialog =
        FrFrameCreate(p->frame, kWinDialogStyle, TEMPLATES_MANAGE_DIALOG, TemplatesMoveDialog, FrParam(sel.id), nullptr);
    // The frame is tested before each further step, since pushing a procedure or setting the title
    // may close the dialog.
    if (FrFrameIsValid(dialog))
        FrFramePushProc(dialog, UiCtlDlgProc, kWinDialogFlags);
    if (FrFrameIsValid(dialog))
        FrFrameSetTitle(dialog, TextEncodeIdArgs(kWinMoveTitle, {TextArgStr(TEXT_ARG_STR_FIRST,
                                                                             AcctCliTemplateName(sel.id))}));
    // Puts the keyboard in the name field at once, so the user can type without a click.
    if (FrFrameIsValid(dialog))
        if (const FrHandle edit = WinChild(dialog, TEMPLATES_MOVE_EDIT))
            FrFrameSetFocus(edit);
    // The dialog gets its place from PageLayout, which would otherwise not run until the page is
    // next resized.
    if (FrFrameIsValid(p->frame))
        FrFrameQueueLayout(p->frame);
}

// Besides buttons and list this also answers the questions of the move dialog, by writing into
// memory the dialog points to.
void PageNotify(ManagePage* p, const FrNotifyRecord* n) {
    const FrHandle frame = p->frame;
    switch (n->senderId) {
    case TEMPLATES_MANAGE_CLOSE:
        // The page cannot close the window around it. It tells its parent, and
        // TemplatesManageWindow picks the code up from a page notice.
        if (n->code == CTL_BTN_CLICKED)
            FrFrameNotifyParent(frame, TEMPLATES_MANAGE_CLOSED, 0, 0);
        return;
    case TEMPLATES_MANAGE_DELETE:
        if (n->code == CTL_BTN_CLICKED)
            PageDelete(p);
        return;
    case TEMPLATES_MANAGE_OPEN:
        if (n->code == CTL_BTN_CLICKED) {
            WinListSend(frame, TEMPLATES_MANAGE_LIST, TEMPLATES_LIST_MSG_OPEN);
            // `p` may have been freed while the list opened the folder, so the refresh waits for
            // this test.
            if (FrFrameIsValid(frame))
                PageRefreshButtons(p);
        }
        return;
    case TEMPLATES_MANAGE_REFRESH:
        if (n->code == CTL_BTN_CLICKED)
            WinListSend(frame, TEMPLATES_MANAGE_LIST, TEMPLATES_LIST_MSG_REREAD);
        return;
    case TEMPLATES_MANAGE_MOVE:
        if (n->code == CTL_BTN_CLICKED)
            PageMove(p);
        return;
    case TEMPLATES_MANAGE_LIST:
        // Both a new selection and a changed list can alter what the buttons may do; the state is
        // read back from the list rather than from the record.
        if (n->code == TEMPLATES_LIST_CHANGED || n->code == TEMPLATES_LIST_SELECTED)
            PageRefreshButtons(p);
        return;
    case TEMPLATES_MANAGE_DIALOG:
        // `first` points to a buffer of TEMPLATE_FOLDER_PATH_CHARS characters in MoveOk. The copy
        // is bounded by that same count, so the two sizes have to be changed together.
        if (n->code == TEMPLATES_MOVE_ASK_FOLDER && n->first) {
            char16_t path[TEMPLATE_FOLDER_PATH_CHARS];
            WinFolder(WinChild(frame, TEMPLATES_MANAGE_LIST), path);
            StrCopyW(reinterpret_cast<char16_t*>(n->first), path, TEMPLATE_FOLDER_PATH_CHARS);
        } else if (n->code == TEMPLATES_MOVE_ASK_TYPE && n->first) {
            *reinterpret_cast<u32*>(n->first) = p->type;
        }
        return;
    default: return;
    }
}

// Buttons along the bottom, then a gap of 3, then the list in the remaining height, which is not
// allowed below 0.
void PageLayout(FrHandle frame, const FrSizeRecord* size) {
    FrRect rect{0, 0, size->clientWidth, size->clientHeight};
    WinButtonRow(frame,
                 {TEMPLATES_MANAGE_OPEN, TEMPLATES_MANAGE_REFRESH, TEMPLATES_MANAGE_MOVE, TEMPLATES_MANAGE_DELETE,
                  TEMPLATES_MANAGE_CLOSE},
                 &rect);
    rect.bottom += kWinSpacing / 3;
    if (const FrHandle list = WinChild(frame, TEMPLATES_MANAGE_LIST))
        FrFrameSetRect(list, FrPoint{rect.left, rect.bottom},
                       FrSize{rect.right - rect.left, rect.top > rect.bottom ? rect.top - rect.bottom : 0});
    // The move dialog stands over the middle of the page.
    if (const FrHandle dialog = WinChild(frame, TEMPLATES_MANAGE_DIALOG)) {
        // Example: in a page 400 wide a dialog wanting 260 starts at x = (400 - 260) / 2 = 70.
        // Height is treated the same way.
        FrSize want{0, 0};
        FrFrameMeasure(&want, dialog, FrSize{size->clientWidth, size->clientHeight});
        FrFrameSetRect(dialog, FrPoint{(size->clientWidth - want.width) / 2, (size->clientHeight - want.height) / 2},
                       want);
    }
}

// Creates the children in a state that offers only Close and Refresh; the list's first
// notification brings the others in through PageRefreshButtons.
void PageAttach(ManagePage* p) {
    const FrHandle frame = p->frame;
    WinButton(frame, TEMPLATES_MANAGE_CLOSE, kWinClose);
    WinButton(frame, TEMPLATES_MANAGE_DELETE, kWinDelete);
    WinButton(frame, TEMPLATES_MANAGE_OPEN, TEMPLATES_TEXT_OPEN);
    WinButton(frame, TEMPLATES_MANAGE_REFRESH, kWinRefresh);
    WinButton(frame, TEMPLATES_MANAGE_MOVE, kWinMove);
    if (!FrFrameIsValid(frame))
        return;
    // Set before the list exists, so no button acts on a selection that is not there yet.
    WinShow(frame, TEMPLATES_MANAGE_DELETE, false, true);
    WinEnable(frame, TEMPLATES_MANAGE_OPEN, false);
    WinShow(frame, TEMPLATES_MANAGE_MOVE, false, true);
    // The page manages stored templates and has no agent, so the list is told only its type.
    if (const FrHandle list = FrFrameCreate(frame, 0, TEMPLATES_MANAGE_LIST, TemplatesList, 0, nullptr))
        FrFrameSend(list, TEMPLATES_LIST_MSG_TYPE, p->type, 0);
}

// ---------------------------------------------------------------- move dialog

struct MoveDlg {
    // The move dialog's controller, freed by its detach message.
    FrHandle frame;
    // Id of the template to move; attach asserts that it is not 0.
    u32 entry;
};

// Renames the entry to the typed name in the folder the page's list is showing, so moving means
// opening the target folder first and then confirming. The dialog is destroyed afterwards even if
// the rename failed; the chat line tells the result.
void MoveOk(const MoveDlg* d) {
    const FrHandle frame = d->frame;
    // Preset to the root, which stays in force if the parent does not answer.
    char16_t folder[TEMPLATE_FOLDER_PATH_CHARS] = u"\\";
    // The page writes the answer through this pointer before the call returns.
    FrFrameNotifyParent(frame, TEMPLATES_MOVE_ASK_FOLDER, FrParam(folder), 0);
    if (!FrFrameIsValid(frame))
        return;
    char16_t name[TEMPLATE_FOLDER_PATH_CHARS] = {};
    if (const FrHandle edit = WinChild(frame, TEMPLATES_MOVE_EDIT))
        CtlEditGetText(edit, TEMPLATE_FOLDER_PATH_CHARS, name);
    char16_t path[TEMPLATE_FOLDER_PATH_CHARS * 2];
    // The + 1 drops the leading backslash, as in SaveWrite. A name of several parts is joined as
    // it was typed.
    TemplatesJoinPath(folder + 1, name, path);
    // Copied before the rename, after which the entry would give its new name.
    const std::u16string old = AcctCliTemplateName(d->entry);
    u32 code = 0;
    AcctCliTemplateRename(d->entry, path, &code);
    // A default for the chat line in case the dialog is gone or the parent does not answer.
    u32 type = TEMPLATE_TYPE_SKILLS;
    if (FrFrameIsValid(frame))
        FrFrameNotifyParent(frame, TEMPLATES_MOVE_ASK_TYPE, FrParam(&type), 0);
    // Success names both old and new path, failure only the old one.
    if (code == ACCTCLI_TEMPLATE_DONE)
        WinPost(TEMPLATES_TEXT_MOVED, type, old.c_str(), path);
    else
        WinPost(TEMPLATES_TEXT_NOT_MOVED, type, old.c_str());
    if (FrFrameIsValid(frame))
        FrFrameDestroy(frame);
}

// ---------------------------------------------------------------- load

struct LoadWin {
    // Controller of a load window. Unlike the save window it holds no template: the selected entry
    // is read from its file whenever it is checked or applied.
    FrHandle frame;
    u32 type;
    u32 agent;  // 0 once the hero left
    WinWords agentName;
};

// Controller of a load window, for use after attach and before detach.
LoadWin* LoadOf(const FrMessage* msg) {
    auto* s = static_cast<LoadWin*>(*msg->instance);
    ASSERT_MSG(s, "template load window without controller");
    return s;
}

// Asks for closing by event, with the kind chosen by type, in the same way as SaveClose.
void LoadClose(const LoadWin* s) {
    const u32 kind = s->type == TEMPLATE_TYPE_SKILLS ? TEMPLATE_WINDOW_LOAD_SKILL : TEMPLATE_WINDOW_LOAD_EQUIP;
    TemplatesN().broadcast(TEMPLATE_EVENT_CLOSE, FrParam(&kind), 0);
}

// A template read from its file, with the slot rule applied; false and
// the read's out code when it cannot be read.
struct LoadRead {
    // Only when this is true does the template of the window's type hold data; the other one stays
    // blank.
    bool ok;
    // Lets LoadApply tell a file that could not be read from one whose content did not decode.
    u32 code;
    SkillTemplate skills;
    EquipmentTemplate equipment;
};
// Reads the file anew at each call, so a file changed since the last refresh is noticed at the
// click.
LoadRead LoadReadEntry(const LoadWin* s, u32 entry) {
    const TemplatesNeighbours& n = TemplatesN();
    LoadRead r{false, 0, {}, {}};
    if (s->type == TEMPLATE_TYPE_SKILLS) {
        r.ok = n.readSkills(entry, &r.skills, &r.code) != 0;
    } else {
        r.ok = n.readEquipment(entry, &r.equipment, &r.code) != 0;
        if (r.ok)
            TemplatesPackEquipment(&r.equipment);
    }
    return r;
}

// Whether the template passes against the agent; the reason text, when
// the flags name one, into `tip`. Skills never load while the party is
// locked.
bool LoadPasses(const LoadWin* s, const LoadRead& r, WinWords* tip) {
    // An agent of 0, a hero who left, fails every template, and a template that could not be read
    // fails without a tip.
    if (!s->agent || !r.ok)
        return false;
    // The check fills this with flags, from which the text for the tooltip is chosen.
    u32 reasons = 0;
    if (s->type == TEMPLATE_TYPE_SKILLS) {
        // `tip` is null when LoadApply asks, as only the answer matters there.
        if (!TemplatesCheckSkills(s->agent, &r.skills, &reasons)) {
            if (tip)
                *tip = WinCopy(TemplatesLoadBlockedText(s->agent, reasons, r.skills.primary, r.skills.secondary));
            return false;
        }
        // A locked party fails the template without touching `tip`, so the button goes away
        // without an explanation.
        return !TemplatesN().partyLocked();
    }
    // Filled in by the equipment check. The text function takes two professions, and for equipment
    // the same one serves as both.
    u32 profession = TEMPLATE_NO_PROFESSION;
    if (TemplatesCheckEquipment(s->agent, &r.equipment, &reasons, &profession))
        return true;
    if (tip)
        *tip = WinCopy(TemplatesLoadBlockedText(s->agent, reasons, profession, profession));
    return false;
}

// Works out the buttons from the list's selection. A folder gives Open or Up and no Load. A
// template greys Open and shows Load only if it passes the check; an unsuitable one supplies the
// tooltip text instead.
void LoadRefresh(const LoadWin* s) {
    const FrHandle frame = s->frame;
    const TemplatesListSelection sel = WinSelection(WinChild(frame, TEMPLATES_LOAD_LIST));
    bool loadable = false;
    WinWords tip;
    // Reads and checks a file only for a real selection; {0, 1} and folders skip this and end up
    // not loadable.
    if (sel.isTemplate && sel.id && s->agent)
        loadable = LoadPasses(s, LoadReadEntry(s, sel.id), &tip);
    if (!sel.isTemplate)
        WinButtonText(frame, TEMPLATES_LOAD_OPEN, sel.id ? TEMPLATES_TEXT_OPEN : TEMPLATES_TEXT_UP);
    WinEnable(frame, TEMPLATES_LOAD_OPEN, !sel.isTemplate);
    // A template blocked only for reasons without a text hides Load just the
    // same, with no tooltip.
    WinShow(frame, TEMPLATES_LOAD_LOAD, loadable, sel.isTemplate != 0);
    if (const FrHandle load = WinChild(frame, TEMPLATES_LOAD_LOAD)) {
        // Without a reason the tip is cleared, or the one from the template selected before would
        // stay on the button.
        if (tip.empty())
            FrFrameClearTip(load);
        else
            FrFrameSetTip(load, 0, UiTipProc, tip.data(), u32(tip.size() * sizeof(TextWord)));
    }
}

// The chat line takes three arguments: agent name and type name as coded texts in the first and
// second coded slot, and the template name as a plain string.
void LoadPost(const LoadWin* s, TextId text, const char16_t* name) {
    const WinWords typeName = WinCopy(TemplatesTypeName(0, s->type));
    TemplatesPostChat(TextEncodeIdArgs(text, {TextArgCoded(TEXT_ARG_CODED_FIRST, WinOrNull(s->agentName)),
                                              TextArgCoded(TEXT_ARG_CODED_FIRST + 1, typeName.data()),
                                              TextArgStr(TEXT_ARG_STR_FIRST, name)}));
}

// The check runs again at the click: the server may have changed the
// profession, the observing state or the instance since the last refresh,
// and applying a template that fails its check is never done.
void LoadApply(const LoadWin* s) {
    // The selection is read from the list at this moment and not remembered from the last
    // notification.
    const TemplatesListSelection sel = WinSelection(WinChild(s->frame, TEMPLATES_LOAD_LIST));
    if (!sel.isTemplate || !sel.id)
        return;
    const LoadRead r = LoadReadEntry(s, sel.id);
    // An owned copy, since it is used after the template has been applied.
    const std::u16string name = TemplatesN().entryName(sel.id);
    // Remains the answer when the template was read but failed the check, and for read errors
    // other than the two named below.
    TextId text = TEMPLATES_TEXT_NOT_LOADED;
    // Skills and equipment go to the same agent they were just checked against, with nothing in
    // between.
    if (r.ok && LoadPasses(s, r, nullptr)) {
        if (s->type == TEMPLATE_TYPE_SKILLS)
            TemplatesApplySkills(s->agent, &r.skills);
        else
            TemplatesApplyEquipment(s->agent, &r.equipment);
        text = TEMPLATES_TEXT_LOADED;
    } else if (!r.ok && r.code == ACCTCLI_TEMPLATE_UNDECODABLE) {
        text = TEMPLATES_TEXT_NOT_DECODED;
    } else if (!r.ok && r.code == ACCTCLI_TEMPLATE_FILE_FAILED) {
        text = TEMPLATES_TEXT_NOT_READ;
    }
    LoadPost(s, text, name.c_str());
    // Closes after a failure too; the chat line has given the reason by then.
    if (FrFrameIsValid(s->frame))
        LoadClose(s);
}

// Picking a folder or nothing refreshes the buttons but leaves the last template in the summary.
void LoadSelected(const LoadWin* s, const TemplatesListSelection* sel) {
    LoadRefresh(s);
    const FrHandle summary = WinChild(s->frame, TEMPLATES_LOAD_SUMMARY);
    if (summary && sel && sel->isTemplate && sel->id)
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_ENTRY, sel->id, 0);
}

// Follows the same pattern as SaveNotify, without a name field; a double activation in the list
// stands for the Load button.
void LoadNotify(LoadWin* s, const FrNotifyRecord* n) {
    const FrHandle frame = s->frame;
    switch (n->senderId) {
    case TEMPLATES_LOAD_CANCEL:
        if (n->code == CTL_BTN_CLICKED)
            LoadClose(s);
        return;
    case TEMPLATES_LOAD_LOAD:
        if (n->code == CTL_BTN_CLICKED)
            LoadApply(s);
        return;
    case TEMPLATES_LOAD_OPEN:
        if (n->code == CTL_BTN_CLICKED) {
            WinListSend(frame, TEMPLATES_LOAD_LIST, TEMPLATES_LIST_MSG_OPEN);
            if (FrFrameIsValid(frame))
                LoadRefresh(s);
        }
        return;
    case TEMPLATES_LOAD_REFRESH:
        if (n->code == CTL_BTN_CLICKED)
            WinListSend(frame, TEMPLATES_LOAD_LIST, TEMPLATES_LIST_MSG_REREAD);
        return;
    case TEMPLATES_LOAD_LIST:
        // After a change of the list the summary may show an entry that is no longer there, so it
        // is emptied with entry 0. Selecting a template fills it again.
        if (n->code == TEMPLATES_LIST_CHANGED) {
            LoadRefresh(s);
            if (const FrHandle summary = FrFrameIsValid(frame) ? WinChild(frame, TEMPLATES_LOAD_SUMMARY) : 0)
                FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_ENTRY, 0, 0);
        } else if (n->code == TEMPLATES_LIST_SELECTED) {
            // `first` may be null here; LoadSelected tests the pointer before reading it.
            LoadSelected(s, reinterpret_cast<const TemplatesListSelection*>(n->first));
        } else if (n->code == TEMPLATES_LIST_ACTIVATED) {
            // Goes through WinClick, so a template whose Load button is hidden is not loaded this
            // way either.
            WinClick(frame, TEMPLATES_LOAD_LOAD);
        }
        return;
    default: return;
    }
}

// Builds the window for one agent, refreshes it once and subscribes to the two events that can
// change whether a template may be loaded.
void LoadAttach(LoadWin* s, const TemplateLoadParam* p) {
    // An agent is required here, whereas the save and code windows accept 0: loading needs
    // somebody to load onto.
    ASSERT_MSG(p && p->type <= TEMPLATE_TYPE_EQUIPMENT && p->agent, "template load window of no type or agent");
    s->type = p->type;
    s->agent = p->agent;
    // Copied now because chat lines and the notice still name the hero after it has left.
    s->agentName = WinCopy(TemplatesN().agentName(s->agent));
    const FrHandle frame = s->frame;
    WinButton(frame, TEMPLATES_LOAD_CANCEL, kWinCancel);
    WinButton(frame, TEMPLATES_LOAD_LOAD, TEMPLATES_TEXT_LOAD);
    WinButton(frame, TEMPLATES_LOAD_OPEN, TEMPLATES_TEXT_OPEN);
    WinButton(frame, TEMPLATES_LOAD_REFRESH, kWinRefresh);
    if (!FrFrameIsValid(frame))
        return;
    if (const FrHandle list = FrFrameCreate(frame, 0, TEMPLATES_LOAD_LIST, TemplatesList, 0, nullptr)) {
        FrFrameSend(list, TEMPLATES_LIST_MSG_AGENT, s->agent, 0);
        if (FrFrameIsValid(list))
            FrFrameSend(list, TEMPLATES_LIST_MSG_TYPE, s->type, 0);
    }
    if (!FrFrameIsValid(frame))
        return;
    if (const FrHandle summary = FrFrameCreate(frame, kWinSummaryStyle, TEMPLATES_LOAD_SUMMARY, TemplatesSummary, 0,
                                               nullptr))
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_AGENT, s->agent, 0);
    if (!FrFrameIsValid(frame))
        return;
    LoadRefresh(s);
    // Subscribed last, when list, buttons and summary are in place for the handlers to use.
    for (u32 id : {TEMPLATE_EVENT_HERO_LEFT, TEMPLATE_EVENT_PARTY_LOCK})
        if (FrFrameIsValid(frame))
            FrFrameSubscribe(frame, id);
}

// Loading needs its agent to the end, so unlike SaveHeroLeft there is no case in which the window
// goes on unaffected.
void LoadHeroLeft(LoadWin* s, const HeroAgent* hero) {
    if (!hero || !s->agent || hero->agent != s->agent)
        return;
    // Set before the refresh below, so that LoadPasses fails and Load disappears.
    s->agent = 0;
    const FrHandle frame = s->frame;
    if (!WinHeroLeftText(frame, TEMPLATES_LOAD_HERO_LEFT, TEMPLATES_TEXT_LOAD_HERO_LEFT, s->agentName))
        return;
    if (const FrHandle list = WinChild(frame, TEMPLATES_LOAD_LIST))
        FrFrameSend(list, TEMPLATES_LIST_MSG_AGENT, 0, 0);
    // List and summary are both told that there is no agent any more; the window is tested again
    // in between, as the first message may close it.
    if (const FrHandle summary = FrFrameIsValid(frame) ? WinChild(frame, TEMPLATES_LOAD_SUMMARY) : 0)
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_AGENT, 0, 0);
    if (FrFrameIsValid(frame))
        LoadRefresh(s);
}

// Same stack as SaveLayout without the name row. The minimum height is set here as well, because
// the summary's height at this width has just been measured.
void LoadLayout(FrHandle frame, const FrSizeRecord* size) {
    FrRect rect{0, 0, size->clientWidth, size->clientHeight};
    WinButtonRow(frame, {TEMPLATES_LOAD_OPEN, TEMPLATES_LOAD_REFRESH, TEMPLATES_LOAD_LOAD, TEMPLATES_LOAD_CANCEL},
                 &rect);
    rect.bottom += kWinSpacing / 3;
    const float width = rect.right - rect.left;
    float summaryHeight = 0;
    if (const FrHandle summary = WinChild(frame, TEMPLATES_LOAD_SUMMARY)) {
        FrSize want{0, 0};
        FrFrameMeasure(&want, summary, FrSize{width, 0});
        summaryHeight = want.height;
        FrFrameSetRect(summary, FrPoint{rect.left, rect.bottom}, FrSize{width, want.height});
        // The notice, if there is one, lies over the summary and takes its size.
        if (const FrHandle left = WinChild(frame, TEMPLATES_LOAD_HERO_LEFT))
            FrFrameSetRect(left, FrPoint{rect.left, rect.bottom}, FrSize{width, want.height});
        rect.bottom += want.height + kWinSpacing / 3;
    }
    if (const FrHandle list = WinChild(frame, TEMPLATES_LOAD_LIST))
        FrFrameSetRect(list, FrPoint{rect.left, rect.bottom},
                       FrSize{width, rect.top > rect.bottom ? rect.top - rect.bottom : 0});
    // The list counts with its minimum of 120 instead of its present height; kWinSpacing covers
    // the two gaps of 3 and leaves 3 over.
    const float height = WinRowHeight(frame, {TEMPLATES_LOAD_OPEN, TEMPLATES_LOAD_REFRESH, TEMPLATES_LOAD_LOAD,
                                              TEMPLATES_LOAD_CANCEL}) +
                         kWinListMin + summaryHeight + kWinSpacing;
    // Limited to what 16 bits can hold, as in SaveMinimum.
    FrFrameSetMinSize(frame, 0, u16(height < 65535 ? height : 65535));
}

// ---------------------------------------------------------------- code

struct CodeWin {
    // Controller of a code window, which turns a template into its code and a typed or pasted code
    // back into a template.
    FrHandle frame;
    // Only the template matching `type` is used. After a code that does not decode both are blank.
    EquipmentTemplate equipment;
    SkillTemplate skills;
    // Stays empty when the window was opened without an agent, and then no agent title is sent to
    // the summary.
    WinWords agentName;
    // The agent whose template is shown, or 0 for a window opened with a name and a code.
    u32 agent;
    // False while an agent's equipment is awaited. Decoding the code field sets it too, and that
    // ends the wait.
    bool ready;
    u32 type;
};

// kCodeNameTag marks the text request made in CodeShow, so that FR_MSG_TEXT_READY can recognise
// the answer.
constexpr u32 kCodeButtonStyle = 0x8300, kCodeEditStyle = 0x300, kCodeSummaryStyle = 0x300, kCodeNameTag = 5;
// Counts characters without the terminator; the edit field's capacity and the read buffer each add
// one.
constexpr u32 kCodeFieldChars = 1024;
constexpr float kCodeFieldWidth = 300;

// Controller of a code window, under the same conditions as SaveOf.
CodeWin* CodeOf(const FrMessage* msg) {
    auto* s = static_cast<CodeWin*>(*msg->instance);
    ASSERT_MSG(s, "template code window without controller");
    return s;
}

// `most` does not count the terminator. An absent field gives an empty string.
std::u16string CodeField(const CodeWin* s, u32 id, u32 most) {
    const FrHandle edit = WinChild(s->frame, id);
    if (!edit)
        return {};
    // One element more than `most`, set to zero, so the string built from it ends inside the
    // buffer.
    std::vector<char16_t> text(most + 1, 0);
    CtlEditGetText(edit, most + 1, text.data());
    return text.data();
}

// A null text, such as a parameter without a name, is replaced by a literal, so the edit control
// is not handed a null pointer.
void CodeSetField(const CodeWin* s, u32 id, const char16_t* text) {
    if (const FrHandle edit = WinChild(s->frame, id))
        CtlEditSetText(edit, text ? text : u"");
}

// Load, Save and the link by the decoded template; Load only when it
// passes against the own character. A code that does not decode leaves no
// template behind for Save or Load to use.
void CodeRefreshButtons(CodeWin* s, bool valid) {
    const FrHandle frame = s->frame;
    // Blanked before the checks below, so a template from an earlier code cannot be saved or
    // loaded while the field holds something else.
    if (!valid) {
        s->skills = SkillTemplate{};
        s->equipment = EquipmentTemplate{};
    }
    bool loadable = false;
    const TemplatesNeighbours& n = TemplatesN();
    // The check is against the player's own character, even if the window was opened for another
    // agent. Without an own character Load stays hidden.
    if (const u32 own = n.playerAgent(); valid && own) {
        if (s->type == TEMPLATE_TYPE_SKILLS)
            loadable = !n.partyLocked() && TemplatesCheckSkills(own, &s->skills, nullptr);
        else
            loadable = TemplatesCheckEquipment(own, &s->equipment, nullptr, nullptr) != 0;
    }
    WinShow(frame, TEMPLATES_CODE_LOAD, loadable, true);
    WinShow(frame, TEMPLATES_CODE_SAVE, valid, true);
    // A link needs a name as well as a template; one character is enough to tell whether the name
    // field is filled.
    WinShow(frame, TEMPLATES_CODE_LINK, valid && !CodeField(s, TEMPLATES_CODE_NAME, 1).empty(), true);
}

// Sends the agent title only if there is an agent; for a template without one the name has already
// been sent in CodeAttach.
void CodeRefreshSummary(const CodeWin* s) {
    const FrHandle summary = WinChild(s->frame, TEMPLATES_CODE_SUMMARY);
    if (!summary)
        return;
    if (s->agent && !s->agentName.empty()) {
        const WinWords title =
            WinCopy(TextEncodeIdArgs(s->type == TEMPLATE_TYPE_SKILLS ? kWinSkillsTitle : kWinEquipTitle,
                                     {TextArgCoded(TEXT_ARG_CODED_FIRST, s->agentName.data())}));
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_TITLE, FrParam(title.data()), 0);
        if (!FrFrameIsValid(summary))
            return;
    }
    // While equipment is awaited the summary is emptied. Later it gets the template even if that
    // is blank after a failed decode.
    if (!s->ready)
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_ENTRY, 0, 0);
    else if (s->type == TEMPLATE_TYPE_SKILLS)
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_SKILLS, FrParam(&s->skills), 0);
    else
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_EQUIPMENT, FrParam(&s->equipment), 0);
}

// Runs after each change to the code or name field and when the party lock changes, and makes the
// stored template follow the code field.
void CodeDecode(CodeWin* s) {
    const std::u16string code = CodeField(s, TEMPLATES_CODE_CODE, kCodeFieldChars);
    bool valid;
    if (s->type == TEMPLATE_TYPE_SKILLS) {
        valid = AcctCliTemplateDecodeSkills(code.c_str(), &s->skills) != 0;
    } else {
        // Decoded equipment is packed only when decoding worked; otherwise it is blanked in the
        // next step.
        valid = TemplatesDecodeEquipment(code.c_str(), &s->equipment) != 0;
        if (valid)
            TemplatesPackEquipment(&s->equipment);
    }
    // Must come before the summary: for an invalid code it blanks the templates, and the summary
    // then shows that blank state instead of leftovers.
    CodeRefreshButtons(s, valid);
    // From now on the code field is the source. Equipment still under way is ignored on arrival,
    // because WinEquipmentArrived rejects a window that is ready.
    s->ready = true;
    if (FrFrameIsValid(s->frame))
        CodeRefreshSummary(s);
}

// False (and a log line) for a template no code can carry.
bool CodeEncode(const CodeWin* s, const SkillTemplate& skills, TArray<char16_t>* code) {
    // The skills come as an argument because CodeLink passes an altered copy, while equipment is
    // always taken from the controller.
    if (s->type == TEMPLATE_TYPE_SKILLS ? !TemplatesSkillsEncodable(skills)
                                        : !TemplatesEquipmentEncodable(s->equipment)) {
        LogPrintfA(2, "Templates: the code window's template has no code");
        return false;
    }
    if (s->type == TEMPLATE_TYPE_SKILLS)
        AcctCliTemplateEncodeSkills(&skills, code);
    else
        AcctCliTemplateEncodeEquipment(&s->equipment, code);
    // Callers read the array as a plain string, so a zero is added unless it is there. A code of 3
    // characters without terminator becomes 4 elements; an empty array becomes one zero.
    if (code->Count() == 0 || (*code)[code->Count() - 1] != 0)
        code->Push(0);
    return true;
}

// The way from template to code, the reverse of CodeDecode: writes the code into its field and
// makes the buttons available.
void CodeShow(CodeWin* s) {
    if (!s->ready)
        return;
    TArray<char16_t> code;
    // A template without a code is treated like an invalid one: templates blanked, Load, Save and
    // Link hidden.
    if (!CodeEncode(s, s->skills, &code)) {
        CodeRefreshButtons(s, false);
        return;
    }
    CodeSetField(s, TEMPLATES_CODE_CODE, code.Ptr());
    // Only for the player's own character is a name suggested. The text is requested from the
    // frame and comes back later as FR_MSG_TEXT_READY with this tag, where it is put in the name
    // field.
    if (s->agent && s->agent == TemplatesN().playerAgent())
        FrFrameRequestText(s->frame,
                           TextEncodeIdArgs(s->type == TEMPLATE_TYPE_SKILLS ? TEMPLATES_TEXT_OWN_SKILLS
                                                                           : TEMPLATES_TEXT_OWN_EQUIPMENT,
                                            {TextArgCoded(TEXT_ARG_CODED_FIRST, WinOrNull(s->agentName))}),
                           kCodeNameTag);
    if (FrFrameIsValid(s->frame))
        CodeRefreshButtons(s, true);
}

// Closing by event, with the code window's own two kinds.
void CodeClose(const CodeWin* s) {
    const u32 kind = s->type == TEMPLATE_TYPE_SKILLS ? TEMPLATE_WINDOW_CODE_SKILL : TEMPLATE_WINDOW_CODE_EQUIP;
    TemplatesN().broadcast(TEMPLATE_EVENT_CLOSE, FrParam(&kind), 0);
}

// The check runs again at the click, as in the load window; the window
// stays open either way.
void CodeLoad(CodeWin* s) {
    const TemplatesNeighbours& n = TemplatesN();
    const u32 own = n.playerAgent();
    // The same conditions as in CodeRefreshButtons; if one of them changes, the other has to
    // change with it, or the button and the click disagree.
    const bool passes = own && (s->type == TEMPLATE_TYPE_SKILLS
                                    ? !n.partyLocked() && TemplatesCheckSkills(own, &s->skills, nullptr)
                                    : TemplatesCheckEquipment(own, &s->equipment, nullptr, nullptr) != 0);
    if (!passes) {
        // The template itself is still valid, so true is passed: only Load goes away, Save and
        // Link remain.
        CodeRefreshButtons(s, true);
        return;
    }
    if (s->type == TEMPLATE_TYPE_SKILLS)
        TemplatesApplySkills(own, &s->skills);
    else
        TemplatesApplyEquipment(own, &s->equipment);
}

// Requests a save window for the decoded template by event. The record is a local and valid only
// during the broadcast.
void CodeSave(const CodeWin* s) {
    // Zeroed, so its agent stays 0. That makes SaveAttach copy the data given here instead of
    // building a template from an agent.
    TemplateSaveParam p{};
    p.type = s->type;
    if (s->type == TEMPLATE_TYPE_SKILLS)
        p.data.skill = s->skills;
    else
        p.data.equipment = s->equipment;
    TemplatesN().broadcast(TEMPLATE_EVENT_SAVE, FrParam(&p), 0);
}

// Puts a link of the form [name;code] into the chat: the name "Axe" with the code "ABC" gives
// "[Axe;ABC]".
void CodeLink(const CodeWin* s) {
    // A copy, because the skills are mapped through TemplatesStoredSkill for the link only; the
    // window goes on showing and saving its own.
    SkillTemplate skills = s->skills;
    for (u32& skill : skills.skills)
        skill = TemplatesStoredSkill(skill);
    TArray<char16_t> code;
    // No link without a code; CodeEncode has logged the reason.
    if (!CodeEncode(s, skills, &code))
        return;
    const std::u16string name = CodeField(s, TEMPLATES_CODE_NAME, TEMPLATE_FOLDER_PATH_CHARS - 1);
    const std::u16string link = u"[" + name + u";" + code.Ptr() + u"]";
    TemplatesN().broadcast(TEMPLATE_EVENT_CHAT_INSERT, FrParam(link.c_str()), 0);
}

// Counterpart of SaveEquipmentArrived: it also has to write the code field, which CodeShow does
// before the summary is refreshed.
void CodeEquipmentArrived(CodeWin* s, const u32* payload) {
    if (!WinEquipmentArrived(s->ready, s->type, s->agent, payload, &s->equipment))
        return;
    // Has to be set before CodeShow, which returns at once for a window that is not ready.
    s->ready = true;
    CodeShow(s);
    if (FrFrameIsValid(s->frame))
        CodeRefreshSummary(s);
}

// Sorts by sender id; buttons act on a click, the two fields on a change.
void CodeNotify(CodeWin* s, const FrNotifyRecord* n) {
    switch (n->senderId) {
    case TEMPLATES_CODE_CLOSE:
        if (n->code == CTL_BTN_CLICKED)
            CodeClose(s);
        return;
    case TEMPLATES_CODE_LOAD:
        if (n->code == CTL_BTN_CLICKED)
            CodeLoad(s);
        return;
    case TEMPLATES_CODE_SAVE:
        if (n->code == CTL_BTN_CLICKED)
            CodeSave(s);
        return;
    case TEMPLATES_CODE_LINK:
        if (n->code == CTL_BTN_CLICKED)
            CodeLink(s);
        return;
    case TEMPLATES_CODE_CODE:
    case TEMPLATES_CODE_NAME:
        // A changed name runs the full decode as well, since the Link button depends on the name.
        if (n->code == CTL_EDIT_CHANGED)
            CodeDecode(s);
        return;
    default: return;
    }
}

// Returns the frame even if it is not valid; the text is set only on a valid one.
FrHandle CodeLabel(FrHandle frame, u32 id, TextId text) {
    const FrHandle label = FrFrameCreate(frame, kCodeButtonStyle, id, UiCtlTextProc, 0, nullptr);
    if (FrFrameIsValid(label))
        CtlTextSetText(label, TextEncodeId(text));
    return label;
}

// Fills the window from one of three starts: no agent, with name and code from the parameter; an
// agent whose template is known, shown as a code; or an agent whose equipment still has to arrive.
void CodeAttach(CodeWin* s, const TemplateCodeParam* p) {
    // Agent 0 is allowed here, in contrast to the load window.
    ASSERT_MSG(p && p->type <= TEMPLATE_TYPE_EQUIPMENT, "template code window of no type");
    const TemplatesNeighbours& n = TemplatesN();
    const FrHandle frame = s->frame;
    s->type = p->type;
    s->agent = p->agent;
    // Skills are built at once. Equipment is only requested, and without a container not even
    // that, so the window stays not ready.
    if (s->agent) {
        s->agentName = WinCopy(n.agentName(s->agent));
        if (s->type == TEMPLATE_TYPE_SKILLS) {
            TemplatesBuildSkillTemplate(s->agent, &s->skills);
            s->ready = true;
        } else if (const u32 inventory = n.inventory(s->agent)) {
            n.requestEquipment(inventory);
        }
    }
    // Not made by WinButton because it needs a style of its own.
    FrFrameCreate(frame, kCodeButtonStyle, TEMPLATES_CODE_CLOSE, UiCtlBtnProc, FrParam(TextEncodeId(kWinClose)),
                  nullptr);
    WinButton(frame, TEMPLATES_CODE_LOAD, TEMPLATES_TEXT_LOAD);
    WinButton(frame, TEMPLATES_CODE_SAVE, kWinSave);
    WinButton(frame, TEMPLATES_CODE_LINK, TEMPLATES_TEXT_LINK);
    // Code and name field differ in style and capacity: 1025 for the code,
    // TEMPLATE_FOLDER_PATH_CHARS for the name.
    for (u32 id : {TEMPLATES_CODE_CODE, TEMPLATES_CODE_NAME})
        if (FrFrameIsValid(frame))
            if (const FrHandle edit = FrFrameCreate(frame, id == TEMPLATES_CODE_CODE ? kCodeEditStyle : kCodeButtonStyle,
                                                    id, UiCtlEditProc, 0, nullptr))
                FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY,
                            id == TEMPLATES_CODE_CODE ? kCodeFieldChars + 1 : TEMPLATE_FOLDER_PATH_CHARS, 0);
    if (!FrFrameIsValid(frame))
        return;
    if (const FrHandle summary =
            FrFrameCreate(frame, kCodeSummaryStyle, TEMPLATES_CODE_SUMMARY, TemplatesSummary, 0, nullptr))
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_AGENT, s->agent, 0);
    if (FrFrameIsValid(frame))
        CodeLabel(frame, TEMPLATES_CODE_CODE_LABEL, TEMPLATES_TEXT_CODE_LABEL);
    if (FrFrameIsValid(frame))
        CodeLabel(frame, TEMPLATES_CODE_NAME_LABEL, kWinNameLabel);
    if (!FrFrameIsValid(frame))
        return;
    // The template's name goes both to the summary, as a heading, and to the name field, where the
    // user can change it.
    if (!s->agent) {
        if (const FrHandle summary = WinChild(frame, TEMPLATES_CODE_SUMMARY); summary && p->name && p->name[0]) {
            const WinWords name = WinCopy(TextEncodeIdArgs(kWinLiteral, {TextArgStr(TEXT_ARG_STR_FIRST, p->name)}));
            FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_NAME, FrParam(name.data()), 0);
        }
        CodeSetField(s, TEMPLATES_CODE_NAME, p->name);
        // The code may come without its terminator.
        std::u16string code;
        // Stops at the count or at the first zero, whichever comes first.
        if (p->code)
            for (u32 i = 0; i < p->code->Count() && (*p->code)[i]; ++i)
                code += (*p->code)[i];
        CodeSetField(s, TEMPLATES_CODE_CODE, code.c_str());
        // Decodes explicitly, so buttons and summary do not depend on the field reporting a change
        // made by the program.
        if (FrFrameIsValid(frame))
            CodeDecode(s);
    } else if (s->ready) {
        // Agent with skills: the template exists, and its code is derived from it.
        CodeShow(s);
    } else {
        // Equipment not here yet: Load, Save and Link stay hidden until CodeEquipmentArrived calls
        // CodeShow.
        CodeRefreshButtons(s, false);
    }
    if (!FrFrameIsValid(frame))
        return;
    CodeRefreshSummary(s);
    // No hero event is subscribed to; only the arrival of equipment and the party lock are
    // handled.
    for (u32 id : {TEMPLATE_EVENT_EQUIPMENT, TEMPLATE_EVENT_PARTY_LOCK})
        if (FrFrameIsValid(frame))
            FrFrameSubscribe(frame, id);
}

// One under another from the top: the summary, the name row, the code row
// and the buttons, half a row apart. Frames count y upwards, so each row is
// placed below `top`; null `top` only measures. The height of the content.
float CodeLayout(FrHandle frame, float width, const float* top) {
    float y = 0;  // down from the top
    // Turns a distance from the top into a position counted from the bottom. With top 300, y 40
    // and height 20 the child's lower edge is at 240.
    const auto place = [&](FrHandle child, float x, float w, float h) {
        if (top)
            FrFrameSetRect(child, FrPoint{x, *top - y - h}, FrSize{w, h});
    };
    // Labels and fields share one height: the taller of them, so that a
    // label's margins never squeeze its text away.
    const float row = WinRowHeight(
        frame, {TEMPLATES_CODE_NAME, TEMPLATES_CODE_CODE, TEMPLATES_CODE_NAME_LABEL, TEMPLATES_CODE_CODE_LABEL});
    // Derived from the row height, so the spacing grows along with the text size.
    const float gap = row / 2;
    if (const FrHandle summary = WinChild(frame, TEMPLATES_CODE_SUMMARY)) {
        FrSize want{0, 0};
        FrFrameMeasure(&want, summary, FrSize{width, 0});
        place(summary, 0, width, want.height);
        y += want.height + gap;
    }
    float labelWidth = 0;
    for (u32 id : {TEMPLATES_CODE_NAME_LABEL, TEMPLATES_CODE_CODE_LABEL})
        if (const FrHandle label = WinChild(frame, id)) {
            FrSize want{0, 0};
            FrFrameMeasure(&want, label, FrSize{width, row});
            // One width for both labels, so the two fields begin at the same x. Labels of 40 and
            // 55 give 59, the 4 being the space before the field.
            labelWidth = want.width + 4 > labelWidth ? want.width + 4 : labelWidth;
        }
    for (const auto& [label, field] : {std::pair{TEMPLATES_CODE_NAME_LABEL, TEMPLATES_CODE_NAME},
                                       std::pair{TEMPLATES_CODE_CODE_LABEL, TEMPLATES_CODE_CODE}}) {
        if (const FrHandle l = WinChild(frame, label))
            place(l, 0, labelWidth, row);
        if (const FrHandle f = WinChild(frame, field))
            place(f, labelWidth, kCodeFieldWidth, row);
        // Advances even if label or field is absent, so the rows below keep their place.
        y += row + gap;
    }
    // A first pass finds the tallest button. The second needs this height beforehand, as all
    // buttons get the same one and are placed by their upper edge.
    float height = 0;
    for (u32 id : {TEMPLATES_CODE_CLOSE, TEMPLATES_CODE_SAVE, TEMPLATES_CODE_LOAD, TEMPLATES_CODE_LINK})
        if (const FrHandle b = WinChild(frame, id)) {
            FrSize size{0, 0};
            FrFrameMeasure(&size, b, FrSize{kWinButtonWidth, 0});
            height = size.height > height ? size.height : height;
        }
    float x = 0;
    for (u32 id : {TEMPLATES_CODE_CLOSE, TEMPLATES_CODE_SAVE, TEMPLATES_CODE_LOAD, TEMPLATES_CODE_LINK})
        if (const FrHandle b = WinChild(frame, id)) {
            FrSize size{0, 0};
            FrFrameMeasure(&size, b, FrSize{kWinButtonWidth, 0});
            const float w = size.width > kWinButtonWidth ? size.width : kWinButtonWidth;
            place(b, x, w, height);
            x += w;
        }
    // The last row adds no gap, so this is the height from the top of the summary to the bottom of
    // the buttons.
    return y + height;
}

}  // namespace

// Puts a name behind a folder without adding a separator, so a folder other than the root has to
// bring its own. "PvP\" and "\Axe" give "PvP\Axe", since leading backslashes of the name are
// skipped.
void TemplatesJoinPath(const char16_t* folder, const char16_t* name, char16_t (&out)[TEMPLATE_FOLDER_PATH_CHARS * 2]) {
    while (*name == u'\\')
        ++name;
    u32 at = 0;
    // at + 1 keeps one element free for the terminator. Text that does not fit is cut off without
    // notice.
    for (; *folder && at + 1 < TEMPLATE_FOLDER_PATH_CHARS * 2; ++folder)
        out[at++] = *folder;
    for (; *name && at + 1 < TEMPLATE_FOLDER_PATH_CHARS * 2; ++name)
        out[at++] = *name;
    out[at] = 0;
}

// Message procedure of the save window; messages not handled here, and notifications from frames
// that are not its children, go to the default procedure.
u32 TemplatesSave(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    // Class messages are answered before anything touches the instance, which holds no controller
    // for them.
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "template save window attached twice");
        // wparam points to the creation parameter, which is in turn a pointer to the save record:
        // hence two steps.
        const auto* p = reinterpret_cast<const TemplateSaveParam*>(*reinterpret_cast<const FrParam*>(wparam));
        auto* s = new SaveWin{frame, 0, {}, 0, false, {}, {}};
        *msg->instance = s;
        // The controller is stored before this call, so messages arriving while the default
        // procedure runs already find it.
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            SaveAttach(s, p);
        return r;
    }
    case FR_MSG_DETACH:
        // Ends the life of every SaveWin pointer, including those held by functions further up the
        // call stack.
        delete static_cast<SaveWin*>(*msg->instance);
        *msg->instance = nullptr;
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Only direct children are meant, as ids are unique just within one parent.
        if (n && FrFrameGetParent(n->sender) == frame) {
            SaveNotify(SaveOf(msg), n);
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        // Layout first, then the minimum height, which depends on the new width.
        SaveLayout(frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        SaveMinimum(frame, reinterpret_cast<const FrSizeRecord*>(wparam)->clientWidth);
        return 0;
    case TEMPLATE_EVENT_HERO_LEFT:
        SaveHeroLeft(SaveOf(msg), reinterpret_cast<const HeroAgent*>(wparam));
        return 0;
    case TEMPLATE_EVENT_EQUIPMENT:
        SaveEquipmentArrived(SaveOf(msg), reinterpret_cast<const u32*>(wparam));
        return 0;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Message procedure of one manage page, created by the page control of TemplatesManageWindow once
// for each type.
u32 TemplatesManage(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "template manage page attached twice");
        // Here the creation parameter is the type itself and not a pointer to a record.
        const u32 type = u32(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(type <= TEMPLATE_TYPE_EQUIPMENT, "template manage page of no type");
        auto* p = new ManagePage{frame, type};
        *msg->instance = p;
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            PageAttach(p);
        return r;
    }
    case FR_MSG_DETACH:
        delete static_cast<ManagePage*>(*msg->instance);
        *msg->instance = nullptr;
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The move dialog is a direct child too, so its questions arrive here and are answered by
        // PageNotify.
        if (n && FrFrameGetParent(n->sender) == frame) {
            PageNotify(PageOf(msg), n);
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        PageLayout(frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// The frame around the two manage pages. It needs no controller: the page control keeps the pages,
// and each page keeps its own state.
u32 TemplatesManageWindow(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        FrFrameSetMinSize(frame, TEMPLATES_MANAGE_MIN_WIDTH, TEMPLATES_MANAGE_MIN_HEIGHT);
        // FR_STYLE_FILL_PARENT lets the page control fill the window, so there is no layout code
        // here.
        const FrHandle pages =
            FrFrameCreate(frame, kWinPagesStyle | FR_STYLE_FILL_PARENT, TEMPLATES_MANAGE_PAGES, UiCtlPageProc, 0, nullptr);
        // Both pages use the same procedure; the last value reaches TemplatesManage as its
        // creation parameter.
        const CtlPageRecord skills{TextEncodeId(kWinSkillsPage), 0, 0, TemplatesManage, FrParam(TEMPLATE_TYPE_SKILLS)};
        if (FrFrameIsValid(pages))
            CtlPageAddPage(pages, &skills);
        const CtlPageRecord equipment{TextEncodeId(kWinEquipPage), 0, 1, TemplatesManage,
                                      FrParam(TEMPLATE_TYPE_EQUIPMENT)};
        if (FrFrameIsValid(pages))
            CtlPageAddPage(pages, &equipment);
        // The opening type shows first; "no type" is taken as skills.
        const u32 type = u32(*reinterpret_cast<const FrParam*>(wparam));
        // Selecting comes after both pages were added; 1 is the equipment page, and any type other
        // than equipment selects page 0.
        if (FrFrameIsValid(pages))
            FrFrameSend(pages, CTL_PAGE_MSG_SELECT, type == TEMPLATE_TYPE_EQUIPMENT ? 1 : 0, 0);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // A page's Close button arrives wrapped in a notice of the page control, so the inner code
        // has to be unpacked. Other notices go on to the default procedure.
        if (n && n->senderId == TEMPLATES_MANAGE_PAGES && n->code == CTL_PAGE_NOTICE && n->first &&
            reinterpret_cast<const CtlPageNotice*>(n->first)->code == TEMPLATES_MANAGE_CLOSED) {
            const u32 kind = TEMPLATE_WINDOW_MANAGE;
            TemplatesN().broadcast(TEMPLATE_EVENT_CLOSE, FrParam(&kind), 0);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Message procedure of the move dialog: a name field with label, Move and Cancel. It knows only
// its entry id and learns folder and type from the parent page.
u32 TemplatesMoveDialog(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "template move dialog attached twice");
        // The creation parameter is the entry id itself, passed by PageMove.
        auto* d = new MoveDlg{frame, u32(*reinterpret_cast<const FrParam*>(wparam))};
        ASSERT_MSG(d->entry, "template move dialog without its entry");
        *msg->instance = d;
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        WinButton(frame, TEMPLATES_MOVE_CANCEL, kWinCancel);
        WinButton(frame, TEMPLATES_MOVE_OK, kWinMove);
        FrFrameCreate(frame, kWinEditStyle, TEMPLATES_MOVE_EDIT, UiCtlEditProc, 0, nullptr);
        if (const FrHandle label = FrFrameCreate(frame, 0, TEMPLATES_MOVE_LABEL, UiCtlTextProc, 0, nullptr))
            CtlTextSetText(label, TextEncodeId(kWinMoveLabel));
        if (!FrFrameIsValid(frame))
            return r;
        if (const FrHandle edit = WinChild(frame, TEMPLATES_MOVE_EDIT))
            FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, TEMPLATE_FOLDER_PATH_CHARS + 1, 0);
        // Nothing has been typed yet; the button appears with the first character.
        WinShow(frame, TEMPLATES_MOVE_OK, false, true);
        return r;
    }
    case FR_MSG_DETACH:
        delete static_cast<MoveDlg*>(*msg->instance);
        *msg->instance = nullptr;
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        auto* d = static_cast<MoveDlg*>(*msg->instance);
        // Without a controller the notification goes to the default procedure instead of failing
        // an assertion as in the other windows.
        if (!n || !d || FrFrameGetParent(n->sender) != frame)
            break;
        if (n->senderId == TEMPLATES_MOVE_CANCEL && n->code == CTL_BTN_CLICKED) {
            FrFrameDestroy(frame);
        } else if (n->senderId == TEMPLATES_MOVE_OK && n->code == CTL_BTN_CLICKED) {
            MoveOk(d);
        } else if (n->senderId == TEMPLATES_MOVE_EDIT && n->code == CTL_EDIT_CHANGED) {
            // Follows the length of the text, so the button disappears again when the field is
            // emptied and MoveOk is not reached with an empty name.
            WinShow(frame, TEMPLATES_MOVE_OK, CtlEditGetLength(n->sender) != 0, true);
        }
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam);
        // From the bottom: buttons, a gap of 3, the field, another gap of 3, and the label on top
        // of it.
        FrRect rect{0, 0, size->clientWidth, size->clientHeight};
        WinButtonRow(frame, {TEMPLATES_MOVE_OK, TEMPLATES_MOVE_CANCEL}, &rect);
        const float row = WinRowHeight(frame, {TEMPLATES_MOVE_EDIT, TEMPLATES_MOVE_LABEL});
        const float width = rect.right - rect.left;
        if (const FrHandle edit = WinChild(frame, TEMPLATES_MOVE_EDIT))
            FrFrameSetRect(edit, FrPoint{rect.left, rect.bottom + kWinSpacing / 3}, FrSize{width, row});
        if (const FrHandle label = WinChild(frame, TEMPLATES_MOVE_LABEL))
            FrFrameSetRect(label, FrPoint{rect.left, rect.bottom + row + kWinSpacing * 2 / 3}, FrSize{width, row});
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // Without a place for the answer the default procedure takes over.
        if (m && m->wanted) {
            // With buttons of 24 and a row of 20 the dialog wants 24 + 2 * 20 + 9 = 73 in height
            // and 2 * 100 + 60 = 260 in width. The 9 are the two gaps of the layout and 3 above
            // the label.
            const float row = WinRowHeight(frame, {TEMPLATES_MOVE_EDIT, TEMPLATES_MOVE_LABEL});
            const float buttons = WinRowHeight(frame, {TEMPLATES_MOVE_OK, TEMPLATES_MOVE_CANCEL});
            *m->wanted = FrSize{2 * kWinButtonWidth + 60, buttons + 2 * row + kWinSpacing};
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Message procedure of the load window, built like TemplatesSave, with the party lock as an
// additional event.
u32 TemplatesLoad(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "template load window attached twice");
        // As in TemplatesSave, the creation parameter is a pointer to the record, read through one
        // more level.
        const auto* p = reinterpret_cast<const TemplateLoadParam*>(*reinterpret_cast<const FrParam*>(wparam));
        auto* s = new LoadWin{frame, 0, 0, {}};
        *msg->instance = s;
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            LoadAttach(s, p);
        return r;
    }
    case FR_MSG_DETACH:
        delete static_cast<LoadWin*>(*msg->instance);
        *msg->instance = nullptr;
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n && FrFrameGetParent(n->sender) == frame) {
            LoadNotify(LoadOf(msg), n);
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        LoadLayout(frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case TEMPLATE_EVENT_HERO_LEFT:
        LoadHeroLeft(LoadOf(msg), reinterpret_cast<const HeroAgent*>(wparam));
        return 0;
    case TEMPLATE_EVENT_PARTY_LOCK:
        // The lock enters the result of LoadPasses, so the Load button is worked out again; list
        // and summary are not affected.
        LoadRefresh(LoadOf(msg));
        return 0;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Message procedure of the code window. Apart from the usual messages it receives the suggested
// name as a text answer and sets its minimum size from its own layout.
u32 TemplatesCode(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "template code window attached twice");
        const auto* p = reinterpret_cast<const TemplateCodeParam*>(*reinterpret_cast<const FrParam*>(wparam));
        // Starts not ready and without agent or type; CodeAttach fills these in from the record.
        auto* s = new CodeWin{frame, {}, {}, {}, 0, false, 0};
        *msg->instance = s;
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            CodeAttach(s, p);
        return r;
    }
    case FR_MSG_DETACH:
        delete static_cast<CodeWin*>(*msg->instance);
        *msg->instance = nullptr;
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n && FrFrameGetParent(n->sender) == frame) {
            CodeNotify(CodeOf(msg), n);
            return 0;
        }
        break;
    }
    case FR_MSG_TEXT_READY: {
        const auto* r = reinterpret_cast<const FrTextReady*>(wparam);
        // Other text answers of this frame carry other tags and are ignored.
        if (r && r->tag == kCodeNameTag) {
            CodeWin* s = CodeOf(msg);
            CodeSetField(s, TEMPLATES_CODE_NAME, r->text);
            // The name field may just have been filled, which is what the Link button waits for.
            CodeRefreshButtons(s, true);
        }
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam);
        // First pass only measures, with no frame moved.
        const float height = CodeLayout(frame, size->clientWidth, nullptr);
        // Content hangs from the top of a tall window. In one too low, say 200 for a content of
        // 260, it starts at 260, so the buttons sit at 0 and the upper part is what runs out of
        // view.
        const float top = size->clientHeight > height ? size->clientHeight : height;
        CodeLayout(frame, size->clientWidth, &top);
        FrFrameSetMinSize(frame, 0, u16(height < 65535 ? height : 65535));
        return 0;
    }
    case TEMPLATE_EVENT_EQUIPMENT:
        CodeEquipmentArrived(CodeOf(msg), reinterpret_cast<const u32*>(wparam));
        return 0;
    case TEMPLATE_EVENT_PARTY_LOCK: {
        CodeWin* s = CodeOf(msg);
        // While equipment is awaited the decode must not run: it would read the still unfilled
        // code field, mark the window ready and so make it ignore the arrival.
        if (s->ready)
            CodeDecode(s);
        return 0;
    }
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
