#pragma once

#include "core/Category.h"
#include "core/Script.h"

#include <QColor>
#include <QDialog>
#include <QJsonArray>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QStringList>

#include <functional>

class AiOptimizationService;
class MatchKeywordsLineEdit;
class ImagePasteTextEdit;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QVBoxLayout;
class ScriptController;

// The modal window in which one reply script is written (mode 0, add) or
// changed (mode 1, edit). The dialog writes nothing itself: a save validates
// the fields, builds the record and hands it, with what changed, to its owner
// through saveRequestedWithChanges; the owner reports upload progress to
// onImageUploadProgress and the result to onSaveFinished, then accepts.
//
// Owner's calling order for each opening: constructor or setEditMode,
// setCategories, setTempCategoryHintVisible, setScriptContent (edit, or add
// with prepared content), connect saveRequestedWithChanges, prepareAndExec.
class ScriptDialog : public QDialog
{
    Q_OBJECT

public:
    struct EditChanges
    {
        bool contentChanged = true;
        bool imagesChanged = false;
        bool attachmentChanged = false;
        QStringList addedImages;
        QStringList removedImages;
    };

    ScriptDialog(ScriptController *controller, int mode, QWidget *parent = nullptr);
    ~ScriptDialog() override;

    void setEditMode(int mode);
    // The window title, also after a language switch; setEditMode sets the
    // mode's own title again.
    void setTitleText(std::function<QString()> title);
    void setCategories(const QList<Category> &categories, int currentId);
    void setTempCategoryHintVisible(bool visible);
    void setScriptContent(const Script &script);
    int prepareAndExec();
    int currentCategoryId() const;
    int mode() const { return m_mode; }

    void onImageUploadProgress(int current, int total);
    void onSaveFinished(bool success, const QString &message);
    // contentChanged is false for an edit whose record is the one opened.
    EditChanges computeEditChanges() const;

    // ---- Body document readers ----
    QJsonArray buildContentItems(const QString &html) const;
    static void appendTextItems(QJsonArray &items, const QString &text);
    // The stored image name an img tag refers to; empty when the tag names
    // no picture of the user's image store. A name in keptNames (the
    // pictures of the script as it was opened) counts even while its file is
    // not on this disk (download failed or still pending).
    static QString imageNameFromTag(const QString &imgTag, const QStringList &keptNames = {});
    QStringList currentImageNames() const;
    QString storeDataUriImages(const QString &html);
    // The picture name of every img tag of the body, in document order; an
    // empty entry for a tag that names no picture to keep.
    QStringList tagImageNames(const QString &html) const;
    // The pictures of the script as it was opened.
    QStringList loadedImageNames() const;
    bool differsFromLoaded(const Script &script) const;
    static bool isSupportedImage(const QByteArray &data, const QString &filePath);
    static QStringList supportedImageFormats();
    // Removes the invisible characters a body may carry (object replacement,
    // replacement character, zero-width characters, byte-order mark).
    static QString stripInvisible(QString text);

    // ---- Customer-question keywords ----
    // The rule for the keyword text: empty when acceptable, else the message.
    static QString validateMatchKeywords(const QString &text, QStringList *parts = nullptr);
    // The warning about phrases that equal or contain phrases of other
    // scripts (the script with id ownId is skipped); empty when none.
    static QString keywordConflicts(const QString &text, const QList<Script> &scripts, int ownId);
    QString checkKeywordConflicts(const QString &text) const;
    // The scripts of one category, for the conflict check; without it the
    // script controller's getScriptsByCategory is read.
    using CategoryScriptsProvider = std::function<QList<Script>(int categoryId)>;
    void setCategoryScriptsProvider(CategoryScriptsProvider provider) { m_categoryScripts = std::move(provider); }
    void openKeywordEditor();

    // ---- Attachment ----
    // Where the attachment path lies: a file inside the user's attachments
    // folder (an absolute path there, or the file of that name there). A path
    // elsewhere is never used as it is; its file name is looked up in the
    // attachments folder. False (resolved = path) when there is no such file.
    static bool resolveAttachmentPath(const QString &path, QString *resolved);
    // Makes the chosen file the attachment: a file inside the attachments
    // folder is referenced, any other is copied in ("_1", "_2" on a name
    // collision). False (with the error shown) when the copy failed.
    bool setAttachmentFromFile(const QString &chosenPath);
    static QString uniqueAttachmentTarget(const QString &folder, const QString &fileName);
    QString attachmentPath() const { return m_attachmentPath; }
    void updateAttachmentDisplay();

