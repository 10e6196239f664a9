/*
 * Stands in for a graphics device in frame tests: a table of functions creates handles whose
 * objects keep what they were given, and draw calls become text lines in a log. InstallRecorder
 * resets the shared Recorder g_rec and installs the table; code under test then makes textures,
 * materials and geosets, joins them into models and places these with the matrix stacks.
 * ModelsView copies the current view, projection and viewport into a model, which must happen
 * before ScreenBoundsOf is asked about it. RowOf and TakeRecLog turn the recorded state into text
 * that a test can compare.
 */
#include "tests/Engine/Frame/FrGrRecorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Base/os/ExeIo.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace frtest {
namespace {

// Number of RecObject instances alive. It lies outside g_rec, so resetting the recorder does not
// clear it and an object left over from an earlier test still counts.
int g_live = 0;
Recorder g_rec;

// One key per kind of object behind a handle. Dynasets are wrapped with kGeo too, so they can be
// looked up as a RecGeoset like any geoset.
constexpr u32 kTex = HandleKey("grtx"), kMat = HandleKey("grmt"), kGeo = HandleKey("grgm"),
              kModel = HandleKey("grmd"), kFont = HandleKey("grfo");

std::string Utf8(const char16_t* s) {
    // The buffer starts at the upper bound for the text and is then cut to the count the
    // conversion returns.
    std::string out(StrUtf8MaxBytes(s), '\0');
    out.resize(StrWideToUtf8(out.data(), s, static_cast<u32>(out.size())));
    return out;
}

// %g prints at most six significant digits and drops trailing zeros, so 20.0f reads "20". Expected
// rows and log lines depend on this form.
std::string F(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

// The cast itself checks nothing: T must be the type that was wrapped under this key, as RecGeoset
// is under kGeo.
template <class T>
T* As(HandleRecord* h, u32 key) {
    return static_cast<T*>(HandleLookup(h, key));
}

HandleRecord* Wrap(RecObject* o, const char* type, u32 key) {
    return HandleCreate(o, type, key, nullptr, nullptr);
}

// With row vectors a acts first and b second. The result must start zeroed because its elements
// are summed in place.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Gives the current matrix, first putting an identity at the base of an empty stack. The reference
// ends when the stack grows, so callers must be done with it before they push. Stack 0 is read as
// projection, 1 as view, 2 as world and 3 as texture transform.
Matrix& Top(u32 stack) {
    ASSERT(stack < 5);
    auto& s = g_rec.stacks[stack];
    if (s.empty())
        s.push_back(Matrix::Identity());
    return s.back();
}

HGrTexture NewTexture(std::string label, u32 format, u32 w, u32 h, u32 levels, u32 flags) {
    auto* t = new RecTexture;
    t->label = std::move(label);
    t->format = format;
    t->width = w;
    t->height = h;
    t->levels = levels;
    t->flags = flags;
    return Wrap(t, "HGrTexture", kTex);
}

HGrTexture TexOpen(const char16_t* name, u32 flags) {
    // Counted before the name is checked, so an open that fails counts as a load as well.
    ++g_rec.textureLoads;
    std::string label = Utf8(name);
    if (label == g_rec.missingTexture)
        return nullptr;
    // No file is read, so format, width and height stay 0 and the name itself serves as the label.
    return NewTexture(label, 0, 0, 0, 1, flags);
}
HGrTexture TexCreate(u32 format, u32 w, u32 h, u32 levels, u32 flags, const void* pixels) {
    // The number goes up before it is used, so the first texture created after a reset is "new1".
    // Opened and decoded textures do not use up a number.
    HGrTexture h2 =
        NewTexture("new" + std::to_string(++g_rec.createdTextures), format, w, h, levels, flags);
    if (format == FR_GR_FORMAT_ARGB8888 && pixels) {
        auto& px = TextureOf(h2)->pixels;
        // Only w * h texels are kept, four bytes each, even when more than one level is asked for.
        px.resize(size_t(w) * h);
        std::memcpy(px.data(), pixels, px.size() * 4);
    }
    // Block formats: DXT1 half a byte a texel, the other DXT kinds one.
    if (format >= FR_GR_FORMAT_DXT1 && format <= FR_GR_FORMAT_DXT1 + 4 && pixels) {
        auto& b = TextureOf(h2)->bytes;
        // An 8 x 8 texture thus takes 32 bytes from the caller in DXT1 and 64 in the other block
        // formats.
        b.resize(format == FR_GR_FORMAT_DXT1 ? size_t(w) * h / 2 : size_t(w) * h);
        std::memcpy(b.data(), pixels, b.size());
    }
    return h2;
}
HGrTexture TexCreateEmpty(u32 format, u32 w, u32 h, u32 levels, u32 flags) {
    return TexCreate(format, w, h, levels, flags, nullptr);
}
HGrTexture TexDup(HGrTexture t) {
    return HandleDup(t);
}
void TexBltRect(HGrTexture dst, const FrGrPoint* at, HGrTexture src, const FrGrRect* r, u32 opt,
                u32 last) {
    // Logs the copy without moving any texels, for example "blt new1@0,0 <- src.tex[5,6,29,30] 3
    // 1", where the last two numbers are opt and last.
    g_rec.log.push_back("blt " + TextureOf(dst)->label + "@" + std::to_string(at->x) + "," +
                        std::to_string(at->y) + " <- " + TextureOf(src)->label + "[" +
                        std::to_string(r->x0) + "," + std::to_string(r->y0) + "," +
                        std::to_string(r->x1) + "," + std::to_string(r->y1) + "] " +
                        std::to_string(opt) + " " + std::to_string(last));
}
// Block textures of one format are copied block by block where they fit.
void CopyBlocks(RecTexture* d, const FrGrPoint* at, const RecTexture* s) {
    // Anything that does not fit on whole blocks is left uncopied without an error. The sign tests
    // matter because of the unsigned sums: x = -4 with a width of 8 would wrap round to 4 and
    // pass.
    const bool block = s->format >= FR_GR_FORMAT_DXT1 && s->format <= FR_GR_FORMAT_DXT1 + 4;
    if (!block || s->format != d->format || s->bytes.empty() || at->x < 0 || at->y < 0 || at->x % 4 ||
        at->y % 4 || u32(at->x) + s->width > d->width || u32(at->y) + s->height > d->height)
        return;
    const size_t unit = s->format == FR_GR_FORMAT_DXT1 ? 8 : 16;
    const size_t dAcross = d->width / 4, sAcross = s->width / 4;
    // Blocks written by earlier copies survive this resize; a destination that had no bytes starts
    // out zeroed.
    d->bytes.resize(dAcross * (d->height / 4) * unit);
    // Goes down the source one row of blocks at a time. For DXT1 at (8, 4) in a 16 wide
    // destination, the first row lands at block 1 * 4 + 2 = 6, which is byte 48.
    for (size_t by = 0; by < s->height / 4; ++by)
        std::memcpy(&d->bytes[((size_t(at->y) / 4 + by) * dAcross + size_t(at->x) / 4) * unit],
                    &s->bytes[by * sAcross * unit], sAcross * unit);
}
void TexBlt(HGrTexture dst, const FrGrPoint* at, HGrTexture src, u32 last) {
    g_rec.log.push_back("blt " + TextureOf(dst)->label + "@" + std::to_string(at->x) + "," +
                        std::to_string(at->y) + " <- " + TextureOf(src)->label + " " +
                        std::to_string(last));
    CopyBlocks(TextureOf(dst), at, TextureOf(src));
}
void TexAddLevel(HGrTexture t, u32 flags, float a, float b, float c, float d) {
    g_rec.log.push_back("level " + TextureOf(t)->label + " " + std::to_string(flags) + " " +
                        F(a) + " " + F(b) + " " + F(c) + " " + F(d));
}
HGrTexture ColourTexture(u32 colour, u32 flags) {
    // Sixteen texels fill the 4 x 4 texture. It is made through TexCreate, so it takes a "new<n>"
    // label and a number like the others.
    std::vector<u32> px(16, colour);
    return TexCreate(0, 4, 4, 1, flags, px.data());
}

HGrMaterial MatCreate(u32 n, const HGrTexture* tex, const u32* values, const u32* flags,
                      const void*, const void*, u32 matFlags, u32 sort) {
    auto* m = new RecMaterial;
    // Every stage has a texture here, so textures, stageValues and stageFlags share one index. The
    // reference taken on each texture is given back by the material's destructor.
    for (u32 i = 0; i < n; ++i) {
        RecTexture* t = TextureOf(tex[i]);
        t->AddRef();
        m->textures.push_back(t);
        m->stageValues.push_back(values[i]);
        m->stageFlags.push_back(flags[i]);
    }
    m->flags = matFlags;
    m->sort = sort;
    return Wrap(m, "HGrMaterial", kMat);
}
HGrMaterial MatCreateEx(u32 passCount, const u32* passOps, const u32* passStageCounts, u32 stageCount,
                        const u32* operands, const HGrTexture* tex, const u32* colorOps, const u32* alphaOps,
                        const u32* stageFlags, const i32* coords, const i32* transforms, u32 matFlags, u32 sort) {
    auto* m = new RecMaterial;
    // Pass ops {0, 2} with stage counts {1, 2} give "0x1 2x2".
    for (u32 p = 0; p < passCount; ++p)
        m->passes += (p ? " " : "") + std::to_string(passOps[p]) + "x" + std::to_string(passStageCounts[p]);
    for (u32 i = 0; i < stageCount; ++i) {
        // A stage may come without a texture. It still gets its entry in stages, so an index into
        // textures need not be the stage number.
        if (tex[i]) {
            RecTexture* t = TextureOf(tex[i]);
            t->AddRef();
            m->textures.push_back(t);
        }
        m->stages.push_back(std::to_string(operands[i]) + "/" + std::to_string(colorOps[i]) + "/" +
                            std::to_string(alphaOps[i]) + "/" + std::to_string(stageFlags[i]) + "/" +
                            std::to_string(coords[i]) + "/" +
                            (transforms ? std::to_string(transforms[i]) : std::string("-")));
    }
    m->flags = matFlags;
    m->sort = sort;
    return Wrap(m, "HGrMaterial", kMat);
}
u32 DevMaterialSupported(HGrDevice, HGrMaterial m) {
    // Counts every query, including one for a null material, which is answered with 0.
    ++g_rec.materialQueries;
    return m && !g_rec.refuseMaterials ? 1 : 0;
}
HGrTexture TexDecode(const void* data, u32 size, u32 flags) {
    ++g_rec.decodes;
    const char* c = static_cast<const char*>(data);
    // The null and size tests must come before memcmp, which reads four bytes. Nine bytes of
    // "TILEgrass" give the label "grass"; a failed decode has already been counted.
    if (!c || size < 4 || std::memcmp(c, "TILE", 4) != 0)
        return nullptr;
    return NewTexture(std::string(c + 4, size - 4), 0, 4, 4, 1, flags);
}

HGrMaterial ColourMaterial(u32 bgra, u32 flags) {
    auto* m = new RecMaterial;
    m->isColour = true;
    m->colour = bgra;
    m->flags = flags;
    return Wrap(m, "HGrMaterial", kMat);
}

HGrGeoset GeoCreate(u32 nv, u32 format, const float* v, u32 ni, const u16* idx, u32 own) {
    auto* g = new RecGeoset;
    g->format = format;
    // Two texture coordinate sets (0x301) carry seven floats, a bare
    // position (1) three.
    u32 floats = format == 0x101 ? 5 : format == 0x301 ? 7 : format == 1 ? 3 : 6;
    // Both arrays are copied before the frees below, since v and idx may be the very blocks that
    // were handed over.
    g->vertices.assign(v, v + size_t(nv) * floats);
    g->indices.assign(idx, idx + ni);
    // Handed-over blocks (bit 0 indices, bit 1 vertices) are the geoset's.
    if (own & 1)
        MemFree(const_cast<u16*>(idx));
    if (own & 2)
        MemFree(const_cast<float*>(v));
    return Wrap(g, "HGrGeoset", kGeo);
}
HGrDynaset DynCreate(u32 format) {
    auto* g = new RecGeoset;
    g->format = format;
    return Wrap(g, "HGrDynaset", kGeo);
}
void* DynLock(HGrDynaset d, u32 n) {
    auto* g = As<RecGeoset>(d, kGeo);
    // Room for six floats a vertex, all zero. The caller writes straight into the geoset's own
    // storage, which leaves DynUnlock nothing to do; the pointer holds only until the next lock
    // refills the vector.
    g->vertices.assign(size_t(n) * 6, 0.0f);
    return g->vertices.data();
}
void DynUnlock(HGrDynaset, const float*, const float*) {}
void DynIndices(HGrDynaset d, u32 n, const u16* indices) {
    auto* g = As<RecGeoset>(d, kGeo);
    g->indices.assign(indices, indices + n);
}

HGrModel ModelCreate(u32 parts, const HGrGeoset* geos, const HGrMaterial* mats) {
    auto* m = new RecModel;
    // geos and mats run in parallel, one pair a part. The model takes references of its own, so
    // the caller may close its handles right after, as FontModel does.
    for (u32 i = 0; i < parts; ++i) {
        RecGeoset* g = As<RecGeoset>(geos[i], kGeo);
        RecMaterial* mt = MaterialOf(mats[i]);
        g->AddRef();
        mt->AddRef();
        m->geosets.push_back(g);
        m->materials.push_back(mt);
    }
    return Wrap(m, "HGrModel", kModel);
}
void ModelTag(HGrModel m, u32 tag) {
    ModelOf(m)->tag = tag;
}
void ModelLayer(HGrModel m, u32 layer) {
    ModelOf(m)->layer = layer;
}
void ModelTransform(HGrModel m, u32) {
    // Copies the matrix, so pushes and pops that follow do not move the model.
    ModelOf(m)->world = Top(2);
}
void ModelTexTransform(HGrModel m, u32 stage) {
    ModelOf(m)->textureTransforms[stage] = Top(3);
}
void ModelAlpha(HGrModel m, u32 a) {
    ModelOf(m)->alpha = a;
}
void ModelColour(HGrModel m, const u8* c) {
    std::memcpy(ModelOf(m)->colour, c, 4);
}
void ModelVisible(HGrModel m, u32 v) {
    ModelOf(m)->visible = v;
}
void ModelPartMaterial(HGrModel m, u32 part, HGrMaterial mat) {
    RecModel* model = ModelOf(m);
    ASSERT(part < model->materials.size());
    RecMaterial* mt = MaterialOf(mat);
    // The new reference is taken before the old one is dropped, so setting the material that the
    // part already has does not destroy it.
    mt->AddRef();
    model->materials[part]->Release();
    model->materials[part] = mt;
}
void ModelsAddRef(u32 n, const HGrModel* models) {
    for (u32 i = 0; i < n; ++i) {
        RecModel* m = ModelOf(models[i]);
        m->AddRef();
        // One entry for each reference taken, so a model listed twice has to be released twice.
        // Storing the object lets ModelsRelease drop it without looking up the handle.
        g_rec.listRefs[models[i]].push_back(m);
    }
}
void ModelsRelease(u32 n, const HGrModel* models) {
    for (u32 i = 0; i < n; ++i) {
        auto& refs = g_rec.listRefs[models[i]];
        ASSERT(!refs.empty());
        refs.back()->Release();
        refs.pop_back();
        // With spent entries erased, listRefs holds just the handles that still have references
        // outstanding.
        if (refs.empty())
            g_rec.listRefs.erase(models[i]);
    }
}

void TIdentity(u32 s) {
    // Called for its side effect: the stack must have a base matrix before the identity goes on
    // top. Pushing instead of overwriting lets TPop bring the former matrix back.
    Top(s);
    g_rec.stacks[s].push_back(Matrix::Identity());
}
void TPush(u32 s) {
    Top(s);
    // A mark is the stack's height at the push, not a copy of the matrix; any number of matrices
    // may pile up above it.
    g_rec.marks[s].push_back(g_rec.stacks[s].size());
}
void TPop(u32 s, u32 n) {
    ASSERT(n >= 1 && n <= g_rec.marks[s].size());
    // Undoes n pushes at once by cutting the stack to the height of the n-th mark from the end.
    // With marks {1, 2}, n = 1 keeps two matrices and n = 2 keeps one.
    size_t keep = g_rec.marks[s][g_rec.marks[s].size() - n];
    g_rec.marks[s].resize(g_rec.marks[s].size() - n);
    g_rec.stacks[s].resize(keep);
}
// Puts local in front of the current matrix, so the transform given last acts on a point first.
// The product is a separate value, so the push cannot disturb the matrix it was read from.
void TApply(u32 s, const Matrix& local) {
    Matrix r = Multiply(local, Top(s));
    g_rec.stacks[s].push_back(r);
}
void TTranslate(u32 s, const float* o) {
    Matrix t = Matrix::Identity();
    t.m[3][0] = o[0];
    t.m[3][1] = o[1];
    t.m[3][2] = o[2];
    TApply(s, t);
}
void TScaleOffset(u32 s, const float* sc, const float* o) {
    Matrix t = Matrix::Identity();
    for (int i = 0; i < 3; ++i) {
        t.m[i][i] = sc[i];
        t.m[3][i] = o[i];
    }
    TApply(s, t);
}
void TRows(u32 s, const float* r0, const float* r1, const float* r2) {
    // Three rows of four: the columns of a 3x4 affine matrix.
    Matrix t = Matrix::Identity();
    // Each input row yields one output coordinate, so it becomes a column of the row-vector
    // matrix, and its fourth number ends up as the translation in row 3.
    const float* rows[3] = {r0, r1, r2};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[c][r] = rows[r][c];
    TApply(s, t);
}
void TFrustum(u32 s, const FrRect* r, float n, float f) {
    g_rec.log.push_back("frustum " + std::to_string(s) + " " + F(r->left) + " " + F(r->bottom) +
                        " " + F(r->right) + " " + F(r->top) + " " + F(n) + " " + F(f));
    // The frustum is only logged. An identity goes on the stack, so this projection neither scales
    // points nor changes their w.
    TIdentity(s);
}

void TOrtho(u32 s, const FrRect* r, float depth) {
    // Maps the rectangle to -1..1 on both axes. With left 0 and right 2 the scale is 1 and the
    // offset -1, so x = 0 goes to -1 and x = 2 to 1. An empty rectangle or a zero depth would
    // divide by zero.
    Matrix t = Matrix::Identity();
    t.m[0][0] = 2 / (r->right - r->left);
    t.m[1][1] = 2 / (r->top - r->bottom);
    t.m[2][2] = 1 / depth;
    t.m[3][0] = -(r->right + r->left) / (r->right - r->left);
    t.m[3][1] = -(r->top + r->bottom) / (r->top - r->bottom);
    TApply(s, t);
}
void ModelsView(u32 n, const HGrModel* models) {
    for (u32 i = 0; i < n; ++i) {
        RecModel* m = ModelOf(models[i]);
        // These are copies of the stacks at this moment; binding the model again replaces them.
        // The world matrix is not touched, as it comes from ModelTransform.
        m->view = Top(1);
        m->projection = Top(0);
        m->viewport = g_rec.viewport;
        m->hasView = true;
    }
}

HGrFont FontCreate(u32, const FrGrMetrics* m) {
    auto* f = new RecFont;
    f->metrics = *m;
    return Wrap(f, "HGrFont", kFont);
}
HGrFont FontDefault() {
    FrGrMetrics m{8.0f, 16.0f};
    return FontCreate(0, &m);
}
void FontAddFace(HGrFont f, char16_t, char16_t, const char16_t* face) {
    As<RecFont>(f, kFont)->faces.push_back(Utf8(face));
}
void FontMetrics(FrGrMetrics* out, HGrFont f) {
    *out = As<RecFont>(f, kFont)->metrics;
}
// A fixed advance of the first metric per code unit; a line break ends
// the fit.
u32 FontFit(HGrFont f, const char16_t* text, u32 count, float width, float lineHeight, u32,
            u32* outCount, float* outWidth) {
    ASSERT(lineHeight > 0.0f);
    float advance = As<RecFont>(f, kFont)->metrics.first;
    u32 n = 0;
    // Tests the width with the next unit included, and an exact fit is accepted. With an advance
    // of 7 and a width of 20, two units use 14 and a third would need 21.
    while (n < count && text[n] != u'\n' && float(n + 1) * advance <= width)
        ++n;
    *outCount = n;
    *outWidth = float(n) * advance;
    return n;
}
HGrModel FontModel(HGrFont f, const char16_t* text, u32 count, float lineHeight,
                   const FrPoint* pos, const FrRect* rect, u32 colour, u32 flags) {
    float advance = As<RecFont>(f, kFont)->metrics.first;
    float x1 = pos->x + float(count) * advance, y1 = pos->y + lineHeight;
    // Four corners of x, y, z, u, v. The v coordinate is 1 along pos->y and 0 one line height
    // further on. Width is count advances, with no fitting or line breaking.
    float v[20] = {pos->x, pos->y, 0, 0, 1, x1, pos->y, 0, 1, 1,
                   pos->x, y1, 0, 0, 0, x1, y1, 0, 1, 0};
    const u16 idx[6] = {0, 2, 1, 1, 2, 3};
    // The last argument must be 0 here: v and idx are local arrays and must not reach MemFree.
    HGrGeoset g = GeoCreate(4, 0x101, v, 6, idx, 0);
    HGrMaterial m = ColourMaterial(colour, 0);
    HGrModel model = ModelCreate(1, &g, &m);
    // The model holds its own references by now, so closing these handles leaves it as the holder
    // of both parts.
    HandleClose(g);
    HandleClose(m);
    RecModel* rm = ModelOf(model);
    rm->isText = true;
    rm->text.assign(text, count);
    rm->textCount = count;
    if (rect)
        rm->textRect = *rect;
    rm->textColour = colour;
    rm->textFlags = flags;
    rm->lineHeight = lineHeight;
    return model;
}

// The first texture's label, or a colour material's colour as #BBGGRRAA.
std::string LookOf(const RecModel* m) {
    // at(0) throws for a model without materials instead of reading past the end.
    const RecMaterial* mt = m->materials.at(0);
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%08X", mt->colour);
    return mt->isColour ? std::string(colour)
                        : mt->textures.empty() ? std::string("-") : mt->textures[0]->label;
}

u32 Bank(HGrDevice, u32 b) {
    ASSERT(b < 3);
    return b;
}
void DevSet(HGrDevice d, u32 bank, u32 k, u32 v) {
    // Settings 21 and 22 cannot be written through this table, though DevGet and DevGetBank accept
    // them.
    ASSERT(k < 24 && k != 21 && k != 22);
    g_rec.banks[Bank(d, bank)][k] = v;
}
u32 DevGet(HGrDevice, u32 k) {
    ASSERT(k < 24);
    return g_rec.banks[g_rec.activeBank][k];
}
u32 DevGetBank(HGrDevice d, u32 bank, u32 k) {
    ASSERT(k < 24);
    return g_rec.banks[Bank(d, bank)][k];
}
u32 DevBank(HGrDevice) {
    return g_rec.activeBank;
}
void DevSelect(HGrDevice d, u32 bank) {
    g_rec.activeBank = Bank(d, bank);
}
void DevValidate(HGrDevice) {
    g_rec.log.push_back("validate");
}
void DevClear(HGrDevice, u32 flags, u32 argb) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "clear %u %08X", flags, argb);
    g_rec.log.push_back(buf);
}
void DevPresent(HGrDevice) {
    g_rec.log.push_back("present");
}
// A fixed pattern: red = x, green = y, blue = x ^ y, opaque.
bool DevCapture(HGrDevice, u32 w, u32 h, u32* px) {
    // On failure px is left as the caller had it.
    if (g_rec.captureFails)
        return false;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            px[y * w + x] = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF);
    return true;
}
void DevRender(HGrDevice, u32 n, const HGrModel* models, u32 flags) {
    // One line a call, with the models in the order given, such as "render 1: #FF000100
    // icons.tex".
    std::string s = "render " + std::to_string(flags) + ":";
    for (u32 i = 0; i < n; ++i)
        s += " " + LookOf(ModelOf(models[i]));
    g_rec.log.push_back(s);
}
void DevViewport(HGrDevice, const FrGrViewport* r) {
    // Kept as well as logged, because ModelsView copies it into each model it binds.
    g_rec.viewport = *r;
    g_rec.log.push_back("viewport " + F(r->x0) + " " + F(r->y0) + " " + F(r->x1) + " " +
                        F(r->y1));
}
void DevCursor(HGrDevice, HGrTexture t, i32 x, i32 y) {
    g_rec.log.push_back("cursor " + (t ? TextureOf(t)->label : std::string("none")) + " " +
                        std::to_string(x) + "," + std::to_string(y));
}
u32 Caps() {
    return g_rec.hardwareCursor ? FR_GR_CAP_HW_CURSOR : 0;
}

