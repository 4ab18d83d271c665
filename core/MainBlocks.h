// The main pass drawn as 64 x 64-pixel blocks, each block by the cheapest program that gives
// its pixels the full program's result.
//
// Class 2 blocks may hold a pixel whose inertia shift is not zero; they are drawn by the full
// program. Class 1 and class 0 blocks hold none and are drawn by the program without the inertia
// taps (core/MainVariants.h); class 0 blocks are also quiet for the effect (it reported that its
// optional work draws nothing there: for CellMarker, no box within reach) and are drawn by the
// program compiled without that work as well.
//
// The wrapper's shift is a weighted mean of linear reads of the displacement field at taps at
// most 0.04 away (x scaled by the aspect), and it is multiplied by smoothstep(0.0015, 0.005,
// length), which is exactly 0 at or below 0.0015. A linear read is no longer than the longest
// texel it blends, so the mean is no longer than the same weighted mean of the longest texel
// each tap can reach from the block; when that bound is not longer than the gate (less a margin
// for rounding), every pixel of the block gets the shift 0 and fxUV = i_uv, as without taps.
// Near a body only the taps that reach it count, a tenth each.
//
// Two small passes find the classes without reading anything back: the tile pass stores the
// longest displacement of every 4 x 4 field texels, the class pass bounds each block's shift from
// the tiles each tap can reach, reads the effect's quiet flag and writes one texel per
// block. Each class program then draws every block quad, instanced; its vertex shader reads the
// block's class texel and collapses the quads of the other classes to zero area, so each pixel
// is shaded exactly once.
#pragma once

#include <GL/glew.h>

#include "host/FBO.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fxmain {

// Vertex shader of the block draws: the effect vertex shader's i_uv, per block quad.
extern const char* const kBlockVS;

constexpr int kBlockPixels = 64;

struct BlockInputs {
  int renderW = 16, renderH = 16;  // pixels of the main pass's viewport
  float resolutionW = 16.f, resolutionH = 16.f;  // the main program's resolution uniform
  GLuint shiftField = 0;           // texture the wrapper reads the displacement from
  int fieldW = 0, fieldH = 0;
  bool shiftInRG = false;          // the low-passed field (rg) instead of physField (ba)
  bool spiral = true;              // the nine-tap spiral (else one read at the pixel)
  bool inertiaOn = false;          // Inertia > 0 and the wrapper has the taps
  GLuint quietBlocks = 0;          // the effect's quiet flag per block (r 1), or 0 for none
};

// Blocks across or down for a main pass of `pixels`.
inline int BlockCount(int pixels) { return (pixels + kBlockPixels - 1) / kBlockPixels; }

class MainBlocks {
 public:
  bool Compile();
  void Release();
  bool Ready() const { return classTarget_.Exists(); }

  // Classifies the blocks of this frame (makes its targets first when the sizes are new). Without
  // inertia no block is class 2, without quiet flags none is class 0. False when a target
  // cannot be made: the caller then draws the full program unsplit.
  bool Classify(const BlockInputs& in, const ffglex::FFGLScreenQuad& quad);
  // Draws the blocks of class want (-1: all) with program, which must be bound and use kBlockVS.
  // The class texture is bound on unit `unit` for the draw.
  void Draw(ffglex::FFGLShader& program, int want, const ffglex::FFGLScreenQuad& quad, GLuint unit) const;
  // Draws the whole picture as one block with program, bound and using kBlockVS, without the
  // class texture (the class of a block is not read when every block is drawn); its sampler
  // is pointed at `unit`, which holds a 2D texture.
  static void DrawWhole(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, GLuint unit);

  // One texel per block, r class / 2 (for tests).
  GLuint ClassTexture() const { return classTarget_.GetTextureID(); }
  int Columns() const { return gridW_; }
  int Rows() const { return gridH_; }

  // Uniform names the block vertex shader adds to a main program.
  static const char* const kUniforms[];
  static const int kUniformCount;

 private:
  bool MakeTargets(int gridW, int gridH, int tilesW, int tilesH);

  ffglex::FFGLShader tileProgram_, classProgram_;
  ffglex::FFGLFBO tileTarget_, classTarget_;
  int gridW_ = 0, gridH_ = 0;
  float blockUV_[2] = {1.f, 1.f};
};

}  // namespace fxmain
