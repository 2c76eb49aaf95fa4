// Makes one of the module's coming heap requests fail. Linked with
// -Wl,--wrap=malloc,--wrap=calloc, so only the objects of the test executable (the module
// among them) are affected, never the shared runtime.
#pragma once

namespace pixamo::testing {

// The n-th malloc or calloc from now (1 = the next) returns null; 0 disarms.
void failNthAllocation(int n);
// Number of malloc and calloc calls since the last failNthAllocation.
int allocationsSinceArmed();

}  // namespace pixamo::testing
