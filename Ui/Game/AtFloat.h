#pragma once
// Rising floats: short-lived items over an agent that rise, fade and
// destroy themselves. They are not in the item hash: a new float is pushed
// sideways off the floats already shown and places itself on every render.
#include "Base/rtl/List.h"
#include "Text/TextCoded.h"
#include "Ui/Game/AtBase.h"

constexpr u32 AT_FLOAT_TEXT_CHILD = 2;
constexpr u32 AT_FLOAT_TEXT_STYLE = 0x61280;

struct AtFloatRecord {
    AgentId agent;
    u32 unused;
    const TextWord* text;
    u32 colour;  // ARGB; the alpha byte follows the motion
    u32 font;
    u32 motion;  // non-zero: motion 0, zero: motion 1
};

struct AtFloatMotion {
    float riseLimit;
    float speed;  // units a second
    float fadeInEnd, fadeOutStart;  // fractions of the rise limit
};
const AtFloatMotion& AtFloatMotionOf(u32 motion);

// A float's place in the list of live floats.
struct AtFloatNode {
    ListLink link;
    AtBase* item = nullptr;
};

class AtFloat : public AtBase {
public:
    explicit AtFloat(FrHandle frame);
    ~AtFloat() override;
    virtual void Tick(float seconds);
    virtual void Init(const AtFloatRecord* record);
    virtual void Measure(FrSize available, FrSize* out);

    u32 colour = 0;
    u32 motion = 0;
    AtFloatNode node;
};

// A float drawn as a model (digits or a text) whose scale, alpha and rise
// follow its kind's curves.
class AtModelFloat : public AtBase {
public:
    explicit AtModelFloat(FrHandle frame);
    ~AtModelFloat() override;
    u32 Update() override;  // placed with its scaled size
    virtual void Tick(float seconds);
    virtual void Measure(FrSize available, FrSize* out);

    u32 colour = 0, second = 0;
    AtFloatNode node;
    FrPoint baseOffset{0, 0};
    HGrModel model = nullptr;
    float width = 0, height = 0;  // of the model at scale 1
    float alpha = 0;
    AgentId source = 0;
    u32 kind = 0;
    float time = 0;
    float s = 1.0f;
    // Where the model shows: its current scale, and its x that lines up with
    // the frame's x (at scale factor s) of frameCentre.
    float modelScale = 1.0f;
    float modelCentre = 0;
    float frameCentre = 0;
};
constexpr float AT_MODEL_FLOAT_UNIT_SCALE = 0.0025f;
constexpr u32 AT_MODEL_FLOAT_LAYER = 8;
constexpr u32 AT_FLOAT_SIZE_PREF = 7;

// The start scale: text scale, preference 7 (0-100), the camera distance
// when the agent is live, at least 0.5.
float AtModelFloatStartScale(float textScale, u32 sizePref, bool live, float squaredDistance);
// Called once by a kind's set-up when its model exists.
void AtModelFloatStart(AtModelFloat* item);
// The model floats' procedure after a kind's own messages.
u32 AtModelFloatDefProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Creation parameter: const AtFloatRecord*.
u32 AtFloatProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Pushes `item` (not in the list yet) sideways off every listed float,
// alternately to the left and to the right; a moved float's offset takes
// the margin too.
void AtFloatSpread(AtBase* item, float margin);
void AtFloatListAppend(AtFloatNode* node);
u32 AtFloatListCount();
AtFloatNode* AtFloatListHead();
AtFloatNode* AtFloatListNext(AtFloatNode* node);
// The alpha byte of a float that has risen the fraction d of its limit.
u32 AtFloatAlphaByte(const AtFloatMotion& motion, float d);
// For tests: the next spreading goes to the left again.
void AtFloatTestResetDirection();
