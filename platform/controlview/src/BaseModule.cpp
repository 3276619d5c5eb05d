#include "BaseModule.h"

BaseModule::~BaseModule() {}

int BaseModule::InitMenuTree(MenuItem* /*rootMenu*/) { return 0; }

int BaseModule::DoAction(int /*key*/) { return 0; }

int BaseModule::SetStringValue(int /*key*/, std::string /*value*/) { return -1; }

int BaseModule::SetIntValue(int /*key*/, int /*value*/) { return -1; }

int BaseModule::GetStringValue(int /*key*/, std::string* /*value*/) { return -1; }

int BaseModule::GetIntValue(int /*key*/, int* /*value*/) { return -1; }

int BaseModule::InitDisplaySringList(int /*key*/, std::vector<std::string>& /*list*/) { return 0; }

int BaseModule::SetButtonStringList(std::string /*name*/, std::string /*value*/,
                                    std::vector<std::string> /*list*/, std::string* /*out*/)
{
    return 0;
}

int BaseModule::InitDisplayButton(std::vector<std::string>& /*names*/, std::vector<int>& /*values*/)
{
    return 0;
}

int BaseModule::InitInputItemInfo(std::string /*name*/, std::vector<std::string>& /*labels*/,
                                  std::vector<std::string>& /*values*/, int& /*count*/)
{
    return 0;
}

int BaseModule::InitDropDownItemInfo(std::string /*name*/, std::vector<std::string>& /*labels*/,
                                     std::vector<std::string>& /*values*/, int& /*selected*/)
{
    return 0;
}
