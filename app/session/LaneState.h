#pragma once
// One lane of one request: its prompt, the text streamed into it and then its cleaned
// result, the user's rating, and the finished generation. Observers of a single result
// card listen to changed(); the session's own signal is not raised for streamed pieces.

#include "app/core/Generation.h"
#include "app/core/WritingModel.h"
#include "app/services/AppConfig.h"

#include <QObject>
#include <QString>

#include <memory>

namespace inkfold {

class LaneState : public QObject
{
    Q_OBJECT
public:
    LaneState(QString id, LaneConfig config, BuiltPrompt prompt, QString requestId);

    // "a" for the first configured lane, "b" for the second, and so on.
    const QString id;
    const QString requestId;
    const LaneConfig config;
    const BuiltPrompt prompt;
    // Streamed text, then the cleaned result; empty after a failure or refusal. The result
    // card may replace it with the user's edit.
    QString text;
    // "none", "up" or "down".
    QString rating = QStringLiteral("none");
    // Finished, failed or cut off.
    bool done = false;
    Generation generation;

    // Done, without an error and not refused.
    bool finishedCleanly() const;

    // The prompt version reported for this lane: a rewrite lane's configured version when it
    // names one, else the prompt's version for the input.
    QString promptVersionFor(const QString &input) const;

signals:
    void changed();
};

using LanePtr = std::shared_ptr<LaneState>;

} // namespace inkfold
