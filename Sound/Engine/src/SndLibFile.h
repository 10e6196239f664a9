#pragma once
// Every byte a codec reads comes through a file: the kinds only open, close,
// read, seek and cancel on their device; the base adds the read buffer, the
// seek rules of devices that cannot seek, descrambling with a key, and the
// double buffer that a file thread fills in the background for streams.
#include <atomic>
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

class SndLibSystem;
struct SndLibFileThread;
struct SndLibTag;
struct SndLibOsFile;

constexpr uint32_t kSndLibFileBlockSize = 2048;
constexpr uint32_t kSndLibFileUnknownLength = 0xFFFFFFFFu;
constexpr int kSndLibFileKeyMax = 32;

enum : uint32_t {
    kSndLibFileCanSeek = 0x1,
    kSndLibFileKeepName = 0x2,
    kSndLibFileUtf16 = 0x4,
    kSndLibFileFilling = 0x10,
    kSndLibFileWaiting = 0x20,
    kSndLibFileClosing = 0x40,
    kSndLibFileFillRequested = 0x80,
    kSndLibFileFirstHalf = 0x100,
    kSndLibFileSecondHalf = 0x200,
};

// Device kinds as the creator sets them.
enum : uint32_t {
    kSndLibFileKindMemory = 1,
    kSndLibFileKindDisk = 5,
};

class SndLibFile {
public:
    SndLibFile();
    SndLibFile(const SndLibFile&) = delete;
    SndLibFile& operator=(const SndLibFile&) = delete;
    virtual ~SndLibFile() = default;

    // The device's operations. The tag is handed over to the caller (74:
    // none).
    virtual SndLibResult GetTag(SndLibTag** tag);
    virtual SndLibResult GetSize(uint32_t* size);
    virtual SndLibResult DeviceOpen(const void* name, uint32_t* size) = 0;
    virtual SndLibResult DeviceClose() = 0;
    virtual SndLibResult DeviceRead(void* buffer, uint32_t count, uint32_t* read) = 0;
    virtual SndLibResult DeviceSeek(uint32_t position) = 0;
    virtual SndLibResult DeviceCancel() { return kSndLibOk; }

    // A length of 0 takes the device's size; the key is cut to 32 bytes.
    SndLibResult Open(const void* name, uint32_t length, bool utf16, const char* key);
    // Waits for a fill under way, leaves the file thread and closes the
    // device. The object stays; SndLibFileFree frees it.
    SndLibResult Release();
    SndLibResult Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* elements);
    // Origin 0 start, 1 current, 2 end.
    SndLibResult Seek(int32_t offset, int32_t origin);
    SndLibResult Tell(uint32_t* position) const;
    SndLibResult SetStartOffset(uint32_t offset);
    SndLibResult GetStartOffset(uint32_t* offset) const;
    SndLibResult SetName(const char* name);
    // The double buffer of streams, filled ahead by a file thread.
    SndLibResult SetStreamBuffer(uint32_t size, bool keep);

    // The file thread's pass: one block into the half it was asked for.
    SndLibResult FillBlock(bool waitFirst);

    SndLibListNode m_threadNode;  // in its file thread's list
    uint32_t m_length = 0;
    uint32_t m_lengthOpened = 0;
    uint32_t m_deviceSize = 0;
    uint32_t m_kind = 0;
    char m_name[256] = {};
    uint8_t m_key[kSndLibFileKeyMax] = {};
    int32_t m_keyLength = 0;
    int32_t m_keyPosition = 0;
    uint32_t m_bufferPosition = 0;
    uint32_t m_bufferSize = 0;
    uint32_t m_present = 0;  // bytes of the first block kept over an enlargement
    uint32_t m_blockSize = kSndLibFileBlockSize;
    uint32_t m_fillOffset = 0;
    uint32_t m_position = 0;  // absolute: includes the start offset
    uint32_t m_bufferedEnd = 0;
    uint32_t m_devicePosition = 0;
    uint32_t m_startOffset = 0;
    std::atomic<int32_t> m_percent{0};
    std::atomic<SndLibResult> m_lastFill{kSndLibOk};
    SndLibFileThread* m_thread = nullptr;
    SndLibSemaphore m_fillSemaphore = nullptr;
    std::atomic<uint32_t> m_flags{kSndLibFileCanSeek | kSndLibFileKeepName};
    SndLibSystem* m_system = nullptr;
    uint8_t* m_buffer = nullptr;

