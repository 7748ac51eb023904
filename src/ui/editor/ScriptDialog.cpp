#include "ui/editor/ScriptDialog.h"

#include "ai/AiOptimizationService.h"
#include "core/AppSettings.h"
#include "core/CustomMessageBox.h"
#include "core/Global.h"
#include "core/ScriptTitleIcons.h"
#include "core/StyleHelpers.h"
#include "core/Translations.h"
#include "core/WindowPlacement.h"
#include "sending/ScriptController.h"
#include "storage/ImageFileManager.h"
#include "ui/editor/ColorDialog.h"
#include "ui/editor/EmojiPickerDialog.h"
#include "ui/editor/ImagePasteTextEdit.h"
#include "ui/editor/MatchKeywordsLineEdit.h"
#include "ui/panels/PanelText.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QMessageBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QStandardPaths>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSeparator = QStringLiteral("#分段#");
constexpr int kStoreLimitKb = 2048;
// The editor keeps every picture it stores within the bound the cloud takes.
static_assert(qint64(kStoreLimitKb) * 1024 <= picturebound::kMaxPictureBytes);

const QRegularExpression &imgTagPattern()
{
    static const QRegularExpression re(QStringLiteral("<img\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString fileNamePart(const QString &value)
{
    const int slash = std::max(value.lastIndexOf(QLatin1Char('/')), value.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? value : value.mid(slash + 1);
}

// The displayed size of a stored picture, read from its header only.
QSize storedImageSize(const QString &name)
{
    QImageReader reader(ImageFileManager::instance()->resolveImagePath(name));
    return ImagePasteTextEdit::thumbnailSize(reader.size());
}

QString neutralLook()
{
    return QStringLiteral("QLabel#floatingStatusLabel { background: rgba(255, 255, 255, 0.95); color: #333333;"
                          " border: 1px solid rgba(200, 200, 200, 0.6); border-radius: 8px; font-size: 14px;"
                          " font-weight: 500; padding: 12px 24px; }");
}
QString errorLook()
{
    return QStringLiteral("QLabel#floatingStatusLabel { background: rgba(255, 240, 240, 0.95); color: #D32F2F;"
                          " border: 1px solid rgba(244, 67, 54, 0.4); border-radius: 8px; font-size: 14px;"
                          " font-weight: 500; padding: 12px 24px; }");
}
QString warningLook()
{
    return QStringLiteral("QLabel#floatingStatusLabel { background: rgba(255, 248, 225, 0.95); color: #E65100;"
                          " border: 1px solid rgba(255, 152, 0, 0.45); border-radius: 8px; font-size: 14px;"
                          " font-weight: 500; padding: 12px 24px; }");
}

} // namespace

ScriptDialog::ScriptDialog(ScriptController *controller, int mode, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
    , m_mode(mode)
{
    qRegisterMetaType<ScriptDialog::EditChanges>("ScriptDialog::EditChanges");
    m_polishService = new AiOptimizationService(this);
    setupForm();
    initializeUi();
    setupConnections();
    connect(m_polishService, &AiOptimizationService::optimizationFinished, this,
            [this](bool success, const QString &text, const QString &error) {
                onAiOptimizeFinished(success, text, error);
            });
}

ScriptDialog::~ScriptDialog()
{
    m_polishService->cancelOptimization();
    if (m_statusTimer)
        m_statusTimer->stop();
}

// ---------------------------------------------------------------- Form ----

void ScriptDialog::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ScriptDialog"));
    resize(680, 580);
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setObjectName(QStringLiteral("mainLayout"));
    m_mainLayout->setSpacing(10);
    m_mainLayout->setContentsMargins(15, 15, 15, 15);

    auto *titleSection = new QVBoxLayout;
    titleSection->setSpacing(6);
    m_titleHeaderLayout = new QHBoxLayout;
    m_titleHeaderLayout->setSpacing(6);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleHeaderLayout->addWidget(m_titleLabel);
    titleSection->addLayout(m_titleHeaderLayout);
    auto *titleLayout = new QHBoxLayout;
    titleLayout->setSpacing(8);
    m_titleLineEdit = new QLineEdit(this);
    m_titleLineEdit->setObjectName(QStringLiteral("titleLineEdit"));
    titleLayout->addWidget(m_titleLineEdit);
    m_colorButtonsLayout = new QHBoxLayout;
    m_colorButtonsLayout->setSpacing(5);
    titleLayout->addLayout(m_colorButtonsLayout);
    titleSection->addLayout(titleLayout);
    m_mainLayout->addLayout(titleSection);

    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setSpacing(0);
    m_toolbarFrame = new QFrame(this);
    m_toolbarFrame->setObjectName(QStringLiteral("toolbarFrame"));
    m_toolbarLayout = new QHBoxLayout(m_toolbarFrame);
    m_toolbarLayout->setSpacing(8);
    m_toolbarLayout->setContentsMargins(5, 5, 5, 5);
    m_contentLabel = new QLabel(m_toolbarFrame);
    m_contentLabel->setObjectName(QStringLiteral("contentLabel"));
    m_toolbarLayout->addWidget(m_contentLabel);
    auto makeButton = [this](const char *name) {
        auto *button = new QPushButton(m_toolbarFrame);
        button->setObjectName(QLatin1String(name));
        m_toolbarLayout->addWidget(button);
        return button;
    };
    m_undoButton = makeButton("undoButton");
    m_redoButton = makeButton("redoButton");
    m_insertImageButton = makeButton("insertImageButton");
    m_emojiButton = makeButton("emojiButton");
    m_insertSeparatorButton = makeButton("insertSeparatorButton");
    m_aiOptimizeButton = makeButton("aiOptimizeButton");
    m_toolbarLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_contentLayout->addWidget(m_toolbarFrame);
    m_contentTextEdit = new ImagePasteTextEdit(this);
    m_contentTextEdit->setObjectName(QStringLiteral("contentTextEdit"));
    m_contentLayout->addWidget(m_contentTextEdit);
    m_mainLayout->addLayout(m_contentLayout);

    auto *bottom = new QHBoxLayout;
    m_categoryLabel = new QLabel(this);
    m_categoryLabel->setObjectName(QStringLiteral("categoryLabel"));
    bottom->addWidget(m_categoryLabel);
    m_categoryComboBox = new QComboBox(this);
    m_categoryComboBox->setObjectName(QStringLiteral("categoryComboBox"));
    bottom->addWidget(m_categoryComboBox);
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_saveButton = new QPushButton(this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    bottom->addWidget(m_saveButton);
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    bottom->addWidget(m_cancelButton);
    m_mainLayout->addLayout(bottom);
    // The editor is built once and shown again: its texts follow a language
    // switch made while it is hidden.
    keepTranslated(this, [this] {
        retitle();
        m_titleLabel->setText(tr("标题（可不填）"));
        m_contentLabel->setText(tr("内容："));
        m_categoryLabel->setText(tr("分类："));
        m_saveButton->setText(tr("保存"));
        m_cancelButton->setText(tr("取消"));
    });
}

void ScriptDialog::applyStyleSheet()
{
    static bool loaded = false;
    static QString cached;
    if (!loaded) {
        QFile file(QStringLiteral(":/styles/scriptdialog.qss"));
        if (file.open(QIODevice::ReadOnly))
            cached = QString::fromUtf8(file.readAll());
        loaded = true;
    }
    if (!cached.isEmpty())
        setStyleSheet(cached);
}

void ScriptDialog::applyModeLook()
{
    setWindowIcon(QIcon(m_mode == 1 ? QStringLiteral(":/icons/edit.svg") : QStringLiteral(":/icons/add.svg")));
    m_titleText = nullptr;
    retitle();
}

void ScriptDialog::setTitleText(std::function<QString()> title)
{
    m_titleText = std::move(title);
    retitle();
}

void ScriptDialog::retitle()
{
    setWindowTitle(m_titleText ? m_titleText() : m_mode == 1 ? tr("编辑话术") : tr("添加话术"));
}

void ScriptDialog::initializeUi()
{
    applyStyleSheet();
    applyModeLook();

    m_tempCategoryHintLabel = new QLabel(this);
    m_tempCategoryHintLabel->setObjectName(QStringLiteral("tempCategoryHintLabel"));
    m_tempCategoryHintLabel->setWordWrap(true);
    m_tempCategoryHintLabel->hide();
    m_mainLayout->insertWidget(0, m_tempCategoryHintLabel);

    auto *titleIcon = new QLabel(this);
    titleIcon->setPixmap(QIcon(QStringLiteral(":/icons/title.svg")).pixmap(16, 16));
    titleIcon->setFixedSize(16, 16);
    m_titleHeaderLayout->insertWidget(0, titleIcon, 0, Qt::AlignVCenter);

    m_toolbarFrame->setFrameShape(QFrame::NoFrame);
    setupToolbar();

    m_saveButton->setStyleSheet(primaryButtonStyle());
    m_saveButton->setMinimumSize(80, 26);
    m_cancelButton->setStyleSheet(secondaryButtonStyle());
    m_cancelButton->setMinimumSize(60, 26);

    m_contentTextEdit->installEventFilter(this);
    m_contentTextEdit->setMinimumHeight(200);
    m_contentLayout->setStretchFactor(m_contentTextEdit, 2);

    m_contentViewport = m_contentTextEdit->viewport();
    m_placeholderLabel = new QLabel(m_contentViewport);
    m_placeholderLabel->setObjectName(QStringLiteral("contentPlaceholderLabel"));
    m_placeholderLabel->setWordWrap(true);
    m_placeholderLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_placeholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_contentViewport->installEventFilter(this);
    keepTranslated(this, [this] {
        m_tempCategoryHintLabel->setText(
            tr("💡 提示：AI推荐（临时）分类仅用于预览，无法在此创建和保存话术。请选择下方正式分类保存。"));
        m_placeholderLabel->setText(tr("💡 建议：文字和图片请勿混排，先写完所有文字，再统一添加图片"));
    });
    updateContentPlaceholder();
}

void ScriptDialog::setupToolbar()
{
    auto *icon = new QLabel(m_toolbarFrame);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/copy_text.svg")).pixmap(16, 16));
    m_toolbarLayout->insertWidget(0, icon, 0, Qt::AlignVCenter);

    m_undoButton->setIcon(QIcon(QStringLiteral(":/icons/undo.png")));
    m_redoButton->setIcon(QIcon(QStringLiteral(":/icons/redo.png")));
    m_insertImageButton->setIcon(QIcon(QStringLiteral(":/icons/image.png")));
    m_emojiButton->setIcon(QIcon(QStringLiteral(":/icons/emoji.png")));
    m_insertSeparatorButton->setIcon(QIcon(QStringLiteral(":/icons/separator.svg")));
    m_aiOptimizeButton->setIcon(QIcon(QStringLiteral(":/icons/ai_optimize.svg")));
    if (!m_polishMenu) {
        m_polishMenu = new QMenu(this);
        for (const char *style : {"general", "business", "casual", "literary"})
            m_polishMenu->addAction(QString())->setData(QLatin1String(style));
        connect(m_polishMenu, &QMenu::triggered, this, [this](QAction *action) {
            if (action)
                polishWithStyle(action->data().toString());
        });
    }
    m_aiOptimizeButton->setMenu(m_polishMenu);
    keepTranslated(m_toolbarFrame, [this] {
        m_undoButton->setToolTip(tr("撤销"));
        m_redoButton->setToolTip(tr("重做"));
        m_insertImageButton->setToolTip(tr("插入图片"));
        m_emojiButton->setToolTip(tr("插入表情"));
        m_insertSeparatorButton->setToolTip(tr("插入分段符 - 发送时自动分段"));
        m_insertSeparatorButton->setText(tr("分段"));
        m_aiOptimizeButton->setToolTip(tr("AI润色"));
        m_aiOptimizeButton->setText(tr("AI文本润色"));
        // The menu's entries in the order they were added above.
        const QStringList styleNames{tr("更通用"), tr("更商务"), tr("更口语"), tr("更文学")};
        const QList<QAction *> actions = m_polishMenu->actions();
        for (int i = 0; i < actions.size() && i < styleNames.size(); ++i)
            actions.at(i)->setText(styleNames.at(i));
    });

    connect(m_undoButton, &QPushButton::clicked, m_contentTextEdit, &QTextEdit::undo);
    connect(m_redoButton, &QPushButton::clicked, m_contentTextEdit, &QTextEdit::redo);
    connect(m_contentTextEdit, &QTextEdit::undoAvailable, m_undoButton, &QWidget::setEnabled);
    connect(m_contentTextEdit, &QTextEdit::redoAvailable, m_redoButton, &QWidget::setEnabled);
    m_undoButton->setEnabled(m_contentTextEdit->document()->isUndoAvailable());
    m_redoButton->setEnabled(m_contentTextEdit->document()->isRedoAvailable());
}

void ScriptDialog::setupConnections()
{
    connect(m_saveButton, &QPushButton::clicked, this, &ScriptDialog::onSaveButtonClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &ScriptDialog::onCancelButtonClicked);
    connect(m_insertImageButton, &QPushButton::clicked, this, &ScriptDialog::onInsertImageButtonClicked);
    connect(m_insertSeparatorButton, &QPushButton::clicked, this, &ScriptDialog::onInsertSeparatorButtonClicked);
    connect(m_emojiButton, &QPushButton::clicked, this, &ScriptDialog::onEmojiButtonClicked);
    connect(m_contentTextEdit, &ImagePasteTextEdit::imageInserted, this,
            [this](const QString &fileName) { m_script.addImageFile(fileName); });
    connect(m_contentTextEdit, &QTextEdit::textChanged, this, &ScriptDialog::updateContentPlaceholder);
    setModal(true);
    m_isSaving = false;
}

void ScriptDialog::buildLowerSection()
{
    if (m_lowerSectionBuilt)
        return;
    m_lowerSectionBuilt = true;
    setupTitleColorSection();

    m_attachmentContainer = new QWidget(this);
    auto *attachmentLayout = new QVBoxLayout(m_attachmentContainer);
    attachmentLayout->setContentsMargins(0, 10, 0, 10);
    attachmentLayout->setSpacing(6);
    auto *attachmentRow = new QHBoxLayout;
    attachmentRow->setContentsMargins(0, 0, 0, 0);
    attachmentRow->setSpacing(6);
    m_attachmentIconLabel = new QLabel(m_attachmentContainer);
    m_attachmentIconLabel->setPixmap(QIcon(QStringLiteral(":/icons/attachment.svg")).pixmap(16, 16));
    m_attachmentIconLabel->setFixedSize(16, 16);
    attachmentRow->addWidget(m_attachmentIconLabel, 0, Qt::AlignVCenter);
    m_attachmentNameLabel = new QLabel(m_attachmentContainer);
    m_attachmentNameLabel->setObjectName(QStringLiteral("attachmentNameLabel"));
    m_attachmentNameLabel->setTextFormat(Qt::PlainText);
    m_attachmentNameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    attachmentRow->addWidget(m_attachmentNameLabel, 1, Qt::AlignVCenter);
    m_selectAttachmentButton = new QPushButton(m_attachmentContainer);
    m_selectAttachmentButton->setObjectName(QStringLiteral("selectAttachmentBtn"));
    m_selectAttachmentButton->setFixedHeight(26);
    attachmentRow->addWidget(m_selectAttachmentButton, 0, Qt::AlignVCenter);
    m_clearAttachmentButton = new QPushButton(m_attachmentContainer);
    m_clearAttachmentButton->setObjectName(QStringLiteral("clearAttachmentBtn"));
    m_clearAttachmentButton->setFixedHeight(26);
    m_clearAttachmentButton->hide();
    attachmentRow->addWidget(m_clearAttachmentButton, 0, Qt::AlignVCenter);
    attachmentLayout->addLayout(attachmentRow);
    auto *localHint = new QLabel(m_attachmentContainer);
    localHint->setObjectName(QStringLiteral("attachmentHintLabel"));
    localHint->setWordWrap(true);
    attachmentLayout->addWidget(localHint);
    auto *platformHint = new QLabel(m_attachmentContainer);
    platformHint->setObjectName(QStringLiteral("attachmentPlatformHintLabel"));
    platformHint->setWordWrap(true);
    attachmentLayout->addWidget(platformHint);
    connect(m_selectAttachmentButton, &QPushButton::clicked, this, &ScriptDialog::onSelectAttachmentClicked);
    connect(m_clearAttachmentButton, &QPushButton::clicked, this, &ScriptDialog::onClearAttachmentClicked);
    m_contentLayout->addWidget(m_attachmentContainer);
    keepTranslated(m_attachmentContainer, [this, localHint, platformHint] {
        m_clearAttachmentButton->setText(tr("删除附件"));
        localHint->setText(ScriptAttachmentHints::localFileHint());
        platformHint->setText(ScriptAttachmentHints::pinduoduoHint());
        updateAttachmentDisplay();
    });

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 20, 0, 0);
    headerLayout->setSpacing(6);
    auto *questionIcon = new QLabel(header);
    questionIcon->setPixmap(QIcon(QStringLiteral(":/icons/question.svg")).pixmap(16, 16));
    questionIcon->setFixedSize(16, 16);
    headerLayout->addWidget(questionIcon, 0, Qt::AlignVCenter);
    auto *keywordsLabel = new QLabel(header);
    keywordsLabel->setObjectName(QStringLiteral("matchKeywordsLabel"));
    keywordsLabel->setTextFormat(Qt::RichText);
    headerLayout->addWidget(keywordsLabel, 0, Qt::AlignVCenter);
    headerLayout->addStretch();
    m_contentLayout->addWidget(header);
    keepTranslated(header, [keywordsLabel] {
        keywordsLabel->setText(
            QStringLiteral("<span style='font-size:13px;'>%1</span> <span style='color:#707377; font-size: 13px; "
                           "font-weight:normal;'>%2</span>")
                .arg(tr("客户问法（关键词）-选填：").toHtmlEscaped(),
                     tr("填写客户常见问法，便于搜索；多条问法可对应同一话术。").toHtmlEscaped()));
    });

    auto *editRow = new QWidget(this);
    auto *editLayout = new QHBoxLayout(editRow);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->setSpacing(8);
    m_matchKeywordsEdit = new MatchKeywordsLineEdit(editRow);
    m_matchKeywordsEdit->setObjectName(QStringLiteral("matchKeywordsEdit"));
    m_matchKeywordsEdit->setClearButtonEnabled(true);
    editLayout->addWidget(m_matchKeywordsEdit, 1);
    auto *expand = new QToolButton(editRow);
    expand->setObjectName(QStringLiteral("matchKeywordsExpandBtn"));
    expand->setCursor(Qt::PointingHandCursor);
    expand->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    expand->setFixedHeight(34);
    keepTranslated(editRow, [this, expand] {
        m_matchKeywordsEdit->setPlaceholderText(tr("最多20条，逗号分隔；每条2～10字。示例：什么时候发货，几天能到"));
        expand->setText(tr("展开编辑"));
        expand->setToolTip(tr("展开编辑多条问法"));
        expand->setFixedWidth(expand->fontMetrics().horizontalAdvance(expand->text()) + 14);
    });
    connect(expand, &QToolButton::clicked, this, &ScriptDialog::openKeywordEditor);
    editLayout->addWidget(expand, 0, Qt::AlignVCenter);
    m_contentLayout->addWidget(editRow);

    m_floatingStatusLabel = new QLabel(this);
    m_floatingStatusLabel->setObjectName(QStringLiteral("floatingStatusLabel"));
    m_floatingStatusLabel->setWordWrap(true);
    m_floatingStatusLabel->setAlignment(Qt::AlignCenter);
    m_floatingStatusLabel->setTextFormat(Qt::PlainText);
    m_floatingStatusLabel->setStyleSheet(neutralLook());
    m_floatingStatusLabel->hide();
    m_statusTimer = new QTimer(this);
    m_statusTimer->setSingleShot(true);
    connect(m_statusTimer, &QTimer::timeout, this, &ScriptDialog::hideFloatingStatus);

    m_categoryComboBox->setEnabled(true);
}

void ScriptDialog::updateContentPlaceholder()
{
    if (!m_contentTextEdit || !m_placeholderLabel || !m_contentViewport)
        return;
    const bool empty = m_contentTextEdit->toPlainText().trimmed().isEmpty();
    m_placeholderLabel->setVisible(empty && !m_contentTextEdit->hasFocus());
    m_placeholderLabel->setGeometry(8, 8, std::max(80, m_contentViewport->width() - 16),
                                    std::max(40, m_contentViewport->height() - 16));
}

bool ScriptDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        const QString tip = watched->property("forcedToolTip").toString();
        if (!tip.isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, this);
            return true;
        }
    }
    if ((watched == m_contentTextEdit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        || (watched == m_contentViewport && event->type() == QEvent::Resize)) {
        updateContentPlaceholder();
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

void ScriptDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    refreshSwatches();
    QDialog::showEvent(event);
}

// -------------------------------------------------------------- Opening ----

void ScriptDialog::setEditMode(int mode)
{
    buildLowerSection();
    m_polishService->cancelOptimization();
    if (m_statusTimer)
        m_statusTimer->stop();
    // A reused dialog must never stay disabled by a run that ended while it
    // was hidden.
    m_isSaving = false;
    hideFloatingStatus();
    setEnabled(true);
    m_tempCategoryHintLabel->hide();
    m_mode = mode;
    m_script = Script();
    m_originalScript = Script();
    m_originalAttachmentPath.clear();
    m_attachmentPath.clear();
    m_polishStyle = QStringLiteral("general");
    applyModeLook();
    m_titleLineEdit->clear();
    m_contentTextEdit->clear();
    if (m_matchKeywordsEdit)
        m_matchKeywordsEdit->clear();
    if (m_mode != 1)
        m_script.textColor = ColorDialog::normalizeHexColor(AppSettings::instance().defaultScriptTitleTextColor());
    if (m_backgroundTargetButton) {
        m_backgroundTargetButton->setChecked(true);
        setColorTarget(0, true);
    }
    const QString background = initialTitleColor();
    m_titleColor = ColorDialog::applyColorStyle(m_titleLineEdit, background, m_script.textColor);
    ColorDialog::rememberCustomColor(background);
    refreshSwatches();
    refreshTitlePreview();
    updateAttachmentDisplay();
    updateContentPlaceholder();
}

void ScriptDialog::setCategories(const QList<Category> &categories, int currentId)
{
    m_categoryComboBox->clear();
    for (const Category &category : categories)
        m_categoryComboBox->addItem(category.name, category.id);
    if (currentId == -1)
        return;
    const int index = m_categoryComboBox->findData(currentId);
    if (index >= 0)
        m_categoryComboBox->setCurrentIndex(index);
}

void ScriptDialog::setTempCategoryHintVisible(bool visible)
{
    m_tempCategoryHintLabel->setVisible(visible);
}

int ScriptDialog::currentCategoryId() const
{
    return m_categoryComboBox->count() == 0 ? 0 : m_categoryComboBox->currentData().toInt();
}

int ScriptDialog::prepareAndExec()
{
    buildLowerSection();
    if (m_swatchGrid && !m_swatchesPopulated) {
        m_swatchesPopulated = true;
        rebuildSwatches();
        refreshSwatches();
    }
    centerDialogOnMainWindow(this);
    return exec();
}

void ScriptDialog::polishWithStyle(const QString &styleKey)
{
    m_polishStyle = styleKey;
    onAiOptimizeButtonClicked();
}

void ScriptDialog::onAiOptimizeButtonClicked()
{
    if (m_isSaving)
        return;
    const QString text = m_contentTextEdit->toPlainText();
    if (text.trimmed().isEmpty()) {
        CustomMessageBox::information(this, tr("提示"), tr("请先输入一些文本内容再进行AI优化。"));
        return;
    }
    if (text.size() > AiOptimizationService::kMaxTextLength) {
        CustomMessageBox::warning(this, tr("提示"), tr("文本内容过长，请控制在5000字符以内。"));
        return;
    }
    m_isSaving = true;
    setEnabled(false);
    showFloatingStatus(tr("AI正在使用%1模式润色文本，请稍候...")
                           .arg(AiOptimizationService::polishTypeLabel(m_polishStyle)));
    m_polishService->optimizeText(text, m_polishStyle);
}

void ScriptDialog::onAiOptimizeFinished(bool success, const QString &optimizedText, const QString &errorMessage)
{
    if (!isVisible()) {
        // Closed while the request ran: the answer is dropped, and the next
        // opening finds the dialog usable.
        m_isSaving = false;
        setEnabled(true);
        return;
    }
    m_isSaving = false;
    setEnabled(true);
    hideFloatingStatus();
    if (!success || optimizedText.isEmpty()) {
        const QString message = errorMessage.isEmpty() ? tr("AI润色失败，请稍后重试。") : errorMessage;
        showFloatingStatusError(message);
        qWarning() << "AI润色失败:" << message;
        return;
    }
    const QStringList names = currentImageNames();
    // The polished text comes from the cloud: it goes in as plain text, so
    // no markup in it can reach the document; the body's pictures follow,
    // each once, on lines of their own.
    // One edit block over the whole body: a single undo brings the text as
    // it was before the polish back (clearing the edit would drop its undo
    // history).
    QTextCursor cursor(m_contentTextEdit->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // The body's image placeholders may come back inside the text: the
    // pictures are added below, so they are dropped here.
    cursor.insertText(stripInvisible(optimizedText));
    ImageFileManager *store = ImageFileManager::instance();
    for (const QString &name : names) {
        cursor.insertText(QStringLiteral("\n"));
        cursor.insertHtml(ImagePasteTextEdit::imageTag(store->getImageUrl(name), storedImageSize(name), name));
    }
    cursor.endEditBlock();
    showFloatingStatus(tr("AI润色完成！"));
    QTimer::singleShot(2000, this, &ScriptDialog::hideFloatingStatus);
}

void ScriptDialog::onCancelButtonClicked()
{
    if (m_isSaving)
        return;
    reject();
}

// ------------------------------------------------------- Body document ----

void ScriptDialog::setScriptContent(const Script &script)
{
    buildLowerSection();
    m_script = script;
    m_originalScript = script;
    m_titleLineEdit->setText(script.title);
    if (m_matchKeywordsEdit)
        m_matchKeywordsEdit->setText(Global::splitTags(script.matchKeywords).join(QStringLiteral("，")));

    const QJsonArray items = m_script.contentItems();
    m_contentTextEdit->clear();
    if (items.isEmpty()) {
        if (!script.plainContent.isEmpty())
            m_contentTextEdit->setPlainText(script.plainContent);
    } else {
        QTextCursor cursor(m_contentTextEdit->document());
        cursor.movePosition(QTextCursor::End);
        ImageFileManager *store = ImageFileManager::instance();
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            const int type = item.value(QStringLiteral("type")).toInt(0);
            const QString text = item.value(QStringLiteral("value")).toString();
            if (type == 1) {
                cursor.insertText(text);
            } else if (type == 2) {
                // Names come from stored (possibly synced) content: only a
                // stored image name becomes a tag, escaped.
                if (!ImageFileManager::isStoredImageName(text))
                    continue;
                const QSize size = storedImageSize(text);
                cursor.insertHtml(ImagePasteTextEdit::imageTag(store->getImageUrl(text), size, text));
            }
        }
    }

    // Loading is no edit the user could undo.
    m_contentTextEdit->document()->clearUndoRedoStacks();

    if (m_mode != 1 && m_script.textColor.isEmpty())
        m_script.textColor = ColorDialog::normalizeHexColor(AppSettings::instance().defaultScriptTitleTextColor());
    const QString background = initialTitleColor();
    m_titleColor = ColorDialog::applyColorStyle(m_titleLineEdit, background, m_script.textColor);
    ColorDialog::rememberCustomColor(background);
    refreshSwatches();
    refreshTitlePreview();
    refreshSwatches();

    m_originalAttachmentPath = script.attachmentFile;
    m_attachmentPath = script.attachmentFile;
    updateAttachmentDisplay();

    if (m_mode == 1 && script.categoryId > 0) {
        const int index = m_categoryComboBox->findData(script.categoryId);
        if (index >= 0)
            m_categoryComboBox->setCurrentIndex(index);
    }
    updateContentPlaceholder();
}

QString ScriptDialog::stripInvisible(QString text)
{
    for (QChar c : {QChar(0xFFFC), QChar(0xFFFD), QChar(0x200B), QChar(0x200C), QChar(0x200D), QChar(0xFEFF)})
        text.remove(c);
    return text;
}

void ScriptDialog::appendTextItems(QJsonArray &items, const QString &text)
{
    if (text.isEmpty())
        return;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).isEmpty())
            items.append(QJsonObject{{QStringLiteral("type"), 1}, {QStringLiteral("value"), lines.at(i)}});
        if (i + 1 < lines.size())
            items.append(QJsonObject{{QStringLiteral("type"), 1}, {QStringLiteral("value"), QStringLiteral("\n")}});
    }
}

