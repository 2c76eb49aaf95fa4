/*
 * Opens a shared library with the dynamic loader and turns it into a list of servers that can be
 * activated. The constructor does the work in a fixed order: load, find the record, check it, copy
 * the server list, run the start-up; every refusal goes through fail(), which throws. Activation
 * then looks a server up in the copied list and calls into the library under the binding mutex.
 */
#include "host/plugin_library.h"

#include "host/global_lookup.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace pixamo::host {

namespace {

// Pads to eight digits, so 0x1f reads "0x0000001f".
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string quoted(const char *text) { return std::string("\"") + text + "\""; }

// Without a slash the loader would search the library path, not the
// current directory.
std::string loaderPath(const std::string &path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

// dlerror() starts with the path again; the message names it already.
std::string loaderReason(const std::string &dlopenPath) {
    // Reading dlerror() also clears it, so it is called once and the result kept.
    const char *error = dlerror();
    std::string reason = error != nullptr ? error : "unknown reason";
    const std::string prefix = dlopenPath + ": ";
    // rfind from position 0 can match only at the start. The prefix is built from the path given
    // to dlopen, "./" included, as that is the one the loader repeats.
    if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
    return reason;
}

// All four fields must be null. An entry with only `reserved` set does not close the list; it is
// refused as incomplete.
bool isClosingEntry(const ServerEntry &entry) {
    return entry.className == nullptr && entry.name == nullptr && entry.activate == nullptr &&
           entry.reserved == nullptr;
}

bool isComplete(const ServerEntry &entry) {
    return entry.className != nullptr && entry.name != nullptr && entry.activate != nullptr;
}

}  // namespace

void PluginLibrary::Unload::operator()(void *handle) const { dlclose(handle); }

// When this throws, the destructor body does not run, so a refused file never gets its shut-down
// called; handle_ still unloads it. RTLD_NOW makes unresolved functions fail here and not at their
// first call.
PluginLibrary::PluginLibrary(const std::string &path) : path_(path) {
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) fail("no such file");
    const std::string dlopenPath = loaderPath(path_);
    handle_.reset(dlopen(dlopenPath.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle_) fail("not a loadable library (" + loaderReason(dlopenPath) + ")");
    record_ = static_cast<const ModuleRecord *>(dlsym(handle_.get(), "_mod_descrip"));
    if (record_ == nullptr) fail("no _mod_descrip");
    checkRecord();
    readServers();
    // A non-zero result does not fail the opening; it is kept for the caller to judge.
    if (record_->startup != nullptr) startupResult_ = record_->startup();
}

PluginLibrary::~PluginLibrary() {
    // Runs before the members are destroyed, so the library's code is still mapped.
    if (record_->shutdown != nullptr) record_->shutdown();
}

void PluginLibrary::fail(const std::string &what) const { throw PluginError(path_ + ": " + what); }

void PluginLibrary::checkRecord() const {
    // The symbol must be data at least as large as the record, or reading
    // the record would run past it.
    Dl_info info{};
    void *entry = nullptr;
    // dladdr1 finds the symbol nearest to an address, so its start must equal record_ before its
    // type and size say anything about the record.
    if (dladdr1(record_, &info, &entry, RTLD_DL_SYMENT) != 0 && entry != nullptr &&
        info.dli_saddr == record_) {
        const auto *symbol = static_cast<const ElfW(Sym) *>(entry);
        // The type sits in the low four bits in both ELF classes.
        if ((symbol->st_info & 0xf) == STT_FUNC)
            fail("_mod_descrip is a function, not a module record");
        if (symbol->st_size < sizeof(ModuleRecord))
            fail("_mod_descrip is too small for a module record (" +
                 std::to_string(symbol->st_size) + " bytes)");
    }
    if (record_->syncWord != MODULE_SYNC_WORD)
        fail("wrong sync word " + hex(record_->syncWord) + " (expected " + hex(MODULE_SYNC_WORD) + ")");
    if (record_->version != MODULE_RECORD_VERSION)
        fail("wrong module record version " + std::to_string(record_->version) + " (expected " +
             std::to_string(MODULE_RECORD_VERSION) + ")");
    if (record_->machineWord != MODULE_MACHINE_WORD)
        fail("wrong machine word " + hex(record_->machineWord) + " (expected " +
             hex(MODULE_MACHINE_WORD) + ")");
    if (record_->servers == nullptr) fail("no server list");
}

void PluginLibrary::readServers() {
    // The closing entry counts towards the limit, so at most 63 servers fit.
    for (std::size_t index = 0; index < maxServerEntries; ++index) {
        const ServerEntry &entry = record_->servers[index];
        if (isClosingEntry(entry)) return;
        if (!isComplete(entry))
            fail("server entry " + std::to_string(index + 1) +
                 " lacks its class, name or activation function");
        // The copy still holds pointers into the library and is good only while handle_ is open.
        servers_.push_back(entry);
    }
    fail("server list does not end within " + std::to_string(maxServerEntries) + " entries");
}

const ServerEntry *PluginLibrary::findServer(const std::string &className,
                                             const std::string &name) const {
    // Compares the text, not the pointers; of two equal entries the first wins.
    for (const ServerEntry &entry : servers_)
        if (className == entry.className && name == entry.name) return &entry;
    return nullptr;
}

int32_t PluginLibrary::activate(const std::string &className, const std::string &name,
                                int32_t version, void *record) const {
    const ServerEntry *entry = findServer(className, name);
    if (entry == nullptr)
        fail("no server of class " + quoted(className.c_str()) + " named " + quoted(name.c_str()));
    // The lookup needs no lock, since servers_ does not change after construction. The mutex is
    // not recursive: a caller already holding bindingMutex() must not call this.
    std::lock_guard lock(bindingMutex_);
    return entry->activate(version, hostGlobalLookup(), record, nullptr);
}

}  // namespace pixamo::host
