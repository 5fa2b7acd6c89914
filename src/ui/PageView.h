#pragma once
// A pager over a horizontal scroll view: the content is a row of pages as wide as the
// viewport; a drag ends by gliding to the nearest page (a flick carries a little
// further), and scripts jump to a page, step left or right, and hear of page changes.
#include <functional>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/ui/EventData.h"

namespace engine {
class ScrollView;
}

class PageView : public engine::Behaviour, public engine::IBeginDragHandler, public engine::IEndDragHandler {
public:
    // Raised with the new page index when the current page changes.
    std::function<void(int)> OnPageChanged;
    // The glide ends after 1 / smooting seconds.
    float smooting = 1.0f;
    // Fraction of the drag's own travel added to the release position.
    float sensitivity = 0.3f;

    // Rebuilds the page positions for `count` pages, after the content was filled.
    void ReDo(int count);
    // Glides to a page; false, with a warning, when there is no such page.
    bool pageTo(int index);
    bool ChangePageByStep(bool isInc);
    int GetCurrentPage() const { return currentPageIndex; }
    // Normalised position of each page, in page order.
    const std::vector<float>& pagePositions() const { return posList; }
    bool isGliding() const { return !stopMove; }

    void OnBeginDrag(engine::PointerEvent& eventData) override;
    void OnEndDrag(engine::PointerEvent& eventData) override;
    void Update() override;

    std::string TypeName() const override { return "PageView"; }

private:
    float CurrentPosition() const;
    void SetPageIndex(int index);

    engine::Ref<engine::ScrollView> rect;
    float targethorizontal = 0;
    bool isDrag = false;
    std::vector<float> posList;
    int currentPageIndex = 0;
    bool stopMove = true;
    float startTime = 0;
    float startDragHorizontal = 0;
};
