// A test effect on FXBase that records its hooks and what the main pass has bound when
// BeforeMainDraw runs. Its text reads the framework's inputs so that their uniforms stay active.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

#include "core/FXBase.h"
#include "shaders/Assembly.h"

namespace fxtest {

// What the main pass had set up when the effect's draw was about to happen.
struct MainPassView {
  GLint program = 0, drawFbo = 0, readFbo = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  GLint units[16] = {};  // 2D texture bound on each unit
  GLint inputSampler = -1, maskSampler = -1, motionSampler = -1, physSampler = -1;
  float inertiaPre = -1.f, beatClock = -1.f;
  float resolution[2] = {0.f, 0.f};
  GLint frame = -1;
};

// Framebuffer and viewport when AfterFields runs.
struct AfterFieldsView {
  GLint drawFbo = 0;
  GLint viewport[4] = {0, 0, 0, 0};
};

class ProbeEffect : public FXBase {
 public:
  enum Kind {
    kCellMarkerLike,  // own Motion_Sens, motion field, full-frame scope, 3D
    kPassThroughLike  // no parameters of its own, draws its input
  };

  explicit ProbeEffect(Kind kind) {
    if (kind == kCellMarkerLike) {
      motionFlag = true;
      AddParam(ffglqs::ParamRange::Create("Cell", 0.06f, {0.02f, 0.2f}));
      AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.6f, {0.f, 1.f}));
      AddParam(ffglqs::ParamRange::Create("Motion_Decay", 0.9f, {0.f, 0.99f}));
    }
    SetupEffect(Text(kind == kCellMarkerLike), kind == kCellMarkerLike, 9, 2);
  }

  void AfterFields() override {
    hooks.push_back("AfterFields");
    AfterFieldsView v;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &v.drawFbo);
    glGetIntegerv(GL_VIEWPORT, v.viewport);
    afterFields.push_back(v);
  }
  void BeforeMainDraw() override {
    hooks.push_back("BeforeMainDraw");
    mainPass.push_back(Capture());
  }
  void AfterMainDraw() override { hooks.push_back("AfterMainDraw"); }
  void BindBrand(GLuint) override { hooks.push_back("BindBrand"); }
  void UnbindBrand() override { hooks.push_back("UnbindBrand"); }

  GLuint PluginProgram() const { return shader.GetGLID(); }

  std::vector<std::string> hooks;
  std::vector<MainPassView> mainPass;
  std::vector<AfterFieldsView> afterFields;

 private:
  // The uniforms the probe reads, declared here only when the assembled text does not already
  // declare them (the common library does once it exists).
  static std::string Text(bool make3D) {
    fxshaders::Switches sw;
    sw.genericInertia = true;
    sw.make3D = make3D;
    const std::string assembled = fxshaders::AssembleMain("void main()\n{\n}\n", sw);
    struct Uniform {
      const char* type;
      const char* name;
    };
    const Uniform uniforms[] = {{"sampler2D", "maskField"}, {"sampler2D", "motionField"},
                                {"sampler2D", "physField"}, {"float", "beatClock"},
                                {"float", "fxInertiaPre"}};
    std::string text;
    for (const Uniform& u : uniforms) {
      if (assembled.find(u.name) == std::string::npos)
        text += std::string("uniform ") + u.type + " " + u.name + ";\n";
    }
    // The probe term never changes the picture but keeps every uniform in use.
    text +=
        "void main()\n"
        "{\n"
        "    float probe = beatClock + fxInertiaPre + texture(maskField, i_uv).r +\n"
        "                  texture(motionField, i_uv).r + texture(physField, i_uv).r +\n"
        "                  float(frame) + resolution.x;\n"
        "    fragColor = texture(inputTexture, i_uv) + vec4(min(probe, 0.0) * 1e-20);\n"
        "}\n";
    return text;
  }

  static GLint Int(GLuint program, const char* name) {
    const GLint loc = glGetUniformLocation(program, name);
    GLint v = -1;
    if (loc >= 0) glGetUniformiv(program, loc, &v);
    return v;
  }
  static float Float(GLuint program, const char* name) {
    const GLint loc = glGetUniformLocation(program, name);
    float v = -1.f;
    if (loc >= 0) glGetUniformfv(program, loc, &v);
    return v;
  }

  MainPassView Capture() const {
    MainPassView v;
    glGetIntegerv(GL_CURRENT_PROGRAM, &v.program);
    if (v.program == 0) {  // drawn through a pipeline: the program of its fragment stage
      GLint pipeline = 0;
      glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
      if (pipeline != 0) glGetProgramPipelineiv(static_cast<GLuint>(pipeline), GL_FRAGMENT_SHADER, &v.program);
    }
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &v.drawFbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &v.readFbo);
    glGetIntegerv(GL_VIEWPORT, v.viewport);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (GLuint u = 0; u < 16; ++u) {
      glActiveTexture(GL_TEXTURE0 + u);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &v.units[u]);
    }
    glActiveTexture(static_cast<GLenum>(active));
    const GLuint p = static_cast<GLuint>(v.program);
    v.inputSampler = Int(p, "inputTexture");
    v.maskSampler = Int(p, "maskField");
    v.motionSampler = Int(p, "motionField");
    v.physSampler = Int(p, "physField");
    v.inertiaPre = Float(p, "fxInertiaPre");
    v.beatClock = Float(p, "beatClock");
    v.frame = Int(p, "frame");
    const GLint loc = glGetUniformLocation(p, "resolution");
    if (loc >= 0) glGetUniformfv(p, loc, v.resolution);
    return v;
  }
};

}  // namespace fxtest
