#pragma once

// What the workbook reader's parts share: cell references, number formats,
// the texts of elements, and the reader's view of one zip entry (the entry
// read through a byte limit, its bytes filtered before the XML parser sees
// them). For the reader only.

#include "importexport/XlsxWorkbook.h"

#include <QByteArray>
#include <QIODevice>
#include <QXmlStreamReader>

#include <quazip/unzip.h>

namespace xlsxpart {

// The last row of a worksheet.
constexpr int kMaxRow = 1048576;
constexpr int kMaxColumn = 16384;

quint64 cellKey(int row, int column);

// "B12" -> row 12, column 2. False for anything else.
bool parseReference(const QStringView ref, int *row, int *column);

// Column 28 -> "AB".
QString columnName(int column);

// "A2:C5" -> its corners; a single reference spans one cell.
bool parseRange(const QStringView ref, int *top, int *left, int *bottom, int *right);

bool isBuiltInDateFormat(int id);

// A number format whose code shows a date or a time: a d, m, y, h or s
// outside quoted texts, escapes and bracketed sections.
bool isDateFormatCode(const QString &code);

// Appends the text of the element just started to *text, as
// QXmlStreamReader::readElementText does; with `children`, the texts of its
// child elements too, else a child element is an error. The text grows by
// appending: readElementText inserts each token at the end, which copies
// the text again for every token of a long value.
void appendElementText(QXmlStreamReader &xml, QString *text, bool children = false);

QString elementText(QXmlStreamReader &xml);

// Appends the text of a string item (<si> or <is>) to *text: its <t> runs,
// phonetic runs left out.
void appendStringItem(QXmlStreamReader &xml, QString *text);

QString readStringItem(QXmlStreamReader &xml);

// A zip entry read through a byte limit: past the limit the entry reads as
// failed, whatever size the package records for it (a zip bomb). It reads
// the entry the package's directory stands at (the package has one entry
// open at a time).
class LimitedEntry : public QIODevice
{
public:
    explicit LimitedEntry(qint64 limit)
        : m_limit(limit)
    {
    }
    ~LimitedEntry() override { finish(); }
    // Starts reading the package's current entry.
    bool start(unzFile zip)
    {
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            return false;
        m_zip = zip;
        return open(QIODevice::ReadOnly);
    }
    // Ends the entry: false when it was read to its end and its checksum
    // is not the one the package records.
    bool finish()
    {
        if (!m_zip)
            return true;
        const int rc = unzCloseCurrentFile(m_zip);
        m_zip = nullptr;
        return rc == UNZ_OK;
    }
    bool overLimit() const { return m_over; }
    bool failed() const { return m_failed; }
    qint64 consumed() const { return m_total; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    unzFile m_zip = nullptr;
    qint64 m_limit;
    qint64 m_total = 0;
    bool m_over = false;
    bool m_failed = false;
};

// What the parser is given of a part: the bytes of the file less what no
// reader of cells needs and what would come to it as one token of any size.
// Blanks and texts outside a value element (<t>, <v>, <f>), comments and
// the CDATA sections outside a value are left out as they stream; a value's
// text and an element's markup are bounded; a document type (the only way
// to declare entities that expand) is refused, and so are elements nested
// deeper than a part of a workbook nests them. The markup the parser sees
// is the file's, with runs of blanks between attributes made one.
class XmlPartFilter
{
public:
    using Failure = XlsxReader::Failure;

    // Appends what the parser is to see of the next bytes to *out; false
    // once the part went over a bound (failure() tells which).
    bool feed(const char *p, qsizetype n, QByteArray *out);

    Failure failure() const { return m_failure; }
    QString why() const { return m_why; }

private:
    enum class State { Start, Text, Open, Bang, Tag, Pi, Comment, CData };

    // The bytes of text that a value's markup from p to stop stands for: a
    // reference (&#20013; &#x4E2D; &amp;) counts as the character it gives,
    // in UTF-8, not as its markup; a reference may run over two pieces.
    qint64 textBytes(const char *p, const char *stop);

    static qint64 referenceBytes(const QByteArray &reference);

