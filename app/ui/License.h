#pragma once
// The licences list: one item per component, built from the legal bundle's entries and
// merged with the toolkit's licence registry (empty in this program: Qt keeps none), and
// the block splitting that lets a long licence text be laid out a piece at a time.

#include "app/ui/LegalBundle.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace inkfold {

struct License
{
    QString name;
    // "version · license" for a bundle entry; empty for an item known only from the registry.
    QString subtitle;
    QStringList texts;
};

// One entry of a toolkit's licence registry: the packages it covers and its paragraphs.
struct LicenseRegistryEntry
{
    QStringList packages;
    QStringList paragraphs;
};
using LicenseRegistry = std::vector<LicenseRegistryEntry>;

// The on-device model's list item: always first, and shown with the model's notice.
inline const QString kGemmaLicenseName = QStringLiteral("Gemma 4 E4B");

// The bundle's entries in order (a later entry of the same name replaces an earlier one),
// then the registry's texts appended to the items of their packages unless an item already
// has the same text up to whitespace; sorted with compareLicenses. Throws LegalBundleError
// for an entry whose fields have the wrong type or that names a file the bundle lacks.
std::vector<License> loadLicenses(const LegalBundle &bundle, const LicenseRegistry &registry = {});

// Whether `a` goes before `b`: "Gemma 4 E4B" (exactly) first, then lower-cased names
// compared code unit by code unit. Used with a stable sort.
bool compareLicenses(const License &a, const License &b);

// The search field's text as the query: trimmed and lower-cased.
QString licenseQuery(const QString &fieldText);
// An item is listed when its lower-cased name contains the query (every item for an empty one).
bool licenseMatches(const License &license, const QString &query);

// Two line feeds, sixteen U+2500 and two line feeds: between the texts of one item.
QString licenseTextSeparator();
QString joinLicenseTexts(const QStringList &texts);

inline constexpr int kLicenseTextBlockLines = 40;
// The text's lines (ended by LF, CR or CRLF; a final line break starts no line) in blocks of
// kLicenseTextBlockLines joined by LF: 81 lines give blocks of 40, 40 and 1.
QStringList licenseTextBlocks(const QString &text);

} // namespace inkfold
