// CellMarker: tracking-display boxes over the moving parts of the picture.
#pragma once

#include "core/FXBase.h"
#include "effects/CellMarkerCells.h"

// The effect adds a cell table that decides per cell which boxes exist, and exposes it to the main
// pass and to the quiet-block marking.
class XEMA_CellMarker : public FXBase {
 public:
  XEMA_CellMarker();
  ~XEMA_CellMarker() override = default;

  FFResult Init() override;
  void Clean() override;
  void BeforeMainPass(float resolutionW, float resolutionH) override;
  void BindMainInputs(ffglex::FFGLShader& program) override;
  void UnbindMainInputs() override;
  std::vector<std::string> MainInputUniforms() const override;
  // Always true, so the framework may ask QuietBlocks for blocks where no box can draw.
  bool HasQuietBlocks() const override { return true; }
  GLuint QuietBlocks(int cols, int rows, float blockU, float blockV) override;

  // For tests.
  GLuint CellTableTexture() const { return cells.Texture(); }
  GLuint QuietBlocksTexture() const { return cells.QuietTexture(); }
  void MarkEveryBoxForTests(bool on) { cells.MarkEveryBox(on); }

 private:
  cellmarker::CellTable cells;
};
