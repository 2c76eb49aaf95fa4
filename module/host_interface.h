/*
 * host_interface.h - the records through which the host and the QV_Pixamo
 * module talk to each other. This header is plain C (C11 and C++20 alike)
 * and is the only header that both sides include.
 *
 * Conventions:
 *  - Integers are 32-bit; texts are zero-terminated 8-bit strings.
 *  - Members marked "host-owned" are the host's own slots: the module never
 *    reads or writes them. Members after the last one the module uses are
 *    host-owned as well.
 *  - Every operation the host calls returns a plain result; none throws.
 *  - A filter instance is opaque to the host: it only holds the handle that
 *    the create operation returned.
 */
#ifndef QV_PIXAMO_HOST_INTERFACE_H
#define QV_PIXAMO_HOST_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Module record and server list ----------------------------------- */

/* Values of the exported module record. */
#define MODULE_SYNC_WORD 0x04121994u
#define MODULE_RECORD_VERSION 3
#define MODULE_MACHINE_WORD 0x300u

/* The interface version that both activations accept. */
#define SERVER_INTERFACE_VERSION 4

/* Server classes. */
#define FILTER_HANDLER_CLASS "ImageFilterHandler"
#define FILTER_INTERFACE_CLASS "ImageFilterInterface"

/* Returns the named global's record, or null. Callable while the module is
 * loaded; the module passes 0 as the second argument. */
typedef void *(*GlobalLookup)(const char *name, int32_t use);

/* Fills the host's record for the server's class. Returns 0 when filled,
 * 1 for a version other than 4 (then nothing is written). */
typedef int32_t (*ActivateFunction)(int32_t version, GlobalLookup lookup,
                                    void *record, void *serverData);

typedef struct ServerEntry {
    const char *className;     /* null in the closing entry */
    const char *name;          /* null in the closing entry */
    ActivateFunction activate; /* null in the closing entry */
    void *reserved;            /* always null */
} ServerEntry;

typedef struct ModuleRecord {
    uint32_t syncWord;           /* MODULE_SYNC_WORD */
    int32_t version;             /* MODULE_RECORD_VERSION */
    uint32_t machineWord;        /* MODULE_MACHINE_WORD */
    int32_t (*startup)(void);    /* returns 4 */
    void (*shutdown)(void);      /* no result */
    const ServerEntry *servers;  /* ends with an all-null entry */
} ModuleRecord;

/* ---- Filter instances ------------------------------------------------- */

typedef struct FilterInstance FilterInstance; /* opaque to the host */

/* ---- Scene storage ---------------------------------------------------- */

/* A block name: four characters packed first-char-high, and a token. A table
 * of them ends with ID 0 and a null token. */
typedef struct BlockIdent {
    uint32_t id;
    const char *token;
} BlockIdent;

/* Reading side. Every operation takes `data` as its first argument. */
typedef struct LoadState {
    int32_t ioMode;                                             /* host-owned */
    void *data;
    int32_t (*readBytes)(void *data, char *bytes, int32_t count); /* host-owned */
    /* Stores up to count values at values; past the block's end, none. */
    void (*readInt)(void *data, int32_t *values, int32_t count);
    int32_t (*readText)(void *data, char *text, int32_t size); /* host-owned */
    /* Stores up to count values at values; past the block's end, none. */
    void (*readFloat)(void *data, float *values, int32_t count);
    int32_t (*readUnsigned)(void *data, uint32_t *values,
                            int32_t count);                     /* host-owned */
    /* Opens the next block whose ID is in the table and returns its ID, or
     * returns 0 when there is none; may be called again after a 0. */
    uint32_t (*nextBlock)(void *data, const BlockIdent *table);
    /* Ends the block nextBlock opened, skipping whatever was not read. */
    void (*closeBlock)(void *data);
} LoadState;

/* Writing side. Every operation takes `data` as its first argument. */
typedef struct SaveState {
    int32_t ioMode;                                                     /* host-owned */
    void *data;
    void (*writeBytes)(void *data, const char *bytes, int32_t count);   /* host-owned */
    void (*writeInt)(void *data, const int32_t *values, int32_t count);
    void (*writeText)(void *data, const char *text);                    /* host-owned */
    void (*writeFloat)(void *data, const float *values, int32_t count);
    void (*writeUnsigned)(void *data, const uint32_t *values,
                          int32_t count);                               /* host-owned */
    /* Opens a block; flag 1 marks a leaf block. */
    void (*openBlock)(void *data, const BlockIdent *block, int32_t flag);
    void (*closeBlock)(void *data);
} SaveState;

/* ---- Frame access ----------------------------------------------------- */

/* Buffer codes for readLine. */
#define BUFFER_RED 32
#define BUFFER_GREEN 33
#define BUFFER_BLUE 34
#define BUFFER_ALPHA 35
#define BUFFER_MASK 0

/* One frame handed to the filter's process operation. The operations take
 * no context argument: a host that runs several frames at once tells them
 * apart by the calling thread. */
typedef struct FilterAccess {
    int32_t width;
    int32_t height;
    int32_t frame;       /* host-owned: frame number */
    double time;         /* host-owned: frame time in seconds */
    void *hostData;      /* host-owned */
    /* Row y of the buffer: width floats, valid until process returns. */
    const float *(*readLine)(int32_t code, int32_t y);
    /* Sets the output colour of (x, y); rgb is read during the call. */
    void (*writeColour)(int32_t x, int32_t y, const float rgb[3]);
    /* Sets the output alpha of (x, y). */
    void (*writeAlpha)(int32_t x, int32_t y, float alpha);
} FilterAccess;

