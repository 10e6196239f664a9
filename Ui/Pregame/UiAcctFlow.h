#pragma once
// The account frames the interface controller opens from the login screen:
// account creation (start page, postal address, e-mail and password) and
// account editing (account type pages, password reset, account content).
// Both are wizards: a table of children with the states they show in, and a
// page chain that knows where "next" and "back" lead.
#include <cstddef>
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

// ------------------------------------------------------------ creation
u32 ActCreateProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 ActCreateStartProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    ACT_CREATE_ADDRESS = 0,
    ACT_CREATE_BOTTOM_BAR = 1,
    ACT_CREATE_EMAIL = 5,
    ACT_CREATE_CANCEL = 7,
    ACT_CREATE_CREATE = 8,
    ACT_CREATE_START = 9,
    ACT_CREATE_NEXT = 11,
    ACT_CREATE_PREV = 13,
    ACT_CREATE_TITLE = 14,
    ACT_CREATE_WAIT = 16,
    ACT_CREATE_ERROR = 18,
    ACT_CREATE_SUCCESS = 19,
};
enum : i32 {
    ACT_CREATE_STATE_START = 2,
    ACT_CREATE_STATE_ADDRESS = 3,
    ACT_CREATE_STATE_EMAIL = 5,
    ACT_CREATE_STATE_DONE = 10,  // only makes "BtnCreate" visible
};
enum : u32 {
    ACT_CREATE_START_BORDER = 1,
    ACT_CREATE_START_CREATE = 3,
    ACT_CREATE_START_BANNER = 4,
    ACT_CREATE_START_HEADER = 6,
};
// The current wizard state of a creation frame (-1 for none).
i32 ActCreateGetState(FrHandle frame);

// ------------------------------------------------------------ e-mail and password page
u32 ActCrEmailProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    ACT_CREMAIL_EXPLAIN = 0,
    ACT_CREMAIL_POLICY = 1,
    ACT_CREMAIL_EMAIL_TEXT = 2,
    ACT_CREMAIL_EMAIL = 3,
    ACT_CREMAIL_EMAIL_VERIFY_TEXT = 4,
    ACT_CREMAIL_EMAIL_VERIFY = 5,
    ACT_CREMAIL_PASSWORD_TEXT = 6,
    ACT_CREMAIL_PASSWORD = 7,
    ACT_CREMAIL_PASSWORD_VERIFY_TEXT = 8,
    ACT_CREMAIL_PASSWORD_VERIFY = 9,
    ACT_CREMAIL_BORDER = 10,
    ACT_CREMAIL_ICON_FIRST = 11,   // 11..14, one per rule
    ACT_CREMAIL_ERROR_FIRST = 16,  // 16..19, one per rule
};
constexpr u32 ACT_CREMAIL_MSG_READ = 64;  // wparam: ActCrEmailRecord*
constexpr u32 ACT_CREMAIL_EMAIL_CHARS = 64, ACT_CREMAIL_PASSWORD_CHARS = 101;
struct ActCrEmailRecord {
    char16_t email[ACT_CREMAIL_EMAIL_CHARS];
    char16_t password[ACT_CREMAIL_PASSWORD_CHARS];
};
// Status images of the account pages: cell 1 valid, cell 3 invalid.
constexpr u32 ACT_STATUS_ART = 157942, ACT_STATUS_VALID = 1, ACT_STATUS_INVALID = 3;
// The four rules' verdicts for the entries: bit r set when rule r holds.
u32 ActCrEmailRules(const char16_t* email, const char16_t* emailAgain, const char16_t* password,
                    const char16_t* passwordAgain);

