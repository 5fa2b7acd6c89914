/*
 * Carries a name, a body and an optional type from a sender to commands and views. Receivers get
 * the same object by reference, so a body or type set by one view is what the next view sees. The
 * name has no setter, as the controller picks the receivers by it.
 */
#pragma once
#include <optional>
#include <string>

#include "shell/core/Body.h"

namespace LuaFramework {

class IMessage {
public:
    virtual ~IMessage() = default;
    // The reference points into the message, so a receiver that keeps the name after handling must
    // copy it.
    virtual const std::string& Name() const = 0;
    virtual const Body& GetBody() const = 0;
    virtual void SetBody(Body body) = 0;
    // The type is a text that may be null (nullopt).
    virtual const std::optional<std::string>& Type() const = 0;
    virtual void SetType(std::optional<std::string> type) = 0;
    virtual std::string ToString() const = 0;
};

class Message : public IMessage {
public:
    explicit Message(std::string name) : m_name(std::move(name)) {}
    Message(std::string name, Body body) : m_name(std::move(name)), m_body(std::move(body)) {}
    Message(std::string name, Body body, std::optional<std::string> type)
        : m_name(std::move(name)), m_type(std::move(type)), m_body(std::move(body))
    {
    }

    const std::string& Name() const override { return m_name; }
    const Body& GetBody() const override { return m_body; }
    void SetBody(Body body) override { m_body = std::move(body); }
    const std::optional<std::string>& Type() const override { return m_type; }
    void SetType(std::optional<std::string> type) override { m_type = std::move(type); }
    // "Notification Name: <name>\nBody:<body or null>\nType:<type or null>"
    std::string ToString() const override;

protected:
    std::string m_name;
    // Null and empty differ: ToString prints "null" for the first and nothing for the second.
    std::optional<std::string> m_type;
    Body m_body;
};

}  // namespace LuaFramework
