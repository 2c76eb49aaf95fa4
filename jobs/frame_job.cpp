#include "jobs/frame_job.h"

#include "frames/frame_channels.h"
#include "frames/frame_memory.h"
#include "frames/image_file.h"
#include "frames/output_header.h"
#include "frames/tile_grid.h"
#include "host/frame_access.h"
#include "host/plugin_library.h"
#include "host/scene_states.h"
#include "jobs/mask_hold.h"
#include "masks/mask_expression.h"
#include "masks/mask_source.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace pixamo::jobs {

namespace {

// Steps (6) and (7): the hold, then the check for an empty mask.
masks::FrameMarks finalMask(const FrameJob &job, const FrameRecipe &recipe, const frames::ImageFile &input,
                            MaskHold *hold) {
    masks::FrameMarks mask = hold ? hold->heldMask(job, input) : frameMask(job, recipe, input);
    if (recipe.requireMask && mask.marks.markedCount() == 0)
        throw FrameError(job.input + ": the mask marks no pixel (--require-mask)");
    return mask;
}

// The names of the channels the recipe's mask is made from.
std::vector<std::string> maskChannelNames(const FrameRecipe &recipe) {
    std::vector<std::string> names;
    for (const std::vector<masks::MaskTerm> *terms : {&recipe.mask.unite, &recipe.mask.subtract})
        for (const masks::MaskTerm &term : *terms)
            if (term.kind == masks::MaskTerm::channel) names.push_back(term.text);
    return names;
}

// Colour layers less those that hold a mask channel of the recipe.
std::vector<frames::ColourLayer> withoutMaskLayers(std::vector<frames::ColourLayer> layers,
                                                   const FrameRecipe &recipe, const frames::ImageFile &input) {
    for (const std::string &name : maskChannelNames(recipe))
        if (const frames::PartChannel found = frames::findChannel(input, name); found.part >= 0)
            layers = frames::withoutLayerHolding(std::move(layers), found.part, found.channel);
    return layers;
}

bool isMaskChannel(const FrameRecipe &recipe, const frames::ImageFile &input, frames::PartChannel channel) {
    const std::vector<std::string> names = maskChannelNames(recipe);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string &name) { return frames::findChannel(input, name) == channel; });
}

// A picture is never written half filtered: a luminance or chroma channel
// beside the main layer that no pass filters, and that is not the mask,
// stops the frame, with the command that leaves it out.
void refuseUnfilteredPicture(const frames::ImageFile &image, const std::vector<frames::ColourLayer> &chosen,
                             const FrameRecipe &recipe) {
    const auto main =
        std::find_if(chosen.begin(), chosen.end(), [](const frames::ColourLayer &layer) { return layer.main(); });
    if (main == chosen.end()) return;
    const OIIO::ImageSpec &spec = image.parts[static_cast<std::size_t>(main->part)].spec;
    std::vector<int> beside = frames::pictureChannelsBeside(image, *main);
    std::erase_if(beside, [&](int channel) { return isMaskChannel(recipe, image, {main->part, channel}); });
    if (beside.empty()) return;
    std::string names, kept;
    for (int channel = 0; channel < spec.nchannels; ++channel) {
        const bool left = std::find(beside.begin(), beside.end(), channel) != beside.end();
        std::string &list = left ? names : kept;
        list += (list.empty() ? "" : left ? ", " : ",") + std::string(spec.channel_name(channel));
    }
    const bool grey = main->channels.grey();
    throw frames::ImageError(image.path + ": " + (beside.size() == 1 ? "channel " : "channels ") + names +
                             (beside.size() == 1 ? " holds" : " hold") + " the picture's " +
                             (grey ? "colour beside Y" : "luminance beside R, G and B") +
                             " and would be written unfiltered; " + (grey ? "convert the frames to R, G, B or " : "") +
                             "leave " + (beside.size() == 1 ? "it" : "them") + " out first (oiiotool " + image.path +
                             " --ch " + kept + " -o OUT)");
}