// The entries are matched by position, so they must follow the member order of FrGraphicsOps.
// Swapping two functions of the same signature, such as ModelTag and ModelLayer, would still
// compile. A null entry cannot be called.
const FrGraphicsOps kOps = {
    TexOpen,     TexCreate,     TexCreateEmpty, TexDup,        TexBltRect,     TexBlt,
    TexAddLevel, ColourTexture, MatCreate,      ColourMaterial, GeoCreate,     DynCreate,
    DynLock,     DynUnlock,     ModelCreate,    ModelTag,      ModelLayer,     ModelTransform,
    ModelAlpha,  ModelColour,   ModelVisible,   ModelPartMaterial, ModelsAddRef, ModelsRelease,
    TIdentity,   TPush,         TPop,           TTranslate,    TScaleOffset,   TRows,
    TFrustum,    FontCreate,    FontDefault,    FontAddFace,   FontMetrics,    FontFit,
    FontModel,   DevSet,        DevGet,         DevGetBank,    DevBank,        DevSelect,
    DevValidate, DevClear,      DevPresent,     DevCapture,    DevRender,      DevViewport,
    DevCursor,   Caps,          ModelTexTransform,
    // Lights, the camera and fog: tests that draw in 3D install their own.
    nullptr,     nullptr,       nullptr,        nullptr,       nullptr,        nullptr,
    ModelsView,  nullptr,       nullptr,        nullptr,       nullptr,        nullptr,
    nullptr,
    // Input-method commands: tests that issue them install their own.
    nullptr,
    // Display modes, validation with a result, the back-end kind: tests of
    // the graphics options install their own.
    nullptr, nullptr, nullptr,
    TOrtho,
    DynIndices,
    MatCreateEx,
    DevMaterialSupported,
    TexDecode,
};

}  // namespace

