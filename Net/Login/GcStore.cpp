// Archive records of the login layer: the machine id and the message of the
// day. Both come from the archive and from the server, so neither is trusted.
#include <cstring>
#include <string>

#include "Base/compress/CmpIo.h"
#include "Base/crypt/Entropy.h"
#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Net/Login/Gc.h"

namespace {

constexpr u32 MACHINE_FILE = 2;
constexpr u32 MACHINE_STREAM = 1;
constexpr u32 REMEMBERED_STREAM = 2;
// An address older than half a day is picked afresh.
constexpr u64 REMEMBERED_MAX_AGE = 43199;
constexpr u64 FILETIME_1970 = 116444736000000000ull;
constexpr u32 MOTD_FILE = 10;
constexpr u32 MOTD_TEXT_MAX = 0x8000;
constexpr u32 MOTD_HEAD = 8;

#pragma pack(push, 1)
// The hash is that of the computer name the id was made under; the count says how many ids have
// been made for this record so far.
struct MachineRecord {
    u8 id[16];
    u32 count;
    u32 hash;
};
static_assert(sizeof(MachineRecord) == 24);

struct RememberedRecord {
    ExeSockAddr addr;
    u32 time;
};
static_assert(sizeof(RememberedRecord) == 28);
#pragma pack(pop)

HArchive s_archive = nullptr;
ExeSockAddr s_remembered{};
// Set once an address has been stored since the archive was set; from then on the copy in memory
// wins over the archive's.
bool s_rememberedStored = false;

// Seconds since 1970, from a clock of 100 ns steps. A clock set before 1970 gives 0 instead of
// wrapping.
u64 NowSince1970() {
    const u64 ft = TimeGetFileTime();
    return ft > FILETIME_1970 ? (ft - FILETIME_1970) / 10000000u : 0;
}

// On false, *out is left as it was. The bytes are copied out while the file is still locked, since
// p belongs to the lock.
bool ReadStream(u32 id, u32 stream, std::string* out) {
    if (!s_archive)
        return false;
    u32 error = 0;
    HFile f = ArchiveFileOpen(s_archive, id, stream, FILE_READ, &error);
    if (!f)
        return false;
    u32 size = 0;
    const void* p = FileLock(f, &size);
    out->assign(static_cast<const char*>(p), size);
    FileUnlock(f, p);
    HandleClose(f);
    return true;
}

bool WriteStream(u32 id, u32 stream, const void* data, u32 size) {
    if (!s_archive)
        return false;
    u32 error = 0;
    HFile f = ArchiveFileOpen(s_archive, id, stream, FILE_WRITE, &error);
    if (!f)
        return false;
    FileWrite(f, data, size);
    HandleClose(f);
    return true;
}

}  // namespace

// Forgets the remembered address too, so that the next load reads it from the new archive.
void GcSetArchive(HArchive archive) {
    s_archive = archive;
    s_remembered = ExeSockAddr{};
    s_rememberedStored = false;
}

void GcConnLoadRememberedAddress(ExeSockAddr* out) {
    std::string bytes;
    if (!s_rememberedStored && ReadStream(MACHINE_FILE, REMEMBERED_STREAM, &bytes) &&
        bytes.size() == sizeof(RememberedRecord)) {
        RememberedRecord r;
        std::memcpy(&r, bytes.data(), sizeof r);
        const u64 now = NowSince1970();
        // Stored at 1000, an address still counts at 44199 (age 43199) and is dropped at 44200.
        // The first test keeps the unsigned difference from wrapping when the clock was set back;
        // such an address is kept.
        s_remembered = (now > r.time && now - r.time > REMEMBERED_MAX_AGE) ? ExeSockAddr{} : r.addr;
    }
    *out = s_remembered;
}

