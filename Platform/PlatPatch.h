#pragma once
// File services for replacing the running program with a new
// build: whole-file writes that never leave a half-written program, and the
// signature check on new builds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Program files carry no extension here; the replacement steps tell the
// generations apart by comparing against it.
constexpr char16_t PLAT_PROGRAM_EXT[] = u"";

// 0 when the file is missing or could be opened for writing now; otherwise
// the error (ETXTBSY while it runs as a program).
int PlatFileWriteBusy(const char* path);
// Writes a temporary file beside path (mode 0755), syncs it and renames it
// over path. 0 or the error; nothing but path changes.
int PlatFileWriteWhole(const char* path, const void* data, size_t size);
int PlatFileReadWhole(const char* path, std::vector<uint8_t>* out);
int PlatFileRename(const char* from, const char* to);

constexpr size_t PLAT_SIGN_KEY_BYTES = 32;
constexpr size_t PLAT_SIGN_BYTES = 64;
// Detached Ed25519 signature over data; false for any size mismatch.
bool PlatSignatureVerify(const void* data, size_t size, const void* signature,
                         size_t signatureSize, const void* publicKey, size_t keySize);