    // ---- Title colours ----
    void setColorTarget(int target, bool rebuild);
    void rebuildSwatches();
    // The swatches' names in the interface language.
    void retitleSwatches();
    void refreshSwatches();
    void selectBackgroundColor(const QString &value);
    void selectTextColor(const QString &value);
    void chooseCustomBackgroundColor();
    void chooseCustomTextColor();
    QString currentTitleBackground() const;
    void refreshTitlePreview();
    QString initialTitleColor(const QString &scriptColor) const;
    QString initialTitleColor() const { return initialTitleColor(m_script.color); }
    QString titleColorName() const { return m_titleColor.isValid() ? m_titleColor.name() : QString(); }
    QString customTextColor() const;
    QString rememberedCustomColor() const;
    int colorTarget() const { return m_colorTarget; }

    // ---- Floating status label ----
    void showFloatingStatus(const QString &text);
    void showFloatingStatusError(const QString &text);
    void showFloatingStatusWarning(const QString &text);
    void hideFloatingStatus();

    // The polish service of this dialog (its child).
    AiOptimizationService *polishService() const { return m_polishService; }
    // Chooses the polish style and starts the polish, as the style menu does.
    void polishWithStyle(const QString &styleKey);

    // The working script (what a save sends).
    const Script &script() const { return m_script; }

signals:
    void saveRequested(const Script &script);
    void saveRequestedWithChanges(const Script &script, const ScriptDialog::EditChanges &changes);

public slots:
    void onSaveButtonClicked();
    void onCancelButtonClicked();
    void onInsertImageButtonClicked();
    void onInsertSeparatorButtonClicked();
    void onEmojiButtonClicked();
    void onAiOptimizeButtonClicked();
    void onSelectAttachmentClicked();
    void onClearAttachmentClicked();
    void onColorButtonClicked();
    void onAiOptimizeFinished(bool success, const QString &optimizedText, const QString &errorMessage = QString());

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setupForm();
    void initializeUi();
    void setupToolbar();
    void setupConnections();
    void applyStyleSheet();
    void buildLowerSection();
    void setupTitleColorSection();
    void placeSwatch(QPushButton *button);
    void updateContentPlaceholder();
    void positionFloatingStatus();
    void applyModeLook();
    void retitle();
    void saveScript();
    bool insertImageFile(const QString &path);

    ScriptController *m_controller = nullptr;
    int m_mode = 0;
    Script m_script;
    Script m_originalScript;
    QColor m_titleColor;
    int m_colorTarget = 0;
    QPushButton *m_backgroundTargetButton = nullptr;
    QPushButton *m_textTargetButton = nullptr;
    QWidget *m_swatchContainer = nullptr;
    QGridLayout *m_swatchGrid = nullptr;
    QList<QPushButton *> m_swatchButtons;
    QPushButton *m_noColorButton = nullptr;
    QPushButton *m_customColorButton = nullptr;
    bool m_swatchesPopulated = false;
    int m_swatchRow = 0;
    int m_swatchColumn = 0;
    AiOptimizationService *m_polishService = nullptr;
    QMenu *m_polishMenu = nullptr;
    QString m_polishStyle = QStringLiteral("general");
    MatchKeywordsLineEdit *m_matchKeywordsEdit = nullptr;
    CategoryScriptsProvider m_categoryScripts;
    QLabel *m_placeholderLabel = nullptr;
    QPointer<QWidget> m_contentViewport;
    QWidget *m_attachmentContainer = nullptr;
    QLabel *m_attachmentIconLabel = nullptr;
    QLabel *m_attachmentNameLabel = nullptr;
    QPushButton *m_selectAttachmentButton = nullptr;
    QPushButton *m_clearAttachmentButton = nullptr;
    QString m_attachmentPath;
    QString m_originalAttachmentPath;
    QLabel *m_floatingStatusLabel = nullptr;
    QLabel *m_tempCategoryHintLabel = nullptr;
    QTimer *m_statusTimer = nullptr;
    bool m_isSaving = false;
    // A warning stays readable for its whole time: a plain status that
    // comes meanwhile waits here and follows it.
    QString m_shownWarning;
    QString m_statusAfterWarning;
    bool m_lowerSectionBuilt = false;

    // The form.
    QVBoxLayout *m_mainLayout = nullptr;
    QHBoxLayout *m_titleHeaderLayout = nullptr;
    QHBoxLayout *m_colorButtonsLayout = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QHBoxLayout *m_toolbarLayout = nullptr;
    QFrame *m_toolbarFrame = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLineEdit *m_titleLineEdit = nullptr;
    QLabel *m_contentLabel = nullptr;
    QPushButton *m_undoButton = nullptr;
    QPushButton *m_redoButton = nullptr;
    QPushButton *m_insertImageButton = nullptr;
    QPushButton *m_emojiButton = nullptr;
    QPushButton *m_insertSeparatorButton = nullptr;
    QPushButton *m_aiOptimizeButton = nullptr;
    ImagePasteTextEdit *m_contentTextEdit = nullptr;
    QLabel *m_categoryLabel = nullptr;
    QComboBox *m_categoryComboBox = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    std::function<QString()> m_titleText;
};

Q_DECLARE_METATYPE(ScriptDialog::EditChanges)
