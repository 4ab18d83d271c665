#include "shaders/Library.h"

namespace fxshaders {

// Runs around the effect's entry point (renamed fxMainQvo). Studio_3D, Motion_Mode and Motion
// exist only when their switch is 1, so they are named only inside it. FX_SKIP_TAPS and
// FX_SKIP_LOOK3D are defined by the main program variants that leave out the inertia shift or
// the studio look where it is known to be zero or off (core/MainVariants.h).
const char* const kMainWrapper = R"GLSL(
// ---- main wrapper ----
void main() {
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA && !defined(FX_SKIP_TAPS)
    // Ride the body with lag and overshoot; the displacement is low-passed so that the body
    // moves as one piece.
    if (Inertia > 0.0) {
        vec2 Dm;
        if (fxInertiaPre > 0.5) {
            Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        } else {
            // Nine taps on a golden-angle spiral, the centre weighted twice.
            Dm = 2.0 * inertiaD(uv0);
            for (int k = 1; k < 9; ++k) {
                float a = 2.39996 * float(k);
                float r = 0.04 * sqrt(float(k) / 8.0);
                Dm += inertiaD(uv0 + vec2(cos(a) * r * resolution.y / resolution.x, sin(a) * r));
            }
            Dm /= 10.0;
        }
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        Dm *= smoothstep(0.0015, 0.005, dl);  // no micro-jitter at rest
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif
    fxMainQvo();
#if FX_MAKE_3D && !defined(FX_SKIP_LOOK3D)
    // Written as a loop that runs once while Studio_3D is on. This does not make the look free
    // while it is off: rasterizers that run both sides of a branch (llvmpipe) also run the body
    // of a loop that no invocation enters, once. The main program variants without the look
    // (FX_SKIP_LOOK3D) are what spare it.
    int fxLook3D = Studio_3D > 0.001 ? 1 : 0;
    while (fxLook3D > 0) {
        fragColor = make3DPM(fragColor, uv0, 0.9 * Studio_3D, 0.6 * Studio_3D, 0.7 * Studio_3D);
        fxLook3D--;
    }
#endif
#if FX_MOTION_REVEAL
    // Only the moving parts show the effect; elsewhere the input shows through.
    if (Motion_Mode > 0.5 && Motion > 0.001) {
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
    }
#endif
#if FX_BRAND
    fragColor = brandScreen(fragColor, uv0);
#endif
}
)GLSL";

}  // namespace fxshaders
