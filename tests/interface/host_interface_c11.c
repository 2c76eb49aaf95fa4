/* The host interface header, alone, as C11: it must stay plain C. Reports
 * the layout C gives the records, for the C++ side to compare. */
#include "module/host_interface.h"

#include <assert.h>
#include <stddef.h>

#if !defined(__STDC_VERSION__) || __STDC_VERSION__ < 201112L
#error "compile as C11"
#endif

/* Fixes field widths at compile time, then exports a table of record sizes and offsets as this C
   compiler sees them. A wrong width stops the build, while a difference between the two languages
   shows when the C++ test runs. The table's entries carry no labels, so both sides must list the
   same quantities in the same order. */
static_assert(sizeof(int32_t) == 4 && sizeof(uint32_t) == 4, "32-bit integers");
/* The null pointer is not dereferenced: sizeof does not evaluate its operand, and this is how C
   names a member without having an object. */
static_assert(sizeof(((ModuleRecord *)0)->syncWord) == 4, "sync word is 32-bit");
static_assert(sizeof(((ModuleRecord *)0)->version) == 4, "version is 32-bit");
static_assert(sizeof(((ModuleRecord *)0)->machineWord) == 4, "machine word is 32-bit");
static_assert(sizeof(((BlockIdent *)0)->id) == 4, "block IDs are 32-bit");
static_assert(sizeof(((FilterAccess *)0)->width) == 4, "frame width is 32-bit");
static_assert(sizeof(((PanelValue *)0)->kind) == 4, "value kind is 32-bit");
/* On a 64-bit platform this makes the panel integer 8 bytes wide, although int32_t stays at 4. */
static_assert(sizeof(((PanelValue *)0)->value.intValue) == sizeof(void *),
              "a panel integer carries an address");
static_assert(sizeof(((ControlDescriptor *)0)->word0) == 4, "descriptor word 0 is 32-bit");
static_assert(sizeof(((ControlDescriptor *)0)->word1) == sizeof(void *),
              "descriptor word 1 carries an address");
static_assert(sizeof(((ControlDescriptor *)0)->word2) == 4, "descriptor word 2 is 32-bit");
static_assert(sizeof(ServerEntry) == 4 * sizeof(void *), "a server entry is four pointers");
/* Exactly one pointer's width lies before item. */
static_assert(offsetof(HandlerRecord, item) == sizeof(void *), "tables come first");

/* Offsets and sizes the C++ test compares with its own. */
const size_t cRecordLayout[] = {
    sizeof(ModuleRecord),           offsetof(ModuleRecord, startup),
    offsetof(ModuleRecord, servers), sizeof(ServerEntry),
    sizeof(InstanceOps),            offsetof(InstanceOps, describe),
    sizeof(HandlerRecord),          offsetof(HandlerRecord, flags),
    sizeof(InterfaceRecord),        offsetof(InterfaceRecord, options),
    sizeof(FilterAccess),           offsetof(FilterAccess, readLine),
    sizeof(LoadState),              offsetof(LoadState, nextBlock),
    sizeof(SaveState),              offsetof(SaveState, openBlock),
    sizeof(PanelValue),             offsetof(PanelValue, value),
    sizeof(ControlDescriptor),      offsetof(ControlDescriptor, word2),
    sizeof(PanelServices),          offsetof(PanelServices, addPanelControl),
    offsetof(PanelServices, drawing), sizeof(DrawingServices),
    offsetof(DrawingServices, displayMetrics),
};
/* Exported because the C++ side declares the array without a length and cannot apply sizeof to it. */
const size_t cRecordLayoutCount = sizeof cRecordLayout / sizeof cRecordLayout[0];
