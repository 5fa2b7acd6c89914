/*
 * Reacts to the renderer's visibility events: two of them log and then set the entity's active
 * state, the third only logs.
 */
#include "driving/PlayerView.h"

#include "engine/core/Entity.h"
#include "engine/core/Log.h"

using namespace engine;

void PlayerView::OnBecameVisible()
{
    Log::Info("OnBecameVisible");
    if (auto go = entity()) go->SetActive(true);
}

void PlayerView::OnBecameInvisible()
{
    Log::Info("OnBecameInvisible");
    if (auto go = entity()) go->SetActive(false);
}

void PlayerView::OnWillRenderObject() { Log::Info("OnWillRenderObject"); }
