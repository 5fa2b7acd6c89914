#include "driving/Adapter.h"

#include "engine/core/Application.h"
#include "engine/core/Entity.h"

using namespace engine;

void Adapter::Awake() { m_scaler = GetComponent<CanvasScaler>(); }

void Adapter::Start()
{
    if (!m_scaler) return;  // no scaler on the canvas: nothing to fit
    const double w = Screen::width(), h = Screen::height();
    // A screen without height (none set yet) counts as wide.
    const bool narrow = h > 0 && w / h < kWideAspect;
    m_scaler->matchWidthOrHeight = narrow ? 0.0f : 1.0f;
}
