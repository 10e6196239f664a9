/*
 * Hands the control a model by pointer, at creation and later by message, and paints before
 * looking up which models the recorder saw drawn for it. An empty control is expected to measure
 * 24 by 24.
 */
#include "Engine/Controls/CtlDragModel.h"

#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

class CtlDragModelTest : public CtlTest {};

TEST_F(CtlDragModelTest, NullHandleShowsNothing) {
    const FrHandle f = CtlDragModelCreate(0, nullptr, {0, 0});
    ASSERT_TRUE(f);
    Paint();
    FrSize size{};
    FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
    EXPECT_EQ(size.width, 24);
    EXPECT_EQ(size.height, 24);
    Paint();
    EXPECT_TRUE(Models(f, 4).empty());
    FrDragImageDestroy();
}

// The control keeps its own duplicates; detach closes them (the recorder
// counts every live object at the end).
TEST_F(CtlDragModelTest, SwapsTheModelAndRepaints) {
    HGrModel a = FrGr().modelCreate(0, nullptr, nullptr);
    HGrModel b = FrGr().modelCreate(0, nullptr, nullptr);
    const FrHandle f = CtlDragModelCreate(0, &a, {0, 0});
    Paint();
    EXPECT_EQ(Models(f, 4), std::vector<RecModel*>{ModelOf(a)});
    FrFrameSend(f, CTL_DRAGMODEL_MSG_SET, reinterpret_cast<FrParam>(&b), 0);
    Paint();
    EXPECT_EQ(Models(f, 4), std::vector<RecModel*>{ModelOf(b)});
    HandleClose(a);
    HandleClose(b);
    // The message carries a pointer to a handle, so clearing means passing the address of a null
    // handle, not a null parameter.
    const HGrModel none = nullptr;
    FrFrameSend(f, CTL_DRAGMODEL_MSG_SET, reinterpret_cast<FrParam>(&none), 0);
    Paint();
    EXPECT_TRUE(Models(f, 4).empty());
    FrDragImageDestroy();
}

}  // namespace