QString ScriptDialog::imageNameFromTag(const QString &tag, const QStringList &keptNames)
{
    static const QRegularExpression dq(QStringLiteral("data-filename\\s*=\\s*\"([^\"]+)\""),
                                       QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sq(QStringLiteral("data-filename\\s*=\\s*'([^']+)'"),
                                       QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression srcDq(QStringLiteral("src\\s*=\\s*\"([^\"]+)\""),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression srcSq(QStringLiteral("src\\s*=\\s*'([^']+)'"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString name;
    QRegularExpressionMatch m = dq.match(tag);
    if (!m.hasMatch())
        m = sq.match(tag);
    if (m.hasMatch() && !m.captured(1).trimmed().isEmpty()) {
        name = fileNamePart(m.captured(1).trimmed());
    } else {
        m = srcDq.match(tag);
        if (!m.hasMatch())
            m = srcSq.match(tag);
        const QString src = m.hasMatch() ? m.captured(1).trimmed() : QString();
        if (src.isEmpty() || src.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
            return QString();
        if (src.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QString local = QUrl(src, QUrl::TolerantMode).toLocalFile();
            name = local.isEmpty() ? fileNamePart(QUrl::fromPercentEncoding(src.toUtf8()).replace('\\', '/'))
                                   : fileNamePart(local);
        } else {
            name = fileNamePart(QUrl::fromPercentEncoding(src.toUtf8()).replace('\\', '/'));
        }
    }
    // Only pictures of the user's image store count: a tag from pasted or
    // synced content must not make a save upload some other file.
    if (!ImageFileManager::isStoredImageName(name))
        return QString();
    if (!keptNames.contains(name) && !ImageFileManager::instance()->imageExists(name))
        return QString();
    return name;
}

QStringList ScriptDialog::loadedImageNames() const
{
    QStringList names = m_originalScript.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    const QJsonArray items = m_originalScript.contentItems();
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        const QString name = item.value(QStringLiteral("value")).toString();
        if (item.value(QStringLiteral("type")).toInt() == 2 && !names.contains(name))
            names.append(name);
    }
    return names;
}

QStringList ScriptDialog::tagImageNames(const QString &html) const
{
    const QStringList kept = loadedImageNames();
    QStringList names;
    auto it = imgTagPattern().globalMatch(html);
    while (it.hasNext())
        names.append(imageNameFromTag(it.next().captured(0), kept));
    return names;
}

QJsonArray ScriptDialog::buildContentItems(const QString &html) const
{
    // Each img tag is one object character of the plain text, in the same
    // order: the n-th marker is paired with the n-th tag's own name, and a
    // tag without a picture to keep leaves its marker empty.
    const QStringList names = tagImageNames(html);
    QJsonArray items;
    const QString plain = m_contentTextEdit->toPlainText();
    if (std::all_of(names.cbegin(), names.cend(), [](const QString &name) { return name.isEmpty(); })) {
        appendTextItems(items, stripInvisible(plain));
        return items;
    }
    const QStringList pieces = plain.split(QChar(0xFFFC));
    for (int i = 0; i < pieces.size(); ++i) {
        const QString piece = stripInvisible(pieces.at(i));
        if (!piece.isEmpty())
            appendTextItems(items, piece);
        if (i < names.size() && !names.at(i).isEmpty())
            items.append(QJsonObject{{QStringLiteral("type"), 2}, {QStringLiteral("value"), names.at(i)}});
    }
    return items;
}

QStringList ScriptDialog::currentImageNames() const
{
    QStringList names;
    for (const QString &name : tagImageNames(m_contentTextEdit->toHtml())) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

QStringList ScriptDialog::supportedImageFormats()
{
    return {QStringLiteral("PNG"), QStringLiteral("JPG"), QStringLiteral("JPEG"), QStringLiteral("BMP"),
            QStringLiteral("WEBP")};
}

bool ScriptDialog::isSupportedImage(const QByteArray &data, const QString &filePath)
{
    if (!data.isEmpty()) {
        if (data.startsWith(QByteArray::fromHex("89504E470D0A1A0A")) || data.startsWith(QByteArray::fromHex("FFD8FF"))
            || data.startsWith("BM") || (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP"))
            return true;
    }
    if (filePath.isEmpty())
        return false;
    if (!supportedImageFormats().contains(QFileInfo(filePath).suffix().toUpper()))
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    return !head.isEmpty() && isSupportedImage(head, QString());
}

QString ScriptDialog::storeDataUriImages(const QString &html)
{
    // Pictures that reach the body as data URIs are converted when they are
    // inserted (the pasting editor stores them); this only records the
    // stored names the body refers to.
    for (const QString &name : tagImageNames(html)) {
        if (!name.isEmpty())
            m_script.addImageFile(name);
    }
    return html;
}

bool ScriptDialog::insertImageFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        CustomMessageBox::warning(this, tr("错误"), tr("无法读取文件"));
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (!isSupportedImage(bytes, path)) {
        CustomMessageBox::warning(this, tr("格式错误"),
                                  tr("选择的文件不是有效的图片格式，或者文件已损坏。\n支持的格式：PNG、JPG、JPEG、BMP、"
                                     "WEBP\n请选择正确的图片文件。"));
        return false;
    }
    QImage image;
    if (!image.loadFromData(bytes)) {
        CustomMessageBox::warning(this, tr("加载失败"), tr("无法加载图片文件，请检查文件是否损坏"));
        return false;
    }
    ImageFileManager *store = ImageFileManager::instance();
    // Written off the GUI thread; the dialog may be closed meanwhile.
    const QPointer<ScriptDialog> self(this);
    const QString name =
        store->saveImageSmart(bytes, QFileInfo(path).suffix(), kStoreLimitKb, ImageFileManager::WriteOn::OffThread);
    if (!self)
        return false;
    if (name.isEmpty()) {
        CustomMessageBox::warning(this, tr("错误"), tr("保存图片文件失败"));
        return false;
    }
    m_script.addImageFile(name);
    m_contentTextEdit->textCursor().insertHtml(
        ImagePasteTextEdit::imageTag(store->getImageUrl(name), ImagePasteTextEdit::thumbnailSize(image.size()), name));
    return true;
}

void ScriptDialog::onInsertImageButtonClicked()
{
    const QString path = QFileDialog::getOpenFileName(window(), tr("选择图片"), QString(),
                                                      tr("Images (*.png *.jpg *.jpeg *.bmp *.webp)"));
    if (!path.isEmpty())
        insertImageFile(path);
}

void ScriptDialog::onEmojiButtonClicked()
{
    EmojiPickerDialog picker(this);
    connect(&picker, &EmojiPickerDialog::emojiSelected, this,
            [this](const QString &emoji) { m_contentTextEdit->textCursor().insertText(emoji); });
    picker.exec();
}

void ScriptDialog::onInsertSeparatorButtonClicked()
{
    QTextCursor cursor = m_contentTextEdit->textCursor();
    if (cursor.isNull()) {
        cursor = QTextCursor(m_contentTextEdit->document());
        cursor.movePosition(QTextCursor::End);
    }
    cursor.insertText(kSeparator);
    m_contentTextEdit->setTextCursor(cursor);
    m_contentTextEdit->setFocus();
}

// ----------------------------------------------------------- Attachment ----

namespace {

// The canonical attachments folder with a trailing separator; empty without a user.
QString canonicalAttachmentsFolder()
{
    const QString folder = ImageFileManager::instance()->getAttachmentsDirectory();
    if (folder.isEmpty())
        return QString();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QString() : canonical + QLatin1Char('/');
}

bool insideAttachmentsFolder(const QString &path)
{
    const QString folder = canonicalAttachmentsFolder();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !folder.isEmpty() && !canonical.isEmpty() && canonical.startsWith(folder);
}

} // namespace

bool ScriptDialog::resolveAttachmentPath(const QString &path, QString *resolved)
{
    const QString found = ImageFileManager::instance()->resolveAttachmentPath(path);
    *resolved = found.isEmpty() ? path : found;
    return !found.isEmpty();
}

QString ScriptDialog::uniqueAttachmentTarget(const QString &folder, const QString &fileName)
{
    const QFileInfo info(fileName);
    QString target = folder + QLatin1Char('/') + fileName;
    for (int k = 1; QFileInfo::exists(target); ++k) {
        target = folder + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_%1").arg(k)
                 + (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
    }
    return target;
}

void ScriptDialog::updateAttachmentDisplay()
{
    if (!m_attachmentNameLabel)
        return;
    if (m_attachmentPath.isEmpty()) {
        m_attachmentNameLabel->setText(tr("暂无附件"));
        m_attachmentNameLabel->setStyleSheet(QStringLiteral("QLabel { color: #909399; font-size: 13px; }"));
        m_attachmentNameLabel->setToolTip(QString());
        m_selectAttachmentButton->setText(tr("选择文件"));
        m_clearAttachmentButton->hide();
        return;
    }
    QString resolved;
    const bool found = resolveAttachmentPath(m_attachmentPath, &resolved);
    const QString name = QFileInfo(QString(m_attachmentPath).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (found) {
        m_attachmentNameLabel->setText(name);
        m_attachmentNameLabel->setStyleSheet(QStringLiteral("QLabel { color: #4D6BFE; font-size: 13px; }"));
        m_attachmentNameLabel->setToolTip(plainToolTip(resolved));
        if (resolved != m_attachmentPath)
            m_attachmentPath = resolved;
    } else {
        m_attachmentNameLabel->setText(tr("%1 (本地文件未找到)").arg(name));
        m_attachmentNameLabel->setStyleSheet(QStringLiteral("QLabel { color: #E6A23C; font-size: 13px; }"));
        m_attachmentNameLabel->setToolTip(plainToolTip(m_attachmentPath));
    }
    m_selectAttachmentButton->setText(tr("重新选择"));
    m_clearAttachmentButton->show();
}

bool ScriptDialog::setAttachmentFromFile(const QString &chosenPath)
{
    const QString folder = ImageFileManager::instance()->getAttachmentsDirectory();
    if (folder.isEmpty() || !QFileInfo(chosenPath).isFile()) {
        showFloatingStatusError(tr("复制附件文件失败"));
        return false;
    }
    QString target = chosenPath;
    if (!insideAttachmentsFolder(chosenPath)) {
        target = uniqueAttachmentTarget(folder, QFileInfo(chosenPath).fileName());
        if (!QFile::copy(chosenPath, target)) {
            showFloatingStatusError(tr("复制附件文件失败"));
            return false;
        }
    }
    m_attachmentPath = target;
    updateAttachmentDisplay();
    return true;
}

void ScriptDialog::onSelectAttachmentClicked()
{
    const QString folder = ImageFileManager::instance()->getAttachmentsDirectory();
    const QString start =
        folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : folder;
    const QString chosen = QFileDialog::getOpenFileName(
        this, tr("选择附件文件"), start,
        tr("支持的附件格式 (*.txt *.pdf *.doc *.docx *.xls *.xlsx *.ppt *.pptx *.csv *.md *.zip *.rar *.7z *.mp4 "
           "*.mp3 *.wav *.json *.xml *.html *.sql *.py *.cpp *.h *.java)"));
    if (chosen.isEmpty())
        return;
    if (!insideAttachmentsFolder(chosen)) {
        const int answer = CustomMessageBox::question(
            this, tr("添加附件"),
            tr("将添加附件：%1").arg(QFileInfo(chosen).fileName()) + QStringLiteral("\n\n")
                + tr("文件将复制到附件库；发送时使用附件库中的副本。"),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer != QMessageBox::Ok)
            return;
    }
    setAttachmentFromFile(chosen);
}

void ScriptDialog::onClearAttachmentClicked()
{
    if (!m_attachmentPath.isEmpty())
        m_attachmentPath.clear();
    updateAttachmentDisplay();
    m_contentTextEdit->setFocus(Qt::OtherFocusReason);
}

// ------------------------------------------------------------- Keywords ----

QString ScriptDialog::validateMatchKeywords(const QString &text, QStringList *partsOut)
{
    const QStringList parts = Global::splitTags(text);
    if (partsOut)
        *partsOut = parts;
    if (text.isEmpty())
        return QString();
    if (parts.isEmpty())
        return tr("客户问法格式无效，请使用中英文逗号分隔有效内容");
    if (parts.size() > 20)
        return tr("用户问法最多允许20条，当前有%1条").arg(parts.size());
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    for (const QString &part : parts) {
        if (part.size() < 2)
            return tr("每条用户问法最少2个汉字，当前「%1」太短").arg(part);
        if (part.size() > 10)
            return tr("每条用户问法最多10个汉字，当前「%1」超出").arg(part.size() > 15 ? part.left(15) : part);
        if (digits.match(part).hasMatch())
            return tr("用户问法不能是纯数字，当前「%1」不符合").arg(part);
    }
    return QString();
}

namespace {

QString keywordKey(const QString &phrase)
{
    QString kept;
    for (const QChar c : phrase) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || (u >= 0x4E00 && u <= 0x9FFF))
            kept.append(c);
    }
    return Global::normalizeText(kept).toUpper();
}

} // namespace

QString ScriptDialog::keywordConflicts(const QString &text, const QList<Script> &scripts, int ownId)
{
    const QStringList parts = Global::splitTags(text);
    if (parts.isEmpty())
        return QString();
    QStringList own;
    for (const QString &part : parts)
        own.append(keywordKey(part));
    QStringList reports;
    QSet<QString> seen;
    bool stopped = false;
    for (const Script &other : scripts) {
        if (other.id == ownId || other.matchKeywords.trimmed().isEmpty())
            continue;
        for (const QString &phrase : Global::splitTags(other.matchKeywords)) {
            const QString k = keywordKey(phrase.trimmed());
            if (k.isEmpty())
                continue;
            for (int i = 0; i < own.size(); ++i) {
                if (own.at(i).isEmpty())
                    continue;
                const bool equal = own.at(i) == k;
                if (!equal && !own.at(i).contains(k) && !k.contains(own.at(i)))
                    continue;
                const QString pairKey = own.at(i) + QLatin1Char('|') + other.title + QLatin1Char('|') + k;
                if (seen.contains(pairKey))
                    continue;
                seen.insert(pairKey);
                reports.append((equal ? tr("「%1」与同分类话术「%2」中的「%3」相同")
                                      : tr("「%1」与同分类话术「%2」中的「%3」存在包含关系"))
                                   .arg(parts.at(i), other.title, phrase.trimmed()));
                if (reports.size() >= 3) {
                    stopped = true;
                    break;
                }
            }
            if (stopped)
                break;
        }
        if (stopped)
            break;
    }
    if (reports.isEmpty())
        return QString();
    QString joined = reports.join(QStringLiteral("；"));
    if (stopped)
        joined += tr("；等");
    return tr("提示：%1。AI 接管模式下将结合对话上下文选择话术；非 AI 模式按列表顺序优先发送靠前的话术。仍可保存。")
        .arg(joined);
}

QString ScriptDialog::checkKeywordConflicts(const QString &text) const
{
    if (Global::splitTags(text).isEmpty())
        return QString();
    // The chosen category's scripts: through the provider tests set, else the
    // send engine's store.
    if (m_categoryScripts)
        return keywordConflicts(text, m_categoryScripts(currentCategoryId()), m_script.id);
    if (m_controller)
        return keywordConflicts(text, m_controller->getScriptsByCategory(currentCategoryId()), m_script.id);
    return QString();
}

void ScriptDialog::openKeywordEditor()
{
    QDialog editor(this);
    editor.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint
                          | Qt::WindowCloseButtonHint);
    editor.setWindowTitle(tr("编辑客户问法"));
    editor.resize(500, 320);
    auto *layout = new QVBoxLayout(&editor);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto *hint = new QLabel(tr("每行一条，行末加逗号；也支持逗号分隔。最多20条，每条2～10字，不能纯数字。"), &editor);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #909399; font-size: 12px;"));
    layout->addWidget(hint);
    auto *text = new QPlainTextEdit(&editor);
    text->setObjectName(QStringLiteral("matchKeywordsPlainEdit"));
    text->setMinimumHeight(160);
    text->setMaximumHeight(260);
    text->setPlaceholderText(tr("什么时候发货，\n几天能到，\n发货时间，"));
    text->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: white; border: 1px solid #E2E5EB; border-radius: 4px; padding: 8px;"
        " font-size: 13px; }"
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 0px; border: none; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 50); min-height: 40px; border-radius: 3px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(0, 0, 0, 100); }"
        "QScrollBar::handle:vertical:pressed { background: rgba(0, 0, 0, 140); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    layout->addWidget(text, 1);
    auto *error = new QLabel(&editor);
    error->setObjectName(QStringLiteral("matchKeywordsError"));
    error->setWordWrap(true);
    error->setTextFormat(Qt::PlainText);
    error->setStyleSheet(QStringLiteral("color: #F56C6C; font-size: 12px;"));
    error->hide();
    layout->addWidget(error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("取消"), &editor);
    cancel->setStyleSheet(secondaryButtonStyle());
    cancel->setMinimumSize(60, 26);
    auto *ok = new QPushButton(tr("确定"), &editor);
    ok->setObjectName(QStringLiteral("matchKeywordsOk"));
    ok->setDefault(true);
    ok->setStyleSheet(primaryButtonStyle());
    ok->setMinimumSize(80, 26);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    QStringList lines;
    for (const QString &phrase : Global::splitTags(m_matchKeywordsEdit ? m_matchKeywordsEdit->text() : QString()))
        lines.append(phrase + QStringLiteral("，"));
    text->setPlainText(lines.join(QLatin1Char('\n')));

    connect(cancel, &QPushButton::clicked, &editor, &QDialog::reject);
    connect(ok, &QPushButton::clicked, &editor, [&] {
        const QString value = text->toPlainText().trimmed();
        const QString message = validateMatchKeywords(value);
        if (!message.isEmpty()) {
            error->setText(message);
            error->show();
            return;
        }
        if (m_matchKeywordsEdit)
            m_matchKeywordsEdit->setText(Global::splitTags(value).join(QStringLiteral("，")));
        editor.accept();
    });
    centerDialogOnMainWindow(&editor);
    editor.exec();
}

// ---------------------------------------------------------------- Save ----

void ScriptDialog::onSaveButtonClicked()
{
    saveScript();
}

void ScriptDialog::saveScript()
{
    if (m_isSaving)
        return;
    m_isSaving = true;
    const QString title = m_titleLineEdit->text().trimmed();
    const QString html = m_contentTextEdit->toHtml();
    const QString plain = stripInvisible(m_contentTextEdit->toPlainText()).trimmed();

    storeDataUriImages(html);
    const QJsonArray items = buildContentItems(html);
    bool hasImage = false;
    for (const QJsonValue &v : items)
        if (v.toObject().value(QStringLiteral("type")).toInt() == 2)
            hasImage = true;
    if (!hasImage && plain.isEmpty()) {
        showFloatingStatusError(tr("请输入话术内容"));
        m_isSaving = false;
        return;
    }

    m_script.jsonData = QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Indented));
    QString content;
    QStringList images;
    for (const QJsonValue &v : items) {
        const QJsonObject item = v.toObject();
        const QString value = item.value(QStringLiteral("value")).toString();
        if (item.value(QStringLiteral("type")).toInt() == 1)
            content += value;
        else if (!value.isEmpty())
            images.append(value);
    }
    m_script.plainContent = stripInvisible(content);
    m_script.imageFiles = images.isEmpty() ? QString() : images.join(QLatin1Char('|')) + QLatin1Char('|');
    m_script.title = title;

    const QString keywords = m_matchKeywordsEdit ? m_matchKeywordsEdit->text().trimmed() : QString();
    const QString keywordError = validateMatchKeywords(keywords);
    if (!keywordError.isEmpty()) {
        showFloatingStatusError(keywordError);
        m_isSaving = false;
        return;
    }
    const QString conflicts = checkKeywordConflicts(keywords);
    if (!conflicts.isEmpty())
        showFloatingStatusWarning(conflicts);
    m_script.matchKeywords = Global::splitTags(keywords).join(QLatin1Char('\n'));

    m_script.color = currentTitleBackground();
    m_script.textColor = ColorDialog::normalizeHexColor(m_script.textColor);
    m_script.categoryId = currentCategoryId();
    m_script.attachmentFile = m_attachmentPath;

    setEnabled(false);
    const EditChanges changes = computeEditChanges();
    showFloatingStatus(changes.addedImages.isEmpty() ? tr("正在保存...") : tr("正在上传..."));
    emit saveRequestedWithChanges(m_script, changes);
}

ScriptDialog::EditChanges ScriptDialog::computeEditChanges() const
{
    EditChanges changes;
    changes.contentChanged = m_mode != 1 || differsFromLoaded(m_script);
    if (m_mode != 1) {
        const QStringList names = m_script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        changes.imagesChanged = !names.isEmpty();
        changes.attachmentChanged = !m_attachmentPath.isEmpty();
        changes.addedImages = names;
        return changes;
    }
    const QStringList current = currentImageNames();
    const QStringList loaded = m_originalScript.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    changes.imagesChanged = current != loaded;
    for (const QString &name : current)
        if (!loaded.contains(name))
            changes.addedImages.append(name);
    for (const QString &name : loaded)
        if (!current.contains(name))
            changes.removedImages.append(name);
    changes.attachmentChanged = m_attachmentPath != m_originalAttachmentPath;
    return changes;
}

bool ScriptDialog::differsFromLoaded(const Script &script) const
{
    const Script &loaded = m_originalScript;
    return script.title != loaded.title || script.plainContent != loaded.plainContent
        || script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts)
               != loaded.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts)
        || script.contentItems() != loaded.contentItems() || script.matchKeywords != loaded.matchKeywords
        || script.color != loaded.color || script.textColor != loaded.textColor
        || script.categoryId != loaded.categoryId || script.attachmentFile != loaded.attachmentFile;
}

