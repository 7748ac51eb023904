#include "importexport/XlsxPartStream.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace xlsxpart {

quint64 cellKey(int row, int column)
{
    return (quint64(quint32(row)) << 32) | quint32(column);
}

bool parseReference(const QStringView ref, int *row, int *column)
{
    int col = 0;
    int i = 0;
    while (i < ref.size() && ref.at(i).isLetter()) {
        const QChar c = ref.at(i).toUpper();
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            return false;
        col = col * 26 + (c.unicode() - 'A' + 1);
        if (col > kMaxColumn)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (!ok || r < 1 || r > kMaxRow)
        return false;
    *row = r;
    *column = col;
    return true;
}

QString columnName(int column)
{
    QString name;
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(QChar(u'A' + (column - 1) % 26));
    return name;
}

bool parseRange(const QStringView ref, int *top, int *left, int *bottom, int *right)
{
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        if (!parseReference(ref, top, left))
            return false;
        *bottom = *top;
        *right = *left;
        return true;
    }
    if (!parseReference(ref.left(colon), top, left) || !parseReference(ref.mid(colon + 1), bottom, right))
        return false;
    if (*bottom < *top)
        std::swap(*top, *bottom);
    if (*right < *left)
        std::swap(*left, *right);
    return true;
}

bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool isDateFormatCode(const QString &code)
{
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            const int end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0)
                return false;
            i = end;
        } else if (QStringLiteral("dmyhsDMYHS").contains(c)) {
            return true;
        }
    }
    return false;
}

void appendElementText(QXmlStreamReader &xml, QString *text, bool children)
{
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text->append(xml.text());
            break;
        case QXmlStreamReader::StartElement:
            if (!children) {
                xml.raiseError(QCoreApplication::translate("QXmlStream", "Expected character data."));
                return;
            }
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
}

QString elementText(QXmlStreamReader &xml)
{
    QString text;
    appendElementText(xml, &text);
    return text;
}

void appendStringItem(QXmlStreamReader &xml, QString *text)
{
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == QLatin1String("rPh")) {
                ++phonetic;
                ++depth;
            } else if (xml.name() == QLatin1String("t") && phonetic == 0) {
                appendElementText(xml, text, true);
            } else {
                ++depth;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            --depth;
            break;
        default:
            break;
        }
    }
}

QString readStringItem(QXmlStreamReader &xml)
{
    QString text;
    appendStringItem(xml, &text);
    return text;
}
qint64 LimitedEntry::readData(char *data, qint64 maxSize)
{
    if (m_over || m_failed || !m_zip)
        return -1;
    const int n = unzReadCurrentFile(m_zip, data, unsigned(std::min<qint64>({maxSize, m_limit - m_total + 1, 1 << 20})));
    if (n < 0) {
        m_failed = true;
        return -1;
    }
    m_total += n;
    if (m_total > m_limit) {
        m_over = true;
        return -1;
    }
    return n;
}

bool XmlPartFilter::feed(const char *p, qsizetype n, QByteArray *out)
{
    const char *const end = p + n;
    if (m_failure != Failure::None)
        return false;
    if (m_state == State::Start && p < end) {
        // UTF-16 and UTF-32 (a byte order mark or a zero byte first)
        // would hide the markup from a byte filter.
        const uchar first = uchar(*p);
        if (first == 0x00 || first == 0xFE || first == 0xFF)
            return fail(Failure::Encoding, QStringLiteral("not in UTF-8"));
        m_state = State::Text;
    }
    while (p < end) {
        switch (m_state) {
        case State::Start:
        case State::Text: {
            const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
            const char *stop = lt ? lt : end;
            if (m_keep) {
                m_text += textBytes(p, stop);
                if (m_text > XlsxReader::kMaxTextBytes)
                    return fail(Failure::TextTooLong, QStringLiteral("a text over the limit"));
                keepText(p, stop, out);
            }
            p = stop;
            if (lt) {
                ++p;
                m_state = State::Open;
            }
            break;
        }
        case State::Open: {
            const char c = *p;
            if (c == '!') {
                m_bang = "<!";
                m_state = State::Bang;
                ++p;
            } else if (c == '?') {
                out->append("<?");
                m_markup = 2;
                m_tail = 0;
                m_state = State::Pi;
                ++p;
            } else {
                out->append('<');
                m_markup = 1;
                m_name.clear();
                m_nameDone = false;
                m_endTag = c == '/';
                m_quote = 0;
                m_last = 0;
                m_space = false;
                m_state = State::Tag;
                if (m_endTag) {
                    out->append('/');
                    ++p;
                }
            }
            break;
        }
        case State::Bang: {
            m_bang.append(*p++);
            static const QByteArray comment("<!--"), cdata("<![CDATA["), doctype("<!DOCTYPE");
            if (m_bang == comment) {
                m_tail = 0;
                m_state = State::Comment;
            } else if (m_bang == cdata) {
                if (m_keep)
                    out->append(m_bang);
                m_inReference = false;
                m_pieceInReference = false;
                m_tail = 0;
                m_state = State::CData;
            } else if (m_bang == doctype) {
                return fail(Failure::DocumentType, QStringLiteral("a document type"));
            } else if (!comment.startsWith(m_bang) && !cdata.startsWith(m_bang) && !doctype.startsWith(m_bang)) {
                return fail(Failure::DocumentType, QStringLiteral("a declaration"));
            }
            break;
        }
        case State::Comment:
        case State::CData:
        case State::Pi: {
            const char c = *p++;
            m_tail = ((m_tail << 8) | uchar(c)) & 0xFFFFFF;
            if (m_state == State::Pi) {
                out->append(c);
                if (++m_markup > XlsxReader::kMaxMarkupBytes)
                    return fail(Failure::MarkupTooLong, QStringLiteral("an instruction over the limit"));
                if ((m_tail & 0xFFFF) == (('?' << 8) | '>'))
                    m_state = State::Text;
            } else if (m_state == State::Comment) {
                if (m_tail == (('-' << 16) | ('-' << 8) | '>'))
                    m_state = State::Text;
            } else {
                if (m_keep) {
                    // A long section goes in pieces too, never inside
                    // its end ("]]>").
                    if (m_piece >= kTextPiece && startsCharacter(c) && c != ']' && c != '>' && m_lastKept != '\r'
                        && m_lastKept != ']') {
                        out->append("]]><![CDATA[");
                        m_piece = 0;
                    }
                    out->append(c);
                    ++m_piece;
                    m_lastKept = c;
                    if (++m_text > XlsxReader::kMaxTextBytes)
                        return fail(Failure::TextTooLong, QStringLiteral("a text over the limit"));
                }
                if (m_tail == ((']' << 16) | (']' << 8) | '>'))
                    m_state = State::Text;
            }
            break;
        }
        case State::Tag: {
            const char c = *p++;
            const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            if (m_quote) {
                if (c == m_quote)
                    m_quote = 0;
            } else if (blank) {
                m_nameDone = true;
                if (m_space)
                    break; // one blank stands for the run
            } else if (c == '>') {
                out->append(c);
                if (!endTag())
                    return false;
                break;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
                m_nameDone = true;
            } else if (c == '/') {
                m_nameDone = true;
            } else if (!m_nameDone && m_name.size() < 64) {
                m_name.append(c);
            }
            if (!m_quote && !blank)
                m_last = c;
            m_space = blank && !m_quote;
            out->append(c);
            if (++m_markup > XlsxReader::kMaxMarkupBytes)
                return fail(Failure::MarkupTooLong, QStringLiteral("an element over the limit"));
            break;
        }
        }
    }
    return true;
}

