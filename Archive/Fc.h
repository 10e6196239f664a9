#pragma once
// The file client: any thread asks for archive files by base id; the request
// side expands them through the dependency list, shares one entry per file
// between requests, keeps at most 32 files in flight on the active file
// server and tells each requester through its event context (event 35 with
// the request id) when its batch is complete. Storage decompresses, checks
// and writes what arrives and aliases the base id to the file id.
#include "Archive/ExeFile.h"
#include "Archive/FcSrv.h"
#include "Base/rtl/Types.h"

constexpr u32 FcBaseDependencies = 0x1001;
constexpr u32 FcBaseProgram = 0x1006;
constexpr u32 FC_OLD_VERSION_BIT = 0x80000000;
constexpr u32 FC_MAX_IN_FLIGHT = 32;

enum : u32 {
    FC_PRIORITY_LOW = 0,
    FC_PRIORITY_NORMAL = 1,
    FC_PRIORITY_HIGH = 2,
    FC_PRIORITY_MASK = 3,
    FC_REQUEST_NO_DEPENDENCIES = 0x20,
    FC_REQUEST_EVERY_FILE = 0x40,  // every file of the dependency list
};

// Status codes of FcRequestStatus, FcGetStatus and FcGetProgramId.
enum : u32 {
    FC_STATUS_RESOLVING = 0,
    FC_STATUS_KNOWN = 1,
    FC_STATUS_ACTIVE = 2,
    FC_STATUS_DONE = 3,
    FC_STATUS_NO_SERVER = 4,
};

// Mode word of FcSetMode.
enum : u32 {
    FC_MODE_THRESHOLD_MASK = 3,
    FC_MODE_DEFER = 0x40000000,
    FC_MODE_SLOW = 0x80000000,
};

struct FcStatusRecord {
    u32 received;  // of the file being received, 0 when none
    u32 size;
    u32 filesDone;
    u32 filesDoneWithoutDownload;
    u32 entriesReleased;
    u32 filesRequested;
    u32 totalBytes;
    u32 waiting;  // a batch waits for the dependency list or no server answered yet
};
static_assert(sizeof(FcStatusRecord) == 32);

// The calling thread's event context becomes the storage context.
void FcInitialize(ExeFileArchive* archive, u32 fqdn);
void FcShutdown();

// Request ids are per thread; completion passes the requester's event
// barrier with the id. Flags: priority, FC_REQUEST_*.
u32 FcRequestFiles(const u32* baseIds, u32 count, u32 flags);
u32 FcRequestProgram();
void FcCancelRequest(u32 requestId);
// 3 when the calling thread has no such batch (id 0: no batch at all); 4
// for a batch that waits for a dependency list given up on; otherwise the
// pool's status.
u32 FcRequestStatus(u32 requestId);
u32 FcGetStatus(FcStatusRecord* out);
u32 FcGetProgramId(u32* out);
void FcSetMode(u32 mode);
// Works what must be stored on the storage context; bit 0: progress.
u32 FcStoreNow();

// Storage asks again for a file that failed its checks; the second time for
// the same file drops the active server.
void FcRefetch(u32 fileId, u32 baseId);

// The dependency list (file of u32 words: 0, then records {file id, base id,
// dependency base ids..., 0}).
enum : u32 {
    FC_DEP_OK = 0,
    FC_DEP_SHORT = 1,      // missing, shorter than a word, or a record cut off
    FC_DEP_FIRST_WORD = 2,
    FC_DEP_NO_FILE_ID = 3,
    FC_DEP_NO_BASE_ID = 4,
    FC_DEP_UNTERMINATED = 5,
    // Refused from servers: ids the client owns, old-version ids, a file id
    // not above its base, a base id twice, a dependency without record, a cycle.
    FC_DEP_FORBIDDEN_ID = 6,
    FC_DEP_FILE_ID_ORDER = 7,
    FC_DEP_DUPLICATE_BASE = 8,
    FC_DEP_MISSING_DEPENDENCY = 9,
    FC_DEP_CYCLE = 10,
};
struct FcPair {
    u32 fileId;
    u32 baseId;
};
// Installs a list into the empty table; a list with any fault installs nothing.
u32 FcDepInstall(u32 size, const void* data);
// {any, base id} -> {file id, base id}, each base once and after what it depends on.
void FcDepExpand(TArray<FcPair>* pairs, bool noDependencies);
void FcDepAllPairs(TArray<FcPair>* out);
u32 FcDepParsePairs(u32 size, const void* data, TArray<FcPair>* out);
void FcDepClear();
u32 FcDepCount();
