// The licences list: entries from the bundle, the registry merge, order, search, and the
// splitting of long texts into blocks.
#include "app/ui/License.h"

#include "tests/testkit/QStringPrinting.h"

#include <gtest/gtest.h>

using namespace inkfold;

namespace {

// Builds one entry object with the four fields loadLicenses reads; the paths become a JSON array
// of strings in the order given, which is the order the item's texts keep.
Json entry(const char *name, const char *version, const char *license, std::vector<std::string> paths)
{
    return Json{{"name", name}, {"version", version}, {"license", license}, {"paths", paths}};
}

// A bundle with four licence files and no documents, so any path outside these four is one the
// bundle lacks; each test supplies only the entries.
LegalBundle bundleWith(std::vector<Json> entries)
{
    LegalBundle bundle;
    bundle.files.insert(QStringLiteral("en/licenses/Apache-2.0.txt"), QStringLiteral("Apache License\nVersion 2.0"));
    bundle.files.insert(QStringLiteral("en/licenses/zlib.txt"), QStringLiteral("zlib licence:\n  free to use,\nfree to alter"));
    bundle.files.insert(QStringLiteral("en/licenses/qt.txt"), QStringLiteral("Qt copyright"));
    bundle.files.insert(QStringLiteral("en/licenses/LGPL-3.0.txt"), QStringLiteral("GNU LESSER"));
    bundle.entries = std::move(entries);
    return bundle;
}

// Reduces the result to its names in returned order, so order checks compare plain string lists.
QStringList names(const std::vector<License> &licenses)
{
    QStringList out;
    for (const License &l : licenses)
        out << l.name;
    return out;
}

} // namespace

// The model's entry goes in second and comes out first; the subtitle is "version · licence", and
// the texts follow the entry's paths, not the order the files were inserted.
TEST(Licenses, EntriesBecomeItemsWithSubtitleAndTextsInPathOrder)
{
    const auto licenses = loadLicenses(bundleWith({
        entry("Qt", "6.4.2", "LGPL-3.0", {"en/licenses/qt.txt", "en/licenses/LGPL-3.0.txt"}),
        entry("Gemma 4 E4B", "QAT q4_0", "Apache-2.0", {"en/licenses/Apache-2.0.txt"}),
    }));
    ASSERT_EQ(licenses.size(), 2u);
    EXPECT_EQ(licenses[0].name, QStringLiteral("Gemma 4 E4B"));
    EXPECT_EQ(licenses[1].subtitle, QStringLiteral("6.4.2 · LGPL-3.0"));
    EXPECT_EQ(licenses[1].texts, (QStringList{QStringLiteral("Qt copyright"), QStringLiteral("GNU LESSER")}));
}

// The later entry replaces the earlier whole: subtitle and texts both come from it, with nothing
// merged from the first.
TEST(Licenses, LaterEntryOfTheSameNameReplacesTheEarlier)
{
    const auto licenses = loadLicenses(bundleWith({
        entry("Qt", "6.4.1", "LGPL-3.0", {"en/licenses/qt.txt"}),
        entry("Qt", "6.4.2", "LGPL-3.0", {"en/licenses/LGPL-3.0.txt"}),
    }));
    ASSERT_EQ(licenses.size(), 1u);
    EXPECT_EQ(licenses[0].subtitle, QStringLiteral("6.4.2 · LGPL-3.0"));
    EXPECT_EQ(licenses[0].texts, QStringList{QStringLiteral("GNU LESSER")});
}

// Each case is a bundle with exactly one bad entry; the privacy document is added so the second
// case shows that documents are not looked up as licence files.
TEST(Licenses, BrokenEntriesFailTheLoad)
{
    const struct
    {
        const char *what;
        Json entry;
    } cases[] = {
        {"a path the bundle lacks", entry("Qt", "6.4.2", "LGPL-3.0", {"en/licenses/qt.txt", "en/licenses/GPL-3.0.txt"})},
        {"a document instead of a file", entry("Qt", "6.4.2", "LGPL-3.0", {"en/PRIVACY.md"})},
        {"no name", Json{{"version", "1"}, {"license", "MIT"}, {"paths", Json::array()}}},
        {"a number as version", Json{{"name", "x"}, {"version", 1}, {"license", "MIT"}, {"paths", Json::array()}}},
        {"paths a string", Json{{"name", "x"}, {"version", "1"}, {"license", "MIT"}, {"paths", "en/licenses/qt.txt"}}},
        {"a path not a string", Json{{"name", "x"}, {"version", "1"}, {"license", "MIT"}, {"paths", {1}}}},
    };
    for (const auto &c : cases) {
        LegalBundle bundle = bundleWith({c.entry});
        bundle.documents.insert(QStringLiteral("en/PRIVACY.md"), QStringLiteral("# Privacy"));
        EXPECT_THROW(loadLicenses(bundle), LegalBundleError) << c.what;
    }
}

