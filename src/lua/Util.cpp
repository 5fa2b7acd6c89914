/*
 * Serves the shell and the scripts with conversions, random numbers, paths, hashes, scene-tree
 * lookups and spline import, all as static calls. A script value reaches Int and Long through
 * ToInteger, which sends texts on to ParseInteger, while Float rounds what ParseReal reads. The
 * path methods combine the application's directories with Places and AppConst, and the script
 * calls are passed to ScriptHost. Apart from the random generator, nothing is kept here between
 * calls. Bad input is reported by engine exceptions, but the lookups named Child answer null.
 */
#include "lua/Util.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

#include "crypto/Digest.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/math/MathUtil.h"
#include "lua/LuaManager.h"
#include "script/EngineTypes.h"
#include "script/ScriptLoader.h"
#include "sdk/Spline.h"
#include "shell/core/AppConst.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/core/Places.h"

namespace LuaFramework {

namespace {

constexpr const char* kFormatError = "Input string was not in a correct format.";

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters pass
// through as they are.
std::string Lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Trim(const std::string& s)
{
    // The cast to unsigned char matters: isspace is undefined for negative char values. A text of
    // nothing but spaces moves b up to e, and the result is empty.
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// A whole-number text as the host language's integer parsing reads it.
template <class T>
T ParseInteger(const std::string& text, const char* typeName)
{
    std::string s = Trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // A lone sign and an empty text both end here.
    if (i == s.size()) throw engine::FormatException(kFormatError);
    // The limit is a magnitude, and the negative side reaches one further: for 32 bits 2147483647
    // without a minus, 2147483648 with it.
    unsigned long long limit = negative ? static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1
                                        : static_cast<unsigned long long>(std::numeric_limits<T>::max());
    unsigned long long v = 0;
    bool overflow = false;
    for (; i < s.size(); ++i) {
        // Scanning goes on after an overflow, so a long text with a stray letter is a format error
        // and not an overflow.
        if (s[i] < '0' || s[i] > '9') throw engine::FormatException(kFormatError);
        unsigned d = static_cast<unsigned>(s[i] - '0');
        // Tests v * 10 + d > limit without computing it. For "2147483648" v is 214748364 and d is
        // 8: (2147483647 - 8) / 10 is 214748363, so it overflows; with a minus the limit gives
        // 214748364 and it fits.
        if (v > (limit - d) / 10) overflow = true;
        if (!overflow) v = v * 10 + d;
    }
    if (overflow)
        throw engine::OverflowException(std::string("Value was either too large or too small for an ") + typeName +
                                        ".");
    // Negating v directly would overflow for the smallest value, so one is taken off first and put
    // back after: 2147483648 becomes -2147483647 - 1. For "-0" the unsigned wrap and the cast give
    // -1, and the result is 0.
    if (negative) return static_cast<T>(-static_cast<long long>(v - 1) - 1);
    return static_cast<T>(v);
}

double ParseReal(const std::string& text)
{
    std::string s = Trim(text);
    if (s.empty()) throw engine::FormatException(kFormatError);
    // Keeps out forms strtod would take by itself, such as "inf", "nan" and hexadecimal.
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            throw engine::FormatException(kFormatError);
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it can't use, so "1e" or "1-2" leaves a rest and is
    // refused. A value too large comes back as infinity.
    if (end != s.c_str() + s.size()) throw engine::FormatException(kFormatError);
    return d;
}

// Null is 0 and a boolean 0 or 1; numbers are rounded and texts parsed, but a text is never
// rounded: the number 2.5 gives 2, the text "2.5" raises FormatException.
template <class T>
T ToInteger(const script::Any& o, const char* typeName)
{
    const auto& v = o.value();
    if (std::holds_alternative<std::monostate>(v)) return 0;
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&v)) {
        // Rounded to the nearest integer, halves to the even one.
        double r = std::nearbyint(*d);
        // The upper bound is written as minus the minimum, since 2^63 is exact as a double and the
        // largest 64-bit integer is not. NaN fails both comparisons, so the negated test refuses
        // it too.
        if (!(r >= static_cast<double>(std::numeric_limits<T>::min()) &&
              r < -static_cast<double>(std::numeric_limits<T>::min())))
            throw engine::OverflowException(std::string("Value was either too large or too small for an ") + typeName +
                                            ".");
        return static_cast<T>(r);
    }
    if (auto* s = std::get_if<std::string>(&v)) return ParseInteger<T>(*s, typeName);
    throw engine::InvalidCastException("Invalid cast from '" + o.TypeName() + "' to '" + typeName + "'.");
}

std::mt19937& Rng()
{
    // Seeded once, at the first use, and shared by both Random overloads.
    static std::mt19937 rng{std::random_device{}()};
    return rng;
}

bool OnMacEditor() { return engine::Application::platform() == engine::Platform::MacEditor; }

// The application data path up to its last "/" (with the slash when `withSlash`).
std::string DataPathParent(bool withSlash)
{
    std::string data = engine::Application::dataPath();
    auto slash = data.rfind('/');
    if (slash == std::string::npos) return withSlash ? std::string() : data;
    return data.substr(0, withSlash ? slash + 1 : slash);
}

}  // namespace

