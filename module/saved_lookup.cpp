#include "module/saved_lookup.h"

namespace pixamo {

// Constant-initialised: loading the library runs no code for it.
constinit GlobalLookup savedLookup = nullptr;

}  // namespace pixamo
