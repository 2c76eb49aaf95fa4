// A filter server activated from a plug-in, and RAII handles over its
// instances. Every call goes through the tables the activations filled.
#pragma once

#include "host/frame_access.h"
#include "module/host_interface.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pixamo::host {

class PluginLibrary;

// What the activations filled. The HandlerRecord addresses the two tables
// beside it, so the whole stays at one address once activated.
struct FilterTables {
    std::shared_ptr<const PluginLibrary> library;  // keeps the file loaded
    std::string name;
    InstanceOps instanceOps{};
    ItemOps itemOps{};
    HandlerRecord handler{};
    bool hasInterface = false;
    InterfaceRecord interface{};
};

// One filter instance; destroyed through the filter's table when the handle
// goes. Move-only; a moved-from handle may only be assigned or destroyed.
class FilterHandle {
public:
    FilterHandle(FilterHandle &&other) noexcept;
    FilterHandle &operator=(FilterHandle &&other) noexcept;
    ~FilterHandle();

    void load(const LoadState &state);
    void save(const SaveState &state);
    // copy(this, other): other's settings become this one's. Both must come
    // from the same plug-in file.
    void copyTo(FilterHandle &other) const;
    // A new instance with this one's settings, e.g. one per worker thread.
    FilterHandle clone() const;
    std::string describe() const;
    // nullopt once the panel has been shown; otherwise the module's message.
    // Throws PluginError when the plug-in serves no options interface.
    std::optional<std::string> openOptions();
    // Runs the filter over the frame with the access current on this thread.
    void process(FrameAccess &frame);
    uint32_t flags() const;

    // The module's handle, for tests and diagnostics.
    FilterInstance *instance() const { return instance_; }

private:
    friend class LoadedFilter;
    // Throws PluginError when the module creates no instance.
    static FilterHandle create(std::shared_ptr<const FilterTables> tables);
    FilterHandle(std::shared_ptr<const FilterTables> tables, FilterInstance *instance);
    void release() noexcept;

    std::shared_ptr<const FilterTables> tables_;
    FilterInstance *instance_ = nullptr;
};

class LoadedFilter {
public:
    // Activates the "ImageFilterHandler" server of this name and the
    // "ImageFilterInterface" server of the same name when there is one.
    // Throws PluginError when an activation fails or leaves an operation
    // unset.
    static std::unique_ptr<LoadedFilter> activate(std::shared_ptr<const PluginLibrary> library,
                                                  const std::string &name);

    const std::string &name() const { return tables_->name; }
    const std::string &pluginPath() const;
    bool hasOptions() const { return tables_->hasInterface; }
    const FilterTables &tables() const { return *tables_; }

    FilterHandle create() const;

private:
    explicit LoadedFilter(std::shared_ptr<const FilterTables> tables);

    std::shared_ptr<const FilterTables> tables_;
};

}  // namespace pixamo::host
