#include "DeliverPdu.h"

#include <cctype>

namespace taviro::sms {

namespace {

// The default alphabet, septet by septet; 0x1B is the escape to the extension table.
constexpr char16_t Gsm7Default[128] = {
    u'@',    u'\u00a3', u'$',     u'\u00a5', u'\u00e8', u'\u00e9', u'\u00f9', u'\u00ec',
    u'\u00f2', u'\u00c7', u'\n',  u'\u00d8', u'\u00f8', u'\r',     u'\u00c5', u'\u00e5',
    u'\u0394', u'_',    u'\u03a6', u'\u0393', u'\u039b', u'\u03a9', u'\u03a0', u'\u03a8',
    u'\u03a3', u'\u0398', u'\u039e', u' ',    u'\u00c6', u'\u00e6', u'\u00df', u'\u00c9',
    u' ',    u'!',      u'"',     u'#',      u'\u00a4', u'%',      u'&',      u'\'',
    u'(',    u')',      u'*',     u'+',      u',',      u'-',      u'.',      u'/',
    u'0',    u'1',      u'2',     u'3',      u'4',      u'5',      u'6',      u'7',
    u'8',    u'9',      u':',     u';',      u'<',      u'=',      u'>',      u'?',
    u'\u00a1', u'A',    u'B',     u'C',      u'D',      u'E',      u'F',      u'G',
    u'H',    u'I',      u'J',     u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',    u'Q',      u'R',     u'S',      u'T',      u'U',      u'V',      u'W',
    u'X',    u'Y',      u'Z',     u'\u00c4', u'\u00d6', u'\u00d1', u'\u00dc', u'\u00a7',
    u'\u00bf', u'a',    u'b',     u'c',      u'd',      u'e',      u'f',      u'g',
    u'h',    u'i',      u'j',     u'k',      u'l',      u'm',      u'n',      u'o',
    u'p',    u'q',      u'r',     u's',      u't',      u'u',      u'v',      u'w',
    u'x',    u'y',      u'z',     u'\u00e4', u'\u00f6', u'\u00f1', u'\u00fc', u'\u00e0',
};

constexpr int Escape = 0x1b;

char16_t extension(int septet)
{
    switch (septet) {
    case 0x0a: return u'\f';
    case 0x14: return u'^';
    case 0x28: return u'{';
    case 0x29: return u'}';
    case 0x2f: return u'\\';
    case 0x3c: return u'[';
    case 0x3d: return u'~';
    case 0x3e: return u']';
    case 0x40: return u'|';
    case 0x65: return u'\u20ac';
    default: return Gsm7Default[septet & 0x7f]; // not in the table: the phone shows the base character
    }
}

// Septet `i` of 7-bit packed user data (least significant bits first).
int septetAt(const QByteArray& octets, int i)
{
    const int bit = i * 7;
    const int at = bit / 8;
    const int shift = bit % 8;
    int v = quint8(octets.at(at)) >> shift;
    if (shift > 1 && at + 1 < octets.size())
        v |= quint8(octets.at(at + 1)) << (8 - shift);
    return v & 0x7f;
}

QByteArray unpackSeptets(const QByteArray& octets, int first, int count)
{
    QByteArray out;
    out.reserve(count);
    for (int i = first; i < first + count; ++i)
        out.append(char(septetAt(octets, i)));
    return out;
}

enum class Coding { Gsm7, EightBit, Ucs2, Unreadable };

Coding codingOf(int dcs)
{
    switch (dcs >> 4) {
    case 0x0: case 0x1: case 0x2: case 0x3: // general data coding
    case 0x4: case 0x5: case 0x6: case 0x7: // the same, marked for automatic deletion
        if (dcs & 0x20)
            return Coding::Unreadable; // compressed
        switch ((dcs >> 2) & 3) {
        case 1: return Coding::EightBit;
        case 2: return Coding::Ucs2;
        default: return Coding::Gsm7; // reserved alphabets are read as the default one
        }
    case 0xe: return Coding::Ucs2; // message waiting indication, UCS2 text
    case 0xf: return (dcs & 0x04) ? Coding::EightBit : Coding::Gsm7;
    default: return Coding::Gsm7; // message waiting groups and reserved groups
    }
}

// Reads the octets of a PDU front to back and remembers whether it ran out.
class Reader
{
public:
    explicit Reader(QByteArray octets) : m_octets(std::move(octets)) {}
    bool has(int n) const { return n >= 0 && m_at + n <= m_octets.size(); }
    int octet() { return has(1) ? quint8(m_octets.at(m_at++)) : (m_short = true, 0); }
    QByteArray take(int n)
    {
        if (!has(n)) {
            m_short = true;
            return {};
        }
        const QByteArray out = m_octets.mid(m_at, n);
        m_at += n;
        return out;
    }
    bool isShort() const { return m_short; }
    int position() const { return m_at; }
    int size() const { return int(m_octets.size()); }

private:
    QByteArray m_octets;
    int m_at = 0;
    bool m_short = false;
};

QString semiOctetDigits(const QByteArray& octets, int count)
{
    static const char digits[] = "0123456789*#abc";
    QString out;
    for (int i = 0; i < count; ++i) {
        const int b = quint8(octets.at(i / 2));
        const int nibble = (i % 2 == 0) ? (b & 0x0f) : (b >> 4);
        if (nibble == 0x0f)
            break; // the filler of an odd number of digits
        out.append(QLatin1Char(digits[nibble]));
    }
    return out;
}

std::optional<QString> readAddress(Reader& r, SenderKind* kind)
{
    const int semiOctets = r.octet();
    const int type = r.octet();
    if (semiOctets > 20)
        return std::nullopt;
    const QByteArray value = r.take((semiOctets + 1) / 2);
    if (r.isShort())
        return std::nullopt;
    const int numberType = (type >> 4) & 0x07;
    switch (numberType) {
    case 0x01: *kind = SenderKind::International; break;
    case 0x00: case 0x02: *kind = SenderKind::National; break;
    case 0x05: *kind = SenderKind::Alphanumeric; break;
    default: *kind = SenderKind::Other; break;
    }
    if (numberType == 0x05) // alphanumeric: a name packed in the default alphabet
        return gsm7ToText(unpackSeptets(value, 0, semiOctets * 4 / 7));
    const QString digits = semiOctetDigits(value, semiOctets);
    return numberType == 0x01 ? QLatin1Char('+') + digits : digits;
}

// The concatenation elements of a user data header; other elements are passed over.
bool readHeader(const QByteArray& header, DeliverPdu& out)
{
    int at = 0;
    while (at < header.size()) {
        if (at + 2 > header.size())
            return false;
        const int id = quint8(header.at(at));
        const int length = quint8(header.at(at + 1));
        at += 2;
        if (at + length > header.size())
            return false;
        const QByteArray data = header.mid(at, length);
        at += length;
        int reference = -1, parts = 0, part = 0;
        if (id == 0x00 && length == 3) {
            reference = quint8(data.at(0));
            parts = quint8(data.at(1));
            part = quint8(data.at(2));
        } else if (id == 0x08 && length == 4) {
            reference = (quint8(data.at(0)) << 8) | quint8(data.at(1));
            parts = quint8(data.at(2));
            part = quint8(data.at(3));
        } else {
            continue;
        }
        // A nonsensical element is ignored, as a phone would: the part stands on its own.
        if (parts >= 1 && part >= 1 && part <= parts) {
            out.reference = reference;
            out.parts = parts;
            out.part = part;
        }
    }
    return true;
}


} // namespace

QString gsm7ToText(const QByteArray& septets)
{
    QString out;
    out.reserve(septets.size());
    for (qsizetype i = 0; i < septets.size(); ++i) {
        const int s = septets.at(i) & 0x7f;
        if (s != Escape) {
            out.append(QChar(Gsm7Default[s]));
        } else if (i + 1 < septets.size()) {
            out.append(QChar(extension(septets.at(++i) & 0x7f)));
        } else {
            out.append(QLatin1Char(' '));
        }
    }
    return out;
}

std::optional<DeliverPdu> decodeDeliverPdu(const QByteArray& hex, int tpduLength, QString* problem)
{
    auto refuse = [problem](const QString& why) -> std::optional<DeliverPdu> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return refuse(QStringLiteral("geen hexadecimale PDU"));
    if (hex.size() % 2 != 0)
        return refuse(QStringLiteral("PDU met een oneven aantal tekens"));
    Reader r(QByteArray::fromHex(hex));
    const int centreLength = r.octet();
    r.take(centreLength);
    if (r.isShort())
        return refuse(QStringLiteral("PDU afgebroken in het centrumnummer"));
    if (tpduLength >= 0 && r.size() - r.position() != tpduLength)
        return refuse(QStringLiteral("PDU van %1 octetten, de modem meldde er %2")
                                 .arg(r.size() - r.position())
                                 .arg(tpduLength));

    const int first = r.octet();
    if ((first & 0x03) != 0x00)
        return refuse(QStringLiteral("geen ontvangen bericht (berichttype %1)").arg(first & 0x03));
    DeliverPdu out;
    const auto sender = readAddress(r, &out.senderKind);
    if (!sender)
        return refuse(QStringLiteral("PDU met een onleesbaar afzendernummer"));
    out.sender = *sender;
    r.octet(); // protocol identifier
    const Coding coding = codingOf(r.octet());
    out.timestamp = r.take(7); // the service centre's time stamp
    const int udl = r.octet();
    if (r.isShort())
        return refuse(QStringLiteral("PDU afgebroken voor de tekst"));
    if (coding == Coding::Unreadable)
        return refuse(QStringLiteral("gecomprimeerde tekst wordt niet gelezen"));

    const bool septets = coding == Coding::Gsm7;
    const int udOctets = septets ? (udl * 7 + 7) / 8 : udl;
    if (udOctets > 140)
        return refuse(QStringLiteral("tekstlengte %1 past niet in een SMS").arg(udl));
    const QByteArray ud = r.take(udOctets);
    if (r.isShort())
        return refuse(QStringLiteral("PDU afgebroken in de tekst"));
    if (r.position() != r.size())
        return refuse(QStringLiteral("PDU met octetten na de tekst"));

    int headerOctets = 0;
    if (first & 0x40) {
        headerOctets = ud.isEmpty() ? 1 : 1 + quint8(ud.at(0));
        if (ud.isEmpty() || headerOctets > ud.size() || !readHeader(ud.mid(1, headerOctets - 1), out))
            return refuse(QStringLiteral("PDU met een onleesbare gebruikerskop"));
    }
    switch (coding) {
    case Coding::Gsm7: {
        const int skip = (headerOctets * 8 + 6) / 7; // header and fill bits, in septets
        if (skip > udl)
            return refuse(QStringLiteral("PDU met een onleesbare gebruikerskop"));
        out.text = gsm7ToText(unpackSeptets(ud, skip, udl - skip));
        break;
    }
    case Coding::Ucs2: {
        const QByteArray body = ud.mid(headerOctets);
        if (body.size() % 2 != 0)
            return refuse(QStringLiteral("UCS2-tekst met een oneven aantal octetten"));
        // Code unit by code unit: half of a surrogate pair may sit in the next part.
        for (qsizetype i = 0; i < body.size(); i += 2)
            out.text.append(QChar(char16_t((quint8(body.at(i)) << 8) | quint8(body.at(i + 1)))));
        break;
    }
    case Coding::EightBit:
        out.text = QString::fromLatin1(ud.mid(headerOctets));
        break;
    case Coding::Unreadable:
        break;
    }
    return out;
}

} // namespace taviro::sms
