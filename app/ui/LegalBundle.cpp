/*
 * Parses the packaged legal bundle into two string maps and a list of entries, turning every shape
 * error into a LegalBundleError. It also resolves in-document links to bundle paths. load fetches
 * the asset bytes and passes them to parse, which uses stringMap to check each object-of-strings
 * key. The free functions derive a document's language folder, path, stem and title from a stem
 * and the UI language.
 */
#include "app/ui/LegalBundle.h"

#include "app/l10n/Localizations.h"
#include "app/l10n/UiLanguages.h"

#include <QDir>
#include <QUrl>

namespace inkfold {

LegalBundleError::LegalBundleError(const QString &message) : Failure(message) {}

QString LegalBundleError::message() const
{
    return text();
}

namespace {

QMap<QString, QString> stringMap(const Json &root, const char *key)
{
    const auto found = root.find(key);
    // A missing key and a non-object value give the same error.
    if (found == root.end() || !found->is_object())
        throw LegalBundleError(QStringLiteral("legal bundle: \"%1\" must be an object").arg(QLatin1String(key)));
    QMap<QString, QString> map;
    for (const auto &[path, text] : found->items()) {
        // A single non-string value rejects the whole bundle; the message names the offending path
        // and key.
        if (!text.is_string()) {
            throw LegalBundleError(QStringLiteral("legal bundle: \"%1\" of \"%2\" must be a string")
                                       .arg(toQ(path), QLatin1String(key)));
        }
        map.insert(toQ(path), toQ(text.get<std::string>()));
    }
    return map;
}

} // namespace

LegalBundle LegalBundle::load(AssetBundle &assets)
{
    const auto bytes = assets.load(QString::fromLatin1(kLegalBundleAsset));
    if (!bytes)
        throw LegalBundleError(QStringLiteral("Unable to load asset: %1").arg(QLatin1String(kLegalBundleAsset)));
    return parse(*bytes);
}

LegalBundle LegalBundle::parse(const QByteArray &bytes)
{
    Json root;
    try {
        root = parseJson(bytes);
    } catch (const JsonError &e) {
        // The parser's own message is kept after the prefix.
        throw LegalBundleError(QStringLiteral("legal bundle: ") + QString::fromUtf8(e.what()));
    }
    if (!root.is_object())
        throw LegalBundleError(QStringLiteral("legal bundle: must be a JSON object"));
    LegalBundle bundle;
    bundle.documents = stringMap(root, "documents");
    bundle.files = stringMap(root, "files");
    const auto entries = root.find("entries");
    if (entries == root.end() || !entries->is_array())
        throw LegalBundleError(QStringLiteral("legal bundle: \"entries\" must be an array"));
    for (const Json &entry : *entries) {
        if (!entry.is_object())
            throw LegalBundleError(QStringLiteral("legal bundle: every entry must be an object"));
        // Entries are only checked to be objects; their fields are stored as they are.
        bundle.entries.push_back(entry);
    }
    return bundle;
}

std::optional<QString> LegalBundle::resolve(const QString &fromPath, const QString &link) const
{
    // Strict: a tolerant parse would repair "%zz" and stray characters into some other path.
    const QUrl url(link, QUrl::StrictMode);
    // Rejects links with a scheme (http:, mailto:) or a host. A link starting with "//" is refused
    // even when its authority parses empty.
    if (!url.isValid() || !url.scheme().isEmpty() || !url.authority().isEmpty() || link.startsWith(u"//"))
        return std::nullopt;
    const qsizetype slash = fromPath.lastIndexOf(u'/');
    // A fromPath with no slash resolves against ".". For example, from "en/EULA.md" the link
    // "licenses/MIT.txt" gives "en/licenses/MIT.txt", and "../ko/EULA.md" gives "ko/EULA.md".
    const QString folder = slash < 0 ? QStringLiteral(".") : fromPath.left(slash);
    const QString path = QDir::cleanPath(folder + u'/' + url.path(QUrl::FullyDecoded));
    if (documents.contains(path) || files.contains(path))
        return path;
    return std::nullopt;
}

QString legalDocumentLanguage(const QString &uiLanguage)
{
    // Every language other than Korean, an unknown one included, gets English.
    return normalizeUiLanguage(uiLanguage) == u"ko" ? QStringLiteral("ko") : QStringLiteral("en");
}

QString legalDocumentPath(const QString &stem, const QString &uiLanguage)
{
    return legalDocumentLanguage(uiLanguage) + u'/' + stem + QStringLiteral(".md");
}

QString legalDocumentStem(const QString &path)
{
    // With no slash, lastIndexOf gives -1, so mid(0) keeps the whole path. A name that is only an
    // extension, such as ".txt", gives an empty stem.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString legalDocumentTitle(const QString &stem, const QString &uiLanguage)
{
    const auto l10n = localizationsFor(uiLanguage);
    if (stem == u"PRIVACY")
        return l10n->privacyPolicy();
    if (stem == u"EULA")
        return l10n->termsOfUse();
    if (stem == u"THIRD-PARTY-NOTICES")
        return l10n->thirdPartyNotices();
    return stem;
}

} // namespace inkfold
