/*
 * Records a fixed list of GL state values around a plugin call and reports what changed or what
 * differs from the expected values. Build turns the list into Items, each holding a name, a query
 * kind, a query enum, a value count, a texture unit and an optional default, and gives each item a
 * start offset into one flat integer array. Snapshot fills such an array, and Diff,
 * DefaultViolations and Format read it back through the same offsets. Snapshots are comparable
 * only when taken with the same layout, which Build rewrites whenever the watched texture changes.
 * ResetHostDefaults writes the values that DefaultViolations expects.
 */
#include "tools/hostlib/GLStateChecker.h"

#include <algorithm>
#include <cstdio>

namespace fxhost {
namespace {

// Pairs a GL enum with the name used for it in reports.
struct NamedEnum {
  GLenum value;
  const char* name;
};

// Texture targets and their binding queries, per unit (§5.6 list).
const NamedEnum kTextureBindings[] = {
    {GL_TEXTURE_BINDING_1D, "GL_TEXTURE_BINDING_1D"},
    {GL_TEXTURE_BINDING_2D, "GL_TEXTURE_BINDING_2D"},
    {GL_TEXTURE_BINDING_3D, "GL_TEXTURE_BINDING_3D"},
    {GL_TEXTURE_BINDING_1D_ARRAY, "GL_TEXTURE_BINDING_1D_ARRAY"},
    {GL_TEXTURE_BINDING_2D_ARRAY, "GL_TEXTURE_BINDING_2D_ARRAY"},
    {GL_TEXTURE_BINDING_RECTANGLE, "GL_TEXTURE_BINDING_RECTANGLE"},
    {GL_TEXTURE_BINDING_CUBE_MAP, "GL_TEXTURE_BINDING_CUBE_MAP"},
    {GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, "GL_TEXTURE_BINDING_CUBE_MAP_ARRAY"},
    {GL_TEXTURE_BINDING_BUFFER, "GL_TEXTURE_BINDING_BUFFER"},
    {GL_TEXTURE_BINDING_2D_MULTISAMPLE, "GL_TEXTURE_BINDING_2D_MULTISAMPLE"},
    {GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY, "GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY"},
};

// The bind targets that match kTextureBindings in the same order. ResetHostDefaults uses them to
// unbind every target on each unit.
const GLenum kTextureTargets[] = {
    GL_TEXTURE_1D,       GL_TEXTURE_2D,       GL_TEXTURE_3D,
    GL_TEXTURE_1D_ARRAY, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_RECTANGLE,
    GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BUFFER,
    GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_2D_MULTISAMPLE_ARRAY,
};

const NamedEnum kBufferBindings[] = {
    {GL_ARRAY_BUFFER_BINDING, "GL_ARRAY_BUFFER_BINDING"},
    {GL_ELEMENT_ARRAY_BUFFER_BINDING, "GL_ELEMENT_ARRAY_BUFFER_BINDING"},
    {GL_UNIFORM_BUFFER_BINDING, "GL_UNIFORM_BUFFER_BINDING"},
    {GL_DRAW_INDIRECT_BUFFER_BINDING, "GL_DRAW_INDIRECT_BUFFER_BINDING"},
    {GL_PIXEL_PACK_BUFFER_BINDING, "GL_PIXEL_PACK_BUFFER_BINDING"},
    {GL_PIXEL_UNPACK_BUFFER_BINDING, "GL_PIXEL_UNPACK_BUFFER_BINDING"},
    {GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, "GL_TRANSFORM_FEEDBACK_BUFFER_BINDING"},
    {GL_COPY_READ_BUFFER_BINDING, "GL_COPY_READ_BUFFER_BINDING"},
    {GL_COPY_WRITE_BUFFER_BINDING, "GL_COPY_WRITE_BUFFER_BINDING"},
    {GL_VERTEX_ARRAY_BINDING, "GL_VERTEX_ARRAY_BINDING"},
    {GL_RENDERBUFFER_BINDING, "GL_RENDERBUFFER_BINDING"},
    {GL_TRANSFORM_FEEDBACK_BINDING, "GL_TRANSFORM_FEEDBACK_BINDING"},
};

// Capabilities that must be off around a plugin call.
const NamedEnum kDisabled[] = {
    {GL_BLEND, "GL_BLEND"},
    {GL_DEPTH_TEST, "GL_DEPTH_TEST"},
    {GL_CULL_FACE, "GL_CULL_FACE"},
    {GL_SCISSOR_TEST, "GL_SCISSOR_TEST"},
    {GL_STENCIL_TEST, "GL_STENCIL_TEST"},
    {GL_RASTERIZER_DISCARD, "GL_RASTERIZER_DISCARD"},
    {GL_POLYGON_OFFSET_FILL, "GL_POLYGON_OFFSET_FILL"},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, "GL_SAMPLE_ALPHA_TO_COVERAGE"},
    {GL_COLOR_LOGIC_OP, "GL_COLOR_LOGIC_OP"},
    {GL_FRAMEBUFFER_SRGB, "GL_FRAMEBUFFER_SRGB"},
    {GL_PRIMITIVE_RESTART, "GL_PRIMITIVE_RESTART"},
};

// Lists only the values that Format prints by name. Any other value returns null, and Format then
// prints it as a number.
const char* EnumName(GLint v) {
  switch (v) {
    case GL_FILL: return "GL_FILL";
    case GL_LINE: return "GL_LINE";
    case GL_POINT: return "GL_POINT";
    case GL_CCW: return "GL_CCW";
    case GL_CW: return "GL_CW";
    case GL_FUNC_ADD: return "GL_FUNC_ADD";
    case GL_FUNC_SUBTRACT: return "GL_FUNC_SUBTRACT";
    case GL_FUNC_REVERSE_SUBTRACT: return "GL_FUNC_REVERSE_SUBTRACT";
    case GL_MIN: return "GL_MIN";
    case GL_MAX: return "GL_MAX";
    case GL_ZERO: return "GL_ZERO";
    case GL_ONE: return "GL_ONE";
    case GL_SRC_ALPHA: return "GL_SRC_ALPHA";
    case GL_ONE_MINUS_SRC_ALPHA: return "GL_ONE_MINUS_SRC_ALPHA";
    case GL_DST_ALPHA: return "GL_DST_ALPHA";
    case GL_ONE_MINUS_DST_ALPHA: return "GL_ONE_MINUS_DST_ALPHA";
    case GL_SRC_COLOR: return "GL_SRC_COLOR";
    case GL_DST_COLOR: return "GL_DST_COLOR";
    case GL_LESS: return "GL_LESS";
    case GL_LEQUAL: return "GL_LEQUAL";
    case GL_ALWAYS: return "GL_ALWAYS";
    case GL_NEAREST: return "GL_NEAREST";
    case GL_LINEAR: return "GL_LINEAR";
    case GL_CLAMP_TO_EDGE: return "GL_CLAMP_TO_EDGE";
    case GL_REPEAT: return "GL_REPEAT";
    case GL_MIRRORED_REPEAT: return "GL_MIRRORED_REPEAT";
    default: return nullptr;
  }
}

}  // namespace

