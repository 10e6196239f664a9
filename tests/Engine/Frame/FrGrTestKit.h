#pragma once
// Fixture for tests that draw through the recording graphics back end; it
// checks that every recorded object was released.
#include <gtest/gtest.h>

#include "tests/Engine/Frame/FrGrRecorder.h"

namespace frtest {

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override { InstallRecorder(); }
    void TearDown() override {
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
    }
};

}  // namespace frtest

#ifndef EXPECT_FR_FATAL
#define EXPECT_FR_FATAL(stmt, source) EXPECT_DEATH(stmt, "File: " source "\\.cpp\\(")
#endif
