#include "jobs/frame_job.h"

#include "frames/frame_channels.h"
#include "frames/image_file.h"
#include "host/frame_access.h"
#include "host/plugin_library.h"

#include <algorithm>
#include <bit>

namespace pixamo::jobs {

namespace {

std::vector<float> maskFor(const FrameJob &job, const FrameRecipe &recipe,
                           const frames::ImageFile &input) {
    if (!recipe.maskFromImage) return masks::maskFromInput(input, recipe.maskChannel);
    return masks::maskFromImage(frames::readImage(job.mask), recipe.maskFrom, input.parts.front());
}

uint64_t markedPixels(const host::FramePlanes &planes) {
    return static_cast<uint64_t>(std::count_if(planes.mask.begin(), planes.mask.end(),
                                               [](float value) { return value != 0.0f; }));
}

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

uint64_t changedPixels(const host::FramePlanes &input, const host::FramePlanes &output) {
    uint64_t changed = 0;
    for (std::size_t i = 0; i < input.pixelCount(); ++i)
        changed += !(sameBits(input.red[i], output.red[i]) && sameBits(input.green[i], output.green[i]) &&
                     sameBits(input.blue[i], output.blue[i]) && sameBits(input.alpha[i], output.alpha[i]));
    return changed;
}

FrameFigures filterFrame(const FrameJob &job, const FrameRecipe &recipe, host::FilterHandle &filter) {
    frames::ImageFile image = frames::readImage(job.input);
    const frames::ColourChannels channels = frames::findColourChannels(image);
    frames::ImagePart &part = image.parts.front();
    const host::FramePlanes planes = frames::framePlanes(part, channels, maskFor(job, recipe, image));

    host::FrameAccess access(planes);
    filter.process(access);
    // The pass writes every pixel at least once; a pass that wrote none could
    // not get memory for its tables.
    if (planes.pixelCount() > 0 && access.colourWrites() == 0)
        throw FrameError(job.input + ": the plug-in wrote nothing (it could not get memory)");

    const FrameFigures figures{markedPixels(planes), changedPixels(planes, access.output())};
    frames::storeFrame(part, channels, access.output());
    frames::stampDateTimeFromFile(image);
    frames::writeImage(job.output, image, recipe.format);
    return figures;
}

}  // namespace

FrameFigures runFrame(const FrameJob &job, const FrameRecipe &recipe, host::FilterHandle &filter) {
    try {
        return filterFrame(job, recipe, filter);
    } catch (const FrameError &) {
        throw;
    } catch (const frames::ImageError &error) {
        throw FrameError(error.what());
    } catch (const host::PluginError &error) {
        throw FrameError(error.what());
    } catch (const std::bad_alloc &) {
        throw FrameError(job.input + ": out of memory");
    }
}

}  // namespace pixamo::jobs