void GLStateChecker::Build() {
  items_.clear();
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  // The unit count is clamped to between 1 and 192, so a driver reporting 0 still gets one unit
  // checked.
  units_ = std::max(1, std::min<int>(units, 192));

  // An empty default list marks an item that is only compared between snapshots. Otherwise up to
  // four defaults are copied into def, and the unused slots stay 0.
  auto add = [this](const std::string& name, Kind kind, GLenum pname, int count, int unit,
                    std::initializer_list<GLint> def) {
    Item it{name, kind, pname, count, unit, def.size() > 0, {0, 0, 0, 0}};
    int i = 0;
    for (GLint d : def) it.def[i++] = d;
    items_.push_back(it);
  };
  // Framebuffers and viewport: compared with the host's values, not with a fixed default.
  add("GL_DRAW_FRAMEBUFFER_BINDING", Kind::Integer, GL_DRAW_FRAMEBUFFER_BINDING, 1, -1, {});
  add("GL_READ_FRAMEBUFFER_BINDING", Kind::Integer, GL_READ_FRAMEBUFFER_BINDING, 1, -1, {});
  add("GL_VIEWPORT", Kind::Integer, GL_VIEWPORT, 4, -1, {});
  add("GL_CURRENT_PROGRAM", Kind::Integer, GL_CURRENT_PROGRAM, 1, -1, {0});
  add("GL_PROGRAM_PIPELINE_BINDING", Kind::Integer, GL_PROGRAM_PIPELINE_BINDING, 1, -1, {0});
  add("GL_ACTIVE_TEXTURE", Kind::Integer, GL_ACTIVE_TEXTURE, 1, -1, {GL_TEXTURE0});
  for (const NamedEnum& b : kBufferBindings) add(b.name, Kind::Integer, b.value, 1, -1, {0});
  for (const NamedEnum& c : kDisabled) add(c.name, Kind::Enabled, c.value, 1, -1, {0});
  add("GL_POLYGON_MODE", Kind::Integer, GL_POLYGON_MODE, 2, -1, {GL_FILL, GL_FILL});
  add("GL_FRONT_FACE", Kind::Integer, GL_FRONT_FACE, 1, -1, {GL_CCW});
  add("GL_BLEND_EQUATION_RGB", Kind::Integer, GL_BLEND_EQUATION_RGB, 1, -1, {GL_FUNC_ADD});
  add("GL_BLEND_EQUATION_ALPHA", Kind::Integer, GL_BLEND_EQUATION_ALPHA, 1, -1, {GL_FUNC_ADD});
  add("GL_BLEND_SRC_RGB", Kind::Integer, GL_BLEND_SRC_RGB, 1, -1, {GL_ONE});
  add("GL_BLEND_SRC_ALPHA", Kind::Integer, GL_BLEND_SRC_ALPHA, 1, -1, {GL_ONE});
  add("GL_BLEND_DST_RGB", Kind::Integer, GL_BLEND_DST_RGB, 1, -1, {GL_ZERO});
  add("GL_BLEND_DST_ALPHA", Kind::Integer, GL_BLEND_DST_ALPHA, 1, -1, {GL_ZERO});
  add("GL_DEPTH_FUNC", Kind::Integer, GL_DEPTH_FUNC, 1, -1, {GL_LESS});
  // Boolean items are stored as 1 or 0, so a default of 1 means GL_TRUE.
  add("GL_DEPTH_WRITEMASK", Kind::Boolean, GL_DEPTH_WRITEMASK, 1, -1, {1});
  add("GL_COLOR_WRITEMASK", Kind::Boolean, GL_COLOR_WRITEMASK, 4, -1, {1, 1, 1, 1});
  // Host state a plugin has no business changing; compared with the value before the call.
  add("GL_SCISSOR_BOX", Kind::Integer, GL_SCISSOR_BOX, 4, -1, {});
  add("GL_STENCIL_WRITEMASK", Kind::Integer, GL_STENCIL_WRITEMASK, 1, -1, {});
  add("GL_UNPACK_ALIGNMENT", Kind::Integer, GL_UNPACK_ALIGNMENT, 1, -1, {});
  add("GL_UNPACK_ROW_LENGTH", Kind::Integer, GL_UNPACK_ROW_LENGTH, 1, -1, {});
  add("GL_PACK_ALIGNMENT", Kind::Integer, GL_PACK_ALIGNMENT, 1, -1, {});
  add("GL_PACK_ROW_LENGTH", Kind::Integer, GL_PACK_ROW_LENGTH, 1, -1, {});
  // Per unit: every texture target, and the sampler object.
  for (int u = 0; u < units_; ++u) {
    for (const NamedEnum& t : kTextureBindings) {
      add(std::string(t.name) + "[unit " + std::to_string(u) + "]", Kind::TexBinding, t.value, 1, u, {0});
    }
    add("GL_SAMPLER_BINDING[unit " + std::to_string(u) + "]", Kind::Sampler, GL_SAMPLER_BINDING, 1, u, {0});
  }
  // Texture-parameter items exist only while a texture is watched, and Snapshot reads their values
  // separately at its end.
  if (watchedTexture_ != 0) {
    const std::string tex = "texture " + std::to_string(watchedTexture_) + " ";
    add(tex + "GL_TEXTURE_MIN_FILTER", Kind::TexParam, GL_TEXTURE_MIN_FILTER, 1, -1, {});
    add(tex + "GL_TEXTURE_MAG_FILTER", Kind::TexParam, GL_TEXTURE_MAG_FILTER, 1, -1, {});
    add(tex + "GL_TEXTURE_WRAP_S", Kind::TexParam, GL_TEXTURE_WRAP_S, 1, -1, {});
    add(tex + "GL_TEXTURE_WRAP_T", Kind::TexParam, GL_TEXTURE_WRAP_T, 1, -1, {});
  }
  // Remembered so that Snapshot can tell when the watched texture has changed and the layout must
  // be rebuilt.
  builtForTexture_ = watchedTexture_;
  offsets_.clear();
  valueCount_ = 0;
  // Offsets follow item order: the draw framebuffer at 0, the read framebuffer at 1, the four
  // viewport values at 2 to 5, the current program at 6, and so on. valueCount_ ends as the sum of
  // all counts.
  for (const Item& it : items_) {
    offsets_.push_back(valueCount_);
    valueCount_ += static_cast<size_t>(it.count);
  }
}

