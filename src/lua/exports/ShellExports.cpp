// The facade, Base, Manager, View, the name tables and AppConst.
#include "bootstrap/ThreadManager.h"
#include "bundles/ResourceManager.h"
#include "bundles/SoundManager.h"
#include "lua/LuaManager.h"
#include "lua/exports/BodyValues.h"
#include "lua/exports/Exports.h"
#include "script/Class.h"
#include "shell/core/AppConst.h"
#include "shell/core/Base.h"
#include "shell/core/Facade.h"
#include "shell/core/Message.h"
#include "shell/core/Names.h"
#include "shell/core/Records.h"
#include "shell/services/NetworkManager.h"
#include "shell/services/ObjectPoolManager.h"
#include "shell/services/TimerManager.h"

namespace LuaFramework::exports {

namespace {
// The facade lives as long as the context, longer than the scripts that hold it.
std::shared_ptr<AppFacade> Held(AppFacade& facade)
{
    // The deleter does nothing, so this pointer never owns the facade. With the default deleter,
    // Lua's garbage collector would destroy the facade when it dropped the last script reference.
    // Each call makes a separate reference count, which works only because none of them deletes.
    return {&facade, [](AppFacade*) {}};
}
}  // namespace

// Describes the types the other exports build on: Manager and View, both on top of Base, are the
// bases of the services' classes. It also gives scripts the facade, the messages, the name tables
// and the settings in AppConst.
void ExportShell()
{
    using script::Class;
    using script::Describe;
    Describe<IMessage>("LuaFramework.IMessage", [](Class<IMessage>& c) {
        // Both properties have a getter only. Body is unwrapped into a script value on each read,
        // the reverse of the ToBody conversion in SendMessageCommand.
        c.Property("Name", [](IMessage& m) { return m.Name(); })
            .Property("Body", [](IMessage& m) { return m.GetBody().ToScript(); })
            .Method("ToString", &IMessage::ToString);
    });
    Describe<Message>("LuaFramework.Message", [](Class<Message>& c) {
        // A script gives a message its name alone; Name, Body and ToString come from the IMessage
        // base.
        c.Base<IMessage>().Constructor([](std::string name) { return std::make_shared<Message>(std::move(name)); });
    });
    // The hot update's progress, the body of its "UpdateMessage" notices.
    Describe<ZipData>("LuaFramework.ZipData", [](Class<ZipData>& c) {
        // Scripts can make one themselves and write all four fields, as well as read those that
        // arrive as a message's body.
        c.Constructor<>()
            .Field("body", &ZipData::body)
            .Field("count", &ZipData::count)
            .Field("allCount", &ZipData::allCount)
            .Field("finish", &ZipData::finish)
            .Method("ToString", &ZipData::ToString);
    });
    // Scripts reach the facade's registry and bus. Commands stay the program's: the download
    // worker sends some messages from its own thread, where no script may run.
    Describe<AppFacade>("LuaFramework.AppFacade", [](Class<AppFacade>& c) {
        // The instance is looked up on each read, not once at registration, and goes out through
        // Held so that the script's reference does not own it.
        c.StaticProperty("Instance", [] { return Held(AppFacade::Instance()); })
            .Property("IsInstance", [](AppFacade& f) { return f.IsInstance; })
            .Property("AppGameManager", [](AppFacade& f) { return f.AppGameManager(); })
            // The manager as its own class: facade:GetManager("TimeManager"):StartTimer(1).
            .Method("GetManager",
                    [](AppFacade& f, const std::string& name) { return f.GetManager<engine::Object>(name); })
            .Method("AddManager", [](AppFacade& f, const std::string& name,
                                     const std::shared_ptr<engine::Object>& obj) { f.AddManager(name, obj); })
            .Method("RemoveManager", [](AppFacade& f, const std::string& name) { f.RemoveManager(name); })
            .Method("HasCommand", [](AppFacade& f, const std::string& name) { return f.HasCommand(name); })
            .Method("RemoveCommand", [](AppFacade& f, const std::string& name) { f.RemoveCommand(name); })
            .Method("RemoveMultiCommand",
                    [](AppFacade& f, const std::vector<std::string>& names) { f.RemoveMultiCommand(names); })
            .Method("SendMessageCommand",
                    script::Overloads([](AppFacade& f, const std::string& message) { f.SendMessageCommand(message); },
                                      [](AppFacade& f, const std::string& message, const script::Any& body) {
                                          // The script value is wrapped as a Body for the bus. The
                                          // shorter form calls the C++ overload without a body
                                          // instead of passing an empty one.
                                          f.SendMessageCommand(message, ToBody(body));
                                      }));
    });
    Describe<NotiConst>("LuaFramework.NotiConst", [](Class<NotiConst>& c) {
        // Scripts can take the message names from here instead of spelling them out, so a value
        // changed in C++ reaches them without an edit to the scripts.
        c.Constant("START_UP", std::string(NotiConst::START_UP))
            .Constant("DISPATCH_MESSAGE", std::string(NotiConst::DISPATCH_MESSAGE))
            .Constant("UPDATE_MESSAGE", std::string(NotiConst::UPDATE_MESSAGE))
            .Constant("UPDATE_EXTRACT", std::string(NotiConst::UPDATE_EXTRACT))
            .Constant("UPDATE_DOWNLOAD", std::string(NotiConst::UPDATE_DOWNLOAD))
            .Constant("UPDATE_PROGRESS", std::string(NotiConst::UPDATE_PROGRESS));
    });
    Describe<ManagerName>("LuaFramework.ManagerName", [](Class<ManagerName>& c) {
        // The names are handed over as strings, the type that the facade's GetManager, AddManager
        // and RemoveManager take.
        c.Constant("Lua", std::string(ManagerName::Lua))
            .Constant("Game", std::string(ManagerName::Game))
            .Constant("Timer", std::string(ManagerName::Timer))
            .Constant("Sound", std::string(ManagerName::Sound))
            .Constant("Panel", std::string(ManagerName::Panel))
            .Constant("Network", std::string(ManagerName::Network))
            .Constant("Resource", std::string(ManagerName::Resource))
            .Constant("Thread", std::string(ManagerName::Thread))
            .Constant("ObjectPool", std::string(ManagerName::ObjectPool));
    });
    // Every manager and view reaches the facade and the other managers.
    Describe<Base>("LuaFramework.Base", [](Class<Base>& c) {
        // Each read calls the C++ accessor again; nothing is stored in the class table. Only the
        // facade needs Held, because facade() yields a reference to an object that scripts must
        // not own, while the other accessors' results are passed on as they are.
        c.Base<engine::Behaviour>()
            .Property("facade", [](Base& b) { return Held(b.facade()); })
            .Property("LuaManager", [](Base& b) { return b.LuaManager(); })
            .Property("ResManager", [](Base& b) { return b.ResManager(); })
            .Property("NetManager", [](Base& b) { return b.NetManager(); })
            .Property("SoundManager", [](Base& b) { return b.SoundManager(); })
            .Property("TimerManager", [](Base& b) { return b.TimerManager(); })
            .Property("ThreadManager", [](Base& b) { return b.ThreadManager(); })
            .Property("ObjPoolManager", [](Base& b) { return b.ObjPoolManager(); });
    });
    // Exported as types: scripts test and compare them.
    Describe<Manager>("LuaFramework.Manager", [](Class<Manager>& c) { c.Base<Base>(); });
    Describe<View>("LuaFramework.View", [](Class<View>& c) {
        // The parameter is the IMessage base, so a script can pass on a message it received or a
        // Message it made with the constructor above.
        c.Base<Base>().Method("OnMessage", [](View& v, IMessage& m) { v.OnMessage(m); });
    });
    Describe<AppConst>("LuaFramework.AppConst", [](Class<AppConst>& c) {
        // Constants are fixed when the class is described, while static properties run their
        // getter on each read. UserId, SocketPort and SocketAddress also have setters: a script's
        // assignment changes the value in AppConst itself, which C++ code reads too. The ports and
        // addresses registered with a getter alone cannot be assigned.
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
                                                          // The argument types choose between the numeric and
                                                          // the text comparison. Both pass a and b on in the
                                                          // order given, which matters because the question is
                                                          // not symmetric.
                                                          return AppConst::IsNewVersion(a, b);
                                                      }));
    });
    // A version as a value that scripts can build, change field by field, print and compare. The
    // __tostring entry makes tostring(v) give the same text as v:ToString().
    Describe<AppConst::ResVersion>("LuaFramework.AppConst.ResVersion", [](Class<AppConst::ResVersion>& c) {
        using V = AppConst::ResVersion;
        // Takes a version as text, as four numbers in the order v, m, f, r, or nothing at all. The
        // __lt entry below also serves a > b, which Lua evaluates as b < a.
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
