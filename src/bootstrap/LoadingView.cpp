/*
 * Shows bootstrap notices on the loading screen: a plain string replaces only the text, while a
 * ZipData also sets the bar and, once finished, hides the text and disables the view.
 */
#include "bootstrap/LoadingView.h"

#include <algorithm>

#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "shell/core/Names.h"
#include "shell/core/Records.h"

namespace LuaFramework {

void LoadingView::Start()
{
    RegisterMessage(SelfView(), {NotiConst::UPDATE_MESSAGE});
    engine::Log::Info("Screen.width = " + std::to_string(engine::Screen::width()));
}

void LoadingView::OnDisable()
{
    if (zipText) zipText->entity()->SetActive(false);
}

void LoadingView::OnMessage(IMessage& message)
{
    const Body& body = message.GetBody();
    if (const auto* text = body.As<std::string>()) {
        if (zipText) zipText->text = *text;
        return;
    }
    const auto* z = body.As<ZipData>();
    if (!z) return;
    if (zipText) zipText->text = z->body;
    // A count of 3 out of 4 fills 0.75; an allCount below 1 empties the bar instead of dividing by
    // zero.
    if (process) process->SetFillAmount(z->allCount >= 1 ? std::clamp(z->count / z->allCount, 0.0f, 1.0f) : 0.0f);
    if (z->finish) {
        if (zipText) zipText->entity()->SetActive(false);
        SetEnabled(false);
    }
}

}  // namespace LuaFramework
