#pragma once
// The shaders a backend draws with: a material picks one by its shader's name.
//   unlit      colour x main texture                          ("Unlit", "Unlit/...")
//   lit        the same, lit by one directional light         (any other name)
//   instanced  lit, each instance's object-to-world matrix read at its instance index
//              from the structured buffer "positionBuffer"    (names with "Instanced")
//   overlay    the screen draws laid over a picture (two-dimensional, in target pixels)
#include <string>

#include "engine/render/gl/GlApi.h"

namespace engine {

enum class GlShaderKind { Unlit, Lit, Instanced };

GlShaderKind ShaderKindFor(const std::string& shaderName);

// A linked program and where its uniforms are.
struct GlMeshProgram {
    GLuint program = 0;
    GLint viewProjection = -1, model = -1, color = -1, mainTexture = -1, lightDirection = -1, lightColor = -1,
          ambient = -1;
};

struct GlOverlayProgram {
    GLuint program = 0;
    GLint targetSize = -1, texture = -1, coverage = -1;
};

// The storage-buffer binding of "positionBuffer" in the instanced program.
constexpr GLuint kPositionBufferBinding = 0;

// Throw Exception with the compiler's log when a shader does not build.
GlMeshProgram BuildMeshProgram(GlShaderKind kind);
GlOverlayProgram BuildOverlayProgram();

}  // namespace engine
