#include "core/JsonListReader.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include <QtAlgorithms>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TIVRA_JSON_SSE2 1
#endif

namespace {

constexpr int kMaxDepth = 512;
constexpr qsizetype kMaxNumberLength = 64;

inline bool isSpace(uchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline int hexValue(uchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The strict check of a text, value by value.
class Checker
{
public:
    Checker(QByteArrayView text)
        : m_base(reinterpret_cast<const uchar *>(text.data()))
        , m_p(m_base)
        , m_end(m_base + text.size())
    {
    }

    void ws()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }
    bool atEnd() const { return m_p >= m_end; }
    bool at(uchar c) const { return m_p < m_end && *m_p == c; }
    qsizetype offset() const { return m_p - m_base; }

    bool value()
    {
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object();
        case '[':
            return array(nullptr);
        case '"':
            return string(nullptr);
        case 't':
            return literal("true", 4);
        case 'f':
            return literal("false", 5);
        case 'n':
            return literal("null", 4);
        default:
            return number();
        }
    }

    // At '"': the string up to and past its closing quote.
    bool string(bool *escaped)
    {
        ++m_p;
        bool sawEscape = false;
        while (m_p < m_end) {
            const uchar c = *m_p;
            if (c == '"') {
                ++m_p;
                if (escaped)
                    *escaped = sawEscape;
                return true;
            }
            if (c == '\\') {
                sawEscape = true;
                if (!escape())
                    return false;
            } else if (c < 0x80) {
                ++m_p;
            } else if (!utf8()) {
                return false;
            }
        }
        return false;
    }

    // After an array element or object member: past a ',' (more follow) or
    // past the closing character (none follow); anything else is an error.
    bool nextMember(uchar close, bool *more)
    {
        ws();
        if (at(',')) {
            ++m_p;
            ws();
            *more = true;
            return true;
        }
        if (at(close)) {
            ++m_p;
            *more = false;
            return true;
        }
        return false;
    }

    // At '[': the array up to and past its ']', its elements counted.
    bool array(qsizetype *count)
    {
        if (++m_depth > kMaxDepth)
            return false;
        ++m_p;
        ws();
        qsizetype n = 0;
        if (at(']')) {
            ++m_p;
        } else {
            while (true) {
                if (!value())
                    return false;
                ++n;
                bool more = false;
                if (!nextMember(']', &more))
                    return false;
                if (!more)
                    break;
            }
        }
        if (count)
            *count = n;
        --m_depth;
        return true;
    }

    // At '{': the object up to and past its '}'. With a path, the member
    // named path[level] is followed (once) and the array it leads to noted.
    bool object(const QList<QByteArrayView> *path = nullptr, int level = 0, JsonListReader::Span *span = nullptr)
    {
        if (++m_depth > kMaxDepth)
            return false;
        ++m_p;
        ws();
        bool seen = false;
        if (at('}')) {
            ++m_p;
        } else {
            while (true) {
                if (!at('"'))
                    return false;
                const uchar *keyStart = m_p + 1;
                bool escaped = false;
                if (!string(&escaped))
                    return false;
                const QByteArrayView key(reinterpret_cast<const char *>(keyStart), m_p - 1 - keyStart);
                ws();
                if (!at(':'))
                    return false;
                ++m_p;
                ws();
                if (path && keyIs(key, escaped, path->at(level))) {
                    if (seen)
                        return false;   // which of the two a parser keeps is its own affair
                    seen = true;
                    if (level + 1 < path->size()) {
                        if (!at('{') || !object(path, level + 1, span))
                            return false;
                    } else {
                        if (!at('['))
                            return false;
                        span->begin = offset();
                        if (!array(&span->count))
                            return false;
                        span->end = offset();
                    }
                } else if (!value()) {
                    return false;
                }
                bool more = false;
                if (!nextMember('}', &more))
                    return false;
                if (!more)
                    break;
            }
        }
        --m_depth;
        return true;
    }

private:
    static bool keyIs(QByteArrayView key, bool escaped, QByteArrayView wanted)
    {
        if (!escaped)
            return key == wanted;
        JsonListReader::Value v;
        v.type = JsonListReader::Value::String;
        v.text = key;
        v.escaped = true;
        QByteArray decoded;
        return JsonListReader::toUtf8(v, &decoded) && QByteArrayView(decoded) == wanted;
    }

    bool literal(const char *word, qsizetype n)
    {
        if (m_end - m_p < n || std::memcmp(m_p, word, size_t(n)) != 0)
            return false;
        m_p += n;
        return true;
    }

    bool digits()
    {
        const uchar *start = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p > start;
    }

    bool number()
    {
        const uchar *start = m_p;
        if (at('-'))
            ++m_p;
        if (at('0')) {
            ++m_p;
        } else if (m_p < m_end && *m_p >= '1' && *m_p <= '9') {
            digits();
        } else {
            return false;
        }
        if (at('.')) {
            ++m_p;
            if (!digits())
                return false;
        }
        if (at('e') || at('E')) {
            ++m_p;
            if (at('+') || at('-'))
                ++m_p;
            if (!digits())
                return false;
        }
        if (m_p - start > kMaxNumberLength)
            return false;
        JsonListReader::Value v;
        v.type = JsonListReader::Value::Number;
        v.text = QByteArrayView(reinterpret_cast<const char *>(start), m_p - start);
        double d = 0;
        return JsonListReader::toDouble(v, &d);
    }

    bool escape()
    {
        if (m_end - m_p < 2)
            return false;
        switch (m_p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            m_p += 2;
            return true;
        case 'u':
            if (m_end - m_p < 6)
                return false;
            for (int i = 2; i < 6; ++i) {
                if (hexValue(m_p[i]) < 0)
                    return false;
            }
            m_p += 6;
            return true;
        default:
            return false;
        }
    }

    // One multi-byte UTF-8 character: no overlong form, no surrogate, nothing
    // above U+10FFFF, no noncharacter.
    bool utf8()
    {
        const uchar b = *m_p;
        const qsizetype left = m_end - m_p;
        auto cont = [this](int i) { return (m_p[i] & 0xC0) == 0x80; };
        char32_t cp = 0;
        int n = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            if (left < 2 || !cont(1))
                return false;
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (left < 3 || !cont(1) || !cont(2))
                return false;
            const uchar b1 = m_p[1];
            if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F))
                return false;
            cp = (char32_t(b & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | char32_t(m_p[2] & 0x3F);
            n = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (left < 4 || !cont(1) || !cont(2) || !cont(3))
                return false;
            const uchar b1 = m_p[1];
            if ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 > 0x8F))
                return false;
            cp = (char32_t(b & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(m_p[2] & 0x3F) << 6)
                 | char32_t(m_p[3] & 0x3F);
            n = 4;
        } else {
            return false;
        }
        if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (n > 2 && (cp & 0xFFFE) == 0xFFFE))
            return false;
        m_p += n;
        return true;
    }

    const uchar *m_base;
    const uchar *m_p;
    const uchar *m_end;
    int m_depth = 0;
};

