#ifndef KORVANE_COMMON_H
#define KORVANE_COMMON_H

#include <string>

// A command text parsed into what to do, which handler does it, and the
// lower-cased rest of the text.

typedef enum {
    CMD_TYPE_QUERY = 0,
    CMD_TYPE_SET = 1,
    CMD_TYPE_DELETE = 2,
    CMD_TYPE_COMMON = 3,
} CMD_TYPE_LIST;

typedef enum {
    CMD_HANDLE_TYPE_AP = 0,
    CMD_HANDLE_TYPE_CP = 1,
    CMD_HANDLE_TYPE_WCN = 2,
    CMD_HANDLE_TYPE_COM = 3,
} CMD_HANDLE_TYPE_LIST;

typedef struct cmd_info {
    CMD_TYPE_LIST cmd_type;
    CMD_HANDLE_TYPE_LIST handle_type;
    std::string cmd_content;
    // cmd_content as it was typed, before the lower-casing: the same bytes
    // but for the case. Only an encryption key is taken from it.
    std::string cmd_content_typed;
} CMD_INFO;

#endif