// The tile size as the instance's own save reports it: the grid that the
// padding keeps.
int32_t savedPixelSize(host::FilterHandle &filter) {
    host::SceneSaveState save;
    filter.save(*save.state());
    return save.scene().integer(host::blockId("SIZE")).value_or(0);
}

frames::GridPadding paddingFor(const frames::ImagePart &part, int32_t pixelSize, const std::string &path) {
    const frames::Window data = frames::dataWindow(part.spec);
    const std::optional<frames::GridPadding> padding =
        frames::gridPadding(data, frames::displayWindow(part.spec), pixelSize);
    // Refused before the padded planes are allocated: a pixel size larger
    // than the frame pads an overscan by nearly a whole tile.
    OIIO::ImageSpec padded = part.spec;
    if (padding) {
        padded.width += padding->left;
        padded.height += padding->top;
    }
    if (!padding || frames::frameBytesNeeded(padded) > frames::usableMemory())
        throw FrameError(path + ": the data window " + frames::windowText(data) + " padded to the tile grid of " +
                         std::to_string(pixelSize) + " pixels is larger than a frame can be");
    return *padding;
}

// One pass of the plug-in over one colour layer of a part. The figures
// count the stored pixels only, never the padding.
FrameFigures filterLayer(frames::ImagePart &part, const frames::ColourChannels &channels,
                         const frames::PlacedMarks &mask, int32_t pixelSize, int rowThreads,
                         host::FilterHandle &filter, const std::string &path) {
    const frames::GridPadding padding = paddingFor(part, pixelSize, path);
    // A frame with threads of its own has its planes and its output made
    // whole, on all of them; one that has a core alone spares the memory
    // traffic instead: its colour rows are made as the pass comes to them,
    // and its output only where the pass changes it, in the pass's writes.
    const bool threaded = rowThreads > 1;
    const host::OutputStart start = threaded ? host::OutputStart::input : host::OutputStart::unset;
    frames::PassPlanes planes = frames::passPlanes(part, channels, mask, padding, rowThreads, start,
                                                   threaded ? frames::ColourRows::made : frames::ColourRows::onRead);
    host::FrameAccess access(planes.rows(), planes.output, start);
    std::optional<frames::ColourRowMaker> makeRow;
    if (!threaded) access.makeInputRowsWith(std::ref(makeRow.emplace(part, channels, planes)));
    filter.process(access);
    // The pass writes every pixel at least once; a pass that wrote none could
    // not get memory for its tables.
    if (planes.pixelCount() > 0 && access.colourWrites() == 0)
        throw FrameError(path + ": the plug-in wrote nothing (it could not get memory)");
    return {planes.markedPixels, frames::storeFrame(part, channels, planes, frames::PassOutput(access), rowThreads)};
}

// Nobody publishes a leak by accident: the layers a run leaves as they
// were are named once.
void noteUntouched(const std::vector<frames::ColourLayer> &layers, const std::vector<frames::ColourLayer> &chosen,
                   const FrameRecipe &recipe) {
    if (!recipe.notes) return;
    std::string untouched;
    for (const frames::ColourLayer &layer : layers) {
        const bool filtered = std::any_of(chosen.begin(), chosen.end(), [&layer](const frames::ColourLayer &other) {
            return other.part == layer.part && other.layer == layer.layer;
        });
        if (!filtered) untouched += (untouched.empty() ? "" : ", ") + layer.label();
    }
    if (!untouched.empty())
        recipe.notes->once("note: colour layers left unfiltered: " + untouched +
                           " (filter them with --layers all or --layers LIST)");
}

void noteLossyCompression(const FrameJob &job, const frames::ImageFile &image, const FrameRecipe &recipe) {
    if (!recipe.notes) return;
    const std::optional<std::string> lossy = frames::lossyCompressionFor(job.output, image.parts.front().spec);
    if (!lossy) return;
    // The input's unchanged line blocks are taken as it stores them.
    const std::string which = image.source ? " in the line blocks the filter changes" : "";
    recipe.notes->once("note: " + *lossy + " compression is lossy: the output's untouched pixels" + which +
                       " cannot stay exact through the re-encode");
}

