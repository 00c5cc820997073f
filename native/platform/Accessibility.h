#pragma once
// The accessibility interface: elements of other applications' user interfaces and
// their attributes. Every failure is a value (AxFailed), never an exception: the host
// counts a failed read or a value of another type as a missing value, except where a
// failed read must not pass for an answer (the kind of a field that may hold a password).

#include "native/platform/Applications.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <variant>

namespace inkfold::host {

// One element of some application's user interface (or the system-wide element).
class AccessibilityElement
{
public:
    virtual ~AccessibilityElement() = default;
    // Both references denote the same element. Platforms whose references are not
    // unique per element compare what identifies one.
    virtual bool isSame(const AccessibilityElement &other) const { return this == &other; }
};

using AxElement = std::shared_ptr<const AccessibilityElement>;

// Two empty references are the same; an empty and a set one are not.
inline bool sameElement(const AxElement &a, const AxElement &b)
{
    if (!a || !b)
        return !a && !b;
    return a->isSame(*b);
}

// A text range in UTF-16 code units.
struct AxRange
{
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const AxRange &) const = default;
};

// A read that did not succeed (no permission, no answer, an element that is gone).
struct AxFailed
{
    bool operator==(const AxFailed &) const = default;
};
// The element answered that it has no such attribute, or no value for it.
struct AxNoValue
{
    bool operator==(const AxNoValue &) const = default;
};
// A value of a kind the host never reads (a list, a point, a date...).
struct AxOther
{
    bool operator==(const AxOther &) const = default;
};

using AxValue = std::variant<AxFailed, QString, bool, qint64, AxElement, AxRange, AxOther, AxNoValue>;

// Typed views of a read; another kind (or a failure) gives nothing.
inline const QString *axString(const AxValue &v) { return std::get_if<QString>(&v); }
inline const bool *axBool(const AxValue &v) { return std::get_if<bool>(&v); }
inline AxElement axElement(const AxValue &v)
{
    const AxElement *e = std::get_if<AxElement>(&v);
    return e ? *e : AxElement();
}
inline const AxRange *axRange(const AxValue &v) { return std::get_if<AxRange>(&v); }

class Accessibility
{
public:
    virtual ~Accessibility() = default;

    // The element of an application's process.
    virtual AxElement applicationElement(Pid pid) = 0;
    // The element that answers for whatever has the focus system-wide.
    virtual AxElement systemWideElement() = 0;
    virtual AxValue copyAttribute(const AxElement &element, const QString &name) = 0;
    // Writes an attribute; whether it took effect is not reported.
    virtual void setAttribute(const AxElement &element, const QString &name, const AxValue &value) = 0;
    // Whether this program may use the interface. With prompt, an untrusted program
    // makes the system show its permission prompt.
    virtual bool isTrusted(bool prompt) = 0;
    // Replaces the text of an element's range (none: its whole text) with the text
    // through the element's editing interface, without keystrokes. False when it has no
    // such interface or the application refused; a change made halfway is undone where
    // it can be. Whether the text now reads as meant is the caller's to check.
    virtual bool replaceText(const AxElement &element, std::optional<AxRange> range, const QString &text)
    {
        Q_UNUSED(element);
        Q_UNUSED(range);
        Q_UNUSED(text);
        return false;
    }
};

} // namespace inkfold::host