/* ---- Filter server records -------------------------------------------- */

typedef struct InstanceOps {
    void *hostData; /* host-owned: never read or written by the module */
    /* Arguments are not read. Returns a new instance, or null. */
    FilterInstance *(*create)(void *context, void *item);
    /* Releases an instance; null is accepted. */
    void (*destroy)(FilterInstance *instance);
    /* Makes the second instance a copy of the first. Returns 0. */
    int32_t (*copy)(FilterInstance *first, FilterInstance *second);
    /* Reads the instance's settings blocks. Returns 0. */
    int32_t (*load)(FilterInstance *instance, const LoadState *state);
    /* Writes the instance's settings blocks. Returns 0. */
    int32_t (*save)(FilterInstance *instance, const SaveState *state);
    /* A text that lives as long as the instance. */
    const char *(*describe)(FilterInstance *instance);
} InstanceOps;

typedef struct ItemOps {
    const void *(*usedItems)(FilterInstance *instance);  /* returns null */
    void (*changeItemId)(FilterInstance *instance,
                         const void *idList);            /* does nothing */
} ItemOps;

/* Filled by the filter server's activation. The first two members are the
 * host's: tables the activation fills in place. */
typedef struct HandlerRecord {
    InstanceOps *instance;
    ItemOps *item;
    void (*process)(FilterInstance *instance, const FilterAccess *access);
    uint32_t (*flags)(FilterInstance *instance); /* returns 1 */
} HandlerRecord;

/* Filled by the interface server's activation. */
typedef struct InterfaceRecord {
    void *hostData; /* host-owned: never read or written by the module */
    void *panel;    /* set to null */
    /* Shows the instance's options; null, or a message for the user. */
    const char *(*options)(FilterInstance *instance);
    void *command;  /* set to null */
} InterfaceRecord;

/* ---- Panel services (the global "PanelServices") ---------------------- */

#define PANEL_SERVICES_GLOBAL "PanelServices"

/* Control kinds and value kinds. */
#define PANEL_VALUE_INT 2
#define PANEL_VALUE_FLOAT 3

/* Panel attribute codes. */
#define PANEL_ATTR_X 0
#define PANEL_ATTR_Y 1
#define PANEL_ATTR_WIDTH 2
#define PANEL_ATTR_HEIGHT 3
#define PANEL_ATTR_USER_DATA 12

/* Control attribute codes. */
#define CONTROL_ATTR_X 0
#define CONTROL_ATTR_Y 1
#define CONTROL_ATTR_WIDTH 2
#define CONTROL_ATTR_LABEL_WIDTH 7
#define CONTROL_ATTR_VALUE 4
#define CONTROL_ATTR_EVENT 14
#define CONTROL_ATTR_USER_DATA 16

/* A value passed to or from a control attribute. The integer is pointer
 * wide, since it also carries addresses (handlers, the instance). */
typedef struct PanelValue {
    int32_t kind; /* PANEL_VALUE_INT or PANEL_VALUE_FLOAT */
    union {
        intptr_t intValue;
        double floatValue;
    } value;
} PanelValue;

/* Describes a control to addPanelControl. Word 1 is pointer wide: the popup
 * passes the address of its item list there. */
typedef struct ControlDescriptor {
    int32_t word0; /* type code */
    intptr_t word1;
    int32_t word2;
    int32_t word3;
} ControlDescriptor;

typedef struct PanelControl PanelControl;

/* Called with the control and the value of its attribute 16. */
typedef void (*ControlEventHandler)(PanelControl *control, void *userData);

struct PanelControl {
    void *hostData; /* host-owned */
    /* Stores the attribute's current value into value->value. */
    void (*getControlAttr)(PanelControl *control, int32_t code, PanelValue *value);
    /* Takes the value from value->value before it returns. */
    void (*setControlAttr)(PanelControl *control, int32_t code, const PanelValue *value);
};

typedef void *PanelHandle;

typedef struct DisplayMetrics {
    int32_t width;
    int32_t height;
} DisplayMetrics;

typedef struct DrawingServices {
    void *hostSlots[8]; /* host-owned */
    const DisplayMetrics *(*displayMetrics)(void);
} DrawingServices;

typedef struct PanelServices PanelServices;

struct PanelServices {
    /* Returns a panel, or null when none can be made. */
    PanelHandle (*createPanel)(const char *title, PanelServices *services);
    /* Releases the panel and its controls. */
    void (*destroyPanel)(PanelHandle panel);
    /* With flag 1, returns after the user closed the panel; 1 confirmed. */
    int32_t (*runPanel)(PanelHandle panel, int32_t flag);
    void *hostSlots[4]; /* host-owned */
    /* Sets a panel attribute; value is the address of a 32-bit integer, or
     * for PANEL_ATTR_USER_DATA the value itself. */
    void (*setPanelAttr)(PanelHandle panel, int32_t code, void *value);
    /* Adds a control; the descriptor has been read when it returns. */
    PanelControl *(*addPanelControl)(PanelHandle panel, const char *kind,
                                     const ControlDescriptor *descriptor,
                                     const char *label);
    void *hostSlot; /* host-owned */
    const DrawingServices *drawing;
};

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QV_PIXAMO_HOST_INTERFACE_H */
