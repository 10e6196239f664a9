/*
 * Keeps a small record of type and agent for a drop menu and turns the entry picked there into a
 * broadcast. TemplatesStorageMenu creates the drop menu as its child and gives the owner helper
 * two callbacks: BuildEntries fills the list, Choose sends the event that belongs to an action
 * value. Changes of type, agent or template windows don't edit the entries in place; they clear
 * the list, and the next BuildEntries run works from the current state. The entry and button
 * procedures pass most messages on to base controls, and hand those bases static records whose
 * image lists must have been loaded when the class was registered.
 */
#include "Ui/StoreVendorTemplates/Templates/TemplatesMenu.h"

#include <new>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/StoreVendorTemplates/Templates/Templates.h"

namespace {

constexpr TextId kTextCode = 59953, kTextLoad = 54455, kTextManage = 54456, kTextSave = 54457;

struct MenuState {
    // Type TEMPLATE_TYPE_NONE reduces the menu to the manage entry, and agent 0 leaves out load
    // and save.
    FrHandle frame;
    u32 agent;
    u32 type;
};

MenuState* MenuOf(const FrMessage* msg) {
    auto* c = static_cast<MenuState*>(*msg->instance);
    // Holds from attach to detach; a message that reaches this helper outside that span stops
    // here.
    ASSERT_MSG(c, "templates menu without controller");
    return c;
}

FrHandle DropMenu(FrHandle frame) {
    return FrFrameGetChild(frame, TEMPLATES_MENU_CHILD);
}

// Used when the stored state or an open window makes the entries stale. The child is looked up
// each time because it need not exist yet, and then there is nothing to clear.
void ClearEntries(const MenuState* c) {
    if (const FrHandle menu = DropMenu(c->frame))
        FrFrameSend(menu, UI_DROPMENU_MSG_CLEAR, 0, 0);
}

// Asks by broadcast: a listener that has this window open writes non-zero through the second
// pointer. The answer is read as soon as the call returns, and without one the initial zero stands
// for closed.
bool WindowOpen(u32 kind) {
    u32 open = 0;
    TemplatesN().broadcast(TEMPLATE_EVENT_IS_OPEN, FrParam(&kind), FrParam(&open));
    return open != 0;
}

void AddEntry(FrHandle menu, u32 kind) {
    if (!FrFrameIsValid(menu))
        return;
    const bool load = kind == TEMPLATE_WINDOW_LOAD_EQUIP || kind == TEMPLATE_WINDOW_LOAD_SKILL;
    // A window that is already open can't be chosen again, and loading is also barred in instance
    // type 1. Such entries stay visible but are added through the disabled message.
    const bool disabled = WindowOpen(kind) || (load && TemplatesN().instanceType() == 1);
    // Checked a second time because WindowOpen broadcasts, which lets other handlers run and
    // possibly destroy the menu.
    if (!FrFrameIsValid(menu))
        return;
    // Both records live on this stack frame and are passed by address, so they are valid only
    // until the send returns. TemplatesMenuEntryProc reads this one as its creation record.
    const TemplatesMenuEntryParam param{kind, 0};
    const UiDropMenuAdd add{TemplatesMenuEntryLookOf(kind, 0).action, TemplatesMenuEntryProc, FrParam(&param)};
    FrFrameSend(menu, disabled ? UI_DROPMENU_MSG_ADD_DISABLED : UI_DROPMENU_MSG_ADD, FrParam(&add), 0);
}

void BuildEntries(const MenuState* c, FrHandle menu) {
    // The scan comes before the entries are added, and is skipped for the type that has no
    // templates of its own.
    if (c->type != TEMPLATE_TYPE_NONE)
        TemplatesN().scan(c->type);
    if (c->type == TEMPLATE_TYPE_NONE) {
        AddEntry(menu, TEMPLATE_WINDOW_MANAGE);
        return;
    }
    const u32 load = c->type == TEMPLATE_TYPE_SKILLS ? TEMPLATE_WINDOW_LOAD_SKILL : TEMPLATE_WINDOW_LOAD_EQUIP;
    if (c->agent) {
        AddEntry(menu, load);
        // Relies on each save window kind lying three above the load kind of the same type.
        // Renumbering the kinds would add a different entry here or trip the assert in
        // TemplatesMenuEntryLookOf.
        AddEntry(menu, load + 3);
    }
    AddEntry(menu, TEMPLATE_WINDOW_MANAGE);
    // Kind 0 stands for both code windows; the action carries the type.
    AddEntry(menu, TEMPLATE_WINDOW_CODE_EQUIP);
}

// Each parameter record is a local passed by address, so a listener has to use or copy it before
// the broadcast returns.
void Choose(const MenuState* c, u32 action) {
    const TemplatesNeighbours& n = TemplatesN();
    switch (action) {
    case TEMPLATES_ACTION_CODE: {
        // The code window gets an empty code and an empty name from here, along with the agent and
        // type it is opened for.
        const TArray<char16_t> empty;
        const TemplateCodeParam p{c->agent, c->type, &empty, u""};
        n.broadcast(TEMPLATE_EVENT_CODE, FrParam(&p), 0);
        return;
    }
    case TEMPLATES_ACTION_LOAD: {
        const TemplateLoadParam p{c->type, c->agent};
        n.broadcast(TEMPLATE_EVENT_LOAD, FrParam(&p), 0);
        return;
    }
    case TEMPLATES_ACTION_MANAGE: {
        const u32 type = c->type;
        n.broadcast(TEMPLATE_EVENT_MANAGE, FrParam(&type), 0);
        return;
    }
    case TEMPLATES_ACTION_SAVE: {
        // No data: the save window builds the template from the agent.
        TemplateSaveParam p{};
        p.type = c->type;
        p.agent = c->agent;
        n.broadcast(TEMPLATE_EVENT_SAVE, FrParam(&p), 0);
        return;
    }
    default:
        ASSERT_MSG(false, "templates menu entry of no action");
    }
}

// Decides whether an event can have changed which entries are disabled. It reads the payload as
// plain words, so it depends on field order: type first for load and save, agent then type for
// code. A code event with words 12 and 0 clears a menu of type 0 and leaves one of type 1 alone.
bool ClearsOn(const MenuState* c, u32 id, FrParam wparam) {
    const u32* p = reinterpret_cast<const u32*>(wparam);
    switch (id) {
    case TEMPLATE_EVENT_CLOSE:
        // The payload of a close is a window kind. The manage entry appears in menus of each type,
        // so its closing concerns them all; other kinds matter just to their own type.
        return p && (p[0] == TEMPLATE_WINDOW_MANAGE || TemplateWindowType(p[0]) == c->type);
    case TEMPLATE_EVENT_LOAD:
    case TEMPLATE_EVENT_SAVE: return p && p[0] == c->type;
    case TEMPLATE_EVENT_CODE: return p && p[1] == c->type;
    case TEMPLATE_EVENT_MANAGE: return true;
    default: return false;
    }
}

// The default button: the manage picture, opening on one press and closing
// on the next as the drop menu asks of its button.
HFrameImageList s_listA = nullptr, s_listB = nullptr, s_listC = nullptr, s_buttonList = nullptr;

HFrameImageList LoadList(u32 file, u32 cell, u32 sheetWidth, u32 sheetHeight, u32 images) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return FrImageListCreateFromFile(17, 7, 10, cell, cell, sheetWidth, sheetHeight, name, images);
}

