#pragma once
// The data of a roadside photo (speed camera) post, read by the scripts.
#include "engine/Behaviour.h"
#include "engine/GameObject.h"

class PhotoStick : public engine::Behaviour {
public:
    engine::Ref<engine::Transform> root;
    engine::Ref<engine::Transform> m_parent;
    int probability = 50;
    // "template" to scenes and scripts; the word is reserved in this language.
    engine::Ref<engine::GameObject> template_;
    engine::Ref<engine::GameObject> template_limit;
    engine::Ref<engine::GameObject> template_speedDetectionAhead;

    std::string TypeName() const override { return "PhotoStick"; }
};
