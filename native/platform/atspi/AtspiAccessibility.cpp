/*
 * Answers accessibility questions over the AT-SPI bus by posting each as a job to the worker,
 * which runs it on its AtspiBus, while the caller waits through EventLoopHostTime::waitFor for a
 * bounded time. Each limit is a multiple of callTimeout, plus searchTime where the bus may search
 * a window. A late answer is abandoned, and until the worker has run a marker job posted after it,
 * every further question gets no answer at once. Failures and late answers come back as AxFailed,
 * false or none.
 */
#include "native/platform/atspi/AtspiAccessibility.h"

#include "native/platform/atspi/AtspiElement.h"
#include "native/platform/atspi/AtspiWorker.h"
#include "native/platform/qt/EventLoopHostTime.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <mutex>

namespace inkfold::host {

namespace {

Q_LOGGING_CATEGORY(lcAtspi, "inkfold.atspi")

template<typename T>
struct Pending
{
    // Shared by the waiting caller and the job, which may outlive the wait. The mutex guards
    // value, wake is signalled only after value is set, and abandoned tells a job not yet started
    // to skip its work.
    Wake wake;
    std::mutex mutex;
    std::optional<T> value;
    std::atomic<bool> abandoned{false};
};

} // namespace

AtspiAccessibility::AtspiAccessibility(EventLoopHostTime &time)
    : AtspiAccessibility(time, Options{})
{
}

AtspiAccessibility::AtspiAccessibility(EventLoopHostTime &time, Options options)
    : _time(time)
    , _options(options)
    , _worker(AtspiWorker::shared())
{
    const QCoreApplication *app = QCoreApplication::instance();
    const QAbstractEventDispatcher *dispatcher = app ? QAbstractEventDispatcher::instance(app->thread()) : nullptr;
    if (dispatcher && dispatcher->inherits("QEventDispatcherGlib"))
        qCWarning(lcAtspi, "the main thread runs GLib's default context: start with QT_NO_GLIB=1");
}

AtspiAccessibility::~AtspiAccessibility() = default;

template<typename T>
std::optional<T> AtspiAccessibility::ask(std::function<T(AtspiBus &, AtspiBus::Clock::time_point)> work,
                                         std::chrono::milliseconds limit)
{
    // Until the worker runs the marker, a new job would only queue behind the late one.
    if (_overdue) {
        // Still busy with what made an answer late: no answer, and no wait.
        if (!_overdue->woken())
            return std::nullopt;
        _overdue.reset();
    }
    auto pending = std::make_shared<Pending<T>>();
    // Fixed before posting: a job starting at or after it is skipped, and the bus call gets it to
    // bound its own work.
    const AtspiBus::Clock::time_point deadline = AtspiBus::Clock::now() + limit;
    _worker->post([pending, work = std::move(work), deadline, options = AtspiBus::Options(_options)](AtspiBus &bus) {
        if (pending->abandoned || AtspiBus::Clock::now() >= deadline)
            return;
        // The bus is the worker's, so each job sets this object's options on it first.
        bus.setOptions(options);
        T value = work(bus, deadline);
        {
            const std::lock_guard lock(pending->mutex);
            pending->value = std::move(value);
        }
        pending->wake.wake();
    });
    // The wait is the limit plus answerMargin, e.g. 200 ms plus 50 ms gives 250 ms, longer than
    // the job's own deadline.
    if (!_time.waitFor(pending->wake, limit + _options.answerMargin)) {
        pending->abandoned = true;
        ++_lateAnswers;
        _overdue = std::make_shared<Wake>();
        _worker->post([overdue = _overdue](AtspiBus &) { overdue->wake(); });
        return std::nullopt;
    }
    const std::lock_guard lock(pending->mutex);
    return std::move(pending->value);
}

AxElement AtspiAccessibility::applicationElement(Pid pid)
{
    return AtspiElement::application(pid);
}

AxElement AtspiAccessibility::systemWideElement()
{
    return AtspiElement::systemWide();
}

bool AtspiAccessibility::isTrusted(bool)
{
    // The prompt flag is ignored: the program counts as trusted when the registry answers within
    // twice callTimeout.
    return ask<bool>([](AtspiBus &bus, AtspiBus::Clock::time_point) { return bus.registryAnswers(); },
                     _options.callTimeout * 2)
        .value_or(false);
}

AxValue AtspiAccessibility::copyAttribute(const AxElement &element, const QString &name)
{
    auto e = std::dynamic_pointer_cast<const AtspiElement>(element);
    // Attributes are read only from application and object elements of this implementation.
    if (!e || e->kind == AtspiElement::Kind::SystemWide)
        return AxFailed{};
    // A focus no event told of may need a search of the window.
    const bool mayTakeASearch = e->kind == AtspiElement::Kind::Application;
    // Rich text's embedded objects are read child by child.
    const bool mayExpand = name == QLatin1String("AXValue") || name == QLatin1String("AXSelectedText");
    // E.g. with callTimeout 100 ms and searchTime 300 ms, AXValue of an application element gets 4
    // × 100 + 300 = 700 ms, AXRole of an object 2 × 100 = 200 ms.
    const std::chrono::milliseconds limit = _options.callTimeout * (mayExpand ? 4 : 2)
                                            + (mayTakeASearch ? _options.searchTime : std::chrono::milliseconds(0));
    return ask<AxValue>([e, name](AtspiBus &bus, AtspiBus::Clock::time_point deadline) {
               return bus.copyAttribute(*e, name, deadline);
           },
                        limit)
        .value_or(AxFailed{});
}

void AtspiAccessibility::setAttribute(const AxElement &element, const QString &name, const AxValue &value)
{
    // Selecting a range works only on object elements; the bus's answer is not passed on.
    if (const AxRange *range = axRange(value); range && name == QLatin1String("AXSelectedTextRange")) {
        auto object = std::dynamic_pointer_cast<const AtspiElement>(element);
        if (!object || object->kind != AtspiElement::Kind::Object)
            return;
        // Waited for: the caller reads the selection back next.
        ask<bool>([object, r = *range](AtspiBus &bus, AtspiBus::Clock::time_point deadline) {
            return bus.selectRange(*object, r, deadline);
        },
                  _options.callTimeout * 4);
        return;
    }
    const auto *e = dynamic_cast<const AtspiElement *>(element.get());
    const bool *on = axBool(value);
    // Otherwise only turning AXManualAccessibility or AXEnhancedUserInterface on for an
    // application element has an effect.
    if (!e || e->kind != AtspiElement::Kind::Application || !on || !*on)
        return;
    if (name != QLatin1String("AXManualAccessibility") && name != QLatin1String("AXEnhancedUserInterface"))
        return;
    // Nothing to wait for: the switch reaches only applications that start later.
    _worker->post([options = AtspiBus::Options(_options)](AtspiBus &bus) {
        bus.setOptions(options);
        bus.switchAccessibilityOn();
    });
}

bool AtspiAccessibility::replaceText(const AxElement &element, std::optional<AxRange> range, const QString &text)
{
    auto e = std::dynamic_pointer_cast<const AtspiElement>(element);
    // Only object elements take text; a late answer reads as a refusal.
    if (!e || e->kind != AtspiElement::Kind::Object)
        return false;
    // The interface, the text and its length, the deletion and the insertion.
    return ask<bool>([e, range, text](AtspiBus &bus, AtspiBus::Clock::time_point deadline) {
               return bus.replaceText(*e, range, text, deadline);
           },
                     _options.callTimeout * 6)
        .value_or(false);
}

std::optional<AtspiBus::ActiveApplication> AtspiAccessibility::activeApplication()
{
    using Answer = std::optional<AtspiBus::ActiveApplication>;
    // A late answer and no active application both give none.
    return ask<Answer>([](AtspiBus &bus, AtspiBus::Clock::time_point deadline) {
               return bus.activeApplication(deadline);
           },
                       _options.callTimeout * 2 + _options.searchTime)
        .value_or(std::nullopt);
}

quint64 AtspiAccessibility::callsMade() const
{
    // The counters are the worker's, not this object's.
    return _worker->counters().calls.load();
}

int AtspiAccessibility::lastSearchVisits() const
{
    return _worker->counters().lastSearchVisits.load();
}

} // namespace inkfold::host
