#pragma once
// The player's terminal view of the hot update: a progress bar with the file count, the
// bytes written and the download speed while files arrive, and a one-line summary once the
// update is over. It listens on the message bus like the loading view; the speed notices
// come from the download worker's thread, so it keeps its own lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "shell/core/Interfaces.h"

namespace truckcore {

class DownloadProgress : public LuaFramework::IView {
public:
    // Registers a view for "UpdateMessage", "UpdateProgress" and "UpdateDownload".
    static std::shared_ptr<DownloadProgress> Attach(std::ostream& out, bool redrawInPlace);

    void OnMessage(LuaFramework::IMessage& message) override;
    // The summary line, when an update downloaded anything and was not summed up yet.
    void Finish();

private:
    DownloadProgress(std::ostream& out, bool redraw) : out_(out), redraw_(redraw) {}
    void Draw();

    std::mutex mutex_;
    std::ostream& out_;
    bool redraw_;
    int file_ = 0;
    int files_ = 0;
    int done_ = 0;
    std::uint64_t bytes_ = 0;
    std::string speed_;
    std::string current_;
    bool summed_ = false;
};

}  // namespace truckcore
