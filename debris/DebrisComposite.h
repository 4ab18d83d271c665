// The debris composite: draws the living pieces over the effect picture, lit, with depth, motion
// blur, glow and a floor shadow, and writes the frame's final output into the bound framebuffer.
#pragma once

#include <GL/glew.h>

#include "debris/DebrisTiles.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

struct DebrisMaterial;

// What one composite draw reads.
struct DebrisCompositeInputs {
  GLuint fxTex = 0;                  // the effect picture (debris picture target), premultiplied
  int fxWidth = 0;                   // its size (0: not known)
  int fxHeight = 0;
  GLuint atlasTex = 0;               // the atlas just written (384x256, 12x8 tiles)
  GLuint stageTex[4] = {0, 0, 0, 0};  // s0Tex..s3Tex of the current index (96x1 RGBA32F)
  float lastDt = 1.f / 60.f;         // frame step, s
  float aspect = 1.7778f;            // width / height of the effect picture
  float ptime = 0.f;                 // debris clock, s
  const DebrisMaterial* material = nullptr;
  // The bound framebuffer already holds the effect picture over the viewport, at the picture's
  // size: what has nothing of the debris is left as it is.
  bool outputHoldsPicture = false;
};

class DebrisComposite {
 public:
  // Compiles every program the composite uses (through the program cache) and makes its small
  // fixed-size targets. On failure it releases what it made and returns false.
  bool Compile();
  // Gives back every GL object; called from the clean-up hook only.
  void Release();
  bool IsReady() const;

  // Draws into the framebuffer that is bound, over the current viewport (the host's), and
  // leaves every binding it touches as it found it. Visits at each pixel only the pieces that
  // can reach it (DebrisTiles.h); the first draw at a new output size makes the tile grid.
  void Draw(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in);

  // The same picture the slow way, every piece at every pixel: for tests and the benchmark.
  // CompileReference is separate so that the plugin never builds this program.
  bool CompileReference();
  void DrawReference(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in);

  const DebrisTiles& Tiles() const { return tiles_; }

 private:
  DebrisTiles tiles_;
  ffglex::FFGLShader reference_;
};

}  // namespace fx
