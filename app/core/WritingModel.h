#pragma once
// The vocabulary every request is described in: task, target medium, output language,
// tone, input script and the finished prompt of one lane. Plain data, no I/O.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace inkfold {

class WritingGuidance;

enum class WritingTask { rewrite, compose };
QString toString(WritingTask task); // "WritingTask.rewrite"

// Declaration order matters: targetFromWire takes the first match in this order.
enum class Target { slack, dm, email, prComment, plain, speaking };
QString toString(Target target); // "Target.prComment"
QString wireName(Target target); // "pr_comment"
const std::vector<Target> &allTargets();
// The target whose wire name equals the text; plain for anything else, including none.
Target targetFromWire(const std::optional<QString> &wire);

struct OutputLanguage {
    QString code;
    QString nativeName;
    QString englishName;
    bool operator==(const OutputLanguage &) const = default;
};

const std::vector<OutputLanguage> &outputLanguages();
// Codes compare exactly: "zh-tw" is not "zh-TW" and gives English.
const OutputLanguage &outputLanguageFor(const QString &code);

// Tone keys of a language's scale, level 1 first: four for "ko", three otherwise.
const QStringList &toneKeysFor(const QString &language);
int defaultToneLevel(const QString &language);
// The saved level when it is 1..number of keys, else the language's default.
int toneIndexFor(const QString &language, std::optional<int> savedLevel);
// The key of a 1-based level; the default level's key when out of range.
QString toneKeyFor(const QString &language, int level);
QString toneDescription(const QString &toneKey, bool koreanEmailRule);
extern const QString koreanEmailRuleText;
bool koreanEmailRuleApplies(const QString &language, const QString &toneKey, Target target);

enum class InputScript { korean, english, mixed, none };
QString toString(InputScript script); // "InputScript.mixed"
InputScript detectInputScript(const QString &text);

// Prompt-version pieces.
namespace promptVersion {
inline const QString rewriteBase = QStringLiteral("eval500-v7.2-strip-rule5");
inline const QString speaking = QStringLiteral("+speaking-v1");
inline const QString emailKo = QStringLiteral("+email-ko-v2");
inline const QString authorTools = QStringLiteral("+author-tools-v1");
inline const QString composeQ5 = QStringLiteral("compose-q5");
inline const QString composeV1 = QStringLiteral("compose-v1");
inline const QString revision = QStringLiteral("+revision");
inline const QString boundary = QStringLiteral("+boundary-v8b");
} // namespace promptVersion

// The rewrite combinations whose output was checked: empty guidance, slack or plain,
// and Korean level 2 or English level 1-2.
bool rewriteIsVerified(const QString &language, int toneLevel, Target target, bool guidanceEmpty);

// The finished prompt of one lane.
struct BuiltPrompt {
    QString system;
    QString user;
    QString request;
    QString language;
    QString toneKey;
    QString promptVersion;
    bool verified = false;
    std::shared_ptr<const WritingGuidance> guidance;
    WritingTask task = WritingTask::rewrite;

    // Whether the input takes the instruction lead-in path: rewrite into "en" or "ko"
    // with a lead-in found.
    bool usesBoundary(const QString &input) const;
    // The version reported for this input: promptVersion, plus "+boundary-v8b" on the lead-in path.
    QString versionFor(const QString &input) const;
    bool isVerifiedFor(const QString &input) const;
};

} // namespace inkfold