GLStateSnapshot GLStateChecker::Snapshot() {
  // The layout is built lazily, on the first snapshot and again after the watched texture changes.
  // Snapshots taken before such a rebuild no longer match valueCount_.
  if (items_.empty() || builtForTexture_ != watchedTexture_) Build();
  GLStateSnapshot s;
  s.values.assign(valueCount_, 0);
  // The active unit is saved first because the per-unit queries change it.
  GLint activeUnit = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  // currentUnit tracks the unit GL has active now, so glActiveTexture is called only when the next
  // item is on a different unit.
  int currentUnit = activeUnit - GL_TEXTURE0;
  bool watchedDone = false;
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    GLint* v = s.values.data() + offsets_[i];
    switch (it.kind) {
      case Kind::Integer:
        glGetIntegerv(it.pname, v);
        break;
      case Kind::Boolean: {
        // Sized for the four booleans that GL_COLOR_WRITEMASK writes, even for single-value items.
        GLboolean b[4] = {0, 0, 0, 0};
        glGetBooleanv(it.pname, b);
        for (int k = 0; k < it.count; ++k) v[k] = b[k] ? 1 : 0;
        break;
      }
      case Kind::Enabled:
        v[0] = glIsEnabled(it.pname) ? 1 : 0;
        break;
      case Kind::TexBinding:
        if (currentUnit != it.unit) {
          glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + it.unit));
          currentUnit = it.unit;
        }
        glGetIntegerv(it.pname, v);
        break;
      case Kind::Sampler:
        if (currentUnit != it.unit) {
          glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + it.unit));
          currentUnit = it.unit;
        }
        glGetIntegerv(GL_SAMPLER_BINDING, v);
        break;
      case Kind::TexParam:
        // Only noted here, because texture parameters need a binding and are read after the active
        // unit has been restored.
        watchedDone = true;
        break;
    }
  }
  // Puts back the caller's active unit, so taking a snapshot leaves GL_ACTIVE_TEXTURE as it found
  // it.
  if (currentUnit != activeUnit - GL_TEXTURE0) glActiveTexture(static_cast<GLenum>(activeUnit));
  // If the watched texture no longer exists, its parameter values stay 0 in the snapshot.
  if (watchedDone && watchedTexture_ != 0 && glIsTexture(watchedTexture_)) {
    // Read the watched texture's parameters through a temporary binding on the active unit,
    // then put back whatever was bound there.
    GLint prev = 0;
    // The parameters are queried through GL_TEXTURE_2D on the restored active unit, so the 2D
    // binding already there is saved and rebound afterwards.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, watchedTexture_);
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].kind == Kind::TexParam)
        glGetTexParameteriv(GL_TEXTURE_2D, items_[i].pname, s.values.data() + offsets_[i]);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
  }
  return s;
}

