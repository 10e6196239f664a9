/*
 * Shows a map's picture as a square control with an optional caption child. A map id comes in as
 * the creation parameter or by message, and both ways lead to one routine that turns it into an
 * archive file, then a material, and hands that to the picture child. The request function is
 * shared by all these controls and can be swapped from outside.
 */
#include "Ui/Controls/UiCtlMissionImage.h"

#include <algorithm>

#include "Archive/Dn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"

namespace {

constexpr u32 kPictureStyle = FR_STYLE_FILL_PARENT;
constexpr u32 kCaptionStyle = 0x29080;  // fills, centred, one line
constexpr u32 kCaptionFont = 8;
constexpr u32 kCaptionColour = 0xFFE6E6E6u;
constexpr u32 kBlend = 7, kStage = 402, kMaterialFlags = 0x3E0;
constexpr u32 kMissingColour = 0xFFFF00FFu;  // bytes 255, 0, 255, 255
constexpr float kPictureSize = 256;

// Not null at any time, since the setter puts the default back for a null argument; callers use it
// without a test.
UiFileRequestFn s_request = DnRequestFiles;

}  // namespace

// The caller owns the returned reference and closes it. File 0 and a texture that fails to open
// both end in the plain colour.
HGrMaterial UiMissionImageMaterial(u32 fileId) {
    const FrGraphicsOps& gr = FrGr();
    if (fileId == 0)
        return gr.buildColorMaterial(kMissingColour, 0);
    // The request goes out before the open below, which needs the file's data.
    s_request(1, &fileId, DN_HIGH);
    const UiArtName n = UiArtFile(fileId);
    HGrTexture texture = gr.textureOpenFile(n.text, 0);
    if (!texture)
        return gr.buildColorMaterial(kMissingColour, 0);
    u32 blend = kBlend, stage = kStage;
    HGrMaterial m = gr.materialCreate(1, &texture, &blend, &stage, nullptr, nullptr, kMaterialFlags, 0);
    // The material has been built, so the local texture reference is dropped here and only the
    // material goes to the caller.
    HandleClose(texture);
    return m;
}

namespace {

class MissionImage : public UiCtlBase {
public:
    u32 SetMap(FrParam map) {
        Show(u32(map));
        return 0;
    }

    // The parameter is read before the first child is made. Creating a child or sending to it runs
    // other handlers, so this frame's handle is tested again after such calls before it is used.
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        const u32 map = u32(*reinterpret_cast<const FrParam*>(wparam));
        const FrHandle picture = FrFrameCreate(frame, kPictureStyle, UI_MISSION_IMAGE_PICTURE, CtlImgProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(picture)) {
            FrFrameSetLayer(picture, 1);
            if (!FrFrameTestStyle(frame, UI_MISSION_IMAGE_BARE))
                FrFramePushProc(picture, UiCtlBackgroundProc, 0);
        }
        if (!FrFrameIsValid(frame))
            return;
        if (!FrFrameTestStyle(frame, UI_MISSION_IMAGE_NO_CAPTION)) {
            const FrHandle caption =
                FrFrameCreate(frame, kCaptionStyle, UI_MISSION_IMAGE_CAPTION, UiCtlTextProc,
                              reinterpret_cast<FrParam>(TextEncodeId(UI_MISSION_IMAGE_CAPTION_TEXT)), nullptr);
            if (!FrFrameIsValid(frame))
                return;
            if (FrFrameIsValid(caption)) {
                FrFrameSetFont(caption, kCaptionFont);
                u32 colour = kCaptionColour;
                FrFrameSend(caption, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
            }
            if (!FrFrameIsValid(frame))
                return;
        }
        FrFrameSetMouseMask(frame, 0, FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT);
        if (map != UI_MISSION_IMAGE_NONE)
            Show(map);
    }

    // Asks for a square with the smaller offered side: 300 by 200 offered gives 200 by 200.
    void OnMeasure(FrParam wparam) override {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const float side = std::min(m->offeredWidth, m->offeredHeight);
        *m->wanted = FrSize{side, side};
    }

    static constexpr UiCtlMsgEntry<MissionImage> kMessages[] = {
        UiCtlAnswer(UI_MISSION_IMAGE_MSG_SET, &MissionImage::SetMap),
    };

private:
    // For no map the message still goes out, with a null material, so an earlier picture is
    // replaced. The record is a local and the material is closed right after the send, so the
    // receiver has to take what it keeps during the call.
    void Show(u32 map) {
        const FrHandle picture = FrFrameGetChild(Frame(), UI_MISSION_IMAGE_PICTURE);
        if (!picture)
            return;
        HGrMaterial material =
            map == UI_MISSION_IMAGE_NONE ? nullptr : UiMissionImageMaterial(UiMissionImageFileId(map));
        const CtlImgRecord r{material, FrUv{1, 1}, FrUv{0, 0}, FrSize{kPictureSize, kPictureSize}};
        FrFrameSend(picture, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<FrParam>(&r), 0);
        HandleCloseSafe(material);
    }
};

}  // namespace

// The "no map" id has no case of its own here; callers filter it out first, as the control does.
u32 UiMissionImageFileId(u32 map) {
    if (map == 0)
        return UI_MISSION_IMAGE_DEFAULT_FILE;
    return ConstMissionGet(map)->picture;
}

void UiMissionImageSetRequester(UiFileRequestFn fn) {
    s_request = fn ? fn : DnRequestFiles;
}

u32 UiCtlMissionImageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<MissionImage>(msg, wparam, lparam);
}
