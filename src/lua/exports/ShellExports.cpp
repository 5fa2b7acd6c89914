// Base, Manager, View and AppConst.
#include "lua/exports/Exports.h"
#include "script/Class.h"
#include "shell/core/AppConst.h"
#include "shell/core/Base.h"
#include "shell/core/Message.h"

namespace LuaFramework::exports {

void ExportShell()
{
    using script::Class;
    using script::Describe;
    Describe<IMessage>("LuaFramework.IMessage", [](Class<IMessage>& c) {
        c.Property("Name", [](IMessage& m) { return m.Name(); })
            .Property("Body", [](IMessage& m) { return m.GetBody().ToString(); })
            .Method("ToString", &IMessage::ToString);
    });
    Describe<Message>("LuaFramework.Message", [](Class<Message>& c) {
        c.Base<IMessage>().Constructor([](std::string name) { return std::make_shared<Message>(std::move(name)); });
    });
    // The three are exported as types: scripts test and compare them.
    Describe<Base>("LuaFramework.Base", [](Class<Base>& c) { c.Base<engine::Behaviour>(); });
    Describe<Manager>("LuaFramework.Manager", [](Class<Manager>& c) { c.Base<Base>(); });
    Describe<View>("LuaFramework.View", [](Class<View>& c) {
        c.Base<Base>().Method("OnMessage", [](View& v, IMessage& m) { v.OnMessage(m); });
    });
    Describe<AppConst>("LuaFramework.AppConst", [](Class<AppConst>& c) {
        c.Constant("AppName", std::string(AppConst::AppName))
            .Constant("LuaTempDir", std::string(AppConst::LuaTempDir))
            .Constant("AppPrefix", std::string(AppConst::AppPrefix))
            .Constant("ExtName", std::string(AppConst::ExtName))
            .Constant("AssetDir", std::string(AppConst::AssetDir))
            .Constant("LuaPrefix", std::string(AppConst::LuaPrefix))
            .Constant("LuaPackage", std::string(AppConst::LuaPackage))
            .Constant("ResourceVersion", std::string(AppConst::ResourceVersion))
            .Constant("siteId", static_cast<int>(AppConst::siteId))
            .StaticProperty("WebPort", &AppConst::WebPort)
            .StaticProperty("HotPort", &AppConst::HotPort)
            .StaticProperty("GamePort", &AppConst::GamePort)
            .StaticProperty("WebIP", &AppConst::WebIP)
            .StaticProperty("HotUrl", &AppConst::HotUrl)
            .StaticProperty("WebUrl", &AppConst::WebUrl)
            .StaticProperty("HttpURL", &AppConst::HttpURL)
            .StaticProperty("FrameworkRoot", &AppConst::FrameworkRoot)
            .StaticProperty(
                "UserId", [] { return AppConst::UserId.get(); }, [](std::string v) { AppConst::UserId = std::move(v); })
            .StaticProperty(
                "SocketPort", [] { return AppConst::SocketPort.get(); },
                [](std::int32_t v) { AppConst::SocketPort = v; })
            .StaticProperty(
                "SocketAddress", [] { return AppConst::SocketAddress.get(); },
                [](std::string v) { AppConst::SocketAddress = std::move(v); })
            .Static("IsNewVersion", script::Overloads([](int a, int b) { return AppConst::IsNewVersion(a, b); },
                                                      [](const std::string& a, const std::string& b) {
                                                          return AppConst::IsNewVersion(a, b);
                                                      }));
    });
    Describe<AppConst::ResVersion>("LuaFramework.AppConst.ResVersion", [](Class<AppConst::ResVersion>& c) {
        using V = AppConst::ResVersion;
        c.Constructor(script::Overloads([](std::string text) { return std::make_shared<V>(text); },
                                        [](int v, int m, int f, int r) { return std::make_shared<V>(v, m, f, r); },
                                        [] { return std::make_shared<V>(); }))
            .Field("version", &V::version)
            .Field("module_version", &V::module_version)
            .Field("function_version", &V::function_version)
            .Field("res_version", &V::res_version)
            .Method("ToString", &V::ToString)
            .Method("NextVersion", &V::NextVersion)
            .Meta("__tostring", [](const V& v) { return v.ToString(); })
            .Meta("__lt", [](const V& a, const V& b) { return a < b; });
    });
}

}  // namespace LuaFramework::exports
