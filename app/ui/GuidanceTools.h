#pragma once
// What the notes panel and its cards need of the writing tools: the state they show and the
// operations their buttons run. WritingTools implements it and owns the panel; the panel and
// the cards know only this, so the dependency points one way.

#include "app/core/WritingGuidance.h"

#include <QString>
#include <Qt>

#include <optional>

namespace inkfold {

class Session;

// The input's selection shrunk to its non-whitespace part.
struct TrimmedSelection
{
    int start = 0;
    int end = 0;
    QString text;

    bool operator==(const TrimmedSelection &) const = default;
};

// The tools' keys, in Qt's convention (Ctrl is the command key); the screens show them through
// keyText.
inline constexpr QKeyCombination kClearGuidanceKeys = Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_D;
inline constexpr QKeyCombination kProtectKeys = Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_T;
inline constexpr QKeyCombination kAddNoteKeys = Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_C;
inline constexpr QKeyCombination kFinishEditingKeys = Qt::ControlModifier | Qt::Key_Return;

class GuidanceTools
{
public:
    virtual Session &session() const = 0;

    // ---- State ----
    // The session's guidance draft when there is one, else its guidance.
    virtual GuidancePtr currentGuidance() const = 0;
    // The text of the input that the guidance annotates.
    virtual QString inputText() const = 0;
    virtual const std::optional<QString> &focusedId() const = 0;
    virtual const std::optional<QString> &editingId() const = 0;
    virtual const std::optional<QString> &anchoringId() const = 0;
    virtual const GuidancePtr &removedGuidance() const = 0;
    virtual bool notesExpanded() const = 0;
    // A note is edited and its editor composes, or the request field composes.
    virtual bool composing() const = 0;
    virtual std::optional<TrimmedSelection> trimmedSelection() const = 0;

    // ---- Operations ----
    // Opens the note with this key in the note editor.
    virtual void startEditing(const QString &key) = 0;
    // Closes the note editor; commits nothing (a pending draft waits for the apply timer).
    virtual void finishEditing() = 0;
    // Removes the note with this key, or the first equal term, keeping an undo. Nothing
    // when it is gone.
    virtual void removeItem(std::optional<QString> key, std::optional<QString> term = std::nullopt) = 0;
    virtual void undoRemoval() = 0;
    // Lets the writer re-link the note with this key to a new passage of the input.
    virtual void startAnchoring(const QString &key) = 0;
    // Links the note being re-linked to the trimmed selection.
    virtual void anchorNote() = 0;
    virtual void cancelAnchoring() = 0;
    // Focuses a card and selects its annotation in the input (`next`: the one after the
    // selected one, wrapping).
    virtual void locate(const QString &id, bool next = false) = 0;
    // Applies empty guidance at once.
    virtual void clearGuidance() = 0;
    virtual void toggleNotes() = 0;
    // Where the focus goes when the focused note editor closes.
    virtual void focusFallback() = 0;

protected:
    ~GuidanceTools() = default;
};

} // namespace inkfold