// All entries share one path so only the names differ. Lower-cased, the tail sorts as "_under" <
// "abc" < "b" < "gemma" < "openssl" < "zlib" < "äpfel", with the model's entry placed ahead of
// them all.
TEST(Licenses, OrderPutsTheModelFirstThenNamesIgnoringCase)
{
    std::vector<Json> entries;
    for (const char *name : {"Zlib", "abc", "OpenSSL", "Gemma 4 E4B", "gemma", "Äpfel", "_under", "B"})
        entries.push_back(entry(name, "1", "MIT", {"en/licenses/zlib.txt"}));
    // "_" (U+005F) sorts before lower-case letters but after upper-case ones: names are
    // lower-cased first. "ä" (U+00E4) sorts after every ASCII letter.
    EXPECT_EQ(names(loadLicenses(bundleWith(entries))),
              (QStringList{QStringLiteral("Gemma 4 E4B"), QStringLiteral("_under"), QStringLiteral("abc"),
                           QStringLiteral("B"), QStringLiteral("gemma"), QStringLiteral("OpenSSL"),
                           QStringLiteral("Zlib"), QStringLiteral("Äpfel")}));
}

// Both input orders are tried, so the result proves a stable sort on the lower-cased name rather
// than a tie-break on case.
TEST(Licenses, NamesEqualUpToCaseKeepTheirLoadedOrder)
{
    const auto first = loadLicenses(bundleWith({entry("qt", "1", "MIT", {"en/licenses/qt.txt"}),
                                                entry("Qt", "2", "MIT", {"en/licenses/qt.txt"})}));
    EXPECT_EQ(names(first), (QStringList{QStringLiteral("qt"), QStringLiteral("Qt")}));
    const auto second = loadLicenses(bundleWith({entry("Qt", "2", "MIT", {"en/licenses/qt.txt"}),
                                                 entry("qt", "1", "MIT", {"en/licenses/qt.txt"})}));
    EXPECT_EQ(names(second), (QStringList{QStringLiteral("Qt"), QStringLiteral("qt")}));
}

