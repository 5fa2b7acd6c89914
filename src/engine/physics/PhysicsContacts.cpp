// Turning Bullet's contact manifolds into enter / stay / exit events.
#include "engine/physics/PhysicsContacts.h"

#include <functional>
#include <map>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/physics/BulletConvert.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsBody.h"

namespace engine {

using namespace physics_detail;

namespace {
// Shapes closer than this count as touching, as with a small contact offset.
constexpr float kContactOffset = 0.01f;

enum class Phase { Enter, Stay, Exit };

// One round of callbacks for a pair, complete before the first listener runs. It holds its own
// references and copies of the contact data, so a callback that takes a collider out of the world,
// and so changes the list of touching pairs, doesn't disturb it.
struct Event {
    Phase phase;
    bool trigger;
    Ref<Collider> a, b;
    std::vector<ContactPoint> points;  // seen from a
    Vector3 impulseOnA;
};

Ref<Collider> RefOf(Collider* c) { return Ref<Collider>(std::static_pointer_cast<Collider>(c->shared_from_this())); }

// Behaviours that hear about a collider's contacts: those on its object and, when its
// body sits on another object, those on the body's object too.
std::vector<Ref<Behaviour>> Listeners(const Ref<Collider>& c)
{
    std::vector<Ref<Behaviour>> out;
    auto go = c->entity();
    if (!go || !go->activeInTree()) return out;
    out = go->GetComponents<Behaviour>();
    // The test against go keeps a behaviour from being listed twice when the collider and its body
    // share one object.
    if (auto rb = c->attachedPhysicsBody(); rb && rb->entity() && rb->entity() != go) {
        for (auto& b : rb->entity()->GetComponents<Behaviour>()) out.push_back(b);
    }
    return out;
}
}  // namespace

// Folds Bullet's manifolds into one entry per pair of colliders, compares them with the pairs of
// the step before, then calls the listeners. The callbacks come last, so they can change the world
// without upsetting the loops over manifolds and pairs.
void PhysicsWorld::ReportContacts()
{
    std::vector<Contacts::Pair> now;
    std::map<std::pair<Collider*, Collider*>, std::size_t> index;
    auto& dispatcher = bt_->dispatcher;
    const int manifolds = dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        for (int j = 0; j < m->getNumContacts(); ++j) {
            const btManifoldPoint& p = m->getContactPoint(j);
            // A body's object stands for the several colliders in its compound, so the contact's
            // child index is needed to pick one. A standalone object has a single collider and
            // needs no index.
            Collider* c0 = ColliderOf(o0, o0->getUserIndex() == kBodyOwner ? p.m_index0 : -1);
            Collider* c1 = ColliderOf(o1, o1->getUserIndex() == kBodyOwner ? p.m_index1 : -1);
            if (!c0 || !c1 || c0 == c1 || c0->IsDestroyed() || c1->IsDestroyed()) continue;
            if (c0->attached_ && c0->attached_ == c1->attached_) continue;  // parts of one body
            const bool trigger = c0->isTrigger_ || c1->isTrigger_;
            if (trigger) {
                // A trigger needs a body on one side and a real overlap.
                if (!c0->attached_ && !c1->attached_) continue;
                if (p.getDistance() > 0) continue;
            } else if (p.getDistance() > kContactOffset) {
                continue;
            }
            // Ordering by address gives (c0, c1) and (c1, c0) the same key, whichever way round
            // Bullet reports them. std::less orders unrelated pointers reliably, which plain <
            // doesn't promise.
            const bool swap = std::less<Collider*>()(c1, c0);
            Collider* a = swap ? c1 : c0;
            Collider* b = swap ? c0 : c1;
            // A pair can have several points, so later ones join the entry made by the first. The
            // map stores a position rather than a pointer because push_back may move the entries.
            auto [it, fresh] = index.try_emplace({a, b}, now.size());
            if (fresh) now.push_back({a, b, trigger, {}, {}});
            auto& pair = now[it->second];
            if (trigger) continue;
            // Bullet's normal points from body 1 towards body 0.
            Vector3 n = FromBt(p.m_normalWorldOnB);
            // Stored normals point towards a. After a swap a is c1, so the direction has to be
            // turned.
            if (swap) n = -n;
            Vector3 point = (FromBt(p.getPositionWorldOnA()) + FromBt(p.getPositionWorldOnB())) * 0.5f;
            pair.points.push_back({point, n, p.getDistance(), RefOf(a), RefOf(b)});
            // The applied impulse is an amount along the normal. Two points with n = (0, 1, 0) and
            // impulses 2 and 3 add up to (0, 5, 0) on a.
            pair.impulseOnA += n * p.getAppliedImpulse();
        }
    }