qint64 XmlPartFilter::textBytes(const char *p, const char *stop)
{
    qint64 n = 0;
    while (p < stop) {
        if (!m_inReference) {
            const char *amp = static_cast<const char *>(std::memchr(p, '&', size_t(stop - p)));
            n += (amp ? amp : stop) - p;
            if (!amp)
                break;
            m_inReference = true;
            m_reference.clear();
            p = amp + 1;
            continue;
        }
        const char c = *p++;
        if (c == ';') {
            n += referenceBytes(m_reference);
            m_inReference = false;
        } else if (m_reference.size() < 16) {
            m_reference.append(c);
        } else {
            // No reference (the parser refuses it): its bytes count.
            n += m_reference.size() + 2;
            m_inReference = false;
        }
    }
    return n;
}

qint64 XmlPartFilter::referenceBytes(const QByteArray &reference)
{
    bool ok = false;
    uint code = 0;
    if (reference.startsWith("#x") || reference.startsWith("#X"))
        code = reference.mid(2).toUInt(&ok, 16);
    else if (reference.startsWith('#'))
        code = reference.mid(1).toUInt(&ok, 10);
    else
        return 1; // one of the five named ones
    if (!ok)
        return reference.size() + 2;
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

void XmlPartFilter::keepText(const char *p, const char *stop, QByteArray *out)
{
    while (p < stop) {
        const qsizetype room = kTextPiece - m_piece;
        if (room > 0) {
            const qsizetype n = qMin<qsizetype>(room, stop - p);
            for (const char *q = p + n; q-- > p;) {
                if (*q == ';' || *q == '&') {
                    m_pieceInReference = *q == '&';
                    break;
                }
            }
            out->append(p, n);
            m_piece += n;
            m_lastKept = p[n - 1];
            p += n;
            continue;
        }
        const char *q = p;
        for (; q < stop; ++q) {
            if (!m_pieceInReference && startsCharacter(*q) && m_lastKept != '\r')
                break;
            if (*q == ';')
                m_pieceInReference = false;
            else if (*q == '&')
                m_pieceInReference = true;
            m_lastKept = *q;
        }
        out->append(p, q - p);
        m_piece += q - p;
        p = q;
        if (q < stop) {
            out->append("<![CDATA[]]>");
            m_piece = 0;
        }
    }
}

bool XmlPartFilter::endTag()
{
    m_state = State::Text;
    m_text = 0;
    m_piece = 0;
    m_inReference = false;
    m_pieceInReference = false;
    m_lastKept = 0;
    const bool opens = !m_endTag && m_last != '/';
    if (m_endTag && m_depth > 0)
        --m_depth;
    else if (opens && ++m_depth > XlsxReader::kMaxDepth)
        return fail(Failure::TooDeep, QStringLiteral("elements nested over the limit"));
    const qsizetype colon = m_name.lastIndexOf(':');
    const QByteArray local = colon >= 0 ? m_name.mid(colon + 1) : m_name;
    m_keep = opens && (local == "t" || local == "v" || local == "f");
    return true;
}

qint64 FilteredEntry::readData(char *data, qint64 maxSize)
{
    while (m_pos == m_out.size()) {
        m_out.clear();
        m_pos = 0;
        if (m_filter.failure() != XlsxReader::Failure::None)
            return -1;
        if (m_pulse)
            m_pulse();
        m_in.resize(kPiece);
        const qint64 n = m_source->read(m_in.data(), m_in.size());
        if (n <= 0)
            return n;
        if (!m_filter.feed(m_in.constData(), n, &m_out))
            return -1;
    }
    const qint64 n = qMin<qint64>(maxSize, m_out.size() - m_pos);
    std::memcpy(data, m_out.constData() + m_pos, size_t(n));
    m_pos += n;
    return n;
}

} // namespace xlsxpart
