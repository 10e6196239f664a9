#pragma once
// Named tags that codecs and network streams describe a sound with. Each tag
// keeps an updated flag so that a reader can ask for what changed since it
// last looked.
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"

// Data types.
enum : int32_t {
    kSndLibTagBinary = 0,
    kSndLibTagText = 3,
    kSndLibTagUtf16 = 4,
    kSndLibTagUtf16Be = 5,
    kSndLibTagUtf8 = 6,
};

struct SndLibTag {
    SndLibListNode node;  // owner: the tag
    int32_t kind = 0;
    int32_t dataType = 0;
    char* name = nullptr;
    void* data = nullptr;
    uint32_t length = 0;
    bool updated = false;
    bool unique = false;
    uint32_t reserved = 0;

    // Copies the name and the data; text types get zeroed room for their
    // terminator, which the stored length includes.
    SndLibResult Init(int32_t kind, const char* name, const void* data, uint32_t length, int32_t dataType);
    // Renews the data under the same terminator rule as Init.
    SndLibResult SetData(const void* data, uint32_t length);
};

// As a reader gets a tag.
struct SndLibTagInfo {
    int32_t kind;
    int32_t dataType;
    const char* name;
    const void* data;
    uint32_t length;
    int32_t updated;
};

struct SndLibTagList {
    SndLibListNode head;
    bool updated = true;

    SndLibResult Count(int32_t* count, int32_t* updatedCount) const;
    // Index below 0: the first updated tag (of that name, when given).
    SndLibResult Get(const char* name, int32_t index, SndLibTagInfo* info);
    SndLibResult Add(int32_t kind, const char* name, const void* data, uint32_t length, int32_t dataType,
                     bool unique);
    // Takes every tag of the other list; the other list stays, empty.
    SndLibResult Merge(SndLibTagList* other);
    SndLibResult Append(SndLibTag* tag);
};

// Made on the engine's memory (null without memory), freed with every tag.
SndLibTag* SndLibTagCreate();
void SndLibTagFree(SndLibTag* tag);
SndLibTagList* SndLibTagListCreate();
void SndLibTagListFree(SndLibTagList* list);