void ScriptDialog::onImageUploadProgress(int current, int total)
{
    if (total < 1) {
        qWarning() << "ScriptDialog::onImageUploadProgress - 无效的total数量:" << total;
        return;
    }
    if (current >= total)
        showFloatingStatus(tr("图片上传完成，正在保存话术..."));
    else if (total == 1)
        showFloatingStatus(tr("正在上传图片..."));
    else
        showFloatingStatus(tr("正在上传第%1张图片（共%2张）").arg(current + 1).arg(total));
}

void ScriptDialog::onSaveFinished(bool success, const QString &message)
{
    // A warning still on screen outlives the dialog, which closes after a
    // successful save: the main window shows it for its full time.
    if (success && !m_shownWarning.isEmpty() && m_statusTimer && m_statusTimer->isActive())
        showFloatingTip(parentWidget() ? parentWidget()->window() : nullptr, m_shownWarning, 4000);
    m_isSaving = false;
    m_statusAfterWarning.clear();
    m_shownWarning.clear();
    hideFloatingStatus();
    setEnabled(true);
    if (success) {
        if (m_statusTimer)
            m_statusTimer->stop();
        showFloatingStatus(message.isEmpty() ? tr("保存成功！") : message);
        return;
    }
    qWarning() << "ScriptDialog: 保存失败，显示错误信息";
    showFloatingStatusError(message.isEmpty() ? tr("保存失败，请检查网络连接") : message);
}

