#pragma once
#include <vector>

#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "shell/core/Base.h"

namespace LuaFramework {

// The loading screen's view: one line of text and a horizontal fill bar, fed by the
// "UpdateMessage" notices of the bootstrap.
class LoadingView : public View {
public:
    engine::Ref<engine::Image> process;
    engine::Ref<engine::Text> zipText;
    std::vector<engine::Ref<engine::RectTransform>> rects;
    engine::Ref<engine::RectTransform> process_car;

    void Start() override;
    void OnDisable() override;
    void OnMessage(IMessage& message) override;
};

}  // namespace LuaFramework
