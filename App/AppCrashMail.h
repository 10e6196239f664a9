#pragma once
// Mailing a crash report over SMTP to the crash-report mail host.
#include "Base/rtl/Types.h"

constexpr u32 CRASH_MAIL_TIME_LIMIT_MS = 60000;

// Settings. The host entry is "name:port" (port 25 when absent); the
// recipient list separates addresses with ";". Nothing is sent while the
// host, sender or recipients are unset.
void CrashMailSetHost(const char* hostEntry);
void CrashMailSetSender(const char* address);
void CrashMailSetRecipients(const char* list);
// The account's e-mail address once known; until then the sender address.
void CrashMailSetReplyAddress(const char* address);
const char* CrashMailGetHost();

struct CrashMailParams {
    const char* reportText;
    u32 port;
    char host[128];
    char replyAddress[128];
    char subject[512];
    char notes[1554];
    u32 timeLimitMs;
};

// 0 sent, 1 failed.
u32 CrashMailSend(const CrashMailParams* params);

// Fills the parameters from the settings and sends at once on this thread.
u32 CrashMailStart(const char* title, const char* hostEntry, const char* moduleName,
                   const char* sourceFile, int line, const char* notes, const char* reportText,
                   bool includeReply);