// Skipping over parts of a text the checker has accepted.

const char *skipString(const char *p, const char *end, bool *escaped)
{
    ++p;   // the opening quote
#ifdef TIVRA_JSON_SSE2
    // Sixteen bytes a step up to the next quote or backslash.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
        if (mask == 0) {
            p += 16;
            continue;
        }
        p += qCountTrailingZeroBits(uint(mask));
        if (*p == '"')
            return p + 1;
        *escaped = true;
        p += 2;
    }
#endif
    while (p < end) {
        const char c = *p;
        if (c == '"')
            return p + 1;
        if (c == '\\') {
            *escaped = true;
            p += 2;
        } else {
            ++p;
        }
    }
    return end;
}

const char *skipValue(const char *p, const char *end)
{
    if (p >= end)
        return end;
    bool escaped = false;
    if (*p == '"')
        return skipString(p, end, &escaped);
    if (*p != '{' && *p != '[') {
        while (p < end && *p != ',' && *p != ']' && *p != '}' && !isSpace(uchar(*p)))
            ++p;
        return p;
    }
    int depth = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            p = skipString(p, end, &escaped);
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        ++p;
        if (depth == 0)
            break;
    }
    return p;
}

const char *skipSpace(const char *p, const char *end)
{
    while (p < end && isSpace(uchar(*p)))
        ++p;
    return p;
}

