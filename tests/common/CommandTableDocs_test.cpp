// The command table against the command reference (docs/commands.md) and
// the exact-reply tests: every documented command has a row and a test that
// sends it, and every row is documented.
#include "CommandTable.h"
#include "CommandWords.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>

namespace {

const std::string kSource = KORVANE_SOURCE_DIR;

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Spans(const std::string& cell)
{
    std::vector<std::string> spans;
    static const std::regex kSpan("`([^`]+)`");
    for (std::sregex_iterator it(cell.begin(), cell.end(), kSpan), end; it != end; ++it) {
        spans.push_back((*it)[1]);
    }
    return spans;
}

// A documented form made a command: each placeholder a value it takes, the
// first of alternatives.
std::string Concrete(std::string form, const std::string& log)
{
    const std::pair<std::regex, std::string> kValues[] = {
        {std::regex(R"(\\\|[a-z]+)"), ""},
        {std::regex(R"(\bLOG\b)"), log},
        {std::regex(R"(\bN\b)"), "3"},
        {std::regex(R"(\bDIR\b)"), "/mnt/media/x"},
        {std::regex(R"(\bKEY\b)"), "0123456789abcdef"},
        {std::regex(R"(\bHOST\b)"), "collector.lab"},
        {std::regex(R"(\bPORT\b)"), "514"},
        {std::regex(R"(\.\.\.)"), "3"},
    };
    for (const auto& v : kValues) {
        form = std::regex_replace(form, v.first, v.second);
    }
    return form;
}

// The commands the reference documents: the first cell of every table row
// in the sections of commands. A setting of the AP logs is documented by
// its setting alone; a span that starts with no command word is a reply or
// a value.
std::vector<std::string> DocumentedCommands()
{
    std::set<std::string> starts;
    for (const char* w : korvane::TypeWords()) {
        starts.insert(w);
    }
    for (const char* w : korvane::RowWords(korvane::CommandType::kNone, korvane::CommandTarget::kNone)) {
        starts.insert(w);
    }
    for (const char* w : korvane::AlsoWords(korvane::CommandType::kNone, korvane::CommandTarget::kNone, CommandWords::kSystem)) {
        starts.insert(w);
    }
    std::set<std::string> settings(korvane::SettingWords().begin(), korvane::SettingWords().end());

    std::istringstream doc(Slurp(kSource + "/docs/commands.md"));
    std::vector<std::string> commands;
    bool on = false;
    bool ap_settings = false;
    for (std::string line; std::getline(doc, line);) {
        if (line.compare(0, 3, "## ") == 0) {
            on = line != "## How a command is read" && line != "## Replies" && line != "## Errors and odd input" &&
                 line.find("Long commands") == std::string::npos;
            ap_settings = line == "## Settings of the AP logs";
        }
        if (!on || line.compare(0, 3, "| `") != 0) {
            continue;
        }
        const std::string cell = line.substr(2, line.find(" | ", 2) - 2);
        const std::vector<std::string> spans = Spans(cell);
        // "query ap LOG (LOG: `kernlog`, ...)": one command for each log.
        std::vector<std::string> logs;
        for (const std::string& s : spans) {
            if (s.find(' ') == std::string::npos && starts.count(s) == 0 && settings.count(s) == 0) {
                logs.push_back(s);
            }
        }
        for (const std::string& s : spans) {
            std::string first = s.substr(0, s.find(' '));
            std::string form = s;
            if (ap_settings && settings.count(first) != 0) {
                form = "set ap LOG " + s;
            } else if (starts.count(first) == 0) {
                continue;
            }
            if (form.find("LOG") != std::string::npos && !logs.empty() && !ap_settings) {
                for (const std::string& log : logs) {
                    commands.push_back(Concrete(form, log));
                }
            } else {
                commands.push_back(Concrete(form, "kernlog"));
            }
        }
    }
    return commands;
}

// Every string the service tests send: the reply cases.
std::map<korvane::CommandId, std::string> ReplyCases()
{
    std::map<korvane::CommandId, std::string> cases;
    const std::string dir = kSource + "/tests/service";
    DIR* d = opendir(dir.c_str());
    static const std::regex kLiteral("\"((?:[^\"\\\\\n]|\\\\.)*)\"");
    for (struct dirent* e = d == nullptr ? nullptr : readdir(d); e != nullptr; e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 10 || name.compare(name.size() - 10, 10, "_itest.cpp") != 0) {
            continue;
        }
        const std::string text = Slurp(dir + "/" + name);
        for (std::sregex_iterator it(text.begin(), text.end(), kLiteral), end; it != end; ++it) {
            const korvane::CommandRow* row = korvane::FindCommandRow((*it)[1]);
            if (row != nullptr && cases.count(row->id) == 0) {
                cases[row->id] = name + ": " + (*it)[1].str();
            }
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return cases;
}

TEST(CommandTableDocs, EveryDocumentedCommandHasARowAndEveryRowIsDocumented)
{
    const std::vector<std::string> documented = DocumentedCommands();
    ASSERT_GT(documented.size(), 20u) << "the command tables of docs/commands.md were not found";
    std::set<korvane::CommandId> seen;
    for (const std::string& command : documented) {
        const korvane::CommandRow* row = korvane::FindCommandRow(command);
        if (row == nullptr) {
            // "delete ap" stands beside "delete ap all" as the same command.
            korvane::RoutedText routed;
            EXPECT_FALSE(korvane::RouteText(command, &routed)) << "documented, and no row: '" << command << "'";
            continue;
        }
        seen.insert(row->id);
    }
    for (const korvane::CommandRow& row : korvane::CommandRows()) {
        EXPECT_EQ(seen.count(row.id), 1u) << "not in docs/commands.md: '" << row.form << "'";
    }
}

TEST(CommandTableDocs, EveryRowHasAReplyCase)
{
    const std::map<korvane::CommandId, std::string> cases = ReplyCases();
    for (const korvane::CommandRow& row : korvane::CommandRows()) {
        EXPECT_EQ(cases.count(row.id), 1u) << "no service test sends '" << row.form << "'";
    }
}

}  // namespace