// ------------------------------------------------------------ postal address page
u32 ActCrAddressProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    ACT_ADDR_FIRST_TEXT = 0,
    ACT_ADDR_FIRST = 1,
    ACT_ADDR_LAST_TEXT = 2,
    ACT_ADDR_LAST = 3,
    ACT_ADDR_EXPLAIN = 4,
    ACT_ADDR_LINE1_TEXT = 5,
    ACT_ADDR_LINE1 = 6,
    ACT_ADDR_LINE2_TEXT = 7,
    ACT_ADDR_LINE2 = 8,
    ACT_ADDR_CITY_TEXT = 9,
    ACT_ADDR_CITY = 10,
    ACT_ADDR_POSTAL_TEXT = 11,
    ACT_ADDR_POSTAL = 12,
    ACT_ADDR_COUNTRY_TEXT = 13,
    ACT_ADDR_COUNTRY = 14,
    ACT_ADDR_BORDER = 15,
    ACT_ADDR_ICON = 16,
    ACT_ADDR_ERROR = 18,
};
enum : u32 {
    ACT_ADDR_MSG_READ = 64,   // wparam: ActPostalAddress*
    ACT_ADDR_MSG_WRITE = 65,  // wparam: const ActPostalAddress*
};
// The page's record; the first word is the caller's.
struct ActPostalAddress {
    u32 reserved;
    char16_t first[28];
    char16_t last[28];
    char16_t line1[32];
    char16_t line2[32];
    char16_t postal[12];
    char16_t city[28];
    char16_t country[28];
};
static_assert(sizeof(ActPostalAddress) == 380);
static_assert(offsetof(ActPostalAddress, last) == 60 && offsetof(ActPostalAddress, line1) == 116);
static_assert(offsetof(ActPostalAddress, line2) == 180 && offsetof(ActPostalAddress, postal) == 244);
static_assert(offsetof(ActPostalAddress, city) == 268 && offsetof(ActPostalAddress, country) == 324);
// First and last name, city and postal code filled and at least one
// address line; the country is not looked at.
u32 ActCrAddressIsComplete(FrHandle page);
// Non-zero when the first country sorts after the second: pinned countries
// first in their list's order, the rest by name without regard to case.
u32 ActCrAddressCountryCompare(const char16_t* nameA, const char* codeA, const char16_t* nameB,
                               const char* codeB);
constexpr u32 ACT_COUNTRY_PINNED_COUNT = 7;
extern const char* const g_actCountryPinned[ACT_COUNTRY_PINNED_COUNT];
// The campaign page: the title (child 0) over one row per campaign (children
// 1 to 4), each an icon and a name.
u32 ActCampaignsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 ActCampaignRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 ACT_CAMPAIGN_COUNT = 4;
// The banner band across the top of an account page; its parameter picks
// the texture (bit 0) and the look (bit 2, else bit 3).
u32 ActBannerProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// ------------------------------------------------------------ editing
u32 ActEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 ActEditWebProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    ACT_EDIT_BOTTOM_BAR = 3,
    ACT_EDIT_CANCEL = 7,
    ACT_EDIT_NEXT = 10,
    ACT_EDIT_TITLE = 13,
    ACT_EDIT_PASSWORD_RESET = 16,
    ACT_EDIT_TYPE_EXPLAIN = 17,
    ACT_EDIT_TYPE_NAME = 18,
    ACT_EDIT_TYPE_PASSWORD = 20,
    ACT_EDIT_TYPE_ADDRESS = 21,
    ACT_EDIT_BORDER = 22,
    ACT_EDIT_EXPLAIN_LINK = 23,
    ACT_EDIT_CONTENT = 24,
};
constexpr u32 ACT_EDIT_STYLE_PASSWORD = 0x800, ACT_EDIT_STYLE_CONTENT = 0x1000;
i32 ActEditGetState(FrHandle frame);
// The start state for the frame's style and the account type.
i32 ActEditStartState(u32 style, u32 accountType);

// ------------------------------------------------------------ account content page
u32 ActEdContentProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    ACT_CONTENT_MAJOR_TEXT = 0,
    ACT_CONTENT_MAJOR = 1,
    ACT_CONTENT_MINOR_TEXT = 2,
    ACT_CONTENT_MINOR = 3,
    ACT_CONTENT_STORE = 5,
};
// A row of the content lists as the page words it: the row's text id, or
// for services the text 120 with the count; `nested` is the text id given
// as its argument (0 none), `number` the count (0 none).
struct ActContentLine {
    u32 text, nested, number;
};
// The lines of both lists for an account: home region, account kind and
// per-service counts.
void ActEdContentLines(i32 region, u32 kind, u32 (*serviceCount)(u32 id), std::vector<ActContentLine>* major,
                       std::vector<ActContentLine>* minor);

// ------------------------------------------------------------ neighbours
// What these frames use of the login-server layer and the interface; tests
// put recorders in.
struct UiAcctFlowOps {
    void (*createAccount)(const char16_t* email, const char16_t* password);
    void (*setAddress)(const ActPostalAddress* address);
    void (*cancelRequests)(u32 kind);
    void (*logout)();
    u32 (*accountType)();
    i32 (*homeRegion)();
    u32 (*serviceCount)(u32 id);
    void (*openWebPage)(u32 page);
};
const UiAcctFlowOps* UiAcctFlowDefaultOps();
void UiSetAcctFlowOps(const UiAcctFlowOps* ops);  // null: the defaults
const UiAcctFlowOps& UiAcctFlowN();
