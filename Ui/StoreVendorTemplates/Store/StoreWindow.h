#pragma once
// The store window: one full-screen frame whose pages are shown and hidden
// by an eleven-state navigation chain, and which talks to the login server
// for the store account, the catalogue and payments.
#include <cstddef>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum StoreState : i32 {
    STORE_STATE_CHECKOUT = 0,
    STORE_STATE_CONFIRM = 1,
    STORE_STATE_CREATE_LOGIN = 2,
    STORE_STATE_CREATE_NEW = 3,
    STORE_STATE_LINK_NEW = 4,       // account choice: create a new account
    STORE_STATE_LINK_EXISTING = 5,  // account choice: link an existing one
    STORE_STATE_PHONE = 6,
    STORE_STATE_PROMOTION = 7,
    STORE_STATE_START = 8,
    STORE_STATE_SHOP0 = 9,
    STORE_STATE_SHOP1 = 10,
    STORE_STATES = 11,
};
// A forward link naming no state: the current page's input is complete.
constexpr i32 STORE_INPUT_COMPLETE = 11;

// Pages: the row index is the page's child id.
enum StorePage : u32 {
    STORE_PAGE_BTN_CANCEL,
    STORE_PAGE_BTN_NEXT,
    STORE_PAGE_BTN_PREV,
    STORE_PAGE_BTN_SHOP_PREV,
    STORE_PAGE_CATEGORIES,
    STORE_PAGE_CHECKOUT,
    STORE_PAGE_CHECKOUT_NEXT,
    STORE_PAGE_CONFIRM,
    STORE_PAGE_CREATE_LOGIN,
    STORE_PAGE_CREATE_NEW,
    STORE_PAGE_NEW_NEXT,
    STORE_PAGE_LINK_EXISTING,
    STORE_PAGE_LOGIN_NEXT,
    STORE_PAGE_LOGO,
    STORE_PAGE_PHONE,
    STORE_PAGE_PROMO,
    STORE_PAGE_NAVBAR,
    STORE_PAGE_START,
    STORE_PAGE_SHOP,
    STORE_PAGE_TOPBAR,
    STORE_PAGE_WARNING,
    STORE_PAGE_ROWS,
};
// Boxes the window makes itself.
enum StoreBox : u32 {
    STORE_BOX_LEAVE = 22,
    STORE_BOX_PAYMENT_WAIT = 23,
    STORE_BOX_ACCOUNT_WAIT = 24,
    STORE_BOX_CONNECT_WAIT = 25,
    STORE_BOX_CHECKOUT_NOTICE = 26,
    STORE_BOX_ERROR_ACCOUNT = 27,
    STORE_BOX_ERROR_CATALOGUE = 28,
    STORE_BOX_ERROR_PAYMENT = 29,
    STORE_BOX_ERROR_REFUSED = 30,
    STORE_BOX_ERROR_PHONE = 31,
};

struct StorePageRow {
    const char16_t* name;  // the forms place pages by it
    FrMsgProc proc;
    u32 states;  // bit i: present in state i
    i32 layer;
    u32 style;
    u8 focus;
    u8 needsForwardLink;
    u8 panel;
};
extern const StorePageRow g_storePageRows[STORE_PAGE_ROWS];

// The window's own broadcasts beside the session's (StoreSession.h).
constexpr u32 STORE_BC_SHOP_ENTERED = 0x20000001;   // wparam: the shop
constexpr u32 STORE_BC_PAYMENT_RESULT = 0x20000002; // wparam: 1 success, 0 failure
constexpr u32 STORE_BC_SHOP_RESET = 0x20000003;
constexpr u32 STORE_BC_GET_SESSION = 0x20000004;    // lparam: StoreSession** to fill
constexpr u32 STORE_BC_GET_SHOP = 0x20000005;       // lparam: u32* to fill (2: no shop)
constexpr u32 STORE_BC_PRODUCT_SHOWN = 0x20000007;  // wparam: product id
constexpr u32 STORE_BC_PHONE_SUBMIT = 0x20000009;
constexpr u32 STORE_BC_PROMOTION = 0x2000000D;
constexpr u32 STORE_BC_ACCOUNT_PAGES = 0x20000010;
constexpr u32 STORE_BC_ACCOUNT_REFRESHED = 0x1000009A;
constexpr u32 STORE_NO_SHOP = 2;

