/*
 * Turns a named server of a loaded plug-in into filter instances that C++ code can own. Activation
 * hands the host's empty tables to the plug-in to fill and checks them before a LoadedFilter
 * exists; from then on they are shared as const. Each FilterHandle holds those tables and forwards
 * its calls to the operations in them, passing its own instance. The tables in turn hold the
 * library, so a handle may outlive the LoadedFilter that made it.
 */
#include "host/loaded_filter.h"

#include "host/plugin_library.h"

#include <mutex>
#include <utility>

namespace pixamo::host {

namespace {

std::string serverLabel(const char *className, const std::string &name) {
    return std::string(className) + " \"" + name + "\"";
}

void activateServer(const PluginLibrary &library, const char *className, const std::string &name,
                    void *record) {
    const int32_t result = library.activate(className, name, SERVER_INTERFACE_VERSION, record);
    if (result != 0)
        library.fail(serverLabel(className, name) + " refused activation (result " +
                     std::to_string(result) + ")");
}

// The first operation the activation left unset, or null.
const char *firstUnset(const FilterTables &tables) {
    // Tested one by one in this order, so an error names just the first gap. Later calls go
    // through these pointers without a null check, which is why a gap must be caught here.
    const InstanceOps &ops = tables.instanceOps;
    if (ops.create == nullptr) return "create";
    if (ops.destroy == nullptr) return "destroy";
    if (ops.copy == nullptr) return "copy";
    if (ops.load == nullptr) return "load";
    if (ops.save == nullptr) return "save";
    if (ops.describe == nullptr) return "describe";
    if (tables.itemOps.usedItems == nullptr) return "usedItems";
    if (tables.itemOps.changeItemId == nullptr) return "changeItemId";
    if (tables.handler.process == nullptr) return "process";
    if (tables.handler.flags == nullptr) return "flags";
    return nullptr;
}

void activateHandler(FilterTables &tables) {
    const PluginLibrary &library = *tables.library;
    // The plug-in reaches the two tables through these addresses, so they are set before the
    // record is handed over.
    tables.handler.instance = &tables.instanceOps;
    tables.handler.item = &tables.itemOps;
    activateServer(library, FILTER_HANDLER_CLASS, tables.name, &tables.handler);
    const std::string label = serverLabel(FILTER_HANDLER_CLASS, tables.name);
    // Handles call through instanceOps directly, not through the record's pointers. Had the
    // plug-in pointed the record at tables of its own, the operations checked and called here
    // would not be the ones it supplied.
    if (tables.handler.instance != &tables.instanceOps || tables.handler.item != &tables.itemOps)
        library.fail(label + " replaced the host's tables");
    if (const char *unset = firstUnset(tables))
        library.fail(label + " left its " + unset + " operation unset");
}

void activateInterface(FilterTables &tables) {
    const PluginLibrary &library = *tables.library;
    // The interface is optional: with no such server, hasInterface stays false and the filter
    // still loads. Once the server exists, a refused activation or an unset operation fails the
    // whole filter.
    if (library.findServer(FILTER_INTERFACE_CLASS, tables.name) == nullptr) return;
    activateServer(library, FILTER_INTERFACE_CLASS, tables.name, &tables.interface);
    if (tables.interface.options == nullptr)
        library.fail(serverLabel(FILTER_INTERFACE_CLASS, tables.name) +
                     " left its options operation unset");
    tables.hasInterface = true;
}

}  // namespace

// ---- LoadedFilter ---------------------------------------------------------

std::unique_ptr<LoadedFilter> LoadedFilter::activate(std::shared_ptr<const PluginLibrary> library,
                                                     const std::string &name) {
    // Made on the heap before activation, because the record keeps addresses inside it; moving the
    // shared_ptr later leaves the tables where they are.
    auto tables = std::make_shared<FilterTables>();
    tables->library = std::move(library);
    tables->name = name;
    activateHandler(*tables);
    activateInterface(*tables);
    return std::unique_ptr<LoadedFilter>(new LoadedFilter(std::move(tables)));
}

LoadedFilter::LoadedFilter(std::shared_ptr<const FilterTables> tables) : tables_(std::move(tables)) {}

const std::string &LoadedFilter::pluginPath() const { return tables_->library->path(); }

FilterHandle LoadedFilter::create() const { return FilterHandle::create(tables_); }

// ---- FilterHandle ---------------------------------------------------------

FilterHandle FilterHandle::create(std::shared_ptr<const FilterTables> tables) {
    FilterInstance *instance = tables->instanceOps.create(nullptr, nullptr);
    if (instance == nullptr) tables->library->fail("could not create an instance");
    return FilterHandle(std::move(tables), instance);
}

FilterHandle::FilterHandle(std::shared_ptr<const FilterTables> tables, FilterInstance *instance)
    : tables_(std::move(tables)), instance_(instance) {}

FilterHandle::FilterHandle(FilterHandle &&other) noexcept
    : tables_(std::move(other.tables_)), instance_(std::exchange(other.instance_, nullptr)) {}

FilterHandle &FilterHandle::operator=(FilterHandle &&other) noexcept {
    if (this != &other) {
        // The old instance goes first, while tables_ still holds the operations that made it and
        // keeps its library loaded.
        release();
        tables_ = std::move(other.tables_);
        instance_ = std::exchange(other.instance_, nullptr);
    }
    return *this;
}

FilterHandle::~FilterHandle() { release(); }

void FilterHandle::release() noexcept {
    // A moved-from handle has neither tables nor instance, so the instance is tested before
    // tables_ is used. In the destructor this runs before tables_ is dropped, so the library is
    // still loaded.
    if (instance_ != nullptr) tables_->instanceOps.destroy(instance_);
    instance_ = nullptr;
}

void FilterHandle::load(const LoadState &state) { tables_->instanceOps.load(instance_, &state); }

void FilterHandle::save(const SaveState &state) { tables_->instanceOps.save(instance_, &state); }

void FilterHandle::copyTo(FilterHandle &other) const {
    // Instances of another file may not share this record's layout.
    if (other.tables_->library != tables_->library)
        tables_->library->fail("cannot copy an instance into one of " +
                               other.tables_->library->path());
    tables_->instanceOps.copy(instance_, other.instance_);
}

FilterHandle FilterHandle::clone() const {
    FilterHandle copy = create(tables_);
    copyTo(copy);
    return copy;
}

std::string FilterHandle::describe() const {
    const char *text = tables_->instanceOps.describe(instance_);
    return text != nullptr ? text : "";
}

std::optional<std::string> FilterHandle::openOptions() {
    if (!tables_->hasInterface)
        tables_->library->fail("no " + serverLabel(FILTER_INTERFACE_CLASS, tables_->name) +
                               " server for the options");
    std::lock_guard lock(tables_->library->bindingMutex());
    const char *message = tables_->interface.options(instance_);
    if (message == nullptr) return std::nullopt;
    // The message is copied with the lock still held, as the return value is built before the
    // guard is destroyed.
    return std::string(message);
}

void FilterHandle::process(FrameAccess &frame) {
    frame.run([&](const FilterAccess *access) { tables_->handler.process(instance_, access); });
}

uint32_t FilterHandle::flags() const { return tables_->handler.flags(instance_); }

}  // namespace pixamo::host
