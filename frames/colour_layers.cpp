/*
 * Groups the channels of each image part into layers by the text before the last dot, and keeps
 * those that have R, G and B. colourLayers() builds the list and chosenLayers() picks from it by a
 * parsed LayerChoice. The main layer, if there is one, stands at the front, and chosenLayers()
 * looks for it just there, so the order must be kept. Part and channel numbers in a layer are
 * indexes into the image it was built from.
 */
#include "frames/colour_layers.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

namespace pixamo::frames {

namespace {

// "diffuse.R" is channel R of layer diffuse; "R" is the part's own.
std::pair<std::string, std::string> splitChannel(const std::string &name) {
    // Splits at the last dot, so "a.b.R" is channel R of layer "a.b".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {"", name};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string partNameOf(const OIIO::ImageSpec &spec, int index) {
    for (const char *key : {"name", "oiio:subimagename"}) {
        const std::string name = spec.get_string_attribute(key);
        if (!name.empty()) return name;
    }
    // A part without either name is called by its index, such as part2.
    return "part" + std::to_string(index);
}

// Returns the attribute's name without its exr/ prefix if it has the form cryptomatte/<key>/name,
// and an empty string otherwise. The search for the next slash starts at 12, the length of
// "cryptomatte/". So "exr/cryptomatte/ab/name" gives "cryptomatte/ab/name", while
// "cryptomatte/ab/manifest" gives nothing.
std::string cryptomatteKeyName(const std::string &attribute) {
    std::string name = attribute;
    if (name.rfind("exr/", 0) == 0) name.erase(0, 4);
    if (name.rfind("cryptomatte/", 0) != 0) return {};
    const std::size_t slash = name.find('/', 12);
    return slash != std::string::npos && name.substr(slash) == "/name" ? name : std::string();
}

// The layer itself, or one of its ranks: the name and two digits.
bool isCryptomatte(const std::string &layer, const std::set<std::string> &names) {
    for (const std::string &name : names) {
        if (layer == name) return true;
        if (layer.size() == name.size() + 2 && layer.rfind(name, 0) == 0 &&
            std::isdigit(static_cast<unsigned char>(layer[name.size()])) &&
            std::isdigit(static_cast<unsigned char>(layer[name.size() + 1])))
            return true;
    }
    return false;
}

bool holds(const ColourChannels &channels, int channel) {
    // A negative number stands for an absent channel; without the first test, asking for -1 would
    // match a layer that has no alpha.
    return channel >= 0 && (channels.red == channel || channels.green == channel || channels.blue == channel ||
                            channels.alpha == channel);
}

void addLayersOf(const ImageFile &image, int part, const std::set<std::string> &crypto,
                 std::vector<ColourLayer> &layers) {
    const OIIO::ImageSpec &spec = image.parts[static_cast<std::size_t>(part)].spec;
    const std::string partName = image.parts.size() > 1 ? partNameOf(spec, part) : "";
    // Layers in the order their first channel comes.
    std::vector<std::string> order;
    std::map<std::string, ColourChannels> found;
    for (int c = 0; c < spec.nchannels; ++c) {
        const auto [layer, suffix] = splitChannel(spec.channel_name(c));
        // Has to come before found[layer] below, which creates the entry. The map sorts by name,
        // so the order of the file is kept apart in the vector.
        if (!found.count(layer)) order.push_back(layer);
        ColourChannels &channels = found[layer];
        if (suffix == "R") channels.red = c;
        if (suffix == "G") channels.green = c;
        if (suffix == "B") channels.blue = c;
        if (suffix == "A") channels.alpha = c;
    }
    for (const std::string &layer : order) {
        const ColourChannels &channels = found[layer];
        // Alpha may be absent, but a layer without one of the three colours, such as a lone depth
        // channel, is passed over.
        if (channels.red < 0 || channels.green < 0 || channels.blue < 0) continue;
        if (part == 0 && layer.empty()) continue;  // the main layer, found on its own
        // Channels without a layer prefix can belong to a part that itself bears the Cryptomatte
        // name, so there the part's name is compared.
        if (isCryptomatte(layer, crypto) || (layer.empty() && crypto.count(partName))) continue;
        layers.push_back({part, partName, layer, channels});
    }
}

// One name can match several layers: "diffuse" fits a layer diffuse in each part that has one, and
// also a part named diffuse with its own R, G and B. "beauty/diffuse" fits by the full label. The
// main layer does not answer to its part's name.
bool matches(const ColourLayer &layer, const std::string &name) {
    if (name == layer.label()) return true;
    if (layer.main()) return false;
    return name == layer.layer || (layer.layer.empty() && name == layer.partName);
}

std::string labels(const std::vector<ColourLayer> &layers) {
    std::string list;
    for (const ColourLayer &layer : layers) list += (list.empty() ? "" : ", ") + layer.label();
    return list.empty() ? "none" : list;
}

}  // namespace

std::string ColourLayer::label() const {
    if (main()) return "main";
    if (partName.empty()) return layer;
    return layer.empty() ? partName : partName + "/" + layer;
}

LayerChoice LayerChoice::parse(const std::string &text) {
    if (text == "main") return {main, {}};
    if (text == "all") return {all, {}};
    LayerChoice choice{list, {}};
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // An empty text, a doubled comma and a comma at the end all leave an empty name and are
        // refused. A repeated name is dropped, so "a,b,a" gives a and b.
        if (name.empty())
            throw std::invalid_argument("--layers: \"" + text + "\": empty layer name; give main, all or a list "
                                        "such as diffuse,specular or part/layer");
        if (std::find(choice.names.begin(), choice.names.end(), name) == choice.names.end())
            choice.names.push_back(name);
        if (comma == std::string::npos) return choice;
        start = comma + 1;
    }
}

