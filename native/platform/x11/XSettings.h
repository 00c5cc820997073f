#pragma once
// The settings an XSettings manager (gsd-xsettings on GNOME, xsettingsd, xfsettingsd)
// publishes for every client in the _XSETTINGS_SETTINGS property of the window that owns
// the selection _XSETTINGS_S<screen>: a byte order, a serial, and named integers, strings
// and colours ("Gtk/EnableAnimations" 0 or 1 among them).

#include <QByteArray>
#include <QColor>
#include <QString>

#include <map>
#include <optional>
#include <variant>

namespace inkfold::host {

struct XSettings
{
    using Value = std::variant<qint32, QString, QColor>;

    quint32 serial = 0;
    std::map<QString, Value> values;

    // None when the bytes are not a whole, well-formed list (cut short, an unknown type,
    // a length running past the end).
    static std::optional<XSettings> parse(const QByteArray &bytes);

    std::optional<qint32> integer(const QString &name) const;
};

} // namespace inkfold::host
