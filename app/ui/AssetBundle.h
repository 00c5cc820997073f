#pragma once
// Packaged assets by key ("assets/legal/bundle.json"). The application's bundle reads the
// compiled-in resources and keeps each text after its first successful read, so pages that
// load an asset again and again read it once per run; a failed read is not kept, so a later
// load tries again.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace inkfold {

class AssetBundle
{
public:
    virtual ~AssetBundle() = default;
    // The asset's bytes, or empty when the bundle has no such asset or it cannot be read.
    virtual std::optional<QByteArray> load(const QString &key) = 0;
};

// Reads `root` + key (":/" for the compiled-in resources) and caches what it read.
class ResourceAssetBundle final : public AssetBundle
{
public:
    explicit ResourceAssetBundle(QString root = QStringLiteral(":/"));
    std::optional<QByteArray> load(const QString &key) override;

private:
    QString _root;
    QHash<QString, QByteArray> _cache;
};

// Assets held in memory, changed at will; for tests and previews.
class MemoryAssetBundle final : public AssetBundle
{
public:
    void set(const QString &key, const QByteArray &bytes) { _assets.insert(key, bytes); }
    void remove(const QString &key) { _assets.remove(key); }
    std::optional<QByteArray> load(const QString &key) override;

private:
    QHash<QString, QByteArray> _assets;
};

// The application's bundle over the compiled-in resources; lives for the whole run.
AssetBundle &defaultAssetBundle();

} // namespace inkfold
