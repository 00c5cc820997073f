/*
 * Tests how a Capture is built from a channel map and when it may be pasted back. fromMap treats a
 * null value as absent and gives each field a default: source becomes "clipboard", the other
 * strings empty, truncated false. truncated is true only for a boolean true. A string field
 * holding any other type throws TypeError. canPaste requires a source of exactly "selection" or
 * "field", a non-empty token and no truncation.
 */
#include "app/services/platform/Capture.h"
#include "app/support/FormatError.h"

#include <gtest/gtest.h>

using namespace inkfold;

TEST(Capture, FromMapReadsEachFieldWithItsDefault)
{
    struct Case
    {
        const char *name;
        EncodableMap map;
        Capture expected;
    };
    // The braced Capture values list, in order, text, source, app_id, app_name, title, token and
    // truncated, matching the keys in the full case.
    const Case cases[] = {
        {"empty map", {}, Capture{"", "clipboard", "", "", "", "", false}},
        {"full field capture",
         {{"text", QStringLiteral("안녕")}, {"source", "field"}, {"app_id", "com.apple.TextEdit"},
          {"app_name", "TextEdit"}, {"title", "Untitled"}, {"token", "t1"}, {"truncated", true}},
         Capture{QStringLiteral("안녕"), "field", "com.apple.TextEdit", "TextEdit", "Untitled", "t1", true}},
        {"null values count as absent",
         {{"text", {}}, {"source", {}}, {"app_id", {}}, {"app_name", {}}, {"title", {}}, {"token", {}}, {"truncated", {}}},
         Capture{"", "clipboard", "", "", "", "", false}},
        {"empty source stays empty", {{"source", ""}}, Capture{"", "", "", "", "", "", false}},
        {"truncated as the string true", {{"truncated", "true"}}, Capture{"", "clipboard", "", "", "", "", false}},
        {"truncated as 1", {{"truncated", 1}}, Capture{"", "clipboard", "", "", "", "", false}},
        {"truncated false", {{"truncated", false}}, Capture{"", "clipboard", "", "", "", "", false}},
        {"unknown keys ignored", {{"extra", EncodableList{1}}, {"text", "x"}}, Capture{"x", "clipboard", "", "", "", "", false}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Capture::fromMap(c.map), c.expected) << c.name;
}

TEST(Capture, FromMapRefusesAMistypedField)
{
    // truncated is left out here because its wrong-typed values fall back to false instead of
    // throwing, as the first test shows.
    for (const char *key : {"text", "source", "app_id", "app_name", "title", "token"}) {
        for (const EncodableValue &bad : {EncodableValue(1), EncodableValue(true), EncodableValue(EncodableList{}),
                                          EncodableValue(EncodableMap{})}) {
            try {
                Capture::fromMap(EncodableMap{{key, bad}});
                ADD_FAILURE() << key << " = " << bad.displayText().toStdString() << " was accepted";
            } catch (const TypeError &e) {
                // Only the start of the message is compared: the quoted key followed by "must be a
                // string".
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("\"%1\" must be a string").arg(key))) << e.what();
            }
        }
    }
}

TEST(Capture, CanPasteOnlyAnIntactFieldOrSelectionWithAToken)
{
    struct Case
    {
        QString source;
        QString token;
        bool truncated;
        bool canPaste;
    };
    // Source matching is exact and case-sensitive, so "Field" and "edit" cannot paste even with a
    // token.
    const Case cases[] = {
        {"selection", "t", false, true},
        {"field", "t", false, true},
        {"field", "t", true, false},
        {"selection", "", false, false},
        {"field", "", false, false},
        {"clipboard", "t", false, false},
        {"edit", "t", false, false},
        {"", "t", false, false},
        {"Field", "t", false, false},
    };
    for (const auto &c : cases) {
        Capture capture;
        capture.text = "x";
        capture.source = c.source;
        capture.token = c.token;
        capture.truncated = c.truncated;
        EXPECT_EQ(capture.canPaste(), c.canPaste) << c.source.toStdString() << " token=" << c.token.toStdString()
                                                  << " truncated=" << c.truncated;
    }
}