// Compares names at each call, so the operation needs no notice from the world when the scene
// changes.
bool SceneLoadOperation::isDone() const { return engine::World::Instance().activeScene() == sceneName; }

std::int32_t Util::Int(const script::Any& o) { return ToInteger<std::int32_t>(o, "Int32"); }

std::int64_t Util::Long(const script::Any& o) { return ToInteger<std::int64_t>(o, "Int64"); }

float Util::Float(const script::Any& o)
{
    const auto& v = o.value();
    float f = 0;
    if (std::holds_alternative<std::monostate>(v))
        f = 0;
    else if (auto* b = std::get_if<bool>(&v))
        f = *b ? 1.0f : 0.0f;
    else if (auto* d = std::get_if<double>(&v))
        f = static_cast<float>(*d);
    else if (auto* s = std::get_if<std::string>(&v))
        f = static_cast<float>(ParseReal(*s));
    else
        throw engine::InvalidCastException("Invalid cast from '" + o.TypeName() + "' to 'Single'.");
    // Scaled in double, where 100 times a finite float can't overflow. 0.125 becomes 12.5, rounds
    // to 12 and gives 0.12; 0.375 becomes 37.5, rounds to 38 and gives 0.38.
    double scaled = static_cast<double>(f) * 100.0;
    // Infinity and NaN have no decimals to round and are returned unchanged.
    if (!std::isfinite(scaled)) return f;
    return static_cast<float>(std::nearbyint(scaled) / 100.0);
}

int Util::Random(int min, int max)
{
    // Covers the empty range, which the distribution doesn't accept, and keeps max - 1 from
    // overflowing.
    if (max <= min) return min;
    // The distribution includes both ends, hence max - 1: Random(1, 4) gives 1, 2 or 3.
    return std::uniform_int_distribution<int>(min, max - 1)(Rng());
}

float Util::Random(float min, float max)
{
    if (max <= min) return min;
    // This distribution leaves its upper end out, so the end is moved one float step up to bring
    // max within reach; the min below cuts off anything past it.
    float r = std::uniform_real_distribution<float>(min, std::nextafter(max, std::numeric_limits<float>::max()))(Rng());
    return std::min(r, max);
}

float Util::LerpAngle(float a, float b, float t)
{
    float delta = engine::MathUtil::Repeat(b - a, 360.0f);
    // Takes the shorter way round: from 10 to 280 the difference 270 becomes -90, and t = 1 gives
    // -80. The result isn't wrapped back into 0 to 360.
    if (delta > 180.0f) delta -= 360.0f;
    return a + delta * engine::MathUtil::Clamp01(t);
}

// The part after the last underscore: "a_b_12" gives "12", a text without one is returned whole,
// and one ending in an underscore gives an empty text.
std::string Util::Uid(const std::string& uid)
{
    auto pos = uid.rfind('_');
    return pos == std::string::npos ? uid : uid.substr(pos + 1);
}

