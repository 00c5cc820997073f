/*
 * Builds the licences list from the legal bundle's JSON entries and the toolkit's registry, and
 * supplies the ordering, search matching, text joining and block splitting that the licence pages
 * use. loadLicenses reads each entry through entryString and entryTexts, which throw
 * LegalBundleError on a missing or mistyped field or an unknown file key, so one bad entry fails
 * the whole load. Items sit in a vector indexed by a name-to-position hash, so a repeated name
 * replaces the earlier item in place. Registry texts are then merged in by whitespace-insensitive
 * comparison, and a stable sort finishes the list.
 */
#include "app/ui/License.h"

#include "app/support/Text.h"

#include <QHash>
#include <algorithm>

namespace inkfold {

namespace {

// Reads a required string field; an absent key and a non-string value both throw, with the key
// named in the message.
QString entryString(const Json &entry, const char *key)
{
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_string())
        throw LegalBundleError(QStringLiteral("licence entry: \"%1\" must be a string").arg(QLatin1String(key)));
    return toQ(found->get<std::string>());
}

// Resolves each path in the entry's "paths" array to the bundle file it keys, in array order; an
// empty array gives no texts, and a path missing from bundle.files throws rather than being
// skipped.
QStringList entryTexts(const Json &entry, const LegalBundle &bundle, const QString &name)
{
    const auto paths = entry.find("paths");
    if (paths == entry.end() || !paths->is_array())
        throw LegalBundleError(QStringLiteral("licence entry %1: \"paths\" must be an array").arg(name));
    QStringList texts;
    for (const Json &path : *paths) {
        if (!path.is_string())
            throw LegalBundleError(QStringLiteral("licence entry %1: every path must be a string").arg(name));
        const QString key = toQ(path.get<std::string>());
        const auto file = bundle.files.constFind(key);
        if (file == bundle.files.cend())
            throw LegalBundleError(QStringLiteral("licence entry %1: no file %2").arg(name, key));
        texts << *file;
    }
    return texts;
}

// Registry texts of one licence often differ from ours only in line wrapping.
QString comparable(const QString &text)
{
    return trim(collapseWhitespace(text));
}

} // namespace

std::vector<License> loadLicenses(const LegalBundle &bundle, const LicenseRegistry &registry)
{
    std::vector<License> items;
    QHash<QString, size_t> byName;
    // A duplicate name overwrites the earlier item at its index, so entries A, B, A leave the
    // second A at index 0 and B at index 1.
    auto put = [&](License item) {
        if (const auto found = byName.constFind(item.name); found != byName.cend()) {
            items[*found] = std::move(item);
        } else {
            byName.insert(item.name, items.size());
            items.push_back(std::move(item));
        }
    };
    for (const Json &entry : bundle.entries) {
        License item;
        item.name = entryString(entry, "name");
        // Version "2.1" and license "MIT" give the subtitle "2.1 · MIT".
        item.subtitle = entryString(entry, "version") + QStringLiteral(" · ") + entryString(entry, "license");
        // Called after the name is read so that its errors can name the entry.
        item.texts = entryTexts(entry, bundle, item.name);
        put(std::move(item));
    }
    for (const LicenseRegistryEntry &entry : registry) {
        // The paragraphs joined by a blank line form one text; its comparable form is computed
        // once and reused for every package the entry covers.
        const QString text = entry.paragraphs.join(QStringLiteral("\n\n"));
        const QString key = comparable(text);
        for (const QString &package : entry.packages) {
            // A package not in the bundle gets an item with an empty subtitle and no texts, so the
            // registry text becomes its only text.
            if (!byName.contains(package))
                put(License{package, QString(), {}});
            // Taken after put, because put may push_back and reallocate items, which would leave a
            // reference taken earlier dangling.
            License &item = items[byName.value(package)];
            const bool known = std::any_of(item.texts.cbegin(), item.texts.cend(),
                                           [&](const QString &t) { return comparable(t) == key; });
            if (!known)
                item.texts << text;
        }
    }
    // Stable, so items whose lower-cased names are equal keep their insertion order.
    std::stable_sort(items.begin(), items.end(), compareLicenses);
    return items;
}

bool compareLicenses(const License &a, const License &b)
{
    // An exact, case-sensitive match; when only one side matches, that side goes first, and when
    // both match, the names decide as for any other pair.
    const bool aFirst = a.name == kGemmaLicenseName;
    const bool bFirst = b.name == kGemmaLicenseName;
    if (aFirst != bFirst)
        return aFirst;
    return a.name.toLower() < b.name.toLower();
}

QString licenseQuery(const QString &fieldText)
{
    return trim(fieldText).toLower();
}

bool licenseMatches(const License &license, const QString &query)
{
    // Only the name is lower-cased here; the query is expected already lower-cased by
    // licenseQuery, so a query holding upper-case letters matches no name.
    return query.isEmpty() || license.name.toLower().contains(query);
}

QString licenseTextSeparator()
{
    return QStringLiteral("\n\n") + QString(16, QChar(0x2500)) + QStringLiteral("\n\n");
}

QString joinLicenseTexts(const QStringList &texts)
{
    return texts.join(licenseTextSeparator());
}

QStringList licenseTextBlocks(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    // Scans character by character so that LF, CR and CRLF each end a line, with a CRLF pair
    // counted as one break: "a\r\nb\n" gives the lines "a" and "b", while "a\n\nb" keeps the empty
    // middle line.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // Text after the last break becomes a final line; empty text gives no lines and so no blocks.
    if (start < text.size())
        lines << text.mid(start);
    QStringList blocks;
    // mid clips the last slice, so 100 lines give blocks of 40, 40 and 20.
    for (qsizetype first = 0; first < lines.size(); first += kLicenseTextBlockLines)
        blocks << lines.mid(first, kLicenseTextBlockLines).join(u'\n');
    return blocks;
}

} // namespace inkfold