// Registry keys are lists of package names and values are lists of paragraphs joined with a blank
// line. Texts compare with whitespace runs collapsed, so "zlib licence: free to use, free" plus
// "to alter" matches the bundle's wrapped text, and the tab-and-newline expat text matches "MIT
// License" plus "Permission is granted".
TEST(Licenses, RegistryTextsMergeByPackageUnlessOnlyTheWrappingDiffers)
{
    const LegalBundle bundle = bundleWith({entry("zlib", "1.3", "Zlib", {"en/licenses/zlib.txt"})});
    const LicenseRegistry registry = {
        // The bundle's zlib text, wrapped differently: not added again.
        {{QStringLiteral("zlib")}, {QStringLiteral("zlib licence: free to use, free"), QStringLiteral("to alter")}},
        // A different text for zlib, and a package the bundle does not know.
        {{QStringLiteral("zlib"), QStringLiteral("expat")}, {QStringLiteral("MIT License"), QStringLiteral("Permission is granted")}},
        // The same text again for expat, rewrapped: still one text.
        {{QStringLiteral("expat")}, {QStringLiteral("MIT License\tPermission is\ngranted ")}},
        // A second, different licence of expat.
        {{QStringLiteral("expat")}, {QStringLiteral("Public domain")}},
    };
    // The registry-only package expat becomes an item of its own and sorts among the bundle's
    // names.
    const auto licenses = loadLicenses(bundle, registry);
    ASSERT_EQ(names(licenses), (QStringList{QStringLiteral("expat"), QStringLiteral("zlib")}));

    const License &expat = licenses[0];
    EXPECT_TRUE(expat.subtitle.isEmpty());
    EXPECT_EQ(expat.texts, (QStringList{QStringLiteral("MIT License\n\nPermission is granted"), QStringLiteral("Public domain")}));

    const License &zlib = licenses[1];
    EXPECT_EQ(zlib.subtitle, QStringLiteral("1.3 · Zlib"));
    EXPECT_EQ(zlib.texts, (QStringList{QStringLiteral("zlib licence:\n  free to use,\nfree to alter"),
                                       QStringLiteral("MIT License\n\nPermission is granted")}));
    // Texts are joined by a blank line, sixteen U+2500 characters and another blank line.
    EXPECT_EQ(joinLicenseTexts(zlib.texts),
              QStringLiteral("zlib licence:\n  free to use,\nfree to alter\n\n"
                             "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                             "\n\nMIT License\n\nPermission is granted"));
}

// Three names, two sharing "zlib", so a query can match one, several or none.
TEST(Licenses, SearchTrimsAndIgnoresCase)
{
    const auto licenses = loadLicenses(bundleWith({
        entry("Zlib", "1", "Zlib", {"en/licenses/zlib.txt"}),
        entry("zlib-ng", "2", "Zlib", {"en/licenses/zlib.txt"}),
        entry("OpenSSL", "3.0", "Apache-2.0", {"en/licenses/Apache-2.0.txt"}),
    }));
    const struct
    {
        const char *field;
        QStringList listed;
    } cases[] = {
        {" ZLIB ", {QStringLiteral("Zlib"), QStringLiteral("zlib-ng")}},
        {"\u3000ssl\t", {QStringLiteral("OpenSSL")}},
        {"", {QStringLiteral("OpenSSL"), QStringLiteral("Zlib"), QStringLiteral("zlib-ng")}},
        {"   ", {QStringLiteral("OpenSSL"), QStringLiteral("Zlib"), QStringLiteral("zlib-ng")}},
        {"lib-", {QStringLiteral("zlib-ng")}},
        {"apache", {}},
    };
    // licenseQuery trims, including the ideographic space U+3000 and tabs, and lower-cases;
    // licenseMatches tests the name as a substring, so "lib-" finds only zlib-ng and "apache"
    // finds nothing because the licence field is not searched. An empty or all-blank query lists
    // every item.
    for (const auto &c : cases) {
        const QString query = licenseQuery(QString::fromUtf8(c.field));
        QStringList listed;
        for (const License &l : licenses) {
            if (licenseMatches(l, query))
                listed << l.name;
        }
        EXPECT_EQ(listed, c.listed) << '"' << c.field << '"';
    }
}

// 81 lines give blocks of 40, 40 and 1.
TEST(LicenseText, LinesSplitIntoBlocksOfForty)
{
    QStringList lines;
    for (int i = 1; i <= 81; ++i)
        lines << QStringLiteral("line %1").arg(i);
    const QStringList blocks = licenseTextBlocks(lines.join(u'\n'));
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0], lines.mid(0, 40).join(u'\n'));
    EXPECT_EQ(blocks[1], lines.mid(40, 40).join(u'\n'));
    EXPECT_EQ(blocks[2], QStringLiteral("line 81"));

    // Exactly 80 lines with a final break: the break starts no 81st line.
    EXPECT_EQ(licenseTextBlocks(lines.mid(0, 80).join(u'\n') + u'\n').size(), 2);
}

// A null expected value means no blocks at all: the empty text gives an empty list, while a lone
// "\n" gives one empty block. In "a\n\r" the LF ends "a" and the CR ends an empty line, hence
// "a\n"; form feed and tab are not breaks.
TEST(LicenseText, LineBreaksAreLfCrOrCrLf)
{
    const struct
    {
        const char *text;
        const char *joined;
    } cases[] = {
        {"", nullptr},
        {"a", "a"},
        {"a\n", "a"},
        {"a\r\nb\rc\nd", "a\nb\nc\nd"},
        {"a\r\n", "a"},
        {"\n", ""},
        {"a\n\nb", "a\n\nb"},
        {"a\r\rb", "a\n\nb"},
        {"a\n\r", "a\n"},
        {"a\f\tb", "a\f\tb"},
    };
    for (const auto &c : cases) {
        const QStringList blocks = licenseTextBlocks(QString::fromUtf8(c.text));
        if (!c.joined) {
            EXPECT_TRUE(blocks.isEmpty()) << c.text;
            continue;
        }
        EXPECT_EQ(blocks, QStringList{QString::fromUtf8(c.joined)}) << c.text;
    }
}
