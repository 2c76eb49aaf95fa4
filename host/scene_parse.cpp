/*
 * Turns the text of a scene file into a Scene, or throws at the first thing that does not fit. The
 * bytes are checked first, then the whole text is cut into tokens that remember their lines, and
 * the reading methods consume those tokens in order through next_: format line, filter line,
 * blocks, end. Tokens are views into the caller's text, so that text must stay in place until the
 * read is over. Blocks gather in scene_, which leaves the reader only when the end word has been
 * met.
 */
#include "host/scene_format.h"

#include "host/scene_spelling.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pixamo::host {

namespace {

constexpr std::string_view formatWord = "pixamo-scene";
constexpr std::string_view formatVersion = "1";
constexpr std::string_view filterWord = "filter";
constexpr std::string_view endWord = "end";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";


struct Token {
    std::string_view text;
    int line;
};

// Length of the UTF-8 sequence that starts at text[at], or 0 when it is not
// a valid one (overlong forms and surrogates included).
size_t utf8Length(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t code = 0, smallest = 0;
    // The lead byte gives the length and the top bits of the code; smallest is the least code that
    // needs that length. C0 80 decodes to 0, below 0x80, and is refused as overlong.
    if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1F, smallest = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0F, smallest = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07, smallest = 0x10000;
    else return 0;
    // Written as a subtraction because at is within the text; a sequence cut off by the end of the
    // text is refused before its later bytes are read.
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool isControl(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A token as an error message quotes it: whole when short, else its start.
std::string quoted(std::string_view text) {
    constexpr size_t longest = 32;
    if (text.size() <= longest) return "\"" + std::string(text) + "\"";
    // The cut backs off continuation bytes (10xxxxxx), so the quote does not end in half a
    // character: if byte 32 is the second byte of one, the cut moves to 31.
    size_t cut = longest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

class SceneReader {
public:
    // Keeps a view and a reference, so what both arguments refer to must outlive the reader.
    SceneReader(std::string_view text, const std::string &fileName) : text_(text), fileName_(fileName) {}

    Scene read() {
        // The order matters: quoted relies on valid UTF-8, and the byte order mark must go before
        // tokens are cut, or it would stick to the first word.
        checkText();
        if (text_.starts_with(byteOrderMark)) text_.remove_prefix(byteOrderMark.size());
        if (text_.find_first_not_of(" \t\r\n") == std::string_view::npos)
            throw SceneError(fileName_ + ": empty file, expected a scene starting with \"pixamo-scene 1\"");
        splitTokens();
        readFormatLine();
        readFilterLine();
        readBlocks();
        // Moves the scene out, so a reader serves one read.
        return std::move(scene_);
    }

private:
    [[noreturn]] void fail(int line, const std::string &what) const {
        throw SceneError(fileName_ + ":" + std::to_string(line) + ": " + what);
    }

    // Refuses bytes no text scene holds, before anything else is looked at.
    void checkText() const {
        int line = 1;
        for (size_t at = 0; at < text_.size();) {
            const auto c = static_cast<unsigned char>(text_[at]);
            if (c == 0) fail(line, "binary file (NUL byte), expected a text scene");
            if (isControl(c)) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", c);
                fail(line, std::string("binary file (control character ") + code + "), expected a text scene");
            }
            const size_t length = utf8Length(text_, at);
            if (length == 0) fail(line, "binary file (invalid UTF-8), expected a text scene");
            if (c == '\n') ++line;
            at += length;
        }
    }

    void splitTokens() {
        int line = 1;
        for (size_t at = 0; at < text_.size();) {
            const char c = text_[at];
            if (c == '\n') ++line;
            if (isSpace(c)) {
                ++at;
            } else if (c == '#') {
                // Stops on the newline, not past it, so that the next turn counts the line. With
                // no newline left, find returns npos, the largest size_t, and min yields the end
                // of the text.
                at = std::min(text_.find('\n', at), text_.size());
            } else if (c == '{' || c == '}') {
                tokens_.push_back({text_.substr(at, 1), line});
                ++at;
            } else {
                // Braces and '#' end a word as white space does: HED1{0} gives the four tokens
                // HED1, {, 0 and }.
                const size_t end = std::min(text_.find_first_of(" \t\r\n#{}", at), text_.size());
                tokens_.push_back({text_.substr(at, end - at), line});
                at = end;
            }
        }
        // A final newline starts no line of its own: two lines that both end in a newline count up
        // to 3, and the last line is 2.
        lastLine_ = line - (text_.ends_with('\n') ? 1 : 0);
    }

    bool atEnd() const { return next_ == tokens_.size(); }
    const Token &current() const { return tokens_[next_]; }
    bool nextIs(std::string_view text) const {
        return next_ + 1 < tokens_.size() && tokens_[next_ + 1].text == text;
    }

    // The remaining tokens of the current token's line, consumed.
    std::vector<std::string_view> takeLine() {
        // Needs a current token; it then returns at least one word, which is why callers read
        // words[0] unchecked.
        std::vector<std::string_view> words;
        const int line = current().line;
        while (!atEnd() && current().line == line) words.push_back(tokens_[next_++].text);
        return words;
    }

    void readFormatLine() {
        const std::string expected = "expected \"pixamo-scene 1\" as the first line";
        if (atEnd() || current().line != 1) fail(1, expected);
        const std::vector<std::string_view> words = takeLine();
        if (words[0] != formatWord) fail(1, expected + ", found " + quoted(words[0]));
        if (words.size() < 2) fail(1, expected + ", the version is missing");
        if (words[1] != formatVersion)
            fail(1, "scene version " + quoted(words[1]) + " is not supported: " + expected);
        if (words.size() > 2) fail(1, "unexpected " + quoted(words[2]) + " after \"pixamo-scene 1\"");
    }

    void readFilterLine() {
        const std::string server = std::string(sceneServerClass) + " " + std::string(sceneServerName);
        const std::string expected = "\"filter " + server + "\"";
        if (atEnd()) fail(lastLine_, "truncated file: expected " + expected + " after the first line");
        const int line = current().line;
        // Only words of this line are taken: a class name on the line below counts as missing.
        const std::vector<std::string_view> words = takeLine();
        if (words[0] != filterWord) fail(line, "expected " + expected + ", found " + quoted(words[0]));
        if (words.size() < 3) fail(line, "expected the filter's class and name after \"filter\"");
        if (words[1] != sceneServerClass || words[2] != sceneServerName)
            fail(line, "unknown filter " + quoted(std::string(words[1]) + " " + std::string(words[2])) +
                           ": this host runs " + server);
        if (words.size() > 3) fail(line, "unexpected " + quoted(words[3]) + " after the filter's name");
    }

    void readBlocks() {
        for (;;) {
            if (atEnd()) fail(lastLine_, "truncated file: expected \"end\" after the last block");
            const Token token = current();
            // No block can be named end, since a block name has four or ten characters.
            if (token.text == endWord) {
                ++next_;
                if (!atEnd()) fail(current().line, "unexpected " + quoted(current().text) + " after \"end\"");
                return;
            }
            if (token.text == "}") fail(token.line, "unexpected \"}\" outside a block");
            readBlock();
        }
    }

    void readBlock() {
        const Token token = current();
        const std::optional<uint32_t> id = readBlockName(token.text);
        if (!id)
            fail(token.line, "expected a block ID (four letters, digits or '_') or \"end\", found " +
                                 quoted(token.text));
        if (*id == 0) fail(token.line, "block ID 0x00000000 is reserved: 0 means no block");
        ++next_;
        SceneBlock block{*id, {}, token.line};
        const std::string name = blockName(*id);
        if (atEnd()) fail(lastLine_, "truncated file: expected \"{\" after block ID " + name);
        if (current().text != "{")
            fail(current().line, "expected \"{\" after block ID " + name + ", found " + quoted(current().text));
        ++next_;
        readValues(block, name);
        scene_.blocks.push_back(std::move(block));
    }

    // A block the filter reads with readInt must start with an integer: an
    // empty one, or one starting with a real, would leave its setting as it
    // was without a word.
    void readValues(SceneBlock &block, const std::string &name) {
        const std::string opened = " (opened on line " + std::to_string(block.line) + ")";
        // For an ID the filter does not read, settingKind is nullopt, which equals no kind, so
        // such a block may be empty or start with a real.
        const bool readsInteger = settingKind(block.id) == SceneValue::Kind::integer;
        for (;;) {
            if (atEnd()) fail(lastLine_, "truncated file: block " + name + opened + " is not closed");
            const Token token = current();
            if (token.text == "}") {
                if (readsInteger && block.values.empty())
                    fail(token.line, "empty block " + name + opened + ": the filter reads an integer from it");
                ++next_;
                return;
            }
            if (token.text == "{") fail(token.line, "unexpected \"{\" in block " + name + ": blocks do not nest");
            // Looks one token ahead so that a forgotten brace is blamed on the right block: in
            // HED1 { 0 SIZE { 8 }, SIZE is followed by {, and the error names HED1 and its line
            // rather than calling SIZE a malformed number.
            if (token.text == endWord || nextIs("{"))
                fail(token.line, "unterminated block " + name + opened + ": expected \"}\" before " +
                                     quoted(token.text));
            const SceneValue value = readNumber(token, name);
            // Just the first value is held to this: SIZE { 8 0.5 } passes, SIZE { 0.5 } does not.
            if (readsInteger && block.values.empty() && value.kind == SceneValue::Kind::real)
                fail(token.line,
                     "real " + quoted(token.text) + " in block " + name + ": the filter reads an integer from it");
            block.values.push_back(value);
            ++next_;
        }
    }

    // Leaves the token unconsumed; the faults all end in fail, which throws, so a returned value
    // was read in full.
    SceneValue readNumber(const Token &token, const std::string &name) const {
        SceneValue value{};
        switch (readValue(token.text, value)) {
        case NumberFault::none: break;
        case NumberFault::malformed:
            fail(token.line, "malformed number " + quoted(token.text) + " in block " + name +
                                 ": expected an integer, a real or \"}\"");
        case NumberFault::integerRange:
            fail(token.line, "integer " + quoted(token.text) + " in block " + name +
                                 " is out of the 32-bit range");
        case NumberFault::realRange:
            fail(token.line, "real " + quoted(token.text) + " in block " + name +
                                 " is out of the single-precision range");
        }
        return value;
    }

    std::string_view text_;
    const std::string &fileName_;
    std::vector<Token> tokens_;
    // Index of the first token not yet consumed; it only moves forward.
    size_t next_ = 0;
    // Where truncation errors point, as no token is left to give a line.
    int lastLine_ = 1;
    Scene scene_;
};

}  // namespace

Scene parseScene(std::string_view text, const std::string &fileName) {
    return SceneReader(text, fileName).read();
}

}  // namespace pixamo::host
