// The empty pre-game scene drawn on the OpenGL device (headless) at 1280 x
// 1024: the scene models of the fixture data (tools/uidata/scene_models.py)
// in the archive, the login camera at yaw 0, against the stored picture
// golden/scene.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatWindow.h"
#include "Text/TextCache.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlUpdate.h"
#include "Engine/Model/MdlSeams.h"
#include "Ui/Pregame/UiFrameGraphics.h"
#include "Ui/Pregame/UiGame.h"
#include "Ui/Pregame/UiPregame.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace UiPregameSceneGlTest {
namespace {

using namespace uigltest;

const ModelOps kRealModels = {
    ModelApiCreate,
    [](HModel model, TArray<HandleRecord*>* parts, const ModelTime* time) {
        ModelApiUpdate(model, parts, time->seconds, 0);
    },
    ModelApiPlaySequence,
};

class SceneGl : public UiGlScreenKit {
protected:
    // The default archive is set outside any context.
    void BeforeContext() override {
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
    }
    // The model system itself behind the model seam, with one colour per
    // material.
    void AfterDevice() override {
        ModelInstall(&kRealModels);
        ModelMaterialInstall(ModelMaterialStandInOps());
        ModelLookInstall(ModelLookStandInOps());
    }
    void BeforeDeviceClose() override {
        UiSetPregameOps(nullptr);
        ModelFlushCaches();
        ModelLookInstall(nullptr);
        ModelMaterialInstall(nullptr);
        ModelInstall(nullptr);
    }
    void AfterContext() override {
        ArchiveSetDefault(nullptr);
        HandleClose(m_archive);
    }
    HArchive m_archive = nullptr;
};

std::string ReadAllBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

u32 PlainChild(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

TEST_F(SceneGl, EmptySceneMatchesTheStoredPicture) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("scene_models_" + std::to_string(::getpid()))).string();
    int status = 0;
    const std::string built = Shell(std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR +
                                        "/tools/uidata/scene_models.py' '" + dir + "'",
                                    &status);
    ASSERT_EQ(status, 0) << built;
    FakeArchive* archive = FakeFileLayer::Archive(FileGetVolume(m_archive));
    for (u32 id : {301007u, 301072u, 300852u, 300851u, 229360u, 164377u, 301069u, 301016u, 301026u}) {
        const std::string bytes = ReadAllBytes(dir + "/" + std::to_string(id) + ".s2");
        ASSERT_FALSE(bytes.empty()) << id;
        archive->streams[{id, 2}] = bytes;
    }
    std::filesystem::remove_all(dir);
    // The scene as linked, without the sub-screens, sound or downloads.
    static UiPregameOps ops;
    ops = *UiPregameDefaultOps();
    ops.perspective = UiPregameScenePerspective;
    ops.childProc = [](u32) -> FrMsgProc { return PlainChild; };
    ops.soundStopAll = [](u32) {};
    ops.soundPlayFile = [](u32, u32) {};
    ops.soundListener = [](const float*, const float*) {};
    ops.fileRequest = [](u32, u32) {};
    ops.fileHas = [](u32) { return 0u; };
    ops.screenMode = [] { return u32(UI_SCREEN_LOGIN); };
    ops.broadcast = [](u32, FrParam, FrParam) {};
    ops.logout = [] {};
    UiSetPregameOps(&ops);
    const FrHandle parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle scene = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 5, UiPregameFrameProc,
                                         reinterpret_cast<FrParam>(u"tester@example.com"), nullptr);
    ASSERT_NE(scene, 0u);
    FrRectRelayoutPass();
    // The login camera at yaw 0: nothing has turned it yet. Without a
    // selected character only the ground, the stones, the far wall, the
    // hall and the sky are drawn.
    const std::vector<u32> shot = Draw(0.0f);
    FrFrameDestroy(parent);
    FrHandleReleaseDeferred();
    // The models cover much of the picture in more than the fog's colour.
    EXPECT_GT(CountOtherThan(shot, 0x231511u), W * H / 10) << "the scene models are missing";

    CompareGolden(shot, "scene");
}

}  // namespace
}  // namespace UiPregameSceneGlTest
