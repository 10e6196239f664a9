// What the program registers at start-up before any terrain exists: the
// image converters (the layers' atlas is drawn with the blit) and the file
// service (layer files are opened from disk).
#include <gtest/gtest.h>

#include "Engine/Image/ImgBlt.h"
#include "tests/Base/os/OsTestInit.h"

namespace {

class TrnStartUp : public testing::Environment {
public:
    void SetUp() override {
        ImgConvRegisterAll();
        OsTestInit();
    }
};

testing::Environment* const g_startUp = testing::AddGlobalTestEnvironment(new TrnStartUp);

}  // namespace
