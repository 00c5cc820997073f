/*
 * Accessibility kept in memory. A MemoryElement answers a read from its scripted reader first,
 * then its fixed value, then its text-field state, and it counts every read per attribute.
 * MemoryAccessibility records each read, write and edit with the clock's time before it checks
 * trust. It then passes reads to the element, stores writes in the element's written map, and
 * applies selection and text edits to a text field. Readers such as appearsAfterSwitches look at
 * that written map, so a write through setAttribute can change what later reads return.
 */
#include "native/platform/memory/MemoryAccessibility.h"

#include <algorithm>

namespace inkfold::host {

namespace {

const QString kValue = QStringLiteral("AXValue");
const QString kSelectedText = QStringLiteral("AXSelectedText");
const QString kSelectedRange = QStringLiteral("AXSelectedTextRange");

// True only when the last value written under this name holds a bool that is true; a missing entry
// or a value that is not a bool counts as false.
bool writtenTrue(const MemoryElement &element, const QString &name)
{
    auto it = element.written.find(name);
    if (it == element.written.end())
        return false;
    const bool *b = axBool(it->second);
    return b && *b;
}

} // namespace

MemoryElement &MemoryElement::set(const QString &name, AxValue value)
{
    // A name holds either a fixed value or a reader, never both; removing the reader keeps read()
    // from preferring it.
    _readers.erase(name);
    _values[name] = std::move(value);
    return *this;
}

MemoryElement &MemoryElement::setReader(const QString &name, Reader reader)
{
    _values.erase(name);
    _readers[name] = std::move(reader);
    return *this;
}

MemoryElement &MemoryElement::unset(const QString &name)
{
    _values.erase(name);
    _readers.erase(name);
    return *this;
}

MemoryElement &MemoryElement::makeTextField(QString value, AxRange range)
{
    text = std::move(value);
    selection = range;
    return *this;
}

QString MemoryElement::selectedText() const
{
    if (!text)
        return {};
    // With text "abcdef" and selection {2, 3} the result is "cde". Without text the answer is
    // empty.
    return text->mid(selection.location, selection.length);
}

void MemoryElement::selectAll()
{
    if (text)
        selection = {0, text->size()};
}

void MemoryElement::replaceSelection(const QString &replacement)
{
    if (!text)
        return;
    // Clamping keeps an out-of-range selection away from replace(). On "abc" with selection {5,
    // 4}, at becomes 3 and length becomes 0, so the replacement is appended.
    const qint64 at = std::clamp<qint64>(selection.location, 0, text->size());
    const qint64 length = std::clamp<qint64>(selection.length, 0, text->size() - at);
    text->replace(at, length, replacement);
    // Replacing {1, 1} of "abc" with "XY" gives "aXYc" and the selection {3, 0}.
    selection = {at + replacement.size(), 0};
}

AxValue MemoryElement::read(const QString &name) const
{
    // The count rises before any answer is given, also for reads that have no value. The first
    // read therefore passes readNumber 1 to a reader.
    const int number = ++_reads[name];
    if (auto it = _readers.find(name); it != _readers.end())
        return it->second(*this, number);
    if (auto it = _values.find(name); it != _values.end())
        return it->second;
    // The text-field attributes are used only when no reader or value is set under that name, so
    // an explicit set overrides them.
    if (text) {
        if (name == kValue)
            return *text;
        if (name == kSelectedText)
            return selectedText();
        if (name == kSelectedRange)
            return selection;
    }
    return AxNoValue{};
}

int MemoryElement::readCount(const QString &name) const
{
    auto it = _reads.find(name);
    return it == _reads.end() ? 0 : it->second;
}

MemoryElement::Reader MemoryElement::appearsAtRead(int n, AxValue value)
{
    return [n, value](const MemoryElement &, int readNumber) -> AxValue {
        // With n = 3, reads 1 and 2 fail and read 3 onward gives the value. The count is kept per
        // element and per attribute.
        return readNumber >= n ? value : AxValue(AxFailed{});
    };
}

MemoryElement::Reader MemoryElement::appearsAfterSwitches(AxValue value)
{
    return [value](const MemoryElement &element, int) -> AxValue {
        if (writtenTrue(element, QStringLiteral("AXManualAccessibility"))
            && writtenTrue(element, QStringLiteral("AXEnhancedUserInterface")))
            return value;
        return AxFailed{};
    };
}

MemoryAccessibility::MemoryAccessibility(const HostTime &clock)
    : _clock(clock)
    , _systemWide(std::make_shared<MemoryElement>(QStringLiteral("system-wide")))
{
}

std::shared_ptr<MemoryElement> MemoryAccessibility::application(Pid pid)
{
    std::shared_ptr<MemoryElement> &element = _applications[pid];
    if (!element)
        element = std::make_shared<MemoryElement>(QStringLiteral("application %1").arg(pid));
    return element;
}

AxValue MemoryAccessibility::copyAttribute(const AxElement &element, const QString &name)
{
    // The read is recorded before the checks, so reads refused for a foreign element or a lack of
    // trust still appear in reads.
    reads.push_back({element, name, _clock.now()});
    const auto *memory = dynamic_cast<const MemoryElement *>(element.get());
    if (!memory || !trusted)
        return AxFailed{};
    return memory->read(name);
}

void MemoryAccessibility::setAttribute(const AxElement &element, const QString &name, const AxValue &value)
{
    writes.push_back({element, name, value, _clock.now()});
    const auto *memory = dynamic_cast<const MemoryElement *>(element.get());
    if (!memory || !trusted)
        return;
    // Elements are scripted through non-const handles; a write is the world changing.
    auto *target = const_cast<MemoryElement *>(memory);
    // written keeps every trusted write, including writes that change nothing else on the element.
    target->written[name] = value;
    // A text field takes a selection within its text, as the editing interface sets it.
    const AxRange *range = axRange(value);
    // The selection changes only on a text field that takes edits, and only for a range inside its
    // text. On a 5-character text, {3, 2} is taken, while {3, 3} is only stored in written.
    if (name == kSelectedRange && range && target->text && !target->ignoresEdits && range->location >= 0
        && range->length >= 0 && range->location + range->length <= target->text->size())
        target->selection = *range;
}

bool MemoryAccessibility::replaceText(const AxElement &element, std::optional<AxRange> range, const QString &text)
{
    edits.push_back({element, range, text, _clock.now()});
    const auto *memory = dynamic_cast<const MemoryElement *>(element.get());
    if (!memory || !trusted || !memory->text || !memory->editable)
        return false;
    // A read-only view reports success but changes nothing.
    if (memory->ignoresEdits)
        return true;
    auto *field = const_cast<MemoryElement *>(memory);
    // With no range, the whole text is replaced and the caret goes to its end.
    if (!range) {
        field->text = text;
        field->selection = {text.size(), 0};
        return true;
    }
    // Here the range is checked rather than clamped: an out-of-range edit fails and leaves the
    // field unchanged.
    if (range->location < 0 || range->length < 0 || range->location + range->length > field->text->size())
        return false;
    field->selection = *range;
    field->replaceSelection(text);
    return true;
}

bool MemoryAccessibility::isTrusted(bool prompt)
{
    ++trustChecks;
    // A prompt while untrusted is counted and always answers false, even when grantOnPrompt grants
    // trust; only the next check returns true.
    if (prompt && !trusted) {
        ++prompts;
        if (grantOnPrompt)
            trusted = true;
        return false;
    }
    return trusted;
}

} // namespace inkfold::host