RecObject::RecObject() {
    ++g_live;
}
RecObject::~RecObject() {
    --g_live;
}
RecMaterial::~RecMaterial() {
    for (RecTexture* t : textures)
        t->Release();
}
// Gives back the references taken by ModelCreate and ModelPartMaterial.
RecModel::~RecModel() {
    for (RecGeoset* g : geosets)
        g->Release();
    for (RecMaterial* m : materials)
        m->Release();
}

Matrix Matrix::Identity() {
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0f;
    return r;
}

void InstallRecorder() {
    // Rebuilding in place returns every field to its default, including log, stacks and counters,
    // while the address stays the same for users of Rec().
    g_rec.~Recorder();
    new (&g_rec) Recorder();
    FrGraphicsInstall(&kOps);
}
void RemoveRecorder() {
    FrGraphicsInstall(nullptr);
}
Recorder& Rec() {
    return g_rec;
}
int RecLiveObjects() {
    return g_live;
}

void FrTestIoInit() {
    static std::once_flag once;
    std::call_once(once, [] { ExeIoInit(); });
}
HGrDevice RecDevice() {
    // A bare RecObject, so it counts as live until its handle is closed. The device functions here
    // ignore the handle they get, so a null device works with them too.
    return HandleCreate(new RecObject, "HGrDevice", HandleKey("grdv"), nullptr, nullptr);
}
RecTexture* TextureOf(HGrTexture h) {
    return As<RecTexture>(h, kTex);
}
RecMaterial* MaterialOf(HGrMaterial h) {
    return As<RecMaterial>(h, kMat);
}
RecModel* ModelOf(HGrModel h) {
    return As<RecModel>(h, kModel);
}

