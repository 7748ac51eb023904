// Every window, dialog and popup the program shows, in Chinese, English and
// Japanese, under Xvfb with the CJK and emoji fonts: the real main window
// signed in to the devserver's demo account, walked state by state. A visible
// label or button whose text does not fit its widget fails the test, and so
// does Chinese in the English or Japanese interface that is not the user's
// own data; so does an elided table cell or a cut hint in an empty box. The
// demo account owns a team with a member, so the team pages and their member
// table show as an owner sees them. Each state is saved as
// screenshots/<language>_<state>.png in the build tree for a look by eye.

#include "support/TestPaths.h"
#include "app/Application.h"
#include "app/E2eSupport.h"
#include "app/MainWindow.h"
#include "autoreply/AutoReplyManager.h"
#include "app/UIManager.h"
#include "app/widgets/AIAssistantWidget.h"
#include "app/widgets/ElidingLabel.h"
#include "app/widgets/NewUserGuideOverlay.h"
#include "cloud/CloudService.h"
#include "core/AppSettings.h"
#include "core/Translations.h"
#include "library/ScriptListItem.h"
#include "library/ScriptManager.h"
#include "library/categories/CategoryManager.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"
#include "support/WidgetFit.h"
#include "translation/TranslationDialog.h"
#include "translation/TranslationManager.h"
#include "ui/account/AuthPanel.h"
#include "ui/editor/EmojiPickerDialog.h"
#include "ui/panels/BookmarkListPopup.h"
#include "ui/panels/InternalSidebar.h"
#include "ui/settings/AutoReplySettingsPage.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/settings/AboutPage.h"
#include "ui/settings/LanguageSettingsPage.h"
#include "ui/team/TeamOwnerTab.h"
#include "ui/team/TeamSettingsPage.h"
#include "cloud/SessionTestSupport.h"

#include <QAbstractButton>
#include <QTextEdit>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QAction>
#include <QComboBox>
#include <QTabBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QTextDocument>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QXmlStreamReader>

#include <functional>

using namespace tivra::test;
using e2e::kDemoPassword;

namespace {

bool isHan(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0xF900 && u <= 0xFAFF);
}

// Chinese punctuation that never belongs in an English text.
bool isCjkPunctuation(QChar c)
{
    static const QString marks = QStringLiteral("。，、；：？！（）「」『』【】《》“”");
    return marks.contains(c);
}

// The text a button shows: "&&" is one ampersand, a single "&" marks the
// mnemonic and is not drawn.
QString shownButtonText(QString text)
{
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xE000), QLatin1Char('&'));
    return text;
}

int widestLine(const QFontMetrics &metrics, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest;
}

bool insideUserDataWidget(const QWidget *widget, const QWidget *top)
{
    // Rows, tabs and chips show what the user wrote (titles, names,
    // phrases): long ones are cut on purpose and their words are the user's.
    static const char *const owners[] = {"ScriptListItem", "MultiLineCategoryTabs", "CategoryGroupToolbarWidget",
                                         "FrequentPhraseChip", "BookmarkItem", "ScriptSearchResultList",
                                         "CategoryUnifiedChromeWidget"};
    for (const QWidget *w = widget; w && w != top; w = w->parentWidget()) {
        for (const char *owner : owners) {
            if (w->inherits(owner))
                return true;
        }
    }
    return false;
}

// What the Japanese catalogue itself writes in kanji: a Han character outside
// this set in the Japanese interface is Chinese.
struct Catalogues
{
    QSet<QChar> japaneseKanji;
    // Chinese sources whose Japanese translation differs.
    QSet<QString> chineseSources;
    // Each message as every language shows it (the source is the Chinese
    // text; a plural has several forms).
    QList<QHash<QString, QStringList>> messages;

    void load()
    {
        loadTexts();
        QFile ts(::tivra::test::sourceDir() + QStringLiteral("/resources/translations/tivra_ja_JP.ts"));
        QVERIFY(ts.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&ts);
        QString source;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                const QString translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                for (QChar c : translation) {
                    if (isHan(c))
                        japaneseKanji.insert(c);
                }
                if (translation != source && std::any_of(source.begin(), source.end(), isHan))
                    chineseSources.insert(source);
            }
        }
        QVERIFY(!xml.hasError());
        QVERIFY(!japaneseKanji.isEmpty());
    }

    void loadTexts()
    {
        QHash<QString, int> index;   // context and source -> message
        for (const QString &language : {QStringLiteral("en_US"), QStringLiteral("ja_JP")}) {
            QFile ts(::tivra::test::sourceDir() + QStringLiteral("/resources/translations/tivra_%1.ts").arg(language));
            QVERIFY(ts.open(QIODevice::ReadOnly));
            QXmlStreamReader xml(&ts);
            QString context;
            QString source;
            QStringList forms;
            bool numerus = false;
            bool inTranslation = false;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == QLatin1String("translation"))
                    inTranslation = false;
                if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
                    const QString key = context + QChar(0x1F) + source;
                    if (!index.contains(key)) {
                        index.insert(key, int(messages.size()));
                        messages.append({{QStringLiteral("zh_CN"), {source}}});
                    }
                    messages[index.value(key)].insert(language, forms);
                    forms.clear();
                }
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == QLatin1String("message")) {
                    numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
                } else if (xml.name() == QLatin1String("name")) {
                    context = xml.readElementText();
                } else if (xml.name() == QLatin1String("source")) {
                    source = xml.readElementText();
                } else if (xml.name() == QLatin1String("translation")) {
                    if (numerus)
                        inTranslation = true;
                    else
                        forms << xml.readElementText();
                } else if (inTranslation && xml.name() == QLatin1String("numerusform")) {
                    forms << xml.readElementText();
                }
            }
            QVERIFY(!xml.hasError());
        }
        QVERIFY(!messages.isEmpty());
    }
};