HFrameImageList MenuList(u32 file) {
    // A file id other than A or B falls through to list C.
    return file == TEMPLATES_MENU_LIST_A ? s_listA : file == TEMPLATES_MENU_LIST_B ? s_listB : s_listC;
}

// An entry's picture: the drop menu's hover word is not the picture's
// message 64 (which hands out the list).
u32 MenuIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlImageListProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case UI_DROPENTRY_ICON_LIT:
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 MenuButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        // The picture is read when the base attaches, right after this.
        static CtlImageRef picture;
        // Static because its address leaves this call through baseParam. It is refilled on each
        // query so that it carries the handle loaded by the latest registration.
        picture = CtlImageRef{s_buttonList, 0};
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = CtlImageListProc;
        q->baseParam = FrParam(&picture);
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
        s_buttonList = LoadList(TEMPLATES_MENU_LIST_C, 32, 32, 32, 1);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_buttonList);
        s_buttonList = nullptr;
        return 0;
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = FrSize{32, 32};
        return 0;
    }
    case FR_MSG_HOVER:
    case FR_MSG_DRAG_END:
        // The picture's notices share their codes with the menu's open and close.
        return 0;
    default:
        break;
    }
    u32 result = 0;
    // The shared drop menu helper gets the message first; the image list base sees just what the
    // helper reports as not handled.
    if (UiDropMenuButtonMessage(msg, wparam, lparam, &result))
        return result;
    return CtlPassOn(msg, wparam, lparam);
}

}  // namespace

TemplatesMenuEntryLook TemplatesMenuEntryLookOf(u32 kind, u32 state) {
    switch (kind) {
    case TEMPLATE_WINDOW_CODE_EQUIP:
    case TEMPLATE_WINDOW_CODE_SKILL:
        // Code images sit at odd indexes: state 0 gives 1, state 4 gives 9, the last of list B's
        // ten. A state of 5 or more is treated as 0, which keeps the index inside the list.
        return {kTextCode, TEMPLATES_MENU_LIST_B, 2 * (state < 5 ? state : 0) + 1, TEMPLATES_ACTION_CODE};
    case TEMPLATE_WINDOW_LOAD_EQUIP:
    case TEMPLATE_WINDOW_LOAD_SKILL: return {kTextLoad, TEMPLATES_MENU_LIST_A, 1, TEMPLATES_ACTION_LOAD};
    case TEMPLATE_WINDOW_MANAGE: return {kTextManage, TEMPLATES_MENU_LIST_C, 0, TEMPLATES_ACTION_MANAGE};
    case TEMPLATE_WINDOW_SAVE_EQUIP:
    case TEMPLATE_WINDOW_SAVE_SKILL: return {kTextSave, TEMPLATES_MENU_LIST_A, 0, TEMPLATES_ACTION_SAVE};
    default: ASSERT_MSG(false, "templates menu entry of no window kind"); return {};
    }
}

