#pragma once
#include <mutex>
#include <string>

#include "shell/core/Base.h"

namespace LuaFramework {

// Developer view: shows the last update notice and a few hints in the immediate-mode GUI.
class AppView : public View {
public:
    // The last notice's text. Notices also come from the download worker's thread, so
    // the text is kept under a lock.
    std::string message() const;

    void Awake() override;
    void OnMessage(IMessage& msg) override;
    void OnGUI() override;

private:
    mutable std::mutex mutex_;
    std::string message_;
};

}  // namespace LuaFramework
