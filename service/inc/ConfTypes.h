#ifndef KORVANE_CONFTYPES_H
#define KORVANE_CONFTYPES_H

// The kinds the configuration models and their managers share: which log a
// record or a command is about, which setting a command asks for, and the
// pending change of a record. Below the models and the managers, so that a
// model never needs its manager's header.

// The logs and log-like targets of the service.
typedef enum {
    KERN_LOG = 0,
    USER_LOG = 1,
    SYS_LOG = 2,
    LAST_LOG = 3,
    AP_LOG = 4,
    CURRENT_LOG = 5,
    UBOOT_LOG = 6,
    WCN_LOG = 7,
    GNSS_LOG = 8,
    CP_LOG = 9,
    LOG_DIR = 10,
    GCRY_LOG = 11,
    UNKNOW_LOG = 12,
    ALL_LOG = 13,
} LOG_TYPE_LIST;

// The kinds of setting a set command asks for.
typedef enum {
    SET_COMPRESS = 0,
    SET_SIZE = 1,
    SET_ROTATE = 2,
    SET_ENABLE = 3,
    SET_DISABLE = 4,
    SET_LEVEL = 5,
    SET_NOTYPE = 6,
    SET_LOGDIR = 7,
    SET_GCRY = 8,
} SET_TYPE_LIST;

// The pending change of a record of a parsed configuration file.
typedef enum {
    LOG_UNCHANGE = 0,
    LOG_DEL = 1,
    LOG_ADD = 2,
    LOG_CAHNGED = 3,
} LOG_CHANGE_FLAG;

#endif
