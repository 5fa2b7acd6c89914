#pragma once
// Switches its scene object off once no camera sees its renderer any more (and on when
// one does again), logging each visibility event. An object switched off is not drawn,
// so it stays off until something else turns it on.
#include "engine/core/Behaviour.h"

class PlayerView : public engine::Behaviour {
private:
    void OnBecameVisible() override;
    void OnBecameInvisible() override;
    void OnWillRenderObject() override;
};
