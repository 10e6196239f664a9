// The observe panel's team button and menu button.
#include "Ui/PartyAgents/Party/PtObserveButton.h"

#include <bit>

#include "Base/rtl/Handle.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Graphics/GrTex.h"
#include "Text/ConstItem.h"
#include "Text/ConstWorld.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace ptobservebutton {

// Draws the team button and the menu button as a class based on the plain button. A team button
// shows no face until the team message has built its material from the team's colour and emblem;
// paint requests then lay that face, a frame cell and a hover glow on separate layers. The menu
// button has no material and takes its face from the same sheet as the frames. Sheet and glow are
// shared by the whole class from registration to unregistration, while each button owns its
// material.
constexpr u32 kMaterialFlags = 992;
constexpr u32 kStageOps[2] = {7, 7}, kStageValues[2] = {2432, 2458};  // the colour, the emblem over it
constexpr u32 kFaceLayer = 0, kFrameLayer = 1, kGlowLayer = 8;
constexpr float kCheckedGrowth = 4, kSize = 24;
constexpr u32 kDefaultColour = 7;

// Answers 0 without a mission context or for an unknown key, and Build turns 0 into the default
// colour. The key is tested before MsCliFindTeam's result is used.
u32 RealColour(u32 key) {
    if (!MsCliGetContext() || !MsCliIsTeamKey(key))
        return 0;
    return MsCliGetTeamValue(MsCliFindTeam(key, 0));
}

const u32* RealEmblem(u32 key) {
    if (!MsCliGetContext() || !MsCliIsTeamKey(key))
        return nullptr;
    return MsCliGetTeamGuildEmblem(MsCliFindTeam(key, 0));
}

const PtObserveButtonNeighbours kDefaults = {
    RealColour,
    RealEmblem,
    [](HGrTexture t) { GrTextureRemoveLevel(t, 1); },
    [](HGrTexture t) { GrTextureUnpackLevels(t, 1); },
};
// Read when a material is built, so a new table affects later builds only; buttons keep the
// material they have. The table is not copied and must outlive its use.
const PtObserveButtonNeighbours* g_n = &kDefaults;

bool g_art = false;
HFrameImageList g_sheet = nullptr, g_glow = nullptr;

// Takes the adjustment by value, so the shift stays local: Build passes the same one twice, and
// the emblem gets brightness + 0.6, not the colour's - 0.3 on top. The brightness travels as the
// bit pattern of the float because that parameter is a u32.
void Adjust(HGrTexture texture, ColorAdjust a, float shift) {
    if (!texture || !FrGr().textureAddLevel)
        return;
    a.brightness += shift;
    FrGr().textureAddLevel(texture, std::bit_cast<u32>(a.brightness), a.contrast, a.hue, a.saturation, a.lightness);
}

class TeamButton : public UiCtlBase {
public:
    void OnDetach() override {
        HandleCloseSafe(m_material);
        m_material = nullptr;
    }

    u32 OnTeam(FrParam wparam) {
        const u32 key = u32(wparam);
        // The previous material is closed first, so the message may come repeatedly. If Build
        // answers null, the button keeps its frame but has no face.
        HandleCloseSafe(m_material);
        m_material = Build(key);
        FrFrameInvalidateContent(Frame());
        return 1;
    }

