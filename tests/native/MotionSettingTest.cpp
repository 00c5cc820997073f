// The desktop's animation setting: the XSettings list it is read from, in both byte
// orders and with every kind of value around it, lists that are cut or malformed, and
// what a setting, or its absence, means for reduced motion.
#include "native/platform/memory/MemoryMotionSetting.h"
#include "native/platform/x11/XSettings.h"

#include <QtEndian>

#include <cstring>
#include <gtest/gtest.h>

#include <variant>

using namespace inkfold;
using namespace inkfold::host;

namespace {

// Writes an XSettings list as a manager publishes it.
class Blob
{
public:
    // The header is the byte-order byte (1 for most significant first, 0 for least), three zero
    // bytes, the serial at offset 4 and the setting count at offset 8, so the first setting starts
    // at offset 12.
    explicit Blob(bool bigEndian, quint32 serial = 7) : _big(bigEndian)
    {
        _bytes.append(char(bigEndian ? 1 : 0));
        _bytes.append(3, '\0');
        u32(serial);
        u32(0); // the count, set by done()
    }

    // Each setter writes one setting and counts it; the count reaches the bytes only in done().
    Blob &integer(const QByteArray &name, qint32 value)
    {
        head(0, name);
        u32(quint32(value));
        ++_count;
        return *this;
    }
    Blob &string(const QByteArray &name, const QByteArray &value)
    {
        head(1, name);
        u32(quint32(value.size()));
        padded(value);
        ++_count;
        return *this;
    }
    Blob &color(const QByteArray &name, quint16 red, quint16 green, quint16 blue, quint16 alpha)
    {
        // The channels are written in the order red, blue, green, alpha; the parse test reads them
        // back as red 0xffff, green 0x8000, blue 0, alpha 0xffff.
        head(2, name);
        u16(red);
        u16(blue);
        u16(green);
        u16(alpha);
        ++_count;
        return *this;
    }
    // Writes the count into a copy at offset 8, in the blob's byte order, so the builder itself is
    // left unchanged and done() can be called again.
    QByteArray done() const
    {
        QByteArray bytes = _bytes;
        const quint32 n = _big ? qToBigEndian(_count) : qToLittleEndian(_count);
        std::memcpy(bytes.data() + 8, &n, 4);
        return bytes;
    }

private:
    // A setting starts with its type (0 integer, 1 string, 2 color, as the setters pass it), a
    // zero byte, the name's 16-bit length, the padded name and a 32-bit last-change serial.
    void head(quint8 type, const QByteArray &name)
    {
        _bytes.append(char(type));
        _bytes.append('\0');
        u16(quint16(name.size()));
        padded(name);
        u32(1); // last-change serial
    }
    void padded(const QByteArray &text)
    {
        _bytes.append(text);
        // Pads to a multiple of four: "Adwaita" (7 bytes) gets 1 zero byte, "Net/ThemeName" (13)
        // gets 3, and a 20-byte name gets none.
        _bytes.append((4 - text.size() % 4) % 4, '\0');
    }
    void u16(quint16 v)
    {
        const quint16 e = _big ? qToBigEndian(v) : qToLittleEndian(v);
        _bytes.append(reinterpret_cast<const char *>(&e), 2);
    }
    void u32(quint32 v)
    {
        const quint32 e = _big ? qToBigEndian(v) : qToLittleEndian(v);
        _bytes.append(reinterpret_cast<const char *>(&e), 4);
    }

    bool _big;
    quint32 _count = 0;
    QByteArray _bytes;
};

} // namespace

TEST(XSettings, ReadsEveryKindOfSettingInBothByteOrders)
{
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "most significant byte first" : "least significant byte first");
        const QByteArray bytes = Blob(big, 42)
                                     .string("Net/ThemeName", "Adwaita")
                                     .integer("Gtk/EnableAnimations", 0)
                                     .color("Gtk/Color", 0xffff, 0x8000, 0x0000, 0xffff)
                                     .integer("Xft/DPI", -1)
                                     .string("Gtk/FontName", "Cantarell 11") // a length of 12: no padding
                                     .done();
        const std::optional<XSettings> settings = XSettings::parse(bytes);
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->serial, 42u);
        EXPECT_EQ(settings->values.size(), 5u);
        EXPECT_EQ(settings->integer(QStringLiteral("Gtk/EnableAnimations")), 0);
        EXPECT_EQ(settings->integer(QStringLiteral("Xft/DPI")), -1);
        EXPECT_EQ(std::get<QString>(settings->values.at(QStringLiteral("Net/ThemeName"))), QStringLiteral("Adwaita"));
        EXPECT_EQ(std::get<QString>(settings->values.at(QStringLiteral("Gtk/FontName"))), QStringLiteral("Cantarell 11"));
        const QColor color = std::get<QColor>(settings->values.at(QStringLiteral("Gtk/Color")));
        EXPECT_EQ(color.rgba64(), QRgba64::fromRgba64(0xffff, 0x8000, 0x0000, 0xffff));
        EXPECT_EQ(settings->integer(QStringLiteral("Net/ThemeName")), std::nullopt) << "a string is no integer";
        EXPECT_EQ(settings->integer(QStringLiteral("Gtk/Missing")), std::nullopt);
    }
}

TEST(XSettings, CutOrMalformedListsReadAsNothing)
{
    const QByteArray whole = Blob(false).integer("Gtk/EnableAnimations", 1).string("Net/ThemeName", "Adwaita").done();
    ASSERT_TRUE(XSettings::parse(whole));
    // Every shorter prefix, down to the empty one, must be refused rather than read as a partial
    // list.
    for (qsizetype length = 0; length < whole.size(); ++length)
        EXPECT_FALSE(XSettings::parse(whole.left(length))) << "cut to " << length << " bytes";

    QByteArray order = whole;
    // Offset 0 holds the byte order; 2 is neither of the two known values.
    order[0] = 2;
    EXPECT_FALSE(XSettings::parse(order)) << "an unknown byte order";
    QByteArray type = whole;
    // Offset 12 is the first setting's type byte; 3 is past the three known types.
    type[12] = 3;
    EXPECT_FALSE(XSettings::parse(type)) << "an unknown type";
    QByteArray count = whole;
    // The list is little-endian, so offset 8 is the count's low byte: 2 becomes 3 while only two
    // settings follow.
    count[8] = 3;
    EXPECT_FALSE(XSettings::parse(count)) << "more settings announced than there are";
    QByteArray name = whole;
    // Offsets 14 and 15 hold the first name's length; 0xffff claims 65535 bytes, far past the end.
    name[14] = char(0xff);
    name[15] = char(0xff);
    EXPECT_FALSE(XSettings::parse(name)) << "a name running past the end";
    // A header alone, 12 bytes with a count of 0, still parses.
    EXPECT_TRUE(XSettings::parse(Blob(true).done())) << "an empty list is a list";
}

TEST(MotionSetting, OnlyAnExplicitOffReducesMotion)
{
    MemoryMotionSetting setting;
    const struct
    {
        std::optional<bool> enabled;
        bool reduced;
    } rows[] = {{std::nullopt, false}, {true, false}, {false, true}};
    for (const auto &row : rows) {
        // Each row sets the answer before asking: no answer and true both mean full motion, and
        // only false reduces it.
        setting.enabled = row.enabled;
        EXPECT_EQ(setting.reducedMotion(), row.reduced);
    }
    EXPECT_EQ(setting.questions, 3) << "asked each time, never kept";
}
