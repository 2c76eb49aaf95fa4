/*
 * Prints reports on a plug-in or an image. runInfo opens a plug-in, tries to activate each server
 * it lists and shows what a new filter instance saves; runFileInfo reads an image and lists its
 * parts, then its Cryptomatte layers. A server that refuses activation or a layer that cannot be
 * used is a line in the report, not a failure, so both still return exitSuccess. Exceptions from
 * opening the plug-in or reading the image pass to the caller.
 */
#include "cli/commands.h"

#include "host/plugin_loader.h"
#include "host/scene_format.h"
#include "host/scene_spelling.h"
#include "host/scene_states.h"
#include "jobs/settings_flags.h"
#include "masks/cryptomatte_layer.h"

#include <cstdio>
#include <map>

namespace pixamo::cli {

namespace {

// Activates one server as a host would, into a record of its class.
std::string activationOutcome(host::Plugin &plugin, const host::ServerInfo &server) {
    int32_t result;
    if (server.className == FILTER_HANDLER_CLASS) {
        // The record and the two zeroed tables it points to are locals of this branch, so nothing
        // may use them once it ends.
        InstanceOps instanceOps{};
        ItemOps itemOps{};
        HandlerRecord record{&instanceOps, &itemOps, nullptr, nullptr};
        result = plugin.activate(server.className, server.name, SERVER_INTERFACE_VERSION, &record);
    } else if (server.className == FILTER_INTERFACE_CLASS) {
        InterfaceRecord record{};
        result = plugin.activate(server.className, server.name, SERVER_INTERFACE_VERSION, &record);
    } else {
        return "a class this host does not run; not activated";
    }
    return result == 0 ? "activates (interface version " + std::to_string(SERVER_INTERFACE_VERSION) + ")"
                       : "refuses activation (result " + std::to_string(result) + ")";
}

std::string blockText(const host::SceneBlock &block) {
    std::string text = host::blockName(block.id);
    for (const host::SceneValue &value : block.values)
        text += " " + host::spellValue(value);
    return text;
}

void printDefaults(host::Plugin &plugin) {
    std::unique_ptr<host::LoadedFilter> filter = plugin.activateFilter();
    // Declared after the filter it comes from, so it is destroyed first. No scene is loaded into
    // it, so what it saves are its defaults.
    host::FilterHandle instance = filter->create();
    host::SceneSaveState save;
    instance.save(*save.state());
    std::string blocks;
    for (const host::SceneBlock &block : save.scene().blocks) blocks += (blocks.empty() ? "" : ", ") + blockText(block);
    std::printf("new instance: \"%s\"; saves %s\n", instance.describe().c_str(), blocks.c_str());
    std::printf("options panel: %s\n", filter->hasOptions() ? "served" : "not served");
}

std::string windowText(int width, int height, int x, int y) {
    return std::to_string(width) + "x" + std::to_string(height) + " at (" + std::to_string(x) + ", " +
           std::to_string(y) + ")";
}

// Channels grouped by layer, the text before their last '.'.
std::string layerList(const OIIO::ImageSpec &spec) {
    // The map sorts the layers by name, while channels keep their file order within each. R, G, B,
    // A, diffuse.R and diffuse.G give "(none): R G B A; diffuse: R G".
    std::map<std::string, std::string> layers;
    for (const std::string &channel : spec.channelnames) {
        // The last dot divides, so view.diffuse.R is channel R of layer view.diffuse.
        const std::size_t dot = channel.rfind('.');
        const std::string layer = dot == std::string::npos ? "(none)" : channel.substr(0, dot);
        std::string &list = layers[layer];
        list += (list.empty() ? "" : " ") + (dot == std::string::npos ? channel : channel.substr(dot + 1));
    }
    std::string text;
    for (const auto &[layer, channels] : layers) text += (text.empty() ? "" : "; ") + layer + ": " + channels;
    return text;
}

void printPart(const frames::ImagePart &part, std::size_t index) {
    const OIIO::ImageSpec &spec = part.spec;
    // Empty when the attribute is absent; the name is then left out of the line.
    const std::string name = spec.get_string_attribute("oiio:subimagename");
    // The strings built in the arguments live until the call ends, so their c_str() pointers serve
    // printf but must not be kept in variables.
    std::printf("part %zu%s: data window %s, display window %s\n", index,
                name.empty() ? "" : (" \"" + name + "\"").c_str(),
                windowText(spec.width, spec.height, spec.x, spec.y).c_str(),
                windowText(spec.full_width, spec.full_height, spec.full_x, spec.full_y).c_str());
    std::string channels;
    // The type is asked for channel by channel because a file can mix them, such as half colour
    // with float depth.
    for (int c = 0; c < spec.nchannels; ++c)
        channels += (c ? ", " : "") + spec.channelnames[static_cast<std::size_t>(c)] + " " +
                    spec.channelformat(c).c_str();
    std::printf("  channels: %s\n", channels.c_str());
    std::printf("  layers: %s\n", layerList(spec).c_str());
}

void printCryptomatte(const frames::ImageFile &image, const masks::CryptomatteLayer &layer) {
    // Leaves the line open; the problem text or the list of ranks below ends it.
    std::printf("  %s (key %s): ", layer.name.c_str(), layer.key.c_str());
    if (!layer.problem.empty()) {
        std::printf("cannot be used: %s\n", layer.problem.c_str());
        return;
    }
    std::string ranks;
    for (const masks::RankChannels &rank : layer.ranks)
        ranks += (ranks.empty() ? "" : ", ") + rank.id + "/" + rank.coverage;
    std::printf("%zu ranks (%s)\n", layer.ranks.size(), ranks.c_str());
    // An ImageError while reading the manifest costs only this layer's names: it is printed, and
    // the caller goes on to the next layer.
    try {
        const auto manifest = masks::readManifest(image, layer);
        if (!manifest) {
            std::printf("    no manifest: select by name or raw ID, not by wildcard\n");
            return;
        }
        std::printf("    %zu names in the manifest%s\n", manifest->size(),
                    layer.manifestFile ? (" " + *layer.manifestFile).c_str() : "");
        // The value has eight hex digits with leading zeros, so 42 prints as 0x0000002A.
        for (const auto &[name, bits] : *manifest) std::printf("    %s <0x%08X>\n", name.c_str(), bits);
    } catch (const frames::ImageError &error) {
        std::printf("    %s\n", error.what());
    }
}

}  // namespace

int runFileInfo(const std::string &path) {
    const frames::ImageFile image = frames::readImage(path);
    std::printf("file: %s\n", image.path.c_str());
    for (std::size_t i = 0; i < image.parts.size(); ++i) printPart(image.parts[i], i);
    const std::vector<masks::CryptomatteLayer> layers = masks::findCryptomatteLayers(image);
    std::printf("Cryptomatte layers: %zu\n", layers.size());
    for (const masks::CryptomatteLayer &layer : layers) printCryptomatte(image, layer);
    return exitSuccess;
}

int runInfo(const std::string &pluginPath) {
    std::unique_ptr<host::Plugin> plugin = host::Plugin::open(pluginPath);
    const ModuleRecord &record = plugin->record();
    std::printf("plug-in: %s\n", plugin->path().c_str());
    std::printf("module record: sync 0x%08X, version %d, machine 0x%X; start-up returned %d\n",
                record.syncWord, record.version, record.machineWord, plugin->startupResult());
    const std::vector<host::ServerInfo> servers = plugin->servers();
    std::printf("servers: %zu\n", servers.size());
    for (const host::ServerInfo &server : servers)
        std::printf("  %s \"%s\": %s\n", server.className.c_str(), server.name.c_str(),
                    activationOutcome(*plugin, server).c_str());
    // Guards printDefaults, which needs a filter to activate; a plug-in without a handler of the
    // default name ends its report with the list of servers.
    if (plugin->hasServer(FILTER_HANDLER_CLASS, host::defaultFilterName)) printDefaults(*plugin);
    return exitSuccess;
}

}  // namespace pixamo::cli
