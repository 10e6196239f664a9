#pragma once
// The template browser list: its sort order, its folder path (one folder of
// a type's template tree, always ending in a backslash, "\" the root), the
// list control, its two item classes, the tooltip of a template line and
// the wait panel.
#include "Ui/StoreVendorTemplates/Templates/Templates.h"

// What the list sorts an item by.
struct TemplatesListKey {
    bool isTemplate;
    bool parent;       // the ".." folder item
    bool notLoadable;  // templates only
    const char16_t* name;
};
// Folders first, ".." first among them; loadable templates before the
// others; then the natural, case-sensitive name order. Negative when `a`
// sorts first.
int TemplatesListCompare(const TemplatesListKey& a, const TemplatesListKey& b);

// The current folder becomes `folder` (as the template service names it)
// and a backslash. A path that would not fit the list's buffer is refused,
// path untouched, with a log line: cutting it would show another folder.
bool TemplatesFolderPathOpen(char16_t (&path)[TEMPLATE_FOLDER_PATH_CHARS], const char16_t* folder);
// The parent folder; the root stays the root.
void TemplatesFolderPathUp(char16_t (&path)[TEMPLATE_FOLDER_PATH_CHARS]);

// ---------------------------------------------------------------- the control

// The browser list: a path line over a sorted, scrollable list of "..", the
// folders and the templates of one folder of one type's tree. Created with
// type 2 (empty); giving it type 0 or 1 reads the tree.
u32 TemplatesList(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum TemplatesListMessage : u32 {
    TEMPLATES_LIST_MSG_PATH = 64,       // wparam: char16_t[260] to fill
    TEMPLATES_LIST_MSG_SELECTION = 65,  // wparam: TemplatesListSelection* to fill
    TEMPLATES_LIST_MSG_OPEN = 66,       // the selected folder item
    TEMPLATES_LIST_MSG_REREAD = 67,
    TEMPLATES_LIST_MSG_SELECT = 68,     // wparam: const TemplatesListSelection*
    TEMPLATES_LIST_MSG_AGENT = 69,      // wparam: agent id, 0 none
    TEMPLATES_LIST_MSG_TYPE = 70,       // wparam: type 0-2
};
// A selection as the windows see it: {0, 1} is no selection; {0, 0} "..".
struct TemplatesListSelection {
    u32 id;  // entry or folder id
    u32 isTemplate;
};
enum TemplatesListNotify : u32 {
    TEMPLATES_LIST_CHANGED = 6,    // first: the entry id of a template that lost the selection
    TEMPLATES_LIST_ACTIVATED = 7,  // first: the item id of a double-clicked template
    TEMPLATES_LIST_SELECTED = 8,   // first: const TemplatesListSelection*
};
enum TemplatesListChild : u32 {
    TEMPLATES_LIST_VIEW = 0,  // its content is the frame list of the items
    TEMPLATES_LIST_PATH_LINE = 1,
    TEMPLATES_LIST_WAIT = 2,  // only while a read is pending
};
// The frame list of a browser list, or 0.
FrHandle TemplatesListItems(FrHandle list);

// The two item classes. Creation record: {folder id (0 "..") or template
// entry id, agent}.
struct TemplatesListItemParam {
    u32 id;
    u32 agent;
};
u32 TemplatesFolderItem(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 TemplatesEntryItem(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum TemplatesItemMessage : u32 {
    TEMPLATES_ITEM_MSG_UNSELECT = 64,
    TEMPLATES_ITEM_MSG_SELECT = 65,
    TEMPLATES_ITEM_MSG_IS_FOLDER = 66,
    TEMPLATES_ITEM_MSG_NAME = 67,  // wparam: TArray<char16_t>*
    TEMPLATES_ITEM_MSG_VALUE = 68,  // folder: its id; template: its not-loadable flag
    TEMPLATES_ITEM_MSG_AGENT = 69,  // template: wparam the agent
};
enum TemplatesItemNotify : u32 {
    TEMPLATES_ITEM_PRESSED = 7,
    TEMPLATES_ITEM_DOUBLE_CLICKED = 8,
    TEMPLATES_ITEM_LOADABILITY = 9,
};
constexpr u32 TEMPLATES_LIST_ICON_FILE = 283991;
constexpr u32 TEMPLATES_ITEM_COLOUR = 0xFFF0F0F0u, TEMPLATES_ITEM_COLOUR_SELECTED = 0xFFFFEAB8u,
              TEMPLATES_ITEM_COLOUR_GREY = 0xFFA0A0A0u, TEMPLATES_ITEM_COLOUR_GREY_SELECTED = 0xFFB4B4B4u;
// An item's text colour.
u32 TemplatesItemColour(bool selected, bool notLoadable);

// The tooltip of a template item: a summary of the entry for the agent.
struct TemplatesTipParam {
    u32 entry;
    u32 agent;
};
u32 TemplatesTip(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 TEMPLATES_TIP_SUMMARY = 0, TEMPLATES_TIP_SUMMARY_STYLE = 0xA80;
// The wait panel over a list whose tree is being read. Parameter {type, 0}.
struct TemplatesWaitParam {
    u32 type;
    u32 unused;
};
u32 TemplatesWait(const FrMessage* msg, FrParam wparam, FrParam lparam);
