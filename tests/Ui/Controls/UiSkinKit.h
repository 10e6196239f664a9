#pragma once
// What the skins drew, read back from the recording back end: the archive
// file id of each model's texture, its image-list cell, layer and colour.
#include <cmath>
#include <string>
#include <vector>

#include "tests/Engine/Controls/CtlTestKit.h"

namespace uitest {

using namespace ctltest;

// File id of a texture label made from a pseudo name, 0 for other labels.
inline u32 FileIdOfLabel(const std::string& s) {
    std::u16string u;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            u += char16_t(c);
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            u += char16_t(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else if (i + 2 < s.size()) {
            u += char16_t(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        } else {
            return 0;
        }
    }
    if (u.size() != 2 || u[0] < 256 || u[1] < 256)
        return 0;
    return u32(u[0] - 256) + u32(u[1] - 256) * 65280u + 1;
}

// "id", "id@cell" for image-list art (cell from the lowest u of a one-row
// sheet of the given width and cell width), "#AARRGGBB" for flat colours,
// "text#AARRGGBB" for texts.
inline std::string Look(RecModel* m, u32 sheetWidth = 0, u32 cellWidth = 0) {
    char buf[32];
    if (m->isText) {
        snprintf(buf, sizeof buf, "text#%08X", m->textColour);
        return buf;
    }
    if (m->materials.empty())
        return "?";
    RecMaterial* mat = m->materials[0];
    if (mat->isColour) {
        snprintf(buf, sizeof buf, "#%08X", mat->colour);
        return buf;
    }
    if (mat->textures.empty())
        return "?";
    std::string out = std::to_string(FileIdOfLabel(mat->textures[0]->label));
    if (sheetWidth) {
        const RecGeoset* g = m->geosets.at(0);
        float lo = 1e30f;
        for (size_t i = 3; i < g->vertices.size(); i += 5)
            lo = std::min(lo, g->vertices[i]);
        out += "@" + std::to_string(u32(std::floor(lo * float(sheetWidth) + 0.5f)) / cellWidth);
    }
    return out;
}

// Index of the image of `list` whose cell the model shows, -1 for none.
inline i32 CellOf(RecModel* m, HFrameImageList list, u32 count) {
    const RecGeoset* g = m->geosets.at(0);
    float u = 1e30f, v = 1e30f;
    for (size_t i = 3; i + 1 < g->vertices.size(); i += 5) {
        u = std::min(u, g->vertices[i]);
        v = std::min(v, g->vertices[i + 1]);
    }
    for (u32 i = 0; i < count; ++i) {
        FrSize size{};
        FrPoint origin{};
        HGrMaterial mat = FrImageListGetImage(list, i, &size, &origin);
        HandleClose(mat);
        const float u0 = std::min(origin.x, origin.x + size.width);
        const float v0 = std::min(origin.y, origin.y + size.height);
        if (std::fabs(u0 - u) < 1e-4f && std::fabs(v0 - v) < 1e-4f)
            return i32(i);
    }
    return -1;
}

inline std::vector<std::string> Looks(FrHandle f, u32 layer, u32 sheetWidth = 0,
                                      u32 cellWidth = 0) {
    std::vector<std::string> out;
    for (RecModel* m : CtlTest::Models(f, layer))
        out.push_back(Look(m, sheetWidth, cellWidth));
    return out;
}

inline std::vector<std::string> V(std::initializer_list<std::string> l) { return l; }

}  // namespace uitest
