#pragma once
// The icon texture cache's operations on the headless OpenGL device: files
// opened by their archive names, conversions made and copied on the device.
#include "Base/os/File.h"
#include "Engine/Frame/FrGraphics.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"

namespace skgl {

inline const GmCtlTextureOps kDeviceOps = {
    [](u32 file, u32 flags) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file, name);
        return FrGr().textureOpenFile(name, flags);
    },
    [](ImgPixelFormat format, const ImgSize& size, u32 flags) {
        return FrGr().textureCreateEmpty(u32(format), size.width, size.height, 1, flags);
    },
    [](HGrTexture dst, HGrTexture src) {
        const FrGrPoint at{0, 0};
        FrGr().textureBlt(dst, &at, src, 0);
    },
};

}  // namespace skgl
