/*
 * Keeps the GLSL sources and turns them into linked programs with their uniform locations. One
 * pair of mesh sources gives the three material variants: BuildMeshProgram picks the preprocessor
 * defines, Link compiles both stages with them, and Compile puts the version line, the defines and
 * the shared colour function in front of each body. Building needs a current GL context, and a
 * failure at either stage ends in an exception carrying the driver's log.
 */
#include "engine/render/gl/GlPrograms.h"

#include <vector>

#include "engine/core/Errors.h"

namespace engine {

namespace {
// Colours are given as they look (sRGB); light adds up in linear values, and the
// framebuffers turn the result back.
constexpr const char* kSrgb = R"(
vec3 linearFromSrgb(vec3 c)
{
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}
)";

// The attribute locations must match the vertex layout set up in GlResources::MeshOf, and the
// storage block's binding must equal kPositionBufferBinding.
constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uViewProjection;
#ifdef INSTANCED
layout(std430, binding = 0) readonly buffer PositionBuffer { mat4 positionBuffer[]; };
#else
uniform mat4 uModel;
#endif
out vec3 vNormal;
out vec2 vUv;
void main()
{
#ifdef INSTANCED
    mat4 model = positionBuffer[gl_InstanceID];
#else
    mat4 model = uModel;
#endif
    // Scenery is scaled evenly enough that the model matrix turns normals well.
    vNormal = mat3(model) * aNormal;
    vUv = aUv;
    gl_Position = uViewProjection * (model * vec4(aPosition, 1.0));
}
)";

// Only uColor is converted here, because textures stored in an sRGB format are already linear when
// sampled. The light direction is negated since it points the way the light travels; for a unit
// direction, a surface facing the light gets a diffuse factor of 1 and one turned 60 degrees away
// gets 0.5. The length test also avoids dividing by zero.
constexpr const char* kMeshFragment = R"(
in vec3 vNormal;
in vec2 vUv;
uniform vec4 uColor;
uniform sampler2D uMainTexture;
uniform vec3 uLightDirection;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
out vec4 fragColor;
void main()
{
    vec4 c = vec4(linearFromSrgb(uColor.rgb), uColor.a) * texture(uMainTexture, vUv);
#ifdef LIT
    // A mesh without normals is lit as if it faced the light.
    float n = length(vNormal);
    float diffuse = n > 1e-6 ? max(dot(vNormal / n, -uLightDirection), 0.0) : 1.0;
    c.rgb *= uAmbient + uLightColor * diffuse;
#endif
    fragColor = c;
}
)";

// Maps target pixels to clip space: on a target 200 pixels wide, x = 50 becomes 50 / 200 * 2 - 1 =
// -0.5. Position (0, 0) is the bottom left corner.
constexpr const char* kOverlayVertex = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uTargetSize;
out vec2 vUv;
out vec4 vColor;
void main()
{
    vUv = aUv;
    vColor = vec4(linearFromSrgb(aColor.rgb), aColor.a);
    gl_Position = vec4(aPosition / uTargetSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

// With uCoverage set, the texture's red channel only scales the opacity: coverage 0.5 under a
// vertex alpha of 0.8 gives 0.4. Otherwise the texture tints all four channels.
constexpr const char* kOverlayFragment = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform int uCoverage;
out vec4 fragColor;
void main()
{
    vec4 t = texture(uTexture, vUv);
    fragColor = uCoverage != 0 ? vec4(vColor.rgb, vColor.a * t.r) : vColor * t;
}
)";

GLuint Compile(GLenum stage, const std::string& defines, const char* body)
{
    // GLSL wants the version line ahead of everything else, and each define must end with its own
    // newline.
    const std::string text = "#version 450 core\n" + defines + kSrgb + body;
    const char* source = text.c_str();
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The extra zero byte keeps the log a terminated string even when the driver reports
        // length 0.
        std::vector<char> log(static_cast<std::size_t>(length) + 1);
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        glDeleteShader(shader);
        throw Exception(std::string("A shader does not compile: ") + log.data());
    }
    return shader;
}

GLuint Link(const std::string& defines, const char* vertex, const char* fragment)
{
    GLuint vs = Compile(GL_VERTEX_SHADER, defines, vertex);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, defines, fragment);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only flagged here and live on until the program is deleted, so the
    // program becomes their sole owner.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::vector<char> log(static_cast<std::size_t>(length) + 1);
        glGetProgramInfoLog(program, length, nullptr, log.data());
        glDeleteProgram(program);
        throw Exception(std::string("A shader program does not link: ") + log.data());
    }
    return program;
}
}  // namespace

GlShaderKind ShaderKindFor(const std::string& shaderName)
{
    // This test comes first and looks anywhere in the name, so "Unlit/Instanced" is Instanced.
    // "UnlitColor" has no slash after "Unlit" and falls through to Lit.
    if (shaderName.find("Instanced") != std::string::npos) return GlShaderKind::Instanced;
    if (shaderName == "Unlit" || shaderName.starts_with("Unlit/")) return GlShaderKind::Unlit;
    return GlShaderKind::Lit;
}

GlMeshProgram BuildMeshProgram(GlShaderKind kind)
{
    std::string defines;
    if (kind != GlShaderKind::Unlit) defines += "#define LIT\n";
    if (kind == GlShaderKind::Instanced) defines += "#define INSTANCED\n";
    GlMeshProgram p;
    p.program = Link(defines, kMeshVertex, kMeshFragment);
    // A uniform the variant does not use, such as uModel when instanced or the light when unlit,
    // gets location -1, which GL silently ignores when it is set.
    p.viewProjection = glGetUniformLocation(p.program, "uViewProjection");
    p.model = glGetUniformLocation(p.program, "uModel");
    p.color = glGetUniformLocation(p.program, "uColor");
    p.mainTexture = glGetUniformLocation(p.program, "uMainTexture");
    p.lightDirection = glGetUniformLocation(p.program, "uLightDirection");
    p.lightColor = glGetUniformLocation(p.program, "uLightColor");
    p.ambient = glGetUniformLocation(p.program, "uAmbient");
    return p;
}

GlOverlayProgram BuildOverlayProgram()
{
    GlOverlayProgram p;
    p.program = Link("", kOverlayVertex, kOverlayFragment);
    p.targetSize = glGetUniformLocation(p.program, "uTargetSize");
    p.texture = glGetUniformLocation(p.program, "uTexture");
    p.coverage = glGetUniformLocation(p.program, "uCoverage");
    return p;
}

}  // namespace engine
