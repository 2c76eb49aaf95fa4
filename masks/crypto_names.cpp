/*
 * Turns the text a user types into an optional layer name and a list of entries, and tests names
 * against an entry. The parser first looks for the colon that ends the layer, then walks the rest
 * with one shared position, at, which the entry readers advance and leave on a comma or at the end
 * of the text. An entry's first character decides between the quoted and the plain reader. Bad
 * input ends the parse through refuse, which throws.
 */
#include "masks/crypto_names.h"

#include "masks/cryptomatte_id.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace pixamo::masks {

namespace {

[[noreturn]] void refuse(const std::string &why) { throw std::invalid_argument(why); }

bool isSpace(char c) { return c == ' ' || c == '\t'; }

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the list's first unquoted, unescaped ':' is, or npos.
std::size_t layerSeparator(std::string_view text) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            // Skips the escaped character, so neither \: nor \" counts: in a\:b:c the separator is
            // at 4, not 2.
            ++i;
        } else if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == ':' && !quoted) {
            return i;
        }
    }
    return std::string_view::npos;
}

uint32_t rawIdBits(const std::string &item) {
    const std::string inside = item.substr(1, item.size() - 2);
    if (inside.empty()) refuse("\"" + item + "\": an empty raw ID");
    char *stop = nullptr;
    // strtof sets errno on a range error but never clears it, so an older ERANGE would be taken
    // for this number's.
    errno = 0;
    if (inside.rfind("0x", 0) == 0 || inside.rfind("0X", 0) == 0) {
        const std::string digits = inside.substr(2);
        const unsigned long value = std::strtoul(digits.c_str(), &stop, 16);
        // Eight digits are 32 bits, so the cast below loses nothing even where unsigned long is
        // wider. Signs are refused here because strtoul would accept them.
        if (digits.empty() || digits.size() > 8 || *stop != '\0' || digits.front() == '-' ||
            digits.front() == '+')
            refuse("\"" + item + "\": a raw ID in hexadecimal has 1 to 8 digits after 0x");
        return static_cast<uint32_t>(value);
    }
    const float value = std::strtof(inside.c_str(), &stop);
    // strtof skips leading spaces by itself, so they need their own test.
    if (*stop != '\0' || isSpace(inside.front())) refuse("\"" + item + "\": a raw ID is a number or 0x and its bits");
    if (errno == ERANGE) refuse("\"" + item + "\": the raw ID is out of single-precision range");
    return bitsOfFloat(value);
}

// Reads one quoted name; at is just past the opening quote and ends just past
// the closing one.
std::string quotedName(std::string_view text, std::size_t &at) {
    std::string name;
    while (at < text.size() && text[at] != '"') {
        if (text[at] == '\\') {
            if (at + 1 >= text.size() || (text[at + 1] != '"' && text[at + 1] != '\\'))
                refuse("inside quotes only \\\" and \\\\ are escapes");
            ++at;
        }
        name += text[at++];
    }
    if (at >= text.size()) refuse("a quote is not closed");
    ++at;
    return name;
}

