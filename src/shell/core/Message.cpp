/*
 * Builds a message's printable text, with "null" for a missing body or type.
 */
#include "shell/core/Message.h"

namespace LuaFramework {

std::string Message::ToString() const
{
    return "Notification Name: " + m_name + "\nBody:" + m_body.ToString() + "\nType:" + (m_type ? *m_type : "null");
}

}  // namespace LuaFramework
