#pragma once
// The message bus's contracts: commands run once per message, views listen to names.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "shell/core/Message.h"

namespace LuaFramework {

class ICommand {
public:
    virtual ~ICommand() = default;
    virtual void Execute(IMessage& message) = 0;
};

class IView {
public:
    virtual ~IView() = default;
    virtual void OnMessage(IMessage& message) = 0;
};

// A command type: something that can be created without arguments. Creating an
// instance of a type that is not a command yields an object that is dropped unrun.
class CommandType {
public:
    CommandType() = default;
    template <class T>
    static CommandType Of()
    {
        static_assert(std::is_default_constructible_v<T>, "a command type is created without arguments");
        CommandType t;
        t.name_ = typeid(T).name();
        t.create_ = [] {
            auto instance = std::make_shared<T>();
            if constexpr (std::is_base_of_v<ICommand, T>)
                return std::static_pointer_cast<ICommand>(instance);
            else
                return std::shared_ptr<ICommand>();
        };
        return t;
    }
    // A command type made from any factory (scripts register their own this way).
    static CommandType FromFactory(std::string name, std::function<std::shared_ptr<ICommand>()> create)
    {
        CommandType t;
        t.name_ = std::move(name);
        t.create_ = std::move(create);
        return t;
    }

    explicit operator bool() const { return static_cast<bool>(create_); }
    const std::string& name() const { return name_; }
    std::shared_ptr<ICommand> CreateInstance() const { return create_ ? create_() : nullptr; }
    bool operator==(const CommandType& o) const { return name_ == o.name_; }

private:
    std::string name_;
    std::function<std::shared_ptr<ICommand>()> create_;
};

class IController {
public:
    virtual ~IController() = default;
    virtual void RegisterCommand(const std::string& messageName, CommandType commandType) = 0;
    virtual void RegisterViewCommand(const std::shared_ptr<IView>& view,
                                     const std::vector<std::string>& commandNames) = 0;
    virtual void ExecuteCommand(IMessage& message) = 0;
    virtual void RemoveCommand(const std::string& messageName) = 0;
    virtual void RemoveViewCommand(const std::shared_ptr<IView>& view,
                                   const std::vector<std::string>& commandNames) = 0;
    virtual bool HasCommand(const std::string& messageName) = 0;
    // The command type registered for the message; empty when there is none.
    virtual CommandType CommandOf(const std::string& messageName) = 0;
};

}  // namespace LuaFramework
