#pragma once
// Recording graphics back end for frame tests: every object is a real
// handle whose state tests can read, and the device logs what it is asked
// to draw.
#include <map>
#include <string>
#include <vector>

#include "Engine/Frame/FrGraphics.h"

namespace frtest {

struct RecObject : RefObject {
    RecObject();
    ~RecObject() override;
};

struct RecTexture : RecObject {
    std::string label;  // file name, or "new<n>" in creation order
    u32 format = 0, width = 0, height = 0, levels = 0, flags = 0;
    std::vector<u32> pixels;  // ARGB 8888 textures made from pixels
    std::vector<u8> bytes;    // block-compressed textures made from pixels
};

struct RecMaterial : RecObject {
    ~RecMaterial() override;
    std::vector<RecTexture*> textures;  // each holds a reference
    std::vector<u32> stageValues, stageFlags;
    // Materials of explicit passes: the stage arrays as "operands/colour op/
    // alpha op/flags/coords/transform" a stage, and the pass list.
    std::vector<std::string> stages;
    std::string passes;
    u32 flags = 0, sort = 0;
    bool isColour = false;
    u32 colour = 0;  // BGRA of a colour material
};

struct RecGeoset : RecObject {
    u32 format = 0;
    std::vector<float> vertices;
    std::vector<u16> indices;
};

struct Matrix {
    float m[4][4];  // row vectors: p' = p * m
    static Matrix Identity();
};

struct RecModel : RecObject {
    ~RecModel() override;
    std::vector<RecGeoset*> geosets;      // each holds a reference
    std::vector<RecMaterial*> materials;  // each holds a reference
    u32 tag = 0, layer = 0, alpha = 255, visible = 1;
    u8 colour[4] = {255, 255, 255, 255};
    Matrix world = Matrix::Identity();
    // The camera and projection of the last binding to the current view.
    Matrix view = Matrix::Identity(), projection = Matrix::Identity();
    FrGrViewport viewport{};  // the device's viewport at that binding
    bool hasView = false;
    std::map<u32, Matrix> textureTransforms;  // by texture stage
    // What a text model was built from.
    bool isText = false;
    std::u16string text;
    u32 textCount = 0;
    FrRect textRect{};
    u32 textColour = 0, textFlags = 0;
    float lineHeight = 0;
};

struct RecFont : RecObject {
    FrGrMetrics metrics{};
    std::vector<std::string> faces;
};

struct Recorder {
    // "render 1: #FF000100 ..." (each model's colour or texture), "viewport
    // x0 y0 x1 y1", blits, cursor, clears, presents.
    std::vector<std::string> log;  // blits, viewports, batches, cursor, clears, presents
    u32 textureLoads = 0;
    u32 createdTextures = 0;
    bool hardwareCursor = false;
    bool captureFails = false;  // the device cannot read its picture back
    std::string missingTexture;  // opening this name fails
    bool refuseMaterials = false;  // the device cannot draw explicit-pass materials
    u32 materialQueries = 0;
    // Decoding: content "TILE<label>" gives a texture of that label, 4 x 4;
    // anything else does not decode.
    u32 decodes = 0;
    u32 banks[3][24] = {};
    u32 activeBank = 2;
    FrGrViewport viewport{0, 0, 1, 1};  // the last one set
    std::vector<Matrix> stacks[5];   // top = current
    std::vector<size_t> marks[5];    // pushed positions
    std::map<HandleRecord*, std::vector<RecModel*>> listRefs;
};

// Resets the recorder and installs its table; RemoveRecorder uninstalls.
void InstallRecorder();
void RemoveRecorder();
Recorder& Rec();
int RecLiveObjects();

// The file front end, once per process.
void FrTestIoInit();
// A device handle for the frame system and the event system to carry.
HGrDevice RecDevice();
RecTexture* TextureOf(HGrTexture h);
RecMaterial* MaterialOf(HGrMaterial h);
RecModel* ModelOf(HGrModel h);

// "frme 6 [x0 y0 x1 y1] uv(u v)-(u v) look": tag, layer, the screen
// rectangle after the model's transform, the uv of the first and last
// vertex, and the first texture's label or the colour as #BBGGRRAA.
std::string RowOf(HGrModel model);
// Where a model bound to a view shows: its geometry's bounds through its
// world, view and projection and its viewport, in screen units of a screen
// of the given size.
FrRect ScreenBoundsOf(HGrModel model, float screenWidth, float screenHeight);
std::vector<std::string> TakeRecLog();

}  // namespace frtest
