#include "core/MainBlocks.h"

#include <algorithm>

#include "shaders/Passes.h"
#include "host/Scoped.h"

namespace fxmain {

const char* const kBlockVS = R"GLSL(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform vec2 maxUV;
uniform sampler2D fxBlockClass;  // one texel per block: r class / 2
uniform int fxBlockColumns;      // blocks across the main pass
uniform vec2 fxBlockUV;          // one block in uv of the main pass
uniform int fxBlockWant;         // class drawn, -1 for every block
out vec2 i_uv;
void main()
{
    ivec2 b = ivec2(gl_InstanceID % fxBlockColumns, gl_InstanceID / fxBlockColumns);
    vec2 uv = (vec2(b) + vUV) * fxBlockUV;
    int cls = int(2.0 * texelFetch(fxBlockClass, b, 0).r + 0.5);
    // Quads of the other class collapse to a point and draw nothing; the last row and column
    // reach past the picture and are clipped.
    bool mine = fxBlockWant < 0 || cls == fxBlockWant;
    gl_Position = mine ? vec4(2.0 * uv - 1.0, 0.0, 1.0) : vec4(0.0, 0.0, 0.0, 1.0);
    i_uv = uv * maxUV;
}
)GLSL";

const char* const MainBlocks::kUniforms[] = {"fxBlockClass", "fxBlockColumns", "fxBlockUV", "fxBlockWant"};
const int MainBlocks::kUniformCount = 4;

namespace {

constexpr int kTile = 4;  // field texels per tile side

// Longest displacement of each 4 x 4 texel tile of the field.
const char* const kTileMaxFS = R"GLSL(#version 410 core
uniform sampler2D shiftField;
uniform float shiftInRG;
out vec4 fragColor;
void main()
{
    ivec2 size = textureSize(shiftField, 0);
    ivec2 t0 = 4 * ivec2(gl_FragCoord.xy);
    float m = 0.0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            vec4 t = texelFetch(shiftField, min(t0 + ivec2(x, y), size - 1), 0);
            m = max(m, length(shiftInRG > 0.5 ? t.rg : t.ba));
        }
    }
    fragColor = vec4(m, 0.0, 0.0, 1.0);
}
)GLSL";

// Class of each block: 2 when the shift can pass the gate at a pixel of the block, else 0 when
// the effect flagged the block quiet, else 1. Stored as class / 2.
//
// The shift's length is that of the weighted mean of the taps, at most the weighted mean of the
// longest texel each tap can read from the block: tap k reads within the block moved by its
// offset, and a linear read blends no texel longer than the longest of its four. With one read
// at the pixel (spiral 0) the bound is the longest texel under the block.
const char* const kClassFS = R"GLSL(#version 410 core
uniform sampler2D tileMax;
uniform sampler2D quietBlocks;
uniform float haveQuiet;
uniform vec2 blockUV;    // one block in uv
uniform float spiral;    // 1: the nine-tap spiral; 0: one read at the pixel
uniform float aspectInv; // height / width of the main pass
uniform vec2 fieldSize;  // texels of the displacement field
uniform float gate;      // longest length that gives no shift; negative: no shift anywhere
out vec4 fragColor;

// Longest texel a linear read at a point of uv lo..hi can blend (points clamped to the picture,
// as the reads are).
float longestIn(vec2 lo, vec2 hi)
{
    lo = clamp(lo, 0.0, 1.0);
    hi = clamp(hi, 0.0, 1.0);
    // A linear read at p blends texels floor(p * size - 0.5) and the next; one more texel on
    // each side covers the rounding of the pixel coordinates.
    ivec2 last = ivec2(fieldSize) - 1;
    ivec2 t0 = clamp(ivec2(floor(lo * fieldSize - 0.5)) - 1, ivec2(0), last) / 4;
    ivec2 t1 = clamp(ivec2(floor(hi * fieldSize - 0.5)) + 2, ivec2(0), last) / 4;
    float m = 0.0;
    for (int y = t0.y; y <= t1.y; ++y) {
        for (int x = t0.x; x <= t1.x; ++x) m = max(m, texelFetch(tileMax, ivec2(x, y), 0).r);
    }
    return m;
}

void main()
{
    vec2 b = floor(gl_FragCoord.xy);
    vec2 lo = b * blockUV;
    vec2 hi = (b + 1.0) * blockUV;
    float bound = longestIn(lo, hi);
    if (spiral > 0.5) {
        // The wrapper's spiral: the centre weighted twice, eight taps, divided by ten. The
        // offsets are grown by a thousandth for their rounding.
        bound *= 2.0;
        for (int k = 1; k < 9; ++k) {
            float a = 2.39996 * float(k);
            float r = 0.04 * sqrt(float(k) / 8.0);
            vec2 off = vec2(cos(a) * r * aspectInv, sin(a) * r);
            vec2 grow = vec2(0.001);
            bound += longestIn(lo + off - grow, hi + off + grow);
        }
        bound /= 10.0;
    }
    bool quiet = haveQuiet > 0.5 && texelFetch(quietBlocks, ivec2(b), 0).r > 0.5;
    bool shifted = gate >= 0.0 && bound > gate;
    fragColor = vec4(shifted ? 1.0 : (quiet ? 0.0 : 0.5), 0.0, 0.0, 1.0);
}
)GLSL";

}  // namespace

