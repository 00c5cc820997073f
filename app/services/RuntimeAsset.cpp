/*
 * Keeps the fixed model catalogue and the list of required tags as function-local statics, each
 * built once on its first call and read-only after that, and looks up catalogue entries by tag;
 * downloadable() decides whether this build can fetch a model at all.
 */
#include "app/services/RuntimeAsset.h"

#include "app/support/BuildSettings.h"

#include <algorithm>

namespace inkfold {

bool RuntimeAsset::downloadable() const
{
    // A digest counts only when it has exactly 64 characters, each 0-9 or a-f. Upper-case hex is
    // refused, which is why the catalogue lowers the digests it takes from the build settings.
    if (url.isEmpty() || sha256.size() != 64)
        return false;
    return std::all_of(sha256.begin(), sha256.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

const ModelCatalogue &modelCatalogue()
{
    static const ModelCatalogue catalogue{
        {QStringLiteral("qwen35-4b-Q6_K"),
         {QStringLiteral("Qwen_Qwen3.5-4B-Q6_K.gguf"), QString::fromUtf8(build::kModelUrlQwen35_4b),
          QString::fromUtf8(build::kModelSha256Qwen35_4b).toLower(), 3805358048LL}},
        {QStringLiteral("gemma4-e4b-QAT-q4_0"),
         {QStringLiteral("gemma-4-E4B_q4_0-it.gguf"), QString::fromUtf8(build::kModelUrlGemma4E4b),
          QString::fromUtf8(build::kModelSha256Gemma4E4b).toLower(), 5154941280LL}},
        {QStringLiteral("gemma4-e2b-QAT-q4_0"),
         {QStringLiteral("gemma-4-E2B_q4_0-it.gguf"), QString::fromUtf8(build::kModelUrlGemma4E2b),
          QString::fromUtf8(build::kModelSha256Gemma4E2b).toLower(), 3349516256LL}},
    };
    return catalogue;
}

const QStringList &requiredModelTags()
{
    static const QStringList tags{QStringLiteral("gemma4-e4b-QAT-q4_0")};
    return tags;
}

const RuntimeAsset *catalogueEntry(const ModelCatalogue &catalogue, const QString &tag)
{
    // Searches in catalogue order, so with a duplicate tag the first entry wins. The pointer stays
    // valid only as long as the given catalogue is neither changed nor destroyed.
    for (const auto &entry : catalogue) {
        if (entry.first == tag)
            return &entry.second;
    }
    return nullptr;
}

} // namespace inkfold
