/*
 * Applies a whole logging preset in one request and describes the presets as text. One static
 * table is turned at start-up into a list of settings per scene, and two maps keyed by scene mode
 * hold those lists and their titles. GetStringValue is the working entry point: it either lists
 * the scenes or sends the settings of one scene, one by one, to the controller each entry names.
 * The outcome of each send is appended to the caller's string, and the return value does not
 * reflect it.
 */
#include "LogScencePropertyCtl.h"

#include "KorvaneManagerLog.h"
#include "LogCommon.h"

namespace {

// The 16 switches every scene sets, with the value of each scene. Only the
// values differ, and the data scene's three AP names have no leading blank.
struct SceneRow {
    // Selects which of the three controllers receives the key; the listing also uses it to choose
    // between the AP and the CP line.
    PROPERTYCTL_TYPE proctl_type;
    int key;
    const char* name;
    const char* data_name;
    int normal;
    int data;
    int audio;
    int wcn;
};

// Row order is the order in which settings are sent and reported. Reading across, armpcm has 0, 0,
// 1, 0, so of the four scenes only audio turns it on.
const SceneRow kSceneRows[] = {
    {AP_CTL, AP_KERNLOG_STATUES, "kernel", "kernel", 1, 1, 1, 1},
    {AP_CTL, AP_SYSLOG_STATUES, " system", "system", 1, 1, 1, 1},
    {AP_CTL, AP_LASTLOG_STATUES, " lastlog", "lastlog", 1, 1, 1, 1},
    {AP_CTL, AP_USERLOG_STATUES, " user", "user", 1, 1, 1, 1},
    {AP_CTL, WCN_LOG_STATUES, "wcn(Wi-Fi&&bt)", "wcn(Wi-Fi&&bt)", 1, 1, 1, 1},
    {PELKMODEM_CTL, GNSS_LOG_STATUES, "gnss", "gnss", 1, 1, 1, 1},
    {PELKMODEM_CTL, MODEM_LOG_STATUES, "modem", "modem", 1, 1, 1, 1},
    {MODEMLOG_SERVICE_CTL, PS_LOG_STATUES, "ps", "ps", 1, 1, 1, 1},
    {MODEMLOG_SERVICE_CTL, ARMPCM_LOG_STATUES, "armpcm", "armpcm", 0, 0, 1, 0},
    {MODEMLOG_SERVICE_CTL, DSP_LOG_STATUES, "dsp", "dsp", 1, 1, 1, 1},
    {MODEMLOG_SERVICE_CTL, DSPPCM_LOG_STATUES, "dsppcm", "dsppcm", 0, 0, 1, 0},
    {MODEMLOG_SERVICE_CTL, ETB_LOG_STATUES, "etb", "etb", 1, 1, 1, 1},
    {MODEMLOG_SERVICE_CTL, CAP_LOG_STATUES, "cap", "cap", 1, 1, 1, 1},
    {PELKMODEM_CTL, AGDSP_LOG_STATUES, "ag-dsp", "ag-dsp", 1, 0, 1, 0},
    {PELKMODEM_CTL, AGDSP_LOG_OUTPUT_STATUES, "", "", OUTPUT_TYPE_USB, OUTPUT_TYPE_OFF, OUTPUT_TYPE_USB,
     OUTPUT_TYPE_OFF},
    {PELKMODEM_CTL, AGDSP_PCM_LOG_STATUES, "ag-dsp pcm", "ag-dsp pcm", 1, 0, 1, 0},
};

// The enumerators index the values array in MakeScene, so their order has to match the order in
// which that array is filled: normal, data, audio, wcn.
enum SceneColumn { NORMAL, DATA, AUDIO, WCN };

// Takes one column of the table and pairs it with the controller and key of each row. For the
// armpcm row, AUDIO (index 2) gives 1 and WCN (index 3) gives 0.
std::vector<log_scence_info> MakeScene(SceneColumn column)
{
    std::vector<log_scence_info> scene;
    for (const SceneRow& row : kSceneRows) {
        int values[] = {row.normal, row.data, row.audio, row.wcn};
        scene.push_back({row.proctl_type, row.key, values[column], column == DATA ? row.data_name : row.name});
    }
    return scene;
}

}  // namespace

