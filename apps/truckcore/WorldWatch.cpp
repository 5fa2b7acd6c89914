/*
 * Gathers, frame by frame, what the car, the streamed scene objects and the asset bundles do
 * during a run, and gives it out as report figures and a map. Sample is the regular input: it
 * follows the car, calls SampleBundles, and looks at the controller's objects. Fill and WriteMap
 * are const and read what has been gathered, along with the controller's current objects, so they
 * belong after the sampling.
 */
#include "WorldWatch.h"

#include <algorithm>
#include <cmath>

#include "PlayReport.h"
#include "bundles/AssetBundleManager.h"
#include "engine/audio/AudioSource.h"
#include "engine/io/AtomicFile.h"
#include "engine/render/PngCodec.h"
#include "streaming/SceneTransformDetector.h"

namespace truckcore {

using engine::Vector3;

void WorldWatch::FindController()
{
    // Tried again at each sample until a controller exists, and the one found is then kept.
    if (!controller_) controller_ = SceneObjectLoadController::FirstAttached();
}

void WorldWatch::Sample(long frame)
{
    // A destroyed car is looked up again by its tag, so the watch goes on when another takes its
    // place.
    if (!car_ || car_->IsDestroyed()) car_ = engine::Entity::FindByTag("car");
    if (car_) {
        const Vector3 p = car_->transform()->position();
        // The first sample has no earlier position to measure from. The distance is summed at each
        // sample, so thinning the drawn path does not shorten it.
        if (moved_) pathMetres_ += (p - last_).magnitude();
        last_ = p;
        moved_ = true;
        if (frame % stride_ == 0) {
            // When the path is full every second point is dropped and the stride doubles: points
            // from frames 0, 1, 2, 3 leave 0 and 2. Memory stays bounded while the path still
            // covers the whole run.
            if (path_.size() == kMaxPathPoints) {
                for (std::size_t i = 0; i < path_.size() / 2; ++i) path_[i] = path_[2 * i];
                path_.resize(path_.size() / 2);
                stride_ *= 2;
            }
            // Tested again because the stride may just have doubled: frame 12 fits a stride of 4
            // but not one of 8.
            if (frame % stride_ == 0) path_.push_back(p);
        }
    }
    SampleBundles();
    FindController();
    // Until the first object is shown each frame is looked at, so the start is not missed; after
    // that every tenth frame is enough.
    if (!controller_ || (streaming_ && frame % 10 != 0)) return;
    const auto shown = controller_->LoadedObjects();
    if (!streaming_) streaming_ = !shown.empty();
    const auto* waiting = controller_->PreDestroyQueue();
    // Objects waiting to be destroyed still count as present: 40 shown and 5 waiting make 45. The
    // queue may be null and then adds nothing.
    peakShown_ = std::max(peakShown_, static_cast<int>(shown.size()) + (waiting ? waiting->Count() : 0));
    // Remembers objects after they are hidden, which lets WriteMap tell them from those never
    // shown.
    everShown_.insert(shown.begin(), shown.end());
}

void WorldWatch::SampleBundles()
{
    auto manager = Tarvo::ABSystem::AssetBundleManager::Instance();
    if (!manager) return;
    const auto records = manager->LoadedRecords();
    // A record no longer listed, or gone, was unloaded; one not seen before was loaded.
    std::erase_if(loaded_, [&](const auto& seen) {
        auto r = seen.first.lock();
        if (r && !r->isDisposed() && std::find(records.begin(), records.end(), r) != records.end()) return false;
        // The name is stored beside the weak pointer because the record itself may be gone by now.
        ++bundles_[seen.second].unloads;
        return true;
    });
    for (auto& r : records) {
        if (!r || r->isDisposed()) continue;
        auto& trace = bundles_[r->bundleName];
        trace.dependents = std::max(trace.dependents, static_cast<int>(r->depChildren().size()));
        // Compared by record, not by name, so a bundle that was unloaded and came back as a new
        // record counts as a second load.
        const bool known =
            std::any_of(loaded_.begin(), loaded_.end(), [&](const auto& seen) { return seen.first.lock() == r; });
        if (known) continue;
        ++trace.loads;
        loaded_.emplace_back(r, r->bundleName);
    }
}

void WorldWatch::Fill(PlayReport& report) const
{
    report.objects = controller_ ? static_cast<int>(controller_->SceneObjects().size()) : 0;
    report.peakShown = peakShown_;
    report.pathMetres = pathMetres_;
    for (auto& [name, t] : bundles_)
        report.bundles[name] = {{"loads", t.loads}, {"unloads", t.unloads}, {"dependents", t.dependents}};
    // Indexed by the event kind's number, so the order here must follow the order of that
    // enumeration.
    static constexpr const char* kKinds[] = {"play", "stop", "pause", "oneShot", "clipAtPoint"};
    for (auto& e : engine::AudioLog::Events()) {
        // A new entry starts as null and becomes 1, then counts up. Filling the same report twice
        // would add the audio counts again, while the bundle figures are simply replaced.
        auto& count = report.audio[kKinds[static_cast<int>(e.kind)]][e.clip.empty() ? "(none)" : e.clip];
        count = count.is_number() ? count.get<int>() + 1 : 1;
    }
}

void WorldWatch::WriteMap(const std::string& path, int size) const
{
    const std::vector<SceneObject*> none;
    const auto& objects = controller_ ? controller_->SceneObjects() : none;
    engine::Bounds area;
    bool any = false;
    auto grow = [&](const engine::Bounds& b) {
        // The first box replaces the default one, which would otherwise pull the origin into the
        // map.
        if (!any) area = b, any = true;
        area.Encapsulate(b);
    };
    for (auto& o : objects) grow(o->Bounds());
    for (auto& p : path_) grow(engine::Bounds(p, Vector3(1, 0, 1)));
    // The map is square with a margin of five percent: an area of 200 by 80 gives a side of 210.
    // The minimum of 1 keeps px from dividing by zero.
    const float side = std::max({area.size().x, area.size().z, 1.0f}) * 1.05f;
    const Vector3 lo = area.center - Vector3(side / 2, 0, side / 2);
    std::vector<engine::Color32> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size),
                                        engine::Color32(24, 24, 28, 255));
    auto px = [&](float x, float z, int& ix, int& iz) {
        ix = static_cast<int>((x - lo.x) / side * static_cast<float>(size));
        iz = static_cast<int>((z - lo.z) / side * static_cast<float>(size));
    };
    // Both corners are drawn inclusively, so a box smaller than a pixel still shows as one.
    auto fill = [&](const engine::Bounds& b, engine::Color32 c, bool outline) {
        int x0, z0, x1, z1;
        px(b.min().x, b.min().z, x0, z0);
        px(b.max().x, b.max().z, x1, z1);
        // The car's detector box was not part of the area and may reach past the map; clamping
        // keeps the indices inside the pixels.
        x0 = std::clamp(x0, 0, size - 1), x1 = std::clamp(x1, 0, size - 1);
        z0 = std::clamp(z0, 0, size - 1), z1 = std::clamp(z1, 0, size - 1);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                if (!outline || x == x0 || x == x1 || z == z0 || z == z1)
                    pixels[static_cast<std::size_t>(z) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)] =
                        c;
    };
    for (auto& o : objects) {
        engine::Color32 c(90, 90, 96, 255);  // never shown
        switch (o->Flag) {
            case CreateFlag::New:
            case CreateFlag::Old:
                c = {60, 210, 90, 255};
                break;  // shown
            case CreateFlag::OutofBounds:
                c = {240, 160, 40, 255};
                break;  // waiting in the pre-destroy queue
            case CreateFlag::None:
                if (everShown_.count(o)) c = {60, 110, 230, 255};  // hidden again
                break;
        }
        fill(o->Bounds(), c, false);
    }
    // Drawn after the objects, so the path stays visible on top of them, and the detector comes
    // last as an outline that hides little.
    for (auto& p : path_) fill(engine::Bounds(p, Vector3(0.5f, 0, 0.5f)), engine::Color32(230, 50, 50, 255), false);
    if (car_)
        if (auto detector = car_->GetComponent<SceneTransformDetector>())
            fill(engine::Bounds(car_->transform()->position(), detector->detectorSize), {250, 240, 60, 255}, true);
    auto png = engine::PngCodec::Encode(size, size, pixels, false);
    engine::WriteFileAtomically(path, std::span<const unsigned char>(png));
}

}  // namespace truckcore
