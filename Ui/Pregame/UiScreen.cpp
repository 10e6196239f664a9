// Screenshots: the scene's details raised for one frame, the picture read
// back at the end of that frame and written as a numbered file into the
// user's "Screens" folder.
#include <cstring>
#include <string>
#include <vector>

#include "App/AppOptions.h"
#include "Base/os/OsPath.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgFile.h"
#include "Ui/Pregame/UiRoot.h"

namespace {

enum : u32 {
    kDetailTerrain = 1,
    kDetailSecond = 2,
    kDetailShadows = 3,
    kShotDetail = 3,
    kChannelSystem = 10,
};

// Holds what Begin changed so that Capture can put it back. There is one record for the process,
// so one screenshot is in progress at a time.
struct Shot {
    bool begun = false;
    bool hidUi = false;
    u32 terrain = 0, shadows = 0, textureReduce = 0, second = 0;
};
Shot s_shot;

const UiRootNeighbours& N() {
    return *UiRootNeighboursInUse();
}

void SetTextureReduce(u32 value) {
    // The same value goes to settings 0 and 2, both when a shot lowers it to 0 and when Capture
    // restores the saved one.
    N().deviceSetSetting(0, GR_SET_TEXTURE_REDUCE, value);
    N().deviceSetSetting(2, GR_SET_TEXTURE_REDUCE, value);
}

// The number of a name "kvNNN.ext": its leading digits among the three
// before the extension.
u32 NameNumber(const char16_t* name) {
    // For "kv042.jpg" the extension starts at index 5, so the loop reads indexes 2 to 4 and gives
    // 42. It stops at the first character that is not a digit: "kv07a.jpg" gives 7 and "kvabc.jpg"
    // gives 0. A name with fewer than three characters before the extension gives u32(-1), which
    // the caller skips.
    const char16_t* dot = PathFindExt(name);
    if (dot - name <= 2)
        return u32(-1);
    u32 value = 0;
    for (const char16_t* c = dot - 3; c < dot && *c >= u'0' && *c <= u'9'; ++c)
        value = value * 10 + u32(*c - u'0');
    return value;
}

}  // namespace

void UiScreenshotBegin(u32 keepInterface) {
    // A second Begin before the capture would save the raised details as if they were the user's
    // own, so it does nothing.
    if (s_shot.begun)
        return;
    const UiRootNeighbours& n = N();
    // Remembered so that Capture shows the interface again only when this call hid it.
    s_shot.hidUi = !keepInterface;
    if (s_shot.hidUi)
        n.showUi(0);
    n.showCursor(0);
    n.impostorsSuspend(1);
    // The old values have to be read before the writes below, or Capture would restore the
    // screenshot's details.
    s_shot.terrain = n.detailGet(kDetailTerrain);
    s_shot.shadows = n.detailGet(kDetailShadows);
    s_shot.textureReduce = n.deviceExists() ? n.deviceBankSetting(n.deviceBank(), GR_SET_TEXTURE_REDUCE) : 0;
    s_shot.second = n.detailGet(kDetailSecond);
    n.detailSet(kDetailSecond, kShotDetail);
    n.detailSet(kDetailTerrain, kShotDetail);
    n.detailSet(kDetailShadows, kShotDetail);
    SetTextureReduce(0);
    // The map takes over the details only here, after the three levels and the texture setting are
    // all in place.
    n.mapApplyDetail();
    s_shot.begun = true;
}

void UiScreenshotCapture() {
    ASSERT_MSG(s_shot.begun, "screenshot not begun");
    const UiRootNeighbours& n = N();
    char16_t path[UI_SCREENSHOT_PATH_CHARS];
    // UiScreenshotWrite may change the extension inside path, so the success message is built
    // after it and names the file really written. A failed write adds no chat line.
    if (!UiScreenshotPath(path))
        n.chatAdd(kChannelSystem, TextEncodeId(1863));
    else if (UiScreenshotWrite(path))
        n.chatAdd(kChannelSystem, TextEncodeIdArgs(1862, {TextArgStr(7, path)}));
    // The restoring steps run whether or not a file was written.
    if (s_shot.hidUi)
        n.showUi(1);
    n.showCursor(1);
    n.impostorsSuspend(0);
    n.detailSet(kDetailTerrain, s_shot.terrain);
    n.detailSet(kDetailShadows, s_shot.shadows);
    SetTextureReduce(s_shot.textureReduce);
    n.detailSet(kDetailSecond, s_shot.second);
    n.mapApplyDetail();
    // Clears begun as well, which lets the next Begin through.
    s_shot = Shot{};
}

