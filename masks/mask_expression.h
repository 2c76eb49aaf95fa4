// A frame's marks from its mask recipe, steps (1) to (5) of mask_recipe.h.
#pragma once

#include "frames/image_file.h"
#include "masks/mask_marks.h"
#include "masks/mask_recipe.h"
#include "masks/mask_source.h"

#include <functional>
#include <vector>

namespace pixamo::masks {

// What one term of the recipe gives for each pixel of the plane.
using TermValues = std::function<std::vector<float>(const MaskTerm &)>;

// Steps (1) to (5) on a plane of this size, asking for each term's values
// in the recipe's order, uniting terms before subtracted ones. Sources
// other than an image's own channels (a movie's mattes) meet the recipe
// here.
MaskMarks combineMask(const MaskRecipe &recipe, int width, int height, const TermValues &valuesOf);

// The frame's marks over the data windows of all its parts. maskImages
// holds the images of the recipe's file terms, in the order of
// fileTerms(). Throws frames::ImageError naming the file at fault.
FrameMarks evaluateMask(const MaskRecipe &recipe, const frames::ImageFile &input,
                       const std::vector<frames::ImageFile> &maskImages);

}  // namespace pixamo::masks