// The type of a value other than a string, told by its first character (a
// checked text: anything that is not a container or a literal is a number).
JsonListReader::Value::Type nonStringType(char first)
{
    using V = JsonListReader::Value;
    switch (first) {
    case '{':
        return V::Object;
    case '[':
        return V::Array;
    case 't':
        return V::True;
    case 'f':
        return V::False;
    case 'n':
        return V::Null;
    default:
        return V::Number;
    }
}

// The value that starts at p (a checked text).
const char *readValue(const char *p, const char *end, JsonListReader::Value *v)
{
    using V = JsonListReader::Value;
    *v = V();
    if (p >= end)
        return end;
    const char c = *p;
    if (c == '"') {
        bool escaped = false;
        const char *stop = skipString(p, end, &escaped);
        v->type = V::String;
        v->text = QByteArrayView(p + 1, qMax<qsizetype>(0, stop - p - 2));
        v->escaped = escaped;
        return stop;
    }
    const char *stop = skipValue(p, end);
    v->type = nonStringType(c);
    v->text = QByteArrayView(p, stop - p);
    return stop;
}

void appendUtf8(QByteArray *out, char32_t cp)
{
    char buf[4];
    int n = 0;
    if (cp < 0x80) {
        buf[n++] = char(cp);
    } else if (cp < 0x800) {
        buf[n++] = char(0xC0 | (cp >> 6));
        buf[n++] = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        buf[n++] = char(0xE0 | (cp >> 12));
        buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
        buf[n++] = char(0x80 | (cp & 0x3F));
    } else {
        buf[n++] = char(0xF0 | (cp >> 18));
        buf[n++] = char(0x80 | ((cp >> 12) & 0x3F));
        buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
        buf[n++] = char(0x80 | (cp & 0x3F));
    }
    out->append(buf, n);
}

char16_t escapedUnit(const char *p)
{
    return char16_t((hexValue(uchar(p[0])) << 12) | (hexValue(uchar(p[1])) << 8) | (hexValue(uchar(p[2])) << 4)
                    | hexValue(uchar(p[3])));
}

char16_t simpleEscape(char c)
{
    switch (c) {
    case 'b':
        return 0x8;
    case 'f':
        return 0xc;
    case 'n':
        return 0xa;
    case 'r':
        return 0xd;
    case 't':
        return 0x9;
    default:
        return char16_t(uchar(c));   // '"', '\\', '/'
    }
}

} // namespace

bool JsonListReader::locate(QByteArrayView text, const QList<QByteArrayView> &path, Span *span)
{
    *span = Span();
    if (path.isEmpty())
        return false;
    Checker c(text);
    c.ws();
    if (!c.at('{') || !c.object(&path, 0, span)) {
        *span = Span();
        return false;
    }
    c.ws();
    if (!c.atEnd() || !span->isValid()) {
        *span = Span();
        return false;
    }
    return true;
}

bool JsonListReader::isStrictJson(QByteArrayView text)
{
    Checker c(text);
    c.ws();
    if (!c.value())
        return false;
    c.ws();
    return c.atEnd();
}

JsonListReader::JsonListReader(QByteArrayView text, Span span)
{
    if (!span.isValid() || span.end > text.size())
        return;
    m_p = text.data() + span.begin + 1;    // past '['
    m_end = text.data() + span.end - 1;    // at ']'
}

bool JsonListReader::next(Value *element)
{
    *element = Value();
    if (!m_p)
        return false;
    m_p = skipSpace(m_p, m_end);
    if (!m_first) {
        if (m_p >= m_end || *m_p != ',')
            return false;
        m_p = skipSpace(m_p + 1, m_end);
    }
    if (m_p >= m_end)
        return false;
    m_first = false;
    m_p = readValue(m_p, m_end, element);
    return element->type != Value::Invalid;
}

JsonListReader::Members::Members(const Value &object)
{
    if (object.type != Value::Object || object.text.size() < 2)
        return;
    m_p = object.text.data() + 1;
    m_end = object.text.data() + object.text.size() - 1;   // at '}'
}

