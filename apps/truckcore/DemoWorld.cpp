/*
 * Builds a small driving scene in code, steers its truck round a circular road centred on the
 * origin, and records what the streaming tree shows meanwhile. Build creates the entities that the
 * other methods reach through truck_ and world_, so it comes first, and HandOver then passes their
 * components to the scripts. Drive turns the truck's pose into input axes, while Sample gathers
 * the path, the distance and the peak count of shown objects. WriteMap draws that path over the
 * objects' state at the moment it is called.
 */
#include "DemoWorld.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "bundles/AssetBundleManager.h"
#include "content/InstantiateBehaviour.h"
#include "content/QuadTreeDataBehaviour.h"
#include "content/QuadTreeStreamBehaviour.h"
#include "content/TestSceneObject.h"
#include "driving/CarMovement.h"
#include "driving/CarProperty.h"
#include "driving/Wheel.h"
#include "engine/core/Input.h"
#include "engine/io/AtomicFile.h"
#include "engine/math/MathUtil.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/WheelCollider.h"
#include "engine/render/Camera.h"
#include "engine/render/PngCodec.h"
#include "lua/Util.h"
#include "lua/behaviours/GameBehaviour.h"
#include "streaming/SceneObjectLoadController.h"
#include "streaming/SceneTransformDetector.h"

