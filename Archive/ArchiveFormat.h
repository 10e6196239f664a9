/*
 * Lays out the archive's header, file table and directory as packed structs that are read and
 * written as raw bytes, so the asserted sizes are part of the format.
 */
#pragma once
// Stored records of the archive file, all little-endian.
#include <bit>

#include "Base/rtl/Types.h"

static_assert(std::endian::native == std::endian::little, "archive records are stored as laid out");

constexpr u32 ARCHIVE_MAGIC = 0x1A4C5433;  // "3TL" 0x1A
constexpr u32 ARCHIVE_MFT_MAGIC = 0x1A74664D;  // "Mft" 0x1A
constexpr u32 ARCHIVE_BLOCK_SIZE = 512;
constexpr u32 ARCHIVE_MAX_BLOCK_SIZE = 0x10000;

enum : u32 {
    ARCHIVE_FLAG_WRITING = 1u << 0,
    ARCHIVE_FLAG_NEEDS_REPAIR = 1u << 1,
};

enum : u8 {
    MFT_IN_USE = 1u << 0,
    MFT_FIRST = 1u << 1,
};

enum : u32 {
    MFT_HEADER = 0,
    MFT_ARCHIVE_HEADER = 1,
    MFT_DIRECTORY = 2,
    MFT_TABLE = 3,
    MFT_FIRST_FILE = 16,
};

#pragma pack(push, 1)
struct ArchiveHeader {
    u32 magic;
    u32 headerSize;
    u32 blockSize;
    u32 headerCrc;  // of bytes 0-11
    u64 tableOffset;
    u32 tableSize;
    u32 flags;
};

struct MftEntry {
    u64 offset;
    u32 size;
    u16 trailer;
    u8 flags;
    u8 stream;
    // Index of the file's next entry; 0 ends the chain.
    u32 next;
    u32 crc;
};

// As large as one MftEntry, because it occupies entry 0 of the table.
struct MftHeader {
    u32 magic;
    u32 generation;
    u32 zero;
    u32 count;
    u32 zero2;
    u32 zero3;
};

struct ArchiveDirectoryEntry {
    u32 fileId;
    u32 mftIndex;
};
#pragma pack(pop)

static_assert(sizeof(ArchiveHeader) == 32);
static_assert(sizeof(MftEntry) == 24);
static_assert(sizeof(MftHeader) == 24);
static_assert(sizeof(ArchiveDirectoryEntry) == 8);

// The tail is tableOffset, tableSize and flags, 8 + 4 + 4 bytes. It lies outside bytes 0-11, so
// rewriting it leaves headerCrc valid.
constexpr u32 ARCHIVE_HEADER_TAIL_OFFSET = 16;
constexpr u32 ARCHIVE_HEADER_TAIL_SIZE = 16;