std::string GLStateChecker::Format(const Item& item, const GLint* v) const {
  // Texture parameters, and the Integer items for polygon mode, front face, blend and depth
  // function, print as enum names. Every other integer prints as a number.
  bool isEnum = item.kind == Kind::TexParam;
  switch (item.pname) {
    case GL_POLYGON_MODE: case GL_FRONT_FACE: case GL_BLEND_EQUATION_RGB:
    case GL_BLEND_EQUATION_ALPHA: case GL_BLEND_SRC_RGB: case GL_BLEND_SRC_ALPHA:
    case GL_BLEND_DST_RGB: case GL_BLEND_DST_ALPHA: case GL_DEPTH_FUNC:
      isEnum = item.kind == Kind::Integer;
      break;
    default:
      break;
  }
  std::string out;
  // Multi-value items print in parentheses, a viewport for example as "(0, 0, 1920, 1080)".
  if (item.count > 1) out += "(";
  for (int k = 0; k < item.count; ++k) {
    if (k) out += ", ";
    const char* name = isEnum ? EnumName(v[k]) : nullptr;
    // GL_ACTIVE_TEXTURE holds GL_TEXTURE0 plus the unit index, so GL_TEXTURE0 + 3 prints as
    // "GL_TEXTURE3".
    if (item.kind == Kind::Integer && item.pname == GL_ACTIVE_TEXTURE) {
      out += "GL_TEXTURE" + std::to_string(v[k] - GL_TEXTURE0);
    } else if (item.kind == Kind::Enabled) {
      out += v[k] ? "enabled" : "disabled";
    } else if (item.kind == Kind::Boolean) {
      out += v[k] ? "true" : "false";
    } else if (name) {
      out += name;
    } else {
      out += std::to_string(v[k]);
    }
  }
  if (item.count > 1) out += ")";
  return out;
}