namespace truckcore {

using engine::Entity;
using engine::Ref;
using engine::Vector3;

// The radius has to be positive, because Drive divides by it.
DemoWorld::DemoWorld(float loopRadius, Vector3 detectorSize) : radius_(loopRadius), detectorSize_(detectorSize) {}

void DemoWorld::Build()
{
    auto ground = Entity::Create("Ground");
    // The box is 1 high and centred at -0.5, so its top face lies at y = 0. With a radius of 100
    // it is 800 wide, well beyond the loop's diameter of 200.
    ground->transform()->SetPosition({0, -0.5f, 0});
    ground->AddComponent<engine::BoxCollider>()->SetSize({radius_ * 4 + 400, 1, radius_ * 4 + 400});

    // The truck's template layout: body with box, rigid body, movement and property; child 0
    // the visible tyres, child 1 the wheel colliders (front left, front right, rear left, rear right).
    truck_ = Entity::Create("Truck");
    // Starts on the loop where it crosses the x axis. An unrotated truck faces +z, which is the
    // direction of travel there, so Drive begins with almost no steering error.
    truck_->transform()->SetPosition({radius_, 0.6f, 0});
    auto box = truck_->AddComponent<engine::BoxCollider>();
    box->SetCenter({0, 0.6f, 0});
    box->SetSize({2.2f, 1.2f, 5});
    truck_->AddComponent<engine::PhysicsBody>()->SetMass(1500);
    // "parts" is attached before "wheels" to give them child indices 0 and 1, as the layout above
    // demands; swapping the two blocks would swap the indices.
    auto parts = Entity::Create("parts");
    parts->transform()->SetParent(truck_->transform(), false);
    auto holder = Entity::Create("wheels");
    holder->transform()->SetParent(truck_->transform(), false);
    // Order is front left, front right, rear left, rear right, with +z as the front. Wheels and
    // tyres share the index i, so each tyre is paired with the collider at its own corner.
    const Vector3 at[] = {{-1, 0, 1.8f}, {1, 0, 1.8f}, {-1, 0, -1.8f}, {1, 0, -1.8f}};
    for (int i = 0; i < 4; ++i) {
        auto w = Entity::Create("wheel" + std::to_string(i));
        w->transform()->SetParent(holder->transform(), false);
        w->transform()->SetLocalPosition(at[i]);
        auto wc = w->AddComponent<engine::WheelCollider>();
        wc->radius = 0.5f;
        wc->mass = 50;
        wc->suspensionDistance = 0.3f;
        wc->suspensionSpring = {25000, 2000, 0.2f};
        auto tyre = Entity::Create("tyre" + std::to_string(i));
        tyre->transform()->SetParent(parts->transform(), false);
        tyre->transform()->SetLocalPosition(at[i] - Vector3(0, 0.06f, 0));
        tyre->AddComponent<Wheel>()->wheelCollider = wc;
    }
    truck_->AddComponent<CarMovement>();
    truck_->AddComponent<CarProperty>();
    truck_->AddComponent<SceneTransformDetector>()->detectorSize = detectorSize_;
    truck_->AddComponent<::GameBehaviour>();
    // Attached last, so it becomes child 2 and leaves the indices of tyres and wheels alone. As a
    // child of the truck it stays 6 above and 12 behind it.
    auto eye = Entity::Create("ChaseEye");
    eye->transform()->SetParent(truck_->transform(), false);
    eye->transform()->SetLocalPosition({0, 6, -12});
    eye->AddComponent<engine::Camera>();

    // The instanced scenery loads its models and materials through the bundle manager beside it.
    if (auto manager = Tarvo::ABSystem::AssetBundleManager::Instance()) {
        auto scenery = manager->entity()->AddComponent<InstantiateBehaviour>();
        // A square around the origin that reaches 60 past the loop on each side: a radius of 100
        // gives 320.
        const float side = radius_ * 2 + 120;
        scenery->m_bounds = engine::Bounds(Vector3(0, 0, 0), Vector3(side, 40, side));
    }

    world_ = Entity::Create("World");
    world_->AddComponent<QuadTreeDataBehaviour>();
    world_->AddComponent<QuadTreeStreamBehaviour>();
}

void DemoWorld::HandOver()
{
    // Needs Build to have run, since truck_ and world_ are used unchecked. The argument order is
    // what the script function receives: data, stream, detector, truck behaviour. The detector is
    // converted to its base type first, so the script value is made from a SceneDetectorBase
    // reference.
    LuaFramework::Util::CallMethod("Game", "OnWorld",
                                   {script::Any(world_->GetComponent<QuadTreeDataBehaviour>()),
                                    script::Any(world_->GetComponent<QuadTreeStreamBehaviour>()),
                                    script::Any(Ref<SceneDetectorBase>(truck_->GetComponent<SceneTransformDetector>())),
                                    script::Any(truck_->GetComponent<::GameBehaviour>())});
}

// Steers towards a point on the circle ahead of the truck. Because that point lies on the loop
// itself, a truck that has drifted inwards or outwards is led back to it.
void DemoWorld::Drive()
{
    if (!truck_) return;
    const Vector3 p = truck_->transform()->position();
    const Vector3 f = truck_->transform()->forward();
    // Aim at the loop a few metres ahead, counter-clockwise seen from above.
    const float here = std::atan2(p.z, p.x);
    // An arc of 12 metres expressed as an angle: with a radius of 100 it is 0.12 radians.
    const float ahead = here + 12.0f / radius_;
    const Vector3 target(radius_ * std::cos(ahead), 0, radius_ * std::sin(ahead));
    // Headings are measured from +z towards +x, hence x as the first argument. The truck's own
    // heading below uses the same convention, so the two can be subtracted.
    const float want = std::atan2(target.x - p.x, target.z - p.z);
    // The difference is wrapped into -180 to 180 to turn the short way round. A wanted heading of
    // 170 and a current one of -170 give 340, which becomes -20.
    float error = (want - std::atan2(f.x, f.z)) * engine::MathUtil::Rad2Deg;
    while (error > 180) error -= 360;
    while (error < -180) error += 360;
    // Speed is the velocity along the truck's nose, so sideways sliding does not count. Without a
    // body it is 0 and the throttle stays on.
    const auto body = truck_->GetComponent<engine::PhysicsBody>();
    const float speed = body ? Vector3::Dot(body->velocity(), f) : 0;
    // Steering is proportional up to 20 degrees of error and full beyond: 5 degrees give 0.25.
    engine::Input::SetAxis("Horizontal", std::clamp(error / 20.0f, -1.0f, 1.0f));
    // Full throttle below 22, none from there on; the truck coasts and is not braked.
    engine::Input::SetAxis("Vertical", speed < 22 ? 1.0f : 0.0f);
}

int DemoWorld::objectCount() const
{
    // Gives 0 before Build, when there is no world yet.
    auto stream = world_ ? world_->GetComponent<QuadTreeStreamBehaviour>() : nullptr;
    return stream ? static_cast<int>(stream->loadObjects.size()) : 0;
}

void DemoWorld::Sample(long frame)
{
    if (!truck_) return;
    const Vector3 p = truck_->transform()->position();
    // The first sample has no predecessor, so it only sets last_. Distance is added on each call,
    // whatever the stride, so thinning the path does not shorten it.
    if (moved_) pathMetres_ += (p - last_).magnitude();
    last_ = p;
    moved_ = true;
    if (frame % stride_ == 0) {
        if (path_.size() == kMaxPathPoints) {
            // Keeps the even-numbered points, which are those the doubled stride would have taken.
            // From frame 0, the 16384 points are full at frame 16384; 8192 remain, from frames 0,
            // 2, 4 and so on, and the stride becomes 2.
            for (std::size_t i = 0; i < path_.size() / 2; ++i) path_[i] = path_[2 * i];
            path_.resize(path_.size() / 2);
            stride_ *= 2;
        }
        // Tested again because the stride may just have doubled, and this frame need not be a
        // multiple of the new one.
        if (frame % stride_ == 0) path_.push_back(p);
    }
    // Walking through all the objects is limited to every tenth frame, so the peak is a sampled
    // one.
    if (frame % 10 != 0) return;
    auto stream = world_->GetComponent<QuadTreeStreamBehaviour>();
    if (!stream) return;
    int shown = 0;
    for (auto& o : stream->loadObjects)
        if (o && o->m_LoadedTemplate && o->m_LoadedTemplate->active()) ++shown;
    peakShown_ = std::max(peakShown_, shown);
}

// Draws in layers, each over the one before: objects, path, detector outline. `size` is the
// image's edge in pixels and must be at least 1 for the clamps to have a valid range.
void DemoWorld::WriteMap(const std::string& path, int size) const
{
    auto stream = world_ ? world_->GetComponent<QuadTreeStreamBehaviour>() : nullptr;
    engine::Bounds area(Vector3(0, 0, 0), Vector3(radius_ * 2 + 80, 1, radius_ * 2 + 80));
    if (stream && stream->bounds.size().x > 0) area.Encapsulate(stream->bounds);
    // The longer side is used for both axes, which keeps the map square and its scale equal in x
    // and z. The corner `lo` is set so that the area stays centred.
    const float side = std::max(area.size().x, area.size().z);
    const Vector3 lo = area.center - Vector3(side / 2, 0, side / 2);
    // Widened before multiplying, as the product of two ints could overflow: 50000 squared is 2.5
    // billion.
    std::vector<engine::Color32> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size),
                                        engine::Color32(24, 24, 28, 255));
    // Maps world x and z to pixel indices; height is ignored. With a side of 280 around the origin
    // and 1000 pixels, x = 0 gives 500 and x = 140 gives 1000, one past the end, which the clamps
    // in `fill` bring back to 999.
    auto px = [&](float x, float z, int& ix, int& iz) {
        ix = static_cast<int>((x - lo.x) / side * static_cast<float>(size));
        iz = static_cast<int>((z - lo.z) / side * static_cast<float>(size));
    };
    auto fill = [&](const engine::Bounds& b, engine::Color32 c, bool outline) {
        int x0, z0, x1, z1;
        px(b.min().x, b.min().z, x0, z0);
        px(b.max().x, b.max().z, x1, z1);
        // Clamping keeps the writes inside the image; a box outside the area shows up on the
        // border. Both ends are inclusive, so even a tiny box colours one pixel.
        x0 = std::clamp(x0, 0, size - 1), x1 = std::clamp(x1, 0, size - 1);
        z0 = std::clamp(z0, 0, size - 1), z1 = std::clamp(z1, 0, size - 1);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                if (!outline || x == x0 || x == x1 || z == z0 || z == z1)
                    pixels[static_cast<std::size_t>(z) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)] =
                        c;
    };
    if (stream) {
        // Objects still shown but no longer detected wait in the controller's pre-destroy queue.
        std::set<std::tuple<float, float, float>> waiting;
        if (auto c = stream->controller())
            if (auto* q = c->PreDestroyQueue()) {
                auto heap = q->heap();
                // Count() sets the limit and not the heap's own size, and empty slots are skipped.
                for (int i = 0; i < q->Count(); ++i)
                    if (heap[static_cast<std::size_t>(i)]) {
                        auto ctr = heap[static_cast<std::size_t>(i)]->Bounds().center;
                        waiting.insert({ctr.x, ctr.y, ctr.z});
                    }
            }
        for (auto& o : stream->loadObjects) {
            if (!o) continue;
            const auto b = o->Bounds();
            const auto ctr = b.center;
            // The tests below run from weakest to strongest and the last match wins, so a waiting
            // object is orange although it also passes the test for shown.
            engine::Color32 c(90, 90, 96, 255);                                                  // never shown
            if (o->m_LoadedTemplate && !o->m_LoadedTemplate->active()) c = {60, 110, 230, 255};  // hidden again
            if (o->m_LoadedTemplate && o->m_LoadedTemplate->active()) c = {60, 210, 90, 255};    // shown
            if (waiting.count({ctr.x, ctr.y, ctr.z}) && o->m_LoadedTemplate && o->m_LoadedTemplate->active())
                c = {240, 160, 40, 255};  // waiting in the pre-destroy queue
            fill(b, c, false);
        }
    }
    for (auto& p : path_) fill(engine::Bounds(p, Vector3(0.5f, 0, 0.5f)), engine::Color32(230, 50, 50, 255), false);
    if (truck_) fill(engine::Bounds(truck_->transform()->position(), detectorSize_), {250, 240, 60, 255}, true);
    auto png = engine::PngCodec::Encode(size, size, pixels, false);
    engine::WriteFileAtomically(path, std::span<const unsigned char>(png));
}

}  // namespace truckcore