// These four lists are built during static initialisation in the order written. logscence_info_map
// copies them, so it has to stay below them in the same file.
const std::vector<log_scence_info> nornal_logscencectl_map = MakeScene(NORMAL);
const std::vector<log_scence_info> data_logscencectl_map = MakeScene(DATA);
const std::vector<log_scence_info> audio_logscencectl_map = MakeScene(AUDIO);
const std::vector<log_scence_info> wcn_logscencectl_map = MakeScene(WCN);

// The map is sorted by mode number, which also fixes the order of the listing. Each mode here
// needs a title in logscence_info_title, because the listing fetches it with at(), which throws
// for an absent key.
const std::map<int, std::vector<log_scence_info>> logscence_info_map = {
    {LOG_NOMAL_SCENCE_MODE, nornal_logscencectl_map},
    {LOG_DATA_SCENCE_MODE, data_logscencectl_map},
    {LOG_AUDIO_SCENCE_MODE, audio_logscencectl_map},
    {LOG_WCN_SCENCE_MODE, wcn_logscencectl_map},
};

const std::map<int, std::string> logscence_info_title = {
    {LOG_NOMAL_SCENCE_MODE, "Nomal scence:\n"},
    {LOG_DATA_SCENCE_MODE, "Data scence:\n"},
    {LOG_AUDIO_SCENCE_MODE, "Audio scence:\n"},
    {LOG_WCN_SCENCE_MODE, "Wcn scence:\n"},
};

// The three controllers belong to this object and live as long as it does; scene settings reach
// the device through their SetIntValue.
LogScencePropertyCtl::LogScencePropertyCtl()
    : m_logpropertyctl_(new LogPropertyCtl()),
      m_pelkmodempropertyctl_(new PelkModemPropertyCtl()),
      m_modemlogservicepropertyctl_(new ModemLogServicePropertyCtl())
{
}

LogScencePropertyCtl::~LogScencePropertyCtl()
{
    delete m_logpropertyctl_;
    m_logpropertyctl_ = nullptr;
    delete m_pelkmodempropertyctl_;
    m_pelkmodempropertyctl_ = nullptr;
    delete m_modemlogservicepropertyctl_;
    m_modemlogservicepropertyctl_ = nullptr;
}

// This method and the next four accept any key, do nothing and return 0, so a 0 from them does not
// show that the key was handled.
int LogScencePropertyCtl::DoAction(int key)
{
    (void) key;
    return 0;
}

int LogScencePropertyCtl::SetStringValue(int key, std::string value)
{
    (void) key;
    (void) value;
    return 0;
}

int LogScencePropertyCtl::SetIntValue(int key, int value)
{
    (void) key;
    (void) value;
    return 0;
}

// Leaves *value untouched, so a caller that reads it afterwards has to set it first.
int LogScencePropertyCtl::GetIntValue(int key, int* value)
{
    (void) key;
    (void) value;
    return 0;
}

int LogScencePropertyCtl::InitDisplaySringList(int key, std::vector<std::string>& list)
{
    (void) key;
    (void) list;
    return 0;
}

