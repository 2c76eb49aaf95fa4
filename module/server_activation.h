// The activation functions of the module's two servers.
#pragma once

#include "module/host_interface.h"

namespace pixamo {

// record is the host's HandlerRecord, whose first two members address the
// InstanceOps and ItemOps tables to fill. Returns 1 and writes nothing for
// a version other than 4; otherwise fills the tables and the record, stores
// lookup in savedLookup and returns 0. serverData is not read.
int32_t activateHandler(int32_t version, GlobalLookup lookup, void *record,
                        void *serverData) noexcept;

// record is the host's InterfaceRecord. Returns 1 and writes nothing for a
// version other than 4; otherwise enters openOptions and returns 0. Neither
// lookup nor serverData is read: the options panel works with the lookup the
// filter's activation stored.
int32_t activateInterface(int32_t version, GlobalLookup lookup, void *record,
                          void *serverData) noexcept;

}  // namespace pixamo
