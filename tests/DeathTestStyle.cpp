// Tests whose code starts threads ask for the threadsafe death-test style (a
// fresh process instead of a fork). The flag is process-wide: left set, every
// later death test of the program re-ran its whole test body in a new
// process. Each test starts with the style the program had once its global
// environments were set up, so a program that wants threadsafe throughout
// still says so once, in an environment.
#include <gtest/gtest.h>

#include <string>

namespace {

class DeathTestStyleRestorer : public ::testing::EmptyTestEventListener {
    std::string style_;

    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest&) override {
        style_ = GTEST_FLAG_GET(death_test_style);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        GTEST_FLAG_SET(death_test_style, style_);
    }
};

// The framework owns and deletes the listener.
const bool kRestorerAdded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DeathTestStyleRestorer);
    return true;
}();

}  // namespace