// The texts of one language that another language shows differently: what a
// window still shows of the old language after a switch. A text with
// arguments ("%1") is matched as a pattern.
class OldLanguageTexts
{
public:
    OldLanguageTexts(const Catalogues &catalogues, const QString &from, const QString &to)
    {
        static const QRegularExpression argument(QStringLiteral("%(L?\\d+|n)"));
        QSet<QString> newTexts;
        for (const auto &message : catalogues.messages) {
            const QStringList before = message.value(from);
            const QStringList after = message.value(to);
            newTexts.unite(QSet<QString>(after.begin(), after.end()));
            QList<QRegularExpression> afterPatterns;
            for (const QString &text : after)
                afterPatterns << pattern(text, argument);
            for (const QString &text : before) {
                if (text.trimmed().isEmpty() || after.contains(text))
                    continue;
                if (!text.contains(argument)) {
                    m_exact.insert(text.trimmed());
                    continue;
                }
                // Only a pattern with words of its own says which language it is.
                QString literal = text;
                literal.remove(argument);
                if (std::count_if(literal.begin(), literal.end(), [](QChar c) { return c.isLetter(); }) >= 3)
                    m_patterns.append({pattern(text, argument), afterPatterns});
            }
        }
        for (const QString &text : std::as_const(newTexts))
            m_exact.remove(text.trimmed());
        m_newTexts = newTexts;
    }

    bool isOld(const QString &shown) const
    {
        const QString text = shown.trimmed();
        if (text.isEmpty() || m_newTexts.contains(text))
            return false;
        if (m_exact.contains(text))
            return true;
        for (const auto &[before, after] : m_patterns) {
            if (!before.match(text).hasMatch())
                continue;
            if (std::none_of(after.begin(), after.end(), [&](const QRegularExpression &p) { return p.match(text).hasMatch(); }))
                return true;
        }
        return false;
    }

private:
    static QRegularExpression pattern(const QString &text, const QRegularExpression &argument)
    {
        QStringList pieces;
        for (const QString &piece : text.split(argument))
            pieces << QRegularExpression::escape(piece);
        QRegularExpression re(QStringLiteral("^") + pieces.join(QStringLiteral("(.*)")) + QStringLiteral("$"),
                              QRegularExpression::DotMatchesEverythingOption);
        re.optimize();
        return re;
    }

    QSet<QString> m_exact;
    QSet<QString> m_newTexts;
    QList<QPair<QRegularExpression, QList<QRegularExpression>>> m_patterns;
};

class TextAudit
{
public:
    QString language;
    const Catalogues *catalogues = nullptr;
    // The demo account's own words, longest first.
    QStringList userData;
    QStringList problems;
    QStringList shots;

    void audit(QWidget *top, const QString &state)
    {
        if (!top || !top->isVisible()) {
            problems << QStringLiteral("%1/%2: not shown").arg(language, state);
            return;
        }
        const QString folder = ::tivra::test::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/%1_%2.png").arg(language, state);
        if (top->grab().save(file))
            shots << file;
        else
            problems << QStringLiteral("%1/%2: screenshot not saved").arg(language, state);

        checkLanguage(top->windowTitle(), QStringLiteral("%1/%2 window title").arg(language, state));
        for (QLabel *label : top->findChildren<QLabel *>())
            checkLabel(label, top, state);
        for (QAbstractButton *button : top->findChildren<QAbstractButton *>())
            checkButton(button, top, state);
        for (QLineEdit *edit : top->findChildren<QLineEdit *>()) {
            if (edit->isVisible() && edit->text().isEmpty() && !insideUserDataWidget(edit, top))
                checkHint(edit, state);
        }
        for (QAbstractItemView *view : top->findChildren<QAbstractItemView *>()) {
            if (qobject_cast<QTableView *>(view) && view->isVisible() && !insideUserDataWidget(view, top))
                checkCells(qobject_cast<QTableView *>(view), state);
        }
    }

    // A page of a window of fixed size shows whole: a visible scroll bar
    // means its content is wider (or, with vertical, taller) than the room
    // the window gives it.
    void checkNoScrollBars(QWidget *top, const QString &state, bool vertical)
    {
        for (QScrollBar *bar : top->findChildren<QScrollBar *>()) {
            if (!bar->isVisible() || insideUserDataWidget(bar, top))
                continue;
            if (bar->orientation() == Qt::Horizontal || vertical)
                problems << QStringLiteral("%1/%2: %3 scroll bar (content %4 px beyond the room)")
                                .arg(language, state,
                                     bar->orientation() == Qt::Horizontal ? QStringLiteral("horizontal")
                                                                          : QStringLiteral("vertical"))
                                .arg(bar->maximum());
        }
    }

    // After a live switch: no text of a window, shown or kept for later
    // (hidden pages, menus, tooltips, hints), is one the old language shows
    // differently; what is shown has no Chinese in English or Japanese.
    void checkNoOldLanguage(QWidget *top, const OldLanguageTexts &old, const QString &state)
    {
        QList<QWidget *> widgets{top};
        widgets += top->findChildren<QWidget *>();
        for (QWidget *widget : std::as_const(widgets)) {
            if (insideUserDataWidget(widget, top))
                continue;
            QStringList texts;
            if (widget->isWindow())
                texts << widget->windowTitle();
            texts << widget->toolTip();
            if (auto *label = qobject_cast<QLabel *>(widget)) {
                QTextDocument document;
                document.setHtml(label->text());
                texts << (Qt::mightBeRichText(label->text()) ? document.toPlainText() : label->text());
            }
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                texts << shownButtonText(button->text());
            if (auto *edit = qobject_cast<QLineEdit *>(widget))
                texts << edit->placeholderText();
            if (auto *edit = qobject_cast<QTextEdit *>(widget))
                texts << edit->placeholderText();
            if (auto *edit = qobject_cast<QPlainTextEdit *>(widget))
                texts << edit->placeholderText();
            if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
                for (int i = 0; i < tabs->count(); ++i)
                    texts << tabs->tabText(i) << tabs->tabToolTip(i);
            }
            // The language list names each language in that language.
            auto *combo = qobject_cast<QComboBox *>(widget);
            if (combo && !combo->parentWidget()->inherits("LanguageSettingsPage")) {
                for (int i = 0; i < combo->count(); ++i)
                    texts << combo->itemText(i);
            }
            for (const QAction *action : widget->actions())
                texts << shownButtonText(action->text());
            const bool shown = widget->isVisible();
            for (const QString &text : std::as_const(texts)) {
                if (text.isEmpty() || userData.contains(text))
                    continue;
                const QString place = where(widget, state);
                QStringList parts = text.split(QLatin1Char('\n'));
                if (parts.size() > 1)
                    parts.prepend(text);
                for (const QString &part : std::as_const(parts)) {
                    if (old.isOld(part)) {
                        problems << QStringLiteral("%1%2: old language \"%3\"")
                                        .arg(place, shown ? QString() : QStringLiteral(" (hidden)"), part);
                        break;
                    }
                }
                if (shown)
                    checkLanguage(text, place);
            }
        }
    }

