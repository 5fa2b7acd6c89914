#include "ui/FPSCounter.h"

#include <cstdio>

#include "engine/core/Entity.h"
#include "engine/core/Gui.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

using namespace engine;

float FPSCounter::Now() const { return realtime ? realtime() : Time::realtimeSinceStartup(); }

void FPSCounter::Start()
{
    timeleft = updateInterval;
    lastSample = Now();
    startFrame_ = Time::frameCount();
}

void FPSCounter::Update()
{
    float now = Now();
    // Start runs just before the first update of the same frame; the moment between them
    // is no frame, and its rate would swamp the first interval's mean.
    if (Time::frameCount() == startFrame_) {
        lastSample = now;
        return;
    }
    float dt = now - lastSample;
    // A frame that took no measurable time has no rate; counting it would put an
    // infinity into the mean.
    if (dt <= 0) return;
    ++frames;
    lastSample = now;
    timeleft -= dt;
    accum += 1.0f / dt;
    if (timeleft <= 0) {
        fps = accum / frames;
        timeleft = updateInterval;
        accum = 0;
        frames = 0;
        ++gotIntervals;
    }
}

void FPSCounter::OnGUI()
{
    GUIStyle style;
    style.stretchWidth = true;
    style.stretchHeight = true;
    style.fontSize = 50;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(fps));
    GUI::Label(Rect(0, 40, 400, 200), std::string("FPS:") + text, style);
    Log::Info(std::string("fps = ") + text);
}
