#pragma once
// The legal bundle: every legal text the program shows, from one packaged JSON asset with
// "documents" (Markdown by path), "files" (plain-text licence texts by path) and "entries"
// (the licences list). Paths start with a document language folder, "en/" or "ko/". The
// asset is read once per run (the asset bundle keeps it) and parsed again on every load, so
// each page gets its own copy and a failed load can simply be retried.

#include "app/support/Failure.h"
#include "app/support/Json.h"
#include "app/ui/AssetBundle.h"

#include <QMap>
#include <QString>
#include <optional>
#include <vector>

namespace inkfold {

inline constexpr const char *kLegalBundleAsset = "assets/legal/bundle.json";

// The asset is missing, not JSON, or has a key of the wrong type; also a licence entry
// that names a file the bundle lacks. Pages show their load error with "Retry".
class LegalBundleError : public Failure
{
public:
    explicit LegalBundleError(const QString &message);
    QString message() const;
};

struct LegalBundle
{
    QMap<QString, QString> documents;
    QMap<QString, QString> files;
    // Licence entries, each a JSON object ("name", "version", "license", "paths").
    std::vector<Json> entries;

    // Reads kLegalBundleAsset from `assets` and parses it. Throws LegalBundleError.
    static LegalBundle load(AssetBundle &assets = defaultAssetBundle());
    // Parses the asset's bytes: a JSON object whose "documents" and "files" are objects of
    // strings and whose "entries" is an array of objects; other keys are ignored.
    static LegalBundle parse(const QByteArray &bytes);

    // The bundle path that `link` (a raw href) inside the document at `fromPath` points to:
    // its percent-decoded path joined to fromPath's folder and normalised, when that is a key
    // of documents or files. Empty for a link that does not parse strictly, has a scheme or
    // an authority, or names no key. A fragment or query is ignored.
    std::optional<QString> resolve(const QString &fromPath, const QString &link) const;
};

// "ko" when the UI language normalises to Korean, else "en": the documents' two languages.
QString legalDocumentLanguage(const QString &uiLanguage);
// The path the program asks for: legalDocumentLanguage + "/" + stem + ".md" ("en/EULA.md").
QString legalDocumentPath(const QString &stem, const QString &uiLanguage);
// A path's last segment without its last extension: "en/licenses/LGPL-3.0.txt" -> "LGPL-3.0".
QString legalDocumentStem(const QString &path);
// "PRIVACY", "EULA" and "THIRD-PARTY-NOTICES" (exactly) get their catalogue titles in the
// UI language; any other stem is its own title.
QString legalDocumentTitle(const QString &stem, const QString &uiLanguage);

} // namespace inkfold