std::int64_t Util::GetTime()
{
    using namespace std::chrono;
    // Milliseconds since the Unix epoch by the system clock, which can jump when the device's time
    // is set.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

engine::Ref<engine::Entity> Util::Child(const engine::Ref<engine::Entity>& go, const std::string& subnode)
{
    return go ? Child(go->transform(), subnode) : nullptr;
}

engine::Ref<engine::Entity> Util::Child(const engine::Ref<engine::Transform>& go, const std::string& subnode)
{
    if (!go) return nullptr;
    auto found = go->Find(subnode);
    return found ? found->entity() : nullptr;
}

engine::Ref<engine::Entity> Util::Peer(const engine::Ref<engine::Entity>& go, const std::string& subnode)
{
    if (!go) throw engine::NullReferenceException("Object reference not set to an instance of an object.");
    return Peer(go->transform(), subnode);
}

// A null go and a go at the root raise the same exception; only a subnode that isn't found comes
// back as null.
engine::Ref<engine::Entity> Util::Peer(const engine::Ref<engine::Transform>& go, const std::string& subnode)
{
    auto parent = go ? go->parent() : nullptr;
    if (!parent) throw engine::NullReferenceException("Object reference not set to an instance of an object.");
    return Child(parent, subnode);
}

void Util::ClearChild(const engine::Ref<engine::Transform>& go)
{
    if (!go) return;
    // Counts down so that the indexes still to be visited stay right even if a child leaves the
    // list at once.
    for (int i = go->childCount() - 1; i >= 0; --i) engine::Object::Destroy(go->GetChild(i)->entity());
}

std::string Util::md5(const std::string& source) { return Md5Hex(source.data(), source.size()); }

std::string Util::md5file(const std::string& file)
{
    auto bytes = script::ScriptLoader::ReadBytes(file);
    if (!bytes) throw engine::Exception("md5file() fail, error:Could not find file '" + file + "'.");
    return Md5Hex(bytes->data(), bytes->size());
}

std::string Util::GetFileText(const std::string& path)
{
    auto bytes = script::ScriptLoader::ReadBytes(path);
    if (!bytes) throw engine::IOException("Could not find file '" + path + "'.");
    return std::string(bytes->begin(), bytes->end());
}

std::string Util::DataPath() { return Places::DataDirectory(); }

std::string Util::persistentDataPath() { return Places::PersistentRoot(); }

std::string Util::AppContentPath() { return Places::PackageContent(); }

// With the data path "/p/Assets" and the name "Game" this is "/p/game/" in the Mac editor, beside
// the data directory, and "/p/Assets/game/" elsewhere.
std::string Util::Path()
{
    std::string game = Lower(AppConst::AppName);
    if (OnMacEditor()) return DataPathParent(true) + game + "/";
    return engine::Application::dataPath() + "/" + game + "/";
}

std::string Util::GetRelativePath()
{
    // The editor is tested first, so it reads from the project's own folder whichever platform it
    // stands for. Backslashes of the working directory become slashes, as a URL needs them.
    if (engine::Application::isEditor()) {
        std::string cwd = std::filesystem::current_path().string();
        for (auto& c : cwd)
            if (c == '\\') c = '/';
        return "file://" + cwd + "/Assets/StreamingAssets/";
    }
    if (engine::Application::isMobilePlatform()) return "file:///" + DataPath();
    return "file://" + engine::Application::streamingAssetsPath() + "/";
}

bool Util::NetAvailable() { return engine::Application::reachability() != engine::Reachability::NotReachable; }

bool Util::IsWifi() { return engine::Application::reachability() == engine::Reachability::ViaLocalNetwork; }

// Gives 0 when all is in place or outside the editor, -1 when StreamingAssets is absent, empty or
// without "files.txt", and -2 when the Generate folder is absent or empty. With both wrong the
// answer is -1, since the streaming folder is tested first.
int Util::CheckRuntimeFile()
{
    if (!engine::Application::isEditor()) return 0;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path streaming = fs::path(engine::Application::dataPath()) / "StreamingAssets";
    if (!fs::is_directory(streaming, ec) || fs::is_empty(streaming, ec) || !fs::exists(streaming / "files.txt", ec))
        return -1;
    fs::path generated = fs::path(AppConst::FrameworkRoot()) / "Generate";
    if (!fs::is_directory(generated, ec) || fs::is_empty(generated, ec)) return -2;
    return 0;
}

void Util::Log(const std::string& str) { engine::Log::Info(str); }
void Util::LogWarning(const std::string& str) { engine::Log::Warning(str); }
void Util::LogError(const std::string& str) { engine::Log::Error(str); }

void Util::ClearMemory()
{
    // Nothing else is collected here: the engine frees assets when their last handle goes.
    ScriptHost::CollectGarbage();
}

// Starts the load and returns at once; the caller polls isDone on the result, which holds only the
// scene's name.
std::shared_ptr<SceneLoadOperation> Util::LoadLevelAsync(const std::string& levelName)
{
    engine::World::Instance().LoadScene(levelName);
    auto op = std::make_shared<SceneLoadOperation>();
    op->sceneName = levelName;
    return op;
}

script::Any Util::CallMethod(const std::string& module, const std::string& func, const std::vector<script::Any>& args)
{
    return ScriptHost::Call(module, func, args);
}

engine::Ref<sdk::Spline> Util::importSpline(const engine::Ref<engine::Transform>& parent, const std::string& ser_Text,
                                            int coordinateSpace)
{
    if (ser_Text.empty()) return nullptr;
    auto serialized = sdk::Spline::ParseCollection(ser_Text);
    if (serialized.empty()) return nullptr;
    engine::Ref<sdk::Spline> last;
    // One "Spline" object for each entry, at the scene's root when parent is null. Each is placed
    // under its parent before its data is read, and coordinateSpace is the number of an
    // sdk::SplineSpace value used for them all.
    for (auto& s : serialized) {
        auto go = engine::Entity::Create("Spline");
        if (parent) go->transform()->SetParent(parent, false);
        last = go->AddComponent<sdk::Spline>();
        last->Deserialize(s, static_cast<sdk::SplineSpace>(coordinateSpace));
    }
    return last;
}

}  // namespace LuaFramework
