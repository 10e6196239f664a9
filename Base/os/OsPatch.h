#pragma once
// Replacing the running program with a new build in three generations: the
// old program writes the new bytes beside itself (".tmp") and starts them;
// that copy writes itself over the program's own name and starts it; the
// final program cleans up. The mutex "TL-Mutex-OsPatch" keeps any two
// generations from writing at once.
//
// New builds come from the file servers, so their bytes are trusted only
// with a detached Ed25519 signature by the key set here. The patch flow
// fetches the signature as stream 1 of the program's archive file (base id
// 0x1006) and the key from its setting.
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

// 32 bytes; null or a wrong size clears it, and without a key every new
// build is refused.
void OsPatchSetPublicKey(const void* key, u32 size);

// 1 when the bytes carry a good signature by the key set above (refusals
// are logged).
u32 OsPatchSignatureGood(const void* data, u32 size, const void* signature, u32 signatureSize);

// Starts target (when it names an existing file) or the running program.
// With size > 0 the signed data is checked, written beside the program and
// that file started. 1: started, the caller quits holding the mutex. 0: the
// build was refused (logged), the lock released, and the program goes on.
// A failed write or start is fatal.
u32 OsPatchRun(const void* data, u32 size, const void* signature, u32 signatureSize,
               const char16_t* target, u32 restart);
// 0: the final program was started and this process must quit; 1: go on.
u32 OsPatchFinish();
// 1 when every byte reached the file. A file in use as a running program is
// moved aside to the first free ".000".. ".099" name.
u32 OsPatchWriteFile(const char16_t* path, const void* data, u32 size, u32 waitMs);
// Starts path with this process's arguments (secrets left out), plus
// "-image" with restart. Nonzero when started.
u32 OsPatchExec(const char16_t* path, u32 restart);
void OsPatchLock();
void OsPatchUnlock();

// The arguments after the program's name without the password and email
// options and their values.
std::vector<std::string> OsPatchStripSecrets(const std::vector<std::string>& args);
