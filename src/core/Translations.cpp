#include "core/Translations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTranslator>
#include <QWidget>

QString uiLanguageForLocaleName(const QString &localeName)
{
    if (localeName.startsWith(QLatin1String("zh")))
        return QStringLiteral("zh_CN");
    if (localeName.startsWith(QLatin1String("ja")))
        return QStringLiteral("ja_JP");
    return QStringLiteral("en_US");
}

QString resolveUiLanguage(const QString &configured)
{
    if (!configured.isEmpty())
        return configured;
    return uiLanguageForLocaleName(QLocale::system().name());
}

QString runningUiLanguage()
{
    QString language;
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // In creation order: the one made last is the one Qt asks first.
        for (const QTranslator *translator : app->findChildren<QTranslator *>()) {
            if (translator->filePath().startsWith(QLatin1String(":/i18n/tivra_")) && !translator->isEmpty())
                language = translator->language();
        }
    }
    return language;
}

QTranslator *loadAppTranslator(QObject *parent, const QString &language)
{
    auto *translator = new QTranslator(parent);
    bool loaded = translator->load(QStringLiteral(":/i18n/tivra_") + language);
    if (!loaded)
        loaded = translator->load(QStringLiteral(":/i18n/tivra_zh_CN"));
    if (!loaded) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

bool tryLoadQtTranslation(QTranslator *translator, const QLocale &locale, const QString &stem,
                          const QString &directory)
{
    if (directory.isEmpty())
        return false;
    return translator->load(locale, stem, QStringLiteral("_"), directory);
}

bool loadQtBaseTranslations(QTranslator *translator, const QString &language)
{
    const QLocale locale(language);
    const QString directories[] = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QStringLiteral(":/translations"),
    };
    for (const QString &directory : directories) {
        if (directory.isEmpty())
            continue;
        if (tryLoadQtTranslation(translator, locale, QStringLiteral("qtbase"), directory)
            || tryLoadQtTranslation(translator, locale, QStringLiteral("qt"), directory))
            return true;
    }
    if (translator->load(QStringLiteral(":/translations/qtbase_") + language))
        return true;
    if (language.startsWith(QLatin1String("en")))
        return translator->load(QStringLiteral(":/translations/qtbase_en"));
    return false;
}

QTranslator *installQtBaseTranslator(QObject *parent, const QString &language)
{
    auto *translator = new QTranslator(parent);
    if (!loadQtBaseTranslations(translator, language)) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

void showLineEditContextMenu(QLineEdit *lineEdit, const QPoint &position)
{
    if (!lineEdit)
        return;
    const bool hasSelection = lineEdit->hasSelectedText();
    const bool writable = !lineEdit->isReadOnly();

    QMenu menu(lineEdit);
    auto add = [&menu](const char *caption, QKeySequence::StandardKey key, bool enabled) {
        QAction *action = menu.addAction(QCoreApplication::translate("QObject", caption));
        if (key != QKeySequence::UnknownKey)
            action->setShortcut(QKeySequence(key));
        action->setEnabled(enabled);
        return action;
    };
    QAction *undo = add(QT_TRANSLATE_NOOP("QObject", "撤销"), QKeySequence::Undo, lineEdit->isUndoAvailable());
    QAction *redo = add(QT_TRANSLATE_NOOP("QObject", "重做"), QKeySequence::Redo, lineEdit->isRedoAvailable());
    menu.addSeparator();
    QAction *cut = add(QT_TRANSLATE_NOOP("QObject", "剪切"), QKeySequence::Cut, hasSelection && writable);
    QAction *copy = add(QT_TRANSLATE_NOOP("QObject", "复制"), QKeySequence::Copy, hasSelection);
    QAction *paste = add(QT_TRANSLATE_NOOP("QObject", "粘贴"), QKeySequence::Paste, writable);
    QAction *remove = add(QT_TRANSLATE_NOOP("QObject", "删除"), QKeySequence::UnknownKey, hasSelection && writable);
    menu.addSeparator();
    QAction *selectAll =
        add(QT_TRANSLATE_NOOP("QObject", "全选"), QKeySequence::SelectAll, !lineEdit->text().isEmpty());

    QObject::connect(undo, &QAction::triggered, lineEdit, &QLineEdit::undo);
    QObject::connect(redo, &QAction::triggered, lineEdit, &QLineEdit::redo);
    QObject::connect(cut, &QAction::triggered, lineEdit, &QLineEdit::cut);
    QObject::connect(copy, &QAction::triggered, lineEdit, &QLineEdit::copy);
    QObject::connect(paste, &QAction::triggered, lineEdit, &QLineEdit::paste);
    QObject::connect(remove, &QAction::triggered, lineEdit, [lineEdit] { lineEdit->insert(QString()); });
    QObject::connect(selectAll, &QAction::triggered, lineEdit, &QLineEdit::selectAll);

    menu.exec(lineEdit->mapToGlobal(position));
}

namespace {

class LanguageChangeHook : public QObject
{
public:
    LanguageChangeHook(QWidget *widget, std::function<void()> apply)
        : QObject(widget)
        , m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::LanguageChange)
            m_apply();
        return false;
    }

private:
    std::function<void()> m_apply;
};

} // namespace

void keepTranslated(QWidget *widget, std::function<void()> apply)
{
    apply();
    new LanguageChangeHook(widget, std::move(apply));
}
