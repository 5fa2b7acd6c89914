#pragma once
#include <string>

#include "shell/Base.h"

namespace LuaFramework {

// Developer view: shows the last update notice and a few hints in the immediate-mode GUI.
class AppView : public View {
public:
    std::string message;

    void Awake() override;
    void OnMessage(IMessage& msg) override;
    void OnGUI() override;
};

}  // namespace LuaFramework
