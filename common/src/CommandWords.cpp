#include "CommandWords.h"

#include <cstring>

#include "TextWords.h"

namespace CommandWords {

namespace {

// The first word of `words` that `text` holds, or nullptr.
template <size_t N>
const char* FirstHeld(const std::string& text, const char* const (&words)[N])
{
    for (const char* w : words) {
        if (Holds(text, w)) {
            return w;
        }
    }
    return nullptr;
}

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
    auto differs = [&](const auto& words) {
        const char* mine = FirstHeld(head, words);
        const char* whole = FirstHeld(text, words);
        if (whole != mine) {
            r.word = whole;
            return true;
        }
        return false;
    };
    const char* type = FirstHeld(head, kCmdTypes);
    const char* target = FirstHeld(head, kTargets);
    r.system = type == nullptr && target == nullptr;
    if (differs(kCmdTypes) || differs(kTargets)) {
        return r;
    }
    const std::string content = After(After(head, type), target);
    if (target == kAp && content.compare(0, strlen(kForward), kForward) == 0) {
        return r;
    }
    if (type == kSet && target == kAp) {
        (void) (differs(kSetItems) || differs(kApSetTargets));
    } else if (type == kSet && target == kWcn) {
        (void) (differs(kSetItems) || differs(kWcnSetTargets));
    } else if (type == kQuery && target == kAp) {
        (void) differs(kApQueryTargets);
    } else if (type == kQuery && target == kWcn) {
        (void) differs(kWcnQueryItems);
    } else if (type == kDelete && target == nullptr) {
        static const char* const kDeleteAll[] = {kAll};
        (void) differs(kDeleteAll);
    } else if (r.system) {
        if (!differs(kSystemCommands) && FirstHeld(head, kSystemCommands) == kSystem) {
            (void) differs(kSystemActions);
        }
    }
    return r;
}

}  // namespace CommandWords