private:
    QString where(const QWidget *widget, const QString &state) const
    {
        return QStringLiteral("%1/%2 %3 \"%4\"")
            .arg(language, state, QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
    }

    // An empty box's hint shows whole inside its frame and padding.
    void checkHint(QLineEdit *edit, const QString &state)
    {
        const QString hint = edit->placeholderText();
        if (hint.isEmpty())
            return;
        const QString place = where(edit, state);
        checkLanguage(hint, place);
        const int room = lineEditTextRoom(edit);
        const int needed = edit->fontMetrics().horizontalAdvance(hint);
        if (needed > room)
            problems << QStringLiteral("%1: hint \"%2\" needs %3 px, has %4").arg(place, hint).arg(needed).arg(room);
    }

    // Header sections and cells narrower than their text are elided.
    void checkCells(QTableView *table, const QString &state)
    {
        QAbstractItemModel *model = table->model();
        if (!model)
            return;
        const QString place = where(table, state);
        const QAbstractItemView *view = table;
        for (int column = 0; column < model->columnCount(); ++column) {
            if (table->isColumnHidden(column))
                continue;
            const int width = table->columnWidth(column);
            const QString header = model->headerData(column, Qt::Horizontal).toString();
            checkLanguage(header, place);
            if (table->horizontalHeader()->isVisible() && table->horizontalHeader()->sectionSizeHint(column) > width)
                problems << QStringLiteral("%1: header \"%2\" cut").arg(place, header);
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, column);
                const QString text = index.data().toString();
                if (text.isEmpty())
                    continue;
                checkLanguage(text, place);
                // The user's own words may be cut, shown whole in the tooltip.
                const bool usersOwn = userData.contains(text) && index.data(Qt::ToolTipRole).toString() == text;
                if (!usersOwn && view->sizeHintForIndex(index).width() > width)
                    problems << QStringLiteral("%1: cell \"%2\" needs %3 px, has %4")
                                    .arg(place, text)
                                    .arg(view->sizeHintForIndex(index).width())
                                    .arg(width);
            }
        }
    }

    void checkLanguage(const QString &shown, const QString &place)
    {
        if (language == QLatin1String("zh_CN") || shown.isEmpty())
            return;
        QString text = shown;
        for (const QString &datum : std::as_const(userData))
            text.remove(datum);
        if (language == QLatin1String("en_US")) {
            if (std::any_of(text.begin(), text.end(), [](QChar c) { return isHan(c) || isCjkPunctuation(c); }))
                problems << QStringLiteral("%1: Chinese in \"%2\"").arg(place, shown);
            return;
        }
        const bool foreignKanji = std::any_of(text.begin(), text.end(), [this](QChar c) {
            return isHan(c) && !catalogues->japaneseKanji.contains(c);
        });
        if (foreignKanji || catalogues->chineseSources.contains(text.trimmed()))
            problems << QStringLiteral("%1: Chinese in \"%2\"").arg(place, shown);
    }

    // A text that runs out of a parent at the left or right is cut there,
    // whatever room its own widget gives it (a squeezed layout in a window of
    // fixed size pushes widgets past its edge). `text` is where the widget
    // draws its text, in its own coordinates. Below a scrolled view is fine:
    // the view scrolls.
    void checkInside(QWidget *widget, QWidget *top, const QString &place, const QRect &text)
    {
        int left = 0;
        int right = widget->width() - 1;
        QPoint offset;
        for (QWidget *w = widget; w != top && w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
            offset += w->pos();
            left = qMax(left, -offset.x());
            right = qMin(right, w->parentWidget()->width() - 1 - offset.x());
        }
        if (text.left() < left - 1 || text.right() > right + 1)
            problems << QStringLiteral("%1: cut at the side (text from x %2 to %3, shown from %4 to %5)")
                            .arg(place)
                            .arg(text.left())
                            .arg(text.right())
                            .arg(left)
                            .arg(right);
    }

    void checkLabel(QLabel *label, QWidget *top, const QString &state)
    {
        if (!label->isVisible() || label->text().isEmpty() || insideUserDataWidget(label, top))
            return;
        const QString place = where(label, state);
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        QString plain = label->text();
        QTextDocument document;
        if (rich) {
            document.setDefaultFont(label->font());
            document.setDocumentMargin(0);
            document.setHtml(label->text());
            plain = document.toPlainText();
        }
        checkLanguage(plain, place);

        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        if (label->wordWrap()) {
            // A word without a break opportunity (no CJK inside) that is
            // wider than the label runs out of it.
            const QFontMetrics metrics(label->font());
            // A zero-width space is a break opportunity too.
            for (const QString &word :
                 plain.split(QRegularExpression(QStringLiteral("[\\s\\x{200B}]+")), Qt::SkipEmptyParts)) {
                const bool breakable = std::any_of(word.begin(), word.end(), [](QChar c) { return c.unicode() >= 0x3000; });
                if (!breakable && metrics.horizontalAdvance(word) > room.width() + 1)
                    problems << QStringLiteral("%1: the word \"%2\" needs %3 px, has %4")
                                    .arg(place, word)
                                    .arg(metrics.horizontalAdvance(word))
                                    .arg(room.width());
            }
            checkInside(label, top, place, room);
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height() + 1)
                problems << QStringLiteral("%1: \"%2\" needs %3 px of height, has %4")
                                .arg(place, plain)
                                .arg(needed)
                                .arg(label->height());
            return;
        }
        if (auto *eliding = qobject_cast<ElidingLabel *>(label); eliding && eliding->isElided()) {
            // Shortened visibly, whole in the tooltip.
            if (!eliding->shownText().endsWith(QChar(0x2026)) || eliding->toolTip() != label->text())
                problems << QStringLiteral("%1: \"%2\" elided without its tooltip").arg(place, plain);
            return;
        }
        const QFontMetrics metrics(label->font());
        int width = 0;
        int height = 0;
        if (rich) {
            width = qCeil(document.idealWidth());
            height = qCeil(document.size().height());
        } else {
            width = widestLine(metrics, plain);
            height = int(plain.count(QLatin1Char('\n')) + 1) * metrics.height();
        }
        checkInside(label, top, place,
                    QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                        QSize(qMin(width, room.width()), room.height()), room));
        if (width > room.width() + 1)
            problems << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(place, plain).arg(width).arg(room.width());
        else if (height > room.height() + 2)
            problems << QStringLiteral("%1: \"%2\" needs %3 px of height, has %4")
                            .arg(place, plain)
                            .arg(height)
                            .arg(room.height());
    }

    void checkButton(QAbstractButton *button, QWidget *top, const QString &state)
    {
        const QString text = shownButtonText(button->text());
        if (!button->isVisible() || text.isEmpty() || insideUserDataWidget(button, top))
            return;
        const QString place = where(button, state);
        checkLanguage(text, place);

        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox *>(button))
            element = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton *>(button))
            element = QStyle::SE_RadioButtonContents;
        else if (!qobject_cast<QPushButton *>(button))
            element = QStyle::SE_PushButtonContents;
        QRect room = button->style()->subElementRect(element, &option, button);
        if (!room.isValid())
            room = button->contentsRect();
        int needed = widestLine(button->fontMetrics(), text);
        if (!button->icon().isNull() && element == QStyle::SE_PushButtonContents)
            needed += button->iconSize().width() + 4;
        if (needed > room.width() + 1)
            problems << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(place, text).arg(needed).arg(room.width());
        else if (element == QStyle::SE_PushButtonContents)
            checkInside(button, top, place,
                        QStyle::alignedRect(button->layoutDirection(), Qt::AlignCenter,
                                            QSize(needed, room.height()), room));
        else
            checkInside(button, top, place, QRect(room.left(), room.top(), needed, room.height()));
    }
};