    void Content(const FrPaintRecord* p, u32 style) {
        const FrHandle frame = Frame();
        const bool menu = style & PT_OBSERVE_BUTTON_MENU;
        const bool checked = !menu && CtlBtnIsChecked(frame);
        const bool pressed = CtlBtnIsPressed(frame);
        const bool hovered = FrFrameIsHovered(frame);
        FrRect r = p->frame;
        // Grows the art by 4 on each side beyond the button's own rectangle: a 24 by 24 button is
        // drawn 32 by 32. All layers below use the grown rectangle, so they stay aligned.
        if (checked)
            r = FrRect{r.left - kCheckedGrowth, r.bottom - kCheckedGrowth, r.right + kCheckedGrowth,
                       r.top + kCheckedGrowth};
        // Each layer is drawn only if its bit in dirty is set: 1 for the face, 2 for the frame,
        // 256 for the glow.
        if (p->dirty & (1u << kFaceLayer)) {
            if (menu) {
                if (g_sheet)
                    FrFrameAddImage(frame, r, g_sheet, PtObserveButtonMenuCell(pressed), kFaceLayer, nullptr);
            } else if (m_material) {
                HGrModel model = nullptr;
                FrFrameAddQuad(frame, r, m_material, FrUv{1, 1}, FrUv{0, 0}, kFaceLayer, &model);
                if (model)
                    Flip(model);
            }
        }
        if (!menu && g_sheet && (p->dirty & (1u << kFrameLayer)))
            FrFrameAddImage(frame, r, g_sheet, PtObserveButtonFrameCell(checked, pressed, hovered, style), kFrameLayer,
                            nullptr);
        if (hovered && g_glow && (p->dirty & (1u << kGlowLayer)))
            FrFrameAddImage(frame, r, g_glow, 0, kGlowLayer, nullptr);
    }

    static constexpr UiCtlMsgEntry<TeamButton> kMessages[] = {
        UiCtlAnswer(PT_OBSERVE_BUTTON_MSG_TEAM, &TeamButton::OnTeam),
    };

private:
    // The team's colour on a red one-colour texture, and its guild's emblem
    // brightened over it; team value 0 takes colour 7.
    static HGrMaterial Build(u32 key) {
        const FrGraphicsOps& gr = FrGr();
        if (!gr.materialCreate || !gr.buildColorTexture)
            return nullptr;
        u32 colour = g_n->teamColour(key);
        if (!colour)
            colour = kDefaultColour;
        ColorAdjust a{};
        ConstTeamColorAdjust(colour, &a);
        // The base is plain red, so the team's colour comes entirely from the adjustment added to
        // it.
        HGrTexture textures[2] = {gr.buildColorTexture(PT_OBSERVE_BUTTON_RED, PT_OBSERVE_BUTTON_TEXTURE_FLAGS),
                                  nullptr};
        if (!textures[0])
            return nullptr;
        Adjust(textures[0], a, PT_OBSERVE_BUTTON_COLOUR_SHIFT);
        // Counts the textures in use. Without an emblem, or if its file does not open, it stays 1
        // and the button shows the colour alone.
        u32 count = 1;
        if (const u32* emblem = g_n->teamEmblem(key); emblem && gr.textureOpenFile) {
            // An emblem number beyond the table takes its first emblem.
            const u32 file = ConstGuildEmblemFile(emblem[PT_OBSERVE_BUTTON_EMBLEM_WORD]);
            if (HGrTexture t = gr.textureOpenFile(UiArtFile(file).text, PT_OBSERVE_BUTTON_TEXTURE_FLAGS)) {
                // Order matters: the dropped levels need no unpacking, and the colour adjustment
                // goes onto what remains.
                g_n->removeLevel(t);
                g_n->removeLevel(t);
                g_n->unpackLevels(t);
                Adjust(t, a, PT_OBSERVE_BUTTON_EMBLEM_SHIFT);
                textures[count++] = t;
            }
        }
        HGrMaterial material =
            gr.materialCreate(count, textures, kStageOps, kStageValues, nullptr, nullptr, kMaterialFlags, 0);
        // Build's own texture handles end here, whether or not the material was made. The caller
        // gets just the material and has to close it.
        for (u32 i = 0; i < count; ++i)
            HandleClose(textures[i]);
        return material;
    }

