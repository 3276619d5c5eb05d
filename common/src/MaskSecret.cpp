#include "MaskSecret.h"

namespace {

// ASCII letters only: setting the case bit folds "K" onto "k", and no byte
// but the two cases of a letter folds onto it.
bool IsLetter(char c, char lower) { return (static_cast<unsigned char>(c) | 0x20) == static_cast<unsigned char>(lower); }

}  // namespace

std::string MaskSecret(const std::string& text)
{
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
        if (IsLetter(text[i], 'k') && IsLetter(text[i + 1], 'e') && IsLetter(text[i + 2], 'y')) {
            // The service takes the key from the character after the
            // separator on, so that is where masking starts.
            size_t from = i + 4;
            if (from >= text.size()) {
                return text;
            }
            std::string masked = text;
            for (size_t j = from; j < masked.size(); ++j) {
                masked[j] = '*';
            }
            return masked;
        }
    }
    return text;
}
