// The order of the mask steps: each source marks by its value (or above the
// threshold), sources unite, subtracted ones are taken away, then inversion
// and growth.
#include "frames/image_file.h"
#include "masks/mask_expression.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace pixamo::masks::testing {
namespace {

// Evaluates mask recipes on rows of known values and compares the marked pixels. The fixture
// writes an input with channels a and b and a separate matte, and marks() runs evaluateMask() on
// them and draws the result as # and dots. A further test calls combineMask() directly with values
// held in memory, to check the marking rule on zeros, NaNs, infinities and values near the
// threshold.
constexpr int width = 8, height = 1;

class MaskExpression : public ::testing::Test {
protected:
    void SetUp() override {
        // a: 0.5 on x 0-3; b: 0.2 on x 2-5; c (a file's luminance): 1 on x 3.
        input_ = write("in.exr", {"R", "G", "B", "a", "b"}, [](int c, int x) {
            // The numbers are positions in the channel list above: 3 is a, 4 is b.
            if (c == 3) return x < 4 ? 0.5f : 0.0f;
            if (c == 4) return x >= 2 && x < 6 ? 0.2f : 0.0f;
            return 0.1f;
        });
        matte_ = write("matte.exr", {"Y"}, [](int, int x) { return x == 3 ? 1.0f : 0.0f; });
    }

    // value(c, x) supplies the pixel of channel c at x; the image is a single row, so x alone
    // places it.
    template <typename Value>
    frames::ImageFile write(const std::string &name, const std::vector<std::string> &channels, Value value) {
        OIIO::ImageSpec spec(width, height, static_cast<int>(channels.size()), OIIO::TypeFloat);
        spec.channelnames = channels;
        frames::ImagePart part{spec, frames::PixelBytes(spec.image_bytes(), std::byte{0})};
        for (int c = 0; c < spec.nchannels; ++c) {
            std::vector<float> values;
            for (int x = 0; x < width; ++x) values.push_back(value(c, x));
            part.setChannel(c, values);
        }
        const std::string path = folder_ / name;
        frames::writeImage(path, frames::ImageFile{path, {part}});
        return frames::readImage(path);
    }

    std::string marks(const MaskRecipe &recipe) {
        std::vector<frames::ImageFile> images;
        // evaluateMask() is given one image per file term; here each of them is the same matte.
        for (std::size_t i = 0; i < recipe.fileTerms().size(); ++i) images.push_back(matte_);
        const FrameMarks mask = evaluateMask(recipe, input_, images);
        std::string text;
        for (uint8_t mark : mask.marks.marks) text += mark ? '#' : '.';
        return text;
    }

    static MaskTerm channel(const char *name) { return {MaskTerm::channel, name, {}}; }
    static MaskTerm file() { return {MaskTerm::file, "matte.exr", {}}; }

    pixamo::testing::TempFolder folder_;
    // Filled by SetUp(), which GoogleTest runs before each test of the fixture.
    frames::ImageFile input_, matte_;
};

TEST_F(MaskExpression, StepsInTheirOrder) {
    struct Case {
        std::vector<MaskTerm> unite, subtract;
        // Empty means that any value other than zero marks.
        std::optional<float> threshold;
        bool invert;
        int grow;
        const char *marks;
    };
    // The rows tell the order apart. b inverted marks 0-1 and 6-7, and growth by 1 then gives
    // ###..###; growing first would leave #......#. In the last row the threshold 0.1 applies to
    // both sources, so a on 0-3 loses 2 and 3 to b.
    const Case cases[] = {
        {{channel("a")}, {}, {}, false, 0, "####...."},
        {{channel("a"), channel("b")}, {}, {}, false, 0, "######.."},
        {{channel("a"), channel("b")}, {}, 0.3f, false, 0, "####...."},
        {{channel("b")}, {file()}, {}, false, 0, "..#.##.."},
        {{channel("a"), channel("b")}, {file()}, {}, true, 0, "...#..##"},
        {{channel("b")}, {}, {}, true, 1, "###..###"},
        {{file()}, {}, {}, false, 2, ".#####.."},
        {{channel("a")}, {channel("b")}, 0.1f, false, 0, "##......"},
    };
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        MaskRecipe recipe;
        recipe.unite = cases[row].unite;
        recipe.subtract = cases[row].subtract;
        recipe.threshold = cases[row].threshold;
        recipe.invert = cases[row].invert;
        recipe.grow = cases[row].grow;
        EXPECT_EQ(marks(recipe), cases[row].marks) << "row " << row;
    }
}

// Every value marks by the same rule wherever it lies in a long row: 0 and
// -0 never, a NaN without a threshold only, each value against the
// threshold in single precision; subtracted sources clear what they mark.
TEST(MaskTerms, EveryValueOfALongRowMarksByTheRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 1e-45f becomes the smallest subnormal float, which must still count as nonzero. The values
    // around 0.25 lie just above and just below one of the thresholds.
    const float kinds[] = {0.0f, -0.0f, nan, -nan, inf, -inf, 1e-45f,
                           -1e-45f, 0.25f, 0.2500001f, 0.2499999f, 1.0f, -1.0f};
    // Four rounds of the 13 values and one more, so each value turns up at several positions, and
    // the length is no multiple of a usual block size.
    const int length = 53;
    std::vector<float> united(length), subtracted(length);
    for (std::size_t i = 0; i < united.size(); ++i) {
        united[i] = kinds[i % std::size(kinds)];
        // 5 and 13 share no factor, so each value is subtracted once in 13 positions, against a
        // different partner: at i = 1 it is 0.25 from -0.
        subtracted[i] = kinds[(i * 5 + 3) % std::size(kinds)];
    }
    // A NaN differs from 0 and so marks without a threshold, but no comparison with > holds for
    // it. The comparison is strict: 0.25 does not mark at threshold 0.25.
    const auto marks = [](float value, std::optional<float> threshold) {
        return threshold ? value > *threshold : value != 0.0f;
    };
    // Above -1 even 0 and -0 mark, while -1 itself does not.
    const std::optional<float> thresholds[] = {std::nullopt, 0.25f, -1.0f};
    for (const std::optional<float> &threshold : thresholds)
        for (const bool subtract : {false, true}) {
            MaskRecipe recipe;
            recipe.unite = {{MaskTerm::channel, "a", {}}};
            if (subtract) recipe.subtract = {{MaskTerm::channel, "b", {}}};
            recipe.threshold = threshold;
            // The callback supplies the values of a term, so no image is needed here.
            const MaskMarks plane = combineMask(recipe, length, 1, [&](const MaskTerm &term) {
                return term.text == "a" ? united : subtracted;
            });
            for (std::size_t i = 0; i < united.size(); ++i) {
                const bool expected = marks(united[i], threshold) && !(subtract && marks(subtracted[i], threshold));
                EXPECT_EQ(plane.marks[i], expected ? 1 : 0)
                    << "value " << united[i] << " less " << subtracted[i] << " at " << i << ", threshold "
                    << threshold.value_or(0.0f) << (threshold ? "" : " (none)") << (subtract ? ", subtracting" : "");
            }
        }
}

TEST_F(MaskExpression, DefaultIsTheMaskChannel) {
    // A recipe without sources does not give an empty mask: it still looks for one, and the input,
    // with R, G, B, a and b, has none to offer.
    EXPECT_THROW(marks(MaskRecipe{}), frames::ImageError);
}

}  // namespace
}  // namespace pixamo::masks::testing
