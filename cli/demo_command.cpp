/*
 * Writes an example render, runs the filter over it once for each of six types and gathers the
 * results on a contact sheet. The render goes to disk first and the later steps work from files:
 * jobs::runFrame is given the render's path, and planesOf reads back both the render and each
 * output for the tiles. One loaded filter serves the whole run, with a new instance for each type.
 */
#include "cli/commands.h"

#include "cli/contact_sheet.h"
#include "cli/demo_render.h"
#include "frames/frame_channels.h"
#include "host/filter_setup.h"
#include "masks/mask_source.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace pixamo::cli {

namespace {

constexpr int demoPixelSize = 12;
constexpr int sheetColumns = 4;

host::Scene demoScene(int32_t type) {
    host::Scene scene;
    scene.setInt(host::blockId("HED1"), 0);
    scene.setInt(host::blockId("SIZE"), demoPixelSize);
    scene.setInt(host::blockId("TYPE"), type);
    return scene;
}

std::string lowerCase(std::string text) {
    // std::tolower is undefined for negative values other than EOF, and a plain char can be
    // negative, hence the cast to unsigned char.
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

host::FramePlanes planesOf(const std::string &path) {
    const frames::ImageFile image = frames::readImage(path);
    return frames::framePlanes(image.parts.front(), frames::findColourChannels(image),
                               masks::maskFromInput(image, "mask"));
}

frames::ImageFile sheetFile(const RgbImage &sheet) {
    OIIO::ImageSpec spec(sheet.width, sheet.height, 3, OIIO::TypeUInt8);
    spec.attribute("Software", "pixamo demo");
    frames::ImagePart part{spec, frames::PixelBytes(spec.image_bytes(true), std::byte{0})};
    for (int c = 0; c < 3; ++c) {
        std::vector<float> values(part.pixelCount());
        // Picks one channel out of the interleaved floats: green (c = 1) of pixel 2 is at 2 * 3 +
        // 1 = 7.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = sheet.pixels[i * 3 + static_cast<std::size_t>(c)];
        part.setChannel(c, values);
    }
    return {"", {std::move(part)}};
}

}  // namespace

int runDemo(const std::string &folder, const std::string &pluginPath) {
    fs::create_directories(folder);
    const std::string renderPath = (fs::path(folder) / "render.exr").string();
    // Made before anything is written into the folder, so an exception here leaves no new render
    // behind.
    host::ConfiguredFilter filter(pluginPath, demoScene(0));
    frames::writeImage(renderPath, demoRender());
    std::printf("wrote %s: the example render, the face marked in its \"mask\" channel\n",
                renderPath.c_str());

    const host::FramePlanes input = planesOf(renderPath);
    std::vector<SheetTile> tiles = {{"input", colourOf(input)}, {"mask", maskOf(input)}};
    for (int32_t type = 0; type < 6; ++type) {
        const std::string name = jobs::typeName(type);
        const jobs::FrameJob job{std::nullopt, renderPath,
                           (fs::path(folder) / ("render-" + lowerCase(name) + ".exr")).string(), {}};
        // Each type gets its own instance, so its settings are not loaded over those of the type
        // before.
        host::FilterHandle instance = filter.instanceWith(demoScene(type));
        jobs::runFrame(job, jobs::FrameRecipe{}, instance);
        std::printf("wrote %s: --type %s --size %d\n", job.output.c_str(), lowerCase(name).c_str(),
                    demoPixelSize);
        tiles.push_back({std::to_string(type) + " " + name, colourOf(planesOf(job.output))});
    }

    const std::string sheetPath = (fs::path(folder) / "contact-sheet.png").string();
    // Eight tiles, input and mask before the six types, fill two rows of four.
    frames::writeImage(sheetPath, sheetFile(contactSheet(tiles, sheetColumns)));
    std::printf("wrote %s: input, mask and the six types side by side\n", sheetPath.c_str());
    return exitSuccess;
}

}  // namespace pixamo::cli