// ------------------------------------------------------- Status label ----

void ScriptDialog::showFloatingStatus(const QString &text)
{
    if (!m_statusTimer) {
        qWarning() << "ScriptDialog::showFloatingStatus - m_statusTimer为空，跳过定时器操作";
        return;
    }
    if (!m_floatingStatusLabel) {
        qWarning() << "ScriptDialog::showFloatingStatus - m_floatingStatusLabel为空，跳过显示";
        return;
    }
    if (!m_shownWarning.isEmpty() && m_statusTimer->isActive()) {
        m_statusAfterWarning = text;
        return;
    }
    m_shownWarning.clear();
    m_statusAfterWarning.clear();
    m_floatingStatusLabel->setStyleSheet(neutralLook());
    m_floatingStatusLabel->setText(text);
    positionFloatingStatus();
    m_floatingStatusLabel->show();
    m_floatingStatusLabel->raise();
    if (m_isSaving)
        m_floatingStatusLabel->setEnabled(true);
    m_statusTimer->stop();
}

void ScriptDialog::showFloatingStatusError(const QString &text)
{
    if (!m_statusTimer) {
        qWarning() << "ScriptDialog::showFloatingStatusError - m_statusTimer为空，跳过定时器";
        return;
    }
    if (!m_floatingStatusLabel) {
        qWarning() << "ScriptDialog::showFloatingStatusError - m_floatingStatusLabel为空，跳过显示";
        return;
    }
    m_shownWarning.clear();
    m_statusAfterWarning.clear();
    m_floatingStatusLabel->setStyleSheet(errorLook());
    m_floatingStatusLabel->setText(text);
    positionFloatingStatus();
    m_floatingStatusLabel->show();
    m_floatingStatusLabel->raise();
    m_statusTimer->start(3000);
}

