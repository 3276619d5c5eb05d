#include "MaskSecret.h"

#include <cctype>

std::string MaskSecret(const std::string& text)
{
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
        if (tolower(static_cast<unsigned char>(text[i])) == 'k' &&
            tolower(static_cast<unsigned char>(text[i + 1])) == 'e' &&
            tolower(static_cast<unsigned char>(text[i + 2])) == 'y') {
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
