#ifndef KORVANE_LOGSCENCEPROPERTYCTL_H
#define KORVANE_LOGSCENCEPROPERTYCTL_H

#include <map>
#include <string>
#include <vector>

#include "BaseModule.h"
#include "LogPropertyCtl.h"
#include "ModemLogServicePropertyCtl.h"
#include "PelkModemPropertyCtl.h"

// Which controller applies a scene entry.
typedef enum {
    AP_CTL = 0,
    PELKMODEM_CTL = 1,
    MODEMLOG_SERVICE_CTL = 2,
} PROPERTYCTL_TYPE;

// One switch of a scene: the controller's SetIntValue(key, value), shown
// under log_name.
struct log_scence_info {
    PROPERTYCTL_TYPE proctl_type;
    int key;    // a CMD_KEY for AP_CTL, a MODEM_CMD_KEY otherwise
    int value;  // LOG_OFF / LOG_ON, or an OUTPUT_TYPE_ value for the AG-DSP output
    std::string log_name;
};

// The four scenes, 16 entries each, applied in this order; filled before
// main runs and only read afterwards.
extern const std::vector<log_scence_info> nornal_logscencectl_map;
extern const std::vector<log_scence_info> data_logscencectl_map;
extern const std::vector<log_scence_info> audio_logscencectl_map;
extern const std::vector<log_scence_info> wcn_logscencectl_map;
// Scene key (60 to 63) -> table and title.
extern const std::map<int, std::vector<log_scence_info>> logscence_info_map;
extern const std::map<int, std::string> logscence_info_title;

// The module behind the scene menu items: opening a scene item applies its
// switches one after the other through controllers of its own (separate from
// the ones of the other menu items) and shows one result line per switch;
// the information item shows which logs each scene turns on. Called from
// the menu framework's UI thread.
class LogScencePropertyCtl : public BaseModule {
public:
    LogScencePropertyCtl();
    ~LogScencePropertyCtl() override;

    int DoAction(int key) override;
    int SetStringValue(int key, std::string value) override;
    int SetIntValue(int key, int value) override;
    // 59: the scene information; 60 to 63: apply that scene. -7 for a null
    // pointer, -2 for another key.
    int GetStringValue(int key, std::string* information) override;
    int GetIntValue(int key, int* value) override;
    int InitDisplaySringList(int key, std::vector<std::string>& list) override;

    // Both append to *information without clearing it. Applying returns 0
    // whatever the single switches gave (a failure shows as "faild!" on its
    // line), -1 for an unknown scene key.
    int HandleLogScenceSetting(int key, int rsp_type, std::string* information);
    int HandleGetLogScenceInformation(std::string* information);

private:
    LogScencePropertyCtl(const LogScencePropertyCtl&) = delete;
    LogScencePropertyCtl& operator=(const LogScencePropertyCtl&) = delete;

    LogPropertyCtl* m_logpropertyctl_;
    PelkModemPropertyCtl* m_pelkmodempropertyctl_;
    ModemLogServicePropertyCtl* m_modemlogservicepropertyctl_;
};

#endif