// Messages to pages.
constexpr u32 STORE_PAGE_MSG_64 = 64, STORE_PAGE_MSG_65 = 65, STORE_PAGE_MSG_66 = 66, STORE_PAGE_MSG_67 = 67;

// Given by the game interface at creation.
struct StoreCreateRecord {
    u32 openArgument;
    u32 promotionFlags;
    u32 promotionRequest;
};
static_assert(sizeof(StoreCreateRecord) == 12);

// Filled by "Checkout" for a purchase; strings zero-terminated, cut to the field.
struct StorePurchaseRecord {
    u32 count;
    u32 products[100];
    u32 quantities[100];
    u32 paymentType;
    char16_t securityCode[6];
    u32 issue;
    u32 startMonth;
    u32 startYear;
    char16_t holder[64];
    char16_t street[64];
    char16_t city[28];
    char16_t stateCode[3];
    char16_t stateName[28];
    char16_t countryCode[3];
    char16_t countryName[28];
    char16_t cardNumber[64];
    char16_t postalCode[12];
    char16_t expiry[64];
    char16_t account1[64];
    char16_t account2[64];
    char16_t account3[10];
};
static_assert(sizeof(StorePurchaseRecord) == 1824);
static_assert(offsetof(StorePurchaseRecord, paymentType) == 804 && offsetof(StorePurchaseRecord, issue) == 820);
static_assert(offsetof(StorePurchaseRecord, holder) == 832 && offsetof(StorePurchaseRecord, stateCode) == 1144);
static_assert(offsetof(StorePurchaseRecord, countryCode) == 1206 && offsetof(StorePurchaseRecord, cardNumber) == 1268);
static_assert(offsetof(StorePurchaseRecord, expiry) == 1420 && offsetof(StorePurchaseRecord, account3) == 1804);

// Filled by "CreateNew" and "CreateLogin" for a new store account.
struct StoreAccountRecord {
    u32 birthYear;
    u32 birthMonth;
    u32 birthDay;
    u32 check6;
    char16_t login[36];
    char16_t password[16];
    char16_t question[256];
    char16_t answer[32];
    char16_t firstName[28];
    char16_t lastName[28];
    char16_t street1[32];
    char16_t street2[32];
    char16_t city[28];
    char16_t stateCode[32];
    char16_t stateName[32];
    char16_t countryCode[28];
    char16_t unused[28];
    char16_t postalCode[12];
    char16_t phone[20];
    char16_t email[64];
    u32 check1;
};
static_assert(sizeof(StoreAccountRecord) == 1428);
static_assert(offsetof(StoreAccountRecord, question) == 120 && offsetof(StoreAccountRecord, firstName) == 696);
static_assert(offsetof(StoreAccountRecord, stateCode) == 992 && offsetof(StoreAccountRecord, countryCode) == 1120);
static_assert(offsetof(StoreAccountRecord, postalCode) == 1232 && offsetof(StoreAccountRecord, check1) == 1424);

// Filled by "LinkExisting": the login name from character 0, the password
// from character 36.
constexpr u32 STORE_LINK_CHARS = 52, STORE_LINK_PASSWORD_AT = 36;

// The store frame's class: child 4 of the game interface.
u32 StoreFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// A page whose own window is not built yet: a plain frame with the row's
// name that ignores the window's class messages.
u32 StorePageStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreLogoProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreTopBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreWarningProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreWaitBoxProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What a live window holds, for its owner and tests.
struct StoreWindowInfo {
    i32 state;
    i32 forward;
    i32 back;
    u32 accountStatus;  // 0 none, 1 being created or linked, 2 linked
    u32 route;          // 0 checkout, 1 phone
    u32 linkComplete;
    u32 promotionRequest;
};
bool StoreWindowGetInfo(FrHandle store, StoreWindowInfo* out);

// The login-server requests of the window; null restores the real ones.
struct StoreRequestOps {
    void (*open)(u32 argument);
    void (*catalogue)();
    void (*catalogueUnlinked)();
    void (*link)(const char16_t* login, const char16_t* password);
    void (*create)(const u32 values[5], const char16_t* const texts[16]);
    void (*purchase)(u32 count, const u32* products, const u32* quantities, const u32 values[5],
                     const char16_t* cardNumber, const char16_t* const texts[12], const char16_t* securityCode);
    void (*close)();
    void (*accessStale)();
};
void StoreWindowSetRequests(const StoreRequestOps* ops);
