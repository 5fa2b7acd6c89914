#pragma once
// The facade: the one way in to the commands, the views and the managers. Managers are
// components of the host scene object "GameManager" and are found again by name.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "shell/core/Interfaces.h"

namespace LuaFramework {

class Facade {
public:
    virtual ~Facade() = default;

    virtual void RegisterCommand(const std::string& commandName, CommandType commandType);
    virtual void RemoveCommand(const std::string& commandName);
    virtual bool HasCommand(const std::string& commandName);
    // The command type registered for the message; empty when there is none.
    CommandType CommandOf(const std::string& commandName);
    void RegisterMultiCommand(CommandType commandType, const std::vector<std::string>& commandNames);
    void RemoveMultiCommand(const std::vector<std::string>& commandNames);
    // Runs synchronously on the caller's thread.
    void SendMessageCommand(const std::string& message, Body body = nullptr);

    // Registers obj unless the name is taken (the first registration wins).
    void AddManager(const std::string& typeName, std::shared_ptr<engine::Object> obj);
    // The manager registered under the name, or a new component T on the host object.
    template <class T>
    engine::Ref<T> AddManager(const std::string& typeName)
    {
        if (auto it = m_Managers.find(typeName); it != m_Managers.end()) return Cast<T>(typeName, it->second);
        auto host = AppGameManager();
        if (!host)
            throw engine::NullReferenceException(
                "There is no scene object named \"GameManager\" to carry the manager " + typeName);
        engine::Log::Info("Manager added: " + typeName);
        // The component's creation hook runs as it is added, before it is registered.
        auto component = host->AddComponent<T>();
        m_Managers.emplace(typeName, component.shared());
        return component;
    }
    // The registered manager as T; null when the name is not registered. Throws
    // InvalidCastException when the registered object is not a T.
    template <class T>
    engine::Ref<T> GetManager(const std::string& typeName) const
    {
        auto it = m_Managers.find(typeName);
        if (it == m_Managers.end()) return nullptr;
        return Cast<T>(typeName, it->second);
    }
    // Destroys the manager (when it is a component) and forgets the name.
    void RemoveManager(const std::string& typeName);

    // The scene object named "GameManager"; looked up again when the cached one is gone.
    engine::Ref<engine::Entity> AppGameManager();

protected:
    Facade();
    virtual void InitFramework();

    IController* m_controller = nullptr;
    engine::Ref<engine::Entity> m_GameManager;
    std::unordered_map<std::string, std::shared_ptr<engine::Object>> m_Managers;

private:
    template <class T>
    static engine::Ref<T> Cast(const std::string& name, const std::shared_ptr<engine::Object>& obj)
    {
        auto t = std::dynamic_pointer_cast<T>(obj);
        if (!t && obj)
            throw engine::InvalidCastException("Specified cast is not valid: the manager " + name + " is a " +
                                               obj->TypeName());
        return engine::Ref<T>(t);
    }
};

class AppFacade : public Facade {
public:
    static AppFacade& Instance();
    bool IsInstance = false;
    // Dispatches "StartUp" once and removes it, so the start-up command runs only once.
    void StartUp();

    // The command that "StartUp" runs. The facade sits below everything the start-up
    // brings together, so the top of the system hands it the command at boot; a facade
    // made before then registers it when it is given.
    static void SetStartUpCommand(CommandType command);

protected:
    AppFacade();
    void InitFramework() override;
};

}  // namespace LuaFramework
