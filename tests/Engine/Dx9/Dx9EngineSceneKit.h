/*
 * Builds a small lit scene through the engine and checks the rendered frame against a picture that
 * a Python script computes on its own. Make creates the lights, textures, materials and models and
 * loads the matrices; the caller renders them. Json then reads the matrices and lights back from
 * the engine, so the script works from what the back end was really given. WrongAgainstNumpy
 * writes that description out, runs the script and compares its samples with the frame. Close
 * gives the handles back, so it must come after the comparison.
 */
#pragma once
// The scene of Dx9SceneKit.h made with the engine's own calls (geometry,
// textures, materials, lights, camera, models), the description numpy's
// scene_oracle.py draws from, and the frame held against it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Image/ImgMem.h"
#include "tests/Engine/Dx9/Dx9SceneKit.h"
#include "tests/Engine/Dx9/DxOracle.h"
#include "tests/TestPyRun.h"

namespace dx9scene {

// Light colours as the engine takes them: bytes, intensity 1.
constexpr u32 kLightArgb[2] = {0xFFE6CC99, 0xFF334D80};
// Bytes and not floats, so the values are rounded to 255ths: 0x33 is 51 / 255 = 0.2.
constexpr u32 kAmbientArgb[2] = {0xFF262633, 0xFF0D0D0D};

// Shift 16 takes red, 8 green and 0 blue from an ARGB word.
inline float Byte(u32 argb, u32 shift) {
    return float(argb >> shift & 0xFF) / 255.0f;
}

inline std::string Floats(const float* v, u32 n) {
    std::ostringstream s;
    // Nine significant digits carry a float through text without loss; the default of six would
    // feed the script slightly different matrices.
    s.precision(9);
    s << "[";
    for (u32 i = 0; i < n; ++i)
        s << (i ? ", " : "") << v[i];
    return s.str() + "]";
}

// The engine's side of the scene: three textured, lit quads as one-part
// models, two directional lights and the camera.
struct EngineScene {
    u32 width = 0, height = 0;
    // Geosets, textures and materials, kept apart from the models so that Close can release them
    // after the models that use them.
    std::vector<HandleRecord*> held;
    std::vector<HGrLight> lights;
    std::vector<HGrModel> models;

    void Make(u32 w, u32 h) {
        width = w;
        height = h;
        const float eye[3] = {0, 0, -2}, target[3] = {0, 0, 10}, up[3] = {0, 1, 0};
        GrTransIdentity(1);
        GrTransLookAt(1, eye, target, up);
        GrTransIdentity(0);
        GrTransPerspective(0, 1.2f, 100);
        for (u32 i = 0; i < 2; ++i) {
            HGrLight l = GrLightCreate(GR_LIGHT_DIRECTIONAL, kLightArgb[i], 1.0f);
            GrLightSetDirection(l, Lights()[i].dir, 0);
            GrLightSetColor2(l, kAmbientArgb[i], 1.0f);
            lights.push_back(l);
        }
        for (u32 p = 0; p < kQuads; ++p) {
            const Quad& q = Quads()[p];
            const float* n = q.normal;
            // Eight floats per vertex, position, normal and texture coordinate, in the order of
            // the format flags given to GrGeosetCreate. The corners run top left, top right,
            // bottom left, bottom right.
            float vertices[4][8] = {{-1, 1, 0, n[0], n[1], n[2], 0, 0},
                                    {1, 1, 0, n[0], n[1], n[2], 1, 0},
                                    {-1, -1, 0, n[0], n[1], n[2], 0, 1},
                                    {1, -1, 0, n[0], n[1], n[2], 1, 1}};
            // Two triangles sharing the edge 1-2, both wound the same way, so culling treats them
            // alike.
            u16 indices[6] = {0, 1, 2, 2, 1, 3};
            HGrGeoset g = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0, vertices, 6, indices, 0);
            ImgLevelTable* px = ImgMemCreate(IMG_FMT_ARGB8888, {kTexEdge, kTexEdge}, 1, nullptr);
            for (u32 y = 0; y < kTexEdge; ++y)
                for (u32 x = 0; x < kTexEdge; ++x) {
                    // Rows follow each other without padding, four bytes per texel.
                    const u32 v = Texel(q.textureSet, x, y);
                    std::memcpy(px[0] + 4 * (y * kTexEdge + x), &v, 4);
                }
            HGrTexture tex = GrTextureCreate(px, IMG_FMT_ARGB8888, {kTexEdge, kTexEdge}, 1, GR_TEX_OWN);
            // Texture times the lit diffuse; pass blend 0 replaces, 1 keeps
            // alpha from 0x80.
            const u32 passOp = q.program == 2 ? 1 : 0, stages = 1, operands = 0x1 | 0x2 | 0x400 | 0x800;
            const u32 colorOp = 13, alphaOp = 13, stageFlags = 0x20;
            const i32 coords = 0, transforms = -1;
            HGrMaterial m = GrMaterialCreateEx(1, &passOp, &stages, 1, &operands, &tex, &colorOp, &alphaOp,
                                               &stageFlags, &coords, &transforms, 0, 2);
            HGrGeometry geometry = g;
            HGrModel h = GrModelCreate(1, &geometry, &m, nullptr, nullptr);
            GrMatrix world{};
            // The translation goes into the fourth column here; Json turns the matrix round for
            // the script's row vectors.
            world.m[0][0] = world.m[1][1] = world.m[2][2] = q.scale;
            for (u32 r = 0; r < 3; ++r)
                world.m[r][3] = q.place[r];
            // Transform 2 is loaded anew for every quad, so the model has to be given its
            // transform and view before the next turn of the loop.
            GrTransLoad(2, &world);
            GrModelSetTransform(h, 0);
            GrModelSetView(h);
            held.insert(held.end(), {g, tex, m});
            models.push_back(h);
        }
    }

