// Fragment texts of the analysis passes; each is defined next to the code that draws it.
#pragma once

namespace fx {

extern const char* const kMaskFS;        // fields/MaskField.cpp
extern const char* const kBlurFS;        // fields/MaskField.cpp
extern const char* const kMaskSmoothFS;  // fields/MaskField.cpp
extern const char* const kStabiliseFS;   // fields/Stabiliser.cpp
extern const char* const kRevealFS;      // fields/Reveal.cpp
extern const char* const kMotionFS;      // fields/MotionField.cpp
extern const char* const kPhysicsFS;     // fields/Physics.cpp
extern const char* const kInertiaFS;     // fields/Physics.cpp
extern const char* const kDisplacementSmoothFS;  // fields/DisplacementSmooth.cpp
extern const char* const kBodySumFS;             // fields/DisplacementSmooth.cpp
extern const char* const kBodySpreadFS;          // fields/DisplacementSmooth.cpp
extern const char* const kBodyMemberFS;          // fields/DisplacementSmooth.cpp
extern const char* const kFieldCopyFS;           // fields/DisplacementSmooth.cpp
extern const char* const kFullFrameBlurFS;       // fields/FullFrameBlur.cpp
extern const char* const kFlowTermsFS;           // fields/FlowTerms.cpp
extern const char* const kNeighbourPackFS;       // fields/NeighbourPack.cpp
extern const char* const kFieldTailFS;           // fields/FieldTail.cpp
constexpr int kFlowMargin = 4;  // texels of the flow-terms target beyond each field edge

}  // namespace fx
