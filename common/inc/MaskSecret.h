#ifndef KORVANE_MASKSECRET_H
#define KORVANE_MASKSECRET_H

#include <string>

// Hides an encryption key in a text that is about to be logged. In a key
// command ("korvanectl set ap gcry key 5081736294qwerpa", or its content
// "gcry key ...") the key is everything after the first "key" and the one
// separator behind it; each of those characters is written as '*'. The word
// is matched without regard to case, since requests are logged before they
// are lower-cased. Texts without "key" come back unchanged.
std::string MaskSecret(const std::string& text);

#endif
