/*
 * Turns map names into readable text for messages and forwards formatted messages to the log,
 * except during event playback.
 */
#include "Engine/Map/MapLog.h"

#include <cstdarg>

#include "App/Evt.h"
#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"

const char16_t* MapNameShown(const char16_t* name, char16_t buffer[MAP_NAME_SHOWN_CHARS]) {
    // A name without a file id comes back as the caller's own pointer and the buffer stays
    // unwritten.
    if (u32 id = FileNameToId(name)) {
        StrPrintfW(buffer, MAP_NAME_SHOWN_CHARS, u"%#08x", id);
        return buffer;
    }
    return name;
}

void MapLogPrintf(u32 level, const char16_t* format, ...) {
    if (EvtIsPlayback())
        return;
    va_list args;
    va_start(args, format);
    LogVPrintfW(level, format, args);
    va_end(args);
}
