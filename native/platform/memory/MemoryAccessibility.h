#pragma once
// Accessibility in memory: elements whose attributes are values or scripted readers,
// an application element per process, the system-wide element, trust with a
// permission-prompt counter, and a record of every read and write.

#include "native/platform/Accessibility.h"
#include "native/platform/HostTime.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace inkfold::host {

class MemoryElement final : public AccessibilityElement
{
public:
    // Answers a read; readNumber counts this attribute's reads on this element from 1.
    using Reader = std::function<AxValue(const MemoryElement &element, int readNumber)>;

    explicit MemoryElement(QString label = {}) : label(std::move(label)) {}

    // A fixed value; replaces any reader of that name.
    MemoryElement &set(const QString &name, AxValue value);
    MemoryElement &setReader(const QString &name, Reader reader);
    MemoryElement &unset(const QString &name);

    // A text control: unless set explicitly, "AXValue", "AXSelectedText" and
    // "AXSelectedTextRange" follow its text and selection.
    MemoryElement &makeTextField(QString value, AxRange selection = {});
    std::optional<QString> text;
    AxRange selection;
    QString selectedText() const;
    void selectAll();
    // Replaces the selection and puts the caret after the new text.
    void replaceSelection(const QString &replacement);
    // The element offers the editing interface (replaceText); a text field does unless
    // told otherwise.
    bool editable = true;
    // The application answers an edit, or the setting of its selected range, but leaves
    // the text and the selection as they are (a read-only view).
    bool ignoresEdits = false;

    // The answer to a read; counts it. An attribute neither set nor read by a reader
    // has no value (AxNoValue): the element answered.
    AxValue read(const QString &name) const;
    int readCount(const QString &name) const;

    // --- Scripted readers ---
    // Fails until the nth read, then gives the value.
    static Reader appearsAtRead(int n, AxValue value);
    // Fails until both "AXManualAccessibility" and "AXEnhancedUserInterface" were
    // written true on the element, then gives the value.
    static Reader appearsAfterSwitches(AxValue value);

    QString label;
    // The last value written per attribute.
    std::map<QString, AxValue> written;

private:
    std::map<QString, AxValue> _values;
    std::map<QString, Reader> _readers;
    mutable std::map<QString, int> _reads;
};

class MemoryAccessibility final : public Accessibility
{
public:
    explicit MemoryAccessibility(const HostTime &clock);

    AxElement applicationElement(Pid pid) override { return application(pid); }
    AxElement systemWideElement() override { return _systemWide; }
    AxValue copyAttribute(const AxElement &element, const QString &name) override;
    void setAttribute(const AxElement &element, const QString &name, const AxValue &value) override;
    bool isTrusted(bool prompt) override;
    bool replaceText(const AxElement &element, std::optional<AxRange> range, const QString &text) override;

    // The element of a process, made on first use and the same afterwards.
    std::shared_ptr<MemoryElement> application(Pid pid);
    std::shared_ptr<MemoryElement> systemWide() const { return _systemWide; }

    // --- Script ---
    bool trusted = true;
    // The user grants the permission at the first prompt.
    bool grantOnPrompt = false;

    // --- Records ---
    struct Read
    {
        AxElement element;
        QString name;
        std::chrono::milliseconds at;
    };
    struct Write
    {
        AxElement element;
        QString name;
        AxValue value;
        std::chrono::milliseconds at;
    };
    std::vector<Read> reads;
    std::vector<Write> writes;
    struct Edit
    {
        AxElement element;
        std::optional<AxRange> range;
        QString text;
        std::chrono::milliseconds at;
    };
    std::vector<Edit> edits;
    int trustChecks = 0;
    int prompts = 0;

private:
    const HostTime &_clock;
    std::shared_ptr<MemoryElement> _systemWide;
    std::map<Pid, std::shared_ptr<MemoryElement>> _applications;
};

} // namespace inkfold::host
