/*
 * Keeps a device's material programs in an array indexed by program id and makes each on first
 * request, from precompiled data if possible and from texture stages otherwise. A program's
 * destructor clears its own array entry, which both the fallback and the release code count on.
 */
#include "Engine/Dx9/Dx9Program.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Dx9/Dx9ShaderCache.h"

namespace {

Dx9ProgramMakers s_makers;

u32 CmdSupported(Dx9Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdWord));
    GrDdiCmdWord cmd;
    std::memcpy(&cmd, h, sizeof(cmd));
    return Dx9ProgramSupported(dev, cmd.value);
}

}  // namespace

Dx9ShaderProgram::~Dx9ShaderProgram() {
    // The identity test matters for a program deleted before it was stored, whose entry may be
    // null or past the end.
    if (id_ < dev_->programs.Count() && dev_->programs[id_] == this)
        dev_->programs[id_] = nullptr;
}

Dx9ProgramMakers* Dx9GetProgramMakers() {
    return &s_makers;
}

Dx9ShaderProgram* Dx9GetProgram(Dx9Device* dev, u32 id) {
    TArray<Dx9ShaderProgram*>& a = dev->programs;
    if (a.Count() < id + 1) {
        // A null entry means not made yet, so the entries added by growing are nulled.
        u32 from = a.Count();
        a.SetCount(id + 1);
        for (u32 i = from; i <= id; ++i)
            a[i] = nullptr;
    }
    if (!a[id] && s_makers.precompiled) {
        a[id] = s_makers.precompiled(dev, id);
        // A precompiled program without passes is dropped; its destructor nulls the entry, which
        // lets the stage maker run next.
        if (a[id] && a[id]->PassCount() == 0) {
            delete a[id];
            ASSERT(!a[id]);
        }
    }
    if (!a[id] && s_makers.stages)
        a[id] = s_makers.stages(dev, id);
    ASSERT(a[id]);
    return a[id];
}

u32 Dx9SelectPass(Dx9Device* dev, u32 id, u32 pass, Dx9PassOut* out, u32* last) {
    Dx9ShaderProgram* p = Dx9GetProgram(dev, id);
    u32 count = p->PassCount();
    // Neither *last nor *out is written in this case.
    if (count == 0)
        return 0;
    *last = pass == count - 1;
    return p->ApplyPass(pass, out);
}

u32 Dx9ProgramSupported(Dx9Device* dev, u32 id) {
    return Dx9GetProgram(dev, id)->Supported() ? 0 : 7;
}

void Dx9ProgramRelease(Dx9Device* dev, u32 id) {
    if (id >= dev->programs.Count())
        return;
    delete dev->programs[id];
    ASSERT(!dev->programs[id]);
}

void Dx9ProgramsDestroy(Dx9Device* dev) {
    // Programs go before the shader cache, because a precompiled one releases its blobs there from
    // its destructor.
    for (u32 i = 0; i < dev->programs.Count(); ++i)
        delete dev->programs[i];
    dev->programs.SetCapacity(0, 0);
    // The device lets go of the shaders first, so no pointer to a released
    // one is compared later.
    if (dev->device) {
        if (dev->pixelShader)
            dev->device->SetPixelShader(nullptr);
        if (dev->vertexShader)
            dev->device->SetVertexShader(nullptr);
    }
    dev->pixelShader = nullptr;
    dev->vertexShader = nullptr;
    Dx9ShaderCacheDestroy(dev->shaderCache);
    dev->shaderCache = nullptr;
}

void Dx9ProgramFillHandlers(DxState<Dx9Traits>& s) {
    s.handlers[GR_DDI_MATERIAL_SUPPORTED] = &CmdSupported;
    s.release[8] = &Dx9ProgramRelease;
    if (!s_makers.precompiled)
        s_makers.precompiled = &Dx9ShaderBinaryCreate;
}
