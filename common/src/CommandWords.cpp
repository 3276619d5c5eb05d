#include "CommandWords.h"

#include <cstring>
#include <vector>

#include "CommandTable.h"
#include "TextWords.h"

namespace CommandWords {

namespace {

using korvane::CommandTarget;
using korvane::CommandType;
using korvane::FirstHeld;

// What follows the first `word` of `text` and the one character behind it,
// as the parser cuts a text at its type and target; `text` when `word` is
// nullptr or not there.
std::string After(const std::string& text, const char* word)
{
    if (word == nullptr) {
        return text;
    }
    size_t at = text.find(word);
    if (at == std::string::npos) {
        return text;
    }
    size_t end = at + strlen(word) + 1;
    return end >= text.size() ? "" : text.substr(end);
}

}  // namespace

bool Holds(const std::string& text, const char* word)
{
    if (word == kSystem) {
        return HasWord(text, word);
    }
    return text.find(word) != std::string::npos;
}

Reroute FindReroute(const std::string& text)
{
    Reroute r;
    size_t at = text.find(kPath);
    r.argument = kPath;
    size_t key = text.find(kKey);
    if (key < at) {
        at = key;
        r.argument = kKey;
    }
    if (at == std::string::npos) {
        r.argument = nullptr;
        return r;
    }
    const std::string head = text.substr(0, at + strlen(r.argument));
    // Whether the whole text picks another word of `words` than its head.
    auto differs = [&](const std::vector<const char*>& words) {
        const char* mine = FirstHeld(head, words);
        const char* whole = FirstHeld(text, words);
        if (whole != mine) {
            r.word = whole;
            return true;
        }
        return false;
    };
    const char* type = FirstHeld(head, korvane::TypeWords());
    const char* target = FirstHeld(head, korvane::TargetWords());
    r.system = type == nullptr && target == nullptr;
    if (differs(korvane::TypeWords()) || differs(korvane::TargetWords())) {
        return r;
    }
    const std::string content = After(After(head, type), target);
    const char* forward = korvane::RowOf(korvane::CommandId::kSetApForward).word;
    if (target == kAp && content.compare(0, strlen(forward), forward) == 0) {
        return r;
    }
    if (type == kSet && target == kAp) {
        (void) (differs(korvane::SettingWords()) || differs(korvane::ApSetLogWords()));
    } else if (type == kSet && target == kWcn) {
        (void) (differs(korvane::SettingWords()) || differs(korvane::WcnSetLogWords()));
    } else if (type == kQuery && target == kAp) {
        (void) differs(korvane::RowWords(CommandType::kQuery, CommandTarget::kAp));
    } else if (type == kQuery && target == kWcn) {
        (void) differs(korvane::RowWords(CommandType::kQuery, CommandTarget::kWcn));
    } else if (type == kDelete && target == nullptr) {
        (void) differs(korvane::RowWords(CommandType::kDelete, CommandTarget::kNone));
    } else if (r.system) {
        const std::vector<const char*> commands = korvane::RowWords(CommandType::kNone, CommandTarget::kNone);
        if (!differs(commands) && FirstHeld(head, commands) == kSystem) {
            (void) differs(korvane::AlsoWords(CommandType::kNone, CommandTarget::kNone, kSystem));
        }
    }
    return r;
}

}  // namespace CommandWords
