#pragma once
// The model files the program knows, by model tag, with their exact sizes and digests.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace inkfold {

struct RuntimeAsset {
    QString fileName;
    QString url;
    QString sha256; // 64 lower-case hex characters; also the model's folder in the store
    qint64 bytes = 0;

    // A build without a download address or digest cannot install this model.
    bool downloadable() const;
    bool operator==(const RuntimeAsset &) const = default;
};

// Ordered (tag, asset) pairs; addresses and digests come from the build's settings.
using ModelCatalogue = std::vector<std::pair<QString, RuntimeAsset>>;

const ModelCatalogue &modelCatalogue();
const QStringList &requiredModelTags();
// The catalogue entry of a tag, or nullptr.
const RuntimeAsset *catalogueEntry(const ModelCatalogue &catalogue, const QString &tag);

} // namespace inkfold
