// The scripted components, the engine pieces their events hand to scripts (collision
// records, colliders, sprites and their textures), and the animator whose IK pass they hear.
#include "engine/animation/Animator.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"
#include "engine/render/Camera.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "lua/behaviours/BaseBehaviour.h"
#include "lua/behaviours/GameBehaviour.h"
#include "lua/behaviours/InjectionBehaviour.h"
#include "lua/behaviours/TexturesBehaviour.h"
#include "lua/behaviours/UIBehaviour.h"
#include "lua/exports/Exports.h"
#include "script/Class.h"

namespace LuaFramework::exports {

namespace {

using script::Class;
using script::Describe;

template <class B>
void DescribeScripted(Class<B>& c)
{
    c.Method("AddLuaFunc", [](B& b, const script::LuaTable& t) { b.AddLuaFunc(t); })
        .Method("getTable", [](B& b) { return b.getTable(); })
        .Method("IsTouchedUI", [](B& b) { return b.IsTouchedUI(); });
}

}  // namespace

void ExportBehaviours()
{
    using namespace engine;
    Describe<Collider>("Engine.Collider", [](Class<Collider>& c) {
        c.Base<Behaviour>().Property("isTrigger", &Collider::isTrigger, &Collider::SetIsTrigger);
    });
    // A script holds the collider itself (a trigger's other party, a collider it added), not
    // a bare component: its shape's fields are the registry's, its class derives from Collider.
    Describe<BoxCollider>("Engine.BoxCollider", [](Class<BoxCollider>& c) { c.Base<Collider>(); });
    Describe<SphereCollider>("Engine.SphereCollider", [](Class<SphereCollider>& c) { c.Base<Collider>(); });
    Describe<CapsuleCollider>("Engine.CapsuleCollider", [](Class<CapsuleCollider>& c) { c.Base<Collider>(); });
    Describe<MeshCollider>("Engine.MeshCollider", [](Class<MeshCollider>& c) { c.Base<Collider>(); });
    Describe<Collision>("Engine.Collision", [](Class<Collision>& c) {
        c.Property("collider", [](Collision& k) { return k.collider; })
            .Property("entity", [](Collision& k) { return k.entity; })
            .Property("transform", [](Collision& k) { return k.transform; })
            .Property("relativeVelocity", [](Collision& k) { return k.relativeVelocity; })
            .Property("impulse", [](Collision& k) { return k.impulse; })
            .Property("contactCount", [](Collision& k) { return k.contactCount(); })
            .Method("GetContactPoint", [](Collision& k, int i) { return k.GetContact(i).point; })
            .Method("GetContactNormal", [](Collision& k, int i) { return k.GetContact(i).normal; });
    });
    // Its template fields (layerCount, speed) are its registered ones.
    Describe<Animator>("Engine.Animator", [](Class<Animator>& c) {
        c.Base<Behaviour>().Property("playbackTime", &Animator::playbackTime);
    });
    // A sprite's texture, which scripts hand on (a textures component's list) as an object.
    Describe<Texture>("Engine.Texture", [](Class<Texture>& c) {
        c.Base<Object>().Property("width", &Texture::width).Property("height", &Texture::height);
    });
    // Scripts read a picture back (a saved screenshot) through a texture of their own.
    Describe<Texture2D>("Engine.Texture2D", [](Class<Texture2D>& c) {
        c.Base<Texture>()
            .Constructor(
                [](int width, int height) { return Ref<Texture2D>(std::make_shared<Texture2D>(width, height)); })
            .Method(
                "DecodePng",
                [](Texture2D& t, const std::string& bytes) {
                    return t.DecodePng(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
                })
            .Method("GetPixel", [](Texture2D& t, int x, int y) { return t.GetPixel(x, y); });
    });
    // A camera draws into one instead of the screen.
    Describe<RenderTexture>("Engine.RenderTexture", [](Class<RenderTexture>& c) {
        c.Base<Texture>().Constructor(
            [](int width, int height) { return Ref<RenderTexture>(std::make_shared<RenderTexture>(width, height)); });
    });
    // Its settings are the registry's fields; the target is an object of the script's.
    Describe<Camera>("Engine.Camera", [](Class<Camera>& c) {
        c.Base<Behaviour>().Property(
            "targetTexture", [](Camera& k) { return k.targetTexture(); },
            [](Camera& k, Ref<RenderTexture> t) { k.SetTargetTexture(t); });
    });
    Describe<Sprite>("Engine.Sprite", [](Class<Sprite>& c) {
        c.Base<Object>()
            .Property("texture", &Sprite::texture)
            .Property("pixelsPerUnit", &Sprite::pixelsPerUnit)
            .Property("border", &Sprite::border);
    });

    // The fields of the scripted components (the script file, the injected objects, the
    // textures) are the type registry's.
    Describe<GameBehaviour>("GameBehaviour", [](Class<GameBehaviour>& c) {
        c.Base<Behaviour>();
        DescribeScripted(c);
    });
    Describe<UIBehaviour>("UIBehaviour", [](Class<UIBehaviour>& c) {
        c.Base<View>();
        DescribeScripted(c);
        c.Method("AddClick", &UIBehaviour::AddClick)
            .Method("RemoveClick", &UIBehaviour::RemoveClick)
            .Method("ClearClick", &UIBehaviour::ClearClick)
            .Method("AcceptsRaycast", &UIBehaviour::AcceptsRaycast);
    });
    Describe<InjectionBehaviour>("InjectionBehaviour", [](Class<InjectionBehaviour>& c) { c.Base<Behaviour>(); });
    Describe<TexturesBehaviour>("TexturesBehaviour", [](Class<TexturesBehaviour>& c) { c.Base<Behaviour>(); });
    // A type only: scripts add it to objects and test for it.
    Describe<BaseBehaviour>("BaseBehaviour", [](Class<BaseBehaviour>& c) { c.Base<Behaviour>(); });
}

}  // namespace LuaFramework::exports
