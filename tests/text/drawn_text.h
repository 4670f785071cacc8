// Generated inputs for the reference tests of the replacements: texts drawn from an
// alphabet of bytes, and texts made of pieces of a pattern, so that occurrences are
// frequent and often meet each other, character boundaries and line ends.
#pragma once

#include <random>
#include <string>

namespace drawn_text {

// Up to maxLength bytes of alphabet.
inline std::string Draw(std::mt19937& random, const std::string& alphabet, int maxLength) {
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string text(static_cast<size_t>(length(random)), ' ');
    for (char& c : text) {
        c = alphabet[pick(random)];
    }
    return text;
}

// Up to maxPieces pieces, each a byte of alphabet, the pattern, or a head or tail of it,
// so that replacements often complete an occurrence with their neighbours.
inline std::string DrawAround(std::mt19937& random, const std::string& alphabet,
                              const std::string& pattern, int maxPieces) {
    std::uniform_int_distribution<int> pieces(0, maxPieces), kind(0, 3);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<size_t> cut(0, pattern.size());
    std::string text;
    for (int n = pieces(random); n > 0; --n) {
        switch (kind(random)) {
        case 0:
            text += alphabet[pick(random)];
            break;
        case 1:
            text += pattern;
            break;
        case 2:
            text += pattern.substr(0, cut(random));
            break;
        default:
            text += pattern.substr(cut(random));
            break;
        }
    }
    return text;
}

} // namespace drawn_text
