#pragma once
// Instruction lead-ins ("Translate this: ...", "이거 번역해줘\n\n...") at the start of a
// rewrite input. A lead-in is rewritten on its own as an instruction, and the text it
// introduces is processed separately, so the model neither obeys nor drops it.

#include "app/core/Generation.h"
#include "app/core/Messages.h"
#include "app/core/WritingModel.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace inkfold {

class Cancellation;
class EcmaRegex;

struct BoundaryPlan {
    QString head;      // trimmed input up to the separator: quotation lead plus operation
    QString separator; // as matched
    QString body;      // everything after the separator, untrimmed
    QString operation; // the instruction itself, without the quotation lead
    bool operator==(const BoundaryPlan &) const = default;
};

class Boundary
{
public:
    // Cached by input: the pipeline asks for the same input several times per run.
    static std::optional<BoundaryPlan> plan(const QString &input);
    static std::optional<BoundaryPlan> detect(const QString &input);
    // A pattern starting with "(?i)" is case-insensitive; every pattern is compiled once.
    static bool matches(const QString &pattern, const QString &text);
    static const EcmaRegex &regex(const QString &pattern);
    static bool keepsInstruction(const QString &operation, const QString &corrected);
    // Ratcliff/Obershelp ratio without junk handling.
    static double similarity(const QString &a, const QString &b);
    // How often detect ran; lets tests see the plan cache at work.
    static int detectCount();
};

// The Hangul-syllable test of the lead-in path (not the input-script test).
bool hasHangul(const QString &text);
Messages expressionMessages(const QString &expression, const QString &language, bool alternative = false);
QString segmentUserMessage(const BuiltPrompt &prompt, const QString &text);

class BoundaryTransformer
{
public:
    // One model call of a segment: the cleaned output text, or a failure.
    using SegmentCall = std::function<QCoro::Task<QString>(Messages)>;

    BoundaryTransformer(BuiltPrompt prompt, SegmentCall call, std::shared_ptr<Cancellation> cancellation);

    QCoro::Task<QString> transform(QString input, int depth = 0);
    QCoro::Task<QString> segment(Messages messages, bool head = false);
    static QString cleanOutput(const QString &text);
    static QString stripEnd(const QString &text);

    const BuiltPrompt &prompt() const { return _prompt; }
    const std::vector<Json> &segments() const { return _segments; }
    const std::vector<Json> &traces() const { return _traces; }

    static constexpr int limit = 4;

private:
    BuiltPrompt _prompt;
    SegmentCall _call;
    std::shared_ptr<Cancellation> _cancellation;
    std::vector<Json> _segments;
    std::vector<Json> _traces;
};

} // namespace inkfold
