// The tiled debris composite: the picture of the plain composite (every piece visited at every
// pixel) drawn while visiting at each pixel only the pieces that can touch it.
//
// Per frame, three small steps and one draw per block class:
// 1. Piece pass (96 x 15 texels): each piece's Look (everything of its drawing that is the same
//    at every pixel: centre, reach, turn, light, fades, flat colours), its visible region and its
//    floor-shadow terms (and for gas, the terms of its lobes' bound), computed once with the same
//    GLSL the plain composite runs per pixel. The rows the block programs read are copied into a
//    uniform buffer (a pixel-buffer read that stays on the GPU): the software renderer reads
//    uniforms far more cheaply than texels.
// 2. Tile pass (one texel per 32 x 32 pixel tile of the output; on saved walkers states 32 beat 64,
//    and 16 lost more on its four times as many quads than it saved in shading): a mask of the living
//    pieces whose reach disc and visible region (outside which its coverage is at most 0.001,
//    DebrisTiles.cpp) both meet the tile, and for tiles in the bottom 8 % a mask of the pieces whose
//    floor shadow can reach it. The masks of blocks of 8 x 8 tiles come first, so that each tile
//    tests only the pieces near its block (16-pixel tiles, measured again with the blocks, still
//    cost as much as they saved: 28 % fewer pieces shaded, as many more quads and masks). Gas
//    puffs, big, soft and overlapping, get a tile pass of their own: a piece whose disc meets the
//    tile is kept only where a bound built from its three lobes, measured in the puff's own
//    turned and blurred frame, passes the drawing threshold. Then a small pass makes the same
//    masks for each quarter of a tile from its tile's pieces, and the pixels walk their quarter's
//    mask (the renderer shades a block of pixels for the most pieces any of them walks, so a
//    smaller area shades fewer); the tile's class still decides which program draws it.
// 3. Block draws: quads made from gl_VertexID, one per tile, in squares of 2 x 2 tiles; the vertex
//    shader reads the tile's masks and keeps the quad only in the draw of its class (no piece,
//    pieces, shadow, both). A square whose tiles all have nothing of the debris is drawn as one
//    quad. Tiles without a piece are drawn by a program that only writes the effect picture (texel
//    by texel when it has the output's size; not at all when the output already holds it, see
//    DebrisCompositeInputs::outputHoldsPicture), and the piece programs are compiled for one material
//    each, its numbers written into the text as constants: on the software renderer every branch
//    and every loop costs the same whether taken or not, so the saving has to come from pixels not
//    drawn and programs without the unused work (a glowing material, for one, then reads no room
//    light around the pixel). A material that is not a row of the table has no program: such a
//    frame shows the effect picture alone.
//
// Why the picture is the same: the plain composite skips a piece at a pixel when the pixel lies
// farther than the piece's reach from its centre or the piece is dead, and adds nothing where its
// coverage is 0.001 or less; a piece left out of a tile's mask is one that is dead, or whose reach
// disc misses the whole tile (with a small margin), or whose coverage is provably at most 0.001
// over the whole tile, so it adds nothing at any pixel of the tile. The pieces left are visited in
// index order, as before, and drawn by the same shadeLook from the same Look (gas by shadeGas, the
// same arithmetic without a branch). The floor shadow is a maximum over
// pieces; a piece is left out of a tile only where its shadow stays below 1e-3 over the whole tile,
// so the shadow's alpha differs by less than 1e-3, under one step of an 8-bit output.
#pragma once

#include <GL/glew.h>

#include "host/FBO.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

struct DebrisCompositeInputs;

class DebrisTiles {
 public:
  static constexpr int kTilePx = 32;  // pixels per tile side
  static constexpr int kRows = 10;  // the rows of kDebrisMaterials
  static constexpr int kCoarseTiles = 8;  // tiles to a side of the blocks whose masks come first

  DebrisTiles() = default;
  DebrisTiles(const DebrisTiles&) = delete;
  DebrisTiles& operator=(const DebrisTiles&) = delete;

  // Every program (each piece program once per material), the piece target and the vertex array.
  bool Compile();
  void Release();
  bool IsReady() const { return ready_; }

  // Draws into the bound framebuffer over the current viewport. Makes the tile target on the
  // first draw at a new output size; if that fails the frame shows the effect picture alone.
  void Draw(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in);

  // For tests and the benchmark: the masks of the last draw (RGBA32F, 24 pieces to a channel),
  // tilesX x tilesY piece masks and above them the shadow rows; 0 before the first draw.
  GLuint MaskTexture() const { return tileTarget_.GetTextureID(); }
  // The pieces are walked by the masks of each tile's quarters (2 tilesX x 2 tilesY, laid out
  // as above).
  GLuint QuarterMaskTexture() const { return quarterTarget_.GetTextureID(); }

 private:
  bool EnsureTileTarget(int tilesX, int tilesY, int rows);
  void DrawWholeCopy(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in,
                     const GLint view[4]);

  ffglex::FFGLShader piecePass_;
  ffglex::FFGLShader tilePass_;        // piece masks
  ffglex::FFGLShader gasTilePass_;     // piece masks of gas puffs, by their lobes
  ffglex::FFGLShader quarterPass_;     // piece masks of each quarter of a tile, from the tile's mask
  ffglex::FFGLShader gasQuarterPass_;  // the same for gas puffs, by their lobes
  ffglex::FFGLShader shadowTilePass_;  // floor-shadow masks
  ffglex::FFGLShader copyBlocks_;    // tiles with nothing of the debris: the effect picture
  ffglex::FFGLShader copySameSizeBlocks_;  // the same, when the picture has the output's size
  ffglex::FFGLShader shadowBlocks_;  // floor tiles with a shadow but no piece
  ffglex::FFGLShader pieceBlocks_[kRows];
  ffglex::FFGLShader bothBlocks_[kRows];  // floor tiles with pieces and a shadow
  ffglex::FFGLShader copyWhole_;            // the effect picture over the whole viewport
  ffglex::FFGLFBO pieceTarget_;             // 96 x 15, RGBA32F
  ffglex::FFGLFBO tileTarget_;              // tilesX x (tilesY + shadow rows), RGBA32F
  ffglex::FFGLFBO quarterTarget_;           // 2 tilesX x 2 tilesY, RGBA32F: masks of tile quarters
  ffglex::FFGLFBO coarseTarget_;            // the masks of blocks of kCoarseTiles x kCoarseTiles tiles
  GLuint vao_ = 0;
  GLuint lookBuffer_ = 0;  // the piece rows the block programs read, as a uniform buffer
  bool ready_ = false;
};

}  // namespace fx
