#pragma once
// A one-line text field that knows when an input method is composing (a non-empty
// pre-edit) and keeps at most a number of user-perceived characters of what the user types
// or pastes. The limit applies once no composition is open, so a syllable being composed
// at the limit is cut only when it is committed; typing into a full field changes nothing.

#include <QLineEdit>
#include <chrono>

namespace inkfold {

class ComposingLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit ComposingLineEdit(QWidget *parent = nullptr);

    bool isComposing() const { return !_preedit.isEmpty(); }
    const QString &preeditText() const { return _preedit; }
    // A composition ended (committed or dropped) less than the grace ago. An input method
    // that ends a composition on Escape commits it and then passes the key on: that
    // Escape still belongs to the composition.
    static constexpr std::chrono::milliseconds kCompositionGrace{300};
    bool compositionJustEnded() const;
    void setCompositionGrace(std::chrono::milliseconds grace) { _compositionGrace = grace; }

    // The most user-perceived characters the user can enter; 0 for no limit.
    void setMaxGraphemes(int graphemes);
    int maxGraphemes() const { return _maxGraphemes; }

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void enforceLimit();
    void remember();

    QString _preedit;
    std::chrono::steady_clock::time_point _compositionEnded;
    std::chrono::milliseconds _compositionGrace = kCompositionGrace;
    int _maxGraphemes = 0;
    // The last text within the limit, with its caret.
    QString _lastText;
    int _lastCursor = 0;
    bool _lastCollapsed = true;
    bool _enforcing = false;
};

} // namespace inkfold
