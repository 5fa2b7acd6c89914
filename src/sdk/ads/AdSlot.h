#pragma once
// The advertising SDK stand-in's ad slot: what a load request asks for. Built with
// AdSlot::Builder the way the SDK's own slot builder is used.
#include <optional>
#include <string>

namespace sdk {

enum class AdOrientation { Vertical, Horizontal };

struct AdSlot {
    std::string codeId;
    bool supportDeepLink = false;
    int imageAcceptedWidth = 0;
    int imageAcceptedHeight = 0;
    std::optional<std::string> userId;
    std::optional<std::string> mediaExtra;
    AdOrientation orientation = AdOrientation::Vertical;

    class Builder;
};

class AdSlot::Builder {
public:
    Builder& SetCodeId(std::string codeId);
    Builder& SetSupportDeepLink(bool support);
    Builder& SetImageAcceptedSize(int width, int height);
    Builder& SetUserID(std::string userId);
    Builder& SetMediaExtra(std::string mediaExtra);
    Builder& SetOrientation(AdOrientation orientation);
    AdSlot Build() const { return slot_; }

private:
    AdSlot slot_;
};

}  // namespace sdk
