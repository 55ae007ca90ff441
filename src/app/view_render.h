#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>

#include "imaging/image.h"

namespace tesserine {

// Where the picture lies on screen: its top-left corner in frame pixels and the display scale
// (1 = one frame pixel a picture pixel).
struct ViewPlacement {
  QPointF origin;
  double scale = 1.0;
  int picture_width = 0;
  int picture_height = 0;
};

enum class RenderQuality {
  kFast,    // nearest pixel: while the wheel turns
  kSmooth,  // bilinear: once it has stopped
};

// Draws the frame pixels of `area` (an RGB32 frame) from `source`, a copy of the picture at any
// reduction (the pyramid's levels). Only `area` is touched.
void RenderPicture(const Image& source, const ViewPlacement& placement, const QRect& area,
                   RenderQuality quality, QImage& frame);

// Draws the frame pixels of `area` from `source`, whose top-left corner lies at `origin` (frame
// pixels), `step` being the source pixels one frame pixel spans along each side: a part of a
// picture (tiles of a poster put together) drawn where it lies. Frame pixels past the source's
// edges take its edge pixels. Only `area` is touched.
void RenderSource(const Image& source, QPointF origin, QPointF step, const QRect& area,
                  RenderQuality quality, QImage& frame);

}  // namespace tesserine
