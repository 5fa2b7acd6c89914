#include "lua/behaviours/UIBehaviour.h"

#include "lua/behaviours/TexturesBehaviour.h"

void UIBehaviour::OnEnable() { CallWithObject(FuncName::OnEnable); }
void UIBehaviour::Start() { CallWithObject(FuncName::Start); }
void UIBehaviour::Update() { CallWithObject(FuncName::Update); }
void UIBehaviour::LateUpdate() { CallWithObject(FuncName::LateUpdate); }
void UIBehaviour::FixedUpdate() { CallWithObject(FuncName::FixedUpdate); }
void UIBehaviour::OnDisable() { CallWithObject(FuncName::OnDisable); }

void UIBehaviour::OnDestroy()
{
    ClearClick();
    DestroyTable();
}

void UIBehaviour::HandOver(const script::LuaTable& table)
{
    auto textures = GetComponent<TexturesBehaviour>();
    if (!textures) return;
    for (auto& sprite : textures->m_Textures)
        if (sprite) table.Set(sprite->name(), sprite);
}
