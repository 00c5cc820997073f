#pragma once
// Whether an engine's model can be reached right now.

#include <QString>
#include <optional>
#include <variant>

namespace inkfold {

struct Available
{
    QString text() const { return QStringLiteral("available"); }
};

struct Unavailable
{
    QString reason;
    std::optional<QString> detail;
    // The reason, then " (detail)" when a detail is present and not empty.
    QString text() const
    {
        if (detail && !detail->isEmpty())
            return reason + QStringLiteral(" (") + *detail + QStringLiteral(")");
        return reason;
    }
};

using Availability = std::variant<Available, Unavailable>;

inline bool isAvailable(const Availability &a) { return std::holds_alternative<Available>(a); }
inline QString availabilityText(const Availability &a)
{
    return std::visit([](const auto &kind) { return kind.text(); }, a);
}

} // namespace inkfold
