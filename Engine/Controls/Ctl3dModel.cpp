/*
 * Draws one animated model into a frame with a camera and a light of its own. The public functions
 * pack their arguments into messages, and the per-frame Ctl3dModelData handles them and holds the
 * eye, target, light and model between draws. Each draw takes the animation time from the draw
 * record, refreshes the model's part list and renders those parts. A model and a light must both
 * be set before the first draw, which otherwise ends in Fatal.
 */
#include "Engine/Controls/Ctl3dModel.h"

#include <cstring>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Model/MdlModel.h"

namespace {

constexpr u32 kWorldStack = 2;
constexpr u32 kModelFlags = 50;
constexpr float kFieldOfView = 0.5235988f;  // pi / 6
constexpr float kDistance = 1000.0f;

[[noreturn]] void Fatal(const char* what, int line) {
    AssertFatal(what, "Ctl3dModel.cpp", line);
}

struct Ctl3dModelData : CtlObject {
    float eye[3] = {0, 0, 0};
    float target[3] = {0, 0, 0};
    HGrLight light = nullptr;
    HGrLightZone zone = nullptr;
    HModel model = nullptr;
    // Scratch list of the model's parts, emptied and refilled by each ModelUpdate call here; its
    // entries are not closed by this control.
    TArray<HandleRecord*> parts;

    Ctl3dModelData() { parts.SetChunk(64); }

    void DropLight() {
        HandleCloseSafe(light);
        HandleCloseSafe(zone);
        light = nullptr;
        zone = nullptr;
    }

    // Replaces the light. With both levels at 0 the control is left without one, and OnDraw must
    // not run until another call sets it.
    void SetLight(const Ctl3dModelLight* l) {
        ASSERT(l != nullptr);
        DropLight();
        if (l->level == 0.0f && l->level2 == 0.0f)
            return;
        const FrGraphicsOps& gr = FrGr();
        // The control has a zone to itself; OnDraw puts the model's parts into it, which ties them
        // to this light.
        zone = gr.lightZoneCreate(1);
        light = gr.lightCreateInZone(zone, l->color, l->level);
        gr.lightSetDirection(light, l->direction);
        gr.lightSetColor2(light, l->color2, l->level2);
        // On only while this control draws.
        gr.lightEnable(light, 0);
    }

    void SetModel(const char16_t* name) {
        HandleCloseSafe(model);
        model = nullptr;
        const float origin[3] = {0, 0, 0};
        model = ModelCreate(name, origin, kModelFlags, nullptr);
        const FrGraphicsOps& gr = FrGr();
        // The first part takes its transform from this stack below, so the identity has to be in
        // place before that.
        gr.transIdentity(kWorldStack);
        parts.Truncate(0);
        const ModelTime at{0, 0};
        // This update at time 0 is made to obtain the part list; parts[0] is used next, hence the
        // fatal stop on an empty one.
        ModelUpdate(model, &parts, &at);
        if (!parts.Count())
            Fatal("a model without parts", __LINE__);
        gr.modelSetTransform(parts[0], kWorldStack);
    }

    void OnDraw(FrParam w) {
        if (!model || !light)
            Fatal("drawing without a model or a light", __LINE__);
        auto* rec = reinterpret_cast<const FrCustomDrawRecord*>(w);
        parts.Truncate(0);
        const ModelTime at{float(rec->argument), 0};
        ModelUpdate(model, &parts, &at);
        const FrGraphicsOps& gr = FrGr();
        // Stacks 0 and 1 are saved here and popped at the end, so the camera set for this control
        // does not stay in force for what is drawn later.
        gr.transPush(0);
        gr.transPush(1);
        gr.transIdentity(0);
        gr.transIdentity(1);
        // Up is the negative z direction.
        const float up[3] = {0, 0, -1};
        gr.transLookAt(1, eye, target, up);
        FrFrameSetPerspective(Frame(), kFieldOfView, kDistance);
        gr.modelsSetView(parts.Count(), parts.Ptr());
        gr.modelsSetLightZone(parts.Count(), parts.Ptr(), zone);
        const HGrDevice device = gr.deviceDefault();
        gr.deviceClear(device, 2, 0);
        gr.lightEnable(light, 1);
        // Pushed before fog is set to 0, so that the pop after rendering brings the earlier fog
        // back.
        gr.deviceFogPush(device);
        gr.deviceSetFog(device, 0);
        gr.deviceSetHaze(device, 0);
        gr.deviceRenderModels(device, parts.Count(), parts.Ptr(), 0);
        gr.lightEnable(light, 0);
        gr.deviceFogPop(device);
        gr.transPop(0, 1);
        gr.transPop(1, 1);
    }

    void OnDestroy() {
        DropLight();
        HandleCloseSafe(model);
        model = nullptr;
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        switch (msg->id) {
        case CTL_3DMODEL_MSG_SET_EYE:
            ASSERT(w != 0);
            // Copies three floats, 3 * 4 = 12 bytes, so the sender's array need not outlive the
            // message.
            std::memcpy(eye, reinterpret_cast<const float*>(w), sizeof eye);
            break;
        case CTL_3DMODEL_MSG_SET_TARGET:
            ASSERT(w != 0);
            std::memcpy(target, reinterpret_cast<const float*>(w), sizeof target);
            break;
        case CTL_3DMODEL_MSG_SET_LIGHT:
            SetLight(reinterpret_cast<const Ctl3dModelLight*>(w));
            break;
        case CTL_3DMODEL_MSG_SET_MODEL:
            ASSERT(w != 0);
            SetModel(*reinterpret_cast<const char16_t* const*>(w));
            break;
        case CTL_3DMODEL_MSG_PLAY: {
            auto* p = reinterpret_cast<const Ctl3dModelSequence*>(w);
            ASSERT(p != nullptr);
            ModelPlaySequence(model, p->key, p->flags);
            break;
        }
        default:
            break;
        }
    }
};

}  // namespace

u32 Ctl3dModelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Ctl3dModelData>(msg, wparam, lparam);
}

void Ctl3dModelSetEye(FrHandle frame, const float* eye3) {
    FrFrameSend(frame, CTL_3DMODEL_MSG_SET_EYE, reinterpret_cast<FrParam>(eye3), 0);
}

void Ctl3dModelSetLight(FrHandle frame, const float* direction3, const u8* rgb, float level,
                        const u8* rgb2, float level2) {
    // The record starts with the second colour and level, the reverse of the parameter order. It
    // lives on this stack frame, so a handler may not keep its address.
    Ctl3dModelLight l{{rgb2[0], rgb2[1], rgb2[2]},
                      level2,
                      {direction3[0], direction3[1], direction3[2]},
                      {rgb[0], rgb[1], rgb[2]},
                      level};
    FrFrameSend(frame, CTL_3DMODEL_MSG_SET_LIGHT, reinterpret_cast<FrParam>(&l), 0);
}

void Ctl3dModelSetModel(FrHandle frame, const char16_t* name) {
    // Sends the address of the pointer, not the string itself; the handler dereferences once more
    // to get the name.
    FrFrameSend(frame, CTL_3DMODEL_MSG_SET_MODEL, reinterpret_cast<FrParam>(&name), 0);
}

void Ctl3dModelPlay(FrHandle frame, u32 key, u32 flags) {
    const Ctl3dModelSequence p{flags, key};
    FrFrameSend(frame, CTL_3DMODEL_MSG_PLAY, reinterpret_cast<FrParam>(&p), 0);
}
