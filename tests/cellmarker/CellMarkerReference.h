// A CPU model of the CellMarker picture, for small test scenes: which cells hold boxes, where
// the boxes lie, what fill each box gets, and the expected output colour of every pixel.
//
// The GPU computes the same hashes and box corners in float, but may round a little differently
// (operation order, fused multiply-adds). The model therefore works in three-valued logic: a
// comparison that lies within a small margin of its threshold is "unsure", and so is every pixel
// whose colour depends on one. Tests compare only the pixels the model is sure of.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace cmref {

struct Vec2 {
  float x, y;
};
struct Vec3 {
  float x, y, z;
};

// The effect's own parameters, in their own units (the fields the picture depends on).
struct Settings {
  float desat = 0.7f;
  float cell = 0.06f;
  float threshold = 0.3f;
  float amount = 0.75f;
  float fill = 0.9f;
  float glitch = 0.85f;
  float lines = 0.7f;
  float mono = 0.25f;
  float rate = 4.f;
  float mix = 1.f;
};

// The shader library's three-value hash, in float arithmetic.
Vec3 Hash32(Vec2 p);

// Layout step of a frame: floor(time x Rate), computed in float as the shader does.
float LayoutStep(float time, float rate);

enum class FillKind { Grey, Glitch, Poster, Unsure };

struct Box {
  bool present = false;
  bool sure = true;  // false when presence hangs on the motion or on a hash near Amount
  Vec2 lo{0.f, 0.f}, hi{0.f, 0.f};
  Vec3 h{0.f, 0.f, 0.f};
  FillKind kind = FillKind::Unsure;
  Vec2 Centre() const { return {0.5f * (lo.x + hi.x), 0.5f * (lo.y + hi.y)}; }
};

// Whether the motion history at the centre of cell (ix, iy) reaches Threshold; Unsure for a
// centre so close to a change of motion that the field's filtering decides.
enum class Motion { Still, Moving, Unsure };
using MovingFn = std::function<Motion(int ix, int iy)>;

Box BoxAt(int ix, int iy, const Settings& s, float tk, const MovingFn& moving);

// A premultiplied RGBA8 picture, rows from the bottom (as GL reads them back).
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* At(int x, int y) const { return &rgba[4 * (static_cast<size_t>(y) * width + x)]; }
  uint8_t* At(int x, int y) { return &rgba[4 * (static_cast<size_t>(y) * width + x)]; }
};

enum class PixelKind : uint8_t {
  Exact,    // colour is known
  Glitch,   // inside a glitch fill (block colours not modelled); colour unknown
  Unknown,  // hangs on a rounding-sensitive comparison
};

struct Expected {
  float rgba[4] = {0.f, 0.f, 0.f, 0.f};  // premultiplied, 0..1
  PixelKind kind = PixelKind::Exact;
};

// Expected output of the effect for an input of the same size as the output, with Volume_3D,
// Studio_3D and Inertia at 0 and no debris.
std::vector<Expected> Render(const Picture& input, const Settings& s, float tk, const MovingFn& moving);

}  // namespace cmref
