// The debris layer's place in the frame: whether it runs, and what it reads from the frame.
#include "core/FXBase.h"
#include "debris/DebrisLayer.h"
#include "host/Scoped.h"

namespace {

// Whether the bound draw framebuffer's picture copies byte for byte into the debris picture
// target (RGBA8): a framebuffer object with one sample and a linear 8-bit unsigned normalised
// RGBA colour buffer, no scissor. The default framebuffer and any other kind keep the long way.
bool HostPictureCopies() {
  GLint host = 0, samples = 1, buffer = GL_NONE;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &host);
  glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
  glGetIntegerv(GL_DRAW_BUFFER0, &buffer);
  // The draw buffer GL reports is one it accepted; only a colour attachment is ours to read.
  if (host == 0 || samples != 0 || glIsEnabled(GL_SCISSOR_TEST)) return false;
  if (buffer < GL_COLOR_ATTACHMENT0 || buffer > GL_COLOR_ATTACHMENT0 + 31) return false;
  const GLenum colour = static_cast<GLenum>(buffer);
  auto query = [colour](GLenum what) {
    GLint v = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, colour, what, &v);
    return v;
  };
  if (query(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) == GL_NONE) return false;
  return query(GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE) == 8 && query(GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE) == 8 &&
         query(GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE) == 8 && query(GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE) == 8 &&
         query(GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE) == GL_UNSIGNED_NORMALIZED &&
         query(GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING) == GL_LINEAR;
}

// Copies the host viewport of the bound draw framebuffer into the target's framebuffer at the
// origin; every binding and the host framebuffer's read buffer are as they were afterwards.
void CopyHostPicture(const GLint viewport[4], GLuint targetFbo) {
  GLint host = 0, buffer = GL_NONE;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &host);
  glGetIntegerv(GL_DRAW_BUFFER0, &buffer);
  ffglex::ScopedFBOBinding target(targetFbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(host));
  GLint read = GL_NONE;
  glGetIntegerv(GL_READ_BUFFER, &read);
  if (read != buffer) glReadBuffer(static_cast<GLenum>(buffer));
  const GLint x = viewport[0], y = viewport[1], w = viewport[2], h = viewport[3];
  glBlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (read != buffer) glReadBuffer(static_cast<GLenum>(read));
}

}  // namespace

bool FXBase::PrepareDebris(const FXFrame& f) {
  if (fx::DebrisLayer::RowFor(ParamValue("Material", 0.f), autoMaterialIndex) < 0) return false;
  if (!(ParamValue("Debris", 0.f) > 0.001f)) return false;
  if (!debris.ProgramsReady()) return false;
  if (!targetpool::Acquire(debrisPicture, f.renderW, f.renderH)) return false;
  return debris.Prepare(f.renderW, f.renderH);
}

// The long way draws the main pass into the debris picture and every output pixel by the
// composite, most of them a plain copy of that picture. At full size, at the stored viewport's
// size (the main pass then draws exactly what it draws into the target) and into a host
// framebuffer that copies byte for byte, the main pass draws into the host framebuffer instead,
// one copy takes the picture from there for the layer to read, and the composite draws only the
// tiles with something of the debris: the same output, without the shaded copy.
bool FXBase::DebrisCanDrawOverHost(const FXFrame& f) const {
  const FFGLViewportStruct& stored = GetViewport();
  return !f.scaled && f.renderW == f.hostViewport[2] && f.renderH == f.hostViewport[3] &&
         static_cast<GLint>(stored.width) == f.renderW && static_cast<GLint>(stored.height) == f.renderH &&
         HostPictureCopies();
}

void FXBase::RunDebris(const FXFrame& f) {
  if (f.debrisOverHost) CopyHostPicture(f.hostViewport, debrisPicture.Framebuffer());
  fx::DebrisFrameInputs in;
  in.outputHoldsPicture = f.debrisOverHost;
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
