// CellMarker: tracking-display boxes over the moving parts of the picture.
#pragma once

#include "core/FXBase.h"

class XEMA_CellMarker : public FXBase {
 public:
  XEMA_CellMarker();
  ~XEMA_CellMarker() override = default;
};