    // A value goes to the parser in pieces of this many bytes (see keepText).
    static constexpr qsizetype kTextPiece = 64 * 1024;

    static bool startsCharacter(char c) { return (uchar(c) & 0xC0) != 0x80; }

    // Passes on a stretch of a value's text. A long value goes to the parser
    // in pieces: an empty CDATA section after every kTextPiece bytes ends the
    // parser's text token there (the value's reader joins the tokens into
    // the same text), so that no step of the parser takes a value of
    // megabytes at once. A piece ends where a character starts, outside a
    // character or entity reference, and not after a carriage return (the
    // parser makes a CR LF one line end).
    void keepText(const char *p, const char *stop, QByteArray *out);

    // A tag ended: the text after it is a value only after the start of a
    // value element. A start tag opens an element (an empty one, "<x/>",
    // opens none), an end tag closes one.
    bool endTag();

    bool fail(Failure failure, const QString &why)
    {
        m_failure = failure;
        m_why = why;
        return false;
    }

    State m_state = State::Start;
    bool m_keep = false;  // the text here is a value
    qint64 m_text = 0;    // bytes of the current value (its text, references decoded)
    bool m_inReference = false; // inside "&...;" of a value
    QByteArray m_reference;     // what of it came so far
    qint64 m_markup = 0;  // bytes of the current element or instruction
    QByteArray m_bang;    // "<!" and what follows, until it is known
    QByteArray m_name;    // the element's name (its start)
    bool m_nameDone = false;
    bool m_endTag = false;
    char m_quote = 0;
    char m_last = 0;      // the last byte outside quotes and blanks
    bool m_space = false; // the last byte was a blank outside quotes
    quint32 m_tail = 0;   // the last three bytes of a comment, section or instruction
    int m_depth = 0;      // elements open
    qsizetype m_piece = 0;      // bytes of the value since its last piece ended
    bool m_pieceInReference = false; // the value's last kept bytes are inside "&...;"
    char m_lastKept = 0;        // the value's last byte
    Failure m_failure = Failure::None;
    QString m_why;
};

// A part's bytes through the filter, as a device for the parser.
class FilteredEntry : public QIODevice
{
public:
    explicit FilteredEntry(QIODevice *source)
        : m_source(source)
    {
    }
    const XmlPartFilter &filter() const { return m_filter; }
    bool isSequential() const override { return true; }
    // Called for every piece of the part read, so that a caller on the GUI
    // thread can let its event loop run: a piece costs the same to filter
    // and to parse, whether it is left out or holds one long text.
    void setPulse(XlsxReader::Pulse pulse) { m_pulse = std::move(pulse); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    static constexpr qint64 kPiece = 1 << 16;
    QIODevice *m_source;
    XmlPartFilter m_filter;
    XlsxReader::Pulse m_pulse;
    QByteArray m_in;
    QByteArray m_out;
    qsizetype m_pos = 0;
};

} // namespace xlsxpart

// One open entry of the package and the parser over it. The package has
// one entry open at a time: a stream ends before the next one opens.
struct XlsxReader::RowStream
{
    xlsxpart::LimitedEntry entry;
    xlsxpart::FilteredEntry filtered;
    QXmlStreamReader xml;
    qint64 size = 0;
    int rowNumber = 0;
    bool ended = false;

    explicit RowStream(qint64 limit = kMaxEntryBytes)
        : entry(limit)
        , filtered(&entry)
    {
    }
    ~RowStream()
    {
        filtered.close();
        entry.finish();
        entry.close();
    }
    // Opens an entry found in the package's directory; false when it
    // cannot be read.
    bool open(unzFile zip, const Entry &found)
    {
        unz64_file_pos at{found.directoryOffset, found.number};
        if (unzGoToFilePos64(zip, &at) != UNZ_OK || !entry.start(zip) || !filtered.open(QIODevice::ReadOnly))
            return false;
        size = found.size;
        xml.setDevice(&filtered);
        return true;
    }
    // Whether the entry was read whole and intact (its CRC checked).
    bool intact()
    {
        if (entry.failed() || entry.overLimit())
            return false;
        return entry.finish();
    }
};