std::vector<std::string> GLStateChecker::Compare() {
  // Compares the snapshot held in captured_ with the state now. Both must have been taken with the
  // same layout.
  GLStateSnapshot now = Snapshot();
  return Diff(captured_, now);
}

std::vector<std::string> GLStateChecker::Diff(const GLStateSnapshot& before,
                                              const GLStateSnapshot& after) const {
  std::vector<std::string> out;
  // A snapshot taken with another layout, such as one from before the watched texture changed,
  // yields this single message instead of a comparison.
  if (before.values.size() != valueCount_ || after.values.size() != valueCount_) {
    out.push_back("state snapshots do not match the checker's layout");
    return out;
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    const GLint* a = before.values.data() + offsets_[i];
    const GLint* b = after.values.data() + offsets_[i];
    if (std::equal(a, a + it.count, b)) continue;
    // Each changed item gives one line, such as "GL_BLEND: disabled -> enabled".
    out.push_back(it.name + ": " + Format(it, a) + " -> " + Format(it, b));
  }
  return out;
}

std::vector<std::string> GLStateChecker::DefaultViolations(const GLStateSnapshot& state, GLuint hostFbo,
                                                           const GLint viewport[4],
                                                           bool checkViewport) const {
  std::vector<std::string> out;
  if (state.values.size() != valueCount_) {
    out.push_back("state snapshot does not match the checker's layout");
    return out;
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    const GLint* v = state.values.data() + offsets_[i];
    // Only the first it.count entries are compared, so the zero padding never matters.
    GLint expected[4] = {0, 0, 0, 0};
    // Framebuffer bindings are expected to equal the host's framebuffer, not a fixed default.
    if (it.pname == GL_DRAW_FRAMEBUFFER_BINDING || it.pname == GL_READ_FRAMEBUFFER_BINDING) {
      expected[0] = static_cast<GLint>(hostFbo);
    } else if (it.pname == GL_VIEWPORT && it.kind == Kind::Integer) {
      // The viewport is checked only when the caller asks for it and passes one.
      if (!checkViewport || !viewport) continue;
      std::copy(viewport, viewport + 4, expected);
    } else if (it.hasDefault) {
      std::copy(it.def, it.def + 4, expected);
    } else {
      // Items without a default, such as the scissor box and the pixel-store values, are only
      // compared between snapshots, so they are skipped here.
      continue;
    }
    if (std::equal(v, v + it.count, expected)) continue;
    // Gives lines such as "GL_DEPTH_TEST is enabled, expected disabled".
    out.push_back(it.name + " is " + Format(it, v) + ", expected " + Format(it, expected));
  }
  return out;
}

// Writes the values DefaultViolations expects: zero bindings, disabled capabilities, fixed
// defaults, the host framebuffer and, when one is given, the viewport. State without a default,
// such as the scissor box and the pixel-store values, is left as it is.
void ResetHostDefaults(GLuint hostFbo, const GLint viewport[4]) {
  glUseProgram(0);
  glBindProgramPipeline(0);
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  // Uses the same clamp as Build, so every unit the checker inspects is reset.
  units = std::max(1, std::min<int>(units, 192));
  for (int u = 0; u < units; ++u) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + u));
    for (GLenum target : kTextureTargets) glBindTexture(target, 0);
    // glBindSampler takes the unit index itself, not GL_TEXTURE0 plus the index.
    glBindSampler(static_cast<GLuint>(u), 0);
  }
  // Unit 0 is left active, matching the GL_TEXTURE0 default the checker expects.
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(0);
  const GLenum buffers[] = {GL_ARRAY_BUFFER,        GL_ELEMENT_ARRAY_BUFFER,    GL_UNIFORM_BUFFER,
                            GL_DRAW_INDIRECT_BUFFER, GL_PIXEL_PACK_BUFFER,       GL_PIXEL_UNPACK_BUFFER,
                            GL_TRANSFORM_FEEDBACK_BUFFER, GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER};
  for (GLenum b : buffers) glBindBuffer(b, 0);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  for (const NamedEnum& c : kDisabled) glDisable(c.value);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glFrontFace(GL_CCW);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // GL_FRAMEBUFFER sets both the draw and the read binding, the two bindings the checker compares
  // with hostFbo.
  glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
  if (viewport) glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

}  // namespace fxhost