u32 TemplatesMenuEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        // The base reads its record when it attaches, right after this.
        static CtlImageRef icon;
        // Shared by the entries and overwritten on each query, which works because one entry's
        // base has read it before the next entry is queried.
        static UiDropMenuEntry entry;
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        const auto* p = reinterpret_cast<const TemplatesMenuEntryParam*>(q->param);
        ASSERT_MSG(p, "templates menu entry without its record");
        const TemplatesMenuEntryLook look = TemplatesMenuEntryLookOf(p->kind, p->state);
        icon = CtlImageRef{MenuList(look.listFile), i32(look.image)};
        entry = UiDropMenuEntry{0, MenuIconProc, FrParam(&icon), TextEncodeId(look.text)};
        q->base = UiCtlDropMenuEntryProc;
        q->baseParam = FrParam(&entry);
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
        s_listA = LoadList(TEMPLATES_MENU_LIST_A, 24, 64, 32, 2);
        // The image counts equal the whole cells that fit on a sheet: 128 / 24 gives 5 columns and
        // 64 / 24 gives 2 rows, so 10 images.
        s_listB = LoadList(TEMPLATES_MENU_LIST_B, 24, 128, 64, 10);
        s_listC = LoadList(TEMPLATES_MENU_LIST_C, 32, 32, 32, 1);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        for (HFrameImageList* list : {&s_listA, &s_listB, &s_listC}) {
            HandleCloseSafe(*list);
            *list = nullptr;
        }
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 TemplatesStorageMenu(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second templates menu controller");
        // The word at wparam is the creation parameter, itself a pointer that may be null, hence
        // the double step.
        const auto* given = reinterpret_cast<const UiDropMenuButton*>(*reinterpret_cast<const FrParam*>(wparam));
        const UiDropMenuButton button = given ? *given : UiDropMenuButton{MenuButtonProc, 0};
        // Starts on skills without an agent, so until the first messages arrive the menu would
        // offer just manage and code.
        auto* c = new (MEMALLOC(sizeof(MenuState), 0)) MenuState{frame, 0, TEMPLATE_TYPE_SKILLS};
        *msg->instance = c;
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        // Default handling may have destroyed the frame, so no child is created before this check;
        // the loop below repeats it ahead of each subscription.
        if (!FrFrameIsValid(frame))
            return r;
        FrFrameCreate(frame, FR_STYLE_FILL_PARENT, TEMPLATES_MENU_CHILD, UiCtlDropMenuProc, FrParam(&button),
                      nullptr);
        for (u32 id : {TEMPLATE_EVENT_CLOSE, TEMPLATE_EVENT_LOAD, TEMPLATE_EVENT_MANAGE, TEMPLATE_EVENT_SAVE,
                       TEMPLATE_EVENT_CODE})
            if (FrFrameIsValid(frame))
                FrFrameSubscribe(frame, id);
        return r;
    }
    case FR_MSG_DETACH: {
        MenuState* c = CtlTakeInstance<MenuState>(msg, "templates menu without controller");
        // The record was built by placement new in MEMALLOC memory, so it is destroyed by hand and
        // given back with MemFree, not delete.
        c->~MenuState();
        MemFree(c);
        break;
    }
    case TEMPLATES_MENU_MSG_AGENT: {
        MenuState* c = MenuOf(msg);
        // Resending the same agent keeps the entries already built.
        if (c->agent != u32(wparam)) {
            c->agent = u32(wparam);
            ClearEntries(c);
        }
        return 0;
    }
    case TEMPLATES_MENU_MSG_TYPE: {
        ASSERT_MSG(wparam <= TEMPLATE_TYPE_NONE, "templates menu of no type");
        MenuState* c = MenuOf(msg);
        if (c->type != u32(wparam)) {
            c->type = u32(wparam);
            ClearEntries(c);
        }
        return 0;
    }
    case TEMPLATE_EVENT_CLOSE:
    case TEMPLATE_EVENT_LOAD:
    case TEMPLATE_EVENT_MANAGE:
    case TEMPLATE_EVENT_SAVE:
    case TEMPLATE_EVENT_CODE: {
        const MenuState* c = MenuOf(msg);
        if (ClearsOn(c, msg->id, wparam))
            ClearEntries(c);
        return 0;
    }
    default:
        if (msg->id == FR_MSG_CHILD_NOTIFY || msg->id == FR_MSG_MEASURE) {
            const UiDropMenuOwner owner{TEMPLATES_MENU_CHILD, *msg->instance,
                                        [](const void* c, FrHandle menu) {
                                            BuildEntries(static_cast<const MenuState*>(c), menu);
                                        },
                                        [](const void* c, u32 value) { Choose(static_cast<const MenuState*>(c), value); }};
            u32 result = 0;
            // A false return means the helper had no use for the message, which then takes the
            // default path below.
            if (UiDropMenuOwnerMessage(msg, wparam, owner, &result))
                return result;
        }
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
