#pragma once

// The encoder settings of the program's JPEGs, shared by the encoders of this folder that must
// give the same coefficients. Include after <jpeglib.h>.

namespace tesserine::jpeg_internal {

// Baseline YCbCr (libjpeg's default 4:2:0 sampling) of a width x height RGB picture at
// `quality`, with the exact integer DCT. `cinfo` is created, its destination set.
inline void SetPictureEncoding(j_compress_ptr cinfo, int width, int height, int quality) {
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  cinfo->dct_method = JDCT_ISLOW;
}

}  // namespace tesserine::jpeg_internal
