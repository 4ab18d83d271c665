#include "effects/CellMarker.h"

#include "effects/CellMarkerShader.h"

XEMA_CellMarker::XEMA_CellMarker() {
  // The boxes sit where the motion field is high.
  motionFlag = true;

  using ffglqs::ParamRange;
  AddParam(ParamRange::Create("Desat", 0.7f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Cell", 0.06f, {0.02f, 0.2f}));
  AddParam(ParamRange::Create("Threshold", 0.3f, {0.02f, 0.98f}));
  AddParam(ParamRange::Create("Amount", 0.75f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Fill", 0.9f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Glitch", 0.85f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Lines", 0.7f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Mono", 0.25f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Rate", 4.f, {0.f, 20.f}));
  AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Motion_Decay", 0.9f, {0.f, 0.99f}));
  AddParam(ParamRange::Create("Volume_3D", 0.f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Mix", 1.f, {0.f, 1.f}));

  SetupEffect(fx::kCellMarkerShader, true, 9, 2);
}
