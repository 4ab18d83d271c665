// The main program in variants, each compiled without a piece of work that is known to change
// nothing for the pixels it draws. On rasterisers that run both sides of every branch (and a
// loop body at least once) a feature switched off by a uniform still costs its full price; a
// program compiled without it does not.
//
//   kNoLook3D  no studio 3D look: used while Studio 3D is at or below 0.001, where the
//              wrapper never enters its look loop;
//   kNoVol3D   no vol3D lighting: used while Volume 3D is at or below 0.001, where vol3D
//              returns its colour on its first line;
//   kNoTaps    no inertia taps: drawn only over the blocks where no tap can pass the shift's
//              0.0015 gate (core/MainBlocks.h), where the shift is exactly zero;
//   kQuiet     FX_QUIET_BLOCK defined: drawn only over blocks (without a shift) that the effect
//              itself reported as quiet, where its optional work draws nothing; the effect's
//              text leaves that work out under the define (CellMarker: no box within reach).
//
// So each variant computes the same picture as the full program for the pixels it draws. Every
// variant a parameter change can select is compiled at GL initialisation, through the program
// cache (instances with the same text share it), and all its uniform locations are looked up
// then too: moving a slider never compiles in a frame.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/Shader.h"

namespace fxmain {

enum VariantBits : unsigned { kNoLook3D = 1u, kNoVol3D = 2u, kNoTaps = 4u, kQuiet = 8u, kVariantCount = 16u };

// The main fragment code with one FX_SKIP_ define in front per bit of skip.
std::string VariantCode(const std::string& code, unsigned skip);

// Which features a main program can leave out at all.
struct VariantFeatures {
  bool look3D = false;  // the effect has the studio 3D look
  bool vol3D = false;   // the effect's text calls vol3D
  bool taps = false;    // the framework's inertia taps are in the wrapper
  bool quiet = false;   // the effect reports quiet blocks
};

// The variants that drop only work that was switched off by the parameters (look and vol3D);
// `taps` says whether this draw needs the inertia taps, `quiet` whether it draws quiet blocks.
unsigned VariantFor(const VariantFeatures& f, float studio3D, float volume3D, bool taps, bool quiet);

class MainPrograms {
 public:
  // Compiles every variant the features allow: vertexText with build(VariantCode(code, skip)),
  // then looks up every name of uniformNames in each. False when one fails to compile.
  bool Compile(const VariantFeatures& features, const std::string& vertexText,
               const std::function<std::string(const std::string&)>& build, const std::string& code,
               const std::vector<std::string>& uniformNames);
  void Release();
  bool Ready() const { return ready_; }
  // The program for a skip set (bits a feature lacks are dropped first).
  ffglex::FFGLShader& Get(unsigned skip);

 private:
  unsigned Normalise(unsigned skip) const;

  VariantFeatures features_;
  ffglex::FFGLShader programs_[kVariantCount];
  bool ready_ = false;
};

}  // namespace fxmain
