// The template browser list: its items, the tooltip of a template line and
// the wait panel shown while the template service reads a tree.
#include <string>

#include "Base/os/File.h"
#include "Base/os/OsPath.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Account/AcctCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesList.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesSummary.h"

namespace {

constexpr u32 kBrViewStyle = 0x8200, kBrPathFont = 3, kBrItemFont = 16, kBrWaitStyle = 0x80;
constexpr u32 kBrIcon = 0, kBrText = 1;
// Item text starts at 20, which leaves a gap of 4 beside the 16-wide icon. kBrTipWide is both the
// line width at which BrPlaceTip changes placement and the horizontal offset it then uses.
constexpr float kBrIconSize = 16, kBrTextLeft = 20, kBrTipWide = 250, kBrFade = 0.25f;
// Private: lparam receives the item's controller (the comparator's key).
constexpr u32 kBrMsgKey = 0x7FFFFF00;

// ---------------------------------------------------------------- items

struct BrItem {
    FrHandle frame;
    bool folder;
    // Mirrors the list's selection as told by the SELECT and UNSELECT messages; it only drives the
    // text colour.
    bool selected;
    // Cached result of BrNotLoadable. It is part of the sort key, so a change must reach the list
    // as a note or the line stays in its old place.
    bool notLoadable;
    u32 id;  // folder id (0 "..") or template entry id
    // Always 0 for folders; 0 on an entry means that no agent is set and nothing is checked.
    u32 agent;
    std::u16string name;
};

// One image list per item class, loaded when that class registers and closed when it unregisters.
// Both come from the same file, but each class owns its own handle, so neither depends on the
// other's lifetime.
HFrameImageList s_folderIcons = nullptr, s_entryIcons = nullptr;

HFrameImageList BrLoadIcons() {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(TEMPLATES_LIST_ICON_FILE, name);
    return FrImageListCreateFromFile(17, 7, 10, 16, 16, 64, 16, name, 3);
}

// Valid between attach and detach only; a message that needs the controller outside that span
// stops at the assertion.
BrItem* BrItemOf(const FrMessage* msg) {
    auto* i = static_cast<BrItem*>(*msg->instance);
    ASSERT_MSG(i, "template list item without controller");
    return i;
}

// Reaches a line's controller through its frame with the private key message. A frame that does
// not answer leaves the pointer null and trips the assertion. The result belongs to the item and
// dies with it, so copy what must outlive a clear, as BrReread does with the name.
const BrItem* BrKey(FrHandle item) {
    const BrItem* key = nullptr;
    FrFrameSend(item, kBrMsgKey, 0, FrParam(&key));
    ASSERT_MSG(key, "template list holds a foreign item");
    return key;
}

void BrItemPaintText(BrItem* i) {
    const FrHandle text = FrFrameGetChild(i->frame, kBrText);
    // The text child is missing until attach has made it, so an early call does nothing and
    // BrItemAttach paints again afterwards.
    if (!text)
        return;
    const u32 colour = TemplatesItemColour(i->selected, i->notLoadable);
    FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
}

// With no agent every template counts as loadable.
bool BrNotLoadable(const BrItem* i) {
    if (!i->agent)
        return false;
    const TemplatesNeighbours& n = TemplatesN();
    u32 code = 0, reasons = 0;
    if (n.entryType(i->id) == TEMPLATE_TYPE_EQUIPMENT) {
        EquipmentTemplate t{};
        // An entry that cannot be read counts as not loadable, and the agent checks are not
        // reached.
        if (!n.readEquipment(i->id, &t, &code))
            return true;
        // Packing comes before the check, so items in the slots that are never stored cannot
        // influence the result.
        TemplatesPackEquipment(&t);
        u32 profession = 0;
        return !TemplatesCheckEquipment(i->agent, &t, &reasons, &profession);
    }
    SkillTemplate t{};
    if (!n.readSkills(i->id, &t, &code))
        return true;
    // Only the verdict is kept here; the reason flags are dropped.
    return !TemplatesCheckSkills(i->agent, &t, &reasons);
}

// Lines at least 250 wide get the tip at a fixed offset of 250; narrower ones use the other
// placement with no offset. A width of 250 takes the first branch and 249 the second. The width
// changes with layout, so this runs again on every resize of an entry line.
void BrPlaceTip(BrItem* i, float width) {
    if (width >= kBrTipWide)
        FrFrameSetTipPlacement(i->frame, 3, 10, FrPoint{kBrTipWide, 0});
    else
        FrFrameSetTipPlacement(i->frame, 5, 10, FrPoint{0, 0});
}

// The tip's record carries the agent, so it has to be set again whenever the agent changes, not
// just moved.
void BrSetTip(BrItem* i, float width) {
    const TemplatesTipParam p{i->id, i->agent};
    FrFrameSetTip(i->frame, 0, TemplatesTip, &p, sizeof p);
    BrPlaceTip(i, width);
}

float BrWidth(FrHandle frame) {
    FrPoint pos{};
    FrSize size{}, parent{};
    u32 flags = 0;
    FrFrameGetGeometry(frame, &pos, &size, &parent, &flags);
    return size.width;
}

// Runs the check again and acts only when the answer differs from the cached one, so a broadcast
// that changes nothing causes no repaint and no resort. On a change the parent is told, and
// BrListNote then moves the line to its new sorted place.
void BrRecheck(BrItem* i, bool notify) {
    const bool grey = BrNotLoadable(i);
    if (grey == i->notLoadable || !FrFrameIsValid(i->frame))
        return;
    i->notLoadable = grey;
    BrItemPaintText(i);
    FrFrameInvalidateLayers(i->frame, 1);
    if (notify)
        FrFrameNotifyParent(i->frame, TEMPLATES_ITEM_LOADABILITY, 0, 0);
}

void BrItemAttach(const FrMessage* msg, FrParam wparam, bool folder) {
    const FrHandle frame = msg->frame;
    // The attach parameter points at the creation parameter, which is itself the record's address,
    // hence the two steps.
    const auto* p = reinterpret_cast<const TemplatesListItemParam*>(*reinterpret_cast<const FrParam*>(wparam));
    // Id 0 is legal for a folder, where it means the \"..\" line, but never for a template entry.
    ASSERT_MSG(p && (folder || p->id), "template list item without its record");
    auto* i = new BrItem{frame, folder, false, false, p->id, folder ? 0u : p->agent, {}};
    *msg->instance = i;
    if (folder) {
        const char16_t* name = p->id ? AcctCliTemplateFolderName(p->id) : u"..";
        // The service names a folder by its path below the root, and the line shows the last part
        // only: Builds\\Arena becomes Arena, while Builds has no backslash and is shown whole.
        const char16_t* slash = StrFindLastCharW(name, u'\\');
        i->name = slash ? slash + 1 : name;
    } else {
        const char16_t* name = TemplatesN().entryName(p->id);
        i->name = name ? name : u"";
        i->notLoadable = BrNotLoadable(i);
    }
    // Image 0 is an ordinary folder, 1 the \"..\" line and 2 a template entry.
    const CtlImageRef icon{folder ? s_folderIcons : s_entryIcons, folder ? (p->id ? 0 : 1) : 2};
    if (const FrHandle c = FrFrameCreate(frame, 0, kBrIcon, CtlImageListProc, FrParam(&icon), nullptr))
        FrFrameSetMouseMask(c, 0, ~0u);
    // Creating a child can run code that destroys this frame, and detach deletes the controller.
    // The frame is therefore tested before i is used again.
    if (!FrFrameIsValid(frame))
        return;
    if (const FrHandle t = FrFrameCreate(frame, 0, kBrText, UiCtlTextProc, 0, nullptr)) {
        FrFrameSetMouseMask(t, 0, ~0u);
        FrFrameSetFont(t, kBrItemFont);
        CtlTextSetPlainText(t, i->name.c_str());
    }
    if (!FrFrameIsValid(frame))
        return;
    // Has to follow the creation of the text child, because BrItemPaintText does nothing without
    // one.
    BrItemPaintText(i);
    if (!folder) {
        // The width is not known yet, so 0 selects the narrow placement until the first resize
        // corrects it.
        BrSetTip(i, 0);
        FrFrameSubscribe(frame, TEMPLATE_EVENT_ENTRY_CHANGED);
        FrFrameSubscribe(frame, TEMPLATE_EVENT_SECONDARY_BITS);
    }
}

// Shared procedure of both line classes. TemplatesFolderItem and TemplatesEntryItem differ only in
// the folder flag, which picks the icon list, the meaning of the value message, and whether tips,
// agents and entry broadcasts apply.
u32 BrItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam, bool folder) {
    const FrHandle frame = msg->frame;
    HFrameImageList& icons = folder ? s_folderIcons : s_entryIcons;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: return 0;
    case FR_MSG_CLASS_REGISTER:
        icons = BrLoadIcons();
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(icons);
        icons = nullptr;
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "template list item attached twice");
        // The base class attaches first; the controller is only made if the frame survived that.
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            BrItemAttach(msg, wparam, folder);
        return r;
    }
    case FR_MSG_DETACH:
        delete static_cast<BrItem*>(*msg->instance);
        *msg->instance = nullptr;
        break;
    case FR_MSG_MARGINS:
        if (lparam)
            *reinterpret_cast<FrRect*>(lparam) = FrRect{1, 0, 1, 2};
        return 0;
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize text{0, 0};
        if (const FrHandle t = FrFrameGetChild(frame, kBrText))
            FrFrameMeasure(&text, t, FrSize{0, 0});
        // The wanted width is the text plus its left offset, and the height is never below icon
        // size plus 4. Text of 100 by 14 asks for 120 by 20, and text of 100 by 24 asks for 120 by
        // 24.
        if (m && m->wanted)
            *m->wanted = FrSize{text.width + kBrTextLeft, text.height > kBrIconSize + 4 ? text.height : kBrIconSize + 4};
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam);
        const float w = size->clientWidth, h = size->clientHeight;
        if (const FrHandle c = FrFrameGetChild(frame, kBrIcon))
            FrFrameSetRect(c, FrPoint{0, (h - kBrIconSize) / 2}, FrSize{kBrIconSize, kBrIconSize});
        // The text takes what is left of the icon column, and its width is held at 0 when the line
        // is narrower than 20 so that it never goes negative.
        if (const FrHandle t = FrFrameGetChild(frame, kBrText))
            FrFrameSetRect(t, FrPoint{kBrTextLeft, 0}, FrSize{w > kBrTextLeft ? w - kBrTextLeft : 0, h});
        if (!folder)
            BrPlaceTip(BrItemOf(msg), w);
        return 0;
    }
    // The highlight is drawn only while the line is hovered, so entering and leaving must both
    // mark layer 1 for repainting.
    case FR_MSG_HOVER:
        FrFrameInvalidateLayers(frame, 1);
        break;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p && (p->dirty & 1) && FrFrameIsHovered(frame))
            UiArtDrawHighlight(frame, p->frame, 0, 0, 1, nullptr);
        break;
    }
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m && m->button == 0 && m->held) {
            // A double click reports the press first and the double click second. The parent may
            // destroy this line while handling the first note, so the frame is tested in between.
            FrFrameNotifyParent(frame, TEMPLATES_ITEM_PRESSED, 0, 0);
            if ((m->doubleClick & 1) && FrFrameIsValid(frame))
                FrFrameNotifyParent(frame, TEMPLATES_ITEM_DOUBLE_CLICKED, 0, 0);
            return 0;
        }
        break;
    }
    case kBrMsgKey:
        *reinterpret_cast<const BrItem**>(lparam) = BrItemOf(msg);
        return 0;
    case TEMPLATES_ITEM_MSG_UNSELECT:
    case TEMPLATES_ITEM_MSG_SELECT: {
        BrItem* i = BrItemOf(msg);
        const bool select = msg->id == TEMPLATES_ITEM_MSG_SELECT;
        // The two messages must alternate strictly; a repeated one means that the list and its
        // lines disagree about the selection.
        ASSERT_MSG(i->selected != select, "template list item selected twice or unselected twice");
        i->selected = select;
        BrItemPaintText(i);
        return 0;
    }
    case TEMPLATES_ITEM_MSG_IS_FOLDER: return folder ? 1 : 0;
    case TEMPLATES_ITEM_MSG_NAME:
        if (auto* out = reinterpret_cast<TArray<char16_t>*>(wparam)) {
            const BrItem* i = BrItemOf(msg);
            // The count includes the terminating zero, so a name of 5 characters sets 6 elements.
            out->SetCount(u32(i->name.size()) + 1);
            for (u32 k = 0; k < i->name.size(); ++k)
                (*out)[k] = i->name[k];
            (*out)[u32(i->name.size())] = 0;
        }
        return 0;
    // The answer depends on the class: a folder line returns its folder id, with 0 for \"..\", and
    // an entry line returns 1 when it is not loadable and 0 when it is. Ask IS_FOLDER first if the
    // kind is unknown.
    case TEMPLATES_ITEM_MSG_VALUE: {
        const BrItem* i = BrItemOf(msg);
        return folder ? i->id : (i->notLoadable ? 1 : 0);
    }
    // The new agent is stored before the tip and the check, since both read it from the
    // controller. The current width is fetched because no resize follows to correct the tip's
    // placement.
    case TEMPLATES_ITEM_MSG_AGENT:
        if (!folder) {
            BrItem* i = BrItemOf(msg);
            i->agent = u32(wparam);
            BrSetTip(i, BrWidth(frame));
            BrRecheck(i, true);
        }
        return 0;
    // This broadcast carries the entry id itself in wparam, unlike the next one, where wparam is
    // the address of the agent id.
    case TEMPLATE_EVENT_ENTRY_CHANGED:
        if (!folder && u32(wparam) == BrItemOf(msg)->id)
            BrRecheck(BrItemOf(msg), true);
        return 0;
    case TEMPLATE_EVENT_SECONDARY_BITS:
        if (!folder && wparam && *reinterpret_cast<const u32*>(wparam) == BrItemOf(msg)->agent)
            BrRecheck(BrItemOf(msg), true);
        return 0;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ---------------------------------------------------------------- the list