void GcConnStoreRememberedAddress(const ExeSockAddr* addr) {
    // A repeat of the address already stored is not written again, so its time stays that of the
    // first store. The first store after GcSetArchive does write, even when the address equals the
    // loaded one.
    if (s_rememberedStored && std::memcmp(&s_remembered, addr, sizeof *addr) == 0)
        return;
    s_remembered = *addr;
    s_rememberedStored = true;
    const RememberedRecord r{*addr, u32(NowSince1970())};
    WriteStream(MACHINE_FILE, REMEMBERED_STREAM, &r, sizeof r);
}

// Gives the stored id while the computer name still matches, otherwise makes and stores a new one.
// Without an archive nothing is kept, so each call makes another id.
void GcMachineIdLoad(u8 out[16]) {
    char16_t host[257] = {};
    OsGetComputerName(257, host);
    const u32 hash = StrHashIW(host, 256);
    MachineRecord r{};
    std::string bytes;
    if (ReadStream(MACHINE_FILE, MACHINE_STREAM, &bytes) && bytes.size() == sizeof r) {
        std::memcpy(&r, bytes.data(), sizeof r);
        // A count above 2 keeps the id even on a renamed computer.
        if (r.hash == hash || r.count > 2) {
            std::memcpy(out, r.id, 16);
            return;
        }
    } else {
        r = MachineRecord{};
    }
    EntropyGet(16, r.id);
    // The first id sets the count to 1, a rename makes it 2, the next one 3; from then on the id
    // no longer changes with the name.
    r.count += 1;
    r.hash = hash;
    WriteStream(MACHINE_FILE, MACHINE_STREAM, &r, sizeof r);
    std::memcpy(out, r.id, 16);
}

// Taken over the unpacked text, which is what GcMotdApply stores, so it compares with the CRC in
// the head of a packed file. 0 also stands for no stored text.
u32 GcMotdLocalCrc() {
    std::string bytes;
    if (!ReadStream(MOTD_FILE, 0, &bytes) || bytes.empty())
        return 0;
    return Crc32(0, bytes.data(), u32(bytes.size()));
}

bool GcMotdAppend(std::string* buffer, const void* chunk, u32 size) {
    // Head and text together may reach 32776 bytes. The sum is made in 64 bits so that a huge
    // chunk size can't wrap past the limit; a refused chunk leaves the buffer unchanged.
    if (u64(buffer->size()) + size > MOTD_HEAD + MOTD_TEXT_MAX)
        return false;
    buffer->append(static_cast<const char*>(chunk), size);
    return true;
}

// The file is a u32 unpacked size, a u32 CRC of the unpacked text, then the packed bytes. A
// dropped file leaves the stored message in place.
u32 GcMotdApply(const std::string& file) {
    if (file.size() < MOTD_HEAD) {
        LogPrintfA(2, "Message of the day dropped: %u bytes", u32(file.size()));
        return GC_MOTD_DROPPED;
    }
    u32 size, crc;
    std::memcpy(&size, file.data(), 4);
    std::memcpy(&crc, file.data() + 4, 4);
    const u32 packed = u32(file.size() - MOTD_HEAD);
    // Exactly eight zero bytes are the order to delete. This must be tested before the range check
    // below, which refuses a zero size.
    if (size == 0 && packed == 0 && crc == 0) {
        if (s_archive)
            ArchiveDeleteFile(s_archive, MOTD_FILE);
        return GC_MOTD_DELETED;
    }
    // The packed part can never be larger than what it unpacks to.
    if (size == 0 || size > MOTD_TEXT_MAX || packed == 0 || packed > size) {
        LogPrintfA(2, "Message of the day dropped: size %u, %u bytes", size, packed);
        return GC_MOTD_DROPPED;
    }
    // The size comes from the file, so it is allocated only after the check above has held it to
    // MOTD_TEXT_MAX.
    std::string text(size, '\0');
    if (!CmpDecompress(text.data(), size, file.data() + MOTD_HEAD, packed, nullptr, 0) ||
        Crc32(0, text.data(), size) != crc) {
        LogPrintfA(2, "Message of the day dropped: bad content");
        return GC_MOTD_DROPPED;
    }
    WriteStream(MOTD_FILE, 0, text.data(), size);
    return GC_MOTD_STORED;
}