bool JsonListReader::Members::next(QByteArrayView *key, Value *value)
{
    *value = Value();
    if (!m_p)
        return false;
    m_p = skipSpace(m_p, m_end);
    if (!m_first) {
        if (m_p >= m_end || *m_p != ',')
            return false;
        m_p = skipSpace(m_p + 1, m_end);
    }
    if (m_p >= m_end || *m_p != '"')
        return false;
    m_first = false;
    Value keyValue;
    m_p = readValue(m_p, m_end, &keyValue);
    if (keyValue.escaped) {
        // A key with a lone surrogate escape keeps its raw text: it names none
        // of the keys a caller looks for.
        *key = toUtf8(keyValue, &m_keyBuffer) ? QByteArrayView(m_keyBuffer) : keyValue.text;
    } else {
        *key = keyValue.text;
    }
    m_p = skipSpace(m_p, m_end);
    if (m_p >= m_end || *m_p != ':')
        return false;
    m_p = skipSpace(m_p + 1, m_end);
    m_p = readValue(m_p, m_end, value);
    return value->type != Value::Invalid;
}

QString JsonListReader::toString(const Value &value)
{
    if (value.type != Value::String)
        return QString();
    if (!value.escaped)
        return QString::fromUtf8(value.text);
    // Escapes resolved into UTF-8 first, then one conversion; only a lone
    // surrogate (which UTF-8 cannot hold) takes the path unit by unit.
    QByteArray utf8;
    if (toUtf8(value, &utf8))
        return QString::fromUtf8(utf8);
    QString out;
    out.reserve(value.text.size());
    const char *p = value.text.data();
    const char *end = p + value.text.size();
    while (p < end) {
        const char *q = p;
        while (q < end && *q != '\\')
            ++q;
        if (q > p)
            out.append(QString::fromUtf8(QByteArrayView(p, q - p)));
        if (q >= end)
            break;
        if (q + 1 < end && q[1] == 'u' && end - q >= 6) {
            out.append(QChar(escapedUnit(q + 2)));
            p = q + 6;
        } else if (q + 1 < end) {
            out.append(QChar(simpleEscape(q[1])));
            p = q + 2;
        } else {
            break;
        }
    }
    return out;
}

bool JsonListReader::toUtf8(const Value &value, QByteArray *out)
{
    out->clear();
    if (value.type != Value::String)
        return false;
    if (!value.escaped) {
        out->append(value.text.data(), value.text.size());
        return true;
    }
    out->reserve(value.text.size());
    const char *p = value.text.data();
    const char *end = p + value.text.size();
    while (p < end) {
        const char *q = p;
        while (q < end && *q != '\\')
            ++q;
        out->append(p, q - p);
        if (q >= end)
            break;
        if (q + 1 >= end)
            return false;
        if (q[1] != 'u') {
            out->append(char(simpleEscape(q[1])));
            p = q + 2;
            continue;
        }
        if (end - q < 6)
            return false;
        const char16_t unit = escapedUnit(q + 2);
        p = q + 6;
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
                return false;
            const char16_t low = escapedUnit(p + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
            p += 6;
            continue;
        }
        appendUtf8(out, unit);
    }
    return true;
}

bool JsonListReader::toDouble(const Value &value, double *out)
{
    if (value.type != Value::Number || value.text.isEmpty() || value.text.size() > kMaxNumberLength)
        return false;
    const char *first = value.text.data();
    const char *last = first + value.text.size();
    // Plain integers of up to nine digits, the common case, directly.
    const bool negative = *first == '-';
    const char *digits = negative ? first + 1 : first;
    if (last - digits <= 9 && last > digits) {
        int n = 0;
        const char *p = digits;
        for (; p < last && *p >= '0' && *p <= '9'; ++p)
            n = n * 10 + (*p - '0');
        if (p == last) {
            *out = negative ? -double(n) : double(n);
            return true;
        }
    }
    double d = 0;
    const auto result = std::from_chars(first, last, d);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(d))
        return false;
    if (d != 0 && std::fabs(d) < DBL_MIN)
        return false;
    *out = d;
    return true;
}
