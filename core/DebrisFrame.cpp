// The debris layer's place in the frame: whether it runs, and what it reads from the frame.
#include "core/FXBase.h"
#include "debris/DebrisLayer.h"

bool FXBase::PrepareDebris(const FXFrame& f) {
  if (fx::DebrisLayer::RowFor(ParamValue("Material", 0.f), autoMaterialIndex) < 0) return false;
  if (!(ParamValue("Debris", 0.f) > 0.001f)) return false;
  if (!debris.ProgramsReady()) return false;
  if (!targetpool::Acquire(debrisPicture, f.renderW, f.renderH)) return false;
  return debris.Prepare(f.renderW, f.renderH);
}

void FXBase::RunDebris(const FXFrame& f) {
  fx::DebrisFrameInputs in;
  in.physTex = bodyPhysics.PhysTexture();
  in.fieldTex = mask.Texture();
  in.useMotion = motionFlag;
  in.motionTex = motionFlag ? motion.Texture() : in.fieldTex;
  in.dt = bodyPhysics.FrameStep();
  in.amount = ParamValue("Debris", 0.f);
  in.inertia = ParamValue("Inertia", 1.f);
  in.collide = ParamValue("Collide", 1.f);
  in.ground = ParamValue("Ground", 1.f);
  in.row = fx::DebrisLayer::RowFor(ParamValue("Material", 0.f), autoMaterialIndex);
  for (int k = 0; k < 4; ++k) in.hostViewport[k] = f.hostViewport[k];
  if (!debrisPicture.Empty()) {
    in.pictureTex = debrisPicture.Texture();
    in.pictureW = debrisPicture.entry->width;
    in.pictureH = debrisPicture.entry->height;
  }
  debris.Run(quad, in);
}