// Reads one unquoted entry up to the next unescaped comma.
NameSelector plainEntry(std::string_view text, std::size_t &at) {
    NameSelector entry;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ',') {
        char c = text[at];
        bool wildcard = c == '*' || c == '?';
        if (c == '"') refuse("a quote in the middle of a name; quote the whole name");
        if (c == '\\') {
            if (at + 1 >= text.size()) refuse("a backslash ends the list");
            c = text[++at];
            if (c != ',' && c != '*' && c != '?' && c != ':' && c != '\\')
                refuse(std::string("unknown escape \\") + c + " (outside quotes: \\, \\* \\? \\: \\\\)");
            // An escaped * or ? is kept as a plain character.
            wildcard = false;
        }
        entry.chars += c;
        entry.wild.push_back(wildcard);
        ++at;
    }
    entry.text = std::string(text.substr(start, at - start));
    // Spaces before the comma are not part of the name, unless escaped.
    while (!entry.text.empty() && isSpace(entry.text.back()) && !entry.chars.empty() && isSpace(entry.chars.back())) {
        // The three shrink together: wild must keep one flag for each byte of chars, since
        // matches() indexes both with the same position.
        entry.text.pop_back();
        entry.chars.pop_back();
        entry.wild.pop_back();
    }
    if (entry.chars.empty()) refuse("an empty name");
    // The test is on the text as typed, so a name that itself looks like <...> has to be quoted to
    // be taken as a name.
    if (entry.text.size() > 2 && entry.text.front() == '<' && entry.text.back() == '>') {
        entry.kind = NameSelector::id;
        entry.bits = rawIdBits(entry.text);
    } else {
        bool anyWild = false;
        for (bool wild : entry.wild) anyWild = anyWild || wild;
        entry.kind = anyWild ? NameSelector::wildcard : NameSelector::name;
        // With no live wildcard the entry is compared as a whole: a\* has the chars a* and is a
        // plain name.
        if (!anyWild) entry.wild.clear();
    }
    return entry;
}

NameSelector nextEntry(std::string_view text, std::size_t &at) {
    if (text[at] != '"') return plainEntry(text, at);
    const std::size_t start = at++;
    NameSelector entry;
    entry.chars = quotedName(text, at);
    entry.text = std::string(text.substr(start, at - start));
    while (at < text.size() && isSpace(text[at])) ++at;
    if (at < text.size() && text[at] != ',') refuse("text after the closing quote of " + entry.text);
    return entry;
}

std::vector<NameSelector> parseNames(std::string_view text) {
    std::vector<NameSelector> names;
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && isSpace(text[at])) ++at;
        // Also reached after a comma, so "a,,b" and a trailing "a," are refused as well as an
        // empty list.
        if (at >= text.size() || text[at] == ',') refuse("an empty name");
        names.push_back(nextEntry(text, at));
        if (at >= text.size()) return names;
        ++at;  // the comma
    }
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

bool NameSelector::matches(std::string_view candidate) const {
    if (kind == name) return candidate == chars;
    // A raw ID never matches by name; it is told by its bits.
    if (kind != wildcard) return false;
    // Greedy match with one point to come back to: the last star.
    std::size_t p = 0, c = 0, starP = std::string::npos, starC = 0;
    const auto oneCharacter = [&candidate](std::size_t at) {
        ++at;
        while (at < candidate.size() && continuationByte(candidate[at])) ++at;
        return at;
    };
    // On a mismatch the last star takes one more character and the match resumes after it. For a*c
    // against abcac, the c at 2 matches first, but text is left over, so the star grows until the
    // c at 4 ends both. The wildcard tests come before the literal one, or a * in the candidate
    // would use up the star as an ordinary character.
    while (c < candidate.size()) {
        if (p < chars.size() && wild[p] && chars[p] == '*') {
            starP = p++;
            starC = c;
        } else if (p < chars.size() && wild[p] && chars[p] == '?') {
            ++p;
            c = oneCharacter(c);
        } else if (p < chars.size() && chars[p] == candidate[c]) {
            ++p;
            ++c;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            // Moves by a whole UTF-8 character, so that a ? after the star never starts inside
            // one.
            c = starC = oneCharacter(starC);
        } else {
            return false;
        }
    }
    while (p < chars.size() && wild[p] && chars[p] == '*') ++p;
    // The candidate is used up; only stars may be left in the pattern, as they match nothing too.
    return p == chars.size();
}

CryptoSelection parseCryptoSelection(std::string_view text) {
    CryptoSelection selection;
    const std::size_t colon = layerSeparator(text);
    if (colon != std::string_view::npos) {
        selection.layer = trimmed(text.substr(0, colon));
        if (selection.layer->empty()) refuse("no layer name before ':'");
        // Only the first separator is cut off. A later colon stays in the names: L:a:b selects a:b
        // in layer L.
        text.remove_prefix(colon + 1);
    }
    selection.names = parseNames(text);
    return selection;
}

}  // namespace pixamo::masks
