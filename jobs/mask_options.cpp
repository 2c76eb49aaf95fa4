/*
 * Builds a mask recipe from option texts, turning each into a term that is either united or
 * subtracted. Small helpers check one kind of text each and report a bad one as a UsageError
 * carrying the flag it was typed after. Texts are checked here without opening the mask files. The
 * hold count is not part of the recipe and is read separately by holdOf().
 */
#include "jobs/mask_options.h"

#include "jobs/settings_flags.h"
#include "jobs/usage_error.h"

#include <cmath>
#include <stdexcept>

namespace pixamo::jobs {

namespace {

masks::MaskTerm channelTerm(const std::string &name) {
    if (name.empty()) throw UsageError("--mask-channel: the name is empty");
    return {masks::MaskTerm::channel, name, {}};
}

masks::MaskTerm fileTerm(const std::string &flag, const std::string &path) {
    if (path.empty()) throw UsageError(flag + ": the file name is empty");
    return {masks::MaskTerm::file, path, {}};
}

masks::MaskTerm cryptoTerm(const std::string &flag, const std::string &text) {
    // The parser knows nothing of flags, so its invalid_argument is turned into a UsageError that
    // names the flag and the text.
    try {
        return {masks::MaskTerm::crypto, text, masks::parseCryptoSelection(text)};
    } catch (const std::invalid_argument &error) {
        throw UsageError(flag + ": \"" + text + "\": " + error.what());
    }
}

int32_t countFlag(const std::string &flag, const std::optional<std::string> &text) {
    // An option not given means 0, the same as typing 0.
    if (!text) return 0;
    const int32_t value = parseIntegerFlag(flag, *text);
    if (value < 0) throw UsageError(flag + ": \"" + *text + "\" must be at least 0");
    return value;
}

// A mask value is marked when it exceeds the threshold, and nothing
// exceeds a NaN: such a threshold would send every frame out unfiltered.
float thresholdOf(const std::string &text) {
    const float threshold = parseRealFlag("--mask-threshold", text);
    if (std::isnan(threshold))
        throw UsageError("--mask-threshold: \"" + text + "\": no mask value is above a NaN, so it would mark no pixel");
    return threshold;
}

}  // namespace

masks::MaskRecipe maskRecipeOf(const MaskOptions &options) {
    masks::MaskRecipe recipe;
    // Emptied first, so that no source the recipe starts with is united with those asked for, and
    // so that the test for an empty list below means that no source was given.
    recipe.unite.clear();
    // Terms are grouped by kind: channels, then files, then cryptos. The typed order is kept
    // within a kind but not between kinds.
    for (const std::string &name : options.channels) recipe.unite.push_back(channelTerm(name));
    for (const std::string &path : options.files) recipe.unite.push_back(fileTerm("--mask", path));
    for (const std::string &text : options.cryptos) recipe.unite.push_back(cryptoTerm("--mask-crypto", text));
    // Subtract options do not count as a source: with --subtract-mask alone, the file is taken
    // away from the "mask" channel.
    if (recipe.unite.empty()) recipe.unite.push_back(channelTerm("mask"));
    for (const std::string &path : options.subtractFiles)
        recipe.subtract.push_back(fileTerm("--subtract-mask", path));
    for (const std::string &text : options.subtractCryptos)
        recipe.subtract.push_back(cryptoTerm("--subtract-crypto", text));

    // The setting says how a mask file is read, so it is refused when no file is either united or
    // subtracted.
    if (options.from) {
        if (options.files.empty() && options.subtractFiles.empty())
            throw UsageError("--mask-from needs --mask FILE");
        try {
            recipe.from = masks::MaskFrom::parse(*options.from);
        } catch (const std::invalid_argument &error) {
            throw UsageError(error.what());
        }
    }
    // Without the option the recipe keeps its own default threshold.
    if (options.threshold) recipe.threshold = thresholdOf(*options.threshold);
    recipe.invert = options.invert;
    recipe.grow = countFlag("--grow", options.grow);
    recipe.allowEmpty = options.allowEmpty;
    return recipe;
}

int32_t holdOf(const MaskOptions &options) { return countFlag("--hold", options.hold); }

}  // namespace pixamo::jobs
