// The UI widgets that scripts drive: the pager and the gizmo lines.
#include "lua/exports/Exports.h"
#include "script/Any.h"
#include "script/Class.h"
#include "ui/DrawGizmosBehaviour.h"
#include "ui/PageView.h"
#include "ui/SaveRenderTexture.h"

namespace LuaFramework::exports {

void ExportUi()
{
    using script::Class;
    using script::Describe;
    using script::Overloads;
    // What the S key does, for a script that takes its own screenshot.
    Describe<SaveRenderTexture>("SaveRenderTexture", [](Class<SaveRenderTexture>& c) {
        c.Base<engine::Behaviour>().Method("save", &SaveRenderTexture::save);
    });
    Describe<PageView>("PageView", [](Class<PageView>& c) {
        // Scripts call the drag handlers with or without the event's data; the pager does
        // not read it.
        auto begin = Overloads(
            [](PageView& p) {
                engine::PointerEvent data;
                p.OnBeginDrag(data);
            },
            [](PageView& p, script::Any) {
                engine::PointerEvent data;
                p.OnBeginDrag(data);
            });
        auto end = Overloads(
            [](PageView& p) {
                engine::PointerEvent data;
                p.OnEndDrag(data);
            },
            [](PageView& p, script::Any) {
                engine::PointerEvent data;
                p.OnEndDrag(data);
            });
        c.Base<engine::Behaviour>()
            .Method("ReDo", &PageView::ReDo)
            .Method("ChangePageByStep", &PageView::ChangePageByStep)
            .Method("GetCurrentPage", &PageView::GetCurrentPage)
            .Method("pageTo", &PageView::pageTo)
            .Method("OnBeginDrag", begin)
            .Method("OnEndDrag", end)
            .Field("OnPageChanged", &PageView::OnPageChanged);
    });
    using DrawData = DrawGizmosBehaviour::DrawData;
    Describe<DrawData>("DrawGizmosBehaviour.DrawData", [](Class<DrawData>& c) {
        c.Constructor([] { return std::make_shared<DrawData>(); })
            .Field("start", &DrawData::start)
            .Field("end", &DrawData::end);
    });
    Describe<DrawGizmosBehaviour>("DrawGizmosBehaviour", [](Class<DrawGizmosBehaviour>& c) {
        c.Base<engine::Behaviour>()
            .Method("AddDraw", &DrawGizmosBehaviour::AddDraw)
            .Method("ClearDraw", &DrawGizmosBehaviour::ClearDraw)
            .Field("m_data", &DrawGizmosBehaviour::m_data);
    });
}

}  // namespace LuaFramework::exports
