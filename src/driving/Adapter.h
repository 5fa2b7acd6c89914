#pragma once
// Fits a UI canvas to the screen's shape: screens narrower than 16:9 scale with their
// width, 16:9 and wider ones with their height.
#include "engine/core/Behaviour.h"
#include "engine/ui/CanvasScaler.h"

class Adapter : public engine::Behaviour {
public:
    // The aspect ratio (width / height) from which the height is matched.
    static constexpr double kWideAspect = 1.7777;

private:
    void Awake() override;
    void Start() override;

    engine::Ref<engine::CanvasScaler> m_scaler;
};
