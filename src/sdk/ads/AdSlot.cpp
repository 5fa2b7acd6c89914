/*
 * Fills an AdSlot field by field. The setters return the builder itself so calls can be chained,
 * and Build returns a copy, so later changes leave slots already built untouched.
 */
#include "sdk/ads/AdSlot.h"

namespace sdk {

AdSlot::Builder& AdSlot::Builder::SetCodeId(std::string codeId)
{
    slot_.codeId = std::move(codeId);
    return *this;
}

AdSlot::Builder& AdSlot::Builder::SetSupportDeepLink(bool support)
{
    slot_.supportDeepLink = support;
    return *this;
}

AdSlot::Builder& AdSlot::Builder::SetImageAcceptedSize(int width, int height)
{
    slot_.imageAcceptedWidth = width;
    slot_.imageAcceptedHeight = height;
    return *this;
}

AdSlot::Builder& AdSlot::Builder::SetUserID(std::string userId)
{
    // An empty id still makes the optional present, unlike never calling this.
    slot_.userId = std::move(userId);
    return *this;
}

AdSlot::Builder& AdSlot::Builder::SetMediaExtra(std::string mediaExtra)
{
    slot_.mediaExtra = std::move(mediaExtra);
    return *this;
}

AdSlot::Builder& AdSlot::Builder::SetOrientation(AdOrientation orientation)
{
    slot_.orientation = orientation;
    return *this;
}

}  // namespace sdk
