#pragma once
// Descriptor words of the character message formats, one constant per field
// kind; the format arrays of both directions are built from these alone.
#include "Net/Msg/Msg.h"

namespace charmsg {

constexpr MsgFieldDesc WStr(u32 n) { return MsgDesc(MSG_FIELD_STRING, 1, n); }  // below n characters
constexpr MsgFieldDesc U32s(u32 n) { return MsgDesc(MSG_FIELD_COUNT, 2, n); }   // then kData
constexpr MsgFieldDesc U8s(u32 n) { return MsgDesc(MSG_FIELD_COUNT, 0, n); }    // then kData
constexpr MsgFieldDesc Group(u32 n) { return MsgDesc(MSG_FIELD_GROUP, 0, n); }  // the rest repeated

constexpr MsgFieldDesc kU8 = MsgDesc(MSG_FIELD_INT, 0, 1);
constexpr MsgFieldDesc kU16 = MsgDesc(MSG_FIELD_INT, 0, 2);
constexpr MsgFieldDesc kU32 = MsgDesc(MSG_FIELD_INT, 0, 4);
constexpr MsgFieldDesc kAgent = MsgDesc(MSG_FIELD_U32, 1, 0);
constexpr MsgFieldDesc kVec2 = MsgDesc(MSG_FIELD_U32X2, 1, 0);
constexpr MsgFieldDesc kVec3 = MsgDesc(MSG_FIELD_U32X3, 0, 0);
constexpr MsgFieldDesc kData = MsgDesc(MSG_FIELD_ARRAY, 0, 0);
constexpr MsgFieldDesc kName = WStr(32);     // character, pet, sender and guild names
constexpr MsgFieldDesc kCoded = WStr(8);     // a coded string of at most 7 words
constexpr MsgFieldDesc kCode6 = WStr(6);
constexpr MsgFieldDesc kText64 = WStr(64);
constexpr MsgFieldDesc kFragment = WStr(122);
constexpr MsgFieldDesc kText = WStr(128);

static_assert(kU8 == 0x104 && kU16 == 0x204 && kU32 == 0x404);
static_assert(kAgent == 0x10 && kVec2 == 0x12 && kVec3 == 0x3 && kData == 0x6);
static_assert(kName == 0x2017 && kCoded == 0x817 && U32s(48) == 0x302B && U8s(256) == 0x1000B);
static_assert(Group(32) == 0x200C);

template <size_t N>
constexpr u32 Words(const u32 (&)[N]) {
    return u32(N);
}

}  // namespace charmsg