std::string RowOf(HGrModel h) {
    RecModel* m = ModelOf(h);
    // The tag's four bytes become characters, highest first. A tag of 0 makes an empty string, so
    // the row of an untagged model starts with a space.
    char tag[5] = {char(m->tag >> 24), char(m->tag >> 16), char(m->tag >> 8), char(m->tag), 0};
    // Starts the bounds inside out so that the first vertex sets both ends.
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    const RecGeoset* g = m->geosets.at(0);
    size_t stride = g->format == 0x101 ? 5 : 6;
    size_t nv = g->vertices.size() / stride;
    for (size_t i = 0; i < nv; ++i) {
        const float* v = &g->vertices[i * stride];
        for (int a = 0; a < 2; ++a) {
            float p = v[0] * m->world.m[0][a] + v[1] * m->world.m[1][a] + v[2] * m->world.m[2][a] +
                      m->world.m[3][a];
            lo[a] = std::min(lo[a], p);
            hi[a] = std::max(hi[a], p);
        }
    }
    std::string s = std::string(tag) + " " + std::to_string(m->layer) + " [" + F(lo[0]) + " " +
                    F(lo[1]) + " " + F(hi[0]) + " " + F(hi[1]) + "]";
    // In the five-float layout u and v are floats 3 and 4 of a vertex. Other formats get a row
    // without the uv part.
    if (stride == 5 && nv) {
        const float* first = &g->vertices[3];
        const float* last = &g->vertices[(nv - 1) * 5 + 3];
        s += " uv(" + F(first[0]) + " " + F(first[1]) + ")-(" + F(last[0]) + " " + F(last[1]) + ")";
    }
    return s + " " + LookOf(m);
}

