#pragma once
// The data of a roadside photo (speed camera) post, read by the scripts.
#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"

class PhotoStick : public engine::Behaviour {
public:
    engine::Ref<engine::Transform> root;
    engine::Ref<engine::Transform> m_parent;
    int probability = 50;
    // "template" to scenes and scripts; the word is reserved in this language.
    engine::Ref<engine::Entity> template_;
    engine::Ref<engine::Entity> template_limit;
    engine::Ref<engine::Entity> template_speedDetectionAhead;

    std::string TypeName() const override { return "PhotoStick"; }
};
