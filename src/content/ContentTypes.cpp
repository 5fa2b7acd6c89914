/*
 * Describes the content components to the engine's type registry, pairing a name with a member for
 * each field. Plain members go through Field, while boxes go through BoxField, which splits each
 * into two vector properties. The strings are the registered names, so renaming a C++ member does
 * not change them.
 */
#include "content/ContentTypes.h"

#include "content/InstanceObject.h"
#include "content/InstantiateBehaviour.h"
#include "content/QuadTreeDataBehaviour.h"
#include "content/QuadTreeStreamBehaviour.h"
#include "engine/core/TypeRegistry.h"

namespace {

// A box field is stored as its centre and extents, as the engine stores boxes.
template <class T>
void BoxField(engine::TypeRegistry::Builder<T>& b, const std::string& name, engine::Bounds T::*box)
{
    // The member pointer is captured by value, so the accessors work on whichever object they are
    // given; "bounds" yields "bounds.center" and "bounds.extents".
    b.Property(
         name + ".center", [box](const T& t) { return (t.*box).center; },
         [box](T& t, engine::Vector3 c) { (t.*box).center = c; })
        .Property(
            name + ".extents", [box](const T& t) { return (t.*box).extents; },
            [box](T& t, engine::Vector3 e) { (t.*box).extents = e; });
}

}  // namespace

void RegisterContentTypes()
{
    auto& r = engine::TypeRegistry::Instance();
    r.Register<QuadTreeDataBehaviour>("QuadTreeDataBehaviour").Field("path", &QuadTreeDataBehaviour::path);
    // The builder is kept in a variable because BoxField takes it by non-const reference.
    auto stream = r.Register<QuadTreeStreamBehaviour>("QuadTreeStreamBehaviour");
    stream.Field("desc", &QuadTreeStreamBehaviour::desc)
        .Field("path", &QuadTreeStreamBehaviour::path)
        .Field("asyn", &QuadTreeStreamBehaviour::asyn)
        .Field("detector", &QuadTreeStreamBehaviour::detector)
        .Field("treeType", &QuadTreeStreamBehaviour::treeType);
    BoxField(stream, "bounds", &QuadTreeStreamBehaviour::bounds);
    auto scenery = r.Register<InstantiateBehaviour>("InstantiateBehaviour");
    scenery.Field("path", &InstantiateBehaviour::path);
    BoxField(scenery, "m_bounds", &InstantiateBehaviour::m_bounds);
    r.Register<InstanceObject>("InstanceObject");
}
