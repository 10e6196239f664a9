// The props' frame: gathering around the camera, the two render passes and
// the fade of props that stand between the camera and its target.
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Map/Props.h"

namespace {

// Keeps identical props from animating in step.
constexpr float kVariation[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};

constexpr float kFadeHeight = 36.0f;
// Seconds a fully opaque prop must block the view before it starts to fade.
constexpr float kFadeDelay = 1.5f;
// Seconds the view must be clear before a faded prop starts to return.
constexpr float kReturnDelay = 0.5f;
constexpr float kFadeOutRate = 2.0f;
constexpr float kFadeInRate = 4.0f;
constexpr float kFadedOpacity = 0.2f;

// The partition's owner words: -1 means never gathered.
constexpr u32 kNever = 0xFFFFFFFFu;

// A prop can carry tags in several cells. The stamp of the current gathering, kept per list, lets
// it into each list once without a search.
void Gather(IProps::Prop* prop, u32 list, u32 stamp, TArray<IProps::Prop*>* out) {
    if (prop->member.owner[list] == stamp)
        return;
    prop->member.owner[list] = stamp;
    out->Push(prop);
}

// A new post-processing target goes to every prop that shows it.
void FollowRenderTarget(Props* props) {
    const HGrTexture target = PropService().renderTarget();
    // Usually nothing has changed, and the walk over the props is skipped.
    if (target == props->renderTarget)
        return;
    props->renderTarget = target;
    for (IProps::Prop* prop : props->props)
        if ((prop->flags & PROP_RENDER_TARGET) && prop->model)
            PropModel().setTexture(prop->model, 5, target);
}

void MainPass(Props* props, float seconds, u32 frame, TArray<HGrModel>* drawList,
              TArray<HGrModel>* secondList) {
    ++props->frameStamp;
    props->models.SetCount(0);
    // The starting factor moves on with the frame, so a list position does not keep the same one:
    // frame 8 starts at 1.04, frame 9 at 1.01.
    u32 variation = frame % 7;
    for (IProps::Prop* prop : props->mainList) {
        if (!prop->model && !PropsCreateModel(props, prop))
            continue;
        // Taken before the update, which appends the prop's models; the count below is the growth
        // since then. UpdateOpacity reads this range, so it has to run after both are set.
        prop->firstModel = props->models.Count();
        // A prop already advanced in this frame, for instance by the reflection pass, gets a zero
        // step, so its animation does not run twice as fast.
        const float step = prop->lastFrame == frame ? 0.0f : seconds * kVariation[variation];
        PropModel().update(prop->model, &props->models, step, PROP_MODEL_UPDATE_MAIN);
        variation = (variation + 1) % 7;
        prop->modelCount = props->models.Count() - prop->firstModel;
        prop->lastFrame = frame;
        prop->stamp = props->frameStamp;
        props->UpdateOpacity(prop, seconds);
        for (u32 k = 0; k < prop->modelCount; ++k) {
            const HGrModel model = props->models[prop->firstModel + k];
            drawList->Push(model);
            if (secondList && (prop->flags & PROP_RENDER_TARGET))
                secondList->Push(model);
        }
    }
}

void ReflectionPass(Props* props, float seconds, u32 frame, TArray<HGrModel>* drawList) {
    for (IProps::Prop* prop : props->reflectionList) {
        if (!prop->model && !PropsCreateModel(props, prop))
            continue;
        const float step = prop->lastFrame == frame ? 0.0f : seconds;
        // The models go straight to the draw list, so the ranges the main pass recorded in
        // props->models stay valid. Opacity is left to the main pass.
        PropModel().update(prop->model, drawList, step, PROP_MODEL_UPDATE_REFLECTION);
        prop->lastFrame = frame;
    }
}

}  // namespace