FrRect ScreenBoundsOf(HGrModel h, float sw, float sh) {
    RecModel* m = ModelOf(h);
    ASSERT(m->hasView);
    // Row-vector order: world first, then view, then projection.
    const Matrix all = Multiply(Multiply(m->world, m->view), m->projection);
    const RecGeoset* g = m->geosets.at(0);
    size_t stride = g->format == 0x101 ? 5 : 6;
    FrRect out{1e30f, 1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i + stride <= g->vertices.size(); i += stride) {
        const float* v = &g->vertices[i];
        float p[4];
        for (int a = 0; a < 4; ++a)
            p[a] = v[0] * all.m[0][a] + v[1] * all.m[1][a] + v[2] * all.m[2][a] + all.m[3][a];
        const FrGrViewport& vp = m->viewport;
        // Divides by w, takes -1..1 to 0..1, then to the viewport's share of the screen. A
        // projected x of 0 in a viewport from 0.5 to 1 on an 800 wide screen gives (0.5 + 0.25) *
        // 800 = 600.
        const float x = (vp.x0 + (p[0] / p[3] + 1) / 2 * (vp.x1 - vp.x0)) * sw;
        const float y = (vp.y0 + (p[1] / p[3] + 1) / 2 * (vp.y1 - vp.y0)) * sh;
        out = FrRect{std::min(out.left, x), std::min(out.bottom, y), std::max(out.right, x),
                     std::max(out.top, y)};
    }
    return out;
}

std::vector<std::string> TakeRecLog() {
    // The swap empties the recorder's log, so the next call returns just the lines added after
    // this one.
    std::vector<std::string> out;
    out.swap(g_rec.log);
    return out;
}

}  // namespace frtest