    // The art stands upside down in the textures: turned over in v.
    static void Flip(HGrModel model) {
        const FrGraphicsOps& gr = FrGr();
        if (!gr.transPush || !gr.modelSetTextureTransform)
            return;
        // Scale -1 and offset 1 turn v into 1 - v, so 0.25 becomes 0.75, while u stays as it is.
        // The transform is set for both texture stages, so colour and emblem turn together.
        const float scale[3] = {1, -1, 1}, offset[3] = {0, 1, 0};
        gr.transPush(3);
        gr.transIdentity(3);
        gr.transScaleOffset(3, scale, offset);
        gr.modelSetTextureTransform(model, 0);
        gr.modelSetTextureTransform(model, 1);
        gr.transPop(3, 1);
    }

    HGrMaterial m_material = nullptr;
};

}  // namespace ptobservebutton

const PtObserveButtonNeighbours* PtObserveButtonDefaultNeighbours() {
    return &ptobservebutton::kDefaults;
}
void PtObserveButtonSetNeighbours(const PtObserveButtonNeighbours* n) {
    ptobservebutton::g_n = n ? n : &ptobservebutton::kDefaults;
}
const PtObserveButtonNeighbours& PtObserveButtonN() {
    return *ptobservebutton::g_n;
}

// Checked wins over pressed, and pressed over hovered. A button that clicks on press has no
// pressed cell: pressed and hovered gives 3 there, but 2 otherwise.
u32 PtObserveButtonFrameCell(bool checked, bool pressed, bool hovered, u32 style) {
    if (checked)
        return 1;
    if (pressed && !(style & CTL_BTN_CLICK_ON_PRESS))
        return 2;
    return hovered ? 3 : 0;
}

u32 PtObserveButtonMenuCell(bool pressed) {
    return pressed ? 5 : 4;
}

u32 PtObserveButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    using namespace ptobservebutton;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: reinterpret_cast<FrClassQuery*>(wparam)->base = CtlBtnProc; return 0;
    case FR_MSG_CLASS_REGISTER:
        // Runs once for the class, so all buttons draw from these two lists. Painting tests them
        // for null and leaves out art that is not there.
        UiArtClaim(&g_art, __FILE__, __LINE__);
        g_sheet = UiArtImageList(PT_OBSERVE_BUTTON_SHEET, 32, 32, 128, 64, 6);
        g_glow = UiArtImageList(PT_OBSERVE_BUTTON_GLOW, 32, 32, 32, 32, 1);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&g_art, __FILE__, __LINE__);
        HandleCloseSafe(g_sheet);
        HandleCloseSafe(g_glow);
        g_sheet = g_glow = nullptr;
        return 0;
    case FR_MSG_PAINT:
        // No face of the plain button under the art.
        if (*reinterpret_cast<const u32*>(wparam) == 0)
            return 0;
        break;
    case FR_MSG_PAINT_REQUEST:
        // Answers 0 even without an instance, so the request never reaches the plain button.
        if (*msg->instance)
            UiCtlInstanceGet<TeamButton>(msg)->Content(reinterpret_cast<const FrPaintRecord*>(wparam), msg->style);
        return 0;
    case FR_MSG_MARGINS:
        if (!lparam)
            break;
        if (msg->style & PT_OBSERVE_BUTTON_MENU)
            break;  // the plain button's
        // Bottom 3 and top 1 move the content up by one unit; the sum stays 4, so its size does
        // not change.
        if (*msg->instance && (CtlBtnIsChecked(msg->frame) || CtlBtnIsPressed(msg->frame)))
            *reinterpret_cast<FrRect*>(lparam) = FrRect{2, 3, 2, 1};  // left 2, bottom 3, right 2, top 1
        else
            *reinterpret_cast<FrRect*>(lparam) = FrRect{2, 2, 2, 2};
        return 0;
    case FR_MSG_MEASURE:
        // A fixed size, whatever is offered; it equals the PT_OBSERVE_BUTTON that the switch's row
        // rule counts with.
        if (wparam) {
            *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{kSize, kSize};
            return 0;
        }
        break;
    default: break;
    }
    return UiCtlInstanceProc<TeamButton>(msg, wparam, lparam);
}
