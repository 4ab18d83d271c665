#include "effects/CellMarkerCells.h"

#include <algorithm>
#include <cmath>

#include "shaders/Passes.h"
#include "host/Scoped.h"
#include "shaders/Assembly.h"
#include "shaders/Library.h"

namespace cellmarker {
namespace {

// Texel t of the table is cell t + cellOrigin; bit ox + 1 of channel oy + 1 says whether cell
// + (ox, oy) holds a box.
const char* const kTableMain = R"GLSL(
void main()
{
    vec2 id0 = floor(gl_FragCoord.xy) + cellOrigin;
    float tk = tick(Rate);
    vec4 rows = vec4(0.0);
    for (int k = 0; k < 16; ++k) {
        vec2 id = id0 + vec2(float(k % 4 - 1), float(k / 4 - 1));
        if (boxAt(id, Cell, tk)) rows[k / 4] += float(1 << (k % 4));
    }
    fragColor = rows;
}
)GLSL";

// 1 where no pixel of the block has a box in its 3 x 3 cells: bits 0-2, 4-6 and 8-10 of the
// table entry of every cell the block's pixels lie in are clear.
const char* const kQuietFS = R"GLSL(#version 410 core
uniform sampler2D cellTable;
uniform vec2 cellOrigin;
uniform float cellSize;
uniform float aspect;
uniform vec2 blockUV;
out vec4 fragColor;
void main()
{
    vec2 b = floor(gl_FragCoord.xy);
    vec2 toP = vec2(aspect, 1.0);
    // The cells of the block's corners, a hundredth of a cell wider for rounding.
    ivec2 c0 = ivec2(floor(b * blockUV * toP / cellSize - 0.01));
    ivec2 c1 = ivec2(floor((b + 1.0) * blockUV * toP / cellSize + 0.01));
    ivec2 last = textureSize(cellTable, 0) - 1;
    bool quiet = all(lessThanEqual(c1 - c0, ivec2(15)));
    for (int y = c0.y; quiet && y <= c1.y; ++y) {
        for (int x = c0.x; x <= c1.x; ++x) {
            ivec2 t = clamp(ivec2(vec2(x, y) - cellOrigin), ivec2(0), last);
            ivec4 rows = ivec4(texelFetch(cellTable, t, 0) + 0.5);
            if (((rows.x | (rows.y << 4) | (rows.z << 8)) & 0x777) != 0) quiet = false;
        }
    }
    fragColor = vec4(quiet ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
)GLSL";

constexpr float kSmallestCell = 0.02f;  // the low end of Cell's range
constexpr float kLargestShift = 0.04f;  // 0.02 uv at most, times Inertia at most 2
constexpr int kMaxColumns = 4096;

}  // namespace

std::string CellTable::TableCode(const std::string& effectText) {
  const std::string effect = fxshaders::ReplaceFirst(effectText, "void main()", "void fxUnusedMainQvo()");
  std::string text = "vec2 fxUV;\nvec2 fxUV0;\n";
  text += fxshaders::WithLibrary(fxshaders::LibraryFor(effect, kTableMain) + kTableMain);
  return text;
}

bool CellTable::Compile(const std::string& vertexText, const std::string& fragmentText) {
  if (!program_.Compile(vertexText, fragmentText) || !quietProgram_.Compile(fx::kFullscreenVS, kQuietFS)) {
    Release();
    return false;
  }
  for (const char* name : {"resolution", "motionField", "cellOrigin"}) program_.FindUniform(name);
  for (const char* name : {"cellTable", "cellOrigin", "cellSize", "aspect", "blockUV"}) quietProgram_.FindUniform(name);
  return true;
}

void CellTable::Release() {
  program_.FreeGLResources();
  quietProgram_.FreeGLResources();
  target_.Release();
  quietTarget_.Release();
}

bool CellTable::Run(float resolutionW, float resolutionH, float cell, GLuint motionField,
                    const ffglex::FFGLScreenQuad& quad) {
  if (!program_.IsReady()) return false;
  // P space: x times the aspect, as the shader's ASPECT.
  const float aspect = resolutionW / std::max(resolutionH, 1.f);
  const float cs = std::max(cell, kSmallestCell);
  aspect_ = aspect;
  cell_ = cell;
  auto span = [](float extent, float c, float* origin) {
    // Cells a pixel can land in: P from -shift to extent + shift, one more on each side.
    const float lo = std::floor(-kLargestShift * extent / c) - 1.f;
    const float hi = std::floor((1.f + kLargestShift) * extent / c) + 1.f;
    *origin = lo;
    return static_cast<int>(hi - lo) + 1;
  };
  const int cols = std::min(kMaxColumns, span(std::max(aspect, 1e-3f), cs, &originX_));
  const int rows = std::min(kMaxColumns, span(1.f, cs, &originY_));
  // Made once for the smallest Cell at this aspect; grown only.
  if (!target_.Exists() || target_.GetWidth() < cols || target_.GetHeight() < rows) {
    float ox = 0.f, oy = 0.f;
    const int w = std::max({cols, target_.GetWidth(),
                            std::min(kMaxColumns, span(std::max(aspect, 1e-3f), kSmallestCell, &ox))});
    const int h = std::max({rows, target_.GetHeight(), span(1.f, kSmallestCell, &oy)});
    target_.Release();
    if (!target_.Initialise(w, h, GL_RGBA16F)) return false;
  }

  ffglex::ScopedFBOBinding fbo(target_.GetGLID());
  ffglex::ScopedViewport vp(0, 0, cols, rows);
  ffglex::ScopedShaderBinding program(program_.GetGLID());
  ffglex::Scoped2DTextureBinding motion(0, motionField);
  program_.Set("resolution", resolutionW, resolutionH);
  program_.Set("motionField", 0);
  program_.Set("cellOrigin", originX_, originY_);
  quad.Draw();
  return true;
}

GLuint CellTable::MarkQuietBlocks(int cols, int rows, float blockU, float blockV,
                                  const ffglex::FFGLScreenQuad& quad) {
  if (!quietProgram_.IsReady() || !target_.Exists() || cols < 1 || rows < 1) return 0;
  // Grown only: a lower render scale uses a corner.
  if (!quietTarget_.Exists() || quietTarget_.GetWidth() < cols || quietTarget_.GetHeight() < rows) {
    const int w = std::max(cols, quietTarget_.GetWidth()), h = std::max(rows, quietTarget_.GetHeight());
    quietTarget_.Release();
    if (!quietTarget_.Initialise(w, h)) return 0;
  }
  ffglex::ScopedFBOBinding fbo(quietTarget_.GetGLID());
  ffglex::ScopedViewport vp(0, 0, cols, rows);
  ffglex::ScopedShaderBinding program(quietProgram_.GetGLID());
  ffglex::Scoped2DTextureBinding table(0, target_.GetTextureID());
  quietProgram_.Set("cellTable", 0);
  quietProgram_.Set("cellOrigin", originX_, originY_);
  quietProgram_.Set("cellSize", cell_);
  quietProgram_.Set("aspect", aspect_);
  quietProgram_.Set("blockUV", blockU, blockV);
  quad.Draw();
  return quietTarget_.GetTextureID();
}

}  // namespace cellmarker
