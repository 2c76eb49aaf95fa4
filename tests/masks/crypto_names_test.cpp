// The NAMES list of a Cryptomatte selection: quotes, escapes, wildcards,
// raw IDs and the layer before the first unquoted ':'.
#include "masks/crypto_names.h"

#include "masks/cryptomatte_id.h"

#include <gtest/gtest.h>

namespace pixamo::masks::testing {
namespace {

// Runs selection strings through parseCryptoSelection and compares the parsed layer, the kind of
// each name and its text with tables of expected results. A second table holds lists that must
// throw std::invalid_argument, with the whole message compared. The last test parses a pattern and
// asks the resulting selector whether it matches a name, so escapes and matching are checked
// together.
struct ParseCase {
    const char *text;
    const char *layer;  // nullptr: none
    // For a raw ID the string is the text as typed, brackets included; for names and wildcards it
    // is what remains once quotes and escapes are resolved.
    std::vector<std::pair<NameSelector::Kind, std::string>> names;
};

TEST(CryptoNames, ListsAsTyped) {
    using K = NameSelector::Kind;
    const ParseCase cases[] = {
        {"actor_01", nullptr, {{K::name, "actor_01"}}},
        {"CryptoObject:actor_*", "CryptoObject", {{K::wildcard, "actor_*"}}},
        {" a , b ,c", nullptr, {{K::name, "a"}, {K::name, "b"}, {K::name, "c"}}},
        {"a\\,b,c", nullptr, {{K::name, "a,b"}, {K::name, "c"}}},
        {"\"x, y\",\"say \\\"hi\\\"\"", nullptr, {{K::name, "x, y"}, {K::name, "say \"hi\""}}},
        {"\"back\\\\slash\"", nullptr, {{K::name, "back\\slash"}}},
        {"\"a:b\"", nullptr, {{K::name, "a:b"}}},
        {"a\\:b", nullptr, {{K::name, "a:b"}}},
        {"L : \"*\"", "L", {{K::name, "*"}}},
        {"star\\*", nullptr, {{K::name, "star*"}}},
        {"set/actor_?\?/body", nullptr, {{K::wildcard, "set/actor_?\?/body"}}},
        {"<0x2EC1CB7D>, <1.5>", nullptr, {{K::id, "<0x2EC1CB7D>"}, {K::id, "<1.5>"}}},
        {"Schlo\xC3\x9F", nullptr, {{K::name, "Schlo\xC3\x9F"}}},
    };
    for (const ParseCase &c : cases) {
        const CryptoSelection selection = parseCryptoSelection(c.text);
        EXPECT_EQ(selection.layer.has_value(), c.layer != nullptr) << c.text;
        if (c.layer && selection.layer) {
            EXPECT_EQ(*selection.layer, c.layer) << c.text;
        }
        // Fatal, since the loop below indexes both lists by the expected count.
        ASSERT_EQ(selection.names.size(), c.names.size()) << c.text;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(selection.names[i].kind, c.names[i].first) << c.text << " #" << i;
            const std::string &shown =
                c.names[i].first == K::id ? selection.names[i].text : selection.names[i].chars;
            EXPECT_EQ(shown, c.names[i].second) << c.text << " #" << i;
        }
    }
    // Hexadecimal gives the bits themselves, a decimal number the bits of the nearest float.
    // 8.812770652e-11 is the float with bits 0x2EC1CB7D, so the first and third check reach one ID
    // by both spellings.
    EXPECT_EQ(parseCryptoSelection("<0x2EC1CB7D>").names[0].bits, 0x2EC1CB7Du);
    EXPECT_EQ(parseCryptoSelection("<1.5>").names[0].bits, bitsOfFloat(1.5f));
    EXPECT_EQ(parseCryptoSelection("<8.812770652e-11>").names[0].bits, bitsOfFloat(8.812770652e-11f));
}

TEST(CryptoNames, RefusesWithTheReason) {
    const std::pair<const char *, const char *> cases[] = {
        {"", "an empty name"},
        {"a,,b", "an empty name"},
        {"a,", "an empty name"},
        {":a", "no layer name before ':'"},
        {"\"open", "a quote is not closed"},
        {"\"a\"b", "text after the closing quote of \"a\""},
        {"ab\"c\"", "a quote in the middle of a name; quote the whole name"},
        {"a\\x", "unknown escape \\x (outside quotes: \\, \\* \\? \\: \\\\)"},
        {"a\\", "a backslash ends the list"},
        {"\"a\\*\"", "inside quotes only \\\" and \\\\ are escapes"},
        {"<0x123456789>", "\"<0x123456789>\": a raw ID in hexadecimal has 1 to 8 digits after 0x"},
        {"<id>", "\"<id>\": a raw ID is a number or 0x and its bits"},
        {"<1e99>", "\"<1e99>\": the raw ID is out of single-precision range"},
    };
    for (const auto &[text, reason] : cases) {
        try {
            parseCryptoSelection(text);
            // Reached when nothing was thrown; the failure is not fatal, so the remaining rows
            // still run.
            ADD_FAILURE() << text << " was accepted";
        } catch (const std::invalid_argument &error) {
            EXPECT_EQ(std::string(error.what()), reason) << text;
        }
    }
}

TEST(CryptoNames, WildcardsMatchWholeNames) {
    const auto matches = [](const char *pattern, const char *name) {
        // at(0) throws if the list came back empty, rather than reading past its end.
        return parseCryptoSelection(pattern).names.at(0).matches(name);
    };
    EXPECT_TRUE(matches("actor_*", "actor_01"));
    // A * may stand for no characters at all.
    EXPECT_TRUE(matches("actor_*", "actor_"));
    EXPECT_FALSE(matches("actor_*", "my_actor_01"));
    // A * also runs across slashes, so it is not limited to one path component.
    EXPECT_TRUE(matches("*_body", "set/actor_01/arm_body"));
    // The stars take "xx", "y" and "bz"; in the next check the final d is left over and the match
    // fails.
    EXPECT_TRUE(matches("*a*b*c", "xxaybbzc"));
    EXPECT_FALSE(matches("*a*b*c", "xxaybbzcd"));
    EXPECT_TRUE(matches("a?c", "abc"));
    EXPECT_FALSE(matches("a?c", "ac"));
    // '?' is one character, not one byte.
    EXPECT_TRUE(matches("Schlo?", "Schlo\xC3\x9F"));
    EXPECT_TRUE(matches("?", "\xE6\x97\xA5"));
    // The first * is a wildcard and the escaped one a literal star, so the name has to end in a
    // star.
    EXPECT_TRUE(matches("*\\*", "a*"));
    EXPECT_FALSE(matches("*\\*", "ab"));
    EXPECT_TRUE(matches("\\?x*", "?xyz"));
    EXPECT_FALSE(matches("\\?x*", "axyz"));
}

}  // namespace
}  // namespace pixamo::masks::testing
