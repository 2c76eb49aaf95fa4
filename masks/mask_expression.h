// A frame's marks from its mask recipe, steps (1) to (5) of mask_recipe.h.
#pragma once

#include "frames/image_file.h"
#include "masks/mask_marks.h"
#include "masks/mask_recipe.h"

#include <vector>

namespace pixamo::masks {

// maskImages holds the images of the recipe's file terms, in the order of
// fileTerms(). Throws frames::ImageError naming the file at fault.
MaskMarks evaluateMask(const MaskRecipe &recipe, const frames::ImageFile &input,
                       const std::vector<frames::ImageFile> &maskImages);

}  // namespace pixamo::masks
