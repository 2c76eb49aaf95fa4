// Growing marks by a disk: a pixel is marked when a marked pixel lies
// within radius pixels of it (dx² + dy² <= radius², exactly), so that
// antialiased edges and motion blur do not leak past the border.
#pragma once

#include "masks/mask_marks.h"

#include <cstdint>

namespace pixamo::masks {

// Linear in the plane's area whatever the radius: an exact squared
// Euclidean distance transform (column distances, then the lower envelope
// of parabolas along each row), compared with radius². A radius of 0 or
// less leaves the plane as it is.
void growMask(MaskMarks &plane, int32_t radius);

}  // namespace pixamo::masks
