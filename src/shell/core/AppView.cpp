/*
 * Keeps the text of the latest update notice and draws it above the fixed hints. Awake subscribes
 * the view, the controller then calls OnMessage on the sender's thread, and OnGUI reads the text
 * back through message(), so the two sides share only the string under mutex_.
 */
#include "shell/core/AppView.h"

#include "engine/core/Application.h"
#include "engine/core/Gui.h"
#include "shell/core/Names.h"

namespace LuaFramework {

namespace {
const std::vector<std::string>& Messages()
{
    static const std::vector<std::string> names = {NotiConst::UPDATE_MESSAGE, NotiConst::UPDATE_EXTRACT,
                                                   NotiConst::UPDATE_DOWNLOAD, NotiConst::UPDATE_PROGRESS};
    return names;
}
}  // namespace

void AppView::Awake()
{
    // On a first Awake the controller does not know the view and ignores the removal.
    RemoveMessage(SelfView(), Messages());
    RegisterMessage(SelfView(), Messages());
}

std::string AppView::message() const
{
    std::lock_guard lock(mutex_);
    return message_;
}

void AppView::OnMessage(IMessage& msg)
{
    const auto& name = msg.Name();
    for (const auto& n : Messages())
        if (n == name) {
            // The text is made before locking, so the lock covers only the move; a null body shows
            // as "null".
            std::string text = msg.GetBody().ToString();
            std::lock_guard lock(mutex_);
            message_ = std::move(text);
            return;
        }
}

void AppView::OnGUI()
{
    const float width = static_cast<float>(engine::Screen::width());
    engine::GUI::Label(engine::Rect(10, 120, width - 20, 30), message());
    engine::GUI::Label(engine::Rect(10, 0, 500, 20), "(1) Run the resource update from the GameManager.");
    engine::GUI::Label(engine::Rect(10, 20, 500, 20), "(2) Scripts live under the data directory's lua/ folder.");
    engine::GUI::Label(engine::Rect(10, 40, 500, 20),
                       "(3) Messages: UpdateMessage, UpdateExtract, UpdateDownload, UpdateProgress.");
}

}  // namespace LuaFramework
