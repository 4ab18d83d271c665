#include "effects/CellMarkerCells.h"

#include <algorithm>
#include <cmath>

#include "shaders/Passes.h"
#include "host/Scoped.h"
#include "shaders/Assembly.h"
#include "shaders/Library.h"

namespace cellmarker {
namespace {

// Two stages, one program (a second program would cost its compile at every cold start):
// stage 0 draws one texel per cell, the bits of the 4 x 4 cells around it that hold a box
// (channel oy + 1 holds bit ox + 1 for cell + (ox, oy)); stage 1 draws CELL_SUB x CELL_SUB
// texels per cell from those, the effect's table (effects/CellMarkerShader.cpp): the same bits in
// r and g, and in b the boxes of the 3 x 3 cells that can draw in that part of the cell. Each
// stage's loop has no pass in the other stage.
const char* const kTableMain = R"GLSL(
uniform float tableStage;
uniform sampler2D cellBits;  // stage 0's table, read by stage 1
uniform float everyBox;      // 1: every box of the 3 x 3 cells marked as drawing (for tests)

// Whether a point of the rectangle r0..r1 can lie within d of the segment a..b: its centre
// within d plus its half diagonal, and the segment's bounds grown by d meeting it.
bool fxNearSegment(vec2 r0, vec2 r1, vec2 a, vec2 b, float d)
{
    bool near = sdSeg(0.5 * (r0 + r1), a, b) <= d + 0.5 * length(r1 - r0);
    return near && all(lessThanEqual(min(a, b) - d, r1)) && all(greaterThanEqual(max(a, b) + d, r0));
}

void main()
{
    vec2 t = floor(gl_FragCoord.xy);
    float tk = tick(Rate);
    float cs = Cell;

    vec4 rows = vec4(0.0);
    int cellLoop = tableStage < 0.5 ? 16 : 0;
    for (int k = 0; k < cellLoop; ++k) {
        vec2 id = t + cellOrigin + vec2(float(k % 4 - 1), float(k / 4 - 1));
        if (boxAt(id, cs, tk)) rows[k / 4] += float(1 << (k % 4));
    }

    // The part of the cell, grown by a fiftieth of a pixel for rounding; a box can draw within
    // 1.2 pixels of its edges, a line within 1.1 pixels.
    vec2 cellT = floor(t / float(CELL_SUB));
    vec2 part = t - cellT * float(CELL_SUB);
    vec2 id0 = cellT + cellOrigin;
    ivec4 r = ivec4(texelFetch(cellBits, clamp(ivec2(cellT), ivec2(0), textureSize(cellBits, 0) - 1), 0) + 0.5);
    int has = tableStage > 0.5 ? (r.x | (r.y << 4) | (r.z << 8) | (r.w << 12)) : 0;
    float px = PX();
    vec2 r0 = (id0 + part / float(CELL_SUB)) * cs - 0.02 * px;
    vec2 r1 = (id0 + (part + 1.0) / float(CELL_SUB)) * cs + 0.02 * px;
    int todo = 0;
    for (int b = 0; b < 9; ++b) {
        if ((has & (1 << (b % 3 + 4 * (b / 3)))) != 0) todo |= 1 << b;
    }
    int draws = everyBox > 0.5 ? todo : 0;
    while (todo != 0) {
        int b = findLSB(todo);
        todo &= todo - 1;
        int k = b % 3 + 4 * (b / 3);
        vec2 lo;
        vec2 hi;
        vec3 h;
        boxShape(id0 + vec2(float(k % 4 - 1), float(k / 4 - 1)), cs, tk, lo, hi, h);
        vec2 cen = 0.5 * (lo + hi);
        bool hit = all(lessThanEqual(r0, hi + 1.2 * px)) && all(greaterThanEqual(r1, lo - 1.2 * px));
        for (int n = 0; n < 2; ++n) {
            int kn = k + (n == 0 ? 1 : 5);
            if ((has & (1 << kn)) != 0) {
                vec2 nlo;
                vec2 nhi;
                vec3 nh;
                boxShape(id0 + vec2(float(kn % 4 - 1), float(kn / 4 - 1)), cs, tk, nlo, nhi, nh);
                if (fxNearSegment(r0, r1, cen, 0.5 * (nlo + nhi), 1.1 * px)) hit = true;
            }
        }
        if (hit) draws |= 1 << b;
    }
    fragColor = tableStage < 0.5 ? rows : vec4(float(has & 255), float(has >> 8), float(draws), 0.0);
}
)GLSL";

// 1 where no pixel of the block lies in a part of a cell where a box can draw: the b channel of
// the table is 0 for every part the block's pixels lie in.
const char* const kQuietFS = R"GLSL(#version 410 core
uniform sampler2D cellTable;
uniform vec2 cellOrigin;
uniform float cellSize;
uniform float aspect;
uniform vec2 blockUV;
uniform float parts;  // parts per cell side
out vec4 fragColor;
void main()
{
    vec2 b = floor(gl_FragCoord.xy);
    vec2 toP = vec2(aspect, 1.0);
    // The parts of the block's corners, a twenty-fifth of a part wider for rounding.
    ivec2 g0 = ivec2(floor(b * blockUV * toP / cellSize * parts - 0.04));
    ivec2 g1 = ivec2(floor((b + 1.0) * blockUV * toP / cellSize * parts + 0.04));
    ivec2 o = ivec2(cellOrigin * parts);
    ivec2 last = textureSize(cellTable, 0) - 1;
    bool quiet = all(lessThanEqual(g1 - g0, ivec2(63)));
    for (int y = g0.y; quiet && y <= g1.y; ++y) {
        for (int x = g0.x; x <= g1.x; ++x) {
            if (texelFetch(cellTable, clamp(ivec2(x, y) - o, ivec2(0), last), 0).b > 0.5) quiet = false;
        }
    }
    fragColor = vec4(quiet ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
)GLSL";

constexpr int kParts = 4;  // CELL_SUB of the effect's text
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
  for (const char* name : {"resolution", "motionField", "cellOrigin", "tableStage", "cellBits", "everyBox"}) program_.FindUniform(name);
  for (const char* name : {"cellTable", "cellOrigin", "cellSize", "aspect", "blockUV", "parts"}) quietProgram_.FindUniform(name);
  return true;
}

void CellTable::Release() {
  program_.FreeGLResources();
  quietProgram_.FreeGLResources();
  target_.Release();
  partTarget_.Release();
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
  // Made once for the smallest Cell at this aspect; grown only. The parts table has kParts x
  // kParts texels per cell.
  if (!target_.Exists() || target_.GetWidth() < cols || target_.GetHeight() < rows || !partTarget_.Exists()) {
    float ox = 0.f, oy = 0.f;
    const int w = std::max({cols, target_.GetWidth(),
                            std::min(kMaxColumns, span(std::max(aspect, 1e-3f), kSmallestCell, &ox))});
    const int h = std::max({rows, target_.GetHeight(), span(1.f, kSmallestCell, &oy)});
    target_.Release();
    partTarget_.Release();
    if (!target_.Initialise(w, h, GL_RGBA16F) || !partTarget_.Initialise(kParts * w, kParts * h, GL_RGBA16F)) {
      target_.Release();
      partTarget_.Release();
      return false;
    }
  }

  ffglex::ScopedShaderBinding program(program_);
  ffglex::Scoped2DTextureBinding motion(0, motionField);
  program_.Set("resolution", resolutionW, resolutionH);
  program_.Set("motionField", 0);
  program_.Set("cellBits", 1);
  program_.Set("cellOrigin", originX_, originY_);
  program_.Set("everyBox", everyBox_ ? 1.f : 0.f);
  {
    // Stage 0 reads nothing from unit 1; the parts table stands there, never the target.
    ffglex::ScopedFBOBinding fbo(target_.GetGLID());
    ffglex::ScopedViewport vp(0, 0, cols, rows);
    ffglex::Scoped2DTextureBinding other(1, partTarget_.GetTextureID());
    program_.Set("tableStage", 0.f);
    quad.Draw();
  }
  ffglex::ScopedFBOBinding fbo(partTarget_.GetGLID());
  ffglex::ScopedViewport vp(0, 0, kParts * cols, kParts * rows);
  ffglex::Scoped2DTextureBinding cellBits(1, target_.GetTextureID());
  program_.Set("tableStage", 1.f);
  quad.Draw();
  return true;
}

GLuint CellTable::MarkQuietBlocks(int cols, int rows, float blockU, float blockV,
                                  const ffglex::FFGLScreenQuad& quad) {
  if (!quietProgram_.IsReady() || !partTarget_.Exists() || cols < 1 || rows < 1) return 0;
  // Grown only: a lower render scale uses a corner.
  if (!quietTarget_.Exists() || quietTarget_.GetWidth() < cols || quietTarget_.GetHeight() < rows) {
    const int w = std::max(cols, quietTarget_.GetWidth()), h = std::max(rows, quietTarget_.GetHeight());
    quietTarget_.Release();
    if (!quietTarget_.Initialise(w, h)) return 0;
  }
  ffglex::ScopedFBOBinding fbo(quietTarget_.GetGLID());
  ffglex::ScopedViewport vp(0, 0, cols, rows);
  ffglex::ScopedShaderBinding program(quietProgram_);
  ffglex::Scoped2DTextureBinding table(0, partTarget_.GetTextureID());
  quietProgram_.Set("cellTable", 0);
  quietProgram_.Set("parts", static_cast<float>(kParts));
  quietProgram_.Set("cellOrigin", originX_, originY_);
  quietProgram_.Set("cellSize", cell_);
  quietProgram_.Set("aspect", aspect_);
  quietProgram_.Set("blockUV", blockU, blockV);
  quad.Draw();
  return quietTarget_.GetTextureID();
}

}  // namespace cellmarker
