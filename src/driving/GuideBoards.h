#pragma once
// Data holders of the guide boards: which names a board shows, and the generator's
// templates and index lists.
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"

class GuideBoard : public engine::Behaviour {
public:
    // Indexes of the names shown on the board (the name the scenes store).
    std::vector<int> nameIndexs;
};

struct GuideBoardGenData {
    std::vector<int> items;
};

struct GuideBoardGeneratorData {
    std::vector<GuideBoardGenData> items;
};

class GuideBoardGenerator : public engine::Behaviour {
public:
    engine::Ref<engine::Transform> root;
    engine::Ref<engine::Transform> m_parent;
    std::vector<engine::Ref<engine::Entity>> templates;
    GuideBoardGeneratorData datax;
    GuideBoardGeneratorData datat;
    GuideBoardGeneratorData datapwd;
    // Stored as "template", a word the language keeps for itself.
    engine::Ref<engine::Entity> template_;
    engine::Ref<engine::Entity> template1;
    engine::Ref<engine::Entity> template2;
    engine::Ref<engine::Entity> templatepwd;
};
