// The GL state a host relies on around a plugin call (fact sheet §5.6): capture it before the
// call, compare after, and get every difference as readable text. A host that finds a leak can
// put the context back into its default state with ResetHostDefaults().
//
//   fxhost::GLStateChecker checker;
//   checker.Capture();
//   plugMain(FF_PROCESS_OPENGL, ...);
//   for (const std::string& leak : checker.Compare()) report(leak);
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

namespace fxhost {

// One captured state: values in the checker's fixed item order.
struct GLStateSnapshot {
  std::vector<GLint> values;
  bool Empty() const { return values.empty(); }
};

class GLStateChecker {
 public:
  GLStateChecker() = default;

  // Also watch the sampling parameters (filters, wrap modes) of a host-owned texture, such as
  // the input texture a plugin must not modify. 0 clears the watch. Takes effect at the next
  // Capture().
  void WatchTexture(GLuint texture) { watchedTexture_ = texture; }

  // Reads the state of the current context (restores the active texture unit it walks through).
  GLStateSnapshot Snapshot();
  // Capture() keeps a snapshot; Compare() takes a new one and lists what differs from it.
  void Capture() { captured_ = Snapshot(); }
  std::vector<std::string> Compare();
  const GLStateSnapshot& Captured() const { return captured_; }

  // Differences between two snapshots, one line each: "GL_CURRENT_PROGRAM: 0 -> 3".
  std::vector<std::string> Diff(const GLStateSnapshot& before, const GLStateSnapshot& after) const;
  // Where a snapshot departs from the state a host must hand a plugin (§5.6) with the given
  // framebuffer bound for drawing and reading and the given viewport (x, y, w, h). Pass
  // checkViewport false to skip the viewport.
  std::vector<std::string> DefaultViolations(const GLStateSnapshot& state, GLuint hostFbo,
                                             const GLint viewport[4], bool checkViewport = true) const;

  // Number of texture units walked (GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS).
  int TextureUnits() const { return units_; }

 private:
  enum class Kind { Integer, Boolean, Enabled, TexBinding, Sampler, TexParam };
  struct Item {
    std::string name;
    Kind kind;
    GLenum pname;   // query name, capability, or texture parameter
    int count;      // values read (Integer/Boolean)
    int unit;       // texture unit for TexBinding/Sampler, -1 otherwise
    bool hasDefault;
    GLint def[4];   // the §5.6 value a plugin must leave (when hasDefault)
  };
  void Build();
  std::string Format(const Item& item, const GLint* v) const;

  std::vector<Item> items_;
  std::vector<size_t> offsets_;  // first value of each item in a snapshot
  size_t valueCount_ = 0;
  int units_ = 0;
  GLuint watchedTexture_ = 0;
  GLuint builtForTexture_ = 0;
  GLStateSnapshot captured_;
};

// Puts the context into the state of the §5.6 table (program 0, unit 0, no texture, sampler,
// buffer, VAO or renderbuffer bound, default blend/depth/cull/mask/polygon state, scissor and
// stencil test off), then binds hostFbo for drawing and reading and sets the viewport.
void ResetHostDefaults(GLuint hostFbo, const GLint viewport[4]);

}  // namespace fxhost