struct BrList {
    FrHandle frame;
    // Always begins with a backslash: a lone backslash is the root, and \\Builds a folder below
    // it. BrServicePath and the \"..\" test in BrRefill both rely on that first character.
    char16_t path[TEMPLATE_FOLDER_PATH_CHARS];
    u32 agent;
    // TEMPLATE_TYPE_NONE means that the list shows no tree; it is then empty and its path line
    // blank.
    u32 type;
    bool rereading;  // the service's read broadcast comes inside our own call
};

BrList* BrListOf(const FrMessage* msg) {
    auto* l = static_cast<BrList*>(*msg->instance);
    ASSERT_MSG(l, "template list without controller");
    return l;
}

// Answers 1 only when a sorts after b; equal keys give 0. Loadability is part of the key, which is
// why a changed entry has to be resorted. The keys borrow the item names and are used only within
// this call.
u32 BrCompare(FrHandle a, FrHandle b) {
    const BrItem* x = BrKey(a);
    const BrItem* y = BrKey(b);
    const TemplatesListKey kx{!x->folder, x->folder && !x->id, x->notLoadable, x->name.c_str()};
    const TemplatesListKey ky{!y->folder, y->folder && !y->id, y->notLoadable, y->name.c_str()};
    return TemplatesListCompare(kx, ky) > 0 ? 1 : 0;
}

