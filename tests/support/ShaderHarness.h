// Test harness for fragment programs: compiles an effect program (effect header, one uniform line
// per parameter, assembled text) with the effect vertex shader and draws it over a small grid
// into a GL_RGBA32F target, so that GLSL values can be read back as floats.
//
// Every GL object the harness makes is kept until Release(); the destructor touches no GL.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace fxtest {

using Vec4 = std::array<float, 4>;

// Makes a GL 4.1 core context current, once per process. False (with the reason) when the
// machine has none.
bool EnsureGLContext(std::string* error);

// "   1| first line\n   2| ..." for matching a driver's line numbers.
std::string WithLineNumbers(const std::string& source);

// Compiles and links. On failure prints the GL info log and the source with line numbers to
// standard error, puts the log into *log and returns 0.
GLuint BuildProgram(const std::string& vertexText, const std::string& fragmentText,
                    std::string* log = nullptr);

// Uniform values and textures for one draw. Names the program lacks are ignored.
struct Inputs {
  std::vector<std::pair<std::string, std::vector<float>>> floats;  // 1 to 4 components
  std::vector<std::pair<std::string, int>> ints;
  std::vector<std::pair<std::string, GLuint>> textures;            // sampler name, 2D texture

  Inputs& Set(const std::string& name, std::vector<float> v) {
    floats.emplace_back(name, std::move(v));
    return *this;
  }
  Inputs& SetInt(const std::string& name, int v) {
    ints.emplace_back(name, v);
    return *this;
  }
  Inputs& Bind(const std::string& sampler, GLuint texture) {
    textures.emplace_back(sampler, texture);
    return *this;
  }
};

class ShaderHarness {
 public:
  ShaderHarness() = default;
  ShaderHarness(const ShaderHarness&) = delete;
  ShaderHarness& operator=(const ShaderHarness&) = delete;

  // The target (width x height texels), the quad and a 1 x 1 transparent texture that every
  // sampler reads unless the draw binds another.
  bool Initialise(int width, int height);
  void Release();

  // Effect header + "uniform float <name>;" per parameter + text, with the effect vertex
  // shader. The program lives until Release(); 0 on failure (reported by BuildProgram).
  GLuint Compile(const std::vector<std::string>& paramNames, const std::string& text,
                 std::string* log = nullptr);

  // A float texture of w x h texels, rows from the bottom, four floats per texel.
  GLuint MakeTexture(int w, int h, const std::vector<float>& rgba, bool linear = true);
  // The same value in every texel.
  GLuint MakeFlatTexture(int w, int h, const Vec4& value, bool linear = true);

  // Draws the program over the whole target and reads it back: texel (x, y) at y * width + x,
  // its picture coordinate ((x + 0.5) / width, (y + 0.5) / height). Sets resolution to the
  // target size, maxUV to (1, 1) and time to 0 before applying the inputs. False when the draw
  // raised a GL error.
  bool Run(GLuint program, const Inputs& inputs, std::vector<Vec4>* out);

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_ = 0, height_ = 0;
  GLuint fbo_ = 0, target_ = 0, vao_ = 0, vbo_ = 0, blank_ = 0;
  std::vector<GLuint> programs_;
  std::vector<GLuint> textures_;
};

// Parameter lists of the two kinds of effect: one with its own Motion_Sens (CellMarker's 13 own
// parameters, then the common block with Studio_3D) and one with no parameters of its own,
// which gets the motion parameters (and Studio_3D when make3D is on).
std::vector<std::string> CellMarkerParamNames();
std::vector<std::string> NoOwnParamNames(bool make3D);

// Fixture: a current context and a harness with a 16 x 16 target, released after each test.
class ShaderTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { harness.Release(); }

  ShaderHarness harness;
};

}  // namespace fxtest