    std::vector<Event> events;
    // A pair in both lists stays, one only in the new list enters, and one only in the old list
    // exits, with no contact points.
    std::map<std::pair<Collider*, Collider*>, bool> before;
    for (auto& p : contacts_->touching) before[{p.a, p.b}] = true;
    for (auto& p : now)
        events.push_back({before.count({p.a, p.b}) ? Phase::Stay : Phase::Enter, p.trigger, RefOf(p.a), RefOf(p.b),
                          p.points, p.impulseOnA});
    for (auto& p : contacts_->touching)
        if (!index.count({p.a, p.b})) events.push_back({Phase::Exit, p.trigger, RefOf(p.a), RefOf(p.b), {}, {}});
    // Stored before the callbacks run, so a collider removed by one of them is purged from the
    // list that the next step compares with.
    contacts_->touching = std::move(now);

    // Uses the velocity noted before the step, since the solver has changed the current one by
    // now. A collider without a body counts as standing still.
    auto velocityOf = [](const Ref<Collider>& c) {
        auto rb = c->attachedPhysicsBody();
        return rb ? rb->preVelocity_ : Vector3::zero();
    };
    for (auto& e : events) {
        for (int side = 0; side < 2; ++side) {
            const Ref<Collider>& self = side == 0 ? e.a : e.b;
            const Ref<Collider>& other = side == 0 ? e.b : e.a;
            // An earlier callback may have switched either side off.
            if (!self || !other) continue;
            auto listeners = Listeners(self);
            if (listeners.empty()) continue;
            if (e.trigger) {
                for (auto& l : listeners) {
                    if (!l) continue;
                    World::Guard([&] {
                        if (e.phase == Phase::Enter)
                            l->OnTriggerEnter(other);
                        else if (e.phase == Phase::Stay)
                            l->OnTriggerStay(other);
                        else
                            l->OnTriggerExit(other);
                    });
                }
                continue;
            }
            Collision rec;
            rec.collider = other;
            rec.body = other->attachedPhysicsBody();
            rec.entity = other->entity();
            rec.transform = other->transform();
            // The other side's velocity as seen from self: a body falling at (0, -5, 0) onto a
            // static floor gets (0, 5, 0), and the floor's listeners get (0, -5, 0).
            rec.relativeVelocity = velocityOf(other) - velocityOf(self);
            rec.impulse = side == 0 ? e.impulseOnA : -e.impulseOnA;
            rec.contacts = e.points;
            // The points were gathered as seen from a, so b's copy needs its normals turned and
            // its two colliders exchanged.
            if (side == 1)
                for (auto& cp : rec.contacts) {
                    cp.normal = -cp.normal;
                    std::swap(cp.thisCollider, cp.otherCollider);
                }
            for (auto& l : listeners) {
                if (!l) continue;
                World::Guard([&] {
                    if (e.phase == Phase::Enter)
                        l->OnCollisionEnter(rec);
                    else if (e.phase == Phase::Stay)
                        l->OnCollisionStay(rec);
                    else
                        l->OnCollisionExit(rec);
                });
            }
        }
    }
}

}  // namespace engine