u32 UiScreenshotPath(char16_t* buffer) {
    ASSERT(buffer);
    // Every failure below returns 0 and leaves the buffer an empty string.
    buffer[0] = 0;
    char16_t documents[UI_SCREENSHOT_PATH_CHARS];
    N().documentsFolder(documents, UI_SCREENSHOT_PATH_CHARS);
    if (!documents[0])
        return 0;
    std::u16string folder = documents;
    if (folder.back() != u'/')
        folder += u'/';
    folder += u"Screens";
    // The 11 covers "/kv001.jpg", ten characters, and the terminator, so the copy at the end
    // cannot be cut short.
    if (folder.size() + 11 >= UI_SCREENSHOT_PATH_CHARS || PathCreateDirs(folder.c_str(), 0) != 0)
        return 0;
    TArray<PathFindEntry> found;
    // The pattern accepts any three-character extension, so bitmaps and JPEG files share one run
    // of numbers.
    PathFindFiles(&found, (folder + u"/kv???.???").c_str(), PATH_FIND_FILES);
    bool used[1000] = {};
    u32 largest = 0;
    for (const PathFindEntry& e : found) {
        const u32 number = NameNumber(PathFindName(e.path));
        if (number == u32(-1))
            continue;
        largest = number > largest ? number : largest;
        if (number < 1000)
            used[number] = true;
    }
    // Numbers go on from the largest, leaving gaps alone: with 001 and 005 present the next is
    // 006. Once 999 exists, the lowest unused number from 1 up is taken, and with none left there
    // is no path.
    u32 next = largest + 1;
    if (next >= 1000) {
        next = 0;
        for (u32 k = 1; k < 1000 && !next; ++k)
            if (!used[k])
                next = k;
        if (!next)
            return 0;
    }
    char16_t name[16];
    StrPrintfW(name, 16, u"/kv%03u.jpg", next);
    StrCopyW(buffer, (folder + name).c_str(), UI_SCREENSHOT_PATH_CHARS);
    return 1;
}

u32 UiScreenshotWrite(char16_t* path) {
    const FrGraphicsOps& gr = FrGr();
    const u32 width = gr.deviceGetSetting(nullptr, GR_SET_WIDTH);
    const u32 height = gr.deviceGetSetting(nullptr, GR_SET_HEIGHT);
    if (!width || !height)
        return 0;
    // Widened before multiplying, so that a large width and height cannot wrap in 32 bits. The
    // limit of 2^28 pixels means at most 1 GiB for the four-byte buffer.
    const u64 count = u64(width) * height;
    ASSERT_MSG(count <= (u64(1) << 28), "screenshot size");
    std::vector<u32> argb(size_t(count), 0);
    // A frame that cannot be read back leaves no file rather than a black one.
    if (!gr.deviceCapture(nullptr, width, height, argb.data())) {
        LogPrintfA(2, "Screenshot: frame not read back, nothing written");
        return 0;
    }
    const ImgSize size{width, height};
    // The option skips this attempt. Without it, a save that fails falls through to the bitmap
    // below.
    if (!N().option(PARAM_BMP)) {
        ImgLevelTable levels[2] = {reinterpret_cast<u8*>(argb.data()), nullptr};
        if (GrImageSaveFile(path, levels, nullptr, IMG_FMT_XRGB8888, size, 1))
            return 1;
    }
    // The same name as a bitmap.
    char16_t* dot = const_cast<char16_t*>(PathFindExt(path));
    const size_t stem = size_t(dot - path);
    // Room for the stem, the four characters of ".bmp" and the terminator.
    if (stem + 5 > UI_SCREENSHOT_PATH_CHARS)
        return 0;
    StrCopyW(dot, u".bmp", u32(UI_SCREENSHOT_PATH_CHARS - stem));
    std::vector<u8> rgb(size_t(count) * 3);
    u8* dstLevels[2] = {rgb.data(), nullptr};
    u8* srcLevels[2] = {reinterpret_cast<u8*>(argb.data()), nullptr};
    // Rows are packed without padding: a width of 1001 gives pitches of 3003 and 4004 bytes. The
    // conversion drops the fourth byte of each pixel.
    u32 dstPitch = width * 3, srcPitch = width * 4, result = 0;
    ImgBltLevels(dstLevels, nullptr, IMG_FMT_RGB888, &dstPitch, srcLevels, nullptr, IMG_FMT_ARGB8888, &srcPitch, size,
                 1, ImgBltFlags(0), &result);
    ImgLevelTable levels[2] = {rgb.data(), nullptr};
    return GrImageSaveFile(path, levels, nullptr, IMG_FMT_RGB888, size, 1);
}
