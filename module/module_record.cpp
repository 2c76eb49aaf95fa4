#include "module/module_record.h"

#include "instance/filter_instance.h"
#include "module/module_operations.h"
#include "module/server_activation.h"

namespace pixamo {

// ---- Server list ----------------------------------------------------------

// Both servers point to the one name text.
constinit const ServerEntry serverList[3] = {
    {.className = FILTER_HANDLER_CLASS, .name = serverName, .activate = activateHandler,
     .reserved = nullptr},
    {.className = FILTER_INTERFACE_CLASS, .name = serverName, .activate = activateInterface,
     .reserved = nullptr},
    {.className = nullptr, .name = nullptr, .activate = nullptr, .reserved = nullptr},
};

}  // namespace pixamo

// ---- Module record --------------------------------------------------------

extern "C" constinit const ModuleRecord _mod_descrip = {
    .syncWord = MODULE_SYNC_WORD,
    .version = MODULE_RECORD_VERSION,
    .machineWord = MODULE_MACHINE_WORD,
    .startup = pixamo::moduleStartup,
    .shutdown = pixamo::moduleShutdown,
    .servers = pixamo::serverList,
};
