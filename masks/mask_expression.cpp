#include "masks/mask_expression.h"

#include "masks/cryptomatte_matte.h"
#include "masks/grow_mask.h"

#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pixamo::masks {

namespace {

// The images of the file terms, taken in turn.
struct MaskImages {
    const std::vector<frames::ImageFile> &images;
    std::size_t next = 0;

    const frames::ImageFile &take() {
        if (next >= images.size()) throw std::logic_error("fewer mask images than mask files");
        return images[next++];
    }
};

std::vector<float> termValues(const MaskRecipe &recipe, const MaskTerm &term, const frames::ImageFile &input,
                              MaskImages &images, const frames::Window &on) {
    switch (term.kind) {
    case MaskTerm::channel: return maskFromInput(input, term.text, on);
    case MaskTerm::file: return maskFromImage(images.take(), recipe.from, input.parts.front().spec, on);
    case MaskTerm::crypto: return cryptomatteMatte(input, term.selection, recipe.allowEmpty, on);
    }
    return {};
}

// Every part's data window: a part may store pixels that the first does
// not, and each is filtered with these marks.
frames::Window partsWindow(const frames::ImageFile &input) {
    frames::Window window;
    for (const frames::ImagePart &part : input.parts) window = frames::enclosing(window, frames::dataWindow(part.spec));
    return window;
}

// Where the sources are laid and combined: the parts' window, and around
// it, within the growth's reach, what the mask files store beyond it, so
// that a mark just outside a cropped frame still grows into it. The
// frame's own channels lie within the parts' window.
frames::Window combinedWindow(const MaskRecipe &recipe, const frames::Window &parts,
                              const std::vector<frames::ImageFile> &maskImages) {
    if (recipe.grow <= 0) return parts;
    frames::Window stored = parts;
    for (const frames::ImageFile &image : maskImages)
        stored = frames::enclosing(stored, frames::dataWindow(image.parts.front().spec));
    return frames::overlap(stored, frames::grownBy(parts, recipe.grow));
}

// Step (1): what one source marks, laid onto the plane: set for a uniting
// source, cleared for a subtracted one. Sixteen values at a time: this runs
// over every pixel of every frame. A NaN is not 0 and not above a threshold.
void applyTerm(const MaskRecipe &recipe, const std::vector<float> &values, bool subtract, MaskMarks &plane) {
    const std::size_t count = std::min(values.size(), plane.marks.size());
    const bool threshold = recipe.threshold.has_value();
    const float limit = recipe.threshold.value_or(0.0f);
    const uint8_t mark = subtract ? 0 : 1;
    uint8_t *marks = plane.marks.data();
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128 bound = _mm_set1_ps(limit), zero = _mm_setzero_ps();
    const __m128i set = _mm_set1_epi8(static_cast<char>(mark));
    for (; i + 16 <= count; i += 16) {
        __m128i marked[4];
        for (std::size_t q = 0; q < 4; ++q) {
            const __m128 four = _mm_loadu_ps(values.data() + i + 4 * q);
            marked[q] = _mm_castps_si128(threshold ? _mm_cmpgt_ps(four, bound) : _mm_cmpneq_ps(four, zero));
        }
        // All ones or none a value, narrowed to a byte each.
        const __m128i bytes =
            _mm_packs_epi16(_mm_packs_epi32(marked[0], marked[1]), _mm_packs_epi32(marked[2], marked[3]));
        __m128i *at = reinterpret_cast<__m128i *>(marks + i);
        const __m128i was = _mm_loadu_si128(at);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(bytes, set), _mm_andnot_si128(bytes, was)));
    }
#endif
    for (; i < count; ++i) {
        const bool marked = threshold ? values[i] > limit : values[i] != 0.0f;
        if (marked) marks[i] = mark;
    }
}

}  // namespace

std::vector<const MaskTerm *> MaskRecipe::fileTerms() const {
    std::vector<const MaskTerm *> files;
    for (const std::vector<MaskTerm> *terms : {&unite, &subtract})
        for (const MaskTerm &term : *terms)
            if (term.kind == MaskTerm::file) files.push_back(&term);
    return files;
}

MaskMarks combineMask(const MaskRecipe &recipe, int width, int height, const TermValues &valuesOf) {
    MaskMarks plane(width, height);
    for (const MaskTerm &term : recipe.unite) applyTerm(recipe, valuesOf(term), false, plane);
    for (const MaskTerm &term : recipe.subtract) applyTerm(recipe, valuesOf(term), true, plane);
    if (recipe.invert)
        for (uint8_t &mark : plane.marks) mark ^= 1;
    growMask(plane, recipe.grow);
    return plane;
}

FrameMarks evaluateMask(const MaskRecipe &recipe, const frames::ImageFile &input,
                        const std::vector<frames::ImageFile> &maskImages) {
    const frames::Window parts = partsWindow(input), combined = combinedWindow(recipe, parts, maskImages);
    MaskImages images{maskImages};
    MaskMarks marks = combineMask(recipe, combined.width, combined.height, [&](const MaskTerm &term) {
        return termValues(recipe, term, input, images, combined);
    });
    if (combined != parts) marks.marks = frames::placedOn(marks.marks, combined, parts);
    marks.width = parts.width, marks.height = parts.height;
    return {input.path, std::move(marks), parts, frames::displayWindow(input.parts.front().spec)};
}

}  // namespace pixamo::masks