    // The scene for scene_oracle.py, with the matrices and lights the
    // engine served the back end.
    std::string Json() const {
        // Needs a finished Make. The view is read from the first model only, since all quads are
        // made under the same camera.
        float camera[16], projection[16], eye[3];
        GrDdiGetViewMatrices(GrModelFromHandle(models[0])->parts[0].viewId, camera, projection, eye);
        std::ostringstream j;
        j << "{\"size\": [" << width << ", " << height << "], \"clear\": " << kClear << ", \"view\": " << Floats(camera, 16)
          << ", \"proj\": " << Floats(projection, 16) << ", \"fog\": {\"range\": [" << kFogStart << ", " << kFogEnd
          << "], \"color\": [" << Byte(kFogArgb, 16) << ", " << Byte(kFogArgb, 8) << ", " << Byte(kFogArgb, 0)
          << "]}, \"lights\": [";
        for (u32 i = 0; i < 2; ++i) {
            const GrLight* l = GrLightFromHandle(lights[i]);
            // The engine keeps blue first, so the components are swapped to the red, green, blue
            // order used for the fog colour.
            const float colour[3] = {l->color[2], l->color[1], l->color[0]};
            const float ambient[3] = {l->color2[2], l->color2[1], l->color2[0]};
            j << (i ? ", " : "") << "{\"dir\": " << Floats(l->vector, 3) << ", \"color\": " << Floats(colour, 3)
              << ", \"ambient\": " << Floats(ambient, 3) << "}";
        }
        j << "], \"quads\": [";
        for (u32 p = 0; p < kQuads; ++p) {
            const Quad& q = Quads()[p];
            u32 count = 0;
            const float* m = GrModelGetPartMatrices3x4(GrModelFromHandle(models[p])->IdNumber(), 0, &count);
            // Expands three rows of four to a transposed 4x4: the x translation m[3] moves to
            // world[12], and the last column becomes 0 0 0 1.
            float world[16];
            for (u32 r = 0; r < 4; ++r)
                for (u32 c = 0; c < 4; ++c)
                    world[r * 4 + c] = c < 3 ? m[c * 4 + r] : r == 3 ? 1.0f : 0.0f;
            // Only quads of program 2 have an alpha test; -1 tells the script that there is none.
            j << (p ? ", " : "") << "{\"world\": " << Floats(world, 16) << ", \"normal\": " << Floats(q.normal, 3)
              << ", \"texture\": " << q.textureSet << ", \"alpha_ref\": " << (q.program == 2 ? 0x80 : -1) << "}";
        }
        j << "], \"textures\": {";
        for (u32 t = 1; t <= 3; ++t) {
            j << (t > 1 ? ", " : "") << "\"" << t << "\": [";
            for (u32 i = 0; i < kTexEdge * kTexEdge; ++i)
                j << (i ? ", " : "") << Texel(t, i % kTexEdge, i / kTexEdge);
            j << "]";
        }
        j << "}, \"tex_edge\": " << kTexEdge << ", \"margin\": 1.2}";
        return j.str();
    }

    void Close() {
        // The lists keep their handles after this, so Close may be called only once for a scene.
        for (HGrModel h : models)
            HandleClose(h);
        for (HandleRecord* h : held)
            HandleClose(h);
        for (HGrLight l : lights)
            HandleClose(l);
    }
};

// Samples of numpy's picture further than 4 from the frame; `onModels`
// receives how many of them lie on a model.
inline u32 WrongAgainstNumpy(const EngineScene& scene, const std::vector<u32>& frame, u32* samples, u32* onModels) {
    const std::string json = DxScratch("scene.json"), out = DxScratch("scene.txt");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // script opens it.
    std::ofstream(json) << scene.Json();
    const std::string cmd = std::string(TL_TEST_PYTHON) + " " + TL_TEST_SOURCE_DIR +
                            "/tests/Engine/Dx9/scene_oracle.py " + json + " > " + out;
    // A failing script does not end the function. It may leave no samples and a result of 0, so
    // the caller has to look at *samples as well.
    EXPECT_EQ(TestPyCommand(cmd), 0) << cmd;
    std::ifstream in(out);
    u32 wrong = 0;
    *samples = *onModels = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        u32 x = 0, y = 0;
        std::string hex;
        s >> x >> y >> hex;
        // A sample outside the frame would read past the vector; it ends the comparison with ~0u,
        // which no caller can take for a match.
        if (x >= scene.width || y >= scene.height) {
            ADD_FAILURE() << line;
            return ~0u;
        }
        // The top byte of the frame's pixel is dropped, as the script's colours have only red,
        // green and blue.
        const u32 want = u32(std::stoul(hex, nullptr, 16)), got = frame[y * scene.width + x] & 0xFFFFFF;
        ++*samples;
        *onModels += want != (kClear & 0xFFFFFF);
        bool bad = false;
        // Each channel is compared by itself: 0x80 against 0x84 still passes, against 0x85 it does
        // not.
        for (u32 sh = 0; sh < 24; sh += 8)
            bad |= std::abs(int(want >> sh & 0xFF) - int(got >> sh & 0xFF)) > 4;
        // All wrong samples are counted, but only the first five are reported, so a broken frame
        // does not flood the output.
        if (bad && wrong++ < 5)
            ADD_FAILURE() << x << "," << y << " want " << hex << " got " << std::hex << got;
    }
    return wrong;
}

}  // namespace dx9scene
