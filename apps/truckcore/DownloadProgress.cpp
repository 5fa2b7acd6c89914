/*
 * Turns the hot update's bus notices into terminal text: they change counters under one lock, and
 * then the bar is redrawn or a line is printed. A ZipData notice names the current file,
 * UPDATE_DOWNLOAD adds to the totals, and an empty text message ends the update with a summary.
 * Finish prints a summary for an update that stopped short, and summed_ keeps one update from
 * being summed up twice.
 */
#include "DownloadProgress.h"

#include <filesystem>

#include "shell/core/Controller.h"
#include "shell/core/Names.h"
#include "shell/core/Records.h"

namespace truckcore {

std::shared_ptr<DownloadProgress> DownloadProgress::Attach(std::ostream& out, bool redrawInPlace)
{
    // The constructor is private, so make_shared could not reach it.
    std::shared_ptr<DownloadProgress> view(new DownloadProgress(out, redrawInPlace));
    LuaFramework::Controller::Instance().RegisterViewCommand(
        view, {LuaFramework::NotiConst::UPDATE_MESSAGE, LuaFramework::NotiConst::UPDATE_PROGRESS,
               LuaFramework::NotiConst::UPDATE_DOWNLOAD});
    return view;
}

void DownloadProgress::OnMessage(LuaFramework::IMessage& message)
{
    namespace N = LuaFramework;
    const auto& body = message.GetBody();
    std::lock_guard lock(mutex_);
    if (message.Name() == N::NotiConst::UPDATE_PROGRESS) {
        if (auto* t = body.As<std::string>()) speed_ = *t;
        if (redraw_) Draw();
        return;
    }
    if (message.Name() == N::NotiConst::UPDATE_DOWNLOAD) {
        if (auto* path = body.As<std::string>()) {
            std::error_code ec;
            auto size = std::filesystem::file_size(*path, ec);
            // A file whose size cannot be read still counts as done but adds no bytes.
            if (!ec) bytes_ += size;
            ++done_;
        }
        Draw();
        return;
    }
    if (auto* z = body.As<N::ZipData>()) {
        file_ = static_cast<int>(z->count) + 1;
        files_ = z->allCount;
        current_ = z->body;
        // Another file has begun, so a later empty message may print a summary again.
        summed_ = false;
        Draw();
    } else if (auto* t = body.As<std::string>(); t && t->empty() && done_ > 0 && !summed_) {
        summed_ = true;  // the update replaced the list: it is over
        out_ << (redraw_ ? "\n" : "") << "hot update: " << done_ << " file(s), " << bytes_ << " bytes" << std::endl;
    } else if (t && !t->empty()) {
        out_ << (redraw_ ? "\n" : "") << *t << std::endl;
    }
}

// The caller holds mutex_, which is not recursive, so this must not lock it.
void DownloadProgress::Draw()
{
    constexpr int kWidth = 24;
    // With 5 of 10 files done, 5 * 24 / 10 fills 12 cells; the minimum stops the bar at 24 should
    // done_ pass files_.
    const int filled = files_ > 0 ? std::min(kWidth, done_ * kWidth / std::max(files_, 1)) : 0;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '.');
    out_ << (redraw_ ? "\r" : "") << "[" << bar << "] " << done_ << " done, line " << file_ << "/" << files_ << ", "
         << bytes_ << " bytes" << (speed_.empty() ? "" : ", " + speed_) << "  " << current_ << (redraw_ ? "" : "\n")
         << std::flush;
}

void DownloadProgress::Finish()
{
    std::lock_guard lock(mutex_);
    if (done_ == 0 || summed_) return;
    summed_ = true;
    out_ << (redraw_ ? "\n" : "") << "hot update: " << done_ << " file(s), " << bytes_ << " bytes (not finished)"
         << std::endl;
}

}  // namespace truckcore
