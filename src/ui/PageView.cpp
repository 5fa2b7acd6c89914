/*
 * Snaps a scroll view to discrete pages by way of its normalised position. ReDo must run first: it
 * fetches the scroll view and fills posList, and with an empty list pageTo refuses every index.
 * pageTo and OnEndDrag choose a target from the list and clear stopMove, after which Update moves
 * the view there frame by frame. isDrag holds Update off while a finger has the view.
 */
#include "ui/PageView.h"

#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/math/MathUtil.h"
#include "engine/core/Time.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollView.h"

using namespace engine;

void PageView::ReDo(int count)
{
    posList.clear();
    rect = GetComponent<ScrollView>();
    auto own = GetComponent<RectTransform>();
    float contentWidth = rect && rect->content ? rect->content->rect().width : 0.0f;
    float viewWidth = own ? own->rect().width : 0.0f;
    float scrollable = contentWidth - viewWidth;
    posList.push_back(0.0f);
    // Four pages of width 100 scroll over 400 - 100 = 300, so the middle ones rest at 100/300 and
    // 200/300.
    for (int i = 1; i <= count - 2; ++i) {
        // Pages past the scrollable distance (content narrower than the pages claim)
        // rest at the right end; without any scrollable distance every page is at 0.
        float p = scrollable > 0 ? viewWidth * static_cast<float>(i) / scrollable : 0.0f;
        posList.push_back(MathUtil::Clamp01(p));
    }
    posList.push_back(1.0f);
}

float PageView::CurrentPosition() const { return rect ? rect->horizontalNormalizedPosition() : 0.0f; }

bool PageView::pageTo(int index)
{
    if (index < 0 || index >= static_cast<int>(posList.size())) {
        Log::Warning("页码不存在");
        return false;
    }
    startDragHorizontal = CurrentPosition();
    targethorizontal = posList[static_cast<std::size_t>(index)];
    startTime = 0;
    stopMove = false;
    isDrag = false;
    SetPageIndex(index);
    return true;
}

bool PageView::ChangePageByStep(bool isInc)
{
    int index = currentPageIndex + (isInc ? 1 : -1);
    Log::Warning("lastpage" + std::to_string(index));
    return pageTo(index);
}

void PageView::SetPageIndex(int index)
{
    if (index == currentPageIndex) return;
    currentPageIndex = index;
    if (OnPageChanged) OnPageChanged(index);
}

void PageView::OnBeginDrag(PointerEvent&)
{
    isDrag = true;
    startDragHorizontal = CurrentPosition();
}

void PageView::OnEndDrag(PointerEvent&)
{
    float p = CurrentPosition();
    // With sensitivity 0.3, a drag from 0 to 0.15 counts as 0.195, which is nearer to 1/3 than to
    // 0.
    p = MathUtil::Clamp01(p + (p - startDragHorizontal) * sensitivity);
    if (posList.empty()) {
        isDrag = false;
        return;
    }
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < posList.size(); ++i)
        if (std::fabs(posList[i] - p) < std::fabs(posList[nearest] - p)) nearest = i;
    SetPageIndex(static_cast<int>(nearest));
    targethorizontal = posList[nearest];
    startTime = 0;
    stopMove = false;
    isDrag = false;
}

void PageView::Update()
{
    if (isDrag || stopMove || !rect) return;
    // Despite its name this holds the time elapsed since the glide began, so each new glide resets
    // it to 0.
    startTime += Time::deltaTime();
    float t = MathUtil::Clamp01(startTime * smooting);
    // The step starts from the current position; at t = 1 it lands exactly on the target.
    rect->SetHorizontalNormalizedPosition(MathUtil::Lerp(CurrentPosition(), targethorizontal, t));
    if (t >= 1.0f) stopMove = true;
}