void ScriptDialog::showFloatingStatusWarning(const QString &text)
{
    if (!m_statusTimer || !m_floatingStatusLabel)
        return;
    m_shownWarning = text;
    m_statusAfterWarning.clear();
    m_floatingStatusLabel->setStyleSheet(warningLook());
    m_floatingStatusLabel->setText(text);
    positionFloatingStatus();
    m_floatingStatusLabel->show();
    m_floatingStatusLabel->raise();
    m_statusTimer->start(4000);
}

void ScriptDialog::hideFloatingStatus()
{
    if (!m_floatingStatusLabel) {
        qWarning() << "ScriptDialog::hideFloatingStatus - m_floatingStatusLabel为空，跳过隐藏";
        return;
    }
    if (m_statusTimer)
        m_statusTimer->stop();
    const QString next = m_statusAfterWarning;
    m_shownWarning.clear();
    m_statusAfterWarning.clear();
    if (m_isSaving && !next.isEmpty()) {
        // The warning's time is over; the save's own status takes its place.
        showFloatingStatus(next);
        return;
    }
    m_floatingStatusLabel->setStyleSheet(neutralLook());
    m_floatingStatusLabel->hide();
    if (!m_isSaving)
        setEnabled(true);
}

void ScriptDialog::positionFloatingStatus()
{
    if (!m_floatingStatusLabel)
        return;
    const int w = std::max(200, width() - 48);
    m_floatingStatusLabel->setFixedWidth(w);
    const int h = m_floatingStatusLabel->heightForWidth(w);
    if (h >= 1)
        m_floatingStatusLabel->setFixedHeight(h);
    else
        m_floatingStatusLabel->adjustSize();
    m_floatingStatusLabel->move((width() - m_floatingStatusLabel->width()) / 2,
                                (height() - m_floatingStatusLabel->height()) / 2);
}
