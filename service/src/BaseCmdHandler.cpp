/*
 * Fallback replies for handlers that override nothing: the request is ignored, so it may be null,
 * but rsp must not be, as fixed text is appended to it.
 */
#include "BaseCmdHandler.h"

void BaseCmdHandler::Query(CMD_INFO* /*cmd_info*/, std::string* rsp) { rsp->append("Query OK"); }

void BaseCmdHandler::Set(CMD_INFO* /*cmd_info*/, std::string* rsp) { rsp->append("Set OK"); }

void BaseCmdHandler::Delete(CMD_INFO* /*cmd_info*/, std::string* rsp) { rsp->append("Delete OK"); }

void BaseCmdHandler::Common(CMD_INFO* /*cmd_info*/, std::string* rsp) { rsp->append("Common OK"); }
