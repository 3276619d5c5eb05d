#include "ConfParse.h"

// Interface first; the reader and writer follow.

syslogName_t syslogPriNames[] = {{-1, nullptr}};
syslogName_t syslogFacNames[] = {{-1, nullptr}};

namespace {
ConfParse::IncludeHandler g_include_handler = nullptr;
}

ConfParse::ConfParse() : f_num(0), f_rcur(0), f_wcur(0) {}
ConfParse::~ConfParse() {}
int ConfParse::ReadConf(const char*) { return -1; }
int ConfParse::ReadConfText(const std::string&) { return 0; }
line_t& ConfParse::GetConf(LOG_TYPE_LIST) { bline.use_flag = 0; return bline; }
int ConfParse::AddConf(line_t) { return -1; }
int ConfParse::GetInputValue(const std::string*, const std::string*, std::string*) { return -1; }
int ConfParse::SetInputValue(const std::string*, const std::string*, const std::string*) { return -1; }
int ConfParse::AddInputConf(input_t*) { return -1; }
int ConfParse::DelInputConf(std::string*) { return -1; }
int ConfParse::setChannelParam(LOG_TYPE_LIST, int) { return -1; }
std::string ConfParse::GenConfText() { return std::string(); }
int ConfParse::WriteConf() { return -1; }
void ConfParse::PrintConfile() {}
void ConfParse::PrintInput() {}
ConfParse::IncludeHandler ConfParse::SetIncludeHandler(IncludeHandler handler)
{
    IncludeHandler old = g_include_handler;
    g_include_handler = handler;
    return old;
}