// Lets the hold free the masks no other frame needs, however the frame ends.
struct HoldRelease {
    MaskHold *hold;
    const FrameJob &job;
    ~HoldRelease() {
        if (hold) hold->release(job);
    }
};

// Every failure of a stage as the FrameError that names the file at fault.
template <typename Stage>
auto asFrameError(const FrameJob &job, Stage stage) -> decltype(stage()) {
    try {
        return stage();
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

// An OpenEXR output in the input's own pixel types can take the blocks of
// the input that the filter leaves as they were.
bool mayTakeInputBlocks(const FrameJob &job, const FrameRecipe &recipe) {
    if (recipe.format) return false;
    const std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(job.output);
    if (!output) (void)OIIO::geterror();  // said when the frame is written
    return output && std::string_view(output->format_name()) == "openexr";
}

}  // namespace

masks::FrameMarks frameMask(const FrameJob &job, const FrameRecipe &recipe, const frames::ImageFile &input) {
    std::vector<frames::ImageFile> images;
    images.reserve(job.masks.size());
    for (const std::string &path : job.masks) images.push_back(frames::readImage(path));
    return masks::evaluateMask(recipe.mask, input, images);
}

LoadedFrame readFrame(const FrameJob &job, const FrameRecipe &recipe, MaskHold *hold) {
    // The frame's mask is made by now, whatever happens: its neighbours'
    // masks are no longer needed for it.
    const HoldRelease release{hold, job};
    return asFrameError(job, [&] {
        LoadedFrame loaded{mayTakeInputBlocks(job, recipe) ? frames::readImageKeepingBlocks(job.input)
                                                           : frames::readImage(job.input),
                           {}, {}};
        const frames::ImageFile &image = loaded.image;
        std::vector<frames::ColourLayer> layers = frames::colourLayers(image);
        (void)frames::chosenLayers(image, layers, recipe.layers);  // no colour is said before a missing mask
        loaded.mask = finalMask(job, recipe, image, hold);
        layers = withoutMaskLayers(std::move(layers), recipe, image);
        loaded.layers = frames::chosenLayers(image, layers, recipe.layers);
        refuseUnfilteredPicture(image, loaded.layers, recipe);
        noteUntouched(layers, loaded.layers, recipe);
        return loaded;
    });
}

FrameFigures filterFrame(LoadedFrame &frame, const FrameJob &job, const FrameRecipe &recipe,
                         host::FilterHandle &filter) {
    return asFrameError(job, [&] {
        const int32_t pixelSize = savedPixelSize(filter);
        FrameFigures figures;
        for (const frames::ColourLayer &layer : frame.layers) {
            frames::ImagePart &part = frame.image.parts[static_cast<std::size_t>(layer.part)];
            const FrameFigures pass =
                filterLayer(part, layer.channels, masks::maskOn(frame.mask, part), pixelSize, recipe.rowThreads,
                            filter, job.input);
            // One mask for every layer; a pixel counts once however many layers change.
            figures.markedPixels = std::max(figures.markedPixels, pass.markedPixels);
            figures.changedPixels = std::max(figures.changedPixels, pass.changedPixels);
        }
        return figures;
    });
}

void writeFrame(LoadedFrame &frame, const FrameJob &job, const FrameRecipe &recipe) {
    asFrameError(job, [&] {
        frames::stampDateTimeFromFile(frame.image);
        frames::writeImage(job.output, frame.image, recipe.format);
        noteLossyCompression(job, frame.image, recipe);
    });
}

FrameFigures runFrame(const FrameJob &job, const FrameRecipe &recipe, host::FilterHandle &filter,
                      MaskHold *hold) {
    LoadedFrame frame = readFrame(job, recipe, hold);
    const FrameFigures figures = filterFrame(frame, job, recipe, filter);
    writeFrame(frame, job, recipe);
    return figures;
}

}  // namespace pixamo::jobs
