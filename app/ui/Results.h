#pragma once
// The results area of the writing workspace and the result actions under it. Before any
// request the area shows a placeholder with each lane's model status; with lanes it shows
// one ResultCard per lane, kept by lane object, so a card keeps its field, caret and
// composition for as long as its lane is shown. Narrow areas (680 wide or less) and four or
// more lanes list the cards 280 high (as high as the area when it is lower, so a card in view
// is whole), 12 apart, scrolling; otherwise the cards stand side by side 10 apart at the
// area's full height.

#include "app/services/LaneStatus.h"
#include "app/session/LaneState.h"

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace inkfold {

class AppLocalizations;
class Button;
class PlainLabel;
class ResultCard;
class Select;
class Servers;
class Session;

// A server status as the model status list shows it: none and "checking" read "checking",
// "external" reads "connected", the catalogue's texts for the other known states, and any
// other status (an exit report, a reason) its own text.
QString modelStatusText(const std::optional<LaneStatus> &status, const AppLocalizations &strings);

// One line per configured lane ("Model 1: ready", or the model's tag when not blind), after
// the loading notice while some lane's server is starting. Follows the servers by itself.
class ModelStatus : public QWidget
{
    Q_OBJECT
public:
    ModelStatus(Session &session, Servers *servers, QWidget *parent = nullptr);

    void refresh();
    QString noticeText() const;
    QStringList lines() const;

private:
    Session &_session;
    Servers *_servers;
    PlainLabel *_notice;
    QWidget *_gap;
    QVBoxLayout *_lineColumn;
    std::vector<PlainLabel *> _lines;
};

class ResultsArea : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kNarrowWidth = 680;
    static constexpr int kListFromLanes = 4;
    static constexpr int kListCardHeight = 280;
    static constexpr int kListSpacing = 12;
    static constexpr int kRowSpacing = 10;

    ResultsArea(Session &session, Servers *servers, QWidget *parent = nullptr);

    // Reconciles the cards with the session's lanes and refreshes each of them.
    void refresh();

    // The cards in lane order.
    const std::vector<ResultCard *> &cards() const { return _cards; }
    ResultCard *cardFor(const LanePtr &lane) const;
    bool showsPlaceholder() const;
    // The cards stand in a scrolling list (else side by side).
    bool showsList() const;
    ModelStatus *modelStatus() const { return _status; }
    // Ends any open input-method composition in a result field.
    void commitCompositions();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Placeholder;
    class LaneGroup;

    Session &_session;
    Placeholder *_placeholder;
    PlainLabel *_appears;
    ModelStatus *_status;
    LaneGroup *_group;
    std::vector<ResultCard *> _cards;
};

// Replace (rewrite task), Copy only and Refine this message (compose task), acting on the
// selected lane. Enabling follows the selected lane's end, the session's paste-back and the
// refinement check.
class ResultActions : public QWidget
{
    Q_OBJECT
public:
    // Starts the session's use of the selected result (paste or copy).
    using UseResult = std::function<void(bool paste)>;

    ResultActions(Session &session, UseResult useResult, QWidget *parent = nullptr);

    void refresh();

    Button *replaceButton() const { return _replace; }
    Button *copyButton() const { return _copy; }
    Button *refineButton() const { return _refine; }

private:
    Session &_session;
    UseResult _useResult;
    Button *_replace;
    Button *_copy;
    Button *_refine;
    Select *_select;
};

} // namespace inkfold