void removeTranslators()
{
    for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

} // namespace

class TestLanguageCheck : public QObject
{
    Q_OBJECT

private:
    DevServerProcess m_server;
    MainWindow *m_window = nullptr;
    ApplicationShell *m_shell = nullptr;
    QElapsedTimer m_elapsed;
    Catalogues m_catalogues;

    void startProgram()
    {
        m_elapsed.start();
        m_window = new MainWindow(DatabaseManager::instance());
        m_shell = new ApplicationShell(StartupOptions(), m_window, CloudService::instance(),
                                       DatabaseManager::instance(), m_elapsed);
        m_shell->begin();
    }

    void stopProgram()
    {
        delete m_shell;
        m_shell = nullptr;
        delete m_window;
        m_window = nullptr;
    }

    bool signIn()
    {
        AuthPanel *panel = m_window->authPanelWidget();
        if (!panel || !panel->isVisible())
            return false;
        auto *account = panel->findChild<QLineEdit *>(QStringLiteral("accountEdit"));
        auto *secret = panel->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
        auto *remember = panel->findChild<QCheckBox *>(QStringLiteral("rememberBox"));
        auto *button = panel->findChild<QPushButton *>(QStringLiteral("loginButton"));
        if (!account || !secret || !button)
            return false;
        account->clear();
        QTest::keyClicks(account, QStringLiteral("demo"));
        secret->clear();
        QTest::keyClicks(secret, QString::fromLatin1(kDemoPassword));
        if (remember)
            remember->setChecked(false);
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    bool libraryShown() const
    {
        return m_window && !m_window->isAuthOverlayVisible() && m_window->scriptManager()
            && m_window->currentCategoryId() > 0 && !m_window->scriptManager()->scriptItems().isEmpty();
    }

    // Runs `open`, which shows a modal window and returns when it closes;
    // meanwhile `inspect` gets the modal window once it is on screen, and the
    // window is then closed without accepting it.
    static bool whileModal(const std::function<void()> &open, const std::function<void(QWidget *)> &inspect)
    {
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (seen || !modal || !modal->isVisible())
                return;
            seen = true;
            poll.stop();
            if (QTest::qWaitForWindowExposed(modal))
                inspect(modal);
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        });
        poll.start();
        open();
        return seen;
    }

    QStringList userData() const
    {
        QStringList data{QStringLiteral("demo"), QStringLiteral("演示账号"), QStringLiteral("默认分组"),
                         QStringLiteral("clerk-language"), QStringLiteral("Demo Team")};
        // The translation providers' names come from the cloud.
        data << QStringLiteral("百度翻译") << QStringLiteral("谷歌翻译") << QStringLiteral("微软翻译");
        // The workbook sheet names the import page quotes: the file holds
        // them in Chinese whatever the interface's language.
        for (const char *sheet : {"话术数据", "常用短语"})
            data << QStringLiteral("\"%1\"").arg(QString::fromUtf8(sheet));
        for (const Category &category : m_window->categoryManager()->displayedCategories()) {
            data << category.name;
            for (const Script &script : m_window->scriptController()->getScriptsByCategory(category.id))
                data << script.title << script.plainContent;
        }
        data.removeAll(QString());
        std::sort(data.begin(), data.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        return data;
    }

    // The settings window as the program opens it, at its own size (never
    // widened for the check), every page; the auto-reply page also with a
    // client tab and its click settings open.
    void walkSettings(TextAudit &audit)
    {
        static const QPair<SettingsDialog::Entry, const char *> pages[] = {
            {SettingsDialog::Account, "account"},
            {SettingsDialog::General, "general"},
            {SettingsDialog::Appearance, "appearance"},
            {SettingsDialog::Team, "team"},
            {SettingsDialog::Dock, "dock"},
            {SettingsDialog::AutoReply, "autoreply"},
            {SettingsDialog::Hotkeys, "hotkeys"},
            {SettingsDialog::ImportExport, "importexport"},
            {SettingsDialog::Translation, "translation"},
            {SettingsDialog::Language, "language"},
            {SettingsDialog::Advanced, "advanced"},
            {SettingsDialog::About, "about"},
        };
        static_assert(std::size(pages) == SettingsDialog::EntryCount);
        m_window->uiManager()->openSettings(SettingsDialog::Account);
        QPointer<SettingsDialog> dialog = m_window->uiManager()->settingsDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QSize shownSize = dialog->size();
        for (const auto &[entry, name] : pages) {
            dialog->sidebar()->setCurrentRow(entry);
            QTRY_COMPARE(dialog->stack()->currentIndex(), int(entry));
            QVERIFY(dialog->page(entry));
            // The translation page lists the providers the cloud names.
            if (entry == SettingsDialog::Translation)
                QTRY_VERIFY(!dialog->page(entry)->findChildren<QLabel *>().isEmpty());
            // The demo account owns a team with a member: its table shows.
            if (entry == SettingsDialog::Team) {
                auto *team = qobject_cast<TeamSettingsPage *>(dialog->page(entry));
                QVERIFY(team);
                QTRY_COMPARE(team->ownerTab()->membersModel() ? team->ownerTab()->membersModel()->rowCount() : 0, 2);
                QTRY_VERIFY(team->ownerTab()->inviteCode().size() == 8);
            }
            // The guide link names the server as configured: no "www." in
            // front of an address.
            if (entry == SettingsDialog::About) {
                const QString host = QUrl(m_server.baseUrl()).host();
                bool linked = false;
                for (QLabel *label : dialog->page(entry)->findChildren<QLabel *>()) {
                    if (label->text().contains(QLatin1String("<a href=")))
                        linked = label->text().contains(QStringLiteral("://") + host) ;
                }
                QVERIFY2(linked, "the guide link does not name the server's address");
            }
            QCoreApplication::processEvents();
            QCOMPARE(dialog->size(), shownSize);
            audit.audit(dialog, QStringLiteral("settings_%1").arg(QLatin1String(name)));
            audit.checkNoScrollBars(dialog, QStringLiteral("settings_%1").arg(QLatin1String(name)), false);
        }
        auto *autoReply = qobject_cast<AutoReplySettingsPage *>(dialog->page(SettingsDialog::AutoReply));
        QVERIFY(autoReply);
        dialog->sidebar()->setCurrentRow(SettingsDialog::AutoReply);
        // Every client's tab shows whole, without scrolling either way.
        for (int tab = 1; tab < autoReply->tabCount(); ++tab) {
            autoReply->switchToTab(tab);
            QCoreApplication::processEvents();
            QCOMPARE(dialog->size(), shownSize);
            const QString state = QStringLiteral("settings_autoreply_%1").arg(autoReply->tabPlatform(tab));
            audit.audit(dialog, state);
            audit.checkNoScrollBars(dialog, state, true);
        }
        autoReply->switchToTab(1);
        const AutoReplySettingsPage::PlatformWidgets *platform =
            autoReply->platformWidgets(QStringLiteral("pinduoduo"));
        QVERIFY(platform && platform->clickSectionButton);
        platform->clickSectionButton->click();
        QCoreApplication::processEvents();
        QCOMPARE(dialog->size(), shownSize);
        audit.audit(dialog, QStringLiteral("settings_autoreply_platform"));
        // Opened, the click settings may make the tab scroll down, never sideways.
        audit.checkNoScrollBars(dialog, QStringLiteral("settings_autoreply_platform"), false);
        dialog->reject();
        QTRY_VERIFY(!m_window->uiManager()->settingsDialog());
    }

    void walk(TextAudit &audit)
    {
        // Sign-in screen.
        startProgram();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_VERIFY(m_window->authPanelWidget() && m_window->authPanelWidget()->isVisible());
        audit.audit(m_window, QStringLiteral("signin"));

        // The signed-in library.
        QVERIFY(signIn());
        QTRY_VERIFY_WITH_TIMEOUT(libraryShown(), 30000);
        audit.userData = userData();
        QTRY_VERIFY(m_window->scriptManager()->scriptItems().first()->isVisible());
        audit.audit(m_window, QStringLiteral("library"));
        ScriptManager *scripts = m_window->scriptManager();
        const int categoryId = m_window->currentCategoryId();
        const int scriptId = scripts->scriptItems().first()->scriptId();

        // Auto-reply switched on from the status bar: the switch and the
        // status line (as wide as the tool row leaves it) must show whole.
        AutoReplyManager *autoReply = m_window->autoReplyManager();
        QVERIFY(autoReply);
        autoReply->setPlatformReplyMode(QStringLiteral("pinduoduo"), 0);
        autoReply->setPlatformCategoryId(QStringLiteral("pinduoduo"), categoryId);
        autoReply->setPlatformEnabled(QStringLiteral("pinduoduo"), true);
        auto *autoReplyButton = m_window->findChild<QPushButton *>(QStringLiteral("autoReplyButton"));
        QVERIFY(autoReplyButton && autoReplyButton->isVisible());
        QTest::mouseClick(autoReplyButton, Qt::LeftButton);
        QVERIFY(autoReply->isEnabled());
        QVERIFY(autoReplyButton->isChecked());
        QTRY_VERIFY([&] {
            for (QLabel *line : m_window->findChildren<QLabel *>(QStringLiteral("autoReplyStatusLabel"))) {
                if (line->isVisible() && !line->text().isEmpty())
                    return true;
            }
            return false;
        }());
        audit.audit(m_window, QStringLiteral("autoreply_on"));
        // The status line keeps to its place: a text longer than its lines
        // is shortened visibly, with the whole text in its tooltip; any
        // other line shows whole.
        for (QLabel *line : m_window->findChildren<QLabel *>(QStringLiteral("autoReplyStatusLabel"))) {
            if (!line->isVisible() || line->text().isEmpty())
                continue;
            if (auto *eliding = qobject_cast<ElidingLabel *>(line)) {
                if (eliding->isElided()
                    && (!eliding->shownText().endsWith(QChar(0x2026)) || eliding->toolTip() != line->text()))
                    audit.problems << QStringLiteral("%1/autoreply_on: the status line \"%2\" elided without its tooltip")
                                          .arg(audit.language, line->text());
                continue;
            }
            const int needed = line->fontMetrics().horizontalAdvance(line->text());
            if (!line->wordWrap() && needed > line->contentsRect().width())
                audit.problems << QStringLiteral("%1/autoreply_on: the status line \"%2\" needs %3 px, shows %4")
                                      .arg(audit.language, line->text())
                                      .arg(needed)
                                      .arg(line->contentsRect().width());
        }
        QTest::mouseClick(autoReplyButton, Qt::LeftButton);
        QVERIFY(!autoReply->isEnabled());
        autoReply->setPlatformEnabled(QStringLiteral("pinduoduo"), false);

        // The bookmark list under its button.
        BookmarkListPopup *bookmarks = m_window->uiManager()->bookmarkListPopup();
        QVERIFY(bookmarks);
        QTest::mouseClick(m_window->uiManager()->bookmarkButton(), Qt::LeftButton);
        QTRY_VERIFY(bookmarks->isVisible());
        audit.audit(bookmarks, QStringLiteral("bookmark_popup"));
        bookmarks->hide();

        // The first-login guide, step by step.
        auto *guide = new NewUserGuideOverlay(m_window);
        guide->show();
        guide->raise();
        for (int step = 0; step < 4; ++step) {
            QCOMPARE(guide->step(), step);
            audit.audit(m_window, QStringLiteral("guide%1").arg(step + 1));
            if (step < 3)
                guide->nextStep();
        }
        QPointer<NewUserGuideOverlay> guarded(guide);
        guide->skipGuide();
        QTRY_VERIFY(guarded.isNull());

        // The attachment library beside the list.
        m_window->toggleInternalSidebar();
        QTRY_VERIFY(m_window->internalSidebar() && m_window->internalSidebar()->isVisible()
                    && m_window->internalSidebar()->width() >= InternalSidebar::kOneColumnWidth);
        audit.audit(m_window, QStringLiteral("sidebar"));
        m_window->toggleInternalSidebar();
        QTRY_VERIFY(!m_window->isInternalSidebarExpanded());

        // A search that finds nothing.
        QLineEdit *search = m_window->uiManager()->searchInput();
        QVERIFY(search);
        QTest::keyClicks(search, QStringLiteral("zzqqxx"));
        QTRY_VERIFY(m_window->findChild<QWidget *>(QStringLiteral("noResultsWidget"))
                    && m_window->findChild<QWidget *>(QStringLiteral("noResultsWidget"))->isVisible());
        audit.audit(m_window, QStringLiteral("search_empty"));
        search->clear();
        QTRY_VERIFY(!m_window->findChild<QWidget *>(QStringLiteral("noResultsWidget"))
                    || !m_window->findChild<QWidget *>(QStringLiteral("noResultsWidget"))->isVisible());

        // The editor, new and existing.
        QVERIFY(whileModal([scripts] { scripts->addScript(); },
                           [&audit](QWidget *w) { audit.audit(w, QStringLiteral("editor_new")); }));
        QVERIFY(whileModal([scripts, scriptId] { scripts->editScript(scriptId); },
                           [&audit](QWidget *w) { audit.audit(w, QStringLiteral("editor_edit")); }));

        // Confirmations and small dialogs of a row.
        QVERIFY(whileModal([scripts, scriptId] { scripts->deleteScript(scriptId); },
                           [&audit](QWidget *w) { audit.audit(w, QStringLiteral("delete_confirm")); }));
        QVERIFY(whileModal([scripts, scriptId, categoryId] { scripts->moveScriptToCategory(scriptId, categoryId); },
                           [&audit](QWidget *w) { audit.audit(w, QStringLiteral("move_to_category")); }));
        QVERIFY(whileModal([scripts] { scripts->addBookmark(); },
                           [&audit](QWidget *w) { audit.audit(w, QStringLiteral("bookmark_dialog")); }));
        QVERIFY(whileModal([scripts, scriptId] { scripts->setScriptColor(scriptId, QString()); },
                           [&audit](QWidget *w) { audit.audit(w, QStringLiteral("color_dialog")); }));
        QVERIFY(whileModal([scripts, scriptId] { scripts->setScriptHotkey(scriptId, QString()); },
                           [&audit](QWidget *w) { audit.audit(w, QStringLiteral("hotkey_dialog")); }));
        QVERIFY(whileModal([this, categoryId] { m_window->showShareSendDialog({categoryId}); },
                           [&audit](QWidget *w) { audit.audit(w, QStringLiteral("share_send")); }));
        QVERIFY(whileModal([this] { m_window->categoryManager()->addCategory(); },
                           [&audit](QWidget *w) { audit.audit(w, QStringLiteral("add_category")); }));
        // The category translation dialog, once the cloud's providers are listed.
        QVERIFY(whileModal([this] { m_window->translationManager()->translateCategory(); },
                           [&audit](QWidget *w) {
                               auto *dialog = qobject_cast<TranslationDialog *>(w);
                               QVERIFY(dialog);
                               QTRY_VERIFY(!dialog->selectedService().isEmpty());
                               audit.audit(w, QStringLiteral("translation_dialog"));
                           }));
        auto *addPhrase = m_window->findChild<QPushButton *>(QStringLiteral("PhrasePanelAdd"));
        QVERIFY(addPhrase);
        QVERIFY(whileModal([addPhrase] { addPhrase->click(); },
                           [&audit](QWidget *w) { audit.audit(w, QStringLiteral("add_phrase")); }));

        // Dialogs that are not modal: batch reorder, share code entry.
        const auto shown = [](const char *className) {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->inherits(className) && w->isVisible())
                    return w;
            }
            return static_cast<QWidget *>(nullptr);
        };
        scripts->openDragMoveDialog(categoryId);
        QWidget *reorder = nullptr;
        QTRY_VERIFY((reorder = shown("ScriptDragMoveDialog")));
        QVERIFY(QTest::qWaitForWindowExposed(reorder));
        audit.audit(reorder, QStringLiteral("reorder"));
        reorder->close();
        m_window->showShareReceiveDialog();
        QWidget *receive = nullptr;
        QTRY_VERIFY((receive = shown("ShareReceiveDialog")));
        QVERIFY(QTest::qWaitForWindowExposed(receive));
        audit.audit(receive, QStringLiteral("share_receive"));
        receive->close();

        // The emoji picker.
        {
            EmojiPickerDialog picker(m_window);
            picker.show();
            QVERIFY(QTest::qWaitForWindowExposed(&picker));
            audit.audit(&picker, QStringLiteral("emoji_picker"));
        }

        // The AI assistant page, empty; then after a typed question the
        // cloud answered (its words are the cloud's: only looked at).
        auto *assistantButton = m_window->findChild<QPushButton *>(QStringLiteral("assistantButton"));
        QVERIFY(assistantButton && assistantButton->isVisible());
        QTest::mouseClick(assistantButton, Qt::LeftButton);
        AIAssistantWidget *assistant = m_window->uiManager()->assistantView();
        QTRY_VERIFY(assistant && assistant->isVisible());
        // The box grows to show the whole hint; the button stays below it.
        QTRY_VERIFY(assistant->inputEdit()->parentWidget()->geometry().bottom()
                    < assistant->generateButton()->geometry().top());
        audit.audit(m_window, QStringLiteral("assistant"));
        assistant->inputEdit()->setPlainText(QStringLiteral("运费谁出？"));
        QTest::mouseClick(assistant->generateButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!assistant->isBusy(), 30000);
        m_window->grab().save(::tivra::test::binaryDir()
                              + QStringLiteral("/screenshots/%1_assistant_result.png").arg(audit.language));
        QTest::mouseClick(assistantButton, Qt::LeftButton);
        QTRY_VERIFY(!m_window->isAssistantViewActive());

        walkSettings(audit);
        if (QTest::currentTestFailed())
            return;

        // Signed out: the form again.
        m_window->handleUserLogout();
        QTRY_VERIFY(m_window->authPanelWidget() && m_window->authPanelWidget()->isVisible());
        audit.audit(m_window, QStringLiteral("signed_out"));
        auto *registerLink = m_window->authPanelWidget()->findChild<QPushButton *>(QStringLiteral("registerLink"));
        QVERIFY(registerLink);
        QTest::mouseClick(registerLink, Qt::LeftButton);
        QTRY_VERIFY(!registerLink->isVisible());
        audit.audit(m_window, QStringLiteral("register"));
        stopProgram();

        // A sign-in whose session the server refuses: the program's own
        // words in the interface's language, not the server's.
        startProgram();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_VERIFY(m_window->authPanelWidget() && m_window->authPanelWidget()->isVisible());
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/subscriptions/current"), QStringLiteral("status"),
                                     {{"status", 401},
                                      {"body", QJsonObject{{"code", 401}, {"msg", "Token过期"}, {"data", QJsonObject()}}}}));
        QSignalSpy refused(CloudService::instance(), &CloudService::sessionFailed);
        QVERIFY(signIn());
        QVERIFY(refused.wait(20000));
        QTRY_VERIFY(m_window->authPanelWidget() && m_window->authPanelWidget()->isVisible());
        QCoreApplication::processEvents();
        audit.audit(m_window, QStringLiteral("signin_refused"));
        m_server.clearFaults();
        stopProgram();
    }

