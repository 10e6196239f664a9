#pragma once
// A map's picture, fetched from the file servers, with an optional caption
// below it.
#include "Engine/Frame/FrGraphics.h"

enum UiMissionImageStyle : u32 {
    UI_MISSION_IMAGE_BARE = 0x400,       // no skinned background
    UI_MISSION_IMAGE_NO_CAPTION = 0x800,
};
enum UiMissionImageChild : u32 {
    UI_MISSION_IMAGE_PICTURE = 0,
    UI_MISSION_IMAGE_CAPTION = 1,
};

constexpr u32 UI_MISSION_IMAGE_NONE = 877;   // no map
constexpr u32 UI_MISSION_IMAGE_MSG_SET = 64;  // wparam: map id
constexpr u32 UI_MISSION_IMAGE_DEFAULT_FILE = 164483;  // the picture of map 0
constexpr u32 UI_MISSION_IMAGE_CAPTION_TEXT = 691;

// Creation parameter: a map id.
u32 UiCtlMissionImageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Archive file of a map's picture; 0 when the map has none.
u32 UiMissionImageFileId(u32 map);

// The picture of an archive file, asked of the file servers first; a plain
// magenta for file 0. A new material reference.
HGrMaterial UiMissionImageMaterial(u32 fileId);

// Where pictures are asked of the file servers. Null restores the download
// queue's request.
using UiFileRequestFn = void (*)(u32 count, const u32* fileIds, u32 flags);
void UiMissionImageSetRequester(UiFileRequestFn fn);