// The item list is the content of the view child, so this is 0 as long as the view does not exist;
// callers test for that.
FrHandle BrItems(FrHandle frame) {
    const FrHandle view = FrFrameGetChild(frame, TEMPLATES_LIST_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

// The folder as the template service names it: no leading backslash, the
// root empty.
const char16_t* BrServicePath(const BrList* l) {
    return l->path + 1;
}

void BrShowPath(const BrList* l) {
    const FrHandle line = FrFrameGetChild(l->frame, TEMPLATES_LIST_PATH_LINE);
    if (!line)
        return;
    if (l->type == TEMPLATE_TYPE_NONE) {
        CtlTextSetPlainText(line, u"");
        return;
    }
    char16_t root[OS_MAX_PATH] = {};
    AcctCliTemplateRootPath(l->type, root);
    std::u16string text = root;
    // The path brings its own leading backslash, so the root and the folder join without a
    // separator.
    text += l->path;
    CtlTextSetPlainText(line, text.c_str());
}

void BrAddEntry(const BrList* l, FrHandle items, u32 entry) {
    const TemplatesListItemParam p{entry, l->agent};
    // Entry 5 gets item id 11 and folder 5 gets item id 10, so the two kinds never collide in one
    // list.
    const CtlFrameListItem item{0, TemplateListItemId(entry, true), TemplatesEntryItem, FrParam(&p)};
    CtlFrameListAddItem(items, &item);
}

// Empties the list and fills it again from the service for the current folder. The tree must
// already be read. Line order during filling does not matter, because the comparator is put back
// at the end.
void BrRefill(BrList* l) {
    ASSERT_MSG(l->type != TEMPLATE_TYPE_NONE && AcctCliTemplateIsScanned(l->type),
               "template list refilled without a read tree");
    const FrHandle frame = l->frame;
    const FrHandle items = BrItems(frame);
    if (!items)
        return;
    u32 selected = 0;
    // The flag is needed beside the id, because 0 is a valid selection: the \"..\" line.
    const bool had = CtlFrameListGetSelection(items, &selected) != 0;
    FrFrameSend(items, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
    // Filled unsorted and sorted once: one insertion walk per item would be
    // quadratic in a folder of thousands of templates.
    CtlFrameListSetComparator(items, nullptr);
    if (!FrFrameIsValid(frame))
        return;
    // A character after the leading backslash means a folder below the root, and only there is a
    // way up offered.
    if (l->path[1]) {
        const TemplatesListItemParam p{0, 0};
        const CtlFrameListItem item{0, TEMPLATE_ITEM_PARENT, TemplatesFolderItem, FrParam(&p)};
        CtlFrameListAddItem(items, &item);
    }
    // The cursor starts at 0 and holds the id of the folder found after each step. Adding an item
    // can destroy the list, so the frame is tested before l is read for the next step.
    for (u32 cursor = 0; FrFrameIsValid(frame) && AcctCliTemplateFolderNext(l->type, BrServicePath(l), &cursor);) {
        const TemplatesListItemParam p{cursor, 0};
        const CtlFrameListItem item{0, TemplateListItemId(cursor, false), TemplatesFolderItem, FrParam(&p)};
        CtlFrameListAddItem(items, &item);
    }
    for (u32 cursor = 0; FrFrameIsValid(frame) && AcctCliTemplateNextInFolder(l->type, BrServicePath(l), &cursor);)
        BrAddEntry(l, items, cursor);
    if (!FrFrameIsValid(frame))
        return;
    CtlFrameListSetComparator(items, BrCompare);
    // The old id is selected again only if the new contents have it. After going up from \\A\\B to
    // \\A, a selected \"..\" stays selected, since it is id 0 in both places.
    if (had && CtlFrameListGetItem(items, selected))
        CtlFrameListSelect(items, selected);
}

void BrDropWait(const BrList* l) {
    if (const FrHandle wait = FrFrameGetChild(l->frame, TEMPLATES_LIST_WAIT))
        FrFrameDestroy(wait);
}

// A reread gives every entry a new id: the selection is found again by
// kind and name.
void BrReselect(FrHandle items, bool folder, const std::u16string& name) {
    FrHandle item = 0;
    u32 id = 0;
    for (CtlFrameListGetRelative(items, CTL_FRAMELIST_FIRST, 0, &item, &id); item;) {
        const BrItem* key = BrKey(item);
        if (key->folder == folder && key->name == name) {
            CtlFrameListSelect(items, id);
            return;
        }
        // The item is cleared before each step so that the loop ends when there is no following
        // line.
        u32 next = 0;
        item = 0;
        CtlFrameListGetRelative(items, CTL_FRAMELIST_AFTER, id, &item, &next);
        id = next;
    }
}

// Drops the service's tree and reads it again. If the tree is ready when scan returns, the list is
// refilled here and the selection found by name; otherwise the wait panel goes up and the SCANNED
// broadcast completes the work.
void BrReread(BrList* l) {
    const FrHandle frame = l->frame;
    bool had = false, folder = false;
    std::u16string name;
    if (const FrHandle items = BrItems(frame)) {
        u32 id = 0;
        if (CtlFrameListGetSelection(items, &id))
            if (const FrHandle item = CtlFrameListGetItem(items, id)) {
                const BrItem* key = BrKey(item);
                had = true;
                folder = key->folder;
                // Copied, not referenced: the key belongs to a line that the refill destroys.
                name = key->name;
            }
    }
    // Makes the SCANNED handler ignore a broadcast sent during these calls, so the refill happens
    // once, below.
    l->rereading = true;
    AcctCliTemplateUnload(l->type);
    if (FrFrameIsValid(frame))
        TemplatesN().scan(l->type);
    // A dead frame has already deleted l, so the flag must not be written in that case.
    if (!FrFrameIsValid(frame))
        return;
    l->rereading = false;
    BrShowPath(l);
    if (AcctCliTemplateIsScanned(l->type)) {
        BrRefill(l);
        if (const FrHandle items = BrItems(frame); had && items && FrFrameIsValid(frame))
            BrReselect(items, folder, name);
        return;
    }
    // A repeated reread keeps the panel that is already up.
    if (!FrFrameGetChild(frame, TEMPLATES_LIST_WAIT)) {
        const TemplatesWaitParam p{l->type, 0};
        if (const FrHandle wait = FrFrameCreate(frame, kBrWaitStyle, TEMPLATES_LIST_WAIT, TemplatesWait, FrParam(&p),
                                                nullptr))
            FrFrameSetLayer(wait, 1);
    }
}

// Goes into the folder behind a list item; template items are ignored. Item 0 goes one level up,
// and item 10, for example, opens folder 5.
void BrOpen(BrList* l, u32 itemId) {
    if (TemplateListItemIsTemplate(itemId))
        return;
    const u32 folder = TemplateListItemEntry(itemId);
    if (!folder) {
        TemplatesFolderPathUp(l->path);
    } else {
        // The service's name has no leading backslash, so one is added to match the form of
        // l->path. If the path routine refuses it, the list stays as it is.
        std::u16string full = u"\\";
        full += AcctCliTemplateFolderName(folder);
        if (!TemplatesFolderPathOpen(l->path, full.c_str()))
            return;
    }
    BrShowPath(l);
    BrRefill(l);
}

void BrSetType(BrList* l, u32 type) {
    ASSERT_MSG(type <= TEMPLATE_TYPE_NONE, "template list of no type");
    // Setting the same type again keeps folder and selection; reading the files anew needs the
    // REREAD message.
    if (type == l->type)
        return;
    // A wait panel belongs to the old type's read, and its SCANNED broadcast would be ignored once
    // the type has changed, so the panel is removed here.
    BrDropWait(l);
    l->type = type;
    // Another type's folders are not this tree's.
    l->path[0] = u'\\';
    l->path[1] = 0;
    if (type != TEMPLATE_TYPE_NONE) {
        BrReread(l);
        return;
    }
    if (const FrHandle items = BrItems(l->frame))
        FrFrameSend(items, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
    if (FrFrameIsValid(l->frame))
        BrShowPath(l);
}

// Turns the item list's notes into this control's own for the owner. Opening a folder and
// resorting a line are handled here; activation and selection are passed up.
void BrListNote(BrList* l, const FrNotifyRecord* n) {
    const FrHandle frame = l->frame;
    switch (n->code) {
    case CTL_FRAMELIST_ITEM_NOTE: {
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        if (!note)
            return;
        if (note->code == TEMPLATES_ITEM_DOUBLE_CLICKED) {
            if (TemplateListItemIsTemplate(note->id)) {
                // Passes the raw item id, 2n + 1, not the entry id. The deselection note below
                // passes the entry id instead, so receivers must treat the two differently.
                FrFrameNotifyParent(frame, TEMPLATES_LIST_ACTIVATED, note->id, 0);
                return;
            }
            BrOpen(l, note->id);
            if (FrFrameIsValid(frame))
                FrFrameNotifyParent(frame, TEMPLATES_LIST_CHANGED, 0, 0);
        } else if (note->code == TEMPLATES_ITEM_LOADABILITY) {
            // Loadability is part of the sort key, so the line has to move when it changes.
            if (const FrHandle items = BrItems(frame))
                CtlFrameListResortItem(items, note->id);
        }
        return;
    }
    case CTL_FRAMELIST_DESELECTED:
        if (TemplateListItemIsTemplate(u32(n->first)))
            FrFrameNotifyParent(frame, TEMPLATES_LIST_CHANGED, TemplateListItemEntry(u32(n->first)), 0);
        return;
    case CTL_FRAMELIST_SELECTED: {
        // The record lives on this stack frame; a receiver has to copy what it wants to keep.
        const TemplatesListSelection s{TemplateListItemEntry(u32(n->first)),
                                       TemplateListItemIsTemplate(u32(n->first)) ? 1u : 0u};
        FrFrameNotifyParent(frame, TEMPLATES_LIST_SELECTED, FrParam(&s), 0);
        return;
    }
    default: return;
    }
}

void BrLayout(FrHandle frame, const FrSizeRecord* size) {
    FrRect rect{0, 0, size->clientWidth, size->clientHeight};
    // The path line takes its height off the top, then half a font height is left free. With a
    // client height of 200, a line of 20 and a font height of 16, 172 remain for the view.
    MarginsPlace(FrFrameGetChild(frame, TEMPLATES_LIST_PATH_LINE),
                 MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &rect, nullptr);
    MarginsInsetRect(MARGINS_TOP, &rect, FrFrameGetFontHeight(frame) / 2);
    const FrPoint at{rect.left, rect.bottom};
    const FrSize rest{rect.right - rect.left, rect.top - rect.bottom};
    if (const FrHandle view = FrFrameGetChild(frame, TEMPLATES_LIST_VIEW))
        FrFrameSetRect(view, at, rest);
    // The wait panel gets the same rectangle as the view and so covers the list while leaving the
    // path visible.
    if (const FrHandle wait = FrFrameGetChild(frame, TEMPLATES_LIST_WAIT))
        FrFrameSetRect(wait, at, rest);
}

// Follows the steps of BrLayout so that the wanted size matches what layout will hand out: heights
// add up and the wider of path line and view sets the width. Change both together.
void BrMeasure(FrHandle frame, const FrMeasureRecord* m) {
    if (!m || !m->wanted)
        return;
    FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
    FrSize size{0, 0};
    MarginsMeasure(FrFrameGetChild(frame, TEMPLATES_LIST_PATH_LINE),
                   MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &rect, &size, nullptr);
    MarginsInsetRectSum(MARGINS_TOP, &rect, FrFrameGetFontHeight(frame) / 2, &size);
    FrSize view{0, 0};
    if (const FrHandle v = FrFrameGetChild(frame, TEMPLATES_LIST_VIEW))
        FrFrameMeasure(&view, v, FrSize{rect.right - rect.left, rect.top - rect.bottom});
    *m->wanted = FrSize{size.width > view.width ? size.width : view.width, size.height + view.height};
}

void BrListAttach(BrList* l) {
    const FrHandle frame = l->frame;
    const CtlViewContent content{0, CtlFrameListSelectProc, 0};
    const FrHandle view = FrFrameCreate(frame, kBrViewStyle, TEMPLATES_LIST_VIEW, UiCtlViewProc, FrParam(&content),
                                        nullptr);
    if (!FrFrameIsValid(frame))
        return;
    if (view)
        FrFramePushProc(view, UiCtlBackgroundProc, 0);
    if (const FrHandle items = BrItems(frame))
        CtlFrameListSetComparator(items, BrCompare);
    if (const FrHandle line = FrFrameCreate(frame, 0, TEMPLATES_LIST_PATH_LINE, UiCtlTextProc, 0, nullptr))
        FrFrameSetFont(line, kBrPathFont);
    // Each step may end the frame, so it is tested before every subscription.
    for (u32 id : {TEMPLATE_EVENT_ENTRY_ADDED, TEMPLATE_EVENT_ENTRY_REMOVED, TEMPLATE_EVENT_SCANNED})
        if (FrFrameIsValid(frame))
            FrFrameSubscribe(frame, id);
}

}  // namespace

u32 TemplatesItemColour(bool selected, bool notLoadable) {
    if (notLoadable)
        return selected ? TEMPLATES_ITEM_COLOUR_GREY_SELECTED : TEMPLATES_ITEM_COLOUR_GREY;
    return selected ? TEMPLATES_ITEM_COLOUR_SELECTED : TEMPLATES_ITEM_COLOUR;
}

u32 TemplatesFolderItem(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return BrItemProc(msg, wparam, lparam, true);
}

u32 TemplatesEntryItem(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return BrItemProc(msg, wparam, lparam, false);
}

FrHandle TemplatesListItems(FrHandle list) {
    return list ? BrItems(list) : 0;
}

// Message procedure of the list. It starts without type or agent, and the owner may send the two
// in either order: lines made later take the agent from the list, and existing ones are sent it.
u32 TemplatesList(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "template list attached twice");
        auto* l = new BrList{frame, u"\\", 0, TEMPLATE_TYPE_NONE, false};
        *msg->instance = l;
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            BrListAttach(l);
        return r;
    }
    case FR_MSG_DETACH:
        delete static_cast<BrList*>(*msg->instance);
        *msg->instance = nullptr;
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Notes from elsewhere, including a deeper frame that happens to have the same child id,
        // go to the default handler.
        if (n && n->senderId == TEMPLATES_LIST_VIEW && FrFrameGetParent(n->sender) == frame) {
            BrListNote(BrListOf(msg), n);
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        BrLayout(frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE:
        BrMeasure(frame, reinterpret_cast<const FrMeasureRecord*>(wparam));
        return 0;
    case TEMPLATES_LIST_MSG_PATH:
        // The caller's buffer must hold TEMPLATE_FOLDER_PATH_CHARS characters.
        if (auto* out = reinterpret_cast<char16_t*>(wparam))
            StrCopyW(out, BrListOf(msg)->path, TEMPLATE_FOLDER_PATH_CHARS);
        return 0;
    case TEMPLATES_LIST_MSG_SELECTION: {
        auto* out = reinterpret_cast<TemplatesListSelection*>(wparam);
        ASSERT_MSG(out, "template list selection without its record");
        *out = TemplatesListSelection{0, 1};
        u32 id = 0;
        // Without a selection the answer stays id 0 with the template flag set. Id 0 without the
        // flag would mean the \"..\" line.
        if (const FrHandle items = BrItems(frame); items && CtlFrameListGetSelection(items, &id))
            *out = TemplatesListSelection{TemplateListItemEntry(id), TemplateListItemIsTemplate(id) ? 1u : 0u};
        return 0;
    }
    case TEMPLATES_LIST_MSG_OPEN: {
        u32 id = 0;
        if (const FrHandle items = BrItems(frame); items && CtlFrameListGetSelection(items, &id))
            BrOpen(BrListOf(msg), id);
        return 0;
    }
    case TEMPLATES_LIST_MSG_REREAD: {
        BrList* l = BrListOf(msg);
        if (l->type != TEMPLATE_TYPE_NONE)
            BrReread(l);
        return 0;
    }
    case TEMPLATES_LIST_MSG_SELECT: {
        const auto* s = reinterpret_cast<const TemplatesListSelection*>(wparam);
        const FrHandle items = BrItems(frame);
        if (!s || !items)
            return 0;
        const u32 id = TemplateListItemId(s->id, s->isTemplate != 0);
        // A template id of 0 is how the SELECTION message reports nothing selected, so handing
        // that record back clears the selection, as does an item not in this folder.
        if ((s->isTemplate && !s->id) || !CtlFrameListGetItem(items, id))
            CtlFrameListClearSelection(items);
        else
            CtlFrameListSelect(items, id);
        return 0;
    }
    case TEMPLATES_LIST_MSG_AGENT: {
        BrList* l = BrListOf(msg);
        l->agent = u32(wparam);
        const FrHandle items = BrItems(frame);
        FrHandle item = 0;
        u32 id = 0;
        for (CtlFrameListGetRelative(items, CTL_FRAMELIST_FIRST, 0, &item, &id); item && FrFrameIsValid(frame);) {
            FrHandle next = 0;
            u32 nextId = 0;
            // The following line is fetched before the message goes out, because a change of
            // loadability makes the list resort the current line and would lose the place in the
            // walk.
            CtlFrameListGetRelative(items, CTL_FRAMELIST_AFTER, id, &next, &nextId);
            if (TemplateListItemIsTemplate(id))
                FrFrameSend(item, TEMPLATES_ITEM_MSG_AGENT, l->agent, 0);
            item = next;
            id = nextId;
        }
        return 0;
    }
    case TEMPLATES_LIST_MSG_TYPE:
        BrSetType(BrListOf(msg), u32(wparam));
        return 0;
    case TEMPLATE_EVENT_ENTRY_ADDED: {
        const BrList* l = BrListOf(msg);
        const u32 entry = u32(wparam);
        const FrHandle items = BrItems(frame);
        if (l->type == TEMPLATE_TYPE_NONE || !items || AcctCliTemplateKind(entry) != l->type)
            return 0;
        ASSERT_MSG(!CtlFrameListGetItem(items, TemplateListItemId(entry, true)), "template list item added twice");
        BrAddEntry(l, items, entry);
        return 0;
    }
    case TEMPLATE_EVENT_ENTRY_REMOVED: {
        const u32 id = TemplateListItemId(u32(wparam), true);
        // The item id alone decides: a template that has no line here is ignored.
        if (const FrHandle items = BrItems(frame); items && CtlFrameListGetItem(items, id))
            FrFrameSend(items, CTL_FRAMELIST_MSG_REMOVE, id, 0);
        return 0;
    }
    case TEMPLATE_EVENT_SCANNED: {
        BrList* l = BrListOf(msg);
        // Skips reads of another type and those BrReread is handling itself.
        if (u32(wparam) != l->type || l->type == TEMPLATE_TYPE_NONE || l->rereading)
            return 0;
        if (const FrHandle wait = FrFrameGetChild(frame, TEMPLATES_LIST_WAIT))
            FrFrameFade(wait, FR_FADE_DESTROY, 1, 0, kBrFade);
        // BrRefill asserts a read tree, so the service is asked again before the call.
        if (FrFrameIsValid(frame) && AcctCliTemplateIsScanned(l->type))
            BrRefill(l);
        return 0;
    }
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ---------------------------------------------------------------- tip, wait

u32 TemplatesTip(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlTipProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const auto* p = reinterpret_cast<const TemplatesTipParam*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(p, "template tip without its record");
        // Copied before the base class runs, so the sends below do not depend on the caller's
        // record.
        const TemplatesTipParam param = *p;
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        FrFrameSetMouseMask(frame, 0, ~0u);
        const FrHandle summary =
            FrFrameCreate(frame, TEMPLATES_TIP_SUMMARY_STYLE, TEMPLATES_TIP_SUMMARY, TemplatesSummary, 0, nullptr);
        // The agent goes before the entry, so it is already set when the summary receives the
        // template. The summary is tested before each send because creating it or the first
        // message may have ended it.
        if (FrFrameIsValid(summary))
            FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_AGENT, param.agent, 0);
        if (FrFrameIsValid(summary))
            FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_ENTRY, param.entry, 0);
        return r;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const FrHandle summary = FrFrameGetChild(frame, TEMPLATES_TIP_SUMMARY);
        // The tip takes the summary's size unchanged; without a summary the base class measures.
        if (m && m->wanted && summary) {
            FrFrameMeasure(m->wanted, summary, FrSize{m->offeredWidth, m->offeredHeight});
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED: {
        const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (const FrHandle summary = FrFrameGetChild(frame, TEMPLATES_TIP_SUMMARY))
            FrFrameSetRect(summary, FrPoint{0, 0}, FrSize{size->clientWidth, size->clientHeight});
        return 0;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 TemplatesWait(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlTipProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    // Only the record is checked, since a wait panel makes sense for the two real types alone;
    // everything else is left to the tip base class.
    case FR_MSG_ATTACH: {
        const auto* p = reinterpret_cast<const TemplatesWaitParam*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(p && p->type <= TEMPLATE_TYPE_EQUIPMENT, "template wait panel of no type");
        break;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
