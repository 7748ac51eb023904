#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Reading one large array of a JSON text without building a document of it.
//
// A whole-library reply holds tens of thousands of records in one array;
// parsed as one document it takes several times the size of its text, on
// top of the text. The reader checks the text once and notes where the array
// lies; its elements are then read one at a time from the text itself, and
// an object's members are handed out as spans of that text.
//
// The check is stricter than the program's JSON parser (RFC 8259 grammar,
// well-formed UTF-8 without surrogates or noncharacters, only the standard
// escapes, numbers of at most 64 characters that are finite and not below
// the smallest normal double, nesting up to 512): every text it accepts,
// the parser accepts and reads to the same values. A text it refuses may
// still be valid for the parser, so a caller reads such a text the usual way.
class JsonListReader
{
public:
    // Where an array lies in a text: from its '[' to just past its ']'.
    struct Span
    {
        qsizetype begin = -1;
        qsizetype end = -1;
        qsizetype count = 0;   // elements
        bool isValid() const { return begin >= 0 && end > begin; }
    };

    // Checks the whole text, whose top level must be an object, and finds the
    // array reached through the object keys of path (each key once in its
    // object, the last one naming the array). False when the text fails the
    // check, a key is missing or given twice, or a value on the way is not an
    // object or the last not an array.
    static bool locate(QByteArrayView text, const QList<QByteArrayView> &path, Span *span);

    // Whether the whole text passes the check (any top-level value).
    static bool isStrictJson(QByteArrayView text);

    // A value inside a checked text.
    struct Value
    {
        enum Type : quint8 { Invalid, Null, False, True, Number, String, Array, Object };
        Type type = Invalid;
        QByteArrayView text;   // the value's text; for a string without its quotes
        bool escaped = false;  // a string holding escape sequences
    };

    // Walks the elements of an array span of a text that locate() checked.
    JsonListReader(QByteArrayView text, Span span);
    // The next element; false after the last.
    bool next(Value *element);

    // Walks the members of an object value of a checked text, in text order.
    class Members
    {
    public:
        explicit Members(const Value &object);
        // The next member: its key (decoded, into a buffer of the reader when
        // it holds escapes) and its value; false after the last.
        bool next(QByteArrayView *key, Value *value);

    private:
        const char *m_p = nullptr;
        const char *m_end = nullptr;
        QByteArray m_keyBuffer;
        bool m_first = true;
    };

    // A string value as text; a checked string always converts.
    static QString toString(const Value &value);
    // A string value in UTF-8 (escapes resolved) into *out; false when an
    // escape names half of a surrogate pair without its other half.
    static bool toUtf8(const Value &value, QByteArray *out);
    // A number value; false when it is not one.
    static bool toDouble(const Value &value, double *out);

private:
    const char *m_p = nullptr;
    const char *m_end = nullptr;
    bool m_first = true;
};
