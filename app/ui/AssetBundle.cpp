/*
 * Loads assets by key, either from files under a root path with a per-key cache or from an
 * in-memory map; one resource-backed bundle serves the application.
 */
#include "app/ui/AssetBundle.h"

#include <QFile>

namespace inkfold {

ResourceAssetBundle::ResourceAssetBundle(QString root) : _root(std::move(root)) {}

std::optional<QByteArray> ResourceAssetBundle::load(const QString &key)
{
    // A hit returns the bytes as first read without touching the file again.
    if (const auto cached = _cache.constFind(key); cached != _cache.cend())
        return *cached;
    QFile file(_root + key);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    _cache.insert(key, bytes);
    return bytes;
}

std::optional<QByteArray> MemoryAssetBundle::load(const QString &key)
{
    if (const auto found = _assets.constFind(key); found != _assets.cend())
        return *found;
    return std::nullopt;
}

AssetBundle &defaultAssetBundle()
{
    // Built on the first call with the ":/" root and kept until the program exits.
    static ResourceAssetBundle bundle;
    return bundle;
}

} // namespace inkfold