void PropsSetView(Props* props, const float eye[3], const float target[3], float range) {
    ASSERT(props && eye && target);
    double length2 = 0;
    for (u32 i = 0; i < 3; ++i) {
        props->eye[i] = eye[i];
        props->toTarget[i] = target[i] - eye[i];
        length2 += double(props->toTarget[i]) * props->toTarget[i];
    }
    const double length = std::sqrt(length2);
    props->distance = float(length);
    for (u32 i = 0; i < 3; ++i)
        props->unit[i] = length > 0 ? float(props->toTarget[i] / length) : 0.0f;

    // NaN takes the whole range.
    float reach = range < PROPS_VIEW_RANGE ? range : PROPS_VIEW_RANGE;
    // Negative ranges become 0. Written as a negation so that a NaN would be caught as well.
    if (!(reach > 0))
        reach = 0;
    const float cell = float(PROPS_PARTITION_CELLS * 96);
    // Rounded up to whole cells: a reach of 2.1 cells gathers 3 to each side of the eye.
    props->viewCells = u32(std::ceil(reach / cell));

    props->mainList.SetCount(0);
    props->reflectionList.SetCount(0);
    Partition* p = &props->partition;
    // The stamp must never equal the mark of a prop that was never gathered, or Gather would take
    // such a prop for one already listed. After 0xFFFFFFFE it therefore goes to 0.
    if (++p->stamp == kNever)
        p->stamp = 0;
    const float half = float(props->viewCells) * cell;
    const float rect[4] = {eye[0] - half, eye[1] - half, eye[0] + half, eye[1] + half};
    const u32 cells = PartitionGatherCells(p, PartitionCellRange(p, rect));
    for (u32 i = 0; i < cells; ++i) {
        PartitionCell* c = p->result[i];
        // The cells lie row by row, so the index splits into column and row: with 10 columns, cell
        // 25 is column 5, row 2.
        const u32 at = u32(c - p->cells.Ptr());
        const u32 marks =
            PropService().cellVisibility(PROPS_PARTITION_LEVEL, at % p->columns, at / p->columns);
        for (PartitionTag* tag : c->tags) {
            auto* prop = static_cast<IProps::Prop*>(tag->member);
            if (marks & PROP_CELL_VISIBLE)
                Gather(prop, 0, p->stamp, &props->mainList);
            if (marks & PROP_CELL_WATER)
                Gather(prop, 1, p->stamp, &props->reflectionList);
        }
    }
    // These go in without a stamp, so a prop listed here must not carry tags in the partition as
    // well, or it would be drawn twice.
    for (IProps::Prop* prop : props->always) {
        props->mainList.Push(prop);
        props->reflectionList.Push(prop);
    }
}

// Works on the lists left by the last PropsSetView. The render target is followed before either
// pass, so models are updated with the current texture.
void PropsAnimate(Props* props, u32 pass, float seconds, u32 frame, TArray<HGrModel>* drawList,
                  TArray<HGrModel>* secondList) {
    ASSERT(props && drawList && pass <= 1);
    FollowRenderTarget(props);
    if (pass == 0)
        MainPass(props, seconds, frame, drawList, secondList);
    else
        ReflectionPass(props, seconds, frame, drawList);
}

void Props::UpdateOpacity(IProps::Prop* prop, float step) {
    const PropModelFile* file = prop->file;
    bool blocks = false;
    // A camera on its own target looks nowhere: nothing is in its way.
    if (!fadeDisabled && !(file->flags & PROP_FILE_NO_FADE) && file->top > kFadeHeight &&
        distance != 0) {
        const float unit2 = unit[0] * unit[0] + unit[1] * unit[1] + unit[2] * unit[2];
        if (!(unit2 >= 0.8f && unit2 <= 1.2f)) {
            LogPrintfA(2, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", double(unit[0]),
                       double(unit[1]), double(unit[2]), double(eye[0]), double(eye[1]),
                       double(eye[2]), double(distance));
            ASSERT_MSG(false, "Props::UpdateOpacity");
        }
        // A flat circle test against the line from camera to target comes first, so the ray tests
        // per model run only for props that can be in the way.
        const Circle circle = {{prop->position[0], prop->position[1]}, file->radius};
        float t1 = 0, t2 = 0;
        if (MathSegmentCircleTouch2d(circle, {eye[0], eye[1]}, {toTarget[0], toTarget[1]}, &t1,
                                     &t2)) {
            float nearest = distance;
            for (u32 k = 0; k < prop->modelCount && !blocks; ++k)
                blocks = PropService().intersectRay(models[prop->firstModel + k], eye, unit, 0,
                                                    &nearest, 0) != 0;
        }
    }
    const float before = prop->opacity;
    if (blocks) {
        if (prop->fadeDelay != 0) {
            // Clamped to exactly 0, since the test above compares with 0 to decide that the wait
            // is over.
            prop->fadeDelay = prop->fadeDelay - step > 0 ? prop->fadeDelay - step : 0.0f;
        } else {
            prop->opacity -= kFadeOutRate * step;
            if (prop->opacity <= kFadedOpacity)
                prop->opacity = kFadedOpacity;
        }
    } else if (prop->fadeDelay < kReturnDelay) {
        prop->fadeDelay =
            prop->fadeDelay + step < kReturnDelay ? prop->fadeDelay + step : kReturnDelay;
    } else {
        prop->opacity += kFadeInRate * step;
        if (prop->opacity >= 1.0f) {
            prop->opacity = 1.0f;
            prop->fadeDelay = kFadeDelay;
        }
    }
    // The model is told only when the value moved. The opacity is sent as 0 to 255, so the faded
    // 0.2 becomes 51.
    if (prop->opacity != before)
        PropModel().setOpacity(prop->model, MathRoundToUInt(prop->opacity * 255.0f));
}