private slots:
    void initTestCase()
    {
        // The program's style, interface font and text rendering: the texts
        // are checked as its users see them.
        prepareApplicationObject(*static_cast<QApplication *>(QCoreApplication::instance()));
        e2e::startDemoServer(m_server, QStringLiteral("language-check-device"), QStringLiteral("language-probe"));
        if (QTest::currentTestFailed())
            return;
        // The demo account owns a team with one member, so the team pages
        // show as an owner sees them, with the member table.
        using session::toJson;
        QCOMPARE(m_server
                     .request("POST", QStringLiteral("/__test/accounts"),
                              toJson({{"username", "clerk-language"},
                                      {"password", "password-1"},
                                      {"email", "customer.service.clerk@example.com"},
                                      {"mobile", ""},
                                      {"nickname", ""}}))
                     .status,
                 200);
        const auto team = m_server.request("POST", QStringLiteral("/__test/teams"),
                                           toJson({{"owner", "demo"},
                                                   {"name", "Demo Team"},
                                                   {"policy", "both_visible"},
                                                   {"members", QJsonArray{"clerk-language"}}}));
        QCOMPARE(team.status, 200);
        const qint64 teamId = team.json().value("data").toObject().value("team_id").toInteger();
        QCOMPARE(m_server.request("POST", QStringLiteral("/__test/invites"), toJson({{"team_id", teamId}})).status, 200);
        qRegisterMetaType<AuthPanel *>();
        MainWindow::setNoticeHandler([](const QString &, const QString &) {});
        m_catalogues.load();
    }

    void cleanupTestCase()
    {
        stopProgram();
        removeTranslators();
    }

    // Every text of the sources has its translation in every catalogue: a
    // fresh lupdate over the sources (as `ninja update_translations` runs it,
    // into copies of the catalogues) leaves no unfinished entry. A text the
    // catalogues lack, or one whose context they do not know (a tr() of
    // another class, a context named by hand), is listed.
    void freshLupdateLeavesNothingUnfinished()
    {
        const QString lupdate = QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/lupdate");
        QVERIFY2(QFileInfo(lupdate).isExecutable(), qPrintable(lupdate + QStringLiteral(" is missing (qt6-l10n-tools)")));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = ::tivra::test::sourceDir();
        QStringList copies;
        for (const QString &language : {QStringLiteral("zh_CN"), QStringLiteral("en_US"), QStringLiteral("ja_JP")}) {
            const QString name = QStringLiteral("tivra_%1.ts").arg(language);
            QVERIFY(QFile::copy(source + QStringLiteral("/resources/translations/") + name, dir.filePath(name)));
            copies << dir.filePath(name);
        }
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(lupdate, QStringList{source + QStringLiteral("/src"), QStringLiteral("-ts")} + copies
                               + QStringList{QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                                             QStringLiteral("none")});
        QVERIFY2(run.waitForFinished(120000), qPrintable(run.errorString()));
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, run.readAll().constData());
        QStringList unfinished;
        for (const QString &copy : std::as_const(copies)) {
            QFile ts(copy);
            QVERIFY(ts.open(QIODevice::ReadOnly));
            QXmlStreamReader xml(&ts);
            QString context;
            QString text;
            while (!xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == QLatin1String("name")) {
                    context = xml.readElementText();
                } else if (xml.name() == QLatin1String("source")) {
                    text = xml.readElementText();
                } else if (xml.name() == QLatin1String("translation")
                           && xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished")) {
                    unfinished << QStringLiteral("%1: %2 \"%3\"").arg(QFileInfo(copy).fileName(), context, text);
                }
            }
            QVERIFY2(!xml.hasError(), qPrintable(copy + QStringLiteral(": ") + xml.errorString()));
        }
        QVERIFY2(unfinished.isEmpty(), qPrintable(unfinished.join(QLatin1Char('\n'))));
    }

    void everyStateFitsAndSpeaksTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN");
        QTest::newRow("en_US") << QStringLiteral("en_US");
        QTest::newRow("ja_JP") << QStringLiteral("ja_JP");
    }

    void everyStateFitsAndSpeaksTheLanguage()
    {
        QFETCH(QString, language);
        removeTranslators();
        QVERIFY(loadAppTranslator(qApp, language));
        installQtBaseTranslator(qApp, language);

        TextAudit audit;
        audit.language = language;
        audit.catalogues = &m_catalogues;
        stopProgram();
        walk(audit);
        if (QTest::currentTestFailed()) {
            // What was found before the walk stopped still helps.
            for (const QString &problem : std::as_const(audit.problems))
                qWarning().noquote() << problem;
            stopProgram();
            return;
        }
        QVERIFY(audit.shots.size() >= 20);
        for (const QString &problem : std::as_const(audit.problems))
            qWarning().noquote() << problem;
        QVERIFY2(audit.problems.isEmpty(), qPrintable(QStringLiteral("%1 texts do not fit or are not in %2 (listed above)")
                                                          .arg(audit.problems.size())
                                                          .arg(language)));
    }

    // A language chosen on the language page reaches every open window at
    // once: started in one language, the program is switched to each other
    // one and back, with the library (a search that found nothing), the
    // phrase strip, the attachment library, the settings window and two
    // windows that are not modal open; after each switch no window holds a
    // text of the language before it. Windows the program builds once and
    // shows again follow too: the script editor, opened once before the
    // first switch, is opened again after each one.
    void liveSwitchLeavesNoOldLanguage_data() { everyStateFitsAndSpeaksTheLanguage_data(); }

    void liveSwitchLeavesNoOldLanguage()
    {
        QFETCH(QString, language);
        stopProgram();
        removeTranslators();
        QVERIFY(loadAppTranslator(qApp, language));
        installQtBaseTranslator(qApp, language);
        AppSettings::instance().setLanguage(language);

        startProgram();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_VERIFY(m_window->authPanelWidget() && m_window->authPanelWidget()->isVisible());
        QVERIFY(signIn());
        QTRY_VERIFY_WITH_TIMEOUT(libraryShown(), 30000);
        TextAudit audit;
        audit.catalogues = &m_catalogues;
        audit.userData = userData();
        auto *addPhrase = m_window->findChild<QPushButton *>(QStringLiteral("PhrasePanelAdd"));
        QVERIFY(addPhrase && addPhrase->isVisible());
        if (!m_window->isInternalSidebarExpanded())
            m_window->toggleInternalSidebar();
        QTRY_VERIFY(m_window->internalSidebar() && m_window->internalSidebar()->isVisible());
        ScriptManager *scripts = m_window->scriptManager();
        QVERIFY(whileModal([scripts] { scripts->addScript(); }, [](QWidget *) {}));
        QTest::keyClicks(m_window->uiManager()->searchInput(), QStringLiteral("zzqqxx"));
        QTRY_VERIFY(m_window->findChild<QWidget *>(QStringLiteral("noResultsWidget")));
        m_window->scriptManager()->openDragMoveDialog(m_window->currentCategoryId());
        m_window->showShareReceiveDialog();
        m_window->uiManager()->openSettings(SettingsDialog::Language);
        QPointer<SettingsDialog> dialog = m_window->uiManager()->settingsDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        const QStringList all{QStringLiteral("zh_CN"), QStringLiteral("en_US"), QStringLiteral("ja_JP")};
        QStringList order;
        for (const QString &code : all) {
            if (code != language)
                order << code;
        }
        order << language;
        QString from = language;
        for (const QString &to : std::as_const(order)) {
            QPointer<LanguageSettingsPage> page =
                qobject_cast<LanguageSettingsPage *>(dialog->page(SettingsDialog::Language));
            QVERIFY(page);
            QComboBox *list = page->languageList();
            list->setCurrentIndex(list->findData(to));
            QCOMPARE(runningUiLanguage(), to);
            // The settings window builds its pages anew in the new language.
            QTRY_VERIFY(page.isNull());
            QTRY_VERIFY(dialog->page(SettingsDialog::Language));
            QCoreApplication::processEvents();

            audit.language = to;
            const OldLanguageTexts old(m_catalogues, from, to);
            const QString state = QStringLiteral("%1_to_%2").arg(from, to);
            int windows = 0;
            for (QWidget *window : QApplication::topLevelWidgets()) {
                // The windows shown, and the popups and menus a window keeps
                // for later; tooltips show what the pointer last rested on.
                if (window->inherits("QTipLabel") || (!window->isVisible() && !window->parentWidget()))
                    continue;
                audit.checkNoOldLanguage(window, old, state);
                ++windows;
            }
            QVERIFY(windows >= 4);
            QVERIFY(whileModal([scripts] { scripts->addScript(); }, [&](QWidget *editor) {
                audit.checkNoOldLanguage(editor, old, state + QStringLiteral("_editor_reopened"));
            }));
            from = to;
        }
        dialog->reject();
        m_window->toggleInternalSidebar();
        QTRY_VERIFY(!m_window->isInternalSidebarExpanded());
        stopProgram();
        removeTranslators();
        AppSettings::instance().setLanguage(QString());
        for (const QString &problem : std::as_const(audit.problems))
            qWarning().noquote() << problem;
        QVERIFY2(audit.problems.isEmpty(),
                 qPrintable(QStringLiteral("%1 texts of an earlier language after a switch (listed above)")
                                .arg(audit.problems.size())));
    }
};

TIVRA_TEST_MAIN(TestLanguageCheck)
#include "tst_languagecheck_xvfb.moc"
