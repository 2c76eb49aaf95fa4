#include "jobs/frame_job.h"

#include "frames/frame_channels.h"
#include "frames/image_file.h"
#include "host/frame_access.h"
#include "host/plugin_library.h"

namespace pixamo::jobs {

namespace {

std::vector<float> maskFor(const FrameJob &job, const FrameRecipe &recipe,
                           const frames::ImageFile &input) {
    if (!recipe.maskFromImage) return masks::maskFromInput(input, recipe.maskChannel);
    return masks::maskFromImage(frames::readImage(job.mask), recipe.maskFrom, input.parts.front());
}

void filterFrame(const FrameJob &job, const FrameRecipe &recipe, host::FilterHandle &filter) {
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

    frames::storeFrame(part, channels, access.output());
    frames::stampDateTimeFromFile(image);
    frames::writeImage(job.output, image, recipe.format);
}

}  // namespace

void runFrame(const FrameJob &job, const FrameRecipe &recipe, host::FilterHandle &filter) {
    try {
        filterFrame(job, recipe, filter);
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