// Applying a scene comes through this getter too, since its report is text. The result is -7
// without a string to write to and -2 for a key outside the scene range; otherwise the handler
// decides. Text is appended, so whatever the string already held stays in front.
int LogScencePropertyCtl::GetStringValue(int key, std::string* information)
{
    UM_INFO("enter %s", __func__);
    if (information == nullptr) {
        UM_ERROR("%s information point is NULL!", __func__);
        return -7;
    }
    int ret = 0;
    if (key == LOG_SCENCE_INFORMATION) {
        ret = HandleGetLogScenceInformation(information);
    } else if (key >= LOG_NOMAL_SCENCE_MODE && key <= LOG_WCN_SCENCE_MODE) {
        // The handler ignores the command type, so the scene is applied even though the query type
        // is passed.
        ret = HandleLogScenceSetting(key, CMD_TYPE_QUERY, information);
    } else {
        UM_ERROR("%s Error key!", __func__);
        ret = -2;
    }
    UM_INFO("%s: key is %d, infomation is %s", __func__, key, information->c_str());
    return ret;
}

int LogScencePropertyCtl::HandleLogScenceSetting(int key, int rsp_type, std::string* information)
{
    (void) rsp_type;
    UM_INFO("enter %s", __func__);
    auto scene = logscence_info_map.find(key);
    if (scene == logscence_info_map.end()) {
        UM_ERROR("%s: Not find the key to func from logscence_info_map!", __func__);
        return -1;
    }
    for (const log_scence_info& info : scene->second) {
        // Starts as a failure, so an entry with an unknown controller type, for which nothing is
        // sent, is reported as failed.
        int ret = -1;
        switch (info.proctl_type) {
        case AP_CTL:
            ret = m_logpropertyctl_->SetIntValue(info.key, info.value);
            break;
        case PELKMODEM_CTL:
            ret = m_pelkmodempropertyctl_->SetIntValue(info.key, info.value);
            break;
        case MODEMLOG_SERVICE_CTL:
            ret = m_modemlogservicepropertyctl_->SetIntValue(info.key, info.value);
            break;
        default:
            UM_ERROR("%s Error info.proctl_type: %d!", __func__, static_cast<int>(info.proctl_type));
            break;
        }
        // The output type is "closed" at OUTPUT_TYPE_OFF (1), a switch at LOG_OFF (0).
        int closed_value = info.key == AGDSP_LOG_OUTPUT_STATUES ? OUTPUT_TYPE_OFF : LOG_OFF;
        // This is the state asked for, not one read back. An armpcm entry with value 0 whose send
        // returned 0 reads "armpcm closed succeed."
        const char* state = info.value == closed_value ? " closed " : " open ";
        const char* result = "succeed.\n";
        if (ret != 0) {
            result = "faild!\n";
            UM_ERROR("%s %s log switch open failed", __func__, info.log_name.c_str());
        }
        information->append(info.log_name).append(state).append(result);
    }
    // A failed switch neither stops the loop nor changes this result; the caller learns of it from
    // the text.
    return 0;
}

// Reads only the tables and contacts no controller, so it shows what each scene would turn on, not
// what is on now. A comma follows each name and the blank comes from the name itself: the normal
// scene starts "AP:kernel, system, lastlog,".
int LogScencePropertyCtl::HandleGetLogScenceInformation(std::string* information)
{
    UM_INFO("enter %s", __func__);
    for (const auto& scene : logscence_info_map) {
        std::string ap_line = "AP:";
        std::string cp_line = "CP:";
        for (const log_scence_info& info : scene.second) {
            if (info.value != 1) {
                continue;
            }
            std::string* line = nullptr;
            if (info.proctl_type == AP_CTL) {
                line = &ap_line;
            } else if (info.proctl_type == PELKMODEM_CTL || info.proctl_type == MODEMLOG_SERVICE_CTL) {
                line = &cp_line;
            } else {
                UM_ERROR("%s Error log type key", __func__);
                continue;
            }
            // The output type row has an empty name. In the data and wcn scenes its value is
            // OUTPUT_TYPE_OFF, which is 1 and passes the test above, so without this check a bare
            // comma would land in the CP line.
            if (!info.log_name.empty()) {
                line->append(info.log_name).append(",");
            }
        }
        information->append(logscence_info_title.at(scene.first)).append(ap_line).append("\n");
        information->append(cp_line).append("\n\n");
    }
    return 0;
}
