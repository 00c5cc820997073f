#pragma once
// Failures of engines, the pipeline and the lead-in boundary. The root and the failures
// every layer shares (Cancelled, StateError, HttpFailure, TimeoutFailure) are in
// app/support/Failure.h.

#include "app/support/Failure.h"

namespace inkfold {

// The prompt does not fit the model's context: "too_long".
class ContextTooLong : public Failure
{
public:
    ContextTooLong() : Failure(QStringLiteral("too_long")) {}
    static const ContextTooLong &instance();
};

class EngineRefused : public Failure
{
public:
    explicit EngineRefused(QString reason)
        : Failure(QStringLiteral("refused: ") + reason), reason(std::move(reason)) {}
    QString reason;
};

class BoundaryFailure : public Failure
{
public:
    explicit BoundaryFailure(QString message) : Failure(message), message(std::move(message)) {}
    QString message;
};

} // namespace inkfold
