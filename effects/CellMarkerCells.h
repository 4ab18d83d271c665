// CellMarker's box table: which cells hold a box, decided once per cell instead of once per
// pixel for each of the 16 cells around it.
//
// A pixel of cell id0 needs the boxes of the 4 x 4 cells from id0 - (1, 1) to id0 + (2, 2)
// (its 3 x 3 neighbours and the right and upper-right partners of their join lines). Whether a
// cell holds a box depends only on the cell, the layout step and the motion field at the cell's
// centre, never on the pixel; the table pass evaluates the effect's own boxAt() for those 16
// cells once per cell, with the same uniforms and the same motion field as the main pass, and
// stores the answers as 16 bits (4 per channel, exact in half floats). A second stage splits
// each cell into 4 x 4 parts and marks, per part, which boxes of the 3 x 3 cells around it can
// draw there at all: the box with its border (1.2 pixels either side of its edges) meets the
// part, or one of its join lines passes within 1.1 pixels of it. A box that does neither leaves
// every pixel of the part as it is (its line blends by 0, its fill and border tests fail), so
// the main pass visits only the marked boxes, reading one texel at its part of its cell, and
// works out their corners from the cell's hashes as before: the same arithmetic on the same
// values, so the same boxes.
//
// The quiet pass marks the blocks of the main pass in which no pixel's part has a box marked
// (no inertia shift assumed: the framework uses the mark only where the shift is zero). There the
// box loop draws nothing, and the main program compiled without it (FX_QUIET_BLOCK) gives the
// same pixel.
//
// The table covers every cell a pixel can land in: the picture plus the largest inertia shift
// (0.02 times Inertia at most 2, in uv) on each side, for the smallest Cell (0.02).
#pragma once

#include <string>

#include "host/FBO.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace cellmarker {

class CellTable {
 public:
  // fragmentText: the effect's assembled fragment header and parameter uniforms followed by
  // TableCode(effectText).
  bool Compile(const std::string& vertexText, const std::string& fragmentText);
  void Release();
  // The table program's code: the library, the effect's helpers (its main renamed) and the
  // table's main.
  static std::string TableCode(const std::string& effectText);

  // The program to set the clock and parameters on before Run.
  ffglex::FFGLShader& Program() { return program_; }
  // Fills the table for the main pass's resolution and the current Cell; the program must have
  // the clock and parameters set. False when the target cannot be made.
  bool Run(float resolutionW, float resolutionH, float cell, GLuint motionField,
           const ffglex::FFGLScreenQuad& quad);

  // Marks the quiet blocks of a cols x rows grid of blocks of blockU x blockV in uv, from the
  // table of the last Run. Returns the texture, or 0 when it cannot be made.
  GLuint MarkQuietBlocks(int cols, int rows, float blockU, float blockV, const ffglex::FFGLScreenQuad& quad);

  // The parts table the main program reads.
  // For tests: every box within reach marked as drawing in every part of its cells, as if the
  // parts were whole 3 x 3 cell blocks.
  void MarkEveryBox(bool on) { everyBox_ = on; }

  GLuint Texture() const { return partTarget_.GetTextureID(); }
  GLuint QuietTexture() const { return quietTarget_.GetTextureID(); }
  float OriginX() const { return originX_; }
  float OriginY() const { return originY_; }

 private:
  ffglex::FFGLShader program_, quietProgram_;
  ffglex::FFGLFBO target_, partTarget_, quietTarget_;
  float originX_ = 0.f, originY_ = 0.f;
  float aspect_ = 1.f, cell_ = 0.06f;
  bool everyBox_ = false;
};

}  // namespace cellmarker
