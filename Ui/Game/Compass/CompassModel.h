/*
 * Declares a non-copyable holder of one material and one model, along with the disc rectangle and
 * the heading they are drawn for.
 */
#pragma once
// The compass rose: one quad over the disc whose first texture turns with
// the heading.
#include "Engine/Frame/FrGraphics.h"
#include "Ui/Game/Compass/CompassGeometry.h"

constexpr u32 COMPASS_ROSE_FILES[3] = {143016, 143015, 143017};
constexpr u32 COMPASS_ROSE_CONTENT_LAYER = 5;
constexpr u32 COMPASS_ROSE_MODEL_LAYER = 6;

class CompassModel {
public:
    explicit CompassModel(const CompassRect& disc);
    ~CompassModel();
    // A copy would hold the same two raw handles as its source.
    CompassModel(const CompassModel&) = delete;
    CompassModel& operator=(const CompassModel&) = delete;

    void SetRect(const CompassRect& disc);
    void Paint(FrHandle frame, u32 dirty);
    void Update(CompassVec heading);
    // Lends the handle and keeps the member; it starts as null.
    HGrModel Model() const { return m_model; }

private:
    void Build();
    HGrMaterial m_material = nullptr;
    HGrModel m_model = nullptr;
    CompassRect m_disc;
    CompassVec m_heading{1, 0};
};