bool MainBlocks::Compile() {
  if (!tileProgram_.Compile(fx::kFullscreenVS, kTileMaxFS) || !classProgram_.Compile(fx::kFullscreenVS, kClassFS)) {
    Release();
    return false;
  }
  // Every location now, none in a frame.
  for (const char* name : {"shiftField", "shiftInRG"}) tileProgram_.FindUniform(name);
  for (const char* name : {"tileMax", "quietBlocks", "haveQuiet", "blockUV", "spiral", "aspectInv", "fieldSize", "gate"}) classProgram_.FindUniform(name);
  return true;
}

void MainBlocks::Release() {
  tileProgram_.FreeGLResources();
  classProgram_.FreeGLResources();
  tileTarget_.Release();
  classTarget_.Release();
  gridW_ = gridH_ = 0;
}

bool MainBlocks::MakeTargets(int gridW, int gridH, int tilesW, int tilesH) {
  // Grown only: a smaller render size (a lower render scale) uses a corner of the targets.
  if (!classTarget_.Exists() || classTarget_.GetWidth() < gridW || classTarget_.GetHeight() < gridH) {
    const int w = std::max(gridW, classTarget_.GetWidth()), h = std::max(gridH, classTarget_.GetHeight());
    classTarget_.Release();
    if (!classTarget_.Initialise(w, h)) return false;
  }
  if (!tileTarget_.Exists() || tileTarget_.GetWidth() < tilesW || tileTarget_.GetHeight() < tilesH) {
    const int w = std::max(tilesW, tileTarget_.GetWidth()), h = std::max(tilesH, tileTarget_.GetHeight());
    tileTarget_.Release();
    if (!tileTarget_.Initialise(w, h, GL_RGBA16F)) return false;
  }
  return true;
}

bool MainBlocks::Classify(const BlockInputs& in, const ffglex::FFGLScreenQuad& quad) {
  if (!tileProgram_.IsReady() || !classProgram_.IsReady()) return false;
  gridW_ = BlockCount(in.renderW);
  gridH_ = BlockCount(in.renderH);
  blockUV_[0] = static_cast<float>(kBlockPixels) / static_cast<float>(std::max(1, in.renderW));
  blockUV_[1] = static_cast<float>(kBlockPixels) / static_cast<float>(std::max(1, in.renderH));
  const int fw = std::max(1, in.fieldW), fh = std::max(1, in.fieldH);
  const int tilesW = (fw + kTile - 1) / kTile, tilesH = (fh + kTile - 1) / kTile;
  if (!MakeTargets(gridW_, gridH_, tilesW, tilesH)) return false;
  const bool shift = in.inertiaOn && in.shiftField != 0;
  // Without inertia and quiet flags every block is drawn by one program: no classes are read.
  if (!shift && in.quietBlocks == 0) return true;

  if (shift) {
    ffglex::ScopedFBOBinding fbo(tileTarget_.GetGLID());
    ffglex::ScopedViewport vp(0, 0, tilesW, tilesH);
    ffglex::ScopedShaderBinding program(tileProgram_);
    ffglex::Scoped2DTextureBinding field(0, in.shiftField);
    tileProgram_.Set("shiftField", 0);
    tileProgram_.Set("shiftInRG", in.shiftInRG ? 1.f : 0.f);
    quad.Draw();
  }
  ffglex::ScopedFBOBinding fbo(classTarget_.GetGLID());
  ffglex::ScopedViewport vp(0, 0, gridW_, gridH_);
  ffglex::ScopedShaderBinding program(classProgram_);
  ffglex::Scoped2DTextureBinding tiles(0, tileTarget_.GetTextureID());
  ffglex::Scoped2DTextureBinding quiet(1, in.quietBlocks);
  const float rw = std::max(1.f, in.resolutionW), rh = std::max(1.f, in.resolutionH);
  classProgram_.Set("tileMax", 0);
  classProgram_.Set("quietBlocks", 1);
  classProgram_.Set("haveQuiet", in.quietBlocks != 0 ? 1.f : 0.f);
  classProgram_.Set("blockUV", blockUV_[0], blockUV_[1]);
  classProgram_.Set("spiral", in.spiral ? 1.f : 0.f);
  classProgram_.Set("aspectInv", rh / rw);
  classProgram_.Set("fieldSize", static_cast<float>(fw), static_cast<float>(fh));
  // 0.1 % below the gate: the shader's own sum may round a little above the longest texel.
  // Without a shift no block is class 2.
  classProgram_.Set("gate", shift ? 0.0015f * 0.999f : -1.f);
  quad.Draw();
  return true;
}

void MainBlocks::Draw(ffglex::FFGLShader& program, int want, const ffglex::FFGLScreenQuad& quad, GLuint unit) const {
  ffglex::Scoped2DTextureBinding classes(unit, classTarget_.GetTextureID());
  program.Set("fxBlockClass", static_cast<int>(unit));
  program.Set("fxBlockColumns", gridW_);
  program.Set("fxBlockUV", blockUV_[0], blockUV_[1]);
  program.Set("fxBlockWant", want);
  quad.DrawInstanced(gridW_ * gridH_);
}

void MainBlocks::DrawWhole(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, GLuint unit) {
  program.Set("fxBlockClass", static_cast<int>(unit));
  program.Set("fxBlockColumns", 1);
  program.Set("fxBlockUV", 1.f, 1.f);
  program.Set("fxBlockWant", -1);
  quad.DrawInstanced(1);
}

}  // namespace fxmain
