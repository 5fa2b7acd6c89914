/*
 * Forwards the engine's events on a UI panel to the script table's functions, through slot
 * positions that At() works out at compile time.
 */
#include "lua/behaviours/UIBehaviour.h"

#include "lua/behaviours/TexturesBehaviour.h"

void UIBehaviour::OnEnable() { CallWithObject(At(FuncName::OnEnable)); }
void UIBehaviour::Start() { CallWithObject(At(FuncName::Start)); }
void UIBehaviour::Update() { CallWithObject(At(FuncName::Update)); }
void UIBehaviour::LateUpdate() { CallWithObject(At(FuncName::LateUpdate)); }
void UIBehaviour::FixedUpdate() { CallWithObject(At(FuncName::FixedUpdate)); }
void UIBehaviour::OnDisable() { CallWithObject(At(FuncName::OnDisable)); }

void UIBehaviour::OnDestroy()
{
    ClearClick();
    DestroyTable();
}

void UIBehaviour::HandOver(const script::LuaTable& table)
{
    auto textures = GetComponent<TexturesBehaviour>();
    if (!textures) return;
    // Sprites go in under their own names, so of two with the same name the later in the list
    // stays.
    for (auto& sprite : textures->m_Textures)
        if (sprite) table.Set(sprite->name(), sprite);
}
