// A built-in moving test picture: a still background (diagonal gradient with a fine texture of
// grid lines and hashed grain) with five coloured discs moving over it on smooth looping paths,
// each at its own speed. Optionally alpha-keyed: background alpha 0 (colour cleared, as a
// keyer leaves it) and soft-edged opaque discs, like the keyed test footage.
// Deterministic: frame n at a given size is always the same picture.
#pragma once

#include "tools/hostlib/Image.h"

namespace fxhost {

struct TestSceneDesc {
  int width = 640;
  int height = 360;
  double fps = 30.0;      // frame n shows time n / fps
  bool alphaKey = false;  // background transparent, discs opaque
};

class TestScene {
 public:
  explicit TestScene(const TestSceneDesc& desc);
  const TestSceneDesc& Desc() const { return desc_; }
  // Straight-alpha RGBA, top row first.
  void Render(int frame, RgbaImage* out) const;

 private:
  TestSceneDesc desc_;
  RgbaImage background_;
};

}  // namespace fxhost
