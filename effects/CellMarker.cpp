/*
 * Draws tracking boxes over the moving parts of the picture by pairing the main effect program
 * with a second program, the cell table, compiled from the same effect text. Each frame
 * BeforeMainPass sets the clock and parameter uniforms on the table program and runs it on the
 * motion field. BindMainInputs then hands the resulting parts table and its cell origin to the
 * main program, and UnbindMainInputs clears that unit again. QuietBlocks reads the table of the
 * last Run.
 */
#include "effects/CellMarker.h"

#include "effects/CellMarkerShader.h"
#include "host/EffectShaderText.h"

namespace {
// Fixed unit for the parts table; the binds below switch back to unit 0 afterwards, so later
// texture binds land where they expect.
constexpr GLuint kCellTableUnit = 13;
}  // namespace

XEMA_CellMarker::XEMA_CellMarker() {
  // The boxes sit where the motion field is high.
  motionFlag = true;

  using ffglqs::ParamRange;
  AddParam(ParamRange::Create("Desat", 0.7f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Cell", 0.06f, {0.02f, 0.2f}));
  AddParam(ParamRange::Create("Threshold", 0.3f, {0.02f, 0.98f}));
  AddParam(ParamRange::Create("Amount", 0.75f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Fill", 0.9f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Glitch", 0.85f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Lines", 0.7f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Mono", 0.25f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Rate", 4.f, {0.f, 20.f}));
  AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Motion_Decay", 0.9f, {0.f, 0.99f}));
  AddParam(ParamRange::Create("Volume_3D", 0.f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Mix", 1.f, {0.f, 1.f}));

  SetupEffect(fx::kCellMarkerShader, true, 9, 2);
}

FFResult XEMA_CellMarker::Init() {
  if (FXBase::Init() != FF_SUCCESS) return FF_FAIL;
  // Built from the effect's own shader text, so the table evaluates the same boxAt and boxShape as
  // the main pass; on failure CellTable releases its programs and Init fails.
  if (!cells.Compile(ffglqs::kEffectVertexShader,
                     BuildFragmentText(cellmarker::CellTable::TableCode(fx::kCellMarkerShader))))
    return FF_FAIL;
  // Every location now, none in a frame.
  SetDefaultUniforms(cells.Program());
  SetParamUniforms(cells.Program());
  return FF_SUCCESS;
}

void XEMA_CellMarker::Clean() {
  cells.Release();
  FXBase::Clean();
}

void XEMA_CellMarker::BeforeMainPass(float resolutionW, float resolutionH) {
  // Set again every frame because the clock and parameters change, and Run requires them on the
  // program before it draws.
  SetDefaultUniforms(cells.Program());
  SetParamUniforms(cells.Program());
  cells.Run(resolutionW, resolutionH, ParamValue("Cell", 0.06f), MotionFieldTexture(), quad);
}

GLuint XEMA_CellMarker::QuietBlocks(int cols, int rows, float blockU, float blockV) {
  return cells.MarkQuietBlocks(cols, rows, blockU, blockV, quad);
}

void XEMA_CellMarker::BindMainInputs(ffglex::FFGLShader& program) {
  glActiveTexture(GL_TEXTURE0 + kCellTableUnit);
  glBindTexture(GL_TEXTURE_2D, cells.Texture());
  glActiveTexture(GL_TEXTURE0);
  program.Set("cellTable", static_cast<int>(kCellTableUnit));
  program.Set("cellOrigin", cells.OriginX(), cells.OriginY());
}

void XEMA_CellMarker::UnbindMainInputs() {
  glActiveTexture(GL_TEXTURE0 + kCellTableUnit);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
}

std::vector<std::string> XEMA_CellMarker::MainInputUniforms() const { return {"cellTable", "cellOrigin"}; }