std::set<std::string> cryptomatteNames(const ImageFile &image) {
    std::set<std::string> names;
    for (const ImagePart &part : image.parts)
        for (const OIIO::ParamValue &attribute : part.spec.extra_attribs)
            if (!cryptomatteKeyName(attribute.name().string()).empty() && attribute.type() == OIIO::TypeString)
                names.insert(attribute.get_string());
    return names;
}

std::vector<ColourLayer> colourLayers(const ImageFile &image) {
    std::vector<ColourLayer> layers;
    const OIIO::ImageSpec &first = image.parts.front().spec;
    if (first.channelindex("R") >= 0 || first.channelindex("Y") >= 0) {
        try {
            // An ImageError here means that there is no main layer. It is swallowed so that the
            // other layers can still be listed, and chosenLayers() raises the error if the main
            // layer is asked for.
            layers.push_back({0, image.parts.size() > 1 ? partNameOf(first, 0) : "", "", findColourChannels(image)});
        } catch (const ImageError &) {
        }
    }
    const std::set<std::string> crypto = cryptomatteNames(image);
    for (int part = 0; part < static_cast<int>(image.parts.size()); ++part) addLayersOf(image, part, crypto, layers);
    return layers;
}

std::vector<int> pictureChannelsBeside(const ImageFile &image, const ColourLayer &main) {
    const OIIO::ImageSpec &spec = image.parts[static_cast<std::size_t>(main.part)].spec;
    const bool grey = main.channels.grey();
    std::vector<int> beside;
    for (const char *name : {"Y", "RY", "BY"}) {
        const bool luminance = std::string_view(name) == "Y";
        const int channel = spec.channelindex(name);
        // Beside R, G and B, grey is false and Y alone passes. In a grey main layer Y is the
        // picture itself, so RY and BY pass instead.
        if (channel >= 0 && luminance != grey) beside.push_back(channel);
    }
    return beside;
}

// Alpha counts as well: a mask taken from the A of a layer removes that whole layer from the list.
std::vector<ColourLayer> withoutLayerHolding(std::vector<ColourLayer> layers, int part, int channel) {
    std::erase_if(layers, [&](const ColourLayer &layer) {
        return !layer.main() && layer.part == part && holds(layer.channels, channel);
    });
    return layers;
}

std::vector<ColourLayer> chosenLayers(const ImageFile &image, const std::vector<ColourLayer> &layers,
                                      const LayerChoice &choice) {
    const bool hasMain = !layers.empty() && layers.front().main();
    switch (choice.kind) {
    case LayerChoice::main:
        if (!hasMain) (void)findColourChannels(image);  // throws, listing the channels
        return {layers.front()};
    case LayerChoice::all:
        if (layers.empty())
            throw ImageError(image.path + ": no colour layer (R, G and B of one layer); channels: " +
                             channelList(image.parts.front().spec));
        return layers;
    case LayerChoice::list: break;
    }
    // The result follows the order of the names given, and for one name the order of the layers.
    std::vector<ColourLayer> chosen;
    for (const std::string &name : choice.names) {
        bool found = false;
        for (const ColourLayer &layer : layers) {
            if (!matches(layer, name)) continue;
            found = true;
            // LayerChoice::parse() drops equal texts, but different names can mean the same layer,
            // as "diffuse,beauty/diffuse" can. Part and layer name together identify it, so it is
            // filtered once.
            const bool twice = std::any_of(chosen.begin(), chosen.end(), [&layer](const ColourLayer &other) {
                return other.part == layer.part && other.layer == layer.layer;
            });
            if (!twice) chosen.push_back(layer);
        }
        if (!found)
            throw ImageError(image.path + ": no colour layer \"" + name + "\"; colour layers: " + labels(layers));
    }
    return chosen;
}

}  // namespace pixamo::frames