private:
    bool DoubleBuffered() const { return m_bufferSize > m_blockSize; }
    void WaitForFill();
    SndLibResult Reseek();
    SndLibResult Fill();
};

// Releases (when open) and frees a file made on the engine's memory.
void SndLibFileFree(SndLibFile* file);

// Stops every file thread (the close of the last system).
SndLibResult SndLibFileShutDownThreads();
// File threads now alive, for tests.
int32_t SndLibFileThreadCount();

// A file of the file system, through the OS layer; reads of all disk files
// take turns under the file-system lock.
class SndLibDiskFile final : public SndLibFile {
public:
    SndLibDiskFile() { m_kind = kSndLibFileKindDisk; }
    SndLibResult DeviceOpen(const void* name, uint32_t* size) override;
    SndLibResult DeviceClose() override;
    SndLibResult DeviceRead(void* buffer, uint32_t count, uint32_t* read) override;
    SndLibResult DeviceSeek(uint32_t position) override;

    SndLibOsFile* m_handle = nullptr;
};

// The caller's bytes, read in place: the name is the data's address. No
// buffer of its own (block size 0).
class SndLibMemoryFile final : public SndLibFile {
public:
    SndLibMemoryFile() {
        m_kind = kSndLibFileKindMemory;
        m_blockSize = 0;
    }
    SndLibResult DeviceOpen(const void* name, uint32_t* size) override;
    SndLibResult DeviceClose() override { return kSndLibOk; }
    SndLibResult DeviceRead(void* buffer, uint32_t count, uint32_t* read) override;
    SndLibResult DeviceSeek(uint32_t position) override;

    uint32_t m_at = 0;
    const uint8_t* m_data = nullptr;
};

// A length without content: the data of user-data sounds arrives through
// locks.
class SndLibEmptyFile final : public SndLibFile {
public:
    SndLibEmptyFile() { m_blockSize = 0; }
    SndLibResult DeviceOpen(const void* name, uint32_t* size) override;
    SndLibResult DeviceClose() override { return kSndLibOk; }
    SndLibResult DeviceRead(void* buffer, uint32_t count, uint32_t* read) override;
    SndLibResult DeviceSeek(uint32_t position) override;

    uint32_t m_at = 0;
};

// Reads through the caller's callbacks from the creation info.
using SndLibFileOpenCallback = SndLibResult (*)(const void* name, int32_t utf16, uint32_t* size, void** handle,
                                                void** user);
using SndLibFileCloseCallback = SndLibResult (*)(void* handle, void* user);
using SndLibFileReadCallback = SndLibResult (*)(void* handle, void* buffer, uint32_t count, uint32_t* read,
                                                void* user);
using SndLibFileSeekCallback = SndLibResult (*)(void* handle, uint32_t position, void* user);

class SndLibCallbackFile final : public SndLibFile {
public:
    SndLibResult DeviceOpen(const void* name, uint32_t* size) override;
    SndLibResult DeviceClose() override;
    SndLibResult DeviceRead(void* buffer, uint32_t count, uint32_t* read) override;
    SndLibResult DeviceSeek(uint32_t position) override;

    SndLibFileOpenCallback m_open = nullptr;
    SndLibFileCloseCallback m_close = nullptr;
    SndLibFileReadCallback m_read = nullptr;
    SndLibFileSeekCallback m_seek = nullptr;
    void* m_handle = nullptr;
    void* m_user = nullptr;
};

// UTF-16 helpers for file names (16-bit units).
uint32_t SndLibUtf16Length(const char16_t* text);
void SndLibUtf16Copy(char16_t* to, const char16_t* from, uint32_t count);
char16_t SndLibUtf16Lower(char16_t c);
// At most `count` units, without regard to case of A-Z.
int32_t SndLibUtf16CompareNoCase(const char16_t* a, const char16_t* b, uint32_t count);
