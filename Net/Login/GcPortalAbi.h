#pragma once
// What the portal login library and the login layer exchange: its exports
// and the records of its notifications. The library calls the notification
// on the thread that called into it.
#include "Base/os/ExeAddr.h"
#include "Base/rtl/Types.h"

enum : u32 {
    PORTAL_NOTIFY_LOGIN = 0,
    PORTAL_NOTIFY_STATUS = 1,
    PORTAL_NOTIFY_TOKEN = 2,
    PORTAL_NOTIFY_ACCOUNTS = 4,
    PORTAL_NOTIFY_IGNORED = 6,
};

struct PortalResultRecord {
    u16 result;
    u16 pad;
};
struct PortalStatusRecord {
    u32 value;
};
struct PortalTokenRecord {
    u16 result;
    u16 pad0;
    u32 pad1;
    u8 ticket[16];
};
struct PortalAccountsRecord {
    u32 reserved[2];
    const char16_t* const* names;
    u32 count;
};

using PortalNotifyFn = void (*)(u32 type, const void* record);

extern "C" {
using PortalInitializeFn = u32 (*)();
using PortalInitializeWithParamsFn = u32 (*)(u32 one, u32 zero, const ExeSockAddr* address,
                                             const char16_t* game);
using PortalStartCleanupFn = void (*)();
using PortalDestroyFn = void (*)();
using PortalRegisterNotifyFn = void (*)(PortalNotifyFn notify, uintptr_t zero);
using PortalLoginFn = u32 (*)(const char16_t* email, const char16_t* password,
                              const char16_t* language);
using PortalLoginSecondaryAuthFn = u32 (*)(const char16_t* code);
using PortalGetUserIdFn = const u8* (*)();
using PortalListGameAccountsFn = u32 (*)(const char16_t* game);
using PortalRequestGameTokenFn = u32 (*)(const char16_t* game, const char16_t* account);
using PortalCancelLoginFn = void (*)(u32 value);
using PortalGetGameAccountListFn = u32 (*)(u32 out[2]);
}
