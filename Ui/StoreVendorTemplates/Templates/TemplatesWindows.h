#pragma once
// The save window (one template to a file under a typed name, in a browsed
// folder) and the manage window (both types on two pages: delete, move
// under a new name, open folders, reread).
#include "Engine/Frame/Fr.h"
#include "Ui/StoreVendorTemplates/Templates/Templates.h"

// Creation parameter: const TemplateSaveParam*.
u32 TemplatesSave(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum TemplatesSaveChild : u32 {
    TEMPLATES_SAVE_CANCEL = 0,
    TEMPLATES_SAVE_OPEN = 1,
    TEMPLATES_SAVE_SAVE = 2,
    TEMPLATES_SAVE_REFRESH = 3,
    TEMPLATES_SAVE_NAME = 4,
    TEMPLATES_SAVE_LIST = 5,
    TEMPLATES_SAVE_SUMMARY = 6,
    TEMPLATES_SAVE_HERO_LEFT = 7,
    TEMPLATES_SAVE_NAME_LABEL = 8,
};
constexpr TextId TEMPLATES_TEXT_SAVED = 50529, TEMPLATES_TEXT_NOT_WRITTEN = 54103, TEMPLATES_TEXT_NOT_SAVED = 54104,
                 TEMPLATES_TEXT_HERO_LEFT = 55528, TEMPLATES_TEXT_OPEN = 59775, TEMPLATES_TEXT_UP = 27;

// The load window: browses one type's templates and loads the chosen one
// onto the agent, then closes. Creation parameter: const TemplateLoadParam*.
u32 TemplatesLoad(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum TemplatesLoadChild : u32 {
    TEMPLATES_LOAD_CANCEL = 0,
    TEMPLATES_LOAD_LOAD = 1,
    TEMPLATES_LOAD_OPEN = 2,
    TEMPLATES_LOAD_REFRESH = 3,
    TEMPLATES_LOAD_LIST = 4,
    TEMPLATES_LOAD_SUMMARY = 5,
    TEMPLATES_LOAD_HERO_LEFT = 6,
};
constexpr TextId TEMPLATES_TEXT_LOAD = 50491, TEMPLATES_TEXT_LOADED = 50524, TEMPLATES_TEXT_NOT_DECODED = 54096,
                 TEMPLATES_TEXT_NOT_READ = 54097, TEMPLATES_TEXT_NOT_LOADED = 54098,
                 TEMPLATES_TEXT_LOAD_HERO_LEFT = 54099;

// The code window: a template as a code text, read back as it is typed;
// loads it onto the own character, opens the save window with it, or puts
// a link of name and code into the chat input. Creation parameter:
// const TemplateCodeParam*.
u32 TemplatesCode(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum TemplatesCodeChild : u32 {
    TEMPLATES_CODE_CLOSE = 0,
    TEMPLATES_CODE_LOAD = 1,
    TEMPLATES_CODE_SAVE = 2,
    TEMPLATES_CODE_LINK = 3,
    TEMPLATES_CODE_CODE = 4,
    TEMPLATES_CODE_NAME = 5,
    TEMPLATES_CODE_SUMMARY = 6,
    TEMPLATES_CODE_CODE_LABEL = 8,
    TEMPLATES_CODE_NAME_LABEL = 9,
};
constexpr TextId TEMPLATES_TEXT_LINK = 59954, TEMPLATES_TEXT_CODE_LABEL = 59956, TEMPLATES_TEXT_OWN_SKILLS = 44160,
                 TEMPLATES_TEXT_OWN_EQUIPMENT = 59955;

// The manage window: a page control of two manage pages. Creation
// parameter: the type (2 taken as 0) as a value, as the game view gives it.
u32 TemplatesManageWindow(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 TEMPLATES_MANAGE_PAGES = 0;
constexpr u32 TEMPLATES_MANAGE_MIN_WIDTH = 370, TEMPLATES_MANAGE_MIN_HEIGHT = 200;

// A manage page. Creation parameter: the type as a value.
u32 TemplatesManage(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum TemplatesManageChild : u32 {
    TEMPLATES_MANAGE_CLOSE = 0,
    TEMPLATES_MANAGE_DELETE = 1,
    TEMPLATES_MANAGE_OPEN = 2,
    TEMPLATES_MANAGE_REFRESH = 3,
    TEMPLATES_MANAGE_MOVE = 4,
    TEMPLATES_MANAGE_LIST = 5,
    TEMPLATES_MANAGE_DIALOG = 6,
};
constexpr u32 TEMPLATES_MANAGE_CLOSED = 6;  // the page's notification to the window
constexpr TextId TEMPLATES_TEXT_DELETED = 54102, TEMPLATES_TEXT_NOT_DELETED = 54100,
                 TEMPLATES_TEXT_DELETE_FAILED = 54101, TEMPLATES_TEXT_MOVED = 63269,
                 TEMPLATES_TEXT_NOT_MOVED = 63270;

// The move dialog. Creation parameter: the template entry id as a value.
u32 TemplatesMoveDialog(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum TemplatesMoveChild : u32 {
    TEMPLATES_MOVE_CANCEL = 0,
    TEMPLATES_MOVE_OK = 1,
    TEMPLATES_MOVE_EDIT = 2,
    TEMPLATES_MOVE_LABEL = 3,
};
enum TemplatesMoveNotify : u32 {
    TEMPLATES_MOVE_ASK_FOLDER = 6,  // first: char16_t[260] to fill
    TEMPLATES_MOVE_ASK_TYPE = 7,    // first: u32* to fill
};

// The path a typed name saves to: the list's folder (as the template
// service names it) and the name, leading backslashes dropped so that the
// name stays in that folder.
void TemplatesJoinPath(const char16_t* folder, const char16_t* name, char16_t (&out)[TEMPLATE_FOLDER_PATH_CHARS * 2]);
