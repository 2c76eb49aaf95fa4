// One plug-in file opened with the dynamic loader: its module record checked,
// its server list read, its start-up run. Closing runs the shut-down, then
// unloads the file.
#pragma once

#include "module/host_interface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixamo::host {

// Every message starts with the plug-in file's path.
struct PluginError : std::runtime_error {
    using runtime_error::runtime_error;
};

// A longer list is taken for one without its closing entry.
inline constexpr std::size_t maxServerEntries = 64;

class PluginLibrary {
public:
    // Refuses a missing file, one the loader cannot load, one without
    // _mod_descrip, a record with a wrong sync word, version or machine
    // word, and a server list that is malformed or does not end. The
    // start-up runs last, once everything else has passed.
    explicit PluginLibrary(const std::string &path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary &) = delete;
    PluginLibrary &operator=(const PluginLibrary &) = delete;

    const std::string &path() const { return path_; }
    const ModuleRecord &record() const { return *record_; }
    int32_t startupResult() const { return startupResult_; }
    // The entries before the closing all-null one, copied at opening.
    const std::vector<ServerEntry> &servers() const { return servers_; }
    // Null when no entry has this class and name.
    const ServerEntry *findServer(const std::string &className, const std::string &name) const;

    // Calls the server's activation function with hostGlobalLookup().
    // Throws when the list has no such server; returns what it returned.
    int32_t activate(const std::string &className, const std::string &name, int32_t version,
                     void *record) const;

    // Activations and options calls use the module's shared data, so they
    // come one at a time, whichever instance and thread they are for.
    std::mutex &bindingMutex() const { return bindingMutex_; }

    // Throws PluginError("PATH: what").
    [[noreturn]] void fail(const std::string &what) const;

private:
    void checkRecord() const;
    void readServers();

    struct Unload {
        void operator()(void *handle) const;
    };

    std::string path_;
    // Declared before everything the file's code or data backs, so that a
    // failed opening unloads the file last.
    std::unique_ptr<void, Unload> handle_;
    const ModuleRecord *record_ = nullptr;
    std::vector<ServerEntry> servers_;
    int32_t startupResult_ = 0;
    mutable std::mutex bindingMutex_;
};

}  // namespace pixamo::host
